// The sample block kernels of the output paths: varispeed by linear
// interpolation in 16.16 fixed point, frame reversal, 16-bit interleave and
// de-interleave, mono sum, phase inversion, gain ramps and constant gain with
// clip counting, and balance mixing of stereo and mono sources into a stereo
// bus. Counts are samples (single values) unless a kernel says frames.
#pragma once

#include <cstdint>

// One varispeed stream: pointers advanced by the kernels, the 16-bit phase
// between the previous and the current source frame, and the previous values
// (the 16-bit stereo kernel packs both into vs_Previous1, left in the low half;
// float kernels keep the bit patterns).
struct VarispeedState {
    const uint8_t* vs_Source;
    uint8_t* vs_Destination;
    int32_t vs_Phase;
    int32_t vs_Previous1;
    int32_t vs_Previous2;
};

// Each writes the computed number of output frames and advances the state.
void Varispeed16Stereo(VarispeedState* st, int32_t samples, int32_t step);
void Varispeed16Mono(VarispeedState* st, int32_t frames, int32_t step);
void Varispeed24Stereo(VarispeedState* st, int32_t samples, int32_t step);
void Varispeed24Mono(VarispeedState* st, int32_t twiceFrames, int32_t step);
void Varispeed32Stereo(VarispeedState* st, int32_t samples, int32_t step);
void Varispeed32Mono(VarispeedState* st, int32_t twiceFrames, int32_t step);
void VarispeedFloatStereo(VarispeedState* st, int32_t samples, int32_t step);
void VarispeedFloatMono(VarispeedState* st, int32_t twiceFrames, int32_t step);

// Runs the kernel of `format` (0 16-bit, 4 packed 24-bit, 5 32-bit, 16 float)
// over the state with step = trunc(factor x 65536); count is twice the output
// frames. Returns the whole source frames consumed (count for unknown formats;
// nothing is done for 3 or more channels outside 16-bit).
int32_t RunVarispeed(VarispeedState* st, int32_t format, void* destination, const void* source, int32_t count,
                     double factor, int32_t channels);
// Stand-alone entries with one process-wide state each; they return the source
// frames consumed (the 24- and 32-bit ones always run the stereo kernel).
int32_t Varispeed16Block(void* destination, const void* source, int32_t count, double factor, int32_t channels);
int32_t Varispeed24Block(void* destination, const void* source, int32_t count, double factor, int32_t channels);
int32_t Varispeed32Block(void* destination, const void* source, int32_t count, double factor, int32_t channels);
void ResetStandAloneVarispeed();

// Frame reversal in place (null buffer or count 0 does nothing).
int ReverseFrames16Mono(void* buffer, int32_t samples);
int ReverseFrames16Stereo(void* buffer, int32_t samples);
int ReverseFrames24Mono(void* buffer, int32_t samples);
int ReverseFrames24Stereo(void* buffer, int32_t samples);
int ReverseFrames32Mono(void* buffer, int32_t samples);
int ReverseFrames32Stereo(void* buffer, int32_t samples);
int ReverseFrames64(void* buffer, int32_t elements);
// The dispatch by format code over `samples` values of `channels` channels.
int ReverseFramesOfFormat(int32_t format, void* buffer, int32_t samples, int32_t channels);

void Interleave16(const int16_t* left, const int16_t* right, int16_t* destination, int32_t count);
void Deinterleave16(const int16_t* source, int16_t* left, int16_t* right, int32_t count);
void DeinterleaveFloat(const float* source, float* left, float* right, int32_t count);
void MonoSum16(int16_t* buffer, int32_t count);
void InvertFirstChannel16(int16_t* buffer, int32_t frames);

// Gain ramps, gains in 16.16 fixed point.
void GainRampKernel16(int16_t* buffer, int32_t count, int32_t g0, int32_t g1);
void GainRampKernel24(uint8_t* buffer, int32_t count, int32_t g0, int32_t g1);
void GainRampKernel32(int32_t* buffer, int32_t count, int32_t g0, int32_t g1);
// g0 = trunc(d x b / 16384), g1 = trunc(d x c / 16384).
void GainRampScaled16(int16_t* buffer, int32_t count, int32_t b, int32_t c, double d);
void GainRampScaled24(uint8_t* buffer, int32_t count, int32_t b, int32_t c, double d);
void GainRampScaled32(int32_t* buffer, int32_t count, int32_t b, int32_t c, double d);
// Constant gain with clip counting by the sample's place in its frame.
void ConstantGain16(int16_t* buffer, int32_t count, int32_t g);

// Balance mixing into a stereo destination; count = samples of the stereo
// destination (count / 2 frames), ramps take frames. Balance: 0 centre,
// positive towards the right, negative towards the left.
void MixBalance16(const int16_t* source, int16_t* destination, int32_t count, int32_t balance, int32_t shift,
                  int32_t replace);
void MixBalanceRampLeft16(const int16_t* source, int16_t* destination, int32_t frames, int32_t a, int32_t b,
                          int32_t shift, int32_t replace);
void MixBalanceRampRight16(const int16_t* source, int16_t* destination, int32_t frames, int32_t a, int32_t b,
                           int32_t shift, int32_t replace);
void MixBalanceFloat(const float* source, float* destination, int32_t count, int32_t balance, int32_t unused,
                     int32_t replace);
void MixChannelGains16(const int16_t* source, int16_t* destination, int32_t count, float left, float right,
                       int32_t replace);
void MixChannelGainsFloat(const float* source, float* destination, int32_t count, float left, float right,
                          int32_t replace);
void MixMonoBalance16(const int16_t* source, int16_t* destination, int32_t count, int32_t balance, int32_t shift,
                      int32_t replace);
void MixMonoRampLeft16(const int16_t* source, int16_t* destination, int32_t frames, int32_t a, int32_t b,
                       int32_t shift, int32_t replace);
void MixMonoRampRight16(const int16_t* source, int16_t* destination, int32_t frames, int32_t a, int32_t b,
                        int32_t shift, int32_t replace);
void MixMonoBalanceFloat(const float* source, float* destination, int32_t count, int32_t balance, int32_t unused);
