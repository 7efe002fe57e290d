// The spectral frame engine: geometry by precision mode, windows, latency table
// and the streaming fold / kernel / overlap-add loop.
#include "DSP/fft/SpectralFrames.h"

#include <algorithm>
#include <cmath>
#include <new>

bool SpectralSetupForMode(int32_t mode, int32_t n, int32_t valuesPerBlock, SpectralSetup* out) {
    if (!out || n < 16) return false;
    int32_t length = 0, ring = 0;
    float overlap = 0.0f;
    switch (mode) {
        case 2:
        case 8: length = 2 * n, overlap = 4.0f, ring = 8; break;
        case 3: length = n, overlap = 3.0f, ring = 8; break;
        case 4: length = n - 1, overlap = 4.0f, ring = 4; break;
        case 5: length = 4 * n - 1, overlap = 7.0f, ring = 16; break;
        case 6: length = n - 1, overlap = 6.0f, ring = 4; break;
        case 7: length = 4 * n, overlap = 8.0f, ring = 16; break;
        case 9: length = n - 1, overlap = 8.0f, ring = 4; break;
        case 10: length = static_cast<int32_t>(1.5 * n - 1), overlap = 2.0f, ring = 6; break;
        default: return false;
    }
    SpectralSetup s;
    s.n = n;
    s.frameLength = length;
    s.overlap = overlap;
    s.ringFactor = ring;
    s.hop = static_cast<int32_t>(static_cast<float>(length + 1) / overlap);
    s.halfLength = (length - 1) / 2;
    const bool fewer = (mode == 5 || mode == 10) && n >= 8193;
    s.framesPerCall = static_cast<int32_t>(static_cast<float>(valuesPerBlock) / static_cast<float>(s.hop) + (fewer ? 2 : 4));
    *out = s;
    return true;
}

int32_t SpectralFrameCount(const SpectralSetup& s, int64_t rangeLength) {
    if (s.frameLength <= 0) return 0;
    return static_cast<int32_t>(std::floor(static_cast<double>(rangeLength) * s.overlap / s.frameLength)) - 1;
}

int32_t SpectralLatencyClass(int32_t mode) {
    switch (mode) {
        case 1: return 8;
        case 3: return 7;
        case 4: return 4;
        case 6: return 6;
        case 8: return 9;
        default: return 3;
    }
}

bool SpectralLatencyParts(int32_t cls, int32_t n, int32_t* base, int32_t* frames) {
    int32_t b = 0, f = 0;
    switch (cls) {
        case 3: b = 2000, f = 2 * n; break;
        case 4:
        case 6:
        case 9: b = 2000, f = 2 * n - 4; break;
        case 7: b = 3000, f = 8 * n; break;
        case 8: b = 3000, f = 4 * n; break;
        default: return false;
    }
    if (base) *base = b;
    if (frames) *frames = f;
    return true;
}

int32_t SpectralLatency(int32_t mode, int32_t n) {
    int32_t base = 0, frames = 0;
    SpectralLatencyParts(SpectralLatencyClass(mode), n, &base, &frames);
    return base + frames + n;
}

int32_t SpectralEngineDelay(int32_t mode, int32_t n, bool plain) {
    const int32_t table = SpectralLatency(mode, n);
    SpectralSetup s;
    if (!SpectralSetupForMode(mode, n, 0, &s)) return table;
    // An output value is complete once the frame reaching furthest ahead over it
    // has its input: analysis plus synthesis half lengths, or N values of a plain
    // frame.
    const int32_t minimum = plain ? n : 2 * s.halfLength + 1;
    return std::max(table, minimum);
}

void BuildSincWindows(const SpectralSetup& s, std::vector<float>* analysis, std::vector<float>* synthesis) {
    const float pi = 3.14159f;
    const int32_t h = s.halfLength;
    analysis->assign(2 * h + 1, 0.0f);
    float* a = analysis->data() + h;
    a[0] = 1.0f;
    for (int32_t i = 1; i <= h; ++i) {
        const float ham = 0.54f + 0.46f * std::cos(static_cast<float>(i) * pi / static_cast<float>(h));
        const float x = static_cast<float>(i) * pi;
        const float sinc = static_cast<float>(s.n) * std::sin(x / static_cast<float>(s.n)) / x;
        a[i] = a[-i] = ham * sinc;
    }
    double sum = 0.0;
    for (float v : *analysis) sum += v;
    const float S = static_cast<float>(sum);
    if (S > 0.0f)
        for (float& v : *analysis) v *= 2.0f / S;
    const int32_t h2 = s.halfLength;  // the synthesis length equals L
    synthesis->assign(2 * h2 + 1, 0.0f);
    float* w = synthesis->data() + h2;
    const float hop = static_cast<float>(s.hop);
    w[0] = 1.0f;
    for (int32_t i = 1; i <= h2; ++i) {
        const float ham = 0.54f + 0.46f * std::cos(static_cast<float>(i) * pi / static_cast<float>(h2));
        const float x = static_cast<float>(i) * pi;
        w[i] = w[-i] = ham * hop * std::sin(x / hop) / x;
    }
    for (float& v : *synthesis) v *= S / 2.0f;
}

void BuildTriangleWindows(const SpectralSetup& s, std::vector<float>* analysis, std::vector<float>* synthesis) {
    auto triangle = [](int32_t a, std::vector<float>* w) {
        w->assign(2 * a + 2, 0.0f);
        const float fa = static_cast<float>(a);
        for (int32_t i = 0; i <= 2 * a + 1; ++i)
            (*w)[i] = i <= a ? static_cast<float>(i) / fa : 2.0f - static_cast<float>(i) / fa;
    };
    const int32_t a = s.frameLength / 2;
    if (a < 1) return;
    triangle(a, analysis);
    double sum = 0.0;
    for (float v : *analysis) sum += v;
    const float S = static_cast<float>(sum);
    if (S > 0.0f)
        for (float& v : *analysis) v *= 2.0f / S;
    triangle(s.frameLength / 2, synthesis);  // the synthesis length equals L
    for (float& v : *synthesis) v *= S / 2.0f;
}

namespace {

// Solves the small symmetric system m x = b in place (Gaussian elimination with
// partial pivoting); false when it is singular.
bool SolveSmall(std::vector<double>& m, std::vector<double>& b, int32_t size) {
    for (int32_t col = 0; col < size; ++col) {
        int32_t pivot = col;
        for (int32_t r = col + 1; r < size; ++r)
            if (std::fabs(m[r * size + col]) > std::fabs(m[pivot * size + col])) pivot = r;
        if (std::fabs(m[pivot * size + col]) < 1e-300) return false;
        if (pivot != col) {
            for (int32_t c = 0; c < size; ++c) std::swap(m[col * size + c], m[pivot * size + c]);
            std::swap(b[col], b[pivot]);
        }
        for (int32_t r = col + 1; r < size; ++r) {
            const double f = m[r * size + col] / m[col * size + col];
            for (int32_t c = col; c < size; ++c) m[r * size + c] -= f * m[col * size + c];
            b[r] -= f * b[col];
        }
    }
    for (int32_t r = size - 1; r >= 0; --r) {
        double v = b[r];
        for (int32_t c = r + 1; c < size; ++c) v -= m[r * size + c] * b[c];
        b[r] = v / m[r * size + r];
    }
    return true;
}

}  // namespace

void CancelFoldAliasing(const SpectralSetup& s, const std::vector<float>& analysis, std::vector<float>* synthesis) {
    const int32_t h = s.halfLength, n = s.n, hop = s.hop;
    if (2 * h < n || hop < 1) return;  // a frame within N points does not alias
    // For every output offset u in a hop, the synthesis values that meet it are
    // f(u - r hop); the input value p frames of N away reaches the output with
    // weight sum_r f(u - r hop) a(u - r hop + p N). The synthesis values are moved
    // as little as possible so that every p != 0 weight is zero and p = 0 keeps
    // its weight.
    auto a = [&](int64_t k) { return k >= -h && k <= h ? static_cast<double>(analysis[k + h]) : 0.0; };
    const int32_t maxP = (2 * h) / n + 1;
    for (int32_t u = 0; u < hop; ++u) {
        std::vector<int64_t> taps;
        for (int64_t m = u - ((h + hop) / hop + 1) * static_cast<int64_t>(hop); m <= h; m += hop)
            if (m >= -h) taps.push_back(m);
        std::vector<int32_t> rows;
        for (int32_t p = -maxP; p <= maxP; ++p)
            for (int64_t m : taps)
                if (a(m + static_cast<int64_t>(p) * n) != 0.0) {
                    rows.push_back(p);
                    break;
                }
        const int32_t R = static_cast<int32_t>(rows.size()), K = static_cast<int32_t>(taps.size());
        if (R == 0 || K == 0) continue;
        std::vector<double> A(static_cast<size_t>(R) * K), f0(K);
        for (int32_t k = 0; k < K; ++k) f0[k] = (*synthesis)[taps[k] + h];
        double keep = 0.0;
        for (int32_t k = 0; k < K; ++k) keep += f0[k] * a(taps[k]);
        std::vector<double> rhs(R);
        for (int32_t r = 0; r < R; ++r) {
            double v = 0.0;
            for (int32_t k = 0; k < K; ++k) {
                A[r * K + k] = a(taps[k] + static_cast<int64_t>(rows[r]) * n);
                v += A[r * K + k] * f0[k];
            }
            rhs[r] = (rows[r] == 0 ? keep : 0.0) - v;
        }
        std::vector<double> M(static_cast<size_t>(R) * R);
        double trace = 0.0;
        for (int32_t i = 0; i < R; ++i)
            for (int32_t j = 0; j < R; ++j) {
                double v = 0.0;
                for (int32_t k = 0; k < K; ++k) v += A[i * K + k] * A[j * K + k];
                M[i * R + j] = v;
                if (i == j) trace += v;
            }
        for (int32_t i = 0; i < R; ++i) M[i * R + i] += 1e-12 * trace / R;
        if (!SolveSmall(M, rhs, R)) continue;
        for (int32_t k = 0; k < K; ++k) {
            double v = f0[k];
            for (int32_t r = 0; r < R; ++r) v += A[r * K + k] * rhs[r];
            (*synthesis)[taps[k] + h] = static_cast<float>(v);
        }
    }
}

namespace {
inline int32_t Wrap(int64_t i, int32_t length) {
    int64_t r = i % length;
    return static_cast<int32_t>(r < 0 ? r + length : r);
}
}  // namespace

bool SpectralFrameEngine::Setup(int32_t mode, int32_t n, int32_t channels, bool plain) {
    ready_ = false;
    if (n < 16 || (n & (n - 1)) != 0 || channels < 1 || channels > 32) return false;
    SpectralSetup s;
    if (!SpectralSetupForMode(mode, n, 0, &s) || s.hop < 1) return false;
    if (plain) s.halfLength = s.frameLength / 2;  // the triangle windows' half length
    try {
        setup_ = s;
        plain_ = plain;
        channels_ = channels;
        delay_ = SpectralEngineDelay(mode, n, plain);
        ringLength_ = std::max(4 * s.frameLength, delay_ + 2 * std::max(s.frameLength, n) + 2 * s.hop);
        if (plain) {
            BuildTriangleWindows(s, &analysis_, &synthesis_);
        } else {
            BuildSincWindows(s, &analysis_, &synthesis_);
            CancelFoldAliasing(s, analysis_, &synthesis_);
            CancelFoldAliasing(s, analysis_, &synthesis_);  // takes out what the float taps rounded
        }
        in_.assign(channels, std::vector<float>(ringLength_, 0.0f));
        out_.assign(channels, std::vector<float>(ringLength_, 0.0f));
        frame_.assign(channels, std::vector<float>(n + 2, 0.0f));
        if (!PrimeSpectralFrames()) return false;
    } catch (const std::bad_alloc&) {
        in_.clear(), out_.clear(), frame_.clear();
        return false;
    }
    ready_ = true;
    Restart();
    return true;
}

bool SpectralFrameEngine::PrimeSpectralFrames() {
    // The steady gain of the window pair for a constant input, one value per output
    // offset within a hop: the fold of a constant frame centred at 0 read back
    // through the synthesis window of every frame covering it. The output stage
    // divides by it, which gives unity gain for the window pair.
    const SpectralSetup& s = setup_;
    const int32_t h = s.halfLength, n = s.n;
    norm_.assign(s.hop, 0.0f);
    if (plain_) {
        // Every frame starting at c - h windows and adds back values c - h .. c - h + N - 1.
        const int32_t used = std::min<int32_t>(n, static_cast<int32_t>(analysis_.size()));
        for (int32_t u = 0; u < s.hop; ++u) {
            double sum = 0.0;
            for (int32_t i = Wrap(u + h, s.hop); i < used; i += s.hop)
                sum += static_cast<double>(analysis_[i]) * synthesis_[i];
            norm_[u] = static_cast<float>(sum);
            if (std::fabs(norm_[u]) < 1e-20f) return false;
        }
        return true;
    }
    std::vector<float> folded(n, 0.0f);
    for (int32_t i = -h; i <= h; ++i) folded[Wrap(i, n)] += analysis_[i + h];
    for (int32_t u = 0; u < s.hop; ++u) {
        double sum = 0.0;
        for (int64_t c = -((h + s.hop) / s.hop + 1) * s.hop; c <= u + h; c += s.hop) {
            const int64_t d = u - c;
            if (d < -h || d > h) continue;
            sum += static_cast<double>(synthesis_[d + h]) * folded[Wrap(d, n)];
        }
        norm_[u] = static_cast<float>(sum);
        if (std::fabs(norm_[u]) < 1e-20f) return false;
    }
    return true;
}

void SpectralFrameEngine::Restart() {
    for (auto& r : in_) std::fill(r.begin(), r.end(), 0.0f);
    for (auto& r : out_) std::fill(r.begin(), r.end(), 0.0f);
    ClearSpectralFrameState();
}

void SpectralFrameEngine::ClearSpectralFrameState() {
    written_ = 0;
    emitted_ = -delay_;
    // Frames start far enough before the first value that every output value is
    // covered by the full set of frames around it.
    const int64_t h = setup_.halfLength;
    nextCentre_ = setup_.hop > 0 ? -((2 * h) / setup_.hop + 1) * setup_.hop : 0;
}

void SpectralFrameEngine::FetchFrameInput(float* const* channels, int32_t t) {
    const int32_t slot = Wrap(written_, ringLength_);
    for (int32_t ch = 0; ch < channels_; ++ch) in_[ch][slot] = channels[ch] ? channels[ch][t] : 0.0f;
    ++written_;
}

void SpectralFrameEngine::FoldFrame(int32_t ch) {
    const int32_t n = setup_.n, h = setup_.halfLength;
    const int64_t c = nextCentre_;
    float* frame = frame_[ch].data();
    std::fill(frame, frame + n + 2, 0.0f);
    const float* ring = in_[ch].data();
    if (plain_) {
        // Plain analysis: N values from c - h, windowed, no fold.
        const int32_t used = std::min<int32_t>(n, static_cast<int32_t>(analysis_.size()));
        for (int32_t i = 0; i < used; ++i) {
            const int64_t pos = c - h + i;
            if (pos >= 0) frame[i] = ring[Wrap(pos, ringLength_)] * analysis_[i];
        }
        return;
    }
    for (int32_t k = -h; k <= h; ++k) {
        const int64_t pos = c + k;
        if (pos < 0) continue;  // before the first value: silence
        frame[Wrap(pos, n)] += ring[Wrap(pos, ringLength_)] * analysis_[k + h];
    }
}

void SpectralFrameEngine::OverlapAddFrame(int32_t ch) {
    const int32_t n = setup_.n, h = setup_.halfLength;
    const int64_t c = nextCentre_;
    const float* frame = frame_[ch].data();
    float* outRing = out_[ch].data();
    if (plain_) {
        const int32_t used = std::min<int32_t>(n, static_cast<int32_t>(analysis_.size()));
        for (int32_t i = 0; i < used; ++i) {
            const int64_t pos = c - h + i;
            if (pos >= emitted_) outRing[Wrap(pos, ringLength_)] += frame[i] * synthesis_[i];
        }
        return;
    }
    for (int32_t k = -h; k <= h; ++k) {
        const int64_t pos = c + k;
        if (pos < emitted_) continue;  // already handed out (or before the start)
        outRing[Wrap(pos, ringLength_)] += frame[Wrap(pos, n)] * synthesis_[k + h];
    }
}

void SpectralFrameEngine::EmitFrameOutput(float* const* channels, int32_t t) {
    // The value `delay_` behind the input is complete: every frame over it ran.
    const int32_t at = Wrap(emitted_, ringLength_);
    const float scale = emitted_ >= 0 ? 1.0f / norm_[Wrap(emitted_, setup_.hop)] : 0.0f;
    for (int32_t ch = 0; ch < channels_; ++ch) {
        float& v = out_[ch][at];
        if (channels[ch]) channels[ch][t] = v * scale;
        v = 0.0f;
    }
    ++emitted_;
}

void SpectralFrameEngine::RunFrame(const SpectralFrameKernel& kernel) {
    for (int32_t ch = 0; ch < channels_; ++ch) FoldFrame(ch);
    if (kernel)
        for (int32_t ch = 0; ch < channels_; ++ch) kernel(ch, frame_[ch].data(), setup_.n);
    for (int32_t ch = 0; ch < channels_; ++ch) OverlapAddFrame(ch);
    nextCentre_ += setup_.hop;
}

void SpectralFrameEngine::RunSpectralFrames(float* const* channels, int32_t count, const SpectralFrameKernel& kernel) {
    if (!ready_) return;
    // A frame runs once its last input value is in: c + h (folded), or
    // c - h + N - 1 (plain).
    const int64_t reach = plain_ ? setup_.n - setup_.halfLength : setup_.halfLength + 1;
    for (int32_t t = 0; t < count; ++t) {
        FetchFrameInput(channels, t);
        while (nextCentre_ + reach <= written_) RunFrame(kernel);
        EmitFrameOutput(channels, t);
    }
}
