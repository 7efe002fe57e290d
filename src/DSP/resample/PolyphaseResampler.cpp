// Rational polyphase converter: kernel design, the per-frame run and the block
// interface of the bounce.
#include "DSP/resample/PolyphaseResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/base/Progress.h"

namespace {

constexpr int kPolyKernelPadding = 20000;
constexpr int kPolyMaxFactor = 1280;
// Largest kernel the converter designs: 2^26 coefficients, 512 MB with the copy
// regrouped by phase (a 192 kHz factor at 256 taps still fits).
constexpr int64_t kPolyMaxCoefficients = int64_t{1} << 26;
// Zeros after each phase of the regrouped kernel.
constexpr int kPolyStepPad = 8;
// Input frames written into the histories at a time.
constexpr int kPolyChunk = 1024;

// Eight floats as one vector (the compiler's vector extension): one register
// where the processor has 256-bit vectors, two otherwise. Lane u of a running
// sum takes the products j = u mod 8; vectors never cross a function boundary,
// so no calling convention depends on the register width.
using PolyV8 = float __attribute__((vector_size(32)));

using PolyV4 = float __attribute__((vector_size(16)));

// The dot products and sums are always inlined: they take the instruction set of
// the build of the run that calls them.
#define POLY_INLINE inline __attribute__((always_inline))

// The eight lanes u of a sum added as ((u0 + u4) + (u2 + u6)) + ((u1 + u5) + (u3 + u7)).
POLY_INLINE float PolySum8(const PolyV8& u) {
    const PolyV4 v = __builtin_shufflevector(u, u, 0, 1, 2, 3) + __builtin_shufflevector(u, u, 4, 5, 6, 7);
    return (v[0] + v[2]) + (v[1] + v[3]);
}

// Sum of a[j] x b[j] for j < n. The products go to four vector sums by their
// block of eight (block i to sum i mod 4), lane u of a sum taking j = u mod 8; the
// four are added as (s0 + s2) + (s1 + s3), then their lanes as PolySum8. The order is
// fixed by j alone, so a result never depends on how the input was split into
// blocks, nor on the register width; four sums keep four additions in flight
// instead of waiting on one. n is a multiple of 8 (the phases are padded).

// Adds the products of eight values of a and b into acc (vectors stay inside the
// caller: no vector crosses a function boundary once inlined).
#define POLY_MAC8(acc, a, b)             \
    do {                                 \
        PolyV8 x_, y_;                   \
        std::memcpy(&x_, (a), sizeof x_); \
        std::memcpy(&y_, (b), sizeof y_); \
        (acc) += x_ * y_;                \
    } while (0)

POLY_INLINE float PolyDot(const float* a, const float* b, int n) {
    const PolyV8 z = {0, 0, 0, 0, 0, 0, 0, 0};
    PolyV8 s0 = z, s1 = z, s2 = z, s3 = z;
    int j = 0;
    for (; j + 32 <= n; j += 32) {
        POLY_MAC8(s0, a + j, b + j);
        POLY_MAC8(s1, a + j + 8, b + j + 8);
        POLY_MAC8(s2, a + j + 16, b + j + 16);
        POLY_MAC8(s3, a + j + 24, b + j + 24);
    }
    if (j + 8 <= n) {
        POLY_MAC8(s0, a + j, b + j);
        j += 8;
    }
    if (j + 8 <= n) {
        POLY_MAC8(s1, a + j, b + j);
        j += 8;
    }
    if (j + 8 <= n) POLY_MAC8(s2, a + j, b + j);
    return PolySum8((s0 + s2) + (s1 + s3));
}

// Stereo form of Dot: both channels' histories against one set of taps.
POLY_INLINE void PolyDot2(const float* l, const float* r, const float* h, int n, float& outL, float& outR) {
    const PolyV8 z = {0, 0, 0, 0, 0, 0, 0, 0};
    PolyV8 l0 = z, l1 = z, l2 = z, l3 = z, r0 = z, r1 = z, r2 = z, r3 = z;
    int j = 0;
    for (; j + 32 <= n; j += 32) {
        POLY_MAC8(l0, l + j, h + j);
        POLY_MAC8(r0, r + j, h + j);
        POLY_MAC8(l1, l + j + 8, h + j + 8);
        POLY_MAC8(r1, r + j + 8, h + j + 8);
        POLY_MAC8(l2, l + j + 16, h + j + 16);
        POLY_MAC8(r2, r + j + 16, h + j + 16);
        POLY_MAC8(l3, l + j + 24, h + j + 24);
        POLY_MAC8(r3, r + j + 24, h + j + 24);
    }
    if (j + 8 <= n) {
        POLY_MAC8(l0, l + j, h + j);
        POLY_MAC8(r0, r + j, h + j);
        j += 8;
    }
    if (j + 8 <= n) {
        POLY_MAC8(l1, l + j, h + j);
        POLY_MAC8(r1, r + j, h + j);
        j += 8;
    }
    if (j + 8 <= n) {
        POLY_MAC8(l2, l + j, h + j);
        POLY_MAC8(r2, r + j, h + j);
    }
    outL = PolySum8((l0 + l2) + (l1 + l3));
    outR = PolySum8((r0 + r2) + (r1 + r3));
}

// Sixteen floats as one vector: two neighbouring running sums of the narrow form
// side by side (lanes 0-7 the sum of blocks i mod 4 = 0, lanes 8-15 of those = 1,
// and likewise for 2 and 3). One register on processors with 512-bit vectors.
using PolyV16 = float __attribute__((vector_size(64)));

// Adds the products of sixteen values of a and b into acc.
#define POLY_MAC16(acc, a, b)             \
    do {                                  \
        PolyV16 x_, y_;                   \
        std::memcpy(&x_, (a), sizeof x_); \
        std::memcpy(&y_, (b), sizeof y_); \
        (acc) += x_ * y_;                 \
    } while (0)

// Adds the products of eight values into the low half of acc; the high half gets
// -0, which leaves every value as it was (-0 included).
#define POLY_MAC8_LOW(acc, a, b)                                                                                \
    do {                                                                                                        \
        PolyV8 x_, y_;                                                                                          \
        std::memcpy(&x_, (a), sizeof x_);                                                                       \
        std::memcpy(&y_, (b), sizeof y_);                                                                       \
        const PolyV8 p_ = x_ * y_;                                                                              \
        const PolyV8 m_ = {-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f};                              \
        (acc) += __builtin_shufflevector(p_, m_, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);         \
    } while (0)

// The four sums of the narrow form held as two wide ones, added in the same
// order: (s0 + s2) + (s1 + s3), then the lanes as PolySum8.
POLY_INLINE float PolySum16(const PolyV16& a01, const PolyV16& a23) {
    const PolyV16 t = a01 + a23;
    return PolySum8(__builtin_shufflevector(t, t, 0, 1, 2, 3, 4, 5, 6, 7) +
                    __builtin_shufflevector(t, t, 8, 9, 10, 11, 12, 13, 14, 15));
}

// Both channels' sums at once: the same additions as PolySum16 on each, the left
// channel's lanes beside the right one's.
POLY_INLINE void PolySum16Pair(const PolyV16& l01, const PolyV16& l23, const PolyV16& r01, const PolyV16& r23, float& outL,
                          float& outR) {
    const PolyV16 tl = l01 + l23, tr = r01 + r23;
    const PolyV16 u = __builtin_shufflevector(tl, tr, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) +
                      __builtin_shufflevector(tl, tr, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    const PolyV8 v = __builtin_shufflevector(u, u, 0, 1, 2, 3, 8, 9, 10, 11) +
                     __builtin_shufflevector(u, u, 4, 5, 6, 7, 12, 13, 14, 15);
    const PolyV4 w = __builtin_shufflevector(v, v, 0, 1, 4, 5) + __builtin_shufflevector(v, v, 2, 3, 6, 7);
    outL = w[0] + w[1];
    outR = w[2] + w[3];
}

// Dot and Dot2 on sixteen-float vectors: the very same products and additions
// (bit for bit the same results), half the instructions where the vectors are
// 512 bits wide.
POLY_INLINE void PolyDotWide(const float* a, const float* b, int n, float& out) {
    const PolyV16 z = {};
    PolyV16 s01 = z, s23 = z;
    int j = 0;
    for (; j + 32 <= n; j += 32) {
        POLY_MAC16(s01, a + j, b + j);
        POLY_MAC16(s23, a + j + 16, b + j + 16);
    }
    if (j + 16 <= n) {
        POLY_MAC16(s01, a + j, b + j);
        j += 16;
        if (j + 8 <= n) POLY_MAC8_LOW(s23, a + j, b + j);
    } else if (j + 8 <= n) {
        POLY_MAC8_LOW(s01, a + j, b + j);
    }
    out = PolySum16(s01, s23);
}

POLY_INLINE void PolyDot2Wide(const float* l, const float* r, const float* h, int n, float& outL, float& outR) {
    const PolyV16 z = {};
    PolyV16 l01 = z, l23 = z, r01 = z, r23 = z;
    int j = 0;
    for (; j + 32 <= n; j += 32) {
        POLY_MAC16(l01, l + j, h + j);
        POLY_MAC16(r01, r + j, h + j);
        POLY_MAC16(l23, l + j + 16, h + j + 16);
        POLY_MAC16(r23, r + j + 16, h + j + 16);
    }
    if (j + 16 <= n) {
        POLY_MAC16(l01, l + j, h + j);
        POLY_MAC16(r01, r + j, h + j);
        j += 16;
        if (j + 8 <= n) {
            POLY_MAC8_LOW(l23, l + j, h + j);
            POLY_MAC8_LOW(r23, r + j, h + j);
        }
    } else if (j + 8 <= n) {
        POLY_MAC8_LOW(l01, l + j, h + j);
        POLY_MAC8_LOW(r01, r + j, h + j);
    }
    PolySum16Pair(l01, l23, r01, r23, outL, outR);
}

#undef POLY_MAC8
#undef POLY_INLINE
#undef POLY_MAC16
#undef POLY_MAC8_LOW

inline int16_t PolyTruncate16(float v) {
    if (!(v > -32768.0f)) return -32768;
    if (v > 32767.0f) return 32767;
    return static_cast<int16_t>(v);
}

}  // namespace

int64_t GreatestCommonDivisor(int64_t a, int64_t b) {
    a = a < 0 ? -a : a;
    b = b < 0 ? -b : b;
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

int64_t LeastCommonMultiple64(int64_t a, int64_t b) {
    const int64_t g = GreatestCommonDivisor(a, b);
    return g == 0 ? 0 : a / g * b;
}

int LeastCommonMultiple(int a, int b) { return static_cast<int>(LeastCommonMultiple64(a, b)); }

bool RateFactorsTooLarge(int sourceRate, int targetRate) {
    if (sourceRate <= 0 || targetRate <= 0) return true;
    const int64_t lcm = LeastCommonMultiple64(sourceRate, targetRate);
    if (lcm > std::numeric_limits<int32_t>::max()) return true;
    return lcm / sourceRate > kPolyMaxFactor || lcm / targetRate > kPolyMaxFactor;
}

void MakeResampleWindow(float* values, int n) {
    for (int i = 0; i < n; ++i)
        values[i] = static_cast<float>(0.5 - 0.46 * std::cos(2.0 * M_PI * i / (n > 1 ? n - 1 : 1)));
}

double SincValue(double x) { return std::fabs(x) < 1e-50 ? 1.0 : std::sin(x) / x; }

void DesignResampleKernel(float* kernel, int n, double cutoff) {
    std::fill(kernel, kernel + n + kPolyKernelPadding, 0.0f);
    if (n <= 0) return;
    std::vector<float> w(static_cast<size_t>(n));
    MakeResampleWindow(w.data(), n);
    const int half = n / 2;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        kernel[i] = static_cast<float>(SincValue((i - half) * cutoff * M_PI) * w[static_cast<size_t>(i)] / (2.0 * cutoff));
        sum += kernel[i];
    }
    const double scale = sum != 0.0 ? 0.9999 / sum : 0.0;
    for (int i = 0; i < n; ++i) kernel[i] = static_cast<float>(kernel[i] * scale);
}

int TapsForQuality(int quality) {
    switch (quality) {
        case 1: return 0;
        case 2: return 32;
        case 4: return 256;
        case 5: return 1024;
        default: return 64;
    }
}

void FreeResampleBuffers(ResampleBuffers& b) {
    std::vector<float>().swap(b.kernel);
    std::vector<float>().swap(b.phases);
    std::vector<float>().swap(b.ringLeft);
    std::vector<float>().swap(b.ringRight);
    std::vector<float>().swap(b.floatIn);
    std::vector<float>().swap(b.floatOut);
    std::vector<int16_t>().swap(b.shortIn);
    std::vector<int16_t>().swap(b.shortOut);
    b.valid = false;
}

namespace {

bool PolyAllocCommon(ResampleSetup& s, ResampleBuffers& b) {
    try {
        b.kernel.assign(static_cast<size_t>(s.filterLength + kPolyKernelPadding), 0.0f);
        b.phases.assign(static_cast<size_t>(s.L) * (s.taps + kPolyStepPad) + 1, 0.0f);
        const size_t ring = kPolyChunk + static_cast<size_t>(std::max(1, s.taps)) + kPolyStepPad;
        b.ringLeft.assign(ring, 0.0f);
        b.ringRight.assign(ring, 0.0f);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

bool AllocResampleFloatBuffers(ResampleSetup& s, ResampleBuffers& b) {
    if (!PolyAllocCommon(s, b)) return false;
    try {
        b.floatIn.assign(2 * static_cast<size_t>(b.blockSize), 0.0f);
        b.floatOut.assign(2 * static_cast<size_t>(b.outBlockSize + 16), 0.0f);
    } catch (...) {
        return false;
    }
    return true;
}

bool AllocResampleShortBuffers(ResampleSetup& s, ResampleBuffers& b) {
    if (!PolyAllocCommon(s, b)) return false;
    try {
        b.shortIn.assign(2 * static_cast<size_t>(b.blockSize), 0);
        b.shortOut.assign(2 * static_cast<size_t>(b.outBlockSize + 16), 0);
    } catch (...) {
        return false;
    }
    return true;
}

bool PreparePolyphaseResampler(ResampleSetup& s, ResampleBuffers& b, bool sixteenBit) {
    s.outputCount = 0;
    s.firstBlock = 1;
    FreeResampleBuffers(b);
    if (s.sourceRate <= 0 || s.targetRate <= 0 || s.taps <= 0) return false;
    // Any pair of rates converts exactly while their common multiple fits 32 bits
    // and the kernel (L x taps coefficients, held twice: as designed and regrouped
    // by phase) stays within kPolyMaxCoefficients; 44100 to 44101 Hz, for one, has
    // L = 44101 and 2.8 million coefficients at 64 taps. Other pairs are refused.
    const int64_t lcm64 = LeastCommonMultiple64(s.sourceRate, s.targetRate);
    if (lcm64 <= 0 || lcm64 > std::numeric_limits<int32_t>::max()) return false;
    if (lcm64 / s.sourceRate * s.taps > kPolyMaxCoefficients) return false;
    const int lcm = static_cast<int>(lcm64);
    s.ratio = static_cast<double>(s.targetRate) / s.sourceRate;
    s.L = lcm / s.sourceRate;
    s.M = lcm / s.targetRate;
    s.filterLength = s.L * s.taps;
    b.outBlockSize = static_cast<int>(b.blockSize * s.ratio);
    const bool ok = sixteenBit ? AllocResampleShortBuffers(s, b) : AllocResampleFloatBuffers(s, b);
    if (!ok) return false;
    double cutoff;
    if (s.targetRate <= s.sourceRate) {
        s.Q = -s.M;
        cutoff = 1.0 / s.M;
    } else {
        s.Q = 0;
        cutoff = 1.0 / s.L;
    }
    s.P = 0;
    DesignResampleKernel(b.kernel.data(), s.filterLength, cutoff);
    for (int p = 0; p < s.L; ++p)
        for (int k = 0; k < s.taps; ++k)
            b.phases[static_cast<size_t>(p) * (s.taps + kPolyStepPad) + k] =
                b.kernel[static_cast<size_t>(p + k * s.L)];
    b.pendingDrop = 0;
    b.valid = true;
    return true;
}

namespace {

// The per-frame run; Wide takes the sixteen-float dot products.
template <bool Wide>
__attribute__((always_inline)) inline void PolyRunFrames(int frames, ResampleSetup& s, ResampleBuffers& b,
                                                         const float* floatIn, const int16_t* shortIn,
                                                         float* floatOut, int16_t* shortOut, bool mono) {
    const int L = s.L, M = s.M, taps = s.taps, len = s.filterLength;
    const float gain = static_cast<float>(L);
    const bool up = M < L;
    float* histL = b.ringLeft.data();
    float* histR = b.ringRight.data();
    const size_t keep = static_cast<size_t>(taps) + kPolyStepPad;
    int out = 0;
    bool stopped = false;
    for (int first = 0; first < frames && !stopped;) {
        // A chunk of input is written into the histories before any output reads
        // it (newest first: frame first + i at kPolyChunk - 1 - i), so no read
        // waits on a store of the frame just taken.
        const int count = std::min(frames - first, kPolyChunk);
        for (int i = 0; i < count; ++i) {
            const int f = first + i;
            const size_t at = static_cast<size_t>(kPolyChunk - 1 - i);
            if (mono) {
                histL[at] = shortIn ? static_cast<float>(shortIn[f]) : floatIn[f];
            } else {
                histL[at] = (shortIn ? static_cast<float>(shortIn[2 * f]) : floatIn[2 * f]) * gain;
                histR[at] = (shortIn ? static_cast<float>(shortIn[2 * f + 1]) : floatIn[2 * f + 1]) * gain;
            }
        }
        int used = 0;
        for (; used < count; ++used) {
        if (b.stopsOnAbort && KeepRunning == 0) {
            stopped = true;
            break;
        }
        s.P += L;
        const float* ringL = histL + (kPolyChunk - 1 - used);
        const float* ringR = histR + (kPolyChunk - 1 - used);
        for (;;) {
            int64_t phase;
            if (up) {
                if (!(s.Q < s.P + L)) break;
                s.Q += M;
                phase = s.Q - s.P;
            } else {
                if (!(s.Q + M - s.P < L)) break;
                s.Q += M;
                phase = L + s.Q - s.P;
            }
            phase = std::clamp<int64_t>(phase, 0, len);
            // kernel[phase + k L] = phases[p][k + shift]: the newest values meet
            // the taps from `shift` on; taps past the kernel's end are zeros.
            // phase / L and phase % L; the phase is nearly always below 2 L.
            int p, shift;
            if (phase < L) {
                p = static_cast<int>(phase);
                shift = 0;
            } else if (phase < 2 * static_cast<int64_t>(L)) {
                p = static_cast<int>(phase) - L;
                shift = 1;
            } else {
                p = static_cast<int>(phase % L);
                shift = static_cast<int>(phase / L);
            }
            // The taps past n are zeros of the phase's padding: the products run
            // in whole steps of 8 and the sums stay what n products give.
            const int n = taps - shift > 0 ? std::min((taps - shift + 7) & ~7, taps + kPolyStepPad - shift) : 0;
            float yl = 0.0f, yr = 0.0f;
            if (n > 0) {
                const float* h = b.phases.data() + static_cast<size_t>(p) * (taps + kPolyStepPad) + shift;
                if (Wide) {
                    if (mono) {
                        PolyDotWide(ringL, h, n, yl);
                        yl *= gain;
                    } else {
                        PolyDot2Wide(ringL, ringR, h, n, yl, yr);
                    }
                } else if (mono) {
                    yl = PolyDot(ringL, h, n) * gain;
                } else {
                    PolyDot2(ringL, ringR, h, n, yl, yr);
                }
            }
            if (mono) {
                if (floatOut) floatOut[out] = yl;
                if (shortOut) shortOut[out] = PolyTruncate16(yl);
            } else {
                if (floatOut) {
                    floatOut[2 * out] = yl;
                    floatOut[2 * out + 1] = yr;
                }
                if (shortOut) {
                    shortOut[2 * out] = PolyTruncate16(yl);
                    shortOut[2 * out + 1] = PolyTruncate16(yr);
                }
            }
            ++out;
            if (!up) break;
        }
        }
        // The newest values taken move up to where the next chunk's reads start.
        if (used > 0) {
            std::memmove(histL + kPolyChunk, histL + (kPolyChunk - used), keep * sizeof(float));
            if (!mono) std::memmove(histR + kPolyChunk, histR + (kPolyChunk - used), keep * sizeof(float));
        }
        first += used;
    }
    s.outputCount = out;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Built three times: the sixteen-float sums where the processor has 512-bit
// vectors, the eight-float ones in AVX2 or baseline registers otherwise. Every
// build adds the same products in the same order, so results do not depend on
// the processor either.
__attribute__((target("avx512f"))) void PolyRunFramesAvx512(int frames, ResampleSetup& s, ResampleBuffers& b,
                                                             const float* floatIn, const int16_t* shortIn,
                                                             float* floatOut, int16_t* shortOut, bool mono) {
    PolyRunFrames<true>(frames, s, b, floatIn, shortIn, floatOut, shortOut, mono);
}

__attribute__((target_clones("avx2", "default"))) void PolyRunFramesNarrow(int frames, ResampleSetup& s,
                                                                             ResampleBuffers& b, const float* floatIn,
                                                                             const int16_t* shortIn, float* floatOut,
                                                                             int16_t* shortOut, bool mono) {
    PolyRunFrames<false>(frames, s, b, floatIn, shortIn, floatOut, shortOut, mono);
}

bool PolyHasWideVectors() {
    static const bool wide = __builtin_cpu_supports("avx512f") != 0;
    return wide;
}
#endif

}  // namespace

void RunPolyphaseResampler(int frames, ResampleSetup& s, ResampleBuffers& b, const float* floatIn,
                           const int16_t* shortIn, float* floatOut, int16_t* shortOut, bool mono) {
    s.outputCount = 0;
    if (!b.valid || frames <= 0) return;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    if (PolyHasWideVectors())
        PolyRunFramesAvx512(frames, s, b, floatIn, shortIn, floatOut, shortOut, mono);
    else
        PolyRunFramesNarrow(frames, s, b, floatIn, shortIn, floatOut, shortOut, mono);
#else
    PolyRunFrames<false>(frames, s, b, floatIn, shortIn, floatOut, shortOut, mono);
#endif
}

ResampleSetup& PolyphaseSetup() {
    static ResampleSetup setup;
    return setup;
}

ResampleBuffers& PolyphaseBuffers() {
    static ResampleBuffers buffers;
    return buffers;
}

bool BeginStreamResample(int sourceRate, int targetRate, int blockSize, uint32_t flags) {
    ResampleSetup& s = PolyphaseSetup();
    ResampleBuffers& b = PolyphaseBuffers();
    int taps = 64;
    if (flags & 0x10000) taps = 32;
    if (flags & 0x20000) taps = 64;
    if (flags & 0x40000) taps = 256;
    if (flags & 0x80000) taps = 1024;
    s.taps = taps;
    s.sourceRate = sourceRate;
    s.targetRate = targetRate;
    b.blockSize = std::max(1, blockSize);
    if (!PreparePolyphaseResampler(s, b, false)) return false;
    // The kernel's centre lies c grid steps after the input it weighs (c = L x
    // (taps/2 + 1) upwards, L x taps/2 downwards). Dropping (int)(L/M x taps/2)
    // outputs from the prepared counters would leave the result up to a frame off
    // the input's timeline; starting the output counter so that the centre falls
    // on an output makes the delay a whole number of output frames, which are
    // dropped: output k then stands exactly at input k / ratio.
    const int64_t centre =
        s.M < s.L ? static_cast<int64_t>(s.L) * (s.taps / 2 + 1) : static_cast<int64_t>(s.L) * (s.taps / 2);
    const int64_t steps = (centre + s.M - 1) / s.M;
    s.Q = centre - steps * s.M;
    b.pendingDrop = static_cast<int>(steps - 1);
    return true;
}

namespace {

// Runs one block of interleaved stereo through the float work blocks (grown when
// a block is longer than the prepared size) and drops what is left of the
// kernel delay; returns the kept frames, which start at `first`.
int PolyRunStreamBlock(const float* in, int frames, int& first) {
    ResampleSetup& s = PolyphaseSetup();
    ResampleBuffers& b = PolyphaseBuffers();
    first = 0;
    if (!b.valid || frames <= 0) return 0;
    const size_t need = 2 * (static_cast<size_t>(std::ceil(frames * (static_cast<double>(s.L) / s.M))) + 16);
    if (b.floatOut.size() < need) b.floatOut.resize(need);
    RunPolyphaseResampler(frames, s, b, in, nullptr, b.floatOut.data(), nullptr, false);
    int n = s.outputCount;
    if (s.firstBlock) {
        const int drop = std::min(n, b.pendingDrop);
        b.pendingDrop -= drop;
        first = drop;
        n -= drop;
        s.outputCount = n;
        if (b.pendingDrop == 0) s.firstBlock = 0;
    }
    return n;
}

}  // namespace

int ResampleStreamBlock16(void* bounceState, ShortOutputConverter convert, const int16_t* in, int16_t* out, int values) {
    if (!bounceState || !convert || !in || !out || values <= 0) return 0;
    ResampleBuffers& b = PolyphaseBuffers();
    const int frames = values / 2;
    if (b.floatIn.size() < 2 * static_cast<size_t>(frames)) b.floatIn.resize(2 * static_cast<size_t>(frames));
    for (int i = 0; i < 2 * frames; ++i) b.floatIn[static_cast<size_t>(i)] = in[i];
    int first = 0;
    const int n = PolyRunStreamBlock(b.floatIn.data(), frames, first);
    if (n <= 0) return 0;
    constexpr float kScale = 1.0f / 32767.0f;
    float* o = b.floatOut.data() + 2 * static_cast<size_t>(first);
    for (int i = 0; i < 2 * n; ++i) o[i] *= kScale;
    convert(bounceState, o, out, 2 * n);
    return 4 * n;
}

int ResampleStreamBlockFloat(const float* in, float* out, int values) {
    if (!in || !out || values <= 0) return 0;
    int first = 0;
    const int n = PolyRunStreamBlock(in, values / 2, first);
    if (n <= 0) return 0;
    ResampleBuffers& b = PolyphaseBuffers();
    std::copy(b.floatOut.begin() + 2 * first, b.floatOut.begin() + 2 * (first + n), out);
    return 8 * n;
}

void EndStreamResample() { FreeResampleBuffers(PolyphaseBuffers()); }
