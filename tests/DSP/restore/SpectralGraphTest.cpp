// The offline FFT filter's graph and the noise graph: the filter axis, the note
// names, partial and skipped paints on a surface, the noise graph's fixed view,
// and freehand strokes turned into filter and target values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/restore/SpectralGraph.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"

namespace pg = plat::gfx;

namespace {

struct SpectralGraphFixture : ::testing::Test {
    void SetUp() override {
        GetFftFilterSettings() = FftFilterSettings{};
        GetFftFilterCurves() = FftFilterCurves{};
        AllocFftFilterCurves();
        FftFilterCurves& c = GetFftFilterCurves();
        c.graphSize = 2048, c.spectrumMin = 0.01f, c.spectrumMax = 100.0f;
        for (FftCurveSet& s : c.sets)
            for (int32_t k = 0; k <= 1024; ++k) s.analysis[k] = 1.0f + k % 7, s.target[k] = s.analysis[k];
        CreateOfflineGraphPens(40, 30, 540, 270, 44100);
    }
    void TearDown() override {
        DeleteOfflineGraphPens();
        FreeFftFilterCurves();
    }
    pg::Surface surface{600, 300, pg::RGB(1, 2, 3)};
    pg::DC dc{&surface, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, 600, 300})};
};

TEST_F(SpectralGraphFixture, FilterAxisZeroLineAndNoteNames) {
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    // 30 dB of 144 puts the zero line at 30/144 of the height; when a grid line of
    // the axis (height / divisions apart) above it then lands within 4 pixels of
    // the top edge, the zero line moves so that it meets the edge: over 90 pixels
    // 19 becomes 22, over 144 pixels from 20 no grid line comes near and 50 stays.
    struct Case {
        int16_t top, bottom;
        float zero;
    } cases[] = {{20, 164, 50.0f}, {0, 90, 22.0f}, {10, 250, 60.0f}};
    for (const Case& c : cases) {
        f.top = c.top, f.bottom = c.bottom;
        PlaceFilterZeroLine();
        EXPECT_EQ(GetOfflineGraphScale().zeroLine, c.zero) << c.bottom;
    }
    // 30 dB over 50 - 20 pixels, times the filter zoom 500 / 1000 + 1.
    f.top = 20, f.bottom = 164;
    PlaceFilterZeroLine();
    EXPECT_FLOAT_EQ(GetOfflineGraphScale().pixelsPerDb, 1.5f);
    const std::pair<const char*, const char*> notes[] = {{"0.", "A5"},   {"-0.", "A5"},  {"-69.", "C0"}, {"-68.", "C0#"},
                                                         {"-87.", "  "}, {"-70.", "  "}, {"71.", "G11#"}, {"72.", "A11"},
                                                         {"3.", "C6"},   {"73.", "old"}, {"-88.", "old"}};
    for (const auto& [index, name] : notes) {
        std::string out = "old";
        NoteNameFromSemitone(index, &out);
        EXPECT_EQ(out, name) << index;
    }
}

// The frequency axis of the real-time editors and of the offline dialogs, drawn by
// the one routine: the last Hz label 10 pixels left of its division in a real-time
// editor and at it offline, the vertical lines to one pixel below the bottom edge
// in a real-time editor (so the bottom row is drawn) and to the edge offline.
TEST_F(SpectralGraphFixture, TheFrequencyAxisOfBothLayouts) {
    FftFilterSettings& st = GetFftFilterSettings();
    st.Gitter = 2, st.Notes_vs_kHz = 1, st.Freq_lin_vs_log = 1;
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    UpdateOfflineGraphScale();
    struct Case {
        int32_t flags;
        int32_t shift;  // of the last label against the real-time layout
        bool bottomRow;
    } cases[] = {{0, 0, true}, {kAxisOfflineLayout, 10, false}};
    int32_t realTimeRight = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        surface.Fill(pg::RGB(1, 2, 3));
        DrawFrequencyAxis(&dc, f.left, f.right, c.flags);
        // The rightmost label pixel in the band above the graph.
        int32_t right = -1;
        for (int32_t y = f.top - 16; y < f.top; ++y)
            for (int32_t x = 0; x < 600; ++x)
                if (surface.GetColor(x, y) != pg::RGB(1, 2, 3)) right = std::max(right, x);
        ASSERT_GT(right, f.left);
        if (c.flags == 0) realTimeRight = right;
        EXPECT_EQ(right - realTimeRight, c.shift);
        // The line of the middle division (x = left + 3 x 500 / 6 = 290).
        // (a line's end point is not drawn).
        EXPECT_NE(surface.GetColor(290, f.bottom - 1), pg::RGB(1, 2, 3));
        EXPECT_EQ(surface.GetColor(290, f.bottom) != pg::RGB(1, 2, 3), c.bottomRow);
    }
}

TEST_F(SpectralGraphFixture, APartialRedrawRepaintsItsStripAndABusyPainterSkips) {
    ASSERT_TRUE(DrawOfflineFilterGraph(40, 540, &dc, 2048, 5000.0f, 1));
    EXPECT_EQ(surface.GetColor(5, 295), pg::RGB(1, 2, 3));  // outside the bitmap
    // The level labels left of the graph are pure blue, the filter-gain labels right
    // of it take the filter colour.
    int32_t blue = 0, filter = 0;
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 600; ++x) {
            if (x < 40) blue += surface.GetColor(x, y) == pg::RGB(0, 0, 255);
            if (x > 541) filter += surface.GetColor(x, y) == GetOfflineGraphFrame().filter;
        }
    EXPECT_GT(blue, 30);
    EXPECT_GT(filter, 30);
    EXPECT_EQ(FftSettingsChanged(), 0);
    const pg::Surface before = surface;
    for (float& g : GetFftFilterCurves().sets[0].factor) g = 0.25f;
    ASSERT_TRUE(DrawOfflineFilterGraph(200, 250, &dc, 2048, 5000.0f, 1));
    int changedInside = 0;
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 600; ++x) {
            if (surface.GetColor(x, y) == before.GetColor(x, y)) continue;
            ASSERT_GE(x, 200) << y;
            ASSERT_LE(x, 250) << y;
            ++changedInside;
        }
    EXPECT_GT(changedInside, 40);
    const pg::Surface drawn = surface;
    std::lock_guard<std::mutex> busy(OfflineFilterGraphMutex());
    EXPECT_FALSE(DrawOfflineFilterGraph(40, 540, &dc, 2048, 5000.0f, 1));
    for (int32_t y = 0; y < 300; y += 7)
        for (int32_t x = 0; x < 600; x += 7) ASSERT_EQ(surface.GetColor(x, y), drawn.GetColor(x, y));
}

TEST_F(SpectralGraphFixture, TheNoiseGraphShowsEveryBinAtAnyZoom) {
    std::vector<float> analysis(1025, 3.0f), reference(1025, 2.0f);
    analysis[10] = 0.0f;
    NoiseGraphInput in;
    in.n = 2048, in.analysis = analysis.data(), in.reference = reference.data(), in.spectrumMin = 0.5f;
    FftFilterSettings& st = GetFftFilterSettings();
    st.Number_Figures = 3;
    for (int16_t axis : {1, 2})
        for (int16_t zoom : {0, 1, 500, 1000}) {
            st.Freq_lin_vs_log = axis, st.Zoomx = zoom, st.Scrollx = 700.0f;
            DrawNoiseGraph(0, 1000, &dc, in, 1);
            float first = -1.0f, last = -1.0f;
            NoiseGraphBins(&first, &last);
            EXPECT_EQ(first, axis == 1 ? 0.0f : 1.0f);
            EXPECT_EQ(last, 1024.0f);
        }
    EXPECT_EQ(analysis[10], 1.0f);
}

TEST_F(SpectralGraphFixture, FreehandStrokesBecomeFilterOrTargetValues) {
    OfflineGraphScale& s = GetOfflineGraphScale();
    FftFilterSettings& st = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    st.Freq_lin_vs_log = 1, st.Zoomx = 0, st.Scrollx = 0.0f;
    FreehandDrawing = 1;
    BeginFreehandDraw(false, 60, 110);
    FreehandDrawTo(false, 60, 110);
    FreehandDrawTo(false, 80, 100);
    for (int32_t x = 100; x <= 110; ++x) EXPECT_EQ(s.freehand[x], 80 - 2 * (x - 100)) << x;
    EXPECT_EQ(s.freehand[99], 0);
    EXPECT_EQ(s.freehand[111], 0);
    // Outside the graph, or beyond the table, nothing is stored.
    FreehandDrawTo(false, 100, 1200);
    FreehandDrawTo(false, 10, 300);
    EXPECT_EQ(FreehandEdited, 1);
    FreehandDrawing = 0;
    ClearFreehandColumns();
    // Filter mode, dynamic start: a flat stroke at the zero line + 30 pixels.
    st.Mode = 2, st.Edit_Mode = 2;
    UpdateOfflineGraphScale();
    PlaceFilterZeroLine();
    const int16_t y = static_cast<int16_t>(s.zeroLine + 30.0f);
    for (int32_t x = 200; x < 210; ++x) s.freehand[x] = y;
    ApplyFreehandCurve();
    const float gain = std::pow(10.0f, -30.0f / (s.pixelsPerDb * 20.0f));
    const int32_t bin = static_cast<int32_t>(OfflineXToBin(205.0f));
    EXPECT_NEAR(c.sets[1].factor[bin], gain, 1e-5);
    EXPECT_NEAR(c.sets[1].target[bin], gain * c.sets[1].analysis[bin], 1e-5);
    EXPECT_EQ(c.sets[0].factor[bin], 1.0f);
    EXPECT_EQ(c.sets[2].factor[bin], 1.0f);
    // Direct/Match: the drawn level becomes the target; below the threshold the
    // analysis stays, and an analysis of 0 keeps the gain at 1.
    st.Mode = 1, st.Edit_Mode = 3, st.Threshold = -120;
    c.sets[0].analysis[bin] = 0.0f;
    const int32_t other = static_cast<int32_t>(OfflineXToBin(202.0f));
    ApplyFreehandCurve();
    EXPECT_EQ(c.sets[0].factor[bin], 1.0f);
    EXPECT_NEAR(c.sets[0].target[other], OfflineYToLevel(y), 1e-3 * OfflineYToLevel(y));
    EXPECT_NEAR(c.sets[0].factor[other], c.sets[0].target[other] / c.sets[0].analysis[other], 1e-5);
    st.Threshold = 60;  // a level of 10^3 on the analysis scale
    c.sets[0].target[other] = 0.0f;
    ApplyFreehandCurve();
    EXPECT_EQ(c.sets[0].target[other], c.sets[0].analysis[other]);
    EXPECT_EQ(c.sets[0].factor[other], 1.0f);
}

}  // namespace

// After a zoom change the scroll puts the remembered first bin back at the left
// edge, on both frequency axes; without zoom the scroll is 0.
TEST_F(SpectralGraphFixture, AZoomKeepsTheRememberedFirstBinAtTheLeftEdge) {
    FftFilterSettings& st = GetFftFilterSettings();
    OfflineGraphScale& sc = GetOfflineGraphScale();
    struct Case {
        int16_t axis, zoom;
        float firstBin;
    };
    for (const Case& c : {Case{1, 300, 200.0f}, Case{1, 900, 37.5f}, Case{2, 256, 150.0f}, Case{2, 1000, 300.0f}}) {
        st.Freq_lin_vs_log = c.axis, st.Zoomx = c.zoom;
        sc.rememberedFirstBin = c.firstBin;
        ScrollFromFirstBin();
        UpdateOfflineGraphScale();
        EXPECT_NEAR(OfflineXToBin(GetOfflineGraphFrame().left), c.firstBin, 0.01f * c.firstBin)
            << "axis " << c.axis << " zoom " << c.zoom << " scroll " << st.Scrollx;
    }
    st.Freq_lin_vs_log = 1, st.Zoomx = 0, st.Scrollx = 500.0f;
    ScrollFromFirstBin();
    EXPECT_EQ(st.Scrollx, 0.0f);
    // A bin beyond the last left edge the zoom allows stops at the end of the scroll.
    st.Zoomx = 300, sc.rememberedFirstBin = 5000.0f;
    ScrollFromFirstBin();
    EXPECT_EQ(st.Scrollx, 1000.0f);
}

// Zoomx from the zoom exponent: 100 per step on a linear axis, a doubling per step
// on a logarithmic one (an exponent of 0 is no zoom), the exponent and the result
// each kept within 0..1000.
TEST_F(SpectralGraphFixture, TheZoomFollowsTheZoomExponent) {
    FftFilterSettings& st = GetFftFilterSettings();
    OfflineGraphScale& sc = GetOfflineGraphScale();
    const struct {
        int16_t axis;
        int32_t exponent, keptExponent;
        int16_t zoomx;
    } cases[] = {{1, -5, 0, 0}, {1, 3, 3, 300}, {1, 2000, 1000, 1000}, {2, 0, 0, 0}, {2, 1, 1, 2},
                 {2, 9, 9, 512},  {2, 10, 10, 1000}, {2, 1200, 1000, 1000}};
    for (const auto& c : cases) {
        st.Freq_lin_vs_log = c.axis;
        sc.zoomExponent = c.exponent;
        ZoomFromScale();
        EXPECT_EQ(sc.zoomExponent, c.keptExponent) << c.axis << " " << c.exponent;
        EXPECT_EQ(st.Zoomx, c.zoomx) << c.axis << " " << c.exponent;
    }
    sc.zoomExponent = 0;
}

// The noise graph's pieces: the level axis from "SpektrMin" + 2 and "SpektrMax"
// (dB axis: divisor 800, offset H / (B / A - 1), scale offset x 790 / (20 A)), a
// level of 0 drawn at the level 1, levels clamped to the graph; the legend lines
// 48 and 62 pixels below the graph, the analysis first while "ampfaktor" is below
// 1; no window, no paint.
TEST_F(SpectralGraphFixture, TheNoiseGraphsLevelsAndLegendsFollowItsScale) {
    pg::Surface tall{600, 400, pg::RGB(1, 2, 3)};
    pg::DC tallDc{&tall, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, 600, 400})};
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    std::vector<float> analysis(1025, 50.0f), reference(1025, 20.0f);
    NoiseGraphInput in;
    in.n = 2048, in.analysis = analysis.data(), in.reference = reference.data();
    in.spectrumMin = 8.0f, in.spectrumMax = 5000.0f;
    FftFilterSettings& st = GetFftFilterSettings();
    st.Number_Figures = 3, st.Mode = 1, st.dB_lin_vs_log = 2;
    struct Row {
        float amp;
        int analysisLegend, referenceLegend;
    };
    for (const Row& r : {Row{0.5f, 48, 62}, Row{2.0f, 62, 48}}) {
        in.ampFactor = r.amp;
        DrawNoiseGraph(f.left, f.right, &tallDc, in, 1);
        const int x = f.left + 10;
        EXPECT_EQ(tall.GetColor(x, f.bottom + r.analysisLegend), f.spectrum) << r.amp;
        EXPECT_EQ(tall.GetColor(x, f.bottom + r.referenceLegend), f.match) << r.amp;
    }
    const double m = 8.0 + 2.0, a = std::log10(m), b = std::log10((5000.0 + 1.0) * 20.0);
    const double height = f.bottom - f.top, offset = height / (b / a - 1.0), scale = offset * 790.0 / (20.0 * a);
    const double correction = 20.0 * a * scale / 800.0 - offset;
    for (float level : {30.0f, 400.0f, 4000.0f}) {
        const double y = f.bottom - (scale * 20.0 * std::log10(level) / 800.0 - offset - correction);
        EXPECT_NEAR(NoiseLevelToY(level), std::clamp(y, double(f.top), double(f.bottom)), 1e-3) << level;
    }
    EXPECT_EQ(NoiseLevelToY(0.0f), NoiseLevelToY(1.0f));
    EXPECT_EQ(NoiseLevelToY(1e12f), f.top);
    EXPECT_FALSE(DrawNoiseGraphInWindow(f.left, f.right, nullptr, in, 1));
    // Whatever the zoom and scroll hold, the linear axis shows bins 0 .. H and the
    // logarithmic one 1 .. H; a zoom of 0 is stored as 2, and the scroll the noise
    // graph's first bin gives is 0 (its zoom never leaves 0).
    struct View {
        int32_t axis;
        int16_t zoomx;
        float scrollx, first;
    };
    for (const View& v : {View{1, 0, 500.0f, 0.0f}, View{1, 700, 300.0f, 0.0f}, View{2, 0, 900.0f, 1.0f},
                          View{2, 400, 10.0f, 1.0f}}) {
        st.Freq_lin_vs_log = v.axis, st.Zoomx = v.zoomx, st.Scrollx = v.scrollx;
        DrawNoiseGraph(f.left, f.right, &tallDc, in, 1);
        float first = -1.0f, last = -1.0f;
        NoiseGraphBins(&first, &last);
        EXPECT_EQ(first, v.first) << v.axis << " " << v.zoomx;
        EXPECT_EQ(last, 1024.0f) << v.axis << " " << v.zoomx;
        EXPECT_EQ(st.Zoomx, v.zoomx == 0 ? 2 : v.zoomx);
        GetOfflineGraphScale().rememberedFirstBin = 37.0f;
        NoiseScrollFromFirstBin();
        EXPECT_EQ(st.Scrollx, 0.0f) << v.axis << " " << v.zoomx;
    }
    st.Freq_lin_vs_log = 2, st.Zoomx = 0, st.Scrollx = 0.0f;
}

// The offline dialogs' filter axis leaves the zero line where the range puts it
// (Max_Range / (Max_Range - Min_Range) of the height, rounded); a real-time
// editor's view moves it so that a grid line meets the top edge. The pen set
// holds one pen per distinct colour of the frame and is deleted once.
TEST_F(SpectralGraphFixture, TheOfflineZeroLineStaysWhereTheRangePutsIt) {
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    FftFilterSettings& st = GetFftFilterSettings();
    OfflineGraphScale& s = GetOfflineGraphScale();
    st.Max_Range = 30, st.Min_Range = -114;
    struct Row {
        int16_t top, bottom;
    };
    int moved = 0;
    for (const Row& r : {Row{30, 120}, Row{30, 270}, Row{24, 200}}) {
        f.top = r.top, f.bottom = r.bottom;
        const float height = static_cast<float>(r.bottom - r.top);
        const float plain = std::floor(height / 144.0f * 30.0f + r.top + 0.5f);
        float nudged = plain;
        const float step = height / f.filterDivisions;
        for (int n = f.filterDivisions + 30; n >= 1; --n) {
            const float y = std::floor(plain - n * step + 0.5f);
            if (std::fabs(y - r.top) < 4.0f) {
                nudged += r.top - y;
                break;
            }
        }
        moved += nudged != plain;
        s.engineView = false;
        PlaceGraphZeroLine();
        EXPECT_EQ(s.zeroLine, plain) << r.bottom;
        EXPECT_NEAR(s.pixelsPerDb, (plain - r.top) / 30.0f * (st.Zoomy_Filter * 0.001f + 1.0f), 1e-4f);
        // The painter draws with the graph moved 20 pixels below the bitmap's top.
        ASSERT_TRUE(DrawOfflineFilterGraph(f.left, f.right, &dc, 2048, 5000.0f, 1));
        EXPECT_EQ(s.zeroLine, plain - r.top + 20) << r.bottom;
        s.engineView = true;
        PlaceGraphZeroLine();
        EXPECT_EQ(s.zeroLine, nudged) << r.bottom;
        s.engineView = false;
    }
    EXPECT_GT(moved, 0);
    // Black (background, second), red, yellow, cyan and green.
    EXPECT_EQ(OfflineGraphPenCount(), 5);
    DeleteOfflineGraphPens();
    EXPECT_EQ(OfflineGraphPenCount(), 0);
    DeleteOfflineGraphPens();
    EXPECT_EQ(OfflineGraphPenCount(), 0);
}

namespace {

// The noise graph draws its curves in the pens of the curve set Mode names (match
// and spectrum, their dynamic-start or dynamic-end twins), on the rows its level
// axis gives their levels; only the static set draws the legend lines.
TEST_F(SpectralGraphFixture, TheNoiseGraphsPensFollowTheCurveSet) {
    pg::Surface tall{600, 400, pg::RGB(1, 2, 3)};
    pg::DC tallDc{&tall, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, 600, 400})};
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    f.match = pg::RGB(10, 200, 10), f.startMatch = pg::RGB(20, 210, 20), f.endMatch = pg::RGB(30, 220, 30);
    f.spectrum = pg::RGB(200, 10, 10), f.startSpectrum = pg::RGB(210, 20, 20), f.endSpectrum = pg::RGB(220, 30, 30);
    std::vector<float> analysis(1025, 3000.0f), reference(1025, 40.0f);
    NoiseGraphInput in;
    in.n = 2048, in.analysis = analysis.data(), in.reference = reference.data();
    in.spectrumMin = 8.0f, in.spectrumMax = 5000.0f, in.ampFactor = 30.0f;
    FftFilterSettings& st = GetFftFilterSettings();
    st.Number_Figures = 3, st.Edit_Mode = 2, st.dB_lin_vs_log = 2, st.Freq_lin_vs_log = 1;
    struct Row {
        int16_t mode;
        pg::COLORREF match, spectrum;
        bool legends;
    };
    const Row rows[] = {{1, f.match, f.spectrum, true},
                        {2, f.startMatch, f.startSpectrum, false},
                        {3, f.endMatch, f.endSpectrum, false}};
    for (const Row& r : rows) {
        st.Mode = r.mode;
        tall.Fill(pg::RGB(1, 2, 3));
        DrawNoiseGraph(f.left, f.right, &tallDc, in, 1);
        const int x = (f.left + f.right) / 2;
        EXPECT_EQ(tall.GetColor(x, static_cast<int>(NoiseLevelToY(40.0f))), r.match) << r.mode;
        EXPECT_EQ(tall.GetColor(x, static_cast<int>(NoiseLevelToY(3000.0f))), r.spectrum) << r.mode;
        // An "ampfaktor" of 30 draws the reference first: its legend at 48, the analysis' at 62.
        const pg::COLORREF none = pg::RGB(1, 2, 3);
        EXPECT_EQ(tall.GetColor(f.left + 10, f.bottom + 48), r.legends ? r.match : none) << r.mode;
        EXPECT_EQ(tall.GetColor(f.left + 10, f.bottom + 62), r.legends ? r.spectrum : none) << r.mode;
    }
}

}  // namespace

// Drawn as a polyline (Drawmode 1) the spectrum is mapped unclamped: a stretch of
// bins far above the graph's top is left out instead of running along the top
// edge, while the bins inside draw. A level axis that is neither linear nor
// decibel maps to the top.
TEST_F(SpectralGraphFixture, ASpectrumAboveTheGraphIsLeftOutOfThePolyline) {
    FftFilterSettings& st = GetFftFilterSettings();
    st.Freq_lin_vs_log = 1, st.Zoomx = 0, st.Scrollx = 0.0f;
    UpdateOfflineGraphScale();
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    std::vector<float> levels(1025, 1.0f);
    for (int32_t k = 0; k < 512; ++k) levels[k] = 1e9f;  // the left half far above the top
    const pg::Surface before = surface;
    st.Drawmode = 1;
    const pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, pg::RGB(250, 0, 0));
    const pg::HGDIOBJ kept = dc.SelectObject(pen);
    PlotSpectrumCurve(&dc, levels.data(), f.left, f.right);
    dc.SelectObject(kept);
    pg::DeleteObject(pen);
    const int32_t mid = (f.left + f.right) / 2;
    int32_t onTopLeft = 0, drawnRight = 0;
    for (int32_t y = f.top; y <= f.bottom; ++y)
        for (int32_t x = f.left; x <= f.right; ++x) {
            if (surface.GetColor(x, y) == before.GetColor(x, y)) continue;
            if (x < mid - 2 && y <= f.top + 1) ++onTopLeft;
            if (x > mid + 2) ++drawnRight;
        }
    EXPECT_EQ(onTopLeft, 0);
    EXPECT_GT(drawnRight, (f.right - mid) / 2);
    EXPECT_GT(OfflineLevelToY(1e9f, false), -1e6f);
    EXPECT_LT(OfflineLevelToY(1e9f, false), static_cast<float>(f.top));
    EXPECT_EQ(OfflineLevelToY(1e9f, true), static_cast<float>(f.top));
    st.dB_lin_vs_log = 3;
    EXPECT_EQ(OfflineLevelToY(5.0f, false), static_cast<float>(f.top));
}
