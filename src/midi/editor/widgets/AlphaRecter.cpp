// Translucent fills for the note grid and the controller lane.
#include "midi/editor/widgets/AlphaRecter.h"

namespace {
// Blends a colour over a rectangle by stretching a 1x1 bitmap with one constant alpha. The
// constructor builds the memory DC and the pixel, Fill recolours that pixel on each call, and the
// destructor releases both; the blend entry is cached after the first successful lookup.
pg::AlphaBlendProc gBlendEntry = nullptr;
}

pg::AlphaBlendProc LoadAlphaBlend() {
    if (!gBlendEntry) gBlendEntry = pg::GetAlphaBlendProc();
    return gBlendEntry;
}

AlphaRecter::AlphaRecter(pg::AlphaBlendProc blend, CDrumBitmap* surface) : blend_(blend), surface_(surface) {
    function_.BlendOp = pg::AC_SRC_OVER;
    function_.SourceConstantAlpha = 64;
    if (!surface_) return;
    surfaceDc_ = surface_->LockDC();
    if (!surfaceDc_) return;
    surface_->UnlockDC(surfaceDc_);
    mem_ = pg::CreateCompatibleDC(surfaceDc_);
    pixel_ = pg::CreateCompatibleBitmap(surfaceDc_, 1, 1);
    if (mem_ && pixel_) old_ = mem_->SelectObject(pixel_);
}

AlphaRecter::~AlphaRecter() {
    if (mem_) {
        // GDI does not delete a bitmap that is still selected into a DC, so the original one goes
        // back first.
        mem_->SelectObject(old_);
        pg::DeleteDC(mem_);
    }
    if (pixel_) pg::DeleteObject(pixel_);
}

void AlphaRecter::Fill(const pg::RECT& rect, pg::COLORREF colour, int32_t alpha) {
    if (!blend_ || !mem_ || !surfaceDc_ || rect.right <= rect.left || rect.bottom <= rect.top) return;
    mem_->SetPixelV(0, 0, colour);
    function_.SourceConstantAlpha = static_cast<uint8_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
    blend_(surfaceDc_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, mem_, 0, 0, 1, 1,
           function_);
}
