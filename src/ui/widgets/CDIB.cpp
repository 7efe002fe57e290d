// The older controls' bitmap.
#include "ui/widgets/CDIB.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/base/Messages.h"
#include "platform/win/windows/Messages.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

#include "ui/controls/ControlsGallery.h"

namespace pg = plat::gfx;

// Creates, loads, recolours and draws bitmaps, on the storage and drawing calls inherited from
// CBK_DIB. Construction asks for a 16 x 16, 8-bit bitmap, so that drawing before the first load
// has a picture to work on. Load and CreateFromPacked build a separate CBK_DIB and assign it to
// this object only when it is complete, so a failure leaves the old picture in place. The
// recolouring methods change the bitmap in place and count on 24-bit pixels stored as blue, green,
// red.
CDIB::CDIB() { CreateBitmap(16, 16, 1); }

// One byte per pixel gives 8 bits with a 256-entry colour table; any other value gives 24 bits
// without a table. The rows are cleared over the whole stride, padding included.
bool CDIB::CreateBitmap(int32_t width, int32_t height, int bytesPerPixel) {
    if (width <= 0 || height <= 0) return false;
    if (!Create(width, height, bytesPerPixel == 1 ? 8 : 24, bytesPerPixel == 1 ? 256 : 0)) return false;
    for (int32_t r = 0; r < Rows(); ++r)
        if (uint8_t* row = GetRow(r)) std::fill(row, row + GetStride(), uint8_t{0});
    return true;
}

bool CDIB::Read(const char* path) { return path && LoadBmp(path); }

std::string ResourceBitmapPath(int resourceId) {
    return GetBitmapsFolder() + "resource_" + std::to_string(resourceId) + ".bmp";
}

// The bitmap file is tried first, so resource_12.bmp wins over compiled resource 12. Ids of zero
// or below fail at once.
bool CDIB::LoadResource(int resourceId) {
    if (resourceId <= 0) return false;
    // The bitmaps painted beside the program come first: the compiled resources
    // keep icons under the same numbers, which are another kind of picture.
    CBK_DIB probe;
    if (probe.LoadBmp(ResourceBitmapPath(resourceId).c_str())) {
        static_cast<CBK_DIB&>(*this) = probe;
        return true;
    }
    return LoadFromResource(resourceId);
}

void CDIB::DrawScaled(pg::HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw,
                      int32_t sh) const {
    DrawStretched(dc, x, y, w, h, sx, sy, sw, sh);
}

// Opacity only decides whether to draw at all: 1 and 255 give the same keyed picture.
void CDIB::DrawWithKey(pg::HDC dc, int32_t x, int32_t y, int opacity) const {
    if (!dc || opacity <= 0) return;
    DrawKeyed(dc, x, y);
}

void CDIB::AdjustColors(int mode, pg::COLORREF a, pg::COLORREF b) {
    if (mode != 3 || BitCount() != 24) return;
    for (int32_t r = 0; r < Rows(); ++r) {
        uint8_t* row = GetRow(r);
        for (int32_t c = 0; c < Width(); ++c) {
            // The bytes are blue, green, red, so p[2] goes first into RGB for the comparison with
            // a.
            uint8_t* p = row + 3 * c;
            if (pg::RGB(p[2], p[1], p[0]) == a) {
                p[0] = pg::GetBValue(b);
                p[1] = pg::GetGValue(b);
                p[2] = pg::GetRValue(b);
            }
        }
    }
}

int CDIB::Load(const char* path) {
    CBK_DIB loaded;
    if (path && loaded.LoadBmp(path)) {
        static_cast<CBK_DIB&>(*this) = loaded;
        return 1;
    }
    // The reason, from the file's first bytes.
    std::string reason = "Fehler beim Lesen der Bildbit's";
    plat::os::File f;
    uint8_t head[18] = {};
    // n becomes -1 for a null path or a file that does not open, which the n < 14 test below then
    // reports as not being a bitmap.
    const int64_t n = path && f.Open(plat::os::ToLocalPath(path), plat::os::OpenMode::Read) ? f.Read(head, 18) : -1;
    if (n < 14) reason = "Keine Bitmap-Datei";
    else if (head[0] != 'B' || head[1] != 'M') reason = "Keine Bitmap-Datei";
    else if (n < 18) reason = "Fehler beim Lesen des BITMAPINFOHEADER";
    else {
        // The header size is stored low byte first: the bytes 40, 0, 0, 0 read as 40. 40 is the
        // Windows info header and 12 the older core header; with either one the general read error
        // stays as the reason.
        const uint32_t size = head[14] | (head[15] << 8) | (head[16] << 16) | (static_cast<uint32_t>(head[17]) << 24);
        if (size != 40 && size != 12) reason = "Datei hat kein Windows oder PM DIB-Format";
    }
    ShowMessage(reason, plat::win::MB_OK);
    return 0;
}

bool CDIB::CreateFromPacked(const uint8_t* packed, size_t size) {
    if (!packed || size < 40) return false;
    pg::BITMAPINFOHEADER h;
    std::memcpy(&h, packed, 40);
    if (h.biSize != 40 || h.biWidth <= 0 || h.biHeight == 0) return false;
    const int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
    const int32_t natural = bits <= 8 ? (1 << bits) : 0;
    // More colours than the table holds, or than the depth can use, are refused.
    const int64_t colours = h.biClrUsed ? static_cast<int64_t>(h.biClrUsed) : natural;
    if (colours > 256 || (bits > 8 && colours > 0 && h.biClrUsed > 256)) return false;
    // A negative height marks rows stored top-down. Widening before the negation keeps the lowest
    // 32-bit height from overflowing.
    const int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    const int64_t stride = pg::DibStride(h.biWidth, bits);
    const int64_t image = stride * rows;
    // For a 10 x 4 picture of 8 bits with a full table, the stride is 12 and the image 48, so the
    // block must hold 40 + 1024 + 48 = 1112 bytes.
    const int64_t need = 40 + colours * 4 + image;
    if (image <= 0 || image > (int64_t{1} << 30) || need > static_cast<int64_t>(size)) return false;
    CBK_DIB made;
    if (!made.Create(h.biWidth, static_cast<int32_t>(rows), bits, static_cast<uint32_t>(colours))) return false;
    for (int64_t i = 0; i < colours; ++i) {
        const uint8_t* e = packed + 40 + 4 * i;
        made.ColorTable()[i] = pg::RGBQUAD{e[0], e[1], e[2], 0};
    }
    const uint8_t* src = packed + 40 + colours * 4;
    for (int32_t r = 0; r < static_cast<int32_t>(rows); ++r) {
        // Stored rows are bottom-up: picture row r is stored row rows - 1 - r.
        const int64_t stored = h.biHeight > 0 ? rows - 1 - r : r;
        if (uint8_t* row = made.GetRow(r)) std::memcpy(row, src + stored * stride, static_cast<size_t>(stride));
    }
    static_cast<CBK_DIB&>(*this) = made;
    return true;
}

int32_t CDIB::GetColorCount() const {
    const pg::BITMAPINFOHEADER* h = Header();
    if (!h) return 0;
    if (h->biClrUsed && h->biBitCount <= 8) return static_cast<int32_t>(std::min<uint32_t>(h->biClrUsed, 256));
    switch (h->biBitCount) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

void CDIB::ChangeColors(int kind, pg::COLORREF colour, pg::COLORREF newColour) {
    if (BitCount() == 24) {
        for (int32_t r = 0; r < Rows(); ++r) {
            uint8_t* row = GetRow(r);
            for (int32_t c = 0; c < Width(); ++c) {
                uint8_t* p = row + 3 * c;
                if (kind == 1) {
                    const uint8_t g = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
                    p[0] = p[1] = p[2] = g;
                } else if (kind == 2) {
                    p[0] = static_cast<uint8_t>(p[0] / 2);
                    p[1] = static_cast<uint8_t>(p[1] / 2);
                    p[2] = static_cast<uint8_t>(p[2] / 2);
                } else if (kind == 3 && pg::RGB(p[2], p[1], p[0]) == colour) {
                    p[0] = pg::GetBValue(newColour);
                    p[1] = pg::GetGValue(newColour);
                    p[2] = pg::GetRValue(newColour);
                }
            }
        }
    } else if (BitCount() <= 8 && BitCount() > 0 && kind == 3) {
        // A changed table entry recolours every pixel that uses it, so the pixels themselves stay
        // untouched.
        const int32_t n = 1 << BitCount();
        for (int32_t i = 0; i < n && i < 256; ++i) {
            pg::RGBQUAD& e = ColorTable()[i];
            if (pg::RGB(e.rgbRed, e.rgbGreen, e.rgbBlue) == colour)
                e = pg::RGBQUAD{static_cast<uint8_t>(pg::GetBValue(newColour)), static_cast<uint8_t>(pg::GetGValue(newColour)),
                               static_cast<uint8_t>(pg::GetRValue(newColour)), 0};
        }
    }
}

void CDIB::DrawKeyedAlpha(pg::HDC dc, int32_t x, int32_t y, int alpha) const {
    if (!dc || alpha < 1) return;
    if (BitCount() != 24) return Draw(dc, x, y);
    DrawBlended(dc, x, y, pg::RGB(255, 0, 255), alpha);
}

// Products are compared instead of ratios, in 64 bits so that large sizes do not overflow. For 400
// x 200 into a 100 x 100 target at 0,0, 40000 > 20000, so the full width is used, the height
// becomes 100 * 200 / 400 = 50 and the top 25. Equal ratios take the second branch and fill the
// target. An empty picture or target returns the target unchanged.
pg::RECT FitPictureInto(int32_t w, int32_t h, const pg::RECT& t) {
    const int32_t tw = t.right - t.left, th = t.bottom - t.top;
    if (w <= 0 || h <= 0 || tw <= 0 || th <= 0) return t;
    if (static_cast<int64_t>(w) * th > static_cast<int64_t>(h) * tw) {
        const int32_t fh = static_cast<int32_t>(static_cast<int64_t>(tw) * h / w);
        const int32_t top = t.top + (th - fh) / 2;
        return {t.left, top, t.right, top + fh};
    }
    const int32_t fw = static_cast<int32_t>(static_cast<int64_t>(th) * w / h);
    const int32_t left = t.left + (tw - fw) / 2;
    return {left, t.top, left + fw, t.bottom};
}
