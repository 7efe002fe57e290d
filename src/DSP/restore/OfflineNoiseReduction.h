// The offline noise reduction's processing: its settings records and working
// buffers, the noise-print analysis that the dialog draws, the per-channel noise
// spectra that the reduction subtracts, the spectral-subtraction kernel
// `ReduceNoiseFrame`, and the drivers that run it over a range (in place) or over
// the next block of a real-time preview. One state for the whole program run.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "DSP/bridge/DSPA_EngineRecords.h"

struct ProjektInfo;
struct SampleInfo;

// The settings the dialog edits (one instance).
struct NoiseReductionSettings {
    int16_t audioMaterial = 0;  // "Presaudio" 0..4
    int16_t noiseType = 0;      // "Presnoise" 0..6
    int32_t analysedN = 0;      // FFT length at the last per-channel measurement
    int16_t analysedPrecision = 0, analysedPrecisionCopy = 0;
    int16_t fine = 0;        // -20..20 ("StrengthFine")
    int16_t strength = 0;    // 2, 4 or 9 ("Strength")
    int16_t reanalyse = 0;   // 1: the noise spectra must be measured again
    int16_t level = 0;       // 1 Low, 2 Medium, 3 High ("Stren")
    int16_t resolution = 0;  // 1, 2, 3 = 2048, 4096, 8192 ("Res")
    int32_t selectedSample = 0, analysedSample = 0;
    float absorption = 0.0f;  // alpha
    float* left = nullptr;
    float* right = nullptr;
    float* mean = nullptr;
    int32_t selectedCopy = 0, processedSample = 0;
};

// The time and frequency smoothing and the mix (one instance).
struct NoiseReductionSmoothing {
    int16_t attack = 0, release = 0, staticSmooth = 0, mix = 0;
    int16_t lastAttack = 0, lastRelease = 0, lastStatic = 0, lastMix = 0;
    int16_t reset = 0;
    int16_t tonalBase = -65;
};

NoiseReductionSettings& GetNoiseReductionSettings();
NoiseReductionSmoothing& GetNoiseReductionSmoothing();
// The live analysis and filter settings of the offline spectral engine
// (Resolution, Analyse_Precision, Analyse_Accuracy, Filter_Precision, Channels,
// Mode and the graph's fields) and its display limits.
SpectralFilterParams& OfflineFilterParams();
float& SpektrMin();
float& SpektrMax();
// Set by every kernel call; the dialog's Preview compares it.
extern int32_t NoiseKernelProcessed;
// The float the kernel sets to 100 (the engine's "Vol").
extern float OfflineFilterVol;

// The lock that guards the settings, spectra and curves between the dialog (user
// interface) and the real-time preview (playback thread): a change takes effect
// from the next block.
std::recursive_mutex& NoiseReductionLock();

// ---- working buffers ----
constexpr int32_t kNoiseBufferFloats = 9192;
// Thirteen buffers of 9192 floats; the ready flag only when all were obtained.
bool AllocNoiseReductionBuffers();
void FreeNoiseReductionBuffers();
bool NoiseReductionBuffersReady();

// ---- the curves of the graph (measured O, adjusted A, ratio G), N/2 floats ----
std::vector<float>& NoiseSpectrumCurve();
std::vector<float>& NoiseResultCurve();
std::vector<float>& NoiseFilterCurve();

// The curve sets of the offline spectral engine by mode (1 Static, 2 Dynamic
// Start, 3 Dynamic End): analysed spectrum, gain factors and result. Set 1 is the
// noise reduction's measured, ratio and adjusted curve.
std::vector<float>& SpectrumCurve(int32_t mode);
std::vector<float>& FilterCurve(int32_t mode);
std::vector<float>& ResultCurve(int32_t mode);

// ---- settings helpers ----
// A power of two from 256 to 8192 is kept, anything else gives 4096.
int32_t ValidNoiseResolution(int32_t n);
// 2, 3, 4, 7, 8 and 10 are kept, anything else gives 3.
int32_t ValidNoisePrecision(int32_t p);
// alpha from strength and fine; and fine from a typed alpha.
float NoiseAbsorptionFactor(int32_t strength, int32_t fine);
int32_t NoiseFineFromAbsorption(float alpha, int32_t strength);
// Sets the absorption factor from the settings and updates the adjusted spectrum.
void UpdateNoiseAbsorption();
// The tonal-peak threshold (dB) for FFT length n at static smoothing s.
float NoiseTonalThreshold(int32_t n, int32_t s, int32_t base = -65);

// ---- smoothing helpers ----
// Each block of `width` bins (of n/2) takes its mean.
void SmoothBlockMeans(float* values, int32_t n, int32_t width);
// Isolated gain peaks whose residual level (dB re full scale) lies below the
// threshold are set to 0: what remains of noise between removed bins.
void SuppressTonalPeaks(float* gains, const float* residuals, int32_t n, float threshold);
// Per bin: a rising gain follows with attack a, a falling one with release r.
void SmoothAttackRelease(float* gains, float* previous, int32_t n, int32_t attack, int32_t release);
// Block means at block centres joined by straight lines over n/2 bins.
void SmoothBlocksInterpolated(float* values, int32_t n, int32_t width);

// ---- the noise-print analysis (the graph's measured curve) ----
// Measures the mean magnitude spectrum of `noise` into the measured curve; seconds
// 0 means the whole sample. With `limits` SpektrMin / SpektrMax follow. Returns
// the frames summed (0 with nothing to measure: the old print stays).
int32_t AnalyseNoiseSample(ProjektInfo* noise, float seconds, bool limits = true);
// A = O x alpha, then the static smoothing; G = A / O.
void UpdateAdjustedNoiseSpectrum();

// ---- the per-channel noise spectra ----
// The analysis-current check: reanalyse := 0 when precision, N and the noise
// selection equal the values of the last measurement, else 1.
void CheckNoiseAnalysisCurrent();
// Measures left, right and mean from `noise` when the check asks for it (on the
// user-interface thread); the finished spectra replace the old ones under the
// lock. False when the sample cannot be read.
bool EnsureNoiseSpectra(ProjektInfo* noise);

// ---- the kernel ----
// One frame of n time values (n + 2 floats of room), in place. The other arrays
// hold at least n/2 floats (the scratch spectrum n); `noise` is the channel's
// noise magnitude spectrum, `previous` its smoothed gains.
void ReduceNoiseFrame(float* frame, float* scratchSpectrum, int32_t n, float* magnitudes, float* scratch,
                      float* gains, const float* noise, float* previous);

// The kernel as the offline spectral engine calls it for its noise-reduction user:
// one frame of n values with the noise spectrum of `channel` (0 left, 1 right, 2
// the mean) and that channel's previous gains. A frame of another length than the
// measured spectra passes unchanged.
void ReduceNoiseEngineFrame(float* frame, int32_t n, int32_t channel);

// ---- the drivers ----
// Reduces [start, end) of `pi` in place (or of a preview copy), every channel,
// with the spectra of `noise` (measured when needed), through the offline
// spectral engine. 1 done, 0 failed or aborted.
int32_t PrepareNoisePreviewBlock(ProjektInfo* pi, ProjektInfo* noise, int32_t start, int32_t end);
// The real-time preview: the next block of `frames` frames of the project's marked
// range from `position` (looping), reduced, into `out` (frames x channels values on
// the 16-bit scale). Resets when `restart`. False without spectra.
bool ReducePreviewBlock(ProjektInfo* pi, int64_t position, int32_t frames, float* out, bool restart);
// The noise-sample project the preview hook uses, recorded by the dialog.
extern ProjektInfo* NoisePreviewSample;
// Records the values the dialog's Preview compares (after a processing).
void RecordNoiseProcessing();
// True when every compared value equals the record of the last processing.
bool NoiseProcessingUnchanged();
// Every opening: the values that force a new measurement and a new preview.
void ResetNoiseReductionForOpening();

// ---- the real-time preview (source kind 32) ----
// Engine words: StreamState 1 running, 2 offline or stopped, -1 ended;
// StreamingPreview 1 while Play / Stop feeds blocks; StreamBlockCount blocks so
// far (0 restarts the stream); ChannelMode 1 mono, 2 stereo; StreamChannelPick and
// TestListening for the test-listening commands.
extern int32_t StreamState, StreamingPreview, StreamBlockCount, ChannelMode, StreamChannelPick, TestListening;
// Marks the preview ended (StreamState -1).
void EndSpectralPreview();
struct AudioOutUnit;
// The playback hook of source kind 32: the unit's next buffer from the reduced
// range (16-bit values, truncated toward zero and held within the 16-bit range);
// 0 when the unit has no project.
int PreviewNoiseReductionBlock(AudioOutUnit* unit);
// Values the last preview block delivered (for measurements).
extern int32_t StreamLength;
