// The read-ahead play cache on a sox-made source: with the disk thread's reads held
// back, a read of more than four cached tracks is a miss that mutes and the next
// served block fades in from silence; with four or fewer, while a bounce renders or
// on an output without a clock, the caller reads itself and the track's read-ahead
// goes on after that block.
// Once the thread has read, the cache serves the file's exact values.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "audio/play/PlayCache.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordCache.h"
#include "audio/render/RenderEngine.h"
#include "audio/devices/WaveOpen.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Sync.h"

namespace {

plat::os::Event g_reached{true, false};  // the disk thread arrived at a read
plat::os::Event g_gate{true, false};     // the read may go on

void HeldRead() {
    g_reached.Set();
    g_gate.Wait();
}

class PlayCacheTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        SetDefaultCacheMemory();
        g_reached.Reset();
        g_gate.Reset();
        GetPlayCacheHooks().beforeDiskRead = HeldRead;
        wav = dir.File("src.wav");
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 1 sine 300 sine 500 vol 0.5"));
        const std::string raw = qortest::Shell("sox " + qortest::Quote(wav) + " -t raw -e signed -b 16 -L -");
        pcm.resize(raw.size() / 2);
        std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    }
    void TearDown() override {
        g_gate.Set();
        PlaybackActive = 0;
        if (project) StopPlayCache(project, 1);
        EndDiskThread();
        if (project) DeleteProjekt(project);
        // The wave project goes with the last virtual project that used it, unless still open.
        for (ProjektInfo* w = GI ? HeadOf<ProjektInfo>(&GI->gi_WaveProjects) : nullptr; w; w = NextOf(w))
            if (w == wave) {
                DeleteProjekt(wave);
                break;
            }
        GetPlayCacheHooks() = PlayCacheHooks{};
        EngineTest::TearDown();
    }
    // A virtual project of `tracks` tracks, each with one object over the whole source;
    // the first object runs `overhang` frames past the source's end.
    void Build(int tracks, int32_t overhang = 0) {
        wave = OpenWaveAsProjekt(plat::os::ToWindowsPath(wav));
        ASSERT_NE(wave, nullptr);
        source = HeadOf<SampleInfo>(&wave->pi_TrackList);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(source->si_Channels, 2);
        const int32_t frames = static_cast<int32_t>(pcm.size() / 2);
        ProjektRequest r = qortest::VirtualProjectRequest("cache.VIP", tracks, frames, 44100);
        r.pr_VisibleTracks = tracks;
        project = CreateProjekt(&r);
        ASSERT_NE(project, nullptr);
        for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t)) {
            PlayListEntry* o = CreatePlayListEntry("T", 1, PLE_OBJECT);
            o->ple_Source = wave;
            o->ple_Sample = source;
            source->si_Users++;
            o->ple_StartZeit = 0;
            o->ple_EndZeit = o->ple_EndZeit2 = frames;
            o->ple_SourceStart = 0;
            o->ple_SourceEnd = frames;
            o->ple_Stretch = 1.0f;
            if (t == HeadOf<SampleInfo>(&project->pi_TrackList)) o->ple_EndZeit = o->ple_EndZeit2 = frames + overhang;
            AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
        }
        project->pi_Length = frames + overhang;
        track = HeadOf<SampleInfo>(&project->pi_TrackList);
        object = HeadOf<PlayListEntry>(&track->si_ObjectList);
    }
    int Read(int32_t frame, int32_t frames, std::vector<int16_t>* out) {
        out->assign(static_cast<size_t>(frames) * 2, 0x1234);
        return ReadFromPlayCache(project, track, source, object, frame, frames * 2, out->data(), 1);
    }
    qortest::ScratchDir dir;
    std::string wav;
    std::vector<int16_t> pcm;
    ProjektInfo* wave = nullptr;
    ProjektInfo* project = nullptr;
    SampleInfo* source = nullptr;
    SampleInfo* track = nullptr;
    PlayListEntry* object = nullptr;
};

// The segment pool holds the caching time of each track up to 32 tracks; beyond, the
// pool stays that size and each track's share shrinks with the count.
TEST(PlayCachePool, ATracksShareShrinksBeyondThirtyTwoTracks) {
    const struct {
        int32_t rate, seconds, tracks;
        int64_t bytes;
    } cases[] = {
        {48000, 6, 1, 48000LL * 6 * 8},          {48000, 6, 8, 48000LL * 6 * 8 * 8},
        {48000, 6, 32, 48000LL * 6 * 8 * 32},    {48000, 6, 64, 48000LL * 6 * 8 * 32},
        {48000, 6, 999, 48000LL * 6 * 8 * 32},   {44100, 0, 4, 44100LL * 1 * 8 * 4},
        {44100, 2, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlayCachePoolBytes(c.rate, c.seconds, c.tracks), c.bytes) << c.tracks << " tracks";
        // What a track holds: the whole caching time up to 32 tracks, less beyond.
        if (c.tracks > 0 && c.seconds > 0) {
            const double seconds = static_cast<double>(c.bytes) / c.tracks / 8 / c.rate;
            EXPECT_DOUBLE_EQ(seconds, c.tracks <= 32 ? c.seconds : c.seconds * 32.0 / c.tracks) << c.tracks;
        }
    }
    // 999 tracks at 48 kHz: about 74 MB in all, where each track's 6 s took 2.3 GB.
    EXPECT_LT(PlayCachePoolBytes(48000, 6, 999), 75'000'000);
}

TEST_F(PlayCacheTest, AMissMutesAndTheNextBlockFadesInFromTheCachedData) {
    const struct {
        int tracks;
        bool offline;  // a bounce renders: it reads a missed block from the file
        bool mutes;    // more than four cached tracks in real time: the miss is answered with silence
        bool toFile;   // played to the file device without a clock: no deadline, the file is read
    } cases[] = {{8, false, true, false}, {4, false, false, false}, {8, true, false, false}, {8, false, false, true}};
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tracks) + " tracks" + (c.offline ? ", bounce" : "") + (c.toFile ? ", file" : ""));
        if (!first) {
            TearDown();
            project = wave = nullptr;
            SetUp();
        }
        first = false;
        Build(c.tracks);
        PlaybackActive = 1;
        const std::string device = plat::audio::OutputBackendSpec();
        if (c.toFile) ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + dir.File("out.wav")));
        StartPlayCache(project, 0, 1);  // no prefill: the thread reads while "playing"
        if (c.toFile) ASSERT_TRUE(plat::audio::SelectOutputBackend(device));
        ASSERT_TRUE(PlayCacheRunning());
        ASSERT_TRUE(g_reached.Wait(10000));  // the thread holds its first read

        constexpr int32_t kFrames = 2048;
        std::vector<int16_t> got;
        BounceMode = c.offline ? 1 : 0;
        const int missed = Read(0, kFrames, &got);
        BounceMode = 0;
        ASSERT_EQ(missed, c.mutes ? 1 : 0);
        EXPECT_EQ(GetPlayCacheStatistics().missCount, 1);
        if (c.mutes) {
            for (int16_t v : got) ASSERT_EQ(v, 0);
        } else {
            for (int16_t v : got) ASSERT_EQ(v, 0x1234);  // untouched: the caller reads itself
            // The track's read-ahead goes on after the block the caller read.
            EXPECT_EQ(track->si_CachePlayPosition, kFrames);
        }

        g_gate.Set();
        ASSERT_TRUE(WaitDiskThreadIdle(10000));
        // The block after the miss fades in over rate / 16 values; one without a miss is exact.
        ASSERT_EQ(Read(kFrames, kFrames, &got), 1);
        const int32_t fade = c.mutes ? 44100 / 16 : 0;
        for (int32_t i = 0; i < kFrames * 2; ++i) {
            const int32_t v = pcm[static_cast<size_t>(kFrames) * 2 + i];
            const int32_t want = i < fade ? (v * static_cast<int32_t>(static_cast<int64_t>(i) * 0xFFFF / fade)) >> 16 : v;
            ASSERT_EQ(got[static_cast<size_t>(i)], want) << "value " << i;
        }
        ASSERT_EQ(Read(5 * kFrames, kFrames, &got), 1);
        EXPECT_EQ(std::memcmp(got.data(), pcm.data() + 10 * kFrames, got.size() * 2), 0);
        EXPECT_EQ(GetPlayCacheStatistics().missCount, 1);
    }
}

}  // namespace

namespace {

// The segments of the source as the content log lists them: first and end frames.
std::vector<std::pair<int, int>> Segments() {
    std::vector<std::pair<int, int>> out;
    const std::string text = PlayCacheContentText();
    for (size_t at = text.find("Start "); at != std::string::npos; at = text.find("Start ", at + 1)) {
        int first = 0, end = 0;
        if (std::sscanf(text.c_str() + at, "Start %d  End %d", &first, &end) == 2) out.emplace_back(first, end);
    }
    return out;
}

bool Covered(const std::vector<std::pair<int, int>>& segments, int frame) {
    for (const auto& [first, end] : segments)
        if (first <= frame && frame < end) return true;
    return false;
}

// An object that runs past its source's end is cached up to the end of the data; the
// disk thread does not keep re-reading it and the other tracks get their data.
TEST_F(PlayCacheTest, AnObjectLongerThanItsSourceDoesNotStarveTheOtherTracks) {
    g_gate.Set();
    Build(8, 30000);
    PlaybackActive = 1;
    StartPlayCache(project, 0, 1);
    ASSERT_TRUE(g_reached.Wait(10000));
    ASSERT_TRUE(WaitDiskThreadIdle(10000));
    track = TailOf<SampleInfo>(&project->pi_TrackList);
    object = HeadOf<PlayListEntry>(&track->si_ObjectList);
    std::vector<int16_t> got;
    ASSERT_EQ(Read(40000, 2048, &got), 1);
    EXPECT_EQ(std::memcmp(got.data(), pcm.data() + 80000, 2048 * 4), 0);
    EXPECT_EQ(GetPlayCacheStatistics().missCount, 0);
}

// After a stop the disk thread reads ahead at the cursor, and again where the cursor
// is moved to while stopped; nothing before the cursor is read.
TEST_F(PlayCacheTest, StopPreloadsAtTheCursorAndSeekPreloadsThere) {
    g_gate.Set();
    Build(8);
    project->pi_RangeInfo.ri_Left = project->pi_RangeInfo.ri_Right = 20000;
    StartPlayCache(project, 20000, 1);  // not playing: nothing is read yet
    ASSERT_TRUE(PlayCacheRunning());
    EXPECT_TRUE(Segments().empty());

    StopPlayCache(project, 0);
    ASSERT_TRUE(g_reached.Wait(10000));
    ASSERT_TRUE(WaitDiskThreadIdle(10000));
    std::vector<std::pair<int, int>> s = Segments();
    ASSERT_FALSE(s.empty());
    EXPECT_TRUE(Covered(s, 20000));
    EXPECT_TRUE(Covered(s, 43000));
    EXPECT_FALSE(Covered(s, 18000));
    EXPECT_TRUE(GetPlayCacheStatistics().stopPreload);

    // The cursor moves before the old one while stopped: the preload reads there.
    g_reached.Reset();
    project->pi_RangeInfo.ri_Left = project->pi_RangeInfo.ri_Right = 5000;
    SeekPlayCache(project, 5000);
    ASSERT_TRUE(g_reached.Wait(10000));
    ASSERT_TRUE(WaitDiskThreadIdle(10000));
    s = Segments();
    EXPECT_TRUE(Covered(s, 5000));
    EXPECT_TRUE(Covered(s, 20000));
    EXPECT_FALSE(Covered(s, 3000));
}

// Recording while the cache plays: the disk thread writes the record cache's runs in
// its read-ahead rounds (one run a round), and the recorded file equals the blocks.
TEST_F(PlayCacheTest, TheDiskThreadWritesRecordedBlocksWhilePlaying) {
    Build(2);
    GetPlayCacheHooks().beforeDiskRead = nullptr;
    static std::atomic<int> playRoundFlushes{0};
    static std::atomic<bool> recording{false};
    playRoundFlushes = 0;
    GetAudioEngineHooks().recordingActive = [] { return recording.load(); };
    PlayCacheHooks& ph = GetPlayCacheHooks();
    ph.flushLargestRecordCache = [](int32_t force) {
        ++playRoundFlushes;
        return static_cast<int32_t>(FlushLargestRecordCache(force));
    };
    ph.recordTrackCount = [] { return RecordTrackCount.load(); };
    ph.recordCacheBytes = RecordCacheWaitingBytes;
    ph.ensureRecordCacheList = InitRecordCacheList;
    GetRecordCacheHooks().wakeDiskThread = WakeDiskThread;
    GetRecordCacheHooks().waitDiskThreadIdle = [](uint32_t ms) { return OnDiskThread() || WaitDiskThreadIdle(ms); };
    StartPlayCache(project, 0, 0);
    ASSERT_TRUE(GetPlayCacheStatistics().active);
    PlaybackActive = 1;

    // A mono 16-bit file target, as the record start makes it.
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r{};
    constexpr int64_t kValues = 10 * 44100;
    r.pr_Sample.sr_Length = kValues;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_FILE | SF_RIFF | SF_SINGLE_CHANNEL;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = "take.wav";
    std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%stake.wav", folder.c_str());
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_SampleRate = 44100;
    ProjektInfo* take = CreateProjekt(&r);
    ASSERT_NE(take, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&take->pi_TrackList);
    InitRecordCacheList();
    ResetRecordCacheTotals();
    ResetRecordCacheSample(si, 0, 0);
    RecordTrackCount = 1;
    recording = true;
    std::string data(static_cast<size_t>(kValues * 2), '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919u) >> 3);
    constexpr int32_t kBlock = 16384 * 2;
    for (int64_t pos = 0; pos < kValues * 2; pos += kBlock) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(kBlock, kValues * 2 - pos));
        ASSERT_EQ(AddToRecordCache(nullptr, si, data.data() + pos, n, static_cast<uint32_t>(pos), 0), 1);
    }
    // The thread writes while the play goes on: every whole run reaches the file; the
    // tail short of a 4096-byte sector waits in the queue for the last flush.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (GetRecordCacheSampleState(si).writtenFrames < kValues - 2048) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "written " << GetRecordCacheSampleState(si).writtenFrames;
        WakeDiskThread();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_GT(playRoundFlushes.load(), 0);
    EXPECT_TRUE(GetPlayCacheStatistics().active);
    recording = false;
    FlushRecordCache();
    EXPECT_EQ(RecordCacheWaitingBytes(), 0);
    std::ifstream f(plat::os::ToLocalPath(si->si_Extension->se_FileName), std::ios::binary);
    f.seekg(si->si_Extension->se_DataOffset);
    std::string got(data.size(), '\0');
    f.read(got.data(), static_cast<std::streamsize>(got.size()));
    EXPECT_TRUE(got == data);
    RecordTrackCount = 0;
    ReleaseRecordCacheSample(si);
    DeleteProjekt(take);
    GetRecordCacheHooks() = RecordCacheHooks{};
    GetAudioEngineHooks().recordingActive = nullptr;
}

}  // namespace
