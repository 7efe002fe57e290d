// The Transport Console: one floating skinned window per program with the tape-style
// buttons of the project that playback runs on (play, stop, rewind), the play
// position display, and its placement kept in the settings' section "Factors".
#pragma once

#include <cstdint>

#include "platform/win/Window.h"
#include "ui/skin/Sctrl.h"

enum : int32_t {
    kTransportPosition = 120, kTransportStartDisplay = 131, kTransportPlay = 100, kTransportStop = 101,
    kTransportRewind = 104, kTransportClose = 112, kTransportTempo = 153, kTransportTempoMenu = 163,
    kTransportMeasure = 161, kTransportMeasureMenu = 162
};
// The popup commands of the tempo presets (16) and the time signatures (6).
constexpr uint32_t kTransportPresetCommand = 34600;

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
// The tempo and time signature displays: of the play project (or the current one) at
// a position, or its tempo and signature for -1 (120 BPM, 4/4 without a project).
void UpdateTransportTempo(int32_t position);
