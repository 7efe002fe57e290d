// Single-precision FFTs for the DSP code: the real transform in the packed
// conjugate-symmetric layout (n + 2 floats) and the complex transform, on FFTW3.
#pragma once

#include <cstdint>

namespace plat::dsp {

// Transform orders from 1 (n = 2) to 24 are supported.
constexpr int kMaxFftOrder = 24;

// Makes the plans for order `order` (n = 2^order) of both real directions and
// both complex directions. Planning is serialised process-wide; call this at
// set-up time so that no plan is made on a real-time thread. False for a bad
// order or when FFTW cannot plan.
bool PrepareFftOrder(int order);
// PrepareFftOrder for every order from 1 up to `maxOrder`.
bool PrepareFftOrders(int maxOrder);

// Forward real FFT of n = 2^order values in place. The block must have room for
// n + 2 floats: afterwards pair k (elements 2k, 2k + 1) holds bin k for
// k = 0 .. n/2, unscaled, X(k) = sum x(i) e^(-j 2 pi k i / n). False for a bad order.
bool RealFftForward(float* block, int order);
// Inverse of RealFftForward: from the n/2 + 1 pairs back to n real values in
// the first n floats, scaled by 1/n (so forward then inverse is the identity).
bool CcsFftInverse(float* block, int order);

// Complex FFT of n = 2^order interleaved (re, im) pairs in place. The forward
// transform is unscaled; the inverse carries 1/n.
bool ComplexFftForward(float* block, int order);
bool ComplexFftInverse(float* block, int order);

// The order of n when n is a power of two from 2 to 2^kMaxFftOrder, else -1.
int FftOrderOf(int64_t n);

}  // namespace plat::dsp
