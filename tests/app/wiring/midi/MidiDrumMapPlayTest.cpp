// The program plays a project whose MIDI track uses a drum map: the project is opened
// from the File menu and played with Play Once to a loopback MIDI output, where the
// mapped note arrives re-routed and scaled.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "app/AppInstanceFixture.h"
#include "app/wiring/midi/MidiLoopbackFixture.h"
#include "app/OpenFromFileMenu.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiFileImport.h"
#include "midi/editor/DrumMap.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "view/commands/TrackMenuHooks.h"
#include "app/shell/MainFrame.h"
#include "platform/win/frame/Menu.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/DynamicMenus.h"

namespace {

namespace pm = plat::midi;

struct Arrivals {
    pm::MidiIn* in = nullptr;
    std::mutex m;
    std::vector<uint32_t> got;
    static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        auto* r = reinterpret_cast<Arrivals*>(inst);
        std::lock_guard<std::mutex> g(r->m);
        if (msg == pm::kMimData) r->got.push_back(static_cast<uint32_t>(p1));
    }
    std::vector<uint32_t> Take() {
        std::lock_guard<std::mutex> g(m);
        return got;
    }
};

struct MidiDrumMapPlayTest : MidiLoopbackFixture<Arrivals> {};

TEST_F(MidiDrumMapPlayTest, PlayOnceSendsTheMappedNoteToTheMidiOutput) {
    if (std::system("command -v csvmidi >/dev/null 2>&1") != 0) GTEST_SKIP() << "csvmidi is not installed";
    const std::string csv = dir.File("kick.csv"), mid = dir.File("kick.mid");
    {
        std::ofstream f(csv);
        f << "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, Note_on_c, 0, 36, 100\n"
             "1, 48, Note_off_c, 0, 36, 0\n1, 48, End_track\n0, 0, End_of_file\n";
    }
    ASSERT_EQ(std::system(("csvmidi '" + csv + "' '" + mid + "'").c_str()), 0);
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("drums.VIP", 1, 22050, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;  // a hidden track is silent
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    ProjektInfo* song = ReadMidiFileProject(mid, v, nullptr);
    ASSERT_NE(song, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    track->si_MidiSettings[1] = 0;
    PlayListEntry* o = CreatePlayListEntry("kick", 1, PLE_OBJECT);
    o->ple_Source = song;
    o->ple_EndZeit = o->ple_SourceEnd = 22050;
    o->ple_Stretch = 1.0f;
    AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
    DrumMap* kit = CreateDrumMap(v);
    std::strcpy(kit->name, "Kit");
    kit->entries[36]->Set("Kick", 36, 38, 9, 0.5f, 255);
    GetTrackMenuHooks().setTrackDrumMap(v, track, kit->id);
    const std::string path = plat::os::ToWindowsPath(dir.File("drums.VIP"));
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    DeleteProjekt(v);

    ASSERT_EQ(pm::OpenIn(&arrivals.in, 0, Arrivals::Proc, reinterpret_cast<uintptr_t>(&arrivals)), 0);
    pm::StartIn(arrivals.in);
    ProjektInfo* opened = qortest::OpenFromFileMenu(h, path);
    EXPECT_EQ(h.UnansweredModals(), 0);  // no message about the file
    ASSERT_NE(opened, nullptr);
    // The track's drum-map menu of the reopened project lists no map, the GM map and
    // the project's own map, which the track still uses.
    {
        namespace pw = plat::win;
        StoreCurrentTrack(opened, 0);
        std::vector<std::string> items;
        std::vector<bool> checked;
        h.AnswerModalWith([&](pw::HWND) {
            pw::HMENU m = CurrentTrackedPopup();
            ASSERT_NE(m, nullptr);
            for (int i = 0; i < pw::GetMenuItemCount(m); ++i) {
                items.push_back(pw::GetMenuString(m, static_cast<pw::UINT>(i), pw::MF_BYPOSITION));
                checked.push_back(pw::GetMenuState(m, static_cast<pw::UINT>(i), pw::MF_BYPOSITION) & pw::MF_CHECKED);
            }
            pw::EndMenu();
        });
        EXPECT_EQ(ShowDrumMapMenu(opened, 0, 40, 40, GetMainFrame()->Handle()), 1);
        h.Pump();
        EXPECT_EQ(items, (std::vector<std::string>{"no Map", "", "GeneralMIDI Map", "Kit", "", "Open Drum Map Editor..."}));
        EXPECT_EQ(checked, (std::vector<bool>{false, false, false, true, false, false}));
    }
    opened->pi_RangeInfo.ri_Left = opened->pi_RangeInfo.ri_Right = 0;
    Command(102);  // Play Once
    EXPECT_TRUE(RunUntil([this] { return arrivals.Take().size() >= 2 && PlaybackActive == 0; }));
    const std::vector<uint32_t> got = arrivals.Take();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], 0x99u | 38u << 8 | 50u << 16);
    EXPECT_EQ(got[1] & 0xFFFF, 0x89u | 38u << 8);
}

}  // namespace

// The audio metronome through the program: `Qor8_E --settings=FILE fx.VIP` with the
// metronome on during playback plays a project of silence through the file device;
// the output holds the program's own click samples (fx-preset/Metronom1.wav on the
// first beat of each bar, Metronom2.wav on the others) every 22050 frames at 120 BPM,
// sample by sample on both channels, and silence between them.
namespace metronomeplay_test {

constexpr int64_t kClickFrames = 44100 * 2 + 22050;  // 2.5 s: five beats

TEST(MetronomePlay, ClicksOfTheProgramsSamplesFallOnEveryBeatWithTheFirstOnTheBar) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth 2.5 sine 440 vol 0"));
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Click", kClickFrames);
    ASSERT_NE(pi, nullptr);
    pi->pi_Tempo = 120.0;
    pi->pi_MeterNumerator = 4;
    pi->pi_MeterDenominator = 4;
    ASSERT_NE(SaveProjektFile(pi, plat::os::ToWindowsPath(dir.Path()) + "fx.VIP", 1, 0), nullptr);
    DeleteProjekt(pi);
    FreeAllPages();
    FreeGlobalInfo();
    // The metronome during playback (Flags2 0x10000000), the audio metronome (Flags6
    // without 0x4), full volume.
    qortest::WriteTextFile(dir.File("settings.ini"), "[Factors]\nFlags2=268435456\nFlags6=536870912\n"
                                                     "[Paths]\nMetronomVolume=1.0\n");
    const std::string program = std::string(QOR_BINARY_DIR) + "/Qor8_E";
    const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && TMPDIR=" + qortest::Quote(dir.Path()) +
                            " QOR_AUDIO=" + qortest::Quote("file:" + dir.File("out.wav")) +
                            " ASAN_OPTIONS=detect_leaks=0 timeout 120 " + qortest::Quote(program) +
                            " --settings=" + qortest::Quote(dir.File("settings.ini")) + " --display=headless " +
                            qortest::Quote(dir.File("fx.VIP")) + " > " + qortest::Quote(dir.File("program.log")) +
                            " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << qortest::ReadWholeFile(dir.File("program.log"));
    const qortest::WavData out = qortest::ReadWav(dir.File("out.wav"));
    ASSERT_GE(out.frames, kClickFrames) << qortest::ReadWholeFile(dir.File("program.log"));
    ASSERT_EQ(out.channels, 2);
    const qortest::WavData first = qortest::ReadWav(std::string(QOR_BINARY_DIR) + "/fx-preset/Metronom1.wav");
    const qortest::WavData other = qortest::ReadWav(std::string(QOR_BINARY_DIR) + "/fx-preset/Metronom2.wav");
    ASSERT_GT(first.frames, 100);
    ASSERT_GT(other.frames, 100);
    // The reference: each beat's click (mono clicks feed both channels) at its frame.
    const float* o = out.samples.data();
    double worst = 0;
    int64_t worstFrame = -1;
    // The play start fades its first 2000 frames in: the first click is heard there,
    // never louder than the sample; from then on every frame is compared.
    double firstPeak = 0;
    for (int64_t f = 0; f < 2000; ++f) {
        const double want = f < first.frames ? first.At(f, 0) : 0.0;
        firstPeak = std::max(firstPeak, std::fabs(double(o[2 * f])));
        ASSERT_LE(std::fabs(o[2 * f]), std::fabs(want) + 2.0 / 32768.0) << f;
    }
    EXPECT_GT(firstPeak, 0.1);
    for (int64_t f = 2000; f < kClickFrames; ++f) {
        const int64_t beat = f / 22050, at = f % 22050;
        const qortest::WavData& click = beat % 4 == 0 ? first : other;
        const double want = at < click.frames ? click.At(at, 0) : 0.0;
        for (int c = 0; c < 2; ++c) {
            const double d = std::fabs(o[2 * f + c] - want);
            if (d > worst) worst = d, worstFrame = f;
        }
    }
    EXPECT_LT(worst, 2.0 / 32768.0) << "at frame " << worstFrame;
}

}  // namespace metronomeplay_test
