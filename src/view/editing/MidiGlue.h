// Gluing and trimming MIDI objects: the events an object plays in a span of the
// arrangement (loop passes unrolled, the notes an object or a loop pass leaves
// sounding switched off where it ends) are collected into a new MIDI project of the
// arrangement, which replaces the objects as one new object.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The events the MIDI objects of one track (trackIndex) play in [start, end), as a
// new MIDI sub-project of the arrangement of length end - start, times counted from
// start. With `only`, that object alone (else every MIDI object in the span). None
// when nothing could be made.
ProjektInfo* RenderTrackMidiSpan(ProjektInfo* arrangement, int32_t trackIndex, int32_t start, int32_t end,
                                 PlayListEntry* only);

// Cleans a rendered object's events: note-offs before any note-on of their note go,
// a note still sounding at the object's end ends 2 ms before it, one starting less
// than 4 ms before the end goes.
void TrimRenderedMidiObject(PlayListEntry* object);

// Per track, the selected MIDI objects from the first to the last (with the MIDI
// objects between them) become one object named like the first at the first one's
// start, with its channel map. Returns the last new object, or none.
PlayListEntry* BounceSelectedMidiObjects(ProjektInfo* arrangement);

// The object is replaced by one that holds only what it plays: its events inside its
// span, loop passes unrolled, under its own name and channel map. The new object.
PlayListEntry* BounceMidiObject(ProjektInfo* arrangement, SampleInfo* track, PlayListEntry* object);
