// Partition planning and partitioned FFT convolution against direct
// convolution of noise with a 32768-tap response, in both partition modes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "DSP/convolution/Convolution.h"

// Sizes and offsets count blocks of 256 samples, so the cap of 16 blocks is the 4096-sample limit.
// Each offset is the sum of the sizes before it: partition 5 starts at 1+1+2+4+8 = 16.
TEST(Convolution, GrowingPlanSizes) {
    auto plan = std::make_unique<ConvolutionPlan>();
    PlanPartitions(1, 256, 4096, 32768, plan.get());
    const int expected[] = {1, 1, 2, 4, 8, 16, 16, 16};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(plan->sizes[i], expected[i]) << i;
    EXPECT_EQ(plan->offsets[5], 16);
    // The eight sizes checked above add up to 64 blocks, or 16384 samples, half the response. The
    // end of the last used partition must reach 128 blocks.
    int covered = plan->offsets[plan->usedCount - 1] + plan->sizes[plan->usedCount - 1];
    EXPECT_GE(covered * 256, 32768);
    // The first argument acts as a block counter and the last as a partition index: partition 3
    // spans 4 blocks, so it is due at count 4 but not at count 2.
    EXPECT_EQ(PartitionDue(3, plan->sizes, 200), 0);  // size 0
    EXPECT_EQ(PartitionDue(4, plan->sizes, 3), 1);
    EXPECT_EQ(PartitionDue(2, plan->sizes, 3), 0);
}

TEST(Convolution, LatencyIsZeroWhenTheBufferIsAMultiple) {
    SetStudioBufferFrames(4096);
    // mode 0, N 32768, requested 4096: g = 8, f = 2048; 4096 % 2048 == 0.
    EXPECT_EQ(ConvolutionLatency(0, 1, 0, 0, 256, 4096, 32768), 0);
    EXPECT_EQ(ConvolutionLatency(1, 1, 0, 0, 256, 4096, 32768), 2048 + 6096);
    // 4000 % 2048 leaves 1952, so mode 0 now reports one full 2048-sample partition. The buffer
    // size is shared state and must be set before each query.
    SetStudioBufferFrames(4000);
    EXPECT_EQ(ConvolutionLatency(0, 1, 0, 0, 256, 4096, 32768), 2048);
    SetStudioBufferFrames(4000);
}

namespace {

// Runs the partitioned convolution over `x` with block length n and returns the output.
std::vector<float> RunPartitioned(int mode, int B, int M, const std::vector<float>& h, const std::vector<float>& x) {
    const int N = int(h.size());
    auto plan = std::make_unique<ConvolutionPlan>();
    PlanPartitions(mode, B, M, N, plan.get());
    // The plan's unit is M samples in mode 0 and B in mode 1; every offset and size below is
    // scaled by it.
    const int n = mode == 0 ? M : B;
    const int U = plan->usedCount;
    const int lastOff = plan->offsets[U - 1] + plan->sizes[U - 1];
    // Whole partitions can reach past the response's end, so the tail stays zero.
    std::vector<float> ir(size_t(lastOff) * n + n, 0.0f);
    std::copy(h.begin(), h.end(), ir.begin());
    std::vector<float> spectra(size_t(2) * n * lastOff + U + 4, 0.0f);
    int maxSize = 1;
    for (int i = 0; i < U; ++i) {
        const int s = plan->sizes[i];
        maxSize = std::max(maxSize, s);
        PrepareIrSegment(i, plan->offsets[i], ir.data(), spectra.data(), 2 * n, 2 * n * s, 2 * n * s, 1, 0, 0, nullptr);
    }
    float* specs[2] = {spectra.data(), nullptr};
    // A whole number of blocks, so the write position wraps only between blocks.
    const int capacity = (lastOff + 2) * n;
    std::vector<float> ringData(capacity, 0.0f);
    DelayRingTable rings;
    rings.base[0] = ringData.data();
    rings.capacity = capacity;
    std::vector<float> w1(size_t(2) * n * maxSize + 2), w2(size_t(2) * n * maxSize + 2);
    // Lives outside the loop because output accumulated for later blocks must survive from one
    // call to the next.
    std::vector<float> acc(size_t(2) * std::max(1, plan->ratio) * n, 0.0f);
    std::vector<float> y(x.size(), 0.0f);
    int wpos = 0;
    for (size_t start = 0; start + n <= x.size(); start += n) {
        for (int i = 0; i < n; ++i) {
            ringData[wpos] = x[start + i];
            wpos = (wpos + 1) % capacity;
        }
        // Points just past the newest sample, or back at the base after a wrap, so the block has
        // to be in the ring before the call.
        rings.write[0] = ringData.data() + wpos;
        ConvolvePartitions(n, specs, y.data() + start, w1.data(), w2.data(), &rings, acc.data(), 1, 1, plan.get());
    }
    return y;
}

void ExpectEqualsDirect(int mode, int B, int M) {
    const int N = 32768;
    std::mt19937 rng(11);
    std::normal_distribution<float> g(0, 1);
    std::vector<float> h(N), x(N + 8 * 4096);
    for (int i = 0; i < N; ++i) h[i] = g(rng) * std::exp(-i / 8000.0f) * 0.05f;
    for (float& v : x) v = g(rng);
    const std::vector<float> y = RunPartitioned(mode, B, M, h, x);
    // Direct convolution at sample positions spread over the whole run.
    double maxErr = 0, rms = 0;
    int count = 0;
    // The odd step of 613 shifts the position within the power-of-two blocks, so errors at block
    // edges are not missed.
    for (size_t t = 17; t < x.size(); t += 613) {
        double ref = 0;
        for (int k = 0; k < N && k <= int(t); ++k) ref += double(h[k]) * x[t - k];
        maxErr = std::max(maxErr, std::fabs(ref - y[t]));
        rms += ref * ref;
        ++count;
    }
    // The error is judged relative to the signal's RMS, which keeps the limit independent of
    // level.
    rms = std::sqrt(rms / count);
    EXPECT_LT(maxErr / rms, 1e-4) << "mode " << mode;
}

}  // namespace

TEST(Convolution, UniformPartitionsEqualDirectConvolution) { ExpectEqualsDirect(0, 1024, 1024); }
TEST(Convolution, GrowingPartitionsEqualDirectConvolution) { ExpectEqualsDirect(1, 256, 4096); }

TEST(Convolution, FirFilterBlockWithUnityGainLeavesTheFilterOutput) {
    const float taps[3] = {0.25f, 0.5f, 0.25f};
    plat::dsp::FirTaps t;
    plat::dsp::FirDelay l, r;
    plat::dsp::FirInit(&t, taps, 3);
    plat::dsp::FirInitDelay(&t, &l);
    plat::dsp::FirInitDelay(&t, &r);
    // Interleaved stereo, four frames: an impulse on the left in frame 0 and on the right in frame
    // 1. Each channel must return the taps from its own impulse on, without crosstalk.
    float in[8] = {1, 0, 0, 1, 0, 0, 0, 0}, out[8], de[4], tmp[4];
    FirFilterState s{&t, &l, &r, in, out, de, tmp, 4, 0, 1.0f};
    FirFilterBlock(&s);
    const float expect[8] = {0.25f, 0, 0.5f, 0.25f, 0.25f, 0.5f, 0, 0.25f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], expect[i]) << i;
}

TEST(Convolution, OverlapAddPlainRouteEqualsDirectConvolution) {
    // A block's full convolution is 64 + 40 - 1 = 103 samples, which fits the 128-point transform
    // without wrapping round.
    const int n = 64, m = 40;
    std::vector<float> h(m), x(4 * n), y;
    for (int i = 0; i < m; ++i) h[i] = float(std::sin(i * 0.4) / (i + 1));
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(std::cos(i * 0.13) + (i % 5 == 0));
    std::vector<float> spec(2 * n + 2), ov(n + 2), work(2 * n + 2), block(n);
    for (int b = 0; b < 4; ++b) {
        std::copy(x.begin() + b * n, x.begin() + (b + 1) * n, block.begin());
        // The block is replaced in place by its output. The spectrum and overlap buffers persist
        // between calls, and the first argument is true for the first block only.
        OverlapAddStereo(b == 0, 0, n, m, h.data(), nullptr, block.data(), spec.data(), nullptr, ov.data(), nullptr,
                         work.data(), 1, 0, 1);
        y.insert(y.end(), block.begin(), block.end());
    }
    // Sample 64 draws 39 of its 40 products from the previous block, so a lost overlap would show
    // here.
    for (int t = 0; t < 4 * n; ++t) {
        double ref = 0;
        for (int k = 0; k < m && k <= t; ++k) ref += h[k] * x[t - k];
        EXPECT_NEAR(y[t], ref, 1e-4) << t;
    }
}
