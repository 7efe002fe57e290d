/*
 * Finds a file system's label by matching the device number of the given path against the block
 * devices that the by-label links lead to, then decodes the name of the matching link.
 */
#include "platform/os/files/Volume.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/os/files/Path.h"

namespace plat::os {

namespace {

constexpr const char* kByLabel = "/dev/disk/by-label";

// The link names escape blanks and other bytes as \xHH.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // For `a\x20b` the escape becomes one blank, giving `a b`; an incomplete escape is copied
        // as it stands.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::string GetVolumeLabel(const std::string& path) {
    struct stat where{};
    const std::string local = ToLocalPath(path);
    if (local.empty() || ::stat(local.c_str(), &where) != 0) return std::string();
    std::error_code ec;
    // With `ec` a missing by-label folder gives an empty loop instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(kByLabel, ec)) {
        struct stat dev{};
        if (::stat(e.path().c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode)) continue;
        // `st_rdev` is the device a node stands for, `st_dev` the device a file lies on.
        if (dev.st_rdev == where.st_dev) return Unescape(e.path().filename().string());
    }
    return std::string();
}

}  // namespace plat::os
