// The declipping dialog.
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "fxdialogs/dynamics/DeclipDialog.h"
#include "fxdialogs/dynamics/DialogText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "DSP/dynamics/Compr.h"
#include "audio/sync/SyncState.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/reverb/ReverbHooks.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

// Edits one program-wide set of declipping values in place, so typed values, loaded presets and
// measured levels are in force before the dialog is confirmed. Show copies the values into the
// controls and OnCommand carries control changes back, with filling_ separating the two
// directions. Preset files and the height of the marked range are two further sources that write
// the same values and then call Show. RunDeclipDialog surrounds the modal run: it hands in the
// copy and crossfade choices and stores them again only after OK.
DeclipParameterSet DeclipParameters;

namespace {

constexpr int kDcSamples = 323, kDcDb = 324, kDcSmooth = 326, kDcAdjust = 325, kDcFromHeight = 173;
constexpr int kDcPreview = 3, kDcPresetList = 981, kDcLoad = 190, kDcSave = 191, kDcDelete = 194;
constexpr int kDcExtOptions = 4144, kDcCopy = 302, kDcCrossfade = 4054, kDcHelp = 57670;
// This dialog's own bit in both DestructiveCopyFlags and DestructiveCrossfadeFlags; the other bits
// of those words must survive a change here.
constexpr uint32_t kDcOptionBit = 1u << 8;
constexpr const char* kDcFilter = "(*.dcl)|*.dcl|(*.*)|*.*||";
// Set by a click on the preview button and cleared by edits, the adjust box and LevelFromHeight.
// It outlives the dialog object, which is why OnInitDialog clears it.
bool g_previewCurrent = false;

}  // namespace

CDeclip::CDeclip(ProjektInfo* pi, int32_t c) : DialogWindow(kDeclipTemplate, nullptr), project(pi), context(c) {}

bool CDeclip::OnInitDialog() {
    pw::SetWindowText(Handle(), EffectDialogCaption(pw::GetWindowString(Handle()), 1, -1).c_str());
    KeepRunning = 1;
    g_previewCurrent = false;
    FillPresetList();
    const bool virt = project && IsVirtualProject(project);
    const bool oneWave = project && (project->pi_Flags & PF_ONEWAVEVIEW);
    // Outside context 1 both boxes are hidden. In context 1 a virtual project shows just one of
    // them: crossfade with the one-wave view, copy without it. Other projects show both.
    pw::ShowWindow(Item(kDcCopy), context == 1 && !(virt && oneWave) ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(Item(kDcCrossfade), context == 1 && !(virt && !oneWave) ? pw::SW_SHOW : pw::SW_HIDE);
    pw::EnableWindow(Item(kDcCrossfade), true);
    pw::ShowWindow(Item(kDcExtOptions), context == 1 ? pw::SW_SHOW : pw::SW_HIDE);
    pw::CheckDlgButton(Handle(), kDcCopy, createCopy ? 1 : 0);
    pw::CheckDlgButton(Handle(), kDcCrossfade, crossfade ? 1 : 0);
    // A range flagged as full height gives no level to measure, so the button is disabled for it,
    // as it is without a project.
    pw::EnableWindow(Item(kDcFromHeight), project && !(project->pi_RangeFullHeight));
    Show();
    return true;
}

// Setting an edit's text sends EN_CHANGE back to OnCommand at once. While filling_ is set
// OnCommand swallows it, so showing values neither parses them again nor marks the preview as
// outdated. The level is rounded to one decimal here: -6.02 appears as -6.0, and that text is what
// gets read when the field loses focus.
void CDeclip::Show() {
    filling_ = true;
    char t[32];
    std::snprintf(t, sizeof t, "%.1f", DeclipParameters.dB);
    pw::SetDlgItemText(Handle(), kDcDb, t);
    pw::SetDlgItemText(Handle(), kDcSamples, std::to_string(DeclipParameters.Samples).c_str());
    pw::SetDlgItemText(Handle(), kDcSmooth, std::to_string(DeclipParameters.Smooth).c_str());
    pw::CheckDlgButton(Handle(), kDcAdjust, DeclipParameters.Flags & 1);
    filling_ = false;
}

// The entry from string 220 is added first and stands for no file, which is why selecting or
// deleting index 0 does nothing to a preset. The exact search ignores case, so names differing
// only in case appear once. Delete needs more than that one entry.
void CDeclip::FillPresetList() {
    HWND list = Item(kDcPresetList);
    const std::string folder = dyndlg::PresetFolderFor(".dcl");
    if (!plat::os::IsDirectory(folder)) plat::os::CreateFolderWin(folder);
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(dyndlg::ResText(220)));
    std::vector<std::string> names = plat::os::ListFolderWin(folder, "*.dcl");
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string base = n.substr(0, n.rfind('.'));
        if (pw::SendMessage(list, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                            reinterpret_cast<pw::LPARAM>(base.c_str())) >= 0)
            continue;
        pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(base.c_str()));
    }
    pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
    pw::EnableWindow(Item(kDcDelete), pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) > 1);
}

void CDeclip::PresetFile(bool save) {
    pw::FileDialogRequest r;
    r.save = save;
    r.owner = Handle();
    r.title = dyndlg::ResText(203, "Name for Effect Setup File...");
    r.folder = dyndlg::PresetFolderFor(".dcl");
    r.fileName = "Setup.dcl";
    r.filter = kDcFilter;
    if (!pw::RunFileDialog(r)) return;  // cancelled: nothing is written
    std::string path = r.path;
    const size_t slash = path.find_last_of("\\/");
    // The dot is searched from the last separator onwards, so a dot in a folder name does not
    // count as an extension: "C:\a.b\Hard" becomes "C:\a.b\Hard.dcl", while "Hard.txt" keeps its
    // ending.
    if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ".dcl";
    if (save) {
        WriteDeclipPreset(plat::os::ToLocalPath(path), DeclipParameters);
        FillPresetList();
    } else {
        ReadDeclipPreset(plat::os::ToLocalPath(path), &DeclipParameters);
        Show();
    }
}

void CDeclip::DeletePreset() {
    HWND list = Item(kDcPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    // Covers both no selection (-1) and the first entry, which has no file.
    if (sel <= 0) return;
    const std::string text = dyndlg::ComboText(list, sel);
    if (text == " ") return;
    // The path is rebuilt from the entry's text, so only a file in the preset folder can be
    // deleted.
    const std::string path = dyndlg::PresetFolderFor(".dcl") + text + ".dcl";
    if (!plat::os::FileExistsWin(path)) return;
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFileWin(path);
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    // Selecting by message sends no CBN_SELCHANGE, so the neighbouring preset is selected but not
    // loaded and the current values stay.
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::max(sel - 1, 0)), 0);
    if (pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) <= 1) pw::EnableWindow(Item(kDcDelete), false);
}

// The larger distance of the range's two edges from zero is compared with the first track's
// maximum value. An edge at half of that maximum gives 20 * log10(0.5), about -6.02 dB.
void CDeclip::LevelFromHeight() {
    if (!project) return;
    const RangeInfo& r = project->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        MsgNoRangeMarked();
        return;
    }
    SampleInfo* first = HeadOf<SampleInfo>(&project->pi_TrackList);
    const double top = std::max(std::abs(static_cast<double>(r.ri_Top)), std::abs(static_cast<double>(r.ri_Bottom)));
    // A zero height would make the logarithm infinite and a zero maximum would divide by zero; the
    // old level is kept in these cases.
    if (!first || top <= 0.0 || first->si_MaxValue <= 0) return;
    DeclipParameters.dB = static_cast<float>(20.0 * std::log10(top / first->si_MaxValue));
    g_previewCurrent = false;
    Show();
}

bool CDeclip::OnCommand(int id, int code, HWND) {
    if (filling_) return true;
    const std::string text = pw::GetWindowString(Item(id)).substr(0, 10);
    if (id == kDcSamples && code == pw::EN_CHANGE) {
        DeclipParameters.Samples = static_cast<int32_t>(std::atol(text.c_str()));
        g_previewCurrent = false;
        const int32_t checked = CheckDeclipSamples(DeclipParameters.Samples);
        // The fields are rewritten only if the check changed the number, because this runs on
        // every keystroke and new text would disturb the typing.
        if (checked != DeclipParameters.Samples) DeclipParameters.Samples = checked, Show();
        return true;
    }
    if (id == kDcSmooth && code == pw::EN_CHANGE) {
        const int32_t v = static_cast<int32_t>(std::atol(text.c_str()));
        g_previewCurrent = false;
        // An emptied field parses as 0, so the stored value can differ for a moment from what the
        // field shows.
        DeclipParameters.Smooth = CheckDeclipSmooth(v);
        // Below 1 the value is corrected quietly; above 18 it is shown again.
        if (v > 18) Show();
        return true;
    }
    // Read on leaving the field, not per keystroke: a lone "-" at the start of a negative level
    // would parse as 0.
    if (id == kDcDb && code == pw::EN_KILLFOCUS) {
        // Checked first: a level far above full scale is never marked.
        DeclipParameters.dB = CheckDeclipDb(static_cast<float>(std::atof(text.c_str())));
        g_previewCurrent = false;
        MarkLevelInRange(project, DeclipParameters.dB);
        Show();
        return true;
    }
    if (id == kDcPresetList && code == pw::CBN_SELCHANGE) {
        HWND list = Item(kDcPresetList);
        const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
        // The first entry or a missing file leaves the values alone; Show then just writes them
        // out again.
        if (sel > 0) {
            const std::string name = dyndlg::ComboText(list, sel);
            const std::string path = dyndlg::PresetFolderFor(".dcl") + name + ".dcl";
            if (name != " " && plat::os::FileExistsWin(path)) ReadDeclipPreset(plat::os::ToLocalPath(path), &DeclipParameters);
        }
        Show();
        return true;
    }
    if (code != pw::BN_CLICKED) return false;
    switch (id) {
        case kDcAdjust:
            // Only bit 0 is replaced: Flags 6 becomes 7 when ticked and 6 again when cleared.
            DeclipParameters.Flags = (DeclipParameters.Flags & ~1) | (pw::IsDlgButtonChecked(Handle(), kDcAdjust) == 1 ? 1 : 0);
            g_previewCurrent = false;
            return true;
        case kDcFromHeight: LevelFromHeight(); return true;
        case kDcPreview:
            if (!project) return true;
            // Unchanged values since the last preview: that preview is played (or
            // stopped) again; otherwise the range is rendered anew.
            if (g_previewCurrent) {
                if (auto play = GetReverbDialogHooks().playPreviewProject) play();
            } else if (auto f = GetReverbDialogHooks().previewOfflineEffect) {
                f(project, kDeclipEffectType);
            }
            g_previewCurrent = true;
            return true;
        case kDcLoad: PresetFile(false); return true;
        case kDcSave: PresetFile(true); return true;
        case kDcDelete: DeletePreset(); return true;
        // Kept in the dialog object until OK, so Cancel leaves the global option words untouched.
        case kDcCopy: createCopy = pw::IsDlgButtonChecked(Handle(), kDcCopy) == 1 ? 1 : 0; return true;
        case kDcCrossfade: crossfade = pw::IsDlgButtonChecked(Handle(), kDcCrossfade) == 1 ? 1 : 0; return true;
        case kDcExtOptions:
            if (auto run = GetRealtimeEditorHooks().runDestructiveOptions) run(Handle());
            return true;
        case kDcHelp: return false;  // the dialog manager shows the program's help
        default: return false;
    }
}

// Restores nothing itself; RunDeclipDialog decides by context whether the edited values are taken
// back.
void CDeclip::OnCancel() { EndDialog(pw::IDCANCEL); }

int RunDeclipDialog(ProjektInfo* project, int32_t context) {
    // The batch page copies the values back into its job whatever the result: a
    // Cancel there gives back the values it came with.
    const DeclipParameterSet before = DeclipParameters;
    CDeclip dlg(project, context);
    // Loaded before DoModal because OnInitDialog ticks the boxes from these members. Where a box
    // is hidden, its member keeps this value and the bit is written back unchanged.
    dlg.createCopy = (static_cast<uint32_t>(DestructiveCopyFlags) & kDcOptionBit) ? 1 : 0;
    dlg.crossfade = (DestructiveCrossfadeFlags & kDcOptionBit) ? 1 : 0;
    if (dlg.DoModal() != pw::IDOK) {
        // In other contexts the edited values stay in force after Cancel and are what the next
        // opening shows.
        if (context == 6) DeclipParameters = before;
        return 0;
    }
    const uint32_t word = static_cast<uint32_t>(DestructiveCopyFlags);
    // Sets or clears the one bit and keeps the rest: a word of 0x001 becomes 0x101 with the box
    // ticked and returns to 0x001 without it.
    DestructiveCopyFlags = static_cast<int32_t>(dlg.createCopy ? word | kDcOptionBit : word & ~kDcOptionBit);
    DestructiveCrossfadeFlags = dlg.crossfade ? (DestructiveCrossfadeFlags | kDcOptionBit) : (DestructiveCrossfadeFlags & ~kDcOptionBit);
    return 1;
}
