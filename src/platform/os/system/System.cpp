// System facts over uname and sysinfo.
#include "platform/os/system/System.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat::os {

SystemVersion GetSystemVersion() {
    SystemVersion v;
    utsname u{};
    if (uname(&u) == 0) {
        v.name = u.sysname;
        std::sscanf(u.release, "%d.%d.%d", &v.major, &v.minor, &v.build);
    }
    return v;
}

int64_t FreeVirtualMemory() {
    struct sysinfo si{};
    if (sysinfo(&si) != 0) return 0;
    return (static_cast<int64_t>(si.freeram) + static_cast<int64_t>(si.freeswap)) * si.mem_unit;
}

int64_t TotalPhysicalMemory() {
    struct sysinfo si{};
    if (sysinfo(&si) != 0) return 0;
    return static_cast<int64_t>(si.totalram) * si.mem_unit;
}

int64_t RaiseOpenFileLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return -1;
    if (r.rlim_cur < r.rlim_max) {
        rlimit raised = r;
        raised.rlim_cur = r.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
    }
    return r.rlim_cur == RLIM_INFINITY ? INT64_MAX : static_cast<int64_t>(r.rlim_cur);
}

std::string OpenFileLimitText() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return "the limit of open files (RLIMIT_NOFILE) cannot be read";
    auto count = [](rlim_t v) { return v == RLIM_INFINITY ? std::string("unlimited") : std::to_string(static_cast<uint64_t>(v)); };
    std::string text = "the limit of open files (RLIMIT_NOFILE, ulimit -n) is " + count(r.rlim_cur) + ", its hard limit " +
                       count(r.rlim_max);
    // Counted without a descriptor of its own: where the limit stops the program none is left.
    if (r.rlim_cur != RLIM_INFINITY && r.rlim_cur <= (1u << 20)) {
        int64_t open = 0;
        for (rlim_t fd = 0; fd < r.rlim_cur; ++fd)
            if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
        text += "; " + std::to_string(open) + " files are open";
    }
    return text;
}

std::string OpenFileLimitSentence() {
    std::string text = OpenFileLimitText();
    if (!text.empty()) text[0] = 'T';
    return text;
}

// Copies of the process over fork(), waited for with waitpid(). Each copy holds the
// writing end of a pipe of its own: it writes a byte now and then as it gets on, and
// the pipe closes when the copy ends, however it ends.

namespace {

struct ProcessCopyPipe {
    pid_t id;
    int fd;  // the reading end, in the process
};
std::vector<ProcessCopyPipe> g_copyPipes;
int g_progressFd = -1;  // in a copy: the writing end of its pipe

int TakeCopyPipe(int64_t id) {
    for (size_t i = 0; i < g_copyPipes.size(); ++i)
        if (g_copyPipes[i].id == static_cast<pid_t>(id)) {
            const int fd = g_copyPipes[i].fd;
            g_copyPipes.erase(g_copyPipes.begin() + static_cast<std::ptrdiff_t>(i));
            return fd;
        }
    return -1;
}

bool ReapCopy(pid_t id) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(id, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == id && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// A thread that has ended (joined, even) stays listed for a moment while the system
// tears it down, running no code of the program any more: the threads marked as
// exiting (or dead) do not count.
int ThreadsOfProcess() {
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return 0;
    int n = 0;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char path[300], stat[512];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/stat", e->d_name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;  // gone already
        const ssize_t got = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (got <= 0) continue;
        stat[got] = 0;
        // "tid (name) state ppid pgrp session tty tpgid flags ...": the name may hold
        // anything but ends at the last ')'.
        const char* close = std::strrchr(stat, ')');
        char state = '?';
        unsigned long flags = 0;
        constexpr unsigned long kExiting = 0x4;  // the kernel's PF_EXITING
        if (!close || std::sscanf(close + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) {
            ++n;  // unreadable: counted, to be safe
            continue;
        }
        if (state != 'Z' && state != 'X' && state != 'x' && !(flags & kExiting)) ++n;
    }
    ::closedir(d);
    return n;
}

int64_t StartProcessCopy() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    const pid_t parent = ::getpid();
    const pid_t id = ::fork();
    if (id < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return -1;
    }
    if (id == 0) {
        // A copy left behind by a process that ended (killed, say) would write on
        // into a file nobody completes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        // The pipes of the copies made before belong to the process.
        for (const ProcessCopyPipe& p : g_copyPipes) ::close(p.fd);
        g_copyPipes.clear();
        ::close(ends[0]);
        // A process that reads late never holds the copy up.
        ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
        g_progressFd = ends[1];
        return 0;
    }
    ::close(ends[1]);
    g_copyPipes.push_back({id, ends[0]});
    return id;
}

SharedCount::SharedCount() {
    static_assert(std::atomic<int64_t>::is_always_lock_free, "the count is shared between processes");
    void* page = ::mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return;
    page_ = page;
    new (page_) std::atomic<int64_t>(0);
}

SharedCount::~SharedCount() {
    if (page_) ::munmap(page_, sizeof(std::atomic<int64_t>));
}

int64_t SharedCount::Take() {
    return page_ ? static_cast<std::atomic<int64_t>*>(page_)->fetch_add(1, std::memory_order_relaxed) : -1;
}

void NoteProcessCopyProgress() {
    if (g_progressFd < 0) return;
    const char sign = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_progressFd, &sign, 1);  // a full pipe has signs enough
}

void EndProcessCopy(int status) { ::_exit(status); }

bool WaitForProcessCopies(const std::vector<int64_t>& ids, int64_t quiet) {
    using Clock = std::chrono::steady_clock;
    struct Waited {
        pid_t id;
        int fd;
        Clock::time_point heard;
    };
    std::vector<Waited> open;
    bool ok = true;
    for (int64_t id : ids) {
        const int fd = TakeCopyPipe(id);
        if (id <= 0) ok = false;
        else if (fd < 0) ok = ReapCopy(static_cast<pid_t>(id)) && ok;
        else open.push_back({static_cast<pid_t>(id), fd, Clock::now()});
    }
    auto endAll = [&] {
        for (const Waited& w : open) {
            ::kill(w.id, SIGKILL);
            ::close(w.fd);
            ReapCopy(w.id);
        }
        open.clear();
    };
    while (ok && !open.empty()) {
        const Clock::time_point now = Clock::now();
        Clock::time_point due = open.front().heard;
        for (const Waited& w : open) due = std::min(due, w.heard);
        const int64_t left =
            quiet - std::chrono::duration_cast<std::chrono::milliseconds>(now - due).count();
        if (left < 0) {  // a copy that gives no sign of getting on is held up for good
            ok = false;
            break;
        }
        std::vector<pollfd> fds;
        for (const Waited& w : open) fds.push_back({w.fd, POLLIN, 0});
        const int r = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left + 1, INT32_MAX)));
        if (r < 0 && errno != EINTR) {
            ok = false;
            break;
        }
        for (size_t i = fds.size(); i-- > 0;) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char signs[256];
            const ssize_t n = ::read(fds[i].fd, signs, sizeof signs);
            if (n > 0) {
                open[i].heard = Clock::now();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The pipe closed: the copy has ended.
            ::close(open[i].fd);
            ok = ReapCopy(open[i].id) && ok;
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    endAll();
    return ok;
}

void StopProcessCopy(int64_t id) {
    if (id <= 0) return;
    ::kill(static_cast<pid_t>(id), SIGKILL);
    const int fd = TakeCopyPipe(id);
    if (fd >= 0) ::close(fd);
    ReapCopy(static_cast<pid_t>(id));
}

}  // namespace plat::os
