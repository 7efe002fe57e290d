// The per-track delay effect (single echo, feedback echo, multi-tap delay,
// pure delay, reverb) and the comb-and-allpass reverberator it runs.
#pragma once

#include <cstdint>

// The echo of a mixer channel (and of the offline echo): its settings and its
// delay line. Ten 32-bit fields in the stored order.
struct EchoSettings {
    float delay;            // milliseconds (echo modes up to 2000; Hall: the reverberation time)
    int32_t delayLength;    // interleaved values; used rounded down to an even number
    int32_t level;          // 0..32767, the echo gain (feedback and tap level)
    int32_t mode;           // 0 Delay, 1 Feedback, 2 Multi Tap, 3 Track Delay, 4 Hall
    int32_t bufferSize;     // bytes of the delay buffer
    int32_t writePosition;  // index in the delay buffer
    void* buffer;           // int16_t or float values by the engine format
    int32_t wet;            // 0..32767
    int32_t dry;            // 0..32767
    int32_t flags;          // 0x1 edited by the echo dialog, 0x2 ping pong, 0x8 dry = 32767 - wet
};

// The reverberation (Hall mode) of an echo: 12 combs (6 left, 6 right) and 4
// all-passes (2 left, 2 right) in one buffer, one line after the other.
struct HallState {
    int32_t delayLengths[16];  // values
    float combGains[16];       // the first 12 used
    float* buffer;             // the 16 lines one after the other
    int32_t totalLength;       // floats of the buffer
    float dampingStates[16];
    int32_t positions[16];
    int32_t reserved;     // 44100 after initialisation
    float roomSize;       // milliseconds, 0..50
    float reverbTime;     // milliseconds, 20..10000
    float wetComplement;  // 1 - wet / 32767, written by the hall processing
    float crossFactor;    // stereo cross-feed of the two halves
    float damping;        // 0.01..1 (1 = brightest)
    float allpassGain;
};

// The echo lock: taken by the hall processing and by whoever frees or designs a hall.
namespace plat::os { class CriticalSection; }
plat::os::CriticalSection& EchoLock();

// channels 1: one channel of an interleaved pair (frames values, stride 2);
// else interleaved stereo; mono: a mono buffer (stride 1).
void ProcessEcho16(EchoSettings* echo, int16_t* data, int32_t frames, int32_t channels, HallState* reverb,
                   int32_t mono);
void ProcessEchoFloat(EchoSettings* echo, float* data, int32_t frames, int32_t channels, HallState* reverb,
                      int32_t mono);
// count values (2 x frames for stereo); a negative dry level means 1 - wet / 32767.
void ProcessReverb16(HallState* reverb, int32_t wet, int16_t* data, int32_t count, int32_t channels, int32_t mono,
                     int32_t dry);
void ProcessReverbFloat(HallState* reverb, int32_t wet, float* data, int32_t count, int32_t channels, int32_t mono,
                        int32_t dry);
