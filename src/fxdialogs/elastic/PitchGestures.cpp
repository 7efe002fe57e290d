// The pitch-curve control's mouse routing (the right button standing in for the
// left with its own tool), hit tests on segments, end handles and bend points,
// the selection of segments and object entries, and the edit gestures that
// follow a hit: shift, tilt, bend, sideways handle moves, cuts and typed values.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fxdialogs/elastic/ElasticEditor.h"
#include "fxdialogs/elastic/ElasticEditorWindow.h"
#include "fxdialogs/elastic/PS_Freehand.h"
#include "ui/custom/FreehandServices.h"

namespace pw = plat::win;

namespace {

// Turns mouse input on the pitch-curve view into selections and edits of the tree. Hit tests set
// the selected and grabbed flags and the starting position in dragX and dragY; the drag functions
// then find their targets by those flags and apply the movement since the previous step.
// TakeSnapshot stores the group once per armed gesture before the first change. Live groups alone
// are touched, extents are refreshed after structural changes, and Notify tells the owner, with
// code 2 during a drag and 0x101 when a change is complete.
constexpr int kGestureToolEdit = 4, kGestureToolZoom = 5, kGestureToolBend = 7;

// The segments a walk visits: the current group when it overlaps the view, its
// entries overlapping the view, their curves of the shown kind intersecting it,
// and segments intersecting it.
template <class F>
void WalkVisibleSegments(PS_Freehand& c, F&& f) {
    // The callback ends the whole walk by returning false. It may add points to the segment it was
    // given but must not release that segment, whose next pointer is read afterwards.
    PitchNode* g = c.CurrentGroup();
    const ValueRect v = c.GetVisibleRect();
    if (!g || !g->extent.OverlapsX(v)) return;
    for (PitchNode* e = g->head; e; e = e->next) {
        if (!e->extent.OverlapsX(v)) continue;
        for (PitchNode* k = e->head; k; k = k->next) {
            if (k->kind != c.shownKind || !k->extent.Intersects(v)) continue;
            for (PitchNode* s = k->head; s; s = s->next) {
                if (!s->extent.Intersects(v)) continue;
                if (!f(e, s)) return;
            }
        }
    }
}

// The value of a segment at x between the two points around it.
float SegmentValueAt(const PitchNode* s, int32_t x) {
    const PitchNode* a = s->head;
    if (!a) return 0.0f;
    // Stops at the first point at or right of x and interpolates with the one before it. Past the
    // last point the loop runs out and the last value is returned.
    for (const PitchNode* p = a->next; p; a = p, p = p->next)
        if (p->x >= x) return InterpolateValue(a->x, a->y, p->x, p->y, x);
    return a->y;
}

bool InBox(const POINT& p, int32_t x, int32_t y, int32_t half) {
    // Half open: with half = 8 the box takes pixels x - 8 to x + 7.
    return p.x >= x - half && p.x < x + half && p.y >= y - half && p.y < y + half;
}

// The tent offset: the full delta at c falling to nothing at L and R.
float TentOffset(int32_t x, int32_t c, int32_t lx, int32_t rx, float delta) {
    // With lx = 0, c = 100, rx = 300 and delta = 2.0, x = 50 gets 1.0 and x = 200 also gets 1.0.
    // When c coincides with an end, the full delta is returned instead of dividing by zero.
    if (x < c) return c == lx ? delta : static_cast<float>(x - lx) / static_cast<float>(c - lx) * delta;
    if (x > c) return c == rx ? delta : static_cast<float>(x - rx) / static_cast<float>(c - rx) * delta;
    return delta;
}

}  // namespace

bool PS_Freehand::CtrlDown() { return pw::GetKeyState(pw::VK_CONTROL) < 0; }

PitchNode* PS_Freehand::CurrentGroup() { return tree.GroupAt(editor ? editor->currentGroup : 0); }

// ---------------------------------------------------------------------------
// Buttons

void PS_Freehand::OnLButtonDown(int flags, int x, int y) {
    // With the zoom tool, Ctrl turns a left press into the base class's right-button action;
    // OnLButtonUp repeats the test so that the release goes the same way.
    if ((flags & pw::MK_CONTROL) && tool == kGestureToolZoom) ZN_Freehand::OnRButtonDown(flags, x, y);
    else ZN_Freehand::OnLButtonDown(flags, x, y);
}

void PS_Freehand::OnLButtonUp(int flags, int x, int y) {
    if ((flags & pw::MK_CONTROL) && tool == kGestureToolZoom) ZN_Freehand::OnRButtonUp(flags, x, y);
    else ZN_Freehand::OnLButtonUp(flags, x, y);
}

void PS_Freehand::OnRButtonDown(int flags, int x, int y) {
    ZN_Freehand::OnRButtonDown(flags, x, y);
    if (xAxisType == 4 && x >= strips[kTop].rect.left && x < strips[kTop].rect.right && y >= strips[kTop].rect.top &&
        y < strips[kTop].rect.bottom)
        return;
    // Both buttons zoom, so the base call above has done the work and no tool is swapped.
    // savedTool still gets a value because OnRButtonUp tests it and restores from it.
    if (tool == kGestureToolZoom && secondaryTool == kGestureToolZoom) {
        savedTool = kGestureToolZoom;
        return;
    }
    savedTool = tool;
    tool = secondaryTool;
    if (!(secondaryTool == kGestureToolZoom && (flags & pw::MK_CONTROL))) ZN_Freehand::OnLButtonDown(flags, x, y);
}

void PS_Freehand::OnRButtonUp(int flags, int x, int y) {
    if (tool == kGestureToolZoom && secondaryTool == kGestureToolZoom && savedTool == kGestureToolZoom)
        ZN_Freehand::OnRButtonUp(flags, x, y);
    else if (secondaryTool == kGestureToolZoom && (flags & pw::MK_CONTROL))
        ZN_Freehand::OnRButtonUp(flags, x, y);
    else
        ZN_Freehand::OnLButtonUp(flags, x, y);
    // Restored last, because EndEdit looks at tool to decide how a gesture finishes and must still
    // see the one it was made with.
    tool = savedTool;
}

void PS_Freehand::OnLButtonDblClk(int, int x, int y) {
    if (tool != kGestureToolEdit && tool != kGestureToolBend) return;
    // Asking with the edit tool's mode keeps bendWithCtrl off even if Ctrl is held. End handles
    // are tried first; HitBend follows only for the bend tool and may insert a point. Either
    // leaves a grabbed point, which is what EditPointValue looks for.
    if (HitHandleAt(x, y, kGestureToolEdit) || (tool == kGestureToolBend && HitBend(x, y))) {
        EditPointValue();
        pw::InvalidateRect(Handle(), nullptr, false);
    }
}

// ---------------------------------------------------------------------------
// Edit dispatch

bool PS_Freehand::BeginEdit(int x, int y) {
    // Arms one snapshot for the coming gesture; the first drag step takes it, so a press alone
    // stores none.
    if (!editing) snapshotPending = 1;
    editSubMode = -1;
    const bool r = ZN_Freehand::BeginEdit(x, y);
    if (editing && (tool == kGestureToolEdit || tool == kGestureToolBend)) {
        // The base keeps its sub-mode: 0 segment, 1 handle, 3 band (Edit);
        // 1 handle, 2 bend (Bend).
        editSubMode = dragKind;
        if (tool == kGestureToolEdit && dragKind == 1) editSubMode = 1;
        if (tool == kGestureToolEdit && dragKind == 0) editSubMode = 0;
    }
    return r;
}

bool PS_Freehand::TrackEdit(int x, int y) {
    // While a selection band is drawn, the segments under it are selected provisionally; EndEdit
    // makes the final pass. min and max let the band be pulled in any direction.
    if (tool == kGestureToolEdit && editing && selX0 >= 0 && selX1 >= 0 && dragKind == 3) {
        const int32_t before = selectedCount;
        const int32_t l = std::min(selX0, x), r = std::max(selX0, x), t = std::min(selY0, y), b = std::max(selY0, y);
        SelectSegmentsInRect(PixelRectToValueRect(l, t, r, b, plotRect), false);
        if (selectedCount != before) pw::InvalidateRect(Handle(), &plotRect, false);
    }
    return ZN_Freehand::TrackEdit(x, y);
}

bool PS_Freehand::EndEdit() {
    if (tool == kGestureToolEdit || tool == kGestureToolBend) {
        if (editSubMode == 0 || editSubMode == 1 || editSubMode == 2) {
            // DragSegments shifts just the segments' own extents, so those of curves, entries and
            // groups are brought up to date here.
            tree.RecomputeExtents(false);
            for (int c = 0; c < curveCount; ++c) Notify(c, 0x101);
        } else if (editSubMode == 3 && selX0 >= 0 && selX1 >= 0) {
            const int32_t l = std::min(selX0, selX1), r = std::max(selX0, selX1), t = std::min(selY0, selY1),
                          b = std::max(selY0, selY1);
            SelectSegmentsInRect(PixelRectToValueRect(l, t, r, b, plotRect), true);
        }
        if (tool == kGestureToolEdit) snapshotPending = 1;
    }
    editSubMode = -1;
    // A pen stroke is turned into points when the owner answers the change
    // message; whether Ctrl was held is taken as the button comes up.
    strokeWithCtrl = CtrlDown();
    return ZN_Freehand::EndEdit();
}

bool PS_Freehand::EditEnded() {
    if (bendWithCtrl) Notify(0, 0x101), Notify(1, 0x101);
    return false;
}

// ---------------------------------------------------------------------------
// Selection

void PS_Freehand::DeselectAll() {
    // Clears selection and grab flags in live groups, including segments outside the view, and
    // leaves the entries' kEfSelected marks to ClearEntryMarks. Hit tests must call it before they
    // set their own flags, or it would wipe them. The owner is not notified.
    for (PitchNode* g = tree.Root()->head; g; g = g->next) {
        if (g->generation != 0) continue;
        for (PitchNode* e = g->head; e; e = e->next)
            for (PitchNode* k = e->head; k; k = k->next)
                for (PitchNode* s = k->head; s; s = s->next) {
                    s->segFlags &= static_cast<uint8_t>(~kSfSelected);
                    for (PitchNode* p = s->head; p; p = p->next) p->flags &= static_cast<uint8_t>(~kPfGrabbed);
                }
    }
    selectedCount = 0;
}

void PS_Freehand::SelectAll(int32_t kind) {
    for (PitchNode* g = tree.Root()->head; g; g = g->next) {
        if (g->generation != 0) continue;
        for (PitchNode* e = g->head; e; e = e->next) {
            e->entryFlags |= kEfSelected;
            for (PitchNode* k = e->head; k; k = k->next)
                if (k->kind == kind)
                    for (PitchNode* s = k->head; s; s = s->next) s->segFlags |= kSfSelected;
        }
    }
    CountSelected(true);
}

// Recounts from the flags instead of adjusting a total, over live groups and curves of every kind,
// so the result can include segments that are not shown.
int32_t PS_Freehand::CountSelected(bool notify) {
    selectedCount = 0;
    for (PitchNode* g = tree.Root()->head; g; g = g->next) {
        if (g->generation != 0) continue;
        for (PitchNode* e = g->head; e; e = e->next)
            for (PitchNode* k = e->head; k; k = k->next)
                for (PitchNode* s = k->head; s; s = s->next) selectedCount += (s->segFlags & kSfSelected) ? 1 : 0;
    }
    if (notify) Notify(0, 0x1000);
    return selectedCount;
}

void PS_Freehand::ClearEntryMarks() {
    for (PitchNode* g = tree.Root()->head; g; g = g->next)
        if (g->generation == 0)
            for (PitchNode* e = g->head; e; e = e->next) e->entryFlags &= ~kEfSelected;
}

// Marks follow the selection: entries with a selected segment on the shown curve are marked and
// others unmarked. With no such segment an existing mark is kept, and failing that the first entry
// gets one, so a group with entries always ends with at least one marked.
void PS_Freehand::UpdateEntryMarks() {
    PitchNode* g = CurrentGroup();
    if (!g) return;
    auto holdsSelection = [&](PitchNode* e) {
        for (PitchNode* k = e->head; k; k = k->next)
            if (k->kind == shownKind)
                for (PitchNode* s = k->head; s; s = s->next)
                    if (s->segFlags & kSfSelected) return true;
        return false;
    };
    bool any = false;
    for (PitchNode* e = g->head; e; e = e->next) any = any || holdsSelection(e);
    if (any) {
        for (PitchNode* e = g->head; e; e = e->next) {
            if (holdsSelection(e)) e->entryFlags |= kEfSelected;
            else e->entryFlags &= ~kEfSelected;
        }
        return;
    }
    for (PitchNode* e = g->head; e; e = e->next)
        if (e->entryFlags & kEfSelected) return;
    if (g->head) g->head->entryFlags |= kEfSelected;
}

bool PS_Freehand::IsWideEnough(const ValueRect& extent) const {
    const ValueRect v = GetVisibleRect();
    // Wider than one hundredth of the view: at 0 to 100000 a segment needs more than 1000. The
    // view's width is taken in double, where the subtraction cannot overflow.
    return extent.Width() > 0.01 * (static_cast<double>(v.right) - v.left);
}

bool PS_Freehand::HitSegment(int32_t x, int32_t y) {
    const bool ctrl = CtrlDown();
    float above = 0.0f, below = 0.0f;
    // Pixel rows five above and five below the cursor turn into a value tolerance that follows the
    // vertical zoom; the extent is widened by it on both sides.
    PixelToPoint(x, y - 5, plotRect, nullptr, &above);
    PixelToPoint(x, y + 5, plotRect, nullptr, &below);
    const float tolerance = above - below;
    int32_t cx = 0;
    float cy = 0.0f;
    PixelToPoint(x, y, plotRect, &cx, &cy);
    dragX = cx, dragY = cy, lastDelta = 0.0f, readout = cy;
    bool hit = false;
    WalkVisibleSegments(*this, [&](PitchNode* e, PitchNode* s) {
        ValueRect wide = s->extent;
        wide.top += tolerance, wide.bottom -= tolerance;
        const bool a = wide.Contains(cx, cy);
        const bool b = s->frame.Contains(cx, cy);
        if (!a && !b) return true;
        bool thisHit = false;
        // Inside the painted frame no line test is needed. Otherwise each pair of neighbouring
        // points gets a pixel box with a margin of 5, which keeps level or steep stretches easy to
        // hit.
        if (b) {
            thisHit = true;
            readout = SegmentValueAt(s, cx);
        } else {
            for (PitchNode* p = s->head; p && p->next; p = p->next) {
                const POINT pa = PointToPixel(p->x, p->y, plotRect, true);
                const POINT pb = PointToPixel(p->next->x, p->next->y, plotRect, true);
                const int32_t l = std::min(pa.x, pb.x) - 5, r = std::max(pa.x, pb.x) + 5;
                const int32_t t = std::min(pa.y, pb.y) - 5, bt = std::max(pa.y, pb.y) + 5;
                if (x >= l && x < r && y >= t && y < bt) {
                    thisHit = true;
                    readout = InterpolateValue(p->x, p->y, p->next->x, p->next->y, cx);
                    break;
                }
            }
        }
        if (!thisHit) return true;
        if (ctrl) {
            s->segFlags ^= kSfSelected;
        } else {
            // A press on a segment that is already selected keeps the whole selection, so several
            // segments can be dragged together.
            if (!(s->segFlags & kSfSelected)) DeselectAll();
            if (!hit) ClearEntryMarks();
            s->segFlags |= kSfSelected;
            e->entryFlags |= kEfSelected;
        }
        hit = true;
        return true;
    });
    // A plain click on empty space drops the selection, while with Ctrl it is kept.
    if (!ctrl && !hit) DeselectAll();
    CountSelected(false);
    UpdateEntryMarks();
    if (hit) Notify(0, 0x1000);
    return hit;
}

bool PS_Freehand::HitHandleAt(int32_t x, int32_t y, int32_t mode) {
    // Ctrl with the bend tool makes the coming drag a sideways move, as DragTilt passes it to
    // MoveHandleX. The flag is withdrawn below if no handle is found.
    bendWithCtrl = CtrlDown() && mode == kGestureToolBend;
    int32_t cx = 0, left = 0;
    float cy = 0.0f;
    PixelToPoint(x, y, plotRect, &cx, &cy);
    // Five pixels expressed in samples, so the reach grows as the view is zoomed out.
    PixelToPoint(x - 5, y, plotRect, &left, nullptr);
    dragX = cx, dragY = cy, lastDelta = 0.0f;
    const int32_t tolerance = std::abs(left - cx);
    const ValueRect v = GetVisibleRect();
    bool grabbed = false;
    int32_t best = 0;
    WalkVisibleSegments(*this, [&](PitchNode*, PitchNode* s) {
        if (!s->extent.ContainsNear(cx, cy, tolerance) || !IsWideEnough(s->extent)) return true;
        for (PitchNode* p = s->head; p; p = p->next) {
            // End points alone serve as handles, and one scrolled out of view cannot be grabbed.
            if (!(p->flags & (kPfFirst | kPfLast)) || !v.ContainsX(p->x)) continue;
            const POINT q = PointToPixel(p->x, p->y, plotRect, true);
            if (!InBox(q, x, y, 8)) continue;
            // Distance is the sum of both offsets: 3 across and 4 down count as 7. A candidate
            // farther away than the first grabbed one is passed over.
            const int32_t d = std::abs(q.x - x) + std::abs(q.y - y);
            if (grabbed && d > best) continue;
            // Must precede the two flag assignments, since it clears the same flags everywhere,
            // including those of an earlier candidate.
            DeselectAll();
            p->flags |= kPfGrabbed;
            s->segFlags |= kSfSelected;
            grabbedX = p->x, readout = p->y;
            if (grabbed) return false;  // a later one at least as close wins and ends the walk
            grabbed = true;
            best = d;
        }
        return true;
    });
    if (!grabbed) bendWithCtrl = false;
    CountSelected(false);
    UpdateEntryMarks();
    if (grabbed) Notify(0, 0x1000);
    return grabbed;
}

bool PS_Freehand::HitBend(int32_t x, int32_t y) {
    DeselectAll();
    int32_t cx = 0;
    float cy = 0.0f;
    PixelToPoint(x, y, plotRect, &cx, &cy);
    dragX = cx, dragY = cy, lastDelta = 0.0f;
    bool grabbed = false, done = false;
    WalkVisibleSegments(*this, [&](PitchNode*, PitchNode* s) {
        if (!s->extent.ContainsX(cx)) return true;
        PitchNode* prev = nullptr;
        for (PitchNode* p = s->head; p; prev = p, p = p->next) {
            const POINT q = PointToPixel(p->x, p->y, plotRect, true);
            // A point near the cursor is reused, which keeps repeated presses from crowding the
            // curve with points.
            if (p->x == cx || InBox(q, x, y, 5)) {
                p->flags |= kPfGrabbed;
                s->segFlags |= kSfSelected;
                grabbedX = p->x;
                grabbed = true;
                break;
            }
            // The first point past cx, with a predecessor, encloses the cursor position. The new
            // point lies on the line between the two, so the curve keeps its shape until it is
            // dragged.
            if (p->x > cx && prev) {
                PitchNode* n = tree.InsertChildAfter(s, prev);
                if (n) {
                    n->x = cx;
                    n->y = InterpolateValue(prev->x, prev->y, p->x, p->y, cx);
                    n->flags = kPfGrabbed;
                    s->segFlags |= kSfSelected;
                    grabbedX = cx;
                    grabbed = true;
                }
                break;
            }
        }
        done = true;
        return false;
    });
    (void)done;
    CountSelected(false);
    if (grabbed) Notify(0, 0x1000);
    return grabbed;
}

void PS_Freehand::SelectSegmentsInRect(const ValueRect& r, bool final) {
    const bool ctrl = CtrlDown();
    // The walk below sees visible segments alone, so the final pass clears everything first. With
    // Ctrl the earlier selection is kept and the band adds to it.
    if (final && !ctrl) DeselectAll();
    bool anyHit = false;
    PitchNode* g = CurrentGroup();
    std::vector<PitchNode*> hitEntries;
    WalkVisibleSegments(*this, [&](PitchNode* e, PitchNode* s) {
        if (r.Intersects(s->extent) || r.Intersects(s->frame)) {
            s->segFlags |= kSfSelected;
            e->entryFlags |= kEfSelected;
            anyHit = true;
            if (std::find(hitEntries.begin(), hitEntries.end(), e) == hitEntries.end()) hitEntries.push_back(e);
        } else if (!ctrl) {
            s->segFlags &= static_cast<uint8_t>(~kSfSelected);
        }
        return true;
    });
    CountSelected(false);
    if (g && selectedCount > 0)
        for (PitchNode* e = g->head; e; e = e->next)
            if (std::find(hitEntries.begin(), hitEntries.end(), e) == hitEntries.end() && !ctrl)
                e->entryFlags &= ~kEfSelected;
    UpdateEntryMarks();
}

// ---------------------------------------------------------------------------
// Gestures

namespace {

bool TakeSnapshot(PS_Freehand& c) {
    // Clearing snapshotPending lets the repeated calls during one drag store a single undo copy,
    // taken before the first change.
    if (c.snapshotPending && c.undoSwitch == 1) {
        c.tree.SnapshotTrackGroup(c.editor ? c.editor->currentGroup : 0);
        c.snapshotPending = 0;
    }
    return true;
}

float StepDelta(PS_Freehand& c, int32_t x, int32_t y) {
    float v = 0.0f;
    c.PixelToPoint(x, y, c.plotRect, nullptr, &v);
    // The change is measured from the previous step, not from the press. Values 2.0, 2.5, 2.25
    // yield +0.5 and then -0.25, so it must be called once per step, and the deltas add up to the
    // total movement.
    const float delta = v - c.dragY;
    c.dragY = v;
    c.lastDelta = delta;
    c.readout += delta;
    return delta;
}

// Every curve of the shown kind in the current group (no culling by the view).
template <class F>
void WalkShownCurves(PS_Freehand& c, F&& f) {
    PitchNode* g = c.CurrentGroup();
    if (!g) return;
    for (PitchNode* e = g->head; e; e = e->next)
        for (PitchNode* k = e->head; k; k = k->next)
            if (k->kind == c.shownKind && !f(e, k)) return;
}

}  // namespace

bool PS_Freehand::DragSegments(int32_t x, int32_t y) {
    TakeSnapshot(*this);
    const float delta = StepDelta(*this, x, y);
    WalkShownCurves(*this, [&](PitchNode* e, PitchNode* k) {
        for (PitchNode* s = k->head; s; s = s->next) {
            if (!(s->segFlags & kSfSelected)) continue;
            for (PitchNode* p = s->head; p; p = p->next)
                if (!(p->flags & kPfGap)) p->y += delta;
            if (e->entryFlags & kEfDirect) s->tone += delta;
            // The value span moves along without a rescan of the points; the levels above wait for
            // EndEdit.
            s->extent.top += delta, s->extent.bottom += delta;
        }
        return true;
    });
    Notify(0, 2), Notify(1, 2);
    return false;
}

bool PS_Freehand::DragTilt(int32_t x, int32_t y) {
    if (bendWithCtrl) return MoveHandleX(x, y);
    TakeSnapshot(*this);
    float delta = StepDelta(*this, x, y);
    bool done = false;
    WalkShownCurves(*this, [&](PitchNode*, PitchNode* k) {
        for (PitchNode* s = k->head; s; s = s->next) {
            if (!(s->segFlags & kSfSelected)) continue;
            bool holds = false;
            for (PitchNode* p = s->head; p; p = p->next) holds = holds || (p->flags & kPfGrabbed);
            if (!holds) continue;
            const double w = static_cast<double>(s->extent.right) - s->extent.left;
            const int32_t g = grabbedX;
            // The pivot is the end opposite the grabbed one. In a segment from 0 to 100 with the
            // last point grabbed it is 100 - 100 = 0, so a delta of 2.0 adds 1.0 at 50 and 2.0 at
            // 100. With the first point grabbed it is 0 + 100 = 100, and delta changes sign
            // because x - pivot is then negative: 0 gets 2.0 and 100 gets nothing.
            double pivot = g;
            for (PitchNode* p = s->head; p; p = p->next) {
                if (p->flags & kPfFirst) {
                    if (p->flags & kPfGrabbed) pivot = g + w, delta = -delta;
                    else pivot = g - w;
                }
                if (!(p->flags & kPfGap) && w != 0)
                    p->y += static_cast<float>((p->x - pivot) / w * delta);
                // The last point closes the segment, and returning false ends the walk, so one
                // segment is tilted per step.
                if (p->flags & kPfLast) {
                    tree.RecomputeExtents(false);
                    s->segFlags |= kSfDirty;
                    Notify(0, 2), Notify(1, 2);
                    done = true;
                    return false;
                }
            }
        }
        return true;
    });
    return done;
}

bool PS_Freehand::DragBend(int32_t x, int32_t y) {
    TakeSnapshot(*this);
    const float delta = StepDelta(*this, x, y);
    bool bent = false, missing = false;
    PitchNode* bentEntry = nullptr;
    WalkShownCurves(*this, [&](PitchNode* e, PitchNode* k) {
        for (PitchNode* s = k->head; s; s = s->next) {
            if (!(s->segFlags & kSfSelected)) continue;
            PitchNode* P = nullptr;
            for (PitchNode* p = s->head; p && !P; p = p->next)
                if (p->flags & kPfGrabbed) P = p;
            if (!P) continue;
            PitchNode* L = nullptr;
            // The bend reaches to the nearest anchor or end point on either side. A grabbed end
            // point has no such neighbour beyond it, so nothing is bent.
            for (PitchNode* p = P->prev; p && !L; p = p->prev)
                if (p->flags & (kPfFirst | kPfAnchor)) L = p;
            PitchNode* R = nullptr;
            for (PitchNode* p = P->next; p && !R; p = p->next)
                if (p->flags & (kPfLast | kPfAnchor)) R = p;
            if (!L || !R) {
                missing = true;
                return false;
            }
            // The peak stays at the position of the press; StepDelta changes dragY but not dragX.
            const int32_t c = dragX;
            for (PitchNode* p = L;; p = p->next) {
                if (!(p->flags & kPfGap)) {
                    p->y += TentOffset(p->x, c, L->x, R->x, delta);
                    // Growing is enough during the drag; EndEdit recomputes the extents and can
                    // shrink them.
                    tree.GrowExtentByPoint(p);
                }
                if (p == R) break;
            }
            s->segFlags |= kSfDirty;
            bent = true;
        }
        if (bent) {
            bentEntry = e;
            return false;
        }
        return true;
    });
    if (missing) return false;
    if (bentEntry) Notify(bentEntry->displayCurve, 2);
    return bent;
}

// A grabbed last point moved right past the start of the following segment:
// its segment runs on through the points it passes (the old point takes each
// one's place and the grabbed point is appended as the new last point), and
// the following segment's first point is pushed ahead of it (flag 0x20).
PitchNode* PS_Freehand::PushRight(PitchNode* q, PitchNode* nx, int32_t n) {
    PitchNode* seg = q->parent;
    // With q at 100, the next segment at 110, 150 and 200, and n = 170, the grabbed segment takes
    // over 110 and 150, and the next one starts with an interpolated point at 170 followed by 200.
    // MoveHandleX then writes 170 into the returned point.
    while (nx && nx->x < n) {
        // A point already marked pushed was interpolated by an earlier step and is no point of the
        // original curve, so it is not taken into the grabbed segment.
        if (!(nx->flags & kPfPushed)) {
            PitchNode* moved = tree.AppendPoint(seg, q->x, nx->y, q->flags);
            if (!moved) break;
            q->x = nx->x, q->y = nx->y;
            q->flags = static_cast<uint8_t>(nx->flags & ~(kPfFirst | kPfPushed));
            // The appended point is now the grabbed one, which is why the function returns q and
            // the caller must go on with that.
            q = moved;
        }
        PitchNode* after = nx->next;
        PitchNode* owner = nx->parent;
        if (after && after->x <= n) {
            tree.ReleaseNode(nx);
            after->flags |= kPfFirst;
            nx = PitchEditTree::NextPoint(q);
        } else if (after) {
            // The pushed point slides along the line to its successor, so what is left of that
            // segment keeps its shape.
            nx->y = InterpolateValue(nx->x, nx->y, after->x, after->y, std::min(after->x, n));
            nx->x = n;
            nx->flags |= kPfPushed;
            break;
        } else {
            // The last point of its segment: the segment is used up.
            tree.ReleaseNode(owner);
            nx = PitchEditTree::NextPoint(q);
        }
    }
    if (PitchNode* after = PitchEditTree::NextPoint(q)) after->flags |= kPfFirst;
    return q;
}

// The mirror for a grabbed first point moved left past the end of the
// preceding segment.
PitchNode* PS_Freehand::PushLeft(PitchNode* q, PitchNode* s, int32_t n) {
    PitchNode* seg = q->parent;
    // With q at 100, the preceding segment at 0, 50 and 90, and n = 30, the points at 90 and 50 go
    // over to the grabbed segment and the preceding one ends with an interpolated point at 30.
    while (s && s->x > n) {
        if (!(s->flags & kPfPushed)) {
            PitchNode* moved = tree.AddChildHead(seg);
            if (!moved) break;
            moved->x = q->x, moved->y = s->y, moved->flags = q->flags;
            q->x = s->x, q->y = s->y;
            q->flags = static_cast<uint8_t>(s->flags & ~(kPfLast | kPfPushed));
            q = moved;
        }
        PitchNode* before = s->prev;
        PitchNode* owner = s->parent;
        if (before && before->x >= n) {
            tree.ReleaseNode(s);
            before->flags |= kPfLast;
            s = PitchEditTree::PrevPoint(q);
        } else if (before) {
            s->y = InterpolateValue(before->x, before->y, s->x, s->y, std::max(before->x, n));
            s->x = n;
            s->flags |= kPfPushed;
            break;
        } else {
            tree.ReleaseNode(owner);
            s = PitchEditTree::PrevPoint(q);
        }
    }
    if (PitchNode* before = PitchEditTree::PrevPoint(q)) before->flags |= kPfLast;
    return q;
}

bool PS_Freehand::MoveHandleX(int32_t x, int32_t y) {
    TakeSnapshot(*this);
    int32_t n = 0;
    PixelToPoint(x, y, plotRect, &n, nullptr);
    for (PitchNode* g = tree.Root()->head; g; g = g->next) {
        if (g->generation != 0) continue;
        for (PitchNode* e = g->head; e; e = e->next)
            for (PitchNode* k = e->head; k; k = k->next)
                for (PitchNode* seg = k->head; seg; seg = seg->next)
                    for (PitchNode* q = seg->head; q; q = q->next) {
                        if (!(q->flags & kPfGrabbed)) continue;
                        PitchNode* s = PitchEditTree::PrevPoint(q);
                        PitchNode* nx = PitchEditTree::NextPoint(q);
                        // The free range runs to the neighbouring points, across segment borders
                        // if need be; at either end of the curve the entry's extent stands in for
                        // the missing neighbour.
                        const int32_t lo = s ? s->x : e->extent.left, hi = nx ? nx->x : e->extent.right;
                        if (n == lo || n == hi) continue;  // exactly onto a neighbour: this point stays
                        if (n > lo && n < hi) {
                            // The value moves along the old line, so the slope to the neighbour is
                            // unchanged. With the neighbour at (0, 2.0) and the handle at (100,
                            // 4.0), moving to 50 gives 3.0 and moving to 110 gives 4.2.
                            if (s && s->parent == q->parent) q->y = InterpolateValue(s->x, s->y, q->x, q->y, n);
                            else if (nx && nx->parent == q->parent) q->y = InterpolateValue(q->x, q->y, nx->x, nx->y, n);
                        } else if (n > hi && nx && nx->parent != q->parent) {
                            q = PushRight(q, nx, n);
                        } else if (n > hi) {
                            // Points the handle passes over are taken out, on into the
                            // following segment; a segment left with fewer than two
                            // points goes with them.
                            while (nx && nx->x < n) {
                                PitchNode* after = PitchEditTree::NextPoint(nx);
                                PitchNode* owner = nx->parent;
                                const bool other = owner != q->parent;
                                if (other && (nx->flags & kPfFirst) && nx->next) nx->next->flags |= kPfFirst;
                                tree.ReleaseNode(nx);
                                if (other && owner->childCount < 2) {
                                    // A single point left over goes with its segment, so the walk
                                    // must continue behind it; the successor is looked up while
                                    // the segment still exists.
                                    if (owner->head) after = PitchEditTree::NextPoint(owner->head);
                                    tree.ReleaseNode(owner);
                                }
                                nx = after;
                            }
                        } else if (s && s->parent != q->parent) {
                            q = PushLeft(q, s, n);
                        } else {
                            while (s && s->x > n) {
                                PitchNode* before = PitchEditTree::PrevPoint(s);
                                PitchNode* owner = s->parent;
                                const bool other = owner != q->parent;
                                if (other && (s->flags & kPfLast) && s->prev) s->prev->flags |= kPfLast;
                                tree.ReleaseNode(s);
                                if (other && owner->childCount < 2) {
                                    if (owner->head) before = PitchEditTree::PrevPoint(owner->head);
                                    tree.ReleaseNode(owner);
                                }
                                s = before;
                            }
                        }
                        q->x = n;
                        q->parent->segFlags |= kSfDirty;
                        tree.RecomputeExtents(false);
                        Notify(0, 2), Notify(1, 2);
                        return true;
                    }
    }
    return false;
}

bool PS_Freehand::CutAt(int x, int y) {
    TakeSnapshot(*this);
    int32_t cx = 0;
    float cy = 0.0f;
    PixelToPoint(x, y, plotRect, &cx, &cy);
    PitchNode* g = CurrentGroup();
    const ValueRect v = GetVisibleRect();
    if (!g) return true;
    for (PitchNode* e = g->head; e; e = e->next) {
        if (!e->extent.OverlapsX(v)) continue;
        int32_t cutKind = -100;
        for (PitchNode* k = e->head; k; k = k->next) {
            if (!k->extent.Intersects(v) || k->kind == cutKind) continue;
            for (PitchNode* s = k->head; s; s = s->next) {
                if (!s->extent.Intersects(v) || !s->extent.ContainsX(cx)) continue;
                if (tree.SplitSegmentAt(s, cx)) {
                    tree.RecomputeExtents(false);
                    cutKind = k->kind;
                }
                // Stops after the segment at cx, as the new right half begins at cx too and would
                // be cut again.
                break;
            }
        }
        e->entryFlags |= kEfReferenceChanged | kEfEditChanged;
        Notify(e->displayCurve, 0x101);
    }
    return true;
}

bool PS_Freehand::EditPointValue() {
    TakeSnapshot(*this);
    bool changed = false;
    PitchNode* g = CurrentGroup();
    if (!g) return false;
    for (PitchNode* e = g->head; e; e = e->next) {
        bool entryChanged = false;
        for (PitchNode* k = e->head; k; k = k->next) {
            if (k->kind != shownKind) continue;
            bool cancelled = false;
            for (PitchNode* s = k->head; s && !cancelled; s = s->next) {
                if (!(s->segFlags & kSfSelected)) continue;
                for (PitchNode* P = s->head; P; P = P->next) {
                    if (!(P->flags & kPfGrabbed)) continue;
                    double shown = 0.0;
                    std::string prompt;
                    const bool absolute = (e->entryFlags & kEfDirect) && (e->entryFlags & kEfDetected);
                    if (absolute) {
                        // note is the nearest semitone and shown the rest in cents, rounded to a
                        // tenth: a value of 3.27 gives note 3 and 27.0 cents.
                        const double f = std::pow(2.0, P->y / 12.0) * referencePitch;
                        const double note = std::floor(12.0 * std::log2(f / referencePitch) + 0.5);
                        shown = std::floor((12.0 * std::log2(f / referencePitch) - note) * 1000.0 + 0.5) * 0.1;
                        auto& hooks = GetFreehandServiceHooks();
                        const std::string name =
                            hooks.formatNoteName ? hooks.formatNoteName(referencePitch * std::pow(2.0, note / 12.0), false)
                                                 : std::to_string(static_cast<int>(note));
                        prompt = "Set pitch in cents starting from tone " + name + " :";
                    } else {
                        shown = std::floor(P->y * 1000.0 + 0.5) * 0.1;
                        prompt = "Change pitch in cents:";
                    }
                    double entered = shown;
                    auto ask = GetElasticEditorServices().askNumber;
                    // A missing askNumber service acts like a cancelled prompt; either leaves this
                    // curve unchanged from here on.
                    if (!ask || !ask(&entered, "Edit Pitch", prompt)) {
                        cancelled = true;
                        break;
                    }
                    // Cents become semitones. In absolute mode entering 30 over a shown 27 adds
                    // 0.03; in the other mode entering 100 at a value of 1.25 gives -0.25, which
                    // lands on 1.0.
                    const float offset = absolute ? static_cast<float>((entered - shown) * 0.01)
                                                  : static_cast<float>(entered * 0.01 - P->y);
                    // Starting at P itself lets an end point be edited: with nothing beyond it,
                    // TentOffset gives it the full offset and fades toward the other side.
                    PitchNode* L = P;
                    for (PitchNode* p = P->prev; p; p = p->prev)
                        if (p->flags & (kPfFirst | kPfAnchor)) {
                            L = p;
                            break;
                        }
                    PitchNode* R = P;
                    for (PitchNode* p = P->next; p; p = p->next)
                        if (p->flags & (kPfLast | kPfAnchor)) {
                            R = p;
                            break;
                        }
                    const int32_t c = P->x;
                    for (PitchNode* p = L;; p = p->next) {
                        if (!(p->flags & kPfGap)) {
                            p->y += TentOffset(p->x, c, L->x, R->x, offset);
                            tree.GrowExtentByPoint(p);
                        }
                        if (p == R) break;
                    }
                    s->segFlags |= kSfDirty;
                    entryChanged = true;
                }
            }
        }
        if (entryChanged) {
            Notify(e->displayCurve, 0x101);
            changed = true;
            break;
        }
    }
    return changed;
}
