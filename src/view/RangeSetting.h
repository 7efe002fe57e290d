// The current range and cursor of a project: setting it (the one entry every change
// goes through), bounds, moves and flips by command, nudges, the five-entry range
// history and the snapping of positions.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// SetRangeBounds' end that asks for the cursor only.
constexpr int32_t kCursorOnly = -234;

// The snap settings of a project (kept by the view).
struct SnapSettings {
    uint32_t flags = 0;  // bit 0 snapping on, bit 2 multiply the grid subdivision
    int32_t mode = 0;    // 1 object edges, 2..4 bar grid, 8 frames
    int32_t subdivision = 0;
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
