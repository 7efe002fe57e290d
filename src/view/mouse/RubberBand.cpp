// Rubber band, zoom rectangle and zoom clicks, curve drawing and curve point drags,
// the double click and the cut click of the arrangement.
#include "view/mouse/RubberBand.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "audio/sync/SyncState.h"
#include "edit/markers/DisplaySections.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/steps/ObjectDrag.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "edit/wave/OneTrackView.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/Objects.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "view/draw/ObjectDraw.h"
#include "view/mouse/ObjectMouse.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/draw/ProjectDraw.h"
#include "view/draw/TrackDraw.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;

namespace {

// Right bound for deselecting everything from position 0. Half of INT_MAX, so adding another
// position of up to the same size still fits into int32_t.
constexpr int32_t kWholeProject = INT_MAX / 2;

// Shared by press, step and release of both curve gestures. The last* fields hold the point from
// which the next drawing step continues; track is fixed at the press, and steps on another track
// are ignored.
struct CurveMouseState {
    bool drawing = false;
    int32_t slot = 0;
    int32_t track = -1;
    int32_t lastPosition = 0, lastValue = 0;
    int32_t lastX = 0, lastY = 0;
    // The grabbed curve point: moving re-creates the points, so it is kept by value.
    bool pointDrag = false;
    // Moved on by MouseStepNoObject by the same amounts as the points themselves, so each step
    // works out only the distance still missing.
    int32_t pointPosition = 0;
    double pointValue = 0;
    int32_t pointSlot = 0;
    // Set by the first step that really moves points. The release uses it to tell a drag, which
    // gets an undo step, from a plain click.
    bool changed = false;
};
CurveMouseState& Curves() {
    static CurveMouseState s;
    return s;
}

int32_t Mode(ProjektInfo* pi) { return GetMouseMode(pi); }

bool Universal(ProjektInfo* pi) { return (Mode(pi) & 0x800) != 0; }

// False when no track display lies under the point; the middle line itself belongs to the lower
// half.
bool UpperHalf(ProjektInfo* pi, int32_t x, int32_t y) {
    const TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, nullptr);
    return td && y < td->td_Top + td->td_Height / 2;
}

// Null for an unlinked track or when the hook is not installed. Callers that loop over the track
// and its partner must skip the null entry.
SampleInfo* Partner(ProjektInfo* pi, SampleInfo* t) {
    if (!(t->si_TrackFlags & TF_LINKED) || !GetTrackCurveHooks().GetLinkedTrack) return nullptr;
    return GetTrackCurveHooks().GetLinkedTrack(pi, t);
}

// Adds to the selection and clears nothing. Objects that only touch the span do not count: one
// from 100 to 200 stays out of a span from 200 to 300. A grouped object brings its whole group
// along.
void SelectObjectsInSpan(ProjektInfo* pi, SampleInfo* t, int32_t l, int32_t r) {
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT) continue;
        // The second end time counts only when it lies after the start; otherwise the plain end
        // time is used.
        const int32_t e = o->ple_EndZeit2 > o->ple_StartZeit ? o->ple_EndZeit2 : o->ple_EndZeit;
        if (o->ple_StartZeit < r && e > l) {
            o->ple_Flags |= PLE_SELECTED;
            if (o->ple_Group != 0) RunObjectOperation(pi, o->ple_Group, OBJOP_SELECT_GROUP);
        }
    }
}

// Keeps a view at least one sample wide and inside the project. An empty view at 500 first becomes
// 499 to 501, then both ends are limited to 0 and the project length.
void ClampView(ProjektInfo* pi, int32_t* s, int32_t* e) {
    if (*s >= *e) {
        *s -= 1;
        *e += 1;
    }
    *s = std::max(*s, 0);
    *e = std::min(*e, std::max(pi->pi_Length, 1));
    // A view wholly behind the end collapses when its end is limited: 1200 to 1400 in a project of
    // 1000 becomes 999 to 1000.
    if (*s >= *e) *s = std::max(0, *e - 1);
}

}  // namespace

// One band for the whole program. rb_State is 0 when idle, 2 for a selection band, 18 for a zoom
// press that has not moved far yet and 19 for a real zoom rectangle.
RubberBandState& GetRubberBand() {
    static RubberBandState s;
    return s;
}

bool RubberBandActive() { return GetRubberBand().rb_State > 1; }
bool CurveDrawingActive() { return Curves().drawing; }
bool CurvePointDragActive() { return Curves().pointDrag; }

// Draws by inverting, so a second call with the same corners erases the frame. Every change of the
// corners must therefore sit between an erasing call and a drawing call.
void DrawRubberBand(ProjektInfo* pi) {
    const RubberBandState& b = GetRubberBand();
    pg::HDC dc = ViewDC(pi);
    if (!dc) return;
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, 0);
    pg::HPEN oldPen = dc->SelectObject(pen);
    pg::HGDIOBJ oldBrush = dc->SelectObject(pg::GetStockObject(pg::NULL_BRUSH));
    const int rop = dc->SetROP2(pg::R2_NOT);
    // Rectangle leaves out its right and bottom edge, hence the added pixel; the corners are
    // sorted because the band may be dragged in any direction.
    dc->Rectangle(std::min(b.rb_StartX, b.rb_EndX), std::min(b.rb_StartY, b.rb_EndY), std::max(b.rb_StartX, b.rb_EndX) + 1,
                  std::max(b.rb_StartY, b.rb_EndY) + 1);
    dc->SetROP2(rop);
    dc->SelectObject(oldBrush);
    // The pen must be out of the device context before it can be deleted.
    dc->SelectObject(oldPen);
    pg::DeleteObject(pen);
    ReleaseViewDC(pi, dc);
}

// When this returns 1, the drag direction decides between objects and curve points. Otherwise mode
// bits 0x2 and 0x4 each choose one of the two.
int RubberBandSelectsObjects(ProjektInfo* pi, uint32_t keys) {
    const int32_t m = Mode(pi);
    if (m == 256 || m == 0) return 1;
    if ((m & 0x2) && (m & 0x4)) return 1;
    if (!ClassicMouseMode() && (keys & MOUSE_RIGHT)) return 1;
    return 0;
}

// Works on the positions and tracks left by the last step. With direction in play, a drag from
// 1000 to 5000 selects objects, while one from 5000 back to 1000 marks the curve points in the
// same span.
void ApplyRubberBandSelection(ProjektInfo* pi, uint32_t keys) {
    RubberBandState& b = GetRubberBand();
    const int32_t l = std::min(b.rb_StartPosition, b.rb_EndPosition), r = std::max(b.rb_StartPosition, b.rb_EndPosition);
    const int32_t first = std::min(b.rb_StartTrack, b.rb_EndTrack), last = std::max(b.rb_StartTrack, b.rb_EndTrack);
    const bool objects = RubberBandSelectsObjects(pi, keys) != 0;
    const bool leftToRight = b.rb_StartPosition < b.rb_EndPosition;
    const int32_t m = Mode(pi);
    // The start track can be negative when the press was on no track; the loop then begins at the
    // first track.
    for (int32_t i = std::max(first, 0); i <= last; ++i) {
        SampleInfo* t = TrackAt(pi, i);
        if (!t) continue;
        if (GetObjectEditHooks().updateTrackAutoCrossfades) GetObjectEditHooks().updateTrackAutoCrossfades(pi, t);
        if (objects) {
            if (leftToRight) SelectObjectsInSpan(pi, t, l, r);
            else MarkPointsInRange(t, l, r);
        } else {
            if (m & 0x2) SelectObjectsInSpan(pi, t, l, r);
            if (m & 0x4) MarkPointsInRange(t, l, r);
        }
    }
    b.rb_StartPosition = b.rb_EndPosition = 0;
}

// Returns 1 when a band was started and 0 when the press is left to others. In universal mode,
// outside the classic mouse mode, a left press in the upper half goes to the range drag hook and
// the band state stays untouched.
int PressOnEmptySpace(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    const int32_t m = Mode(pi);
    if ((m & 0x80) && m != 0) return 0;
    const bool upperRange = (keys & MOUSE_LEFT) && Universal(pi) && UpperHalf(pi, x, y);
    // The old selection survives with the add key, in a project with flag 0x20000 and for a press
    // that starts a range.
    if (!IsAddToSelectionKey(keys) && !(pi->pi_Flags & 0x20000) && !upperRange) {
        DeselectObjectsInRange(pi, 0, kWholeProject, 1);
        ClearPointSelection(pi);
        RedrawChangedObjectSelection(pi);
    }
    RubberBandState& b = GetRubberBand();
    if (ClassicMouseMode()) {
        b.rb_State = 2;
    } else if (upperRange) {
        return GetObjectMouseHooks().beginRangeDrag ? GetObjectMouseHooks().beginRangeDrag(pi, x, y, keys) : 0;
    } else {
        // Mode 512 starts as a possible zoom click and becomes a rectangle only after enough
        // movement.
        b.rb_State = m == 512 ? 18 : 2;
    }
    const TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, nullptr);
    b.rb_StartX = b.rb_EndX = x;
    b.rb_StartY = b.rb_EndY = y;
    b.rb_StartPosition = b.rb_EndPosition = td ? PixelToSample(td, x) : 0;
    b.rb_StartTrack = b.rb_EndTrack = TrackFromPoint(pi, x, y);
    // Steps over another project are ignored, and the release finishes the band in this one.
    b.rb_Project = pi;
    // The first inversion; the next step or the release takes it away again.
    DrawRubberBand(pi);
    GetObjectDragState().ds_Active = 0;
    return 1;
}

// ---- Curve drawing (mouse modes 32 and 64) -------------------------------------------

int BeginCurveDrawing(ProjektInfo* pi, int32_t x, int32_t y, uint32_t) {
    SampleInfo* track = nullptr;
    TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, &track);
    if (!td || !track) return 0;
    CurveMouseState& c = Curves();
    const int32_t m = Mode(pi);
    int32_t slot = 0;
    // Mode 64 never draws into slot 0, the volume curve; any result below 1 falls back to slot 1.
    // Other modes draw the volume curve.
    if (m == 64) slot = std::max(1, FindNearestCurve(pi, track, td, x, y));
    if (slot == 0 && !(track->si_TrackFlags & TF_VOLUMECURVE)) track->si_TrackFlags |= TF_VOLUMECURVE;
    if (slot == 1 && !(track->si_TrackFlags & TF_PANCURVE)) track->si_TrackFlags |= TF_PANCURVE;
    if (slot >= 2) track->si_Curves[slot].tc_Flags |= 1;
    const int32_t p = PixelToSample(td, x);
    const int32_t v = static_cast<int32_t>(CurvePixelToValue(td, y, slot));
    // Drawing inside the marked range leaves the curve outside it as it was.
    const RangeInfo& r = pi->pi_RangeInfo;
    // Only a press strictly between the range edges sets anchor points. They go to the linked
    // track too, as its curve is drawn along.
    if (r.ri_Left < p && p < r.ri_Right) {
        for (SampleInfo* t : {track, Partner(pi, track)}) {
            if (!t) continue;
            // Both edge values are read before a point is set, so the first anchor cannot
            // influence the second value.
            const int32_t atLeft = GetCurveValueAt(pi, t, r.ri_Left, slot);
            const int32_t atRight = GetCurveValueAt(pi, t, r.ri_Right, slot);
            bool nearLeft = false, nearRight = false;
            for (RubberListEntry* q = HeadOf<RubberListEntry>(&t->si_Curves[slot].tc_Points); q; q = NextOf(q)) {
                // An existing point at the edge or up to 100 outside it serves as the anchor. With
                // the left edge at 10000, a point at 9950 is enough, while one at 9890 leads to a
                // new point at 10000.
                if (q->rle_Position <= r.ri_Left && r.ri_Left - q->rle_Position <= 100) nearLeft = true;
                if (q->rle_Position >= r.ri_Right && q->rle_Position - r.ri_Right <= 100) nearRight = true;
            }
            if (!nearLeft) SetCurvePoint(t, r.ri_Left, atLeft, 0, slot, 0);
            if (!nearRight) SetCurvePoint(t, r.ri_Right, atRight, 0, slot, 0);
        }
    }
    // A press on an existing point selects it and sets no new one.
    if (!SelectPointAt(pi, track, td, x, y, 0)) {
        SetCurvePoint(track, p, v, 0, slot, 0);
        if (SampleInfo* partner = Partner(pi, track)) SetCurvePoint(partner, p, v, 0, slot, 0);
    }
    RedrawTrackCurves(pi, track);
    c.drawing = true;
    c.slot = slot;
    c.track = TrackFromPoint(pi, x, y);
    c.lastPosition = p;
    c.lastValue = v;
    c.lastX = x, c.lastY = y;
    GetObjectDragState().ds_Active = 0;
    return 1;
}

// ---- Curve point drags -------------------------------------------------------------------

int BeginCurvePointDrag(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    SampleInfo* track = nullptr;
    TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, &track);
    if (!td || !track) return 0;
    int32_t slot = -1;
    RubberListEntry* p = FindPointAt(pi, track, td, x, y, &slot);
    // A press on a selected point keeps the selection, so that the whole group can be dragged. If
    // it turns out to be a mere click, the release reduces the selection to that point.
    if ((!p || !(p->rle_Shape & RLE_SELECTED)) && !IsAddToSelectionKey(keys) && !(keys & MOUSE_SHIFT))
        ClearPointSelection(pi);
    const int32_t m = Mode(pi);
    if ((m == 4 || m == 6) && !p && HitTestCurves(pi, track, td, x, y, 1)) {
        HitTestCurves(pi, track, td, x, y, 0);
        ++pi->pi_Changed;
        CountProjectChange(pi);
    }
    RubberListEntry* grabbed = SelectPointAt(pi, track, td, x, y, keys | kMouseRememberSelection);
    // The press is then not taken, though the point selection may already have been cleared above.
    if (!grabbed) return 0;
    CurveMouseState& c = Curves();
    // Looked up again because the first search may have found no point and left the slot at -1.
    FindPointAt(pi, track, td, x, y, &slot);
    c.pointDrag = true;
    c.pointPosition = grabbed->rle_Position;
    c.pointValue = grabbed->rle_Value;
    c.pointSlot = std::max(slot, 0);
    c.changed = false;
    c.track = TrackFromPoint(pi, x, y);
    GetObjectDragState().ds_Track = c.track;
    GetObjectDragState().ds_Active = 0;
    // The grabbed point's position and value beside it.
    ShowCurvePointInfo(pi, track, grabbed, slot);
    return 1;
}

// ---- Steps and releases without an object --------------------------------------------

void MouseStepNoObject(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, int delayOrDistance) {
    RubberBandState& b = GetRubberBand();
    CurveMouseState& c = Curves();
    if (b.rb_State > 1) {
        // Returning before the erasing call leaves the frame intact at its last corners; the same
        // holds for a pointer on no track below.
        if (b.rb_Project != pi) return;
        const int32_t t = TrackFromPoint(pi, x, y);
        if (t < 0) return;
        // Erases with the old corners, so it must come before they are overwritten.
        DrawRubberBand(pi);
        const TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, nullptr);
        b.rb_EndX = x, b.rb_EndY = y;
        if (td) b.rb_EndPosition = PixelToSample(td, x);
        b.rb_EndTrack = t;
        DrawRubberBand(pi);
        // Only horizontal movement counts, from 11 pixels on. The state does not go back to 18
        // when the pointer returns.
        if (b.rb_State == 18 && std::abs(b.rb_EndX - b.rb_StartX) > 10) b.rb_State = 19;
        return;
    }
    if (c.drawing) {
        SampleInfo* track = nullptr;
        TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, &track);
        if (!td || TrackFromPoint(pi, x, y) != c.track) return;
        const int32_t dx = std::abs(x - c.lastX), dy = std::abs(y - c.lastY);
        // A purely vertical move is ignored, since it gives no new position. One pixel sideways is
        // enough when the pointer also moved more than 3 pixels up or down.
        if (!(dx > 3 || (dy > 3 && dx >= 1))) return;
        const int32_t p = PixelToSample(td, x);
        const int32_t v = static_cast<int32_t>(CurvePixelToValue(td, y, c.slot));
        for (SampleInfo* t : {track, Partner(pi, track)}) {
            if (!t) continue;
            // The drawn stroke replaces the points it passes over. Going right from 1000 to 1400
            // clears from 1001 to 1400, so the point set at 1000 stays, and then sets the new one
            // at 1400.
            const int32_t a = std::min(c.lastPosition, p), e = std::max(c.lastPosition, p);
            DeleteCurvePoints(pi, t, a + 1, e, c.slot, 0);
            SetCurvePoint(t, p, v, 0, c.slot, 0);
        }
        RedrawTrackCurves(pi, track);
        // With Shift the starting point stays where it is, and the next step clears and joins from
        // there again instead of from the point just set.
        if (!(keys & MOUSE_SHIFT)) {
            c.lastPosition = p;
            c.lastValue = v;
            c.lastX = x, c.lastY = y;
        }
        return;
    }
    if (c.pointDrag) {
        // Until the delay or distance is reached nothing moves, and the release still sees a
        // click.
        if (!delayOrDistance || TrackFromPoint(pi, x, y) != c.track) return;
        SampleInfo* track = nullptr;
        TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, &track);
        if (!td) return;
        const int32_t p = PixelToSample(td, x);
        const double v = CurvePixelToValue(td, y, c.pointSlot);
        // The changes are subtracted, so that the grabbed point reaches the mouse.
        const int32_t dt = (keys & MOUSE_SHIFT) ? 0 : c.pointPosition - p;
        // With the grabbed value at 10 and the mouse at 12 this gives -2, and subtracting it
        // raises the points by 2. Shift zeroes the position part only, so points move in value
        // alone.
        const double dv = c.pointValue - v;
        if (dt == 0 && dv == 0) return;
        MoveSelectedPoints(pi, dt, dv, nullptr, 1, 0);
        c.pointPosition -= dt;
        c.pointValue -= dv;
        c.changed = true;
    }
}

// Ends at most one gesture, checked in the order band, curve drawing, point drag. A drawn stroke
// gets a single undo step here, not one per mouse step.
void MouseReleaseNoObject(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    RubberBandState& b = GetRubberBand();
    CurveMouseState& c = Curves();
    if (b.rb_State > 1) {
        ProjektInfo* bp = b.rb_Project ? b.rb_Project : pi;
        const int32_t state = b.rb_State;
        // The frame must go before anything below repaints the view; inverting over fresh content
        // would leave lines behind.
        DrawRubberBand(bp);
        if (state == 2) {
            // Equal positions mean that no span was drawn, so neither the view nor the selection
            // changes.
            if (b.rb_StartPosition != b.rb_EndPosition) {
                if (ClassicMouseMode() && ((keys & MOUSE_CTRL) || Mode(bp) == 256)) {
                    const int32_t s = CurrentSection(bp);
                    bp->pi_VisibleStartChannels[s] = std::min(b.rb_StartTrack, b.rb_EndTrack);
                    // The visible end is exclusive: a band over tracks 2 to 5 shows 2 up to 6.
                    bp->pi_VisibleEndChannels[s] = std::max(b.rb_StartTrack, b.rb_EndTrack) + 1;
                    UpdateProjectWindow(bp, 0);
                } else if (!(bp->pi_Flags & 0x20000)) {
                    ApplyRubberBandSelection(bp, keys);
                    RedrawChangedObjectSelection(bp);
                    UpdatePointSelectionMarks(bp);
                }
            }
            b.rb_State = 0;
            return;
        }
        // The zoom rectangle: a narrow one counts as a click at the press.
        b.rb_State = 0;
        if (state == 19) {
            // Set again for the length of the call, so RubberBandActive() stays true for whatever
            // runs inside the zoom.
            b.rb_State = 19;
            const int zoomed = ZoomToRubberBand(bp);
            b.rb_State = 0;
            if (zoomed) return;
        }
        // Reached by a click and also by a rectangle whose zoom was refused; the press point
        // counts, not the release point.
        ZoomByClick(bp, b.rb_StartX, b.rb_StartY, keys, 1);
        return;
    }
    if (c.drawing) {
        ++pi->pi_Changed;
        CountProjectChange(pi);
        c.drawing = false;
        DrawProjectView(pi, nullptr, 0);
        LastUndoOperationId() = 0;
        CreateUndoProjekt(pi, 561, 0, 0);
        return;
    }
    if (c.pointDrag) {
        // A click without movement leaves only the point under the mouse selected.
        if (!c.changed && !IsAddToSelectionKey(keys) && !(keys & MOUSE_SHIFT)) {
            ClearPointSelection(pi);
            SampleInfo* track = nullptr;
            if (TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, &track)) SelectPointAt(pi, track, td, x, y, 0);
        }
        c.pointDrag = false;
        if (c.changed) {
            ++pi->pi_Changed;
            CountProjectChange(pi);
            RedrawPendingTracks(pi, 0);
            LastUndoOperationId() = 0;
            CreateUndoProjekt(pi, 572, 0, 0);
        }
        c.changed = false;
        UpdateRangeStatus(pi, 0, 0, 0);
    }
}

// ---- Zooming --------------------------------------------------------------------------

int ZoomToRubberBand(ProjektInfo* pi) {
    RubberBandState& b = GetRubberBand();
    const bool shift = (plat::win::GetAsyncKeyState(plat::win::VK_SHIFT) < 0);
    bool tracksChanged = false;
    // The tracks are narrowed before the positions are checked, so this part takes effect and is
    // shown even when the function returns 0.
    if (CurrentSection(pi) > 0 || shift) {
        pi->pi_VisibleStartChannels[0] = std::max(0, std::min(b.rb_StartTrack, b.rb_EndTrack));
        pi->pi_VisibleEndChannels[0] = std::max(b.rb_StartTrack, b.rb_EndTrack) + 1;
        tracksChanged = true;
    }
    const int32_t l = std::min(b.rb_StartPosition, b.rb_EndPosition), r = std::max(b.rb_StartPosition, b.rb_EndPosition);
    // An empty span or one reaching outside the project is refused; a span ending exactly at the
    // project length is accepted.
    if (l < 0 || l >= r || r > pi->pi_Length) {
        if (tracksChanged) UpdateProjectWindow(pi, 0);
        return 0;
    }
    TrackDisplay* td = SectionDisplay(pi, 0);
    if (!td) return 0;
    ZoomDisplay(pi, td, r - l, -1, r);
    if (GetObjectEditHooks().clampRangesToProjectLength) GetObjectEditHooks().clampRangesToProjectLength(pi);
    ApplyDisplayView(pi, 0, 0, 0);
    if (tracksChanged || CurrentSection(pi) > 0) UpdateProjectWindow(pi, 0);
    else UpdateDisplays(pi);
    return 1;
}

// Without Shift the time axis is zoomed around the click. With Shift it is the value range in a
// wave project and the number of visible tracks in others. Returns 1 also when a limit leaves
// nothing to change, and 0 when no display was hit.
int ZoomByClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys, int zoomIn) {
    if (!pi) return 0;
    SampleInfo* clicked = nullptr;
    TrackDisplay* hit = TrackDisplayFromPoint(pi, x, y, &clicked);
    if (!hit) return 0;
    // Alt turns zooming in into zooming out, but not the other way round.
    const bool in = zoomIn && !IsAltKeyDown();
    const int32_t s = CurrentSection(pi);
    if (keys & MOUSE_SHIFT) {
        if (IsWaveProject(pi)) {
            float t = hit->td_TopValue, b = hit->td_BottomValue;
            if (in) {
                // A quarter goes from each end, so the range halves: 16000 to -16000 becomes 8000
                // to -8000.
                const float q = (t - b) / 4;
                t -= q, b += q;
            } else {
                // Half the range is added at each end, which doubles it. The limits below then
                // hold it to the sample format, for example 32767 to -32768 for 2 bytes; 4 bytes
                // have no limit.
                const float h = std::trunc(t - b) / 2;
                t += h, b -= h;
                if (pi->pi_BytesPerSample < 4) {
                    const float mx = pi->pi_BytesPerSample == 1 ? 127.f : pi->pi_BytesPerSample == 3 ? 8388607.f : 32767.f;
                    t = std::min(t, mx), b = std::max(b, -mx - 1);
                }
            }
            if (TrackDisplay* first = SectionDisplay(pi, s)) first->td_TopValue = t, first->td_BottomValue = b;
            ApplyDisplayView(pi, s, 0, 0);
            UpdateDisplays(pi);
            return 1;
        }
        int32_t& vs = pi->pi_VisibleStartChannels[s];
        int32_t& ve = pi->pi_VisibleEndChannels[s];
        const int32_t count = TrackCount(pi);
        int32_t i = clicked ? TrackFromPoint(pi, x, y) : vs;
        const int32_t n = ve - vs;
        int32_t h = n / 2;
        if (in) {
            if (n <= 1) return 1;
            // Small views shrink by one track at a time, 4 to 3 to 2 to 1, while larger ones are
            // halved.
            if (n <= 4) h = n - 1;
            if (i < vs || i >= ve) {
                ve -= n - h;
            } else {
                // The clicked track becomes the top one unless the view would pass its old bottom.
                // With 0 to 8 visible and a click on track 6, 6 to 10 is pushed back to 4 to 8.
                int32_t start = i, end = i + h;
                if (end > ve) start -= end - ve, end = ve;
                end = std::min(end, count);
                vs = std::max(0, start), ve = end;
            }
        } else {
            if (vs == 0 && ve >= count) return 1;
            // With one visible track the half would be 0 and zooming out would do nothing.
            h = std::max(h, 1);
            ve = std::min(count, ve + h);
            vs = std::max(0, vs - h);
        }
        UpdateProjectWindow(pi, 0);
        return 1;
    }
    TrackDisplay* td = SectionDisplay(pi, s);
    if (!td || td->td_Width <= 0) return 0;
    int32_t a = td->td_VisibleStart, e = td->td_VisibleEnd;
    // The position under the pointer. The product needs 64 bits: 1000 pixels times a view of 10
    // million samples exceeds int32_t.
    const int32_t c = static_cast<int32_t>(a + static_cast<int64_t>(x - td->td_Left) * (e - a) / td->td_Width);
    if (in) {
        // Halving both sides keeps the clicked position under the pointer. A view of 0 to 8000
        // clicked at 2000 becomes 1000 to 5000, with 2000 still a quarter of the way in.
        a += (c - a) / 2;
        e -= (e - c) / 2;
    } else {
        // The reverse step: 1000 to 5000 around 2000 gives 0 to 8000. It is computed in 64 bits
        // and limited before narrowing, then ClampView fits it into the project.
        const int64_t na = 2LL * a - c, ne = 2LL * e - c;
        a = static_cast<int32_t>(std::max<int64_t>(na, INT32_MIN / 2));
        e = static_cast<int32_t>(std::min<int64_t>(ne, INT32_MAX / 2));
    }
    ClampView(pi, &a, &e);
    td->td_VisibleStart = a;
    td->td_VisibleEnd = e;
    if (GetObjectEditHooks().clampRangesToProjectLength) GetObjectEditHooks().clampRangesToProjectLength(pi);
    ApplyDisplayView(pi, s, 0, 0);
    UpdateDisplays(pi);
    return 1;
}

// Selects what lies under the click, then cuts there. Objects already selected are passed over, so
// a click on a selection alone keeps it whole for the cut.
void SplitObjectsAtClick(ProjektInfo* pi, int32_t x, int32_t y) {
    SampleInfo* track = nullptr;
    TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, &track);
    if (!td || !track) return;
    const int32_t p = PixelToSample(td, x);
    bool first = true;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT || (o->ple_Flags & PLE_SELECTED)) continue;
        const int32_t e = o->ple_EndZeit2 > o->ple_StartZeit ? o->ple_EndZeit2 : o->ple_EndZeit;
        if (!(o->ple_StartZeit <= p && p < e)) continue;
        // The old selection is dropped once, at the first unselected object found; further
        // overlapping objects join the new selection.
        if (first) {
            DeselectObjectsInRange(pi, 0, kWholeProject, 1);
            RedrawChangedObjectSelection(pi);
            first = false;
        }
        o->ple_Flags |= PLE_SELECTED;
        if (o->ple_Group != 0) RunObjectOperation(pi, o->ple_Group, OBJOP_SELECT_GROUP);
    }
    // Equal left and right edges describe a single cut position.
    SplitObjectsAtRange(pi, p, p, 1, 0);
}

// ---- The double click --------------------------------------------------------------------

int ObjectDoubleClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    if (!pi) return 0;
    ObjectDragState& d = GetObjectDragState();
    d.ds_Changed = d.ds_VolumeChanged = 0;
    SampleInfo* track = nullptr;
    TrackDisplay* td = TrackDisplayFromPoint(pi, x, y, &track);
    const int32_t ti = TrackFromPoint(pi, x, y);
    d.ds_Track = ti;
    if (!td || !track || ti < 0) return 0;
    const int32_t p = PixelToSample(td, x);
    // Truncation turns values between -1 and 0 into 0, so a click just below the zero line does
    // not pass the v < 0 test for objects.
    const double v = std::trunc(PixelToValue(td, y));
    const int32_t m = Mode(pi);
    const bool classic = ClassicMouseMode();
    // In these modes a visible volume curve takes the left double click before other curves and
    // objects are tried.
    if ((m == 0 || (m & 0x1) || (m & 0x80)) && (keys & MOUSE_LEFT) && (track->si_TrackFlags & TF_VOLUMECURVE)) {
        ClickCurve(pi, track, td, x, y, 0);
        return 1;
    }
    if ((m == 0 || (m & 0x4) || (m & 0x80)) && HitTestCurves(pi, track, td, x, y, 1)) {
        HitTestCurves(pi, track, td, x, y, 0);
        ++pi->pi_Changed;
        CountProjectChange(pi);
        return 1;
    }
    if ((m == 0 || (m & 0x2) || (m & 0x80)) && v < 0) {
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            const int32_t e = o->ple_EndZeit2 > o->ple_StartZeit ? o->ple_EndZeit2 : o->ple_EndZeit;
            if (!(o->ple_StartZeit < p && p < e)) continue;
            // The pointer difference gives the index of the display within the track. The lock
            // button is tested before the half check, so it also works in the upper half.
            if (HitObjectLockButton(pi, track, o, td, x, y, static_cast<int32_t>(td - &track->si_Displays[0])))
                return 1;
            // In universal mode only the lower half of the track opens objects.
            if (!(y > td->td_Top + td->td_Height / 2 || !Universal(pi))) continue;
            const bool shift = (keys & MOUSE_SHIFT) != 0;
            const uint32_t sourceFlags = o->ple_Sample ? o->ple_Sample->si_Flags : 0;
            ObjectMouseHooks& h = GetObjectMouseHooks();
            if (shift && (m & 0x80)) return 1;
            if (sourceFlags & 0x8) {
                if (h.openMidiEditor) h.openMidiEditor(pi, o, ti);
                return 1;
            }
            if ((sourceFlags & 0x8000) && !shift) return 1;
            // Without Shift, or for an object with no sample, the object editor opens; Shift on an
            // object with a sample opens its source instead.
            if (!shift || !o->ple_Sample || (sourceFlags & 0x8000)) {
                if (h.openObjectEditor) h.openObjectEditor(pi, ti, o);
                return 1;
            }
            if (h.openObjectSource) h.openObjectSource(pi, o, ti);
            return 1;
        }
    }
    const bool curveMode = m == 0 || (m & 0x4);
    if (curveMode && (classic || !Universal(pi)) && (track->si_TrackFlags & TF_VOLUMECURVE)) ClickCurve(pi, track, td, x, y, 0);
    return 0;
}
