// Preview ring operations and the multiband dynamics engine: crossover FIR
// states, the band split into the rings, the band dynamics and the band sum.
#include "DSP/dynamics/DSPA_MultibandEngines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/AudioParameter.h"
#include "DSP/dynamics/DSPA_AllComps_AEC.h"
#include "DSP/dynamics/DSPA_DynamicsKernels.h"
#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "engine/base/Locks.h"
#include "audio/kernels/DynamicsBlock.h"
#include "engine/SharedTypes.h"
#include "platform/dsp/Filters.h"

namespace {

// Splits audio into up to four bands with FIR crossovers, runs look-ahead dynamics on each band
// and sums them again. ProcessMultiband drives this: it imports fixed-size blocks, sends each lane
// through a cascade in which the high output of one crossover feeds the next, and pushes the bands
// and the dry input into preview rings. It then pops the host's block from the rings for dynamics,
// sum and export, so import size and host block size are independent. Design and filter histories
// live in the engine's MultibandEngineState, and a design must exist before filtering.
void Push(int32_t frames, const float* values, int32_t delay, int32_t offset, bool restart, bool oneValuePerFrame,
          PreviewRingSet* ring, int32_t ch) {
    if (!ring || ch < 0 || ch >= kDspChannels || ring->length <= 0) return;
    float* base = ring->channel[ch].data;
    // A restart here rewinds the write side only; PopPreview or ResetPreviewChannel rewinds the
    // read side.
    if (restart) {
        ring->write[ch] = 0;
        ring->written[ch] = 0;
    }
    const int32_t len = ring->length;
    const int32_t n = oneValuePerFrame ? frames : 2 * frames;
    const int32_t d = oneValuePerFrame ? delay : 2 * delay;
    int32_t stored = 0;
    for (int32_t i = 0; i < n; ++i) {
        // The values land `delay` frames behind the write position, wrapped into the ring. With a
        // length of 10, a write position of 1 and d = 3, the target -2 becomes 8.
        int32_t target = ring->write[ch] - d;
        while (target < 0) target += len;
        // The offset counts single values; unlike the delay it is not doubled for two-value
        // frames.
        if (offset) {
            target += offset;
            while (target >= len) target -= len;
        }
        if (base && values) {
            base[target] = values[i];
            ++stored;
        }
        // The position advances even when there is nothing to store, but only stored values enter
        // the count below.
        if (++ring->write[ch] >= len) ring->write[ch] = 0;
    }
    // `written` counts frames, like `readCount`, so their difference is the number of frames
    // waiting in the ring.
    ring->written[ch] += oneValuePerFrame ? stored : stored / 2;
}

}  // namespace

void PushPreview(int32_t frames, const float* values, int32_t delay, bool restart, bool oneValuePerFrame,
                 PreviewRingSet* ring, int32_t ch) {
    Push(frames, values, delay, 0, restart, oneValuePerFrame, ring, ch);
}

void PushPreviewAt(int32_t frames, const float* values, int32_t delay, int32_t offset, bool restart,
                   bool oneValuePerFrame, PreviewRingSet* ring, int32_t ch) {
    Push(frames, values, delay, offset, restart, oneValuePerFrame, ring, ch);
}

// Copies the next frames out of the ring. The fill level is not checked, so the caller must have
// pushed enough beforehand; otherwise older ring contents are returned.
void PopPreview(int32_t frames, float* values, bool restart, bool oneValuePerFrame, PreviewRingSet* ring, int32_t ch) {
    if (!ring || ch < 0 || ch >= kDspChannels || ring->length <= 0) return;
    DSPLock lock(1, "DSPA_MultibandEngines", __LINE__);
    // Without the lock nothing moves: the output and the read position stay as they were, and a
    // requested restart does not happen either.
    if (lock.Failed()) return;
    if (restart) {
        ring->read[ch] = ring->blockRead[ch] = 0;
        ring->readCount[ch] = ring->blockReadCount[ch] = 0;
    }
    // Keeps where this block starts before the read position advances, so the block can still be
    // located in the ring afterwards.
    ring->blockReadCount[ch] = ring->readCount[ch];
    ring->blockRead[ch] = ring->read[ch];
    const float* base = ring->channel[ch].data;
    const int32_t n = oneValuePerFrame ? frames : 2 * frames;
    for (int32_t i = 0; i < n; ++i) {
        if (base && values) values[i] = base[ring->read[ch]];
        if (++ring->read[ch] >= ring->length) ring->read[ch] = 0;
    }
    ring->readCount[ch] += frames;
}

// Rewinds positions and counts only; the old samples stay in the buffer until they are
// overwritten.
void ResetPreviewChannel(PreviewRingSet* ring, int32_t ch) {
    if (!ring || ch < 0 || ch >= kDspChannels) return;
    ring->write[ch] = ring->read[ch] = ring->blockRead[ch] = 0;
    ring->written[ch] = ring->readCount[ch] = ring->blockReadCount[ch] = 0;
}

// Adds the bands, or copies a single one when muteFlag is 1. A null band counts as silence in the
// sum.
void SumBands(float* out, const float* const* bands, int32_t bandCount, int32_t frames, bool oneValuePerFrame,
              int32_t muteFlag, int32_t soloBand) {
    if (!out || !bands || bandCount < 2 || bandCount > 4 || frames <= 0) return;
    const int32_t n = oneValuePerFrame ? frames : 2 * frames;
    if (muteFlag == 1) {
        // Solo numbers count from the lowest band (1) to the highest (4).
        int32_t index = -1;
        // The top band answers to 4 whatever the band count. With three bands, solo 2 picks
        // bands[1], solo 4 picks bands[2], and solo 3 picks nothing.
        switch (soloBand) {
            case 1: index = 0; break;
            case 2: index = bandCount >= 3 ? 1 : -1; break;
            case 3: index = bandCount == 4 ? 2 : -1; break;
            case 4: index = bandCount - 1; break;
            default: break;
        }
        // A solo number without a band leaves `out` untouched; in ProcessMultiband it then still
        // holds the dry input popped earlier.
        if (index < 0 || !bands[index]) return;
        for (int32_t i = 0; i < n; ++i) out[i] = bands[index][i];
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        float s = 0.0f;
        for (int32_t k = 0; k < bandCount; ++k) s += bands[k] ? bands[k][i] : 0.0f;
        out[i] = s;
    }
}

// `first` and `end` are frame numbers, with `end` excluded. Each output depends only on the inputs
// at the same index, so `out` may be the same buffer as `a` or `b`.
void MixTwoSignals(float* out, const float* a, const float* b, float gainA, float gainB, float master, int32_t first,
                   int32_t end, bool oneValuePerFrame) {
    if (!out || !a || !b) return;
    const int32_t v = oneValuePerFrame ? 1 : 2;
    for (int32_t i = first * v; i < end * v; ++i) out[i] = master * (gainB * b[i] + gainA * a[i]);
}

// --- the multiband dynamics engine ---

namespace {

// Makes the buffer hold at least `floats` floats; its contents are not kept when it grows.
bool EnsureFloats(DspBuf* b, int64_t floats) {
    if (b->data && b->bytes >= floats * 4) return true;
    DspBufFree(b);
    return DspBufAlloc(b, std::max<int64_t>(floats, 1));
}

// What the multiband engine keeps between blocks. tapsOwn repeats the designed taps for the case
// that the effect offers no usable coefficient buffer.
struct MultibandEngineState : KernelStateBase {
    MultibandCrossover design{};
    float tapsOwn[3][MultibandCrossover::kTaps] = {};
    bool designed = false;
    int32_t designedMode = 0;
    CrossoverDisplay display{};
    CrossoverFir fir[3];
    // The layout the filter histories were built for; ProcessMultiband restarts when the current
    // layout differs.
    int32_t lanes = 0, valuesPerFrame = 1;
    std::vector<float> lane[8];  // per stage: one lane of a 2048-frame block
};

MultibandEngineState* State(DSPA_Engine* e, bool create) {
    return EngineKernelState<MultibandEngineState>(e, create);
}

// Modes 1, 2 and 3 split into two, three and four bands, and mode 4 leaves the signal whole. The
// fraction is cut off, and values outside 1 to 4 fall back to 3.
int32_t BandModeOf(float filterType) {
    const int32_t m = static_cast<int32_t>(filterType);
    return m >= 1 && m <= 4 ? m : 3;  // 0 splits into four bands as well
}

// The taps of crossover k: the effect's coefficient buffer, else the engine's own.
const float* TapsOf(DSPA_Engine* e, MultibandEngineState* s, int32_t k, CAudioParameterBuffer** held) {
    *held = nullptr;
    // A usable buffer is returned through `held` without being unlocked, and the caller unlocks it
    // once the taps are copied. An empty or short buffer is unlocked here and the engine's own
    // taps are used.
    if (CAudioEffect* fx = e->Effect(kSlotMultibandEffect))
        if (CAudioParameterBuffer* b = fx->GetParameterBuffer(k)) {
            if (b->GetData() && b->GetByteSize() >= 4 * MultibandCrossover::kTaps) {
                *held = b;
                return reinterpret_cast<const float*>(b->GetData());
            }
            b->Unlock();
        }
    return s->tapsOwn[k];
}

float P(DSPA_Engine* e, const char* name) { return GetMultibandFilterParameter(e->Link(), name); }
float G(DSPA_Engine* e, const char* name) { return GetMultibandGlobalParameter(e->Link(), name); }

// Decibels of amplitude: 20 dB multiplies by 10, -20 dB by 0.1.
void ScaleDb(float* v, int32_t n, float db) {
    const float g = static_cast<float>(std::pow(10.0, db / 20.0));
    for (int32_t i = 0; i < n; ++i) v[i] *= g;
}

}  // namespace

// Forms the high band as the delayed input minus the low band. The delay must equal the low
// filter's own latency, otherwise the two do not line up and the difference is no longer the
// complement.
void SubtractDelayed(int32_t first, int32_t count, const float* in, const float* low, float* out, int32_t delay,
                     float* line, int32_t* pos, float gain) {
    if (!in || !low || !out || count <= 0) return;
    // The gain is applied squared: 0.5 scales the result by 0.25.
    const float g2 = gain * gain;
    for (int32_t i = first; i < first + count; ++i) {
        float delayed = in[i];
        if (delay > 0 && line && pos) {
            // The slot holds the input from `delay` values ago, so it has to be read before the
            // new value replaces it.
            delayed = line[*pos];
            line[*pos] = in[i];
            if (++*pos >= delay) *pos = 0;
        }
        const float v = delayed - low[i];
        out[i] = gain != 1.0f ? v * g2 : v;
    }
}

void PrepareCrossoverFir(CrossoverFir* f, const float* taps, int32_t order, int32_t lanes) {
    *f = CrossoverFir{};
    // Unusable arguments leave an order of 0, which RunCrossover treats as no filter.
    if (!taps || order <= 0 || lanes <= 0) return;
    // A zero first tap: the output is the low band (order + 1) / 2 frames late.
    std::vector<float> t(static_cast<size_t>(order) + 1, 0.0f);
    std::copy(taps, taps + order, t.begin() + 1);
    f->order = order;
    // With symmetric taps of order 101 the centre is at index 50; the leading zero moves it to 51,
    // which is (101 + 1) / 2.
    f->delay = (order + 1) / 2;
    plat::dsp::FirInit(&f->taps, t.data(), order + 1);
    f->line.assign(static_cast<size_t>(lanes), plat::dsp::FirDelay{});
    for (auto& d : f->line) plat::dsp::FirInitDelay(&f->taps, &d);
    // Both filter forms are prepared for every lane, so RunCrossover can choose between them per
    // call. The fast one is set up for blocks of kMultibandBlock values.
    f->fast.assign(static_cast<size_t>(lanes), plat::dsp::FastFir{});
    for (auto& ff : f->fast) plat::dsp::FastFirInit(&ff, t.data(), order + 1, kMultibandBlock);
    f->rest.assign(static_cast<size_t>(lanes) * f->delay, 0.0f);
    f->restPos.assign(static_cast<size_t>(lanes), 0);
}

// Splits one lane into low and high so that both add up to the input, delayed by f->delay. The
// direct and the fast filter keep separate histories, so a lane should stay with one of them until
// the next prepare.
void RunCrossover(CrossoverFir* f, int32_t lane, bool fast, const float* in, float* low, float* high, int32_t n) {
    if (f->order <= 0 || lane < 0 || lane >= static_cast<int32_t>(f->line.size())) {
        // Without a filter the low band is silent and the high band carries the whole input, which
        // keeps the sum intact.
        std::fill(low, low + n, 0.0f);
        std::copy(in, in + n, high);
        return;
    }
    if (fast)
        plat::dsp::FastFirFilter(&f->fast[lane], in, low, n);
    else
        plat::dsp::FirFilter(&f->taps, &f->line[lane], in, low, n);
    // Each lane owns its own stretch of `delay` values in the shared buffer.
    float* line = f->delay > 0 ? f->rest.data() + static_cast<size_t>(lane) * f->delay : nullptr;
    SubtractDelayed(0, n, in, low, high, f->delay, line, &f->restPos[lane], 1.0f);
}

// Rebuilds all three crossovers from the current taps with empty histories and records the layout
// they fit.
void PrepareMultibandFirStates(DSPA_Engine* e, bool oneValuePerFrame, int32_t channelCount) {
    MultibandEngineState* s = State(e, true);
    if (!s) return;
    const int32_t vpf = oneValuePerFrame ? 1 : 2;
    s->valuesPerFrame = vpf;
    s->lanes = std::clamp(channelCount, 0, kDspChannels) * vpf;
    for (int32_t k = 0; k < 3; ++k) {
        // The limit keeps the copy of the taps inside their array. An order of 0 passes null taps
        // on, and the crossover then lets everything through as high band.
        const int32_t order = std::clamp(s->design.order[k], 0, MultibandCrossover::kTaps);
        CAudioParameterBuffer* held = nullptr;
        const float* taps = order > 0 ? TapsOf(e, s, k, &held) : nullptr;
        PrepareCrossoverFir(&s->fir[k], taps, order, s->lanes);
        if (held) held->Unlock();
    }
}

namespace {
CrossoverRequest MultibandCrossoverRequest(DSPA_Engine* e) {
    CrossoverRequest r{};
    // The setting counts from 0 and the request from 1: 0 becomes 1, and 3 or more becomes 4.
    r.quality = std::clamp(static_cast<int32_t>(P(e, "Quality")) + 1, 1, 4);
    r.freq[0] = static_cast<int32_t>(P(e, "freq1"));
    r.freq[1] = static_cast<int32_t>(P(e, "freq2"));
    r.freq[2] = static_cast<int32_t>(P(e, "freq3"));
    r.slope = P(e, "Flankensteilheit");
    r.bandMode = BandModeOf(P(e, "FilterType"));
    r.useOldDesign = GetMultibandParameterById(e->Link(), 140) > 0.5f;
    return r;
}
}  // namespace

void FixMultibandCrossoverLengths(DSPA_Engine* e, double rate) {
    CAudioEffect* fx = e ? e->Effect(kSlotMultibandEffect) : nullptr;
    if (!fx || rate <= 0.0) return;
    // The lengths alone: the engine's own filters and their redesign marks stay as they are.
    int32_t order[3];
    MultibandCrossoverOrders(MultibandCrossoverRequest(e), rate, order);
    for (int32_t k = 0; k < 3; ++k) fx->SetParameterValue(64 + k, static_cast<float>(order[k]), false, false);
}

// Designs the crossovers from the current settings, publishes orders, taps and band factors to the
// effect, and then rebuilds the filter states.
void DesignMultibandCrossover(DSPA_Engine* e, double rate, bool deferDesign, int32_t channels) {
    if (!e || rate <= 0.0) return;
    MultibandEngineState* s = State(e, true);
    CAudioEffect* fx = e->Effect(kSlotMultibandEffect);
    const CrossoverRequest r = MultibandCrossoverRequest(e);
    const int32_t mode = r.bandMode;
    DesignMultibandCrossover(&s->design, r, rate, deferDesign);
    for (int32_t k = 0; k < 3; ++k)
        if (fx) fx->SetParameterValue(64 + k, static_cast<float>(s->design.order[k]), false, false);
    // A deferred call ends with the orders published; the engine's own taps, the display, the
    // `designed` mark and the filter states are left as they were.
    if (deferDesign) return;
    // The taps go to the effect's coefficient buffers, which the engine filters with.
    for (int32_t k = 0; k < 3; ++k) {
        std::copy(std::begin(s->design.taps[k]), std::end(s->design.taps[k]), s->tapsOwn[k]);
        if (CAudioParameterBuffer* b = fx ? fx->GetParameterBuffer(k) : nullptr) {
            if (b->GetData() && b->GetByteSize() >= 4 * MultibandCrossover::kTaps)
                std::memcpy(b->GetData(), s->design.taps[k], 4 * MultibandCrossover::kTaps);
            b->Unlock();
        }
    }
    MultibandCrossoverDisplay(&s->design, mode, rate, &s->display);
    // These band factors return in ProcessMultiband as the input scale of each band's dynamics.
    for (int32_t b = 0; b < s->display.bands; ++b)
        if (fx) fx->SetParameterValue(60 + b, s->display.factor[b], false, false);
    s->designed = true;
    s->designedMode = mode;
    // This has to come last, because the filter states are built from the taps just stored.
    PrepareMultibandFirStates(e, e->MonoLayout() == 1, channels);
}

// Null until a full design has run. The result points into the engine's kernel state and is gone
// once that state is dropped.
const CrossoverDisplay* MultibandDisplay(DSPA_Engine* e) {
    MultibandEngineState* s = e ? State(e, false) : nullptr;
    return s && s->designed ? &s->display : nullptr;
}

void ProcessMultiband(DSPA_Engine* e, bool isFloat, bool restart, int32_t n) {
    auto* cw = e ? e->Block<ChannelWork>(kSlotCrossover) : nullptr;
    auto* io = e ? e->Block<EffectIo>(kSlotChannelIo) : nullptr;
    if (!cw || !io || n <= 0) return;
    CAudioEffect* fx = e->Effect(kSlotMultibandEffect);
    const int32_t chs = std::clamp(e->ChannelCount(), 0, kDspChannels);
    if (chs <= 0) return;
    const bool ovpf = e->MonoLayout() == 1;
    const int32_t vpf = ovpf ? 1 : 2;
    MultibandEngineState* s = State(e, true);
    const int32_t mode = BandModeOf(P(e, "FilterType"));
    cw->bandMode = mode;
    // A new split needs new filters, and the rings still hold bands of the old one, so the stream
    // starts over.
    if (!s->designed || s->designedMode != mode) {
        const int32_t rate = fx && fx->GetSampleRate() > 0 ? fx->GetSampleRate() : 44100;
        DesignMultibandCrossover(e, rate, false, chs);
        restart = true;
    }
    if (s->lanes != chs * vpf || s->valuesPerFrame != vpf) restart = true;

    // 1-3: preview, crossover latency, blocks to import.
    const int32_t preview =
        G(e, "DisPrevFlag") != 0.0f ? 0 : static_cast<int32_t>(GetMultibandParameterById(e->Link(), 141));
    const int32_t* order = s->design.order;
    // The latency of the filter cascade in frames. Orders of 101, 51 and 25 in mode 3 give 50 + 25
    // + 12 = 87; mode 4 has no filters and stays at 0.
    int32_t h = 0;
    if (mode == 1) h = order[0] / 2;
    if (mode == 2) h = order[0] / 2 + order[1] / 2;
    if (mode == 3) h = order[0] / 2 + order[1] / 2 + order[2] / 2;
    const int32_t o = std::max(0, cw->previewFrames) + h;
    const int32_t bands = mode == 4 ? 1 : mode + 1;

    // The rings hold what is imported ahead of the block being read, and the bands
    // written behind the write position; rings too small for this block are made anew.
    const int32_t need = vpf * (o + h + 2 * n + 6048 + 3 * kMultibandBlock + 2 * (h + 1));
    PreviewRingSet* rings[5] = {&io->bandRing[0], &io->bandRing[1], &io->bandRing[2], &io->bandRing[3],
                                &io->dryRing};
    // One ring that is too short restarts all of them, since growing loses its contents and the
    // rings must stay aligned with each other.
    for (PreviewRingSet* ring : rings)
        if (ring->length < need) restart = true;
    bool ok = true;
    for (PreviewRingSet* ring : rings) {
        if (ring->length < need) ring->length = need;
        ring->capacity = ring->length / vpf;
        ring->previewLength = std::max(0, cw->previewFrames);
        // EnsureFloats stands before `&& ok` so that the remaining buffers are still tried after
        // one has failed.
        for (int32_t ch = 0; ch < chs; ++ch) ok = EnsureFloats(&ring->channel[ch], ring->length) && ok;
    }
    const int32_t blockValues = vpf * kMultibandBlock;
    for (int32_t ch = 0; ch < chs; ++ch) {
        ok = EnsureFloats(&cw->input[ch], blockValues) && EnsureFloats(&cw->sum[ch], int64_t{vpf} * n) && ok;
        for (int32_t b = 0; b < 4; ++b)
            ok = EnsureFloats(&cw->split[b][ch], blockValues) && EnsureFloats(&cw->band[b][ch], int64_t{vpf} * n) && ok;
    }
    if (!ok) return;
    if (restart) {
        for (PreviewRingSet* ring : rings)
            for (int32_t ch = 0; ch < chs; ++ch) ResetPreviewChannel(ring, ch);
        PrepareMultibandFirStates(e, ovpf, chs);  // fresh filter histories
    }

    int32_t B;
    if (restart) {
        // Enough blocks to cover the preview, the filter latency and the host block from empty
        // rings. With 2048-frame blocks, n = 512 and o = h = 0 this gives 2560 / 2048 + 1 = 2.
        B = (o + h + n + kMultibandBlock) / kMultibandBlock + 1;
    } else {
        B = n / kMultibandBlock + 1;
        // Band ring 0 is filled in every mode, so it can stand for the fill level of all rings in
        // use.
        const int32_t D = io->bandRing[0].written[0] - io->bandRing[0].readCount[0];
        const int32_t T = o + h + 6048;
        // The base count imports more than the host takes, so the rings fill up until this cuts it
        // back. For n = 512 the count is 1; once 100 frames above T are waiting, 100 / 2048 + 1 =
        // 1 is taken off and nothing is imported this time.
        if (D > T) B = std::max(0, B - ((D - T) / kMultibandBlock + 1));
    }

    float* input[kDspChannels] = {};
    for (int32_t ch = 0; ch < chs; ++ch) input[ch] = cw->input[ch].data;
    for (auto& v : s->lane) v.resize(kMultibandBlock);
    const int32_t d1 = s->fir[0].delay, d2 = s->fir[1].delay, d3 = s->fir[2].delay;
    for (int32_t blk = 0; blk < B; ++blk) {
        // Only the first block after a restart may rewind the rings; rewinding on later ones would
        // overwrite the blocks just pushed.
        const bool first = restart && blk == 0;
        ImportEffectBlock(e, fx, input, kMultibandBlock, isFloat, first);
        if (mode == 4) {
            for (int32_t ch = 0; ch < chs; ++ch) PushPreview(kMultibandBlock, input[ch], 0, first, ovpf, rings[0], ch);
        } else {
            for (int32_t ch = 0; ch < chs; ++ch) PushPreview(kMultibandBlock, input[ch], 0, first, ovpf, rings[4], ch);
            for (int32_t ch = 0; ch < chs; ++ch)
                for (int32_t l = 0; l < vpf; ++l) {
                    const int32_t lane = ch * vpf + l;
                    float* x = s->lane[0].data();
                    // The filters work on one lane at a time, so interleaved values are pulled
                    // apart here and put back together after the split.
                    for (int32_t t = 0; t < kMultibandBlock; ++t) x[t] = input[ch][t * vpf + l];
                    float *low1 = s->lane[1].data(), *high1 = s->lane[2].data();
                    RunCrossover(&s->fir[0], lane, cw->longFilter[0] == 1, x, low1, high1, kMultibandBlock);
                    float* out[4] = {low1, high1, nullptr, nullptr};
                    if (mode >= 2) {
                        float *low2 = s->lane[3].data(), *high2 = s->lane[4].data();
                        // The second crossover divides the high output of the first, so the bands
                        // come out in order from low to high.
                        RunCrossover(&s->fir[1], lane, mode == 3 && cw->longFilter[1] == 1, high1, low2, high2,
                                  kMultibandBlock);
                        out[1] = low2;
                        out[2] = high2;
                        if (mode == 3) {
                            float *low3 = s->lane[5].data(), *high3 = s->lane[6].data();
                            RunCrossover(&s->fir[2], lane, false, high2, low3, high3, kMultibandBlock);
                            out[2] = low3;
                            out[3] = high3;
                        }
                    }
                    for (int32_t b = 0; b < bands; ++b)
                        for (int32_t t = 0; t < kMultibandBlock; ++t) cw->split[b][ch].data[t * vpf + l] = out[b][t];
                }
            // Each band goes back into line with the dry input by the delay of the
            // filters it passed.
            const int32_t delays[4] = {d1, mode == 1 ? d1 : d1 + d2, mode == 2 ? d1 + d2 : d1 + d2 + d3,
                                       d1 + d2 + d3};
            // With delays of 51, 26 and 13 frames in mode 3, the bands are written 51, 77, 90 and
            // 90 frames back. The newest frames behind the write position are therefore incomplete
            // until the next block, which is why the import runs ahead by the filter latency.
            for (int32_t b = 0; b < bands; ++b)
                for (int32_t ch = 0; ch < chs; ++ch)
                    PushPreview(kMultibandBlock, cw->split[b][ch].data, delays[b], first, ovpf, rings[b], ch);
        }
        // Sits inside the block loop, so the redesign marks survive a call that imports nothing.
        for (int32_t& r : s->design.redesigned) r = 0;
    }

    // 6: the host block of every band (and of the dry input).
    for (int32_t b = 0; b < bands; ++b)
        for (int32_t ch = 0; ch < chs; ++ch) PopPreview(n, cw->band[b][ch].data, restart, ovpf, rings[b], ch);
    // The dry ring is read in step with the bands even when bypass is off, so both stay aligned
    // when it is switched. Mode 4 never fills this ring.
    if (mode != 4)
        for (int32_t ch = 0; ch < chs; ++ch) PopPreview(n, cw->sum[ch].data, restart, ovpf, rings[4], ch);

    // 7: the look-ahead dynamics of every band, with its own state and input factor.
    const bool bypassed = G(e, "bypflag") != 0.0f;
    if (!bypassed) {
        struct Run {
            int32_t band, state, factorId;
        };
        // Two bands: the design measures two responses and stores their factors in
        // "faktor1" and "faktor2"; "faktor3" may be left from an earlier split.
        static const Run kTwo[] = {{0, 0, 60}, {1, 3, 61}};
        // The top band uses dynamics state 3 in every split, matching its number 4 in the editor,
        // while the factors follow the order of the bands. With three bands, band index 2
        // therefore takes state 3 and factor 62.
        static const Run kThree[] = {{0, 0, 60}, {1, 1, 61}, {2, 3, 62}};
        static const Run kFour[] = {{0, 0, 60}, {1, 1, 61}, {2, 2, 62}, {3, 3, 63}};
        static const Run kOne[] = {{0, 0, -1}};
        const Run* runs = mode == 1 ? kTwo : mode == 2 ? kThree : mode == 3 ? kFour : kOne;
        const int32_t count = ovpf ? n / 2 : n;
        for (int32_t i = 0; i < bands; ++i) {
            const Run& r = runs[i];
            auto* state = e->Block<DynamicsBlock>(kSlotDynamicsBlocks + r.state);
            // A band without a dynamics block goes into the sum unprocessed and unscaled.
            if (!state) continue;
            float* ptr[kDspChannels] = {};
            for (int32_t ch = 0; ch < chs; ++ch) ptr[ch] = cw->band[r.band][ch].data;
            const float scale = r.factorId < 0 ? 1.0f : GetMultibandParameterById(e->Link(), r.factorId);
            DynamicsLookAheadKernel(state, ptr, count, ovpf, scale, preview, rings[r.band], chs);
        }
    }

    // 8: the sum of the bands (or the solo band, or the dry input when bypassed).
    const float gain = G(e, "vol");
    const int32_t values = vpf * n;
    for (int32_t ch = 0; ch < chs; ++ch) {
        float* out = mode == 4 ? cw->band[0][ch].data : cw->sum[ch].data;
        // When a split is bypassed, `out` already holds the dry input from the dry ring, delayed
        // like the bands, so nothing is summed over it.
        if (mode != 4 && !bypassed) {
            const float* b[4] = {cw->band[0][ch].data, cw->band[1][ch].data, cw->band[2][ch].data,
                                 cw->band[3][ch].data};
            SumBands(out, b, bands, n, ovpf, static_cast<int32_t>(P(e, "MuteFlag")),
                     static_cast<int32_t>(P(e, "Band")));
        }
        // A gain of practically 0 dB is skipped, and a bypassed split leaves at the level it came
        // in.
        if (std::fabs(gain) >= 1e-6f && !(mode != 4 && bypassed)) ScaleDb(out, values, gain);
        ExportEffectBlock(e, out, n, isFloat, ovpf, ch);
    }
    cw->appliedBandMode = mode;
}

// Rewinds all preview rings. An unforced stop keeps the design and the filters, so the next start
// need not design again.
int32_t StopMultiband(DSPA_Engine* e, bool force) {
    // A forced stop (the effect goes away) ends the design and filter states too.
    if (force && e) DropEngineKernelState(e);
    auto* io = e ? e->Block<EffectIo>(kSlotChannelIo) : nullptr;
    if (!io) return 0;
    for (int32_t ch = 0; ch < kDspChannels; ++ch) {
        for (auto& ring : io->bandRing) ResetPreviewChannel(&ring, ch);
        ResetPreviewChannel(&io->dryRing, ch);
    }
    return 0;
}

// Puts the four band dynamics into a defined starting state. The order matters: the defaults come
// first because they would overwrite the settings, and the reset comes last so that it starts from
// the settings in force.
void PrepareBandDynamics(DSPA_Engine* e) {
    if (!e) return;
    const bool effect = e->Effect(kSlotMultibandEffect) != nullptr;
    for (int32_t n = 0; n < 4; ++n)
        if (auto* d = e->Block<DynamicsBlock>(kSlotDynamicsBlocks + n); d && effect) {
            *d = DefaultDynamicsBlock();
            d->shapingTable = nullptr;
        }
    // The band settings through the engine's own move, then every state from rest.
    if (effect) e->SyncBandDynamics();
    // The reset runs even without an effect; the blocks then keep their previous settings.
    for (int32_t n = 0; n < 4; ++n)
        if (auto* d = e->Block<DynamicsBlock>(kSlotDynamicsBlocks + n)) ResetDynamicsBlock(d);
}
