// The controller setup dialog: the four setups' devices, profiles and options, the
// learning of function messages from the controller's input (short messages, 14-bit
// pairs, SysEx), and the profile commands of its menu. It runs on the program's
// dialog machinery through the services table; its template and menu are the
// library's own resource text.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "panel/PanelCore.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;

namespace qpanel {

// The template and menu text that RunSetupDialog hands to the host's dialogBox service.
extern const char* const kPanelResourceText;

namespace {

// Control and menu command ids, as OnCommand receives them in the low word of WM_COMMAND. They
// have to agree with the ids in the resource text, so a change here needs the same change there.
// OK and Cancel are handled in OnCommand by their plain numbers, 1 and 2.
enum : int32_t {
    kMain = 955, kExt1 = 958, kExt2 = 959, kExt3 = 960, kController = 180, kMidiIn = 178, kMidiOut = 179,
    kActive = 4045, kOffset = 1221, kCount = 1224, kOutMode = 1222, kSysexOff = 4046, kStartup = 1227,
    kFunction = 1182, kStored = 1183, kInTrack = 1225, kMask1Label = 1246, kMask1 = 1230, kSend1Label = 1245,
    kSend1 = 1232, kLearn = 1186, kForget = 1187, kStatus = 1151, kChannel = 1152, kData1 = 1153, kData2 = 1154,
    kHexStatus = 1155, kHexData1 = 1156, kHexData2 = 1157, kAdvanced = 1240, kButtonUp = 1229, kFourteen = 1234,
    kMask2 = 1231, kSend2 = 1233, kSecondStatus = 1235, kSecondData1 = 1236, kSecondData2 = 1237, kNarrow = 1238,
    kWide = 1239, kOptionsCaption = 1223, kApply = 3, kOpenSetup = 32771, kSaveSetup = 32772, kSaveSetupAs = 32773,
    kOffsetSpin = 1241, kCountSpin = 1242, kInTrackSpin = 1243,
};
// Pairs of shown text and pattern separated by '|', with "||" closing the list.
const char* const kProfileFilter = "(*.cps)|*.cps|(*.*)|*.*||";

const PanelHostServices& Sv() { return S().host.services; }

// A profile file chosen in the library's file dialog: the full path, or false.
bool ChooseFile(int32_t mode, const char* title, const std::string& startFolder, const std::string& name,
                std::string* chosen) {
    // RunFileDialog writes the folder and the file name back separately, so it gets local copies
    // and the caller's strings stay as they were. The unsplit path is taken from lastChosenPath,
    // which is filled when the dialog was accepted.
    std::string folder = startFolder, file = name;
    if (!RunFileDialog(mode, title, &folder, &file, kProfileFilter)) return false;
    *chosen = S().lastChosenPath;
    return true;
}

// The small helpers from here to Show do nothing, or give an empty string or 0, when the host has
// not supplied the service they need. Callers therefore need no checks of their own.
void Text(int32_t id, const std::string& text) {
    if (Sv().setItemText) Sv().setItemText(S().dialog.window, id, text.c_str());
}
std::string GetText(int32_t id) {
    // The buffer bounds what is read from a field: at most 1023 characters and the closing zero.
    char b[1024] = {};
    if (Sv().getItemText) Sv().getItemText(S().dialog.window, id, b, sizeof b);
    return b;
}
uintptr_t Msg(int32_t id, uint32_t m, uintptr_t w = 0, intptr_t l = 0) {
    return Sv().itemMessage ? Sv().itemMessage(S().dialog.window, id, m, w, l) : 0;
}
// The spin button beside a number field, or 0.
int32_t SpinOf(int32_t field) {
    return field == kOffset ? kOffsetSpin : field == kCount ? kCountSpin : field == kInTrack ? kInTrackSpin : 0;
}
// A number field is enabled and disabled with its spin button.
void Enable(int32_t id, bool on) {
    if (!Sv().enableItem) return;
    Sv().enableItem(S().dialog.window, id, on ? 1 : 0);
    if (const int32_t spin = SpinOf(id)) Sv().enableItem(S().dialog.window, spin, on ? 1 : 0);
}
void Show(int32_t id, bool on) {
    if (Sv().showItem) Sv().showItem(S().dialog.window, id, on ? 1 : 0);
}
bool Checked(int32_t id) { return Msg(id, pw::BM_GETCHECK) == 1; }
void Check(int32_t id, bool on) { Msg(id, pw::BM_SETCHECK, on ? 1 : 0); }
// The result passes through a signed type so that the -1 a combo box gives for "nothing selected"
// survives as -1 and can be tested with a plain comparison.
int32_t Selected(int32_t id) { return static_cast<int32_t>(static_cast<intptr_t>(Msg(id, pw::CB_GETCURSEL))); }
std::string Hex(const char* format, uint32_t v) {
    char b[32];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

int32_t Edited() { return S().editedSetup; }
// The options of the setup whose page is showing. The reference follows editedSetup at the time of
// the call, so it must be fetched again after a page change.
SetupOptions& EditedOptions() { return S().options[Edited()]; }

// The number fields: whole numbers shown as "%.0f"; a typed value is read as the nearest
// whole number and brought into the field's range.
void ShowNumber(int32_t id, double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", v);
    Text(id, b);
}
// Succeeds when the text starts with a finite number; text after the number is ignored, so "12abc"
// reads as 12. On failure *v is left untouched.
bool ReadNumber(int32_t id, double* v) {
    const std::string t = GetText(id);
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || !std::isfinite(d)) return false;
    *v = d;
    return true;
}
// Text that is not a number counts as lo. The clamp is done on the double before the cast, so a
// huge typed value cannot overflow the integer. With the range 1 to 32, "2.6" gives 3, "500" gives
// 32 and an empty field gives 1. Requires lo <= hi.
int32_t NumberIn(int32_t id, int32_t lo, int32_t hi) {
    double d = 0;
    if (!ReadNumber(id, &d)) return lo;
    return static_cast<int32_t>(std::clamp(std::nearbyint(d), static_cast<double>(lo), static_cast<double>(hi)));
}
// The ranges live in the dialog state because the one for kInTrack changes with the function and
// the track count. Ids other than kInTrack and kCount get the offset range.
void RangeOf(int32_t id, int32_t* lo, int32_t* hi) {
    const DialogState& d = S().dialog;
    if (id == kInTrack) *lo = d.inTrackMin, *hi = d.inTrackMax;
    else if (id == kCount) *lo = d.countMin, *hi = d.countMax;
    else *lo = d.offsetMin, *hi = d.offsetMax;
}
// When the field is left: a value outside the range (or not a number) is shown as the
// nearest value inside it.
void SettleNumber(int32_t id) {
    int32_t lo = 0, hi = 0;
    RangeOf(id, &lo, &hi);
    const int32_t v = NumberIn(id, lo, hi);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.0f", static_cast<double>(v));
    // The text is written only when it differs, since writing it counts as a change of the field
    // and would run its change handling again. A valid number spelled differently, such as "3.0",
    // is rewritten as "3".
    if (GetText(id) != shown) Text(id, shown);
}

// A spin button's arrow: its field's value one step (1) up or down, kept in the field's
// range; the field's change is handled as if the number had been typed.
void OnSpin(int32_t spin, int32_t code) {
    const int32_t field = spin == kOffsetSpin ? kOffset : spin == kCountSpin ? kCount : kInTrack;
    if (code != pw::SB_LINEUP && code != pw::SB_LINEDOWN) return;
    int32_t lo = 0, hi = 0;
    RangeOf(field, &lo, &hi);
    // The step is taken from the value already brought into range and then clamped again: at 32 in
    // a range ending at 32, up gives 33 and then 32. A field without a number counts as lo, so up
    // moves it to lo + 1.
    const int32_t v = std::clamp(NumberIn(field, lo, hi) + (code == pw::SB_LINEUP ? 1 : -1), lo, hi);
    ShowNumber(field, v);
}

int32_t InTrack() {
    int32_t lo = 0, hi = 0;
    RangeOf(kInTrack, &lo, &hi);
    return NumberIn(kInTrack, lo, hi);
}

// The function id is stored as the item data of the list entry, because FillFunctionList skips ids
// and a position in the list therefore says nothing about the id. With nothing selected the result
// is 0, which lies outside the ids 1 to 420 that are listed.
int32_t SelectedFunction() {
    const int32_t sel = Selected(kFunction);
    if (sel < 0) return 0;
    return static_cast<int32_t>(Msg(kFunction, pw::CB_GETITEMDATA, static_cast<uintptr_t>(sel)));
}

// Decides whether a function appears in the list. Entries labelled "undefined" are left out, and
// so are the id ranges below, both ends included: 17 and 24 are hidden, while 25 is offered if its
// label is defined.
bool Offered(const ControllerFunction& f) {
    if (std::strcmp(f.label, "undefined") == 0) return false;
    static const int32_t legacy[][2] = {{17, 24}, {33, 40}, {49, 56}, {81, 88}, {97, 104}, {113, 120}, {129, 136}, {186, 193}};
    for (const auto& r : legacy)
        if (f.id >= r[0] && f.id <= r[1]) return false;
    return true;
}

void FillFunctionList() {
    Msg(kFunction, pw::CB_RESETCONTENT);
    for (int32_t id = 1; id <= 420; ++id) {
        ControllerFunction* f = GetFunctionEntry(id, 0, Edited());
        if (!f || !Offered(*f)) continue;
        // The position returned by CB_ADDSTRING is used for the item data instead of a running
        // count, so each id stays with its label even if the list box orders its entries itself.
        const intptr_t at = static_cast<intptr_t>(Msg(kFunction, pw::CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(f->label)));
        Msg(kFunction, pw::CB_SETITEMDATA, static_cast<uintptr_t>(at), id);
    }
    Msg(kFunction, pw::CB_SETCURSEL, 0);
}

// The profile names are the ".cps" files of the profile folder without their ending, sorted
// because readdir gives no useful order. The ending is compared with its case, and a file called
// just ".cps" is skipped since it would leave an empty name. A folder that cannot be opened gives
// an empty list.
std::vector<std::string> ProfileTitles() {
    std::vector<std::string> out;
    const std::string folder = ProfileFolder(true);
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".cps") == 0) out.push_back(n.substr(0, n.size() - 4));
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void FillProfileList() {
    Msg(kController, pw::CB_RESETCONTENT);
    Msg(kController, pw::CB_ADDSTRING, 0, reinterpret_cast<intptr_t>("<None>"));
    // Entry 0 is "<None>", so the titles count from 1. With titles A, B and C and the stored name
    // B, pick becomes 2; it stays 0 when no title matches.
    int32_t pick = 0, n = 1;
    for (const std::string& t : ProfileTitles()) {
        Msg(kController, pw::CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(t.c_str()));
        if (t == EditedOptions().name) pick = n;
        ++n;
    }
    Msg(kController, pw::CB_SETCURSEL, static_cast<uintptr_t>(pick));
    // The setup names a profile that is not in the folder. It is renamed to "<None>" and that
    // profile is read, so that the setup agrees with the entry the list now shows. An empty name
    // means no profile was chosen and is left alone.
    if (pick == 0 && EditedOptions().name[0]) {
        std::snprintf(EditedOptions().name, sizeof EditedOptions().name, "%s", "<None>");
        ReadControllerProfile(ProfileFolder(true) + "<None>.cps", Edited());
    }
}

void FillDeviceLists() {
    // The first pass fills the inputs and the second the outputs, with the same number passed to
    // the service as the direction. Index -1 asks for the number of devices instead of a name.
    for (int out = 0; out < 2; ++out) {
        const int32_t id = out ? kMidiOut : kMidiIn;
        Msg(id, pw::CB_RESETCONTENT);
        const int32_t count = Sv().midiDeviceName ? Sv().midiDeviceName(out, -1, nullptr, 0) : 0;
        for (int32_t i = 0; i < count; ++i) {
            char name[256] = {};
            Sv().midiDeviceName(out, i, name, sizeof name);
            Msg(id, pw::CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(name));
        }
        Enable(id, count > 0);
        // The stored device number is the position in this list, which is also what OnCommand
        // stores when the user picks another. Without any input device the setup's input becomes
        // -2; the output number is kept as it is.
        int32_t& device = out ? EditedOptions().midiOut : EditedOptions().midiIn;
        if (count == 0 && !out) device = -2;
        Msg(id, pw::CB_SETCURSEL, static_cast<uintptr_t>(device));
    }
}

// Shows what the selected function and track currently hold. A stored SysEx pattern takes
// precedence over the short message and is shown as hex bytes, 32 at most; otherwise the short
// message, the button-up mark and the four mask and send words are shown.
void ShowLearnedMessage() {
    ControllerFunction* f = GetFunctionEntry(SelectedFunction(), InTrack(), Edited());
    if (!f) {
        Text(kStored, "");
        return;
    }
    if (f->sysex.length > 0) {
        std::string s;
        for (int i = 0; i < f->sysex.length && i < 32; ++i) s += Hex("%02X ", f->sysex.bytes[i]);
        Text(kStored, s);
        return;
    }
    std::string s = Hex("%x", static_cast<uint32_t>(f->status)) + Hex("%x", static_cast<uint32_t>(f->data1));
    // The third byte is shown for the functions 184 and 185 alone; the others show just status and
    // first data byte.
    if (f->id == 184 || f->id == 185) s += Hex("%x", static_cast<uint32_t>(f->data2));
    Text(kStored, s);
    Check(kButtonUp, f->alt != 0);
    Text(kMask1, Hex("%06x", f->mask1));
    Text(kMask2, Hex("%06x", f->mask2));
    Text(kSend1, Hex("%06x", f->send1));
    Text(kSend2, Hex("%06x", f->send2));
}

// Has to run after every new selection in the function list, including one made by code: it sets
// the range of the track field, and it keeps the selected id that OnLearnSysEx reads later without
// asking the control.
void OnFunctionChanged() {
    S().dialog.selectedId = SelectedFunction();
    const ControllerFunction* f = FindFunctionForTrack(SelectedFunction(), 0);
    const bool perTrack = f && IsPerTrackFamily(f->id);
    // Tracks count from 0, so a setup with 8 tracks allows 0 to 7. The lower bound of 0 keeps the
    // range valid for the clamp in NumberIn when the track count is 0. This must precede the reset
    // of the field below, whose change is read back through that range.
    if (perTrack) S().dialog.inTrackMax = std::max(EditedOptions().trackCount - 1, 0);
    Enable(kInTrack, perTrack);
    ShowNumber(kInTrack, 0);
    ShowLearnedMessage();
}

void ShowAdvanced() {
    PanelState& st = S();
    Show(kMask1Label, st.dialog.advanced);
    Show(kMask1, st.dialog.advanced);
    Show(kSend1Label, st.dialog.advanced);
    Show(kSend1, st.dialog.advanced);
    Text(kAdvanced, st.dialog.advanced ? "Advanced Options <<" : "Advanced Options >>");
    // The window is resized to end at one of two marker controls, the far one while the advanced
    // fields are visible.
    if (Sv().fitWidthToItem) Sv().fitWidthToItem(st.dialog.window, st.dialog.advanced ? kWide : kNarrow);
}

void OnAdvancedOptions() {
    S().dialog.advanced = !S().dialog.advanced;
    ShowAdvanced();
}

// Brings the controls into line with the fourteenBit flag, which also decides how
// MonitorMidiMessage and OnLearn treat incoming messages. Switching it off empties the fields of
// the second message and the masks; the values stored in the functions are not touched.
void ShowFourteen() {
    const bool on = S().fourteenBit;
    Check(kFourteen, on);
    Enable(kMask2, on);
    Enable(kSend2, on);
    if (!on)
        for (int32_t id : {kSecondStatus, kSecondData1, kSecondData2, kMask1, kMask2, kSend1, kSend2}) Text(id, "");
}

// Loads all fields of the page from the edited setup. Writing a number field runs its change
// handling, which stores the value back through the field's range, so the ranges in the dialog
// state must be set before the first call.
void RefreshPage() {
    SetupOptions& o = EditedOptions();
    const int32_t pages[] = {kMain, kExt1, kExt2, kExt3};
    for (int i = 0; i < 4; ++i) Check(pages[i], i == Edited());
    FillDeviceLists();
    Text(kStartup, o.startupFile);
    ShowNumber(kCount, o.trackCount);
    ShowNumber(kOffset, o.trackOffset);
    Msg(kOutMode, pw::CB_SETCURSEL, static_cast<uintptr_t>(o.midiOutMode));
    Check(kActive, o.active != 0);
    Check(kSysexOff, o.sysexOff != 0);
    // The first setup has no editable track offset.
    Enable(kOffset, Edited() != 0);
    FillProfileList();
}

// Returns true when the user wants to save. Any other answer gives the changes up and marks the
// state as saved, so the question does not come back until something changes again. After a yes
// the flag stays as it is, and the save itself sets it.
bool AskSave(const char* question) {
    if (AskHost(question, "Question...", 4) == 6) return true;
    S().dialog.saved = true;
    return false;
}

void OnSaveSetupAs();

// Makes the profile selected in the list the edited setup's profile. Pass ask = true for a choice
// by the user; code that has just set the selection passes false, so that it does not raise the
// question about unsaved changes.
void OnControllerChanged(bool ask) {
    PanelState& st = S();
    if (ask && !st.dialog.saved &&
        AskSave("Controller setup was changed.\nSave the new configuration?\n(otherwise all changes will be lost)"))
        OnSaveSetupAs();
    // The selection is read after the question, because saving refills the list and selects the
    // saved profile, and cancelling the file dialog refills it too.
    const int32_t sel = Selected(kController);
    if (sel > 0) {
        char name[260] = {};
        Msg(kController, pw::CB_GETLBTEXT, static_cast<uintptr_t>(sel), reinterpret_cast<intptr_t>(name));
        // A list entry longer than the stored name is cut to fit it.
        const size_t nameLen = strnlen(name, sizeof EditedOptions().name - 1);
        std::memcpy(EditedOptions().name, name, nameLen);
        EditedOptions().name[nameLen] = 0;
        // The name must be stored before this call, which takes no argument and works from the
        // setups' names. The function list and the learned message follow, since they show what
        // was loaded.
        LoadSetupProfiles();
        FillFunctionList();
        OnFunctionChanged();
    } else {
        EditedOptions().name[0] = 0;
        Msg(kFunction, pw::CB_RESETCONTENT);
        Text(kStored, "");
    }
}

// Called after a save. The folder is read again first, so that a newly written file is in the list
// before it is searched for.
void SelectSavedName(const std::string& title) {
    FillProfileList();
    const intptr_t at = static_cast<intptr_t>(
        Msg(kController, pw::CB_FINDSTRINGEXACT, static_cast<uintptr_t>(-1), reinterpret_cast<intptr_t>(title.c_str())));
    // Position 0 is "<None>" and a failed search gives -1, so just positions above 0 are real
    // profiles. The name is stored again here because FillProfileList may have replaced it with
    // "<None>".
    if (at > 0) {
        Msg(kController, pw::CB_SETCURSEL, static_cast<uintptr_t>(at));
        std::snprintf(EditedOptions().name, sizeof EditedOptions().name, "%s", title.c_str());
    } else {
        Msg(kController, pw::CB_SETCURSEL, 0);
    }
    OnControllerChanged(false);
}

void OnSaveSetupAs() {
    PanelState& st = S();
    const std::string folder = ProfileFolder(false);
    std::string name = EditedOptions().name[0] ? std::string(EditedOptions().name) + ".cps" : "*.cps";
    std::string path;
    // A cancelled save refills the list, which puts its selection back to the stored name in case
    // the user had already picked another entry.
    if (!ChooseFile(2, "SaveSetupAs...", folder, name, &path)) {
        FillProfileList();
        return;
    }
    std::string written;
    if (!SaveSetupAs(Edited(), path, &written)) return;
    // Set before the list is refreshed, and after a successful write alone; a failed save leaves
    // the changes marked as unsaved.
    st.dialog.saved = true;
    const size_t slash = written.rfind('/');
    std::string title = slash == std::string::npos ? written : written.substr(slash + 1);
    title.resize(title.size() - 4);
    SelectSavedName(title);
}

void OnSaveSetup() {
    PanelState& st = S();
    std::string path = ProfileFolder(false) + (st.options[0].name[0] ? std::string(st.options[0].name) : "*") + ".cps";
    if (std::strcmp(st.options[0].name, "template") == 0) {
        std::string chosen;
        // The template may not be overwritten: the notice and the file dialog repeat until the
        // chosen path no longer ends in "template.cps", which is 12 characters long. Cancelling
        // leaves without saving.
        do {
            AskHost("You are going to overwrite the template.\n Save as a new setup!", "Information...", 0);
            if (!ChooseFile(2, "SaveSetupAs...", ProfileFolder(false), "NewSetup.cps", &chosen)) {
                FillProfileList();
                return;
            }
        } while (chosen.size() >= 12 && chosen.substr(chosen.size() - 12) == "template.cps");
        path = chosen;
    }
    if (!SaveSetup(Edited(), path)) return;
    st.dialog.saved = true;
    const size_t slash = path.rfind('/');
    std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
    if (title.size() > 4) title.resize(title.size() - 4);
    SelectSavedName(title);
}

// Reads a profile file from a place of the user's choice into the edited setup. The page and the
// function list are rebuilt afterwards because both show values the file may have changed.
void OnOpenSetup() {
    std::string path;
    if (!ChooseFile(1, "Open Table of SysX", ProgramFolder(), "*.cps", &path)) return;
    ReadControllerProfile(path, Edited());
    RefreshPage();
    FillFunctionList();
    OnFunctionChanged();
}

// Carries the dialog's choices into the running state and the caller's record, for Apply as well
// as OK. Unsaved changes are asked about first, so that a profile saved at this point is already
// part of what gets copied.
void ApplyToInitStruct() {
    PanelState& st = S();
    if (!st.dialog.saved &&
        AskSave("You have changed the controller setup.\nSave the new configuration or activate the old one?\n(the new "
                "learned messages will be forgotten)"))
        OnSaveSetupAs();
    st.open = true;
    st.motorfader = true;
    st.midiOutOn = true;
    // The panel's own devices are those of the first setup, and so is the output mode below; the
    // other values are copied for each of the four setups.
    st.deviceIn = st.options[0].midiIn;
    st.deviceOut = st.options[0].midiOut;
    // The working copy prepared by InitDialog becomes the active one here. Cancel copies in the
    // other direction, so what an earlier Apply made active remains.
    st.activeRecord = st.dialog.working;
    InitControlPanelStruct* r = st.dialog.record;
    r->midiOutMode = st.options[0].midiOutMode;
    for (int s = 0; s < 4; ++s) {
        const SetupOptions& o = st.options[s];
        r->active[s] = o.active;
        r->midiIn[s] = o.midiIn;
        r->midiOut[s] = o.midiOut;
        r->disableSysX[s] = o.sysexOff;
        // The name pointers belong to the caller and may be null; one that is set must point to at
        // least 260 bytes.
        if (r->setupName[s]) std::snprintf(r->setupName[s], 260, "%s", o.name);
        std::memcpy(r->startupFile[s], o.startupFile, sizeof r->startupFile[s]);
    }
    // Told to the program when the dialog's step is over: the program re-opens its MIDI
    // inputs on it, and closing an input waits for a callback that may be waiting for
    // the library lock this step holds.
    st.dialog.applyPending = st.dialog.okFlag ? 2 : 1;
}

// Stores the last message received in the selected function. In 14-bit mode the pair's second
// message and the four mask and send words are stored first, then the first message in the same
// way as in normal mode. The messages come from the dialog state, not from the monitor's text
// fields.
void OnLearn() {
    PanelState& st = S();
    ControllerFunction* f = GetFunctionEntry(SelectedFunction(), InTrack(), Edited());
    // The setup counts as changed as soon as Learn is used, even when no function is found for the
    // selection.
    st.dialog.saved = false;
    if (!f) return;
    if (st.fourteenBit) {
        const ShortKey k = NormalizeLearnedMessage(st.dialog.second.status, st.dialog.second.data1, st.dialog.second.value);
        f->status2 = k.status;
        f->data1b = k.data1;
        f->data2b = k.value;
        // Reads a field as up to three hex bytes, with blanks removed, and packs them with the
        // status lowest: status 0xB0, data 0x07 and 0x7F give 0x7F07B0.
        auto word = [](int32_t id) {
            std::string t = GetText(id);
            t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
            const MessageBytes m = ParseHexMessage(t.c_str());
            return static_cast<uint32_t>(m.status | (m.data1 << 8) | (m.data2 << 16));
        };
        f->mask1 = word(kMask1);
        f->mask2 = word(kMask2);
        f->send1 = word(kSend1);
        f->send2 = word(kSend2);
    }
    const ShortKey k = NormalizeLearnedMessage(st.dialog.last.status, st.dialog.last.data1, st.dialog.last.value);
    f->status = k.status;
    f->data1 = k.data1;
    f->data2 = k.value;
    ShowLearnedMessage();
}

void OnForget() {
    if (ControllerFunction* f = GetFunctionEntry(SelectedFunction(), InTrack(), Edited())) f->status = f->data1 = f->data2 = 0;
    ShowLearnedMessage();
}

// Prepares the state and fills the controls once per opening. The order matters: the record is
// applied first, then the working copy is built, then the ranges are set, and the controls are
// filled last because they read all of these.
void InitDialog() {
    PanelState& st = S();
    ApplyInitStruct(st.dialog.record);
    for (int s = 0; s < 4; ++s) st.options[s].sysexOff = st.dialog.record->disableSysX[s] ? 1 : 0;
    st.dialog.working = st.activeRecord;
    // The copied function table is emptied before it is built anew, so that no entry of the active
    // record shows through in the working copy.
    for (ControllerFunction& f : st.dialog.working.table) f = ControllerFunction{};
    BuildFunctionTable(st.dialog.working, -1);
    static const char* const modes[] = {"Deactivate", "Normal Send", "Normal Send + Send Incoming Back"};
    for (const char* m : modes) Msg(kOutMode, pw::CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(m));
    // Kept so that Cancel can put the first setup's profile name back and reload it.
    std::snprintf(st.dialog.setupAName, sizeof st.dialog.setupAName, "%s", st.options[0].name);
    st.editedSetup = 0;
    // "in Track:" 0 to 31, "Track Number:" 1 to 32, "Track Offset:" -32 to 32.
    st.dialog.inTrackMin = 0, st.dialog.inTrackMax = 31;
    st.dialog.countMin = 1, st.dialog.countMax = 32;
    st.dialog.offsetMin = -32, st.dialog.offsetMax = 32;
    RefreshPage();
    FillFunctionList();
    OnFunctionChanged();
    // Set after the controls are filled, so that a freshly opened dialog counts as unchanged.
    st.dialog.saved = true;
    st.dialog.advanced = false;
    ShowAdvanced();
    ShowFourteen();
}

// Switches to another setup. The index must change first, as everything after it works on the
// edited setup; the profile is then loaded as if chosen, without the question about saving.
void Page(int32_t setup) {
    S().editedSetup = setup;
    RefreshPage();
    OnControllerChanged(false);
}

void OnCommand(int32_t id, int32_t code) {
    PanelState& st = S();
    switch (id) {
    case kMain: case kExt1: case kExt2: case kExt3:
        // The four page buttons map to the setup indexes 0 to 3.
        if (code == pw::BN_CLICKED) Page(id == kMain ? 0 : id == kExt1 ? 1 : id == kExt2 ? 2 : 3);
        return;
    case kController:
        if (code == pw::CBN_SELCHANGE) OnControllerChanged(true);
        return;
    case kMidiIn:
    case kMidiOut:
        // The position in the list is the device number, as FillDeviceLists expects.
        if (code == pw::CBN_SELCHANGE) (id == kMidiIn ? EditedOptions().midiIn : EditedOptions().midiOut) = Selected(id);
        return;
    case kActive: EditedOptions().active = Checked(kActive) ? 1 : 0; return;
    case kSysexOff: EditedOptions().sysexOff = Checked(kSysexOff) ? 1 : 0; return;
    case kOffset:
        // Each change is stored at once, brought into range, while the text stays as typed. It is
        // corrected when the field is left, so that a half-typed number such as "-" is not
        // replaced under the user's hands.
        if (code == pw::EN_CHANGE) EditedOptions().trackOffset = NumberIn(kOffset, st.dialog.offsetMin, st.dialog.offsetMax);
        if (code == pw::EN_KILLFOCUS) SettleNumber(kOffset);
        return;
    case kCount:
        if (code == pw::EN_CHANGE) {
            const int32_t count = NumberIn(kCount, st.dialog.countMin, st.dialog.countMax);
            EditedOptions().trackCount = count;
            const ControllerFunction* f = FindFunctionForTrack(SelectedFunction(), 0);
            const bool perTrack = f && IsPerTrackFamily(f->id);
            // A smaller track count also narrows the track field. With a count of 8 the highest
            // track is 7, so a typed 8 or more is replaced by 7 below. The limit is set first
            // because rewriting the field makes it be read again.
            if (perTrack) st.dialog.inTrackMax = count - 1;
            Enable(kInTrack, perTrack);
            double typed = 0;
            if (ReadNumber(kInTrack, &typed) && typed >= count) ShowNumber(kInTrack, count - 1);
        }
        if (code == pw::EN_KILLFOCUS) SettleNumber(kCount);
        return;
    case kStartup:
        if (code == pw::EN_CHANGE)
            std::snprintf(EditedOptions().startupFile, sizeof EditedOptions().startupFile, "%s", GetText(kStartup).c_str());
        return;
    case kOutMode:
        if (code == pw::CBN_SELCHANGE) {
            EditedOptions().midiOutMode = Selected(kOutMode);
            st.dialog.saved = false;
        }
        return;
    case kFunction:
        if (code == pw::CBN_SELCHANGE) OnFunctionChanged();
        return;
    case kInTrack:
        // Another track of the same function has its own message, so the display follows each
        // keystroke.
        if (code == pw::EN_CHANGE) ShowLearnedMessage();
        if (code == pw::EN_KILLFOCUS) SettleNumber(kInTrack);
        return;
    case kLearn: OnLearn(); return;
    case kForget: OnForget(); return;
    case kButtonUp:
        if (ControllerFunction* f = GetFunctionEntry(SelectedFunction(), InTrack(), Edited())) {
            f->alt = Checked(kButtonUp) ? 1 : 0;
            st.dialog.saved = false;
        }
        return;
    case kFourteen:
        st.fourteenBit = Checked(kFourteen);
        ShowFourteen();
        return;
    case kAdvanced: OnAdvancedOptions(); return;
    case kApply:
        st.dialog.okFlag = false;
        ApplyToInitStruct();
        return;
    case 1:  // OK
        st.dialog.okFlag = true;
        ApplyToInitStruct();
        if (Sv().endDialog) Sv().endDialog(st.dialog.window, 1);
        return;
    case 2:  // Cancel
        // The first setup's old name is restored before the reload, which depends on it; then the
        // working copy is taken from the active record again, dropping what was learned since.
        std::snprintf(st.options[0].name, sizeof st.options[0].name, "%s", st.dialog.setupAName);
        LoadSetupProfiles();
        st.dialog.working = st.activeRecord;
        if (Sv().endDialog) Sv().endDialog(st.dialog.window, 2);
        return;
    case kOpenSetup: OnOpenSetup(); return;
    case kSaveSetup: OnSaveSetup(); return;
    case kSaveSetupAs: OnSaveSetupAs(); return;
    default: return;
    }
}

// Packs a colour with red in the lowest byte, as Windows expects: red 255, green 128 and blue 0
// give 0x0080FF.
constexpr uint32_t SetupDialogRgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// The dialog, its texts and buttons on grey; the "Options" caption white on dark grey;
// the edit fields on the window colour; drop lists keep the system's colours.
intptr_t SetupDialogColours(uint32_t msg, uintptr_t dc, intptr_t control) {
    const PanelHostServices& sv = Sv();
    // A result of 0 leaves the colours to the system, here and for messages not handled below.
    if (!sv.solidBrush || !sv.setDcColours) return 0;
    const uint32_t grey = SetupDialogRgb(192, 192, 192), dark = SetupDialogRgb(124, 124, 124), black = 0;
    switch (msg) {
    case pw::WM_CTLCOLORDLG:
        return sv.solidBrush(grey);
    case pw::WM_CTLCOLORSTATIC:
        // Captions are told apart by control id; the other static texts share the colours of the
        // buttons.
        if (sv.controlId && sv.controlId(control) == kOptionsCaption) {
            sv.setDcColours(dc, SetupDialogRgb(255, 255, 255), dark);
            return sv.solidBrush(dark);
        }
        [[fallthrough]];
    case pw::WM_CTLCOLORBTN:
        sv.setDcColours(dc, black, grey);
        return sv.solidBrush(grey);
    case pw::WM_CTLCOLOREDIT: {
        const uint32_t window = sv.windowColour ? sv.windowColour() : SetupDialogRgb(255, 255, 255);
        sv.setDcColours(dc, black, window);
        return sv.solidBrush(window);
    }
    default: return 0;
    }
}

// Handles one message and returns nonzero for those it took care of. Colour requests are answered
// first because they need neither the dialog state nor the monitor; their w is the drawing context
// and l the control.
intptr_t SetupDialogStep(void* window, uint32_t msg, uintptr_t w, intptr_t l) {
    if (msg == pw::WM_CTLCOLORDLG || msg == pw::WM_CTLCOLORSTATIC || msg == pw::WM_CTLCOLORBTN ||
        msg == pw::WM_CTLCOLOREDIT)
        return SetupDialogColours(msg, w, l);
    PanelState& st = S();
    if (msg == pw::WM_INITDIALOG) {
        st.dialog.window = window;
        InitDialog();
        return 1;
    }
    // The window is stored on WM_INITDIALOG, so notifications sent by controls before that moment
    // do not match it and are ignored.
    if (msg == pw::WM_VSCROLL && st.dialog.window == window && Sv().controlId) {
        const int32_t spin = Sv().controlId(l);
        if (spin == kOffsetSpin || spin == kCountSpin || spin == kInTrackSpin) {
            FlushMonitor();
            OnSpin(spin, static_cast<int32_t>(w & 0xFFFF));
            return 1;
        }
        return 0;
    }
    if (msg == pw::WM_COMMAND && st.dialog.window == window) {
        // The monitor is brought up to date before the command runs, so that the fields show the
        // message a Learn would store. The low word holds the control id, the high word the
        // notification code.
        FlushMonitor();
        OnCommand(static_cast<int32_t>(w & 0xFFFF), static_cast<int32_t>((w >> 16) & 0xFFFF));
        return 1;
    }
    return 0;
}

// Each step runs under the library lock; an Apply or OK it made is told to the program
// after the outermost step has let go of the lock.
intptr_t SetupDialogProc(void* window, uint32_t msg, uintptr_t w, intptr_t l, void*) {
    PanelState& st = S();
    intptr_t result = 0;
    int32_t apply = 0;
    {
        const PanelLock g;
        // Setting a control's text can send a notification that enters this procedure again before
        // the outer step has finished. The depth counts these nested steps, and a pending Apply is
        // taken out by the one that brings it back to 0.
        ++st.dialog.procDepth;
        result = SetupDialogStep(window, msg, w, l);
        if (--st.dialog.procDepth == 0) {
            apply = st.dialog.applyPending;
            st.dialog.applyPending = 0;
        }
    }
    // The message carries 1 for OK and 0 for Apply. It is sent from the local copy, outside the
    // block that holds the lock.
    if (apply) NotifyHost(kPanelApplyMessage, apply == 2 ? 1 : 0);
    return result;
}

// Valid for a status from 0x80 to 0xFF, which FlushMonitor checks beforehand. The upper four bits
// choose the name: 0x93 gives 9 - 8 = 1, "Note On".
const char* MessageKind(int32_t status) {
    static const char* const kinds[] = {"Note Off", "Note On", "Polyphonic Pressure", "Control Change",
                                        "Program Change", "Channel Pressure", "Pitch Bend", "MIDI Message"};
    return kinds[(status >> 4) - 8];
}

}  // namespace

// A short message while the dialog is open (any thread): kept for the monitor, which
// the dialog's thread shows at its next step.
void DescribeMidiMessage(int32_t status, int32_t data1, int32_t data2) {
    PanelState& st = S();
    st.dialog.last = ShortKey{status, data1, data2, 0};
    st.dialog.monitorPending = true;
}

// In 14-bit mode the newest message is the pair's second half.
void OnMonitorSecondMessage(int32_t status, int32_t data1, int32_t data2) {
    PanelState& st = S();
    st.dialog.second = ShortKey{status, data1, data2, 0};
    st.dialog.monitorPending = true;
}

// Entry point for incoming short messages. In 14-bit mode the two stored messages form a sliding
// pair: after A and then B, last holds A and second holds B, which is the order in which OnLearn
// stores them.
void MonitorMidiMessage(int32_t status, int32_t data1, int32_t data2) {
    PanelState& st = S();
    if (st.fourteenBit) {
        // The main monitor shows the message before the newest, the additional fields it.
        const ShortKey previous = st.dialog.second;
        DescribeMidiMessage(previous.status, previous.data1, previous.value);
        OnMonitorSecondMessage(status, data1, data2);
    } else {
        DescribeMidiMessage(status, data1, data2);
    }
}

// Shows the stored messages in the monitor fields. Without a window the pending mark is kept;
// otherwise it is cleared before the fields are written, so a nested step does not show the same
// message again.
void FlushMonitor() {
    PanelState& st = S();
    if (!st.dialog.window || !st.dialog.monitorPending) return;
    st.dialog.monitorPending = false;
    const ShortKey& m = st.dialog.last;
    Text(kHexStatus, Hex("%x", static_cast<uint32_t>(m.status)));
    Text(kHexData1, Hex("%x", static_cast<uint32_t>(m.data1)));
    Text(kHexData2, Hex("%x", static_cast<uint32_t>(m.value)));
    // A value outside 0x80 to 0xFF is no status byte and has no entry in the name table.
    if (m.status < 0x80 || m.status > 0xFF) Text(kStatus, Hex("unknown %x", static_cast<uint32_t>(m.status >> 4)));
    else Text(kStatus, MessageKind(m.status));
    // The lower four bits hold the channel counted from 0, shown from 1: 0xB2 is channel 3.
    Text(kChannel, std::to_string((m.status & 0x0F) + 1));
    Text(kData1, std::to_string(m.data1));
    Text(kData2, std::to_string(m.value));
    if (st.fourteenBit) {
        const ShortKey& s = st.dialog.second;
        Text(kSecondStatus, Hex("%x", static_cast<uint32_t>(s.status)));
        Text(kSecondData1, Hex("%x", static_cast<uint32_t>(s.data1)));
        Text(kSecondData2, Hex("%x", static_cast<uint32_t>(s.value)));
    }
}

// A SysEx message while the dialog is open: five in a row that differ in one byte
// teach the selected function that message with its variable byte.
void OnLearnSysEx(const uint8_t* bytes, int32_t n) {
    PanelState& st = S();
    int32_t start = 0;
    // The last 0xF0 in the buffer counts as the start, so anything before it is dropped: with 0xF0
    // at positions 0 and 4 of 10 bytes, the 6 bytes from position 4 are used. Messages longer than
    // 32 bytes are ignored and leave the candidate as it was.
    for (int32_t i = 0; i < n; ++i)
        if (bytes[i] == 0xF0) start = i;
    const int32_t len = n - start;
    if (len <= 0 || len > 32) return;
    SysExRecord& c = st.dialog.candidate;
    // A message of the same length that fits the candidate extends the run; any other becomes the
    // new candidate with a count of 1. The first message and four fitting ones thus reach the 5
    // needed below.
    if (c.length == len && MatchSysExPattern(bytes + start, len, c) >= 0) {
        ++st.dialog.candidateCount;
    } else {
        c = SysExRecord{};
        c.length = len;
        std::memcpy(c.bytes, bytes + start, static_cast<size_t>(len));
        st.dialog.candidateCount = 1;
    }
    if (st.dialog.candidateCount >= 5) {
        // The pattern goes to track 0 of the function that was selected last. The count restarts
        // even if no function is found, so a further five messages are needed for the next
        // attempt.
        if (ControllerFunction* f = FindFunctionForTrack(st.dialog.selectedId, 0)) {
            f->sysex = c;
            f->sysex.flags = 0;
        }
        st.dialog.candidateCount = 0;
    }
}

CQorFileDialog::CQorFileDialog(int32_t mode, const char* title, const char* filter, std::string folder, std::string name,
                               int32_t filterIndex)
    : mode_(mode), title_(title ? title : ""), filter_(filter ? filter : ""), folder_(std::move(folder)),
      path_(std::move(name)), filterIndex_(filterIndex) {}

// Returns true when a file was chosen; path_ and filterIndex_ change in that case alone, so a
// cancelled dialog leaves the object as it was built.
bool CQorFileDialog::DoModal() {
    char path[1024];
    std::snprintf(path, sizeof path, "%s", path_.c_str());
    const PanelHostServices& sv = Sv();
    int32_t index = filterIndex_;
    int32_t chosen = 0;
    {
        // Modal: the library's lock is let go meanwhile.
        const PanelUnlocked modal;
        // The service that also reports the filter index is preferred. The simpler one leaves the
        // index unchanged and takes 1 for saving (mode 2) and 0 for opening.
        if (sv.runFileDialog)
            chosen = sv.runFileDialog(mode_, title_.c_str(), filter_.c_str(), folder_.c_str(), &index, path, sizeof path);
        else if (sv.chooseFile)
            chosen = sv.chooseFile(mode_ == 2 ? 1 : 0, title_.c_str(), filter_.c_str(), folder_.c_str(), path, sizeof path);
    }
    if (!chosen) return false;
    filterIndex_ = index;
    path_ = path;
    return true;
}

// Runs the file dialog and hands back folder and name separately. Both pointers may be null, and
// they are written just on success. The filter index is kept in the panel state for the next
// dialog.
bool RunFileDialog(int32_t mode, const char* title, std::string* folder, std::string* fileName, const char* filter) {
    PanelState& st = S();
    // Cleared first, so that after a cancel no path from an earlier dialog is left behind.
    st.lastChosenPath.clear();
    std::string start = folder ? *folder : std::string();
    // One closing slash or backslash is removed from the start folder before the dialog gets it.
    if (!start.empty() && (start.back() == '/' || start.back() == '\\')) start.pop_back();
    CQorFileDialog dialog(mode, title, filter, start, fileName ? *fileName : std::string(), st.fileFilterIndex);
    if (!dialog.DoModal()) return false;
    st.fileFilterIndex = dialog.FilterIndex();
    if (fileName) *fileName = FileNameOfPath(dialog.Path());
    if (folder) *folder = FolderOfPath(dialog.Path());
    st.lastChosenPath = dialog.Path();
    return true;
}

// Runs the dialog to its end and returns 1 for OK, 2 for Cancel and -1 if it could not be shown.
// The record must stay valid throughout, since InitDialog reads it and Apply writes to it.
int32_t RunSetupDialog(InitControlPanelStruct* r) {
    PanelState& st = S();
    const PanelHostServices& sv = st.host.services;
    if (!st.host.have || !sv.dialogBox) return -1;
    {
        const PanelLock g;
        st.dialog.record = r;
        st.dialog.window = nullptr;
    }
    // The lock is not held during this call: it lasts as long as the dialog is open, and
    // SetupDialogProc takes the lock for each step by itself.
    const intptr_t result = sv.dialogBox("QorControlPanel", kPanelResourceText, 131, 111, SetupDialogProc, nullptr);
    const PanelLock g;
    // Without a window FlushMonitor does nothing, so messages arriving after the dialog has closed
    // no longer reach its controls.
    st.dialog.window = nullptr;
    st.dialog.record = nullptr;
    return result == 1 ? 1 : result == 2 ? 2 : -1;
}

}  // namespace qpanel
