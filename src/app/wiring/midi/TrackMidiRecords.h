// The track heads' MIDI routing records over the tracks' MIDI settings words: the
// words stay the one place a track keeps its MIDI side; a record mirrors them and
// what the heads change in it goes back into the words.
#pragma once

#include "engine/Records.h"
#include "view/heads/HeadHooks.h"

// The routing record of a MIDI track (null for another track): filled from the track's
// words, after writing back what was changed in the record since it was last handed out.
// Valid until the next call for the same track; used on the user-interface thread.
TrackMidiRouting* TrackMidiRecord(ProjektInfo* pi, SampleInfo* track);
// Writes the changes made in the records of the project's tracks (every open virtual
// project's with pi null) into their words.
void CommitTrackMidiRecords(ProjektInfo* pi);
// Drops every record (the end of the program, tests).
void ForgetTrackMidiRecords();
