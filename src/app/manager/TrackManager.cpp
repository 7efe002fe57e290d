/*
 * Keeps the rows of the manager's track list in step with the project's tracks and turns clicks,
 * edits and menu commands on the rows into changes of those tracks. A row holds plain pointers to
 * its project and track, so the track is looked up in the project's list before it is read. Change
 * notices end in Refresh or OnTrackChanged, which repaint while the rows still match and rebuild
 * them otherwise. ClickSwitch and DeleteSelected hold `busy` while they change tracks, so that
 * notices arriving meanwhile leave the rows alone; Refresh does nothing until it is cleared.
 */
#include "app/manager/TrackManager.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "app/record/InputMonitoring.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/TrackCommands.h"
#include "view/editing/ClipCommands.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/TrackStateBits.h"

namespace pw = plat::win;

namespace {

constexpr int kTrackRename = 39911, kTrackInsert = 39912, STR_DELETE_TRACKS = 501;
// Width of the strip at the left edge of a switch cell that takes clicks: offsets up to 13 count,
// 14 and beyond do not.
constexpr int kIconZone = 14;

// Compares addresses only and never reads through `t`, so a pointer to a track already removed may
// be passed; `pi` itself must still exist. The index counts from 0 and is left untouched when the
// track is not found.
bool TrackBelongs(ProjektInfo* pi, const SampleInfo* t, int32_t* index) {
    int32_t i = 0;
    if (pi)
        for (SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList); s; s = NextOf(s), ++i)
            if (s == t) {
                if (index) *index = i;
                return true;
            }
    return false;
}

bool ListsTracks(ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && !IsWaveView(pi); }

}  // namespace

// The number is fixed as text when the row is made, so a changed track order needs new rows, not
// just a repaint.
CTrackItem::CTrackItem(ProjektInfo* pi, SampleInfo* t, int number) : project(pi), track(t) {
    text = std::to_string(number) + ".";
}

SampleInfo* CTrackItem::Track(int32_t* index) const { return TrackBelongs(project, track, index) ? track : nullptr; }

// Columns 6 and 7 show visibility, the reverse of the stored hidden state: a hidden track reads as
// off. A row whose track is gone reads as off everywhere.
bool CTrackItem::SwitchOn(int key) const {
    SampleInfo* t = Track();
    if (!t) return false;
    switch (key) {
        case 3: return t->si_TrackFlags & TS_MUTE;
        case 4: return t->si_TrackFlags & TS_SOLO;
        case 5: return t->si_TrackFlags & TS_RECORD;
        case 6: return !IsTrackHidden(t);
        case 7: return !(t->si_TrackFlags & TS_STRIP_HIDDEN);
        default: return false;
    }
}

std::string CTrackItem::GetColumnText(int key) {
    SampleInfo* t = Track();
    if (key == 1) return text;
    if (key == 2 && t) return t->si_TrackName;
    return {};
}

unsigned CTrackItem::GetColumnFormat(int key) {
    return plat::gfx::DT_SINGLELINE | plat::gfx::DT_VCENTER | (key == 2 ? plat::gfx::DT_END_ELLIPSIS : 0);
}

// Icon 0 stands for on and icon 1 for off. The clip keeps an icon wider than its column out of the
// next one, and the saved DC state removes that clip again. Other columns and rows without a track
// take the base class's drawing.
int CTrackItem::DrawColumnText(pw::HDC dc, pw::RECT* r, int key) {
    if (key < 3 || key > 7 || !Track()) return CBKTLCViewItem::DrawColumnText(dc, r, key);
    pw::HICON icon = ManagerImages().GetIcon(SwitchOn(key) ? 0 : 1);
    if (!icon) return 0;
    const int save = dc->SaveDC();
    dc->IntersectClipRect(r->left, r->top, r->right, r->bottom);
    pw::DrawState(dc, nullptr, nullptr, reinterpret_cast<pw::LPARAM>(icon), 0, r->left, r->top, 0, 0, pw::DST_ICON);
    dc->RestoreDC(save);
    return 1;
}

// Deletes every row, so row pointers taken earlier must not be used afterwards. It does not test
// `busy` itself; its callers do where it matters. A project that ListsTracks turns down leaves the
// list empty.
void CTrackManager::Rebuild(bool) {
    if (!hasList) return;
    list.DeleteAllItems();
    ProjektInfo* pi = Project();
    if (ListsTracks(pi)) {
        int n = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            list.AddRootItem(new CTrackItem(pi, t, ++n));
    }
    list.SortChildren(nullptr);
    if (view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
}

void CTrackManager::Bind() {
    if (!busy) Rebuild(false);
}

void CTrackManager::Refresh() {
    if (busy || !hasList) return;
    ProjektInfo* pi = Project();
    std::vector<CBKTLCViewItem*> rows = Rows();
    size_t i = 0;
    bool same = true;
    if (ListsTracks(pi))
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && same; t = NextOf(t), ++i)
            same = i < rows.size() && static_cast<CTrackItem*>(rows[i])->track == t;
    // The count catches surplus rows: with 3 tracks and 4 rows each comparison succeeds, but `i`
    // stops at 3 and the list is rebuilt.
    if (same && i == rows.size()) {
        if (view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
        return;
    }
    RebuildKeepingScroll();
}

void CTrackManager::OnTrackChanged(SampleInfo*, int code) {
    if (busy) return;
    // These codes leave the set of tracks as it is, so a repaint is enough; EditItem sends 3 after
    // a rename.
    if (code == 3 || code == 20) {
        if (view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
    } else {
        Refresh();
    }
}

int CTrackManager::OnItemClick(CBKTLCViewItem* item, pw::POINT pt, int key, const pw::RECT& cell, int click) {
    if (key < 3 || key > 7) return 0;
    auto* row = static_cast<CTrackItem*>(item);
    // The project is compared first because Track() reads the row's project, which must be the
    // bound one before it is touched.
    if (!row || row->project != Project() || !row->Track()) return 0;
    if (pt.x - cell.left >= kIconZone) return 0;
    // The press switches; the click that follows is taken as well.
    if (!click) ClickSwitch(item, key);
    return 1;
}

void CTrackManager::ClickSwitch(CBKTLCViewItem* item, int key) {
    ProjektInfo* pi = Project();
    auto* clicked = static_cast<CTrackItem*>(item);
    int32_t clickedIndex = 0;
    SampleInfo* clickedTrack = clicked->Track(&clickedIndex);
    if (!pi || !clickedTrack) return;
    // The new state comes from the clicked row alone and goes to all the rows: clicking an unmuted
    // track while a muted one is also selected mutes both, instead of swapping them.
    const bool on = !clicked->SwitchOn(key);
    std::vector<CBKTLCViewItem*> rows;
    if (view.IsSelected(item)) rows = SelectedRows();
    else rows.push_back(item);
    busy = 1;
    int switched = 0;
    for (CBKTLCViewItem* r : rows) {
        int32_t index = 0;
        SampleInfo* t = static_cast<CTrackItem*>(r)->Track(&index);
        if (!t) continue;
        ++switched;
        switch (key) {
            case 3: SetTrackMute(pi, index, false, on ? 1 : 0); break;
            case 4: SetTrackSolo(pi, index, false, on ? 1 : 0); break;
            case 5: SetTrackRecordReady(pi, index, on ? 1 : 0, 0, 0); break;
            // The setters of columns 6 and 7 take "hidden", so the value is turned round against
            // `on`.
            case 6: SetTrackHidden(pi, t, on ? 0 : 1); break;
            case 7: SetMixerTrackHidden(pi, t, on ? 0 : 1); break;
            default: break;
        }
    }
    if (key == 5) {
        // With several rows switched, the clicked track is set once more so that its call comes
        // last, whatever its place in the selection.
        if (switched > 1) SetTrackRecordReady(pi, clickedIndex, on ? 1 : 0, 0, 0);
        RefreshInputMonitoring(pi);
    }
    busy = 0;
    if (view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
}

void CTrackManager::OnListItemActivate(CBKTLCViewItem* item) {
    ProjektInfo* pi = Project();
    int32_t index = 0;
    if (!item || !static_cast<CTrackItem*>(item)->Track(&index)) return;
    SetCurrentTrack(pi, index, -1, 1);
    const int32_t first = pi->pi_VisibleStartChannels[0], last = pi->pi_VisibleEndChannels[0];
    // The end of the visible span is exclusive. With 20 tracks, a span of 0 to 8 and track 15,
    // `shown` is 8 and `start` is min(15, 12) = 12, giving 12 to 20: the span keeps its size and
    // does not run past the last track.
    if (index < first || index >= last) {
        const int32_t shown = std::max(1, last - first);
        int32_t start = std::min(index, std::max(0, TrackCount(pi) - shown));
        pi->pi_VisibleStartChannels[0] = start;
        pi->pi_VisibleEndChannels[0] = start + shown;
        UpdateProjectWindow(pi, 0);
    }
}

int CTrackManager::OnListBeginEdit(CBKTLCViewItem* item, pw::POINT, int key, const pw::RECT&) {
    if (key >= 3 && key <= 7) return 1;  // a double click on a switch does nothing more
    if (key != 2) return 0;
    return EditItem(item);
}

// Edits names row after row until the user stops. Code 0 ends without storing, 1 stores and ends,
// and the others store and move to a neighbouring row, 2 choosing the direction. The result is 1
// once an edit field was opened, even if it was then cancelled.
int CTrackManager::EditItem(CBKTLCViewItem* item) {
    ProjektInfo* pi = Project();
    int edited = 0;
    while (item && pi) {
        SampleInfo* t = static_cast<CTrackItem*>(item)->Track();
        if (!t) return edited;
        pw::RECT cell{};
        if (!list.GetCellRect(item, &cell, 2)) return edited;
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "%s", t->si_TrackName);
        const int code = EditText(cell, buffer, sizeof buffer, ArrowExits(item));
        edited = 1;
        if (code == 0) return edited;
        std::snprintf(t->si_TrackName, sizeof t->si_TrackName, "%.127s", buffer);
        pi->pi_ChangeCount++;
        if (TrackExtInfo* ext = GetTrackExtInfo(t, 1)) ext->te_RedrawTrack = 1;
        RedrawPendingTracks(pi, 0);
        UpdateProjectWindow(pi, 4);
        NotifyTrackChanged(pi, t, 3);
        if (auto f = GetManagerHooks().updateMixerStrip) f(pi, t);
        list.RedrawItem(item);
        CBKTLCViewItem* next = StepRow(item, code == 2);
        if (code == 1 || !next) return edited;
        item = next;
    }
    return edited;
}

int CTrackManager::OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int) {
    int32_t ia = 0, ib = 0;
    SampleInfo* x = static_cast<CTrackItem*>(a)->Track(&ia);
    SampleInfo* y = static_cast<CTrackItem*>(b)->Track(&ib);
    if (!x || !y) return 0;
    // Uses the current list positions, not the number texts, so track 10 sorts after track 9. It
    // also settles equal names, which are compared without regard to case.
    const int byNumber = ia < ib ? -1 : ia > ib ? 1 : 0;
    if (key == 1) return byNumber;
    if (key == 2) {
        const int c = strcasecmp(x->si_TrackName, y->si_TrackName);
        return c ? (c < 0 ? -1 : 1) : byNumber;
    }
    return 0;
}

void CTrackManager::ShowItemMenu(CBKTLCViewItem*, pw::POINT screen) {
    pw::HMENU menu = plat::res::LoadNamedMenuResource("POPUP_MANAGER_TRACK");
    if (!menu) return;
    const int id = pw::TrackPopupMenu(pw::GetSubMenu(menu, 0), pw::TPM_RETURNCMD, screen.x, screen.y, dialog);
    pw::DestroyMenu(menu);
    // A menu closed without a choice gives 0 and runs nothing. The commands act on `menuItem`, not
    // on the item passed in.
    if (id) OnCommand(id, 0);
}

bool CTrackManager::OnCommand(int id, int) {
    switch (id) {
        case kTrackRename:
            if (menuItem) EditItem(menuItem);
            return true;
        case kTrackInsert: {
            ProjektInfo* pi = Project();
            int32_t index = 0;
            if (!pi || !menuItem || !static_cast<CTrackItem*>(menuItem)->Track(&index)) return true;
            pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = index;
            InsertNewTracks(pi, 24, 1, -1);
            return true;
        }
        case kPageDeleteCommand: DeleteSelected(); return true;
        default: return false;
    }
}

void CTrackManager::DeleteSelected() {
    ProjektInfo* pi = Project();
    std::vector<CBKTLCViewItem*> rows = SelectedRows();
    if (!ListsTracks(pi) || rows.empty()) return;
    // Taken before anything is deleted, since the rows are replaced later; the row then standing
    // at this place gets selected.
    const int first = list.GetItemIndex(rows.front());
    std::vector<int32_t> numbers;
    for (CBKTLCViewItem* r : rows) {
        int32_t index = 0;
        if (static_cast<CTrackItem*>(r)->Track(&index)) numbers.push_back(index);
    }
    // Rows may be sorted by name, while finding runs needs ascending track numbers.
    std::sort(numbers.begin(), numbers.end());
    busy = 1;
    bool deleted = false;
    // Runs of consecutive numbers, from the last back, so that the numbers of the runs
    // still to be deleted stay valid.
    size_t end = numbers.size();
    // With tracks 2, 3 and 5 selected, 5 is deleted first and then 2 to 3 in one call. A refused
    // deletion ends the loop, but runs already deleted stay deleted and still get their undo step.
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && numbers[start - 1] + 1 == numbers[start]) --start;
        pi->pi_RangeInfo.ri_StartChannel = numbers[start];
        pi->pi_RangeInfo.ri_EndChannel = numbers[end - 1];
        if (!ClearRangeOrTracks(pi, 1, 0x200)) break;
        deleted = true;
        end = start;
    }
    busy = 0;
    if (!deleted || !Project()) return;
    pi->pi_ChangeCount++;
    // One undo step covers all the runs together.
    CreateUndoProjekt(pi, STR_DELETE_TRACKS, 0, 0);
    UpdateProjectWindow(pi, 0);
    Refresh();
    SelectRowAt(first);
}
