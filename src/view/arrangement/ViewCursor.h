// The mouse cursor of the arrangement view: chosen by what lies under the pointer
// (section splitter, ruler marks, track borders, object handles, curve points,
// scroll-bar sliders) and by the mouse mode.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// What running gestures the cursor choice reads; set by the code that runs them.
struct ViewCursorState {
    bool tracksDraggedBetweenWindows = false;  // tracks dragged to another project window
    bool trackDisplayDrag = false;              // a drag inside a track display runs
    bool curveEditRunning = false;              // a curve point edit runs
    bool keyboardScrub = false;                 // keyboard scrubbing runs
    bool shuttlePlayback = false;               // ... in the shuttle playback mode
    double playbackSpeed = 1.0;                 // the shuttle's speed (negative: backwards)
    int32_t scrollDragKind = 0;                 // a scroll-bar slider drag: 0 none, 1 move, 2/3 its ends
};
ViewCursorState& GetViewCursorState();

// The track whose head zone lies under a point (at least 3 pixels left of its display,
// 3 pixels of vertical tolerance), or -1; *border: the track whose top lies within 3
// pixels, or the next one within 3 pixels below the bottom, else -1.
int32_t TrackHeadFromPoint(ProjektInfo* pi, int32_t x, int32_t y, int32_t* track, int32_t* section, int32_t* border);

// Cursor results besides resource ids: the framework's cursor, or leave it as it is.
constexpr int kCursorFramework = 0, kCursorUnchanged = -1;
// The cursor for a client point of a project's view (x, y as the view has them; in
// vertical orientation exchanged first): a program cursor resource id, one of the
// system sizing cursors (IDC_SIZEWE, IDC_SIZENS), kCursorFramework or kCursorUnchanged.
// sectionBottom: the bottom edge of section 0 (the splitter), sectionCount its count.
int ChooseViewCursor(ProjektInfo* pi, int32_t x, int32_t y, int32_t sectionBottom, int32_t sectionCount);
// Sets the chosen cursor; false when the framework's cursor applies.
bool SetViewCursor(int cursor);

// The view's set-cursor message (the mouse message that caused it): moves the hover
// text along on a mouse move and sets the cursor; false when the framework's applies.
class CQor4View;
bool OnViewSetCursor(CQor4View* view, uint32_t mouseMsg);
