// Input: the entry points the backends feed, routing of mouse and keyboard
// input to windows (hit testing, capture, double clicks, focus), key state,
// focus and activation, capture and cursors.
#include <algorithm>
#include <cstdlib>

#include "platform/win/windows/Sizing.h"
#include "platform/win/windows/WinInternal.h"

namespace plat::win {

using namespace detail;

namespace {
// Turns raw mouse and keyboard input into window messages and keeps the state behind them. The
// functions in the input namespace queue time-stamped entries; RouteInput later turns an entry
// into at most one message, asking windows for hit tests and activation on the way. There are two
// key tables: asyncKeys changes when input arrives, keyState when UpdateKeyStateFor applies a
// message. A sent message can destroy a window or move focus and capture, so focus, activation and
// capture are stored before the windows are told, and handles are looked up again with Rec
// afterwards.
constexpr uint8_t kDown = 0x80, kToggled = 0x01;

UINT GenericKey(UINT vk) {
    switch (vk) {
        case VK_LSHIFT:
        case VK_RSHIFT: return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL: return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU: return VK_MENU;
        default: return vk;
    }
}

// The result becomes bit 24 of a key message's lParam. UpdateKeyStateFor tells right Ctrl and
// right Alt from the left ones by that bit alone; right Shift is absent here because its scan code
// differs.
bool IsExtended(UINT vk) {
    switch (vk) {
        case VK_RCONTROL:
        case VK_RMENU:
        case VK_INSERT:
        case VK_DELETE:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_DIVIDE:
        case VK_NUMLOCK:
        case VK_SNAPSHOT:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS: return true;
        default: return false;
    }
}

// Set-1 scan codes of the keys the program looks at; 0 for the rest.
uint32_t ScanCode(UINT vk) {
    static const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    if (vk >= 'A' && vk <= 'Z') return letters[vk - 'A'];
    // The digits run from '1' to '9', so '5' gives 0x06 and '9' gives 0x0A; '0' follows '9' and
    // needs its own line.
    if (vk >= '1' && vk <= '9') return 0x02 + (vk - '1');
    if (vk == '0') return 0x0B;
    // Covers F1 to F10 only, 0x3B to 0x44; F11 and F12 do not continue the run and are in the
    // switch.
    if (vk >= VK_F1 && vk <= VK_F1 + 9) return 0x3B + (vk - VK_F1);
    switch (vk) {
        case VK_ESCAPE: return 0x01;
        case VK_BACK: return 0x0E;
        case VK_TAB: return 0x0F;
        case VK_RETURN: return 0x1C;
        case VK_LCONTROL:
        case VK_RCONTROL:
        case VK_CONTROL: return 0x1D;
        case VK_LSHIFT:
        case VK_SHIFT: return 0x2A;
        case VK_RSHIFT: return 0x36;
        case VK_LMENU:
        case VK_RMENU:
        case VK_MENU: return 0x38;
        case VK_SPACE: return 0x39;
        case VK_CAPITAL: return 0x3A;
        case VK_F11: return 0x57;
        case VK_F12: return 0x58;
        case VK_HOME: return 0x47;
        case VK_UP: return 0x48;
        case VK_PRIOR: return 0x49;
        case VK_LEFT: return 0x4B;
        case VK_RIGHT: return 0x4D;
        case VK_END: return 0x4F;
        case VK_DOWN: return 0x50;
        case VK_NEXT: return 0x51;
        case VK_INSERT: return 0x52;
        case VK_DELETE: return 0x53;
        case VK_OEM_MINUS: return 0x0C;
        case VK_OEM_PLUS: return 0x0D;
        case VK_OEM_COMMA: return 0x33;
        case VK_OEM_PERIOD: return 0x34;
        case VK_OEM_2: return 0x35;
        case VK_OEM_1: return 0x27;
        case VK_OEM_7: return 0x28;
        case VK_OEM_3: return 0x29;
        case VK_OEM_5: return 0x2B;
        case VK_OEM_4: return 0x1A;
        case VK_OEM_6: return 0x1B;
        case VK_OEM_102: return 0x56;
        default: return 0;
    }
}

// Reads keyState, not asyncKeys, so the flags match the messages applied so far and not input
// still waiting in the queue.
uint32_t MouseKeyFlags() {
    State& s = S();
    uint32_t f = 0;
    if (s.keyState[VK_LBUTTON] & kDown) f |= MK_LBUTTON;
    if (s.keyState[VK_RBUTTON] & kDown) f |= MK_RBUTTON;
    if (s.keyState[VK_MBUTTON] & kDown) f |= MK_MBUTTON;
    if (s.keyState[VK_SHIFT] & kDown) f |= MK_SHIFT;
    if (s.keyState[VK_CONTROL] & kDown) f |= MK_CONTROL;
    return f;
}

// The four tables share one index, 0 left, 1 right, 2 middle, and must stay in the same order.
const UINT kButtonVk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
const UINT kDownMsg[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
const UINT kUpMsg[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
const UINT kDblMsg[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
// Distance from a client mouse message to its non-client twin, the same for all the button
// messages above. With the Win32 values it is 0x0201 - 0x00A1 = 0x0160.
constexpr UINT kNcOffset = WM_LBUTTONDOWN - WM_NCLBUTTONDOWN;

// Keeps the low 16 bits of each coordinate, x in the low word. A negative value survives if the
// reader sign-extends it: (-5, 10) packs to 0x000AFFFB.
LPARAM PackPoint(POINT p) { return MAKELPARAM(static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)); }

void QueueInput(const RawInput& in) {
    QueueEntry e;
    e.isInput = true;
    e.in = in;
    // Stamped on arrival, so the double-click test in RouteInput measures the time between clicks
    // and not the delay in the queue.
    e.in.time = ClockNow();
    PushEntry(e);
}

// The map creates one cursor per id and its nodes never move, so the returned handle stays valid
// and equal handles mean equal ids.
HCURSOR StockCursor(int id) {
    static std::map<int, Cursor> stock;
    auto it = stock.find(id);
    if (it == stock.end()) it = stock.emplace(id, Cursor{id, id}).first;
    return &it->second;
}
}  // namespace

// ---- Entry points ----

namespace input {

void MouseMove(POINT screen) {
    RawInput in;
    in.kind = RawInput::Move;
    in.pt = screen;
    QueueInput(in);
}

void MouseButton(POINT screen, int button, bool down) {
    // The button indexes three-entry tables here and in RouteInput, so other values must stop at
    // this point.
    if (button < 0 || button > 2) return;
    // Set before the entry is queued, under the physical button; swapping is applied later, in
    // RouteInput.
    S().asyncKeys[kButtonVk[button]] = down ? kDown : 0;
    RawInput in;
    in.kind = RawInput::Button;
    in.pt = screen;
    in.button = button;
    in.down = down;
    QueueInput(in);
}

void MouseWheel(POINT screen, int delta) {
    RawInput in;
    in.kind = RawInput::Wheel;
    in.pt = screen;
    in.delta = delta;
    QueueInput(in);
}

// Updates the asynchronous state at once, keeping the sided and the generic modifier keys in
// agreement, then queues the key. Codes outside 1 to 255 are dropped, as they index the key
// tables.
void Key(UINT vk, bool down, bool repeat, uint32_t ch) {
    if (vk == 0 || vk > 255) return;
    State& s = S();
    auto setAsync = [&](UINT k, bool d) {
        uint8_t v = s.asyncKeys[k].load();
        s.asyncKeys[k] = static_cast<uint8_t>(d ? (v | kDown) : (v & ~kDown));
    };
    setAsync(vk, down);
    UINT g = GenericKey(vk);
    if (g != vk) {
        UINT l = g == VK_SHIFT ? VK_LSHIFT : g == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
        // The right key's code follows the left one's. With both Shift keys held, releasing the
        // left clears VK_LSHIFT, but VK_SHIFT stays down because VK_RSHIFT still is.
        bool any = (s.asyncKeys[l].load() & kDown) || (s.asyncKeys[l + 1].load() & kDown);
        setAsync(g, any);
    } else if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
        // A modifier reported without a side counts as the left one.
        setAsync(vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : VK_LMENU, down);
    }
    RawInput in;
    in.kind = RawInput::Key;
    in.vk = vk;
    in.down = down;
    in.repeat = repeat;
    in.ch = ch;
    QueueInput(in);
}

void Char(uint32_t ch) {
    RawInput in;
    in.kind = RawInput::Char;
    in.ch = ch;
    QueueInput(in);
}

}  // namespace input

// ---- Routing ----

namespace detail {

// Applies one key or button message to keyState; other messages change nothing. RouteInput also
// runs it as a trial to work out mouse flags.
void UpdateKeyStateFor(const MSG& m) {
    State& s = S();
    auto setKey = [&](UINT vk, bool down) {
        uint8_t& v = s.keyState[vk];
        // The toggle bit flips only on the change from up to down, so auto-repeat leaves it alone.
        // From 0x00 a press gives 0x81, a repeat 0x81, the release 0x01, and the next press 0x80.
        if (down && !(v & kDown)) v ^= kToggled;
        v = static_cast<uint8_t>(down ? (v | kDown) : (v & ~kDown));
    };
    switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
            UINT vk = static_cast<UINT>(m.wParam & 0xFF);
            setKey(vk, down);
            if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
                // The message names only the generic key, so the side comes from lParam: scan code
                // 0x36 in bits 16 to 23 for right Shift, the extended bit 24 for right Ctrl and
                // Alt. RouteInput writes both.
                bool right = vk == VK_SHIFT ? ((m.lParam >> 16) & 0xFF) == 0x36 : ((m.lParam >> 24) & 1) != 0;
                UINT base = vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
                setKey(base + (right ? 1 : 0), down);
                bool any = (s.keyState[base] & kDown) || (s.keyState[base + 1] & kDown);
                // setKey above has cleared the generic key on any release; this puts it back while
                // the other side is still held, without touching the toggle bit.
                s.keyState[vk] = static_cast<uint8_t>(any ? (s.keyState[vk] | kDown) : (s.keyState[vk] & ~kDown));
            }
            break;
        }
        default:
            for (int b = 0; b < 3; ++b) {
                // Client and non-client presses count alike, and so does a double click, which
                // replaces the second press message.
                if (m.message == kDownMsg[b] || m.message == kDblMsg[b] || m.message == kDownMsg[b] - kNcOffset ||
                    m.message == kDblMsg[b] - kNcOffset)
                    setKey(kButtonVk[b], true);
                if (m.message == kUpMsg[b] || m.message == kUpMsg[b] - kNcOffset) setKey(kButtonVk[b], false);
            }
            break;
    }
}

// While an edge of a sizing frame is dragged, the mouse moves that edge: the window
// hears WM_SIZING with the proposed rectangle (which it may change) and is then placed
// there; the release ends the drag. A caption dragged (edge 0) moves the whole window,
// announced by WM_MOVING. True when the input was taken.
static bool RouteSizingInput(const RawInput& in) {
    State& s = S();
    const HWND h = s.sizing;
    // The drag is over once the window is gone or has lost the capture. Returning false lets the
    // caller route this input in the usual way.
    if (!Rec(h) || s.capture != h) {
        s.sizing = nullptr;
        return false;
    }
    // Further presses during the drag are swallowed.
    if (in.kind == RawInput::Button && in.down) return true;
    // Each step starts from the rectangle and point of the drag's beginning, so changes the window
    // made to earlier proposals do not add up.
    RECT r = s.sizingRect;
    const int32_t dx = in.pt.x - s.sizingStart.x, dy = in.pt.y - s.sizingStart.y;
    const int edge = s.sizingEdge;
    // The dragged edge stops one pixel short of the opposite one. With left 100, right 300 and dx
    // 250, left becomes min(350, 299) = 299.
    if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) r.left = std::min(r.left + dx, r.right - 1);
    if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT) r.right = std::max(r.right + dx, r.left + 1);
    if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) r.top = std::min(r.top + dy, r.bottom - 1);
    if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT) r.bottom = std::max(r.bottom + dy, r.top + 1);
    if (edge == 0) r = RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};  // a move by the caption
    if (edge != 0) {
        // The window's smallest size holds the dragged edges back.
        MINMAXINFO limits{};
        SendMessage(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        // The handler may have destroyed the window; the input still counts as taken.
        if (!Rec(h)) {
            s.sizing = nullptr;
            return true;
        }
        const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
        const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
        // The edge opposite the dragged one stays put. Dragging the left edge to 299 with right at
        // 300 and a minimum of 120 gives left = 180. A minimum of zero sets no limit.
        if (limits.ptMinTrackSize.x > 0 && r.right - r.left < limits.ptMinTrackSize.x) {
            if (left) r.left = r.right - limits.ptMinTrackSize.x;
            else r.right = r.left + limits.ptMinTrackSize.x;
        }
        if (limits.ptMinTrackSize.y > 0 && r.bottom - r.top < limits.ptMinTrackSize.y) {
            if (top) r.top = r.bottom - limits.ptMinTrackSize.y;
            else r.bottom = r.top + limits.ptMinTrackSize.y;
        }
    }
    SendMessage(h, edge == 0 ? WM_MOVING : WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&r));
    if (!Rec(h)) {
        s.sizing = nullptr;
        return true;
    }
    POINT at{r.left, r.top};
    // The rectangle is in screen coordinates, but a child window is placed in its parent's client
    // coordinates.
    if (HWND parent = GetParent(h); parent && (Rec(h)->style & WS_CHILD)) ScreenToClient(parent, &at);
    SetWindowPos(h, nullptr, at.x, at.y, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (in.kind == RawInput::Button && !in.down) {
        // Cleared before the capture is released, so a WM_CAPTURECHANGED handler already finds the
        // drag ended. That handler may also destroy the window, hence the check before the last
        // message.
        s.sizing = nullptr;
        ReleaseCapture();
        if (Rec(h)) SendMessage(h, WM_EXITSIZEMOVE, 0, 0);
    }
    return true;
}

// Fills out with the message for one input. False means there is nothing to deliver: no target, or
// the input was used up or dropped on the way.
bool RouteInput(const RawInput& in, MSG* out) {
    State& s = S();
    *out = MSG{};
    out->time = in.time;
    // Keys and characters carry no point of their own and take the last known cursor position.
    out->pt = in.kind == RawInput::Key || in.kind == RawInput::Char ? s.cursorPos : in.pt;
    switch (in.kind) {
        case RawInput::Move:
        case RawInput::Button: {
            s.cursorPos = in.pt;
            if (s.sizing && RouteSizingInput(in)) return false;
            // Losing the capture or the window cancels the held close box, and the input is then
            // routed normally.
            if (s.closeBox && (!Rec(s.closeBox) || s.capture != s.closeBox)) s.closeBox = nullptr;
            if (s.closeBox) {
                // A close box held down: only the left button's release counts; it goes to
                // the window as a non-client release with where it came.
                const int logical = s.swapButtons && in.button < 2 ? 1 - in.button : in.button;
                if (in.kind != RawInput::Button || in.down || logical != 0) return false;
                const HWND h = s.closeBox;
                // The hit test is repeated at the release point, so the window can tell a release
                // on the box from one after the pointer has slid off.
                const LRESULT hit = SendMessage(h, WM_NCHITTEST, 0, PackPoint(in.pt));
                if (!Rec(h)) return false;
                out->hwnd = h;
                out->message = WM_NCLBUTTONUP;
                out->wParam = static_cast<WPARAM>(hit);
                out->lParam = PackPoint(in.pt);
                return true;
            }
            // A capturing window gets all mouse input as client input, without a hit test, even
            // when the point lies outside it.
            HWND target = s.capture;
            int hit = HTCLIENT;
            if (!target) {
                target = WindowFromPoint(in.pt);
                if (!target) return false;
                hit = static_cast<int>(SendMessage(target, WM_NCHITTEST, 0, PackPoint(in.pt)));
                if (!Rec(target)) return false;
            }
            // Under a disabled root the cursor query and activation are skipped and the input is
            // dropped, unless a window holds the capture. A pending leave notice still goes out
            // first.
            WindowRec* root = RootOf(Rec(target));
            bool rootDisabled = root && (root->style & WS_DISABLED);
            // Messages name the logical button; the async state keeps the physical one.
            const int button = s.swapButtons && in.button < 2 ? 1 - in.button : in.button;
            UINT mouseMsg = in.kind == RawInput::Move ? WM_MOUSEMOVE : in.down ? kDownMsg[button] : kUpMsg[button];
            if (!s.capture && !rootDisabled)
                SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(static_cast<uint32_t>(hit), mouseMsg));
            if (!Rec(target)) return false;
            // Moving onto the window's own non-client area counts as leaving too. The request is
            // cleared once answered, so a window must call TrackMouseEvent again for the next
            // notice.
            if (s.trackLeave && (s.trackLeave != target || hit != HTCLIENT)) {
                PostMessage(s.trackLeave, WM_MOUSELEAVE, 0, 0);
                s.trackLeave = nullptr;
            }
            if (rootDisabled && !s.capture) return false;  // a modal window owns the input
            // Only a press in a window tree that is not active asks for activation, and this
            // happens before the press itself is delivered.
            if (in.kind == RawInput::Button && in.down && root && root->h != s.active && !rootDisabled) {
                // Pop-ups that answer MA_NOACTIVATE (menus, drop-down lists) leave the activation.
                LRESULT ma = SendMessage(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root->h),
                                         MAKELPARAM(static_cast<uint32_t>(hit), mouseMsg));
                if (Rec(target) && ma != 3 && ma != 4) SetActiveWindow(root->h);
            }
            if (!Rec(target)) return false;
            if (in.kind == RawInput::Button && in.down) {
                uint32_t dbl = GetDoubleClickTime();
                bool wantsDbl = Rec(target)->cls->style & CS_DBLCLKS;
                // Non-client presses can pair up without CS_DBLCLKS. A pair needs the same window
                // and logical button, at most the double-click time between, and at most 2 pixels
                // of movement on each axis.
                bool isDbl = (wantsDbl || hit != HTCLIENT) && s.lastClickHwnd == target && s.lastClickButton == button &&
                             in.time - s.lastClickTime <= dbl && std::abs(in.pt.x - s.lastClickPt.x) <= 2 &&
                             std::abs(in.pt.y - s.lastClickPt.y) <= 2;
                if (isDbl) {
                    mouseMsg = kDblMsg[button];
                    // Forgetting the click makes a third quick press a plain one: three presses in
                    // a row give down, double click, down.
                    s.lastClickHwnd = nullptr;
                } else {
                    s.lastClickHwnd = target;
                    s.lastClickButton = button;
                    s.lastClickTime = in.time;
                    s.lastClickPt = in.pt;
                }
            }
            out->hwnd = target;
            if (hit == HTCLIENT) {
                POINT c = in.pt;
                ScreenToClient(target, &c);
                out->message = mouseMsg;
                out->lParam = PackPoint(c);
                // Flags as they will be after this message.
                MSG probe = *out;
                // The trial run changes only the three button entries, so saving those is enough.
                // A left press with Ctrl held yields MK_LBUTTON and MK_CONTROL, its release
                // MK_CONTROL alone, while keyState ends as it began.
                uint8_t saved[3] = {s.keyState[VK_LBUTTON], s.keyState[VK_RBUTTON], s.keyState[VK_MBUTTON]};
                UpdateKeyStateFor(probe);
                out->wParam = MouseKeyFlags();
                s.keyState[VK_LBUTTON] = saved[0], s.keyState[VK_RBUTTON] = saved[1], s.keyState[VK_MBUTTON] = saved[2];
            } else {
                out->message = mouseMsg - kNcOffset;
                if (in.kind == RawInput::Move) out->message = WM_NCMOUSEMOVE;
                // Non-client messages carry the hit-test code in place of key flags, and screen
                // instead of client coordinates.
                out->wParam = static_cast<WPARAM>(hit);
                out->lParam = PackPoint(in.pt);
            }
            return true;
        }
        case RawInput::Wheel: {
            s.cursorPos = in.pt;
            // The wheel goes to the focus window, or failing that the active one, and not to the
            // window under the pointer.
            HWND target = s.focus ? s.focus : s.active;
            if (!target) return false;
            out->hwnd = target;
            out->message = WM_MOUSEWHEEL;
            // The cast to 16 bits keeps the sign for the high word: a delta of -120 is stored as
            // 0xFF88.
            out->wParam = MAKEWPARAM(MouseKeyFlags(), static_cast<uint32_t>(static_cast<uint16_t>(in.delta)));
            out->lParam = PackPoint(in.pt);
            return true;
        }
        case RawInput::Key: {
            HWND target = s.focus ? s.focus : s.active;
            if (!target) return false;
            UINT g = GenericKey(in.vk);
            // A press of Alt is not in keyState yet, so it is added here by hand.
            bool alt = (s.keyState[VK_MENU] & kDown) || (g == VK_MENU && in.down);
            bool ctrl = (s.keyState[VK_CONTROL] & kDown) != 0;
            // Ctrl together with Alt makes ordinary key messages; Alt itself and F10 are system
            // keys in any case.
            bool sys = (alt && !ctrl) || g == VK_F10 || (g == VK_MENU);
            if (!s.focus) sys = true;  // keys without a focus window go to the active window as system keys
            bool prev = (s.keyState[g] & kDown) != 0;
            // Each Shift key has its own previous state; otherwise pressing the right one while
            // the left is held would look like a repeat.
            if (in.vk == VK_LSHIFT || in.vk == VK_RSHIFT) prev = (s.keyState[in.vk] & kDown) != 0;
            uint32_t scan = ScanCode(in.vk);
            // Packs a repeat count of 1, the scan code from bit 16, extended in bit 24, Alt in 29,
            // previously down in 30 and release in 31. A first press of 'A' gives 0x001E0001, its
            // release 0xC01E0001.
            uint32_t l = 1 | (scan << 16) | (IsExtended(in.vk) ? (1u << 24) : 0) | (alt ? (1u << 29) : 0) |
                         ((in.down ? prev : true) ? (1u << 30) : 0) | (in.down ? 0 : (1u << 31));
            out->hwnd = target;
            out->message = in.down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
            out->wParam = g;
            // Going through int32_t sign-extends the value where LPARAM is 64 bits wide, so a
            // release is negative at either width.
            out->lParam = static_cast<LPARAM>(static_cast<int32_t>(l));
            // Passes the character along with the press, shifted by one so that 0 means none: 'a'
            // (97) is stored as 98.
            out->lPrivate = in.down && in.ch ? in.ch + 1 : 0;
            return true;
        }
        case RawInput::Char: {
            HWND target = s.focus ? s.focus : s.active;
            if (!target) return false;
            out->hwnd = target;
            out->message = WM_CHAR;
            out->wParam = in.ch;
            out->lParam = 1;
            return true;
        }
    }
    return false;
}

}  // namespace detail

// Gives the character a key types on a US layout, or 0 for none. Ctrl is tested first and
// overrides Shift and Caps Lock, so Ctrl+C gives 3 in either case.
uint32_t CharForKey(UINT vk, bool shift, bool ctrl, bool caps) {
    if (ctrl) {
        if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
        if (vk == VK_RETURN) return 10;
        if (vk == VK_BACK) return 127;
        return 0;
    }
    // Shift and Caps Lock cancel each other: either alone gives 'A' (65), both or neither 'a'
    // (97).
    if (vk >= 'A' && vk <= 'Z') return (shift != caps) ? vk : vk + 32;
    if (vk >= '0' && vk <= '9') return shift ? static_cast<uint32_t>(")!@#$%^&*("[vk - '0']) : vk;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return '0' + (vk - VK_NUMPAD0);
    switch (vk) {
        case VK_SPACE: return ' ';
        case VK_RETURN: return 13;
        case VK_TAB: return 9;
        case VK_BACK: return 8;
        case VK_ESCAPE: return 27;
        case VK_MULTIPLY: return '*';
        case VK_ADD: return '+';
        case VK_SUBTRACT: return '-';
        case VK_DECIMAL: return '.';
        case VK_DIVIDE: return '/';
        case VK_OEM_1: return shift ? ':' : ';';
        case VK_OEM_PLUS: return shift ? '+' : '=';
        case VK_OEM_COMMA: return shift ? '<' : ',';
        case VK_OEM_MINUS: return shift ? '_' : '-';
        case VK_OEM_PERIOD: return shift ? '>' : '.';
        case VK_OEM_2: return shift ? '?' : '/';
        case VK_OEM_3: return shift ? '~' : '`';
        case VK_OEM_4: return shift ? '{' : '[';
        case VK_OEM_5: return shift ? '|' : '\\';
        case VK_OEM_6: return shift ? '}' : ']';
        case VK_OEM_7: return shift ? '"' : '\'';
        default: return 0;
    }
}

int16_t GetKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    uint8_t v = S().keyState[vk];
    // Down becomes the sign bit, so callers can test for a negative result; a key that is down and
    // toggled, 0x81, returns 0x8001.
    return static_cast<int16_t>(((v & kDown) ? 0x8000 : 0) | (v & kToggled));
}

bool SwapMouseButton(bool swap) {
    const bool old = S().swapButtons;
    // Takes effect when input is routed, so entries already in the queue are swapped as well.
    S().swapButtons = swap;
    return old;
}

int16_t GetAsyncKeyState(int vk) {
    if (vk < 0 || vk > 255) return 0;
    // Reports the state as of the latest arrival, possibly ahead of GetKeyState, and without a
    // toggle bit.
    return static_cast<int16_t>((S().asyncKeys[vk].load() & kDown) ? 0x8000 : 0);
}

// ---- Focus and activation ----

HWND SetFocus(HWND hwnd) {
    State& s = S();
    HWND old = s.focus;
    if (hwnd == old) return old;
    if (hwnd) {
        WindowRec* r = Rec(hwnd);
        if (!r || (r->style & WS_DISABLED)) return nullptr;
        HWND root = RootOf(r)->h;
        if (root != s.active) {
            if (Rec(root)->style & WS_DISABLED) return nullptr;
            // Activation sends messages whose handlers may destroy the window or already give it
            // the focus; the next two checks cover both.
            SetActiveWindow(root);
            if (!Rec(hwnd)) return nullptr;
            if (s.focus == hwnd) return old;
        }
    }
    // Read again, as activation may have changed the focus since old was taken; this is the window
    // that really loses it.
    HWND cur = s.focus;
    s.focus = hwnd;
    if (cur && Rec(cur)) SendMessage(cur, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // Skipped when the WM_KILLFOCUS handler has moved the focus elsewhere or destroyed the window.
    if (hwnd && s.focus == hwnd && Rec(hwnd)) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(cur), 0);
    return old;
}

HWND GetFocus() { return S().focus; }

HWND SetActiveWindow(HWND hwnd) {
    State& s = S();
    HWND old = s.active;
    WindowRec* r = Rec(hwnd);
    // A child stands for its top-level window; only roots become active.
    if (r) hwnd = RootOf(r)->h;
    if (hwnd == old) return old;
    if (hwnd && !Rec(hwnd)) return nullptr;
    s.active = hwnd;
    if (old && Rec(old)) {
        MarkNcDirty(Rec(old));
        SendMessage(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
        // Focus still inside the deactivated window is taken away, unless the WM_ACTIVATE handler
        // has moved it or made the old window active again.
        if (s.focus && Rec(s.focus) && RootOf(Rec(s.focus))->h == old && s.active != old) {
            HWND f = s.focus;
            s.focus = nullptr;
            SendMessage(f, WM_KILLFOCUS, 0, 0);
        }
    }
    // If a handler has activated another window meanwhile, that call has already set the order and
    // this one stops here.
    if (hwnd && Rec(hwnd) && s.active == hwnd) {
        auto& tl = s.topLevels;
        tl.erase(std::remove(tl.begin(), tl.end(), hwnd), tl.end());
        tl.insert(tl.begin(), hwnd);
        // Windows owned by it (floating tool windows, modeless dialogs) stay in front of it.
        std::vector<HWND> owned;
        for (HWND t : tl) {
            // Climbs the whole owner chain, so a window owned by an owned window is found too.
            for (WindowRec* o = Rec(t) ? Rec(Rec(t)->owner) : nullptr; o; o = Rec(o->owner))
                if (o->h == hwnd) {
                    owned.push_back(t);
                    break;
                }
        }
        if (!owned.empty()) {
            // The owned windows keep their order among themselves. With T1 and T2 owned by A, the
            // list B, T1, A, T2 becomes A, B, T1, T2 and then T1, T2, A, B.
            for (HWND t : owned) tl.erase(std::remove(tl.begin(), tl.end(), t), tl.end());
            tl.insert(tl.begin(), owned.begin(), owned.end());
        }
        KeepTopmostInFront(tl);
        // Both the old and the new window get their frames repainted, through WM_NCPAINT in the
        // paint cycle.
        MarkNcDirty(Rec(hwnd));
        SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
    }
    return old;
}

HWND GetActiveWindow() { return S().active; }
// True for any existing window, including one that was active already.
bool SetForegroundWindow(HWND hwnd) { return Rec(hwnd) && (SetActiveWindow(hwnd), true); }
HWND GetForegroundWindow() { return S().active; }

// ---- Capture ----

HWND SetCapture(HWND hwnd) {
    State& s = S();
    HWND old = s.capture;
    // An invalid handle leaves the capture as it is; letting go takes ReleaseCapture.
    if (!Rec(hwnd) || hwnd == old) return old;
    s.capture = hwnd;
    if (old && Rec(old)) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    GetBackend()->CaptureChanged(true);
    return old;
}

bool ReleaseCapture() {
    State& s = S();
    HWND old = s.capture;
    if (!old) return true;
    // Cleared before anyone is told, so the handler sees no capture. A sizing drag or held close
    // box ends with it, as the routing checks the capture at the next mouse input.
    s.capture = nullptr;
    GetBackend()->CaptureChanged(false);
    if (Rec(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

HWND GetCapture() { return S().capture; }

// ---- Cursor ----

HCURSOR LoadCursor(int id) {
    State& s = S();
    if (id >= IDC_ARROW && id <= IDC_APPSTARTING) return StockCursor(id);
    static std::map<int, Cursor> own;
    auto shape = s.cursorShapes.find(id);
    // An id without a registered shape falls back to the arrow.
    Cursor c{id, shape == s.cursorShapes.end() ? IDC_ARROW : shape->second};
    auto it = own.find(id);
    if (it == own.end()) it = own.emplace(id, c).first;
    // Refreshed on each load, so a shape registered later also reaches handles given out before.
    it->second.shape = c.shape;
    return &it->second;
}

void RegisterCursorShape(int resourceId, int stockShape) { S().cursorShapes[resourceId] = stockShape; }

namespace {
std::map<int, CursorImage>& CursorImages() {
    // Built on first use, so registrations made during static initialisation find the map ready.
    static std::map<int, CursorImage> images;
    return images;
}
void ShowCurrentCursor(HCURSOR cursor, bool visible) {
    // Only ids below the stock range can have an image of their own; for the rest the backend gets
    // the shape alone.
    const CursorImage* image = cursor && cursor->id < IDC_ARROW ? GetCursorImage(cursor->id) : nullptr;
    GetBackend()->SetCursorImage(cursor ? cursor->id : 0, image, cursor ? cursor->shape : 0, visible);
}
}  // namespace

void RegisterCursorImage(int resourceId, const CursorImage& image) { CursorImages()[resourceId] = image; }

// The pointer stays valid as more images are registered; registering the same id again changes
// what it points to.
const CursorImage* GetCursorImage(int resourceId) {
    auto it = CursorImages().find(resourceId);
    return it == CursorImages().end() ? nullptr : &it->second;
}

HCURSOR SetCursor(HCURSOR cursor) {
    State& s = S();
    HCURSOR old = s.cursor;
    s.cursor = cursor;
    // A null cursor hides the pointer whatever the display count says.
    ShowCurrentCursor(cursor, s.cursorCount >= 0 && cursor);
    return old;
}

HCURSOR GetCursor() { return S().cursor; }

int ShowCursor(bool show) {
    State& s = S();
    // Calls nest: after two hides from 0 the count is -2, and it takes two shows before the
    // pointer is visible again.
    s.cursorCount += show ? 1 : -1;
    ShowCurrentCursor(s.cursor, s.cursorCount >= 0 && s.cursor);
    return s.cursorCount;
}

bool GetCursorPos(POINT* out) {
    if (!out) return false;
    *out = S().cursorPos;
    return true;
}

bool SetCursorPos(int32_t x, int32_t y) {
    POINT p{x, y};
    S().cursorPos = p;
    GetBackend()->WarpCursor(p);
    // Queues a move as if the mouse had made it, so the window now under the pointer gets its hit
    // test and cursor query.
    input::MouseMove(p);
    return true;
}

bool TrackMouseEvent(TRACKMOUSEEVENT* tme) {
    if (!tme) return false;
    State& s = S();
    if (tme->dwFlags & TME_CANCEL) {
        // A window can cancel only its own request. There is a single slot, so a new request
        // replaces that of another window.
        if (s.trackLeave == tme->hwndTrack) s.trackLeave = nullptr;
        return true;
    }
    if (!(tme->dwFlags & TME_LEAVE) || !Rec(tme->hwndTrack)) return false;
    s.trackLeave = tme->hwndTrack;
    return true;
}

}  // namespace plat::win
