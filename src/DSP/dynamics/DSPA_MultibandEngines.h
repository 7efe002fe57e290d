// The preview rings that decouple the dynamics and multiband kernels from the
// host's block length and give the kernels their look-ahead.
#pragma once

#include <cstdint>

#include <vector>

#include "DSP/bridge/DSPA_EngineRecords.h"
#include "platform/dsp/Filters.h"

// Writes `frames` frames (two values a frame unless oneValuePerFrame) of `values`
// into channel ch, `delay` frames behind the write position; restart first sets the
// write position back to the ring start.
void PushPreview(int32_t frames, const float* values, int32_t delay, bool restart, bool oneValuePerFrame,
                 PreviewRingSet* ring, int32_t ch);
// As PushPreview, each value landing `offset` values further ahead.
void PushPreviewAt(int32_t frames, const float* values, int32_t delay, int32_t offset, bool restart,
                   bool oneValuePerFrame, PreviewRingSet* ring, int32_t ch);
// Reads `frames` frames of channel ch into `values`; remembers where the block began.
void PopPreview(int32_t frames, float* values, bool restart, bool oneValuePerFrame, PreviewRingSet* ring, int32_t ch);
// Empties channel ch: positions to the ring start, counts to 0.
void ResetPreviewChannel(PreviewRingSet* ring, int32_t ch);

// The sum of the bands present (bandCount 2..4, lowest first) into `out` for
// frames 0..frames-1; with solo (muteFlag 1) only the band numbered soloBand
// (1 lowest, 4 highest whatever the mode) is copied.
void SumBands(float* out, const float* const* bands, int32_t bandCount, int32_t frames, bool oneValuePerFrame,
              int32_t muteFlag, int32_t soloBand);
// out[i] = master x (gainB x b[i] + gainA x a[i]) for frames first..end-1.
void MixTwoSignals(float* out, const float* a, const float* b, float gainA, float gainB, float master, int32_t first,
                   int32_t end, bool oneValuePerFrame);

// --- the multiband dynamics engine ---

struct DSPA_Engine;
struct CrossoverDisplay;

// The block length the multiband engine imports and splits in.
constexpr int32_t kMultibandBlock = 2048;

// out = in delayed by `delay` values (through the persistent `line` of at least
// `delay` values, whose write position is *pos) minus low, for values first ..
// first + count - 1; with a gain other than 1 the result is scaled by gain squared.
void SubtractDelayed(int32_t first, int32_t count, const float* in, const float* low, float* out, int32_t delay,
                     float* line, int32_t* pos, float gain);

// One crossover: a linear-phase low-pass whose output is the low band exactly
// (order + 1) / 2 frames late, and the delay line of the high band (the input
// delayed as much, minus the low band); one stream (lane) per channel value.
struct CrossoverFir {
    int32_t order = 0, delay = 0;
    plat::dsp::FirTaps taps;
    std::vector<plat::dsp::FirDelay> line;  // direct form
    std::vector<plat::dsp::FastFir> fast;   // FFT block convolution, the same stream
    std::vector<float> rest;                // lanes x delay values
    std::vector<int32_t> restPos;
};
// Prepares a crossover of `order` low-pass taps for `lanes` streams, histories cleared.
void PrepareCrossoverFir(CrossoverFir* f, const float* taps, int32_t order, int32_t lanes);
// n values of one lane: low = the low band, high = the rest above it (both `delay`
// frames late); `fast` filters by FFT block convolution.
void RunCrossover(CrossoverFir* f, int32_t lane, bool fast, const float* in, float* low, float* high, int32_t n);

// Designs the multiband crossovers from the effect's "Quality", "freq1" .. "freq3",
// "Flankensteilheit", "FilterType" and "useoldfilterdesign" at `rate` Hz: the taps go
// to the coefficient buffers "kof1" .. "kof3" (else the engine's own arrays), the tap
// counts to "filterordnung1" .. "filterordnung3", the band input factors to
// "faktor1" .. "faktor4"; then the FIR states are prepared for `channels` channels.
// With deferDesign only the tap counts are fixed.
void DesignMultibandCrossover(DSPA_Engine* e, double rate, bool deferDesign, int32_t channels);
// The tap counts alone ("filterordnung1" .. "filterordnung3") that a design at `rate`
// Hz would give the present settings, without touching the engine's filters: the
// effect's reported latency is right before its first block.
void FixMultibandCrossoverLengths(DSPA_Engine* e, double rate);
// Prepares the three crossover FIR states with cleared delay lines, one per channel
// (two lanes for interleaved pairs), from the present taps and tap counts.
void PrepareMultibandFirStates(DSPA_Engine* e, bool oneValuePerFrame, int32_t channelCount);
// The band responses and crossings of the last multiband design (null before one).
const CrossoverDisplay* MultibandDisplay(DSPA_Engine* e);
// One host block of the multiband dynamics: the input is split in blocks of 2048
// frames into two to four bands, every band (and the dry input) kept in its ring,
// the look-ahead dynamics kernel run on every band with its own state and input
// factor, and the bands summed (or one soloed by "MuteFlag" and "Band"). The bands
// stay aligned with the input: the kernel looks ahead into the rings.
void ProcessMultiband(DSPA_Engine* e, bool isFloat, bool restart, int32_t frames);
// Ends the engine's streams: empties the rings; the design stays.
int32_t StopMultiband(DSPA_Engine* e, bool force);
// Makes the four band dynamics states from the band settings ("center", "ratio",
// "threshold", "attack", "release", "typ", "volband" of bands 1-4; "typ" 0 leaves
// the band's level unchanged) and resets them.
void PrepareBandDynamics(DSPA_Engine* e);
