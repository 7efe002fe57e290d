// The real-time dynamics editors' shared part: option boxes, caption suffix.
#include "fxdialogs/dynamics/RealtimeEditor.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectHostHooks.h"
#include "fxdialogs/FxPresets.h"
#include "engine/signal/Surround.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/memory/GlobalInfo.h"
#include "mixer/MixerWindow.h"
#include "mixer/routing/MixerSends.h"
#include "engine/EngineSettings.h"
#include "fxdialogs/dynamics/DialogText.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"

namespace pw = plat::win;

namespace {
// Shared part of the real-time dynamics dialogs: the state of an editor from opening to closing,
// the option boxes for destructive use, and the strip for grouped surround channels.
// BeginRealtimeEditor fills the editor object and puts the edited effect into an engine slot,
// which EndRealtimeEditor clears again. The option boxes are remembered in two global flag words,
// where each editor owns the bits of its optionBit. The surround host finds its chain anew from
// the edited effect on each call, so it does nothing once that effect is cleared or is no channel
// grouper.
constexpr int kRtCopy = 302, kRtCrossfade = 4054, kRtExtOptions = 4144;
}  // namespace

// Both boxes start from the global words: with bit 4 and a copy word of 6, 6 & 4 is not zero, so
// createCopy becomes 1.
RealtimeEditorObject::RealtimeEditorObject(uint32_t bit) : optionBit(bit) {
    createCopy = (static_cast<uint32_t>(DestructiveCopyFlags) & bit) ? 1 : 0;
    crossfade = (DestructiveCrossfadeFlags & bit) ? 1 : 0;
}

RealtimeEditorHooks& GetRealtimeEditorHooks() {
    static RealtimeEditorHooks hooks;
    return hooks;
}

int IsMixerTrackContext(pw::HWND dialog, int32_t code) { return dialog && code == kContextMixerTrack ? 1 : 0; }

void ShowDestructiveOptions(pw::HWND dialog, const RealtimeEditorObject& ed) {
    const ProjektInfo* m = ed.mixerProject;
    // virt splits into p and q by the view flag; without a mixer project, or with another kind,
    // both are false.
    const bool virt = m && m->pi_Kind == 2;
    const bool p = virt && (m->pi_Flags & PF_ONEWAVEVIEW);
    const bool q = virt && !(m->pi_Flags & PF_ONEWAVEVIEW);
    const bool destructive = ed.contextCode == 1 || ed.contextCode == 7;
    // Code 7 offers the copy box in any view, code 1 only outside the one-wave view. The crossfade
    // box depends on q alone, not on the context code.
    const bool copy = ed.contextCode == 7 || (ed.contextCode == 1 && !p);
    pw::ShowWindow(pw::GetDlgItem(dialog, kRtCopy), copy ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(pw::GetDlgItem(dialog, kRtCrossfade), q ? pw::SW_HIDE : pw::SW_SHOW);
    pw::EnableWindow(pw::GetDlgItem(dialog, kRtCrossfade), true);
    pw::ShowWindow(pw::GetDlgItem(dialog, kRtExtOptions), destructive ? pw::SW_SHOW : pw::SW_HIDE);
    pw::CheckDlgButton(dialog, kRtCopy, ed.createCopy ? 1 : 0);
    pw::CheckDlgButton(dialog, kRtCrossfade, ed.crossfade ? 1 : 0);
}

void StoreDestructiveOptions(pw::HWND dialog, RealtimeEditorObject* ed) {
    // In other contexts the boxes are not read, so the remembered global choice stays as it was.
    if (!ed || (ed->contextCode != kContextDestructive && ed->contextCode != kContextDestructiveNoCaption)) return;
    ed->createCopy = pw::IsDlgButtonChecked(dialog, kRtCopy) == 1 ? 1 : 0;
    ed->crossfade = pw::IsDlgButtonChecked(dialog, kRtCrossfade) == 1 ? 1 : 0;
    const uint32_t word = static_cast<uint32_t>(DestructiveCopyFlags);
    // Only this editor's bit changes: with word 6 and bit 4, a checked box leaves 6 and a cleared
    // one gives 2.
    DestructiveCopyFlags = static_cast<int32_t>(ed->createCopy ? word | ed->optionBit : word & ~ed->optionBit);
    DestructiveCrossfadeFlags = ed->crossfade ? (DestructiveCrossfadeFlags | ed->optionBit) : (DestructiveCrossfadeFlags & ~ed->optionBit);
}

void PrepareRealtimeEditorObject(RealtimeEditorObject* ed) {
    // A mixer project already set is kept here, whereas BeginRealtimeEditor fetches it again at
    // each opening.
    if (ed && GI && GI->gi_CurrentProject && !ed->mixerProject) ed->mixerProject = GetMixerProject();
}

bool BeginRealtimeEditor(DSPA_Engine* engine, RealtimeEditorObject* ed, EditorRequest* request) {
    // Tested before anything is written, so a refused opening leaves the object and the engine
    // slot untouched.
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
    // Every result other than IDOK counts as Cancel.
    return result == plat::win::IDOK ? 1 : 2;
}

// ---- the surround strip ----

CAEChannelGrouperChain* RealtimeSurroundHost::ChainOf(const RealtimeEditorObject* ed) {
    CAudioEffect* e = ed ? ed->editedEffect : nullptr;
    // The kind must be tested first, since static_cast does not check the object's real type.
    return e && e->GetKind() == kKindGrouper ? static_cast<CAEChannelGrouperChain*>(e) : nullptr;
}

bool RealtimeSurroundHost::Create(pw::HWND editor, RealtimeEditorObject* ed, const char* pattern) {
    // Kept as a plain pointer and set even when Create returns false, so the editor object must
    // outlive the use of this host.
    ed_ = ed;
    pattern_ = pattern ? pattern : "";
    CAEChannelGrouperChain* chain = ChainOf(ed);
    if (!chain) return false;
    ChannelGroupLayout& layout = ed->groupLayout;
    layout = ChannelGroupLayout{};
    chain->GetGroupLayout(&layout);
    const EffectHostHooks& hooks = GetEffectHostHooks();
    if (SampleInfo* track = FindTrackOfEffect(chain, ed->mixerProject)) {
        // The grouper runs once per channel of its track.
        const int32_t channels = hooks.GetTrackChannelCount ? hooks.GetTrackChannelCount(track) : 0;
        // A differing channel count regroups the chain, and the layout is then read again: 6
        // channels against a count of 2 sets 6 groups. The solo flags are fetched after that, into
        // the final layout.
        if (channels >= 1 && channels <= kMaxChannelBuffers && channels != layout.count) {
            chain->SetGroupCount(channels, -1);
            chain->GetGroupLayout(&layout);
        }
        // The track's solo flags of its channels.
        if (hooks.GetTrackChannelFlags) hooks.GetTrackChannelFlags(ed->mixerProject, track, &layout, 4);
    }
    if (layout.count < 1 || layout.count > kMaxChannelBuffers || !ed->mixerProject) return false;
    std::string folder = FxPresetProgramFolder();
    GetFxPresetFolder(&folder, nullptr);
    ed->surroundPresets.folder = folder;
    return CreateSurroundFXSubForm(editor, &forms_, &layout, GetSurroundSetup(ed->mixerProject), pattern_.c_str(),
                                   &ed->surroundPresets);
}

pw::HWND RealtimeSurroundHost::Form() const {
    pw::DialogWindow* f = forms_.GetAt(0);
    return f ? f->Handle() : nullptr;
}

void RealtimeSurroundHost::Refresh(int32_t code) {
    CAEChannelGrouperChain* chain = ChainOf(ed_);
    if (!chain) return;
    // The layout is read before the message goes out, so it is current when the form handles it;
    // without a form only the layout is updated.
    chain->GetGroupLayout(&ed_->groupLayout);
    if (pw::HWND f = Form()) pw::SendMessage(f, kSfMessage, static_cast<pw::WPARAM>(-1), code);
}

int32_t RealtimeSurroundHost::OnMessage(pw::HWND editor, uintptr_t w, intptr_t l, bool ignoreOwnOther) {
    CAEChannelGrouperChain* chain = ChainOf(ed_);
    if (!chain) return -1;
    const int32_t code = static_cast<int32_t>(l);
    // A w equal to the chain's address marks its own report. With ignoreOwnOther its other codes
    // end here too; otherwise they go on to the handler below.
    if (w == reinterpret_cast<uintptr_t>(chain) && (code == kFormSoloChanged || ignoreOwnOther)) {
        // The grouper's own report of a solo change: the strip shows it.
        if (code == kFormSoloChanged) Refresh(kFormSoloChanged);
        return -1;
    }
    // Local copies, because the context holds bare character pointers that must stay valid even if
    // the strings in ed_ change during the call.
    const std::string folder = ed_->surroundPresets.folder;
    const std::string chosen = ed_->surroundPresets.chosenText;
    const GroupedPresetContext presets{folder.c_str(), pattern_.c_str(), chosen.c_str()};
    if (!chain->OnSurroundFormMessage(editor, Form(), &ed_->groupLayout, &presets, w, code)) return -1;
    // A bypass change also shows in the mixer, so the track's strip is updated there.
    if (code == kFormBypassChanged)
        if (SampleInfo* track = FindTrackOfEffect(chain, ed_->mixerProject)) UpdateStripAuxControls(ed_->mixerProject, track);
    return code;
}

void RealtimeSurroundHost::Destroy() { forms_.RemoveAll(); }
