// The device-independent bitmap of the older controls: always valid (an empty
// 16 x 16 grey bitmap at construction), loaded from a bitmap file or a bitmap
// resource, drawn opaque, stretched, keyed on magenta or grey, and recoloured.
#pragma once

#include <cstdint>

#include "ui/controls/BK_DIB.h"
#include "ui/controls/BK_Library.h"

class CDIB : public CBK_DIB {
public:
    CDIB();
    // A zeroed bitmap of that size (bytes per pixel 1 or 3); false when it cannot be made.
    bool CreateBitmap(int32_t width, int32_t height, int bytesPerPixel);
    // A Windows bitmap file; false when it cannot be read.
    bool Read(const char* path);
    // The program's bitmap resource: compiled in, else the resource bitmap that
    // the skin generator paints into the bitmaps folder ("resource_ID.bmp").
    bool LoadResource(int resourceId);
    int32_t GetWidth() const { return IsEmpty() ? 0 : Width(); }
    int32_t GetHeight() const { return IsEmpty() ? 0 : Rows(); }
    void DrawScaled(plat::gfx::HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw,
                    int32_t sh) const;
    void DrawNatural(plat::gfx::HDC dc, int32_t x, int32_t y) const { Draw(dc, x, y); }
    // Magenta pixels of a 24-bit bitmap are left out; other depths are copied.
    void DrawWithKey(plat::gfx::HDC dc, int32_t x, int32_t y, int opacity) const;
    void DrawGreyed(plat::gfx::HDC dc, int32_t x, int32_t y) const { DrawGrey(dc, x, y, -1.0f); }
    // Mode 3 replaces colour a by colour b in the pixels of a 24-bit bitmap.
    void AdjustColors(int mode, plat::gfx::COLORREF a, plat::gfx::COLORREF b);

    // A bitmap file; a failure shows its reason and keeps the bitmap as it was.
    int Load(const char* path);
    // A packed bitmap (header, colour table, rows) of `size` bytes; the colour count
    // and the rows are checked against the block. False (bitmap unchanged) when it
    // does not hold them.
    bool CreateFromPacked(const uint8_t* packed, size_t size);
    // 1-bit 2, 4-bit 16, 8-bit 256 colours, else 0; a full header's colours-used wins.
    int32_t GetColorCount() const;
    // Kind 1 grey, 2 half brightness, 3 colour -> new colour (24-bit pixels; for 8 bits
    // and fewer only kind 3, on the colour table).
    void ChangeColors(int kind, plat::gfx::COLORREF colour, plat::gfx::COLORREF newColour);
    // 24-bit bitmaps: magenta left out, the rest mixed with the screen by alpha (255:
    // copied); other depths drawn plainly; alpha below 1 draws nothing.
    void DrawKeyedAlpha(plat::gfx::HDC dc, int32_t x, int32_t y, int alpha) const;
};

// A picture of w x h fitted into a target with its ratio kept, centred (the leftover
// split in two, the odd pixel to the right or bottom).
plat::gfx::RECT FitPictureInto(int32_t w, int32_t h, const plat::gfx::RECT& target);

// The resource bitmap file name of an id in the bitmaps folder.
std::string ResourceBitmapPath(int resourceId);
