// Reading a folder's entries (the file browser's listing) and the machine's drives
// in the form the program shows them: drive letters with labels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat::os {

// One entry of a folder as the listing reports it. Names starting with a dot are
// hidden ("." and ".." are reported, not hidden).
struct FolderEntry {
    std::string name;  // Windows 1252 bytes
    bool folder = false;
    bool hidden = false;
    int64_t size = 0;       // bytes (0 for folders)
    int64_t writeTime = 0;  // seconds since 1970; 0 unknown
};

// Calls `each` for every entry of the folder (a Windows-form path, with or without
// its trailing backslash) in the order the file system gives them, "." and ".."
// included; stops early when `each` returns false. False when the folder cannot be
// read.
bool ReadFolder(const std::string& folder, const std::function<bool(const FolderEntry&)>& each);

// The drive letters of the machine as a bit mask (bit 0 = A:): C: is the root of
// the file system; every other letter X whose QOR_DRIVE_X names an existing folder.
uint32_t GetLogicalDrives();
// Whether the drive root ("X:\") lies on removable media (an optical drive or a
// mount below /media or /run/media): its label is never read.
bool IsRemovableDrive(const std::string& root);

}  // namespace plat::os
