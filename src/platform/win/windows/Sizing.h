// Edge dragging of a top-level window with a sizing frame (WS_THICKFRAME): a press on
// the frame's outer pixels starts it (WM_ENTERSIZEMOVE), every mouse move proposes a
// window rectangle in WM_SIZING (WPARAM: the edge, WMSZ_*, the hit code minus 9;
// LPARAM: RECT*, screen coordinates) that the window may change before it is applied,
// and the release ends it (WM_EXITSIZEMOVE). Before each proposal the window is asked
// for its smallest size (WM_GETMINMAXINFO, LPARAM: MINMAXINFO*): a positive
// ptMinTrackSize keeps the dragged edges from making the window smaller.
#pragma once

#include "platform/win/windows/Messages.h"

namespace plat::win {
constexpr UINT WM_SIZING = 0x0214, WM_ENTERSIZEMOVE = 0x0231, WM_EXITSIZEMOVE = 0x0232;
constexpr int WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5, WMSZ_BOTTOM = 6,
              WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8;
struct MINMAXINFO {
    POINT ptReserved{}, ptMaxSize{}, ptMaxPosition{}, ptMinTrackSize{}, ptMaxTrackSize{};
};
}  // namespace plat::win
