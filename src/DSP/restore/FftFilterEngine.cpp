// The engine of the older offline FFT filter: the entry `RunFftFilterEngine`, the
// range analysis into the current curve set, and the filter bank. The bank cuts
// the input into overlapping stretches weighted by a Hamming-tapered sinc longer
// than the frame, folds each into one frame of N values, runs the frame through a
// gain kernel and adds it back with a second tapered sinc, corrected so that the
// folded neighbours cancel; every output value is then divided by the bank's
// measured response to a constant input at its own phase of the hop. Frames the
// kernels leave as they are thus give the source back to float rounding.
#include <algorithm>
#include <cmath>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/restore/DehissKernel.h"
#include "DSP/fft/FftServices.h"
#include "DSP/restore/OfflineNoiseReduction.h"
#include "DSP/fft/WindowFunctions.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "engine/samples/VPointer.h"

FftFilterRun& GetFftFilterRun() {
    static FftFilterRun r;
    return r;
}

namespace {

constexpr int32_t kPreviewRing = 131072;
constexpr float kResponseInput = 100000.0f;

bool IsFloatSample(const SampleInfo* s) { return s && s->si_ElementBytes == 4; }

int64_t ModIndex(int64_t i, int64_t m) {
    const int64_t r = i % m;
    return r < 0 ? r + m : r;
}

}  // namespace

// ---------------------------------------------------------------- analysis

int32_t AnalyseSpectrum(SampleInfo* sample, int64_t start, int64_t length, int64_t end, int64_t available,
                        int32_t progressA, int32_t progressB, int32_t stride, int32_t channelOffset) {
    const FftFilterSettings& s = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    const int32_t n = s.Resolution, h = n / 2;
    FftCurveSet& set = CurrentCurveSet();
    if (n < 4 || (n & (n - 1)) != 0 || static_cast<int32_t>(set.analysis.size()) < h + 1) return 1;
    std::vector<float> frame(static_cast<size_t>(n) + 2);
    int64_t f = 0, hop = n, r = 0;
    switch (s.Analyse_Precision) {
        case 1:
            hop = n / 2, f = 2 * length / n;
            r = f > 2 ? 0 : length - f * (n / 2);
            break;
        case 2:
            hop = n / 8, f = 8 * length / n;
            r = available - (n / 8) * f;
            break;
        default:
            hop = n, f = length / n;
            r = f > 5 ? 0 : length - f * n;
            break;
    }
    stride = std::max(stride, 1);
    StartProgress(0, static_cast<int32_t>(f), 312, progressA, progressB);
    const bool isFloat = IsFloatSample(sample);
    const int64_t frames = f + (r != 0 ? 1 : 0);
    for (int64_t k = 0; k < frames && KeepRunning; ++k) {
        const int64_t first = start + k * hop;
        int64_t count = n;
        if (!(first + n < end)) {
            std::fill(frame.begin(), frame.end(), 0.0f);
            count = std::clamp<int64_t>(end - first, 0, n);
        }
        if (count > 0) {
            VPointer* vp = CreateSamplePointer(sample, first * stride + channelOffset, VP_READ, "FftFilterEngine",
                                               __LINE__, 0);
            if (!vp) {
                StopProgress();
                return 0;
            }
            for (int64_t i = 0; i < count; ++i) {
                float v = ReadPointerValue(vp);
                if (isFloat) v *= 32768.0f;
                frame[static_cast<size_t>(i)] = v;
                if (stride == 2) AdvancePointer(vp);
            }
            FreePointer(vp, "FftFilterEngine", __LINE__);
        }
        if (s.Analyse_Accuracy == 2)
            for (int32_t i = 0; i < n; ++i)
                frame[static_cast<size_t>(i)] *=
                    static_cast<float>(0.5 * (1.0 - std::cos(6.283185 * i / static_cast<double>(n - 1))));
        SetProgress(static_cast<int32_t>(k), 1);
        RealFft(frame.data(), n);
        for (int32_t i = 0; i <= h; ++i) {
            const float re = frame[static_cast<size_t>(2 * i)], im = frame[static_cast<size_t>(2 * i + 1)];
            set.analysis[static_cast<size_t>(i)] += std::sqrt(re * re + im * im);
        }
    }
    for (int32_t i = 0; i <= h; ++i) set.analysis[static_cast<size_t>(i)] = std::max(set.analysis[static_cast<size_t>(i)], 1.0f);
    if (c.firstPass != 1) {
        const int64_t extra = r / n;
        int64_t div = f + extra;
        if (s.Channels == 3) div = 2 * f + extra;
        for (int32_t i = 0; i <= h; ++i) {
            float& v = set.analysis[static_cast<size_t>(i)];
            if (f + extra != 0) v /= static_cast<float>(div);
            v = v / static_cast<float>(n) * 100.0f;
        }
        for (int32_t i = 1; i <= h - 3; ++i) c.spectrumMax = std::max(c.spectrumMax, set.analysis[static_cast<size_t>(i)]);
        if (s.Mode == 1) c.spectrumMin = c.spectrumMax;
        for (int32_t i = 1; i <= h - 3; ++i) c.spectrumMin = std::min(c.spectrumMin, set.analysis[static_cast<size_t>(i)]);
        if (c.spectrumMax < c.spectrumMin) c.spectrumMax = 2.0f * c.spectrumMin;
    }
    StopProgress();
    return 1;
}

// ---------------------------------------------------------------- kernels

namespace {

// The gain of bin i of one set: its factor (Filter mode) or target / analysis.
float SetGain(const FftCurveSet& s, int32_t i, int32_t editMode) {
    if (editMode == 3) return s.target[static_cast<size_t>(i)] / s.analysis[static_cast<size_t>(i)];
    return s.factor[static_cast<size_t>(i)];
}

bool SetsUsable(int32_t h) {
    const FftFilterCurves& c = GetFftFilterCurves();
    if (!c.allocated) return false;
    for (const FftCurveSet& s : c.sets)
        if (static_cast<int32_t>(s.factor.size()) < h + 1 || static_cast<int32_t>(s.analysis.size()) < h + 1 ||
            static_cast<int32_t>(s.target.size()) < h + 1)
            return false;
    return true;
}

// The frame count T used by the dynamic kernels: at least 1, so that a short
// range never divides by zero.
float FrameCountT() { return std::max(GetFftFilterCurves().frameCount, 1.0f); }

// Steps 1 and 2 of the dynamic kernels: the frame number moves on, and a preview
// that jumped back restarts it.
void AdvanceFrameNumber(bool peakTest) {
    FftFilterCurves& c = GetFftFilterCurves();
    FftFilterRun& run = GetFftFilterRun();
    c.frameNumber += 1.0f;
    if (!run.preview) return;
    if (peakTest && c.frameNumber == 1.0f) run.lastPosition = run.playPosition;
    const int64_t compare = c.frameNumber == 1.0f ? run.playPosition : run.lastPosition;
    const int32_t code = GetFftFilterSettings().Filter_Precision;
    if ((code == 0 || code == 2) && run.playPosition < compare) c.frameNumber = 1.0f;
    run.lastPosition = run.playPosition;
}

// The first bin of the largest value over bins 1 .. last of a curve (values above
// 0): the circle kernels search up to h - 6, the peak test up to h - 1.
int32_t PeakBin(const std::vector<float>& v, int32_t h, int32_t none, int32_t last = -1) {
    if (last < 0) last = h - 6;
    last = std::min<int32_t>(last, static_cast<int32_t>(v.size()) - 1);
    int32_t at = none;
    float best = 0.0f;
    for (int32_t i = 1; i <= last; ++i)
        if (v[static_cast<size_t>(i)] > best) best = v[static_cast<size_t>(i)], at = i;
    return at;
}

void ScaleBin(float* frame, int32_t i, float g) {
    frame[2 * i] *= g;
    frame[2 * i + 1] *= g;
}

}  // namespace

void FilterFrameStatic(float* frame, int32_t n) {
    if (!frame) return;
    const int32_t h = n / 2;
    const FftFilterSettings& st = GetFftFilterSettings();
    RealFft(frame, n);
    if (st.Edit_Mode != 1 && SetsUsable(h)) {
        const FftCurveSet& s = GetFftFilterCurves().sets[0];
        for (int32_t i = 0; i < h; ++i) ScaleBin(frame, i, SetGain(s, i, st.Edit_Mode));
    }
    CcsFft(frame, n);
}

void FilterFrameDirect(float* frame, int32_t n) {
    if (!frame) return;
    const int32_t h = n / 2;
    const FftFilterSettings& st = GetFftFilterSettings();
    AdvanceFrameNumber(false);
    RealFft(frame, n);
    if (st.Edit_Mode != 1 && SetsUsable(h)) {
        const FftFilterCurves& c = GetFftFilterCurves();
        const float t = c.frameNumber, T = FrameCountT();
        for (int32_t i = 0; i < h; ++i) {
            const float a = SetGain(c.sets[1], i, st.Edit_Mode), e = SetGain(c.sets[2], i, st.Edit_Mode);
            ScaleBin(frame, i, a + (e - a) / T * t);
        }
    }
    CcsFft(frame, n);
}

int32_t CircleShift(int32_t n) {
    const int32_t h = n / 2;
    const FftFilterSettings& st = GetFftFilterSettings();
    const FftFilterCurves& c = GetFftFilterCurves();
    if (h - 5 <= 1 || !SetsUsable(h)) return 0;
    const bool match = st.Edit_Mode == 3;
    const int32_t pS = PeakBin(match ? c.sets[1].target : c.sets[1].factor, h, 0);
    const int32_t pE = PeakBin(match ? c.sets[2].target : c.sets[2].factor, h, h);
    if (pS == pE) return 0;
    const float T = FrameCountT();
    return static_cast<int32_t>(std::floor(c.frameNumber / (T / static_cast<float>(pS - pE)) + 0.5f));
}

namespace {

void CircleKernel(float* frame, int32_t n, bool direct) {
    if (!frame) return;
    const int32_t h = n / 2;
    const FftFilterSettings& st = GetFftFilterSettings();
    AdvanceFrameNumber(false);
    RealFft(frame, n);
    if (st.Edit_Mode != 1 && SetsUsable(h)) {
        const FftFilterCurves& c = GetFftFilterCurves();
        const int32_t d = CircleShift(n);
        const float t = c.frameNumber, T = FrameCountT();
        for (int32_t i = 0; i < h; ++i) {
            const float a = SetGain(c.sets[1], i, st.Edit_Mode);
            const int32_t j = i + d;
            const bool inside = j >= 1 && j <= h - 1;
            float g;
            if (direct) {
                const float e = inside ? SetGain(c.sets[2], j, st.Edit_Mode) : 1.0f;
                g = a + (e - a) / T * t;
            } else {
                g = inside ? SetGain(c.sets[1], j, st.Edit_Mode) : a;
            }
            ScaleBin(frame, i, g);
        }
    }
    CcsFft(frame, n);
}

// The peak and its two -3 dB points of a curve, written into `out` (cleared first).
void MarkPeakPoints(const std::vector<float>& v, int32_t h, int32_t none, std::vector<float>* out) {
    const int32_t p = PeakBin(v, h, none, h - 1);
    const float pv = p >= 0 && p < static_cast<int32_t>(v.size()) ? v[static_cast<size_t>(p)] : 0.0f;
    int32_t up = 0, down = 0;
    float upV = 0.0f, downV = 0.0f;
    for (int32_t i = p; i <= h - 1 && i >= 0; ++i)
        if (v[static_cast<size_t>(i)] < 0.707f * pv) {
            up = i, upV = v[static_cast<size_t>(i)];
            break;
        }
    for (int32_t i = p; i > 1 && i < static_cast<int32_t>(v.size()); --i)
        if (v[static_cast<size_t>(i)] < 0.707f * pv) {
            down = i, downV = v[static_cast<size_t>(i)];
            break;
        }
    std::fill(out->begin(), out->begin() + std::min<size_t>(out->size(), static_cast<size_t>(h) + 1), 0.0f);
    if (p >= 0 && p <= h) (*out)[static_cast<size_t>(p)] = pv;
    (*out)[static_cast<size_t>(up)] = upV;
    (*out)[static_cast<size_t>(down)] = downV;
}

}  // namespace

void FilterFrameCircleDirect(float* frame, int32_t n) { CircleKernel(frame, n, true); }
void FilterFrameCircle(float* frame, int32_t n) { CircleKernel(frame, n, false); }

void FilterFramePeakTest(float* frame, int32_t n, float* phases, float* powers) {
    if (!frame || !phases || !powers) return;
    const int32_t h = n / 2;
    const FftFilterSettings& st = GetFftFilterSettings();
    AdvanceFrameNumber(true);
    RealFft(frame, n);
    for (int32_t i = 0; i <= h; ++i) {
        const float re = frame[2 * i], im = frame[2 * i + 1];
        powers[i] = re * re + im * im;
        phases[i] = re == 0.0f && im == 0.0f ? 0.0f : std::atan2(im, re);
    }
    std::vector<float> magnitude(static_cast<size_t>(h) + 1);
    for (int32_t i = 0; i <= h; ++i) magnitude[static_cast<size_t>(i)] = std::sqrt(powers[i]);
    if (SetsUsable(h)) {
        FftFilterCurves& c = GetFftFilterCurves();
        if (st.Edit_Mode == 3) {
            const float t = c.frameNumber, T = FrameCountT();
            for (int32_t i = 0; i <= h; ++i) {
                const float a = SetGain(c.sets[1], i, 3), e = SetGain(c.sets[2], i, 3);
                magnitude[static_cast<size_t>(i)] *= a + (e - a) / T * t;
            }
            std::fill(c.sets[1].analysis.begin(), c.sets[1].analysis.begin() + h + 1, 0.0f);
            std::fill(c.sets[2].analysis.begin(), c.sets[2].analysis.begin() + h + 1, 0.0f);
        } else if (st.Edit_Mode == 2) {
            const std::vector<float> s = c.sets[1].factor, e = c.sets[2].factor;
            MarkPeakPoints(s, h, 0, &c.sets[1].analysis);
            MarkPeakPoints(e, h, h, &c.sets[2].analysis);
        }
    }
    for (int32_t i = 0; i <= h; ++i) {
        frame[2 * i] = magnitude[static_cast<size_t>(i)] * std::cos(phases[i]);
        frame[2 * i + 1] = magnitude[static_cast<size_t>(i)] * std::sin(phases[i]);
    }
    CcsFft(frame, n);
}

// ---------------------------------------------------------------- filter bank

FilterBankGeometry FilterBankGeometryFor(int32_t code, int32_t n) {
    FilterBankGeometry g;
    switch (code) {
        case 3: g.La = n, g.F = 3.0f, g.R = (n + 1) / 3; break;
        case 4: g.La = n - 1, g.F = 4.0f, g.R = n / 4; break;
        case 2:
        case 8: g.La = 2 * n, g.F = 4.0f, g.R = (2 * n + 1) / 4; break;
        case 10: g.La = static_cast<int32_t>(1.5 * n - 1), g.F = 2.0f, g.R = static_cast<int32_t>(1.5 * n / 2); break;
        case 5: g.La = 4 * n - 1, g.F = 7.0f, g.R = 4 * n / 7; break;
        case 7: g.La = 4 * n, g.F = 8.0f, g.R = (4 * n + 1) / 8; break;
        default: return g;
    }
    g.ha = (g.La - 1) / 2;
    g.valid = n >= 16 && g.R > 0;
    return g;
}

int32_t FilterBankFramesPerCall(int32_t code, int32_t n, int32_t block) {
    const FilterBankGeometry g = FilterBankGeometryFor(code, n);
    if (!g.valid) return 0;
    const double b = static_cast<double>(block) / g.R;
    switch (code) {
        case 3: return static_cast<int32_t>(b + 3);
        case 10:
        case 5: return static_cast<int32_t>(b + 3) + (n > 8192 ? 2 : 0);
        case 7: return static_cast<int32_t>(b + 3);
        default: return static_cast<int32_t>(b + 2);
    }
}

namespace {

struct FilterBankState {
    int32_t madeForN = 0;  // the N the buffers were made for
    int32_t lastCode = -1;
    int32_t n = 0, code = 0;
    FilterBankGeometry g;
    int64_t cap = 0;  // ring capacity 4 La
    std::vector<float> inA, outA, inB, outB, response, analysis, synthesis, frameA, frameB, work1, work2, ring;
    int64_t preroll = 0;
    int64_t p = 0, q = 0, inputEnd = 0, outputEnd = 0;
    int64_t fed = 0;        // input values fed (the next input index)
    int64_t outRead = 0;    // the next output index taken out of the rings
    int64_t emitted = 0;    // output values emitted offline
    int64_t writePos = 0;   // sample position of the next emitted value
    int64_t feedBase = 0;   // sample position of input value 0
    int32_t toFeed = 0, toEmit = 0;
    int32_t framesDone = 0, estimate = 0;
    int64_t ringWrite = 0, ringRead = 0;
    int32_t framesPerCall = 0, skip = 0;
};

FilterBankState& Bank() {
    static FilterBankState b;
    return b;
}

void FreeBankBuffers(FilterBankState& b) {
    for (std::vector<float>* v : {&b.inA, &b.outA, &b.inB, &b.outB, &b.response, &b.analysis, &b.synthesis,
                                  &b.frameA, &b.frameB, &b.work1, &b.work2, &b.ring})
        std::vector<float>().swap(*v);
    b.madeForN = 0;
    GetFftFilterRun().bufferState = -2;
}

bool AllocBankBuffers(FilterBankState& b, int32_t n) {
    const size_t ring = static_cast<size_t>(16) * n, frame = static_cast<size_t>(n) + 2;
    b.inA.assign(ring, 0.0f), b.outA.assign(ring, 0.0f), b.inB.assign(ring, 0.0f);
    b.response.assign(2 * ring, 0.0f), b.outB.assign(ring, 0.0f), b.ring.assign(kPreviewRing, 0.0f);
    b.frameA.assign(frame, 0.0f), b.frameB.assign(frame, 0.0f), b.work1.assign(frame, 0.0f), b.work2.assign(frame, 0.0f);
    b.analysis.assign(static_cast<size_t>(4) * n + 1, 0.0f), b.synthesis.assign(static_cast<size_t>(4) * n + 1, 0.0f);
    b.madeForN = n;
    GetFftFilterRun().bufferState = 2;
    return true;
}

// Corrects the synthesis window so that the bank gives its input back when the
// kernels leave the frames as they are. For output n the bank sums, over the
// frames r, s(n - rR) x sum_k a(n - rR + kN) x(n + kN): the fold of windows
// longer than N adds the values N apart. The source comes back unchanged when,
// for every phase of n within the hop, sum_r s(n - rR) a(n - rR + kN) is one
// constant for k = 0 and 0 for every other k. The tapered sincs meet this only
// roughly (windows longer than N leave the folded neighbours some 30 to 40 dB
// down); per phase the smallest change of the synthesis taps that meets it
// exactly is made (a least-squares compromise where a phase has fewer taps than
// conditions).
void MakeBankReconstruct(FilterBankState& b) {
    const int32_t ha = b.g.ha, n = b.n, r = b.g.R;
    const float* a = b.analysis.data() + ha;
    float* s = b.synthesis.data() + ha;
    const int32_t kMax = (2 * ha) / n;
    if (2 * ha + 1 <= n && kMax == 0) {
        // No fold: only the overlap of the product matters, which the response
        // division takes out.
        return;
    }
    const int32_t rows = 2 * kMax + 1;
    // The constant: the mean over the phases of the unfolded sums.
    double c = 0.0;
    for (int32_t j = -ha; j <= ha; ++j) c += static_cast<double>(s[j]) * a[j];
    c /= r;
    std::vector<double> m, gram(static_cast<size_t>(rows) * rows), rhs(static_cast<size_t>(rows));
    std::vector<int32_t> taps;
    for (int32_t phase = 0; phase < r; ++phase) {
        taps.clear();
        for (int32_t j = -ha + ModIndex(phase + ha, r); j <= ha; j += r) taps.push_back(j);
        const size_t cols = taps.size();
        if (cols == 0) continue;
        m.assign(static_cast<size_t>(rows) * cols, 0.0);
        for (int32_t k = -kMax; k <= kMax; ++k)
            for (size_t t = 0; t < cols; ++t) {
                const int32_t i = taps[t] + k * n;
                if (i >= -ha && i <= ha) m[static_cast<size_t>(k + kMax) * cols + t] = a[i];
            }
        // s := s + M^T y with (M M^T + e) y = target - M s.
        double trace = 0.0;
        for (int32_t p = 0; p < rows; ++p) {
            double sum = 0.0;
            for (size_t t = 0; t < cols; ++t) sum += m[static_cast<size_t>(p) * cols + t] * s[taps[t]];
            rhs[static_cast<size_t>(p)] = (p == kMax ? c : 0.0) - sum;
            for (int32_t q = 0; q < rows; ++q) {
                double g = 0.0;
                for (size_t t = 0; t < cols; ++t) g += m[static_cast<size_t>(p) * cols + t] * m[static_cast<size_t>(q) * cols + t];
                gram[static_cast<size_t>(p) * rows + q] = g;
            }
            trace += gram[static_cast<size_t>(p) * rows + p];
        }
        if (trace <= 0.0) continue;
        for (int32_t p = 0; p < rows; ++p) gram[static_cast<size_t>(p) * rows + p] += 1e-12 * trace;
        // Gaussian elimination with partial pivoting.
        std::vector<double> y = rhs;
        std::vector<double> g = gram;
        bool ok = true;
        for (int32_t col = 0; col < rows && ok; ++col) {
            int32_t piv = col;
            for (int32_t p = col + 1; p < rows; ++p)
                if (std::fabs(g[static_cast<size_t>(p) * rows + col]) > std::fabs(g[static_cast<size_t>(piv) * rows + col])) piv = p;
            if (std::fabs(g[static_cast<size_t>(piv) * rows + col]) < 1e-300) {
                ok = false;
                break;
            }
            if (piv != col) {
                for (int32_t q = 0; q < rows; ++q) std::swap(g[static_cast<size_t>(piv) * rows + q], g[static_cast<size_t>(col) * rows + q]);
                std::swap(y[static_cast<size_t>(piv)], y[static_cast<size_t>(col)]);
            }
            for (int32_t p = col + 1; p < rows; ++p) {
                const double f = g[static_cast<size_t>(p) * rows + col] / g[static_cast<size_t>(col) * rows + col];
                for (int32_t q = col; q < rows; ++q) g[static_cast<size_t>(p) * rows + q] -= f * g[static_cast<size_t>(col) * rows + q];
                y[static_cast<size_t>(p)] -= f * y[static_cast<size_t>(col)];
            }
        }
        if (!ok) continue;
        for (int32_t p = rows - 1; p >= 0; --p) {
            double v = y[static_cast<size_t>(p)];
            for (int32_t q = p + 1; q < rows; ++q) v -= g[static_cast<size_t>(p) * rows + q] * y[static_cast<size_t>(q)];
            y[static_cast<size_t>(p)] = v / g[static_cast<size_t>(p) * rows + p];
        }
        for (size_t t = 0; t < cols; ++t) {
            double d = 0.0;
            for (int32_t p = 0; p < rows; ++p) d += m[static_cast<size_t>(p) * cols + t] * y[static_cast<size_t>(p)];
            s[taps[t]] = static_cast<float>(s[taps[t]] + d);
        }
    }
}

void BuildFilterBankWindows(FilterBankState& b) {
    const int32_t ha = b.g.ha, n = b.n, r = b.g.R;
    constexpr double kPi = 3.14159;
    float* a = b.analysis.data() + ha;
    MakeHammingWindow(a, ha);
    for (int32_t j = 1; j <= ha; ++j) {
        const float k = static_cast<float>(n * std::sin(j * kPi / n) / (j * kPi));
        a[j] *= k, a[-j] *= k;
    }
    double sum = 0.0;
    for (int32_t j = -ha; j <= ha; ++j) sum += a[j];
    if (sum > 0.0)
        for (int32_t j = -ha; j <= ha; ++j) a[j] = static_cast<float>(a[j] * (2.0 / sum));
    float* s = b.synthesis.data() + ha;
    MakeHammingWindow(s, ha);
    for (int32_t j = 1; j <= ha; ++j) {
        const float k = static_cast<float>(r * std::sin(j * kPi / r) / (j * kPi));
        s[j] *= k, s[-j] *= k;
    }
    for (int32_t j = -ha; j <= ha; ++j) s[j] = static_cast<float>(s[j] * (sum / 2.0));
    MakeBankReconstruct(b);
    MakeBankReconstruct(b);  // a second pass takes out what the float taps rounded
}

void FoldFrame(FilterBankState& b, const std::vector<float>& in, std::vector<float>& frame) {
    std::fill(frame.begin(), frame.end(), 0.0f);
    const float* w = b.analysis.data() + b.g.ha;
    for (int32_t j = -b.g.ha; j <= b.g.ha; ++j) {
        const int64_t i = b.p + j;
        frame[static_cast<size_t>(ModIndex(i, b.n))] += w[j] * in[static_cast<size_t>(ModIndex(i, b.cap))];
    }
}

// The frame (both frames when two streams run) cleared and the windowed input
// around p folded into it.
void FoldAnalysisFrame(FilterBankState& b, bool twoStreams) {
    FoldFrame(b, b.inA, b.frameA);
    if (twoStreams) FoldFrame(b, b.inB, b.frameB);
}

void OverlapAdd(FilterBankState& b, const std::vector<float>& frame, std::vector<float>& out) {
    const float* w = b.synthesis.data() + b.g.ha;
    // Values before the next one to be taken out (the first frames reach before
    // the first input value) would stay in the ring and spoil the value that
    // takes their slot a ring later: they are left out.
    const int32_t from = static_cast<int32_t>(std::clamp<int64_t>(b.outRead - b.q, -b.g.ha, b.g.ha + 1));
    for (int32_t j = from; j <= b.g.ha; ++j) {
        const int64_t i = b.q + j;
        out[static_cast<size_t>(ModIndex(i, b.cap))] += w[j] * frame[static_cast<size_t>(ModIndex(i, b.n))];
    }
}

void OfflineBookkeeping(FilterBankState& b) {
    const int32_t r = b.g.R, hs = b.g.ha;
    b.p += r, b.q += r;
    b.toFeed = r;
    b.toEmit = b.q > r + hs ? r : b.q > hs ? static_cast<int32_t>(b.q - hs) : 0;
}

// Measures the bank's output for a constant input into the response table.
void PrimeFilterBank(FilterBankState& b) {
    const int64_t la = b.g.La;
    b.inputEnd = b.outputEnd = 4 * la;
    b.fed = 0, b.outRead = 0, b.toFeed = 1, b.toEmit = 0;
    b.p = b.q = -b.g.ha;
    std::fill(b.inA.begin(), b.inA.end(), 0.0f);
    std::fill(b.outA.begin(), b.outA.end(), 0.0f);
    int64_t have = 0;
    while (b.p < la + b.inputEnd) {
        for (int32_t k = 0; k < b.toFeed; ++k) b.inA[static_cast<size_t>(ModIndex(b.fed++, b.cap))] = kResponseInput;
        FoldFrame(b, b.inA, b.frameA);
        OverlapAdd(b, b.frameA, b.outA);
        for (int32_t k = 0; k < b.toEmit; ++k) {
            float& v = b.outA[static_cast<size_t>(ModIndex(b.outRead++, b.cap))];
            if (have < 4 * la) b.response[static_cast<size_t>(have++)] = v;
            v = 0.0f;
        }
        OfflineBookkeeping(b);
    }
    std::fill(b.inA.begin(), b.inA.end(), 0.0f);
    std::fill(b.outA.begin(), b.outA.end(), 0.0f);
}

// The counters, positions and ends, the pre-roll, the frame count estimate and
// the last geometry code cleared; the buffers go with the N they were made for.
void ResetFilterBankCounters(FilterBankState& b) {
    b.estimate = 0, b.emitted = 0, b.preroll = 0, b.p = b.q = 0, b.inputEnd = b.outputEnd = 0;
    b.framesDone = 0, b.skip = 0, b.lastCode = -1;
    FreeBankBuffers(b);
}

struct BankRunArgs {
    SampleInfo* first = nullptr;
    SampleInfo* second = nullptr;
    int32_t channels = 1, kind = 1;
    int64_t length = 0, start = 0, end = 0, writeOffset = 0;
};

bool TwoStreams(const BankRunArgs& a) {
    return !GetFftFilterRun().singleStream && (a.kind == 2 || (a.kind == 1 && a.channels == 2 && a.second));
}

// Reads R values per frame into the input rings.
void FeedFilterBank(FilterBankState& b, const BankRunArgs& a, int32_t count) {
    FftFilterRun& run = GetFftFilterRun();
    const bool interleaved = a.kind == 2;
    const bool stereoSource = interleaved || (a.channels == 2 && a.second);
    if (run.preview && run.sourceMode != 2 && !stereoSource) run.sourceMode = 2;
    run.singleStream = run.preview && run.sourceMode != 2 ? 1 : 0;
    const float scaleA = IsFloatSample(a.first) ? 32768.0f : 1.0f;
    const float scaleB = interleaved ? scaleA : (IsFloatSample(a.second) ? 32768.0f : 1.0f);
    auto put = [&](float l, float r) {
        float va = l, vb = r;
        if (run.singleStream) {
            va = run.sourceMode == 1 ? (l + r) * 0.5f : (run.previewChannel == 1 ? r : l);
            vb = 0.0f;
        }
        b.inA[static_cast<size_t>(ModIndex(b.fed, b.cap))] = va;
        b.inB[static_cast<size_t>(ModIndex(b.fed, b.cap))] = vb;
        ++b.fed;
    };
    int32_t done = 0;
    while (done < count) {
        // Values of the sample from `pos`, `take` of them, before the end or a loop restart.
        int64_t pos, take;
        if (run.preview) {
            if (run.readOffset >= a.length) {
                run.readOffset = 0;
                GetFftFilterCurves().frameNumber = 1.0f;
            }
            pos = a.start + run.readOffset;
            take = std::min<int64_t>(count - done, a.length - run.readOffset);
            if (a.length <= 0) take = count - done;
        } else {
            pos = b.feedBase + b.fed;
            take = count - done;
        }
        int64_t real = take;
        // Offline the rings go on with the sample's values after the range (so
        // that its last values are filtered like the others).
        if (!run.preview) real = std::clamp<int64_t>(a.end - pos, 0, take);
        else if (a.length <= 0) real = 0;
        else real = std::clamp<int64_t>(std::min<int64_t>(take, a.end - pos), 0, take);
        auto readRun = [&](int64_t from, int64_t n, float* l, float* r) {
            VPointer* pa = CreateSamplePointer(a.first, interleaved ? 2 * from : from, VP_READ, "FftFilterEngine",
                                               __LINE__, 1);
            VPointer* pb = !interleaved && stereoSource
                               ? CreateSamplePointer(a.second, from, VP_READ, "FftFilterEngine", __LINE__, 1)
                               : nullptr;
            for (int64_t k = 0; k < n; ++k) {
                l[k] = pa ? ReadPointerValue(pa) * scaleA : 0.0f;
                if (interleaved) r[k] = pa ? ReadPointerValue(pa) * scaleB : 0.0f;
                else r[k] = pb ? ReadPointerValue(pb) * scaleB : l[k];
            }
            if (pa) FreePointer(pa, "FftFilterEngine", __LINE__);
            if (pb) FreePointer(pb, "FftFilterEngine", __LINE__);
        };
        if (real > 0) {
            readRun(pos, real, b.work1.data(), b.work2.data());
            for (int64_t k = 0; k < real; ++k) put(b.work1[static_cast<size_t>(k)], b.work2[static_cast<size_t>(k)]);
        }
        // Offline, past the sample's end the rings take the sample mirrored at
        // its end, so that the last values are filtered like the others instead
        // of fading with the windows; in a preview past the range, zeros.
        const int64_t rest = take - real;
        if (!run.preview && rest > 0) {
            const int64_t first = pos + real;                  // the first position past the end
            const int64_t hi = 2 * a.end - 1 - first;          // its mirror
            const int64_t lo = std::max<int64_t>(0, hi - rest + 1);
            const int64_t n = hi >= lo ? hi - lo + 1 : 0;
            if (n > 0) readRun(lo, n, b.work1.data(), b.work2.data());
            for (int64_t k = 0; k < rest; ++k) {
                const int64_t m = hi - k - lo;
                if (m >= 0 && m < n) put(b.work1[static_cast<size_t>(m)], b.work2[static_cast<size_t>(m)]);
                else put(0.0f, 0.0f);
            }
        } else {
            for (int64_t k = real; k < take; ++k) put(0.0f, 0.0f);
        }
        if (run.preview) run.readOffset += take;
        done += static_cast<int32_t>(take);
    }
}

void RunKernel(std::vector<float>& frame, FilterBankState& b, bool second, bool two) {
    const FftFilterRun& run = GetFftFilterRun();
    if (run.effectType == 2) {
        DehissFrame(frame.data(), b.n, b.work1.data());
        return;
    }
    if (run.effectType == 3) {
        // The noise spectrum of the stream's channel: the second stream is the
        // right one; a lone stream is a picked channel, or the mean of a mono mix
        // or of a one-channel source.
        int32_t channel = second ? 1 : 0;
        if (!second && run.singleStream) channel = run.sourceMode == 1 ? 2 : (run.previewChannel == 1 ? 1 : 0);
        else if (!second && !two) channel = 2;
        ReduceNoiseEngineFrame(frame.data(), b.n, channel);
        return;
    }
    if (run.effectType != 1) return;
    const FftFilterSettings& st = GetFftFilterSettings();
    if (st.Mode == 1) {
        FilterFrameStatic(frame.data(), b.n);
        return;
    }
    if (second) GetFftFilterCurves().frameNumber -= 1.0f;
    switch (st.Morph_Mode) {
        case 2: FilterFrameCircleDirect(frame.data(), b.n); break;
        case 3: FilterFrameCircle(frame.data(), b.n); break;
        case 4: FilterFramePeakTest(frame.data(), b.n, b.work1.data(), b.work2.data()); break;
        default: FilterFrameDirect(frame.data(), b.n); break;
    }
}

// The bank's gain at output index `index`: the response to a constant input,
// taken at the same index while the bank fills up and, once it is steady, at the
// same phase of the hop, so that the division leaves no periodic ripple.
float ResponseAt(const FilterBankState& b, int64_t index) {
    const int64_t steady = b.g.R + b.g.La;
    const int64_t m = index >= 0 && index < steady ? index : steady + ModIndex(index - steady, b.g.R);
    return b.response[static_cast<size_t>(m)];
}

// Takes the finished values of the frame out of the rings, corrects them by the
// response and writes them to the sample (offline) or the preview ring.
void EmitFilterBankOutput(FilterBankState& b, const BankRunArgs& a, bool two) {
    const FftFilterRun& run = GetFftFilterRun();
    const bool interleaved = a.kind == 2;
    if (run.preview) {
        for (int32_t k = 0; k < b.toEmit; ++k) {
            const int64_t index = b.outRead++;
            const size_t slot = static_cast<size_t>(ModIndex(index, b.cap));
            const float resp = ResponseAt(b, index);
            const float va = kResponseInput * b.outA[slot] / resp;
            b.outA[slot] = 0.0f;
            b.ring[static_cast<size_t>(ModIndex(b.ringWrite++, kPreviewRing))] = std::clamp(va, -32768.0f, 32767.0f);
            if (two) {
                const float vb = kResponseInput * b.outB[slot] / resp;
                b.ring[static_cast<size_t>(ModIndex(b.ringWrite++, kPreviewRing))] = std::clamp(vb, -32768.0f, 32767.0f);
            }
            b.outB[slot] = 0.0f;
        }
        return;
    }
    // Values of float samples were read times 32768; integer samples are written
    // rounded to the nearest value (a plain truncation would lower every value
    // that comes back a little under its integer).
    const bool floatA = IsFloatSample(a.first), floatB = interleaved ? floatA : IsFloatSample(a.second);
    const float inv = floatA ? 1.0f / 32768.0f : 1.0f, invB = floatB ? 1.0f / 32768.0f : 1.0f;
    auto finish = [](float v, bool isFloat) { return isFloat ? v : std::nearbyint(v); };
    VPointer* pa = nullptr;
    VPointer* pb = nullptr;
    bool tried = false;
    for (int32_t k = 0; k < b.toEmit; ++k) {
        const int64_t index = b.outRead++;
        const size_t slot = static_cast<size_t>(ModIndex(index, b.cap));
        const float resp = ResponseAt(b, index);
        const float ya = kResponseInput * b.outA[slot] / resp;
        const float yb = kResponseInput * b.outB[slot] / resp;
        b.outA[slot] = 0.0f, b.outB[slot] = 0.0f;
        if (b.emitted >= b.outputEnd) continue;
        const int64_t pos = b.writePos;
        ++b.emitted, ++b.writePos;
        if (pos < a.start || pos >= a.end) continue;
        if (!tried) {
            tried = true;
            pa = CreateSamplePointer(a.first, (interleaved ? 2 * pos : pos) + a.writeOffset, VP_WRITE | VP_PEAKS,
                                     "FftFilterEngine", __LINE__, 1);
            if (two && !interleaved)
                pb = CreateSamplePointer(a.second, pos + a.writeOffset, VP_WRITE | VP_PEAKS, "FftFilterEngine",
                                         __LINE__, 1);
            if (!pa) StopProgress();
        }
        if (pa) WritePointerValue(pa, finish(inv * ya, floatA));
        if (two) {
            if (interleaved && pa) WritePointerValue(pa, finish(invB * yb, floatB));
            else if (pb) WritePointerValue(pb, finish(invB * yb, floatB));
        } else if (interleaved && pa) {
            AdvancePointer(pa);
        }
    }
    if (pa) FreePointer(pa, "FftFilterEngine", __LINE__);
    if (pb) FreePointer(pb, "FftFilterEngine", __LINE__);
}

void RunFilterBank(const BankRunArgs& a, int32_t progressA) {
    FilterBankState& b = Bank();
    FftFilterRun& run = GetFftFilterRun();
    const FftFilterSettings& st = GetFftFilterSettings();
    FftFilterCurves& curves = GetFftFilterCurves();
    b.framesDone = 0;
    // Offline runs start from clean counters and make the buffers anew.
    if (!run.preview) ResetFilterBankCounters(b);
    const int32_t n = st.Resolution, code = st.Filter_Precision;
    if (n < 16 || (n & (n - 1)) != 0) return;
    if (run.runState == 1 || run.runState == 2) {
        b.framesDone = 0, b.emitted = 0, b.skip = 0;
        b.lastCode = code;
        if (b.madeForN) {
            std::fill(b.ring.begin(), b.ring.end(), 0.0f);
            for (std::vector<float>* v : {&b.inA, &b.outA, &b.inB, &b.outB}) std::fill(v->begin(), v->end(), 0.0f);
            std::fill(b.response.begin(), b.response.begin() + std::min<size_t>(b.response.size(), 16 * static_cast<size_t>(n)), 0.0f);
        }
    }
    if (n != b.madeForN) {
        if (b.madeForN) FreeBankBuffers(b);
        run.runState = 1;
    }
    if (run.preview && code != b.lastCode) {
        run.runState = 1;
        b.lastCode = code;
    }
    const FilterBankGeometry g = FilterBankGeometryFor(code, n);
    if (!g.valid) return;
    b.g = g, b.n = n, b.code = code;
    b.estimate = static_cast<int32_t>(std::floor(a.length * g.F / g.La)) - 1;
    curves.frameCount = static_cast<float>(b.estimate);
    if (run.runState != 0 || !b.madeForN) {
        b.cap = 4 * static_cast<int64_t>(g.La);
        if (!run.preview) StartProgress(0, std::max(b.estimate, 1), 21313, progressA, a.channels);
        if (!b.madeForN && !AllocBankBuffers(b, n)) {
            if (!run.preview) StopProgress();
            return;
        }
        BuildFilterBankWindows(b);
        PrimeFilterBank(b);
        if (!run.preview) {
            b.preroll = a.start < 16 * static_cast<int64_t>(g.La) ? a.start : 4 * static_cast<int64_t>(g.La);
            b.feedBase = b.writePos = a.start - b.preroll;
        } else {
            b.preroll = 0;
            b.feedBase = b.writePos = a.start;
        }
        b.inputEnd = b.outputEnd = a.length + b.preroll;
        b.emitted = 0, b.fed = 0;
        b.outRead = run.preview ? -2 * static_cast<int64_t>(g.La) : 0;
        b.p = b.q = -g.ha;
        b.toFeed = 1, b.toEmit = 0;
        b.ringWrite = b.ringRead = 0;
        if (run.preview) {
            if (run.runState != 2 && run.runState != -1) run.runState = 0;
            b.inputEnd = 100000;
        }
    }
    const int32_t perCall = FilterBankFramesPerCall(code, n, run.blockLength);
    b.framesPerCall = perCall;
    int32_t limit = perCall - 1 - b.skip;
    if (a.kind == 2 && run.sourceMode == 2) limit = perCall / 2 - b.skip;
    limit = std::max(limit, 1);
    while (KeepRunning) {
        if (!run.preview && (b.p >= b.inputEnd + 8 * static_cast<int64_t>(g.La) || b.emitted >= b.outputEnd)) break;
        ++b.framesDone;
        if (!run.preview) {
            SetProgress(b.framesDone, 1);
            PollUserAbort();
        }
        FeedFilterBank(b, a, b.toFeed);
        const bool twoNow = TwoStreams(a);
        FoldAnalysisFrame(b, twoNow);
        RunKernel(b.frameA, b, false, twoNow);
        if (twoNow) RunKernel(b.frameB, b, true, true);
        OverlapAdd(b, b.frameA, b.outA);
        if (twoNow) OverlapAdd(b, b.frameB, b.outB);
        EmitFilterBankOutput(b, a, twoNow);
        if (run.preview) {
            b.p += g.R, b.q += g.R;
            b.toFeed = b.toEmit = g.R;
            if (b.framesDone >= limit) break;
        } else {
            OfflineBookkeeping(b);
        }
    }
    if (run.preview) {
        std::vector<float>& block = FftPreviewBlock();
        if (block.size() != kPreviewRing) block.assign(kPreviewRing, 0.0f);
        const int32_t len = std::clamp(run.blockLength, 0, kPreviewRing);
        for (int32_t i = 0; i < len; ++i) block[static_cast<size_t>(i)] = b.ring[static_cast<size_t>(ModIndex(b.ringRead++, kPreviewRing))];
        const int64_t fill = std::llabs(b.ringWrite - b.ringRead);
        b.skip = fill > g.R ? std::max<int32_t>(0, static_cast<int32_t>(fill / g.R) - 1) : 0;
    } else {
        StopProgress();
    }
}

}  // namespace

int32_t FilterBankFramesDone() { return Bank().framesDone; }

void FreeFilterBankBuffers() {
    std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
    FreeBankBuffers(Bank());
}

// ---------------------------------------------------------------- entry

int32_t RunFftFilterEngine(int32_t mode, SampleInfo* first, SampleInfo* second, int64_t start, int64_t length,
                           int64_t available, int64_t end, int32_t progressA, int32_t progressB, int32_t stride,
                           int32_t kind, int32_t channelOffset, int64_t writeOffset, int32_t reserved) {
    (void)reserved;
    std::unique_lock<std::recursive_mutex> lock(FftFilterLock(), std::defer_lock);
    FftFilterRun& run = GetFftFilterRun();
    // The preview never waits on the playback thread: a block the dialog holds
    // the curves for stays silent.
    if (run.preview && mode == 1) {
        if (!lock.try_lock()) {
            std::fill(FftPreviewBlock().begin(), FftPreviewBlock().end(), 0.0f);
            return 1;
        }
    } else {
        lock.lock();
    }
    FftFilterCurves& c = GetFftFilterCurves();
    const FftFilterSettings& s = GetFftFilterSettings();
    run.busy = 1;
    if (!run.preview) c.frameNumber = 1.0f;
    int32_t result = 1;
    if (mode == 0) {
        c.dialogFlags[3] = 1;
        const int32_t h = s.Resolution / 2;
        FftCurveSet& set = CurrentCurveSet();
        if (!(s.Channels == 3 && c.firstPass == 0) && static_cast<int32_t>(set.analysis.size()) >= h + 1)
            std::fill(set.analysis.begin(), set.analysis.begin() + h + 1, 0.0f);
        const int32_t n = s.Resolution;
        if ((s.Analyse_Precision == 0 || s.Analyse_Precision == 1) && n >= 2048 && available < n / 4 + n / 2) {
            if (run.lengthMessage) {
                ShowMessage(n == 2048 ? "Sample or Range not long enough! Please increase the lenght! "
                                      : "Sample or Range not long enough! Please choose lower resolution or "
                                        "increase the lenght! ",
                            0);
                run.lengthMessage = 0;
            }
        } else {
            result = AnalyseSpectrum(first, start, length, end, available, progressA, progressB, stride, channelOffset);
        }
    } else if (first) {
        BankRunArgs a;
        a.first = first, a.second = second ? second : first;
        a.channels = std::clamp(progressB, 1, 2);
        a.kind = kind == 2 ? 2 : 1;
        if (a.kind == 1 && !second) a.channels = 1;
        a.length = length, a.start = start, a.end = end, a.writeOffset = writeOffset;
        RunFilterBank(a, progressA);
    }
    run.busy = 0;
    return result;
}
