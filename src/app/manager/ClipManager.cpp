/*
 * Shows the objects of a project as a tree, a group row for a track and below it a row for each of
 * its objects, and edits them in place. Rebuild creates the rows from the project's linked lists;
 * Refresh compares the rows with those lists and rebuilds just when they differ. Rows keep plain
 * pointers into the project, so CClipItem::Object() looks an object up in the live lists before it
 * is used. Edits write straight into the objects and then redraw. While they run, busy is set and
 * the notification handlers leave the rows alone.
 */
#include "app/manager/ClipManager.h"

#include <strings.h>

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/manager/ReportFiles.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlayRange.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/ProjectLength.h"
#include "edit/steps/StepEdit.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "storage/project/LoadSave.h"
#include "ui/time/SmpteEdit.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/ObjectDraw.h"
#include "view/objecteditor/ObjectEditor.h"

namespace pw = plat::win;

namespace {

constexpr int kClipExport = 114, kClipExpandAll = 115, kClipCollapseAll = 116, kClipOptions = 4052,
              kClipActiveOnly = 34481, kClipRename = 39909, kClipEditPosition = 39910, kClipObjectEditor = 39914;
constexpr int STR_MOVE_OBJECTS = 510, STR_MOVE_OBJECT_END = 567, STR_DELETE_OBJECTS = 500;
// Typed times of 2013265920 or more are dropped unwritten. The limit lies below 2147483647, the
// largest value of the 32-bit object times.
constexpr int32_t kClipPositionLimit = 0x78000000;
constexpr uint32_t kTrackCollapsed = 0x2000000;  // si_TrackFlags2: the group row is closed
constexpr uint32_t kObjectLocked = 0x4;

// Compares addresses without reading through o, so o may point to an object that is already
// deleted. The track is read, however, and must be known to exist.
bool ObjectOfTrack(const SampleInfo* t, const PlayListEntry* o) {
    if (!t || !o) return false;
    for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
        if (e == o) return true;
    return false;
}

// Finds the track by address as well, so a stale t does no harm. The index is zero-based, counts
// the tracks without objects too, and is written only when the track is found.
bool TrackOfProject(ProjektInfo* pi, const SampleInfo* t, int32_t* index = nullptr) {
    int32_t i = 0;
    if (pi)
        for (SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList); s; s = NextOf(s), ++i)
            if (s == t) {
                if (index) *index = i;
                return true;
            }
    return false;
}

// List entries of another kind do not count: a track that holds nothing else gets no group row.
bool HasObjects(const SampleInfo* t) {
    for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
        if (e->ple_Kind == PLE_OBJECT) return true;
    return false;
}

bool ListsObjects(ProjektInfo* pi) { return pi && pi->pi_Kind == 2 && !IsWaveView(pi); }

void RedrawTrack(ProjektInfo* pi, SampleInfo* t) {
    if (TrackExtInfo* ext = GetTrackExtInfo(t, 1)) ext->te_RedrawTrack = 1;
    RedrawPendingTracks(pi, 0);
}

// Lengthens the project, with its end margin, when the object now ends beyond it.
void FitProjectTo(ProjektInfo* pi, PlayListEntry* o) {
    // The sum is made in 64 bits, as end plus margin could pass the 32-bit range. With length 900,
    // margin 200 and an object ending at 1000 the project becomes 1200 long; an object ending
    // within the length changes nothing.
    if (o->ple_EndZeit > pi->pi_Length) ResizeProject(pi, static_cast<int64_t>(o->ple_EndZeit) + std::max(0, pi->pi_EndMargin));
}

void Resort(SampleInfo* t, PlayListEntry* o) { ResortObject(t, o); }

}  // namespace

// Converts decibels to the linear volume, where 65535 is 0 dB: "-6" gives 32845. Reading stops at
// the first character that is no number, so the " dB" of VolumeDbText may stay in the text, and
// text without a number counts as 0 dB. The result is at least 1, so typing a very low level never
// stores 0; the upper bound is reached at about 90.3 dB.
int32_t VolumeFromDbText(const char* text) {
    double db = std::atof(text ? text : "");
    db = std::clamp(db, -200.0, 200.0);
    const double v = std::pow(10.0, db * 0.05) * 65535.0;
    return static_cast<int32_t>(std::clamp(v, 1.0, 2147418112.0));
}

// A volume of 0 has no logarithm and is shown as -90.00 dB. 32768 gives "-6.02 dB".
std::string VolumeDbText(int32_t volume) {
    char out[32];
    std::snprintf(out, sizeof out, "%.2f dB", volume <= 0 ? -90.0 : 20.0 * std::log10(volume / 65535.0));
    return out;
}

// ---- Items ----

CClipItem::CClipItem(ProjektInfo* pi, SampleInfo* t, PlayListEntry* o, int number)
    : project(pi), track(t), object(o) {
    // Group rows alone store their text; the cells of object rows are read from the object
    // whenever they are asked for. A long track name is cut to fit the label.
    if (!o) {
        char label[200];
        std::snprintf(label, sizeof label, "%d. [%s]", number, t->si_TrackName);
        text = label;
    }
}

// The order of the tests matters: the track must be found in the project before its object list is
// read. The project itself is not checked and must still exist. Group rows give null.
PlayListEntry* CClipItem::Object() const {
    return object && TrackOfProject(project, track) && ObjectOfTrack(track, object) ? object : nullptr;
}

// Group rows have text in column 1 alone. A row whose object is gone shows empty cells, and column
// 8, the lock, has no text because DrawColumnText paints it.
std::string CClipItem::GetColumnText(int key) {
    if (IsGroup()) return key == 1 ? text : std::string();
    PlayListEntry* o = Object();
    if (!o) return {};
    switch (key) {
        case 2: return PagePosition(project, o->ple_StartZeit);
        case 3: return o->ple_Name ? o->ple_Name : "";
        case 4: return PagePosition(project, o->ple_EndZeit - o->ple_StartZeit, true);
        case 5: return PagePosition(project, o->ple_EndZeit);
        case 6: return VolumeDbText(ple_Volume(o));
        case 7: return o->ple_Group ? std::to_string(o->ple_Group) : std::string();
        case 9: return GetObjectSourceName(o);
        default: return {};
    }
}

unsigned CClipItem::GetColumnFormat(int key) {
    unsigned f = plat::gfx::DT_SINGLELINE | plat::gfx::DT_VCENTER;
    if (key == 3) f |= plat::gfx::DT_END_ELLIPSIS;
    if (key == 6) f |= plat::gfx::DT_RIGHT;
    if (key == 9) f |= plat::gfx::DT_PATH_ELLIPSIS;
    return f;
}

int CClipItem::DrawColumnText(pw::HDC dc, pw::RECT* r, int key) {
    PlayListEntry* o = Object();
    if (key != 8 || !o) return CBKTLCViewItem::DrawColumnText(dc, r, key);
    pw::HICON icon = ManagerImages().GetIcon((o->ple_Flags & kObjectLocked) ? 0 : 1);
    if (!icon) return 0;
    // The clip region keeps the icon inside its cell; restoring the saved state stops it from
    // cutting off what is drawn afterwards.
    const int save = dc->SaveDC();
    dc->IntersectClipRect(r->left, r->top, r->right, r->bottom);
    pw::DrawState(dc, nullptr, nullptr, reinterpret_cast<pw::LPARAM>(icon), 0, r->left, r->top, 0, 0, pw::DST_ICON);
    dc->RestoreDC(save);
    return 1;
}

// ---- The page ----

void CClipManager::OnInit() {
    for (const auto& [id, text] : {std::pair{506, 1584}, {268, 1584}, {114, 1580}, {115, 1586}, {116, 1587}})
        AddTip(id, text);
    // The filter is read before Rebuild at the end of this method, which already uses it to choose
    // the tracks.
    activeTrackOnly =
        GetQor4App().GetProfileInt(manager->Section().c_str(), "Clip_ShowObjectsFromActiveTrack", 0) != 0;
    AddCyanImages(&checkImages, 1950, 13, 17);
    AddCyanImages(&expandImages, 747, 9, 9);
    view.SetExpandIcons(1, &expandImages);
    view.SetCheckIcons(1, &checkImages, 2, 0, 0, 1);
    Rebuild(false);
}

void CClipManager::SaveSettings() {
    CProjectPage::SaveSettings();
    GetQor4App().WriteProfileInt(manager->Section().c_str(), "Clip_ShowObjectsFromActiveTrack", activeTrackOnly ? 1 : 0);
}

// Throws all rows away and creates them anew, so row pointers taken earlier must not be used after
// it. A project that lists no objects leaves the list empty.
void CClipManager::Rebuild(bool) {
    if (!hasList) return;
    list.DeleteAllItems();
    ProjektInfo* pi = Project();
    if (ListsObjects(pi)) {
        const int32_t current = GetCurrentTrackIndex(pi);
        int32_t index = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
            // The index also advances over skipped tracks, so labels carry the number within the
            // project: with objects on the first and third track the groups are numbered 1 and 3.
            if (!HasObjects(t) || (activeTrackOnly && index != current)) continue;
            auto* group = new CClipItem(pi, t, nullptr, index + 1);
            if (!list.AddRootItem(group)) {
                // A row the list did not accept still belongs to this method, and its objects are
                // left out with it.
                delete group;
                continue;
            }
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                if (o->ple_Kind != PLE_OBJECT) continue;
                auto* row = new CClipItem(pi, t, o, 0);
                list.InsertItemBefore(row, group, nullptr);
                // The check mark stands for the object's selection in the project, which is
                // separate from the selection of rows in the list.
                view.SetChecked(row, (o->ple_Flags & PLE_SELECTED) ? 1 : 0);
            }
            // The open or closed state lives in the track's flags, so it outlasts the rows;
            // OnItemExpanded writes it back.
            view.ExpandItem(group, (t->si_TrackFlags2 & kTrackCollapsed) ? 0 : 1, 1);
        }
    }
    list.SortChildren(nullptr);
    if (view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
}

void CClipManager::SyncChecks() {
    for (CBKTLCViewItem* r : Rows())
        if (PlayListEntry* o = static_cast<CClipItem*>(r)->Object())
            view.SetChecked(r, (o->ple_Flags & PLE_SELECTED) ? 1 : 0);
    if (view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
}

void CClipManager::Bind() {
    if (!busy) Rebuild(false);
}

// Walks tracks and objects with the same filters as Rebuild and expects the rows in that order.
// The two must be changed together, or the comparison would fail and cause needless rebuilds.
void CClipManager::Refresh() {
    if (busy || !hasList) return;
    ProjektInfo* pi = Project();
    std::vector<CBKTLCViewItem*> rows = Rows();
    size_t i = 0;
    bool same = true;
    if (ListsObjects(pi)) {
        const int32_t current = GetCurrentTrackIndex(pi);
        int32_t index = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && same; t = NextOf(t), ++index) {
            if (!HasObjects(t) || (activeTrackOnly && index != current)) continue;
            auto* g = i < rows.size() ? static_cast<CClipItem*>(rows[i]) : nullptr;
            same = g && g->IsGroup() && g->track == t && g->project == pi;
            ++i;
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o && same; o = NextOf(o)) {
                if (o->ple_Kind != PLE_OBJECT) continue;
                auto* r = i < rows.size() ? static_cast<CClipItem*>(rows[i]) : nullptr;
                // Only the addresses are compared, so a row whose object was deleted is recognised
                // without reading through its pointer.
                same = r && r->object == o;
                ++i;
            }
        }
    }
    // The count catches surplus rows at the end: two tracks with three objects expect 5 rows, and
    // a sixth that is left over leads to a rebuild.
    if (same && i == rows.size()) {
        for (CBKTLCViewItem* r : rows) {
            auto* row = static_cast<CClipItem*>(r);
            int32_t index = 0;
            // Labels can be outdated although the rows match: a renamed track, or an empty track
            // inserted above, changes the name or number and nothing else.
            if (row->IsGroup() && TrackOfProject(pi, row->track, &index)) {
                char label[200];
                std::snprintf(label, sizeof label, "%d. [%s]", index + 1, row->track->si_TrackName);
                row->text = label;
            }
        }
        SyncChecks();
        return;
    }
    RebuildKeepingScroll();
}

void CClipManager::OnProjectEvent(ProjektInfo*, int) {
    if (!busy && view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
}

void CClipManager::OnObjectChanged(PlayListEntry*, int code) {
    if (busy) return;
    // Code 20 reports a changed selection, as OnItemCheck sends it, so new check marks are enough.
    // Other codes may mean other rows.
    if (code == 20) SyncChecks();
    else RequestRefresh();
}

void CClipManager::OnTrackChanged(SampleInfo*, int code) {
    if (busy) return;
    if (code == 3) {
        if (view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
    } else if (code == 20) {
        // The current track decides the rows only while the list is limited to it; without the
        // filter code 20 needs no work.
        if (activeTrackOnly) RequestRefresh();
    } else {
        Refresh();
    }
}

int CClipManager::OnItemClick(CBKTLCViewItem* item, pw::POINT pt, int key, const pw::RECT& cell, int click) {
    auto* row = static_cast<CClipItem*>(item);
    if (key != 8 || !row || row->project != Project() || !row->Object()) return 0;
    // The lock reacts on the first 14 pixels of its cell: an offset of 13 hits, 14 does not. A hit
    // returns 1 even when a nonzero click leaves the lock as it is.
    if (pt.x - cell.left >= 14) return 0;
    if (!click) ClickLock(item);
    return 1;
}

void CClipManager::ClickLock(CBKTLCViewItem* item) {
    ProjektInfo* pi = Project();
    PlayListEntry* clicked = static_cast<CClipItem*>(item)->Object();
    if (!pi || !clicked) return;
    // The clicked object sets the new state for all affected rows, so a mixed selection ends up
    // uniform instead of each lock being reversed. A click on a row outside the selection changes
    // that row alone.
    const bool lock = !(clicked->ple_Flags & kObjectLocked);
    std::vector<CBKTLCViewItem*> rows;
    if (view.IsSelected(item)) rows = SelectedRows();
    else rows.push_back(item);
    busy = 1;
    for (CBKTLCViewItem* r : rows)
        if (PlayListEntry* o = static_cast<CClipItem*>(r)->Object())
            o->ple_Flags = lock ? (o->ple_Flags | kObjectLocked) : (o->ple_Flags & ~kObjectLocked);
    busy = 0;
    if (view.Control()) pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
    UpdateProjectWindow(pi, 3);
}

void CClipManager::OnListItemActivate(CBKTLCViewItem* item) {
    ProjektInfo* pi = Project();
    auto* row = static_cast<CClipItem*>(item);
    PlayListEntry* o = row ? row->Object() : nullptr;
    int32_t index = 0;
    if (!o || ManagerRecordingRuns(pi) || !TrackOfProject(pi, row->track, &index)) return;
    SetCursorPosition(pi, o->ple_StartZeit, 3, -1);
    bool scrolled = CenterViewOnPosition(pi, nullptr, o->ple_StartZeit, 0, 1) != 0;
    const int32_t first = pi->pi_VisibleStartChannels[0], last = pi->pi_VisibleEndChannels[0];
    // The visible range excludes its end. With tracks 0 to 7 shown out of 12, activating index 10
    // gives start = min(10, 12 - 8) = 4 and shows 4 to 11: the number of shown tracks is kept and
    // the range does not run past the last track.
    if (index < first || index >= last) {
        const int32_t shown = std::max(1, last - first);
        const int32_t start = std::min(index, std::max(0, TrackCount(pi) - shown));
        pi->pi_VisibleStartChannels[0] = start;
        pi->pi_VisibleEndChannels[0] = start + shown;
        scrolled = true;
    }
    // An object already in sight costs no repaint of the whole window.
    if (scrolled) UpdateProjectWindow(pi, 0);
}

int CClipManager::OnListBeginEdit(CBKTLCViewItem* item, pw::POINT, int key, const pw::RECT&) {
    if (key == 8) return 1;  // a double click on the lock does nothing more
    // Columns 2 to 6 of object rows can be edited; group, lock and source cannot.
    if (key < 2 || key > 6 || static_cast<CClipItem*>(item)->IsGroup()) return 0;
    return EditItem(item, key);
}

// Each pass of the loop edits one cell, and the editor's code picks the next. 0 ends without
// writing, 4 goes on through columns 2 to 6 and then to column 2 of the next object row, and in
// the text cells 2 and 3 go to the row above or below. The result is 1 once a cell was opened for
// editing.
int CClipManager::EditItem(CBKTLCViewItem* item, int column) {
    ProjektInfo* pi = Project();
    int edited = 0;
    // The neighbouring object rows (group rows are skipped).
    auto objectRow = [&](CBKTLCViewItem* from, bool up) -> CBKTLCViewItem* {
        for (CBKTLCViewItem* r = up ? list.GetPrevItem(from, 1) : list.GetNextItem(from, 1); r;
             r = up ? list.GetPrevItem(r, 1) : list.GetNextItem(r, 1))
            if (!static_cast<CClipItem*>(r)->IsGroup()) return r;
        return nullptr;
    };
    auto moveTo = [&](CBKTLCViewItem* r) {
        list.SelectAll(0);
        list.SelectItem(r, 1, 0);
        list.EnsureItemVisible(r);
    };
    while (item && pi) {
        auto* row = static_cast<CClipItem*>(item);
        PlayListEntry* o = row->Object();
        if (!o) return edited;
        pw::RECT cell{};
        if (!list.GetCellRect(item, &cell, column)) return edited;
        // Tells the text editor which neighbours exist: 1 for a row above, 2 for one below, 3 for
        // both. The first object row of several gets 2.
        const unsigned arrows = (objectRow(item, true) ? 1u : 0u) | (objectRow(item, false) ? 2u : 0u);
        edited = 1;
        if (column == 2) {
            int64_t value = o->ple_StartZeit;
            const int code = EditTime(cell, pi, &value, SEF_NEGATIVE);
            if (code == 0 || value >= kClipPositionLimit) return edited;
            // The typed position becomes a distance: from 1000 to 1500 asks for 500, and
            // ClampObjectMove returns how much of it is applied. With 0 the object stays and no
            // undo step is made.
            const int32_t amount = ClampObjectMove(o, static_cast<int32_t>(value - o->ple_StartZeit), 0);
            if (amount) {
                MoveObjectBy(o, amount);
                // Sorting and fitting use the new times, so both follow the move.
                Resort(row->track, o);
                FitProjectTo(pi, o);
                pi->pi_ChangeCount++;
                CenterViewOnPosition(pi, nullptr, o->ple_StartZeit, 0, 1);
                busy = 1;
                CreateUndoForObjectEdit(pi, STR_MOVE_OBJECTS, o, 33144);
                busy = 0;
                UpdateProjectWindow(pi, 3);
                // Refresh returns at once while busy is set, so it has to come after the flag is
                // cleared.
                Refresh();
                return edited;  // the rows may have moved: editing ends
            }
            if (code != 4) return edited;
            column = 3;
        } else if (column == 3) {
            char buffer[260];
            std::snprintf(buffer, sizeof buffer, "%s", o->ple_Name ? o->ple_Name : "");
            const int code = EditText(cell, buffer, sizeof buffer, arrows);
            if (code == 0) return edited;
            SetObjectName(o, buffer);
            pi->pi_ChangeCount++;
            RedrawTrack(pi, row->track);
            list.RedrawItem(item);
            if (code == 2 || code == 3) {
                CBKTLCViewItem* next = objectRow(item, code == 2);
                if (!next) return edited;
                moveTo(next);
                item = next;
                continue;
            }
            if (code != 4) return edited;
            column = 4;
        } else if (column == 4 || column == 5) {
            int64_t value = column == 4 ? o->ple_EndZeit - o->ple_StartZeit : o->ple_EndZeit;
            const int code = EditTime(cell, pi, &value, column == 4 ? SEF_LENGTH : 0);
            if (code == 0 || value >= kClipPositionLimit) return edited;
            // Length and end both become an end that is not before the start. For an object from
            // 1000 to 3000, a typed length of 500 gives the end 1500 and an amount of -1500; a
            // typed end of 400 is raised to 1000, an amount of -2000.
            int64_t end = column == 4 ? o->ple_StartZeit + std::max<int64_t>(0, value) : std::max<int64_t>(value, o->ple_StartZeit);
            const int32_t amount = ClampTrimEnd(o, static_cast<int32_t>(end - o->ple_EndZeit), 0);
            if (amount) {
                TrimObjectEnd(o, amount, 0);
                Resort(row->track, o);
                FitProjectTo(pi, o);
                pi->pi_ChangeCount++;
                busy = 1;
                CreateUndoForObjectEdit(pi, STR_MOVE_OBJECT_END, o, 33144);
                busy = 0;
                UpdateProjectWindow(pi, 3);
                Refresh();
                item = list.GetItemByIndex(list.GetItemIndex(item));
            }
            if (code != 4 || !item) return edited;
            column = column + 1;
        } else if (column == 6) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%s", VolumeDbText(ple_Volume(o)).c_str());
            const int code = EditText(cell, buffer, sizeof buffer, arrows);
            if (code == 0) return edited;
            ple_Volume(o) = VolumeFromDbText(buffer);
            RedrawTrack(pi, row->track);
            list.RedrawItem(item);
            if (code == 1) return edited;
            CBKTLCViewItem* next = objectRow(item, code == 2);
            if (!next) return edited;
            moveTo(next);
            item = next;
            // Code 4 starts the next row at its position; the arrows stay in the volume column.
            // Only code 2 goes up.
            column = code == 4 ? 2 : 6;
        } else {
            return edited;
        }
    }
    return edited;
}

int CClipManager::OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int) {
    PlayListEntry* x = static_cast<CClipItem*>(a)->Object();
    PlayListEntry* y = static_cast<CClipItem*>(b)->Object();
    // Group rows have no object and compare as equal.
    if (!x || !y) return 0;
    auto cmp = [](int64_t p, int64_t q) { return p < q ? -1 : p > q ? 1 : 0; };
    auto names = [&](const std::string& p, const std::string& q) {
        const int c = strcasecmp(p.c_str(), q.c_str());
        // Names are compared without regard to case, and equal ones are ordered by start time.
        // Source names count with their first 127 characters, so a later difference falls to the
        // start time too.
        return c ? (c < 0 ? -1 : 1) : cmp(x->ple_StartZeit, y->ple_StartZeit);
    };
    switch (key) {
        case 2: return cmp(x->ple_StartZeit, y->ple_StartZeit);
        case 3: return names(x->ple_Name ? x->ple_Name : "", y->ple_Name ? y->ple_Name : "");
        case 4: return cmp(x->ple_EndZeit - x->ple_StartZeit, y->ple_EndZeit - y->ple_StartZeit);
        case 5: return cmp(x->ple_EndZeit, y->ple_EndZeit);
        case 6: return cmp(ple_Volume(x), ple_Volume(y));
        case 7: return cmp(x->ple_Group, y->ple_Group);
        case 8: return cmp(x->ple_Flags & kObjectLocked, y->ple_Flags & kObjectLocked);
        case 9: return names(GetObjectSourceName(x).substr(0, 127), GetObjectSourceName(y).substr(0, 127));
        default: return 0;
    }
}

void CClipManager::OnItemExpanded(CBKTLCViewItem* item, int expanded) {
    auto* row = static_cast<CClipItem*>(item);
    // The row may belong to a project that is no longer shown or to a deleted track, so both are
    // checked before the track's flags are written.
    if (!row || !row->IsGroup() || row->project != Project() || !TrackOfProject(Project(), row->track)) return;
    if (expanded) row->track->si_TrackFlags2 &= ~kTrackCollapsed;
    else row->track->si_TrackFlags2 |= kTrackCollapsed;
}

void CClipManager::CheckRow(CBKTLCViewItem* item, bool checked) {
    // OnItemCheck reads the new state back from the view, so the mark has to be set first.
    view.SetChecked(item, checked ? 1 : 0);
    OnItemCheck(item);
}

void CClipManager::OnItemCheck(CBKTLCViewItem* item) {
    ProjektInfo* pi = Project();
    auto* clicked = static_cast<CClipItem*>(item);
    if (!pi || !clicked || !clicked->Object()) return;
    const bool on = view.IsChecked(item);
    std::vector<CBKTLCViewItem*> rows;
    if (view.IsSelected(item)) rows = SelectedRows();
    else rows.push_back(item);
    busy = 1;
    for (CBKTLCViewItem* r : rows) {
        PlayListEntry* o = static_cast<CClipItem*>(r)->Object();
        if (!o) continue;
        o->ple_Flags = on ? (o->ple_Flags | PLE_SELECTED) : (o->ple_Flags & ~PLE_SELECTED);
        // An object in a group takes the whole group along, including members whose rows were not
        // clicked.
        if (o->ple_Group) RunObjectOperation(pi, o->ple_Group, on ? OBJOP_SELECT_GROUP : OBJOP_DESELECT_GROUP);
    }
    busy = 0;
    // One notification after the loop replaces one per object. It is sent with busy cleared so
    // that OnObjectChanged can answer code 20 with SyncChecks, which also marks the rows of group
    // members.
    NotifyObjectChanged(pi, nullptr, 20);
    RedrawChangedObjectSelection(pi);
}

void CClipManager::ShowItemMenu(CBKTLCViewItem* item, pw::POINT screen) {
    if (static_cast<CClipItem*>(item)->IsGroup()) return;
    pw::HMENU menu = plat::res::LoadNamedMenuResource("POPUP_MANAGER_OBJECT_ITEM");
    if (!menu) return;
    // With TPM_RETURNCMD the chosen id is returned instead of being sent to the dialog, so it is
    // passed on by hand; 0 means the menu was closed without a choice.
    const int id = pw::TrackPopupMenu(pw::GetSubMenu(menu, 0), pw::TPM_RETURNCMD, screen.x, screen.y, dialog);
    pw::DestroyMenu(menu);
    if (id) OnCommand(id, 0);
}

bool CClipManager::OnCommand(int id, int) {
    ProjektInfo* pi = Project();
    switch (id) {
        case kClipExport:
            if (pi) WriteObjectList(pi);
            return true;
        case kClipExpandAll:
        case kClipCollapseAll:
            for (CBKTLCViewItem* r : Rows())
                if (static_cast<CClipItem*>(r)->IsGroup()) {
                    view.ExpandItem(r, id == kClipExpandAll ? 1 : 0, 1);
                    // Called here as well so that the track's flag follows and the next Rebuild
                    // keeps the state.
                    OnItemExpanded(r, id == kClipExpandAll ? 1 : 0);
                }
            return true;
        case kClipOptions: {
            pw::HMENU menu = plat::res::LoadNamedMenuResource("POPUP_MANAGER_OBJECT_OPTIONS");
            if (!menu) return true;
            pw::HMENU popup = pw::GetSubMenu(menu, 0);
            if (activeTrackOnly) pw::CheckMenuItem(popup, kClipActiveOnly, pw::MF_CHECKED);
            pw::RECT r{};
            pw::GetWindowRect(pw::GetDlgItem(dialog, kClipOptions), &r);
            const int chosen = pw::TrackPopupMenu(popup, pw::TPM_RETURNCMD, r.left, r.bottom, dialog);
            pw::DestroyMenu(menu);
            if (chosen) OnCommand(chosen, 0);
            return true;
        }
        case kClipActiveOnly:
            activeTrackOnly = !activeTrackOnly;
            // Refresh is enough: if the filter changes the expected rows, the comparison fails and
            // the list is rebuilt.
            Refresh();
            return true;
        case kClipRename: EditCell(menuItem, 3); return true;
        case kClipEditPosition: EditCell(menuItem, 2); return true;
        case kClipObjectEditor: {
            PlayListEntry* o = menuItem ? static_cast<CClipItem*>(menuItem)->Object() : nullptr;
            if (!pi || !o) return true;
            // Noted before the selection changes, since a second editor must not be opened when
            // one is already there.
            const bool open = GetObjectEditorObject() != nullptr;
            DeselectObjectsInRange(pi, 0, pi->pi_Length, 0);
            // An open editor follows the new selection through the notification.
            SelectObject(pi, o, 1, 1);
            if (!open) OpenObjectEditor(pi, -1, o);
            return true;
        }
        case kPageDeleteCommand: DeleteSelected(); return true;
        default: return false;
    }
}

void CClipManager::DeleteSelected() {
    ProjektInfo* pi = Project();
    std::vector<CBKTLCViewItem*> rows = SelectedRows();
    if (!pi || rows.empty()) return;
    // Kept as an index because the rows are replaced below; the row that moves up to this place is
    // selected afterwards.
    const int first = list.GetItemIndex(rows.front());
    busy = 1;
    bool deleted = false;
    for (CBKTLCViewItem* r : rows) {
        auto* row = static_cast<CClipItem*>(r);
        PlayListEntry* o = row->Object();
        if (!o) continue;
        // The row lets go of the object before it is deleted. Object() knows objects by address
        // alone, so a new object at the same address would otherwise pass for the old one.
        row->object = nullptr;
        DeleteObject(pi, row->track, o);
        deleted = true;
    }
    busy = 0;
    // A selection of group rows alone deletes nothing and makes no undo step. Otherwise a single
    // step covers all deleted objects.
    if (!deleted || !Project()) return;
    pi->pi_ChangeCount++;
    CreateUndoProjekt(pi, STR_DELETE_OBJECTS, 0, 0);
    UpdateProjectWindow(pi, 3);
    RebuildKeepingScroll();
    SelectRowAt(first);
}
