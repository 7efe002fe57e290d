// Object step edits: the "Object Move Step" commands that move, trim, fade or change
// the volume of the selected objects by a fixed step (or an explicit amount), the
// step-width table, the undo merging of repeated steps and small object timing
// operations.
#pragma once

#include <cstdint>

#include "engine/Records.h"

int32_t StepEditObjects(ProjektInfo* pi, int32_t command, int32_t selectorOrAmount);
int32_t MarkStepParticipants(ProjektInfo* pi);
int32_t LimitStepAmount(ProjektInfo* pi, int32_t amount, int32_t command, int option);
int32_t ApplyObjectStep(ProjektInfo* pi, int32_t amount, double factor, int32_t command, int option, int noClamp);
int32_t StepCrossfadeOffsets(ProjektInfo* pi, int32_t amount, int bothSides);
int32_t StepCrossfadePosition(ProjektInfo* pi, int32_t amount);
void CreateUndoForObjectEdit(ProjektInfo* pi, int32_t textId, PlayListEntry* object, int32_t command);
int64_t MoveOriginalTime(PlayListEntry* o, int32_t amount);
int FollowsTrackEdits(ProjektInfo* pi, SampleInfo* track);
int RippleFlag(ProjektInfo* pi, int ignored);
int FindLockedObjectAfter(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t* out, uint32_t flags);
// When a locked object blocks a move at `position` on a track from `first` to `last`
// (flags 0x4000: locked tracks are skipped), the question "Conflict while Moving
// locked objects." with "Don`t Move" (1), "&Cancel" (2) and "Ignore Lock" (other
// values): its answer. 0 when nothing blocks.
int CheckLockedTracks(ProjektInfo* pi, int32_t first, int32_t last, int32_t position, uint32_t flags);
int ShiftObjectsAfter(ProjektInfo* pi, SampleInfo* track, int32_t amount, int32_t from, int moveMarkers);
MarkerListEntry* IsRangeEntry(ProjektInfo* pi, void* pointer);
MarkerListEntry* FindRangeAt(ProjektInfo* pi, int32_t position);
// The step-2 twin of a step-1 command, or 0.
int32_t StepTwoTwin(int32_t command);
