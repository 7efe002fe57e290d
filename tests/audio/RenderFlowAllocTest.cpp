// The render path of a virtual project allocates nothing once playback runs:
// heap allocations through operator new on this thread and engine blocks
// through MyGlobalAlloc are counted while blocks render.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "audio/Dither.h"
#include "audio/OutputUnits.h"
#include "audio/PlayControl.h"
#include "audio/PlayRange.h"
#include "audio/PlayState.h"
#include "audio/PlaybackSpeed.h"
#include "audio/RenderBlock.h"
#include "audio/RenderFlow.h"
#include "audio/RenderGlobals.h"
#include "audio/RenderMeters.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/GlobalInfo.h"
#include "engine/Memory.h"
#include "engine/Projekt.h"

namespace {
// Replaces the test program's global operator new and delete and counts the calls made while
// t_counting is set, then renders a looping project block by block and expects the count to stay
// at zero. The flag is per thread, so allocations of other threads do not disturb the count, while
// g_newCalls is one shared total. The test warms the engine up uncounted, switches counting on,
// renders on and then at speed -1.0, and switches counting off before it checks the totals.
thread_local bool t_counting = false;
std::atomic<int64_t> g_newCalls{0};
}  // namespace

void* operator new(std::size_t n) {
    if (t_counting) ++g_newCalls;
    // malloc(0) may return null, which would look like a failed allocation, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (t_counting) ++g_newCalls;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (t_counting) ++g_newCalls;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (t_counting) ++g_newCalls;
    return std::malloc(n ? n : 1);
}
// The storage comes from malloc, so each form of delete has to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

class RenderFlowAlloc : public EngineTest {};

TEST_F(RenderFlowAlloc, BlocksRenderWithoutAllocating) {
    ResetEngineSettings();
    InitAudioUnits();
    ResetPlaybackSpeed();
    DitherMode = kDitherNone;
    GetAudioEngineHooks().renderVirtualProjektBlock = RenderVirtualProjektHook;
    MeterEnergyMode = 1;
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 200000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = 2;
    r.pr_Sample.sr_Kind = 2;
    r.pr_Sample.sr_Name = "alloc";
    r.pr_Sample.sr_Folder = "";
    r.pr_SampleRate = 48000;
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    pi->pi_Length = 200000;
    pi->pi_RangeInfo.ri_Left = 1000;
    pi->pi_RangeInfo.ri_Right = 1700;  // a loop shorter than a block
    PrepareRender(pi);
    GetEngineSettings().StudioBuffer = 1024;
    AudioOutUnit* u = &GetAudioOutUnits()[0];
    u->pu_Primary = 1;
    u->pu_PlayFlags = 0;
    ASSERT_EQ(OpenAOU(u, pi, -1, nullptr), 1);
    u->pu_OutputPosition = 0;
    int changed = 0;
    UpdatePlaybackRange(u, &changed);
    u->pu_ReadPosition = u->pu_RenderPosition = u->pu_RangeStart;
    // An ASSERT inside this lambda leaves the lambda, not the test. The checks also run while
    // counting is on, so they must pass without allocating.
    auto block = [&](int32_t i) {
        UpdatePlaybackRange(u, &changed);
        // The current buffer trails the one being rendered by one: block 5 renders buffer 1 with
        // pu_CurrentBuffer 0, and block 4 renders buffer 0 with -1.
        u->pu_CurrentBuffer = i % 4 - 1;
        ASSERT_EQ(RenderOutputBlock(u, 1, i % 4, 0, 0), 1);
        u->pu_FramesRendered += u->pu_Frames;
        // The meter displays take the due entries as the play position passes them.
        EXPECT_GT(GI->gi_MeterCount, 0);
        ClearPlayEvents();
    };
    for (int32_t i = 0; i < 8; ++i) block(i);  // first blocks may fill pools and track states
    const int64_t engineBefore = GetAllocationCount();
    g_newCalls = 0;
    t_counting = true;
    for (int32_t i = 8; i < 40; ++i) block(i);
    SetPlaybackSpeed(-1.0);
    for (int32_t i = 40; i < 60; ++i) block(i);
    // Counting stops before the checks and the clean-up, whose own allocations do not belong to
    // the render path.
    t_counting = false;
    EXPECT_EQ(g_newCalls.load(), 0);
    EXPECT_EQ(GetAllocationCount() - engineBefore, 0);
    CloseAOU(u);
    InitAudioUnits();
    DeleteProjekt(pi);
    ResetPlaybackSpeed();
    GetAudioEngineHooks() = AudioEngineHooks();
    MeterEnergyMode = 0;
}

}  // namespace
