// Clocks over CLOCK_MONOTONIC and localtime_r.
#include "platform/os/threads/Clock.h"

#include <atomic>
#include <ctime>

namespace plat::os {

namespace {
// Serves ticks, a nanosecond counter and calendar time; an installed function can stand in for the
// system behind the ticks and the current time, while the counter reads the monotonic clock
// directly.
std::atomic<TickSource> g_source{nullptr};
std::atomic<CTimeSource> g_ctimeSource{nullptr};

uint32_t SystemTicks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits, so 4294967301 ms reads as 5.
    return static_cast<uint32_t>(ms);
}
}  // namespace

uint32_t GetTickCount() {
    // Loaded once, so that a source cleared by another thread between the test and the call is not
    // called as null.
    TickSource s = g_source.load();
    return s ? s() : SystemTicks();
}

void SetTickSource(TickSource source) { g_source = source; }

int64_t QueryPerformanceCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t QueryPerformanceFrequency() { return 1000000000LL; }

LocalTime ToLocalTime(int64_t cTime) {
    time_t t = static_cast<time_t>(cTime);
    tm v{};
    localtime_r(&t, &v);
    return {v.tm_year + 1900, v.tm_mon + 1, v.tm_mday, v.tm_hour, v.tm_min, v.tm_sec};
}

int64_t CurrentCTime() {
    CTimeSource s = g_ctimeSource.load();
    return s ? s() : static_cast<int64_t>(time(nullptr));
}

void SetCTimeSource(CTimeSource source) { g_ctimeSource = source; }

}  // namespace plat::os
