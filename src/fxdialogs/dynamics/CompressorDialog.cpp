// The compressor / expander / gate / limiter dialog and the offline processing
// of the dynamics and distortion types.
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/dynamics/DialogText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/kernels/DynamicsBlock.h"
#include "audio/play/PlayControl.h"
#include "audio/sync/SyncState.h"
#include "audio/play/PlaybackThread.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/DynamicsGraph.h"
#include "fxdialogs/dynamics/DynamicsPresets.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/File.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Profile.h"
#include "platform/os/files/Path.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/BK_Library.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Edits one set of dynamics parameters through a modal dialog and applies it, either as settings
// for a later offline pass or directly to a DynamicsBlock. RunCompressorDialog and
// RunDynamicsBlockEditor open the dialog, whose controls write into the shared CompressorSettings.
// Changes go through SyncControls or OnFader, and both end in DrawGraph, which also pushes the
// values into the block being edited. ProcessDynamicsOffline later runs the audio with the same
// global settings. The snapshots, preset index and unsaved flag outlive the dialog, so the next
// opening continues from them.
DynamicsPreviewSettings CompressorSettings;
// Three snapshots with different jobs: the values last read from a preset file, against which OnOK
// compares; the values stored on closing without a block, behind list entry 220; and the values a
// block had on opening, behind entry 221. They are filled through CopyParameters, so they hold
// parameters but no table.
DynamicsPreviewSettings CompressorLoadedPreset, CompressorLastConfirmed, CompressorAtOpening;
// 1 when the dialog was confirmed with values that differ from CompressorLoadedPreset. The next
// opening then keeps the settings instead of applying the selected preset again, and clears the
// flag.
int32_t DynamicsUnsavedFlag = 0;
// Position in the preset list, kept between openings. The number of files may have changed by
// then, so FillPresetList limits it before use.
int32_t DynamicsPresetIndex = 0;
std::string DynamicsLoadFolder, DynamicsSaveFolder;
// 1 from the end of OnInitDialog until OnOK or OnCancel. An opening that fails on its graphics
// returns before it is raised.
std::atomic<int32_t> DynamicsEditorOpen{0};
pw::HWND DynamicsMeterWindow = nullptr;

namespace {

constexpr int kCoModeList = 935, kCoPresetList = 504, kCoLoad = 190, kCoSave = 191, kCoDelete = 194;
constexpr int kCoThresholdFader = 941, kCoThresholdEdit = 271, kCoRatioFader = 940, kCoRatioEdit = 274;
constexpr int kCoAttackFader = 964, kCoAttackEdit = 283, kCoReleaseFader = 943, kCoReleaseEdit = 286;
constexpr int kCoGainFader = 944, kCoGainEdit = 289, kCoGateFader = 932, kCoGateEdit = 277;
constexpr int kCoLinear = 142, kCoBypass = 301, kCoLookAhead = 304, kCoLookAheadEdit = 4031, kCoSamples = 3942;
constexpr int kCoPlay = 189, kCoResetMeters = 236, kCoCopy = 302, kCoCrossfade = 4054, kCoExtOptions = 4144;
constexpr int kCoHelp = 57670, kCoMeters = 2417, kCoReduction = 1037, kCoGraph = 508;
// The bit of this dialog in DestructiveCopyFlags and DestructiveCrossfadeFlags; the other bits of
// both words must survive a change.
constexpr uint32_t kCoOptionBit = 1u << 5;
constexpr int kCoTimer = 1;
constexpr const char* kCoFilter = "Preset for Dynamic Section Parameters(*.dyn)|*.dyn|All Files (*.*)|*.*||";
// The order is fixed by ModeListEntry, ModeOfListEntry and the defaults table in LoadModeDefaults,
// which work with these positions. A new or moved entry has to be changed in all of them.
const char* const kModeEntries[6] = {"Compr. Max", "Compressor", "Expander", "Gate", "Limiter 100", "Limiter"};
// Cleared by the first opening in a program run, whether that is over a block or not.
bool g_firstOpen = true;

std::string CoFormat(const char* fmt, double v) {
    char t[64];
    std::snprintf(t, sizeof t, fmt, v);
    return t;
}

// Copies the sound parameters alone. Bypass, reset, the meter bars and the table pointer of the
// target stay as they are, so a snapshot never ends up sharing a table with the live settings.
void CopyParameters(DynamicsPreviewSettings* to, const DynamicsPreviewSettings& from) {
    to->mode = from.mode, to->threshold = from.threshold, to->ratio = from.ratio, to->attack = from.attack;
    to->release = from.release, to->gate = from.gate, to->outputGain = from.outputGain;
    to->distortionLevel = from.distortionLevel, to->distortionThreshold = from.distortionThreshold;
}

}  // namespace

// The track is looked up for context 3 only, because trackIndex means a mixer track there; the
// other contexts give false without touching the project.
bool DialogTrackIsLive(ProjektInfo* project, int32_t context, int32_t track) {
    return context == 3 && TrackStateSet(GetTrackByIndex(project, track), kTrackStateLive);
}

// Context 1 is the offline run, 2 an object, 3 a mixer track, 4 the master, 5 surround, 6 batch
// processing; any other value leaves the caption unchanged. Tracks count from 0, so track 0 gives
// "Mixer Track 1".
std::string EffectDialogCaption(const std::string& base, int32_t context, int32_t track) {
    char t[64] = {};
    switch (context) {
        case 1: return base + " - " + dyndlg::ResText(875, "destructive");
        case 2: return base + " - " + dyndlg::ResText(876, "Object Editor");
        case 3: std::snprintf(t, sizeof t, "Mixer Track %d", static_cast<int>(track + 1)); return base + " - " + t;
        case 4: return base + " - Mixer Master";
        case 5: return base + " - Mixer Surround";
        case 6: return base + " - Batch Processing";
        default: return base;
    }
}

// Draws a bar on a 60 dB scale inside a one pixel border. Level bars grow from the bottom,
// reduction bars hang from the top. With 100 usable rows, -20 dB fills 66 rows as a level and 33
// as a reduction.
void PaintLevelBar(pg::HDC dc, const pg::RECT& r, float db, bool reduction) {
    dc->FillSolidRect(&r, pg::RGB(10, 12, 16));
    const int32_t h = r.bottom - r.top - 2;
    // The limit keeps the bar inside its frame: -100, the idle value of the meters, counts as -60
    // and draws an empty level bar, and values above 0 dB fill it completely.
    const float level = std::clamp(db, -60.0f, 0.0f);
    const int32_t n = static_cast<int32_t>(h * (reduction ? -level / 60.0f : (level + 60.0f) / 60.0f));
    // Also covers a rectangle too low to have any usable row.
    if (n <= 0) return;
    if (reduction) dc->FillSolidRect(r.left + 1, r.top + 1, r.right - r.left - 2, n, pg::RGB(230, 120, 30));
    else dc->FillSolidRect(r.left + 1, r.bottom - 1 - n, r.right - r.left - 2, n, pg::RGB(60, 200, 90));
}

void PaintInOutMeters(pg::HDC dc, const pg::RECT& r, float inDb, float outDb) {
    dc->FillSolidRect(&r, pg::RGB(6, 7, 12));
    // Splits the control into two bars with a gap in the middle. A width of 60 puts the input at 4
    // to 28 and the output at 32 to 56.
    const int32_t half = (r.right - r.left) / 2;
    PaintLevelBar(dc, {r.left + 4, r.top + 2, r.left + half - 2, r.bottom - 2}, inDb, false);
    PaintLevelBar(dc, {r.left + half + 2, r.top + 2, r.right - 4, r.bottom - 2}, outDb, false);
}

// Compares exactly, without a tolerance, so a value that only looks the same in the edit field can
// still count as changed. The distortion values are left out although CopyParameters copies them,
// since this dialog has no controls for them.
int32_t SettingsDifferFromPreset(const DynamicsPreviewSettings& a, const DynamicsPreviewSettings& p) {
    return a.mode != p.mode || a.threshold != p.threshold || a.ratio != p.ratio || a.attack != p.attack ||
                   a.release != p.release || a.gate != p.gate || a.outputGain != p.outputGain
               ? 1
               : 0;
}

// The mode numbers do not follow the list order: mode 7 is entry 1 and mode 3 is entry 5. Modes
// without an entry, such as the distortion's 6, give -1, which clears the selection of the combo
// box.
int32_t ModeListEntry(int32_t mode) {
    switch (mode) {
        case 1: return 0;
        case 7: return 1;
        case 2: return 2;
        case 4: return 3;
        case 5: return 4;
        case 3: return 5;
        default: return -1;
    }
}

// The inverse of ModeListEntry; the two tables must be changed together. An entry outside 0 to 5
// gives mode 0, which has no list entry in turn.
int32_t ModeOfListEntry(int32_t entry) {
    constexpr int32_t modes[6] = {1, 7, 2, 4, 5, 3};
    return entry >= 0 && entry < 6 ? modes[entry] : 0;
}

// Sets mode, threshold, ratio, gate, attack and release for a list position and resets the
// distortion values; the output gain is kept. Entry 3, for example, gives mode 4 with threshold 0,
// ratio 1, gate -40 and 50 for both times. The caller has to run SyncControls afterwards to show
// the result.
void LoadModeDefaults(DynamicsPreviewSettings* s, int32_t entry) {
    struct D {
        float threshold, ratio;
        int16_t gate;
        float attack, release;
    };
    // One row per list position, not per mode number, in the field order of D: threshold, ratio,
    // gate, attack, release.
    constexpr D d[6] = {{-6, 2, -100, 20, 100}, {-20, 2, -100, 20, 100}, {-10, 4, -100, 20, 100},
                        {0, 1, -40, 50, 50},    {-12, 100, -100, 20, 100}, {-0.2f, 10, -100, 2, 6}};
    // A combo box without a selection reports -1; the settings then stay as they are.
    if (!s || entry < 0 || entry > 5) return;
    s->mode = static_cast<int16_t>(ModeOfListEntry(entry));
    s->threshold = d[entry].threshold, s->ratio = d[entry].ratio, s->gate = d[entry].gate;
    s->attack = d[entry].attack, s->release = d[entry].release;
    s->distortionLevel = 0, s->distortionThreshold = -20;
}

// ---- the dialog ----

CCOMPR::CCOMPR(ProjektInfo* pi, HWND parent) : CBK_BeautyDialog(kCompressorTemplate, parent), project(pi) {}

// Takes a position counted upwards from the smallest value and turns it into the control's own,
// which counts from the top. Threshold position 400 of 600 is set as 200. The range is read from
// the control, so it must have been set before.
void CCOMPR::SetFader(int id, int pos) {
    HWND f = Item(id);
    if (!f) return;
    // Upright faders have their largest value at the top.
    const int range = static_cast<int>(pw::SendMessage(f, pw::TBM_GETRANGEMAX, 0, 0));
    // The gate fader is the exception and takes its position unturned; OnFader has to make the
    // same distinction when it reads back.
    pw::SendMessage(f, pw::TBM_SETPOS, 1, id == kCoGateFader ? pos : range - std::clamp(pos, 0, range));
}

// The order matters: settings and first-time defaults come first, then the skin, the fader ranges,
// the preset list, which may replace the settings, and last SyncControls, which shows whatever the
// earlier steps left.
bool CCOMPR::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    if (!block) s = &CompressorSettings;
    CompressorPreviewSettings = s;
    // The graph inside its frame, the labels in the margin around it.
    if (HWND g = Item(kCoGraph)) {
        pw::RECT r{};
        pw::GetClientRect(g, &r);
        graph = {r.left + 24, r.top + 30, r.right - 6, r.bottom - 22};
    }
    if (g_firstOpen) {
        // Over a block the settings were just filled from it by RunDynamicsBlockEditor, so
        // resetting them here would lose the block's values.
        if (!block) {
            // The table has to be released before the assignment, which overwrites the pointer to
            // it.
            ReleaseSettingsTable(s);
            *s = DynamicsPreviewSettings{};
        }
        CopyParameters(&CompressorLastConfirmed, DynamicsPreviewSettings{});
        g_firstOpen = false;
    }
    if (block) CopyParameters(&CompressorAtOpening, *s);
    HWND modes = Item(kCoModeList);
    pw::SendMessage(modes, pw::CB_RESETCONTENT, 0, 0);
    for (const char* e : kModeEntries) pw::SendMessage(modes, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(e));
    pw::SendMessage(modes, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(ModeListEntry(s->mode)), 0);
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-Dynamics", this, kEffectSkinMode, kDialogSkinIni, folder,
                                  "v8_style_dynamics.bmp", "v8_style_dynamics_down.bmp", "", "") != 0;
    // Leaves before the timer is started and the open flag is set, so there is nothing to undo
    // here.
    if (!OnSkinError(loaded, 2, "Dialog graphics missing in: ", folder)) {
        EndDialog(pw::IDCANCEL);
        return true;
    }
    skin.ApplyToDialog(this, kEffectSkinFlags);
    // The big frame under the preset bar, down to the bottom bar.
    AlignWindowTo(Item(844), Item(873), 5, 9, false, nullptr);
    AlignWindowTo(Item(844), Item(850), 10, 6, true, nullptr);
    // Each fader runs from 0 and its step size lies in the formulas of SyncControls and OnFader:
    // 600 threshold steps of 0.1 dB cover -60 to 0, 400 gain steps cover -20 to 20. A changed
    // range needs both formulas changed.
    const std::pair<int, int> ranges[] = {{kCoThresholdFader, 600}, {kCoRatioFader, 90}, {kCoAttackFader, 500},
                                          {kCoReleaseFader, 500},   {kCoGainFader, 400}, {kCoGateFader, 100}};
    for (auto [id, range] : ranges) pw::SendMessage(Item(id), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, range));
    pw::SetWindowText(Handle(), EffectDialogCaption(pw::GetWindowString(Handle()), context, trackIndex).c_str());
    const bool virt = project && IsVirtualProject(project);
    const bool oneWave = project && (project->pi_Flags & PF_ONEWAVEVIEW);
    pw::ShowWindow(Item(kCoCrossfade), virt && !oneWave ? pw::SW_HIDE : pw::SW_SHOW);
    pw::EnableWindow(Item(kCoCrossfade), true);
    pw::EnableWindow(Item(kCoExtOptions), false);
    pw::CheckDlgButton(Handle(), kCoCopy, createCopy ? 1 : 0);
    pw::CheckDlgButton(Handle(), kCoCrossfade, crossfade ? 1 : 0);
    pw::CheckDlgButton(Handle(), kCoBypass, s->bypass ? 1 : 0);
    // The list: with unsaved parameters entry 220, over a block entry 221, then the files.
    std::string name;
    // Read before FillPresetList and cleared after it, because that function looks at the flag to
    // decide whether the selected preset may replace the settings.
    if (DynamicsUnsavedFlag == 1) name = dyndlg::ResText(220);
    if (block) name = dyndlg::ResText(221);
    FillPresetList();
    DynamicsUnsavedFlag = 0;
    // Only moves the selection. The values in the settings are already the unsaved ones or those
    // of the block and must not be replaced.
    if (!name.empty()) {
        if (block) AddAndSelectPresetEntry(name, kCoPresetList);
        else SelectPresetEntry(name, kCoPresetList);
    }
    if (block) {
        pw::EnableWindow(Item(kCoCopy), false);
        pw::EnableWindow(Item(kCoCrossfade), false);
        pw::ShowWindow(Item(kCoCopy), pw::SW_HIDE);
    } else if (virt && oneWave) {
        pw::ShowWindow(Item(kCoCopy), pw::SW_HIDE);
    }
    pw::CheckDlgButton(Handle(), kCoLookAhead, 0);
    pw::EnableWindow(Item(kCoLookAhead), false);
    pw::SetDlgItemText(Handle(), kCoLookAheadEdit, "0");
    pw::EnableWindow(Item(kCoLookAheadEdit), false);
    pw::EnableWindow(Item(kCoSamples), false);
    DynamicsEditorOpen = 1;
    DynamicsMeterWindow = Handle();
    SyncControls();
    // SyncControls has written the gain with one decimal; this shows it with two, as the gain
    // fader does.
    pw::SetDlgItemText(Handle(), kCoGainEdit, CoFormat("%.2f", s->outputGain).c_str());
    // Drives the meters: each tick repaints them from the global levels.
    pw::SetTimer(Handle(), kCoTimer, 30, nullptr);
    return true;
}

// Mode 4 works with the gate level alone, so its threshold is locked; the ratio is free in modes
// 1, 2 and 7. Mode 6 belongs to the distortion and leaves the controls as they are.
void CCOMPR::EnableByMode() {
    const int m = s->mode;
    if (m == 6) return;
    const bool threshold = m != 4;
    const bool ratio = m == 1 || m == 2 || m == 7;
    for (int id : {kCoThresholdEdit, kCoThresholdFader}) pw::EnableWindow(Item(id), threshold);
    for (int id : {kCoRatioEdit, kCoRatioFader}) pw::EnableWindow(Item(id), ratio);
}

void CCOMPR::ShowEdits() {
    // Setting the text of an edit field sends notifications back to the dialog at once. While this
    // flag is set OnCommand swallows them, so the fields being filled are not taken for user
    // input.
    filling_ = true;
    pw::SetDlgItemText(Handle(), kCoThresholdEdit, CoFormat("%.1f", s->threshold).c_str());
    pw::SetDlgItemText(Handle(), kCoRatioEdit, CoFormat("%.2f", s->ratio).c_str());
    pw::SetDlgItemText(Handle(), kCoAttackEdit, CoFormat("%.1f", s->attack).c_str());
    pw::SetDlgItemText(Handle(), kCoReleaseEdit, CoFormat("%.1f", s->release).c_str());
    pw::SetDlgItemText(Handle(), kCoGainEdit, CoFormat("%.1f", s->outputGain).c_str());
    pw::SetDlgItemText(Handle(), kCoGateEdit, std::to_string(s->gate).c_str());
    filling_ = false;
}

// Brings the settings into range and then shows them everywhere: faders, mode list, enabled state,
// edit fields and graph. It is to be called after any change made to the settings other than by a
// fader, for instance by a preset file, whose values may lie outside the ranges.
void CCOMPR::SyncControls() {
    s->attack = std::clamp(s->attack, 0.1f, 10000.0f);
    s->threshold = std::clamp(s->threshold, -60.0f, 0.0f);
    s->outputGain = std::clamp(s->outputGain, -20.0f, 20.0f);
    s->ratio = std::clamp(s->ratio, 1.0f, s->mode == 3 ? 20.0f : 10.0f);
    s->gate = static_cast<int16_t>(std::clamp<int>(s->gate, -100, 0));
    s->release = std::clamp(s->release, 0.1f, 10000.0f);
    // The times lie on a logarithmic fader with 100 steps per decade: 0.1 is position 0, 20 is 230
    // and 10000 is 500.
    SetFader(kCoAttackFader, static_cast<int>(100 * std::log10(10 * s->attack)));
    SetFader(kCoThresholdFader, static_cast<int>(s->threshold * 10 + 600));
    SetFader(kCoGainFader, static_cast<int>(s->outputGain * 10 + 200));
    // Mode 3 has the wider ratio range and therefore coarser steps of 0.2 instead of 0.1. A ratio
    // of 4 is position 15 there and 30 in the other modes.
    SetFader(kCoRatioFader, s->mode == 3 ? static_cast<int>(5 * s->ratio) - 5 : static_cast<int>(10 * s->ratio) - 10);
    SetFader(kCoGateFader, s->gate + 100);
    SetFader(kCoReleaseFader, static_cast<int>(100 * std::log10(10 * s->release)));
    MarkLevelInRange(project, s->gate);
    pw::SendMessage(Item(kCoModeList), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(ModeListEntry(s->mode)), 0);
    EnableByMode();
    ShowEdits();
    DrawGraph();
}

// Besides repainting, this is the step that makes an edit audible over a block: the values are
// written to it and its derived data prepared anew with every change, not only on OK.
// RunDynamicsBlockEditor takes them back on cancel.
void CCOMPR::DrawGraph() {
    EnableByMode();
    if (block) {
        block->threshold = s->threshold, block->ratio = s->ratio, block->attack = s->attack;
        block->release = s->release, block->gateThreshold = static_cast<float>(s->gate);
        block->mode = s->mode, block->outputGain = s->outputGain;
        PrepareDynamicsBlock(block);
        // The second block follows the first completely, not just in the parameters shown here,
        // and is then prepared on its own.
        if (secondBlock) {
            *secondBlock = *block;
            PrepareDynamicsBlock(secondBlock);
        }
    }
    if (HWND g = Item(kCoGraph)) pw::InvalidateRect(g, nullptr, false);
}

// Reads the fader, undoes the turning of SetFader and applies the inverse of the formulas in
// SyncControls. It writes only its own edit field and does not set the fader again, so the knob is
// not moved under the user's hand.
void CCOMPR::OnFader(HWND fader) {
    const int id = pw::GetDlgCtrlID(fader);
    const int range = static_cast<int>(pw::SendMessage(fader, pw::TBM_GETRANGEMAX, 0, 0));
    const int raw = static_cast<int>(pw::SendMessage(fader, pw::TBM_GETPOS, 0, 0));
    const int p = id == kCoGateFader ? raw : range - raw;
    filling_ = true;
    switch (id) {
        case kCoThresholdFader:
            // Position 400 gives (400 - 600) * 0.1 = -20 dB.
            s->threshold = static_cast<float>((p - 600) * 0.1);
            MarkLevelInRange(project, static_cast<int32_t>(s->threshold));
            pw::SetDlgItemText(Handle(), kCoThresholdEdit, CoFormat("%.1f", s->threshold).c_str());
            break;
        case kCoGainFader:
            s->outputGain = static_cast<float>((p - 200) * 0.1);
            pw::SetDlgItemText(Handle(), kCoGainEdit, CoFormat("%.2f", s->outputGain).c_str());
            break;
        case kCoRatioFader:
            // The small surplus keeps the later cast to int from falling one step short: position
            // 30 gives slightly over 4.0, which SyncControls turns back into 30 and not 29.
            s->ratio = s->mode == 3 ? static_cast<float>((p + 5.00001) * 0.2) : static_cast<float>((p + 10.00001) * 0.1);
            pw::SetDlgItemText(Handle(), kCoRatioEdit, CoFormat("%.2f", s->ratio).c_str());
            break;
        case kCoAttackFader:
        case kCoReleaseFader: {
            // Position 230 gives about 19.95, shown as 20.0. The lower limit catches rounding at
            // position 0.
            const float v = std::max(0.1f, static_cast<float>(std::pow(10.0, p * 0.01) * 0.1));
            (id == kCoAttackFader ? s->attack : s->release) = v;
            pw::SetDlgItemText(Handle(), id == kCoAttackFader ? kCoAttackEdit : kCoReleaseEdit, CoFormat("%.1f", v).c_str());
            break;
        }
        case kCoGateFader:
            s->gate = static_cast<int16_t>(p - 100);
            pw::SetDlgItemText(Handle(), kCoGateEdit, std::to_string(s->gate).c_str());
            MarkLevelInRange(project, s->gate);
            break;
        // Scroll messages of other controls end here; the flag must be cleared on this way out
        // too, or OnCommand would ignore everything afterwards.
        default: filling_ = false; return;
    }
    filling_ = false;
    DrawGraph();
}

// Runs when a field loses the focus and from OnOK. Text that is not a number reads as 0 and is
// then limited like a typed 0, so "abc" as attack becomes 0.1. Controls other than the parameter
// fields change nothing.
void CCOMPR::OnEditDone(int id) {
    const std::string text = pw::GetWindowString(Item(id));
    const double v = std::atof(text.c_str());
    bool corrected = false;
    auto limit = [&](double lo, double hi) {
        const double l = std::clamp(v, lo, hi);
        corrected = l != v;
        return static_cast<float>(l);
    };
    switch (id) {
        case kCoAttackEdit: s->attack = limit(0.1, 10000.0); break;
        case kCoReleaseEdit: s->release = limit(0.1, 10000.0); break;
        case kCoThresholdEdit: s->threshold = limit(-60.0, 0.0); break;
        case kCoGainEdit: s->outputGain = limit(-20.0, 20.0); break;
        case kCoRatioEdit:
            // An emptied ratio field keeps the previous ratio rather than being read as 0.
            if (text.empty()) return;
            // Limited by value: a negative ratio would turn the signal over.
            s->ratio = limit(1.0, s->mode == 3 ? 20.0 : 10.0);
            break;
        case kCoGateEdit: {
            // Whole decibels only: "-50.7" becomes -50. The limit is applied before the value is
            // narrowed to 16 bits, so -120 becomes -100 and a huge number cannot wrap round.
            const long g = std::atol(text.c_str());
            s->gate = static_cast<int16_t>(std::clamp<long>(g, -100, 0));
            corrected = s->gate != g;
            MarkLevelInRange(project, s->gate);
            break;
        }
        default: return;
    }
    if (corrected) ShowEdits();
    SyncControls();
}

// One key for start and stop. Over a block running playback is handed to MySpace; without one it
// is the dialog's own preview and is aborted. With nothing running the preview starts.
void CCOMPR::OnPlayStop() {
    if (block && PlaybackRunning) {
        MySpace(project, 0);
        return;
    }
    if (PlaybackRunning) {
        AbortPlay(0);
        return;
    }
    if (!project) return;
    SampleInfo* si = HeadOf<SampleInfo>(&project->pi_TrackList);
    s->reset = 1;
    // The channel count comes from the first entry of the track list: at least 1, and 2 when the
    // list is empty.
    StartRealTimePlayback(project, Handle(), kDynamicsPreviewKind, si ? std::max(1, si->si_Channels) : 2, 0);
}

bool CCOMPR::OnSpaceKey(int) {
    OnPlayStop();
    return true;
}

// Appends the fixed entries and then the preset files, and selects the remembered position. It
// does not empty the list first, so a second call would enter everything twice.
void CCOMPR::FillPresetList() {
    HWND list = Item(kCoPresetList);
    if (!list) return;
    const std::string folder = dyndlg::PresetFolderFor(".dyn");
    if (!plat::os::IsDirectory(folder)) plat::os::CreateFolderWin(folder);
    if (block) pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(dyndlg::ResText(221)));
    pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(dyndlg::ResText(220)));
    dyndlg::AddPresetFileEntries(list, folder, "*.dyn", IsDynamicsPresetFile);
    const int count = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
    // The upper limit is the count itself, one past the last entry. With 3 entries a remembered 7
    // becomes 3, which the following lines treat as no selection.
    DynamicsPresetIndex = std::clamp(DynamicsPresetIndex, 0, count);
    // An index beyond the list leaves it without a selection, and nothing is applied.
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(DynamicsPresetIndex < count ? DynamicsPresetIndex : -1), 0);
    // Over a block, or with unsaved values, applying the file would overwrite what the dialog was
    // opened to show.
    if (!block && DynamicsUnsavedFlag == 0 && DynamicsPresetIndex < count) ApplySelectedPreset();
    pw::EnableWindow(Item(kCoDelete), count > 0 && DynamicsPresetIndex > 0);
}

namespace {
// Selects an entry by its text, adding it first if asked, and keeps the remembered index when the
// text is not found. Entries 220, 221 and 149 have no file in the preset folder behind them, so
// Delete is locked for them.
void SelectCompressorPresetEntry(pw::HWND dlg, const std::string& text, int listId, bool add) {
    HWND list = pw::GetDlgItem(dlg, listId);
    if (const int at = dyndlg::SelectComboEntry(list, text, add); at >= 0) DynamicsPresetIndex = at;
    const bool special = text == dyndlg::ResText(220) || text == dyndlg::ResText(221) || text == dyndlg::ResText(149);
    pw::EnableWindow(pw::GetDlgItem(dlg, kCoDelete), !special && pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) > 0);
}
}  // namespace

void CCOMPR::SelectPresetEntry(const std::string& text, int listId) {
    SelectCompressorPresetEntry(Handle(), text, listId, false);
}

void CCOMPR::AddAndSelectPresetEntry(const std::string& text, int listId) {
    SelectCompressorPresetEntry(Handle(), text, listId, true);
}

// Copies or reads the values behind the selected entry into the settings without updating the
// controls; the caller runs SyncControls. Values from files also become CompressorLoadedPreset,
// the reference for the unsaved check, while the restored snapshots leave that reference alone.
void CCOMPR::ApplySelectedPreset() {
    HWND list = Item(kCoPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;  // no selection: nothing is read by an undefined name
    DynamicsPresetIndex = sel;
    const std::string text = dyndlg::ComboText(list, sel);
    if (text == " ") return;
    auto restore = [&](const DynamicsPreviewSettings& from) {
        pw::EnableWindow(Item(kCoDelete), false);
        DynamicsPresetIndex = 0;
        CopyParameters(s, from);
        // The distortion's mode 6 has no entry in this dialog's list, so a snapshot carrying it is
        // turned into mode 4.
        if (s->mode == 6) s->mode = 4;
    };
    if (text == dyndlg::ResText(149)) {
        ReadDynamicsPreset(plat::os::ToLocalPath(OtherFolderPresetPath), s);
        CopyParameters(&CompressorLoadedPreset, *s);
        pw::EnableWindow(Item(kCoDelete), false);
        DynamicsPresetIndex = 0;
    } else if (text == dyndlg::ResText(221)) {
        restore(CompressorAtOpening);
    } else if (text == dyndlg::ResText(220)) {
        restore(CompressorLastConfirmed);
    } else {
        ReadDynamicsPreset(plat::os::ToLocalPath(dyndlg::PresetFolderFor(".dyn") + text + ".dyn"), s);
        CopyParameters(&CompressorLoadedPreset, *s);
        pw::EnableWindow(Item(kCoDelete), true);
    }
}

void CCOMPR::OnLoadSetup() { LoadOrSaveSetup(false); }
void CCOMPR::OnSaveSetup() { LoadOrSaveSetup(true); }

// Handles both directions. A file in the preset folder gets an entry under its own name; a file
// elsewhere is shown as entry 149 and its path kept in OtherFolderPresetPath, from which
// ApplySelectedPreset can read it again.
void CCOMPR::LoadOrSaveSetup(bool save) {
    const std::string path = dyndlg::AskPresetPath(Handle(), save, save ? &DynamicsSaveFolder : &DynamicsLoadFolder,
                                                   "Setup.dyn", kCoFilter, ".dyn");
    if (path.empty()) return;  // cancelled: nothing is written
    const bool other = !plat::os::EqualNoCase1252(dyndlg::FolderOf(path), dyndlg::PresetFolderFor(".dyn"));
    if (save) WriteDynamicsPreset(plat::os::ToLocalPath(path), *s);
    if (other) {
        AddAndSelectPresetEntry(dyndlg::ResText(149), kCoPresetList);
        pw::EnableWindow(Item(kCoDelete), false);
        OtherFolderPresetPath = path;
        // Entry 149 is not filled in by FillPresetList, so its position would mean nothing at the
        // next opening.
        DynamicsPresetIndex = 0;
    } else if (save) {
        AddAndSelectPresetEntry(dyndlg::BaseName(path), kCoPresetList);
    } else {
        SelectPresetEntry(dyndlg::BaseName(path), kCoPresetList);
    }
    // Selecting a combo box entry from code sends no selection message, so the file has to be read
    // here.
    if (!save) {
        ReadDynamicsPreset(plat::os::ToLocalPath(path), s);
        CopyParameters(&CompressorLoadedPreset, *s);
        SyncControls();
    }
}

// Applies whichever entry is selected after the deletion, so the parameters change to those of the
// neighbouring entry along with the list.
void CCOMPR::OnDeleteSetup() {
    DeletePresetFile(kCoPresetList);
    ApplySelectedPreset();
    SyncControls();
    pw::InvalidateRect(Handle(), nullptr, false);
}

void CCOMPR::DeletePresetFile(int listId) {
    HWND list = Item(listId);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    const std::string text = dyndlg::ComboText(list, sel);
    // The fixed entries stand for no file in the preset folder; they must be ruled out before a
    // path is built from the text.
    if (text == " " || text == dyndlg::ResText(220) || text == dyndlg::ResText(221) || text == dyndlg::ResText(149)) return;
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFileWin(dyndlg::PresetFolderFor(".dyn") + text + ".dyn");
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    // Moves to the entry before: deleting position 3 selects 2, deleting position 0 selects the
    // new 0.
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::max(sel - 1, 0)), 0);
    if (pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0) <= 0) pw::EnableWindow(Item(kCoDelete), false);
}

// Sorts by notification first and by control second: leaving a field commits it, a new selection
// applies it, and only clicks reach the switch. Returning true marks the command as done.
bool CCOMPR::OnCommand(int id, int code, HWND control) {
    if (filling_) return true;
    if (code == pw::EN_KILLFOCUS) {
        OnEditDone(id);
        return true;
    }
    if (id == kCoModeList && code == pw::CBN_SELCHANGE) {
        const int entry = static_cast<int>(pw::SendMessage(Item(kCoModeList), pw::CB_GETCURSEL, 0, 0));
        // The defaults replace the edited values as soon as a mode is chosen, including when the
        // user later returns to the earlier mode.
        LoadModeDefaults(s, entry);
        SyncControls();
        return true;
    }
    if (id == kCoPresetList && code == pw::CBN_SELCHANGE) {
        ApplySelectedPreset();
        SyncControls();
        return true;
    }
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    switch (id) {
        case kCoPlay: OnPlayStop(); return true;
        case kCoLinear:
            // Ratio 1 with no gain makes the compression curve a straight line; mode, threshold
            // and gate stay.
            s->ratio = 1.0f, s->outputGain = 0.0f;
            SyncControls();
            return true;
        case kCoBypass: {
            const bool on = pw::IsDlgButtonChecked(Handle(), kCoBypass) == 1;
            // The callback is given the on state of the slot, the opposite of the bypass box:
            // checked sends 0. The bypass of the settings is used only when there is no callback.
            // Either way the meters are reset as well.
            if (switchSlot) switchSlot(on ? 0 : 1);
            else s->bypass = on ? 1 : 0;
            [[fallthrough]];
        }
        case kCoResetMeters:
            s->inputBar.level = s->outputBar.level = -100.0f;
            LastPeakLevelLeft = LastPeakLevelRight = -100.0f;
            DynamicsReductionLevel = 0.0f;
            pw::InvalidateRect(Item(kCoMeters), nullptr, false);
            pw::InvalidateRect(Item(kCoReduction), nullptr, false);
            return true;
        case kCoLoad: OnLoadSetup(); return true;
        case kCoSave: OnSaveSetup(); return true;
        case kCoDelete: OnDeleteSetup(); return true;
        case kCoCopy: createCopy = pw::IsDlgButtonChecked(Handle(), kCoCopy) == 1 ? 1 : 0; return true;
        case kCoCrossfade: crossfade = pw::IsDlgButtonChecked(Handle(), kCoCrossfade) == 1 ? 1 : 0; return true;
        case kCoHelp: return false;  // the dialog manager shows the program's help
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

intptr_t CCOMPR::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    // A scroll message from a fader carries its window handle; a zero means a scroll bar of the
    // window itself, which is left to the base class.
    if ((msg == pw::WM_VSCROLL || msg == pw::WM_HSCROLL) && l) {
        OnFader(reinterpret_cast<HWND>(l));
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_TIMER && w == kCoTimer) {
        // Without playback or a live track nothing refreshes the levels, so they are set to empty
        // here; otherwise the bars would stay at their last reading.
        if (!PlaybackRunning && !DialogTrackIsLive(project, context, trackIndex)) {
            LastPeakLevelLeft = LastPeakLevelRight = -100.0f;
            DynamicsReductionLevel = 0.0f;
        }
        pw::InvalidateRect(Item(kCoMeters), nullptr, false);
        pw::InvalidateRect(Item(kCoReduction), nullptr, false);
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_DRAWITEM) {
        const auto* di = reinterpret_cast<const pw::DRAWITEMSTRUCT*>(l);
        if (w == kCoGraph) {
            pg::RECT g = graph;
            // Offline and in its preview the audio runs through the 16-bit processor,
            // whose static curve the graph then draws; over a mixer or object block
            // the graph draws that block's kernel curve (its own make-up and knee).
            PaintCompressorGraph(di->hDC, &g, *s, GraphFollowsProcessor(), block);
            // The painter works on a copy of the rectangle by pointer; whatever it leaves there is
            // used for the next painting.
            graph = g;
        } else if (w == kCoMeters) {
            PaintInOutMeters(di->hDC, di->rcItem, LastPeakLevelLeft, LastPeakLevelRight);
        } else if (w == kCoReduction) {
            PaintLevelBar(di->hDC, di->rcItem, DynamicsReductionLevel, true);
        } else {
            return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
        }
        *handled = true;
        // For an owner-drawn control a nonzero result reports that it has been drawn.
        return 1;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// Pressing Enter confirms without the edit field losing the focus, so its text has to be fetched
// before the settings are compared and stored.
void CCOMPR::OnOK() {
    // A value still being typed counts.
    if (HWND focus = pw::GetFocus()) OnEditDone(pw::GetDlgCtrlID(focus));
    DynamicsEditorOpen = 0;
    pw::KillTimer(Handle(), kCoTimer);
    if (!block) {
        // Has to be settled here, since this flag decides whether the next opening keeps these
        // values or applies the preset file again. Over a block the flag, the snapshot and
        // playback are left alone.
        DynamicsUnsavedFlag = SettingsDifferFromPreset(*s, CompressorLoadedPreset);
        CopyParameters(&CompressorLastConfirmed, *s);
        AbortPlay(0);
    }
    createCopy = pw::IsDlgButtonChecked(Handle(), kCoCopy) == 1 ? 1 : 0;
    crossfade = pw::IsDlgButtonChecked(Handle(), kCoCrossfade) == 1 ? 1 : 0;
    EndDialog(pw::IDOK);
}

// Without a block the values as they stand go into the snapshot behind entry 220; they are not
// rolled back here. Over a block the rollback is done by RunDynamicsBlockEditor after the dialog
// has closed.
void CCOMPR::OnCancel() {
    pw::KillTimer(Handle(), kCoTimer);
    if (!block) {
        AbortPlay(0);
        ReleaseSettingsTable(s);
        CopyParameters(&CompressorLastConfirmed, *s);
    }
    DynamicsEditorOpen = 0;
    EndDialog(pw::IDCANCEL);
}

// Opens the dialog for an offline run and returns 1 on OK, 0 on cancel. The copy and crossfade
// choices are stored only on OK; the parameters stay in CompressorSettings, where
// ProcessDynamicsOffline finds them.
int RunCompressorDialog(ProjektInfo* project) {
    CCOMPR dlg(project, pw::GetActiveWindow());
    dlg.context = 1;
    dlg.createCopy = (static_cast<uint32_t>(DestructiveCopyFlags) & kCoOptionBit) ? 1 : 0;
    dlg.crossfade = (DestructiveCrossfadeFlags & kCoOptionBit) ? 1 : 0;
    if (dlg.DoModal() != pw::IDOK) return 0;
    const uint32_t word = static_cast<uint32_t>(DestructiveCopyFlags);
    // Sets or clears bit 5 alone: a word of 3 becomes 35 with the box checked and stays 3 without
    // it.
    DestructiveCopyFlags = static_cast<int32_t>(dlg.createCopy ? word | kCoOptionBit : word & ~kCoOptionBit);
    DestructiveCrossfadeFlags = dlg.crossfade ? (DestructiveCrossfadeFlags | kCoOptionBit) : (DestructiveCrossfadeFlags & ~kCoOptionBit);
    // Prepared for the pass that follows: the processing starts anew, and a bypass switched on
    // while listening does not carry over.
    CompressorSettings.reset = 1;
    CompressorSettings.bypass = 0;
    return 1;
}

// Edits a block in place through the shared CompressorSettings, so the values of an earlier
// offline session there are replaced. Returns 1 on OK and 0 on cancel or without a block.
int RunDynamicsBlockEditor(ProjektInfo* project, DynamicsBlock* block, int32_t context, int32_t track,
                           std::function<void(int32_t)> switchSlot) {
    if (!block) return 0;
    DynamicsPreviewSettings& s = CompressorSettings;
    s.threshold = block->threshold, s.ratio = block->ratio, s.attack = block->attack, s.release = block->release;
    s.outputGain = block->outputGain;
    // The dialog knows whole decibels only: -40.5 is cut to -40, and that is what OK writes back.
    s.gate = static_cast<int16_t>(block->gateThreshold);
    s.mode = static_cast<int16_t>(block->mode);
    // Taken before the flags are changed and before DrawGraph writes into the block, so cancel can
    // return to the exact values, fractions included.
    const DynamicsBlock before = *block;
    // Both bits are set for the time of the dialog; only bit 0 is cleared at the end, so flags of
    // 0 end as 0x40.
    block->flags |= 0x41;
    CCOMPR dlg(project, pw::GetActiveWindow());
    dlg.block = block;
    dlg.context = context;
    dlg.trackIndex = track;
    dlg.switchSlot = std::move(switchSlot);
    const bool ok = dlg.DoModal() == pw::IDOK;
    if (ok) {
        block->threshold = s.threshold, block->ratio = s.ratio, block->attack = s.attack, block->release = s.release;
        block->gateThreshold = static_cast<float>(s.gate), block->mode = s.mode, block->outputGain = s.outputGain;
    } else {
        // The distortion of the block is not this dialog's: it keeps its present values.
        const int32_t level = block->distortionAmount, threshold = block->distortionLevel;
        // The table pointer is carried over with the distortion values it belongs to; the pointer
        // in the snapshot may be out of date by now.
        DistortionTable* table = block->shapingTable;
        const int32_t flags = block->flags;
        *block = before;
        block->distortionAmount = level, block->distortionLevel = threshold, block->shapingTable = table;
        block->flags = flags;
    }
    // Needed after cancel as much as after OK, because the derived data still matches the last
    // edit shown in the dialog.
    PrepareDynamicsBlock(block);
    block->flags &= ~1;
    return ok ? 1 : 0;
}

// ---- offline processing ----

extern DynamicsPreviewSettings DistortionSettings;

// Runs the window over the target with the settings of the chosen effect type and returns the
// result of the processor. The start position counts only for a run in place; otherwise the target
// is processed from 0.
int ProcessDynamicsOffline(ProjektInfo* target, ProjektInfo*, void*, int32_t type, int32_t start, int32_t length, double,
                           int32_t run) {
    DynamicsPreviewSettings* s = type == kDistortionEffectType ? &DistortionSettings : &CompressorSettings;
    if (type == kDistortionEffectType) {
        s->mode = 6;
        // The table is built on first need and kept: level 0 needs none, and an existing one is
        // used as it is.
        if (s->distortionLevel != 0 && !s->table) BuildDistortionTable(s);
    }
    // Bypass is a listening aid of the dialog. It is lifted for this pass, which would otherwise
    // leave the audio unprocessed, and put back whether or not the pass succeeds.
    const int16_t bypass = s->bypass;
    s->bypass = 0;
    const int ok = ProcessDynamicsWindow(s, target, run == RUN_IN_PLACE ? start : 0, length);
    s->bypass = bypass;
    return ok;
}
