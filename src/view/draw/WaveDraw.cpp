// Waveform drawing: peak level choice, column scan, fade scaling, styles, auto
// zoom and the effective fades of neighbouring objects.
#include "view/draw/WaveDraw.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PeakData.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/timeline/TrackDisplay.h"
#include "engine/samples/VPointer.h"
#include "platform/gfx/Objects.h"
#include "storage/project/WaveColors.h"
#include "view/draw/DrawPrimitives.h"
#include "view/fades/FadeGain.h"
#include "view/draw/ObjectDraw.h"
#include "view/draw/TrackDraw.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;

float ScanMin = 0, ScanMax = 0;

namespace {
ArrangementColours g_colours;
bool g_alternating = false, g_flat = false;
PlayListEntry* g_editorObject = nullptr;

// Fixed colours of the 16 group slots.
constexpr pg::COLORREF kGroupColours[16] = {0x808080, 0x0000C0, 0x00A000, 0xC00000, 0x00A0C0, 0xC000C0, 0xC0A000,
                                            0x4040FF, 0x40C040, 0xFF4040, 0x0080FF, 0xFF0080, 0x80FF00, 0x8000FF,
                                            0x00FF80, 0x404040};

uint32_t Flags2(const ProjektInfo* pi) {
    return pi ? DrawModeTable()[DrawModeSlotOf(pi)].flags2 : 0;
}
}  // namespace

ArrangementColours& GetArrangementColours() { return g_colours; }
bool& SkinAlternatingTracks() { return g_alternating; }
bool& SkinFlatBackgrounds() { return g_flat; }
PlayListEntry*& ObjectEditorObject() { return g_editorObject; }
pg::COLORREF GetGroupColor(int32_t group) { return kGroupColours[group & 15]; }

pg::COLORREF DimColour(pg::COLORREF c, bool grey) {
    if (grey) return 0xC8C8C8;
    return ((c & 0xFCFCFCFCu) / 4 + 0xA5A5A5) & 0xFFFFFF;
}

bool IsPairPeakData(const SampleInfo* si) {
    return si && (si->si_TrackFlags2 & TF2_ASYMMETRIC) && si->si_PeakLevel > 0;
}

int32_t PeakLevelScale(const SampleInfo* si) {
    return !si || si->si_PeakLevel <= 0 ? 1 : si->si_PeakLevel == 1 ? 128 : 16384;
}

SampleInfo* ChoosePeakLevel(SampleInfo* si, double valuesPerPixel, int32_t* divisor) {
    int32_t d = 1;
    while (si && si->si_PeakSample && valuesPerPixel > 128) {
        si = si->si_PeakSample;
        valuesPerPixel /= 128;
        d *= 128;
    }
    if (divisor) *divisor = d;
    return si;
}

void ScanPeakRange(SampleInfo* si, VPointer* vp, int64_t frames, bool oneChannel) {
    if (!si || !vp || frames <= 0) return;
    const bool pair = IsPairPeakData(si);
    const bool stereo = si->si_Channels == 2;
    float mn = ScanMin, mx = ScanMax;
    if (!stereo && !pair) {
        // The common case: one plain value a frame.
        for (int64_t i = 0; i < frames; ++i) {
            const float v = ReadPointerValue(vp);
            mx = v > mx ? v : mx;
            mn = v < mn ? v : mn;
        }
    } else if (!stereo || !oneChannel) {
        // Every value read: pairs of maximum and minimum, or plain values of both channels.
        const int64_t n = stereo ? 2 * frames : frames;
        if (pair) {
            for (int64_t i = 0; i < n; ++i) {
                const float hi = ReadPointerValue(vp), lo = ReadPointerValue(vp);
                mx = hi > mx ? hi : mx;
                mn = lo < mn ? lo : mn;
            }
        } else {
            for (int64_t i = 0; i < n; ++i) {
                const float v = ReadPointerValue(vp);
                mx = v > mx ? v : mx;
                mn = v < mn ? v : mn;
            }
        }
    } else {
        const int64_t values = (stereo ? 2 : 1) * (pair ? 2 : 1);  // values a frame
        const bool skipOther = stereo && oneChannel;
        for (int64_t i = 0; i < frames; ++i) {
            for (int64_t k = 0; k < values; k += pair ? 2 : 1) {
                if (skipOther && k >= values / 2) {
                    ReadPointerValue(vp);
                    if (pair) ReadPointerValue(vp);
                    continue;
                }
                if (pair) {
                    const float hi = ReadPointerValue(vp), lo = ReadPointerValue(vp);
                    mx = hi > mx ? hi : mx;
                    mn = lo < mn ? lo : mn;
                } else {
                    const float v = ReadPointerValue(vp);
                    mx = v > mx ? v : mx;
                    mn = v < mn ? v : mn;
                }
            }
        }
    }
    ScanMin = mn, ScanMax = mx;
}

namespace {
// An object's fade scaling with its fields read once: the offset of a source
// position (stretch and loop cycle undone) and the level factor there, the given
// track factor times the fades' gains.
struct FadeScaling {
    PlayListEntry* o;
    float stretch;
    bool looped, divide;
    int32_t loopOffset, sourceStart, fadeIn, fadeOutFrom;
    FadeScaling(PlayListEntry* obj, int32_t loop)  // obj not null
        : o(obj), stretch(obj->ple_Stretch), looped(ple_Looped(obj)), divide(stretch != 1.0f && stretch > 0),
          loopOffset(loop), sourceStart(obj->ple_SourceStart), fadeIn(obj->ple_FadeIn2),
          fadeOutFrom(obj->ple_EndZeit2 - obj->ple_StartZeit - obj->ple_FadeOut2) {}
    int32_t Offset(int32_t position) const {
        // Unstretched and unlooped the position goes through the double unchanged.
        if (!divide && !looped) return position - sourceStart;
        double pos = position;
        if (divide) pos /= stretch;
        if (looped) pos += loopOffset;
        return static_cast<int32_t>(pos) - sourceStart;
    }
    double Factor(int32_t offset, double factor) const {
        if (offset < fadeIn) factor *= GetFadeInGain(o, offset);
        if (offset > fadeOutFrom) factor *= GetFadeOutGain(o, offset);
        return factor;
    }
};
// The track's factor where no volume curve is on.
double TrackFactor(ProjektInfo* pi, SampleInfo* track) {
    if (!IsVerticalAutoZoom(pi) && track) return (track->si_MixChannel.mc_Volume + 32768) / 65535.0;
    return 1.0;
}
}  // namespace

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define QOR_WAVE_ROWS_AVX2 1
#include <immintrin.h>
namespace {
// Four values at a time, the same steps as the two-at-a-time loop below, or eight
// whole values over a power-of-two range; returns the number of values done (a
// multiple of four), leaving the rest.
__attribute__((target("avx2"))) int32_t WaveRowsBy4(const float* v, int32_t* out, int32_t n, int32_t height,
                                                     double range, double inv, int32_t y0, int32_t lo, int32_t hi) {
    auto one = [&](float value) {
        const int32_t y = y0 - static_cast<int32_t>(RoundedQuotient(value * double(height), range, inv));
        return std::clamp(y, lo, hi);
    };
    const __m256d h = _mm256_set1_pd(double(height)), r = _mm256_set1_pd(inv);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m256d limit = _mm256_set1_pd(1073741824.0), half = _mm256_set1_pd(0.5), minusHalf = _mm256_set1_pd(-0.5);
    const __m256d nearHalf = _mm256_set1_pd(1e-6);
    const __m128i base = _mm_set1_epi32(y0), loV = _mm_set1_epi32(lo), hiV = _mm_set1_epi32(hi);
    // The lanes' compare masks (64-bit) packed to 32-bit lanes.
    const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
#define QOR_PACK_MASK(m) _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(m), even))
    // A range of 2^k: a whole value times the height, |v| <= 65536 and height < 2^15,
    // is an exact int whose quotient rounds half away from zero by a shift (the
    // quotient by a power of two is exact, so the reciprocal decides every value).
    int k = 0;
    const bool powerOfTwo = std::frexp(range, &k) == 0.5 && k >= 2 && k <= 31 && inv == 1.0 / range && height >= 0 &&
                            height < 32768;
    const int shift = k - 1;
    const __m256i heightV = _mm256_set1_epi32(height), halfQ = _mm256_set1_epi32(powerOfTwo ? 1 << (shift - 1) : 0);
    const __m256i maxWhole = _mm256_set1_epi32(65536), base8 = _mm256_set1_epi32(y0);
    const __m256i lo8 = _mm256_set1_epi32(lo), hi8 = _mm256_set1_epi32(hi);
    const __m128i shiftV = _mm_cvtsi32_si128(shift);
    int32_t i = 0;
    while (i + 4 <= n) {
        if (powerOfTwo && i + 8 <= n) {
            const __m256 f = _mm256_loadu_ps(v + i);
            const __m256i w = _mm256_cvttps_epi32(f);
            const __m256 whole = _mm256_cmp_ps(_mm256_cvtepi32_ps(w), f, _CMP_EQ_OQ);
            const __m256i small = _mm256_cmpgt_epi32(_mm256_abs_epi32(w), maxWhole);
            if (_mm256_movemask_ps(_mm256_andnot_ps(_mm256_castsi256_ps(small), whole)) == 0xFF) {
                const __m256i prod = _mm256_mullo_epi32(w, heightV);
                const __m256i sign = _mm256_srai_epi32(prod, 31);
                __m256i q = _mm256_srl_epi32(_mm256_add_epi32(_mm256_abs_epi32(prod), halfQ), shiftV);
                q = _mm256_sub_epi32(_mm256_xor_si256(q, sign), sign);
                __m256i y = _mm256_sub_epi32(base8, q);
                y = _mm256_min_epi32(_mm256_max_epi32(y, lo8), hi8);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), y);
                i += 8;
                continue;
            }
        }
        const __m256d p = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(v + i)), h);
        const __m256d q = _mm256_mul_pd(p, r);
        const __m128i t = _mm256_cvttpd_epi32(q);  // the truncations (checked below: |q| < 2^30)
        const __m256d frac = _mm256_sub_pd(q, _mm256_cvtepi32_pd(t));
        const __m256d off = _mm256_and_pd(_mm256_sub_pd(_mm256_and_pd(frac, absMask), half), absMask);
        const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(q, absMask), limit, _CMP_LT_OQ),
                                         _mm256_cmp_pd(off, nearHalf, _CMP_GT_OQ));
        const __m128i up = QOR_PACK_MASK(_mm256_cmp_pd(frac, half, _CMP_GE_OQ));
        const __m128i down = QOR_PACK_MASK(_mm256_cmp_pd(frac, minusHalf, _CMP_LE_OQ));
        const __m128i rounded = _mm_add_epi32(_mm_sub_epi32(t, up), down);
        __m128i y = _mm_sub_epi32(base, rounded);
        y = _mm_min_epi32(_mm_max_epi32(y, loV), hiV);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), y);
        const int okBits = _mm256_movemask_pd(ok);
        if (__builtin_expect(okBits != 15, 0))
            for (int j = 0; j < 4; ++j)
                if (!(okBits & (1 << j))) out[i + j] = one(v[i + j]);
        i += 4;
    }
#undef QOR_PACK_MASK
    return i;
}
}  // namespace
#endif

// Four or two values at a time where the reciprocal decides (as RoundedQuotient
// does), the others through RoundedQuotient itself.
void WaveRowsOfValues(const float* v, int32_t* out, int32_t n, int32_t height, double range, double inv, int32_t y0,
                  int32_t lo, int32_t hi) {
    auto one = [&](float value) {
        const int32_t y = y0 - static_cast<int32_t>(RoundedQuotient(value * double(height), range, inv));
        return std::clamp(y, lo, hi);
    };
    int32_t i = 0;
#if defined(QOR_WAVE_ROWS_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && lo <= hi) i = WaveRowsBy4(v, out, n, height, range, inv, y0, lo, hi);
#endif
#if defined(__SSE2__)
    const __m128d h = _mm_set1_pd(double(height)), r = _mm_set1_pd(inv);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128d limit = _mm_set1_pd(1073741824.0), half = _mm_set1_pd(0.5), minusHalf = _mm_set1_pd(-0.5);
    const __m128d nearHalf = _mm_set1_pd(1e-6);
    const __m128i base = _mm_set1_epi32(y0), loV = _mm_set1_epi32(lo), hiV = _mm_set1_epi32(hi);
    for (; i + 2 <= n; i += 2) {
        const __m128d p = _mm_mul_pd(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i)))), h);
        const __m128d q = _mm_mul_pd(p, r);
        const __m128i t = _mm_cvttpd_epi32(q);  // the truncations (checked below: |q| < 2^30)
        const __m128d frac = _mm_sub_pd(q, _mm_cvtepi32_pd(t));
        // |q| - trunc(|q|) is |frac| exactly: the reciprocal decides where it lies off a half.
        const __m128d off = _mm_and_pd(_mm_sub_pd(_mm_and_pd(frac, absMask), half), absMask);
        const __m128d ok = _mm_and_pd(_mm_cmplt_pd(_mm_and_pd(q, absMask), limit), _mm_cmpgt_pd(off, nearHalf));
        const __m128i up = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpge_pd(frac, half)), _MM_SHUFFLE(3, 3, 2, 0));
        const __m128i down = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmple_pd(frac, minusHalf)), _MM_SHUFFLE(3, 3, 2, 0));
        // Rounded away from zero: t + (frac >= 0.5) - (frac <= -0.5), masks being -1.
        const __m128i rounded = _mm_add_epi32(_mm_sub_epi32(t, up), down);
        __m128i y = _mm_sub_epi32(base, rounded);
        const __m128i below = _mm_cmplt_epi32(y, loV), above = _mm_cmpgt_epi32(y, hiV);
        y = _mm_or_si128(_mm_and_si128(below, loV), _mm_andnot_si128(below, y));
        y = _mm_or_si128(_mm_and_si128(above, hiV), _mm_andnot_si128(above, y));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), y);
        const int okBits = _mm_movemask_pd(ok);
        if (__builtin_expect(okBits != 3, 0)) {
            if (!(okBits & 1)) out[i] = one(v[i]);
            if (!(okBits & 2)) out[i + 1] = one(v[i + 1]);
        }
    }
#endif
    for (; i < n; ++i) out[i] = one(v[i]);
}

bool& WaveColumnsInOnePass() {
    static bool inOnePass = true;
    return inOnePass;
}

void ScaleByFadesAndCurves(PlayListEntry* o, int32_t position, int32_t loopOffset, float* mn, float* mx,
                           ObjectDrawContext* ctx, bool cacheValid) {
    if (!o) return;
    static SampleInfo* s_track = nullptr;
    static int32_t s_p0 = 0, s_p1 = -1, s_v0 = 0, s_v1 = 0;
    const FadeScaling fades(o, loopOffset);
    const int32_t offset = fades.Offset(position);
    SampleInfo* track = ctx ? ctx->track : nullptr;
    ProjektInfo* pi = ctx ? ctx->project : nullptr;
    double factor = 1.0;
    if (track && IsCurveOn(track, nullptr, 0)) {
        const int32_t at = o->ple_StartZeit + offset;
        int32_t v;
        if (cacheValid && track == s_track && at >= s_p0 && at <= s_p1) {
            v = std::abs(s_v1 - s_v0) >= 1 && s_p1 > s_p0
                    ? s_v0 + static_cast<int32_t>(double(s_v1 - s_v0) * (at - s_p0) / (s_p1 - s_p0))
                    : s_v0;
        } else {
            v = GetVolumeCurveValue(pi, track, at);
            s_track = track, s_p0 = s_p1 = at, s_v0 = s_v1 = v;
        }
        factor = (v + 32768) / 65535.0;
    } else {
        factor = TrackFactor(pi, track);
    }
    factor = fades.Factor(offset, factor);
    *mn = static_cast<float>(*mn * factor);
    *mx = static_cast<float>(*mx * factor);
}

namespace {
// The columns' targets static_cast<int32_t>(x * vpp + first) for x in [0, n), when
// they all lie in the int range.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void ColumnTargets(int32_t* __restrict targets, int32_t n, double vpp, double first) {
    for (int32_t x = 0; x < n; ++x) targets[x] = static_cast<int32_t>(x * vpp + first);
}

// What the columns x in [0, W] read from the entry `index` on (of `frames`): count[x]
// entries (column 0 one, a column whose target lies at or before the next unread
// entry none: it shows the previous column's values again), up to the column after
// the data's end. allAtOnce lets growing targets in the int range be computed
// together. The plan: the columns planned (at most W + 1), the entries they read in
// all, the last column that reads and whether a column after the first reads none.
struct ColumnPlan {
    int32_t planned = 0, last = 0;
    int64_t total = 0;
    bool idle = false;
    int32_t firstIdle = 1, lastIdle = INT32_MAX;  // the columns after the first reading none lie between
};
ColumnPlan PlanColumns(int64_t* count, int32_t W, double vpp, double first, int64_t index, int64_t frames,
                       bool allAtOnce) {
    ColumnPlan plan;
    plan.planned = W + 1;
    // Growing targets in the int range: each column's next unread entry is its
    // target held between index + 1 and the data's end, computed for all at once.
    if (allAtOnce && vpp >= 0 && first >= 0 && W * vpp + first < 2147483647.0 && frames < INT32_MAX && index < frames) {
        static thread_local std::vector<int32_t> targets;
        targets.resize(static_cast<size_t>(W) + 1);
        int32_t* const t = targets.data();
        ColumnTargets(t, W + 1, vpp, first);
        const int32_t lo = static_cast<int32_t>(index) + 1, hi = static_cast<int32_t>(frames);
        if (t[W] > hi) {
            // The data ends within the display: the columns stop after the one that
            // reached its end.
            int32_t prev = lo;
            for (int32_t x = 1; x <= W; ++x) {
                if (prev >= hi && t[x] > prev) {
                    plan.planned = x;
                    break;
                }
                prev = std::max(lo, std::min(t[x], hi));
            }
        }
        // The next unread entry after each column, then the entries between.
        t[0] = lo;
        for (int32_t x = 1; x < plan.planned; ++x) t[x] = std::max(lo, std::min(t[x], hi));
        count[0] = 1;
        const int32_t planned = plan.planned;
        const int32_t* __restrict next = t;
        int64_t* __restrict counts = count;
        for (int32_t x = 1; x < planned; ++x) counts[x] = next[x] - next[x - 1];
        // The first and last columns after the first that read nothing (their next
        // entries equal the previous column's), four columns a compare.
        int32_t firstIdle = 1, lastIdle = planned - 1;
#if defined(__SSE2__)
        auto idleIn4 = [&](int32_t x) {  // columns x .. x + 3 as bits
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + x - 1));
            return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b)));
        };
        while (firstIdle + 4 <= lastIdle + 1 && !idleIn4(firstIdle)) firstIdle += 4;
#endif
        while (firstIdle <= lastIdle && next[firstIdle] != next[firstIdle - 1]) ++firstIdle;
#if defined(__SSE2__)
        while (lastIdle - 3 >= firstIdle && !idleIn4(lastIdle - 3)) lastIdle -= 4;
#endif
        while (lastIdle >= firstIdle && next[lastIdle] != next[lastIdle - 1]) --lastIdle;
        const int64_t total = 1 + int64_t{next[planned - 1]} - next[0];
        plan.total = total, plan.idle = firstIdle <= lastIdle;
        plan.firstIdle = firstIdle, plan.lastIdle = lastIdle;
        plan.last = plan.planned - 1;
        while (plan.last > 0 && count[plan.last] <= 0) --plan.last;
        return plan;
    }
    int64_t pos = index;  // next unread entry
    for (int32_t x = 0; x <= W; ++x) {
        const int64_t target = static_cast<int64_t>(x * vpp + first);
        int64_t n = 0;
        if (x == 0) {
            n = 1;
        } else if (target > pos && pos < frames) {
            n = std::min(target, frames) - pos;
        } else if (pos >= frames && target > pos) {
            plan.planned = x;
            break;
        }
        pos += n;
        count[x] = n;
        plan.total += n;
        if (n > 0) plan.last = x;
        plan.idle |= x > 0 && n == 0;
    }
    return plan;
}
}  // namespace

namespace {
// One column's values folded into its minimum and maximum, both running from the
// given ones: integer data in ints (exact), floats as the element-by-element scan
// compares them (a NaN is passed over). Pair data alternates maximum and minimum,
// `odd` telling whether the first value is a minimum.
template <class T, class A>
inline void FoldValues(const T* p, int64_t n, bool pair, bool odd, A& lo, A& hi) {
    if (!pair) {
        for (int64_t i = 0; i < n; ++i) {
            const A v = p[i];
            hi = v > hi ? v : hi;
            lo = v < lo ? v : lo;
        }
        return;
    }
    int64_t i = 0;
    if (odd && n > 0) {
        const A v = p[0];
        lo = v < lo ? v : lo;
        i = 1;
    }
    for (; i + 1 < n; i += 2) {
        const A a = p[i], b = p[i + 1];
        hi = a > hi ? a : hi;
        lo = b < lo ? b : lo;
    }
    if (i < n) {
        const A v = p[i];
        hi = v > hi ? v : hi;
    }
}

// The minimum and maximum (each from zero) of the values of the reading columns:
// column x reads count[x] frames of `perFrame` values (none when count[x] is 0),
// the pointer's values read run by run. Pair data alternates maximum and minimum
// values (perFrame even); other data folds every value into both; `total` is the
// sum of the counts.
void ReadColumnsByRuns(VPointer* vp, const int64_t* count, int32_t columns, int64_t total, int64_t perFrame, bool pair,
                       float* lows, float* highs) {
    if (total <= 0) return;
    struct State {
        int32_t x = 0;     // the column being read
        int64_t done = 0;  // its values read so far (in earlier runs)
        int32_t ilo = 0, ihi = 0;
        float flo = 0, fhi = 0;
    } st;
    while (st.x < columns && count[st.x] <= 0) ++st.x;
    ReadPointerRuns(vp, total * perFrame, [&, count, columns, perFrame, pair, lows, highs](const auto* p, int64_t n) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(p)>>;
        using A = std::conditional_t<std::is_same_v<T, float>, float, int32_t>;
        int32_t x = st.x;
        int64_t done = st.done;
        A lo, hi;
        if constexpr (std::is_same_v<A, float>)
            lo = st.flo, hi = st.fhi;
        else
            lo = st.ilo, hi = st.ihi;
        while (n > 0 && x < columns) {
            if (perFrame == 1 && !pair && done == 0 && count[x] == 1) {
                // Columns of one value each (a zoom of a value a pixel or closer).
                do {
#if defined(__SSE2__)
                    if constexpr (std::is_same_v<T, int16_t>) {
                        // Eight columns of one value each at a time.
                        const __m128i one = _mm_set_epi32(0, 1, 0, 1), zero = _mm_setzero_si128();
                        while (n >= 8 && x + 8 <= columns) {
                            const __m128i* c = reinterpret_cast<const __m128i*>(count + x);
                            const __m128i ones =
                                _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(c), one),
                                                            _mm_cmpeq_epi32(_mm_loadu_si128(c + 1), one)),
                                              _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(c + 2), one),
                                                            _mm_cmpeq_epi32(_mm_loadu_si128(c + 3), one)));
                            if (_mm_movemask_epi8(ones) != 0xFFFF) break;
                            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                            const __m128i v0 = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
                            const __m128i v1 = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
                            const __m128 f0 = _mm_cvtepi32_ps(v0), f1 = _mm_cvtepi32_ps(v1);
                            const __m128 z = _mm_castsi128_ps(zero);
                            _mm_storeu_ps(lows + x, _mm_min_ps(f0, z)), _mm_storeu_ps(lows + x + 4, _mm_min_ps(f1, z));
                            _mm_storeu_ps(highs + x, _mm_max_ps(f0, z)), _mm_storeu_ps(highs + x + 4, _mm_max_ps(f1, z));
                            p += 8, n -= 8, x += 8;
                        }
                        if (n <= 0 || x >= columns || count[x] != 1) break;
                    }
#endif
                    const A v = *p++;
                    --n;
                    lows[x] = static_cast<float>(v < A(0) ? v : A(0)), highs[x] = static_cast<float>(v > A(0) ? v : A(0));
                    do ++x;
                    while (x < columns && count[x] <= 0);
                } while (n > 0 && x < columns && count[x] == 1);
                continue;
            }
            const int64_t want = count[x] * perFrame - done;
            if (want > n) {
                // The column goes on in the next run.
                FoldValues(p, n, pair, done & 1, lo, hi);
                done += n;
                break;
            }
            if constexpr (std::is_same_v<T, int16_t>) {
#if defined(__SSE2__)
                if (pair && done == 0 && want >= 8) {
                    // A whole column of 16-bit pairs, eight values at a time (the last
                    // eight overlap the ones before where the count is not a multiple:
                    // the maximum and minimum are the same).
                    __m128i mx = _mm_setzero_si128(), mn = _mm_setzero_si128();
                    for (int64_t i = 0;; i += 8) {
                        const int64_t at = i + 8 <= want ? i : want - 8;
                        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
                        mx = _mm_max_epi16(mx, v), mn = _mm_min_epi16(mn, v);
                        if (i + 8 >= want) break;
                    }
                    // Maxima in the even lanes, minima in the odd ones; zero is the start of both.
                    const __m128i even = _mm_set1_epi32(0x0000FFFF);
                    mx = _mm_and_si128(mx, even), mn = _mm_andnot_si128(even, mn);
                    mx = _mm_max_epi16(mx, _mm_shuffle_epi32(mx, _MM_SHUFFLE(1, 0, 3, 2)));
                    mx = _mm_max_epi16(mx, _mm_shuffle_epi32(mx, _MM_SHUFFLE(2, 3, 0, 1)));
                    mn = _mm_min_epi16(mn, _mm_shuffle_epi32(mn, _MM_SHUFFLE(1, 0, 3, 2)));
                    mn = _mm_min_epi16(mn, _mm_shuffle_epi32(mn, _MM_SHUFFLE(2, 3, 0, 1)));
                    lows[x] = static_cast<float>(static_cast<int16_t>(_mm_extract_epi16(mn, 1)));
                    highs[x] = static_cast<float>(static_cast<int16_t>(_mm_extract_epi16(mx, 0)));
                    p += want, n -= want;
                    do ++x;
                    while (x < columns && count[x] <= 0);
                    continue;
                }
#endif
            }
            if (want == 1 && !pair && done == 0) {
                const A v = p[0];
                lo = v < A(0) ? v : A(0), hi = v > A(0) ? v : A(0);
            } else {
                FoldValues(p, want, pair, done & 1, lo, hi);
            }
            lows[x] = static_cast<float>(lo), highs[x] = static_cast<float>(hi);
            lo = hi = A(0), done = 0;
            p += want, n -= want;
            do ++x;
            while (x < columns && count[x] <= 0);
        }
        st.x = x, st.done = done;
        if constexpr (std::is_same_v<A, float>)
            st.flo = lo, st.fhi = hi;
        else
            st.ilo = lo, st.ihi = hi;
    });
}
}  // namespace

bool& WaveColumnsReadByRuns() {
    static bool byRuns = true;
    return byRuns;
}

pg::COLORREF ObjectWaveColour(ProjektInfo* pi, PlayListEntry* o) {
    const uint32_t f = DrawFlags(pi);
    if (!(f & DW_DRAW_SAMPLES)) return kNoColour;
    if (o && o == g_editorObject) return 0xC2E8FC;
    pg::COLORREF c = o && o->ple_ColourWord && o->ple_ColourWord != 0xFFFFFFFFu ? o->ple_ColourWord
                                                                                 : g_colours.sampleForeground;
    if (o && (f & DW_RED_BLUE)) c = (ObjectDrawIndex(o) & 1) ? 0x0000FF : 0xFF0000;
    if (o && (f & DW_GROUP_COLOURS) && o->ple_Group) c = GetGroupColor(o->ple_Group);
    return c;
}

void PaintWaveform(ProjektInfo* pi, SampleInfo* si, const TrackDisplay& tdIn, pg::HDC dc, pg::COLORREF wave,
                   pg::COLORREF bg, float vscale, bool secondChannel, ObjectDrawContext* ctx) {
    if (!dc || !si || wave == kNoColour || tdIn.td_Width <= 0 || tdIn.td_Height <= 0) return;
    const uint32_t f = DrawFlags(ctx ? ctx->project : pi);
    const uint32_t f2 = Flags2(ctx ? ctx->project : pi);
    // Level: at most 128 values per pixel.
    TrackDisplay td = tdIn;
    SampleInfo* track0 = si;
    const bool colourWaves = (f & DW_COLOUR_WAVES) != 0;
    if (colourWaves && !GetWaveColors(track0)) ComputeWaveColors(nullptr, track0);
    double vpp = ctx ? ctx->ratio : double(td.td_VisibleEnd - td.td_VisibleStart) / (td.td_Width + 1);
    double first = ctx ? ctx->sourceOffset : td.td_VisibleStart;
    SampleInfo* level = si;
    int32_t scale = 1;
    while (level->si_PeakSample && vpp > 128) {
        level = level->si_PeakSample;
        vpp /= 128;
        first /= 128;
        td.td_VisibleStart /= 128;
        td.td_VisibleEnd /= 128;
        scale *= 128;
    }
    const bool pair = IsPairPeakData(level);
    const bool peak = level->si_PeakLevel > 0;
    const bool stereo = level->si_Channels == 2;
    const bool oneChannel = stereo && (f & DW_SEPARATE_STEREO);
    const int64_t entryValues = (pair ? 2 : 1);
    const int64_t frames = level->si_Size / entryValues / (stereo ? 2 : 1);
    int64_t index = std::max<int64_t>(0, static_cast<int64_t>(first));
    if (index >= frames) return;
    int64_t ptrIndex = index * (stereo ? 2 : 1) + (oneChannel && secondChannel ? 1 : 0);
    VPointer* vp = CreateSamplePointer(level, ptrIndex * entryValues, VP_READ, "CS", __LINE__, 1);
    if (!vp) return;
    const bool isFloat = level->si_ElementBytes == 4;

    // Vertical mapping.
    const bool halve = f & DW_HALVE;
    const int32_t top = td.td_Top, height = td.td_Height;
    double topV = td.td_TopValue, botV = td.td_BottomValue;
    int32_t y0;
    if (ctx && !halve) {
        const double half = std::max(std::fabs(topV), std::fabs(botV));
        topV = half, botV = -half;
        y0 = top + height / 2;
    } else if (halve) {
        botV = 0;
        y0 = top + height - 1;
    } else {
        const double range = topV - botV;
        y0 = range > 0 ? static_cast<int32_t>(topV * height / range + top) : top;
        y0 = std::clamp(y0, top, top + height - 1);
    }
    const double range = topV - botV;
    if (range <= 0) {
        DeleteVPointer(vp);
        return;
    }
    const double invRange = 1.0 / range;
    const int style = (f & DW_ENVELOPE_ONLY) ? 1 : (f & DW_TRANSPARENT) ? 2 : (f & DW_INTERLEAVED) ? 3 : 0;
    const bool envelope = style == 1 || ((f2 & DW2_DRAW_ENVELOPE) && style != 2);
    const pg::COLORREF envColour = style == 1 ? wave : g_colours.sampleEnvelope;
    pg::HPEN wavePen = pg::CreatePen(pg::PS_SOLID, 1, wave);
    pg::HPEN envPen = pg::CreatePen(pg::PS_SOLID, 1, envColour);
    pg::HPEN oldPen = dc->SelectObject(wavePen);
    const int oldRop = style == 2 ? dc->SetROP2(pg::R2_MERGEPEN) : dc->GetROP2();
    PlayListEntry* o = ctx ? ctx->object : nullptr;
    const bool scaleFades = o && !(f & DW_NO_FADE_SCALING);
    const bool sparse = vpp < 0.5;
    const int32_t interleaveEnd = ctx && o && style == 3 && (o->ple_Flags & OBJ_XFADE_ACTIVE) && !ctx->previousIsLoop
                                      ? ctx->leftX
                                      : INT32_MIN;
    const int32_t drawIndex = o ? ObjectDrawIndex(o) : 0;
    // Without a volume curve the track's part of the fade scaling is one factor.
    const bool curveOn = scaleFades && ctx->track && IsCurveOn(ctx->track, nullptr, 0);
    const double trackFactor = scaleFades && !curveOn ? TrackFactor(ctx->project, ctx->track) : 1.0;
    std::optional<FadeScaling> fadeScaling;
    if (scaleFades) fadeScaling.emplace(o, ctx->loopOffset);
    // Plain columns are collected and filled in one pass after the scan when nothing
    // else is drawn between them (no envelope, no background columns, horizontal).
    const bool vertical = pi && (DrawFlags(pi) & DM_VERTICAL);
    const bool batch = WaveColumnsInOnePass() && !vertical && (style == 0 || style == 3) && !envelope &&
                       !(sparse && bg != kNoColour);
    static thread_local std::vector<int32_t> colTop, colBottom;
    static thread_local std::vector<pg::COLORREF> colColour;
    // A background left for the one-pass fill goes first when the columns are drawn one by one.
    if (!batch) FillPendingBackground(ctx, dc);
    if (batch) {
        colTop.assign(static_cast<size_t>(td.td_Width), 0);
        colBottom.assign(static_cast<size_t>(td.td_Width), 0);
        colColour.resize(static_cast<size_t>(td.td_Width));
    }

    // First the reading: every column's minimum and maximum (scaled), whether it
    // read new values and the source index it shows; then the drawing, in column
    // order as before. Nothing read depends on what is drawn.
    const int32_t W = td.td_Width;
    static thread_local std::vector<float> colMin, colMax, rawLo, rawHi;
    static thread_local std::vector<int64_t> colAt, colCount;
    const size_t slots = static_cast<size_t>(W) + 1;
    colMin.resize(slots), colMax.resize(slots), rawLo.resize(slots), rawHi.resize(slots);
    colCount.resize(slots);
    float* cMin = colMin.data();
    float* cMax = colMax.data();
    float* const lows = rawLo.data();
    float* const highs = rawHi.data();
    int64_t* const cCount = colCount.data();
    int32_t* const bTop = batch ? colTop.data() : nullptr;
    int32_t* const bBottom = batch ? colBottom.data() : nullptr;
    pg::COLORREF* const bColour = batch ? colColour.data() : nullptr;
    const bool plain = !stereo && !pair, monoPair = !stereo && pair;
    const bool needAt = colourWaves || (ctx && ctx->dimEnd > ctx->dimStart);  // the source index of a column
    if (needAt) colAt.resize(slots);
    int64_t* const cAt = colAt.data();
    // The plan: the entries each column x in [0, W] reads (none: it shows the
    // previous column's values again) up to the columns after the data's end.
    const ColumnPlan plan = PlanColumns(cCount, W, vpp, first, index, frames, WaveColumnsReadByRuns());
    const int32_t planned = plan.planned;
    const int32_t columns = std::min(W, planned);  // columns shown: those before the data ran out
    // The reading: each reading column's values from zero, as ScanPeakRange scans them.
    const int32_t lastRead = plan.last;
    if (WaveColumnsReadByRuns() && !(stereo && oneChannel)) {
        ReadColumnsByRuns(vp, cCount, planned, plan.total, (stereo ? 2 : 1) * entryValues, pair, lows, highs);
    } else {
        for (int32_t x = 0; x < planned; ++x) {
            const int64_t n = cCount[x];
            if (n <= 0) continue;
            float lo = 0, hi = 0;
            if (plain) {
                for (int64_t i = 0; i < n; ++i) {
                    const float v = ReadPointerValue(vp);
                    hi = v > hi ? v : hi;
                    lo = v < lo ? v : lo;
                }
            } else if (monoPair) {
                for (int64_t i = 0; i < n; ++i) {
                    const float a = ReadPointerValue(vp), b = ReadPointerValue(vp);
                    hi = a > hi ? a : hi;
                    lo = b < lo ? b : lo;
                }
            } else {
                ScanMin = ScanMax = 0;
                ScanPeakRange(level, vp, n, oneChannel);
                lo = ScanMin, hi = ScanMax;
            }
            lows[x] = lo, highs[x] = hi;
        }
    }
    ScanMin = lows[lastRead], ScanMax = highs[lastRead];
    // The values shown: scaled to the 16-bit range, mirrored for one-value peaks,
    // scaled by the fades and the track's volume, in place for the reading columns.
    // Without a volume curve the factor of a column is the track's within the fades'
    // middle: where that is one over all the columns, only the fades' ends scale.
    bool scaleColumns = scaleFades;
    if (scaleFades && !curveOn && trackFactor == 1.0 && vpp >= 0) {
        const FadeScaling& fades = *fadeScaling;
        auto at = [&](int32_t x) { return std::max<int64_t>(index, static_cast<int64_t>(x * vpp + first)) * scale; };
        // Offsets grow with the column: the first and last reading columns bound them.
        const int64_t a0 = at(0), a1 = at(lastRead);
        scaleColumns = !(a0 >= INT32_MIN && a1 <= INT32_MAX && fades.Offset(static_cast<int32_t>(a0)) >= fades.fadeIn &&
                         fades.Offset(static_cast<int32_t>(a1)) <= fades.fadeOutFrom);
    }
    if (scaleColumns && curveOn) {
        bool cacheValid = false;
        for (int32_t x = 0; x < planned; ++x) {
            if (cCount[x] <= 0) continue;
            float mn = lows[x], mx = highs[x];
            if (isFloat) mn *= 8388608.0f, mx *= 8388608.0f;
            if (peak && !pair) mn = -mx;
            const int64_t at = std::max<int64_t>(index, static_cast<int64_t>(x * vpp + first)) * scale;
            ScaleByFadesAndCurves(o, static_cast<int32_t>(at), ctx->loopOffset, &mn, &mx, ctx, cacheValid);
            cacheValid = true;
            lows[x] = mn, highs[x] = mx;
        }
    } else if (isFloat || (peak && !pair) || scaleColumns) {
        const FadeScaling* fades = scaleColumns ? &*fadeScaling : nullptr;
        for (int32_t x = 0; x < planned; ++x) {
            if (cCount[x] <= 0) continue;
            float mn = lows[x], mx = highs[x];
            if (isFloat) mn *= 8388608.0f, mx *= 8388608.0f;
            if (peak && !pair) mn = -mx;
            if (fades) {
                const int64_t at = std::max<int64_t>(index, static_cast<int64_t>(x * vpp + first)) * scale;
                const double factor = fades->Factor(fades->Offset(static_cast<int32_t>(at)), trackFactor);
                if (factor != 1.0) {  // times 1 leaves every float as it is
                    mn = static_cast<float>(mn * factor);
                    mx = static_cast<float>(mx * factor);
                }
            }
            lows[x] = mn, highs[x] = mx;
        }
    }
    // A column that read nothing shows the previous one's values (column 0 reads).
    if (plan.idle)
        for (int32_t x = std::max(1, plan.firstIdle), end = std::min(columns - 1, plan.lastIdle); x <= end; ++x)
            if (cCount[x] <= 0) lows[x] = lows[x - 1], highs[x] = highs[x - 1];
    cMin = lows, cMax = highs;
    if (needAt)
        for (int32_t x = 0; x < columns; ++x) cAt[x] = std::max<int64_t>(index, static_cast<int64_t>(x * vpp + first));

    // The rows of every column's values, all at once.
    if (halve)
        for (int32_t x = 0; x < columns; ++x) {
            cMax[x] = std::min<float>(std::max(std::fabs(cMin[x]), cMax[x]), static_cast<float>(topV * vscale));
            cMin[x] = 0;
        }
    int32_t prevTop = -1, prevBottom = -1;
    const bool dims = ctx && ctx->dimEnd > ctx->dimStart;
    if (batch && !colourWaves && !dims && (style == 0 || interleaveEnd <= td.td_Left)) {
        // Plain columns in the wave colour: their rows straight into the fill's spans.
        WaveRowsOfValues(cMax, bTop, columns, height, range, invRange, y0, top, top + height - 1);
        WaveRowsOfValues(cMin, bBottom, columns, height, range, invRange, y0, top, top + height - 1);
        // A column outside the value range is not drawn. The limits are floats (the
        // displays' values), so the columns' floats compare with them as floats.
        const float below = static_cast<float>(botV), above = static_cast<float>(topV);
        int32_t* __restrict tops = bTop;
        int32_t* __restrict bottoms = bBottom;
        pg::COLORREF* __restrict colours = bColour;
        const float* __restrict maxima = cMax;
        const float* __restrict minima = cMin;
        if (double(below) == botV && double(above) == topV) {
            for (int32_t x = 0; x < columns; ++x) {
                const int32_t shown = static_cast<int32_t>((maxima[x] < below) | (minima[x] > above)) - 1;
                tops[x] = tops[x] & shown;
                bottoms[x] = (bottoms[x] + 1) & shown;
                colours[x] = wave;
            }
        } else {
            for (int32_t x = 0; x < columns; ++x) {
                const bool shown = !(maxima[x] < botV || minima[x] > topV);
                tops[x] = shown ? tops[x] : 0;
                bottoms[x] = shown ? bottoms[x] + 1 : 0;
                colours[x] = wave;
            }
        }
        int32_t lastShown = columns - 1;
        while (lastShown >= 0 && (maxima[lastShown] < botV || minima[lastShown] > topV)) --lastShown;
        if (lastShown >= 0) prevTop = bTop[lastShown], prevBottom = bBottom[lastShown] - 1;
    } else {
        static thread_local std::vector<int32_t> rowTop, rowBottom;
        rowTop.resize(static_cast<size_t>(W) + 1), rowBottom.resize(static_cast<size_t>(W) + 1);
        const int32_t* const yTops = rowTop.data();
        const int32_t* const yBottoms = rowBottom.data();
        WaveRowsOfValues(cMax, rowTop.data(), columns, height, range, invRange, y0, top, top + height - 1);
        WaveRowsOfValues(cMin, rowBottom.data(), columns, height, range, invRange, y0, top, top + height - 1);
        for (int32_t x = 0; x < columns; ++x) {
            const int32_t wx = td.td_Left + x;
            if (sparse && cCount[x] > 0 && x > 0 && bg != kNoColour)
                OrientedColumnFill(dc, wx - 1, top, top + height, bg, pi);
            const float cmx = cMax[x], cmn = cMin[x];
            if (cmx < botV || cmn > topV) continue;
            const int32_t yTop = yTops[x], yBottom = yBottoms[x];
            pg::COLORREF c = wave;
            if (colourWaves) {
                uint32_t cc;
                if (WaveColorAt(track0, cAt[x], scale, &cc)) c = cc;
            }
            if (dims) {
                const int64_t src = cAt[x] * scale;
                if (src >= ctx->dimStart && src < ctx->dimEnd) c = DimColour(wave, ctx->grey);
            }
            const bool skipInterleaved = wx < interleaveEnd && ((wx & 1) != (drawIndex & 1));
            if (batch) {
                if (style == 0 || !skipInterleaved) bTop[x] = yTop, bBottom[x] = yBottom + 1, bColour[x] = c;
            } else if (style == 0 || (style == 3 && !skipInterleaved)) {
                OrientedColumnFill(dc, wx, yTop, yBottom + 1, c, pi);
            } else if (style == 2) {
                pg::HPEN p = c == wave ? nullptr : pg::CreatePen(pg::PS_SOLID, 1, c);
                if (p) dc->SelectObject(p);
                DrawSegment(dc, wx, yTop, wx, yBottom + 1, pi);
                if (p) dc->SelectObject(wavePen), pg::DeleteObject(p);
            }
            if (envelope) {
                dc->SelectObject(envPen);
                if (prevTop >= 0) {
                    DrawSegment(dc, wx - 1, prevTop, wx, yTop, pi);
                    if (!halve) DrawSegment(dc, wx - 1, prevBottom, wx, yBottom, pi);
                } else {
                    DrawSegment(dc, wx, yTop, wx, yTop, pi);
                    if (!halve) DrawSegment(dc, wx, yBottom, wx, yBottom, pi);
                }
                dc->SelectObject(wavePen);
            }
            prevTop = yTop, prevBottom = yBottom;
        }
    }
    if (batch && ctx && ctx->bands) {
        // The object's background bands and the columns together.
        pg::DC::RowBand bands[2];
        for (int32_t i = 0; i < ctx->bands; ++i) bands[i] = {ctx->bandLeft[i], ctx->bandRight[i], ctx->bandColour[i]};
        dc->FillBandsThenColumns(ctx->bandTop, ctx->bandRows, bands, ctx->bands, td.td_Left, td.td_Width, colTop.data(),
                                 colBottom.data(), colColour.data());
        ctx->bands = 0;
    } else if (batch) {
        dc->FillColumns(td.td_Left, td.td_Width, colTop.data(), colBottom.data(), colColour.data());
    }
    if (ctx) {
        const int ch = secondChannel ? 1 : 0;
        ctx->lastEnvelope[ch][0] = prevTop;
        ctx->lastEnvelope[ch][1] = prevBottom;
    }
    dc->SetROP2(oldRop);
    dc->SelectObject(oldPen);
    pg::DeleteObject(wavePen);
    pg::DeleteObject(envPen);
    DeleteVPointer(vp);
}

bool IsWaveColorMode(const ProjektInfo* pi) {
    if (pi) return (DrawFlags(pi) & DW_COLOUR_WAVES) != 0;
    return ((DrawModeTable()[0].flags1 | DrawModeTable()[1].flags1) & DW_COLOUR_WAVES) != 0;
}

bool IsVerticalAutoZoom(const ProjektInfo* pi) {
    if (!pi) return false;
    return (Flags2(pi) & DW2_AUTO_ZOOM) != 0;
}

void ResetVerticalZoomUnlessAutoZoom(ProjektInfo* pi) {
    auto reset = [](ProjektInfo* p) {
        if (!p || IsVerticalAutoZoom(p)) return;
        for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t))
            for (TrackDisplay& d : t->si_Displays) {
                d.td_TopValue = static_cast<float>(t->si_MaxValue > 0 ? t->si_MaxValue : 32767);
                d.td_BottomValue = static_cast<float>(t->si_MinValue < 0 ? t->si_MinValue : -32768);
            }
    };
    if (pi) {
        reset(pi);
    } else if (GI) {
        for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v)) reset(v);
    }
}

float ApplyVerticalAutoZoom(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td) {
    if (!pi || !track || !td) return -1;
    float loudest = -1;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT || !o->ple_Sample) continue;
        if ((o->ple_Flags3 & OBJ3_RED_DOT) || (o->ple_Sample->si_Flags & 0x8008)) continue;
        const int32_t a = std::max(o->ple_StartZeit, td->td_VisibleStart);
        const int32_t b = std::min(o->ple_EndZeit2 > o->ple_StartZeit ? o->ple_EndZeit2 : o->ple_EndZeit,
                                   td->td_VisibleEnd);
        if (b <= a) continue;
        const double stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
        int64_t s = static_cast<int64_t>((o->ple_SourceStart + (a - o->ple_StartZeit)) * stretch);
        int64_t e = static_cast<int64_t>((o->ple_SourceStart + (b - o->ple_StartZeit)) * stretch);
        SampleInfo* level = o->ple_Sample;
        while (e - s > 16384 && level->si_PeakSample) {
            level = level->si_PeakSample;
            s /= 128, e /= 128;
        }
        const bool pair = IsPairPeakData(level);
        const int ch = level->si_Channels == 2 ? 2 : 1;
        VPointer* vp = CreateSamplePointer(level, s * ch * (pair ? 2 : 1), VP_READ, "CS", __LINE__, 1);
        if (!vp) continue;
        const int64_t frames = level->si_Size / (pair ? 2 : 1) / ch;
        ScanMin = ScanMax = 0;
        ScanPeakRange(level, vp, std::max<int64_t>(0, std::min(e, frames) - s), false);
        DeleteVPointer(vp);
        float k = level->si_ElementBytes == 1 ? 256.0f : level->si_ElementBytes == 4 ? 32768.0f : 1.0f;
        const float vol = ple_Volume(o) / 65535.0f;
        const float m = std::max(std::fabs(ScanMin * k), std::fabs(ScanMax * k)) * vol;
        loudest = std::max(loudest, m);
    }
    if (loudest >= 0) td->td_TopValue = td->td_BottomValue + 2 * std::max(loudest, 128.0f);
    return loudest;
}

namespace {
// The arrangement position up to which an object's source has material.
int32_t SourceReach(const PlayListEntry* o) {
    int64_t reach = o->ple_EndZeit;
    if (const SampleInfo* s = o->ple_Sample) {
        const double stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
        const int64_t frames = s->si_Size / std::max(1, s->si_Channels);
        reach = std::max<int64_t>(reach, o->ple_StartZeit + static_cast<int64_t>(frames / stretch) - o->ple_SourceStart);
    }
    return static_cast<int32_t>(std::min<int64_t>(reach, INT32_MAX));
}

PlayListEntry* PreviousObject(PlayListEntry* o) {
    for (o = PrevOf(o); o && o->ple_Kind != PLE_OBJECT; o = PrevOf(o)) {
    }
    return o;
}
}  // namespace

void UpdateTrackAutoCrossfades(SampleInfo* track, bool drawIndexes) {
    if (!track) return;
    // From the last object back, so that each object sees the new values of the two
    // after it. Nothing is allocated: the render engine calls this on its own thread
    // before every track block.
    PlayListEntry* P = TailOf<PlayListEntry>(&track->si_ObjectList);
    if (P && P->ple_Kind != PLE_OBJECT) P = PreviousObject(P);
    PlayListEntry *N = nullptr, *M = nullptr;
    if (drawIndexes) ReserveTrackDrawRecords(track);
    for (int32_t fromEnd = 0; P; M = N, N = P, P = PreviousObject(P), ++fromEnd) {
        if (drawIndexes) SetObjectDrawIndex(P, fromEnd);
        const int32_t oldIn = P->ple_FadeIn2;
        P->ple_EndZeit2 = P->ple_EndZeit;
        P->ple_FadeOut2 = P->ple_FadeOut;
        P->ple_FadeIn2 = P->ple_FadeIn;
        const int32_t F = P->ple_EndZeit - P->ple_FadeOut;
        bool rightMark = false;
        if (N && N->ple_StartZeit < P->ple_EndZeit) {
            if (N->ple_Flags & OBJ_XFADE_ACTIVE) {
                if (N->ple_Flags & OBJ_ASYMMETRIC_XFADE) {
                    int32_t e = std::min(P->ple_EndZeit, N->ple_EndZeit2 - N->ple_FadeOut2);
                    if (M) e = std::min(e, M->ple_StartZeit);
                    P->ple_EndZeit2 = e;
                    P->ple_FadeOut2 = std::max(0, e - F);
                } else {
                    P->ple_FadeOut2 = N->ple_FadeIn2;
                    P->ple_EndZeit2 = N->ple_StartZeit + N->ple_FadeIn2;
                }
                N->ple_Flags3 |= OBJ3_LEFT_XFADE;
                rightMark = true;
            } else {
                P->ple_EndZeit2 = N->ple_StartZeit;
                P->ple_FadeOut2 = std::max(0, N->ple_StartZeit - F);
                N->ple_Flags3 &= ~OBJ3_LEFT_XFADE;
            }
        } else if (N) {
            N->ple_Flags3 &= ~OBJ3_LEFT_XFADE;
        }
        if (rightMark) P->ple_Flags3 |= OBJ3_RIGHT_XFADE;
        else P->ple_Flags3 &= ~OBJ3_RIGHT_XFADE;
        P->ple_FadeIn2 = std::min(P->ple_FadeIn, P->ple_EndZeit2 - P->ple_FadeOut2 - P->ple_StartZeit);
        if (N && (N->ple_Flags & OBJ_ASYMMETRIC_XFADE) && P->ple_StartZeit + P->ple_FadeIn2 > N->ple_StartZeit)
            P->ple_FadeIn2 = N->ple_StartZeit - P->ple_StartZeit;
        PlayListEntry* B = PreviousObject(P);
        if ((P->ple_Flags & OBJ_XFADE_ACTIVE) && !(P->ple_Flags & OBJ_ASYMMETRIC_XFADE) && B &&
            B->ple_EndZeit > P->ple_StartZeit) {
            // A symmetric crossfade reaches no further than the previous object's
            // source material: its end as far as its source goes on.
            const int32_t reach = SourceReach(B);
            P->ple_FadeIn2 = std::min(P->ple_FadeIn2, reach - P->ple_StartZeit);
        }
        P->ple_FadeIn2 = std::max(0, P->ple_FadeIn2);
        (void)oldIn;  // the fade curves are rebuilt by the curve-file reader's owner
    }
}

void UpdateAllAutoCrossfades(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) UpdateTrackAutoCrossfades(t);
}
