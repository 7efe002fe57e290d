// The effect lock: recursion, blocking on a held lock beside waiters of the engine
// locks, the refusal of a wait that could never end (logged and shown, naming the
// holder), and the engine locks waiting beside an effect lock waiter. Threads are
// driven by events; the engine's pause is counted, which shows no wait sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LockRefusalSupport.h"
#include "TestSupport.h"
#include "engine/base/AppServices.h"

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
        SetEngineLockSleep(CountingPause);
    }
    void TearDown() override {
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

// Thread A owns the effect lock and PlayLock; thread C waits for PlayLock. The test
// thread, holding nothing, asks for the effect lock with and without the refusal of a
// never-ending wait: either way it blocks (no pause, no retry) until A lets go.
TEST_F(EffectLockTest, WaitsBesideAnEngineLockWaiterUntilTheHolderLetsGo) {
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "with the refusal" : "blocking");
        const int32_t refusalsBefore = GetEffectLockRefusals();
        Event aHolds, aRelease, cDone;
        Thread a, b, c;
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
        std::atomic<int> got{-1};
        b.Start([&] {
            got = AcquireEffectLock(52, refuse) ? 1 : 0;
            if (got == 1) ReleaseEffectLock(52);
        });
        WaitUntil(&EffectLockWaiting(), 1);
        EXPECT_EQ(got, -1);
        aRelease.Set();
        b.Join();
        EXPECT_EQ(got, 1);
        cDone.Wait();
        a.Join();
        c.Join();
        EXPECT_EQ(GetEffectLockOwner(), -1);
        EXPECT_EQ(plat::os::InterlockedLoad(&EffectLockWaiting()), 0);
        EXPECT_EQ(GetEffectLockRefusals(), refusalsBefore);
        EXPECT_EQ(g_pauses, 0);
    }
}


// The test thread holds PlayLock; A holds the effect lock and waits for PlayLock.
// The test thread's wait for the effect lock could never end: it is refused at once
// (no pause, no retry), the log and one box name the effect lock, its holder and what
// the holder waits for, and A's hold is untouched. Once PlayLock is given up A goes
// on, and the effect lock is then had as usual.
TEST_F(EffectLockTest, AWaitThatCouldNeverEndIsRefusedNamingTheLockAndItsHolder) {
    qortest::CrashLogCapture log;
    qortest::RefusalBoxes boxes;
    const int32_t refusalsBefore = GetEffectLockRefusals();
    int32_t deadBefore[5];
    GetDeadLockCounts(deadBefore);
    auto play = std::make_unique<PlayLock>(1);
    ASSERT_EQ(play->held, 1);
    Event aHolds;
    std::atomic<int> aPlayHeld{-1};
    Thread a;
    a.Start([&] {
        ASSERT_TRUE(AcquireEffectLock(80, true));
        aHolds.Set();
        PlayLock p(1);  // waits for the test thread
        aPlayHeld = p.held;
        p.Release();
        ReleaseEffectLock(80);
    });
    aHolds.Wait();
    WaitUntil(&GetEngineLockState(kPlayLock).Waiting, 1);

    EXPECT_FALSE(AcquireEffectLock(81, true));
    EXPECT_EQ(GetEffectLockRefusals(), refusalsBefore + 1);
    EXPECT_EQ(GetEffectLockOwner(), static_cast<int32_t>(a.Id()));
    EXPECT_EQ(GetEffectLockRecursion(), 1);
    EXPECT_EQ(plat::os::InterlockedLoad(&EffectLockWaiting()), 0);
    EXPECT_EQ(aPlayHeld, -1);
    const std::string logged = log.Text();
    EXPECT_NE(logged.find("The effect lock could not be taken by thread " + std::to_string(Me())), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("it is held by thread " + std::to_string(a.Id()) + " ("), std::string::npos) << logged;
    EXPECT_NE(logged.find("which waits for PlayLock, held by this thread. The operation was stopped."),
              std::string::npos)
        << logged;
    const std::vector<std::string> shown = boxes.Texts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(logged.find(shown[0]), std::string::npos) << shown[0];
    int32_t deadAfter[5];
    GetDeadLockCounts(deadAfter);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(deadAfter[i], deadBefore[i]) << i;

    play.reset();
    a.Join();
    EXPECT_EQ(aPlayHeld, 1);
    ASSERT_TRUE(AcquireEffectLock(82, true));
    ReleaseEffectLock(82);
    EXPECT_EQ(GetEffectLockOwner(), -1);
    EXPECT_EQ(g_pauses, 0);
}

// Without waiters on the engine locks a second thread simply waits its turn.
TEST_F(EffectLockTest, WaitsItsTurnWhenNoEngineLockIsWaitedFor) {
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
