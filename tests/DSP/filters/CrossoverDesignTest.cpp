// Crossover design: tap counts from the length estimate, frequency ordering,
// complements that null against the delayed input, and when filters are redesigned.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"

namespace {

// Runs the crossover designers on small requests and checks tap counts, band edges, taps and
// complements. Request fills in a slope of 15 and leaves the old design method off. The last
// argument of DesignMultibandCrossover decides how far a call goes: with true the counts, edges
// and slope are set but the taps stay untouched, with false the taps are designed as well. Tests
// that need only counts or edges therefore pass true, and the one that convolves the taps passes
// false.
CrossoverRequest Request(int32_t quality, int32_t f1, int32_t f2, int32_t f3, int32_t mode = 3) {
    return CrossoverRequest{quality, {f1, f2, f3}, 15.0f, mode, false};
}

TEST(Crossover, TapCountsFollowTheLengthEstimate) {
    struct Case {
        double rate;
        int32_t quality, f1, f2, f3;
        int32_t orders[3];
    } cases[] = {
        // x = 171.26 for the first filter at 44.1 kHz, 200 Hz, quality 1.
        {44100, 1, 200, 2500, 10000, {171, 15, 5}},
        {48000, 1, 200, 2500, 10000, {185, 15, 5}},
        {44100, 4, 200, 2500, 10000, {399, 39, 11}},
        {44100, 1, 20, 2500, 10000, {1023, 15, 5}},  // capped at 1023
    };
    for (const Case& c : cases) {
        auto x = std::make_unique<MultibandCrossover>();
        DesignMultibandCrossover(x.get(), Request(c.quality, c.f1, c.f2, c.f3), c.rate, true);
        for (int k = 0; k < 3; ++k) {
            // The expected counts: trunc((2/3) A / (U - L)), made odd, limited.
            const double dp = std::pow(10.0, (c.quality == 4 ? 0.05 : 0.2) * 0.05) - 1.0;
            // Every quality other than 4 gets the 0.2 dB and -30 dB figures here, so a new case
            // with different figures needs its own pair. For quality 1, dp is about 0.0233 and ds
            // about 0.0316, which makes A about 2.13.
            const double ds = std::pow(10.0, (c.quality == 4 ? -75.0 : -30.0) * 0.05);
            const double A = std::log10(1.0 / (10.0 * ds * dp));
            int32_t n = static_cast<int32_t>((2.0 / 3.0) * A / (x->upper[k] - x->lower[k]));
            if (n % 2 == 0) --n;
            // All six limits are odd, so clamping after the parity step cannot bring back an even
            // count. An estimate of 186, for example, becomes 185 and stays there for the first
            // filter.
            const int32_t lo[3] = {7, 5, 3}, hi[3] = {1023, 301, 151};
            n = std::clamp(n, lo[k], hi[k]);
            EXPECT_EQ(x->order[k], n) << c.rate << " q" << c.quality << " filter " << k;
            EXPECT_EQ(x->redesigned[k], 1);
        }
        // The count above is derived from the edges the design itself set, so a wrong edge would
        // shift both sides alike; the fixed number catches that for the first filter.
        EXPECT_EQ(x->order[0], c.orders[0]) << c.rate << " q" << c.quality;
        EXPECT_EQ(x->order[0] % 2, 1);
    }
}

TEST(Crossover, SlopeIsForcedForQualityOneToFourAndFourBandsAreOrdered) {
    auto a = std::make_unique<MultibandCrossover>();
    auto b = std::make_unique<MultibandCrossover>();
    CrossoverRequest r = Request(1, 200, 2500, 10000);
    DesignMultibandCrossover(a.get(), r, 44100, true);
    r.slope = 3.0f;
    DesignMultibandCrossover(b.get(), r, 44100, true);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a->order[k], b->order[k]);
    EXPECT_FLOAT_EQ(b->slope, 15.0f);

    // freq1 above freq2: the first crossover moves to the smaller of freq2 and freq3.
    auto c = std::make_unique<MultibandCrossover>();
    auto d = std::make_unique<MultibandCrossover>();
    DesignMultibandCrossover(c.get(), Request(1, 5000, 1000, 8000), 44100, true);
    DesignMultibandCrossover(d.get(), Request(1, 1000, 1000, 8000), 44100, true);
    EXPECT_FLOAT_EQ(c->lower[0], d->lower[0]);
    EXPECT_FLOAT_EQ(c->upper[0], d->upper[0]);
    // A frequency of 0 takes its default.
    auto e = std::make_unique<MultibandCrossover>();
    DesignMultibandCrossover(e.get(), Request(1, 0, 0, 0), 44100, true);
    EXPECT_EQ(e->order[0], 171);
}

// y = taps * x, full length.
std::vector<double> Convolve(const float* taps, int32_t n, const std::vector<double>& x) {
    std::vector<double> y(x.size() + n, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (int32_t k = 0; k < n; ++k) y[i + k] += taps[k] * x[i];
    return y;
}

TEST(Crossover, LowpassAndComplementSumToTheDelayedInput) {
    auto x = std::make_unique<MultibandCrossover>();
    DesignMultibandCrossover(x.get(), Request(2, 300, 3000, 9000), 44100, false);
    std::vector<double> in(600);
    uint32_t seed = 12345;
    for (double& v : in) {
        // Unsigned arithmetic wraps, so the sequence is the same on every run; the top 24 bits
        // divided by 2^24 give values from -0.5 up to just under 0.5.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<double>(seed >> 8) / (1 << 24) - 0.5;
    }
    for (int k = 0; k < 3; ++k) {
        const int32_t n = x->order[k];
        ASSERT_GT(n, 0);
        const auto lo = Convolve(x->taps[k], n, in);
        const auto hi = Convolve(x->complement[k], n, in);
        // n is odd, so n / 2 is the centre tap and the delay of a symmetric filter: 85 samples for
        // 171 taps. The two outputs add up to the input only if complement is a unit impulse at
        // that tap minus taps.
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(lo[i + n / 2] + hi[i + n / 2], in[i], 1e-5) << k << " " << i;
        // The low-pass passes DC and the complement blocks it (the short equiripple
        // designs of filters 2 and 3 within their pass-band ripple).
        double dcLow = 0, dcHigh = 0;
        for (int32_t i = 0; i < n; ++i) dcLow += x->taps[k][i], dcHigh += x->complement[k][i];
        const double tolerance = k == 0 ? 2e-3 : 0.05;
        EXPECT_NEAR(dcLow, 1.0, tolerance) << k;
        EXPECT_NEAR(dcHigh, 0.0, tolerance) << k;
        for (int32_t i = n; i < MultibandCrossover::kTaps; ++i) ASSERT_EQ(x->taps[k][i], 0.0f);
    }
}

TEST(Crossover, RedesignOnlyOnChangeButTheComplementEveryTime) {
    auto x = std::make_unique<MultibandCrossover>();
    const CrossoverRequest r = Request(1, 200, 2500, 10000);
    DesignMultibandCrossover(x.get(), r, 44100, false);
    const float centre = x->complement[0][x->order[0] / 2];
    // Cleared by hand so that a 1 afterwards can come only from the second call; the 42 likewise
    // shows whether complement is rewritten although the request is unchanged.
    x->redesigned[0] = 0;
    x->complement[0][x->order[0] / 2] = 42.0f;
    DesignMultibandCrossover(x.get(), r, 44100, false);
    EXPECT_EQ(x->redesigned[0], 0);
    EXPECT_EQ(x->complement[0][x->order[0] / 2], centre);
    // The old design flag makes the first filter a Remez design.
    auto old = std::make_unique<MultibandCrossover>();
    CrossoverRequest ro = Request(1, 1000, 2500, 10000);
    auto sinc = std::make_unique<MultibandCrossover>();
    DesignMultibandCrossover(sinc.get(), ro, 44100, false);
    ro.useOldDesign = true;
    DesignMultibandCrossover(old.get(), ro, 44100, false);
    // Equal lengths are required first, so that a difference found below comes from the design
    // method and not from the count.
    ASSERT_EQ(old->order[0], sinc->order[0]);
    bool differs = false;
    for (int32_t i = 0; i < old->order[0]; ++i) differs |= old->taps[0][i] != sinc->taps[0][i];
    EXPECT_TRUE(differs);
    // A deferred design leaves the taps alone.
    auto deferred = std::make_unique<MultibandCrossover>();
    DesignMultibandCrossover(deferred.get(), r, 44100, true);
    EXPECT_EQ(deferred->taps[0][deferred->order[0] / 2], 0.0f);
}

TEST(Crossover, EnhancerDesignsTwoFiltersAndFlagsLongOnes) {
    auto x = std::make_unique<EnhancerCrossover>();
    DesignEnhancerCrossover(x.get(), CrossoverRequest{1, {200, 3000, 0}, 15.0f, 0, false}, 44100, false, false);
    EXPECT_EQ(x->order[0], 171);
    EXPECT_EQ(x->fastConvolution, 1);
    EXPECT_EQ(x->redesigned[1], 1);
    EXPECT_NE(x->taps[1][x->order[1] / 2], 0.0f);
    auto y = std::make_unique<EnhancerCrossover>();
    // Moving the first crossover from 200 to 3000 Hz shortens its filter from 171 taps to fewer
    // than 76, which turns the flag off. The test brackets the switch point without pinning it.
    DesignEnhancerCrossover(y.get(), CrossoverRequest{1, {3000, 3000, 0}, 15.0f, 0, false}, 44100, false, false);
    EXPECT_LT(y->order[0], 76);
    EXPECT_EQ(y->fastConvolution, 0);
}

}  // namespace
