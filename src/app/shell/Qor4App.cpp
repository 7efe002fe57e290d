// The application object's settings path and the shell's run-time mode words.
#include "app/shell/Qor4App.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "engine/base/Messages.h"
#include "platform/os/files/File.h"

std::atomic<uint32_t> RunFlags{0};
std::atomic<uint32_t> RunFlags2{0};

namespace {

// The running program's file name without folder.
std::string ProgramFileName() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "Qor8_E";
    return p.filename().string();
}

std::string WithIniExtension(const std::string& name) {
    size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".ini";
}

// The "[Test]" probe on an existing file, or the creation of a missing one.
bool SettingsFileWritable(const std::string& path) {
    // Files and folders without write permission bits count as read-only for every
    // user (also when running with rights that would override them).
    struct stat st{};
    plat::os::File f;
    if (plat::os::FileExists(path)) {
        if (::stat(path.c_str(), &st) != 0 || !(st.st_mode & 0222)) return false;
        if (!f.Open(path, plat::os::OpenMode::ReadWrite)) return false;
        int64_t length = f.Seek(0, plat::os::SeekOrigin::End);
        if (length < 0) return false;
        if (f.Write("[Test]", 6) <= 0) return false;
        f.SetSize(length);
    } else if (!f.Open(path, plat::os::OpenMode::CreateAlways)) {
        return false;
    }
    // Saves replace the file through a new file beside it, so the folder must take one.
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    return ::stat(folder.c_str(), &st) == 0 && (st.st_mode & 0222) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string LocateSettingsPath(const std::string& defaultPath, const std::string& configHome) {
    if (SettingsFileWritable(defaultPath) || configHome.empty()) return defaultPath;
    std::string folder = configHome;
    if (folder.back() != '/') folder += '/';
    folder += "Brenk/";
    folder += GetProductName();
    folder += '/';
    plat::os::CreateDirectories(folder);
    return folder + WithIniExtension(std::filesystem::path(defaultPath).filename().string());
}

CQor4App::CQor4App() : m_settingsPath(plat::os::ProgramFolder() + WithIniExtension(ProgramFileName())) {}

void CQor4App::SetSettingsFilePath(const std::string& path) { m_settingsPath = path; }

void CQor4App::LocateSettingsFile() {
    std::string configHome;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdg && xdg[0] == '/')
        configHome = xdg;
    else if (home && home[0])
        configHome = std::string(home) + "/.config";
    m_settingsPath = LocateSettingsPath(m_settingsPath, configHome);
}

CQor4App& GetQor4App() {
    static CQor4App app;
    return app;
}
