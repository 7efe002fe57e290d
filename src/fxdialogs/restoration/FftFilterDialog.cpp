// The offline FFT filter dialog, its advanced settings, presets and last state,
// and the offline type 32.
#include "fxdialogs/restoration/FftFilterDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/sync/SyncState.h"
#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/restore/OfflineNoiseReduction.h"
#include "DSP/restore/SpectralGraph.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "fxdialogs/restoration/NoiseReductionDialog.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "fxdialogs/restoration/SectionHeadings.h"
#include "platform/gfx/DC.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/res/Strings.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"
#include "storage/open/OpenProjects.h"
#include "ui/widgets/ColorButton.h"
#include "ui/widgets/ShellColours.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Runs the modal dialog in which an FFT filter curve is drawn, analysed, previewed and stored, and
// registers it as an offline effect. RunFFTFilterDialog opens it, OnInitDialog analyses the
// project and loads the curves, and the commands, faders and mouse then change the shared settings
// and curve sets behind GetFftFilterSettings() and GetFftFilterCurves(). Curve edits are made
// under FftFilterLock(). The engine works on a live copy, so PublishEngineStateToLive() has to run
// before an analysis, preview or processing run. OK leaves the curves allocated for
// ProcessFftFilterOffline, while Cancel frees them. Both store the last state first.
float ZoomLevel = 0.0f, SavedZoomLevel = 0.0f;
int32_t ZoomToggle = 0, NotesChosen = 0;

namespace {

constexpr int kF6Graph = 507, kF6ZoomY = 1017, kF6ZoomFilter = 1016, kF6Scroll = 1019, kF6Volume = 1018;
constexpr int kF6VolumeText = 804, kF6StepDown = 1141, kF6StepUp = 1142, kF6PresetList = 981;
constexpr int kF6Copy = 302, kF6Crossfade = 4054, kF6AnalyseAll = 362, kF6Settings = 1009;
// The same bit position is used in two different words: in UndoFunctionFlags it remembers the Copy
// box, in DestructiveCrossfadeFlags the Crossfade box.
constexpr uint32_t kF6OptionBit = 0x10000;
const char* const kF6Section = "Spektral-Filter-Parameter";

bool g_f6FirstOpening = true;
// g_f6ChangedForPreview is raised by curve and volume edits and cleared by Preview(), which
// renders again only when it is set or the settings differ from the last pass. g_f6PreviewBuilt is
// cleared by PlayStop() and set by Preview(), so that Preview() can tell the streaming preview
// from its own.
int32_t g_f6AnalyseAllDone = 0, g_f6AdvancedOpen = 0, g_f6ChangedForPreview = 1, g_f6PreviewBuilt = 0;
// Set by a press anywhere in the dialog. Whether that press began inside the graph is kept
// separately in stroke_, and MouseMove() needs both.
int32_t g_f6MouseDown = 0;

// The dialog's own copy of the settings between openings.
struct F6Saved {
    FftFilterSettings settings;
    // The applied gain lives in the curves, not in the settings, so copying the settings alone
    // would lose it.
    float volold = 1.0f;
    // Stays false until OnOK() or OnCancel() has stored a state; ResetFftFilterRun() makes it
    // false again.
    bool valid = false;
} g_f6Saved;

// A missing string resource becomes an empty text, so callers can build a std::string from the
// result without testing for null.
const char* F6Res(int id) {
    const char* t = plat::res::FindString(id);
    return t ? t : "";
}

std::string F6ComboText(pw::HWND combo, int index) {
    // Zero-filled, so the result is an empty string when the message writes nothing.
    char buf[300] = {};
    pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(buf));
    return buf;
}

std::string F6PresetFolder() {
    std::string folder;
    BuildFxPresetPath(&folder, nullptr, ".fff");
    return folder;
}

// A power of two has a single bit set, so n & (n - 1) is 0: 2048 & 2047 is 0, but 3000 & 2999 is
// 2992. The range test comes first and also rules out zero and negative values, which the bit test
// alone would not.
bool F6PowerOfTwoLength(int32_t n) { return n >= 256 && n <= 131072 && (n & (n - 1)) == 0; }

// Gives the exponent above 256, so 2048 gives 3 and 131072 gives 9. The result is -1 for any other
// length; CommonLoad() then leaves the earlier resolutionChoice alone.
int16_t F6ResolutionIndex(int32_t n) {
    for (int16_t i = 0; i < 10; ++i)
        if ((256 << i) == n) return i;
    return -1;
}

// The keys in the order both writers write them.
const char* const kF6Keys[25] = {"Resolution",     "Mode",          "Analyse_Precision", "Morph_Mode",
                                 "Drawmode",       "Notes_vs_kHz",  "Threshold",         "Freq_lin_vs_log",
                                 "dB_lin_vs_log",  "Edit_Mode",     "Max_Range",         "Min_Range",
                                 "Channels",       "Gitter",        "Number_Figures",    "Filter_Precision",
                                 "Analyse_Accuracy", "Scrollx",     "Scrolly",           "Zoomx",
                                 "Zoomy",          "Zoomy_Filter",  "Anal_Frames",       "Vol",
                                 "Volold"};

// The case numbers are indices into kF6Keys, and F6SetKey() uses the same ones. A key that is
// added or moved has to change in all three places, or values land under the wrong name. Float
// settings lose their fraction here: a Scrollx of 412.7 is written as 412.
long F6KeyValue(const FftFilterSettings& s, int k) {
    switch (k) {
        case 0: return s.Resolution;
        case 1: return s.Mode;
        case 2: return s.Analyse_Precision;
        case 3: return s.Morph_Mode;
        case 4: return s.Drawmode;
        case 5: return s.Notes_vs_kHz;
        case 6: return s.Threshold;
        case 7: return s.Freq_lin_vs_log;
        case 8: return s.dB_lin_vs_log;
        case 9: return s.Edit_Mode;
        case 10: return s.Max_Range;
        case 11: return s.Min_Range;
        case 12: return s.Channels;
        case 13: return s.Gitter;
        case 14: return s.Number_Figures;
        case 15: return s.Filter_Precision;
        case 16: return s.Analyse_Accuracy;
        case 17: return static_cast<long>(s.Scrollx);
        case 18: return static_cast<long>(s.Scrolly);
        case 19: return s.Zoomx;
        case 20: return s.Zoomy;
        case 21: return static_cast<long>(s.Zoomy_Filter);
        case 22: return s.Anal_Frames;
        // Reached for index 23, Vol. Index 24, Volold, never gets here because
        // WriteFftFilterSettings() takes it from the curves.
        default: return static_cast<long>(s.Vol);
    }
}

void F6SetKey(FftFilterSettings& s, int k, int32_t v) {
    // Values from a file may be larger than the 16-bit fields. Clamping turns 70000 into 32767,
    // where a plain cast would wrap it to 4464.
    const auto s16 = [](int32_t x) { return static_cast<int16_t>(std::clamp(x, -32768, 32767)); };
    switch (k) {
        // Stored as read, without a limit: ReadFftFilterSettings() checks this value and
        // Filter_Precision after all keys are in.
        case 0: s.Resolution = v; break;
        case 1: s.Mode = s16(v); break;
        case 2: s.Analyse_Precision = s16(v); break;
        case 3: s.Morph_Mode = s16(v); break;
        case 4: s.Drawmode = s16(v); break;
        case 5: s.Notes_vs_kHz = s16(v); break;
        case 6: s.Threshold = s16(v); break;
        case 7: s.Freq_lin_vs_log = s16(v); break;
        case 8: s.dB_lin_vs_log = s16(v); break;
        case 9: s.Edit_Mode = s16(v); break;
        case 10: s.Max_Range = s16(v); break;
        case 11: s.Min_Range = s16(v); break;
        case 12: s.Channels = s16(v); break;
        case 13: s.Gitter = s16(v); break;
        case 14: s.Number_Figures = s16(v); break;
        case 15: s.Filter_Precision = v; break;
        case 16: s.Analyse_Accuracy = s16(v); break;
        case 17: s.Scrollx = static_cast<float>(v); break;
        case 18: s.Scrolly = static_cast<float>(v); break;
        case 19: s.Zoomx = s16(v); break;
        case 20: s.Zoomy = s16(v); break;
        case 21: s.Zoomy_Filter = static_cast<float>(v); break;
        case 22: s.Anal_Frames = s16(v); break;
        // Vol and Volold are not set here; the reader fetches them as text because they are
        // floating-point values.
        default: break;
    }
}

// Mode is not among these defaults, since OnInitDialog() sets it to 1 at every opening. The saved
// state, if any, is overwritten by them.
void F6FirstOpeningDefaults() {
    FftFilterSettings& s = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    s.Resolution = 2048, s.Channels = 3, s.Filter_Precision = 3, s.Drawmode = 1, s.Freq_lin_vs_log = 2;
    s.dB_lin_vs_log = 2, s.Notes_vs_kHz = 1, s.Threshold = -120, s.Edit_Mode = 2, s.Max_Range = 30;
    s.Min_Range = -114, s.Gitter = 2, s.Number_Figures = 2, s.Analyse_Accuracy = 1, s.Analyse_Precision = 0;
    s.Morph_Mode = 2, s.Anal_Frames = 1, s.Zoomx = 0, s.Scrollx = 1.0f, s.Scrolly = 600.0f, s.Zoomy = 600;
    s.Zoomy_Filter = 500.0f, s.Vol = 0.0f;
    // These have to agree with the Resolution above: 2048 is 256 << 3, hence choice 3.
    c.graphSize = 2048, c.resolutionChoice = 3, c.appliedGain = 1.0f;
    c.dialogFlags[0] = 1, c.dialogFlags[1] = 0, c.dialogFlags[2] = 1, c.dialogFlags[3] = 1;
    ZoomLevel = 0.0f, SavedZoomLevel = 0.0f;
}

// Writes the factor curves of the sets one after another as 4-byte floats, Resolution / 2 values
// each. With a Resolution of 2048 that is 1024 values per set and 12 * 1024 = 12288 bytes, the
// size ReadFftFilterCurves() checks for.
bool F6WriteCurveFile(const std::string& path) {
    const FftFilterCurves& c = GetFftFilterCurves();
    const size_t h = static_cast<size_t>(GetFftFilterSettings().Resolution / 2);
    std::string bytes;
    bytes.reserve(12 * h);
    for (const FftCurveSet& set : c.sets)
        for (size_t k = 0; k < h; ++k) {
            // A bin that the set does not hold is written as 1.0, the factor that leaves the
            // analysis unchanged, so the file keeps its full length even for short or freed
            // curves.
            const float v = k < set.factor.size() ? set.factor[k] : 1.0f;
            uint32_t u;
            std::memcpy(&u, &v, 4);
            // The lowest byte goes first whatever the byte order of the machine, and the reader
            // puts the value together in the same order.
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((u >> (8 * b)) & 0xFF));
        }
    // Everything goes to a temporary file that takes the real name only when complete. A failed
    // write therefore leaves an existing curve file as it was.
    const std::string temp = path + ".tmp";
    plat::os::File f;
    if (!f.Open(temp, plat::os::OpenMode::CreateAlways)) return false;
    const bool ok = f.Write(bytes.data(), static_cast<int64_t>(bytes.size())) == static_cast<int64_t>(bytes.size());
    f.Close();
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        plat::os::DeleteFile(temp);
        return false;
    }
    return true;
}

}  // namespace

void ClampZoomX() {
    // The limit also repairs what Zoom() leaves behind: one step out from level 0 gives -1, which
    // becomes 0 here before the graph scale sees it.
    ZoomLevel = std::clamp(ZoomLevel, 0.0f, 1000.0f);
    // The graph keeps its left edge while zoomed by the buttons.
    GetOfflineGraphScale().zoomExponent = static_cast<int32_t>(std::trunc(ZoomLevel));
    ZoomFromScale();
}

// The curve file sits beside its settings file under a derived name: "a/setup.fff" gives
// "a/setup.ffx", "a/setup.frf" gives "a/setup.frfx", and "a/setup" gives "a/setup.ffx".
std::string FftFilterCurvePath(const std::string& settings) {
    const size_t slash = settings.find_last_of("\\/");
    const size_t dot = settings.find_last_of('.');
    // A dot counts as the start of an extension only after the last slash. In "my.dir/setup" the
    // dot belongs to the folder, so the name is extended to "my.dir/setup.ffx" and not cut at
    // "my.".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (hasExt) {
        std::string ext = settings.substr(dot + 1);
        // Lower case is used for the comparison alone; the returned path keeps its spelling, so
        // "A.FRF" becomes "A.FRFx".
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (ext == "frf") return settings + "x";
        return settings.substr(0, dot + 1) + "ffx";
    }
    return settings + ".ffx";
}

std::string FftFilterLastStatePath(bool curves) {
    return plat::os::ToLocalPath(F6PresetFolder() + (curves ? "fftfilt.tfix" : "fftfilt.tfi"));
}

// Keeps going after a failed key, so as many keys as possible are written, and returns false if
// any of them failed.
bool WriteFftFilterSettings(const std::string& path) {
    const FftFilterSettings& s = GetFftFilterSettings();
    bool ok = true;
    char t[64];
    for (int k = 0; k < 25; ++k) {
        if (k == 24) std::snprintf(t, sizeof t, "%f", static_cast<double>(GetFftFilterCurves().appliedGain));
        else std::snprintf(t, sizeof t, "%ld", F6KeyValue(s, k));
        // The write stands before "&& ok" on purpose: the other way round, the first failure would
        // skip all later keys.
        ok = plat::os::WritePrivateProfileString(kF6Section, kF6Keys[k], t, path) && ok;
    }
    return ok;
}

bool WriteFftFilterCurves(const std::string& path) {
    if (F6WriteCurveFile(path)) return true;
    ShowMessage(path + ": the curve file cannot be written.", 0);
    return false;
}

// Loads what the file holds and repairs values the filter cannot work with. It returns false only
// when the file does not exist, in which case nothing is changed. After a repair it still returns
// true, having shown one message.
bool ReadFftFilterSettings(const std::string& path) {
    if (!plat::os::FileExists(path)) return false;
    FftFilterSettings& s = GetFftFilterSettings();
    // Kept for the case that the file's resolution is rejected; the loop below overwrites it.
    const int32_t before = s.Resolution;
    // Each current value is passed as the default, so a key missing from the file leaves its
    // setting alone. Indices 23 and 24 are left out and read as text below.
    for (int k = 0; k < 23; ++k)
        F6SetKey(s, k, plat::os::GetPrivateProfileInt(kF6Section, kF6Keys[k], static_cast<int32_t>(F6KeyValue(s, k)), path));
    // Unlike the keys above, a missing Vol or Volold does not keep the current value but falls
    // back to 0.0 and 1.0.
    std::string text;
    plat::os::GetPrivateProfileString(kF6Section, "Vol", "0.0", text, 100, path);
    s.Vol = static_cast<float>(std::atof(text.c_str()));
    plat::os::GetPrivateProfileString(kF6Section, "Volold", "1.0", text, 100, path);
    const float volold = static_cast<float>(std::atof(text.c_str()));
    // The gain has to be positive and finite. Zero, a negative number, an infinity or text that is
    // no number gives 1.0.
    GetFftFilterCurves().appliedGain = volold > 0.0f && std::isfinite(volold) ? volold : 1.0f;
    std::string bad;
    if (!F6PowerOfTwoLength(s.Resolution)) {
        bad += " the resolution " + std::to_string(s.Resolution) + " is not a power of two from 256 to 131072 (" +
               std::to_string(before) + " is kept);";
        s.Resolution = before;
    }
    // Mode picks one of three curve sets, so a value outside 1 to 3 is turned into 1, without a
    // message.
    if (s.Mode < 1 || s.Mode > 3) s.Mode = 1;
    // The geometry depends on the precision and the resolution together, so this test has to come
    // after the resolution has been repaired.
    if (!FilterBankGeometryFor(s.Filter_Precision, s.Resolution).valid) {
        bad += " the precision " + std::to_string(s.Filter_Precision) + " is unknown (3 is used);";
        s.Filter_Precision = 3;
    }
    if (!bad.empty()) ShowMessage(path + ":" + bad, 0);
    return true;
}

// Fills the factor curves from a file. The result is 0 only when the file cannot be opened; a file
// of the wrong size is reported, read as far as it fits, and still gives 1. Settings must be read
// and curves allocated beforehand, because the current Resolution decides how the bytes are
// divided among the sets.
int ReadFftFilterCurves(const std::string& path) {
    plat::os::File f;
    if (!f.Open(path, plat::os::OpenMode::Read)) return 0;
    std::string bytes;
    char buf[65536];
    for (;;) {
        const int64_t got = f.Read(buf, sizeof buf);
        if (got <= 0) break;
        bytes.append(buf, static_cast<size_t>(got));
        // Stops the reading of a huge file soon after 64 MiB. The largest regular curve file, for
        // a Resolution of 131072, has 12 * 65536 = 786432 bytes.
        if (bytes.size() > (1u << 26)) break;
    }
    // Taken after the file has been read, so that slow file access does not hold up other users of
    // the curves.
    std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
    FftFilterCurves& c = GetFftFilterCurves();
    const size_t h = static_cast<size_t>(GetFftFilterSettings().Resolution / 2);
    if (bytes.size() != 12 * h)
        ShowMessage(path + ": the curve file holds " + std::to_string(bytes.size()) + " bytes, not " +
                        std::to_string(12 * h) + " (what fits is read).",
                    0);
    // The byte position runs on across the sets; it is not reset for each of them.
    size_t at = 0;
    for (FftCurveSet& set : c.sets)
        for (size_t k = 0; k < h && k < set.factor.size(); ++k, at += 4) {
            // The file has ended early: the remaining bins keep the values they had.
            if (at + 4 > bytes.size()) return 1;
            uint32_t u = 0;
            for (int b = 0; b < 4; ++b) u |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + b])) << (8 * b);
            float v;
            std::memcpy(&v, &u, 4);
            // An infinity or NaN in the file is skipped and the bin keeps its value, because it
            // would spread into the target curve through the multiplication.
            if (std::isfinite(v)) set.factor[k] = v;
        }
    return 1;
}

// ---- the dialog ----

CDSP6_GL::CDSP6_GL(ProjektInfo* pi) : CBK_BeautyDialog(kFftFilterTemplate, pw::GetActiveWindow()), project(pi) {}

// Covers closing the dialog while the advanced settings are still open, which Cancel allows. When
// that window closes by itself, AdvancedClosed() has already cleared the pointer, so it is not
// deleted twice.
CDSP6_GL::~CDSP6_GL() {
    if (advanced) {
        advanced->DestroyWindow();
        delete advanced;
        advanced = nullptr;
    }
}

// Analyses the project once for each of the three modes, so that every curve set has a spectrum.
// Mode 1 uses Anal_Frames as its length, the other two use 0.5. The curves have to be allocated
// for the current Resolution before this is called.
void CDSP6_GL::AnalyseThreeModes() {
    FftFilterSettings& s = GetFftFilterSettings();
    const int16_t keep = s.Mode;
    const float seconds[3] = {static_cast<float>(s.Anal_Frames), 0.5f, 0.5f};
    for (int16_t m = 1; m <= 3; ++m) AnalyseModeIntoEngine(project, m, seconds[m - 1]);
    // The mode the user had chosen comes back after the three runs.
    s.Mode = keep;
    // The sets now hold the short analyses again, so Analyse All may be offered once more;
    // RefreshRadios() reads this flag.
    g_f6AnalyseAllDone = 0;
}

// The order matters: settings first, then the graph rectangle and pens, then allocation and
// analysis, then the last state with its factors, then the targets, and the controls at the end,
// because their positions are taken from the final settings.
bool CDSP6_GL::OnInitDialog() {
    SetEffectDialogCaption(Handle(), 1, -1);
    CBK_BeautyDialog::OnInitDialog();
    // Stays true until the controls are filled. OnCommand() and the fader messages do nothing
    // meanwhile, so setting up a control cannot write back into the settings.
    filling_ = true;
    RECT wr{};
    pw::GetWindowRect(Handle(), &wr);
    if (wr.bottom - wr.top < 530)
        pw::SetWindowPos(Handle(), nullptr, 0, 0, wr.right - wr.left, 530, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
    FftFilterSettings& s = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    if (g_f6Saved.valid) {
        const int16_t mode = s.Mode;
        s = g_f6Saved.settings;
        s.Mode = mode;
        c.appliedGain = g_f6Saved.volold;
    }
    const bool first = g_f6FirstOpening;
    // Applied after the saved state, so on a first opening the defaults win.
    if (first) F6FirstOpeningDefaults();
    // Every opening: Static, fresh flat curves, nothing playing.
    StreamState = 2, s.Mode = 1;
    // Frees what an earlier OK left allocated for the processing, so that old factors do not carry
    // over into this opening.
    FreeFftFilterCurves();
    c.firstAllocation = 1;
    FilterBuffersReady = 0, FilterBuffersFresh = 1;
    ZoomToggle = 0, g_f6MouseDown = 0, stroke_ = false, NotesChosen = 0, g_f6AnalyseAllDone = 0, g_f6AdvancedOpen = 0;
    ClosedWithOk = 0, TestListening = 0, c.spectrumMax = 0.0f;
    g_f6ChangedForPreview = 1, KeepRunning = 1;
    c.graphSize = s.Resolution;
    // A missing project or a sample rate of zero or less falls back to 44100, since the graph pens
    // are created with this rate.
    EngineSampleRate = project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    EngineProject = project;
    // The graph control only marks the place. Its rectangle is converted to client coordinates
    // because the mouse handlers and the drawing compare and draw in those.
    if (HWND g = Item(kF6Graph)) {
        RECT r{};
        pw::GetWindowRect(g, &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        pw::ScreenToClient(Handle(), &a);
        pw::ScreenToClient(Handle(), &b);
        graph = RECT{a.x, a.y, b.x, b.y};
    }
    CreateOfflineGraphPens(graph.left, graph.top, graph.right, graph.bottom, EngineSampleRate);
    ClearOfflineFreehandColumns();
    AllocFftFilterCurves();
    AnalyseThreeModes();
    s.Mode = 1;
    // The first opening of a program run keeps the defaults even if a last-state file exists;
    // later openings load it. The file may carry another mode, hence the return to 1.
    if (!first) {
        LoadLastState();
        s.Mode = 1;
    }
    UpdateTargetCurves();
    g_f6FirstOpening = false;
    // Faders, step buttons and the boxes.
    zoomFader_.AttachDlgItem(Handle(), kF6ZoomY);
    // The zoom faders run opposite to their settings: a Zoomy of 600 puts the fader at 1000 - 600
    // = 400, and OnFader() applies the same subtraction on the way back.
    zoomFader_.Create(kF6ZoomY, 1000, 500, 20, 1000 - s.Zoomy, Handle(), 602, 606, 603, 148, 0, static_cast<COLORREF>(-1));
    filterFader_.AttachDlgItem(Handle(), kF6ZoomFilter);
    filterFader_.Create(kF6ZoomFilter, 1000, 500, 20, 1000 - static_cast<int>(s.Zoomy_Filter), Handle(), 602, 606, 603,
                        148, 0, static_cast<COLORREF>(-1));
    scrollFader_.AttachDlgItem(Handle(), kF6Scroll);
    scrollFader_.Create(kF6Scroll, 1000, 0, 20, static_cast<int>(s.Scrollx), Handle(), 605, 607, 604, 149, 0,
                        static_cast<COLORREF>(-1));
    volumeFader_.AttachDlgItem(Handle(), kF6Volume);
    // The volume fader runs from 0 to 60 with 0 dB at 40, which covers -40 to +20 dB. A Vol of -6
    // stands at 34.
    volumeFader_.Create(kF6Volume, 60, 40, 20, static_cast<int>(s.Vol) + 40, Handle(), 578, 577, 634, 148, 0,
                        static_cast<COLORREF>(-1));
    pw::ShowWindow(Item(kF6Volume), pw::SW_SHOW);
    stepDown_.AttachDlgItem(Handle(), kF6StepDown);
    stepDown_.Setup(kF6StepDown, 635, 635, "", 0x4008);
    stepUp_.AttachDlgItem(Handle(), kF6StepUp);
    stepUp_.Setup(kF6StepUp, 636, 636, "", 0x4008);
    const int bevel = pw::GetSystemMetrics(pw::SM_CXEDGE);
    for (int id : {1021, 1022, 115, 352, 195, 1, 2, 57670, 4144, 189, 351, 1009, 373, 374, 353, 362, 334, 333, 348, 349}) {
        if (!Item(id)) continue;
        auto b = std::make_unique<CColorButton>();
        // Only buttons that were created are kept, and colourButtons_ owns them. A failed one is
        // destroyed at the end of the loop step.
        if (b->Create(id, Handle(), DialogFaceColor, 0, 0, bevel, 0, 0)) colourButtons_.push_back(std::move(b));
    }
    // The zoom mirrors hold fader positions, the volume mirror holds decibels. They have to be set
    // before ExchangeHiddenBars(false) copies them into the hidden bars.
    verticalZoomMirror = 1000 - s.Zoomy, filterZoomMirror = 1000 - static_cast<int32_t>(s.Zoomy_Filter);
    volumeMirror = static_cast<int32_t>(s.Vol);
    ExchangeHiddenBars(false);
    ShowVolume();
    const bool virt = project && IsVirtualProject(project);
    const bool oneWave = project && (project->pi_Flags & PF_ONEWAVEVIEW);
    // An ordinary project shows both boxes. A virtual project shows one: Crossfade when it has
    // PF_ONEWAVEVIEW, Copy when it has not.
    pw::ShowWindow(Item(kF6Copy), !(virt && oneWave) ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(Item(kF6Crossfade), !(virt && !oneWave) ? pw::SW_SHOW : pw::SW_HIDE);
    pw::EnableWindow(Item(kF6Crossfade), true);
    pw::CheckDlgButton(Handle(), kF6Copy, copy);
    pw::CheckDlgButton(Handle(), kF6Crossfade, crossfade);
    FillPresetList();
    filling_ = false;
    RefreshRadios();
    pw::InvalidateRect(Handle(), nullptr, true);
    return true;
}

// Entry 0 is a fixed text from the resources, not a preset, which is why PresetSelected() and
// DeletePreset() ignore index 0.
void CDSP6_GL::FillPresetList() {
    HWND list = Item(kF6PresetList);
    if (!list) return;
    // The earlier value is restored at the end instead of false, because OnInitDialog() calls this
    // while its own filling is still going on.
    const bool was = filling_;
    filling_ = true;
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(F6Res(220)));
    FillPresetComboBox(Handle(), kF6PresetList, "fff", nullptr);
    pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
    filling_ = was;
}

// Makes the buttons follow the settings, but also corrects the settings where two of them exclude
// each other, so it has to run after each change of mode or axis.
void CDSP6_GL::RefreshRadios() {
    const bool was = filling_;
    filling_ = true;
    FftFilterSettings& s = GetFftFilterSettings();
    // All buttons are cleared first, since the checks below only set the one that applies.
    for (int id : {315, 316, 312, 313, 311, 309, 324, 325, 343, 344, 345, 369, 370, 371}) pw::CheckDlgButton(Handle(), id, 0);
    pw::CheckDlgButton(Handle(), 368 + std::clamp<int>(s.Mode, 1, 3), 1);
    pw::CheckDlgButton(Handle(), s.Drawmode == 2 ? 316 : 315, 1);
    pw::CheckDlgButton(Handle(), s.Freq_lin_vs_log == 1 ? 312 : 313, 1);
    pw::CheckDlgButton(Handle(), s.dB_lin_vs_log == 1 ? 311 : 309, 1);
    if (s.Edit_Mode == 1) pw::CheckDlgButton(Handle(), 343, 1);
    else pw::CheckDlgButton(Handle(), s.Edit_Mode == 3 ? 345 : 344, 1);
    // The linear axis allows no note names: button 325 is disabled and Notes_vs_kHz goes back to
    // 1. NotesChosen is left alone, so returning to the logarithmic axis brings the user's choice
    // back.
    if (s.Freq_lin_vs_log == 1) {
        pw::CheckDlgButton(Handle(), 324, 1);
        pw::CheckDlgButton(Handle(), 325, 0);
        pw::EnableWindow(Item(325), false);
        s.Notes_vs_kHz = 1;
    } else {
        pw::EnableWindow(Item(325), true);
        if (NotesChosen) s.Notes_vs_kHz = 2;
        pw::CheckDlgButton(Handle(), s.Notes_vs_kHz == 2 ? 325 : 324, 1);
    }
    // Analyse All: the Static mode before it ran, and not while a morph-1 preview plays.
    const bool morphPreview = PlaybackActive && StreamingPreview == 1 && s.Morph_Mode == 1;
    pw::EnableWindow(Item(kF6AnalyseAll), s.Mode == 1 && !g_f6AnalyseAllDone && !morphPreview);
    filling_ = was;
}

// Callers set filling_ around this call; otherwise a message sent by a fader would reach OnFader()
// and be taken for a movement by the user.
void CDSP6_GL::SyncFaders() {
    const FftFilterSettings& s = GetFftFilterSettings();
    filterFader_.SetPos(1000 - static_cast<int>(s.Zoomy_Filter));
    zoomFader_.SetPos(1000 - s.Zoomy);
    scrollFader_.SetPos(static_cast<int>(s.Scrollx));
    volumeFader_.SetPos(static_cast<int>(s.Vol) + 40);
}

void CDSP6_GL::ShowVolume() {
    char t[32];
    std::snprintf(t, sizeof t, "%.1f dB", static_cast<double>(GetFftFilterSettings().Vol));
    pw::SetDlgItemText(Handle(), kF6VolumeText, t);
}

// Without `always` the graph is drawn only when FftSettingsChanged() agrees. Code that has changed
// the curves themselves passes true.
void CDSP6_GL::Redraw(bool always) {
    if (!FilterBuffersReady && !GetFftFilterCurves().allocated) return;
    if (!always && !FftSettingsChanged()) return;
    DrawBand(graph.left, graph.right);
}

void CDSP6_GL::DrawBand(int32_t x1, int32_t x2) {
    if (!Handle() || !GetFftFilterCurves().allocated) return;
    pg::HDC dc = pw::GetDC(Handle());
    if (!dc) return;
    GetFftFilterCurves().graphSize = GetFftFilterCurves().graphSize > 0 ? GetFftFilterCurves().graphSize : 2048;
    // The drawn range is recorded only when something was drawn, and is cut to the graph, as
    // callers pass strips that reach past its edges.
    if (DrawOfflineFilterGraph(x1, x2, dc, GetFftFilterCurves().graphSize, 5000.0f, 1))
        lastDrawnFrom = std::max<int32_t>(x1, graph.left), lastDrawnTo = std::min<int32_t>(x2, graph.right);
    pw::ReleaseDC(Handle(), dc);
}

// ---- presets ----

void CDSP6_GL::CommonLoad(const std::string& settings, const std::string& curves) {
    FftFilterSettings& s = GetFftFilterSettings();
    FftFilterCurves& c = GetFftFilterCurves();
    // When the settings file is missing, the method ends before anything has been touched.
    if (!ReadFftFilterSettings(settings)) return;
    const int16_t index = F6ResolutionIndex(s.Resolution);
    if (index >= 0) c.resolutionChoice = index;
    c.graphSize = s.Resolution;
    // Allocation stands between the two reads: it needs the new Resolution, and the curve reader
    // needs arrays of the new length. The reader's result is ignored, so without a curve file the
    // factors stay as they are after this call.
    AllocFftFilterCurves();
    ReadFftFilterCurves(curves);
    {
        // The target is the analysis times the factor, bin by bin: an analysis of 0.5 with a
        // factor of 0.8 gives 0.4. It has to be computed again because the factors have just been
        // replaced.
        std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
        const size_t h = static_cast<size_t>(s.Resolution / 2);
        for (FftCurveSet& set : c.sets)
            for (size_t k = 0; k < h && k < set.target.size(); ++k) set.target[k] = set.analysis[k] * set.factor[k];
    }
    if (s.Edit_Mode == 3) {
        const int16_t keep = s.Mode;
        // LimitFilterCurveGain() works on the set of the current mode, so the mode is moved
        // through all three and then put back.
        for (int16_t m = 1; m <= 3; ++m) s.Mode = m, LimitFilterCurveGain();
        s.Mode = keep;
    }
    if (FftSettingsChanged()) {
        AnalyseThreeModes();
        UpdateTargetCurves();
        c.graphSize = s.Resolution;
    }
    g_f6ChangedForPreview = 1;
    Redraw(true);
}

void CDSP6_GL::SaveLastState() {
    // The curves first, then the settings that go with them.
    WriteFftFilterCurves(FftFilterLastStatePath(true));
    WriteFftFilterSettings(FftFilterLastStatePath(false));
}

void CDSP6_GL::LoadLastState() {
    const std::string tfi = FftFilterLastStatePath(false);
    // Only the settings file is looked for. Without it the flat curves and current settings simply
    // remain.
    if (!plat::os::FileExists(tfi)) return;
    CommonLoad(tfi, FftFilterLastStatePath(true));
    RefreshRadios();
}

// Brings all controls in line after a preset was loaded. It leaves filling_ false, so it must not
// be used during OnInitDialog(); LoadLastState(), which runs there, calls RefreshRadios() alone.
void CDSP6_GL::AfterLoad() {
    RefreshRadios();
    filling_ = true;
    SyncFaders();
    filling_ = false;
    ShowVolume();
    pw::InvalidateRect(Handle(), nullptr, true);
}

void CDSP6_GL::PresetSelected() {
    HWND list = Item(kF6PresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    // Covers both no selection (-1) and the fixed first entry.
    if (sel <= 0) return;
    const std::string text = F6ComboText(list, sel);
    if (text == " ") return;
    const std::string settings = plat::os::ToLocalPath(F6PresetFolder() + text + ".fff");
    const std::string curves = plat::os::ToLocalPath(F6PresetFolder() + text + ".ffx");
    // A preset is loaded only as a pair. If either file is missing, the current curve stays
    // untouched.
    if (!plat::os::FileExists(settings) || !plat::os::FileExists(curves)) return;
    CommonLoad(settings, curves);
    AfterLoad();
}

void CDSP6_GL::LoadPreset() {
    pw::FileDialogRequest r;
    r.owner = Handle();
    r.title = F6Res(203);
    r.folder = F6PresetFolder();
    r.fileName = "setup.fff";
    r.filter = F6Res(230);
    if (!pw::RunFileDialog(r)) return;
    const std::string path = plat::os::ToLocalPath(r.path);
    // Checked before anything is read, so a refused file changes neither the settings nor the
    // curves.
    if (plat::os::GetPrivateProfileInt("FFT-Filter-Parameter", "SpectralSim", 0, path) != 0) {
        ShowMessage("No processing for spectral simulator presets adhere.", 0);
        return;
    }
    CommonLoad(path, FftFilterCurvePath(path));
    AfterLoad();
    // Lists a preset that may be new in the folder; it also puts the selection back on the first
    // entry.
    FillPresetList();
}

void CDSP6_GL::SavePreset() {
    pw::FileDialogRequest r;
    r.save = true;
    r.owner = Handle();
    r.title = F6Res(203);
    r.folder = F6PresetFolder();
    r.fileName = "setup.fff";
    r.filter = F6Res(230);
    if (!pw::RunFileDialog(r)) return;
    std::string settings = plat::os::ToLocalPath(r.path);
    // The search for a dot begins at the last slash, so "a.b/setup" still gets ".fff" while
    // "a.b/setup.frf" keeps its extension.
    const size_t slash = settings.find_last_of('/');
    if (settings.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) settings += ".fff";
    // The settings follow only when the curves were written. Otherwise new settings could end up
    // beside an older curve file of another length.
    if (WriteFftFilterCurves(FftFilterCurvePath(settings))) {
        WriteFftFilterSettings(settings);
        // Saved over a spectral simulator's preset, the file is this filter's now.
        plat::os::WritePrivateProfileString("FFT-Filter-Parameter", "SpectralSim", nullptr, settings);
    }
    FillPresetList();
}

// Removes both files of the selected preset after a confirmation. The curve being edited is not
// changed, even if it came from that preset.
void CDSP6_GL::DeletePreset() {
    HWND list = Item(kF6PresetList);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    if (sel <= 0) return;
    const std::string text = F6ComboText(list, sel);
    if (text == " ") return;
    if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) != 1) return;
    plat::os::DeleteFile(plat::os::ToLocalPath(F6PresetFolder() + text + ".fff"));
    plat::os::DeleteFile(plat::os::ToLocalPath(F6PresetFolder() + text + ".ffx"));
    pw::SendMessage(list, pw::CB_DELETESTRING, static_cast<pw::WPARAM>(sel), 0);
    // Selects the entry above the deleted one; after deleting entry 1 that is the fixed first
    // entry.
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(sel - 1), 0);
}

// ---- zoom, axes, modes ----

void CDSP6_GL::AfterZoom() {
    ClampZoomX();
    if (GetFftFilterCurves().allocated && FftSettingsChanged()) {
        // The scroll position is brought up to date before the graph scale, and both before the
        // drawing that uses them. SyncFaders() follows because the scroll may have changed.
        OfflineScrollFromFirstBin();
        UpdateOfflineGraphScale();
        Redraw(true);
    }
    filling_ = true;
    SyncFaders();
    filling_ = false;
}

void CDSP6_GL::Zoom(int id) {
    switch (id) {
        case 334:
            ZoomToggle = 0;
            ZoomLevel = ZoomLevel >= 0.0f ? ZoomLevel - 1.0f : 0.0f;
            break;
        case 333:
            if (ZoomLevel >= 11.0f) {
                ZoomLevel = 10.0f;
                return;
            }
            // A single step ends the jump made by 348 or 349, so the next click on either saves
            // the level reached here and not the older one.
            ZoomToggle = 0;
            ZoomLevel += 1.0f;
            break;
        case 349:
        case 348:
            // 348 and 349 share one toggle. At level 4, 348 saves 4 and jumps to 10; the next
            // click on either button returns to 4.
            if (!ZoomToggle) {
                SavedZoomLevel = ZoomLevel;
                ZoomLevel = id == 349 ? 0.0f : 10.0f;
                ZoomToggle = 1;
            } else {
                ZoomLevel = SavedZoomLevel;
                ZoomToggle = 0;
            }
            break;
        default: return;
    }
    AfterZoom();
}

void CDSP6_GL::FrequencyAxis(int id) {
    FftFilterSettings& s = GetFftFilterSettings();
    if (id == 312) {
        s.Freq_lin_vs_log = 1, s.Notes_vs_kHz = 1;
    } else {
        s.Freq_lin_vs_log = 2;
        if (NotesChosen) s.Notes_vs_kHz = 2;
    }
    RefreshRadios();
    if (GetFftFilterCurves().allocated && FftSettingsChanged()) {
        OfflineScrollFromFirstBin();
        UpdateOfflineGraphScale();
        filling_ = true;
        // The fader is set after OfflineScrollFromFirstBin(), so that it shows the scroll position
        // belonging to the new axis.
        scrollFader_.SetPos(static_cast<int>(s.Scrollx));
        filling_ = false;
        Redraw(true);
    }
}

void CDSP6_GL::FilterModeChosen(int mode) {
    GetFftFilterSettings().Mode = static_cast<int16_t>(mode);
    RefreshRadios();
    Redraw();
}

// Replaces the analysis of the current mode with one made by AnalyseRangeSpectrum(). The state is
// published to the live copy, analysed there, and the result is taken back into the set of the
// current mode.
void CDSP6_GL::AnalyseAll() {
    KeepRunning = 1;
    AbortPolling = 1;
    GetFftFilterCurves().spectrumMax = 0.0f;
    FftFilterSettings& s = GetFftFilterSettings();
    AllocFftFilterCurves();
    PublishEngineStateToLive();
    const int32_t ok = AnalyseRangeSpectrum(project, project, 0.0f);
    TakeAnalysisFromLive(s.Mode);
    AbortPolling = 0;
    if (ok) {
        // The button is greyed only if nothing cleared KeepRunning during the analysis. The flag
        // is then raised again for the next run.
        if (KeepRunning) pw::EnableWindow(Item(kF6AnalyseAll), false);
        KeepRunning = 1;
    }
    g_f6AnalyseAllDone = 1;
    UpdateStaticTargetCurve();
    GetFftFilterCurves().graphSize = s.Resolution;
    Redraw(true);
}

// Turns the analysed spectrum of the current mode into its filter curve. Since the target is
// analysis times factor, a bin of 0.5 then has a target of 0.25: strong bins are kept and weak
// ones are pushed down further.
void CDSP6_GL::CopyAnalysisToFilter() {
    {
        std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
        FftFilterCurves& c = GetFftFilterCurves();
        if (!c.allocated) return;
        FftCurveSet& set = CurrentCurveSet();
        const size_t h = static_cast<size_t>(c.graphSize / 2);
        for (size_t i = 0; i < h && i < set.factor.size(); ++i) set.factor[i] = set.analysis[i];
        const size_t hr = static_cast<size_t>(GetFftFilterSettings().Resolution / 2);
        // The targets of all sets are computed again, though only the current set has new factors.
        for (FftCurveSet& s : c.sets)
            for (size_t i = 0; i < hr && i < s.target.size(); ++i) s.target[i] = s.analysis[i] * s.factor[i];
        LimitFilterCurveGain();
    }
    g_f6ChangedForPreview = 1;
    Redraw(true);
}

void CDSP6_GL::ResetCurve() {
    FftFilterSettings& s = GetFftFilterSettings();
    s.Vol = 0.0f;
    volumeMirror = 0;
    filling_ = true;
    // Position 40 is 0 dB on the volume fader.
    volumeFader_.SetPos(40);
    filling_ = false;
    {
        std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
        // The volume of 0 dB is applied while appliedGain still holds the old value; only then is
        // that value set to 1.
        ApplyFilterVolume();
        GetFftFilterCurves().appliedGain = 1.0f;
    }
    ShowVolume();
    g_f6ChangedForPreview = 1;
    if (GetFftFilterCurves().allocated) {
        ClearOfflineFreehandColumns();
        {
            std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
            ResetFilterCurve();
        }
        Redraw(true);
    }
}

// ---- previews ----

void CDSP6_GL::StopPlayback() {
    // Does nothing when nothing plays. OnOK() and OnCancel() test PlaybackActive once more after
    // the call, because they may go on only when playback has really ended.
    if (PlaybackActive) {
        AbortPlay(0);
        EndSpectralPreview();
    }
}

// Starts the streaming preview, or stops whatever is playing.
void CDSP6_GL::PlayStop() {
    if (PlaybackActive) {
        StopPlayback();
        // As the preview's toggle does on a stop: Analyse All is back (morph mode 1).
        if (GetFftFilterSettings().Morph_Mode == 1) pw::EnableWindow(Item(kF6AnalyseAll), true);
        return;
    }
    // Marks the coming playback as the streaming one, so that Preview() ignores clicks while it
    // runs.
    g_f6PreviewBuilt = 0;
    PublishEngineStateToLive();
    SampleInfo* si = project ? HeadOf<SampleInfo>(&project->pi_TrackList) : nullptr;
    // Mono is used only when the first track entry has one channel and pi_Mode is 1. A missing
    // project or an empty track list gives 2.
    ChannelMode = si && si->si_Channels == 1 && project->pi_Mode == 1 ? 1 : 2;
    StreamChannelPick = 0, TestListening = 0;
    EngineProject = project;
    ToggleEffectPreview(Handle(), kFftFilterPreviewKind, -1);
}

void CDSP6_GL::Preview() {
    // The streaming preview is playing and must be stopped first. A preview rendered by this
    // method does not block a new one.
    if (PlaybackActive && !g_f6PreviewBuilt) return;
    g_f6PreviewBuilt = 1;
    ChannelMode = 2, StreamState = 2, StreamBlockCount = 0, StreamChannelPick = 0, StreamingPreview = 0, TestListening = 0;
    const FftFilterSettings& s = GetFftFilterSettings();
    const LastPassRecord& r = GetLastPassRecord();
    // Compares with the settings of the last pass, which catches changes that do not raise
    // g_f6ChangedForPreview, such as a new Morph_Mode or Filter_Precision.
    const bool differs = r.Resolution != s.Resolution || r.Morph_Mode != s.Morph_Mode ||
                         r.Filter_Precision != s.Filter_Precision || r.Vol != s.Vol || r.Mode != s.Mode;
    if (g_f6ChangedForPreview || differs || !GetPreviewProjekt()) {
        PublishEngineStateToLive();
        if (auto f = GetNoiseReductionHooks().previewOfflineEffect) f(project, kFftFilterEffectType);
    } else if (auto f = GetNoiseReductionHooks().playPreviewProject) {
        f();
    }
    g_f6ChangedForPreview = 0;
}

void CDSP6_GL::PlayOriginal() {
    if (PlaybackActive) {
        StopPlayback();
        return;
    }
    // Playback starts only when the preload succeeds; a missing project does nothing.
    if (project && PreLoadPlay(project, 1.0, 1)) StartPlay(project, 0);
}

void CDSP6_GL::OpenAdvanced() {
    // One advanced window at a time. Once created it deletes itself in Close(), and only the
    // failure path below deletes it here.
    if (advanced) return;
    advanced = new CFFTFILTERSUBCLASS_GL(this);
    if (!advanced->Create()) {
        delete advanced;
        advanced = nullptr;
        return;
    }
    g_f6AdvancedOpen = 1;
    pw::ShowWindow(advanced->Handle(), pw::SW_SHOW);
    // OK is blocked while the advanced settings are open; AdvancedClosed() enables it again.
    pw::EnableWindow(Item(pw::IDOK), false);
    pw::EnableWindow(Item(kF6Settings), false);
}

// Only drops the pointer: the window is in the middle of its own Close() and deletes itself right
// after this call.
void CDSP6_GL::AdvancedClosed() {
    advanced = nullptr;
    pw::EnableWindow(Item(pw::IDOK), true);
    pw::EnableWindow(Item(kF6Settings), true);
}

// ---- faders and the mouse ----

void CDSP6_GL::OnFader(int id, int pos) {
    FftFilterSettings& s = GetFftFilterSettings();
    // Marks faders that need the shared redraw at the end. The scroll fader draws for itself and
    // leaves it out.
    bool common = true;
    switch (id) {
        case kF6ZoomY: s.Zoomy = static_cast<int16_t>(1000 - pos), verticalZoomMirror = pos; break;
        case kF6ZoomFilter: s.Zoomy_Filter = static_cast<float>(1000 - pos), filterZoomMirror = pos; break;
        case kF6Scroll:
            s.Scrollx = static_cast<float>(pos);
            common = false;
            Redraw();
            break;
        case kF6Volume:
            // Position 34 gives -6 dB, the reverse of the +40 used when the fader is set.
            s.Vol = static_cast<float>(pos - 40);
            volumeMirror = pos - 40;
            if (FftSettingsChanged()) {
                std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
                ApplyFilterVolume();
            }
            ShowVolume();
            g_f6ChangedForPreview = 1;
            break;
        default: return;
    }
    if (common && GetFftFilterCurves().allocated && FftSettingsChanged()) {
        {
            std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
            ApplyFilterVolume();
        }
        Redraw(true);
    }
}

// Moves the scroll in steps finer than the fader can show: ten clicks of 0.1 make one fader
// position.
void CDSP6_GL::Step(float delta) {
    FftFilterSettings& s = GetFftFilterSettings();
    s.Scrollx = std::clamp(s.Scrollx + delta, 0.0f, 1000.0f);
    Redraw();
    // Scrollx may be 12.3 while the fader stands at 12. Without the guard, a message from SetPos()
    // would write the 12 back and the fine step would be lost.
    filling_ = true;
    scrollFader_.SetPos(static_cast<int>(s.Scrollx));
    filling_ = false;
}

void CDSP6_GL::MouseDown(int x, int y) {
    strokeA_ = strokeB_ = 200;
    // A press outside the graph starts no stroke, so moving into the graph with the button held
    // draws nothing.
    if (GetFftFilterCurves().allocated && x >= graph.left && x <= graph.right && y >= graph.top && y <= graph.bottom) {
        FreehandDrawing = 1;
        BeginOfflineFreehandDraw(false, y, x);
        stroke_ = true;
        // Both ends start at the press point, so the first move spans from there to the new
        // position.
        strokeA_ = strokeB_ = x;
    }
    g_f6MouseDown = 1;
}

// Extends the stroke to the new point, applies it to the curve under the lock, and redraws only
// the part of the graph that can have changed.
void CDSP6_GL::MouseMove(int x, int y) {
    if (!GetFftFilterCurves().allocated || !g_f6MouseDown || !stroke_) return;
    // Beyond the edge the stroke continues along it rather than stopping.
    x = std::clamp<int>(x, graph.left, graph.right);
    y = std::clamp<int>(y, graph.top, graph.bottom);
    // strokeA_ becomes the previous point and strokeB_ the current one; the redraw below covers
    // the strip between them.
    strokeA_ = strokeB_;
    strokeB_ = x;
    OfflineFreehandDrawTo(false, y, x);
    {
        std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
        ApplyOfflineFreehandCurve();
    }
    const FftFilterSettings& s = GetFftFilterSettings();
    const float scale = s.Freq_lin_vs_log == 2 ? GetOfflineGraphScale().zoomFactor * 100.0f
                                               : GetOfflineGraphScale().pixelsPerBin * 100.0f;
    const int32_t a = strokeA_, b = strokeB_, r = graph.right;
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    if (s.Freq_lin_vs_log == 2) {
        // The logarithmic graph is redrawn differently on either side of this x position. With a
        // right edge of 640 it lies at 400; a stroke left of it redraws everything from the left
        // edge to 430.
        const int32_t knee = static_cast<int32_t>(0.625 * r);
        if (scale < 300.0f) DrawBand(graph.left, graph.right);
        else if (a < knee) DrawBand(graph.left, knee + 30);
        else DrawBand(lo - 20, hi + 20);
        // The move has crossed the dividing position. From 390 to 410 with a knee of 400, the
        // strip from 370 to 430 is drawn as well and the curve is applied a second time.
        if ((a < knee && b > knee) || (a > knee && b < knee)) {
            DrawBand(lo - 20, hi + 20);
            std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
            ApplyOfflineFreehandCurve();
        }
    } else {
        // At a small scale the whole graph is drawn. Otherwise the strip gets a margin: a move
        // from 100 to 120 draws 90 to 130, and one from 120 back to 100 draws 70 to 150.
        if (scale < 200.0f) DrawBand(graph.left, graph.right);
        else if (a < b) DrawBand(a - 10, b + 10);
        else DrawBand(b - 30, a + 30);
    }
    // Each move applies only the strip drawn since the last one.
    ClearOfflineFreehandColumns();
    g_f6ChangedForPreview = 1;
}

void CDSP6_GL::MouseUp(int x, int y) {
    if (GetFftFilterCurves().allocated && stroke_) {
        x = std::clamp<int>(x, graph.left, graph.right);
        y = std::clamp<int>(y, graph.top, graph.bottom);
        // The release point joins the stroke's last point; then the stroke ends,
        // so that the next press does not draw a line from here to its start.
        EndOfflineFreehandDraw(false);
        ClearOfflineFreehandColumns();
        OfflineFreehandDrawTo(false, y, x);
        EndFreehandStroke();
        FreehandDrawing = 0;
        {
            // Held only while the curve changes, and released before the full redraw below.
            std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
            ApplyOfflineFreehandCurve();
        }
        ClearOfflineFreehandColumns();
        Redraw(true);
    }
    // Cleared for every release, also for one whose press was outside the graph.
    stroke_ = false;
    g_f6MouseDown = 0;
}

// ---- commands ----

bool CDSP6_GL::OnCommand(int id, int code, HWND control) {
    // Notifications caused by the dialog's own filling are swallowed here. Every method that sets
    // controls relies on this.
    if (filling_) return true;
    FftFilterSettings& s = GetFftFilterSettings();
    if (code == pw::CBN_SELCHANGE) {
        if (id == kF6PresetList) PresetSelected();
        return true;
    }
    if (code != pw::BN_CLICKED) return CBK_BeautyDialog::OnCommand(id, code, control);
    switch (id) {
        case 195: PlayStop(); return true;
        case 189: Preview(); return true;
        case 351: PlayOriginal(); return true;
        case kF6Copy: copy = pw::IsDlgButtonChecked(Handle(), kF6Copy) == 1 ? 1 : 0; return true;
        case kF6Crossfade: crossfade = pw::IsDlgButtonChecked(Handle(), kF6Crossfade) == 1 ? 1 : 0; return true;
        case 1021: SavePreset(); return true;
        case 1022: LoadPreset(); return true;
        case 115: DeletePreset(); return true;
        case 349: case 334: case 333: case 348: Zoom(id); return true;
        case kF6StepDown: Step(-0.1f); return true;
        case kF6StepUp: Step(0.1f); return true;
        // The ids follow the values: 315 gives 1 and 316 gives 2. The other button groups below
        // use the same kind of subtraction.
        case 315: case 316: s.Drawmode = static_cast<int16_t>(id - 314); RefreshRadios(); Redraw(); return true;
        case 324: case 325:
            s.Notes_vs_kHz = static_cast<int16_t>(id - 323);
            // Remembers the user's own choice, apart from the setting, which the linear axis
            // forces to 1.
            NotesChosen = id == 325 ? 1 : 0;
            RefreshRadios();
            Redraw();
            return true;
        case 312: case 313: FrequencyAxis(id); return true;
        case 311: case 309: s.dB_lin_vs_log = static_cast<int16_t>(id == 311 ? 1 : 2); RefreshRadios(); Redraw(); return true;
        case kF6AnalyseAll: AnalyseAll(); return true;
        case 353: CopyAnalysisToFilter(); return true;
        case 374:
            {
                std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
                InvertFilterCurve();
            }
            g_f6ChangedForPreview = 1;
            Redraw(true);
            return true;
        case 373:
            {
                // The inner block ends the lock before the graph is redrawn.
                std::lock_guard<std::recursive_mutex> lock(FftFilterLock());
                LimitFilterCurveGain();
            }
            Redraw(true);
            return true;
        case 352: ResetCurve(); return true;
        case 369: case 370: case 371: FilterModeChosen(id - 368); return true;
        case 343: case 344: case 345: s.Edit_Mode = static_cast<int16_t>(id - 342); RefreshRadios(); Redraw(); return true;
        case kF6Settings: OpenAdvanced(); return true;
        // Accepted without any action, so they do not reach the base class.
        case 192: case 193: case 194: return true;
        case 4144:
            if (auto f = GetNoiseReductionHooks().extendedOptions) f();
            return true;
        case 57670: PostMainFrameMessage(pw::WM_COMMAND, 57670, 0); return true;  // Help: the program's
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

intptr_t CDSP6_GL::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    intptr_t brush = 0;
    if (ColourSectionHeading(msg, w, l, {1006, 1007, 1008}, &brush)) {
        *handled = true;
        return brush;
    }
    switch (msg) {
        case kMsgFaderVScroll:
        case kMsgFaderHScroll:
            // The fader's id comes in w and its position in l. Messages during filling are dropped
            // but still count as handled.
            if (!filling_) OnFader(static_cast<int>(w), static_cast<int>(l));
            *handled = true;
            return 0;
        // The mouse messages go on to the base class after the stroke handling, as `handled` is
        // left alone.
        case pw::WM_LBUTTONDOWN: MouseDown(pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)); break;
        case pw::WM_MOUSEMOVE: MouseMove(pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)); break;
        case pw::WM_LBUTTONUP: MouseUp(pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)); break;
        case pw::WM_PAINT: {
            pw::PAINTSTRUCT ps;
            // BeginPaint and EndPaint run even when there are no curves to draw; without them the
            // area would stay invalid and WM_PAINT would keep coming.
            pg::HDC dc = pw::BeginPaint(Handle(), &ps);
            if (GetFftFilterCurves().allocated) {
                DrawOfflineFilterGraph(graph.left, graph.right, dc, GetFftFilterCurves().graphSize, 5000.0f, 1);
                lastDrawnFrom = graph.left, lastDrawnTo = graph.right;
            }
            pw::EndPaint(Handle(), &ps);
            *handled = true;
            return 0;
        }
        default: break;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// The hidden scroll bars 338, 339 and 340 hold the vertical zoom, filter zoom and
// volume mirrors (the volume + 40) as dialog data: set from them at the opening,
// read back into them by OK. Their ranges are the faders' so that no value is cut.
void CDSP6_GL::ExchangeHiddenBars(bool save) {
    // The offset keeps the bar positions from going negative: a volume of -6 is stored at 34 and
    // read back as 34 - 40 = -6.
    struct Bar {
        int id;
        int32_t* mirror;
        int32_t offset, range;
    } bars[] = {{338, &verticalZoomMirror, 0, 1000}, {339, &filterZoomMirror, 0, 1000}, {340, &volumeMirror, 40, 60}};
    for (const Bar& b : bars) {
        HWND bar = Item(b.id);
        // A missing bar is skipped, and its mirror keeps the value it had.
        if (!bar) continue;
        if (save) {
            *b.mirror = pw::GetScrollPos(bar, pw::SB_CTL) - b.offset;
        } else {
            pw::SetScrollRange(bar, pw::SB_CTL, 0, b.range, false);
            pw::SetScrollPos(bar, pw::SB_CTL, *b.mirror + b.offset, false);
        }
    }
}

void CDSP6_GL::OnOK() {
    if (PlaybackActive) {
        StopPlayback();
        // Playback has not ended, so the dialog stays open: the buffers may still be in use.
        if (PlaybackActive) return;
    }
    copy = pw::IsDlgButtonChecked(Handle(), kF6Copy) == 1 ? 1 : 0;
    crossfade = pw::IsDlgButtonChecked(Handle(), kF6Crossfade) == 1 ? 1 : 0;
    ExchangeHiddenBars(true);
    // Stores the state and publishes it to the live copy before the dialog ends. The curves are
    // not freed here, since the processing after OK needs them.
    SaveLastState();
    g_f6Saved.settings = GetFftFilterSettings(), g_f6Saved.volold = GetFftFilterCurves().appliedGain, g_f6Saved.valid = true;
    PublishEngineStateToLive();
    SaveFFTFilterParameters(&FFTFilterSavedParameters());
    StreamState = 2, ChannelMode = 2, StreamingPreview = 0, StreamChannelPick = 0, StreamBlockCount = 0;
    ClosedWithOk = 1;
    DeleteOfflineGraphPens();
    EndDialog(pw::IDOK);
}

void CDSP6_GL::OnCancel() {
    if (PlaybackActive) {
        StopPlayback();
        if (PlaybackActive) return;
    }
    // Cancel also keeps the edits for the next opening. This must come before the curves are
    // freed, or the file would be filled with factors of 1.0.
    SaveLastState();
    g_f6Saved.settings = GetFftFilterSettings(), g_f6Saved.volold = GetFftFilterCurves().appliedGain, g_f6Saved.valid = true;
    PublishEngineStateToLive();
    SaveFFTFilterParameters(&FFTFilterSavedParameters());
    // Playback has stopped: the preview hook has returned before the buffers go.
    FreeFilterBuffers();
    FreeFftFilterCurves();
    DeleteOfflineGraphPens();
    EndDialog(pw::IDCANCEL);
}

// ---- the advanced settings ----

CFFTFILTERSUBCLASS_GL::CFFTFILTERSUBCLASS_GL(CDSP6_GL* parent)
    : plat::win::DialogWindow(kFftAdvancedTemplate, parent->Handle()), owner(parent) {}

bool CFFTFILTERSUBCLASS_GL::OnInitDialog() {
    filling_ = true;
    // The order is fixed by the index arithmetic in OnCommand(): entry i stands for 1 << (i + 8),
    // so entry 3 is 2048.
    static const char* const kLengths[] = {"256", "512", "1024", "2048", "4096", "8192", "16384", "32768"};
    for (const char* t : kLengths) pw::SendMessage(Item(350), pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    // Entry i stands for i + 1, which is how OnCommand() and Repaint() convert between the
    // selection and Anal_Frames.
    for (int i = 1; i <= 60; ++i) {
        const std::string t = std::to_string(i);
        pw::SendMessage(Item(351), pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t.c_str()));
    }
    pw::SendMessage(Item(351), pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(""));
    // The noise reduction's setup buttons have no part here.
    for (int id : {483, 389, 190, 191, 364}) pw::ShowWindow(Item(id), pw::SW_HIDE);
    // The analysed material: the project, or for a virtual project the source of its
    // first selected object. Mono material has no channel to choose.
    // A virtual project without a selected object has no material: the opening ends
    // here, before the base initialisation (the paint still shows the settings).
    ProjektInfo* pi = owner ? owner->project : nullptr;
    if (pi && IsVirtualProject(pi)) {
        PlayListEntry* o = GetFirstSelectedObject(pi);
        if (!o || !o->ple_Source) {
            filling_ = false;
            return true;
        }
        pi = o->ple_Source;
    }
    SampleInfo* si = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    if (pi && pi->pi_Mode == 1 && si && si->si_Channels == 1)
        for (int id : {353, 354, 355}) pw::EnableWindow(Item(id), false);
    plat::win::DialogWindow::OnInitDialog();
    filling_ = false;
    Repaint();
    return true;
}

// Shows the settings in the controls, with filling_ set so that the edits' change messages do not
// start an analysis.
void CFFTFILTERSUBCLASS_GL::Repaint() {
    filling_ = true;
    const FftFilterSettings& p = GetFftFilterSettings();
    char t[32];
    auto edit = [&](int id, int v) {
        std::snprintf(t, sizeof t, "%d", v);
        pw::SetDlgItemText(Handle(), id, t);
    };
    edit(337, p.Threshold), edit(346, p.Max_Range), edit(347, p.Min_Range), edit(365, p.Anal_Frames);
    pw::SendMessage(Item(350), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::max<int>(GetFftFilterCurves().resolutionChoice, 0)), 0);
    pw::SendMessage(Item(351), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::max(p.Anal_Frames - 1, 0)), 0);
    // Only checks buttons and never clears one, so it suits a dialog in which nothing is checked
    // yet.
    auto on = [&](int id, bool v) {
        if (v) pw::CheckDlgButton(Handle(), id, 1);
    };
    on(326, p.Analyse_Accuracy == 1), on(327, p.Analyse_Accuracy == 2);
    on(160, p.Analyse_Precision == 0), on(161, p.Analyse_Precision == 1);
    for (int k = 1; k <= 4; ++k) on(374 + k, p.Morph_Mode == k);
    // The precision values are not consecutive, so each button is matched by hand: 3, 4, 8 and 10
    // belong to 374, 373, 363 and 362.
    on(363, p.Filter_Precision == 8), on(374, p.Filter_Precision == 3), on(373, p.Filter_Precision == 4);
    on(362, p.Filter_Precision == 10);
    for (int k = 1; k <= 3; ++k) on(352 + k, p.Channels == k);
    on(358, p.Gitter == 1), on(359, p.Gitter == 2);
    on(360, p.Number_Figures == 1), on(361, p.Number_Figures == 2), on(159, p.Number_Figures == 3);
    filling_ = false;
}

// The order is fixed: the window goes first, then the owner forgets its pointer and enables its
// buttons, and the object deletes itself last. No member may be used after this call. A call
// without a window does nothing.
void CFFTFILTERSUBCLASS_GL::Close() {
    if (!Handle()) return;
    CDSP6_GL* o = owner;
    DestroyWindow();
    g_f6AdvancedOpen = 0;
    if (o) o->AdvancedClosed();
    delete this;
}

// Needed after each change that affects the analysis: runs all three modes again, rebuilds the
// targets and redraws the owner's graph.
void CFFTFILTERSUBCLASS_GL::Reanalyse() {
    if (!FftSettingsChanged() || !owner) return;
    FftFilterSettings& s = GetFftFilterSettings();
    GetFftFilterCurves().graphSize = s.Resolution;
    owner->AnalyseThreeModes();
    // The new analysis has replaced an earlier Analyse All, so the button is offered again in mode
    // 1.
    if (s.Mode == 1) pw::EnableWindow(owner->Item(kF6AnalyseAll), true);
    UpdateTargetCurves();
    owner->Redraw(true);
}

void CFFTFILTERSUBCLASS_GL::RedrawIfChanged() {
    if (owner && GetFftFilterCurves().allocated && FftSettingsChanged()) owner->Redraw(true);
}

bool CFFTFILTERSUBCLASS_GL::OnCommand(int id, int code, HWND control) {
    if (filling_) return true;
    FftFilterSettings& p = GetFftFilterSettings();
    if (code == pw::EN_CHANGE) {
        // Nine characters at most keep the number inside an int: 999999999 is below the limit of
        // 2147483647.
        const std::string text = pw::GetWindowString(Item(id)).substr(0, 9);
        const int v = std::atoi(text.c_str());
        // A value outside the edit's range is replaced by the limit, shown in the edit.
        auto limited = [&](int lo, int hi) {
            // Typing 250 into the edit for Max_Range stores 200 and shows 200. filling_ keeps the
            // change of text from coming back here as another edit.
            const int c = std::clamp(v, lo, hi);
            if (c != v) {
                filling_ = true;
                pw::SetDlgItemText(Handle(), id, std::to_string(c).c_str());
                filling_ = false;
            }
            return static_cast<int16_t>(c);
        };
        switch (id) {
            case 346: p.Max_Range = limited(-50, 200), RedrawIfChanged(); break;
            case 347: p.Min_Range = limited(-200, 0), RedrawIfChanged(); break;
            case 337: p.Threshold = limited(-200, 100); break;
            case 336: p.Analyse_Precision = static_cast<int16_t>(v); break;
            case 365: p.Anal_Frames = static_cast<int16_t>(v), Reanalyse(); break;
            default: break;
        }
        return true;
    }
    if (code == pw::CBN_SELCHANGE) {
        const int sel = static_cast<int>(pw::SendMessage(control, pw::CB_GETCURSEL, 0, 0));
        // No entry is selected, so no setting may be derived from the index.
        if (sel < 0) return true;
        if (id == 350) {
            GetFftFilterCurves().resolutionChoice = static_cast<int16_t>(std::clamp(sel, 0, 7));
            // Choice 3 gives 1 << 11 = 2048. The curves are then allocated for the new length
            // before the analysis fills them.
            p.Resolution = 1 << (GetFftFilterCurves().resolutionChoice + 8);
            AllocFftFilterCurves();
            Reanalyse();
        } else if (id == 351) {
            p.Anal_Frames = static_cast<int16_t>(sel + 1);
            Reanalyse();
        }
        return true;
    }
    if (code != pw::BN_CLICKED) return false;
    switch (id) {
        case 160: case 161: p.Analyse_Precision = static_cast<int16_t>(id - 160); Reanalyse(); break;
        case 326: case 327: p.Analyse_Accuracy = static_cast<int16_t>(id - 325); Reanalyse(); break;
        case 353: case 354: case 355: p.Channels = static_cast<int16_t>(id - 352); Reanalyse(); break;
        // The precision is only stored; neither the analysis nor the graph is refreshed for it.
        // Morph_Mode below is treated the same way.
        case 363: case 401: p.Filter_Precision = 8; break;
        case 374: case 402: p.Filter_Precision = 3; break;
        case 373: case 403: p.Filter_Precision = 4; break;
        case 362: case 400: p.Filter_Precision = 10; break;
        case 358: case 359: p.Gitter = static_cast<int16_t>(id - 357); RedrawIfChanged(); break;
        case 360: case 361: p.Number_Figures = static_cast<int16_t>(id - 359); RedrawIfChanged(); break;
        case 159: p.Number_Figures = 3; RedrawIfChanged(); break;
        case 375: case 376: case 377: case 378: p.Morph_Mode = static_cast<int16_t>(id - 374); break;
        // The object no longer exists after Close(), so this returns at once.
        case 1: case 2: Close(); return true;
        default: return true;
    }
    return true;
}

// ---- the entry and the processing ----

int32_t RunFFTFilterDialog(ProjektInfo* project) {
    EngineSettings& e = GetEngineSettings();
    CDSP6_GL dlg(project);
    // Both boxes start from the bits stored by the last OK and are handed to the dialog before it
    // opens.
    dlg.copy = (static_cast<uint32_t>(e.UndoFunctionFlags) & kF6OptionBit) ? 1 : 0;
    dlg.crossfade = (DestructiveCrossfadeFlags & kF6OptionBit) ? 1 : 0;
    const int32_t buffer = e.RealTimeBufferSize;
    // The buffer is at least 8192 while the dialog runs and gets its old value back however the
    // dialog ends: 4096 becomes 8192 and then 4096 again, while 16384 is left alone.
    if (e.RealTimeBufferSize < 8192) e.RealTimeBufferSize = 8192;
    const intptr_t result = dlg.DoModal();
    e.RealTimeBufferSize = buffer;
    // After Cancel the two option bits stay as they were.
    if (result != pw::IDOK) return 0;
    const uint32_t word = static_cast<uint32_t>(e.UndoFunctionFlags);
    // Only this one bit is changed: with Copy off, 0x10003 becomes 0x3.
    e.UndoFunctionFlags = static_cast<int32_t>(dlg.copy ? word | kF6OptionBit : word & ~kF6OptionBit);
    DestructiveCrossfadeFlags = dlg.crossfade ? (DestructiveCrossfadeFlags | kF6OptionBit) : (DestructiveCrossfadeFlags & ~kF6OptionBit);
    return 1;
}

int ProcessFftFilterOffline(ProjektInfo* target, ProjektInfo* source, void*, int32_t, int32_t start, int32_t length,
                            double, int32_t run) {
    if (!target || length <= 0) return 0;
    // In place, the range lies at its own position in the target; otherwise the target holds just
    // the range and begins at 0. With start 1000 and length 500 the block is 1000 to 1500, or 0 to
    // 500.
    const int32_t first = run == RUN_IN_PLACE ? start : 0;
    PublishEngineStateToLive();
    return ProcessRangeBlock(target, source, first, first + length, 1);
}

// Makes the next opening use the defaults again. The last-state files stay on disk, but that first
// opening does not read them.
void ResetFftFilterRun() {
    g_f6FirstOpening = true;
    g_f6Saved = F6Saved{};
    ZoomLevel = SavedZoomLevel = 0.0f;
    ZoomToggle = NotesChosen = 0;
}

void InstallFftFilterDialog() {
    // Ties both halves to one effect type: the lambda opens the dialog and returns 1 after OK or 0
    // otherwise, and ProcessFftFilterOffline does the work with the settings the dialog left.
    RegisterOfflineEffectType(kFftFilterEffectType,
                              OfflineEffectType{[](ProjektInfo* pi, ProjektInfo*, int32_t, int32_t) {
                                                    return static_cast<int>(RunFFTFilterDialog(pi));
                                                },
                                                ProcessFftFilterOffline});
}
