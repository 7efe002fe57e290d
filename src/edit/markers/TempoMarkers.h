// Creating tempo markers and giving a marker the settings of a tempo-marker kind: a
// plain tempo change, a bar-position marker (its bar is the given quantity) or a
// time-signature marker (a new meter at the running tempo).
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Kind bits of InsertTempoMarker / InitTempoMarker.
constexpr uint32_t TMK_STORE_POSITIONS = 0x1, TMK_BAR_POSITION = 0x10, TMK_TIME_SIGNATURE = 0x40,
                   TMK_RECOMPUTE = 0x200;

// Gives the marker the tempo-marker settings of the kind (0, TMK_BAR_POSITION or
// TMK_TIME_SIGNATURE) from the tempo marker in force at its position: a plain change
// takes the tempo in force, a time-signature marker the meter in force, a
// bar-position marker its bar from its position (snapped to a 1/64 quarter when that
// lies within half a sample).
void InitTempoMarker(ProjektInfo* project, MarkerListEntry* marker, uint32_t kind);

// A tempo marker at the position (-1: the current cursor; -2: the cursor, snapped to
// the grid while bar or frame snapping is on): kind TMK_STORE_POSITIONS stores the musical positions
// first; TMK_BAR_POSITION or TMK_TIME_SIGNATURE choose the kind; without either a
// tempo above 0 is the marker's tempo; TMK_RECOMPUTE rebuilds the tempo map, moves
// what keeps its musical position, counts the change and makes an undo copy. A
// tempo marker already at the position is reused. None when no marker can be made.
MarkerListEntry* InsertTempoMarker(ProjektInfo* project, int32_t position, uint32_t kind, float tempo);

// The list text of a tempo marker: "(" when bypassed, then "bar:beat" for a
// bar-position marker, "N / D" for a time-signature marker, else ">" for a slide and
// the tempo with " bpm"; ")" when bypassed.
void TempoMarkerTypeText(const MarkerListEntry* marker, char* text, int size);
