// The program-wide mouse modes the frame's mode commands switch: virtual-project
// modes with a remembered previous lasting mode, the wave-project mode.
#pragma once

#include <cstdint>

#include "platform/win/frame/Frame.h"

// The last lasting mode, returned to when a temporary mode is switched off (starts at 6).
extern int32_t PreviousMouseMode;
// Temporary: 4096 cut, 512 zoom, 32, 64, 0x4000, or bit 0x2000 or 0x80 set.
bool IsTemporaryMouseMode(int32_t mode);
// A mode command (33009 ... 33758); false for other ids.
bool MouseModeCommand(plat::win::UINT id);
// Its check and enable state; false for other ids.
bool MouseModeUpdate(plat::win::UINT id, plat::win::CmdUI* ui);
