// The block kernels the render engine mixes with: block mixer, gains and gain
// ramps, saturating 16-bit adds, silence tests, tiny-value flushing and the
// channel helpers. Kernels without a type in their name follow EngineSampleFormat.
#pragma once

#include <cstdint>

// Tiny-value tests on the bits of a float.
bool IsTinyFloat(float x);              // exponent field at most 95 (|x| < 2^-31)
float FlushTiny(float x);               // 0 for tiny values, else x

// MixBuffer flags.
enum : uint32_t {
    kMixCopy = 0x1,
    kMixTargetFixed = 0x4,
    kMixSourceFixed = 0x8,
    kMixMonoToLeft = 0x10,
    kMixSubtract = 0x40,
    kMixMonoToRight = 0x100,
    kMixCountSamples = 0x200,
};
// Mixes `frames` frames of source into target (see the flags); gain is in
// units of 1/65535, a negative gain meaning unscaled. The 16-bit engine mixes
// only at unity gain (0xFFFF) without the mono and subtract flags.
void MixBuffer(void* target, const void* source, int32_t frameOffset, int32_t frames, int32_t extraOffset,
               uint32_t flags, int32_t gain);

// Adds `count` float sources into target value by value, in the order given:
// ((target + s0) + s1) + ..., the values of one unscaled MixBuffer a source in
// turn, with target read and written once for up to four sources.
void AddFloatSourcesInOrder(float* target, const float* const* sources, int32_t count, int32_t values);

// Saturating 16-bit add of `count` values; every clamp counts in the left or
// right clip counter by the value's position.
void AddSaturate16(int16_t* target, const int16_t* source, int32_t count);
// The 16-bit send add: target += (gain x source) >> 15, saturating and counted.
void AddScaledSaturate16(int16_t* target, const int16_t* source, int32_t count, int32_t gain);

// Gains: gain/65535 for floats (65535 skipped), (x x gain) >> 16 with
// saturation for 16-bit values.
void ApplyGain(void* buffer, int32_t firstSample, int32_t samples, int32_t gain);
void ApplyGainFloat(float* data, int32_t samples, int32_t gain);
// Stereo frames times g, then the left side times left and the right times right, in
// one pass: the values of a gain pass followed by a pan pass, bit for bit.
void GainPanStereoFloat(float* data, int32_t frames, float g, float left, float right);
// The same products in the other order: (x * side) * g.
void PanGainStereoFloat(float* data, int32_t frames, float left, float right, float g);
void GainKernel16(int16_t* data, int32_t values, int32_t gain);
// The strided 16-bit volume kernel (one channel of an interleaved pair).
void GainKernel16Strided(int16_t* data, int32_t values, int32_t stride, int32_t gain);
// Linear ramp over stereo frames from start x scale/65536/16384 to end x ...;
// an odd sample count gets the end gain on its last sample.
void ApplyGainRamp(void* buffer, int32_t firstSample, int32_t samples, int32_t start, int32_t end, int32_t scale);
void ApplyGainRampFloat(float* data, int32_t samples, int32_t start, int32_t end, int32_t scale);
void RampGain16(int16_t* data, int32_t samples, int32_t start, int32_t end, int32_t scale);

void ZeroFrames(void* buffer, int32_t frames, int32_t firstFrame, int32_t mono);
// Negates data[0], data[2], ... of `frames` stereo frames (pass data + 1 for the right side).
void InvertChannel(float* data, int32_t frames);
void InvertChannel16(int16_t* data, int32_t frames);

// Silence tests. 16-bit blocks are silent when every value is 0; float blocks
// when every |x| < 2^-31. IsBlockSilent is false unless channels is 2.
bool IsBlockSilent(const void* buffer, int32_t channels, int64_t position, int32_t frames, int32_t firstFrame);
bool IsStridedSilent(const float* data, int32_t count, int32_t stride);
bool IsStridedQuiet(const float* data, int32_t count, int32_t stride);  // |x| < 2^-15
// Flushes values below 2^-47 (denormals too) after probing the first eight;
// returns the zeros found plus the values flushed.
int32_t FlushTinyValues(float* data, int32_t count, int32_t stride);

void SwapChannels(float* data, int32_t frames);
void SwapChannels(int16_t* data, int32_t frames);
// Spreads `frames` mono values at the start of data into stereo frames in place.
void WidenMonoInPlace(float* data, int32_t frames);
void WidenMonoInPlace(int16_t* data, int32_t frames);
