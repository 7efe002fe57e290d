// Window opacity.
#include "platform/win/windows/Opacity.h"

#include "platform/win/windows/Backend.h"
#include "platform/win/windows/WinInternal.h"

namespace plat::win {

using detail::Rec;
using detail::S;
using detail::WindowRec;

namespace {
// Keeps each top-level window's opacity in its record and tells the backend, if there is one, when
// it changes. This value is the last one given to SetDialogOpacity.
uint8_t g_dialogOpacity = 255;
}

bool SetWindowOpacity(HWND hwnd, uint8_t alpha) {
    WindowRec* r = Rec(hwnd);
    if (!r || r->parent) return false;
    if (r->opacity == alpha) return true;
    r->opacity = alpha;
    if (S().backend) S().backend->OpacityChanged(hwnd);
    return true;
}

uint8_t GetWindowOpacity(HWND hwnd) {
    const WindowRec* r = Rec(hwnd);
    return r ? r->opacity : 255;
}

void SetDialogOpacity(uint8_t alpha) {
    g_dialogOpacity = alpha;
    // Works on a copy, so the loop holds even if the list changes while the backend is told.
    const std::vector<HWND> tops = S().topLevels;
    for (HWND h : tops)
        if (const WindowRec* r = Rec(h); r && r->isDialog) SetWindowOpacity(h, alpha);
}

uint8_t DialogOpacity() { return g_dialogOpacity; }

}  // namespace plat::win
