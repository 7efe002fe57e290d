// The interface of a noise-shaping dither object (one per channel) through
// which the converters run the three POW-r dither modes.
#pragma once

#include <cstdint>

class CPOWrDither {
public:
    virtual ~CPOWrDither() = default;
    // Convert `count` float samples read and written every `step` samples.
    virtual void ConvertTo8(const float* source, uint8_t* target, int32_t count, int32_t step) = 0;
    virtual void ConvertTo16(const float* source, int16_t* target, int32_t count, int32_t step) = 0;
    // Packed 24-bit target, three bytes a sample, least significant first.
    virtual void ConvertTo24(const float* source, uint8_t* target, int32_t count, int32_t step) = 0;
    virtual void ConvertTo32(const float* source, int32_t* target, int32_t count, int32_t step) = 0;
};
