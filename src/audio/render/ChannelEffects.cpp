// The channel effect order of tracks and the master slots: one interpreter per
// engine format walks the effect-order string of a channel and runs each stage.
#include "audio/render/ChannelEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/devices/Converters.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/kernels/MixKernels.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/RenderEngine.h"
#include "audio/play/PlayState.h"
#include "audio/render/RenderGlobals.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"

// Runs blocks of audio through the effect stages of tracks and of the master. The two track
// interpreters read up to 20 stage codes, ending early at a zero, and work in place on an
// interleaved stereo block or on one side of it. The master has no such loop here: its caller asks
// for one stage at a time, and the project comes from a thread-local pointer or from an engine
// hook. Effect state and plug-in hosts are reached through one shared hook table, where a missing
// entry skips its work. The reset and stop functions walk the same tracks, objects and slot lists
// around playback.
const uint8_t kFurtherChannelEffectOrder[10] = {kFxGain,       kFxDirectXPre, kFxEqualizer, kFxInsert,      kFxEchoReverb,
                                                kFxAuxSendPre, kFxVolume,     kFxDirectXPost, kFxAuxSendPost, 0};
// Read only while BounceMode or OfflineProcessing is set. A nonzero value then ends
// RunMasterEffectSlot at once, so the master volumes and the mono fold are skipped along with the
// effects.
int32_t NoMasterEffects = 0;
// Nonzero narrows the mono fold to projects of kind 2 that carry the flag 0x4000000; zero lets the
// bus's mono switch decide alone.
int32_t BounceMonoFoldOption = 0;

namespace {
// Starts with no functions set, so the code here tests an entry before it calls it. A new call
// through this table needs the same test.
ChannelEffectHooks g_hooks;
// The project whose master chain the calling thread pulls (see SetMasterSlotProject).
thread_local ProjektInfo* g_masterProject = nullptr;

// Limits to the 16-bit range and counts each limited sample in the counter the caller picks: 40000
// becomes 32767 and adds one, while 32767 itself passes uncounted.
int16_t Sat16(int32_t v, std::atomic<int32_t>& counter) {
    if (v > 32767) {
        counter++;
        return 32767;
    }
    if (v < -32768) {
        counter++;
        return -32768;
    }
    return static_cast<int16_t>(v);
}

// The width kernels the track's channel settings use (stride 1).
void Width16Kernel(int16_t* d, int32_t frames, int32_t amount) { StereoWidth16(d, frames, amount, 1); }
void WidthFloatKernel(float* d, int32_t frames, float percent) { StereoWidthFloat(d, frames, percent, 1); }
// The constructor of the one global object registers both kernels during static initialization, so
// no explicit setup call is needed.
struct InstallWidthKernels {
    InstallWidthKernels() { SetStereoWidthKernels(&Width16Kernel, &WidthFloatKernel); }
} g_installWidth;

// Channel 0 is the track's own block and 1 upwards are its further channels. The result is null
// without the hook, so callers test it before use.
ChannelEffectState* StateOf(ProjektInfo* pi, SampleInfo* track, int32_t channel) {
    return g_hooks.GetChannelState ? g_hooks.GetChannelState(pi, track, channel) : nullptr;
}
int32_t FurtherChannels(ProjektInfo* pi, SampleInfo* track) {
    if (!g_hooks.GetFurtherChannelCount) return 0;
    // The clamp bounds the loops over further channels and keeps the pointer array of the insert
    // stage, which has kMaxTrackChannels entries, from being overrun.
    return std::clamp(g_hooks.GetFurtherChannelCount(pi, track), 0, static_cast<int32_t>(kMaxTrackChannels));
}
void RunPlugins(void* dx, void* vst, void* data, int32_t bytes, int32_t frames, uint32_t vstFlags,
                const PluginAutomationRecord* automation = nullptr) {
    // The DirectX chain runs first and the VST list works on its result. The first is given a
    // length in bytes, the second in frames, so both must describe the same block.
    if (dx && g_hooks.RunDxChain) g_hooks.RunDxChain(dx, data, bytes);
    if (vst && g_hooks.RunVstList) g_hooks.RunVstList(vst, data, frames, vstFlags, automation);
}
// The automation record of a track's own block.
PluginAutomationRecord TrackAutomation(ProjektInfo* pi, SampleInfo* track, const TrackStageRequest* request) {
    PluginAutomationRecord a;
    a.project = pi;
    a.track = track;
    a.position = request ? static_cast<int32_t>(request->Position) : 0;
    // Without a request there is no play position to give, so the record carries position 0 and is
    // marked disabled.
    a.disabled = request ? 0 : 1;
    return a;
}
// A track's VST list: the one the track holds, else the one its channel state names.
void* TrackVstList(SampleInfo* track, ChannelEffectState* st) {
    if (track->si_Plugins) return track->si_Plugins;
    return st ? st->VstList : nullptr;
}
bool MasterEffectsOff(ProjektInfo* pi) {
    // A null project counts as effects on.
    return pi && (MasterBusOf(pi).bus_Channel.mc_Flags & kBusEffectsOff);
}
}  // namespace

// Hands out the table itself, not a copy, so an entry set through the reference takes effect at
// the next call made here.
ChannelEffectHooks& GetChannelEffectHooks() { return g_hooks; }

// Bus 0 means the master. Other buses are found by their bus_Number and not by their place in the
// list; a negative or unknown number gives null.
BusRecord* GetProjectBus(ProjektInfo* pi, int32_t bus) {
    if (!pi || bus < 0) return nullptr;
    if (bus == 0) return ProjektMasterBus(pi);
    for (BusRecord* b = HeadOf<BusRecord>(&pi->pi_Buses); b; b = NextOf(b))
        if (b->bus_Number == bus) return b;
    return nullptr;
}

ChannelEffectSlots* ChannelSlots(void* effectChain) { return static_cast<ChannelEffectSlots*>(effectChain); }

int32_t EffectBufferBytes() {
    // Size of one stereo block: a StudioBuffer of 512 gives 4096 bytes in float and 2048 in the
    // 16-bit format.
    return GetEngineSettings().StudioBuffer * (EngineSampleFormat.load() == kEngineFormatFloat ? 8 : 4);
}

// ---------------------------------------------------------------------------
// Primitives

void StereoWidth16(int16_t* data, int32_t frames, int32_t amount, int32_t stride) {
    if (!data || frames <= 0) return;
    // With amount held to 16 bits the product below is at most 2 to the power of 30, so it fits in
    // 32 bits.
    amount = std::clamp(amount, -32768, 32767);
    stride = std::max(stride, 1);
    ClipCounters& cc = GetClipCounters();
    for (int32_t i = 0; i < frames; ++i) {
        // The stride counts stereo frames, hence the factor 2; the index is widened before the
        // multiplication so that long blocks cannot overflow it.
        int16_t* f = data + static_cast<int64_t>(i) * stride * 2;
        // Both sides are read before either is written, so the right side mixes in the old left
        // value. With l = 1000, r = 500 and amount = -16384 (minus one half), the left becomes
        // 1000 - 250 = 750 and the right 500 - 500 = 0.
        const int32_t l = f[0], r = f[1];
        f[0] = Sat16(l + ((r * amount) >> 15), cc.left);
        f[1] = Sat16(r + ((l * amount) >> 15), cc.right);
    }
}

void StereoWidthFloat(float* data, int32_t frames, float percent, int32_t stride) {
    if (!data || frames <= 0) return;
    // Same mix as the 16-bit kernel with the amount in percent: -50 takes half of the opposite
    // side away. Nothing is limited or counted, so results may exceed 1.0.
    const float c = percent * 0.01f;
    stride = std::max(stride, 1);
    for (int32_t i = 0; i < frames; ++i) {
        float* f = data + static_cast<int64_t>(i) * stride * 2;
        const float l = f[0], r = f[1];
        f[0] = l + r * c;
        f[1] = r + l * c;
    }
}

// The gain has 16 fractional bits, so 65536 is unity. Here the stride counts single samples, not
// frames: 2 walks one side of a stereo block. Clips go to the dynamics counter, and callers who
// want them per side must move them.
void Volume16Strided(int16_t* data, int32_t count, int32_t gain, int32_t stride) {
    if (!data || count <= 0) return;
    stride = std::max(stride, 1);
    ClipCounters& cc = GetClipCounters();
    for (int32_t i = 0; i < count; ++i) {
        int16_t* p = data + static_cast<int64_t>(i) * stride;
        // The product needs 64 bits, since a gain above unity times a full-scale sample passes the
        // 32-bit range. A gain of 131072 turns 20000 into 40000, which is then limited to 32767
        // and counted.
        const int64_t v = (static_cast<int64_t>(*p) * gain) >> 16;
        *p = Sat16(static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)), cc.dynamics);
    }
}

void ScaleFloatStrided(float* data, int32_t count, float factor, int32_t stride) {
    if (!data || count <= 0) return;
    stride = std::max(stride, 1);
    for (int32_t i = 0; i < count; ++i) data[static_cast<int64_t>(i) * stride] *= factor;
}

// The channel number is the offset of the first sample and the stride is the distance between
// samples, so interleaved stereo needs a stride of 2. A format other than 16-bit is treated as
// float.
void ZeroChannel(void* data, int32_t channel, int32_t frames, int32_t stride) {
    if (!data || frames <= 0) return;
    stride = std::max(stride, 1);
    if (EngineSampleFormat.load() == kEngineFormat16) {
        int16_t* p = static_cast<int16_t*>(data) + channel;
        for (int32_t i = 0; i < frames; ++i) p[static_cast<int64_t>(i) * stride] = 0;
    } else {
        float* p = static_cast<float*>(data) + channel;
        for (int32_t i = 0; i < frames; ++i) p[static_cast<int64_t>(i) * stride] = 0.0f;
    }
}

// The two peaks are input and output: the scan starts from the values passed in, so calls over
// successive blocks build one running peak. The caller must set them before the first block; empty
// input leaves them unchanged.
void PeakStereo(const void* data, int32_t frames, int32_t* peakLeft, int32_t* peakRight, int32_t extraStride) {
    if (!peakLeft || !peakRight) return;
    if (!data || frames <= 0) return;
    // The extra stride is added to the two samples of a frame: 0 suits plain stereo, 2 steps over
    // frames of four samples.
    const int64_t step = 2 + std::max(extraStride, 0);
    if (EngineSampleFormat.load() == kEngineFormat16) {
        const int16_t* p = static_cast<const int16_t*>(data);
        // The old peak also seeds the minimum with its sign turned, so a quieter block cannot
        // lower it. A sample of -32768 would give 32768, which is why the results are capped at
        // 32767.
        int32_t maxL = *peakLeft, minL = -*peakLeft, maxR = *peakRight, minR = -*peakRight;
        for (int32_t i = 0; i < frames; ++i) {
            const int16_t* f = p + i * step;
            maxL = std::max<int32_t>(maxL, f[0]);
            minL = std::min<int32_t>(minL, f[0]);
            maxR = std::max<int32_t>(maxR, f[1]);
            minR = std::min<int32_t>(minR, f[1]);
        }
        *peakLeft = std::min(std::max(maxL, -minL), 32767);
        *peakRight = std::min(std::max(maxR, -minR), 32767);
        return;
    }
    const float* p = static_cast<const float*>(data);
    // Float peaks are kept on the 16-bit scale but are not capped: a sample of 1.5 is reported as
    // 49152.
    float l = *peakLeft / 32768.0f, r = *peakRight / 32768.0f;
    for (int32_t i = 0; i < frames; ++i) {
        const float* f = p + i * step;
        uint32_t bl, br;
        std::memcpy(&bl, &f[0], 4);
        std::memcpy(&br, &f[1], 4);
        // The top byte holds the sign and most of the exponent. When it is zero the value is zero
        // or a tiny positive number, which cannot matter to the peak, so the comparison is
        // skipped. Negative values always have the sign bit set and are compared.
        if (bl >> 24) l = std::max(l, std::fabs(f[0]));
        if (br >> 24) r = std::max(r, std::fabs(f[1]));
    }
    *peakLeft = static_cast<int32_t>(l * 32768.0f);
    *peakRight = static_cast<int32_t>(r * 32768.0f);
}

// Takes and returns the peak on the 16-bit scale, so a result can be fed back in for the next
// block. With null values the incoming peak comes back.
float PeakFloat(const float* values, int32_t count, float peak) {
    float p = peak / 32768.0f;
    if (values)
        for (int32_t i = 0; i < count; ++i) p = std::max(p, std::fabs(values[i]));
    return p * 32768.0f;
}

namespace {
// The bus's mono switch is required in every case; BounceMonoFoldOption can only add conditions to
// it.
bool MonoFoldWanted(ProjektInfo* pi) {
    if (!pi || !(MasterBusOf(pi).bus_Channel.mc_Flags & kBusMono)) return false;
    if (BounceMonoFoldOption) return pi->pi_Kind == 2 && (pi->pi_Flags & 0x4000000u);
    return true;
}
}  // namespace

void MasterMonoFold16(ProjektInfo* pi, int16_t* data, int32_t frames) {
    if (!data || frames <= 0 || !MonoFoldWanted(pi)) return;
    // Source and destination are the same buffer, so the fold replaces the stereo block in place.
    DownmixShortStereo(data, data, frames, 4);
}

void MasterMonoFoldFloat(ProjektInfo* pi, float* data, int32_t frames) {
    if (!data || frames <= 0 || !MonoFoldWanted(pi)) return;
    DownmixFloatStereo(data, data, frames, 4);
}

// ---------------------------------------------------------------------------
// Track effect order

void RunTrackEffectOrder16(ProjektInfo* pi, SampleInfo* track, int32_t channelIndex, int32_t channels, int16_t* data,
                           int32_t frames, TrackStageRequest* request) {
    if (!pi || !track || !data || frames <= 0) return;
    SetTrackState(track, kTrackStateLive, true);
    const bool sendsOff = MasterEffectsOff(pi);
    // A reversed request bypasses the effects but still has volume, pan and sends. The effects-off
    // switch of the master bus stops the sends too. Volume, gain and pan obey neither and need
    // only a request.
    const bool bypass = (request && request->Reverse) || sendsOff;
    MixChannel& mc = track->si_MixChannel;
    ChannelEffectState* st = StateOf(pi, track, 0);
    ClipCounters& cc = GetClipCounters();
    int16_t* p = data;
    const bool stereo = channels == 2;
    const bool right = !stereo && (channelIndex & 1);
    int32_t savedLeft = 0;
    if (stereo) {
        // A stereo call starts its clip counts afresh. A call for a single side leaves them, so
        // the counts of left and right calls add up.
        cc.dynamics = 0;
        cc.left = 0;
        cc.right = 0;
    } else {
        // A single side is processed inside the interleaved block, starting at its own first
        // sample.
        p = data + (channelIndex & 1);
        if (right) savedLeft = cc.left.load();
    }
    const int32_t ch = stereo ? 2 : 1;
    // Codes run strictly in the order stored, and a code that occurs twice runs twice. The limit
    // of 20 covers an order without a closing zero.
    for (int32_t i = 0; i < 20 && mc.mc_EffectOrder[i]; ++i) {
        const uint8_t code = mc.mc_EffectOrder[i];
        switch (code) {
        case kFxEqualizer:
            if (!(mc.mc_Flags & kChannelEqOff) && !bypass && st && st->Equalizer)
                ProcessTrackEq16(st->Equalizer, p, frames, ch);
            break;
        case kFxDynamics:
            if (IsDynamicsActive(&mc.mc_Compressor, 0) && (mc.mc_Flags & kChannelDynamicsOn) && !bypass) {
                if (stereo) {
                    // The stereo dynamics report clips in their own counter, so only the increase
                    // is added to the left one: 3 before and 5 after adds 2.
                    const int32_t before = cc.dynamics.load();
                    ProcessDynamics16Stereo(&mc.mc_Compressor, p, frames);
                    cc.left += cc.dynamics.load() - before;
                } else {
                    ProcessDynamics16Channel(&mc.mc_Compressor, p, frames);
                }
            }
            break;
        case kFxDirectXPost:
        case kFxDirectXPre:
            if ((mc.mc_Flags & kChannelPluginsOn) && !bypass && (st || track->si_Plugins)) {
                const PluginAutomationRecord automation = TrackAutomation(pi, track, request);
                // The pre and post codes pick different DirectX chains, 0 and 1, but hand over the
                // same VST list. For that list the two passes differ only in the flag 0x10000.
                RunPlugins(st ? st->DxChains[code == kFxDirectXPre ? 0 : 1] : nullptr, TrackVstList(track, st), p,
                           frames * 4, frames, code == kFxDirectXPost ? 0x20u : 0x10020u, &automation);
            }
            break;
        case kFxEchoReverb:
            if (st && st->Echo && st->Echo->buffer && (mc.mc_Flags & kChannelEchoOn) && !bypass)
                ProcessEcho16(st->Echo, p, frames, ch, st->Reverb, 0);
            break;
        case kFxDistortion:
            if (IsDistortionActive(&mc.mc_Compressor) && (mc.mc_Flags & kChannelDistortionOn) && !bypass)
                ApplyDistortion16(&mc.mc_Compressor, p, frames, ch);
            break;
        case kFxVolume:
        case kFxGain:
            if (request) TrackVolumeStage(request, code == kFxGain);
            break;
        case kFxAuxSendPost:
        case kFxAuxSendPre:
            // Tests sendsOff and not bypass, so a reversed request still feeds the aux buses.
            if (!sendsOff && request) SendToAuxBuses(pi, track, track->si_TrackIndex, request, code == kFxAuxSendPre);
            break;
        case kFxPan:
            if (request) TrackPanStage(request);
            break;
        case kFxInsert: {
            ChannelEffectSlots* slots = ChannelSlots(mc.mc_EffectChain);
            // The insert list is given data and not p, that is the block from its first left
            // sample, even when a single side is being processed.
            if (slots && slots->es_Count > 0 && slots->es_Slots && !bypass && g_hooks.RunInsertList)
                g_hooks.RunInsertList(slots->es_Slots, slots->es_Count, data, frames, 6, pi->pi_SampleRate, 1,
                                      nullptr, 0);
            break;
        }
        default:
            break;
        }
    }
    if (right) {
        // The kernels counted the right channel's clips in the left counter.
        const int32_t clips = cc.left.load() - savedLeft;
        cc.left = savedLeft;
        cc.right += clips;
    }
}

namespace {
// One code of the fixed order of a track with further channels.
void RunFurtherChannelCode(ProjektInfo* pi, SampleInfo* track, uint8_t code, int32_t frames, bool bypass,
                           TrackStageRequest* request) {
    // Channels 1 to n are handled here, never channel 0. The caller skips its own switch for these
    // codes, so the track's main block passes through them unchanged.
    const int32_t n = FurtherChannels(pi, track);
    switch (code) {
    case kFxEqualizer:
    case kFxEchoReverb: {
        if (bypass) return;
        bool display = false;
        // Each further channel's block is the track's render buffer of that channel.
        TrackRenderState* rs = GetTrackRenderState(track, 0);
        for (int32_t c = 1; c <= n; ++c) {
            ChannelEffectState* st = StateOf(pi, track, c);
            MixChannel* mc = g_hooks.GetFurtherChannel ? g_hooks.GetFurtherChannel(pi, track, c) : nullptr;
            // The index is c - 1 because tr_Channels holds only the further channels. Where no
            // render buffer is listed, the state keeps the pointer it already has.
            if (st && rs && rs->tr_Channels && c <= kMaxExtraChannels) st->Buffer = rs->tr_Channels[c - 1].Buffer;
            if (!st || !st->Buffer) continue;
            if (code == kFxEqualizer) {
                // A channel without a mixer record still gets its equalizer, as only an explicit
                // off flag stops it. The echo below needs the record and its on flag.
                if (!st->Equalizer || (mc && (mc->mc_Flags & kChannelEqOff))) continue;
                ProcessTrackEqFloat(st->Equalizer, st->Buffer, frames, 1, 1, st->EqPrevious);
            } else {
                if (!st->Echo || !st->Echo->buffer || !mc || !(mc->mc_Flags & kChannelEchoOn)) continue;
                ProcessEchoFloat(st->Echo, st->Buffer, frames, 1, st->Reverb, 1);
            }
            // Each buffer holds a single channel, so the stride is 1.
            FlushTinyValues(st->Buffer, frames, 1);
            display = display || st->FeedsDisplay;
        }
        // One channel that feeds the display is enough to refresh the peaks of all channels with a
        // buffer. Each peak starts from 0 and so describes this block alone.
        if (display)
            for (int32_t c = 1; c <= n; ++c)
                if (ChannelEffectState* st = StateOf(pi, track, c); st && st->Buffer)
                    st->DisplayPeak = PeakFloat(st->Buffer, frames, 0.0f);
        return;
    }
    case kFxDirectXPre:
    case kFxDirectXPost: {
        // With neither plug-in host present, the copying below would only write the samples back.
        if (bypass || (!g_hooks.RunDxChain && !g_hooks.RunVstList)) return;
        // Each channel is doubled into a stereo block, run through its plug-ins
        // and its left side copied back, a piece at a time.
        static thread_local float scratch[2 * 1024];
        for (int32_t c = 1; c <= n; ++c) {
            ChannelEffectState* st = StateOf(pi, track, c);
            MixChannel* mc = g_hooks.GetFurtherChannel ? g_hooks.GetFurtherChannel(pi, track, c) : nullptr;
            if (!st || !st->Buffer || !mc || !(mc->mc_Flags & kChannelPluginsOn)) continue;
            for (int32_t done = 0; done < frames;) {
                // The scratch block holds 1024 stereo frames, so 2500 frames go through as 1024,
                // 1024 and 452. The byte count is k * 8 for two floats per frame.
                const int32_t k = std::min(frames - done, 1024);
                for (int32_t i = 0; i < k; ++i) scratch[2 * i] = scratch[2 * i + 1] = st->Buffer[done + i];
                RunPlugins(st->DxChains[code == kFxDirectXPre ? 0 : 1], st->VstList, scratch, k * 8, k,
                           code == kFxDirectXPre ? 0x10000u : 0u);
                // Only the left result returns to the channel; whatever the plug-ins put on the
                // right is dropped.
                for (int32_t i = 0; i < k; ++i) st->Buffer[done + i] = scratch[2 * i];
                done += k;
            }
        }
        return;
    }
    case kFxInsert: {
        ChannelEffectSlots* slots = ChannelSlots(track->si_MixChannel.mc_EffectChain);
        if (bypass || !slots || slots->es_Count <= 0 || !slots->es_Slots || !g_hooks.RunInsertList) return;
        float* buffers[kMaxTrackChannels] = {};
        int32_t count = 0;
        for (int32_t c = 1; c <= n; ++c) {
            ChannelEffectState* st = StateOf(pi, track, c);
            if (!st || !st->Buffer) return;  // a channel that cannot be attached: nothing runs
            // Channel 1 lands at index 0. As a channel without a buffer ends the stage, the array
            // has no gaps and count equals n when the list runs.
            buffers[count++] = st->Buffer;
        }
        // The list receives no interleaved block here, only one buffer per channel, and therefore
        // another format number than the calls for a stereo block.
        g_hooks.RunInsertList(slots->es_Slots, slots->es_Count, nullptr, frames, 5, pi->pi_SampleRate,
                              request && request->FloatFlag ? 0 : 1, buffers, count);
        return;
    }
    default:
        return;
    }
}
}  // namespace

// Float counterpart of the 16-bit interpreter. It adds three things: the fixed order for tracks
// with further channels, single passes that join volume and pan, and a flush of tiny values after
// each stage that may have changed the block.
void RunTrackEffectOrderFloat(ProjektInfo* pi, SampleInfo* track, int32_t channelIndex, int32_t channels, float* data,
                              int32_t frames, TrackStageRequest* request) {
    if (!pi || !track || !data || frames <= 0) return;
    SetTrackState(track, kTrackStateLive, true);
    const bool floatFlag = request && request->FloatFlag;
    // FloatFlag stops the sends but not the effects. It is also passed on to the equalizer, the
    // dynamics and the insert list.
    const bool sendsOff = MasterEffectsOff(pi) || floatFlag;
    const bool bypass = (request && request->Reverse) || MasterEffectsOff(pi);
    MixChannel& mc = track->si_MixChannel;
    ChannelEffectState* st = StateOf(pi, track, 0);
    const bool stereo = channels == 2;
    float* p = stereo ? data : data + (channelIndex & 1);
    const int32_t ch = stereo ? 2 : 1;
    // Count and stride cover exactly the samples this call owns: for 256 frames that is 512
    // samples at stride 1 in stereo, or 256 at stride 2 for one side.
    const int32_t count = stereo ? frames * 2 : frames;
    const int32_t stride = stereo ? 1 : 2;
    FlushTinyValues(p, count, stride);
    const bool further = FurtherChannels(pi, track) > 0;
    // Once a track has a further channel its own effect order is ignored. The fixed order has no
    // pan, dynamics or distortion code, so those stages do not run for it.
    const uint8_t* order = further ? kFurtherChannelEffectOrder : mc.mc_EffectOrder;
    // Whether the stage of `code` would leave the track's buffer as it is (and not
    // read it): the same tests as its case below.
    auto leavesBufferAlone = [&](uint8_t code) {
        // A condition added to a case in the main switch must be added here too. A wrong true
        // would let the joined pan and volume pass jump over a stage that still had work to do.
        switch (code) {
        case kFxEqualizer:
            return (mc.mc_Flags & kChannelEqOff) || bypass || !st || !st->Equalizer;
        case kFxDynamics:
            return !IsDynamicsActive(&mc.mc_Compressor, 0) || !(mc.mc_Flags & kChannelDynamicsOn) || bypass;
        case kFxDirectXPost:
        case kFxDirectXPre:
            return !(mc.mc_Flags & kChannelPluginsOn) || bypass || (!st && !track->si_Plugins);
        case kFxEchoReverb:
            return !(st && st->Echo && st->Echo->buffer && (mc.mc_Flags & kChannelEchoOn) && !bypass);
        case kFxDistortion:
            return !IsDistortionActive(&mc.mc_Compressor) || !(mc.mc_Flags & kChannelDistortionOn) || bypass;
        case kFxAuxSendPost:
        case kFxAuxSendPre: {
            // A send does not alter the buffer but reads it, and it must hear the signal after pan
            // and before volume. It may be skipped only when sends are off or the list that
            // applies is empty.
            if (sendsOff) return true;
            // An object's own send list takes the place of the track's, even when it is null.
            const SendList* list = request && request->Object ? request->Object->ple_Sends : mc.mc_Sends;
            return !list || !list->sl_Entries || list->sl_Count <= 0;
        }
        case kFxInsert: {
            ChannelEffectSlots* slots = ChannelSlots(mc.mc_EffectChain);
            return !(slots && slots->es_Count > 0 && slots->es_Slots && !bypass && g_hooks.RunInsertList);
        }
        case kFxVolume:
        case kFxGain:
        case kFxPan:
            return false;
        default:
            return true;
        }
    };
    for (int32_t i = 0; i < 20 && order[i]; ++i) {
        const uint8_t code = order[i];
        bool changed = false;
        if (further && (code == kFxEqualizer || code == kFxDirectXPre || code == kFxDirectXPost ||
                        code == kFxEchoReverb || code == kFxInsert)) {
            // These codes run on the further channels' buffers. The main block is untouched, so
            // the flush at the end of the loop can be skipped as well.
            RunFurtherChannelCode(pi, track, code, frames, bypass, request);
            continue;
        }
        switch (code) {
        case kFxEqualizer:
            if (!(mc.mc_Flags & kChannelEqOff) && !bypass && st && st->Equalizer) {
                // The flag stays in the equalizer between blocks, so it is written both ways;
                // setting it alone would leave it on for later requests without FloatFlag.
                if (floatFlag)
                    st->Equalizer->flags |= 0x10u;
                else
                    st->Equalizer->flags &= ~0x10u;
                ProcessTrackEqFloat(st->Equalizer, p, frames, ch, 2, st->EqPrevious);
                changed = true;
            }
            break;
        case kFxDynamics:
            if (IsDynamicsActive(&mc.mc_Compressor, 0) && (mc.mc_Flags & kChannelDynamicsOn) && !bypass) {
                // Set or cleared for each block, for the same reason as the equalizer's flag.
                if (floatFlag)
                    mc.mc_Compressor.flags |= 0x10;
                else
                    mc.mc_Compressor.flags &= ~0x10;
                if (stereo)
                    ProcessDynamicsFloatStereo(&mc.mc_Compressor, p, frames);
                else
                    ProcessDynamicsFloatChannel(&mc.mc_Compressor, p, frames);
                changed = true;
            }
            break;
        case kFxDirectXPost:
        case kFxDirectXPre:
            if ((mc.mc_Flags & kChannelPluginsOn) && !bypass && (st || track->si_Plugins)) {
                const PluginAutomationRecord automation = TrackAutomation(pi, track, request);
                RunPlugins(st ? st->DxChains[code == kFxDirectXPre ? 0 : 1] : nullptr, TrackVstList(track, st), p,
                           frames * 8, frames, code == kFxDirectXPre ? 0x10000u : 0u, &automation);
                changed = true;
            }
            break;
        case kFxEchoReverb:
            if (st && st->Echo && st->Echo->buffer && (mc.mc_Flags & kChannelEchoOn) && !bypass) {
                ProcessEchoFloat(st->Echo, p, frames, ch, st->Reverb, 0);
                changed = true;
            }
            break;
        case kFxDistortion:
            if (IsDistortionActive(&mc.mc_Compressor) && (mc.mc_Flags & kChannelDistortionOn) && !bypass) {
                ApplyDistortionFloat(&mc.mc_Compressor, p, frames, ch);
                changed = true;
            }
            break;
        case kFxVolume:
        case kFxGain:
            // Volume and a pan stage right after it go in one pass where that is exact.
            if (request && code == kFxVolume && stereo && i + 1 < 20 && order[i + 1] == kFxPan &&
                request->Buffer == data && request->Frames == frames && TrackVolumePanStage(request)) {
                // The pan code is already done and must not run again: with volume at 3 and pan at
                // 4, i becomes 4 and the loop goes on at 5. If the joined stage returns false,
                // volume runs alone below and pan keeps its own turn.
                ++i;
            } else if (request) {
                TrackVolumeStage(request, code == kFxGain);
            }
            changed = true;
            break;
        case kFxAuxSendPost:
        case kFxAuxSendPre:
            if (!sendsOff && request) SendToAuxBuses(pi, track, track->si_TrackIndex, request, code == kFxAuxSendPre);
            if (!sendsOff && further && g_hooks.GetFurtherChannel) {
                // Each extra channel feeds its own sends from its own buffer.
                const int32_t n = std::min<int32_t>(FurtherChannels(pi, track), kMaxExtraChannels);
                TrackRenderState* rs = GetTrackRenderState(track, 0);
                for (int32_t c = 1; rs && rs->tr_Channels && c <= n; ++c) {
                    MixChannel* xc = g_hooks.GetFurtherChannel(pi, track, c);
                    const float* buffer = rs->tr_Channels[c - 1].Buffer;
                    if (!buffer || !xc || !xc->mc_Sends) continue;
                    SendChannelToAuxBuses(pi, track, track->si_TrackIndex, xc->mc_Sends, c - 1, buffer, frames,
                                          code == kFxAuxSendPre);
                }
            }
            break;
        case kFxPan:
            // The pan stage and a later volume stage go in one pass where the stages
            // between them leave the buffer alone and that is exact.
            if (request && stereo && !further && request->Buffer == data && request->Frames == frames) {
                // Looks ahead for the volume code past stages that would do nothing now. For pan,
                // a switched-off equalizer, volume, j passes the equalizer and stops at volume; an
                // active equalizer would stop the search and pan would run alone.
                int32_t j = i + 1;
                while (j < 20 && order[j] && order[j] != kFxVolume && leavesBufferAlone(order[j])) ++j;
                if (j < 20 && order[j] == kFxVolume && TrackPanVolumeStage(request)) {
                    // Continues after the volume code. The stages in between are dropped, which
                    // changes nothing as each was found idle. The break below leaves the switch,
                    // so the separate pan stage is not run on top.
                    i = j;
                    changed = true;
                    break;
                }
            }
            if (request) TrackPanStage(request);
            changed = true;
            break;
        case kFxInsert: {
            ChannelEffectSlots* slots = ChannelSlots(mc.mc_EffectChain);
            if (slots && slots->es_Count > 0 && slots->es_Slots && !bypass && g_hooks.RunInsertList) {
                g_hooks.RunInsertList(slots->es_Slots, slots->es_Count, data, frames, 7, pi->pi_SampleRate,
                                      floatFlag ? 0 : 1, nullptr, 0);
                changed = true;
            }
            break;
        }
        default:
            break;
        }
        // Sends and idle stages leave the flag false and save this pass over the block.
        if (changed) FlushTinyValues(p, count, stride);
    }
}

bool TrackEffectTailSounds(ProjektInfo* pi, SampleInfo* track) {
    // Only the track's own echo switch is asked; the switches of further channels are not looked
    // at.
    if (!pi || !track || !(track->si_MixChannel.mc_Flags & kChannelEchoOn)) return false;
    // Held until the function returns, so it covers the whole scan of the echo buffers.
    PlayLock lock;
    const bool is16 = EngineSampleFormat.load() == kEngineFormat16;
    // The bound is inclusive: channel 0 is the track itself and the further channels follow.
    for (int32_t c = 0; c <= FurtherChannels(pi, track); ++c) {
        const ChannelEffectState* st = StateOf(pi, track, c);
        const EchoSettings* e = st ? st->Echo : nullptr;
        if (!e) continue;
        // Mode 4 keeps its tail in the reverb state, so that buffer is searched in place of the
        // echo's own.
        if (e->mode == 4) {
            const HallState* h = st->Reverb;
            if (h && h->buffer && !IsStridedSilent(h->buffer, h->totalLength, 1)) return true;
        } else if (e->buffer && e->bufferSize > 0) {
            if (is16) {
                const auto* v = static_cast<const int16_t*>(e->buffer);
                // bufferSize is in bytes: 8000 means 4000 samples in the 16-bit format and 2000 in
                // float. One sample other than zero is enough to answer true.
                for (int32_t i = 0, n = e->bufferSize / 2; i < n; ++i)
                    if (v[i] != 0) return true;
            } else if (!IsStridedSilent(static_cast<const float*>(e->buffer), e->bufferSize / 4, 1)) {
                return true;
            }
        }
    }
    return false;
}

void** GetBusEffectChains(ProjektInfo* pi, int32_t** count, int32_t bus) {
    // The master bus is read straight from the project here, so a project without one gives null.
    BusRecord* b = bus == 0 && pi ? pi->pi_MasterBus : GetProjectBus(pi, bus);
    ChannelEffectSlots* slots = b ? ChannelSlots(b->bus_Channel.mc_EffectChain) : nullptr;
    if (!slots) {
        if (count) *count = nullptr;
        return nullptr;
    }
    if (count) *count = &slots->es_Count;
    // Returns the address of the slot array pointer, and through count the address of the counter,
    // so the caller can replace both in place. They point into the bus's slot record and are valid
    // only as long as it is.
    return reinterpret_cast<void**>(&slots->es_Slots);
}

// ---------------------------------------------------------------------------
// Master slots

ProjektInfo* SetMasterSlotProject(ProjektInfo* pi) {
    ProjektInfo* before = g_masterProject;
    g_masterProject = pi;
    return before;
}

void RunMasterEffectSlot(int32_t kind, void* data, int32_t bytes) {
    ProjektInfo* pi = g_masterProject;
    // A project set for this thread wins; the engine's playing project is asked only when there is
    // none.
    if (!pi && GetAudioEngineHooks().playingProject) pi = GetAudioEngineHooks().playingProject();
    if (!pi || !data || bytes <= 0) return;
    if ((BounceMode || OfflineProcessing) && NoMasterEffects) return;
    const int32_t fmt = EngineSampleFormat.load();
    // Blocks of another engine format are left as they are.
    if (fmt != kEngineFormat16 && fmt != kEngineFormatFloat) return;
    // A wave project without a master bus of its own has a new bus's settings: all off.
    BusRecord* bus = pi->pi_MasterBus;
    const uint32_t flags = MasterBusOf(pi).bus_Channel.mc_Flags;
    MasterEffectState* ms = g_hooks.GetMasterState ? g_hooks.GetMasterState(pi) : nullptr;
    // The bypass covers each kind, the master volume and mono fold included.
    if (ms && ms->Bypass) return;
    const bool fx16 = fmt == kEngineFormat16;
    // A block of 4096 bytes is 1024 stereo frames in the 16-bit format and 512 in float.
    const int32_t frames = bytes / (fx16 ? 4 : 8);
    const bool effectsOff = (flags & kBusEffectsOff) != 0;
    switch (kind) {
    case kFxEqualizer:
        if (effectsOff || (flags & kBusEqOff) || !ms || !ms->Equalizer) return;
        if (fx16)
            ProcessMasterEq16(ms->Equalizer, static_cast<int16_t*>(data), frames, 2);
        else
            ProcessMasterEqFloat(ms->Equalizer, static_cast<float*>(data), frames, 2);
        return;
    case kFxDistortion: {
        // The distortion settings live in the bus record itself, so a project without its own
        // master bus has nothing to run.
        if (effectsOff || !(flags & kBusDistortionOn) || !bus) return;
        DynamicsBlock* d = &bus->bus_Channel.mc_Compressor;
        if (!IsDistortionActive(d)) return;
        if (fx16)
            ApplyDistortion16(d, static_cast<int16_t*>(data), frames, 2);
        else
            ApplyDistortionFloat(d, static_cast<float*>(data), frames, 2);
        return;
    }
    case kFxVolume: {
        // Volume does not look at effectsOff: switching the master effects off leaves the master
        // level and the mono switch working.
        if (!ms) return;
        const float v[2] = {ms->VolumeLeft, ms->VolumeRight};
        ClipCounters& cc = GetClipCounters();
        // Each side has its own factor and is scaled alone, from offset c with a stride of 2.
        for (int c = 0; c < 2; ++c) {
            if (fx16) {
                if (v[c] == 1.0f) continue;
                // The volume kernel counts clips in the dynamics counter. The increase is moved to
                // the side being scaled and the old count put back: 4 before and 7 after adds 3 to
                // that side and leaves dynamics at 4.
                const int32_t before = cc.dynamics.load();
                // The factor is converted to 16 fractional bits, so 0.5 becomes 32768.
                Volume16Strided(static_cast<int16_t*>(data) + c, frames, static_cast<int32_t>(v[c] * 65536.0f), 2);
                (c == 0 ? cc.left : cc.right) += cc.dynamics.load() - before;
                cc.dynamics = before;
            } else {
                // Factors within 0.00001 of unity are treated as unity, which saves a pass over
                // the block.
                if (std::fabs(v[c] - 1.0f) <= 0.00001f) continue;
                ScaleFloatStrided(static_cast<float*>(data) + c, frames, v[c], 2);
            }
        }
        // The master's mono switch folds the mix after its volumes.
        if (fx16) MasterMonoFold16(pi, static_cast<int16_t*>(data), frames);
        else MasterMonoFoldFloat(pi, static_cast<float*>(data), frames);
        return;
    }
    case kFxDirectXPost:
    case kFxDirectXPre:
        // Either source of plug-ins is enough. A VST list held by the bus takes precedence over
        // the one in the master state, while DirectX chains come only from the master state.
        if (effectsOff || !(flags & kBusPluginsOn) || (!ms && !(bus && bus->bus_Plugins))) return;
        RunPlugins(ms ? ms->DxChains[kind == kFxDirectXPre ? 0 : 1] : nullptr,
                   bus && bus->bus_Plugins ? static_cast<void*>(bus->bus_Plugins) : (ms ? ms->VstList : nullptr), data,
                   bytes, frames,
                   fx16 ? (kind == kFxDirectXPost ? 0x20u : 0x10020u) : (kind == kFxDirectXPost ? 0u : 0x10000u));
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------
// Effect state resets

namespace {
void PlayInfo(int32_t out[5], int32_t kind, int32_t rate, bool master) {
    const bool isInsert = kind == 128;
    const int32_t frameBytes = EngineSampleFormat.load() == kEngineFormatFloat ? 8 : 4;
    out[0] = kind;
    // Kind 128 gets -1 for both sizes. Other kinds get the block size, and the master also gets
    // 200 frames in bytes once StudioBuffer reaches 500: a buffer of 1000 in float gives 8000 and
    // 1600.
    out[1] = isInsert ? -1 : EffectBufferBytes();
    out[2] = isInsert ? -1 : (master && GetEngineSettings().StudioBuffer >= 500 ? 200 * frameBytes : 0);
    out[3] = rate;
    out[4] = 0;
}
void ResetChannelState(ChannelEffectState* st, bool own) {
    if (!st) return;
    if (g_hooks.PrepareEcho) g_hooks.PrepareEcho(st);
    if (st->Equalizer) ResetEqFilters(st->Equalizer->filters, 4, 3);
    // The surround values and extra filters are reset only in the state of channel 0, so further
    // channels pass false.
    if (own) {
        st->SurroundRefresh = 2000;
        if (st->ExtraFilters) ResetEqFilters(st->ExtraFilters, st->ExtraFilterCount, 3);
        st->SurroundPeak = -131072.0f;
    }
}
}  // namespace

// Works in two halves: first the running state of tracks, master and output buses is cleared, then
// the effect lists of master, tracks and objects are started. The flag 0x2000 ends it after the
// first half.
void ResetRealtimeEffects(ProjektInfo* pi, uint32_t flags) {
    if (!pi) return;
    // The first call in the process only arms the reset; later calls perform it. The flag is
    // shared by all projects.
    static bool synthResetArmed = false;
    if (synthResetArmed && g_hooks.ResetSynthSources) g_hooks.ResetSynthSources(8);
    synthResetArmed = true;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (TrackRenderState* rs = t->si_TrackExt ? t->si_TrackExt->te_Render : nullptr) {
            rs->tr_FlagsB &= ~0x2u;
            rs->tr_SilenceCounter = 0;
        }
        ResetChannelState(StateOf(pi, t, 0), true);
        // Channel 0 was reset just above with its surround values, so this loop begins at 1.
        for (int32_t c = 1; c <= FurtherChannels(pi, t); ++c) ResetChannelState(StateOf(pi, t, c), false);
        ResetDynamicsBlock(&t->si_MixChannel.mc_Compressor);
        TrackPlayState& ps = t->si_MixChannel.mc_PlayState;
        ps.tp_PeakHold[0] = ps.tp_PeakHold[1] = -131072;
        ps.tp_Words[0] = -131072;
        ps.tp_Peak[0] = -131072.0f;
    }
    if (g_hooks.SetDisplayRefresh) g_hooks.SetDisplayRefresh(pi);
    if (MasterEffectState* ms = g_hooks.GetMasterState ? g_hooks.GetMasterState(pi) : nullptr)
        if (ms->Equalizer) ResetEqFilters(ms->Equalizer->filters, 4, 3);
    if (g_hooks.ResetOutputBusEqs) g_hooks.ResetOutputBusEqs(pi);
    // Leaving here also skips the object counters, the object equalizers, the DSP restart and the
    // metronome click.
    if (flags & 0x2000) return;
    if (g_hooks.PrepareObjectHelpers) g_hooks.PrepareObjectHelpers(pi);
    const int32_t engineFmt = EngineSampleFormat.load() == kEngineFormatFloat ? 7 : 6;
    int32_t info[5];
    if (ChannelEffectSlots* m = ChannelSlots(MasterBusOf(pi).bus_Channel.mc_EffectChain);
        m && m->es_Slots && m->es_Count > 0) {
        PlayInfo(info, 16, pi->pi_SampleRate, true);
        // The stretch defaults go in before the list starts. The master passes no object; the
        // object lists below pass their own.
        if (g_hooks.ApplyStretchDefaults) g_hooks.ApplyStretchDefaults(m->es_Slots, m->es_Count, nullptr);
        // Only the master list is started with the engine's format numbers, 7 for float and 6 for
        // 16-bit; track and object lists get 0.
        if (g_hooks.StartList) g_hooks.StartList(m->es_Slots, m->es_Count, info, engineFmt, engineFmt, 0);
    }
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (ChannelEffectSlots* s = ChannelSlots(t->si_MixChannel.mc_EffectChain);
            s && s->es_Slots && s->es_Count > 0 && g_hooks.StartList) {
            PlayInfo(info, 128, pi->pi_SampleRate, false);
            g_hooks.StartList(s->es_Slots, s->es_Count, info, 0, 0, 0);
        }
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            // Made here, outside the render path, for the silence and latency counters.
            if (ObjectExtInfo* e = GetObjectExtInfo(o, 1)) {
                e->oe_Words[kExtLatencyCounter] = 0;
                // Starts at -1, whereas StopObjectEffects leaves 0 here, so the two states stay
                // distinct.
                e->oe_Words[kExtChainPosition] = -1;
            }
            if (o->ple_Equalizer) ResetEqFilters(static_cast<ObjectEqualizer*>(o->ple_Equalizer)->filters, 4, 3);
            ChannelEffectSlots* s = ChannelSlots(o->ple_EffectChain);
            // Moves on to the next object; the counters and equalizer above have already been
            // reset even for objects without effects.
            if (!s || !s->es_Slots || s->es_Count <= 0) continue;
            if (g_hooks.ApplyStretchDefaults) g_hooks.ApplyStretchDefaults(s->es_Slots, s->es_Count, o);
            PlayInfo(info, 16, pi->pi_SampleRate, false);
            if (g_hooks.StartList) g_hooks.StartList(s->es_Slots, s->es_Count, info, 0, 0, 1024);
        }
    }
    if ((MasterBusOf(pi).bus_Channel.mc_Flags & kBusDspRestart) && g_hooks.RestartDspEngine)
        g_hooks.RestartDspEngine();
    if (g_hooks.ClearMetronomeClick) g_hooks.ClearMetronomeClick();
}

// Stops plug-ins, synth sources and object helpers first, then the slot lists of master, tracks
// and objects. The slots stay in place, so ResetRealtimeEffects can start the lists again.
void StopRealtimeEffects(ProjektInfo* pi) {
    if (!pi) return;
    if (g_hooks.StopPlugins) g_hooks.StopPlugins(pi);
    if (g_hooks.ResetSynthSources) g_hooks.ResetSynthSources(10);
    if (g_hooks.StopObjectHelpers) g_hooks.StopObjectHelpers(pi);
    if (ChannelEffectSlots* m = ChannelSlots(MasterBusOf(pi).bus_Channel.mc_EffectChain);
        m && m->es_Slots && m->es_Count > 0) {
        if (g_hooks.StopList) g_hooks.StopList(m->es_Slots, m->es_Count, 3);
        // Only the first slot is handed over, and it may be empty even though the count is above
        // zero.
        if (g_hooks.SwitchOffResample && m->es_Slots[0]) g_hooks.SwitchOffResample(m->es_Slots[0]);
    }
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // Clears the display peaks of at most six further channels. Channel 0 has its surround
        // peak cleared instead, in the line after the loop.
        for (int32_t c = 1; c <= std::min(FurtherChannels(pi, t), 6); ++c)
            if (ChannelEffectState* st = StateOf(pi, t, c)) st->DisplayPeak = 0.0f;
        if (ChannelEffectState* st = StateOf(pi, t, 0)) st->SurroundPeak = 0.0f;
        if (ChannelEffectSlots* s = ChannelSlots(t->si_MixChannel.mc_EffectChain);
            s && s->es_Slots && s->es_Count > 0 && g_hooks.StopList)
            g_hooks.StopList(s->es_Slots, s->es_Count, 2);
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            ChannelEffectSlots* s = ChannelSlots(o->ple_EffectChain);
            if (s && s->es_Slots && s->es_Count > 0 && g_hooks.StopList) g_hooks.StopList(s->es_Slots, s->es_Count, 3);
        }
    }
}

void StopObjectEffects(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            // Only objects whose sample is held in RAM or in a file are stopped; other objects
            // keep their lists running.
            if (o->ple_Kind != PLE_OBJECT || !o->ple_Sample || !(o->ple_Sample->si_Flags & (SF_RAM | SF_FILE))) continue;
            ChannelEffectSlots* s = ChannelSlots(o->ple_EffectChain);
            if (!s || !s->es_Slots || s->es_Count <= 0) continue;
            if (g_hooks.StopList) g_hooks.StopList(s->es_Slots, s->es_Count, 1);
            // Uses the extension record only if the object already has one, so stopping does not
            // create any.
            if (ObjectExtInfo* e = o->ple_ExtInfo) e->oe_Words[kExtChainPosition] = 0;
        }
}
