// System facts over uname and sysinfo.
#include "platform/os/System.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdio>

namespace plat::os {

// Asks the kernel for its name, release and memory figures; a failed call leaves the defaults or
// gives 0.
SystemVersion GetSystemVersion() {
    SystemVersion v;
    utsname u{};
    if (uname(&u) == 0) {
        v.name = u.sysname;
        // Parsing stops at the first mismatch: "5.15.0-91" gives 5, 15, 0, and unmatched parts
        // stay 0.
        std::sscanf(u.release, "%d.%d.%d", &v.major, &v.minor, &v.build);
    }
    return v;
}

int64_t FreeVirtualMemory() {
    struct sysinfo si{};
    if (sysinfo(&si) != 0) return 0;
    // The counts are in units of mem_unit bytes.
    return (static_cast<int64_t>(si.freeram) + static_cast<int64_t>(si.freeswap)) * si.mem_unit;
}

int64_t TotalPhysicalMemory() {
    struct sysinfo si{};
    if (sysinfo(&si) != 0) return 0;
    return static_cast<int64_t>(si.totalram) * si.mem_unit;
}

}  // namespace plat::os
