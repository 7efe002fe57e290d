// Recording the output while it plays: a project whose master bus is switched to
// record its output, played by the started program to the file device, leaves
// beside it a wave project "<name>00.HDP" that holds what was played, sample for
// sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "EndToEndSupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/Startup.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"
#include "audio/play/PlayControl.h"
#include "platform/audio/WaveDevice.h"
#include "view/commands/OpenByType.h"

namespace qortest {
namespace {

TEST(OutputRecord, APlayedProjectWhoseMasterRecordsItsOutputLeavesTheMixBesideIt) {
    CrashLogCapture log;
    ScratchDir dir;
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(dir.File("a.wav")) + " synth 1 sine 441 sine 660 vol 0.4"));
    // The program as Qor8_E starts it, playing to the file device.
    setenv("TMPDIR", dir.Path().c_str(), 1);
    // The later tests of the process get the default output back (this file goes with the folder).
    struct OutputBack {
        ~OutputBack() { plat::audio::SelectOutputBackend(""); }
    } outputBack;
    ASSERT_TRUE(plat::audio::SelectOutputBackend("file:" + dir.File("played.wav")));
    ASSERT_TRUE(StartProgram("headless", nullptr, dir.File("Qor8_E.ini")));
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = VirtualProjectRequest("song.VIP", 1, 10000, 44100, folder.c_str());
    r.pr_Sample.sr_Flags |= SF_STEREO;
    ProjektInfo* song = CreateProjekt(&r);
    ASSERT_NE(song, nullptr);
    song->pi_RangeInfo.ri_Left = 1000;
    song->pi_RangeInfo.ri_StartChannel = 0;
    ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("a.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, song,
                              nullptr, 1),
              nullptr);
    song->pi_RangeInfo.ri_Left = song->pi_RangeInfo.ri_Right = 0;
    song->pi_Length = 60000;
    song->pi_OutputMode = 1;
    ProjektMasterBus(song)->bus_Channel.mc_Flags |= 0x20000000u;  // the master records its output
    const int played = PlayProjektOnce(song);
    StopProgram();
    setenv("TMPDIR", "/tmp", 1);
    ASSERT_TRUE(played);
    // The wave project and its audio file.
    ASSERT_TRUE(std::filesystem::exists(dir.File("song00.HDP"))) << Shell("ls -la " + Quote(dir.Path()));
    const std::string target = dir.File("song00.WAV");
    ASSERT_TRUE(Sox("-D " + Quote(target) + " -e floating-point -b 32 " + Quote(dir.File("target.wav"))));
    const WavData out = ReadWav(dir.File("played.wav"));
    const WavData recorded = ReadWav(dir.File("target.wav"));
    ASSERT_EQ(recorded.channels, 2);
    ASSERT_EQ(recorded.rate, 44100);
    ASSERT_GE(out.frames, 60000);
    // Every rendered block is recorded, also those rendered ahead when the end came:
    // what was played is there sample for sample, the rest is the silence after the end.
    ASSERT_GE(recorded.frames, out.frames);
    double worst = 0.0, after = 0.0;
    for (int64_t f = 0; f < recorded.frames; ++f)
        for (int ch = 0; ch < 2; ++ch) {
            if (f < out.frames) worst = std::max<double>(worst, std::fabs(recorded.At(f, ch) - out.At(f, ch)));
            else after = std::max<double>(after, std::fabs(recorded.At(f, ch)));
        }
    EXPECT_LE(worst, 0.5 / 32768);
    EXPECT_EQ(after, 0.0);
}

}  // namespace
}  // namespace qortest
