// Start-up of the object and range command dialogs, and the commands among them
// that keep their values in the program's settings.
#pragma once

#include "engine/Records.h"
#include "platform/win/frame/Frame.h"

void InstallObjectCmdsHooks();
// Runs or updates one of the object and range dialog commands of the active project
// window; false when the id is not one of them.
bool ObjectCmdsCommand(ProjektInfo* pi, plat::win::UINT id, int code, plat::win::CmdUI* ui);
