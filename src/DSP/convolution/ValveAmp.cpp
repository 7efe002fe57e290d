// The valve amplifier's model table, filter design and kernel.
#include "DSP/convolution/ValveAmp.h"

#include "AudioEffects/core/AudioEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns blocks of interleaved stereo samples into amplifier sound and designs the filters this
// takes. ApplyValveAmplifier reads an effect's parameters, has SetUpValveAmpFilters redesign when
// the model or a tone gain differs from what the ValveAmpFilters record remembers, then hands the
// block to ProcessValveAmplifier. There a channel with sound passes the input filters, the drive
// gain, clipping, a polynomial, a DC blocker and the tone stack, in that order. The record carries
// filter histories from block to block, so it must stay with one continuous stream. Until a first
// design has been made the kernel leaves the samples alone.
constexpr ValveAmpModelRow ValveAmpModelTable[kValveAmpModels] = {
    {"British Stack", -34, 35, -7.22344e-07f, -0.0001733752f, -0.00039574f, 1.450768f, 0.0726f, -6, 6, -16, 0, -20,
     20, -20, 20, -30, 15, 10, 250, 0.6f, 100, 550, 4000},
    {"American Tweed", -52, 50, 2.37424e-07f, -6.2064e-05f, -0.00078402f, 1.197497f, 0.35865f, -3, 10, -20, -4, -20,
     25, -10, 10, -30, 15, 0, 250, 0.6f, 20, 300, 4000},
    {"American Lead", -27, 33, -4.1836e-07f, -9.38684e-05f, -0.00297286f, 1.32928f, 6.76765f, -10, 10, -6, 0, -20,
     25, -20, 20, -30, 15, 3, 400, 0.4f, 25, 150, 4000},
    {"British Class A", -53, 43, -2.78088e-07f, -8.59588e-05f, -0.00257302f, 1.22356f, 5.2715f, -3, 25, -12, 0, -20,
     25, -10, 10, -30, 15, 10, 700, 1.0f, 40, 500, 4000},
    {"Solid State Jazz", -72, 70, 0, 0, 0, 1, 0, -10, 10, -20, 10, -20, 25, -20, 20, -30, 15, 0, 250, 0.6f, 80, 700,
     3000},
};

// Below 2^-31 in magnitude: the float's exponent field is below 96.
bool Silent(const float* x, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &x[i], sizeof bits);
        // The mask drops the sign, so negative values are judged by size. A NaN or infinity has
        // exponent field 255 and counts as sound.
        if (((bits >> 23) & 0xffu) >= 96u) return false;
    }
    return true;
}

bool Tiny(float x) { return std::fabs(x) < 7.105427357601002e-15f; }  // 2^-47

float Db(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

}  // namespace

// b0 and b1 cancel, so a constant input gives 0; at half the sampling rate the gain is 2 *
// 0.8216738 / 1.6433475, about 1.
const float kValveImpedanceHighPass[4] = {0.8216738f, -0.8216738f, 1.0f, -0.6433475f};
const float kValveAntiAlias[18] = {0.0051917f,   0.0066824f, 0.0170997f,  0.0191027f, 0.0241596f, 0.0191027f,
                                   0.0170997f,   0.0066824f, 0.0051917f,  1.0f,       -3.9875338f, 8.7718477f,
                                   -12.5609026f, 12.674448f, -9.0941935f, 4.5329833f, -1.4389904f, 0.2268818f};

const ValveAmpModelRow& ValveAmpModelAt(int32_t index) { return ValveAmpModelTable[std::clamp(index, 0, kValveAmpModels - 1)]; }

// The sign of the gain is folded into boost, so V is at least 1, and the cut forms swap numerator
// and denominator of the boost forms. A cut therefore undoes a boost of the same size, and 0 dB
// gives equal b and a coefficients, a flat response. The frequency must stay below 1, where the
// tangent has its pole.
int32_t DesignShelvingPeakFilter(BiquadCoefficients* c, float gain, float frequency, float q, int32_t type) {
    if (!c || type < 1 || type > 3) return 1;
    const double K = std::tan(frequency * M_PI / 2.0), K2 = K * K;
    const double s2 = std::sqrt(2.0);
    const bool boost = gain > 0.0f;
    const double V = std::pow(10.0, (boost ? gain : -gain) / 20.0);
    double b0, b1, b2, a1, a2;
    if (type == 1) {
        if (boost) {
            const double D = 1 + s2 * K + K2;
            b0 = (1 + std::sqrt(2 * V) * K + V * K2) / D, b1 = 2 * (V * K2 - 1) / D,
            b2 = (1 - std::sqrt(2 * V) * K + V * K2) / D;
            a1 = 2 * (K2 - 1) / D, a2 = (1 - s2 * K + K2) / D;
        } else {
            const double D = 1 + std::sqrt(2 * V) * K + V * K2;
            b0 = (1 + s2 * K + K2) / D, b1 = 2 * (K2 - 1) / D, b2 = (1 - s2 * K + K2) / D;
            a1 = 2 * (V * K2 - 1) / D, a2 = (1 - std::sqrt(2 * V) * K + V * K2) / D;
        }
    } else if (type == 2) {
        if (boost) {
            const double D = 1 + s2 * K + K2;
            b0 = (V + std::sqrt(2 * V) * K + K2) / D, b1 = 2 * (K2 - V) / D, b2 = (V - std::sqrt(2 * V) * K + K2) / D;
            a1 = 2 * (K2 - 1) / D, a2 = (1 - s2 * K + K2) / D;
        } else {
            // D1 equals V * D2. The a coefficients are scaled by 1 / V above and below the line,
            // which gives the same values as dividing by D1.
            const double D1 = V + std::sqrt(2 * V) * K + K2, D2 = 1 + std::sqrt(2 / V) * K + K2 / V;
            b0 = (1 + s2 * K + K2) / D1, b1 = 2 * (K2 - 1) / D1, b2 = (1 - s2 * K + K2) / D1;
            a1 = 2 * (K2 / V - 1) / D2, a2 = (1 - std::sqrt(2 / V) * K + K2 / V) / D2;
        }
    } else {
        if (boost) {
            const double D = 1 + K / q + K2;
            b0 = (1 + V * K / q + K2) / D, b1 = 2 * (K2 - 1) / D, b2 = (1 - V * K / q + K2) / D;
            a1 = b1, a2 = (1 - K / q + K2) / D;
        } else {
            const double D = 1 + V * K / q + K2;
            b0 = (1 + K / q + K2) / D, b1 = 2 * (K2 - 1) / D, b2 = (1 - K / q + K2) / D;
            a1 = b1, a2 = (1 - V * K / q + K2) / D;
        }
    }
    *c = {static_cast<float>(b0), static_cast<float>(b1), static_cast<float>(b2), 1.0f, static_cast<float>(a1),
          static_cast<float>(a2)};
    return 1;
}

int32_t DesignValveAmpToneStack(BiquadCoefficients c[3], float low, float mid, float high, int32_t model) {
    const ValveAmpModelRow& r = ValveAmpModelAt(model);
    DesignShelvingPeakFilter(&c[0], low, r.lowFreq / 22050.0f, 0.5f, 3);
    DesignShelvingPeakFilter(&c[1], mid, r.midFreq / 22050.0f, 3.0f, 3);
    DesignShelvingPeakFilter(&c[2], high, r.highFreq / 22050.0f, 0.5f, 2);
    return 1;
}

bool FlushTinySamples(float* x, int32_t n) {
    if (!x || n <= 0) return false;
    bool noted = false, changed = false;
    for (int32_t i = 0; i < std::min(n, 8); ++i) {
        if (x[i] == 0.0f) {
            noted = true;
        } else if (Tiny(x[i])) {
            x[i] = 0.0f;
            noted = changed = true;
        }
    }
    // Tiny values at the start are taken as the sign of a decaying stretch; without them the rest
    // is not scanned, which keeps the usual call cheap.
    if (changed)
        for (int32_t i = 8; i < n; ++i)
            if (Tiny(x[i])) x[i] = 0.0f;
    return noted;
}

// For a range of -6 to 6 dB, 50 gives 0 dB and 75 gives -6 + 12 * 75 / 100 = 3 dB. The value is
// not clamped here.
float ValveToneGain(float minimum, float maximum, float value) { return minimum + (maximum - minimum) * value / 100.0f; }

void SetUpValveAmpFilters(ValveAmpFilters& f, int32_t model, float lowGain, float midGain, float highGain) {
    const ValveAmpModelRow& r = ValveAmpModelAt(model);
    BiquadCoefficients voice{}, tone[3]{};
    DesignShelvingPeakFilter(&voice, r.voiceGain, r.voiceFreq / 22050.0f, r.voiceQ, 3);
    DesignValveAmpToneStack(tone, lowGain, midGain, highGain, model);
    for (int ch = 0; ch < 2; ++ch) {
        plat::dsp::IirInit(&f.impedance[ch], kValveImpedanceHighPass, 1);
        plat::dsp::IirInitBq(&f.voicing[ch], &voice.b0, 1);
        plat::dsp::IirInit(&f.antiAlias[ch], kValveAntiAlias, 8);
        // The three records hold nothing but floats, so they are read as 18 values in a row, one
        // section after the other.
        plat::dsp::IirInitBq(&f.tone[ch], &tone[0].b0, 3);
    }
    for (int ch = 0; ch < 2; ++ch) f.dcIn[ch] = f.dcOut[ch] = 0.0f;
    // The clamped index is stored because ApplyValveAmplifier compares it with an index clamped
    // the same way; it also marks the filters as designed.
    f.model = std::clamp(model, 0, kValveAmpModels - 1);
    f.low = lowGain, f.mid = midGain, f.high = highGain;
}

// The gains and the polynomial come from s.amplifier, the filters from f.model. The caller must
// keep both on the same model, as ApplyValveAmplifier does by taking them from one parameter.
void ProcessValveAmplifier(ValveAmpFilters& f, const ValveAmpSettings& s, float* x, int32_t n) {
    using namespace plat::dsp;
    if (!x || n <= 0 || s.bypass >= 0.5f) return;
    if (f.model < 0) return;  // no filters designed
    const int32_t values = 2 * n;
    VectorScale(x, values, Db(s.inputGain));
    const ValveAmpModelRow& r = ValveAmpModelAt(static_cast<int32_t>(s.amplifier));
    const bool impedance = static_cast<int32_t>(s.impedance) != 0;
    const double g = r.preGain - 8.0 + (impedance ? 12.0 : 0.0);
    const double m = r.driveMin + (r.driveMax - r.driveMin) * s.distortion / 100.0;
    // Tested after the input gain, so a strong cut can make a block silent too. No filter runs in
    // this case, and the histories stay as the last processed block left them.
    if (Silent(x, values)) {
        std::fill(x, x + values, 0.0f);
        return;
    }
    const bool noted = FlushTinySamples(x, values);
    for (auto& w : f.work)
        if (w.size() < static_cast<size_t>(n)) w.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) f.work[0][i] = x[2 * i], f.work[1][i] = x[2 * i + 1];
    // With the first row, impedance on and distortion 50, m is 0 and g is -34 - 8 + 12 = -30 dB, a
    // factor of 0.0316. Leaving the filters aside, a sample of about 1581 then reaches the
    // clipping limit of 50.
    const float drive = Db(m + g);
    for (int ch = 0; ch < 2; ++ch) {
        float* w = f.work[ch].data();
        // The flag saves the full scan when the block began with ordinary values. A silent channel
        // that slips past it is merely filtered like any other.
        if (noted && Silent(w, n)) {
            std::fill(w, w + n, 0.0f);
            continue;
        }
        if (impedance) {
            IirFilter(&f.impedance[ch], w, w, n);
            FlushTinySamples(w, n);
        }
        IirFilter(&f.voicing[ch], w, w, n);
        FlushTinySamples(w, n);
        IirFilter(&f.antiAlias[ch], w, w, n);
        VectorScale(w, n, drive);
        // The polynomial is meant for -50 to 50; beyond that its higher powers would take over, so
        // the clipping has to come first.
        VectorThreshold(w, n, 50.0f, kThresholdGT);
        VectorThreshold(w, n, -50.0f, kThresholdLT);
        for (int32_t i = 0; i < n; ++i) {
            const float v = w[i];
            // Even powers make the two half-waves differ: in the first row 50 becomes about 45.4
            // and -50 about -56.3. The last row has just shape1 = 1, so there the clipping alone
            // shapes the signal.
            w[i] = (((r.shape4 * v + r.shape3) * v + r.shape2) * v + r.shape1) * v + r.shape0;
        }
        float x1 = f.dcIn[ch], y1 = f.dcOut[ch];
        for (int32_t i = 0; i < n; ++i) {
            const float x = w[i];
            // A constant input cancels in x - x1, and what remains shrinks by the pole at each
            // sample, to about a third after 700 samples.
            y1 = kValveDcPole * (y1 + x - x1);
            x1 = x;
            w[i] = y1;
        }
        // The remembered output is cut to 0 once negligible, so it does not decay into subnormal
        // numbers over later blocks.
        f.dcIn[ch] = x1, f.dcOut[ch] = std::fabs(y1) < 1e-20f ? 0.0f : y1;
        IirFilter(&f.tone[ch], w, w, n);
    }
    for (int32_t i = 0; i < n; ++i) x[2 * i] = f.work[0][i], x[2 * i + 1] = f.work[1][i];
    // In the first row volume 90 gives -30 + 45 * 0.9 = 10.5 dB; with cabinetBypass on and the
    // post gain of 35 that makes 39.5 dB, a factor of about 94.
    double level = r.volumeMin + (r.volumeMax - r.volumeMin) * s.volume / 100.0;
    if (s.cabinetBypass > 0.5f) level -= 6.0;
    VectorScale(x, values, Db(s.outputGain + level + r.postGain));
    FlushTinySamples(x, values);
}

void ApplyValveAmplifier(ValveAmpFilters& f, CAudioEffect* fx, float* samples, int32_t frames) {
    if (!fx || !samples || frames <= 0) return;
    auto p = [&](int32_t id) { return fx->GetParameterValue(id); };
    const int32_t model = std::clamp(static_cast<int32_t>(p(1106)), 0, kValveAmpModels - 1);
    const ValveAmpModelRow& r = ValveAmpModelAt(model);
    const float low = ValveToneGain(r.lowMin, r.lowMax, p(1101)), mid = ValveToneGain(r.midMin, r.midMax, p(1102)),
                high = ValveToneGain(r.highMin, r.highMax, p(1103));
    // A new design clears the histories, so it must not happen on unchanged settings. The exact
    // comparison works because equal parameters give equal gains, and the initial model -1 matches
    // no clamped index, which forces the first design.
    if (f.model != model || f.low != low || f.mid != mid || f.high != high) SetUpValveAmpFilters(f, model, low, mid, high);
    ValveAmpSettings s;
    s.bypass = p(1100), s.inputGain = p(1109), s.distortion = p(1104), s.volume = p(1105), s.amplifier = p(1106);
    s.impedance = p(1108), s.outputGain = p(1110), s.cabinetBypass = p(1000);
    ProcessValveAmplifier(f, s, samples, frames);
}
