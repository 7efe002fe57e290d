// The tests' sample arithmetic over whole blocks: energies of differences, single
// convolution taps. These loops are where reference comparisons spend their time; they
// live in one translation unit that is always optimised (and left uninstrumented in the
// sanitizer tree, where the test sources themselves are compiled without optimisation):
// the arrays are the caller's, so a bad index is still the caller's to find.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qortest::numeric {

// Sum over i < n of (a[i * as] - b[i * bs] * bScale)^2.
double DiffEnergy(const float* a, size_t as, const float* b, size_t bs, size_t n, double bScale = 1.0);
double DiffEnergy(const float* a, size_t as, const int16_t* b, size_t bs, size_t n, double bScale);
// Sum over i < n of ((a[i * as] - b[i * bs]) * scale)^2.
double DiffEnergy(const int16_t* a, size_t as, const int16_t* b, size_t bs, size_t n, double scale);
// Sum over i < n of a[i * as]^2.
double Energy(const float* a, size_t as, size_t n);
// Sum over k < n of h[k * hs] * x[(t - k) * xs] for the k with 0 <= t - k < xFrames.
double ConvolveAt(const float* x, int64_t xs, int64_t xFrames, const float* h, int64_t hs, int64_t n, int64_t t);

}  // namespace qortest::numeric
