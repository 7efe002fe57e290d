// The onset analysis of a beat slice: where, after the beat, the loud part of its
// attack begins. A beat detected in the quiet before its attack stands some hundred
// frames ahead of it; the offset must find the attack whatever the draw of the
// dither in the quiet, or the slice lands that far off its place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "DSP/stretch/SpliceServices.h"

namespace {

// 2000 interleaved stereo frames on the 16-bit scale, the point at frame 1000: a
// floor of sparse unit dither (a value of +-1 one time in `oneIn`, as 16-bit
// rendering leaves in digital silence) and a 1 kHz burst from `burstAt` frames after
// the point to the end.
std::vector<float> QuietThenBurst(uint32_t seed, int32_t oneIn, int32_t burstAt) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> pick(0, 2 * oneIn - 1);
    std::vector<float> w(4000, 0.0f);
    for (float& v : w) {
        const int32_t r = pick(random);
        v = r == 0 ? 1.0f : r == 1 ? -1.0f : 0.0f;
    }
    for (int32_t i = 1000 + burstAt; i < 2000; ++i) {
        const float x = static_cast<float>(16384.0 * std::sin(2 * M_PI * 1000.0 * (i - 1000 - burstAt) / 44100.0));
        w[2 * static_cast<size_t>(i)] = w[2 * static_cast<size_t>(i) + 1] = x;
    }
    return w;
}

}  // namespace

// A burst 450 to 590 frames after the point, after a floor of dither one value in
// three to one in eight: the offset is the 100-frame block the burst begins in, for
// every draw of the floor.
TEST(OnsetOffset, ABurstAfterADitheredQuietIsFoundForEveryDrawOfTheDither) {
    struct Case {
        int32_t oneIn, burstAt, offset;
    };
    for (const Case c : {Case{4, 520, 500}, Case{8, 450, 400}, Case{3, 590, 500}}) {
        SCOPED_TRACE(::testing::Message() << "one in " << c.oneIn << ", burst at " << c.burstAt);
        int32_t wrong = 0, firstWrong = -1, wrongOffset = 0;
        for (uint32_t seed = 1; seed <= 2000; ++seed) {
            const std::vector<float> w = QuietThenBurst(seed, c.oneIn, c.burstAt);
            int32_t correction = -1, offset = -1;
            AnalyseOnset(w.data(), 1000, 1000, 2000, 0, &correction, &offset);
            EXPECT_EQ(correction, 0);
            if (offset != c.offset && wrong++ == 0) firstWrong = static_cast<int32_t>(seed), wrongOffset = offset;
        }
        EXPECT_EQ(wrong, 0) << "first at seed " << firstWrong << ": offset " << wrongOffset;
    }
}
