// The stereo fold of surround-panned tracks: centre at 0.7, rear signs, silent rear path.
#include <gtest/gtest.h>

#include <vector>

#include "audio/kernels/SurroundFold.h"

TEST(SurroundFold, CentreAndRearFold) {
    ASSERT_TRUE(AllocStudioFloatBuffer(64));
    SurroundRearFilters filters{};
    for (EqFilter& f : filters.sections) f.gain = 1.0f;  // pass-through sections
    // Centre only: g8 = g9 = 1.
    const float centre[10] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    std::vector<float> b = {0.5f, 0.5f, 1.0f, 0.0f};
    BuildRearSignal(&filters, b.data(), 0, 4);
    MatrixDownmix(b.data(), 0, 4, centre);
    EXPECT_FLOAT_EQ(b[0], 0.7f);
    EXPECT_FLOAT_EQ(b[1], 0.7f);
    EXPECT_FLOAT_EQ(b[2], 0.7f);
    // Rear only: g4 = g5 = 1; left gets -0.7 x rear, right +0.7 x rear.
    const float rearGains[10] = {0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    std::vector<float> c = {0.25f, 0.25f, 0.1f, 0.3f};
    BuildRearSignal(&filters, c.data(), 0, 4);
    MatrixDownmix(c.data(), 0, 4, rearGains);
    EXPECT_NEAR(c[0], -0.35f, 1e-6);
    EXPECT_NEAR(c[1], 0.35f, 1e-6);
    EXPECT_NEAR(c[2], -0.28f, 1e-6);
    // The ramped fold takes the rear term with the other sign.
    const double s[10] = {0, 0, 0, 0, 16384, 16384, 0, 0, 0, 0};
    std::vector<float> d = {0.25f, 0.25f, 0.25f, 0.25f};
    BuildRearSignal(&filters, d.data(), 0, 4);
    MatrixDownmixRamped(d.data(), 0, 4, s, s);
    EXPECT_NEAR(d[0], 0.35f, 1e-6);
    EXPECT_NEAR(d[1], -0.35f, 1e-6);
    // A silent track leaves the rear filters untouched.
    filters.sections[0].lx1 = 0.125f;
    std::vector<float> z(8, 0.0f);
    BuildRearSignal(&filters, z.data(), 0, 8);
    EXPECT_EQ(filters.sections[0].lx1, 0.125f);
    FreeStudioFloatBuffer();
}
