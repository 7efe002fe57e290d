// The Transport Console: one floating skinned window per program with the tape-style
// buttons of the project that playback runs on (play, stop, rewind), the play
// position display, and its placement kept in the settings' section "Factors".
#pragma once

#include <cstdint>

#include "platform/win/Window.h"
#include "ui/skin/Sctrl.h"

enum : int32_t {
    kTransportPosition = 120, kTransportStartDisplay = 131, kTransportPlay = 100, kTransportStop = 101,
    kTransportRewind = 104, kTransportClose = 112
};

// The console's control tree (built at the framework's start, without a window).
void BuildTransportConsole();
void DestroyTransportConsole();
// Opens the console, or closes it when it is open.
void ToggleTransportConsole();
bool IsTransportConsoleOpen();
plat::win::HWND GetTransportWindow();
SctrlControl* GetTransportRoot();
// The buttons and the position display follow playback.
void UpdateTransportDisplays();
