// Controls for what cannot work on this system (a Windows program or driver model):
// greyed, with a tip that says why.
#pragma once

#include <string>

#include "platform/win/windows/Window.h"

// Greys the control `id` of `dialog` and shows `why` as its tip while the pointer
// rests on it. The tip belongs to the dialog (a greyed control takes no mouse input)
// and goes with it.
void GreyWithTip(plat::win::HWND dialog, int id, const std::string& why);
