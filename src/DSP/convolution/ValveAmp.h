// The valve amplifier's signal path: the amplifier model table, the shelving and
// peak filter design, the tone stack, and the kernel that drives, shapes and
// tone-filters a block of stereo samples before the speaker cabinet.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dsp/Filters.h"

// One amplifier model: gains in dB, the waveshaper polynomial and the filter
// frequencies (Hz).
struct ValveAmpModelRow {
    char name[20];
    float preGain, postGain;
    float shape4, shape3, shape2, shape1, shape0;
    float lowMin, lowMax, midMin, midMax, highMin, highMax;
    float driveMin, driveMax, volumeMin, volumeMax;
    float voiceGain, voiceFreq, voiceQ;
    float lowFreq, midFreq, highFreq;
};
constexpr int32_t kValveAmpModels = 5;
// The row of a model index; indexes outside 0..4 take the nearest row.
const ValveAmpModelRow& ValveAmpModelAt(int32_t index);

// Six floats b0 b1 b2 a0 a1 a2 (a0 = 1) of one biquad section.
struct BiquadCoefficients {
    float b0, b1, b2, a0, a1, a2;
};
// Zölzer's second-order shelving and peak designs by the bilinear transform:
// type 1 low shelf, 2 high shelf, 3 peak (q used only there); gain in dB,
// frequency normalised to 22050 Hz. Another type leaves the record; answers 1.
int32_t DesignShelvingPeakFilter(BiquadCoefficients* c, float gain, float frequency, float q, int32_t type);
// The three sections of the tone stack of a model from its band gains in dB: low
// peak (Q 0.5), mid peak (Q 3), high shelf. Answers 1.
int32_t DesignValveAmpToneStack(BiquadCoefficients c[3], float low, float mid, float high, int32_t model);

// The fixed filters at 44100 Hz: the impedance's first-order high-pass (b0 b1,
// a0 a1) and the anti-alias low-pass of order 8 (b0..b8, a0..a8).
extern const float kValveImpedanceHighPass[4];
extern const float kValveAntiAlias[18];

// Values whose magnitude is below 2^-47 become 0: the first eight values are
// looked at and, only when one of them was changed, all the others. Answers
// whether one of the first eight was zero or was changed.
bool FlushTinySamples(float* samples, int32_t n);

// The settings the kernel reads every block (the effect's parameters 1100, 1109,
// 1104, 1105, 1106, 1108, 1110 and 1000).
struct ValveAmpSettings {
    float bypass = 0.0f, inputGain = 0.0f, distortion = 50.0f, volume = 90.0f, amplifier = 0.0f;
    float impedance = 1.0f, outputGain = 0.0f, cabinetBypass = 1.0f;
};

// Both channels' filters, each with its own delay state, and the work buffers.
struct ValveAmpFilters {
    plat::dsp::IirState impedance[2], voicing[2], antiAlias[2], tone[2];
    std::vector<float> work[2];
    // The DC blocker after the waveshaper (a one-pole high-pass near 10 Hz): the
    // last input and output of each channel.
    float dcIn[2] = {0.0f, 0.0f}, dcOut[2] = {0.0f, 0.0f};
    // The tone set-up last designed (model -1: none yet).
    int32_t model = -1;
    float low = 0.0f, mid = 0.0f, high = 0.0f;
};
// Designs the voicing filter and the tone stack of the model from the tone
// controls' gains (dB) and clears every filter's history.
void SetUpValveAmpFilters(ValveAmpFilters& f, int32_t model, float lowGain, float midGain, float highGain);
// The band gain of a tone control value (0..100) between a model's Min and Max.
float ValveToneGain(float minimum, float maximum, float value);

// The DC blocker's pole: a one-pole high-pass at 10 Hz for 44.1 kHz.
constexpr float kValveDcPole = 0.99857626f;
// Processes `frames` interleaved stereo float frames in place on the 16-bit scale.
// The waveshaper's constant term is taken off again by the DC blocker, so that
// silence after sound ends without a step.
// A bypassed amplifier, null samples or no frames leave the block untouched.
void ProcessValveAmplifier(ValveAmpFilters& f, const ValveAmpSettings& s, float* samples, int32_t frames);

class CAudioEffect;
// The kernel on a valve amplifier effect's own settings: the filters are designed
// anew when the model or a tone control changed (their history cleared), then the
// block is processed.
void ApplyValveAmplifier(ValveAmpFilters& f, CAudioEffect* effect, float* samples, int32_t frames);
