// Facts about the machine: system version and free memory; the process's limit of
// open files; copies of the process that each do a part of its work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// The limit of open files in words, for a message where it stops the program: "the
// limit of open files (RLIMIT_NOFILE, ulimit -n) is 256, its hard limit 256; 256 files
// are open".
std::string OpenFileLimitText();
// The same as the start of a sentence ("The limit ...").
std::string OpenFileLimitSentence();

// Copies of the running process that each do a part of its work: a copy starts as
// the process stands at the call (only the calling thread runs in it, on a copy of
// the memory; the open files are shared) and ends when its part is done, without
// the exit work of the process. A lock another thread held at the copy stays held
// in it for ever: copies are made only while the process runs on one thread.

// The threads the process runs now (0 when the system does not say).
int ThreadsOfProcess();

// Makes a copy: returns 0 in the copy, the copy's id in the process, -1 when none
// could be made. A copy whose process ends is ended too.
int64_t StartProcessCopy();

// In a copy: tells the process it is still getting on with its part (cheap; a call
// the process has not read yet is not repeated). Does nothing in the process.
void NoteProcessCopyProgress();

// Ends the copy with `status` (0: its part is done), running no exit handlers and no
// destructors of static objects (they belong to the process).
[[noreturn]] void EndProcessCopy(int status);

// Waits, asleep, until the copies end; true when all ended with status 0. A copy
// that ends otherwise (failed, killed) or gives no sign of progress for `quiet`
// milliseconds fails the wait: it is ended, and so are the others.
bool WaitForProcessCopies(const std::vector<int64_t>& ids, int64_t quiet);

// Ends the copy at once (its part is not wanted any more) and waits until it has.
void StopProcessCopy(int64_t id);

// A count shared by the process and the copies it makes after the count is made:
// each Take() answers the next number (0, 1, 2, ...), whichever of them asks, so
// that they share out pieces of work as each comes free.
class SharedCount {
public:
    SharedCount();
    ~SharedCount();
    SharedCount(const SharedCount&) = delete;
    SharedCount& operator=(const SharedCount&) = delete;
    bool Valid() const { return page_ != nullptr; }
    int64_t Take();  // -1 when the count could not be made

private:
    void* page_ = nullptr;
};

}  // namespace plat::os
