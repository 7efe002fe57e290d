// Files over POSIX descriptors with 64-bit offsets.
#include "platform/os/files/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace plat::os {

// Wraps a POSIX descriptor in a movable owner, with loops that carry reads and writes through
// signals and short transfers. Calls pass through ReportFileCall, which feeds the observer and a
// process-wide write count. That count, a serial number given to each open file and a coarse clock
// decide whether Size may answer from a small per-thread memory instead of calling fstat. Moving a
// File hands over descriptor and serial together, so remembered sizes stay valid. Path helpers for
// folders, appending and checking input files follow.
File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        Close();
        fd_ = o.fd_;
        serial_ = o.serial_;
        o.fd_ = -1;
    }
    return *this;
}

namespace {
std::atomic<FileCallObserver> g_fileCallObserver{nullptr};
std::atomic<uint64_t> g_writes{0};
}  // namespace

void SetFileCallObserver(FileCallObserver observer) { g_fileCallObserver = observer; }

// Counts a write before telling the observer. Calls that change a file without passing here must
// raise g_writes themselves, as SetSize does, or remembered sizes would outlive the change.
void ReportFileCall(FileCall call) {
    if (call == FileCall::Write) g_writes.fetch_add(1, std::memory_order_relaxed);
    if (FileCallObserver o = g_fileCallObserver.load()) o(call);
}

uint64_t FileWriteCount() { return g_writes.load(std::memory_order_relaxed); }

namespace {
std::atomic<uint64_t> g_fileSerials{0};

// The sizes a thread read last, of a few open files: each holds while no write was
// made in the process and for a few milliseconds (another process's write within
// them is as if it had come just after the read).
struct KnownSize {
    // A serial of 0 marks an empty slot; NewSerial starts at 1.
    uint64_t serial = 0, writes = 0;
    int64_t at = 0, size = 0;
};
constexpr int kKnownSizes = 4;
constexpr int64_t kSizeFreshNs = 20'000'000;
// Per thread, so the slots need no lock; the write count is what carries news of changes between
// threads.
thread_local KnownSize t_sizes[kKnownSizes];
thread_local int t_nextSize = 0;

// The coarse clock is cheap to read but advances in ticks of some milliseconds, which is enough
// for the freshness test. Being monotonic, it does not jump when the wall clock is set.
int64_t CoarseNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
}  // namespace

uint64_t File::NewSerial() { return g_fileSerials.fetch_add(1, std::memory_order_relaxed) + 1; }

// Drops the older entry of this file first, so a serial sits in at most one slot, then overwrites
// the slots in turn.
void File::Remember(int64_t size) const {
    for (KnownSize& k : t_sizes)
        if (k.serial == serial_) k.serial = 0;
    KnownSize& k = t_sizes[t_nextSize];
    t_nextSize = (t_nextSize + 1) % kKnownSizes;
    k.serial = serial_;
    k.writes = FileWriteCount();
    k.at = CoarseNow();
    k.size = size;
}

// Closes what was held before trying the new path, so a failed Open leaves the File closed.
// Success gives a fresh serial and remembers the size from the fstat done here, so a Size call
// soon after needs no system call.
bool File::Open(const std::string& path, OpenMode mode) {
    ReportFileCall(FileCall::Open);
    Close();
    int flags = O_CLOEXEC;
    switch (mode) {
        case OpenMode::Read: flags |= O_RDONLY; break;
        case OpenMode::ReadWrite: flags |= O_RDWR; break;
        case OpenMode::CreateAlways: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case OpenMode::OpenAlways: flags |= O_RDWR | O_CREAT; break;
    }
    // Opening never waits: a FIFO or device named as a file would block in open()
    // or give endless bytes, so an existing file must be a regular one.
    do {
        fd_ = ::open(path.c_str(), flags | O_NONBLOCK, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0) {
        struct stat st{};
        const bool stated = fstat(fd_, &st) == 0;
        if (!stated || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            // Set after close, which may change errno, so the caller sees the reason for the
            // refusal.
            errno = stated && S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
            return false;
        }
        // O_NONBLOCK stays: it has no effect on the reads and writes of a regular file.
        serial_ = NewSerial();
        Remember(static_cast<int64_t>(st.st_size));
    }
    return fd_ >= 0;
}

bool File::Close() {
    if (fd_ < 0) return false;
    int r = ::close(fd_);
    // The descriptor is given up even when close reports an error: Linux releases the number
    // anyway, and a second close could hit a file opened meanwhile by another thread.
    fd_ = -1;
    return r == 0;
}

// Both descriptors share one file position, so Read, Write or Seek on one moves the other; ReadAt
// and WriteAt are unaffected.
bool File::Duplicate(const File& other) {
    Close();
    if (other.fd_ < 0) return false;
    fd_ = ::fcntl(other.fd_, F_DUPFD_CLOEXEC, 0);
    serial_ = NewSerial();
    return fd_ >= 0;
}

int64_t File::Read(void* buf, int64_t n) {
    ReportFileCall(FileCall::Read);
    if (fd_ < 0 || n < 0) return -1;
    int64_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = ::read(fd_, p + done, static_cast<size_t>(n - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            // An error after some progress returns the bytes already transferred; -1 comes only
            // when nothing was. A caller must therefore compare the result with n. Write, ReadAt
            // and WriteAt do the same.
            return done ? done : -1;
        }
        // Zero means the end of the file, which gives a short count and no error.
        if (r == 0) break;
        done += r;
    }
    return done;
}

int64_t File::Write(const void* buf, int64_t n) {
    ReportFileCall(FileCall::Write);
    if (fd_ < 0 || n < 0) return -1;
    int64_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t r = ::write(fd_, p + done, static_cast<size_t>(n - done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return done ? done : -1;
        }
        done += r;
    }
    return done;
}

int64_t File::ReadAt(int64_t pos, void* buf, int64_t n) {
    ReportFileCall(FileCall::Read);
    if (fd_ < 0 || n < 0 || pos < 0) return -1;
    int64_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = ::pread(fd_, p + done, static_cast<size_t>(n - done), pos + done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return done ? done : -1;
        }
        if (r == 0) break;
        done += r;
    }
    return done;
}

int64_t File::WriteAt(int64_t pos, const void* buf, int64_t n) {
    ReportFileCall(FileCall::Write);
    if (fd_ < 0 || n < 0 || pos < 0) return -1;
    int64_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t r = ::pwrite(fd_, p + done, static_cast<size_t>(n - done), pos + done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return done ? done : -1;
        }
        done += r;
    }
    return done;
}

int64_t File::Seek(int64_t offset, SeekOrigin origin) {
    if (fd_ < 0) return -1;
    int wh = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), wh);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t File::Tell() const {
    if (fd_ < 0) return -1;
    off_t r = ::lseek(fd_, 0, SEEK_CUR);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

// Answers from this thread's memory when serial and write count both match and the entry is under
// 20 ms old; otherwise it asks fstat and remembers the result. A size read at 100 ms still serves
// at 115 ms, but not at 125 ms.
int64_t File::Size() const {
    if (fd_ < 0) return -1;
    const uint64_t writes = FileWriteCount();
    for (const KnownSize& k : t_sizes)
        if (k.serial == serial_ && k.writes == writes) {
            if (CoarseNow() - k.at < kSizeFreshNs) return k.size;
            break;
        }
    struct stat st{};
    if (fstat(fd_, &st) != 0) return -1;
    Remember(static_cast<int64_t>(st.st_size));
    return static_cast<int64_t>(st.st_size);
}

bool File::SetSize(int64_t size) {
    if (fd_ < 0 || size < 0) return false;
    // A size change counts as a write, so sizes remembered under the older count no longer match.
    g_writes.fetch_add(1, std::memory_order_relaxed);
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool File::Flush() {
    if (fd_ < 0) return false;
    // EINVAL means the file does not support syncing, which is taken as success.
    return ::fdatasync(fd_) == 0 || errno == EINVAL;
}

std::string ProgramFolder() {
    // The program's file stays where it started: its folder is looked up once.
    static const std::string folder = [] {
        char target[4096];
        const ssize_t n = ::readlink("/proc/self/exe", target, sizeof target);
        // readlink neither ends the text with a zero nor reports truncation, so a completely
        // filled buffer is treated as cut off.
        if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return std::string("./");
        std::string s(target, static_cast<size_t>(n));
        const size_t slash = s.find_last_of('/');
        // Keeps the slash: /opt/app/run becomes /opt/app/.
        s.resize(slash == std::string::npos ? 0 : slash + 1);
        if (s.empty()) s = "/";
        return s;
    }();
    return folder;
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool CreateDirectories(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // create_directories returns false for a folder that already exists, so the answer comes from
    // checking the result instead.
    return std::filesystem::is_directory(path, ec);
}

// O_APPEND places each write at the current end of the file, even when others append too. The
// result is also false when a write or the close fails, and part of the bytes may then already be
// in the file.
bool AppendToFile(const std::string& path, const std::string& bytes) {
    ReportFileCall(FileCall::Write);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t r = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<size_t>(r);
    }
    return ::close(fd) == 0 && done == bytes.size();
}

}  // namespace plat::os

namespace plat::os {

// Checks run from cheap to costly and the first problem found is returned. An open at the end is
// needed because stat succeeds on files the user may not read.
std::string InputFileProblem(const std::string& path, size_t maxBytes) {
    if (path.empty()) return "no file name";
    // The limit is exclusive: with maxBytes 32 a name of 31 bytes passes and one of 32 fails. Zero
    // turns the check off.
    if (maxBytes && path.size() >= maxBytes)
        return "name too long (" + std::to_string(path.size()) + " bytes, at most " + std::to_string(maxBytes - 1) + ")";
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENAMETOOLONG) return "name too long";
        if (errno == EACCES) return "not readable (permission denied)";
        if (errno == ENOENT || errno == ENOTDIR) return "no such file";
        return std::string("cannot be examined: ") + std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    // O_NONBLOCK keeps this from waiting if the path has become a FIFO since the stat.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? "not readable (permission denied)" : std::string("not readable: ") + std::strerror(errno);
    ::close(fd);
    return "";
}

}  // namespace plat::os
