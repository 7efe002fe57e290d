// The MIDI editor's data as the program reaches it: a project's drum maps through the
// track drum-map menu, kept by saving and reopening the project, and applied while a
// MIDI track plays to a loopback port; previews of an instrument track reach the
// instrument's MIDI queue.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "app/wiring/midi/MidiEditorWiring.h"
#include "audio/midi/MidiOutLibrary.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiJobs.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiProject.h"
#include "midi/editor/DrumMap.h"
#include "engine/projects/ChangeNotify.h"
#include "midi/editor/MidiEditorHost.h"
#include "midi/editor/MidiEditorOutput.h"
#include "midi/editor/MidiEditorSession.h"
#include "platform/midi/Midi.h"
#include "platform/os/files/Path.h"
#include "plugins/PluginSlots.h"
#include "plugins/VSTPlugin.h"
#include "storage/project/LoadSave.h"
#include "view/commands/TrackMenuHooks.h"

namespace midieditorwiring_test {

namespace pm = plat::midi;

// The engine clock used while playing. It is a global because the lambda given to
// SetMidiEngineClock captures nothing, and it moves only when the test adds to it.
std::atomic<int64_t> g_clock{0};

// Collects what arrives at the loopback input. The mutex guards got, so the callback may run on
// another thread while a test copies the list.
struct Recorder {
    pm::MidiIn* in = nullptr;
    std::mutex m;
    std::vector<uint32_t> got;
    // A static callback has no object of its own: inst carries the Recorder's address, which was
    // handed to OpenIn as its last argument. The Recorder must therefore outlive the open input.
    static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        auto* r = reinterpret_cast<Recorder*>(inst);
        std::lock_guard<std::mutex> g(r->m);
        // Other notifications are dropped, so got holds MIDI messages alone, each packed with the
        // status in the low byte, then the key, then the velocity.
        if (msg == pm::kMimData) r->got.push_back(static_cast<uint32_t>(p1));
    }
};

class MidiEditorWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TMPDIR", dir.Path().c_str(), 1);
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        // Device 0 is the loopback output that the playing test configures and listens to.
        GetEngineSettings().GlobalMidiPlayDevice = 0;
        AppHooks hooks;
        // Message boxes are answered with 1 at once and their texts kept, so a test can check that
        // loading was silent or what it complained about. The lambda holds this and must be
        // uninstalled before the fixture goes.
        hooks.showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
        InstallAppHooks(hooks);
        InstallMidiEditorHooks();
    }
    // Takes things down in order of dependence: sounding notes and devices first, then the input
    // that calls into rec, then the projects, whose lists are reached through GI, and the global
    // info last.
    void TearDown() override {
        ReleaseAllHangingNotes();
        CloseAllMidiEngineDevices();
        // Stays null in tests that never open an input.
        if (rec.in) {
            pm::ResetIn(rec.in);
            pm::CloseIn(rec.in);
        }
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
        GetMidiPlaybackState() = MidiPlaybackState{};
        // Undoes the replacement by g_clock, which would stand still for any test that follows.
        UseSystemMidiEngineClock();
        pm::ConfigurePorts(0, false);
        MidiEditorAttach(false);
        // Drops the message hook that points to this fixture.
        InstallAppHooks(AppHooks());
        FreeAllPages();
        FreeGlobalInfo();
        setenv("TMPDIR", "/tmp", 1);
    }
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // declaration.
    std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    Recorder rec;
    std::vector<std::string> messages;
};

// Builds a project with one MIDI object and a drum map, saves and deletes it, checks the maps in
// the reopened copy, loads a damaged copy as well, and finally plays the reopened project block by
// block against a hand-driven clock.
TEST_F(MidiEditorWiringTest, ATracksDrumMapIsSavedReopenedAndPlayed) {
    if (std::system("command -v csvmidi >/dev/null 2>&1") != 0) GTEST_SKIP() << "csvmidi is not installed";
    // Key 36 at 100 on channel 1, a quarter note long, at 120 BPM.
    const std::string csv = dir.File("kick.csv"), mid = dir.File("kick.mid");
    {
        std::ofstream f(csv);
        // The header sets 96 ticks to a quarter and the tempo is 500000 microseconds, so the
        // note-off at tick 96 falls 0.5 s in, at frame 22050, well inside the object of 44100
        // frames. Channels count from 0 here.
        f << "0, 0, Header, 0, 1, 96\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, Note_on_c, 0, 36, 100\n"
             "1, 96, Note_off_c, 0, 36, 0\n1, 96, End_track\n0, 0, End_of_file\n";
    }
    ASSERT_EQ(std::system(("csvmidi '" + csv + "' '" + mid + "'").c_str()), 0);

    ProjektRequest r = qortest::VirtualProjectRequest("drums.VIP", 1, 88200, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;  // a hidden track is silent
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    ProjektInfo* song = ReadMidiFileProject(mid, v, nullptr);
    ASSERT_NE(song, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    track->si_MidiSettings[1] = 0;
    PlayListEntry* o = CreatePlayListEntry("kick", 1, PLE_OBJECT);
    o->ple_Source = song;
    o->ple_StartZeit = 0;
    o->ple_EndZeit = 44100;
    o->ple_SourceEnd = 44100;
    o->ple_Stretch = 1.0f;
    AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);

    // The menu's choices: the default map, then a map of the project's own.
    TrackMenuHooks& h = GetTrackMenuHooks();
    // Choosing number 1 brings the default map into the project's list, which is why the count is
    // two once Kit is added.
    h.setTrackDrumMap(v, track, 1);
    DrumMap* kit = CreateDrumMap(v);
    std::strcpy(kit->name, "Kit");
    // Incoming key 36 goes out as key 38 on channel index 9, with the velocity scaled by 0.5: 100
    // becomes 50.
    kit->entries[36]->Set("Kick", 36, 38, 9, 0.5f, 255);
    h.setTrackDrumMap(v, track, kit->id);
    ASSERT_EQ(h.countDrumMaps(v), 2);

    const std::string path = folder + "drums.VIP";
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    // With the original gone, what is checked from here on comes from the file.
    DeleteProjekt(v);
    ProjektInfo* back = LoadProjektFile(path, 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(messages.empty()) << messages.front();
    ASSERT_EQ(h.countDrumMaps(back), 2);
    EXPECT_EQ(h.drumMapNumber(back, 0), 1);
    EXPECT_EQ(h.drumMapName(back, 0), "GM");
    EXPECT_EQ(h.drumMapName(back, 1), "Kit");
    SampleInfo* t2 = HeadOf<SampleInfo>(&back->pi_TrackList);
    ASSERT_NE(t2, nullptr);
    // The track refers to its map by number, so the number read for the track must match the one
    // read for Kit.
    EXPECT_EQ(h.trackDrumMap(t2), h.drumMapNumber(back, 1));
    EXPECT_EQ(FindDrumMap(back, 1)->entries[38]->name, "Snare 1");
    EXPECT_EQ(CreateDrumMap(back)->id, 3);  // ids go on after the highest read
    // Takes the trial map away again, leaving the two maps that were read.
    RemoveDrumMap(back, DrumMapsOf(back).back());

    // A short entry record: its missing settings default, and the message names the file.
    {
        std::string bytes = qortest::ReadWholeFile(plat::os::ToLocalPath(path));
        // The inner search finds the first entry record; starting one byte later gives the second
        // one.
        const size_t at = bytes.find("mdri", bytes.find("mdri") + 1);
        ASSERT_NE(at, std::string::npos);
        // The size follows the four-character name, low byte first. Both 224 and 100 fit in one
        // byte, so changing this byte is enough.
        bytes[at + 4] = 100;  // 224 -> 100 bytes, the rest of the list shifts
        const std::string damaged = plat::os::ToLocalPath(folder + "damaged.VIP");
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before the load below.
        std::ofstream(damaged, std::ios::binary) << bytes;
        ProjektInfo* d = LoadProjektFile(folder + "damaged.VIP", 0, 0, 1, 0);
        ASSERT_NE(d, nullptr);
        // The list was still empty after the intact file was loaded, so this one message belongs
        // to the damaged file.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("damaged.VIP"), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find("drum maps"), std::string::npos) << messages[0];
        EXPECT_GE(h.countDrumMaps(d), 1);
        DeleteProjekt(d);
    }

    // Played through loopback output 0: key 36 leaves as 38 on channel 10 at half velocity.
    CloseAllMidiEngineDevices();
    // One loopback port has to exist before InitMidi and OpenIn look for port 0.
    pm::ConfigurePorts(1, false);
    g_clock = 5000000;
    SetMidiEngineClock([] { return g_clock.load(); });
    GetMidiPlaybackState() = MidiPlaybackState{};
    ASSERT_EQ(InitMidi(), 1);
    ASSERT_EQ(pm::OpenIn(&rec.in, 0, Recorder::Proc, reinterpret_cast<uintptr_t>(&rec)), 0);
    pm::StartIn(rec.in);
    ASSERT_EQ(PrepareMidiPlayback(back, 0), 1);
    SetMidiPlayStart(back, 0);
    ASSERT_EQ(StartMidiClock(back), 1);
    // 44 blocks, the last starting at frame 44032, cover the whole object including the note-off
    // at frame 22050.
    for (int32_t p = 0; p < 44100; p += 1024) PlayMidiBuffer(back, p, 1024);
    // Moves the clock from 5000000 to 6500000 in steps of 1000 and runs the scheduler at each one,
    // so events fall due without waiting in real time.
    for (int i = 0; i < 1500; ++i) {
        g_clock += 1000;
        RunMidiEngineScheduler();
    }
    // The loopback may still be delivering after the last scheduler run; copying earlier could
    // miss the note-off.
    pm::WaitLoopbackIdle(0);
    std::vector<uint32_t> got;
    {
        std::lock_guard<std::mutex> g(rec.m);
        got = rec.got;
    }
    ASSERT_GE(got.size(), 2u);
    // 0x99 is a note-on on channel index 9, followed by key 38 and velocity 50.
    EXPECT_EQ(got[0], 0x99u | 38u << 8 | 50u << 16);
    // The mask keeps status and key, leaving the release velocity out of the comparison.
    EXPECT_EQ(got[1] & 0xFFFF, 0x89u | 38u << 8);
}

// Follows one preview note through its stations: a pending event block, the instrument's queue,
// and at last the plug-in itself, which logs what it receives.
TEST_F(MidiEditorWiringTest, AnInstrumentTracksPreviewReachesTheInstrumentsQueue) {
    auto* logger = new VSTInstrument;
    ASSERT_EQ(logger->Open(plat::os::ToWindowsPath(std::string(QOR_BINARY_DIR) + "/testvst/logger.so")), 0);
    logger->Reset();
    ProjektRequest r = qortest::VirtualProjectRequest("inst.VIP", 1, 44100, 44100, folder.c_str());
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_EQ(InsertPluginSlot(&v->pi_Instruments, logger, -1), 1);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    track->si_MidiSettings[3] = 0xFF;
    track->si_MidiSettings[4] = 1;
    track->si_MixChannel.mc_Volume = 32767;
    MidiEditorAttach(true);
    MidiEditorSession* c = MidiEditorGetSession();
    MidiEditorFillSession(c, v, nullptr, 0, false);
    c->instrumentSlot = 1;
    // Starts from an empty queue, so the counts below come from the previews alone.
    ClearMidiQueue(logger, 0);
    // An instrument not played live hears nothing; a live one gets a block of one event
    // that the driver's switch plays into its queue.
    MidiEditorPreviewNoteOn(c, 60, 0, 0, nullptr, 100);
    EXPECT_EQ(logger->PendingEventBlockCount(), 0);
    logger->flags |= kPlugLive;
    MidiEditorPreviewNoteOn(c, 60, 0, 0, nullptr, 100);
    ASSERT_EQ(logger->PendingEventBlockCount(), 1);
    EXPECT_EQ(logger->queue->mq_List.numEvents, 0);
    logger->PlayEventBlocks(-1);  // the play clock stopped: the block waits
    EXPECT_EQ(logger->queue->mq_List.numEvents, 0);
    logger->PlayEventBlocks(0);
    ASSERT_EQ(logger->queue->mq_List.numEvents, 1);
    // The test plug-in exports its log, four integers per event, and a counter. Both pointers lead
    // into the loaded module and are valid only as long as it stays loaded.
    auto* logged = static_cast<int32_t(*)[4]>(dlsym(logger->module, "QorLoggedEvents"));
    auto* count = static_cast<int32_t*>(dlsym(logger->module, "QorLoggedCount"));
    ASSERT_TRUE(logged && count);
    *count = 0;
    logger->DeliverMidiEvents(reinterpret_cast<vst::Events*>(&logger->queue->mq_List), 256, 256, 0);
    ASSERT_EQ(*count, 1);
    // Note-on on the first channel, with the key and velocity given to the preview call.
    EXPECT_EQ(logged[0][0], 0x90);
    EXPECT_EQ(logged[0][1], 60);
    EXPECT_EQ(logged[0][2], 100);
    // Detaches the session from the project before TearDown deletes it.
    MidiEditorFillSession(c, nullptr, nullptr, 0, false);
}

// The frame window's side, recording what the host functions ask of it.
struct FakeEditorWindow : MidiEditorWindow {
    std::vector<double> positions;
    std::vector<bool> playback;
    int refreshes = 0, resets = 0, dismissed = 0;
    void Refresh(bool reset) override {
        ++refreshes;
        if (reset) ++resets;
    }
    void Dismiss() override { ++dismissed; }
    // Keeps the milliseconds only; the second argument is not recorded.
    void SetPlayPosition(double ms, int32_t) override { positions.push_back(ms); }
    void PlaybackState(bool started) override { playback.push_back(started); }
    void ShowSpan(double, double, bool) override {}
    void PostUpdate() override {}
    void RefreshOutputName() override {}
};
// Lets the factory lambda, which captures nothing, return the window on the test's stack. The test
// owns that window, so Dismiss merely counts.
FakeEditorWindow* g_window = nullptr;

TEST_F(MidiEditorWiringTest, TheProjectsNotificationsReachAnOpenEditor) {
    ProjektRequest r = qortest::VirtualProjectRequest("ed.VIP", 1, 441000, 44100, folder.c_str());
    ProjektInfo* v = CreateProjekt(&r);
    ProjektInfo* m = CreateMidiProject(v, 44100, "m");
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    PlayListEntry* o = CreatePlayListEntry("m", 1, PLE_OBJECT);
    o->ple_Source = m;
    o->ple_StartZeit = 44100;
    // Four passes of a 4410-frame loop, 100 ms each, starting one second into the project.
    o->ple_EndZeit = 44100 + 4 * 4410;
    o->ple_SourceEnd = 4410;
    o->ple_Stretch = 1.0f;
    o->ple_Flags |= PLE_LOOP;
    ple_LoopStart(o) = 0;
    ple_LoopEnd(o) = 4410;
    AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
    FakeEditorWindow window;
    g_window = &window;
    SetMidiEditorWindowFactory([]() -> MidiEditorWindow* { return g_window; });
    OpenMidiEditor(v, o, 0);
    ASSERT_EQ(MidiEditorGetWindow(), &window);
    EXPECT_NE(o->ple_Source, m);  // a private copy of the MIDI data
    // Opening the editor adds one undo step to the project.
    EXPECT_EQ(v->pi_UndoCount, 1);
    NotifyHooks& h = GetNotifyHooks();
    EXPECT_EQ(h.midiEditorGetObject(), o);
    // Every pass of the loop maps onto the same editor positions.
    NotifyPlayPositionSet(v, 44100 + 2205, 1);
    // This is 6615 frames into the object; less one pass of 4410 leaves 2205 frames, or 50 ms, the
    // same as in the first pass.
    NotifyPlayPositionSet(v, 44100 + 4410 + 2205, 1);
    // Frame 0 lies before the object's start at 44100, which the window is told as -1000.
    NotifyPlayPositionSet(v, 0, 1);
    EXPECT_EQ(window.positions, (std::vector<double>{50, 50, -1000}));
    // State 6 reaches the window as started, state 7 as stopped.
    NotifyPlaybackState(v, 6);
    NotifyPlaybackState(v, 7);
    EXPECT_EQ(window.playback, (std::vector<bool>{true, false}));
    // The same object refreshes and keeps the history; an audio object is ignored.
    MidiEditorPushSnapshot(MidiEditorGetSession());
    h.midiEditorSwitchObject(v, o, 0);
    EXPECT_TRUE(MidiEditorCanUndo(MidiEditorGetSession()));
    // A zeroed entry has no MIDI source, so the editor must stay with the object it shows.
    PlayListEntry audio{};
    h.midiEditorSwitchObject(v, &audio, 0);
    EXPECT_EQ(h.midiEditorGetObject(), o);
    // Closing the project closes the editor and commits the visit.
    const int32_t changed = v->pi_Changed;
    h.closeMidiEditor(v);
    EXPECT_EQ(window.dismissed, 1);
    EXPECT_EQ(MidiEditorGetWindow(), nullptr);
    EXPECT_EQ(h.midiEditorGetObject(), nullptr);
    EXPECT_GT(v->pi_Changed, changed);
    // The window is a local of this test, so the factory must not hand it out afterwards.
    SetMidiEditorWindowFactory(nullptr);
}

}  // namespace midieditorwiring_test
