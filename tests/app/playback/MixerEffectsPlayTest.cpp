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

#include "DSP/EqDesign.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/GlobalInfo.h"
#include "engine/PageCache.h"
#include "engine/Projekt.h"
#include "mixer/MixerEffects.h"
#include "platform/os/Path.h"
#include "storage/LoadSave.h"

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
