// Level meter segments, levels with fall-off and hold, their drawing, and the
// play cursor's following and inverting line.
#include <gtest/gtest.h>

#include "platform/gfx/DC.h"
#include "platform/gfx/Surface.h"
#include "ui/tracks/LevelMeterView.h"
#include "ui/tracks/PlayCursor.h"

namespace {
// Checks the level meter and the play cursor through their numbers and pixels. The meter tests
// start from a zeroed meter laid out from x = 10 with 480 pixels for 48 segments, feed it levels
// and read back level, hold, flags and segment states. Times are passed in as arguments, so the
// fall-off can be checked exactly. The cursor tests hand a view range, or the result of the last
// line drawn, from one call to the next.
ui::LevelMeter Meter(bool vertical = false) {
    ui::LevelMeter m{};
    ui::LayoutLevelMeter(&m, 10, 0, 480, 10, 0, vertical, false);
    m.flags = ui::kMeterSegmentsShown;
    return m;
}
}  // namespace

TEST(LevelMeterTest, LayoutThresholdsColoursAndLabels) {
    ui::LevelMeter m = Meter();
    EXPECT_EQ(m.segments[46].threshold, 65422);
    // This and the next two are decibels below 65534: 6 dB down is 65534 x 10^(-6/20) = 32845, 20
    // dB down is 6553 and 40 dB down is 655.
    EXPECT_EQ(m.segments[39].threshold, 32845);
    EXPECT_EQ(m.segments[26].threshold, 6553);
    EXPECT_EQ(m.segments[16].threshold, 655);
    EXPECT_EQ(m.segments[1].threshold, 10);
    EXPECT_EQ(m.segments[0].threshold, 0);
    EXPECT_EQ(m.segments[47].threshold, 65534);
    // A COLORREF keeps red in its lowest byte, so these three are green, yellow and red.
    EXPECT_EQ(m.segments[27].lit, 0x00FF00u);
    EXPECT_EQ(m.segments[28].lit, 0x00FFFFu);
    EXPECT_EQ(m.segments[46].lit, 0x0000FFu);
    EXPECT_STREQ(m.segments[34].label, "-6");
    EXPECT_EQ(m.segments[0].left, 7);  // left - 3
    EXPECT_EQ(m.segments[1].left - m.segments[0].left, 480 / 48 + 1);
    ui::LevelMeter v = Meter(true);
    EXPECT_EQ(v.segments[47].left, 7);  // the vertical layout starts with segment 47
}

TEST(LevelMeterTest, FallOffHoldAndClip) {
    ui::LevelMeter m = Meter();
    ui::UpdateMeterLevel(&m, 16000, 1000);
    ui::UpdateMeterLevel(&m, -1, 1333);
    // -1 brings no new level, so the old one falls by a factor of e in 333 time units: 16000 /
    // 2.71828 = 5886, then 2165.
    EXPECT_EQ(m.level, 5886);
    ui::UpdateMeterLevel(&m, -1, 1666);
    EXPECT_EQ(m.level, 2165);
    EXPECT_EQ(m.peakHold, m.segments[33].threshold);  // the highest threshold at most 16000 (14671)
    ui::UpdateMeterLevel(&m, 32767, 2000);
    EXPECT_TRUE(m.flags & ui::kMeterClip);
    ui::ResetMeterDisplay(&m, false);
    EXPECT_TRUE(m.flags & ui::kMeterClip);
    ui::ResetMeterDisplay(&m, true);
    EXPECT_FALSE(m.flags & ui::kMeterClip);
    EXPECT_EQ(m.peakHold, 0);
}

TEST(LevelMeterTest, HoldSegmentStaysLitWhenStopped) {
    ui::LevelMeter m = Meter();
    int32_t t = m.segments[20].threshold;
    ui::RaiseMeterLevel(&m, t, 0);
    EXPECT_EQ(m.peakHold, t);
    plat::gfx::Surface s(500, 12);
    plat::gfx::DC dc(&s, plat::gfx::POINT{0, 0}, plat::gfx::Region(s.Bounds()));
    ui::DrawLevelMeter(&m, &dc, true, false);
    EXPECT_EQ(m.segments[10].state, 4);
    // A segment above the level gets state 8, unlit; state 4 is lit.
    EXPECT_EQ(m.segments[21].state, 8);
    ui::DrawLevelMeter(&m, &dc, false, false);
    EXPECT_EQ(m.segments[10].state, 8);
    // With the meter stopped, segment 10 goes dark but the segment whose threshold equals peakHold
    // stays lit.
    EXPECT_EQ(m.segments[20].state, 4);
    EXPECT_EQ(s.GetColor(m.segments[20].left + 1, 5), 0x00FF00u);
    EXPECT_EQ(s.GetColor(m.segments[21].left + 1, 5), 0x404040u);
}

TEST(PlayCursorTest, PageModePagesAtOneTwelfthAndCentreModeCentres) {
    int32_t s = 0, e = 12000;
    // The limit is eleven twelfths of the view, 12000 - 1000 = 11000, and must be passed, not just
    // reached.
    EXPECT_FALSE(ui::FollowPageMode(&s, &e, 11000, 100000, false));
    EXPECT_TRUE(ui::FollowPageMode(&s, &e, 11001, 100000, false));
    EXPECT_EQ(s, 11001 - 1000);  // the cursor lands one twelfth from the left edge
    EXPECT_EQ(e - s, 12000);
    s = 90000, e = 100000;
    EXPECT_TRUE(ui::FollowPageMode(&s, &e, 5000, 100000, false));
    // A cursor left of the view becomes its start, with no twelfth kept before it.
    EXPECT_EQ(s, 5000);
    s = 40000, e = 52000;
    EXPECT_TRUE(ui::FollowPageMode(&s, &e, 40500, 100000, true));  // backwards near the start
    // 40500 lies in the first twelfth, which ends at 41000, so the view moves back until its end
    // is one twelfth past the cursor.
    EXPECT_EQ(e, 41500);
    s = 0, e = 1000;
    EXPECT_TRUE(ui::FollowCentreMode(&s, &e, 5000, 100000));
    EXPECT_EQ(s, 4500);
    EXPECT_FALSE(ui::FollowCentreMode(&s, &e, 5000, 100000));
    EXPECT_TRUE(ui::FollowCentreMode(&s, &e, 99900, 100000));
    // Centring would end the view at 99900 + 500 = 100400, so it is held at the length.
    EXPECT_EQ(e, 100000);
}

TEST(PlayCursorTest, CursorLineIsInvertedAndMovesOnlyOnNewColumns) {
    plat::gfx::Surface s(200, 50, plat::gfx::RGB(10, 20, 30));
    plat::gfx::Surface before = s;
    plat::gfx::DC dc(&s, plat::gfx::POINT{0, 0}, plat::gfx::Region(s.Bounds()));
    TrackDisplay td{};
    td.td_Width = 200;
    td.td_Height = 50;
    td.td_VisibleStart = 0;
    td.td_VisibleEnd = 2000;
    td.td_TopValue = 32767;
    td.td_BottomValue = -32768;
    // -1 means that no line is drawn yet. 2000 samples on 200 pixels put 1000 in column 100, where
    // inverting turns 10 into 255 - 10 = 245.
    int32_t drawn = ui::MovePlayCursorLine(&dc, &td, -1, 1000);
    EXPECT_EQ(s.GetColor(100, 10), plat::gfx::RGB(245, 235, 225));
    EXPECT_EQ(ui::MovePlayCursorLine(&dc, &td, drawn, 1004), drawn);  // same column: no redraw
    drawn = ui::MovePlayCursorLine(&dc, &td, drawn, 1500);
    EXPECT_EQ(s.GetColor(100, 10), plat::gfx::RGB(10, 20, 30));
    // A new position of -1 only takes the old line away; inverting it a second time restores the
    // pixels.
    ui::MovePlayCursorLine(&dc, &td, drawn, -1);
    EXPECT_TRUE(s.SamePixels(before));
}
