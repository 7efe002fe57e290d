// The real-time dynamics editors' shared part: option boxes, caption suffix.
#include "fxdialogs/dynamics/RealtimeEditor.h"

#include <cstdio>
#include <string>

#include "AudioEffects/AudioEffect.h"
#include "edit/OfflineProcessing.h"
#include "engine/GlobalInfo.h"
#include "mixer/MixerWindow.h"
#include "engine/EngineSettings.h"
#include "fxdialogs/dynamics/DialogText.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"

namespace pw = plat::win;

namespace {
constexpr int kRtCopy = 302, kRtCrossfade = 4054, kRtExtOptions = 4144;
}  // namespace

RealtimeEditorObject::RealtimeEditorObject(uint32_t bit) : optionBit(bit) {
    createCopy = (static_cast<uint32_t>(GetEngineSettings().UndoFunctionFlags) & bit) ? 1 : 0;
    crossfade = (EffectCrossfadeOptions & bit) ? 1 : 0;
}

RealtimeEditorHooks& GetRealtimeEditorHooks() {
    static RealtimeEditorHooks hooks;
    return hooks;
}

void SetEffectDialogCaption(pw::HWND dialog, int32_t code, int32_t index) {
    if (!dialog) return;
    int id = 0;
    switch (code) {
        case 1: id = 875; break;
        case 2: id = 876; break;
        case 3: id = 877; break;
        case 4: id = 878; break;
        case 5: id = 879; break;
        case 6: id = 1152; break;
        case 8: id = 1206; break;
        default: return;
    }
    std::string text = dyndlg::ResText(id);
    if (text.empty()) return;
    if (code == 3 && index >= 0) {
        char n[16];
        std::snprintf(n, sizeof n, " %d", static_cast<int>(index + 1));
        text += n;
    }
    if (code == 6) {
        pw::SetWindowText(dialog, text.c_str());
        return;
    }
    std::string caption = pw::GetWindowString(dialog);
    if (caption.size() > 256) caption.resize(256);
    pw::SetWindowText(dialog, (caption + " - " + text).c_str());
}

void ShowDestructiveOptions(pw::HWND dialog, const RealtimeEditorObject& ed) {
    const ProjektInfo* m = ed.mixerProject;
    const bool virt = m && m->pi_Kind == 2;
    const bool p = virt && (m->pi_Flags & PF_ONEWAVEVIEW);
    const bool q = virt && !(m->pi_Flags & PF_ONEWAVEVIEW);
    const bool destructive = ed.contextCode == 1 || ed.contextCode == 7;
    const bool copy = ed.contextCode == 7 || (ed.contextCode == 1 && !p);
    pw::ShowWindow(pw::GetDlgItem(dialog, kRtCopy), copy ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(pw::GetDlgItem(dialog, kRtCrossfade), q ? pw::SW_HIDE : pw::SW_SHOW);
    pw::EnableWindow(pw::GetDlgItem(dialog, kRtCrossfade), true);
    pw::ShowWindow(pw::GetDlgItem(dialog, kRtExtOptions), destructive ? pw::SW_SHOW : pw::SW_HIDE);
    pw::CheckDlgButton(dialog, kRtCopy, ed.createCopy ? 1 : 0);
    pw::CheckDlgButton(dialog, kRtCrossfade, ed.crossfade ? 1 : 0);
}

void StoreDestructiveOptions(pw::HWND dialog, RealtimeEditorObject* ed) {
    if (!ed || (ed->contextCode != 1 && ed->contextCode != 7)) return;
    ed->createCopy = pw::IsDlgButtonChecked(dialog, kRtCopy) == 1 ? 1 : 0;
    ed->crossfade = pw::IsDlgButtonChecked(dialog, kRtCrossfade) == 1 ? 1 : 0;
    EngineSettings& s = GetEngineSettings();
    const uint32_t word = static_cast<uint32_t>(s.UndoFunctionFlags);
    s.UndoFunctionFlags = static_cast<int32_t>(ed->createCopy ? word | ed->optionBit : word & ~ed->optionBit);
    EffectCrossfadeOptions = ed->crossfade ? (EffectCrossfadeOptions | ed->optionBit) : (EffectCrossfadeOptions & ~ed->optionBit);
}

void PrepareRealtimeEditorObject(RealtimeEditorObject* ed) {
    if (ed && GI && GI->gi_CurrentProject && !ed->mixerProject) ed->mixerProject = GetMixerProject();
}

bool BeginRealtimeEditor(DSPA_Engine* engine, RealtimeEditorObject* ed, EditorRequest* request) {
    if (!ed || !GI || !GI->gi_CurrentProject) return false;
    ed->mixerProject = GetMixerProject();
    ed->contextCode = request ? request->x : 0;
    ed->contextNumber = request ? request->y : -1;
    ed->editedEffect = request ? request->effect : nullptr;
    ed->shown = 0;
    engine->SetSlot(kSlotEditorContext, ed->editedEffect);
    return true;
}

int32_t EndRealtimeEditor(DSPA_Engine* engine, RealtimeEditorObject* ed, intptr_t result) {
    engine->SetSlot(kSlotEditorContext, nullptr);
    ed->editedEffect = nullptr;
    return result == plat::win::IDOK ? 1 : 2;
}
