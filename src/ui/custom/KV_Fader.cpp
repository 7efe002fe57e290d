// The bitmap fader.
#include "ui/custom/KV_Fader.h"

#include <algorithm>
#include <cmath>

#include "ui/widgets/ShellColours.h"
#include "ui/custom/CBeautyDialog.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

KV_Fader::KV_Fader() = default;
KV_Fader::~KV_Fader() = default;

// An id of 0 counts as success and leaves the slot as it was, so optional pictures need no special
// case in Create. The slot is replaced only after a full load, and a failed load keeps whatever it
// held. With its own colour scheme switched on, the program recolours the picture from light grey
// to the dialog face colour before storing it.
bool KV_Fader::LoadBitmap(std::unique_ptr<CDIB>& slot, int id) {
    if (!id) return true;
    auto dib = std::make_unique<CDIB>();
    if (!dib->LoadResource(id)) return false;
    if (ProgramOptionFlags & kOwnColourScheme) dib->AdjustColors(3, pg::RGB(192, 192, 192), DialogFaceColor);
    slot = std::move(dib);
    return true;
}

// Returns 0 as soon as a picture fails to load, but the fields set up to that point keep their new
// values. The initial position is stored without clamping, so the caller must pass one within
// 0..maxValue.
int KV_Fader::Create(int id, int maxValue, int defValue, COLORREF bar, int initialPos, HWND notify, int handleId,
                     int handleDefaultId, int backgroundId, int st, int disabledId, COLORREF barAtDefault) {
    controlId = id;
    maximum = maxValue;
    minimum = 0;
    defaultValue = defValue;
    barColour = bar;
    barColourAtDefault = barAtDefault;
    position = remembered = initialPos;
    notifyWindow = notify;
    style = st;
    horizontal = (st & 0x1) != 0;
    if (backgroundId) {
        if (!LoadBitmap(background, backgroundId)) return 0;
        // Style bit 0x80 fits the window to the background picture; position and stacking order
        // stay as they are.
        if ((st & 0x80) && Handle())
            pw::SetWindowPos(Handle(), nullptr, 0, 0, background->GetWidth(), background->GetHeight(),
                             pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    } else if (st & 0x20) {
        // Bar mode is reached only without a background picture. The window keeps its width and
        // becomes 10 pixels high.
        barMode = 1;
        RECT r{};
        if (Handle()) {
            pw::GetWindowRect(Handle(), &r);
            pw::SetWindowPos(Handle(), nullptr, 0, 0, r.right - r.left, 10,
                             pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
        }
    }
    if (!LoadBitmap(handle, handleId) || !LoadBitmap(handleDefault, handleDefaultId) ||
        !LoadBitmap(disabledOverlay, disabledId))
        return 0;
    // The handle size comes from the default-position picture, not from the ordinary one. In a
    // horizontal bar without that picture the handle is 0 wide, so travel covers the full client
    // width.
    if (handleDefault) {
        handleWidth = handleDefault->GetWidth();
        handleHeight = handleDefault->GetHeight();
    } else if (horizontal) {
        handleWidth = barMode ? 0 : 30;
        handleHeight = barMode ? 0 : 18;
    } else {
        handleWidth = 18;
        handleHeight = 40;
    }
    pageStep = 10;
    // Set last, because Paint and the mouse button cases do nothing until every picture is loaded.
    created = true;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
    return 1;
}

void KV_Fader::SetHandleSize(int w, int h) {
    handleWidth = w;
    handleHeight = h;
}

// Maps a value to the handle's centre pixel, multiplying before the integer division to keep
// precision. With travel 15..185 and maximum 100, value 50 gives 15 + 170 * 50 / 100 = 100.
// Vertical faders run upside down: with travel 20..220, value 25 gives 20 + 200 * 75 / 100 = 170.
int KV_Fader::PixelOf(int value) const {
    // An empty range would otherwise divide by zero.
    if (maximum == minimum) return travelEnd;
    if (horizontal) return travelStart + (travelEnd - travelStart) * (value - minimum) / (maximum - minimum);
    return travelStart + (travelEnd - travelStart) * (maximum - minimum - value) / (maximum - minimum);
}

// Recomputes travel, handle centre and handle rectangle from the current client size and position.
// Half a handle is kept free at each end: a 30 wide handle in a 200 wide client travels 15..185.
// SetPos and the others only change the position, so this must run before the centre or rectangle
// is used.
void KV_Fader::Geometry() {
    if (Handle()) pw::GetClientRect(Handle(), &client);
    const int L = client.left, T = client.top, R = client.right, B = client.bottom;
    if (horizontal) {
        const int half = handleWidth / 2;
        travelStart = half;
        travelEnd = (R - L) - half;
        handleCentre = PixelOf(position);
        const int r = (B - T - handleHeight) / 2;
        handleRect = {L + handleCentre - half, T + r, L + handleCentre - half + handleWidth, B - r};
    } else {
        const int half = handleHeight / 2;
        travelStart = half;
        travelEnd = (B - T) - half;
        handleCentre = PixelOf(position);
        const int r = (R - L - handleWidth) / 2;
        handleRect = {L + r, T + handleCentre - half, R - r, T + handleCentre - half + handleHeight};
    }
}

// Tests against the rectangle left by the last Geometry call. A handle thinner than 7 pixels along
// its travel gets 3 extra pixels on both sides so it can still be grabbed.
bool KV_Fader::HitTestHandle(int x, int y) const {
    RECT r = handleRect;
    if (horizontal && handleWidth < 7) r.left -= 3, r.right += 3;
    if (!horizontal && handleHeight < 7) r.top -= 3, r.bottom += 3;
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Changes the position silently, with no message to the notify window. The inner max keeps the
// clamp bounds in order even if the maximum is below the minimum.
void KV_Fader::SetPos(int value) {
    value = std::clamp(value, minimum, std::max(minimum, maximum));
    if (value == position) return;
    position = value;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

void KV_Fader::SendChange() {
    if (!notifyWindow) return;
    const UINT scroll = horizontal ? pw::WM_HSCROLL : pw::WM_VSCROLL;
    // The scroll message holds only the low 16 bits of the position, so 70000 arrives as 4464. The
    // second message carries the full integer.
    pw::SendMessage(notifyWindow, scroll, pw::MAKEWPARAM(0, static_cast<uint16_t>(position)),
                    reinterpret_cast<LPARAM>(Handle()));
    pw::SendMessage(notifyWindow, horizontal ? kMsgFaderHScroll : kMsgFaderVScroll, static_cast<WPARAM>(controlId),
                    position);
}

// Does nothing during a drag, so outside changes cannot pull the handle from under the mouse. A
// value above the maximum is dropped, not clamped as in SetPos.
void KV_Fader::SetPosNotify(int value, int notify) {
    if (dragging || value > maximum || value == position) return;
    position = value;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
    if (notify) SendChange();
}

// Clamps first, so a step of 10 from 95 with maximum 100 lands on 100. At the end of the range
// nothing changes and no message goes out.
void KV_Fader::StepBy(int delta) {
    const int v = std::clamp(position + delta, minimum, std::max(minimum, maximum));
    if (v != position) SetPosNotify(v, 1);
}

void KV_Fader::Enable(bool on) {
    enabled = on;
    if (!Handle()) return;
    pw::InvalidateRect(Handle(), nullptr, false);
    pw::UpdateWindow(Handle());
    pw::EnableWindow(Handle(), on);
    pw::RedrawWindow(Handle(), nullptr, nullptr, pw::RDW_INVALIDATE | pw::RDW_ERASE | pw::RDW_UPDATENOW);
}

void KV_Fader::SendMoveNotifications(int code) {
    if (!notifyWindow) return;
    const UINT scroll = horizontal ? pw::WM_HSCROLL : pw::WM_VSCROLL;
    pw::SendMessage(notifyWindow, scroll, pw::MAKEWPARAM(static_cast<uint16_t>(code), static_cast<uint16_t>(position)),
                    reinterpret_cast<LPARAM>(Handle()));
    pw::SendMessage(notifyWindow, horizontal ? kMsgFaderHScroll : kMsgFaderVScroll, static_cast<WPARAM>(controlId),
                    position);
}

void KV_Fader::Paint() {
    pw::PAINTSTRUCT ps;
    pg::HDC win = pw::BeginPaint(Handle(), &ps);
    if (!created) {
        // BeginPaint and EndPaint must run even with nothing to draw, or the area stays invalid
        // and WM_PAINT keeps coming.
        pw::EndPaint(Handle(), &ps);
        return;
    }
    Geometry();
    const int w = client.right - client.left, h = client.bottom - client.top;
    // Everything is drawn into a memory bitmap and copied over in one go, which avoids flicker.
    // The size is kept at 1 or more because the client area may be empty.
    pg::HDC mem = pg::CreateCompatibleDC(win);
    pg::HBITMAP bm = pg::CreateCompatibleBitmap(win, std::max(1, w), std::max(1, h));
    pg::HBITMAP old = mem->SelectObject(bm);
    if (!DialogFaceBrush) SetDialogColours();
    mem->FillSolidRect(&client, DialogFaceColor);
    if (background) {
        if (style & 0x4) background->DrawNatural(mem, 0, 0);
        else background->DrawScaled(mem, 0, 0, w, h, 0, 0, background->GetWidth(), background->GetHeight());
    }
    const int P = handleCentre;
    if (barMode && horizontal) {
        int D = PixelOf(defaultValue);
        if (D == travelStart) D = 0;
        const COLORREF frame = (P <= 1 && (style & 0x40)) ? pg::RGB(240, 13, 13) : pg::RGB(50, 50, 50);
        const int L = client.left, T = client.top, R = client.right, B = client.bottom;
        mem->FillSolidRect(L, T, R - L - 1, 1, frame);
        mem->FillSolidRect(L, B - 1, R - L - 1, 1, frame);
        mem->FillSolidRect(L, T, 1, B - T, frame);
        mem->FillSolidRect(R - 1, T, 1, B - T, frame);
        // Compares pixels, not values. In a 100 pixel bar with maximum 1000, values 500 to 509 all
        // fall on pixel 50 and so share the default colour. A colour of -1 means no special one is
        // set.
        const COLORREF fill = (P == D && barColourAtDefault != static_cast<COLORREF>(-1)) ? barColourAtDefault : barColour;
        // The fill stops just before P and the grey part starts at P, both inside the one pixel
        // frame. In a 100 wide bar with P at 40, the fill covers 1..39 and the grey 40..98.
        mem->FillSolidRect(L + 1, T + 1, std::max(0, P - L - 1), B - T - 2, fill);
        mem->FillSolidRect(std::max(L + 1, P), T + 1, std::max(0, R - 1 - std::max(L + 1, P)), B - T - 2,
                           pg::RGB(190, 190, 190));
        if (P != D && P != 0) mem->FillSolidRect(P, T, 1, B - T, pg::RGB(0, 0, 0));
    }
    if (!blink) {
        CDIB* pic = (position == defaultValue && handleDefault) ? handleDefault.get() : handle.get();
        if (pic) pic->DrawWithKey(mem, handleRect.left, handleRect.top, 255);
        if (!enabled && disabledOverlay) disabledOverlay->DrawWithKey(mem, handleRect.left, handleRect.top, 255);
    }
    win->BitBlt(0, 0, w, h, mem, 0, 0, pg::SRCCOPY);
    // The bitmap must be selected out of the memory DC before it can be deleted.
    mem->SelectObject(old);
    pg::DeleteObject(bm);
    pg::DeleteDC(mem);
    pw::EndPaint(Handle(), &ps);
}

LRESULT KV_Fader::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    const int x = pw::GET_X_LPARAM(l), y = pw::GET_Y_LPARAM(l);
    switch (msg) {
        case pw::WM_PAINT:
            Paint();
            return 0;
        case pw::WM_ERASEBKGND:
            // Reports the background as erased, since Paint covers the whole client area.
            return 1;
        case pw::WM_LBUTTONDOWN: {
            if (!created || !enabled) return 0;
            Geometry();
            if (HitTestHandle(x, y) || barMode) {
                pw::SetCapture(Handle());
                lastX = x, lastY = y;
                // The drag starts from the handle's centre and adds mouse movement, so pressing
                // off-centre or anywhere in a bar does not make the value jump.
                accumulator = handleCentre;
                dragging = true;
                return 0;
            }
            // A click beside the handle steps towards the pointer, by 1 with Shift held. For a
            // vertical fader a click below the handle lowers the value.
            const int step = (w & pw::MK_SHIFT) ? 1 : pageStep;
            const int hw = handleHeight / 2;
            if (horizontal) {
                if (x > handleCentre + hw) StepBy(step);
                else if (x < handleCentre - hw) StepBy(-step);
            } else {
                if (y > handleCentre + hw) StepBy(-step);
                else if (y < handleCentre - hw) StepBy(step);
            }
            return 0;
        }
        case pw::WM_MOUSEMOVE: {
            // The parent hears of every mouse move, dragging or not. Here x sits in the high word
            // and y in the low word; the mask keeps a negative y from spoiling x.
            if (HWND parent = pw::GetParent(Handle()))
                pw::PostMessage(parent, kMsgControlMouseMove, static_cast<WPARAM>(controlId),
                                static_cast<LPARAM>((static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) & 0xFFFF)));
            if (!dragging) return Default(msg, w, l);
            // In a horizontal bar upward movement counts too: 4 pixels right and 3 up add 7.
            double d = horizontal ? (x - lastX) + (barMode ? (lastY - y) : 0) : (y - lastY);
            lastX = x, lastY = y;
            // Shift gives fine control at a tenth of the speed. The accumulator is a double so
            // that these fractions add up across moves.
            if (w & pw::MK_SHIFT) d *= 0.1;
            accumulator += d;
            int P = static_cast<int>(accumulator), code = 0;
            // Only P is limited, not the accumulator. After overshooting by 15 pixels, the mouse
            // must come back 15 before the handle moves again. The codes tell which end of the
            // travel was passed.
            if (P > travelEnd) P = travelEnd, code = 6;
            else if (P < travelStart) P = travelStart, code = 7;
            int v;
            // Without any travel the division below would be by zero.
            if (travelEnd == travelStart) v = maximum;
            else if (horizontal)
                v = static_cast<int>(static_cast<double>(maximum - minimum) * (P - travelStart) / (travelEnd - travelStart) + minimum);
            else
                v = static_cast<int>(maximum - static_cast<double>(maximum - minimum) * (P - travelStart) / (travelEnd - travelStart));
            v = std::clamp(v, minimum, std::max(minimum, maximum));
            if (v != position) {
                position = v;
                // Style bit 0x10 repaints at once, before the notifications go out; otherwise the
                // repaint waits for the next WM_PAINT.
                if (style & 0x10) pw::RedrawWindow(Handle(), nullptr, nullptr, pw::RDW_INVALIDATE | pw::RDW_ERASE | pw::RDW_UPDATENOW);
                else pw::InvalidateRect(Handle(), nullptr, false);
            }
            // Sent for each move of the drag, even when the value stays the same.
            SendMoveNotifications(code);
            return 0;
        }
        case pw::WM_LBUTTONUP: {
            if (!dragging) return Default(msg, w, l);
            dragging = false;
            pw::ReleaseCapture();
            HWND parent = pw::GetParent(Handle());
            const UINT scroll = horizontal ? pw::WM_HSCROLL : pw::WM_VSCROLL;
            // The closing scroll message goes to the parent, while the WM_COMMAND below goes to
            // the notify window.
            if (parent) {
                pw::SendMessage(parent, scroll, pw::MAKEWPARAM(4, static_cast<uint16_t>(position)), reinterpret_cast<LPARAM>(Handle()));
                pw::PostMessage(parent, pw::WM_LBUTTONUP, w, l);
            }
            if (notifyWindow)
                pw::SendMessage(notifyWindow, pw::WM_COMMAND, pw::MAKEWPARAM(static_cast<uint16_t>(controlId), 1242),
                                reinterpret_cast<LPARAM>(Handle()));
            return 0;
        }
        case pw::WM_CAPTURECHANGED:
            // Losing the capture ends the drag at the current position without the closing
            // messages.
            dragging = false;
            return Default(msg, w, l);
        case pw::WM_LBUTTONDBLCLK: {
            if (!created || !enabled) return 0;
            Geometry();
            if (!HitTestHandle(x, y) && !barMode) return 0;
            int target;
            // Toggles between the default and the last other value. With default 50 and position
            // 80, the first double-click stores 80 and goes to 50, the next returns to 80.
            if (position == defaultValue) target = remembered;
            else remembered = position, target = defaultValue;
            SetPosNotify(target, 1);
            if (HWND parent = pw::GetParent(Handle())) pw::PostMessage(parent, pw::WM_LBUTTONDBLCLK, w, l);
            return 0;
        }
        case pw::WM_RBUTTONUP:
            if (HWND parent = pw::GetParent(Handle()))
                pw::SendMessage(parent, kMsgRightButtonValue, static_cast<WPARAM>(controlId), position);
            return 0;
        case pw::WM_KEYDOWN:
        case pw::WM_KEYUP:
            if (HWND parent = pw::GetParent(Handle()))
                if (msg == pw::WM_KEYUP || !(l & 0x40000000)) pw::SendMessage(parent, msg, w, l);
            return Default(msg, w, l);
        case pw::WM_TIMER:
            // Each timer tick flips the flag that makes Paint leave out the handle, so it blinks
            // while a timer runs.
            blink = !blink;
            pw::InvalidateRect(Handle(), nullptr, false);
            return 0;
        case kMsgForwardedWheel: {
            const int step = (pw::GetKeyState(pw::VK_SHIFT) < 0) ? 1 : 10;
            const int delta = static_cast<int>(static_cast<intptr_t>(w));
            // Only the sign of the wheel movement counts, not its size.
            if (delta > 0) StepBy(step);
            else if (delta < 0) StepBy(-step);
            return 1;
        }
        default:
            return Default(msg, w, l);
    }
}
