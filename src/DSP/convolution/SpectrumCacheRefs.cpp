// The walk over a project's effects for the spectrum cache's references.
#include "DSP/convolution/SpectrumCacheRefs.h"

#include <functional>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "DSP/convolution/SpectrumCache.h"
#include "engine/Lists.h"
#include "engine/Records.h"

namespace {

constexpr int32_t kIdentParameter = 1021;

bool UsesCachedSpectra(CAudioEffect* fx) {
    const int32_t id = fx->GetEffectId();
    return id == 240 || id == 241;
}

// Visits every effect of the slots, the effects inside chains included.
void VisitEffect(CAudioEffect* fx, const std::function<void(CAudioEffect*)>& visit) {
    if (!fx) return;
    if (auto* chain = dynamic_cast<CAudioEffChain*>(fx)) {
        for (int32_t i = 0; i < chain->GetChildCount(); ++i) VisitEffect(chain->GetChildAt(i), visit);
        return;
    }
    if (UsesCachedSpectra(fx)) visit(fx);
}

void VisitSlots(EffectSlotArray* slots, const std::function<void(CAudioEffect*)>& visit) {
    if (!slots || !slots->es_Slots) return;
    for (int32_t i = 0; i < slots->es_Count; ++i) VisitEffect(slots->es_Slots[i], visit);
}

int32_t IdentOf(CAudioEffect* fx) { return static_cast<int32_t>(fx->GetParameterValue(kIdentParameter)); }

}  // namespace

void ValidateCacheReferences(ProjektInfo* pi) {
    if (!pi) return;
    // Every effect of the project in the project's own walk (master, then each track
    // with its objects): an id that names no entry of the cache is forgotten.
    ForEachProjectEffect(
        pi,
        [](CAudioEffect* slot, void* user) -> int32_t {
            SpectrumCache* cache = static_cast<ProjektInfo*>(user)->pi_SpectrumCache;
            VisitEffect(slot, [cache](CAudioEffect* fx) {
                const int32_t id = IdentOf(fx);
                if (id >= 0 && (!cache || !cache->Find(id))) fx->SetParameterValue(kIdentParameter, -1.0f, false, true);
            });
            return 1;
        },
        pi);
}

bool AddObjectCacheRefs(ProjektInfo* pi, PlayListEntry* object) {
    bool found = false;
    VisitSlots(GetObjectEffectSlots(object, false), [&](CAudioEffect* fx) {
        found = true;
        AddProjectCacheRef(pi, IdentOf(fx));
    });
    return found;
}

bool ReleaseObjectCacheRefs(ProjektInfo* pi, PlayListEntry* object) {
    bool found = false;
    VisitSlots(GetObjectEffectSlots(object, false), [&](CAudioEffect* fx) {
        found = true;
        if (ReleaseProjectCacheRef(pi, IdentOf(fx))) fx->SetParameterValue(kIdentParameter, -1.0f, false, true);
    });
    return found;
}

bool AddProjectCacheRef(ProjektInfo* pi, int32_t id) {
    return pi && pi->pi_SpectrumCache && pi->pi_SpectrumCache->AddRef(id);
}

bool ReleaseProjectCacheRef(ProjektInfo* pi, int32_t id) {
    return pi && pi->pi_SpectrumCache && pi->pi_SpectrumCache->Release(id);
}
