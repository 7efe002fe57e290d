// A bounce through a track's insert effects that delay what they pass (the
// look-ahead limiter under its ceiling) is the track's source, sample for sample on
// every channel and frame for frame: the delay is compensated exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/AudioParameter.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "DSP/convolution/Convolution.h"
#include "DSP/fft/SpectralFrames.h"
#include "EndToEndSupport.h"
#include "app/wiring/EngineWiring.h"
#include "edit/bounce/Bouncing.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/open/OpenAudio.h"

namespace qortest {
namespace {

constexpr int32_t kLimiterId = 237;

class TrackInsertLatency : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
        GetEngineSettings().Flags = GetEngineSettings().Flags2 = 0;
        // Two different quiet tones and a little noise, left and right apart.
        ASSERT_TRUE(Sox("-D -n -r 44100 -c 2 -b 16 " + Quote(dir.File("in.wav")) +
                        " synth 1.2 sine 441 sine 660 synth 1.2 whitenoise amod 0.3 remix 1 2 vol 0.1"));
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("one.VIP", 1, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 1;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        pi->pi_RangeInfo.ri_Left = kAt;
        pi->pi_RangeInfo.ri_StartChannel = 0;
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("in.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, pi,
                                  nullptr, 1),
                  nullptr);
        pi->pi_RangeInfo = RangeInfo{};
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
        pi->pi_Length = 400000;
    }
    void TearDown() override {
        CloseAllProjekts(0);
        StopProgram();
    }
    WavData Bounce() {
        std::string path = plat::os::ToWindowsPath(dir.File("out.wav"));
        BouncingIntern(pi, 0, 0, 0, 0, 1, &path, 0, nullptr, 0, nullptr, 0, 0, 0);
        return ReadWav(dir.File("out.wav"));
    }
    static constexpr int32_t kAt = 3000;  // where the object starts
    ScratchDir dir;
    ProjektInfo* pi = nullptr;
};

TEST_F(TrackInsertLatency, ALookAheadInsertUnderItsCeilingBouncesTheSourceUnchanged) {
    const WavData in = ReadWav(dir.File("in.wav"));
    ASSERT_EQ(in.channels, 2);
    ASSERT_EQ(in.frames, 52920);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_NE(track, nullptr);
    const struct {
        int32_t limiters;
        const char* what;
    } cases[] = {{0, "no insert"}, {1, "one limiter"}, {2, "two limiters"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int32_t> ids(static_cast<size_t>(c.limiters), kLimiterId);
        SetTrackEffectChain(pi, track, ids.data(), c.limiters);
        int32_t latency = 0;
        if (auto* chain = dynamic_cast<CAudioEffChain*>(GetTrackEffectSlots(track, false)->es_Slots[0]))
            for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
                CAudioEffect* e = chain->GetChildAt(i);
                if (e->GetEffectId() != kLimiterId) continue;
                e->SwitchOn(true, false, false);
                latency += e->GetLatency();
            }
        if (c.limiters > 0) ASSERT_GT(latency, 0);
        const WavData out = Bounce();
        ASSERT_EQ(out.channels, 2);
        // The mix starts at the project's start: the object's place in silence, then the source.
        ASSERT_EQ(out.frames, kAt + in.frames);
        double worst = 0.0;
        int64_t where = -1;
        for (int64_t f = 0; f < out.frames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                const double e = std::fabs(static_cast<double>(out.At(f, ch)) - in.At(f - kAt, ch));
                if (e > worst) worst = e, where = f;
            }
        EXPECT_LT(worst, 1e-6) << "worst at frame " << where;
    }
}

// The room simulation, the valve amplifier's cabinet, the vocoder and the noise
// tools' FFT filter delay what they pass inside their own processing (partitions, a
// spectral frame pipeline) and report a latency: set so that they hand back their
// input (the room's and the cabinet's dry path alone, the vocoder's dry modulator
// alone, the filter's flat curve), a track
// bounce through any of them is the source, sample for sample and frame for frame.
// The room's latency is known from the response's load on (the bounce measures the
// latencies before the first block); the vocoder reports the delay of the frame
// pipeline it really runs.
TEST_F(TrackInsertLatency, TheRoomTheVocoderAndTheFilterBounceTheSourceUnchanged) {
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 32 -e floating-point " + Quote(dir.File("ir.wav")) +
                    " synth 0.05 whitenoise fade q 0 0.05 0.05 vol 0.005"));
    const WavData in = ReadWav(dir.File("in.wav"));
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_NE(track, nullptr);
    // A device buffer that is no multiple of the room's partitions: the room reports
    // a latency (2 x 128 frames).
    SetStudioBufferFrames(4000);
    // The valve amplifier's cabinet: a response so quiet that at the lowest wet level
    // it leaves the dry signal within the tolerance.
    ASSERT_TRUE(Sox("-R -n -r 44100 -c 2 -b 32 -e floating-point " + Quote(dir.File("cab.wav")) +
                    " synth 0.05 whitenoise fade q 0 0.05 0.05 vol 0.0002"));
    for (const int32_t id : {240, 241, 242, 203}) {
        SCOPED_TRACE(id == 240   ? "room simulation"
                     : id == 241 ? "valve amplifier"
                     : id == 242 ? "vocoder"
                                 : "noise tools' FFT filter");
        SetTrackEffectChain(pi, track, nullptr, 0);
        const int32_t firstId[] = {id == 203 ? 203 : 192};
        SetTrackEffectChain(pi, track, firstId, 1);
        auto* chain = dynamic_cast<CAudioEffChain*>(GetTrackEffectSlots(track, false)->es_Slots[0]);
        ASSERT_NE(chain, nullptr);
        const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
        CAudioEffect* e = nullptr;
        if (id == 203) {
            // The compound noise tools with their FFT filter on and its flat curve.
            e = chain->FindFirst(203, kFindIntoGroupers | kFindNoCreate);
            ASSERT_NE(e, nullptr);
            CAudioEffect* filter = chain->FindFirst(202, kFindIntoGroupers | kFindNoCreate);
            ASSERT_NE(filter, nullptr);
            filter->SwitchOn(true, false, false);
        } else {
            e = CreateEffect(id, &allow);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(chain->Append(e), 0);
            e->SwitchOn(true, false, false);
        }
        if (id == 240) {
            auto* room = dynamic_cast<CConvolutionRT*>(e);
            ASSERT_NE(room, nullptr);
            room->SetImpulseFile(plat::os::ToWindowsPath(dir.File("ir.wav")).c_str(), nullptr, true);
            // Dry at unity, wet off, growing partitions from 256.
            for (const auto& [param, value] : {std::pair<int32_t, float>{1010, 0}, {1011, -120}, {1012, 0},
                                               {1017, 1}, {1018, 256}, {1004, 1}})
                room->SetParameterValue(param, value, false, true);
        } else if (id == 241) {
            // The amplifier stage bypassed, the cabinet on: dry at unity, wet at its
            // lowest, growing partitions from 256.
            CAudioParameterBuffer* b = e->GetParameterBuffer(17);
            ASSERT_NE(b, nullptr);
            char cabinet[260] = {};
            std::snprintf(cabinet, sizeof cabinet, "%s", plat::os::ToWindowsPath(dir.File("cab.wav")).c_str());
            b->Write(cabinet, 260, 0, 1, false);
            b->Unlock();
            for (const auto& [param, value] : {std::pair<int32_t, float>{1000, 0}, {1100, 1}, {1010, 0}, {1011, -40},
                                               {1012, 0}, {1017, 1}, {1018, 256}, {1004, 1}})
                e->SetParameterValue(param, value, false, true);
            // The cabinet is loaded, and the latency it gives known, from its first
            // block on: a first bounce loads it, the second is measured.
            Bounce();
        } else if (id == 242) {
            // The dry modulator at full level, the carrier at its lowest, the vocoded
            // part shaped by a curve of zeros.
            e->SetParameterValue(1206, 60.0f, false, true);
            e->SetParameterValue(1212, 0.0f, false, true);
            e->SetParameterValue(1213, -50.0f, false, true);
            e->SetParameterValue(1214, 0.0f, false, true);
            float* curve = reinterpret_cast<float*>(e->GetBufferData(10, 2048 * 4));
            ASSERT_NE(curve, nullptr);
            std::fill(curve, curve + 2048, 0.0f);
        }
        const WavData out = Bounce();
        // The latency as the bounce found it (the room's partitions are sized once its
        // response is loaded at the start).
        EXPECT_GT(e->GetLatency(), 0);
        ASSERT_EQ(out.channels, 2);
        // Every frame of the mix, then at most the effect's tail (silent here).
        ASSERT_GE(out.frames, kAt + in.frames);
        EXPECT_LE(out.frames, kAt + in.frames + 8192);
        double worst = 0.0;
        int64_t where = -1;
        for (int64_t f = 0; f < out.frames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                const double d = std::fabs(static_cast<double>(out.At(f, ch)) - in.At(f - kAt, ch));
                if (d > worst) worst = d, where = f;
            }
        // Where the output matches the source best (for the failure message only).
        int64_t bestLag = 0;
        double bestError = 1e30;
        for (int64_t lag = -30000; worst >= 1e-4 && lag <= 30000; ++lag) {
            double error = 0;
            for (int64_t f = 10000; f < 40000; f += 97) error += std::fabs(out.At(f + lag, 0) - in.At(f - kAt, 0));
            if (error < bestError) bestError = error, bestLag = lag;
        }
        EXPECT_LT(worst, 1e-4) << "worst at frame " << where << ", latency " << e->GetLatency() << ", best match "
                               << bestLag << " frames late";
        if (id == 242) {
            // The engine's latency for the vocoder's FFT mode plus a block of 2048 is
            // shorter than what its frame pipeline really delays (the alignment above):
            // held back by that figure, the track would come out late by the difference.
            const int32_t shorter = SpectralLatency(static_cast<int32_t>(e->GetParameterValue(15)), 2048) + 2048;
            const int32_t late = e->GetLatency() - shorter;
            ASSERT_GT(late, 0) << "reported " << e->GetLatency() << ", figure " << shorter;
            double off = 0.0;
            for (int64_t f = kAt; f + late < out.frames && f < kAt + in.frames; ++f)
                off = std::max(off, std::fabs(static_cast<double>(out.At(f + late, 0)) - in.At(f - kAt, 0)));
            EXPECT_GT(off, 1e-2) << "reported " << e->GetLatency() << ", figure " << shorter;
        }
    }
}

}  // namespace
}  // namespace qortest

namespace qortest {
namespace {

// Multiband Dynamics, the MB Stereo Enhancer and the old Dynamics line their output
// up with their input inside their kernels and report a latency (look-ahead,
// crossover delay): the latency is held back once before them, so a track bounce
// through the enhancer or the old dynamics at their defaults is the source sample
// for sample, and one through the multiband effect lines up with the source. The
// latency each reports before its first block is the one it reports after a
// bounce (the multiband effect's crossover lengths are known from its settings
// before it has designed its filters), so the first bounce after inserting is
// already aligned.
TEST_F(TrackInsertLatency, TheDynamicsEffectsBounceTheSourceAligned) {
    const WavData in = ReadWav(dir.File("in.wav"));
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_NE(track, nullptr);
    for (int32_t id : {234, 235, 236}) {
        SCOPED_TRACE(id == 234 ? "Multiband Dynamics" : id == 235 ? "MB Stereo Enhancer" : "Dynamics");
        SetTrackEffectChain(pi, track, nullptr, 0);
        SetTrackEffectChain(pi, track, &id, 1);
        auto* chain = dynamic_cast<CAudioEffChain*>(GetTrackEffectSlots(track, false)->es_Slots[0]);
        ASSERT_NE(chain, nullptr);
        CAudioEffect* e = nullptr;
        for (int32_t i = 0; i < chain->GetChildCount(); ++i)
            if (chain->GetChildAt(i)->GetEffectId() == id) e = chain->GetChildAt(i);
        ASSERT_NE(e, nullptr);
        e->SwitchOn(true, false, false);
        const int32_t latency = e->GetLatency();
        ASSERT_GT(latency, 0);
        const WavData out = Bounce();
        EXPECT_EQ(e->GetLatency(), latency) << "the latency changed once the effect had processed";
        ASSERT_EQ(out.channels, 2);
        ASSERT_EQ(out.frames, kAt + in.frames);
        if (id == 234) {
            // Its bands' dynamics shape the tones: the mix is found where it lines
            // up best with the source, among every shift up to the latency and beyond.
            int32_t best = 0;
            double bestSum = -1.0;
            for (int32_t lag = -latency - 16; lag <= latency + 16; ++lag) {
                double sum = 0.0;
                for (int64_t f = 8000; f < in.frames - 8000; f += 13)
                    for (int ch = 0; ch < 2; ++ch) sum += static_cast<double>(out.At(f + kAt + lag, ch)) * in.At(f, ch);
                if (sum > bestSum) bestSum = sum, best = lag;
            }
            EXPECT_EQ(best, 0) << "latency " << latency;
            continue;
        }
        double worst = 0.0;
        int64_t where = -1;
        for (int64_t f = 0; f < out.frames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                const double d = std::fabs(static_cast<double>(out.At(f, ch)) - in.At(f - kAt, ch));
                if (d > worst) worst = d, where = f;
            }
        EXPECT_LT(worst, 1e-4) << "worst at frame " << where << ", latency " << e->GetLatency();
    }
}

}  // namespace
}  // namespace qortest
