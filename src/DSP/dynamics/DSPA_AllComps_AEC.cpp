// The dynamics effect's block path: import and export of effect blocks, the
// preview line that gives the kernel its look-ahead, and the look-ahead kernel.
#include "DSP/dynamics/DSPA_AllComps_AEC.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioEffects/core/AEChannelBuffers.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/EffectRunState.h"
#include "DSP/dynamics/Compr.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/dynamics/DSPA_MultibandEngines.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "audio/kernels/DynamicsBlock.h"
#include "engine/base/Locks.h"

namespace {

// Makes the buffer hold at least `floats` floats; its contents are not kept when it grows.
bool EnsureBuf(DspBuf* b, int64_t floats) {
    // The size check counts four bytes to a float. A buffer that is already large enough is kept
    // as it is.
    if (b->data && b->bytes >= floats * 4) return true;
    DspBufFree(b);
    return DspBufAlloc(b, std::max<int64_t>(floats, 1));
}

// Keeps the engine's channel count within the arrays of kDspChannels entries that are indexed with
// it below.
int32_t ClampChannels(int32_t n) { return std::clamp(n, 0, kDspChannels); }

// The peak of `values` values of each channel buffer on the 16-bit scale, in dB (-100 for silence).
float BlockPeakDb(float* const* channels, int32_t count, int32_t values) {
    float peak = 0.0f;
    for (int32_t ch = 0; ch < count; ++ch)
        for (int32_t i = 0; channels[ch] && i < values; ++i) peak = std::max(peak, std::fabs(channels[ch][i]));
    // A peak of 3276.8 gives 20 * log10(0.1) = -20 dB. A zero peak never reaches the logarithm,
    // and very faint blocks stop at the same -100 floor.
    return peak > 0.0f ? std::max(-100.0f, 20.0f * std::log10(peak / 32768.0f)) : -100.0f;
}

}  // namespace

int32_t FetchStreamInput(CAudioEffect* effect, void* buffer, int32_t bytes, int32_t frameBytes,
                         CAEChannelBuffers* channels) {
    if (!effect) return -3;
    EffectFillContext* ctx = effect->GetFillContext();
    if (ctx && frameBytes > 0) {
        // Bytes pulled so far become a frame number: 4096 bytes at 4 bytes a frame is frame 1024.
        // The test above also keeps a zero frame size out of the division.
        ctx->position = static_cast<int32_t>(effect->GetInputPosition() / static_cast<uint32_t>(frameBytes));
        ctx->contextFlags |= kFillAtStreamPosition;
    }
    const int32_t r = effect->FetchInput(buffer, bytes, channels);
    // The flag covers this one pull and is cleared whether or not the pull succeeded.
    if (ctx) ctx->contextFlags &= ~kFillAtStreamPosition;
    return r;
}

void ImportEffectBlock(DSPA_Engine* e, CAudioEffect* effect, float* const* channels, int32_t frames, bool isFloat,
                       bool restart) {
    (void)restart;  // the effect's input runs on; the preview ring carries the restart
    if (!e || !effect || !channels || frames <= 0) return;
    // Only the convolution effect's input is pulled under the DSP lock.
    DSPLock lock(effect->GetEffectId() == 240 ? 1 : 0, "DSPA_AllComps_AEC", __LINE__);
    const int32_t count = ClampChannels(e->ChannelCount());
    // Two values a frame when MonoLayout is 0, otherwise one: 512 stereo frames of 16-bit material
    // give n = 1024 and 2048 bytes for each channel buffer.
    const int32_t n = e->MonoLayout() == 0 ? 2 * frames : frames;
    const int32_t bytes = n * (isFloat ? 4 : 2);
    if (lock.Failed()) {
        // Without the lock the stream is not pulled: the block is silence.
        for (int32_t ch = 0; ch < count; ++ch)
            if (channels[ch]) std::fill(channels[ch], channels[ch] + n, 0.0f);
        return;
    }
    if (count == 1) {
        if (!channels[0]) return;
        FetchStreamInput(effect, channels[0], bytes, bytes / frames, nullptr);  // a failed pull reads as silence
    } else {
        CAEChannelBuffers set;
        set.Init();
        for (int32_t ch = 0; ch < count; ++ch)
            if (channels[ch]) set.AddChannel(ch, channels[ch], bytes);
        // A null channel buffer leaves the set short of the engine's count. The return comes
        // before the pull, so the stream does not move on.
        if (set.GetCount() != count) return;
        FetchStreamInput(effect, nullptr, bytes, bytes / frames, &set);
    }
    // Converted in place, from the end: a float never overwrites a 16-bit value not yet read.
    for (int32_t ch = 0; ch < count; ++ch) {
        float* f = channels[ch];
        if (!f) continue;
        if (isFloat) {
            for (int32_t i = 0; i < n; ++i) f[i] *= 32768.0f;
        } else {
            const int16_t* s = reinterpret_cast<const int16_t*>(f);
            for (int32_t i = n - 1; i >= 0; --i) f[i] = static_cast<float>(s[i]);
        }
    }
}

void ExportEffectBlock(DSPA_Engine* e, const float* values, int32_t frames, bool isFloat, bool oneValuePerFrame,
                       int32_t ch) {
    auto* io = e ? e->Block<EffectIo>(kSlotChannelIo) : nullptr;
    if (!io || !values || ch < 0 || ch >= kDspChannels || frames <= 0) return;
    const int32_t n = oneValuePerFrame ? frames : 2 * frames;
    if (isFloat) {
        auto* out = static_cast<float*>(io->floatPtr[ch]);
        if (!out) return;
        // Undoes the import scale of 32768. Float output is not clamped, so values beyond full
        // scale pass through.
        for (int32_t i = 0; i < n; ++i) out[i] = values[i] * (1.0f / 32768.0f);
    } else {
        auto* out = static_cast<int16_t*>(io->shortPtr[ch]);
        if (!out) return;
        for (int32_t i = 0; i < n; ++i) {
            // Fractions are cut towards zero and the range is symmetric: 1234.9 becomes 1234 and
            // -40000 becomes -32767.
            const float t = std::trunc(values[i]);
            out[i] = static_cast<int16_t>(std::clamp(t, -32767.0f, 32767.0f));
        }
    }
}

// Splits the P + c frames of a restart into pieces of at most c frames, because the caller's input
// buffers hold no more than one block. Only the first piece of a long preview may be shorter than
// c; the others are full blocks.
int32_t RestartPieces(int32_t P, int32_t c, int32_t* pieces, int32_t maxPieces) {
    if (c <= 0 || maxPieces <= 0) return 0;
    P = std::max(P, 0);
    int32_t k, first;
    if (P <= c) {
        k = 2;
        first = c;
    } else {
        // With P = 1000 and c = 512, (3024 + 512) / 1024 gives k = 3 and first = 1000 - 512 = 488,
        // so the pieces 488, 512, 512 add up to 1512 = P + c. The 64-bit arithmetic keeps the
        // doubling from overflowing.
        k = static_cast<int32_t>((2LL * (P + c) + c) / (2LL * c));  // (P + c) / c rounded half up
        first = P + (2 - k) * c;
        // Rounding down can leave a first piece longer than a block, which is then split: P = 600
        // and c = 512 give k = 2 and first = 600, then k = 3 and first = 88.
        if (first > c) {
            ++k;
            first -= c;
        }
    }
    int32_t n = 0;
    auto add = [&](int32_t v) {
        // Pieces beyond maxPieces are left out, and the returned count covers the stored ones
        // only.
        if (n < maxPieces) pieces[n++] = v;
    };
    if (P <= c) {
        add(c);
        // With no preview this piece is 0 frames long but still counted; the caller skips it.
        add(P);
    } else {
        add(first);
        for (int32_t i = 1; i < k; ++i) add(c);
    }
    return n;
}

float CompressorTransferGain(const DynamicsBlock* d) {
    // The gate compares the peak gathered since the last countdown, on the 16-bit scale, and not
    // the normalised level. A closed gate returns 0 ahead of the curve and the make-up.
    if (d->gateThreshold > -100.0f && d->peak < d->gateLevel) return 0.0f;
    const float level = d->level;
    float t;
    if (level > d->knee) {
        // Modes 3 and 5 hold the output at the knee: knee 0.5 and level 0.8 give a gain of 0.625,
        // and 0.8 * 0.625 = 0.5.
        if (d->mode == 3 || d->mode == 5)
            t = d->knee / level;
        else if (d->mode == 7)
            t = (d->knee + (level - d->knee) / (d->ratio * (1.0f - d->knee))) / level;
        else
            t = (level * d->slope + d->offset) / level;
    } else {
        t = d->lowGain;
    }
    // Mode 5 scales the gain on both sides of the knee, so quiet blocks are raised as well.
    if (d->mode == 5) t *= d->makeup;
    return t;
}

void DynamicsLookAheadKernel(DynamicsBlock* state, float* const* channels, int32_t count, bool oneValuePerFrame,
                             float s, int32_t preview, PreviewRingSet* ring, int32_t channelCount) {
    if (!state || !channels || count <= 0) return;
    // The kernel works on a copy and stores it back at the end, so an early return leaves the
    // state as it was.
    DynamicsBlock d = *state;
    const int32_t chs = ClampChannels(channelCount);
    float N = static_cast<float>(d.interval), A = d.attackSamples, R = d.releaseSamples;
    // The stored lengths count two values a frame. With one value a frame they are halved so that
    // they last the same time.
    if (oneValuePerFrame) {
        N *= 0.5f;
        A *= 0.5f;
        R *= 0.5f;
    }
    // A ramp shorter than one value would divide by zero.
    A = std::max(A, 1.0f);
    R = std::max(R, 1.0f);
    // At least 1, since a reload of 0 would be decremented past zero and the countdown would miss
    // its trigger.
    const int32_t reload = std::max(1, static_cast<int32_t>(N));
    const int32_t ringLen = ring ? ring->length : 0;
    int32_t L = static_cast<int32_t>(2.0f * N);
    // The look-ahead is two intervals, cut to what the ring and the caller's preview allow: N =
    // 100 asks for 200 values, and a preview of 150 leaves 150. Without a ring it is 0.
    L = std::clamp(L, 0, std::max(0, std::min(ring ? ring->previewLength : 0, preview)));
    if (ringLen <= 0) L = 0;
    // Worked out afresh for each block from the threshold: -40 dB gives 327.67, in the same units
    // as the peak it is compared with.
    d.gateLevel = std::pow(10.0f, d.gateThreshold * 0.05f) * 32767.0f;
    const float G = std::pow(10.0f, d.outputGain * 0.05f);

    // Called once per value; each time the countdown runs out it sets a new linear gain ramp. By
    // default the previous peak sets the target, approached over R values. A higher new peak takes
    // over and uses A instead: from gain 1 to target 0.5 with A = 100 the step is -0.005. The
    // countdown must be positive on entry, as only reaching exactly zero triggers it.
    auto countdown = [&]() {
        if (--d.countdown != 0) return;
        d.countdown = reload;
        d.level = d.previousPeak / 32767.0f;
        float step = (CompressorTransferGain(&d) - d.gain) / R;
        if (d.peak > d.previousPeak) {
            d.level = d.peak / 32767.0f;
            step = (CompressorTransferGain(&d) - d.gain) / A;
        }
        if (std::fabs(step) < 1e-30f) step = 0.0f;
        d.gainStep = step;
        // Order matters here: the old peak is saved before it is replaced, and the current peak is
        // cleared only after the gate and the attack test have read it. Storing a peak also keeps
        // spareState off its -1 start mark.
        d.spareState = d.previousPeak;
        d.previousPeak = d.peak;
        d.peak = 0.0f;
    };
    auto ringValue = [&](int32_t ch, int32_t pos) -> float {
        const float* base = ring->channel[ch].data;
        return base ? base[pos] : 0.0f;
    };

    int32_t cursor[kDspChannels] = {};
    // A spareState of -1 marks a fresh start. The envelope first runs over the L preview values
    // without writing audio, so the gain has already begun to move when the first value is output.
    if (d.spareState == -1.0f) {
        d.spareState = 0.0f;
        for (int32_t i = 0; i < L; ++i) {
            for (int32_t ch = 0; ch < chs; ++ch)
                d.peak = std::max(d.peak, std::fabs(s * ringValue(ch, (ring->blockRead[ch] + i) % ringLen)));
            countdown();
            d.gain += d.gainStep;
        }
    }
    if (ring && ringLen > 0)
        for (int32_t ch = 0; ch < chs; ++ch) {
            // The detector reads L values beyond the block's read position, wrapping at the ring's
            // end: position 900 with L = 200 in a ring of 1000 starts at 100.
            cursor[ch] = (ring->blockRead[ch] + L) % ringLen;
            ring->blockReadCount[ch] += L;
        }
    const int32_t n = 2 * count;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t ch = 0; ch < chs; ++ch) {
            const float v = ringLen > 0 ? ringValue(ch, cursor[ch]) : (channels[ch] ? channels[ch][i] : 0.0f);
            // One peak is shared by all channels, so they receive the same gain and keep their
            // balance. The scale s acts on the detector only, not on the audio.
            d.peak = std::max(d.peak, std::fabs(s * v));
        }
        countdown();
        for (int32_t ch = 0; ch < chs; ++ch) {
            if (channels[ch]) channels[ch][i] = channels[ch][i] * d.gain * G;
            if (ringLen > 0 && ++cursor[ch] >= ringLen) cursor[ch] = 0;
        }
        // Advanced once per value position, after all channels have used the gain; inside the
        // channel loop the ramp would run faster with more channels.
        d.gain += d.gainStep;
    }
    if (ring)
        for (int32_t ch = 0; ch < chs; ++ch) ring->blockReadCount[ch] += n;
    *state = d;
}

void ProcessDynamics(DSPA_Engine* e, bool isFloat, bool restart, int32_t c) {
    if (!e || c <= 0) return;
    auto* cw = e->Block<ChannelWork>(kSlotCrossover);
    auto* io = e->Block<EffectIo>(kSlotChannelIo);
    auto* state = e->Block<DynamicsBlock>(104);
    if (!cw || !io || !state) return;
    CAudioEffect* effect = e->Effect(kSlotDynamicsEffect);
    const int32_t chs = ClampChannels(e->ChannelCount());
    const bool ovpf = e->MonoLayout() == 1;
    const int32_t vpf = ovpf ? 1 : 2;
    PreviewRingSet* ring = &io->bandRing[0];
    const int32_t P = std::max(0, cw->previewFrames);

    // The ring holds the preview and the block ahead of it; a ring too small for
    // this block length is made anew, which restarts the preview.
    const int32_t need = vpf * (P + 2 * c);
    bool ok = true;
    for (int32_t ch = 0; ch < chs; ++ch) {
        if (!ring->channel[ch].data || ring->channel[ch].bytes < int64_t{need} * 4 || ring->length < need) {
            restart = true;
        }
    }
    if (restart) {
        ring->length = std::max(ring->length, need);
        // EnsureBuf stands first in the condition so that each channel is still tried after one
        // has failed.
        for (int32_t ch = 0; ch < chs; ++ch) ok = EnsureBuf(&ring->channel[ch], ring->length) && ok;
        ring->capacity = ring->length / vpf;
    }
    ring->previewLength = P;
    float* work[kDspChannels] = {};
    float* input[kDspChannels] = {};
    for (int32_t ch = 0; ch < chs; ++ch) {
        ok = EnsureBuf(&cw->band[0][ch], int64_t{vpf} * c) && EnsureBuf(&cw->input[ch], int64_t{vpf} * c) && ok;
        work[ch] = cw->band[0][ch].data;
        input[ch] = cw->input[ch].data;
    }
    // Leaves before anything is pulled, so a failed allocation does not consume input.
    if (!ok) return;

    auto importAndPush = [&](int32_t frames, bool first) {
        if (frames <= 0) return;
        ImportEffectBlock(e, effect, input, frames, isFloat, first);
        for (int32_t ch = 0; ch < chs; ++ch) PushPreview(frames, input[ch], 0, first, ovpf, ring, ch);
    };
    if (restart) {
        for (int32_t ch = 0; ch < chs; ++ch) ResetPreviewChannel(ring, ch);
        int32_t pieces[64];
        const int32_t n = RestartPieces(P, c, pieces, 64);
        // Pulling P + c frames and then taking c out leaves P frames of preview in the ring. Later
        // blocks push c and take c, which keeps that lead constant.
        for (int32_t i = 0; i < n; ++i) importAndPush(pieces[i], i == 0);
    } else {
        importAndPush(c, false);
    }
    for (int32_t ch = 0; ch < chs; ++ch) PopPreview(c, work[ch], restart, ovpf, ring, ch);

    DSPA_ParamLink* link = e->Link();
    // Bypass skips only the kernel. The audio has already gone through the ring, so its delay is
    // the same with bypass on or off.
    if (GetDynamicsParameter(link, "bypass") == 0.0f) {
        const int32_t preview = GetDynamicsParameter(link, "DisPrevFlag") != 0.0f
                                    ? 0
                                    : static_cast<int32_t>(GetDynamicsParameter(link, "PrevLen"));
        // The kernel handles 2 * count values, so with one value a frame the count is half the
        // frames: 512 frames give 256.
        const int32_t count = ovpf ? c / 2 : c;
        // While the editor is open its meters show the block's input and output peaks
        // and the gain the kernel ends on.
        const DSPA_EditorObject* editor = e->Editor(kSlotDynamicsEditor);
        const bool metered = editor && editor->editorState[0] != 0;
        // Measured before the kernel runs, because it overwrites the work buffers in place.
        if (metered) DynamicsInputLevel.store(BlockPeakDb(work, chs, vpf * c));
        {
            // The editor's changes land between blocks (DSPA_Engine::SyncDynamicsBlock).
            DSPLock lock(1, "DSPA_AllComps_AEC", __LINE__);
            // Without the lock the block passes unprocessed.
            if (!lock.Failed()) {
                DynamicsLookAheadKernel(state, work, count, ovpf, 1.0f, preview, ring, chs);
                if (metered)
                    DynamicsReductionLevel.store(state->gain > 0.0f ? 20.0f * std::log10(state->gain) : -100.0f);
            }
        }
        if (ovpf) c = 2 * count;
        if (metered) DynamicsOutputLevel.store(BlockPeakDb(work, chs, vpf * c));
    }
    for (int32_t ch = 0; ch < chs; ++ch) ExportEffectBlock(e, work[ch], c, isFloat, ovpf, ch);
}

void StopDynamics(DSPA_Engine* e) {
    auto* io = e ? e->Block<EffectIo>(kSlotChannelIo) : nullptr;
    if (!io) return;
    // Goes over all kDspChannels rings and not just the engine's present channel count.
    for (int32_t ch = 0; ch < kDspChannels; ++ch) ResetPreviewChannel(&io->bandRing[0], ch);
}

namespace {
void DynamicsProcessHook(DSPA_Engine* e, bool isFloat, bool reinit, int32_t samples) {
    ProcessDynamics(e, isFloat, reinit, samples);
}
}  // namespace

void InstallDynamicsKernels() {
    // Sets only the two dynamics entries. InstallBandKernels fills other entries of the same
    // table, so neither undoes the other.
    DSPA_KernelHooks& k = GetDspKernelHooks();
    k.dynamicsProcess = DynamicsProcessHook;
    k.dynamicsStop = StopDynamics;
}
