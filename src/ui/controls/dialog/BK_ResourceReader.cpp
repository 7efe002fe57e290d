// Reading identifier names from the resource header and script.
#include "ui/controls/dialog/BK_ResourceReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"

namespace pw = plat::win;
namespace fs = std::filesystem;

namespace {
// Matches a file name against a pattern with '*' and '?', without regard to case.
bool Match(const char* p, const char* s) {
    if (!*p) return !*s;
    // A star first stands for nothing, then takes one more character on each retry, so "*.rc"
    // reaches ".rc" in "app.rc". It rejects "app.rc2", because pattern and name must end together.
    if (*p == '*') return Match(p + 1, s) || (*s && Match(p, s + 1));
    if (!*s) return false;
    if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*s)))
        return false;
    return Match(p + 1, s + 1);
}

// Lines of a text file read up to 511 characters each; CR dropped.
bool ReadLines(const std::string& path, std::vector<std::string>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the CR of a CRLF ending in the line, where it would otherwise stick
        // to the last word and spoil the comparison with BEGIN, END or a dialog name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 511) line.resize(511);
        out->push_back(line);
    }
    return true;
}
}  // namespace

int FindResourceFile(std::string* out, const char* fileName, const char* pattern, const std::string& folder) {
    if (!out) return 0;
    // A named file is only joined to the folder; whether it can be opened shows later, in
    // ReadLines.
    if (fileName && *fileName) {
        *out = folder + fileName;
        return 1;
    }
    if (!pattern || !*pattern) return 0;
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that can't be opened gives an empty loop and so a result of 0,
    // not an exception.
    for (const auto& e : fs::directory_iterator(plat::os::ToLocalPath(folder), ec))
        if (!e.is_directory() && Match(pattern, e.path().filename().string().c_str())) names.push_back(e.path().filename().string());
    if (names.empty()) return 0;
    // Directory order is unspecified, so sorting makes the choice repeatable. The order is by
    // character code: "Zeta.rc" comes before "app.rc".
    std::sort(names.begin(), names.end());
    *out = folder + names.front();
    return 1;
}

int CBK_ResourceReader::FindDialogName(int resourceId, std::string* name) const {
    std::string path;
    std::vector<std::string> lines;
    if (!name || !FindResourceFile(&path, "resource.h", nullptr, folder) || !ReadLines(path, &lines)) return 0;
    std::string found;
    for (const std::string& l : lines) {
        char id[512];
        int value = 0;
        // For "0x82" the decimal scan stops after the 0 and yields value 0, which sends the line
        // to the hexadecimal scan, giving 130.
        if (std::sscanf(l.c_str(), "#define %511s %d", id, &value) != 2 || value == 0) {
            unsigned hex = 0;
            if (std::sscanf(l.c_str(), "#define %511s %x", id, &hex) != 2) continue;
            value = static_cast<int>(hex);
        }
        if (value == 0 || value != resourceId) continue;
        // The first identifier with this value is kept as a fallback while the search goes on for
        // an IDD_ one, since other resource kinds may share the number.
        if (found.empty()) found = id;
        if (std::strncmp(id, "IDD_", 4) == 0) {
            found = id;
            break;
        }
    }
    *name = found;
    return found.empty() ? 0 : 1;
}

std::string CBK_ResourceReader::ControlIdentifier(const std::string& line) {
    static const char* const kPrefixes[] = {"ID", "MSG", "AFX", "POPUP_", "PANZOOM", "PANSURAUTOREC", "DBN", "AMPASTE", "AMCOPY"};
    for (const char* prefix : kPrefixes) {
        size_t at = 0;
        while ((at = line.find(prefix, at)) != std::string::npos) {
            // A prefix counts only at the start of a word, so the "ID" in "GRID" is passed over.
            const bool start = at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t' || line[at - 1] == ',';
            if (start) {
                size_t end = line.find_first_of(" \t", at);
                std::string token = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
                token = token.substr(0, token.find(','));
                // In a line holding "Enter ID",IDC_EDIT the first hit is cut to ID" and refused
                // for its quote; the search then moves on and returns IDC_EDIT.
                if (token.find('"') == std::string::npos) return token;
            }
            ++at;
        }
    }
    return {};
}

int CBK_ResourceReader::ReadControlNames(const std::string& dialogName, std::vector<std::string>* names) const {
    std::string path;
    std::vector<std::string> lines;
    if (dialogName.empty() || !names || !FindResourceFile(&path, nullptr, "*.rc", folder) || !ReadLines(path, &lines))
        return 0;
    int depth = 0;
    bool found = false;
    for (const std::string& l : lines) {
        std::istringstream words(l);
        std::string first;
        words >> first;
        if (first == "BEGIN") {
            ++depth;
            continue;
        }
        if (first == "END") {
            // Only the END that closes the template's outermost block stops the reading; nested
            // blocks just lower the depth.
            if (found && depth == 1) break;
            --depth;
            continue;
        }
        // The dialog name is looked for outside blocks only. Lines between it and BEGIN, such as
        // STYLE or FONT, are skipped because depth is still 0.
        if (depth == 0 && !found) {
            if (first == dialogName) found = true;
            continue;
        }
        if (found && depth > 0) {
            const std::string id = ControlIdentifier(l);
            if (!id.empty()) names->push_back(id);
        }
    }
    // The result is 1 even if the dialog was not in the script; names then gains nothing. Existing
    // entries are never cleared.
    return 1;
}

RECT CBK_ResourceReader::PixelsToDialogUnits(HWND dialog, RECT r, bool isDialog) const {
    if (isDialog) {
        const int fx = pw::GetSystemMetrics(pw::SM_CXDLGFRAME), fy = pw::GetSystemMetrics(pw::SM_CYDLGFRAME);
        const int cap = pw::GetSystemMetrics(pw::SM_CYCAPTION);
        r = RECT{fx, fy, r.Width() - fx, r.Height() - (fy + cap - 1)};
    }
    // Inverts MapDialogRect by counting units up until the mapped pixels reach the magnitude,
    // stepping back one on overshoot. If a unit maps to 2 pixels, 16 gives 8 and 15 gives 7; -15
    // gives -7.
    auto convert = [&](int pixels, bool horizontal) {
        const int magnitude = std::abs(pixels);
        int n = 0;
        for (;; ++n) {
            RECT m{horizontal ? n : 0, horizontal ? 0 : n, 0, 0};
            pw::MapDialogRect(dialog, &m);
            const int mapped = horizontal ? m.left : m.top;
            if (mapped >= magnitude) {
                if (mapped > magnitude && n > 0) --n;
                break;
            }
            if (n > 100000) break;
        }
        return pixels < 0 ? -n : n;
    };
    return RECT{convert(r.left, true), convert(r.top, false), convert(r.right, true), convert(r.bottom, false)};
}
