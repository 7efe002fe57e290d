// Window classes, the window tree, creation and destruction, subclassing,
// window data, text and geometry.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "platform/win/frame/Menu.h"
#include "platform/win/windows/WinInternal.h"

namespace plat::win {

using namespace detail;

namespace detail {

State& S() {
    static State* s = new State();  // lives for the process: other threads may post late
    return *s;
}

// Zero means that no thread has been claimed yet; EnsureUiThread swaps in the real id once.
std::atomic<os::ThreadId>& UiThread() {
    static std::atomic<os::ThreadId> id{0};
    return id;
}

// The first thread to get here becomes the UI thread for good: the exchange succeeds only while
// the id is still 0, so later calls from other threads change nothing. Those threads then fail the
// OnUiThread() check and never register the built-in classes.
void EnsureUiThread() {
    os::ThreadId none = 0;
    UiThread().compare_exchange_strong(none, os::CurrentThreadId());
    static bool builtins = false;
    if (!builtins && OnUiThread()) {
        // Set before the call, because RegisterClass itself starts with EnsureUiThread; with the
        // flag still false, a registration made from there would come back in and start over.
        builtins = true;
        RegisterBuiltinClasses();
    }
}

bool OnUiThread() { return UiThread().load() == os::CurrentThreadId(); }

// Reads the counts that CountMdiMarks keeps on the parent record, so no walk over the children is
// needed. An unknown handle gives 0 for both numbers.
size_t CountMdiChildren(HWND client, size_t* icons) {
    WindowRec* r = Rec(client);
    if (icons) *icons = r ? r->mdiIcons : 0;
    return r ? r->mdiKids : 0;
}

// Frame thickness on each side, from the styles plus whatever the window claimed through
// WM_NCCALCSIZE. The widest frame style wins and they do not add up, but the client or static edge
// comes on top. WS_THICKFRAME with WS_EX_CLIENTEDGE and no caption gives 4 + 2 = 6 on all four
// sides.
RECT Insets(const WindowRec* r) {
    int32_t f = 0;
    if (r->style & WS_THICKFRAME) f = 4;
    else if ((r->style & WS_DLGFRAME) || (r->exStyle & WS_EX_DLGMODALFRAME)) f = 3;
    else if (r->style & WS_BORDER) f = 1;
    RECT in{f, f, f, f};
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the test compares the whole
    // mask; a plain bit test would give a caption to a window that has just a border.
    if ((r->style & WS_CAPTION) == WS_CAPTION) in.top += GetSystemMetrics(SM_CYCAPTION);
    int32_t e = (r->exStyle & WS_EX_CLIENTEDGE) ? 2 : (r->exStyle & WS_EX_STATICEDGE) ? 1 : 0;
    in.left += e, in.top += e, in.right += e, in.bottom += e;
    // ncExtra is filled in by SetWindowPos on SWP_FRAMECHANGED, which clears it first when it
    // needs the inset of the styles alone.
    in.left += r->ncExtra.left, in.top += r->ncExtra.top, in.right += r->ncExtra.right, in.bottom += r->ncExtra.bottom;
    return in;
}

// Screen position of the window's outer corner. A child's rect is relative to its parent's client
// area, so this and ClientOrigin call each other up to the top-level window, whose rect is already
// in screen coordinates. With a parent client origin of (104, 73), a child at (10, 10) starts at
// (114, 83).
POINT WindowOrigin(const WindowRec* r) {
    if (!r->parent) return POINT{r->rect.left, r->rect.top};
    WindowRec* p = Rec(r->parent);
    POINT o = p ? ClientOrigin(p) : POINT{};
    return POINT{o.x + r->rect.left, o.y + r->rect.top};
}

POINT ClientOrigin(const WindowRec* r) {
    POINT o = WindowOrigin(r);
    RECT in = Insets(r);
    return POINT{o.x + in.left, o.y + in.top};
}

// The client area measured from the window's own corner, not from the screen. The right and bottom
// edges are held at or beyond the left and top ones, so a window smaller than its frame gets an
// empty client area instead of a negative one: 5 wide with insets of 4 and 4 gives left 4, right
// max(4, 1) = 4.
RECT ClientRectInWindow(const WindowRec* r) {
    RECT in = Insets(r);
    int32_t w = r->rect.right - r->rect.left, h = r->rect.bottom - r->rect.top;
    RECT c{in.left, in.top, std::max(in.left, w - in.right), std::max(in.top, h - in.bottom)};
    return c;
}

// Climbs parents, not owners. The result is null if the start is null or a parent handle no longer
// resolves.
WindowRec* RootOf(WindowRec* r) {
    while (r && r->parent) r = Rec(r->parent);
    return r;
}

// A window counts as visible when it and all its ancestors carry WS_VISIBLE. Owners play no part
// here.
bool VisibleChain(const WindowRec* r) {
    while (r) {
        if (!(r->style & WS_VISIBLE)) return false;
        r = r->parent ? Rec(r->parent) : nullptr;
    }
    return true;
}

}  // namespace detail

namespace {
// Builds the lookup key for class and property names, which makes both case-insensitive. A null
// pointer gives an empty key. The cast to unsigned char matters because tolower is undefined for
// negative values, which plain char can hold.
std::string Lower(const char* s) {
    std::string out;
    for (; s && *s; ++s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
    return out;
}

// Hands the hook from WindowHook::Create to the CreateWindowEx call it makes, which has no
// parameter for it.
struct PendingHook {
    WindowHook* hook = nullptr;
};
thread_local PendingHook g_pendingHook;
// The window procedures now running on this thread, innermost last, each with its place in the
// window's procs. WindowHook::Default and ChainBelowProc search it from the back to learn which
// entry is next.
thread_local std::vector<std::pair<HWND, size_t>> g_chainStack;

// Adds (+1) or takes (-1) the window's MDI marks to or from its parent's counts.
void CountMdiMarks(WindowRec* r, int sign) {
    WindowRec* p = r->parent ? Rec(r->parent) : nullptr;
    // A child without the sequence mark is not counted at all, not even as an icon.
    if (!p || !r->mdiNumbered) return;
    // For a sign of -1 the cast gives the largest size_t, and unsigned addition wraps, so a count
    // of 3 becomes 2.
    p->mdiKids += static_cast<size_t>(sign);
    if (r->mdiIcon) p->mdiIcons += static_cast<size_t>(sign);
}

// A property was set (or removed: 0) on the window: its MDI marks follow the two that make them.
void NoteMdiProp(WindowRec* r, const char* name, intptr_t value) {
    // Compared without case, because SetProp and RemoveProp also lower the name before they use it
    // as a key.
    const bool seq = strcasecmp(name, kMdiSeqProp) == 0;
    if (!seq && strcasecmp(name, kMdiMinProp) != 0) return;
    // The old marks are taken out before the flag changes and the new ones added after it. That
    // keeps the parent's counts right when the same property is set twice or when just one of the
    // two flags changes.
    CountMdiMarks(r, -1);
    (seq ? r->mdiNumbered : r->mdiIcon) = value != 0;
    CountMdiMarks(r, +1);
}

// Unlinks the window from the list that holds it and takes its MDI marks off the parent. It relies
// on r->parent still naming the old parent, so SetParent calls it before it stores the new one.
void RemoveFromSiblings(WindowRec* r) {
    if (WindowRec* p = r->parent ? Rec(r->parent) : nullptr) p->cleanTail = 0;
    auto& list = r->parent ? Rec(r->parent)->children : S().topLevels;
    list.erase(std::remove(list.begin(), list.end(), r->h), list.end());
    CountMdiMarks(r, -1);
}

// Where the next window created with CW_USEDEFAULT goes.
POINT g_cascade{40, 40};
}  // namespace

// Lets the free functions here write a hook's hwnd_: CreateWindowEx sets it and FinalDestroy
// clears it.
struct HookAccess {
    static void Set(WindowHook* hook, HWND h) { hook->hwnd_ = h; }
};

namespace detail {

// Runs one entry of the window's procedure chain. Entry 0 is the class procedure and the last one
// is the newest subclass; the entry that runs decides whether to pass the message further down.
LRESULT CallChain(HWND h, size_t index, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    // The caller's index may be out of date if a hook was detached in the meantime. procs is never
    // empty, since the class procedure goes in at creation and Detach removes hook entries only.
    if (index >= r->procs.size()) index = r->procs.size() - 1;
    // A copy, not a reference: the procedure may attach or detach hooks, which moves the vector's
    // contents, or destroy the window and its record. For the same reason r is not touched after
    // the call.
    ProcEntry e = r->procs[index];
    g_chainStack.push_back({h, index});
    LRESULT res;
    if (e.hook) res = e.hook->WindowProc(msg, w, l);
    else if (e.proc) res = e.proc(h, msg, w, l);
    else res = DefWindowProc(h, msg, w, l);
    g_chainStack.pop_back();
    return res;
}

// Sent messages enter here: the observer sees the message first, then the newest entry of the
// chain gets it.
LRESULT DeliverSent(HWND h, UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(h);
    if (!r) return 0;
    Notify(MessageRecord{h, msg, w, l, true});
    return CallChain(h, r->procs.size() - 1, msg, w, l);
}

void Notify(const MessageRecord& rec) {
    if (S().observer) S().observer(rec);
}

// Clears the references the shared state holds to a window that is going away. FinalDestroy calls
// it after WM_NCDESTROY, so a timer, focus or capture that a handler set during the teardown is
// dropped as well.
void DropWindowState(HWND h) {
    State& s = S();
    s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(), [&](const TimerRec& t) { return t.hwnd == h; }),
                   s.timers.end());
    if (s.focus == h) s.focus = nullptr;
    if (s.active == h) s.active = nullptr;
    if (s.capture == h) {
        // The pointer grab of the native window system goes with the capture.
        s.capture = nullptr;
        if (GetBackend()) GetBackend()->CaptureChanged(false);
    }
    if (s.sizing == h) s.sizing = nullptr;
    if (s.closeBox == h) s.closeBox = nullptr;
    if (s.trackLeave == h) s.trackLeave = nullptr;
    if (s.lastClickHwnd == h) s.lastClickHwnd = nullptr;
}

}  // namespace detail

// ---- Classes ----

bool RegisterClass(const WNDCLASS* wc) {
    // This may register the built-in classes first, so an application class with the same name as
    // one of them is refused below.
    EnsureUiThread();
    if (!wc || !wc->lpszClassName || !*wc->lpszClassName) return false;
    std::string key = Lower(wc->lpszClassName);
    auto& cls = S().classes;
    // The first registration of a name stays; a second one, in whatever case, fails without
    // changing it.
    if (cls.count(key)) return false;
    auto c = std::make_unique<ClassRec>();
    // The name keeps its original spelling for GetClassName and GetClassInfo; just the map key is
    // lowered.
    c->name = wc->lpszClassName;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    cls.emplace(key, std::move(c));
    return true;
}

bool UnregisterClass(const char* name) {
    std::string key = Lower(name);
    auto& cls = S().classes;
    auto it = cls.find(key);
    if (it == cls.end()) return false;
    // Window records point straight at their ClassRec, so a class with a live window has to stay.
    for (auto& [h, w] : S().windows)
        if (w->cls == it->second.get()) return false;
    cls.erase(it);
    return true;
}

bool GetClassInfo(const char* name, WNDCLASS* out) {
    EnsureUiThread();
    auto& cls = S().classes;
    auto it = cls.find(Lower(name));
    if (it == cls.end() || !out) return false;
    out->style = it->second->style;
    out->lpfnWndProc = it->second->proc;
    out->hCursor = it->second->cursor;
    out->hbrBackground = it->second->background;
    // Points into the ClassRec, so it is valid until the class is unregistered.
    out->lpszClassName = it->second->name.c_str();
    return true;
}

int GetClassName(HWND hwnd, char* out, int max) {
    WindowRec* r = Rec(hwnd);
    if (!r || !out || max <= 0) return 0;
    // A longer name is cut to max - 1 characters plus the terminator, and the result is the length
    // actually written.
    std::snprintf(out, static_cast<size_t>(max), "%s", r->cls->name.c_str());
    return static_cast<int>(std::strlen(out));
}

// ---- Hooks ----

WindowHook::~WindowHook() { Detach(); }

// Puts the hook on top of the chain, so it sees messages before the entries already there. A hook
// serves one window at a time: while hwnd_ is set, another Attach fails.
bool WindowHook::Attach(HWND hwnd) {
    WindowRec* r = Rec(hwnd);
    if (!r || hwnd_) return false;
    r->procs.push_back(ProcEntry{nullptr, this});
    hwnd_ = hwnd;
    return true;
}

bool WindowHook::AttachDlgItem(HWND dialog, int id) { return Attach(GetDlgItem(dialog, id)); }

// Takes the hook out of the chain wherever it stands, even under newer entries. If the window is
// already gone, there is just hwnd_ to clear. OnDetached is not called from here; that notice
// belongs to the destruction of the window.
HWND WindowHook::Detach() {
    HWND h = hwnd_;
    if (!h) return nullptr;
    if (WindowRec* r = Rec(h)) {
        auto& p = r->procs;
        p.erase(std::remove_if(p.begin(), p.end(), [&](const ProcEntry& e) { return e.hook == this; }), p.end());
    }
    hwnd_ = nullptr;
    return h;
}

HWND WindowHook::Create(uint32_t exStyle, const char* className, const char* text, uint32_t style, int32_t x,
                        int32_t y, int32_t w, int32_t h, HWND parent, intptr_t id, void* param) {
    if (hwnd_) return nullptr;
    // CreateWindowEx attaches the hook before it sends the first message, so the hook sees
    // WM_NCCREATE and WM_CREATE, which an Attach after creation would miss.
    g_pendingHook.hook = this;
    HWND hwnd = CreateWindowEx(exStyle, className, text, style, x, y, w, h, parent, id, param);
    // Cleared again for the case where CreateWindowEx returned early, such as on an unknown class,
    // and did not take the hook; otherwise the next window created would get it.
    g_pendingHook.hook = nullptr;
    return hwnd;
}

// Passes a message to the entry below this hook. With procs of class, A, B, a message enters at B
// (index 2), B's Default runs A (1), and A's Default runs the class procedure (0).
LRESULT WindowHook::Default(UINT msg, WPARAM w, LPARAM l) {
    WindowRec* r = Rec(hwnd_);
    if (!r) return 0;
    size_t index = SIZE_MAX;
    // Searched from the back, because calls nest and the same window can be on the stack more than
    // once; the innermost call is the current one.
    for (auto it = g_chainStack.rbegin(); it != g_chainStack.rend(); ++it)
        if (it->first == hwnd_) {
            index = it->second;
            break;
        }
    // The entry on the stack need not be this hook, for instance when Default is called from
    // outside its own WindowProc or when the chain has changed since. Its place is then looked up
    // in the chain itself.
    if (index == SIZE_MAX || index >= r->procs.size() || r->procs[index].hook != this) {
        index = SIZE_MAX;
        for (size_t i = 0; i < r->procs.size(); ++i)
            if (r->procs[i].hook == this) index = i;
        // The hook is no longer in the chain, so there is nothing below it to ask.
        if (index == SIZE_MAX) return DefWindowProc(hwnd_, msg, w, l);
    }
    if (index == 0) return DefWindowProc(hwnd_, msg, w, l);
    return CallChain(hwnd_, index - 1, msg, w, l);
}

namespace {
// Stands for "the procedure below the one running" when the previous entry of a
// chain is not a plain function.
LRESULT ChainBelowProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // The entry below is found at the time of the call, not when the pointer was handed out. If a
    // function is set over a hook at index 1, it runs as entry 2, and calling this from it runs
    // entry 1, the hook.
    WindowRec* r = Rec(h);
    if (!r) return 0;
    for (auto it = g_chainStack.rbegin(); it != g_chainStack.rend(); ++it)
        if (it->first == h) return it->second == 0 ? DefWindowProc(h, msg, w, l) : CallChain(h, it->second - 1, msg, w, l);
    // The window has no procedure running, so the message starts at the top of the chain.
    return CallChain(h, r->procs.size() - 1, msg, w, l);
}
}  // namespace

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    return proc ? proc(hwnd, msg, w, l) : DefWindowProc(hwnd, msg, w, l);
}

// ---- Creation ----

HWND CreateWindowEx(uint32_t exStyle, const char* className, const char* text, uint32_t style, int32_t x, int32_t y,
                    int32_t w, int32_t h, HWND parent, intptr_t id, void* param) {
    EnsureUiThread();
    // Windows belong to the UI thread; a call from another thread creates nothing.
    if (!OnUiThread()) return nullptr;
    State& s = S();
    auto cit = s.classes.find(Lower(className));
    if (cit == s.classes.end()) return nullptr;
    bool child = (style & WS_CHILD) != 0;
    WindowRec* parentRec = Rec(parent);
    if (child && !parentRec) return nullptr;
    auto rec = std::make_unique<WindowRec>();
    WindowRec* r = rec.get();
    // A handle is a number, not a pointer: handles rise by kHandleStep, and their distance from
    // kFirstHandle gives the slot in byHandle.
    HWND hwnd = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += State::kHandleStep;
    r->h = hwnd;
    r->cls = cit->second.get();
    // The window starts hidden whatever the caller asked for. ShowWindow at the end sees the
    // change from hidden to visible, and so sends WM_SHOWWINDOW and sets the bit itself.
    r->style = style & ~WS_VISIBLE;
    r->exStyle = exStyle;
    r->id = child ? id : 0;
    if (child) {
        r->parent = parent;
    } else if (parentRec) {
        // The owner is always a top-level window: a popup created with a button as its parent is
        // owned by the window that contains the button.
        r->owner = RootOf(parentRec)->h;
    }
    // Neither child nor popup means an overlapped window, which gets a caption even when the
    // caller did not ask for one.
    if (!child && (style & WS_POPUP) == 0 && (style & WS_CAPTION) == 0) r->style |= WS_CAPTION;  // overlapped
    // A default x sets both coordinates, and the y passed in is ignored. Each use moves the next
    // position by 24 on both axes, with separate wraps: the tenth window from the start lands at x
    // = 40 + 9 * 24 = 256 and y = 256 % 240 = 16.
    if (x == CW_USEDEFAULT) {
        x = g_cascade.x;
        y = g_cascade.y;
        g_cascade.x = (g_cascade.x + 24) % 300;
        g_cascade.y = (g_cascade.y + 24) % 240;
    }
    // A default width replaces the height as well.
    if (w == CW_USEDEFAULT) {
        w = 480;
        h = 360;
    }
    r->rect = RECT{x, y, x + std::max(0, w), y + std::max(0, h)};
    r->normalRect = r->rect;
    // The class procedure is entry 0 and stays there for the life of the window; CallChain counts
    // on at least this one entry.
    r->procs.push_back(ProcEntry{r->cls->proc, nullptr});
    s.windows.emplace(reinterpret_cast<uintptr_t>(hwnd), std::move(rec));
    // Grows the table so that the new handle's slot is the last one: a handle two steps above
    // kFirstHandle gives 2 + 1 = 3 slots, and back() is slot 2. This works because handles only
    // rise; a lower handle would cut live slots off.
    s.byHandle.resize((reinterpret_cast<uintptr_t>(hwnd) - State::kFirstHandle) / State::kHandleStep + 1, nullptr);
    s.byHandle.back() = r;
    {
        // The lock is for live, which IsWindow reads from other threads.
        std::lock_guard<std::mutex> lk(s.mutex);
        s.live.insert(reinterpret_cast<uintptr_t>(hwnd));
    }
    // Lists run from the top of the z-order to the bottom. A new child goes below its existing
    // siblings, while a new top-level window goes in front, though still behind the topmost ones.
    if (child) parentRec->children.push_back(hwnd);
    else {
        s.topLevels.insert(s.topLevels.begin(), hwnd);
        KeepTopmostInFront(s.topLevels);
    }
    NotePaintPending(r);
    if (!child) EnsureSurface(r);
    if (g_pendingHook.hook) {
        WindowHook* hook = g_pendingHook.hook;
        // Taken before any message is sent, so a window that a handler creates in WM_NCCREATE or
        // WM_CREATE does not pick up the same hook.
        g_pendingHook.hook = nullptr;
        r->procs.push_back(ProcEntry{nullptr, hook});
        HookAccess::Set(hook, hwnd);
    }
    // Carries the style as the caller gave it, with WS_VISIBLE and without the added caption, but
    // the position and size after the defaults were filled in.
    CREATESTRUCT cs{param, id, parent, h, w, y, x, style, text ? text : "", className, exStyle};
    // A zero answer to WM_NCCREATE or -1 to WM_CREATE refuses the window, which is then torn down
    // through the usual path. Either handler may also destroy the window itself, hence the
    // IsWindow checks after each message.
    if (!SendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;
    if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;
    r = Rec(hwnd);
    RECT c = ClientRectInWindow(r);
    // The size sent is that of the client area, and it goes out before ShowWindow below, so a
    // handler can lay out its children first.
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right - c.left, c.bottom - c.top));
    SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(r->rect.left + c.left, r->rect.top + c.top));
    if (IsWindow(hwnd) && (style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
    if (IsWindow(hwnd) && (style & WS_DISABLED)) Rec(hwnd)->style |= WS_DISABLED;
    return IsWindow(hwnd) ? hwnd : nullptr;
}

namespace {
// First pass of the teardown, from the top down: a parent gets WM_DESTROY while its children still
// exist. No record is freed until FinalDestroy.
void SendDestroy(HWND h) {
    SendMessage(h, WM_DESTROY, 0, 0);
    if (WindowRec* r = Rec(h)) {
        // A copy, because handlers may create, move or destroy children while the loop runs.
        std::vector<HWND> kids = r->children;
        for (HWND k : kids) {
            // Makes a DestroyWindow call on this child from inside a handler return at once
            // instead of starting a second teardown.
            if (WindowRec* kr = Rec(k)) kr->destroying = true;
            SendDestroy(k);
        }
    }
}

// Second pass, from the bottom up: children get WM_NCDESTROY and lose their records before their
// parent does, so the parent's list is still there for RemoveFromSiblings.
void FinalDestroy(HWND h) {
    WindowRec* r = Rec(h);
    if (!r) return;
    std::vector<HWND> kids = r->children;
    for (HWND k : kids) FinalDestroy(k);
    SendMessage(h, WM_NCDESTROY, 0, 0);
    r = Rec(h);
    if (!r) return;
    // Collected now because procs disappears with the record, while the hooks are told only after
    // that.
    std::vector<WindowHook*> hooks;
    for (auto& e : r->procs)
        if (e.hook) hooks.push_back(e.hook);
    DropWindowState(h);
    if (r->sysMenu) GetSystemMenu(h, true);
    if (r->ownsDlgFont) gfx::DeleteObject(r->dlgFont);
    RemoveFromSiblings(r);
    State& s = S();
    {
        std::lock_guard<std::mutex> lk(s.mutex);
        s.live.erase(reinterpret_cast<uintptr_t>(h));
    }
    if (!r->parent && s.backend) s.backend->Destroyed(h);
    // The slot is emptied, not removed, since the later slots are found by their distance from
    // kFirstHandle.
    s.byHandle[(reinterpret_cast<uintptr_t>(h) - State::kFirstHandle) / State::kHandleStep] = nullptr;
    // Frees the record, so r must not be used from here on.
    s.windows.erase(reinterpret_cast<uintptr_t>(h));
    for (WindowHook* hook : hooks) {
        // hwnd_ is cleared before the notice, so a hook that deletes itself in OnDetached finds
        // nothing left to detach in its destructor.
        HookAccess::Set(hook, nullptr);
        hook->OnDetached();
    }
}

// Unlike IsChild, this counts the root itself as part of the subtree.
bool InSubtree(HWND root, HWND h) {
    for (WindowRec* r = Rec(h); r; r = r->parent ? Rec(r->parent) : nullptr)
        if (r->h == root) return true;
    return false;
}
}  // namespace

bool DestroyWindow(HWND hwnd) {
    WindowRec* r = Rec(hwnd);
    if (!r || !OnUiThread()) return false;
    // A handler that destroys its own window again during the teardown gets true and nothing more
    // happens.
    if (r->destroying) return true;
    r->destroying = true;
    State& s = S();
    // Owned windows go first.
    std::vector<HWND> owned;
    // Collected first, because each DestroyWindow call changes topLevels.
    for (HWND t : s.topLevels)
        if (Rec(t) && Rec(t)->owner == hwnd) owned.push_back(t);
    for (HWND o : owned) DestroyWindow(o);
    // Destroying the owned windows runs their handlers, which may have destroyed this one too.
    r = Rec(hwnd);
    if (!r) return true;
    if (r->style & WS_VISIBLE) {
        if (r->parent) InvalidateParentArea(r);
        else if (s.backend) s.backend->Shown(hwnd, false);
    }
    if (s.capture && InSubtree(hwnd, s.capture)) ReleaseCapture();
    // This and the owner are read now because the record and s.active are both cleared by the time
    // they are needed.
    bool wasActive = s.active == hwnd;
    HWND owner = r->owner;
    if (s.focus && InSubtree(hwnd, s.focus)) s.focus = nullptr;
    if (r->modalEnded == false && r->isDialog) r->modalEnded = true;
    SendDestroy(hwnd);
    FinalDestroy(hwnd);
    if (wasActive) {
        s.active = nullptr;
        // Activation goes to the owner if it is visible and enabled, otherwise to the frontmost
        // top-level window that is both. If there is none, no window is active.
        HWND next = owner;
        if (!next || !IsWindowVisible(next) || !IsWindowEnabled(next)) {
            next = nullptr;
            for (HWND t : s.topLevels)
                if (IsWindowVisible(t) && IsWindowEnabled(t)) {
                    next = t;
                    break;
                }
        }
        if (next) SetActiveWindow(next);
    }
    return true;
}

bool IsWindow(HWND hwnd) {
    if (!hwnd) return false;
    // The window records belong to the UI thread and are read there without a lock. Other threads
    // ask the live set under the mutex, and for them the answer may be out of date as soon as it
    // is returned.
    if (OnUiThread()) return Rec(hwnd) != nullptr;
    State& s = S();
    std::lock_guard<std::mutex> lk(s.mutex);
    return s.live.count(reinterpret_cast<uintptr_t>(hwnd)) != 0;
}

// For a top-level window this gives the owner. GetAncestor with GA_PARENT gives the real parent
// only.
HWND GetParent(HWND hwnd) {
    WindowRec* r = Rec(hwnd);
    if (!r) return nullptr;
    return r->parent ? r->parent : r->owner;
}

HWND SetParent(HWND child, HWND newParent) {
    WindowRec* r = Rec(child);
    WindowRec* p = Rec(newParent);
    // Top-level windows cannot be moved into a parent here, and a window cannot go under itself or
    // a descendant: that would make a ring of parents, and walks such as RootOf would never end.
    if (!r || !r->parent || !p || InSubtree(child, newParent)) return nullptr;
    HWND old = r->parent;
    // Done while the window is still linked to the old parent, whose area it uncovers.
    InvalidateParentArea(r);
    RemoveFromSiblings(r);
    r->parent = newParent;
    p->children.insert(p->children.begin(), child);
    // RemoveFromSiblings took the marks off the old parent; this adds them to the new one. The
    // rect is left alone, so the same coordinates now count from the new parent's client area.
    CountMdiMarks(r, +1);
    NotePaintPending(r);
    InvalidateRect(child, nullptr, true);
    return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    WindowRec* r = Rec(hwnd);
    if (!r) return nullptr;
    switch (flags) {
        case GA_PARENT: return r->parent;
        case GA_ROOT: return RootOf(r)->h;
        // Alternates between climbing parents and stepping to the owner until a top-level window
        // has no live owner. A dialog owned by a dialog owned by the main window gives the main
        // window.
        case GA_ROOTOWNER: {
            WindowRec* t = RootOf(r);
            while (t->owner && Rec(t->owner)) t = RootOf(Rec(t->owner));
            return t->h;
        }
        default: return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    WindowRec* r = Rec(hwnd);
    if (!r) return nullptr;
    if (cmd == GW_CHILD) return r->children.empty() ? nullptr : r->children.front();
    if (cmd == GW_OWNER) return r->owner;
    // The siblings from top to bottom, so GW_HWNDNEXT means the window just below and GW_HWNDPREV
    // the one just above. Either end gives null.
    const auto& list = r->parent ? Rec(r->parent)->children : S().topLevels;
    auto it = std::find(list.begin(), list.end(), hwnd);
    switch (cmd) {
        case GW_HWNDFIRST: return list.front();
        case GW_HWNDLAST: return list.back();
        case GW_HWNDNEXT: return (it + 1) < list.end() ? *(it + 1) : nullptr;
        case GW_HWNDPREV: return it > list.begin() ? *(it - 1) : nullptr;
        default: return nullptr;
    }
}

HWND GetTopWindow(HWND parent) {
    if (!parent) return S().topLevels.empty() ? nullptr : S().topLevels.front();
    return GetWindow(parent, GW_CHILD);
}

// Follows parents, not owners, and a window is not its own child.
bool IsChild(HWND parent, HWND hwnd) {
    WindowRec* r = Rec(hwnd);
    while (r && r->parent) {
        if (r->parent == parent) return true;
        r = Rec(r->parent);
    }
    return false;
}

// Returns a copy, so the caller can go on looping while windows are created or destroyed.
std::vector<HWND> GetChildren(HWND parent) {
    WindowRec* r = Rec(parent);
    return r ? r->children : std::vector<HWND>{};
}

std::vector<HWND> GetTopLevelWindows() { return S().topLevels; }

void detail::KeepTopmostInFront(std::vector<HWND>& topLevels) {
    // Stable, so the order within each group is kept: with T1 and T2 topmost, A, T1, B, T2 becomes
    // T1, T2, A, B.
    std::stable_partition(topLevels.begin(), topLevels.end(), [](HWND h) {
        const WindowRec* r = Rec(h);
        return r && (r->exStyle & WS_EX_TOPMOST);
    });
}

// Looks at direct children only. If several share an id, the one highest in the z-order is
// returned.
HWND GetDlgItem(HWND dialog, int id) {
    WindowRec* r = Rec(dialog);
    if (!r) return nullptr;
    for (HWND c : r->children)
        if (Rec(c) && Rec(c)->id == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    WindowRec* r = Rec(hwnd);
    return r ? static_cast<int>(r->id) : 0;
}

intptr_t GetWindowLongPtr(HWND hwnd, int index) {
    WindowRec* r = Rec(hwnd);
    if (!r) return 0;
    switch (index) {
        case GWL_STYLE: return static_cast<intptr_t>(r->style);
        case GWL_EXSTYLE: return static_cast<intptr_t>(r->exStyle);
        case GWLP_ID: return r->id;
        case GWLP_USERDATA: return r->userData;
        case GWLP_HWNDPARENT: return reinterpret_cast<intptr_t>(r->parent ? r->parent : r->owner);
        case GWLP_WNDPROC: {
            const ProcEntry& e = r->procs.back();
            // A hook has no function address to give out, so ChainBelowProc stands in for it. The
            // caller can pass either kind of result to CallWindowProc.
            return reinterpret_cast<intptr_t>(e.proc && !e.hook ? e.proc : &ChainBelowProc);
        }
        case DWLP_MSGRESULT: return r->isDialog ? r->msgResult : 0;
        case DWLP_DLGPROC: return reinterpret_cast<intptr_t>(r->dlgProc);
        case DWLP_USER: return r->dlgUser;
        default: return 0;
    }
}

intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value) {
    WindowRec* r = Rec(hwnd);
    if (!r) return 0;
    intptr_t old = GetWindowLongPtr(hwnd, index);
    switch (index) {
        case GWL_STYLE: {
            uint32_t v = static_cast<uint32_t>(value);
            // WS_VISIBLE can be switched on here but not off: a visible window given a style
            // without the bit stays visible. Hiding goes through ShowWindow, which also deals with
            // focus, capture and activation.
            bool wasVisible = r->style & WS_VISIBLE;
            r->style = (v & ~WS_VISIBLE) | (wasVisible ? WS_VISIBLE : 0);
            if (v & WS_VISIBLE && !wasVisible) r->style |= WS_VISIBLE;
            NotePaintPending(r);
            break;
        }
        case GWL_EXSTYLE: r->exStyle = static_cast<uint32_t>(value); break;
        case GWLP_ID: r->id = value; break;
        case GWLP_USERDATA: r->userData = value; break;
        // The new procedure goes on top of the chain and replaces nothing, so the hooks below it
        // stay attached and still get what it passes on.
        case GWLP_WNDPROC: r->procs.push_back(ProcEntry{reinterpret_cast<WNDPROC>(value), nullptr}); break;
        case DWLP_MSGRESULT: r->msgResult = value; break;
        case DWLP_DLGPROC: r->dlgProc = reinterpret_cast<DLGPROC>(value); break;
        case DWLP_USER: r->dlgUser = value; break;
        // Some indexes can be read but not set, GWLP_HWNDPARENT among them; they change nothing
        // and give 0.
        default: return 0;
    }
    return old;
}

bool SetProp(HWND hwnd, const char* name, intptr_t value) {
    WindowRec* r = Rec(hwnd);
    if (!r || !name) return false;
    r->props[Lower(name)] = value;
    NoteMdiProp(r, name, value);
    return true;
}

intptr_t GetProp(HWND hwnd, const char* name) {
    WindowRec* r = Rec(hwnd);
    if (!r || !name) return 0;
    auto it = r->props.find(Lower(name));
    // A missing property and one stored as 0 look the same to the caller.
    return it == r->props.end() ? 0 : it->second;
}

intptr_t RemoveProp(HWND hwnd, const char* name) {
    WindowRec* r = Rec(hwnd);
    if (!r || !name) return 0;
    auto it = r->props.find(Lower(name));
    if (it == r->props.end()) return 0;
    intptr_t v = it->second;
    r->props.erase(it);
    NoteMdiProp(r, name, 0);
    return v;
}

bool SetWindowText(HWND hwnd, const char* text) {
    // Text is set and read through messages, so a control or a hook can keep its own. A null text
    // is sent as an empty string.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

int GetWindowText(HWND hwnd, char* out, int max) {
    if (!out || max <= 0) return 0;
    // Leaves a valid empty string in the buffer even if nothing answers the message.
    out[0] = 0;
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(out)));
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

std::string GetWindowString(HWND hwnd) {
    int n = GetWindowTextLength(hwnd);
    // One extra character for the terminator. The string is then cut to what was really copied,
    // which may be less than the length announced.
    std::string s(static_cast<size_t>(n) + 1, '\0');
    int got = GetWindowText(hwnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(0, got)));
    return s;
}

// ---- Geometry ----

bool GetWindowRect(HWND hwnd, RECT* out) {
    WindowRec* r = Rec(hwnd);
    if (!r || !out) return false;
    POINT o = WindowOrigin(r);
    *out = RECT{o.x, o.y, o.x + (r->rect.right - r->rect.left), o.y + (r->rect.bottom - r->rect.top)};
    return true;
}

bool GetClientRect(HWND hwnd, RECT* out) {
    WindowRec* r = Rec(hwnd);
    if (!r || !out) return false;
    RECT c = ClientRectInWindow(r);
    *out = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    return true;
}

bool ClientToScreen(HWND hwnd, POINT* pt) {
    WindowRec* r = Rec(hwnd);
    if (!r || !pt) return false;
    POINT o = ClientOrigin(r);
    pt->x += o.x;
    pt->y += o.y;
    return true;
}

bool ScreenToClient(HWND hwnd, POINT* pt) {
    WindowRec* r = Rec(hwnd);
    if (!r || !pt) return false;
    POINT o = ClientOrigin(r);
    pt->x -= o.x;
    pt->y -= o.y;
    return true;
}

// A null window stands for the screen, whose origin is (0, 0). From a window with its client
// origin at (104, 73) to the screen, dx is 104 and dy is 73, so (10, 10) becomes (114, 83). The
// shift is also returned, packed into two 16-bit halves; 0 can mean either no shift or an unknown
// window.
int MapWindowPoints(HWND from, HWND to, POINT* pts, int count) {
    POINT a{}, b{};
    if (from) {
        WindowRec* r = Rec(from);
        if (!r) return 0;
        a = ClientOrigin(r);
    }
    if (to) {
        WindowRec* r = Rec(to);
        if (!r) return 0;
        b = ClientOrigin(r);
    }
    int32_t dx = a.x - b.x, dy = a.y - b.y;
    for (int i = 0; pts && i < count; ++i) pts[i].x += dx, pts[i].y += dy;
    return MAKELONG(static_cast<uint32_t>(dx), static_cast<uint32_t>(dy));
}

bool MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t w, int32_t h, bool repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool SetWindowPos(HWND hwnd, HWND after, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags) {
    WindowRec* r = Rec(hwnd);
    if (!r) return false;
    WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
    // The current values fill the parts that are not to change, so the WM_WINDOWPOSCHANGING
    // handler sees a complete rectangle. It may rewrite it: the position and size are taken from
    // wp afterwards, while the order and flags stay as passed in.
    if (flags & SWP_NOMOVE) wp.x = r->rect.left, wp.y = r->rect.top;
    if (flags & SWP_NOSIZE) wp.cx = r->rect.right - r->rect.left, wp.cy = r->rect.bottom - r->rect.top;
    if (!(flags & SWP_NOSENDCHANGING)) SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    r = Rec(hwnd);
    if (!r) return false;
    RECT old = r->rect;
    RECT nr{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)};
    bool moved = nr.left != old.left || nr.top != old.top;
    bool sized = nr.right - nr.left != old.right - old.left || nr.bottom - nr.top != old.bottom - old.top;
    bool visible = r->style & WS_VISIBLE;
    // Has to come before the new rect is stored, so that the area the window leaves gets
    // repainted.
    if ((moved || sized) && visible && !(flags & SWP_NOREDRAW) && r->parent) InvalidateParentArea(r);
    r->rect = nr;
    // normalRect follows the window in the normal state alone. While it is maximized or minimized,
    // normalRect keeps the place to restore to.
    if (r->showState == SW_SHOWNORMAL) r->normalRect = nr;
    if (!(flags & SWP_NOZORDER)) {
        if (WindowRec* p = r->parent ? Rec(r->parent) : nullptr) p->cleanTail = 0;
        auto& list = r->parent ? Rec(r->parent)->children : S().topLevels;
        // Kept for the comparison below: a child that was already in the requested place is not
        // redrawn.
        const std::vector<HWND> before = list;
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
        if (after == HWND_BOTTOM) list.push_back(hwnd);
        else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) list.insert(list.begin(), hwnd);
        else {
            auto it = std::find(list.begin(), list.end(), after);
            // The window goes just below the given sibling: with A, B, C, placing A after B gives
            // B, A, C. If that window is not in the list, this one goes to the front.
            list.insert(it == list.end() ? list.begin() : it + 1, hwnd);
        }
        if (!r->parent) KeepTopmostInFront(list);
        // A child raised above its siblings shows whole, its frame and its own children too.
        if (r->parent && visible && list != before)
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    if (!r->parent && sized) EnsureSurface(r);
    if (flags & SWP_FRAMECHANGED) {
        // The window may claim more of itself as frame: it gets the client rectangle
        // of its frame style (parent coordinates) and answers with a smaller one.
        RECT base = r->ncExtra;
        // Cleared so that Insets gives the frame of the styles alone; a claim from an earlier
        // round would otherwise be counted in the rectangle offered now.
        r->ncExtra = RECT{};
        RECT in = Insets(r);
        RECT c{nr.left + in.left, nr.top + in.top, nr.right - in.right, nr.bottom - in.bottom};
        RECT asked = c;
        SendMessage(hwnd, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&asked));
        r = Rec(hwnd);
        if (!r) return false;
        // What the window cut off each side is kept as extra frame. If it moves the top down by 20
        // and leaves the rest, ncExtra is 0, 20, 0, 0. An unchanged answer takes back an earlier
        // claim.
        r->ncExtra = asked == c ? RECT{} : RECT{asked.left - c.left, asked.top - c.top, c.right - asked.right, c.bottom - asked.bottom};
        if (r->ncExtra != base) InvalidateRect(hwnd, nullptr, true);
        MarkNcDirty(r);
    }
    if ((moved || sized) && visible && !(flags & SWP_NOREDRAW)) {
        MarkNcDirty(r);
        InvalidateRect(hwnd, nullptr, true);
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    r = Rec(hwnd);
    if (!r) return true;
    if (!r->parent && moved && S().backend) S().backend->Moved(hwnd);
    // Reports what really happened: a pure move gains SWP_NOSIZE and a pure resize SWP_NOMOVE,
    // whatever the caller passed.
    WINDOWPOS done{hwnd, after, nr.left, nr.top, nr.right - nr.left, nr.bottom - nr.top,
                   flags | (moved ? 0u : SWP_NOMOVE) | (sized ? 0u : SWP_NOSIZE)};
    if (moved || sized) SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    if (!r->parent && !(flags & SWP_NOACTIVATE) && IsWindowVisible(hwnd) && !(flags & SWP_HIDEWINDOW))
        SetActiveWindow(hwnd);
    return true;
}

// Returns whether the window was visible before the call, not whether the call worked.
bool ShowWindow(HWND hwnd, int cmd) {
    WindowRec* r = Rec(hwnd);
    if (!r) return false;
    bool was = (r->style & WS_VISIBLE) != 0;
    State& s = S();
    if (cmd == SW_HIDE) {
        if (!was) return false;
        // Sent while the window still counts as visible; the bit is cleared afterwards.
        SendMessage(hwnd, WM_SHOWWINDOW, 0, 0);
        r = Rec(hwnd);
        if (!r) return was;
        r->style &= ~WS_VISIBLE;
        if (r->parent) InvalidateParentArea(r);
        else if (s.backend) s.backend->Shown(hwnd, false);
        // Focus must not stay inside a hidden window: it moves to the parent, or to nothing for a
        // top-level window.
        if (s.focus && (s.focus == hwnd || IsChild(hwnd, s.focus))) SetFocus(r->parent ? r->parent : nullptr);
        if (s.capture && (s.capture == hwnd || IsChild(hwnd, s.capture))) ReleaseCapture();
        if (s.active == hwnd) {
            s.active = nullptr;
            HWND next = r->owner;
            if (next && IsWindowVisible(next) && IsWindowEnabled(next)) SetActiveWindow(next);
        }
        return was;
    }
    if (cmd == SW_SHOWMAXIMIZED && r->showState != SW_SHOWMAXIMIZED && !r->parent) {
        r->normalRect = r->rect;
        // Set before SetWindowPos, which overwrites normalRect as long as the state is normal; the
        // place to restore to would then be the full screen.
        r->showState = SW_SHOWMAXIMIZED;
        SIZE sc{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        SetWindowPos(hwnd, nullptr, 0, 0, sc.cx, sc.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    } else if ((cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE) && !r->parent) {
        // A maximized window already has its normal place saved, and its rect is the full screen,
        // so it is left out here. Minimizing does not change rect itself.
        if (r->showState == SW_SHOWNORMAL) r->normalRect = r->rect;
        r->showState = SW_SHOWMINIMIZED;
        RECT c = ClientRectInWindow(r);
        SendMessage(hwnd, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(c.right - c.left, c.bottom - c.top));
    } else if ((cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) && r->showState != SW_SHOWNORMAL && !r->parent) {
        r->showState = SW_SHOWNORMAL;
        RECT n = r->normalRect;
        SetWindowPos(hwnd, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top, SWP_NOZORDER | SWP_NOACTIVATE);
        RECT c = ClientRectInWindow(Rec(hwnd));
        SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right - c.left, c.bottom - c.top));
        // Back from the icon: the window and its children are drawn again whole.
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    r = Rec(hwnd);
    if (!r) return was;
    if (!was) {
        // Sent before WS_VISIBLE is set, so the handler still finds the window hidden and can
        // prepare it.
        SendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
        r = Rec(hwnd);
        if (!r) return was;
        r->style |= WS_VISIBLE;
        NotePaintPending(r);
        MarkNcDirty(r);
        InvalidateRect(hwnd, nullptr, true);
        if (!r->parent && s.backend) s.backend->Shown(hwnd, true);
    }
    // These commands show the window but leave activation where it is. SW_SHOWMINIMIZED is not
    // among them, so it does activate.
    bool activate = cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE && cmd != SW_MINIMIZE;
    if (!r->parent && activate && IsWindowEnabled(hwnd)) SetActiveWindow(hwnd);
    return was;
}

bool IsWindowVisible(HWND hwnd) {
    WindowRec* r = Rec(hwnd);
    return r && VisibleChain(r);
}

bool IsIconic(HWND hwnd) {
    WindowRec* r = Rec(hwnd);
    return r && r->showState == SW_SHOWMINIMIZED;
}

bool IsZoomed(HWND hwnd) {
    WindowRec* r = Rec(hwnd);
    return r && r->showState == SW_SHOWMAXIMIZED;
}

// The result tells whether the window was disabled before, not whether the call succeeded.
bool EnableWindow(HWND hwnd, bool enable) {
    WindowRec* r = Rec(hwnd);
    if (!r) return false;
    bool wasDisabled = (r->style & WS_DISABLED) != 0;
    // Nothing changes, so no WM_ENABLE is sent: an enabled window has wasDisabled false, and
    // enabling it again makes !enable false too.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) r->style &= ~WS_DISABLED;
    else r->style |= WS_DISABLED;
    State& s = S();
    if (!enable) {
        // A disabled window should get no input, so focus and capture leave it and its children
        // before WM_ENABLE goes out.
        if (s.focus && (s.focus == hwnd || IsChild(hwnd, s.focus))) SetFocus(nullptr);
        if (s.capture && (s.capture == hwnd || IsChild(hwnd, s.capture))) ReleaseCapture();
    }
    SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

bool IsWindowEnabled(HWND hwnd) {
    WindowRec* r = Rec(hwnd);
    return r && !(r->style & WS_DISABLED);
}

bool GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* out) {
    WindowRec* r = Rec(hwnd);
    if (!r || !out) return false;
    out->length = sizeof(WINDOWPLACEMENT);
    out->flags = 0;
    // A hidden window reports SW_HIDE even if it is maximized or minimized underneath.
    out->showCmd = !(r->style & WS_VISIBLE) ? SW_HIDE : static_cast<uint32_t>(r->showState);
    out->ptMinPosition = POINT{-1, -1};
    out->ptMaxPosition = POINT{-1, -1};
    out->rcNormalPosition = r->showState == SW_SHOWNORMAL ? r->rect : r->normalRect;
    return true;
}

bool SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
    WindowRec* r = Rec(hwnd);
    if (!r || !wp) return false;
    RECT n = wp->rcNormalPosition;
    r->normalRect = n;
    // In another state the rectangle is just stored, and used when the window is next restored.
    if (r->showState == SW_SHOWNORMAL)
        SetWindowPos(hwnd, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, static_cast<int>(wp->showCmd));
    return true;
}

bool AdjustWindowRectEx(RECT* rc, uint32_t style, bool, uint32_t exStyle) {
    if (!rc) return false;
    // A temporary record lets the same Insets do the work, so the result matches real windows. A
    // client area of 0, 0, 100, 80 with WS_CAPTION and WS_THICKFRAME becomes -4, -23, 104, 84: 4
    // of frame on each side and 19 of caption on top. The unnamed menu flag adds nothing.
    WindowRec tmp;
    tmp.style = style;
    tmp.exStyle = exStyle;
    RECT in = Insets(&tmp);
    rc->left -= in.left;
    rc->top -= in.top;
    rc->right += in.right;
    rc->bottom += in.bottom;
    return true;
}

namespace {
// Goes down through the visible children, the topmost first. The first child under the point
// decides, and siblings below it are not tried. h must be a live window.
HWND DeepestAt(HWND h, POINT screen, const std::vector<HWND>& skip) {
    WindowRec* r = Rec(h);
    POINT co = ClientOrigin(r);
    RECT c = ClientRectInWindow(r);
    POINT p{screen.x - co.x, screen.y - co.y};
    RECT cl{0, 0, c.right - c.left, c.bottom - c.top};
    // The point is on the frame, which belongs to the window itself, not to a child.
    if (!gfx::PtInRect(&cl, p)) return h;
    for (HWND k : r->children) {
        WindowRec* kr = Rec(k);
        if (!kr || !(kr->style & WS_VISIBLE) || std::find(skip.begin(), skip.end(), k) != skip.end()) continue;
        if (!gfx::PtInRect(&kr->rect, p)) continue;
        // A disabled child does not take the point; its parent does.
        if (kr->style & WS_DISABLED) return h;
        return DeepestAt(k, screen, skip);
    }
    return h;
}
}  // namespace

HWND WindowFromPoint(POINT screen) {
    std::vector<HWND> skip;
    for (HWND t : S().topLevels) {
        WindowRec* r = Rec(t);
        if (!r || !(r->style & WS_VISIBLE) || r->showState == SW_SHOWMINIMIZED) continue;
        RECT wr;
        GetWindowRect(t, &wr);
        if (!gfx::PtInRect(&wr, screen)) continue;
        // The shape is asked in coordinates from the window's own corner. A point outside it falls
        // through to the next top-level window.
        if (r->shape && !r->shape->Contains(screen.x - wr.left, screen.y - wr.top)) continue;
        // Each round asks the deepest window once. If it answers HTTRANSPARENT, it joins the skip
        // list and the search starts again without it, so the windows behind or around it get
        // their turn. The guard bounds the rounds, after which the top-level window is the answer.
        for (int guard = 0; guard < 64; ++guard) {
            HWND h = DeepestAt(t, screen, skip);
            if (h == t) return t;
            LRESULT hit = SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(static_cast<uint32_t>(screen.x), static_cast<uint32_t>(screen.y)));
            if (hit != HTTRANSPARENT) return h;
            skip.push_back(h);
        }
        return t;
    }
    return nullptr;
}

// Checks direct children only and, unlike WindowFromPoint, also finds hidden and disabled ones. A
// point in the client area that hits no child gives the parent; one outside gives null.
HWND ChildWindowFromPoint(HWND parent, POINT client) {
    WindowRec* r = Rec(parent);
    if (!r) return nullptr;
    RECT c = ClientRectInWindow(r);
    RECT cl{0, 0, c.right - c.left, c.bottom - c.top};
    if (!gfx::PtInRect(&cl, client)) return nullptr;
    for (HWND k : r->children)
        if (Rec(k) && gfx::PtInRect(&Rec(k)->rect, client)) return k;
    return parent;
}

namespace {
// While this is set, the rectangle from SetWorkArea stands in for the backend's; a null argument
// there switches back.
bool g_WorkAreaSet = false;
RECT g_WorkArea{};
}  // namespace

RECT GetWorkArea() { return g_WorkAreaSet ? g_WorkArea : GetBackend()->WorkArea(); }

void SetWorkArea(const RECT* area) {
    g_WorkAreaSet = area != nullptr;
    if (area) g_WorkArea = *area;
}

int GetSystemMetrics(int index) {
    // Asked before the switch, so a backend has to be in place even for the fixed metrics.
    SIZE sc = GetBackend()->ScreenSize();
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN:
        case SM_CXVIRTUALSCREEN:
        case SM_CXMAXIMIZED: return sc.cx;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN:
        case SM_CYMAXIMIZED: return sc.cy;
        case SM_CYFULLSCREEN: return sc.cy - 19;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CXSMICON:
        case SM_CYSMICON: return 16;
        // Insets adds this value for the caption, but has its own constants for the frames and
        // edges: 4, 3, 1 and 2. They equal the metrics below, so a change to one needs the same
        // change to the other.
        case SM_CYCAPTION: return 19;
        case SM_CYSMCAPTION: return 15;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXFRAME:
        case SM_CYFRAME: return 4;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR: return 32;
        case SM_CYMENU: return 19;
        case SM_CXSIZE:
        case SM_CYSIZE: return 18;
        case SM_CXMIN: return 112;
        case SM_CYMIN: return 27;
        case SM_CXMINTRACK: return 112;
        case SM_CYMINTRACK: return 27;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK: return 4;
        case SM_MOUSEPRESENT:
        case SM_MOUSEWHEELPRESENT:
        case SM_CMONITORS: return 1;
        case SM_CMOUSEBUTTONS: return 3;
        case SM_SWAPBUTTON: return S().swapButtons ? 1 : 0;
        // Zero is also the answer for a metric that is not in the list.
        default: return 0;
    }
}

uint32_t GetDoubleClickTime() { return 500; }

}  // namespace plat::win

namespace plat::win {

std::vector<WindowHook*> GetWindowHooks(HWND hwnd) {
    std::vector<WindowHook*> out;
    WindowRec* r = Rec(hwnd);
    if (!r) return out;
    // Walked from the back, so the hook that sees messages first comes first. Plain procedures are
    // left out.
    for (auto it = r->procs.rbegin(); it != r->procs.rend(); ++it)
        if (it->hook) out.push_back(it->hook);
    return out;
}

}  // namespace plat::win
