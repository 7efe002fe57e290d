// Millisecond ticks (32-bit, wrapping), a high-resolution counter and the calendar
// clock; tests may replace the tick source and the calendar clock.
#pragma once

#include <cstdint>

namespace plat::os {

// Milliseconds since an arbitrary start; wraps at 2^32. Compare by unsigned difference.
uint32_t GetTickCount();

// Replaces the tick source (nullptr restores the system clock).
using TickSource = uint32_t (*)();
void SetTickSource(TickSource source);

// High-resolution counter and its frequency in counts per second.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

// Local calendar time of a C time value.
struct LocalTime {
    int year, month, day, hour, minute, second;
};
LocalTime ToLocalTime(int64_t cTime);
int64_t CurrentCTime();

// Replaces the calendar clock (nullptr restores the system clock).
using CTimeSource = int64_t (*)();
void SetCTimeSource(CTimeSource source);

}  // namespace plat::os
