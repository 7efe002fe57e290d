/*
 * Lets the cells of a report list view be edited in place by laying a child edit window over one
 * cell. A double-click, Tab, Up or Down sets editRow and editColumn, and BeginEdit then builds
 * either a text editor or a time editor there. Commit copies the editor's content back into that
 * cell and tells the parent window. Time cells also keep their sample position in the row's item
 * data, from which their text can be rebuilt in another format. Scrolling only hides an editor,
 * while CloseEditors destroys it.
 */
#include "ui/lists/VXListCtrl.h"

#include <algorithm>
#include <cstring>

#include "audio/play/PlayControl.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/SmpteEdit.h"
#include "ui/time/TimeText.h"
#include "ui/controls/input/BK_Edit.h"

namespace pw = plat::win;
using pw::HWND;
using pw::LPARAM;
using pw::LRESULT;
using pw::POINT;
using pw::RECT;
using pw::UINT;
using pw::WPARAM;

namespace {

// Strips blanks only, not tabs or line breaks. For "  12 " a is 2 and b is 3, so two characters
// remain. Text made of blanks alone comes back empty, which Commit takes as nothing to store.
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return std::string();
    const size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// Tab searches no further than columns 0 to 8 and rows 0 to 127, however large the list is.
constexpr int kTabColumns = 9, kTabRows = 128;
constexpr UINT kCloseEditorsMessage = pw::WM_USER + 0x3A0;

}  // namespace

// Formats 3 and 12 share one token, and a number without a case, such as 0 or 4, falls back to
// "{Sample}". The results are string literals, so callers must not free them. Each starts with the
// brace by which FormatChanged finds and cuts the old token.
const char* TimeFormatToken(int32_t format) {
    switch (format) {
        case 1: return "{Smpl}";
        case 2: return "{ms}";
        case 3:
        case 12: return "{SMPTE24}";
        case 6: return "{BPM}";
        case 7: return "{MSF}";
        case 9: return "{SMPTE24ms}";
        case 10: return "{FEET16}";
        case 11: return "{FEET35}";
        case 13: return "{SMPTE25}";
        case 14: return "{SMPTE29D}";
        case 15: return "{SMPTE29ND}";
        case 16: return "{SMPTE30}";
        case 17: return "{H/M/S}";
        default: return "{Sample}";
    }
}

CVXListCtrl::CVXListCtrl() : playProject(&GetPlayProject) {}

CVXListCtrl::~CVXListCtrl() { CloseEditors(); }

bool CVXListCtrl::SubclassDlgItem(int id, HWND dialog) { return AttachDlgItem(dialog, id); }

// Returns how many descriptions were taken: 40 are cut to 32, and the rest are dropped. A null
// array or a negative count returns 0 and leaves the present columns as they were.
int CVXListCtrl::SetColumns(const VXColumn* descriptions, int count) {
    if (!descriptions || count < 0) return 0;
    columnCount = std::min(count, kVXMaxColumns);
    std::copy(descriptions, descriptions + columnCount, columns);
    return columnCount;
}

int CVXListCtrl::TimeColumn() const {
    int t = -1;
    for (int i = 0; i < columnCount; ++i)
        if (columns[i].flags & VXC_TIME) t = i;
    return t;
}

int CVXListCtrl::RowCount() const {
    return Handle() ? static_cast<int>(pw::SendMessage(Handle(), pw::LVM_GETITEMCOUNT, 0, 0)) : 0;
}

std::string CVXListCtrl::CellText(int row, int column) const {
    pw::LVITEM it;
    it.iSubItem = column;
    pw::SendMessage(Handle(), pw::LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    return it.text;
}

void CVXListCtrl::SetCellText(int row, int column, const std::string& text) {
    pw::LVITEM it;
    it.iSubItem = column;
    it.text = text;
    pw::SendMessage(Handle(), pw::LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
}

bool CVXListCtrl::CellRect(int row, int column, RECT* out) const {
    // The list view reads the rectangle's left field as a request code before filling it in. Zero
    // asks for the bounds of the whole row, so the structure has to be cleared first.
    RECT r{};
    if (row < 0 || column < 0 || !pw::SendMessage(Handle(), pw::LVM_GETITEMRECT, static_cast<WPARAM>(row),
                                                   reinterpret_cast<LPARAM>(&r)))
        return false;
    // The row's left edge already reflects horizontal scrolling, so adding the widths of the
    // columns before this one gives its place on screen. With left at -30 and widths 100 and 80,
    // column 1 runs from 70 to 150.
    int32_t x = r.left;
    for (int c = 0; c < column; ++c) x += static_cast<int32_t>(pw::SendMessage(Handle(), pw::LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
    const int32_t w = static_cast<int32_t>(pw::SendMessage(Handle(), pw::LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    // A column dragged shut has no area to hold an editor, so it is reported as having no
    // rectangle.
    if (w <= 0) return false;
    *out = RECT{x, r.top, x + w, r.bottom};
    return true;
}

// The target is the row to insert in front of, counted before the move. Moving row 2 to 5
// therefore leaves it at index 4 once the old row is deleted, while moving 5 to 2 leaves it at 2.
bool CVXListCtrl::MoveRow(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= RowCount()) return false;
    pw::LVITEM it;
    it.mask = pw::LVIF_TEXT;
    it.iItem = to;
    it.text = CellText(from, 0);
    const int at = static_cast<int>(pw::SendMessage(Handle(), pw::LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it)));
    if (at < 0) return false;
    // Inserting above the source pushes it down by one: with from 5 and to 2 the old row is now 6.
    // Copying and deleting must both use this corrected index, or they would hit a neighbour.
    const int old = to < from ? from + 1 : from;
    for (int c = 1; c < 8; ++c) SetCellText(at, c, CellText(old, c));
    pw::SendMessage(Handle(), pw::LVM_DELETEITEM, static_cast<WPARAM>(old), 0);
    return true;
}

bool CVXListCtrl::HitTestCell(POINT screen, int* row, int* column) {
    POINT p = screen;
    pw::ScreenToClient(Handle(), &p);
    const int top = static_cast<int>(pw::SendMessage(Handle(), pw::LVM_GETTOPINDEX, 0, 0));
    const int page = static_cast<int>(pw::SendMessage(Handle(), pw::LVM_GETCOUNTPERPAGE, 0, 0));
    // The per-page count covers only fully visible rows, so one more is tested to catch a row cut
    // off at the bottom edge.
    const int last = std::min(RowCount(), top + page + 1);
    for (int r = top; r < last; ++r) {
        RECT rr{};
        if (!pw::SendMessage(Handle(), pw::LVM_GETITEMRECT, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&rr)))
            continue;
        if (p.y < rr.top || p.y >= rr.bottom) continue;
        int32_t x = rr.left;
        for (int c = 0; c < 8; ++c) {
            const int32_t w = static_cast<int32_t>(pw::SendMessage(Handle(), pw::LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
            // The right edge is exclusive, so a point on a border belongs to the column on its
            // right and a column of width 0 is never hit. The outputs are written only on a hit,
            // and either pointer may be null.
            if (p.x >= x && p.x < x + w) {
                if (row) *row = r;
                if (column) *column = c;
                return true;
            }
            x += w;
        }
    }
    return false;
}

// An editor counts as open only while it is visible. One hidden by scrolling still exists, but
// Commit finds nothing here and leaves the cell alone.
HWND CVXListCtrl::OpenEditor() const {
    if (timeEdit && timeEdit->Handle() && pw::IsWindowVisible(timeEdit->Handle())) return timeEdit->Handle();
    if (textEdit && textEdit->Handle() && pw::IsWindowVisible(textEdit->Handle())) return textEdit->Handle();
    return nullptr;
}

void CVXListCtrl::HideEditors() {
    if (timeEdit && timeEdit->Handle()) pw::ShowWindow(timeEdit->Handle(), pw::SW_HIDE);
    if (textEdit && textEdit->Handle()) pw::ShowWindow(textEdit->Handle(), pw::SW_HIDE);
}

void CVXListCtrl::CloseEditors() {
    if (timeEdit) {
        // The format the user last chose outlives the editor in the first column description,
        // whichever column is the time column. BeginEdit gives it to the next time editor.
        columns[0].timeFormat = timeEdit->GetTimeFormat();
        // Destroying a window can send messages back into WindowProc. Emptying the member first
        // means that handlers running meanwhile find no time editor, instead of one half torn
        // down.
        std::unique_ptr<CSmpteEdit> e = std::move(timeEdit);
        if (HWND h = e->Handle()) {
            e->Detach();
            pw::DestroyWindow(h);
        }
    }
    if (textEdit) {
        std::unique_ptr<CBK_Edit> e = std::move(textEdit);
        if (HWND h = e->Handle()) {
            e->Detach();
            pw::DestroyWindow(h);
        }
    }
}

void CVXListCtrl::BeginEdit() {
    if (!Handle() || editColumn < 0 || editColumn >= columnCount) return;
    // A close request posted earlier carries the older count. One sent with 4 is ignored once this
    // makes it 5, so it cannot destroy the editor about to be opened.
    ++editorGeneration_;
    const VXColumn& col = columns[editColumn];
    auto font = reinterpret_cast<plat::gfx::HFONT>(pw::SendMessage(Handle(), pw::WM_GETFONT, 0, 0));
    if (col.flags & VXC_TIME) {
        ProjektInfo* project = playProject ? playProject() : nullptr;
        if (!project) return;
        // This must come before SetTimeFormat below, because it saves the outgoing editor's format
        // into columns[0]. The project is checked earlier still, so without one an existing editor
        // stays as it is.
        CloseEditors();
        if (editRow >= RowCount()) return;
        RECT r{};
        if (!CellRect(editRow, editColumn, &r)) return;
        r.bottom += 2;
        HWND e = pw::CreateWindowEx(0, pw::WC_EDIT, "",
                                    pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_BORDER | pw::WS_TABSTOP | pw::ES_MULTILINE,
                                    r.left, r.top, r.right - r.left, r.bottom - r.top, Handle(), kVXEditorId);
        if (!e) return;
        timeEdit = std::make_unique<CSmpteEdit>();
        timeEdit->Attach(e);
        // The editor starts from the row's stored position rather than the cell's text, which may
        // be rounded by the display format.
        const int64_t position = static_cast<int64_t>(
            pw::SendMessage(Handle(), pw::LVM_GETITEMDATA, static_cast<WPARAM>(editRow), 0));
        timeEdit->Init(project, position, 0x8030, font);
        timeEdit->SetTimeFormat(columns[0].timeFormat, 4, 4);
        pw::SetFocus(e);
        return;
    }
    CloseEditors();
    RECT r{};
    if (editRow >= RowCount() || !CellRect(editRow, editColumn, &r)) return;
    HWND e = pw::CreateWindowEx(0, pw::WC_EDIT, "", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_BORDER | pw::WS_TABSTOP,
                                r.left, r.top, r.right - r.left, r.bottom - r.top, Handle(), kVXEditorId);
    if (!e) return;
    textEdit = std::make_unique<CBK_Edit>();
    textEdit->Attach(e);
    textEdit->Init(1.0f, col.maximum, col.minimum, col.editStyle, font, 0);
    textEdit->SetFormat(col.format);
    pw::SetWindowText(e, CellText(editRow, editColumn).c_str());
    // Everything is selected so that the first typed character replaces the old value.
    pw::SendMessage(e, pw::EM_SETSEL, 0, -1);
    pw::SetFocus(e);
}

// Leaves the editor open, and does nothing when none is visible. Blank input keeps the cell's old
// text and sends no notice to the parent.
void CVXListCtrl::Commit() {
    HWND open = OpenEditor();
    if (!open) return;
    const bool time = timeEdit && open == timeEdit->Handle();
    const std::string text = Trim(pw::GetWindowString(open));
    if (text.empty()) return;
    SetCellText(editRow, editColumn, text);
    if (time) {
        // All 64 bits of the position: rows past 2^31 samples keep their place.
        const int64_t position = timeEdit->GetTime();
        pw::SendMessage(Handle(), pw::LVM_SETITEMDATA, static_cast<WPARAM>(editRow), static_cast<LPARAM>(position));
    }
    // Sent last, so that a parent reading the row in its handler already finds the new text and
    // position.
    pw::SendMessage(pw::GetParent(Handle()), WM_VXLIST_COMMITTED, reinterpret_cast<WPARAM>(Handle()),
                    static_cast<LPARAM>(editRow));
}

void CVXListCtrl::FormatChanged() {
    const int tc = TimeColumn();
    if (!timeEdit || tc < 0) return;
    const int32_t format = timeEdit->GetTimeFormat();
    HWND header = reinterpret_cast<HWND>(pw::SendMessage(Handle(), pw::LVM_GETHEADER, 0, 0));
    if (header) {
        pw::HDITEM hi;
        hi.mask = pw::HDI_TEXT;
        pw::SendMessage(header, pw::HDM_GETITEM, static_cast<WPARAM>(tc), reinterpret_cast<LPARAM>(&hi));
        // The caption is cut to 48 characters and then at its first brace, so repeated changes
        // replace the token instead of piling up. "Start {ms}" with format 1 becomes "Start
        // {Smpl}"; a caption without a brace simply gets the token appended.
        std::string caption = hi.text.substr(0, 48);
        const size_t brace = caption.find('{');
        if (brace != std::string::npos) caption.resize(brace);
        hi.text = caption + TimeFormatToken(format);
        hi.mask = pw::HDI_TEXT;
        pw::SendMessage(header, pw::HDM_SETITEM, static_cast<WPARAM>(tc), reinterpret_cast<LPARAM>(&hi));
        pw::InvalidateRect(header, nullptr, true);
    }
    ProjektInfo* project = playProject ? playProject() : nullptr;
    const int n = RowCount();
    for (int r = 0; r < n; ++r) {
        pw::SendMessage(pw::GetParent(Handle()), WM_VXLIST_COMMITTED, reinterpret_cast<WPARAM>(Handle()),
                        static_cast<LPARAM>(editRow));
        // The text is made afresh from the stored position, so switching formats back and forth
        // loses no precision.
        const int64_t position =
            static_cast<int64_t>(pw::SendMessage(Handle(), pw::LVM_GETITEMDATA, static_cast<WPARAM>(r), 0));
        char out[64] = "";
        FormatPositionAs(format, project, position, out, 0, 0, 0, sizeof out);
        SetCellText(r, tc, out);
    }
}

void CVXListCtrl::ScrollLine(bool down) {
    pw::SendMessage(Handle(), pw::WM_VSCROLL, down ? pw::SB_LINEDOWN : pw::SB_LINEUP, 0);
}

void CVXListCtrl::OnDoubleClick(POINT client) {
    HideEditors();
    POINT screen = client;
    pw::ClientToScreen(Handle(), &screen);
    int row = -1, column = -1;
    if (!HitTestCell(screen, &row, &column)) return;
    RECT cell{}, c{};
    pw::GetClientRect(Handle(), &c);
    if (CellRect(row, column, &cell)) {
        // A cell cut off at an edge is brought in by one line. BeginEdit measures the cell again
        // afterwards, so the rectangle taken here may go stale.
        if (cell.bottom > c.bottom) ScrollLine(true);
        else if (cell.top < 0) ScrollLine(false);
    }
    editRow = row;
    editColumn = column;
    if (column >= columnCount) return;
    if (columns[column].flags & (VXC_EDIT | VXC_TIME)) {
        BeginEdit();
    } else if (columns[column].flags & VXC_NOTIFY) {
        // The double-click reaches the parent under the code NM_RCLICK. Columns that are editable
        // or hold times never get here, even with the notify bit set.
        pw::NMHDR nm{Handle(), static_cast<uintptr_t>(pw::GetDlgCtrlID(Handle())), pw::NM_RCLICK};
        pw::SendMessage(pw::GetParent(Handle()), pw::WM_NOTIFY, static_cast<WPARAM>(pw::GetDlgCtrlID(Handle())),
                        reinterpret_cast<LPARAM>(&nm));
    }
}

bool CVXListCtrl::TabTo(bool backward) {
    bool any = false;
    for (int c = 0; c < std::min(kTabColumns, columnCount); ++c)
        if (columns[c].flags & (VXC_EDIT | VXC_TIME)) any = true;
    if (!any) return false;  // nothing editable in columns 0-8: Tab does nothing
    const int rows = std::min(RowCount(), kTabRows);
    if (rows <= 0) return false;
    // The remembered cell may lie outside the Tab range, for instance column -1 before any edit,
    // so it is brought inside before stepping.
    int r = std::clamp(editRow, 0, rows - 1), c = std::clamp(editColumn, 0, kTabColumns - 1);
    for (int step = 0; step < rows * kTabColumns; ++step) {
        if (!backward) {
            // Stepping wraps through rows: forward from row 2, column 8 goes to row 3, column 0,
            // and backward from there returns. Columns beyond columnCount are stepped over by the
            // flag test below.
            if (++c >= kTabColumns) {
                c = 0;
                if (++r >= rows) return false;  // past the last row: stay
            }
        } else {
            if (--c < 0) {
                c = kTabColumns - 1;
                if (--r < 0) return false;  // before row 0: stay
            }
        }
        if (c < columnCount && (columns[c].flags & (VXC_EDIT | VXC_TIME))) {
            const int top = static_cast<int>(pw::SendMessage(Handle(), pw::LVM_GETTOPINDEX, 0, 0));
            const int page = static_cast<int>(pw::SendMessage(Handle(), pw::LVM_GETCOUNTPERPAGE, 0, 0));
            if (r < top) ScrollLine(false);
            else if (r >= top + page) ScrollLine(true);
            editRow = r;
            editColumn = c;
            BeginEdit();
            return true;
        }
    }
    return false;
}

bool CVXListCtrl::PreTranslateMessage(pw::MSG* msg) {
    if (msg->message != pw::WM_KEYDOWN) return false;
    const UINT vk = static_cast<UINT>(msg->wParam);
    if (vk == pw::VK_RETURN) {
        Commit();
        CloseEditors();
        return true;
    }
    if ((vk == pw::VK_TAB && (options & VXO_TAB_COMMITS)) || (vk == pw::VK_UP && (options & VXO_UP_COMMITS)) ||
        (vk == pw::VK_DOWN && (options & VXO_DOWN_COMMITS)))
        Commit();
    // Up and Down change rows only from an open text editor whose column has editStyle 0.
    // Otherwise the key is passed on, possibly after a commit.
    if ((vk == pw::VK_UP || vk == pw::VK_DOWN) && textEdit && OpenEditor() == textEdit->Handle() && editColumn >= 0 &&
        editColumn < columnCount && columns[editColumn].editStyle == 0) {
        RECT c{}, cell{};
        pw::GetClientRect(Handle(), &c);
        if (vk == pw::VK_UP) {
            editRow = std::max(0, editRow - 1);
            if (CellRect(editRow, editColumn, &cell) && cell.bottom < c.top + 25) ScrollLine(false);
        } else {
            editRow = std::min(std::max(0, RowCount() - 1), editRow + 1);
            if (CellRect(editRow, editColumn, &cell) && cell.bottom > c.bottom) ScrollLine(true);
        }
        BeginEdit();
        return true;
    }
    if (vk == pw::VK_TAB) {
        // A negative key state means Shift is held, which reverses the direction. Tab is swallowed
        // even when no cell was found.
        TabTo(pw::GetKeyState(pw::VK_SHIFT) < 0);
        return true;
    }
    return false;
}

LRESULT CVXListCtrl::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case pw::WM_VSCROLL:
        case pw::WM_HSCROLL:
            // The editor would otherwise stay put while the cells move beneath it.
            HideEditors();
            return Default(msg, w, l);
        case pw::WM_LBUTTONDBLCLK: {
            const LRESULT r = Default(msg, w, l);
            OnDoubleClick(POINT{pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l)});
            return r;
        }
        case pw::WM_NOTIFY: {
            auto* hdr = reinterpret_cast<pw::NMHDR*>(l);
            if (hdr && (hdr->code == pw::HDN_ITEMCLICK || hdr->code == pw::HDN_BEGINTRACK || hdr->code == -326))
                HideEditors();
            return Default(msg, w, l);
        }
        case WM_SMPTE_FORMAT_CHANGED:
            if (timeEdit && reinterpret_cast<HWND>(l) == timeEdit->Handle()) FormatChanged();
            return 0;
        case pw::WM_COMMAND: {
            if (pw::LOWORD(w) != kVXEditorId) return Default(msg, w, l);
            const uint16_t code = pw::HIWORD(w);
            HWND from = reinterpret_cast<HWND>(l);
            const bool fromTime = timeEdit && from == timeEdit->Handle();
            if (code == pw::EN_CHANGE) {
                if (fromTime) {
                    // Rewrites the column from stored positions, the edited row included. Commit
                    // then puts the editor's own text and time over that row.
                    FormatChanged();
                    Commit();
                } else if (textEdit && from == textEdit->Handle() && (textEdit->flags & 0x10000)) {
                    Commit();
                }
            } else if (code == pw::EN_KILLFOCUS) {
                if (fromTime) FormatChanged();
                if ((options & VXO_KILLFOCUS_COMMITS) && !timeEdit) Commit();
                // Closing destroys the editor that is still in its own message.
                pw::PostMessage(Handle(), kCloseEditorsMessage, static_cast<WPARAM>(editorGeneration_), 0);
            }
            return 0;
        }
        case kCloseEditorsMessage:
            if (static_cast<int>(w) == editorGeneration_) CloseEditors();  // not one opened since
            return 0;
        default: return Default(msg, w, l);
    }
}
