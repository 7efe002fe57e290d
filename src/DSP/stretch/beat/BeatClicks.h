// The beat clicks of the playback pass: which beats of a block tracker are heard
// (its marked onsets and predicted beats), and the clicks written into the block.
#pragma once

#include <cstdint>

#include "DSP/stretch/beat/BeatAnalysisArea.h"

constexpr int32_t kClickLength = 250;

// The two click tables (1000 Hz and 500 Hz at 44100 frames per second) and their
// running positions.
struct ClickTables {
    float a[kClickLength] = {}, b[kClickLength] = {};
    int32_t positionA = 0, positionB = 0;
};

// The period of a tracker's current tempo (frames), 0 without one.
int32_t TrackerPeriod(const BeatTracker& t);
// Appends a played click to the tracker's beat list unless it is not later than the last.
void AddPlayedBeat(BeatTracker& t, int32_t x);
// True when no beat of the tracker is marked within P / 4 of b.
bool IsClearOfMarkedBeats(const BeatAnalysisArea& a, const BeatTracker& t, const int32_t* list, int32_t b);
void PredictClickBeat(const BeatAnalysisArea& a, BeatTracker& t, const int32_t* list, int32_t beat, int32_t mode);
// The onsets in time order and, in the same order, whether each is one of the
// tracker's beats; a pending reference-period request of the tracker is served
// (the period of the reference tempo, 20000 frames without one).
void PrepareClickLists(const BeatAnalysisArea& a, BeatTracker& t, int32_t* list, int32_t* marks);
// Collects the clicks of tracker t in [from, to) (analysis positions) after p0.
void CollectClickBeats(BeatAnalysisArea& a, BeatTracker& t, int32_t from, int32_t to, int32_t p0);
// Writes the clicks of [from, to) into the block (the music gain already applied) (interleaved stereo, or mono)
// when `selected`; every tracker keeps its played clicks. `start` is the first click.
void RenderClicks(BeatAnalysisArea& a, BeatTracker& t, ClickTables& tables, float* block, int32_t mono, int32_t from,
                  int32_t to, int32_t start, bool selected);
// The beat-in-bar (0..3) of the selected tracker's next click at position x.
int32_t TrackerBarPhase(BeatAnalysisArea& a, int32_t selected, int32_t x);
