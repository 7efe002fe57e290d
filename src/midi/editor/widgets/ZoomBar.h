// The MIDI editor's zoom bars: a scroll bar whose thumb is the visible part of a range
// (time in quarter notes, or pitch 0..128 counted from the top). Dragging an end of
// the thumb zooms, dragging its middle scrolls, a click beside it pages; the bar writes
// the view record it is attached to and reads it back when the view changes elsewhere.
#pragma once

#include <functional>

#include "midi/editor/widgets/DrumWidgets.h"
#include "midi/editor/widgets/EditorView.h"

class ZoomControl : public CDrumControl {
public:
    explicit ZoomControl(bool vertical) : vertical_(vertical) {}
    int Create(CDrumBitmap* passive, CDrumBitmap* active, int normalCursor, int hoverCursor, int pressedCursor,
               const pg::RECT* box, const pg::RECT* second) override;
    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    int OnKeyDown(uint32_t, uint32_t, uint32_t) override { return 0; }
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;

    void SetRange(double minimum, double maximum, bool resetVisible);
    void Attach(MidiEditorView* view, double extent, double minimum, bool reversed);
    void SyncFromView();
    // Direction 1 back, 5 forward, by a fraction of the visible length.
    void Page(int direction, double fraction);

    int ThumbPosition() const { return thumbPos_; }
    int ThumbLength() const { return thumbLen_; }
    double VisibleStart() const { return visStart_; }
    double VisibleLength() const { return visLen_; }
    int DragMode() const { return drag_; }
    // Moves the mouse pointer onto a dragged end (screen coordinates of a bar point);
    // installed by the window that shows the editor.
    std::function<void(int32_t x, int32_t y)> movePointer;
    int resizeCursor = kCursorHover;

private:
    int Pos(int32_t x, int32_t y) const { return vertical_ ? y : x; }
    int TrackEnd() const { return trackStart_ + trackLen_; }
    void ReadView();
    void WriteView();
    void ThumbFromValues(bool notifyValue);
    void ValuesFromThumb(bool notifyValue, bool keepLength);
    void Clamp();

    bool vertical_;
    MidiEditorView* view_ = nullptr;
    int trackStart_ = 0, trackLen_ = 1;
    int thumbPos_ = 0, thumbLen_ = 20;
    double minimum_ = 0, extent_ = 1.0, visStart_ = 0, visLen_ = 1.0, unitsPerPixel_ = 1.0;
    bool reversed_ = false;
    int drag_ = 0, grab_ = 0;
    bool armed_ = false;
};
