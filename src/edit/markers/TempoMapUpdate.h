// Keeping a project's tempo map consistent after a change: every tempo marker's bar
// and quarter-note position, the slope of the segment it starts and its link to the
// next usable marker are recomputed from the marker positions, tempos, meters and
// kinds; time-signature markers move to the nearest bar line and bar-position markers
// derive the tempo of the segment before them.
#pragma once

#include "engine/Records.h"

// Recomputes the map. userEdit nonzero applies the "keep musical positions" options
// of the settings (Flags6: 0x400000 plain markers keep their quarter positions,
// 0x800000 clear: tempo markers after `changed` keep theirs). `changed` is the marker
// the user just changed, or none. Nothing happens beyond resetting the start marker
// while the project ignores its tempo markers. False, with nothing changed, when the
// list lock cannot be had (the refusal has been logged and shown).
bool UpdateTempoMap(ProjektInfo* project, int userEdit, MarkerListEntry* changed);

// Before a tempo change: stores the quarter-note positions of an object (its start,
// end and the events of its MIDI project; *zeroQuarters, when given, receives its
// zero point in quarters) or, with no object, of every object of a virtual project
// (the events of a MIDI project) and of the plain markers. A stored value is kept
// unless the position has drifted by half a sample; a value within that of a 1/64
// quarter is stored as that.
void StoreMusicalPositions(ProjektInfo* project, PlayListEntry* object, double* zeroQuarters = nullptr);

// After the change and UpdateTempoMap: moves objects (MIDI objects unless settings
// Flags6 0x80000, audio objects with 0x100000) and re-times MIDI events back to
// their stored quarters. flags: 0x8000 MIDI on regardless of the settings; 0x2000
// the object is not moved, its end follows its last event; 0x1000 the object's
// MIDI project is re-timed in place (the one open in the MIDI editor). Without an
// object, every object of the track or of the project (tracks not locked, or all
// with 0x1000000). False, with no object moved, when the objects of the project
// cannot be put back in order because the list lock cannot be had.
bool ApplyMusicalPositions(ProjektInfo* project, SampleInfo* track, PlayListEntry* object, uint32_t flags);
