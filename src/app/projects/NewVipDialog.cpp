// The new virtual project dialog (template 127).
#include "app/projects/NewVipDialog.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "fxdialogs/FxPresets.h"
#include "mixer/routing/MixerSetup.h"
#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/FolderBrowser.h"
#include "app/projects/NewProject.h"
#include "app/projects/ProjectInformation.h"
#include "app/settings/Settings.h"
#include "app/shell/Qor4App.h"
#include "engine/EngineSettings.h"
#include "engine/files/Paths.h"
#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;

namespace {

// Runs the dialog that gathers name, folder, tracks, length, rate and setups for a new virtual
// project. NewVipProc finds its CNewVip through DWLP_USER and hands every command to a helper that
// moves values between the controls and that object. The base folder is not kept in the object: it
// lives in the settings and in the engine settings, which are written together as soon as a folder
// is picked, so Cancel does not take it back. RefreshPath then rebuilds the shown path from base
// folder and name, and nameTyped decides whether the name is part of it.
constexpr int kHistoryCommand = 34000;
// Entry 0 of the template list. TemplateChosen recognises "no template" by the index alone, so
// this has to stay in front of the file names.
constexpr const char* kNoTemplate = "  -----";
const char* const kRates[] = {"22050", "32000", "44100", "48000", "88200", "96000"};
// The position in the array is the value of trackChoice, and 4 is the custom count that the
// kNvCustomTracks case sets by number.
const int kTrackButtons[] = {kNvTrack1, kNvTrack2, kNvTrack4, kNvTrack8, kNvTrackCustom};
// The position is the value of lengthChoice, in the order NewProjectLength expects: 0, 1 and 2 are
// fixed lengths, 3 the custom minutes.
const int kLengthButtons[] = {kNvLength1, kNvLength10, kNvLength60, kNvLengthCustom};
// What a template file decides: these controls are off while one is chosen.
const int kTemplateDecides[] = {kNvTrack1,        kNvTrack2,          kNvTrack4,       kNvTrack8,
                                kNvTrackCustom,   kNvCustomTracks,    kNvLength1,      kNvLength10,
                                kNvLength60,      kNvLengthCustom,    kNvCustomMinutes, kNvMinutesLabel,
                                kNvMixerSetup,    kNvProjectOptions};

// Characters a file name may not hold, besides the dot the subfolder name drops.
bool Forbidden(char c) { return c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|'; }

// Reads up to the first character that is not part of a number: "48000 Hz" gives 48000, an empty
// text or one that starts with letters gives 0.
int32_t LeadingNumber(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

// Set around the dialog's own writes to the two fields. Writing an edit control's text raises
// EN_CHANGE during the call, and NewVipProc would otherwise take it for typing; from the name
// field that would call RefreshPath again from within itself.
bool g_writingName = false;
bool g_writingPath = false;

// Width of a text in a control's font.
int32_t ControlTextWidth(pw::HWND control, const std::string& text) {
    plat::gfx::DC dc;
    const auto font = reinterpret_cast<plat::gfx::HFONT>(pw::SendMessage(control, pw::WM_GETFONT, 0, 0));
    // A control that was never given a font answers WM_GETFONT with null. Without a font selected
    // the text would be measured in the DC's default one.
    dc.SelectObject(font ? font
                         : static_cast<plat::gfx::HFONT>(plat::gfx::GetStockObject(plat::gfx::ANSI_VAR_FONT)));
    return dc.GetTextExtent(text).cx;
}

}  // namespace

std::string CNewVip::ShortenedPath(pw::HWND field, const std::string& shown) {
    pw::RECT area{};
    // The formatting rectangle is the part that text can fill; it is narrower than the window when
    // the control has borders or margins.
    pw::SendMessage(field, pw::EM_GETRECT, 0, reinterpret_cast<pw::LPARAM>(&area));
    const int32_t width = area.right - area.left;
    if (shown.empty() || ControlTextWidth(field, shown) <= width) return shown;
    // The first character still visible with the field scrolled to its end.
    size_t tail = 1;
    while (tail < shown.size() && ControlTextWidth(field, shown.substr(tail)) > width) ++tail;
    // The drive stays in front ("C:\..."); a path of this machine keeps its root ("/...").
    const std::string head = shown.size() > 1 && shown[1] == ':' ? shown.substr(0, 1) + ":\\..." : shown.substr(0, 1) + "...";
    std::string text = head + shown.substr(tail) + " ";
    while (tail < shown.size() && ControlTextWidth(field, text) > width) text = head + shown.substr(++tail) + " ";
    return text;
}

namespace {

// Writes every button of the group, so a choice of -1 clears them all.
void SetRadio(pw::HWND dlg, const int* ids, int count, int chosen) {
    for (int i = 0; i < count; ++i) pw::CheckDlgButton(dlg, ids[i], i == chosen ? 1 : 0);
}
// Returns -1 when no button is set, which SetRadio turns back into an empty group.
int GetRadio(pw::HWND dlg, const int* ids, int count) {
    for (int i = 0; i < count; ++i)
        if (pw::IsDlgButtonChecked(dlg, ids[i])) return i;
    return -1;
}

// The counterpart of TakeControls. Name and path are left out because RefreshPath and Init write
// those under the guard flags.
void SetControls(pw::HWND dlg, CNewVip* d) {
    SetRadio(dlg, kTrackButtons, 5, d->trackChoice);
    SetRadio(dlg, kLengthButtons, 4, d->lengthChoice);
    pw::SetDlgItemText(dlg, kNvCustomTracks, std::to_string(d->customTracks).c_str());
    pw::SetDlgItemText(dlg, kNvCustomMinutes, std::to_string(d->customMinutes).c_str());
    pw::SetDlgItemText(dlg, kNvRate, std::to_string(d->rate).c_str());
    pw::CheckDlgButton(dlg, kNvSubfolder, d->subfolder ? 1 : 0);
}

// Takes the fields from the controls; false (with the range message) when a number
// is outside its range.
bool TakeControls(pw::HWND dlg, CNewVip* d, bool validate) {
    // The choices, minutes, name and subfolder are stored before anything is checked, so they have
    // changed even when the result is false; rate and customTracks then keep their former values.
    d->trackChoice = GetRadio(dlg, kTrackButtons, 5);
    d->lengthChoice = GetRadio(dlg, kLengthButtons, 4);
    const int32_t rate = LeadingNumber(pw::GetDlgItemString(dlg, kNvRate));
    const int32_t tracks = LeadingNumber(pw::GetDlgItemString(dlg, kNvCustomTracks));
    d->customMinutes = LeadingNumber(pw::GetDlgItemString(dlg, kNvCustomMinutes));
    d->name = pw::GetDlgItemString(dlg, kNvName);
    d->subfolder = pw::IsDlgButtonChecked(dlg, kNvSubfolder) != 0;
    // Returns false in every case so that a failed check can leave with it directly. The focus
    // moves only after the message is closed, onto the field to correct.
    auto range = [&](int id, int32_t low, int32_t high) {
        char text[128];
        std::snprintf(text, sizeof text, "Please enter an integer between %d and %d.", static_cast<int>(low),
                      static_cast<int>(high));
        pw::MessageBox(dlg, text, "Qorvane", pw::MB_OK);
        pw::SetFocus(pw::GetDlgItem(dlg, id));
        return false;
    };
    // Both limits are part of the range. Without validate any number goes through, such as 0 for
    // an empty rate field.
    if (validate && (rate < 8000 || rate > 500000)) return range(kNvRate, 8000, 500000);
    if (validate && (tracks < 0 || tracks > 1024)) return range(kNvCustomTracks, 0, 1024);
    d->rate = rate;
    d->customTracks = tracks;
    return true;
}

void TemplateChosen(pw::HWND dlg, CNewVip* d) {
    const intptr_t sel = pw::SendDlgItemMessage(dlg, kNvTemplate, pw::CB_GETCURSEL, 0, 0);
    std::string text;
    // Covers entry 0 and also -1, the answer when nothing is selected; both leave the name empty.
    if (sel > 0) {
        char item[260] = {};
        pw::SendDlgItemMessage(dlg, kNvTemplate, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(sel),
                               reinterpret_cast<pw::LPARAM>(item));
        text = item;
    }
    d->templateName = text;
    for (int id : kTemplateDecides) pw::EnableWindow(pw::GetDlgItem(dlg, id), text.empty());
    // The speaker list needs two conditions, no template and a surround setup. MixerSetupChosen
    // applies the same pair, so the order in which the user picks the two does not matter.
    pw::EnableWindow(pw::GetDlgItem(dlg, kNvSpeakerSetup), text.empty() && d->speakerSetupNeeded);
}

std::string ComboItem(pw::HWND dlg, int id, intptr_t index) {
    // Lets callers pass on a CB_GETCURSEL or search result of -1 without testing it.
    if (index < 0) return {};
    char item[260] = {};
    pw::SendDlgItemMessage(dlg, id, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(item));
    return item;
}

// The first item that begins with the text (case-insensitive), or -1.
intptr_t FirstItemStartingWith(pw::HWND dlg, int id, const std::string& text) {
    // An empty text is a prefix of everything and finds entry 0; an empty list gives -1.
    const intptr_t n = pw::SendDlgItemMessage(dlg, id, pw::CB_GETCOUNT, 0, 0);
    for (intptr_t i = 0; i < n; ++i) {
        const std::string item = ComboItem(dlg, id, i);
        if (item.size() >= text.size() && plat::os::EqualsNoCase(item.substr(0, text.size()), text)) return i;
    }
    return -1;
}

// The speaker list follows the mixer setup: shown and enabled only when the setup
// asks for a surround master.
void MixerSetupChosen(pw::HWND dlg, CNewVip* d) {
    d->mixerSetup = static_cast<int32_t>(pw::SendDlgItemMessage(dlg, kNvMixerSetup, pw::CB_GETCURSEL, 0, 0));
    d->mixerSetupName = ComboItem(dlg, kNvMixerSetup, d->mixerSetup);
    // With no setup selected the name is empty and the file is not asked at all; the speaker list
    // then goes off.
    d->speakerSetupNeeded = !d->mixerSetupName.empty() && ApplyMixerSetupFile(nullptr, d->mixerSetupName, std::string(), true) != 0;
    // -1 clears only the list's selection. d->speakerSetup keeps its index, so the earlier speaker
    // choice returns once a surround setup is picked again.
    const intptr_t shown = d->speakerSetupNeeded ? d->speakerSetup : -1;
    pw::SendDlgItemMessage(dlg, kNvSpeakerSetup, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(shown), 0);
    pw::EnableWindow(pw::GetDlgItem(dlg, kNvSpeakerSetup), d->speakerSetupNeeded && d->templateName.empty());
    d->speakerSetupName = d->speakerSetupNeeded ? ComboItem(dlg, kNvSpeakerSetup, d->speakerSetup) : std::string();
}

void FillPresetLists(pw::HWND dlg, CNewVip* d) {
    FillPresetComboBox(dlg, kNvMixerSetup, "mis", nullptr);
    FillPresetComboBox(dlg, kNvSpeakerSetup, "gss", nullptr);
    const intptr_t mixer = FirstItemStartingWith(dlg, kNvMixerSetup, GetSettings().NewVIPMixerSetup);
    pw::SendDlgItemMessage(dlg, kNvMixerSetup, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(mixer), 0);
    // Has to be set before MixerSetupChosen, which selects this entry and reads its name.
    d->speakerSetup = static_cast<int32_t>(FirstItemStartingWith(dlg, kNvSpeakerSetup, "5_1 ITU"));
    // Called by hand because CB_SETCURSEL sends no CBN_SELCHANGE.
    MixerSetupChosen(dlg, d);
}

void HistoryMenu(pw::HWND dlg, CNewVip* d) {
    pw::SetFocus(pw::GetDlgItem(dlg, kNvName));
    pw::HMENU menu = pw::CreatePopupMenu();
    // The command id carries the index: 34002 stands for history[2].
    for (size_t i = 0; i < d->history.size() && i < 128; ++i)
        pw::AppendMenu(menu, pw::MF_STRING, kHistoryCommand + static_cast<int>(i),
                       plat::os::ShownPath(d->history[i]).c_str());
    pw::RECT r{};
    pw::GetWindowRect(pw::GetDlgItem(dlg, kNvPath), &r);
    const int chosen = pw::TrackPopupMenu(menu, pw::TPM_LEFTALIGN | pw::TPM_RETURNCMD, r.left - 1, r.bottom, dlg);
    pw::DestroyMenu(menu);
    const int index = chosen - kHistoryCommand;
    // A menu closed without a choice returns 0, which becomes -34000 here and ends the function
    // with the folder unchanged.
    if (index < 0 || static_cast<size_t>(index) >= d->history.size()) return;
    // The folder is copied out before RefreshPath runs, since that call moves entries about in the
    // history.
    GetSettings().NewVIPBaseDirectory = d->history[static_cast<size_t>(index)];
    GetEngineSettings().NewVIPBaseDirectory = GetSettings().NewVIPBaseDirectory;
    d->RefreshPath(dlg, d->nameTyped);
}

void ProjectOptions(pw::HWND dlg, CNewVip* d) {
    ProjektInfo* templ = GetTemplateProject(1);
    if (!templ) return;
    // SetControls at the end rewrites the fields from the object, so what the user has entered so
    // far must be taken first. The ranges are left for OK to check.
    TakeControls(dlg, d, false);
    const std::string rate = pw::GetDlgItemString(dlg, kNvRate);
    // The template project carries the rate into the options page and back out again. An empty
    // field counts as 44100 here, where TakeControls stored 0.
    templ->pi_SampleRate = rate.empty() ? 44100 : LeadingNumber(rate);
    // The options page of the template, without switching to other pages.
    ShowProjectInformation(templ, 33927, 1);
    SaveTemplateProject();
    d->rate = templ->pi_SampleRate;
    SetControls(dlg, d);
}

// The folder typed into the File Path field (a path of this machine, "~/...", or one
// relative to the folder shown) becomes the base folder; the field names the project's
// folder, so with the subdirectory ticked a typed path that ends in the project's name
// is that subdirectory and its parent the base.
void TakeTypedPath(pw::HWND dlg, CNewVip* d) {
    // Cleared first, so that the same typing is not taken a second time by OK after the field has
    // lost the focus.
    d->pathTyped = false;
    std::string base = GetSettings().NewVIPBaseDirectory;
    const std::string typed = pw::GetDlgItemString(dlg, kNvPath);
    // A field with only blanks keeps the present base folder.
    if (typed.find_first_not_of(" \t") != std::string::npos) {
        std::string folder = plat::os::TypedPathToWindows(typed, base);
        while (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
        // With the name "Song" and the subfolder ticked, "C:\Music\Song" has its last backslash at
        // 8 and is cut to "C:\Music". Uncut, RefreshPath would add the name again and show
        // "C:\Music\Song\Song".
        const size_t cut = folder.find_last_of('\\');
        if (d->subfolder && !d->name.empty() && cut != std::string::npos &&
            plat::os::EqualsNoCase(folder.substr(cut + 1), d->name))
            folder.resize(cut);
        // Trailing backslashes were removed above, so the base ends in exactly one. An empty
        // result leaves the former base in place.
        if (!folder.empty()) base = folder + '\\';
    }
    GetSettings().NewVIPBaseDirectory = base;
    GetEngineSettings().NewVIPBaseDirectory = base;
    d->RefreshPath(dlg, d->nameTyped);
}

void Init(pw::HWND dlg, CNewVip* d) {
    pw::HWND tmpl = pw::GetDlgItem(dlg, kNvTemplate);
    pw::SendMessage(tmpl, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(kNoTemplate));
    for (const std::string& f : CNewVip::TemplateFiles())
        pw::SendMessage(tmpl, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(f.c_str()));
    pw::SendMessage(tmpl, pw::CB_SETCURSEL, 0, 0);
    // Long template names are read in full in the open list.
    FitComboDropWidth(tmpl);
    // Must come before TemplateChosen, which reads the speakerSetupNeeded worked out here.
    FillPresetLists(dlg, d);
    for (const char* r : kRates) pw::SendDlgItemMessage(dlg, kNvRate, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(r));
    SetControls(dlg, d);
    TemplateChosen(dlg, d);
    // The object is already attached to the window at this point, so an unguarded write would run
    // the EN_CHANGE branch in the middle of the set-up.
    g_writingName = true;
    pw::SetDlgItemText(dlg, kNvName, d->name.c_str());
    g_writingName = false;
    pw::SetFocus(pw::GetDlgItem(dlg, kNvName));
    d->nameTyped = true;
    d->RefreshPath(dlg, true);
}

intptr_t NewVipProc(pw::HWND dlg, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    // Null until WM_INITDIALOG has stored the pointer, which is why that case works with l
    // instead.
    auto* d = reinterpret_cast<CNewVip*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG:
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, l);
            Init(dlg, reinterpret_cast<CNewVip*>(l));
            // 0 tells the dialog manager to leave the focus where Init put it, in the name field.
            return 0;
        case pw::WM_COMMAND: {
            // Controls can send notifications while the dialog is still being created, before the
            // pointer is there.
            if (!d) return 0;
            const int id = pw::LOWORD(w), code = pw::HIWORD(w);
            switch (id) {
                case pw::IDOK:
                    // Enter presses OK without taking the focus from the path field, so no
                    // EN_KILLFOCUS has come and the typed folder is still waiting. It goes before
                    // TakeControls because RefreshPath may clean the name that TakeControls then
                    // reads.
                    if (d->pathTyped) TakeTypedPath(dlg, d);
                    // A number out of range keeps the dialog open.
                    if (!TakeControls(dlg, d, true)) return 1;
                    pw::EndDialog(dlg, pw::IDOK);
                    return 1;
                case pw::IDCANCEL: pw::EndDialog(dlg, pw::IDCANCEL); return 1;
                case kNvName:
                    if (code == pw::EN_CHANGE && !g_writingName) {
                        // Typing a name also ends the state after browsing, in which the path is
                        // shown without it.
                        d->nameTyped = true;
                        d->RefreshPath(dlg, true);
                    }
                    return 1;
                case kNvPath:
                    // Getting the focus swaps the shortened path for the whole one, so that
                    // editing starts from a real folder. Losing it either takes what was typed or
                    // shortens the display again.
                    if (code == pw::EN_CHANGE && !g_writingPath) d->pathTyped = true;
                    else if (code == pw::EN_SETFOCUS) d->RefreshPath(dlg, d->nameTyped);
                    else if (code == pw::EN_KILLFOCUS && d->pathTyped) TakeTypedPath(dlg, d);
                    else if (code == pw::EN_KILLFOCUS) d->RefreshPath(dlg, d->nameTyped);
                    return 1;
                case kNvSubfolder:
                    // Stored first because RefreshPath decides by this field whether the name is
                    // added.
                    d->subfolder = pw::IsDlgButtonChecked(dlg, kNvSubfolder) != 0;
                    d->RefreshPath(dlg, d->nameTyped);
                    return 1;
                case kNvBrowse: {
                    std::string folder = GetSettings().NewVIPBaseDirectory;
                    if (BrowseForFolder(21297, &folder, nullptr, dlg)) {
                        GetSettings().NewVIPBaseDirectory = folder;
                        GetEngineSettings().NewVIPBaseDirectory = folder;
                        // The browsed folder is the project's own until the name is
                        // edited again.
                        d->nameTyped = false;
                        d->RefreshPath(dlg, false);
                    }
                    return 1;
                }
                case kNvHistory: HistoryMenu(dlg, d); return 1;
                case kNvTrack1: case kNvTrack2: case kNvTrack4: case kNvTrack8: case kNvTrackCustom:
                    if (plat::os::EqualsNoCase(pw::GetDlgItemString(dlg, kNvName), "NEW_LR.VIP"))
                        pw::SetDlgItemText(dlg, kNvName, "NEW.VIP");
                    return 1;
                case kNvCustomTracks:
                    if (code == pw::EN_KILLFOCUS) {
                        // The order matters: TakeControls sets trackChoice from the buttons, and
                        // only then is it replaced by 4. Leaving the field thus selects the custom
                        // count, and SetControls shows the number as it was read, "12x" as 12.
                        TakeControls(dlg, d, false);
                        d->trackChoice = 4;
                        SetControls(dlg, d);
                    }
                    return 1;
                case kNvTemplate:
                    if (code == pw::CBN_SELCHANGE) TemplateChosen(dlg, d);
                    return 1;
                case kNvMixerSetup:
                    if (code == pw::CBN_SELCHANGE) MixerSetupChosen(dlg, d);
                    return 1;
                case kNvSpeakerSetup:
                    if (code == pw::CBN_SELCHANGE) {
                        d->speakerSetup = static_cast<int32_t>(pw::SendDlgItemMessage(dlg, kNvSpeakerSetup, pw::CB_GETCURSEL, 0, 0));
                        d->speakerSetupName = ComboItem(dlg, kNvSpeakerSetup, d->speakerSetup);
                    }
                    return 1;
                case kNvProjectOptions: ProjectOptions(dlg, d); return 1;
                default: return 0;
            }
        }
        default: return 0;
    }
}

}  // namespace

CNewVip::CNewVip() {
    CQor4App& app = GetQor4App();
    // The clamp bounds the loop whatever number is stored; a negative count reads nothing.
    const int32_t count = std::clamp(app.GetProfileInt("NewVIP", "HistoryCount", 0), 0, 1000);
    for (int32_t i = 0; i < count && history.size() < kNewVipHistoryMax; ++i) {
        const std::string key = "History" + std::to_string(i);
        std::string folder = app.GetProfileString("NewVIP", key.c_str(), "");
        // Empty entries and those of 260 characters or more are skipped, and the ones after them
        // move up.
        if (!folder.empty() && folder.size() < 260) history.push_back(folder);
    }
}

// The history is written whenever the object goes away, after Cancel too. Entries are numbered
// anew from 0; higher keys of a longer earlier list may remain but lie beyond the stored count.
CNewVip::~CNewVip() {
    CQor4App& app = GetQor4App();
    app.WriteProfileInt("NewVIP", "HistoryCount", static_cast<int32_t>(history.size()));
    for (size_t i = 0; i < history.size(); ++i)
        app.WriteProfileString("NewVIP", ("History" + std::to_string(i)).c_str(), history[i].c_str());
}

int CNewVip::DoModal(pw::HWND owner) {
    // The object travels as the dialog's parameter to WM_INITDIALOG. The call returns only after
    // the dialog has closed, so the stored pointer stays valid throughout.
    const intptr_t r = plat::res::DialogBoxParam(kNewVipTemplate, owner, &NewVipProc, reinterpret_cast<pw::LPARAM>(this));
    // Any other result, such as -1 when the dialog cannot be created, counts as Cancel.
    return r == pw::IDOK ? pw::IDOK : pw::IDCANCEL;
}

// Builds the project's folder, moves the base to the front of the history and updates the field.
// Base "C:\Audio" and name "My.Song?" give "C:\Audio\MySong"; without the name the result is
// "C:\Audio\", with its backslash. With a null dlg the name comes from the object and no control
// is touched.
std::string CNewVip::RefreshPath(pw::HWND dlg, bool useName) {
    std::string base = GetSettings().NewVIPBaseDirectory;
    if (base.empty() || base.back() != '\\') base += '\\';
    std::string path = base;
    if (useName && subfolder) {
        const std::string typed = dlg ? pw::GetDlgItemString(dlg, kNvName).substr(0, 255) : name;
        std::string clean;
        for (char c : typed)
            if (c != '.' && !Forbidden(c)) clean += c;
        if (clean != typed && dlg) {
            // The cleaned name goes back into the field; the beep says a character went.
            g_writingName = true;
            pw::SetDlgItemText(dlg, kNvName, clean.c_str());
            g_writingName = false;
            // Replacing the text puts the caret at the start; it goes back to the end so that
            // typing can continue.
            pw::SendDlgItemMessage(dlg, kNvName, pw::EM_SETSEL, clean.size(), clean.size());
            pw::MessageBeep(0);
        }
        name = clean;
        path += clean;
    }
    // Removing the folder before inserting it keeps the list free of duplicates, ignoring case,
    // with the latest in front. The base is remembered, not the path, so project names stay out of
    // the history.
    std::erase_if(history, [&](const std::string& h) { return plat::os::EqualsNoCase(h, base); });
    history.insert(history.begin(), base);
    if (history.size() > kNewVipHistoryMax) history.resize(kNewVipHistoryMax);
    if (dlg) {
        // Shown as this machine names the folder, shortened in front to fit the field
        // while the field is not being typed into (then it holds the whole path).
        pw::HWND field = pw::GetDlgItem(dlg, kNvPath);
        const std::string whole = plat::os::ShownPath(path);
        const std::string shown = pw::GetFocus() == field ? whole : ShortenedPath(field, whole);
        // Unguarded, this write would set pathTyped, and the shortened text with its "..." would
        // later be taken for a folder the user typed.
        g_writingPath = true;
        pw::SetDlgItemText(dlg, kNvPath, shown.c_str());
        g_writingPath = false;
        // The caret at the end scrolls the field to the last folders of the path.
        pw::SendDlgItemMessage(dlg, kNvPath, pw::EM_SETSEL, shown.size(), shown.size());
    }
    return path;
}

namespace {
std::string g_templateFolder;
}

std::string CNewVip::TemplateFolder() {
    // A folder set through SetTemplateFolder wins; when it is empty, "Templates\" of the program
    // folder applies.
    if (!g_templateFolder.empty()) return g_templateFolder;
    std::string folder;
    JoinPath(plat::os::ProgramFolderWin(), "Templates\\", &folder);
    return folder;
}

void CNewVip::SetTemplateFolder(const std::string& folder) {
    g_templateFolder = folder;
    // Both sources give a folder ending in a backslash. Setting an empty folder brings back the
    // default.
    if (!g_templateFolder.empty() && g_templateFolder.back() != '\\') g_templateFolder += '\\';
}

std::vector<std::string> CNewVip::TemplateFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a folder that is missing or cannot be opened yields an empty list
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(plat::os::ToLocalPath(folder), ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string file = entry.path().filename().string();
        // The length is tested first because size() - 4 would wrap around for a shorter name.
        if (file.size() < 4 || !plat::os::EqualsNoCase(file.substr(file.size() - 4), ".vip")) continue;
        const std::string stem = file.substr(0, file.size() - 4);
        // Left out of the choices, whatever its case: it is the hidden project that
        // GetTemplateProject loads.
        if (plat::os::EqualsNoCase(stem, "Template")) continue;
        names.push_back(stem);
    }
    // Directory order is unspecified. The comparison is by character code, so "Zoo" comes before
    // "band".
    std::sort(names.begin(), names.end());
    return names;
}
