/*
 * Wraps a tree-list control and ties each of its rows to an item object: the row's data holds the
 * item pointer, and the item keeps the row's handle. Navigation, selection and hit testing go from
 * item to handle, ask the control, and come back through ItemOf. The columns live in two places,
 * the live header and three comma-separated strings; CollectColumns copies header to strings and
 * RebuildColumns strings to header, so they outlast a view mode that has no header.
 * RefreshPartRects keeps the rectangles that scrolling and row positions rely on. Create has to
 * come before any work on rows, as the methods return early or give an empty result without a
 * control.
 */
#include "ui/lists/BKTLCView.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/os/files/Profile.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;
using pw::RECT;

// Read at the moment an item sends or posts, so a new value takes effect for every item at its
// next message.
plat::win::UINT g_ownerMessage = 1025;

// ---- Icons ----

CImageList::~CImageList() {
    // The list owns its icons. The view only borrows pointers to them, so a list given to
    // SetExpandIcons or SetCheckIcons has to outlive that use.
    for (auto* i : icons_) gfx::DeleteObject(i);
}

// Icons are numbered by the order of successful calls. A failed load adds nothing, so the icons
// added after it sit one index lower than planned.
bool CImageList::AddResourceIcon(int id, int cx, int cy) {
    pw::HICON icon = pw::LoadImage(id, pw::IMAGE_ICON, cx, cy, pw::LR_DEFAULTCOLOR);
    if (!icon) return false;
    icons_.push_back(icon);
    return true;
}

// Reads the size from the icon's own surface; a null icon counts as 0 by 0.
pw::SIZE IconSize(pw::HICON icon) {
    if (!icon) return pw::SIZE{0, 0};
    return pw::SIZE{icon->surface.Width(), icon->surface.Height()};
}

// ---- Items ----

int CBKTLCViewItem::DrawColumnText(pw::HDC dc, RECT* r, int columnKey) {
    const unsigned format = GetColumnFormat(columnKey);
    const std::string s = GetColumnText(columnKey);
    // An empty cell draws nothing and returns 0, so the caller can tell it from a drawn one.
    if (s.empty()) return 0;
    // DT_NOPREFIX keeps an ampersand in the text as a plain character instead of an underline mark
    // for the next one.
    dc->DrawText(s, r, format | gfx::DT_NOPREFIX);
    return 1;
}

// Waits for the owner's answer. An item without an owner gives 0, which looks the same as an owner
// that answered 0.
pw::LRESULT CBKTLCViewItem::SendToOwner(pw::WPARAM w, pw::LPARAM l) {
    return owner ? pw::SendMessage(owner, g_ownerMessage, w, l) : 0;
}

// Returns as soon as the message is queued, so a pointer passed in w or l has to stay valid until
// the owner handles it.
bool CBKTLCViewItem::PostToOwner(pw::WPARAM w, pw::LPARAM l) {
    return owner ? pw::PostMessage(owner, g_ownerMessage, w, l) : false;
}

// ---- View ----

CBKTLCView::CBKTLCView() = default;

CBKTLCView::~CBKTLCView() {
    Destroy();
    // The fonts go after Destroy has dropped the control, because the header may have been given
    // headerFontObj through WM_SETFONT.
    if (font) gfx::DeleteObject(font);
    if (headerFontObj) gfx::DeleteObject(headerFontObj);
    for (auto& m : checkIcons) m[0] = m[1] = nullptr;
    expandIcons[0] = expandIcons[1] = nullptr;  // the image list owns them
}

// Gives null for a missing control, a null handle, and a row whose data was cleared before its
// deletion.
CBKTLCViewItem* CBKTLCView::ItemOf(HTLITEM h) {
    return control && h ? static_cast<CBKTLCViewItem*>(control->GetItemData(h)) : nullptr;
}

// Returns 0 for success. A result of 1 means either that no control was made, or that one of the
// two colour calls gave a negative value, in which case the control stays in place.
int CBKTLCView::Create(pw::HWND parentWnd, int l, int t, int r, int b) {
    parent = parentWnd;
    controlRect = RECT{l, t, r, b};
    style = 0xF28007;
    // First estimates of the parts, in the parent's coordinates. For a control of 0, 0, 200, 100
    // the items get 3, 20, 180, 80 and the vertical bar 182, 2, 198, 98. itemsDefault keeps this
    // estimate, and PageMoveFocus takes its page height from it, here 60.
    itemsDefault = RECT{l + 3, t + 2 + 18, r - 2 - 18, b - 2 - 18};
    vScrollRect = RECT{r - 2 - 16, t + 2, r - 2, b - 2};
    hScrollRect = RECT{l + 2, b - 2 - 16, r - 2, b - 2};
    headerRect = RECT{l + 2, t + 2, r - 2 - 17, t + 2 + 18};
    style |= 0x100 | 0x400;  // vertical bar and header; the control has no horizontal bar
    tileIconBox = RECT{0, 0, 92, 92};
    itemHeight = 17;
    RecalcTileLayout();
    textColor = gfx::GetSysColor(gfx::COLOR_WINDOWTEXT);
    bkColor = gfx::GetSysColor(gfx::COLOR_WINDOW);
    grayColor = gfx::GetSysColor(gfx::COLOR_GRAYTEXT);
    highlightColor = gfx::GetSysColor(gfx::COLOR_HIGHLIGHT);
    highlightTextColor = gfx::GetSysColor(gfx::COLOR_HIGHLIGHTTEXT);
    inactiveHighlightColor = gfx::GetSysColor(gfx::COLOR_GRAYTEXT);
    headerMask = 3;
    control = std::make_unique<CBKTreeListCtrl>();
    if (!control->Create(parentWnd, controlRect, 0)) {
        // A control that failed to create is dropped at once, because the other methods take a
        // non-null pointer to mean a working control.
        control.reset();
        return 1;
    }
    SetViewMode(3);
    control->SetIndent(15);
    control->SetItemHeight(17);
    const int c1 = control->SetTextColor(textColor);
    const int c2 = control->SetBkColor(bkColor);
    gfx::LOGFONT lf{};
    // A negative height asks for the character height rather than the cell height; SetFont stores
    // it as 16.
    lf.lfHeight = -16;
    lf.lfWeight = 400;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Arial");
    SetFont(&lf);
    // Runs the mode a second time now that the font is set, so the part rectangles are read again
    // with it in place.
    SetViewMode(viewMode);
    return c1 < 0 || c2 < 0 ? 1 : 0;
}

void CBKTLCView::Destroy() {
    if (!control) return;
    // Saves the columns while the header still exists. The strings survive, and a later Create
    // fills its new header from them.
    CollectColumns();
    // Has to run before the control is dropped: the item objects are reached through the control's
    // rows.
    DeleteAllItems();
    control.reset();
    header = nullptr;
    parent = nullptr;
    controlRect = RECT{};
}

int CBKTLCView::SetNotifyWindow(pw::UINT message, pw::HWND hwnd) {
    if (!control) return 0;
    control->SetNotify(message, hwnd);
    return 1;
}

// Refreshes the cached rectangles from the control. Call it after anything that moves or resizes
// the parts.
void CBKTLCView::RefreshPartRects() {
    if (!control) return;
    RECT whole{};
    control->GetPartRect(1, &whole);
    RECT w{};
    pw::GetWindowRect(control->Handle(), &w);
    pw::POINT o{w.left, w.top};
    pw::ScreenToClient(parent, &o);
    controlRect = RECT{o.x, o.y, o.x + whole.right - whole.left, o.y + whole.bottom - whole.top};
    // The header and bar rectangles are renewed only while their style bit is on; otherwise the
    // old values stay.
    if (style & TLS_HEADER) control->GetPartRect(6, &headerRect);
    if (style & TLS_VSCROLL) control->GetPartRect(4, &vScrollRect);
    control->GetPartRect(0x80000003u, &itemsRect);
    // Only itemsRect is shifted to the control's own origin. With the control at 10, 20 in its
    // parent, a corner at 12, 40 becomes 2, 20. GetItemRect adds this corner to each row.
    gfx::OffsetRect(&itemsRect, -o.x, -o.y);
}

// Modes 2 and 3 have a header, modes 1 and 3 carry the 0x10000 bit, and mode 4 shows tiles. A
// value outside 0 to 4 becomes 0. Without a control only the number is stored.
void CBKTLCView::SetViewMode(int mode) {
    if (mode < 0 || mode > 4) mode = 0;
    viewMode = mode;
    if (!control) return;
    // Has to come before the header pointer is cleared, or widths changed in the live header would
    // be lost with it.
    CollectColumns();
    // Stays null in the modes without a header, which turns the column methods into calls that do
    // nothing.
    header = nullptr;
    switch (mode) {
        case 0:
        case 1:
            style &= ~TLS_HEADER;
            style = mode == 1 ? (style | 0x10000) : (style & ~0x10000u);
            control->SetStyle(style);
            control->SetTileMode(0);
            break;
        case 2:
        case 3:
            control->SetTileMode(0);
            style |= TLS_HEADER;
            style = mode == 3 ? (style | 0x10000) : (style & ~0x10000u);
            control->SetStyle(style);
            // Fetched after the style with TLS_HEADER has been set. RebuildColumns needs this
            // pointer and returns at once without it.
            header = control->GetHeader();
            RebuildColumns();
            break;
        default:
            style &= ~TLS_HEADER;
            control->SetStyle(style);
            control->SetTileMode(1);
            control->SetTileSize(tileRect.right - tileRect.left, tileRect.bottom - tileRect.top);
            break;
    }
    RefreshPartRects();
    pw::InvalidateRect(control->Handle(), nullptr, true);
}

// Makes two fonts from one description: the view keeps the first and the control gets the second,
// so deleting the view's font does not touch the one the control uses. A null description changes
// nothing.
void CBKTLCView::SetFont(const gfx::LOGFONT* lf) {
    if (!lf) return;
    if (font) gfx::DeleteObject(font);
    font = gfx::CreateFontIndirect(lf);
    // lfHeight may be negative, so the size is stored without its sign: -16 gives 16.
    fontHeight = std::abs(lf->lfHeight);
    if (control) control->SetFont(gfx::CreateFontIndirect(lf));
}

// Works without a header too: the font is then stored and made, but not sent.
void CBKTLCView::SetHeaderFont(const gfx::LOGFONT* lf) {
    if (!lf) return;
    headerFont = *lf;
    headerMask |= 0x100;
    if (headerFontObj) {
        // A window goes on using the font handle it was given, so the header is taken off the old
        // font before that font is deleted.
        if (control && control->GetHeader()) pw::SendMessage(control->GetHeader(), pw::WM_SETFONT, 0, 0);
        gfx::DeleteObject(headerFontObj);
    }
    headerFontObj = gfx::CreateFontIndirect(lf);
    if (control && (style & TLS_HEADER) && control->GetHeader())
        pw::SendMessage(control->GetHeader(), pw::WM_SETFONT, reinterpret_cast<pw::WPARAM>(headerFontObj), 1);
}

void CBKTLCView::SetActive(int on) {
    if (on == active) return;
    active = on;
    if (!control) return;
    // Only selected rows are redrawn, since the change of state concerns how the selection looks.
    for (HTLITEM h = control->GetFirstSelectedItem(); h; h = control->GetNextSelectedItem(h)) control->RedrawItem(h);
}

// Needs a list with at least two icons; with fewer, the call acts as switching the icons off.
void CBKTLCView::SetExpandIcons(int enable, CImageList* images) {
    if (enable && images && images->GetImageCount() >= 2) {
        expandIcons[0] = images->GetIcon(0);
        expandIcons[1] = images->GetIcon(1);
        style |= 0x838;
        const pw::SIZE s = IconSize(expandIcons[0]);
        // The indent grows to fit the icon with two pixels to spare, but it does not shrink. An
        // indent of 15 with an icon 16 wide becomes 18, and the icon then spans 1 to 17.
        if (indent < s.cx + 2) indent = s.cx + 2;
        expandIconRect = RECT{(indent - s.cx) / 2, 0, (indent - s.cx) / 2 + s.cx, s.cy};
        if (control) control->SetIndent(indent);
    } else {
        // Takes away the same bits that switching on adds. A widened indent stays as it is.
        style &= ~0x838u;
        expandIcons[0] = expandIcons[1] = nullptr;
    }
    // The changed style reaches the control only through SetViewMode, which passes it on with
    // SetStyle.
    SetViewMode(viewMode);
}

// The first call that switches the icons on fills all five view modes; while they are on, a
// further call changes only the given mode. Switching off resets every mode.
void CBKTLCView::SetCheckIcons(int enable, CImageList* images, int mode, int x, int y, int align) {
    if (enable && images && images->GetImageCount() >= 2) {
        const pw::SIZE s = IconSize(images->GetIcon(0));
        const RECT icon{0, 0, s.cx, s.cy};
        const pw::POINT a = AnchorPoint(icon, align);
        // The rectangle is stored relative to the row's anchor point. A 16 by 16 icon with align
        // 1, x 4 and y 0 has its anchor at 0, 8 and is stored as 4, -8, 20, 8. On a row of 0, 0,
        // 200, 17, whose anchor is also 0, 8, it lands on 4, 0, 20, 16, which is how
        // HitTestCheckIcon places it.
        const RECT placed{x - a.x, y - a.y, x - a.x + s.cx, y - a.y + s.cy};
        for (int m = 0; m < 5; ++m) {
            if (checkIconsOn && m != mode) continue;
            checkIcons[m][0] = images->GetIcon(0);
            checkIcons[m][1] = images->GetIcon(1);
            checkIconRect[m] = placed;
            checkIconAlign[m] = align;
        }
        checkIconsOn = 1;
    } else {
        for (int m = 0; m < 5; ++m) {
            checkIcons[m][0] = checkIcons[m][1] = nullptr;
            checkIconRect[m] = RECT{};
            checkIconAlign[m] = 6;
        }
        checkIconsOn = 0;
    }
    if (control) pw::InvalidateRect(control->Handle(), nullptr, false);
}

// Switching off holds back both the control's layout and this class's RedrawItem. Switching on
// repaints the whole control, to show what was held back.
void CBKTLCView::SetRedraw(int on) {
    redrawEnabled = on;
    if (control) control->SetLayoutSuspended(!on);
    if (on && control) pw::InvalidateRect(control->Handle(), nullptr, false);
}

void CBKTLCView::RecalcLayout() {
    if (!control) return;
    RefreshPartRects();
    pw::InvalidateRect(control->Handle(), nullptr, true);
}

// ---- Items ----

bool CBKTLCView::AddRootItem(CBKTLCViewItem* item) {
    if (!control || !item) return false;
    // The row keeps the pointer itself, and DestroyTree later deletes it, so the item has to come
    // from new. If the insertion fails, the handle is null and the item stays with the caller.
    item->handle = control->InsertItem(item->text.c_str(), item, kTLRoot, kTLLast);
    return item->handle != nullptr;
}

// Without a next item the new row goes last under its parent, and without a parent it goes to the
// top level.
bool CBKTLCView::InsertItemBefore(CBKTLCViewItem* item, CBKTLCViewItem* parentItem, CBKTLCViewItem* next) {
    if (!control || !item) return false;
    HTLITEM p = parentItem ? parentItem->handle : kTLRoot;
    HTLITEM after = kTLLast;
    if (next && next->handle) {
        // The control places a row after another one, so "before next" becomes "after the sibling
        // before next". Among A, B, C, a row before C goes after B, and a row before A goes first.
        HTLITEM prev = control->GetPrevSiblingItem(next->handle);
        after = prev ? prev : kTLFirst;
    }
    // An item that still has a handle was taken out by RemoveItem with keepHandle. Its old row is
    // linked back in and no second one is made.
    if (item->handle) {
        control->LinkItem(item->handle, p, after);
        return true;
    }
    item->handle = control->InsertItem(item->text.c_str(), item, p, after);
    return item->handle != nullptr;
}

// The position counts rows through the whole tree, children included, as GetItemByIndex does.
// Position 3 goes after the row with index 2, zero or less goes first, and a position past the end
// goes last.
bool CBKTLCView::InsertItemAt(CBKTLCViewItem* item, CBKTLCViewItem* parentItem, int position) {
    if (!control || !item) return false;
    HTLITEM p = parentItem ? parentItem->handle : kTLRoot;
    HTLITEM after = kTLFirst;
    if (position > 0) {
        CBKTLCViewItem* a = GetItemByIndex(position - 1);
        after = a ? a->handle : kTLLast;
    }
    item->handle = control->InsertItem(item->text.c_str(), item, p, after);
    return item->handle != nullptr;
}

// Takes the row out but does not delete the item object, unlike DeleteItem. With keepHandle the
// row stays alive for InsertItemBefore to link in again.
void CBKTLCView::RemoveItem(CBKTLCViewItem* item, int keepHandle) {
    if (!control || !item || !item->handle) return;
    if (keepHandle) {
        control->UnlinkItem(item->handle);
    } else {
        if (focusItem == item->handle) focusItem = nullptr;
        // Cleared before the deletion, so a lookup of this row while it is being deleted finds no
        // item.
        control->SetItemData(item->handle, nullptr);
        control->DeleteItem(item->handle);
        item->handle = nullptr;
    }
}

// Deletes a row, everything below it and the item objects, children first. It does not check the
// control, so the callers have to.
void CBKTLCView::DestroyTree(HTLITEM h) {
    for (HTLITEM c = control->GetChildItem(h); c;) {
        // The next sibling is read first, because the handle c is no longer valid after the
        // recursive call.
        HTLITEM next = control->GetNextSiblingItem(c);
        DestroyTree(c);
        c = next;
    }
    CBKTLCViewItem* item = ItemOf(h);
    // The view's own references to the row are dropped here, so neither the focus nor a drop mark
    // keeps a handle that is gone.
    if (focusItem == h) focusItem = nullptr;
    if (dropBefore == h) dropBefore = nullptr;
    if (dropAfter == h) dropAfter = nullptr;
    if (item) {
        dropTargets.erase(std::remove(dropTargets.begin(), dropTargets.end(), item), dropTargets.end());
        item->handle = nullptr;
    }
    control->SetItemData(h, nullptr);
    control->DeleteItem(h);
    // Last step, once neither the row nor the drop target list refers to the object any more.
    delete item;
}

// Deletes the item object as well, so the caller's pointer is invalid afterwards.
void CBKTLCView::DeleteItem(CBKTLCViewItem* item) {
    if (!control || !item || !item->handle) return;
    DestroyTree(item->handle);
}

// Deletes what lies below the item; the item and its row stay.
void CBKTLCView::DeleteChildren(CBKTLCViewItem* item) {
    if (!control || !item || !item->handle) return;
    for (HTLITEM c = control->GetChildItem(item->handle); c;) {
        HTLITEM next = control->GetNextSiblingItem(c);
        DestroyTree(c);
        c = next;
    }
    pw::InvalidateRect(control->Handle(), nullptr, false);
}

void CBKTLCView::DeleteAllItems() {
    if (!control) return;
    // One layout at the end, not one per item.
    const bool suspended = control->LayoutSuspended();
    control->SetLayoutSuspended(true);
    for (HTLITEM c = control->GetRootItem(); c;) {
        HTLITEM next = control->GetNextSiblingItem(c);
        DestroyTree(c);
        c = next;
    }
    control->DeleteAllItems();
    // Puts back the earlier state instead of switching layout on, so a caller that had already
    // suspended it through SetRedraw keeps it suspended.
    control->SetLayoutSuspended(suspended);
    focusItem = dropBefore = dropAfter = nullptr;
    dropTargets.clear();
}

// Empties the control but leaves the item objects alive with null handles, so whoever holds them
// still has to delete them. DeleteAllItems deletes them too.
void CBKTLCView::ClearItems() {
    if (!control) return;
    for (HTLITEM h = control->GetRootItem(); h;) {
        if (CBKTLCViewItem* i = ItemOf(h)) i->handle = nullptr;
        HTLITEM next = control->GetChildItem(h);
        if (!next) {
            // No child, so climb until some ancestor, starting with the row itself, has a next
            // sibling. The walk uses handles, because GetNextItem would refuse an item whose
            // handle was just cleared.
            for (HTLITEM p = h; p && !next; p = control->GetParentItem(p)) next = control->GetNextSiblingItem(p);
        }
        h = next;
    }
    control->DeleteAllItems();
    focusItem = dropBefore = dropAfter = nullptr;
    dropTargets.clear();
}

void CBKTLCView::DeleteSelectedItems() {
    if (!control) return;
    CBKTLCViewItem* follow = nullptr;
    std::vector<CBKTLCViewItem*> doomed;
    // The selection is gathered before the first deletion, since deleting rows would disturb the
    // walk over it.
    for (CBKTLCViewItem* i = GetFirstSelectedItem(); i; i = GetNextSelectedItem(i)) doomed.push_back(i);
    if (doomed.empty()) return;
    // Looks for the row to select afterwards, starting behind the last selected one. If A is
    // selected, has a child A1 and is followed by B, this gives A1 first; the climb through the
    // parents then finds A and moves on to B.
    follow = GetNextItem(doomed.back(), 1);
    while (follow && std::find(doomed.begin(), doomed.end(), follow) != doomed.end()) follow = GetNextItem(follow, 1);
    // A following item inside a deleted subtree goes with it.
    for (CBKTLCViewItem* p = follow; p; p = GetParentItem(p))
        if (std::find(doomed.begin(), doomed.end(), p) != doomed.end()) follow = GetNextItem(p, 0);
    for (auto* d : doomed)
        if (d->handle) DeleteItem(d);
    // With no row left behind the deleted ones, the first top-level row is selected; in an emptied
    // list there is nothing to select.
    if (follow && follow->handle) {
        SelectItem(follow, 1, 0);
        EnsureVisible(follow);
    } else if (CBKTLCViewItem* first = GetChildItem(nullptr)) {
        SelectItem(first, 1, 0);
    }
}

// A null item stands for the root, so this also gives the first top-level row, where the full
// walks begin.
CBKTLCViewItem* CBKTLCView::GetChildItem(CBKTLCViewItem* item) {
    if (!control) return nullptr;
    return ItemOf(control->GetChildItem(item ? item->handle : kTLRoot));
}

// With deep set, steps through the tree in display order whether or not rows are expanded: first
// child, else next sibling, else the next sibling of the nearest ancestor that has one. Without
// it, only siblings count.
CBKTLCViewItem* CBKTLCView::GetNextItem(CBKTLCViewItem* item, int deep) {
    if (!control || !item || !item->handle) return nullptr;
    HTLITEM h = item->handle;
    if (!deep) return ItemOf(control->GetNextSiblingItem(h));
    if (HTLITEM c = control->GetChildItem(h)) return ItemOf(c);
    for (HTLITEM p = h; p; p = control->GetParentItem(p))
        if (HTLITEM n = control->GetNextSiblingItem(p)) return ItemOf(n);
    return nullptr;
}

// The reverse of GetNextItem. With deep set, the row before this one is the last descendant of its
// previous sibling, or the parent when there is no such sibling.
CBKTLCViewItem* CBKTLCView::GetPrevItem(CBKTLCViewItem* item, int deep) {
    if (!control || !item || !item->handle) return nullptr;
    HTLITEM h = item->handle;
    HTLITEM prev = control->GetPrevSiblingItem(h);
    if (!deep) return ItemOf(prev);
    if (!prev) return ItemOf(control->GetParentItem(h));
    // Goes down a level at a time, taking the last child each time, until a row has no children.
    for (HTLITEM c = control->GetChildItem(prev); c; c = control->GetChildItem(prev)) {
        prev = c;
        while (HTLITEM n = control->GetNextSiblingItem(prev)) prev = n;
    }
    return ItemOf(prev);
}

CBKTLCViewItem* CBKTLCView::GetParentItem(CBKTLCViewItem* item) {
    return control && item && item->handle ? ItemOf(control->GetParentItem(item->handle)) : nullptr;
}
CBKTLCViewItem* CBKTLCView::GetFirstVisibleItem() { return control ? ItemOf(control->GetFirstVisibleItem()) : nullptr; }
CBKTLCViewItem* CBKTLCView::GetNextVisibleItem(CBKTLCViewItem* item) {
    return control && item ? ItemOf(control->GetNextVisibleItem(item->handle)) : nullptr;
}
CBKTLCViewItem* CBKTLCView::GetPrevVisibleItem(CBKTLCViewItem* item) {
    return control && item ? ItemOf(control->GetPrevVisibleItem(item->handle)) : nullptr;
}

// Counts from 0 over the deep walk, collapsed rows included. A negative index gives the first row,
// one past the end null. Every call walks from the top.
CBKTLCViewItem* CBKTLCView::GetItemByIndex(int n) {
    CBKTLCViewItem* i = GetChildItem(nullptr);
    for (int k = 0; i && k < n; ++k) i = GetNextItem(i, 1);
    return i;
}

// The counterpart of GetItemByIndex. An item that is not in the tree also gives 0, the same as the
// first row.
int CBKTLCView::GetItemIndex(CBKTLCViewItem* item) {
    int n = 0;
    for (CBKTLCViewItem* i = GetChildItem(nullptr); i; i = GetNextItem(i, 1), ++n)
        if (i == item) return n;
    return 0;
}

// Finds the last row on show: it goes down only into expanded rows, while the deep walks also
// enter collapsed ones.
CBKTLCViewItem* CBKTLCView::GetLastItem() {
    if (!control) return nullptr;
    HTLITEM h = control->GetRootItem();
    if (!h) return nullptr;
    for (;;) {
        while (HTLITEM n = control->GetNextSiblingItem(h)) h = n;
        if (!(control->GetItemState(h) & TLIS_EXPANDED) || !control->GetChildItem(h)) break;
        h = control->GetChildItem(h);
    }
    return ItemOf(h);
}

// Counts the rows that fit completely, from the first visible one. With a room of 100 and rows of
// 17, five rows use 85 and the sixth would reach 102, so the result is 5. Without a control it is
// -1.
int CBKTLCView::GetVisibleCount() {
    if (!control) return -1;
    int n = 0, used = 0;
    const int room = itemsRect.bottom - itemsRect.top;
    for (CBKTLCViewItem* i = GetFirstVisibleItem(); i; i = GetNextVisibleItem(i)) {
        RECT r{};
        GetItemRect(i, &r);
        used += r.bottom - r.top;
        if (used > room) break;
        ++n;
    }
    return n;
}

CBKTLCViewItem* CBKTLCView::GetFirstSelectedItem() { return control ? ItemOf(control->GetFirstSelectedItem()) : nullptr; }
CBKTLCViewItem* CBKTLCView::GetNextSelectedItem(CBKTLCViewItem* item) {
    return control && item ? ItemOf(control->GetNextSelectedItem(item->handle)) : nullptr;
}

CBKTLCViewItem* CBKTLCView::GetFocusItem() {
    if (!control) return nullptr;
    // The focus follows the selection; with nothing selected it may rest on a row alone.
    if (focusItem && !(control->GetItemState(focusItem) & TLIS_SELECTED))
        if (HTLITEM selected = control->GetFirstSelectedItem()) focusItem = selected;
    // Asking can change focusItem: the lines above move it to the first selected row when the
    // stored one is no longer selected.
    return ItemOf(focusItem);
}

int CBKTLCView::GetFocusIndex() {
    CBKTLCViewItem* f = GetFocusItem();
    return f ? GetItemIndex(f) : -1;
}

CBKTLCViewItem* CBKTLCView::HitTestItem(int x, int y) { return control ? ItemOf(control->HitTest(x, y, 0)) : nullptr; }

// Takes a screen point and returns 6 for the header, 4 for the vertical bar, 2 for the rest of the
// control and 0 outside. Header and bar are asked first, because they lie inside the whole area
// tested last.
int CBKTLCView::HitTestPart(pw::POINT screen) {
    if (!control) return 0;
    pw::POINT p = screen;
    pw::ScreenToClient(parent, &p);
    auto in = [&](uint32_t code) {
        RECT r{};
        return control->GetPartRect(code, &r) && gfx::PtInRect(&r, p);
    };
    if ((style & TLS_HEADER) && in(6)) return 6;
    if ((style & TLS_VSCROLL) && in(4)) return 4;
    if (in(1)) {
        RECT w{};
        pw::GetWindowRect(control->Handle(), &w);
        if (gfx::PtInRect(&w, screen)) return 2;
    }
    return 0;
}

// Values 0 to 2 run down the left edge, 3 to 5 down the right edge, and 6 is the centre; any other
// value means the top left corner.
pw::POINT AnchorPoint(const RECT& r, int align) {
    const int32_t mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
    switch (align) {
        case 1: return {r.left, my};
        case 2: return {r.left, r.bottom};
        case 3: return {r.right, r.top};
        case 4: return {r.right, my};
        case 5: return {r.right, r.bottom};
        case 6: return {mx, my};
        default: return {r.left, r.top};
    }
}

bool CBKTLCView::HitTestCheckIcon(CBKTLCViewItem* item, int x, int y) {
    if (!control || !item || !checkIconsOn || !item->HasCheckBox()) return false;
    RECT row{};
    if (!GetItemRect(item, &row)) return false;
    const int m = viewMode;
    // Outside tile mode a row is indented by its depth. With one parent, root lines on and an
    // indent of 18, the left edge moves by 36 before the anchor is taken.
    if (m != 4) {
        int depth = 0;
        for (CBKTLCViewItem* p = GetParentItem(item); p; p = GetParentItem(p)) ++depth;
        if (style & TLS_ROOTLINES) ++depth;
        row.left += depth * indent;
    }
    const pw::POINT a = AnchorPoint(row, checkIconAlign[m]);
    RECT icon = checkIconRect[m];
    gfx::OffsetRect(&icon, a.x, a.y);
    return x >= icon.left && x < icon.right && y >= icon.top && y < icon.bottom;
}

bool CBKTLCView::GetItemRect(CBKTLCViewItem* item, RECT* out) {
    if (!control || !item || !item->handle || !out) return false;
    if (!control->GetItemRect(item->handle, out, 0)) return false;
    // The control gives rows relative to the items area; adding its corner makes them relative to
    // the control. Callers that ignore the result start from a zeroed rectangle.
    gfx::OffsetRect(out, itemsRect.left, itemsRect.top);
    return true;
}

bool CBKTLCView::HasChildren(CBKTLCViewItem* item) {
    return control && item && control->ItemHasChildren(item->handle);
}
bool CBKTLCView::IsExpanded(CBKTLCViewItem* item) {
    return control && item && (control->GetItemState(item->handle) & TLIS_EXPANDED);
}
bool CBKTLCView::IsSelected(CBKTLCViewItem* item) {
    return control && item && (control->GetItemState(item->handle) & TLIS_SELECTED);
}
bool CBKTLCView::IsChecked(CBKTLCViewItem* item) {
    return control && item && (control->GetItemState(item->handle) & TLIS_CHECKED);
}

void CBKTLCView::ExpandItem(CBKTLCViewItem* item, int expand, int force) {
    if (!control) return;
    if (!item) {
        // Without an item, only a forced call is passed on, with a null row.
        if (force) control->Expand(nullptr, expand ? TLE_EXPAND : TLE_COLLAPSE, 1);
        return;
    }
    control->Expand(item->handle, expand ? TLE_EXPAND : TLE_COLLAPSE, force);
}

// Checked and unchecked are two separate state bits, so one is set and the other removed in the
// same call.
void CBKTLCView::SetChecked(CBKTLCViewItem* item, int flag) {
    if (!control || !item) return;
    if (flag) control->ModifyItemState(item->handle, TLIS_CHECKED, TLIS_UNCHECKED);
    else control->ModifyItemState(item->handle, TLIS_UNCHECKED, TLIS_CHECKED);
}

// Without add the new selection replaces the old one. A null item clears both selection and focus.
// The result is 0 in every case.
int CBKTLCView::SelectItem(CBKTLCViewItem* item, int select, int add) {
    if (!control) return 0;
    if (!item || !item->handle) {
        control->SelectOnly(nullptr);
        focusItem = nullptr;
        return 0;
    }
    if (add) {
        if (select) control->ModifyItemState(item->handle, TLIS_SELECTED, 0);
        else control->ModifyItemState(item->handle, 0, TLIS_SELECTED);
    } else {
        control->SelectOnly(item->handle);
        // Deselecting without add leaves nothing selected: the row is first made the only selected
        // one and then released.
        if (!select) control->ModifyItemState(item->handle, 0, TLIS_SELECTED);
    }
    if (select) focusItem = item->handle;
    else if (focusItem == item->handle) focusItem = control->GetFirstSelectedItem();
    return 0;
}

void CBKTLCView::SelectAll(int select) {
    if (!control) return;
    // This style bit decides whether nested rows take part; without it only the top-level rows
    // change.
    const bool deep = (style & 0x4) != 0;
    for (CBKTLCViewItem* i = GetChildItem(nullptr); i; i = deep ? GetNextItem(i, 1) : GetNextItem(i, 0))
        control->ModifyItemState(i->handle, select ? TLIS_SELECTED : 0, select ? 0 : TLIS_SELECTED);
    if (select) focusItem = control->GetRootItem();
}

CBKTLCViewItem* CBKTLCView::MoveSelection(int up, int extend, int focusableOnly) {
    if (!control) return nullptr;
    CBKTLCViewItem* first = GetFirstSelectedItem();
    CBKTLCViewItem* anchor = first;
    // With several rows selected, the move starts from the end that has the focus: the first
    // selected row if it has it, otherwise the last. With rows 3 to 5 selected and the focus on 5,
    // it starts at 5.
    if (first && GetNextSelectedItem(first) && first->handle != focusItem) {
        for (CBKTLCViewItem* i = first; i; i = GetNextSelectedItem(i)) anchor = i;
    }
    // Nothing selected: the move starts from the focused row, else at the first row.
    if (!anchor) anchor = ItemOf(focusItem);
    CBKTLCViewItem* target = nullptr;
    if (!anchor) {
        // With neither selection nor focus, the first visible row is itself the target, without a
        // further step.
        target = GetFirstVisibleItem();
        anchor = target;
    } else {
        target = up ? GetPrevVisibleItem(anchor) : GetNextVisibleItem(anchor);
        while (target && focusableOnly && !target->CanFocus())
            target = up ? GetPrevVisibleItem(target) : GetNextVisibleItem(target);
    }
    if (!target) return nullptr;
    if (viewMode != 4) {
        // Scrolls to the row beyond the target where there is one, so the next step is already in
        // view.
        CBKTLCViewItem* beyond = up ? GetPrevVisibleItem(target) : GetNextVisibleItem(target);
        EnsureVisible(beyond ? beyond : target);
    } else {
        EnsureVisible(target);
    }
    // focusableOnly wins over extend: such a move always leaves a single selected row.
    if (focusableOnly || !extend) {
        control->SelectOnly(target->handle);
    } else if (IsSelected(target)) {
        // Moving back into the selection shrinks it. With rows 3 to 5 selected and the focus on 5,
        // a step up finds row 4 selected, so 5 is released and the focus goes to 4.
        control->ModifyItemState(anchor->handle, 0, TLIS_SELECTED);
    } else {
        control->ModifyItemState(target->handle, TLIS_SELECTED, 0);
    }
    focusItem = target->handle;
    RedrawItem(nullptr);
    return target;
}

CBKTLCViewItem* CBKTLCView::MoveSelectionTile(int up, int extend, int focusableOnly) {
    if (viewMode != 4) return MoveSelection(up, extend, focusableOnly);
    if (!control) return nullptr;
    if (focusableOnly) extend = 0;
    CBKTLCViewItem* anchor = GetFocusItem();
    if (!anchor) anchor = GetFirstVisibleItem();
    if (!anchor) return nullptr;
    const int tw = std::max(1, static_cast<int>(tileRect.right - tileRect.left));
    // The number of tiles side by side, so up and down keep the column: an area 300 wide with
    // tiles 92 wide gives 3 steps. The lower limits prevent a division by zero and a step of zero.
    const int step = std::max(1, static_cast<int>((itemsRect.right - itemsRect.left) / tw));
    CBKTLCViewItem* target = anchor;
    for (int k = 0; k < step && target; ++k) target = up ? GetPrevVisibleItem(target) : GetNextVisibleItem(target);
    // Running off either end leaves selection and focus unchanged. Only the final tile is tested
    // for focus; those stepped over are not.
    if (!target || (focusableOnly && !target->CanFocus())) return nullptr;
    control->SelectOnly(target->handle);
    if (extend) {
        RECT a{}, b{}, u{};
        GetItemRect(anchor, &a);
        GetItemRect(target, &b);
        gfx::UnionRect(&u, &a, &b);
        // Selects the tiles whose centre lies in the rectangle around the old and the new focus
        // and releases the others. Testing centres keeps out neighbours that merely touch its
        // edge.
        for (CBKTLCViewItem* i = GetChildItem(nullptr); i; i = GetNextItem(i, 1)) {
            RECT r{};
            const bool in = GetItemRect(i, &r) && gfx::PtInRect(&u, pw::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            control->ModifyItemState(i->handle, in ? TLIS_SELECTED : 0, in ? 0 : TLIS_SELECTED);
        }
    }
    EnsureVisible(target);
    focusItem = target->handle;
    RedrawItem(nullptr);
    return target;
}

void CBKTLCView::PageMoveFocus(int down) {
    if (!control) return;
    CBKTLCViewItem* start = GetFirstSelectedItem();
    CBKTLCViewItem* f = ItemOf(focusItem);
    // A focused row that is not selected takes precedence over the selection as the starting
    // point.
    if (f && !IsSelected(f)) start = f;
    if (!start) start = GetFirstVisibleItem();
    if (!start) return;
    RECT s{};
    GetItemRect(start, &s);
    const int page = itemsDefault.bottom - itemsDefault.top;
    // In a list, the move stops just short of the goal. From a top of 20 with a page of 60 the
    // goal is 80; rows of 17 have tops at 37, 54, 71 and 88, so the row at 71 is taken. In tile
    // mode, the tile that reaches the goal is taken itself.
    const int goal = down ? s.top + page : s.top - page;
    CBKTLCViewItem* at = start;
    for (;;) {
        CBKTLCViewItem* n = down ? GetNextVisibleItem(at) : GetPrevVisibleItem(at);
        if (!n) break;
        RECT r{};
        GetItemRect(n, &r);
        // Only tiles in the starting column are measured against the goal; the walk passes through
        // the others.
        if (viewMode == 4 && r.left != s.left) {
            at = n;
            continue;
        }
        const bool reached = down ? r.top >= goal : r.top <= goal;
        if (reached) {
            if (viewMode == 4) at = n;
            break;
        }
        at = n;
    }
    // Scrolls only after the walk, because scrolling would move the row rectangles being compared
    // with the goal.
    EnsureVisible(at);
    control->SelectOnly(at->handle);
    focusItem = at->handle;
}

// Scrolls by one row and leaves selection and focus alone. Downwards it adds up heights as
// GetVisibleCount does and brings in the first row that does not fit; upwards it brings in the row
// before the first visible one.
void CBKTLCView::ScrollItems(int down) {
    if (!control) return;
    CBKTLCViewItem* first = GetFirstVisibleItem();
    if (!first) return;
    if (down) {
        int used = 0;
        const int room = itemsRect.bottom - itemsRect.top;
        CBKTLCViewItem* i = first;
        for (; i; i = GetNextVisibleItem(i)) {
            RECT r{};
            GetItemRect(i, &r);
            used += r.bottom - r.top;
            if (used > room) break;
        }
        if (i) EnsureVisible(i);
    } else if (CBKTLCViewItem* p = GetPrevVisibleItem(first)) {
        EnsureVisible(p);
    }
    RedrawItem(nullptr);
}

void CBKTLCView::SelectFirstOrLast(int last) {
    if (!control) return;
    // GetLastItem keeps the choice to a row on show, so nothing inside a collapsed branch gets
    // selected.
    CBKTLCViewItem* i = last ? GetLastItem() : GetChildItem(nullptr);
    if (!i) return;
    control->SelectOnly(i->handle);
    focusItem = i->handle;
    EnsureVisible(i);
}

void CBKTLCView::EnsureVisible(CBKTLCViewItem* item) {
    if (control && item) control->EnsureVisible(item->handle);
}

// Does nothing while SetRedraw has switched drawing off.
void CBKTLCView::RedrawItem(CBKTLCViewItem* item) {
    if (control && redrawEnabled) control->RedrawItem(item ? item->handle : nullptr);
}

void CBKTLCView::SetDropMarks(CBKTLCViewItem* before, CBKTLCViewItem* after) {
    if (!control) return;
    // The old marks are remembered so that their rows are redrawn too; otherwise the previous mark
    // would stay on the screen.
    HTLITEM ob = dropBefore, oa = dropAfter;
    dropBefore = before ? before->handle : nullptr;
    dropAfter = after ? after->handle : nullptr;
    for (HTLITEM h : {ob, oa, dropBefore, dropAfter})
        if (h) control->RedrawItem(h);
}

// Each call adds one more target; a null item clears the whole list.
void CBKTLCView::SetDropTarget(CBKTLCViewItem* item) {
    if (!control) return;
    if (!item) {
        dropTargets.clear();
        control->RedrawItem(nullptr);
        return;
    }
    dropTargets.push_back(item);
    RedrawItem(item);
}

// Gives the cached area relative to the control, while the two calls below give screen
// coordinates. The result is 1 even for a null pointer.
int CBKTLCView::GetItemAreaRect(RECT* out) {
    if (out) *out = itemsRect;
    return 1;
}
bool CBKTLCView::GetControlRect(RECT* out) { return control && out && pw::GetWindowRect(control->Handle(), out); }
bool CBKTLCView::GetHeaderRect(RECT* out) {
    return control && out && control->GetHeader() && pw::GetWindowRect(control->GetHeader(), out);
}
bool CBKTLCView::ClientToScreen(pw::POINT* p) { return control && p && pw::ClientToScreen(control->Handle(), p); }
bool CBKTLCView::ScreenToClient(pw::POINT* p) { return control && p && pw::ScreenToClient(control->Handle(), p); }

// ---- Columns ----

bool CBKTLCView::SetColumns(const char* data, const char* widths, const char* names) {
    // Needs a live header, so the call fails in the view modes without one. Two columns look like
    // 1,2 for the data, 100,80 for the widths and "Name","Size" for the names.
    if (!control || !header) return false;
    colData = data ? data : "";
    colWidths = widths ? widths : "";
    colNames = names ? names : "";
    RebuildColumns();
    return true;
}

// Without a header it leaves the strings alone, so the columns last collected remain available to
// the next RebuildColumns.
void CBKTLCView::CollectColumns() {
    if (!header) return;
    const int n = GetColumnCount();
    std::string data, widths, names;
    for (int i = 0; i < n; ++i) {
        pw::HDITEM hi;
        hi.mask = pw::HDI_WIDTH | pw::HDI_TEXT | pw::HDI_LPARAM;
        if (!pw::SendMessage(header, pw::HDM_GETITEM, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(&hi)))
            continue;
        if (i) {
            data += ',';
            widths += ',';
            names += ',';
        }
        data += std::to_string(static_cast<int>(hi.lParam));
        widths += std::to_string(hi.cxy);
        // The quotes let a caption contain a comma, which is why names are read back by NextName
        // and not by NextField.
        names += '"' + hi.text.substr(0, 255) + '"';
    }
    colData = data;
    colWidths = widths;
    colNames = names;
}

namespace {
// The next comma-separated field from pos; false when the list is used up.
bool NextField(const std::string& s, size_t* pos, std::string* out) {
    // After the last field the position is one past the length, which ends the list. A position
    // equal to the length still gives one empty field, so a trailing comma counts.
    if (*pos > s.size() || s.empty()) return false;
    size_t end = s.find(',', *pos);
    if (end == std::string::npos) end = s.size();
    *out = s.substr(*pos, end - *pos);
    *pos = end + 1;
    return true;
}
// The next quoted name: from after the opening quote up to the next `","`, the
// last one up to its closing quote.
bool NextName(const std::string& s, size_t* pos, std::string* out) {
    if (*pos == 0) {
        if (s.empty()) return false;
        *pos = s[0] == '"' ? 1 : 0;
    }
    if (*pos > s.size()) return false;
    // Each later position is already behind an opening quote. In "A","B" the first name starts at
    // 1, the separator is found at 2, and the next name starts at 5.
    size_t end = s.find("\",\"", *pos);
    if (end == std::string::npos) {
        std::string rest = s.substr(*pos);
        if (!rest.empty() && rest.back() == '"') rest.pop_back();
        *out = rest;
        *pos = s.size() + 1;
        return true;
    }
    *out = s.substr(*pos, end - *pos);
    *pos = end + 3;
    return true;
}
}  // namespace

// Replaces the header's columns with those in the strings. Changes made in the live header are
// lost unless CollectColumns ran before.
void CBKTLCView::RebuildColumns() {
    if (!control || !header) return;
    while (pw::SendMessage(header, pw::HDM_GETITEMCOUNT, 0, 0) > 0) pw::SendMessage(header, pw::HDM_DELETEITEM, 0, 0);
    size_t pd = 0, pwid = 0, pn = 0;
    std::string key, width, name;
    // Stops at the shortest of the three lists, so a column is made only when its data, width and
    // name are all present.
    while (NextField(colData, &pd, &key) && NextField(colWidths, &pwid, &width) && NextName(colNames, &pn, &name)) {
        pw::HDITEM hi;
        hi.mask = pw::HDI_WIDTH | pw::HDI_TEXT | pw::HDI_LPARAM;
        hi.cxy = std::atoi(width.c_str());
        hi.text = name.substr(0, 255);
        hi.lParam = std::atoi(key.c_str());
        // The present count serves as the index, so each column is added at the end and the order
        // of the strings is kept.
        pw::SendMessage(header, pw::HDM_INSERTITEM, static_cast<pw::WPARAM>(GetColumnCount()),
                        reinterpret_cast<pw::LPARAM>(&hi));
    }
    pw::InvalidateRect(header, nullptr, true);
    pw::InvalidateRect(control->Handle(), nullptr, false);
}

void CBKTLCView::SaveColumns(const char* file, const char* section, const char* prefix) {
    if (!file || !*file || !section || !*section) return;
    // Takes up the present widths first; without a header, the strings last collected are written.
    CollectColumns();
    char key[64];
    auto put = [&](const char* name, const std::string& value) {
        // A prefix Main turns ColData into Main_ColData. Keys are cut at 63 characters.
        if (prefix && *prefix) std::snprintf(key, sizeof key, "%s_%s", prefix, name);
        else std::snprintf(key, sizeof key, "%s", name);
        plat::os::WritePrivateProfileString(section, key, value.c_str(), file);
    };
    put("ColData", colData);
    put("ColWidths", colWidths);
    // The profile reader takes away quotes around a whole value; an extra pair keeps
    // the first and last caption's own quotes.
    const bool quoted = colNames.size() >= 2 && colNames.front() == '"' && colNames.back() == '"';
    put("ColNames", quoted ? '"' + colNames + '"' : colNames);
}

// Changes only the live header; the strings follow at the next CollectColumns. Gives -1 when there
// is no header.
int CBKTLCView::InsertColumn(int index, const pw::HDITEM* item) {
    if (!header || !item) return -1;
    const int r = static_cast<int>(
        pw::SendMessage(header, pw::HDM_INSERTITEM, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(item)));
    control->SetIndent(indent);
    pw::InvalidateRect(control->Handle(), nullptr, false);
    return r;
}

int CBKTLCView::DeleteColumn(int index) {
    if (!header) return 0;
    const int r = static_cast<int>(pw::SendMessage(header, pw::HDM_DELETEITEM, static_cast<pw::WPARAM>(index), 0));
    control->SetIndent(indent);
    pw::InvalidateRect(control->Handle(), nullptr, false);
    return r;
}

// The caller sets the mask in out first, since it selects which fields the header fills in.
bool CBKTLCView::GetColumnInfo(int index, pw::HDITEM* out) {
    return header && out &&
           pw::SendMessage(header, pw::HDM_GETITEM, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(out));
}

int CBKTLCView::GetColumnCount() {
    return header ? static_cast<int>(pw::SendMessage(header, pw::HDM_GETITEMCOUNT, 0, 0)) : 0;
}

bool CBKTLCView::GetHeaderItemRect(int index, RECT* out) {
    return header && out &&
           pw::SendMessage(header, pw::HDM_GETITEMRECT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(out));
}

// Goes over every column, so an arrow on another one disappears. Arrow 2 points up, 1 points down,
// and any other value just removes the arrows.
void CBKTLCView::SetSortArrow(int column, int arrow, int) {
    if (!header) return;
    const int n = GetColumnCount();
    for (int i = 0; i < n; ++i) {
        pw::HDITEM hi;
        hi.mask = pw::HDI_FORMAT;
        GetColumnInfo(i, &hi);
        // Only the two arrow bits are cleared from the format just read, so the column's alignment
        // is written back unchanged.
        hi.fmt &= ~(pw::HDF_SORTUP | pw::HDF_SORTDOWN);
        if (i == column && arrow == 2) hi.fmt |= pw::HDF_SORTUP;
        if (i == column && arrow == 1) hi.fmt |= pw::HDF_SORTDOWN;
        hi.mask = pw::HDI_FORMAT;
        pw::SendMessage(header, pw::HDM_SETITEM, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(&hi));
    }
    pw::InvalidateRect(header, nullptr, false);
}
