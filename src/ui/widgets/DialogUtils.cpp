// Dialog item and list control helpers (see DialogUtils.h).
#include "ui/widgets/DialogUtils.h"

#include <algorithm>
#include <vector>

#include "engine/base/Messages.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/gfx/DC.h"

namespace pw = plat::win;

// Small helpers that work on dialog controls through window calls and messages: they replace
// placeholder text, find a control's place or the list row under the cursor, add a column and
// widen a combo's list. They keep no state between calls. Those that take a dialog and an id look
// the control up on each call and give up quietly, with 0, -1 or no effect, when it is missing;
// FitComboDropWidth takes the combo itself.
int SetDlgItemProductText(pw::HWND dialog, int id) {
    if (!dialog) return 0;
    pw::HWND item = pw::GetDlgItem(dialog, id);
    if (!item) return 0;
    // One byte more than the limit passed below, so a zero remains at the end even when the text
    // is cut.
    std::vector<char> text(2049, '\0');
    pw::GetWindowText(item, text.data(), 2048);
    return pw::SetDlgItemText(dialog, id, ReplaceProductPlaceholder(text.data()).c_str()) ? 1 : 0;
}

int GetDlgItemRectInClient(pw::HWND window, int id, pw::RECT* out) {
    if (!window || !out) return 0;
    pw::HWND item = pw::GetDlgItem(window, id);
    if (!item) return 0;
    pw::RECT r{};
    if (!pw::GetWindowRect(item, &r)) return 0;
    pw::POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    pw::ScreenToClient(window, &corners[0]);
    pw::ScreenToClient(window, &corners[1]);
    *out = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return 1;
}

int HitTestListCtrlAtCursor(pw::HWND dialog, int listId, pw::POINT* where) {
    pw::HWND list = dialog ? pw::GetDlgItem(dialog, listId) : nullptr;
    if (!list) return -1;
    // This is the cursor position at the last message, not the present one, so a mouse moved since
    // the click does not change the row.
    pw::POINT pt = pw::GetMessagePos();
    pw::ScreenToClient(list, &pt);
    const int count = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
    const int top = static_cast<int>(pw::SendMessage(list, pw::LVM_GETTOPINDEX, 0, 0));
    const int page = static_cast<int>(pw::SendMessage(list, pw::LVM_GETCOUNTPERPAGE, 0, 0));
    // top + page takes in a partly shown last row: top 10, page 5 and 12 items give min(15, 11) =
    // 11. An empty list gives -1, and the loop does not run.
    const int last = std::min(top + page, count - 1);
    for (int i = std::max(0, top); i <= last; ++i) {
        // In Win32, LVM_GETITEMRECT reads the wanted part from the left field; zero asks for the
        // bounds of the whole item.
        pw::RECT r{};
        if (!pw::SendMessage(list, pw::LVM_GETITEMRECT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(&r)))
            continue;
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
            if (where) *where = pt;
            return i;
        }
    }
    return -1;
}

void SetupListColumn(pw::HWND dialog, int listId, int width) {
    pw::HWND list = dialog ? pw::GetDlgItem(dialog, listId) : nullptr;
    if (!list) return;
    pw::LVCOLUMN column;
    column.text = "";
    column.cx = width;
    column.fmt = pw::LVCFMT_LEFT;
    pw::SendMessage(list, pw::LVM_INSERTCOLUMN, 0, reinterpret_cast<pw::LPARAM>(&column));
}

void FitComboDropWidth(pw::HWND combo) {
    int n = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
    int32_t widest = 0;
    plat::gfx::DC dc;
    dc.SelectObject(static_cast<plat::gfx::HFONT>(pw::SendMessage(combo, pw::WM_GETFONT, 0, 0)
                                                      ? reinterpret_cast<plat::gfx::HFONT>(pw::SendMessage(combo, pw::WM_GETFONT, 0, 0))
                                                      : static_cast<plat::gfx::HFONT>(plat::gfx::GetStockObject(plat::gfx::ANSI_VAR_FONT))));
    for (int i = 0; i < n; ++i) {
        int len = static_cast<int>(pw::SendMessage(combo, pw::CB_GETLBTEXTLEN, static_cast<pw::WPARAM>(i), 0));
        // The extra character holds the terminator that CB_GETLBTEXT writes; the resize below
        // drops it again, so it is not measured.
        std::string t(static_cast<size_t>(std::max(len, 0)) + 1, '\0');
        pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(t.data()));
        t.resize(static_cast<size_t>(std::max(len, 0)));
        widest = std::max(widest, dc.GetTextExtent(t).cx);
    }
    // The scroll bar and both edges take room from the text: a widest text of 120 with a bar of 17
    // and edges of 2 gives 141.
    pw::SendMessage(combo, pw::CB_SETDROPPEDWIDTH,
                    static_cast<pw::WPARAM>(widest + pw::GetSystemMetrics(pw::SM_CXVSCROLL) + 2 * pw::GetSystemMetrics(pw::SM_CXEDGE)), 0);
}
