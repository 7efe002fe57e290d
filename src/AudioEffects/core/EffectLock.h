// The process-wide recursive effect lock. It shares the engine locks' bookkeeping
// section and takes part in their test for a wait that could never end.
#pragma once

#include <cstdint>

#include "engine/base/Locks.h"

// Takes the lock for `reason` (a call-site number, for diagnostics only). A lock held
// by another thread is waited for (blocked on) until it is given up. With
// `refuseNeverEnding`, when its holder waits, directly or through others, for a lock
// the caller holds, the lock is not taken (false): the failure is written to the log
// and shown, naming the lock and its holder. Without it the caller blocks.
bool AcquireEffectLock(int32_t reason, bool refuseNeverEnding);
// Gives up one level of the lock.
void ReleaseEffectLock(int32_t reason);

// Bookkeeping, read by tests and diagnostics.
int32_t GetEffectLockOwner();      // thread id of the holder, -1 when free
int32_t GetEffectLockRecursion();
int32_t GetEffectLockRefusals();   // acquisitions refused as never ending

// Scoped holder: takes the lock with the refusal of a never-ending wait and releases
// it only when it was obtained.
class EffectLockScope {
public:
    explicit EffectLockScope(int32_t reason, bool refuseNeverEnding = true)
        : reason_(reason), held_(AcquireEffectLock(reason, refuseNeverEnding)) {}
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
