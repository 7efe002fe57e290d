// The list of skinned windows, their classes and creation, the skinned window
// procedure, the skin lists and the framework's start and end.
#include "ui/skin/SctrlWindows.h"

#include <cstdarg>
#include <cstdio>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Sizing.h"
#include "platform/os/files/File.h"
#include "platform/win/controls/Controls.h"
#include "ui/StringPathUtils.h"
#include "ui/skin/SkinFile.h"

namespace pw = plat::win;

namespace {
SctrlWindow* g_Head = nullptr;
bool g_Started = false;
std::string g_SkinNames[4];

void Unlink(SctrlWindow* w) {
    if (w->prev) w->prev->next = w->next; else g_Head = w->next;
    if (w->next) w->next->prev = w->prev;
    w->next = w->prev = nullptr;
}

std::string BitmapsFolder() { return SkinBitmapsFolder(); }

int32_t MouseCode(pw::UINT msg) {
    switch (msg) {
        case pw::WM_MOUSEMOVE: return SM_MOVE;
        case pw::WM_LBUTTONDOWN: return SM_LDOWN;
        case pw::WM_LBUTTONUP: return SM_LUP;
        case pw::WM_LBUTTONDBLCLK: return SM_LDBL;
        case pw::WM_RBUTTONDOWN: return SM_RDOWN;
        case pw::WM_RBUTTONDBLCLK: return SM_RDBL;
        default: return 0;
    }
}

// Whether a control is still part of a window's tree (a rebuilt strip frees its controls).
bool InTree(SctrlControl* tree, const SctrlControl* c) {
    if (!tree || !c) return false;
    if (tree == c) return true;
    return SctrlForEachChild(tree, true, [c](SctrlControl* k) { return InTree(k, c); });
}

void StartRepeat(SctrlWindow* w, int32_t code, int32_t first, int32_t x, int32_t y, uint32_t keys,
                 SctrlControl* target) {
    w->repeatCode = code;
    w->repeatTarget = target;
    w->repeatCount = 0;
    w->repeatX = x, w->repeatY = y, w->repeatKeys = keys;
    if (first <= 0) first = code == SM_REPEAT ? w->firstRepeat : 400;
    pw::SetTimer(w->hwnd, kSctrlRepeatTimer, static_cast<uint32_t>(first), nullptr);
}
}  // namespace

// ---- Window list ----

void SctrlRegisterWindow(SctrlWindow* w, int32_t key, SctrlControl* root) {
    if (!w) return;
    SctrlUnregisterWindow(key);
    *w = SctrlWindow{};
    w->key = key;
    w->root = root;
    if (root && root->rf) {
        w->store = root->rf->store;
        if (w->store) SafeStrCopy(w->store->path, BitmapsFolder().c_str(), sizeof w->store->path);
        w->hwnd = root->rf->hwnd;
    }
    if (!g_Head) {
        g_Head = w;
        return;
    }
    SctrlWindow* t = g_Head;
    while (t->next) t = t->next;
    t->next = w;
    w->prev = t;
}

void SctrlUnregisterWindow(int32_t key) {
    for (SctrlWindow* w = g_Head; w;) {
        SctrlWindow* next = w->next;
        if (w->key == key) Unlink(w);
        w = next;
    }
}

SctrlWindow* SctrlWindowByHwnd(pw::HWND hwnd) {
    for (SctrlWindow* w = g_Head; w; w = w->next)
        if (hwnd && w->hwnd == hwnd) return w;
    return nullptr;
}
SctrlWindow* SctrlWindowByKey(int32_t key) {
    for (SctrlWindow* w = g_Head; w; w = w->next)
        if (w->key == key) return w;
    return nullptr;
}
SctrlWindow* SctrlWindowOfControl(SctrlControl* c) {
    if (!c) return nullptr;
    for (SctrlWindow* w = g_Head; w; w = w->next)
        if (w->root && w->root == c->root) return w;
    return nullptr;
}
int32_t SctrlWindowKey(pw::HWND hwnd) {
    SctrlWindow* w = SctrlWindowByHwnd(hwnd);
    return w ? w->key : 0;
}

SctrlControl* SctrlRootByHwnd(pw::HWND hwnd) {
    if (!hwnd) return nullptr;
    for (SctrlWindow* w = g_Head; w; w = w->next) {
        if (!w->root || !w->root->rf) continue;
        if (w->hwnd == hwnd || w->root->rf->editHwnd == hwnd) return w->root;
    }
    return nullptr;
}

void SctrlRunInitCallbacks(SctrlControl* root, const SkinNameTable* table) {
    if (!table) return;
    for (int32_t i = 1; table[i].groupId != 0; ++i)
        if (table[i].init) table[i].init(root);
}

int32_t SctrlWindowCallback(int32_t a, SctrlControl* c, int32_t b, int32_t key, int32_t d) {
    SctrlWindow* w = SctrlWindowByKey(key);
    return w && w->onTooltip ? w->onTooltip(a, c, b, key, d) : 0;
}

bool SctrlGetTooltipText(SctrlWindow* w, SctrlControl** remembered, std::string* text) {
    if (!w || !w->root || !w->root->rf || !text) return false;
    SctrlControl* c = remembered && *remembered ? *remembered : w->root->rf->hover;
    if (remembered && !*remembered) *remembered = c;
    if (!c || c->kind == SK_PEAKMETER || c->kind == SK_DRAGAREA) return false;
    for (const SkinNameTable* t : w->tables) {
        const int32_t i = SkinTableIndexById(t, c->groupId);
        if (!i) continue;
        std::string s = t[i].tooltipStringId ? LoadResString(t[i].tooltipStringId, "") : t[i].tooltip;
        if (s.empty()) return false;
        *text = s.substr(0, 2047);
        return true;
    }
    return false;
}

void SctrlSetWindowSkin(SctrlWindow* w, const std::string& skinName) {
    if (!w || !w->store) return;
    std::string path = BitmapsFolder();
    if (!skinName.empty()) path += skinName + "/";
    SafeStrCopy(w->store->path, path.c_str(), sizeof w->store->path);
}

int ShowWarningBox(const char* format, ...) {
    if (!format) return 0;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<size_t>(n));
    }
    va_end(again);
    SkinShowMessage(text, "");
    return 0;
}

// ---- Classes and windows ----

bool SctrlRegisterWindowClass(bool zoomed) {
    pw::WNDCLASS existing;
    const char* name = zoomed ? kSkinZoomClass : kSkinClass;
    if (pw::GetClassInfo(name, &existing)) return true;
    pw::WNDCLASS wc;
    wc.style = zoomed ? (pw::CS_HREDRAW | pw::CS_VREDRAW) : 0;
    wc.lpfnWndProc = &SkinnedWindowProc;
    wc.hCursor = pw::LoadCursor(pw::IDC_ARROW);
    wc.hbrBackground = nullptr;
    wc.lpszClassName = name;
    return pw::RegisterClass(&wc);
}

pw::HWND SctrlCreateWindow(SctrlControl* root, bool zoomed, bool withoutSystemMenu, const char* title, pw::HWND parent) {
    if (!root || !root->rf) return nullptr;
    SctrlRootFields* rf = root->rf;
    uint32_t style = 0, exStyle = 0;
    const char* cls = kSkinClass;
    const bool caption = rf->windowFlags & WF_CAPTION;
    if (rf->windowFlags & WF_CHILD) {
        style = pw::WS_CHILD;
    } else if (zoomed) {
        cls = kSkinZoomClass;
        rf->windowFlags |= WF_FINEMODE;
        if (!caption) style = pw::WS_POPUP | pw::WS_BORDER | pw::WS_THICKFRAME;
        else if (withoutSystemMenu) style = pw::WS_CAPTION | pw::WS_THICKFRAME | pw::WS_MINIMIZEBOX | pw::WS_MAXIMIZEBOX;
        else style = pw::WS_OVERLAPPEDWINDOW;
    } else {
        if (!caption) style = pw::WS_POPUP;
        else style = pw::WS_CAPTION | (withoutSystemMenu ? 0 : pw::WS_SYSMENU), exStyle = pw::WS_EX_TOOLWINDOW;
    }
    // The client area takes the skin's size at the zoom.
    pw::RECT r{0, 0, static_cast<int32_t>(root->width * rf->zoomX), static_cast<int32_t>(root->height * rf->zoomY)};
    pw::AdjustWindowRectEx(&r, style, false, exStyle);
    pw::HWND h = pw::CreateWindowEx(exStyle, cls, title ? title : "", style, rf->winX, rf->winY, r.right - r.left,
                                    r.bottom - r.top, parent, 0);
    if (!h) return nullptr;
    // A kept or computed place off the screen (another screen size, a wider layout)
    // comes back inside it, caption showing and off the main window's menu bar.
    if (!(rf->windowFlags & WF_CHILD)) pw::KeepWindowOnScreen(h);
    rf->hwnd = h;
    for (SctrlWindow* w = g_Head; w; w = w->next)
        if (w->root == root) w->hwnd = h;
    return h;
}

void SctrlStopAutoRepeat(SctrlControl* root) {
    SctrlWindow* w = SctrlWindowOfControl(root);
    if (!w || !w->hwnd) return;
    pw::KillTimer(w->hwnd, kSctrlRepeatTimer);
    w->repeatCode = 0;
}

void SctrlSetZoom(SctrlControl* root, double zx, double zy) {
    if (!root || !root->rf || zx <= 0 || zy <= 0) return;
    SctrlRootFields* rf = root->rf;
    rf->zoomX = zx, rf->zoomY = zy;
    rf->paintMode = (zx == 1.0 && zy == 1.0) ? 0 : 3;
    RescaleFonts(zy);
    if (rf->hwnd) {
        pw::RECT wr, cr;
        pw::GetWindowRect(rf->hwnd, &wr);
        pw::GetClientRect(rf->hwnd, &cr);
        const int32_t extraW = (wr.right - wr.left) - cr.right, extraH = (wr.bottom - wr.top) - cr.bottom;
        pw::SetWindowPos(rf->hwnd, nullptr, 0, 0, static_cast<int32_t>(root->width * zx) + extraW,
                         static_cast<int32_t>(root->height * zy) + extraH, pw::SWP_NOMOVE | pw::SWP_NOZORDER);
        SctrlInvalidateControl(root);
    }
}

pw::RECT GetScreenRect() {
    return pw::RECT{0, 0, pw::GetSystemMetrics(pw::SM_CXSCREEN), pw::GetSystemMetrics(pw::SM_CYSCREEN)};
}

// The virtual screen of all monitors; the primary screen when it has no width or its
// height cancels its top.
pw::RECT GetVirtualScreenRect() {
    const int32_t sx = pw::GetSystemMetrics(pw::SM_XVIRTUALSCREEN), sy = pw::GetSystemMetrics(pw::SM_YVIRTUALSCREEN);
    const int32_t sw = pw::GetSystemMetrics(pw::SM_CXVIRTUALSCREEN), sh = pw::GetSystemMetrics(pw::SM_CYVIRTUALSCREEN);
    if (sw == 0 || sy + sh == 0) return GetScreenRect();
    return pw::RECT{sx, sy, sx + sw, sy + sh};
}

int32_t TestCaptionOnScreen(const pw::RECT& window) {
    // The caption strip: the window's top 15 pixels, less 20 at the right.
    const pw::RECT strip{window.left, window.top, window.right - 20, window.top + 15};
    // The virtual screen, its right and bottom edges cut to the work area where they
    // are the primary screen's (a panel along them is not room for a caption).
    pw::RECT screen = GetVirtualScreenRect();
    const pw::RECT primary = GetScreenRect(), work = pw::GetWorkArea();
    if (screen.right == primary.right) screen.right = std::min(screen.right, work.right);
    if (screen.bottom == primary.bottom) screen.bottom = std::min(screen.bottom, work.bottom);
    if (strip.left < screen.right && strip.right > screen.left && strip.top < screen.bottom && strip.bottom > screen.top)
        return 0;
    if (strip.left > screen.left && strip.left < screen.right) return 2;
    if (strip.right <= screen.left || strip.right >= screen.right) return 3;
    return 2;
}

namespace {
void StopRepeat(SctrlWindow* w) {
    if (w->hwnd) pw::KillTimer(w->hwnd, kSctrlRepeatTimer);
    w->repeatCode = 0;
}

// The project a window is bound to: its root's, else the mixer's for the mixer.
ProjektInfo* BoundProject(const SctrlWindow* w, const SctrlRootFields* rf) {
    if (rf->project) return rf->project;
    const auto mixer = GetSctrlOwnerHooks().getMixerProject;
    return w->key == 1 && mixer ? mixer() : nullptr;
}

// The skin kind whose skins a window's system menu lists: the transport console's
// for the console, the mixer's for the others.
int32_t SystemMenuSkinKind(const SctrlWindow* w) { return w->key == 2 ? 2 : 1; }

// A key message passed to the main frame when the window lies outside it.
bool PassToMainFrame(pw::HWND h, pw::UINT msg, pw::WPARAM wp, pw::LPARAM lp) {
    const auto frame = GetSctrlOwnerHooks().mainFrameWindow;
    pw::HWND main = frame ? frame() : nullptr;
    if (!main || main == h || pw::IsChild(main, h)) return false;
    pw::PostMessage(main, msg, wp, lp);
    return true;
}
}  // namespace

int32_t SkinnedWindowFocusLost = 0;

namespace {
// The system's palette messages: a palette is about to change, and has changed.
constexpr pw::UINT kWmPaletteIsChanging = 0x0310, kWmPaletteChanged = 0x0311;
}  // namespace

pw::LRESULT SkinnedWindowProc(pw::HWND h, pw::UINT msg, pw::WPARAM wp, pw::LPARAM lp) {
    SctrlWindow* w = SctrlWindowByHwnd(h);
    SctrlControl* root = w ? w->root : nullptr;
    if (!w || !root || !root->rf || (root->rf->windowFlags & WF_CLOSING)) return pw::DefWindowProc(h, msg, wp, lp);
    SctrlRootFields* rf = root->rf;
    if (const int32_t code0 = MouseCode(msg)) {
        int32_t code = code0;
        const int32_t x = static_cast<int16_t>(lp & 0xFFFF), y = static_cast<int16_t>((lp >> 16) & 0xFFFF);
        const uint32_t keys = static_cast<uint32_t>(wp) & (SK_SHIFT | SK_CTRL);
        // Every mouse message but a move stops the repeat; a move off its control stops
        // it at the next tick.
        if (w->repeatCode && code != SM_MOVE) {
            pw::KillTimer(h, kSctrlRepeatTimer);
            w->repeatCode = 0;
        }
        if (code == SM_LDOWN || code == SM_RDOWN) {
            // A second press within the double-click time is a double click.
            const int b = code == SM_LDOWN ? 0 : 1;
            const uint32_t now = pw::GetMessageTime();
            const bool near = std::abs(x - w->lastDownX[b]) <= 4 && std::abs(y - w->lastDownY[b]) <= 4;
            if (!w->lastWasDouble[b] && w->lastDownTime[b] && now - w->lastDownTime[b] <= pw::GetDoubleClickTime() && near) {
                code = b == 0 ? SM_LDBL : SM_RDBL;
                w->lastWasDouble[b] = true;
            } else {
                w->lastWasDouble[b] = false;
            }
            w->lastDownTime[b] = now, w->lastDownX[b] = x, w->lastDownY[b] = y;
            if (pw::GetFocus() != h && !rf->edited) pw::SetFocus(h);
        }
        SctrlTakeRepeatRequest(nullptr);
        SctrlMouseEvent(root, x, y, code, keys);
        // A move while a slider holds the mouse shows its value; other moves go to the
        // tooltip, a press or release hides it.
        const SctrlOwnerHooks& oh = GetSctrlOwnerHooks();
        if (code == SM_MOVE && rf->captured && SctrlIsSlider(rf->captured) && oh.showValueTooltip)
            oh.showValueTooltip(w->key, rf->captured);
        else if (oh.relayTooltip)
            oh.relayTooltip(w->key, x, y, code != SM_MOVE);
        int32_t first = 0;
        SctrlControl* target = nullptr;
        if (const int32_t repeat = SctrlTakeRepeatRequest(&first, &target))
            StartRepeat(w, repeat, first, x, y, keys, target);
        return 0;
    }
    switch (msg) {
        case pw::WM_PAINT: {
            pw::PAINTSTRUCT ps;
            pg::HDC dc = pw::BeginPaint(h, &ps);
            rf->dc = dc;
            const double zx = g_SkinZoomX, zy = g_SkinZoomY;
            g_SkinZoomX = rf->paintMode == 3 ? rf->zoomX : 1.0;
            g_SkinZoomY = rf->paintMode == 3 ? rf->zoomY : 1.0;
            if (rf->paintMode != 1) SctrlPaintControl(root);
            if (rf->paintMode == 2) rf->paintMode = 1;
            g_SkinZoomX = zx, g_SkinZoomY = zy;
            rf->dc = nullptr;
            pw::EndPaint(h, &ps);
            if (w->onAfterPaint) w->onAfterPaint(w);
            return 0;
        }
        case pw::WM_ERASEBKGND:
            // What the erase covers is drawn again whole by the paint that follows.
            rf->fullRedraw = 1;
            return pw::DefWindowProc(h, msg, wp, lp);
        case pw::WM_TIMER:
            if (wp == kSctrlRepeatTimer) {
                // The repeat stops when its control is no longer the one under the mouse
                // (the mouse moved off it) or left the window (its strip rebuilt).
                if (!w->repeatCode ||
                    (w->repeatTarget && (rf->hover != w->repeatTarget || !InTree(root, w->repeatTarget)))) {
                    pw::KillTimer(h, kSctrlRepeatTimer);
                    w->repeatCode = 0;
                    w->repeatTarget = nullptr;
                    return 0;
                }
                const int32_t code = w->repeatCode;
                SctrlControl* target = w->repeatTarget;
                // The first tick switches to the repeat interval, except that a step down
                // of a slider with the no-repeat flag in a fine-mode window is made this
                // once more and the repeat stops.
                const bool once = w->repeatCount == 0 && code == SM_STEPDOWN && SctrlIsSlider(target) &&
                                  (target->sliderFlags & SLF_NOREPEAT) && (rf->windowFlags & WF_FINEMODE);
                if (once) {
                    pw::KillTimer(h, kSctrlRepeatTimer);
                    w->repeatCode = 0;
                    w->repeatTarget = nullptr;
                } else {
                    pw::SetTimer(h, kSctrlRepeatTimer, static_cast<uint32_t>(code == SM_REPEAT ? w->repeat : 100), nullptr);
                }
                ++w->repeatCount;
                SctrlMouseEvent(root, w->repeatX, w->repeatY, code, w->repeatKeys);
                SctrlTakeRepeatRequest(nullptr);
                return 0;
            }
            if (w->onTimer) w->onTimer(w, msg, wp, lp);
            return 0;
        case pw::WM_MOUSEWHEEL: {
            // The wheel steps the focused slider (the one last pressed or reached by
            // the keys); with none focused, the slider under the mouse.
            SctrlControl* c = rf->focus && SctrlIsSlider(rf->focus) ? rf->focus : rf->hover;
            if (!c) return 0;
            const int16_t delta = static_cast<int16_t>((wp >> 16) & 0xFFFF);
            uint32_t flags = SV_CALLBACK | SV_LINK | (delta > 0 ? SV_STEPUP : SV_STEPDOWN);
            if ((wp & pw::MK_SHIFT) || (rf->windowFlags & WF_FINEMODE)) flags |= SV_FINE;
            if (wp & pw::MK_CONTROL) flags |= SV_COARSE;
            if (!SctrlIsSlider(c)) return 0;
            SctrlSetControlValue(c, 0, flags);
            if (GetSctrlOwnerHooks().showValueTooltip) GetSctrlOwnerHooks().showValueTooltip(w->key, c);
            return 0;
        }
        case pw::WM_KEYDOWN:
        case pw::WM_SYSKEYDOWN: {
            if (w->onKeyDown && w->onKeyDown(w, msg, wp, lp)) return 0;
            // The arrangement's keys of the project the window is bound to.
            if (msg == pw::WM_KEYDOWN)
                if (ProjektInfo* pi = BoundProject(w, rf); pi && GetSctrlOwnerHooks().projectKeyDown &&
                                                          GetSctrlOwnerHooks().projectKeyDown(
                                                              pi, static_cast<uint32_t>(wp),
                                                              static_cast<uint32_t>((lp >> 16) & 0xFFFF)))
                    return 0;
            const bool shift = pw::GetKeyState(pw::VK_SHIFT) < 0, ctrl = pw::GetKeyState(pw::VK_CONTROL) < 0,
                       alt = pw::GetKeyState(pw::VK_MENU) < 0;
            if (SctrlHandleKey(root, static_cast<uint32_t>(wp), shift, ctrl, alt)) return 0;
            // Any other key goes to the main frame, so that its menu shortcuts keep
            // working (a window inside the frame has them already).
            if (msg == pw::WM_KEYDOWN && PassToMainFrame(h, msg, wp, lp)) return 0;
            return pw::DefWindowProc(h, msg, wp, lp);
        }
        case pw::WM_CHAR:
            // Characters go to the window's key handler, else to the default.
            if (w->onKeyDown && w->onKeyDown(w, msg, wp, lp)) return 0;
            return pw::DefWindowProc(h, msg, wp, lp);
        case pw::WM_ACTIVATE:
            // Other windows may have covered this one: the next paint draws all of it.
            SctrlInvalidateControl(root);
            return pw::DefWindowProc(h, msg, wp, lp);
        case kWmPaletteChanged:
            return 1;
        case kWmPaletteIsChanging: {
            // While the palette changes the client area shows black.
            if (pg::HDC dc = pw::GetDC(h)) {
                pw::RECT r{};
                pw::GetClientRect(h, &r);
                dc->FillSolidRect(&r, pg::RGB(0, 0, 0));
                pw::ReleaseDC(h, dc);
            }
            return 0;
        }
        case pw::WM_KEYUP:
            if (ProjektInfo* pi = BoundProject(w, rf); pi && GetSctrlOwnerHooks().projectKeyUp &&
                                                      GetSctrlOwnerHooks().projectKeyUp(
                                                          pi, static_cast<uint32_t>(wp),
                                                          static_cast<uint32_t>((lp >> 16) & 0xFFFF)))
                return 0;
            if (PassToMainFrame(h, msg, wp, lp)) return 0;
            return pw::DefWindowProc(h, msg, wp, lp);
        case pw::WM_KILLFOCUS:
            if (!(rf->windowFlags & WF_CAPTION)) SkinnedWindowFocusLost = 1;
            return pw::DefWindowProc(h, msg, wp, lp);
        case pw::WM_NCLBUTTONDBLCLK:
            if (wp == static_cast<pw::WPARAM>(pw::HTCAPTION) && w->onCaptionDoubleClick) {
                w->onCaptionDoubleClick(w);
                return 0;
            }
            return pw::DefWindowProc(h, msg, wp, lp);
        case pw::WM_SYSCOMMAND:
            // Opening the system menu: the standard entries, a separator and the
            // window's skins; choosing one selects that skin.
            if ((wp & 0xFFF0) == pw::SC_KEYMENU || (wp & 0xFFF0) == pw::SC_MOUSEMENU) {
                pw::GetSystemMenu(h, true);
                pw::HMENU menu = pw::GetSystemMenu(h, false);
                pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
                FillSkinList(nullptr, 0, SystemMenuSkinKind(w), 0, menu);
                return pw::DefWindowProc(h, msg, wp, lp);
            }
            if (wp >= kFirstSkinMenuCommand && wp <= kLastSkinMenuCommand) {
                FillSkinList(nullptr, 0, SystemMenuSkinKind(w), 1, nullptr,
                             static_cast<int32_t>(wp - kFirstSkinMenuCommand));
                return 1;
            }
            return pw::DefWindowProc(h, msg, wp, lp);
        case pw::WM_RBUTTONUP:
            StopRepeat(w);
            return 0;
        case pw::WM_CAPTURECHANGED:
            if (reinterpret_cast<pw::HWND>(lp) != h) SctrlLoseMouse(root);
            return 0;
        case pw::WM_MOVE:
            if (w->onMove) w->onMove(w, msg, wp, lp);
            return 0;
        case pw::WM_COMMAND:
            // The window's own edit field: nothing; a control's or a menu's command: the
            // owner's handler, and a menu command without one goes to the main frame
            // (a popup's choice carried out by the frame's commands).
            if (lp && reinterpret_cast<pw::HWND>(lp) == rf->editHwnd) return 0;
            if (w->onCommand) w->onCommand(w, msg, wp, lp);
            else if (!lp) PassToMainFrame(h, msg, wp, lp);
            return 0;
        case pw::WM_NOTIFY:
            if (w->onNotify) w->onNotify(w, msg, wp, lp);
            return 0;
        case pw::WM_SIZE:
            if (w->onSize) w->onSize(w, msg, wp, lp);
            return 0;
        case pw::WM_ENTERSIZEMOVE:
        case pw::WM_EXITSIZEMOVE:
            if (w->onSizeMove) w->onSizeMove(w, msg == pw::WM_ENTERSIZEMOVE ? 1 : 0);
            return pw::DefWindowProc(h, msg, wp, lp);
        case pw::WM_WINDOWPOSCHANGED: {
            // A floating window whose caption left the desktop comes back: to the top
            // edge, and to the left edge as well when it went off at a side.
            if (!(static_cast<uint32_t>(pw::GetWindowLongPtr(h, pw::GWL_STYLE)) & pw::WS_CHILD)) {
                pw::RECT r{};
                pw::GetWindowRect(h, &r);
                if (const int32_t off = TestCaptionOnScreen(r))
                    pw::SetWindowPos(h, nullptr, off == 3 ? 0 : r.left, 0, 0, 0,
                                     pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
            }
            return pw::DefWindowProc(h, msg, wp, lp);
        }
        case pw::WM_DESTROY: {
            // The repeat stops with its window; the main frame becomes active again.
            StopRepeat(w);
            if (w->onDestroy) w->onDestroy(w, msg, wp, lp);
            rf->hwnd = nullptr;
            w->hwnd = nullptr;
            const auto frame = GetSctrlOwnerHooks().mainFrameWindow;
            if (pw::HWND main = frame ? frame() : nullptr; main && main != h) pw::SetActiveWindow(main);
            return 1;
        }
        default:
            return pw::DefWindowProc(h, msg, wp, lp);
    }
}

// ---- Skins ----

std::string SctrlSkinName(int32_t kind) {
    auto& hooks = GetSctrlOwnerHooks();
    if (hooks.getSkinName && kind >= 0 && kind < 3) return hooks.getSkinName(kind);
    return kind >= 0 && kind < 4 ? g_SkinNames[kind] : std::string();
}

void SctrlSetSkinName(int32_t kind, const std::string& name) {
    auto& hooks = GetSctrlOwnerHooks();
    if (hooks.setSkinName && kind >= 0 && kind < 3) hooks.setSkinName(kind, name);
    if (kind >= 0 && kind < 4) g_SkinNames[kind] = name.substr(0, 259);
}

const char* SkinKindFileName(int32_t kind) {
    static constexpr const char* kFiles[4] = {"vip.ini", "mixer.ini", "transport.ini", "crossfade.ini"};
    return kind >= 0 && kind < 4 ? kFiles[kind] : nullptr;
}

static void ChoiceMade(int32_t kind, const std::string& name) {
    SctrlSetSkinName(kind, name);
    // The main frame applies the change (message 1143); without one it is applied here.
    if (!PostMainFrameMessage(kMsgSkinChoiceChanged, static_cast<uintptr_t>(kind), 0)) SctrlApplySkinChange(kind);
}

int32_t FillSkinList(pw::HWND dialog, int32_t comboId, int32_t kind, int32_t selectMode, pw::HMENU menu,
                     int32_t selectIndex) {
    const char* file = SkinKindFileName(kind);
    if (!file) return 0;
    const std::string current = SctrlSkinName(kind);
    const std::string folder = BitmapsFolder();
    pw::HWND combo = dialog ? pw::GetDlgItem(dialog, comboId) : nullptr;
    if (combo && selectMode == 0) pw::SendMessage(combo, pw::CB_RESETCONTENT, 0, 0);
    int32_t count = 0, currentIndex = 0;
    const bool hasDefault = plat::os::FileExists(folder + file);
    if (hasDefault) {
        if (combo && selectMode == 0) {
            const auto at = pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>("Default"));
            if (current.empty()) pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(at), 0);
        }
        if (menu) pw::AppendMenu(menu, pw::MF_STRING | (current.empty() ? pw::MF_CHECKED : 0), kFirstSkinMenuCommand, "Default Skin");
        if (selectMode && selectIndex == 0) ChoiceMade(kind, "");
        ++count;
    }
    std::error_code ec;
    int32_t index = hasDefault ? 1 : 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || !entry.is_directory(ec)) continue;
        if (!plat::os::FileExists(folder + name + "/" + file)) continue;
        const bool chosen = strcasecmp(name.c_str(), current.c_str()) == 0;
        if (chosen) currentIndex = index;
        if (combo && selectMode == 0) {
            const auto at = pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name.c_str()));
            if (chosen) pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(at), 0);
        }
        if (menu)
            pw::AppendMenu(menu, pw::MF_STRING | (chosen ? pw::MF_CHECKED : 0),
                           kFirstSkinMenuCommand + static_cast<uintptr_t>(index), name.c_str());
        if (selectMode && selectIndex == index) ChoiceMade(kind, name);
        ++index;
        ++count;
    }
    if (!dialog && !menu && !selectMode) return currentIndex;
    return count;
}

void SctrlApplySkinChange(int32_t kind) {
    auto& h = GetSctrlOwnerHooks();
    switch (kind) {
        case 0:
            if (h.freeArrangementSkin) h.freeArrangementSkin();
            if (h.loadArrangementSkin) h.loadArrangementSkin();
            if (h.updateAllProjectWindows) h.updateAllProjectWindows();
            break;
        case 1:
            if (h.rebuildMixerWindows) h.rebuildMixerWindows();
            break;
        case 2: {
            const bool open = h.isTransportConsoleOpen && h.isTransportConsoleOpen();
            if (h.destroyTransportConsole) h.destroyTransportConsole();
            if (h.buildTransportRoot) h.buildTransportRoot();
            if (open && h.collapseTransportScrubByOption) h.collapseTransportScrubByOption();
            if (open && h.toggleTransportConsole) h.toggleTransportConsole();
            break;
        }
        default:
            break;
    }
}

// ---- Framework ----

void StartMixerFramework(bool pensAndFonts) {
    InitBitmapStore(GetSharedStore(), BitmapsFolder().c_str());
    SctrlSetImageReport(true);
    g_SkinZoomX = g_SkinZoomY = 1.0;
    SctrlSetCommitOnClick(true);
    if (pensAndFonts) SctrlCreatePensAndFonts();
}

void EndMixerFramework(bool all) {
    FreeBitmapStore(GetSharedStore());
    if (all) SctrlDeletePensAndFonts();
}

void SctrlInitFramework() {
    (void)BitmapsFolder();
    g_Head = nullptr;
    StartMixerFramework(true);
    SctrlRegisterWindowClass(false);
    SctrlRegisterWindowClass(true);
    RegisterMixerEditClass();
    auto& h = GetSctrlOwnerHooks();
    if (h.registerMixerWindowEntry) h.registerMixerWindowEntry();
    if (h.buildTransportRoot) h.buildTransportRoot();
    if (h.loadArrangementSkin) h.loadArrangementSkin();
    g_Started = true;
}

void SctrlReloadSkins() {
    auto& h = GetSctrlOwnerHooks();
    if (h.freeArrangementSkin) h.freeArrangementSkin();
    const bool open = h.isTransportConsoleOpen && h.isTransportConsoleOpen();
    if (h.destroyTransportConsole) h.destroyTransportConsole();
    EndMixerFramework(false);
    StartMixerFramework(false);
    if (h.buildTransportRoot) h.buildTransportRoot();
    if (open && h.collapseTransportScrubByOption) h.collapseTransportScrubByOption();
    if (open && h.toggleTransportConsole) h.toggleTransportConsole();
    if (h.loadArrangementSkin) h.loadArrangementSkin();
}

void SctrlExitFramework() {
    if (!g_Started) return;
    auto& h = GetSctrlOwnerHooks();
    if (h.freeArrangementSkin) h.freeArrangementSkin();
    if (h.destroyTransportConsole) h.destroyTransportConsole();
    if (h.exitMixer) h.exitMixer(1);
    EndMixerFramework(true);
    g_Head = nullptr;
    g_Started = false;
}

bool SctrlFrameworkStarted() { return g_Started; }
