// The mouse of the arrangement: the six entry points the view hands its pointer
// messages to, the gesture record they share, and the gestures that are carried out
// here while the button is held (ranges, markers, rulers, the section splitter, track
// borders and the custom scroll bars). Objects, curves and zoom clicks go to the
// object mouse edits; the head controls to the track heads. User-interface thread only.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// RulerDragKind bits.
constexpr uint32_t RDK_CURSOR = 0x1, RDK_RANGE = 0x2, RDK_ZOOMED = 0x4, RDK_SCROLL = 0x8, RDK_MARKER = 0x10,
                   RDK_TEMPO = 0x40;

// The one gesture in progress; cleared at every left button press.
struct PointerGestureState {
    ProjektInfo* pg_Project = nullptr;
    // The ruler (or marker) hit: its display and section.
    TrackDisplay* pg_RulerDisplay = nullptr;
    int32_t pg_RulerSection = -1;
    uint32_t pg_RulerDragKind = 0;
    // 0 none, -1 the splitter between sections, n > 0 the border above track n.
    int32_t pg_Splitter = 0;
    // Ruler zoom: width at the press and the press y (0: not armed).
    int32_t pg_ZoomStartWidth = 0, pg_ZoomStartY = 0;
    // The last x of the Alt scroll drag on a ruler.
    int32_t pg_ScrollDragX = 0;
    // Tempo drag: the tempo at the press and the press y.
    double pg_TempoStart = 0;
    int32_t pg_TempoStartY = 0;
    // Marker drag.
    MarkerListEntry* pg_Marker = nullptr;
    bool pg_MarkerMoved = false;
    // Range gesture.
    bool pg_RangeDrag = false;      // the range follows the pointer
    bool pg_DownInside = false;     // the press was inside the range
    bool pg_RangeDown = false;      // a range press happened
    bool pg_ShiftExtend = false;    // Shift extension of the range
    bool pg_ExtendStart = false;    // the extension moves the start
    bool pg_ShiftSeen = false;      // Shift was held at some move since the press
    bool pg_FromRuler = false;      // the range drag started on a ruler
    int32_t pg_EdgeMode = 0;        // 0 edge and value, 1 edge only, 3 value only
    int32_t pg_LastPosition = 0;    // the drag's last position (samples)
    TrackDisplay* pg_RangeDisplay = nullptr;
    // Click detection.
    uint32_t pg_DownTime = 0;
    int32_t pg_DownX = 0, pg_DownY = 0, pg_DownPosition = 0;
    // CD track grab: the offset of the press from the range start.
    bool pg_CdGrab = false;
    int32_t pg_CdOffset = 0;
    int32_t pg_CdStart = 0;  // the grabbed track's start
    // Scroll bars: section (-1 none), vertical bar, kind (0 thumb, 1 left/top edge,
    // 2 right/bottom edge, 3 and 4 the edges with the right button), anchors.
    int32_t pg_ScrollSection = -1;
    bool pg_ScrollVertical = false;
    int32_t pg_ScrollKind = 0;
    int32_t pg_ScrollAnchorX = 0, pg_ScrollAnchorY = 0;
    int32_t pg_ScrollAnchorStart = 0, pg_ScrollAnchorEnd = 0;
    // The project the gesture started in.
    ProjektInfo* pg_Source = nullptr;
    // Scrubbing with the mouse.
    bool pg_ScrubInRange = false;
    bool pg_ScrubStarted = false;
    int32_t pg_ScrubOffset = 0;
    // The zoom mode's press, the object gesture's press, a track move.
    bool pg_ZoomGesture = false;
    bool pg_ObjectPending = false;
    bool pg_TrackMove = false;
    // A range dragged out of its window (left or right button); the right button's
    // press lay inside the range of a wave project.
    bool pg_DragOut = false;
    bool pg_RightInside = false;
    // Both buttons went down: the object editor opened; the releases do nothing more.
    bool pg_BothButtons = false;
};
PointerGestureState& PointerGesture();

// Key flags of the entry points: 1 left, 2 right, 4 Shift, 8 Ctrl (the message's).
// `display` is null for the arrangement; an embedded editor passes its own.
void ArrangementButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, TrackDisplay* display);
int ArrangementButtonUp(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, TrackDisplay* display);
void ArrangementPointerMove(ProjektInfo* pi, int32_t x, int32_t y, int shiftSincePress, uint32_t keys, int heldLongEnough,
                            int movedFarEnough, TrackDisplay* display);
int ArrangementDoubleClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
// Returns the vertical scroll bar's zone (1 + section) for the caller, 0x100 when
// the press was handled, 0 otherwise.
int ArrangementRightButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, int skipScrollBars);
void ArrangementRightButtonUp(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
// The view lost the capture: a track move and a range drag-out end without a drop.
void ArrangementCaptureLost(ProjektInfo* pi);

// The range gesture (y -1: a drag started on a ruler).
void RangeButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
void RangeButtonUp(ProjektInfo* pi, int32_t x, int32_t y);
void DragRange(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
// A body click outside the move zone in the universal mode: the cursor at the click
// on the clicked track.
void ClickInObjectBody(ProjektInfo* pi, int32_t x, int32_t y);
void DragMarker(ProjektInfo* pi, int32_t x, int32_t y, int movedFarEnough);
// Shift on a tempo marker: the tempo becomes the press tempo less a quarter beat per
// minute per pixel down, as long as it stays above 1.
void DragTempo(ProjektInfo* pi, int32_t y);
// The speed of mouse scrubbing from the pointer (kinds as the keyboard scrub's).
double ScrubSpeedAt(ProjektInfo* pi, int32_t x, int32_t kind);
void ScrubAtPointer(ProjektInfo* pi, int32_t x, int32_t y);

// The custom scroll bars: the press (1 when a bar took it), each move, the release.
int ScrollBarButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, bool right);
void DragScrollBar(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
void EndScrollBarDrag(ProjektInfo* pi);
// The time the last horizontal bar gesture ended (ms).
uint32_t LastScrollBarGestureEnd();

// The split percentage from a splitter drag to y; false when nothing changed.
bool DragSectionSplitter(ProjektInfo* pi, int32_t y);
// CD tracks: a Ctrl press in the upper half of the first track in the universal mode
// grabs the CD track under the pointer; the range becomes that CD track.
bool IsCdTrackGrab(ProjektInfo* pi, uint32_t keys, int32_t x, int32_t y);
bool GrabCdTrackRange(ProjektInfo* pi, int32_t position);

// A project's window went: the gesture, the repeat and the auto-scroll forget it.
void ForgetArrangementMouse(ProjektInfo* pi);
// Leaves a gesture of the project that waits for its second step (the zoom tool's
// press, a range armed for dragging out); true when one was pending.
bool CancelPendingMode(ProjektInfo* pi);

// Start-up: the object edits' range press and body click go to the range gesture.
void InstallArrangementMouseHooks();
