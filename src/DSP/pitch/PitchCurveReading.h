// Reading a pitch curve held as evenly spaced values over a span of samples:
// the value at a position, wrapped into the span and interpolated, with the
// no-value markers passed through.
#pragma once

#include <cstdint>

// The no-value markers of a pitch contour.
constexpr float kPitchNoValue = 1000000.0f, kPitchNoValue2 = 1000001.0f;
inline bool IsPitchMarker(float v) { return v == kPitchNoValue || v == kPitchNoValue2; }

// Writes the value at `position` and returns true; false without a curve, an
// output, a count or a span.
bool SamplePitchCurve(const float* curve, int32_t count, float* value, int32_t span, int32_t position);
