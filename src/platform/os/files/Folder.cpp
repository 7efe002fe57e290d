// Folder entries and drive letters over POSIX directories.
#include "platform/os/files/Folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/os/files/DirectFile.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"

namespace plat::os {

// Lists folders through a callback and maps drive letters to a bit mask and a removable test, with
// paths going through ToLocalPath first. ReadFolder hands over entries in directory order, "." and
// ".." included, until the callback returns false; stopping early still counts as success, and
// false means the folder could not be opened.
bool ReadFolder(const std::string& folder, const std::function<bool(const FolderEntry&)>& each) {
    std::string local = ToLocalPath(folder);
    if (local.empty()) local = "/";
    DIR* d = ::opendir(local.c_str());
    if (!d) return false;
    if (local.back() != '/') local += '/';
    while (dirent* e = ::readdir(d)) {
        FolderEntry out;
        const std::string name = e->d_name;
        out.name = Utf8ToCp1252(name);
        out.hidden = name.size() > 0 && name[0] == '.' && name != "." && name != "..";
        struct stat st{};
        // Uses the raw name, since the converted one may hold '?' for characters outside 1252.
        const std::string full = local + name;
        // A link is reported as what it points to; a broken link as itself.
        if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
        out.folder = S_ISDIR(st.st_mode);
        out.size = out.folder ? 0 : static_cast<int64_t>(st.st_size);
        out.writeTime = static_cast<int64_t>(st.st_mtim.tv_sec);
        if (!each(out)) break;
    }
    ::closedir(d);
    return true;
}

uint32_t GetLogicalDrives() {
    // Bit 0 is A, so C is bit 2 and is present without a variable.
    uint32_t mask = 1u << 2;
    for (char c = 'A'; c <= 'Z'; ++c) {
        if (c == 'C') continue;
        char var[] = "QOR_DRIVE_X";
        var[10] = c;
        const char* where = std::getenv(var);
        struct stat st{};
        // QOR_DRIVE_D naming an existing folder sets bit 3, giving 0xC together with C.
        if (where && *where && ::stat(where, &st) == 0 && S_ISDIR(st.st_mode)) mask |= 1u << (c - 'A');
    }
    return mask;
}

bool IsRemovableDrive(const std::string& root) {
    const std::string local = ToLocalPath(root);
    // rfind from position 0 is a prefix test.
    if (local.rfind("/media/", 0) == 0 || local.rfind("/run/media/", 0) == 0) return true;
    return GetDriveFacts(local.empty() ? "/" : local).kind == DriveKind::CdRom;
}

}  // namespace plat::os
