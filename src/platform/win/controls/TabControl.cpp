// The tab control: one row of tabs at the top, the display area below framed by a
// raised edge. Tabs are as wide as their text plus a margin; the selected tab is
// drawn raised and joined to the display area.
#include <algorithm>
#include <vector>

#include "platform/win/controls/ControlsInternal.h"
#include "platform/win/windows/Messages.h"

namespace plat::win {

using namespace detail;

namespace {

// Keeps the tab texts and the selected index, and works out tab rectangles from the text widths
// whenever they are needed. Painting, hit testing and TCM_GETITEMRECT share TabRect, so they agree
// without any cached layout. Clicks and TCM_SETCURSEL both change the selection through Select,
// but only clicks notify. The state is created in WM_NCCREATE, and the handlers that use it test
// for null first.
struct TabState : ControlState {
    std::vector<std::string> items;
    int selected = -1;
};

constexpr int32_t kTabMargin = 12, kTabHeightExtra = 8;

int32_t TabHeight(HWND h) { return FontLineHeight(CtlFont(h)) + kTabHeightExtra; }

// The rectangle of tab i in client coordinates.
RECT TabRect(HWND h, TabState* s, int i) {
    // Sums the widths of the tabs before i, starting at 2. With texts 30 and 40 wide the tabs are
    // 42 and 52 wide, so tab 0 spans 2 to 44 and tab 1 spans 44 to 96.
    int32_t x = 2;
    const int32_t height = TabHeight(h);
    for (int k = 0; k < static_cast<int>(s->items.size()); ++k) {
        const int32_t w = TextWidth(CtlFont(h), s->items[static_cast<size_t>(k)]) + kTabMargin;
        if (k == i) return RECT{x, 2, x + w, 2 + height};
        x += w;
    }
    // An index outside the list falls through to an empty rectangle, which no point can hit.
    return RECT{};
}

void Paint(HWND h, HDC dc, TabState* s) {
    RECT c{};
    GetClientRect(h, &c);
    HBRUSH bg = CtlColor(h, dc, WM_CTLCOLORDLG);
    dc->FillRect(&c, bg ? bg : gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
    const int32_t height = TabHeight(h);
    // The body starts one pixel above the bottom of the unselected tabs: with a height of 21 they
    // end at 23 and the body begins at 22.
    RECT body{c.left, c.top + height + 1, c.right, c.bottom};
    dc->DrawEdge(&body, gfx::EDGE_RAISED, gfx::BF_RECT);
    HFONT old = dc->SelectObject(CtlFont(h));
    for (int i = 0; i < static_cast<int>(s->items.size()); ++i) {
        RECT t = TabRect(h, s, i);
        if (i == s->selected) {
            // The selected tab grows by two pixels on every side, so with a height of 21 it ends
            // at 25 and its face covers the body's top edge, which was drawn earlier.
            t.left -= 2, t.top -= 2, t.right += 2;
            t.bottom += 2;
        }
        RECT face = t;
        dc->FillRect(&face, gfx::GetSysColorBrush(gfx::COLOR_BTNFACE));
        RECT edge = t;
        // No bottom edge is drawn, which leaves the selected tab open towards the display area.
        dc->DrawEdge(&edge, gfx::EDGE_RAISED, gfx::BF_LEFT | gfx::BF_TOP | gfx::BF_RIGHT);
        DrawCtlText(dc, s->items[static_cast<size_t>(i)], t, gfx::DT_CENTER | gfx::DT_VCENTER | gfx::DT_SINGLELINE,
                    IsWindowEnabled(h), gfx::GetSysColor(gfx::COLOR_BTNTEXT));
    }
    dc->SelectObject(old);
}

void Select(HWND h, TabState* s, int i, bool notify) {
    if (i < 0 || i >= static_cast<int>(s->items.size()) || i == s->selected) return;
    // A nonzero answer to TCN_SELCHANGING vetoes the change. TCN_SELCHANGE is sent only after the
    // new index is stored, so its handler reads the new tab through TCM_GETCURSEL.
    if (notify && SendNotify(h, TCN_SELCHANGING, nullptr)) return;
    s->selected = i;
    InvalidateRect(h, nullptr, true);
    if (notify) SendNotify(h, TCN_SELCHANGE, nullptr);
}

LRESULT TabProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    TabState* s = CtlState<TabState>(h);
    switch (msg) {
        case WM_NCCREATE:
            MakeCtlState<TabState>(h);
            return DefWindowProc(h, msg, w, l);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && s) Paint(h, dc, s);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN: {
            if (!s) return 0;
            const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            for (int i = 0; i < static_cast<int>(s->items.size()); ++i) {
                const RECT t = TabRect(h, s, i);
                if (p.x >= t.left && p.x < t.right && p.y >= t.top && p.y < t.bottom) {
                    Select(h, s, i, true);
                    break;
                }
            }
            return 0;
        }
        case TCM_GETITEMCOUNT: return s ? static_cast<LRESULT>(s->items.size()) : 0;
        case TCM_DELETEALLITEMS:
            if (s) s->items.clear(), s->selected = -1;
            InvalidateRect(h, nullptr, true);
            return 1;
        case TCM_INSERTITEM: {
            auto* item = reinterpret_cast<const TCITEM*>(l);
            if (!s || !item) return -1;
            // An index past the end appends: with three tabs, 10 becomes 3.
            const int at = std::clamp(static_cast<int>(w), 0, static_cast<int>(s->items.size()));
            s->items.insert(s->items.begin() + at, item->text);
            // The first tab becomes selected without a notification. Later insertions at or before
            // the selected tab shift the index so the same tab stays selected: with 1 selected,
            // inserting at 0 makes it 2.
            if (s->selected < 0) s->selected = 0;
            else if (at <= s->selected && s->items.size() > 1) ++s->selected;
            InvalidateRect(h, nullptr, true);
            return at;
        }
        case TCM_GETITEMTEXT: {
            auto* out = reinterpret_cast<std::string*>(l);
            if (!s || !out || w >= s->items.size()) return 0;
            *out = s->items[w];
            return 1;
        }
        case TCM_GETCURSEL: return s ? s->selected : -1;
        case TCM_SETCURSEL: {
            if (!s) return -1;
            const int old = s->selected;
            // An index out of range leaves the selection alone, and the old index is returned
            // either way.
            Select(h, s, static_cast<int>(w), false);
            return old;
        }
        case TCM_GETITEMRECT: {
            auto* out = reinterpret_cast<RECT*>(l);
            if (!s || !out || w >= s->items.size()) return 0;
            *out = TabRect(h, s, static_cast<int>(w));
            return 1;
        }
        case TCM_ADJUSTRECT: {
            // w false: a window rectangle becomes the display area inside it.
            auto* r = reinterpret_cast<RECT*>(l);
            if (!r) return 0;
            // With a tab height of 21, a window rectangle of 0,0,100,100 becomes 4,25,96,96. A
            // nonzero w applies the exact inverse.
            const int32_t top = TabHeight(h) + 1;
            if (!w) {
                r->left += 4, r->right -= 4, r->bottom -= 4;
                r->top += top + 3;
            } else {
                r->left -= 4, r->right += 4, r->bottom += 4;
                r->top -= top + 3;
            }
            return 0;
        }
        default: return DefWindowProc(h, msg, w, l);
    }
}

}  // namespace

namespace detail {
void RegisterTabClass() {
    WNDCLASS wc;
    wc.lpfnWndProc = &TabProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpszClassName = WC_TABCONTROL;
    RegisterClass(&wc);
}
}  // namespace detail

}  // namespace plat::win
