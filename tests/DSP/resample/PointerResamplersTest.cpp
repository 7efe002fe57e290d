// The sample-pointer converters: the fixed-point linear routines (copies,
// midpoints, the range form), the sinc routines on ramps and constant signals,
// and the sinc kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSP/resample/PointerResamplers.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"

namespace {

class PointerResample : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        KeepRunning = 1;
    }
    void TearDown() override {
        for (SampleInfo* s : made) DeleteSample(nullptr, s);
        FreeAllPages();
        FreeGlobalInfo();
        KeepRunning = 1;
    }
    SampleInfo* Make(const std::vector<float>& values, int channels, int bits) {
        SampleRequest r{};
        r.sr_Length = static_cast<int64_t>(values.size());
        r.sr_Bits = bits;
        r.sr_Flags = SF_RAM | (channels == 2 ? SF_STEREO : 0);
        SampleInfo* si = CreateSample(nullptr, &r, nullptr, 0);
        made.push_back(si);
        VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
        for (float v : values) WritePointerValue(vp, v);
        DeleteVPointer(vp);
        return si;
    }
    // A sample of exactly values.size() values (the request's length counts frames).
    SampleInfo* MakeExact(const std::vector<float>& values, int channels, int bits) {
        SampleRequest r{};
        r.sr_Length = static_cast<int64_t>(values.size()) / channels;
        r.sr_Bits = bits;
        r.sr_Flags = SF_RAM | (channels == 2 ? SF_STEREO : 0);
        SampleInfo* si = CreateSample(nullptr, &r, nullptr, 0);
        made.push_back(si);
        VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
        for (float v : values) WritePointerValue(vp, v);
        DeleteVPointer(vp);
        return si;
    }
    SampleInfo* Blank(int64_t values, int channels, int bits, float fill = 0.0f) {
        return Make(std::vector<float>(static_cast<size_t>(values), fill), channels, bits);
    }
    std::vector<float> Values(SampleInfo* si) {
        std::vector<float> out;
        VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "T", 1, 0);
        for (int64_t i = 0; i < si->si_Size; ++i) out.push_back(ReadPointerValue(vp));
        DeleteVPointer(vp);
        return out;
    }
    std::vector<SampleInfo*> made;
    qortest::CrashLogCapture log;
};

}  // namespace

TEST_F(PointerResample, LinearAtOneCopiesAndAtTwoAddsTheMidpoints) {
    const struct {
        int bits, channels;
    } cases[] = {{16, 1}, {16, 2}, {8, 1}, {8, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits * 10 + c.channels);
        std::vector<float> in;
        for (int i = 0; i < 40 * c.channels; ++i)
            in.push_back(static_cast<float>((i * 37) % (c.bits == 8 ? 200 : 20000) - (c.bits == 8 ? 100 : 10000)));
        SampleInfo* src = Make(in, c.channels, c.bits);
        SampleInfo* same = Blank(static_cast<int64_t>(in.size()), c.channels, c.bits);
        SampleInfo* twice = Blank(2 * static_cast<int64_t>(in.size()), c.channels, c.bits);
        auto run = c.bits == 8 ? ResampleLinear8 : ResampleLinear16;
        run(src, same, 0, 1, 1.0);
        run(src, twice, 0, 1, 2.0);
        const std::vector<float> copy = Values(same);
        for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(copy[i], in[i]) << i;
        const std::vector<float> t = Values(twice);
        const int ch = c.channels, frames = 40;
        for (int f = 0; f + 1 < frames; ++f)
            for (int k = 0; k < ch; ++k) {
                const int a = static_cast<int>(in[static_cast<size_t>(f * ch + k)]);
                const int b = static_cast<int>(in[static_cast<size_t>((f + 1) * ch + k)]);
                ASSERT_EQ(t[static_cast<size_t>(2 * f * ch + k)], a) << f;
                ASSERT_EQ(t[static_cast<size_t>((2 * f + 1) * ch + k)], a + (((b - a) * (1 << 14)) >> 15)) << f;
            }
    }
}

TEST_F(PointerResample, TheRangeFormWritesItsCountFromTheDestinationFrame) {
    std::vector<float> in;
    for (int i = 0; i < 200; ++i) in.push_back(static_cast<float>(i * 10));
    SampleInfo* src = Make(in, 1, 16);
    SampleInfo* dst = Blank(400, 1, 16, -1.0f);
    // Frames 50..100 at 1.5: (int)(50 x 1.5) = 75 values from frame 10 on.
    ResampleLinear16Range(src, dst, 50, 100, 10, 0, 1, 1.5);
    const std::vector<float> v = Values(dst);
    EXPECT_EQ(v[9], -1.0f);
    EXPECT_EQ(v[10], 500.0f);
    for (int j = 0; j < 75; ++j) EXPECT_NEAR(v[static_cast<size_t>(10 + j)], 500.0 + j * 10 / 1.5, 1.0) << j;
    EXPECT_EQ(v[85], -1.0f);
}

TEST_F(PointerResample, SincKernelIsNormalisedAndSymmetric) {
    for (const int n : {1, 32, 64}) {
        std::vector<float> h(static_cast<size_t>(n) + 1);
        MakePointerSincKernel(h.data(), n, 3.1415926f / 2);
        double sum = 0;
        for (float v : h) sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-5) << n;
        for (int i = 0; i <= n / 2; ++i) EXPECT_FLOAT_EQ(h[static_cast<size_t>(n / 2 - i)], h[static_cast<size_t>(n / 2 + i)]);
    }
}

// A ramp stays a ramp through both sinc routines (a one-tap kernel is plain
// linear interpolation; a long one passes a ramp's slope unchanged); a constant
// comes out at its level, the output lengths follow x.
TEST_F(PointerResample, SincRoutinesKeepRampsAndLevels) {
    const struct {
        bool up;
        double x;
        int taps, bits, channels;
    } cases[] = {
        {false, 0.5, 0, 16, 1}, {false, 0.5, 0, 32, 2}, {false, 0.75, 32, 16, 2},
        {true, 2.0, 0, 16, 1},  {true, 2.0, 32, 32, 2}, {true, 1.5, 64, 16, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " taps " + std::to_string(c.taps) + " bits " + std::to_string(c.bits));
        const int frames = 2000, ch = c.channels;
        const float unit = c.bits == 32 ? 1.0f / 32768 : 1.0f;
        std::vector<float> ramp, level;
        for (int f = 0; f < frames; ++f)
            for (int k = 0; k < ch; ++k) {
                ramp.push_back((f * 8.0f + k * 100) * unit);
                level.push_back(3000.0f * unit);
            }
        const int64_t outFrames = static_cast<int64_t>(frames * c.x);
        for (const bool isRamp : {true, false}) {
            SampleInfo* src = Make(isRamp ? ramp : level, ch, c.bits);
            SampleInfo* dst = Blank(outFrames * ch, ch, c.bits, 99999.0f * unit);
            (c.up ? ResampleSincUp : ResampleSincDown)(src, dst, 0, frames, 0, 0, 1, c.x, c.taps);
            const std::vector<float> v = Values(dst);
            const int margin = 3 * std::max(c.taps, 2) + 4;
            for (int64_t f = margin; f < outFrames - margin; ++f)
                for (int k = 0; k < ch; ++k) {
                    const float now = v[static_cast<size_t>(f * ch + k)];
                    if (isRamp) {
                        const float before = v[static_cast<size_t>((f - 1) * ch + k)];
                        ASSERT_NEAR((now - before) / unit, 8.0 / c.x, 0.02 * 8.0 / c.x + 1.01) << f;
                        if (k == 1) ASSERT_NEAR((now - v[static_cast<size_t>(f * ch)]) / unit, 100.0, 1.01) << f;
                    } else {
                        // The kernel's last entry is left out of the filter: up to 1 % off.
                        ASSERT_NEAR(now / unit, 3000.0, 3000.0 * 1.2e-2 + 1.0) << f;
                    }
                }
            // Every value of the destination was written.
            for (float value : v) ASSERT_NE(value, 99999.0f * unit);
        }
    }
}

// Output frame j of either sinc routine lies on window position j / x: a sine
// comes out as the same sine read at those positions, within the plain sinc's
// passband ripple (the unwindowed kernel, its last entry left out: within 3 % of
// the amplitude at this frequency), both channels, for ratios whose
// fraction does not repeat. The window starts inside the source: what stands
// before it is not heard.
TEST_F(PointerResample, SincOutputLandsOnTheWindowPositions) {
    const struct {
        bool up;
        double x;
        int taps;
    } cases[] = {{true, 48000.0 / 44100.0, 32}, {true, 1.37, 64}, {false, 44100.0 / 48000.0, 32},
                 {false, 0.61, 64}, {false, 0.5, 0}};
    const double w = 2 * M_PI / 40.0;  // radians per source frame
    const int frames = 6000, first = 500, ch = 2;
    std::vector<float> sine;
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k < ch; ++k) sine.push_back(static_cast<float>(0.5 * std::sin(w * f + k)));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " taps " + std::to_string(c.taps));
        const int64_t outFrames = static_cast<int64_t>((frames - first - 500) * c.x);
        SampleInfo* src = Make(sine, ch, 32);
        SampleInfo* dst = Blank(outFrames * ch, ch, 32);
        (c.up ? ResampleSincUp : ResampleSincDown)(src, dst, first, frames - 500, 0, 0, 1, c.x, c.taps);
        const std::vector<float> v = Values(dst);
        const int margin = 2 * std::max(c.taps, 2);
        double worst = 0;
        for (int64_t j = margin; j < outFrames - margin; ++j)
            for (int k = 0; k < ch; ++k) {
                const double at = first + static_cast<double>(j) / c.x;
                worst = std::max(worst, std::fabs(v[static_cast<size_t>(j * ch + k)] - 0.5 * std::sin(w * at + k)));
            }
        EXPECT_LT(worst, 0.015);
    }
}

TEST_F(PointerResample, AClearedContinueFlagStopsTheRun) {
    SampleInfo* src = Make(std::vector<float>(1000, 500.0f), 1, 16);
    SampleInfo* dst = Blank(2000, 1, 16, -7.0f);
    KeepRunning = 0;
    ResampleLinear16(src, dst, 0, 1, 2.0);
    ResampleSincUp(src, dst, 0, 1000, 0, 0, 1, 2.0, 32);
    for (float v : Values(dst)) ASSERT_EQ(v, -7.0f);
}

// Upwards at x = 2 with 32 taps the 32 outputs that fill the filter are not
// written: a destination 32 frames longer than the count keeps its last 32.
TEST_F(PointerResample, SincUpWritesItsCountAndNotTheOutputsThatFillTheFilter) {
    SampleInfo* src = Make(std::vector<float>(1000, 1000.0f), 1, 16);
    SampleInfo* dst = Blank(2000 + 32, 1, 16, -7.0f);
    ResampleSincUp(src, dst, 0, 1000, 0, 0, 1, 2.0, 32);
    const std::vector<float> v = Values(dst);
    for (size_t i = 0; i < 2000; ++i) ASSERT_NE(v[i], -7.0f) << i;
    for (size_t i = 2000; i < v.size(); ++i) ASSERT_EQ(v[i], -7.0f) << i;
}

// The 8-bit splice stretch: x = 1 copies, x above 250 does nothing; shortening
// and lengthening keep the first segment as it was, fill the new length up to
// the last segment, keep the pitch (the tone's period in output frames), never
// overshoot the input's peaks, and keep the stereo channels apart (within the
// crossfade's step). Where every
// seam joins two points of the same phase (repeats of two periods at x = 2), the
// output is the tone itself, value for value.
TEST_F(PointerResample, SpliceStretchKeepsThePitchAtTheNewLength) {
    const struct {
        double x;
        int channels, d;
        bool samePhase;
    } cases[] = {{1.0, 1, 300, true},  {1.0, 2, 300, true},  {250.5, 1, 300, false}, {0.8, 2, 300, false},
                 {1.3, 2, 300, false}, {2.0, 1, 399, true},  {0.5, 1, 399, false},   {2.0, 2, 399, true},
                 {0.5, 2, 399, false}, {2.0, 1, 250, false}, {0.5, 1, 250, false}};
    const int frames = 20000, period = 200;
    auto tone = [&](int64_t f) {
        return static_cast<float>(std::lround(100.0 * std::sin(2 * M_PI * (static_cast<double>(f % period) + 0.25) / period)));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " channels " << c.channels << " d " << c.d);
        std::vector<float> in;
        for (int f = 0; f < frames; ++f) {
            in.push_back(tone(f));
            if (c.channels == 2) in.push_back(-tone(f));
        }
        SampleInfo* src = MakeExact(in, c.channels, 8);
        const int64_t target = c.x > 250 ? 1000 : static_cast<int64_t>(c.x * static_cast<double>(in.size()));
        SampleInfo* dst = MakeExact(std::vector<float>(static_cast<size_t>(target), -128.0f), c.channels, 8);
        ASSERT_EQ(src->si_Size, static_cast<int64_t>(in.size()));
        ASSERT_EQ(dst->si_Size, target);
        SpliceStretch8(src, dst, 0, 1, c.x, c.d);
        const std::vector<float> v = Values(dst);
        if (c.x > 250) {
            for (float value : v) ASSERT_EQ(value, -128.0f);
            continue;
        }
        const int ch = c.channels;
        int64_t written = 0;
        while (written < target && v[static_cast<size_t>(written)] != -128.0f) ++written;
        const int64_t outFrames = written / ch;
        // Up to one segment (and the last crossfade) short of the new length.
        EXPECT_GE(written, target - static_cast<int64_t>(ch) * (2 * c.d + 4));
        for (int64_t f = 0; f < c.d; ++f)
            for (int k = 0; k < ch; ++k)
                ASSERT_EQ(v[static_cast<size_t>(f * ch + k)], in[static_cast<size_t>(f * ch + k)]) << f;
        int crossings = 0;
        for (int64_t f = 0; f < outFrames; ++f) {
            const float l = v[static_cast<size_t>(f * ch)];
            ASSERT_LE(std::fabs(l), 100.0f) << f;
            // (The last seams are shortened to what is left of the input.)
            if (c.samePhase && f < outFrames - 2 * (c.d + 1)) ASSERT_EQ(l, tone(f)) << f;
            // The crossfade's weight steps per value: right lags left by one step
            // (the two segments differ by at most 200, a step is 1/n of that).
            if (ch == 2) ASSERT_NEAR(v[static_cast<size_t>(f * ch + 1)], -l, 3.0f) << f;
            if (f > 0 && v[static_cast<size_t>((f - 1) * ch)] < 0 && l >= 0) ++crossings;
        }
        // A seam between two phases may add or remove a crossing.
        const double seams = std::fabs(c.x - 1.0) * frames / c.d + 2;
        EXPECT_NEAR(crossings, static_cast<double>(outFrames) / period, seams) << crossings;
    }
}

TEST_F(PointerResample, SpliceStretchStopsWithTheContinueFlag) {
    SampleInfo* src = Make(std::vector<float>(1000, 50.0f), 1, 8);
    SampleInfo* dst = Blank(2000, 1, 8, -7.0f);
    KeepRunning = 0;
    SpliceStretch8(src, dst, 0, 1, 2.0, 10);
    for (float v : Values(dst)) ASSERT_EQ(v, -7.0f);
}
