// The spectral kernels on single frames: the curve filter's modes and its guard
// against an empty analysis, and the vocoder's envelope of very loud bins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DSP/fft/FftServices.h"
#include "DSP/fft/SpectralKernels.h"

namespace {
std::vector<float> Tone(int32_t n, int32_t bin, float amplitude) {
    std::vector<float> v(n + 2, 0.0f);
    for (int32_t i = 0; i < n; ++i) v[i] = amplitude * std::cos(2.0 * M_PI * bin * i / n);
    return v;
}
}  // namespace

TEST(SpectralKernels, CurveFilterModes) {
    const int32_t n = 256;
    std::vector<float> curve(n / 2, 1.0f), target(n / 2, 2.0f), analysed(n / 2, 0.0f);
    curve[10] = 0.5f;
    std::vector<float> f = Tone(n, 10, 1000.0f);
    CurveFilterKernel(f.data(), n, 2, curve.data(), nullptr, nullptr);
    EXPECT_NEAR(f[0], 500.0f, 0.05f);
    // An analysis that is still all zero leaves every bin as it is (no division by 0).
    f = Tone(n, 10, 1000.0f);
    CurveFilterKernel(f.data(), n, 3, nullptr, target.data(), analysed.data());
    EXPECT_NEAR(f[0], 1000.0f, 0.05f);
    for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(f[i]));
    analysed[10] = 4.0f;  // target / analysed = 0.5
    f = Tone(n, 10, 1000.0f);
    CurveFilterKernel(f.data(), n, 3, nullptr, target.data(), analysed.data());
    EXPECT_NEAR(f[0], 500.0f, 0.05f);
    f = Tone(n, 10, 1000.0f);
    CurveFilterKernel(f.data(), n, 4, curve.data(), nullptr, nullptr);  // other modes leave the frame
    EXPECT_FLOAT_EQ(f[0], 1000.0f);
}

// A modulator bin far above 46340 in magnitude squares without overflow: the
// envelope grows with the level and the vocoder output stays finite.
TEST(SpectralKernels, VocoderEnvelopeOfLoudBins) {
    const int32_t n = 1024;
    VocoderKernelSettings s;
    s.smoothTime = 0.0f;
    s.smoothing = 100.0f;
    s.mixVocoderDb = 0.0f;
    auto run = [&](float amplitude) {
        VocoderKernelState st;
        st.env.assign(n + 2, 0.0f);
        st.scratch.assign(2 * (n + 2), 0.0f);
        st.smoothed.assign(n / 2, 0.0f);
        st.emphasis.assign(n / 2, 0.0f);
        std::vector<float> mod = Tone(n, 40, amplitude), carrier = Tone(n, 40, 100.0f);
        VocoderKernel(mod.data(), carrier.data(), n, s, &st, nullptr);
        double energy = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            EXPECT_TRUE(std::isfinite(mod[i]));
            energy += static_cast<double>(mod[i]) * mod[i];
        }
        return energy;
    };
    const double quiet = run(0.05f), loud = run(0.1f);  // bins of about 25 and 51 x 0.005
    EXPECT_GT(loud, quiet * 3.0);
    // Bins of about 16 million: far past the 32-bit square, still a capped gain of 3.5.
    const double huge = run(32767.0f);
    EXPECT_GT(huge, 0.0);
    EXPECT_LE(huge, 3.5 * 3.5 * 100.0 * 100.0 * n / 2 * 1.01);
}

namespace {

// A cosine at `bin` of an n-point frame (n + 2 floats of room).
std::vector<float> Cosine(int32_t n, int32_t bin, float level) {
    std::vector<float> v(n + 2, 0.0f);
    for (int32_t i = 0; i < n; ++i) v[i] = level * static_cast<float>(std::cos(2 * M_PI * bin * i / n));
    return v;
}

}  // namespace

// Each morph kernel scales a tone at one bin by the gain its rule gives there.
TEST(SpectralKernels, MorphKernelsScaleABinByTheirRule) {
    const int32_t n = 64, half = n / 2;
    std::vector<float> ones(half + 1, 1.0f), threes(half + 1, 3.0f), twos(half + 1, 2.0f), fours(half + 1, 4.0f),
        zeros(half + 1, 0.0f);
    std::vector<float> peakA(half + 1, 1.0f), peakB(half + 1, 1.0f);
    peakA[12] = 4.0f;  // the first curve peaks at bin 12
    peakB[20] = 6.0f;  // the second at bin 20
    std::vector<float> analysedA = ones, analysedB = ones, empty = zeros;
    enum Kind { kMorph, kMorphShift, kShift };
    struct Case {
        const char* what;
        Kind kind;
        int32_t mode;
        MorphArrays arrays;
        float k;
        int32_t bin;
        float gain;
    } cases[] = {
        {"morph curves half way", kMorph, 2, {nullptr, ones.data(), nullptr, nullptr, threes.data(), nullptr}, 0.5f, 8, 2.0f},
        {"morph ratios a quarter", kMorph, 3, {ones.data(), nullptr, twos.data(), ones.data(), nullptr, fours.data()}, 0.25f, 8, 2.5f},
        {"empty analysis counts as 1", kMorph, 3, {empty.data(), nullptr, twos.data(), ones.data(), nullptr, fours.data()}, 0.25f, 8, 1.75f},
        {"shift by the peak distance", kShift, 2, {nullptr, peakA.data(), nullptr, nullptr, peakB.data(), nullptr}, 1.0f, 20, 4.0f},
        {"shift out of range keeps the bin", kShift, 2, {nullptr, peakA.data(), nullptr, nullptr, peakB.data(), nullptr}, 1.0f, 5, 1.0f},
        {"morph-shift at the end", kMorphShift, 2, {nullptr, peakA.data(), nullptr, nullptr, peakB.data(), nullptr}, 1.0f, 28, 6.0f},
        {"morph-shift at the start", kMorphShift, 2, {nullptr, peakA.data(), nullptr, nullptr, peakB.data(), nullptr}, 0.0f, 12, 4.0f},
    };
    for (const Case& c : cases) {
        std::vector<float> frame = Cosine(n, c.bin, 1000.0f);
        const std::vector<float> in = frame;
        if (c.kind == kMorph) MorphFilterKernel(frame.data(), n, c.mode, c.arrays, c.k);
        if (c.kind == kMorphShift) MorphShiftFilterKernel(frame.data(), n, c.mode, c.arrays, c.k);
        if (c.kind == kShift) ShiftFilterKernel(frame.data(), n, c.mode, c.arrays, c.k);
        for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(frame[i], c.gain * in[i], 0.05f) << c.what << " at " << i;
    }
    MorphArrays shifted{nullptr, peakA.data(), nullptr, nullptr, peakB.data(), nullptr};
    EXPECT_EQ(MorphPeakShift(n, 2, shifted, 1.0f), -8);
    EXPECT_EQ(MorphPeakShift(n, 2, shifted, 0.5f), -4);
}

// The peak-mark kernel gives a frame back unchanged in mode 2 and writes the
// peaks and their -3 dB bins as markers.
TEST(SpectralKernels, PeakMarkKernelMarksThePeaks) {
    const int32_t n = 64, half = n / 2;
    std::vector<float> curveA(half + 1, 1.0f), curveB(half + 1, 1.0f), markA(half + 1, 9.0f), markB(half + 1, 9.0f);
    curveA[12] = 4.0f, curveB[20] = 6.0f;
    std::vector<float> workA(half + 1), workB(half + 1);
    std::vector<float> frame = Cosine(n, 7, 500.0f);
    for (int32_t i = 0; i < n; ++i) frame[i] += 200.0f * static_cast<float>(std::sin(2 * M_PI * 3 * i / n));
    const std::vector<float> in = frame;
    MorphArrays a{markA.data(), curveA.data(), nullptr, markB.data(), curveB.data(), nullptr};
    PeakMarkKernel(frame.data(), n, 2, a, 0.0f, workA.data(), workB.data());
    for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(frame[i], in[i], 0.05f) << i;
    struct Mark {
        const std::vector<float>* markers;
        int32_t bin;
        float value;
    } marks[] = {{&markA, 12, 4.0f}, {&markA, 13, 1.0f}, {&markA, 11, 1.0f}, {&markA, 5, 0.0f},
                 {&markB, 20, 6.0f}, {&markB, 21, 1.0f}, {&markB, 19, 1.0f}, {&markB, 12, 0.0f}};
    for (const Mark& m : marks) EXPECT_EQ((*m.markers)[m.bin], m.value) << m.bin;
}

// The morph counter: k reaches 1 at the last frame of the morph and goes past it;
// a jump back of the play position restarts it at precisions 0 and 2 only.
TEST(SpectralKernels, MorphCounter) {
    MorphCounter m;
    m.frames = 10.0f;
    float k = 0.0f;
    for (int32_t i = 0; i < 10; ++i) k = AdvanceMorph(&m);
    EXPECT_FLOAT_EQ(k, 1.0f);
    EXPECT_FLOAT_EQ(AdvanceMorph(&m), 1.1f);
    struct Case {
        int32_t precision;
        float after;
    } cases[] = {{0, 0.1f}, {2, 0.1f}, {4, 0.4f}};
    for (const Case& c : cases) {
        MorphCounter t;
        t.frames = 10.0f, t.sourceMode = 1, t.filterPrecision = c.precision;
        t.position = 5000;
        AdvanceMorph(&t);
        t.position = 6000;
        AdvanceMorph(&t);
        AdvanceMorph(&t);
        t.position = 1000;  // jumped back
        EXPECT_FLOAT_EQ(AdvanceMorph(&t), c.after) << c.precision;
    }
}

// The editor's gate: bypassed it leaves the frame, or applies the curve alone
// with the curve switched in; otherwise it gates with the curve where the filter is on.
TEST(SpectralKernels, EditorDehissKernel) {
    const int32_t n = 64, half = n / 2;
    std::vector<float> curve(half + 1, 0.5f);
    struct Case {
        bool curveMode, bypass, invert, filterOff;
        float gain;  // on a loud tone, far above the gate
    } cases[] = {
        {false, true, false, false, 1.0f},   // bypassed, no curve: unchanged
        {false, false, false, false, 1.0f},  // gate only: a loud bin keeps its level
        {true, true, true, false, 0.5f},     // the curve alone, whatever invert says
        {true, true, false, true, 1.0f},     // bypassed with the filter off: unchanged
        {true, false, false, false, 0.5f},   // gate and curve
    };
    for (const Case& c : cases) {
        DehissSettings s;
        s.strength = 10.0f, s.mixDb = 12.0f, s.bypass = c.bypass, s.invert = c.invert, s.filterOff = c.filterOff;
        std::vector<float> frame = Cosine(n, 6, 20000.0f);
        const std::vector<float> in = frame;
        EditorDehissKernel(frame.data(), n, s, c.curveMode, curve.data());
        for (int32_t i = 0; i < n; ++i)
            ASSERT_NEAR(frame[i], c.gain * in[i], 0.01f * 20000.0f) << c.curveMode << c.bypass << c.invert << " " << i;
    }
}

// The gains the vocoder keeps of a frame (its dynamic filter, shown by its editor)
// are the gains it imposed on the carrier: the output's spectrum over the carrier's
// at each carrier bin, relative to one bin, as a plain DFT of both frames gives it.
TEST(SpectralKernels, TheVocodersKeptGainsAreTheGainsItImposed) {
    const int32_t n = 1024;
    VocoderKernelSettings s;
    s.smoothTime = 0.0f, s.smoothing = 100.0f, s.mixVocoderDb = 0.0f;
    VocoderKernelState st;
    st.env.assign(n + 2, 0.0f);
    st.scratch.assign(2 * (n + 2), 0.0f);
    st.smoothed.assign(n / 2, 0.0f);
    st.emphasis.assign(n / 2, 0.0f);
    st.gain.assign(n / 2, -1.0f);
    const int32_t bins[] = {12, 40, 95, 160};
    std::vector<float> carrier(n + 2, 0.0f), mod(n + 2, 0.0f);
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t i = 0; i < n; ++i) {
            carrier[i] += 100.0f * static_cast<float>(std::cos(2 * M_PI * bins[k] * i / n));
            mod[i] += (0.02f + 0.03f * k) * static_cast<float>(std::cos(2 * M_PI * bins[k] * i / n + 0.3 * k));
        }
    const std::vector<float> dryCarrier = carrier;
    VocoderKernel(mod.data(), carrier.data(), n, s, &st, nullptr);
    auto magnitude = [&](const std::vector<float>& x, int32_t b) {
        double re = 0.0, im = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            re += x[i] * std::cos(2 * M_PI * b * i / n);
            im -= x[i] * std::sin(2 * M_PI * b * i / n);
        }
        return std::hypot(re, im);
    };
    std::vector<double> ratio;
    for (int32_t b : bins) ratio.push_back(magnitude(mod, b) / magnitude(dryCarrier, b));
    for (int32_t k = 0; k < 4; ++k) {
        ASSERT_GT(st.gain[bins[k]], 0.0f) << bins[k];
        EXPECT_NEAR(st.gain[bins[k]] / st.gain[bins[0]], ratio[k] / ratio[0], 0.01 * ratio[k] / ratio[0]) << bins[k];
    }
    // Every bin of the frame was kept.
    EXPECT_EQ(std::count(st.gain.begin(), st.gain.end(), -1.0f), 0);
}
