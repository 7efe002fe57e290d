// The processors this process may keep busy, from its affinity mask, its control
// group's quota and the kernel's per-processor counters.
#include "platform/os/system/ProcessorBudget.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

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
    if (sampled == 0) return 0.0;
    interval /= sampled;  // ticks of one processor over the interval
    return std::max(0.0, busy - f.ownTicks / interval);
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
    double own = 0.0;
    std::chrono::steady_clock::time_point at{};
};
std::mutex g_readingLock;
Reading g_last;

Reading ReadNow() {
    Reading r;
    r.own = OwnCpuSeconds();
    r.ticks = ParseProcessorTicks(ReadText("/proc/stat"));
    r.at = std::chrono::steady_clock::now();
    return r;
}

// The counters move in ticks of 10 ms: an interval of one tick samples each
// processor once (busy or idle then), which over the processors of the mask counts
// the busy ones as well as the render's choice of at most a few threads needs; a
// longer wait would hold up the start of every bounce (three ticks were a tenth of a
// short bounce's time). A reading older than a second no longer tells what runs now.
constexpr std::chrono::milliseconds kShortestInterval{10};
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
    Reading before = g_last;
    const auto age = std::chrono::steady_clock::now() - before.at;
    if (before.ticks.empty() || age > kOldestReading) {
        before = ReadNow();
        std::this_thread::sleep_for(kShortestInterval);
    } else if (age < kShortestInterval) {
        std::this_thread::sleep_for(kShortestInterval - age);
    }
    const Reading after = ReadNow();
    g_last = after;
    f.before = std::move(before.ticks);
    f.after = after.ticks;
    f.ownTicks = (after.own - before.own) * static_cast<double>(sysconf(_SC_CLK_TCK));
    return f;
}

}  // namespace plat::os
