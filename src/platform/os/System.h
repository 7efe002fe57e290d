// Facts about the machine: system version and free memory.
#pragma once

#include <cstdint>
#include <string>

namespace plat::os {

struct SystemVersion {
    std::string name;  // e.g. "Linux"
    int major = 0, minor = 0, build = 0;
};
SystemVersion GetSystemVersion();

// Free virtual memory (RAM and swap) in bytes.
int64_t FreeVirtualMemory();
// Installed physical memory in bytes (0 when unknown).
int64_t TotalPhysicalMemory();

}  // namespace plat::os
