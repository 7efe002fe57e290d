// The main frame's program-wide option commands and window arrangement beyond
// tiling: playback modes, processing and device resolution, profiling, tooltips,
// the dithering entry's text, half height, recent files and the language library.
#pragma once

#include <string>

#include "platform/win/frame/Frame.h"

// Handles (or answers the update of) one of these commands; true when claimed.
bool FrameOptionCommand(plat::win::HWND frame, plat::win::UINT id, int code, plat::win::CmdUI* ui);
// The dithering entry's text: the entry's own text up to any " (", then " (" and the
// type's name and ")" (nothing for an unknown type), then the shortcut part after a tab.
std::string DitherMenuText(const std::string& current, int mode);
// Frees the loaded language library; with 1 loads "eng.dll" in its place (when it
// cannot be loaded: a message, the built-in texts and 0); with 0 the built-in texts.
int SwitchLanguageLibrary(int flag);
