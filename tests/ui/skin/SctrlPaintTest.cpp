// Painting of skinned windows on headless pixels: fader handle position, knob
// marker, scroll-bar thumb, the key colour at zoom 1 and 0.5, and the 24-bit scaler.
#include <cstring>

#include "SkinTestSupport.h"
#include "ui/StringPathUtils.h"

namespace {
namespace pg = plat::gfx;
using skintest::PaintTarget;
using skintest::SolidBmp;

const pg::COLORREF kGrey = pg::RGB(40, 40, 40);

class SctrlPaint : public skintest::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        root = SctrlCreateRoot(SK_WINDOWROOT, 200, 200);
        root->rf->windowFlags |= WF_NOFRAMES;
    }
    void TearDown() override {
        SctrlFreeControl(root);
        SkinTest::TearDown();
    }
    SctrlControl* root = nullptr;
};

TEST_F(SctrlPaint, FaderHandleAtAQuarterLiesAt75) {
    ASSERT_TRUE(SolidBmp(dir.File("handle.bmp"), 30, 30, 0xFF0000));
    SctrlControl* f = SctrlAddChild(root, SK_FADER, 10, 20, 30, 130);
    SctrlLoadImage(f, 1, "handle.bmp");
    ASSERT_NE(f->image[1], nullptr);
    f->value = 0.25;
    PaintTarget t(200, 200, kGrey);
    t.Paint(root);
    const int32_t x = 10 + f->geom[0] + 5;
    EXPECT_EQ(t.At(x, 20 + 75), pg::RGB(255, 0, 0));
    EXPECT_EQ(t.At(x, 20 + 74), kGrey);
    EXPECT_EQ(t.At(x, 20 + 104), pg::RGB(255, 0, 0));
    EXPECT_EQ(t.At(x, 20 + 105), kGrey);
}

// A horizontal slider without a handle picture: with a handle length of 8 or more it
// shows a handle of that length in its fill colour where the value puts it; with a
// short one (the default) it fills a bar up to the value.
TEST_F(SctrlPaint, HorizontalSliderDrawsItsHandleOrItsBar) {
    constexpr pg::COLORREF kFill = pg::RGB(90, 160, 250);
    struct Case {
        int32_t handle;
        int32_t firstLit, lastLit;  // the lit run along the middle row
    };
    // 200 wide at x 0, value 0.25: a 32-pixel handle at (200 - 32) * 0.25 = 42; the bar
    // fills from 1 to (200 - 2) * 0.25 + 1 = 50.
    for (const Case& c : {Case{32, 42, 73}, Case{3, 1, 49}}) {
        SctrlControl* own = SctrlCreateRoot(SK_WINDOWROOT, 200, 200);
        own->rf->windowFlags |= WF_NOFRAMES;
        SctrlControl* f = SctrlAddChild(own, SK_HFADER, 0, 50, 200, 12);
        f->geom[0] = c.handle;
        f->fillColor = f->fillColorDefault = static_cast<int32_t>(kFill);
        f->value = 0.25;
        PaintTarget t(200, 200, kGrey);
        t.Paint(own);
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < 200; ++x)
            if (t.At(x, 56) == kFill) {
                if (first < 0) first = x;
                last = x;
            }
        EXPECT_EQ(first, c.firstLit) << c.handle;
        EXPECT_EQ(last, c.lastLit) << c.handle;
        SctrlFreeControl(own);
    }
}

TEST_F(SctrlPaint, KnobMarkerByValue) {
    SctrlControl* k = SctrlAddChild(root, SK_KNOB, 40, 40, 32, 32);
    k->fillColor = k->fillColorDefault = pg::RGB(0, 255, 0);
    const int32_t cx = 40 + 16, cy = 40 + 16;
    struct Case {
        double value;
        int32_t onX, onY, offX, offY;  // a point on the marker, one away from it
    } cases[] = {
        {0.5, cx, cy - 6, cx + 6, cy},  // straight up
        {0.2, cx - 6, cy, cx, cy - 6},  // (4 - 1) pi / 3 = 180 degrees: left
        {0.8, cx + 6, cy, cx, cy - 6},  // 0 degrees: right
    };
    for (const Case& c : cases) {
        k->value = c.value;
        PaintTarget t(200, 200, kGrey);
        t.Paint(root);
        const bool on = t.At(c.onX, c.onY) == pg::RGB(0, 255, 0) || t.At(c.onX - 1, c.onY) == pg::RGB(0, 255, 0) ||
                        t.At(c.onX, c.onY - 1) == pg::RGB(0, 255, 0);
        EXPECT_TRUE(on) << c.value;
        EXPECT_EQ(t.At(c.offX, c.offY), kGrey) << c.value;
    }
}

TEST_F(SctrlPaint, ScrollThumbOverSixteenStripsInPairs) {
    SctrlControl* s = SctrlAddChild(root, SK_SCROLLBAR, 20, 100, 102, 14);
    s->frames = 0;
    root->rf->stripCount = 16, root->rf->visibleStrips = 8, root->rf->firstVisible = 4;
    PaintTarget t(200, 200, kGrey);
    t.Paint(root);
    const pg::COLORREF thumb = static_cast<pg::COLORREF>(s->clrScroll);
    // The thumb runs from 26 to 76 (its drawn face one pixel inside each end).
    EXPECT_EQ(t.At(20 + 28, 107), thumb);
    EXPECT_EQ(t.At(20 + 74, 107), thumb);
    EXPECT_EQ(t.At(20 + 25, 107), kGrey);
    EXPECT_EQ(t.At(20 + 76, 107), kGrey);
}

TEST_F(SctrlPaint, KeyColourIsTransparentOnlyAtZoomOne) {
    // Left half magenta, right half blue.
    std::vector<uint32_t> px(8 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) px[y * 8 + x] = x < 4 ? 0xFF00FF : 0x0000FF;
    ASSERT_TRUE(WriteBmp24(dir.File("key.bmp"), 8, 8, px));
    SctrlControl* img = SctrlAddChild(root, SK_IMAGE, 40, 40, 8, 8);
    SctrlLoadImage(img, 0, "key.bmp");
    ASSERT_NE(img->image[0], nullptr);
    SetBitmapTransparency(img->image[0], pg::RGB(255, 0, 255));
    {
        PaintTarget t(200, 200, kGrey);
        t.Paint(root);
        EXPECT_EQ(t.At(41, 41), kGrey);
        EXPECT_EQ(t.At(46, 41), pg::RGB(0, 0, 255));
    }
    root->rf->paintMode = 3, root->rf->zoomX = root->rf->zoomY = 0.5;
    PaintTarget t(200, 200, kGrey);
    t.Paint(root);
    EXPECT_EQ(t.At(20, 20), pg::RGB(255, 0, 255));  // scaled and opaque
    EXPECT_EQ(t.At(23, 21), pg::RGB(0, 0, 255));
    EXPECT_EQ(t.At(19, 19), kGrey);
}

TEST_F(SctrlPaint, CachedBackgroundsPaintWhatDirectDrawingPaints) {
    ASSERT_TRUE(WriteSkinFixture(dir.Path()));
    SafeStrCopy(root->rf->store->path, dir.Path().c_str(), 260);
    // The root's background shows through the knob's corners; caches compose it from the
    // root's image (mode 2) or the nearest container's (mode 3: the group has none).
    SctrlLoadImage(root, 0, "bg.bmp");
    SctrlControl* group = SctrlAddChild(root, SK_GROUP, 0, 0, 200, 200);
    SctrlControl* knob = SctrlAddChild(group, SK_KNOB, 30, 30, 32, 32);
    SctrlLoadImage(knob, 1, "knob.bmp");
    SetBitmapTransparency(knob->image[1], pg::RGB(255, 0, 255));
    knob->value = 0.3;
    SctrlControl* fader = SctrlAddChild(group, SK_FADER, 100, 20, 30, 130);
    SctrlLoadImage(fader, 0, "fader_track.bmp");
    SctrlLoadImage(fader, 1, "handle.bmp");
    fader->value = 0.6;
    PaintTarget direct(200, 200, kGrey);
    direct.Paint(root);
    for (int mode : {1, 2, 3}) {
        knob->cacheMode = fader->cacheMode = mode;
        knob->state |= ST_STALE, fader->state |= ST_STALE;
        PaintTarget first(200, 200, kGrey), second(200, 200, kGrey);
        first.Paint(root);  // builds the caches
        second.Paint(root);  // draws from them
        EXPECT_NE(knob->image[9], nullptr) << mode;
        const pg::RECT k{30, 30, 62, 62}, f{100, 20, 130, 150};
        for (const pg::RECT& r : {k, f}) {
            EXPECT_TRUE(first.bitmap.surface.Crop(r).SamePixels(direct.bitmap.surface.Crop(r))) << mode << " at " << r.left;
            EXPECT_TRUE(second.bitmap.surface.Crop(r).SamePixels(direct.bitmap.surface.Crop(r))) << mode;
        }
    }
}

TEST_F(SctrlPaint, MeterBarLitPartOffPartAndPeak) {
    ASSERT_TRUE(SolidBmp(dir.File("on.bmp"), 10, 100, 0xFF0000));
    ASSERT_TRUE(SolidBmp(dir.File("off.bmp"), 10, 100, 0x0000FF));
    SctrlControl* m = SctrlAddChild(root, SK_PEAKMETER, 20, 50, 10, 100);
    SctrlLoadImage(m, 0, "off.bmp");
    SctrlLoadImage(m, 1, "on.bmp");
    m->meterFlags = 0x8 | 0x10;
    m->level = 0.3, m->peakHold = 0.8;
    PaintTarget t(200, 200, kGrey);
    t.Paint(root);
    const pg::COLORREF red = pg::RGB(255, 0, 0), blue = pg::RGB(0, 0, 255);
    EXPECT_EQ(t.At(25, 149), red);       // bottom row lit
    EXPECT_EQ(t.At(25, 150 - 30), red);  // the 30th row from the bottom
    EXPECT_EQ(t.At(25, 150 - 31), blue);
    EXPECT_EQ(t.At(25, 150 - 80), red);  // the peak line, 2 rows
    EXPECT_EQ(t.At(25, 150 - 79), red);
    EXPECT_EQ(t.At(25, 150 - 81), blue);
    EXPECT_EQ(m->lastLevel, 30);
    // Falling to 0.1 incrementally redraws rows 10 to 30 unlit.
    m->level = 0.1, m->peakHold = 0;
    root->rf->dc = &t.dc;
    SctrlDrawMeterBar(m, &t.dc, 1, 0);
    root->rf->dc = nullptr;
    EXPECT_EQ(t.At(25, 150 - 10), red);
    EXPECT_EQ(t.At(25, 150 - 11), blue);
    EXPECT_EQ(t.At(25, 150 - 30), blue);
}

// Bottom-up 24-bit rows, padded to 4 bytes.
std::vector<uint8_t> Rows24(int32_t w, int32_t h, const std::vector<uint32_t>& topDown) {
    const int32_t stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = topDown[y * w + x];
            uint8_t* d = out.data() + (h - 1 - y) * stride + 3 * x;
            d[0] = p & 0xFF, d[1] = (p >> 8) & 0xFF, d[2] = (p >> 16) & 0xFF;
        }
    return out;
}

TEST_F(SctrlPaint, StretchDib24OfThreeByTwo) {
    // Blue channel only, so that every byte is easy to follow: top row 0, 90, 200;
    // bottom row 30, 60, 100.
    const std::vector<uint32_t> src = {0, 90, 200, 30, 60, 100};
    const std::vector<uint8_t> bits = Rows24(3, 2, src);
    pg::BITMAPINFOHEADER sh{}, dh{};
    DibHeaderForRect(nullptr, &sh);
    sh.biWidth = 3, sh.biHeight = 2;
    struct Case {
        int32_t w, h;
        std::vector<uint32_t> expected;  // top-down blue values
    } cases[] = {
        // 2 x 1: step x 1.5 (column 1 halfway between 60 and 100); the bottom row only.
        {2, 1, {30, 80}},
        // 6 x 4, step 0.5 both ways. Bottom-up: row 0 is the source's bottom row
        // interpolated, row 1 a copy averaged with row 2 (the top row), row 3 a copy.
        {6,
         4,
         {0, 45, 90, 145, 200, 200,        // row 3: copy of row 2
          0, 45, 90, 145, 200, 200,        // row 2: the top source row
          15, 45, 75, 112, 150, 150,       // row 1: (row 0 + row 2) / 2
          30, 45, 60, 80, 100, 100}},      // row 0: the bottom source row
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        ASSERT_TRUE(AllocDib24(&dh, &out, c.w, c.h));
        ASSERT_TRUE(StretchDib24(&sh, bits.data(), &dh, out.data(), 0, 0, c.w, c.h, 0));
        const std::vector<uint8_t> expected = Rows24(c.w, c.h, c.expected);
        EXPECT_EQ(out, expected) << c.w << " x " << c.h;
    }
}

}  // namespace
