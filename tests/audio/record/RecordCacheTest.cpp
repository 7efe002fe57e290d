// The record cache: sixteen recorded tracks drained by a disk thread give files
// equal to the input byte for byte with the peaks of a separate pass; a file that
// may grow no further stops the recording and keeps what was written; the cache
// content log drops blocks of deleted samples.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LockRefusalSupport.h"
#include "audio/devices/AudioUnits.h"
#include "audio/play/PlayCache.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordCache.h"
#include "audio/record/RecordUnits.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/files/Paths.h"
#include "engine/Lists.h"
#include "engine/samples/PeakData.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"

using qortest::Shell;

namespace {


class RecordCacheTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        InitRecordCacheList();
        ResetRecordCacheTotals();
        RecordAbortRequest = StoppedDiskFull = 0;
        folder = plat::os::ToWindowsPath(dir.Path());
    }
    void TearDown() override {
        GetRecordCacheHooks() = RecordCacheHooks{};
        FlushRecordCache();
        RecordAbortRequest = StoppedDiskFull = 0;
        EngineTest::TearDown();
    }
    // A file-based mono 16-bit wave project of `values` values (the record target).
    ProjektInfo* Target(const std::string& name, int64_t values) {
        ProjektRequest r{};
        r.pr_Sample.sr_Length = values;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = SF_FILE | SF_RIFF | SF_SINGLE_CHANNEL;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = name.c_str();
        std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s%s", folder.c_str(),
                      name.c_str());
        r.pr_Sample.sr_Folder = folder.c_str();
        r.pr_SampleRate = 44100;
        return CreateProjekt(&r);
    }
    static std::vector<float> Entries(SampleInfo* sub) {
        std::vector<float> out;
        VPointer* vp = CreateSamplePointer(sub, 0, VP_READ, "T", 1, 0);
        for (int64_t i = 0; i < sub->si_Size; ++i) out.push_back(ReadPointerValue(vp));
        DeleteVPointer(vp);
        return out;
    }
    // The data bytes of a sample's file.
    static std::string FileData(SampleInfo* si, int64_t bytes) {
        std::ifstream f(plat::os::ToLocalPath(si->si_Extension->se_FileName), std::ios::binary);
        f.seekg(si->si_Extension->se_DataOffset);
        std::string out(static_cast<size_t>(bytes), '\0');
        f.read(out.data(), bytes);
        out.resize(static_cast<size_t>(f.gcount()));
        return out;
    }
    qortest::ScratchDir dir;
    std::string folder;
};

}  // namespace

TEST_F(RecordCacheTest, SixteenTracksDrainedByTheDiskThreadEqualTheInputWithTheirPeaks) {
    constexpr int kTracks = 16;
    constexpr int64_t kFrames = 60 * 44100;
    const std::string in = dir.File("in.wav");
    Shell("sox -r 44100 -c " + std::to_string(kTracks) + " -n -b 16 -e signed-integer '" + in + "' synth 60 whitenoise " +
          "sine 50-8000 vol 0.7");
    const std::string raw = Shell("sox '" + in + "' -t raw -");
    ASSERT_EQ(raw.size(), static_cast<size_t>(kFrames * kTracks * 2));
    std::vector<std::string> input(kTracks, std::string(static_cast<size_t>(kFrames * 2), '\0'));
    for (int64_t f = 0; f < kFrames; ++f)
        for (int t = 0; t < kTracks; ++t)
            std::memcpy(&input[t][static_cast<size_t>(f * 2)], &raw[static_cast<size_t>((f * kTracks + t) * 2)], 2);
    ASSERT_NE(input[0], input[1]);

    std::vector<ProjektInfo*> projects;
    std::vector<SampleInfo*> tracks;
    for (int t = 0; t < kTracks; ++t) {
        ProjektInfo* pi = Target("t" + std::to_string(t) + ".wav", kFrames);
        ASSERT_NE(pi, nullptr);
        projects.push_back(pi);
        tracks.push_back(HeadOf<SampleInfo>(&pi->pi_TrackList));
        ASSERT_NE(tracks.back()->si_PeakSample, nullptr);
        ResetRecordCacheSample(tracks.back(), 0, 0);
    }
    RecordTrackCount = kTracks;
    // The play cache's disk thread drains the cache as the program wires it: made by
    // the first block, woken by every block, flushing while the recording runs.
    static std::atomic<bool> recording{true};
    recording = true;
    GetAudioEngineHooks().recordingActive = [] { return recording.load(); };
    PlayCacheHooks& ph = GetPlayCacheHooks();
    ph.flushLargestRecordCache = [](int32_t force) { return static_cast<int32_t>(FlushLargestRecordCache(force)); };
    ph.recordTrackCount = [] { return RecordTrackCount.load(); };
    ph.recordCacheBytes = RecordCacheWaitingBytes;
    ph.ensureRecordCacheList = InitRecordCacheList;
    GetRecordCacheHooks().wakeDiskThread = WakeDiskThread;
    GetRecordCacheHooks().waitDiskThreadIdle = [](uint32_t ms) { return OnDiskThread() || WaitDiskThreadIdle(ms); };
    // Record buffers of 16384 frames, track after track; the data start after the
    // header leaves every run with a head and a tail off the sector grid.
    AudioInUnit* unit = &GetAudioInUnits()[0];
    unit->ru_Bits = 16;
    constexpr int64_t kBlock = 16384 * 2;
    for (int64_t pos = 0; pos < kFrames * 2; pos += kBlock) {
        const int64_t n = std::min(kBlock, kFrames * 2 - pos);
        for (int t = 0; t < kTracks; ++t)
            ASSERT_EQ(AddToRecordCache(unit, tracks[t], input[t].data() + pos, static_cast<int32_t>(n),
                                       static_cast<uint32_t>(pos), 0),
                      1);
    }
    EXPECT_NE(GetDiskThreadId(), 0u);
    recording = false;
    FlushRecordCache();  // the stop of recording waits for the thread and writes what still waits
    EndDiskThread();
    GetRecordCacheHooks() = RecordCacheHooks{};
    GetPlayCacheHooks() = PlayCacheHooks{};
    GetAudioEngineHooks().recordingActive = nullptr;
    EXPECT_EQ(RecordCacheWaitingBytes(), 0);
    EXPECT_EQ(RecordCacheEntryCount(), 0);
    EXPECT_EQ(RecordAbortRequest, 0);
    for (int t = 0; t < kTracks; ++t) {
        SCOPED_TRACE(t);
        SampleInfo* si = tracks[t];
        EXPECT_TRUE(FileData(si, kFrames * 2) == input[t]);
        const RecordCacheSampleState st = GetRecordCacheSampleState(si);
        EXPECT_EQ(st.writtenFrames, kFrames);
        EXPECT_EQ(st.waitingBytes, 0);
        EXPECT_EQ(st.peakProgress, kFrames / 128);
        // The peaks made on the way equal a separate pass over the written file.
        const std::vector<float> recorded = Entries(si->si_PeakSample);
        ReleaseRecordCacheSample(si);
        CalcPeaks(si, 0, si->si_Size, 0, nullptr);
        const std::vector<float> separate = Entries(si->si_PeakSample);
        ASSERT_EQ(recorded.size(), static_cast<size_t>(kFrames / 128 * 2));  // a maximum and a minimum each
        size_t diff = 0;
        while (diff < recorded.size() && recorded[diff] == separate[diff]) ++diff;
        EXPECT_EQ(diff, recorded.size()) << recorded[diff] << " vs " << separate[diff];
        EXPECT_GT(*std::max_element(separate.begin(), separate.end()), 1000.0f);
    }
    RecordTrackCount = 0;
    for (ProjektInfo* pi : projects) DeleteProjekt(pi);
}

TEST_F(RecordCacheTest, AFileThatMayGrowNoFurtherStopsRecordingAndKeepsWhatWasWritten) {
    constexpr int64_t kFrames = 10 * 44100;
    const std::string in = dir.File("full.wav");
    Shell("sox -r 44100 -c 1 -n -b 16 '" + in + "' synth 10 whitenoise vol 0.5");
    const std::string input = Shell("sox '" + in + "' -t raw -");
    ASSERT_EQ(input.size(), static_cast<size_t>(kFrames * 2));
    ProjektInfo* pi = Target("full_rec.wav", 0);
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ResetRecordCacheSample(si, 0, 0);
    AudioInUnit* unit = &GetAudioInUnits()[0];
    unit->ru_Bits = 16;
    // The file may not grow past 300000 bytes (a full disk as the writer sees it).
    constexpr rlim_t kLimit = 300000;
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    constexpr int64_t kBlock = 8192;
    int64_t pos = 0;
    int refused = 0;
    for (; pos < kFrames * 2 && !RecordAbortRequest; pos += kBlock) {
        if (!AddToRecordCache(unit, si, input.data() + pos, static_cast<int32_t>(std::min(kBlock, kFrames * 2 - pos)),
                              static_cast<uint32_t>(pos), 0)) {
            ++refused;
            break;
        }
        while (FlushLargestRecordCache(0)) {
        }
    }
    FlushRecordCache();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    signal(SIGXFSZ, oldSignal);
    // The recording is asked to stop, with the write error in the crash log.
    EXPECT_EQ(RecordAbortRequest, 1);
    EXPECT_EQ(StoppedDiskFull, 1);
    EXPECT_NE(log.Text().find("Record Abort - Write Error in File: "), std::string::npos) << log.Text();
    EXPECT_TRUE(GetRecordCacheSampleState(si).writeFailed);
    // A further block is refused.
    EXPECT_EQ(AddToRecordCache(unit, si, input.data(), 2, 0, 0), 0);
    EXPECT_EQ(RecordCacheWaitingBytes(), 0);
    // Everything up to the limit is in the file, equal to the input.
    const int64_t dataStart = si->si_Extension->se_DataOffset;
    const std::string got = FileData(si, kFrames * 2);
    EXPECT_EQ(static_cast<int64_t>(got.size()), static_cast<int64_t>(kLimit) - dataStart);
    EXPECT_TRUE(got == input.substr(0, got.size()));
    EXPECT_LT(pos, kFrames * 2);
    (void)refused;
    ReleaseRecordCacheSample(si);
    DeleteProjekt(pi);
}

TEST_F(RecordCacheTest, TheContentLogDropsBlocksOfDeletedSamples) {
    ProjektInfo* a = Target("a.wav", 44100);
    ProjektInfo* b = Target("b.wav", 44100);
    ASSERT_TRUE(a && b);
    SampleInfo* sa = HeadOf<SampleInfo>(&a->pi_TrackList);
    SampleInfo* sb = HeadOf<SampleInfo>(&b->pi_TrackList);
    GetRecordCacheHooks().wakeDiskThread = [] { return true; };  // a disk thread that is busy elsewhere
    std::vector<char> block(1000, 7);
    ASSERT_EQ(AddToRecordCache(nullptr, sa, block.data(), 1000, 0, 0), 1);
    ASSERT_EQ(AddToRecordCache(nullptr, sb, block.data(), 600, 0, 0), 1);
    ASSERT_EQ(AddToRecordCache(nullptr, sa, block.data(), 1000, 1000, 0), 1);
    EXPECT_EQ(RecordCacheWaitingBytes(), 2600);
    // Less than two sectors of one sample wait: not worth a write unless forced.
    EXPECT_EQ(FlushSampleRecordCache(sb, 0), 0);
    DeleteProjekt(b);
    // The log goes to a temporary folder of the test's own: other tests write theirs meanwhile.
    GetEngineSettings().TempFilePath = folder;
    std::filesystem::create_directories(plat::os::ToLocalPath(GetTempFolder()));
    const std::string path = DumpCacheContent();
    std::ifstream f(path);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("RecordCache 3 Entries  2 KB\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Page: 1000 Bytes   Complete: 2000 Bytes   "), std::string::npos) << text;
    EXPECT_NE(text.find("Remove Page - invalid SI - Page: 600 Bytes\n"), std::string::npos) << text;
    EXPECT_EQ(RecordCacheEntryCount(), 2);
    EXPECT_EQ(RecordCacheWaitingBytes(), 2000);
    FlushRecordCache();
    EXPECT_EQ(RecordCacheEntryCount(), 0);
    EXPECT_EQ(FileData(sa, 2000), std::string(2000, '\7'));
    ReleaseRecordCacheSample(sa);
    DeleteProjekt(a);
    std::remove(path.c_str());
}

// A recorded block that cannot have the list lock (a wait for it that could never
// end) is refused: nothing is queued, the file stays as it was, and the refusal is
// logged and shown. With the lock free the same block reaches the file unchanged.
TEST_F(RecordCacheTest, ABlockRecordedWithoutTheListLockIsRefusedAndQueuesNothing) {
    constexpr int64_t kFrames = 4410;
    const std::string in = dir.File("locked.wav");
    Shell("sox -r 44100 -c 1 -n -b 16 '" + in + "' synth 0.1 whitenoise vol 0.5");
    const std::string input = Shell("sox '" + in + "' -t raw -");
    ASSERT_EQ(input.size(), static_cast<size_t>(kFrames * 2));
    ProjektInfo* pi = Target("locked_rec.wav", 0);
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ResetRecordCacheSample(si, 0, 0);
    const int32_t entries = RecordCacheEntryCount();
    const int64_t waiting = RecordCacheWaitingBytes();
    const std::string fileBefore = FileData(si, kFrames * 2);
    const int32_t deadLocks = GetEngineLockState(kListAccess).DeadLocks;
    int answer;
    uint32_t holder;
    {
        qortest::RefusalBoxes boxes;
        {
            qortest::ListLockCycle cycle;
            holder = cycle.Holder();
            answer = AddToRecordCache(nullptr, si, input.data(), static_cast<int32_t>(input.size()), 0, 0);
        }
        EXPECT_EQ(boxes.Texts().size(), 1u);
    }
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(RecordCacheEntryCount(), entries);
    EXPECT_EQ(RecordCacheWaitingBytes(), waiting);
    EXPECT_TRUE(FileData(si, kFrames * 2) == fileBefore);
    EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadLocks + 1);
    const std::string logged = log.Text();
    EXPECT_NE(logged.find("The engine lock ListAccess could not be taken by thread "), std::string::npos) << logged;
    EXPECT_NE(logged.find("held by thread " + std::to_string(holder) + " ("), std::string::npos) << logged;
    // With the lock to be had the block is queued and, flushed, is the file's data.
    EXPECT_EQ(AddToRecordCache(nullptr, si, input.data(), static_cast<int32_t>(input.size()), 0, 0), 1);
    EXPECT_EQ(RecordCacheEntryCount(), entries + 1);
    FlushRecordCache();
    EXPECT_TRUE(FileData(si, kFrames * 2) == input);
    GetEngineLockState(kListAccess).DeadLocks = deadLocks;
    ReleaseRecordCacheSample(si);
    DeleteProjekt(pi);
}
