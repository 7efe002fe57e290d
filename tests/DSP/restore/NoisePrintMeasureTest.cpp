// The real-time denoiser's measurement span rules, the folding of a print into
// the 1024 bins of the print buffers, and the re-measurement bookkeeping.
#include <gtest/gtest.h>

#include <vector>

#include "DSP/restore/NoisePrintMeasure.h"

// Runs NoiseMeasureSpan over a table of project lengths, range ends and modes, then checks the
// exact span and that it stays inside the project.
TEST(NoisePrintMeasure, SpanRulesByKindModeAndSeconds) {
    constexpr int64_t kTenMinutes = 600LL * 44100;
    struct Case {
        const char* what;
        int64_t length, rangeRight, start, end;
        double seconds;
        int32_t kind, mode;
        int64_t wantStart, wantCount;
    };
    // 2 s at 44100 is 88200 frames: kind 0 in mode 1 expects twice that, while 120 s of kind 1
    // expects 180 s. In mode 3 the start is the range end minus the count: 1000 - 88200 would be
    // negative, so 0; a 100000-frame project caps the count at 50000, and a range end of 900000
    // counts as 100000.
    const Case cases[] = {
        {"kind 1, 120 s, mode 1 of ten minutes", kTenMinutes, 0, 0, 0, 120.0, 1, 1, 0, 7938000},
        {"kind 0, 2 s, mode 1", kTenMinutes, 0, 0, 0, 2.0, 0, 1, 0, 176400},
        {"seconds 0 keeps the span", 50000, 0, 100, 30000, 0.0, 0, 1, 100, 29900},
        {"a span past the end is the whole project", 50000, 0, 100, 60000, 0.0, 0, 1, 0, 50000},
        {"mode 2 takes half the span", 100000, 0, 0, 0, 2.0, 0, 2, 0, 50000},
        {"mode 3: the 88200 frames before the range end", kTenMinutes, 441000, 0, 0, 2.0, 0, 3, 441000 - 88200, 88200},
        {"mode 3 with a range that ends early starts at 0", kTenMinutes, 1000, 0, 0, 2.0, 0, 3, 0, 88200},
        {"mode 3 of a short project: half of it", 100000, 100000, 0, 0, 2.0, 0, 3, 50000, 50000},
        {"mode 3 with a range end past the project", 100000, 900000, 0, 0, 2.0, 0, 3, 50000, 50000},
    };
    for (const Case& c : cases) {
        // No case expects -1, so an output left unwritten fails.
        int64_t start = -1, count = -1;
        NoiseMeasureSpan(c.length, c.rangeRight, c.start, c.end, c.seconds, c.kind, c.mode, 44100, &start, &count);
        EXPECT_EQ(start, c.wantStart) << c.what;
        EXPECT_EQ(count, c.wantCount) << c.what;
        EXPECT_GE(start, 0) << c.what;
        EXPECT_LE(start + count, c.length) << c.what;
    }
}

// A print measured at 8192 points (4096 bins) is averaged down to 1024 bins;
// one measured at 1024 points is spread over them; nothing past 1024 is written.
TEST(NoisePrintMeasure, FoldsAnyResolutionIntoTheBuffers) {
    for (int32_t half : {4096, 16384, 1024, 512}) {
        std::vector<float> in(static_cast<size_t>(half));
        // A ramp, so each output value reveals which input bins went into it.
        for (int32_t i = 0; i < half; ++i) in[static_cast<size_t>(i)] = static_cast<float>(i);
        // The extra last element holds a value the ramp cannot produce and exposes a write past
        // the end.
        std::vector<float> out(kNoisePrintBins + 1, -7.0f);
        FoldNoisePrintBins(in.data(), half, out.data());
        EXPECT_EQ(out[kNoisePrintBins], -7.0f) << half;
        for (int32_t k = 0; k < kNoisePrintBins; ++k) {
            double want;
            if (half >= kNoisePrintBins) {
                const int32_t r = half / kNoisePrintBins;
                // The mean of r consecutive ramp values: for half 4096 and k 3, bins 12 to 15 give
                // 13.5.
                want = k * r + (r - 1) / 2.0;
            } else {
                // The integer division comes before the cast, so with half 512 bins 4 and 5 both
                // expect 2.
                want = static_cast<double>(k * half / kNoisePrintBins);
            }
            ASSERT_DOUBLE_EQ(out[static_cast<size_t>(k)], want) << half << " " << k;
        }
    }
}

TEST(NoisePrintMeasure, OutdatedUntilResolutionPrecisionAndIndexMatch) {
    NoisePrintBook b;
    UpdateNoisePrintBook(&b, 2048, 3);
    EXPECT_EQ(b.outdated, 1);
    // Set by hand as the matching state; each later step departs from it in one value.
    b.lastResolution = 2048, b.lastPrecision = 3, b.lastIndex = 0, b.currentIndex = 0;
    UpdateNoisePrintBook(&b, 2048, 3);
    EXPECT_EQ(b.outdated, 0);
    UpdateNoisePrintBook(&b, 4096, 3);
    EXPECT_EQ(b.outdated, 1);
    // Resolution is back at 2048, so only the precision differs.
    UpdateNoisePrintBook(&b, 2048, 8);
    EXPECT_EQ(b.outdated, 1);
    // With resolution and precision matching again, the index alone must outdate the print.
    b.currentIndex = 2;
    UpdateNoisePrintBook(&b, 2048, 3);
    EXPECT_EQ(b.outdated, 1);
}
