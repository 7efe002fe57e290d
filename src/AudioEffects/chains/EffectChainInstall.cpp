// Builds the chain classes into the framework: the chain hooks the base effect
// and the factory call, the engine's release and copy hooks of object chains,
// and the table of services of the subsystems above.
#include <new>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/core/EffectChainHooks.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectHostHooks.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/memory/Pools.h"

namespace {

CAudioEffect* NewChain() { return new (std::nothrow) CAudioEffChain(0, kCapGetData | kCapInPlace); }

CAudioEffect* NewGrouper(int32_t id) { return new (std::nothrow) CAEChannelGrouperChain(id); }

// The factory gives its reference back itself when an append fails, while a
// chain consumes the reference either way: a failed append here leaves the
// caller's reference with the caller.
int32_t AppendToChain(CAudioEffect* chain, CAudioEffect* effect) {
    CAudioEffChain* c = AsChain(chain);
    if (!c || !effect) return -2;
    effect->AddReference();
    const int32_t r = c->Append(effect);
    if (r == 0) effect->Release();
    return r;
}

CAudioEffect* ReplaceInChain(CAudioEffect* chain, CAudioEffect* old, CAudioEffect* replacement, bool releaseOld) {
    CAudioEffChain* c = AsChain(chain);
    return c ? c->ReplaceEffect(old, replacement, releaseOld) : nullptr;
}

void ReleaseObjectChain(PlayListEntry* ple) { FreeObjectEffectChain(ple); }

// The copy of an object's slot record: full copies of its effects.
void* DuplicateObjectChain(void* holder) {
    auto* s = static_cast<EffectSlotArray*>(holder);
    if (!s) return nullptr;
    auto* copy = new (std::nothrow) EffectSlotArray{nullptr, 0};
    if (!copy) return nullptr;
    if (s->es_Slots && s->es_Count > 0) {
        copy->es_Slots = DuplicateEffectArray(s->es_Slots, s->es_Count, 0x4);
        copy->es_Count = copy->es_Slots ? s->es_Count : 0;
    }
    return copy;
}



}  // namespace

EffectHostHooks& GetEffectHostHooks() {
    static EffectHostHooks hooks;
    return hooks;
}

void InstallEffectChainHooks() {
    EffectChainHooks hooks{};
    hooks.CreateChain = NewChain;
    hooks.CreateGrouper = NewGrouper;
    hooks.WrapInGrouper = WrapEffectInGrouper;
    hooks.Append = AppendToChain;
    hooks.ReplaceEffect = ReplaceInChain;
    SetEffectChainHooks(&hooks);
    GetObjectReleaseHooks().releaseEffectChain = ReleaseObjectChain;
    GetObjectCopyHooks().duplicateEffectChain = DuplicateObjectChain;
}

void EnsureEffectChainHooks() {
    const EffectChainHooks* h = GetEffectChainHooks();
    if (!h || h->CreateChain != NewChain) InstallEffectChainHooks();
}
