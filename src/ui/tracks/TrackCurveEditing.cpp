// Drawing and mouse editing of track curves.
#include "ui/tracks/TrackCurveEditing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/Startup.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/win/dialogs/CommonDialogs.h"

namespace gfx = plat::gfx;

namespace {

// Every walk over a track's curves in this code covers slots 0 to 19, and DeleteSelectedPoints
// refuses a slot outside that range.
constexpr int32_t kSlots = 20;

// The last clicked point, for range selection with Shift.
int32_t g_lastSlot = -1, g_lastPosition = 0, g_lastTrack = -1;

// A null project gives false, so this one test in the callers also covers a missing project.
bool Virtual(const ProjektInfo* pi) { return pi && pi->pi_Kind == 2; }

// Slot 0 uses the value range of the display itself. The other slots get the full 16-bit range, so
// a different range in the display doesn't stretch them. The range is set in a copy because the
// caller's display must keep its own.
TrackDisplay SlotDisplay(const TrackDisplay* td, int32_t slot) {
    TrackDisplay d = *td;
    if (slot != 0) {
        d.td_TopValue = 32767.0f;
        d.td_BottomValue = -32768.0f;
    }
    return d;
}

// The defaults are filled in before the hook runs, so both sizes hold a value when no hook is set.
void HandleSize(ProjektInfo* pi, int32_t* w, int32_t* h) {
    *w = 7;
    *h = 7;
    if (GetCurveViewHooks().handleSize) GetCurveViewHooks().handleSize(pi, w, h);
}

bool On(SampleInfo* t, int32_t slot) { return IsCurveOn(t, nullptr, slot) != 0; }

// The callers' loops count on null for a curve without points. The slot indexes si_Curves
// unchecked, so it must be valid here.
RubberListEntry* First(SampleInfo* t, int32_t slot) { return HeadOf<RubberListEntry>(&t->si_Curves[slot].tc_Points); }

bool Selected(const RubberListEntry* p) { return (p->rle_Shape & RLE_SELECTED) != 0; }

// Zero-based place of the track in the project's list, or -1 when it isn't there. SelectPointAt
// remembers this number instead of a pointer, so a track deleted in between is never dereferenced.
int32_t TrackIndex(ProjektInfo* pi, SampleInfo* track) {
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (t == track) return i;
    return -1;
}

// Without the hook the list is empty, and the callers' loops then draw nothing.
std::vector<TrackDisplay*> Displays(ProjektInfo* pi, SampleInfo* track) {
    if (GetCurveViewHooks().trackDisplays) return GetCurveViewHooks().trackDisplays(pi, track);
    return {};
}

// Null when the view gives no device context. Each context obtained here has to go back through
// ReleaseViewDC, which ignores null.
gfx::HDC ViewDC(ProjektInfo* pi) { return GetCurveViewHooks().getViewDC ? GetCurveViewHooks().getViewDC(pi) : nullptr; }
void ReleaseViewDC(ProjektInfo* pi, gfx::HDC dc) {
    if (dc && GetCurveViewHooks().releaseViewDC) GetCurveViewHooks().releaseViewDC(pi, dc);
}

// The edges are clamped to the display, so a box that is partly outside gets its cut side drawn on
// the border. With a display starting at 100, a box from 97 to 103 becomes 100 to 103. A box
// wholly outside ends up with crossed edges and is skipped.
void FrameBox(gfx::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, const TrackDisplay* td) {
    l = std::max(l, td->td_Left);
    t = std::max(t, td->td_Top);
    r = std::min(r, td->td_Left + td->td_Width - 1);
    b = std::min(b, td->td_Top + td->td_Height - 1);
    if (r < l || b < t) return;
    dc->MoveTo(l, t);
    dc->LineTo(r, t);
    dc->LineTo(r, b);
    dc->LineTo(l, b);
    dc->LineTo(l, t);
}

// The strict form leaves out points that lie exactly on the first or last visible position.
bool PointVisible(const TrackDisplay* td, int32_t pos, bool strict) {
    return strict ? (pos > td->td_VisibleStart && pos < td->td_VisibleEnd)
                  : (pos >= td->td_VisibleStart && pos <= td->td_VisibleEnd);
}

// Passes each straight piece of a curve to fn, including the lead-in from position 0 and the
// run-out to the project's end. Points at 100 and 300 in a project of length 1000 give 0 to 100,
// 100 to 300 and 300 to 1000; a curve without points gives one piece over the whole length.
void SegmentsOf(ProjektInfo* pi, SampleInfo* track, int32_t slot,
                const std::function<bool(int32_t, double, int32_t, double)>& fn) {
    int32_t p = 0;
    double a = GetCurveFirstValue(track, slot);
    for (RubberListEntry* pt = First(track, slot); pt; pt = NextOf(pt)) {
        // A true result ends the walk before pt is read again. This matters because the callback
        // may have deleted or inserted points through ClickCurve.
        if (fn(p, a, pt->rle_Position, pt->rle_Value)) return;
        p = pt->rle_Position;
        a = pt->rle_Value;
    }
    fn(p, a, pi->pi_Length, GetCurveLastValue(track, slot));
}

}  // namespace

// One shared instance, created on the first call. It is returned by reference so that the view can
// fill in its hooks here.
CurveViewHooks& GetCurveViewHooks() {
    static CurveViewHooks hooks;
    return hooks;
}

// The value loses its fraction before the conversion, so drawing and hit testing land on the same
// row for the same value.
double CurveValueToPixel(const TrackDisplay* td, double value, int32_t slot) {
    TrackDisplay d = SlotDisplay(td, slot);
    return ValueToPixel(&d, static_cast<int32_t>(value));
}

double CurvePixelToValue(const TrackDisplay* td, double y, int32_t slot) {
    TrackDisplay d = SlotDisplay(td, slot);
    return PixelToValue(&d, static_cast<int32_t>(y));
}

// Clips the piece to the visible window by interpolating the value at each window edge. For a
// piece from position 0, value 0 to position 400, value 1000 and a window of 100 to 200, the line
// runs from value 250 to value 500. Only the time axis is clipped here.
void DrawCurveSegment(TrackDisplay* td, gfx::HDC dc, int32_t p, double a, int32_t q, double b, ProjektInfo*, int32_t slot) {
    if (!td || !dc) return;
    if (q < td->td_VisibleStart || p > td->td_VisibleEnd) return;
    int32_t s = p, e = q;
    double sv = std::trunc(a), ev = std::trunc(b);
    // A piece with both ends at one position is vertical and isn't interpolated, as that would
    // divide by zero. Widening to double before subtracting keeps large positions from
    // overflowing.
    if (p < td->td_VisibleStart && q != p) {
        s = td->td_VisibleStart;
        sv = std::trunc(a + (b - a) * (static_cast<double>(td->td_VisibleStart) - p) / (static_cast<double>(q) - p));
    }
    if (q > td->td_VisibleEnd && q != p) {
        e = td->td_VisibleEnd;
        ev = std::trunc(a + (b - a) * (static_cast<double>(td->td_VisibleEnd) - p) / (static_cast<double>(q) - p));
    }
    dc->MoveTo(SampleToPixel(td, s), static_cast<int32_t>(CurveValueToPixel(td, sv, slot)));
    dc->LineTo(SampleToPixel(td, e), static_cast<int32_t>(CurveValueToPixel(td, ev, slot)));
}

// Inverts an unfilled box around the point, so a second call with the same geometry takes it away
// again. Callers must therefore know whether the handle is on screen; RLE_HANDLE keeps that for
// selected points.
void DrawPointHandle(ProjektInfo* pi, RubberListEntry* point, TrackDisplay* td, int32_t slot, gfx::HDC dc) {
    if (!point || !td || !dc || !PointVisible(td, point->rle_Position, false)) return;
    int32_t w, h;
    HandleSize(pi, &w, &h);
    int32_t x = SampleToPixel(td, point->rle_Position);
    int32_t y = static_cast<int32_t>(CurveValueToPixel(td, point->rle_Value, slot));
    int32_t e = std::min(h, td->td_Height) / 2;
    // The box is kept inside the display. A width of 7 reaches 3 pixels to each side, so a point
    // at x 50 gives 47 to 53.
    int32_t l = std::max(td->td_Left, x - w / 2), r = std::min(td->td_Left + td->td_Width, x + w / 2);
    int32_t t = std::max(td->td_Top, y - e), b = std::min(td->td_Top + td->td_Height, y + e);
    int old = dc->SetROP2(gfx::R2_NOT);
    gfx::HGDIOBJ ob = dc->SelectObject(gfx::GetStockObject(gfx::NULL_BRUSH));
    // Rectangle leaves out its right and bottom edge, hence the added 1.
    dc->Rectangle(l, t, r + 1, b + 1);
    dc->SelectObject(ob);
    dc->SetROP2(old);
}

// Paints in normal pen mode over fresh content, unlike DrawTrackCurve, which inverts. Displays of
// two pixels or less in either direction are skipped.
void PaintTrackCurves(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, gfx::HDC dc) {
    if (!Virtual(pi) || !track || !td || !dc || td->td_Width <= 2 || td->td_Height <= 2) return;
    int32_t w, h;
    HandleSize(pi, &w, &h);
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        if (!On(track, slot)) continue;
        gfx::Pen pen(gfx::PS_SOLID, 1, GetCurveColour(track, slot));
        gfx::HPEN old = dc->SelectObject(&pen);
        for (RubberListEntry* p = First(track, slot); p; p = NextOf(p)) {
            if (!PointVisible(td, p->rle_Position, false)) continue;
            int32_t x = SampleToPixel(td, p->rle_Position);
            int32_t y = static_cast<int32_t>(CurveValueToPixel(td, p->rle_Value, slot));
            FrameBox(dc, x - 1, y - 1, x + 1, y + 1, td);
            // Subtracting w / 2 and then adding w - 1 gives exactly w pixels for odd and even
            // sizes alike: 7 gives x - 3 to x + 3, and 8 gives x - 4 to x + 3.
            FrameBox(dc, x - w / 2, y - h / 2, x - w / 2 + w - 1, y - h / 2 + h - 1, td);
            if (Selected(p)) {
                DrawPointHandle(pi, p, td, slot, dc);
                // Records that the handle is now visible, so that UpdatePointSelectionMarks
                // inverts it once when the point is deselected and not before.
                p->rle_Shape |= RLE_HANDLE;
            }
        }
        SegmentsOf(pi, track, slot, [&](int32_t p, double a, int32_t q, double b) {
            DrawCurveSegment(td, dc, p, a, q, b, pi, slot);
            return false;
        });
        // The pen lives only for this pass of the loop, so it has to leave the device context
        // before it is destroyed.
        dc->SelectObject(old);
    }
}

// Inverts the curve, so the same call before and after a change first erases the old shape and
// then shows the new one. A null td means all displays of the track. With selectedOnly the drawing
// is limited to the pieces that touch a selected point, plus the first piece of the curve.
void DrawTrackCurve(ProjektInfo* pi, SampleInfo* track, int32_t slot, TrackDisplay* td, int selectedOnly) {
    if (!Virtual(pi) || !track || !On(track, slot)) return;
    std::vector<TrackDisplay*> targets = td ? std::vector<TrackDisplay*>{td} : Displays(pi, track);
    gfx::HDC dc = ViewDC(pi);
    if (!dc) return;
    int old = dc->SetROP2(gfx::R2_NOT);
    for (TrackDisplay* d : targets) {
        int32_t p = 0;
        double a = GetCurveFirstValue(track, slot);
        // Starting with true means the first point and the piece leading to it are drawn even when
        // that point isn't selected.
        bool prevDrawn = true;
        for (RubberListEntry* pt = First(track, slot); pt; pt = NextOf(pt)) {
            // A point after a selected one is included because the piece between them changes when
            // the selected one moves.
            bool draw = !selectedOnly || Selected(pt) || prevDrawn;
            bool drawnAsSelected = !selectedOnly || Selected(pt);
            if (draw) {
                DrawPointHandle(pi, pt, d, slot, dc);
                DrawCurveSegment(d, dc, p, a, pt->rle_Position, pt->rle_Value, pi, slot);
            }
            prevDrawn = selectedOnly ? Selected(pt) : true;
            (void)drawnAsSelected;
            p = pt->rle_Position;
            a = pt->rle_Value;
        }
        // The run-out follows the last point: it is drawn when that point is selected, or when the
        // curve has no points at all.
        if (!selectedOnly || prevDrawn) DrawCurveSegment(d, dc, p, a, pi->pi_Length, GetCurveLastValue(track, slot), pi, slot);
    }
    dc->SetROP2(old);
    ReleaseViewDC(pi, dc);
}

void RedrawTrackCurves(ProjektInfo* pi, SampleInfo* track) {
    if (!Virtual(pi) || !track) return;
    gfx::HDC dc = ViewDC(pi);
    if (!dc) return;
    auto& hk = GetCurveViewHooks();
    for (TrackDisplay* d : Displays(pi, track)) {
        // The overlay hook runs on both sides of the painting. That suits an overlay drawn by
        // inverting, which the first call removes and the second puts back.
        if (hk.drawRangeOverlay) hk.drawRangeOverlay(pi, track, d);
        PaintTrackCurves(pi, track, d, dc);
        if (hk.drawRangeOverlay) hk.drawRangeOverlay(pi, track, d);
    }
    ReleaseViewDC(pi, dc);
}

void RedrawAllCurves(ProjektInfo* pi) {
    if (!Virtual(pi)) return;
    auto& hk = GetCurveViewHooks();
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // The content comes first in all displays of the track, since it would otherwise cover the
        // curves drawn next.
        if (hk.redrawTrackContent)
            for (TrackDisplay* d : Displays(pi, t)) hk.redrawTrackContent(pi, t, d);
        RedrawTrackCurves(pi, t);
    }
}

// Brings the handles on screen in line with the selection. Code that changes RLE_SELECTED calls
// this afterwards; only points whose selection differs from RLE_HANDLE are inverted, so a repeated
// call draws nothing.
void UpdatePointSelectionMarks(ProjektInfo* pi) {
    if (!Virtual(pi)) return;
    gfx::HDC dc = ViewDC(pi);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        std::vector<TrackDisplay*> ds = Displays(pi, t);
        for (int32_t slot = 0; slot < kSlots; ++slot) {
            if (!On(t, slot)) continue;
            for (RubberListEntry* p = First(t, slot); p; p = NextOf(p)) {
                bool sel = Selected(p), drawn = (p->rle_Shape & RLE_HANDLE) != 0;
                if (sel != drawn) {
                    // Flipped once per point and not per display, as all displays get the same
                    // change. It is flipped even without a device context or for a point out of
                    // view.
                    p->rle_Shape ^= RLE_HANDLE;
                    if (dc)
                        for (TrackDisplay* d : ds)
                            if (PointVisible(d, p->rle_Position, true)) DrawPointHandle(pi, p, d, slot, dc);
                }
                // The second selection bit is only copied to its mark; nothing is drawn for it.
                p->rle_Shape = (p->rle_Shape & ~RLE_HANDLE2) | ((p->rle_Shape & RLE_SELECTED2) ? RLE_HANDLE2 : 0);
            }
        }
    }
    ReleaseViewDC(pi, dc);
}

// Lower slots win, and within a slot the first point in the list. slotOut is left untouched when
// nothing is hit.
RubberListEntry* FindPointAt(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, int32_t x, int32_t y, int32_t* slotOut) {
    if (!Virtual(pi) || !track || !td) return nullptr;
    int32_t w, h;
    HandleSize(pi, &w, &h);
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        if (!On(track, slot)) continue;
        for (RubberListEntry* p = First(track, slot); p; p = NextOf(p)) {
            int32_t dx = x - SampleToPixel(td, p->rle_Position);
            int32_t dy = y - static_cast<int32_t>(CurveValueToPixel(td, p->rle_Value, slot));
            // The catch area is twice the handle size: with a width of 7, offsets from -7 to 6
            // count as a hit.
            if (dx >= -w && dx < w && dy >= -h && dy < h) {
                if (slotOut) *slotOut = slot;
                return p;
            }
        }
    }
    return nullptr;
}

// A click on an existing point deletes it, and a click elsewhere sets a new point at the mouse
// position. The undo step is created after the change in both cases.
void ClickCurve(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, int32_t x, int32_t y, int32_t slot) {
    if (!Virtual(pi) || !track || !td || !IsCurveActive(track, &track->si_TrackFlags, slot)) return;
    int32_t position = PixelToSample(td, x);
    int32_t value = static_cast<int32_t>(CurvePixelToValue(td, y, slot));
    auto& hk = GetCurveViewHooks();
    for (RubberListEntry* p = First(track, slot); p; p = NextOf(p)) {
        int32_t px = SampleToPixel(td, p->rle_Position);
        int32_t py = static_cast<int32_t>(CurveValueToPixel(td, p->rle_Value, slot));
        // The area that deletes is 8 by 8 pixels whatever the handle size, so it can be narrower
        // than the one FindPointAt uses.
        if (x - px >= -4 && x - px <= 3 && y - py >= -4 && y - py <= 3) {
            DeleteCurvePoint(track, p, slot, 1);
            if (hk.refreshWindow) hk.refreshWindow(pi, 1);
            CreateUndoProjekt(pi, 515, 0, 0);
            // The walk has to end here, because p no longer belongs to the curve.
            return;
        }
    }
    bool any = SetCurvePoint(track, position, value, 0, slot, 0) != nullptr;
    // A linked track gets the same point. The call for the partner stands before the "or", so it
    // runs even when the first track has already reported success.
    if ((track->si_TrackFlags & TF_LINKED) && GetTrackCurveHooks().GetLinkedTrack)
        if (SampleInfo* partner = GetTrackCurveHooks().GetLinkedTrack(pi, track))
            any = SetCurvePoint(partner, position, value, 0, slot, 0) != nullptr || any;
    if (any && hk.refreshWindow) hk.refreshWindow(pi, 1);
    CreateUndoProjekt(pi, 515, 0, 0);
}

// Tests the mouse against the line's height at the mouse position, then hands a real click to
// ClickCurve. Rows less than 4 pixels away count, so a line at row 50 accepts 47 to 53.
int HitCurveSegment(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, int32_t p, double a, int32_t q, double b, int32_t x,
                    int32_t y, int32_t slot, int testOnly) {
    if (!Virtual(pi) || !track || !td || !On(track, slot)) return 0;
    int32_t s = PixelToSample(td, x);
    if (s < p || s > q) return 0;
    // A vertical piece counts as hit at its position whatever the mouse height, since there is no
    // single value to compare with.
    bool hit = p == q;
    if (!hit) {
        double v = std::fabs(b - a) >= 0.5 ? a + std::trunc((b - a) * (static_cast<double>(s) - p) / (static_cast<double>(q) - p)) : a;
        double yv = CurveValueToPixel(td, v, slot);
        hit = yv - 4 < y && y < yv + 4;
    }
    if (hit && !testOnly) ClickCurve(pi, track, td, x, y, slot);
    return hit ? 1 : 0;
}

// Stops at the first hit, so one click edits at most one curve even where several cross. Lower
// slots are tried first.
int HitTestCurves(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, int32_t x, int32_t y, int testOnly) {
    if (!Virtual(pi) || !track || !td) return 0;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        if (!On(track, slot)) continue;
        int hit = 0;
        SegmentsOf(pi, track, slot, [&](int32_t p, double a, int32_t q, double b) {
            hit = HitCurveSegment(pi, track, td, p, a, q, b, x, y, slot, testOnly);
            return hit != 0;
        });
        if (hit) return 1;
    }
    return 0;
}

// Compares values at the mouse position rather than pixel distances. Gives -1 when no curve is
// switched on.
int32_t FindNearestCurve(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, int32_t x, int32_t y) {
    if (!Virtual(pi) || !track || !td) return -1;
    int32_t position = PixelToSample(td, x);
    double target = PixelToValue(td, y);
    // Larger than the whole 16-bit span of 65535, so a curve within that range always beats the
    // start value. On equal distances the lower slot stays.
    double best = 66000;
    int32_t bestSlot = -1;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        if (!On(track, slot)) continue;
        double d = std::fabs(GetCurveValueAt(pi, track, position, slot) - target);
        if (d < best) {
            best = d;
            bestSlot = slot;
        }
    }
    return bestSlot;
}

// Selects or toggles the point under the mouse, mirrors the result to a linked track, extends it
// to a range with Shift, and then updates the handles. Other points aren't deselected here;
// ClearPointSelection does that.
RubberListEntry* SelectPointAt(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, int32_t x, int32_t y, uint32_t flags) {
    if (!Virtual(pi) || !track || !td) return nullptr;
    int32_t slot = -1;
    RubberListEntry* p = FindPointAt(pi, track, td, x, y, &slot);
    if (!p) return nullptr;
    // Taken before the flags change below, because the range step needs to know whether the click
    // started on an unselected point.
    bool w = !Selected(p);
    uint32_t multiKey = GetEngineSettings().MouseModeOld ? 4u : 8u;
    // This path selects the point at once but notes its earlier state. A later call with
    // kMouseUseRemembered can then still toggle by that earlier state, although the point has been
    // selected since.
    if (flags & kMouseRememberSelection) {
        p->rle_Word = (p->rle_Word & ~RLE_WORD_REMEMBERED) | (Selected(p) ? RLE_WORD_REMEMBERED : 0);
        p->rle_Shape |= RLE_SELECTED;
    } else {
        bool was = (flags & kMouseUseRemembered) ? (p->rle_Word & RLE_WORD_REMEMBERED) != 0 : Selected(p);
        // Only a point that was already selected is deselected, and only with the multi-selection
        // key held.
        if (!was || !(flags & multiKey)) p->rle_Shape |= RLE_SELECTED;
        else p->rle_Shape &= ~RLE_SELECTED;
    }
    if ((track->si_TrackFlags & TF_LINKED) && GetTrackCurveHooks().GetLinkedTrack)
        if (SampleInfo* partner = GetTrackCurveHooks().GetLinkedTrack(pi, track))
            for (RubberListEntry* q = First(partner, slot); q; q = NextOf(q))
                if (q->rle_Position == p->rle_Position && std::fabs(q->rle_Value - p->rle_Value) < 0.5f)
                    q->rle_Shape = (q->rle_Shape & ~RLE_SELECTED) | (p->rle_Shape & RLE_SELECTED);
    int32_t index = TrackIndex(pi, track);
    // The range needs an earlier click on the same curve of the same track. With the last click at
    // 100 and this one at 300, all points from 100 to 300 inclusive are selected, or deselected if
    // the clicked point was selected before. The clicked point itself ends up selected either way.
    if ((flags & 4) && g_lastSlot == slot && g_lastTrack == index) {
        int32_t a = std::min(g_lastPosition, p->rle_Position), b = std::max(g_lastPosition, p->rle_Position);
        for (RubberListEntry* q = First(track, slot); q; q = NextOf(q))
            if (q->rle_Position >= a && q->rle_Position <= b)
                q->rle_Shape = w ? (q->rle_Shape | RLE_SELECTED) : (q->rle_Shape & ~RLE_SELECTED);
        p->rle_Shape |= RLE_SELECTED;
    }
    UpdatePointSelectionMarks(pi);
    g_lastSlot = slot;
    g_lastPosition = p->rle_Position;
    g_lastTrack = index;
    return p;
}

// Both bounds are exclusive: a range of 100 to 200 leaves points at 100 and 200 as they are. It
// only adds to the selection and draws nothing, so UpdatePointSelectionMarks has to follow.
void MarkPointsInRange(SampleInfo* track, int32_t from, int32_t to) {
    if (!track) return;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        if (!On(track, slot)) continue;
        for (RubberListEntry* p = First(track, slot); p; p = NextOf(p))
            if (p->rle_Position > from && p->rle_Position < to) p->rle_Shape |= RLE_SELECTED;
    }
}

void ClearPointSelection(ProjektInfo* pi) {
    if (!Virtual(pi)) return;
    // Switched-off curves are included, so no hidden point stays selected and gets moved or
    // deleted later.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (int32_t slot = 0; slot < kSlots; ++slot)
            for (RubberListEntry* p = First(t, slot); p; p = NextOf(p)) p->rle_Shape &= ~RLE_SELECTED;
    // No real slot is -1, so the next Shift click can't start a range from an old point.
    g_lastSlot = -1;
    UpdatePointSelectionMarks(pi);
}

int DeleteSelectedPoints(ProjektInfo* pi, int32_t slot) {
    if (!Virtual(pi) || slot < 0 || slot >= kSlots) return 0;
    auto& hk = GetCurveViewHooks();
    if (hk.clearPendingRedraws) hk.clearPendingRedraws(pi);
    bool removed = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (!On(t, slot)) continue;
        bool here = false;
        for (RubberListEntry* p = First(t, slot); p;) {
            // The successor is read first because deleting p would break the walk.
            RubberListEntry* next = NextOf(p);
            if (Selected(p)) {
                DeleteCurvePoint(t, p, slot, 1);
                here = true;
            }
            p = next;
        }
        if (here) {
            removed = true;
            if (hk.markTrackForRedraw) hk.markTrackForRedraw(pi, t);
        }
    }
    // Without a removed point there is neither an undo step nor a redraw.
    if (!removed) return 0;
    CreateUndoProjekt(pi, 565, 0, 0);
    if (hk.redrawPendingTracks) hk.redrawPendingTracks(pi);
    return 1;
}

// Moves the selected or marked points of each curve as a block. dp and dv are subtracted, so a
// positive dp moves towards the start and a positive dv lowers the values. With single set, the
// block stops at its fixed neighbours; otherwise it removes the fixed points it runs over.
void MoveSelectedPoints(ProjektInfo* pi, int32_t dp, double dv, RubberListEntry* single, int redraw, int closeUp) {
    if (!Virtual(pi)) return;
    auto& hk = GetCurveViewHooks();
    auto moving = [](const RubberListEntry* p) { return (p->rle_Shape & (RLE_SELECTED | RLE_MOVING)) != 0; };
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        bool trackMoved = false;
        for (int32_t slot = 0; slot < kSlots; ++slot) {
            bool use = On(t, slot) || (!single && IsCurveActive(t, &t->si_TrackFlags, slot));
            if (!use) continue;
            // Walk once: the block's extent and its fixed neighbours.
            int32_t firstMove = INT32_MAX, lastMove = INT32_MIN;
            int32_t prevFixed = INT32_MIN, nextFixed = INT32_MAX;
            bool any = false;
            for (RubberListEntry* p = First(t, slot); p; p = NextOf(p)) {
                if (moving(p)) {
                    any = true;
                    firstMove = std::min(firstMove, p->rle_Position);
                    lastMove = std::max(lastMove, p->rle_Position);
                }
            }
            if (!any) continue;
            // Keeps the last fixed point before the block and the first one after it, which are
            // the nearest ones as long as the list is in position order.
            for (RubberListEntry* p = First(t, slot); p; p = NextOf(p)) {
                if (moving(p)) continue;
                if (p->rle_Position <= firstMove) prevFixed = p->rle_Position;
                else if (p->rle_Position >= lastMove && nextFixed == INT32_MAX) nextFixed = p->rle_Position;
            }
            int32_t d = dp;
            if (single) {
                // A block starting at 500 with a fixed point at 300 and a dp of 250 is held to 200
                // and lands on 300. The next two lines do the same towards the end and at position
                // 0.
                if (d > 0 && prevFixed != INT32_MIN) d = std::min(d, firstMove - prevFixed);
                if (d < 0 && nextFixed != INT32_MAX) d = std::max(d, -(nextFixed - lastMove));
                if (firstMove - d < 0) d = firstMove;
            }
            // Erases the old shape while the points are still in place; the same call after the
            // move draws the new one.
            if (redraw) DrawTrackCurve(pi, t, slot, nullptr, 1);
            // Points in the span the block moves into are removed.
            int32_t from = 0, to = 0;
            // The range is half open. A block from 500 to 600 moved by 100 clears 400 to 499, and
            // moved by -100 it clears 601 to 700. With closeUp the range starts behind the
            // preceding fixed point, so that point survives.
            if (d > 0) {
                from = firstMove - d;
                to = firstMove;
                if (closeUp && prevFixed != INT32_MIN) from = std::max(from, prevFixed + 1);
            } else if (d < 0) {
                from = lastMove + 1;
                to = lastMove - d + 1;
            }
            if (!single && d != 0) {
                for (RubberListEntry* p = First(t, slot); p;) {
                    RubberListEntry* next = NextOf(p);
                    if (!moving(p) && p->rle_Position >= from && p->rle_Position < to) DeleteCurvePoint(t, p, slot, 0);
                    p = next;
                }
            }
            // The project is lengthened before the points are set, so that they don't land beyond
            // its end.
            if (!single && d < 0 && lastMove - d > pi->pi_Length && hk.resizeProject) hk.resizeProject(pi, lastMove - d);
            // Move: take the points out and set them again at their new place.
            struct Moved {
                int32_t pos;
                double value;
                int32_t shape;
            };
            // All points are taken out before the first is set again, so a moved point can't meet
            // one of the block that hasn't moved yet, nor be moved twice.
            std::vector<Moved> points;
            for (RubberListEntry* p = First(t, slot); p;) {
                RubberListEntry* next = NextOf(p);
                if (moving(p)) {
                    points.push_back({p->rle_Position - d, p->rle_Value - dv, p->rle_Shape});
                    RemoveCurvePoint(&t->si_Curves[slot], p);
                }
                p = next;
            }
            for (const Moved& m : points) {
                // Values are rounded and held to the 16-bit range, so a result of 40000 becomes
                // 32767.
                int32_t v = static_cast<int32_t>(std::lround(std::clamp(m.value, -32768.0, 32767.0)));
                RubberListEntry* n = SetCurvePoint(t, std::max(0, m.pos), v, 0, slot, 1);
                // The new point takes over the selection of the old one, but not the mark for a
                // drawn handle.
                if (n) n->rle_Shape = m.shape & ~(RLE_HANDLE);
            }
            if (redraw) DrawTrackCurve(pi, t, slot, nullptr, 1);
            trackMoved = true;
        }
        if (trackMoved && hk.markTrackForRedraw) hk.markTrackForRedraw(pi, t);
    }
}

bool ChooseCurveColour(int32_t slot, plat::win::HWND owner) {
    if (slot != 0 && slot != 1) return false;
    DisplayColours& dc = GetDisplayColours();
    // A reference into the shared colour settings, so the assignment below changes the colour for
    // all projects. This is why all open virtual projects are redrawn.
    uint32_t& target = slot == 0 ? dc.RubberBands : dc.PanoramaRubberBands;
    gfx::COLORREF c = target;
    if (!plat::win::ChooseColor(owner, &c)) return false;
    // Confirming the dialog with the same colour counts as no change and saves the redraw.
    if (c == target) return false;
    target = c;
    if (GetCurveViewHooks().openVirtualProjects)
        for (ProjektInfo* pi : GetCurveViewHooks().openVirtualProjects()) RedrawAllCurves(pi);
    return true;
}
