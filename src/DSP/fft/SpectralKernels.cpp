// Spectral kernels: dehiss gate, curve filter and vocoder.
#include "DSP/fft/SpectralKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "DSP/fft/FftServices.h"

// Reshapes one frame at a time in the frequency domain: the n time values are transformed in place
// to re/im pairs, each bin is multiplied by a real gain, and the frame is transformed back. The
// gain comes from a drawn curve, a target over analysed ratio, a noise threshold, a blend of two
// filters or the envelope of a second signal. Frames need room for n + 2 floats, since bin n / 2
// sits behind the others. The vocoder state and the morph counter carry memory from frame to
// frame, so their calls must follow the order of the frames.
void CurveFilterKernel(float* frame, int32_t n, int32_t editMode, const float* curve, const float* target,
                       const float* analysed) {
    if (editMode != 2 && editMode != 3) return;
    if (editMode == 2 && !curve) return;
    if (editMode == 3 && (!target || !analysed)) return;
    RealFft(frame, n);
    // Bin n / 2, the pair at n and n + 1, is outside the loop and keeps its value, so the arrays
    // need only n / 2 entries.
    for (int32_t i = 0; i < n / 2; ++i) {
        float g;
        if (editMode == 2) {
            g = curve[i];
        } else {
            // An analysis that is still empty leaves the bin as it is.
            if (analysed[i] == 0.0f) continue;
            g = target[i] / analysed[i];
        }
        frame[2 * i] *= g;
        frame[2 * i + 1] *= g;
    }
    CcsFft(frame, n);
}

float DehissGain(float m, const DehissSettings& s, float threshold) {
    const float c = threshold >= 0.0f ? threshold : 0.7f * (std::pow(10.0f, 0.02f * s.strength) - 1.0f);
    const float d = std::pow(10.0f, -0.05f * s.mixDb);
    const float t = std::max(0.0f, 1.0f - c / m);
    return s.invert ? 1.0f - t : d + (1.0f - d) * t;
}

void DehissKernel(float* frame, int32_t n, const DehissSettings& s, const float* curve, float* power,
                  const float* print) {
    RealFftUnlocked(frame, n);
    const bool filterOff = s.filterOff || !curve;
    for (int32_t i = 0; i < n / 2; ++i) {
        float& re = frame[2 * i];
        float& im = frame[2 * i + 1];
        // Zero parts are replaced so that the magnitude is above zero when DehissGain divides by
        // it.
        if (re == 0.0f) re = 0.0001f;
        if (im == 0.0f) im = 0.0001f;
        const float p = re * re + im * im;
        // The power is stored before any gain and also when both gate and filter are off, so a
        // caller can measure the input without changing the sound.
        if (power) power[i] = p;
        if (s.bypass && filterOff) continue;
        float g;
        // A print replaces the strength formula with a threshold per bin: at strength 50 the
        // factor is 1 and the print value itself is the threshold. Without a print, -1 selects the
        // formula.
        if (s.bypass)
            g = s.invert ? 1.0f : curve[i];  // filter only
        else
            g = DehissGain(std::sqrt(p), s, print ? 0.02f * s.strength * print[i] : -1.0f) *
                (filterOff ? 1.0f : curve[i]);
        re *= g;
        im *= g;
    }
    CcsFft(frame, n);
}

// The random part is never negative: the result lies between x * scale and that value plus 32767 *
// spread. It draws from the shared std::rand sequence only when spread is above zero.
float RandomAround(float x, float spread, float scale) {
    float v = x * scale;
    if (spread > 0.0f) v += spread * static_cast<float>(std::rand() & 0x7fff);  // 0 .. 32767 on every platform
    return v;
}

namespace {

// Values at or below the lowest setting count as -100 dB, which is a factor of 0.00001 and not
// zero.
float DbToLinear(float db, float lowest) { return std::pow(10.0f, 0.05f * (db <= lowest ? -100.0f : db)); }

// Running mean over w bins, centred.
void SmoothBins(float* v, int32_t count, int32_t w, float* scratch) {
    // The means must come from the original values, so v is copied before it is overwritten;
    // scratch needs count values apart from v.
    std::copy(v, v + count, scratch);
    const int32_t half = w / 2;
    for (int32_t i = 0; i < count; ++i) {
        double sum = 0.0;
        int32_t used = 0;
        // Near the ends only existing bins are counted: with w = 5, bin 0 is the mean of bins 0 to
        // 2. An even w reaches one bin further down than up.
        for (int32_t j = i - half; j < i - half + w; ++j)
            if (j >= 0 && j < count) sum += scratch[j], ++used;
        v[i] = used ? static_cast<float>(sum / used) : 0.0f;
    }
}

}  // namespace

// Shapes the carrier spectrum with the magnitude envelope of the modulator and returns the sound
// in modulator. The carrier frame is left as a spectrum, not transformed back.
void VocoderKernel(float* modulator, float* carrier, int32_t n, const VocoderKernelSettings& s, VocoderKernelState* st,
                   const float* curve) {
    const int32_t half = n / 2;
    if (static_cast<int32_t>(st->env.size()) < n + 2 || static_cast<int32_t>(st->scratch.size()) < 2 * (n + 2) ||
        static_cast<int32_t>(st->smoothed.size()) < half || static_cast<int32_t>(st->emphasis.size()) < half)
        return;  // the state is sized at set-up; never allocate here
    const float carrierMix = DbToLinear(s.mixCarrierDb, -50.0f);
    const float modulatorMix = DbToLinear(s.mixModulatorDb, -50.0f);
    const float level = DbToLinear(s.mixVocoderDb, -50.0f);
    const float ratio = std::pow(2.0f, s.formant / 12.0f);
    RealFft(carrier, n);
    RealFft(modulator, n);
    // The untouched spectra are kept for the dry mix, because the modulator bins are overwritten
    // with the vocoded result further down.
    float* dryCarrier = st->scratch.data();
    float* dryModulator = st->scratch.data() + n + 2;
    std::copy(carrier, carrier + n + 2, dryCarrier);
    std::copy(modulator, modulator + n + 2, dryModulator);
    float* env = st->env.data();
    std::fill(env, env + n + 2, 0.0f);
    // Bin magnitudes of the whole-number parts, squared in 64 bits so that loud
    // bins do not overflow.
    for (int32_t i = 0; i < half; ++i) {
        const int64_t re = static_cast<int64_t>(modulator[2 * i]);
        const int64_t im = static_cast<int64_t>(modulator[2 * i + 1]);
        env[i] = 0.005f * static_cast<float>(std::sqrt(static_cast<double>(re * re + im * im)));
    }
    // The lowest three bins are flattened before the smoothing, so that their level does not
    // spread into their neighbours.
    for (int32_t i = 0; i < 3 && i < half; ++i) env[i] = 1e-6f;
    // The window narrows as the setting rises: 0 gives 50 bins and 60 gives 20. Results outside 1
    // to 50 become 1, which means no smoothing.
    int32_t w = static_cast<int32_t>((100.0f - s.smoothing) * 0.5f);
    if (w < 1 || w > 50) w = 1;
    if (w > 1) SmoothBins(env, half, w, env + half);  // the room behind the envelope as scratch
    if (ratio != 1.0f) {
        // Stretch the envelope by the formant ratio.
        float* tmp = env + half;  // room for N/2 + 2 values behind the envelope
        // A ratio below 1 squeezes the envelope into the lower bins and the rest becomes zero.
        const int32_t count = std::min(static_cast<int32_t>(ratio * half), half);
        for (int32_t k = 0; k < half; ++k) {
            if (k >= count) {
                tmp[k] = 0.0f;
                continue;
            }
            // Positions count from 1 and are interpolated: at ratio 2, k = 1 reads env[1] and k =
            // 0 the middle of env[0] and env[1]. At ratio 0.5 the last counted k gives x = n / 2,
            // one past the end, which the bounds checks below turn into 0.
            const float x = (k + 1) / ratio;
            const int32_t i0 = static_cast<int32_t>(x);
            const float f = x - i0;
            const float a = i0 < half ? env[i0] : 0.0f;
            const float b = i0 + 1 < half ? env[i0 + 1] : 0.0f;
            tmp[k] = a + (b - a) * f;
        }
        std::copy(tmp, tmp + half, env);
    }
    if (s.shift != 0.0f) {
        float* tmp = env + half;
        // A positive shift moves the envelope up by half its value: 10 gives off = -5, so bin 20
        // takes the old bin 15. Bins without a source become 0, and bin 0 is never used as one.
        const int32_t off = static_cast<int32_t>(-0.5f * s.shift);
        for (int32_t i = 0; i < half; ++i) {
            const int32_t j = i + off;
            tmp[i] = (j >= 1 && j <= half - 1) ? env[j] : 0.0f;
        }
        std::copy(tmp, tmp + half, env);
    }
    // After a reset the smoothing starts from the current envelope instead of old levels. The
    // emphasis, rising from 0 dB towards 55 dB at the top, is filled only here, so a new state or
    // size needs a reset before its first frame.
    if (st->reset) {
        std::copy(env, env + half, st->smoothed.begin());
        for (int32_t i = 0; i < half; ++i)
            st->emphasis[i] = std::pow(10.0f, 0.05f * 55.0f * static_cast<float>(i) / static_cast<float>(half));
        st->reset = false;
    }
    // K is the weight of the previous envelope: 50 gives 0.5 and 100 about 0.977. Both formulas
    // give 0.9 at 90, so the control has no jump.
    const float K = s.smoothTime <= 90.0f ? 0.01f * s.smoothTime : 0.9f + (s.smoothTime - 90.0f) * 0.0076923f;
    for (int32_t i = 0; i < half; ++i) {
        const float e = K * st->smoothed[i] + (1.0f - K) * env[i];
        // The memory takes the envelope before the level adjustment below, so that adjustment does
        // not feed back into later frames.
        env[i] = st->smoothed[i] = e;
    }
    if (s.ampSmooth > 0.0f) {
        double sum = 0.0;
        for (int32_t i = 20; i < 200 && i < half; ++i) sum += env[i];
        const float L = static_cast<float>((1.0 + sum) / 90.0);
        const float O = 0.1f + 0.005f * s.ampSmooth;
        // C is chosen so that the steep and the flat piece of the level curve meet at L = O. With
        // ampSmooth 20, O is 0.2 and C is 0.7505; L = 0.1 gives g of about 0.90 and L = 1 gives 2.
        const float C = 3.95f * O - 0.0395f;
        const float y = L < 0.01f ? 0.05f * L : (L < O ? 4.0f * L - 0.0395f : 0.05f * L + C);
        const float g = 2.0f * y / (C + 0.05f);
        for (int32_t i = 0; i < half; ++i) env[i] *= g;
    }
    const bool keepGain = static_cast<int32_t>(st->gain.size()) >= half;
    for (int32_t i = 0; i < half; ++i) {
        // The limit of 3.5 applies before the curve, so a curve value above 1 can still raise the
        // gain beyond it.
        const float gain = std::min(3.5f, st->emphasis[i] * env[i]) * (curve ? curve[i] : 1.0f);
        if (keepGain) st->gain[i] = gain;
        modulator[2 * i] = gain * carrier[2 * i];
        modulator[2 * i + 1] = gain * carrier[2 * i + 1];
    }
    // The gains cover bins below n / 2 only; without this the modulator's own top bin would remain
    // in the vocoded part.
    modulator[2 * half] = modulator[2 * half + 1] = 0.0f;
    for (int32_t i = 0; i < n + 2; ++i) {
        float v = modulator[i];
        if (carrierMix >= 1e-6f) v += carrierMix * dryCarrier[i];
        if (modulatorMix >= 1e-6f) v += modulatorMix * dryModulator[i];
        modulator[i] = v * level;
    }
    CcsFft(modulator, n);
}

// Counts one frame per call and returns the progress, which is not limited: with 100 frames the
// first call gives 0.01 and the 101st gives 1.01. Zero frames give 0.
float AdvanceMorph(MorphCounter* m) {
    if (!m) return 0.0f;
    m->count += 1.0f;
    if (m->sourceMode == 1) {
        if (m->count == 1.0f) m->lastPosition = m->position;
        // A position that moves backwards restarts the count at this frame. The first call has
        // just copied the position, so it cannot trigger this.
        if ((m->filterPrecision == 0 || m->filterPrecision == 2) && m->position < m->lastPosition) m->count = 1.0f;
        m->lastPosition = m->position;
    }
    return m->frames != 0.0f ? m->count / m->frames : 0.0f;
}

namespace {

// target / analysed, 1 while nothing was analysed for the bin.
float Ratio(const float* target, const float* analysed, int32_t i) {
    if (!target || !analysed || analysed[i] == 0.0f) return 1.0f;
    return target[i] / analysed[i];
}

// Callers must test this before transforming, since the mode 2 gains read the curves without a
// null check.
bool HasArrays(int32_t editMode, const MorphArrays& a) {
    if (editMode == 2) return a.curveA && a.curveB;
    if (editMode == 3) return a.targetA && a.analysedA && a.targetB && a.analysedB;
    return false;
}

// Calls gain once per bin below n / 2. Both parts get the same factor, so a positive gain keeps
// the phase.
template <typename Gain>
void ScaleBins(float* frame, int32_t n, Gain gain) {
    RealFft(frame, n);
    for (int32_t i = 0; i < n / 2; ++i) {
        const float g = gain(i);
        frame[2 * i] *= g;
        frame[2 * i + 1] *= g;
    }
    CcsFft(frame, n);
}

int32_t PeakBin(const float* v, int32_t half, int32_t fallback) {
    if (!v || half < 7) return fallback;
    float best = 0.0f;
    int32_t at = fallback;
    // The strict comparison keeps the lowest of equal peaks, and an array with nothing above zero
    // gives the fallback.
    for (int32_t i = 1; i <= half - 6; ++i)
        if (v[i] > best) best = v[i], at = i;
    return at;
}

}  // namespace

// Mode 3 blends the two ratios, not the targets: ratios 0.5 and 2 at k = 0.25 give 0.875. k is not
// limited, so values above 1 extrapolate past the second filter.
void MorphFilterKernel(float* frame, int32_t n, int32_t editMode, const MorphArrays& a, float k) {
    if (!HasArrays(editMode, a)) return;
    ScaleBins(frame, n, [&](int32_t i) {
        if (editMode == 2) return a.curveA[i] + (a.curveB[i] - a.curveA[i]) * k;
        const float r0 = Ratio(a.targetA, a.analysedA, i), r1 = Ratio(a.targetB, a.analysedB, i);
        return r0 + (r1 - r0) * k;
    });
}

int32_t MorphPeakShift(int32_t n, int32_t editMode, const MorphArrays& a, float k) {
    const int32_t half = n / 2;
    const float* first = editMode == 2 ? a.curveA : a.targetA;
    const float* second = editMode == 2 ? a.curveB : a.targetB;
    const int32_t pA = PeakBin(first, half, 0), pB = PeakBin(second, half, half);
    // Adding 0.5 before floor rounds to the nearest bin for negative shifts too. Peaks at 40 and
    // 100 with k = 0.5 give -30.
    return static_cast<int32_t>(std::floor(k * static_cast<float>(pA - pB) + 0.5f));
}

void MorphShiftFilterKernel(float* frame, int32_t n, int32_t editMode, const MorphArrays& a, float k) {
    if (!HasArrays(editMode, a)) return;
    const int32_t half = n / 2, s = MorphPeakShift(n, editMode, a, k);
    ScaleBins(frame, n, [&](int32_t i) {
        const int32_t j = i + s;
        // Bins whose shifted position leaves 1 to n / 2 - 1 use a gain of 1 for the second filter.
        const bool in = j > 0 && j < half;
        if (editMode == 2) {
            const float A = a.curveA[i];
            return A + ((in ? a.curveB[j] : 1.0f) - A) * k;
        }
        const float r0 = Ratio(a.targetA, a.analysedA, i), r1 = in ? Ratio(a.targetB, a.analysedB, j) : 1.0f;
        return r0 + (r1 - r0) * k;
    });
}

// Only the first filter sets the gain; the second contributes just its peak position. With peaks
// at 40 and 100 and k = 1 the shift is -60, so bin 100 reads bin 40 and the peak lands at 100. Bin
// 50 would read -10 and uses its own value instead.
void ShiftFilterKernel(float* frame, int32_t n, int32_t editMode, const MorphArrays& a, float k) {
    if (!HasArrays(editMode, a)) return;
    const int32_t half = n / 2, s = MorphPeakShift(n, editMode, a, k);
    ScaleBins(frame, n, [&](int32_t i) {
        const int32_t j = i + s;
        const int32_t at = j > 0 && j < half ? j : i;
        return editMode == 2 ? a.curveA[at] : Ratio(a.targetA, a.analysedA, at);
    });
}

// Splits the spectrum into phase in workA and power in workB, each needing n / 2 + 1 values, and
// rebuilds it from them. Mode 2 only draws markers and keeps the magnitudes; mode 3 scales them
// with the blended ratios.
void PeakMarkKernel(float* frame, int32_t n, int32_t editMode, const MorphArrays& a, float k, float* workA,
                    float* workB) {
    if (!HasArrays(editMode, a) || !workA || !workB) return;
    const int32_t half = n / 2;
    RealFft(frame, n);
    for (int32_t i = 0; i <= half; ++i) {
        const float re = frame[2 * i], im = frame[2 * i + 1];
        workB[i] = re * re + im * im;
        workA[i] = (re == 0.0f && im == 0.0f) ? 0.0f : std::atan2(im, re);
    }
    if (editMode == 2) {
        // The peak of each curve and the first bins above and below it that fall
        // under -3 dB, written as the graph's markers.
        auto mark = [&](const float* curve, float* markers) {
            float peak = 0.0f;
            int32_t at = 0;
            for (int32_t i = 1; i <= half - 1; ++i)
                if (curve[i] > peak) peak = curve[i], at = i;
            // -1 means that no such bin was found, and that marker is then left out. For a peak of
            // 1.0 at bin 40, the first bin above it under 0.707 is marked with its own curve
            // value.
            int32_t up = -1, down = -1;
            for (int32_t i = at + 1; i <= half - 1 && up < 0; ++i)
                if (curve[i] < 0.707f * peak) up = i;
            for (int32_t i = at - 1; i >= 2 && down < 0; --i)
                if (curve[i] < 0.707f * peak) down = i;
            if (!markers) return;
            std::fill(markers, markers + half + 1, 0.0f);
            markers[at] = peak;
            if (up >= 0) markers[up] = curve[up];
            if (down >= 0) markers[down] = curve[down];
        };
        // In mode 2 the analysed arrays are output: they receive n / 2 + 1 marker values and lose
        // their contents. They may be null.
        mark(a.curveA, a.analysedA);
        mark(a.curveB, a.analysedB);
    }
    for (int32_t i = 0; i <= half; ++i) {
        float m = std::sqrt(workB[i]);
        // Bin n / 2 keeps its magnitude, as the ratios cover only the bins below it.
        if (editMode == 3 && i < half) {
            const float r0 = Ratio(a.targetA, a.analysedA, i), r1 = Ratio(a.targetB, a.analysedB, i);
            m *= r0 + (r1 - r0) * k;
        }
        frame[2 * i] = m * std::cos(workA[i]);
        frame[2 * i + 1] = m * std::sin(workA[i]);
    }
    CcsFft(frame, n);
}

// Chooses between gate, curve or both by adjusting a copy of the settings for DehissKernel; no
// print is passed, so the threshold follows the strength. When nothing is active it returns early,
// leaving both the frame and power untouched.
void EditorDehissKernel(float* frame, int32_t n, const DehissSettings& s, bool curveMode, const float* curve,
                        float* power) {
    if (!curveMode) {
        if (s.bypass) return;
        DehissSettings gate = s;
        gate.filterOff = true;
        DehissKernel(frame, n, gate, nullptr, power);
        return;
    }
    const bool filterOn = !s.filterOff && curve;
    if (s.bypass) {
        if (!filterOn) return;
        DehissSettings only = s;
        only.invert = false;  // the curve alone, whatever the removed-part switch says
        DehissKernel(frame, n, only, curve, power);
        return;
    }
    DehissKernel(frame, n, s, filterOn ? curve : nullptr, power);
}
