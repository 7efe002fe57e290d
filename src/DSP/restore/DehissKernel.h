// The offline dehisser on the older offline FFT filter's state: the per-frame
// spectral rule the filter bank applies for its second user, the threshold and
// floor it derives from Absorption and Reduction, the display curves, the level
// of the filter curve, and the fixed default filter curve of the master section.
#pragma once

#include <cstdint>

// Threshold t = (10^(0.02 A) - 1) x 0.7 with A limited to 0..100; floor d =
// 10^(-0.05 R) with R limited to 0..30 (typed values outside never boost a bin).
float DehissThreshold(float absorption);
float DehissFloor(float reduction);
// One frame of n windowed time values (n + 2 floats of room), in place: forward
// FFT, every bin below n/2 scaled by the dehiss gain (bypass: none), inverse FFT.
// `magnitudes` holds at least n/2 floats. Reads the settings' DehissAbsorption,
// DehissReduction, DehissBypass and InverseDehissing.
void DehissFrame(float* frame, int32_t n, float* magnitudes);
// The gain of one bin of magnitude m for threshold t and floor d (inverse: what
// the normal rule takes away).
float DehissGain(float m, float t, float d, bool inverse);

// Threshold line (SpectrumMinimum + o) into the dynamic-start filter curve and the
// spectrum less o (at least 0.0001) into the static result curve, over
// GraphResolution / 2 bins; o = 10^(0.02 A) - 1. Holds the curves' lock.
void ComputeDehisserCurves();
// The level of the static filter curve: LevelFigure limited to -40..20, factor
// 10^(0.05 x L) above 0 dB and 10^(0.05 x (L - 1)) at or below it; the curve's
// first GraphResolution / 2 entries are rescaled from the old factor (0 counts as
// 1). Nothing without curves. Holds the curves' lock.
void ApplyOfflineFilterLevel();
float OfflineFilterLevelFactor(float levelFigure);
// The master section's default filter curve: 1024 gains of a fixed low-pass of
// about -6 dB an octave (bin 0 -1 dB, from bin 16 on about 4.4 / k).
void FillDefaultFilterCurve(float* out);
