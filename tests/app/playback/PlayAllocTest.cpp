// While the program plays, its render, device and playback threads allocate
// nothing. The program's own start-up and play path (an edit list of 32 tracks,
// 32 s long, played through the file output device as `Qor8_E FILE` plays it)
// runs with a counting allocator: every heap allocation on a thread other than
// the test's own (which preloads) while the play runs counts; the peak thread,
// which builds overview files for the display, is left out.
#include <gtest/gtest.h>

#include <execinfo.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "audio/devices/OutputUnits.h"
#include "app/wiring/EngineWiring.h"
#include "app/wiring/transport/SyncFrame.h"
#include "audio/play/PlayControl.h"
#include "audio/play/Playback.h"
#include "audio/play/PlaybackThread.h"
#include "engine/projects/Projekt.h"
#include "engine/files/WaveFile.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"
#include "storage/open/EdlImport.h"
#include "storage/wave/StorageReaders.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QOR_COUNTING_MALLOC 0  // the sanitizer owns malloc
#else
#define QOR_COUNTING_MALLOC 1
#endif

namespace {
std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_allocations{0};
std::atomic<bool> g_countPeaks{false};  // the overview builder counts too
// When set, only allocations made once the device has played this many frames count.
std::atomic<int64_t> g_countFromFrame{-1};
const volatile int64_t* g_devicePosition = nullptr;
thread_local bool t_exempt = false;  // the test's own thread
thread_local bool t_inside = false;  // an allocation made while one is being recorded

// The first allocations counted: the thread's name and the call stack.
constexpr int kKept = 6, kDepth = 14;
struct Kept {
    char thread[16];
    void* frames[kDepth];
    int depth;
};
Kept g_kept[kKept];

}  // namespace

#if QOR_COUNTING_MALLOC
namespace {
// The peak thread builds the sources' overview files beside the play; it is not
// part of the play path and is not counted.
void Count() {
    if (!g_counting.load(std::memory_order_relaxed) || t_exempt || t_inside) return;
    const int64_t from = g_countFromFrame.load(std::memory_order_relaxed);
    if (from >= 0 && *g_devicePosition < from) return;
    char name[16] = {};
    prctl(PR_GET_NAME, name);
    if (!g_countPeaks.load(std::memory_order_relaxed) && std::strcmp(name, "peaks") == 0) return;
    t_inside = true;
    const int64_t n = g_allocations.fetch_add(1);
    if (n < kKept) {
        std::memcpy(g_kept[n].thread, name, sizeof name);
        g_kept[n].depth = backtrace(g_kept[n].frames, kDepth);
    }
    t_inside = false;
}
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    Count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    Count();
    return __libc_realloc(p, n);
}
void* memalign(size_t align, size_t n) {
    Count();
    return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) {
    Count();
    return __libc_memalign(align, n);
}
int posix_memalign(void** p, size_t align, size_t n) {
    Count();
    *p = __libc_memalign(align, n);
    return *p ? 0 : 12;
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace {

using qortest::Quote;
using qortest::Sox;

// The edit list `edl` opened as the program opens one given on its command line, set
// to play to the output device; null when it cannot be read.
ProjektInfo* OpenEditListToPlay(const std::string& edl, const char* name, int objects) {
    ProjektInfo* pi = nullptr;
    if (MmioHandle h = OpenWaveFile(plat::os::ToWindowsPath(edl), MMIO_READ, 0)) {
        EdlImportResult imported;
        ReadEdlFile(h, name, &imported);
        CloseWaveFile(h);
        pi = imported.project;
        EXPECT_EQ(imported.objects, objects);
    }
    if (!pi) return nullptr;
    AttachSyncProject(pi);
    pi->pi_OutputMode = 1;
    return pi;
}

TEST(PlayAlloc, ThirtyTwoTracksPlayWithoutAllocatingOnThePlayThreads) {
    if (!QOR_COUNTING_MALLOC) GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    constexpr int kTracks = 32, kFiles = 8, kRate = 48000, kSeconds = 32;
    // Eight sox-made sources, each on four tracks, every track with its volume and pan.
    std::string list = "TRUV EDL File Format Version 1.20\nSample Rate: " + std::to_string(kRate) +
                       "\nSource Table Entries:\n";
    for (int f = 1; f <= kFiles; ++f) {
        const std::string wav = dir.File("s" + std::to_string(f) + ".wav");
        ASSERT_TRUE(Sox("-n -r 48000 -c 2 -b 16 " + Quote(wav) + " synth " + std::to_string(kSeconds) + " sine " +
                        std::to_string(100 * f) + " sine " + std::to_string(70 * f + 33) + " vol 0.03"));
        list += "\"" + plat::os::ToWindowsPath(wav) + "\"\n";
    }
    const int frames = kRate * kSeconds;
    for (int t = 1; t <= kTracks; ++t)
        list += "Track " + std::to_string(t) + " \"T" + std::to_string(t) + "\"\n" + std::to_string((t - 1) % kFiles + 1) +
                " " + std::to_string(t) + " 0 " + std::to_string(frames) + " 0 " + std::to_string(frames) + " 0.00\n";
    for (int t = 1; t <= kTracks; ++t)
        list += "Volume for Track " + std::to_string(t) + "\n0 -6.0\nPan for Track " + std::to_string(t) + "\n0 " +
                std::to_string(0.5 + (t % 5) * 0.25) + "\n";
    const std::string edl = dir.File("mix.edl"), out = dir.File("played.wav");
    qortest::WriteTextFile(edl, list);

    // As the program starts and opens an edit list.
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + out));
    ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
    ProjektInfo* pi = OpenEditListToPlay(edl, "mix", kTracks);
    ASSERT_NE(pi, nullptr);

    void* warm[2];
    backtrace(warm, 2);  // loads the unwinder now, not inside the count
    t_exempt = true;
    g_allocations = 0;
    g_counting = true;
    const int played = PlayProjektOnce(pi);
    g_counting = false;
    t_exempt = false;
    EXPECT_EQ(played, 1);
    const int64_t counted = g_allocations.load();
    EXPECT_EQ(counted, 0);
    for (int64_t i = 0; i < std::min<int64_t>(counted, kKept); ++i) {
        std::fprintf(stderr, "allocation %lld on thread \"%s\":\n", static_cast<long long>(i), g_kept[i].thread);
        backtrace_symbols_fd(g_kept[i].frames, g_kept[i].depth, STDERR_FILENO);
    }
    DeleteProjekt(pi);
    StopProgram();
    setenv("TMPDIR", "/tmp", 1);
    // It played the whole project.
    const qortest::WavData w = qortest::ReadWav(out);
    EXPECT_GE(w.frames, frames);
}

// Once a play has run its first second, nothing in the process allocates until
// the play ends: the play, disk and device threads, the program's own thread
// waiting for the end and the overview builder alike. Four tracks of an edit
// list, each source of its own width and channel count (16, 24 and 32-bit
// integer, 32-bit float, mono and stereo), play through the file output device.
TEST(PlayAlloc, NothingAllocatesAfterThePlaysFirstSecond) {
    if (!QOR_COUNTING_MALLOC) GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    constexpr int kRate = 48000, kSeconds = 4;
    const char* const kFormats[] = {"-c 2 -b 16", "-c 2 -b 24", "-c 1 -b 16", "-c 2 -b 32 -e signed-integer",
                                    "-c 1 -b 32 -e floating-point"};
    constexpr int kTracks = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);
    std::string list = "TRUV EDL File Format Version 1.20\nSample Rate: " + std::to_string(kRate) +
                       "\nSource Table Entries:\n";
    for (int t = 1; t <= kTracks; ++t) {
        const std::string wav = dir.File("f" + std::to_string(t) + ".wav");
        ASSERT_TRUE(Sox("-n -r 48000 " + std::string(kFormats[t - 1]) + " " + Quote(wav) + " synth " +
                        std::to_string(kSeconds) + " sine " + std::to_string(150 * t) + " vol 0.05"));
        list += "\"" + plat::os::ToWindowsPath(wav) + "\"\n";
    }
    const int frames = kRate * kSeconds;
    for (int t = 1; t <= kTracks; ++t)
        list += "Track " + std::to_string(t) + " \"T" + std::to_string(t) + "\"\n" + std::to_string(t) + " " +
                std::to_string(t) + " 0 " + std::to_string(frames) + " 0 " + std::to_string(frames) + " 0.00\n";
    const std::string edl = dir.File("formats.edl"), out = dir.File("played.wav");
    qortest::WriteTextFile(edl, list);

    ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + out));
    ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
    ProjektInfo* pi = OpenEditListToPlay(edl, "formats", kTracks);
    ASSERT_NE(pi, nullptr);

    // The play as the program plays a file given on its command line; allocations
    // count once the device has played the first second, on every thread.
    void* warm[2];
    backtrace(warm, 2);  // loads the unwinder now, not inside the count
    PlayClock& clock = GetPlayClock();
    clock.pc_DevicePosition = 0;  // the clock still holds the end of any play before
    g_devicePosition = &clock.pc_DevicePosition;
    g_countFromFrame = kRate;
    g_allocations = 0;
    g_countPeaks = true;
    g_counting = true;
    pi->pi_RangeInfo.ri_Right = pi->pi_RangeInfo.ri_Left;
    t_exempt = true;  // the play start prepares on this thread
    const bool started = PreLoadPlay(pi, 1.0, 0x8) && StartPlay(pi, 0);
    t_exempt = false;
    const bool ended = started && WaitForPlayEnd(1000u * (kSeconds + 10));
    const int64_t endedAt = clock.pc_DevicePosition;
    g_counting = false;
    g_countPeaks = false;
    g_countFromFrame = -1;
    EXPECT_TRUE(started);
    EXPECT_TRUE(ended);
    EXPECT_GE(endedAt, frames - kRate / 10);
    const bool atEnd = AllAOUsAtEnd(pi) != 0;
    StopPlay(17);
    CloseAllAudioOutUnits();
    EXPECT_TRUE(atEnd);
    const int64_t counted = g_allocations.load();
    EXPECT_EQ(counted, 0);
    for (int64_t i = 0; i < std::min<int64_t>(counted, kKept); ++i) {
        std::fprintf(stderr, "allocation %lld on thread \"%s\":\n", static_cast<long long>(i), g_kept[i].thread);
        backtrace_symbols_fd(g_kept[i].frames, g_kept[i].depth, STDERR_FILENO);
    }
    DeleteProjekt(pi);
    StopProgram();
    setenv("TMPDIR", "/tmp", 1);
    const qortest::WavData w = qortest::ReadWav(out);
    EXPECT_GE(w.frames, frames);
}

// The bounce and the play cache read 24 and 32-bit sources block by block: once a
// reader has read a block, further blocks of that size or smaller allocate nothing
// (the values are converted in the reader's own buffer, which only grows).
TEST(PlayAlloc, WideIntegerReadsAllocateNothingAfterTheFirstBlock) {
    if (!QOR_COUNTING_MALLOC) GTEST_SKIP() << "the sanitizer's allocator cannot be counted";
    qortest::ScratchDir dir;
    for (const int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        const std::string wav = dir.File("w" + std::to_string(bits) + ".wav");
        ASSERT_TRUE(Sox("-n -r 48000 -c 2 -b " + std::to_string(bits) + " " + qortest::Quote(wav) +
                        " synth 0.3 sine 441 sine 660 vol 0.3"));
        PcmWaveReader reader;
        ASSERT_TRUE(reader.Open(wav, false));
        constexpr int64_t kBlock = 1024;
        std::vector<float> buffer(2 * kBlock);
        ASSERT_GT(reader.ReadFrames(0, buffer.data(), 2 * kBlock * 4), 0);
        g_allocations = 0;
        g_counting = true;
        int64_t frame = 0, got = 0;
        for (int64_t piece = kBlock;; piece = piece == kBlock ? 333 : kBlock) {
            const int64_t bytes = reader.ReadFrames(frame, buffer.data(), 2 * piece * 4);
            if (bytes <= 0) break;
            got += bytes / 8;
            frame += bytes / 8;
        }
        g_counting = false;
        EXPECT_EQ(got, reader.FrameCount());
        EXPECT_EQ(g_allocations.load(), 0);
    }
}

}  // namespace
