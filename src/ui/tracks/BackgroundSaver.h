// BackgroundSaver: draws a small image (a position marker on a time ruler) over a
// window without repainting the ruler. It keeps a copy of the screen area under the
// image, puts it back before the marker moves, and clips the marker to a span.
#pragma once

#include <cstdint>

#include "platform/gfx/DC.h"

// The image a saver draws: its size, drawn whole at a point, or a part of it.
class SpriteImage {
public:
    virtual ~SpriteImage() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual void Draw(plat::gfx::HDC dc, int32_t x, int32_t y) = 0;
    virtual void DrawPart(plat::gfx::HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcX) = 0;
};

// An image over a bitmap (the usual marker sprite).
class BitmapSprite : public SpriteImage {
public:
    explicit BitmapSprite(plat::gfx::HBITMAP bitmap);
    ~BitmapSprite() override;
    int32_t Width() const override;
    int32_t Height() const override;
    void Draw(plat::gfx::HDC dc, int32_t x, int32_t y) override;
    void DrawPart(plat::gfx::HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcX) override;

private:
    plat::gfx::HBITMAP bitmap_;
    plat::gfx::HDC mem_ = nullptr;
    plat::gfx::HBITMAP old_ = nullptr;
};

class BackgroundSaver {
public:
    explicit BackgroundSaver(SpriteImage* image) : image_(image) {}
    ~BackgroundSaver();
    BackgroundSaver(const BackgroundSaver&) = delete;
    BackgroundSaver& operator=(const BackgroundSaver&) = delete;

    // Saves the area the image will cover centred on x, standing on y, within [left, right).
    void Save(plat::gfx::HDC dc, int32_t x, int32_t y, int32_t left, int32_t right);
    // Puts a saved area back and forgets it.
    void Restore(plat::gfx::HDC dc);
    // Restores the earlier area, then draws the image centred on x standing on y, clipped to [left, right).
    void Draw(plat::gfx::HDC dc, int32_t x, int32_t y, int32_t left, int32_t right);
    void Reset() { savedX_ = -1; }
    bool HasSaved() const { return savedX_ != -1; }

private:
    void Make(plat::gfx::HDC dc);

    SpriteImage* image_;
    plat::gfx::HDC mem_ = nullptr;
    plat::gfx::HBITMAP bitmap_ = nullptr, old_ = nullptr;
    bool made_ = false;
    int32_t savedX_ = -1, savedY_ = -1, savedW_ = 0;
};
