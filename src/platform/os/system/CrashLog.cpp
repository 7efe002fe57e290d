// The crash log file: one process-wide path, appends serialised by a mutex.
#include "platform/os/system/CrashLog.h"

#include <mutex>

#include "platform/os/files/File.h"

namespace plat::os {

namespace {
std::mutex g_mutex;
std::string g_path;
}  // namespace

std::string CrashLogPath() {
    std::lock_guard<std::mutex> lk(g_mutex);
    return g_path.empty() ? ProgramFolder() + "Crash.log" : g_path;
}

void SetCrashLogPath(const std::string& path) {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_path = path;
}

bool AppendCrashLog(const std::string& bytes) {
    std::lock_guard<std::mutex> lk(g_mutex);
    return AppendToFile(g_path.empty() ? ProgramFolder() + "Crash.log" : g_path, bytes);
}

}  // namespace plat::os
