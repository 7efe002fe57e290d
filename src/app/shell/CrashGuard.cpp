// The crash guard, the crash report and the "Crash Guard" dialog.
//
// The report is written with fixed buffers and plain file calls, never through the
// heap, because it also runs inside the signal handler of a crashed thread. The
// handlers run on an alternate signal stack so that a stack overflow still reports.
#include "app/shell/CrashGuard.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cpuid.h>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <exception>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <unwind.h>

#include "audio/devices/AsioDriver.h"
#include "audio/play/PlaybackThread.h"
#include "edit/wave/CompleteSave.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/GuardedCall.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/projects/Registry.h"
#include "platform/os/system/CrashLog.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/controls/Controls.h"
#include "storage/open/OpenProjects.h"

namespace pw = plat::win;

namespace {

// ---- Crash state ------------------------------------------------------------------

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 16;
constexpr size_t kAltStackSize = 256 * 1024;  // the report's buffers fit with room to spare

char g_logPath[1024];
char g_programPath[1024];
char g_product[128];
char g_failureFormat[512];  // string 1021 with the product in place of "%v"
struct sigaction g_previous[NSIG];
bool g_installed = false;
std::terminate_handler g_previousTerminate = nullptr;
std::atomic<int32_t> g_nesting{0};
std::atomic<bool> g_signalRecovered{false};
std::atomic<bool> g_reportWritten{false};  // the terminate handler reported; abort() follows
void (*g_exit)(int) = nullptr;

// A guarded region of the current thread that may be jumped back to.
struct GuardFrame {
    sigjmp_buf jump;
    bool recoverSignals = false;
    GuardFrame* outer = nullptr;
    volatile uint32_t code = 0;
    volatile uint64_t address = 0;
};
thread_local GuardFrame* t_frame = nullptr;

// The calling thread's alternate signal stack, given up when the thread ends.
struct AltStack {
    char* memory = nullptr;
    bool checked = false;
    ~AltStack() {
        if (!memory) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
thread_local AltStack t_altStack;

void EndProgram() {
    if (g_exit) g_exit(-1);
    else std::exit(-1);
}

// ---- Writing without the heap ----------------------------------------------------

class LogWriter {
public:
    LogWriter() {
        fd_ = ::open(g_logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    ~LogWriter() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Open() const { return fd_ >= 0; }
    void Write(const char* s, size_t n) {
        while (fd_ >= 0 && n > 0) {
            ssize_t w = ::write(fd_, s, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            s += w, n -= static_cast<size_t>(w);
        }
    }
    void Put(const char* s) { Write(s, std::strlen(s)); }
    __attribute__((format(printf, 2, 3))) void Printf(const char* fmt, ...) {
        char buf[1024];
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        if (n > 0) Write(buf, std::min(static_cast<size_t>(n), sizeof buf - 1));
    }

private:
    int fd_ = -1;
};

const char* BaseName(const char* path) {
    const char* s = std::strrchr(path, '/');
    return s ? s + 1 : path;
}

void LocalTime(time_t t, struct tm* out) {
    if (!localtime_r(&t, out)) std::memset(out, 0, sizeof *out);
}

// ---- Modules ---------------------------------------------------------------------

struct ModuleQuery {
    uint64_t address;
    char name[1100];
    bool found;
};

int FindModule(struct dl_phdr_info* info, size_t, void* data) {
    auto* q = static_cast<ModuleQuery*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        uint64_t start = info->dlpi_addr + ph.p_vaddr;
        if (q->address >= start && q->address < start + ph.p_memsz) {
            const char* path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : g_programPath;
            std::snprintf(q->name, sizeof q->name, "%s", BaseName(path));
            q->found = true;
            return 1;
        }
    }
    return 0;
}

// The file name of the loaded module holding the address, or "Unknown".
void ModuleOf(uint64_t address, char* out, size_t size) {
    ModuleQuery q{address, {}, false};
    if (address) dl_iterate_phdr(FindModule, &q);
    std::snprintf(out, size, "%s", q.found && q.name[0] ? q.name : "Unknown");
}

// One line of the program and module list: name, last write time, checksum.
void WriteFileLine(LogWriter& w, const char* path) {
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    struct tm t;
    LocalTime(st.st_mtime, &t);
    w.Printf("%s\t%02d.%02d.%d  %02d:%02d  \t%.8x\r\n", BaseName(path), t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
             t.tm_hour, t.tm_min, CrashFileChecksum(path));
}

int ListModule(struct dl_phdr_info* info, size_t, void* data) {
    // The program itself (no name) has its own line; the kernel's vDSO has no file.
    if (info->dlpi_name && info->dlpi_name[0] == '/') WriteFileLine(*static_cast<LogWriter*>(data), info->dlpi_name);
    return 0;
}

// ---- Registers -------------------------------------------------------------------

// Reads up to 8 bytes of our own memory; false for each byte that cannot be read.
void ReadCodeBytes(uint64_t at, uint8_t* bytes, bool* ok) {
    struct iovec local {bytes, 8}, remote {reinterpret_cast<void*>(at), 8};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == 8) {
        for (int i = 0; i < 8; ++i) ok[i] = true;
        return;
    }
    for (int i = 0; i < 8; ++i) {
        struct iovec l {bytes + i, 1}, r {reinterpret_cast<void*>(at + i), 1};
        ok[i] = process_vm_readv(getpid(), &l, 1, &r, 1, 0) == 1;
    }
}

void WriteCodeLine(LogWriter& w, uint64_t at, const char* mark, const char* end) {
    uint8_t bytes[8] = {};
    bool ok[8] = {};
    ReadCodeBytes(at, bytes, ok);
    w.Printf("  %.16" PRIx64 " %s ", at, mark);
    for (int i = 0; i < 8; ++i) {
        if (ok[i]) w.Printf("%.2x ", bytes[i]);
        else w.Put("?? ");
    }
    w.Put(end);
}

void WriteRegisters(LogWriter& w, const ucontext_t* uc) {
    if (!uc) return;
    const greg_t* g = uc->uc_mcontext.gregs;
    auto r = [g](int i) { return static_cast<uint64_t>(g[i]); };
    w.Printf("  rax=%.16" PRIx64 "  rbx=%.16" PRIx64 "  rcx=%.16" PRIx64 "  rdx=%.16" PRIx64 "\r\n", r(REG_RAX),
             r(REG_RBX), r(REG_RCX), r(REG_RDX));
    w.Printf("  rsi=%.16" PRIx64 "  rdi=%.16" PRIx64 "  rbp=%.16" PRIx64 "  rsp=%.16" PRIx64 "\r\n", r(REG_RSI),
             r(REG_RDI), r(REG_RBP), r(REG_RSP));
    w.Printf("  r8 =%.16" PRIx64 "  r9 =%.16" PRIx64 "  r10=%.16" PRIx64 "  r11=%.16" PRIx64 "\r\n", r(REG_R8),
             r(REG_R9), r(REG_R10), r(REG_R11));
    w.Printf("  r12=%.16" PRIx64 "  r13=%.16" PRIx64 "  r14=%.16" PRIx64 "  r15=%.16" PRIx64 "\r\n", r(REG_R12),
             r(REG_R13), r(REG_R14), r(REG_R15));
    w.Printf("  rip=%.16" PRIx64 "  Flags=%.8x\r\n\r\n", r(REG_RIP), static_cast<uint32_t>(r(REG_EFL)));
    const uint64_t p = r(REG_RIP);
    WriteCodeLine(w, p - 8, " ", "\r\n");
    WriteCodeLine(w, p, ">", "\r\n");
    WriteCodeLine(w, p + 8, " ", "\r\n\r\n");
}

// ---- System ----------------------------------------------------------------------

void WriteSystem(LogWriter& w) {
    char vendor[13] = {}, name[49] = {};
    unsigned a = 0, b = 0, c = 0, d = 0;
    bool mmx = false, sse = false;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        std::memcpy(vendor, &b, 4), std::memcpy(vendor + 4, &d, 4), std::memcpy(vendor + 8, &c, 4);
        if (__get_cpuid(1, &a, &b, &c, &d)) mmx = (d >> 23) & 1, sse = (d >> 25) & 1;
    }
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
        unsigned* n = reinterpret_cast<unsigned*>(name);
        for (unsigned i = 0; i < 3; ++i) __get_cpuid(0x80000002u + i, n + 4 * i, n + 4 * i + 1, n + 4 * i + 2, n + 4 * i + 3);
    }
    const char* trimmed = name;
    while (*trimmed == ' ') ++trimmed;
    struct utsname u {};
    uname(&u);
    struct sysinfo si {};
    sysinfo(&si);
    const uint64_t freeBytes = (static_cast<uint64_t>(si.freeram) + si.freeswap) * (si.mem_unit ? si.mem_unit : 1);
    w.Printf("\r\n%s (%s)  %s%s\r\n%s %s (%s)\r\nFree Virtual Memory: %d MB\r\n", *trimmed ? trimmed : "Unknown processor",
             vendor, mmx ? "MMX " : "", sse ? "SIMD" : "", u.sysname, u.release, u.machine,
             static_cast<int>(freeBytes >> 20));
}

// ---- Threads ---------------------------------------------------------------------

const char* ThreadName(plat::os::ThreadId id) {
    if (id && id == GetAppEngineState().mainThread) return "Main";
    if (id && id == GetPlaybackThreadId()) return "Playback";
    return "Unknown";
}

// ---- Call stack ------------------------------------------------------------------

struct StackWalk {
    void** frames;
    int size;
    int count;  // -1 while at the walker's own frame, which is left out
    _Unwind_Word cfa, oldCfa;
};

_Unwind_Reason_Code StackWalkStep(struct _Unwind_Context* ctx, void* data) {
    auto* s = static_cast<StackWalk*>(data);
    if (s->count != -1) {
        s->frames[s->count] = reinterpret_cast<void*>(_Unwind_GetIP(ctx));
        if (s->count > 0) s->cfa = _Unwind_GetCFA(ctx);
        // The same address at the same frame again: the walk makes no progress.
        if (s->count > 0 && s->frames[s->count - 1] == s->frames[s->count] && s->cfa == s->oldCfa)
            return _URC_END_OF_STACK;
        s->oldCfa = s->cfa;
    }
    if (++s->count == s->size) return _URC_END_OF_STACK;
    return _URC_NO_REASON;
}

// The return addresses of the calling thread's frames, the caller's first. The
// unwinder is linked into the program (it is not loaded on the first walk), so a
// crashed process can walk its stack without loading anything.
__attribute__((noinline)) int WalkStack(void** frames, int size) {
    StackWalk s{frames, size, -1, 0, 0};
    _Unwind_Backtrace(StackWalkStep, &s);
    // The walk ends with a null address above the thread's first function.
    if (s.count > 1 && frames[s.count - 1] == nullptr) --s.count;
    return s.count < 0 ? 0 : s.count;
}

void WriteCallStack(LogWriter& w, const CrashException& e) {
    void* frames[64];
    int n = WalkStack(frames, 64);
    // Start at the crashed instruction when the walk passes it (signals), else after
    // the guard's own frames.
    int first = 0;
    const uint64_t pc = e.context ? static_cast<uint64_t>(e.context->uc_mcontext.gregs[REG_RIP]) : 0;
    for (int i = 0; i < n && pc; ++i)
        if (reinterpret_cast<uint64_t>(frames[i]) == pc) {
            first = i;
            break;
        }
    if (!pc) first = n > 2 ? 2 : 0;
    w.Put("\r\n Call stack:\r\n");
    w.Put("Address           Module offset     Symbol\r\n");
    for (int i = first, shown = 0; i < n && shown < kMaxFrames; ++i, ++shown) {
        const uint64_t a = reinterpret_cast<uint64_t>(frames[i]);
        Dl_info info{};
        link_map* module = nullptr;
        if (dladdr1(frames[i], &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) && info.dli_fname) {
            // The offset is the address the module was linked at (what addr2line takes):
            // the address less the module's load bias, which is 0 for a program
            // linked at a fixed address.
            const uint64_t base = module ? static_cast<uint64_t>(module->l_addr)
                                         : reinterpret_cast<uint64_t>(info.dli_fbase);
            const char* mod = BaseName(*info.dli_fname ? info.dli_fname : g_programPath);
            if (info.dli_sname)
                w.Printf("%.16" PRIX64 "  %.16" PRIX64 "  %s+%" PRIX64 "  (%s)\r\n", a, a - base, info.dli_sname,
                         a - reinterpret_cast<uint64_t>(info.dli_saddr), mod);
            else
                w.Printf("%.16" PRIX64 "  %.16" PRIX64 "  %s\r\n", a, a - base, mod);
        } else {
            w.Printf("%.16" PRIX64 "  %.16" PRIX64 "  Unknown\r\n", a, static_cast<uint64_t>(0));
        }
    }
}

// ---- Signals and terminate -------------------------------------------------------

uint32_t SignalCode(int sig, const siginfo_t* si) {
    const int c = si ? si->si_code : 0;
    switch (sig) {
        case SIGSEGV: return 0xC0000005u;
        case SIGBUS: return c == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
        case SIGILL: return c == ILL_PRVOPC || c == ILL_PRVREG ? 0xC0000096u : 0xC000001Du;
        case SIGFPE:
            switch (c) {
                case FPE_INTDIV: return 0xC0000094u;
                case FPE_INTOVF: return 0xC0000095u;
                case FPE_FLTDIV: return 0xC000008Eu;
                case FPE_FLTOVF: return 0xC0000091u;
                case FPE_FLTUND: return 0xC0000093u;
                case FPE_FLTRES: return 0xC000008Fu;
                case FPE_FLTINV: return 0xC0000090u;
                case FPE_FLTSUB: return 0xC000008Cu;
                default: return 0xC0000090u;
            }
        default: return kSignalCodeBase + static_cast<uint32_t>(sig);
    }
}

// Hands the signal on as if we had never been installed.
void ChainSignal(int sig, siginfo_t* si, void* uc) {
    struct sigaction& prev = g_previous[sig];
    sigaction(sig, &prev, nullptr);
    if (prev.sa_flags & SA_SIGINFO) {
        if (prev.sa_sigaction) prev.sa_sigaction(sig, si, uc);
        return;
    }
    if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
        prev.sa_handler(sig);
        return;
    }
    // Default action: a fault the kernel raised happens again when the handler
    // returns; a sent signal is raised again and delivered on return.
    if (!si || si->si_code <= 0 || sig == SIGABRT) raise(sig);
}

void TopLevelCrashFilter(int sig, siginfo_t* si, void* ucv) {
    const int savedErrno = errno;
    const auto* uc = static_cast<const ucontext_t*>(ucv);
    CrashException e;
    e.code = SignalCode(sig, si);
    e.address = uc ? static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]) : 0;
    e.context = uc;
    GuardFrame* f = t_frame;
    const bool fault = si && si->si_code > 0 && sig != SIGABRT;
    if (f && f->recoverSignals && fault) {
        // A fault of the guarded region's own code: report here, where the crashed
        // frames are still on the stack, then leave the handler for the dialog.
        WriteCrashReport(e, true);
        f->code = e.code;
        f->address = e.address;
        t_frame = f->outer;
        siglongjmp(f->jump, 1);
    }
    if (!(sig == SIGABRT && g_reportWritten.exchange(false))) WriteCrashReport(e, false);
    errno = savedErrno;
    ChainSignal(sig, si, ucv);
}

void OnTerminate() {
    char text[512] = "std::terminate";
    if (std::exception_ptr p = std::current_exception()) {
        try {
            std::rethrow_exception(p);
        } catch (const std::exception& ex) {
            std::snprintf(text, sizeof text, "std::terminate: %s", ex.what());
        } catch (...) {
            std::snprintf(text, sizeof text, "std::terminate: unknown exception");
        }
    }
    CrashException e;
    e.code = kCxxExceptionCode;
    e.description = text;
    WriteCrashReport(e, false);
    g_reportWritten = true;  // the abort() that follows is the same crash
    if (g_previousTerminate) g_previousTerminate();
    std::abort();
}

// ---- The guard's filter ----------------------------------------------------------

// Shows the dialog on the main thread; 92 continue, 1 exit, 0 when not shown.
intptr_t RunCrashDialog(const CrashException& e) {
    if (!IsMainThread()) return 0;
    CrashGuardHooks& h = GetCrashGuardHooks();
    pw::HWND owner = h.mainFrameWindow ? h.mainFrameWindow() : nullptr;
    CCrashDialog dlg(CrashFailureText(e), e.continuable && !g_signalRecovered, owner);
    intptr_t r = dlg.DoModal();
    return r == 92 || r == 1 ? r : 0;
}

int GuardFilter(const CrashException& e, bool reportWritten) {
    struct Lower {
        ~Lower() { --g_nesting; }
    };
    const int32_t level = ++g_nesting;
    Lower lower;
    if (level > 100) EndProgram();
    AsioExit();  // no driver callback may run on into a broken state
    if (!reportWritten) {
        // The texts come from the string table's shared buffer: only the main thread
        // loads them again; any thread takes the current log path.
        if (!g_failureFormat[0] && IsMainThread()) RefreshCrashLogPath();
        else std::snprintf(g_logPath, sizeof g_logPath, "%s", plat::os::CrashLogPath().c_str());
        WriteCrashReport(e, true);
    }
    // A crash while the dialog is up is reported, but gets no dialog of its own.
    if (level > 1) return 1;
    const intptr_t answer = RunCrashDialog(e);
    if (answer == 1) EndProgram();
    // Without a dialog (a worker thread): an exception drops the region; after a
    // signal the program cannot go on.
    if (answer == 0 && !e.continuable) EndProgram();
    return 1;
}

bool RunGuardedAt(const char* where, const std::function<void()>& fn, bool recoverSignals, void* site);

bool RunGuardedC(const char* where, void (*fn)(void*), void* arg) {
    // No signal stack is set up here: the guarded loops must not allocate (a
    // worker's stack overflow is reported only when its start gave it one).
    return RunGuardedAt(where, [fn, arg] { fn(arg); }, false, __builtin_return_address(0));
}

// Fills the description of a caught C++ exception.
void Describe(char* buf, size_t size, const char* where, const char* what) {
    std::snprintf(buf, size, "C++ exception in %s: %s", where ? where : "guarded region", what);
}

// The report and filter for a caught C++ exception. The exception has no context of
// its own: the address is that of the guarded region's caller.
void HandleException(const char* where, const char* what, void* site) {
    char text[512];
    Describe(text, sizeof text, where, what);
    CrashException e;
    e.code = kCxxExceptionCode;
    e.description = text;
    e.continuable = true;
    e.address = reinterpret_cast<uint64_t>(site);
    GuardFilter(e, false);
}

}  // namespace

// ---- Public ----------------------------------------------------------------------

namespace {
const char* TableName(uint32_t code) {
    static const struct {
        uint32_t code;
        const char* name;
    } kNames[] = {
        {0x80000001u, "GUARD_PAGE"},
        {0x80000002u, "DATATYPE_MISALIGNMENT"},
        {0x80000003u, "BREAKPOINT"},
        {0x80000004u, "SINGLE_STEP"},
        {0xC0000005u, "ACCESS_VIOLATION"},
        {0xC0000006u, "IN_PAGE_ERROR"},
        {0xC0000008u, "INVALID_HANDLE"},
        {0xC000001Du, "ILLEGAL_INSTRUCTION"},
        {0xC0000025u, "NONCONTINUABLE_EXCEPTION"},
        {0xC0000026u, "INVALID_DISPOSITION"},
        {0xC000008Cu, "ARRAY_BOUNDS_EXCEEDED"},
        {0xC000008Du, "FLT_DENORMAL_OPERAND"},
        {0xC000008Eu, "FLT_DIVIDE_BY_ZERO"},
        {0xC000008Fu, "FLT_INEXACT_RESULT"},
        {0xC0000090u, "FLT_INVALID_OPERATION"},
        {0xC0000091u, "FLT_OVERFLOW"},
        {0xC0000092u, "FLT_STACK_CHECK"},
        {0xC0000093u, "FLT_UNDERFLOW"},
        {0xC0000094u, "INT_DIVIDE_BY_ZERO"},
        {0xC0000095u, "INT_OVERFLOW"},
        {0xC0000096u, "PRIV_INSTRUCTION"},
        {0xC00000FDu, "STACK_OVERFLOW"},
    };
    for (const auto& n : kNames)
        if (n.code == code) return n.name;
    return nullptr;
}

// The name of a code into a fixed buffer (no heap: the signal handler uses it).
void NameOf(uint32_t code, const char* description, char* out, size_t size) {
    if (const char* n = TableName(code)) {
        std::snprintf(out, size, "%s", n);
    } else if (code == kCxxExceptionCode) {
        std::snprintf(out, size, "%s", description ? description : "C++ exception");
    } else if (code > kSignalCodeBase && code < kSignalCodeBase + NSIG) {
        const int sig = static_cast<int>(code - kSignalCodeBase);
        const char* ab = sigabbrev_np(sig);
        const char* d = sigdescr_np(sig);
        std::snprintf(out, size, "SIG%s: %s", ab ? ab : "?", d ? d : "");
    } else {
        std::snprintf(out, size, "Unknown exception");
    }
}
}  // namespace

std::string GetExceptionName(uint32_t code) {
    char buf[512];
    NameOf(code, nullptr, buf, sizeof buf);
    return buf;
}

uint32_t CrashFileChecksum(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    uint32_t sum = 0;
    uint8_t buf[4096];
    uint64_t offset = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            const uint64_t pos = offset + static_cast<uint64_t>(i);
            // Each block of 256 bytes adds its own file offset once.
            if ((pos & 0xFF) == 0) sum += static_cast<uint32_t>(pos);
            sum += buf[i] + static_cast<uint32_t>(pos & 0xFF);
        }
        offset += static_cast<uint64_t>(n);
    }
    ::close(fd);
    return sum;
}

namespace {
constexpr const char* kFailureFallback = "Failure in module \"%s\" at address 0x%.8llx\nException 0x%.8x  \"%s\"";

// The failure text into a fixed buffer (also from the signal handler).
void FormatFailure(const CrashException& e, char* out, size_t size) {
    char module[1100], name[512];
    ModuleOf(e.address, module, sizeof module);
    NameOf(e.code, e.description, name, sizeof name);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const char* format = g_failureFormat[0] ? g_failureFormat : kFailureFallback;
    std::snprintf(out, size, format, module, static_cast<unsigned long long>(e.address), e.code, name);
#pragma GCC diagnostic pop
}
}  // namespace

std::string CrashFailureText(const CrashException& e) {
    if (!g_product[0]) RefreshCrashLogPath();
    char buf[2048];
    FormatFailure(e, buf, sizeof buf);
    return buf;
}

void WriteCrashReport(const CrashException& e, bool withStack) {
    LogWriter w;
    if (!w.Open()) return;
    struct tm t;
    LocalTime(time(nullptr), &t);
    char block[1024];
    w.Write(block, FormatCrashLogSeparator(block, sizeof block, g_product, t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                                           t.tm_hour, t.tm_min));
    char failure[2048];
    FormatFailure(e, failure, sizeof failure);
    w.Put(failure);
    w.Put("\r\n\r\n");
    const plat::os::ThreadId id = plat::os::CurrentThreadId();
    w.Printf("%s Thread   (ThreadID: %.8x)\r\n", ThreadName(id), id);
    WriteRegisters(w, e.context);
    // The registers of the other threads cannot be read from here: their blocks are
    // left out, as for a thread whose context cannot be read.
    WriteFileLine(w, g_programPath);
    dl_iterate_phdr(ListModule, &w);
    WriteSystem(w);
    if (withStack) WriteCallStack(w, e);
}

void RefreshCrashLogPath() {
    std::snprintf(g_logPath, sizeof g_logPath, "%s", plat::os::CrashLogPath().c_str());
    std::snprintf(g_product, sizeof g_product, "%s", LoadResString(47, "Qorvane Audio Workstation"));
    // The text's own conversions: module, address (64 bits here), code, name.
    std::snprintf(g_failureFormat, sizeof g_failureFormat, "%s",
                  LoadResString(1021, kFailureFallback));
    ssize_t n = readlink("/proc/self/exe", g_programPath, sizeof g_programPath - 1);
    g_programPath[n > 0 ? n : 0] = 0;
}

void EnsureCrashSignalStack() {
    if (t_altStack.checked) return;
    t_altStack.checked = true;
    stack_t cur{};
    if (sigaltstack(nullptr, &cur) == 0 && !(cur.ss_flags & SS_DISABLE) && cur.ss_size >= kAltStackSize) return;
    t_altStack.memory = static_cast<char*>(std::malloc(kAltStackSize));
    if (!t_altStack.memory) return;
    stack_t ss{};
    ss.ss_sp = t_altStack.memory;
    ss.ss_size = kAltStackSize;
    sigaltstack(&ss, nullptr);
}

void InstallTopLevelCrashFilter() {
    if (g_installed) {
        RefreshCrashLogPath();
        return;
    }
    RefreshCrashLogPath();
    tzset();
    EnsureCrashSignalStack();
    for (int sig : kGuardedSignals) {
        struct sigaction sa {};
        sa.sa_sigaction = TopLevelCrashFilter;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(sig, &sa, &g_previous[sig]);
    }
    g_previousTerminate = std::set_terminate(OnTerminate);
    g_installed = true;
    static bool atExit = false;
    if (!atExit) atExit = std::atexit(RemoveTopLevelCrashFilter) == 0;  // a normal exit puts the old ones back
}

void RemoveTopLevelCrashFilter() {
    if (!g_installed) return;
    for (int sig : kGuardedSignals) sigaction(sig, &g_previous[sig], nullptr);
    std::set_terminate(g_previousTerminate);
    g_installed = false;
}

int CrashGuardFilter(const CrashException& e) { return GuardFilter(e, false); }

bool RunGuarded(const char* where, const std::function<void()>& fn, bool recoverSignals) {
    return RunGuardedAt(where, fn, recoverSignals, __builtin_return_address(0));
}

bool GuardedDispatch(const std::function<void()>& dispatch) {
    return RunGuardedAt("message pump", dispatch, IsMainThread(), __builtin_return_address(0));
}

namespace {
bool RunGuardedAt(const char* where, const std::function<void()>& fn, bool recoverSignals, void* site) {
    GuardFrame frame;
    frame.recoverSignals = recoverSignals;
    frame.outer = t_frame;
    if (recoverSignals && sigsetjmp(frame.jump, 1)) {
        // Back from the signal handler, which reported the crash and restored t_frame.
        g_signalRecovered = true;
        CrashException e;
        e.code = frame.code;
        e.address = frame.address;
        GuardFilter(e, true);
        return false;
    }
    t_frame = &frame;
    try {
        fn();
    } catch (const std::exception& ex) {
        t_frame = frame.outer;
        HandleException(where, ex.what(), site);
        return false;
    } catch (...) {
        t_frame = frame.outer;
        HandleException(where, "unknown exception", site);
        return false;
    }
    t_frame = frame.outer;
    return true;
}
}  // namespace

void InstallCrashGuardHooks() { GetGuardedCallHooks().run = RunGuardedC; }

CrashGuardHooks& GetCrashGuardHooks() {
    static CrashGuardHooks hooks;
    return hooks;
}

void SetCrashGuardExit(void (*exitFn)(int)) { g_exit = exitFn; }
int32_t CrashNestingCount() { return g_nesting.load(); }

// ---- The dialog ------------------------------------------------------------------

namespace {
constexpr int kFailureText = 288, kProjectList = 260, kSaveAs = 595, kSaveComplete = 114, kContinue = 92,
              kExitProgram = 1;

template <class Fn>
void ForEachProject(EngineList* list, int32_t count, Fn fn) {
    EngineNode* n = GetHeadNode(list);
    for (int32_t i = 0; i < count && n; ++i, n = GetNextNode(n)) fn(FromNode<ProjektInfo>(n));
}
}  // namespace

CCrashDialog::CCrashDialog(const std::string& failureText, bool continuable, pw::HWND owner)
    : DialogWindow(433, owner), failureText_(failureText), continuable_(continuable) {}

bool CCrashDialog::OnInitDialog() {
    pw::SetDlgItemText(Handle(), kFailureText, failureText_.c_str());
    if (!continuable_) pw::EnableWindow(Item(kContinue), false);
    FillProjectList();
    return true;
}

void CCrashDialog::FillProjectList() {
    pw::HWND list = Item(kProjectList);
    pw::SendMessage(list, pw::LB_RESETCONTENT, 0, 0);
    auto add = [list](const std::string& text, ProjektInfo* pi) {
        intptr_t i = pw::SendMessage(list, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
        if (i >= 0) pw::SendMessage(list, pw::LB_SETITEMDATA, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(pi));
    };
    // One group: its header, then the changed projects, then the others, each in list order.
    auto group = [&add](const char* header, const std::vector<ProjektInfo*>& projects) {
        if (projects.empty()) return;
        add(header, nullptr);
        for (int changed = 1; changed >= 0; --changed)
            for (ProjektInfo* pi : projects) {
                if ((pi->pi_Changed != 0) != (changed != 0)) continue;
                std::string text = std::string("   ") + MakePath(pi->pi_Folder, pi->pi_Name);
                if (pi->pi_Changed) text += " *";
                add(text, pi);
            }
    };
    try {
        std::vector<ProjektInfo*> vip, midi, ram, hd;
        if (GI) {
            ForEachProject(&GI->gi_VirtualProjects, sb_PLProjekts, [&](ProjektInfo* pi) { vip.push_back(pi); });
            ForEachProject(&GI->gi_WaveProjects, sb_Projekts, [&](ProjektInfo* pi) {
                if (pi->pi_SampleFlags & SF_MIDI) midi.push_back(pi);
                else if (pi->pi_SampleFlags & SF_RAM) ram.push_back(pi);
                else hd.push_back(pi);
            });
        }
        group("(VIP)", vip);
        group("(MIDI)", midi);
        group("(RAP)", ram);
        group("(WAV)", hd);
    } catch (...) {
        pw::SendMessage(list, pw::LB_RESETCONTENT, 0, 0);
        for (int id : {kProjectList, kSaveAs, kSaveComplete}) pw::EnableWindow(Item(id), false);
    }
}

void CCrashDialog::SaveSelected(bool complete) {
    pw::HWND list = Item(kProjectList);
    const intptr_t count = pw::SendMessage(list, pw::LB_GETSELCOUNT, 0, 0);
    std::vector<int> items(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0)
        pw::SendMessage(list, pw::LB_GETSELITEMS, static_cast<pw::WPARAM>(count), reinterpret_cast<pw::LPARAM>(items.data()));
    std::vector<ProjektInfo*> chosen;
    for (int i : items)
        if (auto* pi = reinterpret_cast<ProjektInfo*>(pw::SendMessage(list, pw::LB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0)))
            chosen.push_back(pi);
    if (chosen.empty()) {
        ShowMessage("No project selected !", MB_OK);
        return;
    }
    CrashGuardHooks& h = GetCrashGuardHooks();
    auto saveWave = [&h](ProjektInfo* pi) { return h.saveWaveProjectIfModified ? h.saveWaveProjectIfModified(pi) : 0; };
    for (ProjektInfo* pi : chosen) {
        try {
            if (IsVirtualProjekt(pi)) {
                if (complete) {
                    SaveCompleteProjektIn(pi);
                } else {
                    ForEachProject(&GI->gi_WaveProjects, sb_Projekts, [&](ProjektInfo* w) {
                        if (w->pi_Changed && ProjektUsesProjekt(pi, w)) saveWave(w);
                    });
                    if (h.saveProjectAs) h.saveProjectAs(pi);
                }
            } else if (IsProjektValid(pi)) {
                saveWave(pi);
            }
        } catch (...) {
            char text[600];
            std::snprintf(text, sizeof text, "The project '%s' is damaged and cannot be saved !", pi->pi_Name);
            pw::MessageBox(Handle(), text, "Crash Guard", pw::MB_OK);
        }
        FillProjectList();
    }
}

bool CCrashDialog::OnCommand(int id, int code, pw::HWND) {
    if (code != pw::BN_CLICKED) return false;
    switch (id) {
        case kSaveAs: SaveSelected(false); return true;
        case kSaveComplete: SaveSelected(true); return true;
        case kContinue:
            if (!continuable_) return true;
            ShowMessageRes(1036, MB_OK | MB_ICONEXCLAMATION);
            EndDialog(kContinue);
            return true;
        case kExitProgram: EndDialog(kExitProgram); return true;
        default: return false;
    }
}
