// The dynamics transfer curve: compressor, expanders, gate, limiter and soft
// knee shapes, the limiter's clamp to the table and the bounded fit.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "DSP/dynamics/DynamicsCurve.h"
#include "audio/render/RenderGlobals.h"

namespace {

std::unique_ptr<DynamicsCurveState> Make(float C, float E, float R, float X, float T, float L, float G) {
    auto s = std::make_unique<DynamicsCurveState>();
    s->center = C, s->expan_thres = E, s->ratio = R, s->expan_ratio = X, s->threshold = T, s->limit_thres = L;
    s->comp_gain = G;
    s->soft = 1.0f;
    s->typ = 0;
    return s;
}
// Output level in dB at input level -0.4 i dB.
double OutDb(const DynamicsCurveState& s, int i) { return -0.4 * i + 20.0 * std::log10(s.gainTable[i]); }

}  // namespace

TEST(DynamicsCurve, CompressorAboveTheKnee) {
    auto s = Make(-20, -60, 4, 1, -100, 0, 0);
    BuildDynamicsCurve(s.get());
    EXPECT_NEAR(OutDb(*s, 0), -15.0, 0.01);     // 0 dB in -> -20 + 20/4
    EXPECT_NEAR(OutDb(*s, 25), -17.5, 0.01);    // -10 dB in
    EXPECT_NEAR(OutDb(*s, 50), -20.0, 0.01);    // at the knee
    EXPECT_NEAR(OutDb(*s, 100), -40.0, 0.01);   // below: one to one
    EXPECT_FLOAT_EQ(s->points[0][0], -100.0f);
    EXPECT_FLOAT_EQ(s->points[1][0], -20.0f);
    EXPECT_FLOAT_EQ(s->points[2][0], -60.0f);
}

TEST(DynamicsCurve, UpwardExpanderAboveItsKnee) {
    auto s = Make(-60, -30, 1, 2, -100, 0, 0);
    BuildDynamicsCurve(s.get());
    EXPECT_NEAR(OutDb(*s, 100), -40.0, 0.01);  // between the knees: one to one
    EXPECT_NEAR(OutDb(*s, 75), -30.0, 0.01);
    EXPECT_NEAR(OutDb(*s, 50), -10.0, 0.01);   // -20 in -> slope 2
    EXPECT_NEAR(OutDb(*s, 20), 0.0, 0.01);     // output never above 0 dB
}

TEST(DynamicsCurve, DownwardExpanderWithGate) {
    auto s = Make(-30, 0, 2, 1, -60, 0, 0);
    s->typ = 2;
    BuildDynamicsCurve(s.get());
    EXPECT_NEAR(OutDb(*s, 100), -50.0, 0.01);  // -40 in -> 2 x (-40 + 30) - 30
    EXPECT_NEAR(OutDb(*s, 50), -20.0, 0.01);   // above the knee: unchanged
    for (int i = 150; i < 256; ++i) EXPECT_EQ(s->gainTable[i], 0.0f) << i;
    EXPECT_GT(s->gainTable[149], 0.0f);
}

TEST(DynamicsCurve, GateOffAtMinus100) {
    auto s = Make(-20, -20, 1, 1, -100, 0, 0);
    BuildDynamicsCurve(s.get());
    for (int i = 0; i < 256; ++i) EXPECT_GT(s->gainTable[i], 0.0f);
}

TEST(DynamicsCurve, LimiterHoldsTheCeilingAndEqualKneesAreFlat) {
    auto s = Make(-20, -20, 3, 3, -100, -3, 6);
    BuildDynamicsCurve(s.get());
    // K = L - G = -9 dB: entries 0..22 hold the output at -3 dB.
    for (int i = 0; i <= 22; ++i) EXPECT_NEAR(OutDb(*s, i), -3.0, 0.01) << i;
    for (int i = 23; i < 256; ++i) EXPECT_NEAR(20 * std::log10(s->gainTable[i]), 6.0, 1e-4) << i;
    EXPECT_FLOAT_EQ(s->points[3][0], -9.0f);
    EXPECT_FLOAT_EQ(s->points[3][1], -3.0f);
}

TEST(DynamicsCurve, LimiterStartBeyondTheTableStaysInsideIt) {
    // K = L - G = -220 dB: index 550, far past the 256 entries.
    auto s = Make(-20, -20, 1, 1, -100, -80, 140);
    s->typ = 3;
    s->comp_mode = 2;
    BuildDynamicsCurve(s.get());
    EXPECT_EQ(s->typ, 3);
    EXPECT_EQ(s->comp_mode, 2);
    EXPECT_FLOAT_EQ(s->soft, 1.0f);
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(OutDb(*s, i), -80.0, 0.05) << i;
}

TEST(DynamicsCurve, SoftKneeSmoothsTheGainTableOnly) {
    auto hard = Make(-20, -60, 4, 1, -100, 0, 0);
    BuildDynamicsCurve(hard.get());
    auto soft = Make(-20, -60, 4, 1, -100, 0, 0);
    soft->soft = 4.0f;
    BuildDynamicsCurve(soft.get());
    for (int i = 0; i < 256; ++i) EXPECT_FLOAT_EQ(soft->hardTable[i], hard->gainTable[i]);
    // The corner at -20 dB is rounded: the soft curve lies below the hard one there.
    EXPECT_LT(OutDb(*soft, 50), OutDb(*hard, 50) - 0.5);
    for (int i = 0; i < 256; ++i) EXPECT_FLOAT_EQ(hard->hardTable[i], hard->gainTable[i]);
}

TEST(DynamicsCurve, SoftKneeClampsTheThreshold) {
    for (auto [in, out] : {std::pair{3.0f, 0.0f}, std::pair{-120.0f, -100.0f}}) {
        auto s = Make(-20, -60, 2, 1, in, 0, 0);
        s->soft = 2.0f;
        BuildDynamicsCurve(s.get());
        EXPECT_EQ(s->threshold, out);
    }
}

TEST(DynamicsCurve, FitReadsTheTableOnlyInsideItsRange) {
    SetFallbackProjectRate(44100);
    for (float K : {-150.0f, 20.0f, -60.0f}) {
        auto s = Make(-30, -30, 3, 1, -100, 0, 0);
        s->typ = 1;
        s->kneeLevel = 0.1f;
        s->belowKneeGain = 1.0f;
        s->slopeA = 0.3f;
        s->offsetB = 0.7f;
        const float p = FitDynamicsCurve(s.get(), K, 1);
        EXPECT_TRUE(std::isfinite(p)) << K;
        for (float v : s->gainTable) ASSERT_FALSE(std::isnan(v)) << K;
    }
}

TEST(DynamicsCurve, TypeConversionOfACompressor) {
    SetFallbackProjectRate(44100);
    EngineSampleFormat = kEngineFormatFloat;
    auto s = Make(-20, -20, 4, 1, -100, 0, 0);
    s->attack = 10, s->release = 100;
    s->time_mode = 3;
    s->typ = 1;
    s->comp_mode = 1;
    PrepareDynamics(s.get(), 0);
    EXPECT_EQ(s->comp_mode, 2);
    EXPECT_EQ(s->soft >= 0.5f, true);
    EXPECT_EQ(s->threshold, -100.0f);  // restored after the fit
    // The fitted table follows the linear law: loud input is reduced.
    EXPECT_LT(s->gainTable[0], s->gainTable[200]);
}

TEST(DynamicsCurve, LevelToDbAndSideChain) {
    EXPECT_FLOAT_EQ(LevelToDb(0.0f, 3.0f), 1.1754944e-38f);
    EXPECT_NEAR(LevelToDb(0.1f, 3.0f), -17.0f, 1e-5);
    DynamicsCurveState s{};
    DesignSideChainHighpass(&s, 1000.0f, 1, 44100.0f);
    float dc = 0;
    for (int i = 0; i < 2000; ++i) dc = SideChainHighpass(&s, 0.5f);
    EXPECT_NEAR(dc, 0.0f, 1e-3);  // a high-pass removes DC
    EXPECT_EQ(SideChainHighpass(&s, 0.00001f), 0.0f);
    ResetDynamics(&s);
    EXPECT_EQ(s.earlierPeak, -1.0f);
    EXPECT_EQ(s.currentGain, 1.0f);
}
