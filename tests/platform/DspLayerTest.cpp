// The DSP platform layer: FFT layouts and scaling against a double-precision
// DFT, FIR/IIR filters against direct sums, vector ops, the C-library generator.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "platform/dsp/Fft.h"
#include "platform/dsp/Filters.h"
#include "platform/dsp/Rand.h"

using namespace plat::dsp;

namespace {
// Direct O(n²) transform in double, the reference for the FFT tests. It has the forward sign and
// no scaling, so a constant 1 over n points gives n in bin 0. Reducing k * i modulo n keeps the
// angle within one turn, where the sine and cosine lose less precision. Both inputs must have the
// same length.
std::vector<std::complex<double>> Dft(const std::vector<double>& re, const std::vector<double>& im) {
    const size_t n = re.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t i = 0; i < n; ++i)
            out[k] += std::complex<double>(re[i], im[i]) * std::polar(1.0, -2.0 * M_PI * double(k * i % n) / double(n));
    return out;
}
}  // namespace

TEST(DspFft, RealForwardIsUnscaledPackedSpectrumForAlignedAndUnalignedBlocks) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int order : {1, 2, 5, 8}) {
        const int n = 1 << order;
        for (int shift : {0, 1}) {  // shift 1: an unaligned block
            // The packed spectrum has n / 2 + 1 complex bins and therefore needs two floats more
            // than the input: n = 8 gives 5 bins, or 10 floats.
            std::vector<float> buf(n + 2 + shift);
            float* x = buf.data() + shift;
            std::vector<double> re(n), im(n, 0.0);
            for (int i = 0; i < n; ++i) re[i] = x[i] = u(rng);
            ASSERT_TRUE(RealFftForward(x, order));
            auto ref = Dft(re, im);
            // For real input the bins above n / 2 mirror these. The tolerance grows with n because
            // the unscaled sums do.
            for (int k = 0; k <= n / 2; ++k) {
                EXPECT_NEAR(x[2 * k], ref[k].real(), 1e-4 * n) << n << " bin " << k;
                EXPECT_NEAR(x[2 * k + 1], ref[k].imag(), 1e-4 * n) << n << " bin " << k;
            }
            // The inverse works in place on the packed bins and includes the 1 / n factor, so the
            // input returns without scaling by the caller.
            ASSERT_TRUE(CcsFftInverse(x, order));
            for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], re[i], 1e-5);
        }
    }
}

TEST(DspFft, ComplexForwardAndInverse) {
    const int order = 6, n = 64;
    std::vector<float> x(2 * n);
    std::vector<double> re(n), im(n);
    // Real and imaginary parts are interleaved. The chained assignment gives the reference the
    // value already rounded to float, so input rounding adds no error.
    for (int i = 0; i < n; ++i) {
        re[i] = x[2 * i] = std::sin(0.3 * i);
        im[i] = x[2 * i + 1] = std::cos(0.7 * i) * 0.5;
    }
    ASSERT_TRUE(ComplexFftForward(x.data(), order));
    auto ref = Dft(re, im);
    for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(x[2 * k], ref[k].real(), 1e-4);
        EXPECT_NEAR(x[2 * k + 1], ref[k].imag(), 1e-4);
    }
    ASSERT_TRUE(ComplexFftInverse(x.data(), order));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[2 * i], re[i], 1e-5);
}

TEST(DspFft, RejectsBadOrdersAndLengths) {
    float x[4] = {};
    EXPECT_FALSE(RealFftForward(x, 0));
    EXPECT_FALSE(RealFftForward(x, kMaxFftOrder + 1));
    EXPECT_FALSE(RealFftForward(nullptr, 3));
    // 1024 is 2 to the 10th. 1000 is no power of two, and 1 would be order 0, which the transform
    // above refuses.
    EXPECT_EQ(FftOrderOf(1024), 10);
    EXPECT_EQ(FftOrderOf(1000), -1);
    EXPECT_EQ(FftOrderOf(1), -1);
}

TEST(DspFilters, FirBlockwiseEqualsDirectSum) {
    const std::vector<float> h = {0.5f, -0.25f, 0.125f, 0.0625f, 1.0f};
    FirTaps taps;
    FirDelay delay;
    ASSERT_TRUE(FirInit(&taps, h.data(), int(h.size())));
    ASSERT_TRUE(FirInitDelay(&taps, &delay));
    std::vector<float> x(100), y(100);
    for (int i = 0; i < 100; ++i) x[i] = float(std::sin(i * 0.37) + (i == 3));
    // Blocks of 7 with a last one of 2. The delay line has to carry four earlier samples across
    // each join, or the first outputs of a block would be wrong.
    for (int start = 0; start < 100; start += 7) {
        int n = std::min(7, 100 - start);
        FirFilter(&taps, &delay, x.data() + start, y.data() + start, n);
    }
    for (int k = 0; k < 100; ++k) {
        // Samples before the start count as zero, which is also what a freshly initialised delay
        // must hold.
        double ref = 0;
        for (size_t i = 0; i < h.size(); ++i)
            if (k >= int(i)) ref += h[i] * x[k - i];
        EXPECT_NEAR(y[k], ref, 1e-5) << k;
    }
}

TEST(DspFilters, IirBiquadCascadeAndDirectFormAgree) {
    // One biquad as a cascade and as a direct form of order 2.
    const float bq[6] = {0.2f, 0.4f, 0.2f, 1.0f, -0.5f, 0.25f};
    // For one section of order 2 both layouts list the same six numbers, feed-forward first and
    // then feedback.
    const float df[6] = {0.2f, 0.4f, 0.2f, 1.0f, -0.5f, 0.25f};
    IirState a, b;
    ASSERT_TRUE(IirInitBq(&a, bq, 1));
    ASSERT_TRUE(IirInit(&b, df, 2));
    std::vector<float> x(64), ya(64), yb(64);
    for (int i = 0; i < 64; ++i) x[i] = float((i * 37 % 11) - 5);
    IirFilter(&a, x.data(), ya.data(), 64);
    IirFilter(&b, x.data(), yb.data(), 64);
    // Reference difference equation in double.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < 64; ++i) {
        // Feedback coefficients are subtracted, so -0.5 and 0.25 appear here as +0.5 and -0.25.
        const double y = 0.2 * x[i] + 0.4 * x1 + 0.2 * x2 + 0.5 * y1 - 0.25 * y2;
        // The older value is shifted before the newer one overwrites it.
        x2 = x1, x1 = x[i], y2 = y1, y1 = y;
        EXPECT_NEAR(ya[i], y, 1e-4);
        EXPECT_NEAR(yb[i], y, 1e-4);
    }
    // The fourth number, the leading feedback coefficient, is 0; the filter cannot be normalised
    // by it, so initialisation must fail.
    const float bad[6] = {1, 0, 0, 0, 0, 0};
    EXPECT_FALSE(IirInitBq(&a, bad, 1));
}

TEST(DspVector, SqrtThresholdMultiply) {
    float v[4] = {4.0f, -1.0f, 0.25f, 9.0f};
    // The root of a negative number comes out as 0, not NaN. In place, v becomes 2, 0, 0.5, 3.
    VectorSqrt(v, v, 4);
    EXPECT_FLOAT_EQ(v[0], 2.0f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[2], 0.5f);
    // LT raises values below the limit, giving 2, 1, 1, 3; GT then lowers those above 2.5, giving
    // 2, 1, 1, 2.5.
    VectorThreshold(v, 4, 1.0f, kThresholdLT);
    EXPECT_FLOAT_EQ(v[1], 1.0f);
    VectorThreshold(v, 4, 2.5f, kThresholdGT);
    EXPECT_FLOAT_EQ(v[3], 2.5f);
    const float f[4] = {2, 2, 2, 2};
    VectorMultiply(f, v, 4);
    EXPECT_FLOAT_EQ(v[0], 4.0f);
}

TEST(DspRand, FollowsTheCLibrarySequence) {
    CRandom r;  // seed 1
    const int expected[5] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected) EXPECT_EQ(r.Next(), e);
    CRandom a(12345), b(12345);
    for (int i = 0; i < 1000; ++i) {
        const int v = a.Next();
        ASSERT_EQ(v, b.Next());
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
    // Seeding the shared generator restarts it, so its first number is 41 again.
    CSrand(1);
    EXPECT_EQ(CRand(), 41);
}

// The FFT filter gives the direct filter's stream, whatever the block lengths,
// for short and long filters (blocks shorter and longer than the filter).
TEST(DspFilters, FastFirStreamEqualsTheDirectFilter) {
    struct Case {
        int taps;
        std::vector<int> blocks;
    };
    // 171 and 1023 taps meet blocks on both sides of their length, down to a single sample.
    const Case cases[] = {{1, {5, 64}}, {171, {2048, 100, 1, 4096, 333}}, {1023, {2048, 17, 900, 4096}}, {8, {3, 3, 200}}};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const Case& c : cases) {
        std::vector<float> h(c.taps);
        // Dividing by the tap count keeps the sum of the absolute taps at 1 or less, so outputs
        // stay within ±1 and one absolute tolerance suits all lengths.
        for (float& v : h) v = u(rng) / static_cast<float>(c.taps);
        plat::dsp::FirTaps taps;
        plat::dsp::FirDelay delay;
        ASSERT_TRUE(plat::dsp::FirInit(&taps, h.data(), c.taps));
        ASSERT_TRUE(plat::dsp::FirInitDelay(&taps, &delay));
        plat::dsp::FastFir fast;
        // No block in the table is longer than the 4096 given here.
        ASSERT_TRUE(plat::dsp::FastFirInit(&fast, h.data(), c.taps, 4096));
        // Both filters keep their state from block to block, so a difference at a join shows up
        // too.
        for (int n : c.blocks) {
            std::vector<float> x(n), a(n), b(n);
            for (float& v : x) v = u(rng);
            plat::dsp::FirFilter(&taps, &delay, x.data(), a.data(), n);
            plat::dsp::FastFirFilter(&fast, x.data(), b.data(), n);
            for (int i = 0; i < n; ++i) ASSERT_NEAR(b[i], a[i], 2e-6f) << c.taps << " " << n << " " << i;
        }
    }
}
