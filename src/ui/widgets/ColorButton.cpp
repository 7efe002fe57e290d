// CColorButton and CColoredFrame.
#include "ui/widgets/ColorButton.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/gfx/DC.h"
#include "platform/res/Resources.h"

using namespace plat::win;
namespace pg = plat::gfx;

namespace {
// Paints dialog buttons and frames that take over existing controls. Create attaches the window
// hook, stores the look and asks for a repaint; from then on WindowProc answers WM_PAINT. For a
// button it gathers the pushed, focus and enabled states into a DRAWITEMSTRUCT and calls the
// virtual DrawItem, so a derived button can replace the drawing alone. The static drawing helpers
// hold no state, and the frame draws its lines with one of them.
constexpr pg::COLORREF kWhite = 0xFFFFFF, kMidGrey = 0x808080, kLightGrey = 0xC0C0C0, kNearBlack = 0x010101;
}

CColorButton::~CColorButton() = default;

// The face colour goes into both face fields, so latching changes only the bevel until
// latchedFaceColour is set separately.
int CColorButton::Create(int id, HWND parent, pg::COLORREF face, pg::COLORREF text, pg::COLORREF reserved, int bevel,
                         uint8_t bitmaps, uint8_t latch) {
    if (!AttachDlgItem(parent, id)) return 0;
    const intptr_t st = GetWindowLongPtr(Handle(), GWL_STYLE);
    // The button type is a number in the low style bits, not a set of flags, so the old type is
    // masked out before BS_OWNERDRAW goes in.
    SetWindowLongPtr(Handle(), GWL_STYLE, (st & ~static_cast<intptr_t>(BS_TYPEMASK)) | BS_OWNERDRAW);
    faceColour = latchedFaceColour = face;
    textColour = text;
    reservedColour = reserved;
    bevelWidth = bevel;
    controlId = id;
    useBitmaps = bitmaps;
    latched = latch;
    InvalidateRect(Handle(), nullptr, true);
    return 1;
}

void CColorButton::FillColour(pg::HDC dc, const RECT& r, pg::COLORREF c) {
    pg::HBRUSH b = pg::CreateSolidBrush(c);
    dc->FillRect(&r, b);
    pg::DeleteObject(b);
}

// LineTo leaves out the end pixel, so callers pass a point one past the last pixel they want.
void CColorButton::DrawLine(pg::HDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, pg::COLORREF c) {
    pg::HPEN pen = pg::CreatePen(0, 1, c);
    pg::HPEN old = dc->SelectObject(pen);
    dc->MoveToEx(x1, y1, nullptr);
    dc->LineTo(x2, y2);
    dc->SelectObject(old);
    pg::DeleteObject(pen);
}

// Draws |w| nested one-pixel rings from the outside in. A negative w or latch swaps light and
// dark, so the face looks pressed in. r is a copy and shrinks by one on each side per ring.
void CColorButton::DrawBevel(pg::HDC dc, RECT r, int w, bool latch) {
    if (w == 0) return;
    const int n = std::abs(w);
    const bool sunken = w < 0 || latch;
    for (int k = 0; k < n; ++k) {
        pg::COLORREF light, dark;
        if (n == 1) {
            light = kWhite;
            dark = kMidGrey;
        } else {
            // Both shades darken towards the inside: for a width of 3, light runs 255, 223, 213
            // and dark 127, 85, 63.
            const int l = 63 / (k + 1) + 192, d = 255 / (k + 2);
            light = pg::RGB(l, l, l);
            dark = pg::RGB(d, d, d);
        }
        pg::COLORREF topLeft = sunken ? dark : light, bottomRight = sunken ? light : dark;
        if (sunken && n > 1 && k == n - 1) bottomRight = kNearBlack;
        DrawLine(dc, r.left, r.top, r.right, r.top, topLeft);
        DrawLine(dc, r.left, r.top, r.left, r.bottom, topLeft);
        DrawLine(dc, r.left + 1, r.bottom - 1, r.right, r.bottom - 1, bottomRight);
        DrawLine(dc, r.right - 1, r.top + 1, r.right - 1, r.bottom, bottomRight);
        r.left += 1;
        r.top += 1;
        r.right -= 1;
        r.bottom -= 1;
    }
}

void CColorButton::DrawCaption(pg::HDC dc, RECT r, const char* text, pg::COLORREF c) {
    const pg::COLORREF old = dc->SetTextColor(c);
    dc->SetBkMode(pg::TRANSPARENT);
    RECT m = r;
    // DT_CALCRECT only measures: m takes the size of the wrapped text and nothing is drawn.
    dc->DrawText(text, -1, &m, pg::DT_CALCRECT | pg::DT_WORDBREAK);
    // Half the spare room on each axis: an r 100 wide with text 60 wide gives dx = 20. The whole
    // rectangle is then shifted with its width kept, so the second DrawText wraps at the same
    // places as the measured one.
    const int32_t dx = ((r.right - r.left) - (m.right - m.left)) / 2;
    const int32_t dy = ((r.bottom - r.top) - (m.bottom - m.top)) / 2;
    RECT s{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    dc->DrawText(text, -1, &s, pg::DT_WORDBREAK);
    dc->SetTextColor(old);
}

// Every second pixel is set over a light grey ground, and odd rows start one pixel later, which
// makes the checkered pattern.
void CColorButton::FillChecker(pg::HDC dc, const RECT& r, pg::COLORREF c) {
    FillColour(dc, r, kLightGrey);
    for (int32_t y = 0; y < r.bottom - r.top; ++y)
        for (int32_t x = y % 2; x < r.right - r.left; x += 2) dc->SetPixelV(r.left + x, r.top + y, c);
}

// Paints in layers, so the order matters: face, bevel and caption first, then the focus or
// disabled look over them.
void CColorButton::DrawItem(DRAWITEMSTRUCT* di) {
    if (!di || !di->hDC) return;
    pg::HDC dc = di->hDC;
    RECT r = di->rcItem;
    RECT t{r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
    char caption[512] = "";
    if (Handle()) GetWindowText(Handle(), caption, sizeof caption);
    const pg::COLORREF face = latched ? latchedFaceColour : faceColour;
    FillColour(dc, r, face);
    DrawBevel(dc, r, bevelWidth, latched != 0);
    const bool disabled = (di->itemState & ODS_DISABLED) != 0;
    if (!disabled) DrawCaption(dc, t, caption, textColour);
    if (di->itemState & ODS_FOCUS) {
        dc->DrawFocusRect(&t);
        // The face is filled again to remove the unshifted caption before it is drawn one pixel
        // right and down. The fill also removes the first focus rectangle; Win32 draws that by
        // inversion, so a second one straight over it would erase it.
        if (di->itemState & ODS_SELECTED) {
            FillColour(dc, r, face);
            DrawBevel(dc, r, -1, false);
            RECT moved{t.left + 1, t.top + 1, t.right + 1, t.bottom + 1};
            DrawCaption(dc, moved, caption, textColour);
            dc->DrawFocusRect(&t);
        }
    } else if (disabled) {
        // The white copy, one pixel right and down, goes first and the grey one over it; the other
        // order would cover the grey text with the highlight.
        RECT moved{t.left + 1, t.top + 1, t.right + 1, t.bottom + 1};
        DrawCaption(dc, moved, caption, kWhite);
        DrawCaption(dc, t, caption, kMidGrey);
    }
    if (useBitmaps) {
        // The state bitmaps are resources named after the caption; this program's
        // resources are numbered, so a caption that is a number names them.
        const int base = std::atoi(caption);
        // The caption 12 asks for bitmaps 120 to 123. A caption that does not start with a number
        // gives 0, and all four flags become false.
        for (int i = 0; i < 4; ++i) bitmapLoaded[i] = base > 0 && plat::res::LoadResBitmap(base * 10 + i) != nullptr;
        if (bitmapLoaded[0] && Handle())
            SetWindowPos(Handle(), nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    }
}

LRESULT CColorButton::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    HWND h = Handle();
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (!dc) return 0;
            DRAWITEMSTRUCT di{};
            di.CtlType = 4;  // ODT_BUTTON
            di.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
            di.hwndItem = h;
            di.hDC = dc;
            GetClientRect(h, &di.rcItem);
            // The caption in the button's own font, as an owner-draw button gets it.
            pg::HFONT font = reinterpret_cast<pg::HFONT>(SendMessage(h, WM_GETFONT, 0, 0));
            pg::HFONT oldFont = font ? dc->SelectObject(font) : nullptr;
            const LRESULT state = SendMessage(h, BM_GETSTATE, 0, 0);
            if (state & BST_PUSHED) di.itemState |= ODS_SELECTED;
            if (GetFocus() == h) di.itemState |= ODS_FOCUS;
            if (!IsWindowEnabled(h)) di.itemState |= ODS_DISABLED;
            DrawItem(&di);
            // The context gets its own font back before EndPaint releases it.
            if (oldFont) dc->SelectObject(oldFont);
            EndPaint(h, &ps);
            return 0;
        }
        // The base DrawItem fills the whole client rectangle, so erasing beforehand would only add
        // flicker.
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDBLCLK:
            // A double click counts as a second click.
            if (HWND p = GetParent(h))
                SendMessage(p, WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(GetDlgCtrlID(h)), BN_CLICKED),
                            reinterpret_cast<LPARAM>(h));
            return 0;
        default: return Default(msg, w, l);
    }
}

int CColoredFrame::Create(int id, HWND parent, int s) {
    if (!AttachDlgItem(parent, id)) return 0;
    parentDialog = parent;
    style = s;
    InvalidateRect(Handle(), nullptr, true);
    return 1;
}

void CColoredFrame::Paint(pg::HDC dc) {
    RECT rc;
    GetClientRect(Handle(), &rc);
    const int32_t a = 0, b = 0, c = rc.right, d = rc.bottom;
    auto line = [dc](int32_t x1, int32_t y1, int32_t x2, int32_t y2, pg::COLORREF col) {
        CColorButton::DrawLine(dc, x1, y1, x2, y2, col);
    };
    // Exactly one look is drawn even when several bits are set: style 7 gives 2, style 5 gives 4.
    // Without any of the three bits nothing is drawn.
    const int kind = (style & 2) ? 2 : (style & 4) ? 4 : (style & 1) ? 1 : 0;
    switch (kind) {
        case 2:
            // The longer side sets the direction: a 200 x 2 control gives a horizontal line, a
            // square or taller one a vertical line.
            if (c > d) {
                line(a, b, c + 1, b, kWhite);
                line(a - 1, b - 1, c, b - 1, kNearBlack);
            } else {
                line(a, b, a, d, kWhite);
                line(a - 1, b - 1, a - 1, d, kNearBlack);
            }
            break;
        case 4:
            line(a, b + 6, c - 2, b + 6, kLightGrey);
            line(a, b + 6, a, d - 2, kLightGrey);
            line(a, d - 2, c - 2, d - 2, kLightGrey);
            line(c - 2, b + 6, c - 2, d - 1, kLightGrey);
            line(a - 1, b + 5, c - 1, b + 5, kWhite);
            line(a - 1, b + 5, a - 1, d - 1, kWhite);
            line(a - 1, d - 1, c - 1, d - 1, kMidGrey);
            line(c - 1, b + 5, c - 1, d, kMidGrey);
            line(a - 2, b + 4, c, b + 4, kLightGrey);
            line(a - 2, b + 4, a - 2, d, kLightGrey);
            line(a - 2, d, c, d, 0);
            line(c, b + 4, c, d + 1, 0);
            break;
        case 1: {
            // The top edge lies at rows 6 and 7 instead of at the control's top, which leaves room
            // for the title to straddle it.
            line(a + 1, b + 7, c - 1, b + 7, kWhite);
            line(a + 1, b + 7, a + 1, d - 2, kWhite);
            line(a, d - 1, c, d - 1, kWhite);
            line(c - 1, b + 7, c - 1, d - 1, kWhite);
            line(a, b + 6, c - 2, b + 6, kNearBlack);
            line(a, b + 6, a, d - 2, kNearBlack);
            line(a, d - 2, c - 1, d - 2, kNearBlack);
            line(c - 2, b + 6, c - 2, d - 2, kNearBlack);
            // A group box keeps its title over the top edge, on the dialog's face.
            char title[128] = {};
            GetWindowText(Handle(), title, sizeof title);
            if (title[0]) {
                const auto font = reinterpret_cast<pg::HFONT>(SendMessage(Handle(), WM_GETFONT, 0, 0));
                const pg::HFONT oldFont = font ? dc->SelectObject(font) : nullptr;
                const pg::SIZE sz = dc->GetTextExtent(title);
                // The fill interrupts the frame behind the title. Being at least 13 pixels high,
                // it covers rows 0 to 12, and so both top lines, even with a small font. It is 4
                // pixels wider than the text, which starts 2 pixels inside it.
                dc->FillSolidRect(a + 6, b, sz.cx + 4, std::max<int32_t>(sz.cy, 13), pg::GetSysColor(pg::COLOR_BTNFACE));
                dc->SetBkMode(pg::TRANSPARENT);
                dc->SetTextColor(0);
                RECT tr{a + 8, b, a + 8 + sz.cx, b + sz.cy};
                dc->DrawText(title, &tr, pg::DT_SINGLELINE | pg::DT_NOCLIP);
                if (oldFont) dc->SelectObject(oldFont);
            }
            break;
        }
        default: break;
    }
}

// WM_PAINT is not passed on to Default, so the control's own painting does not draw over the
// frame.
LRESULT CColoredFrame::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Handle(), &ps);
        if (dc) Paint(dc);
        EndPaint(Handle(), &ps);
        return 0;
    }
    return Default(msg, w, l);
}
