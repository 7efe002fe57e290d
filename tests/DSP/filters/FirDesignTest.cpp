// Windowed-sinc and Remez low-pass design.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSP/filters/FirDesign.h"

namespace {
// Sums the transform of h directly at f, in cycles per sample, so 0.5 is half the sample rate.
// Taking the modulus drops the phase, so a delayed symmetric filter can be compared with 1 and 0.
double Magnitude(const std::vector<float>& h, double f) {
    double re = 0, im = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        re += h[i] * std::cos(2 * M_PI * f * i);
        im -= h[i] * std::sin(2 * M_PI * f * i);
    }
    return std::hypot(re, im);
}
}  // namespace

TEST(FirDesign, WindowedSincSumsTo09999AndIsSymmetric) {
    for (float fc : {0.05f, 0.3f, 0.9f}) {
        for (int n : {31, 63, 64}) {
            std::vector<float> h(n);
            DesignLowpassFir(h.data(), n, fc);
            double sum = 0;
            for (float v : h) sum += v;
            EXPECT_NEAR(sum, 0.9999, 1e-5) << fc << " " << n;
            // Mirror pairs are checked for odd lengths only: n = 31 compares h[0] with h[30] up to
            // h[14] with h[16]. For n = 64 only the sum is checked.
            if (n % 2) {
                for (int i = 0; i < n / 2; ++i) EXPECT_NEAR(h[i], h[n - 1 - i], 1e-6);
            }
        }
    }
}

TEST(FirDesign, RemezLowpassIsEquirippleWithTheBandEdgesAsked) {
    const int n = 61;
    const float fp = 0.15f, fs = 0.2f;
    std::vector<float> h(n, 0.0f);
    DesignLowpassRemez(h.data(), n, fp, fs);
    for (int i = 0; i < n / 2; ++i) EXPECT_NEAR(h[i], h[n - 1 - i], 1e-6);  // linear phase
    // Ripple in each band from a dense evaluation.
    double passDev = 0, stopDev = 0;
    // Steps of 0.00025; frequencies between fp and fs enter neither maximum, so the transition
    // band is left free.
    for (int k = 0; k <= 2000; ++k) {
        const double f = 0.5 * k / 2000.0;
        const double m = Magnitude(h, f);
        if (f <= fp) passDev = std::max(passDev, std::fabs(m - 1.0));
        if (f >= fs) stopDev = std::max(stopDev, m);
    }
    EXPECT_LT(passDev, 0.02);
    EXPECT_LT(stopDev, 0.04);
    // Weights 2 : 1 make the stop-band ripple twice the pass-band ripple.
    EXPECT_NEAR(stopDev / passDev, 2.0, 0.25);
    // Equiripple: the pass-band error reaches its extreme more than once.
    int peaks = 0;
    // k runs from 1 to 599, so both neighbours stay within 0 to fp and the band's end points are
    // not counted as peaks. The 0.8 threshold leaves out small bumps.
    for (int k = 1; k < 600; ++k) {
        const double f0 = fp * (k - 1) / 600, f1 = fp * k / 600, f2 = fp * (k + 1) / 600;
        const double e0 = std::fabs(Magnitude(h, f0) - 1), e1 = std::fabs(Magnitude(h, f1) - 1),
                     e2 = std::fabs(Magnitude(h, f2) - 1);
        if (e1 >= e0 && e1 >= e2 && e1 > 0.8 * passDev) ++peaks;
    }
    EXPECT_GE(peaks, 3);
}

TEST(FirDesign, RemezTapCountIsClamped) {
    std::vector<float> h(600, 7.0f);
    // One tap asked, two written: h[2] keeps its 7.
    DesignLowpassRemez(h.data(), 1, 0.1f, 0.2f);
    EXPECT_NE(h[0], 7.0f);
    EXPECT_NE(h[1], 7.0f);
    EXPECT_EQ(h[2], 7.0f);
    std::fill(h.begin(), h.end(), 7.0f);
    // The buffer holds 600 values, so asking for 800 relies on the clamp to 500.
    DesignLowpassRemez(h.data(), 800, 0.1f, 0.15f);
    EXPECT_NE(h[499], 7.0f);
    EXPECT_EQ(h[500], 7.0f);
}
