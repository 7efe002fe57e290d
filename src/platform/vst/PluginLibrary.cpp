// Plug-in libraries (see PluginLibrary.h).
#include "platform/vst/PluginLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// How the running program was started, where it probes in its own executable: the
// name it was started by ("" where it does not), its options, the signal mask and the
// signals it was started ignoring. The probe starts with the same.
struct ProgramStart {
    std::string name;
    std::vector<std::string> options;
    sigset_t mask{};
    std::vector<int> ignored;
};
ProgramStart g_start;
std::mutex g_selfProbeLock;

ProgramStart StartOfProgram() {
    std::lock_guard<std::mutex> lock(g_selfProbeLock);
    return g_start;
}

// The process groups of the probes under way: no child of the program, a probe would
// outlive a program that ends while it waits for it (a termination request, an exit),
// so the program's exit ends them.
// The list outlives the exit (a thread may still note its probe's end then).
struct LiveProbes {
    std::mutex lock;
    std::vector<pid_t> groups;
};
LiveProbes& TheLiveProbes() {
    static LiveProbes* live = new LiveProbes;
    return *live;
}

void EndLiveProbes() {
    LiveProbes& l = TheLiveProbes();
    std::lock_guard<std::mutex> lock(l.lock);
    for (pid_t group : l.groups) kill(-group, SIGKILL);
    l.groups.clear();
}

void NoteLiveProbe(pid_t group, bool live) {
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(EndLiveProbes); });
    LiveProbes& l = TheLiveProbes();
    std::lock_guard<std::mutex> lock(l.lock);
    if (live)
        l.groups.push_back(group);
    else
        l.groups.erase(std::remove(l.groups.begin(), l.groups.end(), group), l.groups.end());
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

// What the probe's process is made of, all of it ready before the first fork (a copy
// of a process with several threads may only make system calls until it runs a program).
struct ProbeLaunch {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* env = nullptr;
    int out = -1, request = -1, go = -1, goWrite = -1;
    const sigset_t* mask = nullptr;
    const std::vector<int>* ignored = nullptr;
};

// The probe's side of the fork: it waits until the program has reaped the process
// between them (so that the probe's parent is the system's, never the program), then
// takes its descriptors (the output at 1, the request at 3; stdin and stderr are the
// program's), the program's start-up signal state, and runs the program.
[[noreturn]] void RunProbeProcess(const ProbeLaunch& l) {
    close(l.goWrite);
    char go = 0;
    ssize_t got;
    while ((got = read(l.go, &go, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1 || go != 'g') _exit(127);
    if (dup2(l.out, 1) < 0) _exit(127);
    if (l.request >= 0 && dup2(l.request, 3) < 0) _exit(127);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        for (int i : *l.ignored)
            if (i == sig) sa.sa_handler = SIG_IGN;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    sigprocmask(SIG_SETMASK, l.mask, nullptr);
    execve(l.program, l.argv, l.env);
    _exit(127);
}

// Starts `program` with `argv` (its first the name it is started by), its output going
// to `out`; with `request` >= 0 that descriptor becomes descriptor 3 of the probe and
// kHandOffVariable names it. A process started for the purpose starts the probe in a
// process group of its own and ends at once: the probe is the system's child, not the
// program's (a library that looks at its parent finds no program there), and the
// program reaps the one between. The probe's process group (the one between's id), or
// 0 where it cannot be started.
pid_t StartProbe(const std::string& program, const std::vector<std::string>& args, int out, const ProgramStart& start,
                 int request = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, kHandOffVariable, std::strlen(kHandOffVariable)) != 0) env.push_back(*e);
    // The variable goes last, so that its bytes, cleared by the probe, end the block.
    std::string handOff = std::string(kHandOffVariable) + "=3";
    if (request >= 0) env.push_back(handOff.data());
    env.push_back(nullptr);
    // The word to go comes through a socket: sent without a signal where the probe is gone.
    int go[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) != 0) return 0;
    ProbeLaunch l;
    l.program = program.c_str();
    l.argv = argv.data();
    l.env = env.data();
    l.out = out;
    l.request = request;
    l.go = go[0];
    l.goWrite = go[1];
    l.mask = &start.mask;
    l.ignored = &start.ignored;
    const pid_t between = fork();
    if (between == 0) {
        setpgid(0, 0);
        const pid_t probe = fork();
        if (probe == 0) RunProbeProcess(l);
        _exit(probe > 0 ? 0 : 1);
    }
    close(go[0]);
    int status = 0;
    bool started = between > 0;
    if (started) {
        while (waitpid(between, &status, 0) < 0)
            if (errno != EINTR) {
                started = false;
                break;
            }
        started = started && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Without the word the probe ends before it runs anything.
    if (started && send(go[1], "g", 1, MSG_NOSIGNAL) != 1) started = false;
    close(go[1]);
    if (!started && between > 0) kill(-between, SIGKILL);
    return started ? between : 0;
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

std::string TakeProbeHandOff(const char* argv0) {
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
    // The process is named as the program is, after the name it was started by (the
    // system names it after the file it ran, /proc/self/exe).
    if (argv0 && *argv0) {
        const char* slash = std::strrchr(argv0, '/');
        prctl(PR_SET_NAME, slash ? slash + 1 : argv0, 0, 0, 0);
    }
    return kind;
}

void ProbeInThisExecutable(int argc, char** argv) {
    ProgramStart start;
    start.name = argc > 0 && argv[0] && *argv[0] ? argv[0] : "/proc/self/exe";
    for (int i = 1; i < argc && argv[i] && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strncmp(argv[i], "--", 2) == 0) start.options.push_back(argv[i]);
    sigprocmask(SIG_SETMASK, nullptr, &start.mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)
            start.ignored.push_back(sig);
    }
    std::lock_guard<std::mutex> lock(g_selfProbeLock);
    g_start = std::move(start);
}

bool RunInChildProcess(const std::vector<std::string>& probeArgs, const std::function<std::string()>& work,
                       std::string* result, int timeoutMs, bool* timedOutOut) {
    if (timedOutOut) *timedOutOut = false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // A probe is the process group it was started in; a copy of this process is a child.
    pid_t probeGroup = 0, copy = 0;
    const ProgramStart start = StartOfProgram();
    if (!start.name.empty()) {
        // The program's own executable (the same file even where it was replaced on
        // disk since), started by the program's own name with its options: the library
        // meets the same executable, the same libraries and the same start as in the
        // program. Its command line is a direct open's (the name, the options and the
        // library's path as this machine writes it): the kind comes through a pipe it
        // reads and closes before the library is loaded.
        int req[2];
        if (probeArgs.size() == 2 && pipe2(req, O_CLOEXEC) == 0) {
            const std::string words = std::string(kHandOffWords) + "\n" + probeArgs[0] + "\n";
            const bool written = write(req[1], words.data(), words.size()) == static_cast<ssize_t>(words.size());
            close(req[1]);
            // Above the numbers the probe's own descriptors take, so that the move to 3 is a copy.
            const int high = fcntl(req[0], F_DUPFD_CLOEXEC, 10);
            close(req[0]);
            std::vector<std::string> args{start.name};
            args.insert(args.end(), start.options.begin(), start.options.end());
            args.push_back(plat::os::ToLocalPath(probeArgs[1]));
            if (written && high >= 0) probeGroup = StartProbe("/proc/self/exe", args, fds[1], start, high);
            if (high >= 0) close(high);
        }
    } else if (const std::string probe = ProbeProgramPath(); !probe.empty()) {
        std::vector<std::string> args{probe};
        args.insert(args.end(), probeArgs.begin(), probeArgs.end());
        probeGroup = StartProbe(probe, args, fds[1], start);
    } else {
        copy = StartCopy(work, fds[0], fds[1]);
    }
    close(fds[1]);
    if (probeGroup != 0) NoteLiveProbe(probeGroup, true);
    if (probeGroup == 0 && copy == 0) {
        close(fds[0]);
        return false;
    }
    std::string text;
    const uint32_t begun = plat::os::GetTickCount();
    bool timedOut = false;
    for (;;) {
        const int32_t left = timeoutMs - static_cast<int32_t>(plat::os::GetTickCount() - begun);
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
    if (timedOutOut) *timedOutOut = timedOut;
    bool ended = true;
    if (probeGroup != 0) {
        // The probe, and whatever the library started beside it, end at the timeout;
        // the system reaps them. Its answer is all that it printed: it prints it whole
        // at its end, and one that died before prints none.
        if (timedOut) kill(-probeGroup, SIGKILL);
        NoteLiveProbe(probeGroup, false);
    } else {
        if (timedOut) kill(copy, SIGKILL);
        int status = 0;
        while (waitpid(copy, &status, 0) < 0 && errno == EINTR) {
        }
        ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (timedOut || !ended || text.empty()) return false;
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
