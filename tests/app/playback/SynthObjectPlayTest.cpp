// A synthesizer library as a project source: the stand-in library (a 1 kHz sine of
// half full scale) is opened like an audio file, put into a VIP as an object, saved,
// and `Qor8_E project.VIP` plays it to the file device equal to sox's `synth` sine.
#include <gtest/gtest.h>

#include <string>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/commands/AudioFileOpen.h"
#include "app/wiring/EngineWiring.h"
#include "edit/InsertWave.h"
#include "engine/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/PageCache.h"
#include "engine/Projekt.h"
#include "platform/os/Path.h"
#include "plugins/SynthHost.h"
#include "plugins/SynthProjects.h"
#include "storage/LoadSave.h"

TEST(SynthObjectPlay, AStereoSynthesizerObjectPlaysTheLibrarysSine) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    qortest::Shell("cp '" + std::string(QOR_BINARY_DIR) + "/fakelibs/Durmelin.so' '" + dir.Path() + "/Durmelin.so'");
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    InstallEngineServices();
    InstallSynthesizerHosting();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    constexpr int32_t kLength = 44100;
    ProjektRequest r = qortest::VirtualProjectRequest("syn.VIP", 1, kLength, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    ProjektInfo* vip = CreateProjekt(&r);
    ASSERT_NE(vip, nullptr);
    GI->gi_CurrentProject = vip;
    ProjektInfo* synth = OpenAudioFileByType((folder + "Durmelin.so").c_str());
    ASSERT_NE(synth, nullptr);
    ASSERT_NE(SynthesizerLibraryOf(synth), nullptr);
    SampleInfo* source = HeadOf<SampleInfo>(&synth->pi_TrackList);
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->si_Flags & SF_MEMBLOCK);
    EXPECT_EQ(source->si_Channels, 2);
    EXPECT_EQ(synth->pi_Length, 16 * 4 * 22050);  // 16 bars of 4/4 at 120 BPM
    GI->gi_CurrentProject = synth;
    PlayListEntry* o = InsertWaveObject(vip, 0, 0, 0xC0C0C0, 0xC0C0C0, 0, nullptr, 0, nullptr, 1, 0);
    ASSERT_NE(o, nullptr);
    // One second of it.
    o->ple_EndZeit = kLength;
    o->ple_SourceEnd = o->ple_SourceStart + kLength;
    vip->pi_Length = kLength;
    GI->gi_CurrentProject = vip;
    ASSERT_NE(SaveProjektFile(vip, folder + "syn.VIP", 1, 0), nullptr);
    DeleteProjekt(vip);
    // The source goes with the VIP that used it, unless it is still listed.
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
        if (w == synth) {
            DeleteProjekt(synth);
            break;
        }
    EXPECT_EQ(OpenSynthInstanceCount(), 0);
    {
        ProjektInfo* back = LoadProjektFile(folder + "syn.VIP", 0, 0, 1, 0);
        ASSERT_NE(back, nullptr);
        PlayListEntry* b = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&back->pi_TrackList)->si_ObjectList);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->ple_Source, nullptr);
        EXPECT_NE(SynthesizerLibraryOf(b->ple_Source), nullptr) << b->ple_Source->pi_Name;
        EXPECT_EQ(b->ple_EndZeit, kLength);
        DeleteProjekt(back);
    }
    FreeAllPages();
    FreeGlobalInfo();

    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("syn.VIP"), dir.File("out.wav"));
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(qortest::Sox("-r 44100 -n -r 44100 -c 2 -e floating-point -b 32 " + qortest::Quote(dir.File("ref.wav")) +
                             " synth " + std::to_string(kLength) + "s sine 1000 vol 0.5"));
    const qortest::WavData played = qortest::ReadWav(dir.File("out.wav"));
    qortest::WavData ref = qortest::ReadWav(dir.File("ref.wav"));
    ref.rate = played.rate;
    const qortest::AudioDiff d = qortest::CompareAudio(played, ref, qortest::kStartFadeFrames);
    EXPECT_LT(d.max, 1e-4) << d << "\n" << run.log;
}
