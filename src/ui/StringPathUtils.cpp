// Bounded copy, quoted-string extraction and the bitmaps folder.
#include "ui/StringPathUtils.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/os/File.h"

char* SafeStrCopy(char* dest, const char* source, int32_t size) {
    if (!dest || size <= 0) return dest;
    if (!source) source = "";
    int32_t i = 0;
    for (; i < size && source[i]; ++i) dest[i] = source[i];
    for (; i < size; ++i) dest[i] = 0;
    dest[size - 1] = 0;
    return dest;
}

int32_t ExtractQuoted(const char* text, char* buffer, int32_t size) {
    if (buffer) buffer[0] = 0;
    if (!text || !buffer) return 0;
    const char* open = std::strchr(text, '"');
    if (!open) return 0;
    const char* p = open + 1;
    int32_t n = 0;
    while (*p && *p != '"' && (size <= 0 || n < size - 1)) buffer[n++] = *p++;
    buffer[n] = 0;
    if (*p == '"') ++p;
    return static_cast<int32_t>(p - text) + 1;
}

static bool IsFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::string BitmapsFolderFor(const std::string& programFolder) {
    std::string base = programFolder;
    if (!base.empty() && base.back() != '/') base += '/';
    if (IsFolder(base + "bitmaps")) return base + "bitmaps/";
    return base + "../bitmaps/";
}

void GetBitmapsFolder(char* out) {
    SafeStrCopy(out, BitmapsFolderFor(plat::os::ProgramFolder()).c_str(), 260);
}
