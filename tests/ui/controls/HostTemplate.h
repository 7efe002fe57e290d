// The dialog the control tests put their controls on: a visible captioned popup
// "Host" at (40, 40), its size and items in pixels.
#pragma once

#include <vector>

#include "platform/win/dialogs/Dialog.h"

namespace qortest {

inline plat::win::DialogTemplate HostTemplate(const std::vector<plat::win::DialogItem>& items, int cx, int cy) {
    namespace pw = plat::win;
    pw::DialogTemplate t;
    t.style = pw::WS_POPUP | pw::WS_CAPTION | pw::WS_VISIBLE;
    t.pixelUnits = true;
    t.x = 40;
    t.y = 40;
    t.cx = static_cast<int16_t>(cx);
    t.cy = static_cast<int16_t>(cy);
    t.caption = "Host";
    t.items = items;
    return t;
}

}  // namespace qortest
