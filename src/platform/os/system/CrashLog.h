// Appending text to the program's crash log ("Crash.log" next to the program).
#pragma once

#include <string>

namespace plat::os {

// The crash log's path; tests and sandboxed runs may move it.
std::string CrashLogPath();
void SetCrashLogPath(const std::string& path);  // "" restores the default

// Appends bytes to the crash log; false when it cannot be opened. Serialised
// between threads.
bool AppendCrashLog(const std::string& bytes);

}  // namespace plat::os
