// The note area's gestures, keys, commands and drawing.
#include "midi/editor/widgets/NoteGrid.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "midi/editor/DrumMap.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/QuantizeGrid.h"
#include "midi/editor/widgets/AlphaRecter.h"
#include "midi/editor/widgets/KeybCtrl.h"

namespace {
// Turns mouse and key input in the note lane into edits of the note list, and paints the lane.
// Press fills the shared hit record through HitTest, lets Classify choose a gesture from tool,
// modifiers and the spot on the note, and opens the edit brackets. OnMouseMove carries the gesture
// on from the last time and row, AutoScroll replays it while the pointer is outside, and Release
// closes what Press opened. Notes does the actual changes; view_ gives the visible times, in
// quarter notes, and keyboard_ the row rectangles. SetManager has to run before SetContext, which
// loads the notes from the manager's buffer.
constexpr double kGridNewNoteMin = 0.03125;
constexpr int32_t kGridVkLeft = 0x25, kGridVkUp = 0x26, kGridVkRight = 0x27, kGridVkDown = 0x28;

struct MidiPrefsFlagsView {
    uint32_t flags;
    int32_t tool;
};
// Reads the preferences afresh at each call, so a changed option or tool counts from the next
// question on, even in the middle of a gesture.
MidiPrefsFlagsView GridFlags() { return {GetMidiEditorPrefs().MidiEditorFlags, GetMidiEditorPrefs().MidiEditorTool}; }
}  // namespace

// One pattern list shared by all lanes. The constructor below puts in a first entry when the list
// is empty, which is what allows Press and CreatePatternFromSelection to call front() without a
// test.
std::vector<NotePattern>& PatternStore() {
    static std::vector<NotePattern> store;
    return store;
}

CDrumGUI::CDrumGUI(MidiEditorView* view) : view_(view) {
    Notes.AddListener(this);
    if (PatternStore().empty()) PatternStore().emplace_back();
}

CDrumGUI::~CDrumGUI() = default;

void CDrumGUI::SetLayout(const pg::RECT& rect, const MidiEditorColours* colours) {
    SetRects(&rect, nullptr);
    colours_ = colours;
}

void CDrumGUI::SetManager(MidiEditorManager* manager, KeybCtrl* keyboard) {
    manager_ = manager;
    keyboard_ = keyboard;
    if (manager_) Notes.Attach(&manager_->buffer, &manager_->quantize, manager_);
}

void CDrumGUI::SetContext(MidiEditorSession* context) {
    context_ = context;
    if (context_ && context_->project && manager_) {
        // Passes the whole buffer as changed, so the rows are built from every event. For an empty
        // buffer the range is 0 to -1.
        Notes.OnEventsChanged(0, manager_->buffer.Count() - 1, kMidiChangeOrder);
        Invalidate();
    }
}

// ---------------------------------------------------------------- geometry

int32_t CDrumGUI::HighRow() const { return keyboard_ ? keyboard_->TopKey() : 127; }
int32_t CDrumGUI::LowRow() const { return keyboard_ ? keyboard_->BottomKey() : 0; }

bool CDrumGUI::Snap() const { return (GridFlags().flags & MEF_GRID_ACTIVE) != 0; }

// Converts a pixel to a time. With a view of 0 to 8 over 400 pixels one pixel is 0.02, so 100
// pixels into the lane gives 2.0. Pixels left of the lane give the view start, but the right side
// is not limited, so callers that need a visible time clamp x first. The width is taken as at
// least 1 to avoid dividing by zero.
double CDrumGUI::TimeAt(int32_t x) const {
    const double q = (view_->end - view_->start) / std::max<int32_t>(1, box_.right - box_.left);
    return std::max(view_->start, view_->start + (x - box_.left) * q);
}

int32_t CDrumGUI::TimeToX(double t) const {
    const double q = (view_->end - view_->start) / std::max<int32_t>(1, box_.right - box_.left);
    // -1 means "not visible". The view end itself counts as outside, so a caller has to replace
    // the -1 with a lane edge before using it as a coordinate.
    if (t < view_->start || t >= view_->end || q <= 0) return -1;
    // The tiny addition keeps a quotient such as 99.99999999 from being cut to pixel 99 when the
    // time belongs to pixel 100.
    return static_cast<int32_t>((t - view_->start) / q + box_.left + 0.0000001);
}

// Rows count upwards while y grows downwards, so a point above the lane gives the highest row and
// one below gives the lowest. A y that no row rectangle covers also ends at the lowest row.
int32_t CDrumGUI::RowAt(int32_t y) const {
    if (!keyboard_) return 0;
    if (y < box_.top) return HighRow();
    if (y >= box_.bottom) return LowRow();
    for (int32_t r = LowRow(); r <= HighRow(); ++r) {
        const pg::RECT& rr = keyboard_->RowRect(r);
        if (y >= rr.top && y < rr.bottom) return r;
    }
    return LowRow();
}

// Returns 255, which is no valid row, when there is no view or keyboard; HitTest tests for it.
// Unlike RowAt it limits by the outer row rectangles instead of the lane's box.
int32_t CDrumGUI::ClampedRowAt(int32_t y) const {
    if (!view_ || !keyboard_) return 255;
    if (y <= keyboard_->RowRect(HighRow()).top) return HighRow();
    if (y >= keyboard_->RowRect(LowRow()).bottom) return LowRow();
    return RowAt(y);
}

bool CDrumGUI::TallRows() const {
    if (!manager_) return false;
    const uint32_t f = GridFlags().flags;
    const bool on = manager_->trackMode == 0 ? (f & MEF_VALUE_BARS_MATRIX) != 0
                    : manager_->trackMode == 1 ? (f & MEF_VALUE_BARS_CELL) != 0 : false;
    const auto rows = static_cast<int32_t>(std::ceil(view_->topPitch - view_->bottomPitch));
    // Integer division decides: 480 pixels over 40 rows give 12 and are not tall, over 36 rows
    // they give 13 and are. Only then do HitTest and the velocity gesture read a velocity from the
    // pointer's height.
    return on && rows > 0 && (box_.bottom - box_.top) / rows > 12;
}

int32_t CDrumGUI::VelocityAt(int32_t y, int32_t row) const {
    const pg::RECT& r = keyboard_->RowRect(row);
    // The lowest 5 pixels of a row are a base that adds no velocity. For a row from 100 to 120, y
    // 105 gives 10 * 128 / 15, so 85; y 115 gives 0 and is raised to 1; y 100 gives 128 and is
    // lowered to 127.
    const double v = (r.bottom - y - 5) * 128.0 / std::max(1, static_cast<int>(r.bottom - r.top - 5));
    if (v < 1) return 1;
    if (v > 127) return 127;
    return static_cast<int32_t>(v);
}

// Windows mouse flags have no bit for Alt, so that one comes from altDown_, which OnKeyDown and
// OnKeyUp maintain.
uint32_t CDrumGUI::Modifiers(uint32_t flags) const {
    uint32_t m = 0;
    if (flags & kMkShift) m |= kModShift;
    if (altDown_) m |= kModAlt;
    if (flags & kMkControl) m |= kModCtrl;
    if (flags & kMkRButton) m |= kModRight;
    if (flags & kMkLButton) m |= kModLeft;
    return m;
}

// Gathers what later steps compare against: press point, time, row, snapped time and the note
// found there. It changes no note and no selection, which lets ClassifyAt use it for mere
// hovering.
void CDrumGUI::HitTest(GridHit* h, int32_t x, int32_t y) {
    h->pressX = h->x = x;
    h->pressY = h->y = y;
    h->time = h->lastTime = TimeAt(x);
    h->row = static_cast<uint32_t>(RowAt(y));
    h->clampedRow = ClampedRowAt(y);
    h->lastVelocityDelta = -1;
    h->quartersPerPixel = (view_->end - view_->start) / std::max<int32_t>(1, box_.right - box_.left);
    h->timeMoved = h->copied = h->pitchMoved = 0;
    const bool global = !manager_ || manager_->mode == 0;
    const int32_t row = static_cast<int32_t>(h->row);
    double s = Notes.SnapPosition(h->time, row, global);
    // Takes the grid point at or before the pointer instead of the nearest one. With a raster of 1
    // and a press at 2.7 that snaps to 3, the second call snaps 2 and the result is 2, so a drawn
    // note starts in the cell that was clicked.
    if (s > h->time) s = Notes.SnapPosition(s - Notes.RasterStep(row, global), row, global);
    // A grid point before the permitted start moves up by one raster step.
    if (manager_ && s < manager_->GetViewStart()) s += Notes.RasterStep(row, global);
    h->snapped = s;
    h->offset = s - h->time;
    const int32_t defVel = std::clamp(GetMidiEditorPrefs().DefOnVelocity, 1, 127);
    if (h->clampedRow == 255) {
        h->velocity = static_cast<uint8_t>(defVel);
        h->note = nullptr;
    } else {
        const bool tall = TallRows();
        h->velocity = static_cast<uint8_t>(tall ? VelocityAt(y, row) : defVel);
        h->note = Notes.FindNoteAt(h->time, row, tall ? VelocityAt(y, row) : 0, true);
    }
    // Remembers the state before Press alters the selection. Press needs it to keep a group
    // together, Release to tell a Ctrl click on a note that was already selected.
    h->wasSelected = h->note && (h->note->flags & 1) ? 1 : 0;
}

// Decides in a fixed order: the right button first, then empty space by tool, then the erase and
// velocity tools, and last the zones of the note. The row rectangle is used only after TallRows
// has said yes.
uint32_t CDrumGUI::Classify(const GridHit& h, uint32_t m) const {
    const int32_t tool = GridFlags().tool;
    if (m & kModByRight) return tool == kToolMagnifier ? kGestZoomOut : kGestEraseRight;
    if (!h.note) {
        switch (tool) {
        case kToolSelect: return kGestBand;
        case kToolDraw: return kGestDraw;
        case kToolErase: return kGestErase;
        case kToolDrum: return kGestDrum;
        case kToolPattern: return kGestPattern;
        case kToolVelocity: return kGestBand;
        case kToolMagnifier: return kGestZoomBand;
        default: return kGestNone;
        }
    }
    if (tool == kToolErase) return kGestErase;
    if (tool == kToolVelocity) return kGestVelocity;
    const MidiNote* n = h.note;
    const double end = Notes.DisplayEnd(n);
    const double L = end - n->start;
    uint32_t g;
    // The first third changes the start. For a note from 4 to 7 that is any time before 5.
    if (n->start + L / 3 > h.time)
        g = kGestTime;
    else if (manager_ && manager_->trackMode == 1)
        g = kGestPitch;
    else {
        // The end zone is at most ten pixels and at most a third of the note, so short notes keep
        // a middle part. For the note from 4 to 7 at 0.02 per pixel it begins at 6.8; between 5
        // and 6.8 the pitch is changed.
        const double a = std::min(L / 3, 10 * h.quartersPerPixel);
        g = h.time > end - a ? kGestEnd : kGestPitch;
    }
    if (TallRows() && (g == kGestTime || g == kGestPitch || g == kGestEnd) && manager_ && manager_->trackMode <= 1) {
        const pg::RECT& r = keyboard_->RowRect(static_cast<int32_t>(h.row));
        // The upper edge of the velocity bar is a handle 5 pixels high that takes precedence over
        // the zones. With a row from 100 to 120 and velocity 64, y0 is 107 and the handle covers y
        // 107 to 112.
        const auto y0 = static_cast<int32_t>(r.bottom - (r.bottom - r.top - 5) * n->velocity / 128.0 - 5);
        if (y0 <= h.y && h.y <= std::min<int32_t>(y0 + 5, r.bottom - 1)) return kGestVelocity;
    }
    if (g == kGestTime || g == kGestPitch) {
        const bool zones = !(GridFlags().flags & MEF_NO_ZONES);
        // Without zones a note is moved freely and Alt or Shift narrows that to time or pitch.
        // With zones the place on the note decides, and Alt widens it to a free move. The end and
        // velocity gestures are not affected.
        if (!zones) {
            g = kGestMove;
            if (m & kModAlt) g = kGestTime;
            if (m & kModShift) g = kGestPitch;
        } else if (m & kModAlt) {
            g = kGestMove;
        }
    }
    return g;
}

uint32_t CDrumGUI::ClassifyAt(int32_t x, int32_t y, uint32_t modifiers) {
    // A separate record is used so that hovering does not overwrite hit, which holds the state of
    // the last press.
    GridHit h;
    HitTest(&h, x, y);
    return Classify(h, modifiers);
}

// ---------------------------------------------------------------- gestures

void CDrumGUI::SelectOnly(MidiNote* note) {
    // With a null note the selection is left empty and the two calls that name a note are skipped.
    Notes.ClearSelection(true);
    if (note) {
        Notes.SelectNote(note);
        Notes.SetCurrentNote(note);
    }
    Notes.UpdateSelectionBounds();
}

void CDrumGUI::PlayOne(const MidiNote* note) {
    if (!manager_ || !note) return;
    std::vector<MidiNote> list{*note};
    manager_->PlayNotes(list);
}

// Starts a gesture and reports whether the press was used. A second button during a running
// gesture is swallowed with 1, so the first gesture keeps its state; 0 means the lane had no use
// for the press.
int CDrumGUI::Press(uint32_t flags, int32_t x, int32_t y, bool right) {
    if (gesture != kGestNone) return 1;
    if (!manager_ || !context_ || !context_->project || !keyboard_) return 0;
    if (!Inside(x, y)) return 0;
    // Has to come before HitTest, which already asks Notes for snapped positions.
    Notes.SetSnapEnabled(Snap());
    buttonDown_ = 1;
    moved_ = 0;
    HitTest(&hit, x, y);
    hit.copy = (flags & kMkControl) ? 1 : 0;
    const uint32_t m = Modifiers(flags) | (right ? kModByRight : kModByLeft);
    gesture = Classify(hit, m);
    const bool ctrl = flags & kMkControl, shift = flags & kMkShift;
    CMidiBuffer& buf = manager_->buffer;
    buf.BeginChange();
    if (gesture == kGestNone || gesture == kGestBand) {
        if (ctrl)
            Notes.KeepSelection();
        else
            Notes.ClearSelection(true);
    } else if (gesture == kGestDraw || gesture == kGestPattern || gesture == kGestDrum) {
        Notes.ClearSelection(true);
    } else if (gesture >= kGestMove && gesture <= kGestEnd) {
        // Pressing an unselected note replaces the selection, or joins it with Ctrl. An already
        // selected note leaves the selection alone, so a drag takes the whole group. The range
        // test above relies on the numeric order of the gesture constants.
        if (!hit.wasSelected) {
            if (!ctrl) Notes.ClearSelection(true);
            Notes.SelectNote(hit.note);
        }
    }
    if (gesture != kGestErase && gesture != kGestEraseRight) Notes.SetCurrentNote(hit.note);
    // Shift extends the selection over a rectangle: all rows between the last clicked note and
    // this one, and the times between their two starts. Minimum and maximum are taken because the
    // second click may lie earlier or lower.
    if (hit.note && shift && lastClickedValid_) {
        const int32_t r0 = Notes.RowOfPitch(lastClicked_.pitch), r1 = static_cast<int32_t>(hit.row);
        const double a = std::min(lastClicked_.start, hit.note->start), b = std::max(lastClicked_.start, hit.note->start);
        for (int32_t r = std::min(r0, r1); r <= std::max(r0, r1); ++r) Notes.SelectInRow(a, b, r);
    }
    // Kept as a copy and not as a pointer, because the note may be deleted before the next Shift
    // click.
    if (hit.note) lastClicked_ = *hit.note;
    lastClickedValid_ = hit.note != nullptr;
    Notes.UpdateSelectionBounds();
    buf.EndChange();

    // Opens the brackets that Release closes for the same gestures. The erase gestures open an
    // edit and then a touch inside it; the velocity gesture opens just the edit here and makes a
    // short touch at each change in OnMouseMove.
    switch (gesture) {
    case kGestVelocity: case kGestPattern: case kGestDrum: manager_->BeginEdit(); break;
    case kGestErase: case kGestEraseRight: manager_->BeginEdit(); Notes.BeginTouch(0, 127); break;
    case kGestDraw: case kGestMove: case kGestTime: case kGestPitch: case kGestEnd: Notes.BeginTouch(0, 127); break;
    case kGestZoomOut: manager_->ZoomHorizontal(true, true); manager_->ZoomVertical(true); break;
    default: break;
    }
    const bool global = manager_->mode == 0;
    const int32_t row = static_cast<int32_t>(hit.row);
    switch (gesture) {
    case kGestDraw: {
        const double ls = Notes.LengthStep(row, global) - 0.0002;
        // A new note is 0.0002 shorter than the length step, so it ends just before the next grid
        // point: a step of 0.25 gives 0.2498. With snapping off, or when the step falls below the
        // minimum, it is 0.03125 long.
        const double length = Snap() && ls >= kGridNewNoteMin ? ls : kGridNewNoteMin;
        newNote_ = Notes.AddNote(hit.snapped, hit.snapped + length, row, manager_->newChannel, hit.velocity,
                                 static_cast<uint8_t>(std::clamp(GetMidiEditorPrefs().DefOffRelease, 0, 127)),
                                 static_cast<uint8_t>(manager_->newSource), true);
        hit.note = newNote_;
        break;
    }
    case kGestVelocity:
        if (hit.note) {
            startVelocity_ = hit.note->velocity;
            Notes.SetSelectionProperty(5, 0, 1 | 2);
        } else {
            // The negative value tells OnMouseMove that there is no velocity to start from, so
            // moving the pointer changes nothing.
            startVelocity_ = -1;
        }
        break;
    case kGestEnd:
        if (hit.note) {
            // Scrolls a note end beyond the view into sight and then puts the press time on that
            // end. Later moves resize by t - hit.time, so this makes the end follow the pointer.
            // With a view of 0 to 8 and an end at 9, the view becomes 1 to 9.
            const double e = hit.note->end;
            if (e > view_->end) {
                const double d = e - view_->end;
                view_->start += d, view_->end += d;
                view_->changed = 1;
            }
            hit.time = e;
            hit.pressX = static_cast<int32_t>((e - view_->start) / hit.quartersPerPixel) + box_.left;
        }
        break;
    case kGestDrum: case kGestPattern:
        if (gesture == kGestDrum) {
            MakeStepPattern(&pattern_, Notes.RasterStep(row, global), Notes.LengthStep(row, global), 4);
            patternVelocity_ = TallRows() ? VelocityAt(y, row) : -1;
        } else {
            pattern_ = PatternStore().front();
            patternVelocity_ = -1;
        }
        // Paints the first piece at once, so a click without a drag already leaves notes.
        PaintPencil(hit.snapped, TimeAt(x), row);
        break;
    case kGestErase: case kGestEraseRight:
        if (hit.note) {
            // Alt, or an unselected note, limits the deletion to the note under the pointer;
            // otherwise the whole selection goes. The pointer is cleared afterwards because the
            // note it named no longer exists.
            if (altDown_ || !(hit.note->flags & 1))
                Notes.DeleteNote(hit.note);
            else
                Notes.DeleteSelection(-1.0);
            hit.note = nullptr;
        }
        break;
    case kGestMove: case kGestTime: case kGestPitch: {
        // Finds the outer edges of the selection, from which the limits of the drag are worked
        // out. The copy is taken now, before any move, and is pasted only once the pointer has
        // really left its place.
        double earliest = hit.note ? hit.note->start : hit.time;
        int32_t lowSel = 127, highSel = 0;
        for (const MidiNote* n : Notes.Selection()) {
            earliest = std::min(earliest, n->start);
            lowSel = std::min<int32_t>(lowSel, Notes.RowOfPitch(n->pitch));
            highSel = std::max<int32_t>(highSel, Notes.RowOfPitch(n->pitch));
        }
        copyAnchor_ = earliest;
        if (hit.copy) Notes.CopySelection();
        const MidiNote* cur = Notes.GetCurrentNote();
        const int32_t curRow = cur ? Notes.RowOfPitch(cur->pitch) : row;
        // The limits are rows of the pointer, not of the notes. With the current note on row 60
        // and a selection from row 55 to 64 they are 5 and 123: at 5 the lowest note is on row 0,
        // at 123 the highest is on row 127.
        hit.rowLow = curRow - lowSel;
        hit.rowHigh = curRow - highSel + 127;
        // The pointer time at which the earliest note reaches the start. Pressed at 5.5 with the
        // earliest note at 4 and a start of 0, it is 1.5, and moving by 1.5 - 5.5 puts that note
        // at 0.
        hit.timeLow = (hit.time - earliest) + std::max(manager_->GetViewStart(), 0.0);
        hit.timeHigh = 2147483647.0;
        break;
    }
    default: break;
    }
    hit.lastRow = row;
    // The band starts as the press point.
    bandRows_[0] = bandRows_[1] = static_cast<uint8_t>(row);
    bandStart_ = bandEnd_ = hit.time;
    SetGestureCursor(gesture);
    // A note deleted by the erase gestures is already cleared from hit, so it is not played.
    if (gesture != kGestPattern && hit.note && !(GridFlags().flags & MEF_NO_CLICK_PLAY)) PlayOne(hit.note);
    Invalidate();
    return 1;
}

void CDrumGUI::PaintPencil(double from, double to, int32_t row) {
    std::vector<MidiNote> created;
    // The press's snapped position goes along with each piece of the stroke, while from and to
    // change. The notes really created are collected so that just these are played.
    Notes.PaintPattern(from, to, row, pattern_, hit.snapped, &created, patternVelocity_);
    if (!created.empty() && manager_) manager_->PlayNotes(created);
}

void CDrumGUI::MovePitch(int32_t r) {
    if (r == hit.lastRow) return;
    hit.pitchMoved = 1;
    // Transposes by the difference to the previous row, because lastRow is renewed after each
    // mouse move. MoveTime works differently and hands over the distance from the press.
    Notes.TransposeSelection(r - hit.lastRow);
    if (hit.note) {
        // Plays a copy set to the pitch of the row under the pointer, so the note itself is not
        // altered for the sound.
        MidiNote copy = *hit.note;
        copy.pitch = static_cast<uint8_t>(Notes.PitchOfRow(r) & 127);
        PlayOne(&copy);
    }
}

void CDrumGUI::MoveTime(double t) {
    // Stops the pointer's time at the limits computed by Press, so the selection keeps its shape
    // at the edge instead of being squeezed.
    const double c = t > hit.timeHigh ? hit.timeHigh : t >= hit.timeLow ? t : hit.timeLow;
    if (c != hit.lastTime) {
        Notes.MoveSelection(c - hit.time);
        hit.timeMoved = 1;
    }
}

int CDrumGUI::OnMouseMove(uint32_t flags, int32_t x, int32_t y) {
    // Position and flags are stored before anything else, because AutoScroll repeats the move with
    // them and the key handlers ask for the cursor at this point.
    hit.x = x;
    hit.y = y;
    hit.flags = flags;
    moved_ = 1;
    if (!manager_ || !keyboard_) return 0;
    if (gesture == kGestNone) {
        if (!Inside(x, y)) return 0;
        SetGestureCursor(ClassifyAt(x, y, Modifiers(flags) | kModByLeft));
        return 1;
    }
    // Uses the scale taken at the press and not TimeAt, which would stop at the visible start. The
    // time may therefore lie outside the view, but not outside the manager's range. The scale
    // stays valid while AutoScroll shifts the view, since that keeps its width.
    double t = std::clamp(view_->start + (x - box_.left) * hit.quartersPerPixel, manager_->GetViewStart(),
                          manager_->GetViewEnd());
    int32_t r = ClampedRowAt(y);
    // The inner maximum keeps the upper limit from falling below the lower one, which std::clamp
    // requires.
    if (gesture == kGestMove || gesture == kGestPitch) r = std::clamp(r, hit.rowLow, std::max(hit.rowLow, hit.rowHigh));
    const bool zones = !(GridFlags().flags & MEF_NO_ZONES);
    // Alt holds the row during a drag. The pitch gesture is exempt, and so is a move while zones
    // are on, because there Alt is the key that turned the gesture into a free move. The lock also
    // stops vertical auto scrolling.
    if (altDown_ && gesture != kGestPitch && (gesture != kGestMove || !zones)) {
        r = hit.lastRow;
        rowLocked_ = 1;
    } else {
        rowLocked_ = 0;
    }
    const bool global = manager_->mode == 0;
    const int32_t hitRow = static_cast<int32_t>(hit.row);
    const double dt = hit.snapped - Notes.SnapPosition(t, hitRow, global);
    const int32_t dr = r - hitRow;
    // A Ctrl drag pastes its copy once, after the snapped time has changed by a raster step or the
    // row has changed. A plain Ctrl click therefore creates no notes.
    if ((gesture == kGestMove || gesture == kGestTime || gesture == kGestPitch) && hit.copy && !hit.copied &&
        (std::fabs(dt) >= Notes.RasterStep(hitRow, global) || dr != 0)) {
        hit.copied = 1;
        Notes.PasteSelection(copyAnchor_, false);
    }
    switch (gesture) {
    case kGestBand: {
        const int32_t cx = std::clamp<int32_t>(x, box_.left, box_.right - 1);
        const int32_t cy = std::clamp<int32_t>(y, box_.top, box_.bottom - 1);
        double a = hit.time, b = TimeAt(cx);
        int32_t ra = static_cast<int32_t>(hit.row), rb = ClampedRowAt(cy);
        // A band end outside the view has no pixel, so the -1 is replaced with the left or right
        // lane edge, depending on the side it lies on.
        const int32_t xa = TimeToX(a) < 0 ? (a < view_->start ? box_.left : box_.right) : TimeToX(a);
        const int32_t xb = TimeToX(b) < 0 ? (b < view_->start ? box_.left : box_.right) : TimeToX(b);
        const pg::RECT& startRow = keyboard_->RowRect(ra);
        // The band begins at the far edge of the first row, the bottom when dragging up and the
        // top otherwise, so that row is always covered in full.
        const int32_t ya = rb > ra ? startRow.bottom : startRow.top;
        bandRect = pg::RECT{std::min(xa, xb), std::min(ya, cy), std::max(xa, xb), std::max(ya, cy)};
        if (a > b) std::swap(a, b);
        const auto high = static_cast<uint8_t>(std::max(ra, rb)), low = static_cast<uint8_t>(std::min(ra, rb));
        manager_->buffer.BeginChange();
        // Compares with the previous band: notes are dropped when a side moved in and added when a
        // side moved out. Both can happen in one step when the pointer crosses the press point.
        // The change bracket surrounds both.
        if (high < bandRows_[0] || low > bandRows_[1] || a > bandStart_ || b < bandEnd_)
            Notes.DeselectOutside(low, high, a, b);
        if (high > bandRows_[0] || low < bandRows_[1] || a < bandStart_ || b > bandEnd_)
            for (int32_t row = low; row <= high; ++row) Notes.SelectInRow(a, b, row);
        Notes.UpdateSelectionBounds();
        manager_->buffer.EndChange();
        bandRows_[0] = high, bandRows_[1] = low, bandStart_ = a, bandEnd_ = b;
        Invalidate();
        break;
    }
    case kGestDraw:
        if (newNote_) {
            const double s = hit.snapped;
            // The snapped press time stays as one end of the note. With 2 as that time, dragging
            // to 3 gives 2 to 3 and dragging back to 1 gives 1 to 2.
            if (t >= s)
                Notes.SetNoteTimes(newNote_, s, t, true, 1);
            else
                Notes.SetNoteTimes(newNote_, t, s, true, 2);
        }
        break;
    case kGestMove:
        MovePitch(r);
        // A small tremble inside the same grid cell leaves the time alone. Once the notes have
        // moved, every further step counts, so they can also be brought back to their old place.
        if (hit.timeMoved || dt != 0) MoveTime(t);
        break;
    case kGestVelocity:
        if (startVelocity_ >= 0) {
            hit.note = nullptr;
            const bool shift = flags & kMkShift;
            int32_t n;
            // Without Shift the value is a change, with Shift a target. From velocity 80, ten
            // pixels up gives 10 or 90. In tall rows the pointer's height is itself the velocity,
            // so pointing at 100 gives 20 or 100.
            if (TallRows())
                n = VelocityAt(y, hitRow) - (shift ? 0 : startVelocity_);
            else
                n = (shift ? startVelocity_ : 0) + (hit.pressY - y);
            // Repeated moves with the same value would otherwise touch the notes and play the
            // sound again each time.
            if (n != hit.lastVelocityDelta) {
                Notes.BeginTouch(0, 127);
                Notes.SetSelectionProperty(5, n, shift ? 0 : 2);
                Notes.EndTouch();
                hit.lastVelocityDelta = n;
                PlayOne(Notes.GetCurrentNote());
            }
        }
        break;
    case kGestTime:
        if (hit.timeMoved || dt != 0) MoveTime(t);
        break;
    case kGestPitch: MovePitch(r); break;
    case kGestEnd:
        if (t != hit.time) {
            hit.timeMoved = 1;
            Notes.ResizeSelection(t - hit.time);
        }
        break;
    // Covers the stretch from the last point to this one, so notes between two mouse messages are
    // also removed when the pointer moves fast.
    case kGestErase: case kGestEraseRight: Notes.EraseNotes(hit.lastTime, t, hit.lastRow, r); break;
    case kGestPattern: case kGestDrum:
        if (gesture == kGestDrum && TallRows()) patternVelocity_ = VelocityAt(y, hitRow);
        if (t > hit.lastTime) {
            // The previous step painted up to and including its time: start just after it,
            // so a note on that boundary is not painted twice.
            PaintPencil(hit.lastTime + 1e-9, t, r);
        } else if (t < hit.lastTime) {
            // Moving backwards takes back part of the stroke: the selection is deleted from the
            // pointer's time on, after an empty list has been handed to the player.
            std::vector<MidiNote> none;
            manager_->PlayNotes(none);
            Notes.DeleteSelection(t);
        }
        break;
    case kGestZoomBand: {
        double a = hit.time, b = TimeAt(std::clamp<int32_t>(x, box_.left, box_.right - 1));
        const int32_t ra = static_cast<int32_t>(hit.row), rb = ClampedRowAt(y);
        const int32_t xa = TimeToX(a), xb = TimeToX(b);
        zoomRect = pg::RECT{std::min(xa, xb), std::min(hit.pressY, y), std::max(xa, xb), std::max(hit.pressY, y)};
        if (a > b) std::swap(a, b);
        // The band is just remembered here. Release reads it to set the view.
        zoomStart = a, zoomEnd = b;
        zoomRows[0] = static_cast<uint8_t>(std::max(ra, rb)), zoomRows[1] = static_cast<uint8_t>(std::min(ra, rb));
        Invalidate();
        break;
    }
    default: break;
    }
    // A note without valid noteOn and noteOff values is let go before Release can use the pointer.
    // The note being drawn is exempt.
    if ((gesture == kGestMove || gesture == kGestEnd) && hit.note && (hit.note->noteOn < 0 && hit.note->noteOff < 0 && hit.note != newNote_)) {
        hit.note = nullptr;
        Notes.ClearSelection(true);
    }
    // Leaving the lane arms AutoScroll. The velocity gesture does not, because its pointer may
    // travel outside merely to reach a higher or lower value.
    autoScrollArmed_ = Inside(x, y) || gesture == kGestVelocity ? 0 : 1;
    // Stored after the switch, since the gestures above still need the previous point to measure
    // their step.
    hit.lastTime = t;
    hit.lastRow = r;
    return 1;
}

void CDrumGUI::CompactDrumMap() {
    if (!manager_ || manager_->mode != 1 || !manager_->drumMap) return;
    // A shared map is edited through the track's own copy, which the view change makes.
    manager_->BeginViewChange(1);
    // The map is read after BeginViewChange, since that call may replace the manager's map with
    // the track's copy.
    DrumMap* map = manager_->drumMap;
    bool used[128] = {};
    for (int32_t r = 0; r < 128; ++r) used[r] = !Notes.Row(r).empty();
    int32_t i = 0;
    while (i < 128 && used[i]) ++i;
    for (int32_t j = 0; j < 128 && i < 128; ++j) {
        // Fills gaps from the bottom and keeps the order of the used rows. With rows 0, 3 and 5 in
        // use, row 3 goes to 1 and row 5 to 2. A used row at or below the gap is already in place.
        if (!used[j] || j <= i) continue;
        // Row i is empty: the entry of row j takes its place, the empty one goes to j.
        SwapDrumMapRows(map, i, j);
        used[i] = true, used[j] = false;
        while (i < 128 && used[i]) ++i;
    }
    // The notes take their new rows.
    Notes.OnEventsChanged(0, manager_->buffer.Count() - 1, kMidiChangeOrder);
    manager_->EndViewChange(0);
    Invalidate();
}

// Moves the view while the pointer is held outside the lane, then repeats the last mouse move.
// Does nothing without a gesture or when OnMouseMove has not armed it.
void CDrumGUI::AutoScroll() {
    if (!autoScrollArmed_ || gesture == kGestNone || !manager_) return;
    bool changed = false;
    const int32_t x = hit.x, y = hit.y;
    const int32_t dx = x >= box_.right ? x - box_.right : x < box_.left ? x - box_.left : 0;
    // The speed grows with the distance: 10 pixels outside scroll 25 pixels per call, and from 40
    // on it stays at 100. The view's width is kept.
    const int32_t p = std::clamp(static_cast<int32_t>(dx * 2.5), -100, 100);
    if (p != 0) {
        const double w = view_->end - view_->start;
        view_->start += p * hit.quartersPerPixel;
        view_->end = view_->start + w;
        changed = true;
    }
    // Drawing and time changes stay on their row, so vertical scrolling would have no use for
    // them.
    if (gesture != kGestDraw && gesture != kGestTime && !rowLocked_) {
        int32_t step = 0;
        if (y >= box_.bottom && view_->bottomPitch > 0) {
            const int32_t n = (y - box_.bottom) / 10;
            // One row per ten pixels outside, at least 1 and at most 5: 35 pixels give 3. The edge
            // is then rounded to a whole row. Scrolling up uses the same rule with negative steps,
            // so the subtraction below serves both.
            step = n > 5 ? 5 : n < 1 ? 1 : n;
            view_->bottomPitch = std::floor(view_->bottomPitch);
        } else if (y < box_.top && view_->topPitch < 127) {
            const int32_t n = (y - box_.top) / 10;
            step = n > -1 ? -1 : n < -5 ? -5 : n;
            view_->topPitch = std::ceil(view_->topPitch);
        }
        if (step != 0) {
            view_->bottomPitch -= static_cast<float>(step);
            view_->topPitch -= static_cast<float>(step);
            changed = true;
        }
    }
    if (!changed) return;
    view_->changed = 1;
    manager_->UpdateView(false);
    // The pointer has not moved, but its pixel now stands for another time or row, so the gesture
    // is carried on from the stored point.
    OnMouseMove(hit.flags, x, y);
}

int CDrumGUI::Release(uint32_t flags, int32_t, int32_t, bool right) {
    // The buttons are told apart here: the left one does not end a right-button erase, and the
    // right one ends just its own two gestures. In the other cases the release is swallowed and
    // the gesture runs on.
    if (!right && gesture == kGestEraseRight) return 1;
    if (right && gesture == kGestNone) return 0;
    if (right && gesture != kGestEraseRight && gesture != kGestZoomOut) return 1;
    if (gesture == kGestNone) return 0;
    switch (gesture) {
    case kGestBand:
        bandRect = pg::RECT{};
        bandStart_ = bandEnd_ = 0;
        bandRows_[0] = bandRows_[1] = 0;
        break;
    case kGestZoomBand:
        // A band of more than 0.1 quarter notes becomes the new view; anything smaller counts as a
        // click and zooms by one step. The rows are taken over only when they differ by at least
        // two, so a flat band from row 60 to 61 keeps the vertical zoom.
        if (zoomEnd - zoomStart > 0.1) {
            view_->start = zoomStart;
            view_->end = zoomEnd;
            if (zoomRows[0] != zoomRows[1] && zoomRows[0] - zoomRows[1] != 1) {
                view_->topPitch = zoomRows[0];
                view_->bottomPitch = zoomRows[1];
            }
            view_->changed = 1;
            manager_->UpdateView(false);
        } else {
            manager_->ZoomHorizontal(false, true);
            manager_->ZoomVertical(false);
        }
        zoomRect = pg::RECT{};
        zoomStart = zoomEnd = 0;
        break;
    default: break;
    }
    if (gesture == kGestDraw) {
        SelectOnly(newNote_);
    } else if (gesture >= kGestMove && gesture <= kGestEnd) {
        // Ctrl on a selected note takes it out of the selection, but not before the release: at
        // the press it was still open whether a copying drag would follow.
        if (hit.note && hit.wasSelected && !moved_ && (flags & kMkControl)) Notes.DeselectNote(hit.note);
        Notes.UpdateSelectionBounds();
    }
    if (hit.note && !(GridFlags().flags & MEF_NO_CLICK_PLAY) && context_) {
        std::vector<MidiNote> none;
        manager_->PlayNotes(none);
    }
    const uint32_t g = gesture;
    // Closes the touch before the edit, the reverse of the order in which Press opened them.
    if (g == kGestDraw || g == kGestMove || (g >= kGestTime && g <= kGestEraseRight)) Notes.EndTouch();
    hit.note = nullptr;
    newNote_ = nullptr;
    if (g == kGestVelocity || g == kGestErase || g == kGestEraseRight || g == kGestPattern || g == kGestDrum)
        manager_->EndEdit();
    gesture = kGestNone;
    buttonDown_ = 0;
    autoScrollArmed_ = 0;
    SetCursorOf(kCursorNormal);
    Invalidate();
    return 1;
}

int CDrumGUI::OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) {
    if (!Inside(x, y) || !manager_ || !keyboard_) return 0;
    HitTest(&hit, x, y);
    const bool ctrl = flags & kMkControl;
    // Empty space selects the row's notes, and so does Ctrl on a note, which adds them to the
    // selection. A plain double click on a note selects that one alone.
    if (!hit.note || ctrl)
        SelectRowNotes(static_cast<int32_t>(hit.row), true, !ctrl);
    else
        SelectOnly(hit.note);
    // No gesture follows from here, so the pointer is not kept: the note could be gone when hit is
    // next read.
    hit.note = nullptr;
    return 1;
}

int CDrumGUI::OnKeyDown(uint32_t key, uint32_t, uint32_t keyFlags) {
    constexpr uint32_t kVkShift = 0x10, kVkAlt = 0x12;
    if (key == kVkShift || key == kVkAlt) {
        // Bit 14 of the key flags is the previous key state, set while the key is held down.
        if (keyFlags & (1u << 14)) return 1;  // a repeat
        if (key == kVkShift) shiftDown_ = true;
        if (key == kVkAlt) altDown_ = true;
        const bool zones = !(GridFlags().flags & MEF_NO_ZONES);
        // With zones on, a modifier pressed during a drag turns it into a free move. The former
        // gesture is saved so that OnKeyUp can return to it.
        if (zones && (gesture == kGestTime || gesture == kGestPitch)) {
            savedGesture_ = gesture;
            gesture = kGestMove;
        } else if (!zones && gesture == kGestMove) {
            if (shiftDown_) gesture = kGestPitch;
            if (altDown_) gesture = kGestTime;
        } else if (gesture == kGestNone && !buttonDown_ && Inside(hit.x, hit.y)) {
            // With no drag under way the cursor alone follows the modifier, and the key is
            // reported as unused.
            SetGestureCursor(ClassifyAt(hit.x, hit.y, Modifiers(hit.flags | (shiftDown_ ? kMkShift : 0)) | kModByLeft));
            return 0;
        }
        SetGestureCursor(gesture);
        return gesture != kGestNone ? 1 : 0;
    }
    // Other keys are swallowed during a drag, so the arrows cannot change the selection that is
    // being moved.
    if (gesture != kGestNone) return 1;
    if (!manager_) return 0;
    if (key != static_cast<uint32_t>(kGridVkLeft) && key != static_cast<uint32_t>(kGridVkUp) &&
        key != static_cast<uint32_t>(kGridVkRight) && key != static_cast<uint32_t>(kGridVkDown))
        return 0;
    const bool previous = key == static_cast<uint32_t>(kGridVkLeft) || key == static_cast<uint32_t>(kGridVkUp);
    MidiNote* cur = Notes.GetCurrentNote();
    MidiNote* found = nullptr;
    if (cur) {
        found = previous ? Notes.PreviousNote(cur) : Notes.NextNote(cur);
    } else if (previous) {
        // Without a current note the search starts at the edges of the view: backwards it takes
        // the latest start before the view end, forwards the earliest from the view start. Strict
        // comparison keeps the first row found when two notes start together.
        for (int32_t r = LowRow(); r < HighRow(); ++r) {
            MidiNote* n = Notes.FindNoteBefore(view_->end, r, true);
            if (n && (!found || n->start > found->start)) found = n;
        }
    } else {
        for (int32_t r = HighRow() - 1; r >= 0; --r) {
            MidiNote* n = Notes.FindNoteFrom(view_->start, r, true);
            if (n && (!found || n->start < found->start)) found = n;
        }
    }
    if (found) {
        PlayOne(found);
        SelectOnly(found);
    }
    return 1;
}

void CDrumGUI::OnKeyUp(uint32_t key) {
    constexpr uint32_t kVkShift = 0x10, kVkAlt = 0x12;
    if (key != kVkShift && key != kVkAlt) return;
    if (key == kVkShift) shiftDown_ = false;
    if (key == kVkAlt) altDown_ = false;
    if (gesture == kGestMove || gesture == kGestTime || gesture == kGestPitch) {
        if (GridFlags().flags & MEF_NO_ZONES) {
            gesture = kGestMove;
            if (shiftDown_) gesture = kGestPitch;
            if (altDown_) gesture = kGestTime;
        } else {
            // Returns to the saved gesture when the last modifier goes up. While the other one is
            // still held, the next line keeps the free move.
            gesture = savedGesture_ ? savedGesture_ : gesture;
            if (shiftDown_ || altDown_) gesture = kGestMove;
        }
        SetGestureCursor(gesture);
    }
}

// ---------------------------------------------------------------- commands

void CDrumGUI::SelectRowNotes(int32_t row, bool select, bool clearFirst) {
    if (!manager_) return;
    manager_->buffer.BeginChange();
    if (select) {
        if (clearFirst) Notes.ClearSelection(true);
        // The range runs to twice the view end, so notes beyond it are reached too: with an end of
        // 16 it goes to 32.
        Notes.SelectInRow(manager_->GetViewStart(), 2 * manager_->GetViewEnd(), row);
    } else {
        Notes.DeselectInRow(manager_->GetViewStart(), 2 * manager_->GetViewEnd(), row);
    }
    Notes.UpdateSelectionBounds();
    manager_->buffer.EndChange();
}

void CDrumGUI::SelectAll() {
    if (!manager_) return;
    manager_->buffer.BeginChange();
    for (int32_t r = 0; r < 128; ++r) {
        // When keys are highlighted, rows of other pitches are left out. With none highlighted all
        // 128 rows take part.
        if (!manager_->highlightedKeys.empty() && !manager_->highlightedKeys.count(Notes.PitchOfRow(r))) continue;
        Notes.SelectInRow(manager_->GetViewStart(), manager_->GetViewEnd(), r);
    }
    Notes.UpdateSelectionBounds();
    manager_->buffer.EndChange();
}

bool CDrumGUI::AnyNoteAbove(double t0, double t1) const {
    return view_ && Notes.AnyNoteInRange(t0, t1, HighRow(), 127, 0, -1);
}

bool CDrumGUI::AnyNoteBelow(double t0, double t1) const {
    return view_ && Notes.AnyNoteInRange(t0, t1, 0, LowRow(), 0, -1);
}

void CDrumGUI::FitPitchRange() {
    // The height in rows is kept; the method shifts the range and does not zoom. Notes spread over
    // more rows than this will not all fit.
    const int32_t h = std::clamp(static_cast<int32_t>(std::ceil(view_->topPitch - view_->bottomPitch)), 0, 128);
    int32_t low = -1, high = -1;
    for (int32_t r = 0; r < 128 && low < 0; ++r)
        if (Notes.FindOverlappingNote(view_->start, view_->end, r, true)) low = r;
    for (int32_t r = 127; r >= 0 && high < 0; --r)
        if (Notes.FindOverlappingNote(view_->start, view_->end, r, true)) high = r;
    if (low < 0) {
        view_->bottomPitch = 36;
        view_->topPitch = 36 + ((manager_ && manager_->mode == 1) ? 13 : 49);
    } else {
        // Centres the view on the middle between lowest and highest note. With 49 rows and notes
        // from 60 to 72 the middle is 66, the bottom 42 and the top 91. The bottom is limited to
        // 0..116.
        const int32_t mid = (low + high) / 2;
        const int32_t bottom = std::clamp(mid - h / 2, 0, 116);
        view_->bottomPitch = static_cast<float>(bottom);
        view_->topPitch = static_cast<float>(bottom + h);
    }
    view_->changed = 1;
}

void CDrumGUI::CreatePatternFromSelection() {
    double e = 0;
    for (const MidiNote* n : Notes.Selection()) e = std::max(e, Notes.DisplayEnd(n));
    // An empty selection leaves e at 0, so the stored pattern is not replaced by nothing.
    if (e > 0) Notes.PatternFromSelection(&PatternStore().front());
}

void CDrumGUI::Duplicate() {
    if (!manager_ || Notes.Selection().empty()) return;
    double e = 0;
    for (const MidiNote* n : Notes.Selection()) e = std::max(e, Notes.DisplayEnd(n));
    if (e <= 0) return;
    Notes.CopySelection();
    double p = e;
    if (Snap()) {
        const double s = Notes.SnapPosition(e, 60, true);
        // The copy starts at the first grid point not before the selection's end. With a raster of
        // 1, an end of 7.3 that snaps to 7 gives 8, and 7.6 that snaps to 8 stays 8. Without
        // snapping it starts directly at the end.
        p = s < e ? s + Notes.RasterStep(60, true) : s;
    }
    // Comes after CopySelection, which needs the selected notes, and before the paste, so the old
    // notes are no longer selected when the new ones arrive.
    Notes.ClearSelection(true);
    Notes.PasteSelection(p, true);
}

// ---------------------------------------------------------------- drawing

void CDrumGUI::DrawRows(CDrumBitmap* s) {
    const int tm = manager_->trackMode;
    const bool drum = manager_->mode == 1 && manager_->drumMap;
    // Translucent drawing marks rows with an overlay instead of the selected key colours.
    const bool alphaOn = alphaDrawing && LoadAlphaBlend() != nullptr;
    pg::HPEN pen1 = pg::CreatePen(pg::PS_SOLID, 1, colours_->Set(tm, kTrackLine1));
    pg::HPEN pen2 = pg::CreatePen(pg::PS_SOLID, 1, colours_->Set(tm, kTrackLine2));
    std::vector<int32_t> ends;
    for (int32_t bx : barX_)
        if (bx > box_.left && bx < box_.right) ends.push_back(bx);
    ends.push_back(box_.right);
    // The bar holding the view start (one less when a bar line opens the lane).
    int32_t num = 4, den = 4;
    // The small addition counts a view start lying a rounding error before a bar line as part of
    // the bar that begins there. The number serves the bar shading below by being odd or even.
    int32_t b0 = context_ ? static_cast<int32_t>(std::floor(EditorBeatsToMeasures(context_, view_->start + 0.01, &num, &den))) : 0;
    if (!barX_.empty() && barX_.front() == box_.left) --b0;
    int32_t left = box_.left;
    for (size_t i = 0; i < ends.size(); ++i) {
        const int32_t right = std::min(ends[i], static_cast<int32_t>(box_.right));
        for (int32_t r = LowRow(); r <= HighRow(); ++r) {
            const pg::RECT& row = keyboard_->RowRect(r);
            // Rows may reach beyond the lane when the view does not begin on a whole row, so the
            // cell is cut to the lane and skipped when nothing is left.
            pg::RECT cell{left, std::max(row.top, box_.top), right, std::min(row.bottom, box_.bottom)};
            if (cell.bottom <= cell.top || cell.right <= cell.left) continue;
            int variant;
            if (tm == 1)
                variant = ((b0 + static_cast<int32_t>(i)) & 1) ? 1 : 2;
            else if (drum)
                variant = 1;
            else
                variant = ((r / 12) & 1) ? 1 : 2;
            const bool marked = !alphaOn && !manager_->highlightedKeys.empty() &&
                                manager_->highlightedKeys.count(Notes.PitchOfRow(r));
            const bool black = drum ? (r % 2 == 0) : KeyLaneCtrl::IsBlack(r);
            int entry = black ? (marked ? kBlackKeySel1 : kBlackKey1) : (marked ? kWhiteKeySel1 : kWhiteKey1);
            // One offset serves all four entries, so the second colour set in the palette has to
            // have the same order and spacing as the first.
            if (variant == 2) entry += kBlackKey2 - kBlackKey1;
            s->FillRect(cell, colours_->Set(tm, entry));
            if (!drum) s->DrawEdges(cell, 2 | 8, variant == 1 ? pen1 : pen2);
        }
        left = right;
    }
    pg::DeleteObject(pen1);
    pg::DeleteObject(pen2);
}

void CDrumGUI::DrawQuantizeGrid(CDrumBitmap* s, double qpp, double originX, double from, double to) {
    QuantizeSettings global;
    Notes.GetQuantizeSettings(&global);
    // A drum map gives each row its own raster, so the lines are drawn row by row. Track mode 1
    // also goes by rows, though with one raster, because its marks sit at the edges of each row.
    // Otherwise one pass covers the lane.
    const DrumMap* map = manager_->mode == 1 ? manager_->drumMap : nullptr;
    if (map) {
        for (int32_t r = LowRow(); r <= HighRow(); ++r) {
            pg::RECT rr = keyboard_->RowRect(r);
            rr.left = box_.left, rr.right = box_.right;
            // A row without a map entry, or whose entry uses the global raster, takes the global
            // settings.
            const DrumMapEntry* e = map->entries[DrumMapSlotOfRow(map, r) & 127];
            DrawGridLines(s, rr, e && !e->usesGlobal ? e->quantize : global, qpp, originX, from, to);
        }
    } else if (manager_->trackMode == 1) {
        for (int32_t r = LowRow(); r <= HighRow(); ++r) {
            pg::RECT rr = keyboard_->RowRect(r);
            rr.left = box_.left, rr.right = box_.right;
            DrawGridLines(s, rr, global, qpp, originX, from, to);
        }
    } else {
        DrawGridLines(s, box_, global, qpp, originX, from, to);
    }
}

void CDrumGUI::DrawGridLines(CDrumBitmap* s, const pg::RECT& rect, const QuantizeSettings& q, double qpp,
                             double originX, double from, double to) {
    double step = GridStep(q, kGridRaster);
    // Besides skipping an unusable raster this protects the loops below, which would not end with
    // a step of 0.
    if (step <= 0 || qpp <= 0) return;
    const int tm = manager_->trackMode;
    double f = 1;
    bool first = true;
    while (step * f < 4 * qpp) {
        // Widens the step until lines are at least 4 pixels apart. At 0.05 per pixel a step of
        // 0.0625 doubles twice to 0.25. For a triplet raster the first factor is the tuplet
        // number, so with 3 a step of 1/12 becomes 1/4 and falls on the straight grid.
        f *= first ? (q.triplet[kGridRaster] ? q.tuplet : 2) : 2;
        first = false;
    }
    step *= f;
    // The lines are the raster's points at the thinned step, each caught by that
    // raster as a note would be (swing and offset move them as they move notes).
    double e = SnapToGrid(q, from, kGridRaster, f);
    while (e < from) e += step;
    for (; e < to; e += step) {
        const auto x = static_cast<int32_t>(SnapToGrid(q, e, kGridRaster, f) / qpp + originX);
        // Compares whole pixels, so a grid line takes the beat colour only if it lands on exactly
        // the pixel found by BuildBeatGrid.
        const bool beat = std::find(beatX_.begin(), beatX_.end(), x) != beatX_.end();
        if (tm == 1 && !beat) {
            // Off the beat, track mode 1 shows short marks at the top and bottom of the row
            // instead of a full line. They take 2/7 of the height and at least 4 pixels: 6 in a
            // row of 21.
            const int32_t v = std::max<int32_t>(4, static_cast<int32_t>((rect.bottom - rect.top) * 2.0 / 7.0));
            s->FillRect({x, rect.top + 1, x + 1, std::min(rect.bottom, rect.top + v)}, colours_->Set(tm, kQuMarkGrid));
            s->FillRect({x, std::max(rect.top, rect.bottom - v), x + 1, rect.bottom - 1}, colours_->Set(tm, kQuMarkGrid));
        } else {
            s->FillRect({x, rect.top, x + 1, rect.bottom}, colours_->Set(tm, beat ? kBeat : kQuGrid));
        }
    }
}

void CDrumGUI::DrawNote(CDrumBitmap* s, const MidiNote* n, int32_t row, double qpp, double originX, double minWidth,
                        bool thin, void* alphaPtr) {
    auto* alpha = static_cast<AlphaRecter*>(alphaPtr);
    const bool filtered = (manager_->hiddenChannels & (1u << (n->channel & 15))) ||
                          (manager_->trackFilter != -1 && manager_->trackFilter != n->source);
    // Muted: outside the object, or on a channel or source track the object does not play.
    const bool muted = n->start < manager_->objectStart - 0.000001 || n->start > manager_->objectEnd + 0.001 ||
                       (context_->object && ((manager_->mutedChannels & (1u << (n->channel & 15))) ||
                                             (manager_->playTrackFilter != -1 && manager_->playTrackFilter != n->source)));
    const MidiNote* cur = Notes.GetCurrentNote();
    const bool current = cur == n;
    const bool selected = n->flags & 1;
    // The order sets which state wins: filtered before current, current before muted, and
    // selection just picks the variant. The frame colours lie in pairs per state, one for each
    // mode.
    const int state = filtered ? kStateFiltered
                      : current ? kStateCur
                      : muted   ? (selected ? kStateMutedSel : kStateMutedUnsel)
                                : (selected ? kStateSel : kStateUnsel);
    const int mode = manager_->mode == 1 ? 1 : 0;
    const pg::COLORREF frame = colours_->c[kColNoteFrame + 2 * state + mode];
    const double displayEnd = Notes.DisplayEnd(n);
    const bool wide = !thin && displayEnd - n->start >= minWidth;
    const uint32_t flags = GetMidiEditorPrefs().MidiEditorFlags;
    const int tm = manager_->trackMode;
    const bool velAsHeight = tm == 0 ? (flags & MEF_VALUE_BARS_MATRIX) : tm == 1 ? (flags & MEF_VALUE_BARS_CELL) : false;
    pg::COLORREF fill;
    // When the bar's height shows the velocity, the colour is free for other uses: the drum
    // entry's colour, or a plain bar colour. A selected note too small for a frame gets the
    // selection colour, or nothing would mark it.
    if (velAsHeight && !filtered) {
        const DrumMap* map = manager_->mode == 1 ? manager_->drumMap : nullptr;
        const DrumMapEntry* slot = map ? map->entries[DrumMapSlotOfRow(map, row) & 127] : nullptr;
        if (selected && !wide)
            fill = colours_->c[kColSelValueBar];
        else if (slot)
            fill = colours_->c[kColDrum + std::clamp<int32_t>(slot->colour, 0, 9)];
        else
            fill = colours_->c[kColUnselValueBar];
    } else {
        fill = colours_->Velocity(state, n->velocity);
        if (filtered && (flags & MEF_HIDE_FILTERED)) return;
    }
    int32_t left = static_cast<int32_t>(n->start / qpp + originX);
    if (left >= box_.right) return;
    int32_t right = static_cast<int32_t>(originX + displayEnd / qpp);
    if (right <= box_.left) return;
    // Noted before the edges are cut to the lane, so the frame can be left open on a side where
    // the note goes on. The width is then kept at one pixel or more, so very short notes stay
    // visible.
    const bool clipL = left < box_.left, clipR = right > box_.right;
    if (clipL) left = box_.left;
    right = std::max(left + 1, std::min(right, static_cast<int32_t>(box_.right)));
    if (muted) {
        // Muted notes are drawn four fifths in their own colour and one fifth in the frame's: a
        // component of 200 with a frame of 0 becomes 160.
        const auto mix = [](int f, int r) { return static_cast<int>(0.8 * f + 0.2 * r); };
        fill = pg::RGB(mix(pg::GetRValue(fill), pg::GetRValue(frame)), mix(pg::GetGValue(fill), pg::GetGValue(frame)),
                       mix(pg::GetBValue(fill), pg::GetBValue(frame)));
    }
    const pg::RECT& rr = keyboard_->RowRect(row);
    pg::RECT r{left, rr.top, right, rr.bottom};
    if (tm == 1) {
        if (!clipL) {
            // Leaves a gap of one pixel on each side. A note under 3 pixels wide would vanish that
            // way, so it is shifted by one pixel and keeps its width.
            if (r.right - r.left < 3)
                r.left += 1, r.right += 1;
            else
                r.left += 1, r.right -= 1;
        }
        if (r.bottom - r.top > 2) r.top += 1;
    }
    // The bar has a base of 5 pixels, so the lowest velocity is still visible. In a row of 20
    // pixels velocity 127 fills all 20, and 64 gives 7 + 5 = 12. Classify looks for its velocity
    // handle near this upper edge.
    if (velAsHeight && rr.bottom - rr.top > 11) r.top = r.bottom - n->velocity * (r.bottom - r.top - 5) / 127 - 5;
    if (alpha && wide)
        alpha->Fill(r, fill, static_cast<int32_t>((colours_->c[kColTransparencies] >> (mode * 8)) & 0xFF));
    else
        s->FillRect(r, fill);
    if (wide || current) {
        if (clipL || clipR) {
            pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, frame);
            s->DrawEdges(r, 2 | 8 | (clipL ? 0 : 1) | (clipR ? 0 : 4), pen);
            pg::DeleteObject(pen);
        } else {
            s->FrameRect(r, frame);
        }
    }
}

// Paints from back to front: rows, grid, bar lines, object and range limits, notes, then
// translucent overlays and the selection band. Changing the order would hide one layer under
// another.
void CDrumGUI::Draw(CDrumBitmap* s, const pg::RECT* clip) {
    if (!manager_ || !context_ || !context_->project || !colours_ || !keyboard_ || !s) return;
    pg::RECT dirty = clip ? *clip : box_;
    if (dirty.right <= box_.left || dirty.left >= box_.right || dirty.bottom <= box_.top || dirty.top >= box_.bottom)
        return;
    const int32_t laneW = std::max<int32_t>(1, box_.right - box_.left);
    const double qpp = (view_->end - view_->start) / laneW;
    if (qpp <= 0) return;
    // The pixel of time 0, so that t / qpp + originX gives the x of any time. With the lane at 50,
    // a view start of 2 and 0.02 per pixel it is -50, and time 2 comes out at 50.
    const double originX = box_.left - view_->start / qpp + 0.0000001;
    const double visibleFrom = std::max(view_->start, (dirty.left - box_.left - 2) * qpp + view_->start);
    const double visibleTo = std::min(view_->end, (std::min<int32_t>(dirty.right, box_.right - 1) - box_.left) * qpp + view_->start);
    const int tm = manager_->trackMode;
    const double minWidth = (tm == 1 ? 5 : 4) * qpp;
    const auto rowsShown = static_cast<int32_t>(std::ceil(view_->topPitch - view_->bottomPitch));
    const bool thin = rowsShown > 0 && (box_.bottom - box_.top) / rowsShown < (tm == 1 ? 5 : 4);
    // Fills beatX_ and barX_, which DrawRows and DrawGridLines read, so it has to run before them.
    BuildBeatGrid(&beatX_, &barX_, box_.left, box_.right, view_->start, view_->end, context_);
    pg::HDC dc = s->dc();
    dc->SaveDC();
    dc->IntersectClipRect(std::max(dirty.left, box_.left), std::max(dirty.top, box_.top),
                          std::min(dirty.right, box_.right), std::min(dirty.bottom, box_.bottom));
    DrawRows(s);
    const uint32_t flags = GetMidiEditorPrefs().MidiEditorFlags;
    if (!(flags & MEF_NO_GRID)) DrawQuantizeGrid(s, qpp, originX, visibleFrom, visibleTo);
    // Bar lines only: grid lines that fall on beats took the beat colour above.
    DrawBeatGrid(beatX_, barX_, s, box_, colours_, tm, true);
    const bool alphaOn = alphaDrawing && LoadAlphaBlend() != nullptr;
    const auto objectStartX = static_cast<int32_t>(manager_->objectStart / qpp + originX);
    const auto objectEndX = static_cast<int32_t>(manager_->objectEnd / qpp + originX);
    // Without translucent drawing the object's limits appear as blue lines two pixels wide. With
    // it, the area outside is shaded further below. Lines within a pixel or two of the lane's edge
    // are pulled inside so they stay visible.
    if (!alphaOn) {
        int32_t xs = objectStartX;
        if (xs - box_.left <= 1 && xs - box_.left >= -1) xs = box_.left;
        if (xs >= box_.left && xs < box_.right - 1) s->FillRect({xs, box_.top, std::min<int32_t>(xs + 2, box_.right), box_.bottom}, pg::RGB(10, 10, 200));
        int32_t xe = objectEndX;
        if (xe >= box_.right - 2 && xe < box_.right + 2) xe = box_.right - 2;
        if (xe >= box_.left && xe < box_.right) s->FillRect({xe, box_.top, std::min<int32_t>(xe + 2, box_.right), box_.bottom}, pg::RGB(10, 10, 200));
    }
    // The project's current range: green lines at its start and, when it has a length, its end.
    const RangeInfo& range = context_->project->pi_RangeInfo;
    const bool rangeHasLength = range.ri_Right != range.ri_Left;
    const auto rangeStartX = static_cast<int32_t>(EditorSamplesToBeats(context_, range.ri_Left) / qpp + originX);
    const auto rangeEndX = static_cast<int32_t>(EditorSamplesToBeats(context_, range.ri_Right) / qpp + originX);
    {
        const pg::COLORREF green = pg::RGB(100, 230, 100);
        int32_t xs = rangeStartX;
        if (xs < dirty.left && xs > dirty.left - 2) xs = dirty.left;
        if (xs < dirty.right) s->FillRect({xs, box_.top, xs + 1, box_.bottom}, green);
        if (rangeHasLength && rangeEndX >= dirty.left && rangeEndX < dirty.right)
            s->FillRect({rangeEndX, box_.top, rangeEndX + 1, box_.bottom}, green);
    }
    std::unique_ptr<AlphaRecter> alpha;
    if (alphaOn) alpha = std::make_unique<AlphaRecter>(LoadAlphaBlend(), s);
    const MidiNote* cur = Notes.GetCurrentNote();
    for (int32_t r = LowRow(); r <= HighRow(); ++r) {
        const std::vector<MidiNote*>& row = Notes.Row(r);
        std::vector<const MidiNote*> shown;
        for (const MidiNote* n : row) {
            if (Notes.DisplayEnd(n) < visibleFrom) continue;
            // Ending the loop here needs the row's notes sorted by start. A note that has merely
            // ended too early is skipped, because a later one may still be visible.
            if (n->start > visibleTo) break;
            shown.push_back(n);
        }
        // Three passes place selected notes over unselected ones and the current note on top where
        // they overlap.
        for (const MidiNote* n : shown)
            if (!(n->flags & 1) && n != cur) DrawNote(s, n, r, qpp, originX, minWidth, thin, alpha.get());
        for (const MidiNote* n : shown)
            if ((n->flags & 1) && n != cur) DrawNote(s, n, r, qpp, originX, minWidth, thin, alpha.get());
        for (const MidiNote* n : shown)
            if (n == cur) DrawNote(s, n, r, qpp, originX, minWidth, thin, alpha.get());
    }
    if (alpha) {
        for (int32_t r = LowRow(); r <= HighRow(); ++r)
            if (manager_->highlightedKeys.count(Notes.PitchOfRow(r))) {
                pg::RECT rr = keyboard_->RowRect(r);
                rr.left = box_.left, rr.right = box_.right;
                alpha->Fill(rr, colours_->Set(tm, kMarked), static_cast<int32_t>(colours_->Set(tm, kMarkedAlpha)));
            }
        if (rangeHasLength) {
            // The two ends are put in order first, since the range may have its right value before
            // its left, and are then cut to the lane.
            const pg::RECT inside{std::max<int32_t>(std::min(rangeStartX, rangeEndX), box_.left), box_.top,
                                  std::min<int32_t>(std::max(rangeStartX, rangeEndX), box_.right), box_.bottom};
            if (inside.right > inside.left)
                alpha->Fill(inside, colours_->Set(tm, kInside), static_cast<int32_t>(colours_->Set(tm, kInsideAlpha)));
        }
        const auto outsideA = static_cast<int32_t>(colours_->Set(tm, kOutsideAlpha));
        // An object wholly outside the view shades the entire lane; otherwise the parts before and
        // after it are shaded separately.
        if (objectEndX < box_.left || objectStartX >= box_.right) {
            alpha->Fill(box_, colours_->Set(tm, kOutside), outsideA);
        } else {
            if (objectStartX > box_.left) alpha->Fill({box_.left, box_.top, objectStartX, box_.bottom}, colours_->Set(tm, kOutside), outsideA);
            if (objectEndX < box_.right) alpha->Fill({objectEndX, box_.top, box_.right, box_.bottom}, colours_->Set(tm, kOutside), outsideA);
        }
    }
    const pg::RECT* band = gesture == kGestBand ? &bandRect : gesture == kGestZoomBand ? &zoomRect : nullptr;
    if (band && band->right > band->left) {
        if (alpha) alpha->Fill(*band, colours_->Set(tm, kLasso), static_cast<int32_t>(colours_->Set(tm, kLassoAlpha)));
        s->FrameRect(*band, colours_->Set(tm, kSelRect));
    }
    // Ends the translucent drawing while the device context is still in use here, before its saved
    // state is restored.
    alpha.reset();
    dc->RestoreDC(-1);
}

// The gesture cursors are numbered in the order of the gesture constants, so a new gesture needs
// its cursor at the matching place.
void CDrumGUI::SetGestureCursor(uint32_t g) { SetCursorOf(kCursorGesture + static_cast<int>(g)); }

void CDrumGUI::ScrollToCurrentNote() {
    // Stays still during a gesture, whose time and row calculations belong to the view the user is
    // dragging in.
    if (!manager_ || !view_ || gesture != kGestNone || buttonDown_) return;
    const MidiNote* note = Notes.GetCurrentNote();
    if (!note) return;
    const double w = view_->end - view_->start;
    // Written as a negation so that a width that is not a number is refused as well.
    if (!(w > 0)) return;
    const double s = note->start, e = note->end;
    double shift = 0;
    if (s < view_->start) {
        // Goes back at least half a view, so stepping left does not scroll at every note. With a
        // view of 8 to 16 and a note at 7 it becomes 4 to 12, before any bar alignment.
        shift = -std::max(w / 2, view_->start - s);
    } else if (s >= view_->end) {
        // Puts the note a third into the view: with a view of 0 to 9 and a note at 12 the new
        // start is 9.
        shift = (s - view_->start) - w / 3;
    } else if (e > view_->end && e - s < w) {
        shift = std::max(w / 2, e - view_->end);
        // Scrolling to show the note's end must not push its start out on the left.
        if (view_->start + shift > s) shift = s - view_->start;
    }
    if (shift == 0) return;
    double start = view_->start + shift;
    // Wide views start on a bar.
    if (w >= 3.0) start = shift > 0 ? NextBarLine(start, context_) : PrevBarLine(start, context_);
    start = std::max(start, manager_->GetViewStart());
    // The end is limited first and the start then worked out from it, so the width is kept at the
    // right border. With a range of 0 to 20, a width of 8 and a start of 15, the view becomes 12
    // to 20.
    view_->end = std::min(start + w, manager_->GetViewEnd());
    view_->start = std::max(view_->end - w, manager_->GetViewStart());
    view_->changed = 1;
    manager_->UpdateView(false);
}
