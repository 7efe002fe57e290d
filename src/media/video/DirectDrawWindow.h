// The video overlay of the video window ("Video Overlay (Hardware video output)"): a
// YUY2 surface of the video's size with one back buffer, scanned out into the target
// window's client area with the picture's ratio kept around a colour-keyed border.
// Pictures arrive as packed 24-bit bitmaps, are scaled (nearest pixel) to the surface
// size, converted to YUY2 and presented. The surfaces are software surfaces drawn
// through the window's drawing context, so the same codes hold on every display.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/gfx/Objects.h"
#include "platform/win/windows/Window.h"

constexpr int32_t DD_NOT_STARTED = -10000001, DD_NO_MEMORY = -10000002, DD_LOCK_FAILED = -10000003,
                  DD_BAD_FORMAT = -10000004, DD_NO_PICTURE = -10000005, DD_MOVE_NOT_STARTED = -10000009,
                  DD_NO_MONITOR = -10000010, DD_NO_OBJECT = -10000011, DD_NO_POINTER = -10000015;
constexpr plat::gfx::COLORREF kOverlayColourKey = 0x180818;

class CDirectDrawWindow {
public:
    // Mode -1: the default mode 8 (YUY2 with one back buffer); 0 releases.
    int32_t StartDirectDraw(int32_t mode, plat::win::HWND window, bool keepBuffers);
    void ReleaseDirectDraw(bool keepBuffers);
    int32_t RestartDirectDraw();
    int32_t DrawPicture(const uint8_t* packed);
    int32_t MoveDestination(int32_t x, int32_t y);
    void ResizeDestination();
    void PaintColorKey();
    void ShowLastPicture();
    void ClearPicture();
    void InvalidateColorKey();
    bool IsReady() const;
    bool IsOverlayActive() const;
    bool NeedsRepaint() const;
    // The video's size (720 x 576 when none is set).
    void SetVideoSize(int32_t width, int32_t height);
    // Where the picture lands in the target's client area (ratio kept, centred).
    plat::gfx::RECT PictureRect() const;
    const std::vector<uint8_t>& SurfaceBytes() const { return yuy2_; }
    int32_t Mode() const { return mode_; }
    // Tests: the next present finds its surfaces lost.
    void LoseSurfaces() { lost_ = true; }
    int32_t Restores() const { return restores_; }

private:
    void Present();
    void UpdateOverlay();
    mutable std::recursive_mutex lock_;
    int32_t mode_ = 0;
    plat::win::HWND target_ = nullptr;
    int32_t videoW_ = 720, videoH_ = 576;
    int32_t surfaceW_ = 0, surfaceH_ = 0;
    plat::gfx::RECT destination_{};  // the target's client area
    plat::gfx::RECT picture_{};      // narrowed to the video's ratio
    bool wanted_ = false, keyPainted_ = false, keepAspect_ = true, object_ = false, lost_ = false;
    int32_t restores_ = 0;
    std::vector<uint8_t> scaled_;  // 24-bit picture of the surface size, bottom-up
    std::vector<uint8_t> yuy2_;    // the draw surface, top-down
    std::vector<uint8_t> front_;   // the shown surface
};

// Packed 24-bit picture scaled to w x h by the nearest pixel (bottom-up rows of 4-byte multiples).
void ScalePictureNearest(const uint8_t* packed, int32_t w, int32_t h, std::vector<uint8_t>* rows);
