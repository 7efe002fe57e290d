// The list box: items with texts and item data, single, multiple and extended
// selection, owner drawing (fixed and variable heights), tab stops in dialog
// units, sorting, keyboard navigation with first-letter search, a scroll bar, and
// the selection notifications. The drop-down list of a combo box is a list box of
// the class "ComboLBox" that reports to its combo box instead of its parent.
#include <algorithm>
#include <cctype>
#include <strings.h>

#include "platform/win/controls/ControlsInternal.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/controls/ListBoxInternal.h"

namespace plat::win {

using namespace detail;

namespace detail {

// The state is created by ListProc on WM_NCCREATE, so a window that has not got that far has none,
// which is why the message handlers test the result for null.
ListState* ListOf(HWND h) { return CtlState<ListState>(h); }

namespace {

// For a combo box's list the flag comes from the state, because the sort style belongs to the
// combo box. The list window's own LBS_ bits are not consulted then, and the same split runs
// through the helpers below.
bool Sorted(const WindowRec* r, const ListState* s) {
    return s->combo ? s->comboSort : (r->style & LBS_SORT) != 0;
}
bool OwnerFixed(const WindowRec* r, const ListState* s) {
    return s->combo ? (s->comboStyle & CBS_OWNERDRAWFIXED) != 0 : (r->style & LBS_OWNERDRAWFIXED) != 0;
}
bool OwnerVariable(const WindowRec* r, const ListState* s) {
    return s->combo ? (s->comboStyle & CBS_OWNERDRAWVARIABLE) != 0 : (r->style & LBS_OWNERDRAWVARIABLE) != 0;
}
bool OwnerDraw(const WindowRec* r, const ListState* s) { return OwnerFixed(r, s) || OwnerVariable(r, s); }
// A list that is not owner-drawn holds text whatever its styles say. An owner-drawn one holds text
// only with the HASSTRINGS style; without it the string parameter of an insertion is kept as item
// data.
bool HasStrings(const WindowRec* r, const ListState* s) {
    if (!OwnerDraw(r, s)) return true;
    return s->combo ? (s->comboStyle & CBS_HASSTRINGS) != 0 : (r->style & LBS_HASSTRINGS) != 0;
}
// A drop-down list is single-selection whatever its style bits say, so its selection lives in cur
// and not in the items' selected flags.
bool MultiSel(const WindowRec* r, const ListState* s) { return !s->combo && (r->style & LBS_MULTIPLESEL); }
bool ExtSel(const WindowRec* r, const ListState* s) { return !s->combo && (r->style & LBS_EXTENDEDSEL); }
bool AnyMulti(const WindowRec* r, const ListState* s) { return MultiSel(r, s) || ExtSel(r, s); }

// Where owner drawing and notifications go: the parent, or the combo box's parent.
HWND NotifyTarget(HWND h, const ListState* s) { return s->combo ? GetParent(s->combo) : GetParent(h); }
int NotifyId(HWND h, const ListState* s) { return s->combo ? GetDlgCtrlID(s->combo) : GetDlgCtrlID(h); }
// The owner sees the control type and ID of the combo box, not of its list window, so one
// WM_MEASUREITEM or WM_DRAWITEM handler serves the whole combo box.
UINT ItemType(const ListState* s) { return s->combo ? ODT_COMBOBOX : ODT_LISTBOX; }

// Gives one item its height: the height set through LB_SETITEMHEIGHT if positive, otherwise the
// font's line height. The item must already be in the list, since index is used unchecked.
void MeasureItem(HWND h, ListState* s, int index) {
    WindowRec* r = Rec(h);
    HWND target = NotifyTarget(h, s);
    int32_t def = FontLineHeight(CtlFont(s->combo ? s->combo : h));
    ListItem& it = s->items[static_cast<size_t>(index)];
    it.height = s->itemHeight > 0 ? s->itemHeight : def;
    // Only variable-height lists ask the owner. For fixed owner drawing the default height stands
    // and no WM_MEASUREITEM is sent from here.
    if (!OwnerVariable(r, s) || !target) return;
    MEASUREITEMSTRUCT mi{ItemType(s), static_cast<UINT>(NotifyId(h, s)), static_cast<UINT>(index), 0,
                         static_cast<UINT>(it.height), it.data};
    SendMessage(target, WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
    // The struct went out with the default height filled in, so an owner that leaves the field
    // alone keeps that default, and a zero answer is ignored.
    if (mi.itemHeight > 0) it.height = static_cast<int32_t>(mi.itemHeight);
}

}  // namespace

// The client area less the strip of the scroll bar. Only the right edge depends on barShown, so
// calculations that use just the bottom edge hold whether or not the bar is up.
RECT ListItemArea(HWND h) {
    ListState* s = ListOf(h);
    RECT c{};
    GetClientRect(h, &c);
    if (s && s->barShown) c.right -= GetSystemMetrics(SM_CXVSCROLL);
    return c;
}

int32_t ListItemHeight(HWND h, int index) {
    ListState* s = ListOf(h);
    // An index outside the list, such as the -1 passed by ListVisibleCount, yields the default
    // height instead of an error.
    if (!s || index < 0 || index >= static_cast<int>(s->items.size())) return s && s->itemHeight > 0 ? s->itemHeight : FontLineHeight(CtlFont(h));
    return s->items[static_cast<size_t>(index)].height;
}

// Counts the items that fit completely from top downwards. With an area 100 high and items of 30,
// the sums run 30, 60, 90, 120, so the result is 3 and the cut-off fourth item is not counted.
int ListVisibleCount(HWND h) {
    ListState* s = ListOf(h);
    RECT a = ListItemArea(h);
    int32_t y = 0, n = 0;
    for (size_t i = static_cast<size_t>(s->top); i < s->items.size(); ++i) {
        y += s->items[i].height;
        if (y > a.bottom) break;
        ++n;
    }
    // Nothing was counted, either because no items follow top or because the first one is taller
    // than the area. The count is then estimated from the default height and kept at 1 or more, so
    // paging and scrolling have a usable step.
    if (n == 0) {
        int32_t ih = ListItemHeight(h, -1);
        n = std::max<int32_t>(1, a.bottom / std::max(1, ih));
        if (s->items.size() > static_cast<size_t>(s->top)) n = std::max(1, n);
    }
    return std::max(1, n);
}

// Items that fit in the whole area from the last one back (the largest useful top).
int ListMaxTop(HWND h) {
    ListState* s = ListOf(h);
    RECT a = ListItemArea(h);
    int32_t y = 0;
    int n = static_cast<int>(s->items.size());
    int top = n;
    // Walks back from the end while whole items still fit. Ten items of 20 in an area of 100 stop
    // at top 5, where items 5 to 9 fill the area exactly.
    while (top > 0 && y + s->items[static_cast<size_t>(top) - 1].height <= a.bottom) {
        y += s->items[static_cast<size_t>(top) - 1].height;
        --top;
    }
    // If even the last item is taller than the area, the walk never starts and top equals n; the
    // limit of n - 1 keeps that item reachable. An empty list gives 0.
    return std::min(top, std::max(0, n - 1));
}

// Brings top, barShown and the scroll bar back in line with the items. It must run after any
// change to the item count, the heights or the window size, because the other methods index items
// from top without checking it.
void ListUpdateScroll(HWND h) {
    ListState* s = ListOf(h);
    WindowRec* r = Rec(h);
    if (!s || !r) return;
    int maxTop = ListMaxTop(h);
    // The clamp has to come before the visible count below, which starts at top. After deletions
    // top may lie beyond the last useful position.
    s->top = std::clamp(s->top, 0, std::max(0, maxTop));
    // A maximum top of 0 means everything fits, so the bar is hidden even when the window has
    // WS_VSCROLL.
    bool need = (r->style & WS_VSCROLL) && maxTop > 0;
    s->barShown = need;
    int visible = ListVisibleCount(h);
    EnsureListScrollBar(h, need, 0, static_cast<int32_t>(s->items.size()) - 1, visible, s->top, nullptr);
}

// Scrolls by the least amount that shows the item, then refreshes the scroll bar and repaints. An
// invalid index is ignored.
void ListEnsureVisible(HWND h, int index) {
    ListState* s = ListOf(h);
    if (!s || index < 0 || index >= static_cast<int>(s->items.size())) return;
    // An item above the view becomes the first line. For one below, top moves one item at a time
    // and the count is taken again at each step, because with variable heights the number that
    // fits depends on where the view starts. The second loop condition stops at the item itself.
    if (index < s->top) s->top = index;
    else {
        while (index >= s->top + ListVisibleCount(h) && s->top < index) ++s->top;
    }
    ListUpdateScroll(h);
    InvalidateRect(h, nullptr, true);
}

// Coordinates are relative to the client area, with the item at top starting at y 0. With heights
// of 16 and top 3, item 5 spans 32 to 48, and item 1, scrolled out above, spans -32 to -16. The
// rectangle is not clipped to the visible area.
RECT ListItemRect(HWND h, int index) {
    ListState* s = ListOf(h);
    RECT a = ListItemArea(h);
    int32_t y = 0;
    if (index >= s->top) {
        for (int i = s->top; i < index; ++i) y += s->items[static_cast<size_t>(i)].height;
    } else {
        for (int i = index; i < s->top; ++i) y -= s->items[static_cast<size_t>(i)].height;
    }
    return RECT{a.left, y, a.right, y + ListItemHeight(h, index)};
}

// Returns the nearest usable item even for points outside and reports that through outside. Clicks
// reject such points, while dragging uses the index to scroll the list along with the mouse.
int ListItemAt(HWND h, POINT p, bool* outside) {
    ListState* s = ListOf(h);
    RECT a = ListItemArea(h);
    *outside = !gfx::PtInRect(&a, p);
    int32_t y = 0;
    int n = static_cast<int>(s->items.size());
    if (n == 0) return -1;
    // Above the area the result is the item just before top, so each drag movement there scrolls
    // up by one item.
    if (p.y < 0) return std::max(0, s->top - 1);
    for (int i = s->top; i < n; ++i) {
        int32_t ih = s->items[static_cast<size_t>(i)].height;
        if (p.y < y + ih) return i;
        y += ih;
    }
    *outside = true;
    // Below the last item, the last index is returned with outside set, even when the point lies
    // within the window's empty space.
    return n - 1;
}

void ListNotify(HWND h, uint16_t code) {
    ListState* s = ListOf(h);
    WindowRec* r = Rec(h);
    if (!s || !r) return;
    // The combo box receives each code through its private message and decides what to pass on, so
    // LBS_NOTIFY is not looked at for a drop-down list.
    if (s->combo) {
        SendMessage(s->combo, kComboListNotify, code, 0);
        return;
    }
    // Without LBS_NOTIFY the parent hears nothing except LBN_ERRSPACE.
    if (!(r->style & LBS_NOTIFY) && code != LBN_ERRSPACE) return;
    NotifyCommand(h, code);
}

// Selection by the user (mouse and keyboard) with the list's selection model.
void ListUserSelect(HWND h, int index, bool shift, bool ctrl, bool toggle) {
    ListState* s = ListOf(h);
    WindowRec* r = Rec(h);
    int n = static_cast<int>(s->items.size());
    if (index < 0 || index >= n) return;
    bool changed = false;
    // In multiple selection a move without toggle changes only the caret. With toggle the one item
    // flips and the others keep their state.
    if (MultiSel(r, s)) {
        if (toggle) {
            s->items[static_cast<size_t>(index)].selected = !s->items[static_cast<size_t>(index)].selected;
            changed = true;
        }
        s->caret = index;
    } else if (ExtSel(r, s)) {
        // Shift selects the range between anchor and index and leaves the anchor in place, so the
        // range can grow and shrink. With the anchor at 2, going to 5 selects 2 to 5, and then
        // going to 3 drops 4 and 5. With Ctrl held as well, selected items outside the range stay
        // selected.
        if (shift) {
            int a = std::min(s->anchor, index), b = std::max(s->anchor, index);
            for (int i = 0; i < n; ++i) {
                bool want = (i >= a && i <= b) || (ctrl && s->items[static_cast<size_t>(i)].selected);
                if (s->items[static_cast<size_t>(i)].selected != want) changed = true;
                s->items[static_cast<size_t>(i)].selected = want;
            }
        } else if (ctrl) {
            if (toggle) {
                s->items[static_cast<size_t>(index)].selected = !s->items[static_cast<size_t>(index)].selected;
                changed = true;
            }
            s->anchor = index;
        } else {
            for (int i = 0; i < n; ++i) {
                bool want = i == index;
                if (s->items[static_cast<size_t>(i)].selected != want) changed = true;
                s->items[static_cast<size_t>(i)].selected = want;
            }
            s->anchor = index;
        }
        s->caret = index;
    } else {
        // Single selection uses cur and leaves the items' selected flags alone. Choosing the
        // current item again still scrolls it into view but sends no LBN_SELCHANGE.
        changed = s->cur != index;
        s->cur = s->caret = index;
    }
    ListEnsureVisible(h, index);
    InvalidateRect(h, nullptr, true);
    // The notification comes last because its handler may change or destroy the list. Nothing here
    // touches s afterwards, and code after a call to this method has to check the window again.
    if (changed) ListNotify(h, LBN_SELCHANGE);
}

namespace {

void PaintList(HWND h, HDC dc) {
    ListState* s = ListOf(h);
    WindowRec* r = Rec(h);
    RECT c{};
    GetClientRect(h, &c);
    HFONT font = CtlFont(s->combo ? s->combo : h);
    HFONT old = dc->SelectObject(font);
    HBRUSH bg = CtlColor(h, dc, WM_CTLCOLORLISTBOX);
    dc->FillRect(&c, bg);
    COLORREF textColor = dc->GetTextColor();
    bool enabled = IsWindowEnabled(h);
    // A drop-down list leaves the keyboard focus with its combo box, so it is painted as focused;
    // otherwise owners would not get ODS_FOCUS for the caret item.
    bool focused = s->combo ? true : GetFocus() == h;
    RECT a = ListItemArea(h);
    // Tab stops are in dialog units, a quarter of the base width each. With a base width of 6, the
    // default of 32 units gives 6 * 32 / 4 = 48 pixels, and a stop at 20 gives 30. The minimum of
    // 1 keeps the tab step positive.
    int32_t defaultTab = std::max<int32_t>(1, DialogBaseUnits(font).cx * 32 / 4);
    std::vector<int32_t> tabs;
    for (int32_t t : s->tabStops) tabs.push_back(DialogBaseUnits(font).cx * t / 4);
    int n = static_cast<int>(s->items.size());
    HWND target = NotifyTarget(h, s);
    for (int i = s->top; i < n; ++i) {
        RECT ir = ListItemRect(h, i);
        // Stops at the first item that starts below the area, so a partly visible last item is
        // still painted although ListVisibleCount leaves it out.
        if (ir.top >= a.bottom) break;
        const ListItem& it = s->items[static_cast<size_t>(i)];
        bool sel = AnyMulti(r, s) ? it.selected : i == s->cur;
        if (OwnerDraw(r, s) && target) {
            UINT state = (sel ? ODS_SELECTED : 0) | (enabled ? 0 : ODS_DISABLED) | (focused && i == s->caret ? ODS_FOCUS : 0);
            DRAWITEMSTRUCT di{ItemType(s), static_cast<UINT>(NotifyId(h, s)), static_cast<UINT>(i), ODA_DRAWENTIRE, state,
                              s->combo ? s->combo : h, dc, ir, it.data};
            // The owner draws on the shared device context. The clip keeps it out of the scroll
            // bar strip, and restoring afterwards undoes its changes to fonts, colours and
            // clipping before the next item.
            dc->SaveDC();
            dc->IntersectClipRect(a.left, a.top, a.right, a.bottom);
            SendMessage(target, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
            dc->RestoreDC(-1);
            continue;
        }
        if (sel) {
            dc->FillSolidRect(&ir, gfx::GetSysColor(gfx::COLOR_HIGHLIGHT));
            dc->SetTextColor(gfx::GetSysColor(gfx::COLOR_HIGHLIGHTTEXT));
        } else {
            dc->SetTextColor(enabled ? textColor : gfx::GetSysColor(gfx::COLOR_GRAYTEXT));
        }
        dc->SetBkMode(gfx::TRANSPARENT);
        // Centres the text vertically: an item 20 high with a line height of 16 starts its text 2
        // pixels down.
        int32_t ty = ir.top + (ir.bottom - ir.top - FontLineHeight(font)) / 2;
        bool useTabs = s->combo ? false : (r->style & LBS_USETABSTOPS) != 0;
        if (useTabs) DrawTabbedText(dc, ir.left + 2, ty, it.text, tabs, defaultTab);
        else dc->TextOut(ir.left + 2, ty, it.text);
        // With several selectable items the caret is framed whether or not it is selected, since
        // it can move without selecting. In a single-selection list only the selected item is
        // framed, and a drop-down list shows no frame.
        if (focused && i == s->caret && AnyMulti(r, s)) dc->DrawFocusRect(&ir);
        else if (focused && i == s->caret && sel && !s->combo) dc->DrawFocusRect(&ir);
    }
    dc->SelectObject(old);
}

// Searches without regard to case, for a whole text or a prefix, starting after the given index
// and wrapping round. With 5 items and after = 3 the order is 4, 0, 1, 2, 3, so the starting item
// itself is tried last. An index out of range starts the search at item 0.
int FindString(const ListState* s, int after, const std::string& text, bool exact) {
    int n = static_cast<int>(s->items.size());
    if (n == 0) return LB_ERR;
    int start = (after < -1 || after >= n) ? -1 : after;
    for (int k = 1; k <= n; ++k) {
        int i = (start + k) % n;
        const std::string& t = s->items[static_cast<size_t>(i)].text;
        if (exact ? strcasecmp(t.c_str(), text.c_str()) == 0 : strncasecmp(t.c_str(), text.c_str(), text.size()) == 0)
            return i;
    }
    return LB_ERR;
}

// Common path of LB_ADDSTRING and LB_INSERTSTRING. Both pass the same parameter as text and as
// data, and HasStrings decides which of the two is kept.
int InsertItem(HWND h, int index, const char* text, uintptr_t data) {
    ListState* s = ListOf(h);
    WindowRec* r = Rec(h);
    ListItem it;
    if (HasStrings(r, s)) it.text = text ? text : "";
    else it.data = data;
    int n = static_cast<int>(s->items.size());
    // A negative or too large index means append. Only an append is sorted into place below; a
    // smaller index is used as given, even in a sorted list.
    if (index < 0 || index > n) index = n;
    if (index == n && Sorted(r, s) && HasStrings(r, s)) {
        // Passing over equal texts puts a duplicate after the ones already there: adding "Pear" to
        // "apple", "pear" gives index 2. The linear search does not rely on the list being in
        // perfect order.
        index = 0;
        while (index < n && strcasecmp(s->items[static_cast<size_t>(index)].text.c_str(), it.text.c_str()) <= 0) ++index;
    }
    s->items.insert(s->items.begin() + index, it);
    // Keeps the selection and the caret on the same items when a new one goes in before them. A
    // cur of -1 is below any index and stays unset; the caret stays at 0 when the first item
    // arrives.
    if (!AnyMulti(r, s) && s->cur >= index) ++s->cur;
    if (s->caret >= index && n > 0) ++s->caret;
    // The height must be known before the scroll update, which adds up item heights.
    MeasureItem(h, s, index);
    ListUpdateScroll(h);
    InvalidateRect(h, nullptr, true);
    return index;
}

LRESULT ListProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    ListState* s = ListOf(h);
    int n = s ? static_cast<int>(s->items.size()) : 0;
    // Takes a signed value so that a parameter of -1 is rejected. It compares with n as read at
    // the start of the message, so it is only good until items are added or removed.
    auto valid = [&](intptr_t i) { return i >= 0 && i < n; };
    switch (msg) {
        case WM_NCCREATE: {
            s = MakeCtlState<ListState>(h);
            auto* cs = reinterpret_cast<const CREATESTRUCT*>(l);
            // Only the drop-down class treats the creation parameter as its combo box handle. An
            // ordinary list box may be created with a parameter of its own, which must not be
            // mistaken for one.
            if (cs && cs->lpCreateParams && std::strcmp(cs->lpszClass ? cs->lpszClass : "", WC_COMBOLBOX) == 0) {
                s->combo = static_cast<HWND>(cs->lpCreateParams);
            }
            return DefWindowProc(h, msg, w, l);
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && s) PaintList(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        // Reports the background as erased, because PaintList fills the whole client area itself;
        // erasing first would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE:
            if (s && s->combo) return 3;  // MA_NOACTIVATE: the combo box keeps the focus
            return DefWindowProc(h, msg, w, l);
        case WM_SIZE:
            if (s) ListUpdateScroll(h);
            return DefWindowProc(h, msg, w, l);
        // Tells the dialog manager to leave the arrow keys and characters to the list, which needs
        // them for navigation and letter search.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            InvalidateRect(h, nullptr, true);
            ListNotify(h, LBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            InvalidateRect(h, nullptr, true);
            ListNotify(h, LBN_KILLFOCUS);
            return 0;
        case WM_SETFONT:
            r->font = reinterpret_cast<HFONT>(w);
            if (s)
                for (int i = 0; i < n; ++i) MeasureItem(h, s, i);
            if (s) ListUpdateScroll(h);
            if (l) InvalidateRect(h, nullptr, true);
            return 0;
        case WM_VSCROLL: {
            if (!s) return 0;
            int visible = ListVisibleCount(h);
            int top = s->top;
            switch (LOWORD(w)) {
                case SB_LINEUP: --top; break;
                case SB_LINEDOWN: ++top; break;
                case SB_PAGEUP: top -= visible; break;
                case SB_PAGEDOWN: top += visible; break;
                case SB_THUMBTRACK:
                // The 16-bit position is read as signed, so a value below zero is clamped to the
                // start instead of jumping to the end.
                case SB_THUMBPOSITION: top = static_cast<int16_t>(HIWORD(w)); break;
                case SB_TOP: top = 0; break;
                // One past the last item is deliberately too far; the clamp below brings it back
                // to the last useful top.
                case SB_BOTTOM: top = n; break;
                default: return 0;
            }
            s->top = std::clamp(top, 0, ListMaxTop(h));
            ListUpdateScroll(h);
            InvalidateRect(h, nullptr, true);
            return 0;
        }
        case WM_MOUSEWHEEL:
            if (s && s->barShown) {
                int notches = GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA;
                // Each notch moves three items, and a positive delta scrolls towards the start: a
                // delta of two notches with top at 10 gives 4.
                s->top = std::clamp(s->top - notches * 3, 0, ListMaxTop(h));
                ListUpdateScroll(h);
                InvalidateRect(h, nullptr, true);
            }
            return 0;
        case WM_LBUTTONDOWN: {
            if (!s) return 0;
            if (s->combo) return SendMessage(s->combo, kComboListMouse, msg, l);
            SetFocus(h);
            // Taking the focus sends notifications, and a handler may have destroyed the window by
            // now.
            if (!Rec(h)) return 0;
            bool outside = false;
            int i = ListItemAt(h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, &outside);
            if (i < 0 || outside) return 0;
            ListUserSelect(h, i, (w & MK_SHIFT) != 0, (w & MK_CONTROL) != 0, true);
            // The selection notification may also have destroyed the window, so it is checked and
            // the state fetched afresh before capture and tracking begin.
            if (IsWindow(h)) {
                SetCapture(h);
                if (ListState* st = ListOf(h)) st->tracking = true;
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            if (!s) return 0;
            if (s->combo) return SendMessage(s->combo, kComboListMouse, msg, l);
            // Dragging moves the selection, except in multiple selection, where a click toggles
            // one item only. In extended selection it acts like Shift and stretches the range from
            // the anchor set by the click.
            if (s->tracking && GetCapture() == h && !MultiSel(r, s)) {
                bool outside = false;
                int i = ListItemAt(h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, &outside);
                // The outside result is ignored on purpose, so that dragging past an edge scrolls.
                // Comparing with the caret avoids selecting the same item again on every small
                // movement.
                if (i >= 0 && i != s->caret) ListUserSelect(h, i, ExtSel(r, s), false, false);
            }
            return 0;
        case WM_LBUTTONUP:
            if (!s) return 0;
            if (s->combo) return SendMessage(s->combo, kComboListMouse, msg, l);
            if (s->tracking) {
                // Cleared before the capture is released, since releasing it sends
                // WM_CAPTURECHANGED back to this window.
                s->tracking = false;
                if (GetCapture() == h) ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (s) s->tracking = false;
            if (s && s->combo) SendMessage(s->combo, kComboListMouse, msg, l);
            return 0;
        case WM_LBUTTONDBLCLK: {
            if (!s) return 0;
            // To the combo box a double click is passed as an ordinary press, so the second of two
            // quick clicks is not lost.
            if (s->combo) return SendMessage(s->combo, kComboListMouse, WM_LBUTTONDOWN, l);
            bool outside = false;
            int i = ListItemAt(h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, &outside);
            if (i >= 0 && !outside) ListNotify(h, LBN_DBLCLK);
            return 0;
        }
        case WM_KEYDOWN: {
            if (!s || n == 0) return 0;
            bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
            int visible = ListVisibleCount(h);
            int from = AnyMulti(r, s) ? s->caret : s->cur;
            // With nothing selected the start is -1, so Down goes to item 0, and Up gives -2,
            // which the clamp also turns into 0.
            if (from < 0) from = -1;
            int to;
            switch (w) {
                case VK_UP: to = from - 1; break;
                case VK_DOWN: to = from + 1; break;
                // Paging keeps one item of overlap: from item 3 with 10 visible, Page Down goes to
                // 12 and not 13.
                case VK_PRIOR: to = from - visible + 1; break;
                case VK_NEXT: to = from + visible - 1; break;
                case VK_HOME: to = 0; break;
                case VK_END: to = n - 1; break;
                case VK_SPACE:
                    if (MultiSel(r, s) && valid(s->caret)) ListUserSelect(h, s->caret, false, false, true);
                    else if (ExtSel(r, s) && valid(s->caret)) ListUserSelect(h, s->caret, shift, ctrl, true);
                    return 0;
                default: return 0;
            }
            to = std::clamp(to, 0, n - 1);
            // In multiple selection, and with Ctrl alone in extended selection, only the caret
            // moves. The space bar can then act on the item under it without the other selections
            // being lost.
            if (MultiSel(r, s) || (ExtSel(r, s) && ctrl && !shift)) {
                s->caret = to;
                ListEnsureVisible(h, to);
            } else {
                ListUserSelect(h, to, shift && ExtSel(r, s), false, false);
            }
            return 0;
        }
        case WM_CHAR: {
            // Codes below 32 are control characters such as Enter, Tab and Escape, and take no
            // part in the letter search.
            if (!s || n == 0 || w < 32) return 0;
            std::string one(1, static_cast<char>(w));
            int from = AnyMulti(r, s) ? s->caret : s->cur;
            // Each key starts a new one-letter prefix search after the current item, so pressing
            // the same letter repeatedly cycles through the items that begin with it.
            int i = FindString(s, from, one, false);
            if (i != LB_ERR) {
                if (MultiSel(r, s)) {
                    s->caret = i;
                    ListEnsureVisible(h, i);
                } else {
                    ListUserSelect(h, i, false, false, false);
                }
            }
            return 0;
        }
        // ---- messages ----
        case LB_ADDSTRING: return s ? InsertItem(h, -1, reinterpret_cast<const char*>(l), static_cast<uintptr_t>(l)) : LB_ERR;
        case LB_INSERTSTRING:
            return s ? InsertItem(h, static_cast<int>(static_cast<intptr_t>(w)) < 0 ? n : static_cast<int>(w),
                                  reinterpret_cast<const char*>(l), static_cast<uintptr_t>(l))
                     : LB_ERR;
        case LB_DELETESTRING: {
            if (!s || !valid(static_cast<intptr_t>(w))) return LB_ERR;
            int i = static_cast<int>(w);
            s->items.erase(s->items.begin() + i);
            // Deleting the selected item leaves nothing selected, and no notification is sent.
            // Items behind the deleted one move up, so an index beyond it drops by one: with cur
            // at 4, deleting item 2 gives 3.
            if (s->cur == i) s->cur = -1;
            else if (s->cur > i) --s->cur;
            // If the caret's own item goes, the caret moves to the one before it, but not below 0.
            if (s->caret >= i && s->caret > 0) --s->caret;
            ListUpdateScroll(h);
            InvalidateRect(h, nullptr, true);
            return static_cast<LRESULT>(s->items.size());
        }
        case LB_RESETCONTENT:
            if (s) {
                s->items.clear();
                s->cur = -1;
                s->caret = 0;
                s->anchor = 0;
                s->top = 0;
                ListUpdateScroll(h);
            }
            InvalidateRect(h, nullptr, true);
            return 0;
        case LB_GETCOUNT: return n;
        case LB_GETTEXT: {
            if (!s || !valid(static_cast<intptr_t>(w))) return LB_ERR;
            const ListItem& it = s->items[static_cast<size_t>(w)];
            char* out = reinterpret_cast<char*>(l);
            if (!HasStrings(r, s)) {
                // Without strings the caller gets the item data, so the buffer must hold a
                // uintptr_t.
                if (out) *reinterpret_cast<uintptr_t*>(out) = it.data;
                return sizeof(uintptr_t);
            }
            if (out) {
                // Copies the terminating zero as well. The buffer must therefore hold one byte
                // more than LB_GETTEXTLEN reports.
                std::memcpy(out, it.text.c_str(), it.text.size() + 1);
            }
            return static_cast<LRESULT>(it.text.size());
        }
        case LB_GETTEXTLEN:
            if (!s || !valid(static_cast<intptr_t>(w))) return LB_ERR;
            return HasStrings(r, s) ? static_cast<LRESULT>(s->items[static_cast<size_t>(w)].text.size()) : sizeof(uintptr_t);
        case LB_GETITEMDATA:
            if (!s || !valid(static_cast<intptr_t>(w))) return LB_ERR;
            return static_cast<LRESULT>(s->items[static_cast<size_t>(w)].data);
        case LB_SETITEMDATA:
            if (!s || !valid(static_cast<intptr_t>(w))) return LB_ERR;
            s->items[static_cast<size_t>(w)].data = static_cast<uintptr_t>(l);
            return 0;
        case LB_SETCURSEL: {
            if (!s || AnyMulti(r, s)) return LB_ERR;
            int i = static_cast<int>(static_cast<intptr_t>(w));
            // An invalid index, normally -1, clears the selection. The return value is then LB_ERR
            // even though the clearing took place. Changes made by the program send no
            // LBN_SELCHANGE.
            s->cur = valid(i) ? i : -1;
            if (valid(i)) {
                s->caret = i;
                ListEnsureVisible(h, i);
            }
            InvalidateRect(h, nullptr, true);
            return valid(i) ? i : LB_ERR;
        }
        case LB_GETCURSEL:
            if (!s) return LB_ERR;
            // With several selectable items there is no single selection, so the caret index is
            // returned, whether or not that item is selected.
            if (AnyMulti(r, s)) return n ? s->caret : LB_ERR;
            return s->cur;
        case LB_SETSEL: {
            if (!s || !AnyMulti(r, s)) return LB_ERR;
            intptr_t i = l;
            // An index of -1 sets or clears all items and leaves caret and anchor where they are;
            // a single item also takes over both.
            if (i == -1) {
                for (auto& it : s->items) it.selected = w != 0;
            } else if (valid(i)) {
                s->items[static_cast<size_t>(i)].selected = w != 0;
                s->caret = static_cast<int>(i);
                s->anchor = static_cast<int>(i);
            } else {
                return LB_ERR;
            }
            InvalidateRect(h, nullptr, true);
            return 0;
        }
        case LB_GETSEL:
            if (!s || !valid(static_cast<intptr_t>(w))) return LB_ERR;
            return AnyMulti(r, s) ? s->items[static_cast<size_t>(w)].selected : static_cast<int>(w) == s->cur;
        case LB_GETSELCOUNT: {
            if (!s || !AnyMulti(r, s)) return LB_ERR;
            return std::count_if(s->items.begin(), s->items.end(), [](const ListItem& it) { return it.selected; });
        }
        case LB_GETSELITEMS: {
            if (!s || !AnyMulti(r, s)) return LB_ERR;
            int* out = reinterpret_cast<int*>(l);
            int max = static_cast<int>(w), k = 0;
            // Writes the selected indexes in ascending order and stops at the capacity the caller
            // gave in w.
            for (int i = 0; i < n && k < max; ++i)
                if (s->items[static_cast<size_t>(i)].selected) out[k++] = i;
            return k;
        }
        case LB_SELITEMRANGE: {
            if (!s || !AnyMulti(r, s)) return LB_ERR;
            // Both ends are packed into one parameter as 16-bit words and may come in either
            // order: 5 and 2 cover items 2 to 5. The end is cut off at the item count.
            int a = LOWORD(static_cast<uintptr_t>(l)), b = HIWORD(static_cast<uintptr_t>(l));
            for (int i = std::min(a, b); i <= std::max(a, b) && i < n; ++i) s->items[static_cast<size_t>(i)].selected = w != 0;
            InvalidateRect(h, nullptr, true);
            return 0;
        }
        case LB_SETTOPINDEX:
            if (!s || !valid(static_cast<intptr_t>(w))) return LB_ERR;
            s->top = std::min(static_cast<int>(w), ListMaxTop(h));
            ListUpdateScroll(h);
            InvalidateRect(h, nullptr, true);
            return 0;
        case LB_GETTOPINDEX: return s ? s->top : 0;
        case LB_SETCARETINDEX:
            if (!s || !valid(static_cast<intptr_t>(w))) return LB_ERR;
            s->caret = static_cast<int>(w);
            ListEnsureVisible(h, s->caret);
            return 0;
        case LB_GETCARETINDEX: return s ? s->caret : 0;
        case LB_SETANCHORINDEX:
            if (s && valid(static_cast<intptr_t>(w))) s->anchor = static_cast<int>(w);
            return 0;
        case LB_GETANCHORINDEX: return s ? s->anchor : 0;
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT: {
            const char* t = reinterpret_cast<const char*>(l);
            if (!s || !t) return LB_ERR;
            return FindString(s, static_cast<int>(static_cast<intptr_t>(w)), t, msg == LB_FINDSTRINGEXACT);
        }
        case LB_SELECTSTRING: {
            const char* t = reinterpret_cast<const char*>(l);
            if (!s || !t || AnyMulti(r, s)) return LB_ERR;
            int i = FindString(s, static_cast<int>(static_cast<intptr_t>(w)), t, false);
            if (i == LB_ERR) return LB_ERR;
            // Selects without a notification. The repaint comes from ListEnsureVisible.
            s->cur = s->caret = i;
            ListEnsureVisible(h, i);
            return i;
        }
        case LB_SETTABSTOPS: {
            if (!s) return 0;
            s->tabStops.clear();
            const int* stops = reinterpret_cast<const int*>(l);
            // A single value is a spacing and not one stop, so it is repeated: 20 gives stops at
            // 20, 40 and so on up to 1280 dialog units. A count of 0 leaves the list empty, and
            // drawing falls back to the default tab.
            if (w == 1 && stops) {
                for (int k = 1; k <= 64; ++k) s->tabStops.push_back(stops[0] * k);
            } else {
                for (size_t k = 0; stops && k < w; ++k) s->tabStops.push_back(stops[k]);
            }
            InvalidateRect(h, nullptr, true);
            return 1;
        }
        case LB_GETITEMRECT: {
            RECT* out = reinterpret_cast<RECT*>(l);
            if (!s || !out || !valid(static_cast<intptr_t>(w))) return LB_ERR;
            *out = ListItemRect(h, static_cast<int>(w));
            return 1;
        }
        case LB_SETITEMHEIGHT:
            if (!s) return LB_ERR;
            // With variable heights only the named item changes. Otherwise the value applies to
            // all items and is remembered as the default for those added later.
            if (OwnerVariable(r, s) && valid(static_cast<intptr_t>(w))) s->items[static_cast<size_t>(w)].height = static_cast<int32_t>(l);
            else {
                s->itemHeight = static_cast<int32_t>(l);
                for (auto& it : s->items) it.height = s->itemHeight;
            }
            ListUpdateScroll(h);
            InvalidateRect(h, nullptr, true);
            return 0;
        case LB_GETITEMHEIGHT: return s ? ListItemHeight(h, static_cast<int>(static_cast<intptr_t>(w))) : LB_ERR;
        case LB_ITEMFROMPOINT: {
            if (!s) return MAKELONG(0, 1);
            bool outside = false;
            int i = ListItemAt(h, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, &outside);
            // The low word is the index and the high word tells whether the point was outside. An
            // empty list yields index -1, which is raised to 0 so that it does not spill into the
            // high word.
            return MAKELONG(static_cast<uint32_t>(std::max(i, 0)), outside ? 1u : 0u);
        }
        default: return DefWindowProc(h, msg, w, l);
    }
}

}  // namespace

void RegisterListBoxClass() {
    WNDCLASS wc;
    // Without CS_DBLCLKS no WM_LBUTTONDBLCLK would arrive and LBN_DBLCLK could not be sent.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &ListProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpszClassName = WC_LISTBOX;
    RegisterClass(&wc);
    // The same structure is reused for the drop-down list, so both classes share ListProc, which
    // tells them apart by the combo handle in the state. CS_SAVEBITS suits a window that briefly
    // covers others.
    wc.lpszClassName = WC_COMBOLBOX;
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    RegisterClass(&wc);
}

}  // namespace detail
}  // namespace plat::win
