// Choosing from a popup menu while it tracks, as the user does: the pointer moved
// onto the item, the button pressed and released there.
#pragma once

#include <gtest/gtest.h>

#include "platform/win/windows/Backend.h"
#include "platform/win/frame/Menu.h"

namespace qortest {

// The position of the item with command `id` in the menu; -1 without one (and for 0).
inline int PositionOfCommand(plat::win::HMENU m, uint32_t id) {
    int position = -1;
    for (int i = 0; i < plat::win::GetMenuItemCount(m); ++i)
        if (id && plat::win::GetMenuItemID(m, i) == id) position = i;
    return position;
}

// The pointer presses and releases on item `position` of the tracked popup menu; a
// missing item fails the test.
inline void PickTrackedMenuItem(int position) {
    namespace pw = plat::win;
    pw::RECT r{};
    ASSERT_TRUE(pw::GetTrackedMenuItemRect(position, &r));
    const pw::POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    pw::input::MouseMove(p);
    pw::input::MouseButton(p, 0, true);
    pw::input::MouseButton(p, 0, false);
}

}  // namespace qortest
