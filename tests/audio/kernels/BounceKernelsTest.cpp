// The bounce block routines: peak scans with a running peak on the 16-bit scale,
// stereo split/join and the 16-bit/float stereo conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/kernels/BounceKernels.h"

// Checks the peak scans and the stereo split, join and conversion routines on small blocks with
// hand-worked results. A scan takes the peak so far and returns or updates it, so blocks can be
// scanned one after another. Peaks are magnitudes on the 16-bit scale, where -32768 counts as
// 32768 and therefore needs a type wider than int16_t.
TEST(BounceKernels, PeakScansKeepTheRunningPeakAndTheNegativeExtreme) {
    const struct {
        std::vector<int16_t> v;
        int32_t in, out;
    } cases16[] = {
        {{}, 123, 123},
        {{-32768}, 0, 32768},
        {{32767}, 0, 32767},
        {{100, -200, 50}, 0, 200},
        {{100, -200, 50}, 500, 500},
    };
    for (const auto& c : cases16) EXPECT_EQ(PeakScan16(c.v.data(), static_cast<int32_t>(c.v.size()), c.in), c.out);
    // Floats are scaled by 32768 and cut off, not rounded: 0.99999 gives 32767.67 and so 32767.
    const struct {
        std::vector<float> v;
        int64_t in, out;
    } casesF[] = {
        {{}, 77, 77}, {{1.0f}, 0, 32768}, {{0.99999f}, 0, 32767}, {{-0.5f, 0.25f}, 0, 16384}, {{0.1f}, 20000, 20000},
    };
    for (const auto& c : casesF) EXPECT_EQ(PeakScanFloat(c.v.data(), static_cast<int32_t>(c.v.size()), c.in), c.out);
    const int16_t st[] = {10, -32768, -300, 5, 7};
    int32_t l = 0, r = 0;
    PeakScanStereo16(st, 5, &l, &r);
    EXPECT_EQ(l, 300);
    EXPECT_EQ(r, 32768);
    int32_t one = 9;
    PeakScanStereo16(st, 1, &one, &r);  // fewer than two values: nothing scanned
    EXPECT_EQ(one, 9);
    const float sf[] = {0.5f, -1.0f, -0.25f, 0.0f};
    int64_t fl = 0, fr = 100;
    PeakScanStereoFloat(sf, 4, &fl, &fr);
    EXPECT_EQ(fl, 16384);
    EXPECT_EQ(fr, 32768);
}

TEST(BounceKernels, SplitJoinAndConversions) {
    const int16_t s16[] = {1, 2, 3, 4, 5};
    int16_t l16[3] = {9, 9, 9}, r16[3] = {9, 9, 9};
    SplitStereo16(s16, l16, r16, 5);  // the odd last value stays unused
    EXPECT_EQ(l16[0], 1);
    EXPECT_EQ(r16[1], 4);
    EXPECT_EQ(l16[2], 9);
    const uint8_t s8[] = {1, 2, 3, 4};
    uint8_t l8[2], r8[2];
    // The count here is in frames, whereas SplitStereo16 above counts single values.
    SplitStereo8(s8, l8, r8, 2);
    EXPECT_EQ(l8[1], 3);
    EXPECT_EQ(r8[1], 4);
    const float lf[] = {0.5f, -1.0f, 1.5f}, rf[] = {1.0f, -2.0f, 0.25f};
    float joined[6];
    JoinStereo32(lf, rf, joined, 3);
    uint32_t sl[3], sr[3];
    SplitStereo32(reinterpret_cast<const uint32_t*>(joined), sl, sr, 3);
    EXPECT_EQ(std::memcmp(sl, lf, sizeof lf), 0);
    EXPECT_EQ(std::memcmp(sr, rf, sizeof rf), 0);
    int16_t shorts[6];
    StereoFloatToShort(lf, rf, shorts, 3);
    // Negative values clip at -32767, so -1.0 and -2.0 give the same result.
    const int16_t expect[] = {16384, 32767, -32767, -32767, 32767, 8192};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(shorts[i], expect[i]) << i;
    float back[2][3];
    StereoShortToFloat(shorts, back[0], back[1], 3);
    // The way back divides by 32768: 16384 returns exactly 0.5.
    EXPECT_EQ(back[0][0], 0.5f);
    EXPECT_EQ(back[1][2], 0.25f);
    // The quiet values are about 0.5 and 0.8 of a 16-bit step; exactly one step already counts as
    // sound.
    const float quiet[] = {1.0f / 65536.0f, -1.0f / 40000.0f}, loud[] = {0.0f, -1.0f / 32768.0f};
    EXPECT_TRUE(IsFloatBlockSilent(quiet, 2));
    EXPECT_FALSE(IsFloatBlockSilent(loud, 2));
}
