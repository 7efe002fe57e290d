// The engine locks. There is no fixed lock order: a thread that finds a lock held by
// another thread blocks on it, unless the holder waits (itself or through the holders
// of what it waits for) for a lock this thread holds. That wait could never end: the
// lock is not taken, the failure is written to the log and shown, naming the lock and
// its holder, and counted as a dead lock.
#include "engine/base/Locks.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

#include "engine/base/AppServices.h"
#include "engine/base/LockDelegation.h"
#include "engine/base/Messages.h"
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
const char* const kLockNames[kEngineLockCount] = {"ListAccess", "DSPLock", "PageAccess", "PlayLock",
                                                  "PlayBufferLock"};

// The threads blocked on an engine lock and the lock each waits for: entered and
// looked at with the bookkeeping section held; a thread clears its own entry once it
// holds the lock (before it can give it up again).
constexpr int kMaxWaiters = 256;
struct WaitEntry {
    std::atomic<int32_t> thread{-1};
    std::atomic<int32_t> lock{-1};
};
WaitEntry g_waits[kMaxWaiters];
const int32_t* g_effectOwner = nullptr;

int NoteWaiting(int32_t me, int32_t id) {
    for (int i = 0; i < kMaxWaiters; ++i) {
        int32_t free = -1;
        if (g_waits[i].thread.load() == -1 && g_waits[i].thread.compare_exchange_strong(free, me)) {
            g_waits[i].lock.store(id);
            return i;
        }
    }
    return -1;  // more waiters than entries: this one is not followed
}
void ClearWaiting(int entry) {
    if (entry < 0) return;
    g_waits[entry].lock.store(-1);
    g_waits[entry].thread.store(-1);
}
int32_t LockWaitedForBy(int32_t thread) {
    for (const WaitEntry& e : g_waits)
        if (e.thread.load() == thread) return e.lock.load();
    return -1;
}

// With the bookkeeping held: whether the holder of `id` waits, through the holders of
// the locks it waits for, for a lock `me` holds.
bool HolderWaitsFor(int32_t owner, int32_t me) {
    for (int steps = 0; owner != -1 && steps <= kMaxWaiters; ++steps) {
        if (owner == me) return true;
        const int32_t next = LockWaitedForBy(owner);
        if (next == kEffectLockIndex && g_effectOwner)
            owner = __atomic_load_n(g_effectOwner, __ATOMIC_SEQ_CST);
        else if (next >= 0 && next < kEngineLockCount)
            owner = __atomic_load_n(&g_locks[next].Owner, __ATOMIC_SEQ_CST);
        else
            return false;
    }
    return false;
}
bool WaitWouldNeverEnd(EngineLockId id, int32_t me) {
    return HolderWaitsFor(__atomic_load_n(&g_locks[id].Owner, __ATOMIC_SEQ_CST), me);
}

// The kernel's numbers of the threads that take engine locks, by engine thread id, so
// that a failure can name the holder as the system shows it.
constexpr int kMaxNamed = 512;
struct NamedThread {
    std::atomic<int32_t> id{-1};
    std::atomic<int32_t> tid{0};
};
NamedThread g_named[kMaxNamed];
thread_local bool t_named = false;
thread_local int32_t t_refusals = 0;  // locks this thread could not have

void NameThisThread(int32_t me) {
    t_named = true;
    const int32_t tid = static_cast<int32_t>(syscall(SYS_gettid));
    for (NamedThread& n : g_named) {
        int32_t free = -1;
        if (n.id.load() == me) return;
        if (n.id.load() == -1 && n.id.compare_exchange_strong(free, me)) {
            n.tid.store(tid);
            return;
        }
    }
}

// "thread 7 (Peaks, 4711)": the engine's id, with the system's name and number.
std::string DescribeThread(int32_t id) {
    std::string text = "thread " + std::to_string(id);
    for (const NamedThread& n : g_named) {
        if (n.id.load() != id) continue;
        const int32_t tid = n.tid.load();
        std::string name;
        std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
        std::getline(comm, name);
        text += " (" + (name.empty() ? std::string() : name + ", ") + std::to_string(tid) + ")";
        break;
    }
    return text;
}

// The lock could not be had: the log and the user are told which lock and who holds
// it; the caller's operation stops (the lock reads as not taken).
void ReportNotHad(const std::string& lockName, int32_t owner, int32_t me) {
    const int32_t waitsFor = LockWaitedForBy(owner);
    std::string text = "The " + lockName + " could not be taken by " + DescribeThread(me) + ": it is held by " +
                       DescribeThread(owner);
    if (waitsFor >= 0 && waitsFor < kEngineLockCount)
        text += std::string(", which waits for ") + kLockNames[waitsFor];
    else if (waitsFor == kEffectLockIndex)
        text += ", which waits for the effect lock";
    text += ", held by this thread. The operation was stopped.";
    ++t_refusals;
    WriteCrashLog(text, true);
    ShowMessage(text, 0x10 /* an error */);
}
void ReportLockNotHad(EngineLockId id, int32_t owner, int32_t me) {
    ReportNotHad(std::string("engine lock ") + kLockNames[id], owner, me);
}

// A lock held by another thread: blocked on until its holder gives it up, unless
// that wait could never end (the lock is then not taken).
[[gnu::noinline]] int AcquireHeldLock(EngineLockId id, EngineLockState& L, int32_t me) {
    g_bookkeeping.Enter();
    const int32_t owner = __atomic_load_n(&L.Owner, __ATOMIC_SEQ_CST);
    if (owner == -1) __atomic_store_n(&L.Owner, me, __ATOMIC_SEQ_CST);
    if (owner != -1 && owner != me && WaitWouldNeverEnd(id, me)) {
        g_bookkeeping.Leave();
        plat::os::InterlockedIncrement(&L.DeadLocks);
        ReportLockNotHad(id, owner, me);
        return 0;
    }
    const int entry = NoteWaiting(me, id);
    EnterCounted(L, me);
    ClearWaiting(entry);
    return 1;
}

}  // namespace

int NoteEffectLockWaiting(int32_t me) { return NoteWaiting(me, kEffectLockIndex); }
void ClearEffectLockWaiting(int entry) { ClearWaiting(entry); }
void SetEffectLockOwnerWord(const int32_t* owner) { g_effectOwner = owner; }
void NameLockingThread(int32_t me) {
    if (!t_named) NameThisThread(me);
}
bool EffectLockWaitWouldNeverEnd(int32_t owner, int32_t me) { return HolderWaitsFor(owner, me); }
int32_t ThisThreadLockRefusals() { return t_refusals; }
void ReportEffectLockNotHad(int32_t owner, int32_t me) { ReportNotHad("effect lock", owner, me); }

namespace {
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
    if (!t_named) NameThisThread(me);
    if (EnterFree(L, me)) return 1;
    return AcquireHeldLock(id, L, me);
}

int AcquireEngineLockBlocking(EngineLockId id) {
    if (HeldForThisThread(id)) return 0;
    if (EnterAgain(g_locks[id], Me())) return 1;
    if (!t_named) NameThisThread(Me());
    if (EnterFree(g_locks[id], Me())) return 1;
    g_bookkeeping.Enter();
    const int entry = NoteWaiting(Me(), id);
    EnterCounted(g_locks[id], Me());
    ClearWaiting(entry);
    return 1;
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
