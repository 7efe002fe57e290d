// Splitting objects at markers and marking the wave projects behind objects.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Splits every selected object (or only `object`) at the plain markers of list 0
// (trackMarkersOnly: the CD track markers) that lie inside it with more than 10000
// samples on each side; the right parts are named after the markers. The number of
// splits.
int32_t SplitObjectsAtMarkers(ProjektInfo* pi, int trackMarkersOnly, PlayListEntry* object);
// Splits every selected object at the markers of its source that lie inside its
// visible source window. The number of splits.
int32_t SplitObjectsAtAudioMarkers(ProjektInfo* pi);
// Adds a marker to the source of `object` at the arrangement position; 1 done.
int AddAudioMarker(ProjektInfo* pi, PlayListEntry* object, int32_t position);
// Adds an audio marker at the cursor (the play position while playing) to every
// selected object of the shown tracks that covers it, or to the only object there
// when none is selected. doIt 0 only tells whether one would be set.
int SetAudioMarkerAtCursor(ProjektInfo* pi, int doIt);
