// Drawing primitives of the arrangement: every one swaps x and y when the
// project's draw mode shows the arrangement vertically, and restores the device
// context state it changed before it returns.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

void OrientedMoveTo(plat::gfx::HDC dc, int32_t x, int32_t y, const ProjektInfo* pi);
void OrientedLineTo(plat::gfx::HDC dc, int32_t x, int32_t y, const ProjektInfo* pi);
void OrientedRectangle(plat::gfx::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, const ProjektInfo* pi);
void OrientedInvertRect(plat::gfx::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, const ProjektInfo* pi);
void OrientedTextOut(plat::gfx::HDC dc, int32_t x, int32_t y, const char* text, const ProjektInfo* pi);
void OrientedColumnFill(plat::gfx::HDC dc, int32_t x, int32_t y1, int32_t y2, plat::gfx::COLORREF c, const ProjektInfo* pi);
void DrawSegment(plat::gfx::HDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ProjektInfo* pi);
void FillOrientedRect(plat::gfx::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, plat::gfx::COLORREF c,
                      const ProjektInfo* pi);
void DrawDottedColumn(plat::gfx::HDC dc, int32_t x, int32_t y0, int32_t y1);
void DrawDashedColumn(plat::gfx::HDC dc, int32_t x, int32_t y0, int32_t y1);
// Both corners included; nothing when x2 < x1 or y2 < y1.
void InvertRectInclusive(const ProjektInfo* pi, int32_t x1, int32_t y1, int32_t x2, int32_t y2, plat::gfx::HDC dc);
void InvertInnerRect(const ProjektInfo* pi, plat::gfx::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b);
