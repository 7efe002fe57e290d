// Display backends behind the window layer and the input entry points they (and
// the test harness) feed. The headless backend keeps top-level windows as
// surfaces on a virtual screen; the SDL2 backend shows each visible top-level
// window as a native window and turns native events into input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/windows/Window.h"

namespace plat::win {

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    // True when a person can see and answer windows.
    virtual bool Interactive() const = 0;
    virtual SIZE ScreenSize() const = 0;
    // The primary screen less the desktop's panels; the whole screen by default.
    virtual RECT WorkArea() const {
        const SIZE s = ScreenSize();
        return RECT{0, 0, s.cx, s.cy};
    }
    // Top-level windows (UI thread).
    virtual void Shown(HWND, bool /*visible*/) {}
    virtual void Moved(HWND) {}
    virtual void TitleChanged(HWND) {}
    virtual void OpacityChanged(HWND) {}
    virtual void Destroyed(HWND) {}
    // The window's surface changed inside `dirty` (window coordinates).
    virtual void Present(HWND, const RECT& /*dirty*/) {}
    // Waits up to `ms` milliseconds (UINT32_MAX: no limit) for native events or
    // Wake, feeding what arrives to the input entry points.
    virtual void PumpEvents(uint32_t ms) = 0;
    virtual void Wake() = 0;  // any thread
    virtual void SetCursorShape(int /*idcShape*/, bool /*visible*/) {}
    // A program cursor with a drawn image (null: none); by default its shape.
    virtual void SetCursorImage(int /*id*/, const CursorImage* /*image*/, int idcShape, bool visible) {
        SetCursorShape(idcShape, visible);
    }
    virtual void WarpCursor(POINT /*screen*/) {}
    // Sounds the system's alert for a message-box type (MB_ICONxxx, MB_OK or 0xFFFFFFFF).
    virtual void Beep(uint32_t /*type*/) {}
    virtual void CaptureChanged(bool /*captured*/) {}
    // A system window inside the client area of a shown top-level window, for code
    // that draws into a window of the display system itself (a plug-in's editor):
    // its system handle (an X11 window id), created hidden at `area` (client
    // coordinates); 0 when the backend shows no system windows (headless).
    virtual uintptr_t CreateSystemChild(HWND /*topLevel*/, const RECT& /*area*/) { return 0; }
    // Moves, sizes, shows or hides such a window.
    virtual void PlaceSystemChild(uintptr_t /*child*/, const RECT& /*area*/, bool /*visible*/) {}
    virtual void DestroySystemChild(uintptr_t /*child*/) {}
    // The system handle of a shown top-level window (0: none).
    virtual uintptr_t SystemWindow(HWND /*topLevel*/) { return 0; }
};

// The backend in use (a headless one of 1024 x 768 is made on first use).
Backend* GetBackend();
void SetBackend(std::unique_ptr<Backend> backend);
// With a stall limit, a wait for input that never comes (an unanswered modal
// loop in a test) ends the process with a message after that many milliseconds.
std::unique_ptr<Backend> MakeHeadlessBackend(SIZE screen = SIZE{1024, 768}, uint32_t stallLimitMs = 0);
// Null when SDL2 video cannot start (no display).
std::unique_ptr<Backend> MakeSdlBackend(std::string* error = nullptr);

enum class DisplayKind { Auto, Headless, Sdl };
// Chooses the display: Auto takes SDL2 when a display is reachable (DISPLAY or
// WAYLAND_DISPLAY set and SDL2 starts), else headless. Returns the chosen
// backend's name. Makes the calling thread the user-interface thread.
std::string InitDisplay(DisplayKind kind);
// "sdl", "headless" or "auto" (also from QOR_DISPLAY when the text is empty).
DisplayKind ParseDisplayKind(const std::string& text);
// True when a modal window can be answered: an interactive backend or a modal
// idle hook (a test script) is present.
bool CanInteract();

// Input entry points: queued in order, routed when retrieved (hit testing,
// capture, double clicks, focus). Screen coordinates. Buttons: 0 left, 1 right,
// 2 middle. vk may be a left/right code (VK_LSHIFT ...); the message carries the
// generic one. ch is the 1252 character the key types (0: none).
namespace input {
void MouseMove(POINT screen);
void MouseButton(POINT screen, int button, bool down);
void MouseWheel(POINT screen, int delta);
void Key(UINT vk, bool down, bool repeat, uint32_t ch = 0);
void Char(uint32_t ch);
}  // namespace input

}  // namespace plat::win
