// The project information dialog (templates 2174, 1569, 2177).
#include "app/projects/ProjectInformation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/housekeeping/CollectFiles.h"
#include "app/housekeeping/OptionDialogs.h"
#include "app/manager/ReportFiles.h"
#include "app/dialogs/FileDialogs.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsFileKinds.h"
#include "edit/wave/WaveExchange.h"
#include "app/shell/DiskHelpers.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "audio/record/RecordNames.h"
#include "audio/sync/SyncState.h"
#include "edit/wave/CompleteSave.h"
#include "edit/markers/MarkerLists.h"
#include "edit/markers/TempoMapUpdate.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/wave/OneTrackView.h"
#include "edit/commands/TakeList.h"
#include "engine/timeline/SmpteTimeCode.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "mixer/MixerWindow.h"
#include "mixer/TransportConsole.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/res/Strings.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/WaveMarkers.h"
#include "ui/time/SmpteEdit.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/TimeUnits.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/ObjectDraw.h"
#include "view/draw/ScaleGrid.h"
#include "view/editing/ProjectTempo.h"

namespace pw = plat::win;

namespace {

// The beats of the range for "Get BPM from current range": program-wide, not saved.
int32_t g_rangeBeats = 4;

// The time format list: the format of each item, and the formats that select each.
constexpr int32_t kFormatOfItem[9] = {1, 2, 17, 3, 9, 6, 7, 10, 11};
// Runs parallel to kFormatOfItem, since the row chosen in the list is the index into both: row 2,
// "Hours/Min/Sec", stands for format 17. A new format needs an entry at the same place in each
// array.
const char* const kFormatNames[9] = {"Samples",    "Milliseconds", "Hours/Min/Sec", "SMPTE",
                                     "SMPTE/Milliseconds", "Bars/Beats", "CD MSF",
                                     "Feet&Frames 16 mm (40 fpf)", "Feet&Frames 35 mm (16 fpf)"};
// Gives the list row for a project's time format. Formats 12 to 16 share row 3, and TakeControls
// turns row 3 back into format 3. Format 9 is found at row 4.
int ItemOfFormat(int32_t f) {
    if (f >= 12 && f <= 16) return 3;
    for (int i = 0; i < 9; ++i)
        if (kFormatOfItem[i] == f) return i;
    // An unknown format gives -1. InitPage then selects no row, and TakeControls, finding no
    // selection, leaves the format as it was.
    return -1;
}
// The order matters: a typed rate selects the first entry that begins with its digits. The handler
// of the rate list counts on six entries.
const char* const kPiRates[] = {"22050", "32000", "44100", "48000", "88200", "96000"};

// The nine information edits in the page's order, and the index of each text in
// the project's list (name, comment, subject, keywords, software, engineer,
// technician, copyright, artist).
constexpr int kTextIndexOfEdit[9] = {0, 1, 2, 8, 5, 6, 4, 7, 3};
// The settings keys of "&Set Global" in writing order, with the index of each text.
struct GlobalKey {
    // The key in the "Infos" section of the program settings.
    const char* key;
    // Index into CVirtualProjectInformation::texts, which is the project's own text order and not
    // the order of the edits on the page.
    int text;
};
// "IART" maps to text 8, the artist, which kTextIndexOfEdit puts into the fourth edit.
constexpr GlobalKey kGlobalKeys[9] = {{"IART", 8}, {"ICMT", 1}, {"ICOP", 7}, {"IENG", 5}, {"INAM", 0},
                                      {"IKEY", 3}, {"ISFT", 4}, {"ISBJ", 2}, {"ITCH", 6}};

// The position in this array is the page index used by kPageCommands, PushPageButtons and
// OnPageButton, so the order must agree in all four places.
constexpr int kPageButtons[5] = {kPiPageOptions, kPiPageMixer, kPiPageMedia, kPiPageInfo, kPiPageStatus};
// The command that opens the page with the same index in kPageButtons. ShowProjectInformation
// tells 33019 and 33928 apart; another command gets the options template there.
constexpr int32_t kPageCommands[5] = {33927, 33870, 32972, 33019, 33928};

// Looks up a text resource by its id and falls back to the built-in English text when the id has
// none.
std::string Res(int id, const char* fallback) {
    const char* s = plat::res::FindString(id);
    return s ? s : fallback;
}

// Folds the ASCII letters A to Z and compares other bytes exactly, so umlauts in a folder name
// must match in case. An empty prefix matches every text.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

// The leading number of a text (0 when it has none).
double NumberOf(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The state of one run of the dialog. ShowProjectInformation fills it from the project, InitPage
// puts it into the controls, TakeControls reads it back, and after OK ShowProjectInformation
// writes it to the project. One struct serves three templates, so a field whose control is not on
// the page simply keeps its loaded value.
struct CVirtualProjectInformation {
    ProjektInfo* pi = nullptr;
    int templateId = kPiOptionsTemplate;
    // The page being shown: 1 options, 16 information texts, 2 status. PushPageButtons compares it
    // with the flag of each button.
    int32_t pageFlag = 1;
    // Non-zero keeps the user on the current page; OnPageButton then just restores the buttons.
    int32_t pageLock = 0;
    // The command that opens the page the user switched to. It is set before the dialog ends and
    // read after it has closed; 0 means a plain close.
    int32_t nextCommand = 0;
    bool waveLike = false;  // a wave project or the one-track view of one
    bool isWave = false;

    // Dialog fields (see the page tables).
    int32_t rate = 44100, damping = 0, snapMode = 1, partitions = 1, timeFormat = 1, saveInterval = 10, saveMode = 1;
    int32_t numerator = 4, denominator = 4, resolution = 384;
    double tempo = 120.0;
    int32_t beats = 4;
    // In samples, like the range borders it is computed from.
    int64_t snapOffset = 0;
    bool lockRecorded = false, groupAfterRecord = true, destructive = false, autoCrossfade = false,
         cdArrangement = false, outputMono = false, autoSave = false, snapOn = false, offsetForGrid = false,
         gridOn = false, showOnStart = false, readOnly = false;
    std::string texts[9];
    // commentShown is the text as loaded and comment the text as taken on OK. Comparing the two
    // tells whether the user changed it.
    std::string comment, commentShown;
    // Set when the file holds more than the dialog shows, so that an unchanged comment is not
    // written back shortened.
    bool commentCut = false;

    // Status page.
    struct Item {
        // With no wave and missing at 0, the row is a blank line or a heading and counts as not
        // selected.
        ProjektInfo* wave = nullptr;
        int32_t missing = 0;  // missing-file number from 1
    };
    // One item per row of the list box, in the order the rows are added; the selected row number
    // is the index into it.
    std::vector<Item> items;
    // Points at range entries that belong to the wave project, in the order of the take list. The
    // dialog edits them in place and does not free them.
    std::vector<MarkerListEntry*> takes;
    int currentTake = -1;
    // Both time edits are created while the page is set up, stay null when their control is
    // missing, and are deleted on WM_DESTROY.
    CSmpteEdit* offsetEdit = nullptr;
    CSmpteEdit* takeEdit = nullptr;

    // Tells whether the current template contains the control. The code shared by the pages asks
    // this before it reads a control, since an absent one would yield an empty text or an
    // unchecked box.
    bool Has(pw::HWND dlg, int id) const { return pw::GetDlgItem(dlg, id) != nullptr; }
};

void SetNumber(pw::HWND dlg, int id, double v, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    pw::SetDlgItemText(dlg, id, text);
}

// Does nothing when the control is not on this page, so callers need not know which template is
// open. Show works the same way.
void Enable(pw::HWND dlg, int id, bool on) {
    if (pw::HWND c = pw::GetDlgItem(dlg, id)) pw::EnableWindow(c, on);
}
void Show(pw::HWND dlg, int id, bool on) {
    if (pw::HWND c = pw::GetDlgItem(dlg, id)) pw::ShowWindow(c, on ? pw::SW_SHOW : pw::SW_HIDE);
}

// Sets `pi_GridLength` from a tempo typed into the BPM edit (above 1).
void GridFromTempoEdit(pw::HWND dlg, CVirtualProjectInformation* d) {
    // The grid step is the length of one beat in samples: 44100 Hz at 120 BPM gives 44100 * 60 /
    // 120 = 22050. It goes directly into the project's snap settings, while the tempo itself waits
    // in the dialog field until OK.
    if (!d->Has(dlg, kPiTempo)) return;
    const double t = NumberOf(pw::GetDlgItemString(dlg, kPiTempo));
    // While 120 is being typed, "1" is passed over, "12" gives a step of 220500 at 44100 Hz and
    // "120" then gives 22050. The limit also keeps zero and text without a number out of the
    // division.
    if (t > 1.0) {
        ProjectSnap(d->pi).step = d->pi->pi_SampleRate * 60.0 / t;
        d->tempo = t;
    }
}

// Modes 3 and 4 both show as bars, 8 as frames and 2 as range; every other mode falls back to
// objects.
void SetSnapButtons(pw::HWND dlg, int32_t mode) {
    const int on = mode == 3 || mode == 4 ? kPiSnapBars : mode == 8 ? kPiSnapFrames : mode == 2 ? kPiSnapRange
                                                                                                 : kPiSnapObjects;
    // Relies on the control ids from kPiSnapObjects to kPiSnapFrames being consecutive.
    for (int id = kPiSnapObjects; id <= kPiSnapFrames; ++id) pw::CheckDlgButton(dlg, id, id == on ? 1 : 0);
}

// ---- the list of used wave projects ----

void FillWaveList(pw::HWND dlg, CVirtualProjectInformation* d) {
    // Rebuilds the rows, the items behind them and the file space total. It runs when the page
    // opens and again after an exchange or a collection of files, because both can change which
    // files the project uses.
    pw::HWND list = pw::GetDlgItem(dlg, kPiWaveList);
    if (!list) return;
    // The list box and the items are emptied together; were one left filled, a row number would
    // lead to the wrong item.
    pw::SendMessage(list, pw::LB_RESETCONTENT, 0, 0);
    d->items.clear();
    ProjektInfo* pi = d->pi;
    int64_t total = 0;
    // Every row goes through here, which keeps rows and items in step.
    auto add = [&](const std::string& text, CVirtualProjectInformation::Item item) {
        pw::SendMessage(list, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
        d->items.push_back(item);
    };
    // True for a real arrangement. In the one-track view of a wave the names are listed whole and
    // not split by folder.
    const bool plain = IsVirtualProject(pi) && !IsWaveView(pi);
    const std::string folder = pi->pi_Folder;
    auto entry = [&](ProjektInfo* w, bool shorten) {
        std::string name = GetProjektFileName(w);
        // Inside the project folder the folder part is dropped, leaving a path relative to it.
        if (shorten && StartsWithNoCase(name, folder)) name = name.substr(folder.size());
        if (w->pi_Changed) name += " *";
        // A wave project with sample data counts its disk size; a memory project
        // (MIDI data, a memory block) and a virtual project have none.
        if (w->pi_Kind == 1 && w->pi_Length > 0 && !(w->pi_SampleFlags & (SF_MIDI | SF_MEMBLOCK))) {
            // Counted in whole kilobytes, as FileSpaceText expects for the total. A file of
            // 5242880 bytes adds 5120 and is shown as 5.0 MB.
            const int64_t k = GetProjectDiskSize(w, 0, nullptr) / 1024;
            total += k;
            char size[64];
            std::snprintf(size, sizeof size, " \t(%.1f MB)", static_cast<double>(k) / 1024.0);
            name += size;
        }
        add(plat::os::ShownText(name), {w, 0});
    };
    if (IsVirtualProject(pi) && GI) {
        // Waves outside the project folder are held back here, so that they can follow the others
        // under a heading of their own.
        std::vector<ProjektInfo*> outside;
        for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w)) {
            if (!ProjektUsesProjekt(pi, w)) continue;
            if (!plain || StartsWithNoCase(w->pi_Folder, folder)) entry(w, plain);
            else outside.push_back(w);
        }
        if (!outside.empty()) {
            // The blank line and the heading carry an empty item, so choosing one of them is
            // answered with "No entry selected !".
            add("", {});
            add(Res(406, "[outside project folder]"), {});
            for (ProjektInfo* w : outside) entry(w, false);
        }
        const MissingFiles& missing = GetMissingFiles();
        bool header = false;
        for (size_t n = 0; n < missing.names.size(); ++n) {
            // The missing-file list covers more than this project, so each name is checked for use
            // here. The check takes the index from 0.
            if (!IsMissingFileUsed(pi, static_cast<int32_t>(n))) continue;
            // The heading is written with the first match, so a project without missing files gets
            // no empty section.
            if (!header) {
                add("", {});
                add(Res(407, "[not loaded]"), {});
                header = true;
            }
            // Stored counting from 1, because 0 in the item means that it is no missing file. The
            // number is also what the objects hold in ple_LoadIndex.
            add(plat::os::ShownPath(missing.names[n]), {nullptr, static_cast<int32_t>(n + 1)});
        }
    }
    pw::SetDlgItemText(dlg, kPiFileSpace, FileSpaceText(total).c_str());
}

// Translates the selected row into its item. `any` comes back false when nothing is selected and
// also for blank lines and headings.
CVirtualProjectInformation::Item SelectedItem(pw::HWND dlg, CVirtualProjectInformation* d, bool* any) {
    const intptr_t sel = pw::SendDlgItemMessage(dlg, kPiWaveList, pw::LB_GETCURSEL, 0, 0);
    *any = false;
    // The list box reports no selection as a negative number, which has to be caught before the
    // cast to an unsigned index.
    if (sel < 0 || static_cast<size_t>(sel) >= d->items.size()) return {};
    const auto item = d->items[static_cast<size_t>(sel)];
    *any = item.wave || item.missing;
    return item;
}

// The selected entry; false, after saying so, when none is selected.
bool SelectedItemOrSay(pw::HWND dlg, CVirtualProjectInformation* d, CVirtualProjectInformation::Item* item) {
    bool any = false;
    *item = SelectedItem(dlg, d, &any);
    if (!any) ShowMessage(Res(414, "No entry selected !"), 0);
    return any;
}

// Declared ahead because OpenSelected passes missing files on to it.
void ExchangeSelected(pw::HWND dlg, CVirtualProjectInformation* d);

// A loaded wave project is brought up in its window and activated. A missing file has no window to
// open, so the user is asked for a replacement instead.
void OpenSelected(pw::HWND dlg, CVirtualProjectInformation* d) {
    CVirtualProjectInformation::Item item;
    if (!SelectedItemOrSay(dlg, d, &item)) return;
    if (item.wave) {
        ShowProjektWindow(item.wave, 1);
        ActivateProjekt(item.wave, 0);
    } else {
        ExchangeSelected(dlg, d);
    }
}

// "Exchange file...": another file for the selected wave project (or missing file) in
// every object of the project; the list follows on success.
void ExchangeSelected(pw::HWND dlg, CVirtualProjectInformation* d) {
    CVirtualProjectInformation::Item item;
    if (!SelectedItemOrSay(dlg, d, &item)) return;
    const MissingFiles& missing = GetMissingFiles();
    // The number was stored when the list was filled. If the missing-file list has become shorter
    // since, the entry no longer exists and nothing is done.
    if (!item.wave && static_cast<size_t>(item.missing) > missing.names.size()) return;
    const std::string old = item.wave ? GetProjektFileName(item.wave) : missing.names[static_cast<size_t>(item.missing - 1)];
    const size_t slash = old.find_last_of("\\/");
    // Just the file name is offered as the preset; the starting folder is passed to the file
    // dialog separately.
    std::string path = slash == std::string::npos ? old : old.substr(slash + 1);
    if (!SelectFileTitled(false, Res(38, "Open Audio File..."), Res(1061, "All Files (*.*)|*.*||"),
                          GetFileKindFolder(0, d->pi, nullptr), &path))
        return;
    // The file to replace is named either by its project or, when it was not loaded, by its
    // missing number; the other argument stays empty.
    if (ExchangeObjectWaveFile(item.wave, item.wave ? 0 : item.missing, path, d->pi, nullptr)) FillWaveList(dlg, d);
}

// Replaces the object selection of the project by the objects that use the chosen file, on every
// track.
void SelectObjectsOfItem(pw::HWND dlg, CVirtualProjectInformation* d) {
    CVirtualProjectInformation::Item item;
    if (!SelectedItemOrSay(dlg, d, &item)) return;
    ProjektInfo* pi = d->pi;
    // Clears the old selection first, as the loop below just adds the flag.
    DeselectObjectsInRange(pi, 0, pi->pi_Length, 0);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            // An object whose file could not be loaded has no source, so it is recognised by the
            // number of its missing file.
            const bool match = item.wave ? o->ple_Source == item.wave
                                         : (!o->ple_Source && o->ple_LoadIndex == item.missing);
            if (o->ple_Kind == PLE_OBJECT && match) o->ple_Flags |= PLE_SELECTED;
        }
    // Redrawn once after the loop, when the flags of all objects are settled.
    RedrawChangedObjectSelection(pi);
}

// ---- the takes (original time positions) ----

void ShowTake(CVirtualProjectInformation* d) {
    if (!d->takeEdit || d->currentTake < 0) return;
    // The edit holds the take's time-code position: its original time less the SMPTE
    // start offset, which StoreTake adds back.
    const int64_t original = TakeOriginalTime(d->takes[static_cast<size_t>(d->currentTake)]);
    // With an original time of 100000 and an offset of 20000 the edit shows 80000. A time of zero
    // or below has no offset taken off and shows as 0, as does a time smaller than the offset.
    d->takeEdit->SetTime(std::max<int64_t>(0, original - (original > 0 ? SmpteOffsetSamples(d->pi) : 0)));
}

void StoreTake(CVirtualProjectInformation* d) {
    // An untouched edit is not stored. ShowTake may have raised the time to 0, and writing that
    // back would replace the take's own value by the offset.
    if (!d->takeEdit || d->currentTake < 0 || !d->takeEdit->Edited()) return;
    // The reverse of ShowTake: 80000 in the edit plus an offset of 20000 gives 100000 again.
    d->takes[static_cast<size_t>(d->currentTake)]->mle_Time =
        d->takeEdit->GetTime() + SmpteOffsetSamples(d->pi);
}

// Fills the take list and creates the time edit. On other projects the three controls are hidden,
// and with no edit and no current take ShowTake and StoreTake do nothing.
void InitTakes(pw::HWND dlg, CVirtualProjectInformation* d) {
    const bool shown = d->waveLike && d->Has(dlg, kPiTakes);
    Show(dlg, kPiTakeGroup, shown);
    Show(dlg, kPiTakes, shown);
    Show(dlg, kPiTakeTime, shown);
    if (!shown) return;
    // In a one-track view the takes are ranges of the wave behind it, not of the view.
    ProjektInfo* w = IsWaveView(d->pi) && d->pi->pi_ShownWave ? d->pi->pi_ShownWave : d->pi;
    auto collect = [&] {
        d->takes.clear();
        // Bit 0x200 marks a range as a take; other ranges of the wave are passed over.
        for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&w->pi_RangeList); r; r = NextOf(r))
            if (r->mle_Flags & 0x200) d->takes.push_back(r);
    };
    collect();
    // A wave without takes gets one over its whole length, stamped with the present time, so that
    // the list has something to show.
    if (d->takes.empty()) {
        RangeRequest req;
        req.rr_Start = 0;
        req.rr_End = w->pi_Length;
        req.rr_Name = "Take1";
        if (MarkerListEntry* r = NewRangeEntry(w, req)) {
            r->mle_Flags |= 0x200;
            r->mle_Time = -1;
            SetTakeRecordTime(r, static_cast<int32_t>(std::time(nullptr)));
            NotifyRangeManager(w, 1);
        }
        // Collected again rather than appended, so that the order is that of the range list. If no
        // entry could be made, the take list stays empty.
        collect();
    }
    for (size_t i = 0; i < d->takes.size(); ++i) {
        MarkerListEntry* r = d->takes[i];
        char name[64];
        // At most 60 bytes of the name are used, which fits the buffer of 64. A take without a
        // name is shown by its place, counted from 1: the third one becomes "*Take3".
        if (r->mle_Name && *r->mle_Name) std::snprintf(name, sizeof name, "%.60s", r->mle_Name);
        else std::snprintf(name, sizeof name, "*Take%d", static_cast<int>(i + 1));
        pw::SendDlgItemMessage(dlg, kPiTakes, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name));
    }
    d->takeEdit = new CSmpteEdit();
    // Without its control the edit is given up and the pointer cleared; ShowTake and StoreTake
    // test for that.
    if (!d->takeEdit->AttachDlgItem(dlg, kPiTakeTime)) {
        delete d->takeEdit;
        d->takeEdit = nullptr;
        return;
    }
    d->takeEdit->Init(d->pi, 0, SEF_NO_ICON, nullptr);
    if (!d->takes.empty()) {
        // Must be set before ShowTake, which returns at once while the index is negative.
        d->currentTake = 0;
        pw::SendDlgItemMessage(dlg, kPiTakes, pw::CB_SETCURSEL, 0, 0);
        ShowTake(d);
    }
}

// ---- the page ----

void PushPageButtons(pw::HWND dlg, CVirtualProjectInformation* d) {
    for (int i = 0; i < 5; ++i) {
        // The mixer and media buttons open something other than a page of this dialog. Their flag
        // is 0, so they are never shown as pushed.
        const int32_t flag = i == 0 ? 1 : i == 3 ? 16 : i == 4 ? 2 : 0;
        pw::CheckDlgButton(dlg, kPageButtons[i], flag && flag == d->pageFlag ? 1 : 0);
    }
}

// Puts the loaded fields into the controls and then greys, hides or moves what does not suit the
// kind of project. It runs once, from WM_INITDIALOG, for all three templates.
void InitPage(pw::HWND dlg, CVirtualProjectInformation* d) {
    ProjektInfo* pi = d->pi;
    // Lists and formats.
    for (const char* r : kPiRates) pw::SendDlgItemMessage(dlg, kPiRate, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(r));
    for (const char* f : kFormatNames)
        pw::SendDlgItemMessage(dlg, kPiTimeFormat, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(f));
    SetNumber(dlg, kPiNumerator, d->numerator, "%.0f");
    SetNumber(dlg, kPiDenominator, d->denominator, "%.0f");
    SetNumber(dlg, kPiResolution, d->resolution, "%.0f");
    SetNumber(dlg, kPiTempo, d->tempo, "%.3f");
    SetNumber(dlg, kPiBeats, d->beats, "%.0f");
    SetNumber(dlg, kPiPartitions, d->partitions, "%.0f");
    SetNumber(dlg, kPiSaveInterval, d->saveInterval, "%.0f");
    // Written as text and not selected by row, because a project may have a rate that is not in
    // the list.
    pw::SetDlgItemText(dlg, kPiRate, std::to_string(d->rate).c_str());
    for (int i = 0; i < 4; ++i) pw::CheckDlgButton(dlg, kPiDamping0 + i, d->damping == i ? 1 : 0);
    for (int i = 0; i < 3; ++i) pw::CheckDlgButton(dlg, kPiSaveMode0 + i, d->saveMode == i ? 1 : 0);
    pw::CheckDlgButton(dlg, kPiLockRecorded, d->lockRecorded);
    pw::CheckDlgButton(dlg, kPiGroupAfterRecord, d->groupAfterRecord);
    pw::CheckDlgButton(dlg, kPiDestructive, d->destructive);
    pw::CheckDlgButton(dlg, kPiAutoCrossfade, d->autoCrossfade);
    pw::CheckDlgButton(dlg, kPiCdArrangement, d->cdArrangement);
    pw::CheckDlgButton(dlg, kPiAutoSave, d->autoSave);
    pw::CheckDlgButton(dlg, kPiSnapOn, d->snapOn);
    pw::CheckDlgButton(dlg, kPiOffsetForGrid, d->offsetForGrid);
    pw::CheckDlgButton(dlg, kPiShowGrid, d->gridOn);
    pw::CheckDlgButton(dlg, kPiShowOnStart, d->showOnStart);
    pw::CheckDlgButton(dlg, kPiReadOnly, d->readOnly);
    // The edits are in page order and the texts in project order: the fourth edit shows text 8 and
    // the last one text 3.
    for (int i = 0; i < 9; ++i) pw::SetDlgItemText(dlg, kPiInfoText0 + i, d->texts[kTextIndexOfEdit[i]].c_str());
    if (d->Has(dlg, kPiSnapOffset)) {
        d->offsetEdit = new CSmpteEdit();
        // Init follows a successful attach. When attaching fails the object is dropped and the
        // null pointer tells TakeControls to keep the loaded offset.
        if (d->offsetEdit->AttachDlgItem(dlg, kPiSnapOffset)) {
            d->offsetEdit->Init(pi, d->snapOffset, SEF_NO_ICON, nullptr);
        } else {
            delete d->offsetEdit;
            d->offsetEdit = nullptr;
        }
    }
    // OnPageButton saves the position under the same name, so the next page opens where this one
    // stood.
    RestoreWindowPlacement(dlg, "Project", false, false);
    // Page buttons; a wave project has no mixer setup: the buttons below move up.
    PushPageButtons(dlg, d);
    if (d->waveLike) {
        // The places of all five buttons are recorded before the first one moves, since each
        // button takes the former place of the one above it.
        pw::RECT r[5];
        for (int i = 0; i < 5; ++i) {
            pw::GetWindowRect(pw::GetDlgItem(dlg, kPageButtons[i]), &r[i]);
            pw::POINT p{r[i].left, r[i].top};
            // GetWindowRect gives screen coordinates, while MoveWindow places a child window
            // relative to the client area of its parent.
            pw::ScreenToClient(dlg, &p);
            r[i] = {p.x, p.y, p.x + (r[i].right - r[i].left), p.y + (r[i].bottom - r[i].top)};
        }
        Enable(dlg, kPiPageMixer, false);
        Show(dlg, kPiPageMixer, false);
        // The media button goes to the place of the hidden mixer button, the information button to
        // that of media, and status to that of information.
        for (int i = 2; i < 5; ++i)
            pw::MoveWindow(pw::GetDlgItem(dlg, kPageButtons[i]), r[i - 1].left, r[i - 1].top,
                           r[i - 1].right - r[i - 1].left, r[i - 1].bottom - r[i - 1].top, true);
    }
    if (d->isWave)
        for (int id : std::initializer_list<int>{kPiLockRecorded, kPiGroupAfterRecord, kPiAutoCrossfade, kPiCdArrangement, kPiDamping0,
                       kPiDamping0 + 1, kPiDamping0 + 2, kPiDamping0 + 3, kPiAutoSave, kPiSaveInterval,
                       kPiSaveIntervalLabel, kPiSaveMinutesLabel, kPiSaveMode0, kPiSaveMode0 + 1, kPiSaveMode0 + 2})
            Enable(dlg, id, false);
    // A one-track view records and saves through its wave project: its recording and
    // save-mode options are off too.
    if (IsWaveView(pi))
        for (int id : std::initializer_list<int>{kPiLockRecorded, kPiGroupAfterRecord, kPiAutoSave, kPiSaveInterval,
                       kPiSaveIntervalLabel, kPiSaveMinutesLabel, kPiSaveMode0, kPiSaveMode0 + 1, kPiSaveMode0 + 2})
            Enable(dlg, id, false);
    Enable(dlg, kPiDestructive, d->waveLike);
    if (d->waveLike) Enable(dlg, kPiCdArrangement, false);
    // The automatic crossfade is greyed at opening for a wave project only (above); a
    // click on "Destructive Mode" greys it from then on. A virtual project's
    // destructive field starts set, so greying by the field would lock the crossfade
    // of every virtual project.
    // The comment.
    pw::SendDlgItemMessage(dlg, kPiComment, pw::EM_LIMITTEXT, kCommentMaxChars, 0);
    pw::SetDlgItemText(dlg, kPiComment, d->commentShown.c_str());
    pw::SendDlgItemMessage(dlg, kPiComment, pw::EM_SETREADONLY, d->readOnly ? 1 : 0, 0);
    // Status page.
    InitTakes(dlg, d);
    const bool plain = IsVirtualProject(pi) && !IsWaveView(pi);
    for (int id : std::initializer_list<int>{kPiOutsideLabel, kPiWarnLoading, kPiWarnSaving, kPiCopyFiles}) Show(dlg, id, plain);
    for (int id : std::initializer_list<int>{kPiOpenFile, kPiExchangeFile, kPiSelectObjects}) Enable(dlg, id, plain);
    // These two warnings are program settings, not project data, and a click on either box is
    // stored at once.
    pw::CheckDlgButton(dlg, kPiWarnLoading, (HousekeepingFlags6() & 0x10u) ? 1 : 0);
    pw::CheckDlgButton(dlg, kPiWarnSaving, (HousekeepingFlags6() & 0x20u) ? 1 : 0);
    if (const int item = ItemOfFormat(d->timeFormat); item >= 0)
        pw::SendDlgItemMessage(dlg, kPiTimeFormat, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(item), 0);
    SetSnapButtons(dlg, d->snapMode);

    // What the page shows of the project's state.
    if (d->Has(dlg, kPiStatusName)) {
        // This control exists on the status page alone in effect: without it the names, counts,
        // dates and the wave list are skipped.
        std::string full;
        JoinPath(pi->pi_Folder, pi->pi_Name, &full);
        const size_t slash = full.find_last_of('\\');
        pw::SetDlgItemText(dlg, kPiStatusName, (slash == std::string::npos ? full : full.substr(slash + 1)).c_str());
        // The folder as this machine names it, shortened to fit the field.
        std::string path = plat::os::ShownPath(pi->pi_Folder);
        FitPathToWindow(pw::GetDlgItem(dlg, kPiStatusPath), &path);
        pw::SetDlgItemText(dlg, kPiStatusPath, path.c_str());
        pw::SetDlgItemText(dlg, kPiStatusRanges, std::to_string(pi->pi_RangeCount).c_str());
        pw::SetDlgItemText(dlg, kPiStatusMarkers, std::to_string(pi->pi_MarkerCounts[0]).c_str());
        pw::SetDlgItemText(dlg, kPiStatusObjects, std::to_string(CountObjectsUsingProjekt(pi, nullptr, 0)).c_str());
        // A one-track view reports the dates of the wave it shows rather than its own.
        ProjektInfo* timeOf = IsWaveView(pi) && pi->pi_ShownWave ? pi->pi_ShownWave : pi;
        pw::SetDlgItemText(dlg, kPiStatusCreation, FormatLocalDateTime(timeOf->pi_CreationTime).c_str());
        pw::SetDlgItemText(dlg, kPiStatusLastEdit, FormatLocalDateTime(timeOf->pi_SaveTime).c_str());
        FillWaveList(dlg, d);
    }
    // Equal borders mean that no range is marked, and both buttons need one.
    const bool range = pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right;
    Enable(dlg, kPiRangeForSnap, range);
    Enable(dlg, kPiBpmFromRange, range);
    // Snapping to the grid needs a grid step. OnGetBpm and OnRangeForSnap enable the button once
    // they have set one.
    Enable(dlg, kPiSnapRange, ProjectSnap(pi).step != 0.0);
    Enable(dlg, kPiSnapObjects, IsVirtualProject(pi));
}

// Takes the controls into the fields; false (with the range message, the dialog
// staying open) when a number is out of its range.
bool TakeControls(pw::HWND dlg, CVirtualProjectInformation* d) {
    // Reads one number and checks it against its limits. A control that is not on the page counts
    // as valid and leaves `out` alone, which is why the callers load it beforehand.
    auto number = [&](int id, double lo, double hi, double* out) {
        if (!d->Has(dlg, id)) return true;
        const std::string text = pw::GetDlgItemString(dlg, id);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // Refuses text that does not start with a number. Characters after the number are ignored,
        // so "44100 Hz" is taken as 44100.
        if (end == text.c_str() || v < lo || v > hi) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "Please enter a number between %.0f and %.0f.", lo, hi);
            pw::MessageBox(dlg, msg, "Qorvane", pw::MB_OK);
            pw::SetFocus(pw::GetDlgItem(dlg, id));
            return false;
        }
        *out = v;
        return true;
    };
    // The numbers are gathered in local variables, so a refused entry leaves the fields untouched.
    double rate = d->rate, interval = d->saveInterval, num = d->numerator, den = d->denominator, res = d->resolution,
           tempo = d->tempo;
    // The chain stops at the first number out of range, so the user gets one message and the focus
    // lands on that control.
    if (!number(kPiRate, 8000, 500000, &rate) || !number(kPiSaveInterval, 1, 6000, &interval) ||
        !number(kPiNumerator, 1, 100000, &num) || !number(kPiDenominator, 1, 100000, &den) ||
        !number(kPiResolution, 1, 100000, &res) || !number(kPiTempo, 1, 100000, &tempo))
        return false;
    // The conversion to whole numbers drops the fraction: an interval of 10.9 is stored as 10.
    d->rate = static_cast<int32_t>(rate);
    d->saveInterval = static_cast<int32_t>(interval);
    d->numerator = static_cast<int32_t>(num);
    d->denominator = static_cast<int32_t>(den);
    d->resolution = static_cast<int32_t>(res);
    d->tempo = tempo;
    if (d->Has(dlg, kPiBeats)) d->beats = static_cast<int32_t>(NumberOf(pw::GetDlgItemString(dlg, kPiBeats)));
    // May be negative: the sign stands for bit 0x4 of the snap flags and is separated again after
    // OK.
    if (d->Has(dlg, kPiPartitions))
        d->partitions = static_cast<int32_t>(NumberOf(pw::GetDlgItemString(dlg, kPiPartitions)));
    auto box = [&](int id, bool* field) {
        if (d->Has(dlg, id)) *field = pw::IsDlgButtonChecked(dlg, id) != 0;
    };
    box(kPiLockRecorded, &d->lockRecorded);
    box(kPiGroupAfterRecord, &d->groupAfterRecord);
    box(kPiDestructive, &d->destructive);
    box(kPiAutoCrossfade, &d->autoCrossfade);
    box(kPiCdArrangement, &d->cdArrangement);
    box(kPiAutoSave, &d->autoSave);
    box(kPiSnapOn, &d->snapOn);
    box(kPiOffsetForGrid, &d->offsetForGrid);
    box(kPiShowGrid, &d->gridOn);
    box(kPiShowOnStart, &d->showOnStart);
    box(kPiReadOnly, &d->readOnly);
    // If no button of the group is checked, the loaded value stays. The same holds for the save
    // mode below.
    for (int i = 0; i < 4; ++i)
        if (d->Has(dlg, kPiDamping0 + i) && pw::IsDlgButtonChecked(dlg, kPiDamping0 + i)) d->damping = i;
    for (int i = 0; i < 3; ++i)
        if (d->Has(dlg, kPiSaveMode0 + i) && pw::IsDlgButtonChecked(dlg, kPiSaveMode0 + i)) d->saveMode = i;
    if (d->Has(dlg, kPiTimeFormat)) {
        const intptr_t sel = pw::SendDlgItemMessage(dlg, kPiTimeFormat, pw::CB_GETCURSEL, 0, 0);
        // Having no selected row keeps the format the project came with.
        if (sel >= 0 && sel < 9) d->timeFormat = kFormatOfItem[sel];
    }
    if (d->offsetEdit) d->snapOffset = d->offsetEdit->GetTime();
    for (int i = 0; i < 9; ++i)
        if (d->Has(dlg, kPiInfoText0 + i)) d->texts[kTextIndexOfEdit[i]] = pw::GetDlgItemString(dlg, kPiInfoText0 + i);
    return true;
}

// Ends the dialog with IDOK when the controls hold valid values, else leaves it open and returns
// false. The project settings follow after the dialog has closed, in ShowProjectInformation.
bool OnOk(pw::HWND dlg, CVirtualProjectInformation* d) {
    if (d->Has(dlg, kPiComment)) {
        std::string text = pw::GetDlgItemString(dlg, kPiComment);
        // Held to the same limit as the loaded comment, so that the two can be compared.
        if (text.size() > static_cast<size_t>(kCommentMaxChars)) text.resize(kCommentMaxChars);
        d->comment = text;
    }
    StoreTake(d);
    if (!TakeControls(dlg, d)) return false;
    pw::EndDialog(dlg, pw::IDOK);
    return true;
}

// Works out tempo, grid step and grid offset from the marked range and the number of beats typed
// for it. The step goes into the project's snap settings, the tempo and the offset into the dialog
// fields.
void OnGetBpm(pw::HWND dlg, CVirtualProjectInformation* d) {
    ProjektInfo* pi = d->pi;
    std::string text = pw::GetDlgItemString(dlg, kPiBeats).substr(0, 9);
    int32_t beats = static_cast<int32_t>(NumberOf(text));
    // An empty or negative entry counts as one beat, which also avoids a division by zero.
    if (beats <= 0) beats = 1;
    const RangeInfo& r = pi->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        MsgNoRangeMarked();
        return;
    }
    SnapSettings& snap = ProjectSnap(pi);
    // A range of 88200 samples with 4 beats gives a step of 22050, and at 44100 Hz the line for
    // the tempo yields 44100 * 60 / 22050 = 120.
    snap.step = static_cast<double>(r.ri_Right - r.ri_Left) / beats;
    if (snap.step == 0.0) snap.step = 1.0;
    d->tempo = pi->pi_SampleRate * 60.0 / snap.step;
    SetNumber(dlg, kPiTempo, d->tempo, "%f");
    // Takes the steps before the range start off again, so the offset is what remains: a start at
    // 50000 with a step of 22050 gives n = 2 and an offset of 5900.
    const int64_t n = static_cast<int64_t>(r.ri_Left / snap.step);
    d->snapOffset = r.ri_Left - static_cast<int64_t>(snap.step) * n;
    if (d->offsetEdit) d->offsetEdit->SetTime(d->snapOffset);
    Enable(dlg, kPiSnapRange, true);
    Enable(dlg, kPiBeat2On, true);
}

// Makes the whole marked range one grid step and lets the grid run through its start. Unlike
// OnGetBpm it leaves the tempo alone.
void OnRangeForSnap(pw::HWND dlg, CVirtualProjectInformation* d) {
    ProjektInfo* pi = d->pi;
    const RangeInfo& r = pi->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        MsgNoRangeMarked();
        return;
    }
    SnapSettings& snap = ProjectSnap(pi);
    snap.step = static_cast<double>(r.ri_Right - r.ri_Left);
    if (snap.step == 0.0) snap.step = 1.0;
    // At least 1, because the remainder below must not divide by zero. A range from 50000 to 72050
    // gives a step of 22050 and an offset of 5900.
    const int64_t step = std::max<int64_t>(1, static_cast<int64_t>(snap.step));
    d->snapOffset = r.ri_Left % step;
    if (d->offsetEdit) d->offsetEdit->SetTime(d->snapOffset);
    Enable(dlg, kPiSnapRange, true);
}

// Switching pages means closing this dialog as with OK and having the command of the other page
// run afterwards. The new page is therefore opened as a new dialog that loads its values from the
// project again.
void OnPageButton(pw::HWND dlg, CVirtualProjectInformation* d, int index) {
    if (d->pageLock) {
        PushPageButtons(dlg, d);
        return;
    }
    // The same flags as in PushPageButtons, by page index; 0 stands for the mixer and media
    // buttons, which differ from the flag of every page.
    const int32_t flags[5] = {1, 0, 0, 16, 2};
    // The button of the page already open: only the check marks are put right.
    if (flags[index] == d->pageFlag) {
        PushPageButtons(dlg, d);
        return;
    }
    // Has to come before OnOk, which ends the dialog.
    SaveWindowPlacement(dlg, "Project");
    d->nextCommand = kPageCommands[index];
    if (!OnOk(dlg, d)) {
        // The dialog stays open after a refused number. Without the reset, a later plain OK would
        // switch the page as well.
        d->nextCommand = 0;
        PushPageButtons(dlg, d);
    }
}

// Handles a notification of a control and returns whether its id was known. Most handlers change
// just the dialog's fields, which reach the project after OK.
bool OnCommand(pw::HWND dlg, CVirtualProjectInformation* d, int id, int code) {
    switch (id) {
        case pw::IDOK: OnOk(dlg, d); return true;
        case pw::IDCANCEL: pw::EndDialog(dlg, pw::IDCANCEL); return true;
        case kPiDestructive:
            d->destructive = pw::IsDlgButtonChecked(dlg, kPiDestructive) != 0;
            Enable(dlg, kPiAutoCrossfade, !d->destructive);
            return true;
        case kPiBpmFromRange: OnGetBpm(dlg, d); return true;
        case kPiRangeForSnap: OnRangeForSnap(dlg, d); return true;
        case kPiPositionForOffset:
            // The smaller border is taken, so it does not matter in which direction the range was
            // drawn.
            d->snapOffset = std::min(d->pi->pi_RangeInfo.ri_Left, d->pi->pi_RangeInfo.ri_Right);
            if (d->offsetEdit) d->offsetEdit->SetTime(d->snapOffset);
            return true;
        case kPiSnapObjects: d->snapMode = 1; return true;
        case kPiSnapRange:
            // Without a grid step there is nothing to snap to, so mode and buttons go back to
            // objects.
            if (ProjectSnap(d->pi).step != 0.0) {
                d->snapMode = 2;
            } else {
                ShowMessage(Res(21299, "No grid defined! "), 0);
                d->snapMode = 1;
                SetSnapButtons(dlg, 1);
            }
            return true;
        case kPiSnapBars:
            d->snapMode = 3;
            // Bars snap by the length of a beat, so the step is brought in line with the tempo
            // shown.
            GridFromTempoEdit(dlg, d);
            return true;
        case kPiSnapFrames: d->snapMode = 8; return true;
        case kPiTempo:
            if (code == pw::EN_CHANGE) GridFromTempoEdit(dlg, d);
            return true;
        case kPiRate:
            if (code == pw::CBN_SELCHANGE) {
                const intptr_t sel = pw::SendDlgItemMessage(dlg, kPiRate, pw::CB_GETCURSEL, 0, 0);
                // The rate is taken from the table, because a combo box sends this notification
                // before its edit field shows the new text.
                if (sel >= 0 && sel < 6) d->rate = std::atoi(kPiRates[sel]);
            } else if (code == pw::CBN_KILLFOCUS) {
                // Here the user has typed a rate and leaves the field. Zero or text without a
                // number keeps the previous rate.
                const int32_t r = static_cast<int32_t>(NumberOf(pw::GetDlgItemString(dlg, kPiRate)));
                if (r > 0) d->rate = r;
                // The first rate of the list that begins with the number is selected
                // (and shown): "441" leaves 44100.
                const std::string typed = std::to_string(d->rate);
                // A rate that begins no entry, such as 11025, selects nothing and stays as typed.
                // OK reads the text of the field again, so what is shown then counts.
                for (int i = 0; i < 6; ++i)
                    if (std::string_view(kPiRates[i]).starts_with(typed)) {
                        pw::SendDlgItemMessage(dlg, kPiRate, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
                        break;
                    }
            }
            return true;
        case kPiCut: pw::SendDlgItemMessage(dlg, kPiComment, pw::WM_CUT, 0, 0); return true;
        case kPiCopy: pw::SendDlgItemMessage(dlg, kPiComment, pw::WM_COPY, 0, 0); return true;
        case kPiPaste: pw::SendDlgItemMessage(dlg, kPiComment, pw::WM_PASTE, 0, 0); return true;
        case kPiReadOnly:
            d->readOnly = pw::IsDlgButtonChecked(dlg, kPiReadOnly) != 0;
            pw::SendDlgItemMessage(dlg, kPiComment, pw::EM_SETREADONLY, d->readOnly ? 1 : 0, 0);
            return true;
        case kPiBroadcastWave:
            // Posted and not sent, so the click handler returns before the main window acts on the
            // command.
            if (CMainFrame* f = GetMainFrame()) pw::PostMessage(f->Handle(), pw::WM_COMMAND, 33600, 0);
            return true;
        case kPiSetGlobal:
            // Takes the texts as they now stand in the edits, so that what was just typed is
            // written to the settings.
            TakeControls(dlg, d);
            for (const GlobalKey& k : kGlobalKeys)
                GetQor4App().WriteProfileString("Infos", k.key, d->texts[k.text].c_str());
            return true;
        case kPiGetGlobal:
            // The typed texts are taken first because each one serves as the default: a key
            // missing from the settings leaves its text as it is.
            TakeControls(dlg, d);
            for (const GlobalKey& k : kGlobalKeys)
                d->texts[k.text] = GetQor4App().GetProfileString("Infos", k.key, d->texts[k.text].c_str());
            // The edits are filled from the fields again, through the same index table as in
            // InitPage.
            for (int i = 0; i < 9; ++i)
                pw::SetDlgItemText(dlg, kPiInfoText0 + i, d->texts[kTextIndexOfEdit[i]].c_str());
            return true;
        case kPiWaveList:
            // The same condition under which InitPage enables the buttons beside the list, so a
            // double click does no more than they allow.
            if (code == pw::LBN_DBLCLK && IsVirtualProject(d->pi) && !IsWaveView(d->pi)) OpenSelected(dlg, d);
            return true;
        case kPiOpenFile: OpenSelected(dlg, d); return true;
        case kPiSelectObjects: SelectObjectsOfItem(dlg, d); return true;
        case kPiExchangeFile: ExchangeSelected(dlg, d); return true;
        case kPiCopyFiles:
            RunCollectProjectFilesDialog(d->pi);
            FillWaveList(dlg, d);
            return true;
        case kPiWarnLoading:
        case kPiWarnSaving:
            SetHousekeepingFlags6(id == kPiWarnLoading ? 0x10u : 0x20u, pw::IsDlgButtonChecked(dlg, id) != 0);
            return true;
        case kPiTakes:
            if (code == pw::CBN_SELCHANGE) {
                // Must come before currentTake changes, or the edited time would be stored in the
                // newly chosen take.
                StoreTake(d);
                const intptr_t sel = pw::SendDlgItemMessage(dlg, kPiTakes, pw::CB_GETCURSEL, 0, 0);
                if (sel >= 0 && static_cast<size_t>(sel) < d->takes.size()) {
                    d->currentTake = static_cast<int>(sel);
                    ShowTake(d);
                }
            }
            return true;
        case kPiWriteReport: WriteProjectReport(d->pi); return true;
        default:
            // The page buttons are looked up in the table, since their position there is what
            // OnPageButton needs.
            for (int i = 0; i < 5; ++i)
                if (id == kPageButtons[i]) {
                    OnPageButton(dlg, d, i);
                    return true;
                }
            return false;
    }
}

intptr_t InfoProc(pw::HWND dlg, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    // Null until WM_INITDIALOG has stored the pointer. Windows sends some messages to a dialog
    // earlier, hence the tests of `d` below.
    auto* d = reinterpret_cast<CVirtualProjectInformation*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG:
            // Stored before InitPage runs, because filling the controls can already send
            // WM_COMMAND back to this procedure.
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, l);
            InitPage(dlg, reinterpret_cast<CVirtualProjectInformation*>(l));
            return 1;
        case pw::WM_COMMAND:
            return d && OnCommand(dlg, d, pw::LOWORD(w), pw::HIWORD(w)) ? 1 : 0;
        case pw::WM_DESTROY:
            if (d) {
                // The edits go with the window. The struct itself lives on, as
                // ShowProjectInformation still reads its fields and deletes it later.
                delete d->offsetEdit;
                d->offsetEdit = nullptr;
                delete d->takeEdit;
                d->takeEdit = nullptr;
            }
            return 0;
        default: return 0;
    }
}

// The comment lies beside the project under the project's name, with the extension changed by
// SetExtensionASC.
std::string CommentPath(ProjektInfo* pi) {
    std::string path;
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    SetExtensionASC(&path, 1);
    return path;
}

}  // namespace

// Reads the text up to the first zero byte or to the size of the buffer. A file that cannot be
// opened or is empty gives an empty comment with `cut` false.
std::string ReadProjectComment(const std::string& path, bool* cut) {
    if (cut) *cut = false;
    plat::os::File f;
    if (!f.Open(plat::os::ToLocalPath(path), plat::os::OpenMode::Read)) return {};
    std::string buffer(kCommentBufferBytes - 1, '\0');
    const int64_t n = f.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n <= 0) return {};
    buffer.resize(static_cast<size_t>(n));
    const size_t zero = buffer.find('\0');
    // A zero byte within the part read ends the comment, so nothing is missing even if the file
    // goes on. Without one, the comment is cut when the file is longer than what was read.
    if (zero != std::string::npos) {
        buffer.resize(zero);
    } else if (cut) {
        *cut = f.Size() > n;
    }
    return buffer;
}

// Writes to a temporary file beside the target and then renames it over the old one. A failed
// write therefore leaves the former comment in place, and the function returns false.
bool WriteProjectComment(const std::string& path, const std::string& text) {
    const std::string local = plat::os::ToLocalPath(path);
    const std::string temp = local + ".tmp~";
    {
        plat::os::File f;
        if (!f.Open(temp, plat::os::OpenMode::CreateAlways)) return false;
        // Ends the text with the zero byte that ReadProjectComment looks for.
        const std::string bytes = text + std::string(1, '\0');
        // Closing is checked as well, since a write error may show up no earlier than that.
        if (f.Write(bytes.data(), static_cast<int64_t>(bytes.size())) != static_cast<int64_t>(bytes.size()) ||
            !f.Close()) {
            plat::os::DeleteFile(temp);
            return false;
        }
    }
    if (!plat::os::RenameWin(plat::os::ToWindowsPath(temp), plat::os::ToWindowsPath(local), true)) {
        plat::os::DeleteFile(temp);
        return false;
    }
    return true;
}

std::string FileSpaceText(int64_t kilobytes) {
    char text[64];
    // The limit is 10 GB: 10485760 kilobytes are shown as "10.0 GB", one kilobyte less as "10240.0
    // MB", and 5120 as "5.0 MB".
    if (kilobytes > 10485759) std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(kilobytes) / 1048576.0);
    else std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kilobytes) / 1024.0);
    return text;
}

// Loads the project into a dialog state, runs the page that `command` selects, and on OK writes
// everything back, including the fields of pages not shown. It ends by switching the view of a
// wave, posting the next page's command or refreshing the project window.
void ShowProjectInformation(ProjektInfo* pi, int32_t command, int32_t pageLock) {
    if (!pi) return;
    auto* d = new CVirtualProjectInformation();
    d->pi = pi;
    d->pageLock = pageLock;
    if (command == 33019) d->templateId = kPiInfoTemplate, d->pageFlag = 16;
    else if (command == 33928) d->templateId = kPiStatusTemplate, d->pageFlag = 2;
    d->isWave = IsWaveProject(pi);
    d->waveLike = d->isWave || IsWaveView(pi);
    // Clear just for a virtual project that is a one-track view; wave projects and arrangements
    // start with it set.
    d->destructive = !(IsVirtualProject(pi) && IsWaveView(pi));
    // Kept to find out after the dialog whether the view of the wave has to be switched.
    const bool destructiveBefore = d->destructive;
    d->showOnStart = (pi->pi_Flags & 0x8u) != 0;
    d->readOnly = (pi->pi_Flags & 0x4u) != 0;
    const std::string commentPath = CommentPath(pi);
    // From a CD the comment is neither read here nor written after OK.
    const bool onCd = IsCdRomPath(pi->pi_Folder);
    if (!onCd) d->commentShown = ReadProjectComment(commentPath, &d->commentCut);
    // The reader may return more than the edit accepts. Shortening the text here marks it as cut,
    // the same as a file too large for the buffer.
    if (d->commentShown.size() > static_cast<size_t>(kCommentMaxChars)) {
        d->commentShown.resize(kCommentMaxChars);
        d->commentCut = true;
    }
    d->comment = d->commentShown;

    SnapSettings& snap = ProjectSnap(pi);
    d->numerator = pi->pi_MeterNumerator, d->denominator = pi->pi_MeterDenominator;
    d->resolution = pi->pi_Resolution, d->tempo = pi->pi_Tempo;
    d->beats = g_rangeBeats;
    d->rate = pi->pi_SampleRate;
    d->timeFormat = pi->pi_TimeFormat;
    // Modes 3 and 4 share one button, so mode 4 is brought to 3 before it is loaded.
    if (snap.mode == 4) snap.mode = 3;
    d->snapMode = snap.mode;
    d->partitions = std::max(1, snap.subdivision);
    // Bit 0x4 travels as the sign of the number: a subdivision of 3 with the bit set appears as -3
    // in the field.
    if (snap.flags & 0x4u) d->partitions = -d->partitions;
    d->snapOffset = snap.offset;
    d->snapOn = (snap.flags & 0x1u) != 0;
    d->offsetForGrid = (snap.flags & 0x2u) != 0;
    d->gridOn = ProjectGridSwitch(pi);
    d->autoCrossfade = pi->pi_CrossfadeOption != 0;
    d->cdArrangement = (pi->pi_Flags & 0x8000u) != 0;
    // Limited to the four radio buttons, so one of them is checked whatever the project holds.
    d->damping = std::clamp(pi->pi_Headroom, 0, 3);
    d->outputMono = (pi->pi_Flags & 0x40u) != 0;
    d->lockRecorded = (pi->pi_Flags & 0x80u) != 0;
    // The flag has the opposite sense: when it is set, recorded objects are not grouped.
    d->groupAfterRecord = !(pi->pi_Flags & 0x2000000u);
    d->autoSave = (pi->pi_Flags & 0x1000u) != 0;
    // A setting of the program, not of this project. It is limited to the range TakeControls
    // accepts, so an untouched field is not refused on OK.
    d->saveInterval = std::clamp(GetSettings().AutoSaveTime, 1, 6000);
    // Bit 0x2000 wins if both are set, and mode 1 stands for neither bit.
    d->saveMode = (pi->pi_Flags & 0x2000u) ? 0 : (pi->pi_Flags & 0x10000u) ? 2 : 1;
    for (int i = 0; i < 9; ++i)
        if (const char* t = GetInfoString(pi, i)) d->texts[i] = t;

    CMainFrame* frame = GetMainFrame();
    intptr_t result = plat::res::DialogBoxParam(d->templateId, frame ? frame->Handle() : nullptr, &InfoProc,
                                                reinterpret_cast<pw::LPARAM>(d));
    // OK changes the tempo and the meter and then rebuilds the tempo map, which needs
    // the list lock: it is asked for before the first change, and without it the
    // values are dropped as on Cancel, so that no tempo is left without its map.
    if (result == pw::IDOK && !ListAccessCanBeHad()) result = pw::IDCANCEL;
    if (result == pw::IDOK) {
        // Sets or clears one flag of the project and leaves the others as they are.
        auto bit = [&](uint32_t mask, bool on) { pi->pi_Flags = on ? (pi->pi_Flags | mask) : (pi->pi_Flags & ~mask); };
        pi->pi_Headroom = d->damping;
        bit(0x40u, d->outputMono);
        bit(0x80u, d->lockRecorded);
        bit(0x2000000u, !d->groupAfterRecord);
        ProjectGridSwitch(pi) = d->gridOn;
        pi->pi_CrossfadeOption = d->autoCrossfade ? 1 : 0;
        bit(0x8000u, d->cdArrangement);
        // Replaces the two lowest bits alone; bit 0x4 follows below from the sign of the
        // partitions.
        snap.flags = (snap.flags & ~0x3u) | (d->snapOn ? 0x1u : 0u) | (d->offsetForGrid ? 0x2u : 0u);
        // A new tempo as the transport console sets it: objects that follow the
        // tempo are asked about, the tempo map and the displays follow.
        if (std::abs(d->tempo - pi->pi_Tempo) >= 1e-8 && SetProjectTempo(pi, d->tempo, nullptr) && pi->pi_Tempo > 0)
            pi->pi_SamplesPerQuarter = pi->pi_SampleRate * 60.0 / pi->pi_Tempo;
        snap.mode = d->snapMode;
        int32_t parts = d->partitions;
        // Undoes the packing from loading: -3 sets the bit and leaves 3. An entry of 0 clears the
        // bit and is raised to a subdivision of 1.
        if (parts < 0) {
            snap.flags |= 0x4u;
            parts = -parts;
        } else {
            snap.flags &= ~0x4u;
        }
        snap.subdivision = std::max(1, parts);
        snap.offset = static_cast<int32_t>(d->snapOffset);
        // Remembered for the next time the dialog opens, on whichever project.
        g_rangeBeats = d->beats;
        bit(0x1000u, d->autoSave);
        GetSettings().AutoSaveTime = d->saveInterval;
        // Both bits are cleared first, because the modes exclude each other; mode 1 then needs no
        // bit.
        pi->pi_Flags &= ~(0x2000u | 0x10000u);
        if (d->saveMode == 0) pi->pi_Flags |= 0x2000u;
        else if (d->saveMode == 2) pi->pi_Flags |= 0x10000u;
        // In a one-track view the texts are written to the wave shown as well, so the view and its
        // wave carry the same information.
        ProjektInfo* shown = IsWaveView(pi) ? GetShownWaveProjekt(pi) : nullptr;
        for (int i = 0; i < 9; ++i) {
            SetInfoString(pi, i, d->texts[i].c_str());
            if (shown) SetInfoString(shown, i, d->texts[i].c_str());
        }
        UpdateMixerButtons(pi);
        SetTimeUnits(pi, d->timeFormat, 1);
        pi->pi_Resolution = d->resolution;
        pi->pi_MeterNumerator = d->numerator;
        pi->pi_MeterDenominator = d->denominator;
        // The meter and resolution reach the tempo map and the console's displays.
        UpdateTempoMap(pi, 0, nullptr);
        UpdateTransportTempo(-1);
        pi->pi_SampleRate = d->rate;
        UpdateProjectCaption(pi);
        UpdateRangeStatus(pi, 1, 0, 0);
        // The comment file: rewritten when it exists or a comment was written; a
        // comment read only in part is kept as it is unless the user changed it.
        if (!onCd && !(d->commentCut && d->comment == d->commentShown) &&
            (plat::os::FileExistsWin(commentPath) || !d->comment.empty()))
            WriteProjectComment(commentPath, d->comment);
        bit(0x4u, d->readOnly);
        bit(0x8u, d->showOnStart);
    }
    // Cancelling, or being refused the list lock, drops a page switch.
    const int32_t next = result == pw::IDOK ? d->nextCommand : 0;
    // Copied because the state is deleted on the next line.
    const bool destructiveNow = d->destructive;
    delete d;
    if (!IsVirtualProjekt(pi) && !IsProjektValid(pi)) return;
    if ((IsWaveProject(pi) || IsWaveView(pi)) && destructiveNow != destructiveBefore) {
        // The command of the next page is handed on to the switch, so it is not posted here a
        // second time.
        ToggleWaveVirtualView(pi, IsWaveView(pi) ? 0 : 1, nullptr, static_cast<uint32_t>(next));
    } else if (next && frame) {
        // Posted so that this call has returned before the next page opens; the dialogs do not
        // nest.
        pw::PostMessage(frame->Handle(), pw::WM_COMMAND, static_cast<pw::WPARAM>(next), 0);
    } else {
        UpdateProjectWindow(pi, 0);
    }
}
