// The owner-drawn combo box, the knob, the link and the status line.
#include "ui/custom/SmallControls.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Shell.h"
#include "ui/widgets/ShellColours.h"
#include "ui/custom/KV_Fader.h"
#include "ui/custom/SurfaceIni.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

// ---- combo box ----

void SetComboItemMark(HWND combo, int index, int flag) {
    const int n = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
    if (index < 0 || index >= n) return;
    // The mark is one bit of the entry's item data, so the data is read first and the other bits
    // are written back unchanged.
    uintptr_t data = static_cast<uintptr_t>(pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    data = flag ? (data | kComboSelectable) : (data & ~kComboSelectable);
    pw::SendMessage(combo, pw::CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
}

int VX_ComboBox::IsItemSelectable(int index) {
    const int n = static_cast<int>(pw::SendMessage(Handle(), pw::CB_GETCOUNT, 0, 0));
    // An index past the end counts as selectable. An entry inside the list is selectable only
    // while its item data carries the mark, so one whose data is 0 cannot be chosen.
    if (index >= n) return 1;
    const uintptr_t data = static_cast<uintptr_t>(pw::SendMessage(Handle(), pw::CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    return (data & kComboSelectable) ? 1 : 0;
}

void VX_ComboBox::SetCurSel(int index) {
    // Only the first selectable index set here becomes the fallback for OnReflectedCommand. Once
    // there is one, later calls move the selection and leave the fallback alone.
    if (lastValidIndex < 0 && index >= 0 && IsItemSelectable(index)) lastValidIndex = index;
    pw::SendMessage(Handle(), pw::CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Handles the moment the user accepts an entry: a selectable one is reported to the parent and
// remembered, another one is undone when the style has bit 0x10. Other notification codes return
// false and stay unhandled.
bool VX_ComboBox::OnReflectedCommand(int code) {
    if (code != pw::CBN_SELENDOK) return false;
    lastControlId = pw::GetDlgCtrlID(Handle());
    const int cur = static_cast<int>(pw::SendMessage(Handle(), pw::CB_GETCURSEL, 0, 0));
    std::string text;
    if (cur >= 0) {
        char buf[256]{};
        pw::SendMessage(Handle(), pw::CB_GETLBTEXT, static_cast<WPARAM>(cur), reinterpret_cast<LPARAM>(buf));
        text = buf;
    }
    // The search starts at the top of the list, so among entries with the same text the first one
    // decides whether the choice is valid and is the index remembered.
    const int found = static_cast<int>(pw::SendMessage(Handle(), pw::CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                       reinterpret_cast<LPARAM>(text.c_str())));
    if (found >= 0 && IsItemSelectable(found)) {
        // The parent is told before the remembered index changes, so during this message
        // LastValidIndex() still gives the previous choice.
        if (HWND parent = pw::GetParent(Handle()))
            pw::SendMessage(parent, kMsgComboValidChoice, static_cast<WPARAM>(lastControlId), 0);
        lastValidText = text;
        lastValidIndex = found;
    } else if (style & 0x10) {
        // The remembered entry can lose its mark after it was chosen. Falling back to it would
        // then select an entry that is not allowed, so it is forgotten and the selection stays
        // where it is.
        if (found == lastValidIndex) lastValidIndex = -1;
        if (lastValidIndex >= 0) SetCurSel(lastValidIndex);
    }
    return true;
}

bool VX_ComboBox::OnReflectedDrawItem(pw::DRAWITEMSTRUCT* di) {
    if (!di || !di->hDC) return false;
    pg::HDC dc = di->hDC;
    const bool enabled = pw::IsWindowEnabled(Handle());
    if (di->itemAction & (pw::ODA_DRAWENTIRE | pw::ODA_SELECT)) {
        const int index = static_cast<int>(di->itemID);
        std::string text;
        bool selectable = true;
        // An item id of -1 means the selection field is drawn with nothing selected; the control's
        // window text is shown instead of a list entry.
        if (index >= 0 && di->itemID != static_cast<UINT>(-1)) {
            char buf[256]{};
            pw::SendMessage(Handle(), pw::CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf));
            text = buf;
            selectable = IsItemSelectable(index) != 0;
        } else {
            text = pw::GetWindowString(Handle());
        }
        COLORREF fg = (enabled && selectable) ? pg::GetSysColor(pg::COLOR_WINDOWTEXT) : pg::RGB(128, 128, 128);
        COLORREF bg = pg::GetSysColor(pg::COLOR_WINDOW);
        // An entry that cannot be chosen keeps the plain background even when it is the selected
        // one, so the highlight appears only on valid choices.
        if (selectable && enabled && (di->itemState & pw::ODS_SELECTED)) {
            fg = pg::GetSysColor(pg::COLOR_HIGHLIGHTTEXT);
            bg = pg::GetSysColor(pg::COLOR_HIGHLIGHT);
        }
        const COLORREF oldFg = dc->SetTextColor(fg), oldBg = dc->SetBkColor(bg);
        // ETO_OPAQUE fills the whole item rectangle with the background colour along with the
        // text, which also removes an earlier highlight.
        dc->ExtTextOut(di->rcItem.left + 2, di->rcItem.top + 2, pg::ETO_OPAQUE, &di->rcItem, text.c_str(),
                       static_cast<int>(text.size()), nullptr);
        dc->SetTextColor(oldFg);
        dc->SetBkColor(oldBg);
    }
    // DrawFocusRect inverts pixels, so the call made when the focus leaves erases the rectangle
    // drawn when it arrived.
    if (di->itemAction & pw::ODA_FOCUS) dc->DrawFocusRect(&di->rcItem);
    return true;
}

LRESULT VX_ComboBox::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == pw::WM_CHAR) {
        // Typing the first letter of an entry that cannot be chosen does nothing.
        const int n = static_cast<int>(pw::SendMessage(Handle(), pw::CB_GETCOUNT, 0, 0));
        const int cur = static_cast<int>(pw::SendMessage(Handle(), pw::CB_GETCURSEL, 0, 0));
        for (int k = 1; k <= n; ++k) {
            // Looks from the entry after the current one and wraps round, ending at the current
            // one. With 5 entries and entry 3 selected the order is 4, 0, 1, 2, 3; with no
            // selection (-1) it starts at 0.
            const int i = (cur + k + n) % n;
            char buf[256]{};
            pw::SendMessage(Handle(), pw::CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            if (buf[0] && std::tolower(static_cast<unsigned char>(buf[0])) == std::tolower(static_cast<int>(w))) {
                // Only the first entry with the typed letter counts. If it cannot be chosen the
                // key is swallowed, even when a later entry with that letter could be.
                if (!IsItemSelectable(i)) return 0;
                break;
            }
        }
    }
    return Default(msg, w, l);
}

// ---- knob ----

CVekKnob::CVekKnob() = default;

// Sets all values without notifying anyone. Maximum, position and default are cut to 16 bits, so
// they must fit -32768 to 32767, and the initial position is not clamped to the range here.
void CVekKnob::Setup(int id, int maxV, int defV, COLORREF f, int initial, HWND notify, int st) {
    controlId = id;
    maximum = static_cast<int16_t>(maxV);
    position = static_cast<int16_t>(initial);
    defaultValue = static_cast<int16_t>(defV);
    remembered = position;
    face = f;
    notifyWindow = notify;
    style = st;
    keepEnabled = (st & 0x100) != 0;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

void CVekKnob::SetupWithBitmap(int id, int maxV, int defV, const CBK_DIB* source, int initial, HWND notify, int st,
                               int l, int t, int r, int b) {
    // Magenta serves as the marker for a knob with a picture: Paint draws the bitmap only when the
    // face has exactly this colour.
    Setup(id, maxV, defV, pg::RGB(255, 0, 255), initial, notify, st);
    if (!source) return;
    // A rectangle without width or height stands for the whole source picture.
    if (r - l <= 0 || b - t <= 0) CopyDibRect(&bitmap, source, 0, 0, source->Width(), source->Rows());
    else CopyDibRect(&bitmap, source, l, t, r, b);
}

void CVekKnob::SetPos(int v) {
    position = static_cast<int16_t>(v);
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, true);
}

void CVekKnob::Send() {
    if (notifyWindow) pw::SendMessage(notifyWindow, kMsgVekKnobChanged, static_cast<WPARAM>(controlId), position);
}

void CVekKnob::StepBy(int delta) {
    // The inner max keeps the upper bound from falling below 0, because std::clamp needs ordered
    // bounds. With a maximum of 100, a step of 10 from 95 ends at 100.
    position = std::clamp(position + delta, 0, std::max(0, maximum));
    if (notifyWindow) Send();
    else pw::MessageBox(Handle(), "Parent==0", "", pw::MB_OK);
    pw::InvalidateRect(Handle(), nullptr, true);
}

void CVekKnob::Enable(bool on) {
    enabled = on;
    // With style bit 0x100 the window itself stays enabled and goes on receiving mouse messages;
    // the button handlers then test the enabled flag themselves.
    if (!keepEnabled) pw::EnableWindow(Handle(), on);
    pw::InvalidateRect(Handle(), nullptr, false);
    pw::UpdateWindow(Handle());
    pw::RedrawWindow(Handle(), nullptr, nullptr, pw::RDW_INVALIDATE | pw::RDW_ERASE | pw::RDW_UPDATENOW);
}

double CVekKnob::PointerAngle() const {
    // A knob without a range has its pointer at the start of the arc.
    if (maximum <= 0) return 30.0;
    const int p = std::clamp(position, 0, maximum);
    // Spreads the range over 300 degrees, measured clockwise from straight down. Position 50 of
    // 100 gives 180 degrees, which Paint draws pointing straight up.
    return p * 300.0 / maximum + 30.0;
}

void CVekKnob::Paint() {
    pw::PAINTSTRUCT ps;
    pg::HDC dc = pw::BeginPaint(Handle(), &ps);
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    const int w = c.right;
    if (face == pg::RGB(255, 0, 255)) bitmap.DrawNatural(dc, 0, 0);
    if (enabled && pw::IsWindowEnabled(Handle())) {
        const double rad = PointerAngle() * 0.017453333333333335;
        // Both centre coordinates come from the width, so the dial is taken as a square at the top
        // of the window.
        const int cx = w / 2, cy = w / 2;
        // The pointer's length: in a window 60 wide it is 24 with style bit 0x20 and 19 without.
        const int f = (style & 0x20) ? w / 2 - 6 : w / 2 - 11;
        pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 2, position == defaultValue ? pointerAtDefault : pointer);
        pg::HPEN old = dc->SelectObject(pen);
        dc->MoveTo(cx, cy);
        dc->LineTo(static_cast<int>(cx - f * std::sin(rad)), static_cast<int>(cy + f * std::cos(rad)));
        // The pen has to be out of the device context before it is deleted.
        dc->SelectObject(old);
        pg::DeleteObject(pen);
    }
    pw::EndPaint(Handle(), &ps);
}

namespace {
// The last pointer position of a drag, shared by all knobs. One pair is enough because only one
// window holds the mouse capture at a time.
int gKnobLastX = 0, gKnobLastY = 0;
}

LRESULT CVekKnob::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    const int x = pw::GET_X_LPARAM(l), y = pw::GET_Y_LPARAM(l);
    switch (msg) {
        case pw::WM_PAINT:
            Paint();
            return 0;
        case pw::WM_ERASEBKGND:
            return 1;
        case pw::WM_LBUTTONDOWN:
            if (!enabled) return 0;
            gKnobLastX = x, gKnobLastY = y;
            // Keeps the position for the double click to return to, unless the knob is within 1 of
            // its default. Otherwise the press that starts a double click on a knob at its default
            // would overwrite the value to be restored.
            if (std::abs(position - defaultValue) > 1) remembered = position;
            pw::SetCapture(Handle());
            dragging = true;
            // Phase 1 makes the first move of an angle drag place the cursor on the dial instead
            // of changing the value.
            dragPhase = 1;
            return 0;
        case pw::WM_MOUSEMOVE: {
            if (!dragging || !(w & pw::MK_LBUTTON)) return Default(msg, w, l);
            RECT c{};
            pw::GetClientRect(Handle(), &c);
            if ((style & 0x10) && maximum > 0 && IsKnobAngleDragOn()) {
                const int g = (c.bottom - c.top) / 2, r = g - 1;
                if (dragPhase == 1) {
                    const double h = static_cast<double>(position) / maximum;
                    // The inverse of the angle calculation below: a share of 0 gives 240 degrees
                    // (lower left), 0.5 gives 90 (top) and 1 gives -60 (lower right). The cursor
                    // is put there so that the value does not jump when the drag begins.
                    const double a = (4 - 5 * h) * 3.14159265358979323846 / 3;
                    POINT p{static_cast<int>(c.left + g + r * std::cos(a)), static_cast<int>(c.top + g - r * std::sin(a))};
                    pw::ClientToScreen(Handle(), &p);
                    pw::SetCursorPos(p.x, p.y);
                    dragPhase = 2;
                    return 0;
                }
                // Moving the cursor by program produces a mouse move of its own; this phase drops
                // that one move.
                if (dragPhase == 2) {
                    dragPhase = 0;
                    return 0;
                }
                const double dx = x - g - c.left, dy = y - c.top - g;
                // The angle is measured clockwise from the top, from -pi to pi. Pointing straight
                // right gives pi/2, which the next line turns into 0.3 + 0.5 = 0.8 of the range.
                double frac = (dx == 0 && dy == 0) ? 0 : std::atan2(dx, -dy);
                frac = frac * 3 / (5 * 3.14159265358979323846) + 0.5;
                const double cur = static_cast<double>(position) / maximum;
                // A jump of half the range or more is ignored, so dragging through the gap at the
                // bottom does not flip the knob from its maximum to 0.
                if (std::fabs(frac - cur) < 0.5) position = static_cast<int>(frac * maximum);
            } else {
                // Moving up or right raises the value: 3 pixels up and 2 right give 5, or 50 with
                // Ctrl. Shift takes a tenth and drops the fraction, so 25 becomes 2.
                int delta = (gKnobLastY - y) + (x - gKnobLastX);
                if (pw::GetKeyState(pw::VK_SHIFT) < 0) delta = static_cast<int>(delta * 0.1);
                else if (pw::GetKeyState(pw::VK_CONTROL) < 0) delta *= 10;
                position += delta;
            }
            gKnobLastX = x, gKnobLastY = y;
            // Either branch can leave the range (the gap at the bottom gives shares from -0.1 to
            // 1.1), so the position is clamped before it is sent.
            position = std::clamp(position, 0, std::max(0, maximum));
            Send();
            // Style bit 0x4 repaints at once during the drag; otherwise the paint waits for the
            // message queue.
            if (style & 0x4) pw::RedrawWindow(Handle(), nullptr, nullptr, pw::RDW_INVALIDATE | pw::RDW_UPDATENOW);
            else pw::InvalidateRect(Handle(), nullptr, true);
            return 0;
        }
        case pw::WM_LBUTTONUP:
            if (!enabled) return 0;
            // Cleared before the capture is released, since ReleaseCapture sends WM_CAPTURECHANGED
            // to this window straight away.
            dragging = false;
            if (pw::GetCapture() == Handle()) pw::ReleaseCapture();
            if (HWND parent = pw::GetParent(Handle())) pw::PostMessage(parent, pw::WM_LBUTTONUP, w, l);
            return 0;
        case pw::WM_CAPTURECHANGED:
            // Ends the drag also when another window takes the capture and no button release
            // arrives here.
            dragging = false;
            return Default(msg, w, l);
        case pw::WM_LBUTTONDBLCLK: {
            if (!enabled) return 0;
            RECT c{};
            pw::GetClientRect(Handle(), &c);
            const int width = c.right - c.left;
            // Only the middle half resets the knob. In a window 60 wide, a double click at x below
            // 15 or from 45 on counts as an ordinary press, so fast clicking there still starts a
            // drag.
            if (x < width / 4 || x >= width - width / 4) return WindowProc(pw::WM_LBUTTONDOWN, w, l);
            // Switches between the default and the remembered position, so a second double click
            // undoes the first.
            position = std::abs(position - defaultValue) <= 1 ? remembered : defaultValue;
            Send();
            pw::InvalidateRect(Handle(), nullptr, true);
            if (HWND parent = pw::GetParent(Handle())) pw::PostMessage(parent, pw::WM_LBUTTONDBLCLK, w, l);
            return 0;
        }
        case pw::WM_RBUTTONDOWN:
            return 0;
        case pw::WM_RBUTTONUP:
            if (HWND parent = pw::GetParent(Handle()))
                pw::SendMessage(parent, kMsgRightButtonValue, static_cast<WPARAM>(controlId), position);
            return 0;
        case kMsgForwardedWheel: {
            const int step = pw::GetKeyState(pw::VK_SHIFT) < 0 ? 1 : 10;
            // The whole parameter is read as the signed wheel movement, not the packed word of an
            // ordinary WM_MOUSEWHEEL.
            const int delta = static_cast<int>(static_cast<intptr_t>(w));
            StepBy(delta > 0 ? step : -step);
            return 1;
        }
        default:
            return Default(msg, w, l);
    }
}

// ---- link ----

CStaticUrl::CStaticUrl() {
    pg::LOGFONT lf{};
    lf.lfHeight = 14;
    lf.lfUnderline = 1;
    std::strcpy(lf.lfFaceName, "Arial");
    font = pg::CreateFontIndirect(&lf);
}

CStaticUrl::~CStaticUrl() {
    if (font) pg::DeleteObject(font);
}

void CStaticUrl::SetUrl(const char* text) {
    target = text ? text : "";
    if (Handle()) pw::SetWindowText(Handle(), target.c_str());
}

LRESULT CStaticUrl::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case pw::WM_PAINT: {
            pw::PAINTSTRUCT ps;
            pg::HDC dc = pw::BeginPaint(Handle(), &ps);
            // The display text, when set, takes the place of the window text, which SetUrl fills
            // with the target itself.
            const std::string text = display.empty() ? pw::GetWindowString(Handle()) : display;
            pg::HFONT old = font ? dc->SelectObject(font) : nullptr;
            dc->SetTextColor(pg::RGB(0, 0, 255));
            dc->SetBkMode(pg::TRANSPARENT);
            dc->TextOut(0, 0, text);
            if (old) dc->SelectObject(old);
            pw::EndPaint(Handle(), &ps);
            return 0;
        }
        case pw::WM_LBUTTONUP: {
            std::string file = target;
            // Without a target the window text is opened, cut to 1023 characters.
            if (file.empty()) {
                file = pw::GetWindowString(Handle());
                if (file.size() > 1023) file.resize(1023);
            }
            if (!pw::ShellOpen(file))
                pw::MessageBox(Handle(), "Error calling external internet functions", "", pw::MB_OK);
            return 0;
        }
        case pw::WM_SETCURSOR:
            pw::SetCursor(pw::LoadCursor(pw::IDC_HAND));
            // Returning 1 ends the cursor handling, so the default procedure does not put the
            // arrow back.
            return 1;
        default:
            return Default(msg, w, l);
    }
}

// ---- status line ----

ZN_Status::ZN_Status() = default;

void ZN_Status::SetRange(int a, int b) {
    minimum = std::min(a, b);
    maximum = std::max(a, b);
    // INT32_MIN means that no bar column can be relied on, which forces the next paint to start
    // afresh.
    lastDrawn = INT32_MIN;
}

bool ZN_Status::SetPos(int pos) {
    // A position outside the range is ignored and the old one stays; the line is redrawn and the
    // result is true either way.
    if (pos >= minimum && pos <= maximum) {
        previous = position;
        position = pos;
    }
    // Redrawn without RDW_ERASE on purpose: an erase would reset lastDrawn and turn each step into
    // a full repaint.
    if (Handle()) pw::RedrawWindow(Handle(), nullptr, nullptr, pw::RDW_INVALIDATE | pw::RDW_UPDATENOW);
    return true;
}

bool ZN_Status::SetText(const char* text) {
    if (Handle()) pw::SetWindowText(Handle(), text ? text : "");
    lastDrawn = INT32_MIN;
    if (Handle()) pw::RedrawWindow(Handle(), nullptr, nullptr, pw::RDW_INVALIDATE | pw::RDW_UPDATENOW);
    return true;
}

bool ZN_Status::Reset() {
    // The position goes back first, because SetText repaints immediately and must find an empty
    // bar.
    position = previous = minimum;
    return SetText("");
}

void ZN_Status::Paint() {
    pw::PAINTSTRUCT ps;
    pg::HDC dc = pw::BeginPaint(Handle(), &ps);
    RECT c{};
    pw::GetClientRect(Handle(), &c);
    const COLORREF oldBk = dc->SetBkColor(background), oldText = dc->SetTextColor(textColour);
    const int oldMode = dc->SetBkMode(pg::TRANSPARENT);
    int start = c.left;
    // A growing bar only gets its new columns. The test comes after BeginPaint because that call
    // may send WM_ERASEBKGND, which resets lastDrawn.
    if ((style & 1) && lastDrawn != INT32_MIN && previous < position) {
        start = lastDrawn + 1;
        lastPaintFull = false;
    } else {
        lastPaintFull = true;
        dc->FillSolidRect(&c, background);
        const std::string text = pw::GetWindowString(Handle());
        if (!text.empty()) {
            pg::HFONT old = font ? dc->SelectObject(font) : nullptr;
            const int space = dc->GetTextExtent(" ").cx, h8 = dc->GetTextExtent("8").cy;
            dc->TextOut(c.left + space, c.top + (c.bottom - c.top - h8) / 2, text);
            if (old) dc->SelectObject(old);
        }
    }
    lastPaintFirst = start;
    // The strict comparison also keeps the division below from dividing by zero.
    if (minimum < maximum && position >= minimum && position <= maximum) {
        // In a window 200 wide with the range 0 to 100, position 50 gives end 100 and fills
        // columns 0 to 99. Going on to 75 gives end 150 and adds only columns 100 to 149.
        const int end = c.left + static_cast<int>(static_cast<double>(position - minimum) / (maximum - minimum) * (c.right - c.left));
        // This mode combines the pen with what is there, so text stays readable under the bar:
        // with the default colours the grey 224 background becomes (31, 31, 224) and the blue text
        // white. A column drawn twice would return to its old colour, so each may be drawn only
        // once.
        const int oldRop = dc->SetROP2(pg::R2_NOTXORPEN);
        pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, barColour);
        pg::HPEN oldPen = dc->SelectObject(pen);
        for (int x = start; x <= end - 1; ++x) {
            dc->MoveTo(x, c.top);
            dc->LineTo(x, c.bottom);
        }
        dc->SelectObject(oldPen);
        pg::DeleteObject(pen);
        dc->SetROP2(oldRop);
        lastDrawn = end - 1;
    }
    dc->SetBkColor(oldBk);
    dc->SetTextColor(oldText);
    dc->SetBkMode(oldMode);
    pw::EndPaint(Handle(), &ps);
}

LRESULT ZN_Status::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case pw::WM_PAINT:
            Paint();
            return 0;
        case pw::WM_ERASEBKGND: {
            const LRESULT r = Default(msg, w, l);
            // The erase has wiped the bar, so the next paint must not continue from the old last
            // column.
            lastDrawn = INT32_MIN;
            pw::PostMessage(Handle(), pw::WM_PAINT, 0, 0);
            return r;
        }
        default:
            return Default(msg, w, l);
    }
}
