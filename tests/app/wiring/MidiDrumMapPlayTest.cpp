// The program plays a project whose MIDI track uses a drum map: the project is opened
// from the File menu and played with Play Once to a loopback MIDI output, where the
// mapped note arrives re-routed and scaled.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/Pools.h"
#include "engine/Progress.h"
#include "engine/Projekt.h"
#include "midi/MidiFileImport.h"
#include "midi/editor/DrumMap.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"
#include "platform/os/Path.h"
#include "storage/LoadSave.h"
#include "view/commands/TrackMenuHooks.h"
#include "app/shell/MainFrame.h"
#include "platform/win/Menu.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/DynamicMenus.h"

namespace {

namespace pm = plat::midi;

// Builds a one-track project whose object plays a small MIDI file, maps its note through a drum
// map, saves it, reopens it through the File menu and plays it. The fixture starts the program
// with one loopback MIDI port and the null audio device, and RunUntil keeps the window clock in
// step while the test waits. Proc collects what arrives at the port in Arrivals, and the test
// reads it through Take; both hold the mutex, so a callback on another thread cannot disturb a
// read.
struct Arrivals {
    pm::MidiIn* in = nullptr;
    std::mutex m;
    std::vector<uint32_t> got;
    static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        auto* r = reinterpret_cast<Arrivals*>(inst);
        std::lock_guard<std::mutex> g(r->m);
        if (msg == pm::kMimData) r->got.push_back(static_cast<uint32_t>(p1));
    }
    // Returns a copy and leaves the list as it is, so RunUntil can poll it repeatedly and the
    // final read still sees every message.
    std::vector<uint32_t> Take() {
        std::lock_guard<std::mutex> g(m);
        return got;
    }
};

struct MidiDrumMapPlayTest : AppInstanceFixture {
    Arrivals arrivals;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        // The port and the null device are chosen before InitInstance, so the program finds both
        // when it starts.
        pm::ConfigurePorts(1, false);
        ASSERT_TRUE(plat::audio::SelectOutputBackend("null"));
        ASSERT_TRUE(InitInstance(options));
        h.Advance(1100);  // the splash window closes
    }
    void TearDown() override {
        // Playback stops first, then the input closes, and only then do the program and the port
        // go. The input's callback writes into arrivals, so it must be closed while the fixture
        // still exists.
        if (PlaybackActive) StopPlay(1);
        if (arrivals.in) {
            pm::ResetIn(arrivals.in);
            pm::CloseIn(arrivals.in);
        }
        AppInstanceFixture::TearDown();
        pm::ConfigurePorts(0, false);
    }
    // The null device plays in real time; the window system's clock follows.
    template <class Done>
    bool RunUntil(Done done) {
        const auto t0 = std::chrono::steady_clock::now();
        uint32_t followed = 0;
        while (!done()) {
            const auto real = static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
            // A condition that never comes true ends the wait after 20 seconds with false, so the
            // test fails instead of hanging.
            if (real > 20000) return false;
            // Only the time not yet passed on is added: with followed at 2 and real at 5 the
            // window clock advances by 3 ms.
            if (real > followed) {
                h.Advance(real - followed);
                followed = real;
            }
            h.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

TEST_F(MidiDrumMapPlayTest, PlayOnceSendsTheMappedNoteToTheMidiOutput) {
    if (std::system("command -v csvmidi >/dev/null 2>&1") != 0) GTEST_SKIP() << "csvmidi is not installed";
    const std::string csv = dir.File("kick.csv"), mid = dir.File("kick.mid");
    {
        std::ofstream f(csv);
        // With 96 ticks to a quarter note and 500000 microseconds per quarter, the note from tick
        // 0 to tick 48 lasts 0.25 seconds. It is note 36 with velocity 100 on channel 0.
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
    // Entry 36 catches the file's note and turns it into note 38 on channel 9 with its velocity
    // halved; the expected messages at the end follow from these numbers.
    kit->entries[36]->Set("Kick", 36, 38, 9, 0.5f, 255);
    GetTrackMenuHooks().setTrackDrumMap(v, track, kit->id);
    const std::string path = plat::os::ToWindowsPath(dir.File("drums.VIP"));
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    DeleteProjekt(v);

    // The address of arrivals comes back to Proc as inst. The input is open before playback
    // starts, so the first note cannot be missed.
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
        // The answer is set up before ShowDrumMapMenu, which runs the popup modally. The lambda
        // reads the entries while the menu is open, and EndMenu then closes it so that the call
        // can return.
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
        // The flags go by position, separators included, so index 3 is \"Kit\": the reloaded track
        // still points at its own map.
        EXPECT_EQ(checked, (std::vector<bool>{false, false, false, true, false, false}));
    }
    opened->pi_RangeInfo.ri_Left = opened->pi_RangeInfo.ri_Right = 0;
    Command(102);  // Play Once
    // Waits for both the note-on and the note-off and for playback to end by itself, so nothing is
    // still being sent when the list is read.
    EXPECT_TRUE(RunUntil([this] { return arrivals.Take().size() >= 2 && PlaybackActive == 0; }));
    const std::vector<uint32_t> got = arrivals.Take();
    ASSERT_GE(got.size(), 2u);
    // A short message holds the status in the low byte, then the note, then the velocity. Note-on
    // for channel 9 is 0x99, the note is 38 and the velocity 100 * 0.5 = 50, which makes 0x322699.
    EXPECT_EQ(got[0], 0x99u | 38u << 8 | 50u << 16);
    // The mask keeps the status and the note only, so the release velocity is left open.
    EXPECT_EQ(got[1] & 0xFFFF, 0x89u | 38u << 8);
}

}  // namespace
