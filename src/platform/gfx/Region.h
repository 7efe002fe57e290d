// Regions: sets of pixels built from rectangles, rounded rectangles, ellipses and
// polygons and combined with AND/OR/XOR/DIFF; used for clipping and update areas.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/gfx/Types.h"

namespace plat::gfx {

// Combine modes and region kinds in the Windows numbering.
constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;
constexpr int ERROR_REGION = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;
constexpr int ALTERNATE = 1, WINDING = 2;  // polygon fill modes

struct Span {
    int32_t x0, x1;  // x1 exclusive
    bool operator==(const Span&) const = default;
};

class Region : public GdiObject {
public:
    Region() = default;
    explicit Region(const RECT& r) { SetRect(r); }
    ObjectKind Kind() const override { return ObjectKind::Region; }

    // Pixel (x, y) belongs to a shape when its centre (x + 0.5, y + 0.5) lies
    // inside the shape; right and bottom edges are therefore exclusive.
    static Region FromRoundRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t ellipseW, int32_t ellipseH);
    static Region FromEllipse(int32_t l, int32_t t, int32_t r, int32_t b);
    static Region FromPolygon(const POINT* pts, int count, int fillMode);
    // a <op> b.
    static Region Combine(const Region& a, const Region& b, int mode);

    void SetRect(const RECT& r);
    void SetEmpty() { SetRect(RECT{}); }
    bool IsEmpty() const { return bounds_.right <= bounds_.left || bounds_.bottom <= bounds_.top; }
    // One rectangle (or empty): no per-row data.
    bool IsSimple() const { return simple_; }
    int Complexity() const { return IsEmpty() ? NULLREGION : simple_ ? SIMPLEREGION : COMPLEXREGION; }
    RECT Bounds() const { return bounds_; }
    bool Contains(int32_t x, int32_t y) const;
    bool IntersectsRect(const RECT& r) const;
    void Offset(int32_t dx, int32_t dy);
    void IntersectRect(const RECT& r);
    void Union(const Region& other) { CombineWith(other, RGN_OR); }
    void Subtract(const Region& other) { CombineWith(other, RGN_DIFF); }
    void Intersect(const Region& other) { CombineWith(other, RGN_AND); }
    // *this = *this <op> other, in place when the result is one of the two.
    void CombineWith(const Region& other, int mode);
    bool operator==(const Region& other) const;

    // The spans of row y (empty outside the region).
    std::vector<Span> RowSpans(int32_t y) const;
    // Calls f(x0, x1) for the parts of [x0, x1) in row y that lie in the region.
    template <typename F>
    void ClipSpan(int32_t y, int32_t x0, int32_t x1, F&& f) const {
        if (y < bounds_.top || y >= bounds_.bottom) return;
        if (simple_) {
            int32_t a = x0 > bounds_.left ? x0 : bounds_.left;
            int32_t b = x1 < bounds_.right ? x1 : bounds_.right;
            if (a < b) f(a, b);
            return;
        }
        int32_t row = y - bounds_.top;
        for (int32_t i = rowStart_[row]; i < rowStart_[row + 1]; ++i) {
            int32_t a = x0 > spans_[i].x0 ? x0 : spans_[i].x0;
            int32_t b = x1 < spans_[i].x1 ? x1 : spans_[i].x1;
            if (a < b) f(a, b);
        }
    }
    // Calls f(y, x0, x1) for every span of the region, row by row.
    template <typename F>
    void ForEachSpan(F&& f) const {
        if (IsEmpty()) return;
        for (int32_t y = bounds_.top; y < bounds_.bottom; ++y) {
            if (simple_) {
                f(y, bounds_.left, bounds_.right);
                continue;
            }
            int32_t row = y - bounds_.top;
            for (int32_t i = rowStart_[row]; i < rowStart_[row + 1]; ++i) f(y, spans_[i].x0, spans_[i].x1);
        }
    }
    // The region as rectangles, one per span and row band.
    std::vector<RECT> Rects() const;
    // A region from the spans of consecutive rows starting at `top` (the spans of
    // a row may overlap and come in any order).
    static Region FromRows(int32_t top, std::vector<std::vector<Span>>& rows);

private:
    void Normalize();
    static const Region* Shortcut(const Region& a, const Region& b, int mode, bool* empty);
    static Region CombineRows(const Region& a, const Region& b, int mode);

    RECT bounds_{};
    bool simple_ = true;
    std::vector<int32_t> rowStart_;  // complex only: bounds height + 1 entries
    std::vector<Span> spans_;
};

using HRGN = Region*;

}  // namespace plat::gfx
