// The mixer's peak meters: segment layout by zoom, full scale and over range,
// fall-off, the feed of strips and master, and the reset.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "mixer/strips/MixerMeters.h"
#include "platform/gfx/DC.h"
#include "ui/skin/SkinFile.h"

namespace {

// A meter control of `width` x 200 at 10, 20 in a window of vertical zoom `zoom`.
struct MeterWindow {
    SctrlControl* root = nullptr;
    SctrlControl* meter = nullptr;
    MeterWindow(double zoom, int32_t width) {
        root = SctrlCreateRoot(SK_WINDOWROOT, 300, 400);
        root->rf->zoomY = zoom;
        meter = SctrlAddChild(root, SK_PEAKMETER, 10, 20, width, 200);
    }
    ~MeterWindow() { SctrlFreeControl(root); }
};

TEST(MixerMeters, SegmentsFullScaleAndOverRange) {
    const struct {
        double zoom;
        int32_t count, over;
    } layouts[] = {{1.0, 40, 7}, {0.98, 20, 3}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.zoom);
        MeterWindow w(l.zoom, 6);
        MixerMeterState m;
        SetupMeterSegments(&m, 10, 20, 6, 200, 0, w.meter);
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
        SetupMeterSegments(&m, 10, 20, 6, 200, 0, w.meter);
        FeedMixerMeterLevel(&m, 32766, 0);
        EXPECT_EQ(m.clip, 0);
        FeedMixerMeterLevel(&m, 32768, 0);
        EXPECT_EQ(LitMixerMeterSegments(&m), fullScale);
        EXPECT_EQ(m.clip, 1);
        EXPECT_EQ(m.peakHold, 32767);
        const int32_t firstOver = m.segments[fullScale].threshold;
        FeedMixerMeterLevel(&m, firstOver - 1, 0);
        EXPECT_EQ(LitMixerMeterSegments(&m), fullScale);
        FeedMixerMeterLevel(&m, firstOver, 0);
        EXPECT_EQ(LitMixerMeterSegments(&m), fullScale + 1);
        EXPECT_EQ(m.peakHold, firstOver);
        FeedMixerMeterLevel(&m, 0xFFFE, 0);
        EXPECT_EQ(LitMixerMeterSegments(&m), l.count);
    }
}

// The lit segments, the control's share and the peak hold follow one rule: a segment
// counts once the level reaches its threshold.
TEST(MixerMeters, TheLitSegmentsTheSharesAndTheHoldAgreeAtEveryThreshold) {
    for (const double zoom : {1.0, 0.98}) {
        SCOPED_TRACE(zoom);
        MeterWindow w(zoom, 6);
        MixerMeterState m;
        SetupMeterSegments(&m, 10, 20, 6, 200, 0, w.meter);
        for (int32_t s = 1; s < m.count; ++s)
            for (const int32_t level : {m.segments[s].threshold - 1, m.segments[s].threshold}) {
                m.level = level, m.peakHold = 0;
                const int32_t lit = LitMixerMeterSegments(&m);
                EXPECT_EQ(lit, level >= m.segments[s].threshold ? s + 1 : s) << level;
                EXPECT_EQ(static_cast<int32_t>(MixerMeterFraction(&m, level) * (m.count - 1) + 1e-9) + 1, lit) << level;
                FeedMixerMeterLevel(&m, level, 0);
                EXPECT_EQ(m.peakHold, m.segments[lit - 1].threshold) << level;
            }
    }
}

// A meter control shows the lit share: the highest segment at or below the level plus
// the way to the next threshold, over the segment count less one.
TEST(MixerMeters, TheControlsShareCountsSegmentsAndTheWayToTheNext) {
    for (const auto& [zoom, count, over] : {std::tuple{1.0, 40, 7}, std::tuple{0.98, 20, 3}}) {
        SCOPED_TRACE(zoom);
        MeterWindow w(zoom, 6);
        MixerMeterState m;
        SetupMeterSegments(&m, 10, 20, 6, 200, 0, w.meter);
        const int32_t full = count - over - 1;  // the full-scale segment
        const int32_t firstOver = m.segments[full + 1].threshold;
        const int32_t low = m.segments[1].threshold;
        const struct {
            int32_t level;
            double share;
        } cases[] = {
            {0, 0.0},
            {low / 2, (low / 2) / static_cast<double>(low) / (count - 1)},
            {32767, static_cast<double>(full) / (count - 1)},
            {(32767 + firstOver) / 2, (full + ((32767 + firstOver) / 2 - 32767.0) / (firstOver - 32767)) / (count - 1)},
            {0xFFFE, 1.0},
        };
        for (const auto& c : cases) EXPECT_NEAR(MixerMeterFraction(&m, c.level), c.share, 1e-12) << c.level;
    }
}

// Squeezed below half size, each segment of a pass is one pixel line in the pass's
// colour (the lower segments green, not their own blue); from half size on a segment
// keeps its own colour over its whole height.
TEST(MixerMeters, BelowHalfSizeEachSegmentIsALineInItsPassColour) {
    namespace pg = plat::gfx;
    const pg::COLORREF background = pg::RGB(1, 2, 3), green = pg::RGB(0, 255, 0), blue = pg::RGB(150, 210, 240);
    const struct {
        double zoom;
        int32_t row;  // a row inside the bottom segment's drawing
        pg::COLORREF colour;
        bool oneLine;
    } cases[] = {{0.4, 86, green, true}, {0.6, 129, blue, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        MeterWindow w(c.zoom, 6);
        w.root->rf->paintMode = 3;
        w.root->rf->zoomX = 1.0;
        MixerMeterState m;
        SetupMeterSegments(&m, 10, 20, 6, 200, 0, w.meter);
        ASSERT_EQ(m.count, 20);
        ASSERT_EQ(m.segments[0].lit, static_cast<uint32_t>(blue));
        m.level = m.segments[5].threshold;
        pg::Bitmap bitmap(40, 200);
        bitmap.surface.Fill(background);
        pg::DC dc;
        dc.SelectObject(&bitmap);
        DrawMeterRange(w.meter, &dc, &m, 0, 10, true, green);
        EXPECT_EQ(bitmap.surface.GetColor(12, c.row), c.colour);
        EXPECT_EQ(bitmap.surface.GetColor(12, c.row - 1), c.oneLine ? background : c.colour);
        // Segments above the level are left to the unlit passes.
        const int32_t unlitRow = static_cast<int32_t>((m.segments[8].top + m.segments[8].bottom) * 0.5 * c.zoom);
        EXPECT_EQ(bitmap.surface.GetColor(12, unlitRow), background);
        dc.SelectObject(static_cast<pg::HBITMAP>(nullptr));
    }
}

// The unlit colours: dark grey, except the yellow upper half under full scale, which
// takes the meter's own colour from its skin (its fill colour); a meter without one
// keeps dark grey there too, and a layout made later without the control keeps it.
TEST(MixerMeters, TheUpperHalfTakesTheSkinsUnlitColour) {
    for (const int32_t skinColour : {-1, static_cast<int32_t>(0x203040)}) {
        SCOPED_TRACE(skinColour);
        MeterWindow w(1.0, 6);
        w.meter->fillColor = skinColour;
        MixerMeterState m;
        SetupMeterSegments(&m, 10, 20, 6, 200, 0, w.meter);
        const uint32_t upper = skinColour == -1 ? 0x404040u : static_cast<uint32_t>(skinColour);
        const int32_t over = 7, remaining = m.count - over - 2, middle = remaining / 2;
        for (int32_t layout = 0; layout < 2; ++layout) {
            for (int32_t i = 0; i < m.count; ++i) {
                const bool yellowHalf = i > middle && i <= remaining;
                EXPECT_EQ(m.segments[i].lit == 0x00FFFFu, yellowHalf) << i;
                EXPECT_EQ(m.segments[i].unlit, yellowHalf ? upper : 0x404040u) << i;
            }
            SetupMeterSegments(&m, 10, 20, 6, 200, 0, nullptr);
        }
    }
}

// The segments stack bottom to top over the meter's rectangle: 200 / 40 = 5 pixels
// each at full size, i / 20 x 200 exactly in a shrunk window; a meter 5 or more wide
// loses a pixel on both sides. The top segment is red, purple with style bit 4 and
// the skin's meter type 2.
TEST(MixerMeters, SegmentsStackOverTheMetersRectangle) {
    const struct {
        double zoom;
        int32_t width, count, inset;
    } cases[] = {{1.0, 6, 40, 1}, {1.0, 4, 40, 0}, {0.5, 8, 20, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        SCOPED_TRACE(c.width);
        MeterWindow w(c.zoom, c.width);
        MixerMeterState m;
        SetupMeterSegments(&m, 10, 20, c.width, 200, 0, w.meter);
        ASSERT_EQ(m.count, c.count);
        EXPECT_EQ(m.left, 10);
        EXPECT_EQ(m.top, 20);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.height, 200);
        for (int32_t i = 0; i < m.count; ++i) {
            const int32_t bottom = 220 - static_cast<int32_t>(200.0 * i / c.count);
            const int32_t top = 220 - static_cast<int32_t>(200.0 * (i + 1) / c.count);
            EXPECT_EQ(m.segments[i].bottom, bottom) << i;
            EXPECT_EQ(m.segments[i].top, top) << i;
            EXPECT_EQ(m.segments[i].left, 10 + c.inset) << i;
            EXPECT_EQ(m.segments[i].right, 10 + c.width - c.inset) << i;
        }
        EXPECT_EQ(m.segments[m.count - 1].top, 20);
        EXPECT_EQ(m.segments[m.count - 1].lit, 0x0000FFu);  // RGB 255,0,0
    }
    SkinMixerGeometry& g = GetSkinMixerGeometry();
    const int32_t type = g.peakMeterType;
    MeterWindow w(1.0, 6);
    for (int32_t skinType : {1, 2}) {
        g.peakMeterType = skinType;
        MixerMeterState m;
        SetupMeterSegments(&m, 10, 20, 6, 200, 0x10, w.meter);
        EXPECT_EQ(m.segments[39].lit, skinType == 2 ? (200u | (100u << 16)) : 0x0000FFu) << skinType;
        EXPECT_EQ(m.style, 0x10);
    }
    g.peakMeterType = type;
}

TEST(MixerMeters, LevelFallsToAThirdIn333Ms) {
    MeterWindow w(1.0, 4);
    MixerMeterState m;
    SetupMeterSegments(&m, 10, 20, 4, 200, 0, w.meter);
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

// An extra channel's reading (channel bits 12 to 15 over the track's index) goes to
// that channel's strip, both of its meters, and to no other strip.
TEST_F(MixerMeterFeed, ExtraChannelsFeedTheirOwnStripsMeters) {
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* second = NextOf(first);
    struct Case {
        const char* what;
        uint32_t flags;  // the track's format flags
        int32_t code, expected;
    };
    const Case cases[] = {
        {"mono track, left side", 0, 0x1000, 1500},
        {"mono track, right side", SF_RIGHT, 0x2000, 2500},
        {"stereo track", SF_STEREO | SF_RIGHT, 0x3000, 1500},
    };
    for (const Case& c : cases) {
        ResetAllMeters(pi, 1);
        second->si_Flags = (second->si_Flags & ~(SF_STEREO | SF_RIGHT)) | c.flags;
        MixerMeterInput(pi, 1 | c.code, 1500, 2500, 10);
        for (int32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(GetExtraMeterState(pi, second, c.code, k)->level, c.expected) << c.what << k;
            EXPECT_EQ(GetStripMeterState(pi, second, k)->level, 0) << c.what << k;
            EXPECT_EQ(GetStripMeterState(pi, first, k)->level, 0) << c.what << k;
        }
        EXPECT_EQ(GetExtraMeterState(pi, second, c.code ^ 0x7000, 0)->level, 0) << c.what;  // another channel
    }
    // They fall and clear with the others.
    MixerMeterInput(pi, 0x1001, 32768, 32768, 10);
    EXPECT_EQ(GetExtraMeterState(pi, second, 0x1000, 0)->clip, 1);
    ResetAllMeters(pi, 1);
    EXPECT_EQ(GetExtraMeterState(pi, second, 0x1000, 0)->level, 0);
    EXPECT_EQ(GetExtraMeterState(pi, second, 0x1000, 0)->clip, 0);
}

}  // namespace
