// The engine locks. There is no fixed lock order: a thread that finds a lock held
// by another thread while any thread waits for one of the other locks backs off
// (5 ms) and, after ten checks, goes on without the lock and counts a dead lock.
#include "engine/base/Locks.h"

#include "engine/base/LockDelegation.h"

#include "platform/os/threads/Thread.h"

namespace {
EngineLockState g_locks[kEngineLockCount];
plat::os::CriticalSection g_bookkeeping;
plat::os::CriticalSection g_videoLock;
int32_t g_effectWaiting = 0;
LockSleepFn g_sleep = nullptr;

thread_local bool t_heldForThisThread = false;

// The locks a helper's master holds for it: ListAccess and PlayLock.
bool HeldForThisThread(EngineLockId id) { return t_heldForThisThread && (id == kListAccess || id == kPlayLock); }

int32_t Me() { return static_cast<int32_t>(plat::os::CurrentThreadId()); }

// True when some other lock (or the effect lock) has a thread waiting for it.
bool OthersWaiting(EngineLockId id) {
    for (int i = 0; i < kEngineLockCount; ++i)
        if (i != id && plat::os::InterlockedLoad(&g_locks[i].Waiting) > 0) return true;
    return plat::os::InterlockedLoad(&g_effectWaiting) > 0;
}
// With the bookkeeping section held: counts the thread as waiting, leaves the
// section, blocks on the lock and records the new owner. Always 1.
int EnterCounted(EngineLockState& L, int32_t me) {
    if (plat::os::InterlockedLoad(&L.Waiting) < 0) __atomic_store_n(&L.Waiting, 0, __ATOMIC_SEQ_CST);
    plat::os::InterlockedIncrement(&L.Waiting);
    g_bookkeeping.Leave();
    L.cs.Enter();
    plat::os::InterlockedDecrement(&L.Waiting);
    plat::os::InterlockedIncrement(&L.Recursion);
    __atomic_store_n(&L.Owner, me, __ATOMIC_SEQ_CST);
    return 1;
}
}  // namespace

bool EngineLocksHeldForThisThread() { return t_heldForThisThread; }
void SetEngineLocksHeldForThisThread(bool held) { t_heldForThisThread = held; }

EngineLockState& GetEngineLockState(EngineLockId id) { return g_locks[id]; }
plat::os::CriticalSection& EngineLockBookkeeping() { return g_bookkeeping; }
int32_t& EffectLockWaiting() { return g_effectWaiting; }

void SetEngineLockSleep(LockSleepFn fn) { g_sleep = fn; }
void EngineLockSleep(uint32_t ms) {
    if (g_sleep)
        g_sleep(ms);
    else
        plat::os::Sleep(ms);
}

namespace {
// The hold count changes only while the section is held, each change together with
// an entry or exit of the section (so the two always agree for the thread holding
// it); the section's hand-over orders the changes, so plain loads and stores do.
int32_t HoldCount(const EngineLockState& L) { return __atomic_load_n(&L.Recursion, __ATOMIC_RELAXED); }
void SetHoldCount(EngineLockState& L, int32_t n) { __atomic_store_n(&L.Recursion, n, __ATOMIC_RELAXED); }

// A lock this thread holds already is taken once more without the bookkeeping: only
// this thread makes itself the owner or gives the lock up, so it sees its own hold.
bool EnterAgain(EngineLockState& L, int32_t me) {
    if (__atomic_load_n(&L.Owner, __ATOMIC_RELAXED) != me) return false;
    L.cs.Enter();
    SetHoldCount(L, HoldCount(L) + 1);
    return true;
}
// A lock nobody holds is taken at once: with the section entered, this thread holds
// it as the counted path would have it (count 1, owner this thread). A thread that
// read the owner as free meanwhile and marked itself blocks on the section, as it
// would behind any holder.
bool EnterFree(EngineLockState& L, int32_t me) {
    if (!L.cs.TryEnter()) return false;
    SetHoldCount(L, HoldCount(L) + 1);
    __atomic_store_n(&L.Owner, me, __ATOMIC_RELEASE);
    return true;
}
}  // namespace

namespace {
// A lock held by another thread: taken after the bookkeeping's checks, or given up.
// Kept apart from the calls' quick paths, which then stay short.
[[gnu::noinline]] int AcquireHeldLock(EngineLockId id, EngineLockState& L, int32_t me) {
    int attempts = 0;
    for (;;) {
        g_bookkeeping.Enter();
        const int32_t owner = __atomic_load_n(&L.Owner, __ATOMIC_SEQ_CST);
        if (owner == -1) {
            __atomic_store_n(&L.Owner, me, __ATOMIC_SEQ_CST);
            break;
        }
        if (owner == me || !OthersWaiting(id)) break;
        g_bookkeeping.Leave();
        if (++attempts >= 10) {
            plat::os::InterlockedIncrement(&L.DeadLocks);
            return 0;
        }
        EngineLockSleep(5);
    }
    return EnterCounted(L, me);
}

// A release by a thread that is not the owner the lock word names.
[[gnu::noinline]] int ReleaseUnowned(EngineLockState& L) {
    g_bookkeeping.Enter();
    if (plat::os::InterlockedDecrement(&L.Recursion) <= 0) {
        __atomic_store_n(&L.Owner, -1, __ATOMIC_SEQ_CST);
        L.Recursion = 0;
    }
    g_bookkeeping.Leave();
    L.cs.Leave();
    return 1;
}
}  // namespace

int AcquireEngineLock(EngineLockId id) {
    if (HeldForThisThread(id)) return 0;  // taken for this thread by the one it works for
    EngineLockState& L = g_locks[id];
    const int32_t me = Me();
    if (EnterAgain(L, me)) return 1;
    if (EnterFree(L, me)) return 1;
    return AcquireHeldLock(id, L, me);
}

int AcquireEngineLockBlocking(EngineLockId id) {
    if (HeldForThisThread(id)) return 0;
    if (EnterAgain(g_locks[id], Me())) return 1;
    if (EnterFree(g_locks[id], Me())) return 1;
    g_bookkeeping.Enter();
    return EnterCounted(g_locks[id], Me());
}

int ReleaseEngineLock(EngineLockId id) {
    EngineLockState& L = g_locks[id];
    if (__atomic_load_n(&L.Owner, __ATOMIC_RELAXED) == Me()) {
        // A hold of its owner ends without the bookkeeping: a nested one keeps the
        // owner; the last frees the owner word before the section, as under the
        // bookkeeping.
        const int32_t held = HoldCount(L);
        if (held >= 1) {
            SetHoldCount(L, held - 1);
            if (held == 1) __atomic_store_n(&L.Owner, -1, __ATOMIC_RELEASE);
            L.cs.Leave();
            return 1;
        }
    }
    return ReleaseUnowned(L);
}

void GetDeadLockCounts(int32_t counts[5]) {
    counts[0] = plat::os::InterlockedLoad(&g_locks[kListAccess].DeadLocks);
    counts[1] = plat::os::InterlockedLoad(&g_locks[kDSPLock].DeadLocks);
    counts[2] = plat::os::InterlockedLoad(&g_locks[kPageAccess].DeadLocks);
    counts[3] = plat::os::InterlockedLoad(&g_locks[kPlayLock].DeadLocks);
    counts[4] = plat::os::InterlockedLoad(&g_locks[kPlayBufferLock].DeadLocks);
}

VideoLock::VideoLock(int flag) : flag_(flag) {
    if (flag_) g_videoLock.Enter();
}
VideoLock::~VideoLock() {
    if (flag_) g_videoLock.Leave();
}
