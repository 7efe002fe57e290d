// The services the spectral editors use on the engine: take over and compare
// settings, reset the filter curve, smooth a noise print.
#pragma once

#include <cstdint>

#include "DSP/bridge/DSPA_EngineRecords.h"

// Takes the compact copy of the settings ("Anal_Frames" only when "Mode" is non-zero).
void SnapshotFilterParams(const SpectralFilterParams& params, AppliedFilterParams* applied);
// 1 when any setting differs from the copy (the scroll values compared as the
// setting with the whole-number copy, "Anal_Frames" always), else 0.
int32_t SpectralParamsChanged(const SpectralFilterParams& params, const AppliedFilterParams& applied);
// The engine's forms: filterParams against the copy the engine keeps.
void SnapshotFilterParams(DSPA_Engine* e);
int32_t SpectralParamsChanged(DSPA_Engine* e);

// What a settings set carries for the editors' work record.
struct SpectralGraphWork {
    int32_t graphResolution;
    int32_t curveResolution;
    int16_t graphSettings[4];
    int32_t graphValues[2];
};
// Copies a settings set into the engine: the filter settings except "Mode" into
// filterParams, the graph settings into spectralWork.
void ApplyFilterSettings(DSPA_Engine* e, const SpectralGraphWork& work, const SpectralFilterParams& filter);
// The editors' "Reset": over the first half of the curve buffers, by "Mode", the
// target becomes the analysed spectrum and the curve flat (1.0): mode 1 the filter
// curve, modes 2 and 3 the first or second morph end point.
void ResetFilterCurve(DSPA_Engine* e);

// Averages the n/2 values of `in` in blocks of `width`, puts each block's mean at
// the block's centre and joins the centres by straight lines; the first n/64 + 1
// values are kept as they are. `in` and `out` may be one buffer.
void SmoothSpectrumBands(const float* in, float* out, int32_t n, int32_t width);
// Copies the first n/2 values of `print` into `copy`, then smooths `copy` back into
// `print` over bands of `width` bins (the noise reduction editor's smoothing width,
// 1 .. 20; 0 leaves the print alone). Print and copy may be one buffer.
void SmoothNoisePrint(float* print, float* copy, int32_t n, int32_t width);
