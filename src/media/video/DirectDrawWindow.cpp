// The video overlay (see DirectDrawWindow.h).
#include "media/video/DirectDrawWindow.h"

#include <algorithm>
#include <cstring>

#include "engine/base/Kernels.h"
#include "media/video/VideoStream.h"
#include "platform/gfx/DC.h"
#include "ui/widgets/CDIB.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// YUY2 rows (top-down) back to 24-bit bottom-up rows for the scan-out.
void Yuy2ToRgb24(const std::vector<uint8_t>& yuy2, int32_t w, int32_t h, std::vector<uint8_t>* rows) {
    // YUY2 stores pixels in pairs, so an odd last column has no data and keeps the zero fill: with
    // a width of 5, two pairs are converted and the fifth column stays black.
    const int32_t stride = PackedRowBytes(w), pairs = w / 2;
    rows->assign(static_cast<size_t>(stride) * h, 0);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = yuy2.data() + static_cast<size_t>(y) * 2 * (w & ~1);
        // Source row 0 goes to the last target row, which turns the picture from top-down to
        // bottom-up.
        uint8_t* t = rows->data() + static_cast<size_t>(h - 1 - y) * stride;
        for (int32_t p = 0; p < pairs; ++p, s += 4) {
            // The four bytes are Y0 U Y1 V: both pixels share one colour pair, stored with 128 as
            // its zero.
            const int u = s[1] - 128, v = s[3] - 128;
            for (int k = 0; k < 2; ++k) {
                // Fixed-point arithmetic scaled by 256, widening luma 16..235 to 0..255. For grey
                // at Y = 235, 298 * 219 = 65262, and (65262 + 128) >> 8 = 255. The bytes are then
                // stored as blue, green, red.
                const int c = 298 * (s[2 * k] - 16);
                uint8_t* px = t + 3 * (2 * p + k);
                px[0] = ClampByte((c + 516 * u + 128) >> 8);
                px[1] = ClampByte((c - 100 * u - 208 * v + 128) >> 8);
                px[2] = ClampByte((c + 409 * v + 128) >> 8);
            }
        }
    }
}

}  // namespace

void ScalePictureNearest(const uint8_t* packed, int32_t w, int32_t h, std::vector<uint8_t>* rows) {
    const auto* hd = PackedHeader(packed);
    const int32_t sw = hd->biWidth, sh = hd->biHeight, ss = PackedRowBytes(sw), ts = PackedRowBytes(w);
    rows->assign(static_cast<size_t>(ts) * h, 0);
    const uint8_t* src = packed + 40;
    for (int32_t y = 0; y < h; ++y) {
        // Rounding down keeps the source row below sh, since y is below h; columns work the same
        // way. Going from 4 columns to 2 takes columns 0 and 2. The products are 64-bit so that
        // large sizes do not overflow.
        const uint8_t* s = src + static_cast<size_t>(static_cast<int64_t>(y) * sh / h) * ss;
        uint8_t* t = rows->data() + static_cast<size_t>(y) * ts;
        for (int32_t x = 0; x < w; ++x) std::memcpy(t + 3 * x, s + 3 * (static_cast<int64_t>(x) * sw / w), 3);
    }
}

// Also called by methods that already hold the lock, which is why the mutex is recursive.
bool CDirectDrawWindow::IsReady() const {
    std::lock_guard<std::recursive_mutex> l(lock_);
    return object_ && mode_ != 0 && !scaled_.empty() && !yuy2_.empty();
}
bool CDirectDrawWindow::IsOverlayActive() const { return IsReady() && (mode_ == 4 || mode_ == 8); }
bool CDirectDrawWindow::NeedsRepaint() const { return !IsReady() && wanted_; }

// Takes effect at the next StartDirectDraw, which copies it to the surface size; the current
// surfaces keep theirs.
void CDirectDrawWindow::SetVideoSize(int32_t width, int32_t height) {
    std::lock_guard<std::recursive_mutex> l(lock_);
    videoW_ = width > 0 ? width : 720;
    videoH_ = height > 0 ? height : 576;
}

pg::RECT CDirectDrawWindow::PictureRect() const {
    std::lock_guard<std::recursive_mutex> l(lock_);
    return picture_;
}

// The shown surface is dropped in either case. With keepBuffers the draw surface survives, so
// ShowLastPicture can bring the picture back after a restart.
void CDirectDrawWindow::ReleaseDirectDraw(bool keepBuffers) {
    std::lock_guard<std::recursive_mutex> l(lock_);
    object_ = false;
    keyPainted_ = false;
    front_.clear();
    if (!keepBuffers) {
        scaled_.clear();
        yuy2_.clear();
    }
}

int32_t CDirectDrawWindow::StartDirectDraw(int32_t mode, pw::HWND window, bool keepBuffers) {
    std::lock_guard<std::recursive_mutex> l(lock_);
    // Remembered before they are overwritten, to decide below whether the kept buffers still fit.
    const int32_t oldW = surfaceW_, oldH = surfaceH_;
    if (IsReady()) ReleaseDirectDraw(true);
    if (mode == 0) {
        ReleaseDirectDraw(false);
        mode_ = 0;
        return DD_NOT_STARTED;
    }
    mode_ = mode == -1 ? 8 : mode;
    keyPainted_ = false;
    if (mode == -1) wanted_ = true;
    if (window) target_ = window;
    keepAspect_ = true;
    // Every failure frees the buffers but sets wanted_, so NeedsRepaint reports true and the next
    // DrawPicture tries to start again.
    auto fail = [&](int32_t code) {
        ReleaseDirectDraw(false);
        wanted_ = true;
        return code;
    };
    // Only mode 8, which -1 also selects, gets past this point.
    if (mode_ != 8) return fail(DD_NOT_STARTED);
    if (!target_ || !pw::IsWindow(target_)) return fail(DD_NO_OBJECT);
    surfaceW_ = videoW_;
    surfaceH_ = videoH_;
    // Buffers of an unchanged size are reused with their contents when the caller asks for it, so
    // the last picture outlives a restart.
    if (!keepBuffers || oldW != surfaceW_ || oldH != surfaceH_ || scaled_.empty()) {
        try {
            scaled_.assign(static_cast<size_t>(PackedRowBytes(surfaceW_)) * surfaceH_, 0);
            yuy2_.assign(static_cast<size_t>(2 * (surfaceW_ & ~1)) * surfaceH_, 0);
        } catch (...) {
            return fail(DD_NO_MEMORY);
        }
    }
    object_ = true;
    pw::GetClientRect(target_, &destination_);
    UpdateOverlay();
    PaintColorKey();
    return 0;
}

int32_t CDirectDrawWindow::RestartDirectDraw() { return StartDirectDraw(-1, target_, true); }

// Takes no lock itself; its callers hold it. Has to run after each change of the client area or
// the surface size, because Present draws into picture_.
void CDirectDrawWindow::UpdateOverlay() {
    // The destination narrowed to the video's ratio and centred.
    picture_ = keepAspect_ ? FitPictureInto(surfaceW_, surfaceH_, destination_) : destination_;
}

void CDirectDrawWindow::PaintColorKey() {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!target_ || !pw::IsWindow(target_)) return;
    if (pg::HDC dc = pw::GetDC(target_)) {
        pg::HBRUSH key = pg::CreateSolidBrush(kOverlayColourKey);
        // Fills the whole client area, the picture's part included, so a Present has to follow to
        // make the picture visible again.
        dc->FillRect(&destination_, key);
        pg::DeleteObject(key);
        pw::ReleaseDC(target_, dc);
    }
    keyPainted_ = true;
    UpdateOverlay();
}

void CDirectDrawWindow::InvalidateColorKey() {
    std::lock_guard<std::recursive_mutex> l(lock_);
    keyPainted_ = false;
}

void CDirectDrawWindow::Present() {
    if (front_.empty() || !target_) return;
    std::vector<uint8_t> rows;
    Yuy2ToRgb24(front_, surfaceW_, surfaceH_, &rows);
    pg::BITMAPINFO bmi{};
    bmi.bmiHeader.biWidth = surfaceW_;
    // A positive height marks the rows as bottom-up, the order Yuy2ToRgb24 produces.
    bmi.bmiHeader.biHeight = surfaceH_;
    bmi.bmiHeader.biBitCount = 24;
    if (pg::HDC dc = pw::GetDC(target_)) {
        dc->StretchDIBits(picture_.left, picture_.top, picture_.right - picture_.left, picture_.bottom - picture_.top, 0,
                          0, surfaceW_, surfaceH_, rows.data(), &bmi, pg::DIB_RGB_COLORS, pg::SRCCOPY);
        pw::ReleaseDC(target_, dc);
    }
    // Takes the picture's area out of the window's update region, so Windows does not ask for a
    // repaint of what was just drawn.
    pw::ValidateRect(target_, &picture_);
}

int32_t CDirectDrawWindow::DrawPicture(const uint8_t* packed) {
    // An overlay that is not running is started here if one is wanted, so a caller can simply keep
    // sending pictures.
    if (!IsReady() && !(wanted_ && RestartDirectDraw() == 0)) return DD_NOT_STARTED;
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!packed) return DD_NO_PICTURE;
    const auto* h = PackedHeader(packed);
    if (h->biBitCount != 24 || h->biWidth <= 0 || h->biHeight <= 0) return DD_BAD_FORMAT;
    const uint8_t* rows = packed + 40;
    // A picture of the surface's size is converted straight from the caller's memory; scaled_ is
    // used only when the sizes differ.
    if (h->biWidth != surfaceW_ || h->biHeight != surfaceH_) {
        ScalePictureNearest(packed, surfaceW_, surfaceH_, &scaled_);
        rows = scaled_.data();
    }
    // The draw surface: a lost one is restored once.
    if (lost_) {
        lost_ = false;
        ++restores_;
    }
    ConvertRgb24ToYuy2(yuy2_.data(), rows, 2 * (surfaceW_ & ~1), PackedRowBytes(surfaceW_), surfaceW_, surfaceH_, 0);
    // Must come before Present, since the key fill would cover the new picture.
    if (!keyPainted_) PaintColorKey();
    // A copy and not a swap: the draw surface keeps the picture for SurfaceBytes and for a restart
    // that keeps its buffers.
    front_ = yuy2_;  // flip
    Present();
    return 0;
}

void CDirectDrawWindow::ShowLastPicture() {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!IsReady()) return;
    // The shown surface is empty after a restart, so the kept draw surface takes its place.
    if (front_.empty()) front_ = yuy2_;
    Present();
}

void CDirectDrawWindow::ClearPicture() {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (!IsReady()) return;
    // Black is made in RGB and converted, because zero bytes are not black in YUY2: with Y, U and
    // V all 0, Yuy2ToRgb24 gives a green of (-4768 + 39424 + 128) >> 8 = 135.
    std::fill(scaled_.begin(), scaled_.end(), 0);
    ConvertRgb24ToYuy2(yuy2_.data(), scaled_.data(), 2 * (surfaceW_ & ~1), PackedRowBytes(surfaceW_), surfaceW_,
                       surfaceH_, 0);
    front_ = yuy2_;
    Present();
}

int32_t CDirectDrawWindow::MoveDestination(int32_t, int32_t) {
    if (!IsReady()) return DD_MOVE_NOT_STARTED;
    // Client coordinates do not change when the window moves.
    return 0;
}

void CDirectDrawWindow::ResizeDestination() {
    std::lock_guard<std::recursive_mutex> l(lock_);
    // A running overlay only needs its rectangles renewed; otherwise the restart reads the client
    // area itself. Neither way presents a picture.
    if (IsOverlayActive() && target_) {
        pw::GetClientRect(target_, &destination_);
        UpdateOverlay();
    } else {
        RestartDirectDraw();
    }
}
