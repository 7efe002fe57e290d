// Threads, 32-bit thread ids, priorities and sleeps in the style the engine expects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace plat::os {

using ThreadId = uint32_t;

// The calling thread's id: a 32-bit number that is never 0 and never 0xFFFFFFFF,
// unique for the life of the process.
ThreadId CurrentThreadId();

// Scheduling levels, in the order of the Windows thread priorities.
enum class Priority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

// A joinable thread. The body runs once; Join waits for it to end.
class Thread {
public:
    Thread();
    ~Thread();  // joins a thread that is still running
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Start(std::function<void()> body, const char* name = nullptr);
    void Join();
    bool Running() const;
    ThreadId Id() const;  // 0 until the thread has started

    // Asks the system for the level; real-time scheduling where it is granted for
    // TimeCritical/Highest, else a nice value. Never fails: the requested level is kept.
    void SetPriority(Priority p);
    Priority GetPriority() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Applies a priority to the calling thread (same rules as Thread::SetPriority).
void SetCurrentThreadPriority(Priority p);

// Sleeps at least `ms` milliseconds (0 yields).
void Sleep(uint32_t ms);

}  // namespace plat::os
