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
