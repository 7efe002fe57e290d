// The drivers between the offline spectral dialogs and the offline spectral
// engine's passes: the analysis of a span of a project's range for the current
// filter mode, the processing of a range by one of the engine's users, the saved
// parameter sets the dialogs bracket their runs with, and the release of the
// engine's working memory.
#pragma once

#include <cstdint>

#include "DSP/bridge/DSPA_EngineRecords.h"
#include "engine/Records.h"

// One pass of the engine: kind 0 analyses `span` values of `sample` from value
// index `start` (every `step` values) into the spectrum curve of the live "Mode";
// kind 1 filters. The arguments follow the engine's pass; 1 done, 0 failed.
using OfflineSpectralPass = int32_t (*)(int32_t kind, SampleInfo* sample, SampleInfo* second, int64_t start,
                                        int64_t span, int64_t secondLength, int64_t firstLength, int32_t channel,
                                        int32_t tracks, int32_t step, int32_t stepSecond, int32_t right,
                                        int32_t rightSecond, int32_t reserved);
// The engine's pass (analysis into SpectrumCurve; the filter pass of the users
// that have one runs through ProcessRangeBlock).
int32_t RunOfflineSpectralPass(int32_t kind, SampleInfo* sample, SampleInfo* second, int64_t start, int64_t span,
                               int64_t secondLength, int64_t firstLength, int32_t channel, int32_t tracks, int32_t step,
                               int32_t stepSecond, int32_t right, int32_t rightSecond, int32_t reserved);
// The pass the drivers run (RunOfflineSpectralPass unless a test puts its own in).
OfflineSpectralPass& SpectralPassSeam();

// Engine words of the drivers.
extern int32_t FilterBuffersReady, FilterBuffersFresh, EngineEffectType, EngineSampleRate, ClosedWithOk;
extern int32_t BothChannelsFlag, FloatSampleFlag, AllocatedResolution;
// Set when an analysis after OK asks for the graph's pens and brushes to go.
extern int32_t FreeGraphResourcesRequested;
// The last-pass record: Resolution, Morph_Mode, Filter_Precision, Mode and Vol at
// the end of the last offline pass.
struct LastPassRecord {
    int32_t Resolution = 0;
    int16_t Morph_Mode = 0, Filter_Precision = 0, Mode = 0;
    float Vol = 0.0f;
};
LastPassRecord& GetLastPassRecord();

// A power of two from 256 to 131072 is kept, anything else gives 4096.
int32_t ValidSpectralResolution(int32_t n);
// Allocates the curve sets for the live Resolution (kept, resampled, when only the
// length changed; flat when fresh); sets FilterBuffersReady.
void EnsureFilterBuffers();
// Frees the curve sets and, unless a pass runs, the noise reduction's buffers.
void FreeFilterBuffers();

// Measures the spectrum of a span of the project's range for the live "Mode":
// Static at most `seconds` (0: all), Dynamic Start and Dynamic End at most
// `seconds` of half the range (Dynamic End ending at the range's end). A virtual
// project analyses its first selected object's source. 1 done (or nothing to do
// without buffers), 0 when there is nothing to analyse or a pass failed.
int32_t AnalyseRangeSpectrum(ProjektInfo* pi, ProjektInfo* second, float seconds);
// Processes [start, end) of `pi` in place for engine user 1 (FFT filter: the
// Static filter curve), 2 (dehisser) or 3 (noise reduction); 1 done, 0 failed,
// aborted or a user without a filter here.
int32_t ProcessRangeBlock(ProjektInfo* pi, ProjektInfo* other, int32_t start, int32_t end, int32_t user);

// Hands the live settings and the curve sets (SpectrumCurve, FilterCurve,
// ResultCurve by mode) to the FFT filter's engine before it filters or previews.
void ShareFilterStateWithEngine();
// The playback hook of source kind 30: the FFT filter's looping preview through
// the engine's filter bank, one unit buffer a call (16-bit values, truncated).
struct AudioOutUnit;
int PreviewFFTFilterBlock(AudioOutUnit* unit);
// The playback hook of source kind 34: the dehisser's looping preview, the same
// way with the dehiss rule in the bank.
int PreviewDehisserBlock(AudioOutUnit* unit);

// The FFT filter and dehisser dialogs work on the engine's own settings and curve
// sets (the graph and the curve commands use them); before an analysis, a
// processing or a preview they hand them to the live record and its curves, and
// an analysis comes back into the engine's set of its mode with the display range.
void PublishEngineStateToLive();
void TakeAnalysisFromLive(int32_t mode);
// Analyses the range of `pi` for `mode` (the engine's Mode becomes it) into the
// engine's curve set of that mode.
void AnalyseModeIntoEngine(ProjektInfo* pi, int16_t mode, float seconds);

// The project the open spectral dialog works on.
extern ProjektInfo* EngineProject;
// Ends a running real-time preview of source kind `kind` (the spectral kinds 30,
// 32 and 34 mark their stream ended first) and answers 0; answers 1 when nothing
// played and a preview may start. A virtual project works on its first selected
// object's source (0 without one).
int32_t EndEffectPreview(ProjektInfo* pi, int32_t kind);
// Starts the real-time preview of source kind `kind` over the project's range (a
// virtual project: its first selected object's source, the range mapped onto it);
// channels <= 0 takes the project's. 1 started.
int32_t StartEffectPreview(ProjektInfo* pi, void* dialogWindow, int32_t kind, int32_t channels);
// Play / Stop of a spectral dialog's real-time preview of source kind `kind`
// (30 the FFT filter, 32 the noise reduction): stops it when it plays (0), else
// starts the project's range through that source (1 started, 0 failed).
int32_t ToggleEffectPreview(void* dialogWindow, int32_t kind, int32_t channels);
// Start-up: the preview sources of the FFT filter (kind 30) and the dehisser (34).
void InstallOfflineSpectralDrivers();

// A saved parameter set: the settings record (Mode excluded) and the engine's.
struct SavedSpectralParameters {
    SpectralFilterParams params{};
    int32_t allocatedResolution = 0, graphResolution = 0;
    float volold = 1.0f;
    bool valid = false;
};
SavedSpectralParameters& FFTFilterSavedParameters();
SavedSpectralParameters& DehisserSavedParameters();
SavedSpectralParameters& NoiseReductionSavedParameters();
// Copies a saved set into the live state (the live Mode stays), or the live state into one.
void RestoreParameterSet(const SavedSpectralParameters& saved);
void SaveFFTFilterParameters(SavedSpectralParameters* saved);
void SaveDehisserParameters(SavedSpectralParameters* saved);
