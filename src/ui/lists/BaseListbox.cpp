/*
 * Connects a tree view control to the page that owns it, by way of a small host window that
 * receives the view's notifications. Attach must come first: it creates the host window and points
 * the view at it, after which WindowProc passes notifications, timers and column menu commands to
 * their handlers. Those handlers turn presses and clicks into selection, check marks, sorting,
 * drag and drop and delayed in-place editing. The derived list asks its owner first and falls
 * through to the base handling unless the owner consumes the event. A press, the drag that may
 * follow and the closing click share state, so their order matters.
 */
#include "ui/lists/BaseListbox.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;
namespace gfx = plat::gfx;
using pw::HWND;
using pw::LPARAM;
using pw::LRESULT;
using pw::POINT;
using pw::RECT;
using pw::UINT;
using pw::WPARAM;

// Static, so one flag serves all list windows. A press that hits no row sets it, which makes
// DragOver and DropOn answer 0. The base handler clears it on a press that finds a row and at the
// end of a click.
int CBaseListbox::pressMissed = 0;

namespace {

// Notification records arrive as untyped pointers, so the kind field is compared before the mouse
// fields are used.
bool IsMouseRecord(void* record) { return record && static_cast<TLMouseRecord*>(record)->kind == 28; }
// Turns the item handle in a record into the view's item. Gives null when the view, the record or
// the handle is missing, which callers read as "not on a row".
CBKTLCViewItem* RowOf(CBKTLCView* view, TLMouseRecord* r) {
    return view && r && r->item ? view->ItemOf(*r->item) : nullptr;
}
bool Shift(const TLMouseRecord* r) { return (r->keys & pw::MK_SHIFT) != 0; }
bool Ctrl(const TLMouseRecord* r) { return (r->keys & pw::MK_CONTROL) != 0; }

}  // namespace

// ---- Drop container ----

CBKTLCViewItem* CDropContainer::First() {
    cursor = items.empty() ? -1 : 0;
    return cursor < 0 ? nullptr : items[0];
}

// Tries the cursor first, so a plain First/Next walk needs no search; an item elsewhere in the
// list costs a linear find. With items A, B, C, First puts the cursor at 0 and Next(A) moves it to
// 1 and returns B. Next(C) then finds index 2, has nothing after it and returns null.
CBKTLCViewItem* CDropContainer::Next(CBKTLCViewItem* item) {
    int at = -1;
    if (cursor >= 0 && cursor < static_cast<int>(items.size()) && items[static_cast<size_t>(cursor)] == item) at = cursor;
    else {
        auto it = std::find(items.begin(), items.end(), item);
        if (it != items.end()) at = static_cast<int>(it - items.begin());
    }
    // An item that isn't in the container ends the walk just as the last one does. The cursor
    // stays where it was in both cases.
    if (at < 0 || at + 1 >= static_cast<int>(items.size())) return nullptr;
    cursor = at + 1;
    return items[static_cast<size_t>(cursor)];
}

// ---- List window ----

CBaseListbox::CBaseListbox() { g_ownerMessage = kListOwnerMessage; }

// The items go first, while the host window still exists, and the window goes last. The column
// menu belongs to this object once OnContextMenu has stored it; the view itself is not deleted
// here.
CBaseListbox::~CBaseListbox() {
    if (treeView) treeView->DeleteAllItems();
    if (columnMenu) pw::DestroyMenu(columnMenu);
    if (Handle()) pw::DestroyWindow(Handle());
}

// A second call keeps the existing window, so parent then has no effect, while the id and the view
// are replaced. A null view is accepted and leaves the list detached.
void CBaseListbox::Attach(CBKTLCView* view, int id, HWND parent) {
    if (!Handle()) {
        if (!parent) parent = pw::GetActiveWindow();
        Create(0, "Static", "", pw::WS_CHILD, 0, 0, 1, 1, parent, id);
    }
    ctrlId = static_cast<unsigned>(id);
    treeView = view;
    // From here on the view reports to the host window as kListNotify messages, with the code in w
    // and the record in l.
    if (view) view->SetNotifyWindow(kListNotify, Handle());
}

HWND CBaseListbox::ControlWindow() const {
    return treeView && treeView->Control() ? treeView->Control()->Handle() : nullptr;
}

// From here to RedrawItem, a list with no view attached does nothing and returns false, null or -1
// rather than failing.
bool CBaseListbox::AddRootItem(CBKTLCViewItem* item) { return treeView && treeView->AddRootItem(item); }
bool CBaseListbox::InsertItemAt(CBKTLCViewItem* item, CBKTLCViewItem* parent, int position) {
    return treeView && treeView->InsertItemAt(item, parent, position);
}
bool CBaseListbox::InsertItemBefore(CBKTLCViewItem* item, CBKTLCViewItem* parent, CBKTLCViewItem* next) {
    return treeView && treeView->InsertItemBefore(item, parent, next);
}
void CBaseListbox::RemoveItem(CBKTLCViewItem* item, int keepHandle) {
    if (treeView) treeView->RemoveItem(item, keepHandle);
}
void CBaseListbox::DeleteItem(CBKTLCViewItem* item) {
    // The hover timer keeps this pointer between ticks and would use it after the item is gone.
    if (item == hoverItem) hoverItem = nullptr;
    if (treeView) treeView->DeleteItem(item);
}
void CBaseListbox::DeleteAllItems() {
    // The bulk deletions forget the hover row without checking whether it is among the deleted
    // ones. At worst a hover in progress starts counting again.
    hoverItem = nullptr;
    if (treeView) treeView->DeleteAllItems();
}
void CBaseListbox::ClearItems() {
    hoverItem = nullptr;
    if (treeView) treeView->ClearItems();
}
void CBaseListbox::DeleteSelectedItems() {
    hoverItem = nullptr;
    if (treeView) treeView->DeleteSelectedItems();
}
void CBaseListbox::DeleteChildren(CBKTLCViewItem* item) {
    hoverItem = nullptr;
    if (treeView) treeView->DeleteChildren(item);
}
CBKTLCViewItem* CBaseListbox::GetItemByIndex(int n) { return treeView ? treeView->GetItemByIndex(n) : nullptr; }
// A result of -1 means there is no view or control, as opposed to 0 for an empty list. Callers
// that test for fewer than two items cover both.
int CBaseListbox::GetCount() { return treeView && treeView->Control() ? treeView->Control()->GetCount() : -1; }
CBKTLCViewItem* CBaseListbox::GetFocusItem() { return treeView ? treeView->GetFocusItem() : nullptr; }
CBKTLCViewItem* CBaseListbox::GetFirstSelectedItem() { return treeView ? treeView->GetFirstSelectedItem() : nullptr; }
CBKTLCViewItem* CBaseListbox::GetNextSelectedItem(CBKTLCViewItem* item) {
    return treeView ? treeView->GetNextSelectedItem(item) : nullptr;
}
CBKTLCViewItem* CBaseListbox::GetChildItem(CBKTLCViewItem* item) { return treeView ? treeView->GetChildItem(item) : nullptr; }
CBKTLCViewItem* CBaseListbox::GetLastItem() { return treeView ? treeView->GetLastItem() : nullptr; }
CBKTLCViewItem* CBaseListbox::GetNextItem(CBKTLCViewItem* item, int deep) {
    return treeView ? treeView->GetNextItem(item, deep) : nullptr;
}
CBKTLCViewItem* CBaseListbox::GetPrevItem(CBKTLCViewItem* item, int deep) {
    return treeView ? treeView->GetPrevItem(item, deep) : nullptr;
}
CBKTLCViewItem* CBaseListbox::GetFirstVisibleItem() { return treeView ? treeView->GetFirstVisibleItem() : nullptr; }
CBKTLCViewItem* CBaseListbox::GetNextVisibleItem(CBKTLCViewItem* item) {
    return treeView ? treeView->GetNextVisibleItem(item) : nullptr;
}
CBKTLCViewItem* CBaseListbox::GetPrevVisibleItem(CBKTLCViewItem* item) {
    return treeView ? treeView->GetPrevVisibleItem(item) : nullptr;
}
CBKTLCViewItem* CBaseListbox::GetParentItem(CBKTLCViewItem* item) { return treeView ? treeView->GetParentItem(item) : nullptr; }
bool CBaseListbox::HasChildren(CBKTLCViewItem* item) { return treeView && treeView->HasChildren(item); }
int CBaseListbox::GetItemIndex(CBKTLCViewItem* item) { return treeView ? treeView->GetItemIndex(item) : -1; }
void CBaseListbox::RedrawItem(CBKTLCViewItem* item) {
    if (treeView) treeView->RedrawItem(item);
}

// When checks follow the selection, they are updated before the selection itself. With add at 0
// the new selection replaces the old one, so the existing checks are cleared first; a null item
// then leaves no row checked. With add nonzero only this item's check changes.
void CBaseListbox::SelectItem(CBKTLCViewItem* item, int select, int add) {
    if (!treeView) return;
    if (checkFollowsSelection) {
        if (!add)
            for (CBKTLCViewItem* i = GetChildItem(nullptr); i; i = GetNextItem(i, 1)) treeView->SetChecked(i, 0);
        if (item) treeView->SetChecked(item, select);
    }
    treeView->SelectItem(item, select, add);
}

CBKTLCViewItem* CBaseListbox::MoveSelection(int up, int extend, int focusableOnly) {
    return treeView ? treeView->MoveSelection(up, extend, focusableOnly) : nullptr;
}
CBKTLCViewItem* CBaseListbox::MoveSelectionTile(int up, int extend, int focusableOnly) {
    return treeView ? treeView->MoveSelectionTile(up, extend, focusableOnly) : nullptr;
}
void CBaseListbox::SelectAll(int select) {
    if (treeView) treeView->SelectAll(select);
}

int CBaseListbox::OnDragHover(TLMouseRecord* event) {
    if (!treeView || !event) return 0;
    // Started once per drag. Calling SetTimer again with the same id would restart the interval,
    // so steady mouse movement could keep the tick from ever coming.
    if (!hoverTimerId) hoverTimerId = pw::SetTimer(Handle(), kHoverTimer, 50, nullptr);
    POINT p = event->pt;
    treeView->ScreenToClient(&p);
    CBKTLCViewItem* row = treeView->HitTestItem(p.x, p.y);
    // Only a collapsed row that can expand becomes the hover row. Moving on to another kind of row
    // changes nothing here; OnTimer notices it on its next tick.
    if (row && row->IsExpandable() && !treeView->IsExpanded(row)) {
        if (row != hoverItem) hoverTicks = 0;
        hoverItem = row;
    }
    return 0;
}

// Ends the visual side of a drag: drop marks, drop target and hover timer. Zeroing the timer id
// lets the next OnDragHover start a new timer.
int CBaseListbox::OnDragLeave() {
    if (treeView) {
        treeView->SetDropMarks(nullptr, nullptr);
        treeView->SetDropTarget(nullptr);
    }
    if (hoverTimerId) pw::KillTimer(Handle(), kHoverTimer);
    hoverTimerId = 0;
    return 0;
}

// The result is reduced to exactly -1, 0 or 1 because SortChildren compares it with -1 or 1 for
// equality, while strcasecmp may return other values. Overrides have to keep to the same three
// results. Key and direction are ignored here.
int CBaseListbox::CompareItems(CBKTLCViewItem* a, CBKTLCViewItem* b, int, int) {
    const int c = strcasecmp(a->text.c_str(), b->text.c_str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void CBaseListbox::SetSort(int key, int descending) {
    // Asking for the order already in force does nothing, so rows added since the last sort are
    // not sorted by repeating the call. SortChildren does that.
    if (key == sortKey && descending == sortDescending) return;
    sortKey = key;
    sortDescending = descending;
    SortChildren(nullptr);
    if (!treeView) return;
    const int n = treeView->GetColumnCount();
    int column = -1;
    // A sort key is not a column position: it is stored in the column's lParam, and positions
    // shift as columns are added and removed. If no column carries the key, column stays -1 and no
    // arrow style is set.
    for (int i = 0; i < n && column < 0; ++i) {
        pw::HDITEM hi;
        hi.mask = pw::HDI_LPARAM;
        if (treeView->GetColumnInfo(i, &hi) && hi.lParam == key) column = i;
    }
    treeView->SetSortArrow(column, column < 0 ? 0 : descending ? 1 : 2, 0);
    // Sorting may have moved the selected row out of sight.
    if (CBKTLCViewItem* f = GetFirstSelectedItem()) treeView->EnsureVisible(f);
}

// Forgets the key and removes the arrow, but leaves the rows in their present order.
void CBaseListbox::ResetSort() {
    sortKey = 0;
    sortDescending = 0;
    if (treeView) treeView->SetSortArrow(-1, 0, 0);
}

void CBaseListbox::SortChildren(CBKTLCViewItem* parent) {
    // The count is that of the whole control, not of this parent. It also stops the sort when
    // GetCount gives -1.
    if (!treeView || GetCount() < 2) return;
    treeView->SetRedraw(0);
    // An item goes before another when the comparison gives -1 (ascending) or +1
    // (descending); equal items keep their order. The children are linked again in
    // that order, then the expanded ones sort their own.
    const int wanted = sortDescending ? 1 : -1;
    // The children are collected before any is moved, because moving them changes the links that
    // GetNextItem follows.
    std::vector<CBKTLCViewItem*> items;
    for (CBKTLCViewItem* p = GetChildItem(parent); p; p = GetNextItem(p, 0)) items.push_back(p);
    // The direction is applied here, so a comparison that also reversed its own result would undo
    // it. Descending wants 1: "a" against "B" gives -1, so "a" does not go first, while "B"
    // against "a" gives 1 and does.
    std::stable_sort(items.begin(), items.end(), [&](CBKTLCViewItem* a, CBKTLCViewItem* b) {
        return CompareItems(a, b, sortKey, sortDescending) == wanted;
    });
    // Taking each item out and adding it back at the end leaves the sorted order after one pass.
    // For C, A, B the steps give C, B, A, then C, A, B, then A, B, C. The 1 keeps the item's
    // handle, so the item can be inserted again.
    for (CBKTLCViewItem* q : items) {
        treeView->RemoveItem(q, 1);
        treeView->InsertItemBefore(q, parent, nullptr);
    }
    // Collapsed branches are skipped; the TLN_EXPANDED handler sorts them when they open, unless
    // sortOnExpandOff is set.
    for (CBKTLCViewItem* q : items)
        if (treeView->IsExpanded(q) && treeView->HasChildren(q)) SortChildren(q);
    treeView->SetRedraw(1);
}

// Cancels a pending slow-click edit. Zeroing the id makes repeated calls harmless.
void CBaseListbox::StopClickTimer() {
    if (clickTimerId) pw::KillTimer(Handle(), kSlowClickTimer);
    clickTimerId = 0;
}

// Copies selection to checks. The opposite copy, from checks to selection, happens when a check
// icon is clicked in TLN_CLICK.
void CBaseListbox::ChecksFollowSelection() {
    if (!treeView || !checkFollowsSelection) return;
    for (CBKTLCViewItem* i = GetFirstVisibleItem(); i; i = GetNextVisibleItem(i))
        treeView->SetChecked(i, treeView->IsSelected(i) ? 1 : 0);
}

// Selects the rows between two ends and deselects the others, in display order, whichever end
// comes first. For rows 1 to 5 with from 4 and to 2, row 2 switches inside on, row 3 is taken, row
// 4 switches it off but still counts as an edge, and rows 1 and 5 are deselected. The caller must
// have checked treeView.
void CBaseListbox::SelectRange(CBKTLCViewItem* from, CBKTLCViewItem* to) {
    // The focus row is the anchor of the range. It is put back at the end so that a further
    // Shift-click extends from the same row.
    HTLITEM keep = treeView->focusItem;
    bool inside = false;
    for (CBKTLCViewItem* i = treeView->GetChildItem(nullptr); i; i = treeView->GetNextVisibleItem(i)) {
        const bool edge = i == from || i == to;
        const bool in = inside || edge;
        // With both ends on one row the edge is met only once, so switching inside on would select
        // everything down to the end.
        if (edge && from != to) inside = !inside;
        if (in) SelectItem(i, 1, 1);
        else treeView->SelectItem(i, 0, 1);
    }
    treeView->focusItem = keep;
}

// Builds a WM_COMMAND with the control id in the low word and the code in the high word: id 5 and
// code 1 give 0x00010005. The mask drops anything above 32 bits, such as an extended sign. Without
// a parent nothing is sent.
void CBaseListbox::CommandToParent(uint16_t code, bool post) {
    HWND parent = pw::GetParent(Handle());
    if (!parent) return;
    const WPARAM w = static_cast<WPARAM>(pw::MAKELONG(ctrlId, code)) & 0xFFFFFFFFu;
    // A posted command is handled after the current notification has returned and carries the host
    // window. A sent one is handled before this call returns and carries the control's window.
    if (post) pw::PostMessage(parent, pw::WM_COMMAND, w, reinterpret_cast<LPARAM>(Handle()));
    else pw::SendMessage(parent, pw::WM_COMMAND, w, reinterpret_cast<LPARAM>(ControlWindow()));
}

// Returns the cursor to show as the result, or 0 when no drop is possible at this point. The base
// class asks for a held button; the derived list does not.
LRESULT CBaseListbox::DragOver(TLMouseRecord* r, bool needButton) {
    if (pressMissed || !IsMouseRecord(r)) return 0;
    OnDragHover(r);
    if (needButton && !r->button) return 0;
    // While the pointer is still on the pressed row, no drop is offered, so a slightly unsteady
    // click does not turn into a drag.
    if (gfx::PtInRect(&dragSourceRect, r->pt)) return 0;
    CDropContainer* c = CreateDropContainer(r);
    const int id = QueryDrop(c);
    // A container lives for one query only, so QueryDrop must not keep the pointer.
    delete c;
    // Once the pointer has left the pressed row, its rectangle is emptied. No point lies in an
    // empty rectangle, so that row can be a drop target when the pointer comes back.
    dragSourceRect = RECT{};
    if (!id) return 0;
    // The cursor is loaded again only when the id changes, since this runs on every drag move.
    if (!dragCursor || dragCursorId != id) {
        dragCursor = pw::LoadCursor(id);
        dragCursorId = id;
    }
    return reinterpret_cast<LRESULT>(dragCursor);
}

LRESULT CBaseListbox::DropOn(TLMouseRecord* r) {
    if (pressMissed || !IsMouseRecord(r)) return 0;
    // A release on the source row that the pointer never left is not a drop.
    if (!gfx::PtInRect(&dragSourceRect, r->pt)) {
        CDropContainer* c = CreateDropContainer(r);
        Drop(c);
        delete c;
    }
    // Cursor and id are reset as a pair, because DragOver compares the id to decide whether the
    // loaded cursor still fits.
    dragCursor = pw::LoadCursor(32512);
    dragCursorId = 32512;
    dragSourceRect = RECT{};
    // The drag is over: no more hover expansion or auto-scroll.
    OnDragLeave();
    return 0;
}

// Cases that break out give -1, and cases with an answer of their own return it directly. Without
// a view the answer is -1 for every code.
LRESULT CBaseListbox::OnNotify(int code, void* record) {
    LRESULT result = -1;
    if (!treeView) return result;
    auto* m = static_cast<TLMouseRecord*>(record);
    switch (code) {
        case TLN_DRAGOVER: return DragOver(m, true);
        case TLN_DROP:
            if (!IsMouseRecord(m) || !m->button) return 0;
            return DropOn(m);
        case TLN_PRESS: {
            // A new press means the earlier click was not a lone one, so its delayed edit is
            // dropped.
            StopClickTimer();
            if (!IsMouseRecord(m)) break;
            CBKTLCViewItem* row = RowOf(treeView, m);
            if (!row) {
                pressMissed = 1;
                break;
            }
            RECT rr{};
            treeView->GetItemRect(row, &rr);
            // The mouse record holds screen coordinates, so the row rectangle is converted to them
            // before it is kept for the drag tests. The 2 converts both corners.
            pw::MapWindowPoints(ControlWindow(), nullptr, reinterpret_cast<POINT*>(&rr), 2);
            dragSourceRect = rr;
            POINT c = m->pt;
            treeView->ScreenToClient(&c);
            // An unselected row is selected at once, so a drag can start with it. A press on a row
            // already selected changes nothing yet, which keeps a multiple selection together for
            // dragging; the click settles it later. The check icon is also left to the click.
            if (!treeView->IsSelected(row) && !treeView->HitTestCheckIcon(row, c.x, c.y)) {
                CBKTLCViewItem* focus = treeView->ItemOf(treeView->focusItem);
                if (Shift(m) && focus) SelectRange(focus, row);
                else treeView->SelectItem(row, 1, Ctrl(m) ? 1 : 0);
                // Tells the click that follows that its selection work is done. Otherwise a
                // Ctrl-click would select the row on the press and deselect it again on the click.
                selectedOnPress = 1;
                ChecksFollowSelection();
            }
            pressMissed = 0;
            break;
        }
        case TLN_CONTEXTCLICK:
            if (RowOf(treeView, m)) {
                CommandToParent(LBN_LIST_CLICKED, false);
                StopClickTimer();
            }
            break;
        case TLN_CLICK: {
            if (!IsMouseRecord(m)) break;
            CBKTLCViewItem* row = RowOf(treeView, m);
            if (row) {
                if (selectedOnPress) {
                    selectedOnPress = 0;
                } else {
                    POINT c = m->pt;
                    treeView->ScreenToClient(&c);
                    if (treeView->HitTestCheckIcon(row, c.x, c.y)) {
                        // Here the check leads and the selection follows: after the toggle, each
                        // visible row is selected or deselected according to its check.
                        treeView->SetChecked(row, treeView->IsChecked(row) ? 0 : 1);
                        treeView->RedrawItem(row);
                        if (checkFollowsSelection) {
                            for (CBKTLCViewItem* i = GetFirstVisibleItem(); i; i = GetNextVisibleItem(i))
                                treeView->SelectItem(i, treeView->IsChecked(i) ? 1 : 0, 1);
                            // Focus goes to the row just checked. If the click unchecked it, focus
                            // moves to the first row still selected.
                            treeView->focusItem = treeView->IsChecked(row) ? row->handle
                                                                           : treeView->Control()->GetFirstSelectedItem();
                        }
                        OnCheckChanged(row);
                    } else if (treeView->IsSelected(row)) {
                        CBKTLCViewItem* focus = treeView->ItemOf(treeView->focusItem);
                        if (Shift(m) && focus) SelectRange(focus, row);
                        else treeView->SelectItem(row, Ctrl(m) ? 0 : 1, Ctrl(m) ? 1 : 0);
                        ChecksFollowSelection();
                        if (!Shift(m) && !Ctrl(m)) {
                            // A plain click on a row that was already selected may begin an edit.
                            // The wait is longer than the double-click time, so a double click
                            // arrives first and cancels it: with 500 ms set, the edit begins after
                            // 600 ms.
                            clickTimerId = pw::SetTimer(Handle(), kSlowClickTimer, pw::GetDoubleClickTime() + 100, nullptr);
                            clickPoint = m->pt;
                        }
                    }
                }
                dragSourceRect = RECT{};
                selectedOnPress = 0;
            } else {
                // A click outside the rows clears the selection, and the parent is still told
                // about it.
                treeView->SelectItem(nullptr, 0, 0);
                ChecksFollowSelection();
            }
            CommandToParent(LBN_LIST_CLICKED, false);
            pressMissed = 0;
            break;
        }
        case TLN_CONTEXTMENU:
            if (IsMouseRecord(m)) OnContextMenu(m->pt);
            break;
        case TLN_DBLCLK:
            StopClickTimer();
            if (IsMouseRecord(m) && m->button == 1) CommandToParent(LBN_LIST_DBLCLK, true);
            break;
        case TLN_EXPANDED: {
            auto* e = static_cast<TLExpandRecord*>(record);
            // SortChildren passes over collapsed branches, so a branch gets its order when it
            // opens.
            if (!sortOnExpandOff && e && e->button == 1) SortChildren(treeView->ItemOf(e->item));
            break;
        }
        case TLN_SELCHANGED: {
            auto* s = static_cast<TLSelRecord*>(record);
            CBKTLCViewItem* focus = nullptr;
            // For these two values the row under the pointer is preferred as focus, provided it is
            // selected. In the other cases, or if that fails, the first selected row is used.
            if (s && (s->how == 2 || s->how == 4)) {
                POINT p{};
                pw::GetCursorPos(&p);
                treeView->ScreenToClient(&p);
                CBKTLCViewItem* under = treeView->HitTestItem(p.x, p.y);
                focus = under && treeView->IsSelected(under) ? under : nullptr;
            }
            if (!focus) focus = GetFirstSelectedItem();
            treeView->SetFocusItem(focus);
            ChecksFollowSelection();
            break;
        }
        case TLN_INSERTED:
            // For this code the record is the item handle itself, not a pointer to a structure.
            // The same holds for TLN_EXPANDABLE.
            if (CBKTLCViewItem* i = treeView->ItemOf(static_cast<HTLITEM>(record))) i->owner = Handle();
            break;
        case TLN_BACKGROUND:
            if (!record) break;
            static_cast<TLBackgroundRecord*>(record)->size = 48;
            return treeView->EraseBackground(static_cast<TLBackgroundRecord*>(record));
        case TLN_DRAW:
            if (!record) break;
            static_cast<TLDrawRecord*>(record)->size = 48;
            return treeView->DrawItem(static_cast<TLDrawRecord*>(record));
        case TLN_EXPANDABLE: {
            CBKTLCViewItem* i = treeView->ItemOf(static_cast<HTLITEM>(record));
            return i ? i->IsExpandable() : 0;
        }
        case TLN_KEY: {
            auto* k = static_cast<TLKeyRecord*>(record);
            if (!k || k->kind != 20) break;
            HWND parent = pw::GetParent(Handle());
            // Passes the key on to the parent in the usual message layout, with the repeat count
            // in the low word and the scan code in the high word.
            pw::SendMessage(parent, (k->flags & 1) ? pw::WM_KEYDOWN : pw::WM_KEYUP, k->vk,
                            pw::MAKELONG(k->repeat, k->scan));
            break;
        }
        case TLN_SIZE: treeView->RecalcLayout(); break;
        case TLN_MEASURE: return treeView->MeasureItem(static_cast<TLMeasureRecord*>(record));
        case TLN_HEADERCLICK: OnHeaderClick(static_cast<TLHeaderRecord*>(record)); break;
        default: break;
    }
    return result;
}

// Serves two timers: the repeating hover tick during a drag, and the one-shot wait before a
// slow-click edit.
void CBaseListbox::OnTimer(uintptr_t id) {
    if (!treeView) return;
    if (id == kHoverTimer) {
        POINT p{};
        pw::GetCursorPos(&p);
        treeView->ScreenToClient(&p);
        const RECT a = treeView->itemsRect;
        if (gfx::PtInRect(&a, p)) {
            CBKTLCViewItem* row = treeView->HitTestItem(p.x, p.y);
            // Moving to a different row restarts the count. A row that cannot be expanded leaves
            // hoverItem null, so nothing expands while the pointer rests there.
            if (row != hoverItem) {
                hoverItem = row && row->IsExpandable() && !treeView->IsExpanded(row) ? row : nullptr;
                hoverTicks = 0;
            } else if (++hoverTicks >= kHoverExpandTicks && hoverItem && !treeView->IsExpanded(hoverItem) &&
                       hoverItem->IsExpandable()) {
                // Reached after the pointer has stayed on the row for kHoverExpandTicks ticks, at
                // 50 ms each.
                treeView->ExpandItem(hoverItem, 1, 0);
                hoverTicks = 0;
            }
            return;
        }
        // Up to 40 pixels above or below the rows, each tick scrolls once. With a top edge at 100,
        // a y from 60 to 99 scrolls with 0.
        if (p.y < a.top && p.y >= a.top - 40) treeView->ScrollItems(0);
        else if (p.y >= a.bottom && p.y < a.bottom + 40) treeView->ScrollItems(1);
        else if (!(p.x < a.left && p.x >= a.left - 40) && !(p.x >= a.right && p.x < a.right + 40)) {
            // Beyond the 40-pixel margins the timer stops, and the next OnDragHover starts it
            // again. Beside the rows, within the side margins, it keeps running without scrolling.
            pw::KillTimer(Handle(), kHoverTimer);
            hoverTimerId = 0;
        }
        treeView->SetDropMarks(nullptr, nullptr);
        treeView->SetDropTarget(nullptr);
    } else if (id == kSlowClickTimer) {
        // Windows timers repeat until killed, so it is stopped before the edit begins.
        StopClickTimer();
        BeginEdit(GetFirstSelectedItem(), clickPoint);
    }
}

// Switches a column on or off. The command id gives a menu position, and columnMenuIds, filled by
// OnContextMenu, turns that into the column key. A column with that key is deleted; otherwise one
// is added at the end.
void CBaseListbox::OnColumnMenuCommand(int id) {
    if (!treeView || !columnMenu) return;
    const int pos = id - kColumnMenuFirst;
    if (pos < 0 || pos >= static_cast<int>(columnMenuIds.size())) return;
    const int key = columnMenuIds[static_cast<size_t>(pos)];
    const int n = treeView->GetColumnCount();
    // Starting at 2 keeps the first two columns from being removed through the menu.
    for (int i = 2; i < n; ++i) {
        pw::HDITEM hi;
        hi.mask = pw::HDI_LPARAM;
        if (treeView->GetColumnInfo(i, &hi) && hi.lParam == key) {
            treeView->DeleteColumn(i);
            return;
        }
    }
    pw::HDITEM hi;
    hi.mask = pw::HDI_WIDTH | pw::HDI_TEXT | pw::HDI_LPARAM;
    hi.cxy = 100;
    // The menu entry's text becomes the column title, cut to 256 characters. This works because
    // the menu is kept after it closes.
    hi.text = pw::GetMenuString(columnMenu, static_cast<UINT>(id), pw::MF_BYCOMMAND).substr(0, 256);
    hi.lParam = key;
    treeView->InsertColumn(n, &hi);
}

void CBaseListbox::BeginEdit(CBKTLCViewItem*, POINT) {}
void CBaseListbox::OnCheckChanged(CBKTLCViewItem*) {}

// False means the point was not on the part that has this menu. True means it was dealt with, even
// if there was no menu to show.
bool CBaseListbox::OnContextMenu(POINT screen) {
    if (!treeView || treeView->HitTestPart(screen) != 6) return false;
    pw::HMENU menu = GetColumnMenu();
    if (!menu) return true;
    // This list owns the menu it was given, so the previous one is destroyed unless the same
    // handle comes back.
    if (columnMenu && columnMenu != menu) pw::DestroyMenu(columnMenu);
    columnMenu = menu;
    menuPoint = screen;
    if (HWND h = treeView->Control() ? treeView->Control()->GetHeader() : nullptr) pw::ScreenToClient(h, &menuPoint);
    // Limits the entries to the id range that WindowProc recognises as column commands. A failed
    // count of -1 stays negative, gives an empty id table below and skips the loop.
    const int count = std::min(pw::GetMenuItemCount(menu), kColumnMenuLast - kColumnMenuFirst + 1);
    columnMenuIds.assign(static_cast<size_t>(std::max(0, count)), 0);
    const int columns = treeView->GetColumnCount();
    for (int pos = 0; pos < count; ++pos) {
        const UINT id = pw::GetMenuItemID(menu, pos);
        // The entry's id is the column key and must be saved before ModifyMenu replaces it. An
        // entry at position 3 with id 7 stores 7 in slot 3 and gets the id kColumnMenuFirst + 3.
        columnMenuIds[static_cast<size_t>(pos)] = static_cast<int>(id);
        const std::string text = pw::GetMenuString(menu, static_cast<UINT>(pos), pw::MF_BYPOSITION);
        // Entries without text, such as separators, are left as they are; rewriting them as
        // strings would lose the separator.
        if (text.empty()) continue;
        bool shown = false;
        for (int i = 2; i < columns; ++i) {
            pw::HDITEM hi;
            hi.mask = pw::HDI_LPARAM;
            if (treeView->GetColumnInfo(i, &hi) && hi.lParam == static_cast<LPARAM>(id)) shown = true;
        }
        pw::ModifyMenu(menu, static_cast<UINT>(pos), pw::MF_BYPOSITION | pw::MF_STRING | (shown ? pw::MF_CHECKED : 0),
                       static_cast<uintptr_t>(kColumnMenuFirst + pos), text.c_str());
    }
    pw::TrackPopupMenu(menu, pw::TPM_LEFTBUTTON, screen.x, screen.y, Handle());
    return true;
}

// These defaults make a plain list refuse drops and show no column menu; a derived class overrides
// them to take part.
int CBaseListbox::QueryDrop(CDropContainer*) { return 0; }
int CBaseListbox::Drop(CDropContainer*) { return 0; }
pw::HMENU CBaseListbox::GetColumnMenu() { return nullptr; }

void CBaseListbox::OnHeaderClick(TLHeaderRecord* record) {
    if (!treeView || !record) return;
    pw::HDITEM hi;
    hi.mask = pw::HDI_LPARAM;
    if (!treeView->GetColumnInfo(record->column, &hi)) return;
    const int key = static_cast<int>(hi.lParam);
    // A click on the current ascending column turns it descending; any other click sorts
    // ascending. Three clicks on a newly chosen column give ascending, descending, ascending.
    SetSort(key, key == sortKey && !sortDescending ? 1 : 0);
}

// The caller deletes the container. It only points to the selected items and does not own them,
// and the drop point is in screen coordinates.
CDropContainer* CBaseListbox::CreateDropContainer(TLMouseRecord* event) {
    auto* c = new CDropContainer;
    for (CBKTLCViewItem* i = GetFirstSelectedItem(); i; i = GetNextSelectedItem(i)) c->items.push_back(i);
    if (event) {
        c->dropX = event->pt.x;
        c->dropY = event->pt.y;
    }
    c->sourceId = static_cast<int>(ctrlId);
    return c;
}

// True means the key was used up. Return is used up even when nothing is selected.
bool CBaseListbox::HandleKey(UINT vk) {
    if (!treeView) return false;
    switch (vk) {
        case pw::VK_RETURN: {
            CBKTLCViewItem* i = GetFirstSelectedItem();
            if (!i) return true;
            // Return opens or closes a row that can expand and activates any other. Only the
            // derived list has an owner to tell, hence the cast.
            if (i->IsExpandable()) treeView->ExpandItem(i, treeView->IsExpanded(i) ? 0 : 1, 0);
            else if (auto* my = dynamic_cast<CMyBaseListBox*>(this); my && my->owner) my->owner->OnListItemActivate(i);
            return true;
        }
        case pw::VK_PRIOR:
        case pw::VK_NEXT:
            // A page move changes the focus as the arrows do, so the owner hears of it
            // (the file browser's autoplay follows the focus).
            treeView->PageMoveFocus(vk == pw::VK_NEXT ? 1 : 0);
            if (auto* my = dynamic_cast<CMyBaseListBox*>(this); my && my->owner) my->owner->OnListClicked();
            return true;
        case pw::VK_END:
        case pw::VK_HOME:
            // Home and End only scroll to the first or last item; they do not ask for a new
            // selection.
            treeView->EnsureVisible(vk == pw::VK_END ? GetLastItem() : GetChildItem(nullptr));
            pw::InvalidateRect(ControlWindow(), nullptr, false);
            return true;
        case pw::VK_UP:
        case pw::VK_DOWN: {
            // GetKeyState sets the top bit for a held key, which makes its result negative.
            const bool extend = pw::GetKeyState(pw::VK_SHIFT) < 0 || pw::GetKeyState(pw::VK_CONTROL) < 0;
            MoveSelection(vk == pw::VK_UP ? 1 : 0, extend ? 1 : 0, 0);
            if (auto* my = dynamic_cast<CMyBaseListBox*>(this); my && my->owner) my->owner->OnListClicked();
            return true;
        }
        default: return false;
    }
}

// Finds a column by the horizontal position alone, so the point may lie anywhere above or below
// the header. Returns -1 with the key at 0 when no column matches.
int CBaseListbox::ColumnAt(POINT screen, int* key) {
    if (key) *key = 0;
    HWND header = treeView && treeView->Control() ? treeView->Control()->GetHeader() : nullptr;
    if (!header || !treeView->header) return -1;
    POINT p = screen;
    pw::ScreenToClient(header, &p);
    const int n = treeView->GetColumnCount();
    for (int i = 0; i < n; ++i) {
        RECT r{};
        if (!treeView->GetHeaderItemRect(i, &r)) continue;
        // The right edge belongs to the next column: with columns at 0 to 100 and 100 to 180, an x
        // of 100 falls in the second.
        if (p.x >= r.left && p.x < r.right) {
            pw::HDITEM hi;
            hi.mask = pw::HDI_LPARAM;
            treeView->GetColumnInfo(i, &hi);
            if (key) *key = static_cast<int>(hi.lParam);
            return i;
        }
    }
    return -1;
}

// Combines the header item's left and right edges with the row's top and bottom. The two come from
// different windows, so both are converted to screen coordinates first. On failure out is left
// untouched.
bool CBaseListbox::GetCellRect(CBKTLCViewItem* item, RECT* out, int key) {
    if (!treeView || !item || !out || !treeView->header) return false;
    const int n = treeView->GetColumnCount();
    for (int i = 0; i < n; ++i) {
        pw::HDITEM hi;
        hi.mask = pw::HDI_LPARAM;
        if (!treeView->GetColumnInfo(i, &hi) || hi.lParam != key) continue;
        RECT h{}, row{}, ctl{};
        treeView->GetHeaderItemRect(i, &h);
        pw::MapWindowPoints(treeView->header, nullptr, reinterpret_cast<POINT*>(&h), 2);
        if (!treeView->GetItemRect(item, &row)) return false;
        pw::MapWindowPoints(ControlWindow(), nullptr, reinterpret_cast<POINT*>(&row), 2);
        pw::GetWindowRect(ControlWindow(), &ctl);
        RECT c{h.left - 1, row.top, std::min(h.right + 1, ctl.right), row.bottom};
        // Keeps the cell at least 20 wide and 7 high: a cell from 100 to 112 is widened to 120,
        // even if that passes the control's right edge clipped to above.
        if (c.right - c.left < 20) c.right = c.left + 20;
        if (c.bottom - c.top < 7) c.bottom = c.top + 7;
        *out = c;
        return true;
    }
    return false;
}

void CBaseListbox::EnsureItemVisible(CBKTLCViewItem* item) {
    if (treeView) treeView->EnsureVisible(item);
}

// Finds the row level with a point that is not on the row itself, by testing at the left edge of
// column 2, or at 0 if that column has no rectangle. The caller must have checked treeView.
CBKTLCViewItem* CBaseListbox::RowAtHeight(POINT screen) {
    int x = 0;
    RECT h{};
    if (treeView->GetHeaderItemRect(2, &h)) {
        pw::MapWindowPoints(treeView->header, ControlWindow(), reinterpret_cast<POINT*>(&h), 2);
        x = h.left;
    }
    POINT p = screen;
    treeView->ScreenToClient(&p);
    return treeView->HitTestItem(x, p.y);
}

LRESULT CBaseListbox::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case kListNotify: return OnNotify(static_cast<int>(w), reinterpret_cast<void*>(l));
        case kListOwnerMessage: return 0;
        case pw::WM_MOUSEWHEEL:
            // The host window has nothing to scroll, so the wheel goes on to the control.
            return ControlWindow() ? pw::SendMessage(ControlWindow(), pw::WM_MOUSEWHEEL, w, l) : -1;
        case pw::WM_TIMER:
            OnTimer(static_cast<uintptr_t>(w));
            return Default(msg, w, l);
        case pw::WM_DESTROY:
            DeleteAllItems();
            StopClickTimer();
            // The timers belong to this window, so they are stopped and their ids zeroed before it
            // goes.
            if (hoverTimerId) pw::KillTimer(Handle(), kHoverTimer);
            hoverTimerId = 0;
            return Default(msg, w, l);
        case pw::WM_COMMAND: {
            const int id = pw::LOWORD(w);
            if (id >= kColumnMenuFirst && id <= kColumnMenuLast) {
                OnColumnMenuCommand(id);
                return 0;
            }
            return Default(msg, w, l);
        }
        default: return Default(msg, w, l);
    }
}

// ---- The page's list window ----

int CMyBaseListBox::OnDragHover(TLMouseRecord* event) { return CBaseListbox::OnDragHover(event); }
int CMyBaseListBox::OnDragLeave() { return CBaseListbox::OnDragLeave(); }

// An owner's comparison must also give exactly -1, 0 or 1, since SortChildren tests for those
// values.
int CMyBaseListBox::CompareItems(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int descending) {
    return owner ? owner->OnListCompare(a, b, key, descending) : CBaseListbox::CompareItems(a, b, key, descending);
}

int IManagerPage::OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int, int) {
    const int c = strcasecmp(a->text.c_str(), b->text.c_str());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// This is where the slow-click timer ends up; a double click calls BeginCellEdit directly.
void CMyBaseListBox::BeginEdit(CBKTLCViewItem* item, POINT screen) { BeginCellEdit(item, screen); }

void CMyBaseListBox::OnCheckChanged(CBKTLCViewItem* item) {
    if (owner) owner->OnItemCheck(item);
}
int CMyBaseListBox::QueryDrop(CDropContainer* c) { return owner ? owner->OnListQueryDrop(c) : 0; }
int CMyBaseListBox::Drop(CDropContainer* c) {
    if (!owner) return 0;
    owner->OnListDrop(c);
    return 0;
}

// Returns the owner's answer, or 0 when no edit is possible. A double click relies on that 0 to
// activate the row instead.
int CMyBaseListBox::BeginCellEdit(CBKTLCViewItem* item, POINT screen) {
    if (!owner || !item || !treeView) return 0;
    int key = 0;
    // Only columns with a positive key can be edited.
    if (ColumnAt(screen, &key) < 0 || key <= 0) return 0;
    RECT cell{};
    if (!GetCellRect(item, &cell, key)) return 0;
    return owner->OnListBeginEdit(item, screen, key, cell);
}

// Gives the owner the first say, then continues with the base handling at the end. The early
// returns skip the base, so they take over the whole event.
LRESULT CMyBaseListBox::OnNotify(int code, void* record) {
    if (!treeView) return -1;
    auto* m = static_cast<TLMouseRecord*>(record);
    switch (code) {
        case TLN_DRAGOVER: return IsMouseRecord(m) ? DragOver(m, false) : 0;
        case TLN_DROP: return IsMouseRecord(m) ? DropOn(m) : 0;
        case TLN_CLICK:
        case TLN_PRESS: {
            // The owner hears of a click before the base class handles it. A row that was selected
            // by the press is already selected by then.
            if (code == TLN_CLICK && owner) owner->OnListClicked();
            if (!IsMouseRecord(m)) break;
            CBKTLCViewItem* row = RowOf(treeView, m);
            if (row) {
                int key = 0;
                ColumnAt(m->pt, &key);
                HWND header = treeView->Control()->GetHeader();
                // The owner gets two coordinate systems: the point is relative to the header,
                // while the cell rectangle is relative to the control.
                POINT hp = m->pt;
                if (header) pw::ScreenToClient(header, &hp);
                RECT cell{};
                RECT hr{}, rr{}, ctl{};
                const int col = ColumnAt(m->pt, nullptr);
                if (col >= 0 && treeView->GetHeaderItemRect(col, &hr) && treeView->GetItemRect(row, &rr)) {
                    pw::MapWindowPoints(header, ControlWindow(), reinterpret_cast<POINT*>(&hr), 2);
                    pw::GetClientRect(ControlWindow(), &ctl);
                    cell = RECT{hr.left + 1, rr.top, std::min(hr.right + 1, ctl.right), rr.bottom};
                }
                // A nonzero answer uses up the event: the base then neither changes the selection,
                // prepares a drag nor tells the parent. The last argument is 1 for a click and 0
                // for a press.
                if (owner && owner->OnItemClick(row, hp, key, cell, code == TLN_CLICK ? 1 : 0)) return 0;
            } else if (CBKTLCViewItem* at = RowAtHeight(m->pt)) {
                treeView->SelectItem(at, 1, 0);
            }
            break;
        }
        case TLN_CONTEXTCLICK:
            if (owner) owner->OnListContextMenu(RowOf(treeView, m), record);
            break;
        case TLN_DBLCLK:
            if (!IsMouseRecord(m) || !owner) break;
            if (CBKTLCViewItem* row = RowOf(treeView, m)) {
                // Editing is tried first, and the row is activated only if no edit began.
                if (!BeginCellEdit(row, m->pt)) owner->OnListItemActivate(row);
            } else {
                owner->OnListItemActivate(RowAtHeight(m->pt));
            }
            break;
        case TLN_COLLAPSED:
        case TLN_EXPANDED:
            if (owner && record)
                owner->OnItemExpanded(treeView->ItemOf(static_cast<TLExpandRecord*>(record)->item),
                                          code == TLN_EXPANDED ? 1 : 0);
            break;
        case TLN_DRAW:
            if (owner && record) {
                static_cast<TLDrawRecord*>(record)->size = 48;
                // A nonzero answer means the owner has dealt with the drawing, so the base does
                // not draw the row.
                if (owner->PreviewNotify(static_cast<TLDrawRecord*>(record))) return 0;
            }
            break;
        case TLN_HEADERCLICK:
            if (owner) owner->OnListNotify();
            break;
        case TLN_ITEMNOTIFY:
            if (owner) owner->OnFocusItem(treeView->ItemOf(static_cast<HTLITEM>(record)));
            break;
        default: break;
    }
    return CBaseListbox::OnNotify(code, record);
}
