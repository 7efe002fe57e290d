// Gluing and trimming MIDI objects: what the objects play in a span of the arrangement
// is bounced (loop passes unrolled, the notes an object or a loop pass leaves sounding
// switched off where it ends) into a new MIDI project of the arrangement, which
// replaces the objects as one new object.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Per track, the selected MIDI objects from the first to the last (with the MIDI
// objects between them) become one object named like the first at the first one's
// start, with its channel map. Returns the last new object, or none.
PlayListEntry* BounceSelectedMidiObjects(ProjektInfo* arrangement);

// The object is replaced by one that holds only what it plays: its events inside its
// span, loop passes unrolled, under its own name and channel map. The new object.
PlayListEntry* BounceMidiObject(ProjektInfo* arrangement, SampleInfo* track, PlayListEntry* object);
