// The equalizer band design: bands of gain, frequency, Q and type become the
// coefficient records the sample processors run; each band's response is
// measured from a filtered impulse, which also gives a peak band its output
// scale. Also the single-filter step functions and the magnitude spectrum.
#pragma once

#include <cstdint>

#include "audio/kernels/EqFilters.h"

struct PlayListEntry;
struct ProjektInfo;
struct SurroundPanInfo;

// One band of a design run: the caller fills frequency, bandwidth and gain; the
// design writes the scale K, coefficient 1 (D for peaks, a for shelves),
// coefficient 2 (F for peaks, G - 1 for shelves) and the mix m.
struct EqBandDesign {
    float frequency;
    float bandwidth;
    float gain;
    float K;
    float coef1;
    float coef2;
    float mix;
};

// The working block of one design run.
struct EqDesignBlock {
    EqCoefRecord records[5];
    float lowPass[5];   // a2, a1, b0, b1, b2
    float highPass[5];  // a2, a1, b0, b1, b2
    int32_t count;      // 0..5
    EqBandDesign designs[5];
    int32_t types[5];
    float outputGain;  // linear, used by the sample processor
    float volume;      // dB, shifts the drawn curve
};

// Bits of the flags word of an equalizer.
enum : uint32_t { kEqOpenInDialog = 0x01, kEqDeferred = 0x10, kEqPending = 0x20 };

extern EqCoefRecord EqPendingRecords[4];
extern int32_t EqEditedBand;   // band last edited in the parametric EQ dialog, -1 none
extern int32_t EqResetState;   // the next BuildEqCoefRecords clears its first record's state
extern int32_t EqUseOwnFft;    // measurement through the own FFT (the default) or the library's

// Bandwidth in Hz of a band as the design takes it: f / Q above 0 dB, 2 f / Q otherwise.
float EqBandwidth(const EqBandParams& band);

// Designs every band of the block at `sampleRate`, writing K, the two
// coefficients and the mix into the design records and the low-/high-pass slots.
// With `curve` (room for 2049 floats) the response is measured on 4096 points
// and the bands' dB responses are summed into it; otherwise on 256 points.
void DrawEqCurve(EqDesignBlock* block, int32_t sampleRate, float* curve);
// Builds the coefficient records of the block from its design records.
void BuildEqCoefRecords(EqDesignBlock* block, int32_t clear);
// Designs `count` bands into as many records (groups of five), keeping their state.
void DesignEqBands(const EqBandParams* bands, EqCoefRecord* records, int32_t count);

// In place on n floats (room for n + 2): magnitude spectrum of bins 0..n/2 scaled 1/n.
void MagnitudeSpectrum(float* values, float* spare, int32_t n);
void MagnitudeSpectrumOwnFft(float* values, float* spare, int32_t n);
// 4096 values to dB against `reference`, values below `floor` taken as the floor.
void ToDecibelCurve(float* values, float reference, float floor);

// One sample of one filter on the shared step state; index 0 resets it.
float EqPeakStep(int32_t index, float x, float inputGain, float D, float F);
float EqBiquadStep(int32_t index, float x, float b0, float b1, float b2, float a1, float a2);
float EqHighShelfStep(int32_t index, float x, float inputGain, float spare, float a, float H0);
float EqLowShelfStep(int32_t index, float x, float inputGain, float spare, float a, float H0);
float MixPeakOutput(float x, float allpass, float m);

// Copies the designed records into a mixer channel's equalizer: absent records
// mean EqPendingRecords. While playing (or deferred) only the record of
// EqEditedBand is copied when it names a band. Takes EqEditedBand (-1 after).
const EqCoefRecord* InstallChannelEqRecords(TrackEqualizer* channel, const EqCoefRecord* records);
// Designs a mixer channel's equalizer at the current project's rate and installs
// it, or parks it in EqPendingRecords when the channel is deferred.
void UpdateChannelEq(TrackEqualizer* channel);
// Designs an object's equalizer at the current project's rate (nothing without
// a current project or an equalizer). `curve` as in DrawEqCurve.
// With `notify` (a dialog that shows the equalizer changed it) the object editor
// showing the object is told to show the bands.
void UpdateObjectEq(PlayListEntry* object, float* curve, int notify = 0);
// The object editor's listener for UpdateObjectEq's notification.
void SetObjectEqNotifier(void (*notify)(PlayListEntry* object));
// The design of an EqualizerBlock's four bands and volume at `sampleRate`.
void DesignEqualizerBlock(EqualizerBlock* eq, int32_t sampleRate, float* curve);
// The current project's rate, 44100 without one.
int32_t CurrentEqSampleRate();
// Sets the four bands of a two-channel surround block's filter (the surround
// panner record's bands) to their defaults and, with a project, designs them at
// its rate into both channels' records of each band.
void InitDefaultEqBands(ProjektInfo* pi, SurroundPanInfo* sp);
