// The in-memory ini reader used while the toolbar layout is read.
#include "app/settings/MemIniFile.h"

#include <algorithm>

#include "app/shell/Qor4App.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Profile.h"

// Loads an ini file into one string and answers each read by walking its lines, with no index
// built. GetString does the search, and GetInt and GetDouble convert the text it finds. The offset
// of the section header matched last is kept between calls, so a run of reads from one section
// starts there and wraps round to the beginning only when needed. Reads therefore change the
// object's state.
void MemIniFile::Load(const std::string& path) {
    Free();
    plat::os::File f;
    if (!f.Open(path, plat::os::OpenMode::Read)) return;
    int64_t length = f.Seek(0, plat::os::SeekOrigin::End);
    if (length <= 0 || f.Seek(0, plat::os::SeekOrigin::Begin) != 0) return;
    // A longer file is cut at the limit, possibly in the middle of a line.
    size_t n = static_cast<size_t>(std::min<int64_t>(length, static_cast<int64_t>(kMaxBytes)));
    std::string bytes(n, '\0');
    int64_t got = f.Read(bytes.data(), static_cast<int64_t>(n));
    if (got <= 0) return;
    bytes.resize(static_cast<size_t>(got));
    m_bytes = std::move(bytes);
}

void MemIniFile::Free() {
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    // The offset points into the text just dropped and would mean nothing in the next one.
    m_sectionOffset = 0;
}

int32_t MemIniFile::GetString(const char* section, const char* key, const char* def, std::string& buffer,
                              int32_t size) {
    auto fill = [&](const std::string& text) {
        // One byte of the size is kept back as for a terminator: size 100 passes at most 99 bytes,
        // size 0 or less none.
        size_t limit = size > 0 ? static_cast<size_t>(size - 1) : 0;
        buffer = text.substr(0, std::min(limit, text.size()));
    };
    const std::string sec = section ? section : "";
    const std::string k = key ? key : "";
    const size_t len = m_bytes.size();

    size_t start = m_sectionOffset < len ? m_sectionOffset : 0;
    if (start == 0) m_sectionOffset = 0;
    const size_t stop = start;  // where the wrap-around pass ends
    bool wrapped = false;
    bool inSection = false;
    size_t pos = start;
    size_t end = len;
    for (;;) {
        // Skip the line breaks between lines; a 0 byte ends the walk.
        while (pos < end && (m_bytes[pos] == '\r' || m_bytes[pos] == '\n')) ++pos;
        bool zero = pos < end && m_bytes[pos] == '\0';
        if (pos >= end || zero) {
            // The second pass covers only the part before the starting header. The section state
            // is cleared because the walk jumps to the top of the file, outside any section.
            if (start != 0 && !wrapped) {
                wrapped = true;
                inSection = false;
                pos = 0;
                end = stop;
                continue;
            }
            break;
        }
        size_t lineStart = pos;
        while (pos < end && m_bytes[pos] != '\0' && m_bytes[pos] != '\r' && m_bytes[pos] != '\n') ++pos;
        // Only the stored line is cut; pos already stands at the real line end, so the rest is not
        // taken for a new line.
        std::string line = m_bytes.substr(lineStart, std::min(pos - lineStart, kMaxLine));
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.rfind(']');
            // For "[Setup]" the last bracket is at 6, which gives 5 characters from position 1.
            // Without a closing bracket the rest of the line is the name.
            std::string name = line.substr(1, (close == std::string::npos ? line.size() : close) - 1);
            inSection = plat::os::EqualNoCase1252(name, sec);
            if (inSection) m_sectionOffset = lineStart;
            continue;
        }
        if (!inSection) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (plat::os::EqualNoCase1252(line.substr(0, eq), k)) {
            fill(line.substr(eq + 1));
            // A key that is present with an empty value also returns 0, but leaves the buffer
            // empty instead of holding the default.
            return static_cast<int32_t>(buffer.size());
        }
    }
    fill(def ? def : "");
    return 0;
}

int32_t MemIniFile::GetInt(const char* section, const char* key, int32_t def) {
    std::string text;
    int32_t v = 0;
    if (GetString(section, key, "", text, 100) > 0 && ScanProfileLong(text, v)) return v;
    return def;
}

double MemIniFile::GetDouble(const char* section, const char* key, double def) {
    std::string text;
    double v = 0;
    if (GetString(section, key, "", text, 100) > 0 && ScanProfileDouble(text, v)) return v;
    return def;
}
