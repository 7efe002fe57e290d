// Shapes the drawing context lacks, built from its primitives.
#pragma once

#include <cstdint>

#include "platform/gfx/DC.h"

namespace plat::gfx {

// The slice of the ellipse in the box from the radial through (x1, y1)
// counter-clockwise to the radial through (x2, y2), outlined with the selected pen
// (the arc and both radials) and filled with the selected brush; the same two
// points draw the whole ellipse.
bool Pie(HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace plat::gfx
