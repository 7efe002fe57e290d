// FIR, IIR and vector kernels behind the DSP layer.
#include "platform/dsp/Filters.h"
#include "platform/dsp/Fft.h"

#include <algorithm>
#include <cmath>

namespace plat::dsp {

// Filters float blocks and applies elementwise kernels, with the stream state in structs the
// caller owns, so that successive calls continue one stream. An init function sets the taps or
// coefficients and sizes the state before filtering starts. FirFilter works sample by sample,
// while FastFirFilter sends a whole block through RealFftForward, VectorMultiplyComplex and
// CcsFftInverse. IirFilter runs the biquad cascade when sections is non-empty and the direct form
// otherwise. The recursive and direct sums are kept in double and rounded to float only on output.
bool FirInit(FirTaps* fir, const float* taps, int count) {
    if (!fir || !taps || count < 1) return false;
    fir->taps.assign(taps, taps + count);
    return true;
}

bool FirInitDelay(const FirTaps* fir, FirDelay* delay) {
    if (!fir || !delay || fir->taps.empty()) return false;
    // Four taps give 6 zeros; a single tap needs no past input and leaves the line empty.
    delay->history.assign(2 * (fir->taps.size() - 1), 0.0f);
    delay->pos = 0;
    return true;
}

void FirFilter(const FirTaps* fir, FirDelay* delay, const float* in, float* out, int n) {
    if (!fir || !delay || !in || !out || n <= 0 || fir->taps.empty()) return;
    const int m = static_cast<int>(fir->taps.size()) - 1;  // history length
    // A delay line whose size does not match the taps is rebuilt with zeros, so its past inputs
    // are lost.
    if (static_cast<int>(delay->history.size()) != 2 * m) FirInitDelay(fir, delay);
    const float* h = fir->taps.data();
    float* line = delay->history.data();
    for (int k = 0; k < n; ++k) {
        // Read before out[k] is written, which lets in and out be the same array.
        const float x = in[k];
        // line[pos .. pos + m) holds x[k-1], x[k-2], ... x[k-m] newest first.
        double acc = static_cast<double>(h[0]) * x;
        const float* past = line + delay->pos;
        for (int i = 0; i < m; ++i) acc += static_cast<double>(h[i + 1]) * past[i];
        out[k] = static_cast<float>(acc);
        if (m > 0) {
            // pos steps backwards so that the newest input comes first. With m = 3 it runs 0, 2,
            // 1, 0; at pos 2 the read covers elements 2, 3, 4, where 3 and 4 are the second copies
            // of 0 and 1.
            delay->pos = (delay->pos == 0) ? m - 1 : delay->pos - 1;
            line[delay->pos] = x;
            line[delay->pos + m] = x;
        }
    }
}

bool FastFirInit(FastFir* fir, const float* taps, int count, int maxBlock) {
    if (!fir || !taps || count <= 0) return false;
    fir->taps.assign(taps, taps + count);
    fir->history.assign(static_cast<size_t>(count - 1), 0.0f);
    // Marks the spectrum as stale, so the next FastFirFilter call transforms the new taps.
    fir->order = -1;
    int order = 1;
    while (order < kMaxFftOrder && (int64_t{1} << order) < static_cast<int64_t>(count - 1) + std::max(1, maxBlock)) ++order;
    // Smaller orders are prepared too, because shorter blocks pick a smaller transform. 101 taps
    // with 412-value blocks need 512 points, so orders 1 to 9.
    return PrepareFftOrders(order);
}

void FastFirFilter(FastFir* fir, const float* in, float* out, int n) {
    if (!fir || !in || !out || n <= 0 || fir->taps.empty()) return;
    const int m = static_cast<int>(fir->taps.size()) - 1;
    int order = 1;
    while (order < kMaxFftOrder && (int64_t{1} << order) < static_cast<int64_t>(m) + n) ++order;
    const int N = 1 << order;
    if (static_cast<int64_t>(m) + n > N) return;
    // The spectrum belongs to one transform length and is rebuilt when n leads to another; the
    // history holds plain samples and carries over.
    if (order != fir->order) {
        PrepareFftOrder(order);
        fir->spectrum.assign(static_cast<size_t>(N) + 2, 0.0f);
        std::copy(fir->taps.begin(), fir->taps.end(), fir->spectrum.begin());
        RealFftForward(fir->spectrum.data(), order);
        fir->work.assign(static_cast<size_t>(N) + 2, 0.0f);
        fir->order = order;
    }
    // Overlap-save: [history, block, zeros] circularly convolved; outputs m .. m + n - 1
    // see no wrap-around because N >= m + n.
    float* w = fir->work.data();
    std::copy(fir->history.begin(), fir->history.end(), w);
    std::copy(in, in + n, w + m);
    // Clears what the previous inverse left in work, including the two extra floats of the packed
    // layout.
    std::fill(w + m + n, w + N + 2, 0.0f);
    if (m > 0) {
        // The next history: the last m inputs of [history, block].
        if (n >= m) {
            // The history is taken from in before out is written, as both may be the same array.
            std::copy(in + n - m, in + n, fir->history.begin());
        } else {
            // With m = 5 and n = 2 the last three old inputs move to the front and the two new
            // ones follow.
            std::copy(fir->history.begin() + n, fir->history.end(), fir->history.begin());
            std::copy(in, in + n, fir->history.end() - n);
        }
    }
    RealFftForward(w, order);
    VectorMultiplyComplex(fir->spectrum.data(), w, N / 2 + 1);
    CcsFftInverse(w, order);
    std::copy(w + m, w + m + n, out);
}

bool IirInit(IirState* iir, const float* taps, int order) {
    if (!iir || !taps || order < 0 || taps[order + 1] == 0.0f) return false;
    const double a0 = taps[order + 1];
    iir->order = order;
    iir->b.assign(order + 1, 0.0);
    iir->a.assign(order + 1, 0.0);
    for (int i = 0; i <= order; ++i) {
        iir->b[i] = taps[i] / a0;
        iir->a[i] = taps[order + 1 + i] / a0;
    }
    // IirFilter chooses the cascade by this vector, so a state used earlier for biquads must drop
    // it.
    iir->sections.clear();
    iir->z.assign(order + 1, 0.0);
    return true;
}

bool IirInitBq(IirState* iir, const float* taps, int sections) {
    if (!iir || !taps || sections < 1) return false;
    iir->order = 0;
    iir->b.clear();
    iir->a.clear();
    iir->sections.assign(5 * sections, 0.0);
    for (int s = 0; s < sections; ++s) {
        const float* t = taps + 6 * s;
        if (t[3] == 0.0f) return false;
        const double a0 = t[3];
        double* c = &iir->sections[5 * s];
        // Stored as b0 b1 b2 a1 a2, all divided by a0: 2 0 0 2 -1 0 becomes 1 0 0 -0.5 0.
        c[0] = t[0] / a0;
        c[1] = t[1] / a0;
        c[2] = t[2] / a0;
        c[3] = t[4] / a0;
        c[4] = t[5] / a0;
    }
    iir->z.assign(2 * sections, 0.0);
    return true;
}

void IirReset(IirState* iir) {
    if (iir) std::fill(iir->z.begin(), iir->z.end(), 0.0);
}

void IirFilter(IirState* iir, const float* in, float* out, int n) {
    if (!iir || !in || !out || n <= 0) return;
    if (!iir->sections.empty()) {
        const int count = static_cast<int>(iir->sections.size() / 5);
        for (int k = 0; k < n; ++k) {
            double x = in[k];
            for (int s = 0; s < count; ++s) {
                const double* c = &iir->sections[5 * s];
                double* z = &iir->z[2 * s];
                // Transposed direct form II.
                const double y = c[0] * x + z[0];
                // z[0] takes the old z[1], so z[1] must be updated after it.
                z[0] = c[1] * x - c[3] * y + z[1];
                z[1] = c[2] * x - c[4] * y;
                x = y;
            }
            out[k] = static_cast<float>(x);
        }
        return;
    }
    const int order = iir->order;
    double* z = iir->z.data();
    for (int k = 0; k < n; ++k) {
        const double x = in[k];
        const double y = iir->b[0] * x + (order > 0 ? z[0] : 0.0);
        // Ascending order matters: each z[i] needs z[i + 1] from the previous sample. Order 0 has
        // no delays and is a plain gain.
        for (int i = 0; i + 1 < order; ++i) z[i] = iir->b[i + 1] * x - iir->a[i + 1] * y + z[i + 1];
        if (order > 0) z[order - 1] = iir->b[order] * x - iir->a[order] * y;
        out[k] = static_cast<float>(y);
    }
}

void VectorSqrt(const float* in, float* out, int n) {
    if (!in || !out) return;
    for (int i = 0; i < n; ++i) out[i] = in[i] > 0.0f ? std::sqrt(in[i]) : 0.0f;
}

void VectorThreshold(float* data, int n, float level, ThresholdKind kind) {
    if (!data) return;
    if (kind == kThresholdLT) {
        for (int i = 0; i < n; ++i)
            if (data[i] < level) data[i] = level;
    } else {
        for (int i = 0; i < n; ++i)
            if (data[i] > level) data[i] = level;
    }
}

void VectorMultiply(const float* factor, float* data, int n) {
    if (!factor || !data) return;
    for (int i = 0; i < n; ++i) data[i] *= factor[i];
}

void VectorScale(float* data, int n, float value) {
    if (!data) return;
    for (int i = 0; i < n; ++i) data[i] *= value;
}

void VectorMultiplyComplex(const float* factor, float* data, int n) {
    if (!factor || !data) return;
    for (int k = 0; k < n; ++k) {
        // Both parts are loaded first because data[2k] is overwritten before the imaginary part is
        // computed. (1, 2) times (3, 4) gives (-5, 10).
        const float xr = data[2 * k], xi = data[2 * k + 1];
        const float hr = factor[2 * k], hi = factor[2 * k + 1];
        data[2 * k] = xr * hr - xi * hi;
        data[2 * k + 1] = xi * hr + xr * hi;
    }
}

}  // namespace plat::dsp
