// The spectral editors' services on the engine record.
#include "DSP/spectral/SpectralServices.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// A null engine gives a null block from either lookup, so the engine forms below test what they
// get and do nothing, or answer 0, when a block is absent.
SpectralFilterParams* Params(DSPA_Engine* e) { return e ? e->Block<SpectralFilterParams>(kSlotAnalysisSettings) : nullptr; }
SpectralWorkState* Work(DSPA_Engine* e) { return e ? e->Block<SpectralWorkState>(kSlotSpectralWork) : nullptr; }
}  // namespace

void SnapshotFilterParams(const SpectralFilterParams& p, AppliedFilterParams* a) {
    if (!a) return;
    // Read before the record is cleared, because the copy's own frame count has to survive when
    // the mode is 0.
    const int16_t frames = a->Anal_Frames;
    *a = AppliedFilterParams{};
    a->Resolution = p.Resolution;
    a->Analyse_Precision = p.Analyse_Precision;
    a->Drawmode = p.Drawmode;
    a->Freq_lin_vs_log = p.Freq_lin_vs_log;
    a->dB_lin_vs_log = p.dB_lin_vs_log;
    // The scroll values lose their fraction here: 500.7 is kept as 500, which
    // SpectralParamsChanged then sees as different from the setting.
    a->Scrollx = static_cast<int16_t>(p.Scrollx);
    a->Scrolly = static_cast<int16_t>(p.Scrolly);
    a->Zoomy_Filter = p.Zoomy_Filter;
    a->Zoomx = p.Zoomx;
    a->Zoomy = p.Zoomy;
    a->Analyse_Accuracy = p.Analyse_Accuracy;
    a->Notes_vs_kHz = p.Notes_vs_kHz;
    a->Threshold = p.Threshold;
    a->Edit_Mode = p.Edit_Mode;
    a->Max_Range = p.Max_Range;
    a->Min_Range = p.Min_Range;
    a->Channels = p.Channels;
    a->Gitter = p.Gitter;
    a->Number_Figures = p.Number_Figures;
    a->Filter_Precision = p.Filter_Precision;
    a->Mode = p.Mode;
    // Tests the copy's mode, so it has to follow the assignment above. In mode 0 the earlier count
    // stays, and a setting that differs from it still counts as changed after a snapshot.
    a->Anal_Frames = a->Mode != 0 ? p.Anal_Frames : frames;
    a->Morph_Mode = p.Morph_Mode;
    a->levelDb = p.levelDb;
    a->editorValue = p.editorValue;
    a->editorFlag = p.editorFlag;
}

int32_t SpectralParamsChanged(const SpectralFilterParams& p, const AppliedFilterParams& a) {
    // Compares the same fields that SnapshotFilterParams writes, with exact equality for the
    // floats too. A setting added to one of the two functions belongs in the other as well, or its
    // changes go unnoticed.
    const bool same =
        a.Resolution == p.Resolution && a.Analyse_Precision == p.Analyse_Precision && a.Drawmode == p.Drawmode &&
        a.Freq_lin_vs_log == p.Freq_lin_vs_log && a.dB_lin_vs_log == p.dB_lin_vs_log &&
        static_cast<float>(a.Scrollx) == p.Scrollx && static_cast<float>(a.Scrolly) == p.Scrolly &&
        a.Zoomy_Filter == p.Zoomy_Filter && a.Zoomx == p.Zoomx && a.Zoomy == p.Zoomy &&
        a.Analyse_Accuracy == p.Analyse_Accuracy && a.Notes_vs_kHz == p.Notes_vs_kHz && a.Threshold == p.Threshold &&
        a.Edit_Mode == p.Edit_Mode && a.Max_Range == p.Max_Range && a.Min_Range == p.Min_Range &&
        a.Channels == p.Channels && a.Gitter == p.Gitter && a.Number_Figures == p.Number_Figures &&
        a.Filter_Precision == p.Filter_Precision && a.Anal_Frames == p.Anal_Frames && a.Mode == p.Mode &&
        a.Morph_Mode == p.Morph_Mode && a.levelDb == p.levelDb && a.editorValue == p.editorValue &&
        a.editorFlag == p.editorFlag;
    return same ? 0 : 1;
}

void SnapshotFilterParams(DSPA_Engine* e) {
    SpectralFilterParams* p = Params(e);
    SpectralWorkState* w = Work(e);
    if (p && w) SnapshotFilterParams(*p, &w->appliedParams);
}

int32_t SpectralParamsChanged(DSPA_Engine* e) {
    SpectralFilterParams* p = Params(e);
    SpectralWorkState* w = Work(e);
    // A missing block counts as unchanged.
    return p && w ? SpectralParamsChanged(*p, w->appliedParams) : 0;
}

// The settings block is overwritten as a whole and the fields that must survive are put back
// afterwards. The applied copy is not touched, so SpectralParamsChanged can report the new
// settings until the next snapshot.
void ApplyFilterSettings(DSPA_Engine* e, const SpectralGraphWork& work, const SpectralFilterParams& f) {
    if (SpectralFilterParams* p = Params(e)) {
        const int16_t mode = p->Mode;
        const int32_t served = p->dehissServed;
        const int32_t flag = p->editorFlag;
        const float value = p->editorValue;
        const int16_t display = p->displaySetting;
        int32_t values[4];
        // Saved before the assignment below overwrites it; the size of the local array sets the
        // byte count for both the save and the restore.
        std::memcpy(values, p->editorValues, sizeof(values));
        *p = f;
        // "Mode" and what only the running editor keeps stay.
        p->Mode = mode;
        p->dehissServed = served;
        p->editorFlag = flag;
        p->editorValue = value;
        p->displaySetting = display;
        std::memcpy(p->editorValues, values, sizeof(values));
    }
    // Independent of the settings block: the graph values are taken over even if that block is
    // absent.
    if (SpectralWorkState* w = Work(e)) {
        w->graphResolution = work.graphResolution;
        w->curveResolution = work.curveResolution;
        std::copy(std::begin(work.graphSettings), std::end(work.graphSettings), w->graphSettings);
        std::copy(std::begin(work.graphValues), std::end(work.graphValues), w->graphValues);
    }
}

void ResetFilterCurve(DSPA_Engine* e) {
    SpectralFilterParams* p = Params(e);
    SpectralWorkState* w = Work(e);
    if (!p || !w) return;
    int target, analysed, curve;
    // The mode selects which three buffers belong together; any mode other than 1 to 3 leaves all
    // buffers as they are.
    switch (p->Mode) {
        case 1: target = kSwTarget, analysed = kSwAnalysed, curve = kSwFilterCurve; break;
        case 2: target = kSwMorphTargetA, analysed = kSwMorphAnalysedA, curve = kSwMorphCurveA; break;
        case 3: target = kSwMorphTargetB, analysed = kSwMorphAnalysedB, curve = kSwMorphCurveB; break;
        default: return;
    }
    const DspBuf &t = w->buffers[target], &a = w->buffers[analysed], &c = w->buffers[curve];
    const int32_t half = w->curveResolution / 2;
    for (int32_t i = 0; i < half; ++i) {
        // Value i needs (i + 1) * 4 bytes, so a buffer of 4096 bytes is used up to i = 1023. The
        // target needs both buffers large enough, while the curve below is checked by itself and
        // is flattened even when there is no spectrum to copy.
        if (t.data && a.data && (i + 1) * 4 <= std::min(t.bytes, a.bytes)) t.data[i] = a.data[i];
        if (c.data && (i + 1) * 4 <= c.bytes) c.data[i] = 1.0f;
    }
}

void SmoothSpectrumBands(const float* in, float* out, int32_t n, int32_t width) {
    if (!in || !out || n <= 0 || width <= 0) return;
    const int32_t end = n / 2;
    // Works from a private copy, since `out` may overwrite `in` and the lowest bins are restored
    // from the original values at the end.
    std::vector<float> src(in, in + end);
    // Block means at the block centres (half-way between two bins for an even
    // width), joined by straight lines; held flat before the first centre and after
    // the last.
    std::vector<double> at;
    std::vector<float> mean;
    // The last block may be shorter and is averaged over its real size. With n = 20 and width = 4
    // the blocks are 0..3, 4..7 and 8..9, with centres 1.5, 5.5 and 8.5.
    for (int32_t s0 = 0; s0 < end; s0 += width) {
        const int32_t e1 = std::min(end, s0 + width);
        double sum = 0.0;
        for (int32_t i = s0; i < e1; ++i) sum += src[i];
        at.push_back(s0 + (e1 - s0 - 1) * 0.5);
        mean.push_back(static_cast<float>(sum / (e1 - s0)));
    }
    // With n = 1 there are no bins and no blocks, and front() and back() below need at least one.
    if (at.empty()) return;
    size_t k = 0;
    for (int32_t i = 0; i < end; ++i) {
        if (i <= at.front()) {
            out[i] = mean.front();
        } else if (i >= at.back()) {
            out[i] = mean.back();
        } else {
            while (k + 1 < at.size() && at[k + 1] < i) ++k;
            // The bins rise, so k only moves forward and one pass is enough. With centres 1.5 and
            // 5.5, bin 3 gets f = 1.5 / 4 = 0.375 of the way from the first mean to the second.
            // Bins at or past the last centre were handled above, so k + 1 stays in range.
            const double f = (i - at[k]) / (at[k + 1] - at[k]);
            out[i] = static_cast<float>(mean[k] + (mean[k + 1] - mean[k]) * f);
        }
    }
    // For n = 4096 this puts bins 0 to 64 back unsmoothed.
    for (int32_t i = 0; i <= n / 64 && i < end; ++i) out[i] = src[i];
}

void SmoothNoisePrint(float* print, float* copy, int32_t n, int32_t width) {
    if (!print || !copy || n <= 0 || width <= 0) return;
    // Leaves the unsmoothed print in `copy`. With one shared buffer there is nothing to copy, and
    // the smoothing still works because it takes its own copy of the input.
    if (copy != print) std::copy(print, print + n / 2, copy);
    SmoothSpectrumBands(copy, print, n, width);
}
