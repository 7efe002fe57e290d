// Playback through a track's insert effects that delay what they pass (look-ahead
// limiters under their ceiling): `Qor8_E project.VIP` plays it to the file device,
// and the latency compensation renders the delay at the start and throws it away,
// so what is heard is the track's source, sample for sample on both channels, not
// delayed at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

// The project is built and saved inside the test, then a separate run of the program plays the
// saved file. The verdict comes from comparing its output WAV with the source frame by frame, with
// no shift applied, so any leftover delay shows up as a sample difference.
TEST(TrackInsertLatencyPlay, ALookAheadInsertPlaysTheSourceAligned) {
    // The second pass puts two limiters in series, so their delays add up and compensating for
    // just one of them would leave the output late.
    for (const int32_t limiters : {1, 2}) {
        SCOPED_TRACE(testing::Message() << limiters << " limiter(s)");
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        // A 441 Hz sine repeats every 100 frames at 44.1 kHz, so on the left channel alone a delay
        // of 100 frames could pass for none. The noise modulation breaks that repetition. -D keeps
        // sox from adding dither.
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) +
                                 " synth 1.5 sine 441 sine 660 synth 1.5 whitenoise amod 0.3 remix 1 2 vol 0.1"));
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Look", 66150);
        ASSERT_NE(pi, nullptr);
        SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        // Parentheses matter here: this is the count-and-value constructor, giving one or two
        // copies of 237, whereas braces would make a two-element list.
        const std::vector<int32_t> ids(static_cast<size_t>(limiters), 237);
        SetTrackEffectChain(pi, track, ids.data(), limiters);
        CAudioEffChain* chain = qortest::TrackChain(track);
        ASSERT_NE(chain, nullptr);
        int32_t latency = 0;
        for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
            CAudioEffect* e = chain->GetChildAt(i);
            // Children with another id are passed over, so the sum covers just the inserts
            // requested above.
            if (e->GetEffectId() != 237) continue;
            e->SwitchOn(true, false, false);
            latency += e->GetLatency();
        }
        // With a latency of zero the comparison below would pass without any compensation taking
        // place, so the test insists on a real delay first.
        ASSERT_GT(latency, 0);
        ASSERT_NE(SaveProjektFile(pi, plat::os::ToWindowsPath(dir.Path()) + "fx.VIP", 1, 0), nullptr);
        DeleteProjekt(pi);
        FreeAllPages();
        FreeGlobalInfo();

        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), dir.File("out.wav"));
        ASSERT_EQ(run.status, 0) << run.log;
        const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
        const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
        // 1.5 s at 44100 Hz is 66150 frames, the same length the track's object was given.
        ASSERT_EQ(in.frames, 66150);
        ASSERT_GE(out.frames, in.frames) << run.log;
        double worst = 0.0;
        int64_t where = -1;
        // The first frames are left out because the fade at play start changes their level, which
        // would count as an error even when the alignment is right.
        for (int64_t f = qortest::kStartFadeFrames; f < in.frames; ++f)
            for (int c = 0; c < 2; ++c) {
                const double e = std::fabs(static_cast<double>(out.At(f, c)) - in.At(f, c));
                // The strict comparison keeps the earliest frame of the largest error; where stays
                // -1 if the output matches exactly.
                if (e > worst) worst = e, where = f;
            }
        EXPECT_LT(worst, qortest::kMixTolerance) << "worst at frame " << where;
    }
}

// The room simulation (dry path alone), the vocoder (dry modulator alone) and the
// noise tools' FFT filter (flat curve) delay what they pass inside their own
// processing: played from the saved project to the file device, the track is its
// source, not delayed.
TEST(TrackInsertLatencyPlay, RoomVocoderAndFilterInsertsPlayTheSourceAligned) {
    for (const int32_t id : {240, 242, 203}) {
        SCOPED_TRACE(id == 240 ? "room simulation" : id == 242 ? "vocoder" : "noise tools' FFT filter");
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) +
                                 " synth 1.5 sine 441 sine 660 synth 1.5 whitenoise amod 0.3 remix 1 2 vol 0.1"));
        // -R makes the noise the same on each run. The response is 0.05 s long, 2205 frames, and
        // fades out over its whole length.
        ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 2 -b 32 -e floating-point " + qortest::Quote(dir.File("ir.wav")) +
                                 " synth 0.05 whitenoise fade q 0 0.05 0.05 vol 0.005"));
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Spectral", 66150);
        ASSERT_NE(pi, nullptr);
        SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        // Only 203 is requested directly from the chain setup; for 240 and 242 the chain starts
        // with 192 and the effect under test is appended afterwards.
        const int32_t firstId[] = {id == 203 ? 203 : 192};
        SetTrackEffectChain(pi, track, firstId, 1);
        CAudioEffChain* chain = qortest::TrackChain(track);
        ASSERT_NE(chain, nullptr);
        CAudioEffect* e = nullptr;
        if (id == 203) {
            e = chain->FindFirst(203, kFindIntoGroupers | kFindNoCreate);
            // The filter is looked up as an effect of its own, 202, and it is this one that gets
            // switched on, not the 203 held in e.
            CAudioEffect* filter = chain->FindFirst(202, kFindIntoGroupers | kFindNoCreate);
            ASSERT_NE(filter, nullptr);
            filter->SwitchOn(true, false, false);
        } else {
            const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
            e = CreateEffect(id, &allow);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(chain->Append(e), 0);
            e->SwitchOn(true, false, false);
        }
        ASSERT_NE(e, nullptr);
        if (id == 240) {
            // SetImpulseFile is called through the concrete class, so the cast also checks that
            // the factory built the expected type for 240.
            auto* room = dynamic_cast<CConvolutionRT*>(e);
            ASSERT_NE(room, nullptr);
            room->SetImpulseFile(plat::os::ToWindowsPath(dir.File("ir.wav")).c_str(), nullptr, true);
            for (const auto& [param, value] : {std::pair<int32_t, float>{1010, 0}, {1011, -120}, {1012, 0},
                                               {1017, 1}, {1018, 256}, {1004, 1}})
                room->SetParameterValue(param, value, false, true);
        } else if (id == 242) {
            e->SetParameterValue(1206, 60.0f, false, true);
            e->SetParameterValue(1212, 0.0f, false, true);
            e->SetParameterValue(1213, -50.0f, false, true);
            e->SetParameterValue(1214, 0.0f, false, true);
            // The size is in bytes: 2048 floats of 4 bytes, 8192 in all. The curve is filled in
            // place through this pointer, so it has to be done before the project is saved.
            float* curve = reinterpret_cast<float*>(e->GetBufferData(10, 2048 * 4));
            ASSERT_NE(curve, nullptr);
            std::fill(curve, curve + 2048, 0.0f);
        }
        // Saving comes after every setting, since the program's run receives the effects solely
        // through this file.
        ASSERT_NE(SaveProjektFile(pi, plat::os::ToWindowsPath(dir.Path()) + "fx.VIP", 1, 0), nullptr);
        DeleteProjekt(pi);
        FreeAllPages();
        FreeGlobalInfo();

        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), dir.File("out.wav"));
        ASSERT_EQ(run.status, 0) << run.log;
        const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
        const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
        ASSERT_GE(out.frames, in.frames) << run.log;
        double worst = 0.0;
        int64_t where = -1;
        for (int64_t f = qortest::kStartFadeFrames; f < in.frames; ++f)
            for (int c = 0; c < 2; ++c) {
                // Both channels are held to the same limit at the same frame index, so a delay on
                // just one side fails too.
                const double d = std::fabs(static_cast<double>(out.At(f, c)) - in.At(f, c));
                if (d > worst) worst = d, where = f;
            }
        EXPECT_LT(worst, qortest::kMixTolerance) << "worst at frame " << where;
    }
}
