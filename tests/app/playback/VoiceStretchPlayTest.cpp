// Objects on "Monophonic Voice" played by the program: a project saved with a
// sox sawtooth object at 220 Hz, stretched to 1.5 times its length with pitch 0
// or +7 semitones, lasts the stretched length and every stretch of the output
// holds 220 x 2^(pitch/12).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AudioEffects/EffectChains.h"
#include "AudioEffects/ObjectTempoPitch.h"
#include "AudioEffects/TempoPitchEff.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/GlobalInfo.h"
#include "engine/PageCache.h"
#include "engine/Projekt.h"
#include "platform/os/Path.h"
#include "storage/LoadSave.h"

namespace voice_play {

constexpr int32_t kVoiceRate = 44100;

// The fundamental of channel 0 over n frames from `from`: the first lag (40 to
// 1000 Hz) whose normalised autocorrelation is a peak within 5 % of the best.
double Fundamental(const std::vector<float>& v, size_t from, int32_t n) {
    const int32_t lo = kVoiceRate / 1000, hi = kVoiceRate / 40;
    std::vector<double> r(static_cast<size_t>(hi) + 2, 0.0);
    for (int32_t lag = lo - 1; lag <= hi + 1; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (int32_t i = 0; i < n; ++i) {
            const double x = v[2 * (from + i)], y = v[2 * (from + i + lag)];
            xy += x * y, xx += x * x, yy += y * y;
        }
        r[static_cast<size_t>(lag)] = xy / std::sqrt(xx * yy + 1e-30);
    }
    const double best = *std::max_element(r.begin() + lo, r.begin() + hi);
    int32_t k = lo;
    while (k < hi && !(r[k] >= 0.95 * best && r[k] >= r[k - 1] && r[k] >= r[k + 1])) ++k;
    const double a = r[k - 1], b = r[k], c = r[k + 1];
    const double den = a - 2 * b + c;
    return kVoiceRate / (k + (den != 0 ? 0.5 * (a - c) / den : 0.0));
}

}  // namespace voice_play

TEST(VoiceStretchPlay, VoiceObjectsKeepTheirPitchAtTheirLength) {
    using namespace voice_play;
    for (float pitch : {0.0f, 7.0f}) {
        SCOPED_TRACE(pitch);
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") +
                                 "' synth 4 sawtooth 220 vol 0.5 2>&1; echo $?"),
                  "0\n");
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Voice", 4 * kVoiceRate);
        ASSERT_NE(pi, nullptr);
        SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList);
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(SetObjectTempoFactor(o, 1.0f / 1.5f, kTpfCreate));
        EXPECT_TRUE(SetObjectStretchAlgorithm(o, 16, kTpfCreate) || GetObjectStretchAlgorithm(o) == 16);
        EXPECT_EQ(GetObjectStretchAlgorithm(o), 16);
        if (pitch != 0.0f) EXPECT_TRUE(SetObjectPitchFactor(o, pitch, kTpfCreate));
        EXPECT_NEAR(o->ple_EndZeit - o->ple_StartZeit, 6.0 * kVoiceRate, 1.0);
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
        size_t first = got.size(), last = 0;
        for (size_t i = 0; i < got.size() / 2; ++i)
            if (std::fabs(got[2 * i]) > 0.05f) first = std::min(first, i), last = i;
        ASSERT_LT(first, got.size() / 2) << "silent output";
        // The stretched length within a grain and the analysis lag (0.1 s).
        EXPECT_NEAR(static_cast<double>(last + 1 - first) / kVoiceRate, 6.0, 0.1) << first << " " << last;
        const double hz = 220.0 * std::pow(2.0, pitch / 12.0);
        for (size_t from = first + 4096; from + 4096 + 4096 < last; from += 8192)
            EXPECT_NEAR(Fundamental(got, from, 4096), hz, 0.015 * hz) << from;
    }
}
