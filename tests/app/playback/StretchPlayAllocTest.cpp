// Playing stretched objects allocates nothing once the first blocks have run:
// heap allocations through operator new on the rendering thread and engine blocks
// through MyGlobalAlloc are counted while the program's render path (its start-up
// wiring, a one-object project of a 2 s sox sine) renders the output blocks of
// "Standard", "Smooth", "Monophonic Voice" and "Beat Marker Slicing" objects at
// length ratios 0.5 to 2 and a fifth up.
// The counting operator new replaces the standard one in this test program; the
// sanitizer tree keeps its own allocator and leaves the test out.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "StretchMeasure.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/render/RenderBlock.h"
#include "audio/render/RenderBlock.h"
#include "audio/render/RenderFlow.h"
#include "edit/objects/StretchModes.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Memory.h"
#include "engine/projects/Projekt.h"

#if defined(__SANITIZE_ADDRESS__)
#define QOR_STRETCH_ALLOC_COUNTED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOR_STRETCH_ALLOC_COUNTED 0
#endif
#endif
#ifndef QOR_STRETCH_ALLOC_COUNTED
#define QOR_STRETCH_ALLOC_COUNTED 1
#endif

#if !QOR_STRETCH_ALLOC_COUNTED
#define QOR_COUNTING_NEW_OFF
#endif
#include "CountingNew.h"

namespace {

constexpr int32_t kAllocRate = 44100;

struct StretchPlayAlloc : StartedAppFixture {};

TEST_F(StretchPlayAlloc, StretchedObjectsRenderWithoutAllocating) {
    if (!QOR_STRETCH_ALLOC_COUNTED) GTEST_SKIP() << "the sanitizer's allocator is not counted";
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") +
                             "' synth 2 sine 1000 vol 0.5 2>&1; echo $?"),
              "0\n");
    struct Case {
        const char* name;
        int32_t algorithm;  // the object's algorithm (its mode bits follow it)
        float tempo, pitch;
        double hz;          // the played frequency
        double within;      // its tolerance (the voice grains of a pure tone peak a little off)
    };
    for (const Case& c : {Case{"Standard", 8, 0.8f, 0.0f, 1000.0, 0.005}, Case{"Standard +7", 8, 1.0f, 7.0f, 1498.3, 0.005},
                          Case{"Smooth", 512, 0.8f, 0.0f, 1000.0, 0.005}, Case{"Voice", 16, 1.0f, 7.0f, 1498.3, 0.001},
                          Case{"Slicing", 4, 0.5f, 0.0f, 1000.0, 0.005}, Case{"Smooth x2", 512, 0.5f, 0.0f, 1000.0, 0.005},
                          Case{"Smooth x0.5", 512, 2.0f, 0.0f, 1000.0, 0.005}, Case{"Voice x2", 16, 0.5f, 0.0f, 1000.0, 0.001},
                          Case{"Standard x0.5", 8, 2.0f, 0.0f, 1000.0, 0.005}}) {
        SCOPED_TRACE(c.name);
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Alloc", 2 * kAllocRate);
        ASSERT_NE(pi, nullptr);
        PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
        ASSERT_NE(o, nullptr);
        if (c.tempo != 1.0f) EXPECT_TRUE(SetObjectTempoFactor(o, c.tempo, kTpfCreate));
        if (c.pitch != 0.0f) EXPECT_TRUE(SetObjectPitchFactor(o, c.pitch, kTpfCreate));
        EXPECT_TRUE(SetObjectStretchAlgorithm(o, c.algorithm, kTpfCreate) ||
                    GetObjectStretchAlgorithm(o) == c.algorithm);
        o->ple_Flags2 |= StretchModeToObjectBits(c.algorithm);
        GetEngineSettings().StudioBuffer = 1024;
        pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
        ASSERT_EQ(OpenBounceUnits(pi, 0), 1);
        // The play start chose the object's algorithm from its mode.
        EXPECT_EQ(GetObjectStretchAlgorithm(o), c.algorithm);
        AudioOutUnit* u = &GetAudioOutUnits()[0];
        u->pu_PlayFlags = 0x8;
        u->pu_OutputPosition = 0;
        int changed = 0;
        UpdatePlaybackRange(u, &changed);
        u->pu_ReadPosition = u->pu_RenderPosition = u->pu_RangeStart;
        const int32_t blocks = static_cast<int32_t>(2.0 / c.tempo * kAllocRate / 1024);
        std::vector<float> got;
        got.reserve(static_cast<size_t>(2 * 1024 * (blocks + 1)));
        int64_t engineBlocks = 0;
        for (int32_t b = 0; b < blocks; ++b) {
            UpdatePlaybackRange(u, &changed);
            u->pu_CurrentBuffer = b % 4 - 1;
            if (b == 4) {  // the first blocks may fill pools and start the engines
                qortest::g_countedNews = 0;
                qortest::t_countNew = true;
            }
            const int64_t engineBefore = GetAllocationCount();
            ASSERT_EQ(RenderOutputBlock(u, 1, b % 4, 0, 0), 1);
            if (b >= 4) engineBlocks += GetAllocationCount() - engineBefore;
            qortest::t_countNew = false;
            ASSERT_EQ(u->pu_Format, 0);
            const int16_t* d = reinterpret_cast<const int16_t*>(u->pu_Data[u->pu_CurrentBuffer]);
            for (int32_t k = 0; k < 2 * u->pu_Frames; ++k) got.push_back(d[k] / 32768.0f);
            qortest::t_countNew = b >= 4;
            u->pu_FramesRendered += u->pu_Frames;
            ClearPlayEvents();
        }
        qortest::t_countNew = false;
        EXPECT_EQ(qortest::g_countedNews.load(), 0);
        EXPECT_EQ(engineBlocks, 0);
        CloseBounceUnits(pi);
        // What rendered is the stretched sine at its pitch.
        const auto [first, last] = qortest::SoundingSpan(got, 0, 0.05f);
        ASSERT_LT(first + 16384, last) << "silent output";
        EXPECT_NEAR(qortest::PeakHz(got, 0, first + 4096, 8192), c.hz, c.hz * c.within);
        DeleteProjekt(pi);
    }
}

}  // namespace
