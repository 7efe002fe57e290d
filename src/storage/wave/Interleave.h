// Small sample kernels of the audio-file code: interleaving two channel buffers into
// one stereo stream (plain, byte-swapped, with the 8-bit sign flip), widening samples
// of fewer than 16 bits to 16-bit width, and the in-place conversions of imports.
// They work on plain buffers, allocate nothing and keep no state.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The interleavers write `count` values in all (twice the frames) and return the end
// of the output.
int16_t* InterleaveSwap16(int16_t* out, const int16_t* left, const int16_t* right, int32_t count);
int32_t* Interleave32(int32_t* out, const int32_t* left, const int32_t* right, int32_t count);
int16_t* Interleave16(int16_t* out, const int16_t* left, const int16_t* right, int32_t count);
uint8_t* Interleave8(uint8_t* out, const uint8_t* left, const uint8_t* right, int32_t count);
// Interleaves and flips the sign bit of every byte (signed memory values to the
// unsigned values of wave files, and back).
uint8_t* InterleaveFlip8(uint8_t* out, const uint8_t* left, const uint8_t* right, int32_t count);

// Widening for the output path by the sample's bits per value.
void WidenSigned8(const SampleInfo* si, const int8_t* in, int16_t* out, int32_t count);
void WidenUnsigned8(const SampleInfo* si, const uint8_t* in, int16_t* out, int32_t count);
void WidenTo16(const SampleInfo* si, const int16_t* in, int16_t* out, int32_t count);

// In place: swaps the two bytes of `count` 16-bit values.
void SwapBytes16(void* buffer, int64_t count);
// In place: flips the sign bit of `count` bytes (subtracts 128 modulo 256).
void Unsigned8ToSigned(void* buffer, int64_t count);
// In place: multiplies `count` floats by 16 (right-aligned 20-bit values to the 24-bit scale).
void ScaleBy16(float* values, int64_t count);
// Packed 24-bit values (3 bytes each, sign-extended) to floats, scale 2^-23.
void Packed24ToFloat(float* out, const uint8_t* in, int64_t count, bool bigEndian);
