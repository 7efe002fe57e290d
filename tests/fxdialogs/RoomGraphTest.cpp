// The offline room simulator's graph painted into a surface: the room envelope's
// shape, the level labels of both scales, every sample drawn below 2048 samples and
// peaks (without the last ten points) above, the envelope's peak at a tenth of the
// width for length 100.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fxdialogs/reverb/RoomGraph.h"
#include "platform/gfx/Objects.h"

namespace pg = plat::gfx;

namespace {

struct RgCanvas {
    pg::HDC dc;
    pg::HBITMAP bitmap, old;
    int w, h;
    RgCanvas(int width, int height) : w(width), h(height) {
        dc = pg::CreateCompatibleDC(nullptr);
        bitmap = pg::CreateCompatibleBitmap(dc, w, h);
        old = dc->SelectObject(bitmap);
    }
    ~RgCanvas() {
        dc->SelectObject(old);
        pg::DeleteObject(bitmap);
        pg::DeleteDC(dc);
    }
    bool Has(int x0, int x1, int y0, int y1, pg::COLORREF c) const {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (dc->GetPixel(x, y) == c) return true;
        return false;
    }
};

// The placeholder of the dialog: plot 36..490 x 148..318.
RoomGraph RgMake() {
    RoomGraph g;
    InitRoomGraph(&g, plat::win::RECT{16, 148, 490, 318}, 2048, pg::RGB(212, 208, 200));
    return g;
}

}  // namespace

TEST(RoomGraph, TheEnvelopeRisesToItsPeakAndFallsToTheLateLevel) {
    RoomGraph g = RgMake();
    EXPECT_EQ(g.x0, 36);
    EXPECT_EQ(g.y1, 318);
    g.shown = g.reference = 10000;
    g.frefl = 50, g.diffusdamp = 0;
    // Length 100: the peak at a tenth of the scale (the early part 10 % of M taken
    // with a single-precision 0.01: 999 of 10000, position 99 of 1000), F^6 at its
    // start, R^6 at its end.
    EXPECT_DOUBLE_EQ(RoomEnvelopeGain(g, 1000, 99), 1.0);
    EXPECT_NEAR(RoomEnvelopeGain(g, 1000, 0), std::pow(0.5, 6), 1e-12);
    EXPECT_NEAR(RoomEnvelopeGain(g, 1000, 1000), std::pow(0.15, 6), 1e-12);
    EXPECT_LT(RoomEnvelopeGain(g, 1000, 98), 1.0);
    EXPECT_LT(RoomEnvelopeGain(g, 1000, 100), 1.0);
    // Length 10 after a change (M the whole response): the peak at the scale's end.
    g.shown = 1000;
    EXPECT_DOUBLE_EQ(RoomEnvelopeGain(g, 500, 499), 1.0);
    EXPECT_LT(RoomEnvelopeGain(g, 500, 498), 1.0);
    // Length 5: the whole width lies in the rising part.
    g.shown = 500;
    EXPECT_LT(RoomEnvelopeGain(g, 500, 500), 1.0);
    // Early 0 is silent before the peak; late 100 stays at 1 after it.
    g.shown = 10000, g.frefl = 0, g.diffusdamp = 100;
    EXPECT_EQ(RoomEnvelopeGain(g, 1000, 50), 0.0);
    EXPECT_DOUBLE_EQ(RoomEnvelopeGain(g, 1000, 900), 1.0);
    DeleteRoomGraphTools(&g);
}

TEST(RoomGraph, LevelLabelsAndRows) {
    RoomGraph g = RgMake();
    struct Case {
        int scale, j;
        const char* label;
    } cases[] = {{1, 0, "0"}, {1, 1, "-1"}, {1, 5, "dB"}, {2, 1, "-17"}, {2, 2, "-35"}, {2, 4, "-80"}, {2, 5, "dB"}};
    for (const Case& c : cases) {
        g.scale = c.scale;
        EXPECT_EQ(RoomGraphLevelLabel(g, c.j), c.label) << c.scale << " " << c.j;
    }
    // Linear: full scale at the top (the response's curve clamped), silence 168 rows down.
    g.scale = 1;
    EXPECT_EQ(RoomGraphRow(g, 1.0, true), 148);
    EXPECT_EQ(RoomGraphRow(g, 0.0, true), 148 + 168);
    EXPECT_EQ(RoomGraphRow(g, 0.5, false), static_cast<int>(148 + 168 - 167 * 0.5));
    // Logarithmic: full scale two rows down, silence clamped to the bottom.
    g.scale = 2;
    EXPECT_EQ(RoomGraphRow(g, 1.0, true), static_cast<int>(148 + 283 - 38 * std::log10(2.5e7 + 1)));
    EXPECT_EQ(RoomGraphRow(g, 0.0, false), 318);
    EXPECT_EQ(RoomGraphTimeText(0.5), "0.50");
    EXPECT_EQ(RoomGraphTimeText(1234.7), "1234");
    DeleteRoomGraphTools(&g);
}

TEST(RoomGraph, SamplesBelowTwoThousandPointsArePlottedOneByOne) {
    const pg::COLORREF green = pg::RGB(0, 255, 0), cyan = pg::RGB(0, 255, 255);
    struct Case {
        int64_t length, spike;
        bool shown;
    } cases[] = {{1000, 995, true}, {4096, 4090, false}, {4096, 2048, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        RgCanvas canvas(520, 340);
        RoomGraph g = RgMake();
        std::vector<float> samples(static_cast<size_t>(c.length), 0.0f);
        samples[static_cast<size_t>(c.spike)] = 32767.0f;
        g.shown = g.reference = c.length;
        g.rate = 44100;
        PaintRoomGraph(canvas.dc, &g, samples.data(), c.length, nullptr);
        // Unit envelope: the spike reaches the top rows at its time.
        const int x = static_cast<int>(g.x0 + static_cast<double>(c.spike) * (g.x1 - g.x0) / c.length);
        EXPECT_EQ(canvas.Has(x - 2, x + 2, g.y0, g.y0 + 5, green), c.shown);
        // Nothing else of the response stands above the bottom row.
        EXPECT_FALSE(canvas.Has(g.x0 + 1, x - 4, g.y0 + 1, g.y0 + 160, green));
        // The envelope (gain 1 everywhere) lies on the row of full scale.
        EXPECT_TRUE(canvas.Has(g.x0 + 100, g.x0 + 110, g.y0, g.y0 + 2, cyan));
        EXPECT_TRUE(g.drawnValid);
        EXPECT_FALSE(RoomGraphChanged(g, nullptr));
        g.lenght = 50;
        EXPECT_TRUE(RoomGraphChanged(g, nullptr));
        DeleteRoomGraphTools(&g);
    }
}

TEST(RoomGraph, TheEnvelopePeaksAtATenthOfTheWidth) {
    RgCanvas canvas(520, 340);
    RoomGraph g = RgMake();
    g.frefl = 30, g.diffusdamp = 20, g.lenght = 100;
    g.shown = g.reference = 100000;
    std::vector<float> samples(100000, 0.0f);
    PaintRoomGraph(canvas.dc, &g, samples.data(), 100000, nullptr);
    const pg::COLORREF cyan = pg::RGB(0, 255, 255);
    int topRow = 1 << 20, topX = -1;
    for (int x = g.x0; x < g.x1; ++x)
        for (int y = g.y0; y <= g.y1; ++y)
            if (canvas.dc->GetPixel(x, y) == cyan && y < topRow) topRow = y, topX = x;
    const int w = g.x1 - g.x0;
    EXPECT_NEAR(topX, g.x0 + w / 10, 2);
    EXPECT_LE(topRow, g.y0 + 2);
    // The "dB" of the level scale stands in the strip: dark text on the dialog's colour.
    int dark = 0;
    for (int y = g.y1 - 16; y < g.y1; ++y)
        for (int x = g.x0 - 20; x < g.x0; ++x) {
            const pg::COLORREF c = canvas.dc->GetPixel(x, y);
            dark += pg::GetRValue(c) + pg::GetGValue(c) + pg::GetBValue(c) < 200;
        }
    EXPECT_GT(dark, 5);
    DeleteRoomGraphTools(&g);
}
