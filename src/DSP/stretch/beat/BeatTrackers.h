// The beat trackers: each follows one tempo with one phase through the onsets,
// adapts its period to what it finds and keeps the statistics of its score.
#pragma once

#include <cstdint>

#include "DSP/stretch/beat/BeatAnalysisArea.h"

void StartTracker(BeatTracker& t, int32_t index, float tempo, int32_t position, int32_t slot);
void StepTrackers(BeatAnalysisArea& a);
void StepTracker(BeatAnalysisArea& a, BeatTracker& t);
float ScoreTracker(BeatTracker& t, float* secondary);
void UpdatePhaseHistogram(BeatTracker& t, int32_t referenceStart, int32_t p);
// The onset-ring slot holding `position`, -1 when the ring has none.
int32_t FindOnsetSlot(const BeatAnalysisArea& a, int32_t position);
// Walking back from slot s - 1 through 99 slots (wrapping), the slot at which the
// tracker's n-th marked onset lies; -999 when there are fewer.
int32_t FindMarkedOnsetBack(const BeatTracker& t, int32_t s, int32_t n);
// Mode 0: the slot of the position gets `value` in the tracker's marks (nothing when
// the ring does not hold it); mode 1: the position joins the tracker's predicted
// beats unless one lies strictly within 5000 frames.
void MarkTrackerBeat(const BeatAnalysisArea& a, BeatTracker& t, int32_t position, int32_t mode, int32_t value);
// The other three block trackers of i's sibling group (i 80..119); false outside it.
bool SiblingTrackers(int32_t i, int32_t out[3]);
// The bar statistics with beat p (steps only when p lies in the onset ring).
void UpdateBarStatistics(const BeatAnalysisArea& a, BeatTracker& t, int32_t p);
int32_t FindBeatFourBack(int32_t x, const int32_t* beatList, int32_t n, int32_t period);
