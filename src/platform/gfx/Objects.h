// Drawing objects: pens, brushes, fonts, bitmaps (device bitmaps and DIB
// sections), the DIB description records, stock objects and system colours.
// Handles are pointers; objects made by the Create functions are freed with
// DeleteObject (stock objects ignore it). Objects may also live on the stack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"
#include "platform/gfx/Types.h"

namespace plat::gfx {

class DC;
using HDC = DC*;
using HGDIOBJ = GdiObject*;

// ---- Pens ----
constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
              PS_INSIDEFRAME = 6, PS_ALTERNATE = 8;

// Widths 1 to 3 are drawn as square stamps centred on the line; the styled
// patterns apply to width 1.
class Pen : public GdiObject {
public:
    Pen(int style = PS_SOLID, int width = 1, COLORREF color = RGB(0, 0, 0))
        : style(style & 0xF), width(width < 1 ? 1 : width), color(color) {}
    ObjectKind Kind() const override { return ObjectKind::Pen; }
    int style;
    int width;
    COLORREF color;
};
using HPEN = Pen*;

// ---- Brushes ----
constexpr int BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = 1, BS_HATCHED = 2, BS_PATTERN = 3;
constexpr int HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4, HS_DIAGCROSS = 5;

class Bitmap;
// Hatches are 8 x 8 patterns in the brush colour over the background colour (or
// over nothing in transparent mode), aligned to the brush origin.
class Brush : public GdiObject {
public:
    Brush(COLORREF color = RGB(255, 255, 255)) : style(BS_SOLID), color(color) {}
    Brush(int style, int hatch, COLORREF color) : style(style), hatch(hatch), color(color) {}
    explicit Brush(const Surface& pattern) : style(BS_PATTERN), pattern(pattern) {}
    ObjectKind Kind() const override { return ObjectKind::Brush; }
    int style;
    int hatch = 0;
    COLORREF color = 0;
    Surface pattern;
};
using HBRUSH = Brush*;

// ---- Fonts ----
constexpr int FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500,
              FW_SEMIBOLD = 600, FW_BOLD = 700, FW_HEAVY = 900;
constexpr uint8_t DEFAULT_QUALITY = 0, DRAFT_QUALITY = 1, PROOF_QUALITY = 2, NONANTIALIASED_QUALITY = 3,
                  ANTIALIASED_QUALITY = 4, CLEARTYPE_QUALITY = 5;
constexpr uint8_t ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2;
constexpr uint8_t DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2;
constexpr uint8_t FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30;
constexpr int LF_FACESIZE = 32;

// lfHeight < 0: character (em) height in pixels; > 0: cell height (ascent plus
// descent); 0: a default size. Faces map to fonts-liberation2 (Arial, Times New
// Roman and Courier New metrics) with DejaVu as the fallback.
struct LOGFONT {
    int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
    uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0, lfOutPrecision = 0,
            lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {};
};

class Font : public GdiObject {
public:
    Font() = default;
    explicit Font(const LOGFONT& lf) : lf(lf) {}
    // A font of a face, pixel height (LOGFONT rules) and weight.
    Font(const char* face, int32_t height, int32_t weight = FW_NORMAL, bool italic = false, bool underline = false);
    ObjectKind Kind() const override { return ObjectKind::Font; }
    LOGFONT lf;
};
using HFONT = Font*;

// ---- Device-independent bitmaps ----
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;
constexpr uint32_t DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1;

// Field for field the Windows bitmap header (40 bytes in a file).
struct BITMAPINFOHEADER {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // > 0: bottom-up rows; < 0: top-down
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
struct RGBQUAD {
    uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
// A header followed by its colour table; callers allocate room for the table.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
// The colour table that follows the header (it starts biSize bytes after it).
const RGBQUAD* DibColorTable(const BITMAPINFO* bmi);
// Colour-table entries: biClrUsed, or 2/16/256 for 1/4/8 bits, else 0.
int32_t DibColorCount(const BITMAPINFOHEADER& h);
// DWORD-aligned row size in bytes.
int32_t DibStride(int32_t width, int32_t bitsPerPixel);

struct BITMAP {
    int32_t bmType = 0, bmWidth = 0, bmHeight = 0, bmWidthBytes = 0;
    uint16_t bmPlanes = 1, bmBitsPixel = 32;
    void* bmBits = nullptr;
};

// A bitmap: 32-bit pixels that a memory DC draws on. A DIB section also exposes
// its bits in the format it was created with: 32-bit sections are the pixels
// themselves; 8- and 24-bit sections are converted into the pixels when the
// section is selected into a DC and back when it is deselected.
class Bitmap : public GdiObject {
public:
    Bitmap() = default;
    Bitmap(int32_t width, int32_t height) { surface.Create(width, height); }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    ObjectKind Kind() const override { return ObjectKind::Bitmap; }

    bool IsDibSection() const { return !dib_.empty(); }
    void* Bits() { return dib_.empty() ? nullptr : dib_.data(); }
    int32_t BitsPerPixel() const { return dibBits_; }
    // DIB section set-up (used by CreateDIBSection).
    bool CreateSection(const BITMAPINFO* bmi);
    void SyncFromBits();  // section bits -> pixels
    void SyncToBits();    // pixels -> section bits
    int selectedCount = 0;

    Surface surface;

private:
    std::vector<uint8_t> dib_;
    int32_t dibBits_ = 32;
    bool topDown_ = false;
    std::vector<RGBQUAD> palette_;
};
using HBITMAP = Bitmap*;

// ---- Creation and queries ----
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HFONT CreateFontIndirect(const LOGFONT* lf);
HFONT CreateFont(int32_t height, int32_t width, int32_t escapement, int32_t orientation, int32_t weight,
                 uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                 uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const char* face);
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
// planes must be 1; bitsPerPixel 1, 8 (grey), 24 or 32; bits (rows top-down,
// WORD-aligned as Windows wants) may be null.
HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel, const void* bits);
// 8-, 24- or 32-bit sections; *bits receives the section's pixel memory.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* bmi, uint32_t usage, void** bits, void* section = nullptr,
                         uint32_t offset = 0);
constexpr uint32_t CBM_INIT = 4;
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, uint32_t init, const void* bits,
                       const BITMAPINFO* bmi, uint32_t usage);

HRGN CreateRectRgn(int32_t l, int32_t t, int32_t r, int32_t b);
HRGN CreateRectRgnIndirect(const RECT* r);
HRGN CreateRoundRectRgn(int32_t l, int32_t t, int32_t r, int32_t b, int32_t w, int32_t h);
HRGN CreateEllipticRgn(int32_t l, int32_t t, int32_t r, int32_t b);
HRGN CreateEllipticRgnIndirect(const RECT* r);
HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode);
// dst = a <mode> b; returns NULLREGION, SIMPLEREGION, COMPLEXREGION or ERROR_REGION.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN r, int32_t dx, int32_t dy);
bool SetRectRgn(HRGN r, int32_t l, int32_t t, int32_t rr, int32_t b);
int GetRgnBox(HRGN r, RECT* out);
bool PtInRegion(HRGN r, int32_t x, int32_t y);
bool RectInRegion(HRGN r, const RECT* rect);
bool EqualRgn(HRGN a, HRGN b);

// Frees an object made by a Create function; stock objects are left alone.
bool DeleteObject(HGDIOBJ obj);
// Fills a BITMAP, LOGFONT, Pen or Brush copy; returns the bytes written, 0 on a mismatch.
int GetObject(HGDIOBJ obj, int size, void* out);

constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
              NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, OEM_FIXED_FONT = 10,
              ANSI_FIXED_FONT = 11, ANSI_VAR_FONT = 12, SYSTEM_FONT = 13, DEVICE_DEFAULT_FONT = 14,
              SYSTEM_FIXED_FONT = 16, DEFAULT_GUI_FONT = 17, DC_BRUSH = 18, DC_PEN = 19;
HGDIOBJ GetStockObject(int which);

// ---- System colours (the classic scheme) ----
constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3,
              COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8,
              COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
              COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
              COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
              COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
              COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
              COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30, COLOR_3DFACE = 15, COLOR_3DSHADOW = 16,
              COLOR_3DHIGHLIGHT = 20, COLOR_3DHILIGHT = 20, COLOR_BTNHILIGHT = 20, COLOR_DESKTOP = 1;
constexpr int kSysColorCount = 31;
COLORREF GetSysColor(int index);  // 0 for an unknown index
bool SetSysColors(int count, const int* indexes, const COLORREF* colors);
void ResetSysColors();  // back to the classic values
HBRUSH GetSysColorBrush(int index);  // a stock brush that follows SetSysColors

// The optional blend entry points (the Msimg32 functions); both return null while
// switched off, so callers take their per-pixel path.
struct BLENDFUNCTION {
    uint8_t BlendOp = 0, BlendFlags = 0, SourceConstantAlpha = 255, AlphaFormat = 0;
};
constexpr uint8_t AC_SRC_OVER = 0, AC_SRC_ALPHA = 1;
using AlphaBlendProc = bool (*)(HDC, int32_t, int32_t, int32_t, int32_t, HDC, int32_t, int32_t, int32_t, int32_t,
                                BLENDFUNCTION);
using TransparentBltProc = bool (*)(HDC, int32_t, int32_t, int32_t, int32_t, HDC, int32_t, int32_t, int32_t, int32_t,
                                    uint32_t);
void SetBlendFunctionsAvailable(bool available);
AlphaBlendProc GetAlphaBlendProc();
TransparentBltProc GetTransparentBltProc();

}  // namespace plat::gfx
