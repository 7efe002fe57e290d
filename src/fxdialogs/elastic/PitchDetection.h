// Pitch detection for the elastic audio editor: the analysis run over an
// object's source with its progress and abort, the mean pitch of the result,
// and the reference curve built from it, cut into notes and smoothed.
#pragma once

#include <cstdint>

#include "fxdialogs/elastic/ElasticEditor.h"

class CAudioEffect;

// The analysis run of one object; false when it did nothing.
bool RunPitchAnalysis(CAudioEffect* effect, PlayListEntry* o, float referenceFrequency, int32_t* start, int32_t* end);
// The mean of the voiced runs of 11 and more entries of the effect's analysis
// as "PitchMiddleHalfTone" and "PitchMiddleFrequency" (R: the effect's rate).
void StoreMeanPitch(CAudioEffect* effect, int32_t rate, float referenceFrequency);
// The progress callback of the analysis: polls Escape and Alt+F4.
void PitchDetectionProgress(int32_t position);
// Set by the progress callback when the user aborted the current run.
int32_t PitchDetectionCancelled();
void GetDefaultPitchRange(float* minimum, float* maximum);

bool BuildReferenceCurve(ElasticEditor& ed, CAudioEffect* effect, PitchNode* entry);
bool SegmentReferenceCurve(ElasticEditor& ed, PitchNode* curve, int32_t rate);
// Flags: 2 skip direct entries, 4 compose reference plus shift, 8 all entries,
// 16 run the analysis for each entry first. False when a run was cancelled.
bool RunPitchDetection(ElasticEditor& ed, int32_t flags);
