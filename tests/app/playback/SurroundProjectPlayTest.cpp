// A 5.1 project played by the program to the file device taken as a multichannel
// card: the project keeps its own outputs, the card's stereo pairs are outputs of
// their own, and the card is written as one file to the end of the play.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EndToEndSupport.h"
#include "app/wiring/EngineWiring.h"
#include "app/wiring/mixer/SurroundWiring.h"
#include "audio/render/BusRouting.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/Startup.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

// The track channels of the project file layer (its header clashes with the
// device layer's names, so the one declaration is repeated here).
int SetTrackChannels(SampleInfo* track, int32_t count);

namespace qortest {
namespace {

// A 5.1 project: track 1 the stereo source on output `output`, track 2 a surround
// bus with a channel per speaker (its speakers take the outputs 1 to 3), the
// project mixing to its own outputs.
class SurroundProjectPlay : public ::testing::TestWithParam<int> {
protected:
    std::string Path(const std::string& name) const { return dir.File(name); }

    void SaveProject(int output) {
        InstallEngineServices();
        // The bus's channels are made as the program makes them.
        InstallSurroundHooks();
        ASSERT_EQ(InitEngine(), 1);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("song.VIP", 2, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        v->pi_RangeInfo.ri_Left = 0;
        v->pi_RangeInfo.ri_StartChannel = 0;
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(Path("a.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, v,
                                  nullptr, 1),
                  nullptr);
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
        v->pi_Length = 60000;
        v->pi_OutputMode = 2;  // every track on its own outputs
        SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
        ASSERT_NE(track, nullptr);
        SampleInfo* bus = NextOf(track);
        ASSERT_NE(bus, nullptr);
        bus->si_BusFlags = kRouteBus;
        ASSERT_EQ(SetTrackChannels(bus, 6), 1);
        track->si_OutputDevice = output;
        ASSERT_EQ(GetAudioFileHooks().saveProjektFile(v, (folder + "song.VIP").c_str()), 1);
        DeleteProjekt(v);
        CloseAllProjekts(0);
        ExitEngine();
    }

    // Plays song.VIP with the file device taken as a multichannel card split into
    // stereo pairs (the multichannel driver bit of the settings).
    WavData Play() {
        WriteTextFile(Path("Q.ini"), "[Factors]\nFlags4=278528\n");
        const std::string cmd = "cd " + Quote(dir.Path()) + " && TMPDIR=" + Quote(dir.Path()) +
                                " QOR_AUDIO=" + Quote("file:" + Path("played.wav")) +
                                " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless --settings=" +
                                Quote(Path("Q.ini")) + " " + Quote(Path("song.VIP")) + " > program.log 2>&1; echo $?";
        const std::string rc = Shell(cmd);
        EXPECT_EQ(rc, "0\n") << ReadWholeFile(Path("program.log"));
        return ReadWav(Path("played.wav"));
    }

    CrashLogCapture log;
    ScratchDir dir;
};

// The card is written as one eight-channel file to the end of the play: the track's
// output is its pair of card channels, sample for sample, every other channel silent.
TEST_P(SurroundProjectPlay, TrackOutputIsItsPairOfTheCard) {
    const int output = GetParam();
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("a.wav")) + " synth 1 sine 441 sine 660 vol 0.4"));
    SaveProject(output);
    const WavData played = Play();
    const WavData src = ReadWav(Path("a.wav"));
    ASSERT_EQ(played.channels, 8);
    ASSERT_EQ(played.rate, 44100);
    ASSERT_GE(played.frames, src.frames);
    for (int c = 0; c < 8; ++c) {
        const int side = c - 2 * output;
        double worst = 0;
        int64_t at = -1;
        for (int64_t f = kStartFadeFrames; f < played.frames; ++f) {
            const double ref = (side == 0 || side == 1) && f < src.frames ? src.At(f, side) : 0.0;
            const double e = std::fabs(played.At(f, c) - ref);
            if (e > worst) worst = e, at = f;
        }
        EXPECT_LT(worst, kMixTolerance) << "file channel " << c << " at frame " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, SurroundProjectPlay, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace qortest
