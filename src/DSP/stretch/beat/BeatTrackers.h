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
int32_t FindBeatFourBack(int32_t x, const int32_t* beatList, int32_t n, int32_t period);
