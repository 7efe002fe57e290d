// Fill-context run state, fill source descriptors and named stream markers.
#include "AudioEffects/EffectRunState.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/Memory.h"
#include "AudioEffects/AudioFXAutomation.h"


namespace {
constexpr int kDescriptorMemType = 27;
}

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
    while (EngineNode* n = RemHead(&ctx->pendingMarkers, &ctx->pendingMarkerCount))
        DisposeStreamMarker(reinterpret_cast<StreamMarker*>(n));
    ctx->requestBuffer = nullptr;
    ctx->requestLength = 0;
    ctx->runFlags &= ~(0x1u | 0x2u);
    ReleaseFillSourceDescriptor(&ctx->sourceDescriptor);
    FreeAutomationFeed(static_cast<AutomationFeed*>(ctx->automation));
    ctx->automation = nullptr;
    ctx->engineReady = 0;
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
    e->value = value >= 0 ? value : position;
    std::strncpy(e->name, name ? name : "Beat", sizeof(e->name) - 1);
    AddTail(&ctx->pendingMarkers, &e->node, &ctx->pendingMarkerCount);
    return e;
}

void DisposeStreamMarker(StreamMarker* e) { delete e; }
