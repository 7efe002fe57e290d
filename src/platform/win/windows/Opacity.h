// The opacity of top-level windows (255 opaque, 0 invisible), shown by window systems
// that compose windows; and the opacity that dialogs take: every open top-level dialog
// at once and those made later.
#pragma once

#include <cstdint>

#include "platform/win/windows/Window.h"

namespace plat::win {

// False for a window that is not a top-level window.
bool SetWindowOpacity(HWND hwnd, uint8_t alpha);
// 255 for a window that is none.
uint8_t GetWindowOpacity(HWND hwnd);

void SetDialogOpacity(uint8_t alpha);
uint8_t DialogOpacity();

}  // namespace plat::win
