// An object sliced at its source's "Beat" markers by the program: a click loop at
// 120 BPM whose wave project carries a "Beat" marker before each click, played on
// "Beat Marker Slicing" at tempo 0.5, puts the clicks twice as far apart and plays
// each click as it stands in the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "EndToEndSupport.h"
#include "StretchMeasure.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/StretchPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "app/wiring/effects/StretchWiring.h"
#include "edit/objects/StretchModes.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace {

constexpr int32_t kSliceRate = 44100;
constexpr int32_t kBeat = 22050;       // 120 BPM
constexpr int32_t kClickAt = 1000;     // the first click's onset
constexpr int32_t kMarkerLead = 100;   // each marker stands this far before its click
constexpr int32_t kClicks = 4;

// The onsets of the clicks of `v` (channel 0): the first value above `level`
// after at least `gap` quiet frames.
std::vector<size_t> ClickOnsets(const std::vector<float>& v, float level, size_t gap) {
    std::vector<size_t> at;
    size_t quiet = gap;
    for (size_t i = 0; 2 * i < v.size(); ++i) {
        if (std::fabs(v[2 * i]) > level) {
            if (quiet >= gap) at.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return at;
}

}  // namespace

// The object's algorithm is set on its chain alone (its flags name no stretch
// mode): loading takes the mode from the chain, so the play start, which chooses
// each object's algorithm from its mode, keeps "Beat Marker Slicing".
TEST(BeatSlicingPlay, AClickLoopSlicedAtItsBeatMarkersPlaysEachClickUnchangedTwiceAsFarApart) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    // Four 10 ms clicks (1 kHz bursts), one a beat.
    ASSERT_EQ(qortest::Shell("sox -r 44100 -c 2 -n -b 16 '" + dir.File("click.wav") +
                             "' synth 441s sine 1000 vol 0.5 pad " + std::to_string(kClickAt) + "s " +
                             std::to_string(kBeat - kClickAt - 441) + "s 2>&1 && sox '" + dir.File("click.wav") +
                             "' '" + dir.File("in.wav") + "' repeat " + std::to_string(kClicks - 1) +
                             " 2>&1; echo $?"),
              "0\n");
    const std::vector<float> in = qortest::ReadSamples(dir.File("in.wav"), dir.File("in.raw"));
    ASSERT_EQ(in.size(), static_cast<size_t>(2 * kClicks * kBeat));
    const int64_t frames = kClicks * kBeat;

    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Clicks", frames);
    ASSERT_NE(pi, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->ple_Source, nullptr);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    for (int32_t k = 0; k < kClicks; ++k)
        ASSERT_EQ(AddBeatKindMarker(o->ple_Source, kClickAt - kMarkerLead + k * kBeat, 4), 1);
    ASSERT_NE(SaveProjektFile(o->ple_Source, folder + "in.HDP", 1, 0), nullptr);
    EXPECT_TRUE(SetObjectStretchAlgorithm(o, 4, kTpfCreate) || GetObjectStretchAlgorithm(o) == 4);
    EXPECT_TRUE(SetObjectTempoFactor(o, 0.5f, kTpfCreate));
    SetObjectTempoPitchFlag(o, 1, true, kTpfCreate);  // "auto or patched": the source carries beats
    EXPECT_EQ(GetObjectStretchMode(o), 8);
    ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
    // The saved project's object keeps its algorithm and its source its beats; the
    // program's load gives it the slicing mode, and its play start keeps slicing.
    LoadSaveHooks& ls = GetLoadSaveHooks();
    ls.objectChainLoaded = TakeStretchModeFromChain;
    ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ls.objectChainLoaded = nullptr;
    ASSERT_NE(back, nullptr);
    PlayListEntry* again = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&back->pi_TrackList)->si_ObjectList);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetObjectStretchAlgorithm(again), 4);
    EXPECT_EQ(GetObjectStretchMode(again), 4);
    {
        StretchModeHooks& modes = GetStretchModeHooks();
        const StretchModeHooks kept = modes;
        modes.setObjectStretchAlgorithm = [](PlayListEntry* x, int32_t a, int mode) {
            SetObjectStretchAlgorithm(x, a, static_cast<uint32_t>(mode));
        };
        SelectObjectStretchMode(again, back);
        modes = kept;
    }
    EXPECT_EQ(GetObjectStretchAlgorithm(again), 4);
    EXPECT_FLOAT_EQ(GetObjectTempoFactor(again, 0), 0.5f);
    ASSERT_NE(again->ple_Source, nullptr);
    EXPECT_EQ(CountBeatMarkers(again->ple_Source, 0, 0, 0), kClicks);
    DeleteProjekt(back);
    FreeAllPages();
    FreeGlobalInfo();

    const std::string out = dir.File("out.wav");
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), out);
    EXPECT_EQ(run.status, 0) << run.log;
    if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
    const std::vector<float> got = qortest::ReadSamples(out, dir.File("out.raw"));
    const std::vector<size_t> source = ClickOnsets(in, 0.01f, 2000);
    const std::vector<size_t> played = ClickOnsets(got, 0.01f, 2000);
    ASSERT_EQ(source.size(), static_cast<size_t>(kClicks));
    ASSERT_EQ(played.size(), static_cast<size_t>(kClicks)) << "clicks played at " << ::testing::PrintToString(played);
    for (int32_t k = 1; k < kClicks; ++k) {
        SCOPED_TRACE(k);
        // Beats 22050 frames apart in the source stand 44100 apart.
        EXPECT_NEAR(static_cast<double>(played[k] - played[k - 1]), 2.0 * kBeat, 900.0);
    }
    // Each click plays as it stands in the source, on both channels, from a little
    // before its onset to past its end: at the best whole-frame alignment near the
    // detected onsets, every value within two 16-bit steps (the played values are
    // dithered).
    for (int32_t k = 0; k < kClicks; ++k) {
        SCOPED_TRACE(k);
        const size_t from = source[k] - 50, to = source[k] + 600;
        ASSERT_GE(played[k], static_cast<size_t>(60));
        ASSERT_LE(2 * (played[k] + 610), got.size());
        float best = 1.0f;
        for (size_t shift = played[k] - source[k] - 8; shift <= played[k] - source[k] + 8; ++shift) {
            float worst = 0.0f;
            for (size_t i = 2 * from; i < 2 * to; ++i) worst = std::max(worst, std::fabs(got[i + 2 * shift] - in[i]));
            best = std::min(best, worst);
        }
        EXPECT_LE(best * 32768.0f, 2.0f);
    }
}

// "Beat Marker Stretching" played in real time: a sox-made chord object whose
// tempo-pitch effect stretches by 1.25 and by 0.8, or shifts by +3 semitones, is
// played by the program. What sounds is the stretched length (within one block),
// the chord's root at the shifted frequency (the sox chord's root times
// 2^(semitones / 12), within 1 %), and no block of it is silent or a repeat of the
// block before.
TEST(BeatMarkerStretchPlay, TheChordIsStretchedAndShiftedBySections) {
    const struct {
        float tempo, pitch;
        double lengthFactor, semitones;
    } cases[] = {{0.8f, 0.0f, 1.25, 0.0}, {1.25f, 0.0f, 0.8, 0.0}, {1.0f, 3.0f, 1.0, 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("tempo " + std::to_string(c.tempo) + " pitch " + std::to_string(c.pitch));
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        // A major chord on 220 Hz, one second.
        const qortest::StretchedPlay r = qortest::PlayStretchedObject(
            dir, "synth 1 sine 220 sine 277.18 sine 329.63 vol 0.25", 32, c.tempo, c.pitch);
        if (!r.played) {
            if (!HasFailure()) GTEST_SKIP() << r.log;
            continue;
        }
        const auto [first, last] = qortest::SoundingSpan(r.out, 0, 0.02f);
        ASSERT_LT(first, r.out.size() / 2) << "silent output";
        constexpr int32_t kBlock = 4096;
        EXPECT_NEAR(static_cast<double>(last + 1 - first), 44100.0 * c.lengthFactor, kBlock);
        const double root = 220.0 * std::pow(2.0, c.semitones / 12.0);
        EXPECT_NEAR(qortest::BandPeakHz(r.out, 0, first + 4096, 16384, root * 0.9, root * 1.1), root, root * 0.01);
        // Block by block: sounding, and not the block before once more.
        int32_t blocks = 0;
        for (size_t at = first + kBlock; at + 2 * kBlock < last; at += kBlock, ++blocks) {
            for (int ch = 0; ch < 2; ++ch) EXPECT_GT(qortest::Rms(r.out, ch, at, kBlock), 0.05) << "block at " << at;
            double diff = 0.0;
            for (size_t i = 0; i < kBlock; ++i) diff += std::fabs(r.out[2 * (at + i)] - r.out[2 * (at - kBlock + i)]);
            EXPECT_GT(diff / kBlock, 1e-3) << "block at " << at << " repeats the one before";
        }
        EXPECT_GT(blocks, 5);
    }
}

// A click track at 120 BPM whose wave project carries a "Beat" marker before each
// click, set to "Beat Marker Stretching" at tempo 0.5 in a 44.1 kHz project and
// saved. At 44.1 kHz the object plays on that algorithm: the part before the
// first beat is stretched with the first section, so each beat marker stands at
// its source position / tempo and its click follows it as in the source, at its
// pitch. At 48 kHz the
// object is in resampling mode, so its play start chooses the resampler: it plays
// varispeed, each click at its source time / tempo and at 1000 Hz x tempo. The
// loaded project keeps that tempo (the factor's rounding must not put the object's
// end past its source).
TEST(BeatMarkerStretchPlay, TheClicksOfASourceOfEitherRateLandWhereItsTempoPutsThem) {
    constexpr double kTempo = 0.5;
    for (const int32_t rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        const bool resampled = rate != kSliceRate;
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        const int32_t beat = rate / 2, clickAt = rate / 40, click = rate / 100, lead = rate / 400;
        ASSERT_EQ(qortest::Shell("sox -r " + std::to_string(rate) + " -c 2 -n -b 16 '" + dir.File("click.wav") +
                                 "' synth " + std::to_string(click) + "s sine 1000 vol 0.5 pad " +
                                 std::to_string(clickAt) + "s " + std::to_string(beat - clickAt - click) +
                                 "s 2>&1 && sox '" + dir.File("click.wav") + "' '" + dir.File("in.wav") + "' repeat " +
                                 std::to_string(kClicks - 1) + " 2>&1; echo $?"),
                  "0\n");
        const int64_t sourceFrames = static_cast<int64_t>(kClicks) * beat;
        const int64_t played = static_cast<int64_t>(kClicks) * kSliceRate / 2;
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        qortest::WriteTextFile(dir.File("in.edl"),
                               "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n\"" +
                                   plat::os::ToWindowsPath(dir.File("in.wav")) + "\"\nTrack 1 \"Clicks\"\n1 1 0 " +
                                   std::to_string(played) + " 0 " + std::to_string(sourceFrames) + " 0\n");
        ProjektInfo* pi = qortest::ImportEdlProject(dir.File("in.edl"), "fx");
        ASSERT_NE(pi, nullptr);
        PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
        ASSERT_NE(o, nullptr);
        ASSERT_NE(o->ple_Source, nullptr);
        for (int32_t k = 0; k < kClicks; ++k)
            ASSERT_EQ(AddBeatKindMarker(o->ple_Source, clickAt - lead + k * beat, 4), 1);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ASSERT_NE(SaveProjektFile(o->ple_Source, folder + "in.HDP", 1, 0), nullptr);
        EXPECT_TRUE(SetObjectStretchAlgorithm(o, 32, kTpfCreate) || GetObjectStretchAlgorithm(o) == 32);
        EXPECT_TRUE(SetObjectTempoFactor(o, static_cast<float>(kTempo), kTpfCreate));
        SetObjectTempoPitchFlag(o, 1, true, kTpfCreate);  // "auto or patched": the source's beats are used
        o->ple_Flags2 |= StretchModeToObjectBits(32);
        EXPECT_EQ((o->ple_Flags2 & PLE2_WIDE_STRETCH) != 0, resampled);
        ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
        DeleteProjekt(pi);
        ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
        ASSERT_NE(back, nullptr);
        PlayListEntry* again = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&back->pi_TrackList)->si_ObjectList);
        ASSERT_NE(again, nullptr);
        EXPECT_FLOAT_EQ(again->ple_Stretch, static_cast<float>(kTempo * rate / kSliceRate));
        DeleteProjekt(back);
        FreeAllPages();
        FreeGlobalInfo();

        const std::string out = dir.File("out.wav");
        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), out);
        EXPECT_EQ(run.status, 0) << run.log;
        if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
        const std::vector<float> got = qortest::ReadSamples(out, dir.File("out.raw"));
        const std::vector<size_t> at = ClickOnsets(got, 0.01f, 2000);
        ASSERT_EQ(at.size(), static_cast<size_t>(kClicks)) << "clicks played at " << ::testing::PrintToString(at);
        const double hz = resampled ? 1000.0 * kTempo : 1000.0;
        for (int32_t k = 0; k < kClicks; ++k) {
            SCOPED_TRACE(k);
            // The source's click time in project frames, divided by the tempo.
            const double want = (clickAt + static_cast<double>(k) * beat) * kSliceRate / rate / kTempo;
            if (resampled) {
                EXPECT_NEAR(static_cast<double>(at[k]), want, 4.0);
            } else {
                // Each section from the process start to a beat marker lasts its
                // source length / tempo, so the marker stands at its source position
                // / tempo; the grain that begins there plays the click where it
                // stands after the marker. The first click lies inside the first
                // grain, which plays the source from its start as it is.
                const double marker = (clickAt - lead + static_cast<double>(k) * beat) / kTempo;
                EXPECT_NEAR(static_cast<double>(at[k]), k == 0 ? clickAt : marker + lead, 4.0);
            }
            for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(qortest::PeakHz(got, ch, at[k] + 20, 256), hz, hz * 0.03);
        }
    }
}

// A click loop at 120 BPM without "Beat" markers and not patched, played on "Beat
// Marker Slicing" at tempo 0.5: the object is sliced at the onsets the engine's
// detector finds ahead of it, so every click stands twice as far from the one
// before as in the source, and the output holds one click for each source click.
TEST(BeatSlicingPlay, AClickLoopWithoutMarkersIsSlicedAtItsDetectedBeats) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    // Twelve 10 ms clicks 22050 frames apart, the first at 4410.
    const qortest::StretchedPlay r = qortest::PlayStretchedObject(
        dir, "synth 0.01 sine 1000 vol 0.5 pad 0 0.49 repeat 11 pad 0.1 0", 4, 0.5f, 0.0f);
    if (!r.played) {
        if (!HasFailure()) GTEST_SKIP() << r.log;
        return;
    }
    const std::vector<size_t> source = ClickOnsets(r.in, 0.01f, 2000);
    const std::vector<size_t> played = ClickOnsets(r.out, 0.01f, 2000);
    ASSERT_EQ(source.size(), 12u);
    ASSERT_GE(played.size(), source.size() - 1) << "clicks played at " << ::testing::PrintToString(played);
    for (size_t k = 1; k + 1 < source.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(static_cast<double>(played[k] - played[k - 1]), 2.0 * (source[k] - source[k - 1]), 200.0)
            << "clicks played at " << ::testing::PrintToString(played);
    }
}

// "Beat Marker Stretching" and "Beat Marker Slicing" of a click loop without "Beat"
// markers, not patched, at tempo 0.5: the sections or slices run between the
// onsets the detector finds, which wrap around the engine's ring of 100 beats;
// every click, also past the hundredth, stands twice as far from the one before
// as in the source.
TEST(BeatMarkerStretchPlay, TheDetectedBeatsOfALoopLongerThanTheBeatRingPlaceEveryClick) {
    for (const int32_t algorithm : {32, 4}) {
        SCOPED_TRACE(algorithm);
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        // 130 clicks of 10 ms, 11025 frames apart.
        const qortest::StretchedPlay r = qortest::PlayStretchedObject(
            dir, "synth 0.01 sine 1000 vol 0.5 pad 0 0.24 repeat 129 pad 0.1 0", algorithm, 0.5f, 0.0f);
        if (!r.played) {
            if (!HasFailure()) GTEST_SKIP() << r.log;
            return;
        }
        const std::vector<size_t> source = ClickOnsets(r.in, 0.01f, 2000);
        const std::vector<size_t> played = ClickOnsets(r.out, 0.01f, 2000);
        ASSERT_EQ(source.size(), 130u);
        ASSERT_GE(played.size(), 129u);
        for (size_t k = 2; k < 129; ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(static_cast<double>(played[k] - played[k - 1]), 2.0 * (source[k] - source[k - 1]), 200.0);
        }
    }
}
