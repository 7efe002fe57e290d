// Off-screen layers: creation, copies, keyed transfer, merging and output.
#include "ui/controls/BKDCLayer.h"

#include "ui/controls/BK_DIB.h"
#include "ui/controls/BK_Library.h"

namespace pg = plat::gfx;

namespace {
constexpr pg::COLORREF kMagenta = pg::RGB(255, 0, 255);

// A temporary memory context with a bitmap of the given size.
struct Scratch {
    Scratch(pg::HDC like, int32_t w, int32_t h) {
        dc = pg::CreateCompatibleDC(like);
        bm = pg::CreateCompatibleBitmap(like, w, h);
        old = dc->SelectObject(bm);
    }
    // The bitmap is selected out before it is deleted, since GDI does not delete a bitmap still
    // selected in a context.
    ~Scratch() {
        dc->SelectObject(old);
        pg::DeleteObject(bm);
        pg::DeleteDC(dc);
    }
    pg::HDC dc;
    pg::HBITMAP bm, old;
};
}  // namespace

CBKDCLayer::CBKDCLayer(pg::HDC dc, const pg::RECT& r) {
    Create(dc, r, r.Width(), r.Height());
    memoryDC->BitBlt(0, 0, r.Width(), r.Height(), dc, 0, 0, pg::SRCCOPY);
    alpha = 255;
    rect = r;
    valid = true;
}

CBKDCLayer::CBKDCLayer(pg::HDC dc, CBK_DIB picture, uint8_t a) {
    const int32_t w = picture.Width() > 0 ? picture.Width() : 0, h = picture.Rows();
    Create(dc, pg::RECT{0, 0, w, h}, w, h);
    picture.Draw(memoryDC, 0, 0);
    alpha = a;
    rect = pg::RECT{0, 0, w, h};
    valid = true;
}

CBKDCLayer::CBKDCLayer(const CBKDCLayer& o) {
    if (!o.valid) return;
    Create(o.memoryDC, o.rect, o.rect.right, o.rect.bottom);
    memoryDC->BitBlt(0, 0, o.rect.right, o.rect.bottom, o.memoryDC, 0, 0, pg::SRCCOPY);
    alpha = o.alpha;
    rect = o.rect;
    valid = true;
}

CBKDCLayer::~CBKDCLayer() { Release(); }

// Leaves valid alone: the constructors set it after the content is in, and Release ignores a layer
// whose flag is clear.
void CBKDCLayer::Create(pg::HDC dc, const pg::RECT&, int32_t width, int32_t height) {
    memoryDC = pg::CreateCompatibleDC(dc);
    savedState = memoryDC->SaveDC();
    bitmap = pg::CreateCompatibleBitmap(dc, width, height);
    oldBitmap = memoryDC->SelectObject(bitmap);
}

void CBKDCLayer::Release() {
    if (!valid) return;
    if (memoryDC) {
        memoryDC->SelectObject(oldBitmap);
        pg::DeleteDC(memoryDC);
    }
    if (bitmap) pg::DeleteObject(bitmap);
    memoryDC = nullptr;
    bitmap = nullptr;
    oldBitmap = nullptr;
    // A later Release, such as the destructor's after an explicit call, then returns at once.
    valid = false;
}

void CBKDCLayer::TransparentFrom(const CBKDCLayer& src) {
    TransparentBltFn tb = GetTransparentBltProc();
    if (!tb || !valid || !src.valid) return;
    tb(memoryDC, 0, 0, src.rect.right, src.rect.bottom, src.memoryDC, 0, 0, src.rect.right, src.rect.bottom, kMagenta);
}

// Chooses by geometry first, then by opacity. Equal rectangles with both positions at 0 are
// combined without a colour key; a source with another rectangle goes to its own x and y, and
// there magenta counts as transparent unless the source is fully opaque, which is a plain copy.
bool CBKDCLayer::BlendLayer(const CBKDCLayer& src) {
    const bool sameRect = rect == src.rect;
    if (sameRect && valid && src.valid && x == 0 && y == 0 && src.x == 0 && src.y == 0) {
        const int32_t w = rect.Width(), h = rect.Height();
        if (src.alpha == 255) return memoryDC->BitBlt(0, 0, w, h, src.memoryDC, 0, 0, pg::SRCCOPY);
        if (AlphaBlendFn ab = GetAlphaBlendProc()) {
            if (alpha == 0) return false;
            pg::BLENDFUNCTION bf{pg::AC_SRC_OVER, 0, src.alpha, 0};
            return ab(memoryDC, 0, 0, w, h, src.memoryDC, 0, 0, w, h, bf);
        }
        if (alpha == 0) return false;
        // Software path for when no alpha blend function is available; the size check keeps the
        // loop inside both surfaces.
        pg::Surface& d = bitmap->surface;
        const pg::Surface& s = src.bitmap->surface;
        if (d.Width() < w || d.Height() < h || s.Width() < w || s.Height() < h) return false;
        const double a = src.alpha / 255.0;
        for (int32_t yy = 0; yy < h; ++yy) {
            auto* dr = reinterpret_cast<uint8_t*>(d.Row(yy));
            auto* sr = reinterpret_cast<const uint8_t*>(s.Row(yy));
            // All four bytes of a pixel are mixed alike. Source alpha 128 gives a = 0.502, so
            // source 200 over 100 becomes 150.2, stored as 150.
            for (int32_t i = 0; i < 4 * w; ++i) dr[i] = static_cast<uint8_t>(a * sr[i] + (1 - a) * dr[i]);
        }
        return true;
    }
    if (sameRect || !valid || !src.valid || src.x >= rect.right || src.y >= rect.bottom) return false;
    const int32_t w = src.rect.Width(), h = src.rect.Height();
    if (src.alpha == 255) return memoryDC->BitBlt(src.x, src.y, w, h, src.memoryDC, 0, 0, pg::SRCCOPY);
    AlphaBlendFn ab = GetAlphaBlendProc();
    TransparentBltFn tb = GetTransparentBltProc();
    if (!ab || !tb) return false;
    // Both scratch bitmaps start as the covered part of this layer. The keyed copy puts the source
    // onto b except where it is magenta, so there b still equals a and the blend changes nothing;
    // elsewhere, with alpha 128, source 200 over 100 ends near 150.
    Scratch a(memoryDC, w, h), b(memoryDC, w, h);
    a.dc->BitBlt(0, 0, w, h, memoryDC, src.x, src.y, pg::SRCCOPY);
    b.dc->BitBlt(0, 0, w, h, memoryDC, src.x, src.y, pg::SRCCOPY);
    tb(b.dc, 0, 0, w, h, src.memoryDC, 0, 0, w, h, kMagenta);
    pg::BLENDFUNCTION bf{pg::AC_SRC_OVER, 0, src.alpha, 0};
    ab(a.dc, 0, 0, w, h, b.dc, 0, 0, w, h, bf);
    return memoryDC->BitBlt(src.x, src.y, w, h, a.dc, 0, 0, pg::SRCCOPY);
}

bool CBKDCLayer::CopyToDC(pg::HDC target, const pg::RECT& r) const {
    if (!valid || !target) return false;
    return target->BitBlt(r.left, r.top, r.Width(), r.Height(), memoryDC, r.left, r.top, pg::SRCCOPY);
}
