// The offline convolution dialog ("Convolution") and the processing of a window
// with the chosen impulse response.
#include "fxdialogs/reverb/ConvolutionDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DSP/restore/ProjectChannels.h"
#include "DSP/convolution/ImpulseResponseShaping.h"
#include "audio/play/PlayControl.h"
#include "audio/sync/SyncState.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/samples/VPointer.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/reverb/ReverbHooks.h"
#include "platform/dsp/Filters.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/dialog/BK_DialogSkin.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"

namespace pw = plat::win;

// Lets the user pick an open wave project as impulse response and convolves a project's window
// with it offline. The dialog edits its own copy of the run-wide settings; OK and preview store
// that copy and the chosen response globally, because the processing takes its inputs from there
// and not from its arguments. The processing turns result level and dry share into two factors,
// filters channel by channel in blocks and writes each channel back when it is complete. Setup
// files and preset buttons feed the same copy, and the controls are then redrawn from it.
ProjektInfo* ConvolutionImpulseResponse = nullptr;

// The first column is the button's control id, the second the preset number. So button 317 is
// preset 3: -5 dB, 55 percent dry, late 10, early 95, length 20, high 0, low 30. Number 0 must
// stay free, since it means that no preset matches, and the values have to lie within the ranges
// the dialog checks on OK.
const ConvolutionPreset kConvolutionPresets[6] = {
    {316, 2, -5, 60, 40, 80, 80, 10, 10}, {317, 3, -5, 55, 10, 95, 20, 0, 30}, {318, 4, 0, 0, 95, 80, 90, 50, 0},
    {325, 5, -5, 50, 100, 100, 100, 0, 0}, {327, 6, -8, 70, 90, 50, 100, 0, 0}, {328, 7, -5, 65, 95, 30, 100, 10, 10}};

namespace {

constexpr int kCvSampleList = 319, kCvResultEdit = 248, kCvResultFader = 883, kCvDryEdit = 1751, kCvDryFader = 882;
constexpr int kCvPreview = 3, kCvCopy = 306, kCvCrossfade = 4054, kCvPresetList = 879;
constexpr int kCvLoad = 190, kCvSave = 191, kCvDelete = 194;
// Hall edits and their hidden scroll bars.
struct HallControl {
    // The value runs from lo to hi, while the bar's position runs from 0 to hi - lo.
    int edit, bar, lo, hi;
    int32_t ConvolutionSettings::*field;
};
// Display, typing, scrolling and the range check on OK go through this table, so a changed range
// takes effect in each of them. The length starts at 20, which gives its bar 80 steps instead of
// 100.
constexpr HallControl kCvHall[5] = {{251, 305, 0, 100, &ConvolutionSettings::late},
                                  {303, 253, 0, 100, &ConvolutionSettings::early},
                                  {304, 256, 20, 100, &ConvolutionSettings::length},
                                  {254, 255, 0, 100, &ConvolutionSettings::high},
                                  {258, 257, 0, 100, &ConvolutionSettings::low}};
// The same bit is used in two separate words: the undo flags for the copy box and the destructive
// crossfade flags for the crossfade box.
constexpr uint32_t kCvOptionBit = 1u << 15;
constexpr int kCvNoSampleText = 210, kCvUnsavedText = 220, kCvTitleText = 203;
constexpr const char* kCvFilter = "(*.cvl)|*.cvl|(*.*)|*.*||";

// Gives an empty string instead of null for an unknown id, so the result can go straight into a
// std::string or a list box message.
const char* CvRes(int id) {
    const char* t = plat::res::FindString(id);
    return t ? t : "";
}

std::string CvComboText(pw::HWND combo, int index) {
    // CB_GETLBTEXT takes no buffer size, so entries have to stay below 300 characters. The zeroed
    // buffer makes a failed request come back as an empty string.
    char buf[300] = {};
    pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(buf));
    return buf;
}

bool CvSameNoCase(const std::string& a, const std::string& b) {
    // Different lengths settle it at once, and the loop below can index both strings safely by one
    // counter.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The open wave project of that name, or none.
ProjektInfo* OpenProjectNamed(const std::string& name) {
    if (!GI || name.empty()) return nullptr;
    // With duplicate names the first project in the list wins.
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (CvSameNoCase(p->pi_Name, name)) return p;
    return nullptr;
}

// Compares addresses without reading through pi, so it can be asked about a pointer kept from
// earlier whose project may have been closed since.
bool IsOpenWaveProject(const ProjektInfo* pi) {
    if (!GI || !pi) return false;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (p == pi) return true;
    return false;
}

int32_t CvReadWhole(const std::string& file, const char* key, int32_t def) {
    std::string out;
    plat::os::GetPrivateProfileString("Convolution", key, "", out, 64, file);
    char* end = nullptr;
    const long v = std::strtol(out.c_str(), &end, 10);
    // When no digits were read, end still points at the start and the default is used; a missing
    // key takes the same way, as its text is empty. Text after the digits is ignored: "12abc"
    // gives 12.
    return end == out.c_str() ? def : static_cast<int32_t>(v);
}


}  // namespace

ConvolutionSettings& GetConvolutionSettings() {
    // One instance lives for the whole run; dialog, preview and processing share it through the
    // reference.
    static ConvolutionSettings s;
    return s;
}

int32_t MatchConvolutionPreset(const ConvolutionSettings& s) {
    for (const ConvolutionPreset& p : kConvolutionPresets) {
        if (p.number == 6) continue;  // "Long" (the first) is never detected
        // All seven values must agree. -5 dB, dry 50, late, early and length 100, high and low 0
        // give preset 5; with low changed to 1 the result is 0.
        if (s.resultDb == p.resultDb && s.dryShare == p.dry && s.late == p.late && s.early == p.early &&
            s.length == p.length && s.high == p.high && s.low == p.low)
            return p.number;
    }
    return 0;
}

int ReadConvolutionSetup(const std::string& path, ConvolutionSettings* s) {
    if (!s || !plat::os::FileExists(path)) return 0;
    // Clamping comes before the narrowing to 16 bits, so a huge number in the file ends at 20
    // instead of wrapping. Missing keys give -10 dB and 50 percent; the hall values and the preset
    // number are left as they were.
    s->resultDb = static_cast<int16_t>(std::clamp(CvReadWhole(path, "db", -10), -40, 20));
    s->dryShare = std::clamp(CvReadWhole(path, "orig", 50), 0, 100);
    return 1;
}

int WriteConvolutionSetup(const std::string& path, const ConvolutionSettings& s) {
    char t[32];
    std::snprintf(t, sizeof t, "%ld", static_cast<long>(s.resultDb));
    bool ok = plat::os::WritePrivateProfileString("Convolution", "db", t, path);
    std::snprintf(t, sizeof t, "%ld", static_cast<long>(s.dryShare));
    // The second key is not written once the first has failed, and either failure gives 0.
    ok = ok && plat::os::WritePrivateProfileString("Convolution", "orig", t, path);
    return ok ? 1 : 0;
}

// ---- the dialog ----

CDSP3::CDSP3(ProjektInfo* pi, HWND parent) : CBK_BeautyDialog(kConvolutionTemplate, parent), project(pi) {
    ConvolutionSettings& g = GetConvolutionSettings();
    // The first opening of the run starts from the defaults. After that the dialog works on a
    // copy, so edits reach the shared settings through OK or preview and are dropped on Cancel.
    if (!g.initialised) {
        g = ConvolutionSettings{};
        g.initialised = true;
    }
    s = g;
}

void CDSP3::SetFader(int id, int range, int value) {
    HWND f = Item(id);
    if (!f) return;
    // The faders stand upright: the top is the range's end.
    pw::SendMessage(f, pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, range));
    // A trackbar counts from the top, so the value is mirrored: a dry share of 55 in a range of
    // 100 goes to position 45.
    pw::SendMessage(f, pw::TBM_SETPOS, 1, range - std::clamp(value, 0, range));
}

bool CDSP3::OnInitDialog() {
    SetEffectDialogCaption(Handle(), 1, -1);  // " - destructive"
    CBK_BeautyDialog::OnInitDialog();
    // Clears an earlier abort. The processing loops stop as soon as this is 0 and do not set it
    // again themselves.
    KeepRunning = 1;
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-RaumSimulator", this, kEffectSkinMode, kDialogSkinIni, folder,
                                  "v8_style_roomsim.bmp", "v8_style_roomsim_down.bmp", "", "") != 0;
    if (OnSkinError(loaded, 0, "Dialog graphics missing in: ", folder)) skin.ApplyToDialog(this, kEffectSkinFlags);
    const bool virt = project && IsVirtualProject(project);
    const bool oneWave = project && (project->pi_Flags & PF_ONEWAVEVIEW);
    // A project that is not virtual shows both boxes. A virtual one shows the copy box outside the
    // one-wave view and the crossfade box inside it.
    pw::ShowWindow(Item(kCvCrossfade), virt && !oneWave ? pw::SW_HIDE : pw::SW_SHOW);
    pw::EnableWindow(Item(kCvCrossfade), true);
    pw::ShowWindow(Item(kCvCopy), virt && oneWave ? pw::SW_HIDE : pw::SW_SHOW);
    pw::CheckDlgButton(Handle(), kCvCopy, copy);
    pw::CheckDlgButton(Handle(), kCvCrossfade, crossfade);
    for (const HallControl& h : kCvHall) {
        // The ranges have to be set before ShowValues places the bars.
        pw::SendMessage(Item(h.bar), pw::SBM_SETRANGE, 0, h.hi - h.lo);
    }
    FillPresetList();
    FillSampleList();
    ShowValues();
    return true;
}

void CDSP3::FillSampleList() {
    HWND list = Item(kCvSampleList);
    if (!list) return;
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    auto add = [&](const std::string& t) {
        pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t.c_str()));
    };
    const bool any = GI && HeadOf<ProjektInfo>(&GI->gi_WaveProjects);
    if (!any) {
        add(" ");
    } else {
        // Entry 0 is the remembered response if it is still open, otherwise a single space, which
        // TakeSelection reads as nothing chosen. It is the entry selected at the end.
        ProjektInfo* remembered = OpenProjectNamed(s.irName);
        add(remembered ? std::string(remembered->pi_Name) : std::string(" "));
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) {
            const std::string name = p->pi_Name;
            // The project being edited is not offered here, and the remembered one already stands
            // at the top.
            if (p == project || p == remembered) continue;
            // Names beginning with "Preview", in upper or lower case, are left out.
            if (name.size() >= 7 && CvSameNoCase(name.substr(0, 7), "Preview")) continue;
            add(name);
        }
    }
    pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
}

void CDSP3::FillPresetList() {
    HWND list = Item(kCvPresetList);
    if (!list) return;
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    // Entry 0 stands for unsaved settings and must stay first: selecting it resets the values, and
    // DeleteSetup refuses it.
    pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(CvRes(kCvUnsavedText)));
    FillPresetComboBox(Handle(), kCvPresetList, "cvl", nullptr);
    pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
    pw::EnableWindow(Item(kCvDelete), pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) > 0);
}

void CDSP3::ShowValues() {
    // Setting an edit's text sends EN_CHANGE at once. Without this flag OnEditChange would run in
    // the middle of the refresh and replace the preset number by a matched one, which loses number
    // 6.
    filling_ = true;
    char t[32];
    std::snprintf(t, sizeof t, "%ld", static_cast<long>(s.resultDb));
    pw::SetDlgItemText(Handle(), kCvResultEdit, t);
    std::snprintf(t, sizeof t, "%d", s.dryShare);
    pw::SetDlgItemText(Handle(), kCvDryEdit, t);
    // Shifts -40..20 dB to the fader's 0..60, so -10 dB becomes 30.
    SetFader(kCvResultFader, 60, s.resultDb + 40);
    SetFader(kCvDryFader, 100, s.dryShare);
    for (const HallControl& h : kCvHall) {
        const int32_t v = s.*(h.field);
        std::snprintf(t, sizeof t, "%d", v);
        pw::SetDlgItemText(Handle(), h.edit, t);
        // The scroll bars stand inverted: the top is the largest value.
        pw::SendMessage(Item(h.bar), pw::SBM_SETPOS, static_cast<pw::WPARAM>((h.hi - h.lo) - (v - h.lo)), 1);
    }
    for (const ConvolutionPreset& p : kConvolutionPresets)
        pw::CheckDlgButton(Handle(), p.id, p.number == s.preset && p.number != 6 ? 1 : 0);
    filling_ = false;
}

void CDSP3::ApplyPreset(int id) {
    for (const ConvolutionPreset& p : kConvolutionPresets) {
        if (p.id != id) continue;
        s.resultDb = static_cast<int16_t>(p.resultDb);
        s.dryShare = p.dry, s.late = p.late, s.early = p.early, s.length = p.length, s.high = p.high;
        // "Long" (the first of the two) leaves the low damping at 0.
        s.low = p.number == 6 ? 0 : p.low;
        // The number is taken from the table, not matched, so preset 6 is kept here until a value
        // is edited.
        s.preset = p.number;
    }
    ShowValues();
}

// Stores the clamped value but leaves the typed text alone, so that a number can be entered digit
// by digit. A "5" on the way to "55" in the length edit stores 20 for the moment; text still out
// of range is caught by the check on OK. Empty text counts as 0 before clamping.
void CDSP3::OnEditChange(int id) {
    const std::string text = pw::GetWindowString(Item(id));
    const int32_t v = static_cast<int32_t>(std::atol(text.c_str()));
    if (id == kCvResultEdit) {
        s.resultDb = static_cast<int16_t>(std::clamp(v, -40, 20));
        SetFader(kCvResultFader, 60, s.resultDb + 40);
    } else if (id == kCvDryEdit) {
        s.dryShare = std::clamp(v, 0, 100);
        SetFader(kCvDryFader, 100, s.dryShare);
    } else {
        bool found = false;
        for (const HallControl& h : kCvHall)
            if (h.edit == id) {
                s.*(h.field) = std::clamp(v, h.lo, h.hi);
                pw::SendMessage(Item(h.bar), pw::SBM_SETPOS,
                                static_cast<pw::WPARAM>((h.hi - h.lo) - (s.*(h.field) - h.lo)), 1);
                found = true;
            }
        // Change messages from other edits end here and do not touch the preset.
        if (!found) return;
    }
    s.preset = MatchConvolutionPreset(s);
    for (const ConvolutionPreset& p : kConvolutionPresets)
        pw::CheckDlgButton(Handle(), p.id, p.number == s.preset && p.number != 6 ? 1 : 0);
}

void CDSP3::SelectPresetEntry() {
    HWND list = Item(kCvPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    const std::string text = CvComboText(list, sel);
    if (text == " ") return;
    // The unsaved entry brings back -10 dB and no dry share; the hall values stay.
    if (sel == 0) {
        s.resultDb = -10;
        s.dryShare = 0;
    } else {
        std::string path;
        BuildFxPresetPath(&path, nullptr, ".cvl");
        // The name is appended directly, so the built folder path has to end with a separator.
        ReadConvolutionSetup(plat::os::ToLocalPath(path + text + ".cvl"), &s);
    }
    ShowValues();
}

void CDSP3::SetupFile(bool save) {
    pw::FileDialogRequest r;
    r.save = save;
    r.owner = Handle();
    r.title = CvRes(kCvTitleText);
    BuildFxPresetPath(&r.folder, nullptr, ".cvl");
    r.fileName = "Setup.cvl";
    r.filter = kCvFilter;
    if (!pw::RunFileDialog(r)) return;
    std::string path = r.path;
    const size_t slash = path.find_last_of("\\/");
    // The search for a dot starts at the last separator, so a dot in a folder name does not count:
    // "a.b\hall" becomes "a.b\hall.cvl".
    if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ".cvl";
    if (save) {
        WriteConvolutionSetup(plat::os::ToLocalPath(path), s);
        // Makes the new file appear in the list; the selection returns to entry 0.
        FillPresetList();
    } else {
        ReadConvolutionSetup(plat::os::ToLocalPath(path), &s);
        ShowValues();
    }
}

void CDSP3::DeleteSetup() {
    HWND list = Item(kCvPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    // Covers both no selection (-1) and the unsaved entry, neither of which has a file.
    if (sel <= 0) return;
    const std::string text = CvComboText(list, sel);
    if (text == " ") return;
    std::string path;
    BuildFxPresetPath(&path, nullptr, ".cvl");
    path += text + ".cvl";
    if (!plat::os::FileExists(plat::os::ToLocalPath(path))) return;
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFileWin(path);
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    // Selecting by message sends no CBN_SELCHANGE, so the settings in the dialog stay as they are
    // although another entry is now shown.
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(sel - 1), 0);
    pw::EnableWindow(Item(kCvDelete), pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) > 0);
}

// Turns the selected list entry into a project and records index and name in the dialog's copy.
// The list holds names from the time it was filled, so a project closed since gives null, and the
// remembered name then stays unchanged.
ProjektInfo* CDSP3::TakeSelection(bool message) {
    HWND list = Item(kCvSampleList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    s.listIndex = std::max(sel, 0);
    const std::string text = sel >= 0 ? CvComboText(list, sel) : std::string(" ");
    if (text == " " || text.empty()) {
        if (message) ShowMessageRes(kCvNoSampleText, 0);
        return nullptr;
    }
    ProjektInfo* p = OpenProjectNamed(text);
    if (p) s.irName = text;
    return p;
}

bool CDSP3::OnCommand(int id, int code, HWND control) {
    // Swallows the commands that the dialog's own writes to its controls cause.
    if (filling_) return true;
    if (code == pw::EN_CHANGE) {
        OnEditChange(id);
        return true;
    }
    if (id == kCvPresetList && code == pw::CBN_SELCHANGE) {
        SelectPresetEntry();
        return true;
    }
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    for (const ConvolutionPreset& p : kConvolutionPresets)
        if (p.id == id) {
            ApplyPreset(id);
            return true;
        }
    switch (id) {
        case kCvPreview: {
            ProjektInfo* ir = TakeSelection(true);
            if (ir) {
                // Response and settings are published before the hook runs, as the processing
                // reads them from the globals. They stay published if the dialog is cancelled
                // afterwards.
                ConvolutionImpulseResponse = ir;
                GetConvolutionSettings() = s;
                if (auto f = GetReverbDialogHooks().previewOfflineEffect) f(project, kConvolutionEffectType);
            }
            return true;
        }
        case kCvLoad: SetupFile(false); return true;
        case kCvSave: SetupFile(true); return true;
        case kCvDelete: DeleteSetup(); return true;
        case kCvCopy: copy = pw::IsDlgButtonChecked(Handle(), kCvCopy) == 1 ? 1 : 0; return true;
        case kCvCrossfade: crossfade = pw::IsDlgButtonChecked(Handle(), kCvCrossfade) == 1 ? 1 : 0; return true;
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

bool CDSP3::OnHallBar(HWND bar, int code, int position) {
    const int id = pw::GetDlgCtrlID(bar);
    for (const HallControl& h : kCvHall) {
        if (h.bar != id) continue;
        // Top of the bar the largest value: value = range - position, the length
        // counted from 20; lines step 1, pages 10.
        const int32_t range = h.hi - h.lo;
        // The line and page codes count from the current position; the thumb codes replace it by
        // the one sent along.
        int32_t pos = static_cast<int32_t>(pw::SendMessage(bar, pw::SBM_GETPOS, 0, 0));
        switch (code) {
            case pw::SB_THUMBTRACK:
            case pw::SB_THUMBPOSITION: pos = position; break;
            case pw::SB_LINEUP: pos -= 1; break;
            case pw::SB_LINEDOWN: pos += 1; break;
            case pw::SB_PAGEUP: pos -= 10; break;
            case pw::SB_PAGEDOWN: pos += 10; break;
            case pw::SB_TOP: pos = 0; break;
            case pw::SB_BOTTOM: pos = range; break;
            // Other codes, such as the end of scrolling, count as handled but change nothing.
            default: return true;
        }
        // A page up from position 4 would give -6 and ends at 0.
        pos = std::clamp(pos, 0, range);
        pw::SendMessage(bar, pw::SBM_SETPOS, static_cast<pw::WPARAM>(pos), 1);
        char t[16];
        // For the length with range 80, position 30 gives 80 - 30 + 20 = 70.
        std::snprintf(t, sizeof t, "%d", range - pos + h.lo);
        pw::SetDlgItemText(Handle(), h.edit, t);  // its change handler stores it
        return true;
    }
    return false;
}

void CDSP3::DoDataExchange(pw::DataExchange& dx) {
    dx.Text(kCvResultEdit, s.resultDb);
    // Each range check follows the transfer of its own field, so that it tests the value just
    // read.
    dx.MinMax(kCvResultEdit, s.resultDb, -40, 20);
    dx.Text(kCvDryEdit, s.dryShare);
    dx.MinMax(kCvDryEdit, s.dryShare, 0, 100);
    for (const HallControl& h : kCvHall) {
        dx.Text(h.edit, s.*(h.field));
        dx.MinMax(h.edit, s.*(h.field), h.lo, h.hi);
    }
    dx.Check(kCvCopy, copy);
    if (Item(kCvCrossfade)) dx.Check(kCvCrossfade, crossfade);
}

intptr_t CDSP3::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    // Hall bars and faders both report through WM_VSCROLL; OnHallBar returns false for a control
    // that is not in its table, and the faders are tried next.
    if (msg == pw::WM_VSCROLL && l && OnHallBar(reinterpret_cast<HWND>(l), static_cast<int>(pw::LOWORD(w)),
                                                 static_cast<int16_t>(pw::HIWORD(w)))) {
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_VSCROLL && l) {
        HWND f = reinterpret_cast<HWND>(l);
        const int id = pw::GetDlgCtrlID(f);
        if (id == kCvResultFader || id == kCvDryFader) {
            const int range = id == kCvResultFader ? 60 : 100;
            // Undoes the mirroring of SetFader: position 25 on the result fader gives 60 - 25 =
            // 35, stored as -5 dB.
            const int pos = range - static_cast<int>(pw::SendMessage(f, pw::TBM_GETPOS, 0, 0));
            if (id == kCvResultFader) s.resultDb = static_cast<int16_t>(pos - 40);
            else s.dryShare = pos;
            char t[16];
            std::snprintf(t, sizeof t, "%d", id == kCvResultFader ? s.resultDb : s.dryShare);
            // Keeps OnEditChange from setting the fader again while it is being dragged. The
            // preset match it would have done therefore follows below.
            filling_ = true;
            pw::SetDlgItemText(Handle(), id == kCvResultFader ? kCvResultEdit : kCvDryEdit, t);
            filling_ = false;
            s.preset = MatchConvolutionPreset(s);
            *handled = true;
            return 0;
        }
    }
    (void)w;
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

void CDSP3::OnOK() {
    // A value out of range keeps the dialog open and nothing is stored.
    if (!UpdateData(true)) return;
    EndDialog(pw::IDOK);
    // The list is read after EndDialog, which relies on the window existing until this handler
    // returns. The settings are stored last because TakeSelection still writes the name and index
    // into them.
    chosen = TakeSelection(true);
    GetConvolutionSettings() = s;
}

void CDSP3::OnCancel() {
    // Stops playback that is still running, such as a preview. Of the dialog's state just the list
    // index is kept.
    AbortPlay(0);
    const int sel = static_cast<int>(pw::SendMessage(Item(kCvSampleList), pw::CB_GETCURSEL, 0, 0));
    GetConvolutionSettings().listIndex = std::max(sel, 0);
    EndDialog(pw::IDCANCEL);
}

ProjektInfo* RunConvolutionDialog(ProjektInfo* project) {
    EngineSettings& e = GetEngineSettings();
    CDSP3 dlg(project, pw::GetActiveWindow());
    dlg.copy = (static_cast<uint32_t>(e.UndoFunctionFlags) & kCvOptionBit) ? 1 : 0;
    dlg.crossfade = (DestructiveCrossfadeFlags & kCvOptionBit) ? 1 : 0;
    // Cancel leaves both option words untouched. After OK they are stored even if no response was
    // chosen and null is returned.
    if (dlg.DoModal() != pw::IDOK) return nullptr;
    const uint32_t word = static_cast<uint32_t>(e.UndoFunctionFlags);
    e.UndoFunctionFlags = static_cast<int32_t>(dlg.copy ? word | kCvOptionBit : word & ~kCvOptionBit);
    DestructiveCrossfadeFlags = dlg.crossfade ? (DestructiveCrossfadeFlags | kCvOptionBit) : (DestructiveCrossfadeFlags & ~kCvOptionBit);
    ConvolutionImpulseResponse = dlg.chosen;
    return dlg.chosen;
}

// ---- the processing ----

int ConvolveWindowWith(ProjektInfo* target, ProjektInfo* ir, double gain, double dry, int32_t start, int32_t length,
                       int32_t run) {
    // The response may have been closed since it was chosen, so its pointer is looked up among the
    // open projects before it is used; null fails the same test.
    if (!target || length <= 0 || !IsOpenWaveProject(ir)) return 0;
    // In place, the window lies at start within the target; in other runs the target is addressed
    // from frame 0.
    const int64_t first = run == RUN_IN_PLACE ? start : 0;
    const std::vector<ProjectChannel> irChannels = AllTrackChannels(ir);
    const std::vector<ProjectChannel> channels = AllTrackChannels(target);
    if (irChannels.empty() || channels.empty()) return 0;
    constexpr int32_t kBlock = 8192;
    // Counts blocks per channel, rounded up: 20000 frames give 2 + 1 = 3. For an exact multiple of
    // 8192 this is one more than the loop below reports.
    StartProgress(0, static_cast<int32_t>(channels.size()) * (length / kBlock + 1), 21332, 0, 0);
    int32_t done = 0;
    for (size_t k = 0; k < channels.size() && KeepRunning; ++k) {
        // With a mono response and a stereo target both channels use response channel 0.
        const ProjectChannel& irRef = irChannels[std::min(k, irChannels.size() - 1)];
        // The size is divided by the channel count to get frames, with at least 1 as divisor, and
        // the length is capped at the maximum for responses.
        const int64_t irFrames = std::min<int64_t>(irRef.sample->si_Size / std::max(1, irRef.sample->si_Channels),
                                                   kMaxImpulseResponseLength);
        std::vector<float> taps;
        ReadProjectChannel(irRef, 0, irFrames, &taps);
        // Brings 16-bit scale to fractions of full scale and folds the gain into the taps, so the
        // filter output is already scaled and the dry part is unaffected.
        for (float& t : taps) t = static_cast<float>(t / 32768.0 * gain);
        // An empty response becomes a single zero tap: the filter gets a valid length and just the
        // dry share remains.
        if (taps.empty()) taps.push_back(0.0f);
        plat::dsp::FastFir fir;
        if (!plat::dsp::FastFirInit(&fir, taps.data(), static_cast<int>(taps.size()), kBlock)) break;
        const ProjectChannel& ref = channels[k];
        std::vector<float> x;
        ReadProjectChannel(ref, first, length, &x);
        std::vector<float> y(x.size());
        for (int32_t at = 0; at < length && KeepRunning; at += kBlock) {
            // The last block is shorter: 20000 frames run as 8192, 8192 and 3616.
            const int32_t n = std::min(kBlock, length - at);
            plat::dsp::FastFirFilter(&fir, x.data() + at, y.data() + at, n);
            SetProgress(++done, 1);
        }
        // An aborted channel is not written, so no half-filtered data gets into the project.
        // Channels finished before the abort stay changed.
        if (!KeepRunning) break;
        // Writing waits until the whole channel is filtered; the dry part is mixed from the
        // samples read before, not from the project being overwritten.
        const bool written = WriteProjectChannel(ref, first, static_cast<int64_t>(y.size()), [&](int64_t i) {
            return y[static_cast<size_t>(i)] + dry * x[static_cast<size_t>(i)];
        });
        if (!written) break;
    }
    // The breaks above also lead here, so a started progress display is closed in each case.
    EndProgress();
    return KeepRunning ? 1 : 0;
}

int ProcessConvolutionOffline(ProjektInfo* target, ProjektInfo*, void*, int32_t, int32_t start, int32_t length,
                              double, int32_t run) {
    const ConvolutionSettings& s = GetConvolutionSettings();
    const double dry = std::clamp(s.dryShare, 0, 100) * 0.01;
    // The wet part gets the share the dry part leaves, scaled by the level. With 55 percent dry
    // and -5 dB that is 0.45 x 0.562, about 0.253.
    const double gain = (1.0 - dry) * std::pow(10.0, s.resultDb / 20.0);
    return ConvolveWindowWith(target, ConvolutionImpulseResponse, gain, dry, start, length, run);
}

void InstallConvolutionDialog() {
    // Ties the dialog and the processing to the type number that preview also passes on. The
    // dialog step returns 0 both on Cancel and when no response was chosen.
    RegisterOfflineEffectType(kConvolutionEffectType,
                              OfflineEffectType{[](ProjektInfo* pi, ProjektInfo*, int32_t, int32_t) {
                                                    return RunConvolutionDialog(pi) ? 1 : 0;
                                                },
                                                ProcessConvolutionOffline});
}
