// An off-screen drawing layer: a memory drawing context with its bitmap, an
// extent, an opacity and a position. Controls paint into layers, merge them and
// copy the result to the window once.
#pragma once

#include <cstdint>

#include "platform/gfx/DC.h"

class CBK_DIB;

class CBKDCLayer {
public:
    CBKDCLayer() = default;
    // A layer holding a copy of the context's content from its origin.
    CBKDCLayer(plat::gfx::HDC dc, const plat::gfx::RECT& rect);
    // A layer made from a picture drawn 1:1, with an opacity.
    CBKDCLayer(plat::gfx::HDC dc, CBK_DIB picture, uint8_t alpha);
    CBKDCLayer(const CBKDCLayer& other);
    CBKDCLayer& operator=(const CBKDCLayer&) = delete;
    virtual ~CBKDCLayer();

    void Create(plat::gfx::HDC dc, const plat::gfx::RECT& rect, int32_t width, int32_t height);
    void TransparentFrom(const CBKDCLayer& source);
    void Release();
    // Puts the source onto this layer (copy, constant-alpha blend or keyed blend).
    bool BlendLayer(const CBKDCLayer& source);
    // Copies the rectangle of the layer to the same place of the target.
    bool CopyToDC(plat::gfx::HDC target, const plat::gfx::RECT& rect) const;

    plat::gfx::HDC memoryDC = nullptr;
    plat::gfx::HBITMAP bitmap = nullptr;
    plat::gfx::HBITMAP oldBitmap = nullptr;
    uint8_t alpha = 255;
    plat::gfx::RECT rect{};
    bool valid = false;
    int32_t x = 0, y = 0;
    int savedState = 0;
};
