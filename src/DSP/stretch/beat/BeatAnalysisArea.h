// The analysis area of the global engine: the beat detector, the onset ring, the
// tempo state with its 120 beat trackers, the analysis read buffers and the
// projects and range of the current analysis run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DSP/stretch/beat/BeatDetector.h"

struct ProjektInfo;

constexpr int32_t kTrackerCount = 120;
constexpr int32_t kHistogramBins = 4010;

// One tempo hypothesis followed through the onsets. Periods are frames at 44100
// frames per second: T = 2646000 / BPM.
// One beat of a four-beat bar as a tracker meets it bar after bar: where it first
// fell and its beat number, and what changes from it to the same beat of the next
// bar (class, amplitude, distance), summed and as means.
struct BarBeatRecord {
    int32_t position = 0, beat = 0;
    int32_t open = 0;  // reopened: the next beat in this place starts it afresh
    int32_t count = 0;
    int32_t classChange = 0, amplitudeChange = 0, distance = 0;
    float classMean = 0.0f, amplitudeMean = 0.0f, distanceMean = 0.0f;
};

struct BeatTracker {
    float startTempo = 0.0f;
    int32_t startPosition = 0, startSlot = 0;
    int32_t alternativeValue[2] = {};
    int32_t designated = 0;
    BarBeatRecord bar[4];
    int32_t beatInBar = 0, bars = 0, barRestart = 0;
    int32_t missesAfter[3] = {};
    int32_t beatsFound = 0;
    float currentTempo = 0.0f, tempoDeviation = 0.0f, periodDrift = 0.0f, score = 0.0f;
    int32_t classSum = 0, classChanges = 0, amplitudeSum = 0, amplitudeChanges = 0;
    int32_t classBeats = 0;  // beats that fell on an onset with a class
    int32_t referenceCopy = 0;
    float offBeatOnsets = 0.0f, secondaryScore = 0.0f;
    int32_t consecutiveMisses = 0, totalMisses = 0;
    int32_t slotMarks[kOnsetRingSize] = {};
    int32_t beatRing[kOnsetRingSize] = {};
    int32_t beatRingIndex = 0;
    int32_t phaseBins[4] = {}, phaseBeats = 0, phaseAt12 = 0, phaseAt24 = 0, phaseDeviation = 0, phaseBin = 0;
    float phaseScore = 0.0f;
    int32_t stepping = 0, intervalCount = 0;
    float intervalSum = 0.0f;
    int32_t period = 0, adjustedPeriod = 0, initialPeriod = 0, lastBeat = 0;
    int32_t lastAmplitude = 0, lastClass = 0, lastOnsetSlot = 0, skip = 0;
    int32_t beatList[100] = {};
    int32_t beatListIndex = 0, beatListCount = 0;
    int32_t firstStep = 0, active = 0, chosen = 0, chosenCount = 0, index = 0, reference = 0, lockCount = 0;
    int32_t startMarked = 0, followCount = 0;
    // Set to have the next click pass take the period of the reference tempo.
    int32_t referencePeriodRequest = 0;
    // The clicks of a block tracker: positions and kinds (1 an onset, 0 a
    // predicted beat), their write index, the last click taken and played, the
    // bar counter and the bar phase.
    int32_t clickPositions[kOnsetRingSize] = {}, clickKinds[kOnsetRingSize] = {};
    int32_t clickIndex = 0, lastClick = 0, clickTaken = 0, lastPlayed = 0, played = 0;
    int32_t barCounter = 0, barPhase = 0;
};

struct TempoState {
    float shortHistogram[kHistogramBins] = {};
    float longHistogram[kHistogramBins] = {};
    int32_t onsetCopy[kOnsetRingSize] = {};
    float fallbackTempo = 0.0f;
    // Taps: count, elapsed milliseconds, tapped tempo, adopted alternative.
    int32_t tapCount = 0, tapMilliseconds = 0, tapFirstPosition = 0, tapLastPosition = 0;
    float tappedTempo = 0.0f, adoptedTempo = 0.0f, tapTarget = 0.0f, tapLockedTempo = 0.0f;
    int32_t tapLock = 0, tapPass = 0;
    float currentTempo = 0.0f, secondTempo = 0.0f, thirdTempo = 0.0f;
    float clusterTempo[7] = {}, clusterWeight[7] = {}, startedTempo[7] = {};
    float chosenClusterTempo = 0.0f;
    // Related clusters the harmonic choice asks of its candidate: 2 in the run's
    // first tempo pass, 1 afterwards.
    int32_t harmonicNeeded = 2;
    int32_t lockValid = 0;
    float confidence = 0.0f, lockedTempo = 0.0f;
    int32_t bestTracker = -1, bestStart = 0;
    float confidentTempo = 0.0f;
    int32_t lockStart = 0, followChanged = 0;
    // The tapped alternative's start, position after 24 beats and phase bin, taken
    // when a tap asked for them (the wizard's update request).
    int32_t alternativeValues[3] = {};
};

struct BeatAnalysisArea {
    ProjektInfo* source = nullptr;
    ProjektInfo* target = nullptr;
    int32_t rangeStart = 0, rangeEnd = 0;
    int32_t blockLength = 16000;
    std::vector<float> current, previous, next;  // analysis read buffers
    BeatDetectorState detector;
    int32_t onsetRing[kOnsetRingSize] = {};
    std::vector<int32_t> collected;  // the analysis marker table
    int32_t collectedCount = 0;
    std::vector<int32_t> savedMarkers;
    int32_t savedCount = 0;
    int32_t busy = 0, processingValue = 0;
    // Tempo analysis.
    TempoState tempo;
    BeatTracker trackers[kTrackerCount];
    int32_t framesSincePass = 0, framesSinceStatus = 0, forcePass = 0;
    int32_t analysedPosition = 0;
    float referenceTempo = 0.0f, defaultTempo = 0.0f;
    // The reference start and the two sub-values of the chosen tempo (the wizard's
    // result indexes 5 and 6: position after 24 beats, phase bin).
    int32_t referenceStart = -1, referenceValue = 0, referenceValue2 = 0;
    int32_t lastChosenTracker = -1000;
    int32_t followedTracker = -999, switchPending = 0, selectedTracker = -1;
    int32_t foundStart = 0, restartSearch = 0;
    int32_t firstTen[20] = {};
    // The wizard-analysis flag of the next offline run (cluster trackers; clear:
    // block trackers from the wizard's alternatives), the start offset of the
    // playback pass, and the tracker whose beats are heard with its beat-in-bar.
    int32_t wizardFlag = 1, startOffset = 0;
    int32_t clickTracker = -1, beatInBar = 0;
    // Set to have the clicks find the selected tracker's bar phase anew (a tap on
    // the wizard's bar page), at barPhasePosition (analysed frames, the tapped beat).
    int32_t barPhaseRequest = 0, barPhasePosition = 0;
    std::string statusText;
};

// The global engine's analysis area.
BeatAnalysisArea& GlobalAnalysis();
