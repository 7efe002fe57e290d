// Noise-print analysis: the averaged magnitude spectrum of a range (the spectrum
// the noise reduction draws) and the noise print proper, measured with the frame
// engine's long windowed-sinc prototype. Values come through a reader on the
// 16-bit scale, so samples of any kind and test data share one measurement.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Value number `index` of the measured channel (a frame position of the range's
// sample); never asked for positions at or past the sample's end.
using NoiseValueReader = std::function<float(int64_t index)>;

// Forward real FFT of a frame (N + 2 floats) and the power of bins 0 .. N/2.
void FramePowerSpectrum(float* frame, int32_t n, float* power);

struct NoiseSpectrumSettings {
    int32_t n = 2048;
    int32_t analysePrecision = 0;  // hop N, N/2 or N/8
    int32_t accuracy = 1;          // 2: Hann window
    int32_t channels = 1;          // 3: the second pass divides by both passes' frames
    int32_t mode = 0;              // 1: the display range is replaced, not widened
    bool firstPass = false;        // the first channel of two: no normalising
    bool rangeFromAnalysis = false;
};

// Adds the magnitude spectrum of the range into buffer[0 .. N/2 - 1] and normalises
// it (floor 1.0, the mean over the full frames, in percent of N). `spectrumMin` /
// `spectrumMax` are widened (or replaced) from bins 5 .. N/2 - 1 when asked.
// Returns the number of full frames; `shortSample` is set when `total` is below
// the frame size (the measurement still runs).
int32_t AnalyseNoiseSpectrumValues(const NoiseValueReader& read, int64_t first, int64_t count, int64_t total,
                                   const NoiseSpectrumSettings& s, float* buffer, float* spectrumMin,
                                   float* spectrumMax, bool* shortSample);

// The noise print: per bin sqrt(3 x mean power) over the frames of the
// polyphase analysis of precision 2, 3, 4, 7, 8 or 10 over the first `length`
// values; `out` (N/2 floats, cleared by the caller) receives it. False for an
// unknown precision or bad size (nothing measured).
// The prototype length M and hop h of a precision code at FFT length n (false
// for a code outside 2, 3, 4, 7, 8, 10), and the prototype: a Hamming-tapered sinc
// of M points (2 x ((M - 1) / 2) + 1 taps) scaled to sum to 2.
bool NoisePrintGeometry(int32_t n, int32_t precision, int32_t* length, int32_t* hop);
std::vector<float> NoisePrintPrototype(int32_t n, int32_t precision);
bool AnalyseNoisePrintValues(const NoiseValueReader& read, int64_t length, int32_t n, int32_t precision, float* out);

struct SampleInfo;

// The measurements on a sample, read through sample pointers (value j of the
// range at value index j x stride + channelOffset; float samples on the 16-bit
// scale), with the progress display (string 312 / 205, `pass` of `passes`).
// AnalyseNoiseSpectrum shows string 201 (N = 2048) or 200 when `total` is below a
// frame and measures on; it returns 0 without an analysis buffer or when a sample
// pointer cannot be made (the sums so far stay), else 1. AnalyseNoisePrint reads
// at most `length` values from the sample's first value into `out` (N/2 floats,
// cleared by the caller); 0 when a sample pointer cannot be made, else 1.
int32_t AnalyseNoiseSpectrum(SampleInfo* sample, int64_t first, int64_t count, int64_t total, int32_t pass,
                             int32_t passes, int32_t stride, int32_t channelOffset, const NoiseSpectrumSettings& s,
                             float* analysebuffer, float* spectrumMin, float* spectrumMax);
int32_t AnalyseNoisePrint(SampleInfo* sample, int32_t pass, int32_t passes, int64_t length, int32_t stride,
                          int32_t channelOffset, int32_t n, int32_t precision, float* out);

struct DSPA_Engine;
// The spectrum the spectral editors draw, measured like AnalyseNoiseSpectrum with
// the settings of the engine's filterParams ("Resolution", "Analyse_Precision",
// "Analyse_Accuracy", "Channels", "Mode") into the destination "Mode" chooses: 1 the
// denoiser's "Analysebuffer", 2 the analysed and 3 the target spectrum of
// spectralWork, else `buffer`. The first pass of two (spectralWork's firstPass) only
// adds; otherwise the spectrum is normalised and the display range updated:
// "SpektrMax" rises to the largest of bins 1 .. N/2 - 3 ("Mode" 1: "SpektrMin"
// starts from it), "SpektrMin" falls to the smallest, and a maximum below the
// minimum becomes twice the minimum. 0 when a sample pointer cannot be made or
// there is no destination, else 1.
int32_t AnalyseSpectrum(DSPA_Engine* e, SampleInfo* sample, int64_t first, int64_t count, int64_t total, int32_t pass,
                        int32_t passes, int32_t stride, int32_t channelOffset, float* buffer);
