// Facts about the machine: system version and free memory; the process's limit of
// open files; copies of the process that each do a part of its work.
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

// Copies of the running process that each do a part of its work: a copy starts as
// the process stands at the call (only the calling thread runs in it, on a copy of
// the memory; the open files are shared) and ends when its part is done, without
// the exit work of the process.

// Makes a copy: returns 0 in the copy, the copy's id in the process, -1 when none
// could be made. A copy whose process ends is ended too.
int64_t StartProcessCopy();

// Ends the copy with `status` (0: its part is done), running no exit handlers and no
// destructors of static objects (they belong to the process).
[[noreturn]] void EndProcessCopy(int status);

// Waits, asleep, until the copy ends; true when it ended with status 0.
bool WaitForProcessCopy(int64_t id);

// Ends the copy at once (its part is not wanted any more) and waits until it has.
void StopProcessCopy(int64_t id);

}  // namespace plat::os
