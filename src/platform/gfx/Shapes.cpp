// Shapes the drawing context lacks, built from its primitives.
#include "platform/gfx/Shapes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plat::gfx {

bool Pie(HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!dc) return false;
    const RECT rc{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
    const double cx = (rc.left + rc.right) / 2.0, cy = (rc.top + rc.bottom) / 2.0;
    const double rx = (rc.right - rc.left) / 2.0, ry = (rc.bottom - rc.top) / 2.0;
    if (rx <= 0 || ry <= 0) return false;
    // Angles counter-clockwise on the screen (y grows downwards).
    const double a1 = std::atan2(cy - y1, x1 - cx);
    double a2 = std::atan2(cy - y2, x2 - cx);
    while (a2 <= a1) a2 += 2 * 3.14159265358979323846;
    const double sweep = a2 - a1;
    // About one arc point per two pixels of the circumference.
    const int steps = std::clamp(static_cast<int>(sweep * std::max(rx, ry) / 2.0), 2, 720);
    std::vector<POINT> pts;
    pts.reserve(static_cast<size_t>(steps) + 2);
    pts.push_back(POINT{static_cast<int32_t>(std::lround(cx)), static_cast<int32_t>(std::lround(cy))});
    for (int i = 0; i <= steps; ++i) {
        const double a = a1 + sweep * i / steps;
        pts.push_back(POINT{static_cast<int32_t>(std::lround(cx + rx * std::cos(a))),
                            static_cast<int32_t>(std::lround(cy - ry * std::sin(a)))});
    }
    return dc->Polygon(pts.data(), static_cast<int>(pts.size()));
}

}  // namespace plat::gfx
