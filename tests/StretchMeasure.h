// Measures of stretched and pitched audio shared by the time-stretch tests:
// the frequency of the strongest spectral peak, the span that sounds, the RMS.
// Interleaved stereo floats throughout.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "DSP/fft/FftServices.h"

namespace qortest {

// The frequency of the strongest bin of channel `ch` over n frames from `from`
// (Hann window, parabolic interpolation of the log magnitudes).
inline double PeakHz(const std::vector<float>& v, int ch, size_t from, int32_t n, double rate = 44100.0) {
    std::vector<float> x(static_cast<size_t>(n) + 2, 0.0f);
    for (int32_t i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] = v[2 * (from + i) + ch] * static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    RealFft(x.data(), n);
    std::vector<double> m(static_cast<size_t>(n / 2 + 1));
    for (int32_t k = 0; k <= n / 2; ++k) m[k] = std::hypot(x[2 * k], x[2 * k + 1]);
    const size_t k = static_cast<size_t>(std::max_element(m.begin() + 1, m.end() - 1) - m.begin());
    const double a = std::log(m[k - 1] + 1e-20), b = std::log(m[k] + 1e-20), c = std::log(m[k + 1] + 1e-20);
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / n;
}

// The frequency of the strongest bin between loHz and hiHz of channel `ch` over n
// frames from `from` (Hann window, parabolic interpolation of the log magnitudes):
// the strongest harmonic in a formant's range.
inline double BandPeakHz(const std::vector<float>& v, int ch, size_t from, int32_t n, double loHz, double hiHz,
                         double rate = 44100.0) {
    std::vector<float> x(static_cast<size_t>(n) + 2, 0.0f);
    const float* p = v.data() + 2 * from + ch;
    for (int32_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = p[2 * i] * static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    RealFft(x.data(), n);
    const int32_t lo = std::max(1, static_cast<int32_t>(loHz * n / rate)), hi = std::min(n / 2 - 1, static_cast<int32_t>(hiHz * n / rate));
    int32_t k = lo;
    double best = -1.0;
    for (int32_t j = lo; j <= hi; ++j)
        if (const double m = std::hypot(x[2 * j], x[2 * j + 1]); m > best) best = m, k = j;
    auto at = [&](int32_t j) { return std::log(std::hypot(x[2 * j], x[2 * j + 1]) + 1e-20); };
    const double a = at(k - 1), b = at(k), c = at(k + 1), den = a - 2 * b + c;
    return (k + (den != 0 ? 0.5 * (a - c) / den : 0.0)) * rate / n;
}

// The first and last frame where channel `ch` is above `level`.
inline std::pair<size_t, size_t> SoundingSpan(const std::vector<float>& v, int ch, float level) {
    size_t first = v.size(), last = 0;
    for (size_t i = 0; i < v.size() / 2; ++i)
        if (std::fabs(v[2 * i + ch]) > level) {
            first = std::min(first, i);
            last = i;
        }
    return {first, last};
}

// RMS of channel `ch` over [from, from + n).
inline double Rms(const std::vector<float>& v, int ch, size_t from, size_t n) {
    double s = 0;
    for (size_t i = from; i < from + n; ++i) s += double(v[2 * i + ch]) * v[2 * i + ch];
    return std::sqrt(s / n);
}

// The fundamental of channel 0 over n frames from `from`: the first lag (40 to
// 1000 Hz) whose normalised autocorrelation is a peak within 5 % of the best,
// refined by a parabola. Raw pointers keep it cheap where tests are not optimised.
inline double AutocorrelationHz(const std::vector<float>& v, size_t from, int32_t n, int32_t rate = 44100) {
    const int32_t lo = rate / 1000, hi = rate / 40;
    std::vector<double> r(static_cast<size_t>(hi) + 2, 0.0);
    const float* p = v.data() + 2 * from;
    for (int32_t lag = lo - 1; lag <= hi + 1; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        const float* q = p + 2 * lag;
        for (int32_t i = 0; i < 2 * n; i += 2) {
            const double x = p[i], y = q[i];
            xy += x * y, xx += x * x, yy += y * y;
        }
        r[static_cast<size_t>(lag)] = xy / std::sqrt(xx * yy + 1e-30);
    }
    const double best = *std::max_element(r.begin() + lo, r.begin() + hi);
    int32_t k = lo;
    while (k < hi && !(r[k] >= 0.95 * best && r[k] >= r[k - 1] && r[k] >= r[k + 1])) ++k;
    const double a = r[k - 1], b = r[k], c = r[k + 1];
    const double den = a - 2 * b + c;
    return rate / (k + (den != 0 ? 0.5 * (a - c) / den : 0.0));
}

}  // namespace qortest
