// The processors this process may keep busy, from its affinity mask, its control
// group's quota and the kernel's per-processor counters.
#include "platform/os/system/ProcessorBudget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

namespace plat::os {

std::vector<ProcessorTicks> ParseProcessorTicks(const std::string& procStat) {
    std::vector<ProcessorTicks> out;
    std::istringstream in(procStat);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields(line.substr(3));
        ProcessorTicks t;
        fields >> t.cpu;
        // user nice system idle iowait irq softirq steal (guest time is inside user's)
        uint64_t v[8] = {};
        int32_t n = 0;
        while (n < 8 && fields >> v[n]) ++n;
        if (n < 4 || t.cpu < 0) continue;
        for (int32_t i = 0; i < n; ++i) t.total += v[i];
        t.idle = v[3] + (n > 4 ? v[4] : 0);
        out.push_back(t);
    }
    return out;
}

int32_t ParseRunnableThreads(const std::string& procStat) {
    const size_t at = procStat.find("\nprocs_running ");
    if (at == std::string::npos) return -1;
    const long n = std::strtol(procStat.c_str() + at + 15, nullptr, 10);
    return n > 0 && n < INT32_MAX ? static_cast<int32_t>(n) : -1;
}

namespace {
// The `n`th field (from 1) of a /proc stat line, empty when it has fewer. The name in
// parentheses (the 2nd) may hold spaces and parentheses: the 3rd follows the last ')'.
std::string StatField(const std::string& stat, int32_t n) {
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || n < 3) return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int32_t i = 3; i <= n; ++i)
        if (!(fields >> field)) return {};
    return field;
}
}  // namespace

bool ParseThreadStat(const std::string& stat, char* state, int32_t* cpu) {
    const std::string s = StatField(stat, 3), p = StatField(stat, 39);
    if (s.size() != 1 || p.empty()) return false;
    char* end = nullptr;
    const long n = std::strtol(p.c_str(), &end, 10);
    if (*end || n < 0 || n >= CPU_SETSIZE) return false;
    *state = s[0];
    *cpu = static_cast<int32_t>(n);
    return true;
}

double QuotaFromCpuMax(const std::string& cpuMax) {
    char quota[32] = {};
    long long period = 0;
    if (std::sscanf(cpuMax.c_str(), "%31s %lld", quota, &period) < 1) return 0.0;
    if (std::string(quota) == "max") return 0.0;
    char* end = nullptr;
    const long long q = std::strtoll(quota, &end, 10);
    if (end == quota || q <= 0) return 0.0;
    if (period <= 0) period = 100000;  // the kernel's default period
    return static_cast<double>(q) / static_cast<double>(period);
}

double QuotaFromCfs(const std::string& quotaUs, const std::string& periodUs) {
    const long long q = std::atoll(quotaUs.c_str()), p = std::atoll(periodUs.c_str());
    if (q <= 0 || p <= 0) return 0.0;
    return static_cast<double>(q) / static_cast<double>(p);
}

int32_t AllowedProcessors(const ProcessorFigures& f) {
    const int32_t mask = std::max<int32_t>(1, static_cast<int32_t>(f.allowed.size()));
    if (f.quota <= 0.0) return mask;
    return std::clamp(static_cast<int32_t>(std::floor(f.quota + 1e-9)), 1, mask);
}

namespace {
// A processor's counters advance in ticks of 10 ms, each field rounded down on its
// own: over an interval of a few ticks its busy share is only known to a tick or
// two (an idle processor may read busy, a taken one may not have moved at all).
// Below this many ticks a processor the counters are read for counts by what runs
// on it now.
constexpr double kTicksForShares = 8.0;

// The processors of the mask that other work kept busy over the interval.
double BusyElsewhere(const ProcessorFigures& f) {
    double busy = 0.0, interval = 0.0;
    int32_t sampled = 0;
    for (const int32_t cpu : f.allowed) {
        auto find = [cpu](const std::vector<ProcessorTicks>& v) -> const ProcessorTicks* {
            for (const ProcessorTicks& t : v)
                if (t.cpu == cpu) return &t;
            return nullptr;
        };
        const ProcessorTicks* a = find(f.before);
        const ProcessorTicks* b = find(f.after);
        if (!a || !b || b->total <= a->total) continue;
        const double total = static_cast<double>(b->total - a->total);
        const double idle = static_cast<double>(b->idle >= a->idle ? b->idle - a->idle : 0);
        busy += std::clamp((total - idle) / total, 0.0, 1.0);
        interval += total;
        ++sampled;
    }
    interval = sampled > 0 ? interval / sampled : 0.0;  // ticks of one processor over the interval
    if (interval < kTicksForShares) {
        if (f.busyNow >= 0) return f.busyNow;
        if (sampled == 0) return 0.0;
    }
    busy = std::max(0.0, busy - f.ownTicks / interval);
    // What runs elsewhere now bounds what the counters' ticks may have made of
    // processors that were idle: the reading thread is not other work.
    if (f.runnable >= 1) busy = std::min(busy, static_cast<double>(f.runnable - 1));
    return busy;
}
}  // namespace

int32_t FreeProcessors(const ProcessorFigures& f) {
    const int32_t mask = static_cast<int32_t>(f.allowed.size());
    const int32_t left = mask - static_cast<int32_t>(std::lround(std::min(BusyElsewhere(f), double(mask))));
    return std::clamp(left, 0, AllowedProcessors(f));
}

bool AloneOnProcessors(const ProcessorFigures& f) {
    return !f.allowed.empty() && AllowedProcessors(f) == static_cast<int32_t>(f.allowed.size()) &&
           std::lround(BusyElsewhere(f)) == 0;
}

namespace {
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The smallest quota of the group and the groups above it (a parent's quota bounds
// its children).
double GroupQuota() {
    double quota = 0.0;
    auto take = [&quota](double q) {
        if (q > 0.0 && (quota <= 0.0 || q < quota)) quota = q;
    };
    std::istringstream groups(ReadText("/proc/self/cgroup"));
    for (std::string line; std::getline(groups, line);) {
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        const bool v2 = controllers.empty();
        bool cpu = false;
        std::istringstream names(controllers);
        for (std::string c; std::getline(names, c, ',');) cpu = cpu || c == "cpu";
        if (!v2 && !cpu) continue;
        for (;;) {
            if (v2) {
                take(QuotaFromCpuMax(ReadText("/sys/fs/cgroup" + path + "/cpu.max")));
            } else {
                for (const char* root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
                    const std::string dir = root + path;
                    take(QuotaFromCfs(ReadText(dir + "/cpu.cfs_quota_us"), ReadText(dir + "/cpu.cfs_period_us")));
                }
            }
            if (path.empty() || path == "/") break;
            const size_t slash = path.find_last_of('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    return quota;
}

double OwnCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The last reading of /proc/stat, kept to serve as the earlier sample of the next.
struct Reading {
    std::vector<ProcessorTicks> ticks;
    int32_t runnable = -1;
    double own = 0.0;
    std::chrono::steady_clock::time_point at{};
};
std::mutex g_readingLock;
Reading g_last;

Reading ReadNow() {
    Reading r;
    r.own = OwnCpuSeconds();
    const std::string text = ReadText("/proc/stat");
    r.ticks = ParseProcessorTicks(text);
    r.runnable = ParseRunnableThreads(text);
    r.at = std::chrono::steady_clock::now();
    return r;
}

// A reading older than a second no longer tells what runs now. A younger one too
// young for the counters' ticks is not waited on: what runs now counts then (a wait
// would hold up the start of every bounce).
constexpr std::chrono::milliseconds kOldestReading{1000};
}  // namespace

namespace {
void FillMask(ProcessorFigures& f) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        for (int32_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &mask)) f.allowed.push_back(cpu);
    }
    if (f.allowed.empty()) {
        const long n = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        for (int32_t cpu = 0; cpu < n; ++cpu) f.allowed.push_back(cpu);
    }
}

void FillMaskAndQuota(ProcessorFigures& f) {
    FillMask(f);
    f.quota = GroupQuota();
}
}  // namespace

namespace {
// A small file of /proc read whole (its first 1 KB), without the streams' cost:
// the search below reads one for each process of the machine.
std::string ReadProcFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The number a /proc entry is named by (a process or a thread); -1 for other entries.
long EntryNumber(const dirent* e) {
    char* end = nullptr;
    const long n = std::strtol(e->d_name, &end, 10);
    return end != e->d_name && !*end && n > 0 ? n : -1;
}

// Hands `take` the stat line of each thread of /proc/`process`/task but `skip`,
// until it answers false.
template <typename Take>
void ForEachThreadStat(const std::string& process, long skip, Take take) {
    DIR* threads = opendir(("/proc/" + process + "/task").c_str());
    if (!threads) return;  // ended meanwhile
    char path[96];
    while (const dirent* t = readdir(threads)) {
        const long tid = EntryNumber(t);
        if (tid < 0 || tid == skip) continue;
        std::snprintf(path, sizeof path, "/proc/%s/task/%ld/stat", process.c_str(), tid);
        if (!take(ReadProcFile(path))) break;
    }
    closedir(threads);
}

// The stat lines one search reads at most: on a machine of thousands of threads,
// whose runnable ones lie at the end of the search, it gives up (a few milliseconds)
// and the counters' figures count.
constexpr int32_t kMostStatReads = 1024;

// The runnable threads of this process (the calling one among them).
int32_t OwnRunnableThreads() {
    int32_t n = 0;
    ForEachThreadStat("self", -1, [&n](const std::string& stat) {
        char state = 0;
        int32_t cpu = -1;
        if (ParseThreadStat(stat, &state, &cpu) && state == 'R') ++n;
        return true;
    });
    return std::max(1, n);
}
}  // namespace

int32_t ProcessorsBusyNow(const std::vector<int32_t>& allowed, int32_t others, std::vector<int32_t>* which) {
    if (which) which->clear();
    if (others <= 0 || allowed.empty()) return 0;
    std::vector<bool> busy;
    int32_t count = 0, seen = 0, reads = 0;
    // A runnable thread: counted, and its processor when it is one of the mask's.
    auto note = [&](const std::string& stat) {
        ++reads;
        char state = 0;
        int32_t cpu = -1;
        if (!ParseThreadStat(stat, &state, &cpu) || state != 'R') return;
        ++seen;
        if (std::find(allowed.begin(), allowed.end(), cpu) == allowed.end()) return;
        if (busy.size() <= static_cast<size_t>(cpu)) busy.resize(static_cast<size_t>(cpu) + 1, false);
        if (!busy[static_cast<size_t>(cpu)]) busy[static_cast<size_t>(cpu)] = true, ++count;
    };
    const pid_t self = getpid();
    // The processes newest first: work started lately is the likeliest to run now,
    // and the search ends once it has seen as many runnable threads as there are.
    std::vector<long> pids;
    DIR* processes = opendir("/proc");
    if (!processes) return -1;
    while (const dirent* p = readdir(processes)) {
        const long pid = EntryNumber(p);
        if (pid > 0 && pid != self) pids.push_back(pid);
    }
    closedir(processes);
    std::sort(pids.begin(), pids.end(), std::greater<long>());
    char path[64];
    for (const long pid : pids) {
        if (seen >= others) break;
        if (reads >= kMostStatReads) return -1;
        // A process's own line is its first thread's; the others are read only where
        // it has more than one.
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const std::string first = ReadProcFile(path);
        note(first);
        if (std::strtol(StatField(first, 20).c_str(), nullptr, 10) <= 1) continue;  // its threads
        ForEachThreadStat(std::to_string(pid), pid, [&](const std::string& stat) {
            if (seen >= others || reads >= kMostStatReads) return false;
            note(stat);
            return true;
        });
    }
    if (which)
        for (const int32_t cpu : allowed)
            if (static_cast<size_t>(cpu) < busy.size() && busy[static_cast<size_t>(cpu)]) which->push_back(cpu);
    return count;
}

std::vector<int32_t> ProcessorsToStartOn(const ProcessorFigures& f, int32_t here, size_t n) {
    const std::vector<int32_t>& mask = f.allowed;
    const auto at = std::find(mask.begin(), mask.end(), here);
    const size_t from = at == mask.end() ? 0 : static_cast<size_t>(at - mask.begin());
    const auto taken = [&f](int32_t cpu) {
        return f.busyNow > 0 && std::find(f.busyProcessors.begin(), f.busyProcessors.end(), cpu) != f.busyProcessors.end();
    };
    std::vector<int32_t> order;
    for (const bool busy : {false, true})
        for (size_t k = 0; k < mask.size() && order.size() < n; ++k) {
            const int32_t cpu = mask[(from + k) % mask.size()];
            if (taken(cpu) == busy) order.push_back(cpu);
        }
    return order;
}

void NoteProcessorCounters() {
    std::lock_guard<std::mutex> lock(g_readingLock);
    g_last = ReadNow();
}

std::vector<int32_t> ProcessorMaskNow() {
    ProcessorFigures f;
    FillMask(f);
    return f.allowed;
}

int32_t ProcessorsAllowedNow() {
    ProcessorFigures f;
    FillMaskAndQuota(f);
    return AllowedProcessors(f);
}

ProcessorFigures MeasureProcessors() {
    ProcessorFigures f;
    FillMaskAndQuota(f);
    std::lock_guard<std::mutex> lock(g_readingLock);
    const Reading after = ReadNow();
    Reading before = g_last;
    if (before.ticks.empty() || after.at - before.at > kOldestReading) before = after;
    g_last = after;
    f.before = std::move(before.ticks);
    f.after = after.ticks;
    f.runnable = after.runnable;
    f.ownTicks = (after.own - before.own) * static_cast<double>(sysconf(_SC_CLK_TCK));
    // Over an interval too short for the counters' ticks, what runs now is looked for.
    const double ticks = std::chrono::duration<double>(after.at - before.at).count() * static_cast<double>(sysconf(_SC_CLK_TCK));
    if (ticks < kTicksForShares)
        f.busyNow = ProcessorsBusyNow(f.allowed, after.runnable - OwnRunnableThreads(), &f.busyProcessors);
    return f;
}

}  // namespace plat::os
