// Start-up of the tempo-pitch effect editor: the container's editor, the object
// editor's tempo-pitch slot, the main frame's close and command guard and its
// timer's play-button refresh.
#include "app/wiring/effects/StretchWiring.h"

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "app/offline/OfflineCommands.h"
#include "app/offline/TimeStretchPatcher.h"
#include "app/shell/MainFrame.h"
#include "engine/memory/GlobalInfo.h"
#include "fxdialogs/stretch/TempoPitchEditor.h"
#include "fxdialogs/stretch/TimeStretchDialog.h"
#include "view/arrangement/ViewState.h"
#include "view/objecteditor/ObjectEditorSlots.h"

namespace {

int32_t TpwShowContainerEditor(CAudioEffect* container, EditorRequest* request) {
    TempoPitchSelector selector;
    selector.Attach(container);
    EditorContext context;
    if (request) context.kind = request->x, context.index = request->y;
    // In batch processing the editor works on the project the batch page made
    // active for it.
    if (context.kind == 6 && GI) context.project = GI->gi_CurrentProject;
    return ShowTempoPitchEditor(&selector, &context) ? 2 : 3;
}

// The object editor's slot: the object's container (made when missing) in the
// advanced pitch shifter's context.
void TpwOpenObjectTempoPitch(ProjektInfo*, PlayListEntry* o) {
    if (!o) return;
    EffectSlotArray* s = GetObjectEffectSlots(o, false);
    CAudioEffect* chain = s && s->es_Slots && s->es_Count > 0 ? s->es_Slots[0] : nullptr;
    CAudioEffect* container = chain ? chain->FindFirst(kTempoPitchContainerId, 0) : nullptr;
    if (!container) return;
    EditorRequest request{8, -1, 0, nullptr, -1};
    container->OpenEditor(&request);
}

}  // namespace

void InstallTempoPitchEditorWiring() {
    GetEffectHostHooks().ShowTempoPitchEditor = TpwShowContainerEditor;
    GetObjectSlotHooks().openTempoPitchEffect = TpwOpenObjectTempoPitch;
    GetMainFrameHooks().resampleDialogVisible = [] { return IsTempoPitchEditorVisible(); };
    GetMainTimerHooks().refreshTempoPitchEditor = [] { RefreshEditorPlayButton(); };
    // The time-stretch patcher: close refusal, command routing and focus following;
    // a started program opens it centred.
    ForgetPatcherPlace();
    GetMainFrameHooks().patcherOpen = [] { return IsPatcherOpen(); };
    GetMainFrameHooks().patcherCommand = [](UINT id, int code) { return RouteCommandToPatcher(id, code); };
    GetViewHooks().patcherFollowFocus = PatcherFollowFocus;
    // The time stretch dialog's preview.
    GetTimeStretchDialogHooks().previewOfflineEffect = [](ProjektInfo* pi, int32_t type) {
        return PreviewOfflineEffect(pi, type, nullptr);
    };
    GetTimeStretchDialogHooks().playPreviewProject = PlayPreviewProject;
}
