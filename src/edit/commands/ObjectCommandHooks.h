// What the view provides to the object commands. Each may be left empty; the
// comment says what happens then.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct ObjectCommandHooks {
    // The audible play position while playback runs, else -1. Empty: -1.
    int32_t (*playPosition)(ProjektInfo* pi) = nullptr;
    // Redraws the objects whose selection changed. Empty: the tracks marked for redraw.
    void (*redrawChangedObjectSelection)(ProjektInfo* pi) = nullptr;
    // Centres the active section on a position. Empty: nothing.
    void (*centerViewOnPosition)(ProjektInfo* pi, int32_t position) = nullptr;
    // With bar or frame snapping in force: the position snapped (direction 0 nearest,
    // 1 the next grid point) into *out, and 1. Empty or no snapping: 0.
    int (*snapToGrid)(ProjektInfo* pi, int32_t position, int direction, int32_t* out) = nullptr;
    // The range's first track, or the current track. Empty: the range's first track or 0.
    int32_t (*rangeFirstTrack)(ProjektInfo* pi) = nullptr;
    // Gives the MIDI objects of `to` their own copies of the sources they share with
    // `from`. Empty: nothing.
    void (*relinkMidiObjects)(ProjektInfo* to, ProjektInfo* from) = nullptr;
};
ObjectCommandHooks& GetObjectCommandHooks();
