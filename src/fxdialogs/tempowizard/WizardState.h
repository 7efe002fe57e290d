// The tempo wizard's run state: the one process-wide WizardState record, the
// option word, the analysis result shared with the beat tracker, the tempo
// candidates and the choices among them, the preview (play/stop, follow tick,
// taps, metronome volume and mute, preview gain) and the status-line callbacks
// the beat analysis reports through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/threads/Sync.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct MarkerListEntry;
class CDlgBPMWizzard;

// The option word (bit numbers as the dialog hands them to the actions).
enum WizardOption : uint32_t {
    WO_NoEscClose = 1u << 0,
    WO_TempoLocked = 1u << 1,
    WO_Resume = 1u << 2,
    WO_WaveOnly = 1u << 3,
    WO_ActionRemix = 1u << 4,
    WO_ActionAlign = 1u << 5,
    WO_ActionSave = 1u << 6,
    WO_Quantize = 1u << 8,
    WO_ResampleSmall = 1u << 9,
    WO_LoopPieces = 1u << 10,
    WO_TempoToArrangement = 1u << 11,
    WO_GroupPieces = 1u << 12,
    WO_Crossfades = 1u << 13,
    WO_ObjectTempoToArrangement = 1u << 14,
    WO_ArrangementTempoToObject = 1u << 15,
    WO_FitStretch = 1u << 16,
    WO_FitResample = 1u << 17,
    WO_FitQuantize = 1u << 18,
    WO_GlobalTempo = 1u << 20,
    WO_TempoMap = 1u << 21,
    WO_MapWholeBars = 1u << 22,
    WO_MapQuarters = 1u << 23,
    WO_SaveTempoInfo = 1u << 24,
    WO_BarMarkers = 1u << 25,
    WO_QuarterMarkers = 1u << 26,
    WO_TemporaryBeats = 1u << 28,
    WO_UndoNeeded = 1u << 29,
    WO_RestoreTempoFactor = 1u << 30,
    WO_ActionsRunning = 1u << 31,
};

// The analysis result the wizard and the beat tracker exchange (24 32-bit fields).
struct WizardAnalysisResult {
    int32_t tapSpanStart = 0, tapSpanEnd = 0, tapSpanMs = 0, tapCount = 0;
    int32_t beatPhase = 0, phaseParam2 = 0, phaseParam3 = 0;
    float tempo = 0.0f, tempoCopy = 0.0f;
    int32_t reserved = 0;
    int32_t candidate = 0, barShift = 0, alternative = 0, barShiftCopy = 0, bestCandidate = 0;
    int32_t playEnded = 0;
    int32_t analysisStart = 0, analysisEnd = 0;
    int32_t candidateCount = 0;
    int32_t outcome = 0;
    int32_t tracker[4] = {};
};
static_assert(sizeof(WizardAnalysisResult) == 96);

struct PhaseVariant {
    int32_t firstBeat = 0, value2 = 0, value3 = 0;
};

// One tempo hypothesis of the analysis.
struct TempoCandidate {
    std::vector<PhaseVariant> variants;
    float tempo = 0.0f;
    int32_t alternatives[4] = {-999, -999, -999, -999};
    int32_t currentVariant = 0;
    int32_t alternativeCount = 0;
};

constexpr int32_t kWizardCandidates = 20;
constexpr int32_t kNoFirstTick = 2147483647;

struct WizardState {
    CDlgBPMWizzard* wizard = nullptr;
    // The wave project of the open wizard (null when none is open).
    ProjektInfo* wave = nullptr;
    ProjektInfo* arrangement = nullptr;
    PlayListEntry* analysedObject = nullptr;
    PlayListEntry* resultObject = nullptr;
    float savedTempoFactor = 1.0f;
    double wizardTempo = 0.0;
    uint32_t options = 0;
    bool analysed = false;
    int32_t currentPosition = -1;
    bool viewMoved = false;
    WizardAnalysisResult result, savedResult;
    TempoCandidate candidates[kWizardCandidates];
    int32_t bestByRank = -1, bestBySecond = -1;  // RankAnalysisHypotheses
    MarkerListEntry* startMarker = nullptr;
    MarkerListEntry* endMarker = nullptr;
    int32_t windowStart = 0, windowEnd = 0;
    std::vector<int32_t> gridPositions, gridKinds, tapPositions;
    std::vector<int32_t>* positionCollector = nullptr;
    std::vector<int32_t>* kindCollector = nullptr;
    std::string trackerStatus, baseName;
    int32_t firstPieceStart = 0, lastPieceEnd = 0;
    uint32_t defaultWaveform = 0, defaultBackground = 0xC0C0C0;
    uint32_t backgroundInUse = 0xC0C0C0, waveformInUse = 0;
    uint32_t chosenWaveform = 0, chosenBackground = 0;
    bool brushesMade = false;
    // Tap state.
    int32_t tapCount = -1;
    uint32_t tapStartTime = 0, secondTapTime = 0;
    int32_t basePosition = 0, firstTapPosition = 0, lastInterval = 0;
    // Follow state.
    uint32_t followTimer = 0;
    bool firstTick = false;
    int32_t tickCounter = 0;
    uint32_t firstTickTime = 0;
    int32_t beatInBar = 0;
    int32_t beatsPerBar = 4;
    int32_t gridRate = 44100;
    // The view window length that follows playback, and the first bar tick met.
    int32_t viewSpan = 0;
    int32_t firstTickPosition = kNoFirstTick;
    // The values the wizard hands the tracker (metronome, bars, preview gain).
    float metronomeGain = 1.0f, previewGain = 1.0f;
    bool metronomeMuted = false, ignoreBars = true;
    // The engine's Esc watch and abort flag (1 continue, 0 abort).
    int32_t escWatch = 0, abortFlag = 1;
    // Set while the wizard's playback runs (the play-mode indicator of the space bar).
    int32_t playModeIndicator = 0;
    plat::os::CriticalSection lock;
};

WizardState& Wizard();

// --- options ---
bool TestWizardOption(uint32_t bits);
void SetWizardOption(uint32_t bits, bool on);
void ClearWizardOption(uint32_t bits);

// --- accessors ---
void ClearAnalysisResult();
void SetAnalysisWindowStart(int32_t pos);
void SetAnalysisWindowEnd(int32_t pos);
ProjektInfo* GetWizardWave();
SampleInfo* GetWizardTrack();
int32_t GetViewSpan();
void SetViewSpan(int32_t span);
int32_t GetFirstTickPosition();
void SetFirstTickPosition(int32_t pos);
CDlgBPMWizzard* GetCurrentWizard();
double GetWizardTempo();
bool GetCurrentCandidate(int32_t* index, int32_t* count);
bool GetCurrentAlternative(int32_t* position, int32_t* count);

// --- candidate choices ---
bool SelectTempoCandidate(int32_t i);
bool FindTempoCandidate(double low, double high, bool select);
bool DoubleTempo(bool select);
bool HalveTempo(bool select);
bool SelectPhaseAlternative(int32_t position);
bool SetBarShift(int32_t choice, int32_t beatsPerBar);
int32_t GetBarShift();

// One hypothesis of the analysis's table of 120: error A, validity V, error B.
struct AnalysisHypothesis {
    float errorA = 0.0f, valid = 0.0f, errorB = 0.0f;
};
// Stores the index of the smallest A among the valid ones, then the index of the
// first B below that A (else the same index).
void RankAnalysisHypotheses(const AnalysisHypothesis* table);

void ResetWizardRun();
void ReleaseWizardResources();

// Fills the candidate table and the result from the beat analysis's alternatives
// (after the automatic analysis), and hands the wizard's choice to the tracker.
void TakeAnalysisCandidates();
void HandChoiceToTracker();

// --- preview: what the wizard needs of playback, the timers and the window ---
struct WizardPreviewIo {
    bool (*isPlaying)() = nullptr;
    // The play position (samples from the start of playback).
    int32_t (*playPosition)() = nullptr;
    // Starts the beat-analysis preview of the wave; false when nothing plays.
    bool (*startPlay)(ProjektInfo* wave) = nullptr;
    // Stops it; false when it still runs.
    bool (*stopPlay)() = nullptr;
    // The automatic analysis of the wave's range into the result; false on Esc.
    bool (*analyse)(ProjektInfo* wave) = nullptr;
    void (*setTimer)(uint32_t id, uint32_t ms) = nullptr;
    void (*killTimer)(uint32_t id) = nullptr;
    // The frame: Play/Stop look, repaint of the view, refresh of texts and buttons.
    void (*showPlaying)(bool pressed) = nullptr;
    void (*repaintView)() = nullptr;
    void (*refresh)() = nullptr;
    // The status line.
    void (*statusRange)(int32_t from, int32_t to) = nullptr;
    void (*statusPos)(int32_t pos) = nullptr;
    void (*statusText)(const char* text) = nullptr;
    bool (*escapeDown)() = nullptr;
    int32_t (*currentPage)() = nullptr;
    int32_t (*faderPosition)() = nullptr;
    ProjektInfo* (*mixerProject)() = nullptr;
    // The Mute button's pressed look.
    void (*showMuted)(bool pressed) = nullptr;
};
WizardPreviewIo& GetWizardPreviewIo();
// The program's own: the beat-analysis playback (source kind 40) on the output
// device, and the tracker's analysis.
void UseProgramPreviewIo();

constexpr uint32_t kTimerTapEnd = 100, kTimerSectionEnd = 101, kTimerFollow = 102, kTimerTapIdle = 103;

void OnPlayStop();
bool ToggleWizardPlay(ProjektInfo* wave, int32_t metronomePosition);
void OnWizardTimer(uint32_t id);
void TapBeat();
void FollowWizardPlayPosition();
int32_t ComputeViewSpan();
bool SetAnalysisStart(int32_t pos);
void SetMetronomeVolume(int32_t faderPosition);
bool IsMetronomeMuted();
void SetMetronomeMute(bool on);
void SetBarsDistinguished(bool on);
bool BarsDistinguished();
void UpdateMonitorGain(ProjektInfo* mixerProject);
void ReportProgressRange(int32_t from, int32_t to);
void ReportProgress(int32_t pos);
void ReportStatusText(const char* text);
void ResetStatusLine();
void SetTrackerStatus(const char* text);
void StopWizardPlay();
// Repaints the open wizard's waveform view of `wave` at once.
void RepaintWizardView(ProjektInfo* wave);
void RecordBarStart(int32_t pos);
void RefreshWizard();
// The tracker's tap fields as the wizard hands them over (count, ms span).
void ClearTrackerTaps();

// The section markers "S" and "E" of the wave, looked up again.
void RefreshSectionMarkers();
int32_t SectionStart();
int32_t SectionEnd();
