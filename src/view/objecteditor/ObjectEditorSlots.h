// An object's signal chain as the object editor reaches it: the one entry that
// opens the editor of any effect slot of an object (EditObjectEffectSlot), the
// services of the plug-in host, the effect framework, surround and AUX routing,
// the EQ dialog and the dynamics dialogs that the slots use, the output popup's
// targets and the choice of one.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/win/frame/Menu.h"
#include "storage/project/SendLists.h"

struct ObjectEqualizer;

// What later subsystems provide to the object's effect slots. Each may be left
// empty; the comment says what happens then.
struct ObjectSlotHooks {
    // --- plug-in hosting ---
    // The name of plug-in slot n (0..5) of the object along its effect order; false
    // when the slot does not exist. Empty: no slots.
    bool (*pluginSlotName)(ProjektInfo* pi, PlayListEntry* o, int slot, std::string* name) = nullptr;
    // An action on plug-in slot n: 1 bypass state (1 bypassed, 0 active), 2 toggle
    // the bypass, 4 open its editor, 8 remove it; -1 when the slot does not exist.
    // Empty: no slot exists.
    int (*pluginSlotAction)(ProjektInfo* pi, PlayListEntry* o, int slot, int action) = nullptr;
    // Rebuilds the object's DirectX chain (force: even when it looks current). Empty: nothing.
    void (*rebuildDxChain)(PlayListEntry* o, bool force) = nullptr;
    // Creates what is missing of the DirectX chain and the VST list and opens (or
    // brings up) the plug-in chain editor titled with the object's name. Empty: nothing.
    void (*prepareDxChains)(ProjektInfo* pi, PlayListEntry* o, const char* title, plat::win::HWND owner) = nullptr;
    // Frees all VST plug-ins of the object and its list (flags as the host's). Empty: nothing.
    void (*removePluginSlots)(PlayListEntry* o, int32_t flags) = nullptr;
    // The insert menu of plug-in slot n (1-based) on the object's chain, menu kind
    // 0x4005: "No Effect" 34600/34601, DirectX plug-in d 34602 + d, VST effects after
    // them; the chosen command goes to the owner. Empty: no menu.
    void (*showInsertMenu)(ProjektInfo* pi, PlayListEntry* o, int slot, uint32_t menuKind, plat::win::HWND owner) = nullptr;
    // The number of DirectX plug-ins the insert menus list. Empty: 0.
    int32_t (*countDxPlugins)() = nullptr;
    // Appends DirectX plug-in k to the object's chain at a position (4096: the end). Empty: nothing.
    void (*insertDxPlugin)(PlayListEntry* o, int32_t k, int32_t position) = nullptr;
    // A new instance of VST effect k (null when it cannot be made); heavy is set for a
    // plug-in flagged as hardware-based or resource-heavy. Empty: none can be made.
    void* (*createVstEffect)(int32_t k, bool* heavy) = nullptr;
    // Puts the plug-in into the first free slot of the object's VST list; false when
    // it could not. Empty: false.
    bool (*addPluginToSlotList)(PlayListEntry* o, void* plugin) = nullptr;
    // Opens the plug-in's editor window. Empty: nothing.
    void (*openPluginEditor)(void* plugin, plat::win::HWND owner) = nullptr;
    // --- effect framework and effect routing ---
    // The object's real-time effect of an id (create: made when missing). Empty: none.
    void* (*getObjectEffect)(ProjektInfo* pi, PlayListEntry* o, int32_t effectId, bool create) = nullptr;
    // Runs the effect's editor in object context (a pending copy, committed or
    // dropped when it closes); true when it was confirmed. Empty: nothing.
    bool (*runEffectDialog)(ProjektInfo* pi, PlayListEntry* o, void* effect) = nullptr;
    // The object's FX-insert effect number n (none: null). Empty: none.
    void* (*getObjectFxInsertEffect)(PlayListEntry* o, int32_t n) = nullptr;
    // Inserts an effect into the object's effect chain, then frees an empty chain. Empty: nothing.
    void (*insertEffectIntoChain)(PlayListEntry* o, void* effect) = nullptr;
    // The object's time-stretch and pitch effect editor. Empty: nothing.
    void (*openTempoPitchEffect)(ProjektInfo* pi, PlayListEntry* o) = nullptr;
    // --- surround and AUX routing ---
    // The surround panner of the object. Empty: nothing.
    void (*openSurroundPanner)(ProjektInfo* pi, PlayListEntry* o) = nullptr;
    // --- EQ dialog ---
    // The parametric EQ dialog in object mode on the object's equalizer record. Empty: nothing.
    void (*openObjectEq)(ProjektInfo* pi, PlayListEntry* o, ObjectEqualizer* eq) = nullptr;
    // --- dynamics dialogs ---
    // The dynamics and the distortion dialog on the object's block. Empty: nothing.
    void (*runDynamicsDialog)(ProjektInfo* pi, PlayListEntry* o, DynamicsBlock* block) = nullptr;
    void (*runDistortionDialog)(ProjektInfo* pi, PlayListEntry* o, DynamicsBlock* block) = nullptr;
};
ObjectSlotHooks& GetObjectSlotHooks();

// The effect id of the object's tempo-pitch effect.
constexpr int32_t kObjectTempoPitchEffectId = 150;
// Opens the editor of the object's tempo-pitch effect (made when missing). While it
// runs the object carries the editor-open bit, so that the stretch-mode selection
// leaves it alone; afterwards the object's mode bits follow the chain's algorithm.
// True when the editor was confirmed.
bool EditTempoPitchEffect(PlayListEntry* o, int mode);

// The editor's private messages: refresh the plug-in slots; open the editor that
// belongs to a knob (wParam = the knob's control id).
constexpr unsigned kMsgRefreshPluginSlots = 1149, kMsgKnobEditor = 1249;

// Effect kinds of an object's effect order.
constexpr int kKindEqualizer = 2, kKindDynamics = 4, kKindTempoPitch = 25, kKindDistortion = 69, kKindDirectX = 70,
              kKindAuxSend = 73, kKindPan = 75, kKindFxInsert = 200;
// The real-time effect id of an effect kind (0 none); the mixer's effect slots define it.
int32_t EffectIdOfKind(int32_t kind);

// Opens the editor of an object's effect slot; flags bit 0 switches the slot on
// first. 1 when an effect editor ran, else 0.
int EditObjectEffectSlot(ProjektInfo* pi, int32_t trackIndex, PlayListEntry* o, int32_t kind, uint32_t flags);

// The popup context of the last insert menu: 26 an object plug-in slot, 42 the object
// output popup (PopupKind, shared with the track insert menus), and the slot it was for.
constexpr int32_t kInsertContextObjectSlot = 26, kInsertContextObjectOutput = 42;
int32_t& ObjectInsertSlot();

// The output targets of an object on track t: the surround buses at or after it, in
// track order; target k (from 0) is command 35400 + k.
constexpr uint32_t kObjectOutputFirst = 35400, kObjectOutputCount = 128, kStereoCommand = 34424;
int32_t ObjectOutputTarget(ProjektInfo* pi, int32_t trackIndex, int32_t k);
// Builds the output popup (Stereo, a separator, the targets); null when the project
// has no surround AUX bus and the object is not routed away.
plat::win::HMENU BuildObjectOutputMenu(ProjektInfo* pi, int32_t trackIndex, PlayListEntry* o);
// The output choice k: routes the object to target k, or switches the routing off
// when k is the active target already; ctrl keeps the stereo output.
void ChooseObjectOutput(ProjektInfo* pi, int32_t trackIndex, PlayListEntry* o, int32_t k, bool ctrl);
// "Stereo": routes the object to the stereo master again (ctrl: the send keeps its
// level), or away from it.
void ToggleObjectStereoOutput(PlayListEntry* o, bool ctrl);
