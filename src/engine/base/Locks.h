// The engine's five recursive locks, which refuse a wait that could never end, and
// the shared bookkeeping that the effect lock also uses.
#pragma once

#include <cstdint>

#include "platform/os/threads/Sync.h"

enum EngineLockId { kListAccess = 0, kDSPLock = 1, kPageAccess = 2, kPlayLock = 3, kPlayBufferLock = 4, kEngineLockCount = 5 };

// The static set kept per engine lock.
struct EngineLockState {
    plat::os::CriticalSection cs;
    int32_t Owner = -1;      // thread id of the holder, -1 when free
    int32_t Recursion = 0;   // how often the owner holds it
    int32_t Waiting = 0;     // threads past the check, about to enter or blocked
    int32_t DeadLocks = 0;   // acquisitions that gave up
};

EngineLockState& GetEngineLockState(EngineLockId id);

// The bookkeeping section guarding owners, recursion and waiting counts.
plat::os::CriticalSection& EngineLockBookkeeping();

// The effect lock's waiting count: threads about to block on it or blocked.
int32_t& EffectLockWaiting();

// The effect lock takes part in the engine locks' test for a wait that could never
// end: its waiters note themselves (with the bookkeeping section held; the entry is
// cleared once the lock is held) and its holder is read from `owner`.
constexpr int32_t kEffectLockIndex = kEngineLockCount;
int NoteEffectLockWaiting(int32_t me);
void ClearEffectLockWaiting(int entry);
void SetEffectLockOwnerWord(const int32_t* owner);
// Records the calling thread's system name and number (once), so that a failure to
// take a lock it holds can name it.
void NameLockingThread(int32_t me);
// With the bookkeeping section held: whether `owner` (the effect lock's holder) waits,
// directly or through the holders of what it waits for, for a lock `me` holds.
bool EffectLockWaitWouldNeverEnd(int32_t owner, int32_t me);
// Writes to the log and shows that the effect lock could not be taken by `me`,
// naming its holder and what the holder waits for.
void ReportEffectLockNotHad(int32_t owner, int32_t me);

// Acquire and release of one engine lock by the calling thread; 1 when taken. A lock
// another thread holds is waited for (blocked on) until it is given up; when its
// holder waits, directly or through others, for a lock the caller holds, the lock is
// not taken (0): the failure is written to the log and shown, naming the lock and
// its holder, and counted in GetDeadLockCounts.
int AcquireEngineLock(EngineLockId id);
// Acquires without the give-up path: for teardown that must not run while another
// thread can still reach what it frees. Callers take locks in the fixed order
// PlayBufferLock before ListAccess.
int AcquireEngineLockBlocking(EngineLockId id);
int ReleaseEngineLock(EngineLockId id);

// A pause of the engine's (waits for a file, for the progress window); tests may
// replace it.
using LockSleepFn = void (*)(uint32_t ms);
void SetEngineLockSleep(LockSleepFn fn);  // nullptr restores the real sleep
void EngineLockSleep(uint32_t ms);

// How many locks the calling thread could not have so far: an operation of many
// steps compares it before and after a step to learn whether one was refused.
int32_t ThisThreadLockRefusals();

// The dead-lock counts in the order ListAccess, DSPLock, PageAccess, PlayLock, PlayBufferLock.
void GetDeadLockCounts(int32_t counts[5]);

// Whether the calling thread works for another that holds ListAccess and PlayLock
// for it.
bool EngineLocksHeldForThisThread();

// Scoped lock objects: constructed with a non-zero flag they acquire the lock;
// `held` says whether this scope took it (0 also when the thread works for one that
// holds it for it). Failed() says the lock could not be had: the failure has been
// logged and shown, and a caller that changes project or audio data under the lock
// must give up its operation. The flag value kLockNoGiveUp waits for the lock however
// long it takes.
constexpr int kLockNoGiveUp = 2;
template <EngineLockId ID>
class EngineLockScope {
public:
    explicit EngineLockScope(int flag = 1) : enabled(flag), held(0) {
        if (enabled) {
            held = enabled == kLockNoGiveUp ? AcquireEngineLockBlocking(ID) : AcquireEngineLock(ID);
            failed_ = !held && !(EngineLocksHeldForThisThread() && (ID == kListAccess || ID == kPlayLock));
        }
    }
    [[nodiscard]] bool Failed() const { return failed_; }
    ~EngineLockScope() { Release(); }
    EngineLockScope(const EngineLockScope&) = delete;
    EngineLockScope& operator=(const EngineLockScope&) = delete;
    int Release() {
        if (enabled && held) {
            held = 0;
            return ReleaseEngineLock(ID);
        }
        return 0;
    }
    int enabled;
    int held;

private:
    bool failed_ = false;
};

using ListAccess = EngineLockScope<kListAccess>;

// Takes and gives up the list lock at once: false (the refusal logged and shown) when
// it cannot be had. An operation that needs the lock only after long work (file
// copies, boxes) asks first and gives up before its first change.
inline bool ListAccessCanBeHad() {
    ListAccess la(1);
    return !la.Failed();
}
using PageAccess = EngineLockScope<kPageAccess>;
using PlayLock = EngineLockScope<kPlayLock>;
using PlayBufferLock = EngineLockScope<kPlayBufferLock>;

// DSPLock also names its caller's source position (kept for diagnostics only).
class DSPLock : public EngineLockScope<kDSPLock> {
public:
    explicit DSPLock(int flag = 1, const char* file = nullptr, int line = 0)
        : EngineLockScope<kDSPLock>(flag), file_(file), line_(line) {}

private:
    [[maybe_unused]] const char* file_;
    [[maybe_unused]] int line_;
};

// A plain critical section for the video window and the media-link stream state.
class VideoLock {
public:
    explicit VideoLock(int flag = 1);
    ~VideoLock();
    VideoLock(const VideoLock&) = delete;
    VideoLock& operator=(const VideoLock&) = delete;

private:
    int flag_;
};
