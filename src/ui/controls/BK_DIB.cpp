// The library's device-independent bitmap: loading, cutting, tiling, scaling and drawing.
#include "ui/controls/BK_DIB.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gfx/Image.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "ui/controls/BK_Library.h"

namespace pg = plat::gfx;
using pg::COLORREF;
using pg::RECT;

namespace {
constexpr COLORREF kMagenta = pg::RGB(255, 0, 255);
// Pictures larger than this are refused as absurd (skin pictures are small).
constexpr int32_t kMaxSide = 32767;
constexpr int64_t kMaxPixelBytes = int64_t{256} << 20;

// The top byte is widened to unsigned before the shift, because a value of 128 or more shifted by
// 24 does not fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Rows are padded to whole 32-bit words; 1- and 4-bit rows round their last byte up.
int32_t RowBytesFor(int32_t width, int bits) {
    // Computed in 64 bits so that width times depth cannot overflow. Five pixels at 24 bits are
    // 120 bits, which round up to 4 words, so 16 bytes.
    return static_cast<int32_t>((static_cast<int64_t>(width) * bits + 31) / 32 * 4);
}

int32_t ColorCountOf(const pg::BITMAPINFOHEADER& h, bool core) {
    // An explicit count wins over the depth's full table; the 12-byte core header has no such
    // field. A count above the int32 range turns negative here, which LoadBmp rejects.
    if (!core && h.biClrUsed) return static_cast<int32_t>(h.biClrUsed);
    switch (h.biBitCount) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

std::string LocalOf(const char* path) { return plat::os::ToLocalPath(path ? path : ""); }
}  // namespace

CBK_DIB::CBK_DIB() { name_[0] = 0; }

CBK_DIB::CBK_DIB(const CBK_DIB& other) : CBK_DIB() {
    if (!other.IsEmpty()) {
        RECT r{0, 0, other.Width(), other.Rows()};
        CopyFrom(&other, &r);
    }
}

CBK_DIB& CBK_DIB::operator=(const CBK_DIB& other) {
    if (this == &other) return *this;
    if (other.IsEmpty()) {
        Release();
        return *this;
    }
    RECT r{0, 0, other.Width(), other.Rows()};
    CopyFrom(&other, &r);
    return *this;
}

CBK_DIB::~CBK_DIB() { Release(); }

void CBK_DIB::SetName(const char* n) {
    size_t len = n ? std::min(std::strlen(n), sizeof name_ - 1) : 0;
    if (len) std::memmove(name_, n, len);
    name_[len] = 0;
}

void CBK_DIB::Release() {
    bits_.clear();
    bits_.shrink_to_fit();
    hdr_ = Info{};
    hasHeader_ = false;
    owns_ = false;
}

int32_t CBK_DIB::Rows() const {
    if (!hasHeader_) return 0;
    int64_t h = hdr_.h.biHeight;
    return static_cast<int32_t>(h < 0 ? -h : h);
}

int32_t CBK_DIB::GetStride() const {
    if (!hasHeader_) return 0;
    return static_cast<int32_t>((static_cast<int64_t>(hdr_.h.biBitCount) * hdr_.h.biWidth + 31) / 32 * 4);
}

int32_t CBK_DIB::GetRowBytes() const {
    if (!hasHeader_) return 0;
    return RowBytesFor(hdr_.h.biWidth, hdr_.h.biBitCount);
}

int32_t CBK_DIB::GetPaletteCount() const {
    if (!hasHeader_) return 0;
    return ColorCountOf(hdr_.h, false);
}

bool CBK_DIB::Create(int32_t width, int32_t height, int bitsPerPixel, uint32_t colorsUsed) {
    // Released before the checks, so a refused size leaves the picture empty rather than with its
    // former content.
    Release();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    int64_t bytes = static_cast<int64_t>(RowBytesFor(width, bitsPerPixel)) * height;
    if (bytes <= 0 || bytes > kMaxPixelBytes) return false;
    hdr_.h = pg::BITMAPINFOHEADER{};
    hdr_.h.biSize = 40;
    hdr_.h.biWidth = width;
    hdr_.h.biHeight = height;
    hdr_.h.biPlanes = 1;
    hdr_.h.biBitCount = static_cast<uint16_t>(bitsPerPixel);
    hdr_.h.biCompression = pg::BI_RGB;
    hdr_.h.biClrUsed = colorsUsed;
    // A grey ramp as the default palette: index i shows as grey i, which matches the 8-bit
    // conversion in PasteInto.
    for (int i = 0; i < 256; ++i)
        hdr_.colors[i] = pg::RGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    bits_.assign(static_cast<size_t>(bytes), 0);
    hasHeader_ = true;
    owns_ = true;
    return true;
}

int CBK_DIB::Load(const char* path) {
    SetName(path);
    if (!path) return 0;
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::max(std::strrchr(path, '\\'), std::strrchr(path, '/'));
    // A dot before the last separator belongs to a folder: skins.v2/button has no extension and is
    // refused.
    if (!dot || (slash && dot < slash)) return 0;
    if (strcasecmp(dot, ".jpg") == 0) return LoadJpeg(path) ? 1 : 0;
    if (strcasecmp(dot, ".bmp") == 0) return LoadBmp(path) ? 1 : 0;
    return 0;
}

bool CBK_DIB::LoadBmp(const char* path) {
    Release();
    if (!path) return false;
    plat::os::File f;
    if (!f.Open(LocalOf(path), plat::os::OpenMode::Read)) return false;
    const int64_t start = f.Tell();
    uint8_t fh[14], ih[40];
    if (f.Read(fh, 14) != 14 || Le16(fh) != 0x4D42) return false;
    if (f.Read(ih, 40) != 40) return false;
    pg::BITMAPINFOHEADER h{};
    const uint32_t size = Le32(ih);
    bool core = false;
    if (size == 40) {
        h.biWidth = static_cast<int32_t>(Le32(ih + 4));
        h.biHeight = static_cast<int32_t>(Le32(ih + 8));
        h.biPlanes = Le16(ih + 12);
        h.biBitCount = Le16(ih + 14);
        h.biCompression = Le32(ih + 16);
        h.biSizeImage = Le32(ih + 20);
        h.biXPelsPerMeter = static_cast<int32_t>(Le32(ih + 24));
        h.biYPelsPerMeter = static_cast<int32_t>(Le32(ih + 28));
        h.biClrUsed = Le32(ih + 32);
        h.biClrImportant = Le32(ih + 36);
    } else if (size == 12) {
        core = true;
        uint8_t ch[12];
        // Forty bytes were already read, but this header is only 12 long and its palette follows
        // directly. Going back to byte 14 and reading 12 leaves the file at byte 26, where the
        // table starts.
        if (f.Seek(start + 14, plat::os::SeekOrigin::Begin) < 0 || f.Read(ch, 12) != 12) return false;
        h.biWidth = Le16(ch + 4);
        h.biHeight = Le16(ch + 6);
        h.biPlanes = Le16(ch + 8);
        h.biBitCount = Le16(ch + 10);
    } else {
        return false;
    }
    h.biSize = 40;
    // The drawing code reads rows x stride bytes: the size must be sane and the
    // file must really hold that many pixel bytes.
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (h.biCompression != pg::BI_RGB) return false;
    if (h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 || h.biHeight < -kMaxSide || h.biHeight > kMaxSide)
        return false;
    const int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    const int64_t needed = static_cast<int64_t>(pg::DibStride(h.biWidth, bits)) * rows;
    if (needed <= 0 || needed > kMaxPixelBytes) return false;
    const uint32_t fileSize = Le32(fh + 2), offBits = Le32(fh + 10);
    // This compares the sizes the header declares; whether the bytes are there shows in the pixel
    // read further down, which must return all of needed.
    if (fileSize < offBits || static_cast<int64_t>(fileSize - offBits) < needed) return false;
    const int32_t count = ColorCountOf(h, core);
    if (count < 0 || count > 256) return false;  // checked before the table is read
    Info info{};
    info.h = h;
    if (count > 0) {
        // Core tables store three bytes per colour, the others a fourth one that is dropped; both
        // come in blue, green, red order.
        const int entry = core ? 3 : 4;
        std::vector<uint8_t> table(static_cast<size_t>(count) * entry);
        if (f.Read(table.data(), static_cast<int64_t>(table.size())) != static_cast<int64_t>(table.size())) return false;
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* e = table.data() + static_cast<size_t>(i) * entry;
            info.colors[i] = pg::RGBQUAD{e[0], e[1], e[2], 0};
        }
    }
    info.h.biClrUsed = static_cast<uint32_t>(count);
    std::vector<uint8_t> pixels(static_cast<size_t>(needed));
    if (f.Seek(start + offBits, plat::os::SeekOrigin::Begin) < 0) return false;
    if (f.Read(pixels.data(), needed) != needed) return false;
    // Members change only after every read succeeded; each earlier return leaves the picture empty
    // from the Release at the top.
    hdr_ = info;
    hasHeader_ = true;
    bits_ = std::move(pixels);
    owns_ = true;
    return true;
}

// Does not release first, so a failed read keeps the picture held before, unlike LoadBmp. The
// result is stored as a 24-bit picture with bottom-up rows.
bool CBK_DIB::LoadJpeg(const char* path) {
    if (!path) return false;
    pg::Dib d;
    if (!pg::ReadJpeg(LocalOf(path), &d)) return false;
    if (d.Width() <= 0 || d.Width() > kMaxSide || d.Rows() <= 0 || d.Rows() > kMaxSide) return false;
    Info info{};
    info.h.biSize = 40;
    info.h.biWidth = d.Width();
    info.h.biHeight = d.Rows();
    info.h.biPlanes = 1;
    info.h.biBitCount = 24;
    info.h.biCompression = pg::BI_RGB;
    if (d.header.biHeight < 0) {
        // Keep the class's bottom-up order.
        const int32_t stride = d.Stride(), rows = d.Rows();
        std::vector<uint8_t> flipped(d.bits.size());
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(flipped.data() + static_cast<size_t>(rows - 1 - r) * stride, d.bits.data() + static_cast<size_t>(r) * stride, stride);
        d.bits.swap(flipped);
    }
    hdr_ = info;
    hasHeader_ = true;
    bits_ = std::move(d.bits);
    owns_ = true;
    return true;
}

bool CBK_DIB::LoadFromResource(int resourceId) {
    pg::HBITMAP bm = plat::res::LoadResBitmap(resourceId);
    if (!bm || bm->surface.Empty()) return false;
    pg::Dib d = pg::DibFromSurface(bm->surface, 24);
    if (d.header.biHeight < 0) return false;
    Info info{};
    info.h = d.header;
    info.h.biSize = 40;
    info.h.biClrUsed = 0;
    hdr_ = info;
    hasHeader_ = true;
    bits_ = std::move(d.bits);
    owns_ = true;
    return true;
}

// Maps a row counted from the top to its place in bits_. In a bottom-up picture of 10 rows, row 0
// is stored row 9; a top-down picture stores it first.
int32_t CBK_DIB::StoredRow(int32_t r) const { return hdr_.h.biHeight < 0 ? r : Rows() - 1 - r; }

uint8_t* CBK_DIB::GetRow(int32_t r) {
    if (IsEmpty() || r < 0 || r >= Rows()) return nullptr;
    return bits_.data() + static_cast<size_t>(StoredRow(r)) * GetStride();
}

const uint8_t* CBK_DIB::GetRow(int32_t r) const { return const_cast<CBK_DIB*>(this)->GetRow(r); }

// Positions outside the picture and depths other than 8 and 24 answer magenta, the colour
// DrawKeyed leaves out.
COLORREF CBK_DIB::GetPixelColor(int32_t x, int32_t y) const {
    if (IsEmpty() || x < 0 || x >= Width()) return kMagenta;
    const uint8_t* row = GetRow(y);
    if (!row) return kMagenta;
    if (BitCount() == 24) return DibPixel(row + 3 * x);
    if (BitCount() == 8) {
        const pg::RGBQUAD& q = hdr_.colors[row[x]];
        return pg::RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    return kMagenta;
}

RECT CBK_DIB::ClampRect(RECT r) const {
    const int32_t w = std::max(0, Width()), h = std::max(0, Height());
    r.left = std::clamp(r.left, 0, w);
    r.right = std::clamp(r.right, 0, w);
    r.top = std::clamp(r.top, 0, h);
    r.bottom = std::clamp(r.bottom, 0, h);
    return r;
}

void CBK_DIB::FillRectColor(RECT r, COLORREF c) {
    if (IsEmpty()) return;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, Width());
    r.bottom = std::min(r.bottom, Rows());
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t* row = GetRow(y);
        for (int32_t x = r.left; x < r.right; ++x) {
            if (BitCount() == 24) {
                row[3 * x] = static_cast<uint8_t>(pg::GetBValue(c));
                row[3 * x + 1] = static_cast<uint8_t>(pg::GetGValue(c));
                row[3 * x + 2] = static_cast<uint8_t>(pg::GetRValue(c));
            } else if (BitCount() == 8) {
                row[x] = static_cast<uint8_t>((pg::GetRValue(c) + 2 * pg::GetBValue(c)) / 3);
            } else {
                return;
            }
        }
    }
}

// The rectangle must lie inside the source and not be empty; a refusal at this point leaves the
// picture untouched, while a later failure leaves it empty. Any part can be cut from 8- and 24-bit
// sources.
bool CBK_DIB::CopyFrom(const CBK_DIB* src, const RECT* rect) {
    if (!src || !rect || src->IsEmpty()) return false;
    const RECT r = *rect;
    if (r.left < 0 || r.top < 0 || r.right > src->Width() || r.bottom > src->Rows() || r.right <= r.left ||
        r.bottom <= r.top)
        return false;
    // Create releases the old pixels, so a cut from the picture itself needs a temporary copy as
    // its source. The copy is another object, so the recursion goes one level deep.
    if (src == this) {
        CBK_DIB copy(*this);
        return CopyFrom(&copy, rect);
    }
    SetName(src->name_);
    const int bits = src->BitCount();
    if (!Create(r.Width(), r.Height(), bits, 0)) return false;
    // Takes over the source's header fields, then sets the new size. The positive height makes the
    // result bottom-up even for a top-down source; GetRow translates the row order on both sides.
    hdr_.h = src->hdr_.h;
    std::memcpy(hdr_.colors, src->hdr_.colors, sizeof hdr_.colors);
    hdr_.h.biWidth = r.Width();
    hdr_.h.biHeight = r.Height();
    hdr_.h.biSizeImage = 0;
    int bpp = bits == 8 ? 1 : bits == 24 ? 3 : 0;
    if (!bpp) {
        // Other depths are copied whole only: their rows are the same bytes at the same stride.
        if (r.left != 0 || r.top != 0 || r.Width() != src->Width() || r.Height() != src->Rows() ||
            bits_.size() != src->bits_.size()) {
            Release();
            return false;
        }
        std::memcpy(bits_.data(), src->bits_.data(), bits_.size());
        hdr_.h.biHeight = src->hdr_.h.biHeight;  // the rows keep their stored order
        return true;
    }
    for (int32_t y = 0; y < r.Height(); ++y)
        std::memcpy(GetRow(y), src->GetRow(r.top + y) + static_cast<size_t>(r.left) * bpp,
                    static_cast<size_t>(r.Width()) * bpp);
    return true;
}

// Copies this picture to (x, y) of dst, cut at its right and bottom edges, and returns the number
// of rows written. Differing depths go through a temporary picture, possible only between 8 and 24
// bits.
int CBK_DIB::PasteInto(CBK_DIB* dst, int32_t x, int32_t y) const {
    if (!dst || dst->IsEmpty() || IsEmpty()) return 0;
    const CBK_DIB* src = this;
    CBK_DIB converted;
    if (dst->BitCount() != BitCount()) {
        // Bring this image to the destination's depth.
        const int to = dst->BitCount();
        if ((to != 8 && to != 24) || (BitCount() != 8 && BitCount() != 24)) return 0;
        converted.Create(Width(), Rows(), to, 0);
        for (int32_t r = 0; r < Rows(); ++r)
            for (int32_t c = 0; c < Width(); ++c) {
                COLORREF col = GetPixelColor(c, r);
                uint8_t* row = converted.GetRow(r);
                if (to == 24) {
                    row[3 * c] = static_cast<uint8_t>(pg::GetBValue(col));
                    row[3 * c + 1] = static_cast<uint8_t>(pg::GetGValue(col));
                    row[3 * c + 2] = static_cast<uint8_t>(pg::GetRValue(col));
                } else {
                    // The mean of the channels becomes the index, which fits the grey ramp that
                    // Create sets up: (30, 60, 210) gives index 100.
                    row[c] = static_cast<uint8_t>((pg::GetRValue(col) + pg::GetGValue(col) + pg::GetBValue(col)) / 3);
                }
            }
        src = &converted;
    }
    const int32_t dw = dst->Width(), dr = dst->Rows();
    // Positions wrap around instead of being cut at the left or top: x = -3 in a width of 10
    // starts at 7.
    x = dw > 0 ? ((x % dw) + dw) % dw : 0;
    y = dr > 0 ? ((y % dr) + dr) % dr : 0;
    const int32_t rows = std::min(src->Rows(), dr - y);
    const int32_t pixels = std::min(src->Width(), dw - x);
    const int bits = src->BitCount();
    const int bpp = bits == 8 ? 1 : (bits == 15 || bits == 16) ? 2 : bits == 24 ? 3 : bits == 32 ? 4 : 0;
    const size_t bytes = static_cast<size_t>(pixels) * bits / 8;
    int copied = 0;
    for (int32_t i = 0; i < rows; ++i) {
        // Top to bottom, one row at a time: a paste of an image into itself repeats it.
        std::memmove(dst->GetRow(y + i) + static_cast<size_t>(x) * bpp, src->GetRow(i), bytes);
        ++copied;
    }
    return copied;
}

void CBK_DIB::ResizeInto(CBK_DIB* dst, int interpolation) const {
    if (!dst || dst->IsEmpty() || IsEmpty()) return;
    const int bits = BitCount();
    if ((bits != 8 && bits != 24) || dst->BitCount() != bits) return;
    const int ch = bits / 8;
    const int32_t sw = Width(), sh = Rows(), dw = dst->Width(), dh = dst->Rows();
    const double fx = static_cast<double>(sw) / dw, fy = static_cast<double>(sh) / dh;
    for (int32_t y = 0; y < dh; ++y) {
        uint8_t* out = dst->GetRow(y);
        for (int32_t x = 0; x < dw; ++x) {
            if (interpolation == 0) {
                int32_t sx = std::min(sw - 1, static_cast<int32_t>(x * fx));
                int32_t sy = std::min(sh - 1, static_cast<int32_t>(y * fy));
                std::memcpy(out + x * ch, GetRow(sy) + sx * ch, ch);
                continue;
            }
            // Linear interpolation between pixel centres.
            double cx = std::clamp((x + 0.5) * fx - 0.5, 0.0, static_cast<double>(sw - 1));
            // The half-pixel shifts line up centres, and the clamp holds the border. From 2 rows
            // to 4, cy becomes 0, 0.25, 0.75 and 1, so rows of value 0 and 100 give 0, 25, 75 and
            // 100.
            double cy = std::clamp((y + 0.5) * fy - 0.5, 0.0, static_cast<double>(sh - 1));
            int32_t x0 = static_cast<int32_t>(cx), y0 = static_cast<int32_t>(cy);
            int32_t x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
            double ax = cx - x0, ay = cy - y0;
            const uint8_t *r0 = GetRow(y0), *r1 = GetRow(y1);
            for (int k = 0; k < ch; ++k) {
                double top = r0[x0 * ch + k] * (1 - ax) + r0[x1 * ch + k] * ax;
                double bottom = r1[x0 * ch + k] * (1 - ax) + r1[x1 * ch + k] * ax;
                out[x * ch + k] = static_cast<uint8_t>(std::lround(top * (1 - ay) + bottom * ay));
            }
        }
    }
}

// Builds a picture of the asked size from a part of src. Flag 2 repeats the part across, flag 4
// repeats it downwards, and flag 1 stretches it in the directions not repeated. A size of 0 or
// less, or equal to the part's, falls back to a plain copy that keeps the depth; otherwise the
// result has 24 bits.
bool CBK_DIB::CopyScaled(const CBK_DIB* src, const RECT* rect, int32_t width, int32_t height, int flags) {
    if (!src || !rect) return false;
    const int32_t rw = rect->Width(), rh = rect->Height();
    if (width <= 0 || height <= 0 || (width == rw && height == rh)) return CopyFrom(src, rect);
    CBK_DIB a;
    if (!a.CopyFrom(src, rect)) return false;
    CBK_DIB b;
    // At least as large as both the part and the target, so the whole part fits before it is
    // repeated. For a part 30 wide and a target of 100, copies land at 0, 30, 60 and 90, and
    // PasteInto cuts the last to 10 pixels.
    if (!b.Create(std::max(width, rw), std::max(height, rh), 24, 0)) return false;
    a.PasteInto(&b, 0, 0);
    if (flags & 2)
        for (int32_t x = rw; x < b.Width(); x += rw) a.PasteInto(&b, x, 0);
    // Pastes b into itself, relying on PasteInto going row by row downwards: with rh = 3, row 3
    // takes row 0, and row 6 later takes the row 3 just written, so the tile repeats down to the
    // bottom.
    if (flags & 4)
        for (int32_t y = rh; y < b.Rows(); y += rh) b.PasteInto(&b, 0, y);
    if (flags & 1) {
        CBK_DIB c;
        // c keeps the repeated directions at full size and the others at the part's size, so
        // scaling c to b stretches only the latter. With flags 3, a 30 x 20 part and a 100 x 40
        // target, c is 100 x 20 and grows in height alone.
        if (!c.Create((flags & 2) ? b.Width() : rw, (flags & 4) ? b.Rows() : rh, 24, 0)) return false;
        b.PasteInto(&c, 0, 0);
        c.ResizeInto(&b, 1);
    }
    // b exceeds the target where the part is larger; that surplus is cut off at the right and
    // bottom.
    RECT out{0, 0, width, height};
    char keep[260];
    // CopyFrom replaces the name with the empty one of b, and src may be this very picture, so the
    // name is saved beforehand.
    std::memcpy(keep, src->name_, sizeof keep);
    if (!CopyFrom(&b, &out)) return false;
    SetName(keep);
    return true;
}

// ---- Drawing ----

void CBK_DIB::Draw(pg::HDC dc, int32_t x, int32_t y) const {
    if (!dc || IsEmpty()) return;
    dc->StretchDIBits(x, y, Width(), Rows(), 0, 0, Width(), Rows(), bits_.data(), Bmi(), pg::DIB_RGB_COLORS,
                      pg::SRCCOPY);
}

void CBK_DIB::DrawPart(pg::HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY) const {
    if (!dc || IsEmpty()) return;
    dc->StretchDIBits(x, y, w, h, srcX, srcY, w, h, bits_.data(), Bmi(), pg::DIB_RGB_COLORS, pg::SRCCOPY);
}

void CBK_DIB::DrawStretched(pg::HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY,
                            int32_t srcW, int32_t srcH) const {
    if (!dc || IsEmpty()) return;
    dc->StretchDIBits(x, y, w, h, srcX, srcY, srcW, srcH, bits_.data(), Bmi(), pg::DIB_RGB_COLORS, pg::SRCCOPY);
}

void CBK_DIB::DrawGrey(pg::HDC dc, int32_t x, int32_t y, float weight) const {
    if (!dc || IsEmpty()) return;
    if (BitCount() != 24) return Draw(dc, x, y);
    for (int32_t r = 0; r < Rows(); ++r) {
        const uint8_t* row = GetRow(r);
        for (int32_t c = 0; c < Width(); ++c) {
            const int b = row[3 * c], g = row[3 * c + 1], rd = row[3 * c + 2];
            const int grey = (b + g + rd) / 3;
            // The mix divides by weight + 1, which would be 0 at -1, so from there down the pixel
            // is drawn as pure grey.
            if (weight <= -1.0f) {
                dc->SetPixel(x + c, y + r, pg::RGB(grey, grey, grey));
                continue;
            }
            // Weight 0 keeps the colour, and larger weights pull it towards grey. Blue 30, green
            // 60 and red 210 have grey 100; weight 1 gives 65, 80 and 155.
            auto mix = [&](int v) { return static_cast<int>((v + static_cast<double>(weight) * grey) / (weight + 1.0)); };
            dc->SetPixel(x + c, y + r, pg::RGB(mix(rd), mix(g), mix(b)));
        }
    }
}

void CBK_DIB::DrawKeyed(pg::HDC dc, int32_t x, int32_t y) const {
    if (!dc || IsEmpty()) return;
    if (BitCount() != 24) return Draw(dc, x, y);
    for (int32_t r = 0; r < Rows(); ++r) {
        const uint8_t* row = GetRow(r);
        for (int32_t c = 0; c < Width(); ++c) {
            COLORREF col = DibPixel(row + 3 * c);
            if (col != kMagenta) dc->SetPixel(x + c, y + r, col);
        }
    }
}

void CBK_DIB::DrawPartKeyed(pg::HDC dc, int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t w, int32_t h,
                            COLORREF key) const {
    if (!dc || IsEmpty()) return;
    if (w == -1) w = Width();
    if (h == -1) h = Rows();
    if (BitCount() != 24) return DrawPart(dc, x, y, w, h, srcX, srcY);
    // The loop reads bits_ directly without GetRow's range check, so a part that leaves the
    // picture is not drawn at all.
    if (srcX < 0 || srcY < 0 || w < 0 || h < 0 || srcX + w > Width() || srcY + h > Rows()) return;
    const int32_t stride = GetStride();
    for (int32_t k = 0; k < h; ++k) {
        const uint8_t* row = bits_.data() + static_cast<size_t>(srcY + k) * stride;
        for (int32_t c = 0; c < w; ++c) {
            COLORREF col = DibPixel(row + 3 * (srcX + c));
            // srcY counts stored rows, and the first of them goes to the lowest target line: with
            // y = 10 and h = 3 the rows land on 12, 11 and 10.
            if (col != key) dc->SetPixel(x + c, y + h - 1 - k, col);
        }
    }
}

// Draws the picture without the pixels close to key, either through the transparent blit function
// or, with noBlit or without such a function, pixel by pixel.
void CBK_DIB::DrawTransparent(pg::HDC dc, int32_t x, int32_t y, COLORREF key, int tolerance, bool noBlit) {
    if (!dc || IsEmpty()) return;
    if (BitCount() != 24) return Draw(dc, x, y);
    // Squared distance, so tolerance is squared too: against magenta, (250, 5, 255) gives 25 + 25
    // + 0 = 50 and falls within a tolerance of 100.
    auto distance = [&](const uint8_t* p) {
        int dr = p[2] - pg::GetRValue(key), dg = p[1] - pg::GetGValue(key), db = p[0] - pg::GetBValue(key);
        return dr * dr + dg * dg + db * db;
    };
    TransparentBltFn blt = noBlit ? nullptr : GetTransparentBltProc();
    if (blt) {
        // The blit matches a single colour exactly, so near pixels are first set to key. This
        // writes into the picture itself, which is why the method is not const, and later draws
        // see the changed pixels.
        for (int32_t r = 0; r < Rows(); ++r) {
            uint8_t* row = GetRow(r);
            for (int32_t c = 0; c < Width(); ++c)
                if (distance(row + 3 * c) < tolerance) {
                    row[3 * c] = static_cast<uint8_t>(pg::GetBValue(key));
                    row[3 * c + 1] = static_cast<uint8_t>(pg::GetGValue(key));
                    row[3 * c + 2] = static_cast<uint8_t>(pg::GetRValue(key));
                }
        }
        pg::HDC mem = pg::CreateCompatibleDC(dc);
        pg::HBITMAP bm = pg::CreateCompatibleBitmap(dc, Width(), Rows());
        pg::HBITMAP old = mem->SelectObject(bm);
        Draw(mem, 0, 0);
        blt(dc, x, y, Width(), Rows(), mem, 0, 0, Width(), Rows(), key);
        mem->SelectObject(old);
        pg::DeleteObject(bm);
        pg::DeleteDC(mem);
        return;
    }
    for (int32_t r = 0; r < Rows(); ++r) {
        const uint8_t* row = GetRow(r);
        for (int32_t c = 0; c < Width(); ++c)
            if (distance(row + 3 * c) > tolerance) dc->SetPixelV(x + c, y + r, DibPixel(row + 3 * c));
    }
}

void CBK_DIB::DrawBlended(pg::HDC dc, int32_t x, int32_t y, COLORREF key, int alpha) const {
    if (!dc || IsEmpty() || alpha <= 0 || BitCount() != 24) return;
    const int32_t rows = Rows(), stride = GetStride();
    for (int32_t k = 0; k < rows; ++k) {
        const uint8_t* row = bits_.data() + static_cast<size_t>(k) * stride;
        const int32_t ty = y + rows - 1 - k;
        for (int32_t c = 0; c < Width(); ++c) {
            COLORREF s = DibPixel(row + 3 * c);
            if (s == key) continue;
            if (alpha >= 255) {
                dc->SetPixel(x + c, ty, s);
                continue;
            }
            COLORREF t = dc->GetPixel(x + c, ty);
            // GetPixel reports this for a point outside the clipping region, where there is
            // nothing to mix with.
            if (t == pg::CLR_INVALID) continue;
            // Integer mix: alpha 128 with source 200 and target 100 is (25600 + 12700) / 256,
            // which truncates to 149.
            auto mix = [&](int sv, int tv) { return (alpha * sv + (255 - alpha) * tv) / 256; };
            dc->SetPixel(x + c, ty, pg::RGB(mix(pg::GetRValue(s), pg::GetRValue(t)), mix(pg::GetGValue(s), pg::GetGValue(t)),
                                            mix(pg::GetBValue(s), pg::GetBValue(t))));
        }
    }
}
