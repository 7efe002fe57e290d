// The segmented level meters.
#include "ui/tracks/LevelMeterView.h"

#include <cmath>
#include <cstring>

namespace ui {

namespace {
// The exponent x of each segment's threshold 65536 / 10^x (segments 1..46).
const double kThresholdExp[47] = {
    0,    3.8,  3.7,  3.5,  3.2, 3.1,  3.0, 2.9,  2.8, 2.7,  2.6,  2.5,  2.4,   2.3,  2.2,   2.1,
    2.0,  1.9,  1.8,  1.7,  1.6, 1.5,  1.4, 1.3,  1.2, 1.1,  1.0,  0.95, 0.9,   0.85, 0.8,   0.75,
    0.7,  0.65, 0.6,  0.5,  0.45, 0.4, 0.35, 0.3, 0.2, 0.15, 0.125, 0.1, 0.075, 0.04, 0.00075,
};

// Models a segmented level meter: layout gives the segments their places, colours and thresholds,
// the level functions feed it, and drawing lights segments against the level and the hold.
// LayoutLevelMeter must run first, since the hold is picked from the segment thresholds.
// UpdateMeterLevel lets the level decay with time while RaiseMeterLevel only lifts it; both raise
// the hold to the highest threshold reached, so a level of 7000 holds 6553. Layout leaves level,
// hold and flags as they were.
void RaiseHold(LevelMeter* m, int32_t level) {
    for (int32_t i = m->count - 1; i >= 0; --i) {
        int32_t t = m->segments[i].threshold;
        if (t <= level && t > m->peakHold) m->peakHold = t;
    }
}
}  // namespace

void LayoutLevelMeter(LevelMeter* m, int32_t left, int32_t top, int32_t width, int32_t height, int32_t value,
                      bool vertical, bool float32) {
    if (!m) return;
    m->count = kMeterSegments;
    m->left = left;
    m->top = top;
    m->width = width;
    m->height = height;
    m->value = value;
    // A width of 240 gives steps of 6, with right at x + 5 because segment bounds are inclusive.
    int32_t w = width / kMeterSegments + 1;
    int32_t x = left - 3;
    for (int32_t i = 0; i < kMeterSegments; ++i) {
        MeterSegment& s = m->segments[vertical ? kMeterSegments - 1 - i : i];
        s.left = x;
        s.right = x + w - 1;
        s.top = top + 1;
        s.bottom = top + height - 1;
        s.label[0] = 0;
        s.state = 0;
        x += w;
    }
    for (int32_t i = 0; i < kMeterSegments; ++i) {
        MeterSegment& s = m->segments[i];
        if (i <= 27) s.lit = 0x00FF00, s.dim = 0x404040;
        else s.lit = 0x00FFFF, s.dim = 0x808080;
        // Segment 26 has exponent 1.0 and so the threshold 6553; segment 0 sits at 0 and lights
        // whenever the meter runs at level 0 or above.
        s.threshold = i == 47 ? 65534 : i == 0 ? 0 : static_cast<int32_t>(65536.0 / std::pow(10.0, kThresholdExp[i]));
    }
    m->segments[46].lit = float32 ? 0x6400C8 : 0x0000FF;
    m->segments[46].dim = 0x404040;
    m->segments[47].lit = m->segments[47].dim = 0;
    const std::pair<int, const char*> labels[] = {{46, "0"}, {40, "-3"}, {34, "-6"}, {26, "-10"}, {16, "-20"}, {10, "-26"}, {0, "-40"}};
    for (auto& [i, t] : labels) std::strncpy(m->segments[i].label, t, 3), m->segments[i].label[3] = 0;
}

void UpdateMeterLevel(LevelMeter* m, int32_t level, uint32_t now) {
    if (!m) return;
    if (level >= m->level) {
        m->level = level;
        if (level >= 32767) m->flags |= kMeterClip;
    } else if (m->level > 0) {
        double dt = static_cast<double>(static_cast<uint32_t>(now - m->lastTime));
        // The factor equals e^(-dt * 0.003003): after 333 ms a level of 10000 has fallen to 3678.
        // The unsigned subtraction keeps dt right when the clock wraps past zero.
        int32_t fallen = static_cast<int32_t>(std::trunc(m->level * std::exp2(dt * -0.003003003003003003 * 1.4426950408889634)));
        m->level = std::max(level, fallen);
    }
    m->lastTime = now;
    if (level >= 0) RaiseHold(m, level);
}

void RaiseMeterLevel(LevelMeter* m, int32_t level, uint32_t now) {
    if (!m) return;
    // A lower level changes neither level nor lastTime, so the fall-off in UpdateMeterLevel still
    // counts from the last accepted time.
    if (level >= m->level) {
        m->level = level;
        m->lastTime = now;
        if (level >= 32767) m->flags |= kMeterClip;
    }
    RaiseHold(m, m->level);
}

void ResetMeterDisplay(LevelMeter* m, bool resetHold) {
    if (!m) return;
    m->falloff = 0.95;
    if (resetHold) {
        m->peakHold = 0;
        m->flags &= ~kMeterClip;
    }
    m->level = 0;
    m->extra = 0;
}

void DrawLevelMeter(LevelMeter* m, plat::gfx::HDC dc, bool running, bool vertical) {
    if (!m || !dc || !(m->flags & kMeterSegmentsShown)) return;
    for (int32_t i = 0; i < m->count; ++i) {
        MeterSegment& s = m->segments[i];
        // The hold is itself a threshold, so equality finds its segment; a hold of 0 keeps segment
        // 0 lit even when stopped.
        bool lit = s.threshold == m->peakHold || (running && s.threshold <= m->level);
        plat::gfx::RECT r{s.left, s.top, s.right + 1, s.bottom + 1};
        dc->FillSolidRect(&r, lit ? s.lit : s.dim);
        s.state = lit ? 4 : 8;
        if (s.label[0] && (m->flags & kMeterScale)) {
            plat::gfx::Pen pen(plat::gfx::PS_SOLID, 1, 0x808080);
            plat::gfx::HPEN old = dc->SelectObject(&pen);
            dc->MoveTo(s.left, s.bottom);
            dc->LineTo(s.right, s.bottom);
            dc->SelectObject(old);
            dc->SetBkMode(plat::gfx::TRANSPARENT);
            dc->SetTextColor(0xC0C0C0);
            dc->TextOut(s.left - (vertical ? 5 : 0), s.top - m->height + (vertical ? 21 : 20), s.label);
        }
    }
}

}  // namespace ui
