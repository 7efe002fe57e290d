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
void MarkMarkersAfter(ProjektInfo* pi, int32_t position, int32_t end, PlayListEntry* object);
int32_t GetGroupStart(ProjektInfo* pi, PlayListEntry* object);
int IsMarkerTrack(ProjektInfo* pi, int32_t trackIndex);
// The place from which material follows the edit in progress.
int32_t& LinkOrigin();
