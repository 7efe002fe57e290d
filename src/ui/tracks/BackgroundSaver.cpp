// BackgroundSaver and the bitmap sprite it usually draws.
#include "ui/tracks/BackgroundSaver.h"

#include "platform/gfx/Objects.h"

namespace pg = plat::gfx;

// Moves a small image across a window by keeping a copy of the pixels under it. Save copies the
// area the image is about to cover into a memory bitmap, Draw blits that copy back and paints the
// image, and Restore blits it back and marks it forgotten. Save has to come before Draw for a
// given position, because Draw takes no copy itself. Neither class owns the image or bitmap handed
// to it.
BitmapSprite::BitmapSprite(pg::HBITMAP bitmap) : bitmap_(bitmap) {
    mem_ = pg::CreateCompatibleDC(nullptr);
    if (mem_ && bitmap_) old_ = mem_->SelectObject(bitmap_);
}

BitmapSprite::~BitmapSprite() {
    if (mem_) {
        // Deselecting frees the bitmap for other contexts; it can be selected into only one at a
        // time.
        if (old_) mem_->SelectObject(old_);
        pg::DeleteDC(mem_);
    }
}

int32_t BitmapSprite::Width() const {
    pg::BITMAP bm{};
    return bitmap_ && pg::GetObject(bitmap_, sizeof bm, &bm) ? bm.bmWidth : 0;
}

int32_t BitmapSprite::Height() const {
    pg::BITMAP bm{};
    return bitmap_ && pg::GetObject(bitmap_, sizeof bm, &bm) ? bm.bmHeight : 0;
}

void BitmapSprite::Draw(pg::HDC dc, int32_t x, int32_t y) {
    if (dc && mem_) dc->BitBlt(x, y, Width(), Height(), mem_, 0, 0, pg::SRCCOPY);
}

void BitmapSprite::DrawPart(pg::HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcX) {
    if (dc && mem_ && width > 0 && height > 0) dc->BitBlt(x, y, width, height, mem_, srcX, 0, pg::SRCCOPY);
}

BackgroundSaver::~BackgroundSaver() {
    if (mem_) {
        if (old_) mem_->SelectObject(old_);
        pg::DeleteDC(mem_);
    }
    if (bitmap_) pg::DeleteObject(bitmap_);
}

// The bitmap takes the image's size at the first call and keeps it; later calls do nothing.
void BackgroundSaver::Make(pg::HDC dc) {
    if (made_ || !image_) return;
    mem_ = pg::CreateCompatibleDC(dc);
    bitmap_ = pg::CreateCompatibleBitmap(dc, image_->Width(), image_->Height());
    if (mem_ && bitmap_) old_ = mem_->SelectObject(bitmap_);
    made_ = true;
}

void BackgroundSaver::Save(pg::HDC dc, int32_t x, int32_t y, int32_t left, int32_t right) {
    if (!dc || !image_) return;
    Make(dc);
    const int32_t w = image_->Width(), h = image_->Height();
    // With x 100 and a width of 11 the image spans 95 to 106; a left bound of 98 gives sx 98 and a
    // saved width of 8.
    const int32_t edge = x - w / 2, top = y - h;
    const int32_t sx = edge < left ? left : edge;
    const int32_t end = edge + w > right ? right : edge + w;
    savedX_ = sx;
    savedY_ = top;
    savedW_ = end - sx;
    if (mem_ && savedW_ > 0) mem_->BitBlt(0, 0, savedW_, h, dc, sx, top, pg::SRCCOPY);
}

void BackgroundSaver::Restore(pg::HDC dc) {
    if (savedX_ == -1) return;
    if (dc && mem_ && image_ && savedW_ > 0) dc->BitBlt(savedX_, savedY_, savedW_, image_->Height(), mem_, 0, 0, pg::SRCCOPY);
    savedX_ = -1;
}

void BackgroundSaver::Draw(pg::HDC dc, int32_t x, int32_t y, int32_t left, int32_t right) {
    if (!dc || !image_) return;
    // The saved area is copied back but kept: the next redraw's Restore still has to
    // take this marker off again (forgetting it here would leave the marker behind).
    if (made_) {
        if (savedX_ != -1 && mem_ && savedW_ > 0) dc->BitBlt(savedX_, savedY_, savedW_, image_->Height(), mem_, 0, 0, pg::SRCCOPY);
    } else {
        Make(dc);
    }
    const int32_t w = image_->Width(), h = image_->Height();
    const int32_t edge = x - w / 2, top = y - h;
    if (edge < left) {
        const int32_t end = edge + w > right ? right : edge + w;
        // The columns hidden left of the bound are skipped in the source: edge 95 and left 98
        // start the copy at column 3.
        image_->DrawPart(dc, left, top, end - left, h, left - edge);
    } else if (edge + w <= right) {
        image_->Draw(dc, edge, top);
    } else {
        image_->DrawPart(dc, edge, top, right - edge, h, 0);
    }
}
