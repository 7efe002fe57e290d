// Internal to the window layer: the list-box state that the combo box shares
// with its drop-down list.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/controls/ControlsInternal.h"

namespace plat::win::detail {

struct ListItem {
    std::string text;
    uintptr_t data = 0;
    bool selected = false;
    int32_t height = 13;
};

struct ListState : ControlState {
    std::vector<ListItem> items;
    int cur = -1;    // single selection
    int caret = 0;   // focus item (multiple and extended selection)
    int anchor = 0;  // extended selection
    int top = 0;
    int32_t itemHeight = 0;  // 0: the font's line height
    std::vector<int32_t> tabStops;  // dialog units
    bool barShown = false;
    bool tracking = false;
    // The drop-down list of a combo box: its combo box and the combo's styles.
    HWND combo = nullptr;
    uint32_t comboStyle = 0;
    bool comboSort = false;
};

// Messages from a drop-down list to its combo box.
constexpr UINT kComboListNotify = WM_USER + 0x3A0;  // wParam: LBN_ code
constexpr UINT kComboListMouse = WM_USER + 0x3A1;   // wParam: mouse message, lParam: list client point

ListState* ListOf(HWND list);
RECT ListItemArea(HWND list);
RECT ListItemRect(HWND list, int index);
int ListItemAt(HWND list, POINT p, bool* outside);
int32_t ListItemHeight(HWND list, int index);
int ListVisibleCount(HWND list);
void ListEnsureVisible(HWND list, int index);
void ListUpdateScroll(HWND list);
// Selection by the user; notifies LBN_SELCHANGE when it changed.
void ListUserSelect(HWND list, int index, bool shift, bool ctrl, bool toggle);

}  // namespace plat::win::detail
