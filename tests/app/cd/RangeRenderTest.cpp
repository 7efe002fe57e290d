// The range renderer inside the started program: the one-track view's mixdown hook
// that start-up installs renders a project's range of sox-made sources into a WAV
// file, compared sample by sample with sox's mix of the same spans, stereo and mono,
// float and 24-bit; the range stays and no bounce placement happens.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "app/cd/RangeRender.h"
#include "app/wiring/EngineWiring.h"
#include "edit/wave/OneTrackView.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "storage/open/OpenAudio.h"

namespace qortest {
namespace {

// Each test gets a freshly started program and a new two-track project with one sox-made source on
// each track. The program renders a range of that project, and sox builds the expected audio from
// the same source files and the positions kept in pads, so both sides must agree on where a source
// begins.
class RangeRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
        // Both flag words start at zero, so no option taken from the settings can change the
        // render. The test sets Flags2 itself when it needs the placement option.
        GetEngineSettings().Flags = GetEngineSettings().Flags2 = 0;
        const struct {
            const char* name;
            const char* synth;
            int32_t at;
        } sources[] = {{"a.wav", "1 sine 441 sine 660 vol 0.4", 2000}, {"b.wav", "0.6 sine 880 sine 330 vol 0.35", 11025}};
        // The program's own calls take Windows paths, while sox and ReadWav work on the paths that
        // ScratchDir gives. Each path handed to the program is therefore converted first.
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("range.VIP", 2, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        int track = 0;
        for (const auto& s : sources) {
            ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir.File(s.name)) + " synth " + s.synth));
            // The left edge and start channel of the range tell the open call where the source
            // goes: a.wav at sample 2000 on track 0, b.wav at 11025 on track 1.
            pi->pi_RangeInfo.ri_Left = s.at;
            pi->pi_RangeInfo.ri_StartChannel = track;
            ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File(s.name)).c_str(), nullptr, OPEN_HD, 1, nullptr,
                                      pi, nullptr, 1),
                      nullptr);
            // Kept in the order of the sources, because SoxMix takes index 0 for a.wav and the
            // next one for b.wav.
            pads.push_back(s.at);
            ++track;
        }
        // The range still holds the position and track of the last source. It is cleared here, so
        // that a test only has to set the left and right edges.
        pi->pi_RangeInfo = RangeInfo{};
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
        // Longer than the material: a.wav ends at 2000 + 44100 = 46100 and b.wav at 11025 + 26460
        // = 37485.
        pi->pi_Length = 200000;
    }
    void TearDown() override {
        // The projects belong to the running program, so they are closed before it stops.
        CloseAllProjekts(0);
        StopProgram();
    }
    // sox's mix of the sources placed at their positions, then the effects.
    WavData SoxMix(const std::string& effects) {
        std::string placed;
        for (size_t i = 0; i < pads.size(); ++i) {
            const std::string p = dir.File("p" + std::to_string(i) + ".wav");
            // Dither is off and the padded copies are 32-bit float, so this step adds no noise of
            // its own to the reference. The trailing "s" makes the pad a count of samples, not
            // seconds.
            EXPECT_TRUE(Sox("-D " + Quote(dir.File(i == 0 ? "a.wav" : "b.wav")) + " -e floating-point -b 32 " + Quote(p) +
                            " pad " + std::to_string(pads[i]) + "s"));
            // An explicit volume of 1 for each input keeps sox from scaling a mix of two inputs
            // down to half.
            placed += " -v 1 " + Quote(p);
        }
        // Each call overwrites ref.wav. The file of the last call stays, and the 16-bit check at
        // the end of the test reads it.
        EXPECT_TRUE(Sox("-D -m" + placed + " -e floating-point -b 32 " + Quote(dir.File("ref.wav")) + " " + effects));
        return ReadWav(dir.File("ref.wav"));
    }
    // The largest absolute sample difference. It walks the longer of the two lengths but takes the
    // channel count from the first argument alone, so the test checks the channel count
    // separately.
    static double Worst(const WavData& a, const WavData& b) {
        double w = 0.0;
        for (int64_t f = 0; f < std::max(a.frames, b.frames); ++f)
            for (int c = 0; c < std::max(a.channels, 1); ++c) w = std::max<double>(w, std::fabs(a.At(f, c) - b.At(f, c)));
        return w;
    }
    ScratchDir dir;
    ProjektInfo* pi = nullptr;
    std::vector<int32_t> pads;
};

TEST_F(RangeRender, TheViewMixdownHookRendersTheRangeAsSoxMixesIt) {
    auto* hook = GetOneTrackViewHooks().mixdownToFile;
    ASSERT_NE(hook, nullptr) << "start-up installs the range renderer";
    const struct {
        uint32_t format;
        // The effect that brings sox's stereo mix to the channel layout of the format. Without
        // MIX_STEREO the render is mono, the mean of both sides: 0.4 left and 0.2 right give 0.3.
        const char* remix;
        int channels;
        // For 24-bit output the limit is two steps of 1/8388608.
        double tolerance;
    } cases[] = {{MIX_RANGE | MIX_STEREO | MIX_FLOAT, "", 2, kMixTolerance},
                 {MIX_RANGE | MIX_FLOAT, "remix 1v0.5,2v0.5", 1, kMixTolerance},
                 {MIX_RANGE | MIX_RANGEMODE | MIX_STEREO | MIX_24BIT, "", 2, 2.0 / 8388608.0}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The range takes in the start of b.wav at 11025, which is frame 5025 of the output, so a
        // wrong offset of either source shows in the comparison.
        pi->pi_RangeInfo.ri_Left = 6000;
        pi->pi_RangeInfo.ri_Right = 30000;
        const std::string file = dir.File("out" + std::to_string(++n) + ".wav");
        ProjektInfo* out = hook(pi, plat::os::ToWindowsPath(file).c_str(), c.format);
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(out->pi_State & PS_NOWINDOW);
        EXPECT_EQ(out->pi_Length, 24000);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 6000) << "the range stays";
        EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 30000);
        CloseProjekt(out, 0);
        const WavData got = ReadWav(file);
        EXPECT_EQ(got.channels, c.channels);
        EXPECT_EQ(got.frames, 24000);
        // The second number of trim is a length, not an end: 30000 - 6000 = 24000.
        const WavData ref = SoxMix(std::string("trim 6000s 24000s ") + c.remix);
        EXPECT_EQ(ref.frames, 24000);
        EXPECT_LT(Worst(got, ref), c.tolerance);
    }
    // The render places nothing into the project, whatever the bounce placement says.
    GetEngineSettings().Flags2 = 0x40;
    // The objects on all tracks are counted before and after the render, so a placement on either
    // track would show.
    int objects = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) objects += t->si_Objects;
    // Called directly instead of through the hook, with the range still at 6000 to 30000 from the
    // last case.
    ProjektInfo* out = RenderRangeToFile(pi, plat::os::ToWindowsPath(dir.File("quiet.wav")), 528, MIX_STEREO);
    ASSERT_NE(out, nullptr);
    CloseProjekt(out, 0);
    int after = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) after += t->si_Objects;
    EXPECT_EQ(after, objects);
    EXPECT_EQ(GetEngineSettings().Flags2, 0x40u) << "the placement option is kept";
    // 16-bit output equals sox's 16-bit rendering of the same mix (no dither).
    EXPECT_TRUE(Sox("-D " + Quote(dir.File("ref.wav")) + " -b 16 " + Quote(dir.File("ref16.wav"))));
    // ref.wav comes from the last case, stereo without a remix, so it is the same mix as
    // quiet.wav. One 16-bit step of difference is allowed for rounding, and 1e-9 covers the
    // floating-point error of the comparison.
    EXPECT_LE(Worst(ReadWav(dir.File("quiet.wav")), ReadWav(dir.File("ref16.wav"))), 1.0 / 32768.0 + 1e-9);
}

}  // namespace
}  // namespace qortest
