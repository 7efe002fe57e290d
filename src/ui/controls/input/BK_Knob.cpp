// The knob.
#include "ui/controls/input/BK_Knob.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gfx/DC.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
constexpr COLORREF kMagenta = pg::RGB(255, 0, 255);
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// The knob owns this one object until destruction. SetPicture refills it instead of replacing it,
// so the other methods use it without a null test.
CBK_Knob::CBK_Knob() : picture(new CBK_DIB()) {}
CBK_Knob::~CBK_Knob() { delete picture; }

void CBK_Knob::Setup(int id, int maxValue, int ref, const CBK_DIB* src, int p, HWND notify, int st, RECT srcRect) {
    controlId = id;
    maximum = maxValue;
    reference = ref;
    remembered = pos = p;
    notifyWindow = notify;
    // Must be set before SetPicture, which reads bit 0x20 to decide whether the window takes the
    // picture's size.
    style = st;
    transparent = st & 0x1;
    colorKey = kMagenta;
    SetPicture(src, &srcRect);
}

// Mask bit 0x8 gates Setup and 0x10 the colours; without them the window is attached but those
// settings stay as they were. The dialog also becomes the notify window.
bool CBK_Knob::SetupFromSkin(HWND dialog, int id, const KnobSetup* s) {
    if (!dialog || !s) return false;
    if (!AttachFromSkin(dialog, id, s->mask, s->windowStyle, s->windowRect)) return false;
    if (s->mask & 0x8) Setup(id, s->maximum, s->reference, s->picture, s->pos, dialog, s->style, s->sourceRect);
    if (s->mask & 0x10) SetColors(s->pointerColor, s->neutralPointerColor);
    return true;
}

// A null rect keeps the previous one. A rect reaching outside src is rolled back and the old
// picture stays, while a null src empties the picture.
void CBK_Knob::SetPicture(const CBK_DIB* src, const RECT* rect) {
    RECT prev = sourceRect;
    if (rect) sourceRect = *rect;
    if (src && (sourceRect.left < 0 || sourceRect.top < 0 || sourceRect.right > src->Width() ||
                sourceRect.bottom > src->Height())) {
        sourceRect = prev;
        return;
    }
    picture->Release();
    if (src) picture->CopyFrom(src, &sourceRect);
    if ((style & 0x20) && Handle() && !picture->IsEmpty())
        pw::SetWindowPos(Handle(), nullptr, 0, 0, picture->Width(), picture->Rows(),
                         pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
}

int CBK_Knob::GetSourceRect(RECT* out) const {
    if (!out || !picture) return 0;
    *out = sourceRect;
    return 1;
}

void CBK_Knob::SetPos(int p, bool force) {
    // Compared before clamping: with maximum 100 and pos 100, a p of 150 still passes, ends at 100
    // and redraws. Nothing is posted from here.
    if (p == pos && !force) return;
    pos = std::clamp(p, 0, std::max(0, maximum));
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

void CBK_Knob::SetColors(COLORREF a, COLORREF b) {
    pointerColor = a;
    neutralPointerColor = b;
}

// Truncates toward zero, so 7.9 becomes 7, and does not clamp or post.
void CBK_Knob::SetValue(float value, unsigned, unsigned) {
    pos = static_cast<int>(value);
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

float CBK_Knob::GetValue(unsigned, unsigned) { return static_cast<float>(pos); }

void CBK_Knob::Post() {
    // Before Setup there is no notify window: nothing is posted then.
    if (notifyWindow && pw::IsWindow(notifyWindow))
        pw::PostMessage(notifyWindow, kMsgKnobChanged, static_cast<WPARAM>(controlId), static_cast<LPARAM>(pos));
}

// Angles run clockwise from straight down. With maximum 100 and the 300-degree sweep, 0 sits at 30
// degrees (lower left), 50 at 180 (top) and 100 at 330 (lower right). In a window 60 wide, 50
// gives y = 30 - 24 = 6.
POINT CBK_Knob::PointerTip(int value) const {
    RECT c{};
    if (Handle()) pw::GetClientRect(Handle(), &c);
    const int width = c.Width();
    const int v = std::clamp(value, 0, std::max(0, maximum));
    const int sweep = (style & 0x2) ? 360 : 300;
    double degrees = maximum ? static_cast<double>(sweep * v) / maximum : 0.0;
    if (!(style & 0x2)) degrees += 30;
    const double radians = degrees * 0.017453333333333335;
    const int cc = width / 2, r = cc - 6;
    return POINT{static_cast<int32_t>(cc - r * std::sin(radians)), static_cast<int32_t>(cc + r * std::cos(radians))};
}

void CBK_Knob::Paint() {
    pw::PAINTSTRUCT ps;
    HDC dc = pw::BeginPaint(Handle(), &ps);
    if (!dc) return;
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    // colorKey is 0 until Setup runs, so no picture is drawn before then.
    if (colorKey == kMagenta) {
        if (transparent) picture->DrawKeyed(dc, 0, 0);
        else picture->Draw(dc, 0, 0);
    }
    const bool enabled = !(pw::GetWindowLongPtr(Handle(), pw::GWL_STYLE) & pw::WS_DISABLED);
    if (enabled) {
        const int cc = c.Width() / 2;
        POINT tip = PointerTip(pos);
        pg::Pen pen(pg::PS_SOLID, 2, pos == reference ? neutralPointerColor : pointerColor);
        pg::HPEN old = dc->SelectObject(&pen);
        dc->MoveTo(cc, cc);
        dc->LineTo(tip.x, tip.y);
        // The old pen goes back before the local one is destroyed, since a pen must not be deleted
        // while selected.
        dc->SelectObject(old);
    }
    pw::EndPaint(Handle(), &ps);
}

void CBK_Knob::ButtonDown(POINT p) {
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    lastMouseX = p.x;
    lastMouseY = p.y;
    // Taken before the step below, and skipped within 1 of the reference, so the first press of a
    // double-click there cannot overwrite the value to return to.
    if (std::abs(pos - reference) > 1) remembered = pos;
    pos += p.x > c.Width() / 2 ? 1 : -1;
    pos = std::clamp(pos, 0, std::max(0, maximum));
    Post();
    pw::InvalidateRect(Handle(), nullptr, true);
    pw::SetCapture(Handle());
    dragging = 1;
    angleState = 1;
}

LRESULT CBK_Knob::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    // Signed extraction matters: during capture the mouse can be left of or above the window,
    // giving negative coordinates.
    const POINT pt{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)};
    switch (msg) {
        case pw::WM_PAINT: Paint(); return 0;
        case pw::WM_LBUTTONDOWN:
            ButtonDown(pt);
            return Default(msg, w, l);
        case pw::WM_MOUSEMOVE: {
            if (!dragging || !(w & pw::MK_LBUTTON)) return Default(msg, w, l);
            RECT c{};
            pw::GetClientRect(Handle(), &c);
            if (IsCircularDragEnabled() && (style & 0x10) && maximum > 0) {
                const int cc = c.Height() / 2;
                // The first move after a press puts the cursor on the pointer's current angle, so
                // the value does not jump. State 2 then swallows one move, meant for the one the
                // cursor placement causes, and state 0 tracks normally.
                if (angleState == 1) {
                    const double f = static_cast<double>(pos) / maximum;
                    const double angle = (style & 0x2) ? (3 - 4 * f) * kPi / 2 : (4 - 5 * f) * kPi / 3;
                    const int r = cc - 1;
                    POINT p{static_cast<int32_t>(c.left + cc + r * std::cos(angle)),
                            static_cast<int32_t>(c.top + cc - r * std::sin(angle))};
                    pw::ClientToScreen(Handle(), &p);
                    angleState = 2;
                    pw::SetCursorPos(p.x, p.y);
                } else if (angleState == 2) {
                    angleState = 0;
                } else {
                    const int dx = pt.x - c.left - cc, dy = pt.y - c.top - cc;
                    const double phi = (dx == 0 && dy == 0) ? 0.0 : std::atan2(static_cast<double>(dx), static_cast<double>(-dy));
                    // Here phi is clockwise from the top. In the 300-degree mode 150 degrees gives
                    // 1.0 and -150 gives 0.0; angles in the bottom gap fall outside 0 to 1 and are
                    // clamped below.
                    const double fraction = (style & 0x2) ? phi / (2 * kPi) + 0.5 : phi * 0.19098593171027442 + 0.5;
                    // Ignores leaps of half the range or more, so crossing the gap from maximum
                    // (1.0) to a fraction of -0.1 does not drop to 0. The full circle may wrap.
                    if ((style & 0x2) || std::fabs(static_cast<double>(pos) / maximum - fraction) < 0.5)
                        pos = static_cast<int>(maximum * fraction);
                }
            } else {
                // One unit per pixel, right and up counting as positive: 3 right and 2 up adds 5.
                pos += (lastMouseY - pt.y) + (pt.x - lastMouseX);
            }
            pos = std::clamp(pos, 0, std::max(0, maximum));
            Post();
            lastMouseX = pt.x;
            lastMouseY = pt.y;
            pw::InvalidateRect(Handle(), nullptr, true);
            return Default(msg, w, l);
        }
        case pw::WM_LBUTTONUP:
            if (dragging) {
                pw::ReleaseCapture();
                dragging = 0;
            }
            return Default(msg, w, l);
        case pw::WM_LBUTTONDBLCLK: {
            RECT c{};
            pw::GetClientRect(Handle(), &c);
            // Quick clicks near the sides keep stepping: at width 60, x below 15 or above 45
            // counts as another press.
            if (pt.x < c.Width() / 4 || pt.x > c.Width() * 3 / 4) {
                ButtonDown(pt);
                return Default(msg, w, l);
            }
            // Toggles between reference and remembered value. With reference 50 and pos 70, a
            // right-of-centre press makes 71 and the double-click gives 50; repeating it makes 51,
            // which is within the tolerance, and restores 70.
            pos = std::abs(pos - reference) < 2 ? remembered : reference;
            Post();
            pw::InvalidateRect(Handle(), nullptr, true);
            return Default(msg, w, l);
        }
        case pw::WM_RBUTTONDOWN: Post(); return Default(msg, w, l);
        // Paint leaves out the pointer while disabled, so a change of state needs a redraw.
        case pw::WM_ENABLE: pw::InvalidateRect(Handle(), nullptr, true); return Default(msg, w, l);
        default: return CBaseCtrl::WindowProc(msg, w, l);
    }
}
