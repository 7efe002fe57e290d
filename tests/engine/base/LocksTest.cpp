// The engine locks: recursion bookkeeping, back-off with dead-lock counting, and
// blocking when no cycle is possible. Threads are driven by events; the back-off
// sleep is replaced by a counter so the tests never wait on the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "engine/base/Locks.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

using plat::os::Event;
using plat::os::Thread;

namespace {
std::atomic<int> g_sleeps{0};
void CountingSleep(uint32_t ms) {
    EXPECT_EQ(ms, 5u);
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

// A owns PageAccess and ListAccess; B blocks waiting for ListAccess; C asks for
// PageAccess and, since a thread waits on another lock, backs off ten times and
// goes on without it.
TEST_F(EngineLocks, ThreeThreadCycleGivesUpAfterTenChecks) {
    EngineLockState& page = GetEngineLockState(kPageAccess);
    const int32_t deadBefore = page.DeadLocks;
    Event aHolds, aRelease, cDone;
    int cHeld = -1, cOwnerSeen = 0;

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
        cOwnerSeen = page.Owner;
        cDone.Set();
    });
    cDone.Wait();
    EXPECT_EQ(cHeld, 0);
    EXPECT_EQ(g_sleeps.load(), 9);  // ten checks, nine 5 ms sleeps
    EXPECT_EQ(page.DeadLocks, deadBefore + 1);
    EXPECT_EQ(cOwnerSeen, static_cast<int32_t>(a.Id()));  // C's give-up touched nothing
    aRelease.Set();
    a.Join();
    b.Join();
    c.Join();
    EXPECT_EQ(page.Owner, -1);
    EXPECT_EQ(GetEngineLockState(kListAccess).Owner, -1);
    EXPECT_EQ(GetEngineLockState(kListAccess).Waiting, 0);

    int32_t counts[5];
    GetDeadLockCounts(counts);
    EXPECT_EQ(counts[2], deadBefore + 1);  // PageAccess is the third counter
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

TEST_F(EngineLocks, EffectLockWaitingTakesPartInTheBackOff) {
    Event aHolds, aRelease;
    Thread a;
    a.Start([&] {
        PlayBufferLock p(1);
        aHolds.Set();
        aRelease.Wait();
    });
    aHolds.Wait();
    EffectLockWaiting() = 1;
    const int32_t deadBefore = GetEngineLockState(kPlayBufferLock).DeadLocks;
    int held;
    {
        PlayBufferLock p(1);
        held = p.held;
    }
    EffectLockWaiting() = 0;
    EXPECT_EQ(held, 0);
    EXPECT_EQ(GetEngineLockState(kPlayBufferLock).DeadLocks, deadBefore + 1);
    aRelease.Set();
    a.Join();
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
