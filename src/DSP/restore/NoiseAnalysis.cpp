// Noise-print analysis: averaged magnitude spectrum and polyphase noise print.
#include "DSP/restore/NoiseAnalysis.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/fft/FftServices.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/samples/VPointer.h"

// Two noise measurements live here: a spectrum of frame magnitudes summed over hops, and a noise
// print of frame powers shaped by a long tapered sinc. Both take values through a callback and
// pass each frame to FramePowerSpectrum, which transforms in place, so a frame must be refilled
// before every call. The sample-based entry points wrap a chunked reader around the same value
// routines and report pointer failures only after the measurement. Spectrum buffers carry state
// between channels: the first pass clears and sums, the next adds and normalises, so that order
// must hold.
void FramePowerSpectrum(float* frame, int32_t n, float* power) {
    RealFft(frame, n);
    for (int32_t i = 0; i <= n / 2; ++i) power[i] = frame[2 * i] * frame[2 * i] + frame[2 * i + 1] * frame[2 * i + 1];
}

// With firstPass false the buffer is added to without being cleared, so a single-channel caller
// must pass zeros. A null buffer or an n that is not a power of two from 16 up returns 0 and
// changes nothing.
int32_t AnalyseNoiseSpectrumValues(const NoiseValueReader& read, int64_t first, int64_t count, int64_t total,
                                   const NoiseSpectrumSettings& s, float* buffer, float* spectrumMin,
                                   float* spectrumMax, bool* shortSample) {
    const int32_t n = s.n;
    if (!buffer || n < 16 || (n & (n - 1)) != 0) return 0;
    if (shortSample) *shortSample = total < std::max(n, 2048) && (n == 2048 ? total < 2048 : total < n);
    const int32_t half = n / 2;
    if (s.firstPass) std::fill(buffer, buffer + half, 0.0f);
    int64_t hop, w, r;
    switch (s.analysePrecision) {
        case 1:
            // w counts the hops that fit in count, and r is the leftover that earns one more
            // frame. For n = 2048 and count = 2500, w is 2 and r is 452, giving 3 frames; from w =
            // 3 on, the leftover is ignored.
            hop = n / 2, w = 2 * count / n;
            r = w >= 3 ? 0 : count - w * (n / 2);
            break;
        case 2:
            hop = static_cast<int64_t>(n * 0.125), w = 8 * count / n;
            r = count - w * hop;
            break;
        default:
            hop = n, w = count / n;
            r = w >= 6 ? 0 : count - w * n;
            break;
    }
    // The extra frame is not part of w. A range of 1000 values at n = 2048 has w = 0 but still
    // measures one frame, which is why the division below tests w.
    const int64_t frames = w + (r != 0 ? 1 : 0);
    std::vector<float> frame(n + 2), power(half + 1);
    for (int64_t k = 0; k < frames; ++k) {
        const int64_t p = first + k * hop;
        std::fill(frame.begin(), frame.end(), 0.0f);
        // The limit is total, not first + count, so the last frames may read past the range into
        // the rest of the sample. A frame starting at or after total stays silent.
        if (p + n < total) {
            for (int32_t i = 0; i < n; ++i) frame[i] = read(p + i);
        } else {
            const int64_t rest = total - p;
            if (rest >= n) {
                for (int32_t i = 0; i < n; ++i) frame[i] = read(p + i);
            } else if (rest > 0) {
                for (int64_t i = 0; i < rest; ++i) frame[i] = read(p + i);
                // The short tail repeats periodically over the frame.
                for (int64_t i = 0; i < n; ++i)
                    for (int64_t j = i + rest; j < n; j += rest) frame[j] = frame[i];
            }
        }
        if (s.accuracy == 2)
            for (int32_t l = 0; l < n; ++l) frame[l] *= 0.5f * (1.0f - std::cos(6.283185f * l / (n - 1)));
        FramePowerSpectrum(frame.data(), n, power.data());
        // Magnitudes are summed rather than powers, so the result is a mean amplitude. The power
        // of bin N/2 is computed but not kept.
        for (int32_t l = 0; l < half; ++l) buffer[l] += std::sqrt(power[l]);
    }
    // The floor applies on each pass before any division, so no bin ends at zero. With n = 2048
    // and one frame, the smallest result is 1 / 2048 x 100, about 0.049.
    for (int32_t l = 0; l < half; ++l) buffer[l] = std::max(buffer[l], 1.0f);
    if (!s.firstPass) {
        // Channels 3 means the buffer already holds the other channel's sums. Doubling w gives the
        // right mean only when both passes covered the same count.
        const int64_t d = s.channels == 3 ? 2 * w : w;
        for (int32_t l = 0; l < half; ++l) {
            if (w != 0) buffer[l] /= static_cast<float>(d);
            buffer[l] = buffer[l] / static_cast<float>(n) * 100.0f;
        }
        if (s.rangeFromAnalysis && spectrumMin && spectrumMax) {
            // The maximum must be found first: in mode 1 the minimum starts from it, a value no
            // bin in the loop exceeds. Other modes start from the caller's values, so these must
            // be initialised.
            float mx = s.mode == 1 ? 0.0f : *spectrumMax;
            for (int32_t l = 5; l < half; ++l) mx = std::max(mx, buffer[l]);
            float mn = s.mode == 1 ? mx : *spectrumMin;
            for (int32_t l = 5; l < half; ++l) mn = std::min(mn, buffer[l]);
            *spectrumMin = mn;
            *spectrumMax = mx;
        }
    }
    return static_cast<int32_t>(w);
}

// For n = 2048, code 2 gives length 8192 and hop 1024, code 4 gives 2047 and 512, and code 10
// gives 3071 and 1536. Either output may be null, and an unknown code writes neither.
bool NoisePrintGeometry(int32_t n, int32_t precision, int32_t* length, int32_t* hop) {
    int32_t L, t;
    switch (precision) {
        case 2:
        case 8: L = 4 * n, t = static_cast<int32_t>((4 * n + 1) * 0.125); break;
        case 3: L = n, t = static_cast<int32_t>((n + 1) * 0.33333334f); break;
        case 4: L = n - 1, t = static_cast<int32_t>(n * 0.25); break;
        case 7: L = 4 * n, t = static_cast<int32_t>((4 * n + 1) * 0.14285715f); break;
        case 10: L = static_cast<int32_t>(1.5 * n - 1), t = static_cast<int32_t>((L + 1) * 0.5); break;
        default: return false;
    }
    if (length) *length = L;
    if (hop) *hop = t;
    return true;
}

std::vector<float> NoisePrintPrototype(int32_t n, int32_t precision) {
    int32_t L = 0;
    if (n < 16 || !NoisePrintGeometry(n, precision, &L, nullptr)) return {};
    // An odd tap count keeps the prototype symmetric about its centre tap: a length of 8192 gives
    // H = 4095 and 8191 taps.
    const int32_t H = (L - 1) / 2;
    std::vector<float> taps(2 * H + 1);
    const float pi = 3.14159f;
    for (int32_t i = -H; i <= H; ++i) {
        // The taper is 1.0 at the centre and 0.08 at both ends. The sinc crosses zero at multiples
        // of n, and its centre is set directly to avoid dividing zero by zero.
        const float ham = 0.54f + 0.46f * std::cos(pi * static_cast<float>(i) / static_cast<float>(H));
        const float sinc = i == 0 ? 1.0f : n * std::sin(pi * i / n) / (pi * i);
        taps[i + H] = ham * sinc;
    }
    double sum = 0.0;
    for (float v : taps) sum += v;
    if (sum > 0.0)
        for (float& v : taps) v = static_cast<float>(v * 2.0 / sum);
    return taps;
}

bool AnalyseNoisePrintValues(const NoiseValueReader& read, int64_t length, int32_t n, int32_t precision, float* out) {
    if (!out || n < 16 || (n & (n - 1)) != 0) return false;
    // The length is cut to whole half frames, so 5000 values at n = 2048 become 4096. Anything
    // shorter than n is kept as it is.
    if (length >= n) length = (n / 2) * (length / (n / 2));
    int32_t L, t;
    if (!NoisePrintGeometry(n, precision, &L, &t)) return false;
    const int32_t H = (L - 1) / 2;
    const std::vector<float> taps = NoisePrintPrototype(n, precision);
    const int32_t ringLength = 4 * L;
    std::vector<float> ring(ringLength, 0.0f), frame(n + 2), power(n / 2 + 2);
    std::vector<double> acc(n / 2, 0.0);
    // Here taken counts values read, while writeAt also counts padding zeros. The centre of the
    // coming frame is a, which starts H before value 0.
    int64_t taken = 0, writeAt = 0, a = -H, steps = 0, divisor = 0, end = length;
    bool inputDone = false;
    while (true) {
        // The first step takes a single value, putting value 0 under the last tap. Each later step
        // advances by one hop.
        const int64_t want = steps == 0 ? 1 : t;
        int64_t got = 0;
        while (got < want && !inputDone) {
            if (taken >= length - 1) {
                inputDone = true;
                end = taken;
                break;
            }
            ring[writeAt % ringLength] = read(taken);
            ++writeAt, ++taken, ++got;
        }
        // After the input ends, zeros push the remaining values through the window, once the
        // frame's centre has passed value 0.
        if (a > 0)
            for (; got < want; ++got) ring[writeAt++ % ringLength] = 0.0f;
        // The most recent 2H + 1 values, each in the slot of its absolute position.
        std::fill(frame.begin(), frame.end(), 0.0f);
        const int64_t start = writeAt - (2 * H + 1);
        for (int32_t k = 0; k <= 2 * H; ++k) {
            const int64_t pos = start + k;
            if (pos < 0) continue;
            // The window can be longer than the transform, so values n apart are added into one
            // slot. At n = 2048, positions 100, 2148 and 4196 all land in slot 100.
            frame[((pos % n) + n) % n] += ring[pos % ringLength] * taps[k];
        }
        FramePowerSpectrum(frame.data(), n, power.data());
        for (int32_t l = 0; l < n / 2; ++l) acc[l] += power[l];
        ++steps;
        // The divisor freezes at the step where the input is nearly used up, while later tail
        // frames still add power. With n = 2048, code 2 and length 4096, 12 frames are summed and
        // the divisor is 5.
        if (divisor == 0 && taken > length - 3) divisor = steps;
        a += t;
        if (!(a < L / 2 + end)) break;
    }
    if (divisor > 0)
        for (int32_t l = 0; l < n / 2; ++l) out[l] = static_cast<float>(std::sqrt(3.0 * acc[l] / divisor));
    return true;
}

namespace {

// Reads value j of a measured channel (index j x stride + offset of the sample)
// through a sample pointer, a chunk of values at a time; a pointer that cannot
// be made marks the reader failed (and reads 0).
class SampleValueReader {
public:
    SampleValueReader(SampleInfo* s, int32_t stride, int32_t offset)
        : sample_(s), stride_(std::max(stride, 1)), offset_(offset) {}
    // Reading forward stays within the cached chunk. Overlapping frames step back, and an index
    // before the chunk reloads it from that index.
    float operator()(int64_t j) {
        if (j < base_ || j >= base_ + static_cast<int64_t>(values_.size())) Fill(j);
        const int64_t at = j - base_;
        return at >= 0 && at < static_cast<int64_t>(values_.size()) ? values_[at] : 0.0f;
    }
    bool Failed() const { return failed_; }

private:
    // Failure is sticky: after one failed pointer no further one is requested, and every later
    // read gives 0. An index past the sample's end also reads 0, but without marking failure.
    void Fill(int64_t j) {
        values_.clear();
        base_ = j;
        if (!sample_) failed_ = true;
        if (failed_) return;
        const int64_t first = j * stride_ + offset_;
        // Rounds up so that a last partial stride still counts. With size 11, stride 2 and first
        // 1, left is 5, for indices 1, 3, 5, 7 and 9.
        const int64_t left = (sample_->si_Size - first + stride_ - 1) / stride_;
        const int64_t count = std::min<int64_t>(kChunk, left);
        if (count <= 0) return;
        VPointer* vp = CreateSamplePointer(sample_, first, VP_READ, "NoiseAnalysis", __LINE__, 0);
        if (!vp) {
            failed_ = true;
            return;
        }
        // Four-byte elements are brought to the 16-bit scale, so 0.5 becomes 16384.
        const float scale = sample_->si_ElementBytes == 4 ? 32768.0f : 1.0f;
        values_.resize(static_cast<size_t>(count));
        // With stride 2 every other value of the walk is kept (the walk ends on the last kept one).
        float* out = values_.data();
        const bool every = stride_ != 2;
        int64_t at = 0;  // the walk's values so far
        ReadPointerRuns(vp, every ? count : 2 * count - 1, [&](const auto* v, int64_t m) {
            if (every) {
                for (int64_t i = 0; i < m; ++i) out[at + i] = PlainValue(v[i]) * scale;
            } else {
                // The start index carries the even/odd phase across runs. If the first run had 3
                // values, filling out[0] and out[1], the next begins at i = 1 and writes out[2].
                for (int64_t i = at & 1; i < m; i += 2) out[(at + i) / 2] = PlainValue(v[i]) * scale;
            }
            at += m;
        });
        DeleteVPointer(vp);
    }
    static constexpr int64_t kChunk = 8192;
    SampleInfo* sample_;
    int32_t stride_, offset_;
    int64_t base_ = 0;
    std::vector<float> values_;
    bool failed_ = false;
};

}  // namespace

// A result of 1 means only that no sample pointer failed. The frame count from the value routine
// is dropped, so an unusable n is not reported here.
int32_t AnalyseNoiseSpectrum(SampleInfo* sample, int64_t first, int64_t count, int64_t total, int32_t pass,
                             int32_t passes, int32_t stride, int32_t channelOffset, const NoiseSpectrumSettings& s,
                             float* analysebuffer, float* spectrumMin, float* spectrumMax) {
    if (!analysebuffer) return 0;
    const bool tooShort = s.n == 2048 ? total < 2048 : total < s.n;
    if (tooShort) ShowMessageRes(s.n == 2048 ? 201 : 200, 0);
    SampleValueReader reader(sample, stride, channelOffset);
    // The count is clamped to 32 bits before the division, so the cast cannot overflow on very
    // long ranges.
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(count, 0x7FFFFFFF) / std::max(s.n, 1)), 312, pass, passes);
    AnalyseNoiseSpectrumValues([&](int64_t i) { return reader(i); }, first, count, total, s, analysebuffer,
                               spectrumMin, spectrumMax, nullptr);
    StopProgress();
    return reader.Failed() ? 0 : 1;
}

int32_t AnalyseNoisePrint(SampleInfo* sample, int32_t pass, int32_t passes, int64_t length, int32_t stride,
                          int32_t channelOffset, int32_t n, int32_t precision, float* out) {
    SampleValueReader reader(sample, stride, channelOffset);
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(length, 0x7FFFFFFF) / std::max(n, 1)) + 8, 205, pass,
                  passes);
    // The success flag is dropped, so an unknown precision leaves out unchanged and the call still
    // returns 1.
    AnalyseNoisePrintValues([&](int64_t i) { return reader(i); }, length, n, precision, out);
    StopProgress();
    return reader.Failed() ? 0 : 1;
}

int32_t AnalyseSpectrum(DSPA_Engine* e, SampleInfo* sample, int64_t first, int64_t count, int64_t total, int32_t pass,
                        int32_t passes, int32_t stride, int32_t channelOffset, float* buffer) {
    const auto* p = e ? e->Block<SpectralFilterParams>(kSlotAnalysisSettings) : nullptr;
    auto* w = e ? e->Block<SpectralWorkState>(kSlotSpectralWork) : nullptr;
    if (!p || !w) return 0;
    DSPA_ParamLink* link = e->Link();
    float* dest = buffer;
    switch (p->Mode) {
        case 1: dest = GetDenoiserBuffer(link, "Analysebuffer"); break;
        case 2: dest = w->buffers[kSwAnalysed].data; break;
        case 3: dest = w->buffers[kSwTarget].data; break;
        default: break;
    }
    NoiseSpectrumSettings s;
    s.n = p->Resolution;
    s.analysePrecision = p->Analyse_Precision;
    s.accuracy = p->Analyse_Accuracy;
    s.channels = p->Channels;
    s.mode = p->Mode;
    // The work state decides whether this call normalises; pass and passes feed only the progress
    // display.
    s.firstPass = w->firstPass == 1;
    // The built-in range update is switched off because the loops below use other bins, 1 to N/2 -
    // 3, and keep the range in the link between calls.
    s.rangeFromAnalysis = false;
    if (!dest || s.n < 16) return 0;
    SampleValueReader reader(sample, stride, channelOffset);
    StartProgress(0, static_cast<int32_t>(std::min<int64_t>(count, 0x7FFFFFFF) / std::max(s.n, 1)), 312, pass, passes);
    AnalyseNoiseSpectrumValues([&](int64_t i) { return reader(i); }, first, count, total, s, dest, nullptr, nullptr,
                               nullptr);
    StopProgress();
    if (!s.firstPass) {
        // For a Resolution of 2048 this is 1021, so the top two bins and bin 0 have no influence
        // on the range.
        const int32_t last = s.n / 2 - 3;
        float mx = GetSpectrumRange(link, "SpektrMax");
        for (int32_t l = 1; l <= last; ++l) mx = std::max(mx, dest[l]);
        float mn = p->Mode == 1 ? mx : GetSpectrumRange(link, "SpektrMin");
        for (int32_t l = 1; l <= last; ++l) mn = std::min(mn, dest[l]);
        if (mx < mn) mx = 2.0f * mn;
        SetSpectrumRange(link, "SpektrMax", mx);
        SetSpectrumRange(link, "SpektrMin", mn);
    }
    return reader.Failed() ? 0 : 1;
}
