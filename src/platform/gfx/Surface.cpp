// Pixel surfaces and the rectangle helpers of the drawing layer.
#include "platform/gfx/Surface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace plat::gfx {

// Computes rectangle intersections, unions and differences, and manages 32-bit pixel blocks that
// are either owned in own_ or borrowed through Attach. Both kinds of surface are read and written
// through Row, which works from origin_ and stride_, so the pixel operations need not know who
// owns the memory. Create, Attach and assignment drop the previous state before setting the new
// one, and a released surface has zero size. Crop relies on IntersectRect for its clipping and on
// Create and CopyFrom for the result.
bool IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *out = RECT{};
        return false;
    }
    *out = r;
    return true;
}

// An empty input is left out instead of stretching the result to its coordinates, so the union of
// an empty rectangle and b is exactly b.
bool UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (IsRectEmpty(a)) {
        *out = IsRectEmpty(b) ? RECT{} : *b;
    } else if (IsRectEmpty(b)) {
        *out = *a;
    } else {
        *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(out);
}

// The result must stay one rectangle. Taking {0,0,10,4} from {0,0,10,10} leaves {0,4,10,10}, while
// {0,3,10,6} touches neither the top nor the bottom edge and leaves the rectangle whole. Full
// coverage moves top to bottom and gives the empty result.
bool SubtractRect(RECT* out, const RECT* a, const RECT* b) {
    // Only a full-width or full-height overlap shrinks the rectangle.
    RECT r = *a, i;
    if (IntersectRect(&i, a, b)) {
        if (i.left == a->left && i.right == a->right) {
            if (i.top == a->top) r.top = i.bottom;
            else if (i.bottom == a->bottom) r.bottom = i.top;
        } else if (i.top == a->top && i.bottom == a->bottom) {
            if (i.left == a->left) r.left = i.right;
            else if (i.right == a->right) r.right = i.left;
        }
    }
    *out = IsRectEmpty(&r) ? RECT{} : r;
    return !IsRectEmpty(out);
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t p = static_cast<int64_t>(a) * b;
    // Adding half the divisor to the magnitude rounds halves away from zero: 5 * 1 / 2 gives (5 +
    // 1) / 2 = 3, and -5 gives -3. The 64-bit values keep the product and the magnitude of
    // INT32_MIN from overflowing.
    int64_t q = (std::llabs(p) + std::llabs(static_cast<int64_t>(c)) / 2) / std::llabs(static_cast<int64_t>(c));
    bool neg = (p < 0) != (c < 0);
    int64_t r = neg ? -q : q;
    // A quotient outside 32 bits also gives -1, which a caller cannot tell from a true result of
    // -1.
    if (r > INT32_MAX || r < INT32_MIN) return -1;
    return static_cast<int32_t>(r);
}

Surface::Surface(const Surface& other) { *this = other; }

Surface& Surface::operator=(const Surface& other) {
    if (this == &other) return *this;
    if (other.Empty()) {
        Release();
        return *this;
    }
    // The copy owns its pixels even when the source is a view. Rows are copied one by one because
    // the source stride may be negative or padded, while the new block is packed.
    Create(other.width_, other.height_);
    for (int32_t y = 0; y < height_; ++y) std::memcpy(Row(y), other.Row(y), static_cast<size_t>(width_) * 4);
    return *this;
}

Surface::Surface(Surface&& other) noexcept { *this = std::move(other); }

Surface& Surface::operator=(Surface&& other) noexcept {
    if (this == &other) return *this;
    // Ownership must be read before the move empties other.own_. A moved view keeps pointing at
    // the foreign memory, whereas an owner takes its address from the vector it received.
    bool owned = !other.own_.empty();
    own_ = std::move(other.own_);
    origin_ = owned ? reinterpret_cast<uint8_t*>(own_.data()) : other.origin_;
    stride_ = other.stride_;
    width_ = other.width_;
    height_ = other.height_;
    other.own_.clear();
    other.origin_ = nullptr;
    other.stride_ = 0;
    other.width_ = other.height_ = 0;
    return *this;
}

bool Surface::Create(int32_t width, int32_t height, COLORREF fill) {
    Release();
    // The product is formed in 64 bits so that large sizes cannot wrap past the limit of 2^28
    // pixels.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > (int64_t{1} << 28)) return false;
    // One row is filled pixel by pixel and appended row after row: a block copy a row
    // instead of a store a pixel (windows are made and resized often).
    const std::vector<uint32_t> row(static_cast<size_t>(width), ColorToPixel(fill));
    own_.reserve(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) own_.insert(own_.end(), row.begin(), row.end());
    origin_ = reinterpret_cast<uint8_t*>(own_.data());
    stride_ = static_cast<ptrdiff_t>(width) * 4;
    width_ = width;
    height_ = height;
    return true;
}

void Surface::Attach(uint8_t* firstRow, int32_t width, int32_t height, ptrdiff_t stride) {
    Release();
    if (!firstRow || width <= 0 || height <= 0) return;
    origin_ = firstRow;
    stride_ = stride;
    width_ = width;
    height_ = height;
}

void Surface::Release() {
    own_.clear();
    own_.shrink_to_fit();
    origin_ = nullptr;
    stride_ = 0;
    width_ = height_ = 0;
}

COLORREF Surface::GetColor(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
    return PixelToColor(Row(y)[x]);
}

void Surface::SetColor(int32_t x, int32_t y, COLORREF c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    Row(y)[x] = ColorToPixel(c);
}

void Surface::Fill(COLORREF c) {
    if (Empty()) return;
    uint32_t p = ColorToPixel(c);
    std::fill_n(Row(0), width_, p);
    for (int32_t y = 1; y < height_; ++y) std::memcpy(Row(y), Row(0), static_cast<size_t>(width_) * 4);
}

// A negative start on one side shifts the other side by the same amount: sx = -3, dx = 0, w = 10
// becomes sx = 0, dx = 3, w = 7. The far edges are cut afterwards, when both starts are final.
void Surface::CopyFrom(const Surface& src, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    if (sx < 0) w += sx, dx -= sx, sx = 0;
    if (sy < 0) h += sy, dy -= sy, sy = 0;
    if (dx < 0) w += dx, sx -= dx, dx = 0;
    if (dy < 0) h += dy, sy -= dy, dy = 0;
    w = std::min({w, src.width_ - sx, width_ - dx});
    h = std::min({h, src.height_ - sy, height_ - dy});
    if (w <= 0 || h <= 0) return;
    // When a surface is moved down within itself, the last row goes first, or source rows would be
    // overwritten before they are read. memmove handles overlap within a row.
    if (&src == this && dy > sy) {
        for (int32_t y = h - 1; y >= 0; --y) std::memmove(Row(dy + y) + dx, src.Row(sy + y) + sx, static_cast<size_t>(w) * 4);
    } else {
        for (int32_t y = 0; y < h; ++y) std::memmove(Row(dy + y) + dx, src.Row(sy + y) + sx, static_cast<size_t>(w) * 4);
    }
}

Surface Surface::Crop(const RECT& r) const {
    RECT c;
    RECT b = Bounds();
    Surface out;
    if (!IntersectRect(&c, &r, &b)) return out;
    out.Create(c.right - c.left, c.bottom - c.top);
    out.CopyFrom(*this, c.left, c.top, 0, 0, out.width_, out.height_);
    return out;
}

bool Surface::SamePixels(const Surface& other) const { return CountDifferences(other, 0) == 0; }

// The -1 for different sizes also makes SamePixels false, since it tests for exactly 0. Two
// released surfaces count as equal.
int64_t Surface::CountDifferences(const Surface& other, int tolerance) const {
    if (width_ != other.width_ || height_ != other.height_) return -1;
    int64_t n = 0;
    for (int32_t y = 0; y < height_; ++y) {
        const uint32_t* a = Row(y);
        const uint32_t* b = other.Row(y);
        if (tolerance == 0) {
            // Exact comparison: a pixel differs when any colour byte does.
            for (int32_t x = 0; x < width_; ++x) n += ((a[x] ^ b[x]) & 0xFFFFFF) != 0;
            continue;
        }
        for (int32_t x = 0; x < width_; ++x) {
            uint32_t p = a[x], q = b[x];
            for (int s = 0; s < 24; s += 8) {
                int d = static_cast<int>((p >> s) & 0xFF) - static_cast<int>((q >> s) & 0xFF);
                // One channel beyond the tolerance is enough, and leaving the loop counts the
                // pixel once. With tolerance 2, bytes 0x10 and 0x13 differ by 3 and count.
                if (std::abs(d) > tolerance) {
                    ++n;
                    break;
                }
            }
        }
    }
    return n;
}

}  // namespace plat::gfx
