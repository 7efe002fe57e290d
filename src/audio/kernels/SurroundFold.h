// The fixed stereo fold of a surround-panned track: the band-limited rear
// signal (filtered mono sum) and the matrix downmix, static and ramped.
#pragma once

#include <cstdint>

#include "audio/kernels/EqFilters.h"

// The rear-path filter sections of a track's surround panner.
struct SurroundRearFilters {
    EqFilter sections[4];
};

// The rear-signal scratch buffers (StudioBuffer frames), made on first use.
bool AllocStudioFloatBuffer(int32_t studioBufferFrames);
void FreeStudioFloatBuffer();
bool AllocStudioShortBuffer(int32_t studioBufferFrames);
void FreeStudioShortBuffer();
float* StudioFloatBuffer();
// The frames the float scratch buffer holds (0 before it is made).
int32_t StudioFloatFrames();
int16_t* StudioShortBuffer();

// Fills the scratch buffer with the filtered mono sum of `samples` values
// (stereo frames) of buffer from offset; silent sums leave the filters alone.
void BuildRearSignal(SurroundRearFilters* filters, const float* buffer, int32_t offset, int32_t samples);
void BuildRearSignal(SurroundRearFilters* filters, const int16_t* buffer, int32_t offset, int32_t samples);

// Folds in place with the ten stereo gains g0..g9 (centre weight 0.7); the
// rear term is taken from the scratch buffer.
void MatrixDownmix(float* buffer, int32_t offset, int32_t samples, const float* gains);
void MatrixDownmix(int16_t* buffer, int32_t offset, int32_t samples, const float* gains);
// The same with gains ramped from `start` to `end` (both pre-scaled by 16384) and
// the rear term entering with the opposite sign.
void MatrixDownmixRamped(float* buffer, int32_t offset, int32_t samples, const double* start, const double* end);
