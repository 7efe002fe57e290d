// The buffer-done road: playback through the file device, the callback that
// only queues, the 128-entry queue and its overflow, the window road, and the
// waits of stopping and closing units.
#include <gtest/gtest.h>

#include "engine/memory/GlobalInfo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "audio/PlaybackTestSupport.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "engine/base/Locks.h"
#include "engine/Startup.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/files/File.h"

using qortest::PlaybackTest;
using qortest::PostedMessage;
using qortest::Shell;

namespace {

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Which threads rendered blocks (the wave renderer queues a meter entry per block).
struct RenderThreads {
    static std::mutex m;
    static std::vector<plat::os::ThreadId> ids;
    static void Install() {
        ids.clear();
        GetAudioEngineHooks().queueMeterEntry = [](AudioOutUnit*, int32_t, int32_t, int32_t, int32_t) {
            std::lock_guard<std::mutex> lk(m);
            ids.push_back(plat::os::CurrentThreadId());
        };
    }
};
std::mutex RenderThreads::m;
std::vector<plat::os::ThreadId> RenderThreads::ids;

// Records the waits of the stop operations and answers them at once.
struct WaitLog {
    static std::vector<uint32_t> idleWaits, sleeps;
    static void Install() {
        idleWaits.clear();
        sleeps.clear();
        PlaybackWaitHooks& h = GetPlaybackWaitHooks();
        h.waitIdle = [](uint32_t ms) {
            idleWaits.push_back(ms);
            return PlaybackIdleNow();
        };
        h.sleep = [](uint32_t ms) { sleeps.push_back(ms); };
    }
};
std::vector<uint32_t> WaitLog::idleWaits, WaitLog::sleeps;

}  // namespace

TEST_F(PlaybackTest, FileDevicePlaysAWaveProjectSampleIdenticalThroughThePlaybackThread) {
    const struct {
        const char* name;
        const char* format;
        int32_t bufferNumber, buffers;
    } table[] = {{"s16.wav", "-r 44100 -b 16 -c 2", 4, 4}, {"m16.wav", "-r 22050 -b 16 -c 1", 20, 10},
                 {"s24.wav", "-r 48000 -b 24 -c 2", 11, 10}};
    for (auto& c : table) {
        const std::string out = dir.File(std::string("out-") + c.name);
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + out));
        InitAudioDeviceLayer();
        ASSERT_EQ(StartPlaybackThread(), 1);
        ProjektInfo* pi = Open(c.name, c.format, "0.5 sine 300 sine 410");
        ASSERT_NE(pi, nullptr) << c.name;
        EngineSettings& s = GetEngineSettings();
        s.Flags2 = HeadOf<SampleInfo>(&pi->pi_TrackList)->si_Bits <= 16 ? 0x200u : 0u;
        s.TestBuffer = 700;  // many refills: 0.2 s in blocks of 700 frames
        s.BufferNumber = c.bufferNumber;
        NoPlayStartStopFades = 1;
        RenderThreads::Install();
        const int before = CountPosted(WM_COMMAND_MSG, kStopPlayCommand);
        ASSERT_NE(PreLoadPlay(pi, 1.0, 0x8), nullptr) << c.name;
        const int32_t unitBuffers = GetAudioOutUnits()[0].pu_BufferCount;
        const size_t preloaded = RenderThreads::ids.size();
        const plat::os::ThreadId caller = plat::os::CurrentThreadId();
        ASSERT_EQ(StartPlay(pi, 0), 1);
        ASSERT_TRUE(WaitForPlayEnd(20000)) << c.name;
        EXPECT_EQ(AllAOUsAtEnd(pi), 1) << c.name;
        StopPlay(17);
        CloseAllAudioOutUnits();
        EXPECT_EQ(unitBuffers, c.buffers) << c.name;
        EXPECT_EQ(Shell("sox '" + out + "' -t raw - | md5sum"), Shell("sox '" + dir.File(c.name) + "' -t raw - | md5sum"))
            << c.name;
        // Preload renders on the caller; every refill after it on the playback thread.
        std::lock_guard<std::mutex> lk(RenderThreads::m);
        ASSERT_GT(RenderThreads::ids.size(), preloaded + 5) << c.name;
        for (size_t i = 0; i < preloaded; ++i) EXPECT_EQ(RenderThreads::ids[i], caller);
        for (size_t i = preloaded; i < RenderThreads::ids.size(); ++i)
            ASSERT_EQ(RenderThreads::ids[i], GetPlaybackThreadId()) << c.name << " block " << i;
        EXPECT_EQ(CountPosted(WM_COMMAND_MSG, kStopPlayCommand) - before, 1) << c.name;  // end of play, once
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(GetPlaybackThreadPriority(), plat::os::Priority::Highest);
    SetPlaybackThreadPriority(1);
    EXPECT_EQ(GetPlaybackThreadPriority(), plat::os::Priority::BelowNormal);
}

TEST_F(PlaybackTest, EngineStartUpCreatesThePlaybackThread) {
    StopPlaybackThread();
    ASSERT_EQ(PlaybackThreadExists(), 0);
    InstallAudioEngineHooks();
    ASSERT_TRUE(GetEngineStartHooks().startPlaybackThread);
    GetEngineStartHooks().startPlaybackThread();
    EXPECT_EQ(PlaybackThreadExists(), 1);
    EXPECT_EQ(GetPlaybackThreadPriority(), plat::os::Priority::Highest);
    GetEngineStartHooks() = EngineStartHooks();
}

// Unit 0 opened on the null device for a project, paused: its headers are real
// but nothing is written, so the test drives the road by hand.
class PlaybackQueueTest : public PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        ASSERT_TRUE(plat::audio::SelectOutputBackend("null"));
        InitAudioDeviceLayer();
        pi = Open("q.wav", "-r 44100 -b 16 -c 2");
        ASSERT_NE(pi, nullptr);
        GetEngineSettings().Flags2 = 0x200u;
        ASSERT_EQ(StartPlaybackThread(), 1);
        u = &GetAudioOutUnits()[0];
        u->pu_Primary = 1;
        ASSERT_EQ(OpenAOU(u, pi, 0, nullptr), 1);
        ASSERT_TRUE(WaitPlaybackIdle(10000));
    }
    ProjektInfo* pi = nullptr;
    AudioOutUnit* u = nullptr;
};

TEST_F(PlaybackQueueTest, QueueOverflowLogsOnceAndHandsTheDroppedBufferBack) {
    WaveHeader* h = u->pu_Headers[0];
    u->pu_BuffersInFlight = 135;
    // Queued without a signal the thread stays asleep: 128 entries fit.
    for (int i = 0; i < 130; ++i) WomDone_Qorva35Callback(u->pu_DeviceHandle, h, 1);
    EXPECT_EQ(PlaybackQueueCount(), kPlaybackQueueSize);
    EXPECT_EQ(u->pu_BuffersInFlight, 133);  // the two dropped buffers are back
    EXPECT_EQ(Occurrences(log.Text(), "WomDone_Qorva35Callback: PlaybackThread does not working, Block Overload"), 1);
    EXPECT_FALSE(PlaybackIdleNow());
    // A later overflow (another run) is not logged again.
    for (int i = 0; i < 5; ++i) WomDone_Qorva35Callback(u->pu_DeviceHandle, h, 1);
    EXPECT_EQ(u->pu_BuffersInFlight, 128);
    EXPECT_EQ(Occurrences(log.Text(), "Block Overload"), 1);
    // The work event drains the queue; the unit does not play, so nothing is refilled.
    SetPlaybackWorkEvent();
    ASSERT_TRUE(WaitPlaybackIdle(10000));
    EXPECT_EQ(PlaybackQueueCount(), 0);
    EXPECT_EQ(u->pu_BuffersInFlight, 0);
    EXPECT_EQ(AllAOUsIdle(), 1);
}

TEST_F(PlaybackQueueTest, TheCallbackOnlyQueuesWhileThePlaybackThreadIsBusy) {
    // The test holds the play-buffer lock: the playback thread blocks in the
    // buffer-done kernel, yet the callback still returns at once.
    PlayBufferLock lock(kLockNoGiveUp);
    u->pu_BuffersInFlight = 3;
    for (int i = 0; i < 3; ++i) WomDone_Qorva35Callback(u->pu_DeviceHandle, u->pu_Headers[i], 0);
    EXPECT_FALSE(PlaybackIdleNow());
    EXPECT_EQ(u->pu_BuffersInFlight, 3);  // nothing was processed on the calling thread
    lock.Release();
    ASSERT_TRUE(WaitPlaybackIdle(10000));
    EXPECT_EQ(u->pu_BuffersInFlight, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(u->pu_Instances[i]->wi_State, 2);
}

TEST_F(PlaybackQueueTest, OtherSourcesAndAMissingThreadTakeTheWindowRoad) {
    WaveHeader* h = u->pu_Headers[1];
    u->pu_SourceKind = 100;
    WomDone_Qorva35Callback(u->pu_DeviceHandle, h, 0);
    PostedMessage m{};
    ASSERT_TRUE(NextPosted(&m, 1000));
    EXPECT_EQ(m.msg, plat::audio::MM_WOM_DONE);
    EXPECT_EQ(m.wParam, u->pu_DeviceHandle);
    EXPECT_EQ(m.lParam, reinterpret_cast<intptr_t>(h));
    EXPECT_EQ(PlaybackQueueCount(), 0);
    u->pu_SourceKind = 1;
    StopPlaybackThread();
    WomDone_Qorva35Callback(u->pu_DeviceHandle, h, 0);
    ASSERT_TRUE(NextPosted(&m, 1000));
    EXPECT_EQ(m.msg, plat::audio::MM_WOM_DONE);
    // The main frame's handler runs the kernel on its own thread.
    u->pu_BuffersInFlight = 1;
    EXPECT_EQ(OnWomDone(m.wParam, m.lParam), 1);
    EXPECT_EQ(u->pu_BuffersInFlight, 0);
    // A header that belongs to no unit is ignored.
    WaveHeader stray{};
    WomDone_Qorva35Callback(u->pu_DeviceHandle, &stray, 0);
    EXPECT_FALSE(NextPosted(&m, 0));
}

TEST_F(PlaybackQueueTest, StopAndCloseWaitTheirTimesAndLogAHang) {
    WaitLog::Install();
    // A busy playback thread: blocked in the kernel on the play-buffer lock.
    PlayBufferLock lock(kLockNoGiveUp);
    u->pu_BuffersInFlight = 1;
    WomDone_Qorva35Callback(u->pu_DeviceHandle, u->pu_Headers[0], 0);
    ResetAllAudioOutUnits(nullptr);
    EXPECT_EQ(WaitLog::sleeps, std::vector<uint32_t>(20, 50));
    EXPECT_EQ(Occurrences(log.Text(), "ResetAllAudioOutUnits: Check for playback stop hangs"), 1);
    // Idle checks wait 2 s each, the unit's reset 1 s.
    for (uint32_t ms : WaitLog::idleWaits) EXPECT_TRUE(ms == 1000 || ms == 2000) << ms;
    WaitLog::Install();
    u->pu_State = AOU_STARTED;
    u->pu_BuffersInFlight = 1;
    CloseAllAudioOutUnits();
    EXPECT_EQ(WaitLog::sleeps, std::vector<uint32_t>(20, 50));
    EXPECT_EQ(std::count(WaitLog::idleWaits.begin(), WaitLog::idleWaits.end(), 2000u), 21);
    EXPECT_EQ(Occurrences(log.Text(), "CloseAllAudioOutUnits: Check for playback stop hangs"), 1);
    // Every unit is closed even though the thread never became idle.
    EXPECT_EQ(u->pu_State, AOU_CLOSED);
    EXPECT_EQ(u->pu_DeviceHandle, 0u);
    EXPECT_EQ(AnyAOUOpen(), 0);
    lock.Release();
    GetPlaybackWaitHooks() = PlaybackWaitHooks();
    ASSERT_TRUE(WaitPlaybackIdle(10000));
}

TEST_F(PlaybackQueueTest, StoppingAPlayingUnitWaitsOneSecondPerUnitAndOnceMore) {
    WaitLog::Install();
    PlaybackActive = 1;
    u->pu_State = AOU_STARTED;
    StopAllAOUs(pi);
    EXPECT_EQ(WaitLog::idleWaits, (std::vector<uint32_t>{1000, 1000}));
    EXPECT_TRUE(WaitLog::sleeps.empty());
    EXPECT_EQ(u->pu_State, AOU_STOPPED);
    EXPECT_EQ(u->pu_PlayPosition, -1);
    EXPECT_EQ(StopRequested, 1);
    // A returning buffer of a stopped unit is counted down, not refilled.
    u->pu_BuffersInFlight = 1;
    const uint32_t length = u->pu_Headers[2]->dwBufferLength;
    PlayBuf(u->pu_DeviceHandle, u->pu_Headers[2]);
    EXPECT_EQ(u->pu_BuffersInFlight, 0);
    EXPECT_EQ(u->pu_Headers[2]->dwBufferLength, length);
    EXPECT_EQ(u->pu_Instances[2]->wi_State, 2);
    PlaybackActive = 0;
}

TEST_F(PlaybackTest, StartStopPauseAndCloseOnTheNullDeviceEndIdle) {
    ASSERT_TRUE(plat::audio::SelectOutputBackend("null"));
    InitAudioDeviceLayer();
    ProjektInfo* pi = Open("long.wav", "-r 44100 -b 16 -c 2", "30 sine 300");
    ASSERT_NE(pi, nullptr);
    GetEngineSettings().Flags2 = 0x200u;
    GetEngineSettings().TestBuffer = 1024;
    // Preloaded and paused, then closed: the device hands its buffers back.
    ASSERT_NE(PreLoadPlay(pi, 1.0, 0x8), nullptr);
    AudioOutUnit* u = &GetAudioOutUnits()[0];
    EXPECT_EQ(u->pu_State, AOU_PRELOADED);
    EXPECT_EQ(u->pu_BuffersInFlight, u->pu_BufferCount);
    StartAOU(&GetAudioOutUnits()[1]);  // a unit that is not preloaded is left alone
    EXPECT_EQ(GetAudioOutUnits()[1].pu_State, AOU_CLOSED);
    CloseAllAudioOutUnits();
    EXPECT_EQ(AnyAOUOpen(), 0);
    // Started, then stopped while playing. The engine's global record holds the
    // playing project's value (its play mode word) for the preview sources while
    // it plays, and 0 once nothing plays.
    GI->gi_PlayingProjectValue = -1;
    ASSERT_NE(PreLoadPlay(pi, 1.0, 0x8), nullptr);
    ASSERT_EQ(StartPlay(pi, 0), 1);
    EXPECT_EQ(u->pu_State, AOU_STARTED);
    EXPECT_EQ(PlaybackActive, 1);
    EXPECT_EQ(GI->gi_PlayingProjectValue, static_cast<int32_t>(pi->pi_PlayModeWord));
    StopPlay(1);
    EXPECT_EQ(PlaybackActive, 0);
    EXPECT_EQ(GI->gi_PlayingProjectValue, 0);
    EXPECT_EQ(u->pu_State, AOU_STOPPED);
    EXPECT_EQ(AllAOUsIdle(), 1);
    EXPECT_EQ(AllAOUsDone(), 1);
    CloseAllAudioOutUnits();
    EXPECT_EQ(AnyAOUOpen(), 0);
    EXPECT_EQ(log.Text().find("hangs"), std::string::npos) << log.Text();
}

TEST_F(PlaybackTest, AFloatStreamPlaysThroughTheSixteenBitPathOnTheWindowRoad) {
    const std::string out = dir.File("stream-out.wav");
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + out));
    InitAudioDeviceLayer();
    const std::string in = dir.File("float.wav");
    Shell("sox -n -r 44100 -b 32 -e floating-point -c 2 '" + in + "' synth 0.1 sine 440 sine 550 vol 0.5");
    GetEngineSettings().RealTimeBufferSize = 1000;
    NoPlayStartStopFades = 1;
    ASSERT_EQ(PlayAudioFile(plat::os::ToWindowsPath(in)), 1);
    // The main frame: every buffer comes back as message 957 and is refilled here.
    for (;;) {
        PostedMessage m{};
        if (!NextPosted(&m, 5000)) break;
        if (m.msg == plat::audio::MM_WOM_DONE) OnWomDone(m.wParam, m.lParam);
        if (WaitForPlayEnd(0) && AllAOUsIdle()) break;
    }
    ASSERT_TRUE(WaitForPlayEnd(0));
    CloseAllAudioOutUnits();
    EXPECT_EQ(Shell("soxi -b '" + out + "'"), "16\n");
    // The samples within two steps of the undithered 16-bit values; the last
    // buffer is padded with silence.
    const std::string a = Shell("sox '" + out + "' -t raw -"), b = Shell("sox -D '" + in + "' -b 16 -t raw -");
    ASSERT_GE(a.size(), b.size());
    ASSERT_LT(a.size(), b.size() + 4 * 500 + 1);
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        int16_t x, y = 0;
        std::memcpy(&x, a.data() + i, 2);
        if (i < b.size()) std::memcpy(&y, b.data() + i, 2);
        ASSERT_LE(std::abs(x - y), 2) << i / 2;
    }
}
