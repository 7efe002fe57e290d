// The arrangement's drawing primitives on a memory surface: orientation, single
// pixels, dashed columns and inversion.
#include <gtest/gtest.h>

#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "storage/ProjectTestSupport.h"
#include "view/draw/DrawPrimitives.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"
#include "engine/timeline/TrackDisplay.h"

#include <string>

namespace {

namespace pg = plat::gfx;
using projtest::ProjectFileTest;

// White 300 by 300 surface with a DC drawing into it. `bm` must stay declared before `dc`: members
// are built in that order and destroyed in reverse, so the bitmap outlives the DC that has it
// selected. `At` reads the surface directly, so no DC state can influence a check.
struct Canvas {
    pg::Bitmap bm{300, 300};
    pg::DC dc;
    Canvas() {
        bm.surface.Fill(pg::RGB(255, 255, 255));
        dc.SelectObject(&bm);
    }
    pg::COLORREF At(int x, int y) const { return bm.surface.GetColor(x, y); }
};
constexpr pg::COLORREF white() { return pg::RGB(255, 255, 255); }

class DrawPrimitivesTest : public ProjectFileTest {
protected:
    // The draw mode table is shared state that a test changes in place. Resetting it here also
    // covers a test that a failed ASSERT ends before it has cleared its own flag.
    void TearDown() override {
        ResetDrawModeTable();
        ProjectFileTest::TearDown();
    }
};

TEST_F(DrawPrimitivesTest, OrientationPixelsDashesAndInversion) {
    ProjektInfo* p = NewVirtualProject("song.VIP", 1, 1000);
    ASSERT_NE(p, nullptr);
    constexpr pg::COLORREF white = pg::RGB(255, 255, 255), black = 0;
    {
        // "Display Vertically": a line to (10, 200) ends at (200, 10).
        Canvas c;
        // Mode 0 ties the project to entry 0 of the table, the entry whose flag the next line
        // sets.
        p->pi_DrawMode = 0;
        DrawModeTable()[0].flags1 |= DM_VERTICAL;
        OrientedMoveTo(&c.dc, 10, 0, p);
        OrientedLineTo(&c.dc, 10, 200, p);
        // With the axes swapped the line runs from (0, 10) towards (200, 10). The end point itself
        // is not painted, so x 199 is the last black pixel. (10, 199) is where an unswapped line
        // would have ended.
        EXPECT_EQ(c.At(199, 10), black);
        EXPECT_EQ(c.At(10, 199), white);
        DrawModeTable()[0].flags1 &= ~DM_VERTICAL;
        // Without a project nothing is swapped.
        OrientedMoveTo(&c.dc, 20, 0, nullptr);
        OrientedLineTo(&c.dc, 20, 200, nullptr);
        EXPECT_EQ(c.At(20, 199), black);
    }
    {
        Canvas c;
        // Both ends are the same point, and still one pixel appears. A plain LineTo to the current
        // position would paint none.
        DrawSegment(&c.dc, 5, 5, 5, 5, nullptr);
        EXPECT_EQ(c.At(5, 5), black);
        // Both row arguments are inclusive: 7 to 7 fills exactly row 7 and leaves row 8 white.
        OrientedColumnFill(&c.dc, 50, 7, 7, black, nullptr);
        EXPECT_EQ(c.At(50, 7), black);
        EXPECT_EQ(c.At(50, 8), white);
        DrawDashedColumn(&c.dc, 30, 0, 10);
        // Dashes are four rows on and four off, counted from the start, with the end row left out.
        // For 0 to 10 that gives black rows 0 to 3 and 8 to 9; rows 10 and 11 show that nothing
        // runs past the end.
        for (int y = 0; y < 12; ++y) EXPECT_EQ(c.At(30, y), (y < 4 || (y >= 8 && y < 10)) ? black : white) << y;
    }
    {
        Canvas c;
        const pg::Surface before = c.bm.surface;
        InvertRectInclusive(p, 40, 40, 30, 60, &c.dc);  // x2 < x1: nothing
        EXPECT_TRUE(c.bm.surface.SamePixels(before));
        InvertRectInclusive(p, 10, 10, 20, 20, &c.dc);
        // The second corner belongs to the rectangle, so (20, 20) is inverted and (21, 21) is not.
        // Inverting the same rectangle again must give back the saved surface.
        EXPECT_EQ(c.At(20, 20), black);
        EXPECT_EQ(c.At(21, 21), white);
        InvertRectInclusive(p, 10, 10, 20, 20, &c.dc);
        EXPECT_TRUE(c.bm.surface.SamePixels(before));
    }
}

// A canvas on grey (so that white copies show) with the label font selected.
struct TextCanvas : Canvas {
    TextCanvas() {
        bm.surface.Fill(pg::RGB(128, 128, 128));
        dc.SelectObject(static_cast<pg::HFONT>(pg::GetStockObject(pg::DEFAULT_GUI_FONT)));
    }
    // Draws reference text with plain DC calls. The transparent mode changes glyph pixels only, so
    // a second copy can lie over the first. Mode and colour stay set on the DC afterwards.
    void Text(int32_t x, int32_t y, const std::string& t, pg::COLORREF colour) {
        dc.SetBkMode(pg::TRANSPARENT);
        dc.SetTextColor(colour);
        dc.TextOut(x, y, t);
    }
};

// Each block draws through the label functions on one canvas, builds the expected picture with
// plain DC calls on another, and compares every pixel. This keeps the test independent of the
// glyph shapes of the installed font.
TEST_F(DrawPrimitivesTest, LabelTextDrawsItsColourPairsBoxesAndShortenedTexts) {
    const int32_t wide = 250;
    // Shading works on each colour channel. For 0x406080, halving gives 0x203040, while doubling
    // gives 0x80, 0xC0 and 0x100, the last of which is capped at 0xFF.
    struct Case {
        const char* name;
        uint32_t options;
        pg::COLORREF colour;
        pg::COLORREF lower, upper;  // the copy at (x + 1, y + 1) and the one at (x, y); -1: none
    } cases[] = {
        {"plain: the colour under white", 0, 0x0000FF, 0x0000FF, 0xFFFFFF},
        {"swapped: white under the colour", TXT_SWAP, 0x0000FF, 0xFFFFFF, 0x0000FF},
        {"shaded: halved under doubled", TXT_SHADE_DOUBLE, 0x406080, 0x203040, 0x80C0FF},
        {"shaded: halved under the colour", TXT_SHADE, 0x406080, 0x203040, 0x406080},
        {"one pass: the colour alone at (x, y)", TXT_ONE_PASS, 0x00FF00, kNoBackground, 0x00FF00},
    };
    for (const Case& c : cases) {
        TextCanvas drawn, reference;
        const pg::SIZE size = DrawLabelText(nullptr, &drawn.dc, 20, 30, "Label 42", wide, 0, c.colour, c.options,
                                            kNoBackground);
        // The lower copy has to go first, because the upper one covers it where the glyphs
        // overlap.
        if (c.lower != kNoBackground) reference.Text(21, 31, "Label 42", c.lower);
        reference.Text(20, 30, "Label 42", c.upper);
        EXPECT_TRUE(drawn.bm.surface.SamePixels(reference.bm.surface)) << c.name;
        // The returned width is that of the text alone, without the extra pixel taken by the
        // offset copy.
        EXPECT_EQ(size.cx, reference.dc.GetTextExtent("Label 42").cx) << c.name;
        // Every setting it changed is back.
        EXPECT_EQ(drawn.dc.GetROP2(), pg::R2_COPYPEN) << c.name;
        EXPECT_EQ(drawn.dc.GetTextAlign(), pg::TA_LEFT | pg::TA_TOP) << c.name;
    }
    {
        // The object labels: black in an opaque box of the box colour, one pass.
        TextCanvas drawn, reference;
        DrawLabelText(nullptr, &drawn.dc, 10, 10, " Take 1 ", wide, 0, 0, TXT_OPAQUE | TXT_ONE_PASS, 0xE1FFFF);
        const pg::SIZE e = reference.dc.GetTextExtent(" Take 1 ");
        reference.dc.FillSolidRect(10, 10, e.cx, e.cy, 0xE1FFFF);
        reference.Text(10, 10, " Take 1 ", 0);
        EXPECT_TRUE(drawn.bm.surface.SamePixels(reference.bm.surface));
        EXPECT_EQ(drawn.At(10, 10), 0xE1FFFFu);
        EXPECT_EQ(drawn.dc.GetBkColor(), TextCanvas().dc.GetBkColor());  // the box colour is not kept
    }
    {
        // Shortened from the end until narrower than the width; never wrapped, no dots.
        TextCanvas drawn, reference;
        // The text must be strictly narrower than the limit. One pixel more than "Hel" therefore
        // lets "Hel" through, and "Hell" is already too wide.
        const int32_t w = reference.dc.GetTextExtent("Hel").cx + 1;
        const pg::SIZE size = DrawLabelText(nullptr, &drawn.dc, 5, 5, "Hello", w, 0, 0x0000FF, TXT_ONE_PASS, kNoBackground);
        reference.Text(5, 5, "Hel", 0x0000FF);
        EXPECT_TRUE(drawn.bm.surface.SamePixels(reference.bm.surface));
        EXPECT_EQ(size.cx, w - 1);
        // A text that starts with a blank and is wider than its first two characters' room: nothing.
        TextCanvas empty, blank;
        // One pixel less than the extent of " a" rules out even two characters, so the result is
        // width 0 and an untouched surface.
        const pg::SIZE none = DrawLabelText(nullptr, &empty.dc, 5, 5, " ab", blank.dc.GetTextExtent(" a").cx - 1, 0,
                                            0x0000FF, 0, kNoBackground);
        EXPECT_EQ(none.cx, 0);
        EXPECT_TRUE(empty.bm.surface.SamePixels(blank.bm.surface));
    }
    {
        // Clipped text right-aligned at x leaves the alignment as it was; centred in a box.
        TextCanvas drawn, reference;
        drawn.dc.SetTextAlign(pg::TA_LEFT | pg::TA_TOP);
        EXPECT_EQ(DrawTextClipped(nullptr, &drawn.dc, 200, 50, "Right", 100, 14, 0x000080, TXT_RIGHT),
                  reference.dc.GetTextExtent("Right").cx);
        EXPECT_EQ(drawn.dc.GetTextAlign(), pg::TA_LEFT | pg::TA_TOP);
        reference.dc.SetTextAlign(pg::TA_RIGHT | pg::TA_TOP);
        reference.Text(200, 50, "Right", 0x000080);
        reference.dc.SetTextAlign(pg::TA_LEFT | pg::TA_TOP);
        pg::RECT r{20, 100, 120, 120};
        // The height of -20 describes the same box as `r`: 100 wide and 20 rows down from y 100.
        DrawTextClipped(nullptr, &drawn.dc, 20, 100, "Mid", 100, -20, 0x000080, TXT_IN_RECT);
        reference.dc.SetTextColor(0x000080);
        // Needs the transparent mode that the earlier `Text` call left on this DC; otherwise a
        // background box would appear behind the glyphs.
        reference.dc.DrawText("Mid", &r, pg::DT_CENTER | pg::DT_VCENTER | pg::DT_SINGLELINE);
        EXPECT_TRUE(drawn.bm.surface.SamePixels(reference.bm.surface));
        EXPECT_EQ(DrawTextClipped(nullptr, &drawn.dc, 0, 0, "Wide", 1, 14, 0, 0), 0);  // nothing fits
    }
    {
        TextCanvas c;
        const pg::SIZE m = MeasureLabelText(&c.dc, "Test", false);
        EXPECT_EQ(m.cx, c.dc.GetTextExtent("Test").cx);
        EXPECT_EQ(m.cy, c.dc.GetTextExtent("Test").cy);
        EXPECT_GT(m.cx, 0);
        // Without a DC the measured width is 0.
        EXPECT_EQ(MeasureLabelText(nullptr, "Test", false).cx, 0);
    }
}

TEST_F(DrawPrimitivesTest, ShadeBeyondFullScaleDarkensThePartAboveTheSixteenBitRange) {
    const struct {
        // Black does not stay black but takes a reddish tint, and 0x010203 ends on the same colour
        // as black.
        pg::COLORREF in, out;
    } colours[] = {{0xEED5CA, 0xB1A7D4}, {0xFFFFFF, 0xBDC5FB}, {0x000000, 0x00083E}, {0x010203, 0x00083E}};
    for (const auto& c : colours) EXPECT_EQ(BeyondFullScaleColour(c.in), c.out) << std::hex << c.in;
    ProjektInfo* v = NewVirtualProject("loud.VIP", 1, 1000);
    ASSERT_NE(v, nullptr);
    Canvas c;
    TrackDisplay d{};
    d.td_Left = 10, d.td_Top = 20, d.td_Width = 100, d.td_Height = 100;
    d.td_VisibleStart = 0, d.td_VisibleEnd = 1000;
    d.td_TopValue = 98303.0f, d.td_BottomValue = -32768.0f;  // the upper half lies beyond 32767
    ShadeBeyondFullScale(v, &d, &c.dc);
    // First row of the normal range. The scale spans 131071 values over 100 rows, and 32768 lies
    // 65535 below the top value, so this is about row 70.
    const int32_t y = ValueToPixel(&d, 32768);
    // Makes sure the shaded band is tall enough for the checks at its top and at `y - 1` to mean
    // something.
    ASSERT_GT(y, d.td_Top + 10);
    // The shade comes from the object colour, not from the white already on the canvas.
    const pg::COLORREF shade = BeyondFullScaleColour(GetArrangementColours().objectTop);
    EXPECT_EQ(c.At(50, d.td_Top), shade);
    // Row `y` itself is left unchecked; only its two neighbours are fixed.
    EXPECT_EQ(c.At(50, y - 1), shade);
    EXPECT_EQ(c.At(50, y + 1), white());
    // The right edge is exclusive: x 110, left plus width, stays white.
    EXPECT_EQ(c.At(d.td_Left + d.td_Width, d.td_Top), white());
    // Within the 16-bit range nothing is shaded.
    Canvas plain;
    d.td_TopValue = 32767.0f;
    ShadeBeyondFullScale(v, &d, &plain.dc);
    EXPECT_EQ(plain.At(50, d.td_Top), white());
}

}  // namespace
