// Linked edits: in the link modes an object move (or a ripple end trim) carries the
// objects that follow it and the project's markers; the 0x400000 mark says what
// moves along.
#pragma once

#include <cstdint>

#include "engine/Records.h"

int PrepareLinkedEdit(ProjektInfo* pi, PlayListEntry* grabbed, int mode);
void EndLinkedEdit(ProjektInfo* pi, PlayListEntry* grabbed, int clearOnly);
ProjektInfo* MoveMarkedMarkers(ProjektInfo* pi, int32_t amount, int stopAtOrigin, int32_t lowerBound);
void MarkFollowingObjects(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t* silenceEnd);
// Marks the points of the track's active curves after `position` (up to `end` when it
// is not -1), splitting the curves there so that their shape outside stays.
void MarkFollowingCurvePoints(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t end);
// Every curve point of the project loses its mark.
void ClearCurvePointMarks(ProjektInfo* pi);
void MarkMarkersAfter(ProjektInfo* pi, int32_t position, int32_t end, PlayListEntry* object);
int32_t GetGroupStart(ProjektInfo* pi, PlayListEntry* object);
int IsMarkerTrack(ProjektInfo* pi, int32_t trackIndex);
// The place from which material follows the edit in progress.
int32_t& LinkOrigin();
