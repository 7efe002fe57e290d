// The control library's in-memory picture: a packed device-independent bitmap
// (header, colour table, DWORD-aligned rows, bottom-up) of 8 or 24 bits, loaded
// from .bmp/.jpg skin files or bitmap resources, cut, tiled, stretched and drawn
// keyed, grey or blended onto a drawing context.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"

class CBK_DIB {
public:
    CBK_DIB();
    CBK_DIB(const CBK_DIB& other);
    CBK_DIB& operator=(const CBK_DIB& other);
    virtual ~CBK_DIB();

    void Release();
    bool Create(int32_t width, int32_t height, int bitsPerPixel, uint32_t colorsUsed);
    // Dispatches on the extension (".jpg" / ".bmp", any case); the path is kept in name.
    int Load(const char* path);
    // A failed load leaves the picture empty.
    bool LoadBmp(const char* path);
    // A failed load keeps the previous picture.
    bool LoadJpeg(const char* path);
    bool LoadFromResource(int resourceId);

    bool CopyFrom(const CBK_DIB* source, const plat::gfx::RECT* rect);
    bool CopyScaled(const CBK_DIB* source, const plat::gfx::RECT* rect, int32_t width, int32_t height, int flags);
    int PasteInto(CBK_DIB* destination, int32_t x, int32_t y) const;
    void ResizeInto(CBK_DIB* destination, int interpolation) const;

    uint8_t* GetRow(int32_t r);
    const uint8_t* GetRow(int32_t r) const;
    plat::gfx::COLORREF GetPixelColor(int32_t x, int32_t y) const;
    void FillRectColor(plat::gfx::RECT rect, plat::gfx::COLORREF color);
    plat::gfx::RECT ClampRect(plat::gfx::RECT rect) const;
    int32_t GetStride() const;
    virtual int32_t GetRowBytes() const;
    int32_t GetPaletteCount() const;
    int32_t Width() const { return hasHeader_ ? hdr_.h.biWidth : -1; }
    int32_t Height() const { return hasHeader_ ? hdr_.h.biHeight : -1; }
    int32_t Rows() const;
    int BitCount() const { return hasHeader_ ? hdr_.h.biBitCount : 0; }
    bool IsEmpty() const { return !hasHeader_ || bits_.empty(); }
    const char* Name() const { return name_; }
    const plat::gfx::BITMAPINFOHEADER* Header() const { return hasHeader_ ? &hdr_.h : nullptr; }
    const uint8_t* Bits() const { return bits_.empty() ? nullptr : bits_.data(); }
    // The colour table (256 entries; the first GetPaletteCount are used).
    plat::gfx::RGBQUAD* ColorTable() { return hdr_.colors; }

    void Draw(plat::gfx::HDC dc, int32_t x, int32_t y) const;
    void DrawPart(plat::gfx::HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY) const;
    void DrawStretched(plat::gfx::HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcX, int32_t srcY,
                       int32_t srcW, int32_t srcH) const;
    void DrawGrey(plat::gfx::HDC dc, int32_t x, int32_t y, float weight) const;
    void DrawKeyed(plat::gfx::HDC dc, int32_t x, int32_t y) const;
    virtual void DrawPartKeyed(plat::gfx::HDC dc, int32_t x, int32_t y, int32_t srcX, int32_t srcY, int32_t w,
                               int32_t h, plat::gfx::COLORREF key) const;
    void DrawTransparent(plat::gfx::HDC dc, int32_t x, int32_t y, plat::gfx::COLORREF key, int tolerance,
                         bool noBlit);
    void DrawBlended(plat::gfx::HDC dc, int32_t x, int32_t y, plat::gfx::COLORREF key, int alpha) const;

private:
    struct Info {
        plat::gfx::BITMAPINFOHEADER h;
        plat::gfx::RGBQUAD colors[256];
    };
    const plat::gfx::BITMAPINFO* Bmi() const { return reinterpret_cast<const plat::gfx::BITMAPINFO*>(&hdr_); }
    // Stored row of picture row r (top-down counting).
    int32_t StoredRow(int32_t r) const;
    void SetName(const char* n);

    Info hdr_{};
    bool hasHeader_ = false;
    std::vector<uint8_t> bits_;
    bool owns_ = false;
    char name_[260];
};

// Pixel layout helpers of 24-bit rows.
inline plat::gfx::COLORREF DibPixel(const uint8_t* p) { return plat::gfx::RGB(p[2], p[1], p[0]); }
