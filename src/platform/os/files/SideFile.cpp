// Side files over POSIX: made with O_CREAT|O_EXCL|O_NOFOLLOW, and that descriptor
// is the one File uses.
#include "platform/os/files/SideFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace plat::os {

bool OpenSideFile(File* f, const std::string& path, bool exclusive) {
    if (!f) return false;
    f->Close();
    int fd = -1;
    const bool made = MakeFolderEntry(path, [&] {
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0) {
            if (exclusive) {
                errno = EEXIST;
                return false;
            }
            if (!S_ISREG(st.st_mode)) {
                errno = S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
                return false;
            }
            // Unlinking, not truncating: a hard link elsewhere keeps the old bytes.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
        }
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
        } while (fd < 0 && errno == EINTR);
        return fd >= 0;
    });
    if (!made) return false;
    // The descriptor just made is the file: it is used as it is, never reopened by
    // name, so a link put in its place meanwhile can redirect nothing.
    ReportFileCall(FileCall::Open);
    f->Adopt(fd);
    return true;
}

std::string SideFileProblem(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return "is a symbolic link";
        if (S_ISDIR(st.st_mode)) return "is a folder";
        if (!S_ISREG(st.st_mode)) return "is not a regular file";
    }
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (!FolderWritable(folder)) return "is in a folder that cannot be written";
    return "";
}

bool FolderWritable(const std::string& folder) {
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

bool FileWritable(const std::string& path) { return !path.empty() && ::access(path.c_str(), W_OK) == 0; }

std::string UserCacheFolder(const std::string& program) {
    std::string base;
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') {
        base = x;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.cache";
    } else {
        return "";
    }
    if (base.back() != '/') base += '/';
    const std::string folder = base + (program.empty() ? std::string("Qorvane") : program);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    struct stat st{};
    // The folder must be a real folder of this user, never one planted as a link.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return "";
    return folder + "/";
}

std::string AbsoluteLocalPath(const std::string& path) {
    char* r = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
    if (!r) return path;
    std::string out = r;
    std::free(r);
    return out;
}

}  // namespace plat::os
