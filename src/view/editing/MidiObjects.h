// MIDI projects entering an arrangement as MIDI objects: one object per MIDI track
// or per MIDI channel on consecutive tracks, and the import of MIDI files into
// virtual projects or their own windows.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Lays a MIDI project out in a virtual project after the import dialog: result bit
// 2 cancelled; else the dialog's bit 8 (tempo taken over) and 1 (the caller inserts
// the project whole) or 4 (objects inserted here). position / track -1: the cursor
// and the current track. resetRange: the MIDI project's range becomes all of it.
int32_t InsertMidiProjectObjects(ProjektInfo* midi, ProjektInfo* arrangement, int32_t position, int32_t track,
                                 int resetRange);

// Imports a MIDI file: with a virtual project as target, as its sub-project laid out
// as objects (the result is then none); without, as a MIDI project of its own (shown
// by the caller). position / track -1: the arrangement's cursor and current track.
// A file that cannot be read gives a message naming it and none.
ProjektInfo* ImportMidiFile(const std::string& path, ProjektInfo* target, int32_t position = -1, int32_t track = -1);
