// The spectral kernels on single frames: the curve filter's modes and its guard
// against an empty analysis, and the vocoder's envelope of very loud bins.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSP/FftServices.h"
#include "DSP/SpectralKernels.h"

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
