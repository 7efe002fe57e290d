// The popup menus of the project windows: context, named menus and lists built from code.
#include "view/commands/DynamicMenus.h"
#include "view/editing/ProjectTempo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/devices/InputDevices.h"
#include "edit/wave/UndoHist.h"
#include "engine/projects/VipUndo.h"
#include "audio/devices/OutputDevices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "platform/midi/Midi.h"
#include "platform/res/Resources.h"
#include "platform/win/windows/Window.h"
#include "storage/open/OpenProjects.h"
#include "ui/skin/SctrlWindows.h"
#include "ui/time/TimeText.h"
#include "view/heads/HeadFaders.h"
#include "view/arrangement/Snapshots.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

// The send list's exact resize of the project file code (storage/project/ProjectChunks.h).
int SetSendListSize(SendList** list, int32_t count);

// Tells what the ids of the shared dynamic block mean. A chosen command is posted and handled
// after its menu has closed, so the kind must still be the one of that menu when RunDynamic,
// UpdateDynamic or RunSnapshot reads it. For example, kDynamicFirst + 3 sets MIDI channel index 2
// under kind 44 and program index 2 under kind 46.
int32_t PopupKind = 0;
// Its meaning depends on PopupKind: the slot argument of the effect operation for 17, 27 and 28,
// the snapshot argument for 19 to 25, and under 38 the value 0xffff selects no track.
int32_t PopupParam = 0;
// A plain pointer without ownership that outlives the menu. ForgetPopupProject has to clear it
// before the project is freed.
ProjektInfo* PopupProject = nullptr;
// Set by ShowTrackOutputMenu; a negative value means that the menu was opened for a track's own
// output.
int32_t PopupBusIndex = -1;
// 1 when the output menu was opened with option 8, otherwise -1; other code reads it through
// GetPopupOutputMode.
int32_t DeviceListForAnalysis = -1;
int32_t PopupDisplay = 0;

// The table is created on the first call and shared from then on. Hooks may be unset, so the code
// here tests one before calling it.
TrackMenuHooks& GetTrackMenuHooks() {
    static TrackMenuHooks hooks;
    return hooks;
}

namespace {
// The menu being tracked right now, null when none is open.
pw::HMENU g_tracked = nullptr;

bool MidiOn() { return GetTrackMenuHooks().midiEnabled && GetTrackMenuHooks().midiEnabled(); }

// The project whose track output the popups choose: the one playing, else the active one.
ProjektInfo* ActiveProject() {
    // The project stored by the last pop-up wins over the global current project. The result is
    // null when there is neither, so callers have to test it.
    if (PopupProject) return PopupProject;
    return GI ? GI->gi_CurrentProject : nullptr;
}

// A negative device count is turned into 0.
int32_t CountInputDevices() { return std::max(0, GetNumRecordDevices()); }
}  // namespace

// The three values belong together: a handler that finds a new kind with an old parameter or
// project would act on the wrong thing.
void SetPopupContext(ProjektInfo* pi, int32_t kind, int32_t param) {
    PopupProject = pi;
    PopupKind = kind;
    PopupParam = param;
}

void ForgetPopupProject(ProjektInfo* pi) {
    // The comparison keeps the context of another project intact when an unrelated one goes away.
    if (PopupProject == pi) PopupProject = nullptr;
}

int32_t GetPopupBusIndex() { return PopupBusIndex; }
int32_t GetPopupOutputMode() { return DeviceListForAnalysis; }

int32_t CountListedMidiOutputs() {
    // A count from the hook replaces the platform's device count. The clamp keeps the ids built
    // from the count inside the range for listed outputs and turns a negative count into 0.
    const auto count = GetTrackMenuHooks().midiOutputCount;
    const int32_t devices = count ? count() : static_cast<int32_t>(plat::midi::OutDeviceCount());
    return std::clamp<int32_t>(devices, 0, kMaxListedMidiOutputs);
}

bool IsMidiTrack(const SampleInfo* track) { return track && track->si_MidiSettings[kMidiTrackSetting] != 0; }

SampleInfo* CurrentTrack(ProjektInfo* pi) { return pi ? TrackAt(pi, GetCurrentTrackIndex(pi)) : nullptr; }

// ---------------------------------------------------------------------------
// Menu helpers

void AppendMenuItems(pw::HMENU target, pw::HMENU source) {
    // Copies the items recursively, so the target does not depend on the source and the source can
    // be destroyed afterwards.
    if (!target || !source) return;
    const int n = pw::GetMenuItemCount(source);
    for (int i = 0; i < n; ++i) {
        const pw::UINT state = pw::GetMenuState(source, static_cast<pw::UINT>(i), pw::MF_BYPOSITION);
        const std::string text = pw::GetMenuString(source, static_cast<pw::UINT>(i), pw::MF_BYPOSITION);
        if (state & pw::MF_SEPARATOR) {
            pw::AppendMenu(target, pw::MF_SEPARATOR, 0, nullptr);
        } else if (pw::HMENU sub = pw::GetSubMenu(source, i)) {
            // A menu handle can have only one parent, so the submenu is rebuilt rather than
            // attached a second time. Once appended, the copy belongs to the target and is
            // destroyed with it.
            pw::HMENU copy = pw::CreatePopupMenu();
            AppendMenuItems(copy, sub);
            pw::AppendMenu(target, pw::MF_POPUP | (state & (pw::MF_GRAYED | pw::MF_DISABLED)),
                           reinterpret_cast<uintptr_t>(copy), text.c_str());
        } else {
            // Plain commands keep their id, so a copied item triggers the same command as the item
            // it came from. Greyed and checked states come along.
            pw::AppendMenu(target, pw::MF_STRING | (state & (pw::MF_GRAYED | pw::MF_DISABLED | pw::MF_CHECKED)),
                           pw::GetMenuItemID(source, i), text.c_str());
        }
    }
}

pw::HMENU FindMenuWithCommand(pw::HMENU menu, uint32_t id) {
    pw::HMENU owner = nullptr;
    int position = -1;
    // The result is the menu that holds the item directly, which can be a nested submenu of the
    // one passed in; null means the id was not found.
    return pw::FindMenuCommand(menu, id, &owner, &position) ? owner : nullptr;
}

void AppendListItem(pw::HMENU menu, uint32_t flags, uint32_t id, const char* text) {
    // The item count before the append is the zero-based place of the new item. If a column held
    // 30 items, places 0 to 29 would fill the first and place 30 would open the next with a
    // dividing bar. Separators count as items too.
    const int place = pw::GetMenuItemCount(menu);
    if (place > 0 && place % kMenuColumnItems == 0) flags |= pw::MF_MENUBARBREAK;
    pw::AppendMenu(menu, pw::MF_STRING | flags, id, text);
}

// Option 0x20 lists the left and right half of a device as separate entries, and 0x10 marks the
// device of the stereo master. The id carries the entry number, not the device number, so a
// handler must know which of the two forms was shown.
void AppendOutputDeviceItems(pw::HMENU menu, uint32_t options) {
    if (!menu) return;
    const int devices = GetNumOutputDevices();
    ProjektInfo* pi = ActiveProject();
    const bool markMaster = (options & 0x10) && pi && IsVirtualProject(pi);
    int entry = 0;
    // Both loops check the entry count, so no id passes the end of the output device range,
    // however many devices there are.
    for (int d = 0; d < devices && entry < static_cast<int>(kOutputDeviceCount); ++d) {
        char name[160] = {};
        if (options & 0x20) {
            // With halves, device d takes the entries 2d and 2d + 1. The second device therefore
            // appears as "2L." with entry 2 and "2R." with entry 3.
            for (int side = 0; side < 2 && entry < static_cast<int>(kOutputDeviceCount); ++side, ++entry) {
                GetAudioOutDeviceName(d, name, sizeof name, side ? 4 : 2);
                char text[220];
                std::snprintf(text, sizeof text, side ? "%2dR.  %s" : "%2dL.  %s", d + 1, name);
                AppendListItem(menu, 0, kOutputDeviceFirst + static_cast<uint32_t>(entry), text);
            }
            continue;
        }
        GetAudioOutDeviceName(d, name, sizeof name, 0);
        char text[240];
        std::snprintf(text, sizeof text, "%2d.  %s", d + 1, name);
        // strncat takes the number of characters it may add, not the buffer size, hence the
        // subtraction of the present length and of one for the terminator. The tab moves the note
        // to the right-hand column of the menu.
        if (markMaster && MasterBusOf(pi).bus_Output == d) std::strncat(text, " \t(Stereo Master)", sizeof text - std::strlen(text) - 1);
        AppendListItem(menu, 0, kOutputDeviceFirst + static_cast<uint32_t>(entry), text);
        ++entry;
    }
}

// Only buses behind fromTrack are counted, starting with n = 0. With buses at tracks 3, 5 and 8
// and fromTrack 3, n = 0 gives 5, n = 1 gives 8 and n = 2 gives -1. A fromTrack of -1 searches
// from the first track.
int32_t GetNthBusTrack(ProjektInfo* pi, int32_t fromTrack, int32_t n, uint32_t) {
    if (!pi || n < 0) return -1;
    int32_t seen = 0;
    for (int32_t i = fromTrack + 1; i < TrackCount(pi); ++i) {
        SampleInfo* t = TrackAt(pi, i);
        if (t && (t->si_BusFlags & ROUTE_BUS)) {
            if (seen == n) return i;
            ++seen;
        }
    }
    return -1;
}

// checked is a track index, while the id carries the position n in the list. A handler gets the
// track back by calling GetNthBusTrack with the same fromTrack; another start would shift the
// numbering.
void AppendBusItems(pw::HMENU menu, ProjektInfo* pi, int32_t fromTrack, uint32_t options, int32_t checked) {
    if (!menu || !pi) return;
    for (int32_t n = 0; n < static_cast<int32_t>(kBusCount); ++n) {
        const int32_t index = GetNthBusTrack(pi, fromTrack, n, options);
        // The search found fewer than n + 1 buses, so higher numbers would fail as well.
        if (index < 0) break;
        SampleInfo* bus = TrackAt(pi, index);
        char text[200];
        if (bus->si_TrackName[0]) std::snprintf(text, sizeof text, "%2d: %s", n + 1, bus->si_TrackName);
        else std::snprintf(text, sizeof text, "%2d: (Submix Bus %d)", n + 1, n + 1);
        // Drawn together with the first bus, so a project without buses gets no loose line.
        if (n == 0) pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
        AppendListItem(menu, index == checked ? pw::MF_CHECKED : 0, kBusFirst + static_cast<uint32_t>(n), text);
    }
}

// ---------------------------------------------------------------------------
// Tracking

pw::HMENU CurrentTrackedPopup() { return g_tracked; }

namespace {
// The command the last tracked pop-up posted (0: it closed without one), until a
// handler takes it.
uint32_t g_popupCommand = 0;

// Tracks the pop-up at a screen point for the window's frame; the chosen command goes
// to the frame after the menu closed.
int TrackAtScreen(pw::HMENU popup, pw::POINT p, uint32_t trackFlags, pw::HWND window) {
    if (!popup) return 0;
    // The hook may take items out, so it has to run before the menu is shown.
    if (GetTrackMenuHooks().removeHiddenMenuItems) GetTrackMenuHooks().removeHiddenMenuItems(popup);
    // The command goes to the root window above the given one. Without a window there is no owner,
    // and a choice is returned but not posted.
    pw::HWND owner = window ? pw::GetAncestor(window, pw::GA_ROOT) : nullptr;
    // Saved and restored around the tracking, so that a pop-up opened from within another leaves
    // the outer one registered.
    pw::HMENU before = g_tracked;
    g_tracked = popup;
    // TPM_RETURNCMD makes the call return the chosen id instead of sending the command itself. Of
    // the caller's flags only TPM_RIGHTBUTTON is let through.
    const int chosen = pw::TrackPopupMenu(popup, (trackFlags & pw::TPM_RIGHTBUTTON) | pw::TPM_RETURNCMD, p.x, p.y, owner);
    g_tracked = before;
    // Stored before the post, so the handler already finds it. A menu closed without a choice
    // writes 0 and thereby removes a command that nobody took.
    g_popupCommand = chosen > 0 && owner ? static_cast<uint32_t>(chosen) : 0;
    // Posting rather than sending lets the caller destroy its menu and finish before the command
    // runs.
    if (chosen > 0 && owner) pw::PostMessage(owner, pw::WM_COMMAND, static_cast<pw::WPARAM>(chosen), 0);
    return chosen;
}
}  // namespace

bool TakePopupCommand(uint32_t id) {
    // An id of 0 is refused because 0 stands for "no command". A different id leaves the stored
    // command in place for its own handler.
    if (!id || g_popupCommand != id) return false;
    // Cleared on the first match, so one menu choice is taken only once.
    g_popupCommand = 0;
    return true;
}

int TrackBuiltPopup(pw::HMENU popup, int32_t x, int32_t y, uint32_t trackFlags, pw::HWND window) {
    pw::POINT p{x, y};
    // A negative x asks for the mouse position. Otherwise x and y are client coordinates of the
    // window, or screen coordinates when there is none. A real screen point left of zero cannot be
    // passed this way; TrackAtScreen takes it directly.
    if (x < 0) pw::GetCursorPos(&p);
    else if (window) pw::ClientToScreen(window, &p);
    return TrackAtScreen(popup, p, trackFlags, window);
}

int ShowPopupMenu(const char* name, int32_t x, int32_t y, uint32_t trackFlags, pw::HWND window) {
    if (!name) return 0;
    pw::HMENU m = plat::res::LoadNamedMenuResource(name);
    if (!m) return 0;
    // The loaded resource is a menu bar, and its first submenu is the pop-up to show.
    pw::HMENU sub = pw::GetSubMenu(m, 0);
    int r = 0;
    if (sub) {
        TrackBuiltPopup(sub, x, y, trackFlags, window);
        // Reports that the menu was shown, not that something was chosen.
        r = 1;
    }
    // Destroying the bar also destroys its submenu, so it has to wait until tracking is over.
    pw::DestroyMenu(m);
    return r;
}

// ---------------------------------------------------------------------------
// Output popup

void AppendInstrumentOutputsMenu(ProjektInfo* pi, pw::HMENU menu, bool) {
    const TrackMenuHooks& h = GetTrackMenuHooks();
    // Both counting hooks are required, as they define the numbering; a missing name hook only
    // leaves the texts empty.
    if (!pi || !menu || !h.countInstrumentSlots || !h.instrumentOutputPairs) return;
    const int32_t slots = h.countInstrumentSlots(pi);
    if (slots <= 0) return;
    SampleInfo* track = CurrentTrack(pi);
    pw::HMENU sub = pw::CreatePopupMenu();
    pw::AppendMenu(sub, pw::MF_STRING, 33963, "VSTi Editor");
    // Runs on across the slots, so the id holds a flat pair number. ToggleInstrumentSend and
    // InstrumentSendTarget walk slots and pairs in the same order to decode it; all three must
    // change together.
    int32_t n = 0;
    for (int32_t s = 0; s < slots; ++s)
        for (int32_t p = 0; p < h.instrumentOutputPairs(pi, s) && n < static_cast<int32_t>(kDynamicCount); ++p, ++n) {
            const std::string name = h.instrumentOutputName ? h.instrumentOutputName(pi, s, p) : std::string();
            // Packs the slot, counted from 1, and the output pair into one number. The second slot
            // (s = 1) with pair 3 gives 2 + 393216 = 393218, and the send entries hold the same
            // form.
            const int32_t target = s + 1 + p * 131072;
            bool on = false;
            if (track && track->si_MixChannel.mc_Sends)
                for (int32_t i = 0; i < track->si_MixChannel.mc_Sends->sl_Count; ++i)
                    on |= track->si_MixChannel.mc_Sends->sl_Entries[i].se_Target == target;
            AppendListItem(sub, on ? pw::MF_CHECKED : 0, kDynamicFirst + static_cast<uint32_t>(n), name.c_str());
        }
    pw::AppendMenu(menu, pw::MF_POPUP, reinterpret_cast<uintptr_t>(sub), "Instrument  Outputs");
    // The pairs use ids of the dynamic block, which RunDynamic treats as send toggles only under
    // this kind. It is set only when the submenu was really added.
    PopupKind = 14;
}

// Options: 1 leaves out MIDI, 2 takes x and y as screen coordinates, 4 leaves out devices and
// buses, 8 is kept for GetPopupOutputMode, 0x10 marks the master's device, 0x20 splits devices
// into halves, and 0x40 puts the named menu last. A negative trackIndex means the current track, a
// negative busIndex the track's own output.
int ShowTrackOutputMenu(uint32_t trackFlags, int32_t x, int32_t y, pw::HWND window, int32_t trackIndex,
                        int32_t busIndex, uint32_t options, const char* menuName) {
    PopupBusIndex = busIndex;
    DeviceListForAnalysis = (options & 8) ? 1 : -1;
    ProjektInfo* pi = ActiveProject();
    if (!pi) return 0;
    // Pins the project, because the command runs after this function has returned.
    PopupProject = pi;
    const TrackMenuHooks& h = GetTrackMenuHooks();
    SampleInfo* track = TrackAt(pi, trackIndex >= 0 ? trackIndex : GetCurrentTrackIndex(pi));
    pw::HMENU loaded = menuName ? plat::res::LoadNamedMenuResource(menuName) : nullptr;
    // Option 0x40: the named menu's items follow the device list instead of leading it.
    const bool appendNamed = (options & 0x40) != 0;
    // The pop-up is either the submenu of the loaded resource or a menu made here. The two handles
    // are kept apart because a submenu must not be destroyed on its own, while a made menu has no
    // parent that would do it.
    pw::HMENU popup = loaded && !appendNamed ? pw::GetSubMenu(loaded, 0) : nullptr;
    pw::HMENU made = nullptr;
    if (!popup) popup = made = pw::CreatePopupMenu();
    if (busIndex < 0) options |= 0x10;
    // A track with a submix number gets no device or bus list when its own output is being chosen;
    // what remains are the MIDI entries and the named menu.
    if (busIndex < 0 && track && GetTrackSubmixNumber(pi, track) != 0) options |= 4;
    const bool devices = !(options & 4);
    if (devices) {
        AppendOutputDeviceItems(popup, options & 0x38);
        // si_OutputTarget is compared as a track index only while ROUTE_TO_BUS is set. Otherwise
        // -1 is passed, which matches no bus, so nothing is ticked.
        if (IsVirtualProject(pi) && busIndex < 0)
            AppendBusItems(popup, pi, trackIndex, options, track && (track->si_BusFlags & ROUTE_TO_BUS) ? track->si_OutputTarget : -1);
    }
    if (MidiOn() && !(options & 1)) {
        const int32_t m = CountListedMidiOutputs();
        const int32_t scanned = h.countScannedInstruments ? h.countScannedInstruments() : 0;
        if (m + scanned > 0) {
            // Next to a device list the MIDI entries go into a submenu of their own; without one
            // they stand directly in the pop-up.
            pw::HMENU midi = devices ? pw::CreatePopupMenu() : popup;
            const int32_t slot = track ? track->si_MidiSettings[kInstrumentSetting] : 0;
            for (int32_t n = 0; n < m; ++n) {
                char text[200];
                std::snprintf(text, sizeof text, "%2d.  %s", n + 1, plat::midi::OutDeviceName(static_cast<uint32_t>(n)).c_str());
                // An instrument slot other than 0 means the track plays an instrument, so no
                // hardware port is ticked even though the port setting still holds a number.
                const bool on = IsMidiTrack(track) && slot == 0 && track->si_MidiSettings[kMidiOutSetting] == n;
                const bool unusable = h.isMidiOutUnavailable && h.isMidiOutUnavailable(n);
                AppendListItem(midi, (on ? pw::MF_CHECKED : 0) | (unusable ? pw::MF_GRAYED : 0),
                               kMidiOutFirst + static_cast<uint32_t>(n), text);
            }
            if (scanned > 0) {
                pw::AppendMenu(midi, pw::MF_SEPARATOR, 0, nullptr);
                // Instruments share the id range with the listed ports and start behind them at m.
                // The limit keeps m + i below kMidiOutCount.
                const int32_t k = std::min(h.countProjectInstruments ? h.countProjectInstruments(pi) : 0,
                                           static_cast<int32_t>(kMidiOutCount) - m);
                for (int32_t i = 0; i < k; ++i) {
                    bool onTrack = false;
                    const std::string name = h.projectInstrumentName ? h.projectInstrumentName(pi, i, &onTrack) : std::string();
                    char text[200];
                    // A track's MIDI-capable effect has a negative number: shown negated.
                    const int32_t number = h.projectInstrumentSlot ? h.projectInstrumentSlot(pi, i) : -(i + 1);
                    // A slot number of -3 is shown as VSTx 3. Ordinary instruments show their
                    // place in the list, counted from 1, rather than their slot.
                    if (onTrack) std::snprintf(text, sizeof text, "VSTx %2d: %s", static_cast<int>(-number), name.c_str());
                    else std::snprintf(text, sizeof text, "VSTi %2d: %s", i + 1, name.c_str());
                    const bool on = h.projectInstrumentSlot && slot != 0 && h.projectInstrumentSlot(pi, i) == slot;
                    AppendListItem(midi, on ? pw::MF_CHECKED : 0, kMidiOutFirst + static_cast<uint32_t>(m + i), text);
                }
                if (k > 0) {
                    pw::AppendMenu(midi, pw::MF_SEPARATOR, 0, nullptr);
                    pw::AppendMenu(midi, pw::MF_STRING, 33963, "VSTi Editor");
                }
                pw::HMENU fresh = pw::CreatePopupMenu();
                // New instruments are numbered behind the DX and VST effects. With 5 DX plug-ins
                // and 10 VST effects the first id is 34617, and EffectInsertEntry subtracts the
                // same counts, so 34619 becomes instrument 2. The counts must not change between
                // showing the menu and handling the command.
                const int32_t first = 34602 + (h.countDxPlugins ? h.countDxPlugins() : 0) +
                                      (h.countVstEffects ? h.countVstEffects() : 0);
                if (h.appendInstrumentInsertItems) h.appendInstrumentInsertItems(fresh, first);
                pw::AppendMenu(midi, pw::MF_POPUP, reinterpret_cast<uintptr_t>(fresh), "New Instrument");
                // EffectInsertEntry creates an instrument only under kind 27 with parameter 0, so
                // both values have to be set here.
                PopupKind = 27;
                PopupParam = 0;
            } else {
                // With no scanned instruments the entry takes the first id behind the listed
                // ports, the place an instrument would otherwise have.
                pw::AppendMenu(midi, pw::MF_STRING, kMidiOutFirst + static_cast<uint32_t>(m), "New Instrument");
            }
            if (devices) pw::AppendMenu(popup, pw::MF_POPUP, reinterpret_cast<uintptr_t>(midi), "MIDI");
        }
    }
    if (appendNamed && loaded) {
        // Set off from the devices by a line; a line the named menu ends with is dropped.
        if (pw::GetMenuItemCount(popup) > 0) pw::AppendMenu(popup, pw::MF_SEPARATOR, 0, nullptr);
        // The items have to be copied, since the submenu stays the property of the loaded
        // resource.
        AppendMenuItems(popup, pw::GetSubMenu(loaded, 0));
        const int last = pw::GetMenuItemCount(popup) - 1;
        if (last >= 0 && (pw::GetMenuState(popup, static_cast<pw::UINT>(last), pw::MF_BYPOSITION) & pw::MF_SEPARATOR))
            pw::DeleteMenu(popup, static_cast<pw::UINT>(last), pw::MF_BYPOSITION);
    }
    // Screen coordinates bypass TrackBuiltPopup, which would convert them or read a negative x as
    // "at the mouse".
    if (options & 2) TrackAtScreen(popup, pw::POINT{x, y}, trackFlags, window);
    else TrackBuiltPopup(popup, x, y, trackFlags, window);
    UpdateProjectWindow(pi, 5);
    if (loaded) pw::DestroyMenu(loaded);
    if (made) pw::DestroyMenu(made);
    return 1;
}

// ---------------------------------------------------------------------------
// Record popup

int ShowTrackRecordMenu(ProjektInfo* pi, SampleInfo* track, uint32_t trackFlags, int32_t x, int32_t y, pw::HWND window) {
    if (!pi || !track) return 0;
    PopupProject = pi;
    pw::HMENU loaded = plat::res::LoadNamedMenuResource("POPUP_TRACKRECORD");
    pw::HMENU loaded2 = plat::res::LoadNamedMenuResource("POPUP_TRACKRECORD2");
    // When the resource is missing, an empty menu takes its place and the inputs are still
    // offered.
    pw::HMENU popup = loaded ? pw::GetSubMenu(loaded, 0) : nullptr;
    pw::HMENU made = nullptr;
    if (!popup) popup = made = pw::CreatePopupMenu();
    pw::HMENU second = loaded2 ? pw::GetSubMenu(loaded2, 0) : nullptr;
    // A MIDI track lists MIDI input devices and any other track audio inputs, both with ids from
    // kRecordInputFirst. A handler has to look at the track again to tell them apart.
    if (IsMidiTrack(track)) {
        const int32_t n = std::min<int32_t>(static_cast<int32_t>(plat::midi::InDeviceCount()), kRecordInputCount);
        for (int32_t i = 0; i < n; ++i) {
            char text[200];
            std::snprintf(text, sizeof text, "%2d.  %s", i + 1, plat::midi::InDeviceName(static_cast<uint32_t>(i)).c_str());
            // An input that the hook reports as used for sync stays visible but cannot be chosen.
            const bool held = GetTrackMenuHooks().isSyncMidiInput && GetTrackMenuHooks().isSyncMidiInput(i);
            AppendListItem(popup,
                           (track->si_MidiSettings[kMidiInSetting] == i ? pw::MF_CHECKED : 0) |
                               (held ? pw::MF_GRAYED | pw::MF_DISABLED : 0),
                           kRecordInputFirst + static_cast<uint32_t>(i), text);
        }
        if (second) {
            // Takes out entries that do not apply to a MIDI track, such as Stereo (33370) and Mono
            // (40376). Only this loaded copy changes, and it is destroyed below.
            for (uint32_t id : {33370u, 33369u, 33371u, 33372u, 40376u}) pw::DeleteMenu(second, id, pw::MF_BYCOMMAND);
            AppendMenuItems(popup, second);
        }
    } else {
        // In the input modes 1 and 2 the track records one half of a device, so each device is
        // listed twice.
        const bool halves = track->si_InputMode == 1 || track->si_InputMode == 2;
        const int32_t devices = CountInputDevices();
        int32_t entry = 0;
        for (int32_t d = 0; d < devices && entry < static_cast<int32_t>(kRecordInputCount); ++d) {
            for (int side = 0; side < (halves ? 2 : 1) && entry < static_cast<int32_t>(kRecordInputCount); ++side, ++entry) {
                char name[160] = {};
                GetAudioInDeviceName(d, name, sizeof name, halves ? (side ? 4 : 2) : 0);
                char text[220];
                std::snprintf(text, sizeof text, "%2d.  %s", d + 1, name);
                // Side 0 belongs to mode 1 and side 1 to mode 2. A track on device 0 in mode 2
                // therefore has entry 1 ticked; in the other modes the device alone decides.
                const bool on = track->si_InputDevice == d && (!halves || track->si_InputMode == side + 1);
                AppendListItem(popup, on ? pw::MF_CHECKED : 0, kRecordInputFirst + static_cast<uint32_t>(entry), text);
            }
        }
        pw::AppendMenu(popup, pw::MF_SEPARATOR, 0, nullptr);
        if (second) {
            AppendMenuItems(popup, second);
        } else {
            // Stand in for the second resource menu when it could not be loaded.
            pw::AppendMenu(popup, pw::MF_STRING, 33370, "Stereo");
            pw::AppendMenu(popup, pw::MF_STRING, 40376, "Mono");
            pw::AppendMenu(popup, pw::MF_STRING, 33369, "Mono (Mix)");
        }
    }
    if (!second && MidiOn()) {
        pw::AppendMenu(popup, pw::MF_SEPARATOR, 0, nullptr);
        pw::AppendMenu(popup, pw::MF_STRING, 33531, "Audio Record");
        pw::AppendMenu(popup, pw::MF_STRING, 33532, "Midi Record");
    }
    // Comes last because it can set PopupKind to 14 for its dynamic ids; the inputs above use
    // their own id range and do not depend on the kind.
    AppendInstrumentOutputsMenu(pi, popup, false);
    TrackBuiltPopup(popup, x, y, trackFlags, window);
    if (loaded) pw::DestroyMenu(loaded);
    if (loaded2) pw::DestroyMenu(loaded2);
    if (made) pw::DestroyMenu(made);
    return 1;
}

// ---------------------------------------------------------------------------
// Locator, MIDI and resource popups

void AppendLocatorMarkers(ProjektInfo* pi, pw::HMENU menu, uint32_t kindMask) {
    if (!pi || !menu) return;
    int32_t index = 0;
    bool first = true;
    // The index also counts markers that the mask filters out, so the id remains the position in
    // the marker list. If the first marker is skipped, the first entry shown has the id
    // kMarkerFirst + 1.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m && index < static_cast<int32_t>(kMarkerCount);
         m = NextOf(m), ++index) {
        // A mask of 0 lists every kind. Otherwise bit k admits kind k, so kind 2 needs 4 in the
        // mask; the & 31 keeps the shift within 32 bits.
        if (kindMask && !(kindMask & (1u << (m->ple_Kind & 31)))) continue;
        char position[64] = {};
        FormatMilliseconds(pi, m->mle_Start, position, 0, sizeof position);
        char text[400];
        // A marker without a name prints an empty text, because a null pointer must not reach %s.
        std::snprintf(text, sizeof text, "%s  %s %s", position, "Marker:", m->mle_Name ? m->mle_Name : "");
        if (first) pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
        first = false;
        AppendListItem(menu, 0, kMarkerFirst + static_cast<uint32_t>(index), text);
    }
}

int ShowLocatorMenu(ProjektInfo* pi, pw::HWND window, int32_t x, int32_t y, int32_t section) {
    if (!pi) return 0;
    // The section outlives the call, for code that handles the chosen command.
    PopupDisplay = section;
    PopupProject = pi;
    pw::HMENU loaded = plat::res::LoadNamedMenuResource("POPUP_LOCATOR");
    pw::HMENU popup = loaded ? pw::GetSubMenu(loaded, 0) : nullptr;
    if (!popup) {
        if (loaded) pw::DestroyMenu(loaded);
        return 0;
    }
    AppendLocatorMarkers(pi, popup, 0);
    TrackBuiltPopup(popup, x, y, 0, window);
    pw::DestroyMenu(loaded);
    return 1;
}

int ShowLocatorPopup(ProjektInfo* pi, pw::HWND owner, int32_t x, int32_t y, int32_t marker) {
    // The last argument arrives as the section and ends up in PopupDisplay.
    return ShowLocatorMenu(pi, owner, x, y, marker);
}

int ShowViewPopup(ProjektInfo* pi, pw::HWND owner, int32_t x, int32_t y, const char* name, uint32_t kind) {
    if (!pi) return 0;
    PopupProject = pi;
    // kind is handed on as tracking flags and does not set PopupKind, which keeps its earlier
    // value.
    return ShowPopupMenu(name, x, y, kind, owner);
}

int ShowMidiChannelMenu(ProjektInfo* pi, uint32_t trackFlags, int32_t x, int32_t y, pw::HWND window) {
    SampleInfo* track = CurrentTrack(pi);
    if (!track) return 0;
    PopupProject = pi;
    pw::HMENU popup = pw::CreatePopupMenu();
    // 255 stands for all channels; 0 to 15 are shown as 1 to 16.
    const int32_t channel = track->si_MidiSettings[kMidiChannelSetting];
    pw::AppendMenu(popup, channel == 255 ? pw::MF_CHECKED : 0, kDynamicFirst, "all");
    for (int32_t c = 0; c < 16; ++c) {
        const std::string text = std::to_string(c + 1);
        // The ids are shifted by one because entry 0 is "all". Stored channel 9 is shown as 10 and
        // has n = 10, from which ApplyMidiChannelChoice gets 9 again.
        pw::AppendMenu(popup, channel == c ? pw::MF_CHECKED : 0, kDynamicFirst + 1 + static_cast<uint32_t>(c), text.c_str());
    }
    // Set before tracking, so the update and command handlers already see the right kind.
    PopupKind = 44;
    TrackBuiltPopup(popup, x, y, trackFlags, window);
    pw::DestroyMenu(popup);
    return 1;
}

int ShowMidiProgramMenu(ProjektInfo* pi, uint32_t trackFlags, int32_t x, int32_t y, pw::HWND window) {
    SampleInfo* track = CurrentTrack(pi);
    if (!track) return 0;
    PopupProject = pi;
    pw::HMENU popup = pw::CreatePopupMenu();
    pw::AppendMenu(popup, pw::MF_STRING, kDynamicFirst, "No Change");
    pw::AppendMenu(popup, pw::MF_SEPARATOR, 0, nullptr);
    for (int32_t p = 0; p < 128; ++p) {
        char text[32];
        std::snprintf(text, sizeof text, "%d", p + 1);
        // Starts a new column at programs 32, 64 and 96. The first column holds "No Change", the
        // line and 31 programs, 33 rows in all, and the last one also has 33, which keeps the
        // columns about even.
        pw::AppendMenu(popup, (p == 31 || p == 63 || p == 95) ? pw::MF_MENUBREAK : 0,
                       kDynamicFirst + 1 + static_cast<uint32_t>(p), text);
    }
    PopupKind = 46;
    TrackBuiltPopup(popup, x, y, trackFlags, window);
    pw::DestroyMenu(popup);
    return 1;
}

int ShowObjectMenu(ProjektInfo* pi, pw::HWND window, int32_t x, int32_t y, PlayListEntry* object) {
    if (!pi) return 0;
    PopupProject = pi;
    const char* name = "POPUP_PHYSICAL";
    if (IsVirtualProject(pi) && !IsWaveView(pi)) {
        name = "POPUP_OBJECT";
        // Two objects of the track overlapping under the point: the crossfade menu.
        if (object && pi->pi_View) {
            // The overlap is looked up on the current track; the object itself is only tested for
            // being there.
            SampleInfo* track = CurrentTrack(pi);
            // A negative display number falls back to the first display. Without a track an empty
            // record stands in, and the test below rejects it.
            const TrackDisplay& d = track ? track->si_Displays[std::max(0, pi->pi_CurrentDisplay)] : TrackDisplay{};
            // A display without width would cause a division by zero.
            if (track && d.td_Width > 0) {
                const double perPixel = double(d.td_VisibleEnd - d.td_VisibleStart) / d.td_Width;
                // Turns the pixel into a position. With 0 to 100000 visible on 1000 pixels, a
                // pixel is 100 units; x = 250 and a left edge of 50 give 20000. The slack of two
                // pixels is 200, so an object ending at 19900 and one starting at 20150 both
                // count, and the crossfade menu appears.
                const int32_t at = d.td_VisibleStart + static_cast<int32_t>((x - d.td_Left) * perPixel);
                const int32_t slack = static_cast<int32_t>(2 * perPixel);
                int hits = 0;
                for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
                    if (o->ple_Kind == PLE_OBJECT && o->ple_StartZeit <= at + slack && o->ple_EndZeit >= at - slack) ++hits;
                if (hits >= 2) name = "POPUP_CROSSFADE";
            }
        }
    }
    return ShowPopupMenu(name, x, y, pw::TPM_RIGHTBUTTON, window);
}

int ShowProjectMenu(ProjektInfo* pi, pw::HWND window, int32_t x, int32_t y) {
    if (!pi) return 0;
    PopupProject = pi;
    // A virtual project that currently shows a wave gets the menu of the physical projects.
    // ShowTrackMenu follows the same rule.
    return ShowPopupMenu(IsVirtualProject(pi) && !IsWaveView(pi) ? "POPUP_PROJECT" : "POPUP_PHYSICAL", x, y,
                         pw::TPM_RIGHTBUTTON, window);
}

int ShowTrackMenu(ProjektInfo* pi, pw::HWND window, int32_t x, int32_t y) {
    if (!pi) return 0;
    PopupProject = pi;
    return ShowPopupMenu(IsVirtualProject(pi) && !IsWaveView(pi) ? "POPUP_TRACK" : "POPUP_PHYSICAL", x, y,
                         pw::TPM_RIGHTBUTTON, window);
}

int ShowViewMenu(ProjektInfo* pi, pw::HWND window, int32_t x, int32_t y, const char* name) {
    if (!pi) return 0;
    PopupProject = pi;
    // A name from the caller wins; the project's kind decides only when there is none.
    if (!name) name = IsVirtualProject(pi) && !IsWaveView(pi) ? "POPUPMENUV" : "POPUP_PHYSICAL";
    return ShowPopupMenu(name, x, y, pw::TPM_RIGHTBUTTON, window);
}

// ---------------------------------------------------------------------------
// MIDI choices

void ApplyMidiChannelChoice(ProjektInfo* pi, int32_t n, SampleInfo* track) {
    if (!track) return;
    // Reverses the numbering of ShowMidiChannelMenu: 0 becomes 255 for all, and 1 to 16 become 0
    // to 15. The value is stored before the hooks run, so they find the new channel in the track.
    track->si_MidiSettings[kMidiChannelSetting] = n == 0 ? 255 : std::clamp(n - 1, 0, 15);
    const TrackMenuHooks& h = GetTrackMenuHooks();
    if (h.updateTrackMidiRouting) h.updateTrackMidiRouting(pi, 1);
    if (h.sendTrackProgramChange) h.sendTrackProgramChange(pi, track);
    UpdateProjectWindow(pi, 5);
}

void ApplyMidiProgramChoice(ProjektInfo* pi, int32_t n, SampleInfo* track) {
    if (!track) return;
    constexpr int kProgramSetting = 10;
    // Entry 0 stores 255 for "No Change", and entry 1 stores program 0. Larger numbers are limited
    // to 127.
    track->si_MidiSettings[kProgramSetting] = n == 0 ? 255 : std::clamp(n - 1, 0, 127);
    if (GetTrackMenuHooks().sendTrackProgramChange) GetTrackMenuHooks().sendTrackProgramChange(pi, track);
    UpdateProjectWindow(pi, 5);
}

void ApplyDrumMapChoice(ProjektInfo* pi, int32_t n, SampleInfo* track) {
    const TrackMenuHooks& h = GetTrackMenuHooks();
    if (!track || n < 0) return;
    const int32_t maps = h.countDrumMaps ? h.countDrumMaps(pi) : 0;
    const int32_t current = h.trackDrumMap ? h.trackDrumMap(track) : 0;
    // The menu lists the General MIDI map as entry 1 whether or not the project holds
    // it, then the project's other maps; the editor entry follows them.
    int32_t others = 0;
    // Counts the maps listed behind the fixed General MIDI entry, which gives the number where the
    // editor entry begins.
    for (int32_t k = 0; k < maps; ++k)
        if (!h.drumMapNumber || h.drumMapNumber(pi, k) != 1) ++others;
    if (n == 0) {
        if (current == 0) return;
        // Rendering comes before the map is removed, as the track's assignment is still needed
        // then. The map is removed whatever the answer is.
        if (TwoChoiceRequester("Render map settings into midi objects for this track?", 1156, 1157, nullptr, 0) &&
            h.renderDrumMap)
            h.renderDrumMap(pi, track);
        if (h.setTrackDrumMap) h.setTrackDrumMap(pi, track, 0);
    } else if (n == 1) {
        if (h.setTrackDrumMap) h.setTrackDrumMap(pi, track, 1);
    } else if (n <= others + 1) {
        // The list entries other than the General MIDI map, in list order.
        int32_t k = 0, seen = 1;
        // seen starts at 1 because that number belongs to the General MIDI entry. With the map
        // numbers 1, 4 and 7, choice 2 finds map 4, choice 3 finds map 7, and choice 4 opens the
        // editor.
        for (; k < maps; ++k)
            if (!h.drumMapNumber || h.drumMapNumber(pi, k) != 1)
                if (++seen == n) break;
        if (k < maps && h.setTrackDrumMap) h.setTrackDrumMap(pi, track, h.drumMapNumber ? h.drumMapNumber(pi, k) : k + 1);
    } else {
        if (h.openDrumMapEditor) h.openDrumMapEditor(pi, track);
        // Opening the editor changes nothing in the track, so the window is not refreshed.
        return;
    }
    UpdateProjectWindow(pi, 5);
}

int ShowDrumMapMenu(ProjektInfo* pi, uint32_t trackFlags, int32_t x, int32_t y, pw::HWND window) {
    SampleInfo* track = CurrentTrack(pi);
    if (!track) return 0;
    const TrackMenuHooks& h = GetTrackMenuHooks();
    PopupProject = pi;
    const int32_t current = h.trackDrumMap ? h.trackDrumMap(track) : 0;
    const int32_t maps = h.countDrumMaps ? h.countDrumMaps(pi) : 0;
    pw::HMENU popup = pw::CreatePopupMenu();
    pw::AppendMenu(popup, current == 0 ? pw::MF_CHECKED : 0, kDynamicFirst, "no Map");
    pw::AppendMenu(popup, pw::MF_SEPARATOR, 0, nullptr);
    pw::AppendMenu(popup, current == 1 ? pw::MF_CHECKED : 0, kDynamicFirst + 1, "GeneralMIDI Map");
    uint32_t id = kDynamicFirst + 2;
    int32_t others = 0;
    for (int32_t k = 0; k < maps; ++k) {
        const int32_t number = h.drumMapNumber ? h.drumMapNumber(pi, k) : k + 1;
        // Already listed as the fixed entry above. The id does not advance for it, so the numbers
        // stay without gaps, as ApplyDrumMapChoice expects.
        if (number == 1) continue;
        const std::string name = h.drumMapName ? h.drumMapName(pi, k) : std::string();
        pw::AppendMenu(popup, number == current ? pw::MF_CHECKED : 0, id++, name.c_str());
        ++others;
    }
    pw::AppendMenu(popup, pw::MF_SEPARATOR, 0, nullptr);
    // The first number behind the maps: with two other maps they take 2 and 3, and the editor gets
    // 4.
    pw::AppendMenu(popup, pw::MF_STRING, kDynamicFirst + static_cast<uint32_t>(others + 2), "Open Drum Map Editor...");
    PopupKind = 45;
    TrackBuiltPopup(popup, x, y, trackFlags, window);
    pw::DestroyMenu(popup);
    return 1;
}

int ShowVolumeFaderMenu(ProjektInfo* pi, int32_t x, int32_t y, pw::HWND window) {
    SampleInfo* track = CurrentTrack(pi);
    pw::HMENU loaded = plat::res::LoadNamedMenuResource("POPUP_VOLUMEFADER");
    pw::HMENU popup = loaded ? pw::GetSubMenu(loaded, 0) : nullptr;
    // The missing resource and the missing track share this exit, so a menu that did load is
    // destroyed here.
    if (!popup || !track) {
        if (loaded) pw::DestroyMenu(loaded);
        return 0;
    }
    const int32_t mode = GetVolumeFaderMode(track);
    // Indexed by fader mode, and the ids are not in ascending order: mode 3 ticks 39925. A mode
    // outside 0 to 3 ticks nothing.
    const uint32_t ids[4] = {39924, 39926, 39929, 39925};
    if (mode >= 0 && mode < 4) pw::CheckMenuItem(popup, ids[mode], pw::MF_BYCOMMAND | pw::MF_CHECKED);
    PopupProject = pi;
    TrackBuiltPopup(popup, x, y, 0, window);
    pw::DestroyMenu(loaded);
    return 1;
}

// ---------------------------------------------------------------------------
// The dynamic block

namespace {

// Toggles the current track's send to instrument output pair n (slots in order).
void ToggleInstrumentSend(ProjektInfo* pi, int32_t n) {
    const TrackMenuHooks& h = GetTrackMenuHooks();
    SampleInfo* track = CurrentTrack(pi);
    if (!track || !h.countInstrumentSlots || !h.instrumentOutputPairs) return;
    int32_t target = -1;
    // k is the number of pairs in the slots before s. With slots of 2 and 4 pairs, n = 3 passes
    // the first slot and becomes pair 1 of the second, so the target is 2 + 131072 = 131074.
    for (int32_t s = 0, k = 0; s < h.countInstrumentSlots(pi) && target < 0; ++s) {
        const int32_t pairs = h.instrumentOutputPairs(pi, s);
        if (n < k + pairs) target = s + 1 + (n - k) * 131072;
        k += pairs;
    }
    if (target < 0) return;
    // A reference to the pointer in the channel, because SetSendListSize is given its address and
    // may store a new list there.
    SendList*& list = track->si_MixChannel.mc_Sends;
    if (list)
        for (int32_t i = 0; i < list->sl_Count; ++i)
            if (list->sl_Entries[i].se_Target == target) {
                // Marks the entry as free instead of removing it, so the other sends keep their
                // places.
                list->sl_Entries[i].se_Target = -1;
                UpdateProjectWindow(pi, 5);
                return;
            }
    // A free entry is reused; otherwise the list grows by one.
    SendEntry* slot = nullptr;
    if (list)
        for (int32_t i = 0; i < list->sl_Count && !slot; ++i)
            if (list->sl_Entries[i].se_Target == -1) slot = &list->sl_Entries[i];
    if (!slot) {
        const int32_t count = list ? list->sl_Count : 0;
        SetSendListSize(&list, count + 1);
        // The resize may not have delivered the new entry, so the count is checked before the
        // entry is used.
        if (!list || list->sl_Count <= count) return;
        slot = &list->sl_Entries[count];
    }
    slot->se_Target = target;
    // A reused entry still holds the flags and level of its former send, so both are set afresh.
    slot->se_Flags = 0;
    slot->se_Level = 32767;  // gain 1.0
    UpdateProjectWindow(pi, 5);
}

bool TrackSendsTo(SampleInfo* track, int32_t target) {
    if (!track || !track->si_MixChannel.mc_Sends) return false;
    for (int32_t i = 0; i < track->si_MixChannel.mc_Sends->sl_Count; ++i)
        if (track->si_MixChannel.mc_Sends->sl_Entries[i].se_Target == target) return true;
    return false;
}

int32_t InstrumentSendTarget(ProjektInfo* pi, int32_t n) {
    const TrackMenuHooks& h = GetTrackMenuHooks();
    if (!h.countInstrumentSlots || !h.instrumentOutputPairs) return -1;
    for (int32_t s = 0, k = 0; s < h.countInstrumentSlots(pi); ++s) {
        // Decodes the flat number like ToggleInstrumentSend, so the tick appears on the pair that
        // a click would toggle. A number past the last pair gives -1.
        const int32_t pairs = h.instrumentOutputPairs(pi, s);
        if (n < k + pairs) return s + 1 + (n - k) * 131072;
        k += pairs;
    }
    return -1;
}

void EffectInsertEntry(ProjektInfo* pi, uint32_t id) {
    const TrackMenuHooks& h = GetTrackMenuHooks();
    // Kind 28 addresses the master: the hooks then get a null track, and no current track is
    // needed.
    const bool master = PopupKind == 28;
    SampleInfo* track = master ? nullptr : CurrentTrack(pi);
    if (!master && !track) return;
    // This id acts on the slot in PopupParam instead of inserting something.
    if (id == 34601) {
        if (h.effectSlotOperation) h.effectSlotOperation(pi, track, PopupParam, 8);
    } else {
        // The number runs through DX plug-ins, VST effects, instruments and synth objects in turn.
        // With 5, 10 and 3 of the first three, k = 4 is DX plug-in 4, k = 14 is VST effect 9, k =
        // 16 is instrument 1 and k = 18 is synth object 0.
        const int32_t k = static_cast<int32_t>(id) - 34602;
        const int32_t dx = h.countDxPlugins ? h.countDxPlugins() : 0;
        const int32_t vst = h.countVstEffects ? h.countVstEffects() : 0;
        if (k < 0) return;
        if (k < dx) {
            if (h.insertDxPlugin) h.insertDxPlugin(pi, track, k);
        } else if (k - dx < vst) {
            if (h.insertVstEffect) h.insertVstEffect(pi, track, k - dx);
        } else if (!master && PopupKind == 27 && PopupParam == 0) {
            const int32_t j = k - dx - vst;
            const int32_t instruments = h.countScannedInstruments ? h.countScannedInstruments() : 0;
            if (j < instruments) {
                if (h.createInstrument) {
                    const int32_t slot = h.createInstrument(pi, track, j);
                    // Only a positive slot counts as created. The track is then routed to it and
                    // becomes a MIDI track; otherwise its settings stay as they were.
                    if (slot > 0) {
                        track->si_MidiSettings[kInstrumentSetting] = slot;
                        track->si_MidiSettings[kMidiTrackSetting] = 1;
                    }
                }
            } else if (h.insertSynthObject) {
                h.insertSynthObject(pi, j - instruments);
            }
        }
    }
    UpdateProjectWindow(pi, 5);
}

void RunDynamic(ProjektInfo* pi, uint32_t id) {
    // The offset in the dynamic block serves most kinds. The effect kinds 17, 27 and 28 pass on
    // the full id, because their entries are counted from 34601.
    const int32_t n = static_cast<int32_t>(id - kDynamicFirst);
    const TrackMenuHooks& h = GetTrackMenuHooks();
    switch (PopupKind) {
        case 1:
        case 2: {
            // The project that opened the menu comes before the one receiving the command, as the
            // list of undo steps was built for it.
            ProjektInfo* p = PopupProject ? PopupProject : pi;
            if (!p) return;
            if (IsVirtualProject(p)) {
                // For a virtual project the entry is an index into the undo levels, so one outside
                // the stored count is ignored.
                if (n < 0 || n >= p->pi_UndoCount) return;
                // The position is set before the restore so that it goes straight to this level,
                // without passing through those in between.
                p->pi_UndoPosition = n;
                UpdateProjectWindow(p, RestoreUndoProjekt(p) ? 0 : 2);
            } else {
                // A wave project goes back or forward step by step. Entry n stands for n + 1
                // steps, so entry 2 makes three, and the loop ends early at the first step that
                // fails.
                for (int32_t i = 0; i <= n; ++i)
                    if (!(PopupKind == 1 ? UndoWaveProjekt(p) : RedoWaveProjekt(p))) break;
                UpdateProjectWindow(p, 0);
                RedrawUsingVirtualProjekts(p, 0);
            }
            return;
        }
        case 3: if (h.applyMixerSetupPreset) h.applyMixerSetupPreset(n); return;
        case 4: if (h.loadSurroundPreset) h.loadSurroundPreset(pi, CurrentTrack(pi), n); return;
        case 5:
            // Presets and palettes share one menu: numbers from 400 up are palettes, so 405 loads
            // palette 5.
            if (n < 400) { if (h.loadAnalysisPreset) h.loadAnalysisPreset(n); }
            else if (h.loadAnalysisPalette) h.loadAnalysisPalette(n - 400);
            return;
        case 8: FillSkinList(nullptr, 0, 0, 1, nullptr, n); return;
        case 10: FillSkinList(nullptr, 0, 2, 1, nullptr, n); return;
        case 14: ToggleInstrumentSend(pi, n); return;
        case 17:
        case 27:
        case 28: EffectInsertEntry(pi, id); return;
        case 30: if (h.insertSynthObject) h.insertSynthObject(pi, n); return;
        case 34:
            SetProjectTempoPreset(pi, n);
            return;
        case 35:
            SetProjectMeterPreset(pi, n);
            return;
        case 38:
            // The mixer's own preset popup (the mixer-wide channel as its parameter)
            // lists the mixer presets; the strip's routing popup the track presets.
            if (h.loadTrackPreset) h.loadTrackPreset(pi, PopupParam == 0xffff ? nullptr : CurrentTrack(pi), n);
            return;
        case 44: ApplyMidiChannelChoice(pi, n, CurrentTrack(pi)); return;
        case 45: ApplyDrumMapChoice(pi, n, CurrentTrack(pi)); return;
        case 46: ApplyMidiProgramChoice(pi, n, CurrentTrack(pi)); return;
        default: return;
    }
}

void UpdateDynamic(ProjektInfo* pi, uint32_t id, pw::CmdUI* ui) {
    const int32_t n = static_cast<int32_t>(id - kDynamicFirst);
    switch (PopupKind) {
        // No pop-up has set a kind yet, so the item is left as it is.
        case 0: return;
        case 14: ui->Enable(true); ui->SetCheck(TrackSendsTo(CurrentTrack(pi), InstrumentSendTarget(pi, n)) ? 1 : 0); return;
        case 8:
        case 10:
            ui->Enable(true);
            // Passes 0 where RunDynamic passes 1: this call only asks for the current entry, and
            // the item with that number is ticked.
            ui->SetCheck(n == FillSkinList(nullptr, 0, PopupKind == 8 ? 0 : 2, 0, nullptr) ? 1 : 0);
            return;
        case 1: case 2: case 3: case 4: case 5: case 17: case 27: case 28: case 30: case 34: case 35:
        case 38: case 41: case 44: case 45: case 46: case 26: case 42: case 43:
            ui->Enable(true);
            return;
        default: ui->Enable(false); return;
    }
}

void RunSnapshot(ProjektInfo* pi, uint32_t id) {
    const TrackMenuHooks& h = GetTrackMenuHooks();
    // The three ids 39710 to 39712 become the operations 0 to 2.
    const int32_t op = static_cast<int32_t>(id - 39710);
    switch (PopupKind) {
        case 19:
        case 20: ProjectBarSnapshot(pi, PopupKind == 20, PopupParam, op); return;
        case 21:
        case 22:
        case 23: if (h.mixerSnapshot) h.mixerSnapshot(pi, PopupKind, PopupParam, op); return;
        // This kind hands its parameter on one higher than the others do.
        case 24: if (h.mixerSnapshot) h.mixerSnapshot(pi, 24, PopupParam + 1, op); return;
        case 25:
            // Accepts only operation 2, the id 39712.
            if (op == 2 && h.mixerSnapshot) h.mixerSnapshot(pi, 25, PopupParam, op);
            return;
        default: return;
    }
}

// Returns 0 for a foreign id, which DynamicMenuCommand also uses to test whether the command is
// one of these options.
uint32_t LoadOptionBit(uint32_t id) {
    switch (id) {
        case 39733: return 0x1;
        case 39735: return 0x20;
        case 39736: return 0x40;
        case 39737: return 0x2000;
        case 39738: return 0x1000;
        case 39739: return 0x8000;
        case 39740: return 0x4000;
        default: return 0;
    }
}
}  // namespace

// A number outside the 16 presets gives 0 instead of reading past the table.
int32_t TempoPreset(int32_t n) { return n >= 0 && n < 16 ? kProjectTempoPresets[n] : 0; }

bool DynamicMenuCommand(ProjektInfo* pi, uint32_t id, int code, pw::CmdUI* ui) {
    if (id >= kDynamicFirst && id < kDynamicFirst + kDynamicCount) {
        if (code == pw::CN_UPDATE_COMMAND_UI) {
            if (ui) UpdateDynamic(pi, id, ui);
        } else {
            RunDynamic(pi, id);
        }
        // The id counts as handled even when the current kind does nothing with it, so it is not
        // offered to other handlers.
        return true;
    }
    if (id >= 39710 && id <= 39712) {
        if (code == pw::CN_UPDATE_COMMAND_UI) {
            if (ui) ui->Enable(PopupKind >= 19 && PopupKind <= 25);
        } else {
            RunSnapshot(pi, id);
        }
        return true;
    }
    if (const uint32_t bit = LoadOptionBit(id)) {
        // These three options apply to mix snapshots alone and are greyed under kind 20.
        const bool mixOnly = id == 39733 || id == 39735 || id == 39736;
        const bool usable = PopupKind == 19 || (!mixOnly && PopupKind == 20);
        // Kinds 19 and 20 each have their own option word. The reference lets the toggle below
        // write straight into the right one.
        uint32_t& word = PopupKind == 20 ? ViewSnapshotLoadOptions() : MixSnapshotLoadOptions();
        if (code == pw::CN_UPDATE_COMMAND_UI) {
            if (ui) {
                ui->Enable(usable);
                ui->SetCheck(usable && (word & bit) ? 1 : 0);
            }
        } else if (usable) {
            // Flips just this option: with 0x21 stored, choosing 39735 (0x20) leaves 0x1.
            word ^= bit;
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Section zoom and time format popups

int ShowSectionZoomMenu(ProjektInfo* pi, pw::HWND window, int32_t x, int32_t y, int32_t section, bool horizontal) {
    if (!pi) return 0;
    // The section under the mouse becomes the current display before the menu opens. It is limited
    // to the existing ones: with three displays, section 5 becomes 2, and with none the result is
    // 0.
    pi->pi_CurrentDisplay = std::clamp(section, 0, std::max(0, pi->pi_Displays - 1));
    PopupProject = pi;
    const char* name = !horizontal ? "POPUP_VERTICAL" : ActsAsWave(pi) ? "POPUP_HORIZONTAL_PHYSICAL" : "POPUP_HORIZONTAL_VIRTUAL";
    return ShowPopupMenu(name, x, y, pw::TPM_RIGHTBUTTON, window);
}

uint32_t TimeFormatCommand(int32_t format) {
    switch (format) {
        case 1: return 32884;
        case 2: return 32885;
        case 6: return 32889;
        case 7: return 33152;
        case 9: return 33505;
        case 10: return 33586;
        case 11: return 33587;
        // Five formats share one menu command, so the tick does not show which of them is set.
        case 12: case 13: case 14: case 15: case 16: return 32886;
        case 17: return 33673;
        // No menu entry for this format; the caller then ticks nothing.
        default: return 0;
    }
}

int ShowTimeFormatMenu(ProjektInfo* pi, pw::HWND window, int32_t format) {
    pw::HMENU loaded = plat::res::LoadNamedMenuResource("POPUP_TRANSPORT");
    pw::HMENU popup = loaded ? pw::GetSubMenu(loaded, 0) : nullptr;
    if (!popup) {
        if (loaded) pw::DestroyMenu(loaded);
        return 0;
    }
    PopupProject = pi;
    pw::AppendMenu(popup, pw::MF_SEPARATOR, 0, nullptr);
    // Appends the list entries to the menu. They use dynamic ids, which RunDynamic and
    // UpdateDynamic treat as this list only under kind 10, set next.
    FillSkinList(nullptr, 0, 2, 0, popup);
    PopupKind = 10;
    if (const uint32_t id = TimeFormatCommand(format)) pw::CheckMenuItem(popup, id, pw::MF_BYCOMMAND | pw::MF_CHECKED);
    // The negative coordinates open the menu at the mouse position.
    TrackBuiltPopup(popup, -1, -1, 0, window);
    pw::DestroyMenu(loaded);
    return 1;
}
