// The tempo-pitch effect editor.
#include "fxdialogs/stretch/TempoPitchEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "DSP/stretch/StretchSettings.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "engine/base/AppServices.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "audio/play/PlayControl.h"
#include "edit/objects/ProjectLength.h"
#include "edit/objects/StretchModes.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/base/Messages.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/ChangeSampleRate.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/stretch/TimeStretchDialog.h"
#include "mixer/MixerWindow.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "storage/wave/WaveMarkers.h"

namespace pw = plat::win;

namespace {

// Edits a tempo-pitch effect while it may be playing: entries are turned into a time factor and a
// pitch, written to the effect's parameters and passed on as a stretch to the edited object.
// UpdateStretchFromEffect is the centre of this; handlers mostly write the tempo parameter first
// and then let it refresh lengths, tempo, faders and object. The time factor is a length ratio,
// while the effect's tempo parameter and the object's stretch hold its reciprocal. Project redraws
// are gathered by a short timer. The filling_ and initDone flags keep the editor's own writes from
// being taken as user input, and two global pointers let outside code reach an open editor.
constexpr int kTpFactorEdit = 163, kTpPitchEdit = 164, kTpNewLength = 170, kTpSampleCount = 168, kTpOldBpm = 177;
constexpr int kTpNewBpm = 178, kTpTimeFader = 895, kTpPitchFader = 896, kTpBeatFader = 897, kTpFormantFader = 4108;
constexpr int kTpFormantEdit = 4107, kTpCombo = 4073, kTpSmoothCombo = 464, kTpCrossfade = 4112, kTpCalculate = 114;
constexpr int kTpReset = 115, kTpHighQuality = 4113, kTpUseResampling = 4252, kTpFormantCorr = 4109;
constexpr int kTpPatched = 4105, kTpLongOverlap = 4106, kTpAntiAlias = 4251, kTpRateAdapt = 1840, kTpPlay = 189;
constexpr int kTpPlayOriginal = 465, kTpClose = 8, kTpCopy = 302, kTpCrossfadeBox = 4054, kTpExtOptions = 4144;
constexpr int kTpHelp = 57670;
constexpr int kTpFindBeats = 573, kTpResetBeats = 579, kTpThresholdEdit = 4111, kTpOldLengthText = 169;
constexpr int kTpPreview = 3, kTpCrossfadeText = 4110, kTpSmoothText = 4056, kTpThresholdText = 4104;
constexpr uintptr_t kTpRedrawTimer = 1;
constexpr int kTpFormantText = 4129, kTpSpin576 = 576, kTpEighth = 578, kTpNoCorrection = 580;
constexpr int32_t kTpActive = TempoPitchSelector::kActive, kTpTempoChild = TempoPitchSelector::kTempoPitch;
constexpr int32_t kTpResampleChild = TempoPitchSelector::kResample;

// Neither pointer owns its editor: ShowTempoPitchEditor sets one of them for the time of the modal
// run and clears it afterwards, so a null pointer means that no such editor is open.
CDSPB_TSPSRES* g_destructiveEditor = nullptr;
CDSPB_TSPSRES* g_objectEditor = nullptr;

std::string TpFormat(const char* format, double v) {
    char b[64];
    if (v == 0.0) v = 0.0;  // no "-0.00000"
    std::snprintf(b, sizeof b, format, v);
    return b;
}
double TpNumber(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// The tempo-pitch algorithm of each combo type (1 Resample .. 6 Monophonic Voice).
int32_t TpAlgorithmOfType(int type) {
    // Type 1 falls to the default, since ChooseEntry deals with resampling before it asks here.
    switch (type) {
        case 2: return 1;  // Standard
        case 3: return 5;  // Smooth
        case 4: return 2;  // Beat Marker Slicing
        case 5: return 3;  // Beat Marker Stretching
        case 6: return 4;  // Monophonic Voice
        default: return 0;
    }
}
// The reverse of the table above. An algorithm without an entry gives 0, and OnInitDialog then
// selects nothing in the list.
int TpTypeOfAlgorithm(int32_t a) {
    switch (a) {
        case 1: return 2;
        case 5: return 3;
        case 2: return 4;
        case 3: return 5;
        case 4: return 6;
        default: return 0;
    }
}

bool TpIsWave(const ProjektInfo* pi) { return pi && pi->pi_Kind == 1; }
bool TpIsView(const ProjektInfo* pi) { return pi && (pi->pi_Flags & PF_ONEWAVEVIEW) && pi->pi_ShownWave; }
// A wrapping project that shows a single wave can also have kind 2, so the view test must come
// first; such a project is edited like a wave.
bool TpIsPlainVirtual(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && !TpIsView(pi); }

// The patch word's low byte of a wave project (the "vrek" word at offset 124).
int32_t TpPatchCode(ProjektInfo* pi) {
    const VrekRecord* r = pi ? GetVrekRecord(pi, 0) : nullptr;
    // Without a project or a record the answer is -1, so no patched algorithm is claimed.
    return r ? r->vr_Bytes[124] : -1;
}

}  // namespace

CDSPB_TSPSRES::CDSPB_TSPSRES(TempoPitchSelector* s, const EditorContext* c, ProjektInfo* pi, HWND parent)
    : CBK_BeautyDialog(kTempoPitchEditorTemplate, parent), selector(s), project(pi) {
    // The kind and index are copied, so the dialog does not need the context after construction.
    if (c) contextKind = c->kind, contextIndex = c->index;
}

// Values are fetched from the effect each time instead of being cached, so the editor also sees
// what the selector or a stretch has changed meanwhile.
float CDSPB_TSPSRES::Param(int32_t child, int32_t id) { return selector->GetChildParameter(child, id); }
void CDSPB_TSPSRES::SetParam(int32_t child, int32_t id, float v) { selector->SetChildParameter(child, id, v, 0); }

void CDSPB_TSPSRES::SetText(int id, const char* format, double v) {
    // The former state is put back rather than cleared, so this can be called inside a stretch of
    // code that has already raised the flag.
    const bool was = filling_;
    filling_ = true;
    pw::SetDlgItemText(Handle(), id, TpFormat(format, v).c_str());
    filling_ = was;
}

bool CDSPB_TSPSRES::IsResamplingActive() {
    // There are two ways to resample: the container's selection is 1, or the tempo-pitch child
    // runs algorithm 7, the high quality variant. The qualified call reads the container's own
    // parameter by the base class version, not by an override.
    const float s = selector->Container() ? selector->Container()->CAudioEffect::GetParameterValue(kTempoPitchSelection)
                                          : 0.0f;
    return std::fabs(s - 1.0f) < 1e-6f || std::lround(Param(kTpTempoChild, kTpAlgorithm)) == 7;
}

bool CDSPB_TSPSRES::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    // Without anything to edit the dialog closes at once. Because initDone is still unset, no
    // handler works on the missing data.
    if (!selector || !project || project->pi_Length < 1) {
        EndDialog(pw::IDCANCEL);
        return true;
    }
    // The source is the wave itself, the wave behind a view, or the wave the object plays. Only
    // the first two count as a destructive edit, which later decides the lengths, the beat
    // controls and the search span.
    object = selector->FindOwnerObject(project);
    if (TpIsWave(project)) source = project;
    else if (TpIsView(project)) source = project->pi_ShownWave;
    else if (object) source = object->ple_Source;
    if (TpIsWave(project) || TpIsView(project)) destructiveSource = source;
    if (object && object->ple_Source && !destructiveSource)
        sameSampleRate = object->ple_Source->pi_SampleRate == project->pi_SampleRate;
    pw::SetWindowText(Handle(), EffectDialogCaption(pw::GetWindowString(Handle()), contextKind, contextIndex).c_str());
    // Length, range and stretch at opening are the base for later calculations. Starting from them
    // each time keeps repeated changes from adding up, and Cancel uses them to go back.
    initialLength = project->pi_Length;
    initialRange = project->pi_RangeInfo;
    initialStretch = object ? object->ple_Stretch : 1.0;
    ProjektInfo* s = source ? source : project;
    // A source without a marked range is processed whole.
    const int32_t processed = GetProcessLength(s);
    // An object in a virtual project counts with its extent on the timeline, other cases with the
    // processed part of the source.
    oldLength = object && !destructiveSource ? object->ple_EndZeit - object->ple_StartZeit
                                             : (processed > 0 ? processed : s->pi_Length);
    sampleRate = GetProcessSampleRate(s) > 0 ? GetProcessSampleRate(s) : 44100;
    const VrekRecord* rec = GetVrekRecord(s, 0);
    // The wave's own tempo record comes first, then a project tempo between 2 and 240, and at last
    // 120.
    if (rec && IsValidTempoValue(rec, 0)) oldBpm = GetTempoValue(rec, 0);
    else if (s->pi_Tempo >= 2.0 && s->pi_Tempo <= 240.0) oldBpm = s->pi_Tempo;
    else oldBpm = 120.0;
    oldBpmAtStart = oldBpm;
    // The complement of the sensitivity: 70 is held as 30, and the fader below is set to 70 again.
    beatComplement = 100.0f - Param(kTpTempoChild, kTpSensitivity);
    pw::ShowWindow(Item(kTpClose), pw::SW_HIDE);
    const float p0 = Param(kTpActive, kTpTempo);
    // The parameter is a speed: 0.5 means a factor of 2. A stored 0 is read as unchanged speed.
    timeFactor = p0 != 0.0f ? 1.0 / p0 : 1.0;
    // Taken as already applied, so the update made while the entry is chosen does not stretch the
    // object unless the limits change the factor.
    lastAppliedFactor = timeFactor;
    // The ranges must be set before the positions. On the time and pitch faders 500 is the neutral
    // middle.
    pw::SendMessage(Item(kTpTimeFader), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, 1000));
    pw::SendMessage(Item(kTpPitchFader), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, 1000));
    pw::SendMessage(Item(kTpBeatFader), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, 100));
    pw::SendMessage(Item(kTpFormantFader), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, 240));
    pitchSemitones = Param(kTpActive, kTpPitch);
    formantSemitones = Param(kTpTempoChild, kTpFormant);
    PositionFaders();
    pw::SendMessage(Item(kTpBeatFader), pw::TBM_SETPOS, 1, std::lround(100.0f - beatComplement));
    // The fader counts tenths of a semitone from -12 to +12, so 0 semitones sit at 120.
    pw::SendMessage(Item(kTpFormantFader), pw::TBM_SETPOS, 1, std::lround((formantSemitones + 12.0) * 10.0));
    pw::CheckDlgButton(Handle(), kTpUseResampling, Param(kTpTempoChild, kTpSliceResampling) > 0.5f ? 1 : 0);
    pw::CheckDlgButton(Handle(), kTpFormantCorr, Param(kTpTempoChild, kTpFormantCorrection) > 0.5f ? 1 : 0);
    pw::CheckDlgButton(Handle(), kTpLongOverlap, Param(kTpTempoChild, kTpLongTransition) > 0.5f ? 1 : 0);
    const bool tempoChosen = std::fabs(selector->Container()->CAudioEffect::GetParameterValue(kTempoPitchSelection)) < 1e-6f;
    pw::CheckDlgButton(Handle(), kTpHighQuality,
                       tempoChosen && std::lround(Param(kTpTempoChild, kTpAlgorithm)) == 7 ? 1 : 0);
    SetText(kTpFactorEdit, "%.5f", timeFactor);
    SetText(kTpPitchEdit, "%#.5f", pitchSemitones);
    SetText(kTpFormantEdit, "%.3f", formantSemitones);
    // The algorithm list: the names of the table, the file's patched one marked.
    HWND combo = Item(kTpCombo);
    const bool automation = Param(kTpActive, kTpAutomation) != 0.0f;
    const int32_t patch = TpPatchCode(source);
    for (int type = 1; type <= 7; ++type) {
        int32_t code = 0;
        const char* name = GetStretchAlgorithmName(type, &code);
        // Entries can be left out here, so a list index does not tell the type; the type is stored
        // with the item and read back from there.
        if (!name || code == 6) continue;
        std::string text = name;
        if (code == patch) text += " *";
        if (!IsStretchAlgorithmSelectable(automation, code)) text += " (-)";
        const auto at = pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
        pw::SendMessage(combo, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(at), type);
    }
    for (int i = 0; i < 7; ++i)
        pw::SendMessage(Item(kTpSmoothCombo), pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(std::to_string(i).c_str()));
    for (int id : {kTpEighth, kTpNoCorrection}) {
        pw::ShowWindow(Item(id), pw::SW_HIDE);
        pw::EnableWindow(Item(id), false);
    }
    newLength = static_cast<int32_t>(std::llround(oldLength * timeFactor));
    // Widened before the multiplication, because a length above about 2.1 million samples times
    // 1000 no longer fits 32 bits.
    lengthMs = static_cast<int32_t>(int64_t{oldLength} * 1000 / sampleRate);
    DrawLengths();
    const TempoPitchEditorOptions& words = GetTempoPitchEditorOptions();
    // The hidden "Create copy" always asks for a copy; OK stores it back.
    createCopy = 1;
    createCrossfade = (words.crossfadeWord & kTpEditorOptionBit) ? 1 : 0;
    pw::CheckDlgButton(Handle(), kTpCopy, createCopy);
    pw::CheckDlgButton(Handle(), kTpCrossfadeBox, createCrossfade);
    pw::ShowWindow(Item(kTpCopy), pw::SW_HIDE);
    pw::ShowWindow(Item(kTpCrossfadeBox),
                   TpIsPlainVirtual(project) ? pw::SW_HIDE : pw::SW_SHOW);
    pw::EnableWindow(Item(kTpCrossfadeBox), true);
    pw::ShowWindow(Item(kTpExtOptions), contextKind == 1 || contextKind == 7 ? pw::SW_SHOW : pw::SW_HIDE);
    SetText(kTpOldBpm, "%g", oldBpm);
    // The entry of the effect, applied as if chosen.
    int type = 1;
    if (!IsResamplingActive()) {
        int32_t alg = std::lround(Param(kTpTempoChild, kTpAlgorithm));
        // An effect without an algorithm starts with the standard one. Algorithm 7 does not get
        // here, since it already counts as resampling.
        if (alg == 0) alg = 1;
        type = TpTypeOfAlgorithm(alg);
    }
    // The method's tip is shown at the algorithm list for as long as the pointer rests there.
    tooltip = pw::CreateWindowEx(0, pw::WC_TOOLTIPS, "", pw::WS_POPUP, 0, 0, 0, 0, Handle(), 0);
    if (tooltip) {
        pw::SendMessage(tooltip, pw::TTM_SETDELAYTIME, pw::TTDT_AUTOPOP, 32767);
        pw::SendMessage(tooltip, pw::TTM_SETMAXTIPWIDTH, 0, 400);
        pw::TOOLINFO tool;
        // The tool is identified by the list's window handle, and the tooltip watches that
        // window's mouse messages itself. ChooseEntry must use the same window and id to replace
        // the text.
        tool.uFlags = pw::TTF_IDISHWND | pw::TTF_SUBCLASS;
        tool.hwnd = Handle();
        tool.uId = reinterpret_cast<uintptr_t>(combo);
        pw::SendMessage(tooltip, pw::TTM_ADDTOOL, 0, reinterpret_cast<pw::LPARAM>(&tool));
    }
    if (type > 0) {
        // Searches by the stored type and remembers the index, to which the list returns when a
        // later choice is refused.
        for (int i = 0; i < static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0)); ++i)
            if (pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0) == type) {
                pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
                chosenItem_ = i;
            }
        // Comes after the tooltip has been created, since it also sets the tip's text.
        ChooseEntry(type);
    }
    // "Patched" plays by the "Beat" markers of the range: offered only when the
    // range holds at least three; a destructive edit, or a range without them,
    // takes the box from what the range holds.
    {
        // The range can be marked in either direction, so its ends are put in order first.
        const RangeInfo& r = project->pi_RangeInfo;
        const int32_t from = std::min(r.ri_Left, r.ri_Right), to = std::max(r.ri_Left, r.ri_Right);
        const bool three = RangeHasBeats();
        // Written before UpdatePatchedBox, which takes the state of the box from this parameter.
        if (destructiveSource || !three) SetParam(kTpTempoChild, kTpAutoOrPatched, three ? 1.0f : 0.0f);
        UpdatePatchedBox();
        // Markers already there, or a range too long to search: no search at opening.
        if (to - from > 2000000 || three) {
            SetParam(kTpTempoChild, kTpFindBeatMarkers, 0.0f);
            pw::CheckDlgButton(Handle(), kTpFindBeats, 0);
        }
    }
    // Opened on an object (not from the object editor or context 8): the object
    // becomes selected.
    if (contextKind != 2 && contextKind != 8 && object) object->ple_Flags |= PLE_SELECTED;
    // For these kinds a factor already in the effect is shown on the project from the start:
    // factor 2 is passed as a stretch of 0.5. A factor of practically 1 needs no change.
    if ((contextKind == 1 || contextKind == 6 || contextKind == 7) && timeFactor != 0.0 &&
        std::fabs(1.0 / timeFactor - 1.0) >= 1e-6)
        ApplyObjectStretch(1.0 / timeFactor, false);
    if (Param(kTpActive, kTpAutomation) != 0.0f)
        pw::SetWindowText(Handle(), (pw::GetWindowString(Handle()) + " [Automation]").c_str());
    isPlaying = PlaybackActive != 0;
    // A playback already running counts as the Play button's.
    playButton = isPlaying ? kTpPlay : 0;
    // Set last: until now commands and fader moves went straight to the base class.
    initDone = true;
    return true;
}

void CDSPB_TSPSRES::DrawLengths() {
    const bool was = filling_;
    filling_ = true;
    pw::SetDlgItemText(Handle(), kTpOldLengthText, StretchLengthText(project, oldLength).c_str());
    filling_ = was;
}

bool CDSPB_TSPSRES::RangeHasBeats() {
    if (!project) return false;
    const RangeInfo& r = project->pi_RangeInfo;
    return HasBeatMarkers(project, 3, 0, std::min(r.ri_Left, r.ri_Right), std::max(r.ri_Left, r.ri_Right));
}

// "Patched" plays by the "Beat" markers of the range: offered only while the
// range holds at least three (after a search as well as at opening); without
// them the effect no longer plays by markers.
void CDSPB_TSPSRES::UpdatePatchedBox() {
    const bool three = RangeHasBeats();
    // The parameter is cleared first, so a greyed box and the effect agree.
    if (!three) SetParam(kTpTempoChild, kTpAutoOrPatched, 0.0f);
    pw::EnableWindow(Item(kTpPatched), three);
    pw::CheckDlgButton(Handle(), kTpPatched, three && Param(kTpTempoChild, kTpAutoOrPatched) > 0.5f ? 1 : 0);
}

void CDSPB_TSPSRES::PositionFaders() {
    const bool was = filling_;
    filling_ = true;
    // A logarithmic scale: factor 0.5 is at 0, 1 at 500 and 2 at 1000. Factors beyond half or
    // double lie outside the fader's range.
    pw::SendMessage(Item(kTpTimeFader), pw::TBM_SETPOS, 1, std::lround(500.0 * (std::log2(timeFactor) + 1.0)));
    // Linear in semitones: -12 is at 0, 0 at 500 and +12 at 1000.
    pw::SendMessage(Item(kTpPitchFader), pw::TBM_SETPOS, 1, std::lround(1000.0 - 500.0 * (1.0 - pitchSemitones / 12.0)));
    filling_ = was;
}

void CDSPB_TSPSRES::ClampEditorTimeFactor(bool show) {
    // The limits depend on the algorithm in use, so they have to be applied again when it changes.
    // A factor of 6 stays 6 with resampling but becomes 4 with the standard algorithm. The lower
    // limits also keep 0 out of the later divisions.
    double lo = 0.25, hi = 4.0;
    if (IsResamplingActive()) lo = 0.1, hi = 10.0;
    else if (std::lround(Param(kTpTempoChild, kTpAlgorithm)) == 5) lo = 0.02, hi = 50.0;
    const double f = std::clamp(timeFactor, lo, hi);
    // The field is rewritten only when the value had to be changed or the caller asks for it, so
    // typed text is not touched needlessly.
    if (f != timeFactor || show) {
        timeFactor = f;
        SetText(kTpFactorEdit, "%.5f", timeFactor);
    }
}

// Brings the whole editor in line with one factor. With fromEffect the factor is read from the
// tempo parameter, so the caller must have written that parameter before; otherwise the text of
// the factor field counts.
void CDSPB_TSPSRES::UpdateStretchFromEffect(bool fromEffect) {
    if (!project || project->pi_Length < 1) return;
    if (fromEffect) {
        const float p0 = Param(kTpActive, kTpTempo);
        timeFactor = p0 != 0.0f ? 1.0 / p0 : 1.0;
    } else {
        // Text that is no number counts as 0 and is clamped.
        timeFactor = TpNumber(pw::GetWindowString(Item(kTpFactorEdit)).substr(0, 16));
    }
    ClampEditorTimeFactor(false);
    const bool resampling = IsResamplingActive();
    if (resampling) {
        // Resampling ties pitch to length like a tape: factor 2 gives -12 semitones and factor 0.5
        // gives +12.
        pitchSemitones = -12.0 * std::log2(timeFactor);
        SetText(kTpPitchEdit, "%#.5f", pitchSemitones);
        SetParam(kTpActive, kTpPitch, static_cast<float>(pitchSemitones));
    } else {
        // The other algorithms keep pitch apart from time, so the effect's own value stays in
        // force.
        pitchSemitones = Param(kTpActive, kTpPitch);
    }
    PositionFaders();
    if (resampling) {
        const bool was = filling_;
        filling_ = true;
        pw::SendMessage(Item(kTpPitchFader), pw::TBM_SETPOS, 1, std::lround(1000.0 - 500.0 * (std::log2(timeFactor) + 1.0)));
        filling_ = was;
    }
    // The button is of use only while the rates differ and the factor does not yet bridge them.
    // From 48000 to 44100 Hz it goes grey at factor 0.91875.
    pw::EnableWindow(Item(kTpRateAdapt), !sameSampleRate && source &&
                                             std::fabs(source->pi_SampleRate * timeFactor - project->pi_SampleRate) >= 0.001);
    newBpm = oldBpm / timeFactor;
    SetText(kTpNewBpm, "%.3f", newBpm);
    newLength = static_cast<int32_t>(std::llround(oldLength * timeFactor));
    // The samples that one second of the source takes after the change: 44100 at factor 1.5 gives
    // 66150.
    newSampleCount = static_cast<int32_t>(std::llround(sampleRate * timeFactor));
    SetText(kTpSampleCount, "%.0f", newSampleCount);
    SetText(kTpNewLength, "%.0f", newLength);
    DrawLengths();
    crossfadeMs = std::clamp(crossfadeMs, 200, 3000);
    // Written back because the factor may have been limited or read from the field; the effect
    // must play the value that is shown.
    SetParam(kTpActive, kTpTempo, static_cast<float>(1.0 / timeFactor));
    SetParam(kTpActive, kTpPitch, static_cast<float>(pitchSemitones));
    if (!resampling) SetParam(kTpActive, kTpFormant, static_cast<float>(formantSemitones));
    // The object is stretched only when the factor has moved since the last time, so a pitch
    // change or a mere refresh leaves it alone.
    if (std::fabs(timeFactor - lastAppliedFactor) >= 1e-6 && lastAppliedFactor != 0.0) {
        lastAppliedFactor = timeFactor;
        if (timeFactor != 0.0) ApplyObjectStretch(1.0 / timeFactor, false);
    }
}

// The stretch is the reciprocal of the time factor, 0.5 for double length. The final flag marks
// the call made when the editor closes.
void CDSPB_TSPSRES::ApplyObjectStretch(double stretch, bool final) {
    if (!project || !selector) return;
    // Read before the object is touched, because a stretch can hand its own factor to the effect.
    // It is put back at the end of a final call.
    const float remembered = Param(kTpActive, kTpTempo);
    if (object) {
        // On closing, all selected objects of the virtual project take the stretch; during editing
        // only the object being edited does.
        if (TpIsPlainVirtual(project) && final) {
            for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t))
                for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                    if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED))
                        SetObjectStretch(project, o, static_cast<float>(stretch), 1);
        } else if (TpIsPlainVirtual(project)) {
            SetObjectStretch(project, object, static_cast<float>(stretch), 5);
        } else {
            // A wave window: the view's object that plays through the effect takes
            // the stretch too, so that its play runs over the whole stretched
            // length and not only over the file's own. Its chain is the edited
            // effect, whose state the editor keeps: the stretch hands its factor to
            // the chain and would switch the effect off at 1.0.
            CAudioEffect* active = selector->ActiveEffect();
            // Both states are noted before the stretch and compared afterwards, so the effect is
            // switched only if the stretch really changed them.
            const bool on = active && active->IsOn(), bypassed = active && active->IsBypassed();
            SetObjectStretch(project, object, static_cast<float>(stretch), 1);
            if (active && active->IsOn() != on) active->SwitchOn(on, false, false);
            if (active && active->IsBypassed() != bypassed) active->SetBypass(bypassed, false, false);
        }
    }
    if (contextKind == 1 || contextKind == 6 || contextKind == 7) {
        RangeInfo r = initialRange;
        // Length and range follow from the values at opening: 100000 samples at stretch 0.5 become
        // 200000, and the range's ends move likewise. With the stretch of the opening the original
        // numbers are taken back unrounded, which is how Cancel restores them.
        if (std::fabs(stretch - initialStretch) >= 1e-6 && stretch != 0.0) {
            SetProjectLength(project, std::llround(initialLength / stretch));
            r.ri_Left = static_cast<int32_t>(std::lround(initialRange.ri_Left / stretch));
            r.ri_Right = static_cast<int32_t>(std::lround(initialRange.ri_Right / stretch));
        } else {
            SetProjectLength(project, initialLength);
        }
        project->pi_RangeInfo.ri_Left = r.ri_Left;
        project->pi_RangeInfo.ri_Right = r.ri_Right;
        // A closing call redraws at once and returns before a new timer is started.
        if (final) {
            RedrawNow();
            SetParam(kTpActive, kTpTempo, remembered);
            return;
        }
    }
    // A closing call for the other kinds also ends here; the redraw still pending is then made
    // when the window is destroyed.
    RestartRedrawTimer();
}

void CDSPB_TSPSRES::RestartRedrawTimer() {
    if (!Handle()) return;
    // Each change starts the 200 ms anew, so dragging a fader leads to one redraw after the
    // movement rests instead of one per step.
    if (redrawTimer) pw::KillTimer(Handle(), kTpRedrawTimer);
    // If no timer can be had the id stays 0, and nothing is taken to be pending.
    redrawTimer = pw::SetTimer(Handle(), kTpRedrawTimer, 200, nullptr) ? kTpRedrawTimer : 0;
}

void CDSPB_TSPSRES::RedrawNow() {
    // The pending timer is removed first, so a redraw made early is not repeated when the time is
    // up.
    if (redrawTimer && Handle()) pw::KillTimer(Handle(), kTpRedrawTimer);
    redrawTimer = 0;
    if (project) PostMainFrameMessage(WM_REDRAW_PROJECT, 0, reinterpret_cast<intptr_t>(project));
}

bool CDSPB_TSPSRES::PreTranslateMessage(pw::MSG* m) {
    // The space bar plays and stops as "&Play / Stop" does, on any control but 155.
    if (m && m->message == pw::WM_KEYDOWN && m->wParam == pw::VK_SPACE && initDone) {
        HWND focus = pw::GetFocus();
        if (!(focus && pw::GetDlgCtrlID(focus) == 155)) {
            // Uses the button's own handler, so the rules for stopping and switching playback hold
            // for the key too. The key is then used up and does not reach the focused control.
            OnCommand(kTpPlay, pw::BN_CLICKED, Item(kTpPlay));
            return true;
        }
    }
    // A letter key outside an edit field reaches the main frame's shortcuts first.
    if (m && m->message == pw::WM_KEYDOWN) {
        const auto vk = m->wParam;
        const bool letter = (vk >= 'A' && vk <= 'Z') || (vk >= 'a' && vk <= 'z');
        char name[16] = {};
        HWND focus = pw::GetFocus();
        // The class name is compared without regard to case. With no focused window the key counts
        // as typed outside an edit field.
        const bool inEdit = focus && pw::GetClassName(focus, name, sizeof name) > 0 && strcasecmp(name, "Edit") == 0;
        if (letter && !inEdit)
            if (auto f = GetRealtimeEditorHooks().offerKeyToMainFrame)
                if (f(m)) return true;
    }
    return CBK_BeautyDialog::PreTranslateMessage(m);
}

void CDSPB_TSPSRES::ChooseEntry(int type) {
    const bool hq = pw::IsDlgButtonChecked(Handle(), kTpHighQuality) == 1;
    const bool automation = Param(kTpActive, kTpAutomation) != 0.0f;
    // Both values are noted before the selector is changed; afterwards TellElasticEditor could no
    // longer see a difference.
    const int32_t algorithmBefore = std::lround(Param(kTpTempoChild, kTpAlgorithm));
    const bool resamplingBefore = IsResamplingActive();
    // The resampling entry has three forms: algorithm 7 of the tempo-pitch child when high quality
    // is ticked, the same algorithm with its automation flag when the tempo is automated, and the
    // separate resampling child otherwise.
    if (type == 1) {
        if (hq) {
            selector->SelectTempoPitch();
            SetParam(kTpTempoChild, kTpAlgorithm, 7.0f);
        } else if (automation) {
            selector->SelectTempoPitch();
            SetParam(kTpTempoChild, kTpAutomation, 1.0f);
            SetParam(kTpTempoChild, kTpAlgorithm, 7.0f);
        } else {
            selector->SelectResample();
            SetParam(kTpResampleChild, kTpAlgorithm, 0.0f);
        }
    } else {
        selector->SelectTempoPitch();
        const int32_t a = TpAlgorithmOfType(type);
        SetParam(kTpTempoChild, kTpAlgorithm, static_cast<float>(a));
        // These algorithms need a complement of at least 1, so a sensitivity of 100 is lowered to
        // 99 in the effect as well as in the editor.
        if (a == 2 || a == 3 || a == 4) {
            if (beatComplement < 1.0f) {
                beatComplement = 1.0f;
                SetParam(kTpTempoChild, kTpSensitivity, 99.0f);
            }
            pw::SendMessage(Item(kTpBeatFader), pw::TBM_SETPOS, 1, std::lround(100.0f - beatComplement));
            SetText(kTpThresholdEdit, "%#.4f", 100.0 - beatComplement);
        }
    }
    FollowObjectMode();
    SetText(kTpFactorEdit, "%.5f", timeFactor);
    // Has to follow the change of algorithm, as its limits now apply: factor 8 from resampling
    // drops to 4 with the standard algorithm. UpdateControls comes afterwards and shows the
    // limited value.
    UpdateStretchFromEffect(true);
    UpdateControls();
    TellElasticEditor(algorithmBefore, resamplingBefore);
    // The chosen method's tip at the algorithm list.
    static constexpr int kTipOfType[8] = {0, 1176, 1172, 1177, 1173, 1175, 1174, 0};
    // The type is checked against the table's bounds before it is used as an index; a 0 there
    // means that there is no tip.
    if (tooltip && type >= 1 && type <= 7 && kTipOfType[type]) {
        pw::TOOLINFO tool;
        tool.uFlags = pw::TTF_IDISHWND | pw::TTF_SUBCLASS;
        tool.hwnd = Handle();
        tool.uId = reinterpret_cast<uintptr_t>(Item(kTpCombo));
        tool.text = LoadResString(kTipOfType[type], "");
        pw::SendMessage(tooltip, pw::TTM_UPDATETIPTEXT, 0, reinterpret_cast<pw::LPARAM>(&tool));
    }
}

// The elastic-audio editor shows the object's algorithm: it is told when the
// algorithm or the resampling state is no longer what it was.
void CDSPB_TSPSRES::TellElasticEditor(int32_t algorithmBefore, bool resamplingBefore) {
    if (std::lround(Param(kTpTempoChild, kTpAlgorithm)) != algorithmBefore || IsResamplingActive() != resamplingBefore)
        NotifyElasticEditor(1, object, 0);
}

// Every play start picks the object's algorithm from its mode bits: they follow the
// algorithm chosen here, or the next play would go back to the mode the object had.
void CDSPB_TSPSRES::FollowObjectMode() {
    // A frozen object keeps its mode bits.
    if (object && !(object->ple_Flags2 & kObjectFrozenBit)) SyncObjectStretchBits(object);
}

// Visibility follows from the effect's parameters rather than from the list, so the same call fits
// after an entry, a tick box or a change of playback.
void CDSPB_TSPSRES::UpdateControls() {
    auto show = [&](int id, bool on) { pw::ShowWindow(Item(id), on ? pw::SW_SHOW : pw::SW_HIDE); };
    auto enable = [&](int id, bool on) { pw::EnableWindow(Item(id), on); };
    const bool resampling = IsResamplingActive();
    const int32_t a = std::lround(Param(kTpTempoChild, kTpAlgorithm));
    const bool automation = Param(kTpActive, kTpAutomation) != 0.0f;
    // With no algorithm and no resampling there is nothing to play or apply, so the play, preview
    // and OK buttons are greyed.
    const bool chosen = resampling || a != 0;
    enable(kTpPlay, chosen);
    enable(kTpPreview, chosen);
    enable(pw::IDOK, chosen);
    pw::CheckDlgButton(Handle(), kTpAntiAlias, Param(kTpTempoChild, kTpQuality) > 0.0f ? 1 : 0);
    pw::CheckDlgButton(Handle(), kTpFindBeats, Param(kTpTempoChild, kTpFindBeatMarkers) > 0.5f ? 1 : 0);
    const int beats[] = {kTpThresholdEdit, kTpThresholdText, kTpFindBeats, kTpResetBeats, kTpBeatFader, kTpSpin576};
    const int formant[] = {kTpFormantFader, kTpFormantEdit, kTpFormantCorr, kTpFormantText};
    if (resampling) {
        for (int id : beats) show(id, false);
        for (int id : formant) show(id, false);
        for (int id : {kTpUseResampling, kTpSmoothText, kTpSmoothCombo, kTpPatched, kTpLongOverlap, kTpAntiAlias}) show(id, false);
        show(kTpRateAdapt, !sameSampleRate);
        show(kTpPreview, true);
        enable(kTpPreview, true);
        show(kTpHighQuality, true);
        enable(kTpHighQuality, !automation);
        for (int id : {kTpFactorEdit, kTpTimeFader, kTpPitchEdit, kTpPitchFader, kTpNewLength, kTpNewBpm})
            enable(id, !automation);
    } else {
        const bool beat = a == 2 || a == 3 || a == 6, voice = a == 4, smooth = a == 5;
        for (int id : {kTpCrossfade, kTpCrossfadeText}) show(id, false);
        // The controls of the beat search appear only when a wave is edited, and not for an object
        // of a virtual project.
        for (int id : beats) show(id, beat && destructiveSource);
        show(kTpPatched, beat);
        show(kTpLongOverlap, a == 3 || a == 6);
        show(kTpUseResampling, false);
        for (int id : formant) show(id, voice);
        show(kTpSmoothText, smooth);
        show(kTpSmoothCombo, smooth);
        if (smooth)
            pw::SendMessage(Item(kTpSmoothCombo), pw::CB_SETCURSEL,
                            static_cast<pw::WPARAM>(std::lround(Param(kTpTempoChild, ::kTpSmooth))), 0);
        // Read from the box itself, so UpdatePatchedBox has to run before this method when the
        // markers have changed.
        const bool patched = pw::IsDlgButtonChecked(Handle(), kTpPatched) == 1;
        for (int id : {kTpSpin576, kTpThresholdEdit, kTpThresholdText, kTpBeatFader, kTpFindBeats, kTpResetBeats})
            enable(id, beat && !patched);
        // Under automation the tempo fields are locked only during playback, which is why
        // RefreshEditorPlayButton calls this method; the pitch fields below are locked as long as
        // automation is on.
        for (int id : {kTpFactorEdit, kTpTimeFader, kTpNewLength, kTpNewBpm}) enable(id, !(automation && isPlaying));
        for (int id : {kTpPitchEdit, kTpPitchFader, kTpOldBpm}) enable(id, !automation);
        show(kTpHighQuality, false);
        show(kTpRateAdapt, false);
        show(kTpAntiAlias, !automation && a != 2 && a != 4);
        enable(kTpAntiAlias, !automation && a != 2 && a != 4);
    }
    SetText(kTpCrossfade, "%.0f", crossfadeMs);
    SetText(kTpFactorEdit, "%.5f", timeFactor);
    if (resampling) SetText(kTpPitchEdit, "%#.5f", -12.0 * std::log2(timeFactor));
    else SetText(kTpPitchEdit, "%#.5f", Param(kTpActive, kTpPitch));
}

void CDSPB_TSPSRES::PitchEntry() {
    double v = TpNumber(pw::GetWindowString(Item(kTpPitchEdit)).substr(0, 16));
    const bool resampling = IsResamplingActive();
    // About 39.86 semitones, the pitch that belongs to the resampling limits of 0.1 and 10 for the
    // factor.
    const double wide = 12.0 * std::log2(10.0);
    if (resampling || std::lround(Param(kTpTempoChild, kTpAlgorithm)) == 5) {
        if (std::fabs(v) > wide) {
            v = std::clamp(v, -wide, wide);
            SetText(kTpPitchEdit, "%.5f", v);
        }
        if (resampling) {
            // The reverse of the tape rule: +12 semitones give factor 0.5. The tempo parameter
            // must be written here, because the update at the end reads the factor from it.
            timeFactor = std::pow(2.0, -v / 12.0);
            SetText(kTpFactorEdit, "%.5f", timeFactor);
            SetParam(kTpActive, kTpTempo, static_cast<float>(1.0 / timeFactor));
        }
    } else if (v < -24.0 || v > 24.0) {
        // Other algorithms end at two octaves either way, so an entry of 30 becomes 24.
        v = std::clamp(v, -24.0, 24.0);
        SetText(kTpPitchEdit, "%.0f", v);
    }
    pitchSemitones = v;
    SetParam(kTpActive, kTpPitch, static_cast<float>(v));
    // Called after both parameters are written, since it takes tempo and pitch from the effect. In
    // resampling it derives the pitch from the factor once more.
    UpdateStretchFromEffect(true);
}

void CDSPB_TSPSRES::NewTempoEntry(bool killFocus) {
    double v = TpNumber(pw::GetWindowString(Item(kTpNewBpm)).substr(0, 16));
    // An empty field, a leading 0 or a text that is no number divides by nothing:
    // while typed it changes nothing; left so, it stands for the old tempo.
    if (std::fabs(v) < 1e-6) {
        if (!killFocus) return;
        v = oldBpm;
        SetText(kTpNewBpm, "%.3f", v);
    }
    newBpm = v;
    // Going from 120 to 100 beats gives a factor of 1.2. The zero test above guards this division.
    timeFactor = oldBpm / v;
    ClampEditorTimeFactor(killFocus);
    SetParam(kTpActive, kTpTempo, static_cast<float>(1.0 / timeFactor));
    if (killFocus) {
        // Everything follows the factor: pitch (in resampling), lengths,
        // "Samplerate Adaption" and the object's stretch.
        UpdateStretchFromEffect(true);
        return;
    }
    // While the user types, only a part of the usual update is done here. UpdateStretchFromEffect
    // would rewrite the very field being typed in.
    newLength = static_cast<int32_t>(std::llround(oldLength * timeFactor));
    if (IsResamplingActive()) {
        pitchSemitones = -12.0 * std::log2(timeFactor);
        SetParam(kTpActive, kTpPitch, static_cast<float>(pitchSemitones));
        SetText(kTpPitchEdit, "%#.5f", pitchSemitones);
    }
    DrawLengths();
    if (std::fabs(timeFactor - lastAppliedFactor) >= 1e-6 && lastAppliedFactor != 0.0) {
        lastAppliedFactor = timeFactor;
        ApplyObjectStretch(1.0 / timeFactor, false);
    }
}

bool CDSPB_TSPSRES::OnCommand(int id, int code, HWND control) {
    // Ignores notices from the editor's own writes and from the time before it is fully set up.
    if (filling_ || !initDone) return CBK_BeautyDialog::OnCommand(id, code, control);
    switch (id) {
        case kTpFactorEdit:
            // The factor is taken when the field is left, so half-typed numbers do not reach the
            // effect.
            if (code == pw::EN_KILLFOCUS) {
                UpdateStretchFromEffect(false);
                // The entry shows the factor taken, as every repaint of the editor does.
                SetText(kTpFactorEdit, "%.5f", timeFactor);
            }
            return true;
        case kTpNewLength:
            if (code == pw::EN_KILLFOCUS) UpdateStretchFromEffect(true);
            else if (code == pw::EN_CHANGE && oldLength > 0) {
                const double n = TpNumber(pw::GetWindowString(Item(kTpNewLength)));
                // An empty field or a 0 during typing changes nothing.
                if (n <= 0) return true;
                // Typing 150000 for an old length of 100000 gives 1.5. The effect and the object
                // follow at once, while the length field itself is rewritten only when it loses
                // the focus.
                timeFactor = n / oldLength;
                ClampEditorTimeFactor(true);
                SetParam(kTpActive, kTpTempo, static_cast<float>(1.0 / timeFactor));
                if (std::fabs(timeFactor - lastAppliedFactor) >= 1e-6 && lastAppliedFactor != 0.0) {
                    lastAppliedFactor = timeFactor;
                    ApplyObjectStretch(1.0 / timeFactor, false);
                }
            }
            return true;
        case kTpCalculate:
            UpdateStretchFromEffect(true);
            // The factor entry shows what was calculated; a later leave of the entry
            // would otherwise take the old text back as the factor.
            SetText(kTpFactorEdit, "%.5f", timeFactor);
            return true;
        case kTpHelp:
            // Help is the main frame's, as in the time stretch dialog.
            if (code == pw::BN_CLICKED) PostMainFrameMessage(pw::WM_COMMAND, kTpHelp, 0);
            return true;
        case kTpPitchEdit:
            if (code == pw::EN_KILLFOCUS) PitchEntry();
            return true;
        case kTpOldBpm:
            if (code == pw::EN_CHANGE) {
                oldBpm = TpNumber(pw::GetWindowString(Item(kTpOldBpm)));
                // A corrected source tempo leaves the factor alone and only moves the resulting
                // tempo: 100 at factor 1.25 shows 80.
                newBpm = oldBpm / timeFactor;
                SetText(kTpNewBpm, "%.3f", newBpm);
            }
            return true;
        case kTpNewBpm:
            if (code == pw::EN_CHANGE || code == pw::EN_KILLFOCUS) NewTempoEntry(code == pw::EN_KILLFOCUS);
            if (code == pw::EN_KILLFOCUS) SetText(kTpFactorEdit, "%.5f", timeFactor);
            return true;
        case kTpCombo:
            if (code == pw::CBN_SELCHANGE) {
                HWND combo = Item(kTpCombo);
                const auto sel = pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0);
                if (sel < 0) return true;
                const int type = static_cast<int>(pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(sel), 0));
                int32_t code6 = 0;
                GetStretchAlgorithmName(type, &code6);
                // An entry the automation rules out cannot be chosen: the list
                // goes back to the entry in use.
                if (!IsStretchAlgorithmSelectable(Param(kTpActive, kTpAutomation) != 0.0f, code6)) {
                    pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(chosenItem_), 0);
                    return true;
                }
                // Kept before the entry is applied, so a later refusal returns to this one.
                chosenItem_ = static_cast<int>(sel);
                ChooseEntry(type);
            }
            return true;
        case kTpSmoothCombo:
            if (code == pw::CBN_SELCHANGE)
                SetParam(kTpTempoChild, ::kTpSmooth,
                         static_cast<float>(pw::SendMessage(Item(kTpSmoothCombo), pw::CB_GETCURSEL, 0, 0)));
            return true;
        case kTpReset:
            // The source's length and rate are read again.
            if (ProjektInfo* s = source ? source : project) {
                const int32_t processed = GetProcessLength(s);
                // An object in a virtual project keeps the timeline length read at opening; only a
                // source edited as a wave is measured again.
                if (!(object && !destructiveSource)) oldLength = processed > 0 ? processed : s->pi_Length;
                if (GetProcessSampleRate(s) > 0) sampleRate = GetProcessSampleRate(s);
            }
            newSampleCount = sampleRate;
            newLength = oldLength;
            timeFactor = 1.0, pitchSemitones = 0.0, formantSemitones = 0.0;
            // The neutral values must be in the effect before the update below, which reads tempo
            // and pitch from it.
            SetParam(kTpActive, kTpTempo, 1.0f);
            SetParam(kTpActive, kTpPitch, 0.0f);
            SetParam(kTpActive, kTpFormant, 0.0f);
            SetText(kTpFactorEdit, "%.5f", 1.0);
            SetText(kTpPitchEdit, "%#.5f", 0.0);
            newBpm = oldBpm;
            UpdateStretchFromEffect(true);
            return true;
        case kTpHighQuality:
            if (pw::IsDlgButtonChecked(Handle(), id) == 1) {
                selector->SelectTempoPitch();
                SetParam(kTpTempoChild, kTpAlgorithm, 7.0f);
                FollowObjectMode();
            } else {
                // The box is already clear at this point, so ChooseEntry goes back to the plain
                // resampling child, or to algorithm 7 if the tempo is automated.
                ChooseEntry(1);
            }
            UpdateControls();
            return true;
        case kTpUseResampling:
            SetParam(kTpTempoChild, kTpSliceResampling, pw::IsDlgButtonChecked(Handle(), id) == 1 ? 1.0f : 0.0f);
            return true;
        case kTpFormantCorr:
            SetParam(kTpTempoChild, kTpFormantCorrection, pw::IsDlgButtonChecked(Handle(), id) == 1 ? 1.0f : 0.0f);
            return true;
        case kTpLongOverlap:
            SetParam(kTpTempoChild, kTpLongTransition, pw::IsDlgButtonChecked(Handle(), id) == 1 ? 1.0f : 0.0f);
            return true;
        case kTpAntiAlias:
            // The box stands for two values of the quality parameter, 24 or 0; UpdateControls
            // ticks it for anything above 0.
            SetParam(kTpTempoChild, kTpQuality, pw::IsDlgButtonChecked(Handle(), id) == 1 ? 24.0f : 0.0f);
            return true;
        case kTpPatched:
            SetParam(kTpTempoChild, kTpAutoOrPatched, pw::IsDlgButtonChecked(Handle(), id) == 1 ? 1.0f : 0.0f);
            // Leaving the marker mode also ends the search for markers, in the box and in the
            // effect.
            if (pw::IsDlgButtonChecked(Handle(), id) != 1) {
                pw::CheckDlgButton(Handle(), kTpFindBeats, 0);
                SetParam(kTpTempoChild, kTpFindBeatMarkers, 0.0f);
            }
            UpdateControls();
            return true;
        case kTpRateAdapt:
            if (source && project && source->pi_SampleRate != project->pi_SampleRate && source->pi_SampleRate > 0) {
                // A source at 48000 Hz in a project at 44100 Hz gets factor 0.91875. The update
                // that follows then greys the button, as the factor now matches.
                timeFactor = static_cast<double>(project->pi_SampleRate) / source->pi_SampleRate;
                SetParam(kTpActive, kTpTempo, static_cast<float>(1.0 / timeFactor));
                SetText(kTpFactorEdit, "%.5f", timeFactor);
                UpdateStretchFromEffect(true);
            }
            return true;
        case kTpPreview:
            // The editor works live on the effect: its preview is the play of the
            // project through the effect, as "&Play / Stop" gives it.
            if (code == pw::BN_CLICKED) return OnCommand(kTpPlay, code, Item(kTpPlay));
            return true;
        case kTpPlay: case kTpPlayOriginal:
            if (code != pw::BN_CLICKED) return true;
            // A running playback stops; when the other button had started it, this
            // button's playback follows at once (processed and original can be
            // compared by switching).
            if (PlaybackActive) {
                AbortPlay(0);
                // Compared before playButton is cleared. The same button only stops; the other one
                // goes on to start its own playback.
                const bool mine = playButton == id;
                playButton = 0;
                if (mine) return true;
            }
            {
                // The first button plays the project with the effect, the other one the source
                // wave, or the project if there is no source.
                ProjektInfo* p = id == kTpPlay ? project : (source ? source : project);
                if (p && PreLoadPlay(p, 1.0, 1)) StartPlay(p, 0);
                // The button is remembered only if playback really runs, so a failed start is not
                // mistaken for one that can be stopped.
                if (PlaybackActive) playButton = id;
            }
            return true;
        case kTpFindBeats:
            if (code == pw::BN_CLICKED) FindBeatMarkers();
            return true;
        case kTpResetBeats:
            if (code == pw::BN_CLICKED) ResetBeatMarkers();
            return true;
        case kTpExtOptions:
            if (code == pw::BN_CLICKED)
                if (auto run = GetRealtimeEditorHooks().runDestructiveOptions) run(Handle());
            return true;
        case kTpClose:
            OnOK();
            return true;
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

intptr_t CDSPB_TSPSRES::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    // A redraw still waiting when the window goes is made at once, as the timer ends with the
    // window. The destroy message still goes on to the base class.
    if ((msg == pw::WM_TIMER && w == kTpRedrawTimer) || (msg == pw::WM_DESTROY && redrawTimer)) {
        RedrawNow();
        if (msg == pw::WM_TIMER) {
            *handled = true;
            return 0;
        }
    }
    // Only messages that carry a control's handle come from the faders.
    if ((msg == pw::WM_HSCROLL || msg == pw::WM_VSCROLL) && l && !filling_ && initDone) {
        HWND bar = reinterpret_cast<HWND>(l);
        const int p = static_cast<int>(pw::SendMessage(bar, pw::TBM_GETPOS, 0, 0));
        if (bar == Item(kTpTimeFader)) {
            // The reverse of the scale in PositionFaders: position 750 gives a factor of about
            // 1.414.
            timeFactor = std::pow(2.0, (p - 500) / 500.0);
            SetParam(kTpActive, kTpTempo, static_cast<float>(1.0 / timeFactor));
            UpdateStretchFromEffect(true);
            SetText(kTpFactorEdit, "%.5f", timeFactor);
        } else if (bar == Item(kTpPitchFader)) {
            // Position 750 stands for +6 semitones.
            pitchSemitones = 12.0 * (p - 500) / 500.0;
            SetParam(kTpActive, kTpPitch, static_cast<float>(pitchSemitones));
            SetText(kTpPitchEdit, "%#.5f", pitchSemitones);
            if (IsResamplingActive()) {
                // In resampling a higher pitch shortens the sound: the same position 750 gives a
                // factor of about 0.707.
                timeFactor = std::pow(2.0, (500 - p) / 500.0);
                SetParam(kTpActive, kTpTempo, static_cast<float>(1.0 / timeFactor));
                UpdateStretchFromEffect(true);
            }
        } else if (bar == Item(kTpBeatFader)) {
            beatComplement = static_cast<float>(100 - p);
            // The effect gets the sensitivity of the fader's exact position; only afterwards is
            // the complement raised to at least 1 for the search.
            SetParam(kTpTempoChild, kTpSensitivity, 100.0f - beatComplement);
            beatComplement = std::max(1.0f, beatComplement);
            SetText(kTpThresholdEdit, "%#.4f", Param(kTpTempoChild, kTpSensitivity));
            // A new threshold finds the markers again while "Find Beat Markers" is on.
            if (pw::IsDlgButtonChecked(Handle(), kTpFindBeats) == 1 && beatComplement != lastBeatComplement)
                FindBeatMarkers();
            // Remembered so that further messages at the same position do not start another
            // search.
            lastBeatComplement = beatComplement;
        } else if (bar == Item(kTpFormantFader)) {
            // Position 150 stands for +3 semitones. The value reaches the effect through the
            // update below, which writes it only when resampling is not in use.
            formantSemitones = 0.1 * p - 12.0;
            SetText(kTpFormantEdit, "%.3f", formantSemitones);
            UpdateStretchFromEffect(true);
        } else {
            return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
        }
        *handled = true;
        return 0;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// The span of the source whose "Beat" markers the search rewrites: its marked
// range (the range end set to the length when nothing is marked); for an object
// of a virtual project the part of its wave that the object plays.
void CDSPB_TSPSRES::BeatSearchSpan(ProjektInfo*& wave, int32_t& start, int32_t& end) {
    wave = source ? source : project;
    // Starts with the whole wave; without a wave the span stays empty and the callers have nothing
    // to search.
    start = 0, end = wave ? wave->pi_Length : 0;
    if (!wave) return;
    if (object && !destructiveSource && object->ple_Source == wave) {
        // The object's source positions are turned into positions in the wave by its stretch:
        // 20000 at a stretch of 0.5 is sample 10000. A stretch that is not positive counts as 1,
        // and the results are cut to the wave.
        const double k = object->ple_Stretch > 0.0 ? object->ple_Stretch : 1.0;
        start = std::max<int32_t>(0, static_cast<int32_t>(std::lround(object->ple_SourceStart * k)));
        end = std::min<int32_t>(wave->pi_Length, static_cast<int32_t>(std::lround(object->ple_SourceEnd * k)));
        return;
    }
    RangeInfo& r = wave->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) r.ri_Right = wave->pi_Length;
    // The marked ends are put in order and kept within the wave, as they may be reversed or lie
    // beyond it.
    start = std::max(0, std::min(r.ri_Left, r.ri_Right));
    end = std::min(wave->pi_Length, std::max(r.ri_Left, r.ri_Right));
}

// Deletes the "Beat" markers of the project's range at opening (the whole
// project when nothing was marked) and of the source's span.
void CDSPB_TSPSRES::DeleteSearchedBeatMarkers(ProjektInfo* wave, int32_t start, int32_t end) {
    if (project) {
        // The range at opening is used because ApplyObjectStretch moves the current one along with
        // the stretch.
        int32_t a = std::min(initialRange.ri_Left, initialRange.ri_Right);
        int32_t z = std::max(initialRange.ri_Left, initialRange.ri_Right);
        if (a == z) a = 0, z = project->pi_Length;
        DeleteKindMarkers(project, a, z, 1, 4);
    }
    if (wave) DeleteKindMarkers(wave, start, end, 1, 4);
}

// "Find Beat Markers": the box is the effect's find flag; when it is on, the
// "Beat" markers of the source's span are found again by the beat detection at
// the editor's threshold (the span's ends count as beats) and the effect plays
// by them ("Patched").
void CDSPB_TSPSRES::FindBeatMarkers() {
    const bool on = pw::IsDlgButtonChecked(Handle(), kTpFindBeats) == 1;
    // The effect's flag follows the box even when it is cleared; the search itself runs only when
    // it is ticked.
    SetParam(kTpTempoChild, kTpFindBeatMarkers, on ? 1.0f : 0.0f);
    if (!on) return;
    ProjektInfo* wave = nullptr;
    int32_t start = 0, end = 0;
    BeatSearchSpan(wave, start, end);
    // An empty span ends the search before old markers are deleted.
    if (!wave || end <= start) return;
    // The old markers go first, so that those of two searches do not mix.
    DeleteSearchedBeatMarkers(wave, start, end);
    PrepareGlobalBeatTracking(wave, wave);
    TSPSEngine& e = GlobalEngine();
    // The engine is a global one shared with other code, so its buffers are released and its
    // algorithm and analysis kind set anew before use.
    FreeCoreBuffers(e);
    e.algorithm = 0;  // slicing: the detector lists its beats
    e.analysisKind = 1;
    // Turns the complement back into the fader's scale: 30 is a threshold of 70.
    GlobalAnalysis().detector.beatThreshold = 100.0f - beatComplement;
    // The analysis runs with the span set as the wave's range; the user's own marking is kept here
    // and put back afterwards.
    const RangeInfo saved = wave->pi_RangeInfo;
    wave->pi_RangeInfo.ri_Left = start;
    wave->pi_RangeInfo.ri_Right = end;
    AnalyseRangeBeats(wave, nullptr, 0, 0, &start, &end);
    wave->pi_RangeInfo = saved;
    // A wave shown through a wrapping project: the wrapper shows the markers too.
    if (project && project != wave && TpIsView(project)) {
        // Cleared before the copy, so that the wrapping project ends up with the new markers of
        // the span and no doubles.
        DeleteKindMarkers(project, start, end, 1, 4);
        for (auto* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[0]); m; m = NextOf(m))
            if (IsBeatMarker(m) && m->mle_Start >= start && m->mle_Start <= end) AddBeatKindMarker(project, m->mle_Start, 4);
    }
    lastBeatComplement = beatComplement;
    if (project) PostMainFrameMessage(WM_REDRAW_PROJECT, 0, reinterpret_cast<intptr_t>(project));
    // Box and parameter are switched on before UpdatePatchedBox, which takes them back if the
    // search left fewer than three markers in the range. UpdateControls then reads the final state
    // of the box.
    pw::CheckDlgButton(Handle(), kTpPatched, 1);
    SetParam(kTpTempoChild, kTpAutoOrPatched, 1.0f);
    UpdatePatchedBox();
    UpdateControls();
}

// "Reset Beat Marker ": the "Beat" markers of the range and of the source's span
// go, and the effect no longer searches them.
void CDSPB_TSPSRES::ResetBeatMarkers() {
    ProjektInfo* wave = nullptr;
    int32_t start = 0, end = 0;
    BeatSearchSpan(wave, start, end);
    // The span is worked out in the same way as for a search, so the markers removed are the ones
    // a search would replace.
    DeleteSearchedBeatMarkers(wave, start, end);
    pw::CheckDlgButton(Handle(), kTpFindBeats, 0);
    SetParam(kTpTempoChild, kTpFindBeatMarkers, 0.0f);
    pw::CheckDlgButton(Handle(), kTpNoCorrection, 0);
    // Must follow the deletion: with fewer than three markers left, it stops the effect from
    // playing by them.
    UpdatePatchedBox();
    if (project) PostMainFrameMessage(WM_REDRAW_PROJECT, 0, reinterpret_cast<intptr_t>(project));
    UpdateControls();
}

void CDSPB_TSPSRES::DoDataExchange(pw::DataExchange& dx) {
    // Checks only on the way out of the dialog. The first value out of bounds ends the exchange,
    // so OnOK returns and the editor stays open.
    if (!dx.Saving()) return;
    // The factor's check takes the whole range "Smooth" allows (0.02 .. 50); the
    // tempos are checked as typed (text that is no number counts as 0).
    dx.MinMax(kTpFactorEdit, TpNumber(pw::GetWindowString(Item(kTpFactorEdit))), 0.02, 50.0);
    if (dx.Failed()) return;
    dx.MinMax(kTpOldBpm, TpNumber(pw::GetWindowString(Item(kTpOldBpm))), 1.0, 1200.0);
    if (dx.Failed()) return;
    dx.MinMax(kTpNewBpm, TpNumber(pw::GetWindowString(Item(kTpNewBpm))), 1.0, 2400.0);
}

void CDSPB_TSPSRES::OnOK() {
    if (!UpdateData(true)) return;
    if (contextKind == 1 || contextKind == 6 || contextKind == 7) {
        createCopy = pw::IsDlgButtonChecked(Handle(), kTpCopy) ? 1 : 0;
        createCrossfade = pw::IsDlgButtonChecked(Handle(), kTpCrossfadeBox) ? 1 : 0;
        TempoPitchEditorOptions& words = GetTempoPitchEditorOptions();
        // Only the editor's own bit is changed; the other bits of the stored words are kept.
        words.copyWord = createCopy ? words.copyWord | kTpEditorOptionBit : words.copyWord & ~kTpEditorOptionBit;
        words.crossfadeWord =
            createCrossfade ? words.crossfadeWord | kTpEditorOptionBit : words.crossfadeWord & ~kTpEditorOptionBit;
        // Takes back the stretch that was shown during editing: the object returns to 1.0 and the
        // project to its length at opening. The chosen tempo stays in the effect, because a final
        // call restores that parameter.
        ApplyObjectStretch(1.0, true);
    }
    FollowObjectMode();
    EndDialog(pw::IDOK);
}

void CDSPB_TSPSRES::OnCancel() {
    // Noted before the stretch is restored, since that may change the algorithm in the effect and
    // the elastic editor is told only of a difference.
    const int32_t algorithmBefore = std::lround(Param(kTpTempoChild, kTpAlgorithm));
    const bool resamplingBefore = IsResamplingActive();
    // With the stretch of the opening, the length and range of these project kinds return to the
    // stored values too.
    ApplyObjectStretch(initialStretch, true);
    TellElasticEditor(algorithmBefore, resamplingBefore);
    FollowObjectMode();
    EndDialog(pw::IDCANCEL);
}

bool ShowTempoPitchEditor(TempoPitchSelector* selector, const EditorContext* context) {
    if (!selector || !selector->Container()) return false;
    // Context kind 6 can bring its own project; otherwise the mixer's project is used, and after
    // that the current one.
    ProjektInfo* project = context && context->kind == 6 && context->project ? context->project : GetMixerProject();
    if (!project && GI) project = GI->gi_CurrentProject;
    if (!project || project->pi_Length < 1) return false;
    CDSPB_TSPSRES dlg(selector, context, project, pw::GetActiveWindow());
    const int32_t kind = context ? context->kind : 0;
    // Kinds 1 and 7 register as the destructive editor, 2 and 8 as the object editor; other kinds
    // stay unknown to the functions below.
    CDSPB_TSPSRES** slot = kind == 1 || kind == 7 ? &g_destructiveEditor : kind == 2 || kind == 8 ? &g_objectEditor : nullptr;
    if (slot) *slot = &dlg;
    const intptr_t r = dlg.DoModal();
    // The dialog lives on this function's stack, so the pointer has to be cleared before
    // returning.
    if (slot) *slot = nullptr;
    return r == pw::IDOK;
}

TempoPitchEditorOptions& GetTempoPitchEditorOptions() {
    // Static, so the options chosen with OK are still there at the next opening.
    static TempoPitchEditorOptions words;
    return words;
}

// With no destructive editor open the answer is 1.0, an unchanged length.
double GetEditorTimeFactor() { return g_destructiveEditor ? g_destructiveEditor->timeFactor : 1.0; }

CAudioEffect* GetEditorTempoEffect() {
    return g_destructiveEditor && g_destructiveEditor->selector ? g_destructiveEditor->selector->ActiveEffect() : nullptr;
}

void RefreshEditorPlayButton() {
    CDSPB_TSPSRES* e = g_objectEditor;
    // Applies only to the object editor on a plain virtual project; in other cases the call does
    // nothing.
    if (!e || !e->Handle() || !e->project || !TpIsPlainVirtual(e->project)) return;
    const bool playing = PlaybackActive != 0;
    // The controls are refreshed only when playback has started or stopped since the last call,
    // because the locking of the tempo fields under automation depends on it.
    if (playing != e->isPlaying) {
        e->isPlaying = playing;
        e->UpdateControls();
    }
}

bool IsTempoPitchEditorVisible() {
    for (CDSPB_TSPSRES* e : {g_destructiveEditor, g_objectEditor})
        if (e && e->Handle() && pw::IsWindowVisible(e->Handle())) return true;
    return false;
}
