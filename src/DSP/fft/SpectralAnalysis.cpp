// Spectral analysis and beat-slice routines of the tempo code and the FFT kernels.
#include "DSP/fft/SpectralAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "DSP/fft/FftServices.h"
#include "audio/render/LevelMeters.h"
#include "audio/play/PlaybackThread.h"

namespace {

// Routines for slicing, aligning and analysing audio, which keep no state of their own: phases,
// timers and block statistics live in the caller's memory and must survive between calls. The
// spectral ones work in place through RealFft and CcsFft on (re, im) pairs, so an n-point buffer
// needs n + 2 floats and its former contents are lost. The metering routines go from spectrum back
// to signal, take a peak and hand it on as an integer level. Where a keepGoing pointer is taken,
// null means run to the end, and a zero behind it stops the work at the next frame.
bool Going(const int32_t* keepGoing) { return !keepGoing || *keepGoing != 0; }

// The weight of fade frame v: linear, or a raised cosine.
float FadeWeight(float v, float fade, int32_t shape) {
    // The curve starts at 0 and would reach 1 half a frame before v = fade. With fade 4, frames 0
    // to 3 get about 0, 0.19, 0.61 and 0.95.
    if (shape == 1) return (1.0f - std::cos(2.0f * 3.1415926535f * v / (2.0f * fade - 1.0f))) / 2.0f;
    return v / fade;
}

// The fades go through add and so mix with what dst already holds, letting neighbouring slices
// overlap; the middle goes through put and replaces it. Source frames outside the buffer read as
// silence, but dst is not checked: it needs room for length frames from dstStart.
template <typename T, typename Add, typename Put>
void Crossfade(const T* src, int32_t srcFrames, T* dst, int32_t bypass, int32_t start, int32_t length, float fadeIn,
               int32_t inShape, float fadeOut, int32_t outShape, int32_t dstStart, int32_t shift,
               const int32_t* keepGoing, Add add, Put put) {
    if (!src || !dst || length <= 0) return;
    int32_t in = static_cast<int32_t>(fadeIn), out = static_cast<int32_t>(fadeOut), middle;
    // Fades that together exceed the slice are both dropped. A length of 100 with fades of 60 and
    // 50 gives a plain copy of 100 frames.
    if (fadeIn + fadeOut > static_cast<float>(length)) {
        in = out = 0;
        fadeIn = fadeOut = 0.0f;
        middle = length;
    } else {
        middle = length - in - out;
    }
    // The shift is kept only if the shifted slice ends more than half a fade-in before the source
    // does. With 1000 source frames and a fade-in of 100, the end must lie below frame 950.
    if (!(2.0f * static_cast<float>(srcFrames) - fadeIn >
          2.0f * static_cast<float>(static_cast<int64_t>(start) + length + shift)))
        shift = 0;
    if (bypass == 1) return;
    int64_t s = static_cast<int64_t>(start) + shift;
    // A shift that would begin before the source falls back to the unshifted start.
    if (s < 0) s = start;
    int64_t d = dstStart;
    auto sample = [&](int64_t frame, int32_t ch) -> float {
        return frame >= 0 && frame < srcFrames ? static_cast<float>(src[2 * frame + ch]) : 0.0f;
    };
    for (int32_t v = 0; v < in && Going(keepGoing); ++v, ++s, ++d) {
        const float w = FadeWeight(static_cast<float>(v), fadeIn, inShape);
        for (int32_t ch = 0; ch < 2; ++ch) add(&dst[2 * d + ch], w * sample(s, ch));
    }
    for (int32_t v = 0; v < middle && Going(keepGoing); ++v, ++s, ++d)
        for (int32_t ch = 0; ch < 2; ++ch) put(&dst[2 * d + ch], sample(s, ch));
    for (int32_t v = 0; v < out && Going(keepGoing); ++v, ++s, ++d) {
        // The weight counts down from out to 1, so a linear fade of 4 frames runs 1, 0.75, 0.5,
        // 0.25. A linear fade-in of the same length over the same frames runs 0, 0.25, 0.5, 0.75,
        // and the two weights add up to 1.
        const float w = FadeWeight(static_cast<float>(out - v), fadeOut, outShape);
        for (int32_t ch = 0; ch < 2; ++ch) add(&dst[2 * d + ch], w * sample(s, ch));
    }
}

int16_t Truncate16(float x) {
    // Cuts toward zero and saturates: -1.9 becomes -1 and 40000 becomes 32767. The clamp must
    // precede the cast, since converting a float outside the target range is undefined.
    const float t = std::trunc(x);
    return static_cast<int16_t>(std::clamp(t, -32768.0f, 32767.0f));
}

}  // namespace

void CrossfadeStereoFloat(const float* src, int32_t srcFrames, float* dst, int32_t bypass, int32_t start,
                          int32_t length, float fadeIn, int32_t inShape, float fadeOut, int32_t outShape,
                          int32_t dstStart, int32_t shift, const int32_t* keepGoing) {
    Crossfade(src, srcFrames, dst, bypass, start, length, fadeIn, inShape, fadeOut, outShape, dstStart, shift,
              keepGoing, [](float* p, float v) { *p += v; }, [](float* p, float v) { *p = v; });
}

void CrossfadeStereo16(const int16_t* src, int32_t srcFrames, int16_t* dst, int32_t bypass, int32_t start,
                       int32_t length, float fadeIn, int32_t inShape, float fadeOut, int32_t outShape,
                       int32_t dstStart, int32_t shift, const int32_t* keepGoing) {
    // Sums are formed in float and saturated on the way back, so loud overlapping fades clip
    // instead of wrapping round.
    Crossfade(src, srcFrames, dst, bypass, start, length, fadeIn, inShape, fadeOut, outShape, dstStart, shift,
              keepGoing, [](int16_t* p, float v) { *p = Truncate16(static_cast<float>(*p) + v); },
              [](int16_t* p, float v) { *p = Truncate16(v); });
}

// Finds the lag by circular cross-correlation through the FFT. A positive result means the content
// lies later in block 1: a click at index 50 there and at 20 in block 2 gives 30 before scaling.
// The result 0 also stands for rejected input, and in that case *similarity is not written.
int32_t AlignBlocks(const float* floats, const int16_t* shorts, const float* mono1, const float* mono2,
                    int32_t frames, int32_t, int32_t at1, int32_t limit1, int32_t at2, int32_t limit2, int32_t n,
                    int32_t bins, int32_t used, float scale, double* similarity) {
    if (at1 < 0 || at2 < 0 || n < 2 || used < 0) return 0;
    const bool stereo = floats || shorts;
    // Stereo input needs at least 1024 frames after each start position.
    if (stereo && (2 * static_cast<int64_t>(frames) < 2 * static_cast<int64_t>(at1) + 2048 ||
                   2 * static_cast<int64_t>(frames) < 2 * static_cast<int64_t>(at2) + 2048))
        return 0;
    if (!stereo && (!mono1 || !mono2)) return 0;
    std::vector<float> b1, b2;
    try {
        b1.assign(2 * static_cast<size_t>(n) + 2, 0.0f);
        b2.assign(2 * static_cast<size_t>(n) + 2, 0.0f);
    } catch (const std::bad_alloc&) {
        return 0;  // no working memory: no lag found
    }
    const int32_t take = std::min(used, 2 * n);
    auto stereoSum = [&](int64_t frame) -> float {
        if (frame < 0 || frame >= frames) return 0.0f;
        return floats ? floats[2 * frame] + floats[2 * frame + 1]
                      : static_cast<float>(shorts[2 * frame]) + static_cast<float>(shorts[2 * frame + 1]);
    };
    // The mono blocks are read from their first value, not from at1 and at2, and must hold take
    // values each.
    for (int32_t i = 0; i < take; ++i) {
        b1[i] = stereo ? stereoSum(static_cast<int64_t>(at1) + i) : mono1[i];
        b2[i] = stereo ? stereoSum(static_cast<int64_t>(at2) + i) : mono2[i];
    }
    // The copies for the similarity: block 2 (limit1 values) and block 1 (limit2 values).
    const int32_t g = std::clamp(limit1, 0, 2 * n), h = std::clamp(limit2, 0, 2 * n);
    // These must be taken before the transforms below, which overwrite b1 and b2.
    const std::vector<float> copy2(b2.begin(), b2.begin() + g), copy1(b1.begin(), b1.begin() + h);
    RealFft(b1.data(), n);
    RealFft(b2.data(), n);
    const int32_t pairs = std::min(bins, n / 2);
    for (int32_t k = 0; k <= pairs; ++k) {
        const float ar = b1[2 * k], ai = b1[2 * k + 1], br = b2[2 * k], bi = b2[2 * k + 1];
        // Block 1 times the conjugate of block 2; the order of the factors sets the sign of the
        // lag.
        b2[2 * k] = ar * br + ai * bi;
        b2[2 * k + 1] = ai * br - ar * bi;
    }
    // Clearing the upper bins limits the correlation to the content up to bin pairs.
    for (int32_t k = pairs + 1; k <= n / 2; ++k) b2[2 * k] = b2[2 * k + 1] = 0.0f;
    CcsFft(b2.data(), n);
    const float* c = b2.data();
    const int32_t half = used / 2;
    float best = c[0];
    int32_t lag = 0;
    // Positive lags: just local maxima compete, and the weight falls with distance so that a near
    // match beats an equally strong far one. With n = 1024, a peak at 256 counts 0.75 of its
    // height.
    for (int32_t i = 1; i < half && i + 1 < n; ++i)
        if (c[i] > c[i - 1] && c[i] >= c[i + 1]) {
            const float w = c[i] * (1.0f - static_cast<float>(i) / static_cast<float>(n));
            if (w > best) best = w, lag = i;
        }
    // Negative lags wrap to the end of the circular result, so index 768 of 1024 means -256 and
    // gets the same weight of 0.75.
    for (int32_t j = std::max(1, n - half); j <= n - 2; ++j)
        if (c[j] > c[j - 1] && c[j] >= c[j + 1]) {
            const float w = c[j] * static_cast<float>(j) / static_cast<float>(n);
            if (w > best) best = w, lag = j - n;
        }
    lag = std::clamp(lag, -half, half);
    // A scale of 0 counts as 1; otherwise the quotient is cut toward zero, and the similarity
    // below uses this scaled lag.
    lag = static_cast<int32_t>(static_cast<float>(lag) / (scale != 0.0f ? scale : 1.0f));
    if (similarity) {
        // Overlap after the shift: block 1 at i + lag against block 2 at i.
        const int32_t off1 = std::max(lag, 0), off2 = std::max(-lag, 0);
        int32_t length = used - std::abs(lag);
        // The overlap may not run past either copy. A length of zero or less skips the loop and
        // yields a similarity of 0.
        length = std::min({length, h - off1, g - off2});
        double sh = 0.0, sg = 0.0, sum = 0.0;
        for (int32_t i = 0; i < length; ++i) {
            const double hv = copy1[i + off1] / 65535.0, gv = copy2[i + off2] / 65535.0;
            sh += hv * hv, sg += gv * gv, sum += (gv + hv) * (gv + hv);
        }
        // Smaller means more alike: identical blocks give e = 0.5 and so 0, while uncorrelated
        // blocks of equal energy give e of about 0.71 and so about 0.83. A sum of zero, as with
        // silence, also gives 0.
        const double e = length > 0 && sum > 0.0 ? (std::sqrt(sh) + std::sqrt(sg)) / (2.0 * std::sqrt(sum)) : 0.5;
        *similarity = 4.0 * e - 2.0;
    }
    return lag;
}

// The slice holds the stereo frames before the onset, followed directly by those after it. Each
// part is measured in up to ten blocks of 200 floats, which is 100 frames. With skipScan or no
// slice the statistics already in blocks are judged again, so they must come from an earlier scan.
void ClassifyOnset(const float* slice, int32_t frames, int32_t from, int32_t to, bool skipScan, OnsetBlocks* blocks,
                   int32_t* startOut, int32_t* endOut) {
    if (!blocks) return;
    OnsetBlocks& b = *blocks;
    if (!skipScan && slice) {
        b = OnsetBlocks{};
        const int64_t before = 2 * static_cast<int64_t>(std::max(frames, 0));
        for (int64_t at = 0, k = 0; at < before && k < 10; at += 200, ++k) {
            const int64_t end = std::min(at + 200, before);
            float mx = 0.0f;
            int32_t signs = 0;
            for (int64_t i = at; i < end; ++i) {
                mx = std::max(mx, std::fabs(slice[i]));
                if (i > at && ((slice[i] < 0.0f) != (slice[i - 1] < 0.0f))) ++signs;
            }
            b.beforeMax[k] = mx, b.beforeSigns[k] = signs;
        }
        const int64_t after = 2 * static_cast<int64_t>(std::max(to - from, 0));
        for (int64_t at = 0, k = 0; at < after && k < 10; at += 200, ++k) {
            const int64_t end = std::min(at + 200, after);
            float mx = 0.0f;
            for (int64_t i = at; i < end; ++i) mx = std::max(mx, std::fabs(slice[before + i]));
            b.afterMax[k] = mx;
        }
    }
    const float r = 0.5f * (b.afterMax[0] + b.afterMax[1]);
    int32_t silence = -1, jump = -1, quiet = -1;
    // The searches run from the last block backwards to find the match nearest the onset. With
    // 1000 frames before it, block 9 ends at the onset, and a first match in block 7 gives 200
    // frames.
    for (int32_t k = 9; k >= 0 && silence < 0; --k)
        if (b.beforeMax[k] < 5.0f) silence = (9 - k) * 100;
    for (int32_t k = 9; k >= 1 && quiet < 0; --k)
        if (b.beforeMax[k] < 0.1f * r) quiet = (9 - k) * 100;
    for (int32_t k = 9; k >= 1 && jump < 0; --k)
        if (std::abs(b.beforeSigns[k] - b.beforeSigns[k - 1]) > 40 && (b.beforeSigns[k] < 4 || b.beforeSigns[k - 1] < 4))
            jump = (9 - (k + 1)) * 100;
    // Near silence wins over a jump in sign changes, and that over a merely quiet block.
    if (startOut) *startOut = silence >= 0 ? silence : jump >= 0 ? jump : quiet >= 0 ? quiet : 0;
    if (endOut) {
        *endOut = 0;
        // The limit rises with distance: with r = 100, block 3 must exceed 500, and from block 8
        // on it stays at 1000. After a scan, blocks 0 and 1 cannot exceed twice their own mean, so
        // the earliest hit is at 200.
        for (int32_t i = 0; i < 10; ++i)
            if (b.afterMax[i] > static_cast<float>(i + 2) * r || b.afterMax[i] > 10.0f * r) {
                *endOut = i * 100;
                break;
            }
    }
}

// Turns each bin into magnitude and scaled phase advance, then builds new bins from the summed
// phase. The inverse has n points whatever newLength is, so out needs room for the larger of the
// two plus 2 floats. Bins above `bins` still hold real and imaginary parts, so outBins should not
// go beyond it.
void PhaseVocoderFrame(float* frame, float* out, int32_t n, int32_t bins, int32_t newLength, int32_t outBins,
                       float* phaseSum, float* lastPhase, float ratio, float phaseScale, float gain, float f, float pi,
                       float twoPi) {
    if (!frame || !out || n < 2) return;
    RealFft(frame, n);
    for (int32_t k = 0; k <= std::min(bins, n / 2); ++k) {
        const float re = frame[2 * k], im = frame[2 * k + 1];
        const float m = std::sqrt(re * re + im * im);
        float diff = 0.0f;
        // An empty bin has no usable phase; it adds no advance and keeps lastPhase for the next
        // frame.
        if (m != 0.0f) {
            const float phase = std::atan2(im, re);
            diff = phase - lastPhase[k];
            lastPhase[k] = phase;
        }
        // Both phases come from atan2, so one turn is enough to wrap the difference: from -3.0 to
        // 3.0 is 6.0, which becomes about -0.28.
        if (diff > pi)
            diff -= twoPi;
        else if (diff < -pi)
            diff += twoPi;
        frame[2 * k] = m;
        frame[2 * k + 1] = ratio * diff;
    }
    if (newLength > n) {
        std::copy(frame, frame + n + 2, out);
        std::fill(out + n + 2, out + newLength + 2, 0.0f);
    } else {
        std::copy(frame, frame + newLength + 2, out);
    }
    for (int32_t k = 0; k <= outBins; ++k) {
        phaseSum[k] += out[2 * k + 1];
        const float m = out[2 * k], p = phaseScale * phaseSum[k];
        out[2 * k] = m * std::cos(p);
        out[2 * k + 1] = m * std::sin(p);
    }
    // f acts only as a switch here; the factor applied is gain.
    if (f != 1.0f)
        for (int32_t i = 0; i < newLength + 2; ++i) out[i] *= gain;
    CcsFft(out, n);
}

// Several callers may ask during one block: *counted lets just the first add the 1024, and *fired
// keeps the answer true for the rest after the accumulator is cleared. The caller has to reset
// both flags for the next block.
bool AnalysisDue(AnalysisTimer* t, int32_t* fired, int32_t* counted, float x) {
    if (!t || !fired || !counted) return false;
    t->factor = 8.0f / x;
    // Read once, so that the comparisons below judge the same value.
    const int32_t load = SmoothedDspLoad;
    if (load > 95)
        t->factor = 30000.0f;
    else if (load < 85)
        t->factor = 8.0f;
    else if (load < 95)
        t->factor = 16.0f;
    if (*counted == 0) {
        t->accumulator += 1024;
        *counted = 1;
    }
    // A larger factor makes the analysis rarer under load. With blockCount 512, factor 8 sets a
    // limit of 4096, passed on the fifth block; factor 16 fires on the ninth.
    if (static_cast<float>(t->blockCount) * t->factor < static_cast<float>(t->accumulator)) {
        t->accumulator = 0;
        *fired = 1;
    }
    return *fired != 0;
}

// The same flag scheme as AnalysisDue with a fixed limit, which must be exceeded: a limit of 2048
// fires on the third block, at 3072.
bool IntervalDue(IntervalTimer* t, int32_t* fired, int32_t* counted) {
    if (!t || !fired || !counted) return false;
    if (*counted == 0) {
        t->accumulator += 1024;
        *counted = 1;
    }
    if (t->accumulator <= t->limit) return *fired != 0;
    t->accumulator = 0;
    *fired = 1;
    return true;
}

// The copies come first, so drawGraph runs with the new values in place. Each array supplies or
// receives n / 2 floats. The result is drawGraph's own, 1 without a callback, or 0 for rejected
// input.
int32_t FeedAnalysisBuffer(int32_t n, const float* spectrum, const float* curve, float* analysis, float* display,
                           const std::function<int32_t(int32_t, int32_t)>& drawGraph) {
    if (!analysis || n < 2) return 0;
    if (curve) std::copy(curve, curve + n / 2, analysis);
    if (display && spectrum) std::copy(spectrum, spectrum + n / 2, display);
    return drawGraph ? drawGraph(5000, 1) : 1;
}

namespace {

// The gate of the subtraction: b + c x max(0, 1 - a / sqrt(noise)).
float SubtractionGain(float noise, float a, float b, float c) {
    // Negative noise counts as zero, and a zero root gives the floor b without a division. With
    // noise 16, a = 1, b = 0.1 and c = 0.9, the root is 4, t is 0.75 and the gain 0.775.
    const float root = std::sqrt(std::max(noise, 0.0f));
    const float t = root > 0.0f ? std::max(0.0f, 1.0f - a / root) : 0.0f;
    return b + c * t;
}

}  // namespace

// Applies the gains, returns to the time domain, windows the signal and transforms it again for
// the magnitudes. The n input pairs make a transform of 2n points, which must be a power of two.
// On rejected input or failed allocation out stays untouched, while *status is 0 either way.
void ProcessedMagnitudeSpectrum(int32_t n, const float* spectrum, float* out, int32_t* status, int32_t mode,
                                const float* noise, const float* reference, float a, float b, float c) {
    if (status) *status = 0;
    if (!spectrum || !out || n < 1) return;
    const int32_t m = 2 * n;
    std::vector<float> w;
    try {
        w.assign(static_cast<size_t>(m) + 2, 0.0f);
    } catch (const std::bad_alloc&) {
        return;
    }
    // The pair at index n is not read from the input and stays zero from the assign.
    std::copy(spectrum, spectrum + m, w.begin());
    for (int32_t k = 0; k < n; ++k) {
        float g = 1.0f;
        if (mode == 1 && noise) {
            g = SubtractionGain(noise[k], a, b, c);
        } else if (mode == 2 && reference) {
            const float d = a * reference[k];
            if (d == 0.0f) continue;  // nothing measured for this bin: left as it is
            g = 1.0f / d;
        }
        w[2 * k] *= g;
        w[2 * k + 1] *= g;
    }
    CcsFft(w.data(), m);
    // A raised-cosine window with a peak of 20, falling to about zero at both ends.
    for (int32_t i = 0; i < m; ++i)
        w[i] *= 20.0f * (1.0f - std::cos(6.283185f * static_cast<float>(i) / static_cast<float>(m - 1))) / 2.0f;
    w[m] = w[m + 1] = 0.0f;
    RealFft(w.data(), m);
    for (int32_t k = 0; k < n; ++k) {
        float re = w[2 * k], im = w[2 * k + 1];
        // Keeps the magnitude above zero, so a later logarithm stays finite: an empty bin gives
        // about 0.00014.
        if (re == 0.0f) re = 0.0001f;
        if (im == 0.0f) im = 0.0001f;
        out[k] = std::sqrt(re * re + im * im);
    }
}

namespace {

// Clears *stored once the peak is handed over, so the next measurement starts afresh. The level is
// capped before the cast, which would otherwise be undefined for huge peaks. A peak of 0.5 gives
// 258, returned even without a meter.
int32_t HandToMeter(LevelMeter* meter, float* stored, float peak, uint32_t now) {
    const double level = std::min(std::fabs(static_cast<double>(peak)) * 517.7551,
                                  static_cast<double>(std::numeric_limits<int32_t>::max()));
    const int32_t v = static_cast<int32_t>(level);
    if (meter) UpdateMeterLevel(meter, v, now);
    if (stored) *stored = 0.0f;
    return v;
}

}  // namespace

// Overwrites the spectrum with the time signal, and the array needs 2n + 2 floats for the extra
// pair cleared below.
int32_t SubtractionPeakToMeter(LevelMeter* meter, float* stored, float* spectrum, int32_t n, const float* noise,
                               float a, float b, float c, uint32_t now) {
    if (!spectrum || n < 1) return 0;
    for (int32_t k = 0; k < n; ++k) {
        const float g = noise ? SubtractionGain(noise[k], a, b, c) : 1.0f;
        spectrum[2 * k] *= g;
        spectrum[2 * k + 1] *= g;
    }
    spectrum[2 * n] = spectrum[2 * n + 1] = 0.0f;
    CcsFft(spectrum, 2 * n);
    float low = stored ? *stored : 0.0f;
    // Tracks the lowest sample, starting from the value in *stored; HandToMeter then takes its
    // magnitude.
    for (int32_t i = 0; i < 2 * n; ++i) low = std::min(low, spectrum[i]);
    return HandToMeter(meter, stored, low, now);
}

// Takes the largest magnitude of either sign and starts from 0, so *stored is not read, just
// cleared. The spectrum is overwritten here too and needs the same 2n + 2 floats.
int32_t PeakToMeter(LevelMeter* meter, float* stored, float* spectrum, int32_t n, uint32_t now) {
    if (!spectrum || n < 1) return 0;
    spectrum[2 * n] = spectrum[2 * n + 1] = 0.0f;
    CcsFft(spectrum, 2 * n);
    float high = 0.0f;
    for (int32_t i = 0; i < 2 * n; ++i) high = std::max(high, std::fabs(spectrum[i]));
    return HandToMeter(meter, stored, high, now);
}
