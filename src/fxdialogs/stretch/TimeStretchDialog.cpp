// The time stretch / pitch shift / resampling dialog.
#include "fxdialogs/stretch/TimeStretchDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/TSPSEngine.h"
#include "engine/base/AppServices.h"
#include "DSP/stretch/StretchSettings.h"
#include "audio/play/PlayControl.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/wave/OneTrackView.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "fxdialogs/dynamics/CompressorDialog.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "fxdialogs/stretch/TimeStretchProcess.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "ui/time/TimeFormat.h"
#include "ui/time/TimeText.h"

namespace pw = plat::win;

// Runs the modal dialog that sets time factor, pitch, formant shift, crossfade and beat markers
// for offline stretching, and registers it with its processing under effect type numbers. Edits
// and faders that change the factor meet in ApplyTimeFactor, which re-reads the factor field and
// derives lengths, sample rate, tempo and faders from it, so a new factor must be written into
// that field first. UpdateControls fits the window to mode and algorithm and ends in the same
// method. ApplySettingsToEngine carries the result into the global engine before a prelisten. The
// settings live in globals and outlast the window; StoreSettings writes them on OK and on Cancel.
double StretchEnginePitchFactor = 1.0;
// Holds 2^(-semitones/12), as the pitch factor above does: 12 semitones up give 0.5, 12 down give
// 2.0, and 1.0 is no shift.
double StretchEngineFormantFactor = 1.0;
// The sense is inverted against the check box: a ticked box stores 0 here.
int32_t StretchEngineFormantCorrectionOff = 0;
// Runs from 0 to 100. The dialog also keeps 100 minus this value, held at 1 or more, so a
// threshold of 100 has the complement 1.
float StretchBeatThreshold = 50.0f;

namespace {

constexpr int kRsFactor = 163, kRsPitch = 164, kRsOldLength = 169, kRsNewLength = 170, kRsNewRate = 168;
constexpr int kRsOldBpm = 177, kRsNewBpm = 178, kRsCalculate = 114, kRsReset = 115, kRsGetLength = 175;
constexpr int kRsTimeFader = 895, kRsPitchFader = 896, kRsThresholdFader = 897, kRsFormantFader = 4108;
constexpr int kRsFormantEdit = 4107, kRsFormantText = 4129, kRsFormantCorrection = 4109, kRsThresholdEdit = 4111;
constexpr int kRsThresholdText = 4104, kRsAlgorithm = 4073, kRsSmoothness = 464, kRsSmoothnessText = 4056;
constexpr int kRsCrossfade = 4112, kRsCrossfadeText = 4110, kRsFindBeats = 573, kRsResetBeats = 579;
constexpr int kRsProcessing = 466, kRsRealtime = 467, kRsPlay = 189, kRsPreview = 3, kRsPlayOriginal = 465;
constexpr int kRsHelp = 57670;
constexpr int kRsEighth = 578, kRsNoCorrection = 580, kRsFix150 = 3985, kRsSpin576 = 576, kRsSpin575 = 575;
constexpr int kRsSpin574 = 574;
// Combo entries in order and the dialog algorithm of each (entry 0 resamples).
constexpr const char* kRsEntryNames[6] = {"Resample", "Standard", "Smooth", "Beat Marker Slicing",
                                          "Beat Marker Stretching", "Monophonic Voice"};
// Entries 0 and 1 share algorithm 1; the mode tells them apart (1 for resampling, 3 for
// stretching). A search by algorithm therefore has to start at entry 1.
constexpr int32_t kRsEntryAlgorithm[6] = {1, 1, 2, 3, 5, 4};
constexpr int32_t kRsEntryType[6] = {1, 2, 3, 4, 5, 6};  // the algorithm-name table's types
bool g_rsFirstOpening = true;
// "Find Beat Markers" is on; a search ran (without one "Reset Beat Marker" does nothing).
bool g_rsFindBeats = false, g_rsBeatsSearched = false;

// A negative zero compares equal to 0.0 and is replaced by a positive one. It arises in normal
// use: -12 * log2(1.0) is -0.0, the pitch of an unchanged factor.
std::string RsFormat(const char* format, double v) {
    char b[64];
    if (v == 0.0) v = 0.0;  // no "-0.00"
    std::snprintf(b, sizeof b, format, v);
    return b;
}

// Reads the number at the start of the text and ignores what follows it. Text without a number
// gives 0, which the callers bring into range or test for.
double RsNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Fader position of a factor: 0.5 .. 1 over 0 .. 5000, 1 .. 2 over 5000 .. 10000.
double RsFaderOfFactor(double f) { return f > 1.0 ? 5000.0 * f : 10000.0 * (f - 0.5); }
double RsFactorOfFader(double p) { return p > 5000.0 ? 0.0002 * p : 0.0001 * p + 0.5; }

}  // namespace

// A template other than the time stretch dialog's own makes this the patcher, which starts
// unstretched, may have no algorithm and hides the crossfade and smoothness controls.
CResam::CResam(ProjektInfo* pi, int32_t start, int32_t end, HWND parent, int templateId)
    : CBK_BeautyDialog(templateId, parent), project(pi), rangeStart(start), rangeEnd(end), isPatcher(templateId != kTimeStretchTemplate) {}

// Setting an edit's text raises a change notification while the call is still running. With
// filling_ set, OnCommand passes it to the base class instead of taking it for typing. The former
// value is put back, not false, so that a call made during another fill does not end that fill
// early.
void CResam::SetText(int id, const std::string& text) {
    const bool was = filling_;
    filling_ = true;
    pw::SetDlgItemText(Handle(), id, text.c_str());
    filling_ = was;
}

// Sets up in a fixed order: first the values from the stored settings, then the beat markers'
// backup, then fader ranges and list entries, and last the stored entry, applied through
// ChooseEntry. That last step needs the lists filled and the values loaded.
bool CResam::OnInitDialog() {
    CBK_BeautyDialog::OnInitDialog();
    StretchDialogSettingsRecord& s = StretchDialogSettings;
    // A range whose end lies before its start counts as empty, with length 0.
    oldLength = static_cast<uint32_t>(std::max(0, rangeEnd - rangeStart));
    sampleRate = project && project->pi_SampleRate > 0 ? static_cast<uint32_t>(project->pi_SampleRate) : 44100u;
    if (g_rsFirstOpening) {
        s.algorithm = 1;
        s.smoothness = 3;
        // The modal dialog first offers a small stretch; the patcher starts unstretched.
        s.timeFactor = s.timeFactorCopy = isPatcher ? 1.0 : 1.1;
        s.mode = 3;
        s.processingQuality = 24;
        s.realtimeQuality = 0;
        s.crossfadeMs = 900;
        StretchBeatThreshold = 50.0f;
        StretchEnginePitchFactor = 1.0;
        g_rsFirstOpening = false;
    }
    // Pitch starts at zero on each opening, while time factor, mode, crossfade and formant shift
    // carry over from the last one.
    s.pitchSemitones = 0.0f;
    pitchSemitones = 0.0;
    StretchEnginePitchFactor = 1.0;
    timeFactor = s.timeFactor;
    mode = static_cast<uint32_t>(s.mode);
    crossfadeMs = s.crossfadeMs;
    // For example, 44100 samples at a factor of 1.1 become 48510.
    newLength = static_cast<uint32_t>(std::llround(oldLength * timeFactor));
    // The product needs 64 bits: 3,000,000 samples times 1000 no longer fits into 32. The divisor
    // is held at 1 or more.
    lengthMs = static_cast<int32_t>(int64_t{oldLength} * 1000 / std::max(1u, sampleRate));
    // A longer result is a slower one: 120 BPM at a factor of 1.25 become 96 BPM.
    newBpm = oldBpm / (timeFactor != 0.0 ? timeFactor : 1.0);
    newSampleRate = mode == 3 ? sampleRate : static_cast<uint32_t>(std::llround(sampleRate * timeFactor));
    // Undoes the formula in ApplyTimeFactor, so the shift survives closing the window: a factor of
    // 0.5 gives back +12 semitones. A factor of 0 or less has no logarithm and counts as no shift.
    formantSemitones = StretchEngineFormantFactor > 0.0 ? -12.0 * std::log2(StretchEngineFormantFactor) : 0.0;
    // No tempo is handed to the beat detection until the patcher hands the file's.
    StretchEighthMarkers = false;
    StretchBeatTempo = 0.0;
    InvalidateStretchSnapshot();
    beatThresholdComplement = std::max(1.0f, 100.0f - StretchBeatThreshold);
    // No search yet in this dialog; the project's "Beat" markers are kept as they
    // are now, for "Reset Beat Marker " to bring back after a search.
    g_rsFindBeats = g_rsBeatsSearched = false;
    if (project) {
        // SaveBeatMarkers takes no project of its own, so the projects have to be set first.
        // ResetBeatMarkers keeps the same order before it restores.
        SetGlobalAnalysisProjects(project, project);
        SaveBeatMarkers();
    }

    pw::SetWindowText(Handle(), EffectDialogCaption(pw::GetWindowString(Handle()), 1, -1).c_str());
    for (int id : {kRsTimeFader, kRsPitchFader})
        pw::SendMessage(Item(id), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, 10000));
    pw::SendMessage(Item(kRsThresholdFader), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, 100));
    pw::SendMessage(Item(kRsFormantFader), pw::TBM_SETRANGE, 0, pw::MAKELPARAM(0, 240));
    // The formant fader counts tenths of a semitone from -12: no shift is position 120, and +3
    // semitones is 150.
    pw::SendMessage(Item(kRsFormantFader), pw::TBM_SETPOS, 1, static_cast<pw::LPARAM>((formantSemitones + 12.0) * 10.0));
    SetText(kRsFormantEdit, RsFormat("%.3f", formantSemitones));
    // The box and the flag below are set together, so formant correction is on at each opening
    // whatever the last one left.
    pw::CheckDlgButton(Handle(), kRsFormantCorrection, 1);
    StretchEngineFormantCorrectionOff = 0;
    HWND combo = Item(kRsAlgorithm);
    for (int i = 0; i < 6; ++i) {
        const char* name = GetStretchAlgorithmName(kRsEntryType[i], nullptr);
        const int at = static_cast<int>(pw::SendMessage(combo, pw::CB_ADDSTRING, 0,
                                                        reinterpret_cast<pw::LPARAM>(name ? name : kRsEntryNames[i])));
        // The entry number is stored with the item, and the selection handler in OnCommand reads
        // it from there rather than taking the list position.
        pw::SendMessage(combo, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(at), i);
    }
    HWND smooth = Item(kRsSmoothness);
    for (int i = 0; i < 7; ++i)
        pw::SendMessage(smooth, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(std::to_string(i).c_str()));
    for (int id : {kRsFix150, kRsEighth, kRsNoCorrection}) {
        pw::ShowWindow(Item(id), pw::SW_HIDE);
        pw::EnableWindow(Item(id), false);
    }
    // The modal dialog always has an algorithm; the patcher may name none.
    if (s.algorithm == 0 && !isPatcher) s.algorithm = 1;
    // The entry of the mode and algorithm, applied as if chosen.
    int entry = -1;
    // Mode 1 is resampling whatever the algorithm; otherwise the entry is the one that carries the
    // stored algorithm.
    if (mode == 1) entry = 0;
    else
        for (int i = 1; i < 6; ++i)
            if (kRsEntryAlgorithm[i] == s.algorithm) entry = i;
    // Choosing Smooth would set mode 3, so with another stored mode no entry is chosen and that
    // mode is kept. The other entries above 0 do not have this exception: a stored mode 2 with
    // algorithm 1 opens in mode 3.
    if (entry == 2 && mode != 3) entry = -1;
    if (entry >= 0) {
        pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(entry), 0);
        ChooseEntry(entry);
    } else {
        // Without an entry the window is still filled in from the values, but the engine is not
        // set up yet; TogglePrelisten does that before it plays.
        UpdateControls();
    }
    SetText(kRsOldBpm, RsFormat("%g", oldBpm));
    return true;
}

bool CResam::StretchAlgorithmChosen() const { return StretchDialogSettings.algorithm != 0; }

// Brings a factor into the range of the current mode and algorithm: 0.2 to 50 for algorithm 2 in
// modes 2 and 3, 0.5 to 2 for the others in those modes, and 0.1 to 10 in the remaining modes. So
// 3.0 with algorithm 1 in mode 3 becomes 2.0. The field is rewritten just when a limit was hit and
// writeText is set. An unreadable field counts as 0 and comes back as the lower limit, so callers
// can divide by the result.
double CResam::ClampFactor(double f, bool writeText) {
    const int32_t algorithm = StretchDialogSettings.algorithm;
    double lo = 0.1, hi = 10.0;
    const char *loText = "0.1", *hiText = "10.0";
    if (mode == 2 || mode == 3) {
        if (algorithm == 2) lo = 0.2, hi = 50.0, loText = "0.2", hiText = "50.0";
        else lo = 0.5, hi = 2.0, loText = "0.5", hiText = "2.0";
    }
    if (f < lo) {
        if (writeText) SetText(kRsFactor, loText);
        return lo;
    }
    if (f > hi) {
        if (writeText) SetText(kRsFactor, hiText);
        return hi;
    }
    return f;
}

std::string StretchLengthText(ProjektInfo* pi, int32_t samples) {
    char out[TIME_TEXT_SIZE] = "";
    // The buffer starts empty, so an empty string afterwards shows that no text was produced and
    // the SMPTE form has to step in.
    if (pi) FormatPositionAs(ResolveTimeFormat(pi->pi_TimeFormat), pi, samples, out, TFF_LENGTH, 0, 0, sizeof out);
    // A project without a format of its own shows its SMPTE time.
    if (!*out) FormatSmpte(pi, samples, out, TFF_LENGTH, 0, sizeof out);
    return std::string(out) + "  ";
}

// The old length is shown as time text, the new one as a plain number of samples. With
// keepNewLength the new length field is left alone, because the user is typing in it and a rewrite
// would replace the unfinished text.
void CResam::ShowLengths(bool keepNewLength) {
    SetText(kRsOldLength, StretchLengthText(project, static_cast<int32_t>(oldLength)));
    if (!keepNewLength) SetText(kRsNewLength, std::to_string(newLength));
}

// Moves both faders to the stored positions. With filling_ set, OnMessage does not take a scroll
// message raised meanwhile for a movement by the user.
void CResam::PositionFaders() {
    const bool was = filling_;
    filling_ = true;
    pw::SendMessage(Item(kRsTimeFader), pw::TBM_SETPOS, 1, static_cast<pw::LPARAM>(std::lround(timeFaderPos)));
    pw::SendMessage(Item(kRsPitchFader), pw::TBM_SETPOS, 1, static_cast<pw::LPARAM>(std::lround(pitchFaderPos)));
    filling_ = was;
}

// The single place where a factor takes effect. It reads the factor field, not the member, so a
// caller with a new factor writes the field first; otherwise the old text wins. From the factor
// follow the faders, new length, sample rate, tempo and, in resampling, the pitch. With showClamp
// false a factor out of range is limited without changing the field.
void CResam::ApplyTimeFactor(bool showClamp) {
    const std::string text = pw::GetWindowString(Item(kRsFactor)).substr(0, 10);
    double f = RsNumber(text);
    f = ClampFactor(f, showClamp);
    if (f == 0.0) return;
    timeFactor = f;
    timeFaderPos = RsFaderOfFactor(f);
    // In resampling pitch and time are one quantity, so the pitch fader mirrors the time fader. In
    // the other modes it shows the separate pitch factor.
    pitchFaderPos = mode == 1 ? 10000.0 - timeFaderPos : 10000.0 - RsFaderOfFactor(StretchEnginePitchFactor);
    newLength = static_cast<uint32_t>(std::llround(oldLength * f));
    // At a factor of 1.1 and 44100 Hz, modes 0 and 1 give a rate of 48510. Mode 2 changes pitch
    // alone and keeps both rate and length; mode 3 keeps the rate and takes the scaled length.
    if (mode == 0 || mode == 1) newSampleRate = static_cast<uint32_t>(std::llround(sampleRate * f));
    else if (mode == 2) newSampleRate = sampleRate, newLength = oldLength;
    else if (mode == 3) newSampleRate = sampleRate;
    newBpm = oldBpm / f;
    SetText(kRsNewBpm, RsFormat("%g", newBpm));
    SetText(kRsNewRate, std::to_string(newSampleRate));
    ShowLengths(false);
    if (mode == 1) {
        // Playing twice as long by resampling lowers the pitch by an octave: a factor of 2 gives
        // -12 semitones, 0.5 gives +12.
        pitchSemitones = -12.0 * std::log2(f);
        SetText(kRsPitch, RsFormat("%#.2f", pitchSemitones));
        StretchDialogSettings.pitchSemitones = static_cast<float>(pitchSemitones);
    }
    // A shift of +12 semitones gives 0.5. Since this runs with every factor applied, a changed
    // formantSemitones reaches the global through a call of this method.
    StretchEngineFormantFactor = std::pow(2.0, -formantSemitones / 12.0);
    LastStretchFactor = f;
    // This limits the crossfade as a side effect of applying a factor; OnOK saves its value around
    // the call for that reason.
    crossfadeMs = std::clamp(crossfadeMs, 200, 3000);
    PositionFaders();
}

// Turns a list entry into a mode and an algorithm: entry 0 is mode 1, the others are mode 3.
// Numbers outside 0 to 5 change nothing.
void CResam::ChooseEntry(int item) {
    if (item < 0 || item > 5) return;
    StretchDialogSettingsRecord& s = StretchDialogSettings;
    if (item == 0) {
        mode = 1;
        s.algorithm = 1;
    } else {
        mode = 3;
        s.algorithm = kRsEntryAlgorithm[item];
    }
    s.mode = static_cast<int32_t>(mode);
    if (mode != 1 && (s.algorithm == 3 || s.algorithm == 4 || s.algorithm == 5)) {
        beatThresholdComplement = std::max(1.0f, beatThresholdComplement);
        pw::SendMessage(Item(kRsThresholdFader), pw::TBM_SETPOS, 1,
                        static_cast<pw::LPARAM>(std::lround(100.0f - beatThresholdComplement)));
        SetText(kRsThresholdEdit, RsFormat("%#.4f", 100.0 - beatThresholdComplement));
    }
    // This has to come before the engine is set up: UpdateControls writes the current factor into
    // its field, and ApplySettingsToEngine reads it back from there. At opening the field does not
    // hold the factor yet.
    UpdateControls();
    // The engine follows the method at once (its beat table from the markers).
    ApplySettingsToEngine();
}

// Fits visibility, enabling and values of the controls to mode and algorithm, then applies the
// factor. It sets most states directly and leaves a control that a branch does not name as the
// last call left it, so a new control needs its state set in each branch where it matters.
void CResam::UpdateControls() {
    StretchDialogSettingsRecord& s = StretchDialogSettings;
    const int32_t a = s.algorithm;
    const bool chosen = a != 0;
    auto show = [&](int id, bool on) { pw::ShowWindow(Item(id), on ? pw::SW_SHOW : pw::SW_HIDE); };
    auto enable = [&](int id, bool on) { pw::EnableWindow(Item(id), on); };
    enable(pw::IDOK, OkAllowed());
    enable(kRsPlay, chosen);
    enable(kRsPreview, chosen);
    pw::SendMessage(Item(kRsSmoothness), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(s.smoothness), 0);
    pw::CheckDlgButton(Handle(), kRsProcessing, s.processingQuality ? 1 : 0);
    pw::CheckDlgButton(Handle(), kRsRealtime, s.realtimeQuality ? 1 : 0);
    const int formant[] = {kRsFormantFader, kRsFormantEdit, kRsFormantCorrection, kRsFormantText};
    const int beats[] = {kRsThresholdEdit, kRsThresholdText, kRsFindBeats, kRsResetBeats, kRsThresholdFader, kRsSpin576};
    // Resampling has no use for smoothness, crossfade, beat markers or formants, so their groups
    // go, while pitch stays usable as another way to enter the factor.
    if (mode == 1) {
        for (int id : {kRsSmoothness, kRsSmoothnessText, kRsCrossfade, kRsCrossfadeText}) show(id, false);
        for (int id : beats) show(id, false);
        for (int id : formant) show(id, false);
        show(kRsPreview, true);
        for (int id : {kRsPreview, kRsProcessing, kRsRealtime, kRsPitch, kRsSpin575, kRsPitchFader}) enable(id, true);
        for (int id : {kRsSmoothness, kRsGetLength, kRsSpin576, kRsThresholdEdit, kRsResetBeats, kRsFindBeats,
                       kRsNoCorrection})
            enable(id, false);
    } else {
        // Every algorithm shows its own group; the rest are hidden.
        // The patcher keeps the crossfade length and the smoothness out: they
        // are settings of the processing, not of the patched file.
        const bool standard = a == 1, smooth = a == 2, beat = a == 3 || a == 5, voice = a == 4;
        const bool own = !isPatcher;
        show(kRsCrossfadeText, standard && own);
        show(kRsCrossfade, standard && own);
        show(kRsSmoothness, smooth && own);
        show(kRsSmoothnessText, smooth && own);
        for (int id : beats) show(id, beat);
        for (int id : formant) show(id, voice);
        enable(kRsSmoothness, false);
        enable(kRsGetLength, standard && own);
        enable(kRsCrossfade, standard && own);
        enable(kRsCrossfadeText, standard);
        for (int id : {kRsFindBeats, kRsNoCorrection, kRsResetBeats}) enable(id, beat);
        enable(kRsThresholdEdit, beat);
        enable(kRsSpin576, a == 5);
        // Beat Marker Slicing and Monophonic Voice do not offer the two quality boxes. The mode 3
        // branch below enables them again for the other algorithms, which is needed after a change
        // away from these two.
        if (a == 3 || a == 4) {
            enable(kRsProcessing, false);
            enable(kRsRealtime, false);
        }
        if (smooth) enable(kRsPreview, true);
        // The tempo fields belong to the file in the patcher ("Wave BPM:").
        if (mode == 2) {
            for (int id : {kRsPitch, kRsSpin575, kRsPitchFader, kRsNewLength, kRsNewRate, kRsFactor, kRsTimeFader,
                           kRsSpin574, kRsCalculate})
                enable(id, true);
            if (own)
                for (int id : {kRsOldBpm, kRsNewBpm, kRsProcessing, kRsRealtime, 173}) enable(id, true);
        } else if (mode == 3) {
            // Smooth does not touch the pitch controls here, so they keep their state from the
            // last call. PitchEntry turns a pitch typed for this algorithm into a time factor.
            if (smooth) {
                for (int id : {kRsCalculate, kRsNewLength, kRsNewRate, kRsFactor, kRsTimeFader, kRsSpin574})
                    enable(id, true);
            } else {
                for (int id : {kRsPitch, kRsPitchFader, kRsSpin575, kRsNewLength, kRsFactor, kRsTimeFader, kRsSpin574})
                    enable(id, true);
            }
            for (int id : {kRsOldBpm, kRsNewBpm}) enable(id, own);
            enable(174, true);
            if (!smooth) {
                if (own && a != 3 && a != 4) {
                    enable(kRsProcessing, true);
                    enable(kRsRealtime, true);
                }
            }
        }
    }
    // Zero stands for no value and becomes the default of 900 ms; without this line the limit
    // below would turn it into 200.
    if (crossfadeMs == 0) crossfadeMs = 900;
    crossfadeMs = std::clamp(crossfadeMs, 200, 3000);
    SetText(kRsCrossfade, std::to_string(crossfadeMs));
    // The text has six significant digits, and ApplyTimeFactor at the end reads it back, so
    // timeFactor takes on the rounded value: 1.2345678 becomes 1.23457.
    SetText(kRsFactor, RsFormat("%g", timeFactor));
    timeFaderPos = RsFaderOfFactor(timeFactor);
    if (mode == 1) {
        pitchFaderPos = 10000.0 - timeFaderPos;
        SetText(kRsPitch, RsFormat("%#.2f", -12.0 * std::log2(timeFactor)));
    } else {
        // A factor of 0 or less has no logarithm and is shown as no shift.
        const double g = StretchEnginePitchFactor > 0.0 ? StretchEnginePitchFactor : 1.0;
        pitchFaderPos = 10000.0 - RsFaderOfFactor(g);
        SetText(kRsPitch, RsFormat("%#.2f", -12.0 * std::log2(g)));
        beatThresholdComplement = std::clamp(beatThresholdComplement, 1.0f, 100.0f);
        pw::SendMessage(Item(kRsThresholdFader), pw::TBM_SETPOS, 1,
                        static_cast<pw::LPARAM>(std::lround(100.0f - beatThresholdComplement)));
        SetText(kRsThresholdEdit, RsFormat("%#.4f", 100.0 - beatThresholdComplement));
    }
    ApplyTimeFactor();
}

// Takes the typed semitones. The narrow range of -12 to 12 matches the factors 0.5 to 2 that
// ClampFactor allows in the same modes and algorithms; elsewhere -36 to 28 holds.
void CResam::PitchEntry() {
    const int32_t a = StretchDialogSettings.algorithm;
    double v = RsNumber(pw::GetWindowString(Item(kRsPitch)).substr(0, 10));
    const bool narrow = (mode == 2 || mode == 3) && a != 2;
    const double lo = narrow ? -12.0 : -36.0, hi = narrow ? 12.0 : 28.0;
    if (v < lo) v = lo, SetText(kRsPitch, narrow ? "-12" : "-36");
    if (v > hi) v = hi, SetText(kRsPitch, narrow ? "12" : "28");
    pitchSemitones = v;
    StretchDialogSettings.pitchSemitones = static_cast<float>(v);
    // The sign is turned because the factor is a length: +12 semitones give 0.5, -12 give 2, and
    // +7 give about 0.667.
    const double g = std::pow(2.0, -v / 12.0);
    // Where pitch and time are tied, or the algorithm is Smooth, the pitch goes in as a time
    // factor and moves length and tempo too. Otherwise the pitch factor changes alone and the
    // length stays.
    if (mode == 1 || a == 2) {
        SetText(kRsFactor, RsFormat("%g", g));
        ApplyTimeFactor();
    } else {
        StretchEnginePitchFactor = g;
        pitchFaderPos = 10000.0 - RsFaderOfFactor(g);
        PositionFaders();
    }
}

// Takes the typed crossfade, held to 200 to 3000 ms. Text without a number counts as 0 and becomes
// 200, not the default of 900.
void CResam::CrossfadeEntry() {
    const long v = std::strtol(pw::GetWindowString(Item(kRsCrossfade)).substr(0, 10).c_str(), nullptr, 10);
    crossfadeMs = static_cast<int32_t>(std::clamp<long>(v, 200, 3000));
    SetText(kRsCrossfade, std::to_string(crossfadeMs));
    StretchDialogSettings.crossfadeMs = crossfadeMs;
    // The other values are checked again, without a message.
    timeFactor = ClampFactor(timeFactor, false);
    const int32_t a = StretchDialogSettings.algorithm;
    double lo = -36.0, hi = 24.0;
    const char *loText = "-36", *hiText = "24";
    if (mode == 2 || mode == 3) {
        if (a == 2) hi = 28.0, hiText = "28";
        else lo = -12.0, hi = 12.0, loText = "-12", hiText = "12";
    }
    if (pitchSemitones < lo) pitchSemitones = lo, SetText(kRsPitch, loText);
    if (pitchSemitones > hi) pitchSemitones = hi, SetText(kRsPitch, hiText);
    StoreSettings();
}

// Sets time, pitch and formant shift back to neutral and takes the length from the range again.
// Mode, algorithm and beat threshold stay as they are.
void CResam::ResetValues() {
    oldLength = static_cast<uint32_t>(std::max(0, rangeEnd - rangeStart));
    timeFactor = 1.0;
    pitchSemitones = 0.0;
    // This must be zero before ApplyTimeFactor runs, which computes the global formant factor from
    // it; the 1.0 set below would otherwise be overwritten with the old shift.
    formantSemitones = 0.0;
    StretchEnginePitchFactor = StretchEngineFormantFactor = 1.0;
    StretchDialogSettings.pitchSemitones = 0.0f;
    // ApplyTimeFactor reads this field, so without the text here the old factor would come
    // straight back.
    SetText(kRsFactor, RsFormat("%.2f", 1.0));
    SetText(kRsPitch, RsFormat("%#.2f", 0.0));
    newLength = mode == 2 ? oldLength : oldLength;
    newSampleRate = sampleRate;
    newBpm = oldBpm;
    ApplyTimeFactor();
    SetText(kRsFactor, RsFormat("%.2f", 1.0));
    SetText(kRsPitch, RsFormat("%#.2f", 0.0));
}

void CResam::GetLength() {
    // Needs both a range for the dialog and a range marked in the project; without either, the
    // message appears and the crossfade stays.
    if (rangeEnd <= rangeStart || !project ||
        project->pi_RangeInfo.ri_Left == project->pi_RangeInfo.ri_Right) {
        MsgNoRangeMarked();
        return;
    }
    const int32_t n = std::abs(project->pi_RangeInfo.ri_Right - project->pi_RangeInfo.ri_Left);
    crossfadeMs = std::clamp(n == 0 ? 900 : n, 200, 3000);
    SetText(kRsCrossfade, std::to_string(crossfadeMs));
    StretchDialogSettings.crossfadeMs = crossfadeMs;
}

// The one set of hooks, created at the first call. Preview tests each hook before using it, so one
// that is not set is passed over.
TimeStretchDialogHooks& GetTimeStretchDialogHooks() {
    static TimeStretchDialogHooks hooks;
    return hooks;
}

// The processed start of the range, played: computed afresh unless the settings
// are those of the last preview (then that one plays again). A running playback
// is stopped instead.
void CResam::Preview() {
    const TimeStretchDialogHooks& h = GetTimeStretchDialogHooks();
    timeFactor = ClampFactor(timeFactor, false);
    StoreSettings();
    // The factor in the field counts, even if it was typed and not yet applied, so the settings
    // are stored once more after it has been read.
    ApplyTimeFactor(false);
    StoreSettings();
    const int32_t a = StretchDialogSettings.algorithm;
    // Slicing needs markers to cut at; without one in the range nothing is rendered and the last
    // preview stays remembered.
    if (a == 3 && !HasBeatMarkers(project, 3, 0, rangeStart, rangeEnd)) {
        ShowMessage("No Beat Markers in Range found. Please use the Beat Detection Function or use the other "
                    "algorithms.",
                    0);
        return;
    }
    // Slicing is rendered again at each press, because its result also depends on the markers and
    // not just on the stored settings.
    if (StretchSettingsUnchanged() && a != 3 && h.playPreviewProject) {
        h.playPreviewProject();
    } else if (h.previewOfflineEffect) {
        // The settings are remembered after a successful preview alone, so one that failed is not
        // taken for a finished one at the next press.
        if (h.previewOfflineEffect(project, 15)) RememberStretchSettings();
    }
    pw::SetActiveWindow(Handle());
}

// The global engine takes the dialog's method (the algorithm), the time factor
// as its length ratio and the pitch as its resampling ratio: in resampling the
// factor itself, otherwise the pitch factor (mode 2 keeps the length). Its core
// and grains start afresh; the beat algorithms get the range's "Beat" markers.
void CResam::ApplySettingsToEngine() {
    // The engine gets what the factor field shows, limited to the range but without correcting the
    // text.
    ApplyTimeFactor(false);
    if (!project) return;
    // The patcher can have algorithm 0; the engine is then set up with 1.
    const int32_t a = std::clamp(StretchDialogSettings.algorithm, 1, 5);
    const double pitch = StretchEnginePitchFactor > 0.0 ? StretchEnginePitchFactor : 1.0;
    const double length = mode == 2 ? 1.0 : timeFactor;
    // The engine starts afresh, but the "Beat" markers kept at opening stay kept:
    // "Reset Beat Marker " brings them back after any set-up.
    const std::vector<int32_t> keptMarkers = GlobalAnalysis().savedMarkers;
    const int32_t keptCount = GlobalAnalysis().savedCount;
    InitGlobalEngine(project, project);
    GlobalAnalysis().savedMarkers = keptMarkers;
    GlobalAnalysis().savedCount = keptCount;
    SetupGlobalEngine(project, project, static_cast<float>(length), 1.0f, a);
    TSPSEngine& e = GlobalEngine();
    // Standard's mode fields come from the method chosen here: the engine's
    // set-up leaves them as an earlier method left them.
    if (a == 1) e.algorithm = 1, e.analysisKind = 1, e.detectorMode = 1, e.fadeShape = 0;
    // The smoothness comes from the list's selection, which is -1 when nothing is selected; the
    // limit turns that into 0.
    if (a == 2) GlobalEngineParams().smoothing = std::clamp(StretchDialogSettings.smoothness, 0, 6);
    // In resampling the length change comes from the changed speed, so the ratio is the time
    // factor itself. In the other modes it is the separate pitch factor.
    e.pitchRatio = (mode == 1 || mode == 4) ? timeFactor : pitch;
    // This comes before the markers are collected, since CollectBeatMarkers is given no range of
    // its own.
    SetAnalysisRange(rangeStart, rangeEnd);
    // Cleared for every algorithm, so that one without beats does not run with the beats of an
    // earlier method.
    e.beatCount = e.fixedBeatCount = 0;
    if (a == 3 || a == 5) {
        CollectBeatMarkers();
        const BeatAnalysisArea& area = GlobalAnalysis();
        // The engine's list has a fixed room here: markers beyond its size are left out, and both
        // counts give the number really copied.
        const int32_t n = std::min<int32_t>(area.collectedCount, static_cast<int32_t>(e.beatList.size()));
        for (int32_t i = 0; i < n; ++i) e.beatList[static_cast<size_t>(i)] = area.collected[static_cast<size_t>(i)];
        e.beatCount = e.fixedBeatCount = n;
    }
}

// "Play / Stop": a running prelisten stops and the engine's buffers go; else,
// once the beat algorithms find their markers, the range plays through the
// global engine (source kind 38) with the controls that would change it disabled.
void CResam::TogglePrelisten() {
    const int32_t a = StretchDialogSettings.algorithm;
    auto enable = [&](int id, bool on) { pw::EnableWindow(Item(id), on); };
    if (PlaybackActive) {
        if (project) EndEffectPreview(project, 38);
        // Ending the preview may leave a playback of another kind running, such as the original;
        // that one is aborted here. The engine's buffers are freed after both, because the
        // prelisten plays through them.
        if (PlaybackActive) AbortPlay(0);
        playingOriginal_ = false;
        FreeCoreBuffers(GlobalEngine());
        for (int id : {kRsSpin576, kRsThresholdEdit, kRsResetBeats}) enable(id, a == 3 || a == 5);
        enable(174, true);
        if (!isPatcher) {
            for (int id : {172, 173}) enable(id, true);
            for (int id : {kRsProcessing, kRsRealtime}) enable(id, a != 3 && a != 4);
            enable(kRsCrossfade, a == 1 && mode != 1);
        }
        return;
    }
    if (!project || a == 0) return;
    // The engine is set up at each start, so changes made since the last prelisten are heard. The
    // marker check follows it and ends the start when it fails, before a control is disabled.
    ApplySettingsToEngine();
    if ((a == 3 || a == 5) && !CheckBeatMarkers(1)) return;
    for (int id : {172, 173, 174, kRsProcessing, kRsRealtime, kRsSpin576, kRsThresholdEdit, kRsResetBeats,
                   kRsCrossfade})
        enable(id, false);
    // Tells OnOK and OnCancel that engine buffers may be left to free.
    prelistened_ = true;
    if (EndEffectPreview(project, 38)) StartEffectPreview(project, Handle(), 38, -1);
}

// Brings the controls back to the state without playback and frees the engine's buffers, so
// playback through the engine has to be stopped before the call, as Play Original does.
void CResam::EnterIdleState() {
    const int32_t a = StretchDialogSettings.algorithm;
    auto enable = [&](int id, bool on) { pw::EnableWindow(Item(id), on); };
    FreeCoreBuffers(GlobalEngine());
    for (int id : {kRsSpin576, kRsThresholdEdit, kRsResetBeats}) enable(id, a == 3 || a == 5);
    if (!isPatcher)
        for (int id : {172, 173}) enable(id, true);
    enable(174, true);
    enable(kRsProcessing, true);
    if (mode == 1) {
        for (int id : {kRsSmoothness, kRsGetLength, kRsCrossfade, kRsSpin576, kRsThresholdEdit, kRsResetBeats,
                       kRsFindBeats, kRsNoCorrection})
            enable(id, false);
        for (int id : {kRsProcessing, kRsRealtime, kRsPreview, kRsPitch, kRsSpin575, kRsPitchFader}) enable(id, true);
        enable(kRsPlay, a != 0);
    }
}

// A wave project shown in a one-track view: the view keeps the markers it shows and
// writes them into the wave when it is saved or closed, so the "Beat" markers of
// [from, to] are handed to it as the wave has them now.
static void CopyBeatMarkersToWaveView(ProjektInfo* wave, int32_t from, int32_t to) {
    ProjektInfo* view = FindShowingVirtualProjekt(wave);
    if (!view) return;
    DeleteKindMarkers(view, from, to, 1, 4);
    for (auto* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsBeatMarker(m) && m->mle_Start >= from && m->mle_Start <= to) AddBeatKindMarker(view, m->mle_Start, 4);
    PostMainFrameMessage(WM_REDRAW_PROJECT, 0, reinterpret_cast<intptr_t>(view));
}

// "Find Beat Markers": for the beat-marker algorithms and voice, the "Beat"
// markers of the range are found again by the beat detection at the dialog's
// threshold (the range's ends count as beats).
void CResam::FindBeatMarkers() {
    // The global follows the box first. Unticking it therefore ends the automatic search on a
    // changed threshold, while the markers already found stay.
    g_rsFindBeats = pw::IsDlgButtonChecked(Handle(), kRsFindBeats) == 1;
    const int32_t a = StretchDialogSettings.algorithm;
    if (!g_rsFindBeats || !project || (a != 3 && a != 4 && a != 5)) return;
    g_rsBeatsSearched = true;
    // The range is cut to the project's length. If nothing is left of it, the whole project is
    // searched.
    int32_t start = std::max(0, rangeStart), end = std::min(rangeEnd, project->pi_Length);
    if (end <= start) start = 0, end = project->pi_Length;
    // The detection runs on the project's marked range, so the search span is put there for the
    // time being and the user's own range returns afterwards.
    const RangeInfo saved = project->pi_RangeInfo;
    project->pi_RangeInfo.ri_Left = start;
    project->pi_RangeInfo.ri_Right = end;
    PrepareGlobalBeatTracking(project, project);
    // Kind and threshold are set after the preparation, so that its set-up cannot replace them.
    GlobalEngine().analysisKind = 1;
    GlobalAnalysis().detector.beatThreshold = StretchBeatThreshold;
    // Kept for ResetBeatMarkers before AnalyseRangeBeats gets the addresses of start and end and
    // can move them.
    searchStart_ = start;
    searchEnd_ = end;
    // The old markers go before the search, otherwise the new ones would stand among them. The
    // copy for undoing this was made at opening.
    DeleteKindMarkers(project, start, end, 1, 4);
    AnalyseRangeBeats(project, nullptr, 0, 0, &start, &end);
    project->pi_RangeInfo = saved;
    CopyBeatMarkersToWaveView(project, start, end);
    // Marks this threshold as searched: the fader and the edit start another search just when the
    // value differs from it.
    lastBeatThresholdComplement = beatThresholdComplement;
    PostMainFrameMessage(WM_REDRAW_PROJECT, 0, reinterpret_cast<intptr_t>(project));
    UpdateControls();
}

// "Reset Beat Marker": after a search, the markers it found go and the "Beat"
// markers the project had when the dialog opened come back.
void CResam::ResetBeatMarkers() {
    if (!g_rsBeatsSearched || !project) return;
    // Removes the markers of the span last searched before the saved ones return, so that found
    // and restored markers do not mix.
    DeleteKindMarkers(project, searchStart_, searchEnd_, 1, 4);
    SetGlobalAnalysisProjects(project, project);
    RestoreBeatMarkers();
    CopyBeatMarkersToWaveView(project, searchStart_, searchEnd_);
    pw::CheckDlgButton(Handle(), kRsFindBeats, 0);
    pw::CheckDlgButton(Handle(), kRsNoCorrection, 0);
    // Cleared together with its box above, so that the two agree.
    StretchNoCutCorrection = false;
    g_rsFindBeats = false;
    PostMainFrameMessage(WM_REDRAW_PROJECT, 0, reinterpret_cast<intptr_t>(project));
    UpdateControls();
}

// Writes the values to the settings record, which the next opening starts from, and to the globals
// for the last stretch. Algorithm and smoothness are missing because they go into the record when
// they are chosen.
void CResam::StoreSettings() {
    StretchDialogSettingsRecord& s = StretchDialogSettings;
    if (crossfadeMs == 0) crossfadeMs = 900;
    s.timeFactor = s.timeFactorCopy = timeFactor;
    s.mode = static_cast<int32_t>(mode);
    s.crossfadeMs = crossfadeMs;
    LastStretchFactor = timeFactor;
    LastStretchMode = static_cast<int32_t>(mode);
    LastStretchCrossfade = crossfadeMs;
}

void CResam::DoDataExchange(pw::DataExchange& dx) {
    if (!dx.Saving()) return;
    // Text that is no number counts as 0 and meets the range check.
    const double f = RsNumber(pw::GetWindowString(Item(kRsFactor)).substr(0, 10));
    // These are the widest limits of any mode. ClampFactor narrows the factor to the current mode
    // and algorithm later in OnOK.
    dx.MinMax(kRsFactor, f, 0.1, 50.0);
    if (dx.Failed()) return;
    dx.MinMax(kRsOldBpm, RsNumber(pw::GetWindowString(Item(kRsOldBpm))), 1.0, 1200.0);
    if (dx.Failed()) return;
    dx.MinMax(kRsNewBpm, RsNumber(pw::GetWindowString(Item(kRsNewBpm))), 1.0, 1200.0);
    if (dx.Failed()) return;
    crossfadeMs = static_cast<int32_t>(std::strtol(pw::GetWindowString(Item(kRsCrossfade)).c_str(), nullptr, 10));
}

void CResam::OnOK() {
    // Runs DoDataExchange; a value out of its limits keeps the dialog open with nothing stored.
    if (!UpdateData(true)) return;
    // The crossfade was just read from its field, and ApplyTimeFactor would limit it to 200 to
    // 3000. The typed value is put back and stored, except that 0 becomes 900.
    const int32_t keepCrossfade = crossfadeMs;
    ApplyTimeFactor();
    crossfadeMs = keepCrossfade;
    // Playback stops before the buffers are freed, since a prelisten still reads them. OnCancel
    // keeps the same order.
    if (PlaybackActive) AbortPlay(0);
    if (prelistened_) FreeCoreBuffers(GlobalEngine());
    timeFactor = ClampFactor(timeFactor, true);
    if (crossfadeMs == 0) crossfadeMs = 900;
    StoreSettings();
    EndDialog(pw::IDOK);
}

void CResam::OnCancel() {
    if (PlaybackActive) AbortPlay(0);
    // A prelisten's engine buffers go with the dialog.
    if (prelistened_) FreeCoreBuffers(GlobalEngine());
    // Cancel drops the processing but not the settings: the next opening starts with the factor,
    // mode and crossfade last applied here.
    StoreSettings();
    EndDialog(pw::IDCANCEL);
}

bool CResam::OnCommand(int id, int code, HWND control) {
    // Notifications caused by the dialog's own text changes end here; handled as typing, they
    // would set off further changes of the other fields.
    if (filling_) return CBK_BeautyDialog::OnCommand(id, code, control);
    switch (id) {
        case kRsFactor:
        case kRsNewLength:
            if (code == pw::EN_KILLFOCUS) {
                ApplyTimeFactor();
                return true;
            }
            // The length works while typing: with an old length of 44100, typing 66150 gives a
            // factor of 1.5. Unfinished numbers are limited on the way, so the field itself is not
            // rewritten. The final values follow when it loses the focus. An empty range is left
            // out, as it would divide by zero.
            if (id == kRsNewLength && code == pw::EN_CHANGE && oldLength > 0) {
                const double n = RsNumber(pw::GetWindowString(Item(kRsNewLength)));
                const double f = ClampFactor(n / oldLength, true);
                SetText(kRsFactor, RsFormat("%g", f));
                timeFactor = f;
                ShowLengths(true);
                return true;
            }
            break;
        case kRsCalculate:
            if (code == pw::BN_CLICKED) ApplyTimeFactor();
            return true;
        case kRsPitch:
            if (code == pw::EN_KILLFOCUS) PitchEntry();
            return true;
        case kRsCrossfade:
            if (code == pw::EN_KILLFOCUS) CrossfadeEntry();
            return true;
        case kRsNewRate:
            // The new rate sets the factor as its ratio to the old one. Text without a number
            // gives a ratio near 0, which ClampFactor raises to the lower limit.
            if (code == pw::EN_KILLFOCUS && sampleRate > 0) {
                const double n = RsNumber(pw::GetWindowString(Item(kRsNewRate)));
                SetText(kRsFactor, RsFormat("%g", ClampFactor((n + 0.5) / sampleRate, true)));
                ApplyTimeFactor();
            }
            return true;
        case kRsOldBpm:
            // The old tempo changes just the new tempo shown, never the factor, so it can follow
            // each keystroke. The new tempo below does set the factor and waits until the field
            // loses the focus.
            if (code == pw::EN_CHANGE) {
                oldBpm = RsNumber(pw::GetWindowString(Item(kRsOldBpm)));
                newBpm = oldBpm / timeFactor;
                SetText(kRsNewBpm, RsFormat("%g", newBpm));
            }
            return true;
        case kRsNewBpm:
            if (code == pw::EN_KILLFOCUS) {
                const double v = RsNumber(pw::GetWindowString(Item(kRsNewBpm)));
                // A tempo of 0 or unreadable text cannot be divided by and returns to the old
                // tempo. Otherwise 120 BPM to 96 BPM gives a factor of 1.25.
                if (std::fabs(v) >= 1e-6) {
                    SetText(kRsFactor, RsFormat("%g", ClampFactor(oldBpm / v, true)));
                    ApplyTimeFactor();
                } else {
                    newBpm = oldBpm;
                    SetText(kRsNewBpm, RsFormat("%g", newBpm));
                }
            }
            return true;
        case kRsThresholdEdit:
            if (code == pw::EN_CHANGE) {
                const double v = std::clamp(RsNumber(pw::GetWindowString(Item(kRsThresholdEdit))), 0.0, 100.0);
                StretchBeatThreshold = static_cast<float>(v);
                beatThresholdComplement = std::max(1.0f, static_cast<float>(100.0 - v));
                pw::SendMessage(Item(kRsThresholdFader), pw::TBM_SETPOS, 1, static_cast<pw::LPARAM>(std::lround(v)));
                // A new threshold searches the beat markers again while the search is on.
                const int32_t a = StretchDialogSettings.algorithm;
                if ((a == 3 || a == 5) && g_rsFindBeats && beatThresholdComplement != lastBeatThresholdComplement)
                    FindBeatMarkers();
            }
            return true;
        case kRsSmoothness:
            if (code == pw::CBN_SELCHANGE)
                StretchDialogSettings.smoothness =
                    static_cast<int32_t>(pw::SendMessage(Item(kRsSmoothness), pw::CB_GETCURSEL, 0, 0));
            return true;
        case kRsAlgorithm:
            if (code == pw::CBN_SELCHANGE) {
                const int sel = static_cast<int>(pw::SendMessage(Item(kRsAlgorithm), pw::CB_GETCURSEL, 0, 0));
                // The selection is -1 when the list has none; nothing changes then.
                if (sel >= 0)
                    ChooseEntry(static_cast<int>(
                        pw::SendMessage(Item(kRsAlgorithm), pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(sel), 0)));
            }
            return true;
        case 171: case 172: case 173: case 174:
            // The modes: 172 resampling, 173 pitch shifting, 174 time stretching;
            // 171 (no control of its own) resamples keeping the sample rate.
            if (code == pw::BN_CLICKED) {
                // The numbers follow from the control ids: 172 gives mode 1, 173 mode 2, 174 mode
                // 3, and 171 is set to 4. The algorithm is not changed.
                mode = id == 171 ? 4u : static_cast<uint32_t>(id - 171);
                StretchDialogSettings.mode = static_cast<int32_t>(mode);
                UpdateControls();
            }
            return true;
        case kRsReset:
            if (code == pw::BN_CLICKED) ResetValues();
            return true;
        case kRsGetLength:
            if (code == pw::BN_CLICKED) GetLength();
            return true;
        case kRsFormantCorrection:
            if (code == pw::BN_CLICKED)
                StretchEngineFormantCorrectionOff = pw::IsDlgButtonChecked(Handle(), id) == 1 ? 0 : 1;
            return true;
        case kRsProcessing:
            // Stored as 24 or 0 rather than 1 or 0; UpdateControls ticks the box for any value but
            // 0.
            StretchDialogSettings.processingQuality = pw::IsDlgButtonChecked(Handle(), id) == 1 ? 24 : 0;
            return true;
        case kRsRealtime:
            StretchDialogSettings.realtimeQuality = pw::IsDlgButtonChecked(Handle(), id) == 1 ? 24 : 0;
            return true;
        case kRsPlayOriginal:
            if (code == pw::BN_CLICKED) {
                // A prelisten stops and the original follows at once; the
                // original's own playback stops at a second press.
                const bool again = PlaybackActive && playingOriginal_;
                // The second press was recognised above, before these calls end the playback it
                // asks about.
                if (PlaybackActive) {
                    if (project) EndEffectPreview(project, 38);
                    if (PlaybackActive) AbortPlay(0);
                }
                playingOriginal_ = false;
                // The controls and buffers a prelisten left behind are put in order before the
                // original starts.
                EnterIdleState();
                if (!again && project && PreLoadPlay(project, 1.0, 1)) StartPlay(project, 0);
                // Set from the playback really running, so a failed start does not make the next
                // press count as a second one.
                playingOriginal_ = !again && PlaybackActive;
            }
            return true;
        case kRsPlay:
            if (code == pw::BN_CLICKED) TogglePrelisten();
            return true;
        case kRsPreview:
            if (code == pw::BN_CLICKED) Preview();
            return true;
        case kRsFindBeats:
            if (code == pw::BN_CLICKED) FindBeatMarkers();
            return true;
        case kRsResetBeats:
            if (code == pw::BN_CLICKED) ResetBeatMarkers();
            return true;
        case kRsNoCorrection:
            if (code == pw::BN_CLICKED) StretchNoCutCorrection = pw::IsDlgButtonChecked(Handle(), kRsNoCorrection) == 1;
            return true;
        case kRsEighth:
            // The flag follows the box, then the beat markers are searched as by
            // "Find Beat Markers".
            if (code == pw::BN_CLICKED) {
                StretchEighthMarkers = pw::IsDlgButtonChecked(Handle(), kRsEighth) == 1;
                FindBeatMarkers();
            }
            return true;
        case kRsHelp:
            // Help is the main frame's.
            if (code == pw::BN_CLICKED) PostMainFrameMessage(pw::WM_COMMAND, kRsHelp, 0);
            return true;
        default: break;
    }
    return CBK_BeautyDialog::OnCommand(id, code, control);
}

// Handles the four faders, told apart by the window handle in the message's last parameter. Each
// one writes its value into its field, and those that touch factor or formant then go through
// ApplyTimeFactor. Scrolling from other bars goes to the base class.
intptr_t CResam::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    if ((msg == pw::WM_HSCROLL || msg == pw::WM_VSCROLL) && l && !filling_) {
        HWND bar = reinterpret_cast<HWND>(l);
        const int p = static_cast<int>(pw::SendMessage(bar, pw::TBM_GETPOS, 0, 0));
        if (bar == Item(kRsTimeFader)) {
            SetText(kRsFactor, RsFormat("%.3f", RsFactorOfFader(p)));
            ApplyTimeFactor();
        } else if (bar == Item(kRsPitchFader)) {
            // The scale is mirrored: the position 10000 gives a factor of 0.5 and +12 semitones, 0
            // gives 2.0 and -12, and the middle gives no shift.
            const double g = RsFactorOfFader(10000.0 - p);
            StretchEnginePitchFactor = g;
            pitchSemitones = -12.0 * std::log2(g);
            SetText(kRsPitch, RsFormat("%#.2f", pitchSemitones));
            StretchDialogSettings.pitchSemitones = static_cast<float>(pitchSemitones);
            // In resampling the pitch fader moves the time as well. The factor goes through its
            // field with two decimals, and the pitch shown is then computed again from that
            // rounded factor.
            if (mode == 1) {
                SetText(kRsFactor, RsFormat("%.2f", g));
                ApplyTimeFactor();
            }
        } else if (bar == Item(kRsThresholdFader)) {
            // The complement stops at 1 while the threshold itself still reaches 100, as when it
            // is typed.
            beatThresholdComplement = std::max(1.0f, static_cast<float>(100 - p));
            StretchBeatThreshold = static_cast<float>(p);
            SetText(kRsThresholdEdit, RsFormat("%f", static_cast<double>(p)));
            // A new threshold searches the beat markers again while the search is on.
            const int32_t a = StretchDialogSettings.algorithm;
            if ((a == 3 || a == 5) && g_rsFindBeats && beatThresholdComplement != lastBeatThresholdComplement)
                FindBeatMarkers();
        } else if (bar == Item(kRsFormantFader)) {
            // The inverse of the position set at opening: 150 gives +3 semitones, 0 gives -12 and
            // 240 gives +12.
            formantSemitones = 0.1 * p - 12.0;
            SetText(kRsFormantEdit, RsFormat("%.3f", formantSemitones));
            ApplyTimeFactor();
        } else {
            return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
        }
        *handled = true;
        return 0;
    }
    return CBK_BeautyDialog::OnMessage(msg, w, l, handled);
}

// Runs the dialog for samples start to end of the project. OK returns 15, the effect type to
// process, whichever of the registered types opened it; Cancel returns 0.
int RunTimeStretchDialog(ProjektInfo* project, int32_t start, int32_t end) {
    EngineSettings& s = GetEngineSettings();
    const int32_t saved = s.RealTimeBufferSize;
    // The real-time buffer is held to 16000 at most while the dialog is open, which covers its
    // prelistening. A smaller setting stays, and the user's value returns after the dialog closes.
    s.RealTimeBufferSize = std::min(saved, 16000);
    CResam dlg(project, start, end, pw::GetActiveWindow());
    const intptr_t r = dlg.DoModal();
    s.RealTimeBufferSize = saved;
    return r == pw::IDOK ? 15 : 0;
}

void InstallTimeStretchDialog() {
    // The first opening after the program started sets the dialog's defaults.
    g_rsFirstOpening = true;
    // Three type numbers share one dialog and one processing function. The dialog works on the
    // wave project, the second argument; the first is not used.
    for (int32_t type : {15, 16, 17})
        RegisterOfflineEffectType(type, OfflineEffectType{[](ProjektInfo*, ProjektInfo* wave, int32_t a, int32_t b) {
                                                              return RunTimeStretchDialog(wave, a, b);
                                                          },
                                                          ProcessTimeStretchOffline});
    // The instance edited by "Resample / Time Stretching..." changes the window's
    // length: it is processed here, not as a plain real-time effect.
    RegisterOfflineEffectType(25, OfflineEffectType{nullptr, ProcessTempoPitchInstanceOffline});
}
