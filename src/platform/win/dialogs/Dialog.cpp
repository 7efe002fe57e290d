// Dialogs from templates and the dialog manager.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Opacity.h"
#include "platform/win/windows/WinInternal.h"
#include "platform/win/frame/Frame.h"

namespace plat::win {

using namespace detail;

namespace {
bool Focusable(HWND h) {
    WindowRec* r = Rec(h);
    return r && (r->style & WS_VISIBLE) && !(r->style & WS_DISABLED);
}

HWND FirstTabItem(HWND dlg) {
    WindowRec* r = Rec(dlg);
    if (!r) return nullptr;
    for (HWND k : r->children)
        if (Focusable(k) && (Rec(k)->style & WS_TABSTOP)) return k;
    return nullptr;
}

bool IsPushButton(HWND h) {
    if (!h) return false;
    UINT code = static_cast<UINT>(SendMessage(h, WM_GETDLGCODE, 0, 0));
    return code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
}

void FocusControl(HWND dlg, HWND ctl) {
    if (!ctl) return;
    SetFocus(ctl);
    if (WindowRec* r = Rec(dlg)) r->lastFocus = ctl;
}

void ClickCommand(HWND dlg, int id) {
    HWND ctl = GetDlgItem(dlg, id);
    if (ctl && !IsWindowEnabled(ctl)) return;
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(id), BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
}

// The control whose text carries "&ch" (its mnemonic).
HWND FindMnemonic(HWND dlg, uint32_t ch) {
    WindowRec* r = Rec(dlg);
    if (!r || ch == 0) return nullptr;
    int want = std::tolower(static_cast<int>(ch & 0xFF));
    for (HWND k : r->children) {
        WindowRec* kr = Rec(k);
        if (!kr || !Focusable(k)) continue;
        const std::string& t = kr->text;
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            if (t[i] != '&') continue;
            if (t[i + 1] == '&') {
                ++i;
                continue;
            }
            if (std::tolower(static_cast<unsigned char>(t[i + 1])) == want) return k;
            break;
        }
    }
    return nullptr;
}
}  // namespace

SIZE DialogBaseUnits(HFONT font) {
    gfx::DC dc;
    if (font) dc.SelectObject(font);
    SIZE sz = dc.GetTextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    gfx::TEXTMETRIC tm;
    dc.GetTextMetrics(&tm);
    return SIZE{(sz.cx / 26 + 1) / 2, tm.tmHeight};
}

bool MapDialogRect(HWND dialog, RECT* r) {
    WindowRec* d = Rec(dialog);
    if (!d || !r) return false;
    SIZE b = DialogBaseUnits(d->dlgFont);
    r->left = gfx::MulDiv(r->left, b.cx, 4);
    r->right = gfx::MulDiv(r->right, b.cx, 4);
    r->top = gfx::MulDiv(r->top, b.cy, 8);
    r->bottom = gfx::MulDiv(r->bottom, b.cy, 8);
    return true;
}

// A top-level dialog is moved, where it would reach past the screen, so that all of
// it shows (its top-left corner first, when it is larger than the screen): a dialog
// placed beside its owner or by its own code keeps its buttons reachable.
// The bottom edge of the menu bars of other visible top-level windows that a window
// at `r` would cover (0 when it covers none).
static int32_t BelowMenuBars(HWND self, const RECT& r) {
    int32_t below = 0;
    for (HWND w : GetTopLevelWindows()) {
        if (w == self || !IsWindowVisible(w)) continue;
        HWND bar = GetMenuBarWindow(w);
        RECT b{};
        if (!bar || !IsWindowVisible(bar) || !GetWindowRect(bar, &b)) continue;
        if (b.right <= r.left || b.left >= r.right || b.bottom <= r.top || b.top >= r.bottom) continue;
        below = std::max(below, b.bottom);
    }
    return below;
}

// Keeps a top-level dialog inside the screen with its caption showing, and off the
// main window's menu bar where the screen has room below it.
void KeepWindowOnScreen(HWND dlg) {
    RECT r{};
    if (!GetWindowRect(dlg, &r)) return;
    const int32_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    int32_t x = std::max<int32_t>(0, std::min(r.left, sw - w));
    int32_t y = std::max<int32_t>(0, std::min(r.top, sh - h));
    const int32_t bar = BelowMenuBars(dlg, RECT{x, y, x + w, y + h});
    if (bar > y) y = std::max<int32_t>(0, std::min(bar, sh - h));
    if (x != r.left || y != r.top) SetWindowPos(dlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {
// Set while a modal dialog is created.
thread_local bool t_creatingModal = false;

// Centres a top-level dialog over the window of its owner, or over the screen when it
// has no visible owner.
void CentreOverOwner(HWND dlg, HWND owner) {
    RECT d{}, o{};
    if (!GetWindowRect(dlg, &d)) return;
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    if (!root || !IsWindowVisible(root) || IsIconic(root) || !GetWindowRect(root, &o))
        o = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const int32_t w = d.right - d.left, h = d.bottom - d.top;
    SetWindowPos(dlg, nullptr, o.left + (o.right - o.left - w) / 2, o.top + (o.bottom - o.top - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
}  // namespace

HWND CreateModalDialogIndirectParam(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param) {
    const bool was = t_creatingModal;
    t_creatingModal = true;
    HWND dlg = CreateDialogIndirectParam(t, owner, proc, param);
    t_creatingModal = was;
    return dlg;
}

HWND CreateDialogIndirectParam(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param) {
    EnsureUiThread();
    HFONT font = gfx::CreateFont(-gfx::MulDiv(t.pointSize, 96, 72), 0, 0, 0, gfx::FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0,
                                 t.fontFace.c_str());
    SIZE base = DialogBaseUnits(font);
    auto px = [&](int32_t v, bool horizontal) {
        if (t.pixelUnits) return v;
        return horizontal ? gfx::MulDiv(v, base.cx, 4) : gfx::MulDiv(v, base.cy, 8);
    };
    uint32_t ex = t.exStyle | ((t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0);
    RECT rc{0, 0, px(t.cx, true), px(t.cy, false)};
    AdjustWindowRectEx(&rc, t.style, false, ex);
    int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
    int32_t x = px(t.x, true), y = px(t.y, false);
    bool child = (t.style & WS_CHILD) != 0;
    if (t.style & DS_CENTER) {
        x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    } else if (owner && !child) {
        POINT o{0, 0};
        ClientToScreen(owner, &o);
        x += o.x;
        y += o.y;
    }
    HWND dlg = CreateWindowEx(ex, WC_DIALOG, t.caption.c_str(), t.style & ~WS_VISIBLE, x, y, w, h, owner, 0, nullptr);
    if (!dlg) {
        gfx::DeleteObject(font);
        return nullptr;
    }
    WindowRec* r = Rec(dlg);
    r->isDialog = true;
    r->modalDialog = t_creatingModal;
    if (!r->parent) r->opacity = DialogOpacity();
    r->dlgProc = proc;
    r->dlgFont = font;
    r->ownsDlgFont = true;
    r->font = font;
    r->defId = IDOK;
    if (proc) proc(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    for (const DialogItem& it : t.items) {
        HWND c = CreateWindowEx(it.exStyle, it.className.c_str(), it.text.c_str(),
                                it.style | WS_CHILD | (it.hidden ? 0u : WS_VISIBLE),
                                px(it.x, true), px(it.y, false), px(it.cx, true), px(it.cy, false), dlg, it.id);
        if (!c) continue;
        SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        if (!Rec(dlg)) return nullptr;
        if (it.imageId) {
            bool isStatic = strcasecmp(it.className.c_str(), "Static") == 0;
            bool icon = isStatic ? (it.style & SS_TYPEMASK) == SS_ICON : (it.style & BS_ICON) != 0;
            SendMessage(c, isStatic ? STM_SETIMAGE : BM_SETIMAGE, icon ? IMAGE_ICON : IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(res::LoadResBitmap(it.imageId)));
        }
        if ((it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && strcasecmp(it.className.c_str(), "Button") == 0)
            Rec(dlg)->defId = it.id;
    }
    HWND first = FirstTabItem(dlg);
    const bool modal = t_creatingModal;
    t_creatingModal = false;  // dialogs the initialisation opens are placed by their own creation
    RECT before{};
    GetWindowRect(dlg, &before);
    intptr_t res = proc ? proc(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) : 1;
    if (!Rec(dlg)) return nullptr;
    if (modal && !child && !(t.style & DS_CENTER)) {
        RECT after{};
        GetWindowRect(dlg, &after);
        if (after.left == before.left && after.top == before.top) CentreOverOwner(dlg, owner);
    }
    if (!child) KeepWindowOnScreen(dlg);
    if (res) FocusControl(dlg, FirstTabItem(dlg));
    else if (GetFocus() && IsChild(dlg, GetFocus())) Rec(dlg)->lastFocus = GetFocus();
    if (t.style & WS_VISIBLE) ShowWindow(dlg, SW_SHOWNORMAL);
    return dlg;
}

intptr_t DialogBoxIndirectParam(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param) {
    HWND dlg = CreateModalDialogIndirectParam(t, owner, proc, param);
    if (!dlg) return -1;
    WindowRec* r = Rec(dlg);
    if (r->modalEnded) {  // EndDialog during WM_INITDIALOG
        intptr_t res = r->modalResult;
        DestroyWindow(dlg);
        return res;
    }
    intptr_t res = RunModalLoop(dlg, owner ? GetAncestor(owner, GA_ROOT) : nullptr);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    return res;
}

bool EndDialog(HWND dialog, intptr_t result) {
    WindowRec* r = Rec(dialog);
    if (!r) return false;
    r->modalEnded = true;
    r->modalResult = result;
    ShowWindow(dialog, SW_HIDE);
    PostMessage(nullptr, WM_NULL, 0, 0);
    return true;
}

DialogHelpHooks& GetDialogHelpHooks() {
    static DialogHelpHooks hooks;
    return hooks;
}

LRESULT DefDlgProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(dlg);
    if (!r) return 0;
    if (r->dlgProc) {
        r->msgResult = 0;
        intptr_t res = r->dlgProc(dlg, msg, w, l);
        r = Rec(dlg);
        if (!r) return res;
        if (res) {
            switch (msg) {
                case WM_CTLCOLORMSGBOX:
                case WM_CTLCOLOREDIT:
                case WM_CTLCOLORLISTBOX:
                case WM_CTLCOLORBTN:
                case WM_CTLCOLORDLG:
                case WM_CTLCOLORSCROLLBAR:
                case WM_CTLCOLORSTATIC:
                case WM_INITDIALOG: return res;
                default: return r->msgResult;
            }
        }
    }
    switch (msg) {
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(w);
            if (!dc) return 0;
            LRESULT b = SendMessage(dlg, WM_CTLCOLORDLG, w, reinterpret_cast<LPARAM>(dlg));
            HBRUSH brush = b ? reinterpret_cast<HBRUSH>(b) : gfx::GetSysColorBrush(gfx::COLOR_BTNFACE);
            RECT c;
            GetClientRect(dlg, &c);
            dc->FillRect(&c, brush);
            return 1;
        }
        case WM_CLOSE: ClickCommand(dlg, IDCANCEL); return 0;
        case WM_COMMAND: {
            // A Help button's click that the dialog left alone opens the program's help;
            // the dialog stays.
            const int id = LOWORD(w);
            HWND button = reinterpret_cast<HWND>(l);
            if ((id == IDHELP || id == ID_HELP) && HIWORD(w) == BN_CLICKED && button && GetParent(button) == dlg &&
                GetDialogHelpHooks().help) {
                GetDialogHelpHooks().help(dlg);
                return 1;
            }
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(w) == WA_INACTIVE) {
                HWND f = GetFocus();
                if (f && IsChild(dlg, f)) r->lastFocus = f;
            } else {
                HWND target = (r->lastFocus && IsChild(dlg, r->lastFocus) && Focusable(r->lastFocus)) ? r->lastFocus
                                                                                                       : FirstTabItem(dlg);
                if (target) SetFocus(target);
                else SetFocus(dlg);
            }
            return 0;
        case WM_SETFOCUS: {
            HWND target = (r->lastFocus && IsChild(dlg, r->lastFocus) && Focusable(r->lastFocus)) ? r->lastFocus
                                                                                                   : FirstTabItem(dlg);
            if (target) SetFocus(target);
            return 0;
        }
        case WM_NEXTDLGCTL: {
            HWND target = l ? reinterpret_cast<HWND>(w) : GetNextDlgTabItem(dlg, GetFocus(), w != 0);
            FocusControl(dlg, target);
            return 0;
        }
        case DM_GETDEFID: return MAKELONG(static_cast<uint32_t>(r->defId), DC_HASDEFID);
        case DM_SETDEFID: {
            int old = r->defId;
            r->defId = static_cast<int>(w);
            HWND ob = GetDlgItem(dlg, old), nb = GetDlgItem(dlg, r->defId);
            if (ob && IsPushButton(ob)) SendMessage(ob, BM_SETSTYLE, BS_PUSHBUTTON, 1);
            if (nb && IsPushButton(nb)) SendMessage(nb, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
            return 1;
        }
        case WM_GETFONT: return reinterpret_cast<LRESULT>(r->dlgFont);
        default: return DefWindowProc(dlg, msg, w, l);
    }
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous) {
    WindowRec* d = Rec(dialog);
    if (!d || d->children.empty()) return nullptr;
    const auto& kids = d->children;
    auto it = std::find(kids.begin(), kids.end(), control);
    size_t n = kids.size();
    size_t start = it == kids.end() ? (previous ? 0 : n - 1) : static_cast<size_t>(it - kids.begin());
    for (size_t step = 1; step <= n; ++step) {
        size_t i = previous ? (start + n - step) % n : (start + step) % n;
        HWND k = kids[i];
        if (Focusable(k) && (Rec(k)->style & WS_TABSTOP)) return k;
    }
    return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous) {
    WindowRec* d = Rec(dialog);
    if (!d || d->children.empty()) return nullptr;
    const auto& kids = d->children;
    auto it = std::find(kids.begin(), kids.end(), control);
    if (it == kids.end()) return FirstTabItem(dialog);
    size_t pos = static_cast<size_t>(it - kids.begin());
    size_t first = pos;
    while (first > 0 && !(Rec(kids[first])->style & WS_GROUP)) --first;
    size_t last = pos + 1;
    while (last < kids.size() && !(Rec(kids[last])->style & WS_GROUP)) ++last;
    size_t n = last - first;
    for (size_t step = 1; step <= n; ++step) {
        size_t i = first + (previous ? (pos - first + n - step) % n : (pos - first + step) % n);
        if (Focusable(kids[i])) return kids[i];
    }
    return control;
}

namespace detail {
// Keyboard handling of modeless dialogs in the pre-translation.
bool IsDialogKeyMessage(HWND dialog, MSG* m) {
    if (m->message < WM_KEYFIRST || m->message > WM_KEYLAST) return false;
    return IsDialogMessage(dialog, m);
}
}  // namespace detail

bool IsDialogMessage(HWND dlg, MSG* m) {
    if (!m || !Rec(dlg) || (m->hwnd != dlg && !IsChild(dlg, m->hwnd))) return false;
    HWND focus = GetFocus();
    switch (m->message) {
        case WM_KEYDOWN: {
            UINT code = static_cast<UINT>(SendMessage(m->hwnd, WM_GETDLGCODE, m->wParam, reinterpret_cast<LPARAM>(m)));
            if (code & DLGC_WANTALLKEYS) break;
            bool shift = GetKeyState(VK_SHIFT) < 0;
            switch (m->wParam) {
                case VK_TAB: {
                    if (code & DLGC_WANTTAB) break;
                    HWND next = GetNextDlgTabItem(dlg, focus, shift);
                    FocusControl(dlg, next);
                    // Tabbing into an edit field selects its whole text.
                    if (next && (SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL))
                        SendMessage(next, 0x00B1 /* EM_SETSEL */, 0, -1);
                    return true;
                }
                case VK_LEFT:
                case VK_UP:
                case VK_RIGHT:
                case VK_DOWN: {
                    if (code & DLGC_WANTARROWS) break;
                    HWND next = GetNextDlgGroupItem(dlg, focus, m->wParam == VK_LEFT || m->wParam == VK_UP);
                    if (next && next != focus) {
                        FocusControl(dlg, next);
                        UINT nc = static_cast<UINT>(SendMessage(next, WM_GETDLGCODE, 0, 0));
                        if ((nc & DLGC_RADIOBUTTON) && (Rec(next)->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                            SendMessage(next, BM_CLICK, 0, 0);
                    }
                    return true;
                }
                case VK_RETURN: {
                    if (focus && IsChild(dlg, focus) && IsPushButton(focus)) {
                        ClickCommand(dlg, GetDlgCtrlID(focus));
                        return true;
                    }
                    LRESULT def = SendMessage(dlg, DM_GETDEFID, 0, 0);
                    int id = HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<uintptr_t>(def)) : IDOK;
                    ClickCommand(dlg, id);
                    return true;
                }
                case VK_ESCAPE:
                    ClickCommand(dlg, IDCANCEL);
                    return true;
                default: break;
            }
            break;
        }
        case WM_CHAR: {
            UINT code = static_cast<UINT>(SendMessage(m->hwnd, WM_GETDLGCODE, m->wParam, reinterpret_cast<LPARAM>(m)));
            if (code & (DLGC_WANTALLKEYS | DLGC_WANTCHARS)) break;
            if (m->wParam == '\t' || m->wParam == '\r' || m->wParam == 27) return true;
            if (HWND target = FindMnemonic(dlg, static_cast<uint32_t>(m->wParam))) {
                if (IsPushButton(target) || (SendMessage(target, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON)) {
                    FocusControl(dlg, target);
                    SendMessage(target, BM_CLICK, 0, 0);
                } else {
                    FocusControl(dlg, GetNextDlgTabItem(dlg, target, false));
                }
                return true;
            }
            break;
        }
        case WM_SYSCHAR:
            if (HWND target = FindMnemonic(dlg, static_cast<uint32_t>(m->wParam))) {
                FocusControl(dlg, target);
                if (SendMessage(target, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) SendMessage(target, BM_CLICK, 0, 0);
                return true;
            }
            break;
        default: break;
    }
    TranslateMessage(m);
    DispatchMessage(m);
    return true;
}

bool SetDlgItemText(HWND dialog, int id, const char* text) {
    HWND c = GetDlgItem(dialog, id);
    return c && SetWindowText(c, text);
}

std::string GetDlgItemString(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    return c ? GetWindowString(c) : std::string();
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM w, LPARAM l) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessage(c, msg, w, l) : 0;
}

bool CheckDlgButton(HWND dialog, int id, uint32_t check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return false;
    SendMessage(c, BM_SETCHECK, check, 0);
    return true;
}

uint32_t IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<uint32_t>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

DialogItem MakeDialogItem(const char* cls, int id, const std::string& text, uint32_t style, int x, int y, int cx,
                          int cy, uint32_t exStyle) {
    DialogItem d;
    d.className = cls;
    d.id = id;
    d.text = text;
    d.style = style;
    d.x = static_cast<int16_t>(x);
    d.y = static_cast<int16_t>(y);
    d.cx = static_cast<int16_t>(cx);
    d.cy = static_cast<int16_t>(cy);
    d.exStyle = exStyle;
    return d;
}

}  // namespace plat::win
