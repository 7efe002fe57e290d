// Long operations: crossfades between samples, the user's abort of a walk, and an
// undo restore that waits for the playback side instead of going on unguarded.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "EngineFixture.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/Locks.h"
#include "engine/samples/PeakData.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "engine/projects/VipUndo.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"

namespace {
SampleInfo* RamSample(int64_t values, int bits) {
    SampleRequest r{};
    r.sr_Length = values;
    r.sr_Bits = bits;
    r.sr_Flags = SF_RAM;
    return CreateSample(nullptr, &r, nullptr, 0);
}
void Fill(SampleInfo* si, float v) {
    VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
    for (int64_t i = 0; i < si->si_Size; ++i) WritePointerValue(vp, v);
    DeleteVPointer(vp);
}
std::vector<float> Read(SampleInfo* si) {
    std::vector<float> out;
    VPointer* vp = CreateSamplePointer(si, 0, VP_READ, "T", 1, 0);
    for (int64_t i = 0; i < si->si_Size; ++i) out.push_back(ReadPointerValue(vp));
    DeleteVPointer(vp);
    return out;
}
}  // namespace

using LongOperations = EngineTest;

TEST_F(LongOperations, CrossfadeBlendsFromTargetToSource) {
    for (int bits : {8, 16, 32}) {
        SampleInfo* source = RamSample(100, bits);
        SampleInfo* target = RamSample(300, bits);
        const float s = bits == 8 ? 100 : bits == 16 ? 20000 : 0.5f;
        const float t = bits == 8 ? -100 : bits == 16 ? -20000 : -0.5f;
        Fill(source, s);
        Fill(target, t);
        KeepRunning = 1;
        CrossfadeIntoSample(source, target, 50, 100);
        const std::vector<float> v = Read(target);
        EXPECT_EQ(v[49], t) << bits;   // before the window: untouched
        EXPECT_NEAR(v[50], t, 1) << bits;  // the first output is the target value
        EXPECT_NEAR(v[149], s, std::abs(s) * 0.03) << bits;  // nearly all source at the end
        EXPECT_GT(v[100], std::min(s, t));
        EXPECT_LT(v[100], std::max(s, t));
        EXPECT_EQ(v[150], t) << bits;  // after the window: untouched
        DeleteSample(nullptr, source);
        DeleteSample(nullptr, target);
    }
}

TEST_F(LongOperations, EscapeAndAbortStopAWalkCleanly) {
    // Escape is down once; the user answers "&Abort" to both questions.
    static std::atomic<int> escapes{0};
    ProgressHooks& ph = GetProgressHooks();
    ph.isForeground = [] { return true; };
    ph.escapeDown = [] { return escapes.fetch_sub(1) > 0; };
    int questions = 0;
    AppHooks h;
    h.runTwoChoice = [&](const std::string&, const std::string&, const std::string&, uint32_t, int*) {
        ++questions;
        return 2;  // the second button: abort
    };
    InstallAppHooks(h);

    ProjektRequest r{};
    r.pr_Sample.sr_Length = 4000000;  // about 16 pages of 16-bit values
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = "long";
    r.pr_Sample.sr_Folder = "";
    r.pr_SampleRate = 44100;
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    std::vector<float> before;
    {
        VPointer* vp = CreateSamplePointer(t->si_PeakSample, 0, VP_WRITE, "T", 1, 0);
        for (int64_t i = 0; i < t->si_PeakSample->si_Size; ++i) WritePointerValue(vp, -7);
        DeleteVPointer(vp);
    }
    escapes = 1;
    KeepRunning = 1;
    AbortPolling = 1;
    VPointer* walker = CreateSamplePointer(t, 0, VP_READ, "T", 1, 0);
    int64_t walked = 0;
    while (KeepRunning && walked < t->si_Size) {
        ReadPointerValue(walker);
        ++walked;
    }
    DeleteVPointer(walker);
    EXPECT_EQ(KeepRunning, 0);
    EXPECT_EQ(questions, 2);  // "Abort action ?", then the warning
    EXPECT_LT(walked, t->si_Size);
    EXPECT_EQ(AbortAsking, 0);
    KeepRunning = 1;
    AbortPolling = 0;
    ph = ProgressHooks{};
    InstallAppHooks(AppHooks());
    DeleteProjekt(pi);
}

TEST_F(LongOperations, UndoRestoreWaitsForThePlaybackSide) {
    ResetEngineSettings();
    const int32_t deadBefore = GetEngineLockState(kPlayBufferLock).DeadLocks;
    ProjektRequest r = qortest::VirtualProjectRequest("v", 1, 1000, 44100);
    ProjektInfo* v = CreateProjekt(&r);
    CreateUndoProjekt(v, 0, 0, 0);
    PlayListEntry* o = CreatePlayListEntry("T", 1, PLE_OBJECT);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
    CreateUndoProjekt(v, 0, 0, 0);

    // The playback thread holds PlayBufferLock and DSPLock while another thread
    // waits for DSPLock: an ordinary acquisition would give up after ten tries.
    plat::os::Event holding, release;
    std::atomic<int> objectsSeenByRender{-1};
    plat::os::Thread render, waiter, undo;
    render.Start([&] {
        PlayBufferLock pbl(1);
        DSPLock dsp(1);
        holding.Set();
        release.Wait();
        objectsSeenByRender = track->si_Objects;  // still the state before the restore
    });
    holding.Wait();
    waiter.Start([&] { DSPLock wait(1); });
    while (__atomic_load_n(&GetEngineLockState(kDSPLock).Waiting, __ATOMIC_SEQ_CST) < 1) plat::os::Sleep(0);
    std::atomic<bool> restored{false};
    undo.Start([&] {
        UndoProjekt(v, 0);
        restored = true;
    });
    // The restore queues for PlayBufferLock instead of backing off and going on.
    while (__atomic_load_n(&GetEngineLockState(kPlayBufferLock).Waiting, __ATOMIC_SEQ_CST) < 1) plat::os::Sleep(0);
    EXPECT_FALSE(restored.load());
    release.Set();
    render.Join();
    waiter.Join();
    undo.Join();
    EXPECT_TRUE(restored.load());
    EXPECT_EQ(objectsSeenByRender.load(), 1);
    EXPECT_EQ(track->si_Objects, 0);
    EXPECT_EQ(GetEngineLockState(kPlayBufferLock).DeadLocks, deadBefore);
    DeleteProjekt(v);
}
