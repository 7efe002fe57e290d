// Unbuffered file access and drive facts from the mount table.
#include "platform/os/files/DirectFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/files/File.h"

namespace plat::os {

// Gives aligned memory, positioned transfers that try to bypass the page cache, and the facts of
// the drive under a path. A DirectFile starts with O_DIRECT where the file system takes it; a
// later EINVAL makes a transfer call Buffered, which swaps the descriptor, and the loop repeats
// from the bytes already done. Transfers carry their own position, so no file position is shared
// between calls. Drive facts combine stat, statvfs and a match of the resolved path against the
// mount table.
AlignedBuffer::~AlignedBuffer() { Free(); }

// Frees the old block first, so its contents are lost even when the new request fails; zero or
// negative sizes leave the buffer empty.
bool AlignedBuffer::Allocate(int64_t bytes) {
    Free();
    if (bytes <= 0) return false;
    // Rounds up to whole 4096-byte units: 5000 becomes 9095 / 4096 = 2 units, or 8192 bytes.
    const int64_t size = (bytes + 4095) / 4096 * 4096;
    void* p = nullptr;
    if (posix_memalign(&p, 4096, static_cast<size_t>(size)) != 0) return false;
    data_ = static_cast<uint8_t*>(p);
    size_ = size;
    return true;
}

void AlignedBuffer::Free() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

bool DirectFile::Open(const std::string& path, bool write) {
    ReportFileCall(FileCall::Open);
    Close();
    path_ = path;
    write_ = write;
    const int mode = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    fd_ = ::open(path.c_str(), mode | O_DIRECT);
    // Taken from the first attempt only, so a file opened by the buffered retry reports false.
    direct_ = fd_ >= 0;
    // tmpfs and some other file systems refuse O_DIRECT (EINVAL): buffered then.
    if (fd_ < 0 && errno == EINVAL) fd_ = ::open(path.c_str(), mode);
    return fd_ >= 0;
}

// Opens the path again with the same access, and closes the old descriptor only once the new one
// exists; on failure the file stays open as it was. It relies on path_ and write_ as set by Open.
bool DirectFile::Buffered() {
    const int fd = ::open(path_.c_str(), (write_ ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd_);
    fd_ = fd;
    direct_ = false;
    return true;
}

void DirectFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    direct_ = false;
}

int64_t DirectFile::ReadAt(int64_t pos, void* buf, int64_t n) {
    ReportFileCall(FileCall::Read);
    if (fd_ < 0 || pos < 0 || n < 0) return -1;
    int64_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd_, static_cast<uint8_t*>(buf) + done, static_cast<size_t>(n - done), pos + done);
        if (r < 0 && errno == EINTR) continue;
        // Buffered clears direct_, so this retry happens at most once per open; a further EINVAL
        // falls through to the error return.
        if (r < 0 && errno == EINVAL && direct_ && Buffered()) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        const bool shortRead = r < n - done;
        done += r;
        if (direct_ && shortRead) break;  // the end of the file: the next position is unaligned
    }
    return done;
}

int64_t DirectFile::ReadBlocksAt(int64_t pos, uint8_t* const* blocks, int count, int64_t each) {
    ReportFileCall(FileCall::Read);
    // 1024 is the size of the iovec array below and also the Linux limit for one preadv.
    if (fd_ < 0 || pos < 0 || each <= 0 || count < 0 || count > 1024) return -1;
    const int64_t n = each * count;
    int64_t done = 0;
    // preadv may stop in the middle of a block, so each round rebuilds the list from the first
    // unread byte.
    while (done < n) {
        // The blocks from the first byte not yet read.
        iovec iov[1024];
        int k = 0;
        for (int i = static_cast<int>(done / each); i < count; ++i, ++k) {
            // Only the first block of the round can be partly filled. With blocks of 4096 and 5000
            // bytes done, it starts at block 1, offset 904, with 3192 bytes to go.
            const int64_t from = i == done / each ? done % each : 0;
            iov[k].iov_base = blocks[i] + from;
            iov[k].iov_len = static_cast<size_t>(each - from);
        }
        const ssize_t r = ::preadv(fd_, iov, k, pos + done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EINVAL && direct_ && Buffered()) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        const bool shortRead = r < n - done;
        done += r;
        if (direct_ && shortRead) break;  // the end of the file: the next position is unaligned
    }
    return done;
}

int64_t DirectFile::WriteAt(int64_t pos, const void* buf, int64_t n) {
    ReportFileCall(FileCall::Write);
    if (fd_ < 0 || pos < 0 || n < 0) return -1;
    int64_t done = 0;
    while (done < n) {
        const ssize_t w =
            ::pwrite(fd_, static_cast<const uint8_t*>(buf) + done, static_cast<size_t>(n - done), pos + done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EINVAL && direct_ && Buffered()) continue;
        // A write of 0 bytes counts as an error too, else the loop could spin without progress.
        // Bytes written earlier in the call are not reported.
        if (w <= 0) return -1;
        done += w;
    }
    return done;
}

int64_t DirectFile::Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

namespace {
// Undoes the octal escapes of /proc/mounts ("\040" for a space).
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Takes a backslash and three characters as one octal byte: \040 is 32, a space. Fields
        // must be split before this, since an unescaped space would break a mount point in two.
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// A plain prefix is not enough: /mnt/a holds /mnt/a and /mnt/a/x but not /mnt/ab, so the next
// character must be a slash or the end. The root is apart because it already ends in a slash.
bool Holds(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}
}  // namespace

std::string MountTypeOf(const std::string& mountsText, const std::string& path) {
    std::istringstream in(mountsText);
    std::string line, best, type;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, fsType;
        if (!(fields >> device >> mountPoint >> fsType)) continue;
        mountPoint = Unescape(mountPoint);
        // With >= a later line wins among equal mount points, as a later mount covers the earlier
        // one.
        if (Holds(mountPoint, path) && mountPoint.size() >= best.size()) {
            best = mountPoint;
            type = fsType;
        }
    }
    return type;
}

DriveKind DriveKindOfType(const std::string& t) {
    if (t == "iso9660" || t == "udf") return DriveKind::CdRom;
    if (t == "nfs" || t == "nfs4" || t == "cifs" || t == "smb3" || t == "smbfs" || t == "9p" || t == "afs" ||
        t == "ceph" || t == "fuse.sshfs" || t == "davfs" || t == "fuse.davfs2")
        return DriveKind::Network;
    if (t == "tmpfs" || t == "ramfs") return DriveKind::Ram;
    return DriveKind::Fixed;
}

DriveFacts GetDriveFacts(const std::string& path) {
    DriveFacts f;
    std::error_code ec;
    // Links are resolved first, so the mount is that of the real location; the tail of the path
    // need not exist. On failure the path is used as given.
    std::string full = std::filesystem::weakly_canonical(path, ec).string();
    if (ec || full.empty()) full = path;
    struct stat st {};
    // Only a power of two from 512 to 65536 is taken as a transfer unit; otherwise the default of
    // 512 stays.
    if (::stat(full.c_str(), &st) == 0 && st.st_blksize >= 512 && st.st_blksize <= 65536 &&
        (st.st_blksize & (st.st_blksize - 1)) == 0)
        f.sectorSize = static_cast<int32_t>(st.st_blksize);
    struct statvfs vs {};
    if (::statvfs(full.c_str(), &vs) == 0) f.freeBytes = static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
    std::ifstream mounts("/proc/mounts");
    std::stringstream text;
    text << mounts.rdbuf();
    f.fsType = MountTypeOf(text.str(), full);
    f.kind = DriveKindOfType(f.fsType);
    return f;
}

}  // namespace plat::os
