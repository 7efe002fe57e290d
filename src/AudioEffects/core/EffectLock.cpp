// The effect lock: owner, recursion and waiting count kept under the engine locks'
// bookkeeping section; the waiting count is read by the engine locks' back-off test.
#include "AudioEffects/core/EffectLock.h"

#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

namespace {
plat::os::CriticalSection g_effectSection;
int32_t g_owner = -1;
int32_t g_recursion = 0;
LockSleepFn g_sleep = nullptr;

constexpr int kAttempts = 10;
constexpr uint32_t kPauseMs = 50;

int32_t Me() { return static_cast<int32_t>(plat::os::CurrentThreadId()); }

bool EngineLockWaiters() {
    for (int i = 0; i < kEngineLockCount; ++i)
        if (plat::os::InterlockedLoad(&GetEngineLockState(static_cast<EngineLockId>(i)).Waiting) > 0) return true;
    return false;
}

void Pause() {
    if (g_sleep)
        g_sleep(kPauseMs);
    else
        plat::os::Sleep(kPauseMs);
}
}  // namespace

void SetEffectLockSleep(LockSleepFn fn) { g_sleep = fn; }

int32_t GetEffectLockOwner() { return __atomic_load_n(&g_owner, __ATOMIC_SEQ_CST); }
int32_t GetEffectLockRecursion() { return plat::os::InterlockedLoad(&g_recursion); }

bool AcquireEffectLock(int32_t /*reason*/, bool backOff) {
    static const bool ownerShown = (SetEffectLockOwnerWord(&g_owner), true);
    (void)ownerShown;
    plat::os::CriticalSection& guard = EngineLockBookkeeping();
    const int32_t me = Me();
    for (int attempt = 1;; ++attempt) {
        guard.Enter();
        const int32_t owner = __atomic_load_n(&g_owner, __ATOMIC_SEQ_CST);
        if (owner == -1) {
            __atomic_store_n(&g_owner, me, __ATOMIC_SEQ_CST);
            break;
        }
        if (owner == me || !backOff || !EngineLockWaiters()) break;
        guard.Leave();
        if (attempt >= kAttempts) return false;
        Pause();
    }
    plat::os::InterlockedIncrement(&EffectLockWaiting());
    const int entry = NoteEffectLockWaiting(me);
    guard.Leave();

    g_effectSection.Enter();
    ClearEffectLockWaiting(entry);
    plat::os::InterlockedDecrement(&EffectLockWaiting());
    plat::os::InterlockedIncrement(&g_recursion);
    __atomic_store_n(&g_owner, me, __ATOMIC_SEQ_CST);
    return true;
}

void ReleaseEffectLock(int32_t /*reason*/) {
    plat::os::CriticalSection& guard = EngineLockBookkeeping();
    guard.Enter();
    if (plat::os::InterlockedDecrement(&g_recursion) <= 0) {
        __atomic_store_n(&g_owner, -1, __ATOMIC_SEQ_CST);
        __atomic_store_n(&g_recursion, 0, __ATOMIC_SEQ_CST);
    }
    guard.Leave();
    g_effectSection.Leave();
}
