// Windows-form paths over the local file system.
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"

#include <dirent.h>
#include <pwd.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/os/files/File.h"
#include "platform/os/files/Text.h"

namespace plat::os {

namespace {
bool LocalExists(const std::string& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0;
}

std::string FoldedName(const std::string& utf8) {
    std::string key = LocalNameToCp1252(utf8);
    for (char& c : key) c = FoldCase1252(c);
    return key;
}

// The entries of one version of a directory by their case-folded names (the first
// entry read of each folded name, as a scan finds it). A directory's version is its
// identity and both time stamps: an entry added, removed or renamed changes them.
struct Listing {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t modified = 0, changed = 0;
    std::unordered_map<std::string, std::string> names;
};
std::mutex g_listingsMutex;
std::unordered_map<std::string, Listing> g_listings;
constexpr size_t kMaxListings = 32;

// A folder's version just after this program last made an entry in it.
struct Version {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t modified = 0, changed = 0;
};
std::unordered_map<std::string, Version> g_ownVersions;

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// A directory changed less than a time-stamp tick ago may change again unseen within
// the same tick: its listing is read but not kept. Sub-second stamps come from the
// kernel's coarse clock (a tick of 10 ms at most); others count whole seconds.
bool Settled(const struct stat& st) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const bool fine = st.st_mtim.tv_nsec != 0 || st.st_ctim.tv_nsec != 0;
    const int64_t last = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
    return Nanoseconds(now) - last > (fine ? 50'000'000 : 2'000'000'000);
}

// Finds a directory entry equal to `name` without regard to case. Lookups of many
// names in one folder (the files of a project) read it once while it is unchanged.
// `known`, when given, is the folder's stat(2) just taken by the caller.
bool FindNoCase(const std::string& dir, const std::string& name, std::string* found, const struct stat* known = nullptr) {
    const std::string path = dir.empty() ? "/" : dir;
    struct stat st{};
    if (known)
        st = *known;
    else if (::stat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) return false;
    const std::string want = FoldedName(name);
    std::lock_guard<std::mutex> lock(g_listingsMutex);
    auto it = g_listings.find(path);
    if (it == g_listings.end() || it->second.dev != st.st_dev || it->second.ino != st.st_ino ||
        it->second.modified != Nanoseconds(st.st_mtim) || it->second.changed != Nanoseconds(st.st_ctim)) {
        DIR* d = ::opendir(path.c_str());
        if (!d) return false;
        Listing l;
        l.dev = st.st_dev;
        l.ino = st.st_ino;
        l.modified = Nanoseconds(st.st_mtim);
        l.changed = Nanoseconds(st.st_ctim);
        while (dirent* e = ::readdir(d)) l.names.emplace(FoldedName(e->d_name), e->d_name);
        ::closedir(d);
        // A folder this program changed last, in the version its own change left, is as
        // good as settled: a listing kept current by MakeFolderEntry runs the same risk
        // of another process's change in that tick. Without this, a folder the program
        // keeps adding to (the side files of an open) would be read again for each name.
        auto own = g_ownVersions.find(path);
        const bool ownVersion = own != g_ownVersions.end() && own->second.dev == l.dev && own->second.ino == l.ino &&
                                own->second.modified == l.modified && own->second.changed == l.changed;
        if (!ownVersion && !Settled(st)) {
            if (it != g_listings.end()) g_listings.erase(it);
            auto hit = l.names.find(want);
            if (hit == l.names.end()) return false;
            *found = hit->second;
            return true;
        }
        if (g_listings.size() >= kMaxListings) g_listings.clear();
        it = g_listings.insert_or_assign(path, std::move(l)).first;
    }
    auto hit = it->second.names.find(want);
    if (hit == it->second.names.end()) return false;
    *found = hit->second;
    return true;
}
}  // namespace

namespace {
void SplitLocal(const std::string& path, std::string* dir, std::string* name) {
    const size_t slash = path.rfind('/');
    *dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// After our own change to folder `dir` (its times `before` and `after` it): notes the
// version the change left, and gives the folder's listing when it was current before the
// change, so that the caller brings it up to date; a listing of an older version is
// dropped (null). Called with g_listingsMutex held.
Listing* ListingKeptOverOwnChange(const std::string& dir, const struct stat& before, const struct stat& after) {
    if (g_ownVersions.size() >= kMaxListings) g_ownVersions.clear();
    g_ownVersions.insert_or_assign(dir, Version{after.st_dev, after.st_ino, Nanoseconds(after.st_mtim), Nanoseconds(after.st_ctim)});
    auto it = g_listings.find(dir);
    if (it == g_listings.end()) return nullptr;
    Listing& l = it->second;
    if (l.dev != before.st_dev || l.ino != before.st_ino || l.modified != Nanoseconds(before.st_mtim) ||
        l.changed != Nanoseconds(before.st_ctim) || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
        g_listings.erase(it);
        return nullptr;
    }
    return &l;
}
}  // namespace

bool MakeFolderEntry(const std::string& localPath, const std::function<bool()>& make, const std::string& removedPath) {
    std::string dir, name, removedDir, removed;
    SplitLocal(localPath, &dir, &name);
    if (!removedPath.empty()) SplitLocal(removedPath, &removedDir, &removed);
    // Held over the make: another thread's make in the same folder cannot fall
    // between the two looks at its time stamps.
    std::lock_guard<std::mutex> lock(g_listingsMutex);
    struct stat before{};
    const bool known = ::stat(dir.c_str(), &before) == 0;
    if (!make()) return false;
    if (!removedPath.empty() && removedDir != dir) {
        g_listings.erase(removedDir);
        g_listings.erase(dir);
        return true;
    }
    struct stat after{};
    if (!known || name.empty() || ::stat(dir.c_str(), &after) != 0) return true;
    // The version this make left: a listing read while the folder is still in it is kept.
    Listing* current = ListingKeptOverOwnChange(dir, before, after);
    if (!current) return true;
    Listing& l = *current;
    if (!removed.empty()) {
        auto gone = l.names.find(FoldedName(removed));
        if (gone != l.names.end() && gone->second == removed) l.names.erase(gone);
    }
    l.names.emplace(FoldedName(name), name);
    l.modified = Nanoseconds(after.st_mtim);
    l.changed = Nanoseconds(after.st_ctim);
    return true;
}

std::string LocalFormOf(const std::string& windowsPath) {
    std::string p = windowsPath;
    std::string root;
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
        char var[] = "QOR_DRIVE_X";
        var[10] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
        const char* mapped = std::getenv(var);
        root = mapped ? mapped : "";
        while (!root.empty() && root.back() == '/') root.pop_back();
        p = p.substr(2);
        if (p.empty() || (p[0] != '\\' && p[0] != '/')) p = "/" + p;
    }
    for (char& c : p)
        if (c == '\\') c = '/';
    return root + Cp1252NameToLocal(p);
}

namespace {
// The resolution of a local path that is not there as written, component by
// component without regard to case.
std::string ResolveEachComponent(const std::string& local) {
    std::vector<std::string> parts;
    size_t start = 0;
    const bool absolute = local[0] == '/';
    while (start <= local.size()) {
        size_t slash = local.find('/', start);
        if (slash == std::string::npos) slash = local.size();
        if (slash > start) parts.push_back(local.substr(start, slash - start));
        start = slash + 1;
    }
    std::string cur = absolute ? "" : ".";
    std::string out = absolute ? "" : "";
    bool resolving = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& comp = parts[i];
        std::string next = (out.empty() && !absolute) ? comp : out + "/" + comp;
        if (resolving && !LocalExists(next)) {
            std::string found;
            if (comp != "." && comp != ".." && FindNoCase(out.empty() ? (absolute ? "/" : ".") : out, comp, &found))
                next = (out.empty() && !absolute) ? found : out + "/" + found;
            else
                resolving = false;
        }
        out = next;
    }
    if (local.back() == '/') out += '/';
    return out;
}

// The same resolution for the common case of a name missing in a folder that is
// there as written (a side file not made yet, a name tried for a new file): the
// folder's every component then resolves as written, so only the last name is looked
// for, with one look at the folder instead of one per component.
std::string ResolveMissing(const std::string& local) {
    size_t end = local.size();
    while (end > 1 && local[end - 1] == '/') --end;
    const size_t slash = local.rfind('/', end - 1);
    if (slash == std::string::npos || local.find("//") < end) return ResolveEachComponent(local);
    const std::string dir = slash == 0 ? "/" : local.substr(0, slash);
    const std::string name = local.substr(slash + 1, end - slash - 1);
    if (name.empty() || name == "." || name == "..") return ResolveEachComponent(local);
    const bool trailing = end < local.size();
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ResolveEachComponent(local);
    const std::string written = local.substr(0, end);
    std::string found = name;
    // With a trailing separator the name itself was not looked at yet.
    if (!(trailing && LocalExists(written))) FindNoCase(dir, name, &found, &st);
    return (slash == 0 ? std::string() : dir) + "/" + found + (trailing ? "/" : "");
}
}  // namespace

std::string ResolveLocalForm(const std::string& local) {
    if (local.empty() || LocalExists(local)) return local;
    return ResolveMissing(local);
}

std::string ToLocalPath(const std::string& windowsPath) { return ResolveLocalForm(LocalFormOf(windowsPath)); }

std::string ToWindowsPath(const std::string& localPath) {
    std::string p = LocalNameToCp1252(localPath);
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string HomeFolderWin() {
    std::string home;
    if (const char* h = std::getenv("HOME"); h && *h == '/') home = h;
    if (home.empty())
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') home = pw->pw_dir;
    if (home.empty()) home = "/";
    if (home.back() != '/') home += '/';
    return ToWindowsPath(home);
}

std::string UserProjectsFolderWin() {
    if (const char* music = std::getenv("XDG_MUSIC_DIR"); music && *music == '/') {
        std::string folder = music;
        if (folder.back() != '/') folder += '/';
        return ToWindowsPath(folder);
    }
    return HomeFolderWin();
}

std::string TypedPathToWindows(const std::string& typed, const std::string& folder) {
    size_t b = typed.find_first_not_of(" \t"), e = typed.find_last_not_of(" \t");
    std::string t = b == std::string::npos ? std::string() : typed.substr(b, e - b + 1);
    for (char& c : t)
        if (c == '/') c = '\\';
    // The part that stays as typed (a drive, a network root, the root) and the rest.
    std::string root, rest;
    if (t == "~" || t.rfind("~\\", 0) == 0) {
        root = HomeFolderWin();
        rest = t.substr(1);
    } else if (t.size() >= 2 && std::isalpha(static_cast<unsigned char>(t[0])) && t[1] == ':') {
        root = t.substr(0, 2) + "\\";
        rest = t.substr(2);
    } else if (t.rfind("\\\\", 0) == 0) {
        return t;  // a network path keeps its form
    } else if (!t.empty() && t[0] == '\\') {
        root = "\\";
        rest = t;
    } else {
        root = folder;
        if (!root.empty() && root.back() != '\\' && root.back() != ':') root += '\\';
        rest = t;
    }
    // The root's own components take part in "..": "/home/me" and "../x" give "/home/x".
    std::string head;
    std::string all = root + "\\" + rest;
    if (all.size() >= 2 && std::isalpha(static_cast<unsigned char>(all[0])) && all[1] == ':') {
        head = all.substr(0, 2);
        all = all.substr(2);
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= all.size()) {
        size_t slash = all.find('\\', start);
        if (slash == std::string::npos) slash = all.size();
        const std::string part = all.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out = head;
    for (const std::string& part : parts) out += "\\" + part;
    const bool trailing = !t.empty() && (t.back() == '\\' || t == "~" || t == "." || t == ".." ||
                                         (t.size() >= 2 && t.compare(t.size() - 2, 2, "\\.") == 0) ||
                                         (t.size() >= 3 && t.compare(t.size() - 3, 3, "\\..") == 0));
    if (out.empty() || out == head || trailing || t.empty()) out += "\\";
    return out;
}

std::string ShownPath(const std::string& windowsPath) {
    if (windowsPath.rfind("\\\\", 0) == 0) return windowsPath;
    std::string p = ToWindowsPath(LocalFormOf(windowsPath));
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

std::string ShownText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool wordStart = i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_');
        if (wordStart && std::isalpha(c) && i + 2 < text.size() && text[i + 1] == ':' &&
            (text[i + 2] == '\\' || text[i + 2] == '/')) {
            char var[] = "QOR_DRIVE_X";
            var[10] = static_cast<char>(std::toupper(c));
            std::string root = std::getenv(var) ? std::getenv(var) : "";
            while (!root.empty() && root.back() == '/') root.pop_back();
            out += LocalNameToCp1252(root);
            ++i;  // the separator after the colon follows as '/'
            continue;
        }
        // A separator doubled by joining a folder that ends in one to a name that starts
        // with one is that separator once (a "\\\\server" at a word's start stays two).
        if (c == '\\' && i > 0 && (text[i - 1] == '/' || text[i - 1] == '\\')) {
            const bool pathStart = i == 1 || std::strchr(" \t\r\n\"'(", text[i - 2]) != nullptr;
            if (!pathStart) continue;
        }
        out += c == '\\' ? '/' : static_cast<char>(c);
    }
    return out;
}

std::string ShownFolderOf(const std::string& windowsPath) {
    std::string folder = windowsPath;
    const size_t sep = folder.find_last_of("\\/");
    folder = sep == std::string::npos ? std::string() : folder.substr(0, sep + 1);
    if (folder.empty()) return "./";
    return ShownText(folder);
}

std::string UnreadableFileReason(const std::string& windowsPath) {
    struct stat st{};
    if (!StatWin(windowsPath, &st)) return {};
    if (S_ISDIR(st.st_mode)) return "It is a folder, not a file.";
    if (S_ISFIFO(st.st_mode)) return "It is a named pipe (FIFO), not a file.";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "It is a device, not a file.";
    if (S_ISSOCK(st.st_mode)) return "It is a socket, not a file.";
    if (!S_ISREG(st.st_mode)) return "It is not a plain file.";
    const bool readable = OnLocalPath(windowsPath, [](const std::string& local) { return ::access(local.c_str(), R_OK) == 0; });
    if (!readable) return "You have no permission to read it.";
    return {};
}

std::string SystemTempFolder() {
    const char* t = std::getenv("TMPDIR");
    std::string s = (t && *t) ? t : "/tmp";
    if (s.back() != '/') s += '/';
    return ToWindowsPath(s);
}

std::string ProgramFolderWin() { return ToWindowsPath(ProgramFolder()); }

bool PathExists(const std::string& path) { return LocalExists(ToLocalPath(path)); }

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return ::stat(ToLocalPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool StatWin(const std::string& path, struct stat* st) {
    return OnLocalPath(path, [st](const std::string& local) { return ::stat(local.c_str(), st) == 0; });
}

bool FileExistsWin(const std::string& path) {
    struct stat st{};
    return StatWin(path, &st) && S_ISREG(st.st_mode);
}

int64_t FileSizeWin(const std::string& path) {
    struct stat st{};
    if (!StatWin(path, &st) || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

namespace {
// Takes a file's name out of its folder, keeping a listing of the folder that was
// current before it current after it (as MakeFolderEntry does for a name made): a
// save that makes and removes a temporary beside each of many files would otherwise
// have the folder read again for the next file's names.
bool RemoveFolderEntry(const std::string& localPath) {
    std::string dir, name;
    SplitLocal(localPath, &dir, &name);
    std::lock_guard<std::mutex> lock(g_listingsMutex);
    struct stat before{};
    const bool known = ::stat(dir.c_str(), &before) == 0;
    if (::unlink(localPath.c_str()) != 0) return false;
    struct stat after{};
    if (!known || name.empty() || ::stat(dir.c_str(), &after) != 0) {
        g_listings.erase(dir);
        return true;
    }
    Listing* current = ListingKeptOverOwnChange(dir, before, after);
    if (!current) return true;
    Listing& l = *current;
    auto gone = l.names.find(FoldedName(name));
    if (gone != l.names.end() && gone->second == name) l.names.erase(gone);
    l.modified = Nanoseconds(after.st_mtim);
    l.changed = Nanoseconds(after.st_ctim);
    return true;
}
}  // namespace

bool DeleteFileWin(const std::string& path) { return RemoveFolderEntry(ToLocalPath(path)); }

bool CreateFolderWin(const std::string& path) { return CreateDirectories(ToLocalPath(path)); }

bool RemoveFolderTreeWin(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(ToLocalPath(path), ec);
    return !ec;
}

bool RenameWin(const std::string& from, const std::string& to, bool replace) {
    const std::string a = ToLocalPath(from), b = ToLocalPath(to);
    if (b == a) {
        // The target names the file itself, spelt as it is or with other letter cases:
        // the file takes the name as written (a rename of its case alone).
        std::string dir, name, writtenDir, written;
        SplitLocal(a, &dir, &name);
        SplitLocal(LocalFormOf(to), &writtenDir, &written);
        if (written.empty() || written == name) return true;
        const std::string spelt = (dir == "/" ? dir : dir + "/") + written;
        return MakeFolderEntry(spelt, [&] { return ::rename(a.c_str(), spelt.c_str()) == 0; }, a);
    }
    if (replace) return MakeFolderEntry(b, [&] { return ::rename(a.c_str(), b.c_str()) == 0; }, a);
    if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace flag: link, then unlink the old name.
    if (::link(a.c_str(), b.c_str()) != 0) return false;
    return ::unlink(a.c_str()) == 0;
}

std::string ReplaceTargetWin(const std::string& path) {
    const std::string local = ToLocalPath(path);
    struct stat st{};
    if (::lstat(local.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(local.c_str(), nullptr);
    if (!real) {
        // A link to a file that does not exist yet: the save makes the file it names.
        std::error_code ec;
        std::filesystem::path target = std::filesystem::read_symlink(local, ec);
        if (ec) return path;
        if (target.is_relative()) target = std::filesystem::path(local).parent_path() / target;
        return ToWindowsPath(target.lexically_normal().string());
    }
    const std::string resolved = real;
    std::free(real);
    return ToWindowsPath(resolved);
}

bool CopyModeWin(const std::string& from, const std::string& to) {
    struct stat st{};
    if (::stat(ToLocalPath(from).c_str(), &st) != 0) return errno == ENOENT;
    return ::chmod(ToLocalPath(to).c_str(), st.st_mode & 07777) == 0;
}

bool SyncFolderOfWin(const std::string& path) {
    const std::string local = ToLocalPath(path);
    const size_t slash = local.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : local.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

bool CopyFileWin(const std::string& from, const std::string& to) {
    std::error_code ec;
    return std::filesystem::copy_file(ToLocalPath(from), ToLocalPath(to),
                                      std::filesystem::copy_options::overwrite_existing, ec);
}

bool CopyFileWin(const std::string& from, const std::string& to,
                 const std::function<bool(int64_t, int64_t)>& keepGoing, int64_t pieceBytes) {
    const std::string source = ToLocalPath(from), target = ToLocalPath(to);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st{};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<char> piece(static_cast<size_t>(std::clamp<int64_t>(pieceBytes, 4096, 64 << 20)));
    const int64_t total = st.st_size;
    int64_t done = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(out, piece.data() + put, static_cast<size_t>(got - put));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            put += n;
        }
        if (!ok) break;
        done += got;
        if (keepGoing && !keepGoing(done, total)) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) ::unlink(target.c_str());
    return ok;
}

int64_t DiskFreeBytes(const std::string& path) {
    std::string local = ToLocalPath(path);
    while (!local.empty() && !LocalExists(local)) {
        size_t slash = local.find_last_of('/');
        if (slash == std::string::npos) {
            local = ".";  // a relative name not yet written: the current folder
            break;
        }
        local = slash == 0 ? "/" : local.substr(0, slash);
        if (local == "/") break;
    }
    struct statvfs v{};
    if (::statvfs(local.empty() ? "." : local.c_str(), &v) != 0) return -1;
    return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

uint64_t FileSystemOf(const std::string& path, bool query, int64_t* totalFree) {
    std::string local = ToLocalPath(path);
    if (local.empty()) local = ".";
    while (!LocalExists(local)) {
        size_t slash = local.find_last_of('/');
        if (slash == std::string::npos) {
            local = ".";
            break;
        }
        local = slash == 0 ? "/" : local.substr(0, slash);
    }
    struct stat st{};
    if (::stat(local.c_str(), &st) != 0) {
        if (totalFree) *totalFree = -1;
        return 0;
    }
    if (query && totalFree) {
        struct statvfs v{};
        *totalFree = ::statvfs(local.c_str(), &v) != 0
                         ? -1
                         : static_cast<int64_t>(v.f_bfree) * static_cast<int64_t>(v.f_frsize);
    }
    return static_cast<uint64_t>(st.st_dev);
}

std::string MountPointOf(const std::string& path) {
    std::string local = ToLocalPath(path);
    if (local.empty() || local[0] != '/') return "/";
    while (local.size() > 1 && !LocalExists(local)) {
        const size_t slash = local.find_last_of('/');
        local = slash == 0 || slash == std::string::npos ? "/" : local.substr(0, slash);
    }
    while (local.size() > 1 && local.back() == '/') local.pop_back();
    struct stat st{};
    if (::stat(local.c_str(), &st) != 0) return "/";
    // Up while the folder above lies on the same file system.
    while (local != "/") {
        const size_t slash = local.find_last_of('/');
        const std::string up = slash == 0 ? "/" : local.substr(0, slash);
        struct stat above{};
        if (::stat(up.c_str(), &above) != 0 || above.st_dev != st.st_dev) break;
        local = up;
    }
    return local;
}

bool IsReadOnlyWin(const std::string& path) {
    struct stat st{};
    if (::stat(ToLocalPath(path).c_str(), &st) != 0) return false;
    return (st.st_mode & 0222) == 0;
}

bool SetReadOnlyWin(const std::string& path, bool readOnly) {
    const std::string l = ToLocalPath(path);
    struct stat st{};
    if (::stat(l.c_str(), &st) != 0) return false;
    mode_t m = st.st_mode & 07777;
    m = readOnly ? (m & ~0222) : (m | 0200);
    return ::chmod(l.c_str(), m) == 0;
}

int64_t LastWriteTimeWin(const std::string& path) {
    struct stat st{};
    if (!StatWin(path, &st)) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool SetLastWriteTimeWin(const std::string& path, int64_t t) {
    timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = static_cast<time_t>(t / 1000000000LL);
    ts[1].tv_nsec = static_cast<long>(t % 1000000000LL);
    return ::utimensat(AT_FDCWD, ToLocalPath(path).c_str(), ts, 0) == 0;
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
    const std::string target = ReplaceTargetWin(path);
    const std::string temp = target + ".tmp" + std::to_string(getpid());
    {
        File f;
        if (!f.Open(LocalFormOf(temp), OpenMode::CreateAlways)) return false;
        if (f.Write(out.data(), static_cast<int64_t>(out.size())) != static_cast<int64_t>(out.size()) || !f.Close()) {
            DeleteFileWin(temp);
            return false;
        }
    }
    if (!RenameWin(temp, target, true)) {
        DeleteFileWin(temp);
        return false;
    }
    return true;
}

}  // namespace plat::os
