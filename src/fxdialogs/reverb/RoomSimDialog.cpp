// The offline room simulator's dialog: the response list, the presets of the
// room-simulation folder, the parameters with their faders, the graph, listening.
#include "fxdialogs/reverb/RoomSimDialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "DSP/convolution/ImpulseResponseShaping.h"
#include "DSP/restore/ProjectChannels.h"
#include "audio/play/PlayControl.h"
#include "audio/sync/SyncState.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "fxdialogs/restoration/SpectralEditor.h"
#include "fxdialogs/reverb/ReverbHooks.h"
#include "fxdialogs/reverb/RoomSimEditor.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/File.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "storage/open/EffectSampleFile.h"
#include "storage/open/OpenProjects.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/dialog/BK_DialogSkin.h"
#include "edit/objects/ObjectLookup.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Preview sets this just before it calls the preview hook, and RunRoomSimulatorDialog sets it
// again after an OK. It is null when an OK ended without a usable response.
ProjektInfo* RoomSimImpulseResponse = nullptr;

// The rows double as the targets of MatchRoomSimPreset, which returns the first row whose seven
// values agree, so two rows must not hold the same values. A row's matched number must not be 0,
// because 0 is the answer for "no row".
const RoomSimBuiltIn kRoomSimBuiltIns[6] = {
    {316, -5, 50, 40, 100, 100, 40, 80, 2}, {317, 5, 50, 0, 75, 75, 5, 100, 3},   {318, 15, 0, 40, 75, 75, 90, 70, 4},
    {325, 0, 50, 100, 100, 100, 100, 100, 5}, {327, -8, 50, 90, 0, 0, 100, 50, 6}, {328, -5, 50, 45, 100, 100, 100, 90, 7}};

namespace {

constexpr int kRgList = 319, kRgBankList = 483, kRgParaList = 484, kRgGraph = 114, kRgSurround = 561;
constexpr int kRgCopy = 306, kRgCrossfade = 4054;
// The same bit position serves two flag words: the copy option in UndoFunctionFlags and the
// crossfade option in DestructiveCrossfadeFlags.
constexpr uint32_t kRgOptionBit = 1u << 14;
constexpr int32_t kRgMaxLength = 16777214;
constexpr const char* kRgStandard = "Standard-Impulseresponse.rap";

// One parameter: its edit, fader, fader range and offset, valid range.
struct RgParam {
    // A fader runs from 0 to range and shows value + offset, while lo and hi are the limits
    // Validate applies to the typed text. The three parts have to agree: lo + offset is 0 and hi +
    // offset is range.
    int edit, fader, range, offset, lo, hi;
    // Null stands for db, which is stored through a cast to int16_t and so cannot be reached by an
    // int32_t member pointer. Code that walks the table has to test for null first.
    int32_t RoomSimParams::*field;
};
// Two rows are shifted. A lenght of 5 to 100 with offset -5 gives fader values 0 to 95, and a db
// of -40 to 20 with offset 40 gives 0 to 60.
constexpr RgParam kRgParams[7] = {
    {1751, 841, 100, 0, 0, 100, &RoomSimParams::orig},       {251, 837, 100, 0, 0, 100, &RoomSimParams::diffusdamp},
    {254, 840, 100, 0, 0, 100, &RoomSimParams::highfreqdamp}, {258, 839, 100, 0, 0, 100, &RoomSimParams::lowfreqdamp},
    {304, 838, 95, -5, 5, 100, &RoomSimParams::lenght},       {303, 836, 100, 0, 0, 100, &RoomSimParams::frefl},
    {248, 842, 60, 40, -40, 20, nullptr}};

bool RgEq(const std::string& a, const std::string& b) { return plat::os::EqualNoCase1252(a, b); }
bool RgStarts(const std::string& s, const char* head) {
    const std::string h = head;
    return s.size() >= h.size() && RgEq(s.substr(0, h.size()), h);
}
// A negative index gives an empty text, so the -1 that RgSel returns for a list without a
// selection can be passed straight in.
std::string RgText(HWND list, int index) {
    if (index < 0) return "";
    char buf[300] = {};
    pw::SendMessage(list, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(buf));
    return buf;
}
int RgSel(HWND list) { return static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0)); }
int RgCount(HWND list) { return static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0)); }
// Compares whole texts without regard to case and returns the first hit or -1. Callers use it
// before RgAdd to keep a name from being listed twice.
int RgFind(HWND list, const std::string& text) {
    const int n = RgCount(list);
    for (int i = 0; i < n; ++i)
        if (RgEq(RgText(list, i), text)) return i;
    return -1;
}
// Returns the position the list box gave the entry. Callers select that index rather than assuming
// the entry went to the end.
int RgAdd(HWND list, const std::string& text) {
    return static_cast<int>(pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str())));
}
void RgSelect(HWND list, int index) { pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0); }
const char* RgUnsaved() { return LoadResString(222, "Unsaved Parameters  "); }
const char* RgOther() { return LoadResString(149, "Preset from another directory  (not from \"eff\" directory)"); }

std::string RgFileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// The trailing separator is kept, so the result can be compared with GetRoomSimFolder(), to which
// file names are appended directly. A bare file name gives an empty folder.
std::string RgFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
// Cuts at the last dot, so "hall.large.rms" becomes "hall.large". It expects a name without
// folders, as a dot in a folder name would be taken for the extension.
std::string RgStem(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
// The folder part is removed first so that its dots do not count: "C:\v1.2\room" has no extension.
bool RgHasExtension(const std::string& path) { return RgFileName(path).find('.') != std::string::npos; }

// The open wave project of that name (with or without its extension), or none.
ProjektInfo* RgProjectNamed(const std::string& name) {
    // The single space is the entry FillImpulseResponseList adds when there is nothing to choose,
    // so it must not be looked up as a project name.
    if (!GI || name.empty() || name == " ") return nullptr;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (RgEq(p->pi_Name, name) || RgEq(p->pi_Name, RgStem(name))) return p;
    return nullptr;
}
// Walks the open list and compares addresses without reading through pi, so it can be asked about
// a pointer kept from earlier whose project has since been closed.
bool RgIsOpen(const ProjektInfo* pi) {
    if (!GI || !pi) return false;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (p == pi) return true;
    return false;
}

// Text that does not begin with a number gives def, while a number outside lo to hi is pulled to
// the nearer limit. For lenght with limits 5 and 100, "250" gives 100, "2" gives 5 and "40 %"
// gives 40.
int32_t RgReadKey(const std::string& file, const char* key, int32_t def, int32_t lo, int32_t hi) {
    std::string out;
    plat::os::GetPrivateProfileString("Reverb", key, "", out, 64, file);
    char* end = nullptr;
    const long v = std::strtol(out.c_str(), &end, 10);
    if (end == out.c_str()) return def;
    return static_cast<int32_t>(std::clamp<long>(v, lo, hi));
}

}  // namespace

// Compares seven parameters and ignores dBlinvslog and Quality, so changing the graph's scale or
// the quality keeps the built-in button ticked. Changing one of the seven away from the row gives
// 0 or another row's number.
int32_t MatchRoomSimPreset(const RoomSimParams& p) {
    for (const RoomSimBuiltIn& b : kRoomSimBuiltIns)
        if (p.db == b.db && p.orig == b.orig && p.diffusdamp == b.diffusdamp && p.highfreqdamp == b.high &&
            p.lowfreqdamp == b.low && p.lenght == b.lenght && p.frefl == b.frefl)
            return b.matched;
    return 0;
}

// The one run lives as long as the program, and the dialog holds it by reference. Values, list
// positions and folders therefore survive from one opening to the next without being copied back.
RoomSimRun& GetRoomSimRun() {
    static RoomSimRun run;
    return run;
}

// Returns false and leaves *p untouched when the file is missing. On success the seven room values
// are replaced, but dBlinvslog and Quality keep what *p held, so a snapshot taken afterwards
// contains the current quality.
bool ReadRoomParameters(const std::string& path, RoomSimParams* p) {
    if (!p || !plat::os::FileExists(path)) return false;
    p->db = static_cast<int16_t>(RgReadKey(path, "db", -5, -40, 20));
    p->orig = RgReadKey(path, "orig", 50, 0, 100);
    p->diffusdamp = RgReadKey(path, "diffusdamp", 100, 0, 100);
    p->highfreqdamp = RgReadKey(path, "highfreqdamp", 100, 0, 100);
    p->lowfreqdamp = RgReadKey(path, "lowfreqdamp", 100, 0, 100);
    p->lenght = RgReadKey(path, "lenght", 100, 5, 100);
    p->frefl = RgReadKey(path, "frefl", 100, 0, 100);
    return true;
}

// A null irPath writes no response key, which is how a parameter preset differs from a combined
// one. The result is true if no write failed.
bool WriteRoomParameters(const std::string& path, const RoomSimParams& p, const std::string* irPath) {
    const std::pair<const char*, long> keys[] = {{"db", p.db},
                                                 {"orig", p.orig},
                                                 {"diffusdamp", p.diffusdamp},
                                                 {"highfreqdamp", p.highfreqdamp},
                                                 {"lowfreqdamp", p.lowfreqdamp},
                                                 {"lenght", p.lenght},
                                                 {"frefl", p.frefl},
                                                 {"dBlinvslog", p.dBlinvslog},
                                                 {"Quality", p.Quality}};
    bool ok = true;
    for (const auto& [key, value] : keys) {
        char t[32];
        std::snprintf(t, sizeof t, "%ld", value);
        // The write stands before "&& ok" so that it still runs after an earlier failure. The
        // other way round, one failed key would keep the remaining ones from being written.
        ok = plat::os::WritePrivateProfileString("Reverb", key, t, path) && ok;
    }
    if (irPath) ok = plat::os::WritePrivateProfileString("Reverb", "ImpulseResponseFile", irPath->c_str(), path) && ok;
    return ok;
}

// ---- the dialog ----

CDSP5_GL::CDSP5_GL(ProjektInfo* doc, HWND parent)
    : CBK_BeautyDialog(kRoomSimDialogTemplate, parent), document(doc), run_(GetRoomSimRun()) {}

// OnOK and OnCancel release the tools too, so after a normal close this is a second call on the
// same graph.
CDSP5_GL::~CDSP5_GL() { DeleteRoomGraphTools(&graph); }

void CDSP5_GL::SetFader(int id, int range, int value) {
    HWND f = Item(id);
    if (!f) return;
    // Upright faders: the top is the range's end.
    pw::SendMessage(f, pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, range));
    // The position is mirrored because a trackbar counts from the top. A db of -5 arrives as value
    // 35 and is set at 60 - 35 = 25. Out-of-range values, which can occur while a number is being
    // typed, are clamped to the ends.
    pw::SendMessage(f, pw::TBM_SETPOS, 1, range - std::clamp(value, 0, range));
}

// Setting an edit's text sends EN_CHANGE at once, and OnCommand ignores it while filling_ is set.
// The former state is put back rather than false, so a call made during OnInitDialog does not end
// the suppression early.
void CDSP5_GL::SetEdit(int id, int value) {
    const bool was = filling_;
    filling_ = true;
    pw::SetDlgItemText(Handle(), id, std::to_string(value).c_str());
    filling_ = was;
}

// Copies run_.params and run_.matched to the controls and reads nothing back. Code that changes
// the parameters in bulk has to call it, or the edits and faders keep showing the old values.
void CDSP5_GL::ShowValues() {
    const RoomSimParams& p = run_.params;
    for (const RgParam& r : kRgParams) {
        const int32_t v = r.field ? p.*(r.field) : p.db;
        SetEdit(r.edit, v);
        SetFader(r.fader, r.range, v + r.offset);
    }
    for (const RoomSimBuiltIn& b : kRoomSimBuiltIns) pw::CheckDlgButton(Handle(), b.id, b.matched == run_.matched ? 1 : 0);
    pw::CheckDlgButton(Handle(), 384, p.dBlinvslog == 1 ? 1 : 0);
    pw::CheckDlgButton(Handle(), 385, p.dBlinvslog == 2 ? 1 : 0);
    pw::CheckDlgButton(Handle(), 375, p.Quality == 1 ? 1 : 0);
    pw::CheckDlgButton(Handle(), 376, p.Quality == 2 ? 1 : 0);
    pw::CheckDlgButton(Handle(), 378, p.Quality == 3 ? 1 : 0);
    pw::CheckDlgButton(Handle(), kRgSurround, run_.surroundChoice ? 1 : 0);
    pw::EnableWindow(Item(kRgSurround), run_.surroundAvailable);
}

void CDSP5_GL::Rematch() {
    run_.matched = MatchRoomSimPreset(run_.params);
    for (const RoomSimBuiltIn& b : kRoomSimBuiltIns) pw::CheckDlgButton(Handle(), b.id, b.matched == run_.matched ? 1 : 0);
}

// The lists are filled before the values are shown because selecting a stored preset there can
// replace run_.params. Rematch and ShowValues then work on the final values.
bool CDSP5_GL::OnInitDialog() {
    SetEffectDialogCaption(Handle(), 1, -1);
    CBK_BeautyDialog::OnInitDialog();
    KeepRunning = 1;
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-RaumSimulator", this, kEffectSkinMode, kDialogSkinIni, folder,
                                  "v8_style_roomsim.bmp", "v8_style_roomsim_down.bmp", "", "") != 0;
    if (OnSkinError(loaded, 0, "Dialog graphics missing in: ", folder)) skin.ApplyToDialog(this, kEffectSkinFlags);
    // Runs at the first opening in the program's life. run_ is a reference, so the assignment
    // resets the shared run itself, and later openings find the values left by the one before.
    if (!run_.initialised) {
        run_ = RoomSimRun{};
        run_.initialised = true;
        run_.params = RoomSimParams{};
        run_.lastOk = RoomSimParams{};
        run_.lastOk.Quality = 1;
        run_.surroundChoice = true;
    }
    firstRepaint_ = true;
    run_.surroundAvailable = false;
    // From here until the end of the set-up OnCommand swallows notifications, so filling controls
    // is not mistaken for input.
    filling_ = true;
    FillImpulseResponseList();
    pw::RECT place{};
    pw::GetWindowRect(Item(kRgGraph), &place);
    // The placeholder's rectangle comes in screen coordinates, whereas InitRoomGraph wants client
    // coordinates, so both corners are converted separately.
    pw::POINT a{place.left, place.top}, b{place.right, place.bottom};
    pw::ScreenToClient(Handle(), &a);
    pw::ScreenToClient(Handle(), &b);
    pg::COLORREF back = GetBackgroundColor();
    // CLR_NONE is no drawable colour, so the system's button face takes its place for clearing the
    // graph's label strips.
    if (back == pg::CLR_NONE) back = pg::GetSysColor(pg::COLOR_BTNFACE);
    InitRoomGraph(&graph, pw::RECT{a.x, a.y, b.x, b.y}, 2048, back);
    // No preview has been made for this dialog yet. With previewValid_ false the first Preview
    // goes through the full calculation, even if the parameters equal those of an earlier opening.
    previewValid_ = false;
    previewSelection_ = 10000;
    Rematch();
    const bool virt = document && IsVirtualProject(document);
    const bool bit26 = document && (document->pi_Flags & PF_ONEWAVEVIEW);
    // A virtual project shows one of the two options: copy without PF_ONEWAVEVIEW, crossfade with
    // it. A project that is not virtual, or a null document, shows both.
    pw::ShowWindow(Item(kRgCrossfade), virt && !bit26 ? pw::SW_HIDE : pw::SW_SHOW);
    pw::EnableWindow(Item(kRgCrossfade), true);
    pw::ShowWindow(Item(kRgCopy), virt && bit26 ? pw::SW_HIDE : pw::SW_SHOW);
    pw::CheckDlgButton(Handle(), kRgCopy, copy);
    pw::CheckDlgButton(Handle(), kRgCrossfade, crossfade);
    ShowValues();
    filling_ = false;
    return true;
}

std::string CDSP5_GL::SelectedResponseName() const {
    HWND list = Item(kRgList);
    return RgText(list, RgSel(list));
}

// Selects the project's entry, adding it if needed, and returns its index or -1 for null. `opened`
// is true just where the caller opened the file itself, so projects that were open beforehand are
// not marked as opened by the effect.
int CDSP5_GL::SelectOrAddResponse(ProjektInfo* pi, bool opened) {
    if (!pi) return -1;
    HWND list = Item(kRgList);
    int at = RgFind(list, pi->pi_Name);
    if (at < 0) at = RgAdd(list, pi->pi_Name);
    RgSelect(list, at);
    if (opened) MarkEffectOpenedProject(pi);
    if (RgCount(list) > 0) pw::EnableWindow(Item(194), true);
    return at;
}

// The steps depend on each other. The preset lists come first and may apply a parameter preset;
// then the response list is filled; the combined preset follows last because it selects a response
// in that list.
void CDSP5_GL::FillImpulseResponseList() {
    FillRoomPresetLists();
    HWND list = Item(kRgList);
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    // The standard response of the preset folder.
    const std::string standard = GetRoomSimFolder() + kRgStandard;
    if (ProjektInfo* open = FindProjekt(nullptr, 1, 0, standard.c_str())) {
        chosen = open;
    } else if (plat::os::FileExists(plat::os::ToLocalPath(standard))) {
        if (ProjektInfo* pi = OpenEffectSampleFile(standard, nullptr, 0)) SelectOrAddResponse(pi, true);
    }
    // The open projects: the remembered one, those named "rev_", the others.
    if (GI) {
        ProjektInfo* remembered = RgProjectNamed(run_.remembered);
        if (remembered && RgFind(list, remembered->pi_Name) < 0) RgAdd(list, remembered->pi_Name);
        for (int pass = 0; pass < 2; ++pass)
            for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) {
                // The edited project is not offered as its own response, and the remembered one
                // has been added above.
                if (p == document || p == remembered) continue;
                // The first pass skips names without "rev_" and the second skips names with it.
                // "rev_hall" gives true != true in pass 0 and is added, then false != true in pass
                // 1 and is skipped.
                if ((pass == 0) != RgStarts(p->pi_Name, "rev_")) continue;
                if (RgFind(list, p->pi_Name) < 0) RgAdd(list, p->pi_Name);
            }
    }
    // The list is never left empty. Playing, previewing and OK recognise the single space as "no
    // response".
    if (RgCount(list) == 0) RgAdd(list, " ");
    RgSelect(list, 0);
    // Before the first OK the first entry stands for the last OK's response.
    if (run_.lastOkName.empty()) run_.lastOkName = RgText(list, 0);
    // The combined preset of the list; the unsaved entry keeps the values this run
    // left (a Cancel keeps them for the next opening).
    if (RgSel(Item(kRgBankList)) > 0) ApplyRoomPreset();
    if (run_.bankChanged) {
        RgSelect(Item(kRgBankList), 0);
        pw::EnableWindow(Item(194), false);
        run_.bankChanged = false;
    }
    if (run_.paraChanged) {
        RgSelect(Item(kRgParaList), 0);
        pw::EnableWindow(Item(195), false);
        run_.paraChanged = false;
    }
}

// Creates the folder if needed and fills both lists from it. Index 0 stands for the unsaved values
// throughout, which is why presets are applied and deletion enabled just for an index above 0.
void CDSP5_GL::FillRoomPresetLists() {
    const std::string folder = GetRoomSimFolder();
    CreateFolderPath(plat::os::ToLocalPath(folder));
    for (const bool bank : {true, false}) {
        HWND list = Item(bank ? kRgBankList : kRgParaList);
        pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
        RgAdd(list, RgUnsaved());
        bool any = false;
        for (const std::string& file : plat::os::ListFolderWin(folder, bank ? "*.rms" : "*.rsp")) {
            const std::string stem = RgStem(file);
            // Names are compared without regard to case, so two files with the same stem give one
            // entry. The comma ties `any` to the adding: it turns true when at least one preset
            // was listed.
            if (RgFind(list, stem) < 0) RgAdd(list, stem), any = true;
        }
        // A reference, so the clamping below also corrects the stored position for the next
        // opening.
        int32_t& index = bank ? run_.bankIndex : run_.paraIndex;
        if (!any) {
            RgSelect(list, 0);
        } else {
            // Files may have disappeared since the last opening: a stored index of 5 in a list of
            // 3 entries becomes 2. The parameter preset is not applied when paraChanged is set,
            // since it would overwrite values edited after it was chosen.
            index = std::clamp(index, 0, RgCount(list) - 1);
            RgSelect(list, index);
            // The combined preset is applied once the response list is filled.
            if (!bank && !run_.paraChanged && index > 0) ApplyRoomParameterPreset();
        }
        pw::EnableWindow(Item(bank ? 194 : 195), RgCount(list) > 0 && index > 0);
    }
}

// Applies the selected combined preset to run_.params and selects its response. The edits and
// faders are not updated here; OnCommand and PresetDelete compare the values before and after and
// call ShowValues, and OnInitDialog does so at its end.
void CDSP5_GL::ApplyRoomPreset() {
    HWND list = Item(kRgBankList);
    const int sel = RgSel(list);
    const std::string text = RgText(list, sel);
    if (sel < 0 || text == " ") return;
    // The unsaved entry has no file. It brings back the values of the last OK and, if that project
    // is still open and listed, its response.
    if (text == RgUnsaved()) {
        pw::EnableWindow(Item(194), false);
        run_.bankIndex = 0;
        run_.params = run_.lastOk;
        if (ProjektInfo* pi = RgProjectNamed(run_.lastOkName)) {
            const int at = RgFind(Item(kRgList), pi->pi_Name);
            if (at >= 0) RgSelect(Item(kRgList), at);
        }
        RefreshImpulseResponse(false);
        Rematch();
        return;
    }
    const bool other = text == RgOther();
    const std::string path = other ? OtherFolderPresetPath : GetRoomSimFolder() + text + ".rms";
    if (!ReadRoomParameters(plat::os::ToLocalPath(path), &run_.params)) return;
    // The values are noted before the response is loaded, its name afterwards, because
    // run_.current is set by the refresh inside LoadPresetImpulseResponse. OnOK compares with both
    // to tell whether the preset was altered.
    run_.bankSnap = run_.params;
    LoadPresetImpulseResponse(path);
    run_.bankSnapName = run_.current;
    pw::EnableWindow(Item(194), !other);
    // A preset from another folder is stored as 0, since its entry is not among the files
    // FillRoomPresetLists finds at the next opening.
    run_.bankIndex = other ? 0 : sel;
    Rematch();
}

// The counterpart of ApplyRoomPreset for values alone: the selected response stays, so there is no
// response name to note. Callers update the controls here too.
void CDSP5_GL::ApplyRoomParameterPreset() {
    HWND list = Item(kRgParaList);
    const int sel = RgSel(list);
    const std::string text = RgText(list, sel);
    if (sel < 0 || text == " ") return;
    if (text == RgUnsaved()) {
        pw::EnableWindow(Item(195), false);
        run_.paraIndex = 0;
        run_.params = run_.lastOk;
        RefreshImpulseResponse(false);
        Rematch();
        return;
    }
    const bool other = text == RgOther();
    const std::string path = other ? OtherFolderPresetPath : GetRoomSimFolder() + text + ".rsp";
    if (!ReadRoomParameters(plat::os::ToLocalPath(path), &run_.params)) return;
    run_.paraSnap = run_.params;
    pw::EnableWindow(Item(195), !other);
    run_.paraIndex = other ? 0 : sel;
    RefreshImpulseResponse(false);
    Rematch();
}

// The option needs both a response name that is recognised as surround and a virtual document. The
// user's choice in run_.surroundChoice is not changed when the option is disabled, so it is still
// there when the option returns.
void CDSP5_GL::UpdateSurround(const std::string& name) {
    int32_t front = 0;
    run_.surroundAvailable = IsSurroundImpulseResponseName(name, &front) && document && IsVirtualProject(document);
    pw::EnableWindow(Item(kRgSurround), run_.surroundAvailable);
}

// Looks for the response among the open projects, then at the stored path, then under the same
// file name in the preset folder. The last step lets a preset work when its stored path does not
// lead to the file.
void CDSP5_GL::LoadPresetImpulseResponse(const std::string& presetPath) {
    chosen = nullptr;
    std::string file;
    // "0" is the value read when the preset has no such key. It is tested below so that it is not
    // opened as a file name.
    plat::os::GetPrivateProfileString("Reverb", "ImpulseResponseFile", "0", file, 1024,
                                      plat::os::ToLocalPath(presetPath));
    UpdateSurround(RgFileName(file));
    ProjektInfo* pi = RgProjectNamed(RgFileName(file));
    bool opened = false;
    if (!pi && file != "0" && !file.empty()) {
        pi = OpenEffectSampleFile(file, nullptr, 0);
        if (!pi) pi = OpenEffectSampleFile(GetRoomSimFolder() + RgFileName(file), nullptr, 0);
        opened = pi != nullptr;
    }
    if (!pi) {
        // With nothing found, the user may pick another file, and its path is written into the
        // preset for next time. LoadImpulseResponseFile has already selected and shown it, hence
        // the return. If the offer is declined, chosen stays null until the next refresh takes it
        // from the list.
        if (TwoChoiceRequesterRes(304, 21362, 21368, nullptr, 0) == 1) {
            if (ProjektInfo* loaded = LoadImpulseResponseFile()) {
                const std::string full = GetProjektFileName(loaded);
                plat::os::WritePrivateProfileString("Reverb", "ImpulseResponseFile", full.c_str(),
                                                    plat::os::ToLocalPath(presetPath));
            }
        }
        return;
    }
    SelectOrAddResponse(pi, opened);
    RefreshImpulseResponse(false);
}

// Returns the picked project, or null after a cancelled file dialog or a failed opening. The list
// and graph are already updated when it returns a project.
ProjektInfo* CDSP5_GL::LoadImpulseResponseFile() {
    pw::FileDialogRequest r;
    r.save = false;
    r.owner = Handle();
    r.title = LoadResString(21273, "Load RAM Project...");
    // The preset folder is suggested until a file has been picked once in this run; after that no
    // folder is given.
    if (!run_.irFolderUsed) r.folder = GetRoomSimFolder();
    r.filter = LoadResString(21439, "RAP & HDP & WAV (*.rap;*.hdp;*.wav;)|*.rap;*.hdp;*.wav;|All files (*.*)|*.*||");
    if (!pw::RunFileDialog(r)) return nullptr;
    run_.irFolderUsed = true;
    // A file that is already open is reused instead of being opened again, and `opened` then stays
    // false so that it is not marked.
    ProjektInfo* pi = FindProjekt(nullptr, 1, 0, r.path.c_str());
    bool opened = false;
    if (!pi) {
        pi = OpenEffectSampleFile(r.path, nullptr, 1);
        opened = pi != nullptr;
    }
    if (!pi) return nullptr;
    SelectOrAddResponse(pi, opened);
    RefreshImpulseResponse(false);
    return pi;
}

// Brings chosen, the remembered names and the surround option in line with the list's selection.
// If the selected name belongs to no open project, chosen becomes null and the rest keeps its
// state.
void CDSP5_GL::RefreshImpulseResponse(bool endOfRepaint) {
    const std::string name = SelectedResponseName();
    chosen = RgProjectNamed(name);
    if (!chosen) return;
    run_.remembered = run_.current = chosen->pi_Name;
    UpdateSurround(GetProjektFileName(chosen));
    // During WM_PAINT the caller draws the graph itself into the paint DC, so drawing here would
    // do the work twice.
    if (endOfRepaint) return;
    if (!RoomGraphChanged(graph, chosen) && graph.drawnValid) return;
    pg::HDC dc = pw::GetDC(Handle());
    if (!dc) return;
    DrawGraph(dc, false);
    pw::ReleaseDC(Handle(), dc);
}

void CDSP5_GL::DrawGraph(pg::HDC dc, bool endOfRepaint) {
    // chosen may outlive its project, so it is checked against the open list before its channels
    // are read.
    if (!chosen || !RgIsOpen(chosen)) return;
    const std::vector<ProjectChannel> channels = AllTrackChannels(chosen);
    if (channels.empty()) return;
    const int64_t frames = std::min<int64_t>(ProjectChannelFrames(channels[0]), kRgMaxLength);
    // The first channel is kept between drawings, so moving a fader does not read the response
    // again. It is read anew when the project or its number of frames differs.
    if (graphSamplesOf != chosen || static_cast<int64_t>(graphSamples.size()) != frames) {
        graphSamples.clear();
        ReadProjectChannel(channels[0], 0, frames, &graphSamples);
        graphSamplesOf = chosen;
    }
    const RoomSimParams& p = run_.params;
    graph.frefl = p.frefl, graph.diffusdamp = p.diffusdamp, graph.lenght = std::min(p.lenght, 100);
    graph.scale = p.dBlinvslog;
    graph.rate = chosen->pi_SampleRate > 0 ? chosen->pi_SampleRate : 44100;
    // The percentage is applied to the capped length and truncated: a lenght of 40 with 44100
    // frames shows 17640 samples.
    const int64_t L = static_cast<int64_t>(graph.lenght * frames * 0.01);
    graph.shown = L;
    graph.reference = endOfRepaint ? L : frames;
    PaintRoomGraph(dc, &graph, graphSamples.data(), static_cast<int64_t>(graphSamples.size()), chosen);
}

// Takes a typed value into run_.params at once, even outside its limits, because a number passes
// through such states while being typed: "40" starts as "4". Validate checks the limits later;
// just a lenght above 100 is corrected here.
void CDSP5_GL::OnEditChange(int id) {
    for (const RgParam& r : kRgParams) {
        if (r.edit != id) continue;
        // Nine characters give at most 999999999, which fits the 32-bit value. An empty edit
        // counts as 0.
        const std::string text = pw::GetWindowString(Item(id)).substr(0, 9);
        int32_t v = static_cast<int32_t>(std::atol(text.c_str()));
        if (r.field == &RoomSimParams::lenght && v > 100) {
            v = 100;
            SetEdit(id, v);
        }
        if (r.field) run_.params.*(r.field) = v;
        else run_.params.db = static_cast<int16_t>(v);
        SetFader(r.fader, r.range, v + r.offset);
        Rematch();
        // db is not part of the graph, so a change of it needs no redraw.
        if (r.field) RefreshImpulseResponse(false);
        return;
    }
}

// The reverse of SetFader: a db fader at position 25 gives 60 - 25 = 35, and 35 - 40 = -5. SetEdit
// suppresses the notification, so OnEditChange does not process the same value again.
void CDSP5_GL::OnFader(int id) {
    for (const RgParam& r : kRgParams) {
        if (r.fader != id) continue;
        const int pos = r.range - static_cast<int>(pw::SendMessage(Item(id), pw::TBM_GETPOS, 0, 0));
        const int32_t v = pos - r.offset;
        if (r.field) run_.params.*(r.field) = v;
        else run_.params.db = static_cast<int16_t>(v);
        SetEdit(r.edit, v);
        Rematch();
        RefreshImpulseResponse(false);
        return;
    }
}

// Replaces the seven room values and leaves quality and graph scale alone. matched is taken from
// the row, and ShowValues then ticks its button.
void CDSP5_GL::ApplyBuiltIn(int id) {
    for (const RoomSimBuiltIn& b : kRoomSimBuiltIns) {
        if (b.id != id) continue;
        RoomSimParams& p = run_.params;
        p.db = b.db, p.orig = b.orig, p.diffusdamp = b.diffusdamp, p.highfreqdamp = b.high, p.lowfreqdamp = b.low;
        p.lenght = b.lenght, p.frefl = b.frefl;
        run_.matched = b.matched;
        ShowValues();
        RefreshImpulseResponse(false);
    }
}

// Tests the edits' texts rather than run_.params, because an empty edit has already become 0 there
// and would pass for most parameters. It stops at the first bad field, names its limits and moves
// the focus to it. For db, "20" passes and "21" does not.
bool CDSP5_GL::Validate() {
    for (const RgParam& r : kRgParams) {
        const std::string text = pw::GetWindowString(Item(r.edit));
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() || v < r.lo || v > r.hi) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Please enter an integer between %d and %d.", r.lo, r.hi);
            ShowMessage(msg, 0);
            pw::SetFocus(Item(r.edit));
            return false;
        }
    }
    return true;
}

void CDSP5_GL::PresetLoad(bool bank) {
    pw::FileDialogRequest r;
    r.save = false;
    r.owner = Handle();
    r.title = LoadResString(203, "Name for Effect Setup File...");
    // A reference to the folder remembered for this kind of preset. Loading and saving, combined
    // and parameter presets each have their own, and an empty one means the preset folder.
    std::string& start = bank ? run_.loadBankFolder : run_.loadParaFolder;
    r.folder = start.empty() ? GetRoomSimFolder() : start;
    r.fileName = bank ? "Setup.rms" : "Setup.rsp";
    r.filter = bank ? LoadResString(209, "Preset for Room Simulation(*.rms)|*.rms|All Files (*.*)|*.*||")
                    : LoadResString(213, "Preset for Room Simulation Parameters(*.rsp)|*.rsp|All Files (*.*)|*.*||");
    if (!pw::RunFileDialog(r)) return;
    start = RgFolderOf(r.path);
    HWND list = Item(bank ? kRgBankList : kRgParaList);
    const RoomSimParams before = run_.params;
    // A file outside the preset folder is represented by one shared entry, and its path is kept in
    // OtherFolderPresetPath for when that entry is selected again. Its delete button is disabled,
    // as PresetDelete works on the preset folder alone.
    if (!RgEq(RgFolderOf(r.path), GetRoomSimFolder())) {
        int at = RgFind(list, RgOther());
        if (at < 0) at = RgAdd(list, RgOther());
        RgSelect(list, at);
        pw::EnableWindow(Item(bank ? 194 : 195), false);
        (bank ? run_.bankIndex : run_.paraIndex) = 0;
        OtherFolderPresetPath = r.path;
    } else {
        const int at = RgFind(list, RgStem(RgFileName(r.path)));
        if (at >= 0) RgSelect(list, at);
    }
    if (!ReadRoomParameters(plat::os::ToLocalPath(r.path), &run_.params)) return;
    if (bank) {
        run_.bankSnap = run_.params;
        LoadPresetImpulseResponse(r.path);
        run_.bankSnapName = run_.current;
    } else {
        run_.paraSnap = run_.params;
    }
    Rematch();
    // `before` was taken ahead of the reading, so the controls are rewritten just when one of the
    // seven values really changed.
    if (!before.SameSeven(run_.params)) {
        ShowValues();
        RefreshImpulseResponse(false);
    }
}

void CDSP5_GL::PresetSave(bool bank) {
    pw::FileDialogRequest r;
    r.save = true;
    r.owner = Handle();
    r.title = LoadResString(203, "Name for Effect Setup File...");
    std::string& start = bank ? run_.saveBankFolder : run_.saveParaFolder;
    r.folder = start.empty() ? GetRoomSimFolder() : start;
    r.fileName = bank ? "*.rms" : "Setup.rsp";
    r.filter = bank ? LoadResString(209, "Preset for Room Simulation(*.rms)|*.rms|All Files (*.*)|*.*||")
                    : LoadResString(213, "Preset for Room Simulation Parameters(*.rsp)|*.rsp|All Files (*.*)|*.*||");
    if (!pw::RunFileDialog(r)) return;
    std::string path = r.path;
    // The extension is added when the file name has no dot, so "hall" becomes "hall.rms" or
    // "hall.rsp". This has to happen before the stem is taken and the file written.
    if (!RgHasExtension(path)) path += bank ? ".rms" : ".rsp";
    start = RgFolderOf(path);
    HWND list = Item(bank ? kRgBankList : kRgParaList);
    if (!RgEq(RgFolderOf(path), GetRoomSimFolder())) {
        int at = RgFind(list, RgOther());
        if (at < 0) at = RgAdd(list, RgOther());
        RgSelect(list, at);
        pw::EnableWindow(Item(bank ? 194 : 195), false);
        (bank ? run_.bankIndex : run_.paraIndex) = 0;
        OtherFolderPresetPath = path;
    } else {
        const std::string stem = RgStem(RgFileName(path));
        int at = RgFind(list, stem);
        if (at < 0) at = RgAdd(list, stem);
        RgSelect(list, at);
        (bank ? run_.bankIndex : run_.paraIndex) = at;
        pw::EnableWindow(Item(bank ? 194 : 195), at > 0);
    }
    std::string irPath;
    // The response's path goes into combined presets alone, and the project must still be open for
    // its file name to be asked.
    if (bank && chosen && RgIsOpen(chosen)) irPath = GetProjektFileName(chosen);
    WriteRoomParameters(plat::os::ToLocalPath(path), run_.params, irPath.empty() ? nullptr : &irPath);
}

void CDSP5_GL::PresetDelete(bool bank) {
    HWND list = Item(bank ? kRgBankList : kRgParaList);
    const int sel = RgSel(list);
    const std::string text = RgText(list, sel);
    // The space, the unsaved entry and the entry for another folder do not stand for a file in the
    // preset folder, so there is nothing to delete.
    if (sel < 0 || text == " " || text == RgUnsaved() || text == RgOther()) return;
    const std::string path = GetRoomSimFolder() + text + (bank ? ".rms" : ".rsp");
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFileWin(path);
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    // The entry above takes over: deleting entry 3 selects 2, and deleting entry 1 selects the
    // unsaved entry, which restores the last OK's values. Selecting by message sends no
    // CBN_SELCHANGE, so the preset is applied explicitly below.
    RgSelect(list, std::max(0, sel - 1));
    if (RgCount(list) == 0) pw::EnableWindow(Item(bank ? 194 : 195), false);
    const RoomSimParams before = run_.params;
    if (bank) ApplyRoomPreset();
    else ApplyRoomParameterPreset();
    if (!before.SameSeven(run_.params)) ShowValues();
}

// The three play buttons share previewState: 1 for the response, 2 for the original, 3 for the
// preview. Pressing the button of what is playing just stops it; pressing another stops the
// playback and starts its own.
void CDSP5_GL::PlayResponse() {
    if (PlaybackActive) {
        StopPlay(1);
        if (previewState == 1) return;
    }
    if (SelectedResponseName() == " ") return;
    ProjektInfo* pi = RgProjectNamed(SelectedResponseName());
    if (!pi) return;
    if (PreLoadPlay(pi, 1.0, 1)) StartPlay(pi, 0);
    previewState = 1;
}

void CDSP5_GL::PlayOriginal() {
    if (PlaybackActive) {
        StopPlay(1);
        if (previewState == 2) return;
    }
    ProjektInfo* source = document;
    // A virtual project is not played itself: the source of its first selected object is, after
    // the range has been mapped to that source. Without a selected object, or with one that has no
    // source, nothing starts.
    if (document && IsVirtualProject(document)) {
        PlayListEntry* o = GetFirstSelectedObject(document);
        if (!o || !o->ple_Source) return;
        source = o->ple_Source;
        MapRangeToObjectSource(source, o, document);
    }
    if (!source) return;
    if (PreLoadPlay(source, 1.0, 1)) StartPlay(source, 0);
    previewState = 2;
}

void CDSP5_GL::Preview() {
    if (PlaybackActive) {
        StopPlay(1);
        if (previewState == 3) return;
    }
    if (!Validate()) {
        if (previewValid_) {
            RoomSimParams& p = run_.params;
            p.diffusdamp = previewParams_.diffusdamp, p.highfreqdamp = previewParams_.highfreqdamp;
            p.lowfreqdamp = previewParams_.lowfreqdamp, p.db = previewParams_.db, p.orig = previewParams_.orig;
            ShowValues();
        }
        return;
    }
    const int sel = RgSel(Item(kRgList));
    ProjektInfo* ir = RgProjectNamed(SelectedResponseName());
    // If the seven values, the quality, the matched button, the response and the list position are
    // those of the last preview, that preview is played again without a new calculation.
    // dBlinvslog is not compared, so switching the graph's scale does not force one.
    if (previewValid_ && previewParams_.SameSeven(run_.params) && previewParams_.Quality == run_.params.Quality &&
        previewMatched_ == run_.matched && previewIr_ == ir && previewSelection_ == sel) {
        if (auto f = GetReverbDialogHooks().playPreviewProject) f();
        previewState = 3;
        return;
    }
    const std::string name = SelectedResponseName();
    // OnOK applies the same test: no selection, the space entry, a name beginning with "Preview"
    // or a project that is no longer open cannot serve as the response.
    if (name == " " || name.empty() || RgStarts(name, "Preview") || !ir) {
        ShowMessageRes(208, 0);
        return;
    }
    chosen = ir;
    run_.remembered = run_.current = ir->pi_Name;
    // Must be set before the hook runs, as the hook is passed the document and a number but not
    // the response.
    RoomSimImpulseResponse = ir;
    if (auto f = GetReverbDialogHooks().previewOfflineEffect) f(document, 30);
    previewValid_ = true;
    previewParams_ = run_.params;
    previewMatched_ = run_.matched;
    previewIr_ = ir;
    previewSelection_ = sel;
    previewState = 3;
}

bool CDSP5_GL::OnCommand(int id, int code, HWND control) {
    // Notifications caused by the dialog's own filling end here and count as handled. Without
    // this, SetEdit called from OnEditChange would lead back into OnEditChange.
    if (filling_) return true;
    if (code == pw::EN_CHANGE) {
        OnEditChange(id);
        return true;
    }
    if (code == pw::CBN_SELCHANGE) {
        const RoomSimParams before = run_.params;
        if (id == kRgList) RefreshImpulseResponse(false);
        else if (id == kRgBankList) ApplyRoomPreset();
        else if (id == kRgParaList) ApplyRoomParameterPreset();
        else return CBK_BeautyDialog::OnCommand(id, code, control);
        // Choosing a response leaves the seven values alone, so this rewrites the controls just
        // after a preset that changed them.
        if (!before.SameSeven(run_.params)) ShowValues();
        return true;
    }
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    for (const RoomSimBuiltIn& b : kRoomSimBuiltIns)
        if (b.id == id) {
            ApplyBuiltIn(id);
            return true;
        }
    switch (id) {
        case 384: case 385:
            run_.params.dBlinvslog = id == 384 ? 1 : 2;
            RefreshImpulseResponse(false);
            return true;
        case 375: run_.params.Quality = 1; return true;
        case 376: run_.params.Quality = 2; return true;
        case 378: run_.params.Quality = 3; return true;
        case kRgSurround: run_.surroundChoice = pw::IsDlgButtonChecked(Handle(), kRgSurround) == 1; return true;
        case kRgCopy: copy = pw::IsDlgButtonChecked(Handle(), kRgCopy) == 1 ? 1 : 0; return true;
        case kRgCrossfade: crossfade = pw::IsDlgButtonChecked(Handle(), kRgCrossfade) == 1 ? 1 : 0; return true;
        case 190: PresetLoad(true); return true;
        case 192: PresetLoad(false); return true;
        case 191: PresetSave(true); return true;
        case 193: PresetSave(false); return true;
        case 194: PresetDelete(true); return true;
        case 195: PresetDelete(false); return true;
        case 334: LoadImpulseResponseFile(); return true;
        case 329: PlayResponse(); return true;
        case 330: PlayOriginal(); return true;
        case 3: Preview(); return true;
        case 57670: return false;  // the dialog manager shows the program's help
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

intptr_t CDSP5_GL::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    // A nonzero l is the handle of the control that sent the message, here a fader. Zero would
    // mean the window's own scroll bar.
    if (msg == pw::WM_VSCROLL && l && !filling_) {
        OnFader(pw::GetDlgCtrlID(reinterpret_cast<HWND>(l)));
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_PAINT) {
        pw::PAINTSTRUCT ps;
        pg::HDC dc = pw::BeginPaint(Handle(), &ps);
        DrawBackground(dc);
        // The first paint drops any record of an earlier drawing, so the graph counts as not yet
        // drawn on this window.
        if (firstRepaint_) graph.drawnValid = false, firstRepaint_ = false;
        // The refresh comes first because it sets chosen, which DrawGraph needs. Both follow the
        // background, which would otherwise cover the graph.
        RefreshImpulseResponse(true);
        DrawGraph(dc, true);
        pw::EndPaint(Handle(), &ps);
        *handled = true;
        return 0;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

void CDSP5_GL::OnOK() {
    if (!Validate()) return;
    copy = pw::IsDlgButtonChecked(Handle(), kRgCopy) == 1 ? 1 : 0;
    crossfade = pw::IsDlgButtonChecked(Handle(), kRgCrossfade) == 1 ? 1 : 0;
    if (PlaybackActive) StopPlay(1);
    // EndDialog just tells the modal loop to finish. The window still exists until this handler
    // returns, so the selection can be read below.
    EndDialog(pw::IDOK);
    const std::string name = SelectedResponseName();
    ProjektInfo* ir = RgProjectNamed(name);
    if (name == " " || name.empty() || RgStarts(name, "Preview") || !ir) {
        ShowMessageRes(208, 0);
        // The dialog still ends with IDOK, and the null result tells RunRoomSimulatorDialog's
        // caller that there is no response to work with.
        result = nullptr;
    } else {
        result = chosen = ir;
        run_.remembered = run_.current = run_.lastOkName = ir->pi_Name;
    }
    const RoomSimParams& p = run_.params;
    // Records whether the values, the quality or the response differ from the preset as it was
    // applied. FillImpulseResponseList reads the flag at the next opening, selects the unsaved
    // entry and clears it.
    run_.bankChanged = !p.SameSeven(run_.bankSnap) || p.Quality != run_.bankSnap.Quality || run_.current != run_.bankSnapName;
    run_.paraChanged = !p.SameSeven(run_.paraSnap) || p.Quality != run_.paraSnap.Quality;
    // These are the values the unsaved entry restores later. OnCancel does not touch them, so they
    // always belong to a confirmed dialog.
    run_.lastOk = p;
    DeleteRoomGraphTools(&graph);
}

void CDSP5_GL::OnCancel() {
    if (PlaybackActive) StopPlay(1);
    EndDialog(pw::IDCANCEL);
    DeleteRoomGraphTools(&graph);
}

// Returns the chosen response, or null both after a Cancel and after an OK without a usable one.
// Projects are marked before the dialog can open files, and the closing call afterwards receives
// the result, or null on Cancel.
ProjektInfo* RunRoomSimulatorDialog(ProjektInfo* document) {
    MarkOpenWaveProjects();
    EngineSettings& e = GetEngineSettings();
    CDSP5_GL dlg(document, pw::GetActiveWindow());
    dlg.copy = (static_cast<uint32_t>(e.UndoFunctionFlags) & kRgOptionBit) ? 1 : 0;
    dlg.crossfade = (DestructiveCrossfadeFlags & kRgOptionBit) ? 1 : 0;
    if (dlg.DoModal() != pw::IDOK) {
        CloseEditorOpenedProjects(nullptr);
        return nullptr;
    }
    // The word is read again after the dialog, so other bits changed in the meantime are kept and
    // just the copy bit is replaced. Both options are stored on OK alone.
    const uint32_t word = static_cast<uint32_t>(e.UndoFunctionFlags);
    e.UndoFunctionFlags = static_cast<int32_t>(dlg.copy ? word | kRgOptionBit : word & ~kRgOptionBit);
    DestructiveCrossfadeFlags = dlg.crossfade ? (DestructiveCrossfadeFlags | kRgOptionBit) : (DestructiveCrossfadeFlags & ~kRgOptionBit);
    CloseEditorOpenedProjects(dlg.result);
    RoomSimImpulseResponse = dlg.result;
    return dlg.result;
}
