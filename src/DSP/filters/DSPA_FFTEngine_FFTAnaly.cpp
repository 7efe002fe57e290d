// Crossover filter design.
#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "DSP/fft/FftServices.h"
#include "DSP/filters/FirDesign.h"

namespace {

// Designs crossover low-passes with their complements and turns finished filters into display
// curves. A design call normalises the split frequencies by the rate, spreads them into transition
// edges, estimates odd tap counts and hands all of it to one shared step that redesigns a filter
// when its edges or count changed. That step compares against values kept in the caller's struct,
// so the struct has to live on between calls. The display functions read the taps, complements and
// tap counts left there, so an undeferred design comes first.
struct Quality {
    double ripple, stopband;
};
Quality QualityOf(int32_t q) {
    switch (q) {
        case 2: return {0.1, -35.0};
        case 3: return {0.1, -45.0};
        case 4: return {0.05, -75.0};
        default: return {0.2, -30.0};  // quality 1, and what lies outside 1..4
    }
}

// The odd tap count of the length estimate for a transition from L to U.
int32_t TapCount(const Quality& q, double L, double U, int32_t lo, int32_t hi) {
    // dp and ds are the passband and stopband deviations as linear amplitudes. Quality 1 gives dp
    // = 0.0233, ds = 0.0316 and A = 2.13, so a width of 0.0095 yields 149.7, which is cut to 149
    // taps.
    const double dp = std::pow(10.0, q.ripple * 0.05) - 1.0;
    const double ds = std::pow(10.0, q.stopband * 0.05);
    const double A = std::log10(1.0 / (10.0 * ds * dp));
    const double width = std::max(U - L, 1e-12);
    const double x = (2.0 / 3.0) * A / width;
    // The cap keeps the cast within int32_t when the width is at its tiny floor.
    int32_t n = static_cast<int32_t>(std::min(x, 1e6));
    // An odd count has a middle tap, which the complement needs for its unit impulse. The limits
    // the callers pass are odd too, so the clamp keeps this.
    if (n % 2 == 0) --n;
    return std::clamp(n, lo, hi);
}

void Edges(float slope, const double* f, int32_t count, double* L, double* U) {
    const double H = std::pow(2.0, 0.25 * slope + 0.75);
    const double I = (H - 1.0) * 0.5 + 1.0;
    for (int32_t k = 0; k < count; ++k) {
        L[k] = f[k] / I;
        U[k] = H * f[k] / I;
    }
}

template <class X>
void Finish(X* x, const double* L, const double* U, const int32_t* order, bool deferDesign, bool force,
            bool (*remez)(int32_t filter, int32_t order, const CrossoverRequest&), const CrossoverRequest& r) {
    for (int32_t k = 0; k < X::kFilters; ++k) {
        x->order[k] = order[k];
        x->lower[k] = static_cast<float>(L[k]);
        x->upper[k] = static_cast<float>(U[k]);
        // The taps and the last* values stay as they are, so a later undeferred call still
        // compares with the edges of the taps really held.
        if (deferDesign) {
            x->redesigned[k] = 1;
            continue;
        }
        const bool changed = force || x->lastLower[k] != x->lower[k] || x->lastUpper[k] != x->upper[k] ||
                             x->lastOrder[k] != order[k];
        if (changed) {
            // Clears the whole row, so a shorter design leaves no taps of a longer one behind its
            // end.
            std::memset(x->taps[k], 0, sizeof(x->taps[k]));
            if (remez(k, order[k], r))
                DesignLowpassRemez(x->taps[k], order[k], x->lower[k], x->upper[k]);
            else
                DesignLowpassFirBand(x->taps[k], order[k], x->lower[k], x->upper[k]);
            x->lastLower[k] = x->lower[k];
            x->lastUpper[k] = x->upper[k];
            x->lastOrder[k] = order[k];
            x->redesigned[k] = 1;
        }
        // The complement is rebuilt on every call.
        std::memset(x->complement[k], 0, sizeof(x->complement[k]));
        // The complement is a unit impulse at the middle tap minus the low-pass, so the two
        // outputs add up to the input delayed by order / 2. Taps 0.25, 0.5, 0.25 give -0.25, 0.5,
        // -0.25, and the sum is 0, 1, 0.
        for (int32_t i = 0; i < order[k] && i < X::kTaps; ++i) x->complement[k][i] = -x->taps[k][i];
        if (order[k] / 2 < X::kTaps) x->complement[k][order[k] / 2] += 1.0f;
    }
}

// The transition edges and tap counts of the three multiband crossovers.
void MultibandEdgesAndOrders(const CrossoverRequest& r, double rate, float* slope, double L[3], double U[3],
                             int32_t order[3]) {
    *slope = r.quality >= 1 && r.quality <= 4 ? 15.0f : r.slope;
    static constexpr int32_t kDefault[3] = {200, 2500, 10000};
    double f[3];
    for (int k = 0; k < 3; ++k) f[k] = (r.freq[k] > 0 ? r.freq[k] : kDefault[k]) / rate;
    // Splits out of order are pulled onto a neighbour, not swapped: with four bands 200, 9000,
    // 4000 Hz becomes 200, 4000, 4000.
    if (r.bandMode == 2) f[0] = std::min(f[0], f[1]);
    if (r.bandMode == 3) {
        if (f[0] > f[1] || f[0] > f[2]) f[0] = std::min(f[1], f[2]);
        f[1] = std::min(f[1], f[2]);
        f[1] = std::max(f[1], f[0]);
        if (f[2] < f[1] || f[2] < f[0]) f[2] = std::max(f[0], f[1]);
    }
    Edges(*slope, f, 3, L, U);
    // Minimum transition widths bound the tap counts, and the higher splits get wider ones. The
    // upper edges are also kept clear of the lower splits' L, which matters where the band mode
    // does not sort the frequencies.
    U[0] = std::max(U[0], L[0] + 0.00095);
    U[1] = std::max(U[1], L[1] + 0.0095);
    U[1] = std::max(U[1], L[0] + 0.0095);
    U[2] = std::max(U[2], L[2] + 0.019);
    U[2] = std::max(U[2], L[1] + 0.019);
    U[2] = std::max(U[2], L[0] + 0.019);
    // Applied after the minimum widths, so near half the rate this limit wins and a transition can
    // end up narrower than its minimum.
    for (int k = 0; k < 3; ++k) U[k] = std::min(U[k], 0.476);
    L[0] = std::max(L[0], 1e-8);
    U[1] = std::max(U[1], 1e-8);
    U[2] = std::max(U[2], 1e-8);
    const Quality q = QualityOf(r.quality);
    order[0] = TapCount(q, L[0], U[0], 7, 1023);
    order[1] = TapCount(q, L[1], U[1], 5, 301);
    order[2] = TapCount(q, L[2], U[2], 3, 151);
}
}  // namespace

void MultibandCrossoverOrders(const CrossoverRequest& r, double rate, int32_t order[3]) {
    // The slope is not passed on. Since the design runs the same helper, these counts match what
    // it stores for the same request and rate; the rate must be above 0 because it divides the
    // frequencies.
    float slope = 0.0f;
    double L[3], U[3];
    MultibandEdgesAndOrders(r, rate, &slope, L, U, order);
}

void DesignMultibandCrossover(MultibandCrossover* x, const CrossoverRequest& r, double rate, bool deferDesign) {
    if (!x || rate <= 0.0) return;
    double L[3], U[3];
    int32_t order[3];
    MultibandEdgesAndOrders(r, rate, &x->slope, L, U, order);
    // The second and third filters use the Remez design in any case, the first one when the old
    // design is asked for.
    Finish(x, L, U, order, deferDesign, false,
           [](int32_t k, int32_t, const CrossoverRequest& rq) { return k > 0 || rq.useOldDesign; }, r);
}

void DesignEnhancerCrossover(EnhancerCrossover* x, const CrossoverRequest& r, double rate, bool deferDesign,
                             bool crossoverWasOn) {
    if (!x || rate <= 0.0) return;
    if (r.quality >= 1 && r.quality <= 4) x->slope = 15.0f;
    else x->slope = r.slope;
    double f[2] = {r.freq[0] / rate, r.freq[1] / rate};
    // Unlike the multiband request, frequencies of 0 or less take no default here.
    f[0] = std::min(f[0], f[1]);
    double L[2], U[2];
    Edges(x->slope, f, 2, L, U);
    U[0] = std::max(U[0], L[0] + 0.00095);
    U[1] = std::max(U[1], L[1] + 0.0095);
    U[1] = std::max(U[1], L[0] + 0.0095);
    for (double& u : U) u = std::min(u, 0.476);
    L[0] = std::max(L[0], 1e-8);
    U[1] = std::max(U[1], 1e-8);
    const Quality q = QualityOf(r.quality);
    const int32_t order[2] = {TapCount(q, L[0], U[0], 7, 499), TapCount(q, L[1], U[1], 5, 301)};
    x->fastConvolution = order[0] > 75 ? 1 : 0;
    // All-zero taps in the first filter mean nothing has been designed yet, so both filters are
    // then built even if their stored edges match.
    bool firstEmpty = true;
    for (int32_t i = 0; i < EnhancerCrossover::kTaps && firstEmpty; ++i) firstEmpty = x->taps[0][i] == 0.0f;
    // Remez serves the second filter up to 100 taps; longer ones, and the first filter, take the
    // band design.
    Finish(x, L, U, order, deferDesign, !crossoverWasOn || firstEmpty,
           [](int32_t k, int32_t n, const CrossoverRequest&) { return k == 1 && n <= 100; }, r);
}

void DesignHalfBandLowpass(float* taps, int32_t tapCount) { DesignLowpassFir(taps, tapCount, 0.49f); }

namespace {

// The magnitude response of `count` taps scaled by 2e9, 1024 points, times 2^-11.
void TapResponse(const float* taps, int32_t count, float* out) {
    constexpr int32_t kN = 2 * kCrossoverResponsePoints;
    float frame[kN + 2] = {};
    // The rest of the frame stays zero, which pads the taps to 2048 points. A gain of 1 ends up as
    // 2e9 / 2048 = 976562.5.
    for (int32_t i = 0; i < count && i < kN; ++i) frame[i] = taps[i] * 2e9f;
    RealFft(frame, kN);
    for (int32_t i = 0; i < kCrossoverResponsePoints; ++i) {
        const float re = frame[2 * i], im = frame[2 * i + 1];
        out[i] = std::sqrt(re * re + im * im) * (1.0f / 2048.0f);
    }
}

void Product(const float* a, const float* b, float* out) {
    // The divisor is 2^20, so two factors of gain 1 give about 909495 instead of 976562.5.
    // ScaleToPeak evens out this loss per band.
    for (int32_t i = 0; i < kCrossoverResponsePoints; ++i) out[i] = a[i] * b[i] * (1.0f / 1048576.0f);
}

// The first point where a falling response drops below 0.707 of its peak, in Hz.
float HalfPowerCrossing(const float* v, double rate) {
    float peak = 0.0f;
    int32_t at = 0;
    for (int32_t i = 0; i < kCrossoverResponsePoints; ++i)
        if (v[i] > peak) peak = v[i], at = i;
    // The search starts at the peak, so a rise before it cannot count as the crossing. At 44100 Hz
    // point 10 reads as 215 Hz; a response that never falls far enough gives half the rate.
    for (int32_t i = at; i < kCrossoverResponsePoints; ++i)
        if (v[i] < 0.707f * peak)
            return static_cast<float>(i * rate * 0.5 / kCrossoverResponsePoints);
    return static_cast<float>(rate * 0.5);
}

void ScaleToPeak(CrossoverDisplay* d, bool floorRule) {
    for (int32_t b = 0; b < d->bands; ++b) {
        float peak = 0.0f;
        for (float v : d->response[b]) peak = std::max(peak, v);
        float f = peak > 0.0f ? kCrossoverSpectrumMax / peak : 1.0f;
        // With floorRule a nearly silent band keeps its factor of 1 and is not blown up to full
        // height.
        if (floorRule && peak < 1e-6f) f = 1.0f;
        d->factor[b] = f;
        for (float& v : d->response[b]) v *= f;
    }
}

void Flat(CrossoverDisplay* d, int32_t bands) {
    d->bands = bands;
    for (int32_t b = 0; b < 4; ++b) {
        std::fill(std::begin(d->response[b]), std::end(d->response[b]), b < bands ? kCrossoverSpectrumMax : 0.0f);
        d->factor[b] = 1.0f;
    }
    std::fill(std::begin(d->crossing), std::end(d->crossing), 0.0f);
}

}  // namespace

void MultibandCrossoverDisplay(const MultibandCrossover* x, int32_t bandMode, double rate, CrossoverDisplay* d) {
    if (!x || !d) return;
    // Fills the whole display first, so an unknown mode returns with one valid flat band and the
    // crossings not set below stay 0.
    Flat(d, 1);
    if (bandMode < 1 || bandMode > 3) return;
    float lp[3][kCrossoverResponsePoints], hp[3][kCrossoverResponsePoints];
    const int32_t filters = bandMode;  // two bands use one crossover, four bands three
    for (int32_t k = 0; k < filters; ++k) {
        TapResponse(x->taps[k], x->order[k], lp[k]);
        TapResponse(x->complement[k], x->order[k], hp[k]);
    }
    float hp12[kCrossoverResponsePoints];
    std::copy(std::begin(lp[0]), std::end(lp[0]), d->response[0]);
    if (bandMode == 1) {
        d->bands = 2;
        std::copy(std::begin(hp[0]), std::end(hp[0]), d->response[1]);
    } else if (bandMode == 2) {
        d->bands = 3;
        Product(hp[0], lp[1], d->response[1]);
        std::copy(std::begin(hp[1]), std::end(hp[1]), d->response[2]);
    } else {
        d->bands = 4;
        Product(hp[0], lp[1], d->response[1]);
        // Both upper bands lie above the first two splits, so their shared high-pass product is
        // formed once.
        Product(hp[0], hp[1], hp12);
        Product(hp12, lp[2], d->response[2]);
        Product(hp12, hp[2], d->response[3]);
    }
    for (int32_t k = 0; k < filters; ++k) d->crossing[k] = HalfPowerCrossing(lp[k], rate);
    ScaleToPeak(d, true);
}

void EnhancerCrossoverDisplay(const EnhancerCrossover* x, bool crossoverOn, double rate, CrossoverDisplay* d) {
    if (!x || !d) return;
    Flat(d, 3);
    if (!crossoverOn) return;
    float lp[2][kCrossoverResponsePoints], hp[2][kCrossoverResponsePoints];
    for (int32_t k = 0; k < 2; ++k) {
        TapResponse(x->taps[k], x->order[k], lp[k]);
        TapResponse(x->complement[k], x->order[k], hp[k]);
    }
    std::copy(std::begin(lp[0]), std::end(lp[0]), d->response[0]);
    Product(hp[0], lp[1], d->response[1]);
    std::copy(std::begin(hp[1]), std::end(hp[1]), d->response[2]);
    // Each split lies at the middle of its filter's transition band, as built (after the
    // limits the design puts on the edges): 400 Hz for a split set to 400 Hz.
    for (int32_t k = 0; k < 2; ++k)
        d->crossing[k] = static_cast<float>(0.5 * (static_cast<double>(x->lower[k]) + x->upper[k]) * rate);
    ScaleToPeak(d, false);
}
