// Tempo estimation from the onset ring: inter-onset histograms, tempo clusters, the
// harmonic choice, the tracker bank's best choice, taps and the status line.
#pragma once

#include <cstdint>
#include <string>

#include "DSP/stretch/beat/BeatAnalysisArea.h"

// The onset ring in chronological order.
void BuildOnsetCopy(const BeatAnalysisArea& a, int32_t* copy);
// Counts the intervals of four to nineteen onsets into the histogram (bins of 0.1 BPM).
void CountOnsetIntervals(const int32_t* onsets, int32_t firstIndex, float* histogram);
float FindTempoClusters(float* histogram, TempoState& t, int harmonic);
// The largest candidate when enough of the others stand in a harmonic ratio to it
// (`needed` of them; a failed candidate is dropped and the rest tried with one).
float PickHarmonicTempo(float c1, float c2, float c3, float c4, int32_t needed = 2);
float EstimateTempo(BeatAnalysisArea& a, int force);
void UpdateTempoAnalysis(BeatAnalysisArea& a, int32_t frames, int force);
void ResetTempoState(BeatAnalysisArea& a);
void ResetTempoAnalysis(BeatAnalysisArea& a);
void StartClusterTrackers(BeatAnalysisArea& a);
void StartTrackerGroup(BeatAnalysisArea& a, int32_t onsetIndex, float tempo);
bool IsTempoUntracked(const BeatAnalysisArea& a, float t);
bool IsTempoRelevant(const BeatAnalysisArea& a, float t);
float TrackerNearTempo(const BeatAnalysisArea& a, float t);
float SelectBestTracker(BeatAnalysisArea& a, float* second, float* third, int32_t* onsetIndex, int32_t* firstBeat);

// Taps handed over by the tempo wizard: count, elapsed ms, the positions of the
// first and the last tap (frames; kept to a multiple of 4 as the ms are).
void SetTapValues(int32_t count, int32_t milliseconds, int32_t firstPosition = 0, int32_t lastPosition = 0);
// One tap of the tempo wizard, timed with the program's millisecond clock.
void RecordTap();
// The tempo wizard's alternatives (tempos) that taps snap to.
void SetTempoAlternatives(const float* tempos, int32_t count);
void UpdateTapStatus(BeatAnalysisArea& a);
void SelectFollowedTracker(BeatAnalysisArea& a);
