// Moving and resizing the windows of a project's display sections: the horizontal
// and vertical scroll and zoom commands, centring on a position, the page jump that
// keeps the cursor visible, setting a window width, copying a section's view and
// the reset of every view of a project.
#pragma once

#include <cstdint>

#include "engine/Records.h"

constexpr int32_t kMaxViewLength = 0x78000000;

// Horizontal (the current section). Those with a result return 0 when nothing changed.
int CenterViewOnPosition(ProjektInfo* pi, TrackDisplay* display, int32_t position, int redraw, int onlyIfHidden);
void ScrollSectionToBeginning(ProjektInfo* pi);
void ScrollSectionLeft(ProjektInfo* pi);
void ScrollHalfSectionLeft(ProjektInfo* pi);
void ScrollSectionRight(ProjektInfo* pi);
void ScrollHalfSectionRight(ProjektInfo* pi);
void ScrollSectionToEnd(ProjektInfo* pi);
void ScrollSectionBy(ProjektInfo* pi, int32_t delta);
void ScrollStepLeft(ProjektInfo* pi, int moveCursor, int playMode);
void ScrollStepRight(ProjektInfo* pi, int moveCursor, int playMode);
void ShowAllHorizontal(ProjektInfo* pi, int fitObjects, int redraw);
void ZoomInHorizontal(ProjektInfo* pi, int32_t flags);
void ZoomOutHorizontal(ProjektInfo* pi, int32_t flags);
void ZoomOnePixelPerSample(ProjektInfo* pi);
void ZoomToSeconds(ProjektInfo* pi, int32_t seconds);
void ZoomSectionToRange(ProjektInfo* pi, int redraw);
void ZoomViewToRange(ProjektInfo* pi, int32_t a, int32_t b);
void ExtendProjectForView(ProjektInfo* pi, int32_t end);
// Jumps to the nearest object edge or marker left or right of the reference (the
// range edge with extendRange, else the cursor, or the window's centre when a range
// is marked), dragging the view along.
void MoveToObjectBorderLeft(ProjektInfo* pi, int extendRange);
void MoveToObjectBorderRight(ProjektInfo* pi, int extendRange);
void MoveToMarkerLeft(ProjektInfo* pi, int extendRange, int duringPlay);
void MoveToMarkerRight(ProjektInfo* pi, int extendRange, int duringPlay);
// Section 0 shows the whole project, sections 1 and 2 the range start and end.
void SplitRangeView(ProjektInfo* pi, int quiet);

// Vertical.
int32_t GetFirstScrollableTrack(ProjektInfo* pi);
int32_t GetScrollableTrackEnd(ProjektInfo* pi);
void ZoomInTrack(ProjektInfo* pi);
void ZoomOutTrack(ProjektInfo* pi);
void VerticalShowAll(ProjektInfo* pi);
void ZoomInWave(ProjektInfo* pi);
void ZoomOutWave(ProjektInfo* pi);
// Wave projects and wave views move their value window (u upper, l lower value,
// h = u - l, within the sample's minimum m0 and maximum m1); virtual projects move
// the section's visible track span (a step of 0: the span's own count).
void VerticalSectionUp(ProjektInfo* pi, int32_t step);
void VerticalHalfSectionUp(ProjektInfo* pi);
void VerticalSectionDown(ProjektInfo* pi, int32_t step);
void VerticalHalfSectionDown(ProjektInfo* pi);
// The value window of the section's first track at the upper (m1 - h .. m1) or lower
// (m0 .. m0 + h) end; one pixel per value step (u = l + display height, at most m1).
void VerticalSectionToUpperEnd(ProjektInfo* pi);
void VerticalSectionToLowerEnd(ProjektInfo* pi);
void VerticalOnePixelPerBit(ProjektInfo* pi);
// The range's values (wave) or its track span (virtual project) fill the section.
void VerticalRangeToSection(ProjektInfo* pi);
void VerticalZoomDefault(ProjektInfo* pi, int redraw);

// Following.
void KeepRangeStartVisible(ProjektInfo* pi, int margin);
// ZoomDisplay, then the view copied to the section's tracks and the changed tracks redrawn.
void SetVisibleWidth(ProjektInfo* pi, TrackDisplay* display, int32_t width, int32_t anchor, int32_t fixedEnd);
// The global zoom width (samples, 0 none yet) and the view's zoom state flags.
constexpr uint32_t kZoomWidthPending = 0x4;  // a width waits for ZoomAtPosition
struct ZoomWidthState {
    int32_t width = 0;
    uint32_t flags = 0;
};
ZoomWidthState& ZoomWidth();
// Zooms to the global zoom width around a position that keeps its place: a given
// display (a copy of it; the MIDI editor shows the result), or the active section of
// every track (redrawn). Clears the pending flag.
void ZoomAtPosition(ProjektInfo* pi, int32_t position, TrackDisplay* display);
void CopySectionView(ProjektInfo* pi, int32_t from, int32_t to);
void MarkDisplayDrawn(TrackDisplay* display);
void ResetProjectViews(ProjektInfo* pi);

