// The tooltip control: a pop-up that shows a tool's text after the pointer has
// rested over the tool for the initial delay, and hides it after the auto-pop
// delay, on a button press or when the pointer leaves. Mouse messages reach it
// through TTM_RELAYEVENT, or by themselves for tools added with TTF_SUBCLASS.
#include <algorithm>

#include "platform/win/controls/ControlsInternal.h"

namespace plat::win {

using namespace detail;

namespace {

// Shows and hides a tool's text through two timers. Relay turns mouse messages into a current tool
// and starts the show timer; when that fires, Show places the window and starts the pop timer,
// which ends in Hide. Tracking is a second mode, in which Relay drops mouse messages and
// ShowTracked puts the tip at a given point with no timer. Both modes share the current index into
// the tool list, where -1 means none, so code that removes tools must reset it.
constexpr uintptr_t kShowTimer = 0x7101, kPopTimer = 0x7102;

struct TipState : ControlState {
    std::vector<TOOLINFO> tools;
    bool active = true;
    int current = -1;  // tool under the pointer
    bool shown = false;
    // Both delays are in milliseconds, as SetTimer takes them.
    uint32_t initial = 500, autopop = 5000;
    // Registration ids of the two hooks; 0 means not installed, which TTM_ADDTOOL and WM_DESTROY
    // rely on.
    int hook = 0;
    int modalHook = 0;
    bool tracking = false;  // a tracking tool shows
    int32_t maxWidth = -1;  // TTM_SETMAXTIPWIDTH: wider texts are broken into lines
    POINT trackAt{};
};

TipState* St(HWND h) { return CtlState<TipState>(h); }

// With TTF_IDISHWND the tool is a whole window and uId holds its handle; otherwise the tool is a
// rectangle inside hwnd.
HWND ToolWindow(const TOOLINFO& t) { return (t.uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.uId) : t.hwnd; }

// The earliest added match wins. A whole-window tool matches at any point, so it hides later tools
// of the same window; rectangles are tested in that window's client coordinates.
int ToolAt(TipState* s, HWND hwnd, POINT client) {
    for (size_t i = 0; i < s->tools.size(); ++i) {
        const TOOLINFO& t = s->tools[i];
        if (ToolWindow(t) != hwnd) continue;
        if (t.uFlags & TTF_IDISHWND) return static_cast<int>(i);
        if (gfx::PtInRect(&t.rect, client)) return static_cast<int>(i);
    }
    return -1;
}

// Leaves the current tool and the show timer alone, so callers that must also cancel a pending tip
// kill kShowTimer themselves. The state must exist, as there is no null test here.
void Hide(HWND h) {
    TipState* s = St(h);
    KillTimer(h, kPopTimer);
    if (s->shown) {
        s->shown = false;
        ShowWindow(h, SW_HIDE);
    }
}

// A tool whose window takes no input now: disabled (a modal loop disables its owner),
// or, while a modal window runs, in another window than the active one (a dialog
// opened without an owner leaves the main window enabled). Its tip stays away.
bool ToolDisabled(const TOOLINFO& t) {
    HWND w = ToolWindow(t);
    if (!IsWindow(w)) return true;
    HWND root = GetAncestor(w, GA_ROOT);
    // The root is tested too, because a tool window can be enabled itself while its top-level
    // window is disabled.
    if (!IsWindowEnabled(w) || (root && !IsWindowEnabled(root))) return true;
    return InModalLoop() && root != GetActiveWindow();
}

// Gives up on a stale index, a disabled tool or an empty text. The current tool stays set, so
// moving within the same tool does not try again; the pointer has to leave it first.
void Show(HWND h) {
    TipState* s = St(h);
    if (s->current < 0 || s->current >= static_cast<int>(s->tools.size())) return;
    if (ToolDisabled(s->tools[static_cast<size_t>(s->current)])) return;
    const std::string& text = s->tools[static_cast<size_t>(s->current)].text;
    if (text.empty()) return;
    HFONT font = CtlFont(h);
    // The extra 8 and 4 are the margins of 4 at each side and 2 above and below that WM_PAINT
    // takes off again; change both together. A text 100 wide with 16 pixel lines gives a 108 by 20
    // window.
    int32_t w = TextWidth(font, text) + 8, ht = FontLineHeight(font) + 4;
    if (s->maxWidth > 0)
        if (HDC dc = GetDC(h)) {
            // The text broken into lines no wider than the limit.
            HFONT old = dc->SelectObject(font);
            RECT r{0, 0, s->maxWidth, 0};
            // DT_CALCRECT only measures: it adjusts r to the broken text and draws nothing.
            // WM_PAINT has to break words under the same maxWidth condition, or the text would not
            // fit this size.
            dc->DrawText(text, &r, gfx::DT_CALCRECT | gfx::DT_WORDBREAK | gfx::DT_NOPREFIX);
            dc->SelectObject(old);
            ReleaseDC(h, dc);
            w = (r.right - r.left) + 8, ht = (r.bottom - r.top) + 4;
        }
    POINT p{};
    GetCursorPos(&p);
    // On a 1920 by 1080 screen with a 108 by 20 tip and the pointer at 1900,1070, x is pulled back
    // to 1810. Below the pointer the tip would end at 1110, so it goes above, at 1046.
    int32_t x = std::min(p.x, GetSystemMetrics(SM_CXSCREEN) - w - 2);
    int32_t y = p.y + 20;
    if (y + ht > GetSystemMetrics(SM_CYSCREEN)) y = p.y - ht - 4;
    SetWindowText(h, text.c_str());
    SetWindowPos(h, HWND_TOPMOST, x, y, w, ht, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    s->shown = true;
    SetTimer(h, kPopTimer, s->autopop, nullptr);
}

// The tracking tool's tip at its point, sized to its text.
void ShowTracked(HWND h) {
    // Starts no pop timer, so the tip is not taken down by the auto-pop delay. It runs again for
    // each new point or text while tracking.
    TipState* s = St(h);
    if (s->current < 0 || s->current >= static_cast<int>(s->tools.size())) return;
    const std::string& text = s->tools[static_cast<size_t>(s->current)].text;
    HFONT font = CtlFont(h);
    const int32_t w = TextWidth(font, text) + 8, ht = FontLineHeight(font) + 4;
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires; a tip
    // wider than the screen is placed at 0.
    const int32_t x = std::clamp(s->trackAt.x, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - w - 2));
    const int32_t y = std::clamp(s->trackAt.y, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - ht - 2));
    SetWindowText(h, text.c_str());
    SetWindowPos(h, HWND_TOPMOST, x, y, w, ht, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(h, nullptr, true);
    s->shown = true;
}

void Relay(HWND h, const MSG* m) {
    TipState* s = St(h);
    // While tracking, the current index belongs to the tracked tool, so the pointer must not
    // change it here.
    if (!s || !m || s->tracking) return;
    switch (m->message) {
        case WM_MOUSEMOVE: {
            POINT p{GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam)};
            // An inactive tip treats each move as being over no tool, which clears the current
            // one.
            int i = s->active ? ToolAt(s, m->hwnd, p) : -1;
            // Moves within one tool do not restart the delay: entering at 0 ms and moving at 300
            // ms still shows the tip at 500 ms. This also keeps a tip that has popped from coming
            // back while the pointer stays on its tool.
            if (i == s->current) return;
            Hide(h);
            s->current = i;
            KillTimer(h, kShowTimer);
            if (i >= 0) SetTimer(h, kShowTimer, s->initial, nullptr);
            return;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_MOUSELEAVE:
            KillTimer(h, kShowTimer);
            Hide(h);
            // After a button press the tool stays current, so its tip does not return until the
            // pointer has been elsewhere. Leaving clears it, so coming back starts a new delay.
            if (m->message == WM_MOUSELEAVE) s->current = -1;
            return;
        default: return;
    }
}

LRESULT TipProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    TipState* s = St(h);
    switch (msg) {
        case WM_NCCREATE:
            // A tip is a top-most tool pop-up, as the system's tooltips are: it never
            // takes the activation or the keyboard from the window the user works in.
            r->exStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
            s = MakeCtlState<TipState>(h);
            // A modal loop starting (a dialog opened while the pointer rests on a tool)
            // takes the tip down and forgets the pending one: the tools lie in windows
            // the loop disables.
            if (s)
                s->modalHook = AddModalStartHook([h](HWND) {
                    TipState* st = St(h);
                    if (!st) return;
                    KillTimer(h, kShowTimer);
                    Hide(h);
                    // A tracked tool stays current and tracking stays on, so the next
                    // TTM_TRACKPOSITION shows its tip again.
                    if (!st->tracking) st->current = -1;
                });
            return DefWindowProc(h, msg, w, l);
        case WM_DESTROY:
            // Both hooks' callbacks hold this window's handle, so they are removed with the
            // window.
            if (s && s->hook) RemovePreTranslateHook(s->hook);
            if (s && s->modalHook) RemoveModalStartHook(s->modalHook);
            if (s) s->hook = s->modalHook = 0;
            return 0;
        // Mouse input passes through to the window below, so the tip does not take clicks meant
        // for the tool.
        case WM_NCHITTEST: return HTTRANSPARENT;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            if (dc) {
                RECT c{};
                GetClientRect(h, &c);
                dc->FillSolidRect(&c, gfx::GetSysColor(gfx::COLOR_INFOBK));
                dc->FrameRect(&c, gfx::GetSysColorBrush(gfx::COLOR_WINDOWFRAME));
                HFONT old = dc->SelectObject(CtlFont(h));
                dc->SetBkMode(gfx::TRANSPARENT);
                dc->SetTextColor(gfx::GetSysColor(gfx::COLOR_INFOTEXT));
                RECT tr = c;
                gfx::InflateRect(&tr, -4, -2);
                dc->DrawText(r->text, &tr,
                             s && s->maxWidth > 0 ? gfx::DT_WORDBREAK | gfx::DT_NOPREFIX
                                                  : gfx::DT_SINGLELINE | gfx::DT_NOPREFIX | gfx::DT_VCENTER);
                dc->SelectObject(old);
            }
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_TIMER:
            if (!s) return 0;
            if (w == kShowTimer) {
                // A timer repeats until it is killed, so the show timer is stopped on its first
                // tick. Hide does the same for the pop timer.
                KillTimer(h, kShowTimer);
                Show(h);
            } else if (w == kPopTimer) {
                Hide(h);
            }
            return 0;
        case TTM_ACTIVATE:
            if (s) {
                s->active = w != 0;
                if (!s->active) {
                    KillTimer(h, kShowTimer);
                    Hide(h);
                }
            }
            return 0;
        case TTM_SETMAXTIPWIDTH: {
            if (!s) return -1;
            const int32_t was = s->maxWidth;
            s->maxWidth = static_cast<int32_t>(l);
            return was;
        }
        case TTM_SETDELAYTIME:
            if (s) {
                // Only the low word counts, so a delay is at most 65535 ms. TTDT_AUTOMATIC derives
                // both: 300 gives an initial delay of 300 and an auto-pop delay of 3000.
                uint32_t v = static_cast<uint32_t>(LOWORD(static_cast<uintptr_t>(l)));
                if (w == TTDT_INITIAL) s->initial = v;
                else if (w == TTDT_AUTOPOP) s->autopop = v;
                else if (w == TTDT_AUTOMATIC) {
                    s->initial = v;
                    s->autopop = v * 10;
                }
            }
            return 0;
        case TTM_ADDTOOL: {
            auto* t = reinterpret_cast<const TOOLINFO*>(l);
            if (!s || !t) return 0;
            // Nothing checks for duplicates: a tool added twice has two entries, and TTM_DELTOOL
            // removes only the first.
            s->tools.push_back(*t);
            // One hook serves all the TTF_SUBCLASS tools of this tip, since the callback walks the
            // list afresh for each message. It stays installed until WM_DESTROY, even when the
            // tools are gone.
            if ((t->uFlags & TTF_SUBCLASS) && !s->hook) {
                s->hook = AddPreTranslateHook([h](MSG* m) {
                    TipState* st = St(h);
                    if (!st || !m) return PreTranslate::Continue;
                    if (m->message != WM_MOUSEMOVE && m->message != WM_LBUTTONDOWN && m->message != WM_RBUTTONDOWN &&
                        m->message != WM_MBUTTONDOWN && m->message != WM_MOUSELEAVE)
                        return PreTranslate::Continue;
                    bool ours = false;
                    for (auto& tool : st->tools)
                        if ((tool.uFlags & TTF_SUBCLASS) && ToolWindow(tool) == m->hwnd) ours = true;
                    // A move over a window without such a tool counts as leaving, which covers the
                    // case where no WM_MOUSELEAVE arrives.
                    if (ours) Relay(h, m);
                    else if (m->message == WM_MOUSEMOVE && st->current >= 0) {
                        KillTimer(h, kShowTimer);
                        Hide(h);
                        st->current = -1;
                    }
                    return PreTranslate::Continue;
                });
            }
            return 1;
        }
        case TTM_DELTOOL: {
            auto* t = reinterpret_cast<const TOOLINFO*>(l);
            if (!s || !t) return 0;
            for (size_t i = 0; i < s->tools.size(); ++i)
                if (s->tools[i].hwnd == t->hwnd && s->tools[i].uId == t->uId) {
                    s->tools.erase(s->tools.begin() + static_cast<long>(i));
                    Hide(h);
                    // Erasing shifts later tools down by one, so the old index could name another
                    // tool. A show timer still pending does no harm, because Show returns on -1.
                    s->current = -1;
                    break;
                }
            return 0;
        }
        case TTM_UPDATETIPTEXT: {
            auto* t = reinterpret_cast<const TOOLINFO*>(l);
            if (!s || !t) return 0;
            for (auto& tool : s->tools)
                if (tool.hwnd == t->hwnd && tool.uId == t->uId) tool.text = t->text;
            // A tracked tip is resized to the new text at once; an ordinary one takes it up at the
            // next Show.
            if (s->tracking) ShowTracked(h);
            return 0;
        }
        case TTM_TRACKACTIVATE: {
            auto* t = reinterpret_cast<const TOOLINFO*>(l);
            if (!s || !t) return 0;
            if (!w) {
                // Switching off while nothing is tracked leaves an ordinary tip alone.
                if (s->tracking) {
                    s->tracking = false;
                    s->current = -1;
                    Hide(h);
                }
                return 0;
            }
            for (size_t i = 0; i < s->tools.size(); ++i)
                if ((s->tools[i].uFlags & TTF_TRACK) && s->tools[i].hwnd == t->hwnd && s->tools[i].uId == t->uId) {
                    // Timers left from pointer handling would otherwise move or hide the tracked
                    // tip. If no TTF_TRACK tool matches, nothing changes.
                    KillTimer(h, kShowTimer);
                    KillTimer(h, kPopTimer);
                    s->tracking = true;
                    s->current = static_cast<int>(i);
                    ShowTracked(h);
                }
            return 0;
        }
        case TTM_TRACKPOSITION:
            if (s) {
                // The point is kept even when not tracking, so it can be set before
                // TTM_TRACKACTIVATE. The coordinates are signed, and ShowTracked clamps negative
                // ones to 0.
                s->trackAt = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
                if (s->tracking) ShowTracked(h);
            }
            return 0;
        case TTM_GETTOOLCOUNT: return s ? static_cast<LRESULT>(s->tools.size()) : 0;
        case TTM_RELAYEVENT: Relay(h, reinterpret_cast<const MSG*>(l)); return 0;
        case TTM_POP:
            // The tool stays current, so the tip does not reappear while the pointer remains on
            // it.
            if (s) Hide(h);
            return 0;
        default: return DefWindowProc(h, msg, w, l);
    }
}

}  // namespace

// Returns the handle it was given while that tip is showing, in either mode, and null otherwise.
HWND GetShownTooltip(HWND tooltip) {
    TipState* s = St(tooltip);
    return s && s->shown ? tooltip : nullptr;
}

namespace detail {
void RegisterTooltipClass() {
    WNDCLASS wc;
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = &TipProc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpszClassName = WC_TOOLTIPS;
    RegisterClass(&wc);
}
}  // namespace detail

}  // namespace plat::win
