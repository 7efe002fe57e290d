// Threads, 32-bit thread ids, priorities and sleeps in the style the engine expects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace plat::os {

using ThreadId = uint32_t;

namespace detail {
// The calling thread's id once it has one (0 before its first CurrentThreadId).
extern constinit thread_local ThreadId t_threadId;
ThreadId AssignThreadId();
}  // namespace detail

// The calling thread's id: a 32-bit number that is never 0 and never 0xFFFFFFFF,
// unique for the life of the process. Asked on every engine lock, so kept inline.
inline ThreadId CurrentThreadId() {
    const ThreadId id = detail::t_threadId;
    return id ? id : detail::AssignThreadId();
}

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
// Whether the calling thread runs at a real-time level (TimeCritical or Highest were
// granted, not only recorded): such a thread is given the processor as soon as it is
// woken, whatever else the machine runs.
bool CurrentThreadRunsRealTime();

// The system's number of the calling thread (for SetSystemThreadPriority from another thread).
int32_t CurrentSystemThreadId();
// Applies a priority to a thread of this process by its system number (same rules as
// Thread::SetPriority; a level below Highest also leaves real-time scheduling).
void SetSystemThreadPriority(int32_t systemThreadId, Priority p);

// The process's priority class: high raises every thread of the process by one step of
// the system's niceness, the thread levels keep their order. Asked of the system where
// it is granted; never fails, the requested class is kept.
void SetProcessPriorityHigh(bool high);
bool ProcessPriorityHigh();

// The threads of one job each on a processor of its own. A system that packs its
// woken threads onto processors already running (virtual machines do, to keep few of
// their processors awake) queues a thread woken for each block of a render behind the
// render thread itself; pinned, each runs at once. The thread that makes a spread
// hands each thread it starts for the job to Place; Pin then pins it to the processor
// it runs on and each placed thread to another processor it may run on, when there
// are enough of them and the threads, the caller counted, are at most `processors`
// (those the machine's load leaves free; fewer than two make the spread inactive). A thread the caller makes after the pins starts on
// the caller's processor alone: Place gives it the caller's processors back. The
// caller's processors are given back at the end; the placed threads keep theirs (they
// end with the job).
class ProcessorSpread {
public:
    explicit ProcessorSpread(size_t processors);
    ~ProcessorSpread();
    ProcessorSpread(const ProcessorSpread&) = delete;
    ProcessorSpread& operator=(const ProcessorSpread&) = delete;

    // Hands `thread` to the spread the calling thread made; nothing without one.
    static void Place(std::thread& thread);
    // Pins the caller and the placed threads (they must still run); false when the
    // spread is not active, has pinned already, has no threads, or has more threads
    // than processors or than it was given (none is pinned then).
    bool Pin();
    // Gives the caller and the placed threads the caller's processors back (when other
    // work has come to the processors they were pinned to: a pinned thread could not
    // move away from it); false when nothing is pinned.
    bool Unpin();
    bool Pinned() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Moves the calling thread to `processor` and gives it back the processors it may
// run on at once: it goes on from there, as free to move as before (the system
// leaves a running thread where it is while no other work comes to its processor).
// A system that starts a new process on its parent's processor, and leaves the two
// sharing it for tens of milliseconds while another one idles, so starts each process
// of a job on a processor of its own. False when the thread cannot run there.
bool MoveToProcessor(int processor);

// Sleeps at least `ms` milliseconds (0 yields).
void Sleep(uint32_t ms);

}  // namespace plat::os
