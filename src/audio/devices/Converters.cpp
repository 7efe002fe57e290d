// Sample format converters and dither.
#include "audio/devices/Converters.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "audio/kernels/Dither.h"
#include "audio/kernels/PowrDither.h"
#include "platform/dsp/Rand.h"

namespace {

constexpr int32_t kChunk = 40000;

// Round to nearest in the current rounding mode, clipped; a NaN gives 0 (silence; the
// four-value conversion's 0x80000000 has the same low 16 and 24 bits).
inline int32_t RoundClip(double v, int32_t lo, int32_t hi) {
    const double r = std::nearbyint(v);
    if (std::isnan(r)) return 0;
    if (r < lo) return lo;
    if (r > hi) return hi;
    return static_cast<int32_t>(r);
}

// A random table start: rand() x range / 32767 in 32-bit integers.
inline int32_t RandomStart(int32_t range) { return plat::dsp::CRand() * range / 32767; }

inline void Store24(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    p[2] = static_cast<uint8_t>((v >> 16) & 0xFF);
}

bool UsePowr(CPOWrDither* left) { return DitherMode.load() >= kDitherPowr1 && left != nullptr; }

// Runs `convert(i, noise)` over count samples in chunks with fresh random table starts.
template <class Noisy>
void NoisyLoop(int32_t count, int32_t startRange, Noisy noisyFn) {
    const float* table = DitherNoiseTable();
    for (int32_t done = 0; done < count;) {
        const int32_t n = count - done < kChunk ? count - done : kChunk;
        int32_t idx = RandomStart(startRange);
        for (int32_t i = 0; i < n; ++i) noisyFn(done + i, table[idx++]);
        done += n;
    }
}

// Runs `convert(i, noise)` over count samples: plain, or as NoisyLoop does.
template <class Plain, class Noisy>
void DitherLoop(int32_t count, bool plain, int32_t startRange, Plain plainFn, Noisy noisyFn) {
    if (plain) {
        for (int32_t i = 0; i < count; ++i) plainFn(i);
        return;
    }
    NoisyLoop(count, startRange, noisyFn);
}

// Four values times `scale`, clipped to [lo, hi] and rounded to the nearest integer
// (ties to even, the processor's rounding). Clipping before rounding gives what
// rounding and then clipping gives, the limits being whole numbers. A NaN passes
// the clip (the operand order keeps it) and converts to 0x80000000, whose low 16
// and 24 bits are 0: the scalar conversion's result.
inline __m128i RoundClip4(__m128 v, __m128 scale, __m128 lo, __m128 hi) {
    return _mm_cvtps_epi32(_mm_max_ps(lo, _mm_min_ps(hi, _mm_mul_ps(v, scale))));
}

// The last 1-4 values of a block as a vector, the rest zero.
inline __m128 LoadTail(const float* s, int32_t n) {
    float tail[4] = {};
    std::memcpy(tail, s, static_cast<size_t>(n) * sizeof(float));
    return _mm_loadu_ps(tail);
}

// Four values of s and of the dither noise z as two pairs of doubles: the factor
// `scale` on each value, then the noise scaled by `noiseScale` added (the scalar
// formula value * scale + noise * noiseScale, in double precision), or with
// `noiseFirst` (noise + value * scale) * noiseScale; clipped to [lo, hi] and rounded
// to the nearest integer in the processor's rounding, as RoundClip does. A NaN
// passes the clip and converts to 0x80000000, as the scalar conversion does.
template <bool noiseFirst>
inline __m128i DitherRoundClip4(const float* s, const float* z, __m128d scale, __m128d noiseScale, __m128d lo,
                                __m128d hi) {
    const __m128 v = _mm_loadu_ps(s), n = _mm_loadu_ps(z);
    __m128d x[2];
    const __m128d vs[2] = {_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v))};
    const __m128d ns[2] = {_mm_cvtps_pd(n), _mm_cvtps_pd(_mm_movehl_ps(n, n))};
    for (int32_t k = 0; k < 2; ++k) {
        const __m128d scaled = _mm_mul_pd(vs[k], scale);
        x[k] = noiseFirst ? _mm_mul_pd(_mm_add_pd(ns[k], scaled), noiseScale)
                          : _mm_add_pd(scaled, _mm_mul_pd(ns[k], noiseScale));
        x[k] = _mm_max_pd(lo, _mm_min_pd(hi, x[k]));
    }
    return _mm_unpacklo_epi64(_mm_cvtpd_epi32(x[0]), _mm_cvtpd_epi32(x[1]));
}

// One chunk of the 24-bit dithered conversion: s[i] * 2^23 + noise[i] / 256, four
// values a step (the noise's division by 256 is exact as a product by 1/256).
void DitheredRun24(uint8_t* t, const float* s, const float* noise, int32_t n) {
    const __m128d scale = _mm_set1_pd(8388608.0), noiseScale = _mm_set1_pd(1.0 / 256.0);
    const __m128d lo = _mm_set1_pd(-8388608.0), hi = _mm_set1_pd(8388607.0);
    const __m128i low = _mm_set1_epi64x(0xFFFFFF), high = _mm_set1_epi64x(0xFFFFFF000000);
    int32_t i = 0;
    // Stored as FloatToInt24Plain stores: the last 1-4 values one by one.
    for (; i + 4 < n; i += 4, t += 12) {
        const __m128i w = DitherRoundClip4<false>(s + i, noise + i, scale, noiseScale, lo, hi);
        const __m128i pairs = _mm_or_si128(_mm_and_si128(w, low), _mm_and_si128(_mm_srli_epi64(w, 8), high));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(t), pairs);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(t + 6), _mm_unpackhi_epi64(pairs, pairs));
    }
    for (; i < n; ++i, t += 3) Store24(t, RoundClip(s[i] * 8388608.0 + noise[i] / 256.0, -8388608, 8388607));
}

// One chunk of the 16-bit dithered conversion: (noise[i] + s[i] * 2^23) / 256.
void DitheredRun16(int16_t* t, const float* s, const float* noise, int32_t n) {
    const __m128d scale = _mm_set1_pd(8388608.0), noiseScale = _mm_set1_pd(1.0 / 256.0);
    const __m128d lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = DitherRoundClip4<true>(s + i, noise + i, scale, noiseScale, lo, hi);
        const __m128i b = DitherRoundClip4<true>(s + i + 4, noise + i + 4, scale, noiseScale, lo, hi);
        // The low 16 bits of each value, sign-extended so that the saturating pack
        // keeps them (a NaN's 0x80000000 gives 0, as the scalar conversion does).
        auto low16 = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), _mm_packs_epi32(low16(a), low16(b)));
    }
    for (; i < n; ++i) t[i] = static_cast<int16_t>(RoundClip((noise[i] + s[i] * 8388608.0) / 256.0, -32768, 32767));
}

}  // namespace

void FloatToInt24Plain(uint8_t* t, const float* s, int32_t count) {
    const __m128 scale = _mm_set1_ps(8388608.0f), lo = _mm_set1_ps(-8388608.0f), hi = _mm_set1_ps(8388607.0f);
    const __m128i low = _mm_set1_epi64x(0xFFFFFF), high = _mm_set1_epi64x(0xFFFFFF000000);
    int32_t i = 0;
    // Four values a step: each pair's two 3-byte values side by side in 6 bytes of a
    // 64-bit lane, the lanes stored 6 bytes apart. A store's 2 spare bytes fall on the
    // next value's place, so the last 1-4 values are stored one by one.
    for (; i + 4 < count; i += 4, t += 12) {
        const __m128i w = RoundClip4(_mm_loadu_ps(s + i), scale, lo, hi);
        const __m128i pairs = _mm_or_si128(_mm_and_si128(w, low), _mm_and_si128(_mm_srli_epi64(w, 8), high));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(t), pairs);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(t + 6), _mm_unpackhi_epi64(pairs, pairs));
    }
    if (i < count) {
        alignas(16) int32_t w[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(w), RoundClip4(LoadTail(s + i, count - i), scale, lo, hi));
        for (int32_t k = 0; k < count - i; ++k) Store24(t + 3 * k, w[k]);
    }
}

void FloatToInt16Plain(uint8_t* t, const float* s, int32_t count) {
    const __m128 scale = _mm_set1_ps(32768.0f), lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
    // The low 16 bits of each value, sign-extended so that the saturating pack keeps them.
    auto low16 = [](__m128i v) { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); };
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = low16(RoundClip4(_mm_loadu_ps(s + i), scale, lo, hi));
        const __m128i b = low16(RoundClip4(_mm_loadu_ps(s + i + 4), scale, lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 2 * i), _mm_packs_epi32(a, b));
    }
    for (; i < count; i += 4) {
        const int32_t n = count - i < 4 ? count - i : 4;
        alignas(16) int16_t w[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(w),
                        _mm_packs_epi32(low16(RoundClip4(LoadTail(s + i, n), scale, lo, hi)), _mm_setzero_si128()));
        std::memcpy(t + 2 * i, w, static_cast<size_t>(n) * 2);
    }
}

int32_t ReadInt24(const uint8_t* p) {
    int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    if (v & 0x800000) v -= 0x1000000;
    return v;
}

void FloatToShortDither(int16_t* t, const float* s, int32_t count, CPOWrDither* left, CPOWrDither* right) {
    if (!t || !s || count <= 0) return;
    const int32_t mode = DitherMode.load();
    if (mode != kDitherNone && UsePowr(left)) {
        if (right) {
            left->ConvertTo16(s, t, count / 2, 2);
            right->ConvertTo16(s + 1, t + 1, count / 2, 2);
        } else {
            left->ConvertTo16(s, t, count, 1);
        }
        return;
    }
    if (mode == kDitherNone) {
        FloatToInt16Plain(reinterpret_cast<uint8_t*>(t), s, count);
        return;
    }
    const float* table = DitherNoiseTable();
    for (int32_t done = 0; done < count;) {
        const int32_t n = count - done < kChunk ? count - done : kChunk;
        DitheredRun16(t + done, s + done, table + RandomStart(kChunk), n);
        done += n;
    }
}

void FloatToByteDither(uint8_t* t, const float* s, int32_t count, CPOWrDither* left, CPOWrDither* right) {
    if (!t || !s || count <= 0) return;
    const int32_t mode = DitherMode.load();
    if (mode != kDitherNone && UsePowr(left)) {
        if (right) {
            left->ConvertTo8(s, t, count / 2, 2);
            right->ConvertTo8(s + 1, t + 1, count / 2, 2);
        } else {
            left->ConvertTo8(s, t, count, 1);
        }
        return;
    }
    DitherLoop(
        count, mode == kDitherNone, kChunk,
        [&](int32_t i) { t[i] = static_cast<uint8_t>(RoundClip(s[i] * 128.0, -128, 127) + 128); },
        [&](int32_t i, float noise) {
            t[i] = static_cast<uint8_t>(RoundClip((noise + s[i] * 8388608.0) / 65536.0, -128, 127) + 128);
        });
}

int32_t DitherDrawsOfConversion(int32_t count) {
    if (count <= 0 || DitherMode.load() == kDitherNone) return 0;
    return (count + kChunk - 1) / kChunk;
}

void ConvertFloatBlockForOutput(uint8_t* target, const float* source, int32_t tOff, int32_t sOff, int32_t count,
                                CPOWrDither* left, CPOWrDither* right, int32_t noDither) {
    if (!target || !source || count <= 0) return;
    uint8_t* t = target + 3 * static_cast<int64_t>(tOff);
    const float* s = source + sOff;
    const int32_t mode = DitherMode.load();
    const bool plain = noDither || mode == kDitherNone;
    if (!plain && UsePowr(left)) {
        if (right) {
            left->ConvertTo24(s, t, count / 2, 2);
            right->ConvertTo24(s + 1, t + 3, count / 2, 2);
        } else {
            left->ConvertTo24(s, t, count, 1);
        }
        return;
    }
    if (plain) {
        FloatToInt24Plain(t, s, count);
        return;
    }
    const float* table = DitherNoiseTable();
    for (int32_t done = 0; done < count;) {
        const int32_t n = count - done < kChunk ? count - done : kChunk;
        DitheredRun24(t + 3 * static_cast<int64_t>(done), s + done, table + RandomStart(20000), n);
        done += n;
    }
}

void FloatToInt32Dither(int32_t* target, const float* source, int32_t tOff, int32_t sOff, int32_t count,
                        CPOWrDither* left, CPOWrDither* right, int32_t noDither) {
    if (!target || !source || count <= 0) return;
    int32_t* t = target + tOff;
    const float* s = source + sOff;
    const int32_t mode = DitherMode.load();
    const bool plain = noDither || mode == kDitherNone;
    if (!plain && UsePowr(left)) {
        if (right) {
            left->ConvertTo32(s, t, count / 2, 2);
            right->ConvertTo32(s + 1, t + 1, count / 2, 2);
        } else {
            left->ConvertTo32(s, t, count, 1);
        }
        return;
    }
    DitherLoop(
        count, plain, kChunk,
        [&](int32_t i) { t[i] = 2 * RoundClip(s[i] * 1073741824.0, -1073741824, 1073741823); },
        [&](int32_t i, float noise) {
            t[i] = 2 * RoundClip(s[i] * 1073741824.0 + noise / 256.0, -1073741824, 1073741823);
        });
}

void Expand8To16(int16_t* t, const uint8_t* s, int32_t count, int32_t shift, int32_t isUnsigned) {
    if (!t || !s) return;
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t v = isUnsigned ? int32_t{s[i]} - 128 : int32_t{static_cast<int8_t>(s[i])};
        t[i] = static_cast<int16_t>(v * (1 << shift));
    }
}

void ShortToFloat(float* t, const int16_t* s, int32_t count) {
    if (!t || !s) return;
    for (int32_t i = 0; i < count; ++i) t[i] = s[i] * (1.0f / 32768.0f);
}

void ShortToFloatBackward(float* t, const int16_t* s, int32_t count) {
    if (!t || !s) return;
    for (int32_t i = count - 1; i >= 0; --i) t[i] = s[i] * (1.0f / 32768.0f);
}

void SplitShortStereoToFloat(float* l, float* r, const int16_t* s, int32_t frames) {
    if (!l || !r || !s) return;
    for (int32_t i = 0; i < frames; ++i) {
        l[i] = s[2 * i] * (1.0f / 32768.0f);
        r[i] = s[2 * i + 1] * (1.0f / 32768.0f);
    }
}

void ByteToFloat(float* t, const uint8_t* s, int32_t count, int32_t isUnsigned) {
    if (!t || !s) return;
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t v = isUnsigned ? int32_t{s[i]} - 128 : int32_t{static_cast<int8_t>(s[i])};
        t[i] = v * (1.0f / 128.0f);
    }
}

void CopyShortSamples(int16_t* t, const int16_t* s, int32_t count) {
    if (t && s && t != s && count > 0) std::memmove(t, s, sizeof(int16_t) * static_cast<size_t>(count));
}

void CopyFloatSamples(float* t, const float* s, int32_t count) {
    if (t && s && t != s && count > 0) std::memmove(t, s, sizeof(float) * static_cast<size_t>(count));
}

void InterleaveInt24(uint8_t* t, const uint8_t* l, const uint8_t* r, int32_t frames) {
    if (!t || !l || !r) return;
    for (int32_t i = 0; i < frames; ++i) {
        std::memcpy(t + 6 * i, l + 3 * i, 3);
        std::memcpy(t + 6 * i + 3, r + 3 * i, 3);
    }
}

void InterleaveInt32(int32_t* t, const int32_t* l, const int32_t* r, int32_t frames) {
    if (!t || !l || !r) return;
    for (int32_t i = 0; i < frames; ++i) {
        t[2 * i] = l[i];
        t[2 * i + 1] = r[i];
    }
}

void ShortToInt24(uint8_t* t, const int16_t* s, int32_t count) {
    if (!t || !s) return;
    for (int32_t i = count - 1; i >= 0; --i) {
        const uint16_t v = static_cast<uint16_t>(s[i]);
        t[3 * i] = 0;
        t[3 * i + 1] = static_cast<uint8_t>(v & 0xFF);
        t[3 * i + 2] = static_cast<uint8_t>(v >> 8);
    }
}

void ShortToInt32(int32_t* t, const int16_t* s, int32_t count) {
    if (!t || !s) return;
    for (int32_t i = count - 1; i >= 0; --i) t[i] = static_cast<int32_t>(static_cast<uint32_t>(s[i]) << 16);
}

void ShortToByte(uint8_t* t, const int16_t* s, int32_t count) {
    if (!t || !s) return;
    for (int32_t i = 0; i < count; ++i) t[i] = static_cast<uint8_t>((s[i] >> 8) - 128);
}

void DownmixShortStereo(int16_t* t, const int16_t* s, int32_t frames, int32_t mode) {
    if (!t || !s) return;
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t l = s[2 * i], r = s[2 * i + 1];
        switch (mode) {
            case 1: t[i] = static_cast<int16_t>(l); break;
            case 2: t[i] = static_cast<int16_t>(r); break;
            case 3: t[i] = static_cast<int16_t>((l + r) / 2); break;
            case 4: t[2 * i] = t[2 * i + 1] = static_cast<int16_t>((l + r) / 2); break;
            default: return;
        }
    }
}

void DownmixFloatStereo(float* t, const float* s, int32_t frames, int32_t mode) {
    if (!t || !s) return;
    for (int32_t i = 0; i < frames; ++i) {
        const float l = s[2 * i], r = s[2 * i + 1];
        switch (mode) {
            case 1: t[i] = l; break;
            case 2: t[i] = r; break;
            case 3: t[i] = (l + r) / 2.0f; break;
            case 4: t[2 * i] = t[2 * i + 1] = (l + r) / 2.0f; break;
            default: return;
        }
    }
}
