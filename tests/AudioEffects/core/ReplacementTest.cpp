// Replacement of a playing effect by a working copy in its effect slot or chain:
// schedule, commit, revert, copies of copies, and a schedule that waits for the
// playback thread to let go of the effect lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "AudioEffects/core/EffectChainHooks.h"
#include "AudioEffects/core/EffectLock.h"
#include "AudioEffects/TestEffects.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

namespace {

// The tests here put a counted effect into a slot or a small fake chain, schedule a working copy
// in its place, then commit or revert, and check who holds which reference. This counter rises by
// one for each CountedEffect destroyed, so its value after a step shows whether that step dropped
// the replaced effect, the copy or neither. The fixture installs the constructor and the chain
// hook that make this work before a test body runs, and takes them out afterwards.
int g_deaths = 0;

class CountedEffect : public TestEffect {
public:
    CountedEffect() = default;
    ~CountedEffect() override { ++g_deaths; }
};
// Other ids get nullptr, so only kTestEffectId yields a counted effect. The copies the tests
// schedule show up in g_deaths too.
CAudioEffect* MakeCounted(int32_t id) { return id == kTestEffectId ? new CountedEffect() : nullptr; }

// A chain keeping its children in a vector, with the search and replace a chain offers.
class FakeChain : public CAudioEffect {
public:
    FakeChain() : CAudioEffect(0, kCapGetData | kCapInPlace) {}
    ~FakeChain() override {
        // The chain owns one reference on each child. That is why InAChain releases its member and
        // the committed copy through the chain.
        for (CAudioEffect* c : children) c->Release();
    }
    int32_t GetEffectId(uint32_t = 0) override { return 1; }
    int32_t GetKind() override { return 2; }
    // The position lives in the chain itself, so a new search discards the one in progress.
    CAudioEffect* FindFirst(int32_t id, uint32_t flags) override {
        cursor = 0;
        return FindNext(id, flags);
    }
    CAudioEffect* FindNext(int32_t id, uint32_t) override {
        while (cursor < children.size()) {
            // Stepping past the child before testing it lets the next call resume behind a hit
            // instead of returning the same child again.
            CAudioEffect* c = children[cursor++];
            // Id 4 matches any child; other ids go through MatchEffectId. The search flags are
            // ignored.
            if (id == 4 || MatchEffectId(c->GetEffectId(0), id)) return c;
        }
        return nullptr;
    }
    std::vector<CAudioEffect*> children;
    size_t cursor = 0;
};

// Exchanges the pointer in place, so the position in the chain is kept. No reference is added: the
// chain takes over the one on repl, and with releaseOld false its former reference on old passes
// to the caller.
CAudioEffect* ChainReplace(CAudioEffect* chain, CAudioEffect* old, CAudioEffect* repl, bool releaseOld) {
    auto* fc = static_cast<FakeChain*>(chain);
    auto it = std::find(fc->children.begin(), fc->children.end(), old);
    // An effect that is not a child leaves the chain unmodified and neither effect released.
    if (it == fc->children.end()) return nullptr;
    *it = repl;
    fc->SetFlags(EFFECT_MODIFIED);
    // Released last, when the chain no longer lists it, because this may destroy old.
    if (releaseOld) old->Release();
    return repl;
}

struct Replacement : ::testing::Test {
    void SetUp() override {
        // The counter is global and would otherwise carry deaths over from the preceding test.
        g_deaths = 0;
        SetExtraEffectConstructor(MakeCounted);
        EffectChainHooks hooks{};
        hooks.ReplaceEffect = ChainReplace;
        SetEffectChainHooks(&hooks);
    }
    void TearDown() override {
        SetExtraEffectConstructor(nullptr);
        SetEffectChainHooks(nullptr);
    }
};

// Global play has to start before local play, with both formats set in between. A failed ASSERT
// leaves this helper but not the calling test.
void Play(CAudioEffect* e) {
    EffectPlayInfo info{kPlayQueuedPulled, -1, -1, 0, 0};
    ASSERT_EQ(e->GlobalPlayStart(&info), 0);
    e->SetProperty(4, kFmtShortStereo);
    e->SetProperty(5, kFmtShortStereo);
    ASSERT_EQ(e->LocalPlayStart(0), 0);
}

}  // namespace

TEST_F(Replacement, BusyEffectIsNotReplaced) {
    CAudioEffect* slot = CreateEffect(kTestEffectId, nullptr);
    CAudioEffect* original = slot;
    // In this state a schedule is refused, and slot and reference count stay as they were.
    original->SetState(EFFECT_CALC);
    EXPECT_EQ(original->ScheduleReplacement(&slot, false), nullptr);
    EXPECT_EQ(slot, original);
    EXPECT_EQ(original->GetRefCount(), 1);
    // With no replacement recorded, commit reports -2 and revert returns nullptr; a null slot is
    // refused as well.
    original->SetState(EFFECT_OPENED);
    EXPECT_EQ(original->CommitReplacement(), -2);
    EXPECT_EQ(original->RevertReplacement(&slot), nullptr);
    EXPECT_EQ(original->ScheduleReplacement(nullptr, false), nullptr);
    slot->Release();
}

TEST_F(Replacement, CommitKeepsTheCopyAndDropsTheReplaced) {
    CAudioEffect* slot = CreateEffect(kTestEffectId, nullptr);
    CAudioEffect* original = slot;
    original->SetParameterValue(1, 4.0f, false, false);
    CAudioEffect* copy = original->ScheduleReplacement(&slot, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(slot, copy);
    EXPECT_TRUE(copy->HasPendingReplacement());
    EXPECT_FALSE(original->HasPendingReplacement());
    EXPECT_FLOAT_EQ(copy->GetParameterValue(1), 4.0f);
    EXPECT_EQ(original->GetRefCount(), 1);  // only the record holds it now
    // Written to the copy after the exchange, so the 6.0 read after the commit proves that the
    // copy stays, not the 4.0 it took over.
    copy->SetParameterValue(1, 6.0f, false, false);
    EXPECT_EQ(copy->CommitReplacement(), 0);
    EXPECT_FALSE(copy->HasPendingReplacement());
    EXPECT_EQ(g_deaths, 1);  // the replaced effect is gone
    EXPECT_EQ(slot, copy);
    EXPECT_FLOAT_EQ(slot->GetParameterValue(1), 6.0f);
    slot->Release();
    EXPECT_EQ(g_deaths, 2);
}

TEST_F(Replacement, RevertPutsTheReplacedBackAndReleasesTheCopy) {
    CAudioEffect* slot = CreateEffect(kTestEffectId, nullptr);
    CAudioEffect* original = slot;
    CAudioEffect* copy = original->ScheduleReplacement(&slot, false);
    ASSERT_NE(copy, nullptr);
    copy->SetParameterValue(1, 9.0f, false, false);
    EXPECT_EQ(copy->RevertReplacement(&slot), original);
    EXPECT_EQ(slot, original);
    EXPECT_EQ(g_deaths, 1);  // the copy
    // The 9.0 went to the copy alone; the original still has its starting value.
    EXPECT_FLOAT_EQ(slot->GetParameterValue(1), 1.0f);
    EXPECT_EQ(original->GetRefCount(), 1);
    slot->Release();
    EXPECT_EQ(g_deaths, 2);
}

TEST_F(Replacement, PlayingEffectHandsPlayAndUnprocessedInputToTheCopy) {
    CAudioEffect* slot = CreateEffect(kTestEffectId, nullptr);
    CAudioEffect* original = slot;
    Play(original);
    FillSourceDescriptor d{0, nullptr, 0, 0, nullptr};
    // 32 samples of 2 bytes make the 64 bytes that are queued here and must turn up in the copy's
    // input fifo.
    std::vector<int16_t> data(32, 3);
    ASSERT_EQ(original->PutData(data.data(), 64, -1, &d, nullptr), 0);  // queued, not yet pulled
    ASSERT_EQ(original->GetInputFifoFill(0), 64);

    CAudioEffect* copy = original->ScheduleReplacement(&slot, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(original->HasFlags(EFFECT_GLOBAL_PLAYING | EFFECT_LOCAL_PLAYING));
    EXPECT_TRUE(copy->HasFlags(EFFECT_GLOBAL_PLAYING));
    EXPECT_EQ(copy->GetPlayInfo().flags, kPlayQueuedPulled);
    ASSERT_NE(copy->GetInputFifos(), nullptr);
    CAEDataBuffer* fifo = copy->GetInputFifos()->GetFirst();
    ASSERT_NE(fifo, nullptr);
    EXPECT_EQ(fifo->GetReadableBytes(), 64);
    EXPECT_EQ(copy->GetOutputPosition(), 0);

    // Reverting hands global play back to the replaced effect.
    EXPECT_EQ(copy->RevertReplacement(&slot), original);
    EXPECT_TRUE(slot->HasFlags(EFFECT_GLOBAL_PLAYING));
    EXPECT_EQ(g_deaths, 1);
    slot->Release();
}

TEST_F(Replacement, ACopyOfACopyKeepsTheInnerReplacementPending) {
    CAudioEffect* slot = CreateEffect(kTestEffectId, nullptr);
    CAudioEffect* first = slot->ScheduleReplacement(&slot, false);
    ASSERT_NE(first, nullptr);
    CAudioEffect* second = first->ScheduleReplacement(&slot, true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(slot, second);
    // The records form a line from second to first to the original. Each commit drops one level,
    // so the deaths go from 1 to 2 and a second commit is needed before nothing is pending.
    EXPECT_EQ(second->CommitReplacement(), 0);  // drops `first`, takes over its record
    EXPECT_EQ(g_deaths, 1);
    EXPECT_TRUE(second->HasPendingReplacement());
    EXPECT_EQ(second->CommitReplacement(), 0);  // drops the original
    EXPECT_EQ(g_deaths, 2);
    EXPECT_FALSE(second->HasPendingReplacement());
    slot->Release();
}

TEST_F(Replacement, DuplicateWithCommitFlagCommitsAKeptReplacement) {
    CAudioEffect* slot = CreateEffect(kTestEffectId, nullptr);
    CAudioEffect* copy = slot->ScheduleReplacement(&slot, true);
    ASSERT_NE(copy, nullptr);
    // Returns the same object with a further reference, not a new effect. Hence the two releases
    // below: copy and slot are one effect, which dies at the second.
    EXPECT_EQ(copy->Duplicate(0x20), copy);
    EXPECT_FALSE(copy->HasPendingReplacement());
    EXPECT_EQ(g_deaths, 1);
    copy->Release();
    slot->Release();
    EXPECT_EQ(g_deaths, 2);
}

TEST_F(Replacement, InAChain) {
    auto* chain = new FakeChain();
    CAudioEffect* member = CreateEffect(kTestEffectId, nullptr);
    chain->children.push_back(member);
    CAudioEffect* stranger = CreateEffect(kTestEffectId, nullptr);
    // Three refusals: an effect that is not in the chain, no chain at all, and an effect passed as
    // the chain.
    EXPECT_EQ(stranger->ScheduleReplacementFrom(chain, false), nullptr);
    EXPECT_EQ(member->ScheduleReplacementFrom(nullptr, false), nullptr);
    EXPECT_EQ(member->ScheduleReplacementFrom(stranger, false), nullptr);  // not a chain

    CAudioEffect* copy = member->ScheduleReplacementFrom(chain, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(chain->children[0], copy);
    EXPECT_FALSE(chain->TestModified(false));
    EXPECT_EQ(chain->GetRefCount(), 2);  // the record holds the chain
    // No slot is needed, since the record knows the chain; reverting also gives up its reference
    // on it.
    EXPECT_EQ(copy->RevertReplacement(nullptr), member);
    EXPECT_EQ(chain->children[0], member);
    EXPECT_EQ(chain->GetRefCount(), 1);
    EXPECT_EQ(g_deaths, 1);  // the copy

    copy = member->ScheduleReplacementFrom(chain, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->CommitReplacement(), 0);
    EXPECT_EQ(chain->children[0], copy);
    EXPECT_EQ(g_deaths, 2);  // the member
    chain->Release();
    stranger->Release();
    // Two copies, the member and the stranger make four; FakeChain is not counted.
    EXPECT_EQ(g_deaths, 4);
}

// The playback thread holds the effect lock while it processes a block; a schedule
// on the user-interface thread waits for it and then exchanges the effect.
TEST_F(Replacement, ScheduleWaitsForTheBlockInProgress) {
    CAudioEffect* slot = CreateEffect(kTestEffectId, nullptr);
    CAudioEffect* original = slot;
    // inBlock tells that the lock is held before the ui thread starts; endBlock keeps it held
    // until the checks are done.
    plat::os::Event inBlock, endBlock;
    plat::os::Thread playback, ui;
    playback.Start([&] {
        ASSERT_TRUE(AcquireEffectLock(9, true));
        inBlock.Set();
        endBlock.Wait();
        ReleaseEffectLock(9);
    });
    inBlock.Wait();
    CAudioEffect* copy = nullptr;
    ui.Start([&] { copy = original->ScheduleReplacement(&slot, false); });
    while (plat::os::InterlockedLoad(&EffectLockWaiting()) < 1) plat::os::Sleep(0);
    // The loop above has seen a waiter on the lock, so the schedule has begun but cannot have
    // exchanged anything yet.
    EXPECT_EQ(slot, original);
    EXPECT_EQ(copy, nullptr);
    endBlock.Set();
    // The ui thread writes copy and slot by reference, so it must have ended before they are read.
    ui.Join();
    playback.Join();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(slot, copy);
    EXPECT_EQ(copy->CommitReplacement(), 0);
    EXPECT_EQ(g_deaths, 1);
    slot->Release();
}

TEST_F(Replacement, ReleasingAWorkingCopyDropsEveryPendingLevel) {
    CAudioEffect* slot = CreateEffect(kTestEffectId, nullptr);
    ASSERT_NE(slot->ScheduleReplacement(&slot, false), nullptr);
    // The slot already holds the first copy, so this schedules a copy of the copy. Releasing the
    // second copy then takes the first and the original with it, three deaths from one call.
    ASSERT_NE(slot->ScheduleReplacement(&slot, false), nullptr);
    EXPECT_EQ(g_deaths, 0);
    slot->Release();
    EXPECT_EQ(g_deaths, 3);
}
