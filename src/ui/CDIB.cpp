// The older controls' bitmap.
#include "ui/CDIB.h"

#include <string>

#include "ui/controls/ControlsGallery.h"

namespace pg = plat::gfx;

CDIB::CDIB() { CreateBitmap(16, 16, 1); }

// One byte per pixel makes an 8-bit bitmap with 256 colours; any other value makes a 24-bit one
// without a palette.
bool CDIB::CreateBitmap(int32_t width, int32_t height, int bytesPerPixel) {
    if (width <= 0 || height <= 0) return false;
    if (!Create(width, height, bytesPerPixel == 1 ? 8 : 24, bytesPerPixel == 1 ? 256 : 0)) return false;
    // The fill covers the full stride, so the padding bytes at the end of a row are zero as well
    // as the pixels.
    for (int32_t r = 0; r < Rows(); ++r)
        if (uint8_t* row = GetRow(r)) std::fill(row, row + GetStride(), uint8_t{0});
    return true;
}

bool CDIB::Read(const char* path) { return path && LoadBmp(path); }

std::string ResourceBitmapPath(int resourceId) {
    return GetBitmapsFolder() + "resource_" + std::to_string(resourceId) + ".bmp";
}

bool CDIB::LoadResource(int resourceId) {
    if (resourceId <= 0) return false;
    // The bitmaps painted beside the program come first: the compiled resources
    // keep icons under the same numbers, which are another kind of picture.
    CBK_DIB probe;
    // Loading into a separate object keeps this bitmap untouched when the file can't be read and
    // the resource has to be tried.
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

void CDIB::DrawWithKey(pg::HDC dc, int32_t x, int32_t y, int opacity) const {
    if (!dc || opacity <= 0) return;
    DrawKeyed(dc, x, y);
}

// Replaces pixels that match a exactly with b, in place; modes other than 3 and depths other than
// 24 bits leave the bitmap as it is.
void CDIB::AdjustColors(int mode, pg::COLORREF a, pg::COLORREF b) {
    if (mode != 3 || BitCount() != 24) return;
    for (int32_t r = 0; r < Rows(); ++r) {
        uint8_t* row = GetRow(r);
        for (int32_t c = 0; c < Width(); ++c) {
            uint8_t* p = row + 3 * c;
            // Pixels are stored blue, green, red, so pure red is the bytes 0, 0, 255 and p[2] has
            // to go first into RGB.
            if (pg::RGB(p[2], p[1], p[0]) == a) {
                p[0] = pg::GetBValue(b);
                p[1] = pg::GetGValue(b);
                p[2] = pg::GetRValue(b);
            }
        }
    }
}
