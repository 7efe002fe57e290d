// Virtual projects whose track echo is a feedback echo or a hall: `Qor8_E
// project.VIP` plays an impulse through the file device; the echo repeats it at
// the delay with the level's powers, the dry signal kept; the hall of a 20-ms room
// stays silent until its shortest comb (882 frames) returns the impulse through
// the two all-passes and the cross-feed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace {

constexpr int64_t kFrames = 52920;  // 1.2 s
constexpr int64_t kImpulse = 2000;  // after the play start's fade-in

// in.wav: silence with one full-scale stereo impulse at kImpulse (raw values
// made here, the WAV made by sox).
void MakeImpulse(const qortest::ScratchDir& dir) {
    std::vector<int16_t> v(static_cast<size_t>(2 * kFrames), 0);
    v[2 * kImpulse] = v[2 * kImpulse + 1] = 32767;
    std::ofstream(dir.File("in.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 2));
    ASSERT_TRUE(qortest::Sox("-t s16 -r 44100 -c 2 " + qortest::Quote(dir.File("in.raw")) + " " +
                             qortest::Quote(dir.File("in.wav"))));
}

// The one-track project fx.VIP over the impulse with the track echo `echo`
// switched on, saved and read back with it.
void MakeEchoProject(const qortest::ScratchDir& dir, const DelayRecord& echo) {
    ASSERT_NO_FATAL_FAILURE(MakeImpulse(dir));
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Echo", kFrames);
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // The delay record: delay, delay length, level, mode, buffer size, write
    // position, wet, dry, flags.
    MixChannel& mc = track->si_MixChannel;
    mc.mc_Delay = echo;
    mc.mc_Flags |= 0x800000;
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
    // The echo comes back from the file, in the track's effect order.
    ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    const MixChannel& bc = HeadOf<SampleInfo>(&back->pi_TrackList)->si_MixChannel;
    EXPECT_TRUE(bc.mc_Flags & 0x800000);
    EXPECT_EQ(bc.mc_Delay.dr_Delay, echo.dr_Delay);
    EXPECT_EQ(bc.mc_Delay.dr_Mode, echo.dr_Mode);
    EXPECT_EQ(bc.mc_Delay.dr_Word2, echo.dr_Word2);
    EXPECT_EQ(bc.mc_Delay.dr_Level1, echo.dr_Level1);
    EXPECT_EQ(bc.mc_Delay.dr_Level2, echo.dr_Level2);
    EXPECT_EQ(bc.mc_Delay.dr_Option, echo.dr_Option);
    std::string order;
    for (uint8_t code : bc.mc_EffectOrder) order += std::to_string(code) + " ";
    EXPECT_NE(order.find("39 "), std::string::npos) << order;
    DeleteProjekt(back);
    FreeAllPages();
    FreeGlobalInfo();
}

}  // namespace

TEST(TrackEchoPlay, FeedbackEchoRepeatsAnImpulseAtTheDelayWithTheLevelsPowers) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    // Feedback, 250 ms, level 30 %, wet and dry 100 %.
    ASSERT_NO_FATAL_FAILURE(MakeEchoProject(dir, DelayRecord{250.0f, 0, 9830, 1, 0, 0, 32767, 32767, 0, 0}));
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    ASSERT_GE(out.frames, kFrames) << run.log;
    ASSERT_EQ(out.channels, 2);

    // The dry impulse, then taps of 0.3, 0.09 and 0.027, each 250 ms (11025 frames)
    // after the one before within one frame, and silence between them.
    const double full = 32767.0 / 32768.0;
    const double gains[] = {1.0, 0.3, 0.09, 0.027};
    for (int c = 0; c < 2; ++c) {
        int64_t next = 0, previous = kImpulse - 11025;
        for (double gain : gains) {
            const int64_t at = previous + 11025;
            int64_t where = -1;
            double value = 0;
            for (int64_t f = at - 1; f <= at + 1; ++f)
                if (std::fabs(out.At(f, c)) > std::fabs(value)) value = out.At(f, c), where = f;
            if (where == -1) {
                int64_t first = -1;
                for (int64_t f = next; f < out.frames && first < 0; ++f)
                    if (out.At(f, c) != 0.0) first = f;
                FAIL() << "no tap near " << at << ", channel " << c << "; the first sound after " << next << " at "
                       << first;
            }
            EXPECT_NEAR(value, gain * full, 2.0 / 32768.0) << "tap at " << where << ", channel " << c;
            for (int64_t f = next; f < where; ++f)
                ASSERT_LT(std::fabs(out.At(f, c)), 2.0 / 32768.0) << "frame " << f << ", channel " << c;
            next = where + 1, previous = where;
        }
    }
}

TEST(TrackEchoPlay, HallIsSilentUntilItsShortestCombAndThenCrossFeeds) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    // Hall, reverberation 1500 ms, wet 100 % with the dry level linked (0).
    ASSERT_NO_FATAL_FAILURE(MakeEchoProject(dir, DelayRecord{1500.0f, 0, 9830, 4, 0, 0, 32767, 32767, 0x8, 0}));
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    ASSERT_GE(out.frames, kFrames) << run.log;
    // No dry impulse, nothing before the first comb (882 frames for a 20-ms room
    // at 44.1 kHz) returns it.
    for (int64_t f = 0; f < kImpulse + 882; ++f)
        for (int c = 0; c < 2; ++c) ASSERT_LT(std::fabs(out.At(f, c)), 2.0 / 32768.0) << f << " " << c;
    // Then the left comb's sixth, through both all-passes (each passes its input
    // negated at once): left takes 0.8 of it, right the other 0.2.
    const double full = 32767.0 / 32768.0;
    EXPECT_NEAR(out.At(kImpulse + 882, 0), 0.8 / 6.0 * full, 2.0 / 32768.0);
    EXPECT_NEAR(out.At(kImpulse + 882, 1), 0.2 / 6.0 * full, 2.0 / 32768.0);
    // The tail decays: the last 0.1 s holds far less energy than the first after the onset.
    auto energy = [&](int64_t from) {
        double e = 0;
        for (int64_t f = from; f < from + 4410; ++f) e += out.At(f, 0) * out.At(f, 0);
        return e;
    };
    EXPECT_GT(energy(kImpulse + 882), 100.0 * energy(kFrames - 4410));
}
