// An object played through the resample child of its tempo-pitch/resample
// container at factor 2, by the program to the file device: a sox stereo object
// (1 kHz left, 1.5 kHz right) sounds for half its length an octave higher. The
// linear mode equals the source read at (k + 1) x 2, value for value; the
// high-quality mode matches sox's own speed change (`speed 2 rate -v`) in pitch
// and within 0.15 dB in level, with what is not the tone 40 dB below it, on
// every channel.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "AudioEffects/effects/ResampleEff.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "edit/objects/StretchModes.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace resample_effect_play {

constexpr int32_t kRate = 44100, kFrames = 4 * kRate;
constexpr double kHz[2] = {1000.0, 1500.0};

// The tone of frequency hz that best fits channel c over [from, to): its
// amplitude, and the energy left over relative to the whole.
struct Fit {
    double amplitude, residual;
};
Fit FitTone(const std::vector<float>& v, int32_t c, double hz, size_t from, size_t to) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0, yy = 0;
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * M_PI * hz * static_cast<double>(i) / kRate, y = v[2 * i + c];
        const double s = std::sin(w), k = std::cos(w);
        ss += s * s, cc += k * k, sc += s * k, ys += y * s, yc += y * k, yy += y * y;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return {std::hypot(a, b), (yy - (a * ys + b * yc)) / yy};
}

// The frequency of channel c from its rising zero crossings in [from, to).
double ZeroCrossingHz(const std::vector<float>& v, int32_t c, size_t from, size_t to) {
    double first = -1, last = -1;
    int32_t n = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const float a = v[2 * (i - 1) + c], b = v[2 * i + c];
        if (a < 0.0f && b >= 0.0f) {
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0) first = at;
            last = at;
            ++n;
        }
    }
    return n > 1 ? (n - 1) * kRate / (last - first) : 0.0;
}

}  // namespace resample_effect_play

namespace resample_effect_play {
TEST(ResampleEffectPlay, AnObjectAtFactorTwoPlaysHalfAsLongAnOctaveHigherInBothModes) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") + "' synth " +
                             std::to_string(kFrames / kRate) + " sine 1000 sine 1500 vol 0.5 2>&1; echo $?"),
              "0\n");
    const std::vector<float> in = qortest::ReadSamples(dir.File("in.wav"), dir.File("in.raw"));
    ASSERT_EQ(in.size(), 2u * kFrames);
    const std::string ref = dir.File("ref.wav");
    ASSERT_EQ(qortest::Shell("sox '" + dir.File("in.wav") + "' -b 32 -e float '" + ref +
                             "' speed 2 rate -v 44100 2>&1; echo $?"),
              "0\n");
    const std::vector<float> want = qortest::ReadSamples(ref, dir.File("ref.raw"));
    ASSERT_NEAR(static_cast<double>(want.size() / 2), kFrames / 2.0, 2.0);

    for (const int32_t algorithm : {256, 1}) {  // high quality, then linear
        SCOPED_TRACE(algorithm);
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Resample", kFrames);
        ASSERT_NE(pi, nullptr);
        PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(SetObjectTempoFactor(o, 2.0f, kTpfCreate));
        SetObjectStretchAlgorithm(o, algorithm, kTpfCreate);
        EXPECT_EQ(GetObjectStretchAlgorithm(o), algorithm);
        // Resample mode, as the tempo-pitch dialog leaves an object that resamples.
        o->ple_Flags2 |= kStretchBitResample;
        EXPECT_FLOAT_EQ(GetObjectTempoFactor(o, 0), 2.0f);
        EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, kFrames / 2);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ASSERT_NE(SaveProjektFile(pi, folder + "rs.VIP", 1, 0), nullptr);
        DeleteProjekt(pi);
        FreeAllPages();
        FreeGlobalInfo();

        const std::string out = dir.File("out.wav");
        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("rs.VIP"), out, "", qortest::NoDitherSettings(dir.File("Q.ini")));
        EXPECT_EQ(run.status, 0) << run.log;
        if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
        const std::vector<float> got = qortest::ReadSamples(out, dir.File("out.raw"));
        ASSERT_GE(got.size(), 2u * (kFrames / 2 + 100));

        // Half the length: nothing sounds past the object's end.
        size_t last = 0;
        for (size_t i = 0; i < got.size() / 2; ++i)
            if (got[2 * i] != 0.0f || got[2 * i + 1] != 0.0f) last = i;
        EXPECT_NEAR(static_cast<double>(last + 1), kFrames / 2.0, 4.0);

        const size_t from = kRate / 10, to = kFrames / 2 - kRate / 10;
        for (int32_t c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            const double hz = 2 * kHz[c];
            EXPECT_NEAR(ZeroCrossingHz(got, c, from, to), hz, hz * 0.005);
            const Fit mine = FitTone(got, c, hz, from, to), theirs = FitTone(want, c, hz, from, to);
            // Linear decimation keeps the level; the high-quality interpolator's
            // oversampling filter droops by about 0.1 dB at these frequencies.
            EXPECT_NEAR(20 * std::log10(mine.amplitude / theirs.amplitude), 0.0, algorithm == 1 ? 0.05 : 0.15);
            EXPECT_LT(mine.residual, 1e-4);
            if (algorithm == 1) {
                // Linear at factor 2: output frame i is source frame 2 (i + 1), to
                // the 16-bit step. The output rises from silence over its first
                // 3 ms: the comparison starts after them.
                int32_t mismatches = 0;
                for (size_t i = kRate * 3 / 1000 + 1; i + 2 < kFrames / 2; ++i) {
                    const float v = in[2 * (2 * (i + 1)) + c];
                    if (std::fabs(got[2 * i + c] - v) > 1.5f / 32768.0f && mismatches++ < 5)
                        ADD_FAILURE() << "frame " << i << ": " << got[2 * i + c] << " vs " << v;
                }
                EXPECT_EQ(mismatches, 0);
            }
        }
    }
}
}  // namespace resample_effect_play
