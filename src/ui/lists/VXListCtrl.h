// CVXListCtrl: a report list whose cells are edited in place. The owner describes
// each column: plain, text-editable (a CBK_Edit with a range and a printf format)
// or a time column (a CSmpteEdit on a sample position kept in the row's data).
// The time column's caption names the current time format in braces and follows
// the editor's format; Tab, Up and Down move the editor from cell to cell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win/controls/Controls.h"
#include "platform/win/windows/Window.h"

struct ProjektInfo;
class CBK_Edit;
class CSmpteEdit;

// One column's description (bit 0 of flags text-editable, bit 1 a double-click
// notifies the parent, bit 2 time column).
struct VXColumn {
    int flags = 0;
    int editStyle = 0;
    int reserved0 = 0;
    int timeFormat = 1;  // the first description keeps the time editor's current format
    float minimum = 0.0f;
    float maximum = 128.0f;
    int reserved1[2] = {0, 0};
    char format[20] = "%.2f";
};
constexpr int VXC_EDIT = 0x1, VXC_NOTIFY = 0x2, VXC_TIME = 0x4;
constexpr int kVXMaxColumns = 32, kVXEditorId = 265;
// Options: Tab, losing the focus, Up, Down commit.
constexpr int VXO_TAB_COMMITS = 0x1, VXO_KILLFOCUS_COMMITS = 0x2, VXO_UP_COMMITS = 0x4, VXO_DOWN_COMMITS = 0x8;
// To the parent: a cell was committed (wParam the control, lParam the row).
constexpr plat::win::UINT WM_VXLIST_COMMITTED = 1424;

// The token of a time format in a time column's caption ("{Smpl}", "{ms}" ...).
const char* TimeFormatToken(int32_t format);

class CVXListCtrl : public plat::win::WindowHook {
public:
    CVXListCtrl();
    ~CVXListCtrl() override;

    // Takes over a dialog's report list view.
    bool SubclassDlgItem(int id, plat::win::HWND dialog);
    int SetColumns(const VXColumn* descriptions, int count);
    void SetOptions(int bits) { options = bits; }
    bool MoveRow(int from, int to);
    bool HitTestCell(plat::win::POINT screen, int* row, int* column);
    void BeginEdit();
    void Commit();
    void CloseEditors();
    // The time column (the last with VXC_TIME), -1 without one.
    int TimeColumn() const;

    plat::win::LRESULT WindowProc(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l) override;
    bool PreTranslateMessage(plat::win::MSG* msg) override;

    CSmpteEdit* TimeEditor() { return timeEdit.get(); }
    CBK_Edit* TextEditor() { return textEdit.get(); }
    // Where the project that playback runs on comes from.
    std::function<ProjektInfo*()> playProject;

    std::unique_ptr<CBK_Edit> textEdit;
    std::unique_ptr<CSmpteEdit> timeEdit;
    int editRow = 0;
    int editColumn = -1;
    VXColumn columns[kVXMaxColumns];
    int columnCount = 0;
    int options = 0;

private:
    int RowCount() const;
    bool CellRect(int row, int column, plat::win::RECT* out) const;
    std::string CellText(int row, int column) const;
    void SetCellText(int row, int column, const std::string& text);
    plat::win::HWND OpenEditor() const;
    void HideEditors();
    void FormatChanged();
    void OnDoubleClick(plat::win::POINT client);
    bool TabTo(bool backward);
    void ScrollLine(bool down);

    int editorGeneration_ = 0;  // counts BeginEdit calls
};
