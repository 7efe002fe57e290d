// The mixer's peak meters: segment layout by zoom, full scale and over range,
// fall-off, the feed of strips and master, and the reset.
#include <gtest/gtest.h>

#include <cmath>

#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "mixer/strips/MixerMeters.h"

namespace {

TEST(MixerMeters, SegmentsFullScaleAndOverRange) {
    const struct {
        double zoom;
        int32_t count, over;
    } layouts[] = {{1.0, 40, 7}, {0.98, 20, 3}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.zoom);
        MixerMeterState m;
        SetupMeterSegments(&m, l.zoom, -70);
        ASSERT_EQ(m.count, l.count);
        EXPECT_EQ(m.overRange, l.over);
        EXPECT_EQ(m.segments[l.count - 1].threshold, 0xFFFE);
        EXPECT_EQ(m.segments[l.count - l.over - 1].threshold, 32767);
        EXPECT_EQ(m.segments[0].threshold, 0);
        for (int32_t s = 1; s < m.count; ++s) EXPECT_GT(m.segments[s].threshold, m.segments[s - 1].threshold) << s;
        const int32_t fullScale = l.count - l.over;  // segments lit at full scale
        FeedMixerMeterLevel(&m, 32767, 0);
        EXPECT_EQ(LitMixerMeterSegments(&m), fullScale);
        EXPECT_EQ(m.clip, 1);  // above 32766
        m = MixerMeterState{};
        SetupMeterSegments(&m, l.zoom, -70);
        FeedMixerMeterLevel(&m, 32766, 0);
        EXPECT_EQ(m.clip, 0);
        FeedMixerMeterLevel(&m, 32768, 0);
        EXPECT_EQ(LitMixerMeterSegments(&m), fullScale + 1);
        EXPECT_EQ(m.clip, 1);
        EXPECT_EQ(m.peakHold, 32767);
        FeedMixerMeterLevel(&m, 0xFFFE, 0);
        EXPECT_EQ(LitMixerMeterSegments(&m), l.count);
    }
}

TEST(MixerMeters, LevelFallsToAThirdIn333Ms) {
    MixerMeterState m;
    SetupMeterSegments(&m, 1.0, -70);
    FeedMixerMeterLevel(&m, 30000, 1000);
    FeedMixerMeterLevel(&m, 20000, 1100);  // lower: the level and its time stay
    EXPECT_EQ(m.level, 30000);
    DecayMixerMeterLevel(&m, 1333);
    EXPECT_NEAR(m.level / 30000.0, std::exp(-1.0), 0.001);
    EXPECT_EQ(m.time, 1333u);
}

struct MixerMeterFeed : ::testing::Test {
    ProjektInfo* pi = nullptr;
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektRequest r = qortest::VirtualProjectRequest("meters.VIP", 2, 44100, 44100);
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        GetAppEngineState().silentMode = true;
    }
    void TearDown() override {
        ReleaseMixerMeters(pi);
        GetAppEngineState().silentMode = false;
        if (pi) DeleteProjekt(pi);
        FreeGlobalInfo();
    }
};

TEST_F(MixerMeterFeed, StripsTakeTheirChannelsAndTheMasterItsPairAndResetClears) {
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* second = NextOf(first);
    first->si_Flags |= SF_STEREO;
    second->si_Flags &= ~(SF_STEREO | SF_RIGHT);
    MixerMeterInput(pi, 0, 1000, 2000, 10);
    MixerMeterInput(pi, 1, 3000, 4000, 10);
    MixerMeterInput(pi, -(ProjektMasterBus(pi)->bus_Output + 1), 33000, 5000, 10);
    MixerMeterInput(pi, -9, 9999, 9999, 10);  // another output's pair
    EXPECT_EQ(GetStripMeterState(pi, first, 0)->level, 1000);
    EXPECT_EQ(GetStripMeterState(pi, first, 1)->level, 2000);
    EXPECT_EQ(GetStripMeterState(pi, second, 0)->level, 3000);  // a mono track shows its channel twice
    EXPECT_EQ(GetStripMeterState(pi, second, 1)->level, 3000);
    EXPECT_EQ(GetMasterMeterState(pi, 0)->level, 33000);
    EXPECT_EQ(GetMasterMeterState(pi, 0)->clip, 1);
    EXPECT_EQ(GetMasterMeterState(pi, 1)->level, 5000);
    ResetAllMeters(pi, 0);
    EXPECT_EQ(GetMasterMeterState(pi, 0)->level, 0);
    EXPECT_EQ(GetMasterMeterState(pi, 0)->clip, 1);  // kept without clear
    ResetAllMeters(pi, 1);
    EXPECT_EQ(GetMasterMeterState(pi, 0)->clip, 0);
    EXPECT_EQ(GetMasterMeterState(pi, 0)->peakHold, 0);
    EXPECT_EQ(GetStripMeterState(pi, first, 1)->level, 0);
}

}  // namespace
