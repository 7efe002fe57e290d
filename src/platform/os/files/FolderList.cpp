// Listing a folder's files by a Windows wildcard pattern.
#include "platform/os/files/FolderList.h"

#include <algorithm>
#include <filesystem>

#include "platform/os/files/Path.h"

namespace plat::os {

namespace {

// Lists a folder's files or sub-folders as Windows-form names. Each listing turns the folder into
// a local path and walks it with an error code, so a failure ends the walk with the names found so
// far. Files must also pass the recursive wildcard matcher.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool Match(const char* p, const char* n) {
    for (;; ++p, ++n) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (!*p) return true;
            // Tries the rest of the pattern at each remaining position: with "*.wav" and "a.b.wav"
            // the first dot fails and the second succeeds.
            for (; *n; ++n)
                if (Match(p, n)) return true;
            return Match(p, n);
        }
        if (!*n) {
            // Trailing '?'s also match nothing.
            while (*p == '?') ++p;
            return !*p;
        }
        if (!*p) return false;
        if (*p != '?' && Fold(*p) != Fold(*n)) return false;
    }
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) { return Match(pattern.c_str(), name.c_str()); }

std::vector<std::string> ListFolderWin(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    std::error_code ec;
    const std::string local = ToLocalPath(folder);
    for (std::filesystem::directory_iterator it(local, ec), end; !ec && it != end; it.increment(ec)) {
        // A failed test skips just this entry, as the increment that follows sets ec anew. Links
        // to regular files count, because the test follows them.
        if (!it->is_regular_file(ec)) continue;
        const std::string name = ToWindowsPath(it->path().filename().string());
        if (WildcardMatch(pattern, name)) names.push_back(name);
    }
    // The file system's order is unspecified; byte order puts "Z" before "a".
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ListSubFoldersWin(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(ToLocalPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec)) continue;
        const std::string name = ToWindowsPath(it->path().filename().string());
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace plat::os
