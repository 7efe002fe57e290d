// The offline dehisser dialog, its setup files and previews, and the offline type 35.
#include "fxdialogs/restoration/DehisserDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/sync/SyncState.h"
#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/restore/DehissKernel.h"
#include "DSP/restore/DehisserGraph.h"
#include "DSP/restore/OfflineNoiseReduction.h"
#include "DSP/restore/SpectralGraph.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "fxdialogs/restoration/FftFilterDialog.h"
#include "fxdialogs/restoration/NoiseReductionDialog.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "fxdialogs/restoration/SectionHeadings.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "storage/open/OpenProjects.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// These ids cover the faders, their edit fields, the preset list and the options. The remaining
// controls are addressed by plain numbers in Refresh, OnCommand and OnMessage, so a changed
// template id has to be followed in all of those methods.
constexpr int kDhAbsorptionFader = 984, kDhMixFader = 985, kDhAbsorptionEdit = 467, kDhMixEdit = 498, kDhLevelEdit = 468;
constexpr int kDhPresetList = 981, kDhCopy = 302, kDhCrossfade = 4054, kDhExtended = 4144;
// One bit serves two separate words: UndoFunctionFlags for the copy option and
// DestructiveCrossfadeFlags for the crossfade option. RunOfflineDehisser reads it before the
// dialog and writes it back after OK.
constexpr uint32_t kDhOptionBit = 0x40000;
constexpr const char* kDhFilter = "(*.deh)|*.deh|(*.*)|*.*||";

// True until OnInitDialog has run once; ResetDehisserRun sets it again. While it is true, the
// opening dialog overwrites the settings with DhFirstOpeningDefaults.
bool g_dhFirstOpening = true;
// Set to 1 by Preview and to 0 by PlayStop, so that Preview can tell whether the running playback
// is its own or one it must leave alone.
int32_t g_dhPreviewBuilt = 0;
// The absorption, mix and resolution of the last rendered preview. The -1 start values lie outside
// the ranges the controls allow, so the first Preview never matches them and has to render.
float g_dhPreviewAbsorption = -1.0f, g_dhPreviewMix = -1.0f;
int32_t g_dhPreviewResolution = -1;
// The level last applied to the filter curve. -1000 is outside the -40 to 20 an edit can produce,
// so the first Refresh with allocated curves finds a difference and applies the level.
float g_dhDrawnLevel = -1000.0f;

// The state carried from one opening of the dialog to the next. OnOK and OnCancel both fill it,
// and RunOfflineDehisser copies it back only while valid is set; volold holds the curves'
// appliedGain.
struct DhSaved {
    FftFilterSettings settings;
    int32_t graphSize = 2048;
    float volold = 1.0f;
    bool valid = false;
} g_dhSaved;

// A missing resource becomes an empty string rather than null, so callers can hand the result
// directly to a list message or a std::string.
const char* DhRes(int id) {
    const char* t = plat::res::FindString(id);
    return t ? t : "";
}

// Callers append the preset name directly to this folder, so the returned text has to end with a
// path separator.
std::string DhPresetFolder() {
    std::string folder;
    BuildFxPresetPath(&folder, nullptr, ".deh");
    return folder;
}

std::string DhComboText(pw::HWND combo, int index) {
    char buf[300] = {};
    pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(buf));
    return buf;
}

// Sets the graph, analysis and filter values together. Resolution and the curves' graphSize are
// both 2048 here and must stay equal, as everywhere else in this dialog. Level and the bypass
// switches are not touched; ResetDehisserRun clears those.
void DhFirstOpeningDefaults() {
    FftFilterSettings& s = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    s.Resolution = 2048, s.Drawmode = 1, s.Freq_lin_vs_log = 1, s.dB_lin_vs_log = 2, s.Notes_vs_kHz = 1;
    s.Threshold = -120, s.Edit_Mode = 2, s.Max_Range = 30, s.Min_Range = -114, s.Zoomx = 0, s.Scrollx = 1.0f;
    s.Scrolly = 500.0f, s.Zoomy = 500, s.Zoomy_Filter = 500.0f, s.Channels = 3, s.Gitter = 2, s.Number_Figures = 3;
    s.Filter_Precision = 8, s.Analyse_Accuracy = 2, s.Analyse_Precision = 1, s.Morph_Mode = 2, s.Anal_Frames = 1;
    s.DehissAbsorption = 10.0f, s.DehissReduction = 15.0f;
    c.graphSize = 2048;
    ZoomLevel = SavedZoomLevel = 0.0f;
}

// Tests bit 18 of the master bus flags; a null project counts as off. ResetCurve uses the answer
// to decide whether the default curve is filled in.
bool DhProjectMasterDehisserOn(const ProjektInfo* pi) {
    return pi && (MasterBusOf(pi).bus_Channel.mc_Flags & (1u << 18)) != 0;
}

}  // namespace

// ---- setup files ----

int WriteDehisserSetup(const std::string& path) {
    // Stores whole numbers only: an absorption of 10.0 is written as "10", and a fraction would be
    // cut off. Level, band and the bypass switches are not part of the file.
    const FftFilterSettings& s = GetFftFilterSettings();
    const std::pair<const char*, long> keys[] = {{"Resolution", s.Resolution},
                                                 {"Drawmode", s.Drawmode},
                                                 {"Freq_lin_vs_log", s.Freq_lin_vs_log},
                                                 {"dB_lin_vs_log", s.dB_lin_vs_log},
                                                 {"Filter_Precision", s.Filter_Precision},
                                                 {"Absorption", static_cast<long>(s.DehissAbsorption)},
                                                 {"Mix", static_cast<long>(s.DehissReduction)}};
    bool ok = true;
    for (const auto& k : keys) {
        char t[32];
        std::snprintf(t, sizeof t, "%ld", k.second);
        // The write stands to the left of &&, so each remaining key is still written after one has
        // failed; ok only remembers that a failure happened.
        ok = plat::os::WritePrivateProfileString("Dehisser", k.first, t, path) && ok;
    }
    // A "ModeFilter" of a file written by the real-time editor would decide the
    // overlap over the "Filter_Precision" just written: it goes.
    ok = plat::os::WritePrivateProfileString("Dehisser", "ModeFilter", nullptr, path) && ok;
    return ok ? 1 : 0;
}

// Returns 0 only when the file does not exist. A file with unusable values still returns 1: those
// values are replaced and reported in one message. The controls are not updated here, so callers
// follow a successful read with AfterRead.
int ReadDehisserSetup(const std::string& path) {
    if (!plat::os::FileExists(path)) return 0;
    std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
    FftFilterSettings& s = GetFftFilterSettings();
    // The current setting is passed as the default, so a key absent from the file leaves that
    // setting as it was.
    auto get = [&](const char* key, int32_t def) { return plat::os::GetPrivateProfileInt("Dehisser", key, def, path); };
    const int32_t before = s.Resolution;
    // The new length is held in n and reaches the settings only after the check below, so a bad
    // file leaves the old resolution in force.
    const int32_t n = get("Resolution", s.Resolution);
    s.Drawmode = static_cast<int16_t>(get("Drawmode", s.Drawmode));
    s.Freq_lin_vs_log = static_cast<int16_t>(get("Freq_lin_vs_log", s.Freq_lin_vs_log));
    s.dB_lin_vs_log = static_cast<int16_t>(get("dB_lin_vs_log", s.dB_lin_vs_log));
    // The order decides which key wins. The result of the real-time key becomes the default for
    // the next read: a file with only Filter_Precision_Realtime=3 gives 3, and one that also has
    // Filter_Precision=7 gives 7.
    s.Filter_Precision = get("Filter_Precision_Realtime", s.Filter_Precision);
    s.Filter_Precision = get("Filter_Precision", s.Filter_Precision);
    // Typed or stored values outside the controls' ranges never reach the rule.
    s.DehissAbsorption = static_cast<float>(std::clamp(get("Absorption", static_cast<int32_t>(s.DehissAbsorption)), 0, 100));
    s.DehissReduction = static_cast<float>(std::clamp(get("Mix", static_cast<int32_t>(s.DehissReduction)), 0, 30));
    // A ModeFilter of 1 or 2 overrides both precision keys with 8 or 3. An absent key reads as 0
    // and, like other values, leaves the precision alone.
    const int32_t mode = get("ModeFilter", 0);
    if (mode == 1) s.Filter_Precision = 8;
    else if (mode == 2) s.Filter_Precision = 3;
    std::string bad;
    // A power of two has a single set bit, so n & (n - 1) is zero: 4096 & 4095 gives 0, while 3000
    // & 2999 gives 2992 and is refused. The range test comes first and also excludes zero and
    // negative numbers.
    if (n >= 256 && n <= 131072 && (n & (n - 1)) == 0) {
        s.Resolution = n;
    } else {
        bad += " the resolution " + std::to_string(n) + " is not a power of two from 256 to 131072 (" +
               std::to_string(before) + " is kept);";
    }
    // The overlap is checked together with the resolution, so this has to follow the block that
    // settles s.Resolution.
    if (!FilterBankGeometryFor(s.Filter_Precision, s.Resolution).valid) {
        bad += " the overlap " + std::to_string(s.Filter_Precision) + " is unknown (8 is used);";
        s.Filter_Precision = 8;
    }
    if (!bad.empty()) ShowMessage(path + ":" + bad, 0);
    // The bypass state is not stored in the file; loading a setup always switches bypass off.
    s.DehissBypass = 0;
    GetFftFilterCurves().graphSize = s.Resolution;
    return 1;
}

// ---- the dialog ----

namespace {

// A scroll bar whose top is the maximum: position = range - value.
void DhSetInvertedScroll(HWND bar, int32_t range, int32_t value) {
    // The range is set first, without a redraw, because the position is bound by it. On a bar of 0
    // to 30, the value 10 then lands at position 20.
    pw::SetScrollRange(bar, pw::SB_CTL, 0, range, false);
    pw::SetScrollPos(bar, pw::SB_CTL, range - std::clamp(value, 0, range), true);
}

// The value a scroll code leaves on an inverted bar of `range` (the bar moved
// there), or -1 for a code that moves nothing.
int32_t DhScrollValue(HWND bar, int code, int position, int32_t range) {
    int32_t pos = pw::GetScrollPos(bar, pw::SB_CTL);
    // A page is a tenth of the range but at least one step, so a short bar still moves. With range
    // 30 and position 20, a page up moves to position 17 and returns the value 13.
    const int32_t page = std::max(1, range / 10);
    switch (code) {
        case pw::SB_THUMBTRACK:
        case pw::SB_THUMBPOSITION: pos = position; break;
        case pw::SB_LINEUP: pos -= 1; break;
        case pw::SB_LINEDOWN: pos += 1; break;
        case pw::SB_PAGEUP: pos -= page; break;
        case pw::SB_PAGEDOWN: pos += page; break;
        case pw::SB_TOP: pos = 0; break;
        case pw::SB_BOTTOM: pos = range; break;
        // The codes that end a scroll arrive here too. Real results lie between 0 and range, so -1
        // cannot be mistaken for a value.
        default: return -1;
    }
    pos = std::clamp(pos, 0, range);
    pw::SetScrollPos(bar, pw::SB_CTL, pos, true);
    return range - pos;
}

}  // namespace

CDSP9_GL::CDSP9_GL(ProjektInfo* pi, int32_t ctx)
    : CBK_BeautyDialog(kDehisserTemplate, pw::GetActiveWindow()), project(pi), context(ctx) {}

// The order matters: defaults and engine globals first, then new curves, the three analyses and
// the dehisser curves, and only then the faders and Refresh, which show the finished state.
// filling_ stays true throughout, so notifications caused by filling the controls are not taken
// for user edits.
bool CDSP9_GL::OnInitDialog() {
    SetEffectDialogCaption(Handle(), context, -1);
    CBK_BeautyDialog::OnInitDialog();
    filling_ = true;
    RECT wr{};
    pw::GetWindowRect(Handle(), &wr);
    // Only a window lower than 270 is enlarged; its width and position stay as they are.
    if (wr.bottom - wr.top < 270)
        pw::SetWindowPos(Handle(), nullptr, 0, 0, wr.right - wr.left, 270, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    FftFilterSettings& s = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    if (g_dhFirstOpening) DhFirstOpeningDefaults();
    c.spectrumMax = 0.0f;
    StreamState = 2, s.Mode = 1;
    FilterBuffersReady = 0, FilterBuffersFresh = 1, ClosedWithOk = 0, NotesChosen = 0;
    s.InverseDehissing = 0, s.DehissPrecisionSwitch = 0;
    // A null project or one without a sample rate falls back to 44100, so the graph scale below
    // always gets a positive rate.
    EngineSampleRate = project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    EngineProject = project;
    GetOfflineGraphScale().sampleRate = EngineSampleRate;
    GetDehisserGraphState().layout = 0;
    SetupOfflineGraph(Handle());
    const OfflineGraphFrame& f = GetOfflineGraphFrame();
    graph = RECT{f.left, f.top, f.right, f.bottom};
    ClearOfflineFreehandColumns();
    // Fresh flat curves at the dialog's FFT length.
    FreeFftFilterCurves();
    c.firstAllocation = 1;
    c.appliedDehissGain = 1.0f;
    c.graphSize = s.Resolution;
    AllocFftFilterCurves();
    // Entry m - 1 belongs to mode m: mode 1 uses the adjustable Anal_Frames, while modes 2 and 3
    // use a fixed 0.5. AfterRead repeats the same table and has to be kept in step.
    const float seconds[3] = {static_cast<float>(s.Anal_Frames), 0.5f, 0.5f};
    for (int16_t m = 1; m <= 3; ++m) AnalyseModeIntoEngine(project, m, seconds[m - 1]);
    s.Mode = 1;
    g_dhFirstOpening = false;
    ComputeDehisserCurves();
    absorptionFader_.AttachDlgItem(Handle(), kDhAbsorptionFader);
    // The maximum of 100 here, and of 30 for the mix fader below, must match the clamps in
    // OnFader, OnEditChange and ReadDehisserSetup.
    absorptionFader_.Create(kDhAbsorptionFader, 100, 50, 20, static_cast<int>(s.DehissAbsorption), Handle(), 578, 577, 608,
                            148, 0, static_cast<COLORREF>(-1));
    mixFader_.AttachDlgItem(Handle(), kDhMixFader);
    mixFader_.Create(kDhMixFader, 30, 15, 20, static_cast<int>(s.DehissReduction), Handle(), 578, 577, 608, 148, 0,
                     static_cast<COLORREF>(-1));
    FillPresetList();
    // An ordinary project shows both options. A virtual project shows exactly one: crossfade in
    // one-wave view, copy otherwise. A null project counts as ordinary.
    const bool virt = project && IsVirtualProject(project);
    const bool oneWave = project && (project->pi_Flags & PF_ONEWAVEVIEW);
    pw::ShowWindow(Item(kDhCopy), !(virt && oneWave) ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(Item(kDhCrossfade), !(virt && !oneWave) ? pw::SW_SHOW : pw::SW_HIDE);
    pw::EnableWindow(Item(kDhCrossfade), true);
    pw::ShowWindow(Item(kDhExtended), context == 1 ? pw::SW_SHOW : pw::SW_HIDE);
    pw::CheckDlgButton(Handle(), kDhCopy, copy);
    pw::CheckDlgButton(Handle(), kDhCrossfade, crossfade);
    ExchangeHiddenBars(false);
    filling_ = false;
    Refresh();
    pw::InvalidateRect(Handle(), nullptr, true);
    return true;
}

// Entry 0 is a fixed heading text, so real presets start at index 1; PresetSelected and
// DeletePreset rely on this. The previous filling_ value is restored instead of false, because
// OnInitDialog calls this while it is still filling.
void CDSP9_GL::FillPresetList() {
    HWND list = Item(kDhPresetList);
    if (!list) return;
    const bool was = filling_;
    filling_ = true;
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(DhRes(220)));
    FillPresetComboBox(Handle(), kDhPresetList, "deh", nullptr);
    pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
    filling_ = was;
}

// Brings the controls into line with the settings and then redraws the graph. It may be called
// during another fill, so filling_ is saved and put back.
void CDSP9_GL::Refresh() {
    const bool was = filling_;
    filling_ = true;
    FftFilterSettings& s = GetFftFilterSettings();
    // All option buttons are cleared first, so the code below only has to check the one that
    // applies in each group. Clearing 325 also matters to EnableNotesButton, which ignores a
    // checked notes button.
    for (int id : {343, 344, 345, 315, 316, 312, 313, 311, 309, 324, 325, 369, 370, 371, 504, 505, 506})
        pw::CheckDlgButton(Handle(), id, 0);
    pw::EnableWindow(Item(352), false);
    pw::CheckDlgButton(Handle(), s.Drawmode == 2 ? 316 : 315, 1);
    pw::CheckDlgButton(Handle(), s.Freq_lin_vs_log == 2 ? 313 : 312, 1);
    pw::CheckDlgButton(Handle(), s.dB_lin_vs_log == 1 ? 311 : 309, 1);
    const int32_t p = s.Filter_Precision;
    // Precisions 2 and 8 share button 343; pressing that button stores 8.
    if (p == 2 || p == 8) pw::CheckDlgButton(Handle(), 343, 1);
    else if (p == 3) pw::CheckDlgButton(Handle(), 344, 1);
    else if (p == 7) pw::CheckDlgButton(Handle(), 345, 1);
    if (s.DehissBand >= 1 && s.DehissBand <= 3) pw::CheckDlgButton(Handle(), 503 + s.DehissBand, 1);
    if (s.Resolution == 1024) pw::CheckDlgButton(Handle(), 369, 1);
    else if (s.Resolution == 2048) pw::CheckDlgButton(Handle(), 370, 1);
    else if (s.Resolution == 4096) pw::CheckDlgButton(Handle(), 371, 1);
    // A linear frequency axis forces the kHz scale and disables the notes button. NotesChosen is
    // kept, so switching back to the logarithmic axis brings the notes scale back.
    if (s.Freq_lin_vs_log == 1) {
        pw::CheckDlgButton(Handle(), 324, 1);
        EnableNotesButton(false);
        s.Notes_vs_kHz = 1;
    } else {
        EnableNotesButton(true);
        if (NotesChosen) {
            pw::CheckDlgButton(Handle(), 325, 1);
            s.Notes_vs_kHz = 2;
        }
    }
    pw::CheckDlgButton(Handle(), 500, s.DehissBypass ? 1 : 0);
    pw::CheckDlgButton(Handle(), 501, s.DehissFilterBypass ? 1 : 0);
    pw::CheckDlgButton(Handle(), 502, s.InverseDehissing ? 1 : 0);
    // The level is applied only when it differs from the one already in the curve, so repeated
    // refreshes do not apply it again.
    if (GetFftFilterCurves().allocated && s.DehissLevel != g_dhDrawnLevel) {
        ApplyOfflineFilterLevel();
        g_dhDrawnLevel = s.DehissLevel;
    }
    char t[32];
    std::snprintf(t, sizeof t, "%d", static_cast<int>(s.DehissAbsorption));
    pw::SetDlgItemText(Handle(), kDhAbsorptionEdit, t);
    std::snprintf(t, sizeof t, "%d", static_cast<int>(s.DehissReduction));
    pw::SetDlgItemText(Handle(), kDhMixEdit, t);
    std::snprintf(t, sizeof t, "%d", static_cast<int>(s.DehissLevel));
    pw::SetDlgItemText(Handle(), kDhLevelEdit, t);
    absorptionFader_.SetPos(static_cast<int>(s.DehissAbsorption));
    mixFader_.SetPos(static_cast<int>(s.DehissReduction));
    // The hidden scroll bars as (range, value), their top the maximum.
    const struct {
        int id;
        int32_t range, value;
    } bars[] = {{338, 1000, 1000 - s.Zoomy},
                {339, 1000, 1000 - static_cast<int32_t>(s.Zoomy_Filter)},
                {323, 10000, static_cast<int32_t>((1000.0f - s.Scrollx) * 10.0f)},
                {340, 100, static_cast<int32_t>(s.DehissAbsorption)},
                {499, 30, static_cast<int32_t>(s.DehissReduction)},
                {341, 40, static_cast<int32_t>(s.DehissLevel) + 20}};
    // OnHiddenBar must undo the formulas in this table. For example, Scrollx 1.0 gives the value
    // 9990 and, inverted, position 10; reading that position back gives 1000 - 999 = 1.0. The
    // level is shifted by 20, so 0 sits in the middle of its 0 to 40 bar, and levels under -20
    // rest at the end.
    for (const auto& b : bars)
        if (HWND bar = Item(b.id)) DhSetInvertedScroll(bar, b.range, b.value);
    filling_ = was;
    Redraw();
}

// Saving copies the three bar positions into the dialog's fields, as OnOK does; loading sets range
// and position from them. Bars absent from the template are skipped. Refresh sets the same bars
// again from the settings.
void CDSP9_GL::ExchangeHiddenBars(bool save) {
    const struct {
        int id;
        int32_t* field;
        int32_t range;
    } bars[] = {{323, &scroll323, 10000}, {338, &scroll338, 1000}, {339, &scroll339, 1000}};
    for (const auto& b : bars) {
        HWND bar = Item(b.id);
        if (!bar) continue;
        if (save) {
            *b.field = pw::GetScrollPos(bar, pw::SB_CTL);
        } else {
            pw::SetScrollRange(bar, pw::SB_CTL, 0, b.range, false);
            pw::SetScrollPos(bar, pw::SB_CTL, *b.field, false);
        }
    }
}

void CDSP9_GL::OnHiddenBar(HWND bar, int code, int position) {
    const int id = pw::GetDlgCtrlID(bar);
    const int32_t range = id == 323 ? 10000 : 1000;
    const int32_t value = DhScrollValue(bar, code, position, range);
    // A code that moves nothing must stop here, otherwise -1 would be converted into a zoom or
    // scroll setting.
    if (value < 0) return;
    FftFilterSettings& s = GetFftFilterSettings();
    switch (id) {
        case 323: s.Scrollx = 1000.0f - static_cast<float>(value) / 10.0f; break;
        case 338: s.Zoomy = static_cast<int16_t>(1000 - value); break;
        case 339: s.Zoomy_Filter = static_cast<float>(1000 - value); break;
        default: return;
    }
    Redraw();
}

void CDSP9_GL::EnableNotesButton(bool on) {
    if (pw::IsDlgButtonChecked(Handle(), 325) != 1) pw::EnableWindow(Item(325), on);
}

// Drawing needs both a window and allocated curves, so callers may use this at any time. The left
// and right edges come from the graph rectangle that OnInitDialog stored.
void CDSP9_GL::Redraw() {
    if (!GetFftFilterCurves().allocated || !Handle()) return;
    DrawDehisserGraph(graph.left, graph.right, Handle(), GetFftFilterCurves().graphSize, 5000.0f, 1);
}

// The resolution and graphSize change together before the analysis and the curves are redone for
// the new length. Only the current mode is analysed again, whereas AfterRead goes through all
// three.
void CDSP9_GL::SetResolution(int32_t n) {
    FftFilterSettings& s = GetFftFilterSettings();
    if (s.Resolution == n) return;
    s.Resolution = n;
    GetFftFilterCurves().graphSize = n;
    AnalyseModeIntoEngine(project, s.Mode, static_cast<float>(s.Anal_Frames));
    ComputeDehisserCurves();
    Refresh();
}

// Gain, level, edit field and g_dhDrawnLevel all return to neutral together. If g_dhDrawnLevel
// kept the old level, the next Refresh would see a difference and apply the level again. filling_
// keeps the text change from coming back through OnEditChange.
void CDSP9_GL::ResetCurve() {
    FftFilterSettings& s = GetFftFilterSettings();
    GetFftFilterCurves().appliedGain = 1.0f;
    s.DehissLevel = 0.0f;
    filling_ = true;
    pw::SetDlgItemText(Handle(), kDhLevelEdit, "0");
    filling_ = false;
    ApplyOfflineFilterLevel();
    g_dhDrawnLevel = 0.0f;
    if (GetFftFilterCurves().allocated) {
        ClearOfflineFreehandColumns();
        // The factors are rewritten under the lock that a preview block holds while it reads them.
        std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
        ResetFilterCurve();
        std::vector<float>& curve = GetFftFilterCurves().sets[0].factor;
        // FillDefaultFilterCurve receives a bare pointer without a length, so the size is checked
        // here first.
        if (DhProjectMasterDehisserOn(project) && curve.size() >= 1024) FillDefaultFilterCurve(curve.data());
    }
    Redraw();
}

// The second half of loading a setup, after ReadDehisserSetup has changed the settings. The costly
// analyses run only if FftSettingsChanged reports a difference, and the selected mode is put back
// before the curves are computed; the controls are refreshed in either case.
void CDSP9_GL::AfterRead() {
    FftFilterSettings& s = GetFftFilterSettings();
    AllocFftFilterCurves();
    if (FftSettingsChanged()) {
        const int16_t keep = s.Mode;
        const float seconds[3] = {static_cast<float>(s.Anal_Frames), 0.5f, 0.5f};
        for (int16_t m = 1; m <= 3; ++m) AnalyseModeIntoEngine(project, m, seconds[m - 1]);
        s.Mode = keep;
        ComputeDehisserCurves();
    }
    Refresh();
}

void CDSP9_GL::PresetSelected() {
    HWND list = Item(kDhPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    // This covers both no selection, which is -1, and the heading at 0. The blank entry tested
    // below is not a file name either.
    if (sel <= 0) return;
    const std::string text = DhComboText(list, sel);
    if (text == " ") return;
    if (!ReadDehisserSetup(plat::os::ToLocalPath(DhPresetFolder() + text + ".deh"))) return;
    AfterRead();
}

void CDSP9_GL::SetupFile(bool save) {
    pw::FileDialogRequest r;
    r.save = save;
    r.owner = Handle();
    r.title = DhRes(203);
    r.folder = DhPresetFolder();
    r.fileName = "Setup.deh";
    r.filter = kDhFilter;
    if (!pw::RunFileDialog(r)) return;
    std::string path = plat::os::ToLocalPath(r.path);
    if (save) {
        // The search for a dot starts at the last slash, so a dot in a folder name does not count
        // as an extension: "my.sets/Loud" becomes "my.sets/Loud.deh", while "my.sets/Loud.txt"
        // stays unchanged. Without any slash the whole text is searched.
        const size_t slash = path.find_last_of('/');
        if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ".deh";
        WriteDehisserSetup(path);
        FillPresetList();
        return;
    }
    if (ReadDehisserSetup(path)) AfterRead();
}

void CDSP9_GL::DeletePreset() {
    HWND list = Item(kDhPresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel <= 0) return;
    const std::string text = DhComboText(list, sel);
    if (text == " ") return;
    const std::string path = plat::os::ToLocalPath(DhPresetFolder() + text + ".deh");
    if (!plat::os::FileExists(path)) return;
    // Only the answer 1 deletes the file; any other answer leaves both file and list untouched.
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFile(path);
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    // The entry above is selected, which for the first preset is the heading. CB_SETCURSEL sends
    // no CBN_SELCHANGE, so that preset is shown but not loaded.
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(sel - 1), 0);
}

void CDSP9_GL::StopPlayback() {
    if (PlaybackActive) {
        AbortPlay(0);
        EndSpectralPreview();
    }
}

// The stream globals have to be complete before PublishEngineStateToLive, and that call has to
// come before the preview is toggled. The buttons in OnCommand differ only in the three arguments;
// listening also selects the last argument of ToggleEffectPreview.
void CDSP9_GL::PlayStop(int32_t mode, int32_t pick, int32_t listening) {
    StreamingPreview = 1, StreamState = 1, StreamBlockCount = 0, ChannelMode = mode, StreamChannelPick = pick;
    TestListening = listening;
    g_dhPreviewBuilt = 0;
    GetFftFilterCurves().frameNumber = 1.0f;
    if (!project) return;
    SampleInfo* si = HeadOf<SampleInfo>(&project->pi_TrackList);
    // Outside the listening tests, a project in mode 1 whose first track has one channel is
    // switched to channel mode 1. An empty track list leaves the mode as passed.
    if (!listening && si && si->si_Channels == 1 && project->pi_Mode == 1) ChannelMode = 1;
    PublishEngineStateToLive();
    EngineProject = project;
    ToggleEffectPreview(Handle(), kDehisserPreviewKind, listening ? 1 : -1);
}

void CDSP9_GL::Preview() {
    // Playback started by PlayStop or the play button is left running; only a preview started here
    // may be started over.
    if (PlaybackActive && g_dhPreviewBuilt != 1) return;
    g_dhPreviewBuilt = 1;
    ChannelMode = 2, StreamState = 2, StreamBlockCount = 0, StreamChannelPick = 0, TestListening = 0, StreamingPreview = 0;
    StreamLength = 10;
    const FftFilterSettings& s = GetFftFilterSettings();
    // If absorption, mix and resolution equal those of the last rendering and its project still
    // exists, that project is simply played again. Otherwise the three values are recorded and a
    // new preview is rendered. Either hook may be empty, in which case nothing is played.
    if (g_dhPreviewAbsorption == s.DehissAbsorption && g_dhPreviewMix == s.DehissReduction &&
        g_dhPreviewResolution == s.Resolution && GetPreviewProjekt()) {
        if (auto f = GetNoiseReductionHooks().playPreviewProject) f();
        return;
    }
    g_dhPreviewAbsorption = s.DehissAbsorption, g_dhPreviewMix = s.DehissReduction, g_dhPreviewResolution = s.Resolution;
    PublishEngineStateToLive();
    if (auto f = GetNoiseReductionHooks().previewOfflineEffect) f(project, kDehisserEffectType);
}

// Moves a typed value into the settings and on to the matching fader. filling_ is held meanwhile
// so that the resulting notifications do not re-enter the handlers; the branches that redraw
// release it first.
void CDSP9_GL::OnEditChange(int id) {
    FftFilterSettings& s = GetFftFilterSettings();
    const std::string text = pw::GetWindowString(Item(id));
    filling_ = true;
    switch (id) {
        case kDhAbsorptionEdit: {
            // Typed values outside 0..100 are held at the limits (the fader's range).
            const int v = std::clamp(std::atoi(text.substr(0, 9).c_str()), 0, 100);
            s.DehissAbsorption = static_cast<float>(v);
            absorptionFader_.SetPos(v);
            filling_ = false;
            if (GetFftFilterCurves().allocated && FftSettingsChanged()) {
                ComputeDehisserCurves();
                Redraw();
            }
            break;
        }
        case kDhMixEdit: {
            // Nine characters give at most 999999999, which fits an int, so the conversion cannot
            // overflow before the clamp. "45" gives 30, and empty text gives 0.
            const int v = std::clamp(std::atoi(text.substr(0, 9).c_str()), 0, 30);
            s.DehissReduction = static_cast<float>(v);
            mixFader_.SetPos(v);
            break;
        }
        case kDhLevelEdit:
            s.DehissLevel = static_cast<float>(std::clamp(std::atoi(text.substr(0, 14).c_str()), -40, 20));
            if (s.DehissLevel != g_dhDrawnLevel) {
                ApplyOfflineFilterLevel();
                g_dhDrawnLevel = s.DehissLevel;
                filling_ = false;
                Redraw();
            }
            break;
        default: break;
    }
    filling_ = false;
}

// The counterpart of OnEditChange: the fader position goes into the settings and the edit field,
// with filling_ suppressing the echo. The curves are computed again only if FftSettingsChanged
// reports a difference.
void CDSP9_GL::OnFader(int id, int pos) {
    FftFilterSettings& s = GetFftFilterSettings();
    char t[32];
    filling_ = true;
    if (id == kDhAbsorptionFader) {
        s.DehissAbsorption = static_cast<float>(std::clamp(pos, 0, 100));
        std::snprintf(t, sizeof t, "%d", static_cast<int>(s.DehissAbsorption));
        pw::SetDlgItemText(Handle(), kDhAbsorptionEdit, t);
    } else if (id == kDhMixFader) {
        s.DehissReduction = static_cast<float>(std::clamp(pos, 0, 30));
        std::snprintf(t, sizeof t, "%.0f", static_cast<double>(s.DehissReduction));
        pw::SetDlgItemText(Handle(), kDhMixEdit, t);
    }
    filling_ = false;
    if (GetFftFilterCurves().allocated && FftSettingsChanged()) {
        ApplyOfflineFilterLevel();
        ComputeDehisserCurves();
        Redraw();
    }
}

bool CDSP9_GL::OnCommand(int id, int code, HWND control) {
    // While controls are being filled, their notifications are swallowed here; without this,
    // Refresh would trigger edits of the values it is showing.
    if (filling_) return true;
    FftFilterSettings& s = GetFftFilterSettings();
    if (code == pw::EN_CHANGE) {
        if (id == kDhAbsorptionEdit || id == kDhMixEdit || id == kDhLevelEdit) OnEditChange(id);
        return true;
    }
    if (code == pw::CBN_SELCHANGE) {
        if (id == kDhPresetList) PresetSelected();
        return true;
    }
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    const bool checked = pw::IsDlgButtonChecked(Handle(), id) == 1;
    // Cases that end in break change what the controls or graph show and run into the Refresh
    // below. Cases that return have done their own updating or need none.
    switch (id) {
        case 195: PlayStop(2, 0, 0); return true;
        case 192: PlayStop(0, 0, 1); return true;
        case 194: PlayStop(0, 1, 1); return true;
        case 193: PlayStop(1, 1, 1); return true;
        case 189: Preview(); return true;
        case 351:
            // The button toggles: it stops what is playing, or starts the project if PreLoadPlay
            // succeeds.
            if (PlaybackActive) StopPlayback();
            else if (project && PreLoadPlay(project, 1.0, 1)) StartPlay(project, 0);
            return true;
        case 191: SetupFile(true); return true;
        case 190: SetupFile(false); return true;
        case 196: DeletePreset(); return true;
        case kDhExtended:
            if (auto f = GetNoiseReductionHooks().extendedOptions) f();
            return true;
        case kDhCopy: copy = checked ? 1 : 0; return true;
        case kDhCrossfade: crossfade = checked ? 1 : 0; return true;
        case 315: case 316: s.Drawmode = static_cast<int16_t>(id - 314); break;
        case 312: s.Freq_lin_vs_log = 1, s.Notes_vs_kHz = 1; break;
        case 313: s.Freq_lin_vs_log = 2; break;
        case 311: case 309: s.dB_lin_vs_log = static_cast<int16_t>(id == 311 ? 1 : 2); break;
        case 324: case 325: s.Notes_vs_kHz = static_cast<int16_t>(id - 323), NotesChosen = id == 325; break;
        case 343: s.Filter_Precision = 8, s.Edit_Mode = 1; break;
        case 344: s.Filter_Precision = 3; break;
        case 345: s.Filter_Precision = 7; break;
        case 369: SetResolution(1024); return true;
        case 370: SetResolution(2048); return true;
        case 371: SetResolution(4096); return true;
        case 500: s.DehissBypass = checked ? 1 : 0; return true;
        case 501: s.DehissFilterBypass = checked ? 1 : 0; return true;
        case 502: s.InverseDehissing = checked ? 1 : 0; return true;
        case 504: case 505: case 506: s.DehissBand = id - 503; break;
        // Each press moves the zoom by one step within 0 to 10. ClampZoomX has to follow a zoom
        // change, here and in the toggle below.
        case 333: case 334: ZoomLevel = std::clamp(ZoomLevel + (id == 333 ? 1.0f : -1.0f), 0.0f, 10.0f); ClampZoomX(); break;
        case 349: case 348:
            // The first press remembers the zoom and jumps to 0 or 10; the next press of either
            // button returns. From zoom 3, button 348 gives 10, and then 348 or 349 gives 3 again.
            if (!ZoomToggle) {
                SavedZoomLevel = ZoomLevel;
                ZoomLevel = id == 349 ? 0.0f : 10.0f;
                ZoomToggle = 1;
            } else {
                ZoomLevel = SavedZoomLevel;
                ZoomToggle = 0;
            }
            ClampZoomX();
            break;
        case 352: ResetCurve(); return true;
        default: return CBK_BeautyDialog::OnCommand(id, code, control);
    }
    Refresh();
    return true;
}

intptr_t CDSP9_GL::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    intptr_t brush = 0;
    if (ColourSectionHeading(msg, w, l, {802, 803, 806, 929, 973, 974, 977, 979, 983, 1052}, &brush)) {
        *handled = true;
        return brush;
    }
    switch (msg) {
        case kMsgFaderVScroll:
        case kMsgFaderHScroll:
            if (!filling_) OnFader(static_cast<int>(w), static_cast<int>(l));
            *handled = true;
            return 0;
        case pw::WM_VSCROLL:
        case pw::WM_HSCROLL:
            // A scroll message from a control carries its window handle in l; zero means the
            // window's own scroll bar, which has nothing to do here.
            if (l && !filling_)
                OnHiddenBar(reinterpret_cast<HWND>(l), static_cast<int>(pw::LOWORD(w)), static_cast<int16_t>(pw::HIWORD(w)));
            *handled = true;
            return 0;
        case pw::WM_PAINT: {
            pw::PAINTSTRUCT ps;
            pg::HDC dc = pw::BeginPaint(Handle(), &ps);
            DrawDehisserGraphInto(dc, graph.left, graph.right, 1);
            pw::EndPaint(Handle(), &ps);
            *handled = true;
            return 0;
        }
        default: break;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

void CDSP9_GL::OnOK() {
    if (PlaybackActive) {
        StopPlayback();
        // If playback could not be stopped, the dialog stays open and nothing is saved.
        if (PlaybackActive) return;
    }
    copy = pw::IsDlgButtonChecked(Handle(), kDhCopy) == 1 ? 1 : 0;
    crossfade = pw::IsDlgButtonChecked(Handle(), kDhCrossfade) == 1 ? 1 : 0;
    ExchangeHiddenBars(true);
    // These globals select whole processing instead of streaming and must be set before
    // PublishEngineStateToLive. Unlike OnCancel, this path leaves the curves allocated for the
    // processing that follows.
    ClosedWithOk = 1, StreamLength = 10, StreamingPreview = 0, StreamChannelPick = 0, ChannelMode = 2, StreamState = 2;
    StreamBlockCount = 0;
    g_dhSaved.settings = GetFftFilterSettings(), g_dhSaved.graphSize = GetFftFilterCurves().graphSize;
    g_dhSaved.volold = GetFftFilterCurves().appliedGain, g_dhSaved.valid = true;
    PublishEngineStateToLive();
    SaveDehisserParameters(&DehisserSavedParameters());
    DeleteOfflineGraphPens();
    EndDialog(pw::IDOK);
}

void CDSP9_GL::OnCancel() {
    // Stop once; the curves go under their lock, which a preview block holds
    // while it reads them, so no block reads freed memory.
    StopPlayback();
    {
        std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
        FreeFilterBuffers();
        FreeFftFilterCurves();
    }
    // Cancelling also takes the snapshot, so edited settings reappear at the next opening. The
    // copy and crossfade choices are not saved on this path.
    g_dhSaved.settings = GetFftFilterSettings(), g_dhSaved.graphSize = GetFftFilterCurves().graphSize;
    g_dhSaved.volold = GetFftFilterCurves().appliedGain, g_dhSaved.valid = true;
    SaveDehisserParameters(&DehisserSavedParameters());
    DeleteOfflineGraphPens();
    EndDialog(pw::IDCANCEL);
}

// ---- the entry and the processing ----

int32_t RunOfflineDehisser(ProjektInfo* project) {
    // Restores the last snapshot, runs the dialog and stores its two options. It returns 1 only
    // after OK, and no audio is processed here; that is the task of ProcessDehisserOffline.
    EngineSettings& e = GetEngineSettings();
    CDSP9_GL dlg(project, 1);
    FftFilterSettings& s = GetFftFilterSettings();
    if (g_dhSaved.valid) {
        // Reduction, level, bypass and inverse keep their live values.
        const FftFilterSettings live = s;
        s = g_dhSaved.settings;
        s.Mode = live.Mode;
        s.DehissReduction = live.DehissReduction, s.DehissLevel = live.DehissLevel;
        s.DehissBypass = live.DehissBypass, s.InverseDehissing = live.InverseDehissing;
        GetFftFilterCurves().graphSize = g_dhSaved.graphSize;
        GetFftFilterCurves().appliedGain = g_dhSaved.volold;
    }
    dlg.copy = (static_cast<uint32_t>(e.UndoFunctionFlags) & kDhOptionBit) ? 1 : 0;
    dlg.crossfade = (DestructiveCrossfadeFlags & kDhOptionBit) ? 1 : 0;
    const int32_t buffer = e.RealTimeBufferSize;
    // The buffer is raised to 8192 only while the dialog is open. A setting of 4096 becomes 8192
    // and then 4096 again on OK and Cancel alike; a larger one is not changed.
    if (e.RealTimeBufferSize < 8192) e.RealTimeBufferSize = 8192;
    const intptr_t result = dlg.DoModal();
    e.RealTimeBufferSize = buffer;
    if (result != pw::IDOK) return 0;
    const uint32_t word = static_cast<uint32_t>(e.UndoFunctionFlags);
    // Only the dehisser's own bit is set or cleared, since the other bits belong to other
    // functions: clearing it in 0x40001 leaves 0x1.
    e.UndoFunctionFlags = static_cast<int32_t>(dlg.copy ? word | kDhOptionBit : word & ~kDhOptionBit);
    DestructiveCrossfadeFlags = dlg.crossfade ? (DestructiveCrossfadeFlags | kDhOptionBit) : (DestructiveCrossfadeFlags & ~kDhOptionBit);
    return 1;
}

int ProcessDehisserOffline(ProjektInfo* target, ProjektInfo* source, void*, int32_t, int32_t start, int32_t length,
                           double, int32_t run) {
    if (!target || length <= 0) return 0;
    // In place, the range lies at its position in the project; otherwise it starts at 0 in the
    // target. With start 1000 and length 500, the block runs from 1000 to 1500 in place and from 0
    // to 500 otherwise.
    const int32_t first = run == RUN_IN_PLACE ? start : 0;
    PublishEngineStateToLive();
    return ProcessRangeBlock(target, source, first, first + length, 2);
}

// Returns the dialog to its state before any opening. The snapshot is made invalid and the
// compared values go back to their impossible start values, so the next opening takes the defaults
// and the next preview renders again. Resetting the level and switches here is needed because
// DhFirstOpeningDefaults leaves them alone.
void ResetDehisserRun() {
    g_dhFirstOpening = true;
    FftFilterSettings& s = GetFftFilterSettings();
    s.DehissBypass = 0, s.InverseDehissing = 0, s.DehissFilterBypass = 0, s.DehissLevel = 0.0f, s.DehissReduction = 0.0f;
    g_dhSaved = DhSaved{};
    g_dhPreviewAbsorption = g_dhPreviewMix = -1.0f;
    g_dhPreviewResolution = -1;
    g_dhDrawnLevel = -1000.0f;
}

// Registers the effect as a pair: the first function shows the dialog and returns 0 on cancel, the
// second processes a range. Both work from the same shared settings, so the dialog's values reach
// the processing without being passed as arguments.
void InstallDehisserDialog() {
    RegisterOfflineEffectType(kDehisserEffectType,
                              OfflineEffectType{[](ProjektInfo* pi, ProjektInfo*, int32_t, int32_t) {
                                                    return static_cast<int>(RunOfflineDehisser(pi));
                                                },
                                                ProcessDehisserOffline});
}
