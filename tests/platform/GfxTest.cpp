// Pixel rules of the drawing layer: line ends, rectangle edges, raster
// operations, colour keys, blending, clipping, regions, DIB transfers, text
// layout and image files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "TestSupport.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Shapes.h"

using namespace plat::gfx;

namespace {
// White is the default fill of a Canvas and black the colour a fresh DC draws lines with, so a
// test can tell drawn pixels from untouched ones by exact comparison. Magenta serves as the colour
// key in the blit tests.
constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0),
                   kBlue = RGB(0, 0, 255), kMagenta = RGB(255, 0, 255);

// A surface with a DC that covers it fully: origin at 0,0 and a clip equal to its bounds. The DC
// is built from the address of s, so s must stay declared before dc.
struct Canvas {
    Surface s;
    DC dc;
    Canvas(int w, int h, COLORREF fill = kWhite) : s(w, h, fill), dc(&s, POINT{0, 0}, Region(RECT{0, 0, w, h})) {}
    int Count(COLORREF c) const {
        int n = 0;
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x) n += s.GetColor(x, y) == c;
        return n;
    }
};

// The shell's exit status is 0 when the tool is found; a test that depends on it skips itself
// otherwise.
bool HaveTool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}
}  // namespace

// The start pixel is painted and the end pixel is not, in either direction, so a line has as many
// pixels as its longer axis has steps: from 5,7 to 1,2 is 4 across and 5 down, hence 5.
TEST(GfxLines, EndPixelIsExcluded) {
    struct Case {
        POINT a, b;
        int pixels;
    } cases[] = {{{1, 1}, {6, 1}, 5}, {{6, 1}, {1, 1}, 5}, {{2, 0}, {2, 7}, 7}, {{0, 0}, {5, 5}, 5}, {{5, 7}, {1, 2}, 5}};
    for (const Case& c : cases) {
        Canvas cv(10, 10);
        cv.dc.MoveTo(c.a.x, c.a.y);
        cv.dc.LineTo(c.b.x, c.b.y);
        EXPECT_EQ(cv.Count(kBlack), c.pixels);
        EXPECT_EQ(cv.s.GetColor(c.a.x, c.a.y), kBlack);
        EXPECT_EQ(cv.s.GetColor(c.b.x, c.b.y), kWhite);
        // The position still moves to the unpainted end, so a following LineTo begins there and
        // paints that pixel once.
        EXPECT_EQ(cv.dc.GetCurrentPosition(), c.b);
    }
}

TEST(GfxLines, WidePenAndDottedPen) {
    Canvas cv(20, 10);
    Pen wide(PS_SOLID, 3, kRed);
    cv.dc.SelectObject(&wide);
    cv.dc.MoveTo(2, 5);
    cv.dc.LineTo(12, 5);
    // A width of 3 is centred on y = 5 and covers rows 4 to 6. Column 5 is well away from the
    // line's ends, so their shape does not matter.
    for (int y = 3; y <= 7; ++y) EXPECT_EQ(cv.s.GetColor(5, y) == kRed, y >= 4 && y <= 6) << y;

    // Row 1 is drawn with a transparent background and row 2 with an opaque blue one, using the
    // same pen.
    Canvas dots(20, 4, kWhite);
    Pen dot(PS_DOT, 1, kBlack);
    dots.dc.SelectObject(&dot);
    dots.dc.SetBkMode(TRANSPARENT);
    dots.dc.MoveTo(0, 1);
    dots.dc.LineTo(12, 1);
    dots.dc.SetBkMode(OPAQUE);
    dots.dc.SetBkColor(kBlue);
    dots.dc.MoveTo(0, 2);
    dots.dc.LineTo(12, 2);
    // Three on, three off; gaps keep the background (transparent) or take the
    // background colour (opaque).
    for (int x = 0; x < 12; ++x) {
        bool on = (x / 3) % 2 == 0;
        EXPECT_EQ(dots.s.GetColor(x, 1), on ? kBlack : kWhite) << x;
        EXPECT_EQ(dots.s.GetColor(x, 2), on ? kBlack : kBlue) << x;
    }
}

TEST(GfxShapes, RectangleEdgesAndNullPen) {
    Canvas cv(12, 10);
    Brush red(kRed);
    cv.dc.SelectObject(&red);
    cv.dc.Rectangle(2, 2, 8, 6);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            // Right and bottom are exclusive: 2,2,8,6 covers x 2 to 7 and y 2 to 5, with the
            // outline on the outermost of those pixels.
            bool inside = x >= 2 && x < 8 && y >= 2 && y < 6;
            bool edge = inside && (x == 2 || x == 7 || y == 2 || y == 5);
            EXPECT_EQ(cv.s.GetColor(x, y), edge ? kBlack : inside ? kRed : kWhite) << x << "," << y;
        }
    Canvas np(12, 10);
    np.dc.SelectObject(&red);
    np.dc.SelectObject(static_cast<HPEN>(GetStockObject(NULL_PEN)));
    np.dc.Rectangle(2, 2, 8, 6);
    EXPECT_EQ(np.Count(kRed), 5 * 3);  // one pixel smaller without a pen
    Canvas fr(12, 10);
    RECT r{1, 1, 5, 4};
    fr.dc.FillRect(&r, &red);
    // FillRect excludes right and bottom as well: 1,1,5,4 is 4 by 3 pixels.
    EXPECT_EQ(fr.Count(kRed), 4 * 3);
    EXPECT_EQ(fr.s.GetColor(5, 1), kWhite);
    Canvas fm(12, 10);
    fm.dc.FrameRect(&r, &red);
    // The frame is one pixel wide inside the rectangle, so a 4 by 3 area leaves 2 inner pixels and
    // paints 10.
    EXPECT_EQ(fm.Count(kRed), 4 * 3 - 2);
}

TEST(GfxShapes, Draw3dRectAndEdgeColours) {
    Canvas cv(10, 10);
    // The arguments are position and size, so this covers x 1 to 6 and y 1 to 5, and x = 7 stays
    // white.
    cv.dc.Draw3dRect(1, 1, 6, 5, kRed, kBlue);
    EXPECT_EQ(cv.s.GetColor(1, 1), kRed);
    EXPECT_EQ(cv.s.GetColor(5, 1), kRed);
    EXPECT_EQ(cv.s.GetColor(6, 1), kBlue);  // top-right corner belongs to the bottom-right colour
    EXPECT_EQ(cv.s.GetColor(1, 5), kBlue);
    EXPECT_EQ(cv.s.GetColor(6, 5), kBlue);
    EXPECT_EQ(cv.s.GetColor(7, 1), kWhite);
    Canvas e(10, 10);
    RECT r{0, 0, 10, 10};
    e.dc.DrawEdge(&r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    // BF_ADJUST moves the rectangle in past both one-pixel bands of the edge, from 0..10 to 2..8.
    EXPECT_EQ(r, (RECT{2, 2, 8, 8}));
    EXPECT_EQ(e.s.GetColor(0, 5), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(e.s.GetColor(1, 5), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(e.s.GetColor(9, 5), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(e.s.GetColor(8, 5), GetSysColor(COLOR_3DLIGHT));
}

TEST(GfxRop, XorTwiceRestores) {
    Canvas cv(32, 32);
    Brush red(kRed);
    RECT fill{4, 4, 20, 20};
    cv.dc.FillRect(&fill, &red);
    // The snapshot includes the red square, so the raster modes are tried over two colours.
    Surface before = cv.s;
    Pen pen(PS_SOLID, 1, RGB(12, 200, 77));
    Brush brush(BS_HATCHED, HS_DIAGCROSS, RGB(90, 10, 250));
    cv.dc.SelectObject(&pen);
    cv.dc.SelectObject(&brush);
    // Each of these modes is its own inverse per pixel. Shapes overlap within a pass, but
    // repeating the whole pass cancels them as long as every shape covers the same pixels both
    // times.
    for (int rop : {R2_XORPEN, R2_NOTXORPEN, R2_NOT}) {
        cv.dc.SetROP2(rop);
        for (int pass = 0; pass < 2; ++pass) {
            cv.dc.MoveTo(0, 0);
            cv.dc.LineTo(31, 17);
            cv.dc.Rectangle(2, 3, 25, 29);
            cv.dc.Ellipse(5, 5, 30, 22);
            POINT tri[3] = {{1, 30}, {16, 2}, {30, 30}};
            cv.dc.Polygon(tri, 3);
            // The first pass must change something, or the comparison after the second would prove
            // nothing.
            if (pass == 0) {
                EXPECT_FALSE(cv.s.SamePixels(before)) << rop;
            }
        }
        EXPECT_TRUE(cv.s.SamePixels(before)) << rop;
    }
    RECT fr{3, 3, 14, 12};
    // The focus rectangle undoes itself in the same way: a second call with the same rectangle
    // removes it.
    cv.dc.DrawFocusRect(&fr);
    EXPECT_FALSE(cv.s.SamePixels(before));
    cv.dc.DrawFocusRect(&fr);
    EXPECT_TRUE(cv.s.SamePixels(before));
    Canvas src(32, 32, RGB(1, 2, 3));
    // SRCINVERT combines the source by exclusive or, so blitting it twice restores the target.
    cv.dc.BitBlt(0, 0, 32, 32, &src.dc, 0, 0, SRCINVERT);
    cv.dc.BitBlt(0, 0, 32, 32, &src.dc, 0, 0, SRCINVERT);
    EXPECT_TRUE(cv.s.SamePixels(before));
}

TEST(GfxBlit, ColourKeyLeavesHoles) {
    Canvas src(4, 2, kRed);
    src.s.SetColor(1, 0, kMagenta);
    src.s.SetColor(3, 1, kMagenta);
    Canvas dst(8, 4, kBlue);
    // Source pixel 1,0 lands on 3,1 and pixel 3,1 on 5,2. Both are magenta and skipped, leaving 6
    // of the 8 pixels red.
    EXPECT_TRUE(dst.dc.TransparentBlt(2, 1, 4, 2, &src.dc, 0, 0, 4, 2, kMagenta));
    EXPECT_EQ(dst.s.GetColor(2, 1), kRed);
    EXPECT_EQ(dst.s.GetColor(3, 1), kBlue);  // hole
    EXPECT_EQ(dst.s.GetColor(5, 2), kBlue);  // hole
    EXPECT_EQ(dst.s.GetColor(4, 2), kRed);
    EXPECT_EQ(dst.Count(kRed), 6);
    // Stretched: every source pixel covers 2 x 2.
    Canvas big(8, 4, kBlue);
    big.dc.TransparentBlt(0, 0, 8, 4, &src.dc, 0, 0, 4, 2, kMagenta);
    // Six red source pixels times four make 24, and the key pixel 1,0 leaves a hole at x 2 to 3, y
    // 0 to 1.
    EXPECT_EQ(big.Count(kRed), 24);
    EXPECT_EQ(big.s.GetColor(2, 0), kBlue);
    EXPECT_EQ(big.s.GetColor(3, 1), kBlue);
}

TEST(GfxBlit, AlphaBlendFormula) {
    struct Case {
        int s, d, a;
    } cases[] = {{255, 0, 128}, {0, 255, 128}, {200, 100, 1}, {13, 240, 254}, {77, 77, 99}, {255, 255, 255}, {0, 0, 0}};
    for (const Case& c : cases) {
        // The channels get different values, so swapping or mixing them up would show.
        Canvas src(1, 1, RGB(c.s, c.s / 2, 255 - c.s));
        Canvas dst(1, 1, RGB(c.d, 255 - c.d, c.d / 3));
        BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<uint8_t>(c.a), 0};
        ASSERT_TRUE(dst.dc.AlphaBlend(0, 0, 1, 1, &src.dc, 0, 0, 1, 1, bf));
        COLORREF out = dst.s.GetColor(0, 0);
        // With s = 255, d = 0 and a = 128 the result is 128. The tolerance of 1 leaves the
        // rounding direction open.
        auto expect = [&](int s, int d) { return (s * c.a + d * (255 - c.a)) / 255.0; };
        EXPECT_NEAR(GetRValue(out), expect(c.s, c.d), 1.0);
        EXPECT_NEAR(GetGValue(out), expect(c.s / 2, 255 - c.d), 1.0);
        EXPECT_NEAR(GetBValue(out), expect(255 - c.s, c.d / 3), 1.0);
    }
    // While switched off, both lookups return null, which code that fetches them must handle. The
    // switch outlives this test, so it is turned on again.
    SetBlendFunctionsAvailable(false);
    EXPECT_EQ(GetAlphaBlendProc(), nullptr);
    EXPECT_EQ(GetTransparentBltProc(), nullptr);
    SetBlendFunctionsAvailable(true);
    ASSERT_NE(GetAlphaBlendProc(), nullptr);
}

// The unscaled blend (one value per channel and alpha, a span at a time) gives the
// same pixels as the general path, byte for byte, for every alpha and channel pair.
TEST(GfxBlit, UnscaledAlphaBlendMatchesTheGeneralPath) {
    Canvas src(256, 1, 0), base(256, 1, 0);
    for (int x = 0; x < 256; ++x) {
        src.s.SetColor(x, 0, RGB(x, 255 - x, (x * 7) & 255));
        base.s.SetColor(x, 0, RGB((x * 13) & 255, x, 255 - x));
    }
    for (int a = 0; a <= 255; ++a) {
        for (int d = 0; d < 256; d += 51) {
            // The slow canvas is twice as wide and holds each background pixel twice, so its
            // stretched blend can be compared with the plain one column by column.
            Canvas fast(256, 1, 0), slow(512, 1, 0);
            for (int x = 0; x < 256; ++x) {
                // Red is the low byte of a colour value, so this adds d to the base red and wraps:
                // at x = 1 with d = 51 it is 13 + 51 = 64. Green and blue depend on d alone.
                const COLORREF under = RGB((base.s.GetColor(x, 0) + d) & 255, d, 255 - d);
                fast.s.SetColor(x, 0, under);
                slow.s.SetColor(2 * x, 0, under);
                slow.s.SetColor(2 * x + 1, 0, under);
            }
            const BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<uint8_t>(a), 0};
            ASSERT_TRUE(fast.dc.AlphaBlend(0, 0, 256, 1, &src.dc, 0, 0, 256, 1, bf));
            // Stretched by 2: the general path, each source pixel twice.
            ASSERT_TRUE(slow.dc.AlphaBlend(0, 0, 512, 1, &src.dc, 0, 0, 256, 1, bf));
            for (int x = 0; x < 256; ++x)
                ASSERT_EQ(fast.s.GetColor(x, 0), slow.s.GetColor(2 * x, 0)) << "alpha " << a << " x " << x;
        }
    }
}

TEST(GfxBlit, StretchAndMirror) {
    Canvas src(2, 1);
    src.s.SetColor(0, 0, kRed);
    src.s.SetColor(1, 0, kBlue);
    // Doubling both sizes puts red on x 0 to 1 and blue on x 2 to 3, in both rows.
    Canvas dst(4, 2);
    dst.dc.StretchBlt(0, 0, 4, 2, &src.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(dst.s.GetColor(1, 1), kRed);
    EXPECT_EQ(dst.s.GetColor(2, 0), kBlue);
    Canvas mir(2, 1);
    mir.dc.StretchBlt(1, 0, -2, 1, &src.dc, 0, 0, 2, 1, SRCCOPY);  // covers x 0 and 1
    // A negative width runs leftwards from its start, so the picture is reversed and blue comes
    // first.
    EXPECT_EQ(mir.s.GetColor(0, 0), kBlue);
    EXPECT_EQ(mir.s.GetColor(1, 0), kRed);
}

TEST(GfxClip, RectRegionAndOrigin) {
    Canvas cv(20, 20);
    Brush red(kRed);
    cv.dc.IntersectClipRect(5, 5, 10, 10);
    RECT all{0, 0, 20, 20};
    cv.dc.FillRect(&all, &red);
    EXPECT_EQ(cv.Count(kRed), 25);
    // Pixels outside the clip can be neither read nor set; both calls answer CLR_INVALID.
    EXPECT_EQ(cv.dc.GetPixel(4, 4), CLR_INVALID);
    EXPECT_EQ(cv.dc.GetPixel(5, 5), kRed);
    EXPECT_EQ(cv.dc.SetPixel(12, 12, kBlue), CLR_INVALID);
    cv.dc.ExcludeClipRect(6, 6, 8, 8);
    cv.dc.FillRect(&all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The excluded 2 by 2 hole keeps its red, so 21 of the 25 pixels turn black.
    EXPECT_EQ(cv.Count(kBlack), 25 - 4);
    RECT box;
    // The box still encloses the whole 5 by 5 area, while the return value tells that the clip is
    // no longer a single rectangle.
    EXPECT_EQ(cv.dc.GetClipBox(&box), COMPLEXREGION);
    EXPECT_EQ(box, (RECT{5, 5, 10, 10}));
    // The state is saved before the clip is dropped and the origin moved, so that RestoreDC can
    // bring both back.
    int level = cv.dc.SaveDC();
    cv.dc.SelectClipRgn(nullptr);
    cv.dc.SetViewportOrg(10, 0);
    cv.dc.SetPixel(0, 0, kBlue);
    // With the origin at 10,0, logical 0,0 is surface pixel 10,0.
    EXPECT_EQ(cv.s.GetColor(10, 0), kBlue);
    EXPECT_TRUE(cv.dc.RestoreDC(level));
    EXPECT_EQ(cv.dc.GetViewportOrg(), (POINT{0, 0}));
    EXPECT_EQ(cv.dc.GetPixel(0, 0), CLR_INVALID);  // the clip is back
    // An elliptic clip: a full fill gives exactly the region's pixels.
    Canvas el(30, 20);
    Region e = Region::FromEllipse(2, 3, 27, 18);
    el.dc.SelectClipRgn(&e);
    RECT whole{0, 0, 30, 20};
    el.dc.FillRect(&whole, &red);
    int n = 0;
    // Spans exclude their right end, so b - a is the number of pixels in a row.
    e.ForEachSpan([&](int32_t, int32_t a, int32_t b) { n += b - a; });
    EXPECT_EQ(el.Count(kRed), n);
    EXPECT_TRUE(e.Contains(14, 10));
    EXPECT_FALSE(e.Contains(2, 3));
}

TEST(GfxRegion, CombineAndShapes) {
    Region a(RECT{0, 0, 10, 10}), b(RECT{5, 5, 15, 15});
    auto area = [](const Region& r) {
        int n = 0;
        r.ForEachSpan([&](int32_t, int32_t x0, int32_t x1) { n += x1 - x0; });
        return n;
    };
    // Two squares of 100 pixels share 25: union 175, intersection 25, difference 75, exclusive or
    // 150.
    EXPECT_EQ(area(Region::Combine(a, b, RGN_OR)), 175);
    EXPECT_EQ(area(Region::Combine(a, b, RGN_AND)), 25);
    EXPECT_EQ(area(Region::Combine(a, b, RGN_DIFF)), 75);
    EXPECT_EQ(area(Region::Combine(a, b, RGN_XOR)), 150);
    EXPECT_TRUE(Region::Combine(a, b, RGN_AND).IsSimple());
    EXPECT_EQ(Region::Combine(a, b, RGN_OR).Complexity(), COMPLEXREGION);
    // Removing what was added gives the original back.
    EXPECT_TRUE(Region::Combine(Region::Combine(a, b, RGN_OR), Region::Combine(b, a, RGN_DIFF), RGN_DIFF) == a);
    POINT tri[3] = {{0, 0}, {10, 0}, {0, 10}};
    // The rows of the triangle would add up to 10 + 9 + ... + 1 = 55 with both edges counted;
    // leaving out one pixel in each of the ten rows gives 45.
    EXPECT_EQ(area(Region::FromPolygon(tri, 3, ALTERNATE)), 55 - 10 + 0);
    POINT star[5] = {{10, 0}, {16, 20}, {0, 7}, {20, 7}, {4, 20}};
    // The star crosses itself, so its centre is wound around twice: WINDING fills it and ALTERNATE
    // leaves it open.
    EXPECT_GT(area(Region::FromPolygon(star, 5, WINDING)), area(Region::FromPolygon(star, 5, ALTERNATE)));
    Region rr = Region::FromRoundRect(0, 0, 20, 10, 6, 6);
    EXPECT_FALSE(rr.Contains(0, 0));
    EXPECT_TRUE(rr.Contains(10, 0));
    EXPECT_TRUE(rr.Contains(0, 5));
    HRGN h = CreateRectRgn(0, 0, 4, 4);
    HRGN g = CreateEllipticRgn(0, 0, 8, 8);
    EXPECT_EQ(CombineRgn(h, h, g, RGN_OR), COMPLEXREGION);
    // The point 6,4 is outside the 4 by 4 square but inside the ellipse, so it shows that the
    // union was stored in h although h was also a source.
    EXPECT_TRUE(PtInRegion(h, 6, 4));
    DeleteObject(h);
    DeleteObject(g);
}

// Every mode, on rectangles, ellipses and ragged shapes that touch, nest, share
// rows or miss each other, gives pixel for pixel what the mode asks, whether
// combined into a new region or in place, and keeps tight bounds.
TEST(GfxRegion, CombineMatchesPixelsForEveryMode) {
    const int kSide = 24;
    uint32_t seed = 12345;
    // A fixed seed makes a failing case repeatable. The low 8 bits are dropped because they repeat
    // quickly in this kind of generator. The result is 0 to n - 1.
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(n));
    };
    auto shape = [&]() {
        // The four values are drawn in this order, and r and b are at least one past l and t, so
        // the base rectangle is not empty.
        const int32_t l = next(kSide), t = next(kSide), r = l + 1 + next(10), b = t + 1 + next(10);
        // A rectangle, an ellipse, two rectangles that touch side by side one row apart, or a
        // frame around a hole.
        switch (next(4)) {
            case 0: return Region(RECT{l, t, r, b});
            case 1: return Region::FromEllipse(l, t, r + 3, b + 3);
            case 2: return Region::Combine(Region(RECT{l, t, r, b}), Region(RECT{r, t + 1, r + 4, b + 2}), RGN_OR);
            default: return Region::Combine(Region(RECT{l, t, r + 4, b + 4}), Region(RECT{l + 1, t + 1, r, b}), RGN_DIFF);
        }
    };
    for (int c = 0; c < 150; ++c) {
        const Region a = shape();
        // The first matching rule wins: multiples of 5 combine a shape with itself, other
        // multiples of 7 with an empty region, and the rest with a new shape.
        const Region b = c % 5 == 0 ? a : c % 7 == 0 ? Region() : shape();
        for (int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
            const Region made = Region::Combine(a, b, mode);
            Region inPlace = a;
            inPlace.CombineWith(b, mode);
            EXPECT_TRUE(made == inPlace) << "case " << c << " mode " << mode;
            // The inverted start values let the first wanted pixel set all four sides.
            RECT tight{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            // Shapes reach at most 37 (23 + 1 + 9 + 4), so scanning from -1 to 39 includes a
            // margin of outside pixels on all sides.
            for (int32_t y = -1; y < kSide + 16; ++y) {
                for (int32_t x = -1; x < kSide + 16; ++x) {
                    const bool inA = a.Contains(x, y), inB = b.Contains(x, y);
                    const bool want = mode == RGN_AND ? inA && inB : mode == RGN_OR ? inA || inB
                                                                  : mode == RGN_XOR ? inA != inB : inA && !inB;
                    ASSERT_EQ(made.Contains(x, y), want) << "case " << c << " mode " << mode << " at " << x << "," << y;
                    if (want) {
                        // Right and bottom are exclusive, hence the + 1.
                        tight = RECT{std::min(tight.left, x), std::min(tight.top, y), std::max(tight.right, x + 1),
                                     std::max(tight.bottom, y + 1)};
                    }
                }
            }
            // Nothing was wanted, so tight keeps its start value.
            if (made.IsEmpty()) EXPECT_EQ(tight.left, INT32_MAX);
            else EXPECT_TRUE(made.Bounds() == tight) << "case " << c << " mode " << mode;
        }
    }
}

TEST(GfxDib, TransfersAreUprightWithPalettes) {
    // A 3 x 2 8-bit bottom-up image: stored row 0 (the bottom) is palette 1, row 1 is palette 2.
    std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + 256 * 4);
    // BITMAPINFO declares room for one colour, so the header and the 256 entries are laid out in a
    // raw block instead.
    auto* bmi = reinterpret_cast<BITMAPINFO*>(block.data());
    bmi->bmiHeader = BITMAPINFOHEADER{};
    bmi->bmiHeader.biWidth = 3;
    bmi->bmiHeader.biHeight = 2;
    bmi->bmiHeader.biBitCount = 8;
    auto* colors = reinterpret_cast<RGBQUAD*>(block.data() + sizeof(BITMAPINFOHEADER));
    // RGBQUAD stores blue first, so the third number is red.
    colors[1] = RGBQUAD{0, 0, 255, 0};  // red
    colors[2] = RGBQUAD{255, 0, 0, 0};  // blue
    // Rows are padded to a multiple of 4 bytes: three one-byte pixels and one unused.
    uint8_t bits[8] = {1, 1, 1, 0, 2, 2, 2, 0};
    Canvas cv(3, 2);
    // The result is the number of rows transferred. The row stored first is the bottom one, so
    // blue ends up on top.
    EXPECT_EQ(cv.dc.SetDIBitsToDevice(0, 0, 3, 2, 0, 0, 0, 2, bits, bmi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(cv.s.GetColor(0, 0), kBlue);
    EXPECT_EQ(cv.s.GetColor(2, 1), kRed);
    // Source y counts from the bottom: the one-row rectangle at y 0 is the red bottom row.
    Canvas one(3, 1);
    one.dc.StretchDIBits(0, 0, 3, 1, 0, 0, 3, 1, bits, bmi, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(one.Count(kRed), 3);
    // 24-bit top-down.
    uint8_t rgb[8] = {0, 255, 0, 255, 255, 255, 0, 0};
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 2;
    // A negative height means the first stored row is the top one. Pixels are blue, green, red, so
    // 0,255,0 is green; the last two bytes are padding.
    info.bmiHeader.biHeight = -1;
    info.bmiHeader.biBitCount = 24;
    Canvas c24(2, 1);
    c24.dc.StretchDIBits(0, 0, 2, 1, 0, 0, 2, 1, rgb, &info, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(c24.s.GetColor(0, 0), RGB(0, 255, 0));
    EXPECT_EQ(c24.s.GetColor(1, 0), kWhite);
}

TEST(GfxDib, SectionBitsAreBottomUpBgrx) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 3;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
    ASSERT_NE(bm, nullptr);
    DC mem;
    mem.SelectObject(bm);
    // The section's memory is the bitmap itself, so what the DC draws can be read through bits.
    mem.SetPixel(0, 0, RGB(10, 20, 30));
    auto* p = static_cast<uint8_t*>(bits);
    // A row is 4 pixels of 4 bytes, 16 in total, so the third row begins at offset 32.
    const uint8_t* lastRow = p + 2 * 16;  // the top picture row is stored last
    EXPECT_EQ(lastRow[0], 30);
    EXPECT_EQ(lastRow[1], 20);
    EXPECT_EQ(lastRow[2], 10);
    // The bitmap is taken out of the DC before it is deleted.
    mem.SelectObject(static_cast<HBITMAP>(nullptr));
    EXPECT_TRUE(DeleteObject(bm));
}

TEST(GfxText, MetricsAndExtents) {
    Canvas cv(200, 40);
    Font f("Arial", -20, FW_NORMAL);
    cv.dc.SelectObject(&f);
    TEXTMETRIC tm;
    ASSERT_TRUE(cv.dc.GetTextMetrics(&tm));
    EXPECT_GT(tm.tmHeight, 20);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // A negative font height sets the character height without the internal leading, so the line
    // is taller than 20 and the excess is the leading. The positive height below sets the whole
    // cell, which is then exactly 20.
    EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 20);
    Font cell("Arial", 20, FW_NORMAL);
    cv.dc.SelectObject(&cell);
    cv.dc.GetTextMetrics(&tm);
    EXPECT_EQ(tm.tmHeight, 20);
    SIZE a = cv.dc.GetTextExtent("Hello"), b = cv.dc.GetTextExtent("Hello, world");
    EXPECT_GT(a.cx, 0);
    EXPECT_GT(b.cx, a.cx);
    EXPECT_EQ(a.cy, 20);
    // Right-aligned text ends at the reference point and stays inside its extent.
    cv.dc.SetTextAlign(TA_RIGHT | TA_TOP);
    cv.dc.SetBkMode(TRANSPARENT);
    cv.dc.TextOut(150, 5, "Hello");
    // The scan finds the outermost inked columns. The reference point is exclusive on the right,
    // and one pixel of overhang is allowed on the left.
    int minX = 1000, maxX = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (cv.s.GetColor(x, y) != kWhite) minX = std::min(minX, x), maxX = std::max(maxX, x);
    EXPECT_LT(maxX, 150);
    EXPECT_GE(minX, 150 - a.cx - 1);
    // Opaque background fills the text cell.
    Canvas op(100, 30);
    op.dc.SelectObject(&cell);
    op.dc.SetBkColor(kBlue);
    op.dc.TextOut(10, 5, "x");
    SIZE x = op.dc.GetTextExtent("x");
    // The filled cell is as large as the measured extent: its first and last pixels are blue, and
    // the column after it is untouched.
    EXPECT_EQ(op.s.GetColor(10, 5), kBlue);
    EXPECT_EQ(op.s.GetColor(10 + x.cx - 1, 5 + x.cy - 1), kBlue);
    EXPECT_EQ(op.s.GetColor(10 + x.cx, 5), kWhite);
}

TEST(GfxText, DrawTextLayoutFlags) {
    Canvas cv(300, 200);
    Font f("MS Sans Serif", -11, FW_NORMAL);
    cv.dc.SelectObject(&f);
    TEXTMETRIC tm;
    cv.dc.GetTextMetrics(&tm);
    // Mnemonics: "&File" measures like "File" and draws an underline; "&&" is one '&'.
    RECT r1{0, 0, 0, 0}, r2{0, 0, 0, 0}, r3{0, 0, 0, 0};
    // DT_CALCRECT measures into the rectangle and draws nothing. With DT_NOPREFIX the ampersand
    // counts as a character and makes the text wider.
    cv.dc.DrawText("&File", -1, &r1, DT_CALCRECT | DT_SINGLELINE);
    cv.dc.DrawText("File", -1, &r2, DT_CALCRECT | DT_SINGLELINE);
    cv.dc.DrawText("&File", -1, &r3, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(r1.right, r2.right);
    EXPECT_GT(r3.right, r2.right);
    EXPECT_EQ(r1.bottom, tm.tmHeight);
    // Word break: a long text in a narrow rectangle takes several lines.
    RECT w{0, 0, 60, 0};
    // The return value is the height of the wrapped text, while the rectangle's width must stay
    // within the 60 it was given.
    int h = cv.dc.DrawText("one two three four five six", -1, &w, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GE(h, 3 * tm.tmHeight);
    EXPECT_LE(w.right, 60);
    // End and path ellipsis keep the drawing inside the rectangle.
    for (uint32_t flag : {DT_END_ELLIPSIS, DT_PATH_ELLIPSIS, 0u}) {
        Canvas c(300, 20);
        c.dc.SelectObject(&f);
        c.dc.SetBkMode(TRANSPARENT);
        RECT box{10, 0, 90, 20};
        // DT_NOCLIP lets text run past the box, so staying inside is owed to the ellipsis and not
        // to clipping.
        c.dc.DrawText("C:\\Program Files\\Some Folder\\Another\\file-name.wav", -1, &box,
                      DT_SINGLELINE | DT_NOCLIP | flag);
        int maxX = -1;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 300; ++x)
                if (c.s.GetColor(x, y) != kWhite) maxX = std::max(maxX, x);
        if (flag) {
            EXPECT_LT(maxX, 90) << flag;
        } else {
            // Without an ellipsis flag the text passes 90, which proves that it is too long for
            // the box in the other two runs.
            EXPECT_GT(maxX, 90);
        }
    }
    // Vertical centring returns the offset to the bottom of the text.
    RECT vc{0, 0, 100, 41};
    int bottom = cv.dc.DrawText("x", -1, &vc, DT_SINGLELINE | DT_VCENTER);
    // For example, a text height of 13 in 41 rows starts at 14 and returns 27.
    EXPECT_EQ(bottom, (41 - tm.tmHeight) / 2 + tm.tmHeight);
}

TEST(GfxImage, BmpRoundTripAndBadFiles) {
    qortest::ScratchDir dir;
    Surface s(5, 3, kWhite);
    s.SetColor(0, 0, kRed);
    s.SetColor(4, 2, kBlue);
    ASSERT_TRUE(WriteBmp(dir.File("a.bmp"), DibFromSurface(s, 24)));
    Dib d;
    std::string err;
    ASSERT_TRUE(ReadBmp(dir.File("a.bmp"), &d, &err)) << err;
    // The pixels are compared after a 24-bit round trip; a row of 5 pixels is 15 bytes and one of
    // padding.
    EXPECT_TRUE(SurfaceFromDib(d).SamePixels(s));
    // 8-bit with a palette.
    Dib p;
    p.header.biWidth = 2;
    p.header.biHeight = 1;
    p.header.biBitCount = 8;
    p.colors.resize(256);
    p.colors[7] = RGBQUAD{0, 255, 0, 0};
    // Two one-byte pixels with palette entries 7 and 0, then two bytes of padding.
    p.bits = {7, 0, 0, 0};
    ASSERT_TRUE(WriteBmp(dir.File("p.bmp"), p));
    ASSERT_TRUE(ReadBmp(dir.File("p.bmp"), &d, &err));
    EXPECT_EQ(SurfaceFromDib(d).GetColor(0, 0), RGB(0, 255, 0));
    // Damaged files fail with a reason and never read past the data.
    std::string good = qortest::ReadWholeFile(dir.File("a.bmp"));
    // The cases cut the file inside its headers, drop the last 5 pixel bytes, replace the
    // two-letter signature, and set the header size field at offset 14 to 16.
    struct Bad {
        std::string bytes;
        const char* what;
    } bad[] = {{good.substr(0, 20), "short"},
               {good.substr(0, good.size() - 5), "cut pixels"},
               {"XX" + good.substr(2), "magic"},
               {good.substr(0, 14) + std::string("\x10\x00\x00\x00", 4) + good.substr(18), "header size"}};
    std::string huge = good;
    // Offset 18 holds the width in little-endian order. These bytes make it 2147483647, for which
    // a row size in bytes no longer fits in 32 bits.
    huge[18] = '\xFF', huge[19] = '\xFF', huge[20] = '\xFF', huge[21] = '\x7F';
    for (const Bad& b : bad) {
        EXPECT_FALSE(ReadBmpMemory(reinterpret_cast<const uint8_t*>(b.bytes.data()), b.bytes.size(), &d, &err)) << b.what;
        EXPECT_FALSE(err.empty());
        // Before the loop d still holds the palette image, so a failed read must clear it and not
        // leave old pixels behind.
        EXPECT_TRUE(d.bits.empty());
    }
    EXPECT_FALSE(ReadBmpMemory(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), &d, &err));
}

TEST(GfxImage, JpegReadAndPngWriteAgainstFfmpeg) {
    if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    qortest::ScratchDir dir;
    std::string jpg = dir.File("t.jpg");
    // The picture is blue with its upper 8 rows red, written at the best JPEG quality setting.
    std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i \"color=c=blue:s=16x16,drawbox=x=0:y=0:w=16:h=8:color=red:t=fill\" "
                      "-frames:v 1 -q:v 1 " + jpg;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Dib d;
    std::string err;
    ASSERT_TRUE(ReadJpeg(jpg, &d, &err)) << err;
    EXPECT_EQ(d.Width(), 16);
    EXPECT_EQ(d.header.biHeight, 16);
    EXPECT_EQ(d.header.biBitCount, 24);
    Surface s = SurfaceFromDib(d);
    // JPEG is lossy, so the test uses thresholds and samples rows 2 and 13, away from the colour
    // border at row 8.
    EXPECT_GT(GetRValue(s.GetColor(8, 2)), 200);  // top red
    EXPECT_GT(GetBValue(s.GetColor(8, 13)), 200);  // bottom blue
    EXPECT_LT(GetRValue(s.GetColor(8, 13)), 60);
    // Our PNG, decoded by ffmpeg into a BMP, gives our pixels back.
    Surface pic(7, 5, kWhite);
    pic.SetColor(1, 1, kRed);
    pic.SetColor(6, 4, RGB(10, 200, 30));
    ASSERT_TRUE(WritePng(dir.File("o.png"), pic));
    std::string conv = "ffmpeg -loglevel error -y -i " + dir.File("o.png") + " -pix_fmt bgr24 " + dir.File("o.bmp");
    ASSERT_EQ(std::system(conv.c_str()), 0);
    ASSERT_TRUE(ReadBmp(dir.File("o.bmp"), &d, &err)) << err;
    // PNG and 24-bit BMP lose nothing, so this comparison is exact.
    EXPECT_TRUE(SurfaceFromDib(d).SamePixels(pic));
    EXPECT_FALSE(ReadJpeg(dir.File("o.png"), &d, &err));
    EXPECT_FALSE(err.empty());
}

// Solid fills and thin single segments into a rectangular clip take a direct path;
// through a clip of the same pixels plus one far corner pixel (not rectangular)
// they go through regions. Both give the same picture, for every raster mode.
TEST(GfxClip, RectangularClipDrawsWhatTheRegionPathDraws) {
    const RECT area{5, 4, 57, 41};
    Region rect(area);
    Region ragged = Region::Combine(rect, Region(RECT{0, 0, 1, 1}), RGN_OR);
    // If either check failed, both canvases could take the same path and the comparison would be
    // empty.
    ASSERT_TRUE(rect.IsSimple());
    ASSERT_FALSE(ragged.IsSimple());
    for (int rop : {R2_COPYPEN, R2_XORPEN, R2_NOT, R2_MERGEPEN}) {
        Canvas fast(64, 48), slow(64, 48);
        fast.dc.SelectClipRgn(&rect);
        slow.dc.SelectClipRgn(&ragged);
        uint32_t seed = 7;
        // Returns lo to hi - 1 and needs hi greater than lo. The upper bits of the state are used
        // because the lower ones repeat sooner.
        auto next = [&](int lo, int hi) {
            seed = seed * 1103515245u + 12345u;
            return lo + static_cast<int>((seed >> 16) % static_cast<uint32_t>(hi - lo));
        };
        for (Canvas* c : {&fast, &slow}) c->dc.SetROP2(rop);
        for (int i = 0; i < 200; ++i) {
            // Coordinates from 2 on: nothing reaches the corner pixel that makes the clip ragged.
            const int x0 = next(2, 70), y0 = next(2, 55), x1 = next(2, 70), y1 = next(2, 55);
            const COLORREF colour = RGB(next(0, 256), next(0, 256), next(0, 256));
            Pen pen(PS_SOLID, 1, colour);
            for (Canvas* c : {&fast, &slow}) {
                if (i % 4 == 0) {
                    // The second corner may lie left of or above the first, so sizes can be
                    // negative here.
                    c->dc.FillSolidRect(x0, y0, x1 - x0, y1 - y0, colour);
                } else {
                    // Slanted, vertical and horizontal segments in turn.
                    HPEN old = c->dc.SelectObject(&pen);
                    c->dc.MoveTo(x0, y0);
                    // The remainder of i picks the kind: 1 slanted, 2 vertical by keeping x0, 3
                    // horizontal by keeping y0.
                    c->dc.LineTo(i % 4 == 2 ? x0 : x1, i % 4 == 3 ? y0 : y1);
                    // The pen dies at the end of this round, so the previous one is selected again
                    // first.
                    c->dc.SelectObject(old);
                }
            }
            // Drawing accumulates over the steps; stopping at the first difference names the step
            // that caused it.
            ASSERT_TRUE(fast.s.SamePixels(slow.s)) << "rop " << rop << " step " << i;
        }
        EXPECT_EQ(fast.s.GetColor(0, 0), kWhite);
    }
}

TEST(GfxClip, OnePixelColumnsFillWhatTheRegionPathFills) {
    const RECT area{5, 4, 57, 41};
    Region rect(area);
    Region ragged = Region::Combine(rect, Region(RECT{0, 0, 1, 1}), RGN_OR);
    Canvas fast(64, 48), slow(64, 48);
    fast.dc.SelectClipRgn(&rect);
    slow.dc.SelectClipRgn(&ragged);
    // Columns inside, across each clip edge, outside, upside down and empty.
    const RECT columns[] = {{10, 10, 11, 30}, {4, 2, 5, 45}, {5, 2, 6, 45}, {56, 0, 57, 48}, {57, 10, 58, 20},
                            {20, 35, 21, 60}, {30, 20, 31, 10}, {40, 12, 41, 12}, {2, 2, 3, 3}};
    int i = 0;
    for (const RECT& r : columns) {
        const COLORREF colour = RGB(40 * i, 255 - 20 * i, 7 * i);
        for (Canvas* c : {&fast, &slow}) c->dc.FillSolidRect(&r, colour);
        ASSERT_TRUE(fast.s.SamePixels(slow.s)) << "column " << i;
        ++i;
    }
    // Equal pictures could also both be blank. This pixel belongs to the first column, whose
    // colour with i = 0 is pure green, and no later column reaches x = 10.
    EXPECT_EQ(fast.s.GetColor(10, 20), RGB(0, 255, 0));
    EXPECT_EQ(fast.s.GetColor(0, 0), kWhite);
}

// Side-by-side columns filled in one call give what one FillSolidRect a column
// gives: pixels, background colour and dirty reports, through a rectangular clip
// (the direct path) and a ragged one, with origins, in every raster mode.
TEST(GfxClip, ColumnBatchFillsWhatOneFillPerColumnFills) {
    // The listener is a plain function with a context pointer, which here is the Log that collects
    // the reported rectangles in order.
    struct Log {
        std::vector<RECT> rects;
        static void Add(void* ctx, const RECT& r) { static_cast<Log*>(ctx)->rects.push_back(r); }
    };
    const Region rect(RECT{5, 4, 57, 41});
    const Region ragged = Region::Combine(rect, Region(RECT{0, 0, 1, 1}), RGN_OR);
    // The null entry leaves the DC with just the region it was built with.
    for (const Region* clip : {&rect, &ragged, static_cast<const Region*>(nullptr)}) {
        for (int rop : {R2_COPYPEN, R2_XORPEN, R2_NOT, R2_MERGEPEN}) {
            for (POINT org : {POINT{0, 0}, POINT{-3, 2}}) {
                Surface sb(64, 48, kWhite), sc(64, 48, kWhite);
                // A window-style DC whose device origin sits inside the surface.
                DC batch(&sb, POINT{2, 1}, Region(RECT{1, 0, 63, 47}));
                DC single(&sc, POINT{2, 1}, Region(RECT{1, 0, 63, 47}));
                Log lb, ls;
                batch.SetDirtyListener(&Log::Add, &lb);
                single.SetDirtyListener(&Log::Add, &ls);
                for (DC* d : {&batch, &single}) {
                    if (clip) d->SelectClipRgn(clip);
                    d->SetROP2(rop);
                    d->SetViewportOrg(org.x, org.y);
                    // Filling changes the background colour. Starting both DCs from magenta shows
                    // whether the batch leaves the same one behind.
                    d->SetBkColor(kMagenta);
                }
                uint32_t seed = 11;
                auto next = [&](int lo, int hi) {
                    seed = seed * 1103515245u + 12345u;
                    return lo + static_cast<int>((seed >> 16) % static_cast<uint32_t>(hi - lo));
                };
                for (int round = 0; round < 6; ++round) {
                    const int x0 = next(-4, 40), count = next(1, 40);
                    std::vector<int32_t> top(count), bottom(count);
                    std::vector<COLORREF> colour(count);
                    for (int i = 0; i < count; ++i) {
                        top[i] = next(-5, 50);
                        // Some columns are degenerate: i = 3, 10, 17 are empty, and i = 5, 16, 27
                        // end two rows above their top. The others are 1 to 29 rows high.
                        bottom[i] = i % 7 == 3 ? top[i] : i % 11 == 5 ? top[i] - 2 : top[i] + next(1, 30);
                        colour[i] = RGB(next(0, 256), next(0, 256), next(0, 256));
                    }
                    batch.FillColumns(x0, count, top.data(), bottom.data(), colour.data());
                    // Column i stands at x0 + i and covers top[i] up to but not including
                    // bottom[i]. Where bottom is not below top the batch must paint nothing, so
                    // the single fills leave those columns out.
                    for (int i = 0; i < count; ++i)
                        if (bottom[i] > top[i]) single.FillSolidRect(x0 + i, top[i], 1, bottom[i] - top[i], colour[i]);
                    ASSERT_TRUE(sb.SamePixels(sc)) << "rop " << rop << " round " << round;
                    EXPECT_EQ(batch.GetBkColor(), single.GetBkColor());
                }
                // The reports must agree in number and order, not just in the area they cover.
                // Checking the count first keeps the loop's index valid.
                ASSERT_EQ(lb.rects.size(), ls.rects.size());
                for (size_t i = 0; i < lb.rects.size(); ++i) EXPECT_TRUE(EqualRect(&lb.rects[i], &ls.rects[i])) << i;
                // Column 0 lies outside the region both DCs were built with, so no clip or origin
                // may let a fill reach it.
                EXPECT_EQ(sb.GetColor(0, 0), kWhite);
            }
        }
    }
}

// Rows one above the other filled in one call give what one FillSolidRect a row
// gives, under the same clips, origins and raster modes as the columns above.
TEST(GfxClip, RowBatchFillsWhatOneFillPerRowFills) {
    struct Log {
        std::vector<RECT> rects;
        static void Add(void* ctx, const RECT& r) { static_cast<Log*>(ctx)->rects.push_back(r); }
    };
    const Region rect(RECT{5, 4, 57, 41});
    const Region ragged = Region::Combine(rect, Region(RECT{0, 0, 1, 1}), RGN_OR);
    for (const Region* clip : {&rect, &ragged, static_cast<const Region*>(nullptr)}) {
        for (int rop : {R2_COPYPEN, R2_XORPEN, R2_NOT, R2_MERGEPEN}) {
            for (POINT org : {POINT{0, 0}, POINT{4, -3}}) {
                Surface sb(64, 48, kWhite), sc(64, 48, kWhite);
                DC batch(&sb, POINT{1, 2}, Region(RECT{0, 1, 62, 48}));
                DC single(&sc, POINT{1, 2}, Region(RECT{0, 1, 62, 48}));
                Log lb, ls;
                batch.SetDirtyListener(&Log::Add, &lb);
                single.SetDirtyListener(&Log::Add, &ls);
                for (DC* d : {&batch, &single}) {
                    if (clip) d->SelectClipRgn(clip);
                    d->SetROP2(rop);
                    d->SetViewportOrg(org.x, org.y);
                }
                uint32_t seed = 17;
                auto next = [&](int lo, int hi) {
                    seed = seed * 1103515245u + 12345u;
                    return lo + static_cast<int>((seed >> 16) % static_cast<uint32_t>(hi - lo));
                };
                for (int round = 0; round < 8; ++round) {
                    // Widths across the clip, zero and negative (mirrored) ones too.
                    const int x0 = next(-6, 60), y0 = next(-8, 50), count = next(1, 30);
                    // Round 5 has zero width and round 6 a width of -1 to -19; the others are 1 to
                    // 69 wide.
                    const int width = round == 5 ? 0 : round == 6 ? -next(1, 20) : next(1, 70);
                    std::vector<COLORREF> colour(count);
                    for (COLORREF& c : colour) c = RGB(next(0, 256), next(0, 256), next(0, 256));
                    batch.FillRows(x0, y0, width, count, colour.data());
                    // Unlike the column test, nothing is skipped: FillRows has to treat zero and
                    // negative widths the way FillSolidRect does.
                    for (int i = 0; i < count; ++i) single.FillSolidRect(x0, y0 + i, width, 1, colour[i]);
                    ASSERT_TRUE(sb.SamePixels(sc)) << "rop " << rop << " round " << round;
                    EXPECT_EQ(batch.GetBkColor(), single.GetBkColor());
                }
                // Dirty reports are compared one by one, so a batch may not merge its rows into a
                // single larger rectangle when the single fills report them separately.
                ASSERT_EQ(lb.rects.size(), ls.rects.size());
                for (size_t i = 0; i < lb.rects.size(); ++i) EXPECT_TRUE(EqualRect(&lb.rects[i], &ls.rects[i])) << i;
                EXPECT_EQ(sb.GetColor(0, 0), kWhite);
            }
        }
    }
}

// A font with an escapement turns its text about the reference point (900: the
// text runs upwards, its glyphs left of the point); a pie slice fills only its
// angle, and the same start and end fill the whole ellipse.
TEST(GfxText, TurnedTextAndPieSlices) {
    Canvas cv(120, 120);
    // Escapement is in tenths of a degree counter-clockwise, so 900 is a quarter turn.
    HFONT up = CreateFont(20, 0, 900, 900, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    HGDIOBJ old = cv.dc.SelectObject(static_cast<HGDIOBJ>(up));
    cv.dc.SetBkMode(TRANSPARENT);
    cv.dc.SetTextColor(kBlack);
    cv.dc.SetTextAlign(TA_LEFT | TA_BASELINE);
    const SIZE extent = cv.dc.GetTextExtent("Hello");
    cv.dc.TextOut(60, 100, "Hello");
    int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            if (cv.s.GetColor(x, y) != kWhite)
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    // If nothing was drawn, the start values of the bounds would make the checks below
    // meaningless.
    ASSERT_GE(maxX, 0);
    EXPECT_GT(maxY - minY, 2 * (maxX - minX));  // upright: taller than wide
    EXPECT_LE(maxY, 101);
    // The measured width now runs upwards from the baseline point at y = 100, with 2 pixels of
    // slack.
    EXPECT_GE(minY, 100 - extent.cx - 2);
    EXPECT_LE(maxX, 61);  // the letters lie left of the point
    EXPECT_GE(minX, 60 - extent.cy - 1);
    // The old font goes back into the DC before the new one is deleted.
    cv.dc.SelectObject(old);
    DeleteObject(static_cast<HGDIOBJ>(up));

    Canvas pie(100, 100);
    Pen pen(PS_SOLID, 1, kRed);
    Brush brush(kRed);
    pie.dc.SelectObject(&pen);
    pie.dc.SelectObject(&brush);
    // The slice runs counter-clockwise from the direction of the first point, 100,50, to that of
    // the second, 50,0. Just the upper right quarter is filled, as the samples from the four
    // quarters show.
    ASSERT_TRUE(Pie(&pie.dc, 0, 0, 100, 100, 100, 50, 50, 0));  // from the right round to the top
    EXPECT_EQ(pie.s.GetColor(75, 25), kRed);
    EXPECT_EQ(pie.s.GetColor(25, 25), kWhite);
    EXPECT_EQ(pie.s.GetColor(75, 75), kWhite);
    EXPECT_EQ(pie.s.GetColor(25, 75), kWhite);
    Pie(&pie.dc, 0, 0, 100, 100, 100, 50, 100, 50);
    EXPECT_EQ(pie.s.GetColor(25, 75), kRed);
    EXPECT_EQ(pie.s.GetColor(2, 2), kWhite);  // outside the ellipse
}
