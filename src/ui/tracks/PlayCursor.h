// The play cursor of the arrangement while audio plays: the visible window of a
// display section following the play position in page mode or centre mode, and
// the cursor line drawn with an inverting pen (drawn twice it disappears). The
// playback side calls these from its UpdatePlayCursor; the integrator connects
// the display sections and the project window.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

namespace ui {

// Page mode: with width w and margin w / 12, the visible window pages when the
// position leaves it or (forwards) comes within the margin of its end. True when
// the window moved.
bool FollowPageMode(int32_t* visibleStart, int32_t* visibleEnd, int32_t position, int32_t length, bool backwards);
// Centre mode: the window centred on the position, kept within 0..length. True when it moved.
bool FollowCentreMode(int32_t* visibleStart, int32_t* visibleEnd, int32_t position, int32_t length);
// The cursor line at a position over the display, in inverting mode (nothing
// outside the visible window).
void DrawPlayCursorLine(plat::gfx::HDC dc, const TrackDisplay* td, int32_t position);
// Moves the cursor from `previous` (-1: none drawn) to `position`: erases the old
// line and draws the new one when their pixel columns differ; returns the
// position now drawn.
int32_t MovePlayCursorLine(plat::gfx::HDC dc, const TrackDisplay* td, int32_t previous, int32_t position);

}  // namespace ui
