// The inverting range overlay of one track display: a range is an inverted
// rectangle, a cursor an inverted column; drawing it twice restores the picture.
// InvertRectChange updates such a rectangle by inverting only what changed.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

// Inclusive pixel rectangle (left, top, right, bottom).
struct OverlayRect {
    int32_t left = 0, top = 0, right = -1, bottom = -1;
};

// The range's overlay in one track display (trackIndex: the track's index in the
// project, for the range's track span). 0 when nothing shows, 3 for a display
// narrower or lower than 3 pixels (nothing drawn), 1 when drawn.
int DrawTrackRangeOverlay(ProjektInfo* pi, int32_t trackIndex, const TrackDisplay* display, const RangeInfo& range,
                          plat::gfx::HDC dc);
// The rectangle a non-empty range covers in a display (x through SampleToPixel, y
// through ValueToPixel, the display's height when the range has no vertical extent
// of its own), clipped to the display; false when it shows nothing there.
bool RangeOverlayRect(const ProjektInfo* pi, const TrackDisplay* display, const RangeInfo& range, OverlayRect* out);
// Inverts the difference of an inverted rectangle's old and new extent.
void InvertRectChange(ProjektInfo* pi, const OverlayRect& oldRect, const OverlayRect& newRect, plat::gfx::HDC dc);
