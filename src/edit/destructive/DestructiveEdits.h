// Destructive processing of wave projects' ranges: fade, amplitude x2 and /2,
// differentiate, phase inversion, reverse, halving and doubling the sample data,
// averaging and adding one sample into another, and the three simple filters.
// Each command runs the common frame (range, undo entry, abort flags, per-track
// loop, redraw) around per-width routines that walk the data with sample pointers.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The fade parameters shared by the fade dialog's preview, the offline preview and
// FadeSample. Gains are percent x 1342177 (100 % = 134217700, just below 2^27).
struct FadeStateRecord {
    int32_t startGain = 134217700;
    int32_t endGain = 134217700;
    int16_t curve = 0;  // -100..100, its sign already reversed when end < start
    int32_t step = 0;        // working increment of the 8-bit path
    int32_t stepChange = 0;  // working second difference of the 8-bit path
};
extern FadeStateRecord FadeState;
constexpr int32_t kFadePercentGain = 1342177;
// Sets FadeState from percentages and a curve (its sign reversed for a fade down).
void SetFadeState(int32_t startPercent, int32_t endPercent, int32_t curve);

// Per-sample services (value indexes, not frames).
int FadeSample(SampleInfo* si, int64_t first, int64_t end, int32_t track, int32_t tracks);
void AverageSampleInto(SampleInfo* source, SampleInfo* destination, int64_t first, int64_t count);
void AddSampleInto(SampleInfo* source, SampleInfo* target, int64_t sourceFirst, int64_t targetFirst, int64_t count);

// Document commands. The fade takes the current FadeState (its dialog sets it).
void FadeRange(ProjektInfo* pi);
void ChangeAmplitude(ProjektInfo* pi, int32_t step);
void DifferentiateRange(ProjektInfo* pi);
void InvertPhase(ProjektInfo* pi, int32_t channels);
void ReverseRange(ProjektInfo* pi);
int HalveSampleData(ProjektInfo* pi);
void DoubleSampleData(ProjektInfo* pi);
// A wave project of 24- or 32-bit float samples on the integer scale (values up to
// 2^23) multiplied down to the float scale, every track in place; 0 for other projects.
int RescaleFloatProject(ProjektInfo* pi);

// The filter settings (Hz; PassSelect bit 1 lowpass, 2 bandpass, 4 highpass).
struct FilterSettingsRecord {
    int32_t LowPassCenter = 4000;
    int32_t HighPassCenter = 1000;
    int32_t BandPassCenter = 2000;
    int32_t BandPassWidth = 1000;
    int32_t PassSelect = 0;
};
extern FilterSettingsRecord FilterSettings;

// One channel's state of a filter.
struct FilterState {
    double b0 = 0, a1 = 0, a2 = 0, w = 0, k = 0, y1 = 0, y2 = 0, x1 = 0;
};
// Coefficients. Frequencies are kept above 0 and below half the rate, bandwidths
// above 0, so no coefficient is ever NaN.
void SetBandpassCoefficients(FilterState* s, int32_t rate, double frequency, double bandwidth);
void SetLowpassCoefficients(FilterState* s, int32_t rate, double frequency);
void SetHighpassCoefficients(FilterState* s, int32_t rate, double frequency);
// One filter pass over values [first, end) of an 8- or 16-bit sample.
void BandpassSample(SampleInfo* si, int64_t first, int64_t end, int32_t track, int32_t tracks, int32_t rate);
void LowpassSample(SampleInfo* si, int64_t first, int64_t end, int32_t track, int32_t tracks, int32_t rate);
void HighpassSample(SampleInfo* si, int64_t first, int64_t end, int32_t track, int32_t tracks, int32_t rate);
// The filter command's processing after its dialog: "No range marked!" without a range.
void FilterRange(ProjektInfo* pi);
