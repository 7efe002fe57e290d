// Small numeric routines of the spectral kernels and editors: slope filter
// curves, gains, half-power and crossing finders, spectral smoothing and
// isolated-bin suppression, curve stretching, stereo width and the room
// simulator's damping curve.
#pragma once

#include <cstdint>

#include "audio/kernels/EqFilters.h"

bool SlopeFilterCurve(float* values, int32_t n, float fc, float rate, float slope, float gainDb);
bool CurveMatchesSlope(const float* values, int32_t n, float fc, float rate, float slope, float gainDb,
                       float tolerance);
void ApplyGainDb(int32_t n, float* block, float gainDb);
float LowerHalfPowerBin(const float* values, int32_t n, float floor);
float UpperHalfPowerBin(const float* values, int32_t n, float floor);
float PlateauCentre(const float* values, int32_t n);
float CurveCrossing(const float* u, const float* v, int32_t n);
void SumOrSelectSpectra(float* out, const float* a, const float* b, const float* c, int32_t from, int32_t to,
                        int32_t bypass, int32_t which, int32_t mode);
void MarkPeakPlateaus(const float* p, float* q, int32_t n);
void StoreAndDifference(int32_t from, int32_t to, const float* input, const float* reference, float* out,
                        int32_t ahead, float* ring, int32_t mode, float gain);
void SuppressIsolatedBins(const float* spectrum, float* out, const float* levels, int32_t n, int32_t offset);
void SmoothBlocks(const float* src, float* dst, int32_t n, int32_t width);
void SmoothBlocksNarrow(const float* src, float* dst, int32_t n, int32_t width);
void SmoothBlocksGrowing(const float* src, float* dst, int32_t n, int32_t width);
void SmoothAcrossFrames(const float* fresh, float* out, float* state, int32_t n, float fall, float rise);
void StretchCurve(int32_t first, int32_t total, const float* src, float* dst, float factor);
void StereoWidthBalance(float* pairs, int32_t n, float width, float balance, int32_t mode, int32_t unity);

// Damping curve of n/2 + 1 values (power mode, or shelving filters whose
// sections go to the band records).
void BuildDampingCurve(float low, float high, float* values, int32_t n, int32_t powerMode, int32_t rate,
                       EqFilter* lowBand, EqFilter* highBand);
// Multiplies the normalised magnitude response of one section (type 1 low-pass,
// 2 high-pass, 3 low shelf, 4 high shelf) into values[0..m].
void DampingFilterResponse(float fc, float gainDb, int32_t type, float* values, int32_t m, int32_t limit,
                           int32_t rate, EqFilter* band);
// A first-order shelving section (kind 1 low, 2 high) written into an EqFilter.
void DesignDampingShelf(EqFilter* band, float fc, float gainDb, int32_t kind, int32_t rate);
