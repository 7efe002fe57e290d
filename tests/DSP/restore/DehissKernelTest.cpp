// The offline dehisser's frame rule (threshold, floor, bypass, inverse, empty
// bins), the filter level, the default filter curve, the display curves, and the
// dehisser's graph painted into a surface (labels, figures, the filter layout's
// 0 dB line, partial repaints).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/restore/DehissKernel.h"
#include "DSP/restore/DehisserGraph.h"
#include "DSP/fft/FftServices.h"
#include "DSP/restore/SpectralGraph.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"

namespace {

struct DehissFixture : ::testing::Test {
    FftFilterSettings saved;
    void SetUp() override {
        saved = GetFftFilterSettings();
        GetFftFilterSettings() = FftFilterSettings{};
    }
    void TearDown() override {
        FreeFftFilterCurves();
        GetFftFilterCurves().firstAllocation = 1;
        GetFftFilterSettings() = saved;
    }
    // A frame of two sines: one loud (bin 100), one faint (bin 300), n + 2 floats.
    static std::vector<float> TwoSines(int32_t n, float loud, float faint) {
        std::vector<float> f(static_cast<size_t>(n + 2), 0.0f);
        for (int32_t i = 0; i < n; ++i)
            f[static_cast<size_t>(i)] = loud * static_cast<float>(std::sin(2 * M_PI * 100 * i / n)) +
                                        faint * static_cast<float>(std::sin(2 * M_PI * 300 * i / n));
        return f;
    }
    // The magnitude of bin k of a time frame.
    static float Bin(std::vector<float> f, int32_t n, int32_t k) {
        RealFft(f.data(), n);
        return std::hypot(f[static_cast<size_t>(2 * k)], f[static_cast<size_t>(2 * k + 1)]);
    }
};

TEST(DehissRule, ThresholdFloorAndGains) {
    struct Case {
        float absorption, t;
    } cases[] = {{1, 0.0330f}, {10, 0.4094f}, {100, 69.3f}, {0, 0.0f}, {-5, 0.0f}, {250, 69.3f}};
    for (const Case& c : cases) EXPECT_NEAR(DehissThreshold(c.absorption), c.t, c.t * 2e-3 + 1e-6) << c.absorption;
    struct Floor {
        float mix, d;
    } floors[] = {{0, 1.0f}, {15, 0.1778f}, {30, 0.0316f}, {-5, 1.0f}, {45, 0.0316f}};
    for (const Floor& c : floors) EXPECT_NEAR(DehissFloor(c.mix), c.d, 1e-4) << c.mix;
    // Absorption 0: every gain 1, whatever the reduction.
    for (float m : {1e-4f, 1.0f, 1e4f}) EXPECT_FLOAT_EQ(DehissGain(m, 0.0f, DehissFloor(15), false), 1.0f);
    // Inverse: far below t gain 1, far above close to 0, and the floor plays no part.
    const float t = DehissThreshold(10);
    EXPECT_FLOAT_EQ(DehissGain(t * 1e-3f, t, 0.1778f, true), 1.0f);
    EXPECT_LT(DehissGain(t * 1e4f, t, 0.1778f, true), 1e-3f);
    EXPECT_FLOAT_EQ(DehissGain(t * 2.0f, t, 0.1778f, true), DehissGain(t * 2.0f, t, 0.0316f, true));
    // A bin of 0 + 0i counts as 0.0001 + 0.0001i: below t, the full reduction.
    EXPECT_FLOAT_EQ(DehissGain(0.0001f * std::sqrt(2.0f), t, 0.1778f, false), 0.1778f);
}

TEST_F(DehissFixture, FramesBypassReduceAndInvert) {
    const int32_t n = 2048;
    FftFilterSettings& s = GetFftFilterSettings();
    std::vector<float> work(static_cast<size_t>(n / 2));
    // The loud sine lies far above the threshold of Absorption 100 (69.3), the faint far below.
    const std::vector<float> in = TwoSines(n, 1000.0f, 0.01f);
    s.DehissAbsorption = 100.0f, s.DehissReduction = 30.0f;
    // Bypass: the transforms alone, whatever Inverse says.
    for (int16_t inverse : {0, 1}) {
        s.DehissBypass = 1, s.InverseDehissing = inverse;
        std::vector<float> f = in;
        DehissFrame(f.data(), n, work.data());
        for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(f[static_cast<size_t>(i)], in[static_cast<size_t>(i)], 1e-3f) << i;
    }
    s.DehissBypass = 0, s.InverseDehissing = 0;
    std::vector<float> f = in;
    DehissFrame(f.data(), n, work.data());
    EXPECT_NEAR(Bin(f, n, 300) / Bin(in, n, 300), 0.0316f, 1e-3f);
    EXPECT_NEAR(Bin(f, n, 100) / Bin(in, n, 100), 1.0f, 1e-3f);
    s.InverseDehissing = 1;
    f = in;
    DehissFrame(f.data(), n, work.data());
    EXPECT_NEAR(Bin(f, n, 300) / Bin(in, n, 300), 1.0f, 1e-3f);
    EXPECT_LT(Bin(f, n, 100) / Bin(in, n, 100), 1e-3f);
    // A typed reduction of -5 never boosts: it counts as 0.
    s.InverseDehissing = 0, s.DehissReduction = -5.0f, s.DehissAbsorption = -5.0f;
    f = in;
    DehissFrame(f.data(), n, work.data());
    EXPECT_NEAR(Bin(f, n, 300) / Bin(in, n, 300), 1.0f, 1e-3f);
}

TEST_F(DehissFixture, FilterLevelScalesTheWholeCurveAndTheDisplayCurves) {
    EXPECT_NEAR(OfflineFilterLevelFactor(0.0f), 0.8913f, 1e-4);
    EXPECT_NEAR(OfflineFilterLevelFactor(0.5f), 1.0593f, 1e-4);
    EXPECT_NEAR(OfflineFilterLevelFactor(-40.0f), std::pow(10.0f, -2.05f), 1e-6);
    EXPECT_NEAR(OfflineFilterLevelFactor(20.0f), 10.0f, 1e-4);
    FftFilterSettings& s = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    s.Resolution = 4096;
    c.firstAllocation = 1, c.graphSize = 4096, c.appliedDehissGain = 0.0f;
    AllocFftFilterCurves();
    s.DehissLevel = 25.0f;
    ApplyOfflineFilterLevel();
    EXPECT_EQ(s.DehissLevel, 20.0f);
    // Every one of the 2048 bins of N 4096 takes the level (no step at 1024).
    for (size_t k : {size_t{0}, size_t{1023}, size_t{1024}, size_t{2047}}) EXPECT_NEAR(c.sets[0].factor[k], 10.0f, 1e-4) << k;
    s.DehissLevel = 0.0f;
    ApplyOfflineFilterLevel();
    for (size_t k : {size_t{0}, size_t{2047}}) EXPECT_NEAR(c.sets[0].factor[k], 0.8913f, 1e-4) << k;
    // The display curves: the threshold line o above the smallest level, the
    // spectrum less o, never below 0.0001.
    s.DehissAbsorption = 10.0f;
    c.spectrumMin = 2.0f;
    for (size_t k = 0; k < 2048; ++k) c.sets[0].analysis[k] = k < 10 ? 0.1f : 5.0f;
    ComputeDehisserCurves();
    const float o = std::pow(10.0f, 0.2f) - 1.0f;
    EXPECT_NEAR(c.sets[1].factor[7], 2.0f + o, 1e-5);
    EXPECT_FLOAT_EQ(c.sets[0].target[3], 0.0001f);
    EXPECT_NEAR(c.sets[0].target[500], 5.0f - o, 1e-5);
}

TEST(DehissDefaultCurve, TellingRowsDistinctValuesAndTheTwoRises) {
    std::vector<float> curve(1024);
    FillDefaultFilterCurve(curve.data());
    struct Row {
        int bin;
        float gain;
    } rows[] = {{0, 0.891251f},   {1, 0.967063f},   {4, 0.967943f},   {5, 0.79831f},    {8, 0.531517f},
                {12, 0.361543f},  {16, 0.276276f},  {32, 0.140084f},  {64, 0.070157f},  {128, 0.034833f},
                {256, 0.01724f},  {512, 0.008519f}, {768, 0.005638f}, {1023, 0.004114f}};
    for (const Row& r : rows) EXPECT_NEAR(curve[static_cast<size_t>(r.bin)], r.gain, 1e-6) << r.bin;
    EXPECT_EQ(std::set<float>(curve.begin(), curve.end()).size(), 1022u);
    for (int k = 1; k < 1024; ++k)
        if (k != 1 && k != 4) EXPECT_LE(curve[static_cast<size_t>(k)], curve[static_cast<size_t>(k - 1)]) << k;
    for (int k = 16; k < 1024; ++k) {
        EXPECT_GE(k * curve[static_cast<size_t>(k)], 4.20f) << k;
        EXPECT_LE(k * curve[static_cast<size_t>(k)], 4.50f) << k;
    }
}

TEST(DehisserGraphLabels, FrequencyAndLevelTexts) {
    EXPECT_EQ(DehisserFrequencyLabel(440.0), "0.44");
    EXPECT_EQ(DehisserFrequencyLabel(1500.0), "1.5");
    EXPECT_EQ(DehisserFrequencyLabel(12000.0), "12.0");
    EXPECT_EQ(DehisserFrequencyLabel(0.0), "0");
    EXPECT_EQ(DehisserLevelLabel(-6.02), "-6.0");
    EXPECT_EQ(DehisserLevelLabel(-24.7), "-24");
}

// The graph painted into a surface: the figures by Number_Figures and Edit_Mode,
// the filter layout's 0 dB line with the grid off, and a partial repaint that
// leaves no frame line inside the graph.
TEST_F(DehissFixture, GraphPaintsFiguresZeroLineAndCleanStrips) {
    namespace pg = plat::gfx;
    FftFilterSettings& s = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    s.Resolution = 2048, s.Freq_lin_vs_log = 1, s.dB_lin_vs_log = 2, s.Gitter = 2;
    c.firstAllocation = 1, c.graphSize = 2048;
    AllocFftFilterCurves();
    for (size_t k = 0; k < 1025; ++k) c.sets[0].analysis[k] = 100.0f + static_cast<float>(k % 50);
    c.spectrumMin = 50.0f, c.spectrumMax = 200.0f;
    ComputeDehisserCurves();
    pg::Surface picture(560, 360, pg::RGB(212, 208, 200));
    pg::DC dc(&picture, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, 560, 360}));
    DehisserGraphState& g = GetDehisserGraphState();
    g.layout = 0;
    GetOfflineGraphScale().sampleRate = 44100;
    CreateOfflineGraphPens(60, 40, 500, 300, 44100);
    struct Case {
        int16_t figures, edit;
        int32_t drawn;
    } cases[] = {{2, 2, 6}, {1, 3, 2}, {3, 2, 7}, {1, 2, 4}, {2, 3, 3}, {3, 1, 1}};
    for (const Case& k : cases) {
        s.Number_Figures = k.figures, s.Edit_Mode = k.edit;
        DrawDehisserGraphInto(&dc, 60, 500, 1);
        EXPECT_EQ(g.figures, k.drawn) << k.figures << " " << k.edit;
    }
    // Labels of the full paint: "0" kHz first, levels in dB.
    ASSERT_FALSE(g.labels.empty());
    EXPECT_EQ(g.labels[0], "0");
    EXPECT_NE(std::find_if(g.labels.begin(), g.labels.end(), [](const std::string& t) { return t.rfind("22.", 0) == 0; }),
              g.labels.end());
    // A partial repaint: the strip is graph background only, edge to edge.
    DrawDehisserGraphInto(&dc, 200, 300, 1);
    s.Number_Figures = 0;
    DrawDehisserGraphInto(&dc, 200, 300, 1);
    const pg::COLORREF grey = pg::RGB(192, 192, 192);
    for (int32_t y = 41; y < 299; y += 7)
        for (int32_t x : {200, 201, 298, 299}) EXPECT_NE(picture.GetColor(x, y), grey) << x << "," << y;
    // The filter layout: the 0 dB line and its label, grid off.
    g.layout = 1, s.Gitter = 1, s.Edit_Mode = 1, s.Max_Range = 30, s.Min_Range = -114;
    std::fill(c.sets[0].factor.begin(), c.sets[0].factor.end(), 0.5f);
    DrawDehisserGraphInto(&dc, 60, 500, 1);
    EXPECT_NE(std::find(g.labels.begin(), g.labels.end(), "0.0"), g.labels.end());
    const int32_t y0 = static_cast<int32_t>(GetOfflineGraphScale().zeroLine + 0.01f);
    EXPECT_EQ(picture.GetColor(250, y0), pg::RGB(0, 128, 0));
    g.layout = 0;
    DeleteOfflineGraphPens();
}

}  // namespace
