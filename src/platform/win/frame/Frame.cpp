// Menu bar, status bar, multiple-document client, command routing and dropped
// files of a main window (see Frame.h).
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/ToolBar.h"
#include "platform/win/windows/WinInternal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"

namespace plat::win {

namespace {

constexpr const char* kMenuBarClass = "QorMenuBar";
constexpr UINT kBarOpen = WM_USER + 0x301;  // w: item position

// Menu bar state of one frame. BarKeyHook turns keys into changes of armed, active and hot; both
// keys and clicks end in a posted kBarOpen, which OpenBarItem carries out and then resets the
// selection.
struct BarState {
    HMENU menu = nullptr;
    HWND bar = nullptr;
    // Position of the highlighted item, -1 for none.
    int hot = -1;
    bool armed = false;   // Alt is down with nothing else pressed
    bool active = false;  // keyboard selection in the bar
};
// SetMenu adds and removes the entries. Removing one leaves any BarState pointer to it dangling,
// so look it up again after code that may run commands.
std::map<HWND, BarState> g_bars;  // by frame window
int g_barHook = 0;

HFONT BarFont() { return static_cast<HFONT>(gfx::GetStockObject(gfx::DEFAULT_GUI_FONT)); }

// The text as drawn, used for measuring: "&File" gives "File" and "A&&B" gives "A&B". A tab ends
// the text, and a lone & at the very end is kept.
std::string StripAmp(const std::string& t) {
    std::string s;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '&' && i + 1 < t.size()) ++i;
        if (t[i] == '\t') break;
        s += t[i];
    }
    return s;
}

// The lower-case letter after the first single &, or 0 if there is none. A doubled && is a literal
// character and is skipped: "R&&D &X" gives 'x'.
char MnemonicOf(const std::string& t) {
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != '&') continue;
        if (t[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(t[i + 1])));
    }
    return 0;
}

BarState* BarOfFrame(HWND frame) {
    auto it = g_bars.find(frame);
    return it == g_bars.end() ? nullptr : &it->second;
}

BarState* BarOfBarWindow(HWND bar) {
    for (auto& [f, s] : g_bars)
        if (s.bar == bar) return &s;
    return nullptr;
}

// Item rectangles in the bar's client coordinates, shared by painting, hit testing and pop-up
// placement so that they agree. With text widths of 30 and 40 the items span 2 to 46 and 46 to
// 100, 14 being the padding for both sides.
std::vector<RECT> BarItemRects(const BarState& s) {
    std::vector<RECT> out;
    if (!s.menu) return out;
    gfx::DC dc;
    dc.SelectObject(BarFont());
    int32_t x = 2, h = MenuBarHeight();
    for (int i = 0; i < GetMenuItemCount(s.menu); ++i) {
        SIZE ext = dc.GetTextExtent(StripAmp(GetMenuString(s.menu, static_cast<UINT>(i), MF_BYPOSITION)));
        out.push_back(RECT{x, 1, x + ext.cx + 14, h - 1});
        x += ext.cx + 14;
    }
    return out;
}

void BarRepaint(BarState& s) {
    if (s.bar) InvalidateRect(s.bar, nullptr, true);
}

// Ignores case; the first matching item wins. A want of 0, which KeyChar gives for a key without a
// character, matches nothing.
int BarMnemonicItem(const BarState& s, char want) {
    want = static_cast<char>(std::tolower(static_cast<unsigned char>(want)));
    if (!want || !s.menu) return -1;
    for (int i = 0; i < GetMenuItemCount(s.menu); ++i)
        if (MnemonicOf(GetMenuString(s.menu, static_cast<UINT>(i), MF_BYPOSITION)) == want) return i;
    return -1;
}

char KeyChar(const MSG* m) {
    // A nonzero lPrivate carries the character plus one, which leaves 0 to mean that none was
    // given.
    if (m->lPrivate) return static_cast<char>((m->lPrivate - 1) & 0xFF);
    // For letters and digits the virtual-key code equals the character.
    if ((m->wParam >= 'A' && m->wParam <= 'Z') || (m->wParam >= '0' && m->wParam <= '9')) return static_cast<char>(m->wParam);
    return 0;
}

bool IsAltKey(WPARAM vk) { return vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU; }

// Keyboard handling of the menu bar, run ahead of normal dispatch. Alt pressed and released alone
// toggles selection in the bar, Alt with a mnemonic opens an item, and while the bar is active it
// takes the keys.
PreTranslate BarKeyHook(MSG* m) {
    // While a pop-up is tracked the keys belong to it.
    if (GetTrackedMenuWindow() || !m->hwnd) return PreTranslate::Continue;
    const UINT msg = m->message;
    if (msg != WM_KEYDOWN && msg != WM_KEYUP && msg != WM_SYSKEYDOWN && msg != WM_SYSKEYUP && msg != WM_CHAR &&
        msg != WM_SYSCHAR)
        return PreTranslate::Continue;
    // Looked up by the root window, so keys aimed at a nested child still reach the frame's bar.
    BarState* s = BarOfFrame(GetAncestor(m->hwnd, GA_ROOT));
    if (!s || !s->menu || !s->bar) return PreTranslate::Continue;
    if (msg == WM_SYSKEYDOWN && IsAltKey(m->wParam)) {
        // Bit 30 is set on auto-repeat. Only the first press arms; otherwise holding Alt after
        // Alt+X would arm the bar again and releasing it would activate the bar.
        if (!(m->lParam & 0x40000000)) s->armed = true;
        return PreTranslate::Consumed;
    }
    if (msg == WM_SYSKEYUP && IsAltKey(m->wParam)) {
        // Still armed means no other key came in between, so this was Alt on its own.
        if (s->armed) {
            s->active = !s->active;
            s->hot = s->active ? 0 : -1;
            BarRepaint(*s);
        }
        s->armed = false;
        return PreTranslate::Consumed;
    }
    if (msg == WM_SYSKEYDOWN) {  // Alt with a key: a bar mnemonic, else on to the accelerators
        s->armed = false;
        int i = BarMnemonicItem(*s, KeyChar(m));
        if (i < 0) return PreTranslate::Continue;
        // Posted, not sent: opening runs the menu's own tracking, which must not start inside this
        // hook.
        PostMessage(s->bar, kBarOpen, static_cast<WPARAM>(i), 0);
        return PreTranslate::Consumed;
    }
    // The character that follows a mnemonic is swallowed too, so it is not handled a second time
    // further on.
    if (msg == WM_SYSCHAR) return BarMnemonicItem(*s, static_cast<char>(m->wParam)) >= 0 ? PreTranslate::Consumed : PreTranslate::Continue;
    if (!s->active) return PreTranslate::Continue;
    if (msg == WM_KEYDOWN) {
        const int n = GetMenuItemCount(s->menu);
        switch (m->wParam) {
            case VK_ESCAPE: s->active = false, s->hot = -1; break;
            // Adding n before the modulo keeps the value non-negative: with 5 items, 0 goes to 4.
            // An empty menu gives -1 and avoids a division by zero.
            case VK_LEFT: s->hot = n ? (s->hot + n - 1) % n : -1; break;
            case VK_RIGHT: s->hot = n ? (s->hot + 1) % n : -1; break;
            case VK_RETURN:
            case VK_DOWN:
                if (s->hot >= 0) PostMessage(s->bar, kBarOpen, static_cast<WPARAM>(s->hot), 0);
                break;
            default: {
                // With the bar active a mnemonic works without Alt; a key that matches none leaves
                // the bar.
                int i = BarMnemonicItem(*s, KeyChar(m));
                if (i >= 0) PostMessage(s->bar, kBarOpen, static_cast<WPARAM>(i), 0);
                else s->active = false, s->hot = -1;
            }
        }
        BarRepaint(*s);
    }
    // Key releases and characters are consumed as well, so the focused window sees nothing of the
    // selection, not even the key that ended it.
    return PreTranslate::Consumed;
}

// Opens an item's pop-up, or posts its command if it has none. A position outside the current menu
// is ignored, as the menu may have changed since kBarOpen was posted.
void OpenBarItem(HWND barWnd, int index) {
    BarState* s = BarOfBarWindow(barWnd);
    if (!s || !s->menu) return;
    std::vector<RECT> rects = BarItemRects(*s);
    if (index < 0 || index >= static_cast<int>(rects.size())) return;
    HMENU sub = GetSubMenu(s->menu, index);
    HWND frame = GetParent(barWnd);
    s->active = true, s->hot = index;
    BarRepaint(*s);
    // Paints the highlight now, before the pop-up starts tracking.
    UpdateWindow(barWnd);
    if (sub) {
        POINT p{rects[static_cast<size_t>(index)].left, rects[static_cast<size_t>(index)].bottom};
        ClientToScreen(barWnd, &p);
        TrackPopupMenu(sub, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, p.x, p.y, frame);
    } else {
        UINT id = GetMenuItemID(s->menu, index);
        // An id of -1 marks an item without a command.
        if (id != static_cast<UINT>(-1)) PostMessage(frame, WM_COMMAND, id, 0);
    }
    // Handlers run during tracking may have called SetMenu and removed the entry, so the old
    // pointer cannot be reused.
    s = BarOfBarWindow(barWnd);
    if (!s) return;
    s->active = false, s->hot = -1;
    BarRepaint(*s);
}

LRESULT MenuBarProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT c{};
            GetClientRect(h, &c);
            dc->FillRect(&c, gfx::GetSysColorBrush(gfx::COLOR_MENU));
            if (BarState* s = BarOfBarWindow(h)) {
                std::vector<RECT> rects = BarItemRects(*s);
                HFONT old = dc->SelectObject(BarFont());
                dc->SetBkMode(gfx::TRANSPARENT);
                for (size_t i = 0; i < rects.size(); ++i) {
                    RECT r = rects[i];
                    bool hot = static_cast<int>(i) == s->hot;
                    bool gray = (GetMenuState(s->menu, static_cast<UINT>(i), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) != 0;
                    if (hot) dc->FillSolidRect(&r, gfx::GetSysColor(gfx::COLOR_HIGHLIGHT));
                    dc->SetTextColor(gfx::GetSysColor(hot ? gfx::COLOR_HIGHLIGHTTEXT : gray ? gfx::COLOR_GRAYTEXT : gfx::COLOR_MENUTEXT));
                    dc->DrawText(GetMenuString(s->menu, static_cast<UINT>(i), MF_BYPOSITION), &r,
                                 gfx::DT_SINGLELINE | gfx::DT_VCENTER | gfx::DT_CENTER);
                }
                dc->SelectObject(old);
            }
            EndPaint(h, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            BarState* s = BarOfBarWindow(h);
            if (!s) return 0;
            // The casts keep the sign; coordinates left of or above the bar would otherwise turn
            // into large positive ones.
            POINT p{static_cast<int16_t>(LOWORD(l)), static_cast<int16_t>(HIWORD(l))};
            std::vector<RECT> rects = BarItemRects(*s);
            // Only x is compared, so the rows of pixels above and below the items count as well.
            for (size_t i = 0; i < rects.size(); ++i)
                if (p.x >= rects[i].left && p.x < rects[i].right) PostMessage(h, kBarOpen, i, 0);
            return 0;
        }
        case kBarOpen: OpenBarItem(h, static_cast<int>(w)); return 0;
        default: return DefWindowProc(h, msg, w, l);
    }
}

// ---- Status bar ----
struct StatusState {
    // Right edge of each pane; a negative one reaches to the end of the bar. The three vectors run
    // in parallel, and SB_SETPARTS keeps their lengths equal.
    std::vector<int32_t> edges{-1};
    std::vector<std::string> texts{""};
    std::vector<UINT> styles{0};
};
std::map<HWND, StatusState> g_status;

// A pane starts 2 pixels after its left neighbour's edge. Edges of 100, 200 and -1 in a bar 300
// wide give 0 to 100, 102 to 200 and 202 to 300. The pane index must be valid.
RECT PaneRect(HWND h, const StatusState& s, int pane) {
    RECT c{};
    GetClientRect(h, &c);
    int32_t left = pane == 0 ? 0 : s.edges[static_cast<size_t>(pane - 1)] + 2;
    int32_t right = s.edges[static_cast<size_t>(pane)];
    if (right < 0 || right > c.right) right = c.right;
    return RECT{left, 2, right, c.bottom};
}

LRESULT StatusProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // The first message creates the state with a single pane over the full width.
    StatusState& s = g_status[h];
    switch (msg) {
        // s refers to the erased entry from here on and must not be touched.
        case WM_NCDESTROY: g_status.erase(h); return DefWindowProc(h, msg, w, l);
        case SB_SETPARTS: {
            // There is always at least one pane, which the three vectors rely on. l must point to
            // as many edges as are read here.
            const int n = std::max(1, std::min(256, static_cast<int>(w)));
            const int32_t* edges = reinterpret_cast<const int32_t*>(l);
            s.edges.assign(edges, edges + n);
            // Panes that remain keep their text and style; added ones start empty.
            s.texts.resize(static_cast<size_t>(n));
            s.styles.resize(static_cast<size_t>(n));
            InvalidateRect(h, nullptr, true);
            return 1;
        }
        case SB_GETPARTS: {
            // Copies no more than w edges but returns the full count, so a call with l of 0 just
            // asks for the number.
            if (int32_t* out = reinterpret_cast<int32_t*>(l))
                for (size_t i = 0; i < s.edges.size() && i < w; ++i) out[i] = s.edges[i];
            return static_cast<LRESULT>(s.edges.size());
        }
        case SB_SETTEXT: {
            // The low byte is the pane and the next byte its style: 0x0102 sets pane 2 with style
            // 0x0100.
            const size_t pane = w & 0xFF;
            if (pane >= s.texts.size()) return 0;
            s.texts[pane] = l ? reinterpret_cast<const char*>(l) : "";
            s.styles[pane] = static_cast<UINT>(w & 0xFF00);
            RECT r = PaneRect(h, s, static_cast<int>(pane));
            InvalidateRect(h, &r, true);
            return 1;
        }
        case SB_GETTEXTLENGTH:
        case SB_GETTEXT: {
            const size_t pane = w & 0xFF;
            if (pane >= s.texts.size()) return 0;
            // The message carries no buffer size, so the caller must provide room for the text and
            // its terminator; SB_GETTEXTLENGTH gives the length without the terminator.
            if (msg == SB_GETTEXT && l) std::memcpy(reinterpret_cast<char*>(l), s.texts[pane].c_str(), s.texts[pane].size() + 1);
            return static_cast<LRESULT>(s.texts[pane].size());
        }
        case SB_GETRECT: {
            if (w >= s.edges.size() || !l) return 0;
            *reinterpret_cast<RECT*>(l) = PaneRect(h, s, static_cast<int>(w));
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT c{};
            GetClientRect(h, &c);
            dc->FillRect(&c, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
            RECT top{c.left, c.top, c.right, c.top + 1};
            dc->FillSolidRect(&top, gfx::GetSysColor(gfx::COLOR_BTNSHADOW));
            HFONT old = dc->SelectObject(BarFont());
            dc->SetBkMode(gfx::TRANSPARENT);
            dc->SetTextColor(gfx::GetSysColor(gfx::COLOR_BTNTEXT));
            for (size_t i = 0; i < s.edges.size(); ++i) {
                RECT r = PaneRect(h, s, static_cast<int>(i));
                if (!(s.styles[i] & SBT_NOBORDERS)) {
                    // The edge is drawn on a copy, so r stays as it was for the text below.
                    RECT e = r;
                    dc->DrawEdge(&e, s.styles[i] & SBT_POPOUT ? gfx::BDR_RAISEDINNER : gfx::BDR_SUNKENOUTER, gfx::BF_RECT);
                }
                RECT t{r.left + 3, r.top, r.right - 2, r.bottom};
                dc->DrawText(s.texts[i], &t, gfx::DT_SINGLELINE | gfx::DT_VCENTER | gfx::DT_NOPREFIX);
            }
            dc->SelectObject(old);
            EndPaint(h, &ps);
            return 0;
        }
        default: return DefWindowProc(h, msg, w, l);
    }
}

// ---- Multiple-document client ----
constexpr const char* kMinProp = detail::kMdiMinProp;
// Holds a child's creation number. A nonzero value also marks the window as a child of the
// multiple-document client, so code here treats 0 as "not one of ours".
constexpr const char* kSeqProp = detail::kMdiSeqProp;
constexpr const char* kActiveProp = "QorMdiActive";
// Incremented before use, so the first child gets 1 and 0 stays free to mean no number.
intptr_t g_mdiSeq = 0;

// A minimized child is just its caption with the frame above and below.
int32_t IconHeight() { return GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME); }

using detail::CountMdiChildren;  // the counts the client's record keeps

std::vector<HWND> Minimized(HWND client) {
    std::vector<HWND> out;
    for (HWND c : MdiChildren(client))
        if (MdiIsMinimized(c)) out.push_back(c);
    return out;
}

// Fills rows from the left, starting at the bottom edge. With 3 per row, i = 4 goes to the second
// column of the second row up. A client narrower than one icon still gets one per row, which
// avoids a division by zero.
void ArrangeIcons(HWND client) {
    RECT c{};
    GetClientRect(client, &c);
    const int32_t perRow = std::max<int32_t>(1, c.right / kMdiIconWidth), ih = IconHeight();
    int i = 0;
    for (HWND h : Minimized(client)) {
        const int32_t x = (i % perRow) * kMdiIconWidth, y = c.bottom - (i / perRow + 1) * ih;
        SetWindowPos(h, nullptr, x, y, kMdiIconWidth, ih, SWP_NOZORDER | SWP_NOACTIVATE);
        ++i;
    }
}

// The area the open children share: the client without the rows of icons.
RECT OpenArea(HWND client) {
    RECT c{};
    GetClientRect(client, &c);
    size_t icons = 0;
    CountMdiChildren(client, &icons);
    if (icons) {
        const int32_t perRow = std::max<int32_t>(1, c.right / kMdiIconWidth);
        // Rounds up to whole rows: 4 icons at 3 per row give (4 + 2) / 3 = 2.
        c.bottom -= static_cast<int32_t>((icons + perRow - 1) / perRow) * IconHeight();
    }
    return c;
}

// The stored handle may belong to a window that is gone or has moved to another parent, so it is
// checked on each read.
HWND ActiveChild(HWND client) {
    HWND a = reinterpret_cast<HWND>(GetProp(client, kActiveProp));
    if (a && IsWindow(a) && GetParent(a) == client) return a;
    return nullptr;
}

// Makes a child the active one: stores it, raises it, notifies both windows and gives it the
// focus. A window that is not a child of this client is ignored.
void Activate(HWND client, HWND child) {
    HWND old = ActiveChild(client);
    if (!child || GetParent(child) != client) return;
    SetProp(client, kActiveProp, reinterpret_cast<intptr_t>(child));
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (old != child) {
        // The loser is told before the winner, and both get the same pair: w the window losing
        // activation, l the one gaining it. Activating the active child again sends neither
        // message but still sets the focus.
        if (old) SendMessage(old, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
        SendMessage(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
    }
    SetFocus(child);
}

// A press of a mouse button anywhere in a window of a multiple-document client (its
// caption, frame or any of its child windows) raises and activates that window first.
int g_mdiClickHook = 0;

// Does not consume the press, so it still reaches the window that was clicked, after the
// activation.
PreTranslate MdiClickHook(MSG* m) {
    const UINT msg = m->message;
    const bool press = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN ||
                       msg == WM_LBUTTONDBLCLK || msg == WM_NCLBUTTONDOWN || msg == WM_NCRBUTTONDOWN;
    if (!press || !m->hwnd) return PreTranslate::Continue;
    for (HWND c = m->hwnd; c && IsWindow(c); c = GetParent(c)) {
        HWND parent = GetParent(c);
        // Climbs from the clicked window to the nearest numbered child whose parent is a client;
        // the break means that with nested clients just the innermost one reacts.
        if (!parent || !GetProp(c, kSeqProp)) continue;
        char cls[64] = {};
        GetClassName(parent, cls, sizeof cls);
        if (std::strcmp(cls, MDICLIENT_CLASS) != 0) continue;
        if (ActiveChild(parent) != c) Activate(parent, c);
        break;
    }
    return PreTranslate::Continue;
}

LRESULT MdiClientProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_MDICREATE: {
            const auto* cs = reinterpret_cast<const MDICREATESTRUCT*>(l);
            if (!cs) return 0;
            // The window system may have been reset since: the hook is added anew.
            if (g_mdiClickHook) RemovePreTranslateHook(g_mdiClickHook);
            g_mdiClickHook = AddPreTranslateHook(&MdiClickHook, true);
            RECT area = OpenArea(h);
            size_t icons = 0;
            const size_t all = CountMdiChildren(h, &icons);
            // Minimized children do not count towards the default position.
            const int32_t n = static_cast<int32_t>(all - icons);
            const int32_t step = GetSystemMetrics(SM_CYCAPTION) + 4;
            // Default positions step diagonally and start over after eight: with a step of 22, the
            // tenth open child (n = 9) lands at 22, 22 like the second.
            int32_t x = cs->x == CW_USEDEFAULT ? (n % 8) * step : cs->x, y = cs->y == CW_USEDEFAULT ? (n % 8) * step : cs->y;
            // A default size is three quarters of the open area, but no less than 200 x 120.
            int32_t cx = cs->cx == CW_USEDEFAULT ? std::max<int32_t>(200, area.right * 3 / 4) : cs->cx;
            int32_t cy = cs->cy == CW_USEDEFAULT ? std::max<int32_t>(120, area.bottom * 3 / 4) : cs->cy;
            // WS_MINIMIZE is taken out here and applied at the end through MdiMinimize, which
            // refuses a child without a number and needs its normal rectangle.
            const uint32_t style = (cs->style & ~(WS_POPUP | WS_MINIMIZE)) | WS_CHILD | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                   WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPSIBLINGS | WS_VISIBLE;
            HWND child = CreateWindowEx(0, cs->szClass, cs->szTitle, style, x, y, cx, cy, h, 0xFF00 + (g_mdiSeq & 0xFF),
                                        reinterpret_cast<void*>(cs->lParam));
            if (!child) return 0;
            // The number arrives after creation, so MdiChildren does not list the child while its
            // creation messages run.
            SetProp(child, kSeqProp, ++g_mdiSeq);
            Activate(h, child);
            if (cs->style & WS_MINIMIZE) MdiMinimize(child);
            return reinterpret_cast<LRESULT>(child);
        }
        case WM_MDIDESTROY: {
            HWND child = reinterpret_cast<HWND>(w);
            // Must be read before the destruction, after which ActiveChild would no longer return
            // the child.
            bool wasActive = ActiveChild(h) == child;
            DestroyWindow(child);
            if (wasActive) {
                RemoveProp(h, kActiveProp);
                std::vector<HWND> rest = GetChildren(h);
                if (!rest.empty()) Activate(h, rest.front());
            }
            // Closes the gap if the destroyed child was an icon.
            ArrangeIcons(h);
            return 0;
        }
        case WM_MDIACTIVATE: Activate(h, reinterpret_cast<HWND>(w)); return 0;
        case WM_MDIGETACTIVE:
            // The flag reports whether the active child is maximized; here the answer is always
            // no.
            if (l) *reinterpret_cast<int*>(l) = 0;
            return reinterpret_cast<LRESULT>(ActiveChild(h));
        case WM_MDINEXT: {
            std::vector<HWND> z = GetChildren(h);
            // Takes the child at the end of the list, which Activate then raises. With fewer than
            // two children nothing changes.
            if (z.size() > 1) Activate(h, z.back());
            return 0;
        }
        case WM_MDIRESTORE: MdiRestore(reinterpret_cast<HWND>(w)); return 0;
        case WM_MDITILE:
        case WM_MDICASCADE: {
            std::vector<HWND> open;
            for (HWND c : MdiChildren(h))
                if (!MdiIsMinimized(c) && IsWindowVisible(c) && (!(w & MDITILE_SKIPDISABLED) || IsWindowEnabled(c))) open.push_back(c);
            if (open.empty()) return 0;
            RECT a = OpenArea(h);
            const int32_t n = static_cast<int32_t>(open.size());
            for (int32_t i = 0; i < n; ++i) {
                HWND c = open[static_cast<size_t>(i)];
                if (msg == WM_MDICASCADE) {
                    const int32_t step = GetSystemMetrics(SM_CYCAPTION) + 4;
                    // The children share one size, chosen so that the last ends at the area's
                    // corner: width 800, step 22 and 3 children give 756, and the third runs from
                    // 44 to 800. The minimum of 100 x 60 takes over when there are too many.
                    SetWindowPos(c, nullptr, i * step, i * step, std::max<int32_t>(100, a.right - (n - 1) * step),
                                 std::max<int32_t>(60, a.bottom - (n - 1) * step), SWP_NOZORDER | SWP_NOACTIVATE);
                } else if (w & MDITILE_HORIZONTAL) {
                    // Both edges come from the same formula, so rounding leaves no gaps or
                    // overlaps: a height of 100 for 3 children splits at 33 and 66.
                    const int32_t y0 = a.bottom * i / n, y1 = a.bottom * (i + 1) / n;
                    SetWindowPos(c, nullptr, 0, y0, a.right, y1 - y0, SWP_NOZORDER | SWP_NOACTIVATE);
                } else {
                    const int32_t x0 = a.right * i / n, x1 = a.right * (i + 1) / n;
                    SetWindowPos(c, nullptr, x0, 0, x1 - x0, a.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
                }
            }
            return 1;
        }
        case WM_MDIICONARRANGE: ArrangeIcons(h); return 0;
        case WM_MDISETMENU: {
            HWND frame = GetParent(h);
            HMENU old = GetMenu(frame);
            // A w of 0 leaves the menu as it is and just returns the current one.
            if (w) SetMenu(frame, reinterpret_cast<HMENU>(w));
            return reinterpret_cast<LRESULT>(old);
        }
        // Icons hang from the bottom edge, so they have to move when it does.
        case WM_SIZE: ArrangeIcons(h); return DefWindowProc(h, msg, w, l);
        case WM_ERASEBKGND: {
            RECT c{};
            GetClientRect(h, &c);
            reinterpret_cast<HDC>(w)->FillRect(&c, gfx::GetSysColorBrush(gfx::COLOR_APPWORKSPACE));
            return 1;
        }
        default: return DefWindowProc(h, msg, w, l);
    }
}

}  // namespace

// ---- Menu bar ----
int32_t MenuBarHeight() { return 20; }

// Gives a frame its menu bar, swaps the menu in an existing bar, or removes the bar when menu is
// null. The bar window is created once and reused for later menus.
bool SetMenu(HWND hwnd, HMENU menu) {
    if (!IsWindow(hwnd)) return false;
    // The window system may have been reset since: the hook is added anew and
    // the bars of windows that are gone are dropped.
    if (g_barHook) RemovePreTranslateHook(g_barHook);
    g_barHook = AddPreTranslateHook(&BarKeyHook);
    std::erase_if(g_bars, [](const auto& e) { return !IsWindow(e.first); });
    BarState& s = g_bars[hwnd];
    s.menu = menu;
    // A position in the old menu means nothing in the new one.
    s.hot = -1, s.active = false, s.armed = false;
    if (!menu) {
        if (s.bar && IsWindow(s.bar)) DestroyWindow(s.bar);
        // s refers to this entry, so the function has to return without using it again.
        g_bars.erase(hwnd);
        return true;
    }
    if (!s.bar || !IsWindow(s.bar)) {
        RECT c{};
        GetClientRect(hwnd, &c);
        s.bar = CreateWindowEx(0, kMenuBarClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, c.right, MenuBarHeight(),
                               hwnd, 0xE7FF);
    }
    BarRepaint(s);
    return s.bar != nullptr;
}

HMENU GetMenu(HWND hwnd) {
    BarState* s = BarOfFrame(hwnd);
    // The menu counts as set only while its bar window exists.
    return s && s->bar && IsWindow(s->bar) ? s->menu : nullptr;
}

bool DrawMenuBar(HWND hwnd) {
    BarState* s = BarOfFrame(hwnd);
    if (!s) return false;
    BarRepaint(*s);
    return true;
}

HWND GetMenuBarWindow(HWND hwnd) {
    BarState* s = BarOfFrame(hwnd);
    return s && IsWindow(s->bar) ? s->bar : nullptr;
}

// The rectangle is in the client coordinates of the bar, not of the frame. *out is left alone on
// failure.
bool GetMenuBarItemRect(HWND hwnd, int position, RECT* out) {
    BarState* s = BarOfFrame(hwnd);
    if (!s) return false;
    std::vector<RECT> r = BarItemRects(*s);
    if (position < 0 || position >= static_cast<int>(r.size())) return false;
    *out = r[static_cast<size_t>(position)];
    return true;
}

// ---- Status bar ----
int32_t StatusBarHeight() { return 20; }

std::string GetStatusText(HWND bar, int pane) {
    // One extra byte for the terminator. An invalid pane reports length 0 and copies nothing, so
    // the result is empty.
    std::string s(static_cast<size_t>(SendMessage(bar, SB_GETTEXTLENGTH, static_cast<WPARAM>(pane), 0)) + 1, '\0');
    SendMessage(bar, SB_GETTEXT, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(s.data()));
    s.resize(std::strlen(s.c_str()));
    return s;
}

// ---- Multiple-document client ----
std::vector<HWND> MdiChildren(HWND client) {
    // Each child's number is read once, then the pairs are put in order.
    std::vector<std::pair<intptr_t, HWND>> numbered;
    // Children without a number were not made through WM_MDICREATE and are left out.
    for (HWND c : GetChildren(client))
        if (const intptr_t seq = GetProp(c, kSeqProp)) numbered.emplace_back(seq, c);
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HWND> out;
    out.reserve(numbered.size());
    for (const auto& [seq, c] : numbered) out.push_back(c);
    return out;
}

bool MdiIsMinimized(HWND child) { return IsWindow(child) && GetProp(child, kMinProp) != 0; }

// Turns a child into an icon, remembering its normal rectangle in properties. False for a window
// without a child number or one already minimized, so a second call cannot overwrite the saved
// rectangle with the icon's.
bool MdiMinimize(HWND child) {
    if (!IsWindow(child) || !GetProp(child, kSeqProp) || MdiIsMinimized(child)) return false;
    HWND client = GetParent(child);
    RECT r{};
    GetWindowRect(child, &r);
    POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    // Saved relative to the client, which is what SetWindowPos expects of a child when MdiRestore
    // puts it back.
    MapWindowPoints(nullptr, client, p, 2);
    SetProp(child, "QorMdiNormalL", p[0].x), SetProp(child, "QorMdiNormalT", p[0].y);
    SetProp(child, "QorMdiNormalR", p[1].x), SetProp(child, "QorMdiNormalB", p[1].y);
    // Must be set before ArrangeIcons, which places just the children that carry this mark.
    SetProp(child, kMinProp, 1);
    ArrangeIcons(client);
    SendMessage(child, WM_SIZE, SIZE_MINIMIZED, 0);
    return true;
}

bool MdiRestore(HWND child) {
    if (!MdiIsMinimized(child)) return false;
    // Cleared first, so that ArrangeIcons closes the gap without treating this child as an icon
    // again.
    RemoveProp(child, kMinProp);
    const int32_t l = static_cast<int32_t>(GetProp(child, "QorMdiNormalL")), t = static_cast<int32_t>(GetProp(child, "QorMdiNormalT"));
    const int32_t r = static_cast<int32_t>(GetProp(child, "QorMdiNormalR")), b = static_cast<int32_t>(GetProp(child, "QorMdiNormalB"));
    SetWindowPos(child, nullptr, l, t, r - l, b - t, SWP_NOZORDER | SWP_NOACTIVATE);
    ArrangeIcons(GetParent(child));
    RECT c{};
    GetClientRect(child, &c);
    SendMessage(child, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
    return true;
}

// ---- Command routing ----
void CmdUI::Enable(bool on) {
    // menu is null when IsCommandEnabled asks; the answer is then only recorded, not shown.
    enabled = on, handled = true;
    if (menu) EnableMenuItem(menu, static_cast<UINT>(index), MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
}
void CmdUI::SetCheck(int check) {
    handled = true;
    if (menu) CheckMenuItem(menu, static_cast<UINT>(index), MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
}
void CmdUI::SetRadio(bool on) { SetCheck(on ? 1 : 0); }
void CmdUI::SetText(const char* text) {
    handled = true;
    if (!menu) return;
    // ModifyMenu replaces the item's state along with its text, so the present graying and tick
    // are passed back in.
    UINT state = GetMenuState(menu, static_cast<UINT>(index), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    ModifyMenu(menu, static_cast<UINT>(index), MF_BYPOSITION | MF_STRING | state, id, text);
}

// Asks the handlers as a menu update would, but without a menu. A command that no handler answers
// for counts as enabled, so WindowProc still offers it to OnCmdMsg.
bool CommandWindow::IsCommandEnabled(UINT id) {
    CmdUI ui;
    ui.id = id;
    OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
    return !ui.handled || ui.enabled;
}

// A toolbar button's click reaches its frame as WM_COMMAND with the toolbar as the
// sender and notification code 0; it is the button's command, as a menu item's is.
static bool IsToolbarClick(WPARAM w, LPARAM l) {
    if (l == 0 || HIWORD(w) != 0) return false;
    char cls[64] = {};
    GetClassName(reinterpret_cast<HWND>(l), cls, sizeof cls);
    return std::strcmp(cls, TOOLBARCLASSNAME) == 0;
}

// The frame's window list: the open windows of its multiple-document client, listed
// at the end of the menu bar's "&Window" pop-up as "&1 name", "&2 name", ... with the
// active one ticked; choosing one activates it.
namespace {

// Ids reserved for window list entries: the first one plus the child's index in MdiChildren.
constexpr UINT kWindowListFirst = 0xFF00, kWindowListLast = 0xFFFF;

HWND MdiClientOf(HWND frame) {
    for (HWND c : GetChildren(frame)) {
        char cls[64] = {};
        GetClassName(c, cls, sizeof cls);
        if (std::strcmp(cls, MDICLIENT_CLASS) == 0) return c;
    }
    return nullptr;
}

// Compares the title of a direct pop-up of the bar without its &, so "&Window" and "Win&dow" both
// match.
bool IsWindowPopupOf(HWND frame, HMENU popup) {
    HMENU bar = GetMenu(frame);
    if (!bar) return false;
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
        if (GetSubMenu(bar, i) != popup) continue;
        std::string text = GetMenuString(bar, static_cast<UINT>(i), MF_BYPOSITION);
        std::erase(text, '&');
        return text == "Window";
    }
    return false;
}

void RefreshWindowList(HWND frame, HMENU popup) {
    // The entries of the last look go first: the list at the end and the separator before it.
    bool listed = false;
    // Goes backwards so that deleting does not shift the items still to be looked at, and stops at
    // the first foreign one. Separators (0) and pop-ups (-1) lie outside the id range, so they
    // stop it too.
    for (int i = GetMenuItemCount(popup) - 1; i >= 0; --i) {
        const UINT id = GetMenuItemID(popup, i);
        if (id < kWindowListFirst || id > kWindowListLast) break;
        DeleteMenu(popup, static_cast<UINT>(i), MF_BYPOSITION);
        listed = true;
    }
    const int last = GetMenuItemCount(popup) - 1;
    // Removed only if list entries were found; otherwise a separator at the end belongs to the
    // menu itself.
    if (listed && last >= 0 && (GetMenuState(popup, static_cast<UINT>(last), MF_BYPOSITION) & MF_SEPARATOR))
        DeleteMenu(popup, static_cast<UINT>(last), MF_BYPOSITION);
    HWND client = MdiClientOf(frame);
    if (!client) return;
    const std::vector<HWND> children = MdiChildren(client);
    if (children.empty()) return;
    AppendMenu(popup, MF_SEPARATOR, 0, nullptr);
    HWND active = reinterpret_cast<HWND>(SendMessage(client, WM_MDIGETACTIVE, 0, 0));
    int n = 0;
    for (HWND c : children) {
        // Nine entries at most, so that each number is a single digit that works as a mnemonic.
        if (n == 9) break;
        ++n;
        const std::string text = "&" + std::to_string(n) + " " + GetWindowString(c);
        AppendMenu(popup, MF_STRING | (c == active ? MF_CHECKED : 0), kWindowListFirst + static_cast<UINT>(n - 1),
                   text.c_str());
    }
}

// True means the command is used up. Without a client it returns false, and the id goes on as an
// ordinary command.
bool ChooseFromWindowList(HWND frame, UINT id) {
    if (id < kWindowListFirst || id > kWindowListLast) return false;
    HWND client = MdiClientOf(frame);
    if (!client) return false;
    const std::vector<HWND> children = MdiChildren(client);
    const size_t k = id - kWindowListFirst;
    // A child may have closed since the menu was shown; such an id is swallowed.
    if (k >= children.size()) return true;
    HWND c = children[k];
    // Restored first, as activating alone would leave the child an icon.
    if (MdiIsMinimized(c)) SendMessage(client, WM_MDIRESTORE, reinterpret_cast<WPARAM>(c), 0);
    SendMessage(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(c), 0);
    return true;
}

}  // namespace

LRESULT CommandWindow::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    // Window list ids come first, so OnCmdMsg does not see them while the frame has a client.
    if (msg == WM_COMMAND && l == 0 && ChooseFromWindowList(Handle(), LOWORD(w))) return 0;
    if (msg == WM_COMMAND && (l == 0 || IsToolbarClick(w, l))) {  // a menu item, an accelerator or a toolbar button
        const UINT id = LOWORD(w);
        // Accelerators arrive here without a menu having been opened, so this check is what keeps
        // a disabled command from running through them.
        if (!IsCommandEnabled(id)) return 0;
        if (OnCmdMsg(id, CN_COMMAND, nullptr)) return 0;
    } else if (msg == WM_INITMENUPOPUP) {
        HMENU m = reinterpret_cast<HMENU>(w);
        for (int i = 0; i < GetMenuItemCount(m); ++i) {
            const UINT id = GetMenuItemID(m, i);
            // Separators and items that open a pop-up have no command to ask about.
            if (id == 0 || id == static_cast<UINT>(-1)) continue;
            CmdUI ui;
            ui.id = id, ui.menu = m, ui.index = i;
            OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
        }
        // Done after the loop, so the entries just added keep the ticks RefreshWindowList gave
        // them.
        if (IsWindowPopupOf(Handle(), m)) RefreshWindowList(Handle(), m);
    }
    return Default(msg, w, l);
}

// ---- Dropped files ----
struct DropRecord {
    // The record behind an HDROP. DropFiles allocates it and, once the message is posted, the
    // receiver owns it until DragFinish deletes it.
    std::vector<std::string> files;
    // In the client coordinates of the window that receives the drop.
    POINT pt{};
};

void DragAcceptFiles(HWND hwnd, bool accept) {
    const intptr_t ex = GetWindowLongPtr(hwnd, GWL_EXSTYLE);
    SetWindowLongPtr(hwnd, GWL_EXSTYLE, accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~static_cast<intptr_t>(WS_EX_ACCEPTFILES)));
}

// An index of 0xFFFFFFFF asks for the number of files. Without a buffer the result is the name's
// length, not counting the terminator. With one, the name is cut to fit and always terminated:
// "readme" into 5 bytes gives "read" and returns 4.
UINT DragQueryFile(HDROP drop, UINT index, char* out, UINT size) {
    if (!drop) return 0;
    if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->files.size());
    if (index >= drop->files.size()) return 0;
    const std::string& f = drop->files[index];
    if (out && size) {
        const size_t n = std::min<size_t>(f.size(), size - 1);
        std::memcpy(out, f.data(), n);
        out[n] = '\0';
        return static_cast<UINT>(n);
    }
    return static_cast<UINT>(f.size());
}

std::string DragQueryFileString(HDROP drop, UINT index) {
    if (!drop || index >= drop->files.size()) return {};
    return drop->files[index];
}

bool DragQueryPoint(HDROP drop, POINT* client) {
    if (!drop || !client) return false;
    *client = drop->pt;
    return true;
}

void DragFinish(HDROP drop) { delete drop; }

bool DropFiles(HWND hwnd, const std::vector<std::string>& files, POINT screen) {
    // Without a window the one under the point is used. The loop then climbs to the nearest window
    // that accepts files, so a drop on a child can reach its frame.
    HWND target = hwnd ? hwnd : WindowFromPoint(screen);
    while (target && !(GetWindowLongPtr(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) target = GetAncestor(target, GA_PARENT);
    if (!target || files.empty()) return false;
    auto* rec = new DropRecord{files, screen};
    ScreenToClient(target, &rec->pt);
    // After a successful post the receiver must call DragFinish or the record leaks. If the post
    // fails nobody else has it, so it is deleted here.
    if (PostMessage(target, WM_DROPFILES, reinterpret_cast<WPARAM>(rec), 0)) return true;
    delete rec;
    return false;
}

namespace detail {
void RegisterFrameClasses() {
    WNDCLASS wc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpfnWndProc = &MenuBarProc;
    wc.lpszClassName = kMenuBarClass;
    RegisterClass(&wc);
    // The same WNDCLASS is filled in again for each class; the cursor set at the top carries over
    // to all three.
    wc.lpfnWndProc = &StatusProc;
    wc.lpszClassName = STATUSCLASSNAME;
    RegisterClass(&wc);
    wc.lpfnWndProc = &MdiClientProc;
    wc.lpszClassName = MDICLIENT_CLASS;
    RegisterClass(&wc);
}
}  // namespace detail

}  // namespace plat::win
