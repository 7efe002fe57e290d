// The help text of the mixer's control under the mouse: the control's kind, the
// track of a strip control with a slider's value, and what the control does (a
// send's bus and whether it goes pre-fader, a strip's output, the track's name).
#pragma once

#include <string>

#include "engine/Records.h"
#include "ui/skin/Sctrl.h"

// Empty for controls of kinds without help (images, meters).
std::string BuildControlHelpText(ProjektInfo* pi, SctrlControl* c);
// The text of the control of a skinned window (key 1 the mixer) under the mouse.
std::string SkinnedWindowHelpText(int32_t key);
// The tooltip's question whether a skinned window has a tip under the mouse (with the
// text when asked for the window's text). A move onto another control answers no once,
// so that a tip a click put away comes back on the next control.
bool QuerySkinnedWindowHelp(int32_t key, bool forWindow, std::string* text);
