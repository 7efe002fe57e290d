// The CD track and index manager ("Marker / CD Index Manager", dialog 131): the CD
// markers of a project in one list with their kind, position and name, the selected
// marker's name, position, ISRC and track attributes, new CD markers, deleting, the
// ISRC numbering over all tracks and the TOC display.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// The list line of a marker: "T: 1", "S: 1  2", "P:", "E:" (empty for other markers).
std::string CdMarkerTypeText(const MarkerListEntry* m);
// Every CD track marker gets the ISRC with its last seven digits raised by step times
// the number of track markers before it (beyond 9999999 less 10000000); false when the
// ISRC is not a valid non-empty one.
bool IncrementIsrcOverTracks(ProjektInfo* pi, const std::string& isrc, int32_t step);
// "CD &Track": the position four seconds on from any track marker it is near (at
// most 19 steps; back to 0 at the project end).
int32_t FreeCdTrackPosition(ProjektInfo* pi, int32_t rangeStart);
// Runs the manager for the project (modal); nothing while one is open.
void RunCursorManager(ProjektInfo* pi);
