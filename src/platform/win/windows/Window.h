// Windows and messages: window classes, the window tree (z-order is tab order),
// creation and destruction, subclassing by C++ objects, SendMessage/PostMessage
// (posts are thread-safe), the message loop with pre-translation, idle
// processing and nested modal loops, painting, geometry, focus, capture, mouse
// and keyboard state, timers on a replaceable clock, and cursors.
// Everything except PostMessage/PostThreadMessage runs on the user-interface
// thread (the first thread that creates a window or calls InitDisplay).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/win/windows/Messages.h"

namespace plat::win {

using gfx::COLORREF;
using gfx::HBRUSH;
using gfx::HDC;
using gfx::HFONT;

// Window handles are 32-bit tokens, never reused; a destroyed window's handle
// fails IsWindow.
struct HWND__;
using HWND = HWND__*;
inline uint32_t HandleToToken(HWND h) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)); }
inline HWND TokenToHandle(uint32_t t) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(t)); }

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, uintptr_t, uint32_t);

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;
    POINT pt{};
    uint32_t lPrivate = 0;  // for key-down: the translated character + 1 (0: none)
};

struct CREATESTRUCT {
    void* lpCreateParams;
    intptr_t hMenu;  // the control id of a child window
    HWND hwndParent;
    int32_t cy, cx, y, x;
    uint32_t style;
    const char* lpszName;
    const char* lpszClass;
    uint32_t dwExStyle;
};

struct WINDOWPOS {
    HWND hwnd, hwndInsertAfter;
    int32_t x, y, cx, cy;
    UINT flags;
};
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    bool fErase = false;
    RECT rcPaint{};
};

struct WINDOWPLACEMENT {
    uint32_t length = sizeof(WINDOWPLACEMENT);
    uint32_t flags = 0;
    uint32_t showCmd = SW_SHOWNORMAL;
    POINT ptMinPosition{-1, -1}, ptMaxPosition{-1, -1};
    RECT rcNormalPosition{};
};

struct DRAWITEMSTRUCT {
    UINT CtlType, CtlID, itemID, itemAction, itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    uintptr_t itemData;
};

// ---- Cursors ----
struct Cursor {
    int id;     // resource id (the stock ids are the IDC_ values)
    int shape;  // the IDC_ shape shown for it
};
using HCURSOR = const Cursor*;
// A stock cursor (IDC_ARROW ...) or a program cursor by resource id; program
// cursors show the shape registered for them (the arrow by default).
HCURSOR LoadCursor(int id);
void RegisterCursorShape(int resourceId, int stockShape);
// A drawn image of a program cursor (pixels 0xAARRGGBB, row by row from the top; an
// alpha of 0 is transparent) with its hot spot. Backends that can show drawn cursors
// show it, the others the registered shape.
struct CursorImage {
    int32_t width = 0, height = 0, hotX = 0, hotY = 0;
    std::vector<uint32_t> argb;
};
void RegisterCursorImage(int resourceId, const CursorImage& image);
// The drawn image of a program cursor, or null.
const CursorImage* GetCursorImage(int resourceId);
HCURSOR SetCursor(HCURSOR cursor);  // returns the previous one
HCURSOR GetCursor();
int ShowCursor(bool show);  // display counter: shown while >= 0

// ---- Classes ----
struct WNDCLASS {
    uint32_t style = 0;
    WNDPROC lpfnWndProc = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    const char* lpszClassName = nullptr;
};
// Registers a class (names compare without case); false when the name is taken.
bool RegisterClass(const WNDCLASS* wc);
bool UnregisterClass(const char* name);
bool GetClassInfo(const char* name, WNDCLASS* out);
int GetClassName(HWND hwnd, char* out, int max);
// Built-in classes: "Static", "Button" and the dialog class "#32770".
constexpr const char* WC_DIALOG = "#32770";

// ---- Window procedures and subclassing ----
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM w, LPARAM l);

// A C++ object attached to a window: it sees every message first and passes
// what it does not handle on with Default (the class's processing or an
// earlier subclass). It is detached when the window is destroyed.
class WindowHook {
public:
    WindowHook() = default;
    virtual ~WindowHook();
    WindowHook(const WindowHook&) = delete;
    WindowHook& operator=(const WindowHook&) = delete;

    bool Attach(HWND hwnd);  // subclasses an existing window
    bool AttachDlgItem(HWND dialog, int id);
    HWND Detach();
    HWND Handle() const { return hwnd_; }
    // Creates a window and attaches before its first message (WM_NCCREATE).
    HWND Create(uint32_t exStyle, const char* className, const char* text, uint32_t style, int32_t x, int32_t y,
                int32_t w, int32_t h, HWND parent, intptr_t id, void* param = nullptr);

    virtual LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) { return Default(msg, w, l); }
    // Called for messages retrieved for this window or its children before they
    // are translated and dispatched; true consumes the message.
    virtual bool PreTranslateMessage(MSG* msg) {
        (void)msg;
        return false;
    }
    virtual void OnDetached() {}

protected:
    LRESULT Default(UINT msg, WPARAM w, LPARAM l);

private:
    friend struct HookAccess;
    HWND hwnd_ = nullptr;
};

// The hooks attached to a window, the last attached first (none: empty). Lets a
// control find the object behind a sibling's window and check its kind.
std::vector<WindowHook*> GetWindowHooks(HWND hwnd);
template <class T>
T* FindWindowHook(HWND hwnd) {
    for (WindowHook* h : GetWindowHooks(hwnd))
        if (T* t = dynamic_cast<T*>(h)) return t;
    return nullptr;
}

// ---- Creation and the tree ----
constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x80000000);
// Child windows (WS_CHILD) are placed at the bottom of their parent's z-order, so
// creation order is tab order; a top-level window given a parent is owned by
// that parent's top-level window. Returns null when the class is unknown or
// WM_NCCREATE/WM_CREATE refuse.
HWND CreateWindowEx(uint32_t exStyle, const char* className, const char* text, uint32_t style, int32_t x,
                    int32_t y, int32_t w, int32_t h, HWND parent, intptr_t id, void* param = nullptr);
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);  // the parent, or the owner of a top-level window
HWND SetParent(HWND child, HWND newParent);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetTopWindow(HWND parent);  // null parent: the front top-level window
bool IsChild(HWND parent, HWND hwnd);
std::vector<HWND> GetChildren(HWND parent);  // z-order, top first
std::vector<HWND> GetTopLevelWindows();      // z-order, front first
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);

intptr_t GetWindowLongPtr(HWND hwnd, int index);
intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value);
bool SetProp(HWND hwnd, const char* name, intptr_t value);
intptr_t GetProp(HWND hwnd, const char* name);
intptr_t RemoveProp(HWND hwnd, const char* name);

bool SetWindowText(HWND hwnd, const char* text);
int GetWindowText(HWND hwnd, char* out, int max);
int GetWindowTextLength(HWND hwnd);
std::string GetWindowString(HWND hwnd);

// ---- Geometry ----
bool GetWindowRect(HWND hwnd, RECT* out);  // screen coordinates
bool GetClientRect(HWND hwnd, RECT* out);  // (0, 0, width, height)
bool ClientToScreen(HWND hwnd, POINT* pt);
bool ScreenToClient(HWND hwnd, POINT* pt);
// Maps points between the client areas of two windows (null: the screen).
int MapWindowPoints(HWND from, HWND to, POINT* pts, int count);
bool MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t w, int32_t h, bool repaint);
bool SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags);
bool ShowWindow(HWND hwnd, int cmd);  // returns whether it was visible
bool IsWindowVisible(HWND hwnd);      // itself and all ancestors
bool IsIconic(HWND hwnd);
bool IsZoomed(HWND hwnd);
bool EnableWindow(HWND hwnd, bool enable);  // returns whether it was disabled
bool IsWindowEnabled(HWND hwnd);
bool GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* out);
bool SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp);
bool AdjustWindowRectEx(RECT* r, uint32_t style, bool menu, uint32_t exStyle);
// The deepest visible, enabled window under a screen point (transparent hit
// tests pass through); ChildWindowFromPoint looks at direct children only.
HWND WindowFromPoint(POINT screen);
HWND ChildWindowFromPoint(HWND parent, POINT client);
int GetSystemMetrics(int index);
// The work area of the primary screen: the screen less the desktop's panels (the
// display's usable bounds). SetWorkArea puts another one in place, as the system's
// work-area setting does; null gives the display's back.
RECT GetWorkArea();
void SetWorkArea(const RECT* area);
uint32_t GetDoubleClickTime();

// ---- Messages ----
// Calls the window procedure at once (from another thread: on the UI thread,
// waiting for the result). 0 for an invalid window.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
// Queues a message (any thread); false when the window does not exist. A null
// window posts a thread message to the UI thread.
bool PostMessage(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
void PostQuitMessage(int exitCode);
bool GetMessage(MSG* msg, HWND filter, UINT minMsg, UINT maxMsg);  // false for WM_QUIT
bool PeekMessage(MSG* msg, HWND filter, UINT minMsg, UINT maxMsg, UINT remove);
bool WaitMessage();
// For a long operation on the UI thread that pumps with PeekMessage: shows on the
// screen what was painted since, and takes in what the display system has for the
// program (exposed areas, closed windows, input) without waiting.
void PumpDisplay();
bool TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
uint32_t GetMessageTime();
POINT GetMessagePos();
// The paint run going on: a number that stays the same while the retrievals since the
// run began have handed out only WM_PAINT (no other message, no send from another
// thread, no empty queue in between), so what the paint handlers alone do not change
// may be kept from one paint to the next; 0 outside a run.
uint64_t PaintRun();
// The same number for the same name (without regard to case), from 0xC000 up.
UINT RegisterWindowMessage(const char* name);

// Pre-translation: application hooks run first, in the order added (one added
// `first` before those added earlier); then the
// WindowHook objects of the target window and its ancestors, and the dialog
// keyboard handling of modeless dialogs.
enum class PreTranslate { Continue, Consumed, Dispatch };  // Dispatch: skip the rest, dispatch now
int AddPreTranslateHook(std::function<PreTranslate(MSG*)> hook, bool first = false);
void RemovePreTranslateHook(int id);
bool PreTranslateMessage(MSG* msg);  // true: consumed

// Idle processing of the main loop: handlers are called with a rising count
// while the queue is empty, until all return false; a message for which the
// idle test is true starts idle processing anew (default: every message except
// WM_PAINT, WM_SYSTIMER and a mouse move that did not move).
int AddIdleHandler(std::function<bool(int32_t count)> handler);
void RemoveIdleHandler(int id);
void SetIdleMessageTest(std::function<bool(const MSG&)> test);
// The application's main loop; returns the WM_QUIT exit code.
int RunMessageLoop();
// Runs a nested loop until EndModalLoop(hwnd) (or EndDialog) or WM_QUIT (which is
// posted again). The owner is disabled meanwhile. Timers keep firing.
intptr_t RunModalLoop(HWND hwnd, HWND owner);
void EndModalLoop(HWND hwnd, intptr_t result);
bool InModalLoop();
// After a request to end the program (SIGTERM, SIGINT) every modal window is cancelled
// until the program's exit begins: from then on the windows the exit opens (a question
// about unsaved work) wait for their answer.
void NoteProgramExitBegun();
// Called with the modal window each time a modal loop starts, before its first
// message (pop-ups that belong to what the loop now disables, such as tooltips, go).
int AddModalStartHook(std::function<void(HWND)> hook);
void RemoveModalStartHook(int id);
// Called whenever a modal loop runs out of messages (after painting), with its window.
void SetModalIdleHook(std::function<void(HWND)> hook);
bool HasModalIdleHook();
// The hook in place (empty when none), so that a temporary hook can hand on what it does not handle.
std::function<void(HWND)> GetModalIdleHook();

// A record of every message delivered to a window procedure from SendMessage or
// DispatchMessage, in delivery order.
struct MessageRecord {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool sent;
};
void SetMessageObserver(std::function<void(const MessageRecord&)> observer);

// ---- Painting ----
bool InvalidateRect(HWND hwnd, const RECT* r, bool erase);  // null hwnd: every window
bool InvalidateRgn(HWND hwnd, const gfx::Region* rgn, bool erase);
bool ValidateRect(HWND hwnd, const RECT* r);
bool GetUpdateRect(HWND hwnd, RECT* out, bool erase);
bool RedrawWindow(HWND hwnd, const RECT* r, const gfx::Region* rgn, UINT flags);
// The window's shape in window coordinates: drawing and hit testing outside it
// do nothing. The window takes the region over (null restores the rectangle).
int SetWindowRgn(HWND hwnd, gfx::Region* rgn, bool redraw);
// 1 with a shape (copied into *out), 0 without.
int GetWindowRgn(HWND hwnd, gfx::Region* out);
bool UpdateWindow(HWND hwnd);
// Locks the drawing of a window and its children (one window at a time; false when
// another is locked): invalidations gather but nothing paints until the lock ends
// with a null window, which redraws the locked window whole.
bool LockWindowUpdate(HWND hwnd);
HWND LockedUpdateWindow();
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
// A minimised window's paint: its icon (WM_GETICON, magenta transparent) centred in
// the client area on the window's background; false, and nothing painted, when the
// window is not minimised.
bool PaintIconicWindow(HWND hwnd);
bool EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);        // client area; null hwnd: a screen-sized scratch DC
HDC GetWindowDC(HWND hwnd);  // whole window
int ReleaseDC(HWND hwnd, HDC dc);
// The pixels of a visible window (or its client area) as last painted.
gfx::Surface SnapshotWindow(HWND hwnd, bool clientOnly);

// ---- Focus, activation, capture, keyboard and mouse state ----
HWND SetFocus(HWND hwnd);  // returns the previous focus
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
bool SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();  // the window losing capture gets WM_CAPTURECHANGED
HWND GetCapture();
// Key state as of the last message retrieved (high bit: down, low bit: toggled).
int16_t GetKeyState(int vk);
// Key state now (high bit: down). Shift, Control and Menu have left/right codes.
// The mouse buttons are physical: VK_LBUTTON is the physical left button even when
// the buttons are swapped (GetSystemMetrics(SM_SWAPBUTTON) says whether they are).
int16_t GetAsyncKeyState(int vk);
// Swaps the meaning of the left and right mouse button (messages and GetKeyState
// follow the logical buttons); returns the previous setting.
bool SwapMouseButton(bool swap);
bool GetCursorPos(POINT* out);
// Moves the pointer; exactly one WM_MOUSEMOVE follows.
bool SetCursorPos(int32_t x, int32_t y);
struct TRACKMOUSEEVENT {
    uint32_t cbSize = sizeof(TRACKMOUSEEVENT);
    uint32_t dwFlags = 0;
    HWND hwndTrack = nullptr;
    uint32_t dwHoverTime = 0;
};
bool TrackMouseEvent(TRACKMOUSEEVENT* tme);  // TME_LEAVE only
// The character a key gives on a US layout (0: none).
uint32_t CharForKey(UINT vk, bool shift, bool ctrl, bool capsLock);

// ---- Timers and the clock ----
// Re-arming a window's timer with the same id replaces it. Returns the id (a new
// one for a null window), 0 on failure.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t ms, TIMERPROC proc);
bool KillTimer(HWND hwnd, uintptr_t id);
// The millisecond clock of timers and message times. A virtual clock only moves
// when told to; while it is installed, plat::os::GetTickCount follows it too.
class VirtualClock {
public:
    explicit VirtualClock(uint32_t start = 1000);
    ~VirtualClock();
    uint32_t Now() const;
    void Set(uint32_t t);
    void Advance(uint32_t ms);
};
uint32_t ClockNow();
// Milliseconds until the next timer is due (0: due now, UINT32_MAX: none).
uint32_t TimeToNextTimer();

// ---- Window-system lifetime ----
// Destroys every window, forgets timers, queued messages, state and hooks (tests).
void ResetWindowSystem();

}  // namespace plat::win
