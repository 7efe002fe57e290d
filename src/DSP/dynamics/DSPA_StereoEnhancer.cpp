// The multiband stereo enhancer driver: its buffer set, crossover design and FIR
// states, the band split into the rings and the per-band width, pan and gain.
#include "DSP/dynamics/DSPA_StereoEnhancer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "DSP/dynamics/DSPA_AllComps_AEC.h"
#include "DSP/dynamics/DSPA_DynamicsKernels.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"
#include "DSP/dynamics/DSPA_MultibandEngines.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/fft/SpectralCurves.h"

namespace {

// Splits interleaved stereo input into three bands, adjusts width, balance and gain per band, and
// sums the bands or solos one. ProcessStereoEnhancer drives the work: it redesigns the crossover
// when a compared setting has moved, imports blocks of 2048 frames, filters them and pushes the
// bands into rings, from which it pops as many frames as the host asked for. With the split off,
// the signal skips filters and rings and gets a single adjustment. Design, filter histories and
// work buffers live in one state per engine, while the rings belong to the channel block, so a
// restart has to clear both together.
constexpr int32_t kBlock = 2048;
constexpr int32_t kFillLimit = 4500;  // frames waiting in the rings before fewer blocks are imported

// The crossover settings an applied design is compared with: "filtertype",
// "freq1", "freq2", "quality", "scalex", "scaley", "twochannel".
constexpr int32_t kDesignIds[7] = {0, 1, 2, 3, 4, 5, 7};

// Kept with the engine between host blocks. The design has to exist before the filter states can
// be prepared, and `applied` with `appliedTwoChannel` records what it was made from, so that a
// later block can tell whether it still fits.
struct EnhancerEngineState : KernelStateBase {
    EnhancerCrossover design{};
    CrossoverDisplay display{};
    // fir[0] takes the low band off the input, and fir[1] splits what is left into mid and high.
    // Both run two lanes, one for each value of an interleaved frame.
    CrossoverFir fir[2];
    bool designed = false;
    float applied[7] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t appliedTwoChannel = -1;
    int32_t lastCrossoverOn = -1;  // the mode the buffer set was prepared for
    bool buffersReady = false;
    // The buffer set: one imported block, the split stages (one lane each), the
    // popped bands and the sum.
    std::vector<float> inputFloats, lane[5], bandOut[3], mixOut;
};

// With create false the result can be null, which the callers that pass it check for; they are the
// ones that must not bring a state into being just by asking.
EnhancerEngineState* State(DSPA_Engine* e, bool create) { return EngineKernelState<EnhancerEngineState>(e, create); }

// The block effect wins over the enhancer effect when both slots are filled. The result is null
// when neither is, and the audio entry points then return without output.
CAudioEffect* Source(DSPA_Engine* e) {
    CAudioEffect* fx = e->Effect(kSlotEnhancerBlockEffect);
    return fx ? fx : e->Effect(kSlotEnhancerEffect);
}

// A linked enhancer effect answers first, otherwise the source effect's own value is taken.
// Without a link, id 18 is not a stored parameter but the effect's bypass state turned into 1 or
// 0. With no effect at all the value reads 0.
float Param(DSPA_Engine* e, int32_t id) {
    if (e->Effect(kSlotEnhancerEffect) && e->Link()) return GetStereoEnhancerParameterById(e->Link(), id);
    CAudioEffect* fx = Source(e);
    if (!fx) return 0.0f;
    return id == 18 ? (fx->IsBypassed() ? 1.0f : 0.0f) : fx->GetParameterValue(id);
}

// Folds parameter 7 to exactly 0 or 1, so it can be compared with the stored modes, whose initial
// -1 matches neither.
int32_t CrossoverOn(DSPA_Engine* e) { return Param(e, 7) >= 0.5f ? 1 : 0; }

// The taps of crossover k: the effect's coefficient buffer, else the design's own.
const float* TapsOf(DSPA_Engine* e, EnhancerEngineState* s, int32_t k) {
    if (e->Effect(kSlotEnhancerEffect) && e->Link())
        if (float* t = GetStereoEnhancerBuffer(e->Link(), k, EnhancerCrossover::kTaps)) return t;
    return s->design.taps[k];
}

// Storage that is already large enough is kept as it is; otherwise the old block is freed before
// the new one is allocated, so the contents are lost and the caller has to restart the ring. False
// means the allocation failed.
bool EnsureFloats(DspBuf* b, int64_t floats) {
    if (b->data && b->bytes >= floats * 4) return true;
    DspBufFree(b);
    return DspBufAlloc(b, std::max<int64_t>(floats, 1));
}

// The ring length (values) for host blocks of `frames` frames.
int32_t RingValues(int32_t frames) { return 2 * (kFillLimit + 2 * frames + 3 * kBlock + 2 * (500 + 302)); }

// Growing refills the whole vector with zeros, while a vector already large enough keeps its
// contents. The swap with an empty vector gives the memory back, which clear() would not do.
void Toggle(std::vector<float>* v, bool want, size_t floats) {
    if (want) {
        if (v->size() < floats) v->assign(floats, 0.0f);
    } else {
        std::vector<float>().swap(*v);
    }
}

// Amplitude decibels: -20 dB gives 10^(-1) = 0.1, and +6 dB gives about 1.995. `n` counts values,
// so a stereo block passes twice its frames.
void ScaleDb(float* v, int32_t n, float db) {
    const float g = static_cast<float>(std::pow(10.0, 0.05 * db));
    for (int32_t i = 0; i < n; ++i) v[i] *= g;
}

}  // namespace

void ReadEnhancerBlock(DSPA_Engine* e, float* destination, int32_t frames, bool isFloat, bool restart) {
    (void)restart;  // the effect's input runs on; the rings carry the restart
    CAudioEffect* fx = e ? Source(e) : nullptr;
    if (!fx || !destination || frames <= 0) return;
    const int32_t n = 2 * frames;
    // Read into the destination itself and widened in place from the end.
    if (FetchStreamInput(fx, destination, n * (isFloat ? 4 : 2), 2 * (isFloat ? 4 : 2), nullptr) < 0) return;
    if (isFloat) {
        for (int32_t i = 0; i < n; ++i) destination[i] *= 32768.0f;
    } else {
        const int16_t* s = reinterpret_cast<const int16_t*>(destination);
        // Runs downwards because float i covers the bytes of shorts 2i and 2i+1. Going up, writing
        // float 0 would destroy short 1 before it was read.
        for (int32_t i = n - 1; i >= 0; --i) destination[i] = static_cast<float>(s[i]);
    }
}

void WriteEnhancerBlock(DSPA_Engine* e, const float* values, int32_t frames, bool isFloat) {
    auto* io = e ? e->Block<EffectIo>(kSlotChannelIo) : nullptr;
    if (!io || !values || frames <= 0) return;
    const int32_t n = 2 * frames;
    if (isFloat) {
        auto* out = static_cast<float*>(io->floatPtr[0]);
        if (out)
            for (int32_t i = 0; i < n; ++i) out[i] = values[i] * 0.000030517578125f;
    } else {
        auto* out = static_cast<int16_t*>(io->shortPtr[0]);
        if (out)
            for (int32_t i = 0; i < n; ++i)
                out[i] = static_cast<int16_t>(std::clamp(std::trunc(values[i]), -32767.0f, 32767.0f));
    }
}

// Without a source effect there is nothing to design for, so the answer is 0; without a finished
// design it is 1. The comparison is exact, so the smallest move of a compared parameter counts as
// a change.
int32_t EnhancerFilterChanged(DSPA_Engine* e) {
    if (!e || !Source(e)) return 0;
    EnhancerEngineState* s = State(e, false);
    if (!s || !s->designed) return 1;
    for (int32_t i = 0; i < 7; ++i)
        if (Param(e, kDesignIds[i]) != s->applied[i]) return 1;
    return 0;
}

// Returns with the filters untouched while both orders are 0, as before the first design. A single
// order of 0 is still passed on, with null taps, and ProcessStereoEnhancer then refuses to run the
// split. Preparing clears the filter histories, so calling this in mid-stream interrupts the
// filters' memory.
void PrepareEnhancerFirStates(DSPA_Engine* e) {
    EnhancerEngineState* s = e ? State(e, true) : nullptr;
    if (!s || (s->design.order[0] == 0 && s->design.order[1] == 0)) return;
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t order = std::clamp(s->design.order[k], 0, EnhancerCrossover::kTaps);
        PrepareCrossoverFir(&s->fir[k], order > 0 ? TapsOf(e, s, k) : nullptr, order, 2);
    }
}

// With the split on, a deferred call stops right after the inner design call: no taps are copied,
// and the display and filter states stay as they were. A full design copies the taps before
// preparing the filters, because TapsOf prefers the effect's buffers and would otherwise hand over
// the old ones.
void DesignEnhancerCrossover(DSPA_Engine* e, double rate, bool deferDesign) {
    EnhancerEngineState* s = e ? State(e, true) : nullptr;
    if (!s || rate <= 0.0) return;
    const bool on = CrossoverOn(e) == 1;
    if (on) {
        CrossoverRequest r{};
        r.quality = std::clamp(static_cast<int32_t>(Param(e, 3)), 1, 4);
        r.freq[0] = static_cast<int32_t>(Param(e, 1));
        r.freq[1] = static_cast<int32_t>(Param(e, 2));
        r.slope = Param(e, 6);
        r.bandMode = 2;
        // The last argument is the mode of the previous design, since UpdateEnhancerCrossover
        // stores the new mode after this call.
        DesignEnhancerCrossover(&s->design, r, rate, deferDesign, s->appliedTwoChannel == 1);
        if (deferDesign) return;
        // The taps go to the effect's coefficient buffers, which the FIR states take.
        if (e->Effect(kSlotEnhancerEffect) && e->Link())
            for (int32_t k = 0; k < 2; ++k)
                if (float* t = GetStereoEnhancerBuffer(e->Link(), k, EnhancerCrossover::kTaps))
                    std::memcpy(t, s->design.taps[k], sizeof(s->design.taps[k]));
    }
    EnhancerCrossoverDisplay(&s->design, on, rate, &s->display);
    PrepareEnhancerFirStates(e);
}

// The settings are recorded after the design has run, because the design still reads the former
// mode from `appliedTwoChannel`. Setting `designed` last also opens EnhancerDisplay to its
// callers.
void UpdateEnhancerCrossover(DSPA_Engine* e, double rate) {
    EnhancerEngineState* s = e ? State(e, true) : nullptr;
    if (!s) return;
    PrepareEnhancerBuffers(e);
    DesignEnhancerCrossover(e, rate, false);
    for (int32_t i = 0; i < 7; ++i) s->applied[i] = Param(e, kDesignIds[i]);
    s->appliedTwoChannel = CrossoverOn(e);
    s->designed = true;
}

// Does its work once per mode and returns early while the mode stands, so it is cheap to call for
// each host block. A change of mode reallocates or frees the buffers and empties the rings, which
// drops the audio waiting in them.
void PrepareEnhancerBuffers(DSPA_Engine* e) {
    EnhancerEngineState* s = e ? State(e, true) : nullptr;
    auto* io = e ? e->Block<EffectIo>(kSlotChannelIo) : nullptr;
    if (!s) return;
    const int32_t on = CrossoverOn(e);
    if (s->buffersReady && s->lastCrossoverOn == on) return;
    const size_t block = 2 * kBlock;
    Toggle(&s->inputFloats, on, block);
    for (auto& l : s->lane) Toggle(&l, on, kBlock);
    Toggle(&s->bandOut[1], on, block);
    Toggle(&s->bandOut[2], on, block);
    Toggle(&s->mixOut, on, block);
    Toggle(&s->bandOut[0], true, block);  // also the whole signal without the split
    if (io) {
        PreviewRingSet* rings[4] = {&io->bandRing[0], &io->bandRing[1], &io->bandRing[2], &io->dryRing};
        for (PreviewRingSet* ring : rings) {
            if (on) {
                // Lengths are counted in values and capacity in frames, hence the half. For 2048
                // frames RingValues gives 2 x (4500 + 4096 + 6144 + 1604) = 32688 values, or 16344
                // frames. The maximum keeps a length that an earlier, larger host block asked for.
                ring->length = std::max(ring->length, RingValues(kBlock));
                ring->capacity = ring->length / 2;
                EnsureFloats(&ring->channel[0], ring->length);
            } else {
                DspBufFree(&ring->channel[0]);
            }
            ResetPreviewChannel(ring, 0);
        }
    }
    s->buffersReady = true;
    s->lastCrossoverOn = on;
}

// Clearing `buffersReady` makes the next PrepareEnhancerBuffers build the set again even though
// the mode is unchanged. The design and filter states are left alone.
void FreeEnhancerBuffers(DSPA_Engine* e, bool onlyWhenReady) {
    EnhancerEngineState* s = e ? State(e, false) : nullptr;
    if (!s || (onlyWhenReady && !s->buffersReady)) return;
    std::vector<float>().swap(s->inputFloats);
    for (auto& l : s->lane) std::vector<float>().swap(l);
    for (auto& b : s->bandOut) std::vector<float>().swap(b);
    std::vector<float>().swap(s->mixOut);
    if (auto* io = e->Block<EffectIo>(kSlotChannelIo)) {
        PreviewRingSet* rings[4] = {&io->bandRing[0], &io->bandRing[1], &io->bandRing[2], &io->dryRing};
        for (PreviewRingSet* ring : rings) {
            DspBufFree(&ring->channel[0]);
            ResetPreviewChannel(ring, 0);
        }
    }
    s->buffersReady = false;
}

// Points into the engine's state, so the result must not be kept beyond a forced stop, which drops
// that state.
const CrossoverDisplay* EnhancerDisplay(DSPA_Engine* e) {
    EnhancerEngineState* s = e ? State(e, false) : nullptr;
    return s && s->designed ? &s->display : nullptr;
}

void ProcessStereoEnhancer(DSPA_Engine* e, bool isFloat, bool restart, int32_t frames) {
    auto* io = e ? e->Block<EffectIo>(kSlotChannelIo) : nullptr;
    CAudioEffect* fx = e ? Source(e) : nullptr;
    if (!io || !fx || frames <= 0) return;
    if (!(isFloat ? io->floatPtr[0] : io->shortPtr[0])) return;
    EnhancerEngineState* s = State(e, true);
    // A crossover changed while playing (the editor's design not yet made) is
    // designed at this block; the rings keep running.
    if (!s->designed || EnhancerFilterChanged(e)) {
        // Must be read before the update, which overwrites `appliedTwoChannel`. On the first
        // design the stored mode is -1, so this is true and the stream begins with a restart.
        const bool modeChanged = s->appliedTwoChannel != CrossoverOn(e);
        UpdateEnhancerCrossover(e, fx->GetSampleRate() > 0 ? fx->GetSampleRate() : 44100);
        if (modeChanged) restart = true;
    }
    // Does nothing straight after an update, but rebuilds the set if FreeEnhancerBuffers ran while
    // the design stayed valid.
    PrepareEnhancerBuffers(e);
    const int32_t oldVip = Param(e, 19) != 0.0f ? 1 : 0;
    const int32_t stereoMode = 0;
    const int32_t on = CrossoverOn(e);
    const size_t values = 2 * static_cast<size_t>(frames);
    const bool bypassed = std::fabs(Param(e, 18)) > 1e-6f;

    if (on != 0 && on == s->appliedTwoChannel) {
        if (s->fir[0].order <= 0 || s->fir[1].order <= 0) return;  // no FIR states: no output
        PreviewRingSet* rings[4] = {&io->bandRing[0], &io->bandRing[1], &io->bandRing[2], &io->dryRing};
        const int32_t need = RingValues(frames);
        for (PreviewRingSet* ring : rings)
            if (ring->length < need || !ring->channel[0].data) {
                ring->length = std::max(ring->length, need);
                ring->capacity = ring->length / 2;
                if (!EnsureFloats(&ring->channel[0], ring->length)) return;
                // A ring that has grown may have lost its contents, and its neighbours must stay
                // in step with it, so the whole set starts again.
                restart = true;
            }
        for (auto& b : s->bandOut) b.resize(std::max(b.size(), values));
        s->mixOut.resize(std::max(s->mixOut.size(), values));
        // Rings and filter histories are cleared together; otherwise the tails of the old stream
        // would run into the emptied rings.
        if (restart) {
            for (PreviewRingSet* ring : rings) ResetPreviewChannel(ring, 0);
            PrepareEnhancerFirStates(e);
        }
        // One block more than the whole blocks in the request, so the import covers the request:
        // 512 frames import 1 block, 2048 import 2. A restart counts 500 frames extra, so 1600
        // frames import 2 blocks instead of 1.
        int32_t blocks = frames / kBlock + 1;
        if (restart) {
            blocks = (frames + 500) / kBlock + 1;
        } else {
            // The three band rings are pushed and popped by equal amounts, so the first speaks for
            // them. At 4500 waiting frames nothing is held back; 4608 drops one block, so a
            // 512-frame call imports none and lives off the rings; 6548 drops two.
            const int32_t F = io->bandRing[0].written[0] - io->bandRing[0].readCount[0];
            if (F > kFillLimit) blocks = std::max(0, blocks - ((F - kFillLimit) / kBlock + 1));
        }
        const int32_t d1 = s->fir[0].delay, d2 = s->fir[1].delay;
        std::vector<float> split[3];
        for (auto& v : split) v.resize(2 * kBlock);
        for (int32_t b = 0; b < blocks; ++b) {
            const bool first = restart && b == 0;
            float* in = s->inputFloats.data();
            ReadEnhancerBlock(e, in, kBlock, isFloat, first);
            PushPreview(kBlock, in, 0, first, false, &io->dryRing, 0);
            for (int32_t l = 0; l < 2; ++l) {
                float *x = s->lane[0].data(), *low = s->lane[1].data(), *rest = s->lane[2].data();
                float *mid = s->lane[3].data(), *high = s->lane[4].data();
                for (int32_t t = 0; t < kBlock; ++t) x[t] = in[2 * t + l];
                // The second crossover works on the remainder of the first, so the order of the
                // two calls matters. Low comes out d1 frames late, mid and high d1 + d2: with
                // delays of 250 and 150 that is 250 against 400 frames. FFT convolution is an
                // option for the first crossover; the second runs in direct form.
                RunCrossover(&s->fir[0], l, s->design.fastConvolution == 1, x, low, rest, kBlock);
                RunCrossover(&s->fir[1], l, false, rest, mid, high, kBlock);
                for (int32_t t = 0; t < kBlock; ++t) {
                    split[0][2 * t + l] = low[t];
                    split[1][2 * t + l] = mid[t];
                    split[2][2 * t + l] = high[t];
                }
            }
            // Each band goes back into line with the input by the delay of its filters.
            PushPreview(kBlock, split[0].data(), d1, first, false, rings[0], 0);
            PushPreview(kBlock, split[1].data(), d1 + d2, first, false, rings[1], 0);
            PushPreview(kBlock, split[2].data(), d1 + d2, first, false, rings[2], 0);
            for (int32_t& r : s->design.redesigned) r = 0;
        }
        for (int32_t k = 0; k < 3; ++k) PopPreview(frames, s->bandOut[k].data(), restart, false, rings[k], 0);
        int32_t soloOn = 0, soloBand = 0;
        // Bypass skips the adjustments and the solo, but the split, the rings and the sum still
        // run, so switching it does not disturb the stream.
        if (!bypassed) {
            for (int32_t k = 0; k < 3; ++k) {
                // Parameters lie in runs of three by band: the lowest band takes 12, 15 and 20,
                // the highest 14, 17 and 22.
                StereoWidthBalance(s->bandOut[k].data(), frames, Param(e, 12 + k), Param(e, 15 + k), stereoMode,
                                   oldVip);
                const float g = Param(e, 20 + k);
                if (std::fabs(g) > 1e-6f) ScaleDb(s->bandOut[k].data(), static_cast<int32_t>(values), g);
            }
            soloOn = Param(e, 10) >= 0.5f ? 1 : 0;
            soloBand = static_cast<int32_t>(Param(e, 11));
        }
        // The sum of the three bands, or the solo band alone.
        for (size_t i = 0; i < values; ++i) {
            // A solo number outside 1..3 gives silence rather than the full sum. The number was
            // cut to an integer, so 2.9 selects band 2.
            if (soloOn == 1)
                s->mixOut[i] = soloBand >= 1 && soloBand <= 3 ? s->bandOut[soloBand - 1][i] : 0.0f;
            else
                s->mixOut[i] = s->bandOut[0][i] + s->bandOut[1][i] + s->bandOut[2][i];
        }
        WriteEnhancerBlock(e, s->mixOut.data(), frames, isFloat);
        return;
    }
    // Without the split, the host's frames are read, adjusted and written directly, with no ring
    // or filter delay. The settings come from the middle band: 13, 16 and 21.
    s->bandOut[0].resize(std::max(s->bandOut[0].size(), values));
    float* whole = s->bandOut[0].data();
    ReadEnhancerBlock(e, whole, frames, isFloat, restart);
    if (!bypassed) {
        StereoWidthBalance(whole, frames, Param(e, 13), Param(e, 16), stereoMode, oldVip);
        const float g = Param(e, 21);
        if (std::fabs(g) > 1e-6f) ScaleDb(whole, static_cast<int32_t>(values), g);
    }
    WriteEnhancerBlock(e, whole, frames, isFloat);
}

void StopStereoEnhancer(DSPA_Engine* e, bool force) {
    // A forced stop (the effect goes away) frees the buffer set and ends the design
    // and filter states too.
    if (force && e) {
        // Has to come before the state is dropped, since it finds the vectors and the ring list
        // through that state. The next processed block then starts with a new state, a new design
        // and a restart.
        FreeEnhancerBuffers(e, false);
        DropEngineKernelState(e);
    }
    // An unforced stop does just this part: the rings are emptied, while the design, the filter
    // histories and the buffers stay for the next start.
    if (auto* io = e ? e->Block<EffectIo>(kSlotChannelIo) : nullptr) {
        for (auto& ring : io->bandRing) ResetPreviewChannel(&ring, 0);
        ResetPreviewChannel(&io->dryRing, 0);
    }
}
