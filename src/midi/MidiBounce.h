// MIDI bounce: MIDI objects rendered offline through the playback job generator (loops
// unrolled, maps applied, hanging notes closed) into a new MIDI project, and the
// command that replaces every audible MIDI object by one object playing the result.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "engine/Records.h"

// Renders [start, end) of the arrangement's MIDI objects (of one track, or all with
// trackIndex -1; objects in `excluded` stay out) into a new MIDI project of length
// end - start, a sub-project of the arrangement; none when nothing could be made.
// *dropped receives the events beyond the limit of 100,000.
ProjektInfo* BounceMidiRange(ProjektInfo* arrangement, int32_t trackIndex, int32_t start, int32_t end, bool raw,
                             const std::set<PlayListEntry*>* excluded = nullptr, int32_t* dropped = nullptr);

// Cleans a bounced object's events: note-offs without an earlier note-on go, a note
// still sounding at the object's end stops 2 ms before it, one starting less than
// 4 ms before the end goes.
void TrimBouncedMidiObject(PlayListEntry* object);

// "MIDI Bounce" (35729): every MIDI object of an audible track is rendered from 0 to
// the last object's end; with replace (an undo copy first) those objects make way
// (deleteObject) for one object "MIDI Bounce" on the target track at 0; a muted
// track's objects stay. The MIDI project, or none.
ProjektInfo* BounceAllMidi(ProjektInfo* arrangement, bool replace, int32_t targetTrack,
                           const std::function<void(SampleInfo*, PlayListEntry*)>& deleteObject);

// The range variant of "MIDI Bounce": the selected MIDI objects inside the range (an
// undo copy first) rendered into one object "MIDI Bounce" on the target track at the
// range start; the objects stay. The MIDI project, or none without a range.
ProjektInfo* BounceMidiInRange(ProjektInfo* arrangement, int32_t targetTrack);

// The rendering of a merge: in raw mode, the first object over [start, end) (with
// cutFirst only outside the second's span), then the second over [start, end), into a
// new MIDI project of the arrangement. None when nothing could be made.
ProjektInfo* BounceTwoObjects(ProjektInfo* arrangement, int32_t trackIndex, PlayListEntry* first, int32_t start,
                              int32_t end, PlayListEntry* second, bool cutFirst);

// Two MIDI objects of a track merged into one over [start, end): the first plays over
// the span (with cutFirst only outside the second's span), the second over the span;
// the first is deleted and the new object, named and mapped like it, goes in at start.
// The new object, or none.
PlayListEntry* BounceMidiObjectPair(ProjektInfo* arrangement, SampleInfo* track, PlayListEntry* first, int32_t start,
                                    int32_t end, PlayListEntry* second, bool cutFirst,
                                    const std::function<void(SampleInfo*, PlayListEntry*)>& deleteObject);

// The number of events the last bounce dropped (beyond 100,000).
int32_t LastMidiBounceDropped();
