// System facts over uname and sysinfo.
#include "platform/os/system/System.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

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

}  // namespace plat::os
