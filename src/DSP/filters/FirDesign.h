// Low-pass FIR design for the crossover filters: windowed sinc, and the
// Parks-McClellan (Remez exchange) equiripple design.
#pragma once

#include <cstdint>

// Windowed-sinc low-pass of n taps, cutoff as a fraction of Nyquist (0..1),
// normalised to a DC gain of 0.9999.
void DesignLowpassFir(float* taps, int32_t n, float cutoff);
void DesignLowpassFirBand(float* taps, int32_t n, float edge1, float edge2);

// Equiripple low-pass (band edges in cycles per sample, 0..0.5); n is clamped to 2..500.
void DesignLowpassRemez(float* taps, int32_t n, float passEdge, float stopEdge);

enum RemezType { kRemezBandpass = 1, kRemezDifferentiator = 2, kRemezHilbert = 3 };
// Parks-McClellan design of n taps from `bands` band edges (2 per band,
// ascending), desired gains and weights (one per band). On an allocation
// failure the taps are left as they were.
void RemezDesign(float* taps, int32_t n, int32_t bandCount, const double* bands, const double* desired,
                 const double* weights, int32_t type);
