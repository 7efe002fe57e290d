// Render-engine hooks served by the effect framework.
#include "AudioEffects/chains/RenderEffectHooks.h"

#include <cmath>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/AudioFXAutomation.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectHostHooks.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/ObjectRender.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayServices.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderLatency.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "storage/wave/WaveMarkers.h"

namespace {

constexpr int32_t kResampleId = 149;
constexpr int32_t kResampleSpeed = 0, kResampleQuality = 3;
// Fill-source kinds of the two pull sources: the master mix and an object's source.
constexpr int32_t kMasterSourceKind = 1, kObjectSourceKind = 4;
// The marker record handed with an inserted block.
constexpr int32_t kInsertMarkerKind = 3;

CAudioEffect* AsEffect(void* p) { return static_cast<CAudioEffect*>(p); }

// --- inserted effects -------------------------------------------------------

// The effects of one insert list entry that play: the entry's members, a compound
// member taken as itself. Play start, the blocks and the stop after playback all
// go through this one walk, so the effects started are the effects stopped.
template <class Fn>
void ForEachInsertEffect(CAudioEffect* list, Fn&& fn) {
    for (CAudioEffect* e = list->FindFirst(0, kFindCompoundItself); e; e = list->FindNext(0, kFindCompoundItself)) fn(e);
}

// One effect of an insert list, in place on a stereo block or on the further
// channels' float buffers (format 5).
void RunInsertEffect(CAudioEffect* e, EffectPlayInfo* info, void* data, int32_t bytes, int32_t format,
                     CAEChannelBuffers* channels) {
    if (!e->HasFlags(EFFECT_GLOBAL_PLAYING)) e->GlobalPlayStart(info);
    int32_t started = 0;
    if (!e->HasFlags(EFFECT_LOCAL_PLAYING)) {
        e->SetProperty(4, format);
        e->SetProperty(5, format);
        started = e->LocalPlayStart(0);
    }
    if (started != 0) return;
    FillSourceDescriptor marker{kInsertMarkerKind, nullptr, 0, 0, nullptr};
    if (channels)
        e->PutData(nullptr, 0, -1, &marker, channels);
    else
        e->PutData(data, bytes, -1, &marker, nullptr);
}

void RunInsertList(void** effects, int32_t count, void* data, int32_t frames, int32_t format, int32_t rate,
                   int32_t takeLock, float** channelBuffers, int32_t channels) {
    if (!effects || count <= 0 || frames <= 0) return;
    const bool multi = format == kFmtFloatMono;
    if (multi ? (!channelBuffers || channels <= 0 || channels > kMaxChannelBuffers) : !data) return;
    if (format != kFmtShortStereo && format != kFmtFloatStereo && !multi) return;
    const int32_t bytes = frames * EffectFrameSize(format);
    CAEChannelBuffers set;
    if (multi) {
        set.Init();
        for (int32_t c = 0; c < channels; ++c)
            if (!channelBuffers[c] || !set.AddChannel(c, channelBuffers[c], bytes)) return;
    }
    EffectPlayInfo info{kPlayQueuedDelayed, -1, -1, rate, 0};
    for (int32_t i = 0; i < count; ++i) {
        CAudioEffect* list = AsEffect(effects[i]);
        if (!list) continue;
        const bool locked = takeLock ? list->AcquireEffectLock(0, true) : false;
        const bool held = format != kFmtShortStereo && list->Lock();
        ForEachInsertEffect(list, [&](CAudioEffect* e) { RunInsertEffect(e, &info, data, bytes, format, multi ? &set : nullptr); });
        if (held) list->Unlock();
        if (locked) list->ReleaseEffectLock(0);
    }
    if (multi) set.FreeScratch();
}

void StartList(void** effects, int32_t count, const int32_t playInfo[5], int32_t inFormat, int32_t outFormat,
               uint32_t capabilityFlags) {
    if (!effects || !playInfo) return;
    const auto start = [&](CAudioEffect* e) {
        EffectPlayInfo info{playInfo[0], playInfo[1], playInfo[2], playInfo[3], playInfo[4]};
        e->GlobalPlayStart(&info);
        if (inFormat) e->SetProperty(4, inFormat);
        if (outFormat) e->SetProperty(5, outFormat);
        if (capabilityFlags) e->SetCapabilityFlags(capabilityFlags);
    };
    // An insert list's entries are driven member by member by the render path
    // (each gets its blocks put in place): their members start here, not the
    // entry as a chain, which would wire its members to pull from it.
    const bool inserts = (playInfo[0] & 0xF0) == kPlayQueuedDelayed;
    for (int32_t i = 0; i < count; ++i) {
        CAudioEffect* e = AsEffect(effects[i]);
        if (!e) continue;
        if (!inserts) {
            start(e);
            continue;
        }
        const bool held = e->Lock();
        ForEachInsertEffect(e, start);
        if (held) e->Unlock();
    }
}

// The master bus asked for its DSP engines to start anew: every effect of the master
// chain of the project that plays (else the current one) sets its engine up again, as
// at a play start. Returns the number of effects restarted (0: nothing to restart).
int32_t RestartDspEngine() {
    ProjektInfo* pi = GetPlayProject();
    if (!pi && GI) pi = GI->gi_CurrentProject;
    if (!pi) return 0;
    ChannelEffectSlots* m = ChannelSlots(MasterBusOf(pi).bus_Channel.mc_EffectChain);
    if (!m || !m->es_Slots) return 0;
    int32_t restarted = 0;
    for (int32_t i = 0; i < m->es_Count; ++i)
        if (CAudioEffect* e = AsEffect(m->es_Slots[i])) {
            e->OnGlobalPlayStart();
            ++restarted;
        }
    return restarted;
}

void StopList(void** effects, int32_t count, int32_t mode) {
    if (!effects) return;
    const auto stop = [mode](CAudioEffect* e) {
        if (mode == 3 || e->HasFlags(EFFECT_LOCAL_PLAYING)) e->LocalPlayStop();
        if (mode == 3 || (mode == 2 && e->HasFlags(EFFECT_GLOBAL_PLAYING))) e->GlobalPlayStop();
    };
    for (int32_t i = 0; i < count; ++i) {
        CAudioEffect* e = AsEffect(effects[i]);
        if (!e) continue;
        if (mode != 2) {
            stop(e);
            continue;
        }
        // Insert lists: the members the render path started.
        const bool held = e->Lock();
        ForEachInsertEffect(e, stop);
        if (held) e->Unlock();
    }
}

void SwitchOffResample(void* first) {
    CAudioEffect* head = AsEffect(first);
    if (!head) return;
    const bool held = head->Lock();
    if (CAudioEffect* r = head->FindFirst(kResampleId, kFindNoCreate)) r->SwitchOn(false, false, false);
    if (held) head->Unlock();
}

// --- object chains ----------------------------------------------------------

namespace {

void FreeRequestMarkers(void* sink) { ClearFillContextMarkers(static_cast<EffectFillContext*>(sink)); }

int32_t CopyRequestBeats(void* sink, ProjektInfo* source, int32_t from, int32_t length, int32_t offset, double scale) {
    return CopyBeatMarkersForStream(static_cast<EffectFillContext*>(sink), source, from, length, offset, 4, scale);
}

// Marks the context of an object's chain when the object's sound file carries
// the patcher's algorithm (the low byte of its tempo record's patch word).
void MarkPatchedObjectSource(EffectFillContext* ctx, const TempoFillRequest* rq) {
    if (!ctx) return;
    const VrekRecord* r = rq && rq->Object && rq->Object->ple_Source ? GetVrekRecord(rq->Object->ple_Source, 0) : nullptr;
    if (r && r->vr_Bytes[124] != 0) ctx->contextFlags |= kFillPatchedSource;
    else ctx->contextFlags &= ~kFillPatchedSource;
}

}  // namespace

int32_t ObjectSourceFill(EffectFillContext* ctx) {
    if (!ctx || !ctx->sourceDescriptor || ctx->sourceDescriptor->kind != kObjectSourceKind) return 0;
    auto* rq = static_cast<TempoFillRequest*>(ctx->sourceDescriptor->data);
    const int32_t fb = EffectFrameSize(ctx->inputFormat);
    if (!rq || fb <= 0 || !ctx->requestBuffer) return 0;
    rq->Format = ctx->inputFormat;
    rq->Automation = ctx->automation;
    MarkPatchedObjectSource(ctx, rq);
    // The source's "Beat" markers of the request arrive as the context's stream
    // markers, those of an earlier request freed first.
    rq->MarkerSink = ctx;
    rq->FreeStaleMarkers = FreeRequestMarkers;
    rq->CopyBeats = CopyRequestBeats;
    // A time-stretch engine reads its stream at its own pace: its stream starts at
    // the object position of the block that started it, in file frames.
    if (ctx->contextFlags & kFillAtStreamPosition) {
        if (ctx->position == 0) {
            const double f = GetObjectPlayTempo(rq->Object);
            ctx->counters[0] = static_cast<int32_t>(rq->Position * (f > 1e-6 && f < 1e6 ? f : 1.0));
        }
        rq->Position = static_cast<int64_t>(ctx->counters[0]) + ctx->position;
        rq->Fresh = 0;
    }
    rq->Buffer = ctx->requestBuffer;
    rq->Frames = ctx->requestLength / fb;
    return TempoSourceCallback(rq) == 0 ? 1 : 0;
}

int32_t RenderObjectChain(void* h, void* buffer, int32_t frames, int32_t inFormat, int32_t outFormat,
                          TempoFillRequest* request) {
    CAudioEffect* head = AsEffect(h);
    if (!head || !buffer || !request || frames <= 0) return -3;
    // A float source feeding a 16-bit result would have to narrow inside the
    // chain, which effects refuse: such a chain reads its source in 16 bits.
    if ((inFormat & 1) && !(outFormat & 1)) inFormat = outFormat;
    ProjektInfo* pi = request->PlayState ? request->PlayState->rps_Project : nullptr;
    if (!head->HasFlags(EFFECT_GLOBAL_PLAYING)) {
        EffectPlayInfo info = kDefaultPlayInfo;
        info.sampleRate = pi ? pi->pi_SampleRate : 0;
        head->GlobalPlayStart(&info);
    }
    FillSourceDescriptor source{kObjectSourceKind, request, static_cast<int32_t>(sizeof *request), 0, nullptr};
    // The chain's effects read the mark of a patched source from the first block on.
    MarkPatchedObjectSource(head->GetFillContext(), request);
    const int32_t start = static_cast<int32_t>(request->Position < 0 ? 0 : request->Position);
    const int32_t r = head->ProcessFromFillSource(buffer, frames * EffectFrameSize(outFormat), &source, start,
                                                  inFormat, outFormat, ObjectSourceFill);
    return r < 0 ? r : 0;
}

void FeedObjectAutomation(void* feed, PlayListEntry* o, int32_t reset, double position, double factor,
                          int32_t blockStart, int32_t blockLength) {
    auto* f = static_cast<AutomationFeed*>(feed);
    if (!f || !o) return;
    if (reset) {
        ResetAutomationFeed(f, position, factor);
        return;
    }
    ResyncAutomationFeed(f, position);
    SetAutomationFeedBlock(f, o, blockStart, blockLength);
    FeedObjectCurve(f, o, blockStart, blockLength);
}

int32_t HasActiveCategory20(void* head) { return HasActiveEffectOfCategory20(AsEffect(head)) ? 1 : 0; }

// --- latency ----------------------------------------------------------------

int32_t InsertLatency(ProjektInfo*, SampleInfo* track) {
    EffectSlotArray* slots = GetTrackEffectSlots(track, false);
    if (!slots || !slots->es_Slots) return 0;
    int32_t sum = 0;
    for (int32_t i = 0; i < slots->es_Count; ++i) {
        CAudioEffect* e = slots->es_Slots[i];
        if (e && e->IsOn() && !e->IsBypassed()) sum += e->GetCurrentLatency(true);
    }
    return sum;
}

// --- the master pull ----------------------------------------------------------

void* BusHead(ProjektInfo* pi, int32_t output) {
    if (!pi) return nullptr;
    const BusRecord* bus = MasterBusOf(pi).bus_Output == output ? &MasterBusOf(pi) : nullptr;
    for (const BusRecord* b = HeadOf<BusRecord>(&pi->pi_Buses); !bus && b; b = NextOf(b))
        if (b->bus_Output == output) bus = b;
    auto* slots = bus ? static_cast<EffectSlotArray*>(bus->bus_Channel.mc_EffectChain) : nullptr;
    return slots && slots->es_Slots && slots->es_Count > 0 ? slots->es_Slots[0] : nullptr;
}

void* CreateResampler(int32_t quality, int32_t rate) {
    CAudioEffect* r = CreateEffect(kResampleId, nullptr);
    if (!r) return nullptr;
    r->SetParameterValue(kResampleQuality, static_cast<float>(quality), false, true);
    r->SwitchOn(true, false, false);
    EffectPlayInfo info = kDefaultPlayInfo;
    info.sampleRate = rate;
    r->GlobalPlayStart(&info);
    return r;
}

int HeadLocallyPlaying(void* head) { return head && AsEffect(head)->HasFlags(EFFECT_LOCAL_PLAYING) ? 1 : 0; }
void StopHeadLocally(void* head) {
    if (head) AsEffect(head)->LocalPlayStop();
}
void ReleaseResampler(void* effect) {
    if (effect) AsEffect(effect)->Release();
}

int32_t MasterSourceFill(EffectFillContext* ctx) {
    if (!ctx || !ctx->sourceDescriptor || ctx->sourceDescriptor->kind != kMasterSourceKind) return 0;
    auto* context = static_cast<MasterPullContext*>(ctx->sourceDescriptor->data);
    if (!context || !context->mp_State) return 0;
    RenderPlayState* ps = context->mp_State;
    MasterFillRequest rq{ctx->requestBuffer, ctx->requestLength, ctx->inputFormat, ps->rps_Position,
                         ps->rps_Speed > 0 ? 1 : 0, context};
    return MasterSourceCallback(&rq) > 0 ? 1 : 0;
}

int32_t PullHead(void* h, MasterPullContext* context, void* buffer, int32_t bytes, int32_t format, double speed,
                 int32_t quality) {
    CAudioEffect* head = AsEffect(h);
    if (!head || !context || !context->mp_State || !context->mp_Unit) return -3;
    RenderPlayState* ps = context->mp_State;
    AudioOutUnit* u = context->mp_Unit;
    {
        const bool held = head->Lock();
        if (CAudioEffect* r = head->FindFirst(kResampleId, kFindNoCreate)) {
            if (speed != 1.0 && !r->IsOn()) {
                if (static_cast<int32_t>(r->GetParameterValue(kResampleQuality) + 0.1f) != quality)
                    r->SetParameterValue(kResampleQuality, static_cast<float>(quality), false, true);
                r->SwitchOn(true, false, false);
            }
            r->SetParameterValue(kResampleSpeed, static_cast<float>(std::fabs(speed)), false, true);
        }
        if (held) head->Unlock();
    }
    PlayLock lock;
    if (!head->HasFlags(EFFECT_GLOBAL_PLAYING)) {
        EffectPlayInfo info = kDefaultPlayInfo;
        info.sampleRate = ps->rps_Project ? ps->rps_Project->pi_SampleRate : 0;
        head->GlobalPlayStart(&info);
    }
    FillSourceDescriptor source{kMasterSourceKind, context, static_cast<int32_t>(sizeof *context), 0, nullptr};
    if (!head->HasFlags(EFFECT_LOCAL_PLAYING)) {
        // The chain starts at what is heard: the render position goes back to the output.
        u->pu_ReadPosition = u->pu_RenderPosition;
        ps->rps_Position = u->pu_RenderPosition;
        u->pu_FramesSinceResync = 0;
        int32_t out = 0;
        head->GetProperty(5, &out);
        if (!out) {
            head->SetProperty(4, format);
            head->SetProperty(5, format);
        }
        head->SetFillSource(&source, 0, MasterSourceFill);
        head->LocalPlayStart(0);
    }
    int32_t r = 0;
    if (head->HasFlags(EFFECT_LOCAL_PLAYING) && head->HasFlags(EFFECT_HAS_ASYNCH_FILL_FUNC)) {
        r = head->GetData(buffer, bytes, &source, nullptr);
        if (r < 0) {
            head->LocalPlayStop();
            head->GlobalPlayStop();
        }
    }
    return r;
}

void RunMasterSlot(int32_t kind, void* buffer, int32_t bytes) { RunMasterEffectSlot(kind, buffer, bytes); }

}  // namespace

void InstallRenderEffectHooks() {
    ChannelEffectHooks& ch = GetChannelEffectHooks();
    ch.RunInsertList = RunInsertList;
    ch.StartList = StartList;
    ch.RestartDspEngine = RestartDspEngine;
    ch.StopList = StopList;
    ch.SwitchOffResample = SwitchOffResample;
    ObjectRenderHooks& ob = GetObjectRenderHooks();
    ob.RenderObjectChain = RenderObjectChain;
    ob.FeedObjectAutomation = FeedObjectAutomation;
    ob.HasActiveCategory20 = HasActiveCategory20;
    GetRenderLatencyHooks().insertLatency = InsertLatency;
    RenderFlowHooks& fl = GetRenderFlowHooks();
    fl.busHead = BusHead;
    fl.createResampler = CreateResampler;
    fl.headLocallyPlaying = HeadLocallyPlaying;
    fl.stopHeadLocally = StopHeadLocally;
    fl.pullHead = PullHead;
    GetPlayServiceHooks().releaseVarispeedEffect = ReleaseResampler;
    GetEffectHostHooks().RunMasterEffectSlot = RunMasterSlot;
}
