// The combo box: a drop-down list (CBS_DROPDOWNLIST) or an edit field with a
// list (CBS_DROPDOWN); items with data, owner drawing of the face and the list,
// first-letter search, keyboard selection, and the selection, drop-down and
// edit notifications. The list is a hidden pop-up "ComboLBox" window kept for
// the combo box's life; the template height is the height with the list dropped.
#include <algorithm>
#include <strings.h>

#include "platform/win/controls/ControlsInternal.h"
#include "platform/win/controls/ListBoxInternal.h"

namespace plat::win {

using namespace detail;

namespace {

// Runs a combo box through one window procedure, ComboProc, over a separate list window whose
// ListState holds the items and the selection. Item messages are forwarded to that list, while the
// helpers here also read and write its ListState directly. Arrow keys, typed letters and list
// clicks meet in UserSelect, which moves the selection, copies its text to the edit field and
// tells the parent. DropDown gives the list the mouse capture, and its mouse input then comes back
// as kComboListMouse until CloseUp. Notifications are synchronous, so a parent's handler may
// destroy the combo box before they return; hence the IsWindow checks.
constexpr UINT ODS_COMBOBOXEDIT = 0x1000;

struct ComboState;

// Catches the keys of the edit field that belong to the combo box.
class ComboEditHook : public WindowHook {
public:
    explicit ComboEditHook(HWND combo) : combo_(combo) {}
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    HWND combo_;
};

// Per-window state, made in WM_NCCREATE. The current index is not kept here but in the list's
// ListState, so there is a single selection to keep right.
struct ComboState : ControlState {
    HWND list = nullptr;
    // Stays null for CBS_DROPDOWNLIST, so testing this pointer also tells the two kinds apart.
    HWND edit = nullptr;
    std::unique_ptr<ComboEditHook> editHook;
    bool dropped = false;
    // Set by a press inside the item area and cleared by the release or by CloseUp; a release
    // without it selects nothing.
    bool downInList = false;
    int dropSel = -1;
    // Height of the face and the list together, taken from the creation height; DropDown subtracts
    // the face to get the room for the list.
    int32_t droppedHeight = 100;
    // A minimum width in pixels: 0 leaves the list as wide as the combo box.
    int32_t droppedWidth = 0;
    int32_t faceHeight = 20;
    // True while the code itself writes the edit text. The WM_COMMAND branch then ignores
    // EN_CHANGE and EN_UPDATE, which would otherwise drop the selection and report the change as
    // typing.
    bool settingText = false;
    bool buttonPushed = false;
};

ComboState* St(HWND h) { return CtlState<ComboState>(h); }
// The kind is a number in the low two style bits, not a flag: CBS_DROPDOWNLIST has both bits set,
// so the whole field must be compared.
uint32_t Kind(HWND h) { return Rec(h)->style & 3; }
bool IsDropList(HWND h) { return Kind(h) == CBS_DROPDOWNLIST; }

int32_t ButtonWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

// Insets the button by 2 pixels to leave the sunken edge visible. With a client area of 100 x 24
// and a scroll bar width of 16 it spans x 82 to 98 and y 2 to 22.
RECT ButtonRect(HWND h) {
    RECT c{};
    GetClientRect(h, &c);
    return RECT{c.right - 2 - ButtonWidth(), 2, c.right - 2, c.bottom - 2};
}

void Notify(HWND h, uint16_t code) { NotifyCommand(h, code); }

int CurSel(HWND h) {
    ComboState* s = St(h);
    return s && s->list ? static_cast<int>(SendMessage(s->list, LB_GETCURSEL, 0, 0)) : CB_ERR;
}

// Gives an empty string for a negative or too large index, so callers can pass the result of
// CurSel without checking for "no selection".
std::string ItemText(HWND h, int i) {
    ComboState* s = St(h);
    if (!s || i < 0) return "";
    ListState* ls = ListOf(s->list);
    if (!ls || i >= static_cast<int>(ls->items.size())) return "";
    return ls->items[static_cast<size_t>(i)].text;
}

// Copies the selected item's text into the edit field and selects all of it. Without an edit field
// or a selection it changes nothing, so callers that need an empty field must clear it themselves.
void SyncEdit(HWND h) {
    ComboState* s = St(h);
    if (!s || !s->edit) return;
    int i = CurSel(h);
    if (i < 0) return;
    // Without this flag the EN_CHANGE raised by SetWindowText would set the list's current index
    // to -1 and lose the selection being shown.
    s->settingText = true;
    SetWindowText(s->edit, ItemText(h, i).c_str());
    SendMessage(s->edit, EM_SETSEL, 0, -1);
    s->settingText = false;
}

// Selection changed by the user: shows it and notifies.
void UserSelect(HWND h, int i) {
    ComboState* s = St(h);
    ListState* ls = ListOf(s->list);
    int n = static_cast<int>(ls->items.size());
    if (n == 0) return;
    // Lets the key handling pass indexes beyond either end. With 5 items and item 4 current, Down
    // asks for 5, gets 4, and the next test returns without a notification.
    i = std::clamp(i, 0, n - 1);
    if (i == ls->cur) return;
    ls->cur = ls->caret = i;
    ListEnsureVisible(s->list, i);
    SyncEdit(h);
    InvalidateRect(h, nullptr, true);
    // Sent last, when list, edit field and face already agree: the handler can query the new
    // selection, and nothing here touches the window after it.
    Notify(h, CBN_SELCHANGE);
}

// Hides the list and reports how the choice ended: CBN_SELENDOK or CBN_SELENDCANCEL, then
// CBN_CLOSEUP. A call while the list is closed does nothing, so the various closing paths need not
// coordinate.
void CloseUp(HWND h, bool ok) {
    ComboState* s = St(h);
    if (!s || !s->dropped) return;
    // Must be cleared before ReleaseCapture: the loss of capture comes back as kComboListMouse,
    // and with the flag still set that would start a second CloseUp.
    s->dropped = false;
    s->downInList = false;
    if (GetCapture() == s->list) ReleaseCapture();
    ShowWindow(s->list, SW_HIDE);
    InvalidateRect(h, nullptr, true);
    if (!IsWindow(h)) return;
    Notify(h, ok ? CBN_SELENDOK : CBN_SELENDCANCEL);
    if (IsWindow(h)) Notify(h, CBN_CLOSEUP);
}

void DropDown(HWND h) {
    ComboState* s = St(h);
    if (!s || s->dropped) return;
    // Sent before the items are measured, so a parent may fill the list in its handler and the
    // height below still fits.
    Notify(h, CBN_DROPDOWN);
    if (!IsWindow(h)) return;
    // The focus moves before the list is marked as dropped, and only if neither the combo box nor
    // its edit field has it. Keys reach the open list through that focus, and losing it closes the
    // list.
    if (GetFocus() != h && (!s->edit || GetFocus() != s->edit)) SetFocus(s->edit ? s->edit : h);
    RECT wr{};
    GetWindowRect(h, &wr);
    ListState* ls = ListOf(s->list);
    int32_t itemsH = 0;
    for (const auto& it : ls->items) itemsH += it.height;
    int32_t maxH = std::max<int32_t>(s->droppedHeight - (wr.bottom - wr.top), ListItemHeight(s->list, -1) + 2);
    // Fits the list to its items, within the room left by the face. With a dropped height of 100,
    // a face of 24 and rows of 16, ten items give min(76, 160) + 2 = 78 and three give 48 + 2 =
    // 50; an empty list still gets one row, 18.
    int32_t hgt = std::min(maxH, std::max<int32_t>(itemsH, ListItemHeight(s->list, -1))) + 2;
    int32_t wid = std::max<int32_t>(wr.right - wr.left, s->droppedWidth);
    int32_t y = wr.bottom;
    // Opens upwards when the list would pass the bottom of the screen. On a 768 high screen, a
    // face from 700 to 724 with a list of 78 would end at 802, so the list starts at 700 - 78 =
    // 622.
    if (y + hgt > GetSystemMetrics(SM_CYSCREEN)) y = std::max(0, wr.top - hgt);
    SetWindowPos(s->list, HWND_TOPMOST, wr.left, y, wid, hgt, SWP_NOACTIVATE);
    // Needs the final window size, because how many rows fit decides about the scroll bar.
    ListUpdateScroll(s->list);
    s->dropSel = ls->cur;
    // The caret is the row that follows the mouse while the list is open; it starts on the
    // selection, or on the first row when there is none.
    ls->caret = std::max(0, ls->cur);
    if (ls->cur >= 0) ListEnsureVisible(s->list, ls->cur);
    s->dropped = true;
    // Shown without activation, so the focus stays with the combo box; losing it would close the
    // list again.
    ShowWindow(s->list, SW_SHOWNA);
    // With the capture the list also receives presses outside itself, which is how a click
    // elsewhere closes it. The dropped flag is set by now, since kComboListMouse ignores
    // everything without it.
    SetCapture(s->list);
    InvalidateRect(h, nullptr, true);
}

// Keys of the combo box (also those its edit field passes on); true when used.
bool ComboKey(HWND h, UINT vk) {
    ComboState* s = St(h);
    if (!s) return false;
    ListState* ls = ListOf(s->list);
    int n = static_cast<int>(ls->items.size());
    bool alt = GetKeyState(VK_MENU) < 0;
    // Handled before the test for an empty list, so these keys open and close the list even when
    // it has no items.
    if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
        if (s->dropped) CloseUp(h, true);
        else DropDown(h);
        return true;
    }
    if (s->dropped && vk == VK_RETURN) {
        CloseUp(h, true);
        return true;
    }
    if (s->dropped && vk == VK_ESCAPE) {
        CloseUp(h, false);
        return true;
    }
    // An empty list still uses up the Up and Down keys; other keys are reported as unused.
    if (n == 0) return vk == VK_UP || vk == VK_DOWN;
    int cur = ls->cur;
    int page = ListVisibleCount(s->list);
    switch (vk) {
        case VK_UP: UserSelect(h, cur < 0 ? 0 : cur - 1); return true;
        case VK_DOWN: UserSelect(h, cur + 1); return true;
        // Moves one row less than a page, so one row stays in common: from item 10 with 5 rows
        // visible, Page Up goes to 6 and Page Down to 14.
        case VK_PRIOR: UserSelect(h, cur - page + 1); return true;
        case VK_NEXT: UserSelect(h, cur + page - 1); return true;
        case VK_HOME:
            // With an edit field, Home and End belong to the text caret.
            if (!IsDropList(h)) return false;
            UserSelect(h, 0);
            return true;
        case VK_END:
            if (!IsDropList(h)) return false;
            UserSelect(h, n - 1);
            return true;
        default: return false;
    }
}

// Offers the list keys to ComboKey first and swallows those it used, so the edit field does not
// move its caret as well. Enter and Escape are offered only while the list is open.
LRESULT ComboEditHook::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_KEYDOWN && IsWindow(combo_)) {
        ComboState* s = St(combo_);
        bool forward = w == VK_UP || w == VK_DOWN || w == VK_F4 || w == VK_PRIOR || w == VK_NEXT ||
                       (s && s->dropped && (w == VK_RETURN || w == VK_ESCAPE));
        if (forward && ComboKey(combo_, static_cast<UINT>(w))) return 0;
    }
    if (msg == WM_GETDLGCODE && IsWindow(combo_)) {
        LRESULT code = Default(msg, w, l);
        ComboState* s = St(combo_);
        // While the list is open, asks a dialog to leave Enter and Escape to the control;
        // otherwise they would press its default or cancel button instead of closing the list.
        if (s && s->dropped) code |= DLGC_WANTALLKEYS;
        return code;
    }
    return Default(msg, w, l);
}

// Paints background, edge and button for both kinds, but contents only for a drop-down list; with
// an edit field the child window paints the text.
void PaintFace(HWND h, HDC dc) {
    ComboState* s = St(h);
    WindowRec* r = Rec(h);
    RECT c{};
    GetClientRect(h, &c);
    bool enabled = IsWindowEnabled(h);
    HFONT old = dc->SelectObject(CtlFont(h));
    HBRUSH bg = CtlColor(h, dc, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    dc->FillRect(&c, bg);
    // Read after CtlColor, because the parent may set a text colour on the DC while answering the
    // colour message.
    COLORREF textColor = dc->GetTextColor();
    RECT e = c;
    dc->DrawEdge(&e, gfx::EDGE_SUNKEN, gfx::BF_RECT);
    RECT b = ButtonRect(h);
    DrawPushFace(dc, b, s->buttonPushed);
    DrawArrow(dc, b, 1, enabled);
    if (IsDropList(h)) {
        RECT face{2, 2, b.left, c.bottom - 2};
        int cur = CurSel(h);
        // The face is highlighted only while the list is closed.
        bool focused = GetFocus() == h && !s->dropped;
        bool owner = (r->style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
        if (owner) {
            UINT state = ODS_COMBOBOXEDIT | (focused ? ODS_SELECTED | ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
            ListState* ls = ListOf(s->list);
            uintptr_t data = cur >= 0 ? ls->items[static_cast<size_t>(cur)].data : 0;
            // With no selection the item number is -1 converted to UINT and the data is 0, so the
            // parent's drawing code must expect an item that does not exist.
            DRAWITEMSTRUCT di{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(h)), static_cast<UINT>(cur), ODA_DRAWENTIRE,
                              state, h, dc, face, data};
            if (HWND p = GetParent(h)) SendMessage(p, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
        } else {
            RECT tr = face;
            gfx::InflateRect(&tr, -1, -1);
            if (focused) dc->FillSolidRect(&tr, gfx::GetSysColor(gfx::COLOR_HIGHLIGHT));
            RECT text = tr;
            text.left += 2;
            DrawCtlText(dc, ItemText(h, cur), text, gfx::DT_SINGLELINE | gfx::DT_VCENTER | gfx::DT_NOPREFIX | gfx::DT_END_ELLIPSIS,
                        enabled, focused ? gfx::GetSysColor(gfx::COLOR_HIGHLIGHTTEXT) : textColor);
            if (focused) dc->DrawFocusRect(&tr);
        }
    }
    dc->SelectObject(old);
}

// Selects the next item that starts with the typed letter, ignoring case. Control characters below
// 32, such as Enter and Escape, are not searched for.
void FirstLetter(HWND h, uint32_t ch) {
    ComboState* s = St(h);
    ListState* ls = ListOf(s->list);
    int n = static_cast<int>(ls->items.size());
    if (n == 0 || ch < 32) return;
    char want = static_cast<char>(ch);
    for (int k = 1; k <= n; ++k) {
        // Starts behind the current item and wraps, ending with the current one. With Apple, Bob,
        // Avocado and Apple current, "a" picks Avocado and a second "a" returns to Apple. With no
        // selection the search begins at item 0.
        int i = (std::max(ls->cur, -1) + k) % n;
        const std::string& t = ls->items[static_cast<size_t>(i)].text;
        // The length of 1 is essential: want is a single character without a terminator.
        if (!t.empty() && strncasecmp(t.c_str(), &want, 1) == 0) {
            UserSelect(h, i);
            return;
        }
    }
}

LRESULT ComboProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    ComboState* s = St(h);
    // Item messages go to the list.
    auto toList = [&](UINT lm) { return s && s->list ? SendMessage(s->list, lm, w, l) : CB_ERR; };
    switch (msg) {
        case WM_NCCREATE: {
            s = MakeCtlState<ComboState>(h);
            auto* cs = reinterpret_cast<const CREATESTRUCT*>(l);
            // The full height has to be saved here, because WM_CREATE shrinks the window to its
            // face.
            if (cs) s->droppedHeight = cs->cy;
            return DefWindowProc(h, msg, w, l);
        }
        case WM_CREATE: {
            // Created without WS_VISIBLE and with a token size; DropDown sets the real position
            // and size each time it opens.
            s->list = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WC_COMBOLBOX, "",
                                     WS_POPUP | WS_BORDER | WS_VSCROLL, 0, 0, 10, 10, h, 0, h);
            if (ListState* ls = ListOf(s->list)) {
                ls->combo = h;
                ls->comboStyle = r->style;
                ls->comboSort = (r->style & CBS_SORT) != 0;
            }
            int32_t itemH = FontLineHeight(CtlFont(h));
            if (r->style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
                // The parent is asked once, with the font's line height already filled in, so a
                // parent that leaves the structure alone gets that height. The answer applies to
                // the face as well as to the list.
                MEASUREITEMSTRUCT mi{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(h)), 0, 0, static_cast<UINT>(itemH), 0};
                if (HWND p = GetParent(h)) SendMessage(p, WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
                if (mi.itemHeight > 0) {
                    itemH = static_cast<int32_t>(mi.itemHeight);
                    SendMessage(s->list, LB_SETITEMHEIGHT, 0, itemH);
                }
            }
            s->faceHeight = itemH + 8;
            RECT wr = r->rect;
            SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, s->faceHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            if (!IsDropList(h)) {
                RECT b = ButtonRect(h);
                // Leaves 3 pixels around the field and ends 1 pixel before the button: with the
                // button at 82 the width is 78, covering x 3 to 81. WM_SIZE repeats this layout
                // and must be changed along with it.
                s->edit = CreateWindowEx(0, WC_EDIT, r->text.c_str(), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 3, 3,
                                         b.left - 4, s->faceHeight - 6, h, kComboEditId);
                s->editHook = std::make_unique<ComboEditHook>(h);
                s->editHook->Attach(s->edit);
            }
            return 0;
        }
        case WM_DESTROY:
            if (s && s->list) {
                HWND list = s->list;
                // Cleared before the list is destroyed, so item messages arriving meanwhile get
                // CB_ERR instead of reaching a dying window.
                s->list = nullptr;
                DestroyWindow(list);
            }
            return 0;
        case WM_NCDESTROY:
            if (s && s->editHook) s->editHook->Detach();
            return DefWindowProc(h, msg, w, l);
        case WM_SIZE:
            if (s && s->edit) {
                RECT b = ButtonRect(h);
                MoveWindow(s->edit, 3, 3, b.left - 4, s->faceHeight - 6, true);
            }
            return DefWindowProc(h, msg, w, l);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc && s) PaintFace(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        // PaintFace fills the whole client area, so erasing first would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_SETFONT:
            r->font = reinterpret_cast<HFONT>(w);
            if (s && s->list) SendMessage(s->list, WM_SETFONT, w, 0);
            if (s && s->edit) SendMessage(s->edit, WM_SETFONT, w, 0);
            if (l) InvalidateRect(h, nullptr, true);
            return 0;
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
            if (s && s->dropped) code |= DLGC_WANTALLKEYS;
            return code;
        }
        case WM_SETFOCUS:
            if (s && s->edit) {
                SetFocus(s->edit);
                SendMessage(s->edit, EM_SETSEL, 0, -1);
                // Returns without a notification: CBN_SETFOCUS follows from the edit field's own
                // EN_SETFOCUS.
                return 0;
            }
            InvalidateRect(h, nullptr, true);
            Notify(h, CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            if (s && s->dropped) CloseUp(h, false);
            InvalidateRect(h, nullptr, true);
            if (IsWindow(h)) Notify(h, CBN_KILLFOCUS);
            return 0;
        case WM_ENABLE:
            if (s && s->edit) EnableWindow(s->edit, w != 0);
            InvalidateRect(h, nullptr, true);
            return 0;
        case WM_COMMAND:
            if (s && s->edit && reinterpret_cast<HWND>(l) == s->edit) {
                switch (HIWORD(w)) {
                    case EN_CHANGE:
                        if (!s->settingText) {
                            // Typed text no longer stands for a list item, so the selection is
                            // dropped before the parent hears of the edit.
                            if (ListState* ls = ListOf(s->list)) ls->cur = -1;
                            Notify(h, CBN_EDITCHANGE);
                        }
                        break;
                    case EN_UPDATE:
                        if (!s->settingText) Notify(h, CBN_EDITUPDATE);
                        break;
                    case EN_SETFOCUS: Notify(h, CBN_SETFOCUS); break;
                    case EN_KILLFOCUS:
                        if (s->dropped) CloseUp(h, false);
                        if (IsWindow(h)) Notify(h, CBN_KILLFOCUS);
                        break;
                    default: break;
                }
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (!s) return 0;
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            RECT b = ButtonRect(h);
            // With an edit field only the button opens the list; on a drop-down list the whole
            // face does.
            if (!IsDropList(h) && !gfx::PtInRect(&b, p)) return 0;
            if (s->dropped) {
                CloseUp(h, false);
                return 0;
            }
            SetFocus(s->edit ? s->edit : h);
            if (IsWindow(h)) DropDown(h);
            return 0;
        }
        case kComboListMouse: {
            // Mouse input of the dropped list (captured), in list client coordinates.
            if (!s || !s->dropped) return 0;
            UINT m = static_cast<UINT>(w);
            if (m == WM_CAPTURECHANGED) {
                // The list closes when another window has taken the capture, but not if the list
                // holds it again by the time this message is handled.
                if (s->dropped && GetCapture() != s->list) CloseUp(h, false);
                return 0;
            }
            POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            RECT area{};
            GetClientRect(s->list, &area);
            bool inside = gfx::PtInRect(&area, p);
            ListState* ls = ListOf(s->list);
            bool outsideItems = false;
            int i = ListItemAt(s->list, p, &outsideItems);
            if (m == WM_MOUSEMOVE) {
                // Hovering moves only the caret; the selection stays and no notification is sent
                // until the button is released on an item.
                if (inside && !outsideItems && i >= 0 && i != ls->caret) {
                    ls->caret = i;
                    InvalidateRect(s->list, nullptr, true);
                }
                return 0;
            }
            if (m == WM_LBUTTONDOWN) {
                if (inside) {
                    // A press on the list's scroll bar goes to the bar.
                    RECT items = ListItemArea(s->list);
                    if (!gfx::PtInRect(&items, p)) {
                        HWND bar = GetDlgItem(s->list, kListScrollId);
                        if (bar) {
                            POINT bp = p;
                            MapWindowPoints(s->list, bar, &bp, 1);
                            // The bar gets press and release as a pair, in its own coordinates,
                            // since the captured list would receive the real release. The capture
                            // is then taken again if the list is still open.
                            SendMessage(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<uint32_t>(bp.x), static_cast<uint32_t>(bp.y)));
                            SendMessage(bar, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<uint32_t>(bp.x), static_cast<uint32_t>(bp.y)));
                            if (s->dropped) SetCapture(s->list);
                        }
                        return 0;
                    }
                    s->downInList = true;
                    if (!outsideItems && i >= 0) {
                        ls->caret = i;
                        InvalidateRect(s->list, nullptr, true);
                    }
                    return 0;
                }
                CloseUp(h, false);
                return 0;
            }
            if (m == WM_LBUTTONUP) {
                if (!s->downInList) return 0;  // the release of the press that dropped the list
                s->downInList = false;
                if (inside && !outsideItems && i >= 0) {
                    // The parent sees CBN_SELCHANGE first, then CBN_SELENDOK and CBN_CLOSEUP.
                    // Clicking the current item again sends only the last two, as UserSelect finds
                    // no change.
                    UserSelect(h, i);
                    if (IsWindow(h)) CloseUp(h, true);
                }
                return 0;
            }
            return 0;
        }
        case kComboListNotify: return 0;
        case WM_KEYDOWN:
            if (s) ComboKey(h, static_cast<UINT>(w));
            return 0;
        case WM_SYSKEYDOWN:
            if (s && (w == VK_DOWN || w == VK_UP)) {
                // Alt with an arrow arrives as a system key; passing F4 gives the same toggle
                // without asking for the state of Alt.
                ComboKey(h, VK_F4);
                return 0;
            }
            return DefWindowProc(h, msg, w, l);
        case WM_CHAR:
            if (s && IsDropList(h)) FirstLetter(h, static_cast<uint32_t>(w));
            return 0;
        case WM_SETTEXT: {
            if (!s) return DefWindowProc(h, msg, w, l);
            const char* t = reinterpret_cast<const char*>(l);
            if (s->edit) {
                s->settingText = true;
                SetWindowText(s->edit, t);
                s->settingText = false;
                return 1;
            }
            // A drop-down list has no free text: setting text selects the item that matches, and
            // without a match the selection stays and CB_ERR is returned.
            int i = t ? static_cast<int>(SendMessage(s->list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), l)) : LB_ERR;
            if (i == LB_ERR) return CB_ERR;
            SendMessage(s->list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
            InvalidateRect(h, nullptr, true);
            return 1;
        }
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: {
            if (!s) return DefWindowProc(h, msg, w, l);
            if (s->edit) return SendMessage(s->edit, msg, w, l);
            std::string t = ItemText(h, CurSel(h));
            if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
            char* out = reinterpret_cast<char*>(l);
            if (!out || w == 0) return 0;
            // The buffer size counts the terminator: size 5 with "Hello" copies "Hell" and returns
            // 4. Size 0 was turned away above, so the subtraction cannot wrap.
            size_t n = std::min(t.size(), static_cast<size_t>(w) - 1);
            std::memcpy(out, t.data(), n);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case CB_ADDSTRING: return toList(LB_ADDSTRING);
        case CB_INSERTSTRING: return toList(LB_INSERTSTRING);
        case CB_DELETESTRING: return toList(LB_DELETESTRING);
        case CB_RESETCONTENT: {
            LRESULT res = toList(LB_RESETCONTENT);
            if (s && s->edit) {
                s->settingText = true;
                SetWindowText(s->edit, "");
                s->settingText = false;
            }
            InvalidateRect(h, nullptr, true);
            return res;
        }
        case CB_GETCOUNT: return toList(LB_GETCOUNT);
        case CB_GETLBTEXT: return toList(LB_GETTEXT);
        case CB_GETLBTEXTLEN: return toList(LB_GETTEXTLEN);
        case CB_GETITEMDATA: return toList(LB_GETITEMDATA);
        case CB_SETITEMDATA: return toList(LB_SETITEMDATA);
        case CB_FINDSTRING: return toList(LB_FINDSTRING);
        case CB_FINDSTRINGEXACT: return toList(LB_FINDSTRINGEXACT);
        case CB_GETCURSEL: return toList(LB_GETCURSEL);
        case CB_SETCURSEL: {
            LRESULT res = toList(LB_SETCURSEL);
            if (s && s->edit) {
                // A negative result, as after selecting -1, empties the edit field. No
                // CBN_SELCHANGE is sent on this path, since UserSelect is not involved.
                if (res >= 0) SyncEdit(h);
                else {
                    s->settingText = true;
                    SetWindowText(s->edit, "");
                    s->settingText = false;
                }
            }
            InvalidateRect(h, nullptr, true);
            return res;
        }
        case CB_SELECTSTRING: {
            LRESULT res = toList(LB_SELECTSTRING);
            if (res >= 0) SyncEdit(h);
            InvalidateRect(h, nullptr, true);
            return res;
        }
        case CB_SETITEMHEIGHT:
            // Index -1 means the face, other values go to the list. The 6 added pixels are the
            // edit field's margins: 18 gives a face of 24, and CB_GETITEMHEIGHT subtracts them to
            // return 18.
            if (static_cast<intptr_t>(w) == -1 && s) {
                s->faceHeight = static_cast<int32_t>(l) + 6;
                SetWindowPos(h, nullptr, 0, 0, r->rect.right - r->rect.left, s->faceHeight, SWP_NOMOVE | SWP_NOZORDER);
                return 0;
            }
            return toList(LB_SETITEMHEIGHT);
        case CB_GETITEMHEIGHT:
            if (static_cast<intptr_t>(w) == -1 && s) return s->faceHeight - 6;
            return toList(LB_GETITEMHEIGHT);
        case CB_SHOWDROPDOWN:
            if (!s) return 0;
            if (w) DropDown(h);
            else CloseUp(h, true);
            return 1;
        case CB_GETDROPPEDSTATE: return s && s->dropped;
        case CB_SETDROPPEDWIDTH:
            if (!s) return CB_ERR;
            s->droppedWidth = static_cast<int32_t>(w);
            return s->droppedWidth;
        case CB_GETDROPPEDWIDTH: {
            if (!s) return CB_ERR;
            return std::max<int32_t>(s->droppedWidth, r->rect.right - r->rect.left);
        }
        case CB_GETDROPPEDCONTROLRECT: {
            RECT* out = reinterpret_cast<RECT*>(l);
            if (!out || !s) return 0;
            GetWindowRect(h, out);
            // Reports the face plus the configured dropped height, not the size of the list as
            // last shown, which may be smaller.
            out->bottom = out->top + s->droppedHeight;
            return 1;
        }
        case CB_LIMITTEXT: return s && s->edit ? SendMessage(s->edit, EM_LIMITTEXT, w, 0) : 1;
        case CB_GETEDITSEL: return s && s->edit ? SendMessage(s->edit, EM_GETSEL, w, l) : CB_ERR;
        case CB_SETEDITSEL:
            if (!s || !s->edit) return CB_ERR;
            // The casts through int16_t keep the sign: a packed end of 0xFFFF becomes -1, which
            // the edit field takes as the end of the text.
            SendMessage(s->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l)))),
                        static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))));
            return 1;
        default: return DefWindowProc(h, msg, w, l);
    }
}

}  // namespace

namespace detail {
void RegisterComboBoxClass() {
    WNDCLASS wc;
    // Makes a quick second click arrive as WM_LBUTTONDBLCLK, which ComboProc treats like an
    // ordinary press.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &ComboProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpszClassName = WC_COMBOBOX;
    RegisterClass(&wc);
}
}  // namespace detail

}  // namespace plat::win
