// Default message processing and the classic non-client area (frame, caption
// with close box, client edge).
#include <algorithm>
#include <cstring>

#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Sizing.h"
#include "platform/win/windows/WinInternal.h"

namespace plat::win {

using namespace detail;

namespace {
// Insets gives the distance to the client area, so the client edge (2) or static edge (1) is taken
// off to get the frame thickness f. A 200 wide window with a left inset of 6 and a client edge has
// f = 4, and the box runs from 178 to 194 across and from 6 to 20 down.
RECT CloseBox(const WindowRec* r) {
    RECT in = Insets(r);
    int32_t w = r->rect.right - r->rect.left;
    int32_t f = in.left - ((r->exStyle & WS_EX_CLIENTEDGE) ? 2 : (r->exStyle & WS_EX_STATICEDGE) ? 1 : 0);
    int32_t top = f + 2;
    return RECT{w - f - 2 - 16, top, w - f - 2, top + 14};
}

// Whether the caption offers the maximise/restore box: a top-level window with a
// system menu and the maximise style.
bool HasMaxBox(const WindowRec* r) {
    // WS_CAPTION is made of two style bits, so the whole mask is compared; a plain nonzero test
    // would also accept a window that has just a border.
    return (r->style & WS_CAPTION) == WS_CAPTION && (r->style & WS_SYSMENU) && (r->style & WS_MAXIMIZEBOX) &&
           !(r->style & WS_CHILD);
}

// The maximise/restore box: left of the close box, as wide; empty without one.
RECT MaxBox(const WindowRec* r) {
    // The empty rectangle contains no point, so HitTest can test it without asking HasMaxBox
    // first. Drawing has to ask, since an empty box would still be painted at the window's corner.
    if (!HasMaxBox(r)) return RECT{};
    RECT b = CloseBox(r);
    // The shift is the box width plus a gap of 2, so a close box at 178 to 194 puts this one at
    // 160 to 176.
    gfx::OffsetRect(&b, -(b.right - b.left) - 2, 0);
    return b;
}

// A caption box's raised face.
void DrawCaptionBoxFace(HDC dc, RECT b) {
    // The box is passed by value, so shrinking it ring by ring leaves the caller's rectangle as it
    // was for placing the glyph.
    dc->Draw3dRect(&b, gfx::GetSysColor(gfx::COLOR_BTNHIGHLIGHT), gfx::GetSysColor(gfx::COLOR_3DDKSHADOW));
    gfx::InflateRect(&b, -1, -1);
    dc->Draw3dRect(&b, gfx::GetSysColor(gfx::COLOR_3DLIGHT), gfx::GetSysColor(gfx::COLOR_BTNSHADOW));
    gfx::InflateRect(&b, -1, -1);
    dc->FillRect(&b, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
}

// The maximise box shows one window (a frame with a thick top); a maximised
// window's box shows two overlapping ones, the restore glyph.
void DrawMaxBox(HDC dc, const WindowRec* r, RECT b) {
    DrawCaptionBoxFace(dc, b);
    gfx::Brush ink(gfx::GetSysColor(gfx::COLOR_BTNTEXT));
    // The second filled row under the frame's own top line makes the top two pixels thick, like a
    // small caption.
    auto window = [&](int32_t l, int32_t t, int32_t w, int32_t h) {
        RECT f{l, t, l + w, t + h};
        dc->FrameRect(&f, &ink);
        RECT top{l, t + 1, l + w, t + 2};
        dc->FillRect(&top, &ink);
    };
    // The order makes the overlap: the rear window is drawn first, the front window's area is
    // cleared to the face colour, then the front one is drawn. Without the clearing the rear
    // window's lines would show through the front one.
    if (r->showState == SW_SHOWMAXIMIZED) {
        window(b.left + 6, b.top + 2, 6, 5);
        RECT clear{b.left + 4, b.top + 5, b.left + 10, b.top + 10};
        dc->FillRect(&clear, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
        window(b.left + 4, b.top + 5, 6, 5);
    } else {
        window(b.left + 4, b.top + 2, 9, 8);
    }
}

// The caption icon of a window with a system menu and an icon: a 16 x 16 square
// at the caption's left; empty otherwise.
RECT IconBox(const WindowRec* r) {
    if ((r->style & WS_CAPTION) != WS_CAPTION || !(r->style & WS_SYSMENU) || !r->icon) return RECT{};
    RECT in = Insets(r);
    int32_t f = in.left - ((r->exStyle & WS_EX_CLIENTEDGE) ? 2 : (r->exStyle & WS_EX_STATICEDGE) ? 1 : 0);
    // The caption's last row is a separator line, hence the 1 taken off before centring. A caption
    // metric of 19 gives (19 - 1 - 16) / 2 = 1 pixel above the icon; a caption too low for the
    // icon gives 0, so the icon never starts inside the frame.
    int32_t top = f + std::max<int32_t>(0, (GetSystemMetrics(SM_CYCAPTION) - 1 - 16) / 2);
    return RECT{f + 2, top, f + 18, top + 16};
}

// Shows the window's system menu under its caption icon (or the caption's left)
// and sends the chosen entry back as a system command.
void TrackSystemMenu(HWND h) {
    WindowRec* r = Rec(h);
    if (!r) return;
    HMENU menu = GetSystemMenu(h, false);
    const bool minimised = MdiIsMinimized(h) || r->showState == SW_SHOWMINIMIZED;
    const bool maximised = r->showState == SW_SHOWMAXIMIZED;
    // The entries are set on each opening because the menu outlives changes of the show state.
    // Restore is offered for a minimised or maximised window, and the entry for the state the
    // window is already in is greyed.
    EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | (minimised || maximised ? MF_ENABLED : MF_GRAYED));
    EnableMenuItem(menu, SC_MINIMIZE, MF_BYCOMMAND | (minimised ? MF_GRAYED : MF_ENABLED));
    EnableMenuItem(menu, SC_MAXIMIZE, MF_BYCOMMAND | (maximised ? MF_GRAYED : MF_ENABLED));
    RECT in = Insets(r), icon = IconBox(r);
    POINT o = WindowOrigin(r);
    POINT at{o.x + (icon.right > icon.left ? icon.left : in.left), o.y + in.top};
    // TPM_RETURNCMD hands the choice back as the result, with 0 when the menu is dismissed, so
    // nothing is sent for a cancelled menu.
    const int cmd = TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, at.x, at.y, h);
    // The window can be destroyed while the menu is open, so the handle is checked again and r is
    // not used after the menu. Posting lets this call unwind before the command runs.
    if (cmd > 0 && IsWindow(h)) PostMessage(h, WM_SYSCOMMAND, static_cast<WPARAM>(cmd), 0);
}

// Paints from the outside in: wr starts as the whole window and shrinks past each part drawn, so
// every step fills what the previous ones left. The widths used here must agree with Insets, or
// the parts would overlap the client area or leave gaps.
void DrawNonClient(HWND h) {
    WindowRec* r = Rec(h);
    if (!r) return;
    HDC dc = GetWindowDC(h);
    if (!dc) return;
    int32_t w = r->rect.right - r->rect.left, hh = r->rect.bottom - r->rect.top;
    RECT wr{0, 0, w, hh};
    int32_t frame = (r->style & WS_THICKFRAME) ? 4 : ((r->style & WS_DLGFRAME) || (r->exStyle & WS_EX_DLGMODALFRAME)) ? 3 : 0;
    if (frame) {
        dc->DrawEdge(&wr, gfx::EDGE_RAISED, gfx::BF_RECT | gfx::BF_ADJUST);
        // The raised edge has already used 2 pixels and BF_ADJUST has moved wr inside it, so a
        // sizing frame of 4 gets two more face-coloured rings and a dialog frame of 3 gets one.
        for (int32_t i = 2; i < frame; ++i) {
            dc->FrameRect(&wr, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
            gfx::InflateRect(&wr, -1, -1);
        }
    } else if (r->style & WS_BORDER) {
        dc->FrameRect(&wr, gfx::GetSysColorBrush(gfx::COLOR_WINDOWFRAME));
        gfx::InflateRect(&wr, -1, -1);
    }
    if ((r->style & WS_CAPTION) == WS_CAPTION) {
        // The active state is that of the root window, so a captioned child is coloured along with
        // the top-level window it lives in.
        bool active = S().active == RootOf(r)->h;
        int32_t ch = GetSystemMetrics(SM_CYCAPTION);
        // The coloured band takes one row less than the caption metric and the separator line
        // below takes that row, so together they fill exactly the metric.
        RECT cap{wr.left, wr.top, wr.right, wr.top + ch - 1};
        dc->FillRect(&cap, gfx::GetSysColorBrush(active ? gfx::COLOR_ACTIVECAPTION : gfx::COLOR_INACTIVECAPTION));
        RECT line{wr.left, cap.bottom, wr.right, cap.bottom + 1};
        dc->FillRect(&line, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
        gfx::Font font("MS Sans Serif", -11, gfx::FW_BOLD);
        HFONT old = dc->SelectObject(&font);
        dc->SetBkMode(gfx::TRANSPARENT);
        dc->SetTextColor(gfx::GetSysColor(active ? gfx::COLOR_CAPTIONTEXT : gfx::COLOR_INACTIVECAPTIONTEXT));
        RECT tr = cap;
        tr.left += 3;
        if (RECT ib = IconBox(r); ib.right > ib.left) {
            gfx::DC mem;
            gfx::HBITMAP old = mem.SelectObject(r->icon);
            // The icon is cropped to 16 x 16, not scaled, and a smaller one is drawn at its own
            // size. Magenta pixels are left transparent.
            const int32_t iw = std::min<int32_t>(16, r->icon->surface.Width()), ih = std::min<int32_t>(16, r->icon->surface.Height());
            dc->TransparentBlt(ib.left, ib.top, iw, ih, &mem, 0, 0, iw, ih, gfx::RGB(255, 0, 255));
            // The icon bitmap is taken out of the memory DC before that DC goes out of scope; the
            // bitmap belongs to the window's icon and is used again at the next paint.
            mem.SelectObject(old);
            tr.left = ib.right + 3;
        }
        // The title ends 2 pixels before the leftmost box, so a long text gets its ellipsis
        // instead of running under the boxes.
        if (r->style & WS_SYSMENU) tr.right = (HasMaxBox(r) ? MaxBox(r) : CloseBox(r)).left - 2;
        dc->DrawText(r->text, &tr, gfx::DT_SINGLELINE | gfx::DT_VCENTER | gfx::DT_NOPREFIX | gfx::DT_END_ELLIPSIS);
        dc->SelectObject(old);
        if (r->style & WS_SYSMENU) {
            RECT b = CloseBox(r);
            dc->Draw3dRect(&b, gfx::GetSysColor(gfx::COLOR_BTNHIGHLIGHT), gfx::GetSysColor(gfx::COLOR_3DDKSHADOW));
            RECT in = b;
            gfx::InflateRect(&in, -1, -1);
            dc->Draw3dRect(&in, gfx::GetSysColor(gfx::COLOR_3DLIGHT), gfx::GetSysColor(gfx::COLOR_BTNSHADOW));
            gfx::InflateRect(&in, -1, -1);
            dc->FillRect(&in, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
            gfx::Pen pen(gfx::PS_SOLID, 1, gfx::GetSysColor(gfx::COLOR_BTNTEXT));
            gfx::HPEN op = dc->SelectObject(&pen);
            int32_t x0 = b.left + 4, y0 = b.top + 3;
            // Each diagonal is drawn twice, one pixel apart, for a stroke two pixels wide. LineTo
            // leaves out its end point, so both diagonals cover the same 7 rows, from y0 to y0 +
            // 6, although the rising one is aimed at x0 + d - 1.
            for (int d = 0; d < 2; ++d) {
                dc->MoveTo(x0 + d, y0);
                dc->LineTo(x0 + d + 7, y0 + 7);
                dc->MoveTo(x0 + d + 6, y0);
                dc->LineTo(x0 + d - 1, y0 + 7);
            }
            // The old pen goes back before the local pen is destroyed, so the DC never keeps a pen
            // that is gone; the caption font is handled the same way above.
            dc->SelectObject(op);
        }
        if (HasMaxBox(r)) DrawMaxBox(dc, r, MaxBox(r));
        // The client edge is drawn next, so wr must first start below the caption and its
        // separator line.
        wr.top = cap.bottom + 1;
    }
    if (r->exStyle & WS_EX_CLIENTEDGE) dc->DrawEdge(&wr, gfx::EDGE_SUNKEN, gfx::BF_RECT | gfx::BF_ADJUST);
    else if (r->exStyle & WS_EX_STATICEDGE) dc->DrawEdge(&wr, gfx::BDR_SUNKENOUTER, gfx::BF_RECT | gfx::BF_ADJUST);
    ReleaseDC(h, dc);
}

// Names the part of the window under a screen point. The order of the tests decides: client area,
// then sizing frame, then caption boxes, then the bare caption, with HTBORDER for the rest.
// WM_NCLBUTTONDOWN below acts on this code, so a part drawn by DrawNonClient must be found here at
// the same place.
LRESULT HitTest(WindowRec* r, POINT screen) {
    POINT o = WindowOrigin(r);
    POINT p{screen.x - o.x, screen.y - o.y};
    RECT wr{0, 0, r->rect.right - r->rect.left, r->rect.bottom - r->rect.top};
    if (!gfx::PtInRect(&wr, p)) return HTNOWHERE;
    RECT c = ClientRectInWindow(r);
    if (gfx::PtInRect(&c, p)) return HTCLIENT;
    // A sizing frame's outer 4 pixels size the window; its corners take 8 pixels along each edge.
    if ((r->style & WS_THICKFRAME) && !(r->style & WS_CHILD)) {
        constexpr int32_t kBorder = 4, kCorner = 8;
        const bool left = p.x < kBorder, right = p.x >= wr.right - kBorder, top = p.y < kBorder,
                   bottom = p.y >= wr.bottom - kBorder;
        const bool nearLeft = p.x < kCorner, nearRight = p.x >= wr.right - kCorner, nearTop = p.y < kCorner,
                   nearBottom = p.y >= wr.bottom - kCorner;
        // Corners come before edges because a corner point also lies on an edge. In a large
        // window, point (6, 2) is on the top edge and within 8 pixels of the left side, so it is
        // the top left corner; (10, 2) is just the top edge.
        if ((top && nearLeft) || (left && nearTop)) return HTTOPLEFT;
        if ((top && nearRight) || (right && nearTop)) return HTTOPRIGHT;
        if ((bottom && nearLeft) || (left && nearBottom)) return HTBOTTOMLEFT;
        if ((bottom && nearRight) || (right && nearBottom)) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    if ((r->style & WS_CAPTION) == WS_CAPTION) {
        RECT in = Insets(r);
        int32_t captionBottom = in.top - ((r->exStyle & WS_EX_CLIENTEDGE) ? 2 : 0);
        // Going up from the caption's bottom by the caption height gives the frame thickness,
        // which also serves as the margin at both sides. A top inset of 25 with a client edge and
        // a caption of 19 gives a bottom of 23 and f = 4.
        int32_t f = captionBottom - GetSystemMetrics(SM_CYCAPTION);
        if (p.y >= f && p.y < captionBottom && p.x >= f && p.x < wr.right - f) {
            RECT cb = CloseBox(r);
            // CloseBox returns a rectangle for any window, so the system menu style is checked
            // here; MaxBox and IconBox return an empty one when their box is absent.
            if ((r->style & WS_SYSMENU) && gfx::PtInRect(&cb, p)) return HTCLOSE;
            RECT mb = MaxBox(r);
            if (gfx::PtInRect(&mb, p)) return HTMAXBUTTON;
            RECT ib = IconBox(r);
            if (gfx::PtInRect(&ib, p)) return HTSYSMENU;
            return HTCAPTION;
        }
    }
    return HTBORDER;
}
}  // namespace

// Handles what a window procedure passes on. Several cases send further messages whose handlers
// may destroy the window, so r must be looked up or checked again after such a send before it is
// used. A handle without a record gives 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(hwnd);
    if (!r) return 0;
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<const CREATESTRUCT*>(l);
            if (cs && cs->lpszName) r->text = cs->lpszName;
            return 1;
        }
        case WM_NCHITTEST: return HitTest(r, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
        case WM_NCPAINT: DrawNonClient(hwnd); return 0;
        case WM_NCACTIVATE: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The empty paint pair marks the window as painted; without it the update region would
            // stay and WM_PAINT would keep coming back.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            // Returning 0 reports that the background was not erased, which is the case without a
            // class brush or a DC.
            if (!r->cls->background || !w) return 0;
            RECT c;
            GetClientRect(hwnd, &c);
            reinterpret_cast<HDC>(w)->FillRect(&c, r->cls->background);
            return 1;
        }
        case WM_SETTEXT: {
            const char* t = reinterpret_cast<const char*>(l);
            r->text = t ? t : "";
            if ((r->style & WS_CAPTION) == WS_CAPTION) MarkNcDirty(r);
            // The display backend is told about top-level windows alone, so a child's new text
            // stays inside the window layer.
            if (!r->parent && S().backend) S().backend->TitleChanged(hwnd);
            return 1;
        }
        case WM_GETTEXT: {
            char* out = reinterpret_cast<char*>(l);
            if (!out || w == 0) return 0;
            // The size in w includes the terminating zero: with w = 5 the text "Toolbar" is copied
            // as "Tool" and 4 is returned. The test for 0 above keeps the subtraction from
            // wrapping round.
            size_t n = std::min(r->text.size(), static_cast<size_t>(w) - 1);
            std::memcpy(out, r->text.data(), n);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(r->text.size());
        case WM_SETFONT:
            // Just the handle is kept, so the font must live as long as the window may draw with
            // it.
            r->font = reinterpret_cast<HFONT>(w);
            if (l) InvalidateRect(hwnd, nullptr, true);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(r->font);
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SYSCOMMAND:
            // The low four bits are not part of the command, so they are masked off: 0xF063 is
            // handled as 0xF060.
            switch (w & 0xFFF0) {
                // Closing goes through WM_CLOSE, so a window procedure can ask the user or refuse;
                // the window is destroyed when that message reaches the default handling.
                case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); return 0;
                case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
                case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
                case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
                case SC_MOUSEMENU:
                case SC_KEYMENU:
                    if (r->style & WS_SYSMENU) TrackSystemMenu(hwnd);
                    return 0;
                default: return 0;
            }
        case WM_NCLBUTTONDOWN:
            if (static_cast<int>(w) >= HTLEFT && static_cast<int>(w) <= HTBOTTOMRIGHT) {
                // The edge follows the mouse until the button is released (the input
                // routing moves it, see RouteInput).
                State& s = S();
                s.sizing = hwnd;
                // The hit codes from HTLEFT to HTBOTTOMRIGHT run from 10 to 17, so the edge
                // becomes 1 to 8, the numbering of the WMSZ codes. That leaves 0 free to mean a
                // move.
                s.sizingEdge = static_cast<int>(w) - 9;
                s.sizingStart = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
                GetWindowRect(hwnd, &s.sizingRect);
                // Capture keeps the mouse messages coming to this window when the pointer leaves
                // it during the drag.
                SetCapture(hwnd);
                SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
            } else if (w == HTCAPTION && !(r->style & WS_CHILD) && !IsZoomed(hwnd)) {
                // The window follows the mouse by its caption until the button is
                // released (edge 0 of the sizing: a move).
                State& s = S();
                // Child windows and maximised ones do not get here, so a press on their caption
                // starts no move.
                s.sizing = hwnd;
                s.sizingEdge = 0;
                s.sizingStart = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
                GetWindowRect(hwnd, &s.sizingRect);
                SetCapture(hwnd);
                SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
            } else if (w == HTCLOSE) {
                // The window closes on the release over the box (see RouteInput): a
                // window gone under a held button would leave its release to nobody.
                S().closeBox = hwnd;
                SetCapture(hwnd);
            } else if (w == HTSYSMENU) {
                SendMessage(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, l);
            } else if (w == HTMAXBUTTON && HasMaxBox(r)) {
                SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, l);
            }
            return 0;
        case WM_NCLBUTTONDBLCLK:
            // A double click on the caption maximises the window, or restores a
            // maximised one, where it may be maximised.
            if (w == HTCAPTION && HasMaxBox(r))
                SendMessage(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, l);
            return 0;
        case WM_NCLBUTTONUP:
            if (S().closeBox == hwnd) {
                // The record is cleared and the capture given up before the command is sent, since
                // closing may destroy the window. A release away from the box ends the press
                // without closing.
                S().closeBox = nullptr;
                ReleaseCapture();
                if (w == HTCLOSE && IsWindow(hwnd)) SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, l);
            }
            return 0;
        case WM_SETICON: {
            // The previous icon is returned and not freed, so it stays with whoever set it.
            gfx::HBITMAP old = r->icon;
            r->icon = reinterpret_cast<gfx::HBITMAP>(l);
            if ((r->style & WS_CAPTION) == WS_CAPTION) MarkNcDirty(r);
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_GETICON: return reinterpret_cast<LRESULT>(r->icon);
        case WM_SETCURSOR: {
            HWND parent = r->parent;
            // The parent is asked first, and its default handling asks its own parent in turn, so
            // the outermost window has the first say and a nonzero answer ends the search.
            if (parent && SendMessage(parent, WM_SETCURSOR, w, l)) return 1;
            // The parent's handler may have destroyed this window, so the record is fetched again.
            r = Rec(hwnd);
            if (!r) return 0;
            // The hit code is read as a signed word because some hit codes are negative.
            int hit = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l)));
            if (hit == HTCLIENT) {
                if (r->cls->cursor) {
                    SetCursor(r->cls->cursor);
                    return 1;
                }
                return 0;
            }
            SetCursor(LoadCursor(IDC_ARROW));
            return 1;
        }
        case WM_MOUSEWHEEL:
            // The wheel climbs from parent to parent until a window handles it; at a top-level
            // window it is dropped.
            if (r->parent) return SendMessage(r->parent, msg, w, l);
            return 0;
        case WM_RBUTTONUP: {
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            // The button message carries client coordinates but WM_CONTEXTMENU carries screen
            // ones. The clicked window goes in w and is passed up unchanged, so an ancestor can
            // tell which child was clicked.
            ClientToScreen(hwnd, &p);
            SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd),
                        MAKELPARAM(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)));
            return 0;
        }
        case WM_CONTEXTMENU:
            if (r->parent) return SendMessage(r->parent, msg, w, l);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(w) != WA_INACTIVE && r->showState != SW_SHOWMINIMIZED) {
                HWND f = GetFocus();
                // Focus already on the window or one of its children is left alone, so activation
                // does not take it away from a control.
                if (!f || (f != hwnd && !IsChild(hwnd, f))) SetFocus(hwnd);
            }
            return 0;
        case WM_WINDOWPOSCHANGED: {
            auto* wp = reinterpret_cast<const WINDOWPOS*>(l);
            if (!wp) return 0;
            RECT c = ClientRectInWindow(r);
            // The position reported is that of the client area's corner, not the window's, hence
            // the client offset added to the window rectangle.
            if (!(wp->flags & SWP_NOMOVE))
                SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<uint32_t>(r->rect.left + c.left), static_cast<uint32_t>(r->rect.top + c.top)));
            // The handler of WM_MOVE may destroy the window, so the record is checked before
            // WM_SIZE is sent.
            if (!(wp->flags & SWP_NOSIZE) && Rec(hwnd)) {
                UINT kind = r->showState == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED;
                SendMessage(hwnd, WM_SIZE, kind, MAKELPARAM(static_cast<uint32_t>(c.right - c.left), static_cast<uint32_t>(c.bottom - c.top)));
            }
            return 0;
        }
        case WM_CANCELMODE:
            // A capture held by another window is left alone.
            if (GetCapture() == hwnd) ReleaseCapture();
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLORSCROLLBAR: {
            HDC dc = reinterpret_cast<HDC>(w);
            if (dc) {
                dc->SetTextColor(gfx::GetSysColor(gfx::COLOR_WINDOWTEXT));
                dc->SetBkColor(gfx::GetSysColor(gfx::COLOR_BTNFACE));
            }
            // The brush has the same colour as the text background set above, so the text cells
            // blend into the filled control.
            return reinterpret_cast<LRESULT>(gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
        }
        case WM_CTLCOLOREDIT:
        // Edit and list boxes get the window colour instead of the button face, for both the text
        // background and the brush.
        case WM_CTLCOLORLISTBOX: {
            HDC dc = reinterpret_cast<HDC>(w);
            if (dc) {
                dc->SetTextColor(gfx::GetSysColor(gfx::COLOR_WINDOWTEXT));
                dc->SetBkColor(gfx::GetSysColor(gfx::COLOR_WINDOW));
            }
            return reinterpret_cast<LRESULT>(gfx::GetSysColorBrush(gfx::COLOR_WINDOW));
        }
        default: return 0;
    }
}

}  // namespace plat::win
