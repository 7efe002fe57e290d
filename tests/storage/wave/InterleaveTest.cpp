// Interleaving and widening kernels.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/Records.h"
#include "storage/wave/Interleave.h"

TEST(InterleaveKernels, InterleaversAlternateLeftAndRight) {
    const int16_t l16[2] = {0x1234, 0x0102}, r16[2] = {0x5678, 0x0304};
    int16_t out16[4];
    // The count is in output values, two for each frame, and the result points just past the last
    // one written.
    EXPECT_EQ(InterleaveSwap16(out16, l16, r16, 4), out16 + 4);
    const uint8_t want[8] = {0x12, 0x34, 0x56, 0x78, 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(std::memcmp(out16, want, 8), 0);
    Interleave16(out16, l16, r16, 3);  // an odd count stops after the left value
    EXPECT_EQ(out16[2], 0x0102);
    const int32_t l32[2] = {1, 3}, r32[2] = {2, 4};
    int32_t out32[4] = {};
    EXPECT_EQ(Interleave32(out32, l32, r32, 4), out32 + 4);
    EXPECT_EQ(out32[0], 1);
    EXPECT_EQ(out32[1], 2);
    EXPECT_EQ(out32[3], 4);
    const uint8_t l8[2] = {0x00, 0x7F}, r8[2] = {0x80, 0xFF};
    uint8_t o8[4];
    // Flipping the top bit turns signed bytes to unsigned or back: 0x00 becomes 0x80 and 0xFF
    // becomes 0x7F.
    InterleaveFlip8(o8, l8, r8, 4);
    const uint8_t flipped[4] = {0x80, 0x00, 0xFF, 0x7F};
    EXPECT_EQ(std::memcmp(o8, flipped, 4), 0);
    Interleave8(o8, l8, r8, 4);
    const uint8_t plain[4] = {0x00, 0x80, 0x7F, 0xFF};
    EXPECT_EQ(std::memcmp(o8, plain, 4), 0);
}

TEST(InterleaveKernels, WideningBySampleBits) {
    SampleInfo s8{}, s12{}, s16{};
    s8.si_Bits = 8;
    s12.si_Bits = 12;
    s16.si_Bits = 16;
    const uint8_t u[3] = {0, 128, 255};
    int16_t out[3];
    // Each byte has 128 taken off and is multiplied by 256, so 255 gives 127 * 256 = 32512 and not
    // full scale.
    WidenUnsigned8(&s8, u, out, 3);
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 32512);
    const int8_t s[2] = {-128, 127};
    WidenSigned8(&s8, s, out, 2);
    EXPECT_EQ(out[0], -32768);
    EXPECT_EQ(out[1], 32512);
    const int16_t w[2] = {0x07FF, -2048};
    // 12-bit values sit in the low bits of their words and move up by 4: -2048 * 16 is -32768.
    // With 16 bits nothing moves.
    WidenTo16(&s12, w, out, 2);
    EXPECT_EQ(out[0], 0x7FF0);
    EXPECT_EQ(out[1], -32768);
    WidenTo16(&s16, w, out, 2);
    EXPECT_EQ(out[0], 0x07FF);
}

TEST(InterleaveKernels, InPlaceConversions) {
    uint8_t b[4] = {1, 2, 0x80, 0x7F};
    SwapBytes16(b, 2);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[3], 0x80);
    // SwapBytes16 counts words, this one bytes. It works on the swapped buffer, where the last
    // byte is 0x80 and so becomes 0.
    Unsigned8ToSigned(b, 4);
    EXPECT_EQ(b[3], 0x00);
    float f[2] = {0.5f, -0.25f};
    ScaleBy16(f, 2);
    EXPECT_EQ(f[0], 8.0f);
    float p[2];
    const uint8_t le[6] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    // The bytes run low to high: 0x7FFFFF is 8388607 and 0x800000 is -8388608, each divided by
    // 8388608.
    Packed24ToFloat(p, le, 2, false);
    EXPECT_FLOAT_EQ(p[0], 8388607.0f / 8388608.0f);
    EXPECT_EQ(p[1], -1.0f);
}
