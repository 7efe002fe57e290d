// Keeping a combo box's selection on an enabled item, and the object editor record.
#include <gtest/gtest.h>

#include "app/dialogs/ComboSelection.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"

using namespace plat::win;

TEST(ComboSelection, MovesADisabledSelectionForwardToAnEnabledItem) {
    Harness h;
    HWND parent = CreateWindowEx(0, WC_DIALOG, "", WS_POPUP, 0, 0, 200, 200, nullptr, 0);
    struct Case {
        const char* items;  // 'e' enabled, 'd' disabled
        int selected, start, wantResult, wantSelected;
    } cases[] = {
        {"edde", 1, 1, 1, 3},    // D selected
        {"edd", 1, 1, 0, 1},     // nothing after start; A is not considered
        {"edde", -1, 0, 0, -1},  // nothing selected: nothing gets selected
        {"edde", 0, 1, 0, 0},    // an enabled selection stays
        {"edde", 1, -1, 1, 0},   // start below 0: from the first item
        {"edde", 1, 9, 1, 0},    // start above the count: from the first item
        {"edde", 1, 4, 0, 1},    // start at the count: nothing tested
    };
    for (const Case& c : cases) {
        HWND combo = CreateWindowEx(0, "ComboBox", "", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 100, parent, 1);
        ASSERT_NE(combo, nullptr);
        for (const char* p = c.items; *p; ++p) {
            const int i = static_cast<int>(SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("item")));
            SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(i), *p == 'e' ? kComboItemEnabled | 7 : 7);
        }
        SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(c.selected), 0);
        EXPECT_EQ(EnsureEnabledComboSelection(combo, c.start), c.wantResult != 0) << c.items << " " << c.selected << " " << c.start;
        EXPECT_EQ(static_cast<int>(SendMessage(combo, CB_GETCURSEL, 0, 0)), c.wantSelected) << c.items << " " << c.start;
        DestroyWindow(combo);
    }
    EXPECT_FALSE(EnsureEnabledComboSelection(nullptr, 0));
    EXPECT_EQ(GetObjectEditor(), nullptr);
}
