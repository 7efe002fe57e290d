// The MIDI editor's controller lane: up to four slots below the note grid, each
// showing note velocities, pitch bend, channel aftertouch or one controller as bars,
// edited by selecting, dragging values, painting over them or drawing a new line.
#pragma once

#include <cstdint>
#include <vector>

#include "midi/editor/MidiBuffer.h"
#include "midi/editor/MidiEditorManager.h"
#include "midi/editor/widgets/DrumWidgets.h"
#include "midi/editor/widgets/EditorView.h"

// Declares the control that shows and edits the lane's event values. Changes reach it three ways:
// the mouse and key handlers of CDrumControl, the event and selection callbacks of
// CMidiBufListener, and OnChange, which places the slots again. Each of the four slots holds its
// own kind, rectangle and points, while the gesture state is shared by all four, so one gesture
// runs at a time. The manager and the context start null and come through setters after
// construction.
class MidiEditorManager;
struct MidiEditorSession;

// Plain numbers, not bit flags: kCurveDrag (3) contains the bit of kCurveBand (2), so test with ==
// and not with &.
enum CurveGesture : uint32_t { kCurveNone = 0, kCurveBand = 2, kCurveDrag = 3, kCurvePaint = 5, kCurveLine = 6 };
// Slot kinds: 0 velocity, 1 pitch bend, 2 channel aftertouch, 3 + n controller n.
constexpr int32_t kCurveVelocity = 0, kCurvePitchBend = 1, kCurveAftertouch = 2, kCurveController = 3;
// Curve tools (the setting "MidiCurveTool").
constexpr int32_t kCurveToolModify = 0, kCurveToolDraw = 1, kCurveToolSelect = 4;

struct CurvePoint {
    int32_t top = 0, bottom = 0;
    double time = 0, end = 0;
    int32_t state = 0;  // 0 normal, 1 selected, 2 current, 3 filtered
    float value = 0;
    // -1 until the point is tied to an event index.
    int32_t event = -1;
    uint8_t isVelocity = 0, initiallySelected = 0;
};

class CCurveCtrl : public CDrumControl, public CMidiBufListener, public f_C_l {
public:
    CCurveCtrl(CMidiBuffer* buffer, MidiEditorView* view);
    ~CCurveCtrl() override;

    void SetLayout(const pg::RECT& rect, const MidiEditorColours* colours);
    void SetManager(MidiEditorManager* manager) { manager_ = manager; }
    void SetContext(MidiEditorSession* context) { context_ = context; }
    void SetSlotKind(int slot, int32_t kind, bool quiet);
    void SetSlotActive(int slot, bool active, bool quiet);
    // The index is masked, so it wraps instead of leaving the array: 4 reads slot 0 and -1 reads
    // slot 3.
    int32_t SlotKind(int slot) const { return slots_[slot & 3].kind; }
    const pg::RECT& SlotRect(int slot) const { return slots_[slot & 3].rect; }
    // Hands out the slot's own list and not a copy, so references to its elements do not outlive a
    // rebuild of the points.
    const std::vector<CurvePoint>& Points(int slot) const { return slots_[slot & 3].points; }

    void OnEventsChanged(int32_t first, int32_t last, uint32_t flags) override;
    void OnSelectionChanged(int32_t first, int32_t last) override;
    // Filter and option changes lay the slots out again.
    void OnChange(uint32_t) override {
        // The layout comes before the notice, so that listeners which repaint find the new
        // rectangles.
        LayoutSlots();
        NotifyChanged();
    }

    int OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
    int OnLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
    int OnMouseMove(uint32_t flags, int32_t x, int32_t y) override;
    // The cursor over the lane while no gesture runs.
    void HoverCursor(int32_t x, int32_t y);

    // Claims a key only while a drag runs with hit_ set. A 1 makes CCompoundCtrl stop offering the
    // key to later children; a 0 lets it pass on.
    int OnKeyDown(uint32_t, uint32_t, uint32_t) override { return gesture == kCurveDrag && hit_ ? 1 : 0; }
    void Draw(CDrumBitmap* target, const pg::RECT* clip) override;

    void LayoutSlots();
    int32_t TimeToX(double t) const;
    // Value <-> y inside a slot.
    double ValueToY(int slot, double v) const;
    double YToValue(int slot, double y) const;
    static void KindRange(int32_t kind, int32_t* minimum, int32_t* maximum);

    uint32_t gesture = kCurveNone;
    bool alphaDrawing = false;

private:
    struct Slot {
        int32_t kind = 0;
        uint8_t active = 0;
        // All -1 until the slot is given a place.
        pg::RECT rect{-1, -1, -1, -1};
        std::vector<CurvePoint> points;
        std::vector<int32_t> selectedPoints, otherPoints;
        struct Value {
            int32_t event;
            float value;
        };
        std::vector<Value> values;
    };
    // Pairs a time with a pixel row: the time holds through horizontal scrolling, while the row
    // fits only the slot's present place and height.
    struct LineRecord {
        double time;
        int32_t y;
    };
    double TimeAt(int32_t x) const;
    int SlotAt(int32_t x, int32_t y) const;
    bool Matches(const Slot& s, int32_t event) const;
    float ValueOf(const Slot& s, int32_t event) const;
    void WriteValue(const Slot& s, int32_t event, double value);
    bool Filtered(int32_t event) const;
    void AddPoint(Slot& s, int slot, int32_t event);
    void ClassifyPoints();
    void RebuildValueLists();
    int HitPoint(const Slot& s, const CurvePoint& p, double time, int32_t y) const;
    void InsertEvent(double time, double value, bool select);

    CMidiBuffer* buffer_;
    MidiEditorView* view_;
    MidiEditorManager* manager_ = nullptr;
    MidiEditorSession* context_ = nullptr;
    const MidiEditorColours* colours_ = nullptr;
    Slot slots_[4];
    // -1 stands for no slot and no point.
    int32_t currentSlot_ = -1, currentPoint_ = -1;
    int32_t lastX_ = 0, lastY_ = 0, pressY_ = 0;
    double pressTime_ = 0;
    double bandStart_ = 0, bandEnd_ = 0;
    int32_t bandTop_ = 0, bandBottom_ = 0;
    uint8_t ctrlAtPress_ = 0, pointHitAtPress_ = 0;
    int32_t gestureSlot_ = -1;
    // Starts at 127, the top of the 7-bit MIDI value range.
    float startValue_ = 127.0f;
    uint8_t hit_ = 0, moved_ = 0;
    std::vector<LineRecord> line_;
};
