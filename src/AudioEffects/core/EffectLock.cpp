// The effect lock: owner, recursion and waiting count kept under the engine locks'
// bookkeeping section. A thread that finds it held blocks on it (the section waits on
// a condition) unless the holder waits, directly or through others, for a lock the
// caller holds: that wait could never end, so the lock is refused and the failure is
// written to the log and shown, naming the lock and its holder.
#include "AudioEffects/core/EffectLock.h"

#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

namespace {
plat::os::CriticalSection g_effectSection;
int32_t g_owner = -1;
int32_t g_recursion = 0;
int32_t g_refusals = 0;

int32_t Me() { return static_cast<int32_t>(plat::os::CurrentThreadId()); }
}  // namespace

int32_t GetEffectLockOwner() { return __atomic_load_n(&g_owner, __ATOMIC_SEQ_CST); }
int32_t GetEffectLockRecursion() { return plat::os::InterlockedLoad(&g_recursion); }
int32_t GetEffectLockRefusals() { return plat::os::InterlockedLoad(&g_refusals); }

bool AcquireEffectLock(int32_t /*reason*/, bool refuseNeverEnding) {
    static const bool ownerShown = (SetEffectLockOwnerWord(&g_owner), true);
    (void)ownerShown;
    plat::os::CriticalSection& guard = EngineLockBookkeeping();
    const int32_t me = Me();
    NameLockingThread(me);
    guard.Enter();
    const int32_t owner = __atomic_load_n(&g_owner, __ATOMIC_SEQ_CST);
    if (owner == -1) {
        __atomic_store_n(&g_owner, me, __ATOMIC_SEQ_CST);
    } else if (owner != me && refuseNeverEnding && EffectLockWaitWouldNeverEnd(owner, me)) {
        guard.Leave();
        plat::os::InterlockedIncrement(&g_refusals);
        ReportEffectLockNotHad(owner, me);
        return false;
    }
    plat::os::InterlockedIncrement(&EffectLockWaiting());
    const int entry = owner == me ? -1 : NoteEffectLockWaiting(me);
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
