// The spectral editors' engine operations: the overlap code, the filter level and
// the mix's contrast, the FFT filter's commands, clipping and match.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/spectral/SpectralEditorDisplay.h"
#include "DSP/DspBridgesFixture.h"

namespace {

// The FFT filter as the compound links it: its display parameters and buffers.
class EditorFilter : public CAudioEffect {
public:
    EditorFilter() : CAudioEffect(0, 0) {
        const std::vector<float> ones(2048, 1.0f);
        AddFloatBuffer(10, "bufferfilter", 2048, ones.data(), 0);
        AddFloatBuffer(13, "analyse_temp", 2048, ones.data(), 0);
        AddFloatBuffer(28, "load_temp", 2048, ones.data(), 0);
        for (int32_t id : {1, 7, 9, 14, 16, 17, 18, 19, 20, 21, 22, 23, 29, 30})
            AddParameter(id, "p", -1000, 10000, 0, 0);
    }
    const char* GetName() override { return "FFTFilter"; }
    int32_t GetEffectId(uint32_t = 0) override { return 202; }
};

struct SpectralEditorDisplay : DspBridgesFixture {
    void SetUp() override {
        DspBridgesFixture::SetUp();
        bridge.reset(static_cast<DSPA_CompoundInterface*>(CreateDspBridgeForEffect(203)));
        ASSERT_NE(bridge, nullptr);
        bridge->LinkEffect(&filter);
        e = bridge->GetEngine();
        SetSpectralEditorMode(e, 1);
        filter.SetParameterValue(9, 1.0f, false, false);
    }
    void TearDown() override {
        bridge.reset();
        DspBridgesFixture::TearDown();
    }
    float* Buffer(int32_t id) { return reinterpret_cast<float*>(filter.GetBufferData(id, 8192)); }
    SpectralFilterParams* Params() { return e->Block<SpectralFilterParams>(kSlotAnalysisSettings); }
    EditorFilter filter;
    std::unique_ptr<DSPA_CompoundInterface> bridge;
    DSPA_Engine* e = nullptr;
};

}  // namespace

TEST_F(SpectralEditorDisplay, TheOverlapSelectionGivesItsCode) {
    struct Row {
        int32_t selection, code;
        bool changed;
    };
    Params()->Filter_Precision = 0;
    for (const Row& r : {Row{1, 8, true}, Row{1, 8, false}, Row{2, 3, true}, Row{3, 7, true}, Row{4, 4, true},
                         Row{6, 6, true}, Row{8, 9, true}, Row{5, 9, false}, Row{7, 9, false}}) {
        EXPECT_EQ(SetOverlapMode(e, r.selection), r.changed) << r.selection;
        EXPECT_EQ(Params()->Filter_Precision, r.code) << r.selection;
    }
}

TEST_F(SpectralEditorDisplay, TheLevelIsLimitedAndMultipliedIntoTheCurveOnce) {
    struct Row {
        float level, stored;
    };
    for (const Row& r : {Row{25.0f, 20.0f}, Row{-45.0f, -40.0f}, Row{6.0f, 6.0f}}) {
        filter.SetParameterValue(7, r.level, false, false);
        ApplyFilterLevel(e, false);
        EXPECT_EQ(filter.GetParameterValue(7), r.stored) << r.level;
    }
    // From 0 to 6 dB: every entry times 10^0.3, the gain kept in 9; again: nothing.
    filter.SetParameterValue(7, 0.0f, false, false);
    ApplyFilterLevel(e, false);
    std::fill(Buffer(10), Buffer(10) + 2048, 1.0f);
    filter.SetParameterValue(7, 6.0f, false, false);
    ApplyFilterLevel(e, false);
    const float g = static_cast<float>(std::pow(10.0, 0.3));
    EXPECT_NEAR(Buffer(10)[0], g, 1e-5f);
    EXPECT_NEAR(Buffer(10)[2047], g, 1e-5f);
    EXPECT_NEAR(filter.GetParameterValue(9), g, 1e-5f);
    ApplyFilterLevel(e, false);
    EXPECT_NEAR(Buffer(10)[100], g, 1e-5f);
    // -6 dB counts one more dB of cut.
    filter.SetParameterValue(7, -6.0f, false, false);
    ApplyFilterLevel(e, false);
    EXPECT_NEAR(filter.GetParameterValue(9), std::pow(10.0, -7 * 0.05), 1e-5);
}

TEST_F(SpectralEditorDisplay, TheMixRaisesTheCurveToItsPowerOnce) {
    filter.SetParameterValue(29, 1.0f, false, false);
    filter.SetParameterValue(30, 20.0f, false, false);
    filter.SetParameterValue(1, 10.0f, false, false);
    std::fill(Buffer(10), Buffer(10) + 2048, 2.0f);
    ApplyFilterLevel(e, false);
    EXPECT_NEAR(Buffer(10)[5], std::pow(2.0, 0.525), 1e-5);
    EXPECT_NEAR(filter.GetParameterValue(30), 0.525f, 1e-6f);
    ApplyFilterLevel(e, false);
    EXPECT_NEAR(Buffer(10)[5], std::pow(2.0, 0.525), 1e-5);
    // Mix 20 with the stored 20 (1.0) leaves the curve.
    filter.SetParameterValue(30, 20.0f, false, false);
    filter.SetParameterValue(1, 20.0f, false, false);
    std::fill(Buffer(10), Buffer(10) + 2048, 2.0f);
    ApplyFilterLevel(e, false);
    EXPECT_EQ(Buffer(10)[5], 2.0f);
}

TEST_F(SpectralEditorDisplay, ClippingMatchAndTheStaticModes) {
    SpectralFilterParams* p = Params();
    p->Resolution = 2048, p->levelDb = 0.0f;
    std::vector<float> analysis(1024, 3.0f), filterCurve(1024, 2.0f);
    // Mode 2: the analysis leaves the filter; the filtered spectrum is A x F.
    p->Mode = 2;
    ApplyAnalysisToFilter(e, filterCurve.data(), analysis.data());
    EXPECT_EQ(filterCurve[10], 2.0f);
    // Mode 1: a filter of 2.0 becomes 1.0, one of 1.0 stays.
    p->Mode = 1;
    PreventClipping(e, analysis.data(), filterCurve.data());
    EXPECT_FLOAT_EQ(filterCurve[10], 1.0f);
    EXPECT_FLOAT_EQ(GetSpectralEditorState(e)->resultCurve[10], 3.0f);
    std::vector<float> ones(1024, 1.0f);
    PreventClipping(e, analysis.data(), ones.data());
    EXPECT_EQ(ones[3], 1.0f);
    // A reference equal to the analysis matches with 1.0 everywhere.
    std::vector<float> reference(1024), measured(1024);
    for (int i = 0; i < 1024; ++i) reference[i] = measured[i] = 1.0f + (i % 7);
    std::vector<float> matched(1024, 5.0f);
    MatchFilterCurve(e, reference.data(), measured.data(), matched.data());
    for (int i : {0, 100, 1023}) EXPECT_NEAR(matched[i], 1.0f, 1e-5f) << i;
}

TEST_F(SpectralEditorDisplay, TheFilterCommandsRunThroughTheBridge) {
    // 2: the display's defaults; 7 without data: the match of buffer 28 against 13.
    Params()->Filter_Precision = 7;
    EXPECT_EQ(bridge->RunEffectCommand(2, nullptr), 0);
    EXPECT_EQ(Params()->Filter_Precision, 3);
    EXPECT_EQ(Params()->Min_Range, -150);
    Params()->Filter_Precision = 7;
    EXPECT_EQ(bridge->RunEffectCommand(2, nullptr), 0);  // the defaults only once
    EXPECT_EQ(Params()->Filter_Precision, 7);
    for (int i = 0; i < 2048; ++i) Buffer(13)[i] = Buffer(28)[i] = 2.0f;
    EXPECT_EQ(bridge->RunEffectCommand(7, nullptr), 0);
    EXPECT_NEAR(Buffer(10)[300], 1.0f, 1e-5f);
    EXPECT_EQ(bridge->RunEffectCommand(5, nullptr), -2);
}

// Command 2 gives the FFT filter's look: its colour table and grid counts, one-pixel
// pens and solid brushes in those colours, and the 12-pixel Arial label font; a
// second reset keeps the user's settings and only rebuilds the look.
TEST_F(SpectralEditorDisplay, TheDisplayResetMakesTheFilterLookAndKeepsLaterSettings) {
    namespace pg = plat::gfx;
    SpectralEditorState* s = GetSpectralEditorState(e);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(bridge->RunEffectCommand(2, nullptr), 0);
        EXPECT_EQ(s->spectrumMin, 2500.0f);
        EXPECT_EQ(s->spectrumMax, 9200000.0f);
        struct Slot {
            int32_t pen;
            pg::COLORREF colour;
        };
        const pg::COLORREF cyan = pg::RGB(0, 255, 255), red = pg::RGB(255, 0, 0), yellow = pg::RGB(255, 255, 0);
        for (const Slot& slot : {Slot{kSpPenBackground, pg::RGB(47, 104, 144)}, Slot{kSpPenGrid, pg::RGB(94, 136, 165)},
                                 Slot{kSpPenLightGrey, pg::RGB(192, 192, 192)}, Slot{kSpPenFilter, red},
                                 Slot{kSpPenInput, yellow}, Slot{kSpPenOutput, cyan}, Slot{kSpPenOutput2, cyan},
                                 Slot{kSpPenOutput3, cyan}, Slot{kSpPenFilter2, red}, Slot{kSpPenFilter3, red},
                                 Slot{kSpPenInput2, yellow}, Slot{kSpPenInput3, yellow}}) {
            ASSERT_NE(s->pens[slot.pen], nullptr) << slot.pen;
            EXPECT_EQ(s->pens[slot.pen]->color, slot.colour) << slot.pen;
            EXPECT_EQ(s->pens[slot.pen]->width, 1);
            EXPECT_EQ(s->pens[slot.pen]->style, pg::PS_SOLID);
        }
        // Three curve colours palette-relative, the two single ones plain.
        EXPECT_EQ(s->colours.output, 0x02000000u | cyan);
        EXPECT_EQ(s->colours.filter3, 0x02000000u | red);
        EXPECT_EQ(s->colours.input2, 0x02000000u | yellow);
        EXPECT_EQ(s->colours.filter, red);
        ASSERT_NE(s->brushes[0], nullptr);
        ASSERT_NE(s->brushes[1], nullptr);
        EXPECT_EQ(s->brushes[0]->color, pg::RGB(47, 104, 144));
        EXPECT_EQ(s->brushes[1]->color, pg::RGB(192, 192, 192));
        ASSERT_NE(s->font, nullptr);
        EXPECT_STREQ(s->font->lf.lfFaceName, "Arial");
        EXPECT_EQ(s->font->lf.lfHeight, 12);
        EXPECT_EQ(s->font->lf.lfWeight, pg::FW_NORMAL);
        EXPECT_EQ(s->font->lf.lfCharSet, pg::ANSI_CHARSET);
        EXPECT_EQ(s->font->lf.lfPitchAndFamily & 0xF0, pg::FF_SWISS);
        EXPECT_EQ(s->freqDivisions, 6);
        EXPECT_EQ(s->noteDivisions, 12);
        EXPECT_EQ(s->levelDivisions, 6);
        EXPECT_EQ(s->filterDivisions, 5);
        EXPECT_EQ(s->displayScale, 100.0f);
        EXPECT_EQ(s->headroom, 1.1f);
        // The defaults' record of the display: flags 1, 0, 1, 1, index 3, no smoothing.
        EXPECT_EQ(std::vector<int32_t>(s->displayFlags, s->displayFlags + 4), (std::vector<int32_t>{1, 0, 1, 1}));
        EXPECT_EQ(s->resolutionIndex, 3);
        EXPECT_EQ(s->smoothing, 0.0f);
        EXPECT_EQ(s->savedSmoothing, 0.0f);
        EXPECT_EQ(s->defaultsApplied, 1);
        EXPECT_EQ(s->applyDefaults, 0);
        // The user's setting after the first reset stays through the second.
        if (pass == 0) Params()->Min_Range = -90;
        else EXPECT_EQ(Params()->Min_Range, -90);
    }
}
