// The time-code encoder: drop-frame counting at the minute, the 29.97 clock, the
// day's wrap, the frame bits with their sync word and parity.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "DSP/generators/LtcEncoder.h"

namespace {

std::array<int32_t, 4> Time(const LtcEncoder& e) { return {e.hours, e.minutes, e.seconds, e.frames}; }

TEST(LtcEncoderTest, TheNextFrameCountsAsTheRateTypeSays) {
    struct Case {
        int32_t code;
        std::array<int32_t, 4> from, to;
    } cases[] = {
        {31, {0, 0, 59, 29}, {0, 1, 0, 2}},    // 30 drop: frames 0 and 1 of minute 1 are left out
        {31, {0, 9, 59, 29}, {0, 10, 0, 0}},   // but not of each tenth minute
        {29, {0, 0, 59, 29}, {0, 1, 0, 2}},    // 29.97 drop counts the same
        {30, {0, 0, 59, 29}, {0, 1, 0, 0}},    // 30 without drop
        {25, {23, 59, 59, 24}, {0, 0, 0, 0}},  // the day wraps
        {24, {1, 2, 3, 23}, {1, 2, 4, 0}},
    };
    for (const Case& c : cases) {
        LtcEncoder e(LtcRateType(c.code), 48000, c.from[3], c.from[2], c.from[1], c.from[0], 192, 64);
        int8_t level;
        e.RenderBlock(0, &level, 1);
        e.NextFrame();
        EXPECT_EQ(Time(e), c.to) << c.code;
    }
}

TEST(LtcEncoderTest, FrameBitsCarryTheSyncWordAndEvenParity) {
    LtcEncoder e(1, 48000, 0, 0, 0, 0, 192, 64);
    e.BuildFrameBits();
    // 00:00:00:00: only the sync word (13 ones) and the parity bit 27.
    const std::array<uint8_t, 10> zero{0, 0, 0, 0x08, 0, 0, 0, 0, 0xFC, 0xBF};
    EXPECT_EQ(std::vector<uint8_t>(e.frameBits, e.frameBits + 10), std::vector<uint8_t>(zero.begin(), zero.end()));
    LtcEncoder t(1, 48000, 24, 59, 37, 23, 192, 64);
    t.BuildFrameBits();
    const std::array<uint8_t, 10> late{4, 2, 9, 5, 7, 3, 3, 2, 0xFC, 0xBF};
    int ones = 0;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(t.frameBits[i] & ~(i == 3 ? 0x08 : 0), late[i]) << i;
        for (int b = 0; b < 8; ++b) ones += (t.frameBits[i] >> b) & 1;
    }
    EXPECT_EQ(ones % 2, 0);
}

TEST(LtcEncoderTest, TheClockGivesTheFrameLength) {
    // frame end: the first sample s with 160 x clock < half-bit rate x s.
    struct Case {
        int32_t code;
        uint32_t rate, clock, firstFrameEnd;
        int32_t framesAfterOneSecond;
    } cases[] = {{25, 48000, 48000, 1921, 24}, {28, 44100, 44144, 1472, 29}, {29, 44100, 44144, 1472, 29},
                 {24, 48000, 48000, 2001, 23}, {30, 44100, 44100, 1471, 29}};
    for (const Case& c : cases) {
        LtcEncoder e(LtcRateType(c.code), c.rate, 0, 0, 0, 0, 192, 64);
        std::vector<int8_t> out(c.rate);
        e.RenderBlock(0, out.data(), c.firstFrameEnd);
        EXPECT_EQ(e.clockRate, c.clock) << c.code;
        EXPECT_EQ(e.frames, 0) << c.code;
        e.RenderBlock(1, out.data() + c.firstFrameEnd, 1);
        EXPECT_EQ(e.frames, 1) << c.code;
        e.RenderBlock(1, out.data() + c.firstFrameEnd + 1, c.rate - c.firstFrameEnd - 1);
        EXPECT_EQ(e.frames, c.framesAfterOneSecond) << c.code;
        EXPECT_EQ(e.seconds, 0) << c.code;
        // The levels are A and B only, A first.
        EXPECT_EQ(out[0], -64);
        for (int8_t v : out) ASSERT_TRUE(v == -64 || v == 64);
    }
}

}  // namespace
