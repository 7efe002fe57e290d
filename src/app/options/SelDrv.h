// The choice among several connected CD recorders: the list lines built from
// the CD-writing code's drive table and the selection the dialog hands back.
// The dialog window (template 109 "Select CD Drive", list 4029) shows these lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The drive table: a 32-bit count followed by entries of 51 bytes: the drive's
// three address numbers in bytes 0 to 2, the vendor text at byte 4, the product
// text at byte 13 and the drive letter at byte 35.
constexpr size_t CD_DRIVE_ENTRY_SIZE = 51;
constexpr int32_t IDC_CD_DRIVE_LIST = 4029;

// One list line: "%.2d/%.2d/%.2d\t%c:\t%s %s" (address, letter, vendor, product).
std::string FormatCdDriveLine(const uint8_t* entry);

// The two tab stops of the list: 5 and 27/4 (integer) times the horizontal
// dialog base unit.
void CdDriveListTabStops(int32_t baseUnitX, int32_t tabs[2]);

class CSelDrv {
public:
    // tableBytes, when not 0, bounds the entries read to those that fit.
    CSelDrv(const uint8_t* driveTable, void* parent = nullptr, size_t tableBytes = 0);

    // The lines of the list, one per table entry in table order.
    std::vector<std::string> DriveLines() const;

    // A double click on a line: stores its index and ends the dialog with OK (1).
    int32_t OnListDoubleClick(int32_t index);
    // OK: takes the list's current selection (-1 when none); returns 1.
    int32_t OnOK(int32_t currentSelection);
    // Cancel: returns 2 and leaves the selection alone.
    int32_t OnCancel() { return 2; }

    int32_t m_Selected = -1;  // the chosen drive's index after OK

    // Runs dialog 109 over the parent window: 1 after OK or a double click (the
    // chosen index in m_Selected), 2 after Cancel.
    int32_t DoModal();

private:
    void* m_Parent;
    const uint8_t* m_Table;
    size_t m_TableBytes;
};
