// Through the program: a project file with one object over a sox-made stereo WAV is
// loaded, the object is edited with the step commands (moves, a start trim, an end
// trim, a volume step), saved, and Qor8_E plays the saved project into a WAV that
// must equal sox's own trim, pad and vol of the source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "edit/wave/CompleteSave.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/wave/OneTrackViewIo.h"
#include "edit/steps/StepEdit.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"

namespace {
uint32_t g_clock = 0;

std::string Floats(const std::string& file) {
    return qortest::Shell("sox '" + file + "' -t f32 -e floating-point -c 2 - 2>/dev/null");
}
}  // namespace

TEST(StepEditPlay, SteppedObjectPlaysAsSoxTrimsPadsAndScalesIt) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    const std::string wav = dir.File("take.wav");
    ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + wav +
                             "' synth 2 sine 330 sine 550 vol 0.4 2>&1; echo $?"),
              "0\n");
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    GetEngineSettings().UndoFlags |= UNDO_VIRTUAL;
    const std::string folder = plat::os::ToWindowsPath(dir.Path());

    // The fixture: one object at 0 over the whole source, longer project.
    {
        ProjektInfo* wave = OpenAudioFileAsProjekt(plat::os::ToWindowsPath(wav));
        ASSERT_NE(wave, nullptr);
        ASSERT_EQ(wave->pi_Length, 88200);
        ProjektRequest r = qortest::VirtualProjectRequest("step.VIP", 1, 132300, 44100, folder.c_str());
        r.pr_VisibleTracks = 1;
        r.pr_RequestWord = 1;
        r.pr_Template = 9;
        ProjektInfo* v = OpenRequestedProject(&r);  // the application's new-project path
        ASSERT_NE(v, nullptr);
        v->pi_Length = 132300;
        SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
        PlayListEntry* o = CreatePlayListEntry("T", 1, PLE_OBJECT);
        o->ple_Source = wave;
        o->ple_Sample = HeadOf<SampleInfo>(&wave->pi_TrackList);
        o->ple_Sample->si_Users++;
        o->ple_StartZeit = 0;
        o->ple_EndZeit = o->ple_EndZeit2 = 88200;
        o->ple_SourceStart = 0;
        o->ple_SourceEnd = 88200;
        o->ple_Stretch = 1.0f;
        AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
        // "Save Complete Project" writes the project and its wave file into one folder.
        ASSERT_EQ(SaveCompleteProjekt(v, folder + "T", 0, 1, 1, 0, 1), 1);
        DeleteProjekt(v);
    }

    ProjektInfo* back = LoadProjektFile(folder + "T\\step.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    PlayListEntry* o = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&back->pi_TrackList)->si_ObjectList);
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->ple_Word3, 65535);
    ASSERT_NE(o->ple_Source, nullptr);
    o->ple_Flags |= 0x1;
    GetObjectEditHooks().tickCount = [] { return g_clock; };
    g_clock = 50000;
    const int32_t undo = back->pi_UndoCount;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(StepEditObjects(back, 33913, 1470), 1470);
        g_clock += 3000;
    }
    EXPECT_EQ(back->pi_UndoCount, undo + 1);
    EXPECT_EQ(StepEditObjects(back, 33393, 22050), 22050);
    EXPECT_EQ(StepEditObjects(back, 33384, 1000), -1000);
    StepEditObjects(back, 33920, 1);
    EXPECT_EQ(back->pi_UndoCount, undo + 4);
    EXPECT_EQ(o->ple_StartZeit, 26460);
    EXPECT_EQ(o->ple_SourceStart, 22050);
    EXPECT_EQ(o->ple_SourceEnd, 87200);
    EXPECT_EQ(o->ple_Word3, static_cast<int32_t>(65535 * 1.122));
    ASSERT_EQ(SaveProjectFileAt(back, folder + "edited.VIP"), 1);
    GetObjectEditHooks() = ObjectEditHooks();
    DeleteProjekt(back);
    FreeAllPages();
    FreeGlobalInfo();

    // The program plays the unedited fixture and the edited project.
    auto play = [&](const std::string& vip, const std::string& wavOut) {
        const std::string cmd = "cd '" + dir.Path() + "' && QOR_AUDIO='file:" + wavOut +
                                "' ASAN_OPTIONS=detect_leaks=0 timeout 60 '" + std::string(QOR_BINARY_DIR) +
                                "/Qor8_E' --display=headless '" + vip + "' > log.txt 2>&1; echo $?";
        return qortest::Shell(cmd).substr(0, 1) == "0";
    };
    const std::string out = dir.File("out.wav"), plain = dir.File("plain.wav");
    ASSERT_TRUE(play(dir.File("edited.VIP"), out)) << qortest::ReadWholeFile(dir.File("log.txt"));
    ASSERT_TRUE(play(dir.File("T/step.VIP"), plain)) << qortest::ReadWholeFile(dir.File("log.txt"));
    // An unedited object of unity volume plays at unity through its track and master
    // stages.
    const std::string p = Floats(plain), s = Floats(wav);
    ASSERT_GE(p.size(), s.size());
    const auto* pp = reinterpret_cast<const float*>(p.data());
    const auto* ss = reinterpret_cast<const float*>(s.data());
    double num = 0, den = 0;
    for (size_t i = 2 * 8192; i < s.size() / 4; ++i) num += static_cast<double>(pp[i]) * ss[i], den += static_cast<double>(ss[i]) * ss[i];
    const double level = num / den;
    ASSERT_NEAR(level, 1.0, 1e-4);
    for (size_t i = 2 * 8192; i < s.size() / 4; ++i) ASSERT_NEAR(pp[i], level * ss[i], 1e-4) << "unedited, value " << i;
    const std::string ref = dir.File("ref.wav");
    ASSERT_EQ(qortest::Shell("sox '" + wav + "' -e floating-point -b 32 '" + ref +
                             "' trim 22050s =87200s pad 26460s vol 1.122 2>&1; echo $?"),
              "0\n");
    const std::string a = Floats(out), b = Floats(ref);
    ASSERT_GE(a.size(), b.size());
    const size_t n = b.size() / 4, m = a.size() / 4;
    const auto* x = reinterpret_cast<const float*>(a.data());
    const auto* y = reinterpret_cast<const float*>(b.data());
    // The play-start fade lies in the silence before the object.
    double worst = 0;
    size_t at = 0;
    for (size_t i = 2 * 4096; i < n; ++i) {
        const double d = std::fabs(static_cast<double>(x[i]) - level * y[i]);
        if (d > worst) worst = d, at = i;
    }
    EXPECT_LT(worst, 1e-4) << "frame " << at / 2 << " channel " << at % 2 << " level " << level;
    for (size_t i = 0; i < 2 * 4096; ++i) ASSERT_LT(std::fabs(x[i]), 1e-4) << i;
    for (size_t i = n; i < m; ++i) ASSERT_LT(std::fabs(x[i]), 1e-4) << "after the object, value " << i;
    // The object sounds where sox puts it, so the comparison is not of two silences.
    EXPECT_GT(std::fabs(y[2 * 30000]) + std::fabs(y[2 * 30001]), 0.01);
}
