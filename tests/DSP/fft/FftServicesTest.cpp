// FFT services: order rule, round trip, the self-contained radix FFT against
// the library transform, and refusal of bad lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "DSP/fft/FftServices.h"
#include "TestSupport.h"

// Tests in-place transforms by round trip, by comparing two forward routines and by a block with a
// known spectrum. Buffers hold n + 2 floats, since n real values become n / 2 + 1 complex pairs,
// from DC to the half-rate bin.
TEST(FftServices, OrderRule) {
    EXPECT_EQ(FftOrder(1024), 10);
    EXPECT_EQ(FftOrder(2), 1);
    EXPECT_EQ(FftOrder(65536), 16);
}

TEST(FftServices, RealFftThenCcsFftReturnsTheInput) {
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0, 1);
    for (int n : {2, 16, 1024, 16384}) {
        std::vector<float> x(n + 2), orig(n);
        for (int i = 0; i < n; ++i) orig[i] = x[i] = g(rng);
        RealFft(x.data(), n);
        CcsFft(x.data(), n);
        double err = 0, ref = 0;
        for (int i = 0; i < n; ++i) {
            err = std::max(err, double(std::fabs(x[i] - orig[i])));
            ref = std::max(ref, double(std::fabs(orig[i])));
        }
        // Dividing by the largest input makes the limit independent of the signal's level.
        EXPECT_LT(err / ref, 1e-6) << n;
    }
}

TEST(FftServices, Radix42MatchesTheLibraryTransform) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int n : {2, 4, 8, 64, 2048}) {
        std::vector<float> a(n + 2), b(n + 2);
        for (int i = 0; i < n; ++i) a[i] = b[i] = u(rng);
        RealFftUnlocked(a.data(), n);
        RealFftRadix42(b.data(), n);
        // The tolerance grows with n because unscaled bins do: 4e-5 at n = 2, about 0.041 at 2048.
        for (int i = 0; i < n + 2; ++i) EXPECT_NEAR(a[i], b[i], 2e-5 * n) << n << " at " << i;
    }
}

TEST(FftServices, ConstantBlockHasOnlyDc) {
    const int n = 32;
    std::vector<float> x(n + 2, 0.0f);
    for (int i = 0; i < n; ++i) x[i] = 0.5f;
    RealFftRadix42(x.data(), n);
    // The forward transform is unscaled, so DC is the plain sum: 32 x 0.5 = 16.
    EXPECT_FLOAT_EQ(x[0], 16.0f);
    EXPECT_EQ(x[1], 0.0f);
    EXPECT_EQ(x[n + 1], 0.0f);
    for (int i = 2; i < n + 2; ++i) EXPECT_NEAR(x[i], 0.0f, 1e-5);
}

TEST(FftServices, BadLengthIsReportedAndLeavesTheBlock) {
    qortest::CrashLogCapture log;
    // Room for 1000 values plus the extra pair; any write by a refused call would disturb the
    // ones.
    std::vector<float> x(1002, 1.0f);
    RealFft(x.data(), 1000);
    CcsFft(x.data(), 0);
    RealFftRadix42(x.data(), 1000);
    for (float v : x) ASSERT_EQ(v, 1.0f);
    EXPECT_NE(log.Text().find("not a power of two"), std::string::npos);
}
