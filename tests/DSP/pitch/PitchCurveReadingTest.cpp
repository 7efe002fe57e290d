// The pitch-curve reader: positions wrap into the span, values interpolate
// between neighbours, markers pass through, and no span reads past the curve.
#include <gtest/gtest.h>

#include <vector>

#include "DSP/pitch/PitchCurveReading.h"

TEST(PitchCurveReading, ReadsWrapsAndInterpolates) {
    std::vector<float> c(100);
    for (int i = 0; i < 100; ++i) c[static_cast<size_t>(i)] = static_cast<float>(i * i) * 0.01f;
    struct Case {
        int32_t position;
        float expected;
    };
    const float c2 = c[2], c3 = c[3];
    for (const Case& k : {Case{20, c2}, Case{25, c2 + 0.6f * (c3 - c2)}, Case{29, c2}, Case{995, c[99]}, Case{1020, c2},
                          Case{-5, c[0]}, Case{999, c[99]}}) {
        SCOPED_TRACE(k.position);
        float v = -1;
        ASSERT_TRUE(SamplePitchCurve(c.data(), 100, &v, 1000, k.position));
        EXPECT_NEAR(v, k.expected, 1e-5f);
    }
    c[3] = kPitchNoValue2;
    float v = 0;
    ASSERT_TRUE(SamplePitchCurve(c.data(), 100, &v, 1000, 25));
    EXPECT_EQ(v, kPitchNoValue);
    EXPECT_FALSE(SamplePitchCurve(c.data(), 0, &v, 1000, 25));
    EXPECT_FALSE(SamplePitchCurve(nullptr, 100, &v, 1000, 25));
    // Spans far beyond float precision never index past the last value.
    std::vector<float> big(3, 1.0f);
    for (int32_t p : {2147483646, 2147483600, 16777217}) {
        ASSERT_TRUE(SamplePitchCurve(big.data(), 3, &v, 2147483647, p));
        EXPECT_EQ(v, 1.0f);
    }
}
