// What the editors of the real-time dynamics effects share: the editor object an
// effect's engine keeps from its first opening to the engine's end (its binding
// to the mixer project and the opening context, and the option check values), the
// caption suffix of a context, and the destructive-processing option boxes.
#pragma once

#include <cstdint>
#include <string>

#include "AudioEffects/core/AEChannelBuffers.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "engine/Records.h"
#include "fxdialogs/SurroundFXSubForm.h"
#include "mixer/effects/EffectSlots.h"
#include "platform/win/windows/Window.h"
#include "ui/custom/SurfaceIni.h"

class CAudioEffect;
class CAEChannelGrouperChain;

struct RealtimeEditorObject : DSPA_EditorObject {
    // Context codes: 1 destructive, 2 object editor, 3 mixer track (number: the track
    // index), 4 mixer master, 5 mixer surround, 6 batch set-up, 7 destructive without
    // caption, 8 advanced pitch shifter.
    int32_t contextCode = 0;
    int32_t contextNumber = -1;
    ProjektInfo* mixerProject = nullptr;
    CAudioEffect* editedEffect = nullptr;  // the grouping chain being edited, or none
    int32_t shown = 0;                     // set at the first show of an opening
    // "Create Copy" (302) and "Crossfade" (4054), read from the option words once.
    uint32_t optionBit = 0;
    int32_t createCopy = 0, crossfade = 0;
    // editorState[0] is the editor flag (1 while the dialog shows); the window:
    plat::win::HWND window = nullptr;
    // The surround strip's copy of the grouper's channel-group layout and its preset
    // box's folder and choice, kept between openings.
    ChannelGroupLayout groupLayout{};
    SurroundPresetContext surroundPresets;
    explicit RealtimeEditorObject(uint32_t bit);
};

// The surround strip (template 2866) of an editor whose edited effect is a channel
// grouper: it is placed at the editor's top when the editor opens and edits the
// editor object's layout copy; its messages and the editor's reach the grouper.
class RealtimeSurroundHost {
public:
    // The grouper being edited, or none.
    static CAEChannelGrouperChain* ChainOf(const RealtimeEditorObject* ed);
    // At the editor's initialisation: reads the grouper's layout (its group count
    // first set to the channels of the track that holds it, the track's solo flags
    // taken in) and, with 1..32 groups and a mixer project, creates the strip with
    // the preset pattern (such as "dyn??"). True when the strip was created.
    bool Create(plat::win::HWND editor, RealtimeEditorObject* ed, const char* pattern);
    // The strip's window, or none.
    plat::win::HWND Form() const;
    // Reads the grouper's layout again and sends (-1, code) to the strip: 2 after a
    // bypass change, 4 to refresh both rows and Bypass.
    void Refresh(int32_t code);
    // Message 1384 to the editor (from the strip or the grouper). Answers the code
    // the editor acts on: 0 or 3 close it as with OK, 2 re-reads its Bypass box;
    // -1 when nothing is left to do. `ignoreOwnOther` drops messages that name the
    // grouper itself with a code other than 1.
    int32_t OnMessage(plat::win::HWND editor, uintptr_t w, intptr_t l, bool ignoreOwnOther);
    // At the editor window's destruction.
    void Destroy();

private:
    RealtimeEditorObject* ed_ = nullptr;
    std::string pattern_;
    CSubFormCollection forms_;
};

// The engine's editor object in `slot`, made (with the option bit) and bound to
// the engine when missing.
template <class T>
T* EnsureEditorObject(DSPA_Engine* e, int slot, uint32_t optionBit) {
    if (!e) return nullptr;
    if (auto* ed = dynamic_cast<T*>(e->Editor(slot))) return ed;
    auto* ed = new T(optionBit);
    ed->ownerEngine = e;
    e->SetEditor(slot, ed);
    return ed;
}

struct EditorRequest;

// An editor's preparation: the editor object in `slot`, bound to the mixer project.
void PrepareRealtimeEditorObject(RealtimeEditorObject* ed);
// The opening of an editor for a request: false without a current project; the
// context, the edited effect and the engine's editor slot are set. The end takes the
// dialog's result: 1 for OK, 2 otherwise.
bool BeginRealtimeEditor(DSPA_Engine* engine, RealtimeEditorObject* ed, EditorRequest* request);
int32_t EndRealtimeEditor(DSPA_Engine* engine, RealtimeEditorObject* ed, intptr_t result);
// An editor dialog `Dlg` (constructed from the engine, its editor object and the
// owner) run modally over the engine's editor object `T` in `slot`.
template <class T, class Dlg>
int32_t OpenRealtimeEditor(DSPA_Engine* engine, EditorRequest* request, int slot, uint32_t optionBit) {
    auto* ed = EnsureEditorObject<T>(engine, slot, optionBit);
    if (!BeginRealtimeEditor(engine, ed, request)) return 2;
    Dlg dlg(engine, ed, plat::win::GetActiveWindow());
    return EndRealtimeEditor(engine, ed, dlg.DoModal());
}

// Services of the application the editors use. Empty: "Ext. Options..." opens nothing.
struct RealtimeEditorHooks {
    void (*runDestructiveOptions)(plat::win::HWND owner) = nullptr;
    // The limiter after an effect in its chain (an advanced dynamics): on 1 puts it
    // there, 0 takes it away, -2 only asks; the answer is whether it is active. The
    // edit entry opens its editor (made when missing) and answers the same. Empty:
    // the multiband editor's "Limiter" stays off and "Edit" does nothing.
    int32_t (*switchChainLimiter)(CAudioEffect* effect, int32_t on) = nullptr;
    int32_t (*editChainLimiter)(CAudioEffect* effect, const ChannelGroupLayout* grouping) = nullptr;
    // The room simulator's default quality mode (0..2) and latency, kept in the
    // program settings ("&Set" writes, "&Get" reads). Empty: nothing is kept.
    void (*setRoomSimDefaults)(int32_t quality, int32_t latency) = nullptr;
    void (*getRoomSimDefaults)(int32_t* quality, int32_t* latency) = nullptr;
    // A key an editor offers to the main frame's keyboard shortcuts first; true
    // when a shortcut took it. Empty: the editor keeps every key.
    bool (*offerKeyToMainFrame)(plat::win::MSG* msg) = nullptr;
};
RealtimeEditorHooks& GetRealtimeEditorHooks();

// Whether a dialog was opened from a mixer track (context code 3).
int IsMixerTrackContext(plat::win::HWND dialog, int32_t code);
// Shows "Create Copy", "Crossfade" and "Ext. Options..." for the context and ticks
// the two boxes from the object's values.
void ShowDestructiveOptions(plat::win::HWND dialog, const RealtimeEditorObject& ed);
// OK in contexts 1 and 7: the boxes into the object and into the option words.
void StoreDestructiveOptions(plat::win::HWND dialog, RealtimeEditorObject* ed);
