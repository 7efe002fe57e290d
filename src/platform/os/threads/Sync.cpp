// Critical sections and events over std::mutex and std::condition_variable; the
// inheriting lock over a POSIX mutex with the priority-inheritance protocol.
#include "platform/os/threads/Sync.h"

#include <chrono>

namespace plat::os {

void CriticalSection::Enter() {
    const ThreadId me = CurrentThreadId();
    // Only this thread makes itself the owner, so a held section is seen as such.
    if (owner_.load(std::memory_order_relaxed) == me) {
        // Only the owner changes the count: a plain store, no locked instruction.
        recursion_.store(recursion_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return;
    }
    ThreadId none = 0;
    if (!owner_.compare_exchange_strong(none, me)) {
        std::unique_lock<std::mutex> lk(m_);
        // Counted before the owner is checked again: a Leave that does not see the
        // count has freed the section before this check, which then finds it free.
        waiters_.fetch_add(1);
        cv_.wait(lk, [&] {
            ThreadId free = 0;
            return owner_.compare_exchange_strong(free, me);
        });
        waiters_.fetch_sub(1);
    }
    recursion_.store(1, std::memory_order_relaxed);
}

bool CriticalSection::TryEnter() {
    const ThreadId me = CurrentThreadId();
    if (owner_.load(std::memory_order_relaxed) == me) {
        recursion_.store(recursion_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return true;
    }
    ThreadId none = 0;
    if (!owner_.compare_exchange_strong(none, me)) return false;
    recursion_.store(1, std::memory_order_relaxed);
    return true;
}

void CriticalSection::Leave() {
    if (owner_.load(std::memory_order_relaxed) != CurrentThreadId()) return;  // not ours: ignore, as a misuse
    const int held = recursion_.load(std::memory_order_relaxed);
    recursion_.store(held - 1, std::memory_order_relaxed);
    if (held != 1) return;
    owner_.store(0);
    if (waiters_.load() > 0) {
        std::lock_guard<std::mutex> lk(m_);
        cv_.notify_one();
    }
}

void Event::Set() {
    std::lock_guard<std::mutex> lk(m_);
    signalled_ = true;
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lk(m_);
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> lk(m_);
    return signalled_;
}

bool Event::Wait(uint32_t ms) {
    std::unique_lock<std::mutex> lk(m_);
    auto ready = [this] { return signalled_; };
    if (ms == kInfinite)
        cv_.wait(lk, ready);
    else if (!cv_.wait_for(lk, std::chrono::milliseconds(ms), ready))
        return false;
    if (!manual_) signalled_ = false;
    return true;
}

InheritingMutex::InheritingMutex(bool recursive) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
    // Where the system has no priority inheritance the lock is a plain one.
    if (pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT) != 0 || pthread_mutex_init(&m_, &a) != 0) {
        pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_NONE);
        pthread_mutex_init(&m_, &a);
    }
    pthread_mutexattr_destroy(&a);
}

InheritingMutex::~InheritingMutex() { pthread_mutex_destroy(&m_); }

void InheritingMutex::lock() { pthread_mutex_lock(&m_); }

bool InheritingMutex::try_lock() { return pthread_mutex_trylock(&m_) == 0; }

void InheritingMutex::unlock() { pthread_mutex_unlock(&m_); }

}  // namespace plat::os
