// Equalizer sections, band chains and wrappers.
#include "audio/kernels/EqFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/render/MeterFeeds.h"
#include "audio/kernels/MixKernels.h"
#include "audio/render/RenderGlobals.h"

namespace {

// Runs equalizer band chains over audio in place and keeps each filter's history between blocks.
// The track, object and master entry points offer the input to the display, pass four bands to
// ApplyEqBandsFloat or ApplyEqBands16, and offer the result again. A chain picks a shelf, biquad
// or peaking section for each band; the sections share Run, which loads the channel state, filters
// and stores it back. Track equalizers also rebuild their coefficients on request through the
// function held here, and their float form fades from the previous settings to the new ones.
DesignEqualizerFn g_design = nullptr;

// Copying the bytes reads the bit pattern without breaking the aliasing rules.
inline uint32_t Bits(float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    return u;
}
// Cuts a decaying feedback value to zero before it reaches the denormal range, near 1e-38, where
// arithmetic can become very slow. A NaN fails the comparison and passes through.
inline float Feedback(float y) { return std::fabs(y) <= 1e-30f ? 0.0f : y; }
inline void FlushState(float& v) { v = FlushTiny(v); }

// The state words of one channel of a filter, held in locals while a block
// runs (the data could alias the filter record, which would force every state
// word through memory on every sample) and stored back afterwards.
struct ChannelState {
    // What the words hold depends on the section. A shelf keeps its last input in x1 and output in
    // y1, a biquad keeps two intermediate values in x1 and x2 and leaves y1 and y2 alone, and a
    // peaking section uses all four.
    float x1, x2, y1, y2;
};
inline ChannelState StateOf(const EqFilter* f, int side) {
    return side == 0 ? ChannelState{f->lx1, f->lx2, f->ly1, f->ly2} : ChannelState{f->rx1, f->rx2, f->ry1, f->ry2};
}
inline void StoreState(EqFilter* f, int side, const ChannelState& s) {
    if (side == 0) {
        f->lx1 = s.x1, f->lx2 = s.x2, f->ly1 = s.y1, f->ly2 = s.y2;
    } else {
        f->rx1 = s.x1, f->rx2 = s.x2, f->ry1 = s.y1, f->ry2 = s.y2;
    }
}

// How a 16-bit result is stored: kTruncate clamps silently and drops the fraction, kRoundCount
// rounds and counts a clip. Shelves and biquads use the first, peaking sections the second; float
// data ignores the mode.
enum Store16 { kTruncate, kRoundCount };

inline float Load(float v) { return v; }
inline float Load(int16_t v) { return static_cast<float>(v); }
inline void Put(float& d, float y, Store16, int) { d = y; }
inline void Put(int16_t& d, float y, Store16 mode, int side) {
    if (mode == kTruncate) {
        const float c = std::clamp(y, -32768.0f, 32767.0f);
        d = static_cast<int16_t>(c);  // truncates toward zero
        return;
    }
    // The range is tested after rounding, so 32767.4 is stored as 32767 without a clip, while
    // 32767.6 rounds to 32768, is counted and then limited.
    const float r = std::nearbyint(y);
    if (r > 32767.0f || r < -32768.0f) {
        (side ? GetClipCounters().right : GetClipCounters().left)++;
        d = r > 0 ? 32767 : -32768;
    } else {
        d = static_cast<int16_t>(r);
    }
}

// Runs a per-sample section over one or both channels.
template <class T, class Sec>
void Run(EqFilter* f, T* data, int32_t frames, int32_t channels, int32_t stride, Store16 mode, Sec sec) {
    if (!f || !data || frames <= 0) return;
    // Two channels are taken as interleaved and the stride is ignored. Otherwise one channel runs
    // at the given stride with the left state words, and the right ones stay as they were.
    if (channels == 2) {
        ChannelState l = StateOf(f, 0), r = StateOf(f, 1);
        for (int32_t k = 0; k < frames; ++k) {
            Put(data[2 * k], sec(Load(data[2 * k]), l), mode, 0);
            Put(data[2 * k + 1], sec(Load(data[2 * k + 1]), r), mode, 1);
        }
        StoreState(f, 0, l);
        StoreState(f, 1, r);
    } else {
        ChannelState l = StateOf(f, 0);
        for (int32_t k = 0; k < frames; ++k) {
            T& v = data[static_cast<int64_t>(k) * stride];
            Put(v, sec(Load(v), l), mode, 0);
        }
        StoreState(f, 0, l);
    }
}

template <class T>
void Shelf(EqFilter* f, T* data, int32_t frames, int32_t channels, int32_t stride, bool low) {
    if (!f) return;
    const float k = f->c1, h = f->c2, gain = f->gain;
    float b0, b1;
    if (low) {
        // The low shelf has gain 1 + h at zero frequency and 1 at the top, both times gain. With k
        // -0.9 and h 1, o is 0.05, b0 1.05 and b1 -0.85; at zero frequency that gives 0.2 / 0.1 =
        // 2.
        const float o = (k + 1.0f) * h * 0.5f;
        b0 = 1.0f + o;
        b1 = k + o;
    } else {
        // The mirror case: gain 1 at zero frequency and 1 + h at the top. The same k and h give b0
        // 1.95 and b1 -1.85, so 0.1 / 0.1 = 1 at the bottom and 3.8 / 1.9 = 2 at the top.
        b0 = h * (1.0f - k) * 0.5f + 1.0f;
        b1 = k + h * (k - 1.0f) * 0.5f;
    }
    FlushState(f->lx1);
    FlushState(f->rx1);
    Run(f, data, frames, channels, stride, kTruncate, [&](float x, ChannelState& s) {
        const float u = x * gain;
        const float y = b0 * u + b1 * s.x1 - k * s.y1;
        s.x1 = u;
        s.y1 = Feedback(y);
        return y;
    });
    // A first-order section has no second-order history. Clearing these words keeps stale values
    // from a section that reads them, should the band change its type.
    f->lx2 = f->ly2 = f->rx2 = f->ry2 = 0.0f;
}

template <class T>
void Biquad(EqFilter* f, T* data, int32_t frames, int32_t channels, int32_t stride, bool flush) {
    if (!f) return;
    if (flush) {
        FlushState(f->lx1);
        FlushState(f->lx2);
        FlushState(f->rx1);
        FlushState(f->rx2);
    }
    // Here the record's gain is the first feed-forward coefficient and c4 and c5 are the feedback
    // pair; c3 is not read. A peaking section reads the same fields differently, so coefficients
    // must be designed for the band's type.
    const float b0 = f->gain, b1 = f->c1, b2 = f->c2, a1 = f->c4, a2 = f->c5;
    Run(f, data, frames, channels, stride, kTruncate, [&](float x, ChannelState& s) {
        // Direct form II: the feedback is applied first, and the intermediate w, not the input,
        // becomes the history that both halves share. The shift below must store x2 before x1 is
        // overwritten.
        const float w = x - a1 * s.x1 - a2 * s.x2;
        const float y = b0 * w + b2 * s.x2 + b1 * s.x1;
        s.x2 = s.x1;
        s.x1 = w;
        return y;
    });
}

template <class T>
void Peaking(EqFilter* f, T* data, int32_t frames, int32_t channels, int32_t stride) {
    if (!f) return;
    const float g = f->gain, c2 = f->c2, c3 = f->c3, c4 = f->c4, c5 = f->c5;
    Run(f, data, frames, channels, stride, kRoundCount, [&](float x, ChannelState& s) {
        const float e = x * g;
        // A second-order all-pass: it changes the phase of e and not its level. Its output a,
        // rather than the section's output y, is what y1 and y2 remember.
        const float a = s.x2 + c2 * e + c3 * s.x1 - c3 * s.y1 - c2 * s.y2;
        // Far from the centre a equals e, so the gain is 2 x c4; at the centre a is -e and the
        // gain is 2 x c5. With c4 0.5 and c5 1 the band doubles its centre and leaves the far ends
        // alone.
        const float y = c4 * (e + a) + c5 * (e - a);
        s.x2 = s.x1;
        s.x1 = e;
        s.y2 = s.y1;
        s.y1 = a;
        return y;
    });
}

// After a section ran on float data: flush the data's tiny values and reset or
// flush each channel's state by whether the channel is now silent.
void AfterSection(EqFilter* f, float* data, int32_t frames, int32_t channels, int32_t stride) {
    if (channels == 2) {
        FlushTinyValues(data, frames, 2);
        FlushTinyValues(data + 1, frames, 2);
        // Bit 1 marks a silent left channel and bit 2 a silent right one, matching the mask of
        // ResetEqFilters: a silent channel's history is cleared and the other's only flushed.
        const int which = (IsStridedSilent(data, frames, 2) ? 1 : 0) | (IsStridedSilent(data + 1, frames, 2) ? 2 : 0);
        ResetEqFilters(f, 1, which);
    } else {
        FlushTinyValues(data, frames, stride);
        ResetEqFilters(f, 1, IsStridedSilent(data, frames, stride) ? 1 : 0);
    }
}

// Decibels to a linear factor with 65535 as unity: 0 dB gives 65535 and -20 dB gives 6554.
int32_t OutputGainValue(float db) { return static_cast<int32_t>(std::nearbyint(std::pow(10.0, db * 0.05) * 65535.1)); }

}  // namespace

// In which, bit 1 clears the left history and bit 2 the right. A channel whose bit is not set has
// its words passed through FlushTiny, so 0 is a plain flush of both. Coefficients are not touched.
void ResetEqFilters(EqFilter* filters, int32_t count, int32_t which) {
    if (!filters) return;
    for (int32_t i = 0; i < count; ++i) {
        EqFilter& f = filters[i];
        float* left[4] = {&f.lx1, &f.lx2, &f.ly1, &f.ly2};
        float* right[4] = {&f.rx1, &f.rx2, &f.ry1, &f.ry2};
        for (float* p : left) *p = (which & 1) ? 0.0f : FlushTiny(*p);
        for (float* p : right) *p = (which & 2) ? 0.0f : FlushTiny(*p);
    }
}

// Looks for one bit pattern, the quiet NaN that x86 floating-point units produce for an invalid
// operation. The bits are compared because a NaN is unequal even to itself.
int32_t HasBrokenEqState(const EqFilter* filters, int32_t count) {
    if (!filters) return 0;
    for (int32_t i = 0; i < count; ++i) {
        const EqFilter& f = filters[i];
        const float words[8] = {f.lx1, f.lx2, f.rx1, f.rx2, f.ly1, f.ly2, f.ry1, f.ry2};
        for (float w : words)
            if (Bits(w) == 0xFFC00000u) return 1;
    }
    return 0;
}

void EqLowShelfFloat(EqFilter* f, float* d, int32_t n, int32_t ch, int32_t st) { Shelf(f, d, n, ch, st, true); }
void EqHighShelfFloat(EqFilter* f, float* d, int32_t n, int32_t ch, int32_t st) { Shelf(f, d, n, ch, st, false); }
// The float form flushes the history before each block; the 16-bit form below passes false and
// skips that.
void EqBiquadFloat(EqFilter* f, float* d, int32_t n, int32_t ch, int32_t st) { Biquad(f, d, n, ch, st, true); }
void EqPeakingFloat(EqFilter* f, float* d, int32_t n, int32_t ch, int32_t st) { Peaking(f, d, n, ch, st); }
void EqLowShelf16(EqFilter* f, int16_t* d, int32_t n, int32_t ch, int32_t st) { Shelf(f, d, n, ch, st, true); }
void EqHighShelf16(EqFilter* f, int16_t* d, int32_t n, int32_t ch, int32_t st) { Shelf(f, d, n, ch, st, false); }
void EqBiquad16(EqFilter* f, int16_t* d, int32_t n, int32_t ch, int32_t st) { Biquad(f, d, n, ch, st, false); }
void EqPeaking16(EqFilter* f, int16_t* d, int32_t n, int32_t ch, int32_t st) { Peaking(f, d, n, ch, st); }

// The second filter works on the first one's output. Flushing the two histories afterwards is left
// to the caller.
void ProcessPeakingPairFloat(EqFilter* a, EqFilter* b, float* data, int32_t frames) {
    EqPeakingFloat(a, data, frames, 2, 2);
    EqPeakingFloat(b, data, frames, 2, 2);
}

void ProcessPeakingPair16(EqFilter* a, EqFilter* b, int16_t* data, int32_t frames) {
    EqPeaking16(a, data, frames, 2, 2);
    EqPeaking16(b, data, frames, 2, 2);
}

void ApplyEqBandsFloat(EqFilter* filters, const EqBand* bands, int32_t count, float* data, int32_t frames,
                       int32_t channels, float outGainDb, int32_t stride) {
    if (!filters || !bands || !data || frames <= 0) return;
    const bool stereo = channels == 2;
    // With pairing, peaking bands are set aside and run after the others, two at a time. The
    // sections are linear, so apart from rounding the changed order does not alter the float
    // result.
    const bool pairing = UseVectorKernels() && frames > 2 && stereo;
    if (stereo) {
        FlushTinyValues(data, frames, 2);
        FlushTinyValues(data + 1, frames, 2);
    } else {
        FlushTinyValues(data, frames, stride);
    }
    int32_t collected[8];
    int32_t nCollected = 0;
    // The limit of 8 is the size of collected; bands beyond it are not processed.
    for (int32_t b = 0; b < count && b < 8; ++b) {
        EqFilter* f = &filters[b];
        // A NaN in the history would feed back into every later output, so both channels start
        // again from zero before the section runs.
        if (HasBrokenEqState(f, 1)) ResetEqFilters(f, 1, 3);
        const int32_t kind = bands[b].type;
        // Biquad bands run whatever their gain says, so this test must stay ahead of the one that
        // skips bands at 0 dB.
        if (kind == kEqBiquadA || kind == kEqBiquadB) {
            EqBiquadFloat(f, data, frames, channels, stride);
        } else if (bands[b].gain == 0.0f) {
            // A shelf or peaking band at 0 dB is left out, and its history stays as it was until
            // the gain changes.
            continue;
        } else if (kind == kEqLowShelf) {
            EqLowShelfFloat(f, data, frames, channels, stride);
        } else if (kind == kEqHighShelf) {
            EqHighShelfFloat(f, data, frames, channels, stride);
        } else if (pairing) {
            collected[nCollected++] = b;
            continue;
        } else {
            EqPeakingFloat(f, data, frames, channels, stride);
        }
        AfterSection(f, data, frames, channels, stride);
    }
    // An odd last band runs alone: with three collected, the first two form a pair and the third
    // takes the single branch.
    for (int32_t i = 0; i < nCollected; i += 2) {
        EqFilter* first = &filters[collected[i]];
        if (i + 1 < nCollected) {
            EqFilter* second = &filters[collected[i + 1]];
            ProcessPeakingPairFloat(first, second, data, frames);
            // The signal between the two filters is no longer available, so the first one's
            // history is flushed without a silence test; the second is judged by the final output.
            ResetEqFilters(first, 1, 0);
            AfterSection(second, data, frames, channels, stride);
        } else {
            EqPeakingFloat(first, data, frames, channels, stride);
            AfterSection(first, data, frames, channels, stride);
        }
    }
    if (std::fabs(outGainDb) > 0.0001f) {
        // The factor goes through the same rounded integer as in the 16-bit path, so both formats
        // apply the same step: -20 dB gives 6554 / 65535.
        const float g = static_cast<float>(OutputGainValue(outGainDb)) / 65535.0f;
        if (stereo)
            for (int32_t i = 0; i < 2 * frames; ++i) data[i] *= g;
        else
            for (int32_t i = 0; i < frames; ++i) data[static_cast<int64_t>(i) * stride] *= g;
    }
}

// The integer chain follows the float one, but a single channel has a fixed stride of 2, and
// neither the data nor the histories are checked for silence afterwards. Each section converts
// back to 16 bits, so clamping and rounding happen once per band.
void ApplyEqBands16(EqFilter* filters, const EqBand* bands, int32_t count, int16_t* data, int32_t frames,
                    int32_t channels, float outGainDb) {
    if (!filters || !bands || !data || frames <= 0) return;
    const bool stereo = channels == 2;
    const bool pairing = UseVectorKernels() && frames > 2 && stereo;
    int32_t collected[8];
    int32_t nCollected = 0;
    for (int32_t b = 0; b < count && b < 8; ++b) {
        EqFilter* f = &filters[b];
        if (HasBrokenEqState(f, 1)) ResetEqFilters(f, 1, 3);
        const int32_t kind = bands[b].type;
        if (kind == kEqBiquadA || kind == kEqBiquadB)
            EqBiquad16(f, data, frames, channels, 2);
        else if (bands[b].gain == 0.0f)
            continue;
        else if (kind == kEqLowShelf)
            EqLowShelf16(f, data, frames, channels, 2);
        else if (kind == kEqHighShelf)
            EqHighShelf16(f, data, frames, channels, 2);
        else if (pairing)
            collected[nCollected++] = b;
        else
            EqPeaking16(f, data, frames, channels, 2);
    }
    for (int32_t i = 0; i < nCollected; i += 2) {
        if (i + 1 < nCollected)
            ProcessPeakingPair16(&filters[collected[i]], &filters[collected[i + 1]], data, frames);
        else
            EqPeaking16(&filters[collected[i]], data, frames, channels, 2);
    }
    if (std::fabs(outGainDb) > 0.0001f) {
        const int32_t g = OutputGainValue(outGainDb);
        if (stereo)
            GainKernel16(data, 2 * frames, g);
        else
            GainKernel16Strided(data, frames, 2, g);
    }
}

// May be left unset: a track equalizer then drops its recompute request and goes on with the
// coefficients it has.
void SetDesignEqualizer(DesignEqualizerFn fn) { g_design = fn; }

namespace {

template <class T>
void FeedEq(int display, bool on, int code, const T* data, int32_t frames, int32_t channels) {
    if (on && IsMeterShown(display)) FeedMeter(display, code, data, channels == 2 ? 2 * frames : frames);
}

bool EqStateDiffers(const TrackEqualizer* eq, const TrackEqPrevious* prev) {
    // The filter records are compared whole, history included. That works because
    // ProcessTrackEqFloat copies them after each block, so they stay byte for byte equal until
    // something edits or resets the equalizer.
    return std::memcmp(eq->filters, prev->filters, sizeof eq->filters) != 0 ||
           std::memcmp(eq->bands, prev->bands, sizeof eq->bands) != 0 || std::fabs(eq->outGain - prev->outGain) >= 1e-6f;
}

}  // namespace

void ProcessTrackEq16(TrackEqualizer* eq, int16_t* data, int32_t frames, int32_t channels) {
    if (!eq || !data) return;
    // New coefficients are designed before the first value is filtered, and clearing the flag
    // makes one request cause one design.
    if (eq->flags & kEqRecompute) {
        if (g_design) g_design(eq);
        eq->flags &= ~kEqRecompute;
    }
    const bool feed = eq->flags & kEqFeedDisplay;
    FeedEq(kMeterTrackEq, feed, 49, data, frames, channels);
    ApplyEqBands16(eq->filters, eq->bands, 4, data, frames, channels, eq->outGain);
    FeedEq(kMeterTrackEq, feed, 81, data, frames, channels);
}

void ProcessTrackEqFloat(TrackEqualizer* eq, float* data, int32_t frames, int32_t channels, int32_t stride,
                         TrackEqPrevious* prev) {
    if (!eq || !data || frames <= 0) return;
    if (eq->flags & kEqRecompute) {
        if (g_design) g_design(eq);
        eq->flags &= ~kEqRecompute;
    }
    const bool feed = eq->flags & kEqFeedDisplay;
    FeedEq(kMeterTrackEq, feed, 48, data, frames, channels);
    const bool stereo = channels == 2;
    float old[2 * 1000];
    int32_t m = 0;
    // An outGain of -131072 marks a previous record that holds no settings yet, so the first block
    // runs without a fade.
    if (prev && prev->outGain != -131072.0f && EqStateDiffers(eq, prev)) {
        // The fade is limited to 1000 frames, the room in old; a shorter block fades over its
        // whole length.
        m = std::min(frames, 1000);
        for (int32_t k = 0; k < m; ++k) {
            if (stereo) {
                old[2 * k] = data[2 * k];
                old[2 * k + 1] = data[2 * k + 1];
            } else {
                old[k] = data[static_cast<int64_t>(k) * stride];
            }
        }
        // The filters work in place, so the old settings need this copy of the untouched input,
        // taken before the new ones run. They continue from their own history, which lets the old
        // sound go on without a jump. A single channel was packed tightly, hence stride 1.
        ApplyEqBandsFloat(prev->filters, prev->bands, 4, old, m, channels, prev->outGain, 1);
    }
    ApplyEqBandsFloat(eq->filters, eq->bands, 4, data, frames, channels, eq->outGain, stride);
    if (m > 0) {
        // Crossfade: the new output fades in and the old one out over m frames.
        for (int32_t k = 0; k < m; ++k) {
            // Frame 0 is wholly the old output; with m 1000, frame 250 takes a quarter of the new
            // one and three quarters of the old.
            const float g = static_cast<float>(k) / static_cast<float>(m);
            if (stereo) {
                data[2 * k] = data[2 * k] * g + old[2 * k] * (1.0f - g);
                data[2 * k + 1] = data[2 * k + 1] * g + old[2 * k + 1] * (1.0f - g);
            } else {
                float& v = data[static_cast<int64_t>(k) * stride];
                v = v * g + old[k] * (1.0f - g);
            }
        }
    }
    if (prev) {
        // Taken after the filters have run, so the copy includes the history at the end of this
        // block. An earlier copy would differ on the next call and start a needless fade.
        std::memcpy(prev->filters, eq->filters, sizeof prev->filters);
        std::memcpy(prev->bands, eq->bands, sizeof prev->bands);
        prev->outGain = eq->outGain;
        eq->flags |= kEqHasPrevious;
    }
    FeedEq(kMeterTrackEq, feed, 80, data, frames, channels);
}

// Objects have no recompute step here, so their coefficients must be ready before the call. The
// result replaces the input at once, without a fade from earlier settings.
void ProcessObjectEq16(ObjectEqualizer* eq, int16_t* data, int32_t frames, int32_t channels) {
    if (!eq || !data) return;
    FeedEq(kMeterObjectEq, eq->flags & 1, 49, data, frames, channels);
    ApplyEqBands16(eq->filters, eq->bands, 4, data, frames, channels, eq->outGain);
    FeedEq(kMeterObjectEq, eq->flags & 1, 81, data, frames, channels);
}

void ProcessObjectEqFloat(ObjectEqualizer* eq, float* data, int32_t frames, int32_t channels) {
    if (!eq || !data) return;
    FeedEq(kMeterObjectEq, eq->flags & 1, 48, data, frames, channels);
    // A single channel is read at stride 2, as one half of an interleaved pair.
    ApplyEqBandsFloat(eq->filters, eq->bands, 4, data, frames, channels, eq->outGain, 2);
    FeedEq(kMeterObjectEq, eq->flags & 1, 80, data, frames, channels);
}

// Works as the object form does, with the master display as the meter.
void ProcessMasterEq16(MasterEqualizer* eq, int16_t* data, int32_t frames, int32_t channels) {
    if (!eq || !data) return;
    FeedEq(kMeterMasterEq, eq->flags & 1, 49, data, frames, channels);
    ApplyEqBands16(eq->filters, eq->bands, 4, data, frames, channels, eq->outGain);
    FeedEq(kMeterMasterEq, eq->flags & 1, 81, data, frames, channels);
}

void ProcessMasterEqFloat(MasterEqualizer* eq, float* data, int32_t frames, int32_t channels) {
    if (!eq || !data) return;
    FeedEq(kMeterMasterEq, eq->flags & 1, 48, data, frames, channels);
    ApplyEqBandsFloat(eq->filters, eq->bands, 4, data, frames, channels, eq->outGain, 2);
    FeedEq(kMeterMasterEq, eq->flags & 1, 80, data, frames, channels);
}

// The first three bands get 100, 1000 and 10000, and further ones 5000, so a count of 4 yields
// 100, 1000, 10000, 5000. Returns the number of bands set, or 0 when there is nothing to fill.
int32_t InitEqBands(EqBand* bands, int32_t count) {
    if (!bands || count <= 0) return 0;
    static const float kFreq[3] = {100.0f, 1000.0f, 10000.0f};
    for (int32_t i = 0; i < count; ++i) bands[i] = EqBand{0.0f, i < 3 ? kFreq[i] : 5000.0f, 1.0f, 0};
    return count;
}
