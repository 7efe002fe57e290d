// The older offline FFT filter's settings and curve sets: the redraw test, the
// allocation for an FFT size (carrying the drawn curves over) and the operations
// behind the dialogs' buttons (reset, invert, prevent clipping, volume).
#include <algorithm>
#include <cmath>

#include "DSP/restore/DSPA_6_OldOffline.h"

FftFilterSettings& GetFftFilterSettings() {
    static FftFilterSettings s;
    return s;
}
// The settings as of the last paint: StoreDrawnSettings fills them and FftSettingsChanged compares
// against them.
FftDrawnSettings& GetFftDrawnSettings() {
    static FftDrawnSettings s;
    return s;
}
FftFilterCurves& GetFftFilterCurves() {
    static FftFilterCurves c;
    return c;
}
// Recursive because holders call on into functions that lock it again, as FreeFftFilterCurves does
// with FreeFilterBankBuffers.
std::recursive_mutex& FftFilterLock() {
    static std::recursive_mutex m;
    return m;
}
std::vector<float>& FftPreviewBlock() {
    static std::vector<float> b;
    return b;
}

// Modes 1 to 3 pick sets 0 to 2, other values set 0. Set 0 belongs to the static filter, sets 1
// and 2 are the start and end of the one that moves over the frames.
FftCurveSet& CurrentCurveSet() {
    const int32_t m = GetFftFilterSettings().Mode;
    return GetFftFilterCurves().sets[m >= 1 && m <= 3 ? m - 1 : 0];
}

// A setting compared here also has to be copied in StoreDrawnSettings, or its change would still
// be reported after a paint.
int32_t FftSettingsChanged() {
    const FftFilterSettings& s = GetFftFilterSettings();
    const FftDrawnSettings& d = GetFftDrawnSettings();
    return (d.Resolution != s.Resolution || d.Analyse_Precision != s.Analyse_Precision ||
            d.Morph_Mode != s.Morph_Mode || d.Drawmode != s.Drawmode || d.Freq_lin_vs_log != s.Freq_lin_vs_log ||
            d.dB_lin_vs_log != s.dB_lin_vs_log || static_cast<float>(d.Scrollx) != s.Scrollx ||
            static_cast<float>(d.Scrolly) != s.Scrolly || d.Zoomx != s.Zoomx || d.Zoomy != s.Zoomy ||
            d.Zoomy_Filter != s.Zoomy_Filter || d.Analyse_Accuracy != s.Analyse_Accuracy ||
            d.Notes_vs_kHz != s.Notes_vs_kHz || d.Threshold != s.Threshold || d.Max_Range != s.Max_Range ||
            d.Min_Range != s.Min_Range || d.Channels != s.Channels || d.Gitter != s.Gitter ||
            d.Number_Figures != s.Number_Figures || d.Filter_Precision != s.Filter_Precision ||
            d.Anal_Frames != s.Anal_Frames || d.Mode != s.Mode || d.Vol != s.Vol ||
            d.DehissAbsorption != s.DehissAbsorption || d.DehissBand != s.DehissBand || d.Edit_Mode != s.Edit_Mode)
               ? 1
               : 0;
}

void StoreDrawnSettings() {
    const FftFilterSettings& s = GetFftFilterSettings();
    FftDrawnSettings& d = GetFftDrawnSettings();
    d.Resolution = s.Resolution;
    d.Analyse_Precision = s.Analyse_Precision, d.Drawmode = s.Drawmode;
    d.Freq_lin_vs_log = s.Freq_lin_vs_log, d.dB_lin_vs_log = s.dB_lin_vs_log;
    d.Scrollx = static_cast<int16_t>(std::trunc(s.Scrollx));
    d.Scrolly = static_cast<int16_t>(std::trunc(s.Scrolly));
    d.Zoomy_Filter = s.Zoomy_Filter;
    d.Zoomx = s.Zoomx, d.Zoomy = s.Zoomy, d.Analyse_Accuracy = s.Analyse_Accuracy;
    d.Notes_vs_kHz = s.Notes_vs_kHz, d.Threshold = s.Threshold, d.Edit_Mode = s.Edit_Mode;
    d.Max_Range = s.Max_Range, d.Min_Range = s.Min_Range, d.Channels = s.Channels, d.Gitter = s.Gitter;
    d.Number_Figures = s.Number_Figures, d.Filter_Precision = s.Filter_Precision;
    if (s.Mode != 0) d.Anal_Frames = s.Anal_Frames;
    d.Mode = s.Mode, d.Morph_Mode = s.Morph_Mode, d.Vol = s.Vol;
    d.DehissAbsorption = s.DehissAbsorption, d.DehissBand = s.DehissBand;
}

// The outputs come in the opposite order to the inputs: target before factor. Only the lower half,
// the bins below N / 2, is written, and equal sizes write nothing.
void ResampleCurvePair(const float* oldFactor, const float* oldTarget, float* newTarget, float* newFactor,
                       int32_t oldN, int32_t newN) {
    if (!oldFactor || !oldTarget || !newTarget || !newFactor || oldN <= 0 || newN <= 0) return;
    const float r = static_cast<float>(newN) / static_cast<float>(oldN);
    const int32_t oldH = oldN / 2, newH = newN / 2;
    if (r > 1.0f) {
        // From 1024 to 4096 each old bin fills four new ones: new bins 0 to 3 take old bin 0, and
        // new bin 4 moves on to old bin 1.
        const int32_t rep = static_cast<int32_t>(r);
        int32_t j = 0;
        for (int32_t i = 0; i < newH; ++i) {
            newFactor[i] = oldFactor[std::min(j, oldN - 1)];
            newTarget[i] = oldTarget[std::min(j, oldN - 1)];
            if ((i + 1) % rep == 0) ++j;
        }
    } else if (r < 1.0f) {
        // From 4096 to 1024 new bin 0 is the mean of old bins 0 to 3; an incomplete last group is
        // dropped.
        const int32_t m = static_cast<int32_t>(1.0f / r);
        int32_t out = 0;
        for (int32_t g = 0; g + m <= oldH && out < newN; g += m, ++out) {
            float f = 0.0f, t = 0.0f;
            for (int32_t k = 0; k < m; ++k) f += oldFactor[g + k], t += oldTarget[g + k];
            newFactor[out] = f / static_cast<float>(m);
            newTarget[out] = t / static_cast<float>(m);
        }
    }
}

void FreeFftFilterCurves() {
    std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
    FftFilterCurves& c = GetFftFilterCurves();
    for (FftCurveSet& s : c.sets) {
        // Swapping with an empty vector gives the memory back, which clear() need not do.
        std::vector<float>().swap(s.analysis);
        std::vector<float>().swap(s.factor);
        std::vector<float>().swap(s.target);
    }
    for (auto& w : c.work) std::vector<float>().swap(w);
    c.allocated = 0;
    // RunFftFilterEngine sets `busy` while it holds this lock, and the same thread can pass the
    // lock again, so a run in progress keeps its buffers.
    if (!GetFftFilterRun().busy) FreeFilterBankBuffers();
}

// A first allocation starts with flat curves, an unchanged size does nothing, and a new size
// carries the factors and targets over. The measured spectrum is not carried and restarts at zero.
void AllocFftFilterCurves() {
    std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
    FftFilterSettings& s = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    const int32_t n = s.Resolution;
    if (n < 4) return;
    if (c.curveSize == 0) c.curveSize = n;
    c.sizeChanged = c.curveSize != n ? 1 : 0;
    // After FreeFftFilterCurves `allocated` is 0, so the next call counts as a first one and
    // earlier drawn curves do not come back.
    const bool first = c.firstAllocation != 0 || c.allocated == 0;
    const int32_t oldN = c.curveSize;
    std::vector<float> keepFactor[3], keepTarget[3];
    if (!first) {
        if (!c.sizeChanged) return;
        // Copied now because the assigns below zero the sets.
        for (int k = 0; k < 3; ++k) {
            keepFactor[k] = c.sets[k].factor;
            keepTarget[k] = c.sets[k].target;
        }
    }
    if (first && FftPreviewBlock().size() != 131072) FftPreviewBlock().assign(131072, 0.0f);
    const size_t size = static_cast<size_t>(n);
    for (FftCurveSet& set : c.sets) {
        set.analysis.assign(size, 0.0f);
        set.factor.assign(size, 0.0f);
        set.target.assign(size, 0.0f);
    }
    for (auto& w : c.work) w.assign(size, 0.0f);
    c.allocated = 1;
    if (first) {
        // A factor of 1 leaves a bin as it is.
        for (FftCurveSet& set : c.sets) std::fill(set.factor.begin(), set.factor.end(), 1.0f);
    } else {
        for (int k = 0; k < 3; ++k)
            if (keepFactor[k].size() >= static_cast<size_t>(oldN) && keepTarget[k].size() >= static_cast<size_t>(oldN))
                ResampleCurvePair(keepFactor[k].data(), keepTarget[k].data(), c.sets[k].target.data(),
                                  c.sets[k].factor.data(), oldN, n);
    }
    c.curveSize = n;
    c.firstAllocation = 0;
}

namespace {

// The size of set 0 stands for the other sets too, since the allocation gives them one size;
// without curves the result is 0.
int32_t CurveBins() {
    const FftFilterCurves& c = GetFftFilterCurves();
    const int32_t h = c.graphSize / 2;
    const int32_t size = static_cast<int32_t>(c.sets[0].factor.size());
    return std::clamp(h, 0, size);
}

bool CurvesReady() {
    const FftFilterCurves& c = GetFftFilterCurves();
    return c.allocated && !c.sets[0].factor.empty();
}

}  // namespace

void ResetFilterCurve() {
    if (!CurvesReady()) return;
    FftCurveSet& s = CurrentCurveSet();
    for (int32_t i = 0, h = CurveBins(); i < h; ++i) s.target[i] = s.analysis[i], s.factor[i] = 1.0f;
}

// A factor of 4 becomes 0.25 and the reverse. Cuts turn into boosts, so the limiter runs last and
// can scale the result down.
void InvertFilterCurve() {
    if (!CurvesReady()) return;
    FftCurveSet& s = CurrentCurveSet();
    for (int32_t i = 0, h = CurveBins(); i < h; ++i) {
        s.factor[i] = 1.0f / s.factor[i];
        s.target[i] = s.analysis[i] * s.factor[i];
    }
    LimitFilterCurveGain();
}

// Compares the summed targets, with the volume taken out, with the larger of the static and
// dynamic-end spectrum sums. Spectrum sums of 900 and 600 against targets of 1200 give 0.75, by
// which each target is scaled.
void LimitFilterCurveGain() {
    if (!CurvesReady()) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    FftCurveSet& s = CurrentCurveSet();
    const int32_t h = CurveBins();
    const float g = std::pow(10.0f, st.Vol * 0.05f);
    double sumT = 0.0, sumStatic = 0.0, sumEnd = 0.0;
    for (int32_t i = 0; i < h; ++i) {
        sumT += s.target[i] / g;
        sumStatic += c.sets[0].analysis[i];
        sumEnd += c.sets[2].analysis[i];
    }
    const double ref = std::max(sumStatic, sumEnd);
    const double r = ref / sumT;
    // In this form the test also returns on the NaN of 0 / 0. Past it the ratio is below 1, so the
    // curve is lowered and not raised.
    if (!(r < 1.0)) return;
    for (int32_t i = 0; i < h; ++i) {
        s.target[i] = static_cast<float>(s.target[i] * r);
        s.factor[i] = s.target[i] / s.analysis[i];
    }
}

void ApplyFilterVolume() {
    if (!CurvesReady()) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    const int32_t h = CurveBins();
    const float g = std::pow(10.0f, st.Vol * 0.05f);
    if (g != c.appliedGain) {
        // The old volume is taken out before the new one goes in, so repeated calls do not add up:
        // with a gain of 2 applied and 4 wanted, a factor of 3 becomes 3 x 0.5 x 4 = 6.
        const float undo = 1.0f / c.appliedGain;
        for (FftCurveSet& s : c.sets)
            for (int32_t i = 0; i < h; ++i) s.factor[i] = s.factor[i] * undo * g;
        c.appliedGain = g;
    }
    // Runs with an unchanged gain too, so that the targets follow factors edited in the meantime.
    for (FftCurveSet& s : c.sets)
        for (int32_t i = 0; i < h; ++i) s.target[i] = s.analysis[i] * s.factor[i];
}

namespace {

// The targets or factors of the given sets follow the edit mode, bins 0 .. H - 1
// with H from Resolution.
void UpdateTargetsOf(int32_t setCount) {
    if (!CurvesReady()) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    const int32_t h = std::clamp(st.Resolution / 2, 0, static_cast<int32_t>(c.sets[0].factor.size()));
    // In edit mode 2 the factors lead and the targets are derived from them; in mode 3 the targets
    // lead. Other modes change nothing.
    if (st.Edit_Mode == 2) {
        for (int32_t k = 0; k < setCount; ++k)
            for (int32_t i = 0; i < h; ++i) c.sets[k].target[i] = c.sets[k].factor[i] * c.sets[k].analysis[i];
    } else if (st.Edit_Mode == 3) {
        for (int32_t i = 0; i < h; ++i) {
            // A static factor of exactly 1 marks the bin as untouched for each set handled, not
            // just for set 0. It is read before the inner loop, which may itself bring this factor
            // to 1.
            const bool flat = c.sets[0].factor[i] == 1.0f;
            for (int32_t k = 0; k < setCount; ++k) {
                FftCurveSet& s = c.sets[k];
                if (flat) s.target[i] = s.analysis[i];
                else s.factor[i] = s.target[i] / s.analysis[i];
            }
        }
    }
}

}  // namespace

void UpdateTargetCurves() { UpdateTargetsOf(3); }
void UpdateStaticTargetCurve() { UpdateTargetsOf(1); }
