// The tempo wizard's run state, its candidate choices and its preview (see WizardState.h).
#include "fxdialogs/tempowizard/WizardState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/beat/TempoEstimation.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputUnits.h"
#include "engine/base/Progress.h"
#include "audio/play/PlayControl.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "mixer/MixerWindow.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/os/threads/Clock.h"
#include "storage/wave/WaveMarkers.h"

namespace {

// The single run state that the functions below share. A run normally goes ResetWizardRun, then
// OnPlayStop, which analyses once and starts playback, then OnWizardTimer, which follows the
// position until it stops. Choices made in between are written to the result here and passed on by
// HandChoiceToTracker.
WizardState g_wizardState;
// The callbacks through which this code reaches playback, timers and controls. Each is tested
// before its call, so an unset one skips its step or gives the default noted at the call.
WizardPreviewIo g_previewIo;

// At least 1, even with no wave or a rate of 0, because callers divide by it.
int32_t WsRate() {
    ProjektInfo* w = g_wizardState.wave;
    return std::max(1, w ? w->pi_SampleRate : 1);
}

void WsSetTimer(uint32_t id, uint32_t ms) {
    if (g_previewIo.setTimer) g_previewIo.setTimer(id, ms);
}
void WsKillTimer(uint32_t id) {
    if (g_previewIo.killTimer) g_previewIo.killTimer(id);
}
bool WsPlaying() { return g_previewIo.isPlaying && g_previewIo.isPlaying(); }
void WsShowPlaying(bool on) {
    if (g_previewIo.showPlaying) g_previewIo.showPlaying(on);
}
// Without a fader the position is 100, which SetMetronomeVolume turns into a gain of exactly 1.
int32_t WsFader() { return g_previewIo.faderPosition ? g_previewIo.faderPosition() : 100; }

// Takes the first match in the project's first marker list. Entries without a name are skipped,
// and a null project gives null.
MarkerListEntry* WsFindNamedMarker(ProjektInfo* pi, const char* name) {
    if (!pi) return nullptr;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Name && std::strcmp(m->mle_Name, name) == 0) return m;
    return nullptr;
}

// A tapCount of -1 means that no sequence is running, so the next TapBeat counts as a first tap.
// The positions already drawn in tapPositions are kept.
void WsEndTapSequence() {
    WizardState& s = g_wizardState;
    s.tapCount = -1;
    ClearTrackerTaps();
    WsKillTimer(kTimerTapEnd);
}

}  // namespace

WizardState& Wizard() { return g_wizardState; }
WizardPreviewIo& GetWizardPreviewIo() { return g_previewIo; }

// ---- options ----

bool TestWizardOption(uint32_t bits) { return (g_wizardState.options & bits) == bits; }
void SetWizardOption(uint32_t bits, bool on) {
    if (on) g_wizardState.options |= bits;
    else g_wizardState.options &= ~bits;
}
void ClearWizardOption(uint32_t bits) { g_wizardState.options &= ~bits; }

// ---- accessors ----

void ClearAnalysisResult() { g_wizardState.result = WizardAnalysisResult{}; }
void SetAnalysisWindowStart(int32_t pos) { g_wizardState.result.analysisStart = pos; }
void SetAnalysisWindowEnd(int32_t pos) { g_wizardState.result.analysisEnd = pos; }
// The wave is given out only while a wizard is open. Code in this unit that must also work without
// a dialog reads the state's wave directly.
ProjektInfo* GetWizardWave() { return g_wizardState.wizard ? g_wizardState.wave : nullptr; }
SampleInfo* GetWizardTrack() {
    ProjektInfo* w = GetWizardWave();
    return w ? HeadOf<SampleInfo>(&w->pi_TrackList) : nullptr;
}
int32_t GetViewSpan() { return g_wizardState.wizard ? g_wizardState.viewSpan : 0; }
void SetViewSpan(int32_t span) {
    if (g_wizardState.wizard) g_wizardState.viewSpan = span;
}
int32_t GetFirstTickPosition() { return g_wizardState.wizard ? g_wizardState.firstTickPosition : kNoFirstTick; }
void SetFirstTickPosition(int32_t pos) {
    if (g_wizardState.wizard) g_wizardState.firstTickPosition = pos;
}
CDlgBPMWizzard* GetCurrentWizard() { return g_wizardState.wizard; }

// A tempo within 0.000001 of zero counts as not yet found. In that case, and only with WO_Resume
// set, the tempo stored with the wave stands in for it; the result itself is not changed.
double GetWizardTempo() {
    const WizardState& s = g_wizardState;
    if (std::fabs(s.result.tempo) >= 1e-6 || !TestWizardOption(WO_Resume)) return s.result.tempo;
    if (s.wizard && s.wave) {
        const double stored = GetTempoValue(static_cast<const VrekRecord*>(s.wave->pi_VrekRecord), 0);
        // A stored tempo outside the valid range is not used.
        if (IsValidTempo(stored)) return stored;
    }
    return s.result.tempo;
}

// The index is checked against the array size, so a true return means it can be used on candidates
// directly. Either pointer may be null when the caller needs just the answer.
bool GetCurrentCandidate(int32_t* index, int32_t* count) {
    const WizardAnalysisResult& r = g_wizardState.result;
    if (r.candidateCount <= 0 || r.candidate < 0 || r.candidate >= kWizardCandidates) return false;
    if (index) *index = r.candidate;
    if (count) *count = r.candidateCount;
    return true;
}

// The position counts within the list that SelectPhaseAlternative builds, not within the four raw
// slots. It is 0 when the candidate has no further alternatives.
bool GetCurrentAlternative(int32_t* position, int32_t* count) {
    int32_t i = 0;
    if (!GetCurrentCandidate(&i, nullptr)) return false;
    const int32_t n = g_wizardState.candidates[i].alternativeCount;
    if (count) *count = n;
    if (position) *position = n > 0 ? g_wizardState.result.alternative : 0;
    return true;
}

// ---- candidate choices ----

void HandChoiceToTracker() {
    // Copies the wizard's choice into the record shared with the tracker. It must run after any
    // change of tempo, candidate or variant, otherwise playback goes on with the former choice;
    // ToggleWizardPlay also calls it just before a start.
    const WizardAnalysisResult& r = g_wizardState.result;
    TempoWizardShared& t = TempoWizard();
    t.result.tempo = r.tempo;
    SetWizardTempo(r.tempo);
    // The chosen tempo locks the tap comparison; taps more than 2 BPM from it
    // release the lock.
    TempoState& ts = GlobalAnalysis().tempo;
    ts.tapLockedTempo = r.tempo;
    ts.tapLock = 1;
    t.result.start = r.beatPhase;
    t.result.sub[0] = r.phaseParam2;
    t.result.sub[1] = r.phaseParam3;
    // The candidate is checked against the tracker's own count, since that is the array indexed
    // below. Outside it, only tempo and phase are handed over.
    if (r.candidate >= 0 && r.candidate < t.alternativeCount) {
        t.chosenAlternative = t.result.chosenAlternative = r.candidate;
        // The tracker's current hypothesis follows the chosen variant.
        TempoAlternative& slot = t.alternatives[r.candidate];
        const TempoCandidate& c = g_wizardState.candidates[r.candidate];
        if (c.currentVariant >= 0 && c.currentVariant < kAlternativeEntries) slot.selected = c.currentVariant;
    }
}

// Makes candidate i current: tempo and phase come from its current variant, then the tracker is
// told. A false return leaves the state untouched.
bool SelectTempoCandidate(int32_t i) {
    WizardState& s = g_wizardState;
    WizardAnalysisResult& r = s.result;
    if (r.candidateCount == 0 || i < 0 || i >= r.candidateCount || i >= kWizardCandidates) return false;
    const TempoCandidate& c = s.candidates[i];
    r.tempo = c.tempo;
    r.candidate = i;
    // With a variant index outside the list the three phase values stay as they were, while tempo
    // and candidate still change.
    const int32_t v = c.currentVariant;
    if (v >= 0 && v < static_cast<int32_t>(c.variants.size())) {
        r.beatPhase = c.variants[static_cast<size_t>(v)].firstBeat;
        r.phaseParam2 = c.variants[static_cast<size_t>(v)].value2;
        r.phaseParam3 = c.variants[static_cast<size_t>(v)].value3;
    }
    // The tap figures were measured against the former choice, so the wizard's copy and the
    // tracker's are both dropped.
    r.tapSpanStart = r.tapSpanMs = r.tapCount = 0;
    ClearTrackerTaps();
    HandChoiceToTracker();
    return true;
}

// Both limits are inclusive, and the first candidate in list order wins, not the nearest one. With
// select false it just answers whether there is one and changes nothing.
bool FindTempoCandidate(double low, double high, bool select) {
    const WizardState& s = g_wizardState;
    const int32_t n = std::min(s.result.candidateCount, kWizardCandidates);
    for (int32_t i = 0; i < n; ++i) {
        const double t = s.candidates[i].tempo;
        if (low <= t && t <= high) {
            if (select) SelectTempoCandidate(i);
            return true;
        }
    }
    return false;
}

// The doubled tempo must exist among the candidates, within 3.5 BPM: from 70 BPM it looks for
// 136.5 to 143.5. It is not computed into a new candidate, so false means none was found.
bool DoubleTempo(bool select) {
    int32_t i = 0;
    if (!GetCurrentCandidate(&i, nullptr)) return false;
    const double t = g_wizardState.candidates[i].tempo;
    return FindTempoCandidate(2 * t - 3.5, 2 * t + 3.5, select);
}

// The counterpart of DoubleTempo with the same tolerance: from 140 BPM it accepts 66.5 to 73.5.
bool HalveTempo(bool select) {
    int32_t i = 0;
    if (!GetCurrentCandidate(&i, nullptr)) return false;
    const double t = g_wizardState.candidates[i].tempo;
    return FindTempoCandidate(t / 2 - 3.5, t / 2 + 3.5, select);
}

// Chooses another beat phase for the current tempo. A negative position steps to the next entry
// and wraps, others pick directly. With slots 5, -999, 2, -999 and variant 5 current, the list is
// 5, 2; one step gives 2, and the next wraps back to 5.
bool SelectPhaseAlternative(int32_t position) {
    WizardState& s = g_wizardState;
    int32_t ci = 0;
    if (!GetCurrentCandidate(&ci, nullptr)) return false;
    TempoCandidate& c = s.candidates[ci];
    // This counts the used slots after the first one, so 0 means there is nothing to switch to,
    // even if the first slot is filled.
    const int32_t n = c.alternativeCount;
    if (n == 0) return false;
    WizardAnalysisResult& r = s.result;
    int32_t list[4];
    int32_t count = 0;
    for (int32_t slot = 0; slot < 4; ++slot) {
        if (c.alternatives[slot] == -999) continue;
        // The place of the current variant is found again on each call, so a step starts from what
        // is really chosen and not from a place left by another candidate.
        if (c.alternatives[slot] == c.currentVariant) r.alternative = count;
        list[count++] = c.alternatives[slot];
    }
    if (count == 0) return false;
    // A position above n keeps the current place. The bound against count afterwards matters when
    // the first slot is empty: with -999, 4, 7, -999, n and count are both 2, so position 2 is
    // drawn back to 1 and chooses 7.
    if (position < 0) {
        r.alternative += 1;
        if (r.alternative > n) r.alternative = 0;
    } else if (position <= n) {
        r.alternative = position;
    }
    // Only the entries of the list can be chosen.
    if (r.alternative >= count) r.alternative = position < 0 ? 0 : count - 1;
    c.currentVariant = list[r.alternative];
    if (c.currentVariant >= 0 && c.currentVariant < static_cast<int32_t>(c.variants.size())) {
        const PhaseVariant& v = c.variants[static_cast<size_t>(c.currentVariant)];
        r.beatPhase = v.firstBeat;
        r.phaseParam2 = v.value2;
        r.phaseParam3 = v.value3;
    }
    r.tapSpanStart = r.tapSpanMs = r.tapCount = 0;
    HandChoiceToTracker();
    return true;
}

// Sets which beat starts the bar. An out-of-range choice is clamped and still applied; the return
// value tells whether it was in range. A beatsPerBar of 0 or less counts as 4, so choice 5 then
// sets 3 and returns false.
bool SetBarShift(int32_t choice, int32_t beatsPerBar) {
    WizardAnalysisResult& r = g_wizardState.result;
    const int32_t n = beatsPerBar > 0 ? beatsPerBar : 4;
    const int32_t b = std::clamp(choice, 0, n - 1);
    // The old shift must be read before it is overwritten, because the accent below moves by the
    // difference.
    const int32_t before = r.barShift;
    r.barShift = r.barShiftCopy = b;
    // The tracker recomputes the bar start of its current hypothesis; the accent
    // moves by the change of the shift.
    BeatAnalysisArea& a = GlobalAnalysis();
    const int32_t h = r.tracker[1];
    if (h >= 0 && h < kTrackerCount) a.trackers[h].barPhase = -999;
    // The remainder of a negative number is negative in C++, so 4 is added and the remainder taken
    // again to stay within 0 to 3. With beat 1 and the shift going from 0 to 3, 1 - 3 = -2 becomes
    // 2.
    a.beatInBar = ((a.beatInBar - (b - before)) % 4 + 4) % 4;
    r.tracker[3] = 0;
    return choice >= 0 && choice <= n - 1;
}

int32_t GetBarShift() { return g_wizardState.result.barShift; }

// Finds the valid row with the lowest errorA, then looks for a better one by errorB. The table
// must hold 120 rows; a null table leaves both results as they were.
void RankAnalysisHypotheses(const AnalysisHypothesis* table) {
    if (!table) return;
    float m = 99999997952.0f;
    int32_t best = -1;
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t i = 0; i < 120; ++i)
            if (table[i].valid != 0.0f && table[i].errorA < m) {
                m = table[i].errorA;
                best = i;
            }
    g_wizardState.bestByRank = best;
    // m is carried over, so a row replaces best here only if its errorB is below the lowest
    // errorA. With errorA 3.0 in row 7 and errorB 2.5 in row 12 the results are 7 and 12; if the
    // lowest errorB is 3.2, both are 7.
    int32_t second = best;
    for (int32_t i = 0; i < 120; ++i)
        if (table[i].errorB < m) {
            m = table[i].errorB;
            second = i;
        }
    g_wizardState.bestBySecond = second;
}

// Brings the state back to that of a run not yet started. The current result is not touched here;
// ClearAnalysisResult does that.
void ResetWizardRun() {
    WizardState& s = g_wizardState;
    s.backgroundInUse = s.defaultBackground;
    s.waveformInUse = s.defaultWaveform;
    // Equal waveform and background choices could not be told apart, so both return to their
    // defaults. Differing choices are kept.
    if (s.chosenWaveform == s.chosenBackground) {
        s.chosenWaveform = s.defaultWaveform;
        s.chosenBackground = s.defaultBackground;
    }
    s.trackerStatus.clear();
    // With this cleared, the next OnPlayStop analyses before it plays.
    s.analysed = false;
    // A negative position keeps FollowWizardPlayPosition from moving the view until a timer tick
    // has supplied a real one.
    s.currentPosition = -1;
    s.followTimer = 0;
    s.firstTick = false;
    s.viewMoved = false;
    s.savedResult = WizardAnalysisResult{};
    s.wizardTempo = 0;
    s.arrangement = nullptr;
    s.analysedObject = nullptr;
    s.resultObject = nullptr;
    s.tapCount = -1;
    s.tapPositions.clear();
    s.gridPositions.clear();
    s.gridKinds.clear();
    s.firstTickPosition = kNoFirstTick;
    s.bestByRank = s.bestBySecond = -1;
    SetWizardOption(WO_NoEscClose, true);
}

void ReleaseWizardResources() {
    WizardState& s = g_wizardState;
    s.brushesMade = false;
    FreeAnalysisBuffers();
    s.escWatch = 0;
    // The flag works in reverse: 0 asks a running analysis to stop, 1 lets it run.
    s.abortFlag = 1;
}

// Turns the finished analysis into the wizard's candidate list and makes the tracker's chosen
// alternative the current one. ProgramAnalyse calls it only after success, so a failed analysis
// leaves the former list in place.
void TakeAnalysisCandidates() {
    WizardState& s = g_wizardState;
    const TempoWizardShared& t = TempoWizard();
    WizardAnalysisResult& r = s.result;
    const int32_t n = std::clamp(t.alternativeCount, 0, kWizardCandidates);
    // All places are emptied first, since the new analysis may fill fewer than the last one and
    // the variants are appended.
    for (int32_t k = 0; k < kWizardCandidates; ++k) s.candidates[k] = TempoCandidate{};
    for (int32_t k = 0; k < n; ++k) {
        const TempoAlternative& a = t.alternatives[k];
        TempoCandidate& c = s.candidates[k];
        c.tempo = a.tempo;
        // The entries are copied in order and none is left out, so the slot numbers below can
        // serve as indexes into variants.
        for (const AlternativeEntry& e : a.entries) c.variants.push_back({e.alignedStart, e.position24, e.phaseBin});
        const int32_t slots[4] = {a.selected, a.second, a.third, a.fourth};
        int32_t offered = 0;
        for (int32_t q = 0; q < 4; ++q) {
            c.alternatives[q] = slots[q] >= 0 ? slots[q] : -999;
            // The first slot is the selected variant itself and does not count as an alternative.
            // Slots 3, 1, -1, -1 therefore give an alternativeCount of 1.
            if (q > 0 && c.alternatives[q] != -999) ++offered;
        }
        c.currentVariant = std::max(0, a.selected);
        c.alternativeCount = offered;
    }
    r.candidateCount = n;
    // With no candidates the upper limit becomes 0 and not -1, because std::clamp needs a limit
    // that is not below the lower one.
    r.candidate = r.bestCandidate = std::clamp(t.chosenAlternative, 0, std::max(0, n - 1));
    r.tempo = t.result.tempo;
    r.tempoCopy = t.result.tempoCopy;
    r.beatPhase = t.result.start;
    r.phaseParam2 = t.result.sub[0];
    r.phaseParam3 = t.result.sub[1];
    r.outcome = t.result.status;
    r.alternative = 0;
    // The index of the tracker that belongs to the candidate, 83 for candidate 2. SetBarShift uses
    // it to find the tracker whose bar start must be computed again.
    r.tracker[1] = 81 + r.candidate;
}

// ---- preview ----

namespace {

// Counts playback only on the first output unit and only if it is the beat analysis kind, so the
// program playing something else does not look like the wizard's preview.
bool ProgramIsPlaying() {
    const AudioOutUnit& u = GetAudioOutUnits()[0];
    return PlaybackActive && u.pu_DeviceHandle != 0 && u.pu_SourceKind == kBeatAnalysisPlayback;
}
// Relative to the analysis start: callers add result.analysisStart to get a position in the wave.
int32_t ProgramPlayPosition() { return TempoWizard().playPosition; }
bool ProgramStartPlay(ProjektInfo* wave) {
    SampleInfo* t = HeadOf<SampleInfo>(&wave->pi_TrackList);
    // A project in mode 1 whose first track has two channels is played with 2. Otherwise the mode
    // itself is the channel count, raised to at least 1.
    const int32_t channels = wave->pi_Mode == 1 && t && t->si_Channels == 2 ? 2 : std::max(1, wave->pi_Mode);
    // The tracking and its start position are set up before playback begins, so that the first
    // audio already meets them.
    PrepareGlobalBeatTracking(wave, wave);
    SetPlaybackAnalysisStart(wave->pi_RangeInfo.ri_Left);
    return StartRealTimePlayback(wave, nullptr, kBeatAnalysisPlayback, channels, 0) != 0;
}
bool ProgramStopPlay() {
    AbortPlay(1);
    // The answer comes from the playback state after the abort; ToggleWizardPlay takes false as
    // still running and does not mark the run as ended.
    return !ProgramIsPlaying();
}
// While the wizard analyses, the analysis reports its progress on the wizard's status
// line, and Esc there (with the watch armed) stops it.
int WsProgressStart(int32_t textId, int32_t, int32_t, int32_t) {
    ReportStatusText(LoadResString(textId, "Analysing"));
    return 1;
}
void WsProgressSet(int32_t value, const ProgressPart* part) {
    if (part && g_previewIo.statusRange && g_wizardState.wizard) g_previewIo.statusRange(part->from, part->to);
    // This call also polls Esc and may clear abortFlag, so it has to come before the test below
    // for the key to take effect in the same step.
    ReportProgress(value);
    if (g_wizardState.abortFlag == 0) KeepRunning = 0;
}

// The end of an analysis: its text goes and the status line's progress is 0.
void WsProgressEnd() {
    ReportStatusText("");
    ReportProgress(0);
}

// Runs the analysis with the progress hooks turned to the wizard's status line, then takes over
// its candidates.
bool ProgramAnalyse(ProjektInfo* wave) {
    WizardTempoResult r;
    ProgressHooks& h = GetProgressHooks();
    const ProgressHooks saved = h;
    h.startStatusProgress = WsProgressStart;
    h.setStatusProgress = WsProgressSet;
    h.clearStatusProgress = WsProgressEnd;
    g_wizardState.escWatch = 1;
    // The section's start chosen at the entry is fixed; from the wave's start the
    // analysis may move it to where the music starts (SetAnalysisStart).
    TempoWizard().analysisStart = std::max(0, wave->pi_RangeInfo.ri_Left);
    const bool ok = RunWizardAutoAnalysis(wave, r);
    // The hooks are put back before the result is tested, so that a failed or stopped analysis
    // does not leave the program's progress going to the wizard.
    h = saved;
    if (!ok) return false;
    TakeAnalysisCandidates();
    return true;
}

}  // namespace

// Connects playback, analysis and mixer to the program. The callbacks for timers, fader and status
// line are not set here and keep their values.
void UseProgramPreviewIo() {
    g_previewIo.isPlaying = ProgramIsPlaying;
    g_previewIo.playPosition = ProgramPlayPosition;
    g_previewIo.startPlay = ProgramStartPlay;
    g_previewIo.stopPlay = ProgramStopPlay;
    g_previewIo.analyse = ProgramAnalyse;
    // The mixer is bound to a project only while its window shows one; the wizard's
    // preview then goes through the arrangement (or the wave) it works on.
    g_previewIo.mixerProject = [] {
        ProjektInfo* m = GetMixerProject();
        if (!m) m = g_wizardState.arrangement;
        return m ? m : g_wizardState.wave;
    };
}

// Also lifts the mute, in the wizard's state and in the tracker's, because TapBeat silences the
// metronome while the user taps.
void ClearTrackerTaps() {
    SetTapValues(0, 0);
    g_wizardState.metronomeMuted = false;
    TempoWizard().clickMute = 0;
}

// The markers are looked up in the list each time instead of keeping old pointers, so one deleted
// or renamed since the last call is not used.
void RefreshSectionMarkers() {
    WizardState& s = g_wizardState;
    s.startMarker = WsFindNamedMarker(s.wave, "S");
    s.endMarker = WsFindNamedMarker(s.wave, "E");
}
// A marker named S takes precedence over the range's left edge; without a wave the start is 0.
int32_t SectionStart() {
    RefreshSectionMarkers();
    const WizardState& s = g_wizardState;
    return s.startMarker ? s.startMarker->mle_Start : (s.wave ? s.wave->pi_RangeInfo.ri_Left : 0);
}
// Works like SectionStart, with the marker E and the range's right edge. The marker's start
// position is what counts as the end.
int32_t SectionEnd() {
    RefreshSectionMarkers();
    const WizardState& s = g_wizardState;
    return s.endMarker ? s.endMarker->mle_Start : (s.wave ? s.wave->pi_RangeInfo.ri_Right : 0);
}

// The Play/Stop toggle. It first ends any tap sequence and its timers, then either stops the
// running preview or, after an analysis on the first start, begins a new one. TapBeat,
// SetAnalysisStart and StopWizardPlay call it too.
void OnPlayStop() {
    WizardState& s = g_wizardState;
    ProjektInfo* wave = s.wave;
    s.escWatch = 1;
    s.abortFlag = 1;
    WsKillTimer(kTimerTapEnd);
    WsKillTimer(kTimerSectionEnd);
    s.tapCount = -1;
    WsKillTimer(kTimerFollow);
    s.followTimer = 0;
    if (WsPlaying()) {
        ToggleWizardPlay(wave, WsFader());
        s.currentPosition = s.result.analysisStart;
        ResetStatusLine();
        s.tapPositions.clear();
    } else {
        WsShowPlaying(true);
        // Only the first start analyses; later ones reuse the candidates and the user's choices
        // among them.
        if (!s.analysed) {
            for (int32_t* f : {&s.result.tapSpanStart, &s.result.tapSpanEnd, &s.result.tapSpanMs, &s.result.tapCount,
                               &s.result.reserved, &s.result.playEnded})
                *f = 0;
            // Without an analysis callback it is enough that there is a wave.
            const bool ok = wave && g_previewIo.analyse ? g_previewIo.analyse(wave) : wave != nullptr;
            // analysed stays false here, so the next press tries the analysis again.
            if (!ok) {
                WsShowPlaying(false);
                if (g_previewIo.refresh) g_previewIo.refresh();
                return;
            }
            s.savedResult = s.result;
            s.analysed = true;
        }
        // From page 3 on the bar's first beat is told apart. This is set before playback starts;
        // without a page callback page 1 is assumed, which turns it off.
        SetBarsDistinguished((g_previewIo.currentPage ? g_previewIo.currentPage() : 1) > 2);
        s.viewSpan = ComputeViewSpan();
        s.gridPositions.clear();
        WsSetTimer(kTimerFollow, 25);
        s.followTimer = kTimerFollow;
        s.firstTick = true;
        s.firstTickPosition = kNoFirstTick;
        ToggleWizardPlay(wave, WsFader());
        if (wave) {
            const int32_t r = std::max(1, wave->pi_SampleRate);
            // Whole seconds, rounded down: a range of 5,292,000 samples at 44,100 Hz is 120 s and
            // shows as 02:00.
            const int32_t secs = (wave->pi_RangeInfo.ri_Right - wave->pi_RangeInfo.ri_Left) / r;
            char text[96];
            std::snprintf(text, sizeof text, "%s - %02d:%02d", LoadResString(1750, "Playing"), secs / 60, secs % 60);
            ReportStatusText(text);
            ReportProgressRange(wave->pi_RangeInfo.ri_Left, wave->pi_RangeInfo.ri_Right);
        }
        s.tapPositions.clear();
    }
    // The button follows the actual playback state, since the start may have failed after it was
    // shown as pressed.
    WsShowPlaying(WsPlaying());
    if (g_previewIo.refresh) g_previewIo.refresh();
}

// Starts or stops the preview under the state's lock. It returns true only for the call that ends
// a run; a start, a failed stop or a run already marked as ended gives false.
bool ToggleWizardPlay(ProjektInfo* wave, int32_t metronomePosition) {
    WizardState& s = g_wizardState;
    bool stopped = false;
    s.lock.Enter();
    ProjektInfo* m = g_previewIo.mixerProject ? g_previewIo.mixerProject() : nullptr;
    if (!WsPlaying()) {
        s.result.playEnded = 0;
        if (wave) s.result.analysisStart = wave->pi_RangeInfo.ri_Left;
        s.escWatch = 1;
        s.abortFlag = 1;
        // Used only when starting; -1000 or less leaves the volume as it is.
        if (metronomePosition > -1000) SetMetronomeVolume(metronomePosition);
        SetMetronomeMute(false);
        UpdateMonitorGain(m);
        s.beatInBar = 0;
        // Tempo, phase and variant must be with the tracker before playback begins, or the first
        // clicks would follow an older choice.
        HandChoiceToTracker();
        if (m && wave && g_previewIo.startPlay) g_previewIo.startPlay(wave);
    } else if (m || !g_previewIo.mixerProject) {
        // Without a stop callback the playback counts as still running, so the run is not marked
        // as ended.
        const bool still = g_previewIo.stopPlay ? !g_previewIo.stopPlay() : true;
        if (!still) {
            s.escWatch = 0;
            s.abortFlag = 1;
            if (s.result.playEnded == 0) {
                s.result.playEnded = 1;
                stopped = true;
            }
        }
        s.playModeIndicator = 0;
    }
    s.lock.Leave();
    // Called after the lock is released, so that the dialog's callback does not run while it is
    // held.
    WsShowPlaying(WsPlaying());
    return stopped;
}

// Handles the tap timers first; what follows the switch is the follow tick, which updates the
// position, stops at the end and refreshes the display.
void OnWizardTimer(uint32_t id) {
    WizardState& s = g_wizardState;
    switch (id) {
        case kTimerTapEnd:
        case kTimerSectionEnd:
            // Either timer ends the sequence, so the other must not fire later into a new one. The
            // tempo already given to the tracker stays.
            WsKillTimer(kTimerTapEnd);
            WsKillTimer(kTimerSectionEnd);
            s.tapPositions.clear();
            s.tapCount = -1;
            return;
        // In contrast to the two above, this one also clears the tracker's tap values and lifts
        // the metronome's mute.
        case kTimerTapIdle:
            WsKillTimer(kTimerTapIdle);
            ClearTrackerTaps();
            s.tapCount = -1;
            s.tapPositions.clear();
            return;
        case kTimerFollow: break;
        default: return;
    }
    if (!WsPlaying()) {
        WsShowPlaying(false);
        WsKillTimer(kTimerFollow);
        return;
    }
    const int32_t pos = (g_previewIo.playPosition ? g_previewIo.playPosition() : 0) + s.result.analysisStart;
    s.currentPosition = pos;
    const uint32_t now = plat::os::GetTickCount();
    // The first tick just notes the time, and the end is not tested until more than 1000 ms later.
    // The unsigned difference stays right when the tick counter wraps around.
    if (s.firstTick) {
        s.firstTickTime = now;
        s.firstTick = false;
    } else if (pos >= s.result.analysisEnd && now - s.firstTickTime > 1000) {
        // followTimer is set to 0 with the stop, so further ticks already queued cannot toggle
        // playback back on.
        if (s.followTimer != 0) {
            WsKillTimer(s.followTimer);
            s.followTimer = 0;
            ToggleWizardPlay(s.wave, -1000);
            ResetStatusLine();
            s.currentPosition = s.result.analysisStart;
            s.tapPositions.clear();
        }
        return;
    }
    FollowWizardPlayPosition();
    // With the 25 ms timer these steps come at about 250 ms, 500 ms and 1 s, which keeps the
    // costlier refreshes rarer than the position update.
    if (s.tickCounter % 10 == 0) ReportProgress(pos);
    if (s.tickCounter % 20 == 0 && g_previewIo.showMuted) g_previewIo.showMuted(s.metronomeMuted || s.tapCount >= 0);
    if (s.tickCounter % 40 == 0) RefreshWizard();
    ++s.tickCounter;
}

// Moves the visible part of the wave along with playback. It needs an open wizard and a known
// position.
void FollowWizardPlayPosition() {
    WizardState& s = g_wizardState;
    SampleInfo* t = GetWizardTrack();
    if (!s.wizard || !s.wave || !t || s.currentPosition < 0) return;
    RefreshSectionMarkers();
    TrackDisplay& d = t->si_Displays[0];
    const int32_t a = SectionStart(), e = SectionEnd();
    // If the whole section is visible there is nothing to follow.
    if (a >= d.td_VisibleStart && e <= d.td_VisibleEnd) return;
    const int32_t st = s.wave->pi_RangeInfo.ri_Left, span = GetViewSpan();
    const int32_t b = std::max(s.currentPosition, st);
    // The view stands still until one span has been played, then the play position stays at its
    // right edge. With a start at 10 s and a span of 5 s, position 12 s shows 10 to 15 s, and 18 s
    // shows 13 to 18 s.
    if (b - st < span) {
        d.td_VisibleStart = st;
        d.td_VisibleEnd = st + span;
    } else {
        d.td_VisibleStart = b - span;
        d.td_VisibleEnd = b;
    }
    s.viewMoved = true;
    RepaintWizardView(s.wave);
}

void RepaintWizardView(ProjektInfo* wave) {
    // Only the open wizard's view, and only for its own wave project.
    if (!wave || wave != g_wizardState.wave || !g_previewIo.repaintView) return;
    g_previewIo.repaintView();
}

// The visible width, limited by the wave's length and kept between 1 and 10 seconds. A 20 s view
// of a 60 s wave gives 10 s, a 2 s view of a 4 s wave gives 2 s, and a wave of half a second still
// gives 1 s.
int32_t ComputeViewSpan() {
    ProjektInfo* w = g_wizardState.wave;
    const int32_t r = WsRate();
    const int32_t L = w ? w->pi_Length : 0;
    SampleInfo* t = w ? HeadOf<SampleInfo>(&w->pi_TrackList) : nullptr;
    const int32_t width = t ? t->si_Displays[0].td_VisibleEnd - t->si_Displays[0].td_VisibleStart : 0;
    const int64_t span = std::max<int64_t>(r, std::min<int64_t>(L, std::max(width, r)));
    return static_cast<int32_t>(std::min<int64_t>(span, 10LL * r));
}

// The first tap opens a sequence and, if needed, starts playback; the second sets the base; from
// the third on, the time since the second is handed to the tracker. Any tap restarts the 2 s idle
// timer.
void TapBeat() {
    WizardState& s = g_wizardState;
    const uint32_t T = plat::os::GetTickCount();
    const int64_t r = WsRate();
    WsSetTimer(kTimerTapIdle, 2000);
    if (s.tapCount == -1) {
        s.tapCount = 0;
        if (!WsPlaying()) {
            s.firstTapPosition = SectionStart();
            // Set before the start so that it is already there when playback begins, and taken
            // back if playback did not start.
            TempoWizard().tapStartsRun = 1;
            OnPlayStop();
            if (!WsPlaying()) TempoWizard().tapStartsRun = 0;
            // Play/Stop ended any sequence: this tap is its first.
            s.tapCount = 0;
        } else {
            s.firstTapPosition = (g_previewIo.playPosition ? g_previewIo.playPosition() : 0) + s.result.analysisStart;
        }
        // 64-bit: sections reach 600 s, where samples x 1000 leaves 32 bits.
        const int64_t ms = (static_cast<int64_t>(SectionEnd()) - s.firstTapPosition) * 1000 / r;
        // Ends the sequence at the section's end if no second tap comes. An end already passed
        // gives 0 ms instead of a negative time.
        WsSetTimer(kTimerSectionEnd, static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, INT32_MAX)));
        s.tapStartTime = T;
        s.tapPositions.assign(1, s.firstTapPosition);
        // The tracker gets the tap relative to the analysis start, as both of its tap
        // positions; on the bar page its clicks take the tapped beat as the bar's first.
        const int32_t relative = s.firstTapPosition - s.result.analysisStart;
        SetTapValues(0, 0, relative, relative);
        if (BarsDistinguished()) {
            BeatAnalysisArea& a = GlobalAnalysis();
            a.barPhasePosition = relative;
            a.barPhaseRequest = 1;
        }
        // A new tap sequence asks the tracker to take the start of the alternative
        // the tapped tempo lands on.
        TempoWizard().updateRequests[0] = 1;
        return;
    }
    const int32_t c = s.tapCount;
    s.tapCount = c + 1;
    // The metronome falls silent from the third tap on, so that the user's own beat is not
    // disturbed by it.
    SetMetronomeMute(c > 0);
    WsSetTimer(kTimerTapEnd, 2000);
    if (s.tapCount == 1) {
        if (!WsPlaying()) return;
        WsKillTimer(kTimerSectionEnd);
        s.secondTapTime = T;
        // Subtracting the tick values unsigned and then reading the result as signed stays right
        // when the counter wraps.
        const int64_t elapsed = static_cast<int32_t>(T - s.tapStartTime);
        // The second tap is placed by elapsed time: 500 ms after a first tap at sample 44,100
        // gives 66,150 at 44,100 Hz.
        s.basePosition = static_cast<int32_t>(s.firstTapPosition + elapsed * r / 1000);
        s.tapPositions.push_back(s.basePosition);
        return;
    }
    // Measured from the second tap, so a delay in starting playback at the first one does not
    // enter the tempo.
    const int32_t d = static_cast<int32_t>(T - s.secondTapTime);
    s.lastInterval = d;
    if (d <= 0) {
        ClearTrackerTaps();
        return;
    }
    const int64_t p = s.basePosition + static_cast<int64_t>(d) * r / 1000;
    // The sequence ends at the section's end, or once it is past the fifth tap and spans more than
    // 5 s. The tap that triggers this is not recorded.
    if (p >= SectionEnd() || (s.tapCount > 4 && d > 5000)) {
        WsEndTapSequence();
        return;
    }
    WizardAnalysisResult& res = s.result;
    res.tapSpanStart = s.basePosition / 4;
    res.tapSpanEnd = static_cast<int32_t>(p / 4);
    res.tapSpanMs = d / 4;
    res.tapCount = s.tapCount;
    s.tapPositions.push_back(static_cast<int32_t>(p));
    // The tracker derives the tempo (or the bar start) from the span: on the bar
    // page its clicks look for the bar's first beat anew.
    SetTapValues(s.tapCount, d, s.basePosition, static_cast<int32_t>(p));
    if (BarsDistinguished()) GlobalAnalysis().barPhaseRequest = 1;
}

// Moves the start of the section to pos, which may equal the present start but must lie before the
// end. Otherwise, or with no wizard open, it returns false and changes nothing.
bool SetAnalysisStart(int32_t pos) {
    WizardState& s = g_wizardState;
    ProjektInfo* w = GetWizardWave();
    if (!w) return false;
    if (pos < SectionStart() || pos >= SectionEnd()) return false;
    // Stopping comes first, because OnPlayStop sets the current position to the old analysis start
    // and would otherwise overwrite the new one.
    if (WsPlaying()) OnPlayStop();
    const int32_t r = WsRate();
    w->pi_RangeInfo.ri_Left = s.result.analysisStart = s.currentPosition = pos;
    if (SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList)) {
        t->si_Displays[0].td_VisibleStart = pos;
        // Shows 7 seconds from the new start, computed in 64 bits and capped so that a late
        // position cannot overflow.
        t->si_Displays[0].td_VisibleEnd = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, pos + 7LL * r));
    }
    s.viewSpan = std::min(r, w->pi_RangeInfo.ri_Right - w->pi_RangeInfo.ri_Left);
    // SectionStart prefers the marker to the range, so the marker has to move as well. The pointer
    // is fresh from the check above.
    if (s.startMarker) s.startMarker->mle_Start = s.startMarker->mle_End = pos;
    RepaintWizardView(w);
    return true;
}

// The fader works in whole steps of 5, each 1 dB: 100 gives gain 1, 87 is cut to step 17 and gives
// -3 dB, about 0.71, and 0 gives -20 dB, which is 0.1.
void SetMetronomeVolume(int32_t f) {
    const int32_t q = f / 5;
    g_wizardState.metronomeGain = static_cast<float>(std::pow(10.0, (q - 20) * 0.05));
    TempoWizard().clickVolume = g_wizardState.metronomeGain;
}
bool IsMetronomeMuted() { return g_wizardState.metronomeMuted; }
void SetMetronomeMute(bool on) {
    g_wizardState.metronomeMuted = on;
    TempoWizard().clickMute = on ? 1 : 0;
}
// Stored inverted, as ignoreBars; use this pair of functions rather than the field to avoid mixing
// up the sense.
void SetBarsDistinguished(bool on) { g_wizardState.ignoreBars = !on; }
bool BarsDistinguished() { return !g_wizardState.ignoreBars; }

// Works out how loud the music plays beside the clicks: a fixed 0.5 for the wave alone, otherwise
// the product of master, track and object volume. A missing project or object leaves its factors
// out.
void UpdateMonitorGain(ProjektInfo* m) {
    WizardState& s = g_wizardState;
    float gain = 1.0f;
    if (TestWizardOption(WO_WaveOnly)) {
        gain = 0.5f;
    } else {
        // The preview follows the mixer's master: the louder of its two volumes.
        if (m && m->pi_MasterBus) gain = std::max(GetMasterVolume(m, 0), GetMasterVolume(m, 1));
        PlayListEntry* o = s.analysedObject;
        if (m && o) {
            for (SampleInfo* t = HeadOf<SampleInfo>(&m->pi_TrackList); t; t = NextOf(t)) {
                bool holds = false;
                for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e && !holds; e = NextOf(e))
                    holds = e == o;
                // Maps the signed volume to a factor of 0 to 1: -32768 gives 0, 0 gives about 0.5,
                // and 32767 is full volume and is skipped.
                if (holds && t->si_MixChannel.mc_Volume != 32767) gain *= (t->si_MixChannel.mc_Volume + 32768) / 65535.0f;
                if (holds) break;
            }
        }
        // 65535 is full volume and leaves the gain alone; 32768 roughly halves it.
        if (o && o->ple_Word3 != 65535) gain *= static_cast<float>(o->ple_Word3) / 65535.0f;
    }
    s.previewGain = gain;
    TempoWizard().musicGain = gain;
}

void ReportProgressRange(int32_t from, int32_t to) {
    if (!g_wizardState.wizard) return;
    if (g_previewIo.statusRange) g_previewIo.statusRange(from, to);
    if (g_previewIo.statusPos) g_previewIo.statusPos(from);
}
void ReportProgress(int32_t pos) {
    WizardState& s = g_wizardState;
    if (!s.wizard) return;
    // Esc counts only while escWatch is set. Clearing abortFlag just records the wish;
    // WsProgressSet then stops the analysis.
    if (s.escWatch && g_previewIo.escapeDown && g_previewIo.escapeDown()) s.abortFlag = 0;
    if (g_previewIo.statusPos) g_previewIo.statusPos(pos);
}
void ReportStatusText(const char* text) {
    if (g_wizardState.wizard && g_previewIo.statusText) g_previewIo.statusText(text ? text : "");
}
void ResetStatusLine() {
    WizardState& s = g_wizardState;
    if (!s.wizard) return;
    if (g_previewIo.statusPos) g_previewIo.statusPos(s.wave ? s.wave->pi_RangeInfo.ri_Left : 0);
    if (g_previewIo.statusText) g_previewIo.statusText("");
}

void SetTrackerStatus(const char* text) {
    const std::string t = text ? text : "";
    // Searching without the first letter finds both "Unlocked" and "unlocked". Any other non-empty
    // text counts as locked.
    SetWizardOption(WO_TempoLocked, !(t.empty() || t.find("nlocked") != std::string::npos));
    g_wizardState.trackerStatus = t;
}

void StopWizardPlay() {
    // The test is needed because OnPlayStop is a toggle and would start playback if nothing were
    // running.
    if (WsPlaying()) OnPlayStop();
}

void RecordBarStart(int32_t pos) {
    WizardState& s = g_wizardState;
    if (!s.wizard || pos < 0) return;
    // Keeps the list strictly ascending: a repeated or earlier position is dropped. OnPlayStop
    // empties the list at each start, so a new run can begin from the front again.
    if (s.gridPositions.empty() || s.gridPositions.back() < pos) s.gridPositions.push_back(pos);
}

void RefreshWizard() {
    // The tracker may have moved to another candidate (taps): the wizard follows.
    WizardState& s = g_wizardState;
    const TempoWizardShared& t = TempoWizard();
    // Before an analysis the candidates are empty, so the tracker's choice is followed only
    // afterwards and only within their count. The dialog is refreshed in either case.
    if (s.analysed && t.chosenAlternative >= 0 && t.chosenAlternative < s.result.candidateCount &&
        t.chosenAlternative != s.result.candidate) {
        s.result.candidate = t.chosenAlternative;
        s.result.tempo = s.candidates[t.chosenAlternative].tempo;
    }
    if (g_previewIo.refresh) g_previewIo.refresh();
}
