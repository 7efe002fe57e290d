// Translucent rectangle fills on an editor surface: one pixel of the colour blended
// stretched over the rectangle with a constant alpha.
#pragma once

#include <cstdint>

#include "midi/editor/widgets/DrumWidgets.h"

// The system's alpha-blend entry, loaded once (none while blending is unavailable).
pg::AlphaBlendProc LoadAlphaBlend();

class AlphaRecter {
public:
    AlphaRecter(pg::AlphaBlendProc blend, CDrumBitmap* surface);
    virtual ~AlphaRecter();
    AlphaRecter(const AlphaRecter&) = delete;
    AlphaRecter& operator=(const AlphaRecter&) = delete;
    void Fill(const pg::RECT& rect, pg::COLORREF colour, int32_t alpha);

private:
    pg::AlphaBlendProc blend_;
    CDrumBitmap* surface_;
    pg::HDC surfaceDc_ = nullptr;
    pg::HDC mem_ = nullptr;
    pg::HBITMAP pixel_ = nullptr, old_ = nullptr;
    pg::BLENDFUNCTION function_{};
};
