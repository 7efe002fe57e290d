// Pen strokes of the pitch-curve control: the columns the base control recorded
// turned into points of the edited curves.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fxdialogs/elastic/ElasticOperations.h"
#include "fxdialogs/elastic/PS_Freehand.h"

// Only the horizontal result is asked for, so the plot's bottom row merely fills the argument. The
// column counts from the plot's left edge, not from the control's.
int32_t PS_Freehand::ColumnToPosition(int32_t column) const {
    int32_t x = 0;
    PixelToPoint(plotRect.left + column, plotRect.bottom, plotRect, &x, nullptr);
    return x;
}

// Copies the recorded values of columns first to last, both included, after cutting the range to
// 0..columns - 1. Null cells or a range left empty by the cut give an empty list, which
// ValueAtColumn and FitStrokePoints both test for.
void PS_Freehand::PrepareStrokeValues(const FreehandColumn* cells, int32_t first, int32_t last,
                                      StrokeRecord* rec) const {
    rec->values.clear();
    first = std::max(first, 0);
    last = std::min(last, columns - 1);
    for (int32_t k = first; cells && k <= last; ++k) rec->values.push_back(cells[k].y);
    rec->firstColumn = rec->runStart = first;
    rec->plotTop = static_cast<float>(plotRect.top);
    rec->plotBottom = static_cast<float>(plotRect.bottom);
    // Bit 1 gives the start point the first column's value, bit 2 gives the end point the last
    // column's, and bit 4 rounds to whole numbers. Callers that want another mix must set flags
    // after this call, since it overwrites them.
    rec->flags = 1;
    rec->limit1 = strokeLimit1;
    rec->limit2 = strokeLimit2;
}

// Here x is a curve position, not a column; it is turned into a pixel and then into an index.
float PS_Freehand::ValueAtColumn(int32_t x, const StrokeRecord& rec) const {
    if (rec.values.empty()) return 0.0f;
    const int32_t column = XToPixel(x, plotRect, false) - plotRect.left;
    // Positions outside the recorded columns take the nearest recorded value: with firstColumn 20
    // and 5 values, column 30 gives index 10, cut to 4.
    const int32_t k = std::clamp(column - rec.firstColumn, 0, static_cast<int32_t>(rec.values.size()) - 1);
    float v = rec.values[static_cast<size_t>(k)];
    // A nonzero plot edge marks the values as pixel rows that must be converted; with both edges
    // zero they are used as they stand.
    if (rec.plotTop != 0.0f || rec.plotBottom != 0.0f)
        PixelToPoint(plotRect.left, static_cast<int32_t>(std::floor(v + 0.5f)), plotRect, nullptr, &v);
    return (rec.flags & 4) ? std::floor(v + 0.5f) : v;
}

// Thins the recorded columns to a few points between r and s. It cuts the columns into runs,
// closes a run once its values stray far enough from the previous point, and puts a point near the
// run's end. The caller must have removed the old points between r and s. Returns the last point
// inserted, or r when there was none.
PitchNode* PS_Freehand::FitStrokePoints(PitchNode* r, PitchNode* s, const StrokeRecord& rec) {
    const int32_t n = static_cast<int32_t>(rec.values.size());
    if (!r || !s || n == 0) return r;
    const bool pixels = rec.plotTop != 0.0f || rec.plotBottom != 0.0f;
    auto pointOf = [&](int32_t k, int32_t* x, float* y) {
        const float c = rec.values[static_cast<size_t>(k)];
        if (pixels) {
            PixelToPoint(plotRect.left + rec.firstColumn + k, static_cast<int32_t>(std::floor(c + 0.5f)), plotRect, x, y);
        } else {
            *x = rec.firstColumn + k;
            *y = c;
        }
        if (rec.flags & 4) *y = std::floor(*y + 0.5f);
    };
    // New points lie inside the segment, so they inherit r's flags without the end marks.
    const uint8_t madeFlags = static_cast<uint8_t>(r->flags & ~(kPfFirst | kPfLast));
    PitchNode* seg = r->parent;
    // The positions are read once, before inserting; they are the open interval that new points
    // must fall into.
    const int32_t rx = r->x, sx = s->x;
    if (rec.flags & 1) {
        int32_t x;
        pointOf(0, &x, &r->y);
    }
    PitchNode* last = r;
    const std::vector<float>& c = rec.values;
    int32_t s0 = 0;
    // u is the value at the column of the latest point, against which the next run is measured.
    float u = c[0];
    bool previousEndedByA = false;
    bool firstRun = true;
    for (;;) {
        double E = 0.0, A = 0.0;
        bool differs = false;
        int32_t j = s0;
        for (int32_t i = 0;; ++i, ++j) {
            if (firstRun) break;  // the first run is column 0 alone
            if (c[static_cast<size_t>(j)] != u) differs = true;
            if (differs) {
                // Each deviation from u is weighted from 1 at the run's start down to 0 at column
                // j, and E keeps adding up over successive j. With u = 10 and a run of 10, 12, 14,
                // the second column adds nothing to E, and the third adds (0.5 * -2)^2 = 1.
                for (int32_t k = 0; k < i; ++k) {
                    const double d = (1.0 - static_cast<double>(k) / i) * (u - c[static_cast<size_t>(s0 + k)]);
                    E += d * d;
                }
                // A sums the plain distance from the run's first value; the same run gives 2 and
                // then 2 + 4 = 6.
                if (i > 0) A += std::fabs(c[static_cast<size_t>(s0)] - c[static_cast<size_t>(j)]);
            }
            // A run also closes after a single column when the one before it was ended by A, so
            // steep parts get denser points. The j and i tests keep the index inside the list and
            // cap a run at 1000 columns.
            if (E >= rec.limit1 || A >= rec.limit2 || previousEndedByA || j >= n - 2 || i + 1 >= 1000) break;
        }
        previousEndedByA = A >= rec.limit2;
        // The point goes one column before the one that closed the run, the last column before the
        // limit was reached.
        const int32_t pointColumn = j > 0 ? j - 1 : 0;
        if (j + 1 >= n) break;
        int32_t p;
        float y;
        pointOf(pointColumn, &p, &y);
        int32_t at = -1;
        // A point that would fall on r or s moves one sample inwards; one outside them, or without
        // room between them, is dropped. With r at 10 and s at 11, a column at 10 would move to 11
        // and is skipped.
        if (p > rx && p < sx) at = p;
        else if (p == rx) at = p + 1;
        else if (p == sx) at = p - 1;
        if (at > rx && at < sx) {
            if (PitchNode* q = tree.InsertPointAt(seg, at)) {
                q->y = y;
                q->flags = madeFlags;
                last = q;
            }
        }
        u = c[static_cast<size_t>(firstRun ? 0 : pointColumn)];
        // The closing column j belongs to neither run; the next one starts after it.
        s0 = j + 1;
        firstRun = false;
        if (s0 >= n) break;
    }
    if (rec.flags & 2) {
        int32_t x;
        pointOf(n - 1, &x, &s->y);
    }
    return last;
}

// Redraws the span xa..xb inside the segments that already exist; gaps between them stay gaps,
// unlike in StrokeAcrossSegments.
void PS_Freehand::ApplyStrokeToSegments(PitchNode* C, int32_t xa, int32_t xb, const FreehandColumn* cells, int32_t) {
    for (PitchNode* seg = C ? C->head : nullptr; seg; seg = seg->next) {
        if (!seg->head || seg->tail->x < xa || seg->head->x > xb) continue;
        PitchNode* r;
        if (seg->head->x >= xa) {
            r = seg->head;
        } else {
            // The extra point at xa - 1 pins the old curve just outside the span, so that changing
            // the point at xa cannot bend the part before it. The point at xb + 1 does the same on
            // the right.
            PitchNode* before = tree.InsertPointAt(seg, xa - 1);
            if (before) before->flags &= static_cast<uint8_t>(~(kPfFirst | kPfLast));
            r = tree.InsertPointAt(seg, xa);
            if (r) r->flags &= static_cast<uint8_t>(~(kPfFirst | kPfLast));
        }
        PitchNode* s;
        if (seg->tail->x <= xb) {
            s = seg->tail;
        } else {
            PitchNode* after = tree.InsertPointAt(seg, xb + 1);
            if (after) after->flags &= static_cast<uint8_t>(~(kPfFirst | kPfLast));
            s = tree.InsertPointAt(seg, xb);
            if (s) s->flags &= static_cast<uint8_t>(~(kPfFirst | kPfLast));
        }
        if (!r || !s) continue;
        while (r->next && r->next != s) tree.ReleaseNode(r->next);
        // With the points between already released, two zero ends leave a flat zero line over the
        // span.
        if (tool == kToolErase) {
            r->y = s->y = 0.0f;
        } else {
            StrokeRecord rec;
            // The columns are derived from r and s rather than from xa and xb, because a segment
            // may begin or end inside the span and must take only the columns above it.
            const int32_t cr = XToPixel(r->x, plotRect, false) - plotRect.left,
                          cs = XToPixel(s->x, plotRect, false) - plotRect.left;
            PrepareStrokeValues(cells, cr, cs, &rec);
            // 3 sets both end points from the stroke; 7 also rounds to whole numbers.
            rec.flags = tool == kToolQuantPen ? 7 : 3;
            FitStrokePoints(r, s, rec);
            FreeStrokeValues(&rec);
        }
        // The end marks are set afresh on whichever points are now first and last, after the
        // clearing above.
        seg->head->flags |= kPfFirst;
        seg->tail->flags |= kPfLast;
        seg->segFlags |= kSfDirty;
    }
}

namespace {

// The value of a segment's line at x (its end values beyond its ends).
float StrokeLineValueAt(const PitchNode* seg, int32_t x) {
    const PitchNode* p = seg->head;
    if (!p) return 0.0f;
    if (x <= p->x) return p->y;
    for (; p->next; p = p->next)
        if (x <= p->next->x) return InterpolateValue(p->x, p->y, p->next->x, p->next->y, x);
    return p->y;
}

// A copy of a point by value, which stays usable after its node has been released.
struct StrokeKeptPoint {
    int32_t x;
    float y;
    uint8_t flags;
};

// Replaces every point of a segment by the list.
void RefillStrokeSegment(PitchEditTree& tree, PitchNode* seg, const std::vector<StrokeKeptPoint>& points) {
    while (seg->head) tree.ReleaseNode(seg->head);
    // The list must already be in order of x, since the points are appended as they come.
    for (const StrokeKeptPoint& p : points) tree.AppendPoint(seg, p.x, p.y, p.flags);
}

PitchNode* StrokePointAtX(PitchNode* seg, int32_t x) {
    for (PitchNode* p = seg ? seg->head : nullptr; p; p = p->next)
        if (p->x == x) return p;
    return nullptr;
}

}  // namespace

// A stroke drawn with Ctrl: it runs across segment borders and gaps, joining what
// it touches into one segment (or, with the eraser, cutting a gap).
void PS_Freehand::StrokeAcrossSegments(PitchNode* entry, PitchNode* C, PitchNode* R, const FreehandColumn* cells,
                                       int32_t xa, int32_t xb) {
    // The stroke is cut to the curve's extent first; a stroke wholly outside it changes nothing.
    xa = std::max(xa, C->extent.left);
    xb = std::min(xb, C->extent.right);
    if (xa > xb) return;
    PitchNode* A = nullptr;
    PitchNode* B = nullptr;
    PitchNode* before = nullptr;  // the last segment ending before the span
    // Finds the first and last segments touching the span, A and B, which are the same one when
    // only one is touched. Empty segments are passed over because they have no ends to compare.
    for (PitchNode* s = C->head; s; s = s->next) {
        if (!s->head) continue;
        if (s->tail->x < xa) before = s;
        if (s->tail->x < xa || s->head->x > xb) continue;
        if (!A) A = s;
        B = s;
    }
    PitchNode *start = nullptr, *end = nullptr, *seg = nullptr;
    bool fromSpanStart = false, endMade = false;
    // Nothing is touched: the eraser has nothing to cut, while a pen starts a new segment in the
    // gap.
    if (!A) {
        if (tool == kToolErase) return;
        seg = tree.InsertChildAfter(C, before);
        if (!seg) return;
        seg->segFlags = kSfDirty;
        seg->extent.Set(xa, 0.0f, xb, 0.0f);
        // The start sits one sample ahead of the stroke, which may be just outside the curve's
        // extent; the tidying at the end trims that. A stroke at 50..60 gets ends at 49 and 59, a
        // single-sample one at 50 gets 49 and 50.
        start = tree.AppendPoint(seg, xa - 1, 0.0f, kPfFirst);
        end = tree.AppendPoint(seg, std::max(xb - 1, xa), 0.0f, kPfLast);
        fromSpanStart = true;
        endMade = true;
    } else {
        // The start one sample before the span on the old line, else at the span's start.
        StrokeKeptPoint s0{};
        if (A->head->x < xa) {
            const PitchNode* left = A->head;
            while (left->next && left->next->x < xa) left = left->next;
            s0 = {xa - 1, StrokeLineValueAt(A, xa - 1), static_cast<uint8_t>(left->flags & ~(kPfFirst | kPfLast))};
        } else {
            // A segment that starts inside the span is extended left to xa; the borrowed value is
            // only provisional, as fromSpanStart lets a pen replace it.
            s0 = {xa, A->head->y, 0};
            fromSpanStart = true;
        }
        // The end one sample after the span, or the last old point when B ends inside it.
        StrokeKeptPoint e0{};
        if (B->tail->x > xb) {
            const PitchNode* right = B->tail;
            while (right->prev && right->prev->x > xb) right = right->prev;
            e0 = {xb + 1, StrokeLineValueAt(B, xb + 1), static_cast<uint8_t>(right->flags & ~(kPfFirst | kPfLast))};
            endMade = true;
        } else {
            e0 = {B->tail->x, B->tail->y, 0};
        }
        // Both ends must be distinct and in order: a segment with one point at xa = 50 would give
        // 50 twice, so the end moves to 51.
        if (e0.x <= s0.x) e0.x = s0.x + 1;
        std::vector<StrokeKeptPoint> pts;
        // The survivors are gathered before any node is released: A's points ahead of the start,
        // the two new ends, then B's points past the end. Old points within the span are left out.
        for (PitchNode* p = A->head; p && p->x < s0.x; p = p->next) pts.push_back({p->x, p->y, p->flags});
        pts.push_back(s0);
        pts.push_back(e0);
        for (PitchNode* p = B->head; p; p = p->next)
            if (p->x > e0.x) pts.push_back({p->x, p->y, static_cast<uint8_t>(A == B ? p->flags : 0)});
        // The segments from after A up to B are joined into A.
        if (A != B)
            for (PitchNode* s = A->next; s;) {
                // Both the successor and the test for B must be taken before s is released.
                PitchNode* next = s->next;
                const bool last = s == B;
                tree.ReleaseNode(s);
                if (last) break;
                s = next;
            }
        RefillStrokeSegment(tree, A, pts);
        seg = A;
        // Refilling released the old nodes of A, so the ends are looked up again by position.
        start = StrokePointAtX(seg, s0.x);
        end = StrokePointAtX(seg, e0.x);
    }
    if (!start || !end) return;
    if (tool == kToolErase) {
        // A gap over the span: the points from the end on go into a segment of their own.
        PitchNode* rest = tree.InsertChildAfter(C, seg);
        if (rest) {
            rest->segFlags = static_cast<uint8_t>(seg->segFlags | kSfDirty);
            rest->extent = seg->extent;
            // Erasing 50..60 in a segment running from 0 to 100 leaves one part ending at 49 and
            // another beginning at 61. Each point is copied before its node is released.
            while (start->next) {
                PitchNode* p = start->next;
                tree.AppendPoint(rest, p->x, p->y, 0);
                tree.ReleaseNode(p);
            }
        }
    } else {
        StrokeRecord rec;
        const int32_t cs = std::max(XToPixel(start->x, plotRect, false) - plotRect.left, 0),
                      ce = XToPixel(end->x, plotRect, false) - plotRect.left;
        PrepareStrokeValues(cells, cs, ce, &rec);
        // Bit 2 stays off because the end point is settled separately after the fit.
        rec.flags = static_cast<uint8_t>((fromSpanStart ? 1 : 0) | (tool == kToolQuantPen ? 4 : 0));
        PitchNode* last = FitStrokePoints(start, end, rec);
        // The end follows the last point the fit made.
        if (last->x + 1 < end->x) end->x = last->x + 1;
        if (endMade) end->y = last->y;
    }
    // With detected pitch the reference segments the stroke crosses become one.
    if (R && (entry->entryFlags & kEfDirect) && (entry->entryFlags & kEfDetected)) {
        PitchNode* reach = nullptr;
        // Picks the reference segment that covers the start of the span; without one, nothing is
        // merged.
        for (PitchNode* s = R->head; s; s = s->next)
            if (s->head && s->head->x <= xa && s->tail->x >= xa) reach = s;
        if (reach) {
            bool merged = false;
            for (PitchNode* s = reach->next; s;) {
                PitchNode* next = s->next;
                if (!s->head || s->head->x > xb) break;
                if (s->head->x >= xa) {
                    // Only points beyond the current tail are taken over, which keeps positions
                    // rising without duplicates.
                    for (PitchNode* p = s->head; p; p = p->next)
                        if (p->x > reach->tail->x) {
                            reach->tail->flags &= static_cast<uint8_t>(~kPfLast);
                            tree.AppendPoint(reach, p->x, p->y, static_cast<uint8_t>(p->flags & ~(kPfFirst | kPfLast)));
                        }
                    tree.ReleaseNode(s);
                    merged = true;
                }
                s = next;
            }
            if (merged) {
                reach->tail->flags |= kPfLast;
                reach->segFlags |= kSfDirty;
                entry->entryFlags |= kEfReferenceChanged;
            }
        }
    }
    // Tidy up: no short segments, nothing outside the curve's extent, flags afresh.
    const int32_t lo = C->extent.left, hi = C->extent.right;
    for (PitchNode* s = C->head; s;) {
        PitchNode* next = s->next;
        if (s->head && (s->head->x < lo || s->tail->x > hi)) {
            std::vector<StrokeKeptPoint> pts;
            for (PitchNode* p = s->head; p; p = p->next) {
                // Where a line crosses the edge, a point is made on it at the edge: points at -5
                // and 10 with lo = 0 become 0 and 10. The strict comparisons avoid doubling a
                // point that already sits on the edge. The line is read from the old nodes, so the
                // refill has to wait until the loop is done.
                if (p->x < lo && p->next && p->next->x > lo) pts.push_back({lo, StrokeLineValueAt(s, lo), 0});
                if (p->x >= lo && p->x <= hi) pts.push_back({p->x, p->y, 0});
                if (p->x < hi && p->next && p->next->x > hi) pts.push_back({hi, StrokeLineValueAt(s, hi), 0});
            }
            RefillStrokeSegment(tree, s, pts);
        }
        // A single point draws no line, so segments left with one or none are removed.
        if (s->childCount < 2) {
            tree.ReleaseNode(s);
        } else {
            s->segFlags |= kSfDirty;
            for (PitchNode* p = s->head; p; p = p->next) p->flags = 0;
            s->head->flags = kPfFirst;
            s->tail->flags = kPfLast;
        }
        s = next;
    }
}

// Applies the current stroke to curve C, choosing by tool, curve kind, entry flags and Ctrl
// between restoring from the reference R, restoring and then overwriting, drawing across segments,
// and drawing within them.
void PS_Freehand::StrokeToSegments(PitchNode* entry, PitchNode* C, PitchNode* R, const FreehandColumn* cells) {
    // One undo snapshot per gesture, before its first change.
    if (snapshotPending && undoSwitch == 1) {
        tree.SnapshotTrackGroup(editor ? editor->currentGroup : 0);
        // Clearing the mark keeps later calls of the same gesture from taking another snapshot.
        snapshotPending = 0;
    }
    const bool ctrl = strokeWithCtrl;
    // The stroke's first and last touched pixels, as plot columns.
    const int32_t strokeFirst = std::max(editMinX - plotRect.left, 0), strokeLast = std::max(editMaxX - plotRect.left, 0);
    const int32_t xa = ColumnToPosition(strokeFirst), xb = ColumnToPosition(strokeLast);
    const bool direct = (entry->entryFlags & kEfDirect) != 0;
    // Tested ahead of Ctrl, so this eraser case brings back the reference whether or not Ctrl is
    // held.
    if (shownKind == kCurveEdit && tool == kToolErase && direct && R) {
        ReplaceRangeFromSource(tree, R, C, xa, xb);
    } else if (direct && (entry->entryFlags & kEfDetected) && R && !ctrl) {
        StrokeRecord rec;
        PrepareStrokeValues(cells, strokeFirst, strokeLast, &rec);
        ReplaceRangeFromSource(tree, R, C, xa, xb);
        // The reference's points in the span take the stroke's values.
        for (PitchNode* s = C->head; s; s = s->next)
            for (PitchNode* p = s->head; p; p = p->next)
                if (p->x >= xa && p->x <= xb) p->y = ValueAtColumn(p->x, rec);
    } else if (ctrl) {
        StrokeAcrossSegments(entry, C, R, cells, xa, xb);
    } else {
        ApplyStrokeToSegments(C, xa, xb, cells, entry->entryFlags);
    }
    // Extents are refreshed last, since each branch above may have moved, added or removed points.
    tree.RecomputeExtents(false);
}
