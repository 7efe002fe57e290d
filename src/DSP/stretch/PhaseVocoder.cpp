// Algorithm 2, "Smooth": time stretching with a phase vocoder. The frame loop
// walks a grain process and renders every frame (2N - 1 source frames) into a
// grain slot; the slot renderer runs the frame processing over it, and the slot
// mixer adds the overlapping frames at the output hop.
#include <algorithm>
#include <cmath>

#include "DSP/fft/FftServices.h"
#include "DSP/stretch/TSPSEngine.h"

namespace {

constexpr float kPi = 3.14159f;
constexpr double kRate = 44100.0;  // cancels between the analysis and synthesis factors

int32_t PositiveMod(int64_t x, int32_t n) {
    const int64_t r = x % n;
    return static_cast<int32_t>(r < 0 ? r + n : r);
}

// A symmetric Hamming window of 2h + 1 points: centre 1, 0.54 + 0.46 cos(i pi / h).
void HammingWindow(float* centre, int32_t h) {
    centre[0] = 1.0f;
    for (int32_t i = 1; i <= h; ++i)
        centre[i] = centre[-i] = 0.54f + 0.46f * std::cos(static_cast<float>(i) * kPi / static_cast<float>(h));
}

}  // namespace

void PvocSizeOfQuality(int32_t quality, int32_t* fftSize, int32_t* overlap) {
    static constexpr int32_t kSizes[7][2] = {{256, 14}, {512, 7}, {1024, 4}, {1024, 6}, {2048, 6}, {4096, 4}, {1024, 4}};
    if (quality < 0 || quality > 6) return;
    *fftSize = kSizes[quality][0];
    *overlap = kSizes[quality][1];
}

void PvocHops(PvocState& v) {
    const int32_t n2 = 2 * v.fftSize;
    v.inputHop = std::trunc(n2 / (v.overlap * v.factor));
    if (v.inputHop < 1.0) v.inputHop = 1.0;
    v.outputHop = std::trunc(static_cast<double>(n2) / v.overlap);
    v.inputHopInt = static_cast<int32_t>(v.inputHop);
    v.outputHopInt = static_cast<int32_t>(v.outputHop);
}

void PvocSetUpWindows(PvocState& v) {
    PvocSizeOfQuality(v.quality, &v.fftSize, &v.overlap);
    const int32_t N = v.fftSize;
    v.windowLength = 2 * N - 1;
    v.halfWindow = N - 1;
    PvocHops(v);
    const int32_t H = v.halfWindow, W = v.windowLength;
    v.analysisWindow.assign(static_cast<size_t>(W), 0.0f);
    v.synthesisWindow.assign(static_cast<size_t>(W), 0.0f);
    for (int c = 0; c < 2; ++c) {
        v.fold[c].assign(static_cast<size_t>(N) + 2, 0.0f);
        v.frame[c].assign(static_cast<size_t>(N) + 2, 0.0f);
        v.analysisPhase[c].assign(static_cast<size_t>(N / 2) + 1, 0.0f);
        v.synthesisPhase[c].assign(static_cast<size_t>(N / 2) + 1, 0.0f);
    }
    float* a = v.analysisWindow.data() + H;
    float* s = v.synthesisWindow.data() + H;
    HammingWindow(a, H);
    HammingWindow(s, H);
    const float I = static_cast<float>(v.outputHop);
    for (int32_t k = 1; k <= H; ++k) {
        const float x = static_cast<float>(k) * kPi;
        const float ga = static_cast<float>(N) * std::sin(x / static_cast<float>(N)) / x;
        const float gs = std::sin(x / I) * I / x;
        a[k] *= ga, a[-k] *= ga;
        s[k] *= gs, s[-k] *= gs;
    }
    float S = 0.0f;
    for (float w : v.analysisWindow) S += w;
    if (S > 0.0f) {
        for (float& w : v.analysisWindow) w *= 2.0f / S;
        for (float& w : v.synthesisWindow) w *= S / 2.0f;
    }
    v.setWindowLength = W, v.setFftSize = N, v.setQuality = v.quality;
    v.setOutputHop = v.outputHopInt, v.setInputHop = v.inputHopInt;
}

void PvocFrame(PvocState& v, float* x, int32_t length, int32_t mono, int32_t srcStart, int32_t outStart) {
    const int32_t N = v.fftSize, H = v.halfWindow, W = v.windowLength;
    const int32_t ch = mono ? 1 : 2;
    if (!x || length <= 0 || N < 2 || v.analysisWindow.size() < static_cast<size_t>(W)) return;
    for (int c = 0; c < 2; ++c) {
        std::fill(v.fold[c].begin(), v.fold[c].end(), 0.0f);
        std::fill(v.frame[c].begin(), v.frame[c].end(), 0.0f);
    }
    const float* a = v.analysisWindow.data();
    const float* s = v.synthesisWindow.data();
    float maxA = 0.0f, maxS = 0.0f;
    if (v.firstFrame || v.lastFrame) {
        maxA = *std::max_element(v.analysisWindow.begin(), v.analysisWindow.end());
        maxS = *std::max_element(v.synthesisWindow.begin(), v.synthesisWindow.end());
    }
    if (v.lastFrame) {
        // The tail keeps its samples as read, faded in over the end of the
        // previous frame.
        int32_t o = 0, n = H;
        if (length < H) {
            o = length;
            n = std::min(H - length, length);
        }
        for (int32_t j = 0; j <= n && j < length && o + j < W; ++j)
            for (int32_t c = 0; c < ch; ++c) x[ch * j + c] *= maxS * a[o + j];
        return;
    }
    const float c = static_cast<float>(kRate / (v.inputHop * 6.28318));
    const float d = static_cast<float>(6.28318 * v.outputHop / kRate);
    const int32_t frames = std::min(length, W);
    std::vector<float> kept;
    if (v.firstFrame) {
        // The first frame passes its input through; the half after the window
        // centre goes through the transform once, unwindowed, so that the phases
        // of the next frame have a predecessor.
        kept.assign(static_cast<size_t>(frames) * ch, 0.0f);
        for (int32_t i = 0; i < frames * ch; ++i) kept[static_cast<size_t>(i)] = maxA * x[i];
        for (int32_t ci = 0; ci < ch; ++ci) {
            for (int32_t k = 0; k < H && H + 1 + k < frames; ++k) v.fold[ci][static_cast<size_t>(k)] = x[ch * (H + 1 + k) + ci];
            PvocFrameTransform(v.fold[ci].data(), v.frame[ci].data(), N, v.synthesisPhase[ci].data(),
                               v.analysisPhase[ci].data(), c, d, 1.0f, 1);
            std::fill(v.fold[ci].begin(), v.fold[ci].end(), 0.0f);
            std::fill(v.frame[ci].begin(), v.frame[ci].end(), 0.0f);
        }
    }
    // Fold the windowed segment into N points aligned to the source timeline.
    const int32_t foldBase = PositiveMod(static_cast<int64_t>(srcStart) - v.start + 1, N);
    for (int32_t ci = 0; ci < ch; ++ci) {
        float* f = v.fold[ci].data();
        int32_t idx = foldBase;
        for (int32_t k = 0; k < frames; ++k) {
            f[idx] += a[k] * x[ch * k + ci];
            if (++idx == N) idx = 0;
        }
        PvocFrameTransform(f, v.frame[ci].data(), N, v.synthesisPhase[ci].data(), v.analysisPhase[ci].data(), c, d,
                           1.0f, 1);
    }
    std::fill(x, x + static_cast<size_t>(length) * ch, 0.0f);
    if (v.firstFrame) {
        // The synthesis starts from the phases of the first aligned frame: scaled
        // by the ratio they would shift the bins of one sine against each other,
        // and a sine between two bins would cancel itself.
        for (int32_t ci = 0; ci < ch; ++ci)
            for (int32_t k = 0; k <= N / 2; ++k)
                v.synthesisPhase[ci][static_cast<size_t>(k)] = d != 0.0f ? v.analysisPhase[ci][static_cast<size_t>(k)] / d : 0.0f;
        for (int32_t k = 0; k < frames; ++k)
            for (int32_t ci = 0; ci < ch; ++ci)
                x[ch * k + ci] = (k < H ? maxS : s[k]) * kept[static_cast<size_t>(ch * k + ci)];
        return;
    }
    // Unfold at the output timeline with the synthesis window.
    const int32_t unfoldBase = PositiveMod(static_cast<int64_t>(outStart) - v.start + 1, N);
    for (int32_t ci = 0; ci < ch; ++ci) {
        const float* out = v.frame[ci].data();
        int32_t idx = unfoldBase;
        for (int32_t k = 0; k < frames; ++k) {
            x[ch * k + ci] = out[idx] * s[k];
            if (++idx == N) idx = 0;
        }
    }
}

void PvocFrame16(PvocState& v, int16_t* x, int32_t length, int32_t mono, int32_t srcStart, int32_t outStart) {
    if (!x || length <= 0) return;
    // The frame is linear in its samples: it runs on floats of the same scale,
    // and every value comes back clipped to the 16-bit range and truncated.
    const size_t values = static_cast<size_t>(length) * (mono ? 1 : 2);
    if (v.scratch16.size() < values) v.scratch16.resize(values);
    float* f = v.scratch16.data();
    for (size_t i = 0; i < values; ++i) f[i] = x[i];
    PvocFrame(v, f, length, mono, srcStart, outStart);
    for (size_t i = 0; i < values; ++i)
        x[i] = static_cast<int16_t>(std::trunc(std::clamp(static_cast<double>(f[i]), -32767.0, 32767.0)));
}

int32_t PvocStretch(TSPSEngine& e, double blockStart, double blockEnd, int32_t firstBlock, GrainProcess& p) {
    PvocState& v = e.pvoc;
    const StretchFactors& F = e.factors;
    const bool restart = firstBlock || (p.restart && e.endMode == 2);
    // The factor follows the stretch ratio: on the first block, and whenever the
    // ratio changes without automation (a tempo moved while playing).
    if (firstBlock || (!F.automated && F.stretchRatio != v.factor && F.stretchRatio > 0.0)) {
        v.factor = F.stretchRatio;
        PvocHops(v);
        v.setInputHop = v.inputHopInt;
    }
    {
        int32_t n = v.fftSize, ov = v.overlap;
        PvocSizeOfQuality(v.quality, &n, &ov);
        const int32_t outHop = static_cast<int32_t>(std::trunc(static_cast<double>(2 * n) / ov));
        if (restart || v.analysisWindow.empty() || 2 * n - 1 != v.setWindowLength || n != v.setFftSize ||
            v.quality != v.setQuality || outHop != v.setOutputHop)
            PvocSetUpWindows(v);
    }
    if (restart) {
        p.outputPosition = p.outputStart;
        p.sourcePosition = p.start;
        v.start = p.start;
        v.firstFrame = 1;
        v.lastFrame = 0;
        p.ended = p.tailDone = p.endFitted = 0;
    }
    p.restart = 0;
    e.segmentFadeOut = e.segmentFadeIn = 0;
    const int32_t X0 = static_cast<int32_t>(blockStart);
    if (p.tailDone) return 1;
    while (p.outputPosition >= X0 && p.outputPosition < blockEnd) {
        const int32_t available = std::min(p.sourceEnd, p.sourceLimit);
        if (available < v.windowLength + p.sourcePosition) {
            // The source cannot fill another window: the tail fills the output up
            // to where the stretched source ends.
            const int32_t outputEnd =
                static_cast<int32_t>(std::trunc((available - p.start) * v.factor + p.outputStart));
            const int32_t rest = outputEnd - p.outputPosition;
            const int32_t tailStart = available - rest;
            if (!p.tailDone) {
                v.lastFrame = 1;
                if (rest >= 0 && tailStart >= 0) RenderSegment(e, tailStart, p.outputPosition, rest, p, 5, 0, 0);
            }
            p.tailDone = p.ended = 1;
            e.endReached = 1;
            break;
        }
        if (!RenderSegment(e, p.sourcePosition, p.outputPosition, v.windowLength, p, 5, 0, 0)) return 0;
        v.firstFrame = 0;
        if (e.source.readOffset + v.windowLength >= p.sourceLimit && e.endMode == 2) p.ended = e.endReached = 1;
        p.sourcePosition += v.inputHopInt;
        p.outputPosition += v.outputHopInt;
        // Under pitch automation the next frame stretches by its average resample
        // factor times the requested ratio; the resampler after the vocoder follows
        // the automation frame by frame and brings the length back.
        if (F.automated && e.automation.on && e.automation.listMode == 1) {
            const int32_t end = p.sourceLimit != kNoPosition ? p.sourceLimit : 0x7fffffff;
            const double f = AverageAutomatedFactor(e.automation, v.windowLength, p.sourcePosition, end) *
                             F.requestedRatio;
            if (f > 0.0 && f != v.factor) {
                v.factor = f;
                PvocHops(v);
                v.setInputHop = v.inputHopInt;
            }
        }
    }
    return 1;
}
