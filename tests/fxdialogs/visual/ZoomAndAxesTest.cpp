// The spectrum displays' band edges, zoom ranges and frequency axes: the edges run from
// 40 Hz at a constant ratio (snapped to FFT bins on request), a zoom narrower than
// 50 Hz is refused, the linear spectroscope spreads its zoomed range over the plot, and
// the logarithmic axis puts its ticks where the log10 mapping from the lowest edge does.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "engine/base/Progress.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Surface.h"

namespace {

namespace pg = plat::gfx;

VisuSettings SpectrumKind(int32_t kind, uint32_t setFlags, uint32_t clearFlags) {
    VisuSettings s;
    EXPECT_TRUE(InitVisuSettings(&s, kind, 0));
    s.flags = (s.flags | setFlags) & ~clearFlags;
    return s;
}

TEST(VisuZoomAndAxes, BandEdgesStartAtFortyHertzWithAConstantRatio) {
    struct Case {
        uint32_t flags;
        int32_t rate, bands;
    };
    for (const Case c : {Case{0, 44100, 50}, Case{0x100000, 44100, 50}, Case{0x100000, 48000, 31}, Case{0, 22050, 8}}) {
        SCOPED_TRACE(c.flags + c.rate + c.bands);
        VisualisationFeed feed('R', 2);
        VisuSettings s = SpectrumKind(3, c.flags, 0x200000);
        s.analyzerBands = c.bands;
        VisuDisplay d(&feed, s, c.rate);
        d.BuildBandEdges();
        ASSERT_EQ(d.bandEdges.size(), static_cast<size_t>(c.bands));
        const double half = c.rate / 2.0;
        for (int32_t i = 0; i < c.bands; ++i)
            EXPECT_NEAR(d.bandEdges[static_cast<size_t>(i)],
                        std::pow(10.0, std::log10(40.0) + i * (std::log10(half) - std::log10(40.0)) / c.bands),
                        1e-3 * d.bandEdges[static_cast<size_t>(i)])
                << i;
    }
}

TEST(VisuZoomAndAxes, SnappedBandEdgesNeverLieBetweenTwoBins) {
    VisualisationFeed feed('R', 2);
    VisuSettings s = SpectrumKind(3, 0x200000, 0);
    s.analyzerBands = 60;
    s.fftSize = 1024;
    VisuDisplay d(&feed, s, 44100);
    d.BuildBandEdges();
    ASSERT_EQ(d.bandEdges.size(), 60u);
    const double bin = 44100.0 / 1024;
    EXPECT_FLOAT_EQ(d.bandEdges[0], 40.0f);
    // Every band of the low end, narrower than a bin unsnapped, starts on a bin of its own.
    const double ratio = std::pow(22050.0 / 40, 1.0 / 60);
    int raised = 0;
    for (size_t i = 1; i < d.bandEdges.size(); ++i) {
        EXPECT_GT(d.bandEdges[i], d.bandEdges[i - 1]) << i;
        const double k = d.bandEdges[i] / bin;
        if (std::abs(k - std::round(k)) < 1e-4) ++raised;
        // Two neighbouring edges never fall inside the same bin interval.
        EXPECT_GE(std::floor(d.bandEdges[i] / bin + 1e-6), std::floor(d.bandEdges[i - 1] / bin + 1e-6) + (i > 1 ? 1 : 0))
            << i;
    }
    EXPECT_GT(raised, 5);
    // 40 x ratio lies above the first bin at or above 40 Hz (one bin): it stays; the next
    // edge would lie below the second bin and is raised to it.
    EXPECT_NEAR(d.bandEdges[1], 40.0 * ratio, 1e-3);
    EXPECT_NEAR(d.bandEdges[2], 2 * bin, 1e-3);
    EXPECT_LT(d.bandEdges.back(), 22050.0f);
}

TEST(VisuZoomAndAxes, ZoomRangesNarrowerThanFiftyHertzAreRefused) {
    struct Case {
        int32_t kind;
        bool horizontal;
        double c, d;  // selection on the extent 0..100
        bool taken;
    };
    const Case cases[] = {
        {3, true, 10, 10.2, false},  // 44 Hz at 44.1 kHz
        {3, true, 10, 20, true},     {4, false, 50, 50.2, false}, {4, false, 0, 50, true},
        {2, true, 10, 10.01, true},  // no frequency axis: any range
        {3, false, 10, 10.01, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind * 1000 + c.c);
        VisualisationFeed feed('R', 2);
        VisuDisplay d(&feed, SpectrumKind(c.kind, 0, 0x10), 44100);
        EXPECT_EQ(d.SetZoomRange(0, 100, c.c, c.d, c.horizontal), c.taken);
        const float start = c.horizontal ? d.settings.rangeXStart : d.settings.rangeYStart;
        const float end = c.horizontal ? d.settings.rangeXEnd : d.settings.rangeYEnd;
        EXPECT_FLOAT_EQ(start, c.taken ? static_cast<float>(c.c / 100) : 0.0f);
        EXPECT_FLOAT_EQ(end, c.taken ? static_cast<float>(c.d / 100) : 1.0f);
    }
}

// The whole 1 kHz peak of a sox sine moves across the plot as the zoom range says:
// column (f - start) / (end - start) of the plot width.
TEST(VisuZoomAndAxes, TheLinearSpectroscopeDrawsItsZoomedRange) {
    qortest::ScratchDir dir;
    const std::string path = dir.File("tone.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 32 " + qortest::Quote(path) + " synth 0.3 sine 1000 gain -6"));
    const qortest::WavData w = qortest::ReadWav(path);
    struct Case {
        float start, end;
    };
    for (const Case c : {Case{0, 1}, Case{0, 0.1f}, Case{0.02f, 0.2f}}) {
        SCOPED_TRACE(c.end);
        VisualisationFeed feed('R', 2);
        VisuDisplay d(&feed, SpectrumKind(3, 0, 0x10 | 0x2), 44100);
        d.settings.rangeXStart = c.start, d.settings.rangeXEnd = c.end;
        ASSERT_TRUE(d.CreateAnalyzer());
        const int32_t frames = static_cast<int32_t>(w.samples.size() / 2);
        for (int32_t f = 0; f < frames; f += 1024) {
            feed.WriteBlock(false, false, w.samples.data() + 2 * static_cast<size_t>(f), kFeedFloat, 2, 1024, 0,
                            std::min(1024, frames - f), 0, 0, 0);
            d.RefreshData();
        }
        ASSERT_TRUE(d.haveData);
        const pg::RECT r{0, 0, 500, 220};
        pg::Surface surf(500, 220, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        const pg::RECT plot = d.PlotRect(r);
        const int32_t width = plot.right - plot.left;
        // The tallest column of the trace.
        int32_t bestX = -1, bestTop = INT32_MAX;
        for (int32_t x = plot.left; x < plot.right; ++x)
            for (int32_t y = plot.top; y < plot.bottom; ++y)
                if (surf.GetColor(x, y) == d.settings.waveColor) {
                    if (y < bestTop) bestTop = y, bestX = x;
                    break;
                }
        ASSERT_GE(bestX, 0);
        const double startHz = 22050.0 * c.start, endHz = 22050.0 * c.end;
        const double expected = plot.left + (1000.0 - startHz) / (endHz - startHz) * width;
        const double columnsPerBin = 44100.0 / 2048 / ((endHz - startHz) / width);
        EXPECT_NEAR(bestX, expected, columnsPerBin + 2.0);
    }
}

// The logarithmic axis of the spectroscope: a tick per 10 Hz below 100, per 100 Hz below
// 1 kHz, per 1 kHz below 10 kHz and per 2 kHz above, at left + (log10 f - log10 40) x
// pixels per decade; the decade points two pixels wide, in the labels' near-black.
TEST(VisuZoomAndAxes, TheLogarithmicAxisTicksWhereTheLogMappingPutsThem) {
    for (const int32_t rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        VisualisationFeed feed('R', 2);
        VisuDisplay d(&feed, SpectrumKind(3, 0x10 | 0x2, 0x100000 | 0x200000), rate);
        ASSERT_TRUE(d.CreateAnalyzer());
        const pg::RECT r{0, 0, 520, 200};
        pg::Surface surf(520, 200, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        const pg::RECT plot = d.PlotRect(r);
        const double top = rate / 2.0, perDecade = (plot.right - plot.left) / (std::log10(top) - std::log10(40.0));
        std::set<int32_t> expected;
        int32_t step = 10;
        for (int32_t f = 0; f < top; f += step) {
            if (f == 100) step = 100;
            if (f == 1000) step = 1000;
            if (f == 10000) step = 2000;
            if (f < 40) continue;
            const int32_t x = plot.left + static_cast<int32_t>((std::log10(f) - std::log10(40.0)) * perDecade);
            expected.insert(x);
            if (f == 100 || f == 1000 || f == 10000) expected.insert(x + 1);
        }
        expected.insert(plot.right);  // the top frequency's tick
        // The second tick row below the plot holds only ticks (the labels start a row lower;
        // the dB scale's labels stand right of the plot).
        std::set<int32_t> seen;
        for (int32_t x = plot.left; x <= plot.right; ++x)
            if (surf.GetColor(x, plot.bottom + 1) == pg::RGB(15, 15, 15)) seen.insert(x);  // the label colour
        EXPECT_EQ(seen, expected);
    }
}

}  // namespace

// The scales stand on the window's light grey face with near-black labels; the linear
// spectroscope's 2 kHz columns keep the grid colour above their level, playing or not.
TEST(VisuZoomAndAxes, LabelsAreNearBlackOnTheFaceAndThe2kHzColumnsKeepTheGridColour) {
    const pg::COLORREF label = pg::RGB(15, 15, 15), face = pg::RGB(192, 192, 192);
    VisualisationFeed feed('R', 2);
    VisuDisplay d(&feed, SpectrumKind(3, 0x2, 0x10), 44100);
    d.settings.gridColor = pg::RGB(0, 0, 200);  // told apart from the face
    ASSERT_TRUE(d.CreateAnalyzer());
    const pg::RECT r{0, 0, 520, 200};
    const pg::RECT plot = d.PlotRect(r);
    const int32_t width = plot.right - plot.left;
    const int32_t saved = PlaybackActive;
    for (const int32_t playing : {0, 1}) {
        SCOPED_TRACE(playing);
        PlaybackActive = playing;
        pg::Surface surf(520, 200, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        // Below the plot and right of it: the face, and labels in the label colour.
        int labelPixels = 0, facePixels = 0, other = 0;
        for (int32_t y = plot.bottom + 1; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                const pg::COLORREF c = surf.GetColor(x, y);
                if (c == label) ++labelPixels;
                else if (c == face) ++facePixels;
                else if (c == d.settings.backColor || c == d.settings.gridColor) ++other;
            }
        EXPECT_GT(labelPixels, 100);
        EXPECT_GT(facePixels, 20 * labelPixels / 10);
        EXPECT_EQ(other, 0);
        int rightLabels = 0, leftInk = 0;
        for (int32_t y = plot.top; y < plot.bottom; ++y) {
            for (int32_t x = plot.right + 2; x < r.right; ++x) rightLabels += surf.GetColor(x, y) == label;
            for (int32_t x = r.left; x < plot.left; ++x) leftInk += surf.GetColor(x, y) == label;
        }
        EXPECT_GT(rightLabels, 20) << "the dB labels";
        EXPECT_EQ(leftInk, 0);
        // The 2 kHz columns, at left + f x width / 22050.
        for (int32_t f = 2000; f < 22050; f += 2000) {
            const int32_t x = plot.left + static_cast<int32_t>(int64_t{f} * width / 22050);
            EXPECT_EQ(surf.GetColor(x, plot.top + 3), d.settings.gridColor) << f;
            EXPECT_EQ(surf.GetColor(x + 1, plot.top + 3), d.settings.backColor) << f;
        }
    }
    PlaybackActive = saved;
}

// The scales' margins follow the kind and "Show grid": the oscilloscope's labels take 12
// pixels right, the correlation meter 12 left, right and below, the direction meter 12
// below, the spectrogram 4 around and 25 right, the other kinds 4 left and above, 22
// right and 12 below; the phase display and the tuner take none, and without the grid
// no kind does. The linear axes add their 11-pixel row (below the spectroscope, beside
// the spectrogram) in an area more than 20 pixels high or wide.
TEST(VisuZoomAndAxes, EachKindTakesItsScalesMarginsOnlyWithTheGrid) {
    struct Case {
        int32_t kind;
        uint32_t set, clear;
        pg::RECT plot;  // in a 300 x 200 area
    } const cases[] = {
        {1, 0x2, 0, {0, 0, 300, 200}},                 // whole steps of 10: no cut
        {0, 0x2, 0, {4, 0, 284, 200}},                 // 288 cut to 280, centred
        {6, 0x2, 0, {12, 0, 288, 188}},
        {7, 0x2, 0, {0, 0, 300, 188}},
        {9, 0x2, 0, {0, 0, 300, 200}},
        {8, 0x2, 0, {4, 4, 278, 188}},
        {2, 0x2, 0x400, {4, 4, 278, 188}},
        {2, 0x402, 0, {26, 14, 278, 188}},             // the value boxes left and above
        {2, 0x400, 0x2002, {22, 10, 278, 190}},        // boxes without the grid: all sides
        {2, 0x2400, 0x2, {23, 10, 278, 190}},          // ... and one more left with RMS
        {3, 0x12, 0, {4, 4, 278, 188}},                // logarithmic: no axis row
        {3, 0x2, 0x10, {4, 4, 278, 177}},              // linear: the axis row below
        {3, 0, 0x12, {0, 0, 300, 189}},
        {4, 0x12, 0, {4, 4, 275, 196}},
        {4, 0x2, 0x10, {4, 4, 264, 196}},              // linear: the axis column beside
        {4, 0, 0x12, {0, 0, 289, 200}},
        {6, 0, 0x2, {0, 0, 300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " +" << std::hex << c.set << " -" << c.clear);
        VisualisationFeed feed('P', 2);
        VisuDisplay d(&feed, SpectrumKind(c.kind, c.set, c.clear), 44100);
        const pg::RECT p = d.PlotRect(pg::RECT{0, 0, 300, 200});
        EXPECT_EQ(p.left, c.plot.left);
        EXPECT_EQ(p.top, c.plot.top);
        EXPECT_EQ(p.right, c.plot.right);
        EXPECT_EQ(p.bottom, c.plot.bottom);
    }
}

// The linear axes: zoomed to 1000 Hz the spectroscope ticks every 100 Hz on its axis
// row at left + (f - start) x width / span, labels one row lower; the spectrogram's
// labels stand in their 25-pixel face band right of the axis column, right-aligned at
// its end, at bottom - offset - 4 for f = 0, 1 k, 2 k ...
TEST(VisuZoomAndAxes, TheLinearAxesTickAndLabelWhereTheirFrequenciesLie) {
    const pg::COLORREF label = pg::RGB(15, 15, 15), face = pg::RGB(192, 192, 192);
    {
        VisualisationFeed feed('P', 2);
        VisuDisplay d(&feed, SpectrumKind(3, 0x2, 0x10), 44100);
        d.settings.rangeXStart = 0.0f;
        d.settings.rangeXEnd = static_cast<float>(1000.0 / 22050.0);
        const pg::RECT r{0, 0, 300, 200};
        const pg::RECT p = d.PlotRect(r);
        pg::Surface surf(300, 200, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        const int32_t start = 0, end = static_cast<int32_t>(22050.0 * d.settings.rangeXEnd), span = end - start;
        const int32_t width = p.right - p.left;
        std::set<int32_t> expected, seen;
        for (int32_t f = 0;; f += 100) {
            const int32_t offset = (f - start) * width / span;
            if (offset > width) break;
            expected.insert(p.left + offset);
        }
        for (int32_t x = 0; x < r.right; ++x)
            if (surf.GetColor(x, p.bottom + 11) == label) seen.insert(x);
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(expected.size(), 11u);
        int ink = 0;
        for (int32_t y = p.bottom + 13; y < r.bottom; ++y)
            for (int32_t x = 0; x < r.right; ++x) ink += surf.GetColor(x, y) == label;
        EXPECT_GT(ink, 30) << "the labels under the ticks";
    }
    {
        VisualisationFeed feed('P', 2);
        VisuDisplay d(&feed, SpectrumKind(4, 0x2, 0x10), 44100);
        const pg::RECT r{0, 0, 300, 200};
        const pg::RECT p = d.PlotRect(r);
        pg::Surface surf(300, 200, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        const int32_t bandLeft = p.right + 11, bandRight = bandLeft + 25;
        ASSERT_EQ(bandRight, r.right);
        // Each label's rows: ink in the band, none beyond the band's left edge; the band
        // is the face elsewhere.
        const int32_t length = p.bottom - p.top + 1, span = 22050;
        int inked = 0;
        for (int32_t f = 0; f <= 22050; f += 1000) {
            const int32_t y = p.bottom - f * length / span - 4;
            int ink = 0;
            for (int32_t yy = std::max(0, y); yy < std::min(200, y + 10); ++yy)
                for (int32_t x = bandLeft; x < bandRight; ++x) ink += surf.GetColor(x, yy) == label;
            inked += ink > 0;
        }
        EXPECT_GE(inked, 5) << "labels stand where their frequencies lie";
        int band = 0, other = 0;
        for (int32_t y = p.top - 4; y < p.bottom + 4; ++y)
            for (int32_t x = bandLeft; x < bandRight; ++x) {
                const pg::COLORREF c = surf.GetColor(x, y);
                band += c == face;
                other += c != face && c != label && ((c & 0xFF) != ((c >> 8) & 0xFF) || ((c >> 8) & 0xFF) != ((c >> 16) & 0xFF));
            }
        EXPECT_GT(band, 25 * (p.bottom - p.top) / 2);
        EXPECT_EQ(other, 0) << "only the face and the labels' greys";
    }
}
