// Block mixer, gain, ramp, silence and flush kernels.
#include "audio/kernels/MixKernels.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "audio/render/RenderGlobals.h"

namespace {

// Copies the bits with memcpy because reading a float through an integer pointer would be
// undefined behaviour. The magnitude tests below work on these bits.
inline uint32_t Bits(float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    return u;
}
// The sign is dropped. A field e means a magnitude from 2^(e-127) up to 2^(e-126), so 1.0f gives
// 127; zero and denormals give 0, infinity and NaN 255.
inline uint32_t ExponentField(float x) { return (Bits(x) >> 23) & 0xFF; }

// The parity of index picks the clip counter, even for left and odd for right, so callers pass a
// position counted from a left value. The limits themselves, 32767 and -32768, pass uncounted.
inline int16_t Saturate16(int32_t v, int32_t index) {
    if (v > 32767) {
        ((index & 1) ? GetClipCounters().right : GetClipCounters().left)++;
        return 32767;
    }
    if (v < -32768) {
        ((index & 1) ? GetClipCounters().right : GetClipCounters().left)++;
        return -32768;
    }
    return static_cast<int16_t>(v);
}

}  // namespace

// The mask keeps the upper four exponent bits, so the test moves in steps of 16 exponents: fields
// 80 to 95 give 0x28000000 and pass, field 96 (2^-31) gives 0x30000000 and fails.
bool IsTinyFloat(float x) { return (Bits(x) & 0x78000000u) <= 0x28000000u; }
// A tiny negative value becomes +0. NaN and infinity have the largest exponent field and pass
// through unchanged.
float FlushTiny(float x) { return IsTinyFloat(x) ? 0.0f : x; }

// Eight values at a time with the processor's saturating add; a value was clamped
// where the saturated sum differs from the wrapped one. The clamps are counted in
// 16-bit lanes (even lanes left, odd lanes right) and added to the shared
// counters before a lane could overflow and at the end.
void AddSaturate16(int16_t* t, const int16_t* s, int32_t count) {
    if (count <= 0) return;
    // Overlapping buffers must go value by value. With s == t - 1, each s[i] is the t[i - 1] just
    // stored, which a load of eight values would read too early.
    const bool apart = t + count <= s || s + count <= t;
    if (!apart) {
        for (int32_t i = 0; i < count; ++i) t[i] = Saturate16(int32_t{t[i]} + s[i], i);
        return;
    }
    const __m128i one = _mm_set1_epi16(1);
    __m128i lanes = _mm_setzero_si128();
    int32_t left = 0, right = 0, pending = 0;
    // Lane parity equals sample parity because i moves in steps of eight. The lanes must be
    // cleared here, or the next flush would count the same clamps again.
    auto flush = [&] {
        alignas(16) int16_t c[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(c), lanes);
        left += c[0] + c[2] + c[4] + c[6];
        right += c[1] + c[3] + c[5] + c[7];
        lanes = _mm_setzero_si128();
        pending = 0;
    };
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i sum = _mm_adds_epi16(a, b);
        // The compare is all ones where nothing was clamped, so andnot leaves a 1 only in clamped
        // lanes. For 30000 + 10000 the saturated sum is 32767 and the wrapped one -25536, so that
        // lane counts one.
        lanes = _mm_add_epi16(lanes, _mm_andnot_si128(_mm_cmpeq_epi16(sum, _mm_add_epi16(a, b)), one));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + i), sum);
        // A block adds at most 1 to a lane, so after 32767 blocks a lane may hold the largest
        // int16_t; one more could turn it negative.
        if (++pending == 32767) flush();
    }
    flush();
    if (left) GetClipCounters().left += left;
    if (right) GetClipCounters().right += right;
    // The last one to seven values start at a multiple of eight, so i still has the right parity.
    // Saturate16 counts their clamps directly.
    for (; i < count; ++i) t[i] = Saturate16(int32_t{t[i]} + s[i], i);
}

// Gain 32768 is unity here, and 16384 turns 1000 into 500. The product is formed in 32 bits, which
// holds for gains from 0 to 65536. The shift rounds downwards, so -1 at half gain stays -1.
void AddScaledSaturate16(int16_t* t, const int16_t* s, int32_t count, int32_t gain) {
    for (int32_t i = 0; i < count; ++i) t[i] = Saturate16(int32_t{t[i]} + ((gain * int32_t{s[i]}) >> 15), i);
}

// Works out both start positions and the value count first, then takes one path by sample format
// and flags. Null or identical buffers and empty ranges leave the target untouched.
void MixBuffer(void* target, const void* source, int32_t frameOffset, int32_t frames, int32_t extraOffset,
               uint32_t flags, int32_t gain) {
    if (!target || !source || target == source || frames <= 0) return;
    const bool mono = (flags & kMixMonoToLeft) != 0;
    const bool samples = (flags & kMixCountSamples) != 0;
    // Counting in samples means one value per step on both sides, which cannot be combined with
    // spreading mono into stereo frames.
    if (samples && (flags & (kMixMonoToLeft | kMixMonoToRight))) return;
    // Values per frame of target and source.
    const int32_t tpf = samples ? 1 : 2;
    const int32_t spf = (samples || mono) ? 1 : 2;
    // Offsets are in values, so frame 10 of a stereo buffer is value 20, but value 10 of a mono
    // source. A fixed side starts at its buffer's beginning whatever the frame offset.
    const int32_t tOff = (flags & kMixTargetFixed) ? 0 : frameOffset * tpf;
    const int32_t sOff = (flags & kMixSourceFixed) ? 0 : frameOffset * spf;
    const int32_t values = frames * spf;

    if (EngineSampleFormat.load() == kEngineFormat16) {
        // Unsupported 16-bit requests return with the target unchanged, a negative (unscaled) gain
        // among them; only exactly 0xFFFF mixes.
        if (gain != 0xFFFF || (flags & (kMixMonoToLeft | kMixSubtract | kMixMonoToRight))) return;
        int16_t* t = static_cast<int16_t*>(target) + tOff + extraOffset;
        const int16_t* s = static_cast<const int16_t*>(source) + sOff + extraOffset;
        if (flags & kMixCopy)
            std::memmove(t, s, sizeof(int16_t) * static_cast<size_t>(values));
        else
            AddSaturate16(t, s, values);
        return;
    }

    float* t = static_cast<float*>(target) + tOff;
    const float* s = static_cast<const float*>(source) + sOff;
    // A negative gain is a marker and not a factor: g becomes 1. Otherwise 65535 gives exactly 1.0
    // and 0 gives silence.
    const bool unscaled = gain < 0;
    const float g = unscaled ? 1.0f : static_cast<float>(gain) / 65535.0f;
    // Tested before the copy flag, so subtracting wins when both are set.
    if (flags & kMixSubtract) {
        for (int32_t i = 0; i < values; ++i) t[i] -= g * s[i];
        return;
    }
    if (mono) {
        const int side = (flags & kMixMonoToRight) ? 1 : 0;
        if (flags & kMixCopy) {
            for (int32_t i = 0; i < frames; ++i) {
                t[2 * i + side] = g * s[i];
                // A copy replaces the whole frame, so the other side is cleared. The adding loop
                // below leaves that side as it was.
                t[2 * i + 1 - side] = 0.0f;
            }
        } else {
            for (int32_t i = 0; i < frames; ++i) t[2 * i + side] += g * s[i];
        }
        return;
    }
    if (flags & kMixCopy) {
        if (unscaled) {
            std::memmove(t, s, sizeof(float) * static_cast<size_t>(values));
        } else {
            for (int32_t i = 0; i < values; ++i) t[i] = g * s[i];
        }
        return;
    }
    // At unity the multiplication is left out. Each value has its own sum, so the unrolled loop
    // gives the same result as the plain one.
    if (unscaled || gain == 0xFFFF) {
        int32_t i = 0;
        for (; i + 4 <= values; i += 4) {
            t[i] += s[i];
            t[i + 1] += s[i + 1];
            t[i + 2] += s[i + 2];
            t[i + 3] += s[i + 3];
        }
        for (; i < values; ++i) t[i] += s[i];
    } else {
        for (int32_t i = 0; i < values; ++i) t[i] += g * s[i];
    }
}

namespace {
// The sums in the sources' order, a value at a time (the compiler's vector code).
[[gnu::always_inline]] inline void AddSourcesInOrder(float* target, const float* const* sources, int32_t count,
                                                      int32_t values) {
    // Takes up to four sources per pass and each case advances k: six sources make a pass of four
    // and one of two. The restrict pointers require that no source overlaps the target.
    for (int32_t k = 0; k < count;) {
        float* __restrict t = target;
        const float* __restrict a = sources[k];
        switch (std::min(count - k, 4)) {
            case 1:
                for (int32_t i = 0; i < values; ++i) t[i] += a[i];
                k += 1;
                break;
            case 2: {
                const float* __restrict b = sources[k + 1];
                // The parentheses fix the rounding order. In float, (1e8 + -1e8) + 1 is 1, but 1e8
                // + (-1e8 + 1) is 0, so regrouping would change the mix.
                for (int32_t i = 0; i < values; ++i) t[i] = (t[i] + a[i]) + b[i];
                k += 2;
                break;
            }
            case 3: {
                const float* __restrict b = sources[k + 1];
                const float* __restrict c = sources[k + 2];
                for (int32_t i = 0; i < values; ++i) t[i] = ((t[i] + a[i]) + b[i]) + c[i];
                k += 3;
                break;
            }
            default: {
                const float* __restrict b = sources[k + 1];
                const float* __restrict c = sources[k + 2];
                const float* __restrict d = sources[k + 3];
                for (int32_t i = 0; i < values; ++i) t[i] = (((t[i] + a[i]) + b[i]) + c[i]) + d[i];
                k += 4;
                break;
            }
        }
    }
}

// The forced inlining lets the shared body be compiled here with AVX2 instructions. Call it only
// after the processor check, since other processors cannot run it.
__attribute__((target("avx2"))) void AddSourcesInOrderWide(float* target, const float* const* sources, int32_t count,
                                                           int32_t values) {
    AddSourcesInOrder(target, sources, count, values);
}
}  // namespace

// The source array is checked for null but its entries are not, so each of the count pointers must
// be valid for `values` floats.
void AddFloatSourcesInOrder(float* target, const float* const* sources, int32_t count, int32_t values) {
    if (!target || !sources || values <= 0) return;
    // The processor is queried on the first call only; later calls reuse the stored answer.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) AddSourcesInOrderWide(target, sources, count, values);
    else AddSourcesInOrder(target, sources, count, values);
}

namespace {
[[gnu::always_inline]] inline void ScaleValues(float* data, int32_t samples, float g) {
    for (int32_t i = 0; i < samples; ++i) data[i] *= g;
}
__attribute__((target("avx2"))) void ScaleValuesWide(float* data, int32_t samples, float g) {
    ScaleValues(data, samples, g);
}
}  // namespace

// Unlike in MixBuffer, a negative gain is a real factor here: -65535 inverts the signal.
void ApplyGainFloat(float* data, int32_t samples, int32_t gain) {
    if (!data || samples <= 0 || gain == 65535) return;
    const float g = static_cast<float>(gain) / 65535.0f;
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) ScaleValuesWide(data, samples, g);
    else ScaleValues(data, samples, g);
}

namespace {
// A stereo buffer times a gain and a pan pair, two frames at a time, with the two
// rounded products per value in the stages' order: (x * g) * side, or with
// `panFirst` (x * side) * g.
// Four frames at a time where the processor has eight lanes; the frames done.
template <bool panFirst>
__attribute__((target("avx2"))) int32_t ScaleStereoFloatWide(float* data, int32_t frames, float g, float left,
                                                              float right) {
    // The side factors alternate in step with the interleaved samples, so data must start on a
    // left value.
    const __m256 gains = _mm256_set1_ps(g), sides = _mm256_setr_ps(left, right, left, right, left, right, left, right);
    int32_t k = 0;
    for (; k + 4 <= frames; k += 4) {
        const __m256 x = _mm256_loadu_ps(data + 2 * k);
        // Multiplying g and the side into one factor first would save a step but round differently
        // from two separate passes.
        const __m256 y = panFirst ? _mm256_mul_ps(_mm256_mul_ps(x, sides), gains)
                                  : _mm256_mul_ps(_mm256_mul_ps(x, gains), sides);
        _mm256_storeu_ps(data + 2 * k, y);
    }
    return k;
}

template <bool panFirst>
void ScaleStereoFloat(float* data, int32_t frames, float g, float left, float right) {
    if (!data || frames <= 0) return;
    const __m128 gains = _mm_set1_ps(g), sides = _mm_setr_ps(left, right, left, right);
    static const bool wide = __builtin_cpu_supports("avx2");
    // The wide loop returns a multiple of four frames, and k carries on from there: 7 frames split
    // into 4 wide, 2 in the next loop and 1 in the last.
    int32_t k = wide ? ScaleStereoFloatWide<panFirst>(data, frames, g, left, right) : 0;
    for (; k + 2 <= frames; k += 2) {
        const __m128 x = _mm_loadu_ps(data + 2 * k);
        const __m128 y = panFirst ? _mm_mul_ps(_mm_mul_ps(x, sides), gains) : _mm_mul_ps(_mm_mul_ps(x, gains), sides);
        _mm_storeu_ps(data + 2 * k, y);
    }
    for (; k < frames; ++k) {
        data[2 * k] = panFirst ? (data[2 * k] * left) * g : (data[2 * k] * g) * left;
        data[2 * k + 1] = panFirst ? (data[2 * k + 1] * right) * g : (data[2 * k + 1] * g) * right;
    }
}
}  // namespace

void GainPanStereoFloat(float* data, int32_t frames, float g, float left, float right) {
    ScaleStereoFloat<false>(data, frames, g, left, right);
}

// The pan stage's product, then the volume stage's.
void PanGainStereoFloat(float* data, int32_t frames, float left, float right, float g) {
    ScaleStereoFloat<true>(data, frames, g, left, right);
}

void GainKernel16(int16_t* data, int32_t values, int32_t gain) { GainKernel16Strided(data, values, 1, gain); }

// Unity would be 65536, since the shift is 16: 1000 at gain 32768 becomes 500. The product needs
// 64 bits, as a full-scale sample at unity already reaches 2^31 in magnitude.
void GainKernel16Strided(int16_t* data, int32_t values, int32_t stride, int32_t gain) {
    if (!data || values <= 0) return;
    for (int32_t i = 0; i < values; ++i) {
        int16_t* p = data + static_cast<int64_t>(i) * stride;
        const int64_t v = (static_cast<int64_t>(*p) * gain) >> 16;
        *p = Saturate16(static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v),
                        static_cast<int32_t>(p - data));
    }
}

// `first` and `samples` count single values, not frames, and the buffer must hold the type that
// EngineSampleFormat names.
void ApplyGain(void* buffer, int32_t first, int32_t samples, int32_t gain) {
    // Unity (65535) is skipped: the 16-bit kernel's v x 65535 >> 16 would lower
    // every positive sample by one step.
    if (!buffer || gain == 65535) return;
    if (EngineSampleFormat.load() == kEngineFormat16)
        GainKernel16(static_cast<int16_t*>(buffer) + first, samples, gain);
    else
        ApplyGainFloat(static_cast<float*>(buffer) + first, samples, gain);
}

// Start and end are in units of 1/16384 and scale in 1/65536. A ramp from 0 to 16384 at scale
// 65536 over 4 frames uses 0, 0.25, 0.5 and 0.75; the end gain is left for the next block to start
// with.
void ApplyGainRampFloat(float* data, int32_t samples, int32_t start, int32_t end, int32_t scale) {
    if (!data || samples <= 0) return;
    const double s = static_cast<double>(scale) / 65536.0 / 16384.0;
    const float g0 = static_cast<float>(start * s), g1 = static_cast<float>(end * s);
    const int32_t frames = samples / 2;
    // A single sample makes no full frame, so the guard avoids dividing by zero and only the
    // odd-sample line below applies.
    const float step = frames > 0 ? (g1 - g0) / static_cast<float>(frames) : 0.0f;
    float g = g0;
    for (int32_t k = 0; k < frames; ++k) {
        data[2 * k] *= g;
        data[2 * k + 1] *= g;
        g += step;
    }
    if (samples & 1) data[samples - 1] *= g1;
}

void RampGain16(int16_t* data, int32_t samples, int32_t start, int32_t end, int32_t scale) {
    if (!data || samples <= 0) return;
    // Gains in 16.16 fixed point of units 1/16384, times scale/65536.
    const int32_t frames = samples / 2;
    // 16384 x 65536 is 2^30, which is unity and matches the shift by 30 below.
    const int64_t g0 = (static_cast<int64_t>(start) * scale);  // units 2^-30
    const int64_t g1 = (static_cast<int64_t>(end) * scale);
    // The division drops its remainder, so the ramp may fall short of the exact line by less than
    // one 2^-30 unit per frame.
    const int64_t step = frames > 0 ? (g1 - g0) / frames : 0;
    int64_t g = g0;
    for (int32_t k = 0; k < frames; ++k) {
        for (int c = 0; c < 2; ++c) {
            const int64_t v = (data[2 * k + c] * g) >> 30;
            // The first clamp makes the narrowing to 32 bits lossless in effect: its limits lie
            // outside the 16-bit range, so Saturate16 still clamps and counts such a value.
            data[2 * k + c] = Saturate16(static_cast<int32_t>(v > 65535 ? 65535 : v < -65536 ? -65536 : v), c);
        }
        g += step;
    }
    if (samples & 1) {
        // With an odd count the last index is even, a left value, hence side 0.
        const int64_t v = (data[samples - 1] * g1) >> 30;
        data[samples - 1] = Saturate16(static_cast<int32_t>(v > 65535 ? 65535 : v < -65536 ? -65536 : v), 0);
    }
}

// An even `first` keeps the pairs aligned, so that both sides of a frame share one gain step.
void ApplyGainRamp(void* buffer, int32_t first, int32_t samples, int32_t start, int32_t end, int32_t scale) {
    if (!buffer) return;
    if (EngineSampleFormat.load() == kEngineFormat16)
        RampGain16(static_cast<int16_t*>(buffer) + first, samples, start, end, scale);
    else
        ApplyGainRampFloat(static_cast<float*>(buffer) + first, samples, start, end, scale);
}

// `firstFrame` and `frames` are scaled by the values per frame. Clearing bytes works for both
// formats because all-zero bits are also 0.0f.
void ZeroFrames(void* buffer, int32_t frames, int32_t firstFrame, int32_t mono) {
    if (!buffer || frames <= 0) return;
    const int32_t vpf = mono ? 1 : 2;
    if (EngineSampleFormat.load() == kEngineFormat16)
        std::memset(static_cast<int16_t*>(buffer) + firstFrame * vpf, 0, sizeof(int16_t) * frames * vpf);
    else
        std::memset(static_cast<float*>(buffer) + firstFrame * vpf, 0, sizeof(float) * frames * vpf);
}

void InvertChannel(float* data, int32_t frames) {
    if (!data) return;
    for (int32_t i = 0; i < frames; ++i) data[2 * i] = -data[2 * i];
}

// Negating -32768 gives 32768, which does not fit in 16 bits, so it becomes 32767. This does not
// touch the clip counters.
void InvertChannel16(int16_t* data, int32_t frames) {
    if (!data) return;
    for (int32_t i = 0; i < frames; ++i) data[2 * i] = data[2 * i] == -32768 ? 32767 : static_cast<int16_t>(-data[2 * i]);
}

namespace {
// Whether any of n values at data[0], data[S], ... has an exponent field of 0x60 or
// more, that is magnitude bits (sign cleared) of 0x30000000 or more, NaN and infinity
// included. Chunks of 64 values are tested without branches (the compiler turns them
// into vector compares); the scan stops at the first chunk that sounds.
template <int S>
bool AnySounds(const float* data, int32_t n) {
    constexpr int32_t kChunk = 64;
    int32_t i = 0;
    for (; i + kChunk <= n; i += kChunk) {
        const float* p = data + static_cast<int64_t>(i) * S;
        uint32_t loud = 0;
        // There is no early exit inside a chunk, since a branch per value would stop the compiler
        // from using vector compares.
        for (int32_t j = 0; j < kChunk; ++j) loud |= (Bits(p[j * S]) & 0x7FFFFFFFu) >= 0x30000000u ? 1u : 0u;
        if (loud) return true;
    }
    for (; i < n; ++i)
        if ((Bits(data[static_cast<int64_t>(i) * S]) & 0x7FFFFFFFu) >= 0x30000000u) return true;
    return false;
}
}  // namespace

// Missing data and a count of zero are silent. Strides 1 and 2 take the chunked scan; other
// strides apply the same threshold one value at a time.
bool IsStridedSilent(const float* data, int32_t count, int32_t stride) {
    if (!data) return true;
    if (stride == 1) return !AnySounds<1>(data, count);
    if (stride == 2) return !AnySounds<2>(data, count);
    for (int32_t i = 0; i < count; ++i)
        if (ExponentField(data[static_cast<int64_t>(i) * stride]) >= 0x60) return false;
    return true;
}

// Field 0x70 is 112, so the limit is 2^-15, or 1/32768. NaN and infinity are never quiet.
bool IsStridedQuiet(const float* data, int32_t count, int32_t stride) {
    if (!data) return true;
    for (int32_t i = 0; i < count; ++i)
        if (ExponentField(data[static_cast<int64_t>(i) * stride]) >= 0x70) return false;
    return true;
}

// A null buffer gives false here, although IsStridedSilent would call it silent. Zero frames of a
// stereo block are silent.
bool IsBlockSilent(const void* buffer, int32_t channels, int64_t /*position*/, int32_t frames, int32_t firstFrame) {
    if (channels != 2 || !buffer) return false;
    if (EngineSampleFormat.load() == kEngineFormat16) {
        const int16_t* p = static_cast<const int16_t*>(buffer) + 2 * firstFrame;
        for (int32_t i = 0; i < 2 * frames; ++i)
            if (p[i] != 0) return false;
        return true;
    }
    return IsStridedSilent(static_cast<const float*>(buffer) + 2 * firstFrame, 2 * frames, 1);
}

// The first eight values decide for the whole buffer. If none of them is tiny but nonzero, the
// rest is neither changed nor counted: 100 zeros return 8.
int32_t FlushTinyValues(float* data, int32_t count, int32_t stride) {
    if (!data || count <= 0) return 0;
    int32_t zeros = 0, flushed = 0;
    const int32_t probe = count < 8 ? count : 8;
    auto visit = [&](int32_t i) {
        float& v = data[static_cast<int64_t>(i) * stride];
        if (v == 0.0f) {
            ++zeros;
        } else if (ExponentField(v) < 0x50) {
            v = 0.0f;
            ++flushed;
        }
    };
    for (int32_t i = 0; i < probe; ++i) visit(i);
    if (flushed == 0) return zeros;
    for (int32_t i = probe; i < count; ++i) visit(i);
    return zeros + flushed;
}

void SwapChannels(float* d, int32_t frames) {
    for (int32_t i = 0; d && i < frames; ++i) std::swap(d[2 * i], d[2 * i + 1]);
}
void SwapChannels(int16_t* d, int32_t frames) {
    for (int32_t i = 0; d && i < frames; ++i) std::swap(d[2 * i], d[2 * i + 1]);
}
// Runs from the last frame down because the output overlaps the input: for 3 frames, d[2] goes to
// d[4] and d[5] before d[1] overwrites d[2]. The buffer needs room for 2 x frames values.
void WidenMonoInPlace(float* d, int32_t frames) {
    for (int32_t i = frames - 1; d && i >= 0; --i) d[2 * i] = d[2 * i + 1] = d[i];
}
// The pointer type picks this overload, not EngineSampleFormat, and the backward order matters
// here just as much.
void WidenMonoInPlace(int16_t* d, int32_t frames) {
    for (int32_t i = frames - 1; d && i >= 0; --i) d[2 * i] = d[2 * i + 1] = d[i];
}
