// Periodic timers over timerfd: each timer has a thread that waits on its timer
// descriptor and on an eventfd that asks it to end.
#include "platform/midi/MidiTimer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/os/threads/Thread.h"

namespace plat::midi {

namespace {

// Runs each periodic callback on its own thread, which sleeps in poll until the timer expires or a
// stop is asked for. Starting arms the descriptor, launches the thread and files the record under
// its id; stopping takes the record out, wakes the thread and joins it. The record owns both
// descriptors, so it has to outlive the thread.
struct PeriodicTimer {
    int timerFd = -1;
    int stopFd = -1;
    TimerProc proc = nullptr;
    uintptr_t user = 0;
    uint32_t id = 0;
    plat::os::Thread thread;

    ~PeriodicTimer() {
        if (timerFd >= 0) close(timerFd);
        if (stopFd >= 0) close(stopFd);
    }

    void Run() {
        plat::os::SetCurrentThreadPriority(plat::os::Priority::TimeCritical);
        pollfd fds[2] = {{timerFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        for (;;) {
            fds[0].revents = fds[1].revents = 0;
            int n = poll(fds, 2, -1);
            if (n < 0) continue;  // interrupted
            // Tested before the timer, so a stop wins over an expiry that is due at the same
            // moment.
            if (fds[1].revents) return;
            if (fds[0].revents & POLLIN) {
                uint64_t expirations = 0;
                if (read(timerFd, &expirations, sizeof expirations) == sizeof expirations && expirations > 0)
                    proc(id, user);
            }
        }
    }
};

std::mutex g_mutex;
std::map<uint32_t, std::unique_ptr<PeriodicTimer>> g_timers;
uint32_t g_nextId = 1;
// Lets StopPeriodicTimer recognise a call from the timer's own callback, where the join would wait
// for itself.
thread_local uint32_t t_runningTimer = 0;

}  // namespace

int32_t GetTimerCaps(TimerCaps* caps) {
    if (!caps) return 11;
    caps->periodMin = 1;
    caps->periodMax = 1000000;
    return 0;
}

uint32_t StartPeriodicTimer(uint32_t periodMs, TimerProc proc, uintptr_t user) {
    if (periodMs == 0 || !proc) return 0;
    auto t = std::make_unique<PeriodicTimer>();
    t->timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    t->stopFd = eventfd(0, EFD_CLOEXEC);
    if (t->timerFd < 0 || t->stopFd < 0) return 0;
    itimerspec spec{};
    spec.it_interval.tv_sec = periodMs / 1000;
    // 1500 ms becomes 1 s and 500000000 ns.
    spec.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000L;
    // A zero first expiry would leave the timer disarmed; the first callback comes after one full
    // period.
    spec.it_value = spec.it_interval;
    t->proc = proc;
    t->user = user;
    std::lock_guard<std::mutex> g(g_mutex);
    uint32_t id = g_nextId++;
    // 0 means failure to callers, so the counter skips it on wrapping.
    if (g_nextId == 0) g_nextId = 1;
    t->id = id;
    if (timerfd_settime(t->timerFd, 0, &spec, nullptr) != 0) return 0;
    PeriodicTimer* raw = t.get();
    if (!t->thread.Start(
            [raw] {
                t_runningTimer = raw->id;
                raw->Run();
            },
            "midi-timer"))
        return 0;
    // g_mutex is held since before the thread started, so a stop from another thread that learned
    // the id from the first callback still finds the entry.
    g_timers[id] = std::move(t);
    return id;
}

bool StopPeriodicTimer(uint32_t id) {
    if (id == 0 || id == t_runningTimer) return false;
    std::unique_ptr<PeriodicTimer> t;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        auto it = g_timers.find(id);
        if (it == g_timers.end()) return false;
        // Taken out under the lock but joined without it, so a callback still running can start or
        // stop other timers.
        t = std::move(it->second);
        g_timers.erase(it);
    }
    uint64_t one = 1;
    (void)!write(t->stopFd, &one, sizeof one);
    t->thread.Join();
    return true;
}

}  // namespace plat::midi
