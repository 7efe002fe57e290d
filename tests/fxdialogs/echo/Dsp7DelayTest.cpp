// DSP 7: stage tables, refused settings, stage gains below 1, no stage giving
// silence, one comb stage against a double-precision comb, saturation, and the
// in-place run over a 16-bit sample's range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "fxdialogs/echo/Dsp7Delay.h"

namespace {

// Fixed-seed noise, so each run gets the same input. The middle 16 bits of r map to -1 up to just
// below 1, and rounding after scaling leaves whole numbers within plus or minus amplitude, which a
// 16-bit sample can hold exactly.
std::vector<float> Noise(int32_t n, float amplitude) {
    std::vector<float> v(static_cast<size_t>(n));
    uint32_t r = 12345;
    for (float& x : v) {
        r = r * 1103515245u + 12345u;
        x = std::round(amplitude * (static_cast<float>((r >> 8) & 0xFFFF) / 32768.0f - 1.0f));
    }
    return v;
}

}  // namespace

TEST(Dsp7Delay, StageTables) {
    Dsp7Tables t;
    ASSERT_TRUE(MakeDsp7Tables(185, 0.9595f, 0, 12, &t));
    EXPECT_EQ(t.length[0], 185);
    EXPECT_EQ(t.length[1], 193);
    // The last stage is the longest delay; its 277 values are the lead-in that the run tests below
    // subtract from their output counts.
    EXPECT_EQ(t.length[11], 277);
    for (int k = 1; k < 12; ++k) EXPECT_GE(t.length[k], t.length[k - 1]) << k;
    EXPECT_FLOAT_EQ(t.gain[0], 0.9595f);
    // A stage's gain is the feedback raised to the ratio of its delay to the first one, plus
    // 0.024: 0.9595^(193/185) is about 0.9578, giving 0.9818.
    EXPECT_NEAR(t.gain[1], std::pow(0.9595, 193.0 / 185.0) + 0.024, 1e-6);
    // A negative feedback: negative stage gains, plus 0.024 each from the second on.
    ASSERT_TRUE(MakeDsp7Tables(185, -0.5f, 0, 12, &t));
    EXPECT_FLOAT_EQ(t.gain[0], -0.5f);
    // The power is taken of the magnitude and the sign put back before the offset is added:
    // -0.4852 + 0.024 = -0.4612.
    EXPECT_NEAR(t.gain[1], -std::pow(0.5, 193.0 / 185.0) + 0.024, 1e-6);
}

TEST(Dsp7Delay, RefusedSettingsAndStageGainsBelowOne) {
    struct Case {
        int32_t delay, first, end;
    };
    // Each row breaks one rule: delay above 0, first stage not below 0, end not above 12, end not
    // before first. Equal first and end are allowed, as the next test shows.
    const Case refused[] = {{0, 0, 12}, {-3, 0, 12}, {185, -1, 12}, {185, 0, 13}, {185, 5, 4}};
    Dsp7Tables t;
    std::vector<float> in(4000, 100.0f);
    std::vector<int16_t> out(4000);
    for (const Case& c : refused) {
        EXPECT_FALSE(MakeDsp7Tables(c.delay, 0.9f, c.first, c.end, &t)) << c.delay << " " << c.first << " " << c.end;
        Dsp7Settings s;
        s.delay = static_cast<int16_t>(c.delay), s.firstStage = c.first, s.endStage = c.end;
        EXPECT_EQ(RunDsp7(s, in.data(), 4000, out.data()), -1);
    }
    // At 0.99 the second stage's formula would give 0.9896 + 0.024 = 1.0136, so the tables have to
    // limit the result. A comb with a gain of 1 or more would not decay.
    for (float g : {0.99f, 0.999f, 1.5f, -0.99f, -1.5f}) {
        ASSERT_TRUE(MakeDsp7Tables(185, g, 0, 12, &t));
        for (int k = 0; k < 12; ++k) EXPECT_LT(std::fabs(t.gain[k]), 1.0f) << g << " stage " << k;
    }
}

TEST(Dsp7Delay, NoStageGivesSilenceAndOneStageIsAPlainComb) {
    const int32_t n = 6000;
    const std::vector<float> in = Noise(n, 8000.0f);
    // Filled with 1 so that the zeros checked below must have been written by the run.
    std::vector<int16_t> out(static_cast<size_t>(n), 1);
    Dsp7Settings none;
    none.firstStage = none.endStage = 4;
    // The lead-in stays 277 even when no stage runs, so the output count does not depend on the
    // chosen stages.
    ASSERT_EQ(RunDsp7(none, in.data(), n, out.data()), n - 277);
    for (int32_t i = 0; i < n - 277; ++i) ASSERT_EQ(out[static_cast<size_t>(i)], 0) << i;

    // First stage 0, end 1, algorithm 1: v[d] = x[d - D] + g v[d - D].
    Dsp7Settings comb;
    comb.firstStage = 0, comb.endStage = 1, comb.feedback = 0.6f;
    ASSERT_EQ(RunDsp7(comb, in.data(), n, out.data()), n - 277);
    std::vector<double> v(static_cast<size_t>(n), 0.0);
    for (int32_t d = 277; d < n; ++d) {
        // Output starts at d = 277 with input from 277 - 185 = 92. The feedback term joins only
        // from d = 462, because the line counts as silent before the first output. The peak stays
        // below 8000 / (1 - 0.6) = 20000, so saturation cannot disturb the comparison.
        v[static_cast<size_t>(d)] = in[static_cast<size_t>(d - 185)] + (d - 185 >= 277 ? 0.6 * v[static_cast<size_t>(d - 185)] : 0.0);
        ASSERT_NEAR(out[static_cast<size_t>(d - 277)], std::trunc(v[static_cast<size_t>(d)]), 1.0) << d;
    }
}

TEST(Dsp7Delay, SumsSaturateInsteadOfWrapping) {
    const int32_t n = 8000;
    std::vector<float> in(static_cast<size_t>(n), 30000.0f);
    std::vector<int16_t> out(static_cast<size_t>(n));
    Dsp7Settings s;
    s.feedback = 0.99f;
    ASSERT_GT(RunDsp7(s, in.data(), n, out.data()), 0);
    // The combs of a constant full input grow far past the 16-bit range.
    EXPECT_EQ(out[static_cast<size_t>(n - 277 - 1)], 32767);
    // With a constant positive input and positive feedback, a negative output could only come from
    // a wrapped sum.
    for (int32_t i = 0; i < n - 277; ++i) ASSERT_GE(out[static_cast<size_t>(i)], 0) << i;
}

TEST(Dsp7Delay, InPlaceRunCoversTheRangeLessThreeLongestDelays) {
    ASSERT_EQ(CreateGlobalInfo(), 1);
    KeepRunning = 1;
    {
        qortest::CrashLogCapture log;
        const int32_t frames = 5000;
        const std::vector<float> in = Noise(frames, 6000.0f);
        SampleRequest r{};
        r.sr_Length = frames;
        r.sr_Bits = 16;
        r.sr_Flags = SF_RAM;
        SampleInfo* si = CreateSample(nullptr, &r, nullptr, 0);
        ASSERT_NE(si, nullptr);
        auto write = [&] {
            VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
            for (float x : in) WritePointerValue(vp, x);
            DeleteVPointer(vp);
        };
        auto values = [&] {
            std::vector<float> out;
            VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "T", 1, 0);
            for (int64_t i = 0; i < si->si_Size; ++i) out.push_back(ReadPointerValue(vp));
            DeleteVPointer(vp);
            return out;
        };
        write();
        // ProcessDsp7 takes no settings argument, so the shared ones are reset here; the reference
        // run below reads the same ones.
        GetDsp7Settings() = Dsp7Settings{};
        // Shorter than 3 x L11: left as it is.
        EXPECT_EQ(ProcessDsp7(si, 1000, 1000 + 3 * 277, 0, 1), 0);
        // The range was exactly 831 frames, so the limit itself is already refused. The exact
        // comparison relies on Noise giving whole values.
        EXPECT_EQ(values(), in);
        // [1000, 4000): outputs over [1000, 4000 - 3 x 277), from the values read at 1000 - 277 on.
        ASSERT_EQ(ProcessDsp7(si, 1000, 4000, 0, 1), 1);
        const std::vector<float> got = values();
        // n = 2446 values from 723 on give 2169 outputs, for positions 1000 to 3168. The reference
        // reads the untouched input, so a match also shows that the in-place run does not take its
        // own output as input.
        const int32_t n = 3000 - 2 * 277;
        std::vector<int16_t> ref(static_cast<size_t>(n));
        ASSERT_EQ(RunDsp7(GetDsp7Settings(), in.data() + 1000 - 277, n, ref.data()), n - 277);
        for (int32_t p = 0; p < frames; ++p) {
            // The last 831 frames of the range, 3169 to 3999, must keep their old values, like
            // everything outside it.
            const bool inside = p >= 1000 && p < 4000 - 3 * 277;
            ASSERT_EQ(got[static_cast<size_t>(p)], inside ? ref[static_cast<size_t>(p - 1000)] : in[static_cast<size_t>(p)]) << p;
        }
        DeleteSample(nullptr, si);
    }
    FreeAllPages();
    FreeGlobalInfo();
}
