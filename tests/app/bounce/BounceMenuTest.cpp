// The bounce through the program's menus: Tools > Track Bouncing on a saved
// four-track project (the bounce dialog answered with OK, the name dialog with a
// path) writes the same samples as `Qor8_E --bounce` of that project and as sox's
// mix of the placed files; a wave project bounces from its own samples, whole from
// the command line and its marked range through the bounce engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/commands/DocCommandHooks.h"
#include "app/wiring/EngineWiring.h"
#include "edit/bounce/Bouncing.h"
#include "engine/base/AppServices.h"
#include "engine/projects/Projekt.h"
#include "engine/Startup.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Window.h"
#include "storage/AudioFileHooks.h"
#include "audio/devices/WaveOpen.h"
#include "storage/open/OpenAudio.h"
#include "engine/projects/Registry.h"
#include "platform/win/dialogs/Dialog.h"

namespace qortest {
namespace {

using namespace plat::win;

struct BounceMenuTest : AppInstanceFixture {
    std::string Path(const std::string& name) const { return dir.File(name); }
    ProgramRun Run(const std::string& args) {
        const std::string out = Path("run.log");
        const std::string cmd = "cd " + Quote(dir.Path()) + " && TMPDIR=" + Quote(dir.Path()) +
                                " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " --display=headless --settings=" +
                                Quote(NoDitherSettings(Path("cli.ini"))) + " " + args + " > " + Quote(out) + " 2>&1";
        ProgramRun r;
        const int w = std::system(cmd.c_str());
        if (w != -1 && WIFEXITED(w)) r.status = WEXITSTATUS(w);
        r.log = ReadWholeFile(out);
        return r;
    }
    // song.VIP: four stereo tracks, one sox-made file on each at its own place; and
    // sox's mix of the files so placed.
    void MakeFourTrackProject() {
        const struct {
            const char* file;
            const char* synth;
            int32_t at;
        } objects[] = {{"a.wav", "-b 16 synth 1 sine 441 sine 660 vol 0.3", 2000},
                       {"b.wav", "-b 24 synth 0.8 sine 880 sine 330 vol 0.25", 11025},
                       {"c.wav", "-b 16 synth 0.5 sine 1500 sine 200 vol 0.2", 5000},
                       {"d.wav", "-b 16 synth 0.6 sine 97 sine 3000 vol 0.2", 30000}};
        std::string mix = "-D -m";
        for (const auto& o : objects) {
            ASSERT_TRUE(Sox("-n -r 44100 -c 2 " + std::string(o.synth).substr(0, 5) + " " + Quote(Path(o.file)) + " " +
                            std::string(o.synth).substr(6)));
            const std::string padded = Path(std::string("p") + o.file);
            ASSERT_TRUE(Sox("-D " + Quote(Path(o.file)) + " -e floating-point -b 32 " + Quote(padded) + " pad " +
                            std::to_string(o.at) + "s"));
            mix += " -v 1 " + Quote(padded);
        }
        ASSERT_TRUE(Sox(mix + " -e floating-point -b 32 " + Quote(Path("sox.wav"))));
        InstallEngineServices();
        ASSERT_EQ(InitEngine(), 1);
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = VirtualProjectRequest("song.VIP", 4, 10000, 44100, folder.c_str());
        r.pr_VisibleTracks = 4;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        int32_t track = 0;
        for (const auto& o : objects) {
            v->pi_RangeInfo.ri_Left = o.at;
            v->pi_RangeInfo.ri_StartChannel = track++;
            ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(Path(o.file)).c_str(), nullptr, OPEN_HD, 1, nullptr, v,
                                      nullptr, 1),
                      nullptr);
        }
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
        v->pi_Length = 100000;
        ASSERT_EQ(GetAudioFileHooks().saveProjektFile(v, (folder + "song.VIP").c_str()), 1);
        DeleteProjekt(v);
        CloseAllProjekts(0);
        ExitEngine();
    }
    // Frames of both files equal, sample for sample.
    static void ExpectSameSamples(const WavData& a, const WavData& b) {
        ASSERT_EQ(a.channels, b.channels);
        ASSERT_EQ(a.frames, b.frames);
        int64_t differ = 0, first = -1;
        for (size_t i = 0; i < a.samples.size(); ++i)
            if (a.samples[i] != b.samples[i] && differ++ == 0) first = static_cast<int64_t>(i);
        EXPECT_EQ(differ, 0) << "first different value at " << first;
    }
};

TEST_F(BounceMenuTest, TrackBouncingFromTheMenuWritesTheMixOfTheProject) {
    MakeFourTrackProject();
    const ProgramRun cli = Run("--bounce=cli.wav --bounce-format=16 song.VIP");
    ASSERT_EQ(cli.status, 0) << cli.log;

    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* v = OpenFromFileMenu(h, plat::os::ToWindowsPath(Path("song.VIP")));
    ASSERT_NE(v, nullptr);
    ASSERT_NE(GetDocCommandHooks().bounceCommand, nullptr);
    std::string title;
    h.AnswerModalWith([&](HWND dlg) {
        char t[200] = "";
        GetWindowText(dlg, t, sizeof t);
        title = t;
        for (int id = 155; id <= 159; ++id) CheckDlgButton(dlg, id, id == 157);  // from the start to the last object's end
        CheckDlgButton(dlg, 106, 0), CheckDlgButton(dlg, 1168, 0), CheckDlgButton(dlg, 1169, 0);
        CheckDlgButton(dlg, 105, 1);  // 16 bit
        SendMessage(dlg, WM_COMMAND, 105, 0);
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(Path("menu.wav")));
    Command(32960);  // Tools > Track Bouncing (internal Mixdown)...
    EXPECT_EQ(title, "Trackbouncing");
    EXPECT_EQ(h.UnansweredModals(), 0);
    const WavData menu = ReadWav(Path("menu.wav"));
    const WavData soxMix = ReadWav(Path("sox.wav"));
    ASSERT_EQ(menu.frames, soxMix.frames);  // up to the last object's end
    ExpectSameSamples(menu, ReadWav(Path("cli.wav")));
    const AudioDiff d = CompareAudio(menu, soxMix);
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, 0.5 / 32768 + kMixTolerance) << d;
    // The mix is opened as a wave project of its own.
    EXPECT_EQ(LastBounceReport().frames, soxMix.frames);
}

// "Save in Format..." on an arrangement saves the wave project of its first selected
// object in the format chosen in "Save in new Format": here the 24-bit file of the
// second track as 16 bits, its samples unchanged to within the new resolution.
TEST_F(BounceMenuTest, SaveInFormatSavesTheSelectedObjectsWaveProject) {
    MakeFourTrackProject();
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* v = OpenFromFileMenu(h, plat::os::ToWindowsPath(Path("song.VIP")));
    ASSERT_NE(v, nullptr);
    SampleInfo* second = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    ASSERT_NE(second, nullptr);
    PlayListEntry* object = HeadOf<PlayListEntry>(&second->si_ObjectList);
    ASSERT_NE(object, nullptr);
    object->ple_Flags |= PLE_SELECTED;
    std::string title;
    h.AnswerModalWith([&](HWND dlg) {
        title = GetWindowString(dlg);
        for (int id = 155; id <= 157; ++id) CheckDlgButton(dlg, id, id == 156);  // the complete wave project
        CheckDlgButton(dlg, 106, 0), CheckDlgButton(dlg, 1168, 0), CheckDlgButton(dlg, 1169, 0);
        CheckDlgButton(dlg, 105, 1);  // 16 bit
        SendMessage(dlg, WM_COMMAND, 105, 0);
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(Path("saved.wav")));
    Command(32984);
    EXPECT_EQ(title, "Save in new Format \"b.HDP\"");  // the wave project of the object
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(Shell("soxi -b " + Quote(Path("saved.wav"))), "16\n");
    const WavData saved = ReadWav(Path("saved.wav")), source = ReadWav(Path("b.wav"));
    ASSERT_EQ(saved.frames, source.frames);
    const AudioDiff d = CompareAudio(saved, source);
    EXPECT_TRUE(d.problem.empty()) << d;
    EXPECT_LT(d.max, 1.0 / 32768) << d;
}

// Tools > Range Bouncing mixes the marked range down into a new wave file: 16 bits, and
// after the question that the range holds no float objects, 32-bit floats; both equal
// sox's mix of the placed files over the range. The range is put back.
TEST_F(BounceMenuTest, RangeBouncingMixesTheMarkedRange) {
    MakeFourTrackProject();
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* v = OpenFromFileMenu(h, plat::os::ToWindowsPath(Path("song.VIP")));
    ASSERT_NE(v, nullptr);
    const int32_t left = 4000, right = 30000;
    ASSERT_TRUE(Sox("-D " + Quote(Path("sox.wav")) + " " + Quote(Path("soxrange.wav")) + " trim " + std::to_string(left) +
                    "s =" + std::to_string(right) + "s"));
    const WavData reference = ReadWav(Path("soxrange.wav"));
    static std::vector<std::string> questions;
    questions.clear();
    const AppHooks saved = GetAppHooks();
    AppHooks hooks = saved;
    hooks.runTwoChoice = [](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
        questions.push_back(text);
        return 1;  // "C&ontinue"
    };
    InstallAppHooks(hooks);
    const struct {
        unsigned id;
        const char* file;
        const char* bits;
        double tolerance;
    } cases[] = {{33172, "range16.wav", "16", 0.5 / 32768 + kMixTolerance}, {33267, "range32.wav", "32", kMixTolerance}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        v->pi_RangeInfo.ri_Left = left;
        v->pi_RangeInfo.ri_Right = right;
        h.AnswerFileDialog(plat::os::ToWindowsPath(Path(c.file)));
        Command(c.id);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(Shell("soxi -b " + Quote(Path(c.file))), std::string(c.bits) + "\n");
        const WavData got = ReadWav(Path(c.file));
        ASSERT_EQ(got.frames, reference.frames);
        const AudioDiff d = CompareAudio(got, reference);
        EXPECT_TRUE(d.problem.empty()) << d;
        EXPECT_LT(d.max, c.tolerance) << d;
        EXPECT_EQ(v->pi_RangeInfo.ri_Left, left);
        EXPECT_EQ(v->pi_RangeInfo.ri_Right, right);
    }
    InstallAppHooks(saved);
    ASSERT_EQ(questions.size(), 1u);  // only the float bounce asks: no float objects in the range
    EXPECT_NE(questions[0].find("no 32 bit (float) objects"), std::string::npos) << questions[0];
}

TEST_F(BounceMenuTest, AWaveProjectBouncesWholeAndItsRange) {
    ASSERT_TRUE(Sox("-n -r 44100 -c 2 -b 16 " + Quote(Path("w.wav")) + " synth 1.5 sine 441 sine 1200 vol 0.5"));
    for (const char* format : {"16", "float"}) {
        SCOPED_TRACE(format);
        const ProgramRun cli = Run(std::string("--bounce=whole.wav --bounce-format=") + format + " w.wav");
        ASSERT_EQ(cli.status, 0) << cli.log;
        ExpectSameSamples(ReadWav(Path("whole.wav")), ReadWav(Path("w.wav")));
    }
    // The marked range of the wave project as the bounce command runs it.
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* wave = OpenWaveAsProjekt(plat::os::ToWindowsPath(Path("w.wav")));
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(wave->pi_Kind, 1);
    wave->pi_RangeInfo.ri_Left = 12345;
    wave->pi_RangeInfo.ri_Right = 54321;
    std::string out = plat::os::ToWindowsPath(Path("range.wav"));
    BouncingIntern(wave, 0, 0, 1, 0, 1, &out, 0, nullptr, 0, nullptr, 0, 0, 0);
    ASSERT_EQ(LastBounceReport().frames, 54321 - 12345);
    ASSERT_TRUE(Sox("-D " + Quote(Path("w.wav")) + " -e floating-point -b 32 " + Quote(Path("wr.wav")) + " trim 12345s =54321s"));
    ExpectSameSamples(ReadWav(Path("range.wav")), ReadWav(Path("wr.wav")));
    EXPECT_EQ(wave->pi_RangeInfo.ri_Left, 12345);  // the range is put back
}

}  // namespace
}  // namespace qortest
