// Internal to the window layer: the window records, the message queue and the
// shared state of the user-interface thread.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/windows/Backend.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

namespace plat::win::detail {

struct ClassRec {
    std::string name;
    uint32_t style = 0;
    WNDPROC proc = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

// The state of a control class kept with its window (freed with the record).
struct ControlState {
    virtual ~ControlState() = default;
};

struct ProcEntry {
    WNDPROC proc = nullptr;
    WindowHook* hook = nullptr;
};

struct WindowRec {
    HWND h = nullptr;
    ClassRec* cls = nullptr;
    uint32_t style = 0, exStyle = 0;
    intptr_t id = 0;
    std::string text;
    HFONT font = nullptr;
    HWND parent = nullptr, owner = nullptr;
    std::vector<HWND> children;  // z-order, top first
    RECT rect{};                 // in the parent's client coordinates (screen for top-level windows)
    RECT ncExtra{};              // non-client widths a WM_NCCALCSIZE answer added to the frame
    std::vector<ProcEntry> procs;
    intptr_t userData = 0;
    std::map<std::string, intptr_t> props;
    gfx::Region update;  // client coordinates
    bool erase = false, internalPaint = false, ncDirty = true;
    // False once a search for the next window to paint found nothing in this window and
    // its children; anything that may give one of them something to paint sets it again
    // on the window and every ancestor (NotePaintPending), so searches pass clean parts.
    bool paintBelow = true;
    // How many of the last children (the bottom of the z-order) a search found passing
    // at once (hidden, clean or locked); reset whenever one of them may need a visit
    // again (NotePaintPending on a child, a change of the children's order).
    size_t cleanTail = 0;
    // A child of a multiple-document client carries the client's number (kMdiSeqProp) and,
    // while it is an icon, kMdiMinProp; a window counts its children that carry the number
    // and the icons among them, so the client needn't walk them to know.
    bool mdiNumbered = false, mdiIcon = false;
    size_t mdiKids = 0, mdiIcons = 0;
    std::unique_ptr<gfx::Surface> surface;  // top-level windows
    RECT presentDirty{};
    bool presentPending = false;
    // Opacity of a top-level window (255 opaque).
    uint8_t opacity = 255;
    // Dialogs.
    bool isDialog = false;
    bool modalDialog = false;  // made to run modal (a dialog box, a message box)
    DLGPROC dlgProc = nullptr;
    intptr_t msgResult = 0, dlgUser = 0;
    HFONT dlgFont = nullptr;
    bool ownsDlgFont = false;
    HWND lastFocus = nullptr;
    int defId = IDOK;
    // Modal loops.
    bool modalEnded = false;
    intptr_t modalResult = 0;
    // Built-in controls.
    uint32_t ctlCheck = 0;
    bool ctlPushed = false;
    void* ctlImage = nullptr;
    std::unique_ptr<ControlState> ctlState;
    int showState = SW_SHOWNORMAL;
    RECT normalRect{};
    bool destroying = false;
    std::unique_ptr<gfx::Region> shape;  // SetWindowRgn, window coordinates
    // The window's own copy of the system menu (GetSystemMenu), destroyed with it,
    // and the icon shown at the caption's left (WM_SETICON; not owned).
    void* sysMenu = nullptr;
    gfx::HBITMAP icon = nullptr;
};

struct TimerRec {
    HWND hwnd;
    uintptr_t id;
    uint32_t period;
    uint32_t next;
    TIMERPROC proc;
};

struct RawInput {
    enum Kind { Move, Button, Wheel, Key, Char } kind = Move;
    POINT pt{};
    int button = 0;
    bool down = false;
    int delta = 0;
    UINT vk = 0;
    bool repeat = false;
    uint32_t ch = 0;
    uint32_t time = 0;
};

struct QueueEntry {
    bool isInput = false;
    MSG msg;
    RawInput in;
};

struct SentMsg {
    HWND hwnd;
    UINT msg;
    WPARAM w;
    LPARAM l;
    LRESULT result = 0;
    os::Event done{true, false};
};

struct State {
    // User-interface thread only.
    std::map<uintptr_t, std::unique_ptr<WindowRec>> windows;
    // The same records by handle: handles are given out in steps of kHandleStep from
    // kFirstHandle and never again, so a handle's slot is found by arithmetic (null once
    // the window is gone).
    std::vector<WindowRec*> byHandle;
    std::vector<HWND> topLevels;  // front first
    std::map<std::string, std::unique_ptr<ClassRec>> classes;
    static constexpr uintptr_t kFirstHandle = 0x10010, kHandleStep = 4;
    uintptr_t nextHandle = kFirstHandle;
    HWND focus = nullptr, capture = nullptr, active = nullptr, trackLeave = nullptr;
    // An edge drag of a sizing frame: the window, its edge (WMSZ_*), the press point and
    // the window rectangle at the press (screen coordinates).
    HWND sizing = nullptr;
    int sizingEdge = 0;
    POINT sizingStart{};
    RECT sizingRect{};
    // A press on a caption's close box: the window holds the capture until the release,
    // which closes it when it comes over the box again.
    HWND closeBox = nullptr;
    POINT cursorPos{};
    HCURSOR cursor = nullptr;
    int cursorCount = 0;
    uint8_t keyState[256] = {};  // as of the last retrieved message: 0x80 down, 0x01 toggled
    std::vector<TimerRec> timers;
    uintptr_t nextTimerId = 0x7F00;
    // Double-click detection.
    HWND lastClickHwnd = nullptr;
    int lastClickButton = -1;
    uint32_t lastClickTime = 0;
    POINT lastClickPt{};
    // The system's button swap: the physical left button sends the right button's messages.
    bool swapButtons = false;
    uint32_t msgTime = 0;
    POINT msgPos{};
    POINT lastMovePos{-100000, -100000};
    std::vector<std::pair<int, std::function<PreTranslate(MSG*)>>> preTranslate;
    std::vector<std::pair<int, std::function<bool(int32_t)>>> idle;
    std::function<bool(const MSG&)> idleTest;
    std::function<void(HWND)> modalIdleHook;
    std::vector<std::pair<int, std::function<void(HWND)>>> modalStart;
    std::function<void(const MessageRecord&)> observer;
    int nextHookId = 1;
    int modalDepth = 0;
    std::map<std::string, UINT> registered;
    UINT nextRegistered = 0xC000;
    std::map<int, int> cursorShapes;
    std::unique_ptr<gfx::Surface> screenSurface;
    std::unique_ptr<Backend> backend;

    // Shared between threads (under mutex).
    std::mutex mutex;
    std::deque<QueueEntry> queue;
    std::deque<SentMsg*> sent;
    std::unordered_set<uintptr_t> live;
    bool quit = false;
    int quitCode = 0;
    // Async key state: written by the input entry points (any thread).
    std::atomic<uint8_t> asyncKeys[256] = {};
};

// The properties a multiple-document client marks its children with.
inline constexpr const char* kMdiSeqProp = "QorMdiSeq";
inline constexpr const char* kMdiMinProp = "QorMdiMinimized";

State& S();
std::atomic<os::ThreadId>& UiThread();
void EnsureUiThread();
bool OnUiThread();
inline WindowRec* Rec(HWND h) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(h) - State::kFirstHandle;  // wraps below the first
    const std::vector<WindowRec*>& by = S().byHandle;
    if (v % State::kHandleStep) return nullptr;
    const uintptr_t i = v / State::kHandleStep;
    return i < by.size() ? by[i] : nullptr;
}
// How many children of the window carry kMdiSeqProp, and how many of those kMdiMinProp.
size_t CountMdiChildren(HWND client, size_t* icons);
void RegisterBuiltinClasses();
void RegisterCommonControls();

// Geometry helpers (screen coordinates unless named otherwise).
RECT Insets(const WindowRec* r);
POINT WindowOrigin(const WindowRec* r);
POINT ClientOrigin(const WindowRec* r);
RECT ClientRectInWindow(const WindowRec* r);
WindowRec* RootOf(WindowRec* r);
// Puts the top-most windows (WS_EX_TOPMOST: menus, tips) in front of the others after
// the top-level order changed, each band keeping its order: a window raised or
// activated never covers an open menu.
void KeepTopmostInFront(std::vector<HWND>& topLevels);
bool VisibleChain(const WindowRec* r);

// The message machinery.
LRESULT CallChain(HWND h, size_t index, UINT msg, WPARAM w, LPARAM l);
LRESULT DeliverSent(HWND h, UINT msg, WPARAM w, LPARAM l);
void PushEntry(QueueEntry e, bool front = false);
void Notify(const MessageRecord& r);
void DropWindowState(HWND h);

// Painting.
bool FindPaintWindow(HWND* out);
void InvalidateInternal(WindowRec* r, const gfx::Region& clientRgn, bool erase, bool children);
void MarkNcDirty(WindowRec* r);
// The window (and so every ancestor) may hold a window to paint.
void NotePaintPending(WindowRec* r);
void FlushPresents();
void EnsureSurface(WindowRec* top);
void InvalidateParentArea(WindowRec* r);
void PaintNonClient(HWND h);

// Input routing: turns a raw input entry into a message (false: dropped).
bool RouteInput(const RawInput& in, MSG* out);
void UpdateKeyStateFor(const MSG& m);

// Dialog manager pieces used by the loops.
bool IsDialogKeyMessage(HWND dialogAncestor, MSG* m);

}  // namespace plat::win::detail
