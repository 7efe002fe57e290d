// FFT services over the platform's FFT layer, and the self-contained radix
// real FFT (a half-length complex FFT followed by the real split).
#include "DSP/fft/FftServices.h"

#include <cmath>
#include <utility>

#include "engine/base/Messages.h"
#include "platform/dsp/Fft.h"

plat::os::CriticalSection& FftLock() {
    static plat::os::CriticalSection cs;
    return cs;
}

int16_t FftOrder(int32_t n) {
    if (n <= 0) return 0;
    return static_cast<int16_t>(std::log10(static_cast<double>(n)) / std::log10(2.0) + 0.5);
}

namespace {

// The order of a usable block length, or -1 after a report.
int CheckedOrder(int32_t n, const char* what) {
    const int order = plat::dsp::FftOrderOf(n);
    if (order < 0 || order != FftOrder(n)) {
        InternalFailure(what, __FILE__, __LINE__, 0);
        return -1;
    }
    return order;
}

}  // namespace

void RealFft(float* block, int32_t n) {
    if (!block) return;
    const int order = CheckedOrder(n, "RealFft: length is not a power of two");
    if (order < 0) return;
    plat::os::CsLock lock(FftLock());
    plat::dsp::RealFftForward(block, order);
}

void RealFftUnlocked(float* block, int32_t n) {
    if (!block) return;
    const int order = CheckedOrder(n, "RealFftUnlocked: length is not a power of two");
    if (order >= 0) plat::dsp::RealFftForward(block, order);
}

void CcsFft(float* block, int32_t n) {
    if (!block) return;
    const int order = CheckedOrder(n, "CcsFft: length is not a power of two");
    if (order >= 0) plat::dsp::CcsFftInverse(block, order);
}

bool PrepareFftLength(int32_t n) {
    const int order = plat::dsp::FftOrderOf(n);
    return order >= 1 && plat::dsp::PrepareFftOrders(order);
}

void RealFftRadix42(float* x, int32_t n) {
    if (!x || n < 2 || n > 524288 || (n & (n - 1)) != 0) {
        InternalFailure("RealFftRadix42: bad length", __FILE__, __LINE__, 0);
        return;
    }
    const double pi = 4.0 * std::atan(1.0);
    const int h = n / 2;  // complex points of the packed half-length transform
    // Bit-reversal permutation of the h complex values.
    for (int i = 1, j = 0; i < h; ++i) {
        int bit = h >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(x[2 * i], x[2 * j]);
            std::swap(x[2 * i + 1], x[2 * j + 1]);
        }
    }
    // Radix-2 butterflies; twiddles from double-precision angles.
    for (int len = 2; len <= h; len <<= 1) {
        const double ang = -2.0 * pi / len;
        for (int k = 0; k < len / 2; ++k) {
            const double wr = std::cos(ang * k), wi = std::sin(ang * k);
            for (int s = 0; s < h; s += len) {
                float* a = x + 2 * (s + k);
                float* b = x + 2 * (s + k + len / 2);
                const double tr = wr * b[0] - wi * b[1];
                const double ti = wr * b[1] + wi * b[0];
                b[0] = static_cast<float>(a[0] - tr);
                b[1] = static_cast<float>(a[1] - ti);
                a[0] = static_cast<float>(a[0] + tr);
                a[1] = static_cast<float>(a[1] + ti);
            }
        }
    }
    // Split Z = FFT(even + j odd) into the spectrum of the real block:
    // X(k) = E(k) + W^k O(k), E = (Z(k) + conj Z(h-k)) / 2, O = (Z(k) - conj Z(h-k)) / 2j.
    const double z0r = x[0], z0i = x[1];
    for (int k = 1; k <= h / 2; ++k) {
        const int j = h - k;
        const double ar = x[2 * k], ai = x[2 * k + 1];
        const double br = x[2 * j], bi = x[2 * j + 1];
        const double er = (ar + br) * 0.5, ei = (ai - bi) * 0.5;
        const double or_ = (ai + bi) * 0.5, oi = -(ar - br) * 0.5;
        const double ang = -2.0 * pi * k / n;
        const double wr = std::cos(ang), wi = std::sin(ang);
        const double tr = wr * or_ - wi * oi, ti = wr * oi + wi * or_;
        x[2 * k] = static_cast<float>(er + tr);
        x[2 * k + 1] = static_cast<float>(ei + ti);
        if (j != k) {
            // X(h-k) = conj(E(k)) + W^(h-k) conj(O(k)), and W^(h-k) = -conj(W^k).
            const double cr = -wr, ci = wi;
            const double t2r = cr * or_ + ci * oi, t2i = ci * or_ - cr * oi;
            x[2 * j] = static_cast<float>(er + t2r);
            x[2 * j + 1] = static_cast<float>(-ei + t2i);
        }
    }
    x[0] = static_cast<float>(z0r + z0i);
    x[1] = 0.0f;
    x[n] = static_cast<float>(z0r - z0i);
    x[n + 1] = 0.0f;
}

void PvocFrameTransform(float* frame, float* out, int32_t n, float* synthesisPhase, float* analysisPhase, float c,
                        float d, float gain, int32_t scaleSwitch) {
    if (!frame || !out || !synthesisPhase || !analysisPhase || n < 2) return;
    constexpr float kPi = 3.14159f, kTwoPi = 6.28318f;
    RealFft(frame, n);
    const int32_t half = n / 2;
    // Magnitude and scaled phase difference per bin.
    for (int32_t k = 0; k <= half; ++k) {
        const float re = frame[2 * k], im = frame[2 * k + 1];
        const float mag = std::sqrt(re * re + im * im);
        float diff = 0.0f;
        if (mag != 0.0f) {
            const float phase = std::atan2(im, re);
            diff = phase - analysisPhase[k];
            analysisPhase[k] = phase;
        }
        if (diff > kPi) diff -= kTwoPi;
        else if (diff < -kPi) diff += kTwoPi;
        out[2 * k] = mag;
        out[2 * k + 1] = diff * c;
    }
    if (scaleSwitch != 1)
        for (int32_t i = 0; i < half + 2; ++i) out[i] *= gain;
    // The accumulated phase is kept within one turn of d x phase, so that it
    // keeps its precision over long runs (d x phase changes by whole turns only).
    const float turn = d != 0.0f ? std::fabs(kTwoPi / d) : 0.0f;
    for (int32_t k = 0; k <= half; ++k) {
        synthesisPhase[k] += out[2 * k + 1];
        if (turn > 0.0f && std::fabs(synthesisPhase[k]) > turn) synthesisPhase[k] = std::fmod(synthesisPhase[k], turn);
        const float mag = out[2 * k];
        const float ph = d * synthesisPhase[k];
        out[2 * k] = mag * std::cos(ph);
        out[2 * k + 1] = mag * std::sin(ph);
    }
    CcsFft(out, n);
}
