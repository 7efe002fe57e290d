// The strip effects set up through the mixer's knobs, saved, and played by
// `Qor8_E` to the file device: a mid EQ band turned to +12 dB at 1 kHz shapes
// three tones as the band design's response; the delay knob at one half sends a
// click back after the channel's delay length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "DSP/filters/EqDesign.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace {

constexpr int64_t kSegment = 22050;  // 0.5 s a tone
const double kTones[3] = {100.0, 1000.0, 10000.0};

// fx.VIP over in.wav (`frames` long), the track's channel set up by `setUp`,
// saved and read back with the settings.
template <class SetUp>
void MakeProject(const qortest::ScratchDir& dir, int64_t frames, SetUp setUp) {
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Mix", frames);
    ASSERT_NE(pi, nullptr);
    setUp(pi, HeadOf<SampleInfo>(&pi->pi_TrackList));
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
    FreeAllPages();
    FreeGlobalInfo();
}

double Rms(const qortest::WavData& w, int64_t from, int64_t count, int c) {
    double e = 0;
    for (int64_t f = from; f < from + count; ++f) e += static_cast<double>(w.At(f, c)) * w.At(f, c);
    return std::sqrt(e / static_cast<double>(count));
}

// The band design's response in dB at `hz` of one peak band (+12 dB at 1 kHz, Q 1).
double DesignedResponse(double hz) {
    EqDesignBlock block{};
    block.count = 1;
    block.designs[0].frequency = 1000.0f;
    block.designs[0].gain = 12.0f;
    block.designs[0].bandwidth = EqBandwidth(EqBandParams{12.0f, 1000.0f, 1.0f, 0});
    block.types[0] = 0;
    std::vector<float> curve(2049 + 16, 0.0f);
    DrawEqCurve(&block, 44100, curve.data());
    const double bin = hz / 44100.0 * 4096.0;
    const auto i = static_cast<size_t>(bin);
    return curve[i] + (curve[i + 1] - curve[i]) * (bin - static_cast<double>(i));
}

}  // namespace

TEST(MixerEffectsPlay, MidBandAtTwelveDecibelsShapesTonesAsTheBandDesign) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    std::string parts;
    for (double hz : kTones) {
        const std::string f = dir.File("t" + std::to_string(static_cast<int>(hz)) + ".wav");
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(f) + " synth 0.5 sine " +
                                 std::to_string(hz) + " vol 0.25"));
        parts += qortest::Quote(f) + " ";
    }
    ASSERT_TRUE(qortest::Sox(parts + qortest::Quote(dir.File("in.wav"))));
    ASSERT_NO_FATAL_FAILURE(MakeProject(dir, 3 * kSegment, [](ProjektInfo* pi, SampleInfo* t) {
        // The EQ switched off; the "ML" gain knob at 0.8 is +12 dB and switches it on.
        EXPECT_EQ(GetEffectSlotState(pi, t, 2, 0, 0), 0);
        ASSERT_TRUE(t->si_MixChannel.mc_Flags & 0x400000);
        SetStripEqGain(pi, t, 1, 0.8, 0);
        EXPECT_FALSE(t->si_MixChannel.mc_Flags & 0x400000);
        SetStripEqFrequency(pi, t, 1, EqFrequencyKnobPosition(1000.0), 0);
    }));
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData in = qortest::ReadWav(dir.File("in.wav"));
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    ASSERT_GE(out.frames, 3 * kSegment) << run.log;
    for (int i = 0; i < 3; ++i) {
        const int64_t from = i * kSegment + 5000, count = 15000;
        for (int c = 0; c < 2; ++c) {
            const double db = 20.0 * std::log10(Rms(out, from, count, c) / Rms(in, from, count, c));
            EXPECT_NEAR(db, DesignedResponse(kTones[i]), 0.5) << kTones[i] << " Hz, channel " << c;
            if (i == 1) EXPECT_NEAR(db, 12.0, 0.5);
        }
    }
}

TEST(MixerEffectsPlay, DelayKnobAtOneHalfSendsAClickBackAfterTheDelayLength) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    constexpr int64_t kFrames = 44100, kClick = 2000;
    std::vector<int16_t> v(static_cast<size_t>(2 * kFrames), 0);
    v[2 * kClick] = v[2 * kClick + 1] = 16384;
    std::ofstream(dir.File("in.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 2));
    ASSERT_TRUE(qortest::Sox("-t s16 -r 44100 -c 2 " + qortest::Quote(dir.File("in.raw")) + " " +
                             qortest::Quote(dir.File("in.wav"))));
    DelayRecord echo{};
    ASSERT_NO_FATAL_FAILURE(MakeProject(dir, kFrames, [&](ProjektInfo* pi, SampleInfo* t) {
        EXPECT_FALSE(t->si_MixChannel.mc_Flags & 0x800000);
        SetStripDelay(pi, t, 0.5, 0);
        EXPECT_TRUE(t->si_MixChannel.mc_Flags & 0x800000);
        echo = t->si_MixChannel.mc_Delay;
    }));
    // The channel's delay: a feedback echo of 250 ms with level 9830 and no option
    // bits: the knob stores the wet level 16383, the dry signal stays at unity.
    ASSERT_EQ(echo.dr_Delay, 250.0f);
    ASSERT_EQ(echo.dr_Mode, 1);
    ASSERT_EQ(echo.dr_Level1, 16383);
    ASSERT_EQ(echo.dr_Level2, 32767);
    ASSERT_EQ(echo.dr_Option, 0);
    const double wet = 16383 / 32767.0, feedback = echo.dr_Word2 / 32767.0;
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    // The channel's delay line holds 250 ms of interleaved values (22050); the feedback
    // echo writes each value 2 values short of the line's length ahead of its read, so
    // the k-th repeat of the click lies k x (22050 - 2) values, k x 11024 frames, behind
    // it on each side (no ping-pong crossing: a new channel's echo has no option bits).
    // The reference: sox mixes the dry click with its delayed copies at wet x feedback^k.
    std::string mix = "-m -v 1 " + qortest::Quote(dir.File("in.wav"));
    for (int64_t k = 1; k <= 3; ++k) {
        const std::string lag = std::to_string(k * 11024) + "s";
        mix += " -v " + std::to_string(wet * std::pow(feedback, static_cast<double>(k))) + " \"|sox " +
               dir.File("in.wav") + " -p delay " + lag + " " + lag + "\"";
    }
    ASSERT_TRUE(qortest::Sox(mix + " " + qortest::Quote(dir.File("ref.wav")) + " trim 0 1"));
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    const qortest::WavData ref = qortest::ReadWav(dir.File("ref.wav"));
    ASSERT_GE(out.frames, kFrames) << run.log;
    ASSERT_EQ(ref.frames, kFrames);
    EXPECT_NEAR(out.At(kClick + 11024, 0), 0.5 * wet * feedback, 1e-4);
    for (int64_t f = 0; f < kFrames; ++f)
        for (int c = 0; c < 2; ++c) ASSERT_NEAR(out.At(f, c), ref.At(f, c), 1e-4) << "frame " << f << ", channel " << c;
}
