// The document opener and the cursor clip.
#include "platform/win/backend/Shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <vector>

// Passed to posix_spawnp in both places, so children start with this process's environment.
extern char** environ;

namespace plat::win {
namespace {
// Guards gOpener and gChildren.
std::mutex gLock;
std::string gOpener;
std::vector<pid_t> gChildren;
bool gClipped = false;
RECT gClip{};
}  // namespace

bool ShellOpen(const std::string& target) {
    std::string program;
    {
        // The name is copied so that the lock is not held while spawning, and a concurrent
        // SetShellOpenProgram cannot change the string argv points into.
        std::lock_guard<std::mutex> lock(gLock);
        program = gOpener.empty() ? "xdg-open" : gOpener;
    }
    std::vector<char*> argv{program.data(), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    std::lock_guard<std::mutex> lock(gLock);
    // Openers that have ended are reaped here, so none lingers as a zombie.
    for (auto it = gChildren.begin(); it != gChildren.end();) {
        int status = 0;
        // With WNOHANG, waitpid returns 0 for a child still running, which therefore stays in the
        // list.
        if (waitpid(*it, &status, WNOHANG) == *it) it = gChildren.erase(it);
        else ++it;
    }
    gChildren.push_back(pid);
    return true;
}

int SpawnProgram(const std::vector<std::string>& args) {
    // Without this check an empty list would put a null pointer in argv[0].
    if (args.empty() || args[0].empty()) return ENOENT;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (err != 0) return err;
    std::lock_guard<std::mutex> lock(gLock);
    // Shares the openers' list, so the next successful ShellOpen reaps this child if it has ended,
    // and WaitForShellOpeners waits for it too.
    gChildren.push_back(pid);
    return 0;
}

void SetShellOpenProgram(const std::string& program) {
    std::lock_guard<std::mutex> lock(gLock);
    gOpener = program;
}

void WaitForShellOpeners() {
    std::vector<pid_t> children;
    {
        std::lock_guard<std::mutex> lock(gLock);
        // Taking the whole list first lets the blocking waits run without the lock.
        children.swap(gChildren);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

bool ClipCursor(const RECT* screen) {
    gClipped = screen != nullptr;
    if (screen) gClip = *screen;
    return true;
}

bool GetClipCursor(RECT* out) {
    if (out && gClipped) *out = gClip;
    return gClipped;
}

}  // namespace plat::win
