// Windows-form paths ("C:\Audio\take.wav", '\' separators, 1252 bytes) as the
// program stores and shows them, and their mapping to local paths.
//
// Mapping: '\' becomes '/'; a drive "X:" maps to the folder named by the
// environment variable QOR_DRIVE_X, else to the root; the name is resolved exactly
// first, then component by component without regard to case; the bytes become UTF-8.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

namespace plat::os {

std::string ToLocalPath(const std::string& windowsPath);
// The local form of the path as it is written, without a look at the disk (what
// ToLocalPath returns when the path exists as written).
std::string LocalFormOf(const std::string& windowsPath);
// ToLocalPath of a path whose local form as written (LocalFormOf) is `local`.
std::string ResolveLocalForm(const std::string& local);
// Runs `op` (true on success, errno set on failure) on the local form of a
// Windows-form path as written, and only when it finds nothing there (ENOENT,
// ENOTDIR) on the path resolved without regard to case, when that differs: a path
// that exists as written costs no extra lookup. True when `op` succeeded.
template <class Op>
bool OnLocalPath(const std::string& windowsPath, Op&& op) {
    const std::string direct = LocalFormOf(windowsPath);
    if (op(direct)) return true;
    if (errno != ENOENT && errno != ENOTDIR) return false;
    const std::string resolved = ResolveLocalForm(direct);
    return resolved != direct && op(resolved);
}
// stat(2) of a Windows-form path, found as OnLocalPath finds it.
bool StatWin(const std::string& path, struct stat* st);
// A local path in Windows form ('/' becomes '\', UTF-8 becomes 1252).
std::string ToWindowsPath(const std::string& localPath);

// What a user typed into a file or folder field, as a Windows-form path: an
// absolute local path ("/home/me/take.wav"), "~" or "~/..." (the home folder), a
// Windows-form path ("\Audio\x.wav", "C:\Audio"), or a path relative to `folder`
// (Windows form, the folder a dialog shows). '/' and '\' both separate; "." and ".."
// components are resolved by name. Surrounding blanks are dropped.
std::string TypedPathToWindows(const std::string& typed, const std::string& folder);
// A Windows-form path as this machine names it, for showing: '/' separators, a
// drive mapped to its folder ("\home\me\" shows as "/home/me/").
std::string ShownPath(const std::string& windowsPath);
// A text for showing (a message, a log line, a title) whose Windows-form paths are
// written as this machine names them: every '\' becomes '/', and a drive "X:\" at
// the start of a word becomes the folder it maps to, and a '\' joined to a '/' adds
// no second separator. Program texts use '\' only in paths, so the whole text is
// converted.
std::string ShownText(const std::string& text);
// The folder a free-space figure is about, for showing in place of a drive letter:
// the shown form of the path's folder ("/home/me/songs/").
std::string ShownFolderOf(const std::string& windowsPath);
// The user's home folder in Windows form with a trailing '\' ($HOME, else the
// password database, else the root).
std::string HomeFolderWin();
// The folder under which the user's projects go while the user has named none
// (Windows form, trailing '\'): $XDG_MUSIC_DIR when set, else the home folder; never
// the program's folder, which the user may not write or which an update replaces.
std::string UserProjectsFolderWin();
// Why a typed file cannot be opened as a file ("" when it can, or when it does not
// exist): a folder, a FIFO, a device or socket, no read permission.
std::string UnreadableFileReason(const std::string& windowsPath);

// The system temporary folder in Windows form with a trailing '\' ($TMPDIR or /tmp).
std::string SystemTempFolder();
// The program's folder in Windows form with a trailing '\'.
std::string ProgramFolderWin();

// File-system operations on Windows-form paths.
bool PathExists(const std::string& path);  // file or folder
bool IsDirectory(const std::string& path);
bool FileExistsWin(const std::string& path);
int64_t FileSizeWin(const std::string& path);  // -1 when missing
bool DeleteFileWin(const std::string& path);
bool CreateFolderWin(const std::string& path);  // with parents
bool RemoveFolderTreeWin(const std::string& path);
// Renames; with `replace` an existing target is replaced atomically, without it an
// existing target makes the rename fail. A target that names the file itself in
// other letter cases gives the file that spelling. Fails across file systems.
bool RenameWin(const std::string& from, const std::string& to, bool replace);
// For a save that replaces `path`: the file it names, following symbolic links (a
// save writes through a link to its target and keeps the link).
std::string ReplaceTargetWin(const std::string& path);
// Writes `bytes` to a temporary beside the file `path` names (through a link, its
// target) and renames it over: the old file stays whole until the new one is; crlf
// writes "\n" as CR LF.
bool WriteFileReplacingWin(const std::string& path, const std::string& bytes, bool crlf);
// Gives `to` the permission bits of `from`; true when `from` does not exist.
bool CopyModeWin(const std::string& from, const std::string& to);
// Makes a rename in the folder of `path` durable (fsync of the folder).
bool SyncFolderOfWin(const std::string& path);
// Copies a file (the target is replaced).
bool CopyFileWin(const std::string& from, const std::string& to);
// Copies a file piece by piece (the target is replaced). After each piece
// `keepGoing` is asked with the bytes copied so far and the file's size; when it
// answers false the copy stops, the partly written target is removed and the
// result is false, as for a failed read or write. The source is only read.
bool CopyFileWin(const std::string& from, const std::string& to,
                 const std::function<bool(int64_t done, int64_t total)>& keepGoing, int64_t pieceBytes = 4 << 20);
// Free bytes on the file system of the path; -1 when it cannot be determined.
int64_t DiskFreeBytes(const std::string& path);
// The file system of the nearest existing folder of the path: its device number
// (0 when none is found) and, with `query`, every free byte of it (not only the
// caller's share; -1 when it cannot be determined).
uint64_t FileSystemOf(const std::string& path, bool query, int64_t* totalFree);
// Where the file system of the nearest existing folder of the path is mounted, as a
// local path ("/", "/home"); "/" when nothing of the path exists.
std::string MountPointOf(const std::string& path);
bool IsReadOnlyWin(const std::string& path);
bool SetReadOnlyWin(const std::string& path, bool readOnly);
int64_t LastWriteTimeWin(const std::string& path);  // nanoseconds since the epoch, -1 when missing
bool SetLastWriteTimeWin(const std::string& path, int64_t t);

}  // namespace plat::os
