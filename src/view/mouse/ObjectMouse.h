// Mouse editing of objects in the arrangement: what a press grabbed (an object's
// body, one of its handles or its lock button), the drag steps with snapping, the
// fine mode and the locks, and the release that records one undo step.
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "platform/win/frame/Frame.h"

// Key bits of the mouse messages.
constexpr uint32_t MOUSE_LEFT = 0x1, MOUSE_RIGHT = 0x2, MOUSE_SHIFT = 0x4, MOUSE_CTRL = 0x8;

// What the rest of the program provides to the mouse edits; any entry may be empty.
struct ObjectMouseHooks {
    // A text in the status bar's first pane. Empty: nothing is shown.
    void (*setStatusText)(const char* text) = nullptr;
    // The stereo-on-mono hint of the status bar, shown once until cleared. Empty: nothing.
    void (*showStereoConflict)() = nullptr;
    void (*clearStereoConflict)() = nullptr;
    // The large time display's caption names the object time (1) or its title again (0).
    // Empty: the caption stays.
    void (*showObjectTimeCaption)(int on) = nullptr;
    // Opens the object editor on an object. Empty: nothing opens.
    void (*openObjectEditor)(ProjektInfo* pi, int32_t track, PlayListEntry* object) = nullptr;
    // Opens the MIDI editor on a MIDI object. Empty: nothing opens.
    void (*openMidiEditor)(ProjektInfo* pi, PlayListEntry* object, int32_t track) = nullptr;
    // Opens an object's source wave project at the object's span. Empty: nothing opens.
    void (*openObjectSource)(ProjektInfo* pi, PlayListEntry* object, int32_t track) = nullptr;
    // The view's range drag from a press (upper half in the universal mode). Empty: 0.
    int (*beginRangeDrag)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) = nullptr;
    // A body click outside the move zone in the universal mode: cursor and range at
    // the click. Empty: nothing.
    void (*clickInObjectBody)(ProjektInfo* pi, int32_t x, int32_t y) = nullptr;
    // A range dragged out of the arrangement over a screen point: 1 (the cursor set)
    // when a manager window lies there. Empty: 0.
    int (*isPointOverManager)(ProjektInfo* pi, int32_t x, int32_t y) = nullptr;
};
ObjectMouseHooks& GetObjectMouseHooks();

// The move-zone setting (0 to 4; 0 the whole body moves).
int32_t& MoveZoneSetting();
// The document commands 33346 (0), 33348 (1), 33347 (2), 33349 (3) and 33350 (4) set
// the move zone; false for other commands. The update check marks the current zone.
bool MoveZoneCommand(plat::win::UINT id, int code, plat::win::CmdUI* ui);
// Option "EnableRippleForChangeEnd": an end trim carries the following material.
bool& EnableRippleForChangeEnd();
// Whether the classic mouse mode is on.
bool ClassicMouseMode();

int IsAddToSelectionKey(uint32_t keys);
int IsObjectClick(ProjektInfo* pi, uint32_t keys);
int IsInMoveZone(ProjektInfo* pi, const TrackDisplay* td, PlayListEntry* o, int32_t x, int32_t y);
int IsRangeClick(ProjektInfo* pi, int32_t track, const TrackDisplay* td, PlayListEntry* o, int32_t x, int32_t y);
// Whether a point lies in a track's range zone: always in the range mouse mode, the
// upper half of the track in the universal mode, never otherwise.
inline int IsRangeZoneAt(ProjektInfo* pi, const TrackDisplay* td, int32_t y) {
    return IsRangeClick(pi, 0, td, nullptr, 0, y);
}
// Whether a point on an object lies in its grab zone (by the move-zone setting).
inline int IsObjectGrabZone(ProjektInfo* pi, const TrackDisplay* td, PlayListEntry* o, int32_t x, int32_t y) {
    return IsInMoveZone(pi, td, o, x, y);
}
int IsUpperHalfCtrlClick(ProjektInfo* pi, uint32_t keys, int32_t x, int32_t y);
int DrawWhileDragging(ProjektInfo* pi);
// The hit code (0 nothing, 1 body, 2 start, 3 end, 4 fade-in, 5 fade-out, 6 fade-in
// offset, 7 fade-out offset, 8 volume, 9 lock button; 0x20 added in the crossfade
// overlap with the predecessor).
int HitTestObjectHandles(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, int32_t section,
                         PlayListEntry* o, int32_t x, int32_t y, int32_t position);
void HighlightSelectedObjects(ProjektInfo* pi, int drawOutlines);
void DrawObjectFrames(ProjektInfo* pi, PlayListEntry* o, int32_t firstTrack, int32_t trackCount, plat::gfx::HDC dc);
int SelectObjectsBetween(ProjektInfo* pi, PlayListEntry* o, int32_t trackIndex);
int CheckStereoOnMonoTracks(ProjektInfo* source, ProjektInfo* target, int32_t trackOffset);

// The mouse entry points of the arrangement (x, y in view pixels).
int BeginObjectDrag(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
void DragObjects(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, int delayPassed, int delayOrDistancePassed);
void EndObjectDrag(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys);
