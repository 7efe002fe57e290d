// Spectral curves and block utilities.
#include "DSP/fft/SpectralCurves.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "DSP/fft/FftServices.h"
#include "audio/kernels/EqFilters.h"
#include "audio/render/RenderGlobals.h"
#include "engine/memory/Memory.h"

namespace {

// Works on caller-owned float arrays: it shapes filter curves, searches spectra for edges and
// crossings, smooths or alters bins, and builds damping responses. Nothing is kept here between
// calls; what must survive, such as a delay ring or a smoothing state, lives in arrays the caller
// passes back. The damping path is the deepest: a curve is preset to 1, each shelf is designed,
// run over an impulse and transformed, and its normalised magnitude is multiplied into the curve.
// The block smoothers share one line-drawing helper and join block averages with straight
// segments.
constexpr int kMemDspWork = 26;

// Maps a display position to a bin on a logarithmic scale. The last factor is 1/330.0957, so
// position 36 gives about bin 1 and position 366 about bin 1024.
double DisplayBin(double x) { return std::pow(10.0, (x - 36.0 + 0.09514919) * std::log10(1024.0) * 0.003029424387561); }

}  // namespace

// Draws the curve over display positions first, then converts it to bins. Returns false with
// nothing written unless fc lies in (0, rate/2] and slope is negative. Bins above 1024 only
// receive the gain, so for a larger n the caller must preset them.
bool SlopeFilterCurve(float* values, int32_t n, float fc, float rate, float slope, float gain) {
    if (!values || n < 1 || !(fc > 0.0f) || fc > rate / 2.0f || !(slope < 0.0f)) return false;
    std::vector<double> y(1001, 0.0);
    // x0 is where the slope starts; x1 is the position one octave higher, about 33 positions
    // further on.
    const double x0 = 330.0957119464874 * std::log10(4.0 * fc * n / rate) / std::log10(1024.0) - 0.09514918844129472;
    const double x1 = 330.0957119464874 * std::log10(8.0 * fc * n / rate) / std::log10(1024.0) - 0.09514918844129472;
    for (int x = 36; x < x0 && x <= 366; ++x) y[x] = 141.75;
    // A larger y means a lower level. Slope -12 adds 31.65 to y per octave, which the factor
    // 0.0193939 below turns into 0.614 decades, about 12.3 dB.
    for (int x = std::max(0, static_cast<int>(x0)); x <= 366; ++x)
        y[x] = 141.75 - (x - x0) * (slope * 211.0 * 0.0125) / (x1 - x0);
    values[0] = 1.0f;
    for (int k = 0; k < 1000; ++k) {
        if (y[k] == 0.0) continue;
        // The last drawn position has no successor, so it continues with a rise of 1 instead of
        // dropping to the unused zero.
        const double dy = y[k + 1] != 0.0 ? y[k + 1] - y[k] : 1.0;
        const double span = DisplayBin(k + 1) - DisplayBin(k);
        // Moving by 0.2 / span advances a fifth of a bin, so high positions that cover many bins
        // leave no gaps. Low positions, narrower than a bin, are evaluated once.
        const double step = span > 0.0 ? 1.0 / span : 2.0;
        bool stop = false;
        for (double x = k; x < k + 1; x += 0.2 * step) {
            const int64_t b = static_cast<int64_t>(DisplayBin(x));
            // Bins rise with the position, so the first one past n ends the whole curve, not just
            // this position.
            if (b < 0 || b >= n) {
                stop = true;
                break;
            }
            // The flat part, y = 141.75, gives 10^(-0.75 x 0.0194), about 0.967.
            if (b <= 1024) values[b] = static_cast<float>(std::pow(10.0, (141.0 - (y[k] + (x - k) * dy)) * 0.019393902));
        }
        if (stop) break;
    }
    if (std::fabs(gain) >= 1e-6f) {
        const float g = static_cast<float>(std::pow(10.0, 0.05 * gain));
        for (int32_t i = 0; i < n; ++i) values[i] *= g;
    }
    return true;
}

// An empty curve matches even when values is null. The comparison is negated so that a NaN counts
// as a mismatch. Reference bins above 1024 are zero here, because the curve builder does not fill
// them.
bool CurveMatchesSlope(const float* values, int32_t n, float fc, float rate, float slope, float gain, float tol) {
    if (n == 0) return true;
    if (!values || n < 0) return false;
    std::vector<float> curve(static_cast<size_t>(n) + 2, 0.0f);
    if (!SlopeFilterCurve(curve.data(), n, fc, rate, slope, gain)) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!(std::fabs(values[i] - curve[i]) < tol)) return false;
    return true;
}

// Scales n pairs, so block holds 2n floats; a gain of -6 multiplies by about 0.501.
void ApplyGainDb(int32_t n, float* block, float gain) {
    if (!block) return;
    const float g = static_cast<float>(std::pow(10.0, 0.05 * gain));
    for (int32_t i = 0; i < 2 * n; ++i) block[i] *= g;
}

// Finds the first bin at 0.707 of the peak or more, where floor is the least peak assumed. For {0,
// 2, 8, 10} and floor 0 the result is 2. The value n means not found: no input, a zero peak, or a
// floor too high for the bins.
float LowerHalfPowerBin(const float* v, int32_t n, float floor) {
    if (!v || n <= 0) return static_cast<float>(n);
    float m = floor;
    for (int32_t i = 0; i < n; ++i) m = std::max(m, v[i]);
    if (m == 0.0f) return static_cast<float>(n);
    for (int32_t i = 0; i < n; ++i)
        if (v[i] / m >= 0.707f) return static_cast<float>(i);
    return static_cast<float>(n);
}

// Scans downwards from n and interpolates the crossing. It reads up to v[n + 1], so the array
// needs n + 2 values. If floor keeps every bin below the threshold the result is 0, not n.
float UpperHalfPowerBin(const float* v, int32_t n, float floor) {
    if (!v || n <= 0) return static_cast<float>(n);
    float m = floor;
    for (int32_t i = 0; i <= n; ++i) m = std::max(m, v[i]);
    if (m == 0.0f) return static_cast<float>(n);
    for (int32_t c = n; c >= 0; --c) {
        if (v[c] / m >= 0.707f) {
            // With 1.0 at bin 3 and 0.5 at bin 4 the crossing is 3 + (-0.293) / (-0.5), about
            // 3.59.
            const float a = v[c] / m, b = v[c + 1] / m;
            return b != a ? c + (0.707f - a) / (b - a) : c + (c + 1) * (0.707f - a);
        }
    }
    return 0.0f;
}

// Starts at the first bin reaching 0.9 of the peak, even if a dip separates it from the peak, and
// runs on while bins stay above 0.9. For {0, 9.5, 10, 9.2, 1}, i is 1 and j, one past the plateau,
// is 4, giving 2.5.
float PlateauCentre(const float* v, int32_t n) {
    if (!v || n <= 0) return 0.0f;
    int32_t p = 0;
    for (int32_t i = 1; i < n; ++i)
        if (v[i] > v[p]) p = i;
    const float m = v[p];
    if (m == 0.0f) return static_cast<float>(p);
    int32_t i = p;
    for (int32_t k = 0; k < p; ++k)
        if (v[k] / m >= 0.9f) {
            i = k;
            break;
        }
    int32_t j = i;
    while (j < n && v[j] / m > 0.9f) ++j;
    return (i + j) / 2.0f;
}

// Searches upwards from the peak of u for the first bin where u falls below v; n means they never
// cross.
float CurveCrossing(const float* u, const float* v, int32_t n) {
    if (!u || !v || n <= 1) return 0.0f;
    int32_t p = 0;
    for (int32_t i = 1; i < n; ++i)
        if (u[i] > u[p]) p = i;
    // Starting at 1 or later keeps the i - 1 reads inside the arrays.
    for (int32_t i = std::max(p, 1); i < n; ++i) {
        if (u[i] < v[i]) {
            const float du = u[i] - u[i - 1], dv = v[i] - v[i - 1];
            if (du == dv) return static_cast<float>(i);
            // Intersects the two segments between i - 1 and i. With u going 4 to 2 and v going 1
            // to 3 over bins 0 to 1, this is (1 - 4) / (-4) = 0.75.
            return (v[i] - dv * i - (u[i] - du * i)) / (du - dv);
        }
    }
    return static_cast<float>(n);
}

// from and to count pairs. A bypass of 1, an unknown selection or a null source leaves out as it
// was; the sum needs all three sources.
void SumOrSelectSpectra(float* out, const float* a, const float* b, const float* c, int32_t from, int32_t to,
                        int32_t bypass, int32_t which, int32_t mode) {
    if (bypass == 1 || !out) return;
    for (int32_t k = from; k < to; ++k) {
        for (int part = 0; part < 2; ++part) {
            const int32_t i = 2 * k + part;
            if (mode == 1) {
                const float* src = which == 1 ? a : which == 2 ? b : which == 3 ? c : nullptr;
                if (src) out[i] = src[i];
            } else if (a && b && c) {
                out[i] = a[i] + b[i] + c[i];
            }
        }
    }
}

// Reads p[0] to p[n] but writes only q[1] to q[n - 1]. Only peaks above 400000 and valleys at or
// below it count, and each fills back to the previous one of its own kind.
void MarkPeakPlateaus(const float* p, float* q, int32_t n) {
    if (!p || !q || n < 2) return;
    float largest = 0.0f, smallest = 1e11f;
    for (int32_t i = 0; i <= n; ++i) {
        largest = std::max(largest, p[i]);
        smallest = std::min(smallest, p[i]);
    }
    int32_t lastPeak = 1, lastValley = 1;
    for (int32_t i = 1; i < n; ++i) {
        q[i] = p[i];
        const bool peak = p[i] > p[i - 1] && p[i] > p[i + 1];
        const bool valley = p[i] < p[i - 1] && p[i] < p[i + 1];
        if (peak && p[i] > 400000.0f) {
            for (int32_t k = lastPeak; k <= i; ++k) q[k] = largest;
            lastPeak = i;
        } else if (valley && p[i] <= 400000.0f) {
            // A later fill overwrites an earlier one. With peaks at 5 and 9 and a valley at 7,
            // bins 1 to 4 end as smallest and 5 to 9 as largest.
            for (int32_t k = lastValley; k <= i; ++k) q[k] = smallest;
            lastValley = i;
        }
    }
}

// Delays input by `ahead` values through ring and subtracts reference. input is indexed from 0,
// but reference and out from `from`. In modes other than 1, to and ahead count pairs and are
// doubled, while from is used as given.
void StoreAndDifference(int32_t from, int32_t to, const float* input, const float* reference, float* out,
                        int32_t ahead, float* ring, int32_t mode, float gain) {
    if (!input || !reference || !out || !ring) return;
    if (mode != 1) {
        to *= 2;
        ahead *= 2;
    }
    int32_t w = ahead;
    for (int32_t i = from; i < to; ++i) {
        // Storing comes before reading. With from 0, to 4 and ahead 1, out[1] uses this call's
        // input[0], while out[0] uses the previous call's input[3].
        ring[w] = input[i - from];
        if (++w >= to) w = 0;
        out[i] = ring[i - from] - reference[i];
        // The gain acts squared: 0.5 scales by 0.25.
        if (gain != 1.0f) out[i] *= gain * gain;
    }
}

// Lowers single bins and pairs with quiet neighbours to 0.00001 when their level is low enough.
// Between lo and hi only suppressed bins are written, so out must already hold the spectrum there.
void SuppressIsolatedBins(const float* s, float* out, const float* levels, int32_t n, int32_t offset) {
    if (!s || !out || !levels || n < 8) return;
    // For n = 1024 the scan covers bins 16 to 509, which keeps s[i + 2] within the first n/2 bins.
    const int32_t lo = (n / 128) * 2, hi = n / 2 - 3;
    for (int32_t i = 0; i < lo && i < n; ++i) out[i] = s[i];
    for (int32_t i = std::max(lo, 1); i <= hi; ++i) {
        if (s[i] > 0.00002f && s[i + 1] > 0.00002f && s[i - 1] <= 0.00001f && s[i + 2] <= 0.00001f &&
            20.0f * std::log10((levels[i] + levels[i + 1]) / 2.0f) < offset + 85) {
            out[i] = out[i + 1] = 0.00001f;
        } else if (s[i] > 0.00002f && s[i + 1] <= 0.00001f && s[i - 1] <= 0.00001f &&
                   20.0f * std::log10(levels[i]) < offset + 90) {
            out[i] = 0.00001f;
        }
    }
    out[n / 2 - 2] = s[n / 2 - 2];
    out[n / 2 - 1] = s[n / 2 - 1];
}

namespace {
// Writes a straight line from (x0, y0) to (x1, y1) into dst for x0 < x <= x1 within [0, limit).
void Line(float* dst, int32_t x0, float y0, int32_t x1, float y1, int32_t limit) {
    // The start point is left out because the previous segment wrote it; an end left of the start
    // draws nothing.
    for (int32_t x = std::max(x0 + 1, 0); x <= x1 && x < limit; ++x)
        dst[x] = x1 == x0 ? y1 : y0 + (y1 - y0) * static_cast<float>(x - x0) / static_cast<float>(x1 - x0);
}
}  // namespace

// Averages blocks that share their border value. With width 8 the first covers bins 0 to 16 and
// its point sits at 11, the next 16 to 32 with its point at 27. Bins after the last point keep
// their old content.
void SmoothBlocks(const float* src, float* dst, int32_t n, int32_t width) {
    if (!src || !dst || n <= 0 || width <= 0) return;
    const int32_t end = n / 2;
    int32_t px = 10;
    float py = 0.0f;
    for (int32_t s = 0; s + 2 * width <= end; s += 2 * width) {
        float sum = 0.0f;
        for (int32_t i = s; i <= s + 2 * width; ++i) sum += src[i];
        const int32_t at = s + 2 * width - width / 2 - 1;
        const float v = sum / (2.0f * width);
        Line(dst, px, py, at, v, end + 1);
        px = at;
        py = v;
    }
    // Copied last, so that the lowest bins stay unsmoothed even where a segment crossed them.
    for (int32_t i = 0; i <= n / 128 && i <= end; ++i) dst[i] = src[i];
}

void SmoothBlocksNarrow(const float* src, float* dst, int32_t n, int32_t width) {
    if (!src || !dst || n <= 0 || width <= 0) return;
    const int32_t end = n / 2;
    // This start is never left of the first block's point, so the first segment is empty and the
    // zero in py is never drawn.
    int32_t px = width - 1;
    float py = 0.0f;
    int32_t s = 0, len = width + 1;
    while (s + len - 1 <= end) {
        float sum = 0.0f;
        for (int32_t i = s; i < s + len; ++i) sum += src[i];
        const int32_t last = s + len - 1;
        const int32_t at = last - width / 2 - 1;
        const float v = sum / width;
        Line(dst, px, py, at, v, end + 1);
        px = at;
        py = v;
        // Blocks do not overlap here: width 4 gives bins 0 to 4, then 5 to 8, with points at 1 and
        // 5.
        s += len;
        len = width;
    }
    for (int32_t i = 0; i <= n / 64 && i <= end; ++i) dst[i] = src[i];
}

// Covers n bins rather than n/2 and may read src[n]. Each block shares one value with the next and
// the length grows by 9 percent: width 10 gives 11, 11, then 13 values.
void SmoothBlocksGrowing(const float* src, float* dst, int32_t n, int32_t width) {
    if (!src || !dst || n <= 0 || width <= 0) return;
    int32_t px = 10;
    float py = 0.0f;
    float lenF = static_cast<float>(width + 1);
    int32_t s = 0;
    while (true) {
        const int32_t len = static_cast<int32_t>(lenF);
        if (len < 1 || s + len - 1 > n) break;
        float sum = 0.0f;
        for (int32_t i = s; i < s + len; ++i) sum += src[i];
        const int32_t at = s + len - 1 - width / 2 - 1;
        const float v = sum / len;
        if (at < n) Line(dst, px, py, at, v, n);
        px = at;
        py = v;
        s += len - 1;
        lenF *= 1.09f;
    }
    for (int32_t i = 0; i <= n / 128 && i < n; ++i) dst[i] = src[i];
}

void SmoothAcrossFrames(const float* fresh, float* out, float* state, int32_t n, float fall, float rise) {
    if (!fresh || !out || !state) return;
    for (int32_t i = 0; i < n / 2; ++i) {
        // k is the share of the old state kept. A rise of 51 keeps half, so state 4 and input 8
        // give 6. A fall of 100 holds the state until a larger value arrives, while a rise of 100
        // still lets about 2 percent through.
        const float k = fresh[i] >= state[i] ? rise * 0.009803922f : fall * 0.01f;
        state[i] = state[i] * k + fresh[i] * (1.0f - k);
        out[i] = state[i];
    }
}

// Squeezes the curve towards first: factor 0.5 with total 100 and first 0 reads positions 0, 2, 4
// up to 98 into dst[0] to dst[49]. Later values of dst stay untouched, as does all of it for a
// factor outside (0, 1).
void StretchCurve(int32_t first, int32_t total, const float* src, float* dst, float factor) {
    if (!src || !dst || !(factor > 0.0f) || !(factor < 1.0f)) return;
    const int32_t m = std::min(static_cast<int32_t>(factor * total), total);
    double pos = first;
    for (int32_t i = first; i < m; ++i) {
        const int32_t a = static_cast<int32_t>(pos);
        const double f = pos - a;
        const float va = a < total ? src[a] : src[total - 1];
        const float vb = a + 1 < total ? src[a + 1] : va;
        dst[i] = static_cast<float>(va + (vb - va) * f);
        pos += 1.0 / factor;
    }
}

void StereoWidthBalance(float* pairs, int32_t n, float width, float balance, int32_t mode, int32_t unity) {
    if (!pairs) return;
    // Width 100 gives d = 0 and no mixing, width 0 gives d = 1 and equal channels, and a width
    // above 100 subtracts the other channel.
    const float d = (100.0f - width) * 0.01f;
    // Balance 100 is the centre: 50 halves the left factor, 150 the right one.
    const float lf = balance > 100.0f ? 1.0f : balance * 0.01f;
    const float rf = balance > 100.0f ? (100.0f - balance) * 0.01f + 1.0f : 1.0f;
    const float g = unity ? 1.0f : 1.0f - d * 0.33333334f;
    for (int32_t i = 0; i < n; ++i) {
        const float L = pairs[2 * i], R = pairs[2 * i + 1];
        if (mode == 0) {
            pairs[2 * i] = lf * g * (L + d * R);
            pairs[2 * i + 1] = rf * g * (R + d * L);
        } else {
            // At balance 100 this equals mode 0, since s + m = L + d x R. Otherwise the balance
            // acts on the sum of the channels only and leaves their difference alone.
            const float s = ((1.0f - d) / 2.0f) * (L - R), m = ((d + 1.0f) / 2.0f) * (L + R);
            pairs[2 * i] = g * (s + m * lf);
            pairs[2 * i + 1] = g * (m * rf - s);
        }
    }
}

void DesignDampingShelf(EqFilter* band, float fc, float gain, int32_t kind, int32_t rate) {
    if (!band || rate <= 0) return;
    const double F = std::pow(10.0, 0.05 * gain);
    // Capping the corner at 0.45 of the rate keeps the tangent away from its pole at half the
    // rate.
    const double corner = std::min<double>(fc, rate / 2.0 - 0.05 * rate);
    double t = std::tan(corner * 0.5 * 6.28318 / rate);
    double k;
    if (kind == kEqLowShelf) {
        if (gain <= 0.0f) t *= F;
        k = (t - 1.0) / (t + 1.0);
    } else {
        k = gain > 0.0f ? (t - 1.0) / (t + 1.0) : (t - F) / (F + t);
    }
    // Clearing the record also empties the filter history. A gain of 0 leaves c2 at 0, and -6
    // gives about -0.499.
    std::memset(band, 0, sizeof *band);
    band->gain = 1.0f;
    band->c1 = static_cast<float>(k);
    band->c2 = static_cast<float>(F - 1.0);
}

void DampingFilterResponse(float fc, float gain, int32_t type, float* values, int32_t m, int32_t limit, int32_t rate,
                           EqFilter* band) {
    if (!values || m <= 1 || rate <= 0) return;
    if (m > 2 * limit) m = 2 * limit;
    int32_t len = 1;
    while (len < 2 * m) len <<= 1;  // the transform length: 2m rounded up to a power of two
    // The ten spare floats take the last pair of the transform, which is read at x[len] and x[len
    // + 1].
    const int64_t bytes = (static_cast<int64_t>(len) + 10) * static_cast<int64_t>(sizeof(float));
    auto* x = static_cast<float*>(MyGlobalAlloc(bytes, kMemDspWork));
    if (!x) return;
    EqFilter f{};
    if (type == 1 || type == 2) {
        // Second-order section with Butterworth damping. For fc at a quarter of the rate K is
        // about 1 and norm 3.414, so the low-pass gets gain 0.293 and c1 0.586.
        const double K = std::tan(3.14159 * fc / rate);
        const double norm = K * K + std::sqrt(2.0) * K + 1.0;
        if (type == 1) {
            f.gain = static_cast<float>(K * K / norm);
            f.c1 = static_cast<float>(2.0 * K * K / norm);
            f.c2 = f.gain;
        } else {
            f.gain = static_cast<float>(1.0 / norm);
            f.c1 = static_cast<float>(-2.0 / norm);
            f.c2 = f.gain;
        }
        f.c4 = static_cast<float>(2.0 * (K * K - 1.0) / norm);
        f.c5 = static_cast<float>((K * K - std::sqrt(2.0) * K + 1.0) / norm);
        // Only this value is written, so the impulse relies on the work block arriving zeroed.
        x[0] = 10000.0f;
        EqBiquadFloat(&f, x, m, 1, 1);
    } else {
        DesignDampingShelf(&f, fc, gain, type == 3 ? kEqLowShelf : kEqHighShelf, rate);
        x[0] = 10000.0f;
        if (type == 3)
            EqLowShelfFloat(&f, x, m, 1, 1);
        else
            EqHighShelfFloat(&f, x, m, 1, 1);
    }
    if (band) {
        // The impulse left its tail in f, so the caller's copy gets the coefficients with an empty
        // history.
        EqFilter saved = f;
        saved.lx1 = saved.lx2 = saved.ly1 = saved.ly2 = saved.rx1 = saved.rx2 = saved.ry1 = saved.ry2 = 0.0f;
        *band = saved;
    }
    RealFft(x, len);
    float peak = 0.0f;
    std::vector<float> mag(static_cast<size_t>(m) + 1);
    for (int32_t k = 0; k <= m; ++k) {
        // Spreads m + 1 points over the transform: with m = 300 and len = 1024, point 150 reads
        // bin 256 and point 300 the last one, 512.
        const int32_t b = static_cast<int32_t>(static_cast<int64_t>(k) * (len / 2) / m);
        mag[k] = std::hypot(x[2 * b], x[2 * b + 1]) / (2.0f * m);
        // The last two points do not count towards the peak.
        if (k < m - 1) peak = std::max(peak, mag[k]);
    }
    if (peak > 0.0f)
        for (int32_t k = 0; k <= m; ++k) values[k] *= mag[k] / peak;
    MyGlobalFree(x, bytes, kMemDspWork);
}

void BuildDampingCurve(float low, float high, float* values, int32_t n, int32_t powerMode, int32_t rate,
                       EqFilter* lowBand, EqFilter* highBand) {
    if (!values || n <= 0) return;
    const int32_t c = n / 2;
    for (int32_t i = 0; i <= c; ++i) values[i] = 1.0f;
    if (powerMode) {
        // A high of 100 gives hf = 0 and no damping; 0 gives about 0.033, which the power of 450
        // turns into about 0.023 at values[0].
        const double hf = (100.0 - (high + 2900.0) * 0.033333335) * 0.01;
        const double lf = (100.0 - low) * 0.01;
        for (int32_t i = 0; i <= c; ++i)
            values[c - i] = static_cast<float>(std::pow(1.0 - hf * (static_cast<double>(i) / n) * 0.5, 450.0));
        for (int32_t i = 0; i <= c; ++i)
            values[i] *= static_cast<float>(std::pow(1.0 - lf * (static_cast<double>(i) / n) * 0.5, 16.0));
        return;
    }
    // Maps 100 to 0 dB, 50 to -10 and 0 to -20. At exactly 100 the shelf is skipped and its band
    // record is not written, as in power mode.
    if (low != 100.0f) DampingFilterResponse(700.0f, -(20.0f - 0.2f * low), 3, values, c, c, rate, lowBand);
    if (high != 100.0f) DampingFilterResponse(4500.0f, -(20.0f - 0.2f * high), 4, values, c, c, rate, highBand);
}
