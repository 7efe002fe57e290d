// The take manager dialog: the list of takes for the selected object, the filters,
// the sort column, replacing the object's audio and putting it back on Cancel.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "edit/objects/ObjectEditHooks.h"
#include "audio/play/PlayControl.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/wave/InsertWave.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "storage/open/OpenProjects.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/win/controls/Controls.h"
#include "platform/res/Resources.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/TimeText.h"
#include "view/editing/ObjectCmdDialogs.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/RangeSetting.h"

namespace pw = plat::win;

namespace {
constexpr int kTakeList = 1430, kReplace = 1431, kStatVerbose = 1432, kStatBrief = 1433, kPlay = 1434, kSameFile = 1435, kSameTrack = 1436, kMatchTime = 1437,
              kAllGrouped = 1438;
// The column number is the index here, in the captions and in the stored widths, and it is also
// the subitem number used when the rows are filled. A change of order must be made in all of them.
constexpr int kSortBits[5] = {TAKE_SORT_NAME, TAKE_SORT_POSITION, TAKE_SORT_LENGTH, TAKE_SORT_FILE,
                              TAKE_SORT_RECORDED};
// The leading blank is a place holder, overwritten by the sort mark when the columns are created.
const char* const kColumns[5] = {" Name", " Position", " Length", " File", " Recorded"};

// A position or length in the project's time format (samples when it has none).
std::string TimeText(ProjektInfo* pi, int32_t samples, int32_t zeroBased) {
    // The text starts empty so that a formatter that writes nothing can be recognised; format 1
    // then takes over.
    char t[64] = "";
    FormatPosition(pi, samples, t, zeroBased, 0, 0, sizeof t);
    if (!*t) FormatPositionAs(1, pi, samples, t, 0, 0, pi->pi_SampleRate, sizeof t);
    return t;
}

// The row must already exist: column 0 is written when the row is inserted, and this fills the
// columns after it.
void SetCell(pw::HWND list, int row, int column, const std::string& text) {
    pw::LVITEM cell;
    cell.iSubItem = column;
    cell.text = text;
    pw::SendMessage(list, pw::LVM_SETITEMTEXT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&cell));
}
}  // namespace

// Works on one object, with the settings copied into m_Flags so that filters and sorting can
// change freely until OK stores them. Selecting a row sets m_Selected, replacing uses it, and the
// snapshots collected on the way let Cancel undo the replacements.
CObjectReplace::CObjectReplace(ProjektInfo* project, SampleInfo* track, PlayListEntry* object, pw::HWND parent)
    : DialogWindow(2107, parent), project_(project), track_(track), object_(object) {
    m_Flags = static_cast<uint32_t>(GetEngineSettings().ObjectReplaceFlags);
    // Taken before any replacement, so the first snapshot is the state in which the dialog was
    // opened.
    Remember(object);
    // Computed once from the object as it was opened; the length check, the icons and the
    // replacements, grouped ones included, all use this same offset.
    offset_ = TakeOffsetOfObject(object);
    int audio = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED) && o->ple_Source &&
                o->ple_Source->pi_Kind == 1)
                ++audio;
    // The grouped mode needs at least two selected audio objects with a source of kind 1, counted
    // over all tracks.
    m_Multitrack = audio > 1 ? 1 : 0;
    m_AllGrouped = (GetEngineSettings().Flags6 & 0x10000) ? 1 : 0;
}

// Must be called before an object is changed. A second call for the same object does nothing, so
// after several replacements the snapshot still holds the original audio and not the take before
// last.
void CObjectReplace::Remember(PlayListEntry* o) {
    for (const TakeSnapshot& s : m_Saved)
        if (s.ts_Object == o) return;
    m_Saved.push_back(TakeSnapshotOf(o));
}

bool CObjectReplace::OnInitDialog() {
    pw::HWND list = Item(kTakeList);
    pw::SendMessage(list, pw::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, pw::LVS_EX_FULLROWSELECT | pw::LVS_EX_GRIDLINES);
    // The order matters: IconOf returns the index into these three images.
    images_.images = {plat::res::LoadResBitmap(306), plat::res::LoadResBitmap(304), plat::res::LoadResBitmap(305)};
    pw::SendMessage(list, pw::LVM_SETIMAGELIST, 0, reinterpret_cast<pw::LPARAM>(&images_));
    const int32_t* widths = GetEngineSettings().ObjectReplaceColumns;
    for (int c = 0; c < 5; ++c) {
        pw::LVCOLUMN col;
        col.text = kColumns[c];
        if ((m_Flags & 0x1F) == static_cast<uint32_t>(kSortBits[c])) col.text[0] = static_cast<char>(171);
        // A width that was never stored, or is 0 or less, becomes 100, so that the column can be
        // seen.
        col.cx = widths[c] > 0 ? widths[c] : 100;
        pw::SendMessage(list, pw::LVM_INSERTCOLUMN, static_cast<pw::WPARAM>(c), reinterpret_cast<pw::LPARAM>(&col));
    }
    pw::CheckDlgButton(Handle(), kSameFile, (m_Flags & TAKE_SAME_FILE) ? 1 : 0);
    pw::CheckDlgButton(Handle(), kSameTrack, (m_Flags & TAKE_SAME_TRACK) ? 1 : 0);
    pw::CheckDlgButton(Handle(), kMatchTime, (m_Flags & TAKE_MATCH_TIME) ? 1 : 0);
    pw::EnableWindow(Item(kAllGrouped), m_Multitrack != 0);
    pw::CheckDlgButton(Handle(), kAllGrouped, m_Multitrack && m_AllGrouped ? 1 : 0);
    // The rows come last because their cells need the columns to exist.
    RefreshTakeList();
    return true;
}

// Compares with the object as it is now, so the marks move after a replacement. The test by record
// time and track comes first and wins when both hold; 2 is given when only source and start
// position agree.
int CObjectReplace::IconOf(const TakeRow& row) const {
    const MarkerListEntry* r = row.tr_Range;
    if (TakeRecordTime(r) == ObjectRecordTime(object_) && TakeTrack(r) == ObjectTakeTrack(object_)) return 1;
    if (offset_ + r->mle_Start == ObjectWaveStart(object_) && row.tr_Project == object_->ple_Source) return 2;
    return 0;
}

// Row i of the list is entry i of m_Rows; selection and replacement rely on this, so sorting is
// done by building the list anew and not by the control.
void CObjectReplace::RefreshTakeList() {
    m_Rows = BuildTakeList(object_, OpenWaveProjects(), m_Flags);
    // The old index could now point at a different take, so the user has to choose again.
    m_Selected = -1;
    pw::HWND list = Item(kTakeList);
    if (!list) return;
    pw::SendMessage(list, pw::LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < m_Rows.size(); ++i) {
        const TakeRow& row = m_Rows[i];
        const MarkerListEntry* r = row.tr_Range;
        pw::LVITEM it;
        it.mask = pw::LVIF_TEXT | pw::LVIF_PARAM;
        it.iItem = static_cast<int>(i);
        it.text = r->mle_Name ? r->mle_Name : "";
        it.lParam = IconOf(row);
        pw::SendMessage(list, pw::LVM_INSERTITEM, 0, reinterpret_cast<pw::LPARAM>(&it));
        pw::SendMessage(list, pw::LVM_SETITEMIMAGE, i, IconOf(row));
        SetCell(list, static_cast<int>(i), 1,
                TimeText(project_, OriginalTimeToPosition(nullptr, TakeOriginalTime(r), project_->pi_SampleRate), 0));
        SetCell(list, static_cast<int>(i), 2, TimeText(project_, r->mle_End - r->mle_Start, 1));
        SetCell(list, static_cast<int>(i), 3, row.tr_Project ? GetProjektTitle(row.tr_Project) : "");
        // A record time of 0 means unknown and leaves the cell blank.
        if (const int32_t rec = TakeRecordTime(r)) {
            const std::time_t when = rec;
            std::string s = std::ctime(&when);
            // ctime ends its text with a line break, which does not belong in the cell.
            if (!s.empty() && s.back() == '\n') s.pop_back();
            SetCell(list, static_cast<int>(i), 4, s);
        }
    }
}

// Changes the marks in place, so the rows and the selected index survive a replacement and another
// take can be tried at once.
void CObjectReplace::RefreshTakeIcons() {
    pw::HWND list = Item(kTakeList);
    if (!list) return;
    for (size_t i = 0; i < m_Rows.size(); ++i) {
        pw::SendMessage(list, pw::LVM_SETITEMDATA, static_cast<pw::WPARAM>(i), IconOf(m_Rows[i]));
        pw::SendMessage(list, pw::LVM_SETITEMIMAGE, i, IconOf(m_Rows[i]));
    }
}

void CObjectReplace::SelectRow(int row) {
    // A click beside the rows reports -1 and leaves the earlier selection in force.
    if (row < 0 || row >= static_cast<int>(m_Rows.size())) return;
    m_Selected = row;
    pw::LVITEM st;
    st.state = st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
    if (pw::HWND list = Item(kTakeList))
        pw::SendMessage(list, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&st));
    // The range of the take's wave project follows the selection, so the take can be seen there
    // before it is used.
    SetRangeFromEntry(m_Rows[static_cast<size_t>(row)].tr_Project, m_Rows[static_cast<size_t>(row)].tr_Range);
}

void CObjectReplace::SortBy(int column) {
    if (column < 0 || column > 4) return;
    // The low five bits hold the sort order. They are cleared first so that one column stays
    // chosen; the filter bits above are kept.
    m_Flags = (m_Flags & ~0x1Fu) | static_cast<uint32_t>(kSortBits[column]);
    RefreshTakeList();
}

// Replaces the main object first, then the grouped ones, and returns 0 when nothing was chosen or
// the user declined, in both cases with nothing changed.
int CObjectReplace::ReplaceTake() {
    if (m_Selected < 0 || m_Selected >= static_cast<int>(m_Rows.size())) {
        ShowMessage("No Selected Region!", 0);
        return 0;
    }
    const TakeRow take = m_Rows[static_cast<size_t>(m_Selected)];
    const int32_t L = ObjectWaveEnd(object_) - ObjectWaveStart(object_);
    const int32_t takeLength = take.tr_Range->mle_End - take.tr_Range->mle_Start;
    // The offset is lost from the take's usable length. A take of 48000 samples with offset 6000
    // leaves 42000, which brings up the warning for an object of 44100.
    if (takeLength - offset_ < L &&
        !TwoChoiceRequester("Warning !\nNew Take is shorter than the object.", 21247, 21368, nullptr, 0))
        return 0;
    Remember(object_);
    ReplaceObjectTake(object_, take, offset_);
    SetRangeFromEntry(take.tr_Project, object_);
    m_Changed = 1;
    DrawTrackInAllSections(project_, track_);
    // The check box is read at this moment, since its clicks are not handled in OnCommand; without
    // the control the stored setting decides.
    if (m_Multitrack && (Item(kAllGrouped) ? pw::IsDlgButtonChecked(Handle(), kAllGrouped) != 0 : m_AllGrouped)) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&project_->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o != object_ && o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) ReplaceGroupedTake(o);
    }
    RefreshTakeIcons();
    return 1;
}

// Finds the counterpart of the chosen take for another selected object: a range on that object's
// own take track with the same length and original time. If a take of 96000 samples was chosen on
// track 1, an object of take track 2 gets the range of 96000 samples recorded there at the same
// time. The first match is used; without one the object stays as it is. m_Selected must be valid.
void CObjectReplace::ReplaceGroupedTake(PlayListEntry* o) {
    // Objects that start elsewhere do not belong to the group, and a take track of -1 gives
    // nothing to search by.
    if (o->ple_StartZeit != object_->ple_StartZeit || ObjectTakeTrack(o) == -1) return;
    const MarkerListEntry* chosen = m_Rows[static_cast<size_t>(m_Selected)].tr_Range;
    for (ProjektInfo* w : OpenWaveProjects()) {
        // The filter compares with this object's own source, which may differ from that of the
        // main object.
        if ((m_Flags & TAKE_SAME_FILE) && w != o->ple_Source) continue;
        for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&w->pi_RangeList); r; r = NextOf(r)) {
            if (TakeTrack(r) != ObjectTakeTrack(o)) continue;
            if ((m_Flags & TAKE_MATCH_TIME) && !TakeMatchesTime(o, r)) continue;
            if (r->mle_End - r->mle_Start != chosen->mle_End - chosen->mle_Start ||
                TakeOriginalTime(r) != TakeOriginalTime(chosen))
                continue;
            Remember(o);
            ReplaceObjectTake(o, TakeRow{w, r}, offset_);
            SetRangeFromEntry(w, o);
            return;
        }
    }
}

// Lays the listed takes out as objects in a new project, in list order. The verbose form gives
// each row its own track. The brief form moves one track down when a take starts before the
// previous row's end. Returns null for an empty list, for more than 998 rows, or when the project
// cannot be opened.
ProjektInfo* CObjectReplace::BuildTakeStatistic(int brief) {
    if (m_Rows.empty() || m_Rows.size() > 998) return nullptr;
    auto start = [](const TakeRow& r) { return OriginalTimeToPosition(nullptr, TakeOriginalTime(r.tr_Range), 0); };
    auto length = [](const TakeRow& r) { return r.tr_Range->mle_End - r.tr_Range->mle_Start; };
    int32_t tracks = static_cast<int32_t>(m_Rows.size());
    if (brief) {
        tracks = 1;
        // Example: takes at 0, 50 and 200 with lengths 100, 100 and 50. The second starts before
        // 100 and opens a track, the third starts after 150 and does not, so two tracks are
        // needed. The 64-bit sum keeps start plus length from overflowing.
        for (size_t i = 1; i < m_Rows.size(); ++i)
            if (start(m_Rows[i]) < static_cast<int64_t>(start(m_Rows[i - 1])) + length(m_Rows[i - 1])) ++tracks;
    }
    ProjektRequest r{};
    // Without a length the project gets 2646000 samples, 60 seconds at the fallback rate of 44100.
    r.pr_Sample.sr_Length = project_->pi_Length > 0 ? project_->pi_Length : 2646000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = tracks;
    r.pr_Sample.sr_Kind = 2;
    r.pr_Sample.sr_Name = "Statistic.VIP";
    r.pr_Sample.sr_Folder = project_->pi_Folder;
    r.pr_SampleRate = project_->pi_SampleRate > 0 ? project_->pi_SampleRate : 44100;
    r.pr_VisibleTracks = tracks;
    r.pr_Tempo = project_->pi_Tempo > 0 ? project_->pi_Tempo : 120.0;
    r.pr_Resolution = project_->pi_Resolution > 0 ? project_->pi_Resolution : 384;
    ProjektInfo* stat = OpenRequestedProject(&r);
    if (!stat) return nullptr;
    stat->pi_MeterNumerator = project_->pi_MeterNumerator;
    stat->pi_MeterDenominator = project_->pi_MeterDenominator;
    // Kept for the end, because the loop makes each take's wave project the current one.
    ProjektInfo* current = GI ? GI->gi_CurrentProject : nullptr;
    int32_t overlaps = 0;
    for (size_t i = 0; i < m_Rows.size(); ++i) {
        const TakeRow& row = m_Rows[i];
        // Has to be the same test as in the count above, otherwise an object could land on a track
        // that was not created. The three takes of that example go to tracks 0, 1 and 1.
        if (brief && i > 0 && start(row) < static_cast<int64_t>(start(m_Rows[i - 1])) + length(m_Rows[i - 1]))
            ++overlaps;
        if (GI) GI->gi_CurrentProject = row.tr_Project;
        // The insert call is not handed the wave project or the range, so both must be set as
        // current beforehand.
        SetRangeFromEntry(row.tr_Project, row.tr_Range);
        const int32_t track = brief ? overlaps : static_cast<int32_t>(i);
        PlayListEntry* o = InsertWaveObject(stat, start(row), track, 0xC0C0C0, 0xC0C0C0, 0,
                                            row.tr_Range->mle_Name ? row.tr_Range->mle_Name : "", 0, nullptr, 1, 0);
        // A take that cannot be inserted is left out; its overlap has been counted already, so
        // later takes keep their tracks.
        if (!o) continue;
        // The new object carries the take's track and times along, so it can still be matched with
        // its recording.
        SetObjectTakeTrack(o, TakeTrack(row.tr_Range));
        SetObjectRecordTime(o, TakeRecordTime(row.tr_Range));
        SetObjectOriginalTime(o, TakeOriginalTime(row.tr_Range));
    }
    if (GI) GI->gi_CurrentProject = current;
    if (GetObjectCmdHooks().openProjectWindow) GetObjectCmdHooks().openProjectWindow(stat);
    return stat;
}

void CObjectReplace::PlayOrStop() {
    // The button is a toggle: whatever is playing is stopped and nothing new starts.
    if (PlaybackActive) {
        StopPlay(16);
        return;
    }
    // The object as it sounds now, with the take chosen last: the range over it
    // plays once (play mode 0x8 ends at the range end instead of looping).
    RangeInfo r = project_->pi_RangeInfo;
    r.ri_Left = object_->ple_StartZeit;
    r.ri_Right = object_->ple_EndZeit;
    // The project's range stays on the object after playing; the earlier range is not put back
    // here.
    SetMarkedRange(project_, &project_->pi_RangeInfo, r, 1);
    ClearProjectPlayFlags(project_);
    if (!PreLoadPlay(project_, 1.0, 0x8)) return;
    if (!StartPlay(project_, 0)) StopPlay(1);
}

bool CObjectReplace::OnCommand(int id, int code, pw::HWND) {
    // Other notifications of the controls are reported as not handled.
    if (code != pw::BN_CLICKED) return false;
    switch (id) {
        case kReplace: ReplaceTake(); return true;
        case kStatVerbose: BuildTakeStatistic(0); return true;
        case kStatBrief: BuildTakeStatistic(1); return true;
        case kPlay: PlayOrStop(); return true;
        case kSameFile: case kSameTrack: case kMatchTime: {
            const uint32_t bit = id == kSameFile ? TAKE_SAME_FILE : id == kSameTrack ? TAKE_SAME_TRACK : TAKE_MATCH_TIME;
            if (pw::IsDlgButtonChecked(Handle(), id))
                m_Flags |= bit;
            else
                m_Flags &= ~bit;
            // The filters act when the list is built, so it is rebuilt at once and the selection
            // is dropped.
            RefreshTakeList();
            return true;
        }
        default: return false;
    }
}

intptr_t CObjectReplace::OnMessage(pw::UINT msg, pw::WPARAM, pw::LPARAM l, bool* handled) {
    if (msg != pw::WM_NOTIFY) return 0;
    const auto* hdr = reinterpret_cast<const pw::NMHDR*>(l);
    // The id is checked before the list view fields are used, as other controls send WM_NOTIFY
    // with different structures.
    if (!hdr || hdr->idFrom != static_cast<uintptr_t>(kTakeList)) return 0;
    const auto* nm = reinterpret_cast<const pw::NMLISTVIEW*>(l);
    // Notification codes are negative numbers in an unsigned field, hence the cast before
    // comparing.
    const int code = static_cast<int>(hdr->code);
    if (code == pw::NM_CLICK) {
        SelectRow(nm->iItem);
        *handled = true;
    } else if (code == pw::NM_DBLCLK) {
        SelectRow(nm->iItem);
        ReplaceTake();
        *handled = true;
    } else if (code == pw::LVN_COLUMNCLICK) {
        SortBy(nm->iSubItem);
        *handled = true;
    }
    return 0;
}

void CObjectReplace::OnOK() {
    EngineSettings& s = GetEngineSettings();
    if (pw::HWND list = Item(kTakeList))
        for (int c = 0; c < 5; ++c)
            s.ObjectReplaceColumns[c] =
                static_cast<int32_t>(pw::SendMessage(list, pw::LVM_GETCOLUMNWIDTH, static_cast<pw::WPARAM>(c), 0));
    // The three filters and the sort column last chosen.
    s.ObjectReplaceFlags = static_cast<int32_t>((static_cast<uint32_t>(s.ObjectReplaceFlags) & ~0x71Fu) |
                                                (m_Flags & 0x71Fu));
    // An undo step is made only after a replacement, and several replacements in one dialog
    // session share it.
    if (m_Changed) {
        ++project_->pi_Changed;
        CountProjectChange(project_);
        CreateUndoProjekt(project_, 598, 0, 0);
    }
    // With a single object the box is disabled and unchecked, so storing it would wipe the user's
    // choice for groups.
    if (m_Multitrack) {
        if (Item(kAllGrouped) && pw::IsDlgButtonChecked(Handle(), kAllGrouped))
            s.Flags6 |= 0x10000;
        else
            s.Flags6 &= ~0x10000u;
    }
    StopPlay(0);
    EndDialog(pw::IDOK);
}

// Columns, filters and sorting are not stored on this path, and no undo step is created.
void CObjectReplace::OnCancel() {
    // Every object replaced in this dialog, grouped ones too, gets back what it had.
    for (const TakeSnapshot& s : m_Saved) {
        RestoreTakeSnapshot(s);
        // An object that had no source before gets its snapshot back but has no wave project whose
        // range could be set.
        if (s.ts_Source) SetRangeFromEntry(s.ts_Source, s.ts_Object);
    }
    DrawTrackInAllSections(project_, track_);
    StopPlay(0);
    EndDialog(pw::IDCANCEL);
}
