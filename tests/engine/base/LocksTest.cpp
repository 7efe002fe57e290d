// The engine locks: recursion bookkeeping, blocking on a held lock, and the refusal
// of a wait that could never end (named in the log and shown, counted as a dead
// lock). Threads are driven by events; the engine's pause is replaced by a counter,
// which shows that no wait for a lock sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <memory>
#include <vector>

#include "LockRefusalSupport.h"
#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/base/Locks.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

using plat::os::Event;
using plat::os::Thread;

namespace {
std::atomic<int> g_sleeps{0};
void CountingSleep(uint32_t) {
    ++g_sleeps;
    plat::os::Sleep(0);
}

void WaitUntilWaiting(EngineLockId id, int32_t n) {
    while (__atomic_load_n(&GetEngineLockState(id).Waiting, __ATOMIC_SEQ_CST) < n) plat::os::Sleep(0);
}

class EngineLocks : public ::testing::Test {
protected:
    void SetUp() override {
        g_sleeps = 0;
        SetEngineLockSleep(CountingSleep);
        for (int i = 0; i < kEngineLockCount; ++i) deadLocks_[i] = GetEngineLockState(EngineLockId(i)).DeadLocks;
    }
    // The dead-lock counters live for the whole process: the ones provoked here are
    // given back, so later tests (the crash log's counter line) see the counts as found.
    void TearDown() override {
        SetEngineLockSleep(nullptr);
        for (int i = 0; i < kEngineLockCount; ++i) GetEngineLockState(EngineLockId(i)).DeadLocks = deadLocks_[i];
    }
    int32_t deadLocks_[kEngineLockCount] = {};
};
}  // namespace

TEST_F(EngineLocks, SameThreadRecursesAndOwnerClearsOnLastRelease) {
    EngineLockState& L = GetEngineLockState(kListAccess);
    const int32_t me = static_cast<int32_t>(plat::os::CurrentThreadId());
    {
        ListAccess a(1);
        {
            ListAccess b(1);
            {
                ListAccess c(1);
                EXPECT_EQ(L.Recursion, 3);
                EXPECT_EQ(L.Owner, me);
            }
            EXPECT_EQ(L.Owner, me);
        }
        EXPECT_EQ(L.Recursion, 1);
        EXPECT_EQ(L.Owner, me);
    }
    EXPECT_EQ(L.Owner, -1);
    EXPECT_EQ(L.Recursion, 0);
    EXPECT_EQ(L.Waiting, 0);
}

TEST_F(EngineLocks, FlagZeroNeitherAcquiresNorReleases) {
    EngineLockState& L = GetEngineLockState(kPlayLock);
    {
        PlayLock p(0);
        EXPECT_EQ(p.held, 0);
        EXPECT_EQ(L.Owner, -1);
    }
    EXPECT_EQ(L.Recursion, 0);
    DSPLock d(1, __FILE__, __LINE__);
    EXPECT_EQ(d.held, 1);
}


// C holds ListAccess; A holds PageAccess and waits for ListAccess. C's wait for
// PageAccess could never end: it is refused at once (no sleep, no retry), the crash
// log and a box name the lock, its holder and what the holder waits for, a dead lock
// is counted, and nothing of A's hold is touched. A then gets ListAccess.
TEST_F(EngineLocks, AWaitThatCouldNeverEndFailsNamingTheLockAndItsHolder) {
    qortest::CrashLogCapture log;
    qortest::RefusalBoxes boxes;
    EngineLockState& page = GetEngineLockState(kPageAccess);
    const int32_t deadBefore = page.DeadLocks;
    Event cHolds, aHolds, cRelease, cDone;
    int cHeld = -1, cOwnerSeen = 0;
    std::atomic<int> aHeld{-1};

    Thread a, c;
    c.Start([&] {
        ListAccess la(1);
        cHolds.Set();
        aHolds.Wait();
        WaitUntilWaiting(kListAccess, 1);  // A blocked on ListAccess
        {
            PageAccess pa(1);
            cHeld = pa.held;
            cOwnerSeen = page.Owner;
        }
        cDone.Set();
        cRelease.Wait();
    });
    cHolds.Wait();
    a.Start([&] {
        PageAccess pa(1);
        aHolds.Set();
        ListAccess la(1);
        aHeld = la.held;
    });
    cDone.Wait();
    EXPECT_EQ(cHeld, 0);
    EXPECT_EQ(g_sleeps.load(), 0);
    EXPECT_EQ(page.DeadLocks, deadBefore + 1);
    EXPECT_EQ(cOwnerSeen, static_cast<int32_t>(a.Id()));  // C's failure touched nothing
    EXPECT_EQ(aHeld.load(), -1);                           // A still waits
    const std::string holder = "held by thread " + std::to_string(a.Id()) + " (";
    const std::string logged = log.Text();
    EXPECT_NE(logged.find("The engine lock PageAccess could not be taken by thread " + std::to_string(c.Id())),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find(holder), std::string::npos) << logged;
    EXPECT_NE(logged.find("which waits for ListAccess, held by this thread. The operation was stopped."),
              std::string::npos)
        << logged;
    const std::vector<std::string> shown = boxes.Texts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(logged.find(shown[0]), std::string::npos) << shown[0];
    cRelease.Set();
    c.Join();
    a.Join();
    EXPECT_EQ(aHeld.load(), 1);
    EXPECT_EQ(page.Owner, -1);
    EXPECT_EQ(GetEngineLockState(kListAccess).Owner, -1);
    EXPECT_EQ(GetEngineLockState(kListAccess).Waiting, 0);

    int32_t counts[5];
    GetDeadLockCounts(counts);
    EXPECT_EQ(counts[2], deadBefore + 1);  // PageAccess is the third counter
}

// A owns PageAccess and ListAccess and B waits for ListAccess: C, holding nothing,
// asks for PageAccess and waits (blocked, no sleeps) until A lets go; then it holds it.
TEST_F(EngineLocks, AWaitBesideOtherWaitersBlocksUntilTheHolderLetsGo) {
    EngineLockState& page = GetEngineLockState(kPageAccess);
    const int32_t deadBefore = page.DeadLocks;
    Event aHolds, aRelease;
    std::atomic<int> cHeld{-1};
    Thread a, b, c;
    a.Start([&] {
        PageAccess pa(1);
        ListAccess la(1);
        aHolds.Set();
        aRelease.Wait();
    });
    aHolds.Wait();
    b.Start([&] { ListAccess la(1); });
    WaitUntilWaiting(kListAccess, 1);
    c.Start([&] {
        PageAccess pa(1);
        cHeld = pa.held;
    });
    WaitUntilWaiting(kPageAccess, 1);
    EXPECT_EQ(cHeld.load(), -1);
    aRelease.Set();
    a.Join();
    b.Join();
    c.Join();
    EXPECT_EQ(cHeld.load(), 1);
    EXPECT_EQ(g_sleeps.load(), 0);
    EXPECT_EQ(page.DeadLocks, deadBefore);
    EXPECT_EQ(page.Owner, -1);
}

// Without anybody waiting for another lock, a second thread simply blocks.
TEST_F(EngineLocks, BlocksWhenNoOtherLockIsAwaited) {
    EngineLockState& page = GetEngineLockState(kPageAccess);
    const int32_t deadBefore = page.DeadLocks;
    Event aHolds, aRelease;
    std::atomic<int> cHeld{-1};
    Thread a, c;
    a.Start([&] {
        PageAccess pa(1);
        aHolds.Set();
        aRelease.Wait();
    });
    aHolds.Wait();
    c.Start([&] {
        PageAccess pa(1);
        cHeld = pa.held;
    });
    WaitUntilWaiting(kPageAccess, 1);  // C passed the check and is blocked
    EXPECT_EQ(cHeld.load(), -1);
    aRelease.Set();
    a.Join();
    c.Join();
    EXPECT_EQ(cHeld.load(), 1);
    EXPECT_EQ(g_sleeps.load(), 0);
    EXPECT_EQ(page.DeadLocks, deadBefore);
    EXPECT_EQ(page.Owner, -1);
}

// A holds PlayBufferLock and waits for the effect lock, which this thread holds: this
// thread's wait for PlayBufferLock could never end and is refused, naming the effect
// lock as what the holder waits for.
TEST_F(EngineLocks, AWaitThroughTheEffectLockThatCouldNeverEndFails) {
    qortest::CrashLogCapture log;
    qortest::RefusalBoxes boxes;
    int32_t effectOwner = static_cast<int32_t>(plat::os::CurrentThreadId());
    SetEffectLockOwnerWord(&effectOwner);
    Event aWaits, aRelease;
    Thread a;
    a.Start([&] {
        PlayBufferLock p(1);
        EngineLockBookkeeping().Enter();
        const int entry = NoteEffectLockWaiting(static_cast<int32_t>(plat::os::CurrentThreadId()));
        EngineLockBookkeeping().Leave();
        aWaits.Set();
        aRelease.Wait();
        EngineLockBookkeeping().Enter();
        ClearEffectLockWaiting(entry);
        EngineLockBookkeeping().Leave();
    });
    aWaits.Wait();
    const int32_t deadBefore = GetEngineLockState(kPlayBufferLock).DeadLocks;
    int held;
    {
        PlayBufferLock p(1);
        held = p.held;
    }
    EXPECT_EQ(held, 0);
    EXPECT_EQ(GetEngineLockState(kPlayBufferLock).DeadLocks, deadBefore + 1);
    EXPECT_NE(log.Text().find("PlayBufferLock could not be taken"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("which waits for the effect lock"), std::string::npos) << log.Text();
    EXPECT_EQ(boxes.Texts().size(), 1u);
    aRelease.Set();
    a.Join();
    // With the effect lock's holder another thread, the same wait just blocks.
    effectOwner = -1;
    {
        PlayBufferLock p(1);
        EXPECT_EQ(p.held, 1);
    }
    SetEffectLockOwnerWord(nullptr);
    EXPECT_EQ(g_sleeps.load(), 0);
}

// Threads taking one lock at once, nested to varying depths, never hold it together
// and always get it: a hold count out of step with the section would leave the
// section held when its owner is done (the others then wait for good), and a free
// lock taken twice would let two threads in.
TEST_F(EngineLocks, ContendedNestedHoldsExcludeEachOtherAndEndFree) {
    SetEngineLockSleep(nullptr);
    constexpr int kThreads = 4, kRounds = 20000;
    std::atomic<int> inside{0}, overlaps{0};
    int64_t shared = 0;
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(std::make_unique<Thread>());
        threads.back()->Start([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const int depth = 1 + (i * 7 + t) % 4;
                for (int d = 0; d < depth; ++d) ASSERT_EQ(d % 2 ? AcquireEngineLockBlocking(kListAccess) : AcquireEngineLock(kListAccess), 1);
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                ++shared;
                inside.fetch_sub(1);
                for (int d = 0; d < depth; ++d) ReleaseEngineLock(kListAccess);
            }
        });
    }
    for (auto& th : threads) th->Join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(shared, int64_t{kThreads} * kRounds);
    const EngineLockState& L = GetEngineLockState(kListAccess);
    EXPECT_EQ(L.Owner, -1);
    EXPECT_EQ(L.Recursion, 0);
    EXPECT_EQ(L.cs.Owner(), 0u);
}
