// A 32-bit pixel surface (0x00RRGGBB words, bytes blue-green-red-unused), owning
// its pixels or viewing memory of someone else's (a DIB section, a native window).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/Types.h"

namespace plat::gfx {

class Surface {
public:
    Surface() = default;
    Surface(int32_t width, int32_t height, COLORREF fill = RGB(0, 0, 0)) { Create(width, height, fill); }
    Surface(const Surface& other);
    Surface& operator=(const Surface& other);
    Surface(Surface&& other) noexcept;
    Surface& operator=(Surface&& other) noexcept;

    // Owns a new top-down pixel block; false (and an empty surface) for a bad size.
    bool Create(int32_t width, int32_t height, COLORREF fill = RGB(0, 0, 0));
    // Views foreign memory: row y starts at firstRow + y * stride (stride may be
    // negative for bottom-up memory). The memory must outlive the view.
    void Attach(uint8_t* firstRow, int32_t width, int32_t height, ptrdiff_t stride);
    void Release();

    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    ptrdiff_t Stride() const { return stride_; }
    RECT Bounds() const { return RECT{0, 0, width_, height_}; }

    uint32_t* Row(int32_t y) { return reinterpret_cast<uint32_t*>(origin_ + y * stride_); }
    const uint32_t* Row(int32_t y) const { return reinterpret_cast<const uint32_t*>(origin_ + y * stride_); }
    // Colour at (x, y); CLR_INVALID outside the surface.
    COLORREF GetColor(int32_t x, int32_t y) const;
    void SetColor(int32_t x, int32_t y, COLORREF c);
    void Fill(COLORREF c);
    // Copies the rectangle of `src` at (sx, sy) to (dx, dy), clipped to both surfaces.
    void CopyFrom(const Surface& src, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h);
    // A new owning surface holding the given rectangle (clipped).
    Surface Crop(const RECT& r) const;

    // True when both have the same size and pixels (the unused byte ignored).
    bool SamePixels(const Surface& other) const;
    // Number of pixels whose channels differ by more than `tolerance` (different sizes: -1).
    int64_t CountDifferences(const Surface& other, int tolerance = 0) const;

private:
    std::vector<uint32_t> own_;
    uint8_t* origin_ = nullptr;
    ptrdiff_t stride_ = 0;
    int32_t width_ = 0, height_ = 0;
};

}  // namespace plat::gfx
