// Geometry and colour values of the drawing layer: COLORREF colours, points,
// sizes and rectangles in the Windows form, with the usual rectangle helpers.
#pragma once

#include <cstdint>

namespace plat::gfx {

// A colour 0x00BBGGRR. CLR_NONE / CLR_INVALID (all bits set) mean "no colour".
using COLORREF = uint32_t;
constexpr COLORREF CLR_NONE = 0xFFFFFFFFu;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// Pixels of a surface are 32-bit words 0x00RRGGBB (bytes blue, green, red, unused).
constexpr uint32_t ColorToPixel(COLORREF c) {
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
constexpr COLORREF PixelToColor(uint32_t p) {
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

struct POINT {
    int32_t x = 0, y = 0;
    bool operator==(const POINT&) const = default;
};
struct SIZE {
    int32_t cx = 0, cy = 0;
    bool operator==(const SIZE&) const = default;
};
// Right and bottom are exclusive.
struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const RECT&) const = default;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

inline RECT MakeRect(int32_t l, int32_t t, int32_t r, int32_t b) { return RECT{l, t, r, b}; }
inline void SetRect(RECT* r, int32_t l, int32_t t, int32_t rr, int32_t b) { *r = RECT{l, t, rr, b}; }
inline void SetRectEmpty(RECT* r) { *r = RECT{}; }
inline bool IsRectEmpty(const RECT* r) { return r->right <= r->left || r->bottom <= r->top; }
inline bool PtInRect(const RECT* r, POINT p) { return p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom; }
inline void OffsetRect(RECT* r, int32_t dx, int32_t dy) {
    r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
}
inline void InflateRect(RECT* r, int32_t dx, int32_t dy) {
    r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
}
inline bool EqualRect(const RECT* a, const RECT* b) { return *a == *b; }
// Both return false (and an empty result) when the result is empty.
bool IntersectRect(RECT* out, const RECT* a, const RECT* b);
bool UnionRect(RECT* out, const RECT* a, const RECT* b);
bool SubtractRect(RECT* out, const RECT* a, const RECT* b);
// (a * b) / c rounded to the nearest integer, -1 when c is 0 (Windows MulDiv).
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The base of the drawing objects (pens, brushes, fonts, bitmaps, regions) that a
// drawing context selects; their handles are plain pointers to them. Stock
// objects are never deleted.
enum class ObjectKind { Pen, Brush, Font, Bitmap, Region };
class GdiObject {
public:
    virtual ~GdiObject() = default;
    virtual ObjectKind Kind() const = 0;
    bool IsStock() const { return stock_; }
    void MarkStock() { stock_ = true; }

private:
    bool stock_ = false;
};

}  // namespace plat::gfx
