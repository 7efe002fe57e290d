// Solo that follows the bus routing: soloing a submix bus solos the unmuted tracks that
// feed it (through nested buses), soloing a track solos the buses it feeds on the way to
// the master, and clearing a solo clears a bus above only when nothing else soloed
// still feeds it.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Sets or clears the solo of `track` (stored and working bit) and follows the routing
// downward (the tracks feeding it) and upward (the bus it feeds). Returns the track
// index of the bus reached above when clearing, or -1.
int32_t SetSoloWithRouting(ProjektInfo* pi, SampleInfo* track, bool on, bool downward = true, bool upward = true);
