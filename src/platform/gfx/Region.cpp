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

void AddSpan(std::vector<Span>& row, int32_t a, int32_t b) {
    if (a < b) row.push_back(Span{a, b});
}

// Sorts and merges overlapping or touching spans.
void TidyRow(std::vector<Span>& row) {
    std::sort(row.begin(), row.end(), [](const Span& p, const Span& q) { return p.x0 < q.x0; });
    size_t n = 0;
    for (size_t i = 0; i < row.size(); ++i) {
        if (n > 0 && row[i].x0 <= row[n - 1].x1) {
            row[n - 1].x1 = std::max(row[n - 1].x1, row[i].x1);
        } else {
            row[n++] = row[i];
        }
    }
    row.resize(n);
}

bool Apply(int mode, bool a, bool b) {
    switch (mode) {
        case RGN_AND: return a && b;
        case RGN_OR: return a || b;
        case RGN_XOR: return a != b;
        case RGN_DIFF: return a && !b;
        default: return a;
    }
}

void CombineRow(const std::vector<Span>& a, const std::vector<Span>& b, int mode, std::vector<Span>& out) {
    out.clear();
    std::vector<int32_t> xs;
    xs.reserve((a.size() + b.size()) * 2);
    for (auto& s : a) xs.push_back(s.x0), xs.push_back(s.x1);
    for (auto& s : b) xs.push_back(s.x0), xs.push_back(s.x1);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    size_t ia = 0, ib = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        int32_t x = xs[i];
        while (ia < a.size() && a[ia].x1 <= x) ++ia;
        while (ib < b.size() && b[ib].x1 <= x) ++ib;
        bool inA = ia < a.size() && a[ia].x0 <= x;
        bool inB = ib < b.size() && b[ib].x0 <= x;
        if (Apply(mode, inA, inB)) {
            if (!out.empty() && out.back().x1 == x) out.back().x1 = xs[i + 1];
            else out.push_back(Span{x, xs[i + 1]});
        }
    }
}
}  // namespace

void Region::SetRect(const RECT& r) {
    simple_ = true;
    rowStart_.clear();
    spans_.clear();
    bounds_ = IsRectEmpty(&r) ? RECT{} : r;
}

Region Region::FromRows(int32_t top, std::vector<std::vector<Span>>& rows) {
    Region g;
    if (rows.empty()) return g;
    for (auto& row : rows) TidyRow(row);
    g.simple_ = false;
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
        SetRect(RECT{s0.x0, bounds_.top + first, s0.x1, bounds_.top + last + 1});
        return;
    }
    if (first > 0 || last < h - 1) {
        std::vector<int32_t> rs(rowStart_.begin() + first, rowStart_.begin() + last + 2);
        int32_t base = rs.front();
        std::vector<Span> sp(spans_.begin() + base, spans_.begin() + rs.back());
        for (auto& v : rs) v -= base;
        rowStart_ = std::move(rs);
        spans_ = std::move(sp);
        bounds_.bottom = bounds_.top + last + 1;
        bounds_.top += first;
    }
    bounds_.left = INT32_MAX;
    bounds_.right = INT32_MIN;
    for (auto& s : spans_) bounds_.left = std::min(bounds_.left, s.x0), bounds_.right = std::max(bounds_.right, s.x1);
}

Region Region::FromRoundRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t ew, int32_t eh) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    ew = std::min(std::abs(ew), r - l);
    eh = std::min(std::abs(eh), b - t);
    if (ew <= 1 || eh <= 1) return Region(RECT{l, t, r, b});
    std::vector<std::vector<Span>> rows(static_cast<size_t>(b - t));
    double rx = ew / 2.0, ry = eh / 2.0;
    for (int32_t y = t; y < b; ++y) {
        double yc = y + 0.5, cy;
        if (yc < t + ry) cy = t + ry;
        else if (yc > b - ry) cy = b - ry;
        else {
            rows[y - t].push_back(Span{l, r});
            continue;
        }
        double d = (yc - cy) / ry;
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
    return FromRoundRect(l, t, r, b, r - l, b - t);
}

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
            POINT p = pts[i], q = pts[(i + 1) % count];
            if (p.y == q.y) continue;
            int dir = q.y > p.y ? 1 : -1;
            double y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
            if (yc < y0 || yc >= y1) continue;
            double x = p.x + (yc - p.y) * (q.x - p.x) / static_cast<double>(q.y - p.y);
            xs.push_back({x, dir});
        }
        std::sort(xs.begin(), xs.end());
        auto& row = rows[y - top];
        int wind = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            bool inside;
            if (fillMode == WINDING) {
                wind += xs[i].second;
                inside = wind != 0;
            } else {
                inside = (i % 2) == 0;
            }
            if (inside && i + 1 < xs.size()) {
                int32_t x0, x1;
                CentreSpan(xs[i].first, xs[i + 1].first, &x0, &x1);
                AddSpan(row, x0, x1);
            }
        }
        TidyRow(row);
    }
    return FromRows(top, rows);
}

Region Region::Combine(const Region& a, const Region& b, int mode) {
    if (mode == RGN_COPY) return a;
    if (mode == RGN_AND && a.simple_ && b.simple_) {
        RECT r;
        gfx::IntersectRect(&r, &a.bounds_, &b.bounds_);
        return Region(r);
    }
    if (b.IsEmpty()) return (mode == RGN_AND) ? Region() : a;
    if (a.IsEmpty()) return (mode == RGN_OR || mode == RGN_XOR) ? b : Region();
    // Rectangles that cover or miss each other need no row walk (a window's update
    // region grows by many such unions while a list fills).
    auto covers = [](const RECT& outer, const RECT& inner) {
        return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
               outer.bottom >= inner.bottom;
    };
    if (mode == RGN_OR) {
        if (a.simple_ && covers(a.bounds_, b.bounds_)) return a;
        if (b.simple_ && covers(b.bounds_, a.bounds_)) return b;
    }
    if (mode == RGN_DIFF) {
        RECT overlap;
        if (!gfx::IntersectRect(&overlap, &a.bounds_, &b.bounds_)) return a;
        if (b.simple_ && covers(b.bounds_, a.bounds_)) return Region();
    }
    int32_t top = std::min(a.bounds_.top, b.bounds_.top), bottom = std::max(a.bounds_.bottom, b.bounds_.bottom);
    if (mode == RGN_AND) top = std::max(a.bounds_.top, b.bounds_.top), bottom = std::min(a.bounds_.bottom, b.bounds_.bottom);
    if (mode == RGN_DIFF) top = a.bounds_.top, bottom = a.bounds_.bottom;
    if (bottom <= top) return Region();
    std::vector<std::vector<Span>> rows(static_cast<size_t>(bottom - top));
    for (int32_t y = top; y < bottom; ++y) CombineRow(a.RowSpans(y), b.RowSpans(y), mode, rows[y - top]);
    return FromRows(top, rows);
}

bool Region::Contains(int32_t x, int32_t y) const {
    bool in = false;
    ClipSpan(y, x, x + 1, [&](int32_t, int32_t) { in = true; });
    return in;
}

bool Region::IntersectsRect(const RECT& r) const {
    RECT i;
    if (!gfx::IntersectRect(&i, &bounds_, &r)) return false;
    if (simple_) return true;
    bool hit = false;
    for (int32_t y = i.top; y < i.bottom && !hit; ++y) ClipSpan(y, i.left, i.right, [&](int32_t, int32_t) { hit = true; });
    return hit;
}

void Region::Offset(int32_t dx, int32_t dy) {
    if (IsEmpty()) return;
    OffsetRect(&bounds_, dx, dy);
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
    if (IsEmpty() || other.IsEmpty()) return IsEmpty() == other.IsEmpty();
    if (!(bounds_ == other.bounds_)) return false;
    for (int32_t y = bounds_.top; y < bounds_.bottom; ++y)
        if (RowSpans(y) != other.RowSpans(y)) return false;
    return true;
}

std::vector<Span> Region::RowSpans(int32_t y) const {
    std::vector<Span> out;
    ClipSpan(y, INT32_MIN, INT32_MAX, [&](int32_t a, int32_t b) { out.push_back(Span{a, b}); });
    return out;
}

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
        for (auto& s : row) out.push_back(RECT{s.x0, y, s.x1, y2});
        y = y2;
    }
    return out;
}

}  // namespace plat::gfx
