// The process-wide recursive effect lock. It shares the engine locks' bookkeeping
// section and takes part in their dead-lock avoidance: a thread that would wait for
// it while another thread waits for an engine lock backs off and, after ten tries,
// goes on without it.
#pragma once

#include <cstdint>

#include "engine/base/Locks.h"

// Takes the lock for `reason` (a call-site number, for diagnostics only). With the
// back-off flag a thread that finds the lock held by another thread while some
// thread waits for an engine lock tries up to ten times (nine pauses of 50 ms) and
// then answers false without the lock; without the flag it blocks.
bool AcquireEffectLock(int32_t reason, bool backOff);
// Gives up one level of the lock.
void ReleaseEffectLock(int32_t reason);

// Bookkeeping, read by tests and diagnostics.
int32_t GetEffectLockOwner();      // thread id of the holder, -1 when free
int32_t GetEffectLockRecursion();

// The back-off pause (50 ms); tests may replace it. nullptr restores the real sleep.
void SetEffectLockSleep(LockSleepFn fn);

// Scoped holder: takes the lock with the back-off flag and releases it only when
// it was obtained.
class EffectLockScope {
public:
    explicit EffectLockScope(int32_t reason, bool backOff = true)
        : reason_(reason), held_(AcquireEffectLock(reason, backOff)) {}
    ~EffectLockScope() {
        if (held_) ReleaseEffectLock(reason_);
    }
    EffectLockScope(const EffectLockScope&) = delete;
    EffectLockScope& operator=(const EffectLockScope&) = delete;
    bool Held() const { return held_; }

private:
    int32_t reason_;
    bool held_;
};
