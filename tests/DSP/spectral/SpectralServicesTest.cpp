// The spectral editors' services: the settings copy and its comparison, taking over
// a settings set, the filter curve reset and the noise-print smoothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/spectral/SpectralServices.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"

namespace {

SpectralFilterParams Defaults() {
    SpectralFilterParams p{};
    p.Resolution = 2048;
    p.Filter_Precision = 4;
    p.Mode = 1;
    p.Morph_Mode = 2;
    p.Scrollx = 3.0f;
    p.Zoomy_Filter = 1.5f;
    p.Anal_Frames = 10;
    return p;
}

}  // namespace

TEST(SpectralServices, ASnapshotIsEqualUntilASettingChanges) {
    struct Case {
        const char* what;
        std::function<void(SpectralFilterParams*)> change;
        int32_t changed;
    };
    const Case cases[] = {
        {"nothing", [](SpectralFilterParams*) {}, 0},
        {"Resolution", [](SpectralFilterParams* p) { p->Resolution = 4096; }, 1},
        {"Filter_Precision", [](SpectralFilterParams* p) { p->Filter_Precision = 7; }, 1},
        {"Morph_Mode", [](SpectralFilterParams* p) { p->Morph_Mode = 3; }, 1},
        {"levelDb", [](SpectralFilterParams* p) { p->levelDb = -6.0f; }, 1},
        {"Zoomy_Filter", [](SpectralFilterParams* p) { p->Zoomy_Filter = 2.0f; }, 1},
        {"a whole scroll step", [](SpectralFilterParams* p) { p->Scrollx = 4.0f; }, 1},
        // The copy keeps the scroll values whole: a fraction reads as a change.
        {"a scroll fraction", [](SpectralFilterParams* p) { p->Scrolly = 0.5f; }, 1},
        {"Anal_Frames", [](SpectralFilterParams* p) { p->Anal_Frames = 11; }, 1},
        // Fields the copy does not hold.
        {"dehissServed", [](SpectralFilterParams* p) { p->dehissServed = 1; }, 0},
    };
    for (const Case& c : cases) {
        SpectralFilterParams p = Defaults();
        AppliedFilterParams a{};
        EXPECT_EQ(SpectralParamsChanged(p, a), 1) << c.what;  // nothing taken yet
        SnapshotFilterParams(p, &a);
        EXPECT_EQ(SpectralParamsChanged(p, a), 0) << c.what;
        c.change(&p);
        EXPECT_EQ(SpectralParamsChanged(p, a), c.changed) << c.what;
    }
    // With "Mode" 0 the snapshot leaves "Anal_Frames" as it was; it is compared all the same.
    SpectralFilterParams p = Defaults();
    p.Mode = 0;
    AppliedFilterParams a{};
    SnapshotFilterParams(p, &a);
    EXPECT_EQ(a.Anal_Frames, 0);
    EXPECT_EQ(SpectralParamsChanged(p, a), 1);
}

TEST(SpectralServices, EngineSettingsAreTakenOverResetAndCompared) {
    ASSERT_EQ(CreateGlobalInfo(), 1);
    DSPA_Engine* e = NewDspEngine(kEngineCompound, 1, 0);
    ASSERT_NE(e, nullptr);
    auto* p = e->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    auto* w = e->Block<SpectralWorkState>(kSlotSpectralWork);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(w, nullptr);
    p->Mode = 2;
    // Taking over a settings set: everything but "Mode", and the graph settings.
    SpectralFilterParams f = Defaults();
    f.Mode = 3;
    f.Resolution = 8192;
    f.levelDb = -12.0f;
    const SpectralGraphWork work{4096, 1024, {1, 2, 3, 4}, {5, 6}};
    ApplyFilterSettings(e, work, f);
    EXPECT_EQ(p->Resolution, 8192);
    EXPECT_EQ(p->Filter_Precision, 4);
    EXPECT_EQ(p->levelDb, -12.0f);
    EXPECT_EQ(p->Mode, 2);
    EXPECT_EQ(w->graphResolution, 4096);
    EXPECT_EQ(w->curveResolution, 1024);
    EXPECT_EQ(w->graphSettings[3], 4);
    EXPECT_EQ(w->graphValues[1], 6);
    SnapshotFilterParams(e);
    EXPECT_EQ(SpectralParamsChanged(e), 0);
    p->Threshold = -20;
    EXPECT_EQ(SpectralParamsChanged(e), 1);

    // Reset by mode: the target takes the analysed spectrum, the curve goes flat,
    // over the first half of the curve length; the other end point stays.
    struct Case {
        int16_t mode;
        int target, analysed, curve;
    };
    for (const Case c : {Case{1, kSwTarget, kSwAnalysed, kSwFilterCurve},
                         Case{2, kSwMorphTargetA, kSwMorphAnalysedA, kSwMorphCurveA},
                         Case{3, kSwMorphTargetB, kSwMorphAnalysedB, kSwMorphCurveB}}) {
        for (int b : {kSwFilterCurve, kSwAnalysed, kSwTarget, kSwMorphAnalysedA, kSwMorphCurveA, kSwMorphTargetA,
                      kSwMorphAnalysedB, kSwMorphCurveB, kSwMorphTargetB}) {
            DspBufFree(&w->buffers[b]);
            ASSERT_TRUE(DspBufAlloc(&w->buffers[b], 1024));
            for (int i = 0; i < 1024; ++i) w->buffers[b].data[i] = static_cast<float>(b * 10000 + i);
        }
        p->Mode = c.mode;
        ResetFilterCurve(e);
        for (int i = 0; i < 1024; ++i) {
            const bool inHalf = i < 512;
            EXPECT_EQ(w->buffers[c.target].data[i], inHalf ? c.analysed * 10000 + i : c.target * 10000 + i) << i;
            EXPECT_EQ(w->buffers[c.curve].data[i], inHalf ? 1.0f : static_cast<float>(c.curve * 10000 + i)) << i;
        }
        const int other = c.mode == 2 ? kSwMorphTargetB : kSwMorphTargetA;
        EXPECT_EQ(w->buffers[other].data[0], other * 10000.0f) << c.mode;
    }
    DeleteDspEngine(e);
    FreeGlobalInfo();
}

TEST(SpectralServices, SmoothingKeepsLinesAndTheLowestBins) {
    constexpr int32_t n = 2048, half = n / 2;
    struct Case {
        const char* what;
        std::function<float(int)> print;
        int32_t width;
    };
    const Case cases[] = {
        {"flat", [](int) { return 7.0f; }, 5},
        {"falling line", [](int i) { return 1000.0f - 0.5f * i; }, 8},
        {"rising line", [](int i) { return 3.0f + 0.25f * i; }, 20},
    };
    for (const Case& c : cases) {
        std::vector<float> print(n + 2), copy(n + 2, -1.0f);
        for (int i = 0; i < half; ++i) print[i] = c.print(i);
        const std::vector<float> before = print;
        SmoothNoisePrint(print.data(), copy.data(), n, c.width);
        for (int i = 0; i < half; ++i) EXPECT_EQ(copy[i], before[i]) << c.what << " " << i;
        // The block means of a line lie on it: between the first and the last block
        // centre the smoothed print is the line itself.
        const int first = c.width / 2, last = (half / c.width - 1) * c.width + (c.width - 1) / 2;
        for (int i = first; i <= last; ++i) EXPECT_NEAR(print[i], before[i], 1e-3f) << c.what << " " << i;
        for (int i = 0; i <= n / 64; ++i) EXPECT_EQ(print[i], before[i]) << c.what << " " << i;
    }
    // One buffer as print and copy: the editor's in-place form; a step is softened.
    std::vector<float> step(n + 2, 0.0f);
    for (int i = half / 2; i < half; ++i) step[i] = 100.0f;
    SmoothNoisePrint(step.data(), step.data(), n, 10);
    EXPECT_GT(step[half / 2 - 3], 0.0f);
    EXPECT_LT(step[half / 2 + 3], 100.0f);
    EXPECT_EQ(step[half - 20], 100.0f);
}
