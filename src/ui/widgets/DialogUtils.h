// Small helpers for dialog items and list controls: the product name in an item's
// text, an item's rectangle in its dialog, the list item under the cursor and the
// first column of a list control.
#pragma once

#include "platform/win/windows/Window.h"

// Replaces the first "%v" of the item's text (or, without one, the first "Qorvane")
// by the product name and sets the text back; 0 when the dialog or item is missing.
int SetDlgItemProductText(plat::win::HWND dialog, int id);
// The item's window rectangle in the client coordinates of `window`; 0 when the
// window, the item or the rectangle is missing.
int GetDlgItemRectInClient(plat::win::HWND window, int id, plat::win::RECT* out);
// The index of the list item under the position of the last message, or -1; only the
// visible items are tested. With `where` the position in the list's client coordinates.
int HitTestListCtrlAtCursor(plat::win::HWND dialog, int listId, plat::win::POINT* where);
// Inserts the list control's first column: empty caption, left-aligned, `width` wide.
void SetupListColumn(plat::win::HWND dialog, int listId, int width);
// Widens a combo box's drop-down list to its longest entry (in the box's font).
void FitComboDropWidth(plat::win::HWND combo);
