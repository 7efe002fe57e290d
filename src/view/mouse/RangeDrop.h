// A range dragged out of its window (a wave project, or a virtual project that shows
// one) onto a track of another project: the drop target under the pointer with its
// outline and cursor, the stereo-on-mono refusal, and the drop at the release, which
// inserts the range as an object there.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

// Cursor resources of a drag-out: drop allowed, drop refused.
constexpr int32_t kCursorDropAllowed = 464, kCursorDropRefused = 465;

// Where a range would land: the target, its display section, the drop track, the drop
// position, the number of tracks it covers and the end (position + range length).
struct RangeDropTarget {
    ProjektInfo* rd_Target = nullptr;
    int32_t rd_Section = 0;
    int32_t rd_Track = -1;
    int32_t rd_Position = 0;
    int32_t rd_Tracks = 0;
    int32_t rd_End = 0;
    bool rd_OutlineDrawn = false;
    bool rd_StereoRefused = false;  // the last position refused stereo on mono tracks
};
const RangeDropTarget& GetRangeDropTarget();

// 1 when the source's range may land on `track` of the target: not on a wave project
// or a one-wave view, and no stereo source track on a target track that is not stereo
// (counting from the drop track down over the tracks the source covers).
int CanDropRangeOnTrack(ProjektInfo* source, ProjektInfo* target, int32_t track);
// One pointer move of a drag-out over the project window of `target` (x, y in its view's
// client pixels), or over no project window (target none; x, y on the screen). Shows
// and returns the cursor resource: 464 where a drop would be taken, 465 where not.
int32_t TrackRangeDropTarget(ProjektInfo* source, ProjektInfo* target, int32_t x, int32_t y);
// Draws the drop outline again on one track after the track was repainted.
void RedrawDropOutline(ProjektInfo* pi, int32_t track, plat::gfx::HDC dc);
// The release of a drag-out (right: the right button's, which inserts without the
// fades' flags). 1 when the range was dropped into a project.
int EndRangeDragOut(ProjektInfo* source, int right);
// Forgets the drop target (the outline is erased).
void ClearRangeDropTarget();
