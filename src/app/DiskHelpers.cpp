// CD-ROM test over the kernel's mount table.
#include "app/DiskHelpers.h"

#include <fstream>
#include <sstream>

#include "platform/os/Path.h"

namespace {

// Answers from the kernel's mount table whether a path lies on a CD-ROM. IsCdRomPath reads the
// table, or the file named here when one is set, turns the path into a local one and leaves the
// decision to IsCdRomPathIn, which works on plain text. An empty path or a table that can't be
// opened gives false.
std::string g_mountTableFile;

// Undoes the octal escapes of the mount table (\040 blank, \011 tab, \012, \134).
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // All three digits must be there; otherwise the backslash is copied as it stands. \040
        // gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Whether `path` lies at or below the mount point `mount`.
bool Below(const std::string& path, const std::string& mount) {
    if (mount == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, mount.size(), mount) != 0) return false;
    // A bare prefix isn't enough: /mnt/cd must not claim /mnt/cdrom, so the next character has to
    // be a slash.
    return path.size() == mount.size() || path[mount.size()] == '/';
}

bool OpticalDevice(const std::string& device) {
    std::string name = device;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return name.rfind("sr", 0) == 0 || name.rfind("scd", 0) == 0 || name.rfind("cdrom", 0) == 0;
}

}  // namespace

bool IsCdRomPathIn(const std::string& localPath, const std::string& mountTable) {
    if (localPath.empty() || localPath[0] != '/') return false;
    std::istringstream lines(mountTable);
    std::string line, best;
    bool cdrom = false;
    // The last mount on the longest matching mount point holds the path.
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mount, type;
        if (!(fields >> device >> mount >> type)) continue;
        mount = Unescape(mount);
        if (mount.size() > 1 && mount.back() == '/') mount.pop_back();
        if (!Below(localPath, mount) || mount.size() < best.size()) continue;
        best = mount;
        // Assigned rather than or-ed, so an ordinary disk mounted deeper inside a CD-ROM's tree
        // takes the answer back to false.
        cdrom = type == "iso9660" || type == "udf" || OpticalDevice(Unescape(device));
    }
    return cdrom;
}

bool IsCdRomPath(const std::string& path) {
    if (path.empty()) return false;
    std::ifstream f(g_mountTableFile.empty() ? "/proc/self/mounts" : g_mountTableFile);
    if (!f) return false;
    std::stringstream text;
    text << f.rdbuf();
    return IsCdRomPathIn(plat::os::ToLocalPath(path), text.str());
}

void SetMountTableFile(const std::string& path) { g_mountTableFile = path; }
