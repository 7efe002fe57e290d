// Objects on "Monophonic Voice" played by the program: a project saved with a
// sox sawtooth object at 220 Hz, stretched to 1.5 times its length with pitch 0
// or +7 semitones, lasts the stretched length and every stretch of the output
// holds 220 x 2^(pitch/12); with formant correction a voice-like tone keeps its
// formant, where "Standard" moves it with the pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "EndToEndSupport.h"
#include "StretchMeasure.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/StretchPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace voice_play {

constexpr int32_t kVoiceRate = 44100;

}  // namespace voice_play

TEST(VoiceStretchPlay, VoiceObjectsKeepTheirPitchAtTheirLength) {
    using namespace voice_play;
    for (float pitch : {0.0f, 7.0f}) {
        SCOPED_TRACE(pitch);
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") +
                                 "' synth 2 sawtooth 220 vol 0.5 2>&1; echo $?"),
                  "0\n");
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Voice", 2 * kVoiceRate);
        ASSERT_NE(pi, nullptr);
        SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList);
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(SetObjectTempoFactor(o, 1.0f / 1.5f, kTpfCreate));
        EXPECT_TRUE(SetObjectStretchAlgorithm(o, 16, kTpfCreate) || GetObjectStretchAlgorithm(o) == 16);
        EXPECT_EQ(GetObjectStretchAlgorithm(o), 16);
        if (pitch != 0.0f) EXPECT_TRUE(SetObjectPitchFactor(o, pitch, kTpfCreate));
        EXPECT_NEAR(o->ple_EndZeit - o->ple_StartZeit, 3.0 * kVoiceRate, 1.0);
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
        EXPECT_NEAR(static_cast<double>(last + 1 - first) / kVoiceRate, 3.0, 0.1) << first << " " << last;
        const double hz = 220.0 * std::pow(2.0, pitch / 12.0);
        for (size_t from = first + 4096; from + 4096 + 4096 < last; from += 8192)
            EXPECT_NEAR(qortest::AutocorrelationHz(got, from, 4096), hz, 0.015 * hz) << from;
    }
}

namespace voice_play {

// The median fundamental (Hz) of the frames `aubio pitch` finds voiced (yin,
// confidence by its own threshold; 0 Hz frames are unvoiced).
double MedianF0(const std::string& wav) {
    const std::string text = qortest::Shell("aubio pitch -m yin -u Hz -s -50 '" + wav + "' 2>/dev/null");
    std::vector<double> f;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        double t = 0, hz = 0;
        if (std::sscanf(line.c_str(), "%lf %lf", &t, &hz) == 2 && hz > 60 && hz < 600) f.push_back(hz);
    }
    if (f.size() < 20) return 0;
    std::nth_element(f.begin(), f.begin() + f.size() / 2, f.end());
    return f[f.size() / 2];
}

}  // namespace voice_play

// Speech by espeak-ng on "Monophonic Voice" at +7 semitones, played by the
// program: it keeps its length within one grain and its median fundamental (by
// `aubio pitch`) rises by 2^(7/12).
TEST(VoiceStretchPlay, SpeechRisesAFifthAtItsLength) {
    using namespace voice_play;
    if (qortest::Shell("command -v espeak-ng >/dev/null && command -v aubio >/dev/null; echo $?") != "0\n")
        GTEST_SKIP() << "espeak-ng or aubio is not installed (scripts/setup-deps.sh installs them)";
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ASSERT_EQ(qortest::Shell("cd '" + dir.Path() +
                             "' && espeak-ng -w words.wav 'Every morning the old sailor walked along the harbour "
                             "and counted the boats.' 2>&1 && sox words.wav -r 44100 -c 2 -b 16 in.wav 2>&1; echo $?"),
              "0\n");
    const std::vector<float> in = qortest::ReadSamples(dir.File("in.wav"), dir.File("in.raw"));
    const int32_t frames = static_cast<int32_t>(in.size() / 2);
    ASSERT_GT(frames, kVoiceRate);
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Voice", frames);
    ASSERT_NE(pi, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(SetObjectPitchFactor(o, 7.0f, kTpfCreate));
    EXPECT_TRUE(SetObjectStretchAlgorithm(o, 16, kTpfCreate) || GetObjectStretchAlgorithm(o) == 16);
    EXPECT_EQ(GetObjectStretchAlgorithm(o), 16);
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
    // The sounding span within one grain (3000 frames) and the analyser's lag.
    const auto [a0, a1] = qortest::SoundingSpan(in, 0, 0.02f);
    const auto [b0, b1] = qortest::SoundingSpan(got, 0, 0.02f);
    ASSERT_LT(b0, got.size() / 2) << "silent output";
    EXPECT_NEAR(static_cast<double>(b1 - b0), static_cast<double>(a1 - a0), 3000.0 + 4410.0);
    const double before = MedianF0(dir.File("in.wav")), after = MedianF0(out);
    ASSERT_GT(before, 0.0);
    const double want = std::pow(2.0, 7.0 / 12.0);
    EXPECT_NEAR(after / before, want, 0.03 * want) << before << " Hz -> " << after << " Hz";
}

// A voice-like tone (a 150 Hz sawtooth with a formant at 1 kHz) raised by +7
// semitones with formant correction, played by the program. Only the pitch-
// synchronous grains of "Monophonic Voice" keep the formant where it was while the
// fundamental rises; "Standard" with the same option resamples, so its formant
// rises with the pitch (the control case shows that the check tells them apart).
TEST(VoiceStretchPlay, FormantCorrectionKeepsTheFormantWhileThePitchRises) {
    struct Case {
        int32_t algorithm;
        bool keepsFormant;
    };
    const double rise = std::pow(2.0, 7.0 / 12.0);
    for (const Case& c : {Case{16, true}, Case{8, false}}) {
        SCOPED_TRACE(c.algorithm);
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        const qortest::StretchedPlay r = qortest::PlayStretchedObject(
            dir, "synth 1.5 sawtooth 150 vol 0.3 equalizer 1000 150h +18", c.algorithm, 1.0f, 7.0f, 2);
        if (!r.played) {
            if (qortest::ProgramMissedTheAudioFile({0, r.log})) GTEST_SKIP() << r.log;
            FAIL() << "nothing played";
        }
        // The source's strongest harmonic, next to its 1 kHz formant.
        const double formant = qortest::BandPeakHz(r.in, 0, 8192, 8192, 400.0, 3000.0);
        ASSERT_NEAR(formant, 1000.0, 80.0);
        const auto [first, last] = qortest::SoundingSpan(r.out, 0, 0.02f);
        ASSERT_LT(first + 3 * 8192, last) << "silent or short output";
        int windows = 0;
        for (size_t from = first + 4096; from + 8192 + 2048 < last; from += 8192, ++windows) {
            SCOPED_TRACE(from);
            EXPECT_NEAR(qortest::AutocorrelationHz(r.out, from, 4096), 150.0 * rise, 0.015 * 150.0 * rise);
            const double peak = qortest::BandPeakHz(r.out, 0, from, 8192, 400.0, 3000.0);
            // Kept: the raised tone's strongest harmonic is the one nearest the 1 kHz
            // formant (its harmonics lie 225 Hz apart).
            if (c.keepsFormant)
                EXPECT_NEAR(peak, 1000.0, 150.0);
            else
                EXPECT_NEAR(peak / formant, rise, 0.05 * rise) << peak << " Hz";
        }
        EXPECT_GE(windows, 2);
    }
}
