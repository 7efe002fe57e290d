// The periodic timer of the multimedia timer functions: a callback every period on
// a timer thread of its own (timerfd, real-time priority where granted).
#pragma once

#include <cstdint>

namespace plat::midi {

struct TimerCaps {
    uint32_t periodMin;  // ms
    uint32_t periodMax;  // ms
};
// 0 on success.
int32_t GetTimerCaps(TimerCaps* caps);

// The callback: timer id and the user value given at start.
using TimerProc = void (*)(uint32_t id, uintptr_t user);

// Starts a periodic timer; returns its id, 0 on failure (period 0 or no thread).
// A period that was missed calls the callback once, not once per missed period.
uint32_t StartPeriodicTimer(uint32_t periodMs, TimerProc proc, uintptr_t user);
// Stops the timer: when it returns the callback is not running and never runs
// again. False for an unknown id or a call from the timer's own callback.
bool StopPeriodicTimer(uint32_t id);

}  // namespace plat::midi
