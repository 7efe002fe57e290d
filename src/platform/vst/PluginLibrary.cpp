// Plug-in libraries (see PluginLibrary.h).
#include "platform/vst/PluginLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"

namespace plat::vst {

void* OpenPluginLibrary(const std::string& path, std::string* error) {
    void* library = nullptr;
    plat::os::OnLocalPath(path, [&](const std::string& local) {
        library = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            if (error) {
                const char* why = dlerror();
                *error = why ? why : "cannot be loaded";
            }
            struct stat st {};
            if (::stat(local.c_str(), &st) != 0) return false;  // look again without regard to case
            errno = EACCES;
            return false;
        }
        return true;
    });
    return library;
}

void ClosePluginLibrary(void* library) {
    if (library) dlclose(library);
}

::vst::EntryProc FindPluginEntry(void* library) {
    if (!library) return nullptr;
    for (const char* name : {"VSTPluginMain", "main"})
        if (void* p = dlsym(library, name)) return reinterpret_cast<::vst::EntryProc>(p);
    return nullptr;
}

void* FindLibraryExport(void* library, const char* name) { return library && name ? dlsym(library, name) : nullptr; }

// ---------------------------------------------------------------------------
// Guarded calls: a fault signal raised while a guarded call of this thread runs jumps
// back to it; any other fault goes to the handler that was there before.

namespace {
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct PluginFrame {
    sigjmp_buf jump;
    PluginFrame* outer = nullptr;
};
thread_local PluginFrame* t_pluginFrame = nullptr;
struct sigaction g_before[NSIG];
std::mutex g_handlersLock;

void PluginFaultHandler(int sig, siginfo_t* info, void* context) {
    if (PluginFrame* f = t_pluginFrame) {
        t_pluginFrame = f->outer;
        siglongjmp(f->jump, 1);
    }
    const struct sigaction& before = g_before[sig];
    if (before.sa_flags & SA_SIGINFO) {
        if (before.sa_sigaction) before.sa_sigaction(sig, info, context);
        return;
    }
    if (before.sa_handler == SIG_IGN) return;
    if (before.sa_handler == SIG_DFL) {
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    before.sa_handler(sig);
}

// Installs the handler in front of whatever handles a fault now; a library that put
// its own handler in front of ours (some plug-ins do when they load) is put behind
// it again at the next guarded call.
bool HandlerInFront(int sig) {
    struct sigaction now {};
    return sigaction(sig, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == PluginFaultHandler;
}

void InstallPluginFaultHandlers() {
    if (HandlerInFront(SIGSEGV)) return;
    std::lock_guard<std::mutex> lock(g_handlersLock);
    for (int sig : kFaultSignals) {
        if (HandlerInFront(sig)) continue;
        struct sigaction sa {};
        sa.sa_sigaction = PluginFaultHandler;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, &g_before[sig]);
    }
}
}  // namespace

bool GuardedPluginCall(void (*fn)(void*), void* arg) {
    // The handler is checked on a thread's first call and every 256th after it: the
    // check is a system call, and the render path makes many guarded calls a block.
    thread_local uint32_t calls = 0;
    if ((calls++ & 255u) == 0) InstallPluginFaultHandlers();
    PluginFrame frame;
    frame.outer = t_pluginFrame;
    // The handler runs with the signal unblocked (SA_NODEFER): the mask needs no saving.
    if (sigsetjmp(frame.jump, 0)) return false;  // back from a fault; the handler restored the frame
    t_pluginFrame = &frame;
    bool ok = true;
    try {
        fn(arg);
    } catch (...) {
        ok = false;
    }
    t_pluginFrame = frame.outer;
    return ok;
}

// ---------------------------------------------------------------------------
// Child processes

namespace {

// The name the running program was started by, where it probes in its own executable.
std::string g_selfProbeName;
std::mutex g_selfProbeLock;

std::string SelfProbeName() {
    std::lock_guard<std::mutex> lock(g_selfProbeLock);
    return g_selfProbeName;
}

// The probe program beside the running one, or "" where there is none to run.
std::string ProbeProgramPath() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string path(self, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    path.resize(slash + 1);
    path += kProbeProgramName;
    return access(path.c_str(), X_OK) == 0 ? path : "";
}

// Starts `program` under the name `argv0` with `args`, its output going to `out`
// (stdin from /dev/null, stderr shared); with `request` >= 0 that descriptor becomes
// descriptor 3 of the probe and kHandOffVariable names it. 0 where it cannot be started.
pid_t StartProbe(const std::string& program, const std::string& argv0, const std::vector<std::string>& args,
                 int out, int request = -1) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(argv0.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return 0;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, kHandOffVariable, std::strlen(kHandOffVariable)) != 0) env.push_back(*e);
    // The variable goes last, so that its bytes, cleared by the probe, end the block.
    std::string handOff = std::string(kHandOffVariable) + "=3";
    if (request >= 0) {
        posix_spawn_file_actions_adddup2(&actions, request, 3);
        env.push_back(handOff.data());
    }
    env.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs `work` in a copy of this process, its text written to `out`.
pid_t StartCopy(const std::function<std::string()>& work, int in, int out) {
    const pid_t pid = fork();
    if (pid != 0) return pid < 0 ? 0 : pid;
    close(in);
    std::string text;
    try {
        text = work();
    } catch (...) {
        text.clear();
    }
    const char* p = text.data();
    size_t n = text.size();
    while (n > 0) {
        const ssize_t w = write(out, p, n);
        if (w <= 0) break;
        p += w;
        n -= static_cast<size_t>(w);
    }
    _exit(0);
}

}  // namespace

std::string TakeProbeHandOff() {
    const char* value = std::getenv(kHandOffVariable);
    if (!value) return {};
    const int fd = std::atoi(value);
    std::string words;
    if (fd > 2) {
        char buf[256];
        for (ssize_t got; words.size() < 1024 && (got = read(fd, buf, sizeof buf)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            words.append(buf, static_cast<size_t>(got));
        }
        close(fd);
    }
    // The variable leaves the environment, and its bytes the block the process began
    // with (which /proc/self/environ shows).
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, kHandOffVariable, std::strlen(kHandOffVariable)) == 0 &&
            (*e)[std::strlen(kHandOffVariable)] == '=') {
            char* bytes = *e;
            unsetenv(kHandOffVariable);
            std::memset(bytes, 0, std::strlen(bytes));
            break;
        }
    const std::string head = std::string(kHandOffWords) + "\n";
    if (words.compare(0, head.size(), head) != 0) return {};
    std::string kind = words.substr(head.size());
    if (!kind.empty() && kind.back() == '\n') kind.pop_back();
    return kind;
}

void ProbeInThisExecutable(const char* argv0) {
    std::lock_guard<std::mutex> lock(g_selfProbeLock);
    g_selfProbeName = argv0 && *argv0 ? argv0 : "/proc/self/exe";
}

bool RunInChildProcess(const std::vector<std::string>& probeArgs, const std::function<std::string()>& work,
                       std::string* result, int timeoutMs, bool* timedOutOut) {
    if (timedOutOut) *timedOutOut = false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t pid = 0;
    if (const std::string self = SelfProbeName(); !self.empty()) {
        // The program's own executable (the same file even where it was replaced on
        // disk since), started by the program's own name: the library meets the same
        // executable, the same libraries and the same start as in the program.
        // Its command line is a direct open's (the name and the library's path as this
        // machine writes it): the kind comes through a pipe it reads and closes before the library is loaded.
        int req[2];
        if (probeArgs.size() == 2 && pipe2(req, O_CLOEXEC) == 0) {
            const std::string words = std::string(kHandOffWords) + "\n" + probeArgs[0] + "\n";
            const bool written = write(req[1], words.data(), words.size()) == static_cast<ssize_t>(words.size());
            close(req[1]);
            // Above the numbers the probe's own descriptors take, so that the move to 3 is a copy.
            const int high = fcntl(req[0], F_DUPFD_CLOEXEC, 10);
            close(req[0]);
            if (written && high >= 0) pid = StartProbe("/proc/self/exe", self, {plat::os::ToLocalPath(probeArgs[1])}, fds[1], high);
            if (high >= 0) close(high);
        }
    } else if (const std::string probe = ProbeProgramPath(); !probe.empty()) {
        pid = StartProbe(probe, probe, probeArgs, fds[1]);
    } else {
        pid = StartCopy(work, fds[0], fds[1]);
    }
    close(fds[1]);
    if (pid == 0) {
        close(fds[0]);
        return false;
    }
    std::string text;
    const uint32_t start = plat::os::GetTickCount();
    bool timedOut = false;
    for (;;) {
        const int32_t left = timeoutMs - static_cast<int32_t>(plat::os::GetTickCount() - start);
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        const int r = poll(&pfd, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            timedOut = true;
            break;
        }
        char buf[4096];
        const ssize_t got = read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buf, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (timedOut) kill(pid, SIGKILL);
    if (timedOutOut) *timedOutOut = timedOut;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return false;
    if (result) *result = std::move(text);
    return true;
}

// ---------------------------------------------------------------------------
// Files the user opens

namespace {
thread_local std::vector<std::string> t_userFiles;

// One name for a file: its resolved local path (the path as given where it does not resolve).
std::string SameFileName(const std::string& windowsPath) {
    const std::string local = plat::os::ToLocalPath(windowsPath);
    char resolved[PATH_MAX];
    return ::realpath(local.c_str(), resolved) ? std::string(resolved) : local;
}
}  // namespace

UserOpensFiles::UserOpensFiles(const std::string& path) : UserOpensFiles(std::vector<std::string>{path}) {}

UserOpensFiles::UserOpensFiles(const std::vector<std::string>& paths) {
    for (const std::string& p : paths)
        if (!p.empty()) {
            t_userFiles.push_back(SameFileName(p));
            ++added_;
        }
}

UserOpensFiles::~UserOpensFiles() { t_userFiles.resize(t_userFiles.size() - added_); }

bool UserOpensFile(const std::string& path) {
    if (t_userFiles.empty() || path.empty()) return false;
    const std::string name = SameFileName(path);
    for (const std::string& f : t_userFiles)
        if (f == name) return true;
    return false;
}

}  // namespace plat::vst
