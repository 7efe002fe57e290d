// Loops and beat snapping of the document: building a seamless loop into a wave
// project, switching the loops of the selected objects, and snapping a position to
// the beat grid.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Command "Build Physical Loop": crossfades the lead-in before the range into the
// range's end so that the end runs into what precedes its start. 1 done.
int BuildPhysicalLoop(ProjektInfo* pi);
// The lead-in start for a loop range [s, e): the closest marker of list 0 before s
// that lies after max(0, s - (e - s)); without one s - (e - s) / 2 (not below 0).
int32_t FindLoopLeadIn(ProjektInfo* pi, int32_t s, int32_t e);
// Switches the loop of the selected objects on (over the range, or the object's
// visible source) or off, as the reference object (the given one or the last
// selected one) says. 1 when something changed.
int BuildLoopObject(ProjektInfo* pi, PlayListEntry* object);
// The position moved onto the beat grid when it lies less than one sample from it.
double SnapToBeatGrid(ProjektInfo* pi, PlayListEntry* object, double position);
