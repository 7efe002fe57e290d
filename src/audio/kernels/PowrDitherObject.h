// The word-length reducer of the output units and of WAV writing: TPDF dither
// with noise shaping in three types, narrowing float samples to 8, 16, 24 or
// 32-bit integers, one object per channel.
#pragma once

#include <cstdint>

#include "audio/kernels/PowrDither.h"

class CPOWrDitherObject final : public CPOWrDither {
public:
    explicit CPOWrDitherObject(int32_t seed);
    // 0 on success; 1 bits outside 8..24, 2 type outside 1..6, 3 rate outside 44000..98000.
    int32_t Setup(int32_t bits, int32_t type, int32_t sampleRate);
    void Reset();

    void ConvertTo8(const float* source, uint8_t* target, int32_t count, int32_t step) override;
    void ConvertTo16(const float* source, int16_t* target, int32_t count, int32_t step) override;
    void ConvertTo24(const float* source, uint8_t* target, int32_t count, int32_t step) override;
    void ConvertTo32(const float* source, int32_t* target, int32_t count, int32_t step) override;

    // Fields in record order.
    int32_t pd_Seed;
    int32_t pd_Mask;
    int32_t pd_Type;
    int32_t pd_Bits;
    int32_t pd_HalfLsb;
    int32_t pd_Shift;
    int32_t pd_Order;        // types 2 and 3
    int32_t pd_Coeff[9];     // type 1: c0, c1, h, l, d; types 2, 3: c0..c8
    int32_t pd_Feedback;
    int32_t pd_Delay[8];
    uint32_t pd_Random;

private:
    // One sample: the 32-bit word whose top bits the target width keeps.
    int32_t Process(float x);
};
