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

// Turns the controller events of a MIDI object into the track's controller curves
// (slots 2..17, one per controller and channel; a slot already assigned loses its
// points inside the object first), value (v - 64) x 512; the object's own
// controllers are muted afterwards. options bit 0: NRPN data entry (controller 38
// after 99 = 127 and 98) becomes controller 166.
void ConvertControllersToCurves(ProjektInfo* arrangement, PlayListEntry* object, uint32_t options);
