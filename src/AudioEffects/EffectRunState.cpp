// Fill-context run state, fill source descriptors and named stream markers.
#include "AudioEffects/EffectRunState.h"

#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

#include "engine/Lists.h"
#include "engine/Memory.h"
#include "engine/Records.h"
#include "AudioEffects/AudioFXAutomation.h"


namespace {
constexpr int kDescriptorMemType = 27;
}

// Overwrites the marker list head and the automation pointer without releasing what they held, so
// a context in use goes through ResetEffectRunState first, as RestartEffectRunState does.
int32_t InitEffectRunState(EffectFillContext* ctx, bool /*allocateWorkBuffer*/) {
    if (!ctx) return 0;
    InitListUnlocked(&ctx->pendingMarkers, &ctx->pendingMarkerCount);
    // A fresh automation record with no lane bound (none when memory is short).
    ctx->automation = NewAutomationFeed();
    ctx->runFlags &= ~(0x1u | 0x2u | 0x4u);
    if (!ctx->isFloat) ctx->is16Bit = 1;
    ctx->engineReady = 0;
    ctx->counters[0] = ctx->counters[1] = 0;
    ctx->startFlag = ctx->holdSwitch ? 0 : 1;
    return 1;
}

void ResetEffectRunState(EffectFillContext* ctx) {
    if (!ctx) return;
    // The cast from EngineNode to StreamMarker holds because the list is given the marker's node,
    // which has to stay at the start of the struct.
    while (EngineNode* n = RemHead(&ctx->pendingMarkers, &ctx->pendingMarkerCount))
        DisposeStreamMarker(reinterpret_cast<StreamMarker*>(n));
    ctx->requestBuffer = nullptr;
    ctx->requestLength = 0;
    ctx->runFlags &= ~(0x1u | 0x2u);
    ReleaseFillSourceDescriptor(&ctx->sourceDescriptor);
    FreeAutomationFeed(static_cast<AutomationFeed*>(ctx->automation));
    ctx->automation = nullptr;
    ctx->engineReady = 0;
    // The stretch mode falls back to 0 when pitch and tempo change nothing. Mode 16 with a formant
    // value still has work to do: pitch 0, tempo 1 and formant 0.5 keep 16, while formant 0.0005
    // gives 0.
    const bool neutral = std::fabs(ctx->pitchValue) < 1e-6f && std::fabs(ctx->tempoFactor - 1.0f) < 1e-6f &&
                         !(ctx->stretchMode == 16 && (ctx->formantValue < -0.001f || ctx->formantValue > 0.001f));
    if (neutral) ctx->stretchMode = 0;
}

void RestartEffectRunState(EffectFillContext* ctx) {
    ResetEffectRunState(ctx);
    InitEffectRunState(ctx, false);
}

EffectFillContext& GetGlobalEffectRunState() {
    static EffectFillContext state{};
    return state;
}

FillSourceDescriptor* CopyFillSourceDescriptor(const FillSourceDescriptor* d) {
    if (!d || !d->data || d->length <= 0) return nullptr;
    auto* copy = new (std::nothrow) FillSourceDescriptor(*d);
    if (!copy) return nullptr;
    // The struct copy still points at the source's data here. It gets a block of its own before
    // owned is set, so the two descriptors do not share one block.
    copy->data = MyGlobalAlloc(d->length, kDescriptorMemType);
    if (!copy->data) {
        delete copy;
        return nullptr;
    }
    std::memcpy(copy->data, d->data, static_cast<size_t>(d->length));
    copy->owned = 1;
    return copy;
}

void ReleaseFillSourceDescriptor(FillSourceDescriptor** holder) {
    if (!holder || !*holder) return;
    FillSourceDescriptor* d = *holder;
    // A borrowed descriptor is neither freed nor cleared from its holder.
    if (!d->owned) return;
    if (d->release) d->release(d->data);
    if (d->data) MyGlobalFree(d->data, d->length, kDescriptorMemType);
    delete d;
    *holder = nullptr;
}

StreamMarker* AddFillContextMarker(EffectFillContext* ctx, int32_t position, const char* name, int32_t value) {
    if (!ctx) return nullptr;
    auto* e = new (std::nothrow) StreamMarker{};
    if (!e) return nullptr;
    e->kind = 3;
    e->position = position;
    // A negative value means that none was given, and the position takes its place.
    e->value = value >= 0 ? value : position;
    // At most size - 1 bytes are copied into the zeroed struct, so a long name is cut and still
    // ends in a zero byte.
    std::strncpy(e->name, name ? name : "Beat", sizeof(e->name) - 1);
    AddTail(&ctx->pendingMarkers, &e->node, &ctx->pendingMarkerCount);
    return e;
}

void DisposeStreamMarker(StreamMarker* e) { delete e; }

void ClearFillContextMarkers(EffectFillContext* ctx) {
    if (!ctx) return;
    while (EngineNode* n = RemHead(&ctx->pendingMarkers, &ctx->pendingMarkerCount))
        DisposeStreamMarker(reinterpret_cast<StreamMarker*>(n));
}

namespace {

bool CountsAsStreamBeat(const MarkerListEntry* m) {
    return (m->mle_Flags & kMarkerBeatTag) || (m->mle_Name && strcasecmp(m->mle_Name, "Beat") == 0);
}

}  // namespace

int32_t CopyBeatMarkersForStream(EffectFillContext* run, ProjektInfo* pi, int32_t from, int32_t length,
                                 int32_t offset, int32_t flags) {
    if (!run || !pi || length <= 0) return 0;
    const int list = (flags & 4) ? 0 : 1;
    // The 64-bit sum keeps a range near the top of int32_t from wrapping.
    const int64_t end = static_cast<int64_t>(from) + length;
    int32_t copied = 0, walked = 0;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); m && walked < pi->pi_MarkerCounts[list];
         m = NextOf(m), ++walked) {
        if (m->mle_Start < from) continue;
        if (m->mle_Start >= end) break;  // the lists keep position order
        if (!CountsAsStreamBeat(m)) continue;
        // The tag is written to the project's own marker, so one recognised by its name carries
        // the flag afterwards.
        m->mle_Flags |= kMarkerBeatTag;
        // Positions become relative to the range: with from 1000 and offset 200, a marker at 1500
        // lands at 700.
        if (AddFillContextMarker(run, m->mle_Start + offset - from, "Beat", -1)) ++copied;
    }
    return copied;
}

// Stops at limit matches and changes no flags, unlike CopyBeatMarkersForStream.
int32_t CountStreamBeatMarkers(ProjektInfo* pi, int32_t limit) {
    if (!pi) return 0;
    int32_t n = 0, walked = 0;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m && n < limit && walked < pi->pi_MarkerCounts[0];
         m = NextOf(m), ++walked)
        if (CountsAsStreamBeat(m)) ++n;
    return n;
}
