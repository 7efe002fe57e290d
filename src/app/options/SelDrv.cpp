// List lines and selection of the CD drive choice.
#include "app/options/SelDrv.h"

#include <cstdio>
#include <cstring>

#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Messages.h"

// Turns a raw drive table into tabbed list lines and lets the user pick one of them in a modal
// list. CSelDrv holds the table and the result, while SelDrvWindow only shows its lines and
// reports the picked index back. DoModal runs that window; afterwards m_Selected is the index into
// the table. The table is borrowed and has to stay valid until the lines are built. Text fields
// are read up to a zero byte or the field's end, so a full field needs no terminator.
static std::string FieldText(const uint8_t* p, size_t maxLen) {
    const char* s = reinterpret_cast<const char*>(p);
    return std::string(s, strnlen(s, maxLen));
}

std::string FormatCdDriveLine(const uint8_t* entry) {
    if (!entry) return std::string();
    // Vendor text from byte 4 up to the product text; product text up to the letter.
    std::string vendor = FieldText(entry + 4, 13 - 4);
    std::string product = FieldText(entry + 13, 35 - 13);
    char letter = static_cast<char>(entry[35]);
    char line[128];
    // Bytes 0, 1, 4 with letter D give "00/01/04", a tab, "D:", a tab and the names. The longest
    // line has 47 characters, well within the buffer.
    std::snprintf(line, sizeof line, "%.2d/%.2d/%.2d\t%c:\t%s %s", entry[0], entry[1], entry[2], letter,
                  vendor.c_str(), product.c_str());
    return line;
}

void CdDriveListTabStops(int32_t baseUnitX, int32_t tabs[2]) {
    if (!tabs) return;
    tabs[0] = 5 * baseUnitX;
    // Multiplies before dividing to keep the precision: a base unit of 4 gives 27, one of 5 gives
    // 33.
    tabs[1] = 27 * baseUnitX / 4;
}

CSelDrv::CSelDrv(const uint8_t* driveTable, void* parent, size_t tableBytes)
    : m_Parent(parent), m_Table(driveTable), m_TableBytes(tableBytes) {}

namespace {
namespace pw = plat::win;
// The window of the choice: the list of drive lines with its two tab stops.
class SelDrvWindow : public pw::DialogWindow {
public:
    SelDrvWindow(CSelDrv* choice, pw::HWND parent) : DialogWindow(109, parent), choice_(choice) {}

protected:
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        const pw::HWND list = pw::GetDlgItem(Handle(), IDC_CD_DRIVE_LIST);
        int32_t tabs[2];
        // The dialog's horizontal base unit of its 8-point font: 4 template units.
        CdDriveListTabStops(4, tabs);
        pw::SendMessage(list, pw::LB_SETTABSTOPS, 2, reinterpret_cast<pw::LPARAM>(tabs));
        for (const std::string& line : choice_->DriveLines())
            pw::SendMessage(list, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(line.c_str()));
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND control) override {
        if (id == IDC_CD_DRIVE_LIST && code == pw::LBN_DBLCLK) {
            const auto sel = static_cast<int32_t>(pw::SendMessage(control, pw::LB_GETCURSEL, 0, 0));
            choice_->OnListDoubleClick(sel);
            EndDialog(pw::IDOK);
            return true;
        }
        return DialogWindow::OnCommand(id, code, control);
    }
    // With no line selected the list returns -1, which is passed on as no choice.
    void OnOK() override {
        const auto sel = static_cast<int32_t>(pw::SendDlgItemMessage(Handle(), IDC_CD_DRIVE_LIST, pw::LB_GETCURSEL, 0, 0));
        choice_->OnOK(sel);
        EndDialog(pw::IDOK);
    }

private:
    // Not owned; DoModal keeps both alive on its stack frame's call.
    CSelDrv* choice_;
};
}  // namespace

int32_t CSelDrv::DoModal() {
    SelDrvWindow window(this, static_cast<pw::HWND>(m_Parent));
    return window.DoModal() == pw::IDOK ? 1 : 2;
}

std::vector<std::string> CSelDrv::DriveLines() const {
    std::vector<std::string> lines;
    if (!m_Table) return lines;
    // A size of 0 means unknown, and then the count alone is used.
    if (m_TableBytes && m_TableBytes < 4) return lines;
    int32_t count;
    // Copied bytewise because the table need not be aligned for a 32-bit read.
    std::memcpy(&count, m_Table, 4);
    if (count <= 0) return lines;
    size_t n = static_cast<size_t>(count);
    // A 120-byte table with a count of 5 yields (120 - 4) / 51 = 2 lines.
    if (m_TableBytes) n = std::min(n, (m_TableBytes - 4) / CD_DRIVE_ENTRY_SIZE);
    for (size_t i = 0; i < n; ++i) lines.push_back(FormatCdDriveLine(m_Table + 4 + i * CD_DRIVE_ENTRY_SIZE));
    return lines;
}

int32_t CSelDrv::OnListDoubleClick(int32_t index) {
    m_Selected = index;
    return 1;
}

int32_t CSelDrv::OnOK(int32_t currentSelection) {
    m_Selected = currentSelection < 0 ? -1 : currentSelection;
    return 1;
}
