// Small allocation-free conversions of recorded sample blocks and the block
// peaks of the input meters. Sizes are bytes of the source block; two-channel
// data is interleaved by frame. 24-bit values are packed little-endian, three
// bytes each. Int24ToFloat (packed 24-bit to float) lives in engine/base/Kernels.h.
#pragma once

#include <cstdint>

#include "engine/base/Kernels.h"

struct AudioInUnit;

// Each 32-bit value x 2^-31; bytes / 4 floats.
void Int32ToFloat(float* out, const uint8_t* in, int32_t bytes);
// The two most significant bytes of each value, unchanged (no rounding, no dither).
void Int24To16(int16_t* out, const uint8_t* in, int32_t bytes);
void Int32To16(int16_t* out, const uint8_t* in, int32_t bytes);
// Interleaved pairs to two float arrays; frames = bytes / 6 (or / 8) rounded up.
void SplitInt24ToFloat(float* left, float* right, const uint8_t* in, int32_t bytes);
void SplitInt32ToFloat(float* left, float* right, const uint8_t* in, int32_t bytes);
// Peak magnitudes (16-bit scale, -32768 counts as 32767) of each channel of an
// interleaved pair block. `count` is the block's size in 16-bit values.
void PeakPair16(const uint8_t* block, int32_t count, int32_t* left, int32_t* right);
void PeakPair24(const uint8_t* block, int32_t count, int32_t* left, int32_t* right);
void PeakPair32(const uint8_t* block, int32_t count, int32_t* left, int32_t* right);
// Dispatches by the unit's data mode (0 16-bit, 4 24-bit, 5 32-bit); nothing for 0 bytes.
void PeakPairOfUnit(const AudioInUnit* unit, const uint8_t* block, int32_t bytes, int32_t* left, int32_t* right);
