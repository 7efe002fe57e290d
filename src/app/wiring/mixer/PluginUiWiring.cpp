// Where plug-ins reach the user: the effect-insert menus and slot commands of the
// track heads, the mixer, the master section and the object editor, the plug-in
// editor windows, the chain editors, the host options and the destructive
// processing through plug-ins (offline-effect type 38).
#include "app/wiring/mixer/PluginUiWiring.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/commands/DocCommandHooks.h"
#include "app/options/SystemOptions.h"
#include "app/plugins/ChainEditor.h"
#include "app/plugins/PluginSlotMenu.h"
#include "audio/play/PlaybackThread.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/base/Messages.h"
#include "mixer/MixerHooks.h"
#include "platform/win/windows/Messages.h"
#include "plugins/PluginEditor.h"
#include "plugins/PluginInstruments.h"
#include "plugins/PluginList.h"
#include "plugins/PluginSlots.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/heads/HeadHooks.h"
#include "view/objecteditor/ObjectEditorSlots.h"

namespace {
// The flags of the track heads' slots: the instrument first, insert children,
// distortion and dynamics.
constexpr uint32_t kUiHeadSlotFlags = kSlotInstrument | kSlotInsertChildren | kSlotDistDyn;

void InstallUiHeadEntries() {
    HeadHooks& h = GetHeadHooks();
    h.pluginSlotName = [](ProjektInfo* pi, SampleInfo* track, int32_t slot, char* name, int32_t size, bool* bypassed) {
        if (bypassed) *bypassed = false;
        if (slot < 0) {
            // The name of the project's instrument -1 - slot (the MIDI output field).
            VSTPlugin* p = pi ? GetPluginSlot(pi->pi_Instruments, -1 - slot) : nullptr;
            if (!p) return false;
            if (name && size > 0) std::snprintf(name, static_cast<size_t>(size), "%s", p->GetName());
            if (bypassed) *bypassed = (p->flags & kPlugBypassed) != 0;
            return true;
        }
        const bool used = GetTrackPluginSlotName(pi, track, slot, name, size, kUiHeadSlotFlags) != 0;
        if (used && bypassed) *bypassed = TrackPluginSlotBypassed(pi, track, slot, kUiHeadSlotFlags);
        return used;
    };
    // The heads count their slots from 1.
    h.pluginSlotCommand = [](ProjektInfo* pi, SampleInfo* track, int32_t slot, int32_t op, uint32_t flags) {
        return TrackPluginSlotCommand(pi, track, slot - 1, op, flags);
    };
    h.openPluginWindow = [](ProjektInfo* pi, SampleInfo* track) {
        const int32_t n = TrackInstrumentNumber(track);
        if (VSTPlugin* p = pi && n > 0 ? GetPluginSlot(pi->pi_Instruments, n - 1) : nullptr) OpenPluginEditor(p, 1);
    };
    h.showTrackFxInsertMenu = [](ProjektInfo* pi, SampleInfo*, int32_t, uint32_t menuFlags, int32_t x, int32_t y) {
        ShowTrackFxInsertMenu(pi, ProjectViewWindow(pi), x, y, menuFlags);
    };
}

// A file no opener knows, offered as a plug-in library: a library with registration
// entries is registered (unregistered while Shift is held), a VST plug-in joins the
// plug-in list; the outcome is reported, and on success every open chain editor lists
// the plug-ins again. 1 on success.
int32_t RegisterPluginFile(const std::string& path) {
    std::string message;
    const bool shift = (plat::win::GetKeyState(plat::win::VK_SHIFT) & 0x8000) != 0;
    const int32_t r = RegisterPluginLibrary(path, shift, &message);
    if (!message.empty()) ShowMessage(message, 0);
    if (r) RefreshAllChainEditors();
    return r;
}

// The same, where a library that faults while it is tried gives 0 and the program
// runs on: the library's registration entry runs guarded, and a VST library is tried
// in a process of its own by the plug-in scan.
int32_t TryRegisterPluginFile(const std::string& path) { return RegisterPluginFile(path); }

void InstallUiTrackMenuEntries() {
    TrackMenuHooks& t = GetTrackMenuHooks();
    t.countDxPlugins = CountInsertMenuDxPlugins;
    // This system lists no DirectX plug-in: there is none to insert.
    t.insertDxPlugin = [](ProjektInfo*, SampleInfo*, int32_t) {};
    GetMixerHooks().insertTrackDxPlugin = [](ProjektInfo* pi, SampleInfo* track, int32_t number) {
        if (GetTrackMenuHooks().insertDxPlugin) GetTrackMenuHooks().insertDxPlugin(pi, track, number);
    };
    t.effectSlotOperation = [](ProjektInfo* pi, SampleInfo* track, int32_t slot, int32_t op) {
        if (track) TrackPluginSlotCommand(pi, track, slot, op, kUiHeadSlotFlags);
        else MasterPluginSlotCommand(pi, slot, op);
    };
    t.registerPluginFile = TryRegisterPluginFile;
    t.openTrackPluginDialog = [](ProjektInfo* pi, SampleInfo* track, int32_t channel, const std::string& title) {
        OpenTrackChainEditor(pi, track, title, channel);
    };
    // A VST effect from the insert menu opens its editor.
    static void (*insertBefore)(ProjektInfo*, SampleInfo*, int32_t) = nullptr;
    if (t.insertVstEffect && !insertBefore) insertBefore = t.insertVstEffect;
    t.insertVstEffect = [](ProjektInfo* pi, SampleInfo* track, int32_t k) {
        PluginSlotList** list = track ? &track->si_Plugins : (pi && ProjektMasterBus(pi) ? &ProjektMasterBus(pi)->bus_Plugins : nullptr);
        std::vector<VSTPlugin*> before;
        if (list && *list) before.assign((*list)->psl_Slots, (*list)->psl_Slots + (*list)->psl_Count);
        if (insertBefore) insertBefore(pi, track, k);
        if (!list || !*list) return;
        // The new plug-in is the one that was not there before.
        VSTPlugin* made = nullptr;
        for (int32_t i = 0; i < (*list)->psl_Count && !made; ++i)
            if (VSTPlugin* p = (*list)->psl_Slots[i]; p && std::find(before.begin(), before.end(), p) == before.end()) made = p;
        if (made) OpenPluginEditor(made, track ? 1 : 0);
    };
}

void InstallUiObjectEntries() {
    ObjectSlotHooks& o = GetObjectSlotHooks();
    o.pluginSlotName = [](ProjektInfo* pi, PlayListEntry* obj, int slot, std::string* name) {
        char text[96] = "";
        const bool used = GetObjectPluginSlotName(pi, obj, slot, text, sizeof text, 0) != 0;
        if (name) *name = text;
        return used;
    };
    o.pluginSlotAction = [](ProjektInfo* pi, PlayListEntry* obj, int slot, int action) {
        if (!GetObjectPluginSlotName(pi, obj, slot, nullptr, 0, 0)) return -1;
        return static_cast<int>(ObjectPluginSlotCommand(pi, obj, slot, action, 0));
    };
    // Kept DirectX chains pass the audio through: there is nothing to rebuild.
    o.rebuildDxChain = [](PlayListEntry*, bool) {};
    o.prepareDxChains = [](ProjektInfo* pi, PlayListEntry* obj, const char* title, plat::win::HWND) {
        OpenObjectChainEditor(pi, obj, title ? title : "");
    };
    o.showInsertMenu = [](ProjektInfo* pi, PlayListEntry*, int, uint32_t menuKind, plat::win::HWND owner) {
        plat::win::POINT p{};
        plat::win::GetCursorPos(&p);
        ShowTrackFxInsertMenu(pi, owner, p.x, p.y, menuKind);
    };
    o.countDxPlugins = CountInsertMenuDxPlugins;
    o.insertDxPlugin = [](PlayListEntry*, int32_t, int32_t) {};
    o.openPluginEditor = [](void* plugin, plat::win::HWND) { OpenPluginEditor(static_cast<VSTPlugin*>(plugin), 1); };
}
}  // namespace

void InstallPluginUserInterface() {
    InstallUiHeadEntries();
    InstallUiTrackMenuEntries();
    InstallUiObjectEntries();
    GetSystemOptionsHooks().showPluginSettings = [](plat::win::HWND parent) { RunDirectEdSetup(parent); };
    GetDocCommandHooks().openInstrumentEditor = [](ProjektInfo* pi, SampleInfo* track) {
        int32_t n = TrackInstrumentNumber(track);
        // A negative number: the MIDI-capable effect of a track's list ("VSTx").
        VSTPlugin* p = !pi ? nullptr : n > 0 ? GetPluginSlot(pi->pi_Instruments, n - 1)
                                     : n < 0 ? FindInstrumentPlugin(pi, -1, &n) : nullptr;
        if (p) {
            OpenPluginEditor(p, 1);
            return 1;
        }
        if (!pi || (CountPluginSlots(pi->pi_Instruments, 0) == 0 && CountVstPlugins(0, 1 | 8) == 0)) return 0;
        OpenInstrumentChainEditor(pi);
        return 1;
    };
    RegisterOfflineEffectType(38, OfflineEffectType{RunOfflineDxDialog, ProcessOfflinePlugins});
    // "Play / Stop" of the destructive editor plays the range through its plug-ins.
    RegisterPreviewFill(37, PreviewDxBlock);
}

void StopPluginUserInterface() { ReleaseOfflinePlugins(); }
