// Recursive critical sections with owner and count, events with Windows reset rules, and
// the priority-inheriting lock that real-time threads share with ordinary ones.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <pthread.h>

#include "platform/os/threads/Thread.h"

namespace plat::os {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A recursive lock that knows its owner thread and how often the owner holds it.
class CriticalSection {
public:
    void Enter();
    bool TryEnter();
    void Leave();
    ThreadId Owner() const { return owner_.load(); }  // 0 when free
    int Recursion() const { return recursion_.load(); }

private:
    // A free section is taken without the mutex; the mutex and the condition only
    // serve threads that find it held.
    std::mutex m_;
    std::condition_variable cv_;
    std::atomic<ThreadId> owner_{0};
    std::atomic<int> recursion_{0};
    std::atomic<int> waiters_{0};  // threads blocked (or about to block) in Enter
};

// Scoped holder of a CriticalSection.
class CsLock {
public:
    explicit CsLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~CsLock() { cs_.Leave(); }
    CsLock(const CsLock&) = delete;
    CsLock& operator=(const CsLock&) = delete;

private:
    CriticalSection& cs_;
};

// An event: manual-reset events stay signalled until Reset; auto-reset events
// release one waiter and reset themselves.
class Event {
public:
    explicit Event(bool manualReset = false, bool initialState = false)
        : manual_(manualReset), signalled_(initialState) {}
    void Set();
    void Reset();
    // Waits up to `ms` milliseconds (kInfinite: no limit); true when signalled.
    bool Wait(uint32_t ms = kInfinite);
    bool IsSet() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool manual_;
    bool signalled_;
};

// A lock that a real-time thread shares with ordinary threads. While a thread holds
// it, it runs at the priority of the highest thread waiting for it: on a busy machine
// an ordinary holder is not left behind other work while a time-critical thread waits
// for it (with a plain mutex the waiter would wait until the holder is given the
// processor again, some milliseconds). Meets the Lockable requirements, so it serves
// std::lock_guard, std::unique_lock and std::condition_variable_any.
class InheritingMutex {
public:
    explicit InheritingMutex(bool recursive = false);
    ~InheritingMutex();
    InheritingMutex(const InheritingMutex&) = delete;
    InheritingMutex& operator=(const InheritingMutex&) = delete;
    void lock();
    bool try_lock();
    void unlock();

private:
    pthread_mutex_t m_;
};

// Interlocked operations on 32-bit words; they return the new value.
inline int32_t InterlockedIncrement(int32_t* p) {
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline int32_t InterlockedDecrement(int32_t* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline int32_t InterlockedAdd(int32_t* p, int32_t v) {
    return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST);
}
inline int32_t InterlockedLoad(const int32_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }

}  // namespace plat::os
