// Spectral analysis and beat-slice routines: stereo slice cross-fades, block
// alignment by FFT cross-correlation, onset classification and the phase-vocoder
// frame of the tempo code; the analysis timers, the analysis display feed, the
// processed magnitude spectrum and the spectral peak meters of the FFT kernels.
#pragma once

#include <cstdint>
#include <functional>

struct LevelMeter;

// Adds a slice of interleaved stereo `src` (srcFrames frames) into `dst`: a
// fade-in of `fadeIn` frames (shape 0 linear, 1 raised cosine), a middle copied
// as it is, a fade-out; fades longer than the slice together give no fades. The
// fades add to what `dst` holds, so consecutive slices cross-fade. `keepGoing`
// (null: always) is asked per frame; a cleared flag stops the loop. Source
// frames outside 0 .. srcFrames - 1 read as silence.
void CrossfadeStereoFloat(const float* src, int32_t srcFrames, float* dst, int32_t bypass, int32_t start,
                          int32_t length, float fadeIn, int32_t inShape, float fadeOut, int32_t outShape,
                          int32_t dstStart, int32_t shift, const int32_t* keepGoing = nullptr);
// The same on 16-bit samples; each result is truncated to an integer (and held
// in the 16-bit range).
void CrossfadeStereo16(const int16_t* src, int32_t srcFrames, int16_t* dst, int32_t bypass, int32_t start,
                       int32_t length, float fadeIn, int32_t inShape, float fadeOut, int32_t outShape,
                       int32_t dstStart, int32_t shift, const int32_t* keepGoing = nullptr);

// Aligns two blocks by the cross-correlation of their spectra: from a float or
// 16-bit interleaved stereo source (`frames` frames; the sum of both channels
// from frames at1 and at2), or from the prepared mono blocks when neither source
// is given. Returns the lag (block 1 at i + lag matches block 2 at i), limited to
// +-used/2 and divided by `scale`; `similarity` receives 4e - 2 (0 for identical
// blocks). 0 (similarity untouched) for a negative position or a stereo block
// that would run past the source.
int32_t AlignBlocks(const float* floats, const int16_t* shorts, const float* mono1, const float* mono2,
                    int32_t frames, int32_t skip, int32_t at1, int32_t limit1, int32_t at2, int32_t limit2, int32_t n,
                    int32_t bins, int32_t used, float scale, double* similarity);

// The block figures of an onset candidate, kept between calls (a call that skips
// the scan reuses them): per block of 200 values, the largest |x| and the sign
// changes of the range before the candidate, and the largest |x| after it.
struct OnsetBlocks {
    float beforeMax[10] = {};
    int32_t beforeSigns[10] = {};
    float afterMax[10] = {};
};
// Classifies the signal around a candidate beat: `slice` holds 2 x frames values
// before it and 2 x (to - from) after it. startOut receives how far (in values)
// the onset lies before the candidate by the silence, sign-change and quiet rules;
// endOut where the attack after it ends. The reference level is half the sum of
// the first two block maxima after the candidate.
void ClassifyOnset(const float* slice, int32_t frames, int32_t from, int32_t to, bool skipScan, OnsetBlocks* blocks,
                   int32_t* startOut, int32_t* endOut);

// One frame of the phase vocoder: magnitudes and phase advances of `frame`
// (n values, n + 2 room), the advances scaled by `ratio` and summed into
// `phaseSum`, resynthesised into `out` (room for max(n, newLength) + 2 values).
void PhaseVocoderFrame(float* frame, float* out, int32_t n, int32_t bins, int32_t newLength, int32_t outBins,
                       float* phaseSum, float* lastPhase, float ratio, float phaseScale, float gain, float f, float pi,
                       float twoPi);

// The analysis timer: whether an analysis is due in this block. The step factor
// follows the smoothed playback load (SmoothedDspLoad).
struct AnalysisTimer {
    int32_t blockCount = 0;
    int32_t accumulator = 0;
    float factor = 0.0f;
};
bool AnalysisDue(AnalysisTimer* timer, int32_t* fired, int32_t* counted, float x);

// The interval timer: fires when the 1024-steps of the blocks pass the limit.
struct IntervalTimer {
    int32_t accumulator = 0;
    int32_t limit = 0;
};
bool IntervalDue(IntervalTimer* timer, int32_t* fired, int32_t* counted);

// Feeds the analysis display: `analysis` (the engine's "Analysebuffer") receives
// n/2 values of `curve`, `display` (when given) n/2 values of `spectrum`; then the
// graph is drawn with range 5000 and mode 1. Returns the draw's result (1 when
// no graph is open), 0 without an analysis buffer.
int32_t FeedAnalysisBuffer(int32_t n, const float* spectrum, const float* curve, float* analysis, float* display,
                           const std::function<int32_t(int32_t range, int32_t mode)>& drawGraph);

// The magnitudes of a processed spectrum of n pairs (a 2n-point transform):
// mode 1 with a noise spectrum gates each pair by b + c x max(0, 1 - a / sqrt(noise));
// mode 2 with a reference divides it by a x reference (a zero divisor leaves the
// pair). Back to time, x 20, Hann window, forward again; `out` receives n
// magnitudes. `status` (when given) is cleared first.
void ProcessedMagnitudeSpectrum(int32_t n, const float* spectrum, float* out, int32_t* status, int32_t mode,
                                const float* noise, const float* reference, float a, float b, float c);

// The spectral peak meters: `spectrum` (n pairs, room for 2n + 2 floats) goes back
// to time; the subtraction meter first gates it like ProcessedMagnitudeSpectrum's
// mode 1 and keeps the most negative value from *stored on, the plain meter the
// largest magnitude. The level |peak| x 517.7551 is handed to `meter` (when given)
// at `now` and returned; *stored is reset to 0.
int32_t SubtractionPeakToMeter(LevelMeter* meter, float* stored, float* spectrum, int32_t n, const float* noise,
                               float a, float b, float c, uint32_t now);
int32_t PeakToMeter(LevelMeter* meter, float* stored, float* spectrum, int32_t n, uint32_t now);
