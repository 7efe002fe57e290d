// What the view, the object services, the effect framework and the application
// provide to object and range editing. Each may be left empty; the comment says
// what happens then.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

struct ObjectEditHooks {
    // --- view ---
    // Draws a track's section again. Empty: nothing is drawn.
    void (*drawTrackSection)(ProjektInfo* pi, SampleInfo* track, int32_t section) = nullptr;
    void (*updateProjectCaption)(ProjektInfo* pi) = nullptr;  // empty: nothing
    void (*updateAllHandleRects)(ProjektInfo* pi) = nullptr;  // empty: nothing
    // Sets the marked range. Empty: pi_RangeInfo takes the range.
    void (*setMarkedRange)(ProjektInfo* pi, RangeInfo* current, RangeInfo* range, int flags) = nullptr;
    // Restarts a running playback at the new range. Empty: nothing.
    void (*relocatePlay)(ProjektInfo* pi, int flags) = nullptr;
    // Brings a track's automatic crossfades up to date. Empty: the effective fields
    // take the nominal ones.
    void (*updateTrackAutoCrossfades)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // Saves the project under a new name and folder; 0 when cancelled. Empty: the
    // other-folder choice of the disk-space question is not offered.
    int (*saveProjectAs)(ProjektInfo* pi) = nullptr;
    // Limits every track view range and the marked range to the project length.
    // Empty: only the marked range is limited.
    void (*clampRangesToProjectLength)(ProjektInfo* pi) = nullptr;
    // Redraws the project's window. Empty: nothing.
    void (*updateProjectWindow)(ProjektInfo* pi, int flags) = nullptr;
    // Renumbers the CD track markers after CD markers went. Empty: nothing.
    void (*renumberCdMarkers)(ProjektInfo* pi) = nullptr;
    // The time-entry dialog titled by string `title` with the proposed length in the
    // project's time format: the entered length in samples, or -1 when cancelled.
    // Empty: -1 (the command that asks does nothing).
    int32_t (*askTimeLength)(ProjektInfo* pi, int32_t title, int32_t proposal) = nullptr;
    // The step widths changed: the toolbar's step field shows them. Empty: nothing.
    void (*stepWidthsChanged)() = nullptr;
    // --- object services ---
    void (*applyObjectCrossfade)(PlayListEntry* o, int flags) = nullptr;  // empty: nothing
    void (*setObjectTempoFactor)(PlayListEntry* o, float factor, int flags) = nullptr;  // empty: nothing
    int (*getObjectStretchAlgorithm)(PlayListEntry* o) = nullptr;  // empty: 0
    void (*updateStretchEffect)(PlayListEntry* o) = nullptr;       // empty: nothing
    // --- application ---
    // Free bytes of the drive that holds the folder; negative when it cannot tell.
    // Empty: the file system's free space of the folder.
    int64_t (*freeDiskBytes)(const std::string& folder) = nullptr;
    // The system's millisecond clock for merging step edits into one undo step.
    // Empty: the tick count.
    uint32_t (*tickCount)() = nullptr;
};
ObjectEditHooks& GetObjectEditHooks();

// Counts one edit of what the project saves: `pi_ChangeCount` goes up (the caption's
// "*" and the closing question follow it) and the caption is drawn again. The state
// word `pi_Changed` is the caller's.
void CountProjectChange(ProjektInfo* pi);
