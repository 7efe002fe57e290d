// Windowed-sinc and Parks-McClellan low-pass design.
#include "DSP/filters/FirDesign.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"

namespace {

// Computes FIR filter taps in two ways. DesignLowpassFir samples a sinc, windows it and scales the
// sum. RemezDesign lays a dense frequency grid over the bands and iterates: CalcParms fits the
// approximation to r + 1 extremal points, ComputeA evaluates it across the grid, and Search moves
// the points to the new error peaks until IsDone finds them level. The fitted response is then
// sampled at multiples of 1 / numtaps and transformed into taps. When RemezDesign returns early,
// the taps keep their previous contents.
constexpr double kPi = 3.141592653589793;
constexpr int kMemFilterDesign = 12;
constexpr int kMemDspWork = 26;
constexpr int kMaxIterations = 40;
constexpr int kGridDensity = 16;
constexpr int kMaxCandidates = 3200;

// A zero-filled work array from the engine allocator, freed with its size.
template <class T>
struct WorkArray {
    WorkArray(int64_t count, int memType) : size(count * static_cast<int64_t>(sizeof(T))), type(memType) {
        // p is null for a count of zero or less, so callers test it before use.
        p = count > 0 ? static_cast<T*>(MyGlobalAlloc(size, memType)) : nullptr;
    }
    ~WorkArray() {
        if (p) MyGlobalFree(p, size, type);
    }
    WorkArray(const WorkArray&) = delete;
    WorkArray& operator=(const WorkArray&) = delete;
    T* p;
    int64_t size;
    int type;
};

// Barycentric Lagrange interpolation of the current approximation at freq.
double ComputeA(double freq, int r, const double* ad, const double* x, const double* y) {
    double numer = 0.0, denom = 0.0;
    const double xc = std::cos(2.0 * kPi * freq);
    for (int i = 0; i <= r; ++i) {
        double c = xc - x[i];
        // On top of a node the weight would divide by almost zero, and the interpolation equals
        // that node's value anyway.
        if (std::fabs(c) < 1.0e-7) return y[i];
        c = ad[i] / c;
        denom += c;
        numer += c * y[i];
    }
    return numer / denom;
}

void CalcParms(int r, const int* ext, const double* grid, const double* d, const double* w, double* ad, double* x,
               double* y) {
    for (int i = 0; i <= r; ++i) x[i] = std::cos(2.0 * kPi * grid[ext[i]]);
    // The product is taken in strides of ld so that large and small factors mix and the running
    // value stays in range. For r = 16, ld is 2: even indices are multiplied first, then odd ones.
    const int ld = (r - 1) / 15 + 1;
    for (int i = 0; i <= r; ++i) {
        double denom = 1.0;
        const double xi = x[i];
        for (int j = 0; j < ld; ++j)
            for (int k = j; k <= r; k += ld)
                if (k != i) denom *= 2.0 * (xi - x[k]);
        if (std::fabs(denom) < 1.0e-7) denom = 1.0e-7;
        ad[i] = 1.0 / denom;
    }
    double numer = 0.0, denom = 0.0, sign = 1.0;
    for (int i = 0; i <= r; ++i) {
        numer += ad[i] * d[ext[i]];
        denom += sign * ad[i] / w[ext[i]];
        sign = -sign;
    }
    // delta is the ripple at which the weighted error takes the same size with alternating sign at
    // all r + 1 points; y then holds the values the approximation must pass through.
    const double delta = numer / denom;
    sign = 1.0;
    for (int i = 0; i <= r; ++i) {
        y[i] = d[ext[i]] - sign * delta / w[ext[i]];
        sign = -sign;
    }
}

// New extremal set from the error on the grid; false when too few extrema were
// found (the previous set is then kept).
bool Search(int r, int* ext, int gridsize, const double* e, int* found) {
    int k = 0;
    if (gridsize < 2) return false;
    if ((e[0] > 0.0 && e[0] > e[1]) || (e[0] < 0.0 && e[0] < e[1])) found[k++] = 0;
    for (int i = 1; i < gridsize - 1 && k < kMaxCandidates; ++i) {
        // Using >= on the left but > on the right counts a flat peak once: errors 0.1, 0.3, 0.3,
        // 0.2 yield only the second 0.3.
        if ((e[i] >= e[i - 1] && e[i] > e[i + 1] && e[i] > 0.0) || (e[i] <= e[i - 1] && e[i] < e[i + 1] && e[i] < 0.0))
            found[k++] = i;
    }
    const int j = gridsize - 1;
    if (k < kMaxCandidates && ((e[j] > 0.0 && e[j] > e[j - 1]) || (e[j] < 0.0 && e[j] < e[j - 1]))) found[k++] = j;
    if (k < r + 1) return false;

    int extra = k - (r + 1);
    // Each pass removes one candidate. The scan stops at the first neighbours of equal sign, and
    // the smallest error met so far goes; if the signs alternate throughout, the smallest of all
    // goes.
    while (extra > 0) {
        bool up = e[found[0]] > 0.0;
        int l = 0;
        bool alt = true;
        for (int m = 1; m < k; ++m) {
            if (std::fabs(e[found[m]]) < std::fabs(e[found[l]])) l = m;
            if (up && e[found[m]] < 0.0)
                up = false;
            else if (!up && e[found[m]] > 0.0)
                up = true;
            else {
                alt = false;
                break;
            }
        }
        // With one candidate too many and perfect alternation, only an end may go: removing an
        // inner one would leave two neighbours of the same sign.
        if (alt && extra == 1) l = std::fabs(e[found[k - 1]]) < std::fabs(e[found[0]]) ? k - 1 : 0;
        for (int m = l; m < k - 1; ++m) found[m] = found[m + 1];
        --k;
        --extra;
    }
    for (int i = 0; i <= r; ++i) ext[i] = found[i];
    return true;
}

bool IsDone(int r, const int* ext, const double* e) {
    double mn = std::fabs(e[ext[0]]), mx = mn;
    for (int i = 1; i <= r; ++i) {
        const double c = std::fabs(e[ext[i]]);
        if (c < mn) mn = c;
        if (c > mx) mx = c;
    }
    // The test is relative to the largest error, and an all-zero error counts as done instead of
    // dividing zero by zero.
    return mx == 0.0 || (mx - mn) / mx < 1.0e-7;
}

}  // namespace

void DesignLowpassFir(float* taps, int32_t n, float fc) {
    if (!taps || n < 1) return;
    std::memset(taps, 0, sizeof(float) * static_cast<size_t>(n));
    WorkArray<double> window(n, kMemDspWork);
    if (!window.p) return;  // the taps stay cleared
    for (int i = 0; i < n; ++i) window.p[i] = n > 1 ? 0.5 - 0.46 * std::cos(2.0 * kPi * i / (n - 1)) : 1.0;
    float sum = 0.0f;
    const int half = n / 2;
    for (int i = 0; i < n; ++i) {
        // fc is a fraction of half the sample rate: at 0.5 the sinc crosses zero at every second
        // tap from the centre.
        const double arg = (i - half) * static_cast<double>(fc) * kPi;
        const double sinc = std::fabs(arg) < 1e-50 ? 1.0 : std::sin(arg) / arg;
        taps[i] = static_cast<float>(sinc * window.p[i] / (2.0 * fc));
        sum += taps[i];
    }
    if (sum == 0.0f) return;
    // Scales the taps to a sum of 0.9999, which is the gain at 0 Hz.
    for (int i = 0; i < n; ++i) taps[i] = static_cast<float>(taps[i] * (0.9999 / sum));
}

void DesignLowpassFirBand(float* taps, int32_t n, float edge1, float edge2) {
    // The cutoff lies midway between the edges: 0.2 and 0.3 give 0.25.
    DesignLowpassFir(taps, n, (edge1 + edge2) / 2.0f);
}

void DesignLowpassRemez(float* taps, int32_t n, float fp, float fs) {
    if (!taps) return;
    if (n < 2) n = 2;
    if (n > 500) n = 500;
    double e = fp;
    if (fp < 1e-7f) e = 0.005;
    if (fs < 1e-7f) e = 0.1;
    if (e > 1.0) e = 1.0;
    if (fs > 1.0f) e = 1.0;
    const double bands[4] = {0.0, e, static_cast<double>(fs), 0.5};
    const double des[2] = {1.0, 0.0};
    // Passband error weighs double, so the passband ripple comes out half as large as the
    // stopband's.
    const double wt[2] = {2.0, 1.0};
    RemezDesign(taps, n, 2, bands, des, wt, kRemezBandpass);
}

void RemezDesign(float* taps, int32_t numtaps, int32_t numband, const double* bandsIn, const double* des,
                 const double* weight, int32_t type) {
    if (!taps || numtaps < 1 || numband < 1 || !bandsIn || !des || !weight) {
        InternalFailure("RemezDesign: bad arguments", __FILE__, __LINE__, 0);
        return;
    }
    const bool positive = type == kRemezBandpass;
    // r is the number of cosine terms to fit: 31 taps give 16 for the symmetric type and 15 for
    // the others, and 32 taps give 16 for both.
    int r = numtaps / 2;
    if ((numtaps % 2) && positive) ++r;
    if (r < 1) r = 1;

    // Band edges may be raised below; work on a copy.
    WorkArray<double> bands(2 * numband, kMemFilterDesign);
    if (!bands.p) return;
    std::memcpy(bands.p, bandsIn, sizeof(double) * 2 * static_cast<size_t>(numband));

    int64_t points = 0;
    for (int b = 0; b < numband; ++b) {
        // With r = 16 a band 0.1 wide gets 51 points, at the spacing of 1/512 that delf sets
        // below.
        const int c = static_cast<int>(2 * r * kGridDensity * (bands.p[2 * b + 1] - bands.p[2 * b]) + 0.5);
        if (c > 0) points += c;
    }
    const int64_t gridsize = positive ? points : points - 1;
    // The exchange needs r + 1 distinct grid points to start from; the upper limit keeps grid
    // indices within int.
    if (gridsize < r + 1 || points > (int64_t{1} << 26)) {
        InternalFailure("RemezDesign: bands too narrow for the number of taps", __FILE__, __LINE__, 0);
        return;
    }

    WorkArray<double> grid(points + 1, kMemFilterDesign), d(points + 1, kMemFilterDesign),
        w(points + 1, kMemFilterDesign), e(points + 1, kMemFilterDesign);
    WorkArray<double> x(r + 1, kMemFilterDesign), y(r + 1, kMemFilterDesign), ad(r + 1, kMemFilterDesign);
    WorkArray<double> resp(numtaps / 2 + 2, kMemFilterDesign);
    WorkArray<int> ext(r + 1, kMemFilterDesign), found(kMaxCandidates + 1, kMemFilterDesign);
    if (!grid.p || !d.p || !w.p || !e.p || !x.p || !y.p || !ad.p || !resp.p || !ext.p || !found.p) return;

    // Dense grid.
    const double delf = 0.5 / (kGridDensity * r);
    // The sine factor divided out below is zero at f = 0, so the grid must start above it.
    if (!positive && bands.p[0] < delf) bands.p[0] = delf;
    int64_t j = 0;
    for (int b = 0; b < numband; ++b) {
        // Counted from the unraised edges so that the total matches the points the arrays were
        // sized for.
        const int count = static_cast<int>(2 * r * kGridDensity * (bandsIn[2 * b + 1] - bandsIn[2 * b]) + 0.5);
        double f = bands.p[2 * b];
        for (int i = 0; i < count && j < points; ++i) {
            d.p[j] = des[b];
            w.p[j] = weight[b];
            grid.p[j] = f;
            f += delf;
            ++j;
        }
        if (count > 0 && j > 0) grid.p[j - 1] = bands.p[2 * b + 1];
    }
    const int gs = static_cast<int>(gridsize);
    if (!positive && (numtaps % 2) && grid.p[gs - 1] > 0.5 - delf) grid.p[gs - 1] = 0.5 - delf;

    if (type == kRemezDifferentiator)
        for (int i = 0; i < gs; ++i)
            if (d.p[i] > 0.0001 && grid.p[i] > 0.0) w.p[i] = w.p[i] / grid.p[i];

    // The first guess spreads the points evenly from the first grid index to the last: 161 grid
    // points and r = 16 give every tenth index.
    for (int i = 0; i <= r; ++i) ext.p[i] = static_cast<int>(static_cast<int64_t>(i) * (gs - 1) / r);

    for (int i = 0; i < gs; ++i) {
        const double f = grid.p[i];
        double c = 1.0;
        if (positive) {
            if (numtaps % 2 == 0) c = std::cos(kPi * f);
            else continue;
        } else if (numtaps % 2) {
            c = std::sin(2.0 * kPi * f);
        } else {
            c = std::sin(kPi * f);
        }
        // Dividing the target and multiplying the weight by the same factor leaves the weighted
        // error unchanged, while the part left to fit becomes a plain cosine sum. The factor is
        // multiplied back into resp.
        d.p[i] /= c;
        w.p[i] *= c;
    }

    int iter = 0;
    for (; iter < kMaxIterations; ++iter) {
        CalcParms(r, ext.p, grid.p, d.p, w.p, ad.p, x.p, y.p);
        for (int i = 0; i < gs; ++i) e.p[i] = w.p[i] * (d.p[i] - ComputeA(grid.p[i], r, ad.p, x.p, y.p));
        if (!Search(r, ext.p, gs, e.p, found.p)) break;
        if (IsDone(r, ext.p, e.p)) break;
    }
    if (iter == kMaxIterations) {
        std::fputs("Reached maximum iteration count.\nResults may be bad.\n", stdout);
    }
    // Search may have moved the points since the last fit, so the parameters are computed again
    // before the response is read.
    CalcParms(r, ext.p, grid.p, d.p, w.p, ad.p, x.p, y.p);

    // Frequency response at f = i / N, then frequency sampling into the taps.
    for (int i = 0; i <= numtaps / 2; ++i) {
        double c;
        if (positive)
            c = (numtaps % 2) ? 1.0 : std::cos(kPi * i / numtaps);
        else
            c = (numtaps % 2) ? std::sin(2.0 * kPi * i / numtaps) : std::sin(kPi * i / numtaps);
        resp.p[i] = ComputeA(static_cast<double>(i) / numtaps, r, ad.p, x.p, y.p) * c;
    }
    const double m = (numtaps - 1.0) / 2.0;
    const int N = numtaps;
    for (int n = 0; n < N; ++n) {
        const double xa = 2.0 * kPi * (n - m) / N;
        double val;
        if (positive) {
            val = resp.p[0];
            const int kEnd = (N % 2) ? static_cast<int>(m) : N / 2 - 1;
            // Bins k and N - k mirror each other, hence the factor 2. For even N, bin N/2 is left
            // out because its cosine factor makes it zero.
            for (int k = 1; k <= kEnd; ++k) val += 2.0 * resp.p[k] * std::cos(xa * k);
        } else if (N % 2) {
            val = 0.0;
            for (int k = 1; k <= static_cast<int>(m); ++k) val += 2.0 * resp.p[k] * std::sin(xa * k);
        } else {
            // Bin N/2 has no mirror partner, so it is added once, without the factor 2.
            val = resp.p[N / 2] * std::sin(kPi * (n - m));
            for (int k = 1; k <= N / 2 - 1; ++k) val += 2.0 * resp.p[k] * std::sin(xa * k);
        }
        taps[n] = static_cast<float>(val / N);
    }
}
