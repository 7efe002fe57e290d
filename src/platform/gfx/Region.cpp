// Regions kept as one rectangle or as sorted spans per row.
#include "platform/gfx/Region.h"

#include <algorithm>
#include <cmath>

namespace plat::gfx {

namespace {
// Pixels whose centres lie in [xa, xb).
inline void CentreSpan(double xa, double xb, int32_t* x0, int32_t* x1) {
    *x0 = static_cast<int32_t>(std::ceil(xa - 0.5));
    *x1 = static_cast<int32_t>(std::ceil(xb - 0.5));
}

// Empty and inverted spans are dropped here, so callers need no check of their own. A sliver from
// 2.6 to 3.4 holds no pixel centre: CentreSpan gives 3 and 3, and nothing is added.
void AddSpan(std::vector<Span>& row, int32_t a, int32_t b) {
    if (a < b) row.push_back(Span{a, b});
}

// Sorts and merges overlapping or touching spans.
void TidyRow(std::vector<Span>& row) {
    // Sorting by x0 alone is enough, because the merge below keeps the larger x1 whatever the
    // order of equal starts.
    std::sort(row.begin(), row.end(), [](const Span& p, const Span& q) { return p.x0 < q.x0; });
    size_t n = 0;
    for (size_t i = 0; i < row.size(); ++i) {
        // The <= also joins spans that only touch: [2,5) and [5,8) become [2,8). Row comparison
        // depends on this, since one set of pixels must have one list of spans.
        if (n > 0 && row[i].x0 <= row[n - 1].x1) {
            row[n - 1].x1 = std::max(row[n - 1].x1, row[i].x1);
        } else {
            // Compacts in place; n does not pass i, so no unread span is overwritten.
            row[n++] = row[i];
        }
    }
    row.resize(n);
}

// Decides one pixel from its membership in a and b. With both false every mode gives false, so a
// sweep that has left both rows has also closed its last span.
bool Apply(int mode, bool a, bool b) {
    switch (mode) {
        case RGN_AND: return a && b;
        case RGN_OR: return a || b;
        case RGN_XOR: return a != b;
        case RGN_DIFF: return a && !b;
        default: return a;
    }
}

}  // namespace

// In the simple form bounds_ is the whole region, so the row tables must be emptied along with
// setting the flag.
void Region::SetRect(const RECT& r) {
    simple_ = true;
    rowStart_.clear();
    spans_.clear();
    bounds_ = IsRectEmpty(&r) ? RECT{} : r;
}

// rows[i] describes row top + i. The rows are tidied in place, so the caller's lists change.
Region Region::FromRows(int32_t top, std::vector<std::vector<Span>>& rows) {
    Region g;
    if (rows.empty()) return g;
    for (auto& row : rows) TidyRow(row);
    g.simple_ = false;
    // Left and right start inverted so that the first span sets both. If every row is empty they
    // stay inverted until Normalize empties the region.
    g.bounds_ = RECT{INT32_MAX, top, INT32_MIN, top + static_cast<int32_t>(rows.size())};
    g.rowStart_.reserve(rows.size() + 1);
    for (auto& row : rows) {
        g.rowStart_.push_back(static_cast<int32_t>(g.spans_.size()));
        for (auto& s : row) {
            g.spans_.push_back(s);
            g.bounds_.left = std::min(g.bounds_.left, s.x0);
            g.bounds_.right = std::max(g.bounds_.right, s.x1);
        }
    }
    // The closing entry lets row i be read as rowStart_[i] up to rowStart_[i + 1], the last row
    // included. Rows of 1, 0 and 2 spans give 0, 1, 1, 3.
    g.rowStart_.push_back(static_cast<int32_t>(g.spans_.size()));
    g.Normalize();
    return g;
}

// Trims empty rows at both ends and turns a one-rectangle region into a simple one.
void Region::Normalize() {
    if (simple_) return;
    int32_t h = bounds_.bottom - bounds_.top;
    int32_t first = 0, last = h - 1;
    while (first < h && rowStart_[first] == rowStart_[first + 1]) ++first;
    while (last >= first && rowStart_[last] == rowStart_[last + 1]) --last;
    // This test has to come before s0 is read, as a region without spans has no first span.
    if (first > last) {
        SetEmpty();
        return;
    }
    bool oneRect = true;
    Span s0 = spans_[rowStart_[first]];
    for (int32_t y = first; y <= last && oneRect; ++y) {
        if (rowStart_[y + 1] - rowStart_[y] != 1 || !(spans_[rowStart_[y]] == s0)) oneRect = false;
    }
    if (oneRect) {
        // s0 is a copy, so it survives SetRect clearing spans_.
        SetRect(RECT{s0.x0, bounds_.top + first, s0.x1, bounds_.top + last + 1});
        return;
    }
    if (first > 0 || last < h - 1) {
        // Both offsets are read before the erasures shift the table, and tails go before heads so
        // that the earlier indexes still hold. With starts 0, 0, 2, 3, 3 the first and last used
        // rows are 1 and 2, which leaves 0, 2, 3.
        const int32_t base = rowStart_[first], end = rowStart_[last + 1];
        spans_.erase(spans_.begin() + end, spans_.end());
        spans_.erase(spans_.begin(), spans_.begin() + base);
        rowStart_.erase(rowStart_.begin() + last + 2, rowStart_.end());
        rowStart_.erase(rowStart_.begin(), rowStart_.begin() + first);
        for (auto& v : rowStart_) v -= base;
        // The new bottom is measured from the old top, so it must be set before top moves.
        bounds_.bottom = bounds_.top + last + 1;
        bounds_.top += first;
    }
    // Left and right are always measured again here, because CombineRows passes in zeros for them.
    bounds_.left = INT32_MAX;
    bounds_.right = INT32_MIN;
    for (auto& s : spans_) bounds_.left = std::min(bounds_.left, s.x0), bounds_.right = std::max(bounds_.right, s.x1);
}

// ew and eh are the full width and height of the corner ellipse, clamped to the box so that
// opposite corners can meet but not overlap. A corner of one pixel or less in either direction
// gives a plain rectangle.
Region Region::FromRoundRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t ew, int32_t eh) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    ew = std::min(std::abs(ew), r - l);
    eh = std::min(std::abs(eh), b - t);
    if (ew <= 1 || eh <= 1) return Region(RECT{l, t, r, b});
    std::vector<std::vector<Span>> rows(static_cast<size_t>(b - t));
    double rx = ew / 2.0, ry = eh / 2.0;
    for (int32_t y = t; y < b; ++y) {
        // Each row is sampled at its centre against the nearer corner ellipse. For a 10 x 10 box
        // at 0,0 with 4 x 4 corners, row 0 has d = -0.75 and half = 1.32, so the edges 0.68 and
        // 9.32 give the span [1,9).
        double yc = y + 0.5, cy;
        if (yc < t + ry) cy = t + ry;
        else if (yc > b - ry) cy = b - ry;
        else {
            rows[y - t].push_back(Span{l, r});
            continue;
        }
        double d = (yc - cy) / ry;
        // The max keeps a rounding error from handing sqrt a negative number.
        double half = rx * std::sqrt(std::max(0.0, 1.0 - d * d));
        int32_t x0, x1;
        CentreSpan(l + rx - half, r - rx + half, &x0, &x1);
        AddSpan(rows[y - t], x0, x1);
    }
    return FromRows(t, rows);
}

Region Region::FromEllipse(int32_t l, int32_t t, int32_t r, int32_t b) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    // Corners as large as the box leave no straight side between them. A 4 x 4 box gives [1,3),
    // [0,4), [0,4), [1,3).
    return FromRoundRect(l, t, r, b, r - l, b - t);
}

// Fills by scan line: finds where the edges cross each row's centre, sorts the crossings and keeps
// the stretches the fill mode calls inside. Fewer than three points or no height gives an empty
// region.
Region Region::FromPolygon(const POINT* pts, int count, int fillMode) {
    if (!pts || count < 3) return Region();
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    for (int i = 0; i < count; ++i) top = std::min(top, pts[i].y), bottom = std::max(bottom, pts[i].y);
    if (bottom <= top) return Region();
    std::vector<std::vector<Span>> rows(static_cast<size_t>(bottom - top));
    std::vector<std::pair<double, int>> xs;
    for (int32_t y = top; y < bottom; ++y) {
        double yc = y + 0.5;
        xs.clear();
        for (int i = 0; i < count; ++i) {
            // The remainder joins the last point back to the first, so the outline is always
            // closed.
            POINT p = pts[i], q = pts[(i + 1) % count];
            // A level edge crosses no row centre, and would divide by zero below.
            if (p.y == q.y) continue;
            int dir = q.y > p.y ? 1 : -1;
            double y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
            // Points have whole coordinates and yc ends in .5, so a row cannot pass through a
            // corner and count it twice.
            if (yc < y0 || yc >= y1) continue;
            double x = p.x + (yc - p.y) * (q.x - p.x) / static_cast<double>(q.y - p.y);
            xs.push_back({x, dir});
        }
        std::sort(xs.begin(), xs.end());
        auto& row = rows[y - top];
        int wind = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            bool inside;
            // Two nested squares drawn in the same direction cross as +1, +1, -1, -1: winding
            // fills right across, while the alternate rule fills only the first and third
            // stretches and leaves a hole.
            if (fillMode == WINDING) {
                wind += xs[i].second;
                inside = wind != 0;
            } else {
                inside = (i % 2) == 0;
            }
            if (inside && i + 1 < xs.size()) {
                int32_t x0, x1;
                // For the triangle (0,0), (4,0), (0,4), row 0 crosses at 0 and 3.5 and gives
                // [0,3). Row 3 crosses at 0 and 0.5 and gives nothing, so Normalize trims it.
                CentreSpan(xs[i].first, xs[i + 1].first, &x0, &x1);
                AddSpan(row, x0, x1);
            }
        }
        TidyRow(row);
    }
    return FromRows(top, rows);
}

// The result of a <op> b when it is one of the operands or empty, found from the
// bounds alone; nullptr when the rows have to be combined.
const Region* Region::Shortcut(const Region& a, const Region& b, int mode, bool* empty) {
    *empty = false;
    if (mode == RGN_COPY) return &a;
    if (b.IsEmpty()) {
        if (mode == RGN_AND) *empty = true;
        return mode == RGN_AND ? nullptr : &a;
    }
    // b is known to have pixels here, so intersection and difference with an empty a are both
    // empty.
    if (a.IsEmpty()) {
        if (mode == RGN_OR || mode == RGN_XOR) return &b;
        *empty = true;
        return nullptr;
    }
    // Rectangles that cover or miss each other need no row walk (a window's update
    // region grows by many such unions while a list fills).
    auto covers = [](const RECT& outer, const RECT& inner) {
        // Covering counts only when the outer region is simple; the bounds of a row region may
        // contain gaps.
        return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
               outer.bottom >= inner.bottom;
    };
    RECT overlap;
    bool meet = gfx::IntersectRect(&overlap, &a.bounds_, &b.bounds_);
    switch (mode) {
        case RGN_OR:
            if (a.simple_ && covers(a.bounds_, b.bounds_)) return &a;
            if (b.simple_ && covers(b.bounds_, a.bounds_)) return &b;
            break;
        case RGN_AND:
            if (!meet) {
                *empty = true;
                return nullptr;
            }
            if (a.simple_ && covers(a.bounds_, b.bounds_)) return &b;
            if (b.simple_ && covers(b.bounds_, a.bounds_)) return &a;
            break;
        case RGN_DIFF:
            if (!meet) return &a;
            if (b.simple_ && covers(b.bounds_, a.bounds_)) {
                *empty = true;
                return nullptr;
            }
            break;
        // Exclusive-or of two non-empty regions has no shortcut and goes on to the row walk.
        default: break;
    }
    return nullptr;
}

namespace {
// The spans of one row of a region: a pointer into its span list, or the one
// span of a simple region.
struct RgnRowView {
    // Borrowed, not owned: valid only while the region's span list, or the caller's single span,
    // stays alive and unchanged.
    const Span* p;
    int32_t n;
};

// Sweeps the span ends of rows a and b (each sorted, apart and not touching) and
// appends the spans of a <op> b to out, merging spans that touch.
void RgnSweepRows(RgnRowView a, RgnRowView b, int mode, std::vector<Span>& out) {
    // out already holds earlier rows, and this mark keeps a span from being merged into the row
    // above.
    const size_t rowBegin = out.size();
    int32_t ia = 0, ib = 0;
    bool inA = false, inB = false, in = false;
    int32_t start = 0;
    while (ia < a.n || ib < b.n) {
        const bool hasA = ia < a.n, hasB = ib < b.n;
        // The next edge is the end of the current span when inside it, otherwise its start.
        const int32_t xa = hasA ? (inA ? a.p[ia].x1 : a.p[ia].x0) : 0;
        const int32_t xb = hasB ? (inB ? b.p[ib].x1 : b.p[ib].x0) : 0;
        const int32_t x = !hasA ? xb : !hasB ? xa : (xa < xb ? xa : xb);
        // Edges at the same x are both applied before the mode is tested. For [0,5) or [5,8) the
        // state stays inside at 5, giving one span [0,8). For [0,10) minus [3,6) it changes at 0,
        // 3, 6 and 10, giving [0,3) and [6,10).
        if (hasA && xa == x) {
            if (inA) ++ia;
            inA = !inA;
        }
        if (hasB && xb == x) {
            if (inB) ++ib;
            inB = !inB;
        }
        const bool now = Apply(mode, inA, inB);
        if (now == in) continue;
        in = now;
        if (in) {
            start = x;
        } else if (start < x) {
            if (out.size() > rowBegin && out.back().x1 >= start) out.back().x1 = x;
            else out.push_back(Span{start, x});
        }
    }
}

bool RgnSameRow(RgnRowView p, RgnRowView q) {
    if (p.n != q.n) return false;
    for (int32_t i = 0; i < p.n; ++i)
        if (!(p.p[i] == q.p[i])) return false;
    return true;
}
}  // namespace

Region Region::CombineRows(const Region& a, const Region& b, int mode) {
    // Or and exclusive-or need the rows of both regions, intersection only the shared rows, and
    // difference only those of a.
    int32_t top = std::min(a.bounds_.top, b.bounds_.top), bottom = std::max(a.bounds_.bottom, b.bounds_.bottom);
    if (mode == RGN_AND) top = std::max(a.bounds_.top, b.bounds_.top), bottom = std::min(a.bounds_.bottom, b.bounds_.bottom);
    if (mode == RGN_DIFF) top = a.bounds_.top, bottom = a.bounds_.bottom;
    Region g;
    if (bottom <= top) return g;
    // These live outside the lambda because the row views point at them for the whole loop.
    const Span simpleA{a.bounds_.left, a.bounds_.right}, simpleB{b.bounds_.left, b.bounds_.right};
    auto rowOf = [](const Region& r, const Span& simple, int32_t y) -> RgnRowView {
        if (y < r.bounds_.top || y >= r.bounds_.bottom) return RgnRowView{nullptr, 0};
        if (r.simple_) return RgnRowView{&simple, 1};
        const int32_t row = y - r.bounds_.top;
        return RgnRowView{r.spans_.data() + r.rowStart_[row], r.rowStart_[row + 1] - r.rowStart_[row]};
    };
    g.simple_ = false;
    g.bounds_ = RECT{0, top, 0, bottom};
    g.rowStart_.reserve(static_cast<size_t>(bottom - top) + 1);
    g.spans_.reserve(a.spans_.size() + b.spans_.size() + static_cast<size_t>(bottom - top));
    // A count of -1 matches no real row.
    RgnRowView lastA{nullptr, -1}, lastB{nullptr, -1};
    for (int32_t y = top; y < bottom; ++y) {
        const RgnRowView ra = rowOf(a, simpleA, y), rb = rowOf(b, simpleB, y);
        const int32_t begin = static_cast<int32_t>(g.spans_.size());
        g.rowStart_.push_back(begin);
        if (y > top && RgnSameRow(ra, lastA) && RgnSameRow(rb, lastB)) {
            // Rows repeat in bands: the previous row's result holds again.
            const int32_t prev = g.rowStart_[y - top - 1];
            for (int32_t i = prev; i < begin; ++i) g.spans_.push_back(g.spans_[i]);
        } else {
            RgnSweepRows(ra, rb, mode, g.spans_);
        }
        lastA = ra;
        lastB = rb;
    }
    g.rowStart_.push_back(static_cast<int32_t>(g.spans_.size()));
    if (g.spans_.empty()) return Region();
    g.Normalize();
    return g;
}

// Tries the cheapest way first: two rectangles intersect directly, then Shortcut may return a copy
// of an operand or nothing, and only then are rows combined.
Region Region::Combine(const Region& a, const Region& b, int mode) {
    if (mode == RGN_AND && a.simple_ && b.simple_) {
        RECT r;
        gfx::IntersectRect(&r, &a.bounds_, &b.bounds_);
        return Region(r);
    }
    bool empty;
    if (const Region* same = Shortcut(a, b, mode, &empty)) return *same;
    if (empty) return Region();
    return CombineRows(a, b, mode);
}

void Region::CombineWith(const Region& other, int mode) {
    if (mode == RGN_AND && simple_ && other.simple_) {
        RECT r;
        gfx::IntersectRect(&r, &bounds_, &other.bounds_);
        SetRect(r);
        return;
    }
    bool empty;
    if (const Region* same = Shortcut(*this, other, mode, &empty)) {
        // When the result is this region already, nothing is copied, so adding an area it covers
        // costs only the bounds test.
        if (same != this) *this = *same;
        return;
    }
    if (empty) {
        SetEmpty();
        return;
    }
    *this = CombineRows(*this, other, mode);
}

bool Region::Contains(int32_t x, int32_t y) const {
    bool in = false;
    ClipSpan(y, x, x + 1, [&](int32_t, int32_t) { in = true; });
    return in;
}

bool Region::IntersectsRect(const RECT& r) const {
    RECT i;
    if (!gfx::IntersectRect(&i, &bounds_, &r)) return false;
    // Overlapping bounds prove a hit only for a rectangle; other regions may have gaps there, so
    // their rows are searched until the first hit.
    if (simple_) return true;
    bool hit = false;
    for (int32_t y = i.top; y < i.bottom && !hit; ++y) ClipSpan(y, i.left, i.right, [&](int32_t, int32_t) { hit = true; });
    return hit;
}

void Region::Offset(int32_t dx, int32_t dy) {
    if (IsEmpty()) return;
    OffsetRect(&bounds_, dx, dy);
    // Spans hold absolute x and need dx. Rows are counted from bounds_.top, so dy is finished once
    // the bounds have moved.
    for (auto& s : spans_) s.x0 += dx, s.x1 += dx;
}

void Region::IntersectRect(const RECT& r) {
    if (simple_) {
        RECT i;
        gfx::IntersectRect(&i, &bounds_, &r);
        SetRect(i);
    } else {
        *this = Combine(*this, Region(r), RGN_AND);
    }
}

bool Region::operator==(const Region& other) const {
    // Two empty regions are equal whatever bounds they hold.
    if (IsEmpty() || other.IsEmpty()) return IsEmpty() == other.IsEmpty();
    if (!(bounds_ == other.bounds_)) return false;
    if (simple_ && other.simple_) return true;
    // One span serves both regions, because their bounds are known to match by now.
    const Span one{bounds_.left, bounds_.right};
    auto rowOf = [&one](const Region& r, int32_t y) -> RgnRowView {
        if (r.simple_) return RgnRowView{&one, 1};
        const int32_t row = y - r.bounds_.top;
        return RgnRowView{r.spans_.data() + r.rowStart_[row], r.rowStart_[row + 1] - r.rowStart_[row]};
    };
    for (int32_t y = bounds_.top; y < bounds_.bottom; ++y)
        if (!RgnSameRow(rowOf(*this, y), rowOf(other, y))) return false;
    return true;
}

std::vector<Span> Region::RowSpans(int32_t y) const {
    std::vector<Span> out;
    // The widest limits make ClipSpan hand over the row's spans uncut.
    ClipSpan(y, INT32_MIN, INT32_MAX, [&](int32_t a, int32_t b) { out.push_back(Span{a, b}); });
    return out;
}

// Joins consecutive rows with equal spans into bands, listed top to bottom and left to right. The
// 4 x 4 ellipse gives three rectangles: row 0, rows 1 to 2, and row 3.
std::vector<RECT> Region::Rects() const {
    std::vector<RECT> out;
    if (IsEmpty()) return out;
    if (simple_) {
        out.push_back(bounds_);
        return out;
    }
    int32_t y = bounds_.top;
    while (y < bounds_.bottom) {
        std::vector<Span> row = RowSpans(y);
        int32_t y2 = y + 1;
        while (y2 < bounds_.bottom && RowSpans(y2) == row) ++y2;
        // An empty row inside the region adds no rectangle, but y still moves past it.
        for (auto& s : row) out.push_back(RECT{s.x0, y, s.x1, y2});
        y = y2;
    }
    return out;
}

}  // namespace plat::gfx
