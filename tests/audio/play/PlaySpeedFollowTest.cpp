// The varispeed controller with several units, and the position following of
// the 30 ms timer: the estimate from the play clock, the due position events
// and the cursor's page and centre modes.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/PlaybackTestSupport.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "audio/render/RenderBlock.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/threads/Clock.h"

using qortest::PlaybackTest;
using qortest::Shell;

namespace {

AudioOutUnit* Unit(int i) { return &GetAudioOutUnits()[i]; }

// A unit prepared by hand for RenderOutputBlock calls (no device).
struct RenderRig {
    RenderRig(AudioOutUnit* unit, ProjektInfo* pi, int32_t frames) : u(unit) {
        qortest::PrepareHandUnit(u, pi, frames, 2, 0x8, &mem);
    }
    // One block as the road makes it: the speed step of the returned buffer, then the refill.
    void Block() {
        StepUnit(u);
        int changed = 0;
        ASSERT_EQ(UpdatePlaybackRange(u, &changed), 1);
        ASSERT_EQ(RenderOutputBlock(u, 1, 0, 0, 0), 1);
        const auto* p = reinterpret_cast<const int16_t*>(u->pu_Data[u->pu_CurrentBuffer]);
        out.insert(out.end(), p, p + u->pu_Frames * 2);
    }
    AudioOutUnit* u;
    qortest::HandUnitMemory mem;
    std::vector<int16_t> out;
};

std::atomic<uint32_t> g_now{1000000};
uint32_t FakeTicks() { return g_now.load(); }

}  // namespace

TEST_F(PlaybackTest, TwoUnitsAtDifferentPositionsTakeANewSpeedAtTheSameSample) {
    AudioOutUnit* a = Unit(0);
    AudioOutUnit* b = Unit(1);
    a->pu_Frames = b->pu_Frames = 1000;
    ASSERT_EQ(AttachUnit(a), 1);
    ASSERT_EQ(AttachUnit(b), 1);
    for (int i = 0; i < 3; ++i) StepUnit(a);  // a has played 3000 frames, b none
    SetPlaybackSpeed(0.5);
    EXPECT_EQ(GetPlaybackSpeed(), 1.0);  // taken at the next block, not at once
    int32_t tookA = -1, tookB = -1;
    for (int i = 0; i < 6; ++i) {
        for (AudioOutUnit* u : {a, b}) {
            const int32_t at = GetUnitPlayedFrames(u);
            StepUnit(u);
            int32_t& took = u == a ? tookA : tookB;
            if (took < 0 && GetUnitSpeed(u) == 0.5) took = at;
        }
    }
    EXPECT_EQ(tookA, 3000);
    EXPECT_EQ(tookB, 3000);
    EXPECT_EQ(PendingRampCount(), 0);  // folded once both passed it
    EXPECT_EQ(GetBaseSpeed(), 0.5);
    // With one unit, a new speed applies at its next block.
    DetachUnit(b);
    SetPlaybackSpeed(1.5);
    StepUnit(a);
    EXPECT_EQ(GetUnitSpeed(a), 1.5);
    DetachUnit(a);
    ReverseSpeed();
    EXPECT_EQ(GetPlaybackSpeed(), -1.5);  // no unit: at once
}

TEST_F(PlaybackTest, TwoUnitsRenderTheSameMusicAcrossASpeedChange) {
    ProjektInfo* pi = Open("v.wav", "-r 44100 -b 16 -c 2", "1 sine 300 sine 410");
    ASSERT_NE(pi, nullptr);
    RenderRig a(Unit(0), pi, 1000), b(Unit(1), pi, 1000);
    AttachUnit(a.u);
    AttachUnit(b.u);
    for (int i = 0; i < 3; ++i) a.Block();
    SetPlaybackSpeed(0.5);
    for (int i = 0; i < 5; ++i) {
        a.Block();
        b.Block();
    }
    for (int i = 0; i < 3; ++i) b.Block();
    ASSERT_EQ(a.out.size(), b.out.size());
    EXPECT_TRUE(a.out == b.out);
    // The change is audible: block 4 on runs at half speed, so it differs from a
    // plain run of the file.
    const std::string raw = Shell("sox '" + dir.File("v.wav") + "' -t raw -");
    ASSERT_GE(raw.size(), a.out.size() * 2);
    EXPECT_EQ(std::memcmp(raw.data(), a.out.data(), 3 * 1000 * 4), 0);
    EXPECT_NE(std::memcmp(raw.data() + 4 * 1000 * 4, a.out.data() + 4 * 1000 * 2, 1000 * 4), 0);
}

TEST_F(PlaybackTest, MoreThanTenPendingChangesFoldTheOldestIntoTheBase) {
    AudioOutUnit* a = Unit(0);
    AudioOutUnit* b = Unit(1);
    a->pu_Frames = b->pu_Frames = 1000;
    AttachUnit(a);
    AttachUnit(b);
    StepUnit(a);
    for (int k = 1; k <= 11; ++k) {
        SetPlaybackSpeed(1.0 + k / 100.0);
        StepUnit(a);
    }
    EXPECT_EQ(PendingRampCount(), 11);
    EXPECT_EQ(GetBaseSpeed(), 1.0);
    SetPlaybackSpeed(1.12);
    StepUnit(a);
    EXPECT_EQ(PendingRampCount(), 11);
    EXPECT_DOUBLE_EQ(GetBaseSpeed(), 1.01);
    // The lagging unit takes the folded change at once.
    StepUnit(b);
    EXPECT_DOUBLE_EQ(GetUnitSpeed(b), 1.01);
}

TEST_F(PlaybackTest, ASignChangeFlipsAndRequestsOneFadeOut) {
    SetPlaybackSpeed(0.5);
    AudioOutUnit* u = Unit(0);
    u->pu_Frames = 500;
    AttachUnit(u);
    StepUnit(u);
    EXPECT_EQ(u->pu_FadeFlags, 0u);
    const struct {
        double speed;
        uint32_t fade;
        int flip;
    } table[] = {{-0.5, 0x10, 1}, {-0.5, 0, 0}, {0.0005, 0x10, 1}, {1.0, 0x04, 0}, {1.0, 0, 0}};
    for (auto& c : table) {
        u->pu_FadeFlags = 0;
        SetPlaybackSpeed(c.speed);
        StepUnit(u);
        EXPECT_EQ(u->pu_FadeFlags, c.fade) << c.speed;
        EXPECT_EQ(GetUnitFlip(u), c.flip) << c.speed;
    }
    EXPECT_EQ(UnitDirectionChanged(u), 1);
}

TEST_F(PlaybackTest, FollowingEstimatesTheAudiblePositionFromTheDeviceClock) {
    ASSERT_TRUE(plat::audio::SelectOutputBackend("null"));
    InitAudioDeviceLayer();
    ProjektInfo* pi = Open("f.wav", "-r 44100 -b 16 -c 2", "10 sine 300");
    ASSERT_NE(pi, nullptr);
    GetEngineSettings().Flags2 = 0x200u;
    GetEngineSettings().TestBuffer = 2048;
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    track->si_Displays[0].td_Width = 1000;
    track->si_Displays[0].td_VisibleStart = 0;
    track->si_Displays[0].td_VisibleEnd = pi->pi_Length;
    pi->pi_Displays = 1;
    pi->pi_VisibleStartChannels[0] = 0;
    pi->pi_VisibleEndChannels[0] = 2;
    static std::atomic<int> lines{0};
    GetPlayServiceHooks().drawCursorLine = [](ProjektInfo*, SampleInfo*, int32_t, int32_t) { ++lines; };
    // Three buffers back from the device: the clock has been set.
    static plat::os::Event returned(true, false);
    static std::atomic<int> blocks{0};
    GetAudioEngineHooks().queueMeterEntry = [](AudioOutUnit* u, int32_t, int32_t, int32_t, int32_t) {
        if (++blocks == u->pu_BufferCount + 3) returned.Set();
    };
    // Two playbacks from the start, one after the other: the second draws its cursor at
    // its first due position as the first did, though it stands where the first one's stood.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        lines = 0;
        blocks = 0;
        returned.Reset();
        plat::os::SetTickSource(FakeTicks);
        ASSERT_NE(PreLoadPlay(pi, 1.0, 0x8), nullptr);
        ASSERT_EQ(StartPlay(pi, 0), 1);
        ASSERT_TRUE(returned.Wait(20000));
        {
            PlayBufferLock road(kLockNoGiveUp);  // the buffer-done kernel is held off
            const PlayClock c = GetPlayClock();
            EXPECT_EQ(c.pc_TimeStamp, g_now.load());
            EXPECT_EQ(c.pc_Rate, 44100);
            ASSERT_GT(c.pc_DevicePosition, 0);
            g_now += 100;
            const int64_t e = EstimatePlayPosition();
            EXPECT_NEAR(static_cast<double>(e), static_cast<double>(c.pc_DevicePosition + 4410), 1.0);
            int64_t latest = INT64_MIN;
            int32_t expected = -1;
            {
                ListAccess la(1);
                for (PeakPositionListEntry* pp = HeadOf<PeakPositionListEntry>(&GI->gi_PositionQueue); pp; pp = NextOf(pp))
                    if (StampFrames(pp) <= e && StampFrames(pp) >= latest) {
                        latest = StampFrames(pp);
                        expected = StampPosition(pp);
                    }
            }
            ASSERT_GE(expected, 0) << "no position event was due";
            FollowPlayPosition();
            EXPECT_EQ(GetAudioOutUnits()[0].pu_PlayPosition, expected);
            EXPECT_EQ(GetPlayClock().pc_ShownPosition, expected);
            EXPECT_EQ(LastShownPosition(), expected);
            EXPECT_GE(lines.load(), 1);
            ListAccess la(1);
            for (PeakPositionListEntry* pp = HeadOf<PeakPositionListEntry>(&GI->gi_PositionQueue); pp; pp = NextOf(pp))
                EXPECT_GT(StampFrames(pp), e);
        }
        // A stop position before the estimate stops playback at the next tick.
        GetPlayClock().pc_StopPosition = 0;
        FollowPlayPosition();
        EXPECT_EQ(PlaybackActive, 0);
        EXPECT_EQ(GetAudioOutUnits()[0].pu_State, AOU_STOPPED);
        plat::os::SetTickSource(nullptr);
        CloseAllAudioOutUnits();
    }
}

TEST_F(PlaybackTest, TheCursorPagesOrCentresTheFirstDisplaySection) {
    ProjektInfo* pi = Open("c.wav", "-r 44100 -b 16 -c 1", "10 sine 300");
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    TrackDisplay& td = track->si_Displays[0];
    td.td_Width = 1000;
    pi->pi_Displays = 1;
    pi->pi_VisibleStartChannels[0] = 0;
    pi->pi_VisibleEndChannels[0] = 1;
    AudioOutUnit* u = Unit(0);
    u->pu_Project = pi;
    u->pu_Primary = 1;
    u->pu_CursorPosition = -1;
    static std::vector<int32_t> drawn;
    drawn.clear();
    GetPlayServiceHooks().drawCursorLine = [](ProjektInfo*, SampleInfo*, int32_t, int32_t p) { drawn.push_back(p); };
    const struct {
        bool page, backwards;
        int32_t start, position, newStart, newEnd;
    } table[] = {
        {true, false, 0, 100000, 0, 120000},             // inside, before the margin: no paging
        {true, false, 0, 110001, 100001, 220001},        // within w/12 of the right edge: lands w/12 from the left
        {true, false, 200000, 150000, 150000, 270000},   // left of the section
        {true, true, 200000, 205000, 95000, 215000},     // backwards near the left edge
        {true, true, 200000, 330000, 321000, 441000},    // backwards past the end, held at the length
        {false, false, 0, 300000, 240000, 360000},       // centre mode
        {false, false, 0, 5000, 0, 120000},              // centre mode clamps at 0
    };
    for (auto& c : table) {
        GetEngineSettings().Flags = c.page ? 0x2u : 0u;
        pi->pi_PlayModeWord = c.backwards ? 0x10u : 0u;
        td.td_VisibleStart = c.start;
        td.td_VisibleEnd = c.start + 120000;
        drawn.clear();
        const int32_t old = u->pu_CursorPosition;
        u->pu_PlayPosition = c.position;
        UpdatePlayCursor(u);
        EXPECT_EQ(td.td_VisibleStart, c.newStart) << c.position;
        EXPECT_EQ(td.td_VisibleEnd, c.newEnd) << c.position;
        // The old line is drawn again (erased), then the new one.
        const std::vector<int32_t> expect = old >= 0 ? std::vector<int32_t>{old, c.position} : std::vector<int32_t>{c.position};
        EXPECT_EQ(drawn, expect) << c.position;
        EXPECT_EQ(u->pu_CursorPosition, c.position);
        EXPECT_EQ(CursorDrawnPosition(), -1);
    }
    // Two seconds after the user scrolled the views do not follow: the lines are inverted in place.
    static int inverted;
    inverted = 0;
    GetPlayServiceHooks().invertCursorInWindow = [](ProjektInfo*, int32_t, int32_t) { ++inverted; };
    GetFollowState().msSinceManualViewChange = [] { return 1500u; };
    int dummyView = 0;
    pi->pi_View = &dummyView;
    td.td_VisibleStart = 0;
    td.td_VisibleEnd = 120000;
    u->pu_PlayPosition = 119999;
    drawn.clear();
    UpdatePlayCursor(u);
    EXPECT_EQ(inverted, 1);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(td.td_VisibleStart, 0);
    pi->pi_View = nullptr;
    GetFollowState() = FollowState();
    u->pu_Project = nullptr;
}

// A resync of a unit whose read position went out of step marks it as a scrub resync
// exactly while the transport scrubs (its shuttle or scrub buttons held).
TEST_F(PlaybackTest, AResyncWhileTheTransportScrubsIsMarkedAsAScrubResync) {
    ProjektInfo* pi = Open("s.wav", "-r 44100 -b 16 -c 2", "0.1 sine 300 sine 410");
    ASSERT_NE(pi, nullptr);
    RenderRig rig(Unit(0), pi, 500);
    AttachUnit(rig.u);
    rig.Block();
    for (const int32_t scrubbing : {0, 1, 0}) {
        PlaybackScrubbing = scrubbing;
        rig.u->pu_ResyncFlags = 0;
        rig.u->pu_ReadPosition = rig.u->pu_RenderPosition + 123;  // out of step
        int changed = 0;
        ASSERT_EQ(UpdatePlaybackRange(rig.u, &changed), 1);
        EXPECT_EQ(changed, 1) << scrubbing;
        EXPECT_EQ((rig.u->pu_ResyncFlags & 0x10u) != 0, scrubbing == 1) << scrubbing;
    }
    PlaybackScrubbing = 0;
}
