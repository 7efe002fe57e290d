// The drum map editor (CDrumMapEditor, template 2863): the project's drum maps made,
// copied, removed, renamed, loaded from and saved to ".map" files, and their 128 rows
// edited in place (names, grids, output notes and channels, row order). Changes take
// effect at once; there is nothing to cancel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win/dialogs/DialogClass.h"

struct DrumMap;
struct DrumMapEntry;
struct ProjektInfo;
class CVXListCtrl;

constexpr int kDrumMapEditorTemplate = 2863;
constexpr int kDrumMapList = 4247, kDrumMapName = 4348, kDrumMapRows = 4347, kDrumMapNew = 115, kDrumMapCopy = 2928,
              kDrumMapLoad = 117, kDrumMapSave = 118, kDrumMapRemove = 114, kDrumMapUp = 1142, kDrumMapDown = 1141,
              kDrumMapClose = 4612, kDrumMapQuantize = 4435, kDrumMapQuantizeAll = 4436;

class CDrumMapEditor : public plat::win::DialogWindow {
public:
    // `preselect` 0: the project's first map.
    CDrumMapEditor(ProjektInfo* project, int32_t preselect, plat::win::HWND parent);
    ~CDrumMapEditor() override;

    DrumMap* CurrentMap() const { return map_; }
    void SelectMap(int32_t id);
    void SetCurrentMap(DrumMap* map);
    void FillEntryList();
    // The entry shown in list row i (0 the top drum row), none for a row without one.
    DrumMapEntry* EntryOfRow(int row) const { return row >= 0 && row < 128 ? rows_[row] : nullptr; }
    int RowCount() const;
    std::string CellText(int row, int column) const;
    // What the row menus and buttons do, also for the tests.
    void SelectRow(int row);
    void OnMenuCommand(int id);
    void ShowRowMenu(int row, int column);
    // The entry list clicked at a row and column: the cell's menu for the grid,
    // length and channel columns.
    void OnEntryListClick(int row, int column);
    void ShowGridMenu(int row);
    void ShowLengthMenu(int row);
    void ShowChannelMenu(int row);
    void OnCellEdited(int row);
    void OnMapListSelChange();
    void OnNameKillFocus();
    void OnMoveUp();
    void OnMoveDown();
    void OnNewMap();
    void OnCopyMap();
    void OnNameToAll();
    void OnGridToAll();
    void OnLengthToAll();
    void OnOutputNoteToAll();
    void OnChannelToAll();
    void OnQuantizeOptionsToAll();
    void OnRemoveMap();
    void OnLoadMap();
    void OnSaveMap();
    // The folder the Load and Save dialogs start in.
    static std::string DrumMapFolder();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;

private:
    std::string RowText(const DrumMapEntry* e, int column) const;
    void RefillKeepingView();
    void MarkChanged();
    void MoveRow(bool up);
    // The selected row's value of one column goes to every entry.
    void CopyColumnToAll(int column);

    ProjektInfo* project_;
    int32_t preselect_;
    DrumMap* map_ = nullptr;
    DrumMapEntry* rows_[128] = {};
    int rowCount_ = 0;
    int menuRow_ = -1, menuColumn_ = -1;
    std::unique_ptr<CVXListCtrl> list_;
};

// Runs the editor modally on a project's maps and tells the MIDI editor afterwards.
void RunDrumMapEditor(ProjektInfo* project, int32_t preselect);
// Where drum map files go: `folder` (Windows form, ending in a backslash).
void SetDrumMapFolder(const std::string& folder);
