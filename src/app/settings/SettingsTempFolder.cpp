// The temporary-files folder's lock and emptying.
#include "app/settings/SettingsTempFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "engine/files/Paths.h"
#include "platform/os/files/Path.h"

const char* const kTempFolderLockName = "Qor.lock";

namespace {

int g_lockFd = -1;
std::string g_lockedFolder;

// Empties one folder given in Windows form of the files the program leaves there
// (regular files and links), keeping sub-folders and the lock file. A folder that is
// itself a link is not followed, and nothing else (devices, pipes) is ever removed:
// the folder comes from the settings and the environment.
bool ClearFolder(const std::string& folder) {
    std::string local = plat::os::ToLocalPath(folder);
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    std::error_code ec;
    if (std::filesystem::is_symlink(local, ec)) return false;
    for (const auto& entry : std::filesystem::directory_iterator(local, ec)) {
        std::error_code e2;
        const auto type = entry.symlink_status(e2).type();
        if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::symlink) continue;
        if (entry.path().filename() == kTempFolderLockName) continue;
        std::filesystem::remove(entry.path(), e2);
    }
    plat::os::CreateFolderWin(folder);
    return plat::os::IsDirectory(folder);
}

// The exclusive lock, without waiting; a held shared lock is converted.
bool TryExclusive() { return g_lockFd >= 0 && ::flock(g_lockFd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace

bool ClearTemporaryFolder() { return ClearFolder(GetTempFolder()); }

const std::string& LockedTemporaryFolder() { return g_lockedFolder; }

bool AcquireTemporaryFolder() {
    const std::string folder = GetTempFolder();
    if (g_lockFd >= 0 && folder == g_lockedFolder) return false;
    if (g_lockFd >= 0) {
        ::close(g_lockFd);  // lets the lock on the folder used so far go
        g_lockFd = -1;
        g_lockedFolder.clear();
    }
    plat::os::CreateFolderWin(folder);
    const std::string lockPath = plat::os::ToLocalPath(folder + kTempFolderLockName);
    g_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (g_lockFd < 0) return false;  // without a lock file the folder is left as it is
    g_lockedFolder = folder;
    bool emptied = false;
    if (TryExclusive()) {
        emptied = ClearFolder(folder);
    }
    // From now on a shared lock marks this copy as a user of the folder. Should
    // another copy take the lock between the two steps, this one waits for it.
    ::flock(g_lockFd, LOCK_SH);
    return emptied;
}

bool ReleaseTemporaryFolder() {
    if (g_lockFd < 0) return false;
    bool emptied = false;
    if (TryExclusive()) emptied = ClearFolder(g_lockedFolder);
    ::close(g_lockFd);
    g_lockFd = -1;
    g_lockedFolder.clear();
    return emptied;
}
