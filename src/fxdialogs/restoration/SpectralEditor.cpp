// The real-time spectral editor: frame, graph controls and freehand curve,
// presets, and the vocoder's controls and carrier.
#include "fxdialogs/restoration/SpectralEditor.h"
#include "fxdialogs/restoration/ObjectSpectrum.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectHostHooks.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/spectral/SpectralEditorDisplay.h"
#include "DSP/spectral/SpectralGraphPainters.h"
#include "DSP/restore/SpectralGraph.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/render/ChannelEffects.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "ui/controls/BK_Library.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/FxPresets.h"
#include "engine/signal/Surround.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "mixer/MixerWindow.h"
#include "mixer/routing/MixerSends.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "ui/controls/input/BK_PointField.h"
#include "platform/os/files/File.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/open/EffectSampleFile.h"
#include "storage/open/OpenProjects.h"
#include "ui/StringPathUtils.h"
#include "ui/controls/dialog/BK_DialogSkin.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// Ids of the dialog templates' controls. A template need not have all of them, so code here tests
// what Item(id) gives or sends to a control known to belong to the mode. kSeVolEdit and
// kSeVocVolEdit both show the output level, parameter 7, which is why level changes are written to
// both.
constexpr int kSeGraph = 509, kSeVolFader = 767, kSeVolEdit = 468, kSeVocVolEdit = 4076, kSeYFader = 1127,
              kSeFilterFader = 1128, kSeXFader = 1129, kSeAbsFader = 984, kSeAbsEdit = 467, kSeRedFader = 985,
              kSeRedEdit = 498, kSeOverlap = 935, kSePresets = 981, kSeCarrierList = 319, kSeMeter = 835,
              kSeSampleFader = 4070, kSeNoiseFader = 4069, kSeSampleEdit = 4074, kSeNoiseEdit = 4072;
constexpr uintptr_t kSeTimer = 1;
constexpr int32_t kSeMinimumHeight = 270;  // pixels of the dialog's stored normal position
// A knob's own position message: the word parameter carries the control id and the long parameter
// the new position. OnMessage hands both to OnKnob unchanged.
constexpr UINT kSeKnobMessage = 0x9004;

// The remembered folders of Save and Load: FFT filter, dehisser, vocoder.
std::string g_seFolders[3];
// The skin's folder when not the program's (tests).
std::string g_seBitmapsFolder;

// What sets the modes apart on disk: the preset's extension, the extension of the curve file
// beside it, the text that marks a preset of the mode, the profile section its keys stand in, and
// the name proposed on saving. The mark has no closing bracket, so "[Vocoder" is found in
// "[Vocoder-Parameter]".
struct SeModeInfo {
    const char* ext;
    const char* curveExt;
    const char* tag;
    const char* section;
    const char* proposed;
};
// Indexed by Mode() itself, 1 to 3. Row 0 only fills the place of "no mode" so that no index has
// to be shifted. The remembered folders have no such row and are indexed by Mode() - 1.
const SeModeInfo kSeModes[4] = {{"", "", "", "", ""},
                                {"frf", "frfx", "[FFT-Filter", "FFT-Filter-Parameter", "Setup.frf"},
                                {"deh", "dehx", "[Dehisser", "Dehisser", "Setup.deh"},
                                {"voc", "vocx", "[Vocoder", "Vocoder-Parameter", "Setup.voc"}};

// Compares byte by byte, so strings of different length are unequal at once. The casts to unsigned
// char are needed because tolower is undefined for the negative values a plain char can hold.
bool SeNoCaseEq(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool SeEndsWithNoCase(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && SeNoCaseEq(s.substr(s.size() - end.size()), end);
}

// Both slash kinds count as separators. SeFolderOf keeps the separator and SeFileName starts
// behind it, so the two parts put together give the path again: "a\b.frf" splits into "a\" and
// "b.frf". A bare name has an empty folder.
std::string SeFileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string SeFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
// Cuts at the last dot only, so "warm.old.frf" becomes "warm.old". It expects a file name without
// its folder, because a dot in a folder name would be taken for the extension's.
std::string SeStem(const std::string& file) {
    const size_t dot = file.find_last_of('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}
std::string SeLocal(const std::string& win) { return plat::os::ToLocalPath(win); }

// The value arrives as a double whatever the format says. A "%d" would then read an argument of
// the wrong type, so that case is converted to int first, which drops the fraction. A format must
// hold exactly one conversion, and the result is cut at 63 characters.
std::string SeFormat(const char* fmt, double v) {
    char t[64];
    if (std::strstr(fmt, "%d"))
        std::snprintf(t, sizeof t, fmt, static_cast<int>(v));
    else
        std::snprintf(t, sizeof t, fmt, v);
    return t;
}

// The upright faders, whose raw trackbar positions grow downwards. SetFaderPos and FaderPos both
// ask here and mirror the position, so the rest of the code can count from the bottom up. A new
// upright fader has to be added here or it will run the wrong way round.
bool SeVertical(int id) {
    switch (id) {
        case kSeYFader:
        case kSeFilterFader:
        case kSeVolFader:
        case kSeAbsFader:
        case kSeRedFader:
        case kSeSampleFader:
        case kSeNoiseFader: return true;
        default: return false;
    }
}

// A vocoder value of a named parameter.
const char* const kSeKnobNames[5] = {"SmoothTime", "AmpSmooth", "GlaettungFilter", "ShiftFilter", "Formant"};
// These arrays and kSeKnobNames run in parallel: one index k gives the parameter name, the knob
// and the edit. Indexes 3 (ShiftFilter) and 4 (Formant) have a scale of their own in
// SeKnobFromValue and OnKnob, so the order cannot change without changing both.
const int kSeKnobIds[5] = {4121, 4122, 4123, 4124, 4125};
const int kSeKnobEdits[5] = {4075, 4073, 4078, 4082, 4080};

int SeKnobFromValue(int k, float v) {
    if (k == 3) return static_cast<int>(v) + 50;
    if (k == 4) return static_cast<int>((v + 12.0f) * 10.0f);
    return static_cast<int>(v);
}
// The sample and noise faders run from 0 to 50, and position 50 is 0 dB: -10 dB stands at 40.
// Everything at or below -50 dB shares position 0.
int SeLevelFaderFromValue(float v) { return v <= -50.0f ? 0 : static_cast<int>(v + 50.0f); }
// Position 0 means -100 dB, practically silence, and not the -50 that the formula would give;
// position 1 is -49. SeLevelFaderFromValue puts -100 back on position 0, so the two agree at the
// bottom end.
float SeLevelFromFader(int p) { return p > 0 ? static_cast<float>(p - 50) : -100.0f; }

}  // namespace

// With the entries empty, the next Save or Load of a mode starts in that mode's preset folder
// again, since OnCommand fills an empty entry from GetPresetFolder.
void ResetSpectralEditorFolders() {
    for (std::string& f : g_seFolders) f.clear();
}

// Has to be set before the dialog opens: OnInitDialog reads it once, while loading the skin, and
// then prefers it to the folder GetBitmapsFolder names.
void SetSpectralEditorBitmapsFolder(const std::string& folder) { g_seBitmapsFolder = folder; }

// ---------------------------------------------------------------------------

CDSP9::CDSP9(int templateId) : CBK_BeautyDialog(templateId, nullptr) {}

SpectralEditorState* CDSP9::State() const { return engine ? GetSpectralEditorState(engine) : nullptr; }
int32_t CDSP9::Mode() const { return SpectralEditorMode(engine); }
// The ids as the preset keys tie them: 0 Absorption, 1 Mix, 6 BypDehiss, 7 LevelFigure, 9 Vol2old,
// 11 FlagDehissInvers, 14 BypFilter, 15 ModeFilter, 16 ScrollX, 17 ScrollY, 18 ScrollYFilter, 19
// ZoomX, 20 Drawmode, 21 ShowNotes, 22 Freq_lin_vs_log, 23 dB_lin_vs_log. Without an engine every
// value reads as 0 and SetParam does nothing.
float CDSP9::Param(int32_t id) const { return engine ? GetEditorModeParameter(engine->Link(), id) : 0.0f; }
void CDSP9::SetParam(int32_t id, float value) {
    if (engine) SetEditorModeParameter(engine->Link(), id, value, false);
}

// Takes a position counted from the fader's low end, clamps it to the range and mirrors it for an
// upright fader: 30 on the volume fader of range 40 is sent as 10. The range must have been set
// before, since the clamp and the mirroring both use it. filling_ keeps OnMessage from taking the
// move for the user's, and its old value is put back so that calls can nest.
void CDSP9::SetFaderPos(int id, int pos) {
    HWND f = Item(id);
    if (!f) return;
    const int range = static_cast<int>(pw::SendMessage(f, pw::TBM_GETRANGEMAX, 0, 0));
    pos = std::clamp(pos, 0, range);
    const bool was = filling_;
    filling_ = true;
    pw::SendMessage(f, pw::TBM_SETPOS, 1, SeVertical(id) ? range - pos : pos);
    filling_ = was;
}

// The reverse of SetFaderPos: raw trackbar position in, position from the low end out. The control
// must be a trackbar, because no null or type test is made.
int CDSP9::FaderPos(HWND f) const {
    const int range = static_cast<int>(pw::SendMessage(f, pw::TBM_GETRANGEMAX, 0, 0));
    const int raw = static_cast<int>(pw::SendMessage(f, pw::TBM_GETPOS, 0, 0));
    return SeVertical(pw::GetDlgCtrlID(f)) ? range - raw : raw;
}

// Makes the thumb's share of the track show how much of the axis is visible. It first recovers the
// zoom level from parameter 19, undoing what Zoom computes, and then gives the thumb one part in
// level + 1.
void CDSP9::UpdateXFaderThumb() {
    HWND f = Item(kSeXFader);
    if (!f) return;
    const int32_t z = static_cast<int32_t>(Param(19));
    const int32_t axis = static_cast<int32_t>(Param(22));
    int32_t n = 0;
    // On a linear axis a zoom of 300 is level 3, on a logarithmic one a zoom of 8 is level 3 too,
    // and in both cases the thumb is a quarter of the track. A zoom of 0 has no logarithm, so it
    // is left at level 0 with a thumb as long as the track.
    if (axis == 1) n = z / 100;
    else if (axis == 2 && z > 0) n = static_cast<int32_t>(std::lround(std::log2(static_cast<double>(z))));
    RECT track{};
    pw::SendMessage(f, pw::TBM_GETCHANNELRECT, 0, reinterpret_cast<pw::LPARAM>(&track));
    const int32_t length = SeVertical(kSeXFader) ? track.bottom - track.top : track.right - track.left;
    pw::SendMessage(f, pw::TBM_SETTHUMBLENGTH, static_cast<pw::WPARAM>(std::max(1, length / (std::max(0, n) + 1))), 0);
    pw::InvalidateRect(f, nullptr, true);
}

// Has the signature the graph painter expects of its clamp callback; the engine is not needed. It
// changes no value itself: each of the first ten points is read and handed to SetPoint again, so
// any limiting is SetPoint's work.
void ClampPointFieldPoints(DSPA_Engine*, CBK_PointField* field) {
    if (!field) return;
    for (int i = 0; i < 10; ++i) {
        if (i >= field->PointCount()) continue;
        const PointFieldValue v = field->GetPoint(i);
        field->SetPoint(i, &v);
    }
}

void CDSP9::SetEditText(int id, const char* fmt, double v) { SetEditString(id, SeFormat(fmt, v)); }

// Equal text is not written again, which avoids a needless change notification and ends the round
// in which a fader sets an edit and the edit sets the fader.
void CDSP9::SetEditString(int id, const std::string& text) {
    HWND h = Item(id);
    if (!h || pw::GetWindowString(h) == text) return;
    const bool was = filling_;
    // Writing an edit sends its change notification at once. filling_ is set only for the edit
    // whose handler is running now, so that edit does not call itself again. For another edit it
    // is cleared even when the caller had set it, and its OnEditChanged case runs.
    filling_ = id == changingEdit_;
    pw::SetDlgItemText(Handle(), id, text.c_str());
    filling_ = was;
}

// Prepares the engine's shared state before any control is filled, because the later steps read
// it: first the flags and graph settings, then the graph's place, then the skin, the controls, the
// curve and the surround strip. The carrier and the timer come last, when filling_ is clear again.
// Without an engine, mode or state only the base class is initialised.
bool CDSP9::OnInitDialog() {
    const int32_t mode = Mode();
    SpectralEditorState* s = State();
    if (!engine || !mode || !s) return CBK_BeautyDialog::OnInitDialog();
    s->editorOpen = 1;
    CBK_BeautyDialog::OnInitDialog();
    // The stored normal position at least 270 pixels high.
    pw::WINDOWPLACEMENT place{};
    // The minimum is applied to the stored normal position, whose top stays while the bottom
    // moves. A show command of 0 is SW_HIDE, so setting the placement does not bring the
    // half-built dialog onto the screen.
    if (pw::GetWindowPlacement(Handle(), &place)) {
        RECT& n = place.rcNormalPosition;
        n.bottom = n.top + std::max<int32_t>(n.bottom - n.top, kSeMinimumHeight);
        place.showCmd = 0;
        pw::SetWindowPlacement(Handle(), &place);
    }
    KeepRunning = 1;
    // From here to the end of the set-up, scroll messages and commands caused by filling the
    // controls are not taken for the user's. SetEditString lifts this for the edits it writes.
    // Each way out of the method below has to clear the flag, or the editor would stay deaf.
    filling_ = true;
    SpectralFilterParams* p = engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    ReadGraphSettings(engine, p);
    DSPA_ParamLink* link = engine->Link();
    // Defaults of an opening: the effect is switched on unless it sits in a channel group.
    if (p) p->Resolution = 2048;
    // The graph and the freehand curve use half the bin count, so 2048 here goes with the 1024
    // values ensured below and with the 1024 floats of a curve file.
    s->binCount = s->curveLength = 2048;
    if (s->values.size() < 1024) s->values.assign(1024, 0.0f);
    // Parameter 14 is the filter's bypass. In a channel group it is left alone, since a bypass set
    // there belongs to the group's own state; the check box is set from it further down.
    if (!grouped && mode != 2) SetFilterEditorParameter(link, 14, 0.0f, false);
    if (mode == 2) {
        // The dehisser has a bypass of its own, parameter 6, treated like the filter's. Parameter
        // 11, the inverse listening, is cleared in a group as well, and OnOK clears it once more.
        if (!grouped) SetDehisserParameterById(link, 6, 0.0f, false);
        SetDehisserParameterById(link, 11, 0.0f, false);
    }
    if (p) {
        p->Threshold = -120, p->Edit_Mode = 2, p->Max_Range = 32, p->Min_Range = -91, p->Gitter = 2;
        p->Number_Figures = 3;
        // The analysis settings hold the two vertical zooms the other way round from the
        // parameters: a parameter 17 of 300 is a Zoomy of 700. OnFader keeps the same relation, so
        // a change to one side must be made to the other.
        p->Zoomy = static_cast<int16_t>(1000 - static_cast<int32_t>(Param(17)));
        p->Zoomy_Filter = 1000.0f - Param(18);
        p->Mode = 1;
    }
    // Stays null until the first PaintRefresh stores the handle, by which time the controls exist.
    s->editorWindow = nullptr;
    // The state holds a plain function pointer and a window handle instead of the dialog object.
    // RefreshValuesOf finds the object again from the handle.
    s->refreshValues = &CDSP9::RefreshValuesOf;
    s->savedZoomLevel = 0.0f;
    s->spectrumMin = 10.0f, s->spectrumMax = 9900.0f;
    s->viewSelection = 1, s->displayFactor = 1.0f;
    // The graph's place, the meters', the colour table (the blue-grey scheme) and the pens.
    SetupGraphDisplay(engine, Handle(), 0, 0, 8);
    // The dialog's own copy of the rectangle SetupGraphDisplay put into the state; mouse hits,
    // invalidation and painting use it. An empty width clears graphShown, and then Redraw draws
    // nothing directly and ResetFilter leaves the curve alone.
    graph = RECT{s->left, s->top, s->right, s->bottom};
    s->graphShown = graph.right > graph.left ? 1 : 0;
    project = GetMixerProject();
    s->previewPlayRequest = 1;
    ClearFreehandPoints(engine);
    // The rate scales the frequency axis, so no project, or a project without a valid rate, falls
    // back to 44100 and not to 0.
    s->sampleRate = project ? GetProjektSampleRate(project) : 44100;
    if (s->sampleRate <= 0) s->sampleRate = 44100;
    s->viewWindow = Handle(), s->viewProject = project;
    if (mode == 2) UpdateSpectrumFromAnalysis(engine);
    // The skin; without it the editor ends at once.
    char folder[1024] = {};
    GetBitmapsFolder(folder);
    if (!g_seBitmapsFolder.empty()) std::snprintf(folder, sizeof folder, "%s", g_seBitmapsFolder.c_str());
    CBK_DialogSkin skin;
    const bool loaded = skin.Load("Qor-FFTFilter", this, kEffectSkinMode, kDialogSkinIni, folder,
                                  "v8_style_fftfilter.bmp", "v8_style_fftfilter_down.bmp", "", "") != 0;
    // This way out passes neither OnOK nor OnCancel, so filling_ and editorOpen are taken back by
    // hand before the dialog ends. It answers true because the message itself has been dealt with.
    if (!OnSkinError(loaded, 2, "Dialog graphics missing in: ", folder)) {
        filling_ = false;
        s->editorOpen = 0;
        EndDialog(pw::IDCANCEL);
        return true;
    }
    skin.ApplyToDialog(this, kEffectSkinFlags);
    SkinControls(skin);
    if (mode == 3) MarkOpenWaveProjects();
    SetupControls();
    UpdateXFaderThumb();
    // Over a room simulation: no Cancel and no Bypass.
    CAudioEffect* filter = engine->Effect(kSlotFftFilterEffect);
    if (mode == 1 && filter && filter->GetEffectId() == 240) {
        RECT cr{};
        // OK takes the place and size of the hidden Cancel button, so the button row shows no gap
        // at its end. The rectangle comes in screen coordinates, while moving a child window needs
        // the dialog's client coordinates.
        pw::GetWindowRect(Item(pw::IDCANCEL), &cr);
        pw::POINT at{cr.left, cr.top};
        pw::ScreenToClient(Handle(), &at);
        pw::ShowWindow(Item(pw::IDCANCEL), pw::SW_HIDE);
        pw::MoveWindow(Item(pw::IDOK), at.x, at.y, cr.right - cr.left, cr.bottom - cr.top, true);
        pw::ShowWindow(Item(501), pw::SW_HIDE);
    }
    // A curve of zeros starts flat; then the effect takes its curve over again.
    if (filter && mode != 2) {
        // Buffer 10 is the filter curve, the same one the freehand drawing writes. A buffer that
        // exists but holds nothing except zeros would let no sound through, so it is made flat.
        // ResetFilter touches the curve only when graphShown is set, so this has to come after the
        // graph's set-up.
        if (filter->GetBufferByteSize(10) > 0 && !filter->HasNonZeroBuffer(10)) ResetFilter();
        filter->ReapplyBuffer(10);
    }
    // Create Copy, Crossfade and the destructive options (vocoder template).
    const bool virt = project && project->pi_Kind == 2, flagged = project && (project->pi_Flags & 0x4000000);
    // Create Copy is shown in context 7 in any case, and in context 1 unless the project is of
    // kind 2 and carries the flag 0x4000000. Crossfade goes by the project alone: only a project
    // of kind 2 without that flag hides it. Without a project both tests count as false.
    pw::ShowWindow(Item(303), contextKind == 7 || (contextKind == 1 && !(virt && flagged)) ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(Item(4054), virt && !flagged ? pw::SW_HIDE : pw::SW_SHOW);
    pw::EnableWindow(Item(4054), true);
    pw::ShowWindow(Item(4144), contextKind == 1 || contextKind == 7 ? pw::SW_SHOW : pw::SW_HIDE);
    pw::CheckDlgButton(Handle(), 303, createCopy ? 1 : 0);
    pw::CheckDlgButton(Handle(), 4054, crossfade ? 1 : 0);
    // The working area's frame fills the space between the preset row above it and
    // the frame of the dialog buttons below it: its left and bottom edges go to the
    // button frame's left and top, then its right and top edges stretch to the preset
    // frame's right and bottom. The X fader goes between "<<" and ">>".
    pw::InvalidateRect(Handle(), nullptr, true);
    AlignWindowTo(Item(844), Item(4409), 5, 9, false, nullptr);
    AlignWindowTo(Item(844), Item(850), 10, 6, true, nullptr);
    if (Item(kSeXFader) && Item(1141) && Item(1142)) {
        const pw::POINT offset{-1, 0};
        AlignWindowTo(Item(kSeXFader), Item(1141), 6, 5, false, &offset);
        AlignWindowTo(Item(1142), Item(kSeXFader), 6, 5, false, &offset);
    }
    SetEffectDialogCaption(Handle(), contextKind, contextIndex);
    // Inside a surround channel group: the editor's copy of the layout, and the
    // chain knows its editor (it reports solo changes to it).
    if (chain) {
        chain->GetGroupLayout(&groupLayout);
        // Runs after the layout was fetched, since it compares the track's channels with
        // groupLayout.count, and before the strip is made, so that the strip is built for the
        // final number of channels.
        RegroupToTrack();
        GetPresetFolder(&groupPresetFolder);
        // The surround strip of the group's channels, above the editor: its presets
        // are the program's fx-preset folder with the mode's tag; the editor has
        // grown by the strip, so the graph takes its place again.
        if (groupLayout.count >= 1 && groupLayout.count <= 32 && project) {
            std::string folder = FxPresetProgramFolder();
            GetFxPresetFolder(&folder, nullptr);
            surroundPresets.folder = folder;
            const char* tag = Mode() == 1 ? "frf??" : Mode() == 2 ? "deh??" : "voc??";
            if (CreateSurroundFXSubForm(Handle(), &subForms, &groupLayout, GetSurroundSetup(project), tag,
                                        &surroundPresets))
                SetupGraphDisplay(engine, Handle(), 0, 0, 8);
        }
        // Comes after the strip was made because the chain is given the strip's window too;
        // without a strip SurroundForm answers null.
        chain->AttachEditor(Handle(), SurroundForm());
    }
    pw::CheckDlgButton(Handle(), 501, Param(14) > 0.5f ? 1 : 0);
    filling_ = false;
    // filling_ is already clear here, and the carrier list must be filled before a stored carrier
    // can be selected in it.
    if (mode == 3) InitCarrier();
    // Every 60 milliseconds the timer has the meters brought up to date. OnOK and OnCancel both
    // stop it before they end the dialog.
    pw::SetTimer(Handle(), kSeTimer, 60, nullptr);
    pw::InvalidateRect(Handle(), nullptr, true);
    return true;
}

// The chain grouped as its track's channels: regrouped when their number differs
// from the layout's, and the track's solo flags of its channels in the layout.
void CDSP9::RegroupToTrack() {
    // A chain that belongs to no track of the project is left as it is. Either hook may be unset:
    // without the channel count nothing is regrouped, and without the flags call the layout keeps
    // the flags it had.
    SampleInfo* track = chain && project ? FindTrackOfEffect(chain, project) : nullptr;
    if (!track) return;
    const EffectHostHooks& hooks = GetEffectHostHooks();
    const int32_t channels = hooks.GetTrackChannelCount ? hooks.GetTrackChannelCount(track) : 0;
    if (channels >= 1 && channels <= kMaxChannelBuffers && channels != groupLayout.count) {
        // groupLayout is only the editor's copy, so after the chain's count has changed it must be
        // fetched again, before the track's flags are written into it.
        chain->SetGroupCount(channels, -1);
        chain->GetGroupLayout(&groupLayout);
    }
    if (hooks.GetTrackChannelFlags) hooks.GetTrackChannelFlags(project, track, &groupLayout, 4);
}

// Each control of the mode's template under its skin entry and style; a control
// the template lacks is skipped, and a hidden one stays hidden.
void CDSP9::SkinControls(CBK_DialogSkin& skin) {
    // Kinds: 'b' button, check box or radio; 's' label; 'c' list. Modes: 1 FFT
    // filter, 2 dehisser, 4 vocoder.
    struct Entry {
        char kind;
        // modes is a sum of the bits named above: 7 is a control of all three modes, 5 one of the
        // filter and the vocoder, 3 one of the filter and the dehisser.
        int modes, id;
        const char* name;
        int style;
    };
    static const Entry kEntries[] = {
        {'b', 7, 507, "IDC_SAVE_SETUPFFTMIX", 3},
        {'b', 7, 508, "IDC_LOAD_SETUPFFTMIX", 3},
        {'b', 7, 510, "IDC_DEL_SETUPFFTMIX", 3},
        {'b', 7, 309, "IDC_FFTFILTER_SCALEY2", 11},
        {'b', 7, 311, "IDC_FFTFILTER_SCALEY1", 11},
        {'b', 7, 312, "IDC_FFTFILTER_SCALEX1", 11},
        {'b', 7, 313, "IDC_FFTFILTER_SCALEX2", 11},
        {'b', 7, 195, "IDC_FFTFILTER_REALTIME5", 1},
        {'b', 7, 1, "IDOK", 1},
        {'b', 7, 2, "IDCANCEL", 1},
        {'b', 7, 57670, "ID_HELP", 1},
        {'s', 7, 4365, "IDC_STATIC_PRESET", 1},
        {'s', 7, 4479, "IDC_STATIC_FILTERVIEWDB", 3},
        {'s', 7, 4480, "IDC_STATIC_FILTERVIEWFREQ", 3},
        {'s', 7, 772, "IDC_STATIC_RESULT", 3},
        {'s', 7, 774, "IDC_STATIC_ORIGINAL", 3},
        {'c', 7, 981, "IDC_CB_PRESETS", 2},
        {'b', 3, 316, "IDC_FFTFILTER_HISTO2", 11},
        {'b', 3, 315, "IDC_FFTFILTER_HISTO1", 11},
        {'s', 3, 770, "IDC_STATIC_FILTERVIEWMODE", 3},
        {'b', 5, 324, "IDC_FFTFILTER_SHOWNOTES1", 11},
        {'b', 5, 325, "IDC_FFTFILTER_SHOWNOTES2", 11},
        {'b', 5, 1141, "IDC_DOWN", 17},
        {'b', 5, 1142, "IDC_UP", 18},
        {'b', 5, 349, "IDC_FFTFILTER_RANGEPLUSPLUS", 5},
        {'b', 5, 348, "IDC_FFTFILTER_RANGEMINMIN", 5},
        {'b', 5, 334, "IDC_FFTFILTER_RANGEPLUS", 5},
        {'b', 5, 333, "IDC_FFTFILTER_RANGEMINUS", 5},
        {'b', 5, 236, "IDC_RESET_PEAK", 4},
        {'b', 5, 352, "IDC_FFTFILTER_RESET", 2},
        {'b', 5, 501, "IDC_DEHISS_BYPFILT", 7},
        {'s', 5, 768, "IDC_STATIC_FILTERVIEWSHOW", 3},
        {'s', 5, 769, "IDC_STATIC_FILTERVIEWZOOM", 3},
        {'s', 1, 4484, "IDC_STATIC1", 2},
        {'b', 2, 502, "IDC_DEHISS_INVERSE", 6},
        {'b', 2, 500, "IDC_DEHISS_BYPDEHISS", 7},
        {'s', 2, 1140, "IDC_S_OVERLAP", 1},
        {'s', 2, 973, "IDC_S_KORREKTUR", 1},
        {'s', 2, 4484, "IDC_STATIC1", 2},
        {'s', 2, 979, "IDC_S_DAEMPFUNG", 1},
        {'s', 2, 4485, "IDC_STATIC2", 2},
        // 4486 ("Listen only / to removed hiss") keeps its two lines as the template draws them.
        {'c', 2, 935, "IDC_CB_MODE", 1},
        // The vocoder's own. The five knob labels keep the template's look: two of them
        // take two lines, and the skin's font would run "Dynamic Reduction" into its knob.
        {'b', 4, 350, "IDC_VOCODER_MODE3", 10},
        {'b', 4, 347, "IDC_VOCODER_MODE2", 10},
        {'b', 4, 4068, "IDC_PLAY_VOCODERSIG", 4},
        {'b', 4, 336, "IDC_LOAD_VOCODERSIG", 4},
        {'b', 4, 4102, "IDC_STEREOTOCARRIER", 6},
        {'b', 4, 4101, "IDC_SWITCH_CARRIER", 6},
        {'b', 4, 303, "IDC_ENABLE_UNDO4", 9},
        {'b', 4, 4054, "IDC_ENABLE_CROSSFADE", 9},
        {'b', 4, 4144, "IDC_DESTRUCTIVE_OPTIONS", 1},
        {'s', 4, 1140, "IDC_S_OVERLAP", 1},
        {'s', 4, 512, "IDC_FFTFILTER_TRAEGERSIG", 1},
        {'s', 4, 503, "IDC_FFTFILTER_VOL2", 1},
        {'s', 4, 4484, "IDC_STATIC1", 2},
        {'s', 4, 4485, "IDC_STATIC2", 2},
        {'s', 4, 4486, "IDC_STATIC3", 2},
        {'s', 4, 776, "IDC_STATIC_FILTER", 3},
    };
    const int32_t mode = Mode();
    // Modes are numbered 1, 2, 3 but the table uses bits, so the vocoder, mode 3, becomes 4. Using
    // the number itself would match the entries of the other two modes.
    const int bit = mode == 1 ? 1 : mode == 2 ? 2 : 4;
    for (const Entry& e : kEntries) {
        HWND c = Item(e.id);
        if (!(e.modes & bit) || !c) continue;
        // A control the template hides stays hidden.
        const bool shown = (pw::GetWindowLongPtr(c, pw::GWL_STYLE) & pw::WS_VISIBLE) != 0;
        // The wrappers are members of the dialog, so they live as long as the controls they are
        // attached to. The arrays have a fixed size, and an entry for which no place is left goes
        // without a skin instead of writing past the end.
        if (e.kind == 'b' && buttonCount_ < static_cast<int>(std::size(buttons_))) {
            CBK_UniButton& b = buttons_[buttonCount_++];
            skin.SkinUniButton(e.name, &b, e.id, e.style, 0, 0, 0, nullptr);
            // The skinned face shows no mnemonic marks.
            std::string text = b.GetText() ? b.GetText() : "";
            // The marks have to be taken out after skinning, when the button object holds the
            // control's text.
            text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
            b.SetText(text.c_str());
        } else if (e.kind == 's' && staticCount_ < static_cast<int>(std::size(statics_))) {
            StaticSetup t;
            t.style = 0x1 | 0x80 | 0x10;
            skin.SkinStatic(e.name, &statics_[staticCount_++], e.id, e.style, 0, 0, 0, &t);
        } else if (e.kind == 'c' && comboCount_ < static_cast<int>(std::size(combos_))) {
            skin.SkinComboBox(e.name, &combos_[comboCount_++], e.id, FindFreeControlId(Handle()), e.style, 0, 0, 0,
                              nullptr);
            continue;
        }
        if (!shown) pw::ShowWindow(Item(e.id), pw::SW_HIDE);
    }
}

// Fills the controls from the parameters once, after skinning. The order inside matters too:
// ranges first, positions after, edits and lists last.
void CDSP9::SetupControls() {
    const int32_t mode = Mode();
    SpectralFilterParams* p = engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    const std::pair<int, int> ranges[] = {{kSeYFader, 1000},   {kSeFilterFader, 1000}, {kSeXFader, 1000},
                                          {kSeVolFader, 40},   {kSeAbsFader, 100},     {kSeRedFader, 30},
                                          {kSeSampleFader, 50}, {kSeNoiseFader, 50},   {4121, 100},
                                          {4122, 100},         {4123, 100},            {4124, 100},
                                          {4125, 240}};
    // SetFaderPos clamps to the range and mirrors with it, so the ranges come before any position.
    // They fix the scales used elsewhere: the volume's 40 steps are -20 to +20 dB, the Formant
    // knob's 240 steps are -12.0 to +12.0 in tenths. Faders the template lacks are passed over.
    for (auto [id, range] : ranges)
        if (HWND f = Item(id)) pw::SendMessage(f, pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, range));
    if (mode == 2) {
        HWND list = Item(kSeOverlap);
        pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
        // The order is fixed: index 0 is read as overlap 1 and index 1 as overlap 2 in OnCommand,
        // and PaintRefresh selects by the same indexes.
        for (const char* t : {"Normal", "High"}) pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(t));
        SetFaderPos(kSeAbsFader, static_cast<int>(Param(0)));
        SetFaderPos(kSeRedFader, static_cast<int>(Param(1)));
    } else {
        // Adding 20 puts 0 dB in the middle of the 40 steps. The edit accepts levels down to -40,
        // and such a level simply rests at the lower end: -30 gives -10, which SetFaderPos clamps
        // to 0.
        SetFaderPos(kSeVolFader, static_cast<int>(Param(7)) + 20);
        if (p) {
            SetFaderPos(kSeFilterFader, static_cast<int>(1000.0f - p->Zoomy_Filter));
            SetFaderPos(kSeYFader, 1000 - p->Zoomy);
            SetFaderPos(kSeXFader, static_cast<int>(p->Scrollx));
        }
    }
    if (mode == 3) {
        DSPA_ParamLink* link = engine->Link();
        SetEditText(kSeVocVolEdit, "%d", std::trunc(Param(7)));
        SetFaderPos(kSeVolFader, static_cast<int>(Param(7)) + 20);
        SetEditText(kSeNoiseEdit, "%.1f", GetVocoderParameter(link, "NoiseDB"));
        SetFaderPos(kSeNoiseFader, SeLevelFaderFromValue(GetVocoderParameter(link, "NoiseDB")));
        SetEditText(kSeSampleEdit, "%.1f", GetVocoderParameter(link, "SampleDB"));
        SetFaderPos(kSeSampleFader, SeLevelFaderFromValue(GetVocoderParameter(link, "SampleDB")));
        for (int k : {0, 1, 2, 4, 3}) {
            const float v = GetVocoderParameter(link, kSeKnobNames[k]);
            SetFaderPos(kSeKnobIds[k], SeKnobFromValue(k, v));
            SetEditText(kSeKnobEdits[k], "%.1f", v);
        }
        // Parameter 15 chooses one of three buttons: 1 is 4103, 2 is 347 and 3 is 350. The check
        // marks are set one by one, here as in PaintRefresh and OnCommand.
        const int32_t overlap = static_cast<int32_t>(Param(15));
        pw::CheckDlgButton(Handle(), 4103, overlap == 1), pw::CheckDlgButton(Handle(), 347, overlap == 2);
        pw::CheckDlgButton(Handle(), 350, overlap == 3);
        pw::CheckDlgButton(Handle(), 4102, GetVocoderParameter(link, "StereoZuTraeger") > 0.5f);
        pw::CheckDlgButton(Handle(), 4101, GetVocoderParameter(link, "TauscheTraeger") > 0.5f);
        UpdateCarrierControls();
    }
    FillPresetList();
}

// ---- paint, redraw and the graph ----

void CDSP9::PaintRefresh() {
    // Brings the controls in line with the parameters, whoever changed them. It runs for each
    // paint message and through RefreshValuesOf, so it must stay cheap and must not assume that
    // the dialog itself caused the change.
    const int32_t mode = Mode();
    SpectralEditorState* s = State();
    if (!s || !mode) return;
    s->editorWindow = Handle();
    filling_ = true;
    SpectralFilterParams* p = engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    if (mode == 3) {
        DSPA_ParamLink* link = engine->Link();
        const int32_t overlap = static_cast<int32_t>(Param(15));
        pw::CheckDlgButton(Handle(), 4103, overlap == 1), pw::CheckDlgButton(Handle(), 347, overlap == 2);
        pw::CheckDlgButton(Handle(), 350, overlap == 3);
        pw::CheckDlgButton(Handle(), 4102, GetVocoderParameter(link, "StereoZuTraeger") > 0.5f);
        pw::CheckDlgButton(Handle(), 4101, GetVocoderParameter(link, "TauscheTraeger") > 0.5f);
        UpdateCarrierControls();
    }
    const int32_t draw = static_cast<int32_t>(Param(20)), fx = static_cast<int32_t>(Param(22));
    const int32_t db = static_cast<int32_t>(Param(23));
    pw::CheckDlgButton(Handle(), 315, draw == 1), pw::CheckDlgButton(Handle(), 316, draw == 2);
    pw::CheckDlgButton(Handle(), 312, fx == 1), pw::CheckDlgButton(Handle(), 313, fx == 2);
    pw::CheckDlgButton(Handle(), 311, db == 1), pw::CheckDlgButton(Handle(), 309, db == 2);
    if (p && Item(kSeOverlap)) {
        // The processing's precision code decides what the list shows: 8 is the normal overlap and
        // 3 the high one, the same pairing ReadPresetFile uses. Any other code leaves the
        // selection as it stands.
        if (p->Filter_Precision == 8) pw::SendMessage(Item(kSeOverlap), pw::CB_SETCURSEL, 0, 0);
        if (p->Filter_Precision == 3) pw::SendMessage(Item(kSeOverlap), pw::CB_SETCURSEL, 1, 0);
    }
    // Note labels exist only on the logarithmic axis. On the linear one the choice is forced to Hz
    // in the check marks, the settings and parameter 21, while rememberedNotes keeps the user's
    // wish for the way back.
    if (fx == 1) {
        pw::CheckDlgButton(Handle(), 325, 0), pw::CheckDlgButton(Handle(), 324, 1);
        pw::EnableWindow(Item(325), false);
        if (p) p->Notes_vs_kHz = 1;
        SetParam(21, 1.0f);
    } else if (fx == 2) {
        // "Notes" comes back when unchecked; a label choice of Notes stands as it is, a
        // choice of Hz gives way to the remembered notes choice.
        if (!pw::IsDlgButtonChecked(Handle(), 325)) pw::EnableWindow(Item(325), true);
        const int32_t labels = static_cast<int32_t>(Param(21));
        if (labels == 2) {
            pw::CheckDlgButton(Handle(), 324, 0), pw::CheckDlgButton(Handle(), 325, 1);
        } else if (labels == 1) {
            // For example, with the logarithmic axis, a label parameter of 1 and a remembered
            // choice of notes, parameter 21 becomes 2 and "Notes" is checked. Without a remembered
            // choice the Hz labels stay.
            const bool notes = s->rememberedNotes != 0;
            pw::CheckDlgButton(Handle(), 324, !notes), pw::CheckDlgButton(Handle(), 325, notes);
            if (p) p->Notes_vs_kHz = notes ? 2 : 1;
            SetParam(21, notes ? 2.0f : 1.0f);
        }
    }
    if (mode == 2) {
        pw::CheckDlgButton(Handle(), 500, Param(6) > 0.5f), pw::CheckDlgButton(Handle(), 502, Param(11) > 0.5f);
    } else {
        pw::CheckDlgButton(Handle(), 501, Param(14) > 0.5f);
    }
    // The value edits in every mode, hidden ones included (their change handlers run).
    if (pw::IsWindowVisible(Item(kSeAbsEdit))) SetEditText(kSeAbsEdit, "%d", std::trunc(Param(0)));
    // The values are truncated before formatting, so the edits show the same whole numbers the
    // faders are placed by. SetEditString drops the write when the text already agrees, so a paint
    // without changes starts no handler.
    SetEditText(kSeRedEdit, "%d", std::trunc(Param(1)));
    SetEditText(kSeVolEdit, "%d", std::trunc(Param(7)));
    // The dehisser has no filter level to apply, so a change of its graph settings is left to the
    // calls that rebuild its spectrum.
    if (GraphSettingsChanged(engine) && mode != 2) ApplyFilterLevel(engine, false);
    // Delete needs a chosen preset. The list answers -1 without a selection, which disables the
    // button.
    pw::EnableWindow(Item(510), pw::SendMessage(Item(kSePresets), pw::CB_GETCURSEL, 0, 0) >= 0);
    s->meterLevel[0] = s->meterLevel[1] = -100.0f;
    filling_ = false;
}

// The mouse conversions go through the graph model the painter draws with, so a
// stroke lands on the bins and gains the graph shows under the pointer.
float CDSP9::XToBin(int x) const { return EditorGraphXToBin(engine, x); }

int CDSP9::BinToX(float bin) const { return EditorGraphBinToX(engine, bin); }

float CDSP9::YToGain(int y) const { return EditorGraphYToGain(engine, y); }

int CDSP9::GainToY(float gain) const { return EditorGraphGainToY(engine, gain); }

void CDSP9::DrawGraphTo(void* dcp, int fromX, int toX) {
    auto* dc = static_cast<pg::DC*>(dcp);
    SpectralEditorState* s = State();
    if (!dc || !s || graph.right <= graph.left) return;
    const int32_t mode = Mode();
    const SpectralGraphColours& colours = s->colours;
    // The graph itself: the filter graph (FFT filter, vocoder) or the spectrum graph
    // (dehisser), painted off-screen over the graph model and copied in one block.
    // A paint of a strip inside the graph (a pen stroke's band) repaints only that strip.
    const bool strip = fromX > graph.left && toX < graph.right && fromX < toX;
    // This editor lays no point field over its graph; the painter is still given the
    // clamp so that a field handed to it keeps its handles inside their range.
    DrawEditorGraph(engine, strip ? fromX : graph.left, strip ? toX : graph.right, dc, s->binCount, 5000.0f, 1,
                    nullptr, nullptr, nullptr, &ClampPointFieldPoints, Handle());
    // The legend lines beside "Result", "Original" and the vocoder's "Dyn. Filter".
    const std::pair<int, pg::COLORREF> legends[] = {
        {771, PlainColour(colours.filter)}, {773, PlainColour(colours.input)},
        {775, PlainColour(colours.dynamicFilter)}};
    for (auto [id, colour] : legends) {
        HWND c = Item(id);
        if (!c) continue;
        RECT cr{};
        pw::GetWindowRect(c, &cr);
        pw::POINT tl{cr.left, cr.top};
        pw::ScreenToClient(Handle(), &tl);
        // A swatch 15 pixels wide and 3 high inside the legend's control. It is drawn on the
        // dialog itself, which is why the control's screen position is first turned into client
        // coordinates.
        RECT line{tl.x + 1, tl.y + 5, tl.x + 16, tl.y + 8};
        pg::Brush b(colour);
        dc->FillRect(&line, &b);
    }
    // The level meters beside the volume fader.
    if (HWND m = Item(kSeMeter); m && mode != 2) {
        RECT mr{};
        pw::GetWindowRect(m, &mr);
        pw::POINT tl{mr.left, mr.top}, br{mr.right, mr.bottom};
        pw::ScreenToClient(Handle(), &tl), pw::ScreenToClient(Handle(), &br);
        // Two bars with a gap of 4 pixels between them: a control 30 wide gives bars of 13, the
        // first from 0 to 13 and the second from 17 to 30.
        const int bw = (br.x - tl.x) / 2 - 2;
        for (int c = 0; c < 2; ++c) {
            RECT bar{tl.x + c * (bw + 4), tl.y, tl.x + c * (bw + 4) + bw, br.y};
            pg::Brush dark(pg::RGB(10, 12, 16));
            dc->FillRect(&bar, &dark);
            // The scale runs from -60 to 0 dB: -30 lights half the bar, and the resting value of
            // -100 is clamped to nothing. The lit part grows up from the bottom edge.
            const double f = std::clamp((s->meterLevel[c] + 60.0) / 60.0, 0.0, 1.0);
            RECT lit{bar.left, bar.bottom - static_cast<int>(f * (bar.bottom - bar.top)), bar.right, bar.bottom};
            pg::Brush green(pg::RGB(79, 200, 120));
            if (lit.bottom > lit.top) dc->FillRect(&lit, &green);
        }
    }
}

// Called with the window handle kept in the state. The dynamic cast makes sure the window really
// is this kind of dialog, and a call that comes while the controls are being filled is dropped,
// because PaintRefresh clears filling_ at its end and would cut that filling short.
void CDSP9::RefreshValuesOf(void* dialog) {
    auto* ed = dialog ? dynamic_cast<CDSP9*>(pw::DialogWindow::FromHandle(static_cast<HWND>(dialog))) : nullptr;
    if (ed && !ed->filling_) ed->PaintRefresh();
}

void CDSP9::Redraw(bool full, int fromX, int toX) {
    if (!Handle()) return;
    // The area reaches beyond the graph on all sides, so what is drawn just around it is repainted
    // with it.
    RECT r{graph.left - 37, graph.top - 20, graph.right + 32, graph.bottom + 20};
    // A stroke's band is cut to the graph, so the surroundings are left out of a freehand redraw.
    // Without a valid start the larger area stays in force.
    if (!full && fromX >= 0) r.left = std::max(graph.left, fromX), r.right = std::min(graph.right, toX);
    pw::InvalidateRect(Handle(), &r, false);
    // After a change the filter graph is drawn at once with the dialog given: the
    // painter then has the whole dialog painted again with its values refreshed.
    // (The dehisser's spectrum graph refreshes no dialog; its paint follows the
    // invalidation above.)
    SpectralEditorState* s = State();
    if (!full || !s || !s->graphShown || Mode() == 2 || graph.right <= graph.left) return;
    if (pg::HDC dc = pw::GetDC(Handle())) {
        DrawEditorGraph(engine, graph.left, graph.right, dc, s->binCount, 5000.0f, 1, nullptr, nullptr, nullptr,
                        &ClampPointFieldPoints, Handle());
        pw::ReleaseDC(Handle(), dc);
    }
}

// Starts a freehand stroke. It is refused for the dehisser, whose graph has no curve to draw,
// while previewBusy is clear, and outside the graph, whose right and bottom edges no longer belong
// to it.
void CDSP9::MouseDown(int x, int y) {
    SpectralEditorState* s = State();
    if (!s || Mode() == 2 || !s->previewBusy) return;
    if (x < graph.left || x >= graph.right || y < graph.top || y >= graph.bottom) return;
    s->prevX = s->curX = 200;
    drawing_ = true;
    // The anchor is the point pressed, so the MouseMove call below draws exactly one column and a
    // mere click already sets the curve there.
    s->freehandX = x;
    s->freehandGain = YToGain(y);
    // With the capture the dialog still gets the moves and the release when the pointer leaves it;
    // without it a stroke could stay open after the button was let go outside.
    pw::SetCapture(Handle());
    MouseMove(x, y);
}

// Draws the piece from the last point to this one straight into the effect's curve buffer, so the
// change acts during the stroke. Every column between the two points is filled, since a fast
// pointer skips columns from one message to the next.
void CDSP9::MouseMove(int x, int y) {
    SpectralEditorState* s = State();
    if (!drawing_ || !s) return;
    // A pointer beyond either side goes on setting the outermost column instead of bins that are
    // not on view.
    x = std::clamp(x, static_cast<int>(graph.left), static_cast<int>(graph.right) - 1);
    float* curve = GetFilterEditorBuffer(engine->Link(), 10, s->curveLength * static_cast<int32_t>(sizeof(float)));
    if (!curve) return;
    const float gain = YToGain(y);
    const int32_t h = s->binCount / 2;
    // Without a point of the stroke the stroke starts here.
    if (s->freehandX < 0) s->freehandX = x, s->freehandGain = gain;
    const int lastX_ = s->freehandX;
    const float lastGain_ = s->freehandGain;
    const int from = std::min(lastX_, x), to = std::max(lastX_, x);
    for (int c = from; c <= to; ++c) {
        // t is the share of the way from the last point to this one and works in both directions,
        // as the numerator and the denominator change sign together. With a single column there is
        // no distance to divide by, so the new gain is taken whole.
        const float t = to == from ? 1.0f : static_cast<float>(c - lastX_) / static_cast<float>(x - lastX_);
        // The line is drawn in dB and not in gain, so it looks straight on a dB scale: half way
        // between gains of 1.0 and 0.01 it sets 0.1 (-20 dB), where a mean of the gains would set
        // 0.505.
        const float db0 = 20.0f * std::log10(lastGain_), db1 = 20.0f * std::log10(gain);
        const float g = std::pow(10.0f, (db0 + (db1 - db0) * std::clamp(t, 0.0f, 1.0f)) / 20.0f);
        // A pixel column covers the bins from its own left edge to that of the next. Where several
        // bins share a column all of them are set, so the curve keeps no old values in between.
        int b0 = static_cast<int>(std::floor(XToBin(c))), b1 = static_cast<int>(std::floor(XToBin(c + 1)));
        // A logarithmic axis has no place for bin 0. When the view starts at bin 1 or below, the
        // first column therefore takes bin 0 along, which could not be reached otherwise.
        if (c == graph.left && XToBin(graph.left) <= 1.0f) b0 = 0;
        // Zoomed in, one bin spans several columns and both edges fall into the same bin. At least
        // that one bin is then set, or columns would have no effect.
        b1 = std::max(b1, b0 + 1);
        for (int b = std::max(0, b0); b < std::min(b1, h); ++b) curve[b] = g;
    }
    s->prevX = static_cast<int16_t>(lastX_), s->curX = static_cast<int16_t>(x);
    s->freehandX = x, s->freehandGain = gain;
    s->curveEdited = 1;
    // Only the band the stroke crossed is drawn again.
    Redraw(false, from - 10, to + 10);
}

// Finishes the stroke with the release point while drawing_ is still set, because MouseMove
// ignores calls without it. The capture is given back only if this dialog still holds it.
void CDSP9::MouseUp(int x, int y) {
    if (!drawing_) return;
    MouseMove(x, y);
    drawing_ = false;
    if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
    if (SpectralEditorState* s = State()) s->bandRedraw = 0;
    ClearFreehandPoints(engine);
    // The curve itself has changed, as after loading a preset, so the call passes true; the level
    // controls pass false.
    ApplyFilterLevel(engine, true);
    Redraw();
}

// ---- commands ----

void CDSP9::FaderTail() {
    // Common end of the fader changes that affect sound or scale. The filter modes apply their
    // level again, while the dehisser rebuilds its spectrum from the analysis.
    if (Mode() != 2) ApplyFilterLevel(engine, false);
    else UpdateSpectrumFromAnalysis(engine);
    Redraw();
    MirrorReduction();
}

// The master bus keeps the dehisser's reduction of older project files (its
// dehisser word 2, a float); the editor keeps it in line while it is open.
void CDSP9::MirrorReduction() {
    // Does nothing while previewBusy is clear or when there is no project or master bus to write
    // to.
    SpectralEditorState* s = State();
    if (!s || !s->previewBusy || !project) return;
    BusRecord* master = GetProjectBus(project, 0);
    if (!master) return;
    const float v = std::trunc(Param(1));
    // The word's storage takes the float's bits unchanged. Copying the bytes avoids reading or
    // writing the word through a pointer of another type; an assignment could convert the value
    // instead.
    std::memcpy(&master->bus_DehissWords[2], &v, sizeof v);
}

void CDSP9::PlayStop() {
    // The meters fall to rest at once, even when there is no project to start or stop.
    if (SpectralEditorState* s = State()) s->meterLevel[0] = s->meterLevel[1] = -100.0f;
    if (project) {
        ActivateProjekt(project, 0);
        MySpace(project, 0);
    }
}

// A true answer keeps the space bar from pressing the focused button as well. Without an engine or
// mode the key is left to the normal handling.
bool CDSP9::OnSpaceKey(int) {
    if (!engine || !Mode()) return false;
    PlayStop();
    return true;
}

// Message 1384 of the surround sub-form or of the chain.
intptr_t CDSP9::OnSurroundMessage(WPARAM w, LPARAM l) {
    if (!chain) return 1;
    const int32_t code = static_cast<int32_t>(l);
    // The sender is told by the word parameter: the chain sends its own address, and anything else
    // is treated as coming from the strip.
    if (w == reinterpret_cast<WPARAM>(chain)) {
        if (code == kFormSoloChanged) {
            chain->GetGroupLayout(&groupLayout);
            // Order matters: the layout copy is fetched from the chain before the strip is told to
            // refresh, since the strip was created on that same copy. The last argument is 1 for a
            // solo change; the bypass button sends 2.
            if (HWND form = SurroundForm()) pw::SendMessage(form, kSfMessage, static_cast<pw::WPARAM>(-1), 1);
        }
        return 1;
    }
    GroupedPresetContext presets{groupPresetFolder.c_str(), Mode() == 1 ? "frf??" : Mode() == 2 ? "deh??" : "voc??",
                                 groupPresetChosen};
    if (!chain->OnSurroundFormMessage(Handle(), SurroundForm(), &groupLayout, &presets, w, code)) return 1;
    if (code == kFormGroupingChanged || code == kFormPresetChosen) {
        // The group now has another arrangement than the one this editor was opened on, so it
        // closes as with OK and keeps what was set.
        OnOK();
    } else if (code == kFormBypassChanged) {
        if (Param(14) != 0.0f) pw::CheckDlgButton(Handle(), 501, 1);
        if (SampleInfo* track = FindTrackOfEffect(chain, project)) UpdateStripAuxControls(project, track);
    }
    return 1;
}

// Takes a position already counted from the low end, writes the parameter and its twin in the
// analysis settings, and shows the value in the edit. Cases that leave the switch by break go on
// to FaderTail; those that return have done their own redrawing or need none.
void CDSP9::OnFader(int id, int pos) {
    SpectralFilterParams* p = engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    DSPA_ParamLink* link = engine->Link();
    filling_ = true;
    switch (id) {
        case kSeYFader:
            SetParam(17, static_cast<float>(pos));
            if (p) p->Zoomy = static_cast<int16_t>(1000 - pos);
            break;
        case kSeFilterFader:
            SetParam(18, static_cast<float>(pos));
            if (p) p->Zoomy_Filter = static_cast<float>(1000 - pos);
            break;
        case kSeXFader:
            // Scrolling moves only the view, so this case redraws and returns without applying the
            // filter level again.
            if (p) p->Scrollx = static_cast<float>(pos);
            SetParam(16, static_cast<float>(pos));
            filling_ = false;
            Redraw();
            return;
        case kSeVolFader: {
            const int v = pos - 20;
            // A scroll bar reports the same position repeatedly during a drag; an unchanged whole
            // number is left out. Position 25 gives +5 dB. Writing the edits runs their handlers,
            // which find or set the same 5, so the exchange ends after one round.
            if (v != static_cast<int>(Param(7))) {
                SetParam(7, static_cast<float>(v));
                if (p) p->levelDb = static_cast<float>(v);
                ApplyFilterLevel(engine, false);
                SetEditText(kSeVolEdit, "%d", v);
                SetEditText(kSeVocVolEdit, "%d", v);
            }
            break;
        }
        case kSeAbsFader:
            SetParam(0, static_cast<float>(pos));
            SetEditText(kSeAbsEdit, "%d", pos);
            // The state keeps the absorption as well, and it must be set before FaderTail rebuilds
            // the dehisser's spectrum.
            if (State()) State()->dehisserLevel = static_cast<float>(pos);
            break;
        case kSeRedFader:
            SetParam(1, static_cast<float>(pos));
            SetEditText(kSeRedEdit, "%.0f", pos);
            break;
        case kSeSampleFader:
        case kSeNoiseFader: {
            const float v = SeLevelFromFader(pos);
            SetVocoderParameter(link, id == kSeSampleFader ? "SampleDB" : "NoiseDB", v);
            SetEditText(id == kSeSampleFader ? kSeSampleEdit : kSeNoiseEdit, "%.1f", v);
            break;
        }
        default:
            // The knobs return before FaderTail: they change vocoder parameters and have no part
            // in the filter level or in the graph's scales. filling_ is cleared first because
            // OnKnob sets it for itself.
            for (int k = 0; k < 5; ++k)
                if (id == kSeKnobIds[k]) {
                    filling_ = false;
                    OnKnob(id, pos);
                    return;
                }
            filling_ = false;
            return;
    }
    filling_ = false;
    FaderTail();
}

// Reached from scroll messages and from the knobs' own message. An id that is no knob's is
// ignored.
void CDSP9::OnKnob(int id, int pos) {
    DSPA_ParamLink* link = engine->Link();
    for (int k = 0; k < 5; ++k) {
        if (id != kSeKnobIds[k]) continue;
        filling_ = true;
        if (k == 4) {
            // Tenths counted from -12: position 120 is 0.0 and position 125 is 0.5. The result
            // goes out with its fraction, unlike the other knobs, which set whole numbers.
            const float v = pos * 0.1f - 12.0f;
            SetVocoderParameter(link, "Formant", v);
            SetEditText(4080, "%.1f", v);
        } else {
            const int v = k == 3 ? pos - 50 : pos;
            SetVocoderParameter(link, kSeKnobNames[k], static_cast<float>(v));
            SetEditText(kSeKnobEdits[k], "%d", v);
        }
        filling_ = false;
        return;
    }
}

// Remembers which edit is being changed while its handler runs, so SetEditString can tell it from
// the others. A handler may write a second edit whose handler then runs inside the first, so the
// outer id is put back afterwards instead of being cleared.
void CDSP9::OnEditChange(int id) {
    const int outer = changingEdit_;
    changingEdit_ = id;
    OnEditChanged(id);
    changingEdit_ = outer;
}

void CDSP9::OnEditChanged(int id) {
    const std::string text = pw::GetWindowString(Item(id));
    SpectralFilterParams* p = engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    DSPA_ParamLink* link = engine->Link();
    // Only the first 15 characters count, and text without a number gives 0. An edit the user has
    // just emptied therefore sets 0 until something is typed.
    const int iv = std::atoi(text.substr(0, 15).c_str());
    const float fv = static_cast<float>(std::atof(text.substr(0, 15).c_str()));
    switch (id) {
        case kSeVolEdit: {
            // PaintRefresh writes this edit in every mode, and for the dehisser, which has no
            // output level, the change has to end here.
            if (Mode() == 2) return;
            // The level is held within -40 to +20 dB. The fader is then set from the stored
            // parameter and not from the typed number, so it follows the clamp.
            SetParam(7, std::clamp(static_cast<float>(iv), -40.0f, 20.0f));
            SetFaderPos(kSeVolFader, static_cast<int>(Param(7)) + 20);
            ReadGraphSettings(engine, p);
            ApplyFilterLevel(engine, false);
            Redraw();
            return;
        }
        case kSeVocVolEdit:
            // The fader and this edit set each other; leaving on an equal value ends that round
            // and saves applying the level twice.
            if (iv == static_cast<int>(Param(7))) return;
            SetParam(7, static_cast<float>(iv));
            if (p) p->levelDb = static_cast<float>(iv);
            ApplyFilterLevel(engine, false);
            SetFaderPos(kSeVolFader, iv + 20);
            Redraw();
            return;
        case kSeAbsEdit:
            SetParam(0, static_cast<float>(std::atoi(text.substr(0, 10).c_str())));
            SetFaderPos(kSeAbsFader, static_cast<int>(Param(0)));
            UpdateSpectrumFromAnalysis(engine);
            Redraw();
            return;
        case kSeRedEdit:
            SetParam(1, static_cast<float>(std::atoi(text.substr(0, 10).c_str())));
            SetFaderPos(kSeRedFader, static_cast<int>(Param(1)));
            MirrorReduction();
            return;
        case 4075: SetVocoderParameter(link, "SmoothTime", fv), SetFaderPos(4121, static_cast<int>(fv)); return;
        case 4073: SetVocoderParameter(link, "AmpSmooth", fv), SetFaderPos(4122, static_cast<int>(fv)); return;
        case 4078: SetVocoderParameter(link, "GlaettungFilter", static_cast<float>(iv)), SetFaderPos(4123, iv); return;
        // The knob has no negative positions, so a shift of -20 is shown at 30, matching
        // SeKnobFromValue.
        case 4082: SetVocoderParameter(link, "ShiftFilter", static_cast<float>(iv)), SetFaderPos(4124, iv + 50); return;
        case 4080: {
            const float v = static_cast<float>(std::atof(text.c_str()));
            SetVocoderParameter(link, "Formant", v);
            SetFaderPos(4125, static_cast<int>((v + 12.0f) * 10.0f));
            return;
        }
        case kSeSampleEdit:
        case kSeNoiseEdit:
            // These two levels are taken as whole numbers, and anything from -50 downwards puts
            // the fader on its lowest position.
            SetVocoderParameter(link, id == kSeSampleEdit ? "SampleDB" : "NoiseDB", static_cast<float>(iv));
            SetFaderPos(id == kSeSampleEdit ? kSeSampleFader : kSeNoiseFader,
                        SeLevelFaderFromValue(static_cast<float>(iv)));
            return;
        default: return;
    }
}

// Works on the zoom level, 0 to 10, from which the zoom parameter, the scroll position and the
// thumb length follow. The level is kept in the state because the same step means different zoom
// values on the two kinds of axis.
void CDSP9::Zoom(int id) {
    SpectralEditorState* s = State();
    SpectralFilterParams* p = engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    if (!s) return;
    // The bin at the left edge stays there under the new zoom.
    const float firstBin = XToBin(graph.left);
    switch (id) {
        case 333:
            // At either end of the levels the method returns before anything is recomputed, so
            // pressing on causes no redraw.
            if (s->zoomLevel >= 10.0f) {
                s->zoomLevel = 10.0f;
                return;
            }
            s->zoomAll = 0, s->zoomLevel += 1.0f;
            break;
        case 334:
            s->zoomAll = 0;
            if (s->zoomLevel <= 0.0f) {
                s->zoomLevel = 0.0f;
                return;
            }
            s->zoomLevel -= 1.0f;
            break;
        case 348:
        case 349:
            // The two jump buttons work as a toggle: the first press saves the level and goes to
            // 10 or 0, and the next press of either one brings the saved level back. A single step
            // in between clears zoomAll, so the press after it saves anew.
            if (s->zoomAll) {
                s->zoomLevel = s->savedZoomLevel, s->zoomAll = 0;
            } else {
                s->savedZoomLevel = s->zoomLevel, s->zoomLevel = id == 348 ? 10.0f : 0.0f, s->zoomAll = 1;
            }
            break;
        default: return;
    }
    // Level 3 becomes 300 on a linear axis and 2 to the power of 3, which is 8, on a logarithmic
    // one. UpdateXFaderThumb undoes exactly this, so the two have to be changed together.
    int32_t zx = static_cast<int32_t>(Param(22)) == 1 ? static_cast<int32_t>(s->zoomLevel * 100.0f)
                                                       : static_cast<int32_t>(std::pow(2.0f, s->zoomLevel));
    // Level 0 gives 1 on the logarithmic axis, and 0 is the value for no zoom on both axes. The
    // clamp below matters at the top: level 10 gives 1024, which becomes 1000.
    if (static_cast<int32_t>(Param(22)) != 1 && zx == 1) zx = 0;
    zx = std::clamp(zx, 0, 1000);
    if (p) p->Zoomx = static_cast<int16_t>(zx);
    SetParam(19, static_cast<float>(zx));
    UpdateXFaderThumb();
    const int32_t n = s->binCount > 0 ? s->binCount : 2048;
    // Needs the new zoom together with the first bin read before it changed; reading the bin here
    // would give the edge of the already changed view.
    const float scroll = ScrollForFirstBin(n, zx, static_cast<int32_t>(Param(22)) == 1, firstBin);
    SetParam(16, scroll);
    if (p) p->Scrollx = scroll;
    SetFaderPos(kSeXFader, static_cast<int>(scroll));
    Redraw();
}

// Sets the level back to 0 dB and the curve to flat. The level is applied first and the curve
// reset after it. Without a graph on view the method stops after the level and the curve is left
// as it is.
void CDSP9::ResetFilter() {
    SpectralEditorState* s = State();
    if (!s) return;
    s->displayFactor = 1.0f;
    SetParam(7, 0.0f);
    SetFaderPos(kSeVolFader, 20);
    SetEditString(Mode() == 3 ? kSeVocVolEdit : kSeVolEdit, "0");
    ApplyFilterLevel(engine, false);
    s->curveEdited = 1;
    if (!s->graphShown) return;
    ClearFreehandPoints(engine);
    ResetEditorFilterCurve(engine);
    Redraw();
}

void CDSP9::OnTimer() {
    SpectralEditorState* s = State();
    if (!s || !Item(kSeMeter)) return;
    const bool playing = PlaybackActive != 0;
    // The peaks are read with an atomic load, since the timer does not run in step with whoever
    // sets them. While nothing plays, -100 is taken, which lies below the meter's scale.
    for (int c = 0; c < 2; ++c) s->meterLevel[c] = playing ? s->outputPeak[c].load() : -100.0f;
    if (Mode() != 2) {
        RECT mr{};
        pw::GetWindowRect(Item(kSeMeter), &mr);
        pw::POINT tl{mr.left, mr.top}, br{mr.right, mr.bottom};
        pw::ScreenToClient(Handle(), &tl), pw::ScreenToClient(Handle(), &br);
        RECT r{tl.x, tl.y, br.x, br.y};
        pw::InvalidateRect(Handle(), &r, false);
    }
}

bool CDSP9::OnCommand(int id, int code, HWND control) {
    // While the controls are being filled, notifications go to the base class and none of the
    // actions below run. The test of Mode() also guards the folder entries below, which are
    // indexed by mode - 1.
    if (filling_ || !engine || !Mode()) return CBK_BeautyDialog::OnCommand(id, code, control);
    SpectralFilterParams* p = engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    SpectralEditorState* s = State();
    DSPA_ParamLink* link = engine->Link();
    if (code == pw::EN_CHANGE) {
        OnEditChange(id);
        return true;
    }
    if (code == pw::CBN_SELCHANGE) {
        if (id == kSePresets) OnPresetSelected();
        if (id == kSeCarrierList) OnCarrierSelected();
        if (id == kSeOverlap) {
            const int sel = static_cast<int>(pw::SendMessage(Item(kSeOverlap), pw::CB_GETCURSEL, 0, 0));
            SetParam(15, sel == 1 ? 2.0f : 1.0f);
            SetOverlapMode(engine, sel == 1 ? 2 : 1);
            // The overlap is changed through the parameter and the engine setting together, and a
            // restart of the processing is asked for only when the graph settings really differ
            // afterwards.
            if (GraphSettingsChanged(engine) && s) s->restartRequest = 1;
            Redraw();
        }
        return true;
    }
    auto radio = [&](int on, int off) {
        pw::CheckDlgButton(Handle(), on, 1), pw::CheckDlgButton(Handle(), off, 0);
    };
    switch (id) {
        case 311: if (p) p->dB_lin_vs_log = 1; SetParam(23, 1), radio(311, 309), Redraw(); return true;
        case 309: if (p) p->dB_lin_vs_log = 2; SetParam(23, 2), radio(309, 311), Redraw(); return true;
        case 312:
            // Going linear takes the note labels away but leaves rememberedNotes alone, so going
            // back to logarithmic (313) can bring them back.
            if (p) p->Freq_lin_vs_log = 1, p->Notes_vs_kHz = 1;
            SetParam(22, 1), SetParam(21, 1), radio(312, 313), radio(324, 325);
            pw::EnableWindow(Item(325), false);
            Redraw();
            return true;
        case 313:
            if (p) p->Freq_lin_vs_log = 2;
            SetParam(22, 2), radio(313, 312);
            pw::EnableWindow(Item(325), true);
            if (s && s->rememberedNotes) {
                radio(325, 324);
                if (p) p->Notes_vs_kHz = 2;
                SetParam(21, 2);
            }
            Redraw();
            return true;
        // Only a press on 324 or 325 changes rememberedNotes. Label changes forced by the axis do
        // not, which is what lets the choice survive a visit to the linear axis.
        case 324: if (p) p->Notes_vs_kHz = 1; SetParam(21, 1), radio(324, 325); if (s) s->rememberedNotes = 0; Redraw(); return true;
        case 325: if (p) p->Notes_vs_kHz = 2; SetParam(21, 2), radio(325, 324); if (s) s->rememberedNotes = 1; Redraw(); return true;
        case 315: if (p) p->Drawmode = 1; SetParam(20, 1), radio(315, 316), Redraw(); return true;
        case 316: if (p) p->Drawmode = 2; SetParam(20, 2), radio(316, 315), Redraw(); return true;
        case 1141:
        case 1142: {
            // The arrows move the view by one step out of 1000, for fine positioning next to the
            // fader.
            const int v = std::clamp(static_cast<int>(Param(16)) + (id == 1142 ? 1 : -1), 0, 1000);
            SetParam(16, static_cast<float>(v));
            if (p) p->Scrollx = static_cast<float>(v);
            Redraw();
            SetFaderPos(kSeXFader, v);
            return true;
        }
        case 333:
        case 334:
        case 348:
        case 349: Zoom(id); return true;
        case 352: ResetFilter(); return true;
        case 501:
            SetParam(14, pw::IsDlgButtonChecked(Handle(), 501) ? 1.0f : 0.0f);
            if (chain) {
                // The chain's layout is fetched again before the strip is told, so it shows the
                // bypass as it is now.
                chain->GetGroupLayout(&groupLayout);
                if (HWND form = SurroundForm()) pw::SendMessage(form, kSfMessage, static_cast<pw::WPARAM>(-1), 2);
            }
            return true;
        case 500: SetParam(6, pw::IsDlgButtonChecked(Handle(), 500) ? 1.0f : 0.0f); return true;
        case 502: SetParam(11, pw::IsDlgButtonChecked(Handle(), 502) ? 1.0f : 0.0f); return true;
        case 236:
            if (s) s->meterLevel[0] = s->meterLevel[1] = -100.0f;
            Redraw();
            return true;
        case 195: PlayStop(); return true;
        case 507: {
            std::string folder;
            if (!GetPresetFolder(&folder)) return true;
            std::string& remembered = g_seFolders[Mode() - 1];
            // The folder is seeded on the first use and later replaced by the folder of the last
            // file loaded or saved in this mode. Each mode has its own, so vocoder files do not
            // lead the filter's dialog astray.
            if (remembered.empty()) remembered = folder;
            pw::FileDialogRequest rq;
            rq.save = true, rq.owner = Handle(), rq.title = "Name for Effect Setup File...";
            rq.folder = remembered, rq.fileName = kSeModes[Mode()].proposed;
            // Pairs of shown text and pattern divided by bars, with two bars at the end, as the
            // Windows file dialogs of the framework expect it.
            rq.filter = std::string("(*.") + kSeModes[Mode()].ext + ")|*." + kSeModes[Mode()].ext + "|(*.*)|*.*||";
            if (pw::RunFileDialog(rq)) SavePreset(rq.path);
            return true;
        }
        case 508: {
            std::string folder;
            if (!GetPresetFolder(&folder)) return true;
            std::string& remembered = g_seFolders[Mode() - 1];
            if (remembered.empty()) remembered = folder;
            pw::FileDialogRequest rq;
            rq.owner = Handle(), rq.title = "Name for Effect Setup File...", rq.folder = remembered;
            const std::string e = kSeModes[Mode()].ext;
            // The filter and the dehisser also offer the older ".dhf" files; the vocoder has no
            // such form.
            rq.filter = Mode() == 3 ? "(*.voc)|*.voc|(*.*)|*.*||" : "(*." + e + ")|*." + e + "|(*.dhf)|*.dhf|(*.*)|*.*||";
            if (pw::RunFileDialog(rq)) LoadPreset(rq.path);
            return true;
        }
        case 510: DeletePreset(); return true;
        case 347:
        case 350:
        case 4103: {
            const int v = id == 4103 ? 1 : id == 347 ? 2 : 3;
            SetParam(15, static_cast<float>(v));
            SetOverlapMode(engine, v);
            if (GraphSettingsChanged(engine) && s) s->restartRequest = 1;
            pw::CheckDlgButton(Handle(), 4103, v == 1), pw::CheckDlgButton(Handle(), 347, v == 2);
            pw::CheckDlgButton(Handle(), 350, v == 3);
            Redraw();
            return true;
        }
        case 4102:
            SetVocoderParameterById(link, 1207, pw::IsDlgButtonChecked(Handle(), 4102) ? 1.0f : 0.0f, false);
            // With the track's own signal as the carrier, the file list, its play button and its
            // load button have no use, so they are switched at once.
            UpdateCarrierControls();
            return true;
        case 4101:
            SetVocoderParameterById(link, 1208, pw::IsDlgButtonChecked(Handle(), 4101) ? 1.0f : 0.0f, false);
            return true;
        case 4068: PlayCarrier(); return true;
        case 336: {
            std::string folder;
            if (!GetPresetFolder(&folder) || !s) return true;
            // The folder is kept in the engine's state and not in the dialog object, which is gone
            // after each closing. The flag tells "not chosen yet" from a chosen folder.
            if (!s->loadFolderSet) s->loadFolder = folder, s->loadFolderSet = true;
            pw::FileDialogRequest rq;
            rq.owner = Handle(), rq.title = "Load RAM Project...", rq.folder = s->loadFolder, rq.fileName = "*.wav";
            rq.filter = "RAP & WAV (*.rap;*.wav;)|*.rap;*.wav;|All files (*.*)|*.*||";
            if (pw::RunFileDialog(rq)) LoadCarrier(rq.path);
            return true;
        }
        case 4144:
            // The hook may not have been installed; the button then does nothing.
            if (auto run = GetRealtimeEditorHooks().runDestructiveOptions) run(nullptr);
            return true;
        case 57670:  // Help: the main window's, once a click
            if (code == pw::BN_CLICKED) PostMainFrameMessage(pw::WM_COMMAND, 57670, 0);
            return true;
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

intptr_t CDSP9::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if (!engine || !Mode()) return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
    switch (msg) {
        case pw::WM_VSCROLL:
        case pw::WM_HSCROLL:
            // A scroll message from a control carries its window handle; one without a handle is
            // not a fader's. Moves made while filling are passed to the base class.
            if (l && !filling_) {
                HWND f = reinterpret_cast<HWND>(l);
                OnFader(pw::GetDlgCtrlID(f), FaderPos(f));
                *handled = true;
                return 0;
            }
            break;
        case kSeKnobMessage:
            OnKnob(static_cast<int>(w), static_cast<int>(l));
            *handled = true;
            return 1;
        case kSurroundFormMessage:
            *handled = true;
            return OnSurroundMessage(w, l);
        case pw::WM_PAINT: {
            // The controls are refreshed before the paint begins. Anything this invalidates is
            // then covered by the same paint, whereas the same calls after BeginPaint would ask
            // for another one.
            PaintRefresh();
            pw::PAINTSTRUCT ps;
            pg::HDC dc = pw::BeginPaint(Handle(), &ps);
            // The painter is told that this paint is the dialog's own, so that it
            // asks for no further one.
            SpectralEditorState* painting = State();
            if (painting) painting->paintingWindow = Handle();
            DrawGraphTo(dc, ps.rcPaint.left, ps.rcPaint.right);
            if (painting) painting->paintingWindow = nullptr;
            pw::EndPaint(Handle(), &ps);
            *handled = true;
            return 0;
        }
        case pw::WM_TIMER:
            if (w == kSeTimer) {
                OnTimer();
                *handled = true;
                return 0;
            }
            break;
        case pw::WM_LBUTTONDOWN:
            if (Mode() == 2) {
                *handled = true;
                return 0;
            }
            // The mouse messages are not marked as handled, so the base class still sees them
            // after the drawing. The dehisser's clicks end above.
            MouseDown(pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l));
            break;
        // OnOK and OnCancel empty the list themselves; this covers a window that is destroyed
        // without either of them.
        case pw::WM_DESTROY: subForms.RemoveAll(); break;
        case pw::WM_MOUSEMOVE: MouseMove(pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)); break;
        case pw::WM_LBUTTONUP: MouseUp(pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)); break;
        default: break;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// The strip is the first sub-form when there is one. Callers test for null, as an editor outside a
// channel group has no strip.
HWND CDSP9::SurroundForm() const {
    plat::win::DialogWindow* f = subForms.GetAt(0);
    return f ? f->Handle() : nullptr;
}

// The list's item data owns the path strings AddCarrierFile allocated, so they are deleted here
// while the list still exists. 0 means no path and -1 is the list's error answer. Setting the data
// to 0 makes a second call harmless.
void CDSP9::FreeCarrierPaths() {
    HWND list = Item(kSeCarrierList);
    if (!list) return;
    const int n = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        const auto data = pw::SendMessage(list, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0);
        if (data != 0 && data != -1) delete reinterpret_cast<std::string*>(data);
        pw::SendMessage(list, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(i), 0);
    }
}

void CDSP9::CloseCarrierProjects() {
    SpectralEditorState* s = State();
    CloseEditorOpenedProjects(s ? s->carrierProject : nullptr);
}

void CDSP9::OnOK() {
    SpectralEditorState* s = State();
    if (engine && s && Mode()) {
        if (Mode() == 2) SetParam(11, 0.0f);
        if (Mode() == 3) {
            // The project may have been closed elsewhere while the editor was open, so it is
            // checked before its name is read. This must happen before CloseCarrierProjects, which
            // may close that very project.
            if (carrierProject && IsProjektValid(carrierProject)) {
                char stored[261] = {};
                // The buffer is one byte longer than what is read and starts as zeros, so the name
                // is terminated even when all 260 bytes are used.
                GetEffectBufferData(engine->Link(), 17, stored, 260);
                const std::string name = GetProjektFileName(carrierProject);
                if (name != stored) SetVocoderCarrierFile(engine, name.c_str());
            }
            CloseCarrierProjects();
            if (contextKind == 1 || contextKind == 7) {
                createCopy = pw::IsDlgButtonChecked(Handle(), 303) ? 1 : 0;
                crossfade = pw::IsDlgButtonChecked(Handle(), 4054) ? 1 : 0;
                // The destructive vocoder reads its own bit of the two option words.
                auto& undo = reinterpret_cast<uint32_t&>(GetEngineSettings().UndoFunctionFlags);
                // Only this editor's bit changes; the other bits of the shared words belong to
                // other functions. OpenSpectralEditor reads the same two bits to preset the boxes
                // next time.
                undo = createCopy ? undo | kSpectralEditorOptionBit : undo & ~kSpectralEditorOptionBit;
                DestructiveCrossfadeFlags = crossfade ? DestructiveCrossfadeFlags | kSpectralEditorOptionBit
                                                   : DestructiveCrossfadeFlags & ~kSpectralEditorOptionBit;
            }
        }
        // The state outlives the dialog. Clearing the handle keeps the refresh callback from being
        // given a window that no longer exists.
        s->editorOpen = 0;
        s->editorWindow = nullptr;
        s->graphShown = 0;
    }
    pw::KillTimer(Handle(), kSeTimer);
    FreeCarrierPaths();
    FreeGraphResources(engine);
    subForms.RemoveAll();
    EndDialog(pw::IDOK);
}

// Takes down the same things as OnOK but stores neither the carrier's name nor the two options. It
// does not set the parameters back: they took effect while the editor was open, and the caller
// learns of the cancel from the answer 2.
void CDSP9::OnCancel() {
    SpectralEditorState* s = State();
    if (engine && s && Mode()) {
        if (Mode() == 3) CloseCarrierProjects();
        s->editorOpen = 0;
        s->editorWindow = nullptr;
        s->graphShown = 0;
    }
    pw::KillTimer(Handle(), kSeTimer);
    FreeCarrierPaths();
    FreeGraphResources(engine);
    subForms.RemoveAll();
    EndDialog(pw::IDCANCEL);
}

// ---- presets ----

bool CDSP9::GetPresetFolder(std::string* folder) const {
    // The vocoder has a folder of its own below the preset folder, while the other two modes share
    // the plain one and are told apart by extension and mark. The folder is created when asked
    // for, so listing and saving can rely on the call having been made.
    const int32_t mode = Mode();
    if (!engine || !mode) return false;
    BuildFxPresetPath(folder, mode == 3 ? "Vocoder" : nullptr, nullptr);
    plat::os::CreateFolderWin(*folder);
    return true;
}

void CDSP9::FillPresetList() {
    HWND list = Item(kSePresets);
    std::string folder;
    if (!list || !GetPresetFolder(&folder)) return;
    const bool was = filling_;
    filling_ = true;
    pw::SendMessage(list, pw::CB_RESETCONTENT, 0, 0);
    const SeModeInfo& m = kSeModes[Mode()];
    // Adds a name once. The list's own search ignores case, so names differing only in case count
    // as the same; the loop after it compares the texts exactly.
    auto add = [&](const std::string& text) {
        if (pw::SendMessage(list, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                            reinterpret_cast<pw::LPARAM>(text.c_str())) >= 0)
            return;
        for (int i = 0, n = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0)); i < n; ++i) {
            char buf[300] = {};
            pw::SendMessage(list, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(buf));
            if (text == buf) return;
        }
        pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
    };
    for (const std::string& file : plat::os::ListFolderWin(folder, std::string("*.") + m.ext)) {
        // On Windows a pattern with a three-letter extension can also match longer ones, so
        // "*.frf" may bring up the curve file "Setup.frfx". The exact ending is therefore tested
        // again.
        if (!SeEndsWithNoCase(file, std::string(".") + m.ext)) continue;
        FILE* f = std::fopen(SeLocal(folder + file).c_str(), "rb");
        if (!f) continue;
        // Only the start of the file is read: the mark's length and 20 bytes more, 31 for
        // "[FFT-Filter". The string is then cut to what was really read, so a short file is
        // searched only as far as it goes.
        std::string head(std::strlen(m.tag) + 20, '\0');
        head.resize(std::fread(head.data(), 1, head.size(), f));
        std::fclose(f);
        if (head.find(m.tag) != std::string::npos) add(SeStem(file));
    }
    // Older files are listed with their extension, which is how OnPresetSelected recognises them.
    // They are not searched for a mark.
    if (Mode() != 3)
        for (const std::string& file : plat::os::ListFolderWin(folder, "*.dhf")) add(SeStem(file) + ".dhf");
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(-1), 0);
    filling_ = was;
}

// Reads a preset into the parameters and the curve buffer. The callers apply the level and refresh
// the controls afterwards. The files are checked before anything is changed, so a refusal there
// leaves the effect as it was.
bool CDSP9::ReadPresetFile(const std::string& presetPath, const std::string& curvePath) {
    const int32_t mode = Mode();
    if (presetPath.empty() || !plat::os::FileExistsWin(presetPath) || !mode) return false;
    // A curve file that exists but cannot be opened refuses the whole preset. One that does not
    // exist is accepted, and the curve becomes flat.
    if (!curvePath.empty() && plat::os::FileExistsWin(curvePath)) {
        FILE* f = std::fopen(SeLocal(curvePath).c_str(), "rb");
        if (!f) return false;
        std::fclose(f);
    }
    const std::string file = SeLocal(presetPath);
    DSPA_ParamLink* link = engine->Link();
    SpectralEditorState* s = State();
    // Files with these two endings keep the filter's keys in a section of another name. The
    // dehisser's section is the same in both kinds.
    const bool older = SeEndsWithNoCase(presetPath, ".dhf") || SeEndsWithNoCase(presetPath, ".fff");
    const char* section = mode == 1 ? (older ? "Spektral-Filter-Parameter" : "FFT-Filter-Parameter")
                                    : kSeModes[mode].section;
    // A key that is missing, or whose value is not a number, takes its default (as
    // the effects' own preset reader does).
    auto readNum = [&](const char* key, const char* def) {
        std::string out;
        plat::os::GetPrivateProfileString(section, key, "", out, 64, file);
        const char* begin = out.c_str();
        char* end = nullptr;
        const double v = std::strtod(begin, &end);
        while (end && (*end == ' ' || *end == '\t')) ++end;
        // The whole text must be a number, with blanks allowed behind it: "12 " is 12, while
        // "12x", an empty text and "inf" all give the default.
        const bool number = end != begin && end && !*end && std::isfinite(v);
        return number ? static_cast<float>(v) : static_cast<float>(std::atof(def));
    };
    auto readInt = [&](const char* key, int32_t def) {
        const double v = readNum(key, std::to_string(def).c_str());
        // The range is tested before the conversion, because converting a double that does not fit
        // an int32_t is undefined. A fraction is dropped, so "2.7" reads as 2.
        return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int32_t>(v) : def;
    };
    auto readCurve = [&]() {
        float* curve = GetFilterEditorBuffer(link, 10, 1024 * static_cast<int32_t>(sizeof(float)));
        if (!curve) return;
        // The curve starts flat, so a missing or short curve file leaves gain 1 wherever it has no
        // value.
        std::fill(curve, curve + 1024, 1.0f);
        FILE* f = curvePath.empty() ? nullptr : std::fopen(SeLocal(curvePath).c_str(), "rb");
        if (!f) return;
        unsigned char bytes[4096];
        const size_t got = std::fread(bytes, 1, sizeof bytes, f);
        std::fclose(f);
        // Takes whole values only: of 10 bytes read the first 8 make two values and the rest is
        // ignored. The number is put together from single bytes, so the result does not depend on
        // the machine's byte order.
        for (size_t i = 0; i + 4 <= got; i += 4) {
            const uint32_t u = static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8 |
                               static_cast<uint32_t>(bytes[i + 2]) << 16 | static_cast<uint32_t>(bytes[i + 3]) << 24;
            float v;
            std::memcpy(&v, &u, 4);
            // A value that is infinite or not a number would spread through the spectrum, so it is
            // replaced by a gain of 1.
            curve[i / 4] = std::isfinite(v) ? v : 1.0f;
        }
    };
    auto range = [&]() {
        // A stored range stands for a fixed zoom and scroll and overrides the ZoomX and ScrollX
        // keys, so this runs after common(). Without the key the value is 0 and nothing changes.
        switch (readInt("Range", 0)) {
            case 1: SetParam(19, 1), SetParam(16, 1); break;
            case 2: SetParam(19, 69), SetParam(16, 1); break;
            case 3: SetParam(19, 26), SetParam(16, 1000); break;
            default: break;
        }
    };
    auto common = [&]() {
        SetParam(7, readNum("LevelFigure", "0.0"));
        // Vol2old goes to the state's applied gain and to parameter 9 together, so both know which
        // level the loaded curve already carries before the callers apply the new one.
        const float vol = readNum("Vol2old", "1.0");
        if (s) s->appliedGain = vol;
        SetParam(9, vol);
        SetParam(14, static_cast<float>(readInt("BypFilter", 0)));
        SetParam(17, static_cast<float>(readInt("ScrollY", 500)));
        SetParam(16, static_cast<float>(readInt("ScrollX", 1)));
        SetParam(18, static_cast<float>(readInt("ScrollYFilter", 500)));
        SetParam(19, static_cast<float>(readInt("ZoomX", 0)));
        SetParam(21, static_cast<float>(readInt("ShowNotes", 1)));
    };
    if (mode == 1) {
        const int32_t sim = readInt("SpectralSim", 0);
        SetFilterEditorParameter(link, 29, sim ? 1.0f : 0.0f, false);
        // Stops before the curve and the common keys are read. The false answer keeps the callers
        // from applying a level or drawing.
        if (sim) {
            ShowMessage("No processing for spectral simulator presets adhere.", 0);
            return false;
        }
        readCurve();
        common();
        range();
    } else if (mode == 2) {
        SetParam(0, static_cast<float>(readInt("Absorption", 20)));
        SetParam(1, static_cast<float>(readInt("Mix", 0)));
        SetParam(6, static_cast<float>(readInt("BypDehiss", 0)));
        SetParam(11, static_cast<float>(readInt("FlagDehissInvers", 0)));
        const int32_t m = readInt("ModeFilter", 2);
        SetParam(15, static_cast<float>(m));
        SetOverlapMode(engine, m);
        // Translates the precision codes of the offline files into the editor's overlap: 8 is 1
        // and 3 is 2. The default of an absent key matches neither code, so ModeFilter then
        // stands.
        auto overlap = [&](int32_t code) {
            if (code == 8) SetOverlapMode(engine, 1), SetParam(15, 1);
            if (code == 3) SetOverlapMode(engine, 2), SetParam(15, 2);
        };
        // The later key wins: Filter_Precision over Filter_Precision_Realtime, and
        // SmoothIfPossible over both. A file with ModeFilter 2 and Filter_Precision 8 ends with
        // overlap 1 unless SmoothIfPossible is 0.
        overlap(readInt("Filter_Precision_Realtime", 0));
        overlap(readInt("Filter_Precision", 0));
        const int32_t smooth = readInt("SmoothIfPossible", 999);
        if (smooth == 1) overlap(8);
        if (smooth == 0) overlap(3);
    } else {
        readCurve();
        common();
        const int32_t m = readInt("ModeFilter", 2);
        SetParam(15, static_cast<float>(m));
        SetOverlapMode(engine, m);
        if (s) s->restartRequest = 1;
        range();
        const std::pair<const char*, const char*> named[] = {
            {"SmoothTime", "10"}, {"SampleDB", "-10"}, {"NoiseDB", "-100"}, {"AmpSmooth", "0"}, {"GlaettungFilter", "75"},
            {"Formant", "0"},     {"StereoZuTraeger", "0"}, {"TauscheTraeger", "0"}, {"ShiftFilter", "0"}};
        // Every vocoder parameter gets a value, so nothing of the preset before is left over when
        // a file lacks a key. The noise default of -100 is the fader's lowest position.
        for (auto [key, def] : named) SetVocoderParameter(link, key, readNum(key, def));
    }
    SetParam(20, static_cast<float>(readInt("Drawmode", 1)));
    SetParam(22, static_cast<float>(readInt("Freq_lin_vs_log", 2)));
    SetParam(23, static_cast<float>(readInt("dB_lin_vs_log", 2)));
    SetParam(21, static_cast<float>(readInt("ShowNotes", 1)));
    // The editor follows the effect.
    SpectralFilterParams* p = engine->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    if (s && p) s->binCount = p->Resolution;
    ReadGraphSettings(engine, p);
    return true;
}

// Writes key by key into the file's section, so keys this method does not know stay in an existing
// file. That is why the ones that would disturb reading it back are removed one by one.
bool CDSP9::WritePresetFile(const std::string& path) {
    const int32_t mode = Mode();
    if (!mode) return false;
    const std::string file = SeLocal(path);
    const char* section = kSeModes[mode].section;
    DSPA_ParamLink* link = engine->Link();
    bool ok = true;
    auto put = [&](const char* key, const std::string& v) {
        // The write stands before "&& ok" so that it is carried out even after an earlier failure.
        // The other order would skip all remaining keys.
        ok = plat::os::WritePrivateProfileString(section, key, v.c_str(), file) && ok;
    };
    auto putF = [&](const char* key, double v) { put(key, SeFormat("%lf", v)); };
    auto putI = [&](const char* key, float v) { put(key, std::to_string(static_cast<int32_t>(v))); };
    // The dehisser stores its own four values and the overlap; the filter and the vocoder store
    // level, zoom and scroll. The keys here have to match the names ReadPresetFile asks for.
    if (mode != 2) {
        putF("LevelFigure", Param(7)), putF("Vol2old", Param(9)), putI("BypFilter", Param(14));
        putI("ScrollY", Param(17)), putI("ScrollX", Param(16)), putI("ScrollYFilter", Param(18));
        putI("ZoomX", Param(19));
    } else {
        putI("Absorption", Param(0)), putI("Mix", Param(1)), putI("BypDehiss", Param(6));
        putI("FlagDehissInvers", Param(11)), putI("ModeFilter", Param(15));
        // Overlap keys of a file written by the offline dialog would decide the
        // overlap over the "ModeFilter" just written: they go.
        for (const char* key : {"Filter_Precision_Realtime", "Filter_Precision", "SmoothIfPossible"})
            ok = plat::os::WritePrivateProfileString(section, key, nullptr, file) && ok;
    }
    if (mode == 3) putI("Resolution", 2048), putI("ModeFilter", Param(15));
    if (mode != 3) putI("Resolution", 2048);
    if (mode == 3)
        for (const char* key : {"SmoothTime", "SampleDB", "NoiseDB", "AmpSmooth", "GlaettungFilter", "Formant",
                                "StereoZuTraeger", "TauscheTraeger", "ShiftFilter"})
            putF(key, GetVocoderParameter(link, key));
    putI("Drawmode", Param(20)), putI("ShowNotes", Param(21)), putI("Freq_lin_vs_log", Param(22));
    putI("dB_lin_vs_log", Param(23));
    // Keys this editor reads but never writes would override what was just written
    // (a range over the zoom and scroll, a simulator mark refusing the file): they go.
    if (mode != 2) ok = plat::os::WritePrivateProfileString(section, "Range", nullptr, file) && ok;
    if (mode == 1) ok = plat::os::WritePrivateProfileString(section, "SpectralSim", nullptr, file) && ok;
    // The curve file: the first 1024 values, little-endian floats, through a temporary file.
    if (const float* curve = GetFilterEditorBuffer(link, 10, 1024 * static_cast<int32_t>(sizeof(float)))) {
        std::vector<unsigned char> bytes(4096);
        for (int i = 0; i < 1024; ++i) {
            uint32_t u;
            std::memcpy(&u, &curve[i], 4);
            for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(u >> (8 * b));
        }
        // The curve file's name is the preset's with an "x" behind it, "Setup.frf" and
        // "Setup.frfx", as LoadPreset and the mode table expect.
        const std::string curveFile = file + "x", tmp = curveFile + ".tmp";
        if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
            const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
            // Closing can still fail when buffered data is written out, so it is tested before the
            // rename. A failed write removes the temporary file and leaves the curve file saved
            // before as it was.
            if (std::fclose(f) == 0 && written) std::rename(tmp.c_str(), curveFile.c_str());
            else std::remove(tmp.c_str());
        }
    }
    return ok;
}

void CDSP9::OnPresetSelected() {
    std::string folder;
    if (!GetPresetFolder(&folder)) return;
    HWND list = Item(kSePresets);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    char buf[300] = {};
    if (sel >= 0) pw::SendMessage(list, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(sel), reinterpret_cast<pw::LPARAM>(buf));
    const std::string entry = buf;
    if (!entry.empty() && entry != " ") {
        std::string preset, curve;
        // An entry that shows its extension is an older file and is used as it stands, with its
        // curve under the same name plus "x". The size test asks for at least one character before
        // the ".dhf".
        if (entry.size() >= 5 && SeEndsWithNoCase(entry, ".dhf")) {
            preset = folder + entry, curve = folder + entry + "x";
        } else {
            preset = folder + entry + "." + kSeModes[Mode()].ext;
            // The dehisser has no filter curve to load, so the curve path stays empty, which
            // ReadPresetFile accepts.
            if (Mode() != 2) curve = folder + entry + "." + kSeModes[Mode()].curveExt;
        }
        if (ReadPresetFile(preset, curve)) {
            ApplyFilterLevel(engine, true);
            Redraw();
        }
    }
    // Runs even when the file could not be read, so the controls show the parameters as they are
    // and not what the chosen name suggests.
    RefreshControls();
    pw::InvalidateRect(Handle(), nullptr, false);
}

void CDSP9::LoadPreset(const std::string& path) {
    if (!ReadPresetFile(path, path + "x")) return;
    std::string folder;
    GetPresetFolder(&folder);
    g_seFolders[Mode() - 1] = SeFolderOf(path);
    // The list shows only the preset folder's files, so a file from elsewhere clears the selection
    // instead of marking an entry of the same name. The folders are compared without regard to
    // case.
    const int idx = SeNoCaseEq(SeFolderOf(path), folder)
                        ? static_cast<int>(pw::SendMessage(Item(kSePresets), pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                                           reinterpret_cast<pw::LPARAM>(SeStem(SeFileName(path)).c_str())))
                        : -1;
    pw::SendMessage(Item(kSePresets), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(idx), 0);
    ApplyFilterLevel(engine, true);
    RefreshControls();
    pw::InvalidateRect(Handle(), nullptr, false);
}

void CDSP9::SavePreset(const std::string& chosen) {
    std::string path = chosen;
    // The mode's extension is added only when the name has no dot at all: "Warm" becomes
    // "Warm.frf", while "Warm.v2" stays as typed. Only the file name is searched, so dots in
    // folder names do not count.
    if (SeFileName(path).find('.') == std::string::npos) path += std::string(".") + kSeModes[Mode()].ext;
    WritePresetFile(path);
    // Refilling the list clears its selection, so the new preset is looked up and selected after
    // this and not before.
    FillPresetList();
    std::string folder;
    GetPresetFolder(&folder);
    g_seFolders[Mode() - 1] = SeFolderOf(path);
    if (SeNoCaseEq(SeFolderOf(path), folder)) {
        const int idx = static_cast<int>(pw::SendMessage(Item(kSePresets), pw::CB_FINDSTRINGEXACT,
                                                         static_cast<pw::WPARAM>(-1),
                                                         reinterpret_cast<pw::LPARAM>(SeStem(SeFileName(path)).c_str())));
        pw::SendMessage(Item(kSePresets), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(idx), 0);
    }
    pw::EnableWindow(Item(510), pw::SendMessage(Item(kSePresets), pw::CB_GETCURSEL, 0, 0) >= 0);
}

void CDSP9::DeletePreset() {
    HWND list = Item(kSePresets);
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    char buf[300] = {};
    if (sel >= 0) pw::SendMessage(list, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(sel), reinterpret_cast<pw::LPARAM>(buf));
    const std::string entry = buf;
    std::string folder;
    if (sel >= 0 && entry != " " && GetPresetFolder(&folder)) {
        const SeModeInfo& m = kSeModes[Mode()];
        if (TwoChoiceRequesterRes(21437, 1067, 21368, nullptr, 0) == 1) {
            plat::os::DeleteFileWin(folder + entry + "." + m.ext);
            // The curve goes together with its preset; left behind, it would be picked up by a
            // later preset of the same name.
            plat::os::DeleteFileWin(folder + entry + "." + m.curveExt);
            FillPresetList();
        }
    }
    pw::EnableWindow(Item(510), pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0) >= 0);
}

// Puts faders and edits on the current parameters after a preset was loaded. filling_ holds off
// the faders' messages, while SetEditString still lets the changed edits run their handlers.
void CDSP9::RefreshControls() {
    SpectralFilterParams* p = engine ? engine->Block<SpectralFilterParams>(kSlotAnalysisSettings) : nullptr;
    if (!p) return;
    DSPA_ParamLink* link = engine->Link();
    filling_ = true;
    SetFaderPos(kSeFilterFader, static_cast<int>(1000.0f - p->Zoomy_Filter));
    SetFaderPos(kSeYFader, 1000 - p->Zoomy);
    SetFaderPos(kSeXFader, static_cast<int>(Param(16)));
    SetFaderPos(kSeVolFader, static_cast<int>(Param(7)) + 20);
    SetEditText(kSeVocVolEdit, "%d", std::trunc(Param(7)));
    if (Mode() == 3) {
        SetFaderPos(kSeSampleFader, SeLevelFaderFromValue(std::trunc(GetVocoderParameter(link, "SampleDB"))));
        SetFaderPos(kSeNoiseFader, SeLevelFaderFromValue(std::trunc(GetVocoderParameter(link, "NoiseDB"))));
        for (int k : {0, 1, 2, 4, 3}) SetFaderPos(kSeKnobIds[k], SeKnobFromValue(k, GetVocoderParameter(link, kSeKnobNames[k])));
        SetEditText(4075, "%.1f", GetVocoderParameter(link, "SmoothTime"));
        SetEditText(4073, "%.1f", GetVocoderParameter(link, "AmpSmooth"));
        SetEditText(4080, "%.1f", GetVocoderParameter(link, "Formant"));
        SetEditText(kSeSampleEdit, "%d", std::trunc(GetVocoderParameter(link, "SampleDB")));
        SetEditText(kSeNoiseEdit, "%d", std::trunc(GetVocoderParameter(link, "NoiseDB")));
        SetEditText(4078, "%d", std::trunc(GetVocoderParameter(link, "GlaettungFilter")));
        SetEditText(4082, "%d", std::trunc(GetVocoderParameter(link, "ShiftFilter")));
    }
    filling_ = false;
}

// ---- the vocoder's carrier ----

void CDSP9::UpdateCarrierControls() {
    for (int id : {4104, 4221}) pw::ShowWindow(Item(id), pw::SW_HIDE);
    // The track's own signal serves as the carrier when the parameter is above one half; the list
    // and its two buttons are then disabled.
    const bool own = GetVocoderParameter(engine->Link(), "StereoZuTraeger") <= 0.5f;
    for (int id : {kSeCarrierList, 4068, 336}) pw::EnableWindow(Item(id), own);
}

// Adds a carrier unless it is listed already, selects it and attaches its full path. The list
// shows bare file names, so two files of the same name in different folders share one entry.
bool CDSP9::AddCarrierFile(const std::string& path) {
    HWND list = Item(kSeCarrierList);
    if (!list) return false;
    const std::string text = SeFileName(path);
    const bool hdp = SeEndsWithNoCase(text, ".hdp");
    const int n = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
    auto entry = [&](int i) {
        char buf[300] = {};
        pw::SendMessage(list, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(buf));
        return std::string(buf);
    };
    auto find = [&]() {
        const int count = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            const std::string t = entry(i);
            // An ".hdp" file is matched by its stem with any extension, so "Choir.hdp" finds an
            // existing "Choir.wav" and gets no entry of its own. Other files must match by their
            // full name.
            if (hdp ? t.rfind(SeStem(text) + ".", 0) == 0 : t == text) return i;
        }
        return -1;
    };
    bool present = false;
    for (int i = 0; i < n; ++i) present = present || entry(i) == text;
    if (!present && !(hdp && find() >= 0)) {
        if (SeEndsWithNoCase(text, ".wav"))
            pw::SendMessage(list, pw::CB_INSERTSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
        else
            pw::SendMessage(list, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
    }
    // Searched again after the insertion, since the new entry's place depends on how it was added.
    const int at = find();
    if (at < 0) return false;
    pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(at), 0);
    const auto old = pw::SendMessage(list, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(at), 0);
    // For an ".hdp" that found an existing entry, the path already attached is kept. Otherwise the
    // old string is deleted before the new one takes its place. The new string belongs to the list
    // item until FreeCarrierPaths deletes it.
    if (!hdp || old == 0 || old == -1) {
        if (old != 0 && old != -1) delete reinterpret_cast<std::string*>(old);
        pw::SendMessage(list, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(at),
                        reinterpret_cast<pw::LPARAM>(new std::string(path)));
    }
    return true;
}

// Selects the first entry equal to the text without regard to case. When there is none the
// selection stays as it was, and the caller decides what to do.
bool CDSP9::SelectCarrierEntry(const std::string& text) {
    HWND list = Item(kSeCarrierList);
    const int n = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char buf[300] = {};
        pw::SendMessage(list, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(buf));
        if (SeNoCaseEq(buf, text)) {
            pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
            return true;
        }
    }
    return false;
}

void CDSP9::FillCarrierList() {
    std::string folder;
    if (!GetPresetFolder(&folder)) return;
    // Each call also selects the file it adds, so the last one is selected at the end; InitCarrier
    // then sets the proper selection.
    for (const std::string& file : plat::os::ListFolderWin(folder, "*.wav")) AddCarrierFile(folder + file);
}

// Lists the folder's waves and then looks for the carrier stored with the effect. A stored carrier
// from another folder is added to the list, and without one the selection is cleared.
void CDSP9::InitCarrier() {
    FillCarrierList();
    HWND list = Item(kSeCarrierList);
    std::string name;
    if (!LoadVocoderCarrier(engine, &name)) {
        pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(-1), 0);
        return;
    }
    if (!SelectCarrierEntry(SeFileName(name)) && !AddCarrierFile(name)) {
        pw::SendMessage(list, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(-1), 0);
        return;
    }
    // Selecting an entry by message sends no selection notification, so the step that opens the
    // project and tells the engine is called directly.
    OnCarrierSelected();
}

namespace {
// Gives the entry's text and, as the result, the path attached to it, limited to 259 characters,
// which is a Windows path of 260 without its terminator. Without a selection both are empty; an
// entry without a path gives its text and an empty path.
std::string SeSelectedPath(HWND list, std::string* text) {
    const int sel = static_cast<int>(pw::SendMessage(list, pw::CB_GETCURSEL, 0, 0));
    char buf[300] = {};
    if (sel >= 0) pw::SendMessage(list, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(sel), reinterpret_cast<pw::LPARAM>(buf));
    *text = buf;
    if (sel < 0) return "";
    const auto data = pw::SendMessage(list, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(sel), 0);
    return data != 0 && data != -1 ? reinterpret_cast<std::string*>(data)->substr(0, 259) : std::string();
}

ProjektInfo* SeOpenCarrier(const std::string& path) {
    if (path.empty()) return nullptr;
    // A file that is already open is used as it is and gets no mark. Only a project opened here is
    // marked as the editor's, so that closing the editor does not close what the user had open.
    ProjektInfo* pi = FindProjekt(nullptr, 1, 0, path.c_str());
    if (pi) return pi;
    pi = OpenEffectSampleFile(path, nullptr, 0);
    if (pi) MarkEffectOpenedProject(pi);
    return pi;
}
}  // namespace

void CDSP9::OnCarrierSelected() {
    std::string text;
    const std::string path = SeSelectedPath(Item(kSeCarrierList), &text);
    // An empty or blank entry means no carrier, and the engine is told so with null, so it does
    // not keep using the project chosen before.
    if (text.empty() || text == " ") {
        carrierProject = nullptr;
        SetCarrierProject(engine, nullptr);
        return;
    }
    carrierProject = SeOpenCarrier(path);
    SetCarrierProject(engine, carrierProject);
    SetVocoderCarrierFile(engine, path.c_str());
}

void CDSP9::PlayCarrier() {
    // Running playback is stopped first, before the carrier is opened and handed to the engine.
    StopPlay(1);
    std::string text;
    const std::string path = SeSelectedPath(Item(kSeCarrierList), &text);
    if (text.empty()) return;
    ProjektInfo* pi = SeOpenCarrier(path);
    carrierProject = pi;
    SetCarrierProject(engine, pi);
    if (!pi) return;
    // Playing starts only when the preload succeeded.
    if (PreLoadPlay(pi, 1.0, 1)) StartPlay(pi, 0);
}

void CDSP9::LoadCarrier(const std::string& path) {
    SpectralEditorState* s = State();
    if (s) s->loadFolder = SeFolderOf(path), s->loadFolderSet = true;
    ProjektInfo* open = FindProjekt(nullptr, 1, 0, path.c_str());
    // A project that is already open becomes the carrier directly, without being marked as opened
    // by the editor. The list is not extended here; the call at the end selects the file if it is
    // listed.
    if (open) {
        carrierProject = open;
        SetCarrierProject(engine, open);
        SetVocoderCarrierFile(engine, path.c_str());
    } else {
        ProjektInfo* pi = OpenEffectSampleFile(path, nullptr, 0);
        carrierProject = pi;
        SetCarrierProject(engine, pi);
        // When the file cannot be opened the carrier becomes null, the list gets no entry, and the
        // stored carrier name stays as it was.
        if (pi) {
            AddCarrierFile(path);
            MarkEffectOpenedProject(pi);
            SetVocoderCarrierFile(engine, path.c_str());
        }
    }
    SelectCarrierEntry(SeFileName(path));
}

// ---------------------------------------------------------------------------

int32_t OpenSpectralEditor(DSPA_Engine* engine, EditorRequest* request) {
    CDSP9 dlg(g_DSP9TemplateId);
    // The engine must be set before DoModal, since OnInitDialog already takes its mode and state
    // from it.
    dlg.engine = engine;
    if (request) {
        dlg.contextKind = request->x, dlg.contextIndex = request->y;
        // The request names the effect itself when a mixer or object slot opens it,
        // and the chain when a surround channel group does.
        dlg.chain = dynamic_cast<CAEChannelGrouperChain*>(request->effect);
        // Being grouped follows from the cast alone: an effect that is no grouper chain gives
        // null, and the dialog then behaves as for a single effect.
        dlg.grouped = dlg.chain != nullptr;
    }
    dlg.createCopy = (static_cast<uint32_t>(GetEngineSettings().UndoFunctionFlags) & kSpectralEditorOptionBit) ? 1 : 0;
    dlg.crossfade = (DestructiveCrossfadeFlags & kSpectralEditorOptionBit) ? 1 : 0;
    const intptr_t r = dlg.DoModal();
    // Every answer other than OK counts as a cancel, including an error when the dialog could not
    // be shown.
    return r == pw::IDOK ? 1 : 2;
}

// Run at start-up, before an editor is asked for. It hands over functions and not results: the
// carrier folder is worked out anew at each call, so a change of the preset folder takes effect
// without installing again.
void InstallSpectralEditor() {
    GetDspEditorHooks().openSpectralEditor = OpenSpectralEditor;
    GetDspEditorHooks().analyseObjectSpectrum = AnalyseObjectSpectrum;
    SetVocoderCarrierFolderProvider([] {
        std::string folder;
        BuildFxPresetPath(&folder, "Vocoder", nullptr);
        return folder;
    });
}
