// The processor description and the shared kernels. Each kernel has a plain
// path; the SSE paths beside them give the same results.
#include "engine/base/Kernels.h"

#include <cpuid.h>
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "engine/base/Messages.h"

namespace {
// Detects the processor during static initialisation and supplies the low-level loops for memory,
// equaliser filtering, pixel conversion and sample conversion. The filter and the pixel converters
// validate their arguments first, report bad ones through InternalFailure and then leave the data
// untouched. They choose between vector and plain code from g_features, and plain code finishes
// what the vector loop leaves over. Filter history is copied into a working record, advanced over
// the block and stored back, so the next block continues where this one ended.
CpuFeatures g_features = [] {
    CpuFeatures f{};
    InitCpuFeatures(&f);
    return f;
}();
}  // namespace

CpuFeatures& GetCpuFeatures() { return g_features; }

void ReadCpuInfo(CpuDescription* d) {
    if (!d) return;
    std::memset(d, 0, sizeof *d);
    unsigned a = 0, b = 0, c = 0, dx = 0;
    // When cpuid or the leaf is not available the record keeps its zeros, so the processor counts
    // as having none of the features.
    if (!__get_cpuid(0, &a, &b, &c, &dx)) return;
    // Leaf 0 returns the twelve vendor characters in the register order b, d, c, which is why dx
    // is copied before c.
    std::memcpy(d->vendor, &b, 4);
    std::memcpy(d->vendor + 4, &dx, 4);
    std::memcpy(d->vendor + 8, &c, 4);
    if (!__get_cpuid(1, &a, &b, &c, &dx)) return;
    d->leaf1Eax = a;
    d->leaf1Edx = dx;
    // These are the basic four-bit fields, without the extended model and family bits. For example
    // 0x000306A9 gives stepping 9, model 10 and family 6.
    d->stepping = a & 0xF;
    d->model = (a >> 4) & 0xF;
    d->family = (a >> 8) & 0xF;
    d->mmx = (dx >> 23) & 1;
    d->sse = (dx >> 25) & 1;
    d->sse2 = (dx >> 26) & 1;
    const char* name = "";
    switch (d->family) {
        case 3: name = "x386"; break;
        case 4: name = "x486"; break;
        case 5: name = "Pentium"; break;
        case 6: name = d->sse ? "Pentium III" : "Pentium II"; break;
        case 15: name = "Pentium 4"; break;
    }
    // The names are shorter than 16 characters, so strncpy pads with zeros and the result is
    // terminated. A family not listed above gets an empty name.
    std::strncpy(d->name, name, 16);
}

void InitCpuFeatures(CpuFeatures* f) {
    if (!f) return;
    CpuDescription d;
    ReadCpuInfo(&d);
    // Present and usable flags start out from the same cpuid bit. The kernels below test the
    // usable flags for MMX and SSE but the present flag for SSE2.
    f->mmxPresent = d.mmx;
    f->mmxUsable = d.mmx;
    f->ssePresent = d.sse;
    f->sseUsable = d.sse;
    f->sseStreamingUsable = d.sse;
    f->sse2Present = d.sse2;
}

// ---------------------------------------------------------------------------
// Memory move and fill

// Both are the C library's routines: they pick the widest copy and fill the
// processor has (with non-temporal stores for large blocks) and treat any overlap
// as memmove does.
void FastMemMove(void* target, const void* source, size_t count) {
    // The early return also lets a caller pass null pointers with a count of 0.
    if (count == 0 || target == source) return;
    std::memmove(target, source, count);
}

void FastMemZero(void* target, size_t count) {
    if (count) std::memset(target, 0, count);
}

// ---------------------------------------------------------------------------
// Tiny floats and the two-section equaliser kernel

void FlushTinyFloats(float* values, int32_t count) {
    if (!values) return;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        // Exponent field below 80: its bits 4 to 7 (float bits 27 to 30) below 5.
        if ((bits & 0x78000000u) < 0x28000000u) values[i] = 0.0f;
    }
}

namespace {
struct SectionCoeffs {
    float g, k1, k2, cPlus, cMinus;
};

// The working copy of one section: coefficients and, per channel, x1 x2 y1 y2.
struct SectionWork {
    SectionCoeffs c;
    float s[2][4];
};

// Tiny history values are flushed once per block, here. A decaying filter would otherwise carry
// denormals from block to block, and arithmetic on those is slow on many processors. The flush
// treats the two rows of four as one run of eight floats.
SectionWork LoadSection(const EqSectionState& e) {
    SectionWork w{{e.g, e.k1, e.k2, e.c_plus, e.c_minus}, {}};
    for (int ch = 0; ch < 2; ++ch) {
        w.s[ch][0] = e.ch[ch].x1;
        w.s[ch][1] = e.ch[ch].x2;
        w.s[ch][2] = e.ch[ch].y1;
        w.s[ch][3] = e.ch[ch].y2;
    }
    FlushTinyFloats(&w.s[0][0], 8);
    return w;
}

// Both channels are written back even after a one-channel run; the second one's history then
// returns as it was loaded, apart from flushed values.
void StoreSection(const SectionWork& w, EqSectionState* e) {
    for (int ch = 0; ch < 2; ++ch) {
        e->ch[ch].x1 = w.s[ch][0];
        e->ch[ch].x2 = w.s[ch][1];
        e->ch[ch].y1 = w.s[ch][2];
        e->ch[ch].y2 = w.s[ch][3];
    }
}

// One section, one channel, one value. The vector loop below performs exactly
// these single-precision operations in this order, so both paths agree bit for bit.
inline float SectionStep(const SectionCoeffs& c, float* st, float in) {
    // The history holds input values after the gain g, not the raw samples.
    const float x = c.g * in;
    // This is a second-order all-pass: the feedback uses the feed-forward coefficients in reverse
    // order. The result is then blended with x through sum and difference. With cPlus and cMinus
    // both 0.5 the y parts cancel and the output is x.
    const float y = c.k1 * x + c.k2 * st[0] + st[1] - c.k2 * st[2] - c.k1 * st[3];
    const float out = (x + y) * c.cPlus + (x - y) * c.cMinus;
    // The older value must be shifted before the newer one is overwritten, or both history slots
    // would hold the same value.
    st[1] = st[0];
    st[0] = x;
    st[3] = st[2];
    st[2] = y;
    return out;
}

// Sample access of the two buffer kinds, scalar and two values (one frame) at a time.
struct FloatSamples {
    using T = float;
    static float Load(const float* p) { return *p; }
    static void Store(float* p, float v) { *p = v; }
    // Eight bytes are read, exactly one stereo frame, so the last frame of a buffer causes no read
    // beyond its end.
    static __m128 LoadFrame(const float* p) {
        return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
    }
    // Lanes 2 and 3 to p[0] and p[1].
    static void StoreFrameHigh(float* p, __m128 v) { _mm_storeh_pi(reinterpret_cast<__m64*>(p), v); }
};

struct ShortSamples {
    using T = int16_t;
    static float Load(const int16_t* p) { return static_cast<float>(*p); }
    // Limits like minps/maxps (a NaN becomes 32767), then rounds to nearest even like cvtps2dq.
    static void Store(int16_t* p, float v) {
        v = v < 32767.0f ? v : 32767.0f;
        v = v > -32768.0f ? v : -32768.0f;
        *p = static_cast<int16_t>(std::lrintf(v));
    }
    static __m128 LoadFrame(const int16_t* p) {
        int32_t two;
        std::memcpy(&two, p, 4);
        const __m128i v = _mm_cvtsi32_si128(two);
        // Unpacking a value with itself puts it in both halves of a 32-bit lane, and the
        // arithmetic shift then leaves it sign-extended: 0xFFFE becomes 0xFFFEFFFE and then -2.
        return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    }
    static void StoreFrameHigh(int16_t* p, __m128 v) {
        // The limits must come before the conversion. A float too large for 32 bits converts to
        // the most negative integer, so a loud positive peak would be packed as -32768. The
        // constant is the second operand because minps returns that one for a NaN.
        v = _mm_min_ps(v, _mm_set1_ps(32767.0f));
        v = _mm_max_ps(v, _mm_set1_ps(-32768.0f));
        const __m128i i = _mm_cvtps_epi32(v);
        const __m128i packed = _mm_packs_epi32(i, i);  // 16-bit lanes 2 and 3 hold values 2 and 3
        const int32_t two = _mm_cvtsi128_si32(_mm_srli_si128(packed, 4));
        std::memcpy(p, &two, 4);
    }
};

// Filters in place, one sample through both sections before the next is read. The step counts
// values, not bytes: with step 6 and 2 channels, frame 3 starts at value 18 and the four other
// values of a frame stay untouched.
template <typename S>
void DualSectionScalar(SectionWork& a, SectionWork& b, typename S::T* buf, int32_t frames, int32_t channels,
                       int32_t step) {
    for (int32_t i = 0; i < frames; ++i) {
        typename S::T* f = buf + static_cast<ptrdiff_t>(i) * step;
        for (int32_t ch = 0; ch < channels; ++ch) {
            const float v = SectionStep(a.c, a.s[ch], S::Load(f + ch));
            S::Store(f + ch, SectionStep(b.c, b.s[ch], v));
        }
    }
}

// Lanes: first section left, first section right, second section left, second
// section right. The second section runs one frame behind the first and takes the
// first section's output of the previous frame from lanes 0 and 1.
template <typename S>
void DualSectionVector(SectionWork& a, SectionWork& b, typename S::T* buf, int32_t frames, int32_t step) {
    // Frame 0 goes through the first section alone, which gives the second section its input for
    // the first loop pass. With three frames, pass 1 filters frame 1 and writes frame 0, pass 2
    // filters frame 2 and writes frame 1, and the code after the loop writes frame 2.
    const float p0 = SectionStep(a.c, a.s[0], S::Load(buf));
    const float p1 = SectionStep(a.c, a.s[1], S::Load(buf + 1));

    const __m128 G = _mm_setr_ps(a.c.g, a.c.g, b.c.g, b.c.g);
    const __m128 K1 = _mm_setr_ps(a.c.k1, a.c.k1, b.c.k1, b.c.k1);
    const __m128 K2 = _mm_setr_ps(a.c.k2, a.c.k2, b.c.k2, b.c.k2);
    const __m128 CP = _mm_setr_ps(a.c.cPlus, a.c.cPlus, b.c.cPlus, b.c.cPlus);
    const __m128 CM = _mm_setr_ps(a.c.cMinus, a.c.cMinus, b.c.cMinus, b.c.cMinus);
    __m128 st[4];
    // The histories are regrouped so that one vector holds the same delay slot of the four
    // filters. The first section's values are already one frame ahead of the second's, because of
    // the two steps above.
    for (int k = 0; k < 4; ++k) st[k] = _mm_setr_ps(a.s[0][k], a.s[1][k], b.s[0][k], b.s[1][k]);
    __m128 X1 = st[0], X2 = st[1], Y1 = st[2], Y2 = st[3];
    __m128 prev = _mm_setr_ps(p0, p1, 0.0f, 0.0f);

    for (int32_t i = 1; i < frames; ++i) {
        typename S::T* f = buf + static_cast<ptrdiff_t>(i) * step;
        // Lanes 0 and 1 take the new frame, lanes 2 and 3 the first section's output from the
        // previous pass.
        const __m128 in = _mm_movelh_ps(S::LoadFrame(f), prev);
        const __m128 x = _mm_mul_ps(G, in);
        __m128 y = _mm_add_ps(_mm_mul_ps(K1, x), _mm_mul_ps(K2, X1));
        y = _mm_add_ps(y, X2);
        y = _mm_sub_ps(y, _mm_mul_ps(K2, Y1));
        y = _mm_sub_ps(y, _mm_mul_ps(K1, Y2));
        const __m128 out = _mm_add_ps(_mm_mul_ps(_mm_add_ps(x, y), CP), _mm_mul_ps(_mm_sub_ps(x, y), CM));
        X2 = X1;
        X1 = x;
        Y2 = Y1;
        Y1 = y;
        // The upper lanes belong to the previous frame, hence the store one step back.
        S::StoreFrameHigh(f - step, out);
        prev = out;
    }

    alignas(16) float lanes[4][4];
    _mm_store_ps(lanes[0], X1);
    _mm_store_ps(lanes[1], X2);
    _mm_store_ps(lanes[2], Y1);
    _mm_store_ps(lanes[3], Y2);
    // The histories must be back in the working records before the plain steps below, which
    // advance the second section once more.
    for (int k = 0; k < 4; ++k) {
        a.s[0][k] = lanes[k][0];
        a.s[1][k] = lanes[k][1];
        b.s[0][k] = lanes[k][2];
        b.s[1][k] = lanes[k][3];
    }
    alignas(16) float last[4];
    _mm_store_ps(last, prev);
    // The last frame has passed only the first section so far, and its output waits in lanes 0 and
    // 1 of prev. Running the second section on it brings both histories to the same frame before
    // they are stored.
    typename S::T* f = buf + static_cast<ptrdiff_t>(frames - 1) * step;
    S::Store(f, SectionStep(b.c, b.s[0], last[0]));
    S::Store(f + 1, SectionStep(b.c, b.s[1], last[1]));
}

template <typename S>
void DualSectionFilter(EqSectionState* first, EqSectionState* second, typename S::T* buffer, int32_t frames,
                       int32_t channels, int32_t step) {
    // An empty block returns before the pointer checks, so null sections or buffers go unreported
    // here.
    if (frames <= 0) return;
    if (!first || !second || !buffer || channels < 1 || channels > 2 || step < channels) {
        InternalFailure("DualSectionFilter: bad sections, buffer, channel count or step", "Kernels", __LINE__, 0);
        return;
    }
    SectionWork a = LoadSection(*first);
    SectionWork b = LoadSection(*second);
    // Both paths give the same values, so the minimum frame count affects speed and not the
    // result.
    if (g_features.sseUsable && channels == 2 && frames > 2)
        DualSectionVector<S>(a, b, buffer, frames, step);
    else
        DualSectionScalar<S>(a, b, buffer, frames, channels, step);
    StoreSection(a, first);
    StoreSection(b, second);
}
}  // namespace

void DualSectionFilterFloat(EqSectionState* first, EqSectionState* second, float* buffer, int32_t frames,
                            int32_t channels, int32_t step) {
    DualSectionFilter<FloatSamples>(first, second, buffer, frames, channels, step);
}

// Samples are filtered at their own scale, without division by 32768, so the history is in that
// scale too. Rounding and limiting affect the stored sample alone: the value passed from the first
// section to the second stays a float.
void DualSectionFilter16(EqSectionState* first, EqSectionState* second, int16_t* buffer, int32_t frames,
                         int32_t channels, int32_t step) {
    DualSectionFilter<ShortSamples>(first, second, buffer, frames, channels, step);
}

// ---------------------------------------------------------------------------
// Pixel converters

namespace {
// The rows of both pixel converters: checks the geometry, 0 when there is nothing to do.
bool PixelGeometryOk(const uint8_t* target, const uint8_t* source, int32_t targetRowBytes, int32_t sourceRowBytes,
                     int32_t width, int32_t height, int64_t targetBytesPerRow, const char* what) {
    // An empty image is not an error and returns without a report. The row sizes are compared in
    // 64 bits, since three or four times a large width would overflow 32 bits. Negative row sizes
    // fail the test as well.
    if (width <= 0 || height <= 0) return false;
    if (!target || !source || sourceRowBytes < 3 * static_cast<int64_t>(width) ||
        targetRowBytes < targetBytesPerRow) {
        InternalFailure(what, "Kernels", __LINE__, 0);
        return false;
    }
    return true;
}

// 16 pixels (48 source bytes plus the byte after them) to 16 words.
inline void Rgb24ToRgb32x16(uint8_t* t, const uint8_t* s) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    // Four vectors whose bytes 0..12 hold four pixels each, at offsets 0, 3, 6 and 9.
    __m128i q[4];
    q[0] = v0;
    q[1] = _mm_or_si128(_mm_srli_si128(v0, 12), _mm_slli_si128(v1, 4));
    q[2] = _mm_or_si128(_mm_srli_si128(v1, 8), _mm_slli_si128(v2, 8));
    // Byte 48 is fetched on its own. A full 16-byte load from there would read 15 bytes more than
    // the caller has made sure of.
    q[3] = _mm_or_si128(_mm_srli_si128(v2, 4), _mm_slli_si128(_mm_cvtsi32_si128(s[48]), 12));
    for (int k = 0; k < 4; ++k) {
        // Shifting by 3, 6 and 9 bytes brings pixels 1, 2 and 3 down to the lowest word, and the
        // unpacks join them in order. The top byte of a word is the first byte of the next pixel,
        // which the plain loop reproduces.
        const __m128i lo = _mm_unpacklo_epi32(q[k], _mm_srli_si128(q[k], 3));
        const __m128i hi = _mm_unpacklo_epi32(_mm_srli_si128(q[k], 6), _mm_srli_si128(q[k], 9));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 16 * k), _mm_unpacklo_epi64(lo, hi));
    }
}

// The constant is 16.5 times 65536: an offset of 16 plus one half for rounding. Black gives 16 and
// white (14352420 + 1081344) >> 16 = 235, so the result fits a byte without limiting.
inline int32_t Luma(int32_t b, int32_t g, int32_t r) { return (6416 * b + 33039 * g + 16829 * r + 1081344) >> 16; }

// The pixel words at byte offsets 0, 3, 6 and 9 of q (top byte: the next byte).
inline __m128i PixelWords(__m128i q) {
    const __m128i lo = _mm_unpacklo_epi32(q, _mm_srli_si128(q, 3));
    const __m128i hi = _mm_unpacklo_epi32(_mm_srli_si128(q, 6), _mm_srli_si128(q, 9));
    return _mm_unpacklo_epi64(lo, hi);
}

// Even and odd 32-bit lanes of two vectors: {a0, a2, b0, b2} and {a1, a3, b1, b3}.
inline __m128i EvenLanes(__m128i a, __m128i b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
inline __m128i OddLanes(__m128i a, __m128i b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

// The luma formula on four pixel words, in 32-bit lanes built from 16-bit
// products: 33039·G is G·32768 + G·271.
inline __m128i Luma4(__m128i px) {
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i br = _mm_and_si128(px, _mm_set1_epi32(0x00FF00FF));  // 16-bit lanes B, R
    const __m128i g = _mm_and_si128(_mm_srli_epi32(px, 8), byteMask);
    // The multiply-add works on signed 16-bit halves, so one call forms 6416·B + 16829·R. The
    // green weight is above 32767 and would turn negative there, which is why it is split into a
    // shift and a small product.
    __m128i y = _mm_madd_epi16(br, _mm_set1_epi32(6416 | (16829 << 16)));
    y = _mm_add_epi32(y, _mm_madd_epi16(g, _mm_set1_epi32(271)));
    y = _mm_add_epi32(y, _mm_slli_epi32(g, 15));
    return _mm_srai_epi32(_mm_add_epi32(y, _mm_set1_epi32(1081344)), 16);
}

// ((((c0 + c1)·32768 - s) >> 10)·weight + 8421376) >> 16, limited to 0..255; the
// value before the weight lies within 16 bits.
inline __m128i Chroma4(__m128i colourSum, __m128i s, int32_t weight) {
    const __m128i t = _mm_srai_epi32(_mm_sub_epi32(_mm_slli_epi32(colourSum, 15), s), 10);
    // The upper half of the weight is 0, so the sign bits in the upper half of t drop out and the
    // low half is multiplied as a signed value.
    __m128i c = _mm_madd_epi16(t, _mm_set1_epi32(weight));
    c = _mm_srai_epi32(_mm_add_epi32(c, _mm_set1_epi32(8421376)), 16);
    c = _mm_max_epi16(c, _mm_setzero_si128());  // each value fits 16 bits: its upper half is 0 or -1
    return _mm_min_epi16(c, _mm_set1_epi32(255));
}

// Eight pixels (24 bytes) to four Y0 U Y1 V words.
inline void Rgb24ToYuy2x8(uint8_t* t, const uint8_t* s) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    // This load ends exactly at byte 24, so a group that closes a row reads nothing after it. The
    // zeros shifted into the upper bytes reach just the top byte of the last pixel word, which the
    // masks below discard.
    const __m128i v1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i p0 = PixelWords(v0);
    const __m128i p1 = PixelWords(_mm_or_si128(_mm_srli_si128(v0, 12), _mm_slli_si128(v1, 4)));
    const __m128i byteMask = _mm_set1_epi32(0xFF);
    const __m128i y0 = Luma4(p0), y1 = Luma4(p1);
    const __m128i yFirst = EvenLanes(y0, y1), ySecond = OddLanes(y0, y1);
    // Splitting into first and second pixels of the pairs lets one addition form the colour sums
    // that the two pixels share.
    const __m128i first = EvenLanes(p0, p1), second = OddLanes(p0, p1);
    const __m128i bSum = _mm_add_epi32(_mm_and_si128(first, byteMask), _mm_and_si128(second, byteMask));
    const __m128i rSum = _mm_add_epi32(_mm_and_si128(_mm_srli_epi32(first, 16), byteMask),
                                       _mm_and_si128(_mm_srli_epi32(second, 16), byteMask));
    // s = 38155·(Y0 + Y1) - 1220960, with 38155 = 32768 + 5387.
    const __m128i ySum = _mm_add_epi32(yFirst, ySecond);
    const __m128i s38155 = _mm_add_epi32(_mm_slli_epi32(ySum, 15), _mm_madd_epi16(ySum, _mm_set1_epi32(5387)));
    const __m128i sum = _mm_sub_epi32(s38155, _mm_set1_epi32(1220960));
    const __m128i u = Chroma4(bSum, sum, 507), v = Chroma4(rSum, sum, 642);
    // Luma lies in 16..235 and chroma is limited to 0..255, so the four bytes can be joined by OR
    // without masking.
    __m128i out = _mm_or_si128(yFirst, _mm_slli_epi32(u, 8));
    out = _mm_or_si128(out, _mm_slli_epi32(ySecond, 16));
    out = _mm_or_si128(out, _mm_slli_epi32(v, 24));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t), out);
}

inline uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
}  // namespace

void ConvertRgb24ToRgb32(uint8_t* target, const uint8_t* source, int32_t targetRowBytes, int32_t sourceRowBytes,
                         int32_t width, int32_t height, int sseRequest) {
    if (!PixelGeometryOk(target, source, targetRowBytes, sourceRowBytes, width, height, 4 * static_cast<int64_t>(width),
                         "ConvertRgb24ToRgb32: bad image geometry"))
        return;
    const CpuFeatures& f = g_features;
    // A nonzero sseRequest does not force the vector loop; it adds the SSE flags to the conditions
    // for it.
    const bool fast = f.sse2Present && (!sseRequest || (f.sseUsable && f.sseStreamingUsable));
    for (int32_t row = 0; row < height; ++row) {
        // The rows are turned upside down: with height 3, target row 0 comes from source row 2.
        const int32_t sourceRow = height - 1 - row;
        const uint8_t* s = source + static_cast<ptrdiff_t>(sourceRow) * sourceRowBytes;
        uint8_t* t = target + static_cast<ptrdiff_t>(row) * targetRowBytes;
        // The byte after the row's last pixel is padding or the next row's first
        // byte; for the last row in memory it may lie past the image.
        const bool lastByteReadable = sourceRow < height - 1 || 3 * static_cast<int64_t>(width) < sourceRowBytes;
        int32_t x = 0;
        // The comparison is strict because a block of 16 also reads the byte after it. At least
        // one pixel must follow so that this byte belongs to the same row. A width of 33 takes two
        // blocks and one plain pixel, a width of 32 one block and 16 plain pixels.
        if (fast)
            for (; x + 16 < width; x += 16) Rgb24ToRgb32x16(t + 4 * x, s + 3 * x);
        for (; x < width; ++x) {
            const uint8_t* p = s + 3 * x;
            uint8_t w[4] = {p[0], p[1], p[2], 0};
            // The fourth byte copies the next source byte, as the vector loop does. It stays 0 for
            // the final pixel of the last row in memory when that row has no padding.
            if (x + 1 < width || lastByteReadable) w[3] = p[3];
            std::memcpy(t + 4 * x, w, 4);
        }
    }
}

void ConvertRgb24ToYuy2(uint8_t* target, const uint8_t* source, int32_t targetRowBytes, int32_t sourceRowBytes,
                        int32_t width, int32_t height, int sseRequest) {
    // Pixels are converted in pairs, so an odd last column is left out: a width of 5 needs 8
    // target bytes per row, although the source row must still hold all 15 bytes.
    if (!PixelGeometryOk(target, source, targetRowBytes, sourceRowBytes, width, height,
                         2 * static_cast<int64_t>(width & ~1), "ConvertRgb24ToYuy2: bad image geometry"))
        return;
    const CpuFeatures& f = g_features;
    const bool fast = f.mmxUsable && f.sse2Present && (!sseRequest || (f.sseUsable && f.sseStreamingUsable));
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(height - 1 - row) * sourceRowBytes;
        uint8_t* t = target + static_cast<ptrdiff_t>(row) * targetRowBytes;
        int32_t x = 0;
        // Here a block may end exactly at the row's end, since it reads no byte beyond its own 24.
        // A width of 14 takes one block and then three pairs.
        if (fast)
            for (; x + 8 <= width; x += 8, s += 24, t += 16) Rgb24ToYuy2x8(t, s);
        for (; x + 1 < width; x += 2, s += 6, t += 4) {
            const int32_t b0 = s[0], g0 = s[1], r0 = s[2], b1 = s[3], g1 = s[4], r1 = s[5];
            const int32_t y0 = Luma(b0, g0, r0);
            const int32_t y1 = Luma(b1, g1, r1);
            // 1220960 is 32 times 38155, which removes the offset of 16 from both lumas. The
            // factor is about 1.164 times 32768, so the sum is on the scale of the colour sums
            // below.
            const int32_t sum = 38155 * (y0 + y1) - 1220960;
            t[0] = static_cast<uint8_t>(y0);
            // 8421376 is 128.5 times 65536, which puts colourless pixels at 128 and rounds. Two
            // pure blue pixels have luma 41 and sum 1907750; (16711680 - 1907750) >> 10 is 14456,
            // and the result is 240.
            t[1] = Clamp255(((((b0 + b1) * 32768 - sum) >> 10) * 507 + 8421376) >> 16);
            t[2] = static_cast<uint8_t>(y1);
            t[3] = Clamp255(((((r0 + r1) * 32768 - sum) >> 10) * 642 + 8421376) >> 16);
        }
    }
}

// ---------------------------------------------------------------------------
// Sample conversions

const uint8_t* Int24ToFloat(float* target, const uint8_t* source, int32_t byteCount) {
    // With nothing to convert the source pointer comes back unchanged; otherwise it comes back
    // just past the last whole value. Of 8 bytes, 6 are used and the caller can carry the last two
    // over.
    if (!target || !source || byteCount < 3) return source;
    const int32_t values = byteCount / 3;
    for (int32_t i = 0; i < values; ++i, source += 3) {
        const uint32_t raw = source[0] | (uint32_t{source[1]} << 8) | (uint32_t{source[2]} << 16);
        // The left shift moves bit 23 into the sign position and the right shift spreads it: bytes
        // FF FF FF become -1.
        const int32_t v = static_cast<int32_t>(raw << 8) >> 8;
        // A 24-bit integer fits a float's significand and the factor is a power of two, so the
        // conversion is exact. Bytes 00 00 40 give 4194304 / 8388608 = 0.5.
        target[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
    }
    return source;
}

int32_t SwapSampleBytes(void* buffer, int32_t byteCount, int32_t valueCount, int32_t width) {
    // The byte count must match the value count exactly, and the product is formed in 64 bits so
    // that it cannot wrap into a false match. A matching empty buffer succeeds even when its
    // pointer is null.
    if (byteCount < 0 || valueCount < 0 || static_cast<int64_t>(valueCount) * width != byteCount) return 0;
    if (byteCount == 0) return 1;
    if (!buffer) return 0;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    switch (width) {
        case 2:
            for (int32_t i = 0; i < valueCount; ++i, p += 2) {
                // Values are copied in and out with memcpy because the buffer may start at an
                // address not aligned for them.
                uint16_t v;
                std::memcpy(&v, p, 2);
                v = __builtin_bswap16(v);
                std::memcpy(p, &v, 2);
            }
            break;
        case 3:
            for (int32_t i = 0; i < valueCount; ++i, p += 3) {
                // Swapping the outer bytes is enough, as the middle one keeps its place: 12 34 56
                // becomes 56 34 12.
                const uint8_t first = p[0];
                p[0] = p[2];
                p[2] = first;
            }
            break;
        case 4:
            for (int32_t i = 0; i < valueCount; ++i, p += 4) {
                uint32_t v;
                std::memcpy(&v, p, 4);
                v = __builtin_bswap32(v);
                std::memcpy(p, &v, 4);
            }
            break;
        case 8:
            for (int32_t i = 0; i < valueCount; ++i, p += 8) {
                uint64_t v;
                std::memcpy(&v, p, 8);
                v = __builtin_bswap64(v);
                std::memcpy(p, &v, 8);
            }
            break;
        // Single bytes have no order to change, so width 1 passes through here untouched and still
        // returns 1.
        default:
            break;
    }
    return 1;
}
