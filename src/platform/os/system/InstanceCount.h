// Running copies of the program counted through a per-user lock file: each copy
// holds a write lock on one byte of the file while it runs; the system drops the
// lock when the process ends, however it ends.
#pragma once

#include <cstdint>
#include <string>

namespace plat::os {

// Takes one slot of the lock file at `path` (made when missing) for this process
// and returns how many slots are held by running processes, this one included;
// 0 when the file cannot be opened. A second call keeps the slot already taken.
int32_t TakeInstanceSlot(const std::string& path);
// How many slots of the file are held by other processes (0 when none or no file).
int32_t CountOtherInstances(const std::string& path);
// Gives the slot back (program exit and tests).
void ReleaseInstanceSlot();

}  // namespace plat::os
