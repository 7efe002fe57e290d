// The master-section wrappers' processing and editor.
#include "AudioEffects/effects/MasterWrappers.h"

#include "AudioEffects/EffectHostHooks.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Registry.h"

// Forwards processing and editor requests to optional host hooks, naming the slot by m_EffectKind.
// Without a hook, processing leaves the buffer as it is and still returns 0. ShowEditor goes
// through ShowMasterEditor, which validates the project first.
int32_t CQorMasterFXWrapper::ProcessInPlace(void* buffer, int32_t length) {
    const EffectHostHooks& h = GetEffectHostHooks();
    if (h.RunMasterEffectSlot) h.RunMasterEffectSlot(m_EffectKind, buffer, length);
    return 0;
}

int32_t CQorMasterFXWrapper::ShowMasterEditor(ProjektInfo* project) {
    if (!project || !IsProjektValid(project)) return -2;
    const EffectHostHooks& h = GetEffectHostHooks();
    if (h.OpenMasterSlotEditor) h.OpenMasterSlotEditor(project, m_EffectKind);
    return 2;
}

int32_t CQorMasterFXWrapper::ShowEditor(EditorRequest*) {
    return ShowMasterEditor(GI ? GI->gi_CurrentProject : nullptr);
}
