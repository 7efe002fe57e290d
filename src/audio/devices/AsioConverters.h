// Sample converters between the low-latency driver's channels (one sample type
// per channel, never interleaved, either byte order) and the engine's
// interleaved integer and float buffers, with scaling, clipping and, towards
// the driver, dither. Used only by the buffer switch.
#pragma once

#include <cstdint>

class CPOWrDither;

// The sample type codes of the driver interface (plat::audio::LlSampleType) and
// the one extra source type of AsioInputAddToFloat: a float channel read at
// every other float (one side of an interleaved stereo float buffer).
constexpr int32_t kAsioInterleavedFloat = 128;

// Bytes of one sample of a type; 0 for a type the converters do not handle
// (among them big-endian 64-bit float).
int32_t AsioSampleBytes(int32_t type);
// The sample width the engine reports for a type: 16, 24 (packed) or 32.
int32_t AsioTypeWidth(int32_t type);

// Every converter takes the type, the address of the channel pointer (advanced
// past the samples handled), the engine buffer, a frame count and, for
// interleaved engine buffers, a stride flag (0 consecutive samples, 1 every
// other sample). Each returns 1, or 0 for an unsupported combination (nothing
// converted, the channel pointer unchanged). Big-endian input is byte-swapped
// in `scratch` when given (frames x sample bytes), else in the channel itself.

// Driver input to engine integers of `bits` 16, 24 (packed) or 32.
int AsioInputToInt(int32_t type, uint8_t** channel, void* engine, int32_t frames, int32_t bits, int32_t stride,
                   uint8_t* scratch);
// The same, but each engine sample becomes old / 2 + new / 2 (integer halves).
int AsioInputAverageToInt(int32_t type, uint8_t** channel, void* engine, int32_t frames, int32_t bits,
                          int32_t stride, uint8_t* scratch);
// Engine integers to a driver output channel.
int IntToAsio(int32_t type, uint8_t** channel, const void* engine, int32_t frames, int32_t bits, int32_t stride);
// Driver input to float, and float += gain x converted input.
int AsioInputToFloat(int32_t type, uint8_t** channel, float* target, int32_t frames, int32_t stride,
                     uint8_t* scratch);
int AsioInputAddToFloat(int32_t type, uint8_t** channel, float* target, int32_t frames, int32_t stride, float gain,
                        uint8_t* scratch);
// Float to a driver output channel with clipping and dither (dither object may be null).
int FloatToAsio(int32_t type, uint8_t** channel, const float* source, int32_t frames, int32_t stride,
                CPOWrDither* dither);

// The engine's output word length for the driver converters: 16 with Flags2 bit
// 0x200 or Flags6 bit 0x80000000, else 32 with Flags2 bit 0x100, else 24.
int32_t EngineOutputWordLength();
