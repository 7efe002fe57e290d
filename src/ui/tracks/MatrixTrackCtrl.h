// The MIDI editor's note lane as far as other editors build on it: one row per
// MIDI note drawn as a vertical piano keyboard, a selection flag per note, the
// click dispatch to a key handler, and an off-screen layer to paint it into.
#pragma once

#include <cstdint>

#include "platform/gfx/DC.h"

class OffscreenLayer {
public:
    OffscreenLayer() = default;
    ~OffscreenLayer();
    OffscreenLayer(const OffscreenLayer&) = delete;
    OffscreenLayer& operator=(const OffscreenLayer&) = delete;
    // A memory context and bitmap compatible with dc; false for a null context or a size that is not positive.
    bool Create(plat::gfx::HDC dc, int width, int height);
    // Copies the layer (or the part src) to dc at dest.
    void Blit(plat::gfx::HDC dc, plat::gfx::POINT dest, const plat::gfx::RECT* src) const;
    plat::gfx::HDC dc() const { return mem_; }
    int Width() const { return w_; }
    int Height() const { return h_; }

private:
    void Release();
    plat::gfx::HDC mem_ = nullptr;
    plat::gfx::HBITMAP bitmap_ = nullptr, old_ = nullptr;
    int w_ = 0, h_ = 0;
};

class MatrixTrackCtrl {
public:
    MatrixTrackCtrl();
    virtual ~MatrixTrackCtrl() = default;

    // The point (lane coordinates) hits a key: passes it to OnKeyClick; false outside the lane.
    virtual bool KeyboardClick(int keyFlags, int x, int y);
    virtual void PaintKeyboardInto(OffscreenLayer* layer, const plat::gfx::RECT& rect);
    virtual void SetKeyboardRect(const plat::gfx::RECT& rect, const plat::gfx::RECT* second);
    // The keys shown from top to bottom (fractions allowed).
    virtual void SetKeyboardVisibleRange(float topKey, float bottomKey);
    virtual void OnKeyClick(int note, int mouseFlags) { (void)note, (void)mouseFlags; }
    virtual void OnKeyRelease(int note, int mouseFlags) { (void)note, (void)mouseFlags; }

    // The note row at lane y, or -1.
    int KeyAt(int y) const;
    // The rectangle of a key's row (lane coordinates), empty when not shown.
    plat::gfx::RECT KeyRect(int note) const;
    bool IsSelected(int note) const { return note >= 0 && note < 128 && selected[note]; }

    float noteOffset = 41.0f;
    int keyCount = 128, lowestKey = 0;
    int rowHeight = 20, result = -1;
    uint8_t selected[128]{};
    uint32_t updateWord = 0;
    bool shown = false;
    plat::gfx::COLORREF colours[7];
    plat::gfx::RECT laneRect{};
    float topKey = 64.0f, bottomKey = 32.0f;
};
