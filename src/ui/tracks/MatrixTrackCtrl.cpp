// The note lane and its off-screen layer.
#include "ui/tracks/MatrixTrackCtrl.h"

#include <algorithm>
#include <cmath>

namespace pg = plat::gfx;

// Draws a vertical piano keyboard into an off-screen bitmap and maps points on it back to notes.
// laneRect and the range from topKey down to bottomKey set the scale that KeyRect, KeyAt and the
// painting share; with an empty laneRect no key is hit. KeyboardClick resolves a point through
// KeyAt and passes the note to the virtual OnKeyClick, which does nothing unless overridden. The
// caller creates the layer, has it painted and then blits it.
OffscreenLayer::~OffscreenLayer() { Release(); }

void OffscreenLayer::Release() {
    if (!mem_) return;
    // GDI cannot delete a bitmap that is still selected, so the old one goes back in first.
    mem_->SelectObject(old_);
    pg::DeleteObject(bitmap_);
    pg::DeleteDC(mem_);
    mem_ = nullptr;
    bitmap_ = old_ = nullptr;
    w_ = h_ = 0;
}

bool OffscreenLayer::Create(pg::HDC dc, int width, int height) {
    // Checked before Release, so a rejected call leaves the existing layer in place.
    if (!dc || width <= 0 || height <= 0) return false;
    Release();
    mem_ = pg::CreateCompatibleDC(dc);
    bitmap_ = pg::CreateCompatibleBitmap(dc, width, height);
    old_ = mem_->SelectObject(bitmap_);
    w_ = width;
    h_ = height;
    return true;
}

void OffscreenLayer::Blit(pg::HDC dc, pg::POINT dest, const pg::RECT* src) const {
    if (!dc || !mem_) return;
    pg::RECT s = src ? *src : pg::RECT{0, 0, w_, h_};
    dc->BitBlt(dest.x, dest.y, s.right - s.left, s.bottom - s.top, mem_, s.left, s.top, pg::SRCCOPY);
}

MatrixTrackCtrl::MatrixTrackCtrl()
    : colours{pg::RGB(220, 100, 100), pg::RGB(180, 50, 50), pg::RGB(220, 220, 220), pg::RGB(10, 10, 10),
              pg::RGB(30, 30, 30),    pg::RGB(250, 250, 250), pg::RGB(15, 15, 15)} {}

void MatrixTrackCtrl::SetKeyboardRect(const pg::RECT& rect, const pg::RECT*) { laneRect = rect; }

void MatrixTrackCtrl::SetKeyboardVisibleRange(float top, float bottom) {
    topKey = top;
    bottomKey = bottom;
}

pg::RECT MatrixTrackCtrl::KeyRect(int note) const {
    const float span = topKey - bottomKey;
    const int h = laneRect.bottom - laneRect.top;
    if (span <= 0 || h <= 0) return {};
    const double perKey = h / static_cast<double>(span);
    // With topKey 64, bottomKey 32 and a height of 320 a key is 10 pixels high, and note 63 runs
    // from 0 to 10 below the lane top. Neighbours compute their shared edge alike, so rows meet
    // without gaps.
    const int top = laneRect.top + static_cast<int>(std::floor((topKey - (note + 1)) * perKey));
    const int bottom = laneRect.top + static_cast<int>(std::floor((topKey - note) * perKey));
    return {laneRect.left, top, laneRect.right, bottom};
}

int MatrixTrackCtrl::KeyAt(int y) const {
    const float span = topKey - bottomKey;
    const int h = laneRect.bottom - laneRect.top;
    if (span <= 0 || h <= 0 || y < laneRect.top || y >= laneRect.bottom) return -1;
    // The same scale in reverse: 15 pixels down gives 62.5 and so note 62.
    const int note = static_cast<int>(std::floor(topKey - (y - laneRect.top) * span / h));
    return (note >= lowestKey && note < keyCount) ? note : -1;
}

bool MatrixTrackCtrl::KeyboardClick(int keyFlags, int x, int y) {
    if (x < laneRect.left || x >= laneRect.right) return false;
    const int note = KeyAt(y);
    if (note < 0) return false;
    OnKeyClick(note, keyFlags);
    return true;
}

void MatrixTrackCtrl::PaintKeyboardInto(OffscreenLayer* layer, const pg::RECT& rect) {
    if (!layer || !layer->dc()) return;
    pg::HDC dc = layer->dc();
    const int w = rect.right - rect.left;
    dc->FillSolidRect(0, 0, layer->Width(), layer->Height(), colours[4]);
    static const bool black[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
    for (int n = std::max(lowestKey, static_cast<int>(std::floor(bottomKey)));
         n < std::min(keyCount, static_cast<int>(std::ceil(topKey)) + 1); ++n) {
        pg::RECT k = KeyRect(n);
        // The layer's origin stands for the lane's top left corner, so lane coordinates are
        // shifted by it.
        k.left -= laneRect.left, k.right -= laneRect.left, k.top -= laneRect.top, k.bottom -= laneRect.top;
        if (k.bottom <= 0 || k.top >= layer->Height()) continue;
        // selected has 128 entries and is indexed by n, so lowestKey and keyCount have to stay
        // within 0 and 128.
        const bool isBlack = black[n % 12];
        pg::COLORREF fill = selected[n] ? (isBlack ? colours[1] : colours[0]) : (isBlack ? colours[3] : colours[5]);
        dc->FillSolidRect(k.left, k.top, isBlack ? w * 2 / 3 : w, std::max(1, k.bottom - k.top), fill);
        dc->FillSolidRect(k.left, k.bottom - 1, w, 1, colours[2] == fill ? colours[6] : pg::RGB(130, 130, 130));
    }
}
