// The built-in Static and Button controls in the classic look.
#include <algorithm>

#include "platform/win/controls/Controls.h"
#include "platform/win/windows/WinInternal.h"

namespace plat::win {

using namespace detail;

namespace {
// Asks the parent for the control's colours by sending msg with the DC in wParam and the control
// in lParam; with no parent, DefWindowProc answers. The parent may set the text colour on dc while
// handling it, so callers read GetTextColor after this call. A null result means no background
// fill.
HBRUSH ControlBrush(HWND h, HDC dc, UINT msg) {
    HWND parent = GetParent(h);
    LRESULT b = parent ? SendMessage(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h))
                       : DefWindowProc(h, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(h));
    return reinterpret_cast<HBRUSH>(b);
}

// Sends WM_COMMAND with the control id in the low word and code in the high word. SendMessage
// returns after the parent's handler has run, and that handler may change or destroy the control,
// so callers do not touch the record afterwards.
void Notify(HWND h, uint16_t code) {
    HWND parent = GetParent(h);
    if (parent) SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(GetDlgCtrlID(h)), code), reinterpret_cast<LPARAM>(h));
}

// Text of a disabled control: embossed in highlight and shadow.
void DrawControlText(HDC dc, const std::string& text, RECT r, uint32_t fmt, bool enabled, COLORREF color) {
    // Transparent mode keeps the second pass of disabled text from erasing the first.
    dc->SetBkMode(gfx::TRANSPARENT);
    if (enabled) {
        dc->SetTextColor(color);
        dc->DrawText(text, &r, fmt);
        return;
    }
    // The highlight copy goes down first, one pixel right and below, and the shadow copy covers it
    // at the true position; the reverse order would put the highlight on top. The color argument
    // plays no part here.
    RECT o = r;
    gfx::OffsetRect(&o, 1, 1);
    dc->SetTextColor(gfx::GetSysColor(gfx::COLOR_BTNHIGHLIGHT));
    dc->DrawText(text, &o, fmt);
    dc->SetTextColor(gfx::GetSysColor(gfx::COLOR_BTNSHADOW));
    dc->DrawText(text, &r, fmt);
}

// Falls back to the stock system font while no font is set, which is also the state after
// WM_SETFONT with a null handle.
HFONT ControlFont(WindowRec* r) {
    return r->font ? r->font : static_cast<HFONT>(gfx::GetStockObject(gfx::SYSTEM_FONT));
}

// ---- Static ----

void PaintStatic(HWND h, HDC dc) {
    WindowRec* r = Rec(h);
    RECT c;
    GetClientRect(h, &c);
    uint32_t type = r->style & SS_TYPEMASK;
    bool enabled = IsWindowEnabled(h);
    // The parent draws the whole control. This returns before a font is selected, so there is
    // nothing to restore.
    if (type == SS_OWNERDRAW) {
        DRAWITEMSTRUCT di{ODT_STATIC, static_cast<UINT>(r->id), 0, ODA_DRAWENTIRE, enabled ? 0u : ODS_DISABLED, h, dc, c, 0};
        if (HWND p = GetParent(h)) SendMessage(p, WM_DRAWITEM, static_cast<WPARAM>(r->id), reinterpret_cast<LPARAM>(&di));
        return;
    }
    if (type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT || type == SS_ETCHEDFRAME) {
        RECT e = c;
        uint32_t flags = type == SS_ETCHEDHORZ ? gfx::BF_TOP : type == SS_ETCHEDVERT ? gfx::BF_LEFT : gfx::BF_RECT;
        dc->DrawEdge(&e, gfx::EDGE_ETCHED, flags);
        return;
    }
    // Both range tests rely on the numbering of the styles: the three filled rectangles come
    // first, then the three frames in the same order of colours.
    if (type >= SS_BLACKRECT && type <= SS_WHITEFRAME) {
        int color = (type == SS_BLACKRECT || type == SS_BLACKFRAME)  ? gfx::COLOR_WINDOWFRAME
                    : (type == SS_GRAYRECT || type == SS_GRAYFRAME) ? gfx::COLOR_BTNSHADOW
                                                                    : gfx::COLOR_BTNHIGHLIGHT;
        if (type <= SS_WHITERECT) dc->FillRect(&c, gfx::GetSysColorBrush(color));
        else dc->FrameRect(&c, gfx::GetSysColorBrush(color));
        return;
    }
    // The font is selected before the parent is asked for colours, so its handler sees the DC with
    // the control's font. Both exits below put the old font back.
    HFONT old = dc->SelectObject(ControlFont(r));
    HBRUSH bg = ControlBrush(h, dc, WM_CTLCOLORSTATIC);
    if (bg) dc->FillRect(&c, bg);
    // The edge has to follow the fill, which covers the full client area and would paint over it.
    if (r->style & SS_SUNKEN) {
        RECT e = c;
        dc->DrawEdge(&e, gfx::BDR_SUNKENOUTER, gfx::BF_RECT);
    }
    if (type == SS_ICON || type == SS_BITMAP) {
        if (r->ctlImage) DrawControlImage(dc, r->ctlImage, c, type == SS_ICON, enabled);
        dc->SelectObject(old);
        return;
    }
    // Left, centred and right text wraps at words; the remaining types that get here stay on one
    // line.
    uint32_t fmt = gfx::DT_EXPANDTABS;
    if (type == SS_CENTER) fmt |= gfx::DT_CENTER | gfx::DT_WORDBREAK;
    else if (type == SS_RIGHT) fmt |= gfx::DT_RIGHT | gfx::DT_WORDBREAK;
    else if (type == SS_LEFT) fmt |= gfx::DT_WORDBREAK;
    else fmt |= gfx::DT_SINGLELINE;
    if (r->style & SS_NOPREFIX) fmt |= gfx::DT_NOPREFIX;
    // Vertical centring works on single-line text only, so the word break is taken out again.
    // SS_CENTER with SS_CENTERIMAGE ends up as expand tabs, centre, single line and vertical
    // centre.
    if (r->style & SS_CENTERIMAGE) fmt = (fmt & ~gfx::DT_WORDBREAK) | gfx::DT_SINGLELINE | gfx::DT_VCENTER;
    uint32_t ell = r->style & SS_ELLIPSISMASK;
    if (ell == SS_ENDELLIPSIS) fmt |= gfx::DT_END_ELLIPSIS;
    else if (ell == SS_PATHELLIPSIS) fmt |= gfx::DT_PATH_ELLIPSIS;
    else if (ell == SS_WORDELLIPSIS) fmt |= gfx::DT_WORD_ELLIPSIS;
    // Read after WM_CTLCOLORSTATIC, so it holds a colour the parent may have chosen. The enabled
    // branch needs no SetTextColor because the DC already has it.
    COLORREF tc = dc->GetTextColor();
    if (enabled) {
        dc->SetBkMode(gfx::TRANSPARENT);
        dc->DrawText(r->text, &c, fmt);
    } else {
        DrawControlText(dc, r->text, c, fmt, false, tc);
    }
    dc->SelectObject(old);
}

LRESULT StaticProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc) PaintStatic(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        // Reports the erase as done. Text and image statics fill their background in PaintStatic
        // with the parent's brush, so erasing here as well would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_NCHITTEST:
            // Without SS_NOTIFY the static lets the mouse through to the window beneath it, so
            // clicks on a label reach whatever it lies on.
            if (!(r->style & SS_NOTIFY)) return HTTRANSPARENT;
            return DefWindowProc(h, msg, w, l);
        case WM_LBUTTONDOWN:
            if (r->style & SS_NOTIFY) Notify(h, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (r->style & SS_NOTIFY) Notify(h, STN_DBLCLK);
            return 0;
        case WM_SETTEXT: {
            // The default handler stores the new text first; the repaint then shows it.
            LRESULT res = DefWindowProc(h, msg, w, l);
            InvalidateRect(h, nullptr, true);
            return res;
        }
        case WM_ENABLE: InvalidateRect(h, nullptr, true); return 0;
        case WM_GETDLGCODE: return DLGC_STATIC;
        // Swaps the image and hands back the previous one. Neither is freed here, so ownership
        // stays with the sender. The image kind in wParam is not consulted: painting goes by the
        // SS_ICON or SS_BITMAP style.
        case STM_SETIMAGE: {
            void* prev = r->ctlImage;
            r->ctlImage = reinterpret_cast<void*>(l);
            InvalidateRect(h, nullptr, true);
            return reinterpret_cast<LRESULT>(prev);
        }
        case STM_GETIMAGE: return reinterpret_cast<LRESULT>(r->ctlImage);
        case WM_SETFONT:
            // Keeps the handle itself, which each later paint selects, so the font must outlive
            // its use by the control.
            r->font = reinterpret_cast<HFONT>(w);
            if (l) InvalidateRect(h, nullptr, true);
            return 0;
        default: return DefWindowProc(h, msg, w, l);
    }
}

// ---- Button ----

uint32_t ButtonType(const WindowRec* r) { return r->style & BS_TYPEMASK; }
// Owner-drawn buttons count as push buttons here, so they take part in the default-button focus
// rules although LooksDefault gives them no frame.
bool IsPushType(uint32_t t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_OWNERDRAW; }

// A push button in a dialog looks like the default button when it has the
// focus, or when it is the default and no other push button has the focus.
bool LooksDefault(HWND h) {
    WindowRec* r = Rec(h);
    uint32_t t = ButtonType(r);
    if (!IsPushType(t) || t == BS_OWNERDRAW) return false;
    HWND f = GetFocus();
    if (f == h) return true;
    WindowRec* fr = Rec(f);
    // Focus on another push button of the same parent takes the default look away. With OK as
    // default, focusing Cancel moves the frame to Cancel; focusing an edit field gives it back to
    // OK.
    bool otherPushFocused = fr && fr->cls == r->cls && IsPushType(ButtonType(fr)) && fr->parent == r->parent;
    return t == BS_DEFPUSHBUTTON && !otherPushFocused;
}

// Repaints the other push buttons of the same parent, since LooksDefault depends on which window
// has the focus. ButtonProc calls it on both gaining and losing the focus.
void InvalidatePushSiblings(HWND h) {
    WindowRec* r = Rec(h);
    if (!r || !r->parent) return;
    for (HWND k : Rec(r->parent)->children) {
        WindowRec* kr = Rec(k);
        if (kr && kr->cls == r->cls && IsPushType(ButtonType(kr)) && k != h) InvalidateRect(k, nullptr, true);
    }
}

// Draws the 13 x 13 mark of a check box or radio button. A non-zero check draws the mark; for
// check boxes BST_INDETERMINATE gives a grey tick on a button-coloured field. A pressed or
// disabled box also loses its window-coloured field.
void DrawCheckBox(HDC dc, RECT box, uint32_t check, bool pushed, bool enabled, bool radio) {
    if (radio) {
        gfx::Pen shadow(gfx::PS_SOLID, 1, gfx::GetSysColor(gfx::COLOR_BTNSHADOW));
        gfx::Brush fill(gfx::GetSysColor(pushed || !enabled ? gfx::COLOR_BTNFACE : gfx::COLOR_WINDOW));
        gfx::HPEN op = dc->SelectObject(&shadow);
        gfx::HBRUSH ob = dc->SelectObject(&fill);
        dc->Ellipse(box.left, box.top, box.right, box.bottom);
        if (check) {
            gfx::Brush dot(gfx::GetSysColor(enabled ? gfx::COLOR_WINDOWTEXT : gfx::COLOR_GRAYTEXT));
            gfx::Pen np(gfx::PS_NULL, 1, 0);
            dc->SelectObject(&dot);
            dc->SelectObject(&np);
            // In a box at 0,0 to 13,13 the dot's ellipse is bounded by 4,4 and 10,10, the right
            // and bottom sides being exclusive.
            dc->Ellipse(box.left + 4, box.top + 4, box.right - 3, box.bottom - 3);
        }
        dc->SelectObject(op);
        dc->SelectObject(ob);
        return;
    }
    RECT b = box;
    // BF_ADJUST shrinks b to the area inside the two-pixel edge, so the fill leaves the edge
    // intact. A box at 0,0 to 13,13 leaves 2,2 to 11,11.
    dc->DrawEdge(&b, gfx::EDGE_SUNKEN, gfx::BF_RECT | gfx::BF_ADJUST);
    dc->FillRect(&b, gfx::GetSysColorBrush(pushed || !enabled || check == BST_INDETERMINATE ? gfx::COLOR_BTNFACE : gfx::COLOR_WINDOW));
    if (check) {
        COLORREF c = gfx::GetSysColor(enabled && check != BST_INDETERMINATE ? gfx::COLOR_WINDOWTEXT : gfx::COLOR_GRAYTEXT);
        // A 7 x 7 tick, three pixels thick.
        static const int32_t kRows[7] = {2, 3, 4, 3, 2, 1, 0};
        // Each column i starts at kRows[i] and runs three pixels down. For a box at 0,0 the tick
        // covers x 4 to 10 and y 3 to 9: it goes down to its lowest point at the third column,
        // then rises to the right.
        int32_t x = b.left + 2, y = b.top + 1;
        for (int i = 0; i < 7; ++i)
            for (int t = 0; t < 3; ++t) dc->SetPixelV(x + i, y + kRows[i] + t, c);
    }
}

// A button's text, centred vertically: on one line, or with BS_MULTILINE on the
// lines its line breaks (and the width) make.
void DrawButtonText(HDC dc, WindowRec* r, RECT tr, uint32_t align, bool enabled, COLORREF color) {
    if (!(r->style & BS_MULTILINE)) {
        DrawControlText(dc, r->text, tr, align | gfx::DT_VCENTER | gfx::DT_SINGLELINE, enabled, color);
        return;
    }
    // DT_VCENTER does not work on wrapped text, so the text is measured in a copy and the top is
    // moved by hand. Measuring and drawing must share align and the word break, or the lines could
    // differ.
    RECT calc = tr;
    dc->DrawText(r->text, &calc, align | gfx::DT_WORDBREAK | gfx::DT_CALCRECT);
    const int32_t height = calc.bottom - calc.top;
    // Text 26 high in a rectangle 40 high starts 7 pixels lower. Text taller than the rectangle
    // keeps the original top and does not move above it.
    tr.top += std::max<int32_t>(0, (tr.bottom - tr.top - height) / 2);
    DrawControlText(dc, r->text, tr, align | gfx::DT_WORDBREAK, enabled, color);
}

// Handles owner-drawn buttons, push and push-like buttons, group boxes, and then check boxes and
// radio buttons. The first three return early, so each path restores the old font itself.
void PaintButton(HWND h, HDC dc) {
    WindowRec* r = Rec(h);
    RECT c;
    GetClientRect(h, &c);
    uint32_t t = ButtonType(r);
    bool enabled = IsWindowEnabled(h);
    bool focused = GetFocus() == h;
    HFONT old = dc->SelectObject(ControlFont(r));
    if (t == BS_OWNERDRAW) {
        // Here the control's font is already selected when the parent gets WM_DRAWITEM, unlike for
        // an owner-drawn static.
        UINT state = (r->ctlPushed ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED) | (focused ? ODS_FOCUS : 0);
        DRAWITEMSTRUCT di{ODT_BUTTON, static_cast<UINT>(r->id), 0, ODA_DRAWENTIRE, state, h, dc, c, 0};
        if (HWND p = GetParent(h)) SendMessage(p, WM_DRAWITEM, static_cast<WPARAM>(r->id), reinterpret_cast<LPARAM>(&di));
        dc->SelectObject(old);
        return;
    }
    // A push-like check box or radio button looks like a push button, down while checked.
    const bool pushLike = (r->style & BS_PUSHLIKE) && t != BS_GROUPBOX && !IsPushType(t);
    if (IsPushType(t) || pushLike) {
        // Pressed and checked both lower the button, but the branches below draw them differently:
        // a pressed button gets a flat shadow frame, a checked one a sunken two-pixel edge.
        const bool down = r->ctlPushed || (pushLike && r->ctlCheck);
        RECT b = c;
        // The default frame takes the outermost pixel, and the bevel moves in by one. Push-like
        // check boxes and radio buttons do not get it, because LooksDefault tests the real type.
        if (LooksDefault(h)) {
            dc->FrameRect(&b, gfx::GetSysColorBrush(gfx::COLOR_WINDOWFRAME));
            gfx::InflateRect(&b, -1, -1);
        }
        if (down && !r->ctlPushed) {
            // A checked push-like button stays sunken with a lighter face, so that the
            // chosen one of a row of mode buttons stands out.
            dc->Draw3dRect(&b, gfx::GetSysColor(gfx::COLOR_BTNSHADOW), gfx::GetSysColor(gfx::COLOR_BTNHIGHLIGHT));
            gfx::InflateRect(&b, -1, -1);
            dc->Draw3dRect(&b, gfx::GetSysColor(gfx::COLOR_3DDKSHADOW), gfx::GetSysColor(gfx::COLOR_3DLIGHT));
            gfx::InflateRect(&b, -1, -1);
            dc->FillRect(&b, gfx::GetSysColorBrush(gfx::COLOR_3DLIGHT));
        } else if (down) {
            dc->FrameRect(&b, gfx::GetSysColorBrush(gfx::COLOR_BTNSHADOW));
            gfx::InflateRect(&b, -1, -1);
            dc->FillRect(&b, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
        } else {
            dc->Draw3dRect(&b, gfx::GetSysColor(gfx::COLOR_BTNHIGHLIGHT), gfx::GetSysColor(gfx::COLOR_3DDKSHADOW));
            gfx::InflateRect(&b, -1, -1);
            dc->Draw3dRect(&b, gfx::GetSysColor(gfx::COLOR_3DLIGHT), gfx::GetSysColor(gfx::COLOR_BTNSHADOW));
            gfx::InflateRect(&b, -1, -1);
            dc->FillRect(&b, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
        }
        // The label is placed in the full client area rather than in b, so it does not shift when
        // the default frame comes or goes. Only the lowered state moves it, by one pixel each way.
        RECT tr = c;
        if (down) gfx::OffsetRect(&tr, 1, 1);
        // An image replaces the text only when the style bit and an image are both present;
        // otherwise the text is drawn.
        if ((r->style & (BS_BITMAP | BS_ICON)) && r->ctlImage)
            DrawControlImage(dc, r->ctlImage, tr, (r->style & BS_ICON) != 0, enabled);
        else
            DrawButtonText(dc, r, tr, gfx::DT_CENTER, enabled, gfx::GetSysColor(gfx::COLOR_BTNTEXT));
        if (focused) {
            RECT f = c;
            gfx::InflateRect(&f, -4, -4);
            dc->DrawFocusRect(&f);
        }
        dc->SelectObject(old);
        return;
    }
    // Push buttons have returned by now, so the parent is asked for colours just for group boxes,
    // check boxes and radio buttons. The text colour must be read after this message.
    HBRUSH bg = ControlBrush(h, dc, WM_CTLCOLORBTN);
    // A group box leaves its inside to the controls it frames.
    if (bg && t != BS_GROUPBOX) dc->FillRect(&c, bg);
    COLORREF textColor = dc->GetTextColor();
    gfx::TEXTMETRIC tm;
    dc->GetTextMetrics(&tm);
    if (t == BS_GROUPBOX) {
        RECT frame = c;
        // Lowers the top line to half the text height, so that it runs through the middle of the
        // caption.
        frame.top += tm.tmHeight / 2;
        dc->DrawEdge(&frame, gfx::EDGE_ETCHED, gfx::BF_RECT);
        if (!r->text.empty()) {
            SIZE sz = dc->GetTextExtent(r->text);
            // The caption's background breaks the frame line, with two pixels to spare on each
            // side. A caption 50 wide clears x 8 to 62 and draws its text from 10 to 60. With a
            // null brush the line is not cleared.
            RECT tr{c.left + 8, c.top, c.left + 8 + sz.cx + 4, c.top + tm.tmHeight};
            if (bg) dc->FillRect(&tr, bg);
            tr.left += 2;
            DrawControlText(dc, r->text, tr, gfx::DT_SINGLELINE | gfx::DT_LEFT, enabled, textColor);
        }
        dc->SelectObject(old);
        return;
    }
    bool radio = t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
    // Centres the 13-pixel box: a client height of 21 gives cy 4, so the box spans 4 to 17. The
    // label starts at 17, four pixels after the box.
    int32_t cy = (c.bottom - c.top - 13) / 2;
    RECT box{c.left, c.top + cy, c.left + 13, c.top + cy + 13};
    DrawCheckBox(dc, box, r->ctlCheck, r->ctlPushed, enabled, radio);
    RECT tr{c.left + 17, c.top, c.right, c.bottom};
    DrawButtonText(dc, r, tr, gfx::DT_LEFT, enabled, textColor);
    if (focused && !r->text.empty()) {
        RECT calc = tr;
        dc->DrawText(r->text, &calc, gfx::DT_LEFT | gfx::DT_SINGLELINE | gfx::DT_CALCRECT);
        int32_t th = calc.bottom - calc.top;
        // The focus rectangle stands one pixel outside the measured text. With a client height of
        // 20 and text 16 high it runs from 1 to 19. A button without text gets none.
        RECT f{tr.left - 1, c.top + (c.bottom - c.top - th) / 2 - 1, tr.left + (calc.right - calc.left) + 1,
               c.top + (c.bottom - c.top - th) / 2 + th + 1};
        dc->DrawFocusRect(&f);
    }
    dc->SelectObject(old);
}

// Performs a completed click: the automatic types update their check, then the button is repainted
// and the parent notified. The check changes first, so a parent that asks with BM_GETCHECK in its
// handler gets the new value. Other types keep their check, which is left to the parent.
void Click(HWND h) {
    WindowRec* r = Rec(h);
    if (!r) return;
    uint32_t t = ButtonType(r);
    // A set check of either kind goes to unchecked. The three-state type cycles 0, 1, 2 and back
    // to 0.
    if (t == BS_AUTOCHECKBOX) r->ctlCheck = r->ctlCheck ? BST_UNCHECKED : BST_CHECKED;
    else if (t == BS_AUTO3STATE) r->ctlCheck = (r->ctlCheck + 1) % 3;
    else if (t == BS_AUTORADIOBUTTON) {
        r->ctlCheck = BST_CHECKED;
        HWND dlg = r->parent;
        if (dlg) {
            // The group walk visits the members that can take the focus.  A clicked button that
            // cannot (hidden or disabled) is never met again, so the walk also ends when it comes
            // back to the first member it gave: one full cycle.
            HWND first = GetNextDlgGroupItem(dlg, h, false);
            // With A, B and C in a group and B clicked, the walk visits C and A and stops at B.
            // Only automatic radio buttons are cleared, so other controls in the group keep their
            // state. A null item also ends it.
            for (HWND k = first; k && k != h;) {
                WindowRec* kr = Rec(k);
                if (kr && kr->cls == r->cls && ButtonType(kr) == BS_AUTORADIOBUTTON && kr->ctlCheck) {
                    kr->ctlCheck = BST_UNCHECKED;
                    InvalidateRect(k, nullptr, true);
                }
                k = GetNextDlgGroupItem(dlg, k, false);
                if (k == first) break;
            }
        }
    }
    InvalidateRect(h, nullptr, true);
    Notify(h, BN_CLICKED);
}

void SetPushed(HWND h, bool pushed) {
    WindowRec* r = Rec(h);
    // An unchanged state returns without a repaint. This makes repeated calls harmless, such as
    // the one from WM_CAPTURECHANGED followed by the one in WM_LBUTTONUP.
    if (!r || r->ctlPushed == pushed) return;
    r->ctlPushed = pushed;
    InvalidateRect(h, nullptr, true);
}

LRESULT ButtonProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    uint32_t t = ButtonType(r);
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc) PaintButton(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_NCHITTEST:
            if (t == BS_GROUPBOX) return HTTRANSPARENT;
            return DefWindowProc(h, msg, w, l);
        case WM_GETDLGCODE:
            if (t == BS_GROUPBOX) return DLGC_STATIC;
            if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (t == BS_PUSHBUTTON || t == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            return DLGC_BUTTON;
        case WM_LBUTTONDOWN:
        // The class has CS_DBLCLKS, so the second press of a quick pair arrives as a double click.
        // It is treated as a normal press; otherwise every second fast click would be lost.
        case WM_LBUTTONDBLCLK:
            if (t == BS_GROUPBOX) return 0;
            SetFocus(h);
            // Capture keeps moves and the release coming here when the pointer leaves the button;
            // WM_MOUSEMOVE and WM_LBUTTONUP act only while it is held.
            SetCapture(h);
            SetPushed(h, true);
            return 0;
        case WM_MOUSEMOVE:
            if (GetCapture() == h) {
                RECT c;
                GetClientRect(h, &c);
                // Dragging off the button raises it and dragging back lowers it again, so
                // ctlPushed tells at release whether the pointer was inside.
                SetPushed(h, gfx::PtInRect(&c, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}));
            }
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == h) {
                // Must be read before ReleaseCapture, whose WM_CAPTURECHANGED clears ctlPushed;
                // read later, it would be false and no click would follow.
                bool click = r->ctlPushed;
                ReleaseCapture();
                SetPushed(h, false);
                if (click) Click(h);
            }
            return 0;
        // Losing the capture cancels the press without a click.
        case WM_CAPTURECHANGED: SetPushed(h, false); return 0;
        case WM_KEYDOWN:
            if (w == VK_SPACE && t != BS_GROUPBOX) {
                // Bit 30 is set when the key was already down, so auto-repeat does not press the
                // button again.
                if (!(l & (1 << 30))) SetPushed(h, true);
                return 0;
            }
            return DefWindowProc(h, msg, w, l);
        case WM_KEYUP:
            // The click comes on release and needs a press still pending here. If the space bar
            // went down in another window, or the focus was lost meanwhile, releasing it does
            // nothing.
            if (w == VK_SPACE && r->ctlPushed) {
                SetPushed(h, false);
                Click(h);
                return 0;
            }
            return DefWindowProc(h, msg, w, l);
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // Losing the focus drops a pending press, by mouse or space bar, without a click.
            if (msg == WM_KILLFOCUS && r->ctlPushed) {
                if (GetCapture() == h) ReleaseCapture();
                SetPushed(h, false);
            }
            InvalidateRect(h, nullptr, true);
            if (IsPushType(t)) InvalidatePushSiblings(h);
            return 0;
        case BM_GETCHECK: return r->ctlCheck;
        case BM_SETCHECK:
            if (r->ctlCheck != w) {
                // Keeps the low two bits. Unlike Click, this neither notifies the parent nor
                // clears the other radio buttons of a group.
                r->ctlCheck = static_cast<uint32_t>(w) & 3;
                InvalidateRect(h, nullptr, true);
            }
            return 0;
        case BM_GETSTATE:
            // Combines the check value with separate bits for pressed and focused: a checked
            // button with the focus answers 1 | 8 = 9.
            return r->ctlCheck | (r->ctlPushed ? BST_PUSHED : 0) | (GetFocus() == h ? BST_FOCUS : 0);
        // Changes the pressed look only; no click follows.
        case BM_SETSTATE: SetPushed(h, w != 0); return 0;
        case BM_SETSTYLE:
            // Replaces the low 16 bits, which hold the button styles, and keeps the window styles
            // above them. Style 0x50010000 with wParam 1 becomes 0x50010001. The type is read
            // afresh for each message, so the change counts from the next one.
            r->style = (r->style & ~0xFFFFu) | (static_cast<uint32_t>(w) & 0xFFFF);
            if (l) InvalidateRect(h, nullptr, true);
            return 0;
        case BM_CLICK:
            // Clicks at once without showing the button pressed; a disabled button ignores it.
            if (IsWindowEnabled(h)) Click(h);
            return 0;
        case BM_SETIMAGE: {
            // As with statics, the previous image goes back to the sender and nothing is freed.
            void* old = r->ctlImage;
            r->ctlImage = reinterpret_cast<void*>(l);
            InvalidateRect(h, nullptr, true);
            return reinterpret_cast<LRESULT>(old);
        }
        case BM_GETIMAGE: return reinterpret_cast<LRESULT>(r->ctlImage);
        case WM_SETTEXT: {
            LRESULT res = DefWindowProc(h, msg, w, l);
            InvalidateRect(h, nullptr, true);
            return res;
        }
        case WM_ENABLE: InvalidateRect(h, nullptr, true); return 0;
        case WM_SETFONT:
            r->font = reinterpret_cast<HFONT>(w);
            if (l) InvalidateRect(h, nullptr, true);
            return 0;
        default: return DefWindowProc(h, msg, w, l);
    }
}

LRESULT DialogClassProc(HWND h, UINT msg, WPARAM w, LPARAM l) { return DefDlgProc(h, msg, w, l); }
}  // namespace

namespace detail {
// Registers the Static, Button and dialog classes and then the common controls. It has to run
// before windows of these classes are created, since creation looks a class up by its name.
void RegisterBuiltinClasses() {
    WNDCLASS st;
    st.style = CS_DBLCLKS;  // statics report double clicks (STN_DBLCLK)
    st.lpfnWndProc = &StaticProc;
    st.hCursor = LoadCursor(IDC_ARROW);
    st.lpszClassName = "Static";
    RegisterClass(&st);
    WNDCLASS bt;
    // Makes a quick second press arrive as WM_LBUTTONDBLCLK, which ButtonProc handles like
    // WM_LBUTTONDOWN.
    bt.style = CS_DBLCLKS;
    bt.lpfnWndProc = &ButtonProc;
    bt.hCursor = LoadCursor(IDC_ARROW);
    bt.lpszClassName = "Button";
    RegisterClass(&bt);
    WNDCLASS dl;
    dl.style = CS_DBLCLKS | CS_SAVEBITS;
    dl.lpfnWndProc = &DialogClassProc;
    dl.hCursor = LoadCursor(IDC_ARROW);
    dl.lpszClassName = WC_DIALOG;
    RegisterClass(&dl);
    RegisterCommonControls();
}
}  // namespace detail

}  // namespace plat::win
