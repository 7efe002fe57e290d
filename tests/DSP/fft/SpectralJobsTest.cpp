// The block method of offline spectral jobs: plans by class, and a constant that
// comes through a flat kernel unchanged because neighbouring ramps add to one.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "DSP/fft/SpectralJobs.h"

// Tests the path of an offline job: a plan fixes hop, ramp and first block, then the runner reads
// samples through one callback and hands results to another. The remaining tests cover the helpers
// around it, which check the length, convert kept spectra and choose the range to analyse.
TEST(SpectralJobs, PlansByClass) {
    SpectralBlockPlan p;
    ASSERT_TRUE(PlanSpectralBlocks(1, 2048, 100, 20000, true, &p));
    EXPECT_EQ(p.hop, 1536);
    EXPECT_EQ(p.ramp, 512);
    // With the lead-in flag set, the first block begins one hop before the range: 100 - 1536 =
    // -1436.
    EXPECT_EQ(p.start, -1436);
    ASSERT_TRUE(PlanSpectralBlocks(0, 2048, 0, 20480, false, &p));
    EXPECT_EQ(p.hop, 1792);
    // A partial hop at the end still needs a block: 20480 / 1792 is about 11.4, giving 12.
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
                // A later write to the same index replaces the earlier one, so the checks below
                // see the final value.
                written[i] = v;
                lowest = std::min(lowest, i);
            },
            nullptr);
        EXPECT_GE(lowest, start) << cls;  // nothing before the range
        ASSERT_FALSE(written.empty());
        EXPECT_LT(written.rbegin()->first, start + length) << cls;
        for (const auto& [i, v] : written) {
            // The last 2048 samples are left out, as a ramp there may have no following block to
            // complete its sum.
            if (i < start + length - 2048) {
                ASSERT_NEAR(v, 0.5f, 1e-6f) << cls << " at " << i;
            }
        }
    }
}

// The length check of an analysis by size and class.
TEST(SpectralJobs, AnalysisLengthCheck) {
    const char* lower = "Sample or Range not long enough! Please choose lower resolution or increase the lenght! ";
    struct Case {
        int32_t n, cls;
        int64_t length;
        bool runs;
        const char* message;
    } cases[] = {
        {4096, 1, 2000, false, lower},
        {1024, 1, 200, true, nullptr},
        {2048, 1, 1000, false, "Sample or Range not long enough! Please increase the lenght! "},
        {2048, 1, 1536, true, nullptr},
        {2048, 3, 10, true, nullptr},
        {8192, 0, 7000, true, nullptr},
    };
    for (const Case& c : cases) {
        // Starting from a non-null text shows that a passing check resets the message to null.
        const char* said = "unset";
        EXPECT_EQ(SpectralAnalysisLengthCheck(c.n, c.cls, c.length, &said), c.runs) << c.n << " " << c.length;
        if (c.message) {
            EXPECT_STREQ(said, c.message) << c.n << " " << c.length;
        } else {
            EXPECT_EQ(said, nullptr) << c.n << " " << c.length;
        }
    }
}

// Spectra kept at another resolution: repeated to a finer one, averaged to a coarser one.
TEST(SpectralJobs, ConvertSpectrumResolution) {
    const std::vector<float> a = {1, 2, 3, 4, 5, 6, 7, 8}, b = {8, 7, 6, 5, 4, 3, 2, 1};
    std::vector<float> x(8, -1), y(8, -1);
    // The target size comes first: 16 has 8 bins, filled by doubling the first 4 source bins of
    // size 8.
    ConvertSpectrumResolution(16, 8, a.data(), b.data(), x.data(), y.data());
    EXPECT_EQ(x, (std::vector<float>{1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(y, (std::vector<float>{8, 8, 7, 7, 6, 6, 5, 5}));
    std::vector<float> p(8, -1), q(8, -1);
    ConvertSpectrumResolution(8, 16, a.data(), b.data(), p.data(), q.data());
    // Each output averages a pair, (1 + 2) / 2 = 1.5; a target of 8 has 4 bins, so the rest keep
    // their -1.
    EXPECT_EQ(p, (std::vector<float>{1.5f, 3.5f, 5.5f, 7.5f, -1, -1, -1, -1}));
    EXPECT_EQ(q, (std::vector<float>{7.5f, 5.5f, 3.5f, 1.5f, -1, -1, -1, -1}));
    std::vector<float> same(8, -1);
    // Equal sizes write nothing, so the caller's buffer keeps its -1.
    ConvertSpectrumResolution(8, 8, a.data(), b.data(), same.data(), same.data());
    EXPECT_EQ(same[0], -1);
}

// The FFT-filter editor's analysis range by mode: mode 3 with 10 s of a 4 s range
// analyses the last 2 s.
TEST(SpectralJobs, FilterEditorAnalysisRange) {
    struct Case {
        int32_t mode;
        float seconds;
        int64_t start, length;
    } cases[] = {{1, 10, 1000, 4 * 44100}, {1, 1, 1000, 44100}, {1, 0, 1000, 4 * 44100},
                 {2, 10, 1000, 2 * 44100}, {2, 0, 1000, 4 * 44100}, {3, 10, 1000 + 2 * 44100, 2 * 44100},
                 {3, 1, 1000 + 3 * 44100, 44100}};
    for (const Case& c : cases) {
        int64_t s = -1, n = -1;
        ASSERT_TRUE(FilterEditorAnalysisRange(c.mode, 1000, 4 * 44100, 44100, c.seconds, &s, &n));
        EXPECT_EQ(s, c.start) << c.mode << " " << c.seconds;
        EXPECT_EQ(n, c.length) << c.mode << " " << c.seconds;
    }
    // An unknown mode must be refused before the outputs are written, since both pointers are null
    // here.
    EXPECT_FALSE(FilterEditorAnalysisRange(4, 0, 100, 44100, 1, nullptr, nullptr));
}
