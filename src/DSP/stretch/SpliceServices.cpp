// Splice alignment by FFT cross-correlation and the onset measurement.
#include "DSP/stretch/SpliceServices.h"

#include <algorithm>
#include <cmath>

#include "DSP/fft/FftServices.h"

int32_t FindSpliceLag(const float* first, int32_t firstLength, const float* second, int32_t secondLength,
                      int32_t compareLength, int32_t fftSize, int32_t lagLimit, double scale, double* curvature,
                      std::vector<float>& scratch) {
    const int32_t M = fftSize;
    if (!first || !second || M < 2 || compareLength <= 0) {
        if (curvature) *curvature = 0.0;
        return 0;
    }
    if (scratch.size() < static_cast<size_t>(2 * (M + 2))) scratch.resize(static_cast<size_t>(2 * (M + 2)));
    float* a = scratch.data();
    float* b = a + M + 2;
    std::fill(a, a + 2 * (M + 2), 0.0f);
    const int32_t na = std::min({firstLength, compareLength, M}), nb = std::min({secondLength, compareLength, M});
    std::copy(first, first + na, a);
    std::copy(second, second + nb, b);
    RealFftUnlocked(a, M);
    RealFftUnlocked(b, M);
    // first x conjugate(second): c(k) = sum first(i + k) second(i).
    for (int32_t k = 0; k <= M / 2; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        a[2 * k] = ar * br + ai * bi;
        a[2 * k + 1] = ai * br - ar * bi;
    }
    CcsFft(a, M);
    auto r = [&](int32_t k) { return a[((k % M) + M) % M]; };
    const int32_t half = std::max(1, lagLimit / 2);
    int32_t best = 0;
    double bestValue = r(0);
    for (int32_t k = -half; k < half; ++k) {
        if (k == 0) continue;
        const double v = r(k);
        if (!(v > r(k - 1) && v >= r(k + 1))) continue;
        const double w = k > 0 ? 1.0 - static_cast<double>(k) / M : static_cast<double>(M + k) / M;
        if (v * w > bestValue) {
            bestValue = v * w;
            best = k;
        }
    }
    best = std::clamp(best, -half, half);
    if (curvature) {
        double e2 = 0.0, f2 = 0.0, s2 = 0.0;
        for (int32_t i = 0; i < nb; ++i) {
            const int32_t j = i + best;
            if (j < 0 || j >= na) continue;
            const double E = first[j] / 65535.0, F = second[i] / 65535.0;
            e2 += E * E, f2 += F * F, s2 += (E + F) * (E + F);
        }
        const double e = s2 > 0.0 ? (std::sqrt(e2) + std::sqrt(f2)) / (2.0 * std::sqrt(s2)) : 0.5;
        *curvature = 4.0 * e - 2.0;
    }
    return scale != 0.0 ? static_cast<int32_t>(best / scale) : best;
}

void AnalyseOnset(const float* window, int32_t before, int32_t after, int32_t windowFrames, int32_t, int32_t* correction,
                  int32_t* offset) {
    if (correction) *correction = 0;
    if (offset) *offset = 0;
    if (!window || before < 2000 / 2 || after < 2000 / 2 || windowFrames < before + after) return;
    // Ten blocks of 200 values (100 stereo frames) before the point, nearest last,
    // and ten after it.
    struct Block {
        double peak = 0, level = 0;
        int32_t signChanges = 0;
    };
    Block pre[10], post[10];
    const float* point = window + 2 * before;
    auto measure = [](const float* v, Block& b) {
        double sum = 0;
        for (int32_t i = 0; i < 200; ++i) {
            const double m = std::fabs(v[i]);
            b.peak = std::max(b.peak, m);
            sum += m;
            if (i >= 2 && ((v[i] < 0) != (v[i - 2] < 0))) ++b.signChanges;
        }
        b.level = sum * 0.005;
    };
    for (int32_t k = 0; k < 10; ++k) measure(point - 200 * (10 - k), pre[k]);
    for (int32_t i = 0; i < 10; ++i) measure(point + 200 * i, post[i]);
    // The correction: the block before the point where the attack begins, walking
    // back from the point: a quiet block, a block far below the level around the
    // point, or a jump of the sign changes next to a block with almost none.
    const double around = std::max(pre[9].level, post[0].level);
    for (int32_t k = 9; k >= 0; --k) {
        const bool quiet = pre[k].level < 5.0 || pre[k].level < around * 0.1;
        const bool jump = k < 9 && std::abs(pre[k + 1].signChanges - pre[k].signChanges) > 40 &&
                          std::min(pre[k + 1].signChanges, pre[k].signChanges) < 4;
        if (quiet || jump) {
            if (correction) *correction = 900 - 100 * k;
            break;
        }
    }
    // The offset: the first block after the point that rises well above the level
    // before it, the mean level of the ten blocks before the point. One block of a
    // low noise floor (sparse dither of a unit or two) can hold half or twice the
    // level of its neighbour; over ten blocks the floor is steady, so that a beat
    // placed in the quiet before its attack finds the attack and not the noise.
    double floor = 0.0;
    for (const Block& b : pre) floor += b.level;
    const double reference = std::max(floor / 10.0, 1e-9);
    for (int32_t i = 0; i < 10; ++i)
        if (post[i].level > (i + 2) * reference || post[i].level > 10.0 * reference) {
            if (offset) *offset = 100 * i;
            break;
        }
}
