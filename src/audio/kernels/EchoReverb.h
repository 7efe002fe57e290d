// The per-track delay effect (single echo, feedback echo, multi-tap delay,
// pure delay, reverb) and the comb-and-allpass reverberator it runs.
#pragma once

#include <cstdint>

struct EchoState {
    int32_t setupWord;
    int32_t delayLength;  // values; used rounded down to an even number
    int32_t feedback;     // 0..32767
    int32_t mode;         // 0 single, 1 feedback, 2 multi-tap, 3 pure delay, 4 reverb
    int32_t bufferSize;   // bytes
    int32_t position;     // in values of the buffer
    void* buffer;         // int16_t or float values by the engine format
    int32_t wet;          // 0..32767
    int32_t dry;          // 0..32767
    int32_t flags;        // 0x2 cross-channel echo, 0x8 dry = 32767 - wet
};

struct ReverbState {
    int32_t lengths[16];  // 0-5 left combs, 6-11 right combs, 12-13 left allpasses, 14-15 right allpasses
    float combGain[12];
    int32_t setupA[4];
    float* buffer;  // the 16 lines one after the other
    int32_t bufferLength;
    float lowpass[16];
    int32_t positions[16];
    int32_t setupB[3];
    float dryFactor;
    float crossMix;
    float damping;
    float allpassGain;
};

// channels 1: one channel of an interleaved pair (frames values, stride 2);
// else interleaved stereo; mono: a mono buffer (stride 1).
void ProcessEcho16(EchoState* echo, int16_t* data, int32_t frames, int32_t channels, ReverbState* reverb,
                   int32_t mono);
void ProcessEchoFloat(EchoState* echo, float* data, int32_t frames, int32_t channels, ReverbState* reverb,
                      int32_t mono);
// count values (2 x frames for stereo); a negative dry level means 1 - wet / 32767.
void ProcessReverb16(ReverbState* reverb, int32_t wet, int16_t* data, int32_t count, int32_t channels, int32_t mono,
                     int32_t dry);
void ProcessReverbFloat(ReverbState* reverb, int32_t wet, float* data, int32_t count, int32_t channels, int32_t mono,
                        int32_t dry);
