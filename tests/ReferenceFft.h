// A plain radix-2 DFT in double precision, of the tests' own: the reference the
// tests compare the program's spectral code with (never the program's FFT).
#pragma once

#include <cmath>
#include <complex>
#include <utility>
#include <vector>

namespace qortest {

// In-place DFT of a power-of-two length (inverse: conjugate twiddles, no scaling).
inline void ReferenceFft(std::vector<std::complex<double>>& a, bool inverse = false) {
    const size_t n = a.size();
    std::complex<double>* p = a.data();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(p[i], p[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = (inverse ? 2.0 : -2.0) * M_PI / static_cast<double>(len);
        for (size_t k = 0; k < len / 2; ++k) {
            const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
            for (size_t i = 0; i < n; i += len) {
                const std::complex<double> u = p[i + k], v = p[i + k + len / 2] * w;
                p[i + k] = u + v;
                p[i + k + len / 2] = u - v;
            }
        }
    }
}

}  // namespace qortest
