// Start-up of the project window's File, Tools, Offline Effects, Track, Range, CD/DVD
// and Play / Rec commands: they reach the active project's document through the main
// frame, and the services they provide to other parts are installed.
#pragma once

#include <cstdint>

#include "platform/win/frame/Frame.h"

void InstallDocCommandHooks();
// Takes the playback-state notification back out of the chain (program end).
void StopDocCommandHooks();
// One of these commands for the active project (none: every command of these
// tables shows disabled, as no document handles it).
bool DocCommandsCommand(plat::win::UINT id, int code, plat::win::CmdUI* ui);
