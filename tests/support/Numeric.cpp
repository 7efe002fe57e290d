/*
 * Strided sums accumulated in double over float and 16-bit blocks. The difference overloads share
 * one template and vary only in which side is scaled; the energy and convolution loops stand
 * alone.
 */
#include "support/Numeric.h"

#include <algorithm>

namespace qortest::numeric {

namespace {
// Samples are widened to double before subtracting, so 16-bit extremes cannot overflow; n = 0
// gives 0.
template <typename A, typename B>
double DiffEnergyOf(const A* a, size_t as, const B* b, size_t bs, size_t n, double aScale, double bScale) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(a[i * as]) * aScale - static_cast<double>(b[i * bs]) * bScale;
        sum += d * d;
    }
    return sum;
}
}  // namespace

double DiffEnergy(const float* a, size_t as, const float* b, size_t bs, size_t n, double bScale) {
    return DiffEnergyOf(a, as, b, bs, n, 1.0, bScale);
}

double DiffEnergy(const float* a, size_t as, const int16_t* b, size_t bs, size_t n, double bScale) {
    return DiffEnergyOf(a, as, b, bs, n, 1.0, bScale);
}

double DiffEnergy(const int16_t* a, size_t as, const int16_t* b, size_t bs, size_t n, double scale) {
    return DiffEnergyOf(a, as, b, bs, n, scale, scale);
}

double Energy(const float* a, size_t as, size_t n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<double>(a[i * as]) * a[i * as];
    return sum;
}

double ConvolveAt(const float* x, int64_t xs, int64_t xFrames, const float* h, int64_t hs, int64_t n, int64_t t) {
    // Only the taps whose input frame exists: t - k within [0, xFrames).
    const int64_t first = std::max<int64_t>(0, t - (xFrames - 1));
    // k stops at t so that t - k stays at or above 0. With xFrames = 10, n = 4, t = 11, taps 2 and
    // 3 read frames 9 and 8; a negative t gives an empty loop and 0.
    const int64_t end = std::min<int64_t>(n, t + 1);
    double acc = 0;
    for (int64_t k = first; k < end; ++k) acc += static_cast<double>(h[k * hs]) * x[(t - k) * xs];
    return acc;
}

}  // namespace qortest::numeric
