// The impulse-response graph painted into a surface: its level scales, time labels
// by the visible length, the curves and the freehand envelope drawn with the mouse
// in either direction; a press on the border starts nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "fxdialogs/reverb/ImpulseGraph.h"
#include "platform/gfx/Objects.h"

namespace pg = plat::gfx;

namespace {

struct IgCanvas {
    pg::HDC dc;
    pg::HBITMAP bitmap, old;
    IgCanvas(int w, int h) {
        dc = pg::CreateCompatibleDC(nullptr);
        bitmap = pg::CreateCompatibleBitmap(dc, w, h);
        old = dc->SelectObject(bitmap);
    }
    ~IgCanvas() {
        dc->SelectObject(old);
        pg::DeleteObject(bitmap);
        pg::DeleteDC(dc);
    }
};

ConvGraph IgGraph() {
    ConvGraph g;
    InitConvGraph(&g, plat::win::RECT{20, 30, 560, 266}, true);  // plot 40..560 x 30..266
    g.rate = 44100;
    return g;
}

}  // namespace

TEST(ImpulseGraph, LevelScalesMapAndClamp) {
    const ConvGraph g = IgGraph();
    EXPECT_EQ(g.rect.left, 40);
    const int32_t h = 236;
    // Linear: 1 lies 0.1964 h below the top; 0 at the bottom.
    EXPECT_EQ(ConvValueToY(g, 1, 1.0), static_cast<int32_t>(30 + h - 0.8035714285714286 * h));
    EXPECT_EQ(ConvValueToY(g, 1, 0.0), 266);
    EXPECT_NEAR(ConvYToValue(g, 1, ConvValueToY(g, 1, 0.5)), 0.5, 0.01);
    // Decibels: 0 dB 33 pixels down, 11 pixels a dB above, 2 below; +6 dB clamps to the top.
    EXPECT_EQ(ConvValueToY(g, 2, 1.0), 63);
    EXPECT_EQ(ConvValueToY(g, 2, 2.0), 30);
    EXPECT_EQ(ConvValueToY(g, 2, 0.0), 266);
    EXPECT_EQ(ConvValueToY(g, 2, 0.1), 63 + 40);
    EXPECT_NEAR(ConvYToValue(g, 2, 30), std::pow(10.0, 3.0 / 20.0), 1e-9);
    EXPECT_NEAR(ConvYToValue(g, 2, 103), 0.1, 1e-9);
    // Any other axis: the top, and value 1.
    EXPECT_EQ(ConvValueToY(g, 3, 0.2), 30);
    EXPECT_EQ(ConvYToValue(g, 3, 200), 1.0);
    // Level labels of the decibel axis: +3 at the top.
    EXPECT_EQ(ConvLevelLabel(g, 2, 0), "3");
}

TEST(ImpulseGraph, TimeLabelsFollowTheVisibleLength) {
    ConvGraph g = IgGraph();
    ConvGraphView v;
    v.length = 441;  // 10 ms
    EXPECT_STREQ(ConvTimeLabelFormat(g, v), "%#.4f");
    EXPECT_EQ(ConvTimeLabel(g, v, 0), "0.0000");
    v.length = 441000;  // 10 s
    EXPECT_STREQ(ConvTimeLabelFormat(g, v), "%#.1f");
    v.length = 44100;
    EXPECT_STREQ(ConvTimeLabelFormat(g, v), "%#.2f");
    EXPECT_EQ(ConvTimeLabel(g, v, 4), "0.50");
    // With a position of 100 ms and scroll 0 the view starts 100 ms before the
    // response: the left edge reads 0, and sample 0 is a tenth of the width in.
    v.positionMs = 100;
    EXPECT_EQ(ConvViewOffset(g, v), -4410);
    EXPECT_EQ(ConvTimeLabel(g, v, 0), "0.00");
    // Scroll 100 ends the view at L.
    v.positionMs = 0;
    v.zoom = 1;
    v.scroll = 100;
    EXPECT_EQ(ConvViewOffset(g, v), 22050);
}

TEST(ImpulseGraph, CurvesArePaintedInTheirColours) {
    const ConvGraph g = IgGraph();
    std::vector<float> ir(4410, 0.0f);
    for (size_t i = 0; i < ir.size(); ++i) ir[i] = static_cast<float>(0.9 * std::exp(-double(i) / 600.0) * ((i % 2) ? 1 : -1));
    IrState env;
    ResetEnvelope(&env, 4410);
    ConvGraphShape s;
    s.samples = ir.data();
    s.count = 4410;
    s.envelope = &env;
    s.shape.latePercent = 50;
    ConvGraphView v;
    v.length = 4410;
    v.axis = 1;
    IgCanvas c(600, 300);
    // While another drawing holds the drawing mutex nothing is drawn.
    const pg::COLORREF untouched = c.dc->GetPixel(310, 160);
    {
        std::promise<void> held, done;
        std::thread other([&] {
            std::lock_guard<std::mutex> lock(ConvGraphDrawingMutex());
            held.set_value();
            done.get_future().wait();
        });
        held.get_future().wait();
        DrawConvGraph(c.dc, g, v, s);
        done.set_value();
        other.join();
    }
    EXPECT_EQ(c.dc->GetPixel(310, 160), untouched);
    EXPECT_EQ(c.dc->GetPixel(300, 20), untouched);
    DrawConvGraph(c.dc, g, v, s);
    // Background inside, the label strip above, the response near the start.
    EXPECT_EQ(c.dc->GetPixel(310, 160), pg::RGB(21, 29, 50));
    EXPECT_EQ(c.dc->GetPixel(300, 160), pg::RGB(67, 91, 137));  // a time division
    EXPECT_EQ(c.dc->GetPixel(300, 20), pg::RGB(6, 7, 12));
    bool red = false, freehand = false, decay = false;
    for (int x = 41; x < 560; ++x)
        for (int y = 30; y <= 266; ++y) {
            const pg::COLORREF p = c.dc->GetPixel(x, y);
            red = red || p == pg::RGB(254, 0, 0);
            freehand = freehand || p == pg::RGB(254, 210, 1);
            decay = decay || p == pg::RGB(1, 202, 230);
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(freehand);
    EXPECT_TRUE(decay);
    // A redraw of columns 41..100 without a response clears the curves there and
    // leaves the picture beside them as it was.
    auto redIn = [&](int from, int to) {
        for (int x = from; x <= to; ++x)
            for (int y = 30; y <= 266; ++y)
                if (c.dc->GetPixel(x, y) == pg::RGB(254, 0, 0)) return true;
        return false;
    };
    ASSERT_TRUE(redIn(41, 100));
    ASSERT_TRUE(redIn(101, 200));
    const pg::COLORREF besideBefore = c.dc->GetPixel(150, 20);
    ConvGraphShape none;
    DrawConvGraph(c.dc, g, v, none, 41, 100);
    EXPECT_FALSE(redIn(41, 100));
    EXPECT_TRUE(redIn(101, 200));
    EXPECT_EQ(c.dc->GetPixel(150, 20), besideBefore);
    // A range beyond the plot is clamped to it: the whole plot is redrawn.
    DrawConvGraph(c.dc, g, v, none, -500, 5000);
    EXPECT_FALSE(redIn(41, 559));
}

TEST(ImpulseGraph, TheMouseDrawsTheEnvelopeInEitherDirection) {
    const ConvGraph g = IgGraph();
    ConvGraphView v;
    v.length = 5200;  // 10 samples a pixel over the 520-pixel plot
    v.axis = 1;
    auto drag = [&](int32_t x0, int32_t x1) {
        IrState st;
        ResetEnvelope(&st, 5200);
        ConvEnvelopeEdit e;
        const int32_t y0 = ConvValueToY(g, 1, 0.5), y1 = ConvValueToY(g, 1, 1.0);
        EXPECT_TRUE(EnvelopeMouseDown(g, v, &st, &e, x0, y0, false));
        EXPECT_TRUE(EnvelopeMouseMove(g, v, &st, &e, x0, y0, false));  // the first move only marks
        EXPECT_TRUE(EnvelopeMouseMove(g, v, &st, &e, x1, y1, false));
        EXPECT_TRUE(EnvelopeMouseUp(&e));
        EXPECT_FALSE(EnvelopeMouseUp(&e));
        return st;
    };
    const IrState forward = drag(100, 200), backward = drag(200, 100);
    // Forward: 0.5 at sample 600 rising to 1 at 1600; backward the other way round.
    int64_t i0 = 0, i1 = 0;
    PointToEnvelope(g, v, 100, 0, &i0, nullptr);
    PointToEnvelope(g, v, 200, 0, &i1, nullptr);
    EXPECT_EQ(i0, 600);
    EXPECT_EQ(i1, 1600);
    int changedForward = 0, changedBackward = 0;
    for (int64_t k = 0; k < 5200; ++k) {
        changedForward += forward.envelope[k] != 0;
        changedBackward += backward.envelope[k] != 0;
    }
    // Every index between the two points is set both ways (1 at one end stores 0).
    EXPECT_GE(changedForward, 999);
    EXPECT_GE(changedBackward, 999);
    EXPECT_NEAR(GetEnvelopeGain(forward, 600), ConvYToValue(g, 1, ConvValueToY(g, 1, 0.5)), 0.002);
    EXPECT_NEAR(GetEnvelopeGain(backward, 1600), ConvYToValue(g, 1, ConvValueToY(g, 1, 0.5)), 0.002);
    EXPECT_NEAR(GetEnvelopeGain(forward, 1100), GetEnvelopeGain(backward, 1100), 0.02);
    EXPECT_EQ(forward.envelope[599], 0);
    EXPECT_EQ(forward.envelope[1601], 0);

    // A press on the border line, or outside, starts nothing.
    IrState st;
    ResetEnvelope(&st, 5200);
    ConvEnvelopeEdit e;
    EXPECT_FALSE(EnvelopeMouseDown(g, v, &st, &e, g.rect.left, 100, false));
    EXPECT_FALSE(EnvelopeMouseDown(g, v, &st, &e, 300, g.rect.bottom, false));
    EXPECT_FALSE(EnvelopeMouseDown(g, v, &st, &e, 10, 100, false));
    EXPECT_FALSE(e.drawing);
    EXPECT_FALSE(EnvelopeMouseMove(g, v, &st, &e, 300, 100, false));
    // Nor while the editor holds the capture.
    EXPECT_FALSE(EnvelopeMouseDown(g, v, &st, &e, 300, 100, true));
    for (int16_t x : st.envelope) ASSERT_EQ(x, 0);
}

// The peak scan over interleaved frames: the largest magnitude and its frame, the
// middle of a silent stretch, the limit that stops the scan, the position advanced.
TEST(ImpulseGraph, ThePeakScanFindsEachStretchsLargestMagnitude) {
    // Stereo frames: frame 3 holds -0.9 on its right channel, frame 6 holds 0.5.
    const std::vector<float> v = {0.1f, 0.0f, 0.2f, -0.3f, 0.0f, 0.0f, 0.4f, -0.9f, 0.0f, 0.0f,
                                  0.0f, 0.0f, 0.5f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        int64_t start, frames, limit;
        float before;
        int64_t consumed, end;
        float peak;
        int64_t at;
    } cases[] = {
        {0, 5, 100, -1.0f, 5, 5, 0.9f, 3},
        {4, 3, 100, -1.0f, 3, 7, 0.5f, 6},
        {7, 3, 100, 0.25f, 3, 10, 0.25f, 8},  // silent: the peak stays, the position is the middle
        {0, 10, 4, -1.0f, 3, 3, 0.3f, 1},     // the limit: position + frames stays below limit - 1
        {5, 4, 5, 0.7f, 0, 5, 0.7f, 5},
    };
    for (const Case& c : cases) {
        int64_t pos = c.start, at = -1;
        float peak = c.before;
        EXPECT_EQ(ScanPeak(v.data(), 2, c.frames, &pos, c.limit, &peak, &at), c.consumed) << c.start;
        EXPECT_EQ(pos, c.end) << c.start;
        EXPECT_FLOAT_EQ(peak, c.peak) << c.start;
        EXPECT_EQ(at, c.at) << c.start;
        // Against a plain search of the consumed frames.
        float best = 0.0f;
        for (int64_t i = c.start * 2; i < (c.start + c.consumed) * 2; ++i) best = std::max(best, std::fabs(v[i]));
        if (best > 0.0f) EXPECT_FLOAT_EQ(peak, best);
    }
}
