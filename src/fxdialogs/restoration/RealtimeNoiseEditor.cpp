// The real-time denoiser's editor, its advanced settings, noise prints, setups
// and noise-type table.
#include "fxdialogs/restoration/RealtimeNoiseEditor.h"
#include "ui/custom/KV_Fader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/DenoisDehiss.h"
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/restore/SpectralGraph.h"
#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/bridge/DSPA_MemAndInitFunc.h"
#include "DSP/restore/OfflineNoiseReduction.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/restoration/NoiseReductionDialog.h"
#include "fxdialogs/restoration/SectionHeadings.h"
#include "mixer/MixerWindow.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/File.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/open/EffectSampleFile.h"
#include "storage/open/OpenProjects.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// Runs the modal editor of a real-time denoiser effect, its modeless advanced window, and the
// noise prints both work on. CDSP1 holds the editing state; the effect's named parameters and
// buffers are reached through Link(). A command or fader move changes that state, Refresh shows
// it, and RedrawIfNeeded compares it with the last painted state before asking for a new graph. A
// chosen print is opened, measured into the effect's buffers and turned into the shown curve.
// InitEditorState must run before LoadNoisePrintState, with a window or without one.
// InstallRealtimeNoiseEditor hands the entry points to the hook tables.
RtNoiseEditorServices& GetRtNoiseEditorServices() {
    static RtNoiseEditorServices s;
    return s;
}

namespace {

constexpr int kRnList = 251, kRnNoiseType = 387, kRnMaterial = 388;
// These five ids must stay consecutive and in this order: SetFader and OnInitDialog turn an id
// into a fader index by subtracting kRnFineBar, and OnMessage accepts the span from the first to
// the last.
constexpr int kRnFineBar = 993, kRnMixBar = 994, kRnAttackBar = 995, kRnReleaseBar = 996, kRnSmoothBar = 997;
constexpr int kRnGraph = 507, kRnCapture = 471;
// Pairs of shown text and file pattern, parted by bars and closed by a double bar.
constexpr const char* kRnSetupFilter = "(*.nrd)|*.nrd|(*.*)|*.*||";

// The combo box position is the row number in kRnTable, so a changed order here needs the same
// change there.
const char* const kRnNoiseTypes[7] = {"Medium Tonal Noise (e.g. Hum)", "Hard Tonal Noise (e.g. hum)",
                                      "Low Broadband Noise",           "Medium Broadband Noise",
                                      "Hard Broadband Noise",          "Grammophone1 (Medium)",
                                      "Grammophone2 (Hard)"};
// The position is the material index used for kRnResOfMaterial and for the sar and mix columns of
// kRnTable.
const char* const kRnMaterials[5] = {"Speaking Voice", "Singing Voice", "Fast Beats / Percussion  ", "Songs",
                                     "Orchestral Instuments"};

// The noise-type table: per noise type the absorption, the smoothing per material and the mix.
struct RnTypeRow {
    // These go to settings.Stren (which absorption button is marked), settings.Strength and
    // settings.StrengthFine.
    int16_t stren, strength, fine;
    int16_t sar[5][3];  // Smooth, Attack, Release per material
    int16_t mix[5];
};
// Rows follow kRnNoiseTypes. For example noise type 3 with material 2 gives Stren 2, Strength 4,
// fine 0, Smooth 3, Attack 3, Release 20 and mix 20.
const RnTypeRow kRnTable[7] = {
    {1, 2, 0, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {40, 40, 40, 40, 40}},
    {2, 4, 0, {{3, 2, 20}, {3, 2, 10}, {2, 2, 20}, {2, 2, 20}, {1, 3, 20}}, {40, 40, 40, 40, 40}},
    {2, 4, 0, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {40, 40, 40, 40, 40}},
    {2, 4, 0, {{3, 3, 20}, {4, 3, 20}, {3, 3, 20}, {4, 3, 20}, {2, 5, 20}}, {20, 20, 20, 20, 20}},
    {2, 4, 0, {{12, 5, 30}, {12, 15, 20}, {10, 15, 20}, {12, 15, 15}, {6, 25, 20}}, {12, 12, 12, 12, 12}},
    {2, 4, 0, {{12, 15, 20}, {12, 15, 20}, {12, 10, 20}, {13, 15, 20}, {8, 25, 20}}, {20, 20, 20, 15, 20}},
    {2, 4, 5, {{15, 50, 10}, {15, 50, 10}, {15, 40, 10}, {15, 50, 10}, {12, 55, 10}}, {15, 15, 15, 20, 15}},
};
// Resolution codes for RnResolutionOf, one per material: material 0 has code 1 and so 2048,
// material 3 has code 2 and so 4096.
const int16_t kRnResOfMaterial[5] = {1, 3, 1, 2, 3};

// An unknown code gives 0, which AfterSettingsLoaded takes as "keep the resolution in force".
// SetResolution stores the result unchecked, so it must be called with 1, 2 or 3.
int32_t RnResolutionOf(int32_t res) { return res == 1 ? 2048 : res == 2 ? 4096 : res == 3 ? 8192 : 0; }

// Compares byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which characters above 127 can be.
bool RnSameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Cuts at the last dot, so "Hum.v2.wav" becomes "Hum.v2". A name without a dot comes back whole.
std::string RnStem(const std::string& file) {
    const size_t dot = file.find_last_of('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

// The open project whose file is `path` (Windows form, without regard to case).
ProjektInfo* FindOpenProjectByPath(const std::string& path) {
    // Also called before the global info exists; no project can be open then.
    if (!GI) return nullptr;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (RnSameNoCase(GetProjektFileName(p), path)) return p;
    return nullptr;
}

// The internal noise project a capture made (file name "NoiseSample").
ProjektInfo* FindNoiseSampleProject() { return GetNoiseSampleProjekt(); }

// The internal noise project whose title is "NoisePrint" (the capture's); other
// "NoiseSample" projects are offered as "NoisePrint*".
ProjektInfo* g_rnTitledNoisePrint = nullptr;

// Kind 2 projects are played and captured through the source of one of their objects, not
// directly.
bool RnIsVirtual(ProjektInfo* pi) { return pi && pi->pi_Kind == 2; }

// Starts playback only after the preload succeeded. A null project is ignored, so callers pass
// their pointer unchecked.
void RnPlay(ProjektInfo* pi) {
    if (!pi) return;
    if (PreLoadPlay(pi, 1.0, 1)) StartPlay(pi, 0);
}

}  // namespace

// Creates the folder on the way, so that listing and storing prints find it. Callers append file
// names directly to the result, without adding a separator.
std::string NoisePrintFolder() {
    std::string folder;
    BuildFxPresetPath(&folder, "NoisePrintSamples", nullptr);
    if (!folder.empty()) plat::os::CreateFolderWin(folder);
    return folder;
}

// Returns false and leaves the row untouched for an index outside the table. That covers the -1 of
// a combo box without a selection.
bool GetNoiseTypeRow(int32_t noiseType, int32_t material, NoiseTypeRow* row) {
    if (noiseType < 0 || noiseType > 6 || material < 0 || material > 4 || !row) return false;
    const RnTypeRow& r = kRnTable[noiseType];
    *row = NoiseTypeRow{kRnResOfMaterial[material], r.stren, r.strength, r.fine, r.sar[material][0], r.sar[material][1],
                        r.sar[material][2], r.mix[material]};
    return true;
}

// ---------------------------------------------------------------------------
// The dialog windows.

class RtNoiseDialog : public CBK_BeautyDialog {
public:
    // The editor is borrowed, not owned. RunModal keeps this dialog on its stack, so the editor
    // outlives it.
    explicit RtNoiseDialog(CDSP1* ed) : CBK_BeautyDialog(kNoiseReductionTemplate, nullptr), ed_(ed) {}
    // True while the editor itself sets texts and faders. OnCommand and OnMessage then drop the
    // resulting notifications, which would otherwise be stored as user input.
    bool filling = false;
    // The graph's rectangle in client coordinates, set in OnInitDialog and read by InitGraphLayout
    // and PaintGraph.
    RECT graph{};
    // The upright faders of the template (Fine, Mix, Smooth Attack, Smooth Release,
    // Static Filter Smooth), made over their static controls.
    KV_Fader faders[5];
    // Ids outside the five faders, and faders not created yet, are ignored, so Refresh may run at
    // an early stage.
    void SetFader(int id, int value) {
        const int at = id - kRnFineBar;
        if (at >= 0 && at < 5 && faders[at].IsCreated()) faders[at].SetPos(value);
    }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    intptr_t OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) override;
    void OnOK() override { ed_->OnOK(); }
    void OnCancel() override { ed_->OnCancel(); }
    // OK takes the Fine value (a number from 0 to 100) and the Create Copy box.
    void DoDataExchange(pw::DataExchange& dx) override {
        // Works in the saving direction only; Refresh does the showing.
        if (!dx.Saving()) return;
        ed_->smoothCopy = ed_->smoothing[3], ed_->attackCopy = ed_->smoothing[1];
        ed_->releaseCopy = ed_->smoothing[2], ed_->mixCopy = static_cast<int32_t>(ed_->Param("mix"));
        dx.Text(463, ed_->fine);
        // Each later step is skipped once one has failed, so the first error is the one reported.
        // A skipped check box leaves createCopy at its old value.
        if (!dx.Failed()) dx.MinMax(463, ed_->fine, 0.0, 100.0);
        int copy = ed_->createCopy;
        if (!dx.Failed()) dx.Check(302, copy);
        ed_->createCopy = copy;
    }

public:
    void End(intptr_t r) { EndDialog(r); }
    bool Exchange() { return UpdateData(true); }

private:
    CDSP1* ed_;
};

// The window half of the advanced settings; CFFTFILTERSUBCLASSNR is the logic half. They point at
// each other, and whichever is destroyed first clears the other's pointer before it goes.
class RtAdvancedWindow : public pw::DialogWindow {
public:
    RtAdvancedWindow(CFFTFILTERSUBCLASSNR* owner, HWND parent)
        : pw::DialogWindow(kNoiseAdvancedTemplate, parent), owner_(owner) {}
    // Set by the owner's Refresh while it fills the fields, so that OnCommand ignores the change
    // notifications this raises.
    bool filling = false;
    CFFTFILTERSUBCLASSNR* owner_;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND) override {
        if (filling) return true;
        if (owner_) owner_->OnCommandId(id, code);
        return true;
    }
    intptr_t OnMessage(UINT msg, WPARAM, LPARAM, bool* handled) override {
        // Shows the current values, then leaves the message unhandled so that the default painting
        // still takes place.
        if (msg == pw::WM_PAINT && owner_) {
            owner_->Refresh();
            *handled = false;
        }
        // Marked as handled so that the default close does not run after the owner's own. Close
        // can delete this object through PostNcDestroy, so no member may be read after it.
        if (msg == pw::WM_CLOSE && owner_) {
            owner_->Close();
            *handled = true;
        }
        return 0;
    }
    void OnOK() override {
        if (owner_) owner_->Close();
    }
    void OnCancel() override {
        if (owner_) owner_->Close();
    }
    void PostNcDestroy() override {
        // The sub-dialog's object goes with its window (also when the editor's
        // window takes it along): the editor forgets it and enables OK again.
        CFFTFILTERSUBCLASSNR* o = owner_;
        // The link is cut first, so nothing that runs during the cleanup finds the owner through
        // this window.
        owner_ = nullptr;
        if (o) {
            // Cleared before the delete below: the owner's destructor would otherwise see a live
            // window and destroy this one a second time.
            o->window = nullptr;
            // Skipped when the editor has already let go of the sub-dialog, as Close, RunModal and
            // the CDSP1 destructor do before they destroy the window.
            if (o->owner && o->owner->advanced == o) {
                o->owner->OnAdvancedSettingsClosed();
                o->owner->advancedOpen = 0;
            }
            delete o;
        }
        delete this;
    }
};

// ---------------------------------------------------------------------------
// CDSP1

CDSP1::CDSP1(DSPA_Engine* e) : engine(e) { ownerEngine = e; }

// Takes an open advanced window along. The pointer back to this editor is cleared before the
// window goes, so that PostNcDestroy does not call into an editor that is being destroyed.
CDSP1::~CDSP1() {
    if (advanced) {
        CFFTFILTERSUBCLASSNR* a = advanced;
        advanced = nullptr;
        a->owner = nullptr;
        if (a->window) a->window->DestroyWindow();  // the object goes with its window
        else delete a;
    }
}

// Gives null without a window. The editor also runs windowless for RnPrepareNoisePrints, so
// callers must check the result or pass it to something that accepts null.
HWND CDSP1::Item(int id) const { return window ? pw::GetDlgItem(window, id) : nullptr; }
SpectralFilterParams* CDSP1::Processing() const {
    return engine ? engine->Block<SpectralFilterParams>(kSlotAnalysisSettings) : nullptr;
}
DSPA_ParamLink* CDSP1::Link() const { return engine ? engine->Link() : nullptr; }
// Reads 0 when there is no engine or link, so a zero does not prove that the parameter is zero.
float CDSP1::Param(const char* name) const { return Link() ? GetDenoiserParameter(Link(), name) : 0.0f; }
void CDSP1::SetParam(const char* name, float value) {
    if (Link()) SetDenoiserParameter(Link(), name, value);
}

bool CDSP1::IsRemovedNoiseOnly() const { return Param("inversflag") != 0.0f; }
void CDSP1::SetRemovedNoiseOnly(bool on) { SetParam("inversflag", on ? 1.0f : 0.0f); }

int32_t CDSP1::CaptureLength() const {
    // Automatic length is 11025 samples. Otherwise the whole part of "Length" counts 4.41 samples
    // per unit, a fixed factor that does not follow the project's sample rate.
    int32_t len = Param("AutoLengthFlag") == 1.0f ? 11025 : static_cast<int32_t>(std::trunc(Param("Length")) * 4.41);
    // Keeps a capture between 4410 and 110250 samples: a Length of 500 gives 2205 and is raised to
    // 4410, one of 30000 gives 132300 and is cut to 110250.
    return std::clamp(len, 4410, 110250);
}

// Fills the editing state with its starting values. InitEditorState calls it only while
// applyDefaults is 1, and before it takes the copies of attack, release and smooth.
void CDSP1::WriteDefaults() {
    SpectralFilterParams& p = edited;
    p.Resolution = 2048;
    p.Filter_Precision = 3;
    p.Analyse_Precision = 0, p.Analyse_Accuracy = 1;
    p.Drawmode = 1, p.Freq_lin_vs_log = 1, p.dB_lin_vs_log = 2, p.Notes_vs_kHz = 1;
    p.Threshold = -120, p.Max_Range = 6, p.Min_Range = -152;
    p.Edit_Mode = 3, p.Channels = 3, p.Gitter = 2, p.Number_Figures = 2, p.Morph_Mode = 2, p.Anal_Frames = 1;
    p.Zoomx = 0, p.Zoomy = 50, p.Zoomy_Filter = 0.0f, p.Scrollx = 1.0f, p.Scrolly = 50.0f;
    settings.Res = 2;
    // In this array index 1 is the attack, 2 the release and 3 the smoothing of the static filter;
    // the fields, faders and setup files all use these positions.
    smoothing[1] = 1, smoothing[2] = 10, smoothing[3] = 1;
    smoothing[9] = -65, smoothing[10] = 12, smoothing[11] = 40, smoothing[12] = 90, smoothing[13] = 0;
    zoomLevel = 0.0f, savedZoomLevel = 0.0f;
    resolutionListIndex = 2;
    scrollX = 10000, zoomY = 500, zoomFilter = 500;
    // The processing block is a separate record that the engine reads, so a changed resolution has
    // to be written there as well.
    if (SpectralFilterParams* q = Processing()) q->Resolution = 2048;
}

// Brings the editor to a defined state before each opening, and also for windowless use. It clears
// the sample and capture pointers, so LoadNoisePrintState has to follow to find the current print
// again.
void CDSP1::InitEditorState() {
    // The mixer's project; without a mixer the current project is the one that plays.
    workingProject = GetMixerProject();
    if (!workingProject && GI) workingProject = GI->gi_CurrentProject;
    KeepRunning = 1;
    if (applyDefaults == 1) WriteDefaults();
    capturedProject = nullptr;
    rangeMode = 1;
    noiseSampleProject = nullptr;
    sampleRate = workingProject ? GetProjektSampleRate(workingProject) : 44100;
    // A project that reports no usable rate is treated as 44100, since the rate is handed on to
    // the graph's pens.
    if (sampleRate <= 0) sampleRate = 44100;
    smoothing[4] = -100, smoothing[6] = -100, smoothing[7] = -110;
    // No resolution or precision in force can equal -100, so the book's remembered values cannot
    // match by chance.
    book.lastResolution = -100, book.lastPrecision = -100, book.outdated = 1;
    edited.Mode = 1;
    // Close tests advancedOpen, so a sub-dialog that is open across this call no longer closes by
    // its own buttons.
    advancedOpen = 0, command362 = 0;
    UpdateNoisePrintOutdated();
    smoothCopy = smoothing[3], attackCopy = smoothing[1], releaseCopy = smoothing[2];
    mixCopy = static_cast<int32_t>(Param("mix"));
    graphDirty = true;
    drawingSnapshot.taken = false;
    InitGraphLayout();
}

void CDSP1::UpdateNoisePrintOutdated() { UpdateNoisePrintBook(&book, edited.Resolution, edited.Filter_Precision); }

// ---- refresh ----

namespace {
// Tolerates a null dialog and missing controls. Refresh serves ids from more than one template
// layout, and also runs without a window.
void RnCheck(HWND dlg, int id, bool on) {
    if (dlg && pw::GetDlgItem(dlg, id)) pw::CheckDlgButton(dlg, id, on ? 1 : 0);
}
void RnText(HWND dlg, int id, const char* text) {
    if (!dlg) return;
    HWND c = pw::GetDlgItem(dlg, id);
    // Sets only a text that differs. This avoids needless repainting and keeps the caret in place
    // in a field being typed in.
    if (c && pw::GetWindowString(c) != text) pw::SetWindowText(c, text);
}
}  // namespace

// Copies the whole editing state into the controls. It runs after commands and at each WM_PAINT,
// so it must not be mistaken for input: the filling flag covers the part that writes to controls.
void CDSP1::Refresh() {
    HWND d = window;
    auto* dlg = d ? dynamic_cast<RtNoiseDialog*>(pw::DialogWindow::FromHandle(d)) : nullptr;
    // The refresh only shows: the texts it sets are not read back as typed values.
    if (dlg) dlg->filling = true;
    char t[64];
    for (int id : {485, 484, 486, 487, 488, 489, 384, 385, 322, 390, 391, 328, 392}) RnCheck(d, id, false);
    const int32_t mix = static_cast<int32_t>(Param("mix"));
    // The mix runs from 0 to 40, and its top value is shown as 100: 39 appears as "39", 40 as
    // "100".
    displayedMix = mix == 40 ? 100 : mix;
    std::snprintf(t, sizeof t, "%d", displayedMix);
    RnText(d, 255, t);
    const float amp = Param("ampfaktor");
    if (dlg) dlg->SetFader(kRnFineBar, static_cast<int>(amp));
    std::snprintf(t, sizeof t, "%f", static_cast<double>(amp));
    RnText(d, 463, t);
    if (dlg) {
        // The mix fader gets the true value and not the displayed one, as its scale ends at 40.
        dlg->SetFader(kRnSmoothBar, smoothing[3]), dlg->SetFader(kRnAttackBar, smoothing[1]);
        dlg->SetFader(kRnReleaseBar, smoothing[2]), dlg->SetFader(kRnMixBar, mix);
    }
    std::snprintf(t, sizeof t, "%d", smoothing[3]);
    RnText(d, 259, t);
    std::snprintf(t, sizeof t, "%d", smoothing[2]);
    RnText(d, 258, t);
    std::snprintf(t, sizeof t, "%d", smoothing[1]);
    RnText(d, 256, t);
    const int32_t p = edited.Filter_Precision;
    RnCheck(d, 384, p == 8), RnCheck(d, 392, p == 8), RnCheck(d, 385, p == 3), RnCheck(d, 391, p == 3);
    RnCheck(d, 322, p == 4), RnCheck(d, 328, p == 4), RnCheck(d, 390, p == 10);
    // The four mode buttons are not consecutive: mode 1 is id 314, modes 2 to 4 are 317 to 319.
    for (int m = 1; m <= 4; ++m) RnCheck(d, m == 1 ? 314 : 316 + m - 1, settings.noiseMode == m);
    for (int r = 1; r <= 3; ++r) RnCheck(d, 380 + r, settings.Res == r);
    RnCheck(d, 386, settings.Stren == 1), RnCheck(d, 320, settings.Stren == 2), RnCheck(d, 321, settings.Stren == 3);
    UpdateNoisePrintOutdated();
    for (int m = 1; m <= 3; ++m) RnCheck(d, 479 + m, edited.Mode == m);
    RnCheck(d, 485, edited.Drawmode == 1), RnCheck(d, 484, edited.Drawmode == 2);
    RnCheck(d, 486, edited.Freq_lin_vs_log == 1), RnCheck(d, 487, edited.Freq_lin_vs_log == 2);
    RnCheck(d, 488, edited.dB_lin_vs_log == 1), RnCheck(d, 489, edited.dB_lin_vs_log == 2);
    RnCheck(d, 478, edited.Edit_Mode == 2), RnCheck(d, 479, edited.Edit_Mode == 3);
    RnCheck(d, 500, Param("bypflag") != 0.0f);
    RnCheck(d, 501, Param("SubBassFilterFlag") != 0.0f);
    RnCheck(d, 502, Param("inversflag") != 0.0f);
    if (HWND c = Item(kRnNoiseType)) pw::SendMessage(c, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(settings.Presnoise), 0);
    if (HWND c = Item(kRnMaterial)) pw::SendMessage(c, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(settings.Presaudio), 0);
    // The note scale follows the frequency axis.
    if (edited.Freq_lin_vs_log == 1) {
        // A frequency axis of kind 1 allows no note scale, so button 476 is unmarked and disabled.
        // rememberedNotes keeps the user's choice, and the branch below brings it back when the
        // axis changes.
        RnCheck(d, 476, false), RnCheck(d, 475, true);
        if (HWND c = Item(476)) pw::EnableWindow(c, false);
        edited.Notes_vs_kHz = 1;
    } else {
        if (HWND c = Item(476)) pw::EnableWindow(c, true);
        if (rememberedNotes == 1) {
            RnCheck(d, 476, true), RnCheck(d, 475, false);
            edited.Notes_vs_kHz = 2;
            UpdateFilterCurve();
        }
    }
    if (dlg) dlg->filling = false;
    // The shown values are what the window's fields hold: the Fine amount and the mix
    // keep only their whole parts, as if typed. A mix of 40 shown as "100" stays 40
    // (100 lies outside the mix's range).
    if (!d) return;
    // An amount of 12.7 is thus stored as 12. This happens only with a window; windowless use
    // leaves the fractions alone.
    const float ampShown = std::trunc(amp), mixValue = Param("mix");
    if (ampShown != amp) SetParam("ampfaktor", ampShown);
    if (std::trunc(mixValue) != mixValue) SetParam("mix", std::trunc(mixValue));
}

// Mode 2 derives the curve from the filter, mode 3 the filter from the curve. With an analysis
// value of 4, a filter of 0.5 gives a curve value of 2 in mode 2; a drawn curve value of 1 gives a
// filter of 0.25 in mode 3.
void ApplyEditModeToCurve(int32_t editMode, float* graph, float* filter, const float* analysis, int32_t bins) {
    if (!graph || !filter || !analysis) return;
    for (int32_t i = 0; i < bins; ++i) {
        if (editMode == 2) {
            graph[i] = analysis[i] * filter[i];
        } else if (editMode == 3) {
            // A filter value of exactly 1 counts as untouched, so the curve follows the analysis
            // there. Where the analysis is 0 both values stay as they are, as no ratio exists.
            if (filter[i] == 1.0f)
                graph[i] = analysis[i];
            else if (analysis[i] != 0.0f)
                filter[i] = graph[i] / analysis[i];
        }
    }
}

// Scales the curve down so that its sum does not exceed the smaller sum of analysis and reference.
// It returns the factor used, or 1 when nothing was changed. With sums of 10 and 8 and a curve sum
// of 16 the factor is 0.5.
float NormalizeCurves(float* curve, float* ratio, const float* divisor, const float* analysis, const float* reference,
                      int32_t bins) {
    if (!curve || !analysis || !reference || bins <= 0) return 1.0f;
    double a = 0.0, t = 0.0, s = 0.0;
    for (int32_t i = 0; i < bins; ++i) a += analysis[i], t += reference[i], s += curve[i];
    // Written as a negated comparison so that a NaN sum also ends here, as does a curve that sums
    // to zero and could not be divided by.
    if (!(s > 0.0)) return 1.0f;
    const double c = std::min(a, t) / s;
    // The curve is never raised: a factor of 1 or more leaves it alone.
    if (!(c < 1.0)) return 1.0f;
    for (int32_t i = 0; i < bins; ++i) {
        curve[i] = static_cast<float>(curve[i] * c);
        // The ratio follows the scaled curve so that both describe the same filter. Bins with a
        // zero divisor keep their former ratio.
        if (ratio && divisor && divisor[i] != 0.0f) ratio[i] = curve[i] / divisor[i];
    }
    return static_cast<float>(c);
}

// Rebuilds the layout from nothing. The rectangle comes from the dialog, so the dialog must have
// measured its graph first; without one it stays at its initial value.
void CDSP1::InitGraphLayout() {
    NoiseGraphLayout& l = graphLayout;
    l = NoiseGraphLayout{};
    auto* dlg = window ? dynamic_cast<RtNoiseDialog*>(pw::DialogWindow::FromHandle(window)) : nullptr;
    if (dlg && Item(kRnGraph)) {
        l.left = static_cast<int16_t>(dlg->graph.left), l.top = static_cast<int16_t>(dlg->graph.top);
        l.right = static_cast<int16_t>(dlg->graph.right), l.bottom = static_cast<int16_t>(dlg->graph.bottom);
    }
    // Palette-relative colours carry the palette flag in their top byte.
    constexpr uint32_t kPalette = 0x02000000u;
    // Red sits in the lowest byte, as in a COLORREF: yellow (255, 255, 0) becomes 0x0000FFFF, and
    // with the palette flag 0x0200FFFF.
    auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); };
    l.colours[5] = rgb(0, 0, 0);
    l.colours[8] = rgb(255, 0, 0);
    l.colours[9] = rgb(255, 255, 0);
    for (int i : {14, 17, 19}) l.colours[i] = kPalette | rgb(0, 255, 255);
    for (int i : {16, 20}) l.colours[i] = kPalette | rgb(255, 0, 0);
    for (int i : {18, 21}) l.colours[i] = kPalette | rgb(255, 255, 0);
    l.colours[22] = rgb(0, 128, 0);
    // The last four slots hold numbers of divisions, not colours. CreateNoiseGraphPens reads them
    // as plain integers.
    l.colours[23] = 5, l.colours[24] = 12, l.colours[25] = 4, l.colours[26] = 8;
}

void CDSP1::CreateNoiseGraphPens() {
    const NoiseGraphLayout& l = graphLayout;
    // The flag pairs creation with deletion, so pens are not made twice, and DeleteNoiseGraphPens
    // may be called when there are none.
    if (!noisePensMade) {
        CreateOfflineGraphPens(l.left, l.top, l.right, l.bottom, sampleRate);
        noisePensMade = true;
    }
    // The painter draws with the layout's colours (the palette flag dropped) and divisions.
    auto c = [&](int i) { return static_cast<pg::COLORREF>(l.colours[i] & 0x00FFFFFFu); };
    OfflineGraphFrame& f = GetOfflineGraphFrame();
    // The frame is shared with the offline graph and is written anew on each call, also when the
    // pens already exist. The right edge is held at 999 at most.
    f.left = l.left, f.top = l.top, f.right = static_cast<int16_t>(std::min<int>(l.right, 999)), f.bottom = l.bottom;
    f.background = c(5), f.second = c(6), f.filter = c(8), f.spectrum = c(9);
    f.match = c(14), f.startFilter = c(16), f.startSpectrum = c(18), f.startMatch = c(17);
    f.endFilter = c(20), f.endSpectrum = c(21), f.endMatch = c(19), f.axis = c(22);
    f.hzDivisions = static_cast<int32_t>(l.colours[23]), f.noteDivisions = static_cast<int32_t>(l.colours[24]);
    f.levelDivisions = static_cast<int32_t>(l.colours[25]), f.filterDivisions = static_cast<int32_t>(l.colours[26]);
}

void CDSP1::DeleteNoiseGraphPens() {
    if (noisePensMade) DeleteOfflineGraphPens();
    noisePensMade = false;
}

// Remembers what the painted graph was made from. A new drawing input must be added here and in
// DrawingInputsChanged; if it is missing from one of them, changes go unnoticed or every check
// reports one.
void CDSP1::RecordDrawingInputs() {
    DrawingSnapshot& d = drawingSnapshot;
    const SpectralFilterParams& e = edited;
    d.Resolution = e.Resolution, d.Filter_Precision = e.Filter_Precision, d.Smooth = smoothing[3];
    d.ampfaktor = Param("ampfaktor");
    d.Analyse_Precision = e.Analyse_Precision, d.Morph_Mode = e.Morph_Mode, d.Drawmode = e.Drawmode;
    d.Freq_lin_vs_log = e.Freq_lin_vs_log, d.dB_lin_vs_log = e.dB_lin_vs_log;
    d.Scrollx = static_cast<int32_t>(e.Scrollx), d.Scrolly = static_cast<int32_t>(e.Scrolly);
    d.Zoomy_Filter = static_cast<int32_t>(e.Zoomy_Filter);
    d.Zoomx = e.Zoomx, d.Zoomy = e.Zoomy, d.Analyse_Accuracy = e.Analyse_Accuracy, d.Notes_vs_kHz = e.Notes_vs_kHz;
    d.Threshold = e.Threshold, d.Edit_Mode = e.Edit_Mode, d.Max_Range = e.Max_Range, d.Min_Range = e.Min_Range;
    d.Channels = e.Channels, d.Gitter = e.Gitter, d.Number_Figures = e.Number_Figures, d.Mode = e.Mode;
    d.Anal_Frames = e.Anal_Frames;
    d.taken = true;
}

// With nothing recorded the answer is yes; DrawGraphNow and a rescale use this by clearing
// `taken`. The frame count matters only while the mode is not 0. A scroll value of 50.0 matches
// its whole-number copy 50, while 50.5 counts as changed.
bool CDSP1::DrawingInputsChanged() const {
    const DrawingSnapshot& d = drawingSnapshot;
    const SpectralFilterParams& e = edited;
    if (!d.taken) return true;
    // The whole-number scroll and zoom copies are compared with the values as they are.
    return d.Resolution != e.Resolution || d.Filter_Precision != e.Filter_Precision || d.Smooth != smoothing[3] ||
           d.ampfaktor != Param("ampfaktor") || d.Analyse_Precision != e.Analyse_Precision ||
           d.Morph_Mode != e.Morph_Mode || d.Drawmode != e.Drawmode || d.Freq_lin_vs_log != e.Freq_lin_vs_log ||
           d.dB_lin_vs_log != e.dB_lin_vs_log || static_cast<float>(d.Scrollx) != e.Scrollx ||
           static_cast<float>(d.Scrolly) != e.Scrolly || static_cast<float>(d.Zoomy_Filter) != e.Zoomy_Filter ||
           d.Zoomx != e.Zoomx || d.Zoomy != e.Zoomy || d.Analyse_Accuracy != e.Analyse_Accuracy ||
           d.Notes_vs_kHz != e.Notes_vs_kHz || d.Threshold != e.Threshold || d.Edit_Mode != e.Edit_Mode ||
           d.Max_Range != e.Max_Range || d.Min_Range != e.Min_Range || d.Channels != e.Channels ||
           d.Gitter != e.Gitter || d.Number_Figures != e.Number_Figures || d.Mode != e.Mode ||
           (e.Mode != 0 && d.Anal_Frames != e.Anal_Frames);
}

void CDSP1::OnAnalyseWithFilter() {
    displayAnalysis = 0;
    // Without a working project the sample itself stands in as the project measured for, so the
    // first project argument is not null.
    if (noiseSampleProject)
        AnalyseNoiseSampleSpan(Link(), workingProject ? workingProject : noiseSampleProject, noiseSampleProject, 0.0,
                               0, 0, 0, edited.Mode, edited.Resolution, edited.Filter_Precision, &book);
    displayAnalysis = 1;
    command362 = 1;
    // Half the resolution gives the number of bins, 2048 for a resolution of 4096, limited to what
    // the print buffers hold.
    const int32_t bins = std::min<int32_t>(edited.Resolution / 2, kNoisePrintBins);
    if (graphCurve.size() < kNoisePrintBins) graphCurve.assign(kNoisePrintBins, 1.0f);
    float* filter = GetFilterEditorBuffer(Link(), 10, bins * static_cast<int32_t>(sizeof(float)));
    // Uses the analysis made just above, so the order matters. In edit mode 3 the effect's own
    // filter buffer is written, in mode 2 the editor's curve.
    ApplyEditModeToCurve(edited.Edit_Mode, graphCurve.data(), filter, GetDenoiserBuffer(Link(), "Analysebuffer"), bins);
    // The curves changed though no drawing input did.
    DrawGraphNow();
}

void CDSP1::OnNormalizeCurves() {
    const int32_t bins = std::min<int32_t>(edited.Resolution / 2, kNoisePrintBins);
    const float* analysis = GetDenoiserBuffer(Link(), "Analysebuffer");
    if (!analysis) return;
    // The reference spectrum is the processing reference where the engine holds one,
    // else the noise print itself: an empty reference would scale the curve to nothing.
    const float* reference = GetFilterEditorBuffer(Link(), 28, 0);
    double referenceSum = 0.0;
    // A missing reference leaves the sum at 0 and is replaced by the analysis, just like an empty
    // one.
    for (int32_t i = 0; reference && i < bins; ++i) referenceSum += reference[i];
    if (!(referenceSum > 0.0)) reference = analysis;
    for (auto* v : {&graphCurve, &morphStartCurve, &morphEndCurve})
        if (v->size() < kNoisePrintBins) v->assign(kNoisePrintBins, 1.0f);
    float* filter = GetFilterEditorBuffer(Link(), 10, bins * static_cast<int32_t>(sizeof(float)));
    // Mode 2 scales the morph start curve, mode 3 the morph end curve. These pass no ratio, so the
    // filter buffer changes only with the static curve.
    if (edited.Mode == 2)
        NormalizeCurves(morphStartCurve.data(), nullptr, reference, analysis, reference, bins);
    else if (edited.Mode == 3)
        NormalizeCurves(morphEndCurve.data(), nullptr, reference, analysis, reference, bins);
    else
        NormalizeCurves(graphCurve.data(), filter, analysis, analysis, reference, bins);
    DrawGraphNow();
}

// For changes the snapshot cannot see, such as new buffer contents. Clearing `taken` makes
// RedrawIfNeeded mark the graph as dirty, provided the engine has started.
void CDSP1::DrawGraphNow() {
    drawingSnapshot.taken = false;
    RedrawIfNeeded();
    // The graph is painted into the window at once, not only when the window
    // comes to its next paint.
    if (graphDirty && window) PaintGraph(nullptr);
}

// Asks for a repaint but does not paint. The work is left to the next WM_PAINT, so several calls
// in a row cost one drawing.
void CDSP1::RedrawIfNeeded(bool rescale) {
    // A rescale moves the graph's scale (and with it the scroll bar) first.
    if (rescale) {
        drawingSnapshot.taken = false;
        // The scroll bar runs against the graph's scroll value: a Scrollx of 1 gives 9990, one of
        // 1000 gives 0.
        scrollX = static_cast<int32_t>((1000.0f - edited.Scrollx) * 10.0f);
    }
    // Without its working buffers the engine has nothing to show.
    if (!EngineStarted()) return;
    if (!DrawingInputsChanged()) return;
    // Set before the window tests, so a change made without a window is still remembered as
    // undrawn.
    graphDirty = true;
    ++drawingsAsked;
    if (!window) return;
    auto* dlg = dynamic_cast<RtNoiseDialog*>(pw::DialogWindow::FromHandle(window));
    if (!dlg) return;
    // Reaches beyond the graph on all four sides, so that what is drawn around it is repainted
    // too.
    RECT r{dlg->graph.left - 70, dlg->graph.top - 32, dlg->graph.right + 32, dlg->graph.bottom + 70};
    pw::InvalidateRect(window, &r, false);
}

// The painter reads engine buffers, so both the redraw request and the painting wait for this
// state.
bool CDSP1::EngineStarted() const { return engine && engine->StateWord(kStKernelStarted) == 1; }

void CDSP1::DrawGraph(void* dcp) {
    if (dcp) PaintGraph(dcp);
}

// With a device context it paints inside WM_PAINT; with null it draws directly into the window.
// Either way it records the drawing inputs and clears graphDirty at the end, so the next
// RedrawIfNeeded has a state to compare with.
void CDSP1::PaintGraph(void* dcp) {
    auto* dc = static_cast<pg::DC*>(dcp);
    auto* dlg = window ? dynamic_cast<RtNoiseDialog*>(pw::DialogWindow::FromHandle(window)) : nullptr;
    if (!dlg || !EngineStarted()) return;
    const RECT g = dlg->graph;
    // The layout has no extent if it was built before the dialog measured its graph, so it is made
    // up for here.
    if (graphLayout.right == 0 && graphLayout.left == 0) InitGraphLayout();
    CreateNoiseGraphPens();
    FftFilterSettings& st = GetFftFilterSettings();
    // These settings are shared beyond this editor. They are replaced by the edited values for the
    // length of the drawing and put back below; leaving early in between would leak this editor's
    // view into the shared settings.
    const FftFilterSettings kept = st;
    st.Freq_lin_vs_log = edited.Freq_lin_vs_log, st.dB_lin_vs_log = edited.dB_lin_vs_log, st.Gitter = edited.Gitter;
    st.Number_Figures = edited.Number_Figures, st.Edit_Mode = edited.Edit_Mode, st.Mode = edited.Mode;
    st.Drawmode = edited.Drawmode;
    NoiseGraphInput in;
    // The painter is given the full analysis length, twice the bin count, whatever the chosen
    // resolution is.
    in.n = 2 * kNoisePrintBins;
    in.analysis = GetDenoiserBuffer(Link(), "Analysebuffer");
    // The reference of the curve set shown: the static curve, or the morph start or end.
    for (auto* v : {&graphCurve, &morphStartCurve, &morphEndCurve})
        if (v->size() < kNoisePrintBins) v->assign(kNoisePrintBins, 1.0f);
    in.reference = edited.Mode == 2 ? morphStartCurve.data() : edited.Mode == 3 ? morphEndCurve.data() : graphCurve.data();
    in.spectrumMin = Param("SpektrMin"), in.spectrumMax = Param("SpektrMax"), in.ampFactor = Param("ampfaktor");
    // Without a device context of the window's paint, one of the window is taken.
    if (in.analysis) {
        if (dc) DrawNoiseGraph(g.left, g.right, dc, in, 1);
        else DrawNoiseGraphInWindow(g.left, g.right, window, in, 1);
    }
    RecordDrawingInputs();
    DeleteNoiseGraphPens();
    st = kept;
    graphDirty = false;
}

// ---- commands ----

void CDSP1::SetAbsorption(int level) {
    settings.Stren = static_cast<int16_t>(level);
    // Level 1 gives strength 2, level 2 gives 4 and level 3 gives 9.
    settings.Strength = static_cast<int16_t>(level == 1 ? 2 : level == 2 ? 4 : 9);
    char t[64];
    std::snprintf(t, sizeof t, "%f", static_cast<double>(Param("ampfaktor")));
    auto* dlg = window ? dynamic_cast<RtNoiseDialog*>(pw::DialogWindow::FromHandle(window)) : nullptr;
    // The guard keeps the new text from returning through OnEditChange, which would cut the amount
    // to its whole part.
    if (dlg) dlg->filling = true;
    RnText(window, 463, t);
    if (dlg) dlg->filling = false;
}

// Takes the codes 1 to 3. The order counts: the resolution must be in the processing block and the
// book before the sample is measured again, and the curve is built from that measurement.
void CDSP1::SetResolution(int res) {
    settings.Res = static_cast<int16_t>(res);
    edited.Resolution = RnResolutionOf(res);
    if (SpectralFilterParams* q = Processing()) q->Resolution = edited.Resolution;
    UpdateNoisePrintOutdated();
    AnalyseForDisplay(2.0);
    UpdateFilterCurve();
}

// Stores the code in the edited record and the processing block and marks the print as outdated.
// Unlike SetResolution it does not measure again.
void CDSP1::SetPrecision(int32_t code) {
    edited.Filter_Precision = code;
    if (SpectralFilterParams* q = Processing()) q->Filter_Precision = code;
    book.outdated = 1;
    if (code == 8 || code == 3 || code == 4 || code == 10) {
        RnCheck(window, 390, code == 10), RnCheck(window, 392, code == 8);
        RnCheck(window, 391, code == 3), RnCheck(window, 328, code == 4);
    }
}

// Measures the current sample, with displayAnalysis raised only for the length of the call.
// Without a sample it does nothing, so the buffers keep the last measurement.
void CDSP1::AnalyseForDisplay(double seconds) {
    if (!noiseSampleProject) return;
    displayAnalysis = 1;
    AnalyseNoiseSampleSpan(Link(), workingProject ? workingProject : noiseSampleProject, noiseSampleProject, seconds, 0,
                           0, 0, edited.Mode, edited.Resolution, edited.Filter_Precision, &book);
    displayAnalysis = 0;
}

// Turns the measured spectrum into the shown static curve. An analysis value of 0.5 with a Fine
// amount of 20 gives 10. It must run after a measurement and after a change of Fine amount or
// smoothing for the curve to follow.
void CDSP1::UpdateFilterCurve() {
    const float* a = GetDenoiserBuffer(Link(), "Analysebuffer");
    if (a) {
        // The first Resolution / 2 values are the analysis scaled by the Fine amount (as
        // many as the analysis buffer holds); the rest of the curve keeps its values.
        if (graphCurve.size() < static_cast<size_t>(kNoisePrintBins)) graphCurve.resize(kNoisePrintBins, 0.0f);
        const float amp = Param("ampfaktor");
        const int32_t bins = std::clamp<int32_t>(edited.Resolution / 2, 0, kNoisePrintBins);
        for (int32_t i = 0; i < bins; ++i) graphCurve[static_cast<size_t>(i)] = amp * a[i];
        // A smoothing of 0 leaves the raw curve. The smoothing covers the full length, including
        // the part beyond the bins just written.
        if (smoothing[3] > 0) SmoothBlocksInterpolated(graphCurve.data(), 2 * kNoisePrintBins, smoothing[3]);
    }
    RedrawIfNeeded();
}

// Ids 467 and 468 step the level down and up by one, 470 and 469 jump to level 0 and 10. After a
// jump, the next press of either jump button returns to the level from before.
void CDSP1::Zoom(int which) {
    if (which == 467 || which == 468) {
        const float next = zoomLevel + (which == 468 ? 1.0f : -1.0f);
        // Tested before zoomAll is cleared, so a step refused at a limit also leaves the way back
        // from a jump intact.
        if (next < 0.0f || next > 10.0f) return;  // at a limit nothing changes
        zoomAll = 0;
        zoomLevel = next;
    } else if (zoomAll) {
        zoomLevel = savedZoomLevel;
        zoomAll = 0;
    } else {
        savedZoomLevel = zoomLevel;
        zoomLevel = which == 470 ? 0.0f : 10.0f;
        zoomAll = 1;
    }
    // The graph's zoom follows the new level before the rescaled redraw.
    ApplyZoomLevel();
    RedrawIfNeeded(true);
}

// Turns the level into the horizontal zoom. Level 3 gives 300 on axis kind 1 and 2 to the power of
// 3, so 8, on the other; level 10 gives 1024 there and is held at 1000.
void CDSP1::ApplyZoomLevel() {
    zoomLevel = std::clamp(zoomLevel, 0.0f, 1000.0f);
    double z = edited.Freq_lin_vs_log == 1 ? zoomLevel * 100.0 : std::pow(2.0, static_cast<double>(zoomLevel));
    // Level 0 gives a power of 1, which is mapped to 0 so that both kinds of axis start from the
    // same unzoomed value.
    if (edited.Freq_lin_vs_log != 1 && z == 1.0) z = 0.0;
    edited.Zoomx = static_cast<int16_t>(std::clamp(z, 0.0, 1000.0));
}

void CDSP1::PlayStop() {
    if (!workingProject) return;
    ActivateProjekt(workingProject, 0);
    MySpace(workingProject, 0);
}

// Raises unprocessedPlay while playback is being started and drops it straight afterwards. A
// virtual project cannot be played this way itself, so the source of its first selected object
// takes its place.
void CDSP1::PlayOriginal() {
    unprocessedPlay = 1;
    ProjektInfo* pi = workingProject;
    if (pi && RnIsVirtual(pi)) {
        PlayListEntry* o =
            GetRtNoiseEditorServices().firstSelectedObject ? GetRtNoiseEditorServices().firstSelectedObject(pi) : nullptr;
        ProjektInfo* source = o ? o->ple_Source : nullptr;
        // Carries the range over to the source before it is played, since the project that plays
        // is no longer the one the range was set in.
        if (source) MapRangeToObjectSource(source, o, pi);
        pi = source;
    }
    RnPlay(pi);
    unprocessedPlay = 0;
}

void CDSP1::OnOK() {
    UpdateNoisePrintOutdated();
    if (workingProject) ActivateProjekt(workingProject, 0);
    DeleteNoiseGraphPens();
    auto* dlg = window ? dynamic_cast<RtNoiseDialog*>(pw::DialogWindow::FromHandle(window)) : nullptr;
    if (!dlg) return;
    // A failed exchange, such as a Fine value above 100, keeps the dialog open for correction.
    if (!dlg->Exchange()) return;
    dlg->End(pw::IDOK);
}

// Closes without the exchange, so the fields are not checked. Parameters set while the dialog was
// open stay in the effect; nothing here takes them back.
void CDSP1::OnCancel() {
    DeleteNoiseGraphPens();
    if (workingProject) ActivateProjekt(workingProject, 0);
    if (auto* dlg = window ? dynamic_cast<RtNoiseDialog*>(pw::DialogWindow::FromHandle(window)) : nullptr)
        dlg->End(pw::IDCANCEL);
}

// Opens the sub-dialog modeless and disables the editor's OK until it has closed. If the window
// cannot be made, OK stays enabled and RunModal or the destructor deletes the object.
void CDSP1::OnAdvancedSettings() {
    auto* a = new CFFTFILTERSUBCLASSNR(this, engine);
    advanced = a;
    if (!a->Create()) return;  // the editor still remembers the object
    advancedOpen = 1;
    if (HWND ok = Item(pw::IDOK)) pw::EnableWindow(ok, false);
}

// Called by Close before the window goes, and by PostNcDestroy when the window is taken down
// another way. Without it OK would stay disabled.
void CDSP1::OnAdvancedSettingsClosed() {
    advanced = nullptr;
    if (HWND ok = Item(pw::IDOK)) pw::EnableWindow(ok, true);
}

// Takes over a typed value at each keystroke. Only the whole part counts, so "12.7" is stored as
// 12.
void CDSP1::OnEditChange(int id) {
    const std::string text = pw::GetWindowString(Item(id));
    // An empty or non-numeric text reads as 0, so clearing a field stores 0 until something is
    // typed.
    const double v = std::atof(text.c_str());
    switch (id) {
        case 256: smoothing[1] = static_cast<int16_t>(std::trunc(v)); break;
        case 258: smoothing[2] = static_cast<int16_t>(std::trunc(v)); break;
        case 259:
            smoothing[3] = static_cast<int16_t>(std::trunc(v));
            if (applyDefaults == 0) UpdateFilterCurve();
            break;
        case 463: SetParam("ampfaktor", static_cast<float>(std::trunc(v))); break;
        // The whole part of what is typed, as typed: the refresh's own texts never
        // come back here (they are shown under the filling guard).
        case 255: SetParam("mix", static_cast<float>(std::trunc(v))); break;
        default: return;
    }
    RedrawIfNeeded();
}

// Holds the fader position to the range of its setting, then refreshes so that the number field
// beside it follows. The limits match the maxima given to the faders in OnInitDialog.
void CDSP1::OnScroll(int id, int value) {
    switch (id) {
        case kRnFineBar: SetParam("ampfaktor", static_cast<float>(std::clamp(value, 0, 100))); break;
        case kRnMixBar: SetParam("mix", static_cast<float>(std::clamp(value, 0, 40))); break;
        case kRnAttackBar: smoothing[1] = static_cast<int16_t>(std::clamp(value, 0, 100)); break;
        case kRnReleaseBar: smoothing[2] = static_cast<int16_t>(std::clamp(value, 0, 100)); break;
        case kRnSmoothBar:
            smoothing[3] = static_cast<int16_t>(std::clamp(value, 0, 20));
            UpdateFilterCurve();
            break;
        default: return;
    }
    Refresh();
}

// Sorts notifications by code first: typed text, list selection, then button clicks. Other codes
// are ignored.
void CDSP1::OnCommandId(int id, int code) {
    if (code == pw::EN_CHANGE) {
        OnEditChange(id);
        return;
    }
    if (code == pw::CBN_SELCHANGE) {
        HWND c = Item(id);
        // Gives -1 when the list has no selection. The handlers below accept that: no print text
        // is found and no table row is applied.
        const int sel = c ? static_cast<int>(pw::SendMessage(c, pw::CB_GETCURSEL, 0, 0)) : -1;
        if (id == kRnList) {
            printSelected = sel;
            OnNoisePrintSelected();
        } else if (id == kRnNoiseType) {
            settings.Presnoise = static_cast<int16_t>(sel);
            ApplyNoiseTypePreset();
        } else if (id == kRnMaterial) {
            settings.Presaudio = static_cast<int16_t>(sel);
            ApplyNoiseTypePreset();
        }
        return;
    }
    if (code != pw::BN_CLICKED) return;
    auto checked = [&](int i) { return window && pw::IsDlgButtonChecked(window, i) == 1; };
    // Cases that end in `break` go on to the Refresh at the end, because they change values shown
    // in other controls. Cases that return have no more to show, or have done it themselves.
    switch (id) {
        case 491: PlayStop(); return;
        case 189: StoreNoisePrint(); return;
        case 494: PlayOriginal(); return;
        case 389: SaveSetup(); return;
        case 483: LoadSetup(); return;
        case 326: PlayNoisePrint(); return;
        case kRnCapture: CaptureNoisePrint(); break;
        case 386: SetAbsorption(1); return;
        case 320: SetAbsorption(2); return;
        case 321: SetAbsorption(3); return;
        case 485: case 484: edited.Drawmode = static_cast<int16_t>(id == 485 ? 1 : 2); RedrawIfNeeded(); return;
        case 486: case 487: edited.Freq_lin_vs_log = static_cast<int16_t>(id == 486 ? 1 : 2); RedrawIfNeeded(true); break;
        case 488: case 489: edited.dB_lin_vs_log = static_cast<int16_t>(id == 488 ? 1 : 2); RedrawIfNeeded(); return;
        case 381: case 382: case 383: SetResolution(id - 380); break;
        case 384: SetPrecision(8); break;
        case 385: SetPrecision(3); break;
        case 322: SetPrecision(4); break;
        case 390: SetPrecision(10); break;
        case 392: SetPrecision(8); break;
        case 391: SetPrecision(3); break;
        case 328: SetPrecision(4); break;
        case 475: edited.Notes_vs_kHz = 1, rememberedNotes = 0; RedrawIfNeeded(); return;
        case 476: edited.Notes_vs_kHz = 2, rememberedNotes = 1; RedrawIfNeeded(); return;
        case 478: case 479: edited.Edit_Mode = static_cast<int16_t>(id == 478 ? 2 : 3); RedrawIfNeeded(); return;
        case 480: case 481: case 482: edited.Mode = static_cast<int16_t>(id - 479); RedrawIfNeeded(); return;
        case 467: case 468: case 470: case 469: Zoom(id); return;
        case 1009: OnAdvancedSettings(); return;
        case 362: OnAnalyseWithFilter(); return;
        case 373: OnNormalizeCurves(); return;
        case 500: SetParam("bypflag", checked(500) ? 1.0f : 0.0f); return;
        case 501: SetParam("SubBassFilterFlag", checked(501) ? 1.0f : 0.0f); return;
        case 502: SetParam("inversflag", checked(502) ? 1.0f : 0.0f); return;
        default: return;
    }
    Refresh();
}

// ---- noise prints ----

bool CDSP1::FillNoisePrintList() {
    // Adds the prints found on disk to the list and tells whether a "Default" print is among them.
    // Names already listed stay, also when their file has gone.
    const std::string folder = NoisePrintFolder();
    bool hasDefault = false;
    std::vector<std::string> files = plat::os::ListFolderWin(folder, "*.wav");
    // Sorted so that the order does not depend on how the folder is listed. Names already in the
    // list keep their place before new ones.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        const std::string base = RnStem(f);
        if (base == "Default") hasDefault = true;
        // This is the file name of internal captures, which the list offers as "NoisePrint" or
        // "NoisePrint*" instead.
        if (base == "NoiseSample") continue;
        if (std::find(prints.begin(), prints.end(), base) == prints.end()) prints.push_back(base);
    }
    ShowPrintList();
    return hasDefault;
}

// Compares the stem exactly, including upper and lower case, whereas open projects are matched
// without regard to case.
bool CDSP1::NoisePrintFileExists(const std::string& name) {
    const std::string folder = NoisePrintFolder();
    for (const std::string& f : plat::os::ListFolderWin(folder, "*.wav"))
        if (RnStem(f) == name) return true;
    return false;
}

// Adds a name once and selects it. The two names for an internal print exclude each other, so
// adding one removes the other.
void CDSP1::AddNoisePrintName(const std::string& name) {
    auto drop = [&](const char* other) {
        auto it = std::find(prints.begin(), prints.end(), other);
        if (it != prints.end()) prints.erase(it);
    };
    if (name == "NoisePrint") drop("NoisePrint*");
    if (name == "NoisePrint*") drop("NoisePrint");
    // The temporary sample gets no entry of its own; the selection then stays where it was.
    if (name != "NoisePrintSampleTemp" && std::find(prints.begin(), prints.end(), name) == prints.end())
        prints.push_back(name);
    SelectNoisePrintName(name);
}

// An unknown name leaves the selection alone but still rebuilds the visible list.
void CDSP1::SelectNoisePrintName(const std::string& name) {
    auto it = std::find(prints.begin(), prints.end(), name);
    if (it != prints.end()) {
        printSelected = static_cast<int32_t>(it - prints.begin());
        listIndexCache = printSelected;
    }
    ShowPrintList();
}

// Fills the combo box from `prints`, which stays the leading copy. Setting the selection by
// message raises no change notification, so a caller who wants the print loaded must call
// OnNoisePrintSelected as well.
void CDSP1::ShowPrintList() {
    // Removing names can leave the position past the end. An empty list gives -1, which shows no
    // selection.
    if (printSelected >= static_cast<int32_t>(prints.size())) printSelected = static_cast<int32_t>(prints.size()) - 1;
    HWND list = Item(kRnList);
    if (!list) return;
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    for (const std::string& n : prints) pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(n.c_str()));
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(printSelected), 0);
}

// Gives an empty string for a position outside the list; callers treat that as "no print chosen".
std::string CDSP1::SelectedPrintText() const {
    return printSelected >= 0 && printSelected < static_cast<int32_t>(prints.size())
               ? prints[static_cast<size_t>(printSelected)]
               : std::string();
}

void CDSP1::OfferInternalProject() {
    ProjektInfo* internal = FindNoiseSampleProject();
    if (!internal) return;
    // Remembered by text and not by position, since dropping the other internal name moves the
    // entries behind it.
    const std::string keep = SelectedPrintText();
    AddNoisePrintName(internal == g_rnTitledNoisePrint ? "NoisePrint" : "NoisePrint*");
    if (!keep.empty()) SelectNoisePrintName(keep);
}

// Finds the print the effect was last using. A name with a file on disk is opened; failing that,
// measured data still held in the effect is shown as "NoisePrint". With neither, nothing is
// loaded.
void CDSP1::LoadNoisePrintState() {
    listIndexCache = 0;
    const bool hasDefault = FillNoisePrintList();
    char name[260] = {};
    if (Link()) GetNoisePrintName(Link(), "NoisePrintName", name);
    std::string current = name;
    // The effect may ask for "Default" when no such file exists. The name is then replaced by a
    // default print's name and read back from the effect.
    if (!hasDefault && current == "Default") {
        SetNoisePrintName(Link(), "NoisePrintName", GetDefaultNoisePrintName(GetDefaultNoisePrintIndex()));
        GetNoisePrintName(Link(), "NoisePrintName", name);
        current = name;
    }
    // The two internal names are excluded because they stand for a capture or for data in the
    // effect, not for a file of that name.
    if (!current.empty() && NoisePrintFileExists(current) && current != "NoisePrint" && current != "NoisePrint*") {
        if (PlaybackActive && GetMixerProject() != workingProject) AbortPlay(1);
        OfferInternalProject();
        SelectNoisePrintName(current);
        book.currentIndex = printSelected;
        OpenSelectedNoisePrint();
        if (hasDefault && noiseSampleProject) AnalyseNoiseSampleProject();
        return;
    }
    // Both channels are searched for a value other than 0. Buffers that are all zero mean that
    // nothing has been measured.
    const float* a = GetDenoiserBuffer(Link(), "NBQKanal1");
    const float* b = GetDenoiserBuffer(Link(), "NBQKanal2");
    if (!a || !b) return;
    const bool any = std::any_of(a, a + kNoisePrintBins, [](float v) { return v != 0.0f; }) ||
                     std::any_of(b, b + kNoisePrintBins, [](float v) { return v != 0.0f; });
    if (!any) return;
    // The effect holds a measured noise print already.
    AddNoisePrintName("NoisePrint");
    ProjektInfo* internal = FindNoiseSampleProject();
    if (internal && internal != g_rnTitledNoisePrint) {
        AddNoisePrintName("NoisePrint*");
        SelectNoisePrintName("NoisePrint");
    }
    SetNoisePrintName(Link(), "NoisePrintName", "NoisePrint");
    capturedProject = noiseSampleProject;
    // Null means "do not measure": the values now in the effect are copied to the backup as they
    // are, so choosing another print does not lose them.
    BackupNoisePrint(nullptr);
    RestoreNoisePrintBackup();
}

// Loads the print now selected. File prints are opened and measured; the internal print is brought
// back from the Backup parameters and buffers, which keep it while a file print is in use.
void CDSP1::OnNoisePrintSelected() {
    // Stops playback that belongs to another project, such as a sample being listened to, before
    // its sample is exchanged. The working project's own playback goes on.
    if (PlaybackActive && GetMixerProject() != workingProject) AbortPlay(5);
    book.currentIndex = printSelected;
    const std::string text = SelectedPrintText();
    if (!RnSameNoCase(text, "NoisePrint") && !RnSameNoCase(text, "NoisePrint*")) {
        OpenSelectedNoisePrint();
        if (noiseSampleProject) {
            SetNoisePrintName(Link(), "NoisePrintName", RnStem(GetProjektTitle(noiseSampleProject)).c_str());
            AnalyseNoiseSampleProject();
        }
        if (FindNoiseSampleProject()) OfferInternalProject();
    } else {
        // With the capture still open it is measured again and refreshes the backup first. Without
        // it, the backup left from earlier is what gets restored.
        if (ProjektInfo* internal = FindNoiseSampleProject()) {
            capturedProject = noiseSampleProject = internal;
            BackupNoisePrint(internal);
        }
        SetParam("SpektrMin", Param("SpektrMinBackup"));
        SetParam("SpektrMax", Param("SpektrMaxBackup"));
        static const char* const kPairs[3][2] = {
            {"NBQKanal1", "NBQKanal1Backup"}, {"NBQKanal2", "NBQKanal2Backup"}, {"Analysebuffer", "AnalysebufferBackup"}};
        for (const auto& pr : kPairs) {
            float* to = GetDenoiserBuffer(Link(), pr[0]);
            const float* from = GetDenoiserBuffer(Link(), pr[1]);
            if (to && from) std::copy(from, from + kNoisePrintBins, to);
        }
        SetNoisePrintName(Link(), "NoisePrintName", "NoisePrint");
        noiseSampleProject = capturedProject;
        RestoreNoisePrintBackup();
    }
    // Opening a sample may change the active project, so the working one is made active again.
    if (workingProject) ActivateProjekt(workingProject, 0);
}

// Finds or opens the sample file of the selected print and loads the settings stored beside it.
// Measuring is left to the caller.
void CDSP1::OpenSelectedNoisePrint() {
    // Cleared first, so that an early return leaves no sample of the former print behind.
    noiseSampleProject = nullptr;
    const std::string folder = NoisePrintFolder();
    const std::string text = SelectedPrintText();
    if (text.empty()) return;
    const std::string path = folder + text + ".wav";
    ProjektInfo* p = FindOpenProjectByPath(path);
    if (!p && plat::os::FileExists(plat::os::ToLocalPath(path))) p = OpenEffectSampleFile(path, nullptr, 0);
    noiseSampleProject = p;
    noiseSampleName = text;
    CurrentNoiseSampleName = text;
    if (!p || !Link() || folder.empty()) return;
    // The optional companion file has the print's name with the ending .nsa. Without it the
    // effect's parameters stay as they are.
    const std::string additions = plat::os::ToLocalPath(folder + text + ".nsa");
    if (!plat::os::FileExists(additions)) return;
    CAudioEffect* fx = engine->Effect(kSlotDenoiserEffect);
    if (!fx) return;
    static const struct {
        const char* key;
        int32_t id;
    } kKeys[] = {{"NoiseLevel", 0},
                 {"NoiseReduction", 1},
                 {"HumNoiseRatio", 28},
                 {"CamcorderNoiseFlag", 26},
                 {"LanguageOptimizedFlag", 27}};
    for (const auto& k : kKeys) {
        // A key missing from an existing companion file reads as 0, and that 0 is set in the
        // effect.
        const int32_t v = plat::os::GetPrivateProfileInt("NoiseSampleAdditions", k.key, 0, additions);
        // The setter ignores ids the effect does not have and holds values in range.
        fx->SetParameterValue(k.id, static_cast<float>(v), true, true);
    }
}

// Copies a stretch from the range start of the working project into a new internal project and
// makes it the current print. The former capture is closed first, so at most one capture belongs
// to the editor.
void CDSP1::CaptureNoisePrint() {
    ProjektInfo* pi = workingProject;
    if (pi) ActivateProjekt(pi, 0);
    const RtNoiseEditorServices& sv = GetRtNoiseEditorServices();
    if (!pi || (sv.isMidiProject && sv.isMidiProject(pi))) return;
    // Playback of another project is stopped before the close, as it may be the capture itself
    // that plays. The pointers that name the capture are cleared before it is closed.
    if (capturedProject) {
        if (PlaybackActive && GetMixerProject() != pi) AbortPlay(1);
        if (capturedProject == g_rnTitledNoisePrint) g_rnTitledNoisePrint = nullptr;
        if (noiseSampleProject == capturedProject) noiseSampleProject = nullptr;
        CloseProjekt(capturedProject, 0);
        capturedProject = nullptr;
    }
    const int32_t start = pi->pi_RangeInfo.ri_Left;
    int32_t length = CaptureLength();
    // Set before the copy and tested after it: if it has become 0 in between, the copy was broken
    // off.
    KeepRunning = 1;
    ProjektInfo* made = nullptr;
    if (!RnIsVirtual(pi)) {
        made = CreateNoiseSampleProjekt(pi, length);
        if (made) CopyWaveData(pi, made, start, length, 0, 0);
    } else {
        const int32_t track = sv.currentTrackIndex ? sv.currentTrackIndex(pi) : 0;
        PlayListEntry* o = GetObjectAt(pi, track, start);
        if (!o) {
            ShowMessage("No object lies under the range start on the current track: nothing captured.", 0);
        } else {
            double factor = 1.0;
            // The stretch is scaled to the length it takes up in the source: 11025 samples at a
            // factor of 1.5 become 16537.
            if (GetObjectStretchAlgorithm(o) == 1) {
                factor = GetObjectTempoFactor(o, 0);
                length = static_cast<int32_t>(length * factor);
            }
            // Maps the project position to the source. With the range start at 10000, the object
            // at 4000, a factor of 1.5 and a source start of 500 this is 1.5 * 6000 + 500 = 9500.
            const int64_t pos = static_cast<int64_t>(factor * (start - o->ple_StartZeit)) + o->ple_SourceStart;
            ProjektInfo* source = o->ple_Source;
            // The whole stretch must lie inside the source; one that runs past its end makes no
            // sample.
            if (source && pos >= o->ple_SourceStart && pos + length <= source->pi_Length) {
                made = CreateNoiseSampleProjekt(source, length);
                if (made) CopyWaveData(source, made, static_cast<int32_t>(pos), length, 0, 0);
            }
        }
    }
    // A broken-off copy is incomplete, so its project is deleted rather than measured.
    if (made && KeepRunning == 0) {
        CloseAndDeleteProjekt(made);
        made = nullptr;
    }
    KeepRunning = 1;
    if (made) {
        g_rnTitledNoisePrint = made;
        if (sv.resetProjectViews) sv.resetProjectViews(made);
        if (sv.saveIfModified) sv.saveIfModified(made);
        ActivateProjekt(pi, 0);
    }
    // Done also when no sample was made. Both project pointers are then null, and PlayNoisePrint
    // finds nothing to play.
    SelectCapturedNoisePrint();
    capturedProject = noiseSampleProject = made;
    book.currentIndex = printSelected;
    if (PlaybackActive && GetMixerProject() != pi) AbortPlay(1);
    // Measures the new sample and keeps the result in the backup, from which OnNoisePrintSelected
    // can return to it later.
    if (made) BackupNoisePrint(made);
}

// Puts the name in the list and in the effect, so that PlayNoisePrint takes the captured project
// and not a file.
void CDSP1::SelectCapturedNoisePrint() {
    AddNoisePrintName("NoisePrint");
    SetNoisePrintName(Link(), "NoisePrintName", "NoisePrint");
}

// Offers to save the capture under a proposed name and then lists the folder again, so that a
// print stored there appears. Without a capture only the list is renewed.
void CDSP1::StoreNoisePrint() {
    if (capturedProject) {
        const RtNoiseEditorServices& sv = GetRtNoiseEditorServices();
        std::string proposed = std::string(capturedProject->pi_Folder) + "PrivateNoisePrintSample.hdp";
        if (sv.saveProjectAs) sv.saveProjectAs(capturedProject, proposed.c_str());
        if (workingProject) ActivateProjekt(workingProject, 0);
    }
    listIndexCache = 0;
    FillNoisePrintList();
}

// Decides by the name stored in the effect, not by the list: "NoisePrint" plays the capture,
// another name plays the file of the selected entry.
void CDSP1::PlayNoisePrint() {
    char name[260] = {};
    if (Link()) GetNoisePrintName(Link(), "NoisePrintName", name);
    if (std::strcmp(name, "NoisePrint") == 0) {
        RnPlay(capturedProject);
        return;
    }
    OpenSelectedNoisePrint();
    ProjektInfo* pi = noiseSampleProject;
    if (pi && RnIsVirtual(pi)) {
        PlayListEntry* o =
            GetRtNoiseEditorServices().firstSelectedObject ? GetRtNoiseEditorServices().firstSelectedObject(pi) : nullptr;
        // A virtual sample project is played through the source of its first selected object, as
        // in PlayOriginal. Without one nothing plays.
        pi = o ? o->ple_Source : nullptr;
    }
    RnPlay(pi);
}

// Measures the current sample into the effect's buffers through a bridge that exists only for this
// call, then rebuilds and paints the curve. The curve is rebuilt even when the bridge could not be
// made.
void CDSP1::AnalyseNoiseSampleProject() {
    CAudioEffect* fx = engine ? engine->Effect(kSlotDenoiserEffect) : nullptr;
    if (!fx || !noiseSampleProject) return;
    auto* bridge = new (std::nothrow) DSPA_NoiseReductionInterface(fx);
    if (bridge && bridge->IsValid()) {
        bridge->SetDenoiser(fx);
        // A chosen or captured sample is always measured; the averaged spectrum of
        // its prints is kept in the editor's book.
        NoisePrintBook measured;
        measured.force = 1;
        bridge->AnalyseNoiseSample(workingProject ? workingProject : noiseSampleProject, noiseSampleProject, 0, 0, 0,
                                   1, edited.Resolution, edited.Filter_Precision, &measured);
        // Only the averaged spectrum is taken from the local book. The editor's own record of
        // resolution, precision and outdated state is not touched.
        book.averaged = std::move(measured.averaged);
    }
    delete bridge;
    UpdateFilterCurve();
    DrawGraphNow();
}

// Copies the live print to the backup. With a project it is measured first, so that the copy holds
// the new sample; with null the values present are copied.
void CDSP1::BackupNoisePrint(ProjektInfo* project) {
    if (project) {
        noiseSampleProject = project;
        AnalyseNoiseSampleProject();
    }
    SetParam("SpektrMinBackup", Param("SpektrMin"));
    SetParam("SpektrMaxBackup", Param("SpektrMax"));
    static const char* const kPairs[3][2] = {
        {"NBQKanal1Backup", "NBQKanal1"}, {"NBQKanal2Backup", "NBQKanal2"}, {"AnalysebufferBackup", "Analysebuffer"}};
    for (const auto& pr : kPairs) {
        float* to = GetDenoiserBuffer(Link(), pr[0]);
        const float* from = GetDenoiserBuffer(Link(), pr[1]);
        // A buffer that is missing on either side is skipped without harm to the other pairs.
        if (to && from) std::copy(from, from + kNoisePrintBins, to);
    }
}

// Brings back the shown spectrum and its range, then the curve made from them. The NBQKanal
// buffers are not copied here; OnNoisePrintSelected does that.
void CDSP1::RestoreNoisePrintBackup() {
    float* a = GetDenoiserBuffer(Link(), "Analysebuffer");
    const float* b = GetDenoiserBuffer(Link(), "AnalysebufferBackup");
    if (!a) return;
    SetParam("SpektrMax", Param("SpektrMaxBackup"));
    SetParam("SpektrMin", Param("SpektrMinBackup"));
    if (b) std::copy(b, b + kNoisePrintBins, a);
    UpdateFilterCurve();
    DrawGraphNow();
}

// Looks up the selected print among the known projects and measures it again after a restart of
// the engine. It opens no file, so a print that is not found leaves noiseSampleProject null and
// AnalyseForDisplay without work.
void CDSP1::ReloadNoiseSample() {
    const std::string text = SelectedPrintText();
    ProjektInfo* p = text.empty() ? nullptr : FindProjekt(text.c_str(), 1, 0, nullptr);
    noiseSampleProject = p;
    noiseSampleName = text;
    CurrentNoiseSampleName = text.empty() ? std::string("NoiseSample") : text;
    // The engine starts again at the resolution and precision now in force.
    if (engine) DSPA_Reinit(engine);
    // Must come after the restart, as the measurement belongs to the resolution and precision the
    // engine has just taken up.
    AnalyseForDisplay(2.0);
    UpdateFilterCurve();
    DrawGraphNow();
}

// ---- setups and noise types ----

void CDSP1::ApplyNoiseTypePreset() {
    // Applies the table row for the chosen noise type and material. Without a valid pair the
    // settings stay, but the rest of the update still runs.
    NoiseTypeRow row{};
    if (GetNoiseTypeRow(settings.Presnoise, settings.Presaudio, &row)) {
        settings.Res = row.Res, settings.Stren = row.Stren, settings.Strength = row.Strength;
        settings.StrengthFine = row.StrengthFine;
        smoothing[3] = row.Smooth, smoothing[1] = row.Attack, smoothing[2] = row.Release;
        SetParam("mix", row.mix);
        // The table holds no precision; each valid preset uses code 8.
        edited.Filter_Precision = 8;
        smoothing[9] = -65, smoothing[13] = 0;
    }
    AfterSettingsLoaded();
}

// The common end of choosing a preset and loading a setup. It passes the new values on to the
// processing block before the sample is reloaded, since the engine is restarted there.
void CDSP1::AfterSettingsLoaded() {
    if (const int32_t n = RnResolutionOf(settings.Res)) edited.Resolution = n;
    if (SpectralFilterParams* q = Processing()) {
        q->Resolution = edited.Resolution;
        q->Filter_Precision = edited.Filter_Precision;
    }
    displayedMix = static_cast<int32_t>(Param("mix")) == 40 ? 100 : static_cast<int32_t>(Param("mix"));
    Refresh();
    UpdateNoisePrintOutdated();
    ReloadNoiseSample();
}

// Writes the settings as keys of one section. The calls are chained, so the first failed write
// stops the rest and gives false; keys before it remain written.
bool CDSP1::WriteSetup(const std::string& path) {
    const char* s = "Denoising";
    auto put = [&](const char* key, int32_t v) {
        return plat::os::WritePrivateProfileString(s, key, std::to_string(v).c_str(), path);
    };
    // One precision goes under two keys, PrecisionRT and Precision, and ReadSetup reads both.
    bool ok = put("Presaudio", settings.Presaudio) && put("Presnoise", settings.Presnoise) &&
              put("PrecisionRT", edited.Filter_Precision) && put("Precision", edited.Filter_Precision) &&
              put("StrengthFine", settings.StrengthFine) && put("Strength", settings.Strength) &&
              put("Stren", settings.Stren) && put("Res", settings.Res) && put("Attack", smoothing[1]) &&
              put("Release", smoothing[2]) && put("Smooth", smoothing[3]) &&
              put("MixQor50", static_cast<int32_t>(Param("mix"))) && put("Histo", edited.Drawmode) &&
              put("Scalex", edited.Freq_lin_vs_log) && put("Scaley", edited.dB_lin_vs_log);
    return ok;
}

// Reads a setup into the editing state. It applies nothing to the engine's resolution and shows
// nothing; AfterSettingsLoaded has to follow.
bool CDSP1::ReadSetup(const std::string& path) {
    const char* s = "Denoising";
    auto get = [&](const char* key, int32_t def) { return plat::os::GetPrivateProfileInt(s, key, def, path); };
    // Values outside a setting's range keep the reading default.
    auto in = [](int32_t v, int32_t lo, int32_t hi, int32_t def) { return v >= lo && v <= hi ? v : def; };
    auto precision = [](int32_t v, int32_t def) { return v == 3 || v == 4 || v == 8 || v == 10 ? v : def; };
    settings.Presaudio = static_cast<int16_t>(in(get("Presaudio", 1), 0, 4, 1));
    settings.Presnoise = static_cast<int16_t>(in(get("Presnoise", 1), 0, 6, 1));
    // The fallback 1 is not a valid precision, so a missing key keeps the value in force. As
    // Precision is read second, it wins when both keys are valid.
    edited.Filter_Precision = precision(get("PrecisionRT", 1), edited.Filter_Precision);
    edited.Filter_Precision = precision(get("Precision", 1), edited.Filter_Precision);
    settings.StrengthFine = static_cast<int16_t>(in(get("StrengthFine", 0), -100, 100, 0));
    fine = settings.StrengthFine;
    settings.Strength = static_cast<int16_t>(in(get("Strength", 4), 0, 100, 4));
    settings.Stren = static_cast<int16_t>(in(get("Stren", 2), 1, 3, 2));
    // Not limited here: RnResolutionOf gives 0 for an unknown code, and AfterSettingsLoaded then
    // keeps the former resolution.
    settings.Res = static_cast<int16_t>(get("Res", 2));
    smoothing[3] = static_cast<int16_t>(in(get("Smooth", 1), 0, 20, 1));
    smoothing[2] = static_cast<int16_t>(in(get("Release", 10), 0, 100, 10));
    SetParam("mix", static_cast<float>(in(get("MixQor50", 40), 0, 40, 40)));
    // 999 serves as the mark for "key not present". A file that has a "Mix" key gets the full mix
    // of 40, whatever MixQor50 says.
    if (get("Mix", 999) != 999) SetParam("mix", 40.0f);
    smoothing[1] = static_cast<int16_t>(in(get("Attack", 1), 0, 100, 1));
    edited.Drawmode = static_cast<int16_t>(in(get("Histo", 1), 1, 2, 1));
    edited.Freq_lin_vs_log = static_cast<int16_t>(in(get("Scalex", 1), 1, 2, 1));
    edited.dB_lin_vs_log = static_cast<int16_t>(in(get("Scaley", 2), 1, 2, 2));
    return true;
}

// A cancelled file dialog leaves the settings as they were.
void CDSP1::LoadSetup() {
    pw::FileDialogRequest r;
    r.owner = window;
    r.title = LoadResString(203, "Name for Effect Setup File...");
    r.folder = FxPresetProgramFolder() + "fx-preset\\";
    r.fileName = "Setup.nrd";
    r.filter = kRnSetupFilter;
    if (!pw::RunFileDialog(r)) return;
    ReadSetup(plat::os::ToLocalPath(r.path));
    AfterSettingsLoaded();
}

void CDSP1::SaveSetup() {
    pw::FileDialogRequest r;
    r.save = true;
    r.owner = window;
    r.title = LoadResString(203, "Name for Effect Setup File...");
    r.folder = FxPresetProgramFolder() + "fx-preset\\";
    r.fileName = "Setup.nrd";
    r.filter = kRnSetupFilter;
    if (!pw::RunFileDialog(r)) return;
    std::string path = r.path;
    const size_t slash = path.find_last_of('\\'), dot = path.find_last_of('.');
    // Adds the ending only when the file name itself has no dot. A dot in a folder name does not
    // count: "my.sets\Hum" becomes "my.sets\Hum.nrd", while "Hum.txt" stays.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".nrd";
    WriteSetup(plat::os::ToLocalPath(path));
}

// ---- the modal run ----

int32_t CDSP1::RunModal(EditorRequest*) {
    // Lives only for this call, so the window handle is cleared as soon as the modal loop ends;
    // later calls then run windowless.
    RtNoiseDialog dlg(this);
    const intptr_t r = dlg.DoModal();
    window = nullptr;
    // The advanced settings do not outlive the editor's window.
    if (advanced) {
        // Usually the sub-dialog has gone along with its parent window. This catches one that is
        // left, such as an object whose window could not be created. The owner is cleared so that
        // its cleanup does not call back here.
        CFFTFILTERSUBCLASSNR* a = advanced;
        advanced = nullptr;
        a->owner = nullptr;
        if (a->window && a->window->Handle()) a->window->DestroyWindow();
        else delete a;
    }
    advancedOpen = 0;
    // 1 stands for OK and 2 for every other ending. RnOpenEditor also gives 2 when there is no
    // editor.
    return r == pw::IDOK ? 1 : 2;
}

// Builds the controls first and loads the editor's state last, because InitEditorState reads the
// graph rectangle and LoadNoisePrintState fills the print list.
bool RtNoiseDialog::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    // From here on the editor's Item, Refresh and painting methods reach this dialog.
    ed_->window = Handle();
    // At least 270 pixels high, the top edge kept.
    RECT wr{};
    pw::GetWindowRect(Handle(), &wr);
    if (wr.bottom - wr.top < 270) pw::MoveWindow(Handle(), wr.left, wr.top, wr.right - wr.left, 270, false);
    // Added in array order, since the selected position is used directly as a table index.
    for (const char* t : kRnNoiseTypes) pw::SendMessage(Item(kRnNoiseType), pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    for (const char* t : kRnMaterials) pw::SendMessage(Item(kRnMaterial), pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    // The same upper limits as in OnScroll; the mix ends at 40, not at 100.
    const int maxima[5] = {100, 40, 100, 100, 20};  // Fine, Mix, Attack, Release, Smooth
    for (int i = 0; i < 5; ++i) {
        faders[i].AttachDlgItem(Handle(), kRnFineBar + i);
        faders[i].Create(kRnFineBar + i, maxima[i], 20, 0, 0, Handle(), 578, 577, 573, 148, 0, static_cast<COLORREF>(-1));
    }
    // The real-time editor shows the capture button; the offline dialog's own controls stay hidden.
    // It takes the place of the offline dialog's "Extended options...".
    if (HWND c = Item(kRnCapture)) {
        pw::SetWindowText(c, "Capture Noise Print");
        pw::MoveWindow(c, 326, 574, 170, 26, false);
        pw::ShowWindow(c, pw::SW_SHOW);
    }
    pw::ShowWindow(Item(4054), pw::SW_HIDE);
    pw::ShowWindow(Item(4144), pw::SW_HIDE);
    pw::SetWindowText(Item(189), "Store Print");
    if (HWND g = Item(kRnGraph)) {
        RECT r{};
        pw::GetWindowRect(g, &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        // The rectangle is measured on the screen, but painting and invalidating work in client
        // coordinates.
        pw::ScreenToClient(Handle(), &a);
        pw::ScreenToClient(Handle(), &b);
        graph = RECT{a.x, a.y, b.x, b.y};
    } else {
        graph = RECT{0, 10, 0, 10};
    }
    pw::CheckDlgButton(Handle(), 302, ed_->createCopy);
    // The order is fixed: the state is reset, then the print is found and loaded, then the curve
    // is built, and at last the controls show the result.
    ed_->InitEditorState();
    ed_->LoadNoisePrintState();
    ed_->UpdateFilterCurve();
    ed_->Refresh();
    return true;
}

// Drops notifications raised by Refresh, gives OK and Cancel to the base class and passes the rest
// to the editor. The Create Copy box is kept here, as OnCommandId does not know it.
bool RtNoiseDialog::OnCommand(int id, int code, HWND control) {
    if (filling) return true;
    if (id == pw::IDOK || id == pw::IDCANCEL || id == 57670) return CBK_BeautyDialog::OnCommand(id, code, control);
    if (id == 302 && code == pw::BN_CLICKED) {
        ed_->createCopy = pw::IsDlgButtonChecked(Handle(), 302) == 1 ? 1 : 0;
        return true;
    }
    ed_->OnCommandId(id, code);
    return true;
}

intptr_t RtNoiseDialog::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    intptr_t brush = 0;
    if (ColourSectionHeading(msg, w, l, {881, 973, 983, 987}, &brush)) {
        *handled = true;
        return brush;
    }
    if (msg == kMsgFaderVScroll) {
        const int id = static_cast<int>(w);
        // The message carries the fader's id in w and its position in l. It is consumed during a
        // refresh too, but then does not reach OnScroll.
        if (!filling && id >= kRnFineBar && id <= kRnSmoothBar) ed_->OnScroll(id, static_cast<int>(l));
        *handled = true;
        return 0;
    }
    if (msg == pw::WM_PAINT) {
        // Runs before BeginPaint, so a region it invalidates in this window is settled by the same
        // paint and does not call for another one.
        ed_->Refresh();
        pw::PAINTSTRUCT ps;
        pg::HDC dc = pw::BeginPaint(Handle(), &ps);
        ed_->DrawGraph(dc);
        pw::EndPaint(Handle(), &ps);
        *handled = true;
        return 0;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// ---------------------------------------------------------------------------
// The advanced settings.

CFFTFILTERSUBCLASSNR::CFFTFILTERSUBCLASSNR(CDSP1* parent, DSPA_Engine* e) : owner(parent), engine(e) {}
// Used when the object goes before its window. Both links are cut before the window is destroyed,
// so PostNcDestroy finds no owner and does not delete this object again.
CFFTFILTERSUBCLASSNR::~CFFTFILTERSUBCLASSNR() {
    if (!window) return;
    RtAdvancedWindow* w = window;
    window = nullptr;
    w->owner_ = nullptr;
    if (w->Handle()) w->DestroyWindow();  // the window object deletes itself
    else delete w;
}

HWND CFFTFILTERSUBCLASSNR::Handle() const { return window ? window->Handle() : nullptr; }

// On failure no window is left behind and the object itself stays alive; the caller decides what
// becomes of it.
bool CFFTFILTERSUBCLASSNR::Create() {
    // The pointer must be set before the window is created: OnInitDialog runs during the creation
    // and calls Refresh, which returns at once without it.
    window = new RtAdvancedWindow(this, owner ? owner->window : nullptr);
    if (!window->Create() || !window->Handle()) {
        delete window;
        window = nullptr;
        return false;
    }
    pw::ShowWindow(window->Handle(), pw::SW_SHOW);
    return true;
}

void CFFTFILTERSUBCLASSNR::Close() {
    // A re-initialised editor cleared the flag: the sub-dialog stays open.
    if (!owner || !owner->advancedOpen) return;
    // Kept in a local variable because this object is deleted while its window is destroyed; the
    // last assignment must not go through a member.
    CDSP1* o = owner;
    // Lets go of the editor first, so that PostNcDestroy finds the link cleared and does not
    // repeat this step.
    if (o->advanced == this) o->OnAdvancedSettingsClosed();
    if (window && window->Handle()) {
        window->DestroyWindow();  // this object goes with its window
        o->advancedOpen = 0;
    }
}

bool RtAdvancedWindow::OnInitDialog() {
    pw::DialogWindow::OnInitDialog();
    static const char* const kLengths[] = {"256", "512", "1024", "2048", "4096", "8192", "16384", "32768"};
    for (const char* t : kLengths) pw::SendMessage(Item(350), pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
    // Frame counts 1 to 60, so the count is the list position plus one.
    for (int i = 1; i <= 60; ++i) {
        const std::string t = std::to_string(i);
        pw::SendMessage(Item(351), pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t.c_str()));
    }
    // The real-time editor's advanced settings store no setup files.
    for (int id : {483, 389}) pw::ShowWindow(Item(id), pw::SW_HIDE);
    if (owner_ && owner_->owner) {
        ProjektInfo* pi = owner_->owner->workingProject;
        SampleInfo* si = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
        // Must come before the test below, which spares the channel button that is marked.
        owner_->Refresh();
        // With a single-channel first track only the marked channel button stays usable.
        if (pi && pi->pi_Mode == 1 && si && si->si_Channels == 1)
            for (int id : {353, 354, 355})
                if (pw::IsDlgButtonChecked(Handle(), id) != 1) pw::EnableWindow(Item(id), false);
    }
    return true;
}

// Shows the editor's edited record; this window keeps no values of its own. The filling flag stops
// the texts set here from coming back through OnCommandId.
void CFFTFILTERSUBCLASSNR::Refresh() {
    if (!window || !owner) return;
    window->filling = true;
    HWND d = window->Handle();
    const SpectralFilterParams& p = owner->edited;
    char t[32];
    auto edit = [&](int id, int v) {
        std::snprintf(t, sizeof t, "%d", v);
        RnText(d, id, t);
    };
    edit(337, p.Threshold), edit(346, p.Max_Range), edit(347, p.Min_Range), edit(365, p.Anal_Frames);
    pw::SendMessage(window->Item(350), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(owner->resolutionListIndex), 0);
    // Position 0 stands for one frame; the lower limit keeps a count of 0 from becoming -1, which
    // would clear the selection.
    pw::SendMessage(window->Item(351), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(std::max(p.Anal_Frames - 1, 0)), 0);
    auto on = [&](int id, bool v) {
        if (v) RnCheck(d, id, true);
    };
    on(326, p.Analyse_Accuracy == 1), on(327, p.Analyse_Accuracy == 2);
    on(160, p.Analyse_Precision == 0), on(161, p.Analyse_Precision == 1);
    for (int m = 1; m <= 4; ++m) on(374 + m, p.Morph_Mode == m);
    on(400, p.Filter_Precision == 8), on(373, p.Filter_Precision == 8);
    on(401, p.Filter_Precision == 3), on(363, p.Filter_Precision == 3);
    on(402, p.Filter_Precision == 4), on(374, p.Filter_Precision == 4);
    on(362, p.Filter_Precision == 10);
    for (int c = 1; c <= 3; ++c) on(352 + c, p.Channels == c);
    on(358, p.Gitter == 1), on(359, p.Gitter == 2);
    on(360, p.Number_Figures == 1), on(361, p.Number_Figures == 2), on(159, p.Number_Figures == 3);
    window->filling = false;
}

// Writes straight into the editor's edited record, so changes hold at once and closing the window
// takes nothing back.
void CFFTFILTERSUBCLASSNR::OnCommandId(int id, int code) {
    if (!owner) return;
    SpectralFilterParams& p = owner->edited;
    // Precision goes to the edited record and to the engine's block. The other settings here
    // change only the edited record.
    auto both = [&](int32_t code2) {
        p.Filter_Precision = code2;
        if (SpectralFilterParams* q = owner->Processing()) q->Filter_Precision = code2;
    };
    if (code == pw::EN_CHANGE) {
        // Cut to nine characters, because nine digits still fit in an int and a longer number
        // might overflow in atoi.
        const std::string text = pw::GetWindowString(window ? window->Item(id) : nullptr).substr(0, 9);
        const int v = std::atoi(text.c_str());
        switch (id) {
            case 337: p.Threshold = static_cast<int16_t>(v); break;
            case 346: p.Max_Range = static_cast<int16_t>(v), owner->RedrawIfNeeded(); break;
            case 347: p.Min_Range = static_cast<int16_t>(v), owner->RedrawIfNeeded(); break;
            case 336: p.Analyse_Precision = static_cast<int16_t>(v); break;
            case 365: p.Anal_Frames = static_cast<int16_t>(v), owner->ApplyZoomLevel(); break;
            default: break;
        }
        return;
    }
    if (code == pw::CBN_SELCHANGE) {
        HWND c = window ? window->Item(id) : nullptr;
        const int sel = c ? static_cast<int>(pw::SendMessage(c, pw::CB_GETCURSEL, 0, 0)) : -1;
        // The position is one below the count: position 4 gives 5 frames. The resolution is also
        // set again from the remembered list position.
        if (id == 351 && sel >= 0) {
            p.Anal_Frames = static_cast<int16_t>(sel + 1);
            p.Resolution = 1 << (owner->resolutionListIndex + 8);
        } else if (id == 350 && sel >= 0) {
            owner->resolutionListIndex = static_cast<int16_t>(sel);
            // Position 0 gives 256, position 3 gives 2048 and position 7 gives 32768, in step with
            // the texts from OnInitDialog.
            p.Resolution = 1 << (sel + 8);  // the edited record only
        }
        if (sel >= 0 && (id == 350 || id == 351)) owner->ApplyZoomLevel();
        Refresh();
        return;
    }
    if (code != pw::BN_CLICKED) return;
    // Buttons of a group mostly have consecutive ids, and the value is the id less a base: 354
    // gives Channels 2, 161 gives Analyse_Precision 1, 378 gives Morph_Mode 4.
    switch (id) {
        // Close may delete this object, so nothing may follow the call but the return.
        case 2: case 1: Close(); return;
        case 160: case 161: p.Analyse_Precision = static_cast<int16_t>(id - 160), owner->ApplyZoomLevel(); return;
        case 326: case 327: p.Analyse_Accuracy = static_cast<int16_t>(id - 325), owner->ApplyZoomLevel(); return;
        case 353: case 354: case 355: p.Channels = static_cast<int16_t>(id - 352), owner->ApplyZoomLevel(); return;
        case 363: both(3); return;
        case 374: both(4); return;
        case 373: both(8); return;
        case 362: both(10); return;
        case 400: case 401: both(8); return;
        case 402: both(3); return;
        case 403: both(4); return;
        case 358: case 359: p.Gitter = static_cast<int16_t>(id - 357); owner->RedrawIfNeeded(); return;
        case 360: case 361: p.Number_Figures = static_cast<int16_t>(id - 359); owner->RedrawIfNeeded(); return;
        case 159: p.Number_Figures = 3; owner->RedrawIfNeeded(); return;
        case 375: case 376: case 377: case 378: p.Morph_Mode = static_cast<int16_t>(id - 374); return;
        default: return;
    }
}

// ---------------------------------------------------------------------------
// Wiring.

CDSP1* GetNoiseEditor(DSPA_Engine* e) {
    if (!e) return nullptr;
    // Each engine keeps its own editor in a slot. It is made on first use and found again later,
    // so lists, selection and settings survive between openings.
    if (auto* ed = dynamic_cast<CDSP1*>(e->Editor(kSlotNoiseReductionEditor))) return ed;
    auto* ed = new (std::nothrow) CDSP1(e);
    if (!ed) return nullptr;
    e->SetEditor(kSlotNoiseReductionEditor, ed);
    return ed;
}

// Returns null for a null bridge as well as for one of another type, since the cast of either
// fails.
CDSP1* GetNoiseEditorOfBridge(DSPA_AECInterface* bridge) {
    auto* b = dynamic_cast<DSPA_BridgeBase*>(bridge);
    return b ? GetNoiseEditor(b->GetEngine()) : nullptr;
}

namespace {

// A missing engine or editor is reported as 2, the same as a cancelled dialog.
int32_t RnOpenEditor(DSPA_Engine* e, EditorRequest* request) {
    CDSP1* ed = GetNoiseEditor(e);
    return ed ? ed->RunModal(request) : 2;
}

// The denoiser's first look at its noise prints: the editor is prepared without a
// window and loads the list, the "removed noise only" setting kept as it was.
void RnPrepareNoisePrints(DSPA_AECInterface* bridge) {
    CDSP1* ed = GetNoiseEditorOfBridge(bridge);
    if (!ed) return;
    const bool removedOnly = ed->IsRemovedNoiseOnly();
    ed->InitEditorState();
    ed->LoadNoisePrintState();
    ed->SetRemovedNoiseOnly(removedOnly);
}

// Gives the list position, or -1 without an editor, the same value an empty selection has.
int32_t RnSelection(DSPA_AECInterface* bridge) {
    CDSP1* ed = GetNoiseEditorOfBridge(bridge);
    return ed ? ed->printSelected : -1;
}

const char* RnNameAt(DSPA_AECInterface* bridge, int32_t position) {
    CDSP1* ed = GetNoiseEditorOfBridge(bridge);
    if (!ed || position < 0 || position >= static_cast<int32_t>(ed->prints.size())) return nullptr;
    // Points into the editor's list, so it holds only until that list changes; a caller that needs
    // it longer must copy it.
    return ed->prints[static_cast<size_t>(position)].c_str();
}

// Does by program what a choice in the combo box does. An invalid position changes nothing.
void RnSelect(DSPA_AECInterface* bridge, int32_t position) {
    CDSP1* ed = GetNoiseEditorOfBridge(bridge);
    if (!ed || position < 0 || position >= static_cast<int32_t>(ed->prints.size())) return;
    ed->printSelected = position;
    ed->ShowPrintList();
    // Called explicitly because setting the list's selection does not notify the dialog.
    ed->OnNoisePrintSelected();
}

}  // namespace

// Puts this editor's functions into the two hook tables, through which other code opens it and
// walks through its noise prints. Calling it again stores the same functions once more.
void InstallRealtimeNoiseEditor() {
    GetNoiseEditorHooks().openNoiseEditor = RnOpenEditor;
    EffectHostHooks& h = GetEffectHostHooks();
    h.PrepareNoisePrints = RnPrepareNoisePrints;
    h.GetNoisePrintSelection = RnSelection;
    h.GetNoisePrintNameAt = RnNameAt;
    h.SelectNoisePrint = RnSelect;
}
