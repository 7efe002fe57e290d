// Plug-in latency compensation.
#include "audio/render/RenderLatency.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio/render/BusRouting.h"
#include "audio/render/ChannelEffects.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlaybackThread.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "audio/render/TrackRender.h"

namespace {

RenderLatencyHooks g_hooks;
char g_status[96] = {};

enum : uint8_t { kDirectXPost = kFxDirectXPost, kDirectXPre = kFxDirectXPre, kVolume = kFxVolume,
                 kSendPost = kFxAuxSendPost, kSendPre = kFxAuxSendPre, kPan = kFxPan };

constexpr float kMinSendLevel = 0.00003f;

// A send that counts for the compensation: on, audible and going forward.
bool SendCounts(const SendEntry& se, bool preStage, int32_t j) {
    if (((se.se_Flags & kSendPreFader) != 0) != preStage) return false;
    return !(se.se_Flags & kSendOff) && SendLevel(se) > kMinSendLevel && se.se_Target > j;
}

// Every send list of a track: its own channel's, then each extra channel's (they
// send at the track's send stages, each from its own channel).
template <class F>
void ForEachSendList(ProjektInfo* pi, SampleInfo* t, F fn) {
    if (t->si_MixChannel.mc_Sends && t->si_MixChannel.mc_Sends->sl_Entries) fn(*t->si_MixChannel.mc_Sends);
    for (int32_t k = 1; k <= std::min<int32_t>(t->si_ChannelCount, kMaxExtraChannels); ++k)
        if (const MixChannel* xc = GetTrackChannel(pi, t, k); xc && xc->mc_Sends && xc->mc_Sends->sl_Entries)
            fn(*xc->mc_Sends);
}

bool EnabledBus(const SampleInfo* t, uint32_t kind) {
    return t && (t->si_BusFlags & kind) && !(t->si_BusFlags & kRouteBusDisabled);
}

// o replaces the track's offset when lower bound <= o < offset.
void Lower(SampleInfo* t, TrackRenderState* rs, int32_t o) {
    if (o >= rs->tr_LowerBound && o < t->si_DelayCompensation) t->si_DelayCompensation = o;
}

// The latency of a track's pre or post plug-in chain: the installed hook, else
// the plug-in host's answer for the chains the channel state holds.
int32_t PluginChainLatency(ProjektInfo* pi, SampleInfo* t, int32_t post) {
    if (g_hooks.pluginChainLatency) return g_hooks.pluginChainLatency(pi, t, post);
    ChannelEffectHooks& ch = GetChannelEffectHooks();
    if (!ch.GetChannelState || !ch.PluginLatency) return 0;
    ChannelEffectState* st = ch.GetChannelState(pi, t, 0);
    return st ? ch.PluginLatency(st->DxChains[post ? 1 : 0], st->VstList) : 0;
}

}  // namespace

RenderLatencyHooks& GetRenderLatencyHooks() { return g_hooks; }

const char* PluginLatencyStatusText() { return g_status; }

int32_t TrackUnitDelay(ProjektInfo* pi, SampleInfo* track, const AudioOutUnit* unit) {
    if (!pi || !track || !unit) return 0;
    return std::clamp(unit->pu_Latency - track->si_PluginLatency - track->si_DelayCompensation, 0, ProjectLatency(pi));
}

void PrepareRender(ProjektInfo* pi) {
    if (!pi) return;
    // Render states, bus buffers and rings are made here, before playback, so
    // that the render path does not allocate.
    const int32_t fb = EngineFrameBytes();
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        TrackRenderState* rs = GetTrackRenderState(t, 1);
        t->si_DelayCompensation = 0;
        t->si_PluginLatency = 0;
        if (!rs) continue;
        rs->tr_SendLatency = rs->tr_SendLatency2 = 0;
        rs->tr_VolumeLatency = rs->tr_PanLatency = rs->tr_LowerBound = 0;
        // Every play and bounce starts at the track's present levels: the stages'
        // click-free ramps run from block to block within one run, never from where
        // the previous run ended.
        rs->tr_Stage.PlayState = StagePlayState{};
        for (int32_t k = 0; rs->tr_StageChannels && k < kMaxExtraChannels; ++k)
            rs->tr_StageChannels[k].PlayState = StagePlayState{};
        PrepareTrackCurves(t);
    }
    AudioOutUnit* units = GetAudioOutUnits();
    auto forUnits = [&](auto fn) {
        for (int i = 0; i < kMaxUnits; ++i)
            if (units[i].pu_State == AOU_CLOSED || units[i].pu_Project == pi) fn(&units[i]);
    };
    int32_t total = 0;
    const BusRecord& master = MasterBusOf(pi);
    const bool masterNoComp = (master.bus_Channel.mc_Flags & 0x20u) != 0;
    if (pi->pi_Flags2 & PI_FLAGS2_NO_LATENCY_COMPENSATION) {
        pi->pi_PluginLatency = 0;
    } else {
        // The units of the project and the closed units start the pass without a
        // latency (-1). That mark is kept here rather than in the units, so a unit the
        // pass does not reach is only read, never written (its memory stays shared).
        bool unset[kMaxUnits] = {};
        forUnits([&](AudioOutUnit* u) { unset[u - units] = true; });
        const auto indexOf = [&](const AudioOutUnit* u) {
            const ptrdiff_t i = u - units;
            return i >= 0 && i < kMaxUnits ? i : ptrdiff_t{-1};
        };
        const auto latencyOf = [&](const AudioOutUnit* u) {
            const ptrdiff_t i = indexOf(u);
            return i >= 0 && unset[i] ? -1 : u->pu_Latency;
        };
        const auto setLatency = [&](AudioOutUnit* u, int32_t latency) {
            if (const ptrdiff_t i = indexOf(u); i >= 0) unset[i] = false;
            u->pu_Latency = latency;
        };
        // Pass 1, in list order: the delay reached along each track's stages
        // raises the offsets of the buses it feeds and the latency of its unit.
        int32_t j = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++j) {
            TrackRenderState* rs = GetTrackRenderState(t, 0);
            if (!rs) continue;
            if ((t->si_TrackFlags & 0x1u) && (t->si_TrackFlags & 0x80000000u)) continue;
            int32_t d = t->si_DelayCompensation;
            if (!(rs->tr_FlagsB & 0x200u) && !masterNoComp) {
                int32_t* sendWord[2] = {&rs->tr_SendLatency, &rs->tr_SendLatency2};
                int32_t stage = 0;
                const MixChannel& mc = t->si_MixChannel;
                auto add = [&](int32_t l) {
                    if (l <= 0) return;
                    d += l;
                    t->si_PluginLatency += l;
                    *sendWord[stage] += l;
                };
                for (uint8_t code : mc.mc_EffectOrder) {
                    if (code == 0) break;
                    switch (code) {
                        case kDirectXPost:
                        case kDirectXPre:
                            if (mc.mc_Flags & 0x800u) add(PluginChainLatency(pi, t, code == kDirectXPost ? 1 : 0));
                            break;
                        case kVolume: rs->tr_VolumeLatency = d - t->si_DelayCompensation; break;
                        case kSendPost:
                        case kSendPre:
                            ForEachSendList(pi, t, [&](const SendList& sends) {
                                for (int32_t i = 0; i < sends.sl_Count; ++i) {
                                    const SendEntry& se = sends.sl_Entries[i];
                                    if (!SendCounts(se, code == kSendPre, j)) continue;
                                    SampleInfo* target = TrackAtIndex(pi, se.se_Target);
                                    if (EnabledBus(target, kRouteAux))
                                        target->si_DelayCompensation = std::max(target->si_DelayCompensation, d);
                                }
                            });
                            stage = std::min(stage + 1, 1);
                            break;
                        case kPan: rs->tr_PanLatency = d - t->si_DelayCompensation; break;
                        case ::kFxInsert:
                            if (g_hooks.insertLatency) add(g_hooks.insertLatency(pi, t));
                            break;
                        default: break;
                    }
                }
            }
            SampleInfo* bus = (t->si_BusFlags & kRouteToBus) ? TrackAtIndex(pi, t->si_OutputTarget) : nullptr;
            if (bus && t->si_OutputTarget > j && EnabledBus(bus, kRouteBus)) {
                bus->si_DelayCompensation = std::max(bus->si_DelayCompensation, d);
            } else if (!(t->si_BusFlags & kRouteToBus)) {
                if (AudioOutUnit* u = GetTrackOutputUnit(pi, t)) setLatency(u, std::max(latencyOf(u), d));
            }
            total = std::max(total, d);
            rs->tr_LowerBound = t->si_DelayCompensation;
        }
        // Between the passes: surround output works in whole blocks; otherwise
        // the master's plug-ins add their latency.
        int32_t masterLatency = 0;
        if (!OfflineProcessing && !masterNoComp) {
            if (SurroundOf(pi).SurroundOn != 0) {
                const int32_t block = std::max(1, GetEngineSettings().StudioBuffer);
                total = (total + block - 1) / block * block;
            } else if ((master.bus_Channel.mc_Flags & 0x800u) && g_hooks.masterLatency) {
                masterLatency = std::max(0, g_hooks.masterLatency(pi));
                total += masterLatency;
            }
        }
        // Pass 2, in reverse order: every bus takes its input so that its
        // output arrives at the total, then lowers that where what it feeds
        // needs it earlier.
        std::vector<SampleInfo*> order;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) order.push_back(t);
        for (int32_t jj = static_cast<int32_t>(order.size()) - 1; jj >= 0; --jj) {
            SampleInfo* t = order[static_cast<size_t>(jj)];
            TrackRenderState* rs = GetTrackRenderState(t, 0);
            if (!rs) continue;
            const bool isBus = (t->si_BusFlags & (kRouteBus | kRouteAux)) != 0;
            if (isBus) {
                t->si_DelayCompensation = total - t->si_PluginLatency;
                const MixChannel& mc = t->si_MixChannel;
                for (uint8_t code : mc.mc_EffectOrder) {
                    if (code == 0) break;
                    if (code != kSendPost && code != kSendPre) continue;
                    ForEachSendList(pi, t, [&](const SendList& sends) {
                        for (int32_t i = 0; i < sends.sl_Count; ++i) {
                            const SendEntry& se = sends.sl_Entries[i];
                            if (!SendCounts(se, code == kSendPre, jj)) continue;
                            SampleInfo* target = TrackAtIndex(pi, se.se_Target);
                            if (!EnabledBus(target, kRouteAux)) continue;
                            int32_t o = target->si_DelayCompensation - rs->tr_SendLatency;
                            if (code == kSendPost) o -= rs->tr_SendLatency2;
                            Lower(t, rs, o);
                        }
                    });
                }
            }
            SampleInfo* bus = (t->si_BusFlags & kRouteToBus) ? TrackAtIndex(pi, t->si_OutputTarget) : nullptr;
            if (bus) {
                if (isBus && t->si_OutputTarget > jj && EnabledBus(bus, kRouteBus))
                    Lower(t, rs, bus->si_DelayCompensation - t->si_PluginLatency);
            } else if (AudioOutUnit* u = GetTrackOutputUnit(pi, t)) {
                const bool toMaster = masterLatency > 0 && t->si_OutputDevice == master.bus_Output;
                setLatency(u, toMaster ? total - masterLatency : total);
                if (isBus) Lower(t, rs, u->pu_Latency - t->si_PluginLatency);
            }
        }
        pi->pi_PluginLatency = total;
        forUnits([&](AudioOutUnit* u) {
            if (latencyOf(u) == -1 && u->pu_Latency != total) u->pu_Latency = total;
        });
    }
    // Render states: a track muted at the start is already silent (no fade-out
    // blip); bus buffers for everything that receives audio; fresh rings.
    const int32_t blockFrames = std::max(16, SelectPlayBufferSize(pi));
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        TrackRenderState* rs = GetTrackRenderState(t, 0);
        if (!rs) continue;
        rs->tr_FlagsB &= ~(0x2u | 0x20000u | 0x80000u | 0x100000u);
        rs->tr_SilenceCounter = 0;
        if (IsTrackMuted(t)) rs->tr_FlagsB |= 0x20000u;
        const int32_t bytes = (blockFrames + ProjectLatency(pi)) * fb + 1000;
        if (rs->tr_BusBuffer && rs->tr_BusBufferBytes < bytes) {
            MyGlobalFree(rs->tr_BusBuffer, rs->tr_BusBufferBytes, 13);
            rs->tr_BusBuffer = nullptr;
            for (int32_t k = 0; rs->tr_Channels && k < kMaxExtraChannels; ++k)
                if (TrackRenderState::Channel& c = rs->tr_Channels[k]; c.Buffer) {
                    MyGlobalFree(c.Buffer, c.Bytes, 13);
                    c = TrackRenderState::Channel{};
                }
        }
        if (!rs->tr_BusBuffer) rs->tr_BusBufferBytes = bytes;
        if ((t->si_BusFlags & (kRouteBus | kRouteAux)) || t->si_ChannelCount > 0) PrepareTrackBusBuffers(t, 0, 0);
        rs->tr_BusFill = 0;
    }
    // A unit without ring memory has a ring only once it gets memory, and its ring is
    // set up afresh then (RingReady): it just forgets the memory of its last ring, and
    // a unit that has nothing to forget is not written.
    forUnits([](AudioOutUnit* u) {
        if (u->pu_WorkBuffer)
            ResetUnitRing(u);
        else if (u->pu_RingMemory)
            u->pu_RingMemory = nullptr;
    });
    if (pi->pi_PluginLatency > 0) {
        const int32_t rate = pi->pi_SampleRate < 1 ? 44100 : pi->pi_SampleRate;
        std::snprintf(g_status, sizeof g_status, "Plugin Latency %ld smpl (%ld ms)",
                      static_cast<long>(pi->pi_PluginLatency),
                      static_cast<long>(static_cast<int64_t>(pi->pi_PluginLatency) * 1000 / rate));
    } else {
        g_status[0] = 0;
    }
    SetExtraPlayStatus(g_status);
}
