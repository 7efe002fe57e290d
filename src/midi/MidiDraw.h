// The contents of a MIDI object in the arrangement: note bars coloured by velocity,
// controller dots and SysEx marks inside the object's display rectangle.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/Objects.h"

// The rectangle in pixels and the span of the MIDI project (in its samples) it shows.
struct MidiDrawArea {
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t spanStart = 0, spanEnd = 0;
};

// The notes shown by a display of height h: the count, and the lowest in *lowest.
int32_t MidiNoteRange(int32_t height, int32_t* lowest);
// The colour of each velocity 0..128 for note bars (the main frame's table); null:
// a grey ramp from light to dark.
void SetMidiVelocityColours(const uint32_t* colours129);

// Draws the events of `midi` that pass the channel mask and source track (-1 all).
void DrawMidiObjectEvents(ProjektInfo* midi, const MidiDrawArea& area, plat::gfx::HDC dc, uint16_t channelMask,
                          int32_t sourceTrack);
// The same with the object's channel map (everything when it has none).
void DrawMidiObject(plat::gfx::HDC dc, ProjektInfo* midi, const PlayListEntry* object, const MidiDrawArea& area);
