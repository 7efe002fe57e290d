// The range overlay on a memory surface: drawing it twice restores the picture, and
// a range change through SetMarkedRange repaints only the difference of the old and
// the new overlay, leaving what a fresh drawing of the new range shows.
#include <gtest/gtest.h>

#include <string>

#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "storage/ProjectTestSupport.h"
#include "view/draw/RangeOverlay.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/ViewState.h"

namespace {

namespace pg = plat::gfx;
using projtest::ProjectFileTest;

// Leaves a margin around the tracks that `Lay` places, which end at x 250 and y 230, so that
// drawing outside them is noticed too.
constexpr int kW = 320, kH = 260;

// All canvases start with the same picture. An untouched one therefore serves as the reference for
// what an overlay has changed.
struct Canvas {
    pg::Bitmap bm{kW, kH};
    pg::DC dc;
    Canvas() {
        // A picture with a different colour in every pixel, so that any stray change shows.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) bm.surface.SetColor(x, y, pg::RGB(x & 255, y & 255, (x * 7 + y * 3) & 255));
        dc.SelectObject(&bm);
    }
    pg::COLORREF At(int x, int y) const { return bm.surface.GetColor(x, y); }
};

// Target of the repaint hook installed in `SetUp`, not owned. A test points it at a live canvas
// before changing the range, and `TearDown` clears it because that canvas is local to the test.
pg::DC* g_dc = nullptr;

class RangeOverlayTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        // The hooks are global, so they start from their defaults and only the repaint is
        // replaced.
        GetViewHooks() = ViewHooks{};
        GetViewHooks().redrawRangeChange = [](ProjektInfo* pi, const RangeInfo& a, const RangeInfo& n) {
            RedrawRangeChangeAll(pi, a, n, g_dc);
        };
    }
    void TearDown() override {
        GetViewHooks() = ViewHooks{};
        g_dc = nullptr;
        ProjectFileTest::TearDown();
    }
    // Three tracks of 60 rows from y 10, 1000 samples over 200 pixels from x 50.
    static void Lay(ProjektInfo* p) {
        p->pi_Displays = 1;
        p->pi_VisibleStartChannels[0] = 0;
        p->pi_VisibleEndChannels[0] = TrackCount(p);
        for (int32_t i = 0; i < TrackCount(p); ++i) {
            TrackDisplay& d = TrackAt(p, i)->si_Displays[0];
            // One pixel is 5 samples: sample 100 falls on x 70 and sample 400 on x 130. Tracks
            // begin at y 10, 90 and 170, with 20 free rows between them.
            d.td_Left = 50, d.td_Top = 10 + 80 * i, d.td_Width = 200, d.td_Height = 60;
            d.td_VisibleStart = 0, d.td_VisibleEnd = 1000;
            d.td_TopValue = 32767, d.td_BottomValue = -32768;
        }
    }
    // The default bounds are about plus and minus 2^30, far outside the 16-bit values the displays
    // show, so a range without explicit bounds is not limited vertically.
    static RangeInfo Range(int32_t l, int32_t r, int32_t first, int32_t last, int32_t top = 0x3FFFFFFF,
                           int32_t bottom = static_cast<int32_t>(0xC0000000u)) {
        return RangeInfo{l, r, top, bottom, {}, first, last};
    }
    // Stops at the first differing pixel, row by row, and writes its position to `where`. On equal
    // canvases `where` keeps its old content.
    static bool Same(const Canvas& a, const Canvas& b, std::string* where) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (a.At(x, y) != b.At(x, y)) {
                    *where = std::to_string(x) + "," + std::to_string(y);
                    return false;
                }
        return true;
    }
};

TEST_F(RangeOverlayTest, DrawingTheOverlayTwiceRestoresThePicture) {
    ProjektInfo* p = NewVirtualProject("song.VIP", 3, 1000);
    Lay(p);
    // Besides plain ranges this takes a cursor without tracks (500 to 500, -1 to -1), an end
    // beyond the window, and a range with both samples and tracks reversed, which must still draw
    // something.
    for (const RangeInfo& r : {Range(100, 400, 0, 1), Range(500, 500, -1, -1), Range(0, 1000, 2, 2),
                               Range(0, 2000, 0, 2), Range(300, 200, 1, 0)}) {
        Canvas c, blank;
        DrawRangeOverlay(p, &r, &c.dc);
        std::string where;
        // Without this check an overlay that draws nothing would pass the restore check below.
        EXPECT_FALSE(Same(c, blank, &where)) << r.ri_Left << ".." << r.ri_Right;
        DrawRangeOverlay(p, &r, &c.dc);
        EXPECT_TRUE(Same(c, blank, &where)) << r.ri_Left << ".." << r.ri_Right << " at " << where;
    }
    // A range wholly outside the window, or with a negative start, draws nothing.
    Canvas c, blank;
    std::string where;
    for (const RangeInfo& r : {Range(1200, 1500, 0, 2), Range(-50, 500, 0, 2)}) {
        DrawRangeOverlay(p, &r, &c.dc);
        EXPECT_TRUE(Same(c, blank, &where)) << where;
    }
    // Inside the track span the range is one inverted rectangle; outside it only its edges.
    Canvas e;
    // x 100 stands for sample 250, the middle of the range. y 40 lies in track 0 and y 120 in
    // track 1, which is outside the track span.
    const RangeInfo r = Range(100, 400, 0, 0);
    DrawRangeOverlay(p, &r, &e.dc);
    EXPECT_NE(e.At(100, 40), blank.At(100, 40));  // track 0, inside
    EXPECT_EQ(e.At(100, 120), blank.At(100, 120));  // track 1, between the edges
    EXPECT_NE(e.At(70, 120), blank.At(70, 120));   // track 1, the left edge column (x of 100 = 70)
    EXPECT_NE(e.At(130, 120), blank.At(130, 120));  // the right edge column (x of 400 = 130)
}

TEST_F(RangeOverlayTest, SetMarkedRangeRepaintsOnlyTheDifference) {
    ProjektInfo* wave = NewRamProject("w.RAP", 2, 1000, 3);
    ProjektInfo* virt = NewVirtualProject("song.VIP", 3, 1000);
    ASSERT_TRUE(wave && virt);
    Lay(wave);
    Lay(virt);
    struct Case {
        ProjektInfo* p;
        RangeInfo from, to;
        const char* what;
    };
    const Case cases[] = {
        {virt, Range(100, 400, 0, 2), Range(100, 600, 0, 2), "end moves right"},
        {virt, Range(100, 400, 0, 2), Range(250, 400, 0, 2), "start moves right"},
        {virt, Range(100, 400, 0, 2), Range(600, 900, 0, 2), "range moves past itself"},
        {virt, Range(100, 400, 0, 0), Range(100, 400, 0, 2), "track span grows"},
        {virt, Range(100, 400, 0, 2), Range(700, 700, -1, -1), "range to cursor"},
        {virt, Range(300, 300, -1, -1), Range(200, 500, 1, 1), "cursor to range"},
        {virt, Range(300, 300, -1, -1), Range(310, 310, -1, -1), "cursor moves"},
        {virt, Range(100, 400, 1, 2), Range(-200, 1400, 1, 2), "range beyond the window"},
        {wave, Range(100, 400, 0, 1, 20000, -20000), Range(100, 400, 0, 1, 30000, -5000), "vertical bounds"},
        {wave, Range(100, 400, 0, 1), Range(50, 800, 0, 1), "both edges move"},
        {wave, Range(100, 400, 0, 1, 20000, -20000), Range(500, 800, 0, 1, 10000, 0), "another rectangle"},
        {wave, Range(1100, 1400, 0, 1), Range(200, 300, 0, 1), "from outside the window"},
    };
    for (const Case& k : cases) {
        // `before` shows the old overlay and `fresh` the new one, each drawn from scratch. `now`
        // starts as the old one and is the only canvas the range change repaints.
        Canvas before, now, fresh, blank;
        DrawRangeOverlay(k.p, &k.from, &before.dc);
        DrawRangeOverlay(k.p, &k.from, &now.dc);
        DrawRangeOverlay(k.p, &k.to, &fresh.dc);
        // Stored directly, so nothing is repainted yet and the stored range agrees with what `now`
        // shows. The repaint works from the difference, so it would go wrong if the two disagreed.
        k.p->pi_RangeInfo = k.from;
        g_dc = &now.dc;
        SetMarkedRange(k.p, &k.p->pi_RangeInfo, k.to, 0);
        EXPECT_EQ(k.p->pi_RangeInfo.ri_Left, k.to.ri_Left) << k.what;
        std::string where;
        EXPECT_TRUE(Same(now, fresh, &where)) << k.what << " at " << where;
        // Pixels that neither overlay covers are untouched.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // An overlay inverts, so a pixel it covers differs from the blank picture.
                const bool oldCovers = before.At(x, y) != blank.At(x, y);
                const bool newCovers = fresh.At(x, y) != blank.At(x, y);
                if (!oldCovers && !newCovers) {
                    // ASSERT rather than EXPECT, so that one stray area ends the test instead of
                    // reporting each of its pixels.
                    ASSERT_EQ(now.At(x, y), blank.At(x, y)) << k.what << " " << x << "," << y;
                }
            }
    }
}

TEST_F(RangeOverlayTest, InvertRectChangeInvertsOnlyTheChangedStrips) {
    struct Case {
        OverlayRect a, b;
        // Pixels covered by exactly one of the two rectangles. Edges are inclusive, so 10 to 20
        // counts 11. In the last case the overlap is 12 to 20, 9 by 9, and is taken off both
        // areas: 121 + 361 - 162 = 320.
        int changed;  // pixels inverted
    };
    const Case cases[] = {
        {{10, 10, 20, 20}, {10, 10, 25, 20}, 5 * 11},   // right edge: 21..25
        {{10, 10, 20, 20}, {5, 10, 20, 20}, 5 * 11},    // left edge: 5..9
        {{10, 10, 20, 20}, {10, 10, 20, 30}, 10 * 11},  // bottom edge: 21..30
        {{10, 10, 20, 20}, {10, 15, 20, 20}, 5 * 11},   // top edge: 10..14
        {{10, 10, 20, 20}, {30, 10, 40, 20}, 2 * 11 * 11},
        {{10, 10, 20, 20}, {12, 12, 30, 30}, 11 * 11 + 19 * 19 - 2 * 9 * 9},
    };
    for (const Case& k : cases) {
        Canvas c, blank;
        InvertRectChange(nullptr, k.a, k.b, &c.dc);
        int changed = 0;
        // 60 by 60 is enough, as no rectangle reaches beyond 40.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x) changed += c.At(x, y) != blank.At(x, y);
        EXPECT_EQ(changed, k.changed) << k.b.left << "," << k.b.top << "," << k.b.right << "," << k.b.bottom;
    }
}

TEST_F(RangeOverlayTest, CursorToPlayPositionMovesTheDrawnCursor) {
    ProjektInfo* p = NewVirtualProject("song.VIP", 2, 1000);
    Lay(p);
    // The expected result is a cursor, both ends at 650, on the same tracks. It is drawn at x 180.
    const RangeInfo from = Range(100, 400, 0, 1), to = Range(650, 650, 0, 1);
    Canvas now, fresh;
    DrawRangeOverlay(p, &from, &now.dc);
    DrawRangeOverlay(p, &to, &fresh.dc);
    p->pi_RangeInfo = from;
    // Stands in for playback with a fixed position; `TearDown` removes it again.
    GetViewHooks().playPosition = [](ProjektInfo*) { return 650; };
    g_dc = &now.dc;
    CursorToPlayPosition(p);
    EXPECT_EQ(p->pi_RangeInfo.ri_Left, 650);
    std::string where;
    // Matching a fresh drawing shows both that the old range is gone and that the new cursor is
    // there.
    EXPECT_TRUE(Same(now, fresh, &where)) << where;
}

}  // namespace
