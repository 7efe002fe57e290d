// The block method of offline spectral jobs: plans by class, and a constant that
// comes through a flat kernel unchanged because neighbouring ramps add to one.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "DSP/SpectralJobs.h"

TEST(SpectralJobs, PlansByClass) {
    SpectralBlockPlan p;
    ASSERT_TRUE(PlanSpectralBlocks(1, 2048, 100, 20000, true, &p));
    EXPECT_EQ(p.hop, 1536);
    EXPECT_EQ(p.ramp, 512);
    EXPECT_EQ(p.start, -1436);
    ASSERT_TRUE(PlanSpectralBlocks(0, 2048, 0, 20480, false, &p));
    EXPECT_EQ(p.hop, 1792);
    EXPECT_EQ(p.blocks, 12);
    ASSERT_TRUE(PlanSpectralBlocks(2, 2048, 0, 20480, false, &p));
    EXPECT_EQ(p.hop, 1024);
    EXPECT_EQ(p.blocks, 20);
    EXPECT_FALSE(PlanSpectralBlocks(3, 2048, 0, 20480, false, &p));
}

TEST(SpectralJobs, AConstantComesThroughUnchangedAfterTheLeadIn) {
    for (int32_t cls : {0, 1, 2}) {
        const int64_t total = 30000, start = 100, length = 20000;
        SpectralBlockPlan p;
        ASSERT_TRUE(PlanSpectralBlocks(cls, 2048, start, length, true, &p));
        std::map<int64_t, float> written;
        int64_t lowest = total;
        RunSpectralBlocks(
            p, start, length, total, [](int64_t) { return 0.5f; },
            [&](int64_t i, float v) {
                written[i] = v;
                lowest = std::min(lowest, i);
            },
            nullptr);
        EXPECT_GE(lowest, start) << cls;  // nothing before the range
        ASSERT_FALSE(written.empty());
        EXPECT_LT(written.rbegin()->first, start + length) << cls;
        for (const auto& [i, v] : written)
            if (i < start + length - 2048) ASSERT_NEAR(v, 0.5f, 1e-6f) << cls << " at " << i;
    }
}
