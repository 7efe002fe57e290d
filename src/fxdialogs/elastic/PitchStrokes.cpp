// Pen strokes of the pitch-curve control: the columns the base control recorded
// turned into points of the edited curves.
#include <algorithm>
#include <cmath>

#include "fxdialogs/elastic/ElasticOperations.h"
#include "fxdialogs/elastic/PS_Freehand.h"

int32_t PS_Freehand::ColumnToPosition(int32_t column) const {
    int32_t x = 0;
    PixelToPoint(plotRect.left + column, plotRect.bottom, plotRect, &x, nullptr);
    return x;
}

void PS_Freehand::PrepareStrokeValues(const FreehandColumn* cells, int32_t first, int32_t last,
                                      StrokeRecord* rec) const {
    rec->values.clear();
    first = std::max(first, 0);
    last = std::min(last, columns - 1);
    for (int32_t k = first; cells && k <= last; ++k) rec->values.push_back(cells[k].y);
    rec->firstColumn = rec->runStart = first;
    rec->plotTop = static_cast<float>(plotRect.top);
    rec->plotBottom = static_cast<float>(plotRect.bottom);
    rec->flags = 1;
    rec->limit1 = strokeLimit1;
    rec->limit2 = strokeLimit2;
}

float PS_Freehand::ValueAtColumn(int32_t x, const StrokeRecord& rec) const {
    if (rec.values.empty()) return 0.0f;
    const int32_t column = XToPixel(x, plotRect, false) - plotRect.left;
    const int32_t k = std::clamp(column - rec.firstColumn, 0, static_cast<int32_t>(rec.values.size()) - 1);
    float v = rec.values[static_cast<size_t>(k)];
    if (rec.plotTop != 0.0f || rec.plotBottom != 0.0f)
        PixelToPoint(plotRect.left, static_cast<int32_t>(std::floor(v + 0.5f)), plotRect, nullptr, &v);
    return (rec.flags & 4) ? std::floor(v + 0.5f) : v;
}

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
    const uint8_t madeFlags = static_cast<uint8_t>(r->flags & ~(kPfFirst | kPfLast));
    PitchNode* seg = r->parent;
    const int32_t rx = r->x, sx = s->x;
    if (rec.flags & 1) {
        int32_t x;
        pointOf(0, &x, &r->y);
    }
    PitchNode* last = r;
    const std::vector<float>& c = rec.values;
    int32_t s0 = 0;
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
                for (int32_t k = 0; k < i; ++k) {
                    const double d = (1.0 - static_cast<double>(k) / i) * (u - c[static_cast<size_t>(s0 + k)]);
                    E += d * d;
                }
                if (i > 0) A += std::fabs(c[static_cast<size_t>(s0)] - c[static_cast<size_t>(j)]);
            }
            if (E >= rec.limit1 || A >= rec.limit2 || previousEndedByA || j >= n - 2 || i + 1 >= 1000) break;
        }
        previousEndedByA = A >= rec.limit2;
        const int32_t pointColumn = j > 0 ? j - 1 : 0;
        if (j + 1 >= n) break;
        int32_t p;
        float y;
        pointOf(pointColumn, &p, &y);
        int32_t at = -1;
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

void PS_Freehand::ApplyStrokeToSegments(PitchNode* C, int32_t xa, int32_t xb, const FreehandColumn* cells, int32_t) {
    for (PitchNode* seg = C ? C->head : nullptr; seg; seg = seg->next) {
        if (!seg->head || seg->tail->x < xa || seg->head->x > xb) continue;
        PitchNode* r;
        if (seg->head->x >= xa) {
            r = seg->head;
        } else {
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
        if (tool == kToolErase) {
            r->y = s->y = 0.0f;
        } else {
            StrokeRecord rec;
            const int32_t cr = XToPixel(r->x, plotRect, false) - plotRect.left,
                          cs = XToPixel(s->x, plotRect, false) - plotRect.left;
            PrepareStrokeValues(cells, cr, cs, &rec);
            rec.flags = tool == kToolQuantPen ? 7 : 3;
            FitStrokePoints(r, s, rec);
        }
        seg->head->flags |= kPfFirst;
        seg->tail->flags |= kPfLast;
        seg->segFlags |= kSfDirty;
    }
}

void PS_Freehand::StrokeToSegments(PitchNode* entry, PitchNode* C, PitchNode* R, const FreehandColumn* cells) {
    if (snapshotPending) snapshotPending = 0;
    const int32_t xa = ColumnToPosition(std::max(editMinX, 0)), xb = ColumnToPosition(std::max(editMaxX, 0));
    const bool direct = (entry->entryFlags & kEfDirect) != 0;
    if (shownKind == kCurveEdit && tool == kToolErase && direct && R) {
        ReplaceRangeFromSource(tree, R, C, xa, xb);
    } else if (direct && (entry->entryFlags & kEfDetected) && R) {
        StrokeRecord rec;
        PrepareStrokeValues(cells, editMinX, editMaxX, &rec);
        ReplaceRangeFromSource(tree, R, C, xa, xb);
        // The reference's points in the span take the stroke's values.
        for (PitchNode* s = C->head; s; s = s->next)
            for (PitchNode* p = s->head; p; p = p->next)
                if (p->x >= xa && p->x <= xb) p->y = ValueAtColumn(p->x, rec);
    } else {
        ApplyStrokeToSegments(C, xa, xb, cells, entry->entryFlags);
    }
    tree.RecomputeExtents(false);
}
