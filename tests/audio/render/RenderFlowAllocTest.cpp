// The render path of a virtual project allocates nothing once playback runs:
// heap allocations through operator new on this thread and engine blocks
// through MyGlobalAlloc are counted while blocks render.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "audio/kernels/Dither.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "audio/play/PlaybackSpeed.h"
#include "audio/render/RenderBlock.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/RenderMeters.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/projects/Registry.h"
#include "audio/render/BusRouting.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/ObjectRender.h"
#include "audio/play/PlayServices.h"
#include "audio/render/TrackRender.h"
#include "audio/devices/WaveOpen.h"
#include "platform/os/files/Path.h"
#include "TestSupport.h"

#include "CountingNew.h"

namespace {

class RenderFlowAlloc : public EngineTest {};

// Eight warm-up blocks run first, then 52 counted ones, 32 forwards and 20 backwards. Neither
// counter may grow over the counted part, whatever the opening and the warm-up allocated.
TEST_F(RenderFlowAlloc, BlocksRenderWithoutAllocating) {
    ResetEngineSettings();
    InitAudioUnits();
    ResetPlaybackSpeed();
    DitherMode = kDitherNone;
    GetAudioEngineHooks().renderVirtualProjektBlock = RenderVirtualProjektHook;
    MeterEnergyMode = 1;
    ProjektRequest r = qortest::VirtualProjectRequest("alloc", 2, 200000, 48000);
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    pi->pi_Length = 200000;
    pi->pi_RangeInfo.ri_Left = 1000;
    pi->pi_RangeInfo.ri_Right = 1700;  // a loop shorter than a block
    PrepareRender(pi);
    // The unit takes its block size from this setting when it opens, so it is set before OpenAOU.
    // With 1024 frames the 700-frame loop wraps at least once in each block.
    GetEngineSettings().StudioBuffer = 1024;
    AudioOutUnit* u = &GetAudioOutUnits()[0];
    u->pu_Primary = 1;
    u->pu_PlayFlags = 0;
    ASSERT_EQ(OpenAOU(u, pi, -1, nullptr), 1);
    u->pu_OutputPosition = 0;
    int changed = 0;
    UpdatePlaybackRange(u, &changed);
    u->pu_ReadPosition = u->pu_RenderPosition = u->pu_RangeStart;
    auto block = [&](int32_t i) {
        UpdatePlaybackRange(u, &changed);
        // The buffer index is put one before the slot to render: for i = 5 it is 0 and slot 1 is
        // rendered. The four slots are used in turn.
        u->pu_CurrentBuffer = i % 4 - 1;
        ASSERT_EQ(RenderOutputBlock(u, 1, i % 4, 0, 0), 1);
        u->pu_FramesRendered += u->pu_Frames;
        // The meter displays take the due entries as the play position passes them.
        EXPECT_GT(GI->gi_MeterCount, 0);
        ClearPlayEvents();
    };
    for (int32_t i = 0; i < 8; ++i) block(i);  // first blocks may fill pools and track states
    // The engine count is a running total, so its value after the warm-up is kept and subtracted
    // at the end. The count of operator new is set to zero instead, before counting is switched
    // on.
    const int64_t engineBefore = GetAllocationCount();
    qortest::g_countedNews = 0;
    qortest::t_countNew = true;
    for (int32_t i = 8; i < 40; ++i) block(i);
    // The direction changes while the unit stays open and no new warm-up follows, so even the
    // first backward block has to manage without allocating.
    SetPlaybackSpeed(-1.0);
    for (int32_t i = 40; i < 60; ++i) block(i);
    qortest::t_countNew = false;
    EXPECT_EQ(qortest::g_countedNews.load(), 0);
    EXPECT_EQ(GetAllocationCount() - engineBefore, 0);
    // The unit is closed before the project it plays is deleted. The hooks and modes are globals,
    // so they are put back for the tests that run after this one.
    CloseAOU(u);
    InitAudioUnits();
    DeleteProjekt(pi);
    ResetPlaybackSpeed();
    GetAudioEngineHooks() = AudioEngineHooks();
    MeterEnergyMode = 0;
}

// A project with objects over a WAV (fades, a volume and a pan curve), a bus
// the first track is routed to, and a pre-fader send of the second track to
// an aux bus, played forward, in a loop shorter than a block and backwards.
TEST_F(RenderFlowAlloc, ObjectsBusAndSendRenderWithoutAllocating) {
    ResetEngineSettings();
    InitAudioUnits();
    ResetPlaybackSpeed();
    DitherMode = kDitherNone;
    GetAudioEngineHooks().renderVirtualProjektBlock = RenderVirtualProjektHook;
    GetPlayServiceHooks().prepareRender = PrepareRender;
    MeterEnergyMode = 1;
    qortest::ScratchDir dir;
    const std::string wav = dir.File("src.wav");
    // This needs sox on the path; without it the command fails and the test stops here. Two
    // seconds at 48 kHz give 96000 frames, more than the 30000 that the objects read up to.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 16 '" + wav + "' synth 2 sine 440 vol 0.3 2>/dev/null").c_str()), 0);
    ProjektInfo* w = OpenWaveAsProjekt(plat::os::ToWindowsPath(wav));
    ASSERT_NE(w, nullptr);
    ProjektRequest r = qortest::VirtualProjectRequest("alloc", 4, 200000, 48000);
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    pi->pi_Length = 96000;
    pi->pi_OutputMode = 1;
    int i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
        t->si_Flags = SF_STEREO;
        t->si_Channels = 2;
        t->si_TrackFlags = 0x3000;
        t->si_OutputDevice = 0;
        const uint8_t order[] = {kFxAuxSendPre, kFxVolume, kFxPan};
        std::memcpy(t->si_MixChannel.mc_EffectOrder, order, sizeof order);
        if (i >= 2) continue;
        // The objects cover 0 to 29000, 30000 to 59000 and 61000 to 90000, so playback also
        // crosses gaps of 1000 and 2000 frames.
        for (int32_t start : {0, 30000, 61000}) {
            PlayListEntry* o = CreatePlayListEntry("alloc", __LINE__, PLE_OBJECT);
            o->ple_Source = w;
            o->ple_Sample = HeadOf<SampleInfo>(&w->pi_TrackList);
            // The user count of the shared sample is raised by hand, once for each of the six
            // objects that point to it.
            o->ple_Sample->si_Users++;
            o->ple_StartZeit = start;
            o->ple_EndZeit = o->ple_EndZeit2 = start + 29000;
            o->ple_SourceStart = 1000;
            o->ple_SourceEnd = 30000;
            o->ple_FadeIn = 3000;
            o->ple_FadeOut = 5000;
            if (i == 1) o->ple_Flags |= kObjFadeInCosine | kObjFadeOutCosine;
            AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
        }
    }
    SampleInfo* t0 = TrackAtIndex(pi, 0);
    SampleInfo* t1 = TrackAtIndex(pi, 1);
    t0->si_BusFlags = kRouteToBus;
    t0->si_OutputTarget = 2;
    TrackAtIndex(pi, 2)->si_BusFlags = kRouteBus;
    TrackAtIndex(pi, 3)->si_BusFlags = kRouteAux;
    // The send and its list live on the stack and the track holds just a pointer to them. They
    // must outlive the play calls, and the pointer is cleared before the project is deleted.
    SendEntry send{3, kSendPreFader, 0};
    SendList sends{1, &send};
    t1->si_MixChannel.mc_Sends = &sends;
    t0->si_TrackFlags |= TF_VOLUMECURVE;
    AppendCurvePoint(t0, 0, -20000, 0, kCurveVolume, 1);
    AppendCurvePoint(t0, 90000, 20000, 0, kCurveVolume, 1);
    t1->si_TrackFlags |= TF_PANCURVE;
    AppendCurvePoint(t1, 0, -16384, 0, kCurvePan, 1);
    AppendCurvePoint(t1, 50000, 16384, 0, kCurvePan, 1);
    GetEngineSettings().StudioBuffer = 1024;
    auto play = [&](int32_t left, int32_t right, uint32_t flags, double speed, int32_t blocks) {
        SetPlaybackSpeed(speed);
        // The direction is held twice, in the sign of the speed and in bit 0x10 of the mode word,
        // and both are kept in step.
        if (speed < 0) pi->pi_PlayModeWord |= 0x10;
        else pi->pi_PlayModeWord &= ~0x10;
        pi->pi_RangeInfo.ri_Left = left;
        pi->pi_RangeInfo.ri_Right = right;
        ASSERT_EQ(OpenBounceUnits(pi, 0), 1);
        AudioOutUnit* u = &GetAudioOutUnits()[0];
        u->pu_PlayFlags = flags;
        u->pu_OutputPosition = 0;
        int changed = 0;
        int64_t heard = 0;
        UpdatePlaybackRange(u, &changed);
        u->pu_ReadPosition = u->pu_RenderPosition = speed < 0 ? u->pu_RangeEnd : u->pu_RangeStart;
        for (int32_t b = 0; b < blocks; ++b) {
            UpdatePlaybackRange(u, &changed);
            u->pu_CurrentBuffer = b % 4 - 1;
            if (b == 4) {  // the first blocks may fill pools and caches
                qortest::g_countedNews = 0;
                qortest::t_countNew = true;
            }
            // The engine count is compared block by block, so a failure names its block, while
            // operator new is summed over the whole run and checked at the end.
            const int64_t engineBefore = GetAllocationCount();
            ASSERT_EQ(RenderOutputBlock(u, 1, b % 4, 0, 0), 1);
            if (b >= 4) EXPECT_EQ(GetAllocationCount() - engineBefore, 0) << "block " << b;
            // Rendering has moved pu_CurrentBuffer on from b % 4 - 1 to the slot just filled, so
            // it now indexes this block's 16-bit stereo samples.
            const int16_t* d = reinterpret_cast<const int16_t*>(u->pu_Data[u->pu_CurrentBuffer]);
            for (int32_t k = 0; k < 2 * u->pu_Frames; ++k) heard += d[k] != 0;
            u->pu_FramesRendered += u->pu_Frames;
            ClearPlayEvents();
        }
        qortest::t_countNew = false;
        // More than half of the samples must be non-zero, or plain silence could pass the
        // allocation checks: for 90 blocks that is over 92160 of 184320.
        EXPECT_GT(heard, 2 * 1024 * blocks / 2) << "the objects are heard";
        EXPECT_EQ(qortest::g_countedNews.load(), 0) << left << ' ' << right << ' ' << speed;
        CloseBounceUnits(pi);
    };
    // 90 blocks of 1024 frames make 92160 frames, past the last object's end at 90000 but short of
    // the project's 96000.
    play(0, 0, 0x8, 1.0, 90);         // through every object, fade and the curves
    play(40000, 40700, 0, 1.0, 20);   // a loop shorter than a block
    play(96000, 96000, 0x8, -1.0, 90);  // backwards
    t1->si_MixChannel.mc_Sends = nullptr;
    InitAudioUnits();
    // The objects in pi point into w, so pi goes first. The check keeps w from being deleted again
    // if it is no longer valid by then.
    DeleteProjekt(pi);
    if (IsProjektValid(w)) DeleteProjekt(w);
    ResetPlaybackSpeed();
    GetAudioEngineHooks() = AudioEngineHooks();
    GetPlayServiceHooks() = PlayServiceHooks();
    MeterEnergyMode = 0;
}

}  // namespace
