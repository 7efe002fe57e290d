// Play cursor following and drawing.
#include "ui/tracks/PlayCursor.h"

#include <algorithm>

#include "engine/timeline/TrackDisplay.h"

namespace ui {

// Keeps the play position in view and draws its line. The two follow functions adjust a visible
// range in place and report whether it moved: one jumps once the position nears or passes an edge,
// the other centres it. The line is drawn by inversion, so MovePlayCursorLine erases it by drawing
// it again, and its caller must pass the returned position back as the next previous.
bool FollowPageMode(int32_t* start, int32_t* end, int32_t p, int32_t length, bool backwards) {
    int32_t s = *start, e = *end;
    int32_t w = e - s;
    int32_t margin = w / 12;
    if (!backwards) {
        if (p < s) {
            s = std::max(0, p);
            e = std::min(length, s + w);
        } else if (p > e - margin) {
            // Range 0 to 1200 has margin 100; position 1101 in a long enough project moves it to
            // 1001 to 2201.
            e = std::min(length, p + w - margin);
            s = std::max(0, e - w);
        }
    } else {
        if (p < s + margin) {
            if (p + margin <= w) {
                s = 0;
                e = w;
            } else {
                e = std::min(length, p + margin);
                s = e - w;
            }
        } else if (p > e) {
            e = std::min(length, p + w);
            s = e - w;
        }
    }
    bool moved = s != *start || e != *end;
    *start = s;
    *end = e;
    return moved;
}

bool FollowCentreMode(int32_t* start, int32_t* end, int32_t p, int32_t length) {
    int32_t w = *end - *start;
    int32_t s = p - w / 2;
    // The inner max keeps the upper bound from dropping below 0 when the range is wider than the
    // project; std::clamp needs ordered bounds.
    s = std::clamp(s, 0, std::max(0, length - w));
    int32_t e = s + w;
    bool moved = s != *start;
    *start = s;
    *end = e;
    return moved;
}

void DrawPlayCursorLine(plat::gfx::HDC dc, const TrackDisplay* td, int32_t position) {
    if (!dc || !td || position < td->td_VisibleStart || position > td->td_VisibleEnd) return;
    int32_t x = SampleToPixel(td, position);
    int old = dc->SetROP2(plat::gfx::R2_NOT);
    dc->MoveTo(x, td->td_Top);
    dc->LineTo(x, td->td_Top + td->td_Height);
    dc->SetROP2(old);
}

int32_t MovePlayCursorLine(plat::gfx::HDC dc, const TrackDisplay* td, int32_t previous, int32_t position) {
    if (previous >= 0 && position >= 0 && SampleToPixel(td, previous) == SampleToPixel(td, position)) return previous;
    // td must still map previous to the pixel it was drawn at, or the inversion leaves the old
    // line and adds another.
    if (previous >= 0) DrawPlayCursorLine(dc, td, previous);
    if (position >= 0) DrawPlayCursorLine(dc, td, position);
    return position;
}

}  // namespace ui
