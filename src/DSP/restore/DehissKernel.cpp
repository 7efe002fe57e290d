// The offline dehisser's frame rule, display curves, filter level and default curve.
#include "DSP/restore/DehissKernel.h"

#include <algorithm>
#include <cmath>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/fft/FftServices.h"

// Attenuates spectral bins that lie near or below a magnitude threshold, and keeps the curves that
// go with it. For each frame DehissFrame turns the current settings into a threshold and a floor
// gain, transforms the frame, scales bins 0 to n/2 - 1 by DehissGain and transforms back. The
// display curves and the filter level work on the shared curve sets under FftFilterLock, and only
// once these are allocated. Absorption 50 gives a threshold of (10 - 1) * 0.7 = 6.3.
float DehissThreshold(float absorption) {
    const float a = std::clamp(absorption, 0.0f, 100.0f);
    return (std::pow(10.0f, 0.02f * a) - 1.0f) * 0.7f;
}

// Reduction 0 gives 1 and 20 gives 0.1; the clamp at 30 stops the floor at about 0.032.
float DehissFloor(float reduction) { return std::pow(10.0f, -0.05f * std::clamp(reduction, 0.0f, 30.0f)); }

float DehissGain(float m, float t, float d, bool inverse) {
    const float above = m > 0.0f ? std::max(1.0f - t / m, 0.0f) : 0.0f;
    if (inverse) return 1.0f - above;
    return d + (1.0f - d) * above;
}

void DehissFrame(float* frame, int32_t n, float* magnitudes) {
    if (!frame || n < 4 || !magnitudes) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    const float t = DehissThreshold(st.DehissAbsorption), d = DehissFloor(st.DehissReduction);
    const int32_t count = n / 2;
    RealFftUnlocked(frame, n);
    // Bypass still runs both transforms but leaves `magnitudes` unfilled.
    if (!st.DehissBypass) {
        // A part that is exactly 0 counts as 0.0001 for the magnitude, so that no
        // magnitude is 0; the frame keeps its 0 (silence stays silent).
        for (int32_t k = 0; k < count; ++k) {
            const float re = frame[2 * k] == 0.0f ? 0.0001f : frame[2 * k];
            const float im = frame[2 * k + 1] == 0.0f ? 0.0001f : frame[2 * k + 1];
            magnitudes[k] = re * re + im * im;
        }
        for (int32_t k = 0; k < count; ++k) magnitudes[k] = std::sqrt(magnitudes[k]);
        const bool inverse = st.InverseDehissing == 1;
        for (int32_t k = 0; k < count; ++k) {
            const float g = DehissGain(magnitudes[k], t, d, inverse);
            frame[2 * k] *= g;
            frame[2 * k + 1] *= g;
        }
    }
    CcsFft(frame, n);
}

void ComputeDehisserCurves() {
    std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
    FftFilterCurves& c = GetFftFilterCurves();
    if (!c.allocated) return;
    const float o = std::pow(10.0f, 0.02f * std::clamp(GetFftFilterSettings().DehissAbsorption, 0.0f, 100.0f)) - 1.0f;
    FftCurveSet& set1 = c.sets[0];
    // The threshold line borrows the factor array of the dynamic start set and overwrites the
    // gains there.
    std::vector<float>& threshold = c.sets[1].factor;
    const int32_t h = std::min<int32_t>(c.graphSize / 2, static_cast<int32_t>(std::min(set1.analysis.size(), threshold.size())));
    for (int32_t k = 0; k < h; ++k) {
        threshold[static_cast<size_t>(k)] = c.spectrumMin + o;
        const float r = set1.analysis[static_cast<size_t>(k)] - o;
        set1.target[static_cast<size_t>(k)] = r > 0.0f ? r : 0.0001f;
    }
}

float OfflineFilterLevelFactor(float level) {
    level = std::clamp(level, -40.0f, 20.0f);
    // Levels up to 0 count as 1 dB lower: 0 gives 0.891, while 6 gives 1.995. The result is never
    // 0, so ApplyOfflineFilterLevel can divide by it later.
    return level > 0.0f ? std::pow(10.0f, 0.05f * level) : std::pow(10.0f, 0.05f * (level - 1.0f));
}

void ApplyOfflineFilterLevel() {
    std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
    FftFilterSettings& st = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    if (!c.allocated) return;
    st.DehissLevel = std::clamp(st.DehissLevel, -40.0f, 20.0f);
    const float f = OfflineFilterLevelFactor(st.DehissLevel);
    if (c.appliedDehissGain == 0.0f) c.appliedDehissGain = 1.0f;
    if (f == c.appliedDehissGain) return;
    // The whole drawn curve is rescaled, whatever the FFT length.
    std::vector<float>& curve = c.sets[0].factor;
    const size_t h = std::min(curve.size(), static_cast<size_t>(std::max(c.graphSize / 2, 0)));
    // Dividing out the earlier gain keeps repeated calls from compounding: going from level 20 to
    // 0 multiplies by 0.1 * 0.891. This holds only while appliedDehissGain matches the gain
    // already in the curve.
    const float undo = 1.0f / c.appliedDehissGain;
    for (size_t k = 0; k < h; ++k) curve[k] = curve[k] * undo * f;
    c.appliedDehissGain = f;
}

// `out` must have room for 1024 floats.
void FillDefaultFilterCurve(float* out) {
    if (!out) return;
    // Knots of the curve (bin, gain); between them the gain follows a straight
    // line in log gain over log bin, which keeps every value distinct.
    struct Knot {
        double bin, gain;
    };
    static const Knot kKnots[] = {{4, 0.967943},   {5, 0.79831},    {8, 0.531517},   {12, 0.361543},
                                  {16, 0.276276},  {32, 0.140084},  {64, 0.070157},  {128, 0.034833},
                                  {256, 0.01724},  {512, 0.008519}, {768, 0.005638}, {1023, 0.004114}};
    float table[1024];
    table[0] = 0.891251f;
    table[1] = table[2] = table[3] = 0.967063f;
    size_t j = 0;
    // Above bin 4 the search leaves a.bin < k <= b.bin, so a knot is met at u = 1. Bin 6 lies
    // between knots 5 and 8: u is 0.388 and the gain about 0.682.
    for (int32_t k = 4; k < 1024; ++k) {
        while (j + 1 < std::size(kKnots) && kKnots[j + 1].bin < k) ++j;
        const Knot& a = kKnots[j];
        const Knot& b = kKnots[std::min(j + 1, std::size(kKnots) - 1)];
        if (k == a.bin || b.bin == a.bin) {
            table[k] = static_cast<float>(a.gain);
            continue;
        }
        const double u = (std::log(k) - std::log(a.bin)) / (std::log(b.bin) - std::log(a.bin));
        table[k] = static_cast<float>(std::exp(std::log(a.gain) + u * (std::log(b.gain) - std::log(a.gain))));
    }
    std::copy(table, table + 1024, out);
}
