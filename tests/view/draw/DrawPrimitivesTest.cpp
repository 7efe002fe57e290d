// The arrangement's drawing primitives on a memory surface: orientation, single
// pixels, dashed columns and inversion.
#include <gtest/gtest.h>

#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "storage/ProjectTestSupport.h"
#include "view/draw/DrawPrimitives.h"
#include "view/arrangement/ViewState.h"

namespace {

namespace pg = plat::gfx;
using projtest::ProjectFileTest;

struct Canvas {
    pg::Bitmap bm{300, 300};
    pg::DC dc;
    Canvas() {
        bm.surface.Fill(pg::RGB(255, 255, 255));
        dc.SelectObject(&bm);
    }
    pg::COLORREF At(int x, int y) const { return bm.surface.GetColor(x, y); }
};

class DrawPrimitivesTest : public ProjectFileTest {
protected:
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
        p->pi_DrawMode = 0;
        DrawModeTable()[0].flags1 |= DM_VERTICAL;
        OrientedMoveTo(&c.dc, 10, 0, p);
        OrientedLineTo(&c.dc, 10, 200, p);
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
        DrawSegment(&c.dc, 5, 5, 5, 5, nullptr);
        EXPECT_EQ(c.At(5, 5), black);
        OrientedColumnFill(&c.dc, 50, 7, 7, black, nullptr);
        EXPECT_EQ(c.At(50, 7), black);
        EXPECT_EQ(c.At(50, 8), white);
        DrawDashedColumn(&c.dc, 30, 0, 10);
        for (int y = 0; y < 12; ++y) EXPECT_EQ(c.At(30, y), (y < 4 || (y >= 8 && y < 10)) ? black : white) << y;
    }
    {
        Canvas c;
        const pg::Surface before = c.bm.surface;
        InvertRectInclusive(p, 40, 40, 30, 60, &c.dc);  // x2 < x1: nothing
        EXPECT_TRUE(c.bm.surface.SamePixels(before));
        InvertRectInclusive(p, 10, 10, 20, 20, &c.dc);
        EXPECT_EQ(c.At(20, 20), black);
        EXPECT_EQ(c.At(21, 21), white);
        InvertRectInclusive(p, 10, 10, 20, 20, &c.dc);
        EXPECT_TRUE(c.bm.surface.SamePixels(before));
    }
}

}  // namespace
