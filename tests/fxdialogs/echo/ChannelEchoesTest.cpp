// The channels' echoes as the render engine asks for them: a track whose echo is
// switched on has a prepared echo (and a hall in Hall mode) from its delay record,
// others and further channels have none, the preparation hook starts the echo
// silent again, a failed allocation leaves level 0, and the project's deletion
// returns the echo memory.
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/RenderGlobals.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "fxdialogs/echo/EchoEngine.h"

namespace {

class ChannelEchoes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        saved = GetChannelEffectHooks();
        savedFormat = EngineSampleFormat.load();
        EngineSampleFormat = kEngineFormatFloat;
        InstallEchoEngine();
        const std::string folder = dir.Path();  // the request keeps a pointer to it
        ProjektRequest r = qortest::VirtualProjectRequest("echo.VIP", 2, 1000, 44100, folder.c_str());
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        first = HeadOf<SampleInfo>(&pi->pi_TrackList);
        ASSERT_NE(first, nullptr);
        second = NextOf(first);
        ASSERT_NE(second, nullptr);
    }
    void TearDown() override {
        if (pi) DeleteProjekt(pi);
        GetChannelEffectHooks() = saved;
        EngineSampleFormat = savedFormat;
        SimulateAllocationFailures(0);
        FreeAllPages();
        FreeGlobalInfo();
    }
    void SetEcho(SampleInfo* t, float delay, int32_t mode) {
        // delay, delay length, level, mode, buffer size, write position, wet, dry, flags
        t->si_MixChannel.mc_Delay = DelayRecord{delay, 0, 9830, mode, 0, 0, 32767, 16384, 0x2, 0};
        t->si_MixChannel.mc_Flags |= 0x800000;
    }
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ChannelEffectHooks saved;
    int32_t savedFormat = 0;
    ProjektInfo* pi = nullptr;
    SampleInfo* first = nullptr;
    SampleInfo* second = nullptr;
};

}  // namespace

TEST_F(ChannelEchoes, SwitchedOnTracksHavePreparedEchoesUntilTheirProjectGoes) {
    ChannelEffectHooks& h = GetChannelEffectHooks();
    ASSERT_NE(h.GetChannelState, nullptr);
    ASSERT_NE(h.PrepareEcho, nullptr);
    const int64_t before = GetMemTypeTotal(33);
    SetEcho(first, 250.0f, 1);
    EXPECT_EQ(h.GetChannelState(pi, second, 0), nullptr);  // echo switched off
    EXPECT_EQ(h.GetChannelState(pi, first, 1), nullptr);   // further channels are the mixer's
    ChannelEffectState* st = h.GetChannelState(pi, first, 0);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(h.GetChannelState(pi, first, 0), st);
    ASSERT_NE(st->Echo, nullptr);
    EXPECT_EQ(st->Echo->delay, 250.0f);
    EXPECT_EQ(st->Echo->level, 9830);
    EXPECT_EQ(st->Echo->mode, 1);
    EXPECT_EQ(st->Echo->wet, 32767);
    EXPECT_EQ(st->Echo->dry, 16384);
    EXPECT_EQ(st->Echo->flags, 0x2);
    EXPECT_EQ(st->Echo->delayLength, 22050);
    EXPECT_EQ(st->Echo->bufferSize, 88200);
    ASSERT_NE(st->Echo->buffer, nullptr);
    EXPECT_EQ(st->Reverb->buffer, nullptr);  // no hall outside Hall mode
    EXPECT_EQ(GetMemTypeTotal(33), before + 88200);

    // The preparation hook (a reset, with the record's pointer cleared as the
    // channel reset does) starts the echo silent again.
    std::memset(st->Echo->buffer, 0x3f, 88200);
    st->Echo = nullptr;
    h.PrepareEcho(st);
    ASSERT_NE(st->Echo, nullptr);
    ASSERT_NE(st->Echo->buffer, nullptr);
    const float* v = static_cast<const float*>(st->Echo->buffer);
    for (int32_t i = 0; i < 22050; ++i) ASSERT_EQ(v[i], 0.0f) << i;
    EXPECT_EQ(GetMemTypeTotal(33), before + 88200);

    // Hall mode: the hall of a 20-ms room besides the delay line.
    SetEcho(second, 1500.0f, 4);
    ChannelEffectState* hall = h.GetChannelState(pi, second, 0);
    ASSERT_NE(hall, nullptr);
    ASSERT_NE(hall->Reverb->buffer, nullptr);
    EXPECT_EQ(hall->Reverb->reverbTime, 1500.0f);
    EXPECT_EQ(hall->Reverb->delayLengths[0], 882);
    EXPECT_EQ(hall->Reverb->totalLength, 17577);
    EXPECT_EQ(GetMemTypeTotal(33), before + 88200 + 132300 * 4 + 17577 * 4);

    DeleteProjekt(pi);
    pi = nullptr;
    EXPECT_EQ(GetMemTypeTotal(33), before);
}

TEST_F(ChannelEchoes, AFailedAllocationLeavesTheEchoAtLevelZero) {
    SetEcho(first, 250.0f, 1);
    SimulateAllocationFailures(1);
    ChannelEffectState* st = GetChannelEffectHooks().GetChannelState(pi, first, 0);
    SimulateAllocationFailures(0);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->Echo->buffer, nullptr);
    EXPECT_EQ(st->Echo->bufferSize, 0);
    EXPECT_EQ(st->Echo->level, 0);
}

// The render engine runs a track's echo at its own project's rate, and a mono track's
// with one value a frame: the delay line and the hall count that way, whatever the
// current project is.
TEST_F(ChannelEchoes, MonoTracksAndOtherRatesCountTheirOwnFrames) {
    ChannelEffectHooks& h = GetChannelEffectHooks();
    first->si_Flags |= SF_LEFT;
    SetEcho(first, 250.0f, 1);
    ChannelEffectState* mono = h.GetChannelState(pi, first, 0);
    ASSERT_NE(mono, nullptr);
    // Stereo counts 22050 values and echoes after 22048 of them (11024 frames); one
    // value a frame echoes after the same 11024 frames.
    EXPECT_EQ(mono->Echo->delayLength, 11026);
    mono->Echo = nullptr;
    h.PrepareEcho(mono);  // a reset keeps the mono count
    EXPECT_EQ(mono->Echo->delayLength, 11026);

    const std::string folder = dir.Path();
    ProjektRequest r = qortest::VirtualProjectRequest("echo48.VIP", 2, 1000, 48000, folder.c_str());
    ProjektInfo* other = CreateProjekt(&r);
    ASSERT_NE(other, nullptr);
    GI->gi_CurrentProject = pi;  // the current project runs at 44.1 kHz
    SampleInfo* t = HeadOf<SampleInfo>(&other->pi_TrackList);
    SetEcho(t, 250.0f, 1);
    ChannelEffectState* st = h.GetChannelState(other, t, 0);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->Echo->delayLength, 24000);
    ASSERT_NE(st->Echo->buffer, nullptr);
    EXPECT_GE(st->Echo->bufferSize, 24000 * 4);
    SampleInfo* u = NextOf(t);
    SetEcho(u, 1500.0f, 4);
    ChannelEffectState* hall = h.GetChannelState(other, u, 0);
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(hall->Reverb->delayLengths[0], 960);  // 20 ms at 48 kHz
    hall->Echo = nullptr;
    h.PrepareEcho(hall);
    EXPECT_EQ(hall->Reverb->delayLengths[0], 960);
    GI->gi_CurrentProject = nullptr;
    DeleteProjekt(other);
}
