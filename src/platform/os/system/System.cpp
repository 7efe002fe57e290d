// System facts over uname and sysinfo.
#include "platform/os/system/System.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>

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

// Copies of the process over fork(), waited for with waitpid().

int64_t StartProcessCopy() {
    const pid_t parent = ::getpid();
    const pid_t id = ::fork();
    if (id < 0) return -1;
    if (id == 0) {
        // A copy left behind by a process that ended (killed, say) would write on
        // into a file nobody completes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        return 0;
    }
    return id;
}

void EndProcessCopy(int status) { ::_exit(status); }

bool WaitForProcessCopy(int64_t id) {
    if (id <= 0) return false;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(static_cast<pid_t>(id), &status, 0);
    } while (r < 0 && errno == EINTR);
    return r == static_cast<pid_t>(id) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void StopProcessCopy(int64_t id) {
    if (id <= 0) return;
    ::kill(static_cast<pid_t>(id), SIGKILL);
    WaitForProcessCopy(id);
}

}  // namespace plat::os
