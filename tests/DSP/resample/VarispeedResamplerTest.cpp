// The varispeed resampler: Lagrange tables, output counts at fixed ratios, the
// glide after a ratio change, the pull form's carry, silence bypass, the
// biquad cascade against an independent direct-form run, and tones at speed.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "DSP/resample/VarispeedResampler.h"

namespace {

// The right channel is the negated left, so swapped or mixed channels show up in the tests as a
// broken mirror.
std::vector<float> Sine(int frames, double hz, double rate, bool stereo, double amp = 0.5) {
    std::vector<float> v(static_cast<size_t>(frames) * (stereo ? 2 : 1));
    for (int f = 0; f < frames; ++f) {
        const float x = static_cast<float>(amp * std::sin(2 * M_PI * hz * f / rate));
        if (stereo) {
            v[2 * f] = x;
            v[2 * f + 1] = -x;
        } else {
            v[static_cast<size_t>(f)] = x;
        }
    }
    return v;
}

// Frequency of a tone by its rising zero crossings (linear interpolation).
double ToneHz(const std::vector<float>& v, int stride, int first, double rate) {
    double firstX = -1, lastX = -1;
    int crossings = 0;
    const int n = static_cast<int>(v.size()) / stride;
    for (int i = first + 1; i < n; ++i) {
        const float a = v[static_cast<size_t>((i - 1) * stride)], b = v[static_cast<size_t>(i * stride)];
        if (a < 0 && b >= 0) {
            // The crossing lies where the line from a to b meets zero: a = -0.1 and b = 0.3 give
            // 0.25 of a frame after i - 1. The divisor cannot be 0, because a is below 0 and b is
            // not.
            const double x = i - 1 + a / (a - b);
            // The first crossing only marks the start, so crossings counts the whole periods
            // between firstX and lastX.
            if (firstX < 0) firstX = x;
            else ++crossings;
            lastX = x;
        }
    }
    // At least two crossings are needed; with fewer the span is empty and the result is 0. Ten
    // periods over 480 frames at 48000 give 1000 Hz.
    return crossings > 0 ? crossings * rate / (lastX - firstX) : 0.0;
}

// Covers frames first up to but not including last, which must be greater than first. Only the
// first channel of each frame is read.
double Rms(const std::vector<float>& v, int stride, int first, int last) {
    double s = 0;
    for (int i = first; i < last; ++i) s += double(v[static_cast<size_t>(i * stride)]) * v[static_cast<size_t>(i * stride)];
    return std::sqrt(s / (last - first));
}

}  // namespace

TEST(VarispeedResampler, LagrangeRowsSumToOneAndStartAtTheCentreNode) {
    EXPECT_EQ(LagrangeTable(0)[0], 1.0f);
    for (const int node : {-2, -1, 1, 2}) EXPECT_EQ(LagrangeTable(node)[0], 0.0f) << node;
    // The index is the fraction b in steps of 1/4000. Weights that sum to 1 at each position keep
    // a constant input constant.
    for (const int i : {0, 1, 777, 2000, 3999}) {
        double sum = 0;
        for (int node = -2; node <= 2; ++node) sum += LagrangeTable(node)[i];
        EXPECT_NEAR(sum, 1.0, 1e-6) << i;
    }
    // At b = 0.5, nodes -2..2: 3/128, -20/128, 90/128, 60/128, -5/128.
    const double half[] = {3, -20, 90, 60, -5};
    for (int node = -2; node <= 2; ++node) EXPECT_NEAR(LagrangeTable(node)[2000], half[node + 2] / 128, 1e-6) << node;
}

TEST(VarispeedResampler, OutputCountsFollowTheRatioAndTonesMoveWithTheSpeed) {
    const struct {
        bool high;
        float ratio;
        double outPerIn, hzOut;
    } cases[] = {
        {false, 1.0f, 1.0, 1000},
        {false, 2.0f, 0.5, 2000},
        {false, 0.5f, 2.0, 500},
        {true, 1.0f, 1.0, 1000},
        {true, 2.0f, 0.5, 2000},
    };
    for (const auto& c : cases) {
        // Gives each case its own trace number: 21 is ratio 2 with high set, 10 is ratio 1 without
        // it.
        SCOPED_TRACE(c.ratio * 10 + c.high);
        VarispeedResampler r;
        r.Init(c.high, false);
        const std::vector<float> in = Sine(48000, 1000, 48000, true);
        std::vector<float> out, block(2 * 20000);
        int total = 0;
        // The resampler keeps its position between calls, so the tolerance of 3 frames below is
        // for the whole run, not for each block. The last block is short: 48000 - 46 * 1024 = 896
        // frames.
        for (int at = 0; at < 48000; at += 1024) {
            const int n = std::min(1024, 48000 - at);
            const int got = r.Process(in.data() + 2 * at, block.data(), n, 10000, false, c.ratio);
            if (c.ratio == 1.0f) EXPECT_EQ(got, n);
            total += got;
            out.insert(out.end(), block.begin(), block.begin() + 2 * got);
        }
        EXPECT_NEAR(total, 48000 * c.outPerIn, 3);
        // Speeding up has to remove high content before frames are dropped, slowing down filters
        // after the interpolation, and ratio 1 uses neither filter.
        EXPECT_EQ(r.preLeft.active, c.ratio > 1.0f);
        EXPECT_EQ(r.postLeft.active, c.ratio < 1.0f);
        // The first 2000 output frames are left out so that the start-up does not disturb the
        // measurement.
        EXPECT_NEAR(ToneHz(out, 2, 2000, 48000), c.hzOut, c.hzOut * 0.002);
        // The level holds (the anti-alias filters pass the tone), right is -left.
        EXPECT_NEAR(Rms(out, 2, 2000, total - 100), 0.5 / std::sqrt(2.0), 0.02);
        for (int f = 2000; f < total; f += 97) EXPECT_NEAR(out[2 * f + 1], -out[2 * f], 1e-6);
    }
}

TEST(VarispeedResampler, ARatioChangeGlidesOverTheBlock) {
    OversampledInterpolator ip;
    InitOversampledInterpolator(0, ip);
    std::vector<float> in(1000, 0.25f), out(4000);
    EXPECT_EQ(InterpolateMono(in.data(), 1000, out.data(), 4000, 1.0f, ip), 1000);
    // The step counts thirds of an input frame, so speed 1 is 3.0 and speed 1.5 is 4.5.
    EXPECT_DOUBLE_EQ(ip.step, 3.0);
    const int n = InterpolateMono(in.data(), 1000, out.data(), 4000, 1.5f, ip);
    // The change is divided by inputs - 1 but added once per output. Above speed 1 fewer outputs
    // than inputs come out, so the step ends short of 4.5.
    EXPECT_DOUBLE_EQ(ip.slope, (1.5 * 3 - 1.0 * 3) / 999);
    // One slope per output, the output left pending for the next block included.
    EXPECT_NEAR(ip.step, 3.0 + (n + ip.pending) * ip.slope, 1e-9);
    EXPECT_FALSE(ip.gliding);
    // A later block at the same ratio keeps the step reached.
    const double reached = ip.step;
    InterpolateMono(in.data(), 1000, out.data(), 4000, 1.5f, ip);
    EXPECT_DOUBLE_EQ(ip.step, reached);
    // With one input left the new step applies at once.
    InterpolateMono(in.data(), 1, out.data(), 4000, 2.0f, ip);
    // A single input would make the glide's divisor inputs - 1 zero, hence the direct jump to 2 *
    // 3.
    EXPECT_DOUBLE_EQ(ip.step, 6.0);
}

TEST(VarispeedResampler, ThePullFormCarriesLeftOverInputs) {
    OversampledInterpolator l, r;
    InitOversampledInterpolator(0, l);
    InitOversampledInterpolator(0, r);
    EXPECT_EQ(InterpolatorInputNeeded(512, 1.0f, l), 514);
    std::vector<float> inL(514), inR(514), outL(512), outR(512);
    for (int i = 0; i < 514; ++i) inL[i] = inR[i] = static_cast<float>(i);
    EXPECT_EQ(InterpolateStereoPull(inL.data(), inR.data(), 514, outL.data(), outR.data(), 512, 1.0f, l, r), 0);
    // Of 514 inputs, 512 are used up and the last two, 512 and 513, wait in the carry. The next
    // request is smaller by those two.
    EXPECT_EQ(l.carryCount, 2);
    EXPECT_EQ(l.carry[0], 512.0f);
    EXPECT_EQ(r.carry[1], 513.0f);
    EXPECT_EQ(InterpolatorInputNeeded(512, 1.0f, l), 512);
    // The next call takes the carried inputs first: the ramp goes on without a seam.
    for (int i = 0; i < 514; ++i) inL[i] = inR[i] = static_cast<float>(514 + i);
    // Must be read before the next call, which overwrites outL.
    const float lastBefore = outL[511];
    InterpolateStereoPull(inL.data(), inR.data(), 512, outL.data(), outR.data(), 512, 1.0f, l, r);
    // The step across the block border must match the step inside the block; a lost or repeated
    // carried input would change it.
    EXPECT_NEAR(outL[0] - lastBefore, outL[1] - outL[0], 0.05);
    EXPECT_NEAR(outL[300] - outL[299], 1.0, 0.05);
}

TEST(VarispeedResampler, SilenceBypassesTheFiltersUntilTheNextSoundingBlock) {
    VarispeedResampler r;
    r.Init(false, false);
    const std::vector<float> music = Sine(1024, 440, 48000, true);
    std::vector<float> zeros(2 * 1024, 0.0f), out(2 * 4000);
    r.Process(music.data(), out.data(), 1024, 4000, false, 2.0f);
    EXPECT_FALSE(r.left.silent);
    r.Process(zeros.data(), out.data(), 1024, 4000, false, 2.0f);
    EXPECT_TRUE(r.left.silent);
    // All four filters go into bypass, including the post filters that ratio 2 does not use.
    EXPECT_TRUE(r.preLeft.bypass && r.preRight.bypass && r.postLeft.bypass && r.postRight.bypass);
    // The history is cleared too, so that the sound before the pause cannot ring into the next
    // block.
    for (const double d : r.preLeft.delay) EXPECT_EQ(d, 0.0);
    r.Process(music.data(), out.data(), 1024, 4000, false, 2.0f);
    EXPECT_FALSE(r.left.silent);
    EXPECT_FALSE(r.preLeft.bypass || r.postRight.bypass);
}

// The cascade over blocks of odd sizes against a direct-form I run written here.
TEST(VarispeedResampler, TheBiquadCascadeEqualsAnIndependentDirectFormRun) {
    AntiAliasFilter f;
    f.sections = 8;
    InitAntiAliasFilter(f);
    DesignAntiAliasFilter(2.7f, f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<float> x(20000);
    for (float& v : x) v = u(rng);
    // The cascade works in place, so x is kept unchanged as the reference's input.
    std::vector<float> y = x;
    // The block sizes run 1, 4, 13, 40, 121, 364, 62 and so on, never above 1031. f.delay has to
    // carry each section's history across these uneven borders, and min trims the last block.
    for (int at = 0, n = 1; at < 20000; at += n, n = n * 3 % 1031 + 1)
        RunBiquadCascade(f.taps.data(), f.sections, f.delay.data(), y.data() + at, std::min(n, 20000 - at));
    std::vector<double> ref(x.begin(), x.end());
    for (int s = 0; s < f.sections; ++s) {
        // Each section owns six taps: 0 to 2 weight the inputs, 4 and 5 the earlier outputs. Tap 3
        // is not read here.
        const float* t = f.taps.data() + 6 * s;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : ref) {
            const double out = t[0] * v + t[1] * x1 + t[2] * x2 - t[4] * y1 - t[5] * y2;
            // The older values move first, and x1 takes the input before v is overwritten with the
            // output, which then feeds the next section.
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], ref[i], 1e-6) << i;
}
