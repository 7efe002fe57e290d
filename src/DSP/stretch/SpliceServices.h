// The two analysis services of the stretch algorithms: the FFT cross-correlation
// that aligns a splice (FindSpliceLag) and the onset measurement around a beat
// (AnalyseOnset).
#pragma once

#include <cstdint>
#include <vector>

// Aligns two mono arrays by cross-correlation over FFTs of M points (zero padded):
// c(k) = sum first(i + k) * second(i). The best lag is the local maximum with the
// largest weighted value (weight 1 - k/M for k = 1 .. L/2 - 1, (M - |k|)/M for
// k = -L/2 .. -1, starting from lag 0 with weight 1), limited to +-L/2 and divided
// by `scale`. With `curvature`, the crossfade curvature 4e - 2 of the arrays
// overlapped at that lag, e = (|E| + |F|) / (2 |E + F|) (0 for identical material,
// about 0.83 for uncorrelated). `scratch` is resized to 2 (M + 2) floats when smaller.
int32_t FindSpliceLag(const float* first, int32_t firstLength, const float* second, int32_t secondLength,
                      int32_t compareLength, int32_t fftSize, int32_t lagLimit, double scale, double* curvature,
                      std::vector<float>& scratch);

// Measures the onset at the middle of an interleaved stereo float window (samples
// scaled to +-32768): `before` frames before the point, `after` after it. Ten
// blocks of 200 values on each side; answers the correction (900 - 100 k, k the
// block its rules find before the point; 0 when none) and the offset (100 i for the
// first block i after the point whose level exceeds (i + 2) or 10 times the
// reference level, the mean level of the ten blocks before the point; 0 when none).
void AnalyseOnset(const float* window, int32_t before, int32_t after, int32_t windowFrames, int32_t flag,
                  int32_t* correction, int32_t* offset);
