// A double-buffering drawing context: drawing goes to a memory bitmap of the
// target's clip box (window origin at the clip box's top-left, prefilled with
// the target's background colour) and is copied back when the object ends.
#pragma once

#include "platform/gfx/DC.h"

class CMemDC {
public:
    explicit CMemDC(plat::gfx::HDC target);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;
    // Where to draw: the memory context, or the target itself when none could be made.
    plat::gfx::HDC dc() const { return mem_ ? mem_ : target_; }
    const plat::gfx::RECT& ClipBox() const { return clip_; }

private:
    plat::gfx::HDC target_;
    plat::gfx::HDC mem_ = nullptr;
    plat::gfx::HBITMAP bitmap_ = nullptr, old_ = nullptr;
    plat::gfx::RECT clip_{};
};
