// Whole-file reads and replacing writes (see PluginFiles.h).
#include "plugins/PluginFiles.h"

#include <unistd.h>

#include <cstdio>

#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

// Pulls a file into memory in one piece and passes the host's messages to an installed handler or
// stderr. A failed read returns false and puts a reason in why when given; bytes may by then
// already be resized, so callers must go by the result.
bool ReadWholeFileWin(const std::string& path, std::string* bytes, std::string* why) {
    plat::os::File f;
    if (!plat::os::OnLocalPath(path, [&](const std::string& local) { return f.Open(local, plat::os::OpenMode::Read); })) {
        if (why) *why = plat::os::InputFileProblem(plat::os::ToLocalPath(path));
        return false;
    }
    const int64_t size = f.Size();
    // Sizes above 2^30 bytes (1 GiB) are refused before the buffer is allocated.
    if (size < 0 || size > (int64_t{1} << 30)) {
        if (why) *why = "too large";
        return false;
    }
    bytes->resize(static_cast<size_t>(size));
    if (size > 0 && f.Read(bytes->data(), size) != size) {
        if (why) *why = "cannot be read";
        return false;
    }
    return true;
}


void (*g_pluginMessage)(const std::string& text) = nullptr;

void ShowPluginMessage(const std::string& text) {
    if (g_pluginMessage) g_pluginMessage(text);
    else std::fprintf(stderr, "%s\n", text.c_str());
}
