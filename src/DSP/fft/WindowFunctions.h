// The analysis windows: triangle, Blackman, von Hann and Hamming fills of a float
// array, and the symmetric Hamming window built around a centre element.
#pragma once

#include <cstdint>

// n values, indices 0 .. n - 1 (no closing 0 for an even n).
void FillTriangleWindow(float* w, int32_t n);
// n + 1 values each, indices 0 .. n.
void FillBlackmanWindow(float* w, int32_t n);
void FillHannWindow(float* w, int32_t n);
void FillHammingWindow(float* w, int32_t n);
// 2n + 1 values from centre - n to centre + n: 1.0 at the centre, 0.08 at both ends.
void MakeHammingWindow(float* centre, int32_t n);
