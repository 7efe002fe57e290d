// The controller assignment dialog.
#include "midi/ControllerDialog.h"

#include <cstdio>
#include <cstring>

#include "engine/EngineSettings.h"
#include "engine/signal/RUBBBAND.h"
#include "midi/MidiRecord.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// The six ids ending in First each open a run of sixteen controls, one per row: base + r finds a
// row's control, and OnCommand and OnMessage subtract the base to get the row back. A changed base
// must keep its sixteen ids clear of the neighbouring runs; the names take 34400..34415, directly
// below the plug-in list at 34416. kLearnTimer is a timer id, not a control.
enum : int {
    kPageController = 955, kPageSetup = 958, kTrackName = 605, kPluginList = 34416, kNameFirst = 34400,
    kVisibleFirst = 34420, kActiveFirst = 34440, kNumberFirst = 34500, kChannelFirst = 34460, kColourFirst = 34480,
    kNamingNumbers = 595, kNamingGm = 597, kNamingMixer = 596, kRecordControllers = 604, kLearn = 600,
    kLearnO2R = 612, kMapNone = 603, kMapRecording = 591, kMapAll = 594, kMapChannel = 592, kMapHalf = 593,
    kReceive = 636, kSend = 635, kShow = 637, kTimeout = 639, kReturn = 640, kResolution = 641, kRefresh = 642,
    kVstResolution = 643, kLearnTimer = 1
};

// The controls of each page.
const int kControllerPageIds[] = {34417, kPluginList, 34418, 34419, 34436, 34437, 34438, 34439, 951, kNamingNumbers,
                                  kNamingGm, kNamingMixer, kRecordControllers, kLearn, kLearnO2R};
const int kSetupPageIds[] = {952, kMapNone, kMapRecording, kMapAll, kMapChannel, kMapHalf, kReceive, kSend, kShow,
                             644, kTimeout, 645, kReturn, 646, kResolution, 647, kRefresh, 648, kVstResolution};

// The test order decides when several mapping bits are set: 0x440 holds both the all-tracks and
// the channel bit and gives 1. No bit at all gives 0. The numbers index kMapIds in OnInitDialog
// and the table in FlagsFromMapping, so all three must keep the same order.
int32_t MappingFromFlags(int32_t f) {
    if (f & VF_MAP_NONE) return 4;
    if (f & VF_MAP_ALL_TRACKS) return 1;
    if (f & VF_MAP_HALF_CHANNEL) return 3;
    if (f & VF_MAP_CHANNEL) return 2;
    return 0;
}
// The inverse of MappingFromFlags; a choice outside 0..4 gives no bit, the same as choice 0.
int32_t FlagsFromMapping(int32_t m) {
    static const int32_t k[5] = {0, VF_MAP_ALL_TRACKS, VF_MAP_CHANNEL, VF_MAP_HALF_CHANNEL, VF_MAP_NONE};
    return m >= 0 && m < 5 ? k[m] : 0;
}

void ComboAdd(pw::HWND combo, const char* text) {
    pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text));
}
// Gives -1 when nothing is selected, so callers test the sign before using the index.
int ComboSel(pw::HWND combo) { return static_cast<int>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0)); }
// Index -1 clears the selection, which ShowRow uses to blank the channel of an unbound row.
void ComboSet(pw::HWND combo, int index) { pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0); }

}  // namespace

CController::CController(ProjektInfo* pi, SampleInfo* track, pw::HWND parent)
    : DialogWindow(291, parent), pi_(pi), track_(track) {
    // The rows are filled before any window exists, because OnInitDialog and ShowRow read them
    // when the controls are set up.
    Load();
}

// Without a track nothing is loaded, and the options keep the defaults of the class as well.
void CController::Load() {
    if (!track_) return;
    for (int r = 0; r < 16; ++r) {
        // Row r stands for curve slot r + 2, so rows 0..15 cover slots 2..17. The same offset
        // returns in Store, in the point deletion and in learningRow.
        const TrackCurve& c = track_->si_Curves[r + 2];
        Row& w = rows[r];
        w = Row{};
        bool visible = false, active = false;
        GetControllerSlotState(track_, r + 2, &visible, &active, &w.controller);
        w.visible = visible ? 1 : 0;
        w.active = active ? 1 : 0;
        // The slot keeps the channel plus one so that 0 can mean none: a stored 10 becomes channel
        // 9, while a stored 0 shows as channel 0.
        w.channel = c.tc_ControllerSettings[0] > 0 ? c.tc_ControllerSettings[0] - 1 : 0;
        GetSlotPattern(c, &w.pattern);
        // The slot's own name wins, then the pattern text, then the controller name. Cutting at 29
        // characters leaves room for the terminator in the 30-byte buffer.
        if (c.tc_Name[0]) std::snprintf(w.name, sizeof w.name, "%.29s", c.tc_Name);
        else if (w.pattern.length > 0) FormatSysExPattern(&w.pattern, w.name);
        else if (w.controller >= 0) GetControllerName(w.controller, w.name, 0);
        w.pluginTarget = SlotPluginTarget(c);
        w.parameter = SlotParameter(c);
        w.colour = c.tc_Colour;
        // 0xFFFFFFFF means that no own colour is set. A bound row gets the default of its position
        // for display, and Store turns a controller row's default back into the marker.
        if (w.colour == 0xFFFFFFFFu && (SlotIsBound(c) || w.pluginTarget)) w.colour = GetDefaultCurveColour(r);
    }
    const EngineSettings& s = GetEngineSettings();
    mapping = MappingFromFlags(s.VisualizerFlags);
    receiveAutomation = (s.VisualizerFlags & VF_RECEIVE_AUTOMATION) ? 1 : 0;
    sendControllers = (s.VisualizerFlags & VF_SEND_CONTROLLERS) ? 1 : 0;
    showReceived = (s.VisualizerFlags & VF_SHOW_RECEIVED) ? 1 : 0;
    timeout = s.VisualizerTimeOutMuteSendingMillis;
    timeForReturn = s.VisualizerTimeForReturnMillis;
    resolution = s.VisualizerRefreshTimeMillis;
    refresh = s.VisualizerRefreshTimeMillis2;
    const ControllerDialogHooks& h = GetControllerDialogHooks();
    vstResolution = h.vstResolution ? h.vstResolution() : 64;
}

// Copies the rows and options back; EditTrackControllers calls it after the dialog has ended with
// OK. A null track writes nothing, not even the program-wide options.
void CController::Store() {
    if (!track_) return;
    const ControllerDialogHooks& h = GetControllerDialogHooks();
    if (vstResolution >= 32 && vstResolution <= 1024 && h.setVstResolution) h.setVstResolution(vstResolution);
    EngineSettings& s = GetEngineSettings();
    s.VisualizerTimeOutMuteSendingMillis = timeout;
    s.VisualizerTimeForReturnMillis = timeForReturn;
    s.VisualizerRefreshTimeMillis = resolution;
    s.VisualizerRefreshTimeMillis2 = refresh;
    for (int r = 0; r < 16; ++r) {
        TrackCurve& c = track_->si_Curves[r + 2];
        const Row& w = rows[r];
        c.tc_ControllerSettings[1] = w.pluginTarget;
        c.tc_ControllerSettings[2] = w.parameter;
        SetControllerSlotState(track_, r + 2, w.visible != 0, w.active != 0, w.controller);
        // The channel goes back as channel + 1, and 0 marks a slot with neither controller nor
        // pattern. Channel 9 is stored as 10; a row bound just to a plug-in parameter stores 0.
        c.tc_ControllerSettings[0] = w.controller >= 0 || w.pattern.length > 0 ? w.channel + 1 : 0;
        std::snprintf(c.tc_Name, sizeof c.tc_Name, "%.29s", w.name);
        SetSlotPattern(c, w.pattern.length > 0 ? &w.pattern : nullptr);
        c.tc_Colour = w.colour;
        // A controller row that still has its default colour is stored without an own colour. Rows
        // with a pattern or a plug-in parameter keep the colour written above.
        if (w.controller >= 0 && w.colour == GetDefaultCurveColour(r)) c.tc_Colour = 0xFFFFFFFFu;
    }
    // 0xcc0 covers the four mapping bits, so an old choice is cleared before the new one is set.
    // Flags 0x163 with mapping 1 become 0x123 and then 0x523. The naming bits 0x300 stay, since
    // OnCommand has already put them into the settings.
    s.VisualizerFlags = (s.VisualizerFlags & ~0xcc0) | FlagsFromMapping(mapping);
    s.VisualizerFlags = (s.VisualizerFlags & ~(VF_RECEIVE_AUTOMATION | VF_SEND_CONTROLLERS | VF_SHOW_RECEIVED)) |
                        (receiveAutomation ? VF_RECEIVE_AUTOMATION : 0) | (sendControllers ? VF_SEND_CONTROLLERS : 0) |
                        (showReceived ? VF_SHOW_RECEIVED : 0);
    if (h.sendPartner) {
        h.sendPartner(211, receiveAutomation);
        h.sendPartner(212, sendControllers);
    }
}

bool CController::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    pw::SetDlgItemText(h, kTrackName, track_ ? track_->si_TrackName : "");
    pw::HWND plugins = Item(kPluginList);
    ComboAdd(plugins, "None");
    // One entry per occupied effect slot and one for the instrument the track plays,
    // each carrying its target.
    const ControllerDialogHooks& hk = GetControllerDialogHooks();
    // This is both the number of entries and the index of the next one, with "None" at 0. Using it
    // as the index for the item data relies on the list keeping the order of insertion.
    int entries = 1;
    const int32_t slots = hk.pluginSlotCount && track_ ? hk.pluginSlotCount(pi_, track_) : 0;
    // Empty slots are skipped, so index and target can differ: with slot 1 empty and slot 2
    // occupied, entry 1 carries target 2. The selection must therefore be read through the item
    // data.
    for (int32_t target = 1; hk.pluginInfo && target <= slots; ++target) {
        char name[64] = {}, text[96];
        int32_t params = 0;
        if (!hk.pluginInfo(pi_, track_, target, name, sizeof name, &params)) continue;
        std::snprintf(text, sizeof text, "Fx%d: %s", target, name);
        ComboAdd(plugins, text);
        pw::SendMessage(plugins, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(entries++), target);
    }
    char instrument[64] = {};
    int32_t instrumentParams = 0;
    if (hk.pluginInfo && hk.pluginInfo(pi_, track_, -1, instrument, sizeof instrument, &instrumentParams)) {
        char text[96];
        std::snprintf(text, sizeof text, "VSTi: %s", instrument);
        ComboAdd(plugins, text);
        pw::SendMessage(plugins, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(entries++), -1);
    }
    ComboSet(plugins, 0);
    // With "None" as the sole entry there is nothing to choose, so the list is disabled.
    pw::EnableWindow(plugins, entries > 1);
    for (int r = 0; r < 16; ++r) {
        pw::HWND number = Item(kNumberFirst + r);
        // The blank entry shifts the numbers by one: controller 7 sits at index 8. ShowRow adds
        // this one and OnCommand takes it off again.
        ComboAdd(number, "");
        for (int n = 0; n < 128; ++n) {
            char t[8];
            std::snprintf(t, sizeof t, "%3d", n);
            ComboAdd(number, t);
        }
        // The entries read 1 to 16, but their indexes 0..15 are the channel values kept in the
        // row.
        pw::HWND channel = Item(kChannelFirst + r);
        for (int n = 1; n <= 16; ++n) {
            char t[8];
            std::snprintf(t, sizeof t, "%2d", n);
            ComboAdd(channel, t);
        }
        // Must follow the filling of the two lists, because ShowRow selects their entries by
        // index.
        ShowRow(r);
    }
    const int32_t naming = (GetEngineSettings().VisualizerFlags & VF_NAMING_MASK) >> 8;
    // The two naming bits give 0..3; the value 3 selects the same button as 1.
    const int namingId = naming == 1 || naming == 3 ? kNamingGm : naming == 2 ? kNamingMixer : kNamingNumbers;
    for (int id : {kNamingNumbers, kNamingGm, kNamingMixer}) pw::CheckDlgButton(h, id, id == namingId ? 1 : 0);
    static const int kMapIds[5] = {kMapRecording, kMapAll, kMapChannel, kMapHalf, kMapNone};
    for (int i = 0; i < 5; ++i) pw::CheckDlgButton(h, kMapIds[i], i == mapping ? 1 : 0);
    pw::CheckDlgButton(h, kRecordControllers, track_ && (track_->si_MidiSettings[kTrackMidiFlags] & TMF_CONTROLLERS) ? 1 : 0);
    FillNameLists();
    ShowPage(0);
    return true;
}

void CController::ShowRow(int r) {
    const Row& w = rows[r];
    pw::CheckDlgButton(Handle(), kVisibleFirst + r, w.visible);
    pw::CheckDlgButton(Handle(), kActiveFirst + r, w.active);
    // A plug-in row shows neither number nor channel, and a pattern row shows a channel without a
    // number.
    const bool bound = w.controller >= 0 && w.pluginTarget == 0;
    ComboSet(Item(kNumberFirst + r), bound ? w.controller + 1 : 0);
    ComboSet(Item(kChannelFirst + r), bound || w.pattern.length > 0 ? w.channel : -1);
    // The colour field is painted in OnMessage from the row's colour, so it has to be invalidated
    // to show a change.
    pw::InvalidateRect(Item(kColourFirst + r), nullptr, true);
}

void CController::ShowPage(int p) {
    page = p;
    for (int id : kControllerPageIds) pw::ShowWindow(Item(id), p == 0 ? pw::SW_SHOW : pw::SW_HIDE);
    for (int r = 0; r < 16; ++r)
        for (int base : {kNameFirst, kVisibleFirst, kActiveFirst, kNumberFirst, kChannelFirst, kColourFirst})
            pw::ShowWindow(Item(base + r), p == 0 ? pw::SW_SHOW : pw::SW_HIDE);
    for (int id : kSetupPageIds) pw::ShowWindow(Item(id), p == 1 ? pw::SW_SHOW : pw::SW_HIDE);
}

// Rebuilds all sixteen name lists from the rows. The item data says what an entry stands for:
// 0..127 a MIDI controller, 0x10000 the learned pattern, 0x20000 + i parameter i of a plug-in.
// OnCommand decodes the same values, so both places must change together.
void CController::FillNameLists() {
    const int32_t naming = (GetEngineSettings().VisualizerFlags & VF_NAMING_MASK) >> 8;
    for (int r = 0; r < 16; ++r) {
        pw::HWND list = Item(kNameFirst + r);
        if (!list) continue;
        const Row& w = rows[r];
        pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
        ComboAdd(list, "");
        int selected = 0, count = 1;
        // A row bound to a plug-in lists that plug-in's parameters, a free row those of
        // the plug-in chosen above; MIDI controllers only while "None" is chosen.
        const int32_t target = w.pluginTarget ? w.pluginTarget : selectedTarget;
        if (target) {
            // A failure resets the whole row to unbound and leaves just the blank entry, which
            // selected = 0 then shows.
            if (!AddPluginParameters(list, r, target, &selected)) rows[r] = Row{};
            ComboSet(list, selected);
            continue;
        }
        for (int32_t n = 0; n < 128; ++n) {
            char name[30];
            // The row's own controller is listed even if the name table lacks it, as it must be
            // selectable; other controllers without a table name are skipped. A name typed for the
            // row replaces the table name here.
            if (n == w.controller && w.pattern.length == 0) {
                if (w.name[0]) std::snprintf(name, sizeof name, "%s", w.name);
                else GetControllerName(n, name, naming);
                // count equals the index the entry is about to get, as the blank entry took index
                // 0 and skipped controllers are not counted.
                selected = count;
            } else if (!GetControllerName(n, name, naming)) {
                continue;
            }
            const int at = static_cast<int>(pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name)));
            pw::SendMessage(list, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(at), n);
            ++count;
        }
        // The pattern is added last and selected. The test above marks no controller as selected
        // while a pattern is present.
        if (w.pattern.length > 0) {
            char text[30];
            FormatSysExPattern(&w.pattern, text);
            const int at = static_cast<int>(pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text)));
            pw::SendMessage(list, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(at), 0x10000);
            selected = at;
        }
        ComboSet(list, selected);
    }
}

// Fills the list for one row and sets *selected just when the row is bound to a listed parameter.
// Otherwise the caller's 0, the blank entry, stays. A false result makes FillNameLists reset the
// row.
bool CController::AddPluginParameters(pw::HWND list, int r, int32_t target, int* selected) {
    const ControllerDialogHooks& hk = GetControllerDialogHooks();
    char name[64] = {};
    int32_t params = 0;
    if (!hk.pluginInfo || !hk.pluginInfo(pi_, track_, target, name, sizeof name, &params)) return false;
    const Row& w = rows[r];
    // A bound parameter the plug-in does not have unbinds the row.
    if (w.pluginTarget && (w.parameter < 0 || w.parameter >= params)) return false;
    for (int32_t i = 0; i < params; ++i) {
        char param[64] = {}, text[96];
        if (hk.pluginParamName) hk.pluginParamName(pi_, track_, target, i, param, sizeof param);
        // The shown number is one higher than the index: target 2 with index 0 reads "Fx2/01: "
        // and then the name.
        if (target > 0) std::snprintf(text, sizeof text, "Fx%d/%02d: %s", target, i + 1, param);
        else std::snprintf(text, sizeof text, "VSTi/%02d: %s", i + 1, param);
        const int at = static_cast<int>(pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text)));
        pw::SendMessage(list, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(at), 0x20000 + i);
        if (w.pluginTarget == target && w.parameter == i) *selected = at;
    }
    return true;
}

void CController::BindRowToController(int r, int32_t controller) {
    Row& w = rows[r];
    w.controller = controller;
    w.pattern = SysExPattern{};
    GetControllerName(controller, w.name, -1);
    // Only a row without a colour gets the default, so a chosen colour survives a new binding.
    if (w.colour == 0xFFFFFFFFu) w.colour = GetDefaultCurveColour(r);
    w.visible = w.active = 1;
    ShowRow(r);
}

// Each MinMax follows the Text of the same control, so the limits apply to the value just
// exchanged. The range 32..1024 matches the test in Store.
void CController::DoDataExchange(pw::DataExchange& dx) {
    dx.Check(kReceive, receiveAutomation);
    dx.Check(kSend, sendControllers);
    dx.Check(kShow, showReceived);
    dx.Text(kTimeout, timeout);
    dx.MinMax(kTimeout, timeout, 0, 3000);
    dx.Text(kReturn, timeForReturn);
    dx.MinMax(kReturn, timeForReturn, 0, 3000);
    dx.Text(kResolution, resolution);
    dx.MinMax(kResolution, resolution, 20, 1000);
    dx.Text(kRefresh, refresh);
    dx.MinMax(kRefresh, refresh, 50, 5000);
    dx.Text(kVstResolution, vstResolution);
    dx.MinMax(kVstResolution, vstResolution, 32, 1024);
}

bool CController::OnCommand(int id, int code, pw::HWND control) {
    const pw::HWND h = Handle();
    if (id == kPluginList && code == pw::CBN_SELCHANGE) {
        const int sel = ComboSel(control);
        // The item data holds the target, -1 for the instrument; "None" or no selection gives 0.
        // The lists are refilled because unbound rows offer the parameters of this plug-in.
        selectedTarget = sel > 0 ? static_cast<int32_t>(pw::SendMessage(control, pw::CB_GETITEMDATA,
                                                                          static_cast<pw::WPARAM>(sel), 0))
                                 : 0;
        FillNameLists();
        return true;
    }
    if (id == kPageController || id == kPageSetup) {
        ShowPage(id == kPageSetup ? 1 : 0);
        return true;
    }
    if (id >= kNameFirst && id < kNameFirst + 16 && code == pw::CBN_SELCHANGE) {
        const int r = id - kNameFirst;
        currentRow = r;
        const int sel = ComboSel(control);
        const auto data = static_cast<int32_t>(pw::SendMessage(control, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(sel), 0));
        Row& w = rows[r];
        // The blank entry unbinds the row. If the slot has curve points and the question is
        // answered with yes, they are deleted from the track at once, while the unbinding itself
        // waits for Store.
        if (sel <= 0) {
            const ControllerDialogHooks& hk = GetControllerDialogHooks();
            if (track_ && track_->si_Curves[r + 2].tc_PointCount > 0 && hk.askDeletePoints && hk.askDeletePoints())
                DeleteCurvePoints(pi_, track_, 0, 0x7FFFFFFF, r + 2, 0);
            w = Row{};
            ShowRow(r);
        } else if (data >= 0x20000) {
            // A parameter entry binds the row to the plug-in's parameter.
            if (!w.pluginTarget) w.pluginTarget = selectedTarget;
            // The entry value 0x20005 means parameter 5. Controller and pattern are cleared
            // because a row has one kind of source, and the empty name lets the list show the
            // plug-in's own text.
            w.parameter = data - 0x20000;
            w.controller = -1;
            w.pattern = SysExPattern{};
            w.name[0] = 0;
            if (w.colour == 0xFFFFFFFFu) w.colour = GetDefaultCurveColour(r);
            w.visible = w.active = 1;
            ShowRow(r);
        } else if (data != 0x10000) {
            BindRowToController(r, data);
        }
        // The binding decides which entries a row's list offers and which one is selected, so the
        // lists are rebuilt after each choice.
        FillNameLists();
        return true;
    }
    if (id >= kNameFirst && id < kNameFirst + 16 && code == pw::CBN_KILLFOCUS) {
        // A typed name becomes the row's own name.
        const int r = id - kNameFirst;
        char text[64] = {};
        pw::GetWindowText(control, text, sizeof text);
        const int sel = ComboSel(control);
        char listed[64] = {};
        if (sel >= 0)
            pw::SendMessage(control, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(sel), reinterpret_cast<pw::LPARAM>(listed));
        // Empty text and text equal to the selected entry change nothing. Without a selection
        // listed stays empty, so whatever was typed counts as a new name, cut to 29 characters.
        if (text[0] && std::strcmp(text, listed) != 0) {
            std::snprintf(rows[r].name, sizeof rows[r].name, "%.29s", text);
            FillNameLists();
        }
        return true;
    }
    if (id >= kNumberFirst && id < kNumberFirst + 16 && code == pw::CBN_SELCHANGE) {
        const int r = id - kNumberFirst;
        currentRow = r;
        const int sel = ComboSel(control);
        // Index 0 is the blank entry and binds nothing; index 8 binds controller 7.
        if (sel > 0) BindRowToController(r, sel - 1);
        FillNameLists();
        return true;
    }
    if (id >= kChannelFirst && id < kChannelFirst + 16 && code == pw::CBN_SELCHANGE) {
        // No selection gives -1, which is raised to channel 0.
        rows[id - kChannelFirst].channel = std::max(0, ComboSel(control));
        return true;
    }
    if (id >= kVisibleFirst && id < kVisibleFirst + 16) {
        rows[id - kVisibleFirst].visible = pw::IsDlgButtonChecked(h, id) ? 1 : 0;
        return true;
    }
    if (id >= kActiveFirst && id < kActiveFirst + 16) {
        rows[id - kActiveFirst].active = pw::IsDlgButtonChecked(h, id) ? 1 : 0;
        return true;
    }
    if (id >= kColourFirst && id < kColourFirst + 16) {
        currentRow = id - kColourFirst;
        const ControllerDialogHooks& hk = GetControllerDialogHooks();
        // The chooser starts from the colour on display. The row takes a colour only when the
        // chooser reports success, so a cancelled choice keeps the "no own colour" marker.
        COLORREF c = rows[currentRow].colour == 0xFFFFFFFFu ? GetDefaultCurveColour(currentRow) : rows[currentRow].colour;
        if (hk.chooseColour && hk.chooseColour(h, &c)) rows[currentRow].colour = c;
        pw::InvalidateRect(control, nullptr, true);
        return true;
    }
    if (id == kNamingNumbers || id == kNamingGm || id == kNamingMixer) {
        // The naming goes straight into the settings, since FillNameLists reads it from there.
        // Unlike the mapping below, it does not wait for OK.
        EngineSettings& s = GetEngineSettings();
        s.VisualizerFlags &= ~VF_NAMING_MASK;
        if (id == kNamingGm) s.VisualizerFlags |= 0x100;
        if (id == kNamingMixer) s.VisualizerFlags |= 0x200;
        FillNameLists();
        return true;
    }
    if (id == kMapNone || id == kMapRecording || id == kMapAll || id == kMapChannel || id == kMapHalf) {
        mapping = id == kMapRecording ? 0 : id == kMapAll ? 1 : id == kMapChannel ? 2 : id == kMapHalf ? 3 : 4;
        return true;
    }
    if (id == kRecordControllers && track_) {
        const ControllerDialogHooks& hk = GetControllerDialogHooks();
        const bool playing = hk.playing && hk.playing();
        // A running recording is ended before the flag changes and begun again after the routing
        // update, so that it starts with the new flag. The flag is written to the track directly,
        // not to a copy.
        if (playing) EndMidiRecording(pi_);
        if (pw::IsDlgButtonChecked(h, id)) track_->si_MidiSettings[kTrackMidiFlags] |= TMF_CONTROLLERS;
        else track_->si_MidiSettings[kTrackMidiFlags] &= ~TMF_CONTROLLERS;
        if (hk.updateRouting) hk.updateRouting(pi_);
        if (playing) BeginMidiRecording(pi_, 0);
        return true;
    }
    if (id == kLearn) {
        if (learningRow) StopLearn();
        else StartLearn();
        return true;
    }
    return DialogWindow::OnCommand(id, code, control);
}

// Looks for the first row without controller, pattern and plug-in target and starts learning for
// it. Nothing starts while playing, when all rows are taken, or when StartControllerLearn returns
// non-zero.
void CController::StartLearn() {
    const ControllerDialogHooks& hk = GetControllerDialogHooks();
    if (hk.playing && hk.playing()) return;
    // Holds the slot number, not the row: the first row gives 2, so 0 stays free for "not
    // learning" and also ends the search loop at the first hit.
    learningRow = 0;
    for (int r = 0; r < 16 && !learningRow; ++r)
        if (rows[r].controller < 0 && rows[r].pattern.length == 0 && rows[r].pluginTarget == 0) learningRow = r + 2;
    if (!learningRow) return;
    if (StartControllerLearn(pi_, track_) != 0) {
        learningRow = 0;
        return;
    }
    // The timer fires once a second, and OnMessage passes each tick to LearnTick.
    if (Handle()) pw::SetTimer(Handle(), kLearnTimer, 1000, nullptr);
    pw::InvalidateRect(Item(kLearn), nullptr, true);
}

// May be called at any time, as it returns at once when no learning runs. learningRow is cleared
// before the button is invalidated, so the repaint shows it grey again.
void CController::StopLearn() {
    if (!learningRow) return;
    learningRow = 0;
    if (Handle()) pw::KillTimer(Handle(), kLearnTimer);
    StopControllerLearn(pi_, track_);
    pw::InvalidateRect(Item(kLearn), nullptr, true);
}

bool CController::LearnTick() {
    if (!learningRow) return false;
    SysExPattern p;
    const int32_t learned = PollControllerLearn(&p, Handle() && pw::IsDlgButtonChecked(Handle(), kLearnO2R) ? 1 : 0);
    // A negative result means nothing has been learned yet; learning goes on until a later tick or
    // StopLearn.
    if (learned < 0) return false;
    const int r = learningRow - 2;
    Row& w = rows[r];
    if (learned == 0x10000) {
        w.controller = -1;
        w.pattern = p;
        FormatSysExPattern(&w.pattern, w.name);
    } else {
        // The controller sits in bits 8..14 and the channel in the low four: 0x0702 gives
        // controller 7 on channel 2. 0x10000 lies outside these bits and marks a learned pattern,
        // for which the row keeps its channel.
        w.controller = (learned >> 8) & 0x7F;
        w.channel = learned & 15;
        GetControllerName(w.controller, w.name, -1);
    }
    if (w.colour == 0xFFFFFFFFu) w.colour = GetDefaultCurveColour(r);
    w.visible = w.active = 1;
    if (Handle()) {
        ShowRow(r);
        FillNameLists();
    }
    // Comes after the row is filled, because it clears learningRow. One start therefore learns one
    // row.
    StopLearn();
    return true;
}

intptr_t CController::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    if (msg == pw::WM_TIMER && w == kLearnTimer) {
        LearnTick();
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_DRAWITEM) {
        const auto* di = reinterpret_cast<const pw::DRAWITEMSTRUCT*>(l);
        const int id = static_cast<int>(w);
        if (id >= kColourFirst && id < kColourFirst + 16) {
            const COLORREF c = rows[id - kColourFirst].colour;
            // A row without a colour is painted in the same grey as the idle Learn button. Each
            // brush is deleted right after its use, since this runs on every repaint.
            pg::HBRUSH b = pg::CreateSolidBrush(c == 0xFFFFFFFFu ? pg::RGB(212, 208, 200) : c);
            di->hDC->FillRect(&di->rcItem, b);
            pg::DeleteObject(b);
            pg::HBRUSH edge = pg::CreateSolidBrush(pg::RGB(64, 64, 64));
            di->hDC->FrameRect(&di->rcItem, edge);
            pg::DeleteObject(edge);
            *handled = true;
            return 1;
        }
        if (id == kLearn) {
            // Red shows that learning is running; StartLearn and StopLearn invalidate the button
            // to switch the colour.
            pg::HBRUSH b = pg::CreateSolidBrush(learningRow ? pg::RGB(255, 0, 0) : pg::RGB(212, 208, 200));
            di->hDC->FillRect(&di->rcItem, b);
            pg::DeleteObject(b);
            pw::RECT r = di->rcItem;
            pg::HBRUSH edge = pg::CreateSolidBrush(pg::RGB(64, 64, 64));
            di->hDC->FrameRect(&r, edge);
            pg::DeleteObject(edge);
            di->hDC->SetBkMode(pg::TRANSPARENT);
            di->hDC->DrawText("Learn", -1, &r, pg::DT_CENTER | pg::DT_VCENTER | pg::DT_SINGLELINE);
            *handled = true;
            return 1;
        }
    }
    return DialogWindow::OnMessage(msg, w, l, handled);
}

void CController::OnCancel() {
    // Ends the timer and the learning while the window still exists; the base class closes the
    // dialog afterwards. OnOK keeps the same order.
    StopLearn();
    DialogWindow::OnCancel();
}

void CController::OnOK() {
    StopLearn();
    DialogWindow::OnOK();
}

ControllerDialogHooks& GetControllerDialogHooks() {
    // One instance serves the whole program. Its members are null until the program sets them, so
    // each caller tests a hook before calling it.
    static ControllerDialogHooks h;
    return h;
}

// The constructor loads the copies, the dialog edits them, and Store runs after the window has
// closed, working from the members alone. A null argument or any ending other than OK returns 0
// without calling Store.
int EditTrackControllers(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return 0;
    CController dlg(pi, track);
    if (dlg.DoModal() != pw::IDOK) return 0;
    dlg.Store();
    return 1;
}
