// The drawing context: a target surface with an origin, a clipping region, the
// selected pen, brush, font and bitmap, colours and modes, and the drawing
// operations in the GDI style (logical coordinates; right/bottom edges and line
// end points are excluded as on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/Objects.h"

namespace plat::gfx {

// Binary raster operations (pen and brush against the destination).
constexpr int R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
              R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
              R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16;
// Ternary raster operations of the block transfers.
constexpr uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                   SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008, NOTSRCERASE = 0x001100A6,
                   MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226, PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09,
                   PATINVERT = 0x005A0049, DSTINVERT = 0x00550009, BLACKNESS = 0x00000042,
                   WHITENESS = 0x00FF0062;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr uint32_t TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0,
                   TA_BOTTOM = 8, TA_BASELINE = 24;
constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4;
constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;

// DrawText flags.
constexpr uint32_t DT_TOP = 0, DT_LEFT = 0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
                   DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_TABSTOP = 0x80,
                   DT_NOCLIP = 0x100, DT_EXTERNALLEADING = 0x200, DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800,
                   DT_INTERNAL = 0x1000, DT_EDITCONTROL = 0x2000, DT_PATH_ELLIPSIS = 0x4000,
                   DT_END_ELLIPSIS = 0x8000, DT_MODIFYSTRING = 0x10000, DT_WORD_ELLIPSIS = 0x40000,
                   DT_HIDEPREFIX = 0x100000, DT_PREFIXONLY = 0x200000;

// DrawEdge borders and flags.
constexpr uint32_t BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4, BDR_SUNKENINNER = 0x8,
                   EDGE_RAISED = 0x5, EDGE_SUNKEN = 0xA, EDGE_ETCHED = 0x6, EDGE_BUMP = 0x9;
constexpr uint32_t BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8, BF_RECT = 0xF,
                   BF_MIDDLE = 0x800, BF_SOFT = 0x1000, BF_ADJUST = 0x2000, BF_FLAT = 0x4000, BF_MONO = 0x8000;

// GetDeviceCaps indexes.
constexpr int TECHNOLOGY = 2, HORZRES = 8, VERTRES = 10, BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24,
              RASTERCAPS = 38, LOGPIXELSX = 88, LOGPIXELSY = 90, SIZEPALETTE = 104;
constexpr int OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_FONT = 6, OBJ_BITMAP = 7;

struct TEXTMETRIC {
    int32_t tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0,
            tmAveCharWidth = 0, tmMaxCharWidth = 0, tmWeight = 0, tmOverhang = 0, tmDigitizedAspectX = 96,
            tmDigitizedAspectY = 96;
    uint8_t tmFirstChar = 32, tmLastChar = 255, tmDefaultChar = 31, tmBreakChar = 32, tmItalic = 0,
            tmUnderlined = 0, tmStruckOut = 0, tmPitchAndFamily = 0, tmCharSet = 0;
};

class DC {
public:
    // A memory DC: it draws on the bitmap selected into it (1 x 1 until then).
    DC();
    // A DC on `target` whose device origin is `origin` in the surface and whose
    // drawing is limited to `visible` (surface coordinates). Used for windows.
    DC(Surface* target, POINT origin, const Region& visible);
    virtual ~DC();
    DC(const DC&) = delete;
    DC& operator=(const DC&) = delete;

    // Selection; each returns the previously selected object of that kind.
    HPEN SelectObject(HPEN pen);
    HBRUSH SelectObject(HBRUSH brush);
    HFONT SelectObject(HFONT font);
    HBITMAP SelectObject(HBITMAP bitmap);  // memory DCs only; null when refused
    HGDIOBJ SelectObject(HGDIOBJ obj);     // dispatches by kind (a region selects a clip)
    HGDIOBJ GetCurrentObject(int kind) const;

    COLORREF SetTextColor(COLORREF c);
    COLORREF GetTextColor() const { return st_.textColor; }
    COLORREF SetBkColor(COLORREF c);
    COLORREF GetBkColor() const { return st_.bkColor; }
    int SetBkMode(int mode);
    int GetBkMode() const { return st_.bkMode; }
    int SetROP2(int rop);
    int GetROP2() const { return st_.rop2; }
    uint32_t SetTextAlign(uint32_t align);
    uint32_t GetTextAlign() const { return st_.textAlign; }
    int SetStretchBltMode(int mode);
    int SetTextCharacterExtra(int extra);
    COLORREF SetDCBrushColor(COLORREF c);
    COLORREF SetDCPenColor(COLORREF c);
    POINT SetBrushOrg(int32_t x, int32_t y);

    // Coordinates: device = logical - window origin + viewport origin.
    POINT SetViewportOrg(int32_t x, int32_t y);
    POINT OffsetViewportOrg(int32_t dx, int32_t dy);
    POINT GetViewportOrg() const { return st_.viewportOrg; }
    POINT SetWindowOrg(int32_t x, int32_t y);
    POINT GetWindowOrg() const { return st_.windowOrg; }
    void LPtoDP(POINT* pts, int count) const;
    void DPtoLP(POINT* pts, int count) const;

    // Clipping. Clip regions are in device coordinates of this DC.
    int SelectClipRgn(const Region* rgn);  // null removes the clip
    int ExtSelectClipRgn(const Region* rgn, int mode);
    int IntersectClipRect(int32_t l, int32_t t, int32_t r, int32_t b);  // logical
    int ExcludeClipRect(int32_t l, int32_t t, int32_t r, int32_t b);    // logical
    int OffsetClipRgn(int32_t dx, int32_t dy);
    int GetClipBox(RECT* out) const;  // logical coordinates
    int GetClipRgn(Region* out) const;  // 1 with a clip, 0 without, device coordinates
    bool PtVisible(int32_t x, int32_t y) const;
    bool RectVisible(const RECT* r) const;

    int SaveDC();
    bool RestoreDC(int level);  // level < 0: relative to the top

    // Lines and shapes (pen outlines, brush interiors, ROP2 applies to both).
    POINT MoveTo(int32_t x, int32_t y);
    bool MoveToEx(int32_t x, int32_t y, POINT* old);
    bool LineTo(int32_t x, int32_t y);  // the end pixel is not drawn
    POINT GetCurrentPosition() const { return st_.curPos; }
    bool Polyline(const POINT* pts, int count);
    bool Polygon(const POINT* pts, int count);
    int SetPolyFillMode(int mode);
    bool Rectangle(int32_t l, int32_t t, int32_t r, int32_t b);
    bool RoundRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t w, int32_t h);
    bool Ellipse(int32_t l, int32_t t, int32_t r, int32_t b);

    // Brush operations (pattern copy regardless of ROP2).
    int FillRect(const RECT* r, HBRUSH brush);
    int FrameRect(const RECT* r, HBRUSH brush);
    bool InvertRect(const RECT* r);
    bool FillRgn(const Region* rgn, HBRUSH brush);
    bool FrameRgn(const Region* rgn, HBRUSH brush, int32_t w, int32_t h);
    bool PaintRgn(const Region* rgn);
    bool InvertRgn(const Region* rgn);
    bool PatBlt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop);
    // Solid fill that also sets the background colour (as the framework does).
    void FillSolidRect(const RECT* r, COLORREF c);
    void FillSolidRect(int32_t x, int32_t y, int32_t cx, int32_t cy, COLORREF c);
    // One-pixel columns side by side (a waveform's): column i at x + i gets the rows
    // [top[i], bottom[i]) in colour[i]. The same pixels, background colour and dirty
    // reports as FillSolidRect(x + i, top[i], 1, bottom[i] - top[i], colour[i]) for
    // every i in order whose bottom[i] > top[i]; columns with bottom[i] <= top[i] are
    // left alone.
    void FillColumns(int32_t x, int32_t count, const int32_t* top, const int32_t* bottom, const COLORREF* colour);
    // Rows one above the other (a gradient's): row i at y + i over the columns
    // [x, x + width) in colour[i]; the same as FillSolidRect(x, y + i, width, 1,
    // colour[i]) for every i in order.
    void FillRows(int32_t x, int32_t y, int32_t width, int32_t count, const COLORREF* colour);
    // Bands of rows under one-pixel columns (an object's background gradient and its
    // waveform): for every band b, FillRows(b.left, y, b.right - b.left, count, b.colour),
    // then FillColumns(x, columns, top, bottom, colour); the same pixels, background
    // colour and dirty reports, each pixel written once where the clip is a rectangle.
    struct RowBand {
        int32_t left, right;
        const COLORREF* colour;  // count rows
    };
    // More than two bands are filled one after the other.
    void FillBandsThenColumns(int32_t y, int32_t count, const RowBand* bands, int32_t bandCount, int32_t x,
                              int32_t columns, const int32_t* top, const int32_t* bottom, const COLORREF* colour);
    // Top/left lines in the first colour, right/bottom lines in the second.
    void Draw3dRect(const RECT* r, COLORREF topLeft, COLORREF bottomRight);
    void Draw3dRect(int32_t x, int32_t y, int32_t cx, int32_t cy, COLORREF topLeft, COLORREF bottomRight);
    bool DrawEdge(RECT* r, uint32_t edge, uint32_t flags);
    bool DrawFocusRect(const RECT* r);  // XOR dotted frame: drawing it twice removes it

    COLORREF SetPixel(int32_t x, int32_t y, COLORREF c);  // CLR_INVALID outside the clip
    bool SetPixelV(int32_t x, int32_t y, COLORREF c);
    COLORREF GetPixel(int32_t x, int32_t y) const;  // CLR_INVALID outside the clip

    // Block transfers. The source may be null for operations without a source.
    bool BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC* src, int32_t sx, int32_t sy, uint32_t rop);
    bool StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC* src, int32_t sx, int32_t sy, int32_t sw,
                    int32_t sh, uint32_t rop);
    // Copies all source pixels except those equal to the key colour.
    bool TransparentBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC* src, int32_t sx, int32_t sy,
                        int32_t sw, int32_t sh, COLORREF key);
    // dst = src * a / 255 + dst * (255 - a) / 255 (rounded), with per-pixel alpha
    // (premultiplied, in the unused byte) under AC_SRC_ALPHA.
    bool AlphaBlend(int32_t x, int32_t y, int32_t w, int32_t h, const DC* src, int32_t sx, int32_t sy, int32_t sw,
                    int32_t sh, BLENDFUNCTION blend);

    // DIB transfers from 1-, 4-, 8-, 24- and 32-bit images with colour tables. The
    // source rectangle is in DIB coordinates: for a bottom-up image ySrc counts
    // from the bottom row. Return the number of scan lines drawn (0 on failure).
    int StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                      const void* bits, const BITMAPINFO* bmi, uint32_t usage, uint32_t rop);
    int SetDIBitsToDevice(int32_t x, int32_t y, uint32_t w, uint32_t h, int32_t sx, int32_t sy, uint32_t startScan,
                          uint32_t scanCount, const void* bits, const BITMAPINFO* bmi, uint32_t usage);

    // Text (Windows-1252 bytes).
    bool TextOut(int32_t x, int32_t y, const char* text, int count);
    bool TextOut(int32_t x, int32_t y, const std::string& text) {
        return TextOut(x, y, text.data(), static_cast<int>(text.size()));
    }
    bool ExtTextOut(int32_t x, int32_t y, uint32_t options, const RECT* r, const char* text, int count,
                    const int* dx = nullptr);
    // Returns the height of the text; with DT_VCENTER or DT_BOTTOM the offset from
    // the rectangle's top to the bottom of the text. count -1: up to the zero byte.
    int DrawText(const char* text, int count, RECT* r, uint32_t format);
    int DrawText(const std::string& text, RECT* r, uint32_t format) {
        return DrawText(text.data(), static_cast<int>(text.size()), r, format);
    }
    bool GetTextExtentPoint32(const char* text, int count, SIZE* out) const;
    SIZE GetTextExtent(const std::string& text) const;
    bool GetTextMetrics(TEXTMETRIC* out) const;
    bool GetCharWidth(uint32_t first, uint32_t last, int32_t* widths) const;
    int GetTextFace(int count, char* out) const;

    int GetDeviceCaps(int index) const;
    // The surface drawn on (the selected bitmap's for a memory DC) and the
    // device origin within it.
    Surface* Target() const { return surf_; }
    POINT DeviceOrigin() const { return origin_; }
    bool IsMemoryDC() const { return memory_; }

    // Called once for every change this DC makes to its surface (surface coordinates).
    void SetDirtyListener(void (*fn)(void* ctx, const RECT& r), void* ctx) {
        dirtyFn_ = fn;
        dirtyCtx_ = ctx;
    }

private:
    struct State {
        HPEN pen;
        HBRUSH brush;
        HFONT font;
        HBITMAP bitmap;
        COLORREF textColor, bkColor, dcBrushColor, dcPenColor;
        int bkMode, rop2, stretchMode, charExtra, polyFillMode;
        uint32_t textAlign;
        POINT viewportOrg, windowOrg, curPos, brushOrg;
        bool hasClip;
        Region clip;  // device coordinates
    };

    void UpdateClip();
    POINT ToSurf(int32_t x, int32_t y) const {
        return POINT{x - st_.windowOrg.x + st_.viewportOrg.x + origin_.x, y - st_.windowOrg.y + st_.viewportOrg.y + origin_.y};
    }
    RECT ToSurf(const RECT& r) const;
    void Dirty(const RECT& surfRect);
    uint32_t Rop2Pixel(uint32_t pen, uint32_t dst) const;
    // Span painters in surface coordinates (clipped here).
    void PenSpans(const Region& rgn, COLORREF color);
    void BrushSpans(const Region& rgn, HBRUSH brush, bool useRop2, uint32_t rop3 = PATCOPY);
    bool BrushPixel(HBRUSH brush, int32_t sx, int32_t sy, uint32_t* out) const;
    HBRUSH EffectiveBrush(HBRUSH b) const;
    HPEN EffectivePen() const;
    void StrokePath(const POINT* surfPts, int count, bool closed, Region* solidOut);
    int DibTransfer(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                    const void* bits, const BITMAPINFO* bmi, uint32_t rop, int32_t firstScan, int32_t scanCount);
    void SelectBitmapInternal(HBITMAP b);

    Surface* surf_ = nullptr;
    Surface ownSurface_;  // the 1 x 1 default of a memory DC
    POINT origin_{};
    Region visible_;  // surface coordinates
    Region clip_;     // effective: visible_ and the user clip
    bool memory_ = false;
    State st_;
    std::vector<State> saved_;
    void (*dirtyFn_)(void*, const RECT&) = nullptr;
    void* dirtyCtx_ = nullptr;
};

HDC CreateCompatibleDC(HDC dc);
// Bitmap pixels to and from DIB rows (24- or 32-bit DIBs; lines counted in the
// DIB's own row order). GetDIBits with null bits fills in the header only.
int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t startScan, uint32_t lines, void* bits, BITMAPINFO* bmi, uint32_t usage);
int SetDIBits(HDC dc, HBITMAP bitmap, uint32_t startScan, uint32_t lines, const void* bits, const BITMAPINFO* bmi,
              uint32_t usage);
// A ternary raster operation (its index byte, bits 16-23 of the code) on
// pattern, source and destination pixels.
uint32_t ApplyRop3(uint32_t code, uint32_t p, uint32_t s, uint32_t d);
bool DeleteDC(HDC dc);

}  // namespace plat::gfx
