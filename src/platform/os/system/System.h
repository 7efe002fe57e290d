// Facts about the machine: system version and free memory; the process's limit of
// open files.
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

// Raises the process's soft limit of open file descriptors to its hard limit (a
// project of many tracks keeps a few files open a track); the limit now in force.
int64_t RaiseOpenFileLimit();

}  // namespace plat::os
