// Oriented drawing primitives of the arrangement.
#include "view/draw/DrawPrimitives.h"

#include <algorithm>
#include <utility>

#include "platform/gfx/Objects.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;

namespace {
bool Vertical(const ProjektInfo* pi) { return pi && (DrawFlags(pi) & DM_VERTICAL); }
void Swap(const ProjektInfo* pi, int32_t& x, int32_t& y) {
    if (Vertical(pi)) std::swap(x, y);
}
}  // namespace

void OrientedMoveTo(pg::HDC dc, int32_t x, int32_t y, const ProjektInfo* pi) {
    if (!dc) return;
    Swap(pi, x, y);
    dc->MoveTo(x, y);
}

void OrientedLineTo(pg::HDC dc, int32_t x, int32_t y, const ProjektInfo* pi) {
    if (!dc) return;
    Swap(pi, x, y);
    dc->LineTo(x, y);
}

void OrientedRectangle(pg::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, const ProjektInfo* pi) {
    if (!dc) return;
    Swap(pi, l, t);
    Swap(pi, r, b);
    dc->Rectangle(l, t, r, b);
}

void OrientedInvertRect(pg::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, const ProjektInfo* pi) {
    if (!dc) return;
    Swap(pi, l, t);
    Swap(pi, r, b);
    const pg::RECT rc{l, t, r, b};
    dc->InvertRect(&rc);
}

void OrientedTextOut(pg::HDC dc, int32_t x, int32_t y, const char* text, const ProjektInfo* pi) {
    if (!dc || !text) return;
    Swap(pi, x, y);
    dc->TextOut(x, y, std::string(text));
}

void OrientedColumnFill(pg::HDC dc, int32_t x, int32_t y1, int32_t y2, pg::COLORREF c, const ProjektInfo* pi) {
    if (!dc) return;
    if (y2 < y1) std::swap(y1, y2);
    const int32_t h = std::max(1, y2 - y1);
    int32_t l = x, t = y1, r = x + 1, b = y1 + h;
    Swap(pi, l, t);
    Swap(pi, r, b);
    dc->FillSolidRect(l, t, r - l, b - t, c);
}

void DrawSegment(pg::HDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ProjektInfo* pi) {
    if (x1 == x2 && y1 == y2) ++y2;
    OrientedMoveTo(dc, x1, y1, pi);
    OrientedLineTo(dc, x2, y2, pi);
}

void FillOrientedRect(pg::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, pg::COLORREF c, const ProjektInfo* pi) {
    if (!dc) return;
    pg::HBRUSH brush = pg::CreateSolidBrush(c);
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, c);
    if (brush && pen) {
        pg::HBRUSH oldBrush = dc->SelectObject(brush);
        pg::HPEN oldPen = dc->SelectObject(pen);
        OrientedRectangle(dc, l, t, r, b, pi);
        dc->SelectObject(oldPen);
        dc->SelectObject(oldBrush);
    }
    if (pen) pg::DeleteObject(pen);
    if (brush) pg::DeleteObject(brush);
}

void DrawDottedColumn(pg::HDC dc, int32_t x, int32_t y0, int32_t y1) {
    if (!dc) return;
    for (int32_t y = y0; y < y1; y += 2) dc->SetPixelV(x, y, 0);
}

void DrawDashedColumn(pg::HDC dc, int32_t x, int32_t y0, int32_t y1) {
    if (!dc) return;
    for (int32_t y = y0; y < y1; y += 8)
        for (int32_t k = 0; k < 4 && y + k < y1; ++k) dc->SetPixelV(x, y + k, 0);
}

void InvertRectInclusive(const ProjektInfo* pi, int32_t x1, int32_t y1, int32_t x2, int32_t y2, pg::HDC dc) {
    if (x2 < x1 || y2 < y1 || !dc) return;
    OrientedInvertRect(dc, x1, y1, x2 + 1, y2 + 1, pi);
}

void InvertInnerRect(const ProjektInfo* pi, pg::HDC dc, int32_t l, int32_t t, int32_t r, int32_t b) {
    OrientedInvertRect(dc, l + 1, t + 1, r - 1, b - 1, pi);
}
