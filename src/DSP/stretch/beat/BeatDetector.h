// The beat detector: a streaming onset detector over a peak envelope in windows of
// 1000 frames. It fills the onset ring (positions, amplitudes, classes), optionally
// the engine's beat list and "Beat" markers of a project.
#pragma once

#include <cstdint>

#include "DSP/stretch/TSPSEngine.h"

struct ProjektInfo;
struct EngineInputRing;

// What the detector reads of the engine's source description.
struct DetectorSource {
    int32_t rangeEnd = 0;  // frames
    int32_t offset = 0;    // added to every reported position
    ProjektInfo* target = nullptr;
};

struct BeatDetectorState {
    int32_t detectorMode = 0;
    int32_t framePosition = 0, windowCount = 0, frameInWindow = 0;
    int32_t windowPeak = 0, lastPeak = 0, previousPeak = 0, beforePreviousPeak = 0;
    int32_t windowStart = 0, holdOff = 0, onsetPosition = 0;
    int32_t subPeaks[10] = {}, subPeak = 0, subIndex = 0, subFrame = 0;
    int32_t largestSubPeak = 0, largestSubIndex = 0, attackSub = 0, afterAttackSub = 0, dropPosition = 0;
    int32_t attackPosition = 0, lastOnset = 0;
    float beatThreshold = 50.0f;
    int32_t* beatList = nullptr;
    int32_t beatListCapacity = 0, beatCount = 0;
    int32_t recordFirstOnset = 1, firstOnset = 0;
    float peakHistory[10] = {};
    int32_t historyIndex = 0;
    int32_t previousSubPeaks[10] = {};
    int32_t onsetAmplitude[kOnsetRingSize] = {}, onsetClass[kOnsetRingSize] = {};
    int32_t writeIndex = 0, writeIndexCopy = 0, lastOnsetPosition = 0;
    int32_t wizardAnalysis = 0;
    // Per-slot beat marks of trackers 80..119, cleared when a slot is overwritten
    // (null without trackers).
    int32_t (*trackerSlotMarks)[kOnsetRingSize] = nullptr;
};

struct DetectorBlockArgs {
    const float* block = nullptr;  // interleaved stereo, or mono with the mono flag
    float* previous = nullptr;     // receives the block when consumed
    const float* next = nullptr;
    const int16_t* block16 = nullptr;  // interleaved stereo 16-bit frames
    int32_t cleared = 0;               // cleared by the entry
    // Read pointers into the engine input ring (16-bit frames, or floats of full
    // scale 1.0), moved on by the frames read; `ring` is the ring they walk.
    const int16_t** ring16 = nullptr;
    const float** ringFloat = nullptr;
    const EngineInputRing* ring = nullptr;
    int32_t* onsetRing = nullptr;
    int32_t frames = 0, extra = 0, blockStart = 0, mono = 0, seed = 0;
    const DetectorSource* source = nullptr;
    int32_t skipQuietSearch = 0, firstBlock = 0, startOffset = 0, markers = 0;
    int32_t endPosition = kNoPosition;
};

void ResetBeatDetector(BeatDetectorState& d, int32_t mode);
void DetectBeatsInBlock(BeatDetectorState& d, DetectorBlockArgs a);
// Reads frames of the block's sources (the first present of the 16-bit block, the
// float stereo block, the float ring, the 16-bit ring and the float mono block)
// into the envelope: 0 when a 1000-frame window was completed, 1 when the block is
// consumed.
int ReadEnvelopeWindow(BeatDetectorState& d, const DetectorBlockArgs& a);
// The attack sub-block (-9..9) of the window just completed.
void LocateAttack(BeatDetectorState& d, int32_t skipQuietSearch);
