// Sample format converters between the render engine's formats and those of
// devices, files and sources: float to 8/16/24/32-bit with dither, and the
// integer-to-float, channel-layout and downmix helpers.
#pragma once

#include <cstdint>

class CPOWrDither;

// Float to 16-bit with the current dither mode (left/right dither objects may be null).
void FloatToShortDither(int16_t* target, const float* source, int32_t count, CPOWrDither* left, CPOWrDither* right);
// Float to unsigned 8-bit (offset 128).
void FloatToByteDither(uint8_t* target, const float* source, int32_t count, CPOWrDither* left, CPOWrDither* right);
// Float to packed 24-bit (three bytes a sample, least significant first); offsets in samples.
void ConvertFloatBlockForOutput(uint8_t* target, const float* source, int32_t targetOffset, int32_t sourceOffset,
                                int32_t count, CPOWrDither* left, CPOWrDither* right, int32_t noDither);
// Float to packed 24-bit and to 16-bit (little-endian) without dither: x x 2^23
// (2^15) rounded to nearest, ties to even, and clipped; a NaN gives 0.
// The random draws of the process-wide generator that one conversion of `count`
// values above makes with the noise table (one for each run of up to 40000 values;
// none without dither). A conversion through POW-r dither objects keeps their state
// instead and draws none.
int32_t DitherDrawsOfConversion(int32_t count);
void FloatToInt24Plain(uint8_t* target, const float* source, int32_t count);
void FloatToInt16Plain(uint8_t* target, const float* source, int32_t count);
// Float to 32-bit: 2 x round(x x 2^30) (the lowest bit always 0); offsets in samples.
void FloatToInt32Dither(int32_t* target, const float* source, int32_t targetOffset, int32_t sourceOffset,
                        int32_t count, CPOWrDither* left, CPOWrDither* right, int32_t noDither);

// Source side.
void Expand8To16(int16_t* target, const uint8_t* source, int32_t count, int32_t shift, int32_t isUnsigned);
void ShortToFloat(float* target, const int16_t* source, int32_t count);
void ShortToFloatBackward(float* target, const int16_t* source, int32_t count);
void SplitShortStereoToFloat(float* left, float* right, const int16_t* source, int32_t frames);
void ByteToFloat(float* target, const uint8_t* source, int32_t count, int32_t isUnsigned);
void CopyShortSamples(int16_t* target, const int16_t* source, int32_t count);
void CopyFloatSamples(float* target, const float* source, int32_t count);

// Output side.
void InterleaveInt24(uint8_t* target, const uint8_t* left, const uint8_t* right, int32_t frames);
void InterleaveInt32(int32_t* target, const int32_t* left, const int32_t* right, int32_t frames);
void ShortToInt24(uint8_t* target, const int16_t* source, int32_t count);
void ShortToInt32(int32_t* target, const int16_t* source, int32_t count);
void ShortToByte(uint8_t* target, const int16_t* source, int32_t count);
// Modes: 1 left, 2 right, 3 mono average (mono target), 4 the average on both
// channels of a stereo target.
void DownmixShortStereo(int16_t* target, const int16_t* source, int32_t frames, int32_t mode);
void DownmixFloatStereo(float* target, const float* source, int32_t frames, int32_t mode);

// A packed 24-bit sample as a signed value.
int32_t ReadInt24(const uint8_t* p);
