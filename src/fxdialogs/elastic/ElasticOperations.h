// Operations of the elastic audio editor on the current track group: on object
// entries (reset, algorithm, tune time, smoothing, relative and direct mode,
// stored zoom) and on the selected segments (reset, pitch contour and tone
// quantization), the common value of the selection, the choice of the group and
// the scale setting.
#pragma once

#include <cstdint>
#include <string>

#include "fxdialogs/elastic/ElasticEditor.h"

void ApplyObjectOperation(ElasticEditor& ed, int32_t operation, float value, bool selectedOnly);
void ApplySliceOperation(ElasticEditor& ed, int32_t operation, int32_t kind);
// The reset of the slice operations: the selected segments of an entry's curves
// of a kind back to the reference (direct mode) or flat (relative mode); true
// when a segment changed. ResetSegmentFlat flattens one segment.
bool ResetSelectedSlices(PitchEditTree& tree, PitchNode* entry, int32_t kind);
void ResetSegmentFlat(PitchEditTree& tree, PitchNode* segment);
// The common value of the selected entries: 0 tune time, 1 smoothing time, 4
// algorithm, 2 key, 117 scale; -2 when they differ, -1 when there is none.
float SyncPanelValues(ElasticEditor& ed, int32_t what);
void SelectTrackGroup(ElasticEditor& ed, float index);
void SetScaleSetting(ElasticEditor& ed, int32_t which, float value);
void StoreZoomToObject(ElasticEditor& ed, PitchNode* group, PitchNode* entry, float low, float high);
void SetObjectDetectedFlag(ElasticEditor& ed, PitchNode* group, PitchNode* entry, bool on);
// The tempo/pitch options of the current group's objects that have a selected
// segment: those objects are selected in the arrangement while the dialog runs
// for the last of them, then every object's selection is put back.
void OpenAlgorithmOptions(ElasticEditor& ed);
int32_t CountTrackGroups(ElasticEditor& ed);
std::string TrackGroupName(ElasticEditor& ed, int32_t index);
// Copies the source curve's points over [xa, xb] into the destination, which
// takes over the source's segmentation there.
bool ReplaceRangeFromSource(PitchEditTree& tree, PitchNode* source, PitchNode* destination, int32_t xa, int32_t xb);
