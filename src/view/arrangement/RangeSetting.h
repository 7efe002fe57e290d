// The current range and cursor of a project: setting it (the one entry every change
// goes through), bounds, moves and flips by command, nudges, the five-entry range
// history and the snapping of positions.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

// SetRangeBounds' end that asks for the cursor only.
constexpr int32_t kCursorOnly = -234;

// The snap settings of a project (kept by the view).
struct SnapSettings {
    uint32_t flags = 0;  // bit 0 snapping on, bit 1 the offset is valid, bit 2 multiply the grid subdivision
    int32_t mode = 0;    // 1 object edges, 2 a fixed step, 3 and 4 the bar grid, 8 frames
    int32_t subdivision = 0;
    double step = 0;     // mode 2: the step in samples
    int32_t offset = 0;  // where the fixed steps are counted from
};
SnapSettings& ProjectSnap(const ProjektInfo* pi);


void SetMarkedRange(ProjektInfo* pi, RangeInfo* current, const RangeInfo& next, int status);
void SetRangeBounds(ProjektInfo* pi, int32_t start, int32_t end);
void MoveCursorOrRangeLeft(ProjektInfo* pi, int32_t mode, int32_t amount, int relocate);
void MoveCursorOrRangeRight(ProjektInfo* pi, int32_t mode, int32_t amount, int relocate);
void NudgeRangeEdge(ProjektInfo* pi, int32_t edge);
// The cursor to the audible play position (bounds and tracks kept); the newest
// history entry takes the current range in any case.
void CursorToPlayPosition(ProjektInfo* pi);

RangeInfo* GetRangeHistory(ProjektInfo* pi);  // five entries, newest first
void PushRangeHistory(ProjektInfo* pi);
void RecallLastRange(ProjektInfo* pi);
void ClearRangeTracks(ProjektInfo* pi, RangeInfo* range);
void FillRangeTracks(ProjektInfo* pi, RangeInfo* range);
void SaveRangeAtButtonDown(ProjektInfo* pi);
RangeInfo GetRangeAtButtonDown(ProjektInfo* pi);
void NormaliseOpenRanges();

bool IsBarSnapActive(ProjektInfo* pi);
bool IsFrameSnapActive(ProjektInfo* pi);
int32_t SnapPosition(ProjektInfo* pi, TrackDisplay* display, int32_t position, int32_t direction);
int32_t SnapToBarGrid(ProjektInfo* pi, int32_t position, int32_t direction);
int32_t SnapToFrame(ProjektInfo* pi, int32_t position, int32_t direction);
// The keyboard-scrub range setters with the scrub position p (below 0: none).
void ScrubSetRangeStart(ProjektInfo* pi, int32_t p);
void ScrubSetRangeEnd(ProjektInfo* pi, int32_t p);

// The range overlay. RedrawRangeChange redraws one track section's overlay from the
// old to the new range: the difference of the two rectangles in one pass where
// both are ranges over the track, else the old overlay erased and the new drawn.
void RedrawRangeChange(ProjektInfo* pi, int32_t trackIndex, TrackDisplay* display, const RangeInfo& oldRange,
                       const RangeInfo& newRange, plat::gfx::HDC dc);
// Every visible track section of the project (what SetMarkedRange redraws).
void RedrawRangeChangeAll(ProjektInfo* pi, const RangeInfo& oldRange, const RangeInfo& newRange, plat::gfx::HDC dc);
// The overlay of the range (null: the current one) over every visible track of
// every section.
void DrawRangeOverlay(ProjektInfo* pi, const RangeInfo* range, plat::gfx::HDC dc);
// Start-up: the view hook that redraws a range change in the project's window.
void InstallRangeOverlayHooks();
