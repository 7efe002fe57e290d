// The equalizer band design, response measurement and the step functions.
#include "DSP/filters/EqDesign.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "DSP/fft/FftServices.h"
#include "audio/render/RenderGlobals.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/Records.h"

// Turns equalizer band settings into filter coefficients, measures each filter's level from an
// impulse and packs the result into playback records. The entry points copy bands and current
// records into a design block, run DrawEqCurve and then BuildEqCoefRecords; that order is fixed
// because the first sets the coefficients and the gain K that the second reads. Channel equalizers
// get the records under the play lock, or through these pending records when the update is
// deferred. The impulse filters share one static state, so a band has to finish before the next
// one starts.
EqCoefRecord EqPendingRecords[4];
// A band index from 0 to 3 limits the next install to that band during playback or deferral;
// installing sets it back to -1.
int32_t EqEditedBand = -1;
int32_t EqResetState = 0;
// Nonzero measures with MagnitudeSpectrumOwnFft, 0 with MagnitudeSpectrum.
int32_t EqUseOwnFft = 1;

namespace {

// The stored constants: 2 pi and pi as the floats 6.28318 and 3.14159.
constexpr float kTwoPi = 6.28318f;
constexpr float kPi = 3.14159f;

// The shared state of the step functions: two past inputs and two past outputs
// (w1 and w2 for the biquad).
float g_step[4];

// Without this a decaying feedback state would sink into denormal floats, which are slow on many
// processors.
inline float Flush(float v) { return std::fabs(v) < 1e-34f ? 0.0f : v; }

void ClearState(EqCoefRecord& r) {
    r.lx1 = r.lx2 = r.rx1 = r.rx2 = r.ly1 = r.ly2 = r.ry1 = r.ry2 = 0.0f;
}

// Designs band i's coefficients into the design record and the pass slots.
void DesignBand(EqDesignBlock* b, int32_t i, float fs) {
    EqBandDesign& d = b->designs[i];
    const int32_t type = b->types[i];
    // Decibels to amplitude: +6 dB gives G = 1.995 and a mix of 0.334, 0 dB gives 1 and 0.5.
    const double G = std::pow(10.0, d.gain * 0.05);
    d.mix = static_cast<float>(1.0 / (G + 1.0));
    // This is 0.45 of the rate, 19845 Hz at 44100. The shelves need it because their tangent grows
    // without bound towards half the rate.
    const float limit = 0.5f * fs - 0.05f * fs;
    auto limitFrequency = [&] {
        if (d.frequency > limit) d.frequency = limit;
    };
    switch (type) {
    case EqLowShelf:
    case EqHighShelf: {
        limitFrequency();
        const double T = std::tan(0.5f * kTwoPi * d.frequency / fs);
        double a;
        // A cut moves the corner by G (T / G for the low shelf, G x T for the high shelf), which
        // makes it the exact inverse of the boost of the same size.
        if (d.gain > 0.0f)
            a = (T - 1.0) / (T + 1.0);
        else if (type == EqLowShelf)
            a = (T - G) / (T + G);
        else
            a = (G * T - 1.0) / (G * T + 1.0);
        d.coef1 = static_cast<float>(a);
        d.coef2 = static_cast<float>(G - 1.0);
        break;
    }
    case EqLowPass:
    case EqHighPass: {
        const double T = static_cast<float>(std::tan(kPi * d.frequency / fs));
        const double r2 = std::sqrt(2.0);
        // Second-order Butterworth by the bilinear transform, with T the prewarped corner. At a
        // quarter of the rate T is about 1: den = 3.414, a2 = 0.172, a1 = 0, and the low-pass gets
        // 0.293, 0.586, 0.293.
        const double den = 1.0 + r2 * T + T * T;
        float* slot = type == EqLowPass ? b->lowPass : b->highPass;
        slot[0] = static_cast<float>((T * T - r2 * T + 1.0) / den);  // a2
        slot[1] = static_cast<float>(2.0 * (T * T - 1.0) / den);     // a1
        if (type == EqLowPass) {
            slot[2] = static_cast<float>(T * T / den);
            slot[3] = static_cast<float>(2.0 * T * T / den);
            slot[4] = static_cast<float>(T * T / den);
        } else {
            slot[2] = static_cast<float>(1.0 / den);
            slot[3] = static_cast<float>(-2.0 / den);
            slot[4] = static_cast<float>(1.0 / den);
        }
        break;
    }
    case EqPeakSymmetric: {
        limitFrequency();
        d.coef1 = static_cast<float>(-std::cos(kTwoPi * d.frequency / fs));
        if (d.gain > 0.0f) {
            const double T = std::tan(0.5f * kTwoPi * d.bandwidth / fs);
            d.coef2 = static_cast<float>((1.0 - T) / (1.0 + T));
        } else {
            // The factor is half that of the boost because EqBandwidth doubles the bandwidth of a
            // cut. At 1000 Hz and Q 2 a boost has 500 Hz and a cut 1000 Hz, so both reach the same
            // T; G then mirrors the boost.
            const double T = std::tan(0.25f * kTwoPi * d.bandwidth / fs);
            d.coef2 = static_cast<float>((G - T) / (G + T));
        }
        break;
    }
    default:  // EqPeak
        d.coef1 = static_cast<float>(-std::cos(kTwoPi * d.frequency / fs));
        // The pole term comes from an exponential here: 500 Hz at a rate of 44100 gives
        // exp(-0.0712) = 0.931.
        d.coef2 = static_cast<float>(std::exp(-kTwoPi * d.bandwidth / fs));
        break;
    }
}

// Filters the impulse in `buf` (n values) through band i with the step functions.
void FilterImpulse(const EqDesignBlock* b, int32_t i, float* buf, int32_t n) {
    const EqBandDesign& d = b->designs[i];
    const int32_t type = b->types[i];
    // k doubles as the step index, and index 0 clears the shared state, so each impulse has to run
    // from 0 to its end without another filter in between.
    for (int32_t k = 0; k < n; ++k) {
        const float x = buf[k];
        switch (type) {
        case EqLowShelf: buf[k] = EqLowShelfStep(k, x, 1.0f, 0.0f, d.coef1, d.coef2); break;
        case EqHighShelf: buf[k] = EqHighShelfStep(k, x, 1.0f, 0.0f, d.coef1, d.coef2); break;
        case EqLowPass:
        case EqHighPass: {
            const float* s = type == EqLowPass ? b->lowPass : b->highPass;
            buf[k] = EqBiquadStep(k, x, s[2], s[3], s[4], s[1], s[0]);
            break;
        }
        default: buf[k] = MixPeakOutput(x, EqPeakStep(k, x, 1.0f, d.coef1, d.coef2), d.mix); break;
        }
    }
}

}  // namespace

float EqBandwidth(const EqBandParams& band) {
    // Q must not be 0. A gain of exactly 0 dB takes the doubled bandwidth, in line with the cut
    // branch of the symmetric peak design.
    return band.gain > 0.0f ? band.frequency / band.Q : 2.0f * band.frequency / band.Q;
}

void DrawEqCurve(EqDesignBlock* b, int32_t sampleRate, float* curve) {
    if (!b) return;
    // The curve needs 4096 points because ToDecibelCurve works on that fixed length; for the gain
    // K alone 256 are enough.
    const int32_t n = curve ? 4096 : 256;
    const float fs = static_cast<float>(sampleRate);
    // The transform needs two floats more than n, which the extra ten cover.
    std::vector<float> buf(static_cast<size_t>(n) + 10), spare(static_cast<size_t>(n) + 10);
    if (curve) std::fill(curve, curve + 2049, 0.0f);
    const int32_t count = b->count < 0 ? 0 : b->count > 5 ? 5 : b->count;
    for (int32_t i = 0; i < count; ++i) {
        DesignBand(b, i, fs);
        std::fill(buf.begin(), buf.end(), 0.0f);
        buf[0] = 10000.0f;
        FilterImpulse(b, i, buf.data(), n);
        if (EqUseOwnFft)
            MagnitudeSpectrumOwnFft(buf.data(), spare.data(), n);
        else
            MagnitudeSpectrum(buf.data(), spare.data(), n);
        const int32_t type = b->types[i];
        float e;
        // A peak is measured at the end of the spectrum away from its band: near half the rate for
        // a low band, at 0 Hz for a high one. K then brings that untouched region to a gain of 1.
        if (type == EqPeak || type == EqPeakSymmetric)
            e = b->designs[i].frequency < fs / 8.0f ? buf[n / 2 - 1] : buf[0];
        else
            e = curve ? 2.5f : 40.0f;
        // 10000 / n is the level of an unfiltered impulse. The fixed values of e give the same K
        // at both lengths: 10000 / 40 / 256 and 10000 / 2.5 / 4096 are both 0.977.
        b->designs[i].K = 10000.0f / e / static_cast<float>(n);
        if (curve) {
            for (int32_t k = 0; k <= n / 2; ++k) buf[k] *= b->designs[i].K;
            for (int32_t k = n / 2 + 1; k < n; ++k) buf[k] = 0.0f;
            // The reference is the unfiltered level 2.44, so a gain of 1 reads 0 dB, and the floor
            // of 0.01 ends a band's curve at about -47.8 dB.
            ToDecibelCurve(buf.data(), 10000.0f / 4096.0f, 0.01f);
            // Bands in series multiply their gains, so their decibel values add.
            for (int32_t k = 0; k <= 2048; ++k) curve[k] += buf[k];
        }
    }
}

void BuildEqCoefRecords(EqDesignBlock* b, int32_t clear) {
    if (!b) return;
    const int32_t count = b->count < 0 ? 0 : b->count > 5 ? 5 : b->count;
    for (int32_t i = 0; i < count; ++i) {
        EqCoefRecord& r = b->records[i];
        const EqBandDesign& d = b->designs[i];
        r.gain = d.K;
        r.c1 = d.coef1;
        r.c2 = d.coef2;
        r.c4 = d.mix;
        // Without a clear request the delay values copied in with the record stay, and a running
        // filter carries on from them.
        if ((clear & 0xFFFF) || EqResetState) ClearState(r);
        EqResetState = 0;
        // The product (1 + F) x D that EqPeakStep uses for both its middle terms, worked out once.
        r.c3 = (r.c2 + 1.0f) * r.c1;
        const float* slot = b->types[i] == EqHighPass ? b->highPass : b->types[i] == EqLowPass ? b->lowPass : nullptr;
        if (slot) {
            // A pass filter reuses the fields as a biquad: gain, c1 and c2 hold b0, b1 and b2,
            // while c4 and c5 hold a1 and a2. This overwrites the peak and shelf values set above.
            r.gain = slot[2];
            r.c1 = slot[3];
            r.c2 = slot[4];
            r.c4 = slot[1];
            r.c5 = slot[0];
        } else {
            // The other weight of MixPeakOutput, 1 - m.
            r.c5 = 1.0f - r.c4;
        }
    }
}

int32_t CurrentEqSampleRate() {
    ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
    return pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
}

void DesignEqBands(const EqBandParams* bands, EqCoefRecord* records, int32_t count) {
    if (!bands || !records || count <= 0) return;
    const int32_t rate = CurrentEqSampleRate();
    int32_t done = 0;
    while (done < count) {
        // Groups of five, the last one holding the remaining 1..5 bands.
        const int32_t n = count - done > 5 ? 5 : count - done;
        EqDesignBlock block{};
        block.count = n;
        for (int32_t j = 0; j < n; ++j) {
            const EqBandParams& p = bands[done + j];
            // Takes the caller's record in with its delay values, so redesigning does not reset
            // the filter.
            block.records[j] = records[done + j];
            block.designs[j].frequency = p.frequency;
            block.designs[j].bandwidth = EqBandwidth(p);
            block.designs[j].gain = p.gain;
            block.types[j] = p.type;
        }
        DrawEqCurve(&block, rate, nullptr);
        BuildEqCoefRecords(&block, 0);
        for (int32_t j = 0; j < n; ++j) records[done + j] = block.records[j];
        done += n;
    }
}

void MagnitudeSpectrum(float* values, float*, int32_t n) {
    RealFft(values, n);
    // Works in place: value k is written after the pair 2k, 2k + 1 has been read, so going upwards
    // destroys nothing still needed. The last step reads n and n + 1, hence the room beyond n.
    for (int32_t k = 0; k <= n / 2; ++k)
        values[k] = std::sqrt(values[2 * k] * values[2 * k] + values[2 * k + 1] * values[2 * k + 1]) /
                    static_cast<float>(n);
    for (int32_t k = n / 2 + 1; k < n; ++k) values[k] = 0.0f;
}

void MagnitudeSpectrumOwnFft(float* values, float*, int32_t n) {
    RealFftRadix42(values, n);
    // Values above n / 2 keep transform data here, unlike in MagnitudeSpectrum; DrawEqCurve clears
    // them before it makes a curve.
    for (int32_t k = 0; k <= n / 2; ++k)
        values[k] = std::sqrt(values[2 * k] * values[2 * k] + values[2 * k + 1] * values[2 * k + 1]) /
                    static_cast<float>(n);
}

void ToDecibelCurve(float* values, float reference, float floor) {
    for (int32_t k = 0; k < 4096; ++k) {
        // Raising to the floor first keeps the logarithm away from zero.
        if (values[k] < floor) values[k] = floor;
        values[k] = 20.0f * std::log10(values[k] / reference);
    }
}

float EqPeakStep(int32_t index, float x, float inputGain, float D, float F) {
    if (index == 0) std::memset(g_step, 0, sizeof g_step);
    const float x0 = x * inputGain;
    // A second-order allpass: its numerator is the denominator reversed, so it turns the phase and
    // leaves the level alone. Slots 0 and 1 hold past inputs, 2 and 3 past outputs.
    const float y = F * x0 + (1.0f + F) * D * g_step[0] + g_step[1] - (1.0f + F) * D * g_step[2] - F * g_step[3];
    g_step[1] = g_step[0];
    g_step[0] = x0;
    g_step[3] = g_step[2];
    g_step[2] = Flush(y);
    return y;
}

float EqBiquadStep(int32_t index, float x, float b0, float b1, float b2, float a1, float a2) {
    if (index == 0) std::memset(g_step, 0, sizeof g_step);
    // Direct form II: both delays hold w, not inputs and outputs, so two slots are enough.
    const float w = x - a1 * g_step[0] - a2 * g_step[1];
    const float y = b0 * w + b1 * g_step[0] + b2 * g_step[1];
    g_step[1] = g_step[0];
    g_step[0] = Flush(w);
    return y;
}

float EqHighShelfStep(int32_t index, float x, float inputGain, float, float a, float H0) {
    if (index == 0) std::memset(g_step, 0, sizeof g_step);
    const float x0 = x * inputGain;
    // Gain is 1 at 0 Hz and 1 + H0 = G at half the rate. This first-order filter uses slots 0 and
    // 2 and leaves the others at zero.
    const float y = (1.0f + H0 * (1.0f - a) / 2.0f) * x0 + (a + H0 * (a - 1.0f) / 2.0f) * g_step[0] - a * g_step[2];
    g_step[0] = x0;
    g_step[2] = Flush(y);
    return y;
}

float EqLowShelfStep(int32_t index, float x, float inputGain, float, float a, float H0) {
    if (index == 0) std::memset(g_step, 0, sizeof g_step);
    const float x0 = x * inputGain;
    // The signs around a are turned against the high shelf, which puts the gain G at 0 Hz and 1 at
    // half the rate.
    const float y = (1.0f + H0 * (1.0f + a) / 2.0f) * x0 + (a + H0 * (1.0f + a) / 2.0f) * g_step[0] - a * g_step[2];
    g_step[0] = x0;
    g_step[2] = Flush(y);
    return y;
}

// Far from the band the allpass returns x and the output is 2m x; at the centre it returns -x and
// gives 2(1 - m) x. The ratio (1 - m) / m is G: 1.332 / 0.668 for +6 dB. K later lifts the outer
// level to 1.
float MixPeakOutput(float x, float allpass, float m) { return (x - allpass) * (1.0f - m) + m * (x + allpass); }

const EqCoefRecord* InstallChannelEqRecords(TrackEqualizer* channel, const EqCoefRecord* records) {
    const EqCoefRecord* source = records ? records : EqPendingRecords;
    const int32_t band = EqEditedBand;
    // The mark is used up even when there is no channel, so it cannot limit a later install by
    // mistake.
    EqEditedBand = -1;
    if (!channel) return source;
    const bool partial = IsEnginePlaying() || (channel->flags & kEqDeferred);
    for (int32_t i = 0; i < 4; ++i) {
        // The records carry delay values, so copying the other bands during playback would set
        // their running filters back to an older state.
        if (partial && band >= 0 && band <= 3 && i != band) continue;
        // The flags word rides in the first record's last word: it stays the channel's own.
        const int32_t keep = channel->filters[i].spare;
        channel->filters[i] = source[i];
        channel->filters[i].spare = keep;
    }
    return source;
}

void DesignEqualizerBlock(EqualizerBlock* eq, int32_t sampleRate, float* curve) {
    if (!eq) return;
    EqDesignBlock block{};
    block.count = 4;
    for (int32_t j = 0; j < 4; ++j) {
        block.records[j] = eq->filters[j];
        block.designs[j].frequency = eq->bands[j].frequency;
        block.designs[j].bandwidth = EqBandwidth(eq->bands[j]);
        block.designs[j].gain = eq->bands[j].gain;
        block.types[j] = eq->bands[j].type;
    }
    block.volume = eq->outGain;
    DrawEqCurve(&block, sampleRate, curve);
    BuildEqCoefRecords(&block, 0);
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t keep = eq->filters[j].spare;
        eq->filters[j] = block.records[j];
        eq->filters[j].spare = keep;
    }
}

void UpdateChannelEq(TrackEqualizer* channel) {
    if (!channel || !GI || !GI->gi_CurrentProject) return;
    // The design runs on a copy, so the slow part needs no play lock; just the install below is
    // locked.
    TrackEqualizer work = *channel;
    DesignEqualizerBlock(&work, CurrentEqSampleRate(), nullptr);
    if (channel->flags & kEqDeferred) {
        // Deferred results wait here until InstallChannelEqRecords is called with null records,
        // and the flag tells that they are there.
        std::memcpy(EqPendingRecords, work.filters, sizeof EqPendingRecords);
        channel->flags |= kEqPending;
        return;
    }
    PlayLock lock;
    InstallChannelEqRecords(channel, work.filters);
    channel->flags &= ~kEqPending;
}

namespace {
void (*g_objectEqNotifier)(PlayListEntry* object) = nullptr;
}  // namespace

void SetObjectEqNotifier(void (*notify)(PlayListEntry* object)) { g_objectEqNotifier = notify; }

void UpdateObjectEq(PlayListEntry* object, float* curve, int notify) {
    if (!object || !object->ple_Equalizer || !GI || !GI->gi_CurrentProject) return;
    {
        // This scope ends before the notifier is called, so the callback does not run inside this
        // lock. If locking fails, nothing is designed and nobody is notified.
        PlayLock lock;
        if (lock.Failed()) return;
        DesignEqualizerBlock(static_cast<EqualizerBlock*>(object->ple_Equalizer), CurrentEqSampleRate(), curve);
    }
    if (notify && g_objectEqNotifier) g_objectEqNotifier(object);
}

void InitDefaultEqBands(ProjektInfo* pi, SurroundPanInfo* sp) {
    if (!sp) return;
    // The band gains, frequencies and Qs of the two-channel surround filter; the
    // band types stay as they are.
    static const float kDefaults[4][3] = {{-20.0f, 10.0f, 0.1f}, {-20.0f, 7000.0f, 3.0f}, {-20.0f, 10000.0f, 0.3f},
                                          {-20.0f, 14000.0f, 0.3f}};
    // The fourth band's bandwidth is a fixed value, not 2 f / Q.
    static const float kBandwidths[4] = {200.0f, 7000.0f * 2.0f / 3.0f, 10000.0f * 2.0f / 0.3f, 93333.33f};
    // Also guards the static record cache further down.
    PlayLock lock;
    if (lock.Failed()) return;
    for (int b = 0; b < 4; ++b)
        for (int k = 0; k < 3; ++k) sp->EqBand[b][k] = kDefaults[b][k];
    // Without a project the band settings are reset, but the filter records stay as they were.
    if (!pi) return;
    static_assert(sizeof(EqCoefRecord) == sizeof sp->EqStage[0][0], "a surround filter record is one EqCoefRecord");
    EqDesignBlock block{};
    block.count = 4;
    for (int b = 0; b < 4; ++b) {
        // The first channel's record stands for both: its delay values enter the design and are
        // written to both channels at the end.
        std::memcpy(&block.records[b], sp->EqStage[b][0], sizeof(EqCoefRecord));
        block.designs[b].gain = sp->EqBand[b][0];
        block.designs[b].frequency = sp->EqBand[b][1];
        block.designs[b].bandwidth = kBandwidths[b];
        int32_t type;
        // The type is an integer stored in a float slot, so its bits are copied instead of its
        // value converted.
        std::memcpy(&type, &sp->EqBand[b][3], sizeof type);
        // The type word of a block made before types were kept holds the float 0.0,
        // which reads as a peak either way.
        block.types[b] = type >= EqPeak && type <= EqHighPass ? type : EqPeak;
    }
    block.volume = 0.0f;
    // Every project opened starts from the same bands: the records designed last are
    // taken again while the rate, the types, the records before and the switches the
    // design reads are the same (an edit list of many sources opens a project each).
    struct DesignedDefaults {
        bool valid = false;
        int32_t rate = 0, types[4] = {}, reset = 0, ownFft = 0;
        EqCoefRecord before[4], after[4];
    };
    static DesignedDefaults last;  // under the play lock
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    // The byte comparison of the records covers their delay values too, so a filter that has run
    // in the meantime is designed anew.
    const bool same = last.valid && last.rate == rate && last.reset == EqResetState && last.ownFft == EqUseOwnFft &&
                      std::memcmp(last.types, block.types, sizeof last.types) == 0 &&
                      std::memcmp(last.before, block.records, sizeof last.before) == 0;
    if (same) {
        std::memcpy(block.records, last.after, sizeof last.after);
        // BuildEqCoefRecords would have cleared this request, so the shortcut does it as well.
        EqResetState = 0;
    } else {
        last.rate = rate;
        // Has to be saved before the design below, which sets the request back to 0.
        last.reset = EqResetState;
        last.ownFft = EqUseOwnFft;
        std::memcpy(last.types, block.types, sizeof last.types);
        std::memcpy(last.before, block.records, sizeof last.before);
        DrawEqCurve(&block, rate, nullptr);
        BuildEqCoefRecords(&block, 0);
        std::memcpy(last.after, block.records, sizeof last.after);
        last.valid = true;
    }
    for (int b = 0; b < 4; ++b)
        for (int c = 0; c < 2; ++c) std::memcpy(sp->EqStage[b][c], &block.records[b], sizeof(EqCoefRecord));
}
