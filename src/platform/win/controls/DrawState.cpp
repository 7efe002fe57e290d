// Icons at a size (LoadImage of the program's resources) and DrawState for
// icons, bitmaps and texts in the normal and the disabled (embossed) look.
#include <cstring>
#include <string>

#include "platform/gfx/DC.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"

namespace plat::win {

namespace {

// Copies resource bitmaps to a requested size and paints icons, bitmaps or text in a normal or
// disabled look. DrawState picks its branch from the low four bits of the flags; a disabled image
// goes through StampImage twice, light and then shadow, while an enabled one is blitted from a
// memory DC. LoadImage does the resizing, since the drawing paths do not scale.
constexpr gfx::COLORREF kEmbossLight = 0xFFFFFF;

// Draws every non-transparent pixel of the image at (x, y) in one colour.
void StampImage(HDC dc, const gfx::Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, bool keyed,
                gfx::COLORREF c) {
    for (int32_t yy = 0; yy < h && yy < s.Height(); ++yy)
        for (int32_t xx = 0; xx < w && xx < s.Width(); ++xx) {
            // The top byte is masked off so that only the 24 colour bits decide whether a pixel is
            // the key.
            if (keyed && (s.GetColor(xx, yy) & 0xFFFFFF) == kIconTransparent) continue;
            dc->SetPixelV(x + xx, y + yy, c);
        }
}

}  // namespace

gfx::HBITMAP LoadImage(int id, WPARAM type, int32_t cx, int32_t cy, UINT flags) {
    (void)type;
    (void)flags;
    gfx::HBITMAP src = res::LoadResBitmap(id);
    if (!src || src->surface.Empty()) return nullptr;
    const int32_t sw = src->surface.Width(), sh = src->surface.Height();
    // Each side falls back on its own: cx 32 with cy 0 on a 16 by 16 source gives 32 by 16. Column
    // 5 then reads source column 5 * 16 / 32 = 2, and column 31 reads 15.
    const int32_t w = cx > 0 ? cx : sw, h = cy > 0 ? cy : sh;
    auto* out = new gfx::Bitmap(w, h);
    // Nearest-neighbour scaling keeps the transparent key colour exact.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            out->surface.SetColor(x, y, src->surface.GetColor(static_cast<int32_t>(int64_t{x} * sw / w),
                                                              static_cast<int32_t>(int64_t{y} * sh / h)) &
                                            0xFFFFFF);
    return out;
}

bool DrawState(HDC dc, gfx::HBRUSH brush, void* unused, LPARAM data, WPARAM len, int32_t x, int32_t y, int32_t cx,
               int32_t cy, UINT flags) {
    (void)brush;
    (void)unused;
    if (!dc) return false;
    const UINT kind = flags & 0xF;
    const bool disabled = (flags & DSS_DISABLED) != 0;
    if (kind == DST_ICON || kind == DST_BITMAP) {
        auto* bmp = reinterpret_cast<gfx::HBITMAP>(data);
        if (!bmp || bmp->surface.Empty()) return false;
        const int32_t w = cx > 0 ? cx : bmp->surface.Width(), h = cy > 0 ? cy : bmp->surface.Height();
        const bool keyed = kind == DST_ICON;
        if (disabled) {
            // The light copy lies one pixel down and right and must go first, so that the shadow
            // copy covers it and leaves a bright edge.
            StampImage(dc, bmp->surface, x + 1, y + 1, w, h, keyed, kEmbossLight);
            StampImage(dc, bmp->surface, x, y, w, h, keyed, gfx::GetSysColor(gfx::COLOR_BTNSHADOW));
            return true;
        }
        gfx::DC mem;
        gfx::HBITMAP old = mem.SelectObject(bmp);
        if (keyed) dc->TransparentBlt(x, y, w, h, &mem, 0, 0, w, h, kIconTransparent);
        else dc->BitBlt(x, y, w, h, &mem, 0, 0, gfx::SRCCOPY);
        // Deselects bmp before mem goes out of scope.
        mem.SelectObject(old);
        return true;
    }
    if (kind == DST_TEXT || kind == DST_PREFIXTEXT) {
        const char* text = reinterpret_cast<const char*>(data);
        if (!text) return false;
        // A length of 0 means the text is null-terminated and is measured here.
        const int count = len > 0 ? static_cast<int>(len) : static_cast<int>(std::strlen(text));
        const uint32_t format = gfx::DT_LEFT | gfx::DT_TOP | gfx::DT_SINGLELINE | gfx::DT_NOCLIP |
                                (kind == DST_TEXT ? gfx::DT_NOPREFIX : 0);
        const int oldMode = dc->SetBkMode(gfx::TRANSPARENT);
        const gfx::COLORREF oldColour = dc->GetTextColor();
        // A missing size becomes 4096, a box for layout only, since DT_NOCLIP lets the text run
        // past it.
        RECT r{x, y, x + (cx > 0 ? cx : 4096), y + (cy > 0 ? cy : 4096)};
        if (disabled) {
            RECT moved{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
            dc->SetTextColor(kEmbossLight);
            dc->DrawText(text, count, &moved, format);
            dc->SetTextColor(gfx::GetSysColor(gfx::COLOR_BTNSHADOW));
        }
        dc->DrawText(text, count, &r, format);
        dc->SetTextColor(oldColour);
        dc->SetBkMode(oldMode);
        return true;
    }
    return false;
}

}  // namespace plat::win
