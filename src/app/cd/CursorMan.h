// The CD track and index manager ("Marker / CD Index Manager", dialog 131; as
// "Tempo/Time Signature", dialog 2181, the tempo markers): the CD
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
// Runs the manager for the project (modal); nothing while one is open. Mode 32 is
// the tempo dialog ("Tempo/Time Signature"), which lists and edits the tempo markers;
// with 0x10000 also its first editable tempo field takes the focus.
// Moves a marker of the project (CD markers to the frame grid, a track marker only
// with its spacing, a virtual project growing past its end) and makes it the current
// position. False when it stays.
bool MoveMarkerWithinProject(ProjektInfo* pi, MarkerListEntry* m, int64_t position);
// The same with the undo copy "Move Markers" of a virtual project.
bool MoveMarkerTo(ProjektInfo* pi, MarkerListEntry* m, int64_t position);
void RunCursorManager(ProjektInfo* pi, uint32_t mode = 1);
// The tempo-marker commands of the view menu: "Tempo / Time Signature ..." (33952)
// and "Set new Tempo Marker" / "Set new Time Signature" / "Set new Bar Position
// Marker" (39836, 39830, 39831), which make the marker at the cursor and open the
// tempo dialog on it.
void TempoMarkerCommand(ProjektInfo* pi, uint32_t command);
