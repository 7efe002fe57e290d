// Bounded copy, quoted-string extraction and the bitmaps folder.
#include "ui/StringPathUtils.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

char* SafeStrCopy(char* dest, const char* source, int32_t size) {
    if (!dest || size <= 0) return dest;
    if (!source) source = "";
    int32_t i = 0;
    for (; i < size && source[i]; ++i) dest[i] = source[i];
    for (; i < size; ++i) dest[i] = 0;
    // A source of size or more characters fills dest completely in the first loop, and the
    // terminator then replaces the last one: size 4 turns abcdef into abc.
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
    // For the text a="xy" b the buffer gets xy, p stops at offset 6 behind the closing quote, and
    // 7 is returned. If size ends the copy early, p still stands inside the quoted text.
    return static_cast<int32_t>(p - text) + 1;
}

static bool IsFolder(const std::string& path) {
    // The error_code form makes a failed query count as no folder instead of throwing.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::string BitmapsFolderFor(const std::string& programFolder) {
    std::string base = programFolder;
    // An empty folder gets no separator, which would turn the result into a path from the root.
    if (!base.empty() && base.back() != '/') base += '/';
    if (IsFolder(base + "bitmaps")) return base + "bitmaps/";
    return base + "../bitmaps/";
}

void GetBitmapsFolder(char* out) {
    // out needs the full 260 characters even for a short path, because SafeStrCopy pads with zeros
    // up to that size.
    SafeStrCopy(out, BitmapsFolderFor(plat::os::ProgramFolder()).c_str(), 260);
}

const char* SkinFileName(int32_t kind) {
    static constexpr const char* kFiles[3] = {"vip.ini", "mixer.ini", "transport.ini"};
    return kind >= 0 && kind < 3 ? kFiles[kind] : nullptr;
}

bool SkinFileExistsIn(const std::string& bitmapsFolder, int32_t kind, const std::string& skinName) {
    const char* file = SkinFileName(kind);
    if (!file) return false;
    // The name is a stored Windows-form text: it is looked up the way stored paths are.
    std::string path = plat::os::ToWindowsPath(bitmapsFolder);
    if (!path.empty() && path.back() != '\\') path += '\\';
    if (!skinName.empty()) path += skinName + "\\";
    path += file;
    const std::string local = plat::os::ToLocalPath(path);
    plat::os::File f;
    return plat::os::FileExists(local) && f.Open(local, plat::os::OpenMode::Read);
}

bool SkinFileExists(int32_t kind, const std::string& skinName) {
    return SkinFileExistsIn(BitmapsFolderFor(plat::os::ProgramFolder()), kind, skinName);
}
