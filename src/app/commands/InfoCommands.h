// The main frame's commands of the information and helper dialogs, the number
// inputs, the visualisation popup and the colours; and their start-up.
#pragma once

#include "platform/win/frame/Frame.h"

// Handles (or answers the update of) one of these commands; true when claimed.
bool InfoShellCommand(plat::win::UINT id, int code, plat::win::CmdUI* ui);
// Installs the start dialog, the about box and the colour redraws (StartProgram).
void InstallInfoShellHooks();
