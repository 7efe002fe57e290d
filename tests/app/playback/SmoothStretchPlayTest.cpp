// Objects on "Smooth" (the phase vocoder) played by the program: a project saved
// with a stereo sox sine object (1 kHz left, 1.5 kHz right) at length ratio 1.5
// or 0.8 lasts that many times its length, and every second of the output keeps
// each channel's frequency; clicks come out resynthesised by the vocoder, where
// "Standard" copies them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "DSP/fft/FftServices.h"
#include "EndToEndSupport.h"
#include "StretchMeasure.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/StretchPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "edit/objects/StretchModes.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace smooth_play {

constexpr int32_t kSmoothRate = 44100;



}  // namespace smooth_play

TEST(SmoothStretchPlay, SmoothObjectsKeepEachChannelsFrequencyAtTheirLength) {
    using namespace smooth_play;
    struct Case {
        float tempo;
        double seconds;
    };
    for (const Case& c : {Case{1.0f / 1.5f, 3.0}, Case{1.25f, 1.6}}) {
        SCOPED_TRACE(c.tempo);
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") +
                                 "' synth 2 sine 1000 sine 1500 vol 0.5 2>&1; echo $?"),
                  "0\n");
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Smooth", 2 * kSmoothRate);
        ASSERT_NE(pi, nullptr);
        SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList);
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(SetObjectTempoFactor(o, c.tempo, kTpfCreate));
        EXPECT_TRUE(SetObjectStretchAlgorithm(o, 512, kTpfCreate) || GetObjectStretchAlgorithm(o) == 512);
        EXPECT_EQ(GetObjectStretchAlgorithm(o), 512);
        // The object's mode follows its algorithm, as the object editor sets it:
        // the play start picks each object's algorithm from that mode.
        o->ple_Flags2 |= StretchModeToObjectBits(512);
        EXPECT_NEAR(o->ple_EndZeit - o->ple_StartZeit, c.seconds * kSmoothRate, 1.0);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
        DeleteProjekt(pi);
        FreeAllPages();
        FreeGlobalInfo();

        const std::string out = dir.File("out.wav");
        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), out);
        EXPECT_EQ(run.status, 0) << run.log;
        if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
        const std::vector<float> got = qortest::ReadSamples(out, dir.File("out.raw"));
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            const double hz = ch == 0 ? 1000.0 : 1500.0;
            const auto [first, last] = qortest::SoundingSpan(got, ch, 0.05f);
            ASSERT_LT(first, got.size() / 2) << "silent output";
            // The stretched length within 10 ms (the first and the tail frame line up with
            // the source start and end).
            const double seconds = static_cast<double>(last + 1 - first) / kSmoothRate;
            EXPECT_NEAR(seconds, c.seconds, 0.01) << first << " " << last << " of " << got.size() / 2;
            EXPECT_LT(first, static_cast<size_t>(kSmoothRate / 10));
            // Every stretch of 8192 frames of the sounding part keeps the frequency.
            for (size_t from = first + 4096; from + 8192 + 4096 < last; from += 8192)
                EXPECT_NEAR(qortest::PeakHz(got, ch, from, 8192), hz, hz * 0.005) << from;
        }
    }
}

namespace smooth_play {

// The largest |value| and the energy of channel 0.
std::pair<double, double> PeakAndEnergy(const std::vector<float>& v) {
    double peak = 0, energy = 0;
    for (size_t i = 0; i < v.size(); i += 2) {
        peak = std::max(peak, static_cast<double>(std::fabs(v[i])));
        energy += static_cast<double>(v[i]) * v[i];
    }
    return {peak, energy};
}

}  // namespace smooth_play

// Two 2 ms clicks in silence stretched to 1.5 times their length and played by the
// program. "Smooth" resynthesises every frame from its spectrum: each click comes
// out once, spread over the vocoder's frame (its peak well below the source's), and
// the clicks keep their energy. "Standard" splices source grains: its clicks are
// copies at full height and the grains that repeat them add energy (the control
// case shows that the check tells them apart).
TEST(SmoothStretchPlay, ClicksAreResynthesisedNotCopied) {
    using namespace smooth_play;
    struct Case {
        int32_t algorithm;
        bool resynthesised;
    };
    for (const Case& c : {Case{512, true}, Case{8, false}}) {
        SCOPED_TRACE(c.algorithm);
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        const qortest::StretchedPlay r = qortest::PlayStretchedObject(
            dir, "synth 0.002 sine 3000 vol 0.8 pad 0.2 0.298 repeat 1", c.algorithm, 1.0f / 1.5f, 0.0f);
        if (!r.played) {
            if (qortest::ProgramMissedTheAudioFile({0, r.log})) GTEST_SKIP() << r.log;
            FAIL() << "nothing played";
        }
        const auto [inPeak, inEnergy] = PeakAndEnergy(r.in);
        const auto [outPeak, outEnergy] = PeakAndEnergy(r.out);
        ASSERT_GT(inEnergy, 0.0);
        const double peakRatio = outPeak / inPeak, energyRatio = outEnergy / inEnergy;
        const bool resynthesised = peakRatio < 0.8 && energyRatio > 0.75 && energyRatio < 1.15;
        EXPECT_EQ(resynthesised, c.resynthesised) << "peak ratio " << peakRatio << ", energy ratio " << energyRatio;
    }
}

// Sines off the vocoder's bin centres keep their level on "Smooth" at length ratio
// 1.5 (1399.7 Hz lies half a bin off at quality 3): neighbouring bins of one sine
// keep their phase relation, so they do not cancel.
TEST(SmoothStretchPlay, SinesBetweenTwoBinsKeepTheirLevel) {
    for (const char* hz : {"1370", "1399.7"}) {
        SCOPED_TRACE(hz);
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        const qortest::StretchedPlay r =
            qortest::PlayStretchedObject(dir, std::string("synth 1 sine ") + hz + " vol 0.2", 512, 1.0f / 1.5f, 0.0f);
        if (!r.played) {
            if (qortest::ProgramMissedTheAudioFile({0, r.log})) GTEST_SKIP() << r.log;
            FAIL() << "nothing played";
        }
        const auto [first, last] = qortest::SoundingSpan(r.out, 0, 0.02f);
        ASSERT_LT(first + 30000, last) << "silent or short output";
        EXPECT_NEAR(qortest::Rms(r.out, 0, first + 8000, 20000) / qortest::Rms(r.in, 0, 8000, 20000), 1.0, 0.06);
        EXPECT_NEAR(qortest::PeakHz(r.out, 0, first + 8000, 16384), std::stod(hz), 0.002 * std::stod(hz));
    }
}
