// The pitch-curve control's mapping, display columns and segment tones.
#include "fxdialogs/elastic/PS_Freehand.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "fxdialogs/elastic/ElasticEditor.h"

// Maps curve values to plot pixels and back, turns stored curves into one display cell per pixel
// column, and estimates a tone for each changed segment. The data is a tree walked as linked
// lists: groups, entries, curves, segments, points. SyncCurve is the hub: it hands a finished
// stroke to the segments, or clears the cells and feeds point pairs to RasterizeSpan. The two
// share lastColumn, lastValue and previousValue, so SyncCurve resets the run before drawing.
double SemitonesFromRatio(double r) { return std::log10(r) * 39.863137; }
// The inverse of SemitonesFromRatio: 12 gives 2.0 and -12 gives 0.5.
double RatioFromSemitones(double s) { return std::pow(std::pow(2.0, 1.0 / 12.0), s); }

PS_Freehand::PS_Freehand() { SetSecondaryTool(6); }

PS_Freehand::~PS_Freehand() { tree.DestroyPools(); }

// The horizontal edges round outward, so a position that is only partly in view still counts as
// visible.
ValueRect PS_Freehand::GetVisibleRect() const {
    ValueRect v;
    v.Set(static_cast<int32_t>(std::floor(view[0])), view[3], static_cast<int32_t>(std::ceil(view[2])), view[1]);
    return v;
}

// The view must have a width, since the span divides. With a view of 0 to 1000 and a plot from 10
// to 110, x = 500 gives pixel 60. Clamping still allows r.right itself.
int32_t PS_Freehand::XToPixel(double x, const RECT& r, bool clamp) const {
    const double span = static_cast<double>(view[2]) - view[0];
    int32_t p = r.left + static_cast<int32_t>(std::floor((x - view[0]) / span * (r.right - r.left) + 0.5));
    if (clamp) p = std::clamp<int32_t>(p, r.left, r.right);
    return p;
}

// Pixel rows grow downward, so the offset is taken from the bottom: with a view of 40 to 60 and a
// plot of 0 to 200, y = 45 gives row 150.
int32_t PS_Freehand::YToPixel(double y, const RECT& r, bool clamp) const {
    const double span = static_cast<double>(view[3]) - view[1];
    int32_t p = r.bottom - static_cast<int32_t>(std::floor((r.bottom - r.top) * (y - view[1]) / span + 0.5));
    if (clamp) p = std::clamp<int32_t>(p, r.top, r.bottom);
    return p;
}

POINT PS_Freehand::PointToPixel(double x, double y, const RECT& r, bool clamp) const {
    POINT p;
    p.x = XToPixel(x, r, clamp);
    p.y = YToPixel(y, r, clamp);
    return p;
}

// Either output may be null. x is rounded to a whole position while y keeps its fraction; r needs
// a nonzero width and height because both divide.
void PS_Freehand::PixelToPoint(int32_t px, int32_t py, const RECT& r, int32_t* x, float* y) const {
    const double xs = static_cast<double>(view[2]) - view[0], ys = static_cast<double>(view[3]) - view[1];
    if (x) *x = static_cast<int32_t>(std::floor(xs * (px - r.left) / (r.right - r.left) + view[0] + 0.5));
    if (y) *y = static_cast<float>(view[1] - ys * (py - r.bottom) / (r.bottom - r.top));
}

ValueRect PS_Freehand::PixelRectToValueRect(int32_t l, int32_t t, int32_t rr, int32_t b, const RECT& r) const {
    ValueRect v;
    PixelToPoint(l, t, r, &v.left, &v.top);
    PixelToPoint(rr, b, r, &v.right, &v.bottom);
    return v;
}

// 1 toggles, 2 shows, 3 hides, and other values only report the state. curveCount moves only on a
// real change, so showing twice does not count twice.
int32_t PS_Freehand::ShowReferenceCurve(int32_t op) {
    const bool show = op == 1 ? !referenceShown : op == 2 ? true : op == 3 ? false : referenceShown != 0;
    if (show != (referenceShown != 0)) {
        curveCount += show ? 1 : -1;
        referenceShown = show ? 1 : 0;
    }
    return referenceShown;
}

// Without force a slot can only grow before the clamp: -5 to 5 combined with -3 to 8 becomes -5 to
// 8.
void PS_Freehand::WidenZoomSlots(CAudioEffect* e, bool force) {
    if (!e) return;
    const float r[2][2] = {{e->GetParameterValue(kEpZoomMinRelativ), e->GetParameterValue(kEpZoomMaxRelativ)},
                           {e->GetParameterValue(kEpZoomMinDirect), e->GetParameterValue(kEpZoomMaxDirect)}};
    for (int i = 0; i < 2; ++i) {
        if (force) {
            zoomSlots[i][0] = r[i][0], zoomSlots[i][1] = r[i][1];
        } else {
            zoomSlots[i][0] = std::min(zoomSlots[i][0], r[i][0]);
            zoomSlots[i][1] = std::max(zoomSlots[i][1], r[i][1]);
        }
        zoomSlots[i][0] = std::clamp(zoomSlots[i][0], -66.0f, 58.0f);
        zoomSlots[i][1] = std::clamp(zoomSlots[i][1], -66.0f, 58.0f);
    }
}

void PS_Freehand::CountSelectedSegments(ElasticEditor& ed) {
    selectedCount = 0;
    PitchNode* g = tree.GroupAt(ed.currentGroup);
    for (PitchNode* e = g ? g->head : nullptr; e; e = e->next)
        for (PitchNode* c = e->head; c; c = c->next)
            if (c->kind == shownKind)
                for (PitchNode* s = c->head; s; s = s->next) selectedCount += (s->segFlags & kSfSelected) ? 1 : 0;
}

// Builds a weighted histogram of each dirty segment's pitch, 20 bins per unit, and derives the
// tone from its strongest peaks.
void PS_Freehand::EstimateSegmentTones(ElasticEditor&, bool onlyVisible) {
    const double lo = std::floor(limits[1]);
    const int32_t n = static_cast<int32_t>((std::ceil(limits[3]) - lo) * 20);
    if (n < 1) return;
    std::vector<double> h(static_cast<size_t>(n));
    const ValueRect visible = GetVisibleRect();
    for (PitchNode* g = tree.Root()->head; g; g = g->next) {
        if (g->generation != 0) continue;
        for (PitchNode* e = g->head; e; e = e->next)
            for (PitchNode* c = e->head; c; c = c->next) {
                if (c->kind == kCurveStoredShift) continue;
                for (PitchNode* s = c->head; s;) {
                    // Taken before the work below, because s may be released at the end of the
                    // pass.
                    PitchNode* next = s->next;
                    // A dirty segment outside the view keeps its flag, so a later call can still
                    // process it.
                    if (!(s->segFlags & kSfDirty) || (onlyVisible && !s->extent.Intersects(visible))) {
                        s = next;
                        continue;
                    }
                    s->segFlags &= static_cast<uint8_t>(~kSfDirty);
                    if (s->extent.Width() == 0 || !s->head) {
                        s = next;
                        continue;
                    }
                    if (!(e->entryFlags & kEfDirect)) {
                        s->tone = 0.0f;
                        s = next;
                        continue;
                    }
                    std::fill(h.begin(), h.end(), 0.0);
                    // Starting 10 below the first value makes that point's weight practically
                    // zero, as there is no earlier point to compare it with.
                    float w = s->head->y - 10.0f;
                    int32_t x0 = s->extent.left;
                    for (PitchNode* p = s->head; p; p = p->next) {
                        const double v = p->y;
                        const int32_t b = static_cast<int32_t>(std::floor((v - lo) * 20 + 0.5));
                        // Long steps at steady pitch weigh most: a step of 10 counts 10 with no
                        // change, but only about 0.07 when the pitch moves by 1.
                        const double gw = (static_cast<double>(p->x) - x0) * std::exp(-5.0 * (v - w) * (v - w));
                        double k = 1.0;
                        // Each point also spreads to ten bins on either side, halving per bin. The
                        // d > 0 test keeps the centre bin from being counted twice.
                        for (int32_t d = 0; d <= 10; ++d, k *= 0.5) {
                            if (b - d >= 0 && b - d < n) h[static_cast<size_t>(b - d)] += gw * k;
                            if (d > 0 && b + d >= 0 && b + d < n) h[static_cast<size_t>(b + d)] += gw * k;
                        }
                        w = p->y, x0 = p->x;
                    }
                    // The five highest peaks; the mean index of those above 0.7 of the highest.
                    std::vector<std::pair<double, int32_t>> peaks;
                    // Both neighbours are read, so the end bins are left out. The strict test on
                    // the left only makes a flat top count once, at its left end.
                    for (int32_t i = 1; i <= n - 2; ++i)
                        if (h[static_cast<size_t>(i - 1)] < h[static_cast<size_t>(i)] &&
                            h[static_cast<size_t>(i)] >= h[static_cast<size_t>(i + 1)])
                            peaks.emplace_back(h[static_cast<size_t>(i)], i);
                    std::stable_sort(peaks.begin(), peaks.end(), [](auto& a, auto& b) { return a.first > b.first; });
                    if (peaks.size() > 5) peaks.resize(5);
                    int32_t index = 0;
                    if (!peaks.empty()) {
                        double sum = 0;
                        int32_t cnt = 0;
                        // Peaks of 10, 8 and 5 at bins 100, 104 and 200 leave the first two, so
                        // the index is 102.
                        for (auto& p : peaks)
                            if (p.first > 0.7 * peaks.front().first) sum += p.second, ++cnt;
                        if (cnt) index = static_cast<int32_t>(sum / cnt);
                    }
                    // Peaks start at bin 1, so 0 can only mean that none was found. Otherwise the
                    // bin is turned back into a value: lo = 40 and index 102 give 45.1.
                    if (index == 0) tree.ReleaseNode(s);
                    else s->tone = static_cast<float>(lo + index * 0.05);
                    s = next;
                }
            }
    }
}

// Fills the columns between two points by linear interpolation. The pixels are not clamped, so a
// span reaching past the plot keeps its slope; b must not lie left of a, or nothing is drawn.
void PS_Freehand::RasterizeSpan(const PitchNode* a, const PitchNode* b, FreehandColumn* cells, uint8_t flags) {
    ++spansDrawn;
    const RECT& r = plotRect;
    const POINT pa = PointToPixel(a->x, a->y, r, false), pb = PointToPixel(b->x, b->y, r, false);
    const int32_t ca = pa.x - r.left, cb = pb.x - r.left;
    for (int32_t col = std::max(ca, 0); col <= std::min(cb, columns - 1); ++col) {
        float y;
        // With both ends in one column, the one farther from the last value wins, so a narrow
        // spike stays visible.
        if (ca == cb) {
            y = std::fabs(pa.y - lastValue) > std::fabs(pb.y - lastValue) ? static_cast<float>(pa.y)
                                                                            : static_cast<float>(pb.y);
        } else {
            y = static_cast<float>(pa.y + (static_cast<double>(pb.y) - pa.y) * (col - ca) / (cb - ca));
        }
        FreehandColumn& cell = cells[col];
        // The first visit to a column sets its cell; later visits replace it only with a value
        // farther from the preceding column. With 100 before and 104 in the cell, 90 takes over.
        if (col > lastColumn) {
            previousValue = lastValue;
            cell.y = y;
            lastValue = y;
            lastColumn = col;
        } else if (std::fabs(y - previousValue) > std::fabs(cell.y - previousValue)) {
            cell.y = y;
        }
        cell.flags = (a->flags & kPfGap) ? flags : 0;
    }
}

// Actions 2 and 0x22 redraw, 4 zeroes the buffer and then redraws, 1 commits a stroke, and 0x101
// redraws curves 0 and 1 together when given curve 0.
void PS_Freehand::SyncCurve(ElasticEditor& ed, int32_t curve, int32_t action, float* buffer, int32_t count) {
    if (curve < 0 || curve > 4) return;
    PitchNode* g = tree.GroupAt(ed.currentGroup);
    if (!g) return;
    if (action == 0x101) {
        if (curve == 0) {
            SyncCurve(ed, 0, 2, buffer, count);
            SyncCurve(ed, 1, 2, buffer, count);
        } else {
            SyncCurve(ed, curve, 2, buffer, count);
        }
        return;
    }
    if (columns <= 0) return;
    FreehandCurve& fc = curves[curve];
    // Allocated once for the current column count and then reused, so columns must not grow while
    // this array is kept.
    if (!fc.columns) fc.columns = std::make_unique<FreehandColumn[]>(static_cast<size_t>(columns));
    FreehandColumn* cells = fc.columns.get();
    curveCount = std::max(curveCount, curve + 1);
    const ValueRect visible = GetVisibleRect();
    if (action == 4) {
        if (buffer)
            for (int32_t i = 0; i < count; ++i) buffer[i] = 0.0f;
        action = 2;
    }
    // The view test also protects the divisions in the pixel mapping.
    if (!g->extent.OverlapsX(visible) || view[2] <= view[0] || view[3] <= view[1]) {
        if (!g->extent.Intersects(visible) && (action == 2 || action == 0x22))
            for (int32_t i = 0; i < columns; ++i) fc.columns[static_cast<size_t>(i)].flags = 2;
        return;
    }
    if (action == 1) {
        // A stroke has ended: it goes into every shown curve it crosses.
        for (PitchNode* e = g->head; e; e = e->next) {
            if (!e->extent.OverlapsX(visible)) continue;
            PitchNode* reference = shownKind == kCurveEdit ? FirstCurveOfKind(e, kCurveReference) : nullptr;
            for (PitchNode* k = e->head; k; k = k->next)
                if (k->kind == shownKind && k->extent.Intersects(visible)) StrokeToSegments(e, k, reference, cells);
            e->entryFlags |= kEfEditChanged;
        }
        // The stroke is now in the tree, so both curves are redrawn from there.
        SyncCurve(ed, 0, 2, nullptr, 0);
        SyncCurve(ed, 1, 2, nullptr, 0);
        return;
    }
    if (action != 2 && action != 0x22) return;
    // Columns that no span reaches keep the value 2.
    for (int32_t i = 0; i < columns; ++i) fc.columns[static_cast<size_t>(i)].flags = 2;
    lastColumn = -1, lastValue = 0.0f;
    spansDrawn = 0;
    const int32_t width = std::max<int32_t>(1, plotRect.right - plotRect.left);
    // Positions per pixel column, rounded up: 10000 positions over 800 pixels give 13.
    const int32_t spc = static_cast<int32_t>(std::ceil((static_cast<double>(view[2]) - view[0]) / width));
    for (PitchNode* e = g->head; e; e = e->next) {
        if (!e->extent.OverlapsX(visible) || (curve != 2 && e->displayCurve != curve)) continue;
        for (PitchNode* c = e->head; c; c = c->next) {
            const bool reference = curve == 2;
            if (reference ? c->kind != kCurveReference : (c->kind != shownKind || !curvesShown)) continue;
            if (!c->extent.Intersects(visible)) continue;
            for (PitchNode* s = c->head; s; s = s->next) {
                PitchNode* L = s->head;
                PitchNode* V = L;
                if (!L || (L->flags & kPfGap)) continue;
                // L is where the pending span starts and V the latest point passed. With spc = 13,
                // points at 0, 5, 12 and 20 become one span from 0 to 20.
                for (PitchNode* p = L->next; p; p = p->next) {
                    if (p->x - L->x > spc || p->flags) {
                        RasterizeSpan(L, p, cells, reference ? 2 : 1);
                        L = V = p;
                    } else if (!reference && p->x - V->x == 1) {
                        // Points at adjacent positions are drawn one by one, leaving RasterizeSpan
                        // to pick the extremes.
                        RasterizeSpan(V, p, cells, 1);
                        L = V = p;
                    } else if (!reference) {
                        V = p;
                        // Before a long jump the line starts at p rather than at the older L; p
                        // then moves on, so the jump is not drawn twice.
                        if (p->next && p->next->x - p->x > 10 * spc) {
                            RasterizeSpan(p, p->next, cells, 1);
                            L = p = p->next;
                            V = L;
                        }
                    }
                    if (L->flags & kPfGap) break;
                }
            }
            if (reference) break;
        }
    }
    dirtyRect = plotRect;
}

void PS_Freehand::ReportCurveChanged(int32_t curve, int32_t flags) { Notify(curve, flags); }
