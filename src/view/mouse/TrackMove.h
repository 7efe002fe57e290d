// Moving a track of the arrangement with the mouse: the press on a track head
// remembers the track, each pointer move follows the track under the pointer (the
// insertion mark of the heads), the release moves the track there. MoveTrack also
// exchanges two tracks.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

// The cursor resource shown while a track moves.
constexpr int32_t kCursorTrackMove = 456;

// Starts moving `track` of the project (the hover target starts at -1).
void BeginTrackMove(ProjektInfo* pi, int32_t track);
// A pointer move during a track move: the track under the pointer becomes the hover
// target; the window is redrawn when it changed. 1 when a track move is in progress.
int DragTrackMove(ProjektInfo* pi, int32_t x, int32_t y);
// The release: the moved track goes to the track under the pointer (MoveTrack with
// move 1). 1 when the track list changed.
int DropMovedTrack(ProjektInfo* pi, int32_t x, int32_t y);
// Ends the track move (after the release, or when the view lost the capture).
// 1 when one was in progress.
int EndTrackMove();
// The moved track's index for this project, else -1.
int32_t GetMovedTrack(const ProjektInfo* pi);
// The hovered track's index for this project, else -1.
int32_t GetTrackMoveTarget(const ProjektInfo* pi);
// The track whose rows lie under the point in any display section, else -1.
int32_t TrackRowFromPoint(ProjektInfo* pi, int32_t x, int32_t y);

// move 1: the track `from` is taken out and put before `to` when moving up, after it
// when moving down (it ends at index `to`); move 0: the two tracks change places.
// The current track stays the same track. 1 when the track list changed.
int MoveTrack(ProjektInfo* pi, int32_t from, int32_t to, int move);

// The insertion mark of a track move: a bar at the edge of the hovered track where
// the moved track would land (its bottom when moving down, its top when moving up).
constexpr int32_t kTrackMoveMarkHeight = 2;
constexpr plat::gfx::COLORREF kTrackMoveMarkColour = 0x0000FF;
void DrawTrackMoveMark(ProjektInfo* pi, plat::gfx::HDC dc);
