// The tempo wizard's side of the beat analysis: its shared state (result record,
// tempo alternatives, taps, click settings, played-beat lists), the automatic
// analysis that finds the tempo and first beat and offers alternatives, and the
// second pass that follows the chosen alternative with block trackers.
#pragma once

#include <cstdint>
#include <vector>

#include "DSP/stretch/beat/BeatAnalysisArea.h"

struct ProjektInfo;

// One tracker that supports a tempo alternative.
struct AlternativeEntry {
    int32_t trackerStart = 0;
    int32_t alignedStart = 0;
    int32_t unused0 = 0;
    int32_t trackerIndex = 0;
    int32_t blockTracker = 0;  // the block tracker started for it
    int32_t selected = 0;
    float score = 0.0f;
    int32_t onsetIndex = 0;  // the tracker's start slot, then 0..9 of the first-ten onsets
    int32_t unused1 = 0;
    float tempo = 0.0f;
    int32_t position24 = 0;  // the position recorded after 24 beats
    int32_t phaseBin = 0;    // 1..4; after the selection 1 the selected entry, 2 the second
};
static_assert(sizeof(AlternativeEntry) == 48);

constexpr int32_t kAlternativeEntries = 20, kAlternativeSlots = 20;

struct TempoAlternative {
    AlternativeEntry entries[kAlternativeEntries];
    float tempo = 0.0f;
    int32_t selected = -999, second = -999, third = -999, fourth = -999;
    int32_t unused0 = 0;
    int32_t selectedCopy = -999;
    int32_t unused1[2] = {};
    int32_t wasSelected = 0;
    int32_t selectedCopy2 = -999;
};
static_assert(sizeof(TempoAlternative) == 1004);

// The wizard's result record (24 ints; 7 and 8 hold floats).
struct WizardTempoResult {
    int32_t cleared[4] = {};
    int32_t start = 0;
    int32_t sub[2] = {};
    float tempo = 0.0f, tempoCopy = 0.0f;
    int32_t unused9[5] = {};
    int32_t chosenAlternative = 0;
    int32_t unused15[4] = {};
    int32_t status = 0;
    int32_t unused20 = 0;
    int32_t startMarker = -999;
    int32_t unused22[2] = {};
};
static_assert(sizeof(WizardTempoResult) == 96);

struct TempoWizardShared {
    TempoAlternative alternatives[kAlternativeSlots];
    int32_t alternativeCount = 0;
    int32_t chosenAlternative = 0;
    float currentTempo = 0.0f;  // the wizard's current tempo
    WizardTempoResult result;
    int32_t dialogOpen = 0, fixedRange = 0;
    // The start of the analysed section (frames of the project): set by the wizard
    // before its automatic analysis (0: none given, the analysis searches for the
    // start of the music), the start that analysis used after it; both passes
    // count their beat positions from it.
    int32_t analysisStart = 0;
    // Click settings.
    int32_t clickMute = 0, accentSound = 0;
    float clickVolume = 1.0f, musicGain = 1.0f;
    // The clicks the selected tracker played (position, kind 3 accented or 2).
    std::vector<int32_t> playedPositions, playedKinds;
    int32_t updateRequests[2] = {};
    // Set by a tap that starts the wizard's playback: the run's first buffer keeps
    // that tap's start request instead of clearing it with the earlier run's.
    int32_t tapStartsRun = 0;
    // The play position of the wizard's playback unit, after its latest buffer.
    int32_t playPosition = 0;
};

TempoWizardShared& TempoWizard();
// The wizard's current tempo; it is also the tempo the analysis falls back on
// when its onsets give none.
void SetWizardTempo(float tempo);

// What the tempo wizard's dialog shows of a run; each may be left empty.
struct TempoWizardHooks {
    // The status line of taps and the locked tracker.
    void (*setStatusText)(const char* text) = nullptr;
    // The pitch-detection progress window: the offset of the block being searched.
    void (*pitchProgress)(int32_t offset) = nullptr;
    // The wizard's display of the alternatives after the automatic analysis.
    void (*prepareDisplay)() = nullptr;
    // The automatic analysis's table of its 120 tempo hypotheses (one a tracker):
    // 360 floats, for each an error measure, a validity value and a second error.
    void (*rankHypotheses)(const float* table) = nullptr;
    // Moves the start of the analysed section (false when refused).
    bool (*setAnalysisStart)(int32_t position) = nullptr;
    // Whether the wizard's dialog is open (an aborted analysis then leaves the
    // busy and abort flags to the wizard).
    bool (*isDialogOpen)() = nullptr;
};
TempoWizardHooks& GetTempoWizardHooks();
// True while the tempo wizard's dialog is open.
bool TempoWizardDialogIsOpen();
void ClearTempoAlternatives();

bool IsTrackerStrongEnough(const BeatTracker& t, float reference);
float EvaluateAlternative(BeatAnalysisArea& a, float tempo, int32_t k1, int32_t k2, int32_t k3, TempoAlternative& slot,
                          float reference, int32_t mainTracker);
void BuildTempoAlternatives(BeatAnalysisArea& a, float tempo, float start, float second, int32_t third,
                            float secondTempo, float thirdTempo, float score, int32_t mainTracker);
// Starts block trackers 81.. from the alternatives; answers the slot's tempo
// through `tempo` (unchanged without slots).
void StartBlockTrackers(BeatAnalysisArea& a, float* tempo);

// The automatic analysis over the whole project: false when the user aborted.
bool RunWizardAutoAnalysis(ProjektInfo* pi, WizardTempoResult& result);
// The second pass that follows the chosen alternative.
void ApplyWizardTempo(ProjektInfo* pi, WizardTempoResult& result);
