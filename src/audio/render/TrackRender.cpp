// The track render loop of a virtual project.
#include "audio/render/TrackRender.h"

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "audio/kernels/BounceKernels.h"
#include "audio/render/BusRouting.h"
#include "audio/render/ChannelEffects.h"
#include "audio/kernels/MixKernels.h"
#include "audio/render/ObjectRender.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayCache.h"
#include "audio/play/PlayState.h"
#include "audio/render/RenderBlock.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/RenderLatency.h"
#include "audio/render/SourcePrefetch.h"
#include "audio/render/TrackWorkers.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Progress.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/signal/Surround.h"
#include "engine/samples/SampleStorage.h"
#include "engine/files/WaveFile.h"
#include "platform/os/threads/Park.h"

int32_t SoloMode = 0;

namespace {

TrackRenderHooks g_hooks;

bool Engine16() { return EngineSampleFormat.load() == kEngineFormat16; }

uint8_t* FrameAt(uint8_t* p, int32_t frames) { return p + static_cast<ptrdiff_t>(frames) * EngineFrameBytes(); }

// Bits of the stereo buffer a track owns: both, or its side for a mono track.
uint32_t SidesOf(const SampleInfo* t) { return IsMonoTrack(t) ? (1u << MonoTrackSide(t)) : 3u; }

bool SideSilent(const uint8_t* buffer, int32_t frames, int32_t side) {
    if (Engine16()) {
        const int16_t* d = reinterpret_cast<const int16_t*>(buffer) + side;
        for (int32_t i = 0; i < frames; ++i)
            if (d[2 * i] != 0) return false;
        return true;
    }
    return IsStridedSilent(reinterpret_cast<const float*>(buffer) + side, frames, 2);
}

bool BufferSilent(const uint8_t* buffer, int32_t frames, uint32_t sides) {
    if (sides == 3) return IsBlockSilent(buffer, 2, 0, frames, 0);
    return SideSilent(buffer, frames, (sides & 2u) ? 1 : 0);
}

// A linear gain ramp (gains in units of 1/16384) over the first `frames`
// frames of the sides; the sides keep the end gain for the rest of `total`.
void RampSides(uint8_t* buffer, int32_t frames, int32_t total, int32_t start, int32_t end, uint32_t sides) {
    if (sides == 3) {
        ApplyGainRamp(buffer, 0, 2 * frames, start, end, 65536);
        if (end == 0 && total > frames) ZeroFrames(buffer, total - frames, frames, 0);
        return;
    }
    const int32_t side = (sides & 2u) ? 1 : 0;
    const double g0 = start / 16384.0, g1 = end / 16384.0;
    const double step = frames > 0 ? (g1 - g0) / frames : 0.0;
    for (int32_t i = 0; i < total; ++i) {
        const double g = i < frames ? g0 + step * i : g1;
        if (Engine16()) {
            int16_t& v = reinterpret_cast<int16_t*>(buffer)[2 * i + side];
            v = static_cast<int16_t>(std::clamp(static_cast<int32_t>(v * g), -32768, 32767));
        } else {
            float& v = reinterpret_cast<float*>(buffer)[2 * i + side];
            v = static_cast<float>(v * g);
        }
    }
}

// Adds one side of a stereo block into the same side of another.
void AddSide(uint8_t* target, const uint8_t* source, int32_t frames, int32_t side) {
    if (Engine16()) {
        int16_t* t = reinterpret_cast<int16_t*>(target) + side;
        const int16_t* s = reinterpret_cast<const int16_t*>(source) + side;
        for (int32_t i = 0; i < frames; ++i)
            t[2 * i] = static_cast<int16_t>(std::clamp(t[2 * i] + s[2 * i], -32768, 32767));
        return;
    }
    float* t = reinterpret_cast<float*>(target) + side;
    const float* s = reinterpret_cast<const float*>(source) + side;
    for (int32_t i = 0; i < frames; ++i) t[2 * i] += s[2 * i];
}

// The stage record of the track from its mixing fields, kept in its render state.
StageTrack* SyncStageTrack(SampleInfo* t, TrackRenderState* rs) {
    StageTrack& st = rs->tr_Stage;
    const MixChannel& mc = t->si_MixChannel;
    // An automation flag reaches the stages only with its curve copied before playback.
    uint32_t off = 0;
    if (!(rs->tr_CurveReady & 0x1u)) off |= kTrackVolumeAutomation;
    if (!(rs->tr_CurveReady & 0x2u)) off |= kTrackPanAutomation;
    st.Flags = t->si_TrackFlags & ~off;
    st.Volume = mc.mc_Volume;
    st.Gain = mc.mc_Gain;
    st.Channel.Mode = mc.mc_ChannelMode & 0xF;
    st.Channel.PanLaw = mc.mc_PanCentreAttenuation;
    st.Channel.Pan = mc.mc_Pan;
    st.Channel.Width = std::isfinite(mc.mc_Width) ? std::clamp(mc.mc_Width, -1.0f, 1.0f) : 0.0f;
    // Pan curve values are held within the track's value range.
    if (t->si_MaxValue > t->si_MinValue) {
        st.ValueMin = t->si_MinValue;
        st.ValueMax = t->si_MaxValue;
    } else {
        st.ValueMin = -32768;
        st.ValueMax = 32767;
    }
    st.SurroundPanned = (t->si_TrackFlags & kTrackSurroundPanned) != 0;
    st.VolumeLatency = rs->tr_VolumeLatency;
    st.PanLatency = rs->tr_PanLatency;
    st.CompensationOffset = t->si_DelayCompensation;
    const int32_t channels = t->si_ChannelCount > 0 && MakeTrackExtraChannels(rs)
                                 ? std::min<int32_t>(t->si_ChannelCount, kMaxExtraChannels) : 0;
    int32_t k = 0;
    for (EngineNode* n = t->si_ChannelList.head; n && k < channels; n = n->next, ++k) {
        const MixChannel& c = reinterpret_cast<ExtraChannel*>(n)->ec_Channel;
        StageChannel& sc = rs->tr_StageChannels[k];
        sc.Volume = c.mc_Volume;
        sc.Gain = c.mc_Gain;
        sc.Flags = c.mc_Flags & 0x6u;
        sc.Buffer = rs->tr_Channels[k].Buffer;
    }
    st.ExtraChannels = k > 0 ? rs->tr_StageChannels : nullptr;
    st.ExtraChannelCount = k;
    return &st;
}

// The unit and side of an extra channel from the surround setup's speaker table.
AudioOutUnit* SpeakerUnit(ProjektInfo* pi, int32_t channel, int32_t* side) {
    if (channel < 0 || channel >= kMaxSurroundSpeakers) return nullptr;
    const int32_t entry = SurroundOf(pi).SpeakerOrder[channel];
    *side = entry & 1;
    return UnitAtPosition(entry / 2);
}

// Places a track block at delay d on this unit: the first frames - d frames
// into the target at frame d, the rest into the latency segment, so that it
// comes out at the start of the next block.
void OutputToRenderingUnit(AudioOutUnit* u, uint8_t* out, const uint8_t* source, int32_t frames, int32_t d) {
    const int32_t head = std::max(0, frames - d);
    if (head > 0) MixBuffer(FrameAt(out, d), source, 0, head, 0, 0, 0xFFFF);
    if (head < frames) WriteUnitRing(u, source, head, frames - head, std::max(0, d - frames), kRingToLatencySegment);
}

// An extra channel (mono floats) as a stereo block with one side set, in the
// scratch space behind the object buffer.
void ChannelToStereo(uint8_t* scratch, const float* channel, int32_t frames, int32_t side) {
    float* d = reinterpret_cast<float*>(scratch);
    for (int32_t i = 0; i < frames; ++i) {
        d[2 * i + side] = channel[i];
        d[2 * i + 1 - side] = 0.0f;
    }
}

// What the track loop knows of one block.
struct BlockPass {
    AudioOutUnit* u = nullptr;
    RenderPlayState* ps = nullptr;
    ProjektInfo* pi = nullptr;
    uint8_t* out = nullptr;
    int32_t position = 0, frames = 0, slot = 0, latency = 0, disabledBuses = 0, visualised = -1;
    bool metersOn = false;
    bool ahead = false;  // rendered ahead of its master stage (which clears the meter slot)
};

// One track of a block: the decisions before its render, what the render
// leaves for the output stage, and the buffer it renders into.
struct TrackPass {
    SampleInfo* t = nullptr;
    SampleInfo* prev = nullptr;
    TrackRenderState* rs = nullptr;
    uint8_t* trackBuf = nullptr;
    int32_t j = 0;
    bool silentOut = false, active = false, sounds = false, received = false, fed = false, consumed = false;
    bool summed = false;  // its output is in the unit's mix already
    uint32_t decision = 0, sides = 3;
    int32_t channels = 0, d = 0, n = 0, tail = 0;
    int ok = 1;
    TrackStageRequest rq;
};

// The decisions before a track's render: whether it renders, its audible objects,
// its input. False when the track has no render state (it is passed by).
bool PrepareTrackPass(const BlockPass& bp, TrackPass& tp) {
    SampleInfo* t = tp.t;
    ProjektInfo* pi = bp.pi;
    TrackRenderState* rs = GetTrackRenderState(t, 0);
    tp.rs = rs;
    if (!rs) return false;
    rs->tr_Overload[0] = rs->tr_Overload[1] = 0;
    const uint32_t a = t->si_TrackFlags;
    const uint32_t b = rs->tr_FlagsB;
    const bool fadePending = (b & (kRenderFadeOut | kRenderFadeIn)) != 0;
    bool render = !(b & kRenderMutedLastBlock) || fadePending;
    tp.silentOut = (a & kTrackSilentForOutput) || (b & kRenderSilentForOutput);
    if (!render && (SoloMode & 0x2) && (a & kTrackSolo)) {
        render = true;
        tp.silentOut = true;
    }
    tp.decision = 0x2;
    if (render) {
        ListAccess la;
        if (g_hooks.updateAutoCrossfades) g_hooks.updateAutoCrossfades(pi, t);
        TrackHasAudibleObjects(pi, t, bp.position, bp.frames, &tp.decision);
    }
    SampleInfo* busTarget = (t->si_BusFlags & kRouteToBus) ? TrackAtIndex(pi, t->si_OutputTarget) : nullptr;
    tp.fed = tp.consumed = false;
    const bool skip = (t->si_ChannelCount > 0 && BounceMode == 1) ||
                      (BounceMode && BounceTrackMarksSet && (t->si_TrackFlags & TF_NOT_IN_BOUNCE)) ||
                      (g_hooks.monitoredDirectly && g_hooks.monitoredDirectly(pi, t)) ||
                      (bp.disabledBuses > 0 && busTarget && (busTarget->si_BusFlags & kRouteBusDisabled));
    tp.channels = std::min<int32_t>(t->si_ChannelCount, kMaxExtraChannels);
    if (tp.channels > 0 && !MakeTrackExtraChannels(rs)) tp.channels = 0;
    tp.active = !skip && render;
    tp.sounds = tp.received = false;
    if (tp.active) {
        tp.d = TrackUnitDelay(pi, t, bp.u);
        const bool isBus = (t->si_BusFlags & (kRouteBus | kRouteAux)) != 0;
        tp.received = (rs->tr_Routing & (kRoutingInstrumentAudio | kRoutingPlaysMidi)) || (isBus && rs->tr_BusFill > 0);
        tp.n = bp.frames;
        tp.tail = 0;
        tp.sounds = TrackHasInput(bp.ps, t, bp.position, &tp.n, &tp.tail) != 0;
        tp.sides = SidesOf(t);
    }
    return true;
}

// A sounding track's render into its buffer: objects, received audio, mute fades,
// extra channels, silence and the effect order. 0 when an object fails.
int RenderTrackPass(const BlockPass& bp, TrackPass& tp, uint8_t* objBuf) {
    SampleInfo* t = tp.t;
    TrackRenderState* rs = tp.rs;
    ProjektInfo* pi = bp.pi;
    uint8_t* trackBuf = tp.trackBuf;
    uint32_t& b = rs->tr_FlagsB;
    const int32_t frames = bp.frames;
    const uint32_t sides = tp.sides;
    const int32_t channels = tp.channels;
    // a. The track buffer and the objects.
    const bool copy = (tp.decision & 1u) != 0;
    if (copy) {
        if (tp.n < frames) ZeroFrames(trackBuf, frames, 0, 0);
    } else if (sides == 3) {
        ZeroFrames(trackBuf, frames, 0, 0);
    } else {
        RampSides(trackBuf, 0, frames, 0, 0, sides);  // clears only this track's side
    }
    if (tp.sounds && !RenderTrackObjects(bp.u, bp.ps, t, objBuf, trackBuf, bp.position, tp.n, 0, copy ? 1 : 0))
        return 0;
    if (tp.tail > 0) {
        if (sides == 3) ZeroFrames(trackBuf, std::min(tp.tail, frames), 0, 0);
        else RampSides(trackBuf, 0, std::min(tp.tail, frames), 0, 0, sides);
    }
    // b. Received audio (routed tracks, sends, instruments).
    if (tp.received && channels == 0 && rs->tr_BusBuffer) {
        const int32_t m = std::min(rs->tr_BusFill, frames);
        if (m > 0 && sides == 3) MixBuffer(trackBuf, rs->tr_BusBuffer, 0, m, 0, 0, 0xFFFF);
        else if (m > 0) AddSide(trackBuf, rs->tr_BusBuffer, m, MonoTrackSide(t));
        ConsumeBusFrames(rs, frames);
        tp.consumed = true;
    }
    // c. Mute fades.
    if (b & kRenderFadeOut) RampSides(trackBuf, std::min(frames, kMuteFadeOutFrames), frames, 0x3FFF, 0, sides);
    else if (b & kRenderFadeIn) RampSides(trackBuf, std::min(frames, kMuteFadeInFrames), frames, 0, 0x3FFF, sides);
    // c2. Extra channels reach the frames.
    if (channels > 0) {
        if (!rs->tr_Channels[0].Buffer) PrepareTrackBusBuffers(t, frames, 0);
        rs->tr_BusFill = std::max(rs->tr_BusFill, frames);
        for (int32_t k = 0; k < channels; ++k) {
            TrackRenderState::Channel& c = rs->tr_Channels[k];
            if (!c.Buffer) continue;
            const int32_t cap = c.Bytes / 4;
            const int32_t to = std::min(frames, cap);
            if (c.Fill < to) std::memset(c.Buffer + std::max(0, c.Fill), 0, sizeof(float) * (to - std::max(0, c.Fill)));
            c.Fill = std::max(c.Fill, to);
        }
    }
    // d. Silence: a silent track skips its effects until its input sounds (not while
    // they play MIDI: a MIDI-capable effect sounds from a silent input).
    if (rs->tr_Routing & kRoutingPlaysMidi) {
        b &= ~kRenderSilent;
        rs->tr_SilenceCounter = 0;
    }
    bool skipEffects = false;
    if ((b & kRenderSilent) || rs->tr_SilenceCounter > 0) {
        bool silent = BufferSilent(trackBuf, frames, sides);
        for (int32_t k = 0; k < channels && silent; ++k)
            if (rs->tr_Channels[k].Buffer) silent = IsStridedSilent(rs->tr_Channels[k].Buffer, frames, 1);
        if (b & kRenderSilent) {
            if (!silent) {
                b &= ~kRenderSilent;
                rs->tr_SilenceCounter = 0;
            } else {
                skipEffects = true;
            }
        }
    }
    // e. The effect order.
    TrackStageRequest& rq = tp.rq;
    rq = TrackStageRequest{};
    rq.Project = pi;
    rq.Sample = t;
    rq.Buffer = trackBuf;
    rq.Channels = static_cast<int16_t>(sides == 3 ? 2 : 1);
    rq.Frames = frames;
    rq.Position = bp.position;
    rq.ProjectLength = pi->pi_Length;
    rq.Reverse = bp.ps->rps_Speed < 0 ? 1 : 0;
    if (!skipEffects) {
        ClipCounters& cc = GetClipCounters();
        cc.left = 0;
        cc.right = 0;
        ProcessTrackEffects(pi, tp.j, sides == 3 ? 0 : MonoTrackSide(t) + 1, t, &rq);
        if (cc.left.load() > 0) rs->tr_Overload[0] = 1;
        if (cc.right.load() > 0) rs->tr_Overload[1] = 1;
        // A track with extra channels sounds through them: its stereo buffer alone says nothing.
        bool silentOut = BufferSilent(trackBuf, frames, sides);
        for (int32_t k = 0; k < channels && silentOut; ++k)
            if (rs->tr_Channels[k].Buffer) silentOut = IsStridedSilent(rs->tr_Channels[k].Buffer, frames, 1);
        if (silentOut && TrackEffectTailSounds(pi, t)) silentOut = false;  // an echo still to come back
        if (rs->tr_Routing & kRoutingPlaysMidi) silentOut = false;
        if (silentOut) {
            rs->tr_SilenceCounter = rs->tr_SilenceCounter ? rs->tr_SilenceCounter + frames : 1;
            if (rs->tr_SilenceCounter >= bp.latency + 1000) b |= kRenderSilent;
        } else {
            rs->tr_SilenceCounter = 0;
        }
        if (!bp.ahead && bp.slot >= 0 && bp.slot < 10) {
            if (rs->tr_Overload[0]) rs->tr_PeakLeft[bp.slot] = 33000;
            if (rs->tr_Overload[1]) rs->tr_PeakRight[bp.slot] = 33000;
        }
    }
    return 1;
}

// Whether a rendered track's output goes into the rendering unit's mix without a
// delay (as FinishTrackPass sends it): the output the side-by-side render sums.
bool MixesIntoUnitAtOnce(const BlockPass& bp, const TrackPass& tp) {
    SampleInfo* t = tp.t;
    if (!tp.active || !(tp.sounds || tp.received) || tp.sides != 3 || tp.d != 0) return false;
    if (!(TrackOrLinkedHasObjects(bp.pi, t) || tp.received)) return false;
    if ((tp.rs->tr_FlagsB & kRenderSilent) || tp.silentOut || (t->si_BusFlags & kRouteToBus)) return false;
    AudioOutUnit* tu = GetTrackOutputUnit(bp.pi, t);
    if (TrackPlaysOnUnit(bp.pi, t, bp.ps->rps_Output)) tu = bp.u;
    return tu == bp.u;
}

// A track's output stage after its render: surround fold, meters and the visual
// analysis, its output (into the rendering unit's mix unless summed there already,
// to another unit or a bus), and the block end of its extra channels and bus buffer.
void FinishTrackPass(const BlockPass& bp, TrackPass& tp, uint8_t* objBuf) {
    SampleInfo* t = tp.t;
    TrackRenderState* rs = tp.rs;
    ProjektInfo* pi = bp.pi;
    AudioOutUnit* u = bp.u;
    uint8_t* trackBuf = tp.trackBuf;
    const uint32_t a = t->si_TrackFlags;
    const uint32_t b = rs->tr_FlagsB;
    const int32_t frames = bp.frames;
    const int32_t channels = tp.channels;
    const int32_t j = tp.j;
    if (tp.active && (tp.sounds || tp.received)) {
        const uint32_t sides = tp.sides;
        // f. A surround-panned track folds to stereo in stereo surround mode.
        if (SurroundOf(pi).SurroundOn == 0 && (a & kTrackSurroundPanned)) {
            SurroundRenderHooks& sh = GetSurroundRenderHooks();
            if (sh.foldToStereo) sh.foldToStereo(pi, t, trackBuf, frames, bp.position);
        }
        // g. Meters and the visual analysis.
        if (sides == 3 || (sides & 2u)) {
            if (bp.visualised == j && g_hooks.feedVisual) {
                g_hooks.feedVisual(pi, trackBuf, frames);
                tp.fed = true;
            }
            const bool shown = bp.metersOn || (g_hooks.trackMeterShown && g_hooks.trackMeterShown(pi, t, j));
            const int32_t slot = bp.slot;
            if (shown && slot >= 0 && slot < 10) {
                const int32_t meterOffset = rs->tr_PanLatency + t->si_DelayCompensation;
                if (rs->tr_Overload[0] || rs->tr_Overload[1]) {
                    AddPeakPosition(u, u->pu_FramesRendered - meterOffset, rs->tr_Overload[0] ? 33000 : 0,
                                    rs->tr_Overload[1] ? 33000 : 0, j, 0.0, 0.0, frames);
                } else {
                    MeterRenderedBlock(u, trackBuf, 0, frames, &rs->tr_PeakLeft[slot], &rs->tr_PeakRight[slot], j,
                                       meterOffset, t, 0);
                }
                // Each extra channel is measured on its own under its mixer channel key,
                // which its strip's meters read.
                for (int32_t k = 0; k < channels; ++k) {
                    TrackRenderState::Channel& c = rs->tr_Channels[k];
                    const int32_t key = ExtraChannelKey(&SurroundOf(pi), j, k + 1);
                    if (!c.Buffer || key < 0) continue;
                    MeterRenderedBlock(u, c.Buffer, 0, frames, &c.Peak[slot], nullptr, key, meterOffset, t, 0);
                }
                if (rs->tr_PeakLeft[slot] >= 1 || rs->tr_PeakRight[slot] >= 1) rs->tr_MeterFlags &= ~0x3u;
            }
            rs->tr_MeterFlags = (rs->tr_MeterFlags & ~0x10000u) | ((a & kTrackSilentForOutput) ? 0x10000u : 0u);
        }
        // Output routing.
        const bool hasInput = TrackOrLinkedHasObjects(pi, t) || tp.received;
        if (hasInput && !(b & kRenderSilent) && !tp.silentOut) {
            bool route = true;
            if (sides != 3) {
                // Mono tracks share the buffer: a left track leaves its
                // side for the right one, which routes the pair.
                if (!(t->si_Flags & SF_RIGHT)) {
                    route = false;
                } else {
                    SampleInfo* prev = tp.prev;
                    const bool here = (t->si_MixChannel.mc_Flags & 0x40u) != 0;
                    const bool before = prev && (prev->si_MixChannel.mc_Flags & 0x40u);
                    if (before && !here) RampSides(trackBuf, 0, frames, 0, 0, 2u);
                    else if (here && !before) RampSides(trackBuf, 0, frames, 0, 0, 1u);
                    else if (!here && !before) route = false;
                }
            }
            if (route && (t->si_BusFlags & kRouteToBus)) {
                if (t->si_OutputTarget > j && !(b & kRenderBusRoutingOff))
                    RouteTrackToBus(pi, t, t->si_OutputTarget, trackBuf, 0, frames, &tp.rq);
            } else if (route) {
                const int32_t outputs = 1 + channels;
                for (int32_t k = 0; k < outputs; ++k) {
                    AudioOutUnit* tu;
                    const uint8_t* source = trackBuf;
                    if (k == 0) {
                        tu = GetTrackOutputUnit(pi, t);
                        if (TrackPlaysOnUnit(pi, t, bp.ps->rps_Output)) tu = u;
                    } else {
                        TrackRenderState::Channel& c = rs->tr_Channels[k - 1];
                        int32_t side = 0;
                        tu = SpeakerUnit(pi, k - 1, &side);
                        if (!c.Buffer || !objBuf || Engine16()) continue;
                        ChannelToStereo(objBuf, c.Buffer, frames, side);
                        source = objBuf;
                    }
                    if (!tu || (k == 0 && tp.summed)) continue;
                    if (tu == u) OutputToRenderingUnit(u, bp.out, source, frames, tp.d);
                    else WriteUnitRing(tu, source, 0, frames, TrackUnitDelay(pi, t, tu), 0);
                }
            }
        }
    }
    if (bp.visualised == j && !tp.fed && g_hooks.feedVisual) g_hooks.feedVisual(pi, nullptr, frames);
    // What the extra channels did not consume moves to their start; stage
    // values of channels whose stage did not run are forgotten.
    for (int32_t k = 0; k < channels; ++k) {
        TrackRenderState::Channel& c = rs->tr_Channels[k];
        if (c.Buffer && c.Fill > frames)
            std::memmove(c.Buffer, c.Buffer + frames, sizeof(float) * static_cast<size_t>(c.Fill - frames));
        c.Fill = std::max(0, c.Fill - frames);
        StagePlayState& sp = rs->tr_StageChannels[k].PlayState;
        if (!(sp.StageBits & 0x1u)) sp.LastVolume = kNoStageValue;
        if (!(sp.StageBits & 0x2u)) sp.LastGain = kNoStageValue;
        if (!(sp.StageBits & 0x4u)) sp.LastChannel.Pan = kNoStageValue;
        sp.StageBits = 0;
    }
    if (channels > 0) rs->tr_BusFill = std::max(0, rs->tr_BusFill - frames);
    else if (!tp.consumed && rs->tr_BusFill > 0) ConsumeBusFrames(rs, frames);
}

// ---------------------------------------------------------------------------
// Tracks rendered side by side (offline renders)

// The passes of the block's tracks and the sounding ones among them, made at the
// start of the render.
struct ApartState {
    bool on = false;
    int32_t tracks = 0;
    std::vector<TrackPass> passes;
    std::vector<TrackPass*> sounding;
    int64_t blocks = 0;                                // blocks rendered side by side
    int64_t ahead = 0;                                 // of them, rendered ahead
};
ApartState g_apart;

// Whether a source read through a reader is read as its file's packed frames (24-bit
// and 32-bit integer WAV files): its reads touch nothing but its own reader, under
// that reader's lock, and its file's bytes, so that its track renders apart. A codec's
// reader is not: a read of one object's range may give the other objects of its file
// readers of their own.
bool ReadsPackedFrames(const SampleInfo* src) {
    const SampleExtension* se = src ? src->si_Extension : nullptr;
    RawReaderLayout raw;
    return se && se->se_Reader && se->se_Reader->RawLayout(&raw);
}

// A track renders apart from the others when its render reads and writes only its
// own state, its objects and their sources: no buses, sends, plug-ins, inserts,
// extra channels or shared sources. Why not, else nullptr.
const char* TrackNotApart(ProjektInfo* pi, SampleInfo* t) {
    if (IsMonoTrack(t)) return "a mono track";  // mono tracks share the sides of one buffer
    if ((t->si_TrackFlags & kTrackSurroundPanned) && SurroundOf(pi).SurroundOn == 0) return "surround fold";
    if (t->si_BusFlags & (kRouteToBus | kRouteBus | kRouteAux)) return "bus routing";
    const MixChannel& mc = t->si_MixChannel;
    if (mc.mc_Sends && mc.mc_Sends->sl_Count > 0) return "track sends";
    if (const ChannelEffectSlots* s = ChannelSlots(mc.mc_EffectChain); s && s->es_Count > 0) return "track inserts";
    ChannelEffectHooks& ch = GetChannelEffectHooks();
    if (ch.GetChannelState && ch.GetChannelState(pi, t, 0)) return "track effect state";
    if (ch.GetFurtherChannelCount && ch.GetFurtherChannelCount(pi, t) > 0) return "further channels";
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT) continue;
        if (const ChannelEffectSlots* s = ChannelSlots(o->ple_EffectChain); s && s->es_Count > 0) return "object chain";
        if (o->ple_DxChain || o->ple_Plugins) return "object plug-ins";
        if (o->ple_Sends && o->ple_Sends->sl_Count > 0) return "object sends";
        const SampleInfo* src = o->ple_Sample;
        if (o->ple_Source && (o->ple_Source->pi_Flags & PF_READER) && !ReadsPackedFrames(src)) return "decoded source";
        if (src && (src->si_Flags & SF_MEMBLOCK)) return "synthesised source";
        if (src && (src->si_Flags & SF_READER) && !(src->si_Extension && src->si_Extension->se_Reader))
            return "source without reader";
    }
    return nullptr;
}

const char* ProjectNotApart(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2) return "not a virtual project";
    if (GetEngineSettings().Flags & 0x8u) return "live input";
    // Two tracks reading one source would share its file position.
    std::vector<std::pair<const SampleInfo*, const SampleInfo*>> sources;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (t->si_ChannelCount > 0) continue;  // a bounce leaves it out
        if (const char* why = TrackNotApart(pi, t)) return why;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Sample) sources.emplace_back(o->ple_Sample, t);
    }
    std::sort(sources.begin(), sources.end());
    for (size_t i = 1; i < sources.size(); ++i)
        if (sources[i].first == sources[i - 1].first && sources[i].second != sources[i - 1].second)
            return "a source on two tracks";
    return nullptr;
}

// Whether this block renders its tracks side by side: the helpers run, no latency
// to compensate, no audio received from elsewhere, no play cache to read from.
bool BlockRendersApart(const BlockPass& bp) {
    if (!g_apart.on || BounceMode != 1 || bp.latency != 0 || TrackWorkerThreads() <= 1) return false;
    if (PlayCacheRunning() && GetPlayCacheProject() == bp.pi) return false;
    int32_t j = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&bp.pi->pi_TrackList); t; t = NextOf(t), ++j) {
        if (j >= g_apart.tracks) return false;
        TrackRenderState* rs = GetTrackRenderState(t, 0);
        if (!rs) continue;
        if ((rs->tr_Routing & kRoutingInstrumentAudio) || rs->tr_BusFill > 0) return false;
        if (t->si_ChannelCount == 0 && TrackNotApart(bp.pi, t)) return false;
        if (TrackUnitDelay(bp.pi, t, bp.u) != 0) return false;
    }
    return j > 0;
}

struct ApartJob {
    const BlockPass* bp = nullptr;
    int32_t base = 0;    // the first sounding track of this window
    int32_t count = 0;   // sounding tracks of this window
    int32_t chunk = 1;   // tracks of a run
    int32_t runs = 0;
    int32_t stretch = 0;  // frames of each stretch of the sum
    std::atomic<int32_t> failed{0};
    std::atomic<int32_t> rendered{0};  // runs rendered
    // A job of the next block, rendered ahead: its sums wait for `go`, given once the
    // unit's mix is there (bp->out set).
    bool ahead = false;
    std::atomic<int32_t> go{0};
};

// The units of a job: its runs, then as many stretches of the sum. The threads take
// units in order, so a thread that takes a stretch finds every run taken, and a
// thread never waits for a run it took itself.
int32_t JobUnits(const ApartJob& job) { return 2 * job.runs; }

constexpr int32_t kMaxSums = 16;  // tracks added in one pass over a stretch

// Waits until `count` passed `value`: a short spin, then parked until the thread
// that moves it notifies.
void WaitForSum(const std::atomic<int32_t>& count, int32_t value) {
    plat::os::SpinThenPark(count, [value](int32_t now) { return now > value; });
}

// Run r of a job: its tracks rendered, each into its own buffer.
void RenderRun(ApartJob* job, int32_t r, uint8_t* objBuf) {
    const BlockPass& bp = *job->bp;
    const int32_t first = r * job->chunk, end = std::min(job->count, first + job->chunk);
    for (int32_t i = first; i < end; ++i) {
        TrackPass& tp = *g_apart.sounding[static_cast<size_t>(job->base + i)];
        if (!RenderTrackPass(bp, tp, objBuf)) {
            tp.ok = 0;
            job->failed.store(1, std::memory_order_relaxed);
        }
        tp.summed = tp.ok && MixesIntoUnitAtOnce(bp, tp);
    }
    job->rendered.fetch_add(1, std::memory_order_acq_rel);
    job->rendered.notify_all();
}

// Stretch k of the sum: once every run is rendered, the window's tracks added into
// that stretch of the unit's mix in track order, so that every value receives its
// additions in the order of the tracks. The stretches are added side by side: a
// chain of runs, each adding its tracks after the run before, kept every thread but
// one waiting for the slowest run and then for each other.
void SumStretch(ApartJob* job, int32_t k) {
    const BlockPass& bp = *job->bp;
    if (job->ahead) WaitForSum(job->go, 0);
    WaitForSum(job->rendered, job->runs - 1);
    if (job->failed.load(std::memory_order_relaxed)) return;
    const int32_t from = k * job->stretch;
    const int32_t n = std::min(job->stretch, bp.frames - from);
    if (n <= 0) return;
    if (EngineSampleFormat.load() == kEngineFormat16) {
        for (int32_t i = 0; i < job->count; ++i) {
            const TrackPass& tp = *g_apart.sounding[static_cast<size_t>(job->base + i)];
            if (tp.summed) MixBuffer(bp.out, tp.trackBuf, from, n, 0, 0, 0xFFFF);
        }
        return;
    }
    // With float samples up to kMaxSums tracks are added in one pass (the same sums,
    // in track order, value by value).
    const float* at[kMaxSums];
    int32_t summed = 0;
    float* out = reinterpret_cast<float*>(bp.out) + 2 * from;
    for (int32_t i = 0; i < job->count; ++i) {
        const TrackPass& tp = *g_apart.sounding[static_cast<size_t>(job->base + i)];
        if (tp.summed) at[summed++] = reinterpret_cast<const float*>(tp.trackBuf) + 2 * from;
        if (summed == kMaxSums) {
            AddFloatSourcesInOrder(out, at, summed, 2 * n);
            summed = 0;
        }
    }
    if (summed > 0) AddFloatSourcesInOrder(out, at, summed, 2 * n);
}

// A unit of a block's job: a run of neighbouring tracks (which the threads take in
// track order) rendered, each track into its own buffer, or a stretch of the sum.
void RenderAndSumRunOf(void* context, int32_t thread, int32_t unit) {
    auto* job = static_cast<ApartJob*>(context);
    if (unit < job->runs) RenderRun(job, unit, TrackWorkerObjectBuffer(thread));
    else SumStretch(job, unit - job->runs);
}

// The passes of the block's tracks prepared in track order and the sounding ones
// noted; the number of tracks walked up to the last one with a pass.
int32_t PrepareApartPasses(const BlockPass& bp) {
    g_apart.sounding.clear();
    SampleInfo* prev = nullptr;
    int32_t j = 0, used = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&bp.pi->pi_TrackList); t; prev = t, t = NextOf(t), ++j) {
        TrackPass& tp = g_apart.passes[static_cast<size_t>(j)];
        tp.t = t;
        tp.prev = prev;
        tp.j = j;
        tp.trackBuf = nullptr;
        tp.ok = 1;
        tp.summed = false;
        if (!PrepareTrackPass(bp, tp)) {
            tp.rs = nullptr;
            continue;
        }
        if (tp.active && (tp.sounds || tp.received)) g_apart.sounding.push_back(&tp);
        used = j + 1;
    }
    return used;
}

// The output stages of the passes from `finished` up to `through`, in track order.
void FinishApartPasses(const BlockPass& bp, int32_t& finished, int32_t through) {
    for (; finished < through; ++finished) {
        TrackPass& tp = g_apart.passes[static_cast<size_t>(finished)];
        if (tp.rs) FinishTrackPass(bp, tp, nullptr);
    }
}

// A job over `count` sounding tracks from `base`, in runs for `threads` threads.
void SetUpApartJob(ApartJob& job, const BlockPass& bp, int32_t base, int32_t count, int32_t threads) {
    job.bp = &bp;
    job.base = base;
    job.count = count;
    // Four runs a thread, and a stretch of the sum a run (whole multiples of 16 frames):
    // the threads take runs as they come free, so that the render thread, which also
    // runs the master stage and hands the block over, takes fewer of them than a helper
    // that is free (with one run a thread each waited for the slower one: 32 x 60 s on
    // two threads, interleaved, 0.27 s for 0.44 CPU s, with four 0.22 s for 0.39;
    // 128 x 15 s 0.29 s for 0.44, then 0.26 for 0.39).
    job.chunk = std::max(1, (count + 4 * threads - 1) / (4 * threads));
    job.runs = (count + job.chunk - 1) / job.chunk;
    // No sounding track (the block after the last object's end): no run, no stretch.
    job.stretch = job.runs > 0 ? ((bp.frames + job.runs - 1) / job.runs + 15) & ~15 : 0;
    job.failed.store(0, std::memory_order_relaxed);
    job.go.store(0, std::memory_order_relaxed);
    job.rendered.store(0, std::memory_order_relaxed);
}

// The tracks a window of the side-by-side render holds: as many as there are track buffers.
int32_t WindowTracks() { return std::max(1, TrackWorkerTrackSlots()); }

// The window of `count` sounding tracks from `base` renders into the track buffers.
void GiveWindowBuffers(int32_t base, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        g_apart.sounding[static_cast<size_t>(base + i)]->trackBuf = TrackWorkerTrackBuffer(i);
}

// The sounding tracks from `from` on, in windows of as many tracks as there are
// track buffers, so that the buffers do not grow with the number of tracks: each
// window's renders on the helpers and this thread (each track into its own buffer)
// and the sum of the unit's mix in track order, then the window's output stages, in
// track order, before the next window renders. False when a track's render failed.
bool RenderApartWindows(const BlockPass& bp, int32_t from, int32_t& finished) {
    const int32_t sounding = static_cast<int32_t>(g_apart.sounding.size());
    const int32_t slots = WindowTracks();
    const int32_t threads = std::max(1, TrackWorkerThreads());
    for (int32_t base = from; base < sounding; base += slots) {
        const int32_t count = std::min(slots, sounding - base);
        GiveWindowBuffers(base, count);
        {
            // The helpers work for this thread, which holds the locks the renders take.
            ListAccess la(1);
            if (la.Failed()) return false;
            PlayLock pl(1);
            if (pl.Failed()) return false;
            ApartJob job;
            SetUpApartJob(job, bp, base, count, threads);
            RunTrackWorkerJob(RenderAndSumRunOf, &job, JobUnits(job));
            if (job.failed.load()) return false;
        }
        FinishApartPasses(bp, finished, g_apart.sounding[static_cast<size_t>(base + count - 1)]->j + 1);
    }
    return true;
}

// The main pass with the tracks rendered side by side: the decisions in track order,
// then the tracks window by window; then the output stages of the passes left.
int RenderTracksApart(const BlockPass& bp) {
    ++g_apart.blocks;
    const int32_t used = PrepareApartPasses(bp);
    int32_t finished = 0;
    if (!RenderApartWindows(bp, 0, finished)) return 0;
    FinishApartPasses(bp, finished, used);
    return 1;
}

}  // namespace

TrackRenderHooks& GetTrackRenderHooks() { return g_hooks; }

void PrepareTrackCurves(SampleInfo* t) {
    TrackRenderState* rs = t ? GetTrackRenderState(t, 1) : nullptr;
    if (!rs) return;
    rs->tr_CurveReady = 0;
    ListAccess la(1);
    if (la.Failed()) return;
    for (int32_t slot = kCurveVolume; slot <= kCurvePan; ++slot) {
        StageCurve& sc = slot == kCurveVolume ? rs->tr_Stage.VolumeCurve : rs->tr_Stage.PanCurve;
        sc = StageCurve{};
        if (!IsCurveOn(t, &t->si_TrackFlags, slot)) continue;
        TrackCurve& c = t->si_Curves[slot];
        int32_t n = 0;
        for (RubberListEntry* e = HeadOf<RubberListEntry>(&c.tc_Points); e; e = NextOf(e)) ++n;
        CurvePoint*& points = rs->tr_CurvePoints[slot];
        int32_t& capacity = rs->tr_CurveCapacity[slot];
        if (n > capacity) {
            if (points) MyGlobalFree(points, sizeof(CurvePoint) * capacity, 8);
            capacity = 0;
            points = static_cast<CurvePoint*>(MyGlobalAlloc(sizeof(CurvePoint) * n, 8));
            if (!points) continue;
            capacity = n;
        }
        int32_t k = 0;
        for (RubberListEntry* e = HeadOf<RubberListEntry>(&c.tc_Points); e && k < n; e = NextOf(e), ++k)
            points[k] = CurvePoint{e->rle_Position, static_cast<int32_t>(e->rle_Value)};
        sc.Points = k > 0 ? points : nullptr;
        sc.Count = k;
        // Before the first point the first value holds, after the last the last.
        sc.StartValue = static_cast<int32_t>(GetCurveFirstValue(t, slot));
        sc.EndValue = static_cast<int32_t>(GetCurveLastValue(t, slot));
        rs->tr_CurveReady |= 1u << slot;
    }
}

int IsTrackMuted(SampleInfo* t) {
    if (!t) return 0;
    TrackRenderState* rs = GetTrackRenderState(t, 0);
    const uint32_t b = rs ? rs->tr_FlagsB : 0;
    if (b & kRenderNeverMuted) return 0;
    const uint32_t a = t->si_TrackFlags;
    bool muted;
    if (SoloMode & 0x2) muted = (a & kTrackMute) != 0;
    else muted = (a & kTrackMutedBySolo) || ((a & kTrackMute) && !(a & kTrackSolo));
    return (muted || (b & kRenderMuted2)) ? 1 : 0;
}

int TrackHasInput(RenderPlayState* ps, SampleInfo* t, int32_t position, int32_t* frames, int32_t* tail) {
    if (tail) *tail = 0;
    if (!t) return 0;
    const uint32_t flags = GetEngineSettings().Flags;
    const bool armed = (t->si_TrackFlags & kTrackArmed) != 0;
    if (armed && (flags & 0x8u)) return 1;
    if (t->si_Objects <= 0) return 0;
    if (!armed) return 1;
    if (flags & 0x4u) {
        int32_t in = -1, out = -1;
        ProjektInfo* pi = ps ? ps->rps_Project : nullptr;
        if (!g_hooks.punchWindow || !g_hooks.punchWindow(pi, t, &in, &out)) return 1;
        if (in < 0 || (g_hooks.punchState && (g_hooks.punchState() & 0x1u))) return 1;
        const int32_t n = frames ? *frames : 0;
        if (position < in) {
            if (frames && position + n > in) *frames = in - position;
            return 1;
        }
        if (out < 0 || position + n <= out) return 0;
        if (position < out && tail) *tail = out - position;
        return 1;
    }
    if ((flags & 0x200u) && g_hooks.recordingRuns && g_hooks.recordingRuns()) return 0;
    return 1;
}

int TrackOrLinkedHasObjects(ProjektInfo* pi, SampleInfo* t) {
    if (!t) return 0;
    if (t->si_Objects > 0) return 1;
    if (!pi || !(t->si_TrackFlags & TF_LINKED)) return 0;
    SampleInfo* partner = (t->si_Flags & SF_RIGHT) ? PrevOf(t) : NextOf(t);
    return partner && (partner->si_TrackFlags & TF_LINKED) && partner->si_Objects > 0 ? 1 : 0;
}

int IsSubChannelTrackInBounce(SampleInfo* t) { return t && t->si_ChannelCount > 0 && BounceMode == 1 ? 1 : 0; }

void ProcessTrackEffects(ProjektInfo* pi, int32_t trackIndex, int32_t channelMode, SampleInfo* t,
                         TrackStageRequest* rq) {
    (void)trackIndex;
    if (!pi || !t || !rq || !rq->Buffer) return;
    TrackRenderState* rs = GetTrackRenderState(t, 0);
    if (!rs || (rs->tr_FlagsB & kRenderNoEffects)) return;
    rq->Track = SyncStageTrack(t, rs);
    // A track routed to a surround bus is placed by its surround panner: its head's
    // pan moves the source there and is not applied again as a stereo pan.
    if (IsSurroundTrack(pi, t, 1)) rq->Track->SurroundPanned = true;
    const int32_t channels = channelMode ? 1 : 2;
    const int32_t channelIndex = channelMode == 2 ? 1 : 0;
    PlayLock lock;
    if (Engine16() && !rq->FloatFlag)
        RunTrackEffectOrder16(pi, t, channelIndex, channels, static_cast<int16_t*>(rq->Buffer), rq->Frames, rq);
    else
        RunTrackEffectOrderFloat(pi, t, channelIndex, channels, static_cast<float*>(rq->Buffer), rq->Frames, rq);
}

void ProcessTrackBlock(ProjektInfo* pi, int32_t trackIndex, SampleInfo* track, float* data, int32_t frames) {
    if (!data || frames <= 0) return;
    TrackStageRequest rq;
    rq.Buffer = data;
    rq.Frames = frames;
    rq.FloatFlag = 1;
    rq.Project = pi;
    rq.Sample = track;
    rq.ProjectLength = pi ? pi->pi_Length : 0;
    ProcessTrackEffects(pi, trackIndex, 0, track, &rq);
}

void AddInstrumentOutput(SampleInfo* t, const float* ch0, const float* ch1, int32_t frames) {
    TrackRenderState* rs = GetTrackRenderState(t, 0);
    if (!rs || frames <= 0 || !ch0) return;
    if (!rs->tr_BusBuffer) PrepareTrackBusBuffers(t, frames, 0);
    if (!rs->tr_BusBuffer) return;
    frames = std::min(frames, rs->tr_BusBufferBytes / EngineFrameBytes());
    const int32_t mode = IsMonoTrack(t) ? MonoTrackSide(t) + 1 : 0;
    const float* l = mode == 2 ? (ch1 ? ch1 : ch0) : ch0;
    const float* r = mode == 1 ? ch0 : (ch1 ? ch1 : ch0);
    const bool add = rs->tr_BusFill >= frames;
    if (!add && rs->tr_BusFill != 0) return;
    for (int32_t i = 0; i < frames; ++i) {
        if (Engine16()) {
            int16_t* d = reinterpret_cast<int16_t*>(rs->tr_BusBuffer) + 2 * i;
            const int32_t a = static_cast<int32_t>(l[i] * 32767.0f), b = static_cast<int32_t>(r[i] * 32767.0f);
            d[0] = static_cast<int16_t>(std::clamp((add ? d[0] : 0) + a, -32768, 32767));
            d[1] = static_cast<int16_t>(std::clamp((add ? d[1] : 0) + b, -32768, 32767));
        } else {
            float* d = reinterpret_cast<float*>(rs->tr_BusBuffer) + 2 * i;
            d[0] = (add ? d[0] : 0.0f) + l[i];
            d[1] = (add ? d[1] : 0.0f) + r[i];
        }
    }
    if (!add) rs->tr_BusFill = frames;
    rs->tr_Routing |= kRoutingInstrumentAudio;
}

void MarkTrackPlaysMidi(SampleInfo* t) {
    if (TrackRenderState* rs = GetTrackRenderState(t, 0)) rs->tr_Routing |= kRoutingPlaysMidi;
}

namespace {

// The pre-pass of a block: mute changes, bus buffers, the rings of other units. The
// number of disabled buses.
int32_t RunTrackPrePass(AudioOutUnit* u, RenderPlayState* ps, int32_t position, int32_t frames, int32_t latency) {
    ProjektInfo* pi = ps->rps_Project;
    int32_t disabledBuses = 0;
    const int32_t fb = EngineFrameBytes();
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        TrackRenderState* rs = GetTrackRenderState(t, 0);
        if (!rs) rs = GetTrackRenderState(t, 1);  // a track added while playing
        if (!rs) continue;
        uint32_t& b = rs->tr_FlagsB;
        b &= ~(kRenderFadeOut | kRenderFadeIn);
        if (IsTrackMuted(t)) {
            if (!(b & kRenderMutedLastBlock)) {
                if (!BounceMode) b |= kRenderFadeOut;
                b |= kRenderMutedLastBlock;
            }
        } else if (b & kRenderMutedLastBlock) {
            if (!BounceMode) b |= kRenderFadeIn;
            b &= ~kRenderMutedLastBlock;
        }
        if (!rs->tr_BusBuffer) {
            rs->tr_BusBufferBytes = u->pu_Frames * fb + latency * fb + 1000;
            rs->tr_BusFill = 0;
        }
        rs->tr_Routing &= ~(kRoutingInstrumentAudio | kRoutingPlaysMidi);
        if (rs->tr_BusFill > 0 && ((b & kRenderMutedLastBlock) || (b & kRenderFadeIn)) && !(b & kRenderFadeOut))
            rs->tr_BusFill = 0;
        if (t->si_ChannelCount == 0) {
            AudioOutUnit* tu = (t->si_BusFlags & kRouteToBus) ? nullptr : GetTrackOutputUnit(pi, t);
            if (tu && tu != u && !TrackPlaysOnUnit(pi, t, ps->rps_Output)) OpenUnitRingSegment(tu, position, frames, 0);
        } else if (BounceMode != 1) {
            for (int32_t s = 0; s < SurroundOf(pi).SpeakerCount && s < kMaxSurroundSpeakers; ++s) {
                int32_t side = 0;
                AudioOutUnit* su = SpeakerUnit(pi, s, &side);
                if (su && su != u) OpenUnitRingSegment(su, position, frames, 0);
            }
        }
        if (t->si_BusFlags & kRouteBusDisabled) ++disabledBuses;
        for (int32_t k = 0; rs->tr_Channels && k < kMaxExtraChannels; ++k) rs->tr_Channels[k].BlockBits = 0;
    }
    return disabledBuses;
}

BlockPass MakeBlockPass(AudioOutUnit* u, RenderPlayState* ps, uint8_t* out, int32_t position, int32_t frames,
                        int32_t slot, int32_t latency, int32_t disabledBuses) {
    ProjektInfo* pi = ps->rps_Project;
    BlockPass bp;
    bp.u = u;
    bp.ps = ps;
    bp.pi = pi;
    bp.out = out;
    bp.position = position;
    bp.frames = frames;
    bp.slot = slot;
    bp.latency = latency;
    bp.disabledBuses = disabledBuses;
    bp.visualised = g_hooks.visualisedTrack ? g_hooks.visualisedTrack(pi) : -1;
    AudioEngineHooks& eh = GetAudioEngineHooks();
    bp.metersOn = !BounceMode && ((eh.projectDisplayFlags && (eh.projectDisplayFlags(pi) & DISPLAY_METERS)) ||
                                  (eh.meterWindowExists && eh.meterWindowExists(pi)));
    return bp;
}

// ---------------------------------------------------------------------------
// The next block rendered ahead

// In a bounce the helpers render the next block's first window of tracks (every
// track when one window holds them all) while this thread finishes a block (its
// master stage and the handing on of the result) and starts the next one's master
// stage, which would else leave them waiting. Only where the next block is sure to
// come as the block after this one: a bounce rendered side by side at the sources'
// speed, the next block whole in the play window, one output unit with nothing in the
// units' rings, no instruments and no play cache. Its pre-pass and its tracks'
// decisions are made at the end of this block, in the order they would be made; the
// window's sums into the unit's mix wait until the block is asked for, then run in
// track order as without the render ahead, its output stages follow, and the later
// windows render then. A block asked for otherwise drops the one rendered ahead (its
// renders are not summed) and renders as it would without it.
struct NextBlock {
    bool running = false;
    int32_t used = 0;  // tracks walked by its passes' decisions
    RenderPlayState ps{};
    BlockPass bp;
    ApartJob job;
};
NextBlock g_next;

// Waits until no helper reads the project for the block rendered ahead: the runs no
// helper took yet are kept for the render thread, the taken ones are waited for
// (their sums wait for the block).
void SettleNextBlock() {
    if (!g_next.running) return;
    WaitForSum(g_next.job.rendered, std::min(CloseTrackWorkerJob(), g_next.job.runs) - 1);
}

// The end of the job of the block rendered ahead: with `out` its sums go into the
// unit's mix there, without it they are left out. The locks the helpers worked
// under are released.
bool EndNextBlock(uint8_t* out) {
    ApartJob& job = g_next.job;
    if (!out) job.failed.store(1, std::memory_order_relaxed);
    g_next.bp.out = out;
    job.go.store(1, std::memory_order_release);
    job.go.notify_all();
    FinishTrackWorkerJob();
    ReleaseEngineLock(kPlayLock);
    ReleaseEngineLock(kListAccess);
    g_next.running = false;
    return !job.failed.load();
}

void DropNextBlock() {
    if (g_next.running) EndNextBlock(nullptr);
}

// Whether the project has instruments, or tracks that play a MIDI-capable effect
// (instrument number below 0, MIDI word 4): their MIDI is queued at the start of
// each block, so a block's tracks cannot be rendered ahead of it.
bool PlaysInstruments(ProjektInfo* pi) {
    if (pi->pi_Instruments) return true;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t->si_MidiSettings[4] < 0) return true;
    return false;
}

// At the end of block `bp` (rendered side by side): the next block's pre-pass, its
// passes' decisions, and its tracks rendered by the helpers, when it is sure to come.
void RenderNextBlockAhead(const BlockPass& bp, int32_t offset) {
    AudioOutUnit* u = bp.u;
    RenderPlayState* ps = bp.ps;
    const int32_t threads = TrackWorkerThreads();
    if (BounceMode != 1 || MultiDeviceMode != 0 || offset != 0 || bp.frames != u->pu_Frames || threads <= 1 ||
        ps->rps_Speed != 1.0 || (bp.pi->pi_PlayModeWord & 0x10u) ||
        u->pu_EndState != 0 || (g_hooks.runInstruments && PlaysInstruments(bp.pi)) || PlayCacheRunning() ||
        !UnitRingsIdle())
        return;
    // The next block lies whole inside the play window, as it does when it is asked for.
    const int32_t position = bp.position + bp.frames;
    if (position < ps->rps_WindowStart || ps->rps_WindowEnd - position <= bp.frames) return;
    g_next.ps = *ps;
    BlockPass next = MakeBlockPass(u, &g_next.ps, nullptr, position, bp.frames, bp.slot, 0, 0);
    if (!BlockRendersApart(next)) return;
    next.ahead = true;
    if (!AcquireEngineLock(kListAccess)) return;
    if (!AcquireEngineLock(kPlayLock)) {
        ReleaseEngineLock(kListAccess);
        return;
    }
    next.disabledBuses = RunTrackPrePass(u, &g_next.ps, position, bp.frames, 0);
    if (g_hooks.playCacheHint) g_hooks.playCacheHint(bp.pi, position);
    g_next.bp = next;
    g_next.used = PrepareApartPasses(g_next.bp);
    // Its first window of tracks (every track when one window holds them all).
    const int32_t count = std::min(WindowTracks(), static_cast<int32_t>(g_apart.sounding.size()));
    GiveWindowBuffers(0, count);
    // Its runs: the helpers take them now, this thread those left when the block is
    // asked for (after its master stage).
    SetUpApartJob(g_next.job, g_next.bp, 0, count, threads);
    g_next.job.ahead = true;
    g_next.running = true;
    StartTrackWorkerJob(RenderAndSumRunOf, &g_next.job, JobUnits(g_next.job));
}

// The block rendered ahead, asked for: its sums into `out`, its output stages. 0
// when a track's render failed.
int TakeNextBlock(uint8_t* out) {
    ++g_apart.blocks;
    ++g_apart.ahead;
    if (!EndNextBlock(out)) return 0;
    const BlockPass& bp = g_next.bp;
    const int32_t count = g_next.job.count;
    // The clipped tracks' peaks, which the renders ahead leave to this thread: the
    // master stage clears the block's meter slot meanwhile.
    if (bp.slot >= 0 && bp.slot < 10) {
        for (int32_t i = 0; i < count; ++i) {
            const TrackPass* tp = g_apart.sounding[static_cast<size_t>(i)];
            if (tp->rs->tr_Overload[0]) tp->rs->tr_PeakLeft[bp.slot] = 33000;
            if (tp->rs->tr_Overload[1]) tp->rs->tr_PeakRight[bp.slot] = 33000;
        }
    }
    int32_t finished = 0;
    if (count < static_cast<int32_t>(g_apart.sounding.size())) {
        // The later windows render now, after the master stage.
        FinishApartPasses(bp, finished, g_apart.sounding[static_cast<size_t>(count - 1)]->j + 1);
        BlockPass now = bp;
        now.ahead = false;
        if (!RenderApartWindows(now, count, finished)) return 0;
    }
    FinishApartPasses(bp, finished, g_next.used);
    return 1;
}

// Tracks rendered one after the other on this thread. In a float bounce without
// mono tracks (which share the sides of one buffer) each stereo track renders into
// a buffer of its own, and the tracks that go straight into the unit's mix are added
// up to kMaxSums in one pass over it, in track order (the same sums, value by value,
// as adding each track in turn); any other output into the mix first adds the tracks
// held back, so that every value receives its additions in track order.
struct HeldSums {
    std::vector<float> buffers;
    const float* at[kMaxSums] = {};
    int32_t count = 0;
};
HeldSums g_held;

bool HoldsSums(const BlockPass& bp) {
    if (BounceMode != 1 || Engine16()) return false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&bp.pi->pi_TrackList); t; t = NextOf(t))
        if (IsMonoTrack(t)) return false;
    return true;
}

void AddHeldSums(const BlockPass& bp) {
    if (g_held.count > 0) AddFloatSourcesInOrder(reinterpret_cast<float*>(bp.out), g_held.at, g_held.count, 2 * bp.frames);
    g_held.count = 0;
}

int RenderTracksInOrder(const BlockPass& bp, uint8_t* trackBuf, uint8_t* objBuf) {
    const bool hold = HoldsSums(bp);
    // Each buffer as large as the render thread's own track buffer (as the helpers' are).
    const int32_t bytes = std::max(bp.u->pu_RenderMixBytes, std::max(16, std::max(bp.u->pu_Frames, bp.frames)) * 8 + 1000);
    const size_t values = (static_cast<size_t>(bytes) / sizeof(float) + 15) & ~size_t{15};
    if (hold && g_held.buffers.size() < kMaxSums * values) g_held.buffers.assign(kMaxSums * values, 0.0f);
    g_held.count = 0;
    TrackPass tp;
    SampleInfo* prev = nullptr;
    int32_t j = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&bp.pi->pi_TrackList); t; prev = t, t = NextOf(t), ++j) {
        tp.t = t;
        tp.prev = prev;
        tp.j = j;
        tp.trackBuf =
            hold ? reinterpret_cast<uint8_t*>(g_held.buffers.data() + static_cast<size_t>(g_held.count) * values)
                 : trackBuf;
        tp.summed = false;
        if (!PrepareTrackPass(bp, tp)) continue;
        if (tp.active && (tp.sounds || tp.received) && !RenderTrackPass(bp, tp, objBuf)) return 0;
        // Extra channels go into the mix from the output stage: such a track is not held.
        tp.summed = hold && tp.channels == 0 && MixesIntoUnitAtOnce(bp, tp);
        if (hold && !tp.summed) AddHeldSums(bp);
        FinishTrackPass(bp, tp, objBuf);
        if (tp.summed) {
            g_held.at[g_held.count++] = reinterpret_cast<const float*>(tp.trackBuf);
            if (g_held.count == kMaxSums) AddHeldSums(bp);
        }
    }
    if (hold) AddHeldSums(bp);
    return 1;
}

// The end of a block: the reads of this block, moved on, are read ahead for the
// next one; 8. external MIDI, the VST block end and the play cache; and after a
// block rendered side by side, the next one's tracks rendered ahead.
void EndTrackBlock(const BlockPass& bp, bool apart, int32_t offset) {
    NextPrefetchBlock();
    if (g_hooks.playMidi) g_hooks.playMidi(bp.pi, bp.u, bp.position, bp.frames);
    if (g_hooks.advancePlayCache) g_hooks.advancePlayCache(bp.pi, bp.position + bp.frames);
    if (apart) RenderNextBlockAhead(bp, offset);
}

}  // namespace

int RenderTrackBlock(AudioOutUnit* u, RenderPlayState* ps, uint8_t* target, uint8_t* trackBuf, uint8_t* objBuf,
                     int32_t position, int32_t frames, int32_t offset, int32_t slot) {
    if (g_next.running) {
        const BlockPass& next = g_next.bp;
        if (u == next.u && ps && ps->rps_Project == next.pi && target && position == next.position &&
            frames == next.frames && offset == 0 && slot == next.slot) {
            if (!TakeNextBlock(target)) return 0;
            BlockPass bp = g_next.bp;
            bp.ps = ps;
            EndTrackBlock(bp, true, offset);
            return 1;
        }
        DropNextBlock();
    }
    if (!u || !ps || !ps->rps_Project || !target || !trackBuf || frames <= 0) return 1;
    ProjektInfo* pi = ps->rps_Project;
    const int32_t latency = ProjectLatency(pi);

    // 1-2. What the ring holds for this unit; then the ring bookkeeping.
    if (TakeFromUnitRing(u, &target, &position, &frames, offset)) return 1;
    if (frames <= 0) return 1;
    AdvanceUnitRings(pi, position, frames, u);
    if (latency > 0) OpenUnitRingSegment(u, position, frames, 1);
    uint8_t* out = FrameAt(target, offset);

    // 3. Pre-pass: mute changes, bus buffers, the rings of other units.
    const int32_t disabledBuses = RunTrackPrePass(u, ps, position, frames, latency);

    // 4-6. Instruments and the play-cache hint.
    if (g_hooks.runInstruments) g_hooks.runInstruments(pi, u, position, frames);
    if (g_hooks.playCacheHint) g_hooks.playCacheHint(pi, position);

    // 7. Main pass: every track in order, or with the helpers of an offline render
    // the tracks' renders side by side and their sum in track order.
    const BlockPass bp = MakeBlockPass(u, ps, out, position, frames, slot, latency, disabledBuses);
    const bool apart = BlockRendersApart(bp);
    if (apart) {
        if (!RenderTracksApart(bp)) return 0;
    } else if (!RenderTracksInOrder(bp, trackBuf, objBuf)) {
        return 0;
    }

    EndTrackBlock(bp, apart, offset);
    return 1;
}

const char* WhyTracksNotApart(ProjektInfo* pi) { return ProjectNotApart(pi); }

int64_t TrackBlocksRenderedApart() { return g_apart.blocks; }

int64_t TrackBlocksRenderedAhead() { return g_apart.ahead; }

namespace {
// A source opened from its project file gets its reader at its first read. The
// sources of a project about to render apart get theirs now: whether a track renders
// apart depends on its sources' readers reading packed frames.
void AttachMissingReaders(ProjektInfo* pi) {
    auto attach = GetSampleFileHooks().attachSampleReader;
    if (!attach) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            SampleInfo* src = o->ple_Kind == PLE_OBJECT ? o->ple_Sample : nullptr;
            if (src && (src->si_Flags & SF_READER) && src->si_Extension && !src->si_Extension->se_Reader)
                attach(nullptr, src, src->si_Extension->se_FileName);
        }
}
}  // namespace

bool StartApartTrackRender(ProjektInfo* pi, AudioOutUnit* u) {
    StopApartTrackRender();
    g_apart.blocks = 0;
    g_apart.ahead = 0;
    if (pi && u) AttachMissingReaders(pi);
    if (!pi || !u || ProjectNotApart(pi)) return false;
    int32_t tracks = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++tracks;
    if (!StartTrackWorkers(tracks, std::max(u->pu_RenderMixBytes, std::max(16, u->pu_Frames) * 8 + 1000)))
        return false;
    g_apart.passes.assign(static_cast<size_t>(tracks), TrackPass{});
    g_apart.sounding.reserve(static_cast<size_t>(tracks));
    g_apart.tracks = tracks;
    g_apart.on = true;
    // The helpers read the sources of the next block's first window of tracks ahead
    // while this thread finishes a block.
    StartHelperReadAhead(TrackWorkerReadSlots(), tracks);
    SetTrackWorkerIdleWork(ReadAheadForHelper);
    // Messages are handled only while no helper renders ahead.
    SetBeforePumpWork(SettleNextBlock);
    return true;
}

void SettleTracksRenderedAhead() { SettleNextBlock(); }

void StopApartTrackRender() {
    DropNextBlock();
    SetBeforePumpWork(nullptr);
    StopTrackWorkers();
    StopHelperReadAhead();
    g_apart.on = false;
    g_apart.tracks = 0;
    g_apart.passes.clear();
    g_apart.sounding.clear();
}
