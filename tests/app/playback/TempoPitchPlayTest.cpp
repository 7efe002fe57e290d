// Objects played faster, slower, higher and lower by the program: a project
// saved with a sox sine object at tempo 0.8 plays 1.25 times as long at the same
// pitch; one at +7 semitones keeps its length and sounds a fifth higher.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AudioEffects/effects/AdvPitchShifter.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "DSP/fft/FftServices.h"
#include "EndToEndSupport.h"
#include "StretchMeasure.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "edit/objects/StretchModes.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "mixer/effects/EffectSlots.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace {

constexpr int32_t kRate = 44100;

// The program's playback of the project saved as fx.VIP in the test's folder, its
// exit status checked: the samples it wrote, or `missed` when it could not read the
// audio file (the test is skipped then).
struct PlayedProject {
    std::vector<float> samples;
    bool missed = false;
    std::string log;
};
PlayedProject PlaySavedProject(qortest::ScratchDir& dir) {
    PlayedProject played;
    const std::string out = dir.File("out.wav");
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), out);
    EXPECT_EQ(run.status, 0) << run.log;
    played.log = run.log;
    played.missed = qortest::ProgramMissedTheAudioFile(run);
    if (!played.missed) played.samples = qortest::ReadSamples(out, dir.File("out.raw"));
    return played;
}



struct Case {
    const char* name;
    float tempo, pitch;
    double seconds, hz;
    bool advanced;  // through the object's advanced pitch shifter (157) instead of its tempo-pitch container
};

}  // namespace

// The advanced pitch shifter (157) in an object's chain, with "AlgorithmType" -1,
// plays what the tempo-pitch effect plays, value for value after its delay.
TEST(TempoPitchPlay, StretchedAndPitchedSineObjectsPlayAtTheirLengthAndPitch) {
    std::vector<float> pitched;
    size_t pitchedFirst = 0;
    for (const Case& c : {Case{"tempo", 0.8f, 0.0f, 12.5, 1000.0, false}, Case{"pitch", 1.0f, 7.0f, 10.0, 1498.3, false},
                          Case{"advanced", 1.0f, 7.0f, 10.0, 1498.3, true}}) {
        SCOPED_TRACE(c.name);
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") +
                                 "' synth 10 sine 1000 vol 0.5 2>&1; echo $?"),
                  "0\n");
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Tempo", 10 * kRate);
        ASSERT_NE(pi, nullptr);
        SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
        PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(IsAudioObject(o));
        if (c.advanced) {
            CAudioEffect* fx = GetObjectEffect(o, 157, true);
            ASSERT_NE(fx, nullptr);
            EXPECT_EQ(fx->GetParameterValue(kApsAlgorithmType), -1.0f);
            fx->SetParameterValue(kTpAlgorithm, 1.0f, false, true);  // "Standard"
            fx->SetParameterValue(kTpPitch, c.pitch, false, true);
            fx->SwitchOn(true, false, false);  // a new effect of a chain starts switched off
        } else {
            if (c.tempo != 1.0f) EXPECT_TRUE(SetObjectTempoFactor(o, c.tempo, kTpfCreate));
            if (c.pitch != 0.0f) EXPECT_TRUE(SetObjectPitchFactor(o, c.pitch, kTpfCreate));
            EXPECT_TRUE(SetObjectStretchAlgorithm(o, 8, kTpfCreate) || GetObjectStretchAlgorithm(o) == 8);
        }
        EXPECT_NEAR(o->ple_EndZeit - o->ple_StartZeit, c.seconds * kRate, 1.0);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
        DeleteProjekt(pi);
        // The project comes back with the object's tempo, pitch and length.
        ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
        ASSERT_NE(back, nullptr);
        PlayListEntry* again = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&back->pi_TrackList)->si_ObjectList);
        ASSERT_NE(again, nullptr);
        if (c.advanced) {
            CAudioEffect* fx = GetObjectEffect(again, 157, false);
            ASSERT_NE(fx, nullptr);
            EXPECT_EQ(fx->GetParameterValue(kTpPitch), c.pitch);
        } else {
            EXPECT_FLOAT_EQ(GetObjectTempoFactor(again, 0), c.tempo);
            EXPECT_FLOAT_EQ(GetObjectPitchFactor(again, 0), c.pitch);
        }
        EXPECT_NEAR(again->ple_EndZeit - again->ple_StartZeit, c.seconds * kRate, 1.0);
        DeleteProjekt(back);
        FreeAllPages();
        FreeGlobalInfo();

        const PlayedProject bounce = PlaySavedProject(dir);
        if (bounce.missed) GTEST_SKIP() << bounce.log;
        const std::vector<float>& got = bounce.samples;
        const auto [first, last] = qortest::SoundingSpan(got, 0, 0.05f);
        ASSERT_LT(first, got.size() / 2) << "silent output";
        // The length of what sounds: the stretched length within one grain overlap
        // (the last grain fades out over it; at most 1764 frames, 40 ms).
        const double seconds = static_cast<double>(last + 1 - first) / kRate;
        EXPECT_NEAR(seconds, c.seconds, 0.04) << first << " " << last << " of " << got.size() / 2;
        EXPECT_LT(first, static_cast<size_t>(kRate / 10));
        EXPECT_NEAR(qortest::PeakHz(got, 0, first + kRate, 65536), c.hz, c.hz * 0.005);
        EXPECT_NEAR(qortest::PeakHz(got, 0, last - kRate - 65536, 65536), c.hz, c.hz * 0.005);
        if (!c.advanced && c.pitch != 0.0f) pitched = got, pitchedFirst = first;
        if (c.advanced && !pitched.empty()) {
            // Value for value with the tempo-pitch effect's output, its start aligned
            // (the played 16-bit values are dithered: within 2 steps).
            const size_t n = std::min(got.size() / 2 - first, pitched.size() / 2 - pitchedFirst);
            ASSERT_GT(n, static_cast<size_t>(9 * kRate));
            float worst = 0.0f;
            for (size_t i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    worst = std::max(worst, std::fabs(got[2 * (first + i) + ch] - pitched[2 * (pitchedFirst + i) + ch]));
            EXPECT_LE(worst * 32768.0f, 2.0f);
        }
    }
}

// An object record's pitch read from a project file is kept within the tempo-pitch
// effect's range (about +-39.86 semitones, a ratio of 10); a value that is no number
// reads as no pitch change. A pitch in range comes back as it was stored.
TEST(TempoPitchPlay, PitchesBeyondTheRangeInAProjectFileAreClamped) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth 0.2 sine 1000 vol 0.5"));
    ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Pitch", kRate / 5);
    ASSERT_NE(pi, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(SetObjectPitchFactor(o, 7.0f, kTpfCreate));
    ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
    std::string saved;
    {
        std::ifstream f(dir.File("fx.VIP"), std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // The object record follows its chunk's id and size; its pitch is at 348.
    const size_t record = saved.find("objc");
    ASSERT_NE(record, std::string::npos);
    const size_t field = record + 8 + 348;
    ASSERT_LE(field + 4, saved.size());
    float stored = 0.0f;
    std::memcpy(&stored, &saved[field], 4);
    ASSERT_EQ(stored, 7.0f);
    const float range = 39.863136f;
    const struct {
        float written, read;
    } cases[] = {{100.0f, range}, {-1e30f, -range}, {std::nanf(""), 0.0f}, {-12.0f, -12.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        std::string bytes = saved;
        std::memcpy(&bytes[field], &c.written, 4);
        {
            std::ofstream f(dir.File("p.VIP"), std::ios::binary | std::ios::trunc);
            f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        ProjektInfo* back = LoadProjektFile(folder + "p.VIP", 0, 0, 1, 0);
        ASSERT_NE(back, nullptr);
        PlayListEntry* again = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&back->pi_TrackList)->si_ObjectList);
        ASSERT_NE(again, nullptr);
        EXPECT_FLOAT_EQ(StoredPitch(again), c.read);
        DeleteProjekt(back);
    }
    StopProgram();
}

namespace {

// The strongest frequency between lo and hi (0.5 Hz steps) of a Hann-windowed
// stretch of channel ch of interleaved stereo values, by a direct DFT.
double PlayedChordToneHz(const std::vector<float>& v, int ch, size_t from, size_t n, double lo, double hi) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1))) * v[2 * (from + i) + ch];
    double best = lo, bestPower = -1;
    for (double f = lo; f <= hi; f += 0.5) {
        // The phasor turns by one step a frame (renormalised now and then).
        const double c = std::cos(2 * M_PI * f / kRate), s = std::sin(2 * M_PI * f / kRate);
        double pr = 1, pi = 0, re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            re += x[i] * pr, im -= x[i] * pi;
            const double nr = pr * c - pi * s;
            pi = pr * s + pi * c, pr = nr;
            if ((i & 1023) == 1023) {
                const double m = std::sqrt(pr * pr + pi * pi);
                pr /= m, pi /= m;
            }
        }
        if (re * re + im * im > bestPower) bestPower = re * re + im * im, best = f;
    }
    return best;
}

}  // namespace

// Every algorithm an object's tempo-pitch settings offer, heard in the program's
// playback of a saved project: a sox-made A major chord (220, 277.18 and 329.63
// Hz, half a second) as the object, at tempo 0.8, at tempo 1.25 and (but for
// "Resample", whose pitch follows the tempo) at +3 semitones, sounds 1 / tempo
// times as long within a grain overlap, each tone at its frequency times the
// pitch factor within 1 % (the fundamental for "Monophonic Voice", which lays its
// grains at the lowest tone's period), and no
// block of what sounds is silent or repeats the one before.
TEST(TempoPitchPlay, EveryObjectAlgorithmPlaysAChordStretchedAndShifted) {
    constexpr size_t kBlock = 4000;
    const double tones[3] = {220.0, 277.18, 329.63};
    struct Algo {
        int32_t bits;
        const char* name;
    };
    struct Op {
        float tempo, pitch;
    };
    for (const Algo& a : {Algo{8, "Standard"}, Algo{512, "Smooth"}, Algo{4, "Beat Marker Slicing"},
                          Algo{32, "Beat Marker Stretching"}, Algo{16, "Monophonic Voice"}, Algo{1, "Resample"}})
    for (const Op& op : {Op{0.8f, 0.0f}, Op{1.25f, 0.0f}, Op{1.0f, 3.0f}}) {
        if (a.bits == 1 && op.pitch != 0.0f) continue;
        SCOPED_TRACE(std::string(a.name) + " (" + std::to_string(a.bits) + ") tempo " + std::to_string(op.tempo) +
                     " pitch " + std::to_string(op.pitch));
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) +
                                 " synth 0.5 sine 220 sine 277.18 sine 329.63 remix 1,2,3 1,2,3 vol 0.3"));
        const float pitch = op.pitch;
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Chord", kRate / 2);
        ASSERT_NE(pi, nullptr);
        PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
        ASSERT_NE(o, nullptr);
        if (op.tempo != 1.0f) EXPECT_TRUE(SetObjectTempoFactor(o, op.tempo, kTpfCreate));
        if (pitch != 0.0f) EXPECT_TRUE(SetObjectPitchFactor(o, pitch, kTpfCreate));
        EXPECT_TRUE(SetObjectStretchAlgorithm(o, a.bits, kTpfCreate) || GetObjectStretchAlgorithm(o) == a.bits);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
        DeleteProjekt(pi);
        FreeAllPages();
        FreeGlobalInfo();

        const PlayedProject bounce = PlaySavedProject(dir);
        if (bounce.missed) GTEST_SKIP() << bounce.log;
        const std::vector<float>& got = bounce.samples;
        const auto [first, last] = qortest::SoundingSpan(got, 0, 0.02f);
        ASSERT_LT(first, got.size() / 2) << "silent output";
        const double seconds = static_cast<double>(last + 1 - first) / kRate;
        EXPECT_NEAR(seconds, 0.5 / op.tempo, 0.04) << first << " " << last << " of " << got.size() / 2;
        const double shift = a.bits == 1 ? op.tempo : std::pow(2.0, pitch / 12.0);
        const size_t window = 16384, from = (first + last) / 2 - window / 2;
        ASSERT_GE(last + 1 - first, window);
        for (int ch = 0; ch < 2; ++ch) {
            for (double tone : tones) {
                // Only the fundamental where the algorithm is made for one voice.
                if (a.bits == 16 && tone != tones[0]) continue;
                const double hz = tone * shift;
                EXPECT_NEAR(PlayedChordToneHz(got, ch, from, window, hz * 0.96, hz * 1.04), hz, hz * 0.01)
                    << "tone " << tone << " ch " << ch;
            }
            double whole = 0.0;
            for (size_t i = first; i <= last; ++i) whole += static_cast<double>(got[2 * i + ch]) * got[2 * i + ch];
            whole = std::sqrt(whole / static_cast<double>(last + 1 - first));
            for (size_t b = first; b + kBlock <= last; b += kBlock) {
                double e = 0.0;
                for (size_t i = b; i < b + kBlock; ++i) e += static_cast<double>(got[2 * i + ch]) * got[2 * i + ch];
                EXPECT_GT(std::sqrt(e / kBlock), 0.2 * whole) << "block at " << b << " ch " << ch;
                if (b >= first + kBlock) {
                    bool same = true;
                    for (size_t i = 0; i < kBlock && same; ++i) same = got[2 * (b + i) + ch] == got[2 * (b - kBlock + i) + ch];
                    EXPECT_FALSE(same) << "block at " << b << " repeats the one before, ch " << ch;
                }
            }
        }
    }
}

// A source of another rate (48 kHz in a 44.1 kHz project) played by a running
// time-stretch engine (the grain algorithm with "flag automation" on) keeps its
// pitch and lasts as long as sox's conversion to the project's rate; a source of
// the project's rate plays the same.
TEST(TempoPitchPlay, ASourceOfAnotherRateStretchedByGrainsKeepsItsPitch) {
  for (const int32_t sourceRate : {48000, 44100}) {
    SCOPED_TRACE(sourceRate);
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    const int64_t sourceFrames = sourceRate / 2, played = kRate / 2;  // half a second
    ASSERT_EQ(qortest::Shell("sox -n -r " + std::to_string(sourceRate) + " -c 2 -b 16 '" + dir.File("in.wav") +
                             "' synth 0.5 sine 1000 vol 0.5 2>&1; echo $?"),
              "0\n");
    ASSERT_EQ(qortest::Shell("sox '" + dir.File("in.wav") + "' -e floating-point -b 32 '" + dir.File("ref.wav") +
                             "' rate -v 44100 2>&1; echo $?"),
              "0\n");
    const std::vector<float> ref = qortest::ReadSamples(dir.File("ref.wav"), dir.File("ref.raw"));
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    qortest::WriteTextFile(dir.File("in.edl"), "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table "
                                               "Entries:\n\"" + plat::os::ToWindowsPath(dir.File("in.wav")) +
                                                   "\"\nTrack 1 \"Rate\"\n1 1 0 " + std::to_string(played) + " 0 " +
                                                   std::to_string(sourceFrames) + " 0\n");
    ProjektInfo* pi = qortest::ImportEdlProject(dir.File("in.edl"), "fx");
    ASSERT_NE(pi, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
    ASSERT_NE(o, nullptr);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ASSERT_NE(SaveProjektFile(o->ple_Source, folder + "in.HDP", 1, 0), nullptr);
    SetObjectStretchAlgorithm(o, 128, kTpfCreate);
    EXPECT_EQ(GetObjectStretchAlgorithm(o), 128);
    EXPECT_TRUE(SetObjectTempoPitchFlag(o, 4, true, kTpfCreate));
    o->ple_Flags2 |= StretchModeToObjectBits(128);
    ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
    FreeAllPages();
    FreeGlobalInfo();

    const PlayedProject bounce = PlaySavedProject(dir);
    if (bounce.missed) GTEST_SKIP() << bounce.log;
    const std::vector<float>& got = bounce.samples;
    const auto [first, last] = qortest::SoundingSpan(got, 0, 0.05f);
    ASSERT_LT(first, got.size() / 2) << "silent output";
    const auto [refFirst, refLast] = qortest::SoundingSpan(ref, 0, 0.05f);
    // Length within one grain overlap (40 ms), pitch within half a percent.
    EXPECT_NEAR(static_cast<double>(last - first), static_cast<double>(refLast - refFirst), 0.04 * kRate)
        << first << " " << last << " of " << got.size() / 2;
    const double want = qortest::PeakHz(ref, 0, refFirst + 2048, 16384);
    EXPECT_NEAR(want, 1000.0, 5.0);
    for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(qortest::PeakHz(got, ch, first + 2048, 16384), want, want * 0.005) << ch;
  }
}
