// Whole-file reads and replacing writes (see PluginFiles.h).
#include "plugins/PluginFiles.h"

#include <unistd.h>

#include <cstdio>

#include "platform/os/File.h"
#include "platform/os/Path.h"

bool ReadWholeFileWin(const std::string& path, std::string* bytes, std::string* why) {
    plat::os::File f;
    if (!plat::os::OnLocalPath(path, [&](const std::string& local) { return f.Open(local, plat::os::OpenMode::Read); })) {
        if (why) *why = plat::os::InputFileProblem(plat::os::ToLocalPath(path));
        return false;
    }
    const int64_t size = f.Size();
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

bool WriteFileReplacingWin(const std::string& path, const std::string& bytes, bool crlf) {
    std::string data;
    if (crlf) {
        data.reserve(bytes.size() + bytes.size() / 16);
        for (char c : bytes) {
            if (c == '\n') data += '\r';
            data += c;
        }
    }
    const std::string& out = crlf ? data : bytes;
    const std::string target = plat::os::ReplaceTargetWin(path);
    const std::string temp = target + ".tmp" + std::to_string(getpid());
    {
        plat::os::File f;
        if (!f.Open(plat::os::LocalFormOf(temp), plat::os::OpenMode::CreateAlways)) return false;
        if (f.Write(out.data(), static_cast<int64_t>(out.size())) != static_cast<int64_t>(out.size()) || !f.Close()) {
            plat::os::DeleteFileWin(temp);
            return false;
        }
    }
    if (!plat::os::RenameWin(temp, target, true)) {
        plat::os::DeleteFileWin(temp);
        return false;
    }
    return true;
}

void (*g_pluginMessage)(const std::string& text) = nullptr;

void ShowPluginMessage(const std::string& text) {
    if (g_pluginMessage) g_pluginMessage(text);
    else std::fprintf(stderr, "%s\n", text.c_str());
}
