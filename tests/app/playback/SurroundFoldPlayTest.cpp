// A surround-panned track of a stereo project played by the program to the file
// device: the fixed fold takes the panner's centre to both sides at 0.7.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "app/wiring/EngineWiring.h"
#include "audio/render/TrackRender.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/Startup.h"
#include "engine/signal/Surround.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

namespace qortest {
namespace {

class SurroundFoldPlay : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return dir.File(name); }
    CrashLogCapture log;
    ScratchDir dir;
};

// One stereo track in two-channel surround, matrix mode, only the centre (1, 1):
// both sides play 0.7 x (L + R), equal to sox's remix of the source.
TEST_F(SurroundFoldPlay, CentreOnlyTrackPlaysSevenTenthsOfTheSumOnBothSides) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("a.wav")) + " synth 1 sine 441 sine 660 vol 0.4"));
    InstallEngineServices();
    ASSERT_EQ(InitEngine(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = VirtualProjectRequest("song.VIP", 1, 10000, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    r.pr_Sample.sr_Flags |= SF_STEREO;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    v->pi_RangeInfo.ri_Left = 0;
    v->pi_RangeInfo.ri_StartChannel = 0;
    ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(Path("a.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, v, nullptr, 1),
              nullptr);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    v->pi_Length = 60000;
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    ASSERT_NE(track, nullptr);
    track->si_TrackFlags |= kTrackSurroundPanned;
    SurroundPanInfo* sp = GetTrackSurroundPan(track);
    sp->PannerMode = 3;
    for (auto& pair : sp->MatrixVol) pair[0] = pair[1] = 0.0f;
    sp->MatrixVol[4][0] = sp->MatrixVol[4][1] = 1.0f;
    ASSERT_EQ(GetAudioFileHooks().saveProjektFile(v, (folder + "song.VIP").c_str()), 1);
    DeleteProjekt(v);
    CloseAllProjekts(0);
    ExitEngine();
    ASSERT_TRUE(Sox("-D " + Quote(Path("a.wav")) + " -e floating-point -b 32 " + Quote(Path("ref.wav")) +
                    " remix 1v0.7,2v0.7 1v0.7,2v0.7"));
    const ProgramRun played = RunProgram(dir.Path(), Path("song.VIP"), Path("played.wav"));
    ASSERT_EQ(played.status, 0) << played.log;
    const AudioDiff d = CompareAudio(ReadWav(Path("played.wav")), ReadWav(Path("ref.wav")), kStartFadeFrames);
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, kMixTolerance) << d;
}

}  // namespace
}  // namespace qortest
