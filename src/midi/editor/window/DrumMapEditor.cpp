// The drum map editor: the map list, the row list with its in-place cells and menus,
// the to-all buttons, row moves, and the drum map files of Load and Save.
#include "midi/editor/window/DrumMapEditor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "midi/editor/DrumMap.h"
#include "midi/editor/DrumMapFile.h"
#include "midi/editor/MidiEditorHost.h"
#include "midi/editor/QuantOptionsDlg.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"
#include "ui/lists/VXListCtrl.h"

namespace pw = plat::win;

namespace {

// Runs the modal drum map editor, where a list box picks one of the project's maps and a report
// list shows its entries. OnCommand and OnMessage receive the input; the handlers find the entry
// through rows_ and menuRow_, change it, mark the map changed and mostly refill the list.
// FillEntryList builds rows_ in step with the list rows, so it has to run again after entries are
// reordered or another map becomes current. SelectMap rebuilds the list box and hands its choice
// to SetCurrentMap, which refills the rows.
std::string g_drumMapFolder;
// Shared by Load and Save, so a filter chosen in one dialog is preselected in the next. File
// dialog filters count from 1, which makes 1 the *.map entry.
int g_drumMapFilterIndex = 1;

// These numbers index the header and width tables, serve as list subitems and, added to 118, give
// the ids of the to-all buttons, so the order can't change in one place alone.
constexpr int kColumnPitch = 0, kColumnName = 1, kColumnGrid = 2, kColumnLength = 3, kColumnOut = 4,
              kColumnChannel = 5;
constexpr int kHeaderStrings[6] = {63213, 63214, 63215, 63216, 63217, 63218};
constexpr const char* kHeaderDefaults[6] = {"Pitch", "Instrument", "Grid", "Length", "Output note", "Channel"};
constexpr int kColumnWidths[6] = {80, 140, 70, 70, 110, 65};
// The first item of a row menu, "<Global>" or "all", has this id and the choices follow from the
// next one. OnMenuCommand turns ids back into indexes by the same rule.
constexpr int kFirstMenuCommand = 34600;
const char* const kDrumMapFilter = "(*.map)|*.map|(*.*)|*.*||";

std::string Header(int column) { return LoadResString(kHeaderStrings[column], kHeaderDefaults[column]); }

// The file dialog of Load and Save; true with the chosen path.
bool SelectDrumMapFile(pw::HWND owner, const char* title, const std::string& folder, const std::string& name,
                       bool save, std::string* path) {
    pw::FileDialogRequest r;
    r.owner = owner;
    r.save = save;
    r.title = title;
    r.folder = folder;
    // DrumMapFolder ends its result with a backslash, and the request is given the folder without
    // it.
    if (!r.folder.empty() && r.folder.back() == '\\') r.folder.pop_back();
    r.fileName = name;
    r.filter = kDrumMapFilter;
    r.filterIndex = g_drumMapFilterIndex;
    r.flags = pw::OFN_HIDEREADONLY;
    // On cancel both the caller's path and the remembered filter stay as they were.
    if (!pw::RunFileDialog(r)) return false;
    g_drumMapFilterIndex = r.filterIndex;
    *path = r.path;
    return true;
}

int32_t TracksUsingMap(ProjektInfo* pi, int32_t id) {
    int32_t n = 0;
    // Each comparison adds 1 or 0 to the count.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) n += TrackDrumMapId(t) == id;
    return n;
}

}  // namespace

void SetDrumMapFolder(const std::string& folder) { g_drumMapFolder = folder; }

// Returns the folder set through SetDrumMapFolder, or DrumMaps below the program folder if none
// was set. The result ends with a backslash either way.
std::string CDrumMapEditor::DrumMapFolder() {
    std::string f = g_drumMapFolder;
    if (f.empty()) {
        f = plat::os::ProgramFolderWin();
        if (!f.empty() && f.back() != '\\') f += '\\';
        f += "DrumMaps\\";
    }
    // f can't be empty here, since the fallback appends at least "DrumMaps\", so back() is valid.
    if (f.back() != '\\') f += '\\';
    return f;
}

CDrumMapEditor::CDrumMapEditor(ProjektInfo* project, int32_t preselect, pw::HWND parent)
    : pw::DialogWindow(kDrumMapEditorTemplate, parent), project_(project), preselect_(preselect) {}

CDrumMapEditor::~CDrumMapEditor() = default;

bool CDrumMapEditor::OnInitDialog() {
    pw::DialogWindow::OnInitDialog();
    list_ = std::make_unique<CVXListCtrl>();
    if (list_->SubclassDlgItem(kDrumMapRows, Handle())) {
        pw::HWND h = list_->Handle();
        // The view type is a small number held in the LVS_TYPEMASK bits, not a set of flags, so
        // the old value is cleared before LVS_REPORT is put in.
        pw::SetWindowLongPtr(h, pw::GWL_STYLE,
                             (pw::GetWindowLongPtr(h, pw::GWL_STYLE) & ~static_cast<intptr_t>(pw::LVS_TYPEMASK)) |
                                 pw::LVS_REPORT | pw::LVS_SINGLESEL | pw::LVS_SHOWSELALWAYS);
        pw::SendMessage(h, pw::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, pw::LVS_EX_FULLROWSELECT | pw::LVS_EX_GRIDLINES);
        for (int c = 0; c < 6; ++c) {
            pw::LVCOLUMN col;
            col.text = Header(c);
            col.cx = kColumnWidths[c];
            col.fmt = pw::LVCFMT_LEFT;
            pw::SendMessage(h, pw::LVM_INSERTCOLUMN, static_cast<pw::WPARAM>(c), reinterpret_cast<pw::LPARAM>(&col));
        }
        // Only the name and output note are edited in place. Grid, length and channel are changed
        // through the menus of ShowRowMenu, and the pitch is only shown.
        VXColumn cols[6];
        cols[kColumnName].flags = VXC_EDIT;
        std::snprintf(cols[kColumnName].format, sizeof cols[kColumnName].format, "%s", "%s");
        cols[kColumnOut].flags = VXC_EDIT;
        cols[kColumnOut].minimum = 0.0f;
        cols[kColumnOut].maximum = 127.0f;
        // The "%s" format copies the second string literally, so the column's own format becomes
        // "%.0f", a number without decimals.
        std::snprintf(cols[kColumnOut].format, sizeof cols[kColumnOut].format, "%s", "%.0f");
        list_->SetColumns(cols, 6);
        list_->SetOptions(VXO_TAB_COMMITS | VXO_KILLFOCUS_COMMITS);
    }
    // The to-all buttons take the titles of their columns.
    for (int c = 1; c <= 5; ++c) {
        char title[128];
        const std::string header = Header(c), toAll = LoadResString(63221, "to all");
        std::snprintf(title, sizeof title, "%s %s", header.c_str(), toAll.c_str());
        // Column 1 gives id 119 and column 5 gives 123, the ids that OnCommand maps to the to-all
        // handlers.
        pw::SetDlgItemText(Handle(), 118 + c, title);
    }
    // Zero or a negative preselect becomes -1, which at this point picks the first map.
    SelectMap(preselect_ > 0 ? preselect_ : -1);
    return true;
}

// An id of -1 keeps the current map, or takes the first one if there is none. An id that isn't in
// the project also falls back to the first map, and a project without maps leads to
// SetCurrentMap(nullptr).
void CDrumMapEditor::SelectMap(int32_t id) {
    // Read before map_ is cleared on the next line. A caller that removes the current map must
    // null map_ first, or its id would be read here.
    if (id == -1 && map_) id = map_->id;
    map_ = nullptr;
    pw::HWND lb = Item(kDrumMapList);
    if (lb) pw::SendMessage(lb, pw::LB_RESETCONTENT, 0, 0);
    if (!project_) return;
    DrumMap* chosen = nullptr;
    int index = 0, chosenIndex = -1;
    for (DrumMap* m : DrumMapsOf(project_)) {
        if (lb) {
            const auto i = pw::SendMessage(lb, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(m->name));
            // The item carries the map's id, which OnMapListSelChange reads back to find the map;
            // names need not be unique.
            pw::SendMessage(lb, pw::LB_SETITEMDATA, static_cast<pw::WPARAM>(i), static_cast<pw::LPARAM>(m->id));
        }
        // With -1 the first map matches, and the test on chosen stops later maps from replacing
        // it.
        if (!chosen && (id == -1 || m->id == id)) chosen = m, chosenIndex = index;
        ++index;
    }
    if (!chosen && !DrumMapsOf(project_).empty()) chosen = DrumMapsOf(project_).front(), chosenIndex = 0;
    if (lb && chosenIndex >= 0) pw::SendMessage(lb, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(chosenIndex), 0);
    SetCurrentMap(chosen);
}

// A null map is allowed: it empties the rows and the name field.
void CDrumMapEditor::SetCurrentMap(DrumMap* map) {
    map_ = map;
    FillEntryList();
    pw::SetDlgItemText(Handle(), kDrumMapName, map ? map->name : "");
}

// Gives the text for one cell straight from the entry, and an empty string for a null entry or an
// unknown column. Grid and length both read "<Global>" while usesGlobal is set, since one flag
// covers the two.
std::string CDrumMapEditor::RowText(const DrumMapEntry* e, int column) const {
    if (!e) return {};
    char text[80] = {};
    switch (column) {
        case kColumnPitch: std::snprintf(text, sizeof text, "%d", e->pitch); break;
        case kColumnName: return e->name;
        case kColumnGrid:
            if (e->usesGlobal) return "<Global>";
            // An index outside the table is pulled to its first or last label, so the lookup stays
            // within bounds.
            return RasterTable()[std::clamp(GetGridIndex(e->quantize, kGridRaster), 0, kRasterTableCount - 1)].label;
        case kColumnLength:
            if (e->usesGlobal) return "<Global>";
            return LengthTable()[std::clamp(GetGridIndex(e->quantize, kGridLength), 0, kLengthTableCount - 1)].label;
        case kColumnOut: std::snprintf(text, sizeof text, "%d", e->outputPitch); break;
        case kColumnChannel:
            // Channels are stored from 0 and shown from 1, so 9 reads "10"; a negative value
            // stands for all channels.
            if (e->outputChannel < 0) return LoadResString(63220, "all");
            std::snprintf(text, sizeof text, "%d", e->outputChannel + 1);
            break;
        default: break;
    }
    return text;
}

// Rebuilds rows_ and the list control together, so that list row n and rows_[n] are the same
// entry. It also works without a control and then fills just rows_.
void CDrumMapEditor::FillEntryList() {
    std::fill(std::begin(rows_), std::end(rows_), nullptr);
    rowCount_ = 0;
    pw::HWND h = list_ ? list_->Handle() : nullptr;
    // Asked before the items are deleted, because the selection goes with them.
    const int selected = h ? static_cast<int>(pw::SendMessage(h, pw::LVM_GETNEXTITEM, static_cast<pw::WPARAM>(-1),
                                                              pw::LVNI_SELECTED))
                           : -1;
    if (h) pw::SendMessage(h, pw::LVM_DELETEALLITEMS, 0, 0);
    if (!map_) return;
    for (int i = 0; i < 128; ++i) {
        // Map rows are walked from 127 down to 0, which puts the highest one at the top of the
        // list.
        const int32_t slot = DrumMapSlotOfRow(map_, 127 - i);
        DrumMapEntry* e = slot >= 0 && slot < 128 ? map_->entries[slot] : nullptr;
        // Rows without an entry are skipped and rowCount_ doesn't advance, so rows_ has no gaps.
        if (!e) continue;
        rows_[rowCount_] = e;
        if (h) {
            pw::LVITEM it;
            it.mask = pw::LVIF_TEXT;
            it.iItem = rowCount_;
            it.text = RowText(e, 0);
            pw::SendMessage(h, pw::LVM_INSERTITEM, 0, reinterpret_cast<pw::LPARAM>(&it));
            for (int c = 1; c < 6; ++c) {
                pw::LVITEM cell;
                cell.iSubItem = c;
                cell.text = RowText(e, c);
                pw::SendMessage(h, pw::LVM_SETITEMTEXT, static_cast<pw::WPARAM>(rowCount_),
                                reinterpret_cast<pw::LPARAM>(&cell));
            }
        }
        ++rowCount_;
    }
    if (h && selected >= 0 && selected < rowCount_) SelectRow(selected);
}

int CDrumMapEditor::RowCount() const { return rowCount_; }

// Reads the list control rather than the entry, because text edited in place is there first and
// OnCellEdited uses this method to fetch it. Without a control the text comes from the entry.
std::string CDrumMapEditor::CellText(int row, int column) const {
    pw::HWND h = list_ ? list_->Handle() : nullptr;
    if (!h) return RowText(EntryOfRow(row), column);
    pw::LVITEM it;
    it.iSubItem = column;
    pw::SendMessage(h, pw::LVM_GETITEMTEXT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&it));
    return it.text;
}

void CDrumMapEditor::SelectRow(int row) {
    pw::HWND h = list_ ? list_->Handle() : nullptr;
    if (!h || row < 0 || row >= rowCount_) return;
    pw::LVITEM st;
    st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
    st.state = 0;
    // Item -1 addresses all rows, so the old selection and focus are cleared before the new row
    // gets them.
    pw::SendMessage(h, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(-1), reinterpret_cast<pw::LPARAM>(&st));
    st.state = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
    pw::SendMessage(h, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&st));
    pw::SendMessage(h, pw::LVM_ENSUREVISIBLE, static_cast<pw::WPARAM>(row), 0);
    // menuRow_ is the row that the menus, moves and to-all buttons act on.
    menuRow_ = row;
}

// The mark makes OnRemoveMap ask before it drops an unused map; a successful save clears it.
void CDrumMapEditor::MarkChanged() {
    if (map_) map_->flags |= kDrumMapChanged;
}

// Refills the list after an edit and brings back the scroll position and the selected row, which
// deleting all items would lose.
void CDrumMapEditor::RefillKeepingView() {
    pw::HWND h = list_ ? list_->Handle() : nullptr;
    const int top = h ? static_cast<int>(pw::SendMessage(h, pw::LVM_GETTOPINDEX, 0, 0)) : 0;
    const int page = h ? static_cast<int>(pw::SendMessage(h, pw::LVM_GETCOUNTPERPAGE, 0, 0)) : 0;
    // Saved first, because FillEntryList may call SelectRow and overwrite menuRow_.
    const int selected = menuRow_;
    FillEntryList();
    if (h && rowCount_ > 0) {
        // Showing the old bottom row restores the page: with top row 40 and 20 rows per page, row
        // 59 is brought into view. The index is held to the last row in case the list got shorter.
        pw::SendMessage(h, pw::LVM_ENSUREVISIBLE, static_cast<pw::WPARAM>(std::min(top + std::max(page, 1) - 1, rowCount_ - 1)), 0);
        if (selected >= 0) SelectRow(selected);
    }
}

// A click below the last row arrives with row -1 and is ignored. On the pitch, name and output
// columns the click only selects the row.
void CDrumMapEditor::OnEntryListClick(int row, int column) {
    if (row < 0 || row >= rowCount_) return;
    SelectRow(row);
    menuColumn_ = column;
    if (column == kColumnGrid) ShowGridMenu(row);
    else if (column == kColumnLength) ShowLengthMenu(row);
    else if (column == kColumnChannel) ShowChannelMenu(row);
}

void CDrumMapEditor::ShowGridMenu(int row) { ShowRowMenu(row, kColumnGrid); }
void CDrumMapEditor::ShowLengthMenu(int row) { ShowRowMenu(row, kColumnLength); }
void CDrumMapEditor::ShowChannelMenu(int row) { ShowRowMenu(row, kColumnChannel); }

// The menu of a row's grid, length or channel cell.
void CDrumMapEditor::ShowRowMenu(int row, int column) {
    if (!map_ || row < 0 || row >= rowCount_) return;
    if (column != kColumnGrid && column != kColumnLength && column != kColumnChannel) return;
    // The choice comes back later as a command that holds only an id, so OnMenuCommand depends on
    // the row and column stored here.
    menuRow_ = row, menuColumn_ = column;
    const DrumMapEntry* e = rows_[row];
    pw::HMENU menu = pw::CreatePopupMenu();
    int ticked = 0;
    if (column == kColumnChannel) {
        pw::AppendMenu(menu, pw::MF_STRING, kFirstMenuCommand, LoadResString(63220, "all"));
        for (int c = 1; c <= 16; ++c)
            pw::AppendMenu(menu, pw::MF_STRING, static_cast<uintptr_t>(kFirstMenuCommand + c), std::to_string(c).c_str());
        // Channel -1 ticks position 0, "all", and channel 0 ticks position 1, labelled "1".
        ticked = e->outputChannel + 1;
    } else {
        const bool raster = column == kColumnGrid;
        pw::AppendMenu(menu, pw::MF_STRING, kFirstMenuCommand, "<Global>");
        const GridEntry* table = raster ? RasterTable() : LengthTable();
        const int count = raster ? kRasterTableCount : kLengthTableCount;
        for (int i = 0; i < count; ++i)
            pw::AppendMenu(menu, pw::MF_STRING, static_cast<uintptr_t>(kFirstMenuCommand + 1 + i), table[i].label);
        // "<Global>" takes position 0, so a table index is moved up by one, just as in the command
        // ids.
        ticked = e->usesGlobal ? 0 : 1 + GetGridIndex(e->quantize, raster ? kGridRaster : kGridLength);
    }
    pw::CheckMenuItem(menu, static_cast<pw::UINT>(ticked), pw::MF_BYPOSITION | pw::MF_CHECKED);
    pw::POINT p{};
    pw::GetCursorPos(&p);
    // Showing the menu counts as a change, chosen or not.
    MarkChanged();
    pw::TrackPopupMenu(menu, pw::TPM_LEFTBUTTON, p.x, p.y, Handle());
    pw::DestroyMenu(menu);
}

void CDrumMapEditor::OnMenuCommand(int id) {
    if (!map_ || menuRow_ < 0 || menuRow_ >= rowCount_) return;
    DrumMapEntry* e = rows_[menuRow_];
    if (menuColumn_ == kColumnGrid || menuColumn_ == kColumnLength) {
        if (id == kFirstMenuCommand) {
            // Choosing "<Global>" again switches it off, and the entry's own grid and length,
            // which weren't touched, show once more.
            e->usesGlobal = !e->usesGlobal;
        } else {
            // Id 34603 gives table index 2.
            SetGridIndex(e->quantize, id - kFirstMenuCommand - 1, menuColumn_ == kColumnGrid ? kGridRaster : kGridLength);
            // The flag is shared, so picking a grid also takes the row's length off "<Global>",
            // and the other way round.
            e->usesGlobal = 0;
        }
    } else if (menuColumn_ == kColumnChannel) {
        // Id 34600 gives -1, all channels, and 34610 gives 9, shown as "10".
        e->outputChannel = static_cast<int8_t>(std::clamp(id - kFirstMenuCommand - 1, -1, 15));
    } else {
        return;
    }
    MarkChanged();
    RefillKeepingView();
}

void CDrumMapEditor::OnMoveUp() { MoveRow(true); }
void CDrumMapEditor::OnMoveDown() { MoveRow(false); }

void CDrumMapEditor::MoveRow(bool up) {
    const int i = menuRow_;
    // The first row can't go up, nor the last one down.
    if (!map_ || i < 0 || i >= rowCount_ || (up && i == 0) || (!up && i >= rowCount_ - 1) || i > 127) return;
    // The list runs against the map rows, so up means a higher one: list row 5 is map row 122 and
    // trades places with 123.
    SwapDrumMapRows(map_, 127 - i, up ? 128 - i : 126 - i);
    MarkChanged();
    // The selection follows the moved entry, so pressing the button repeatedly carries the same
    // entry further.
    menuRow_ = up ? i - 1 : i + 1;
    RefillKeepingView();
}

// Copies one column of the selected row to all entries of the map. Name, output note and channel
// are taken from the text shown in the cell; grid and length come from the entry's fields, as
// their labels can't be turned back into settings here.
void CDrumMapEditor::CopyColumnToAll(int column) {
    if (!map_ || menuRow_ < 0 || menuRow_ >= rowCount_) return;
    const DrumMapEntry* from = rows_[menuRow_];
    // Fetched once before the loop, which also passes over the source entry.
    const std::string shown = CellText(menuRow_, column);
    for (DrumMapEntry* e : map_->entries) {
        if (!e) continue;
        switch (column) {
            case kColumnName: e->name = shown; break;
            case kColumnGrid:
                // Goes along with the grid, so the other rows switch to or from "<Global>" as the
                // source row does. That affects their length column too.
                e->usesGlobal = from->usesGlobal;
                e->quantize.grid[kGridRaster] = from->quantize.grid[kGridRaster];
                e->quantize.triplet[kGridRaster] = from->quantize.triplet[kGridRaster];
                break;
            case kColumnLength:
                e->usesGlobal = from->usesGlobal;
                e->quantize.grid[kGridLength] = from->quantize.grid[kGridLength];
                e->quantize.triplet[kGridLength] = from->quantize.triplet[kGridLength];
                e->quantize.dotted[kGridLength] = from->quantize.dotted[kGridLength];
                e->quantize.lengthFollows = from->quantize.lengthFollows;
                break;
            case kColumnOut: e->outputPitch = static_cast<uint8_t>(std::atoi(shown.c_str()) & 0x7F); break;
            // "all" isn't a number, so atoi gives 0 and the result is -1, the stored value for all
            // channels; "10" gives 9.
            case kColumnChannel: e->outputChannel = static_cast<int8_t>(std::clamp(std::atoi(shown.c_str()) - 1, -1, 15)); break;
            default: break;
        }
    }
    MarkChanged();
    RefillKeepingView();
}

void CDrumMapEditor::OnNameToAll() { CopyColumnToAll(kColumnName); }
void CDrumMapEditor::OnGridToAll() { CopyColumnToAll(kColumnGrid); }
void CDrumMapEditor::OnLengthToAll() { CopyColumnToAll(kColumnLength); }
void CDrumMapEditor::OnOutputNoteToAll() { CopyColumnToAll(kColumnOut); }
void CDrumMapEditor::OnChannelToAll() { CopyColumnToAll(kColumnChannel); }

// Strength, swing, window, offset and tuplet divisor of the selected row's entry go to every entry.
void CDrumMapEditor::OnQuantizeOptionsToAll() {
    if (!map_ || menuRow_ < 0 || menuRow_ >= rowCount_) return;
    const QuantizeSettings& q = rows_[menuRow_]->quantize;
    for (DrumMapEntry* e : map_->entries) {
        if (!e) continue;
        // Grid, triplet, dotted and usesGlobal are left alone, so each entry keeps its own choice
        // of grid and length.
        e->quantize.strength = q.strength, e->quantize.swing = q.swing, e->quantize.window = q.window;
        e->quantize.offset = q.offset, e->quantize.tuplet = q.tuplet;
    }
    MarkChanged();
}

// A new map named "New", made current.
void CDrumMapEditor::OnNewMap() {
    if (!project_) return;
    if (DrumMap* m = CreateDrumMap(project_)) {
        // The name has to be in place before SelectMap, which copies the names into the list box.
        std::snprintf(m->name, sizeof m->name, "%s", LoadResString(924, "New"));
        SelectMap(m->id);
    }
}

// A copy of the current map (it carries the changed mark too), made current.
void CDrumMapEditor::OnCopyMap() {
    if (!project_ || !map_) return;
    DrumMap* from = map_;
    if (DrumMap* m = CreateDrumMap(project_)) {
        CopyDrumMap(m, from);
        SelectMap(m->id);
    }
}

// A map used by tracks needs a decision about those tracks first. An unused map needs a
// confirmation only if it is marked changed, and otherwise goes without a question.
void CDrumMapEditor::OnRemoveMap() {
    if (!map_ || !project_) return;
    const int32_t users = TracksUsingMap(project_, map_->id);
    if (users > 0) {
        char text[256];
        // The resource text serves as the format, so any translation must keep exactly one %d.
        std::snprintf(text, sizeof text, LoadResString(63231, "Map is used by %d tracks. Copy settings to MIDI data?"),
                      static_cast<int>(users));
        // Left to right "copy mapping" (1), "dismiss mapping" (5, the third caption's middle
        // button) and "&Abort" (2, also the answer of a closed requester).
        const int answer = ThreeChoiceRequester(text, 63232, 21248, 63233);
        if (answer != 1 && answer != 5) return;
        for (SampleInfo* t = HeadOf<SampleInfo>(&project_->pi_TrackList); t; t = NextOf(t)) {
            if (TrackDrumMapId(t) != map_->id) continue;
            // Rendered while the track still refers to the map; the next line cuts that link. With
            // answer 5 the link is cut and the mapping isn't rendered.
            if (answer == 1) RenderDrumMap(project_, t);
            SetTrackDrumMapId(t, 0);
        }
    } else if (map_->flags & kDrumMapChanged) {
        if (TwoChoiceRequesterRes(63234, 21247, 21248, nullptr, 0) != 1) return;
    }
    MidiEditorPostUpdate();
    DrumMap* gone = map_;
    // Cleared before the removal so that SelectMap(-1) can't read the id of the removed map and
    // takes the first remaining one. That call also refills rows_, which holds the old map's
    // entries until then.
    map_ = nullptr;
    RemoveDrumMap(project_, gone);
    SelectMap(-1);
}

void CDrumMapEditor::OnSaveMap() {
    if (!map_) return;
    std::string path;
    const std::string initial = map_->name[0] ? std::string(map_->name) + ".map" : std::string("*.map");
    const std::string folder = DrumMapFolder();
    // Created before the dialog opens, so the folder it starts in can exist on a first save.
    plat::os::CreateDirectories(plat::os::ToLocalPath(folder));
    // A cancelled dialog is the user's choice: nothing is written and nothing is said.
    if (!SelectDrumMapFile(Handle(), "Save Map...", folder, initial, true, &path)) return;
    const size_t slash = path.find_last_of('\\');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // The extension is added here, so the file written ends in ".map" whatever was typed. The path
    // can therefore differ from the one the dialog returned, and the overwrite question below is
    // asked about the final path.
    std::string name = DrumMapNameOfFile(slash == std::string::npos ? path : path.substr(slash + 1)) + ".map";
    const std::string full = dir + name;
    if (plat::os::FileExistsWin(full)) {
        if (pw::MessageBox(Handle(), "File already exist, Overwrite?", "Question...", pw::MB_YESNO) != pw::IDYES) return;
    }
    std::string error;
    if (!SaveDrumMapFile(map_, full, &error)) {
        pw::MessageBox(Handle(), error.c_str(), "ERROR", pw::MB_OK);
        return;
    }
    const int32_t id = map_->id;
    SelectMap(id);
    // Reached only after the file was written; a cancelled or failed save leaves the mark in
    // place.
    if (map_) map_->flags &= ~kDrumMapChanged;
}

void CDrumMapEditor::OnLoadMap() {
    if (!project_) return;
    std::string path;
    if (!SelectDrumMapFile(Handle(), "Load Map...", DrumMapFolder(), "*.map", false, &path)) return;
    std::string problem;
    DrumMap* m = LoadDrumMapFile(project_, path, &problem);
    // Message and map are checked separately, so a map that comes with a problem text is reported
    // and still selected.
    if (!problem.empty()) pw::MessageBox(Handle(), problem.c_str(), "Drum Map Editor", pw::MB_OK);
    if (m) SelectMap(m->id);
}

// The map list's caret item becomes the current map (a click selects it).
void CDrumMapEditor::OnMapListSelChange() {
    pw::HWND lb = Item(kDrumMapList);
    const auto caret = pw::SendMessage(lb, pw::LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL answers -1 when nothing is selected.
    if (caret < 0) return;
    const auto mapId = static_cast<int32_t>(pw::SendMessage(lb, pw::LB_GETITEMDATA, static_cast<pw::WPARAM>(caret), 0));
    // SetCurrentMap is enough here: the names haven't changed, so the list box needn't be rebuilt.
    SetCurrentMap(FindDrumMap(project_, mapId));
}

// The name field left: its text (62 characters at most) names the current map.
void CDrumMapEditor::OnNameKillFocus() {
    if (!map_) return;
    const std::string name = pw::GetDlgItemString(Handle(), kDrumMapName).substr(0, 62);
    std::snprintf(map_->name, sizeof map_->name, "%s", name.c_str());
    // Selecting the same id again rebuilds the list box with the new name.
    SelectMap(map_->id);
}

// A row's cells edited in place: its instrument name and output note.
void CDrumMapEditor::OnCellEdited(int row) {
    if (!map_ || row < 0 || row >= rowCount_) return;
    DrumMapEntry* e = rows_[row];
    // Both editable cells are read back, whichever one was changed. The list already shows the new
    // text, so no refill is needed.
    e->name = CellText(row, kColumnName);
    // The mask keeps the note within 0 to 127, and text that isn't a number gives 0.
    e->outputPitch = static_cast<uint8_t>(std::atoi(CellText(row, kColumnOut).c_str()) & 0x7F);
    MarkChanged();
}

bool CDrumMapEditor::OnCommand(int id, int code, pw::HWND control) {
    (void)control;
    // Row menu choices are sorted out by id range before the dialog's own controls.
    if (id >= kFirstMenuCommand && id < 35400) {
        OnMenuCommand(id);
        return true;
    }
    switch (id) {
        case kDrumMapList:
            // Other notifications from this control are taken as handled but have no effect.
            if (code == pw::LBN_SELCHANGE) OnMapListSelChange();
            return true;
        case kDrumMapName:
            if (code == pw::EN_KILLFOCUS) OnNameKillFocus();
            return true;
        case kDrumMapNew: OnNewMap(); return true;
        case kDrumMapCopy: OnCopyMap(); return true;
        case kDrumMapRemove: OnRemoveMap(); return true;
        case kDrumMapLoad: OnLoadMap(); return true;
        case kDrumMapSave: OnSaveMap(); return true;
        case kDrumMapUp: OnMoveUp(); return true;
        case kDrumMapDown: OnMoveDown(); return true;
        case 119: OnNameToAll(); return true;
        case 120: OnGridToAll(); return true;
        case 121: OnLengthToAll(); return true;
        case 122: OnOutputNoteToAll(); return true;
        case 123: OnChannelToAll(); return true;
        case kDrumMapQuantize:
            if (map_ && menuRow_ >= 0 && menuRow_ < rowCount_) {
                DrumMapEntry* e = rows_[menuRow_];
                char title[160];
                std::snprintf(title, sizeof title, "%s: %d %s Quantize Options", LoadResString(63213, "Pitch"), e->pitch,
                              e->name.c_str());
                CQuantOptionsDlg dlg(&e->quantize, title, Handle());
                // The dialog is given the entry's own settings to work on. Its result isn't looked
                // at, so the map is marked changed however the dialog is closed.
                dlg.DoModal();
                MarkChanged();
                RefillKeepingView();
            }
            return true;
        case kDrumMapQuantizeAll: OnQuantizeOptionsToAll(); return true;
        case kDrumMapClose: EndDialog(pw::IDOK); return true;
        default: return false;
    }
}

intptr_t CDrumMapEditor::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    if (msg == pw::WM_NOTIFY && l) {
        const auto* nm = reinterpret_cast<const pw::NMLISTVIEW*>(l);
        // Notifications from other controls are left unhandled.
        if (nm->hdr.idFrom != static_cast<uintptr_t>(kDrumMapRows)) return 0;
        if (nm->hdr.code == pw::NM_CLICK || nm->hdr.code == pw::NM_RCLICK || nm->hdr.code == pw::NM_DBLCLK) {
            OnEntryListClick(nm->iItem, nm->iSubItem);
            *handled = true;
        }
        return 0;
    }
    if (msg == WM_VXLIST_COMMITTED) {
        // The message carries the committed row in its last parameter.
        OnCellEdited(static_cast<int>(l));
        *handled = true;
        return 0;
    }
    (void)w;
    return 0;
}

// Returns only when the dialog is closed, and then posts an update so the MIDI editor can pick up
// the changes. A null project opens nothing.
void RunDrumMapEditor(ProjektInfo* project, int32_t preselect) {
    if (!project) return;
    CDrumMapEditor dlg(project, preselect, nullptr);
    dlg.DoModal();
    MidiEditorPostUpdate();
}
