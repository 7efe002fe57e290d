// Menus: the item model, pop-up menu windows with their modal loop (mouse and
// keyboard, cascading pop-ups, owner-drawn items) and accelerator tables.
#include "platform/win/frame/Menu.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <strings.h>

#include "platform/win/controls/ControlsInternal.h"

namespace plat::win {

using namespace detail;

// One entry of a menu. The `flags` decide which other fields carry meaning: `sub` is filled for
// MF_POPUP items, `id` for the rest, and `data` takes the place of `text` for owner-drawn items.
// MakeItem keeps to this scheme, and the other functions test the flags before they read a field.
struct MenuItemRec {
    UINT flags = 0;
    uintptr_t id = 0;
    std::string text;
    HMENU sub = nullptr;
    uintptr_t data = 0;
};

// The object behind an HMENU. Handles are plain pointers to it, so IsMenu looks them up in Live()
// before the model functions read `items`.
struct Menu {
    std::vector<MenuItemRec> items;
    // CreatePopupMenu keeps this default; CreateMenu clears it.
    bool popup = true;
};

// The object behind an HACCEL, with its own copy of the entries in the caller's order. That order
// matters, because TranslateAccelerator stops at the first match.
struct AccelTable {
    std::vector<ACCEL> entries;
};

namespace {

// Kept for the life of the process (never destroyed), so that tables still in
// use at exit stay reachable.
std::set<Menu*>& Live() {
    static auto* live = new std::set<Menu*>;
    return *live;
}
// Works as Live() does, for accelerator tables: a handle that is not in this set is refused before
// it is dereferenced.
std::set<AccelTable*>& LiveAccels() {
    static auto* live = new std::set<AccelTable*>;
    return *live;
}

// The item addressed by command (searching pop-ups) or by position.
MenuItemRec* Find(HMENU menu, UINT item, UINT flags, HMENU* owner = nullptr, int* pos = nullptr) {
    // This check covers the recursive calls too, so a pop-up item whose sub-menu has already been
    // destroyed is passed over in a search by command.
    if (!IsMenu(menu)) return nullptr;
    // A position counts within this one menu and is not looked up in its pop-ups. An index past
    // the end finds nothing.
    if (flags & MF_BYPOSITION) {
        if (item >= menu->items.size()) return nullptr;
        if (owner) *owner = menu;
        if (pos) *pos = static_cast<int>(item);
        return &menu->items[item];
    }
    // The search by command runs depth first, in item order: a match inside a pop-up at position 0
    // wins over a match at position 1 of this menu. Pop-up and separator items do not match by id
    // themselves. The pointer returned points into the `items` vector, so it must not be used
    // after an insertion or removal there.
    for (size_t i = 0; i < menu->items.size(); ++i) {
        MenuItemRec& it = menu->items[i];
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
            if (owner) *owner = menu;
            if (pos) *pos = static_cast<int>(i);
            return &it;
        }
        if ((it.flags & MF_POPUP) && it.sub) {
            if (MenuItemRec* r = Find(it.sub, item, flags, owner, pos)) return r;
        }
    }
    return nullptr;
}

// Builds the record for AppendMenu, InsertMenu and ModifyMenu, so all three read `idOrPopup` and
// `text` alike: the first is a menu handle when MF_POPUP is set and a command id otherwise.
MenuItemRec MakeItem(UINT flags, uintptr_t idOrPopup, const char* text) {
    MenuItemRec it;
    // MF_BYPOSITION says how the caller addressed an item and is no property of the new one, so it
    // is not stored.
    it.flags = flags & ~MF_BYPOSITION;
    if (flags & MF_POPUP) it.sub = reinterpret_cast<HMENU>(idOrPopup);
    else it.id = idOrPopup;
    // For an owner-drawn item the pointer itself is kept as the owner's data and no characters are
    // copied. Its `text` stays empty, which also means that it has no mnemonic.
    if (flags & MF_OWNERDRAW) it.data = reinterpret_cast<uintptr_t>(text);
    else if (text && !(flags & MF_SEPARATOR)) it.text = text;
    return it;
}

// ---- Tracking ----

struct Tracking {
    bool active = false;
    HWND owner = nullptr;
    UINT flags = 0;
    std::vector<HWND> windows;  // the open pop-up windows, outermost first
    // The chosen command id, or 0 when the menu was dismissed without a choice.
    uintptr_t result = 0;
    bool pressed = false;  // a button went down inside a menu during tracking
    // Handle of the KeyHook registration, needed to remove the hook after the loop.
    int hook = 0;
    // The item the pointer rests on, whose sub-menu opens (or, for a plain item, whose
    // open sub-menus close) when the hover timer fires: a pointer passing over other
    // items on its way into an open sub-menu leaves that sub-menu open.
    HWND hoverWindow = nullptr;
    int hoverItem = -1;
};
Tracking g_track;

constexpr uintptr_t kHoverTimer = 1;
constexpr uint32_t kHoverDelayMs = 400;

// Per-window state, created in WM_NCCREATE. `menu` is set only after CreateWindowEx has returned,
// so messages that arrive during creation find it null.
struct MenuWinState : ControlState {
    HMENU menu = nullptr;
    // Index of the highlighted item, or -1 for none. Change it through SetHot while the window is
    // shown, so that the repaint and WM_MENUSELECT follow.
    int hot = -1;
    // One height per item, in item order, as Measure found them when the window opened. ItemRect
    // adds them up to place an item.
    std::vector<int32_t> heights;
    int32_t width = 0;
};

MenuWinState* WSt(HWND h) { return CtlState<MenuWinState>(h); }

gfx::Font& MenuFont() {
    static gfx::Font font("MS Sans Serif", -11, gfx::FW_NORMAL);
    return font;
}

// Whether an item can be chosen or opened. Compare Navigable: a grayed item can be highlighted by
// mouse or keyboard, but Choose and OpenSub ignore it.
bool Selectable(const MenuItemRec& it) { return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }
bool Navigable(const MenuItemRec& it) { return !(it.flags & MF_SEPARATOR); }

// Works out the item heights and the common width, before the window gets its size. Owner-drawn
// items are measured by the tracking owner, so g_track.owner must be set by then.
void Measure(HWND w) {
    MenuWinState* s = WSt(w);
    HMENU m = s->menu;
    s->heights.clear();
    int32_t lh = FontLineHeight(&MenuFont());
    int32_t width = 80;
    for (const auto& it : m->items) {
        int32_t ih = lh + 6, iw = 0;
        // An owner-drawn separator is measured and drawn by its owner, as any owner-drawn item.
        if ((it.flags & MF_SEPARATOR) && !(it.flags & MF_OWNERDRAW)) ih = 8;
        else if (it.flags & MF_OWNERDRAW) {
            // The default height goes in with the request and stands if there is no owner or the
            // owner leaves the field alone. The width starts at 0.
            MEASUREITEMSTRUCT mi{ODT_MENU, 0, static_cast<UINT>(it.id), 0, static_cast<UINT>(ih), it.data};
            if (g_track.owner) SendMessage(g_track.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi));
            ih = static_cast<int32_t>(mi.itemHeight);
            iw = static_cast<int32_t>(mi.itemWidth) + 32;
        } else {
            // A tab splits the label from the shortcut text, which PaintMenu draws right-aligned.
            // Without a tab, `find` gives npos and `left` takes the whole string.
            size_t tab = it.text.find('\t');
            std::string left = it.text.substr(0, tab), right = tab == std::string::npos ? "" : it.text.substr(tab + 1);
            std::string plain;
            // Measures the label as it will appear, without its prefix marks: "&Open" counts as
            // "Open" and "A && B" as "A & B".
            for (size_t i = 0; i < left.size(); ++i) {
                if (left[i] == '&' && i + 1 < left.size()) ++i;
                plain += left[i];
            }
            // 20 pixels leave room for the check mark on the left, and the last 24 for the
            // sub-menu arrow on the right. A label 50 wide with a shortcut 40 wide needs 20 + 50 +
            // 24 + 40 + 24 = 158 pixels.
            iw = 20 + TextWidth(&MenuFont(), plain) + (right.empty() ? 0 : 24 + TextWidth(&MenuFont(), right)) + 24;
        }
        s->heights.push_back(ih);
        width = std::max(width, iw);
    }
    s->width = width;
}

// Rectangle of item `i` in client coordinates, used alike for painting, hit testing and placing
// sub-menus. `i` must be a valid index into `heights`. With heights 19, 8 and 19, item 2 starts at
// 2 + 19 + 8 = 29.
RECT ItemRect(HWND w, int i) {
    MenuWinState* s = WSt(w);
    int32_t y = 2;
    for (int k = 0; k < i; ++k) y += s->heights[static_cast<size_t>(k)];
    RECT c{};
    GetClientRect(w, &c);
    return RECT{2, y, c.right - 2, y + s->heights[static_cast<size_t>(i)]};
}

// Returns -1 for a point in the margin around the items. Separators do have a rectangle and are
// returned as well, so callers check Navigable or Selectable.
int ItemAt(HWND w, POINT client) {
    MenuWinState* s = WSt(w);
    for (int i = 0; i < static_cast<int>(s->heights.size()); ++i) {
        RECT r = ItemRect(w, i);
        if (gfx::PtInRect(&r, client)) return i;
    }
    return -1;
}

// Creates, measures and places one pop-up window and pushes it on g_track.windows. `x` and `y` are
// screen coordinates. `altX` is the left edge of the parent menu for a sub-menu, and a negative
// value marks the outermost menu. Returns null, with the stack unchanged, when the window can't be
// created.
HWND OpenMenuWindow(HMENU menu, int32_t x, int32_t y, UINT align, int32_t altX) {
    HWND w = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WC_MENU, "", WS_POPUP | WS_BORDER, 0, 0, 10, 10,
                            g_track.owner, 0);
    if (!w) return nullptr;
    MenuWinState* s = WSt(w);
    s->menu = menu;
    Measure(w);
    // A highlighted item is the current one from the start.
    for (size_t i = 0; i < menu->items.size(); ++i)
        if ((menu->items[i].flags & MF_HILITE) && Navigable(menu->items[i])) {
            s->hot = static_cast<int>(i);
            break;
        }
    // The 4 extra pixels are the 2-pixel margins above and below the items, matching the offset at
    // which ItemRect starts. The width gets the same on its two sides.
    int32_t h = 4;
    for (int32_t ih : s->heights) h += ih;
    RECT rc{0, 0, s->width + 4, h};
    AdjustWindowRectEx(&rc, WS_POPUP | WS_BORDER, false, 0);
    int32_t ww = rc.right - rc.left, wh = rc.bottom - rc.top;
    if (align & TPM_CENTERALIGN) x -= ww / 2;
    else if (align & TPM_RIGHTALIGN) x -= ww;
    if (align & TPM_VCENTERALIGN) y -= wh / 2;
    else if (align & TPM_BOTTOMALIGN) y -= wh;
    int32_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // A menu that does not fit right of or below its point opens left of or above it
    // (a submenu left of its parent), never over the point: the release of the press
    // that opened it must not land on one of its items.
    const bool topLevel = altX < 0;
    // On a screen 1024 wide, an outermost menu 100 wide asked for at x = 1000 moves to 900. A
    // sub-menu of the same width whose parent starts at 850 goes to 750 instead.
    if (x + ww > sw) x = !topLevel ? altX - ww : x - ww >= 0 ? x - ww : sw - ww;
    // With a screen height of 768, y = 700 and a menu 100 high, an outermost menu opens upwards
    // from 600, while a sub-menu is only shifted up to 668, where it just fits.
    if (y + wh > sh) y = topLevel && y - wh >= 0 ? y - wh : sh - wh;
    // Besides keeping the top left corner visible, this keeps a parent's left edge from being
    // negative, which OpenMenuWindow would take for the mark of an outermost menu when a sub-menu
    // opens.
    x = std::max(0, x);
    y = std::max(0, y);
    // Shown without activation, so the owner's window stays the active one while the menu is up.
    SetWindowPos(w, HWND_TOPMOST, x, y, ww, wh, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    g_track.windows.push_back(w);
    return w;
}

// Closes the windows from the innermost outwards until `level` of them are left: 0 closes the
// whole menu, 1 keeps just the outermost window.
void CloseFrom(size_t level) {
    while (g_track.windows.size() > level) {
        HWND w = g_track.windows.back();
        // Taken off the stack before it is destroyed, so code that runs during the destruction no
        // longer finds the window in g_track.windows.
        g_track.windows.pop_back();
        if (w == g_track.hoverWindow) {
            KillTimer(w, kHoverTimer);
            g_track.hoverWindow = nullptr;
            g_track.hoverItem = -1;
        }
        DestroyWindow(w);
    }
}

// Records the result and asks the modal loop to stop. The windows stay open until TrackPopupMenu
// regains control and closes them, so callers further up the stack can still finish with theirs.
void EndTracking(uintptr_t result) {
    if (!g_track.active || g_track.windows.empty()) return;
    g_track.result = result;
    // The loop was started on the outermost window, so that window must be named here, whichever
    // sub-menu the choice came from.
    EndModalLoop(g_track.windows.front(), static_cast<intptr_t>(result));
}

void SetHot(HWND w, int i) {
    MenuWinState* s = WSt(w);
    // Returning when nothing changes keeps mouse moves within one item from repainting the menu
    // and notifying the owner again.
    if (!s || s->hot == i) return;
    s->hot = i;
    InvalidateRect(w, nullptr, true);
    if (g_track.owner && !(g_track.flags & TPM_NONOTIFY)) {
        UINT id = 0, fl = 0;
        if (i >= 0) {
            const MenuItemRec& it = s->menu->items[static_cast<size_t>(i)];
            // WM_MENUSELECT identifies a pop-up item by its position and any other item by its
            // command id. With no highlight (-1), both id and flags go out as 0.
            id = (it.flags & MF_POPUP) ? static_cast<UINT>(i) : static_cast<UINT>(it.id);
            fl = it.flags | MF_HILITE;
        }
        SendMessage(g_track.owner, WM_MENUSELECT, MAKEWPARAM(id, fl), reinterpret_cast<LPARAM>(s->menu));
    }
}

// Level of a menu window in the stack.
size_t LevelOf(HWND w) {
    for (size_t i = 0; i < g_track.windows.size(); ++i)
        if (g_track.windows[i] == w) return i;
    // The stack size means "not in the stack"; HoverTimer and TrackPopupMenu test for it.
    return g_track.windows.size();
}

// Opens the sub-menu of item `i` next to it and closes whatever was open to the right of `w`.
// `selectFirst` is set for the keyboard and for Choose, so that the arrow keys have a starting
// point; a press or a hover leaves the new menu without that highlight.
void OpenSub(HWND w, int i, bool selectFirst) {
    MenuWinState* s = WSt(w);
    const MenuItemRec& it = s->menu->items[static_cast<size_t>(i)];
    if (!(it.flags & MF_POPUP) || !it.sub || !Selectable(it)) return;
    size_t level = LevelOf(w);
    // The sub-menu is open already. Without this test, the release that follows the opening press
    // would close it and build it again.
    if (g_track.windows.size() > level + 1 && WSt(g_track.windows[level + 1])->menu == it.sub) return;
    CloseFrom(level + 1);
    if (g_track.owner && !(g_track.flags & TPM_NONOTIFY))
        SendMessage(g_track.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(it.sub), i);
    RECT r = ItemRect(w, i);
    // Starting 2 pixels higher makes up for the top margin inside the new window, so its first
    // item comes out about level with the item that opened it.
    POINT tl{r.right, r.top - 2};
    ClientToScreen(w, &tl);
    RECT wr{};
    GetWindowRect(w, &wr);
    HWND sub = OpenMenuWindow(it.sub, tl.x, tl.y, 0, wr.left);
    if (sub && selectFirst) {
        MenuWinState* ss = WSt(sub);
        for (int k = 0; k < static_cast<int>(ss->menu->items.size()); ++k)
            if (Navigable(ss->menu->items[static_cast<size_t>(k)])) {
                SetHot(sub, k);
                break;
            }
    }
}

// Acts on an item by mouse release, Enter or mnemonic: a pop-up item opens, a command ends the
// tracking with its id. A grayed item or a separator does nothing and the menu stays open.
void Choose(HWND w, int i) {
    MenuWinState* s = WSt(w);
    if (i < 0) return;
    const MenuItemRec& it = s->menu->items[static_cast<size_t>(i)];
    if (!Selectable(it)) return;
    if (it.flags & MF_POPUP) {
        OpenSub(w, i, true);
        return;
    }
    EndTracking(it.id);
}

// The menu window under a screen point (innermost first), and the point in it.
HWND MenuAt(POINT screen, POINT* client) {
    // Sub-menus can overlap their parents, so the newest window is asked first. The test uses the
    // whole window with its border; a press on the border therefore counts as inside and does not
    // dismiss the menu.
    for (size_t k = g_track.windows.size(); k-- > 0;) {
        HWND w = g_track.windows[k];
        RECT wr{};
        GetWindowRect(w, &wr);
        if (gfx::PtInRect(&wr, screen)) {
            *client = screen;
            ScreenToClient(w, client);
            return w;
        }
    }
    return nullptr;
}

void CancelHover() {
    if (g_track.hoverWindow && IsWindow(g_track.hoverWindow)) KillTimer(g_track.hoverWindow, kHoverTimer);
    g_track.hoverWindow = nullptr;
    g_track.hoverItem = -1;
}

// The pointer came to item i of w: after the hover delay its sub-menu opens, or the
// sub-menus open right of w close when it has none.
void StartHover(HWND w, int i) {
    // The timer keeps running while the pointer moves within the same item. Restarting it on every
    // move would put the sub-menu off until the pointer stood still.
    if (g_track.hoverWindow == w && g_track.hoverItem == i) return;
    CancelHover();
    g_track.hoverWindow = w;
    g_track.hoverItem = i;
    SetTimer(w, kHoverTimer, kHoverDelayMs, nullptr);
}

// The parent menus of the menu at `level` highlight the items that opened their sub-menus.
void MarkOpenerHot(size_t level) {
    // Works outwards from `level`. For level 2, window 1 highlights the item that opened window 2,
    // then window 0 the one that opened window 1. For level 0 there is nothing to do.
    for (size_t k = level; k-- > 0;) {
        HWND parent = g_track.windows[k];
        HMENU child = WSt(g_track.windows[k + 1])->menu;
        const std::vector<MenuItemRec>& items = WSt(parent)->menu->items;
        for (size_t j = 0; j < items.size(); ++j)
            if ((items[j].flags & MF_POPUP) && items[j].sub == child) {
                SetHot(parent, static_cast<int>(j));
                break;
            }
    }
}

void HoverTimer(HWND w) {
    // Timers repeat, so this one is stopped at its first tick to make it act once per hover.
    KillTimer(w, kHoverTimer);
    if (!g_track.active || g_track.hoverWindow != w) return;
    const int i = g_track.hoverItem;
    g_track.hoverWindow = nullptr;
    g_track.hoverItem = -1;
    MenuWinState* s = WSt(w);
    const size_t level = LevelOf(w);
    // By now the keyboard may have moved the highlight or the window may have left the stack; the
    // old hover must then have no effect.
    if (level >= g_track.windows.size() || i < 0 || s->hot != i) return;
    if (s->menu->items[static_cast<size_t>(i)].flags & MF_POPUP) OpenSub(w, i, false);
    else CloseFrom(level + 1);
}

// Handles mouse input for the whole stack of menus. The outermost window holds the capture, so `l`
// is relative to it even when the pointer is over a sub-menu. The point is therefore converted to
// screen coordinates and looked up again with MenuAt.
void OnMouse(HWND captureWindow, UINT msg, LPARAM l) {
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    ClientToScreen(captureWindow, &p);
    POINT c{};
    HWND w = MenuAt(p, &c);
    bool right = msg == WM_RBUTTONDOWN || msg == WM_RBUTTONUP;
    bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN;
    bool up = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP;
    if (!w) {
        // Only a press outside the menus dismisses them. A move or a release out there is ignored,
        // so the release of the click that opened the menu does not close it.
        if (down) EndTracking(0);
        return;
    }
    int i = ItemAt(w, c);
    if (msg == WM_MOUSEMOVE) {
        const size_t level = LevelOf(w);
        if (level + 1 < g_track.windows.size()) {
            // Back in an open sub-menu's parent: hovering the item that opened it keeps
            // it; any other item waits for the hover delay.
            if (i >= 0 && Navigable(WSt(w)->menu->items[static_cast<size_t>(i)])) {
                SetHot(w, i);
                const MenuItemRec& it = WSt(w)->menu->items[static_cast<size_t>(i)];
                if ((it.flags & MF_POPUP) && WSt(g_track.windows[level + 1])->menu == it.sub) CancelHover();
                else StartHover(w, i);
            }
            return;
        }
        // In the innermost menu: a sub-menu pending in a parent is dropped and the
        // parent's highlight goes back to the item that opened this menu.
        if (g_track.hoverWindow && g_track.hoverWindow != w) {
            CancelHover();
            MarkOpenerHot(level);
        }
        // Without an open sub-menu to the right, a plain item has nothing to close, so the hover
        // timer is started for pop-up items alone.
        if (i >= 0 && Navigable(WSt(w)->menu->items[static_cast<size_t>(i)])) {
            SetHot(w, i);
            const MenuItemRec& it = WSt(w)->menu->items[static_cast<size_t>(i)];
            if (it.flags & MF_POPUP) StartHover(w, i);
            else CancelHover();
        }
        return;
    }
    // Without TPM_RIGHTBUTTON, right clicks inside the menu are ignored. A right press outside has
    // already ended the tracking above.
    if (right && !(g_track.flags & TPM_RIGHTBUTTON)) return;
    if (down) {
        g_track.pressed = true;
        if (i >= 0) {
            SetHot(w, i);
            if (WSt(w)->menu->items[static_cast<size_t>(i)].flags & MF_POPUP) {
                CancelHover();
                // A press opens the sub-menu at once, without waiting for the hover delay.
                OpenSub(w, i, false);
            }
        }
        return;
    }
    // Commands are chosen on release. This allows pressing on one item, dragging to another and
    // letting go there.
    if (up && i >= 0) Choose(w, i);
}

// Moves the highlight by `step` (1 or -1), wrapping at the ends and skipping separators. With
// three items, going down from 2 gives (2 + 1 + 3) % 3 = 0, and going up from 0 gives 2. Without a
// highlight, down starts at the first item and up at the last.
void MoveHot(HWND w, int step) {
    MenuWinState* s = WSt(w);
    int n = static_cast<int>(s->menu->items.size());
    if (n == 0) return;
    int i = s->hot;
    // At most `n` tries, so a menu made up of separators ends the loop with the highlight
    // unchanged.
    for (int k = 0; k < n; ++k) {
        i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
        if (Navigable(s->menu->items[static_cast<size_t>(i)])) {
            SetHot(w, i);
            return;
        }
    }
}

// The lower-case letter after the first single '&', or 0 if there is none. "&&" stands for a
// literal ampersand and is skipped as a pair, so "Cut && &Paste" gives 'p'.
char Mnemonic(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

// Receives messages before they are dispatched while a menu is open and steers the innermost
// window. Messages that are not keyboard input pass on to the menu windows; keyboard messages are
// consumed even when they do nothing, so that the focus window does not act on them.
PreTranslate KeyHook(MSG* m) {
    if (!g_track.active || g_track.windows.empty()) return PreTranslate::Continue;
    // Presses do all the work. The matching releases and characters are swallowed, or the focus
    // window would receive half of a keystroke.
    if (m->message == WM_KEYUP || m->message == WM_SYSKEYUP || m->message == WM_CHAR || m->message == WM_SYSCHAR)
        return PreTranslate::Consumed;
    if (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN) return PreTranslate::Continue;
    HWND w = g_track.windows.back();
    MenuWinState* s = WSt(w);
    switch (m->wParam) {
        case VK_UP: MoveHot(w, -1); break;
        case VK_DOWN: MoveHot(w, 1); break;
        case VK_RIGHT:
            if (s->hot >= 0) OpenSub(w, s->hot, true);
            break;
        case VK_LEFT:
            // Left goes back one level, but does not close the outermost menu. Escape does both.
            if (g_track.windows.size() > 1) CloseFrom(g_track.windows.size() - 1);
            break;
        case VK_ESCAPE:
            if (g_track.windows.size() > 1) CloseFrom(g_track.windows.size() - 1);
            else EndTracking(0);
            break;
        case VK_RETURN:
            if (s->hot >= 0) Choose(w, s->hot);
            else EndTracking(0);
            break;
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU: break;
        default: {
            // `lPrivate` is read as a character code plus one, with 0 for no character: 71 gives
            // 70, which is 'F', and so matches the mnemonic 'f'.
            char want = m->lPrivate ? static_cast<char>(std::tolower(static_cast<int>((m->lPrivate - 1) & 0xFF))) : 0;
            if (!want) break;
            for (int i = 0; i < static_cast<int>(s->menu->items.size()); ++i) {
                const MenuItemRec& it = s->menu->items[static_cast<size_t>(i)];
                // The first match in item order wins. A grayed item with the letter is
                // highlighted, but Choose then leaves it alone.
                if (Navigable(it) && Mnemonic(it.text) == want) {
                    SetHot(w, i);
                    Choose(w, i);
                    break;
                }
            }
            break;
        }
    }
    return PreTranslate::Consumed;
}

// Draws the whole client area, background included, which is why WM_ERASEBKGND can report that it
// has nothing left to do.
void PaintMenu(HWND w, HDC dc) {
    MenuWinState* s = WSt(w);
    RECT c{};
    GetClientRect(w, &c);
    dc->FillRect(&c, gfx::GetSysColorBrush(gfx::COLOR_MENU));
    RECT e = c;
    dc->DrawEdge(&e, gfx::EDGE_RAISED, gfx::BF_RECT);
    HFONT old = dc->SelectObject(&MenuFont());
    dc->SetBkMode(gfx::TRANSPARENT);
    for (int i = 0; i < static_cast<int>(s->menu->items.size()); ++i) {
        const MenuItemRec& it = s->menu->items[static_cast<size_t>(i)];
        RECT r = ItemRect(w, i);
        bool hot = i == s->hot;
        bool gray = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        if ((it.flags & MF_SEPARATOR) && !(it.flags & MF_OWNERDRAW)) {
            RECT sep{r.left + 2, (r.top + r.bottom) / 2 - 1, r.right - 2, (r.top + r.bottom) / 2 + 1};
            dc->DrawEdge(&sep, gfx::EDGE_ETCHED, gfx::BF_TOP);
            continue;
        }
        if (it.flags & MF_OWNERDRAW) {
            UINT state = (hot ? ODS_SELECTED : 0) | (gray ? ODS_GRAYED : 0) | ((it.flags & MF_CHECKED) ? ODS_CHECKED : 0);
            DRAWITEMSTRUCT di{ODT_MENU, 0, static_cast<UINT>(it.id), ODA_DRAWENTIRE, state, w, dc, r, it.data};
            if (g_track.owner) SendMessage(g_track.owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&di));
            continue;
        }
        if (hot) dc->FillSolidRect(&r, gfx::GetSysColor(gfx::COLOR_HIGHLIGHT));
        COLORREF tc = gfx::GetSysColor(hot ? gfx::COLOR_HIGHLIGHTTEXT : gfx::COLOR_MENUTEXT);
        if (it.flags & MF_CHECKED) {
            int32_t x = r.left + 5, y = (r.top + r.bottom) / 2 - 3;
            if (it.flags & MF_RADIOCHECK) {
                RECT dot{x + 1, y + 1, x + 6, y + 6};
                dc->FillSolidRect(&dot, tc);
            } else {
                // Rows of the check mark, one per column: it falls from row 2 to row 4 over the
                // first three columns, then climbs to row 0 at the seventh. Each column is two
                // pixels thick.
                static const int32_t kRows[7] = {2, 3, 4, 3, 2, 1, 0};
                for (int k = 0; k < 7; ++k)
                    for (int t = 0; t < 2; ++t) dc->SetPixelV(x + k, y + kRows[k] + t, gray ? gfx::GetSysColor(gfx::COLOR_GRAYTEXT) : tc);
            }
        }
        size_t tab = it.text.find('\t');
        std::string left = it.text.substr(0, tab), right = tab == std::string::npos ? "" : it.text.substr(tab + 1);
        // The label starts 18 pixels in, clear of the check mark, and the right edge leaves space
        // for the arrow. Measure has to reserve at least this much.
        RECT tr{r.left + 18, r.top, r.right - 16, r.bottom};
        uint32_t fmt = gfx::DT_SINGLELINE | gfx::DT_VCENTER;
        if (gray && !hot) {
            DrawCtlText(dc, left, tr, fmt, false, tc);
            // DT_NOPREFIX keeps an '&' in the shortcut text as a visible character instead of an
            // underline mark.
            DrawCtlText(dc, right, tr, fmt | gfx::DT_RIGHT | gfx::DT_NOPREFIX, false, tc);
        } else {
            dc->SetTextColor(gray ? gfx::GetSysColor(gfx::COLOR_GRAYTEXT) : tc);
            dc->DrawText(left, &tr, fmt);
            dc->DrawText(right, &tr, fmt | gfx::DT_RIGHT | gfx::DT_NOPREFIX);
        }
        if (it.flags & MF_POPUP) {
            RECT ar{r.right - 14, r.top, r.right - 4, r.bottom};
            DrawArrow(dc, ar, 3, !gray);
        }
    }
    // The device context is only borrowed from BeginPaint, so its previous font is put back.
    dc->SelectObject(old);
}

LRESULT MenuWndProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    switch (msg) {
        case WM_NCCREATE:
            // The state must exist before CreateWindowEx returns, because OpenMenuWindow uses it
            // directly afterwards.
            MakeCtlState<MenuWinState>(h);
            return DefWindowProc(h, msg, w, l);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && WSt(h) && WSt(h)->menu) PaintMenu(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_LBUTTONDBLCLK:
            // A double click counts as another press; otherwise the second of two quick clicks
            // would be lost.
            if (g_track.active) OnMouse(h, msg == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN : msg, l);
            return 0;
        case WM_TIMER:
            if (w == kHoverTimer) HoverTimer(h);
            return 0;
        case WM_CAPTURECHANGED:
            // Losing the capture to another window ends the menu.
            if (g_track.active && !g_track.windows.empty() && h == g_track.windows.front() && GetCapture() != h) EndTracking(0);
            return 0;
        default: return DefWindowProc(h, msg, w, l);
    }
}

}  // namespace

// ---- The model ----

HMENU CreateMenu() {
    Menu* m = new Menu;
    m->popup = false;
    Live().insert(m);
    return m;
}

HMENU CreatePopupMenu() {
    Menu* m = new Menu;
    Live().insert(m);
    return m;
}

// Looks the pointer up without dereferencing it, so it can be asked about a handle whose menu has
// been destroyed, and about null.
bool IsMenu(HMENU menu) { return menu && Live().count(menu); }

bool DestroyMenu(HMENU menu) {
    if (!IsMenu(menu)) return false;
    // A menu owns the sub-menus attached to it and takes them along, level by level. To keep one,
    // detach it with RemoveMenu first.
    for (auto& it : menu->items)
        if ((it.flags & MF_POPUP) && it.sub) DestroyMenu(it.sub);
    Live().erase(menu);
    delete menu;
    return true;
}

HMENU GetSystemMenu(HWND hwnd, bool revert) {
    WindowRec* r = Rec(hwnd);
    if (!r) return nullptr;
    HMENU own = static_cast<HMENU>(r->sysMenu);
    // Reverting drops the window's own copy and returns null. The next call without `revert`
    // builds a new default menu.
    if (revert) {
        if (own) DestroyMenu(own);
        r->sysMenu = nullptr;
        return nullptr;
    }
    // The stored handle is tested because the menu may have been destroyed through DestroyMenu in
    // the meantime; it is then rebuilt.
    if (own && IsMenu(own)) return own;
    own = CreatePopupMenu();
    AppendMenu(own, MF_STRING, SC_RESTORE, "&Restore");
    AppendMenu(own, MF_STRING, SC_MINIMIZE, "Mi&nimize");
    AppendMenu(own, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    AppendMenu(own, MF_SEPARATOR, 0, nullptr);
    AppendMenu(own, MF_STRING, SC_CLOSE, (r->style & WS_CHILD) ? "&Close\tCtrl+F4" : "&Close\tAlt+F4");
    r->sysMenu = own;
    return own;
}

bool AppendMenu(HMENU menu, UINT flags, uintptr_t idOrPopup, const char* text) {
    if (!IsMenu(menu)) return false;
    menu->items.push_back(MakeItem(flags, idOrPopup, text));
    return true;
}

// Inserts before the addressed item. By command, that item may sit in a nested pop-up, and the new
// one then goes into that pop-up. If nothing matches, or the position is past the end, it is
// appended to `menu` itself.
bool InsertMenu(HMENU menu, UINT item, UINT flags, uintptr_t idOrPopup, const char* text) {
    if (!IsMenu(menu)) return false;
    HMENU owner = menu;
    int pos = static_cast<int>(menu->items.size());
    if (flags & MF_BYPOSITION) {
        if (item < menu->items.size()) pos = static_cast<int>(item);
    } else if (!Find(menu, item, flags, &owner, &pos)) {
        owner = menu;
        pos = static_cast<int>(menu->items.size());
    }
    owner->items.insert(owner->items.begin() + pos, MakeItem(flags, idOrPopup, text));
    return true;
}

bool ModifyMenu(HMENU menu, UINT item, UINT flags, uintptr_t idOrPopup, const char* text) {
    MenuItemRec* it = Find(menu, item, flags);
    if (!it) return false;
    *it = MakeItem(flags, idOrPopup, text);
    return true;
}

// Takes the item out but leaves its sub-menu alive for the caller, whereas DeleteMenu destroys the
// sub-menu as well.
bool RemoveMenu(HMENU menu, UINT item, UINT flags) {
    HMENU owner = nullptr;
    int pos = -1;
    if (!Find(menu, item, flags, &owner, &pos)) return false;
    owner->items.erase(owner->items.begin() + pos);
    return true;
}

bool DeleteMenu(HMENU menu, UINT item, UINT flags) {
    HMENU owner = nullptr;
    int pos = -1;
    MenuItemRec* it = Find(menu, item, flags, &owner, &pos);
    if (!it) return false;
    if ((it->flags & MF_POPUP) && it->sub) DestroyMenu(it->sub);
    owner->items.erase(owner->items.begin() + pos);
    return true;
}

int CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuItemRec* it = Find(menu, item, flags);
    if (!it) return -1;
    int old = static_cast<int>(it->flags & MF_CHECKED);
    // Only the check bit is taken from `flags`, so addressing bits such as MF_BYPOSITION are not
    // stored. The previous bit is returned, or -1 when there is no such item.
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

int EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuItemRec* it = Find(menu, item, flags);
    if (!it) return -1;
    int old = static_cast<int>(it->flags & (MF_GRAYED | MF_DISABLED));
    // Both disabling bits are replaced together; `flags` without either of them enables the item.
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

bool HiliteMenuItem(HWND, HMENU menu, UINT item, UINT flags) {
    HMENU owner = nullptr;
    int pos = -1;
    MenuItemRec* it = Find(menu, item, flags, &owner, &pos);
    if (!it) return false;
    it->flags = (it->flags & ~MF_HILITE) | (flags & MF_HILITE);
    // A menu on the screen shows the change at once.
    if (g_track.active)
        for (HWND w : g_track.windows) {
            MenuWinState* s = WSt(w);
            // Find may have located the item in a nested pop-up, and `pos` counts within that
            // pop-up, so only a window showing `owner` is updated.
            if (!s || s->menu != owner) continue;
            if (flags & MF_HILITE) SetHot(w, pos);
            else if (s->hot == pos) SetHot(w, -1);
        }
    return true;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    MenuItemRec* it = Find(menu, item, flags);
    if (!it) return static_cast<UINT>(-1);
    // For a pop-up, the low byte holds flags and the bits above it the number of items: a sub-menu
    // with 3 items adds 3 << 8 = 0x300.
    if (it->flags & MF_POPUP) return (it->flags & 0xFF) | (static_cast<UINT>(it->sub ? it->sub->items.size() : 0) << 8);
    return it->flags;
}

int GetMenuItemCount(HMENU menu) { return IsMenu(menu) ? static_cast<int>(menu->items.size()) : -1; }

UINT GetMenuItemID(HMENU menu, int position) {
    if (!IsMenu(menu) || position < 0 || position >= static_cast<int>(menu->items.size())) return static_cast<UINT>(-1);
    const MenuItemRec& it = menu->items[static_cast<size_t>(position)];
    if (it.flags & MF_POPUP) return static_cast<UINT>(-1);
    if (it.flags & MF_SEPARATOR) return 0;
    return static_cast<UINT>(it.id);
}

HMENU GetSubMenu(HMENU menu, int position) {
    if (!IsMenu(menu) || position < 0 || position >= static_cast<int>(menu->items.size())) return nullptr;
    const MenuItemRec& it = menu->items[static_cast<size_t>(position)];
    return (it.flags & MF_POPUP) ? it.sub : nullptr;
}

std::string GetMenuString(HMENU menu, UINT item, UINT flags) {
    MenuItemRec* it = Find(menu, item, flags);
    return it ? it->text : std::string();
}

uintptr_t GetMenuItemData(HMENU menu, UINT item, UINT flags) {
    MenuItemRec* it = Find(menu, item, flags);
    return it ? it->data : 0;
}

bool FindMenuCommand(HMENU menu, UINT id, HMENU* owner, int* position) {
    return Find(menu, id, MF_BYCOMMAND, owner, position) != nullptr;
}

// ---- Tracking ----

int TrackPopupMenu(HMENU menu, UINT flags, int32_t x, int32_t y, HWND owner) {
    EnsureUiThread();
    // There is a single g_track, so a second menu can't be started while one is open, for example
    // from a handler of the messages sent below.
    if (!IsMenu(menu) || g_track.active) return 0;
    g_track = Tracking{};
    g_track.active = true;
    g_track.owner = owner;
    g_track.flags = flags;
    if (owner && !(flags & TPM_NONOTIFY)) {
        SendMessage(owner, WM_ENTERMENULOOP, 1, 0);
        SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    }
    // The owner's handlers have just run and may have destroyed the menu, so the handle is checked
    // again before use.
    if (!IsMenu(menu)) {
        g_track = Tracking{};
        return 0;
    }
    HWND w = OpenMenuWindow(menu, x, y, flags, -1);
    if (!w) {
        g_track = Tracking{};
        return 0;
    }
    // With the capture, presses outside the menu reach it as well, and that is how OnMouse notices
    // them.
    SetCapture(w);
    // Keys reach the menu through the focus window; without one the menu takes it.
    HWND focusBefore = GetFocus();
    if (!focusBefore) SetFocus(w);
    // While the menu is open the keyboard is its own: no accelerator of the program sees a key.
    g_track.hook = AddPreTranslateHook(&KeyHook, true);
    RunModalLoop(w, nullptr);
    // Copied before the capture is released: the resulting WM_CAPTURECHANGED can call
    // EndTracking(0), which would overwrite the choice.
    uintptr_t result = g_track.result;
    RemovePreTranslateHook(g_track.hook);
    if (GetCapture() && LevelOf(GetCapture()) < g_track.windows.size()) ReleaseCapture();
    CloseFrom(0);
    // Reset before the closing messages go out, so a handler of theirs can open a new menu.
    g_track = Tracking{};
    if (owner && IsWindow(owner) && !(flags & TPM_NONOTIFY)) {
        // Flags of 0xFFFF with no menu tell the owner that the menu has closed, for instance to
        // clear a help text.
        SendMessage(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        SendMessage(owner, WM_EXITMENULOOP, 1, 0);
    }
    if (flags & TPM_RETURNCMD) return static_cast<int>(result);
    // Posted rather than sent, so the command runs after this function has returned. The owner is
    // tested again because the messages above may have destroyed it.
    if (result && owner && IsWindow(owner)) PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(result), 0), 0);
    return 1;
}

bool EndMenu() {
    if (!g_track.active) return false;
    EndTracking(0);
    return true;
}

HWND GetTrackedMenuWindow() { return g_track.active && !g_track.windows.empty() ? g_track.windows.back() : nullptr; }

bool GetTrackedMenuItemRect(int position, RECT* screen) {
    HWND w = GetTrackedMenuWindow();
    if (!w || !screen) return false;
    MenuWinState* s = WSt(w);
    if (position < 0 || position >= static_cast<int>(s->heights.size())) return false;
    RECT r = ItemRect(w, position);
    // `heights` and ItemRect work in client coordinates, so both corners are converted for the
    // caller.
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ClientToScreen(w, &tl);
    ClientToScreen(w, &br);
    *screen = RECT{tl.x, tl.y, br.x, br.y};
    return true;
}

// ---- Accelerators ----

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
    auto* t = new AccelTable;
    // A null `entries` or a count of 0 gives a valid, empty table.
    for (int i = 0; entries && i < count; ++i) t->entries.push_back(entries[i]);
    LiveAccels().insert(t);
    return t;
}

bool DestroyAcceleratorTable(HACCEL table) {
    if (!table || !LiveAccels().count(table)) return false;
    LiveAccels().erase(table);
    delete table;
    return true;
}

std::vector<ACCEL> GetAcceleratorEntries(HACCEL table) {
    if (!table || !LiveAccels().count(table)) return {};
    return table->entries;
}

// Returns 1 and sends WM_COMMAND when the message matches an entry. The command has been handled
// by the time this returns, and the caller should then not dispatch the key itself.
int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg) {
    if (!table || !msg || !LiveAccels().count(table)) return 0;
    bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool ch = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyDown && !ch) return 0;
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    for (const ACCEL& a : table->entries) {
        bool match = false;
        if (a.fVirt & FVIRTKEY) {
            // Modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
            match = keyDown && msg->wParam == a.key && shift == ((a.fVirt & FSHIFT) != 0) &&
                    ctrl == ((a.fVirt & FCONTROL) != 0) && alt == ((a.fVirt & FALT) != 0);
        } else {
            // Character entries compare the character itself, in which Shift has already had its
            // effect, so of the modifiers only Alt is checked.
            match = ch && msg->wParam == a.key && alt == ((a.fVirt & FALT) != 0);
        }
        if (!match) continue;
        // The 1 in the high word marks an accelerator; TrackPopupMenu puts 0 there. The loop is
        // left right after the call, so the entries are not read again if the handler destroyed
        // the table.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

namespace {
struct KeyName {
    const char* name;
    uint16_t vk;
};
// Parsing accepts every spelling, ignoring case. FormatAccelerator takes the first one listed for
// a key, so the order counts: VK_RETURN is written "Enter", not "Return".
const KeyName kKeyNames[] = {
    {"Enter", VK_RETURN}, {"Return", VK_RETURN}, {"Esc", VK_ESCAPE}, {"Escape", VK_ESCAPE}, {"Space", VK_SPACE},
    {"Tab", VK_TAB}, {"Back", VK_BACK}, {"Backspace", VK_BACK}, {"Del", VK_DELETE}, {"Delete", VK_DELETE},
    {"Ins", VK_INSERT}, {"Insert", VK_INSERT}, {"Home", VK_HOME}, {"End", VK_END}, {"PgUp", VK_PRIOR},
    {"PgDn", VK_NEXT}, {"Left", VK_LEFT}, {"Right", VK_RIGHT}, {"Up", VK_UP}, {"Down", VK_DOWN},
    {"Pause", VK_PAUSE}, {"Num+", VK_ADD}, {"Num-", VK_SUBTRACT}, {"Num*", VK_MULTIPLY}, {"Num/", VK_DIVIDE},
    {"Plus", VK_OEM_PLUS}, {"Minus", VK_OEM_MINUS}, {"Comma", VK_OEM_COMMA}, {"Period", VK_OEM_PERIOD},
};
}  // namespace

// Reads text such as "Ctrl+Shift+F5": modifiers are cut off the front one by one, and what remains
// must be a quoted character, a letter or digit, a function key or a listed name. On failure `out`
// is left unchanged; it may be null just to test the text.
bool ParseAccelerator(const std::string& text, ACCEL* out) {
    ACCEL a;
    a.fVirt = FVIRTKEY;
    std::string rest = text;
    for (;;) {
        size_t plus = rest.find('+');
        // A plus at the start or end belongs to the key name. "Ctrl+Num+" therefore loses "Ctrl"
        // and stops at "Num+", which is in the table.
        if (plus == std::string::npos || plus == 0 || plus + 1 >= rest.size()) break;
        std::string mod = rest.substr(0, plus);
        if (strcasecmp(mod.c_str(), "Ctrl") == 0 || strcasecmp(mod.c_str(), "Control") == 0) a.fVirt |= FCONTROL;
        else if (strcasecmp(mod.c_str(), "Shift") == 0) a.fVirt |= FSHIFT;
        else if (strcasecmp(mod.c_str(), "Alt") == 0) a.fVirt |= FALT;
        else break;
        rest = rest.substr(plus + 1);
    }
    if (rest.size() == 3 && rest[0] == '\'' && rest[2] == '\'') {
        // A quoted character is matched against WM_CHAR rather than a key press, and its case is
        // kept: 'a' and 'A' are different entries.
        a.fVirt &= static_cast<uint8_t>(~FVIRTKEY);
        a.key = static_cast<uint8_t>(rest[1]);
    } else if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
        a.key = static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(rest[0])));
    } else if ((rest[0] == 'F' || rest[0] == 'f') && rest.size() <= 3 && rest.size() >= 2 &&
               std::all_of(rest.begin() + 1, rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        int n = std::atoi(rest.c_str() + 1);
        // "F12" gives VK_F1 + 11, while "F0" and "F25" are refused.
        if (n < 1 || n > 24) return false;
        a.key = static_cast<uint16_t>(VK_F1 + n - 1);
    } else {
        bool found = false;
        for (const auto& k : kKeyNames)
            if (strcasecmp(k.name, rest.c_str()) == 0) {
                a.key = k.vk;
                found = true;
                break;
            }
        if (!found) return false;
    }
    if (out) *out = a;
    return true;
}

// Writes an entry in the notation that ParseAccelerator reads, with the modifiers in the fixed
// order Ctrl, Shift, Alt. A key without a known name ends in "?".
std::string FormatAccelerator(const ACCEL& a) {
    std::string s;
    if (a.fVirt & FCONTROL) s += "Ctrl+";
    if (a.fVirt & FSHIFT) s += "Shift+";
    if (a.fVirt & FALT) s += "Alt+";
    if (!(a.fVirt & FVIRTKEY)) return s + "'" + std::string(1, static_cast<char>(a.key)) + "'";
    if (a.key >= VK_F1 && a.key <= VK_F24) return s + "F" + std::to_string(a.key - VK_F1 + 1);
    if (std::isalnum(a.key) && a.key < 128) return s + std::string(1, static_cast<char>(a.key));
    for (const auto& k : kKeyNames)
        if (k.vk == a.key) return s + k.name;
    return s + "?";
}

namespace detail {
// Has to run before the first menu is shown, since OpenMenuWindow creates its windows from this
// class.
void RegisterMenuClass() {
    WNDCLASS wc;
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = &MenuWndProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpszClassName = WC_MENU;
    RegisterClass(&wc);
}
}  // namespace detail

}  // namespace plat::win
