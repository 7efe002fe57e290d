// Critical sections and events over std::mutex and std::condition_variable.
#include "platform/os/Sync.h"

#include <chrono>

namespace plat::os {

// Both primitives pair a mutex, held only for short state changes, with a condition variable on
// which waiters sleep. A critical section is owned by a thread id, 0 meaning free, and a recursion
// count lets the owner enter again; it opens once Leave has matched each entry. An event is a
// flag: a manual one stays up until Reset, an automatic one is taken down by the Wait it releases.
void CriticalSection::Enter() {
    ThreadId me = CurrentThreadId();
    std::unique_lock<std::mutex> lk(m_);
    if (owner_.load() == me) {
        recursion_.fetch_add(1);
        return;
    }
    cv_.wait(lk, [this] { return owner_.load() == 0; });
    owner_ = me;
    recursion_ = 1;
}

bool CriticalSection::TryEnter() {
    ThreadId me = CurrentThreadId();
    std::lock_guard<std::mutex> lk(m_);
    if (owner_.load() == me) {
        recursion_.fetch_add(1);
        return true;
    }
    if (owner_.load() != 0) return false;
    owner_ = me;
    recursion_ = 1;
    return true;
}

void CriticalSection::Leave() {
    std::lock_guard<std::mutex> lk(m_);
    if (owner_.load() != CurrentThreadId()) return;  // not ours: ignore, as a misuse
    // fetch_sub returns the count before the subtraction, so 1 means the outermost entry ends
    // here.
    if (recursion_.fetch_sub(1) == 1) {
        owner_ = 0;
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
    // Cleared under the same lock that saw it, so one Set releases one waiter.
    if (!manual_) signalled_ = false;
    return true;
}

}  // namespace plat::os
