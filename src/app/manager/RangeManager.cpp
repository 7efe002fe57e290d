/*
 * Lists the project's stored ranges as rows and writes edits straight into the range entries. Rows
 * hold plain pointers to entries that can disappear, so the page reaches an entry through Range(),
 * which first looks for it in the project's list. Rebuild discards all rows, which means item
 * pointers do not outlive it and rows are found again by index. While busy is set, change notices
 * are ignored, so that a deletion is not interrupted by a rebuild.
 */
#include "app/manager/RangeManager.h"

#include <strings.h>

#include <algorithm>
#include <utility>
#include <cstdio>

#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/SmpteEdit.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

constexpr int kRangeNewButton = 168, kRangeRename = 39913;

// Only addresses are compared and the entry asked about is never read, so the question may be put
// for an entry that has been disposed of.
bool RangeBelongs(ProjektInfo* pi, const MarkerListEntry* r) {
    if (!pi || !r) return false;
    for (MarkerListEntry* e = HeadOf<MarkerListEntry>(&pi->pi_RangeList); e; e = NextOf(e))
        if (e == r) return true;
    return false;
}


// Current means equal bounds, not identity: two stored ranges with the same start and end are both
// checked.
bool IsCurrent(ProjektInfo* pi, const MarkerListEntry* r) {
    return r->mle_Start == pi->pi_RangeInfo.ri_Left && r->mle_End == pi->pi_RangeInfo.ri_Right;
}

}  // namespace

CRangeItem::CRangeItem(ProjektInfo* pi, MarkerListEntry* r) : project(pi), range(r) {
    text = r->mle_Name ? r->mle_Name : "";
}

MarkerListEntry* CRangeItem::Range() const { return RangeBelongs(project, range) ? range : nullptr; }

std::string CRangeItem::GetColumnText(int key) {
    MarkerListEntry* r = Range();
    if (!r) return {};
    switch (key) {
        // This is the name as it was when the row was made, so a renamed range needs a Rebuild to
        // show its new name. The positions below are read from the entry on each call.
        case 1: return text;
        case 2: return PagePosition(project, r->mle_Start);
        case 3: return PagePosition(project, r->mle_End - r->mle_Start, true);
        case 4: return PagePosition(project, r->mle_End);
        default: return {};
    }
}

unsigned CRangeItem::GetColumnFormat(int key) {
    return plat::gfx::DT_SINGLELINE | plat::gfx::DT_VCENTER | (key == 1 ? plat::gfx::DT_END_ELLIPSIS : 0);
}

void CRangeManager::OnInit() {
    for (const auto& [id, text] : {std::pair{506, 1585}, {268, 1585}, {168, 1588}}) AddTip(id, text);
    AddCyanImages(&checkImages, 1950, 13, 17);
    view.SetCheckIcons(1, &checkImages, 2, 0, 0, 1);
    Rebuild(false);
}

// The request to select the current row is ignored; the check marks point it out instead.
void CRangeManager::Rebuild(bool) {
    if (!hasList) return;
    list.DeleteAllItems();
    ProjektInfo* pi = Project();
    if (pi)
        for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r))
            list.AddRootItem(new CRangeItem(pi, r));
    list.SortChildren(nullptr);
    RenewChecks();
}

void CRangeManager::RenewChecks() {
    ProjektInfo* pi = Project();
    for (CBKTLCViewItem* row : Rows()) {
        MarkerListEntry* r = static_cast<CRangeItem*>(row)->Range();
        view.SetChecked(row, r && pi && IsCurrent(pi, r) ? 1 : 0);
    }
    if (view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
}

void CRangeManager::Bind() {
    if (!busy) Rebuild(false);
}
void CRangeManager::Refresh() {
    if (!busy) Rebuild(false);
}
void CRangeManager::OnProjectEvent(ProjektInfo*, int code) {
    if (!busy && code == 21 && view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
}
void CRangeManager::OnRangeChanged(int code) {
    if (busy) return;
    // Code 20 leaves the rows valid and only moves the check marks; other codes rebuild the list.
    if (code == 20) RenewChecks();
    else Rebuild(false);
}

void CRangeManager::OnListItemActivate(CBKTLCViewItem* item) {
    ProjektInfo* pi = Project();
    MarkerListEntry* r = item ? static_cast<CRangeItem*>(item)->Range() : nullptr;
    if (r && !ManagerRecordingRuns(pi)) SetRangeFromEntry(pi, r);
}

void CRangeManager::OnItemCheck(CBKTLCViewItem* item) {
    ProjektInfo* pi = Project();
    MarkerListEntry* r = item ? static_cast<CRangeItem*>(item)->Range() : nullptr;
    if (r) SetRangeFromEntry(pi, r);
    // Sets the marks from the project's range again, so a click on a row whose range is gone
    // leaves no false mark.
    RenewChecks();
}

int CRangeManager::OnListBeginEdit(CBKTLCViewItem* item, pw::POINT, int key, const pw::RECT&) {
    if (key < 1 || key > 4) return 0;
    return EditItem(item, key);
}

// Edits cell after cell until the editor returns a code that does not lead on. Code 0 leaves
// without storing; code 4 goes to the next column and, after column 4, to the name in the next
// row; codes 2 and 3 in the name column go to a neighbouring row, in opposite directions. The
// result is 1 as soon as an editor was opened, even if it was then cancelled.
int CRangeManager::EditItem(CBKTLCViewItem* item, int column) {
    ProjektInfo* pi = Project();
    int edited = 0;
    while (item && pi) {
        MarkerListEntry* r = static_cast<CRangeItem*>(item)->Range();
        if (!r) return edited;
        pw::RECT cell{};
        if (!list.GetCellRect(item, &cell, column)) return edited;
        const int index = list.GetItemIndex(item);
        edited = 1;
        if (column == 1) {
            char buffer[260];
            std::snprintf(buffer, sizeof buffer, "%s", r->mle_Name ? r->mle_Name : "");
            const int code = EditText(cell, buffer, sizeof buffer, ArrowExits(item));
            if (code == 0) return edited;
            SetMarkerName(r, buffer);
            pi->pi_ChangeCount++;
            Rebuild(false);
            SelectRowAt(index);
            // Rebuild has discarded the old row, so the item must be fetched anew before it is
            // used. Editing goes on from the row that now stands at this index.
            item = list.GetItemByIndex(index);
            if (code == 2 || code == 3) {
                CBKTLCViewItem* next = StepRow(item, code == 2);
                if (!next) return edited;
                item = next;
                continue;
            }
            if (code != 4) return edited;
            column = 2;
            continue;
        }
        // Must be asked before the entry changes, since the test compares its bounds with the
        // marked range.
        const bool wasCurrent = IsCurrent(pi, r);
        int64_t value = column == 2 ? r->mle_Start : column == 3 ? r->mle_End - r->mle_Start : r->mle_End;
        const int code = EditTime(cell, pi, &value, column == 2 ? SEF_NEGATIVE : SEF_LENGTH);
        if (code == 0) return edited;
        bool changed = true;
        if (column == 2) {
            // A new start moves the range and keeps its length, with the end cut at the project's
            // end. In a project of length 10000, moving 1000 to 5000 to a start of 8000 gives 8000
            // to 10000.
            const int32_t length = r->mle_End - r->mle_Start;
            if (value < 0) value = 0;
            if (value >= pi->pi_Length) value = pi->pi_Length - 1;
            r->mle_Start = static_cast<int32_t>(value);
            r->mle_End = static_cast<int32_t>(std::min<int64_t>(value + length, pi->pi_Length));
        } else if (column == 3) {
            // A length is at least 1, so the range cannot become empty.
            if (value <= 0) value = 1;
            r->mle_End = static_cast<int32_t>(std::min<int64_t>(r->mle_Start + value, pi->pi_Length));
        } else if (value > r->mle_Start) {
            r->mle_End = static_cast<int32_t>(std::min<int64_t>(value, pi->pi_Length));
        } else {
            // An end at or before the start is refused and the entry stays as it was.
            changed = false;
        }
        if (changed) {
            if (wasCurrent) {
                // The marked range follows the edited entry, which keeps its check mark. Working
                // on a copy preserves the other fields of the range info.
                RangeInfo copy = pi->pi_RangeInfo;
                copy.ri_Left = r->mle_Start;
                copy.ri_Right = r->mle_End;
                SetMarkedRange(pi, &pi->pi_RangeInfo, copy, 1);
            }
            pi->pi_ChangeCount++;
            NotifyRangeListChanged(pi);
            list.RedrawItem(item);
        }
        if (code != 4) return edited;
        if (column < 4) {
            ++column;
            continue;
        }
        CBKTLCViewItem* next = StepRow(item, false);
        if (!next) return edited;
        item = next;
        column = 1;
    }
    return edited;
}

int CRangeManager::OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int) {
    MarkerListEntry* x = static_cast<CRangeItem*>(a)->Range();
    MarkerListEntry* y = static_cast<CRangeItem*>(b)->Range();
    // Rows whose range has gone compare as equal.
    if (!x || !y) return 0;
    auto cmp = [](int64_t p, int64_t q) { return p < q ? -1 : p > q ? 1 : 0; };
    switch (key) {
        case 1: {
            const int c = strcasecmp(x->mle_Name ? x->mle_Name : "", y->mle_Name ? y->mle_Name : "");
            // Equal names are ordered by start, as equal lengths are below.
            return c ? (c < 0 ? -1 : 1) : cmp(x->mle_Start, y->mle_Start);
        }
        case 2: return cmp(x->mle_Start, y->mle_Start);
        case 3: {
            const int c = cmp(x->mle_End - x->mle_Start, y->mle_End - y->mle_Start);
            return c ? c : cmp(x->mle_Start, y->mle_Start);
        }
        case 4: return cmp(x->mle_End, y->mle_End);
        default: return 0;
    }
}

void CRangeManager::ShowItemMenu(CBKTLCViewItem*, pw::POINT screen) {
    pw::HMENU menu = plat::res::LoadNamedMenuResource("POPUP_MANAGER_RANGE");
    if (!menu) return;
    // The chosen id is returned here rather than sent as a message, so the menu can be destroyed
    // before the command runs. Zero means that nothing was chosen.
    const int id = pw::TrackPopupMenu(pw::GetSubMenu(menu, 0), pw::TPM_RETURNCMD, screen.x, screen.y, dialog);
    pw::DestroyMenu(menu);
    if (id) OnCommand(id, 0);
}

bool CRangeManager::OnCommand(int id, int) {
    switch (id) {
        case kRangeNewButton:
            if (ProjektInfo* pi = Project()) StoreNumberedRange(pi, 12);
            Rebuild(false);
            return true;
        case kRangeRename: EditCell(menuItem, 1); return true;
        case kPageDeleteCommand: DeleteSelected(); return true;
        default: return false;
    }
}

void CRangeManager::DeleteSelected() {
    ProjektInfo* pi = Project();
    std::vector<CBKTLCViewItem*> rows = SelectedRows();
    if (!pi || rows.empty()) return;
    // Keeps notices from rebuilding the list while the loop still uses its rows.
    busy = 1;
    const int first = list.GetItemIndex(rows.front());
    bool removed = false;
    for (CBKTLCViewItem* row : rows) {
        MarkerListEntry* r = static_cast<CRangeItem*>(row)->Range();
        if (!r) continue;
        // The entry is unlinked before it is disposed of; one that cannot be unlinked is left
        // alone.
        if (!RemoveNode(&r->node, &pi->pi_RangeCount)) continue;
        if (pi->pi_CurrentRange == r) pi->pi_CurrentRange = nullptr;
        DisposeMarkerListEntry(r);
        removed = true;
    }
    // A delete that removed nothing (the selected ranges had already gone) leaves the
    // range last created or stored as it was.
    if (removed) pi->pi_CurrentRange = nullptr;
    busy = 0;
    if (!removed || !Project()) return;
    Rebuild(false);
    // The selection goes to the row that has moved up to the place of the first deleted one.
    SelectRowAt(first);
}
