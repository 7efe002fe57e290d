// The SDL2 backend: one native window per visible top-level window showing its
// client area (windows without a caption, and modal dialogs, show whole and borderless), native
// mouse and keyboard events turned into input, cursors and pointer warps.
#include <SDL.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "platform/gfx/Text.h"
#include "platform/os/files/Text.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/SdlApi.h"
#include "platform/win/windows/WinInternal.h"

namespace plat::win {

using namespace detail;

namespace {
bool Captioned(const WindowRec* r) { return (r->style & WS_CAPTION) == WS_CAPTION; }
// A modal dialog or message box shows whole with its own caption and frame,
// borderless: where no window manager decorates windows (a bare X server) it still
// has its title bar, and it looks the same under any window manager.
bool OwnFrame(const WindowRec* r) { return Captioned(r) && r->modalDialog && !(r->style & WS_CHILD); }
// The native window shows the client area only; the window manager draws the frame.
bool ManagerFramed(const WindowRec* r) { return Captioned(r) && !OwnFrame(r); }
// A menu, a tooltip, a list that drops down or a top-most hover text (a pop-up
// without a caption that is a tool window or top-most): shown beside the window the
// user works in, never active itself.
bool ToolPopup(const WindowRec* r) {
    return (r->exStyle & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) && (r->style & WS_POPUP) && !Captioned(r);
}

// The part of a top-level window the native window shows, in screen coordinates.
RECT ShownArea(const WindowRec* r) {
    if (ManagerFramed(r)) {
        POINT o = ClientOrigin(r);
        RECT c = ClientRectInWindow(r);
        return RECT{o.x, o.y, o.x + c.right - c.left, o.y + c.bottom - c.top};
    }
    POINT o = WindowOrigin(r);
    return RECT{o.x, o.y, o.x + r->rect.right - r->rect.left, o.y + r->rect.bottom - r->rect.top};
}

UINT VkFromSdl(const SDL_Keysym& k) {
    SDL_Keycode c = k.sym;
    if (c >= SDLK_a && c <= SDLK_z) return 'A' + (c - SDLK_a);
    if (c >= SDLK_0 && c <= SDLK_9) return '0' + (c - SDLK_0);
    if (c >= SDLK_F1 && c <= SDLK_F12) return VK_F1 + (c - SDLK_F1);
    if (c >= SDLK_KP_1 && c <= SDLK_KP_9) return VK_NUMPAD0 + 1 + (c - SDLK_KP_1);
    switch (c) {
        case SDLK_RETURN:
        case SDLK_RETURN2:
        case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_TAB: return VK_TAB;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_MINUS: return VK_OEM_MINUS;
        case SDLK_EQUALS:
        case SDLK_PLUS: return VK_OEM_PLUS;
        case SDLK_LEFTBRACKET: return VK_OEM_4;
        case SDLK_RIGHTBRACKET: return VK_OEM_6;
        case SDLK_BACKSLASH: return VK_OEM_5;
        case SDLK_SEMICOLON: return VK_OEM_1;
        case SDLK_QUOTE: return VK_OEM_7;
        case SDLK_BACKQUOTE: return VK_OEM_3;
        case SDLK_COMMA: return VK_OEM_COMMA;
        case SDLK_PERIOD: return VK_OEM_PERIOD;
        case SDLK_SLASH: return VK_OEM_2;
        case SDLK_CAPSLOCK: return VK_CAPITAL;
        case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
        case SDLK_SCROLLLOCK: return VK_SCROLL;
        case SDLK_PAUSE: return VK_PAUSE;
        case SDLK_INSERT: return VK_INSERT;
        case SDLK_HOME: return VK_HOME;
        case SDLK_PAGEUP: return VK_PRIOR;
        case SDLK_DELETE: return VK_DELETE;
        case SDLK_END: return VK_END;
        case SDLK_PAGEDOWN: return VK_NEXT;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_UP: return VK_UP;
        case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
        case SDLK_KP_DIVIDE: return VK_DIVIDE;
        case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
        case SDLK_KP_MINUS: return VK_SUBTRACT;
        case SDLK_KP_PLUS: return VK_ADD;
        case SDLK_KP_0: return VK_NUMPAD0;
        case SDLK_KP_PERIOD: return VK_DECIMAL;
        case SDLK_APPLICATION: return VK_APPS;
        case SDLK_LCTRL: return VK_LCONTROL;
        case SDLK_RCTRL: return VK_RCONTROL;
        case SDLK_LSHIFT: return VK_LSHIFT;
        case SDLK_RSHIFT: return VK_RSHIFT;
        case SDLK_LALT: return VK_LMENU;
        case SDLK_RALT: return VK_RMENU;
        case SDLK_LGUI: return VK_LWIN;
        case SDLK_RGUI: return VK_RWIN;
        default: break;
    }
    // Keys of other layouts: by position.
    SDL_Scancode s = k.scancode;
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) return 'A' + (s - SDL_SCANCODE_A);
    if (s == SDL_SCANCODE_NONUSBACKSLASH) return VK_OEM_102;
    return 0;
}

SDL_SystemCursor SdlShape(int shape) {
    switch (shape) {
        case IDC_IBEAM: return SDL_SYSTEM_CURSOR_IBEAM;
        case IDC_WAIT: return SDL_SYSTEM_CURSOR_WAIT;
        case IDC_CROSS: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case IDC_SIZENWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case IDC_SIZENESW: return SDL_SYSTEM_CURSOR_SIZENESW;
        case IDC_SIZEWE: return SDL_SYSTEM_CURSOR_SIZEWE;
        case IDC_SIZENS: return SDL_SYSTEM_CURSOR_SIZENS;
        case IDC_SIZEALL: return SDL_SYSTEM_CURSOR_SIZEALL;
        case IDC_NO: return SDL_SYSTEM_CURSOR_NO;
        case IDC_HAND: return SDL_SYSTEM_CURSOR_HAND;
        case IDC_APPSTARTING: return SDL_SYSTEM_CURSOR_WAITARROW;
        default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

// An X error (a request on a window another client has destroyed, say) is reported
// and the program goes on; the library's default handler would end the process in
// the middle of whatever its other threads are doing.
int OnXError(Display* display, XErrorEvent* e) {
    static std::atomic<int> reported{0};
    if (reported.fetch_add(1) >= 100) return 0;  // a burst of the same error stays readable
    char text[256] = "";
    using GetText = int (*)(Display*, int, char*, int);
    static GetText getText = reinterpret_cast<GetText>(
        dlsym(dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD), "XGetErrorText"));
    if (getText) getText(display, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X error %d (%s) on request %d.%d, resource 0x%lx, serial %lu: ignored\n",
                 static_cast<int>(e->error_code), text, static_cast<int>(e->request_code),
                 static_cast<int>(e->minor_code), static_cast<unsigned long>(e->resourceid), e->serial);
    return 0;
}

// SDL opens the X library itself; when it did (the x11 video driver), its error
// handler is replaced by ours.
// The X server went away (the session ended, the server was stopped). Nothing more
// can be shown or asked, and every later call of the library would fail: the program
// ends at once, saying why, as X clients do (the library's own handler would run the
// process's exit handlers while the program's threads still run).
[[noreturn]] int DisplayLost(Display*) {
    static const char kText[] = "The connection to the X display was lost: the program ends\n";
    if (write(2, kText, sizeof kText - 1) < 0) {
    }
    _exit(1);
}

void InstallXErrorHandler() {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return;
    using SetHandler = int (*(*)(int (*)(Display*, XErrorEvent*)))(Display*, XErrorEvent*);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler"))) set(OnXError);
    using SetIoHandler = int (*(*)(int (*)(Display*)))(Display*);
    if (auto set = reinterpret_cast<SetIoHandler>(dlsym(x11, "XSetIOErrorHandler"))) set(DisplayLost);
    dlclose(x11);
}

// Gives the X input focus to a window now. SDL's own call stamps the request with the
// window's last input time, which the server ignores when the focus has changed since
// (as when SDL itself just focused a window it showed).
void GiveFocusTo(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return;
    auto focus = reinterpret_cast<int (*)(Display*, Window, int, Time)>(dlsym(x11, "XSetInputFocus"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
    if (focus && flush) {
        focus(info.info.x11.display, info.info.x11.window, RevertToParent, CurrentTime);
        flush(info.info.x11.display);
    }
    dlclose(x11);
}

// Whether the X server's input focus is on no window of ours: none, the root or the
// pointer's root, as it falls when the window holding it goes away and no window
// manager hands it on.
bool XFocusIsNowhere(SDL_Window* any) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!any || !SDL_GetWindowWMInfo(any, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return false;
    auto get = reinterpret_cast<int (*)(Display*, Window*, int*)>(dlsym(x11, "XGetInputFocus"));
    auto root = reinterpret_cast<Window (*)(Display*)>(dlsym(x11, "XDefaultRootWindow"));
    bool nowhere = false;
    if (get && root) {
        Window focus = 0;
        int revert = 0;
        get(info.info.x11.display, &focus, &revert);
        nowhere = focus == 0 /* None */ || focus == 1 /* PointerRoot */ || focus == root(info.info.x11.display);
    }
    dlclose(x11);
    return nowhere;
}

// Whether a window manager runs on the window's screen: one owns the screen's
// WM_Sn selection (ICCCM). A bare X server (a virtual one for tests, a kiosk) has
// none, and nothing draws the frames of the windows the manager would decorate.
bool WindowManagerRuns(SDL_Window* any) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!any || !SDL_GetWindowWMInfo(any, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return true;
    auto atom = reinterpret_cast<Atom (*)(Display*, const char*, int)>(dlsym(x11, "XInternAtom"));
    auto owner = reinterpret_cast<Window (*)(Display*, Atom)>(dlsym(x11, "XGetSelectionOwner"));
    auto screen = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XDefaultScreen"));
    bool runs = true;
    if (atom && owner && screen) {
        Display* d = info.info.x11.display;
        const std::string name = "WM_S" + std::to_string(screen(d));
        runs = owner(d, atom(d, name.c_str(), False)) != 0;
    }
    dlclose(x11);
    return runs;
}

class SdlBackend : public Backend {
public:
    bool Start(std::string* error) {
        const char* why = nullptr;
        if (!sdl::LoadSdl(&why)) {
            if (error) *error = why ? why : "SDL2 cannot be loaded";
            return false;
        }
        // The windows' pixels are drawn by the program: SDL shows them through the
        // display's own image transfer (shared memory on X11), not through an OpenGL
        // texture, which on a machine without a graphics driver is a software
        // renderer's dozen threads copying every frame (half a processor while a
        // take records). A choice in the environment is kept.
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
        // A display that refuses the first connection (a server still starting, or
        // one briefly too busy to answer) is tried twice more, a fifth of a second
        // apart, before the program goes on without it.
        for (int attempt = 0; SDL_InitSubSystem(SDL_INIT_VIDEO) != 0; ++attempt) {
            if (attempt == 2) {
                if (error) *error = SDL_GetError();
                return false;
            }
            std::fprintf(stderr, "SDL2 display: try %d failed (%s); trying again\n", attempt + 1, SDL_GetError());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        started_ = true;
        InstallXErrorHandler();
        wakeEvent_ = SDL_RegisterEvents(1);
        SDL_StartTextInput();
        return true;
    }
    ~SdlBackend() override {
        for (auto& [h, w] : windows_) SDL_DestroyWindow(w);
        for (auto& [h, f] : frames_) SDL_DestroyWindow(f);
        for (auto& [s, c] : cursors_) SDL_FreeCursor(c);
        for (auto& [id, c] : drawnCursors_)
            if (c) SDL_FreeCursor(c);
        if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (wakeFd_ >= 0) close(wakeFd_);
    }
    const char* Name() const override { return "sdl"; }
    bool Interactive() const override { return true; }
    SIZE ScreenSize() const override {
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(0, &m) != 0) return SIZE{1024, 768};
        return SIZE{m.w, m.h};
    }
    RECT WorkArea() const override {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) return Backend::WorkArea();
        return RECT{r.x, r.y, r.x + r.w, r.y + r.h};
    }

    void Shown(HWND h, bool visible) override {
        WindowRec* r = Rec(h);
        if (!r) return;
        SDL_Window* w = Native(h);
        if (!visible) {
            if (SDL_Window* f = FrameOf(h)) SDL_HideWindow(f);
            if (w) {
                const bool hadFocus = SDL_GetKeyboardFocus() == w;
                SDL_HideWindow(w);
                KeepKeyboardWithActive(hadFocus, w, r->owner, ToolPopup(r));
            }
            return;
        }
        RECT a = ShownArea(r);
        // A tool pop-up (a menu, a tooltip, a combo box's list) is shown beside the
        // window the user works in and never takes the keyboard from it: it is made
        // a pop-up the window manager leaves alone, and where the X server gave it
        // the focus anyway (no window manager: SDL focuses every window it shows),
        // the focus goes back.
        const bool toolPopup = ToolPopup(r);
        if (!w) {
            uint32_t flags = SDL_WINDOW_HIDDEN | (ManagerFramed(r) ? 0u : static_cast<uint32_t>(SDL_WINDOW_BORDERLESS));
            if (toolPopup) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
            std::string title = gfx::Cp1252ToUtf8(r->text);
            w = SDL_CreateWindow(title.c_str(), a.left, a.top, std::max(1, a.right - a.left), std::max(1, a.bottom - a.top), flags);
            if (!w) return;
            windows_[h] = w;
            byId_[SDL_GetWindowID(w)] = h;
            if (r->opacity != 255) SDL_SetWindowOpacity(w, r->opacity / 255.0f);
            // Where no window manager draws frames, the caption and border of a
            // captioned window (the main window as well as its pop-ups, tool windows
            // and owned windows) are shown by a frame window of the backend's own
            // behind it; the native window keeps showing the client part where it lies.
            if (ManagerFramed(r) && !WindowManagerRuns(w)) MakeFrame(h, r);
        }
        SDL_Window* focused = toolPopup ? SDL_GetKeyboardFocus() : nullptr;
        // The frame first: the window is mapped after it and so lies above it.
        if (SDL_Window* f = FrameOf(h)) SDL_ShowWindow(f);
        SDL_ShowWindow(w);
        if (focused && focused != w) GiveFocusTo(focused);
        Present(h, RECT{0, 0, r->rect.right - r->rect.left, r->rect.bottom - r->rect.top});
    }

    void Moved(HWND h) override {
        if (syncing_) return;
        WindowRec* r = Rec(h);
        SDL_Window* w = Native(h);
        if (!r || !w) return;
        RECT a = ShownArea(r);
        if (SDL_Window* f = FrameOf(h)) {
            const POINT o = WindowOrigin(r);
            SDL_SetWindowPosition(f, o.x, o.y);
            SDL_SetWindowSize(f, std::max(1, r->rect.right - r->rect.left), std::max(1, r->rect.bottom - r->rect.top));
        }
        SDL_SetWindowPosition(w, a.left, a.top);
        SDL_SetWindowSize(w, std::max(1, a.right - a.left), std::max(1, a.bottom - a.top));
    }

    void OpacityChanged(HWND h) override {
        const WindowRec* r = Rec(h);
        SDL_Window* w = Native(h);
        // Without a compositing window manager the window stays opaque.
        if (r && w) SDL_SetWindowOpacity(w, r->opacity / 255.0f);
    }

    void TitleChanged(HWND h) override {
        WindowRec* r = Rec(h);
        SDL_Window* w = Native(h);
        if (r && w) SDL_SetWindowTitle(w, gfx::Cp1252ToUtf8(r->text).c_str());
    }

    void Destroyed(HWND h) override {
        SDL_Window* w = Native(h);
        if (!w) return;
        // Child windows go with their parent on the server.
        for (auto it = children_.begin(); it != children_.end();) it = it->second.top == h ? children_.erase(it) : std::next(it);
        if (auto f = frames_.find(h); f != frames_.end()) {
            frameById_.erase(SDL_GetWindowID(f->second));
            SDL_DestroyWindow(f->second);
            frames_.erase(f);
        }
        byId_.erase(SDL_GetWindowID(w));
        windows_.erase(h);
        shown_.erase(h);
        const bool hadFocus = SDL_GetKeyboardFocus() == w;
        const WindowRec* r = Rec(h);
        const HWND owner = r ? r->owner : nullptr;
        const bool toolPopup = r && ToolPopup(r);
        SDL_DestroyWindow(w);
        KeepKeyboardWithActive(hadFocus, w, owner, toolPopup);
    }

    // A window that had the keyboard goes away (a dialog ends): without a window
    // manager the X focus would fall to the root and the keys be lost, so the window
    // now active takes it, as the owner of an ended dialog does. A modal dialog is
    // hidden while its owner is still disabled (nothing is active then): the owner,
    // active again when the dialog's loop ends, takes it.
    // Without either (a wait window that was shown over a project while it opened),
    // the front-most shown window takes it.
    // A window shown and gone again before SDL read its focus event (a progress window
    // over a short bounce) had the X focus without SDL knowing: the server is asked.
    // A tool pop-up never takes the focus, so only SDL's word counts for it.
    void KeepKeyboardWithActive(bool hadFocus, SDL_Window* gone, HWND owner, bool toolPopup) {
        if (!hadFocus && toolPopup) return;
        SDL_Window* next = Native(GetActiveWindow());
        if ((!next || next == gone) && owner) next = Native(GetAncestor(owner, GA_ROOT));
        for (HWND t : S().topLevels) {
            if (next && next != gone) break;
            const WindowRec* r = Rec(t);
            if (r && (r->style & WS_VISIBLE) && !ToolPopup(r)) next = Native(t);
        }
        if (!next || next == gone) return;
        if (hadFocus || XFocusIsNowhere(next)) GiveFocusTo(next);
    }

    void Present(HWND h, const RECT& dirty) override {
        WindowRec* r = Rec(h);
        SDL_Window* w = Native(h);
        if (!r || !w || !r->surface) return;
        PresentFrame(h, r, dirty);
        RECT a = ShownArea(r);
        POINT o = WindowOrigin(r);
        int32_t ox = a.left - o.x, oy = a.top - o.y;
        int32_t width = a.right - a.left, height = a.bottom - a.top;
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w, &ww, &wh);
        bool whole = ww != width || wh != height;
        if (whole) SDL_SetWindowSize(w, std::max(1, width), std::max(1, height));
        SDL_Surface* ws = SDL_GetWindowSurface(w);
        if (!ws) return;
        ShownSurface& last = shown_[h];
        if (last.surface != ws || last.w != ws->w || last.h != ws->h) whole = true;
        last = ShownSurface{ws, ws->w, ws->h};
        int32_t cw = std::min<int32_t>(width, ws->w), ch = std::min<int32_t>(height, ws->h);
        cw = std::min(cw, r->surface->Width() - ox);
        ch = std::min(ch, r->surface->Height() - oy);
        if (cw <= 0 || ch <= 0) return;
        // Only what changed is copied and sent: the dirty rectangle (window
        // coordinates) in the shown part; the whole of it into a new window surface
        // (a new or resized window), which holds nothing yet.
        int32_t x0 = 0, y0 = 0, x1 = cw, y1 = ch;
        if (!whole && dirty.right > dirty.left && dirty.bottom > dirty.top) {
            x0 = std::max<int32_t>(0, dirty.left - ox);
            y0 = std::max<int32_t>(0, dirty.top - oy);
            x1 = std::min<int32_t>(cw, dirty.right - ox);
            y1 = std::min<int32_t>(ch, dirty.bottom - oy);
            if (x1 <= x0 || y1 <= y0) return;
        }
        if (SDL_MUSTLOCK(ws)) SDL_LockSurface(ws);
        const uint8_t* src = reinterpret_cast<const uint8_t*>(r->surface->Row(oy + y0) + ox + x0);
        uint8_t* dst = static_cast<uint8_t*>(ws->pixels) + static_cast<ptrdiff_t>(y0) * ws->pitch +
                       static_cast<ptrdiff_t>(x0) * ws->format->BytesPerPixel;
        SDL_ConvertPixels(x1 - x0, y1 - y0, SDL_PIXELFORMAT_RGB888, src, static_cast<int>(r->surface->Stride()),
                          ws->format->format, dst, ws->pitch);
        if (SDL_MUSTLOCK(ws)) SDL_UnlockSurface(ws);
        const SDL_Rect rect{x0, y0, x1 - x0, y1 - y0};
        SDL_UpdateWindowSurfaceRects(w, &rect, 1);
    }

    void PumpEvents(uint32_t ms) override {
        SDL_Event e;
        if (SDL_PollEvent(&e)) {  // this look also sends what the program asked of the X server
            Handle(e);
            while (SDL_PollEvent(&e)) Handle(e);
            return;
        }
        if (ms == 0) return;
        if (!WaitOnConnection(ms)) {
            const int got = ms == UINT32_MAX ? SDL_WaitEvent(&e)
                                             : SDL_WaitEventTimeout(&e, static_cast<int>(std::min<uint32_t>(ms, 1u << 30)));
            if (!got) return;
            Handle(e);
        }
        while (SDL_PollEvent(&e)) Handle(e);
    }

    // Sleeps until the X connection has something to read, another thread wakes the
    // loop, or ms pass: one system call, where SDL's own wait looks at the connection
    // again and again (a quiet program wakes thirty times a second for its timers).
    // False when the connection is not known (another video driver): SDL waits then.
    bool WaitOnConnection(uint32_t ms) {
        if (!xDisplay_ && !windows_.empty()) {
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (SDL_GetWindowWMInfo(windows_.begin()->second, &info) && info.subsystem == SDL_SYSWM_X11) {
                void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
                xQueued_ = x11 ? reinterpret_cast<int (*)(Display*, int)>(dlsym(x11, "XEventsQueued")) : nullptr;
                auto number = x11 ? reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XConnectionNumber")) : nullptr;
                if (xQueued_ && number) {
                    xDisplay_ = info.info.x11.display;
                    xFd_ = number(xDisplay_);
                }
                if (x11) dlclose(x11);
            }
        }
        if (!xDisplay_ || wakeFd_ < 0) return false;
        if (xQueued_(xDisplay_, QueuedAlready) > 0) return true;  // read already, waiting in the library
        pollfd fds[2] = {{xFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        poll(fds, 2, ms == UINT32_MAX ? -1 : static_cast<int>(std::min<uint32_t>(ms, 1u << 30)));
        if (fds[0].revents & (POLLHUP | POLLERR)) DisplayLost(xDisplay_);
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            if (read(wakeFd_, &count, sizeof count) < 0) count = 0;
        }
        return true;
    }

    // The alert sound: the X server's bell (at the keyboard's base volume) when the
    // windows run on X; other video drivers have no bell to ring.
    void Beep(uint32_t /*type*/) override {
        if (windows_.empty()) return;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(windows_.begin()->second, &info) || info.subsystem != SDL_SYSWM_X11) return;
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!x11) return;
        auto bell = reinterpret_cast<int (*)(Display*, int)>(dlsym(x11, "XBell"));
        auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
        if (bell && flush) {
            bell(info.info.x11.display, 0);
            flush(info.info.x11.display);
        }
        dlclose(x11);
    }

    void Wake() override {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = wakeEvent_;
        SDL_PushEvent(&e);
        if (wakeFd_ >= 0) {
            const uint64_t one = 1;
            if (write(wakeFd_, &one, sizeof one) < 0) return;
        }
    }

    void SetCursorShape(int shape, bool visible) override {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
        if (!visible) return;
        SDL_SystemCursor s = SdlShape(shape);
        auto it = cursors_.find(s);
        if (it == cursors_.end()) it = cursors_.emplace(s, SDL_CreateSystemCursor(s)).first;
        if (it->second) SDL_SetCursor(it->second);
    }

    void SetCursorImage(int id, const CursorImage* image, int shape, bool visible) override {
        if (!image || !visible || image->width <= 0 || image->height <= 0 ||
            image->argb.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height)) {
            SetCursorShape(shape, visible);
            return;
        }
        SDL_ShowCursor(SDL_ENABLE);
        auto it = drawnCursors_.find(id);
        if (it == drawnCursors_.end()) {
            std::vector<uint32_t> pixels = image->argb;
            SDL_Surface* sf = SDL_CreateRGBSurfaceFrom(pixels.data(), image->width, image->height, 32, image->width * 4,
                                                       0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u);
            SDL_Cursor* c = sf ? SDL_CreateColorCursor(sf, image->hotX, image->hotY) : nullptr;
            if (sf) SDL_FreeSurface(sf);
            it = drawnCursors_.emplace(id, c).first;
        }
        if (it->second) SDL_SetCursor(it->second);
        else SetCursorShape(shape, visible);
    }

    void WarpCursor(POINT p) override {
        for (auto& [h, w] : windows_) {
            WindowRec* r = Rec(h);
            if (!r) continue;
            RECT a = ShownArea(r);
            if (!gfx::PtInRect(&a, p)) continue;
            swallowWarp_ = true;
            warpTarget_ = p;
            SDL_WarpMouseInWindow(w, p.x - a.left, p.y - a.top);
            return;
        }
    }

    void CaptureChanged(bool captured) override { SDL_CaptureMouse(captured ? SDL_TRUE : SDL_FALSE); }

    // System child windows: X11 windows made on SDL's own connection inside the native
    // window of a top-level. They ask for no events, so SDL never sees them; what the
    // code drawing into them (a plug-in) makes inside them is its own.
    uintptr_t CreateSystemChild(HWND top, const RECT& area) override {
        WindowRec* r = Rec(top);
        SDL_Window* w = Native(top);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!r || !w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11 || !LoadXChildCalls()) return 0;
        const RECT n = ChildArea(r, area);
        Display* d = info.info.x11.display;
        const Window c = x_.create(d, info.info.x11.window, n.left, n.top, static_cast<unsigned>(std::max(1, n.right - n.left)),
                                   static_cast<unsigned>(std::max(1, n.bottom - n.top)), 0, 0, 0);
        if (!c) return 0;
        // The window exists on the server before its handle goes to code that uses
        // another connection.
        x_.sync(d, False);
        children_[c] = ChildWindow{top, d};
        return static_cast<uintptr_t>(c);
    }

    void PlaceSystemChild(uintptr_t child, const RECT& area, bool visible) override {
        auto it = children_.find(static_cast<Window>(child));
        WindowRec* r = it == children_.end() ? nullptr : Rec(it->second.top);
        if (!r) return;
        const RECT n = ChildArea(r, area);
        Display* d = it->second.display;
        x_.moveResize(d, it->first, n.left, n.top, static_cast<unsigned>(std::max(1, n.right - n.left)),
                      static_cast<unsigned>(std::max(1, n.bottom - n.top)));
        if (visible) x_.map(d, it->first);
        else x_.unmap(d, it->first);
        x_.sync(d, False);
    }

    void DestroySystemChild(uintptr_t child) override {
        auto it = children_.find(static_cast<Window>(child));
        if (it == children_.end()) return;
        x_.destroy(it->second.display, it->first);
        x_.sync(it->second.display, False);
        children_.erase(it);
    }

    uintptr_t SystemWindow(HWND top) override {
        SDL_Window* w = Native(top);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
        return static_cast<uintptr_t>(info.info.x11.window);
    }

private:
    struct ChildWindow {
        HWND top;
        Display* display;
    };
    struct XChildCalls {
        Window (*create)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) = nullptr;
        int (*map)(Display*, Window) = nullptr;
        int (*unmap)(Display*, Window) = nullptr;
        int (*moveResize)(Display*, Window, int, int, unsigned, unsigned) = nullptr;
        int (*destroy)(Display*, Window) = nullptr;
        int (*sync)(Display*, int) = nullptr;
    };

    // The X library's calls for child windows, from the copy SDL has loaded.
    bool LoadXChildCalls() {
        if (x_.sync) return true;
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!x11) return false;
        XChildCalls c;
        c.create = reinterpret_cast<decltype(c.create)>(dlsym(x11, "XCreateSimpleWindow"));
        c.map = reinterpret_cast<decltype(c.map)>(dlsym(x11, "XMapWindow"));
        c.unmap = reinterpret_cast<decltype(c.unmap)>(dlsym(x11, "XUnmapWindow"));
        c.moveResize = reinterpret_cast<decltype(c.moveResize)>(dlsym(x11, "XMoveResizeWindow"));
        c.destroy = reinterpret_cast<decltype(c.destroy)>(dlsym(x11, "XDestroyWindow"));
        c.sync = reinterpret_cast<decltype(c.sync)>(dlsym(x11, "XSync"));
        dlclose(x11);  // SDL keeps the library loaded
        if (!c.create || !c.map || !c.unmap || !c.moveResize || !c.destroy || !c.sync) return false;
        x_ = c;
        return true;
    }

    // A client rectangle of a top-level in the coordinates of its native window.
    static RECT ChildArea(const WindowRec* r, const RECT& area) {
        const RECT shown = ShownArea(r);
        const POINT o = ClientOrigin(r);
        const int32_t dx = o.x - shown.left, dy = o.y - shown.top;
        return RECT{area.left + dx, area.top + dy, area.right + dx, area.bottom + dy};
    }

    SDL_Window* Native(HWND h) {
        auto it = windows_.find(h);
        return it == windows_.end() ? nullptr : it->second;
    }

    // The frame window behind a window whose frame no window manager draws (or null).
    SDL_Window* FrameOf(HWND h) {
        auto it = frames_.find(h);
        return it == frames_.end() ? nullptr : it->second;
    }
    // A borderless native window over the whole window rectangle, untitled (it is no
    // window of its own to the user or to a search by title), showing the caption and
    // border; the window's own native window lies over its client part.
    void MakeFrame(HWND h, const WindowRec* r) {
        const POINT o = WindowOrigin(r);
        SDL_Window* f = SDL_CreateWindow("", o.x, o.y, std::max(1, r->rect.right - r->rect.left),
                                         std::max(1, r->rect.bottom - r->rect.top),
                                         SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
        if (!f) return;
        frames_[h] = f;
        frameById_[SDL_GetWindowID(f)] = h;
    }
    // Copies the dirty part (window coordinates) of the window's pixels into its frame
    // window; the client part lies under the window's own native window.
    void PresentFrame(HWND h, const WindowRec* r, const RECT& dirty) {
        SDL_Window* f = FrameOf(h);
        if (!f) return;
        const int32_t width = r->rect.right - r->rect.left, height = r->rect.bottom - r->rect.top;
        int fw = 0, fh = 0;
        SDL_GetWindowSize(f, &fw, &fh);
        if (fw != width || fh != height) SDL_SetWindowSize(f, std::max(1, width), std::max(1, height));
        SDL_Surface* fs = SDL_GetWindowSurface(f);
        if (!fs) return;
        int32_t x0 = 0, y0 = 0, x1 = std::min<int32_t>({width, fs->w, r->surface->Width()}),
                y1 = std::min<int32_t>({height, fs->h, r->surface->Height()});
        if (fw == width && fh == height && dirty.right > dirty.left && dirty.bottom > dirty.top) {
            x0 = std::max<int32_t>(0, dirty.left), y0 = std::max<int32_t>(0, dirty.top);
            x1 = std::min<int32_t>(x1, dirty.right), y1 = std::min<int32_t>(y1, dirty.bottom);
        }
        if (x1 <= x0 || y1 <= y0) return;
        if (SDL_MUSTLOCK(fs)) SDL_LockSurface(fs);
        const uint8_t* src = reinterpret_cast<const uint8_t*>(r->surface->Row(y0) + x0);
        uint8_t* dst = static_cast<uint8_t*>(fs->pixels) + static_cast<ptrdiff_t>(y0) * fs->pitch +
                       static_cast<ptrdiff_t>(x0) * fs->format->BytesPerPixel;
        SDL_ConvertPixels(x1 - x0, y1 - y0, SDL_PIXELFORMAT_RGB888, src, static_cast<int>(r->surface->Stride()),
                          fs->format->format, dst, fs->pitch);
        if (SDL_MUSTLOCK(fs)) SDL_UnlockSurface(fs);
        const SDL_Rect rect{x0, y0, x1 - x0, y1 - y0};
        SDL_UpdateWindowSurfaceRects(f, &rect, 1);
    }

    bool ToScreen(uint32_t windowId, int x, int y, POINT* out) {
        if (auto f = frameById_.find(windowId); f != frameById_.end()) {
            const WindowRec* r = Rec(f->second);
            if (!r) return false;
            const POINT o = WindowOrigin(r);
            *out = POINT{o.x + x, o.y + y};
            return true;
        }
        auto it = byId_.find(windowId);
        if (it == byId_.end()) return false;
        WindowRec* r = Rec(it->second);
        if (!r) return false;
        RECT a = ShownArea(r);
        *out = POINT{a.left + x, a.top + y};
        return true;
    }

    void Handle(const SDL_Event& e) {
        if (e.type == wakeEvent_) return;
        POINT p;
        switch (e.type) {
            case SDL_MOUSEMOTION:
                if (!ToScreen(e.motion.windowID, e.motion.x, e.motion.y, &p)) return;
                if (S().sizing && S().sizingEdge == 0) {
                    // A window moved by its caption: its motion events may still be
                    // relative to where it was; the pointer's place on the screen is not.
                    int gx = 0, gy = 0;
                    SDL_GetGlobalMouseState(&gx, &gy);
                    p = POINT{gx, gy};
                }
                if (swallowWarp_ && p == warpTarget_) {
                    swallowWarp_ = false;
                    return;
                }
                input::MouseMove(p);
                return;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                if (!ToScreen(e.button.windowID, e.button.x, e.button.y, &p)) return;
                int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                        : e.button.button == SDL_BUTTON_MIDDLE                                     ? 2
                                                                                                   : -1;
                if (b >= 0) input::MouseButton(p, b, e.type == SDL_MOUSEBUTTONDOWN);
                return;
            }
            case SDL_MOUSEWHEEL: {
                int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
                GetCursorPos(&p);
                if (y) input::MouseWheel(p, y * WHEEL_DELTA);
                return;
            }
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                UINT vk = VkFromSdl(e.key.keysym);
                if (!vk) return;
                bool down = e.type == SDL_KEYDOWN;
                uint32_t ch = 0;
                if (down) {
                    SDL_Event t;
                    SDL_PumpEvents();
                    if (SDL_PeepEvents(&t, 1, SDL_PEEKEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1) {
                        std::string s = gfx::Utf8ToCp1252(t.text.text);
                        if (s.size() == 1) {
                            SDL_PeepEvents(&t, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
                            ch = static_cast<unsigned char>(s[0]);
                        }
                    }
                    if (!ch) {
                        SDL_Keymod m = SDL_GetModState();
                        bool ctrl = m & KMOD_CTRL;
                        if (ctrl || vk == VK_RETURN || vk == VK_TAB || vk == VK_BACK || vk == VK_ESCAPE)
                            ch = CharForKey(vk, m & KMOD_SHIFT, ctrl, m & KMOD_CAPS);
                    }
                }
                input::Key(vk, down, e.key.repeat != 0, ch);
                return;
            }
            case SDL_TEXTINPUT: {
                std::string s = gfx::Utf8ToCp1252(e.text.text);
                for (unsigned char c : s) input::Char(c);
                return;
            }
            case SDL_DROPBEGIN: dropped_.clear(); return;
            case SDL_DROPFILE:
                // Files come one by one and go to the window as one drop when complete.
                if (e.drop.file) {
                    dropped_.push_back(plat::os::LocalNameToCp1252(e.drop.file));
                    SDL_free(e.drop.file);
                }
                return;
            case SDL_DROPCOMPLETE: {
                auto it = byId_.find(e.drop.windowID);
                POINT p{};
                GetCursorPos(&p);
                if (it != byId_.end() && !dropped_.empty()) DropFiles(WindowFromPoint(p) ? nullptr : it->second, dropped_, p);
                dropped_.clear();
                return;
            }
            case SDL_WINDOWEVENT: {
                if (auto f = frameById_.find(e.window.windowID); f != frameById_.end()) {
                    const HWND h = f->second;
                    if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                        if (WindowRec* r = Rec(h)) PresentFrame(h, r, RECT{});
                    } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                        // The focus SDL gave the frame it showed goes to the window.
                        if (SDL_Window* w = Native(h)) GiveFocusTo(w);
                    }
                    return;
                }
                auto it = byId_.find(e.window.windowID);
                if (it == byId_.end()) return;
                HWND h = it->second;
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0); return;
                    case SDL_WINDOWEVENT_EXPOSED:
                        if (WindowRec* r = Rec(h)) Present(h, RECT{0, 0, r->rect.right - r->rect.left, r->rect.bottom - r->rect.top});
                        return;
                    case SDL_WINDOWEVENT_MOVED: {
                        WindowRec* r = Rec(h);
                        if (!r) return;
                        RECT a = ShownArea(r);
                        POINT o = WindowOrigin(r);
                        syncing_ = true;
                        SetWindowPos(h, nullptr, e.window.data1 - (a.left - o.x), e.window.data2 - (a.top - o.y), 0, 0,
                                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
                        syncing_ = false;
                        return;
                    }
                    case SDL_WINDOWEVENT_FOCUS_GAINED: {
                        const WindowRec* r = Rec(h);
                        if (r && ToolPopup(r)) {  // the focus SDL gave it goes back
                            if (SDL_Window* active = Native(GetActiveWindow()); active && active != Native(h)) GiveFocusTo(active);
                            return;
                        }
                        if (IsWindowEnabled(h) && GetActiveWindow() != h) SetActiveWindow(h);
                        return;
                    }
                    default: return;
                }
            }
            default: return;
        }
    }

    bool started_ = false;
    int wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Display* xDisplay_ = nullptr;
    int xFd_ = -1;
    int (*xQueued_)(Display*, int) = nullptr;
    std::vector<std::string> dropped_;
    uint32_t wakeEvent_ = 0;
    std::map<HWND, SDL_Window*> windows_;
    // The window surface each window's pixels were last copied into.
    struct ShownSurface {
        SDL_Surface* surface = nullptr;
        int w = 0, h = 0;
    };
    std::map<HWND, ShownSurface> shown_;
    std::map<uint32_t, HWND> byId_;
    // The frame windows of windows whose frame no window manager draws, and their ids.
    std::map<HWND, SDL_Window*> frames_;
    std::map<uint32_t, HWND> frameById_;
    std::map<SDL_SystemCursor, SDL_Cursor*> cursors_;
    std::map<int, SDL_Cursor*> drawnCursors_;  // program cursors with a drawn image, by id
    bool swallowWarp_ = false;
    POINT warpTarget_{};
    bool syncing_ = false;
    XChildCalls x_;
    std::map<Window, ChildWindow> children_;
};
}  // namespace

std::unique_ptr<Backend> MakeSdlBackend(std::string* error) {
    auto b = std::make_unique<SdlBackend>();
    if (!b->Start(error)) return nullptr;
    return b;
}

}  // namespace plat::win
