// Block pitch/time: the geometry of each quality and factor, and a 1 kHz sine
// stretched by 2, 1 and 0.5 keeps its frequency (spectral peak) and takes the
// new length, on one channel of an interleaved pair without touching the other.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSP/stretch/BlockPitchTime.h"
#include "StretchMeasure.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"

// The factor 1 rows give equal hops, and factors 2 and 0.5 make the output hop about twice and
// half the input hop. Quality 1 and 5 each appear at both rates: at 22050 the block size is half
// that at 44100, for example 256 and 128.
TEST(BlockPitchTime, LayoutByQualityRateAndFactor) {
    struct Case {
        int32_t quality, rate;
        double factor;
        int32_t C, t, E, F, Z0, P0;
    };
    for (const Case& c : {Case{3, 44100, 2.0, 1024, 2047, 170, 340, -1020, -2040},
                          Case{3, 44100, 0.5, 1024, 2047, 341, 170, -1023, 0},
                          Case{3, 22050, 1.0, 512, 1023, 170, 170, -510, -510},
                          Case{1, 44100, 1.0, 256, 1023, 73, 73, -511, -511},
                          Case{5, 44100, 1.0, 4096, 4095, 1024, 1024, -1024, -1024},
                          Case{5, 22050, 1.0, 2048, 2047, 512, 512, -512, -512},
                          Case{1, 22050, 1.0, 128, 511, 36, 36, -252, -252}}) {
        SCOPED_TRACE(c.quality * 1000000 + c.rate);
        const BlockPitchTimeLayout g = MakeBlockPitchTimeLayout(441000, c.factor, c.rate, c.quality);
        EXPECT_EQ(g.blockSize, c.C);
        EXPECT_EQ(g.kernelLength, c.t);
        EXPECT_EQ(g.centre, (c.t - 1) / 2);
        EXPECT_EQ(g.inputHop, c.E);
        EXPECT_EQ(g.outputHop, c.F);
        // The first frame is the largest multiple of the input hop that fits in the centre,
        // negated: centre 1023 and hop 170 give 6 * 170, so -1020, while centre 255 and hop 36
        // give -252.
        EXPECT_EQ(g.firstFrame, c.Z0);
        EXPECT_EQ(g.firstOutput, c.P0);
        EXPECT_EQ(g.outputLength, static_cast<int32_t>(441000 * c.factor + 0.5));
    }
}

namespace {
// Averages the frequency of one interleaved channel from its upward zero crossings: n crossings
// span n - 1 periods. Fewer than two give 0.0. The result assumes 44100 frames per second.
double BptCrossingHz(const std::vector<float>& v, size_t stride, size_t ch, size_t from, size_t to) {
    double first = -1, last = -1;
    int n = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const double a = v[stride * (i - 1) + ch], b = v[stride * i + ch];
        // With a below zero and b not, a - b can't be zero, and a sample of exactly 0 counts once.
        // The crossing is interpolated: a = -1 and b = 3 place it 0.25 after frame i - 1.
        if (a < 0 && b >= 0) {
            const double t = (i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++n;
        }
    }
    return n > 1 ? (n - 1) * 44100.0 / (last - first) : 0.0;
}
}  // namespace

TEST(BlockPitchTime, SineKeepsItsPitchAtTheNewLength) {
    qortest::CrashLogCapture log;
    ASSERT_EQ(CreateGlobalInfo(), 1);
    KeepRunning = 1;
    constexpr int32_t kFrames = 88200;
    SampleRequest r{};
    // The length counts values of both channels, so it is twice the frame count.
    r.sr_Length = 2 * kFrames;
    r.sr_Bits = 16;
    r.sr_Flags = SF_RAM | SF_STEREO;
    SampleInfo* in = CreateSample(nullptr, &r, nullptr, 0);
    ASSERT_NE(in, nullptr);
    VPointer* vp = CreateSamplePointer(in, 0, VP_WRITE, "T", 1, 0);
    for (int32_t i = 0; i < kFrames; ++i) {
        const float v = std::nearbyint(16000.0 * std::sin(2 * M_PI * 1000.0 * i / 44100.0));
        WritePointerValue(vp, v);
        // Channel 1 differs from the 77 that fills the output below, so copying it across would
        // fail the last check.
        WritePointerValue(vp, 1234.0f);
    }
    DeleteVPointer(vp);
    for (double factor : {2.0, 1.0, 0.5}) {
        SCOPED_TRACE(factor);
        const int32_t outFrames = static_cast<int32_t>(kFrames * factor + 0.5);
        SampleRequest o = r;
        o.sr_Length = 2 * int64_t{outFrames};
        SampleInfo* out = CreateSample(nullptr, &o, nullptr, 0);
        ASSERT_NE(out, nullptr);
        vp = CreateSamplePointer(out, 0, VP_WRITE, "T", 1, 0);
        // Filling both channels beforehand lets the test tell an untouched channel 1 from a
        // written one.
        for (int64_t i = 0; i < 2 * int64_t{outFrames}; ++i) WritePointerValue(vp, 77.0f);
        DeleteVPointer(vp);
        ASSERT_EQ(BlockPitchTime(in, out, 0, 1, kFrames, 0, 0, factor, 44100, 0, 3, 2, 0), 1);
        std::vector<float> v;
        vp = CreateSamplePointer(out, 0, VP_READ, "T", 1, 0);
        for (int64_t i = 0; i < out->si_Size; ++i) v.push_back(ReadPointerValue(vp));
        DeleteVPointer(vp);
        // The strongest partial stays at 1 kHz. The frames carry no phase
        // alignment: when the output hop is shorter than the input hop, each frame
        // steps the phase on, which moves the tone about 1 % up.
        EXPECT_NEAR(qortest::PeakHz(v, 0, outFrames / 10, 16384), 1000.0, factor < 1.0 ? 15.0 : 5.0);
        // Equal hops allow the tighter 1 Hz limit here, averaged over the middle 80 % of the
        // output.
        if (factor == 1.0) EXPECT_NEAR(BptCrossingHz(v, 2, 0, outFrames / 10, outFrames * 9 / 10), 1000.0, 1.0);
        // The level stays near the input's.
        double s = 0;
        // The first and last tenths stay out of the sum, so the edges don't affect the level; 0.8
        // * outFrames is the number of frames summed.
        for (int32_t i = outFrames / 10; i < outFrames * 9 / 10; ++i) s += double(v[2 * i]) * v[2 * i];
        const double rms = std::sqrt(s / (outFrames * 0.8));
        // A sine of amplitude 16000 has an RMS of about 11314, so the accepted range is roughly
        // 5657 to 13576.
        EXPECT_GT(rms, 16000 / std::sqrt(2.0) * 0.5);
        EXPECT_LT(rms, 16000 / std::sqrt(2.0) * 1.2);
        // The other channel is left as it was.
        for (int32_t i = 0; i < outFrames; ++i) ASSERT_EQ(v[2 * i + 1], 77.0f) << i;
        DeleteSample(nullptr, out);
    }
    // The input outlives the loop because all three factors read it.
    DeleteSample(nullptr, in);
    FreeAllPages();
    FreeGlobalInfo();
}
