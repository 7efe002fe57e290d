// Slots, value mapping, gestures and drawing of the controller lane.
#include "midi/editor/widgets/CurveCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "midi/editor/MidiEditorManager.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/widgets/AlphaRecter.h"
#include "midi/editor/widgets/MidiEventText.h"

namespace {
// Shows and edits the note velocities, pitch bend, aftertouch and controller values of a MIDI
// buffer in up to four stacked slots. LayoutSlots turns events into points with a time span and a
// pixel extent, ClassifyPoints sorts them by selection state, and hit testing and Draw work from
// those lists. A press picks one gesture and opens an edit, moves write to the buffer or grow a
// band or line, and the release closes the edit and inserts a drawn line. Drags start from the
// values RebuildValueLists captured, so those lists must be current when a gesture begins.
bool CurveBipolar(int32_t kind) { return kind == kCurvePitchBend || kind == kCurveController + 10; }
// The cast truncates toward zero, so half a unit is added away from zero first: 2.5 becomes 3 and
// -2.5 becomes -3.
int32_t CurveRound(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }
}  // namespace

CCurveCtrl::CCurveCtrl(CMidiBuffer* buffer, MidiEditorView* view) : buffer_(buffer), view_(view) {
    const int32_t kinds[4] = {0, 1, 9, 12};
    for (int i = 0; i < 4; ++i) slots_[i].kind = kinds[i];
    line_.reserve(500);
}

CCurveCtrl::~CCurveCtrl() = default;

// Controller 10 is shown centred on zero although its data byte runs from 0 to 127; ValueOf adds
// the minimum of -64 when reading and WriteValue subtracts it again.
void CCurveCtrl::KindRange(int32_t kind, int32_t* minimum, int32_t* maximum) {
    if (kind == kCurveVelocity)
        *minimum = 1, *maximum = 127;
    else if (kind == kCurvePitchBend)
        *minimum = -8192, *maximum = 8191;
    else if (kind == kCurveController + 10)
        *minimum = -64, *maximum = 63;
    else
        *minimum = 0, *maximum = 127;
}

// The colours are kept by pointer, so the caller's object must outlive its use in Draw.
void CCurveCtrl::SetLayout(const pg::RECT& rect, const MidiEditorColours* colours) {
    SetRects(&rect, nullptr);
    colours_ = colours;
    LayoutSlots();
}

// The mask wraps the slot number into 0 to 3. A quiet change skips the layout, so the slot's
// points still describe the old kind until LayoutSlots runs again.
void CCurveCtrl::SetSlotKind(int slot, int32_t kind, bool quiet) {
    Slot& s = slots_[slot & 3];
    if (s.kind == kind) return;
    s.kind = kind;
    if (!quiet) LayoutSlots(), NotifyChanged();
}

void CCurveCtrl::SetSlotActive(int slot, bool active, bool quiet) {
    Slot& s = slots_[slot & 3];
    if ((s.active != 0) == active) return;
    s.active = active ? 1 : 0;
    if (!quiet) LayoutSlots(), NotifyChanged();
}

void CCurveCtrl::OnEventsChanged(int32_t, int32_t, uint32_t) {
    // While a gesture that hit the current or a selected point is running, the value lists stay
    // frozen. OnMouseMove adds the whole offset since the press to these values, so refreshing
    // them here would add the offset again on each move.
    if (!(gesture != kCurveNone && pointHitAtPress_)) RebuildValueLists();
    LayoutSlots();
    NotifyChanged();
}

// A selection change moves no event, so the points keep their times and extents and only their
// states and index lists are rebuilt.
void CCurveCtrl::OnSelectionChanged(int32_t, int32_t) {
    RebuildValueLists();
    ClassifyPoints();
    NotifyChanged();
}

double CCurveCtrl::TimeAt(int32_t x) const {
    // Time per pixel. The width is taken as at least 1 so that an empty box does not divide by
    // zero. With a view from 10 to 20 over 500 pixels, q is 0.02 and a pixel 50 to the right of
    // the box edge is time 11.
    const double q = (view_->end - view_->start) / std::max<int32_t>(1, box_.right - box_.left);
    return view_->start + (x - box_.left) * q;
}

int32_t CCurveCtrl::TimeToX(double t) const {
    const double q = (view_->end - view_->start) / std::max<int32_t>(1, box_.right - box_.left);
    if (q <= 0) return box_.left;
    // The small constant keeps a quotient that lands just below a whole pixel from being truncated
    // to the pixel before it.
    return static_cast<int32_t>(box_.left - view_->start / q + 0.0000001 + t / q);
}

// Maps a value to a height inside the slot, leaving a fixed margin at both ends. In a slot from 0
// to 107, controller value 0 lies at 105 and 127 at 5. Bipolar kinds keep 5 pixels free on each
// side, so in a slot from 0 to 110 the minimum lies at 105 and the maximum at 5.
double CCurveCtrl::ValueToY(int slot, double v) const {
    const Slot& s = slots_[slot & 3];
    const double T = s.rect.top, B = s.rect.bottom;
    int32_t mn, mx;
    KindRange(s.kind, &mn, &mx);
    if (s.kind == kCurveVelocity) return B - (B - T - 7) * v / 127 - 2;
    if (CurveBipolar(s.kind)) return B - (v - mn) / (mx - mn) * (B - T - 10) - 5;
    return B - (v - mn) / (mx - mn) * (B - T - 7) - 2;
}

// Exact inverse of ValueToY, so the margins in both must change together. The result is not
// limited to the kind's range; callers clamp it for heights in the margins or outside the slot.
double CCurveCtrl::YToValue(int slot, double y) const {
    const Slot& s = slots_[slot & 3];
    const double T = s.rect.top, B = s.rect.bottom;
    int32_t mn, mx;
    KindRange(s.kind, &mn, &mx);
    if (s.kind == kCurveVelocity) return (B - 2 - y) * 127 / (B - T - 7);
    if (CurveBipolar(s.kind)) return (B - 5 - y) * (mx - mn) / (B - T - 10) + mn;
    return (B - 2 - y) * (mx - mn) / (B - T - 7) + mn;
}

bool CCurveCtrl::Matches(const Slot& s, int32_t e) const {
    const uint8_t kind = buffer_->GetKind(e);
    switch (s.kind) {
    // A note-on with velocity 0 is a note-off in MIDI and has no velocity to show.
    case kCurveVelocity: return kind == 0x90 && buffer_->GetData2(e) != 0;
    case kCurvePitchBend: return kind == 0xE0;
    case kCurveAftertouch: return kind == 0xD0;
    default: return kind == 0xB0 && buffer_->GetData1(e) == s.kind - kCurveController;
    }
}

float CCurveCtrl::ValueOf(const Slot& s, int32_t e) const {
    int32_t mn, mx;
    KindRange(s.kind, &mn, &mx);
    switch (s.kind) {
    case kCurveVelocity: return buffer_->GetData2(e);
    // Pitch bend is 14 bits with data 2 as the high part: 64 and 0 give 0, 0 and 0 give -8192, 127
    // and 127 give 8191.
    case kCurvePitchBend: return static_cast<float>((buffer_->GetData2(e) - 64) * 128 + buffer_->GetData1(e));
    case kCurveAftertouch: return buffer_->GetData1(e);
    default: return static_cast<float>(buffer_->GetData2(e) + mn);
    }
}

// Reverse of ValueOf. The fraction is cut off toward zero before the clamp, so the data bytes stay
// within 0 to 127 whatever value comes in. A pitch bend of -1 becomes 8191, stored as 63 in data 2
// and 127 in data 1.
void CCurveCtrl::WriteValue(const Slot& s, int32_t e, double value) {
    int32_t mn, mx;
    KindRange(s.kind, &mn, &mx);
    const auto v = std::clamp(static_cast<int32_t>(value), mn, mx);
    switch (s.kind) {
    case kCurveVelocity: buffer_->SetData2(e, static_cast<uint8_t>(v)); break;
    case kCurvePitchBend: {
        const int32_t r = v + 8192;
        buffer_->SetData2(e, static_cast<uint8_t>(r / 128));
        buffer_->SetData1(e, static_cast<uint8_t>(r % 128));
        break;
    }
    case kCurveAftertouch: buffer_->SetData1(e, static_cast<uint8_t>(v)); break;
    default: buffer_->SetData2(e, static_cast<uint8_t>(v - mn)); break;
    }
}

// An event is filtered when its channel's bit is set in the hidden mask or when a track filter
// other than -1 names a different source track. Without a manager nothing is filtered.
bool CCurveCtrl::Filtered(int32_t e) const {
    if (!manager_) return false;
    return (manager_->hiddenChannels & (1u << (buffer_->GetChannel(e) & 15))) ||
           (manager_->trackFilter != -1 && manager_->trackFilter != buffer_->GetSourceTrack(e));
}

void CCurveCtrl::AddPoint(Slot& s, int slot, int32_t e) {
    // With keys highlighted, only the velocities of those keys become points at all, so the others
    // can be neither drawn nor edited.
    if (s.kind == kCurveVelocity && manager_ && !manager_->highlightedKeys.empty() &&
        !manager_->highlightedKeys.count(buffer_->GetData1(e)))
        return;
    CurvePoint p;
    p.event = e;
    p.time = buffer_->GetPosition(e);
    // Provisional end. For the step kinds the next point of the slot extends it to its own time,
    // so values at 1.0 and 2.5 give a first step that lasts until 2.5. Velocity keeps this short
    // span and is drawn and hit by a fixed pixel width instead.
    p.end = p.time + 0.01;
    p.value = ValueOf(s, e);
    p.isVelocity = s.kind == kCurveVelocity;
    const double y = ValueToY(slot, p.value);
    p.top = static_cast<int32_t>(y);
    p.bottom = s.rect.bottom + 1;
    // Bipolar bars grow from the slot's centre line, upward for positive values and downward for
    // negative ones. At least one pixel of height is kept so that a value of zero still has a bar.
    if (CurveBipolar(s.kind)) {
        const int32_t centre = s.rect.top + (s.rect.bottom - s.rect.top) / 2;
        p.top = std::min(centre, static_cast<int32_t>(y));
        p.bottom = std::max(centre, static_cast<int32_t>(y));
        if (p.bottom - p.top < 1) p.bottom = p.top + 1;
    }
    const bool hide = GetMidiEditorPrefs().MidiEditorFlags & MEF_HIDE_FILTERED;
    const auto index = static_cast<int32_t>(s.points.size());
    if (e == buffer_->Current()) {
        p.state = 2;
        currentSlot_ = slot, currentPoint_ = index;
    } else if (buffer_->IsSelected(e)) {
        p.state = 1;
        s.selectedPoints.push_back(index);
    } else if (Filtered(e)) {
        // Hidden, a filtered point is neither drawn nor hit, but its time still ends
        // the step of the value before it.
        p.state = 3;
        if (!hide) s.otherPoints.push_back(index);
    } else {
        s.otherPoints.push_back(index);
    }
    if (!p.isVelocity && !s.points.empty()) s.points.back().end = std::max(s.points.back().end, p.time);
    s.points.push_back(p);
}

// Divides the box among the active slots and rebuilds their points from the whole buffer. It
// discards the point vectors, so no reference or index into them may be held across a call.
void CCurveCtrl::LayoutSlots() {
    int n = 0;
    for (const Slot& s : slots_) n += s.active ? 1 : 0;
    const int32_t h = n ? (box_.bottom - box_.top) / n : 0;
    int k = 0;
    for (Slot& s : slots_) {
        s.points.clear(), s.selectedPoints.clear(), s.otherPoints.clear();
        if (!s.active) {
            s.rect = pg::RECT{-1, -1, -1, -1};
            continue;
        }
        // The last slot takes the rounding remainder: 100 pixels over three slots give 33, 33 and
        // 34.
        s.rect = pg::RECT{box_.left, box_.top + k * h, box_.right, k == n - 1 ? box_.bottom : box_.top + (k + 1) * h};
        ++k;
    }
    currentSlot_ = currentPoint_ = -1;
    if (!buffer_) return;
    for (int32_t e = 0; e < buffer_->Count(); ++e)
        for (int i = 0; i < 4; ++i)
            if (slots_[i].active && Matches(slots_[i], e)) {
                AddPoint(slots_[i], i, e);
                // An event goes to the first active slot that matches it, so of two active slots
                // with the same kind only the first is filled. RebuildValueLists follows the same
                // rule, which keeps points and values in the same slot.
                break;
            }
    for (Slot& s : slots_)
        if (s.active && s.kind != kCurveVelocity && !s.points.empty()) s.points.back().end = std::max(s.points.back().end, view_->end);
    ClassifyPoints();
}

// Renews states and index lists without adding or removing points. References into a slot's points
// therefore survive a selection change, which OnLButtonDown relies on when it reads a point after
// selecting it. The current event is kept out of both index lists and is found through
// currentSlot_ and currentPoint_.
void CCurveCtrl::ClassifyPoints() {
    const bool hide = GetMidiEditorPrefs().MidiEditorFlags & MEF_HIDE_FILTERED;
    currentSlot_ = currentPoint_ = -1;
    for (int i = 0; i < 4; ++i) {
        Slot& s = slots_[i];
        s.selectedPoints.clear(), s.otherPoints.clear();
        for (size_t k = 0; k < s.points.size(); ++k) {
            CurvePoint& p = s.points[k];
            const auto idx = static_cast<int32_t>(k);
            if (p.event == buffer_->Current()) {
                p.state = 2;
                currentSlot_ = i, currentPoint_ = idx;
            } else if (buffer_->IsSelected(p.event)) {
                p.state = 1;
                s.selectedPoints.push_back(idx);
            } else if (Filtered(p.event)) {
                if (!hide) p.state = 3, s.otherPoints.push_back(idx);
            } else {
                p.state = 0;
                s.otherPoints.push_back(idx);
            }
        }
    }
}

// Captures the present value of each selected event under the slot that shows it. These are the
// starting values from which a drag computes its results.
void CCurveCtrl::RebuildValueLists() {
    for (Slot& s : slots_) s.values.clear();
    std::vector<int32_t> selected;
    buffer_->GetSelectedIndices(&selected);
    for (int32_t e : selected)
        for (Slot& s : slots_)
            if (s.active && Matches(s, e)) {
                s.values.push_back({e, ValueOf(s, e)});
                break;
            }
}

int CCurveCtrl::SlotAt(int32_t x, int32_t y) const {
    for (int i = 0; i < 4; ++i) {
        const pg::RECT& r = slots_[i].rect;
        // Right and bottom edges are exclusive, so the boundary row between two slots belongs to
        // the lower one.
        if (slots_[i].active && x >= r.left && x < r.right && y >= r.top && y < r.bottom) return i;
    }
    return -1;
}

// Returns 0 when the time is outside the point's span, 3 when it is inside but the height misses
// the bar, 1 on the handle and 2 on the rest of the bar. Callers that want a real hit must test
// for 1 or 2, since 3 is also nonzero.
int CCurveCtrl::HitPoint(const Slot&, const CurvePoint& p, double time, int32_t y) const {
    const double q = (view_->end - view_->start) / std::max<int32_t>(1, box_.right - box_.left);
    // Five pixels expressed as time, the same width Draw gives a velocity bar.
    const double spanEnd = p.isVelocity ? p.time + 5 * q : p.end;
    if (time < p.time || time > spanEnd) return 0;
    if (y < p.top || y > p.bottom) return 3;
    // The handle is a fifth of the bar at its value end, at most 20 pixels. A bar from 40 to 90
    // has its handle from 40 to 50; a negative bipolar value has it at the bottom, where that bar
    // ends.
    const double u = std::min(0.2 * (p.bottom - p.top), 20.0);
    const bool negBipolar = p.value < 0 && !p.isVelocity;
    const bool inHandle = negBipolar ? (y >= static_cast<int32_t>(p.bottom - u) && y <= p.bottom)
                                     : (y >= p.top && y <= static_cast<int32_t>(p.top + u));
    return inHandle ? 1 : 2;
}

int CCurveCtrl::OnLButtonDown(uint32_t flags, int32_t x, int32_t y) {
    // A second press during a gesture is swallowed before it can change any state, so BeginEdit is
    // not called twice for one release.
    if (gesture != kCurveNone) return 1;
    ctrlAtPress_ = (flags & kMkControl) ? 1 : 0;
    pointHitAtPress_ = 0;
    gestureSlot_ = SlotAt(x, y);
    if (gestureSlot_ < 0 || !manager_) return 0;
    Slot& s = slots_[gestureSlot_];
    lastX_ = x, lastY_ = pressY_ = y;
    pressTime_ = TimeAt(x);
    manager_->BeginEdit();
    const int32_t tool = MidiEditorGetCurveTool();
    if (tool == kCurveToolDraw)
        gesture = s.kind == kCurveVelocity ? kCurvePaint : kCurveLine;
    else if (tool == kCurveToolSelect)
        gesture = kCurveBand;
    else
        gesture = kCurvePaint;
    hit_ = 0, moved_ = 0;
    const bool ctrl = flags & kMkControl;
    // Hits are looked for in the current point first, then the selected ones, then the rest.
    // Pressing a selected point keeps the selection so that the whole group can be dragged, while
    // pressing an unselected one replaces the selection, or adds to it with Ctrl.
    if (tool != kCurveToolDraw) {
        int h = 0;
        if (currentSlot_ == gestureSlot_ && currentPoint_ >= 0) {
            h = HitPoint(s, s.points[static_cast<size_t>(currentPoint_)], pressTime_, y);
            if (h == 1 || h == 2) startValue_ = s.points[static_cast<size_t>(currentPoint_)].value, hit_ = pointHitAtPress_ = 1;
        }
        for (size_t k = 0; !hit_ && k < s.selectedPoints.size(); ++k) {
            const CurvePoint& p = s.points[static_cast<size_t>(s.selectedPoints[k])];
            if (p.time < view_->start) continue;
            h = HitPoint(s, p, pressTime_, y);
            if (h == 1 || h == 2) {
                buffer_->SetCurrentEvent(p.event);
                startValue_ = p.value;
                hit_ = pointHitAtPress_ = 1;
            }
        }
        for (size_t k = 0; !hit_ && k < s.otherPoints.size(); ++k) {
            const CurvePoint& p = s.points[static_cast<size_t>(s.otherPoints[k])];
            if (p.state == 3) continue;
            h = HitPoint(s, p, pressTime_, y);
            if (h != 1 && h != 2) continue;
            // The selection before the press is recorded now, because Select changes it below.
            // With Ctrl a later band keeps these points selected even where it does not cover
            // them.
            for (CurvePoint& o : s.points) o.initiallySelected = ctrl ? (o.state == 1 || o.state == 2) : 0;
            buffer_->BeginSelectionChange();
            if (!ctrl) buffer_->SelectNone();
            buffer_->Select(p.event, true);
            const int32_t partner = buffer_->FindPartner(p.event);
            if (partner >= 0) buffer_->Select(partner, true);
            buffer_->SetCurrentEvent(p.event);
            buffer_->EndSelectionChange(nullptr);
            // The drag works on the value lists, which must include the point just selected.
            RebuildValueLists();
            startValue_ = p.value;
            // A velocity bar is five pixels wide on screen, but its stored span is only 0.01.
            // Starting the band at the note's own time keeps the pressed note inside it even when
            // the press was near the bar's right side.
            if (s.kind == kCurveVelocity) pressTime_ = std::min(p.time, pressTime_);
            hit_ = 1;
        }
        if (hit_ && h == 1) gesture = kCurveDrag;
        else if (hit_ && h == 2) gesture = kCurveBand;
        // A press on a value's handle puts the pointer on the value: the drag starts from it.
        if (hit_ && h == 1) manager_->MovePointerTo(x, static_cast<int32_t>(ValueToY(gestureSlot_, startValue_)));
    }
    if (gesture == kCurvePaint && !hit_) {
        buffer_->BeginChange();
        // Works on a copy, since writing values can lead to a change notice, and LayoutSlots
        // empties the vector it would be iterating.
        for (const CurvePoint& p : std::vector<CurvePoint>(s.points)) {
            if (p.time > pressTime_) break;
            if (p.time < view_->start || p.state == 3) continue;
            // A result of 3 counts here as well: a press above or below a bar sets the value as
            // long as its time lies within the point's span.
            if (HitPoint(s, p, pressTime_, y)) {
                int32_t mn, mx;
                KindRange(s.kind, &mn, &mx);
                WriteValue(s, p.event, std::clamp(YToValue(gestureSlot_, y), double(mn), double(mx)));
            }
        }
        buffer_->EndChange();
    }
    if (!hit_ && gesture == kCurveBand) {
        for (CurvePoint& o : s.points) o.initiallySelected = ctrl ? (o.state == 1 || o.state == 2) : 0;
        if (!ctrl) buffer_->SelectNone();
    }
    // The height is held inside the slot so that a pointer leaving it cannot bend the line beyond
    // the value range.
    if (gesture == kCurveLine) line_.push_back({pressTime_, std::clamp<int32_t>(y, s.rect.top, s.rect.bottom)});
    // The gesture's cursor.
    SetCursorOf(gesture == kCurveDrag    ? kCursorSizeNS
                : gesture == kCurvePaint ? (tool == kCurveToolDraw ? kCursorPencil : kCursorCross)
                : gesture == kCurveLine  ? kCursorPencil
                                         : kCursorNormal);
    return 1;
}

// Without a gesture: the tool's cursor, and over a value the double arrow on its handle
// or the arrow on its bar (not with the Draw tool).
void CCurveCtrl::HoverCursor(int32_t x, int32_t y) {
    const int32_t tool = MidiEditorGetCurveTool();
    int32_t c = tool == kCurveToolModify ? kCursorCross : tool == kCurveToolSelect ? kCursorNormal : kCursorPencil;
    const int slot = SlotAt(x, y);
    if (tool != kCurveToolDraw && slot >= 0) {
        const Slot& s = slots_[slot];
        const double t = TimeAt(x);
        int h = 0;
        // Points are tried in the same order as in OnLButtonDown, so the cursor announces the
        // gesture that a press would start.
        if (currentSlot_ == slot && currentPoint_ >= 0) h = HitPoint(s, s.points[static_cast<size_t>(currentPoint_)], t, y);
        for (size_t k = 0; h != 1 && h != 2 && k < s.selectedPoints.size(); ++k)
            h = HitPoint(s, s.points[static_cast<size_t>(s.selectedPoints[k])], t, y);
        for (size_t k = 0; h != 1 && h != 2 && k < s.otherPoints.size(); ++k) {
            const CurvePoint& p = s.points[static_cast<size_t>(s.otherPoints[k])];
            if (p.state != 3) h = HitPoint(s, p, t, y);
        }
        if (h == 1) c = kCursorSizeNS;
        else if (h == 2) c = kCursorNormal;
    }
    SetCursorOf(c);
}

int CCurveCtrl::OnMouseMove(uint32_t flags, int32_t x, int32_t y) {
    if (gesture == kCurveNone || gestureSlot_ < 0) {
        if (!visible || !Inside(x, y)) return 0;
        HoverCursor(x, y);
        return 1;
    }
    Slot& s = slots_[gestureSlot_];
    const bool changed = x != lastX_ || y != lastY_;
    // Set even when the position is unchanged. OnLButtonUp treats the gesture as a plain click
    // only while this is still 0.
    moved_ = 1;
    const double t = TimeAt(x);
    int32_t mn, mx;
    KindRange(s.kind, &mn, &mx);
    switch (gesture) {
    case kCurveBand:
        if (!changed) break;
        bandStart_ = std::min(pressTime_, t), bandEnd_ = std::max(pressTime_, t);
        bandTop_ = std::min(pressY_, std::clamp<int32_t>(y, s.rect.top, s.rect.bottom));
        bandBottom_ = std::max(pressY_, std::clamp<int32_t>(y, s.rect.top, s.rect.bottom));
        buffer_->BeginSelectionChange();
        for (const CurvePoint& p : s.points) {
            if (p.state == 3) continue;
            // The band selects by time alone; the pointer's height plays no part, and Draw
            // accordingly shows the band over the full slot height.
            const bool in = p.end >= bandStart_ && p.time <= bandEnd_;
            buffer_->Select(p.event, in || p.initiallySelected);
        }
        buffer_->EndSelectionChange(nullptr);
        NotifyChanged();
        break;
    case kCurveDrag: {
        const double vy = s.kind == kCurveVelocity || !CurveBipolar(s.kind)
                              ? (s.kind == kCurveVelocity ? 1 : mn) + (s.rect.bottom - 2 - y) * 127.0 / (s.rect.bottom - s.rect.top - 7)
                              : YToValue(gestureSlot_, y);
        // Offset from the value at the press. In a controller slot from 0 to 107, value 64 lies at
        // height 54, which reads back as 64, so the offset there is 0; height 44 reads as 77 and
        // raises each captured value by 13.
        const int32_t d = static_cast<int32_t>(vy) - static_cast<int32_t>(startValue_);
        buffer_->BeginChange();
        for (const Slot::Value& v : s.values) {
            double nv;
            // The keys are read on each move, so the mode can change in mid-drag. Shift gives all
            // values the pointer's value. Ctrl scales them by the distance from the press, where
            // half the slot height upward doubles a value and the same distance downward makes it
            // 0: in a slot 100 high, 25 pixels up turns 40 into 60. Without a key they shift
            // together and keep their differences until one reaches a limit.
            if (flags & kMkShift)
                nv = static_cast<int32_t>(vy);
            else if (flags & kMkControl)
                nv = static_cast<int32_t>(((pressY_ - y) / static_cast<double>((s.rect.bottom - s.rect.top) / 2) + 1) * v.value);
            else
                nv = static_cast<int32_t>(d + v.value);
            WriteValue(s, v.event, std::clamp(nv, double(mn), double(mx)));
        }
        buffer_->EndChange();
        break;
    }
    case kCurvePaint: {
        if (!changed) break;
        double t0 = TimeAt(lastX_), t1 = t;
        int32_t y0 = lastY_, y1 = y;
        // A stroke to the left is turned round together with its heights, so the overlap test and
        // the interpolation can assume rising time.
        if (t0 > t1) std::swap(t0, t1), std::swap(y0, y1);
        const double q = (view_->end - view_->start) / std::max<int32_t>(1, box_.right - box_.left);
        buffer_->BeginChange();
        for (const CurvePoint& p : std::vector<CurvePoint>(s.points)) {
            if (p.time < view_->start || p.state == 3) continue;
            const double spanEnd = p.isVelocity ? p.time + 5 * q : p.end;
            if (p.time <= t1 && spanEnd >= t0) {
                double ys = y;
                // A stroke at least as long as the point's span sets the value from the stroke's
                // height at the middle of the span, so a fast move leaves a slope and not a single
                // level. From time 1, height 100 to time 2, height 60, a point spanning 1.4 to 1.6
                // gets height 80. A shorter stroke uses the pointer's height directly.
                if (t1 - t0 > 0 && t1 - t0 >= spanEnd - p.time) {
                    const double mid = (p.time + spanEnd) / 2;
                    ys = y0 + (y1 - y0) * std::clamp((mid - t0) / (t1 - t0), 0.0, 1.0);
                }
                WriteValue(s, p.event, std::clamp(YToValue(gestureSlot_, ys), double(mn), double(mx)));
            }
            if (spanEnd > t1) break;
        }
        buffer_->EndChange();
        break;
    }
    case kCurveLine:
        if (!changed) break;
        // Moving back erases the line down to the pointer, and moving on appends to it. The
        // records therefore stay in time order, which the release needs for its time range and its
        // segments.
        if (x < lastX_)
            while (!line_.empty() && line_.back().time > t) line_.pop_back();
        else
            line_.push_back({t, std::clamp<int32_t>(y, s.rect.top, s.rect.bottom)});
        NotifyChanged();
        break;
    default: break;
    }
    lastX_ = x, lastY_ = y;
    return 1;
}

// Adds one event of the gesture slot's kind on the manager's channel and source for new events.
// gestureSlot_ must name a slot of a kind other than velocity; a failed AddEvent leaves nothing to
// fill in.
void CCurveCtrl::InsertEvent(double time, double value, bool select) {
    const Slot& s = slots_[gestureSlot_];
    const uint8_t c = manager_ ? manager_->newChannel : 0;
    const auto src = static_cast<uint8_t>(manager_ ? manager_->newSource : 0);
    const int32_t e = buffer_->AddEvent(time, src);
    if (e < 0) return;
    const uint8_t status = s.kind == kCurvePitchBend ? 0xE0 : s.kind == kCurveAftertouch ? 0xD0 : 0xB0;
    buffer_->SetStatus(e, static_cast<uint8_t>(status + (c & 15)));
    if (status == 0xB0) buffer_->SetData1(e, static_cast<uint8_t>(s.kind - kCurveController));
    WriteValue(s, e, value);
    if (select) {
        buffer_->SelectNone();
        buffer_->Select(e, true);
        buffer_->SetCurrentEvent(e);
    }
}

int CCurveCtrl::OnLButtonUp(uint32_t, int32_t, int32_t y) {
    if (gesture == kCurveNone) return 0;
    // A Ctrl-click on the bar of a point that was already selected takes it out of the selection.
    // The press had made that point current, so Current names it; its partner is removed as well,
    // since the two are selected together.
    if (gesture == kCurveBand && hit_ && ctrlAtPress_ && pointHitAtPress_ && !moved_) {
        const int32_t cur = buffer_->Current();
        if (cur >= 0) {
            buffer_->Select(cur, false);
            const int32_t partner = buffer_->FindPartner(cur);
            if (partner >= 0) buffer_->Select(partner, false);
        }
    }
    if (manager_) manager_->EndEdit();
    if (gesture == kCurveLine && gestureSlot_ >= 0) {
        const Slot& s = slots_[gestureSlot_];
        int32_t mn, mx;
        KindRange(s.kind, &mn, &mx);
        const auto valueAt = [&](double yy) {
            // Rounded to whole values so that the comparison below sees a change only when the
            // stored value would differ.
            return static_cast<double>(CurveRound(std::clamp(YToValue(gestureSlot_, yy), double(mn), double(mx))));
        };
        if (line_.size() < 2) {
            // A click without movement inserts one selected event. A line rubbed out to fewer than
            // two records inserts nothing.
            if (!moved_) {
                buffer_->BeginChange();
                InsertEvent(pressTime_, valueAt(y), true);
                buffer_->EndChange();
            }
        } else {
            buffer_->BeginChange();
            const uint8_t status = s.kind == kCurvePitchBend ? 0xE0 : s.kind == kCurveAftertouch ? 0xD0 : 0xB0;
            const uint8_t c = manager_ ? manager_->newChannel : 0;
            const double from = line_.front().time, to = line_.back().time;
            // Clears earlier events of the same kind and channel, and for controllers the same
            // number, from the drawn time range so that they do not mix with the new ones. Running
            // backward keeps the indices still to be visited valid after a deletion.
            for (int32_t e = buffer_->Count() - 1; e >= 0; --e) {
                const double p = buffer_->GetPosition(e);
                if (p < from || p > to || buffer_->GetKind(e) != status || buffer_->GetChannel(e) != c) continue;
                if (status == 0xB0 && buffer_->GetData1(e) != s.kind - kCurveController) continue;
                buffer_->DeleteEvent(e);
            }
            LineRecord start = line_.front();
            double previous = -1;
            for (size_t k = 1; k < line_.size(); ++k) {
                const LineRecord& r = line_[k];
                // Records too close to the segment's start are passed over while the start stays
                // put, which merges short moves. With records at 0, 0.01 and 0.05 the second is
                // skipped, and the segment from 0 to 0.05 is sampled at 0, 0.02 and 0.04.
                if (r.time - start.time <= 0.02) continue;
                for (double t = start.time; t < r.time; t += 0.02) {
                    const double yy = start.y + (r.y - start.y) * (t - start.time) / (r.time - start.time);
                    const double v = valueAt(yy);
                    // Repeated values are left out, so a controller line held level at 64 writes
                    // one event and not one for every 0.02 of time.
                    if (v != previous) InsertEvent(t, v, false);
                    previous = v;
                }
                start = r;
            }
            buffer_->EndChange();
        }
    }
    line_.clear();
    // A zero end time tells Draw that there is no band to show.
    bandStart_ = bandEnd_ = 0;
    gesture = kCurveNone;
    hit_ = 0;
    // The gesture may have changed values while the lists were frozen, so they are captured again
    // for the next drag.
    RebuildValueLists();
    NotifyChanged();
    return 1;
}

int CCurveCtrl::OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) {
    const int slot = SlotAt(x, y);
    if (slot < 0) return 0;
    const Slot& s = slots_[slot];
    const double t = TimeAt(x);
    // Bars of a chord lie on one another: the current point is taken before a selected
    // one, a selected one before the others.
    const CurvePoint* chosen = nullptr;
    for (int wanted : {2, 1, 0}) {
        for (const CurvePoint& p : s.points)
            if (p.state == wanted && HitPoint(s, p, t, y) == 2) {
                chosen = &p;
                break;
            }
        if (chosen) break;
    }
    if (chosen) {
        const CurvePoint& p = *chosen;
        buffer_->BeginSelectionChange();
        if (!(flags & kMkControl)) buffer_->SelectNone();
        buffer_->Select(p.event, true);
        const int32_t partner = buffer_->FindPartner(p.event);
        if (partner >= 0) buffer_->Select(partner, true);
        buffer_->SetCurrentEvent(p.event);
        buffer_->EndSelectionChange(nullptr);
    }
    return 1;
}

void CCurveCtrl::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    if (!target || !colours_ || !manager_) return;
    if (clip && (clip->right <= box_.left || clip->left >= box_.right || clip->bottom <= box_.top || clip->top >= box_.bottom))
        return;
    const int tm = manager_->trackMode;
    target->FillRect(box_, colours_->Set(tm, kCurveBackground));
    std::vector<int32_t> beats, bars;
    if (context_) BuildBeatGrid(&beats, &bars, box_.left, box_.right, view_->start, view_->end, context_);
    DrawBeatGrid(beats, bars, target, box_, colours_, tm, false);
    pg::HDC dc = target->dc();
    // Saved state is restored at the end, which removes the clipping to the box. The early returns
    // all come before this point, so the pair stays balanced.
    dc->SaveDC();
    dc->IntersectClipRect(box_.left, box_.top, box_.right, box_.bottom);
    for (int i = 0; i < 4; ++i) {
        const Slot& s = slots_[i];
        if (!s.active) continue;
        const auto drawBar = [&](const CurvePoint& p, bool outline) {
            // The last value of a slot lasts to the lane's right edge.
            const bool last = !p.isVelocity && &p == &s.points.back();
            if (p.time >= view_->end || (p.end < view_->start && !last)) return;
            const int32_t x0 = TimeToX(p.time);
            const int32_t x1 = p.isVelocity ? x0 + 5 : last ? box_.right : std::max(x0 + 1, TimeToX(p.end));
            pg::RECT r{std::max<int32_t>(x0, s.rect.left), std::max<int32_t>(p.top, s.rect.top),
                       std::min<int32_t>(x1, s.rect.right), std::min<int32_t>(p.bottom, s.rect.bottom)};
            if (r.right <= r.left || r.bottom <= r.top) return;
            const int state = p.state == 3 ? kStateFiltered : p.state == 2 ? kStateCur : p.state == 1 ? kStateSel : kStateUnsel;
            if (!outline) {
                const int v = static_cast<int>(p.value);
                int idx = v;
                // Maps a centred value to a colour index by its distance from zero: -64 gives 127,
                // 63 gives 125 and 0 gives 0. Pitch bend is folded the same way and divided by
                // 128, so -8192 also ends at 127.
                if (s.kind == kCurveController + 10) idx = std::max(0, 2 * std::abs(v) - 1);
                if (s.kind == kCurvePitchBend) idx = std::max(0, 2 * std::abs(v) - 1) / 128;
                target->FillRect(r, colours_->Velocity(state, idx));
                return;
            }
            const pg::COLORREF frame = colours_->c[kColNoteFrame + 2 * state];
            // The solid edge marks the value's end of the bar, at the top for positive and at the
            // bottom for negative values; zero gets none.
            if (p.value > 0 || (p.value >= 0 && !CurveBipolar(s.kind) && p.value != 0))
                target->FillRect({r.left, r.top, r.right, r.top + 1}, frame);
            else if (p.value < 0)
                target->FillRect({r.left, r.bottom - 1, r.right, r.bottom}, frame);
            if (!p.isVelocity && r.right - r.left > 3) {
                pg::HPEN pen = pg::CreatePen(pg::PS_DOT, 1, frame);
                target->DrawEdges(r, 1 | 4, pen);
                pg::DeleteObject(pen);
            }
        };
        // All fills come before all outlines, so that an overlapping bar does not cover another's
        // edge. Within each pass the selected points follow the others and the current one comes
        // last, which leaves it on top.
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t k : s.otherPoints) drawBar(s.points[static_cast<size_t>(k)], pass == 1);
            for (int32_t k : s.selectedPoints) drawBar(s.points[static_cast<size_t>(k)], pass == 1);
            if (currentSlot_ == i && currentPoint_ >= 0) drawBar(s.points[static_cast<size_t>(currentPoint_)], pass == 1);
        }
        if (gesture == kCurveLine && gestureSlot_ == i && s.kind != kCurveVelocity && !line_.empty()) {
            std::vector<pg::POINT> pts;
            for (const LineRecord& r : line_)
                pts.push_back({TimeToX(r.time), std::clamp<int32_t>(r.y, s.rect.top + 1, s.rect.bottom - 2)});
            pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 3, pg::RGB(30, 200, 30));
            pg::HPEN old = dc->SelectObject(pen);
            dc->Polyline(pts.data(), static_cast<int>(pts.size()));
            // The pen must be out of the DC before it can be deleted; the label font below is
            // handled the same way.
            dc->SelectObject(old);
            pg::DeleteObject(pen);
        }
        char label[64];
        if (s.kind == kCurveVelocity)
            std::snprintf(label, sizeof label, "Velocity");
        else if (s.kind == kCurvePitchBend)
            std::snprintf(label, sizeof label, "Pitchbend");
        else if (s.kind == kCurveAftertouch)
            std::snprintf(label, sizeof label, "Aftertouch");
        else
            std::snprintf(label, sizeof label, "Ctrl %2d %s", s.kind - kCurveController, ControllerName(s.kind - kCurveController));
        pg::HFONT font = pg::CreateFont(14, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        pg::HFONT oldFont = dc->SelectObject(font);
        dc->SetBkMode(pg::TRANSPARENT);
        dc->SetTextColor(colours_->c[kColSlotLabel + (tm % 3)]);
        pg::RECT lr{s.rect.left + 5, s.rect.top, s.rect.left + 200, std::min<int32_t>(s.rect.bottom, s.rect.top + 20)};
        dc->DrawText(label, -1, &lr, pg::DT_LEFT | pg::DT_VCENTER | pg::DT_SINGLELINE);
        dc->SelectObject(oldFont);
        pg::DeleteObject(font);
        target->FrameRect(s.rect, pg::RGB(30, 30, 30));
        if (CurveBipolar(s.kind)) {
            pg::HPEN pen = pg::CreatePen(pg::PS_DOT, 1, pg::RGB(120, 120, 120));
            const int32_t mid = s.rect.top + (s.rect.bottom - s.rect.top) / 2;
            target->DrawLine({s.rect.left, mid, s.rect.right, mid}, pen);
            pg::DeleteObject(pen);
        }
    }
    // The slot index outlives the gesture, so the end time is what decides whether a band is
    // shown.
    if (bandEnd_ > 0 && gestureSlot_ >= 0) {
        const pg::RECT& sr = slots_[gestureSlot_].rect;
        pg::RECT b{std::clamp<int32_t>(TimeToX(bandStart_), box_.left, box_.right),
                   gesture == kCurveBand ? sr.top : bandTop_,
                   std::clamp<int32_t>(TimeToX(bandEnd_), box_.left, box_.right),
                   gesture == kCurveBand ? sr.bottom : bandBottom_};
        // When blending is switched off or unavailable the band still shows as its frame alone.
        if (alphaDrawing && LoadAlphaBlend()) {
            AlphaRecter a(LoadAlphaBlend(), target);
            a.Fill(b, colours_->Set(tm, kLasso), static_cast<int32_t>(colours_->Set(tm, kLassoAlpha)));
        }
        target->FrameRect(b, colours_->Set(tm, kSelRect));
    }
    dc->RestoreDC(-1);
}
