// FIR and IIR filters and vector operations on float blocks, with state kept
// between blocks so that a stream can be filtered block by block.
#pragma once

#include <cstdint>
#include <vector>

namespace plat::dsp {

// Taps of a direct-form FIR filter: y[k] = sum_i taps[i] x[k - i].
struct FirTaps {
    std::vector<float> taps;
};
// The delay line of one FIR stream (the last taps - 1 inputs).
struct FirDelay {
    std::vector<float> history;  // 2 x (taps - 1): a doubled line read without wrapping
    int pos = 0;
};

// Copies `count` taps; false for no taps.
bool FirInit(FirTaps* fir, const float* taps, int count);
// Makes a zeroed delay line for the taps.
bool FirInitDelay(const FirTaps* fir, FirDelay* delay);
// Filters n values from `in` to `out` (they may be the same array).
void FirFilter(const FirTaps* fir, FirDelay* delay, const float* in, float* out, int n);

// A FIR filter computed with FFTs: each call filters its whole block at once
// (overlap-save over the block and the last taps - 1 inputs), so it gives the same
// stream as FirFilter, without latency, for any block length.
struct FastFir {
    std::vector<float> taps;
    std::vector<float> history;   // the last taps - 1 inputs, oldest first
    std::vector<float> spectrum;  // the taps' spectrum at the present order
    std::vector<float> work;
    int order = -1;
};
// Copies `count` taps and clears the history; prepares the transforms for blocks
// of up to `maxBlock` values. False for no taps.
bool FastFirInit(FastFir* fir, const float* taps, int count, int maxBlock);
// Filters n values from `in` to `out` (they may be the same array).
void FastFirFilter(FastFir* fir, const float* in, float* out, int n);

// An IIR filter: either one direct-form section of any order, or a cascade of
// biquads (b0 b1 b2 a0 a1 a2 per section).
struct IirState {
    int order = 0;                 // direct form: order; cascade: 0
    std::vector<double> b, a;      // direct form, a[0] normalised to 1
    std::vector<double> sections;  // cascade: 5 coefficients per biquad, a0 folded in
    std::vector<double> z;         // delay values
};

// Direct form of `order` from order + 1 numerator and order + 1 denominator
// coefficients (the taps array holds b0..bN then a0..aN); false when a0 is 0.
bool IirInit(IirState* iir, const float* taps, int order);
// A cascade of `sections` biquads, six values each: b0 b1 b2 a0 a1 a2.
bool IirInitBq(IirState* iir, const float* taps, int sections);
// Clears the delay values.
void IirReset(IirState* iir);
void IirFilter(IirState* iir, const float* in, float* out, int n);

// out[i] = sqrt(in[i]) (0 for negative inputs); in place allowed.
void VectorSqrt(const float* in, float* out, int n);
// Values below `level` become `level` (kThresholdLT) or values above become it (kThresholdGT).
enum ThresholdKind { kThresholdLT = 0, kThresholdGT = 1 };
void VectorThreshold(float* data, int n, float level, ThresholdKind kind);
// data[i] *= factor[i].
void VectorMultiply(const float* factor, float* data, int n);
// data[i] *= value.
void VectorScale(float* data, int n, float value);
// Complex (interleaved pairs) data[k] *= factor[k] for n pairs.
void VectorMultiplyComplex(const float* factor, float* data, int n);

}  // namespace plat::dsp
