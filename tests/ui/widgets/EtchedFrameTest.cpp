// The etched group frame's lines and the combo string list's selection rules.
#include <gtest/gtest.h>

#include "platform/gfx/DC.h"
#include "platform/gfx/Surface.h"
#include "ui/widgets/EtchedFrame.h"

TEST(EtchedFrameTest, SixLinesWithTheTopEdgeFivePixelsDown) {
    plat::gfx::Surface s(60, 40);
    plat::gfx::DC dc(&s, plat::gfx::POINT{0, 0}, plat::gfx::Region(s.Bounds()));
    RECT c{0, 0, 60, 40};
    dc.FillSolidRect(&c, 0xC0C0C0);
    CMBProperty::PaintFrame(&dc, c);
    auto at = [&](int x, int y) { return s.GetColor(x, y) & 0xFFFFFF; };
    EXPECT_EQ(at(30, 38), 0x010101u);  // bottom, dark
    EXPECT_EQ(at(58, 20), 0x010101u);  // right, dark
    EXPECT_EQ(at(30, 37), 0x646464u);  // inner bottom
    EXPECT_EQ(at(57, 20), 0x646464u);  // inner right
    EXPECT_EQ(at(0, 20), 0xFFFFFFu);   // left, light
    EXPECT_EQ(at(30, 5), 0xFFFFFFu);   // top, light
    EXPECT_EQ(at(30, 4), 0xC0C0C0u);   // nothing above the top edge
    EXPECT_EQ(at(59, 20), 0xC0C0C0u);
    EXPECT_EQ(at(30, 39), 0xC0C0C0u);
}

TEST(EtchedFrameTest, ComboStringListUnbound) {
    CComboBoxList list;
    list.AddString("a");
    list.AddString("b");
    EXPECT_STREQ(list.GetString(1), "b");
    EXPECT_EQ(list.GetString(2), nullptr);
    EXPECT_EQ(list.GetString(-1), nullptr);
    EXPECT_EQ(list.SetCurSel(7, 2), 2);  // equal to the count: accepted
    EXPECT_EQ(list.SetCurSel(7, 3), -1);
    EXPECT_EQ(list.SetCurSel(7, -1), -1);
    EXPECT_EQ(list.GetCurSel(7), 2);

    list.CopyFrom(list);
    EXPECT_EQ(list.Count(), 2);
    CComboBoxList other;
    other.AddString("x");
    other.SetCurSel(7, 1);
    list.CopyFrom(other);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_STREQ(list.GetString(0), "x");
    EXPECT_EQ(list.GetCurSel(7), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetString(0), nullptr);
}
