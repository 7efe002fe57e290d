// Dialog item and list control helpers on a dialog of the headless window layer.
#include <gtest/gtest.h>

#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "ui/widgets/DialogUtils.h"

using namespace plat::win;

namespace {
// Builds a small dialog from a template in memory and calls the item helpers on it with ids that
// exist, an id that does not (99) and null pointers. The list view in it then gets one column and
// three rows, so that simulated clicks can place the cursor for the hit test.
intptr_t Proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? 1 : 0; }

DialogItem Item(const char* cls, int id, uint32_t style, int x, int y, int w, int h, const char* text = "") {
    return MakeDialogItem(cls, id, text, style, x, y, w, h);
}
}  // namespace

TEST(DialogUtils, ProductTextItemRectanglesAndListHitTest) {
    Harness harness;
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    // With pixel units the item rectangles come back unscaled: the list placed at 10, 60 with size
    // 280 x 150 is expected at exactly those client coordinates.
    t.pixelUnits = true;
    t.x = 40;
    t.y = 30;
    t.cx = 320;
    t.cy = 240;
    t.caption = "Host";
    t.items = {Item("STATIC", 10, WS_VISIBLE, 10, 8, 280, 16, "About %v and %v"),
               Item("STATIC", 11, WS_VISIBLE, 10, 28, 280, 16, "Qorvane Audio"),
               Item(WC_LISTVIEW, 20, WS_VISIBLE | LVS_REPORT, 10, 60, 280, 150)};
    HWND d = CreateDialogIndirectParam(t, nullptr, &Proc, 0);
    ASSERT_NE(d, nullptr);
    harness.Pump();

    // Only the first placeholder (or the first own name) takes the product name.
    ASSERT_EQ(SetDlgItemProductText(d, 10), 1);
    EXPECT_EQ(GetWindowString(GetDlgItem(d, 10)), "About Qorvane and %v");
    ASSERT_EQ(SetDlgItemProductText(d, 11), 1);
    EXPECT_EQ(GetWindowString(GetDlgItem(d, 11)), "Qorvane Audio");
    EXPECT_EQ(SetDlgItemProductText(d, 99), 0);
    EXPECT_EQ(SetDlgItemProductText(nullptr, 10), 0);

    RECT r{};
    ASSERT_EQ(GetDlgItemRectInClient(d, 20, &r), 1);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right - r.left, 280);
    EXPECT_EQ(r.bottom - r.top, 150);
    EXPECT_EQ(GetDlgItemRectInClient(d, 99, &r), 0);
    EXPECT_EQ(GetDlgItemRectInClient(d, 20, nullptr), 0);

    SetupListColumn(d, 20, 200);
    HWND lv = GetDlgItem(d, 20);
    EXPECT_EQ(SendMessage(lv, LVM_GETCOLUMNCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessage(lv, LVM_GETCOLUMNWIDTH, 0, 0), 200);
    for (int i = 0; i < 3; ++i) {
        LVITEM it;
        it.iItem = i;
        it.text = "item";
        SendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
    }
    RECT row{};
    ASSERT_TRUE(SendMessage(lv, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row)));
    // The hit test takes no position, so the click is what puts the cursor over row 2. The point
    // handed back is in the list's own client coordinates, not the dialog's.
    harness.Click(harness.At(lv, 20, row.top + 2));
    POINT where{};
    EXPECT_EQ(HitTestListCtrlAtCursor(d, 20, &where), 2);
    EXPECT_EQ(where.x, 20);
    EXPECT_EQ(where.y, row.top + 2);
    harness.Click(harness.At(lv, 20, row.bottom + 40));  // below the last item
    // A miss gives -1, since 0 is a valid row index; the point argument may be null.
    EXPECT_EQ(HitTestListCtrlAtCursor(d, 20, nullptr), -1);
    DestroyWindow(d);
}
