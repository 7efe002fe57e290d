// The FFT entry points of the DSP code: forward real FFT (locked and
// unlocked), the inverse from the conjugate-symmetric layout, and a
// self-contained radix real FFT. Spectra hold n/2 + 1 (re, im) pairs in n + 2 floats.
#pragma once

#include <cstdint>

#include "platform/os/threads/Sync.h"

// The process-wide lock that serialises RealFft.
plat::os::CriticalSection& FftLock();

// The transform order the library is handed for a block length:
// truncate(log10(n) / log10(2) + 0.5) taken to 16 bits.
int16_t FftOrder(int32_t n);

// Forward transform of n real values in place (room for n + 2 floats), unscaled.
// n must be a power of two from 2 to 2^24; other lengths are reported and ignored.
void RealFft(float* block, int32_t n);
void RealFftUnlocked(float* block, int32_t n);
// Inverse transform in place; the first n floats then hold the signal (scaled 1/n).
void CcsFft(float* block, int32_t n);
// Forward transform without the library, n a power of two from 2 to 524288.
void RealFftRadix42(float* block, int32_t n);

// Makes the library's plans for every length up to n, so that the first
// transform on a real-time thread does not plan. False for a bad length.
bool PrepareFftLength(int32_t n);

// One phase-vocoder frame of n points (n + 2 floats each): forward transform of
// `frame`; per bin 0 .. n/2 the magnitude and the phase difference to the stored
// analysis phase (wrapped into -pi .. pi, times c); the synthesis phase
// accumulates it and the bin becomes magnitude x (cos, sin)(d x phase); the
// inverse transform leaves the frame in `out` (which may be `frame`). With
// `scaleSwitch` other than 1 the first n/2 + 2 values of the bins are scaled by
// `gain` before synthesis. The phase arrays hold n/2 + 1 floats each.
void PvocFrameTransform(float* frame, float* out, int32_t n, float* synthesisPhase, float* analysisPhase, float c,
                        float d, float gain, int32_t scaleSwitch);
