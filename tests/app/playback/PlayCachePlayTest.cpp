// A 32-track project of sox-made sources, and one of sources read through readers
// (24-bit and 32-bit integer WAVE), play, as the program's start-up wires it,
// through the read-ahead play cache at four times real time on the file device:
// the playback thread opens, reads and writes no file (every platform file call is
// counted per thread), the cache reports no miss, the disk thread did the reading,
// and what was played equals sox's mix of the same files. Opened again, unchanged
// sources take their sealed peak files without computing them again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ScaleCase.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "audio/play/PeakThread.h"
#include "audio/play/PlayCache.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "engine/samples/PeakData.h"
#include "engine/projects/Projekt.h"
#include "engine/files/WaveFile.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"
#include "storage/open/EdlImport.h"

namespace {

std::atomic<int> g_playbackCalls{0}, g_diskCalls{0};

void CountFileCall(plat::os::FileCall) {
    const uint32_t me = plat::os::CurrentThreadId();
    if (me == GetPlaybackThreadId()) ++g_playbackCalls;
    else if (me == GetDiskThreadId()) ++g_diskCalls;
}

// Plays a generated project, one track per source (`kinds`: a file extension and the
// sox sample size of each), through the cache as the program wires it and checks it
// against sox's mix.
void ExpectPlaysFromTheCache(const std::vector<std::pair<std::string, int>>& kinds) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    g_playbackCalls = 0;
    g_diskCalls = 0;
    // The output device and the temporary folder go back to what they were, however
    // the case ends: a later test in the process must not play into this case's file
    // in a scratch folder that is gone.
    struct Restore {
        std::string output = plat::audio::OutputBackendSpec();
        std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
        ~Restore() {
            if (plat::audio::OutputBackendSpec() != output) plat::audio::SelectOutputBackend(output);
            if (tmp.empty()) unsetenv("TMPDIR");
            else setenv("TMPDIR", tmp.c_str(), 1);
        }
    } restore;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    const int tracks = static_cast<int>(kinds.size());
    // 12 s per track: half the cache span is prefilled, the rest is read while playing.
    std::string list = "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n";
    std::string mix = "-D -m";
    for (int t = 1; t <= tracks; ++t) {
        const auto& [ext, bits] = kinds[static_cast<size_t>(t - 1)];
        std::string name(1, 't');
        name += std::to_string(t);
        name += ext;
        const std::string f = dir.File(name);
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b " + std::to_string(bits) + " " + qortest::Quote(f) +
                                 " synth 12 sine " + std::to_string(110 + 37 * t) + " sine " +
                                 std::to_string(2000 - 29 * t) + " vol 0.02"));
        list += '"';
        list += plat::os::ToWindowsPath(f);
        list += "\"\n";
        mix += " -v 1 " + qortest::Quote(f);
    }
    for (int t = 1; t <= tracks; ++t)
        list += "Track " + std::to_string(t) + " \"T" + std::to_string(t) + "\"\n" + std::to_string(t) + " " +
                std::to_string(t) + " 0 529200 0 529200 0.00\n";
    qortest::WriteTextFile(dir.File("many.edl"), list);
    ASSERT_TRUE(qortest::Sox(mix + " -e floating-point -b 32 " + qortest::Quote(dir.File("reference.wav"))));

    const std::string played = dir.File("played.wav");
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file-x4:" + played));
    ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("settings.ini")));
    // The edit list imported as File > Open does.
    auto importList = [&dir]() -> ProjektInfo* {
        if (MmioHandle h = OpenWaveFile(plat::os::ToWindowsPath(dir.File("many.edl")), MMIO_READ, 0)) {
            EdlImportResult imported;
            ReadEdlFile(h, "many", &imported);
            CloseWaveFile(h);
            return imported.project;
        }
        return nullptr;
    };
    ProjektInfo* pi = importList();
    ASSERT_NE(pi, nullptr);
    pi->pi_OutputMode = 1;
    // Every source is of the kind asked for.
    int t = 0;
    for (SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList); track; track = NextOf(track), ++t) {
        PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList);
        ASSERT_TRUE(o && o->ple_Sample);
        const auto& [ext, bits] = kinds[static_cast<size_t>(t)];
        const bool reader = ext != ".wav" || bits != 16;
        EXPECT_EQ((o->ple_Sample->si_Flags & SF_READER) != 0, reader) << "track " << t + 1;
        EXPECT_EQ((o->ple_Sample->si_Flags & SF_PCM24READER) != 0, ext == ".wav" && bits == 24) << "track " << t + 1;
    }

    plat::os::SetFileCallObserver(CountFileCall);
    const int ok = PlayProjektOnce(pi);
    plat::os::SetFileCallObserver(nullptr);
    const PlayCacheStatistics s = GetPlayCacheStatistics();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(g_playbackCalls.load(), 0);
    EXPECT_GT(g_diskCalls.load(), 0);
    EXPECT_EQ(s.cachedTracks, tracks);
    EXPECT_EQ(s.missCount, 0);
    EXPECT_GT(s.readCount, 0);  // reads while playing, after the prefill

    // The cache content log lies in the temporary folder and lists the segments.
    ASSERT_TRUE(WriteCacheContentLog(""));
    const std::string logPath = plat::os::ToLocalPath(CacheContentLogPath());
    EXPECT_EQ(logPath.rfind(dir.Path(), 0), 0u) << logPath;
    const std::string content = qortest::ReadWholeFile(logPath);
    EXPECT_EQ(content.rfind("ActualPlayPosition ", 0), 0u) << content.substr(0, 200);
    EXPECT_NE(content.find(" Segments for "), std::string::npos);

    DeleteProjekt(pi);

    // The first open made every source's peak file and its close sealed them: opened
    // again, unchanged sources take their stored peaks and nothing is computed again
    // (sources read through a reader included); a source written anew is not trusted.
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b " + std::to_string(kinds[0].second) + " " +
                             qortest::Quote(dir.File("t1" + kinds[0].first)) + " synth 12 sine 700 vol 0.02"));
    const int queued = PeakTracksQueued();
    pi = importList();
    ASSERT_NE(pi, nullptr);
    t = 0;
    for (SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList); track; track = NextOf(track), ++t) {
        PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList);
        ASSERT_TRUE(o && o->ple_Sample && o->ple_Source);
        EXPECT_EQ(StoredPeaksCurrent(o->ple_Sample), t > 0) << "track " << t + 1;
        if (t > 0) EXPECT_FALSE(o->ple_Source->pi_Flags & PF_SIDEFILE) << "track " << t + 1;
    }
    EXPECT_EQ(PeakTracksQueued(), queued);  // the short source written anew was computed as it opened
    DeleteProjekt(pi);
    StopProgram();
    const qortest::WavData out = qortest::ReadWav(played);
    const qortest::WavData ref = qortest::ReadWav(dir.File("reference.wav"));
    const qortest::AudioDiff d = qortest::CompareAudio(out, ref, qortest::kStartFadeFrames);
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, qortest::kMixTolerance) << d;
}

TEST(PlayCachePlay, ThirtyTwoTracksPlayFromTheCacheWithoutFileCallsOnThePlaybackThread) {
    QOR_SCALE_CASE();
    ExpectPlaysFromTheCache(std::vector<std::pair<std::string, int>>(32, {".wav", 16}));
}

// Sources read through a reader are cached too: packed 24-bit WAVE values are read
// from the file by the disk thread and converted when the render takes them; 32-bit
// integer WAVE values come through their reader on the disk thread.
TEST(PlayCachePlay, ReaderSourcesPlayFromTheCacheWithoutFileCallsOnThePlaybackThread) {
    std::vector<std::pair<std::string, int>> kinds;
    for (int i = 0; i < 4; ++i) {
        kinds.emplace_back(".wav", 24);
        kinds.emplace_back(".wav", 32);
        kinds.emplace_back(".wav", 16);
    }
    ExpectPlaysFromTheCache(kinds);
}

}  // namespace
