// The pads and the monitor.
#include "ui/controls/input/BK_Pads.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/Objects.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Null until CreatePictureMutex runs. PictureMutex hands out this null as it is, and
// CBK_Monitor::Paint then draws without a lock.
std::mutex* g_pictureMutex = nullptr;

// Accepts a rectangle only if it is non-empty and lies wholly inside the image. The right and
// bottom edges are exclusive, so they may equal the image size. The height goes through std::abs
// because a DIB may carry a negative, top-down height. A null or empty image fails before its size
// is read.
bool InsideImage(const CBK_DIB* image, const RECT& r) {
    return image && !image->IsEmpty() && r.left >= 0 && r.top >= 0 && r.right <= image->Width() &&
           r.bottom <= std::abs(image->Height()) && r.right > r.left && r.bottom > r.top;
}
}  // namespace

// ---- The pad base ----

CBK_PadBase::CBK_PadBase() : pen(new pg::Pen(pg::PS_SOLID, 1, pg::RGB(255, 255, 255))) {}
CBK_PadBase::~CBK_PadBase() { delete pen; }

// Changes only the mapping. The stored values and the marker stay where they are until SetValues,
// ResetToDefaults or a mouse move works them out again.
void CBK_PadBase::SetRanges(int xMinimum, int xMaximum, int yMinimum, int yMaximum) {
    xMin = xMinimum, xMax = xMaximum, yMin = yMinimum, yMax = yMaximum;
}
void CBK_PadBase::SetDefaults(int dx, int dy) { defaultX = dx, defaultY = dy; }
void CBK_PadBase::SetArea(const RECT& a) { area = a; }

// Sets the values from code. The values are stored without clamping and no Report is made, so an
// owner that calls this from its own change handler gets no message back.
void CBK_PadBase::SetValues(int vx, int vy) {
    x = vx;
    y = vy;
    point = ValuesToPoint(x, y);
    OnPointChanged();
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

void CBK_PadBase::PointToValues(POINT p, int* outX, int* outY) const {
    // A pad whose area or range was never set maps every point to the minimum.
    const int w = area.right - area.left, h = area.bottom - area.top;
    *outX = w != 0 ? xMin + (xMax - xMin) * (p.x - area.left) / w : xMin;
    *outY = h != 0 ? yMin + (yMax - yMin) * (area.bottom - p.y) / h : yMin;
}

POINT CBK_PadBase::ValuesToPoint(int vx, int vy) const {
    POINT p{area.left, area.bottom};
    // Works in double and then truncates, so turning a point into values and back can land a pixel
    // away from where it began. An empty range leaves the point on the left edge, and in the y
    // case on the bottom edge.
    if (xMax != xMin) p.x = area.left + static_cast<int>(static_cast<double>(vx - xMin) / (xMax - xMin) * (area.right - area.left));
    if (yMax != yMin)
        p.y = area.bottom - static_cast<int>(static_cast<double>(vy - yMin) / (yMax - yMin) * (area.bottom - area.top));
    return p;
}

void CBK_PadBase::ResetToDefaults() {
    x = defaultX;
    y = defaultY;
    point = ValuesToPoint(x, y);
    OnPointChanged();
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
    // Both axes are reported even when the values were already at their defaults, unlike MoveTo,
    // which reports only what changed.
    Report(true, true);
}

// The marker keeps the exact mouse point instead of being recomputed from the values, so it
// follows the mouse smoothly even when many pixels share one value. For the same reason it
// repaints even if neither value changed.
void CBK_PadBase::MoveTo(POINT p) {
    point = p;
    int nx = 0, ny = 0;
    PointToValues(p, &nx, &ny);
    const bool cx = nx != x, cy = ny != y;
    x = nx;
    y = ny;
    // Runs before Report so that a derived pad has already rebuilt its picture for the new values
    // when the owner is told.
    OnPointChanged();
    if (cx || cy) Report(cx, cy);
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

void CBK_PadBase::Paint() {
    pw::PAINTSTRUCT ps;
    pg::HDC dc = pw::BeginPaint(Handle(), &ps);
    if (!dc) return;
    if (!picture.IsEmpty()) picture.Draw(dc, 0, 0);
    // The cross centre is kept inside the area, whose right and bottom edges are exclusive.
    // std::max guards std::clamp, which needs its lower bound not to exceed the upper one, when
    // the area is still empty.
    const int px = std::clamp(static_cast<int>(point.x), static_cast<int>(area.left), std::max(area.left, area.right - 1));
    const int py = std::clamp(static_cast<int>(point.y), static_cast<int>(area.top), std::max(area.top, area.bottom - 1));
    pg::HPEN old = dc->SelectObject(pen);
    dc->MoveTo(std::max(static_cast<int>(area.left), px - 2), py);
    dc->LineTo(std::min(px + 2, static_cast<int>(area.right) - 1), py);
    dc->MoveTo(px, std::max(static_cast<int>(area.top), py - 2));
    dc->LineTo(px, std::min(py + 2, static_cast<int>(area.bottom) - 1));
    // The pen belongs to the control and outlives this DC, so the previous pen is selected back
    // before EndPaint.
    dc->SelectObject(old);
    pw::EndPaint(Handle(), &ps);
}

LRESULT CBK_PadBase::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    const POINT p{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
    switch (msg) {
        case pw::WM_LBUTTONDOWN:
            // Capture keeps the moves and the button-up coming here when the mouse leaves the
            // window during a drag.
            pw::SetCapture(Handle());
            dragging = true;
            MoveTo(p);
            return 0;
        case pw::WM_MOUSEMOVE: {
            if (!dragging) return 0;
            // With capture held the mouse can be far outside, even at negative coordinates, so the
            // drag point is held to the area first.
            POINT q{std::clamp(p.x, area.left, std::max(area.left, area.right - 1)),
                    std::clamp(p.y, area.top, std::max(area.top, area.bottom - 1))};
            // Once the mouse is past an edge the clamped point stops changing, and this test saves
            // needless blends and repaints.
            if (q.x != point.x || q.y != point.y) MoveTo(q);
            return 0;
        }
        case pw::WM_LBUTTONUP:
            dragging = false;
            // Only gives up capture that this window still holds, so another window's capture is
            // left alone.
            if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
            OnReleased();
            return 0;
        case pw::WM_LBUTTONDBLCLK: ResetToDefaults(); return 0;
        case pw::WM_PAINT: Paint(); return 0;
        case pw::WM_SIZE: {
            RECT c{};
            pw::GetClientRect(Handle(), &c);
            // The client rectangle is only a default for a pad without an area. One given through
            // SetArea, or taken from an earlier size message, survives later resizes.
            if (area.right <= area.left || area.bottom <= area.top) area = c;
            return 0;
        }
        default: return CBaseCtrl::WindowProc(msg, w, l);
    }
}

// ---- The dual-ring pad ----

void CBK_DualRingCtrl::Report(bool xChanged, bool yChanged) {
    if (!Owner()) return;
    // Each changed axis gets its own message, 0 for x and 1 for y in lParam. They are posted, so
    // the owner handles them later and should read the current values through X() and Y().
    if (xChanged) pw::PostMessage(Owner(), kMsgDualRingChanged, reinterpret_cast<WPARAM>(this), 0);
    if (yChanged) pw::PostMessage(Owner(), kMsgDualRingChanged, reinterpret_cast<WPARAM>(this), 1);
}
void CBK_DualRingCtrl::OnReleased() {
    // With spring-back on, letting go returns the pad to its defaults, which also reports both
    // axes to the owner.
    if (springBack) ResetToDefaults();
}

// A null argument keeps the earlier image or placement, so one part can be replaced alone.
void CBK_DualRingCtrl::SetImages(const CBK_DIB* bg, const CBK_DIB* fg, const RECT* placementRect) {
    if (placementRect) placement = *placementRect;
    if (bg) imageA = *bg;
    if (fg) imageB = *fg;
    fx = fy = 0;
    picture.Release();
    // This copy of the first image mainly gives the picture its size and format, as Blend then
    // overwrites the pixels. If the placement does not fit the image, the picture stays empty and
    // Blend has nothing to draw into.
    if (!imageA.IsEmpty() && InsideImage(&imageA, placement)) picture.CopyFrom(&imageA, &placement);
    point = ValuesToPoint(x, y);
    Blend();
}

bool CBK_DualRingCtrl::GetPlacement(int which, RECT* out) const {
    // Both images share one placement; which only selects the image that must be loaded. Any
    // number other than 0 or 1 fails.
    if (!out || (which == 0 ? imageA.IsEmpty() : which == 1 ? imageB.IsEmpty() : true)) return false;
    *out = placement;
    return true;
}

// Mixes the two images by the x position, then scales the third channel by the y position. It runs
// on every point change, so the products are looked up in tables instead of being computed for
// each pixel.
void CBK_DualRingCtrl::Blend() {
    fx = xMax != xMin ? static_cast<float>(x - xMin) / static_cast<float>(xMax - xMin) : 0.0f;
    fy = yMax != yMin ? static_cast<float>(y - yMin) / static_cast<float>(yMax - yMin) : 0.0f;
    if (picture.IsEmpty() || picture.BitCount() != 24) return;
    int tx[256], ty[256];
    for (int n = 0; n < 256; ++n) {
        tx[n] = static_cast<int>(std::floor(n * fx));
        // The factor runs from 0 to 2: at fy = 0.5 the channel is unchanged, and above that it
        // brightens until capped. With fy = 0.75, 100 becomes 150 and 200 is held at 255.
        ty[n] = std::min(255, static_cast<int>(std::floor(2 * n * fy)));
    }
    const bool haveBoth = imageA.BitCount() == 24 && imageB.BitCount() == 24;
    for (int r = 0; r < picture.Rows(); ++r) {
        uint8_t* out = picture.GetRow(r);
        if (!out) continue;
        const uint8_t* a = haveBoth && placement.top + r < imageA.Rows() ? imageA.GetRow(placement.top + r) : nullptr;
        const uint8_t* b = haveBoth && placement.top + r < imageB.Rows() ? imageB.GetRow(placement.top + r) : nullptr;
        for (int c = 0; c < picture.Width(); ++c) {
            const int ax = placement.left + c;
            if (!a || !b || ax >= imageA.Width() || ax >= imageB.Width()) {
                // Pixels that one of the images does not cover, or all of them when an image is
                // not 24-bit, get a uniform dark grey.
                out[3 * c] = out[3 * c + 1] = out[3 * c + 2] = 10;
                continue;
            }
            const uint8_t* pa = a + 3 * ax;
            const uint8_t* pb = b + 3 * ax;
            // This is a + b * fx - a * fx. With a = 100, b = 200 and fx = 0.5 it gives 100 + 100 -
            // 50 = 150.
            out[3 * c] = static_cast<uint8_t>(pa[0] + tx[pb[0]] - tx[pa[0]]);
            out[3 * c + 1] = static_cast<uint8_t>(pa[1] + tx[pb[1]] - tx[pa[1]]);
            // The mask keeps the mixed value a valid index into the 256-entry ty table.
            const int m = (pa[2] + tx[pb[2]] - tx[pa[2]]) & 0xFF;
            out[3 * c + 2] = static_cast<uint8_t>(ty[m]);
        }
    }
}

// ---- The colour-table pad ----

void CBK_FarbTafelCtrl::Report(bool, bool) {
    // One report for a change of x, y or both.
    if (HWND parent = Handle() ? pw::GetParent(Handle()) : nullptr)
        pw::PostMessage(parent, kMsgColorTableChanged, reinterpret_cast<WPARAM>(this), 0);
}

bool CBK_FarbTafelCtrl::SetBackground(const CBK_DIB* image, const RECT* placementRect) {
    // Without a rectangle the whole image is used. A null image gives an empty rectangle, which
    // the next test refuses, leaving the old picture and placement in place.
    RECT r = placementRect ? *placementRect : (image ? RECT{0, 0, image->Width(), std::abs(image->Height())} : RECT{});
    if (!InsideImage(image, r)) return false;
    placement = r;
    picture.Release();
    return picture.CopyFrom(image, &r);
}

bool CBK_FarbTafelCtrl::GetPlacement(RECT* out) const {
    if (!out || picture.IsEmpty()) return false;
    *out = placement;
    return true;
}

// ---- The monitor ----

void CBK_Monitor::CreatePictureMutex() {
    // The test and the creation are not guarded themselves, so this must run before other threads
    // use the mutex. Repeated calls keep the first one.
    if (!g_pictureMutex) g_pictureMutex = new std::mutex;
}
std::mutex* CBK_Monitor::PictureMutex() { return g_pictureMutex; }

bool CBK_Monitor::SetBackground(const CBK_DIB* image, const RECT* placementRect) {
    // Follows the same rule as the colour-table pad: no rectangle means the whole image, and a
    // refused one changes nothing.
    RECT r = placementRect ? *placementRect : (image ? RECT{0, 0, image->Width(), std::abs(image->Height())} : RECT{});
    if (!InsideImage(image, r)) return false;
    placement = r;
    background.Release();
    return background.CopyFrom(image, &r);
}

bool CBK_Monitor::GetPlacement(RECT* out) const {
    if (!out || background.IsEmpty()) return false;
    *out = placement;
    return true;
}

void CBK_Monitor::Paint() {
    pw::PAINTSTRUCT ps;
    pg::HDC dc = pw::BeginPaint(Handle(), &ps);
    if (!dc) return;
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    if (picturePresent) {
        // Declared empty so that it can stay unlocked when there is no mutex. Once locked, it
        // covers both reading the size and drawing, so the writer cannot change the picture in
        // between, and it is released at the end of this block.
        std::unique_lock<std::mutex> lock;
        if (g_pictureMutex) lock = std::unique_lock<std::mutex>(*g_pictureMutex);
        const int pw_ = monitored.Width(), ph = std::abs(monitored.Height());
        if (pw_ > 0 && ph > 0) {
            int w = c.Width(), h = c.Height(), x = 0, y = 0;
            // A client narrower than the picture fits the width and centres vertically: a 640 x
            // 480 picture in a 320 x 480 client is drawn 320 x 240 at y = 120. Otherwise a shorter
            // client fits the height and centres horizontally. If the client is at least as large
            // both ways, the picture fills it.
            if (c.Width() < pw_) {
                h = ph * c.Width() / pw_;
                y = (c.Height() - h) / 2;
            } else if (c.Height() < ph) {
                w = pw_ * c.Height() / ph;
                x = (c.Width() - w) / 2;
            }
            dc->SetStretchBltMode(pg::HALFTONE);
            monitored.DrawStretched(dc, x, y, w, h, 0, 0, pw_, ph);
        }
    } else if (!background.IsEmpty()) {
        background.Draw(dc, 0, 0);
    }
    pw::EndPaint(Handle(), &ps);
}

// Packs the position again as y in the high and x in the low 16 bits. The mask on x matters for
// negative positions: without it, the sign bits of x = -1 would overwrite y. Here wParam is the
// window handle, whereas the pads send the control's pointer.
void CBK_Monitor::Report(UINT msg, LPARAM l) {
    const POINT p{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
    if (Owner())
        pw::PostMessage(Owner(), msg, reinterpret_cast<WPARAM>(Handle()),
                        static_cast<LPARAM>((static_cast<uint32_t>(p.y) << 16) | (static_cast<uint32_t>(p.x) & 0xFFFF)));
}

LRESULT CBK_Monitor::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case pw::WM_LBUTTONDOWN: Report(kMsgMonitorDown, l); return 0;
        case pw::WM_LBUTTONUP: Report(kMsgMonitorUp, l); return 0;
        case pw::WM_LBUTTONDBLCLK: Report(kMsgMonitorDoubleClick, l); return 0;
        case pw::WM_RBUTTONUP: Report(kMsgMonitorRightUp, l); return 0;
        case pw::WM_PAINT: Paint(); return 0;
        default: return CBaseCtrl::WindowProc(msg, w, l);
    }
}
