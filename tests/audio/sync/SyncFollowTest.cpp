// Synchronisation end to end on loopback MIDI ports: MIDI time code arms, starts,
// jumps and stops the transport; MIDI clock Start preloads and starts playback that
// is compared with the source; speed reports drive varispeed; the arithmetic of
// time codes, song positions and preload times.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "audio/PlaybackTestSupport.h"
#include "audio/devices/AudioEngine.h"
#include "audio/midi/MidiInput.h"
#include "audio/sync/MidiSync.h"
#include "audio/devices/OutputUnits.h"
#include "audio/sync/PartnerLink.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "audio/sync/SyncControl.h"
#include "audio/sync/SyncState.h"
#include "engine/memory/GlobalInfo.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"
#include "platform/os/threads/Clock.h"

namespace {

std::atomic<uint32_t> g_now{100000};
uint32_t FakeNow() { return g_now.load(); }

std::string Code(double ms, int32_t type, int32_t roundHalf) {
    SmpteTime t;
    ConvertToSmpteTime(&t, ms, type, roundHalf);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", t.hours, t.minutes, t.seconds, t.frames);
    return buf;
}

// The eight quarter frames of a time code (rate bits of piece 7: 2 = 25 fps).
std::vector<uint32_t> Pieces(int h, int m, int s, int f, int rate) {
    int v[8] = {f & 0xF, f >> 4 & 1, s & 0xF, s >> 4 & 3, m & 0xF, m >> 4 & 3, h & 0xF, (h >> 4 & 1) | rate};
    std::vector<uint32_t> out;
    for (int p = 0; p < 8; ++p) out.push_back(0xF1u | static_cast<uint32_t>(p << 4 | v[p]) << 8);
    return out;
}

class SyncLoopTest : public qortest::PlaybackTest {
protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        plat::midi::ConfigurePorts(2, false);
        ASSERT_EQ(InitMidiDeviceLayer(), 1);
        ASSERT_EQ(plat::midi::OpenOut(&sender_, 0), 0);
        ResetSyncState();
        ResetSyncControl();
        ResetMidiSyncState();
        InstallPlaybackHooks();
        NoPlayStartStopFades = 1;
    }
    void TearDown() override {
        StopPlay(17);
        CloseAllAudioOutUnits();
        for (ProjektInfo* p : projects) ForgetPlayProject(p);  // the projects go with the fixture
        ResetSyncState();
        ResetSyncControl();
        plat::midi::CloseOut(sender_);
        ShutdownMidiDeviceLayer();
        GetSyncUnitHooks() = SyncUnitHooks{};
        GetSyncHooks() = SyncHooks{};
        plat::os::SetTickSource(nullptr);
        plat::midi::ConfigurePorts(0, false);
        if (GI) GI->gi_CurrentProject = nullptr;
        PlaybackTest::TearDown();
    }
    // Sends through loopback 0 into input device 0 and hands everything the main
    // frame got so far to its sync handler, in order.
    void Send(uint32_t msg) {
        plat::midi::SendShort(sender_, msg);
        plat::midi::WaitLoopbackIdle(0);
        Pump();
    }
    void Pump() {
        qortest::PostedMessage p;
        while (NextPosted(&p, 0)) {
            intptr_t r = 0;
            HandleSyncFrameMessage(p.msg, p.wParam, p.lParam, &r);
        }
    }
    ProjektInfo* Current(const std::string& name, const std::string& synth) {
        ProjektInfo* pi = Open(name, "-r 44100 -b 16 -c 2", synth);
        if (pi && GI) GI->gi_CurrentProject = pi;
        return pi;
    }
    plat::midi::MidiOut* sender_ = nullptr;
};

}  // namespace

TEST(SyncArithmetic, TimeCodesOfTheFiveFrameRates) {
    const struct {
        double ms;
        int32_t type, roundHalf;
        const char* code;
    } table[] = {
        {0, 2, 0, "00:00:00:00"},          {0, 3, 0, "00:00:00:00"},       {0, 4, 0, "00:00:00:00"},
        {0, 5, 0, "00:00:00:00"},          {0, 6, 0, "00:00:00:00"},       {3600000, 4, 0, "01:00:00:00"},
        {999.9, 5, 1, "00:00:00:23"},      {60000, 3, 0, "00:00:59:28"},   {60100, 3, 0, "00:01:00:03"},
        {86400000.0 + 61000, 3, 0, "00:01:01:00"}, {86400000.0 + 61000, 2, 0, "24:01:01:00"},
        {3600400, 4, 1, "01:00:00:10"},    {22.68, 4, 1, "00:00:00:01"},
    };
    for (const auto& c : table) EXPECT_EQ(Code(c.ms, c.type, c.roundHalf), c.code) << c.ms << " type " << c.type;
    EXPECT_DOUBLE_EQ(SmpteTimeToMs({1, 0, 0, 0}, 4), 3600000.0);
    EXPECT_NEAR(SmpteTimeToMs({0, 1, 0, 2}, 3), 60060.06, 0.01);
    // Packed codes order like the times they stand for.
    SmpteTime a{1, 0, 0, 10}, b{1, 0, 1, 0};
    EXPECT_EQ(PackTimeCode(a), 0x0100000Au);
    EXPECT_LT(PackTimeCode(a), PackTimeCode(b));
    SmpteTime back = UnpackTimeCode(PackTimeCode(b));
    EXPECT_EQ(back.seconds, 1);
    EXPECT_EQ(back.frames, 0);
}

TEST(SyncArithmetic, StoredTempoOfZeroLoadsAs120) {
    ResetSyncState();
    auto holder = std::make_unique<ProjektInfo>();
    ProjektInfo& project = *holder;
    project.pi_SampleRate = 44100;
    ProjectSyncImage* img = GetProjectSyncImage(&project, true);
    img->inputBpm = 0;
    img->fx = 0;
    img->frameRateType = 0;
    Sync().frameRateType = 6;
    LoadProjectSync(&project, 1);
    EXPECT_EQ(Sync().inputBpm, 120);
    EXPECT_EQ(Sync().fx, 1.0);
    EXPECT_EQ(Sync().frameRateType, 6);  // 0 in the image keeps the current type
    // A song position then has a defined value: 16 sixteenths at 120 BPM are 2000 ms.
    EXPECT_EQ(OnMidiSyncEvent(0xF2, 16 << 8), 1);
    EXPECT_DOUBLE_EQ(Sync().chaseStartMs, 2000.0);
    ResetSyncState();
}

TEST_F(SyncLoopTest, TimeCodeArmsStartsJumpsAndStops) {
    ASSERT_TRUE(plat::audio::SelectOutputBackend("null"));
    InitAudioDeviceLayer();
    ASSERT_EQ(StartPlaybackThread(), 1);
    ProjektInfo* pi = Current("tc.wav", "8 sine 300 sine 410");
    ASSERT_NE(pi, nullptr);
    plat::os::SetTickSource(FakeNow);
    SyncState& s = Sync();
    s.flags = SYF_MTC_IN;
    s.mtcInDevice = 0;
    s.frameRateType = SMPTE_TYPE_25;
    s.offsetMs = 3600000;  // 01:00:00:00 is project position 0
    s.fx = 1.0;
    s.inputBpm = 120;
    ASSERT_EQ(OpenSyncPorts(pi), 1);
    SetSyncInputStartTime(0);  // stamps follow the replaced clock
    // Time code from 01:00:00:00, two frames (80 ms) per full message.
    int frame = 0;
    auto sendFrame = [&](int h, int m, int sec, int f) {
        g_now += 80;
        for (uint32_t q : Pieces(h, m, sec, f, 2)) Send(q);
    };
    sendFrame(1, 0, 0, 0);
    EXPECT_EQ(s.startTimeCode, 0u);  // the first code only counts
    EXPECT_EQ(LastSyncStatus(1), "SMPTE 01:00:00:02 ");
    sendFrame(1, 0, 0, 2);
    // Armed at 01:00:00:04 + 400 ms preload = 01:00:00:14; 560 ms after the offset.
    EXPECT_TRUE(s.flags & SYF_TC_ARMED);
    EXPECT_EQ(s.startTimeCode, 0x0100000Eu);
    EXPECT_EQ(s.startPositionSamples, 24696);
    EXPECT_EQ(GetAudioOutUnits()[0].pu_State, AOU_PRELOADED);
    for (frame = 4; frame < 14; frame += 2) sendFrame(1, 0, 0, frame);
    EXPECT_EQ(LastSyncStatus(0), "SMPTE started");
    EXPECT_TRUE(s.flags & SYF_TC_RUNNING);
    sendFrame(1, 0, 0, 14);  // the engine starts the units on the next quarter frame
    sendFrame(1, 0, 0, 16);
    EXPECT_EQ(GetAudioOutUnits()[0].pu_State, AOU_STARTED);
    EXPECT_TRUE(SyncTransportPlaying());
    // A jump of an hour: the first notice is ignored, the second stops playback.
    sendFrame(2, 0, 0, 0);
    EXPECT_TRUE(SyncTransportPlaying());
    EXPECT_TRUE(JumpPending);
    sendFrame(2, 0, 0, 2);
    EXPECT_EQ(LastSyncStatus(0), "SMPTE jumped");
    EXPECT_FALSE(SyncTransportPlaying());
    EXPECT_FALSE(s.flags & (SYF_TC_RUNNING | SYF_TC_ARMED));
    // The engine saw the time code stop.
    ResetSyncInput();
    Pump();
    EXPECT_EQ(LastSyncStatus(0), "SMPTE stopped");
    EXPECT_EQ(s.lastTimeCodeMs, 0);
    // A 30 fps code while 25 fps is set is refused.
    s.frameRateType = SMPTE_TYPE_25;
    MtcTimeEntry& e = GetMidiSyncState().ring[5];
    e = MtcTimeEntry{32, 1, 2, 0x01000000u, 3600000.0, g_now + 1000, 0};
    EXPECT_EQ(OnTimeCodeNotice(SMPTE_TYPE_30, &e), 0);
    EXPECT_EQ(LastSyncStatus(0), "Wrong SMPTE-Format!");
    EXPECT_EQ(e.flags & 1, 0u);
    // A notice outside the engine's ring is not read.
    MtcTimeEntry outside = e;
    EXPECT_EQ(OnTimeCodeNotice(SMPTE_TYPE_25, &outside), 0);
}

TEST_F(SyncLoopTest, MidiClockStartPreloadsAndStartsPlaybackOfTheRightSamples) {
    const std::string out = dir.File("clock-out.wav");
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + out));
    InitAudioDeviceLayer();
    ASSERT_EQ(StartPlaybackThread(), 1);
    ProjektInfo* pi = Current("clock.wav", "3 sine 300 sine 410");
    ASSERT_NE(pi, nullptr);
    GetEngineSettings().Flags2 = 0x200u;
    SyncState& s = Sync();
    s.flags = SYF_MC_IN;
    s.midiClockInDevice = 0;
    s.inputBpm = 120;
    s.fx = 1.0;
    ASSERT_EQ(OpenSyncPorts(pi), 1);
    // Start begins at the song's start; Continue at the song position (16 sixteenths:
    // 2000 ms at 120 BPM).
    Send(0xF2u | 16u << 8);
    EXPECT_DOUBLE_EQ(s.chaseStartMs, 2000.0);
    Send(0xFB);
    EXPECT_EQ(s.preloadMs, 400);
    EXPECT_EQ(s.preloadClocks, 20);  // 19 clocks of lead time, counted from 0
    EXPECT_NEAR(s.chaseStartMs, 2395.83, 0.01);
    EXPECT_EQ(LastSyncStatus(0), "MC-Start 2395 ms  ");
    const int32_t start = static_cast<int32_t>(44100 * (2000.0 + 19 * 2500.0 / 120) * 0.001);
    EXPECT_EQ(s.startPositionSamples, start);
    EXPECT_TRUE(s.flags & SYF_MC_PRELOAD);
    EXPECT_EQ(GetAudioOutUnits()[0].pu_State, AOU_PRELOADED);
    for (int i = 0; i < 20; ++i) Send(0xF8);
    EXPECT_TRUE(s.flags & SYF_MC_PRELOAD);
    Send(0xF8);
    EXPECT_EQ(LastSyncStatus(0), "MIDI-Clock Start");
    EXPECT_TRUE(s.flags & SYF_MC_RUNNING);
    ASSERT_TRUE(WaitForPlayEnd(20000));
    Send(0xFC);
    EXPECT_FALSE(s.flags & (SYF_MC_RUNNING | SYF_MC_PRELOAD));
    EXPECT_EQ(s.clockCount, 0);
    CloseAllAudioOutUnits();
    // What played is the source from the start position to its end, every channel.
    EXPECT_EQ(qortest::Shell("sox '" + out + "' -t raw - | md5sum"),
              qortest::Shell("sox '" + dir.File("clock.wav") + "' -t raw - trim " + std::to_string(start) + "s | md5sum"));
    // Start counts from the song's start: 19 clocks of lead time are 395.8 ms.
    Send(0xFA);
    EXPECT_EQ(LastSyncStatus(0), "MC-Start 395 ms  ");
    EXPECT_EQ(s.startPositionSamples, 17456);
    Send(0xFC);
}

TEST_F(SyncLoopTest, SpeedReportsDriveVarispeedAndTheStatus) {
    SyncState& s = Sync();
    s.flags = SYF_MC_IN | SYF_CHASE;
    s.midiClockInDevice = 0;
    s.inputBpm = 120;
    s.syncVelocity = 100;
    ASSERT_EQ(OpenSyncPorts(nullptr), 1);
    Pump();  // the engine reports 1.0 when it is set up
    EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), 1.0);
    double& speed = GetMidiSyncState().speed;
    speed = 1.0125;
    PostMainFrameMessage(MM_MIM_DATA, 0, reinterpret_cast<intptr_t>(&speed));
    Pump();
    EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), 1.0125);
    EXPECT_DOUBLE_EQ(ChaseSpeedInverse, 1.0 / 1.0125);
    EXPECT_EQ(LastSyncStatus(2), "Cent: 21 Max: 21 ");
    speed = 0.999;
    PostMainFrameMessage(MM_MIM_DATA, 0, reinterpret_cast<intptr_t>(&speed));
    Pump();
    EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), 0.999);
    EXPECT_EQ(LastSyncStatus(2), "Cent: -1 Max: 21 ");
    // Hardware pitching hands the speed to the output unit and plays at nominal speed.
    s.flags |= SYF_HW_PITCH;
    int32_t pitch = 0;
    GetSyncHooks().setOutputPitch = [&](int32_t p) {
        pitch = p;
        return true;
    };
    speed = 1.5;
    OnMidiSyncEvent(0, reinterpret_cast<intptr_t>(&speed));
    EXPECT_EQ(pitch, 98304);
    EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), 1.0);
    // Shuttle values.
    const struct {
        int32_t kind, value;
        double speed;
    } shuttle[] = {{30, 3, 2.0}, {30, 4, 2.0}, {30, 9, 1.0}, {30, 12, 1.0}, {30, 19, 0.5}, {31, 3, -2.0}, {31, 19, -0.5}};
    for (const auto& c : shuttle) {
        OnMidiSyncEvent(static_cast<uint32_t>(c.kind), c.value);
        EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), c.speed) << c.kind << " " << c.value;
    }
    EXPECT_EQ(ShuttleSpeedMark, 1);
}

TEST_F(SyncLoopTest, ClockOutputSendsSongPositionAndStartOrContinue) {
    // Input 1 hears what goes out on output 1.
    plat::midi::MidiIn* in = nullptr;
    static std::vector<uint32_t> heard;
    heard.clear();
    ASSERT_EQ(plat::midi::OpenIn(
                  &in, 1,
                  [](plat::midi::MidiIn*, uint32_t msg, uintptr_t, uintptr_t p1, uintptr_t) {
                      if (msg == plat::midi::kMimData) heard.push_back(static_cast<uint32_t>(p1));
                  },
                  0),
              0);
    plat::midi::StartIn(in);
    auto holder = std::make_unique<ProjektInfo>();
    ProjektInfo& project = *holder;
    project.pi_SampleRate = 44100;
    project.pi_Length = 441000;
    SyncState& s = Sync();
    s.flags = SYF_MC_OUT;
    s.midiClockOutDevice = 1;
    s.outputBpm = 120;
    s.fx = 1.0;
    ASSERT_EQ(OpenSyncPorts(&project), 1);
    EXPECT_EQ(StartSyncOutput(&project, 100, 1), 0);
    EXPECT_EQ(StartSyncOutput(&project, 44100, 1), 44100);  // spp 8
    SendMidiClockStop();
    plat::midi::WaitLoopbackIdle(1);
    std::vector<uint32_t> clocks;
    for (uint32_t m : heard)
        if (m != 0xF8) clocks.push_back(m);
    EXPECT_EQ(clocks, (std::vector<uint32_t>{0xF2, 0xF2, 0xFA, 0xF2 | 8 << 8, 0xF2 | 8 << 8, 0xFB, 0xFC}));
    EXPECT_EQ(project.pi_RangeInfo.ri_Left, 44100);
    // Time-code output snaps to a frame: 1000 samples (22.68 ms) at 25 fps is frame 1.
    CloseSyncPorts();
    s.flags = SYF_MTC_OUT;
    s.frameRateType = SMPTE_TYPE_25;
    s.offsetMs = 0;
    EXPECT_EQ(StartSyncOutput(&project, 1000, 0), 1764);
    plat::midi::CloseIn(in);
}

TEST_F(SyncLoopTest, TheTimerEndsAStartWhoseTimeCodeStoppedArriving) {
    SyncState& s = Sync();
    s.flags = SYF_MTC_IN | SYF_TC_ARMED;
    s.startTimeCode = 0x01000010u;
    s.lastNoticeTime = 5000;
    SyncTimerStep(5400);
    Pump();
    EXPECT_TRUE(s.flags & SYF_TC_ARMED);  // 400 ms: still waiting
    SyncTimerStep(5501);
    Pump();
    EXPECT_EQ(LastSyncStatus(0), "SMPTE stopped");
    EXPECT_FALSE(s.flags & SYF_TC_ARMED);
    EXPECT_EQ(s.startTimeCode, 0u);
    // Running with nothing playing is dropped without a message.
    s.flags |= SYF_TC_RUNNING;
    s.startTimeCode = 0x01000010u;
    SyncTimerStep(6100);
    EXPECT_FALSE(s.flags & SYF_TC_RUNNING);
    EXPECT_EQ(s.startTimeCode, 0u);
}

TEST_F(SyncLoopTest, ProjectImagesOpenOnlyThePortsThatChanged) {
    auto a = std::make_unique<ProjektInfo>(), b = std::make_unique<ProjektInfo>();
    a->pi_SampleRate = b->pi_SampleRate = 48000;
    a->pi_Kind = b->pi_Kind = 2;
    Sync().flags = SYF_CHASE;
    Sync().offsetMs = 1000;
    Sync().mtcInDevice = 1;
    StoreProjectSync(a.get());  // a new project inherits the current state
    EXPECT_EQ(GetProjectSyncImage(a.get(), false)->offsetSamples, 48000);
    ProjectSyncImage* ib = GetProjectSyncImage(b.get(), true);
    ib->flags = SYF_MTC_IN;
    ib->inputBpm = 90;
    LoadProjectSync(b.get(), 0);
    EXPECT_EQ(Sync().syncProject, b.get());
    EXPECT_EQ(Sync().flags, SYF_MTC_IN);
    EXPECT_TRUE(GetMidiInDevice(1)->flags & MIDIIN_SYNC);  // the MTC input was opened
    EXPECT_TRUE(IsExternalSyncActive());
    EXPECT_TRUE(IsSyncConfigured(b.get()));
    EXPECT_FALSE(IsSyncConfigured(a.get()));
    EXPECT_EQ(LoadProjectSync(b.get(), 0), 0);  // already current
    // Suspension keeps the configuration but not the activity.
    SetSyncSuspended(true);
    EXPECT_FALSE(IsExternalSyncActive());
    EXPECT_TRUE(GetMidiLayerServices().GlobalSettingsFlags & GSF_SYNC_SUSPENDED);
    SetSyncSuspended(false);
    LoadProjectSync(a.get(), 0);
    EXPECT_FALSE(GetMidiInDevice(1)->flags & MIDIIN_SYNC);  // closed with the change
    EXPECT_EQ(Sync().offsetMs, 1000);
}

TEST_F(SyncLoopTest, PartnerPreloadThenStartPlaysFromThePosition) {
    ASSERT_TRUE(plat::audio::SelectOutputBackend("null"));
    InitAudioDeviceLayer();
    ASSERT_EQ(StartPlaybackThread(), 1);
    ProjektInfo* pi = Current("partner.wav", "4 sine 300 sine 410");
    ASSERT_NE(pi, nullptr);
    Sync().fx = 1.0;
    EXPECT_EQ(OnCmSyncMessage(101, 1000), 1);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 44100);
    EXPECT_EQ(GetAudioOutUnits()[0].pu_State, AOU_PRELOADED);
    EXPECT_FALSE(SyncTransportPlaying());  // playing is reported only after the start
    EXPECT_EQ(OnCmSyncMessage(102, 0), 1);
    EXPECT_EQ(PartnerStarted, 1);
    EXPECT_TRUE(SyncTransportPlaying());
    EXPECT_EQ(GetAudioOutUnits()[0].pu_State, AOU_STARTED);
    EXPECT_EQ(OnCmSyncMessage(207, 0), 1);
    EXPECT_EQ(OnCmSyncMessage(103, 0), 1);
    EXPECT_FALSE(SyncTransportPlaying());
    // A preload beyond the end is refused.
    EXPECT_EQ(OnCmSyncMessage(101, 60000), 0);
    ResetPartners();
}
