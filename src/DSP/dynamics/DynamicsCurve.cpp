// Dynamics transfer curve, type conversion and side chain.
#include "DSP/dynamics/DynamicsCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/render/RenderGlobals.h"

namespace {

// Turns the effect's parameters into time coefficients and a 256-entry gain table indexed by input
// level, 0.4 dB per entry downward from 0 dB. PrepareDynamics drives it: it derives the times,
// converts parameters of an old curve type once, and builds the table last. The conversion samples
// the old linear gain law and searches for corner, slope and softness values whose table comes
// close to it, rebuilding the table in the shared state on each trial. ResetDynamics uses the hold
// length and ceiling found there, so it belongs after it.
constexpr float kFloat002 = 0.02f;  // the single-precision 0.02 of the limiter segment

inline int32_t Clamp255(int64_t i) { return static_cast<int32_t>(std::clamp<int64_t>(i, 0, 255)); }

inline float ProcessingScale() { return EngineSampleFormat.load() == kEngineFormat16 ? 32767.0f : 1.0f; }

// Entry i for an output index (output dB times -2.5), never above 0 dB output.
inline float SegmentGain(double outIndex, int32_t i) {
    // The index difference is the gain: input entry 50 (-20 dB) with output index 25 (-10 dB)
    // gives 10^0.5, which is +10 dB.
    if (outIndex <= 0.0) outIndex = 0.0;
    return static_cast<float>(std::pow(10.0, -0.02 * (outIndex - i)));
}

// Sum of squared linear gain differences, the cost both searches of FitDynamicsCurve lower; entry
// 0 is left out.
double ErrorAgainst(const DynamicsCurveState* s, const float* target) {
    double err = 0.0;
    for (int i = 1; i < 256; ++i) {
        const double d = target[i] - s->gainTable[i];
        err += d * d;
    }
    return err;
}

}  // namespace

// Louder levels have smaller indices: -30.5 dB gives 76, anything above 0 dB gives 0, and -102 dB
// or less gives 255.
int32_t DynamicsIndexOfDb(double db) { return Clamp255(static_cast<int64_t>(std::trunc(-2.5 * db))); }

float LevelToDb(float a, float offset) {
    // A level of zero or less yields practically 0 dB, without the offset, so no infinity enters
    // the slopes of the fit.
    if (a <= 0.0f) return 1.1754944e-38f;
    return 20.0f * std::log10(a) + offset;
}

// Each pass overwrites the one before, so the order matters: make-up gain, segments, limiter,
// gate, soft knee. All parameters are in dB except the ratios and soft.
void BuildDynamicsCurve(DynamicsCurveState* s) {
    if (!s) return;
    const double C = s->center, E = s->expan_thres, R = s->ratio, X = s->expan_ratio, T = s->threshold,
                 L = s->limit_thres, G = s->comp_gain;
    // The corners as unrounded table positions, so that the segments meet at the exact level and
    // not at the nearest entry.
    const double ci = -2.5 * C, ei = -2.5 * E;
    const float makeup = static_cast<float>(std::pow(10.0, 0.05 * G));
    // Entries that no later pass reaches keep the plain make-up gain.
    for (float& v : s->gainTable) v = makeup;

    double K;
    float p1[2], p2[2];
    if (s->typ == 2) {
        // Type 2 expands below C with slope R and keeps the make-up gain above it. The lower
        // corner is held at -80 dB: with C = -20, G = 0, R = 2 and T = -60 the output would be
        // -100, so the corner moves up to e = -50 with Y = -80.
        double e = T <= -80.0 ? -80.0 : T;
        const double S = C + G;
        double Y = S - (C - e) * R;
        if (Y < -80.0) {
            Y = -80.0;
            e = C + (-80.0 - S) / R;
        }
        if (e > C) Y = e + G;
        p1[0] = static_cast<float>(C), p1[1] = static_cast<float>(S);
        p2[0] = static_cast<float>(e), p2[1] = static_cast<float>(Y);
        // K is the input level at which the output reaches the ceiling L, found on the make-up
        // part if that lies above C, otherwise on the sloped part.
        K = (L - G > C) ? L - G : e - (Y - L) / R;
        for (int32_t i = DynamicsIndexOfDb(T); i >= DynamicsIndexOfDb(C); --i)
            s->gainTable[i] = SegmentGain(R * i + (1.0 - R) * ci - 2.5 * G, i);
    } else if (C > E) {
        // O is the output at the upper corner C. With E = -40, C = -20, X = 1.5 and G = 0 it is
        // -10; for L = -5 and R = 4 the ceiling is then reached at K = -20 + 5 * 4 = 0 dB.
        const double O = (C - E) * X + E + G;
        if (O < L)
            K = C + (L - O) * R;
        else if (E + G < L)
            K = E + (L - E - G) / X;
        else
            K = L - G;
        p1[0] = static_cast<float>(C), p1[1] = static_cast<float>(std::min(O, 0.0));
        p2[0] = static_cast<float>(E), p2[1] = static_cast<float>(E + G);
        for (int32_t i = DynamicsIndexOfDb(E); i >= DynamicsIndexOfDb(C); --i)
            s->gainTable[i] = SegmentGain(X * i + (1.0 - X) * ei - 2.5 * G, i);
        // The constant term makes this 1/R segment start at the level where the X segment ended,
        // so the entry at C, written by both loops, gets a matching value.
        for (int32_t i = DynamicsIndexOfDb(C); i >= 0; --i)
            s->gainTable[i] = SegmentGain(i / R + (X * ci + (1.0 - X) * ei - 2.5 * G - ci / R), i);
    } else if (C < E) {
        // The corners are swapped here: slope 1/R runs from C up to E, slope X from E to 0 dB, and
        // O is the output at E.
        const double O = (E - C) / R + C + G;
        if (O < L)
            K = E + (L - O) / X;
        else if (C + G < L)
            K = C + (L - C - G) * R;
        else
            K = L - G;
        p1[0] = static_cast<float>(C), p1[1] = static_cast<float>(C + G);
        p2[0] = static_cast<float>(E), p2[1] = static_cast<float>(std::min(O, 0.0));
        for (int32_t i = DynamicsIndexOfDb(C); i >= DynamicsIndexOfDb(E); --i)
            s->gainTable[i] = SegmentGain(i / R + (1.0 - 1.0 / R) * ci - 2.5 * G, i);
        for (int32_t i = DynamicsIndexOfDb(E); i >= 0; --i)
            s->gainTable[i] = SegmentGain(X * i + (ei / R + (1.0 - 1.0 / R) * ci - 2.5 * G - X * ei), i);
    } else {
        // Equal corners leave no segment, so the ratios have no effect and only make-up gain,
        // limiter and gate shape the table. Types 3 and 5 are converted to this case.
        p1[0] = static_cast<float>(C), p1[1] = static_cast<float>(C + G);
        p2[0] = static_cast<float>(E), p2[1] = static_cast<float>(E + G);
        K = L - G;
    }

    // Limiter: every entry from the limiter start up holds the output at L.
    // The start index grows past the table for low ceilings; the table ends at 255.
    const double limitEnd = std::trunc(-2.5 * K);
    const int32_t lastLimited = limitEnd > 255.0 ? 255 : static_cast<int32_t>(limitEnd);
    // The gain is L minus the input level: for L = -6 and entry 5 (-2 dB) it is -4 dB. A K above 0
    // dB can give a negative end index, and then nothing is limited.
    for (int32_t i = 0; i <= lastLimited; ++i)
        s->gainTable[i] = static_cast<float>(std::pow(10.0, static_cast<double>(kFloat002) * i + 0.05 * L));

    // The gate runs after the limiter and so wins over it. A threshold of -100 dB or less switches
    // it off.
    if (T > -100.0)
        for (int32_t i = 255; i >= DynamicsIndexOfDb(T); --i) s->gainTable[i] = 0.0f;

    std::memcpy(s->hardTable, s->gainTable, sizeof s->hardTable);

    // The knee is softened by smoothing the output level in dB, with k = 1 / soft as the one-pole
    // step; soft = 4 moves a quarter of the way per entry. Zero gain has no logarithm and counts
    // as -107 dB.
    if (s->soft > 1.0f) {
        const double k = 1.0 / s->soft;
        float sm[256];
        double y = s->gainTable[255] > 0.0f ? 20.0 * std::log10(s->gainTable[255]) - 102.0 : -107.0;
        for (int i = 255; i >= 0; --i) {
            const double x = s->gainTable[i] > 0.0f ? 20.0 * std::log10(s->gainTable[i]) - 0.4 * i : -107.0;
            y += (x - y) * k;
            sm[i] = static_cast<float>(y);
        }
        // This changes the stored parameter, while T keeps the value read at the start for the
        // display points.
        s->threshold = std::clamp(s->threshold, -100.0f, 0.0f);
        y = sm[0];
        // The second pass runs the other way, from loud to quiet, to offset the lag of the first.
        // It stops at the threshold, so the gated entries beyond it stay zero.
        for (int i = 0; i <= 255 && i <= -2.5 * s->threshold; ++i) {
            y += (sm[i] - y) * k;
            s->gainTable[i] = static_cast<float>(std::pow(10.0, 0.05 * (0.4 * i + y)));
        }
    }

    // The corner at C comes second even when it is the louder one, so the points are not sorted by
    // input level.
    const float pts[5][2] = {{static_cast<float>(T), -80.0f},
                             {p1[0], p1[1]},
                             {p2[0], p2[1]},
                             {static_cast<float>(K), static_cast<float>(L)},
                             {0.0f, static_cast<float>(L)}};
    std::memcpy(s->points, pts, sizeof pts);
}

// Returns the gain of the old curve types for probeLevel, using the knee, slope and offset that
// ConvertDynamicsType sets. Types 3 and 5 hold the output at the knee; type 7 divides the excess
// over it.
float LinearDynamicsGain(DynamicsCurveState* s) {
    if (!s) return 0.0f;
    const float x = s->probeLevel;
    // The gate level is in sample units; the probe is a normalised level.
    if (s->threshold > -100.0f && x * ProcessingScale() < s->gateLevel) return 0.0f;
    float gain;
    if (x > s->kneeLevel) {
        if (s->typ == 7) {
            // With knee 0.5, ratio 4 and input 1 the output is 0.5 + 0.5 / (0.5 * 4) = 0.75.
            gain = (s->kneeLevel + (x - s->kneeLevel) / ((1.0f - s->kneeLevel) * s->ratio)) / x;
        } else {
            const float y = (s->typ == 3 || s->typ == 5) ? s->kneeLevel : s->slopeA * x + s->offsetB;
            gain = y / x;
        }
    } else {
        gain = s->belowKneeGain;
    }
    if (s->typ == 5) gain *= s->type5Factor;
    return gain;
}

float OldDynamicsGain(const OldDynamicsRecord* r) {
    if (!r) return 0.0f;
    const float x = r->detectorLevel;
    // The gate has its own detector here, compared with gateLevel directly and without the sample
    // scale.
    if (r->gateThreshold > -100.0f && r->gateDetector < r->gateLevel) return 0.0f;
    float gain;
    if (x > r->kneeLevel) {
        if (r->typ == 7) {
            gain = (r->kneeLevel + (x - r->kneeLevel) / ((1.0f - r->kneeLevel) * r->ratio)) / x;
        } else {
            const float y = (r->typ == 3 || r->typ == 5) ? r->kneeLevel : r->slopeA * x + r->offsetB;
            gain = y / x;
        }
    } else {
        gain = r->belowKneeGain;
    }
    if (r->typ == 5) gain *= r->type5Factor;
    return gain;
}

float FitDynamicsCurve(DynamicsCurveState* s, float K, int32_t kind) {
    if (!s) return 0.0f;
    float target[256];
    // The target must be sampled before the search, because the trials overwrite fields such as
    // ratio that the linear law reads.
    for (int i = 0; i < 256; ++i) {
        s->probeLevel = static_cast<float>(std::pow(10.0, -0.02 * i));
        target[i] = LinearDynamicsGain(s);
    }
    // The table is read at the knee and at the searched second knee; both are
    // kept inside the table, wherever the search takes x.
    float x = K / 2.0f, q = 2.0f;
    double prev = 1.0;
    bool up = true;
    const float tK = target[DynamicsIndexOfDb(K)];
    for (int n = 0; n < 100; ++n) {
        const float g1 = LevelToDb(tK, K);
        const float g2 = LevelToDb(target[DynamicsIndexOfDb(x)], x);
        // Slopes are output dB per input dB, one from K to x and one from x to 0 dB; a compressor
        // ratio is the inverse of its slope.
        const float s1 = (g2 - g1) / (x - K);
        const float g0 = LevelToDb(target[0], 0.0f);
        const float s2 = (g0 - g2) / (-x);
        if (kind == 1) {
            s->expan_thres = x;
            s->center = K;
            s->ratio = 1.0f / s1;
            s->expan_ratio = s2;
        } else {
            s->center = x;
            s->expan_thres = K;
            s->ratio = 1.0f / s2;
            s->expan_ratio = s1;
        }
        BuildDynamicsCurve(s);
        const double err = ErrorAgainst(s, target);
        const bool improved = err < prev;
        if (improved)
            q += 1.0f;
        else
            up = !up;
        // An improvement shrinks the step, a setback only reverses the direction. From x = -15 a
        // first error below 1 makes q = 3 and x = -20.
        x *= up ? 1.0f + 1.0f / q : 1.0f - 1.0f / q;
        prev = err;
    }
    float p = 5.0f;
    q = 2.0f;
    for (int n = 0; n < 100; ++n) {
        // The second search varies only the softness and carries direction and last error over
        // from the first. A soft value of 1 or less builds a hard knee.
        s->soft = std::max(p - 1.0f, 0.5f);
        BuildDynamicsCurve(s);
        const double err = ErrorAgainst(s, target);
        const bool improved = err < prev;
        if (improved)
            q += 0.5f;
        else
            up = !up;
        p *= up ? 1.0f + 1.0f / q : 1.0f - 1.0f / q;
        prev = err;
    }
    // p has already moved on to the next trial; the softness last built is in soft.
    return p;
}

void ConvertDynamicsType(DynamicsCurveState* s, float scale) {
    if (!s) return;
    // During playback the detector and the gain carry on undisturbed.
    if (!IsEnginePlaying()) {
        s->runningPeak = s->previousPeak = s->earlierPeak = 0.0f;
        s->holdCounter = s->holdLength;
        s->currentGain = 1.0f;
        s->gainStep = 0.0f;
    }
    float& v = s->normLevel;
    // v refers to normLevel itself, so raising it with positive() also changes the stored level.
    v = scale != 0.0f ? s->levelV / scale : 0.0f;
    if (s->typ != 4 && s->typ != 6) s->gateLevel = scale * std::pow(10.0f, s->threshold / 20.0f);
    auto positive = [](float& f) {
        // The floor of 1e-5 corresponds to -100 dB and keeps the logarithms finite.
        if (!(f > 0.0f)) f = 1e-5f;
        return f;
    };
    switch (s->typ) {
        case 1: {
            s->belowKneeGain = s->ratio;
            s->kneeLevel = v / s->ratio;
            // The line runs from the knee to full scale, (1, 1); the extra 0.00001 avoids a zero
            // divisor when the knee is at 1. With v = 0.5 and ratio 2 the knee is 0.25 and the
            // slope about 0.667.
            s->slopeA = (1.0f - v) / (1.00001f - s->kneeLevel);
            s->offsetB = 1.0f - s->slopeA;
            s->limit_thres = 0.0f;
            s->soft = 1.0f;
            s->comp_gain = s->kneeLevel > 0.0f ? s->center - 20.0f * std::log10(s->kneeLevel) : 0.0f;
            const float t = s->threshold;
            // The gate is switched off for the fit, so that the search compares whole curves, and
            // restored afterwards.
            s->threshold = -100.0f;
            FitDynamicsCurve(s, 20.0f * std::log10(positive(s->kneeLevel)), 1);
            s->threshold = t;
            break;
        }
        case 2:
            s->belowKneeGain = 1.0f / s->ratio;
            s->kneeLevel = v;
            s->slopeA = (1.0f - v / s->ratio) / (1.00001f - v);
            s->offsetB = 1.0f - s->slopeA;
            s->limit_thres = 0.0f;
            s->soft = 1.0f;
            s->comp_gain = 20.0f * std::log10(positive(v) / s->ratio) - s->center;
            FitDynamicsCurve(s, 20.0f * std::log10(positive(v)), 2);
            break;
        case 3:
            s->belowKneeGain = 1.0f;
            s->kneeLevel = v;
            s->slopeA = (1.0f - v) / (1.00001f - v);
            s->offsetB = 1.0f - s->slopeA;
            // Unit ratios and equal corners leave the shaping to the limiter, whose ceiling is the
            // old knee.
            s->ratio = s->expan_ratio = 1.0f;
            s->center = s->expan_thres = s->comp_gain = 0.0f;
            s->soft = 1.0f;
            s->limit_thres = 20.0f * std::log10(positive(v));
            break;
        case 4:
        case 6:
            s->belowKneeGain = 1.0f;
            s->kneeLevel = 1.0f;
            v = 1.0f;
            break;
        case 5:
            s->belowKneeGain = 1.0f;
            s->kneeLevel = v;
            s->slopeA = (1.0f - v) / (1.00001f - v);
            s->offsetB = 1.0f - s->slopeA;
            // This must come before center is cleared below.
            s->type5Factor = std::pow(10.0f, -0.05f * (s->center + 0.1f));
            s->ratio = s->expan_ratio = 1.0f;
            s->center = s->expan_thres = s->limit_thres = 0.0f;
            s->soft = 1.0f;
            s->comp_gain = -20.0f * std::log10(positive(v));
            break;
        case 7: {
            s->belowKneeGain = 1.0f;
            s->kneeLevel = v;
            s->slopeA = (1.0f - v) / (1.00001f - v);
            s->offsetB = 1.0f - s->slopeA;
            s->limit_thres = 0.0f;
            s->soft = 1.0f;
            s->comp_gain = 0.0f;
            const float t = s->threshold;
            s->threshold = -100.0f;
            FitDynamicsCurve(s, s->center, 1);
            s->threshold = t;
            break;
        }
        default:
            break;
    }
}

void PrepareDynamics(DynamicsCurveState* s, int32_t c0) {
    if (!s) return;
    // A count of 0 stands for two channels here, with the factor b = 2 in the per-channel rates.
    const int32_t c = c0 ? c0 : 2;
    const int32_t b = c0 ? 1 : 2;
    const float rate = static_cast<float>(CurrentProjectRate());
    const float scale = ProcessingScale();
    if (s->time_mode == 3 || s->time_mode == 6) {
        // In these modes the coefficients are lengths in samples: 10 ms at 44100 Hz gives 441,
        // doubled to 882 for a count of 0.
        s->attackCoef = rate * s->attack * 0.001f;
        s->releaseCoef = rate * s->release * 0.001f;
        if (c0 == 0) {
            s->attackCoef *= 2.0f;
            s->releaseCoef *= 2.0f;
        }
        s->holdLength = s->holdCounter = static_cast<int32_t>(std::min(s->attackCoef, s->releaseCoef));
        s->levelV = std::pow(10.0f, s->center / 20.0f) * scale;
    } else {
        const float k = 8.8f / (c * rate);
        s->attackCoef = k / std::log(1.0f + s->attack * 0.001f);
        s->releaseCoef = k / std::log(1.0f + s->release * 0.001f);
        s->holdLength = static_cast<int32_t>(rate * std::min(s->attack, s->release) * 0.001f);
        s->limiterFall = b == 2 ? 1763.9999605715275f / rate : 3527.999921143055f / rate;
        // The floor keeps the divisor above zero for very short release times.
        const float lr = s->release <= 1.0f ? std::log(1.001f) : std::log(1.0f + s->release * 0.001f);
        s->limiterRise = (8.8f / (b * rate)) * 0.1f / lr;
        // Slow times allow sparser table lookups, every 8 or 4 steps instead of each one, times b.
        const int32_t m = (s->attack >= 40.0f && s->release >= 40.0f) ? 8 : (s->attack >= 2.0f && s->release >= 2.0f) ? 4 : 1;
        s->lookupPeriod = b * m;
        // The step grows with the lookup period, so the speed over time is unchanged; 2.2 * 2m
        // equals 4.4 * m for either b.
        const float v = (b == 2 ? 2.2f : 4.4f) * s->lookupPeriod / rate;
        s->gainRise = v / std::log(1.0f + s->attack * 0.001f);
        s->gainFall = v / std::log(1.0f + s->release * 0.001f);
    }
    if (s->comp_mode == 1) {
        ConvertDynamicsType(s, scale);
        // Marks the parameters as converted, since a second conversion would treat the fitted
        // values as old ones.
        s->comp_mode = 2;
    }
    // Replaces rates set above and needs lookupPeriod from that branch, so it has to follow it.
    if (s->time_mode == 7) {
        const float w = 2.2f * s->lookupPeriod * b / rate;
        s->gainRise = w / std::log(1.0f + s->attack * 0.001f);
        s->gainFall = w / std::log(1.0f + s->release * 0.0005f);
        s->holdLength = static_cast<int32_t>(b * rate * s->attack * 0.001f);
        s->hysteresis = 5.0f;
        DesignSideChainHighpass(s, 1000.0f, c, rate);
    }
    // Built last, because the conversion changes the parameters and restores the threshold after
    // its own builds.
    BuildDynamicsCurve(s);
}

void ResetDynamics(DynamicsCurveState* s) {
    if (!s) return;
    s->runningPeak = s->previousPeak = 0.0f;
    s->earlierPeak = -1.0f;
    s->holdCounter = s->holdLength;
    s->currentGain = 1.0f;
    s->gainStep = 0.0f;
    s->lastTableValue = s->smoothedGain = s->envelope = 0.0f;
    // The limiter peaks start at the ceiling on the 16-bit scale, about 16422 for -6 dB.
    const float held = 32767.0f * std::pow(10.0f, 0.05f * s->limit_thres);
    for (int ch = 0; ch < 32; ++ch) {
        s->limiterRingWrite[ch] = s->limiterRingStart[ch];
        s->limiterPeak[ch] = held;
        s->limiterStep[ch] = 1.0f;
        s->limiterTarget[ch] = 1.0f;
        s->limiterSmoothed[ch] = 1.0f;
    }
}

// A second-order Butterworth high-pass by the bilinear transform, designed for c * rate calls per
// second. It also clears the filter memory; a zero c or rate leaves everything as it was.
void DesignSideChainHighpass(DynamicsCurveState* s, float fc, int32_t c, float rate) {
    if (!s || c == 0 || rate <= 0.0f) return;
    const double K = std::tan(3.14159265358979 * fc / (c * rate));
    const double n = 1.0 + std::sqrt(2.0) * K + K * K;
    s->scB0 = static_cast<float>(1.0 / n);
    s->scB1 = static_cast<float>(-2.0 / n);
    s->scB2 = static_cast<float>(1.0 / n);
    s->scA1 = static_cast<float>(2.0 * (K * K - 1.0) / n);
    s->scA2 = static_cast<float>((1.0 - std::sqrt(2.0) * K + K * K) / n);
    s->scW1 = s->scW2 = s->scY1 = s->scY2 = s->scY = 0.0f;
}

float SideChainHighpass(DynamicsCurveState* s, float x) {
    if (!s) return 0.0f;
    // Near silence empties the memory, so no decaying tail lingers in tiny numbers.
    if (std::fabs(x) < 0.0001f) {
        s->scW1 = s->scW2 = s->scY1 = s->scY2 = 0.0f;
        return 0.0f;
    }
    // Direct form II: scW1 and scW2 serve both the feedback and the output sum, and must shift
    // only after y is computed.
    const float w = x - s->scA1 * s->scW1 - s->scA2 * s->scW2;
    const float y = s->scB0 * w + s->scB1 * s->scW1 + s->scB2 * s->scW2;
    s->scW2 = s->scW1;
    s->scW1 = w;
    s->scY2 = s->scY1;
    s->scY1 = y;
    s->scY = y;
    return std::fabs(y) < 1e-7f ? 0.0f : y;
}
