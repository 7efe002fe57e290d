/*
 * Fills the marker page from the project's marker list and carries out its edits. Each row holds a
 * bare marker pointer that is looked up in the project again at each use, so a row may outlive its
 * marker. Rebuild creates the rows through the filter, and Refresh keeps them when they still
 * match the markers and rebuilds otherwise. Menu, button and filter commands meet in OnCommand.
 * Edits change the marker itself and raise the project's change count; while a deletion runs, the
 * busy flag holds back the page's own refreshes.
 */
#include "app/manager/MarkerManager.h"

#include <strings.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/bars/MenuConfig.h"
#include "app/cd/CursorMan.h"
#include "app/manager/ReportFiles.h"
#include "app/settings/Settings.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "edit/markers/MarkerLists.h"
#include "edit/markers/TempoMapUpdate.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "engine/base/Locks.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "platform/res/Resources.h"
#include "engine/timeline/TempoMap.h"
#include "ui/time/SmpteEdit.h"
#include "ui/time/TimeFormat.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/ProjectDraw.h"

namespace pw = plat::win;

namespace {

constexpr int kExport = 114, kPlay = 174, kCdIndex = 175, kFilterCheck = 196, kFilterMenu = 116;
constexpr int STR_DEFINE_MARKER = 513, STR_REMOVE_MARKER = 573, STR_MOVE_MARKERS = 586, STR_DELETE_ALL = 1052,
              STR_DELETE = 501, STR_CANCEL = 21368, STR_MARKER_LIST_TITLE = 47;
// Incoming positions are 64-bit and are compared with this limit before they are narrowed; it lies
// below the 32-bit maximum, so the cast cannot wrap.
constexpr int32_t kPositionLimit = 0x77FFFFFF;
// The mle_Flags bits SetSelectedType clears before it sets the bit of the chosen type.
constexpr uint32_t kTypeFlags = 0x100 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000;
// The Flags3 bit that switches the "delete all markers" question off.
constexpr uint32_t kNoDeleteAllQuestion = 0x40;


// Compares addresses along the project's list and never reads through m, so a pointer to a marker
// already deleted can be passed. The cost is a walk of the list per call, which sorting pays twice
// for each comparison.
bool MarkerBelongs(ProjektInfo* pi, const MarkerListEntry* m) {
    if (!pi || !m) return false;
    for (MarkerListEntry* e = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); e; e = NextOf(e))
        if (e == m) return true;
    return false;
}





}  // namespace

// Builds the text of the type column and, when rank is given, the number OnListCompare sorts that
// column by. An ordinary marker keeps the empty text and rank 7, which puts it after the others.
std::string MarkerTypeLabel(const MarkerListEntry* m, int* rank) {
    char text[96] = "";
    int r = 7;
    if (IsCdTrackMarker(m)) {
        std::snprintf(text, sizeof text, "T:%02d", m->mle_Value1);
        r = 1;
    } else if (IsCdIndexMarker(m)) {
        // mle_Value2 counts from 0 and is shown from 1: values 3 and 0 give "S:03-1".
        std::snprintf(text, sizeof text, "S:%02d-%d", m->mle_Value1, m->mle_Value2 + 1);
        r = 2;
    } else if (IsCdPauseMarker(m)) {
        std::snprintf(text, sizeof text, "P:");
        r = 3;
    } else if (m->mle_Flags & MLE_CDEND) {
        std::snprintf(text, sizeof text, "E:");
        r = 4;
    } else if (m->mle_State & MLE_STATE_SOURCE) {
        std::snprintf(text, sizeof text, "Src:");
        r = 5;
    }
    // Tested last and outside the chain above, so a tempo marker's label and rank replace whatever
    // the CD or source tests set.
    if (m->mle_Flags & MLE_TEMPO) {
        r = 6;
        std::string t;
        const bool invalid = m->mle_State & MLE_STATE_INVALID;
        // Parentheses mark an entry whose state is invalid; they enclose all three forms, for
        // example "(120 bpm)".
        if (invalid) t += "(";
        char part[64];
        if (m->mle_State & MLE_STATE_BAR_POSITION) {
            // mle_Measure counts bars from 0 with the beat as fraction: 4.5 in a meter of 4 gives
            // bar 5, beat (5.5 - 5) * 4 + 1 = 3. The extra 0.000001 absorbs rounding: 3.9999995
            // shows as bar 5, and the tiny negative remainder is cut to 0, giving beat 1 rather
            // than the last beat of bar 4.
            const int bar = static_cast<int>(m->mle_Measure + 1.000001);
            // Without a usable meter in the marker the beat is counted in fours.
            const int meter = m->mle_Value1 > 0 ? m->mle_Value1 : 4;
            int beat = static_cast<int>((m->mle_Measure + 1 - bar) * meter) + 1;
            if (beat < 0) beat = 1;
            std::snprintf(part, sizeof part, "%4d:%d", bar, beat);
            t += part;
        } else if (m->mle_State & MLE_STATE_METER) {
            std::snprintf(part, sizeof part, "%ld / %ld", static_cast<long>(m->mle_Value1), static_cast<long>(m->mle_Value2));
            t += part;
        } else {
            // A ramp is marked by a leading ">", and the tempo is padded to three places: 90 gives
            // "> 90 bpm".
            if (m->mle_State & MLE_STATE_RAMP) t += ">";
            std::snprintf(part, sizeof part, "%3.0lf", m->mle_Tempo);
            t += part;
            t += " bpm";
        }
        if (invalid) t += ")";
        std::snprintf(text, sizeof text, "%s", t.c_str());
    }
    if (rank) *rank = r;
    return text;
}

// The first kind that fits decides, and just its bit is tested. With flags 7 the track, end, index
// and pause markers pass, while tempo, source and ordinary markers do not. Tempo is tested before
// source, so a marker that is both follows the tempo bit.
bool MarkerPassesFilter(const MarkerListEntry* m, uint32_t flags) {
    if (IsCdTrackMarker(m) || (m->mle_Flags & MLE_CDEND)) return flags & 0x01;
    if (IsCdIndexMarker(m)) return flags & 0x02;
    if (IsCdPauseMarker(m)) return flags & 0x04;
    if (m->mle_Flags & MLE_TEMPO) return flags & 0x10;
    if (m->mle_State & MLE_STATE_SOURCE) return flags & 0x20;
    return flags & 0x08;
}

// Moves a marker for the in-place editor. A refused move leaves the change count and the current
// marker alone and sends no notification.
void SetMarkerPosition(ProjektInfo* pi, MarkerListEntry* m, int64_t position) {
    if (!pi || !m) return;
    // A position out of range becomes 0, not the nearest limit. This must precede the cast in the
    // tempo test below.
    if (position < 0 || position > kPositionLimit) position = 0;
    // A tempo marker keeps its place between its neighbours: the map would fold over.
    if ((m->mle_Flags & MLE_TEMPO) && !CanMoveTempoMarker(pi, m, static_cast<int32_t>(position))) {
        pw::MessageBeep(0);
        return;
    }
    // The move itself (frame grid, track spacing, growth, sorting, undo) is the one
    // every window uses.
    if (!MoveMarkerTo(pi, m, position)) return;
    pi->pi_CurrentMarker = m;
    pi->pi_ChangeCount++;
    NotifyMarkerChanged(pi, m, 4);
}

// ---- Items ----

CMarkerItem::CMarkerItem(ProjektInfo* pi, MarkerListEntry* m) : project(pi), marker(m) {
    // The label is stored, unlike the other columns, which are read from the marker on each call;
    // Refresh therefore has to renew it.
    text = MarkerTypeLabel(m);
}

// Null once the marker has left the project's list; callers must test the result before they touch
// the marker.
MarkerListEntry* CMarkerItem::Marker() const { return MarkerBelongs(project, marker) ? marker : nullptr; }

// A row whose marker is gone yields empty text in each column. Keys: 1 type, 2 position, 3 name, 4
// the CD text, which only track markers show.
std::string CMarkerItem::GetColumnText(int key) {
    MarkerListEntry* m = Marker();
    if (!m) return {};
    switch (key) {
        case 1: return text;
        case 2: return PagePosition(project, m->mle_Start);
        case 3: return m->mle_Name ? m->mle_Name : "";
        // The length is bounded at 20 bytes because the field is raw bytes and need not hold a
        // closing zero within them.
        case 4: return IsCdTrackMarker(m) ? std::string(reinterpret_cast<const char*>(m->mle_CdData),
                                                        strnlen(reinterpret_cast<const char*>(m->mle_CdData), 20))
                                          : std::string();
        default: return {};
    }
}

unsigned CMarkerItem::GetColumnFormat(int key) {
    return plat::gfx::DT_SINGLELINE | plat::gfx::DT_VCENTER | (key == 3 || key == 4 ? plat::gfx::DT_END_ELLIPSIS : 0);
}

// ---- The page ----

void CMarkerManager::OnInit() {
    for (const auto& [id, text] : {std::pair{506, 1579}, {268, 1579}, {114, 1580}, {174, 1581}, {175, 1627}, {196, 1582}, {116, 1583}})
        AddTip(id, text);
    const std::string section = manager->Section();
    filterActive = ReadManagerNumber(section.c_str(), "Marker_FilterActive", 0) != 0;
    const int32_t flags = ReadManagerNumber(section.c_str(), "Marker_FilterFlags", 7);
    // A stored value outside 16 bits, such as -1 or 70000, falls back to 7. The range matches the
    // mask SetFilter applies.
    filterFlags = flags >= 0 && flags <= 0xFFFF ? static_cast<uint32_t>(flags) : 7;
    pw::CheckDlgButton(dialog, kFilterCheck, filterActive ? 1 : 0);
    // Has to follow the reading of the filter, since Rebuild already applies it.
    Rebuild(true);
}

// Writes the same two keys OnInit reads, after the base class has stored the columns.
void CMarkerManager::SaveSettings() {
    CProjectPage::SaveSettings();
    const std::string section = manager->Section();
    CQor4App& app = GetQor4App();
    app.WriteProfileInt(section.c_str(), "Marker_FilterActive", filterActive ? 1 : 0);
    app.WriteProfileInt(section.c_str(), "Marker_FilterFlags", static_cast<int32_t>(filterFlags));
}

// Drops all rows and creates one per marker that passes the filter; without a project the list
// stays empty. With selectCurrent, markers standing exactly at the left edge of the project's
// range are selected.
void CMarkerManager::Rebuild(bool selectCurrent) {
    if (!hasList) return;
    list.DeleteAllItems();
    ProjektInfo* pi = Project();
    if (pi) {
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
            if (filterActive && !MarkerPassesFilter(m, filterFlags)) continue;
            auto* item = new CMarkerItem(pi, m);
            list.AddRootItem(item);
            if (selectCurrent && m->mle_Start == pi->pi_RangeInfo.ri_Left) list.SelectItem(item, 1, 1);
        }
    }
    // Sorted once after filling, as the rows were added in the order of the marker list.
    list.SortChildren(nullptr);
    pw::InvalidateRect(view.Control() ? view.Control()->Handle() : nullptr, nullptr, true);
}

void CMarkerManager::Bind() {
    if (!busy) Rebuild(false);
}

// Compares the rows with the filtered markers one by one and rebuilds only on a difference, so
// selection and scroll position survive changes of content. Rows come in display order: a view
// sorted differently from the marker list fails the comparison and is rebuilt.
void CMarkerManager::Refresh() {
    if (busy || !hasList) return;
    ProjektInfo* pi = Project();
    std::vector<CBKTLCViewItem*> rows = Rows();
    size_t i = 0;
    bool same = true;
    if (pi) {
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m && same; m = NextOf(m)) {
            if (filterActive && !MarkerPassesFilter(m, filterFlags)) continue;
            auto* row = i < rows.size() ? static_cast<CMarkerItem*>(rows[i]) : nullptr;
            // Only the stored pointers are compared; row->marker may be stale here and must not be
            // followed.
            same = row && row->marker == m && row->project == pi;
            ++i;
        }
    }
    // The count catches surplus rows: with 3 markers left and 5 rows, the loop ends with same
    // still true but i at 3.
    if (same && i == rows.size()) {
        for (CBKTLCViewItem* r : rows) {
            auto* row = static_cast<CMarkerItem*>(r);
            if (MarkerListEntry* m = row->Marker()) row->text = MarkerTypeLabel(m);
        }
        if (view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
        return;
    }
    RebuildKeepingScroll();
}

void CMarkerManager::OnProjectEvent(ProjektInfo*, int code) {
    // A repaint is enough here: GetColumnText formats the position anew on each call.
    if (!busy && code == 21 && view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
}

void CMarkerManager::OnMarkerChanged(MarkerListEntry*, int) {
    RequestRefresh();
}

// Moves the project's cursor to the marker of the activated row, unless a recording runs.
void CMarkerManager::OnListItemActivate(CBKTLCViewItem* item) {
    auto* row = static_cast<CMarkerItem*>(item);
    ProjektInfo* pi = Project();
    MarkerListEntry* m = row ? row->Marker() : nullptr;
    // The order matters: a null row gives a null m, so row->project is read only when there is a
    // row. A row made for another project is ignored.
    if (!m || pi != row->project || ManagerRecordingRuns(pi)) return;
    GotoCursorEntry(pi, m);
    // The view is centred only when the marker is outside it or on its edge: with 1000 to 5000
    // visible, a marker at 5000 is centred, one at 4999 is not.
    if (TrackDisplay* d = SectionDisplay(pi))
        if (m->mle_Start <= d->td_VisibleStart || m->mle_Start >= d->td_VisibleEnd)
            CenterViewOnPosition(pi, d, m->mle_Start, 1, 1);
}

int CMarkerManager::OnListBeginEdit(CBKTLCViewItem* item, pw::POINT, int key, const pw::RECT&) {
    // The type column has no in-place editor; the type is changed through the row's menu.
    if (key < 2 || key > 4) return 0;
    return EditItem(item, key);
}

// Runs one in-place editor per round and lets its result choose the next cell. Result 0 abandons
// the edit, 2 and 3 go to the row above and below, and 4 goes on to the next field. The return
// value is 1 as soon as one editor has been opened, even if it was abandoned.
int CMarkerManager::EditItem(CBKTLCViewItem* item, int column) {
    ProjektInfo* pi = Project();
    int edited = 0;
    while (item && pi) {
        auto* row = static_cast<CMarkerItem*>(item);
        // Looked up afresh in each round, since the edit just finished may have changed the marker
        // list.
        MarkerListEntry* m = row->Marker();
        if (!m) return edited;
        pw::RECT cell{};
        if (!list.GetCellRect(item, &cell, column)) return edited;
        const unsigned arrows = ArrowExits(item);
        if (column == 2) {
            int64_t value = m->mle_Start;
            const int r = EditTime(cell, pi, &value, SEF_NEGATIVE);
            edited = 1;
            // A time beyond the limit is dropped and the marker stays put, whereas a negative one
            // is taken as 0 below.
            if (r == 0 || value > kPositionLimit) return edited;
            SetMarkerPosition(pi, m, value < 0 ? 0 : value);
            if (view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
            if (r != 4) return edited;
            column = 3;
        } else if (column == 3) {
            char buffer[260];
            std::snprintf(buffer, sizeof buffer, "%s", m->mle_Name ? m->mle_Name : "");
            const int r = EditText(cell, buffer, sizeof buffer, arrows);
            edited = 1;
            if (r == 0) return edited;
            SetMarkerName(m, buffer);
            pi->pi_ChangeCount++;
            UpdateProjectWindow(pi, 3);
            list.RedrawItem(item);
            if (r == 2 || r == 3 || r == 4) {
                CBKTLCViewItem* next = StepRow(item, r == 2);
                if (!next) return edited;
                item = next;
                list.EnsureItemVisible(item);
                // Result 4 alternates between position and name down the list: position of row 2,
                // name of row 2, position of row 3. With 2 and 3 the name column is kept.
                column = r == 4 ? 2 : 3;
                continue;
            }
            return edited;
        } else if (column == 4) {
            if (!IsCdTrackMarker(m)) return edited;
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%s", row->GetColumnText(4).c_str());
            const int r = EditText(cell, buffer, sizeof buffer, arrows);
            edited = 1;
            if (r == 0) return edited;
            // The whole field is cleared first so that a shorter text leaves no tail of the old
            // one. At most 12 bytes are stored: an entry of 15 characters loses its last 3.
            std::memset(m->mle_CdData, 0, sizeof m->mle_CdData);
            std::memcpy(m->mle_CdData, buffer, std::min<size_t>(12, std::strlen(buffer)));
            pi->pi_ChangeCount++;
            list.RedrawItem(item);
            if (r == 2 || r == 3) {
                CBKTLCViewItem* next = StepRow(item, r == 2);
                if (!next) return edited;
                item = next;
                continue;
            }
            return edited;
        } else {
            return edited;
        }
    }
    return edited;
}

// Orders two rows by the column key, with the position settling ties. A row whose marker is gone
// compares equal to any other.
int CMarkerManager::OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int) {
    MarkerListEntry* x = static_cast<CMarkerItem*>(a)->Marker();
    MarkerListEntry* y = static_cast<CMarkerItem*>(b)->Marker();
    if (!x || !y) return 0;
    auto byPosition = [&] { return x->mle_Start < y->mle_Start ? -1 : x->mle_Start > y->mle_Start ? 1 : 0; };
    auto byName = [&](const char* p, const char* q) {
        // Empty names go after the named ones, and two empty names are ordered by position. Case
        // is ignored.
        const bool pe = !p || !*p, qe = !q || !*q;
        if (pe != qe) return pe ? 1 : -1;
        if (!pe) {
            const int c = strcasecmp(p, q);
            if (c) return c < 0 ? -1 : 1;
        }
        return byPosition();
    };
    switch (key) {
        case 1: {
            int ra = 0, rb = 0;
            // Sorting goes by rank, not by label text, so tracks come first, then indexes, pauses,
            // the end, source, tempo and ordinary markers.
            MarkerTypeLabel(x, &ra);
            MarkerTypeLabel(y, &rb);
            if (ra != rb) return ra < rb ? -1 : 1;
            return byPosition();
        }
        case 2: return byPosition();
        case 3: return byName(x->mle_Name, y->mle_Name);
        case 4: {
            const bool tx = IsCdTrackMarker(x), ty = IsCdTrackMarker(y);
            // Track markers come before the rest, which have no text in this column and are
            // ordered by position.
            if (tx != ty) return tx ? -1 : 1;
            if (!tx) return byPosition();
            // The temporary strings live until the whole return expression is evaluated, so the
            // pointers hold throughout byName.
            return byName(static_cast<CMarkerItem*>(a)->GetColumnText(4).c_str(),
                          static_cast<CMarkerItem*>(b)->GetColumnText(4).c_str());
        }
        default: return 0;
    }
}

void CMarkerManager::ShowItemMenu(CBKTLCViewItem* item, pw::POINT screen) {
    pw::HMENU menu = plat::res::LoadNamedMenuResource("POPUP_MANAGER_MARKERITEM");
    if (!menu) return;
    pw::HMENU popup = pw::GetSubMenu(menu, 0);
    if (MarkerListEntry* m = static_cast<CMarkerItem*>(item)->Marker()) {
        // The tests run in the order of MarkerTypeLabel; 39905 serves whatever is no CD marker,
        // tempo and source markers included.
        const unsigned checked = IsCdTrackMarker(m)    ? 39904
                                 : IsCdIndexMarker(m)  ? 39906
                                 : IsCdPauseMarker(m)  ? 39907
                                 : (m->mle_Flags & MLE_CDEND) ? 39908
                                                              : 39905;
        pw::CheckMenuItem(popup, checked, pw::MF_CHECKED);
    }
    // TPM_RETURNCMD hands back the chosen command, or 0 when the menu is dismissed, so the menu
    // can be destroyed before the command runs.
    const int id = pw::TrackPopupMenu(popup, pw::TPM_RETURNCMD, screen.x, screen.y, dialog);
    pw::DestroyMenu(menu);
    if (id) OnCommand(id, 0);
}

// The one place where the filter changes after start-up. It sets the check box too, because the
// menu commands switch the filter on without a click on it.
void CMarkerManager::SetFilter(bool active, uint32_t flags) {
    filterActive = active;
    filterFlags = flags & 0xFFFF;
    pw::CheckDlgButton(dialog, kFilterCheck, active ? 1 : 0);
    Refresh();
}

bool CMarkerManager::OnCommand(int id, int) {
    switch (id) {
        case kExport: ExportText(); return true;
        case kPlay: PlayMarker(); return true;
        case kCdIndex:
            if (auto f = GetManagerHooks().runCursorManager) f(Project());
            return true;
        case kFilterCheck: SetFilter(pw::IsDlgButtonChecked(dialog, kFilterCheck) != 0, filterFlags); return true;
        case kFilterMenu: {
            pw::HMENU menu = plat::res::LoadNamedMenuResource("POPUP_MANAGER_MARKERFILTER");
            if (!menu) return true;
            pw::HMENU popup = pw::GetSubMenu(menu, 0);
            RemoveHiddenMenuItems(popup);
            static const std::pair<int, uint32_t> kBits[] = {{39891, 0x01}, {39892, 0x02}, {39893, 0x04}, {39896, 0x08},
                                                              {39897, 0x10}, {39898, 0x20}, {39899, 0x40}};
            for (const auto& [cmd, bit] : kBits)
                if (filterFlags & bit) pw::CheckMenuItem(popup, static_cast<pw::UINT>(cmd), pw::MF_CHECKED);
            pw::RECT r{};
            // The menu opens below the filter check box, not below the button that called it.
            pw::GetWindowRect(pw::GetDlgItem(dialog, kFilterCheck), &r);
            const int chosen = pw::TrackPopupMenu(popup, pw::TPM_RETURNCMD, r.left, r.bottom, dialog);
            pw::DestroyMenu(menu);
            // The choice goes through this same switch, so each filter command has one handler.
            if (chosen) OnCommand(chosen, 0);
            return true;
        }
        // Flips one bit and turns the filter on in the same step: flags 7 with 39896 become 0x0F,
        // and ordinary markers appear as well.
        case 39891: SetFilter(true, filterFlags ^ 0x01); return true;
        case 39892: SetFilter(true, filterFlags ^ 0x02); return true;
        case 39893: SetFilter(true, filterFlags ^ 0x04); return true;
        case 39896: SetFilter(true, filterFlags ^ 0x08); return true;
        case 39897: SetFilter(true, filterFlags ^ 0x10); return true;
        case 39898: SetFilter(true, filterFlags ^ 0x20); return true;
        case 39899: SetFilter(true, filterFlags ^ 0x40); return true;
        case 39894: SetFilter(true, 0xFFFF); return true;
        // With no bit set no marker passes, so the list becomes empty.
        case 39895: SetFilter(true, 0); return true;
        case 39904: case 39905: case 39906: case 39907: case 39908: SetSelectedType(id); return true;
        // The two edit commands act on the single menuItem, whereas the type and delete commands
        // take the whole selection.
        case 39900: EditCell(menuItem, 3); return true;
        case 39902: EditCell(menuItem, 2); return true;
        case kPageDeleteCommand: DeleteSelected(); return true;
        case 39903: DeleteAll(); return true;
        default: return false;
    }
}

// Gives all selected markers the type of the menu command; 39905 maps to 0 and makes them ordinary
// markers. If no selected row still has a marker, no undo step is made.
void CMarkerManager::SetSelectedType(int command) {
    ProjektInfo* pi = Project();
    if (!pi) return;
    const uint32_t set = command == 39904 ? MLE_CDTRACK
                         : command == 39906 ? MLE_CDINDEX
                         : command == 39907 ? MLE_CDPAUSE
                         : command == 39908 ? MLE_CDEND
                                            : 0;
    bool changed = false;
    for (CBKTLCViewItem* r : SelectedRows()) {
        MarkerListEntry* m = static_cast<CMarkerItem*>(r)->Marker();
        if (!m) continue;
        m->mle_Flags = (m->mle_Flags & ~kTypeFlags) | set;
        m->mle_State &= ~MLE_STATE_SOURCE;
        changed = true;
    }
    if (!changed) return;
    pi->pi_ChangeCount++;
    // Comes before the rulers and the rows are redrawn, since the labels print the numbers held in
    // the markers.
    RenumberCdMarkers(pi);
    CreateUndoProjekt(pi, STR_DEFINE_MARKER, 0, 0);
    DrawTimeRulers(pi);
    Refresh();
}

// Deletes the markers of the selected rows, then repairs what depended on them: CD numbers, the
// tempo map, rulers and selection.
void CMarkerManager::DeleteSelected() {
    ProjektInfo* pi = Project();
    std::vector<CBKTLCViewItem*> rows = SelectedRows();
    if (!pi || rows.empty()) return;
    // Each marker is unlinked under the list lock: without it none is deleted, rather
    // than some, with the tempo map left as it was.
    if (!ListAccessCanBeHad()) return;
    // Keeps Bind, Refresh and project events from working on the rows while the loop still uses
    // them. It must be 0 again before the Refresh below, which returns at once while it is set.
    busy = 1;
    // Taken before anything is deleted. Of 5 rows, deleting indexes 1 and 2 selects the former row
    // 3, now at index 1; deleting 3 and 4 selects the new last row.
    const int first = list.GetItemIndex(rows.front());
    bool deleted = false, tempo = false;
    for (CBKTLCViewItem* r : rows) {
        MarkerListEntry* m = static_cast<CMarkerItem*>(r)->Marker();
        if (!m) continue;
        // The flag has to be read before the deletion, after which m must not be used.
        tempo = tempo || (m->mle_Flags & MLE_TEMPO);
        DeleteCursorEntry(pi, m, 0);
        deleted = true;
    }
    busy = 0;
    // The project is asked for again, as the binding may have ended during the deletions.
    if (!deleted || !Project()) return;
    // The current marker may be one of those deleted, so the pointer is dropped.
    pi->pi_CurrentMarker = nullptr;
    pi->pi_ChangeCount++;
    RenumberCdMarkers(pi);
    if (tempo) {
        // A user's edit of the map: the "keep musical positions" options apply, and the
        // objects go back to the bars they stood at before the marker went.
        UpdateTempoMap(pi, 1, nullptr);
        ApplyMusicalPositions(pi, nullptr, nullptr, 0);
    }
    DrawTimeRulers(pi);
    NotifyMarkerChanged(pi, nullptr, 2);
    CreateUndoProjekt(pi, STR_REMOVE_MARKER, 0, 0);
    // Done directly rather than through RequestRefresh: the rows must be up to date before
    // SelectRowAt counts them.
    Refresh();
    SelectRowAt(first);
}

void CMarkerManager::DeleteAll() {
    ProjektInfo* pi = Project();
    if (!pi) return;
    if (!(GetEngineSettings().Flags3 & kNoDeleteAllQuestion)) {
        int keepAsking = 1;
        const int answer = TwoChoiceRequester(LoadResString(STR_DELETE_ALL), STR_DELETE, STR_CANCEL, &keepAsking, 0);
        if (!keepAsking) {
            GetEngineSettings().Flags3 |= kNoDeleteAllQuestion;
            // Set in both settings records, and before the answer is looked at, so the choice not
            // to be asked holds after a cancel too.
            GetSettings().Flags3 |= kNoDeleteAllQuestion;
        }
        if (answer != 1) return;
    }
    if (!HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0])) return;
    // Works through the selection, so it reaches just the rows in the list; markers hidden by the
    // filter stay.
    list.SelectAll(1);
    DeleteSelected();
}

// Plays the surroundings of the first selected row that still has a marker, by marking them as the
// project's range.
void CMarkerManager::PlayMarker() {
    ProjektInfo* pi = Project();
    std::vector<CBKTLCViewItem*> rows = SelectedRows();
    MarkerListEntry* m = nullptr;
    for (CBKTLCViewItem* r : rows)
        if ((m = static_cast<CMarkerItem*>(r)->Marker())) break;
    if (!pi || !m) return;
    const int32_t position = m->mle_Start;
    SetCursorPosition(pi, position, 3, -1);
    const SettingsRecord& s = GetSettings();
    // Copied after the cursor was set, so that the other range fields are current; only the two
    // edges are replaced.
    RangeInfo next = pi->pi_RangeInfo;
    // The edges are clamped to the project. At 44100 Hz with a pre-roll of 1000 ms, a marker at
    // 100000 starts at 55900 and one at 20000 starts at 0.
    next.ri_Left = static_cast<int32_t>(std::max<int64_t>(0, position - MsToSamples(pi, s.PreRollMillis)));
    next.ri_Right = static_cast<int32_t>(std::min<int64_t>(pi->pi_Length, position + MsToSamples(pi, s.PostRollMillis)));
    SetMarkedRange(pi, &pi->pi_RangeInfo, next, 1);
    UpdateRangeStatus(pi, 0, 0, 0);
    StopPlay(1);
    // Runs after the old playback has stopped and the new range is set; playback starts only if
    // the preload succeeds.
    if (PreLoadPlay(pi, 0, 1)) StartPlay(pi, 0);
}

// Writes the markers as tab-separated text. Returns 0 when there is no usable project or no report
// file was opened, else 1; a project of kind 2 skips the validity test.
int CMarkerManager::ExportText() {
    ProjektInfo* pi = Project();
    if (!pi || (pi->pi_Kind != 2 && !IsProjektValid(pi))) return 0;
    std::string name;
    MmioHandle h = OpenReportFile(pi, &name, 0);
    if (!h) return 0;
    std::string path;
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    // Each snprintf is bounded by this buffer, so an overlong path or name is cut off; a cut line
    // also loses its line end.
    char line[1400];
    std::snprintf(line, sizeof line, "%s - Marker List   \t\t\t%s\r\nProject: \"%s\"\r\n\r\n",
                  LoadResString(STR_MARKER_LIST_TITLE), FormatReportDate(std::time(nullptr)).c_str(), path.c_str());
    std::string text = line;
    const std::string stars(57, '*');
    text += stars + "\r\nType\tStart Time\tName\r\n" + stars + "\r\n\r\n";
    // Walks the marker list, not the rows: the filter applies, but the sorting and selection of
    // the view do not.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        if (filterActive && !MarkerPassesFilter(m, filterFlags)) continue;
        std::snprintf(line, sizeof line, "%s \t%s \t%s\r\n", MarkerTypeLabel(m).c_str(), PagePosition(pi, m->mle_Start).c_str(),
                      m->mle_Name ? m->mle_Name : "");
        text += line;
    }
    FinishReportFile(h, name, text);
    return 1;
}
