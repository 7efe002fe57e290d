// Range overlay of a track display and the difference inversion.
#include "view/draw/RangeOverlay.h"

#include <algorithm>

#include "engine/timeline/TrackDisplay.h"
#include "view/draw/DrawPrimitives.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;

namespace {
// A range without a track span covers every track.
bool InSpan(const RangeInfo& r, int32_t track) {
    // The span may have been set in either direction, so its two ends are ordered before the test.
    const int32_t a = std::min(r.ri_StartChannel, r.ri_EndChannel), b = std::max(r.ri_StartChannel, r.ri_EndChannel);
    return r.ri_StartChannel < 0 || (track >= a && track <= b);
}
// Whether the range has a vertical extent of its own: not the "none" values, not
// the whole value range (kept halved by the range setting of wave projects), not
// a virtual project's.
bool HasVerticalExtent(const ProjektInfo* pi, const RangeInfo& r) {
    // Each exclusion makes the overlay fall back to the full display height. Equal top and bottom
    // count as no extent, otherwise the rectangle would shrink to a single row.
    if (r.ri_Top == 0x3FFFFFFF || r.ri_Bottom == static_cast<int32_t>(0xC0000000) || r.ri_Top == r.ri_Bottom) return false;
    if (!pi || IsVirtualProject(pi)) return false;
    const SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    return !(first && r.ri_Top == first->si_MaxValue / 2 && r.ri_Bottom == first->si_MinValue / 2);
}
int32_t RightEdge(const TrackDisplay* d) { return d->td_Left + d->td_Width - 1; }
int32_t BottomEdge(const TrackDisplay* d) { return d->td_Top + d->td_Height - 1; }
// A negative ri_Left means there is no range to show. The edges may come in either order, and
// touching the visible span at one end is enough.
bool InWindow(const TrackDisplay* d, const RangeInfo& r) {
    const int32_t lo = std::min(r.ri_Left, r.ri_Right), hi = std::max(r.ri_Left, r.ri_Right);
    return r.ri_Left >= 0 && hi >= d->td_VisibleStart && lo <= d->td_VisibleEnd;
}
bool Visible(const TrackDisplay* d, const RangeInfo& r) { return InWindow(d, r) && d->td_Width >= 3 && d->td_Height >= 3; }
}  // namespace

bool RangeOverlayRect(const ProjektInfo* pi, const TrackDisplay* d, const RangeInfo& r, OverlayRect* out) {
    if (!d || !out || !Visible(d, r)) return false;
    const int32_t lo = std::min(r.ri_Left, r.ri_Right), hi = std::max(r.ri_Left, r.ri_Right);
    // Edges are inclusive: a display at left 10 with width 100 ends at 109, and a range running
    // past it is cut there.
    out->left = std::min(SampleToPixel(d, lo), RightEdge(d));
    out->right = std::min(SampleToPixel(d, hi), RightEdge(d));
    if (HasVerticalExtent(pi, r)) {
        // The larger value becomes the upper edge, whichever way round the range stores them.
        const int32_t vhi = std::max(r.ri_Top, r.ri_Bottom), vlo = std::min(r.ri_Top, r.ri_Bottom);
        out->top = std::min(ValueToPixel(d, vhi), BottomEdge(d));
        out->bottom = std::min(ValueToPixel(d, vlo), BottomEdge(d));
    } else {
        out->top = d->td_Top;
        out->bottom = BottomEdge(d);
    }
    return true;
}

int DrawTrackRangeOverlay(ProjektInfo* pi, int32_t track, const TrackDisplay* d, const RangeInfo& r, pg::HDC dc) {
    // This test comes before the size check, so a range outside the window gives 0 even in a
    // display too small to draw in.
    if (!pi || !d || !dc || !InWindow(d, r)) return 0;
    if (d->td_Width < 3 || d->td_Height < 3) return 3;
    // A cursor takes the full height of every display, ignoring both the track span and the
    // vertical extent.
    const bool cursor = r.ri_Left == r.ri_Right;
    if (cursor) {
        const int32_t x = std::min(SampleToPixel(d, r.ri_Left), RightEdge(d));
        InvertRectInclusive(pi, x, d->td_Top, x, BottomEdge(d), dc);
        return 1;
    }
    // The result needs no test, because the checks above already cover everything that makes it
    // false.
    OverlayRect o;
    RangeOverlayRect(pi, d, r, &o);
    if (ActsAsWave(pi) || InSpan(r, track)) {
        InvertRectInclusive(pi, o.left, o.top, o.right, o.bottom, dc);
    } else {
        InvertRectInclusive(pi, o.left, d->td_Top, o.left, BottomEdge(d), dc);
        // Outside the track span just the two edge columns show. When both fall on one pixel the
        // second is skipped, since inverting it again would erase the first.
        if (o.right != o.left) InvertRectInclusive(pi, o.right, d->td_Top, o.right, BottomEdge(d), dc);
    }
    return 1;
}

void InvertRectChange(ProjektInfo* pi, const OverlayRect& a, const OverlayRect& n, pg::HDC dc) {
    if (!dc) return;
    // With equal rows two strips suffice: right edge 20 to 25 inverts columns 21 to 25. Disjoint
    // extents work too: from 10..20 to 30..40 the strips 21..40 and 10..29 overlap in 21..29,
    // which is inverted twice and so stays unchanged.
    if (a.top == n.top && a.bottom == n.bottom) {
        if (a.right != n.right)
            InvertRectInclusive(pi, std::min(a.right, n.right) + 1, a.top, std::max(a.right, n.right), a.bottom, dc);
        if (a.left != n.left)
            InvertRectInclusive(pi, std::min(a.left, n.left), a.top, std::max(a.left, n.left) - 1, a.bottom, dc);
    } else if (a.left == n.left && a.right == n.right) {
        if (a.bottom != n.bottom)
            InvertRectInclusive(pi, a.left, std::min(a.bottom, n.bottom) + 1, a.right, std::max(a.bottom, n.bottom), dc);
        if (a.top != n.top)
            InvertRectInclusive(pi, a.left, std::min(a.top, n.top), a.right, std::max(a.top, n.top) - 1, dc);
    } else {
        // When both directions changed, the first call removes the old rectangle and the second
        // adds the new one; their overlap is inverted twice and keeps its look.
        InvertRectInclusive(pi, a.left, a.top, a.right, a.bottom, dc);
        InvertRectInclusive(pi, n.left, n.top, n.right, n.bottom, dc);
    }
}
