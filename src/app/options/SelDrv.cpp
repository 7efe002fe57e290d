// List lines and selection of the CD drive choice.
#include "app/options/SelDrv.h"

#include <cstdio>
#include <cstring>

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
    std::snprintf(line, sizeof line, "%.2d/%.2d/%.2d\t%c:\t%s %s", entry[0], entry[1], entry[2], letter,
                  vendor.c_str(), product.c_str());
    return line;
}

void CdDriveListTabStops(int32_t baseUnitX, int32_t tabs[2]) {
    if (!tabs) return;
    tabs[0] = 5 * baseUnitX;
    tabs[1] = 27 * baseUnitX / 4;
}

CSelDrv::CSelDrv(const uint8_t* driveTable, void* /*parent*/, size_t tableBytes)
    : m_Table(driveTable), m_TableBytes(tableBytes) {}

std::vector<std::string> CSelDrv::DriveLines() const {
    std::vector<std::string> lines;
    if (!m_Table) return lines;
    if (m_TableBytes && m_TableBytes < 4) return lines;
    int32_t count;
    std::memcpy(&count, m_Table, 4);
    if (count <= 0) return lines;
    size_t n = static_cast<size_t>(count);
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
