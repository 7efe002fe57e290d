// The SDL2 library opened on first use: a headless run never loads it, nor the
// forty-odd libraries it pulls in (X11, Wayland, PulseAudio, D-Bus ...), which
// would cost every start of the program tens of milliseconds.
// Included by the SDL backend and the joystick only, after <SDL.h>: each SDL
// function they call goes through the table that LoadSdl fills.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

// Lets SDL2 functions be called by their usual names without linking to the library. This one list
// drives both the table and its loading: Api expands it into a null pointer per function, and
// LoadSdl expands it into symbol lookups. The defines at the end then redirect plain SDL calls to
// g_api, so LoadSdl must succeed before any of them is used. A new function needs an entry here
// and a matching define below.
#define QOR_SDL_FUNCTIONS(X)                                                                                     \
    X(SDL_CaptureMouse) X(SDL_ConvertPixels) X(SDL_CreateColorCursor) X(SDL_CreateRGBSurfaceFrom) X(SDL_CreateSystemCursor) X(SDL_CreateWindow) X(SDL_DestroyWindow) \
    X(SDL_FreeCursor) X(SDL_FreeSurface) X(SDL_GetDesktopDisplayMode) X(SDL_GetDisplayUsableBounds) X(SDL_GetError) X(SDL_GetGlobalMouseState) X(SDL_GetKeyboardFocus) X(SDL_GetModState) X(SDL_GetWindowID) X(SDL_GetWindowWMInfo) \
    X(SDL_GetWindowSize) X(SDL_GetWindowSurface) X(SDL_HideWindow) X(SDL_InitSubSystem)                        \
    X(SDL_JoystickClose) X(SDL_JoystickGetAttached) X(SDL_JoystickGetAxis) X(SDL_JoystickGetButton)            \
    X(SDL_JoystickOpen) X(SDL_JoystickUpdate) X(SDL_LockSurface) X(SDL_NumJoysticks) X(SDL_PeepEvents)         \
    X(SDL_PollEvent) X(SDL_PumpEvents) X(SDL_PushEvent) X(SDL_QuitSubSystem) X(SDL_RegisterEvents)             \
    X(SDL_SetCursor) X(SDL_SetWindowOpacity) X(SDL_SetWindowPosition) X(SDL_SetWindowSize) X(SDL_SetWindowTitle) X(SDL_ShowCursor)     \
    X(SDL_ShowWindow) X(SDL_StartTextInput) X(SDL_UnlockSurface) X(SDL_UpdateWindowSurface) X(SDL_UpdateWindowSurfaceRects) X(SDL_WaitEvent)   \
    X(SDL_WaitEventTimeout) X(SDL_WarpMouseInWindow) X(SDL_free)

namespace plat::win::sdl {

// The struct has to be expanded before the defines below, which would otherwise replace its member
// names.
struct Api {
// Takes the pointer type from SDL's own declaration, so SDL_free becomes void (*)(void*) and
// signatures cannot drift apart. The leading :: picks the global function rather than the member
// of the same name, and decltype never evaluates it, so no link reference arises.
#define QOR_SDL_MEMBER(name) decltype(&::name) name = nullptr;
    QOR_SDL_FUNCTIONS(QOR_SDL_MEMBER)
#undef QOR_SDL_MEMBER
};

// The table, filled by the first successful LoadSdl (empty before).
extern Api g_api;

// Opens libSDL2 and fills the table; false (with the reason) when the library or
// one of its functions is missing. Repeated calls after a success are free.
bool LoadSdl(const char** error = nullptr);

}  // namespace plat::win::sdl

#ifndef QOR_SDL_API_IMPLEMENTATION
// SDL_CaptureMouse(x) becomes (plat::win::sdl::g_api.SDL_CaptureMouse)(x); the name inside is not
// expanded again, because a macro does not expand within itself. SdlApi.cpp switches these defines
// off, since they would rewrite the names in its lookup macro. A function listed above but not
// defined here would still refer to the linked symbol.
#define SDL_CaptureMouse (plat::win::sdl::g_api.SDL_CaptureMouse)
#define SDL_ConvertPixels (plat::win::sdl::g_api.SDL_ConvertPixels)
#define SDL_CreateColorCursor (plat::win::sdl::g_api.SDL_CreateColorCursor)
#define SDL_CreateRGBSurfaceFrom (plat::win::sdl::g_api.SDL_CreateRGBSurfaceFrom)
#define SDL_CreateSystemCursor (plat::win::sdl::g_api.SDL_CreateSystemCursor)
#define SDL_CreateWindow (plat::win::sdl::g_api.SDL_CreateWindow)
#define SDL_DestroyWindow (plat::win::sdl::g_api.SDL_DestroyWindow)
#define SDL_FreeCursor (plat::win::sdl::g_api.SDL_FreeCursor)
#define SDL_FreeSurface (plat::win::sdl::g_api.SDL_FreeSurface)
#define SDL_GetDesktopDisplayMode (plat::win::sdl::g_api.SDL_GetDesktopDisplayMode)
#define SDL_GetDisplayUsableBounds (plat::win::sdl::g_api.SDL_GetDisplayUsableBounds)
// This too is null until the table is filled, so the reason for a failed load comes from LoadSdl's
// error argument instead.
#define SDL_GetError (plat::win::sdl::g_api.SDL_GetError)
#define SDL_GetGlobalMouseState (plat::win::sdl::g_api.SDL_GetGlobalMouseState)
#define SDL_GetModState (plat::win::sdl::g_api.SDL_GetModState)
#define SDL_GetWindowID (plat::win::sdl::g_api.SDL_GetWindowID)
#define SDL_GetWindowSize (plat::win::sdl::g_api.SDL_GetWindowSize)
#define SDL_GetWindowSurface (plat::win::sdl::g_api.SDL_GetWindowSurface)
#define SDL_HideWindow (plat::win::sdl::g_api.SDL_HideWindow)
// SDL counts initialisations per subsystem, so each successful call needs its own
// SDL_QuitSubSystem.
#define SDL_InitSubSystem (plat::win::sdl::g_api.SDL_InitSubSystem)
// The joystick entries are reached only on the SDL path; a fake device works with the table still
// empty.
#define SDL_JoystickClose (plat::win::sdl::g_api.SDL_JoystickClose)
#define SDL_JoystickGetAttached (plat::win::sdl::g_api.SDL_JoystickGetAttached)
#define SDL_JoystickGetAxis (plat::win::sdl::g_api.SDL_JoystickGetAxis)
#define SDL_JoystickGetButton (plat::win::sdl::g_api.SDL_JoystickGetButton)
#define SDL_JoystickOpen (plat::win::sdl::g_api.SDL_JoystickOpen)
#define SDL_JoystickUpdate (plat::win::sdl::g_api.SDL_JoystickUpdate)
#define SDL_LockSurface (plat::win::sdl::g_api.SDL_LockSurface)
#define SDL_NumJoysticks (plat::win::sdl::g_api.SDL_NumJoysticks)
#define SDL_PeepEvents (plat::win::sdl::g_api.SDL_PeepEvents)
#define SDL_PollEvent (plat::win::sdl::g_api.SDL_PollEvent)
#define SDL_PumpEvents (plat::win::sdl::g_api.SDL_PumpEvents)
#define SDL_PushEvent (plat::win::sdl::g_api.SDL_PushEvent)
#define SDL_QuitSubSystem (plat::win::sdl::g_api.SDL_QuitSubSystem)
#define SDL_RegisterEvents (plat::win::sdl::g_api.SDL_RegisterEvents)
#define SDL_SetCursor (plat::win::sdl::g_api.SDL_SetCursor)
#define SDL_SetWindowOpacity (plat::win::sdl::g_api.SDL_SetWindowOpacity)
#define SDL_SetWindowPosition (plat::win::sdl::g_api.SDL_SetWindowPosition)
#define SDL_SetWindowSize (plat::win::sdl::g_api.SDL_SetWindowSize)
#define SDL_SetWindowTitle (plat::win::sdl::g_api.SDL_SetWindowTitle)
#define SDL_ShowCursor (plat::win::sdl::g_api.SDL_ShowCursor)
#define SDL_ShowWindow (plat::win::sdl::g_api.SDL_ShowWindow)
// Order is free here: defines and list entries are matched by name, not by position.
#define SDL_GetKeyboardFocus (plat::win::sdl::g_api.SDL_GetKeyboardFocus)
#define SDL_StartTextInput (plat::win::sdl::g_api.SDL_StartTextInput)
#define SDL_UnlockSurface (plat::win::sdl::g_api.SDL_UnlockSurface)
// The preprocessor matches whole identifiers, so this name and the shorter SDL_UpdateWindowSurface
// do not interfere.
#define SDL_UpdateWindowSurfaceRects (plat::win::sdl::g_api.SDL_UpdateWindowSurfaceRects)
#define SDL_UpdateWindowSurface (plat::win::sdl::g_api.SDL_UpdateWindowSurface)
#define SDL_WaitEvent (plat::win::sdl::g_api.SDL_WaitEvent)
#define SDL_WaitEventTimeout (plat::win::sdl::g_api.SDL_WaitEventTimeout)
// Its declaration comes from SDL_syswm.h, which is why that header is included beside SDL.h.
#define SDL_GetWindowWMInfo (plat::win::sdl::g_api.SDL_GetWindowWMInfo)
#define SDL_WarpMouseInWindow (plat::win::sdl::g_api.SDL_WarpMouseInWindow)
// Memory that SDL allocated and handed out goes back through this function, not through the C
// library's free, as the two may use different allocators.
#define SDL_free (plat::win::sdl::g_api.SDL_free)
#endif
