// The offline converters that read one sample through sample pointers and write
// another: fixed-point linear interpolation for 8- and 16-bit samples, and linear
// interpolation with an (unwindowed) sinc low-pass for any element width. The
// ratio x is output length / input length. Each shows the shared progress
// display and stops when the offline continue flag is cleared.
#pragma once

#include <cstdint>

struct SampleInfo;

// The progress display over a pointer's run, "Resampling" or "Time Stretching...".
void StartResampleProgress(int64_t first, int64_t count, int32_t part, int32_t parts);
void StartStretchProgress(int64_t first, int64_t count, int32_t part, int32_t parts);

// Whole samples (mono or interleaved stereo); the destination's length decides
// how many values are written.
void ResampleLinear16(SampleInfo* source, SampleInfo* destination, int32_t part, int32_t parts, double x);
void ResampleLinear8(SampleInfo* source, SampleInfo* destination, int32_t part, int32_t parts, double x);
// The frames [firstFrame, endFrame) of a 16-bit sample into the destination from
// destinationFrame on: (int)((endFrame - firstFrame) x channels x x) values.
void ResampleLinear16Range(SampleInfo* source, SampleInfo* destination, int64_t firstFrame, int64_t endFrame,
                           int64_t destinationFrame, int32_t part, int32_t parts, double x);
// Filter, then interpolate (x <= 1); any element width.
void ResampleSincDown(SampleInfo* source, SampleInfo* destination, int64_t firstFrame, int64_t endFrame,
                      int64_t destinationFrame, int32_t part, int32_t parts, double x, int32_t taps);
// Interpolate, then filter (x > 1); any element width.
void ResampleSincUp(SampleInfo* source, SampleInfo* destination, int64_t firstFrame, int64_t endFrame,
                    int64_t destinationFrame, int32_t part, int32_t parts, double x, int32_t taps);

// The sinc kernel of the two routines above: n + 1 values (n at least 1), the
// centre n/2 holding 1 before the whole is scaled to sum 1.
void MakePointerSincKernel(float* kernel, int32_t n, float g);

// A whole 8-bit sample (mono or interleaved stereo) stretched to x times its
// length at the same rate by dropping (x <= 1) or repeating (x > 1) segments of
// about `segmentFrames` frames, each seam a linear crossfade. Above x = 250 (or
// for x not above 0) nothing is done. The destination holds the new length.
void SpliceStretch8(SampleInfo* source, SampleInfo* destination, int32_t part, int32_t parts, double x,
                    int32_t segmentFrames);
