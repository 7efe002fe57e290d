// The effect lock: recursion, the back-off against waiters of the engine locks,
// blocking without the back-off flag, and the engine locks waiting beside an effect
// lock waiter. Threads are driven by events; the back-off pauses are counted, not slept.
#include <gtest/gtest.h>

#include <atomic>

#include "AudioEffects/core/EffectLock.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

using plat::os::Event;
using plat::os::Thread;

namespace {
std::atomic<int> g_pauses{0};
std::atomic<uint32_t> g_pauseMs{0};
void CountingPause(uint32_t ms) {
    g_pauseMs = ms;
    ++g_pauses;
    plat::os::Sleep(0);
}

void WaitUntil(const int32_t* counter, int32_t atLeast) {
    while (plat::os::InterlockedLoad(counter) < atLeast) plat::os::Sleep(0);
}

int32_t Me() { return static_cast<int32_t>(plat::os::CurrentThreadId()); }

struct EffectLockTest : ::testing::Test {
    void SetUp() override {
        g_pauses = 0;
        SetEffectLockSleep(CountingPause);
        SetEngineLockSleep(CountingPause);
    }
    void TearDown() override {
        SetEffectLockSleep(nullptr);
        SetEngineLockSleep(nullptr);
    }
};
}  // namespace

TEST_F(EffectLockTest, OwnerTakesItAgainAtOnce) {
    ASSERT_TRUE(AcquireEffectLock(1, true));
    ASSERT_TRUE(AcquireEffectLock(2, false));
    EXPECT_EQ(GetEffectLockOwner(), Me());
    EXPECT_EQ(GetEffectLockRecursion(), 2);
    ReleaseEffectLock(2);
    EXPECT_EQ(GetEffectLockOwner(), Me());
    ReleaseEffectLock(1);
    EXPECT_EQ(GetEffectLockOwner(), -1);
    EXPECT_EQ(GetEffectLockRecursion(), 0);
    EXPECT_EQ(g_pauses, 0);
}

// Thread A owns the effect lock and PlayLock; thread C waits for PlayLock. The
// test thread asks for the effect lock: with the back-off flag it gives up after
// ten tries and nine pauses of 50 ms; without it, it blocks until A lets go.
TEST_F(EffectLockTest, BacksOffWhileAnEngineLockHasAWaiterElseBlocks) {
    Event aHolds, aRelease, cDone;
    Thread a, c;
    a.Start([&] {
        ASSERT_TRUE(AcquireEffectLock(50, true));
        PlayLock play(1);
        aHolds.Set();
        aRelease.Wait();
        play.Release();
        ReleaseEffectLock(50);
    });
    aHolds.Wait();
    c.Start([&] {
        PlayLock play(1);  // blocks while A holds it
        cDone.Set();
    });
    WaitUntil(&GetEngineLockState(kPlayLock).Waiting, 1);

    EXPECT_FALSE(AcquireEffectLock(51, true));
    EXPECT_EQ(g_pauses, 9);
    EXPECT_EQ(g_pauseMs, 50u);
    EXPECT_EQ(plat::os::InterlockedLoad(&EffectLockWaiting()), 0);

    // Without the back-off flag the caller waits for the owner.
    std::atomic<bool> got{false};
    Thread b;
    b.Start([&] {
        got = AcquireEffectLock(52, false);
        ReleaseEffectLock(52);
    });
    WaitUntil(&EffectLockWaiting(), 1);
    EXPECT_FALSE(got);
    aRelease.Set();
    b.Join();
    EXPECT_TRUE(got);
    cDone.Wait();
    a.Join();
    c.Join();
    EXPECT_EQ(GetEffectLockOwner(), -1);
}

// Without waiters on the engine locks a second thread simply waits its turn.
TEST_F(EffectLockTest, WaitsWithoutBackOffWhenNoEngineLockIsWaitedFor) {
    Event aHolds, aRelease;
    Thread a, b;
    std::atomic<bool> got{false};
    a.Start([&] {
        AcquireEffectLock(60, true);
        aHolds.Set();
        aRelease.Wait();
        ReleaseEffectLock(60);
    });
    aHolds.Wait();
    b.Start([&] {
        got = AcquireEffectLock(61, true);
        ReleaseEffectLock(61);
    });
    WaitUntil(&EffectLockWaiting(), 1);
    EXPECT_FALSE(got);
    aRelease.Set();
    a.Join();
    b.Join();
    EXPECT_TRUE(got);
    EXPECT_EQ(g_pauses, 0);
}

// A thread waiting for the effect lock no longer makes an engine lock give up: A holds
// the effect lock and ListAccess, B waits for the effect lock, C (holding nothing)
// asks for ListAccess and waits, without pauses, until A lets go; then it holds it.
TEST_F(EffectLockTest, EngineLocksWaitBesideAnEffectLockWaiter) {
    Event aHolds, aRelease;
    Thread a, b, c;
    std::atomic<int> cHeld{-1};
    a.Start([&] {
        AcquireEffectLock(70, true);
        ListAccess list(1);
        aHolds.Set();
        aRelease.Wait();
        list.Release();
        ReleaseEffectLock(70);
    });
    aHolds.Wait();
    b.Start([&] {
        AcquireEffectLock(71, false);
        ReleaseEffectLock(71);
    });
    WaitUntil(&EffectLockWaiting(), 1);
    c.Start([&] {
        ListAccess list(1);
        cHeld = list.held;
    });
    WaitUntil(&GetEngineLockState(kListAccess).Waiting, 1);
    EXPECT_EQ(cHeld, -1);
    aRelease.Set();
    a.Join();
    b.Join();
    c.Join();
    EXPECT_EQ(cHeld, 1);
    EXPECT_EQ(g_pauses, 0);
}
