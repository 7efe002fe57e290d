// The noise tools made by the program's effect factory on a track of a saved
// virtual project: spoken words in added noise play through the file device with
// the noise lowered by the denoiser's set amount and the speech kept, and the
// noise print is saved and reloaded with the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "DSP/restore/NoiseAnalysis.h"
#include "DSP/fft/SpectralFrames.h"
#include "app/EffectPlaySupport.h"
#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/open/EdlImport.h"
#include "storage/project/LoadSave.h"

namespace {

using qortest::ReadSamples;
using qortest::TrackChain;

constexpr size_t kRate = 44100;

// The shell of a tool inside the compound on the track (through the channel
// grouper that holds it).
CAudioEffect* Shell(CAudioEffChain* chain, int32_t id) {
    return chain ? chain->FindFirst(id, kFindIntoGroupers | kFindNoCreate) : nullptr;
}

// RMS in dB of channel c of interleaved stereo over [from, from + count).
double LevelDb(const std::vector<float>& v, size_t c, size_t from, size_t count) {
    double s = 0.0;
    for (size_t t = from; t < from + count; ++t) s += static_cast<double>(v[2 * t + c]) * v[2 * t + c];
    return 10.0 * std::log10(s / static_cast<double>(count) + 1e-30);
}

// A virtual project of one track playing in.wav of `dir` (`frames` long) with the
// compound noise tools as the track's effect; its wave project is saved beside it.
ProjektInfo* TrackProject(qortest::ScratchDir& dir, size_t frames) {
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Voice", static_cast<int64_t>(frames));
    if (!pi) return nullptr;
    const int32_t ids[] = {203};
    SetTrackEffectChain(pi, HeadOf<SampleInfo>(&pi->pi_TrackList), ids, 1);
    return pi;
}

}  // namespace

TEST(DenoiserPlay, SpeechInNoiseOnATrackPlaysWithTheNoiseLoweredAndReloads) {
    if (qortest::Shell("command -v espeak-ng >/dev/null; echo $?") != "0\n")
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup-deps.sh installs it)";
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    // Two seconds of noise alone, then spoken words in the same noise; stereo, 44.1 kHz.
    const std::string d = dir.Path() + "/";
    ASSERT_EQ(qortest::Shell("cd '" + d + "' && espeak-ng -w words.wav 'The quick brown fox jumps over the lazy dog. "
                             "Seven silver ships sailed slowly south.' && "
                             "sox words.wav -r 44100 -c 2 -b 16 speech.wav pad 2 0.5 norm -6 && "
                             "sox -R -n -r 44100 -c 2 -b 16 noise.wav synth $(soxi -D speech.wav) whitenoise vol 0.03 && "
                             "sox -m -v 1 speech.wav -v 1 noise.wav -b 16 in.wav 2>&1; echo $?"),
              "0\n");
    const std::vector<float> speech = ReadSamples(dir.File("speech.wav"), dir.File("speech.raw"));
    const std::vector<float> noise = ReadSamples(dir.File("noise.wav"), dir.File("noise.raw"));
    const std::vector<float> in = ReadSamples(dir.File("in.wav"), dir.File("in.raw"));
    const size_t frames = in.size() / 2;
    ASSERT_GT(frames, 4 * kRate);
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektInfo* pi = TrackProject(dir, frames);
    ASSERT_NE(pi, nullptr);
    CAudioEffChain* chain = TrackChain(HeadOf<SampleInfo>(&pi->pi_TrackList));
    ASSERT_NE(chain, nullptr);
    CAudioEffect* denoiser = Shell(chain, 200);
    ASSERT_NE(denoiser, nullptr);
    denoiser->SwitchOn(true, false, false);
    ASSERT_TRUE(denoiser->IsOn());
    denoiser->SetParameterValue(0, 100.0f, false, true);
    denoiser->SetParameterValue(1, 12.0f, false, true);
    // The noise prints of the noise-only second, left and right, as the noise
    // reduction measures them (16-bit scale, the engine's default precision).
    std::vector<float> print[2];
    for (size_t c = 0; c < 2; ++c) {
        print[c].assign(1025, 0.0f);
        ASSERT_TRUE(AnalyseNoisePrintValues([&](int64_t i) { return in[2 * i + c] * 32768.0f; },
                                            static_cast<int64_t>(kRate), 2048, 3, print[c].data()));
        auto* b = reinterpret_cast<float*>(denoiser->GetBufferData(11 + static_cast<int32_t>(c), 1025 * 4));
        ASSERT_NE(b, nullptr);
        std::copy(print[c].begin(), print[c].end(), b);
    }
    ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);

    // The project reloads with the denoiser alone switched on, its settings and prints kept.
    ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    CAudioEffChain* again = TrackChain(HeadOf<SampleInfo>(&back->pi_TrackList));
    ASSERT_NE(again, nullptr);
    struct Expect {
        int32_t id;
        bool on;
    };
    for (const Expect& e : {Expect{200, true}, Expect{201, false}, Expect{202, false}}) {
        CAudioEffect* s = Shell(again, e.id);
        ASSERT_NE(s, nullptr) << e.id;
        EXPECT_EQ(s->IsOn(), e.on) << e.id;
    }
    CAudioEffect* reloaded = Shell(again, 200);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_FLOAT_EQ(reloaded->GetParameterValue(0), 100.0f);
    EXPECT_FLOAT_EQ(reloaded->GetParameterValue(1), 12.0f);
    for (int32_t c = 0; c < 2; ++c) {
        const auto* b = reinterpret_cast<const float*>(reloaded->GetBufferData(11 + c, 1024 * 4));
        ASSERT_NE(b, nullptr);
        for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(b[i], print[c][i]) << c << " " << i;
    }
    DeleteProjekt(back);
    FreeAllPages();
    FreeGlobalInfo();

    const std::string out = dir.File("out.wav");
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), out);
    EXPECT_EQ(run.status, 0) << run.log;
    if (qortest::ProgramMissedTheAudioFile(run))
        GTEST_SKIP() << "the program cannot open the audio file the project references: " << run.log;

    // The output is the processed input, in time with it: the compound reports the
    // spectral engine's delay as its latency and the playback makes it up (the
    // frames before that delay are silent).
    const std::vector<float> got = ReadSamples(out, dir.File("out.raw"));
    const size_t delay = 0;
    ASSERT_LT(static_cast<size_t>(SpectralEngineDelay(3, 2048)), kRate);
    ASSERT_GE(got.size() / 2, frames);
    std::vector<float> aligned(2 * (frames - delay));
    std::copy(got.begin() + 2 * delay, got.begin() + 2 * frames, aligned.begin());
    const size_t usable = frames - delay;
    // Where the speech is: blocks of 1024 frames whose clean level is within 20 dB
    // of the loudest block.
    std::vector<size_t> loud;
    double peak = -300.0;
    for (size_t b = 2 * kRate; b + 1024 <= usable; b += 1024) peak = std::max(peak, LevelDb(speech, 0, b, 1024));
    for (size_t b = 2 * kRate; b + 1024 <= usable; b += 1024)
        if (LevelDb(speech, 0, b, 1024) > peak - 20.0) loud.push_back(b);
    ASSERT_GT(loud.size(), 20u);
    for (size_t c = 0; c < 2; ++c) {
        // Noise alone (the second second; the print came from the first): lowered
        // by at least the set 12 dB.
        const double before = LevelDb(in, c, kRate + 4096, kRate - 8192);
        const double after = LevelDb(aligned, c, kRate + 4096, kRate - 8192);
        EXPECT_GT(after, before - 30.0) << c;  // reduced, not silenced
        EXPECT_LE(after - before, -12.0 + 0.5) << c;
        // The speech blocks keep their level within 1.5 dB of the clean speech, and
        // what differs from the clean speech there, sample by sample, is below the
        // added noise (the gate cannot take noise out of the bins the voice fills).
        double clean = 0.0, kept = 0.0, error = 0.0, added = 0.0;
        for (size_t b : loud)
            for (size_t t = b; t < b + 1024; ++t) {
                const double s = speech[2 * t + c], o = aligned[2 * t + c];
                clean += s * s, kept += o * o, error += (o - s) * (o - s);
                added += static_cast<double>(noise[2 * t + c]) * noise[2 * t + c];
            }
        EXPECT_NEAR(10.0 * std::log10(kept / clean), 0.0, 1.5) << c;
        EXPECT_LT(10.0 * std::log10(error / added), -1.5) << c;
    }
}

// Each tool switched on alone comes back alone: loading a project switches no
// other tool of the compound on.
TEST(DenoiserPlay, EachToolReloadsWithItsOwnOnState) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") + "' synth 0.5 sine 300 2>&1; echo $?"),
              "0\n");
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    for (int32_t on : {0, 200, 201, 202}) {
        ProjektInfo* pi = TrackProject(dir, kRate / 2);
        ASSERT_NE(pi, nullptr);
        CAudioEffChain* chain = TrackChain(HeadOf<SampleInfo>(&pi->pi_TrackList));
        if (on) {
            ASSERT_NE(Shell(chain, on), nullptr) << on;
            Shell(chain, on)->SwitchOn(true, false, false);
        }
        ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
        DeleteProjekt(pi);
        ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
        ASSERT_NE(back, nullptr);
        CAudioEffChain* again = TrackChain(HeadOf<SampleInfo>(&back->pi_TrackList));
        for (int32_t id : {200, 201, 202}) {
            CAudioEffect* s = Shell(again, id);
            ASSERT_NE(s, nullptr) << on << " " << id;
            EXPECT_EQ(s->IsOn(), id == on) << "on " << on << ", tool " << id;
        }
        DeleteProjekt(back);
    }
    FreeAllPages();
    FreeGlobalInfo();
}

// Through the program: with every tool off the compound passes the track
// unchanged; with the FFT filter on and its flat curve the track comes back
// unchanged too, the spectral engine's delay reported as the effect's latency and
// made up by the playback. Every channel, sample by sample.
TEST(DenoiserPlay, AllOffAndAFlatFilterPassTheTrackUnchanged) {
    struct Case {
        int32_t on;  // the tool switched on, 0 for none
    };
    // With the filter on, the engine's delay is made up: the track's sound starts
    // with the play, none of it lost.
    const Case cases[] = {{0}, {202}};
    for (const Case& c : cases) {
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        ASSERT_EQ(qortest::Shell("sox -R -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") +
                                 "' synth 1 sine 441 sine 1000 synth 1 whitenoise mix vol 0.4 2>&1; echo $?"),
                  "0\n");
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektInfo* pi = TrackProject(dir, kRate);
        ASSERT_NE(pi, nullptr);
        if (c.on) {
            CAudioEffect* s = Shell(TrackChain(HeadOf<SampleInfo>(&pi->pi_TrackList)), c.on);
            ASSERT_NE(s, nullptr);
            s->SwitchOn(true, false, false);
        }
        ASSERT_NE(SaveProjektFile(pi, plat::os::ToWindowsPath(dir.Path()) + "fx.VIP", 1, 0), nullptr);
        DeleteProjekt(pi);
        FreeAllPages();
        FreeGlobalInfo();

        const std::string out = dir.File("out.wav");
        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), out);
        EXPECT_EQ(run.status, 0) << run.log;
        const std::vector<float> in = ReadSamples(dir.File("in.wav"), dir.File("in.raw"));
        const std::vector<float> got = ReadSamples(out, dir.File("out.raw"));
        ASSERT_EQ(in.size(), 2 * kRate);
        ASSERT_GE(got.size(), in.size()) << c.on;
        // After the play-start fade, in time with the input.
        EXPECT_EQ(qortest::CountMismatches(in, got, 2 * 1000, in.size(), 0, "tool " + std::to_string(c.on) + ", "), 0)
            << c.on;
    }
}
