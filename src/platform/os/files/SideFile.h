// Side files made safely: a file the program makes beside a user's file (peak data,
// a wave project's header, a converted copy, a temporary) is never written through
// a symbolic link and never replaces anything but a regular file; the per-user
// cache folder for side files that cannot go beside their file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/os/files/File.h"

namespace plat::os {

// With MMIO_CREATE: the file is a side file, made by OpenSideFile.
constexpr uint32_t MMIO_SIDEFILE = 0x00800000;

// Makes `path` anew for reading and writing: a regular file of the name is removed
// first (a second name of it keeps its bytes); a symbolic link or any other kind of
// file there is refused (errno ELOOP or EEXIST) and what it names is never opened
// for writing. With `exclusive`, any existing name is refused (EEXIST).
bool OpenSideFile(File* f, const std::string& path, bool exclusive = false);

// Runs `make` (which makes or replaces the entry `localPath`, true when it did) so that
// the case-insensitive lookups' listing of its folder, when it was current before,
// takes the new entry and stays current: a reader making many files in one folder
// does not read the whole folder again for each. `removedPath`, when given, is an
// entry of the same folder that the make takes away (a rename's old name). Changes by
// other processes are seen as before (by the folder's time stamps).
bool MakeFolderEntry(const std::string& localPath, const std::function<bool()>& make,
                     const std::string& removedPath = {});

// Why a side file cannot be made at `path` ("is a symbolic link", "is a folder",
// "is not a regular file", "folder not writable"), or "" when it can.
std::string SideFileProblem(const std::string& path);
// True when files can be made in the folder (access(2) with W_OK|X_OK).
bool FolderWritable(const std::string& folder);
// True when the file may be opened for writing (access(2) with W_OK); it is not opened.
bool FileWritable(const std::string& path);

// The per-user cache folder of the program, with a trailing '/', made when missing:
// $XDG_CACHE_HOME/<program>/, else ~/.cache/<program>/; "" when none can be made
// (or what holds the name is not a folder of this user).
std::string UserCacheFolder(const std::string& program);
// The absolute form of a local path (links of its folders resolved where they
// exist); the path itself when it cannot be resolved.
std::string AbsoluteLocalPath(const std::string& path);

}  // namespace plat::os
