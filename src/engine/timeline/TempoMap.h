// The start tempo marker of a project and the lookup of the tempo marker in force
// at a position (the tempo map's markers live in marker list 0).
#pragma once

#include "engine/Records.h"

// Resets the start tempo marker from the project's tempo and meter: position 0,
// no slope, end -1 (no further usable tempo marker).
void ResetTempoStart(ProjektInfo* project);

// True when lookups may go past the start tempo marker: the project does not
// ignore its markers and the start marker links to a further one.
bool IsTempoMapActive(const ProjektInfo* project);

// The tempo marker in force at a position: the last usable tempo marker strictly
// before it, or the start marker (also for negative positions and inactive maps).
// A start marker that was never set is reset first.
MarkerListEntry* FindTempoMarker(ProjektInfo* project, int32_t position);

// The first usable tempo marker at or after a position. The walk starts after
// `after` (null or the start marker: at the head of list 0) and never returns
// `after` itself; null when there is none or the project ignores its markers.
MarkerListEntry* FindNextTempoMarker(ProjektInfo* project, int32_t position, MarkerListEntry* after);

// 1 when a tempo marker may move to `position`: no usable tempo marker before it
// lies at or after the new position and none after it at or before it; always 1
// for other markers and bypassed tempo markers.
int32_t CanMoveTempoMarker(ProjektInfo* project, MarkerListEntry* marker, int32_t position);
