// The effect slots, plug-in inserts, effect dialogs and output routing of an
// object, and the object editor's buttons, menus and commands for them.
#include "view/objecteditor/ObjectEditorSlots.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AudioEffects/chains/EffectChains.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/kernels/EqFilters.h"
#include "audio/devices/OutputDevices.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "platform/res/Resources.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/project/ProjectChunks.h"
#include "view/commands/DynamicMenus.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/objecteditor/ObjectPan.h"
#include "view/objecteditor/ObjectPanSettings.h"
#include "view/arrangement/ViewState.h"
#include "mixer/effects/EffectSlots.h"

namespace pw = plat::win;

namespace {
// Connects an object's effect slots, plug-in inserts and output send with the editor's buttons,
// menus and dialogs. Commands arrive in OnSlotCommand, and OnSlotMessage turns some knob messages
// into the same commands. The work is done by callbacks from ObjectSlotHooks or by changing
// ple_Flags2 and the send entry, after which the controls are set again from the object. Inserting
// a plug-in takes two steps: a click on a slot name stores the slot and the popup context, and the
// later menu command reads both in OnInsertMenuChoice, so they must be set before the menu opens.
int32_t g_insertSlot = 0;

// The editor's controls of the slots and effects.
constexpr int kEqOn = 1828, kDynamicsOn = 1829, kDxOn = 1830, kEqEdit = 4281, kDynamicsEdit = 4282, kDxEdit = 4283,
              kPanEdit = 4284, kOutputButton = 4285, kRemovePlugins = 4286, kRemoveEffects = 4287,
              kChainBypass = 512, kSurroundEdit = 205;
constexpr int kSlotOn = 4251, kSlotName = 4261, kSlotEdit = 4271, kSlots = 6;
constexpr uint32_t kFlag2DxBypass = 0x100, kFlag2EqOn = 0x400, kFlag2DistortionOn = 0x800,
                   kFlag2DynamicsOn = 0x1000, kFlag2ChainBypass = 0x2000, kFlag2RoutedAway = 0x4000000;

// The relaxed atomic load yields a whole flag word but orders no access to the object's other
// fields.
uint32_t Flags2(const PlayListEntry* o) {
    return std::atomic_ref<const uint32_t>(o->ple_Flags2).load(std::memory_order_relaxed);
}
// Clears first and sets second, so a bit given in both masks ends up set. The toggles in
// OnSlotCommand rely on this: they pass their bit in clear each time and in set only when it was
// off. With 0x400 on, set is 0 and the bit goes off; with it off, both masks hold 0x400 and it
// comes on.
void SetFlags2(PlayListEntry* o, uint32_t set, uint32_t clear) {
    std::atomic_ref<uint32_t>(o->ple_Flags2).store((Flags2(o) & ~clear) | set, std::memory_order_relaxed);
}

// Makes the record on first use and zeroes it, so a caller gets an existing record, a cleared new
// one, or null when the allocation failed. The object keeps the pointer.
ObjectEqualizer* EqualizerOf(PlayListEntry* o) {
    if (!o->ple_Equalizer) {
        o->ple_Equalizer = MyGlobalAlloc(kObjectEqualizerBytes, 1);
        if (!o->ple_Equalizer) return nullptr;
        std::memset(o->ple_Equalizer, 0, kObjectEqualizerBytes);
    }
    return static_cast<ObjectEqualizer*>(o->ple_Equalizer);
}

// GetDynamicsBlock gets the address of the object's own pointer, and that pointer is read again
// afterwards, so callers must be ready for null.
DynamicsBlock* DynamicsOf(PlayListEntry* o) {
    if (!o->ple_Dynamics) GetDynamicsBlock(&o->ple_Dynamics, 1, nullptr);
    return o->ple_Dynamics;
}

// A DirectX chain or a plug-in list is enough, so the one DX button stands for both.
bool HasDxChain(const PlayListEntry* o) { return o->ple_DxChain || o->ple_Plugins; }

// Accepts null, so the result of a track lookup can be passed straight in. A bus without a
// positive channel count is not a target.
bool IsSurroundBus(const SampleInfo* t) { return t && (t->si_BusFlags & ROUTE_BUS) && t->si_ChannelCount > 0; }

bool HasSurroundAuxBus(ProjektInfo* pi) { return FindSurroundAuxBus(pi) != nullptr; }
}  // namespace

// The table is created on the first call, so start-up code in any source file can fill it without
// depending on the order of static initialisation.
ObjectSlotHooks& GetObjectSlotHooks() {
    static ObjectSlotHooks hooks;
    return hooks;
}

// Returns a reference, so a caller can also set the slot that OnInsertMenuChoice will use.
int32_t& ObjectInsertSlot() { return g_insertSlot; }

// ---- EditObjectEffectSlot ----

int EditObjectEffectSlot(ProjektInfo* pi, int32_t trackIndex, PlayListEntry* o, int32_t kind, uint32_t flags) {
    if (!o) return 0;
    const ObjectSlotHooks& h = GetObjectSlotHooks();
    if (flags & 1) SwitchObjectEffectSlot(o, kind, 1);
    CFadeObject* editor = GetOpenObjectEditor();
    // The open editor may be showing another object. Its controls are refreshed only when it shows
    // this one, but its window serves as owner in both cases.
    const bool shown = editor && editor->object == o;
    HWND owner = editor ? editor->Handle() : nullptr;
    switch (kind) {
        case kKindEqualizer: {
            ObjectEqualizer* eq = EqualizerOf(o);
            if (eq && h.openObjectEq) h.openObjectEq(pi, o, eq);
            if (shown) editor->ShowEqualizerAndDynamics(), editor->RefreshEffectButtons();
            return 0;
        }
        case kKindDynamics:
        case kKindDistortion: {
            // Dynamics and distortion share one block in the object; only the dialog differs.
            DynamicsBlock* d = DynamicsOf(o);
            if (!d) return 0;
            if (kind == kKindDynamics && h.runDynamicsDialog) h.runDynamicsDialog(pi, o, d);
            if (kind == kKindDistortion && h.runDistortionDialog) h.runDistortionDialog(pi, o, d);
            if (shown) editor->ShowEqualizerAndDynamics(), editor->RefreshEffectButtons();
            return 1;
        }
        case kKindTempoPitch:
            if (h.openTempoPitchEffect) h.openTempoPitchEffect(pi, o);
            return 1;
        case kKindDirectX:
            // The forced rebuild comes first, so that the chain editor opens on the rebuilt chain.
            if (h.rebuildDxChain) h.rebuildDxChain(o, true);
            if (h.prepareDxChains) h.prepareDxChains(pi, o, o->ple_Name ? o->ple_Name : "", owner);
            return 0;
        case kKindAuxSend:
            if (auto f = GetObjectEditorHooks().runAuxRouting) f(pi, o);
            (void)trackIndex;
            return 0;
        case kKindPan:
            RunObjectPanSettings(pi, o, owner);
            return 1;
        default: {
            // Kinds without a case of their own are found through their real-time effect id. An id
            // of 0 means there is no such effect, and nothing is created.
            const int32_t id = EffectIdOfKind(kind);
            if (!id) return 0;
            void* effect = h.getObjectEffect ? h.getObjectEffect(pi, o, id, true) : nullptr;
            if (effect && h.runEffectDialog) h.runEffectDialog(pi, o, effect);
            return 1;
        }
    }
}

// ---- output targets ----

int32_t ObjectOutputTarget(ProjektInfo* pi, int32_t trackIndex, int32_t k) {
    if (!pi || k < 0) return -1;
    int32_t n = 0, index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
        // Only surround buses from trackIndex on are counted, but the result is an index into the
        // whole track list. With surround buses at 3, 5 and 8 and trackIndex 4, k 0 gives 5, k 1
        // gives 8 and k 2 gives -1.
        if (index < trackIndex || !IsSurroundBus(t)) continue;
        if (n++ == k) return index;
    }
    return -1;
}

pw::HMENU BuildObjectOutputMenu(ProjektInfo* pi, int32_t trackIndex, PlayListEntry* o) {
    if (!pi || !o) return nullptr;
    // An object that is routed away gets the menu even without a surround bus, so that Stereo can
    // still be chosen to bring it back.
    if (!HasSurroundAuxBus(pi) && !(Flags2(o) & kFlag2RoutedAway)) return nullptr;
    // The resource items are copied into a new popup, so the loaded menu can be destroyed here.
    // The caller owns the returned menu and has to destroy it.
    pw::HMENU menu = pw::CreatePopupMenu();
    if (pw::HMENU res = plat::res::LoadNamedMenuResource("POPUP_OBJECT_EDITOR_OUTPUT")) {
        AppendMenuItems(menu, pw::GetSubMenu(res, 0));
        pw::DestroyMenu(res);
    }
    // Takes out the surround panner command, which OnSlotCommand handles under this id.
    pw::DeleteMenu(menu, 33536, pw::MF_BYCOMMAND);
    SampleInfo* own = GetTrackByIndex(pi, trackIndex);
    // On a surround bus the Stereo item is greyed. Elsewhere its tick is the inverse of the
    // routed-away bit.
    if (IsSurroundBus(own)) pw::EnableMenuItem(menu, kStereoCommand, pw::MF_BYCOMMAND | pw::MF_GRAYED);
    else pw::CheckMenuItem(menu, kStereoCommand, pw::MF_BYCOMMAND | ((Flags2(o) & kFlag2RoutedAway) ? 0 : pw::MF_CHECKED));
    // The active send entry's target is ticked while it sends.
    int32_t active = -1;
    // A send with flag bit 0 set, or with a level of 0.00001 or less, counts as inactive. active
    // then stays -1, which equals no track index, so no target is ticked.
    if (SendEntry* e = FindSendEntry(&o->ple_Sends, -2, false, nullptr))
        if (!(e->se_Flags & 1) && SendEntryLevel(*e) > 0.00001f) active = e->se_Target;
    int32_t busesAfter = 0, index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
        if (index > trackIndex && (t->si_BusFlags & ROUTE_BUS)) ++busesAfter;
    bool first = true;
    index = 0;
    int32_t k = 0;
    // The limit on k keeps the commands within 35400 to 35527, the range that OnSlotCommand
    // recognises as output choices.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && k < static_cast<int32_t>(kObjectOutputCount);
         t = NextOf(t), ++index) {
        // This must remain the same filter and order as in ObjectOutputTarget, because the command
        // carries only k. If they differed, a choice would route the object to another track than
        // the one shown.
        if (index < trackIndex || !IsSurroundBus(t)) continue;
        uint32_t flags = index == active ? pw::MF_CHECKED : 0;
        if (first) {
            first = false;
            const int place = pw::GetMenuItemCount(menu);
            // room is the number of places left in the current menu column. If kMenuColumnItems
            // were 20 and 3 items were present, room would be 17: with 5 later buses a separator
            // goes in, with 17 the first target starts a new column. With no later bus neither
            // happens.
            const int room = kMenuColumnItems - place % kMenuColumnItems;
            if (busesAfter > 0 && busesAfter < room) pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
            else if (busesAfter > 0) flags |= pw::MF_MENUBARBREAK;
        }
        char text[200];
        // Tracks are numbered from 1 for the user. An unnamed bus at index 4 that is the second
        // target reads " 5: (Submix Bus 2)". snprintf cuts a text that is too long for the buffer.
        if (t->si_TrackName[0]) std::snprintf(text, sizeof text, "%2d: %s", index + 1, t->si_TrackName);
        else std::snprintf(text, sizeof text, "%2d: (Submix Bus %d)", index + 1, k + 1);
        AppendListItem(menu, flags, kObjectOutputFirst + static_cast<uint32_t>(k), text);
        ++k;
    }
    return menu;
}

void ChooseObjectOutput(ProjektInfo* pi, int32_t trackIndex, PlayListEntry* o, int32_t k, bool ctrl) {
    if (!pi || !o) return;
    const int32_t t = ObjectOutputTarget(pi, trackIndex, k);
    if (t < 0) return;
    // Only noted while the lock is held; the panner opens after the block has released it, so
    // playback buffers are not locked while the user works in it.
    bool openPanner = false;
    {
        PlayBufferLock lock(1);
        if (lock.Failed()) return;
        SendEntry* e = FindSendEntry(&o->ple_Sends, -2, true, nullptr);
        if (!e) return;
        // Choosing the target that is already sending switches it off and frees its surround pan.
        // A target that is set but silent takes the other branch and is switched on again.
        if (e->se_Target == t && SendEntryLevel(*e) >= 0.00001f) {
            e->se_Target = -1;
            SetSendEntryLevel(*e, 0.0f);
            FreeObjectSurroundPan(o);
        } else {
            if (!ctrl) SetFlags2(o, kFlag2RoutedAway, 0);
            openPanner = true;
            // With bit 0 left set, BuildObjectOutputMenu would treat the send as inactive and not
            // tick the new target.
            e->se_Flags &= ~1u;
            e->se_Target = t;
            SetSendEntryLevel(*e, 1.0f);
        }
    }
    if (openPanner)
        if (auto f = GetObjectSlotHooks().openSurroundPanner) f(pi, o);
    RefreshObjectEditorSends();
}

void ToggleObjectStereoOutput(PlayListEntry* o, bool ctrl) {
    if (!o) return;
    if (Flags2(o) & kFlag2RoutedAway) {
        SetFlags2(o, 0, kFlag2RoutedAway);
        // Only the level is set to zero; the target stays in the entry. Ctrl matters only on the
        // way back to stereo, not when routing away.
        if (!ctrl) {
            if (SendEntry* e = FindSendEntry(&o->ple_Sends, -2, false, nullptr)) {
                PlayBufferLock lock(1);
                if (lock.Failed()) return;
                SetSendEntryLevel(*e, 0.0f);
            }
            RefreshObjectEditorSends();
        }
    } else {
        SetFlags2(o, kFlag2RoutedAway, 0);
    }
}

// ---- the editor's slot controls ----

void CFadeObject::RefreshPluginSlots() {
    const ObjectSlotHooks& h = GetObjectSlotHooks();
    const std::string none = LoadResString(1158, "No Effect");
    for (int n = 0; n < kSlots; ++n) {
        std::string name;
        // Without an object or a name callback no slot exists, and all six rows show the fallback
        // text with their buttons off.
        const bool exists = object && h.pluginSlotName && h.pluginSlotName(project, object, n, &name);
        if (name.size() > 127) name.resize(127);
        SetText(kSlotName + n, exists && !name.empty() ? name.c_str() : none.c_str());
        // Action 1 asks for the bypass state, where 0 means active. Comparing with 0 keeps both a
        // bypassed slot (1) and a missing one (-1) unticked.
        const bool on = exists && h.pluginSlotAction && h.pluginSlotAction(project, object, n, 1) == 0;
        if (HWND b = Item(kSlotOn + n)) pw::SendMessage(b, pw::BM_SETCHECK, on ? 1 : 0, 0);
    }
}

// The EQ and dynamics bits mean "on", while the DX and chain bits mean "bypassed". The latter two
// are therefore inverted, and they also need an existing chain, or an object without one would
// show them as on. With no object all four are off.
void CFadeObject::RefreshEffectButtons() {
    PlayListEntry* o = object;
    const uint32_t f2 = o ? Flags2(o) : 0;
    auto check = [&](int id, bool on) {
        if (HWND b = Item(id)) pw::SendMessage(b, pw::BM_SETCHECK, on ? 1 : 0, 0);
    };
    check(kEqOn, f2 & kFlag2EqOn);
    check(kDynamicsOn, f2 & kFlag2DynamicsOn);
    check(kDxOn, o && !(f2 & kFlag2DxBypass) && HasDxChain(o));
    check(kChainBypass, o && o->ple_EffectChain && !(f2 & kFlag2ChainBypass));
}

void CFadeObject::ShowOutputPopup() {
    if (!object || !project) return;
    pw::HMENU menu = BuildObjectOutputMenu(project, trackIndex, object);
    if (!menu) return;
    // Recorded before the popup runs, because OnInsertMenuChoice reads the context to decide what
    // an insert command applies to.
    SetPopupContext(project, kInsertContextObjectOutput, 0);
    TrackBuiltPopup(menu, -1, -1, pw::TPM_CENTERALIGN, Handle());
    pw::DestroyMenu(menu);
}

// Commands from 34602 on count the DirectX plug-ins first and the VST effects after them. With 3
// DirectX plug-ins, 34604 gives d 2 and inserts DirectX plug-in 2, while 34606 gives d 4 and
// creates VST effect 1. The count is asked for again here, so it must agree with the list from
// which the menu was built.
void CFadeObject::OnInsertMenuChoice(int c) {
    const ObjectSlotHooks& h = GetObjectSlotHooks();
    const int32_t context = PopupKind, n = g_insertSlot;
    if (context != kInsertContextObjectSlot && context != kInsertContextObjectOutput) return;
    const int32_t d = c - 34602;
    // In the output context the two lowest commands put the object's FX-insert effect into its
    // chain. They return here, before the code below would take them as removing a slot's plug-in.
    if (context == kInsertContextObjectOutput && (c == 34600 || c == 34601)) {
        void* effect = h.getObjectFxInsertEffect ? h.getObjectFxInsertEffect(object, n) : nullptr;
        if (effect && h.insertEffectIntoChain) h.insertEffectIntoChain(object, effect);
        RefreshEffectButtons();
        RefreshPluginSlots();
        MarkObjectChanged();
        return;
    }
    const int32_t dx = h.countDxPlugins ? h.countDxPlugins() : 0;
    if (c == 34600 || c == 34601) {
        if (h.pluginSlotAction) h.pluginSlotAction(project, object, n, 8);
    } else if (d < dx) {
        // Lifts the bypass first, so that the newly inserted plug-in is not left bypassed with the
        // chain.
        if (Flags2(object) & kFlag2DxBypass) {
            SetFlags2(object, 0, kFlag2DxBypass);
            RefreshEffectButtons();
        }
        if (h.insertDxPlugin) h.insertDxPlugin(object, d, 4096);
    } else {
        bool heavy = false;
        void* plugin = h.createVstEffect ? h.createVstEffect(d - dx, &heavy) : nullptr;
        // Nothing was inserted, so the object is not marked as changed.
        if (!plugin) return;
        if (heavy) ShowMessageRes(1717, pw::MB_OK | pw::MB_ICONINFORMATION);
        if (SampleInfo* t = GetTrackByIndex(project, trackIndex)) t->si_TrackFlags2 |= 0x1000000u;
        if (h.addPluginToSlotList) h.addPluginToSlotList(object, plugin);
        if (h.openPluginEditor) h.openPluginEditor(plugin, Handle());
    }
    pluginChanged = otherChanged = true;
    RefreshPluginSlots();
    MarkObjectChanged();
}


namespace {
// Pairs a menu command with the id of the real-time effect whose dialog it opens.
struct EffectDialogCommand {
    int command;
    int32_t effectId;
};
// OnSlotCommand searches this table only after its fixed menu ranges and cases, so a command added
// here must lie outside them to be reached.
constexpr EffectDialogCommand kEffectDialogs[] = {{39630, 240}, {39631, 241}, {39633, 242}, {39635, 201},
                                                  {39636, 202}, {39637, 234}, {39638, 237}, {39639, 235}};
}  // namespace

// Tries menu commands first, then the pan and width edits, then button clicks. True means the
// command belongs here, which also holds for known ids while no object is open; false leaves it to
// the caller.
bool CFadeObject::OnSlotCommand(int id, int code, HWND control) {
    const ObjectSlotHooks& h = GetObjectSlotHooks();
    // BN_CLICKED is 0 too, so the code alone cannot tell a menu choice from a button click; the
    // missing control window does.
    const bool menu = control == nullptr && code == 0;
    // GetKeyState sets the high bit while the key is down, which makes the result negative.
    const bool ctrl = pw::GetKeyState(pw::VK_CONTROL) < 0;
    if (menu) {
        if (id >= 34600 && id < 35400) {
            // The track insert menus share PopupKind, so the context decides whether the command
            // is meant for this object.
            if (PopupKind != kInsertContextObjectSlot && PopupKind != kInsertContextObjectOutput) return false;
            if (object && project) OnInsertMenuChoice(id);
            return true;
        }
        if (id >= static_cast<int>(kObjectOutputFirst) && id < static_cast<int>(kObjectOutputFirst + kObjectOutputCount)) {
            if (object && project) ChooseObjectOutput(project, trackIndex, object, id - static_cast<int>(kObjectOutputFirst), ctrl);
            RestartRedrawTimer();
            return true;
        }
        switch (id) {
            case kStereoCommand:
                if (object) ToggleObjectStereoOutput(object, ctrl);
                RestartRedrawTimer();
                return true;
            case 33536:
                if (object && h.openSurroundPanner) h.openSurroundPanner(project, object);
                return true;
            case 33934: case 33935:
                if (object) EditObjectEffectSlot(project, trackIndex, object, id == 33934 ? kKindDynamics : kKindDistortion, 1);
                RefreshPluginSlots();
                return true;
            default: break;
        }
        for (const EffectDialogCommand& e : kEffectDialogs) {
            if (e.command != id) continue;
            if (object) {
                void* effect = h.getObjectEffect ? h.getObjectEffect(project, object, e.effectId, true) : nullptr;
                if (effect && h.runEffectDialog) h.runEffectDialog(project, object, effect);
                RefreshEffectButtons();
                RefreshPluginSlots();
            }
            return true;
        }
    }
    if (id == kPanEditId || id == kWidthEditId) {
        // A typed pan or width takes effect when the edit loses the focus.
        if (code == pw::EN_KILLFOCUS && !fieldUpdate) OnPanEntry(id == kWidthEditId);
        // EN_CHANGE counts as handled although nothing is stored, since a half-typed number must
        // not reach the object.
        return code == pw::EN_CHANGE || code == pw::EN_KILLFOCUS;
    }
    const bool click = code == pw::BN_CLICKED, dbl = code == pw::BN_DOUBLECLICKED;
    if (!click && !dbl) return false;
    if (id >= kBalanceButtonId && id <= kTwoVolumesButtonId) {
        if (click) OnPanModeButton(id);
        return true;
    }
    const bool slotOn = id >= kSlotOn && id < kSlotOn + kSlots, slotName = id >= kSlotName && id < kSlotName + kSlots,
               slotEdit = id >= kSlotEdit && id < kSlotEdit + kSlots;
    const bool known = slotOn || slotName || slotEdit || id == kEqOn || id == kEqEdit || id == kDynamicsOn ||
                       id == kDynamicsEdit || id == kDxOn || id == kDxEdit || id == kRemovePlugins ||
                       id == kRemoveEffects || id == kPanEdit || id == kOutputButton || id == kSurroundEdit;
    // Foreign ids have to leave before the next test, which answers true when there is no object
    // and would swallow them.
    if (!known) return false;
    if (!object || !project) return true;
    PlayListEntry* o = object;
    // id remains the control that was hit, while which selects the action. A double click on the
    // EQ button 1828 turns which into 4281, so the case that opens the EQ editor runs instead of
    // the toggle.
    int which = id;
    // A double click on an "ON" button opens the slot's editor.
    if (dbl) {
        if (id == kEqOn) which = kEqEdit;
        else if (id == kDynamicsOn) which = kDynamicsEdit;
        else if (id == kDxOn) which = kDxEdit;
        else if (slotOn) which = kSlotEdit + (id - kSlotOn);
        else return true;
    }
    auto slotExists = [&](int n) {
        std::string name;
        return h.pluginSlotName && h.pluginSlotName(project, o, n, &name);
    };
    switch (which) {
        case kEqOn:
            SetFlags2(o, (Flags2(o) & kFlag2EqOn) ? 0 : kFlag2EqOn, kFlag2EqOn);
            ShowEqualizerAndDynamics();
            RefreshEffectButtons();
            RestartRedrawTimer();
            return true;
        case kEqEdit:
            // The EQ bit is set directly, so the call below passes 0 for its flags. The dynamics
            // case leaves switching on to EditObjectEffectSlot by passing 1.
            SetFlags2(o, kFlag2EqOn, 0);
            EditObjectEffectSlot(project, trackIndex, o, kKindEqualizer, 0);
            ShowEqualizerAndDynamics();
            RefreshEffectButtons();
            RestartRedrawTimer();
            return true;
        case kDynamicsOn:
            SetFlags2(o, (Flags2(o) & kFlag2DynamicsOn) ? 0 : kFlag2DynamicsOn, kFlag2DynamicsOn);
            ShowEqualizerAndDynamics();
            RefreshEffectButtons();
            RestartRedrawTimer();
            return true;
        case kDynamicsEdit:
            EditObjectEffectSlot(project, trackIndex, o, kKindDynamics, 1);
            ShowEqualizerAndDynamics();
            RefreshEffectButtons();
            RestartRedrawTimer();
            return true;
        case kDxOn:
            // With a chain present the button flips its bypass. Without one there is nothing to
            // bypass, so the chain editor is opened to set one up.
            if (HasDxChain(o)) {
                SetFlags2(o, (Flags2(o) & kFlag2DxBypass) ? 0 : kFlag2DxBypass, kFlag2DxBypass);
            } else if (h.prepareDxChains) {
                h.prepareDxChains(project, o, o->ple_Name ? o->ple_Name : "", Handle());
            }
            RefreshEffectButtons();
            pluginChanged = otherChanged = true;
            RestartRedrawTimer();
            return true;
        case kDxEdit:
            // Editing lifts the bypass, so that the user hears the chain being edited.
            SetFlags2(o, 0, kFlag2DxBypass);
            if (h.rebuildDxChain) h.rebuildDxChain(o, true);
            if (h.prepareDxChains) h.prepareDxChains(project, o, o->ple_Name ? o->ple_Name : "", Handle());
            RefreshEffectButtons();
            pluginChanged = otherChanged = true;
            RestartRedrawTimer();
            return true;
        case kRemovePlugins:
            if (o->ple_DxChain)
                if (auto f = GetObjectReleaseHooks().releaseDxChain) f(o);
            // Cleared only after the release callback, which receives just the object and could
            // not find the chain through it otherwise. It is cleared even when no callback is set.
            o->ple_DxChain = nullptr;
            if (h.removePluginSlots) h.removePluginSlots(o, 14);
            // A bypass bit left behind would silence the effect of the next chain given to this
            // object.
            SetFlags2(o, 0, kFlag2DxBypass);
            RefreshEffectButtons();
            RefreshPluginSlots();
            pluginChanged = otherChanged = true;
            RestartRedrawTimer();
            return true;
        case kRemoveEffects:
            FreeObjectEffectChain(o);
            RefreshEffectButtons();
            RefreshPluginSlots();
            MarkObjectChanged();
            return true;
        case kPanEdit:
            EditObjectEffectSlot(project, trackIndex, o, kKindPan, 0);
            // The dialog may have changed mode, pan and width, so buttons, knobs and texts are all
            // set again.
            ShowPanState();
            MarkObjectChanged();
            RestartRedrawTimer();
            return true;
        case kOutputButton:
            ShowOutputPopup();
            return true;
        case kSurroundEdit:
            if (h.openSurroundPanner) h.openSurroundPanner(project, o);
            return true;
        default: break;
    }
    if (slotName) {
        // The stored slot counts from 0, but showInsertMenu counts from 1. A click on name field
        // 4263 stores 2 and asks for the menu of slot 3.
        g_insertSlot = id - kSlotName;
        SetPopupContext(project, kInsertContextObjectSlot, g_insertSlot);
        if (h.showInsertMenu) h.showInsertMenu(project, o, g_insertSlot + 1, 0x4005, Handle());
        return true;
    }
    const int n = slotOn ? which - kSlotOn : which - kSlotEdit;
    // For a slot that does not exist no action runs and nothing is marked as changed; only the
    // names and ticks are refreshed below.
    if ((slotOn || which >= kSlotEdit) && slotExists(n) && h.pluginSlotAction) {
        h.pluginSlotAction(project, o, n, which >= kSlotEdit ? 4 : 2);
        RefreshEffectButtons();
        pluginChanged = otherChanged = true;
        UpdateCaption();
    }
    RefreshPluginSlots();
    return true;
}

// Returns true for a message handled here. Knob changes update the object directly, while the
// request to open a knob's editor is passed on as a button command.
bool CFadeObject::OnSlotMessage(UINT msg, WPARAM w, LPARAM l) {
    if (msg == kMsgRefreshPluginSlots) {
        RefreshPluginSlots();
        return true;
    }
    if (msg == kMsgVekKnobChanged && (w == static_cast<WPARAM>(kPanKnobId) || w == static_cast<WPARAM>(kWidthKnobId))) {
        // The knob writes its value; the texts show it in the object's pan mode. The
        // small MIDI object editor's knobs change nothing.
        if (templateId_ == kOeMidi) return true;
        OnPanKnob(static_cast<int>(w) - kPanKnobId, static_cast<int>(l));
        // Only the texts are renewed. ShowPanState would also set the position of the knob that
        // the user is still turning.
        if (object) ShowPanTexts();
        return true;
    }
    if (msg != kMsgKnobEditor || !object || !project) return false;
    const int id = static_cast<int>(w);
    // Runs the button's own command, so a knob has the same effect as its edit button, including
    // the refresh and the redraw timer. The comma drops the command's result and answers true.
    if (id == kPanKnobId || id == kWidthKnobId) return OnSlotCommand(kPanEdit, pw::BN_CLICKED, Item(kPanEdit)), true;
    if (id >= 472 && id <= 475) return OnSlotCommand(kEqEdit, pw::BN_CLICKED, Item(kEqEdit)), true;
    if (id == 470 || id == 471) return OnSlotCommand(kDynamicsEdit, pw::BN_CLICKED, Item(kDynamicsEdit)), true;
    return false;
}
