// The analysis windows. The angle step is rounded to a float before it is
// multiplied by the index; the cosines run in double and are stored as floats.
#include "DSP/fft/WindowFunctions.h"

#include <cmath>

namespace {
// Fills float arrays owned by the caller with window values and keeps no state between calls. The
// cosine fills divide this full turn by n and also write index n, which closes the period; the
// triangle stops at n - 1, and the Hamming window around a centre writes to both sides of its
// pointer.
constexpr float kTwoPiWin = 6.283185f;
}

void FillTriangleWindow(float* w, int32_t n) {
    if (!w || n < 1) return;
    const int32_t h = n / 2;
    for (int32_t i = 0; i < n; ++i) {
        // For n = 8, h is 4: index 0 gives 0, 4 gives 1, 5 gives 0.75 and 7 gives 0.25. With n = 1
        // the single value stays 1.
        double v = 1.0;
        if (h > 0 && i < h) v = 1.0 - static_cast<double>(h - i) / h;
        else if (h > 0 && i > n - h) v = 1.0 - static_cast<double>(i - n + h) / h;
        w[i] = static_cast<float>(v);
    }
}

void FillBlackmanWindow(float* w, int32_t n) {
    if (!w || n < 1) return;
    const float s = kTwoPiWin / static_cast<float>(n);
    for (int32_t i = 0; i <= n; ++i) {
        const double a = static_cast<double>(static_cast<float>(i) * s);
        w[i] = static_cast<float>(0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a));
    }
}

void FillHannWindow(float* w, int32_t n) {
    if (!w || n < 1) return;
    const float s = kTwoPiWin / static_cast<float>(n);
    for (int32_t i = 0; i <= n; ++i)
        w[i] = static_cast<float>((1.0 - std::cos(static_cast<double>(static_cast<float>(i) * s))) * 0.5);
}

void FillHammingWindow(float* w, int32_t n) {
    if (!w || n < 1) return;
    const float s = kTwoPiWin / static_cast<float>(n);
    for (int32_t i = 0; i <= n; ++i)
        w[i] = static_cast<float>(0.54 - 0.46 * std::cos(static_cast<double>(static_cast<float>(i) * s)));
}

void MakeHammingWindow(float* centre, int32_t n) {
    if (!centre) return;
    centre[0] = 1.0f;
    if (n < 1) return;
    const double pi = 4.0 * std::atan(1.0);
    const float step = static_cast<float>(pi / n);
    for (int32_t i = 1; i <= n; ++i) {
        const float v = static_cast<float>(0.46 * std::cos(static_cast<double>(static_cast<float>(i) * step)) + 0.54);
        // The caller's array needs n floats before `centre` as well as n after it.
        centre[-i] = v;
        centre[i] = v;
    }
}
