// MIDI input through the program: the controller dialog (command 33749) learning
// controllers and SysEx messages that arrive at a loopback input, and the program
// driven by a control surface: setup 1 of the panel settings active with the stand-in
// panel library, PLAY and its feedback, SHIFT + FUNKTION_2 storing a marker, notes
// recorded into a MIDI take and CC7 written into a controller curve while playing,
// all found again in the saved project.
#include <gtest/gtest.h>

#include <thread>

#include <cstdio>
#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "audio/midi/MidiInput.h"
#include "audio/record/RecordUnits.h"
#include "edit/markers/MarkerLists.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiProject.h"
#include "midi/MidiRecord.h"
#include "midi/PanelBinding.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "plugins/PluginSlots.h"
#include "plugins/VSTPlugin.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;
namespace pm = plat::midi;

namespace {

// Receives what the program sends to a loopback output.
struct SurfaceListener {
    pm::MidiIn* in = nullptr;
    std::vector<uint32_t> got;
    static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        if (msg == pm::kMimData) reinterpret_cast<SurfaceListener*>(inst)->got.push_back(static_cast<uint32_t>(p1));
    }
};

struct MidiInputEndToEnd : AppInstanceFixture {
    // Loopback 0 the surface's input, 1 the keyboard's, 2 the surface's output, 3 the tracks' output.
    pm::MidiOut* surface = nullptr;
    pm::MidiOut* keyboard = nullptr;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::audio::SelectOutputBackend("null:2");
        plat::audio::SelectInputBackend("null:2");
        pm::ConfigurePorts(4, false);
        GetPanelHooks().libraryFolder = [] { return std::string(QOR_BINARY_DIR) + "/standin/ok"; };
    }
    void TearDown() override {
        if (surface) pm::CloseOut(surface);
        if (keyboard) pm::CloseOut(keyboard);
        AppInstanceFixture::TearDown();
        GetPanelHooks() = PanelHooks{};
        pm::ConfigurePorts(0, false);
    }
    void Start(bool panel) {
        if (panel)
            if (std::FILE* f = std::fopen(options.settingsFile.c_str(), "ab")) {
                std::fputs("[Special]\r\nControlPanel_Flags=2\r\nControlPanel_MidiIn_1=0\r\nControlPanel_MidiOut_1=2\r\n", f);
                std::fclose(f);
            }
        ASSERT_TRUE(InitInstance(options));
        ASSERT_EQ(pm::OpenOut(&surface, 0), 0);
        ASSERT_EQ(pm::OpenOut(&keyboard, 1), 0);
    }
    void Send(pm::MidiOut* out, uint32_t device, uint32_t message) {
        pm::SendShort(out, message);
        pm::WaitLoopbackIdle(device);
        h.Pump();
    }
    void SendSysEx(const std::vector<uint8_t>& bytes) {
        pm::SendLong(keyboard, bytes.data(), static_cast<uint32_t>(bytes.size()));
        pm::WaitLoopbackIdle(1);
        h.Pump();
    }
    // A surface key: channel and controller give the action (128 a channel), as the
    // stand-in library reads them.
    void Surface(int32_t action, int32_t value) {
        Send(surface, 0, 0xB0u + static_cast<uint32_t>(action / 128) + (static_cast<uint32_t>(action % 128) << 8) +
                             (static_cast<uint32_t>(value) << 16));
    }
    void Press(pw::HWND dlg, int id) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }
    static int Count(pw::HWND dlg, int id) {
        return static_cast<int>(pw::SendMessage(pw::GetDlgItem(dlg, id), pw::CB_GETCOUNT, 0, 0));
    }
    static int Selected(pw::HWND dlg, int id) {
        return static_cast<int>(pw::SendMessage(pw::GetDlgItem(dlg, id), pw::CB_GETCURSEL, 0, 0));
    }
    SampleInfo* Track(ProjektInfo* pi, int index) {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        for (int i = 0; t && i < index; ++i) t = NextOf(t);
        return t;
    }
};

TEST_F(MidiInputEndToEnd, TheControllerDialogLearnsFromTheInputAndCancelKeepsTheBindings) {
    Start(false);
    ProjektInfo* v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"));
    ASSERT_NE(v, nullptr);
    SampleInfo* t = Track(v, 0);
    t->si_MidiSettings[kTrackMidiIn] = 1;
    t->si_Curves[2].tc_Controller = 7;
    t->si_Curves[2].tc_ControllerSettings[0] = 1;
    t->si_Curves[2].tc_Flags = TC_ON | TC_ACTIVE;
    StoreCurrentTrack(v, 0);
    struct Seen {
        int boundNames = -1, freeNames = -1, numbers = -1;
        int learnedNumber = -1, learnedChannel = -1, restartedNumber = -1;
        std::string pattern;
    } seen;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Press(dlg, 595);  // "Use numbers only"
        seen.boundNames = Count(dlg, 34400);
        seen.freeNames = Count(dlg, 34401);
        seen.numbers = Count(dlg, 34501);
        qortest::Screenshot(h, dlg, "controller-dialog", qortest::ShotCheck::Drawn);
        // Five CC7 on channel 3 learn row 2 (slot 3).
        Press(dlg, 600);
        for (int i = 0; i < 5; ++i) Send(keyboard, 1, 0x4007B2);
        h.Advance(1000);
        seen.learnedNumber = Selected(dlg, 34501);
        seen.learnedChannel = Selected(dlg, 34461);
        // Another controller between restarts the count.
        Press(dlg, 600);
        for (uint32_t m : {0x4007B2u, 0x4007B2u, 0x400AB2u, 0x4007B2u, 0x4007B2u, 0x4007B2u, 0x4007B2u}) Send(keyboard, 1, m);
        h.Advance(1000);
        seen.restartedNumber = Selected(dlg, 34502);
        Send(keyboard, 1, 0x4007B2);
        h.Advance(1000);
        // Five SysEx messages that differ in one byte learn a pattern.
        Press(dlg, 600);
        for (uint8_t v : {0x10, 0x20, 0x30, 0x40, 0x50}) SendSysEx({0xF0, 0x43, 0x10, 0x4C, v, 0xF7});
        h.Advance(1000);
        char text[64] = {};
        const int sel = Selected(dlg, 34403);
        pw::SendMessage(pw::GetDlgItem(dlg, 34403), pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(sel),
                        reinterpret_cast<pw::LPARAM>(text));
        seen.pattern = text;
        Press(dlg, pw::IDCANCEL);
    });
    SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 33749, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(seen.boundNames, 2);  // the empty entry and the bound controller
    EXPECT_EQ(seen.freeNames, 1);
    EXPECT_EQ(seen.numbers, 129);
    EXPECT_EQ(seen.learnedNumber, 8);   // controller 7
    EXPECT_EQ(seen.learnedChannel, 2);  // channel 3
    EXPECT_EQ(seen.restartedNumber, 0);  // four in a row after the restart: not yet
    EXPECT_EQ(seen.pattern, "43104Cxx");
    // Cancel: the track's slots are as before.
    EXPECT_EQ(t->si_Curves[2].tc_Controller, 7);
    for (int s = 3; s <= 5; ++s) EXPECT_FALSE(SlotIsBound(t->si_Curves[s])) << s;

    // Learned and OK: the slot takes controller 7 on channel 3.
    h.AnswerModalWith([&](pw::HWND dlg) {
        Press(dlg, 600);
        for (int i = 0; i < 5; ++i) Send(keyboard, 1, 0x4007B2);
        h.Advance(1000);
        Press(dlg, pw::IDOK);
    });
    SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 33749, 0);
    h.Pump();
    EXPECT_EQ(t->si_Curves[3].tc_Controller, 7);

    // An option out of its range gets the range message and the dialog stays open.
    bool stayed = false;
    std::string message;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Press(dlg, 958);
        pw::SetWindowText(pw::GetDlgItem(dlg, 639), "5000");
        Press(dlg, pw::IDOK);
        stayed = pw::IsWindow(dlg) && pw::IsWindowVisible(dlg);
        Press(dlg, pw::IDCANCEL);
    });
    h.AnswerModalWith([&](pw::HWND box) {
        message = h.Modals().empty() ? "" : h.Modals().back().text;
        (void)box;
        h.Key(pw::VK_RETURN);
    });
    SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 33749, 0);
    h.Pump();
    EXPECT_TRUE(stayed);
    EXPECT_NE(message.find("3000"), std::string::npos) << message;
    EXPECT_EQ(GetEngineSettings().VisualizerTimeOutMuteSendingMillis, 1000);
    EXPECT_EQ(t->si_Curves[3].tc_ControllerSettings[0], 3);
    EXPECT_TRUE(t->si_Curves[3].tc_Flags & TC_ACTIVE);
}

// An effect of three named parameters for the controller dialog's plug-in list.
class ControllerDialogThreeParamFx : public VSTFX {
public:
    int32_t GetNumParams() override { return 3; }
    const char* GetName() override { return "Tri"; }
    void GetParamName(int32_t index, char* text) override {
        static const char* const kNames[] = {"Gain", "Tone", "Mix"};
        std::snprintf(text, 32, "%s", index >= 0 && index < 3 ? kNames[index] : "");
    }
    bool CanBeAutomated(int32_t index) override { return index != 1; }
};

// The "VST Plugin:" list offers the track's effect; choosing it fills the free rows'
// name lists with its parameters (" (A)" marks the automatable ones), and OK binds the
// row to the chosen parameter.
TEST_F(MidiInputEndToEnd, TheControllerDialogBindsARowToAnEffectParameter) {
    Start(false);
    ProjektInfo* v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"));
    ASSERT_NE(v, nullptr);
    SampleInfo* t = Track(v, 0);
    ASSERT_EQ(InsertPluginSlot(&t->si_Plugins, new ControllerDialogThreeParamFx, -1), 1);
    StoreCurrentTrack(v, 0);
    std::vector<std::string> plugins, names;
    bool listEnabled = false;
    const auto texts = [](pw::HWND combo) {
        std::vector<std::string> out;
        for (int i = 0; i < static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0)); ++i) {
            char text[96] = {};
            pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    };
    const auto choose = [](pw::HWND dlg, int id, int index) {
        pw::SendDlgItemMessage(dlg, id, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
    };
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        h.AnswerModalWith([&](pw::HWND dlg) {
            plugins = texts(pw::GetDlgItem(dlg, 34416));
            listEnabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 34416));
            choose(dlg, 34416, 1);
            names = texts(pw::GetDlgItem(dlg, 34401));
            choose(dlg, 34401, 3);  // "Fx1/03: Mix (A)" on the second row
            Press(dlg, ok ? pw::IDOK : pw::IDCANCEL);
        });
        SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 33749, 0);
        h.Pump();
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(plugins, (std::vector<std::string>{"None", "Fx1: Tri"}));
        EXPECT_TRUE(listEnabled);
        EXPECT_EQ(names, (std::vector<std::string>{"", "Fx1/01: Gain (A)", "Fx1/02: Tone", "Fx1/03: Mix (A)"}));
        const TrackCurve& slot = t->si_Curves[3];
        EXPECT_EQ(SlotPluginTarget(slot), ok ? 1 : 0);
        EXPECT_EQ(SlotParameter(slot), ok ? 2 : 0);
        EXPECT_EQ((slot.tc_Flags & (TC_ON | TC_ACTIVE)) == (TC_ON | TC_ACTIVE), ok);
        for (int s : {2, 4, 5}) EXPECT_EQ(SlotPluginTarget(t->si_Curves[s]), 0) << s;
    }
}

// The track plays an instrument: the "VST Plugin:" list ends with "VSTi: <name>"; a row
// bound to one of its parameters is stored with the instrument target -1, and the next
// opening shows that row bound to the instrument's parameter again.
TEST_F(MidiInputEndToEnd, AControllerRowBoundToTheTracksInstrumentKeepsItAcrossOpenings) {
    Start(false);
    ProjektInfo* v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"));
    ASSERT_NE(v, nullptr);
    SampleInfo* t = Track(v, 0);
    ASSERT_EQ(InsertPluginSlot(&v->pi_Instruments, new ControllerDialogThreeParamFx, -1), 1);
    t->si_MidiSettings[4] = 1;  // the track plays instrument slot 1
    StoreCurrentTrack(v, 0);
    const auto text = [](pw::HWND combo, int index) {
        char out[96] = {};
        if (index >= 0)
            pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(index), reinterpret_cast<pw::LPARAM>(out));
        return std::string(out);
    };
    const auto choose = [](pw::HWND dlg, int id, int index) {
        pw::SendDlgItemMessage(dlg, id, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
    };
    std::string last, chosen;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND list = pw::GetDlgItem(dlg, 34416);
        const int n = static_cast<int>(pw::SendMessage(list, pw::CB_GETCOUNT, 0, 0));
        last = text(list, n - 1);
        choose(dlg, 34416, n - 1);
        choose(dlg, 34401, 3);
        chosen = text(pw::GetDlgItem(dlg, 34401), 3);
        Press(dlg, pw::IDOK);
    });
    SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 33749, 0);
    h.Pump();
    EXPECT_EQ(last, "VSTi: Tri");
    EXPECT_EQ(chosen, "VSTi/03: Mix (A)");
    const TrackCurve& slot = t->si_Curves[3];
    EXPECT_EQ(SlotPluginTarget(slot), -1);
    EXPECT_EQ(SlotParameter(slot), 2);
    // Opened again and cancelled: the row shows the instrument's parameter, nothing changes.
    std::string shown;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND names = pw::GetDlgItem(dlg, 34401);
        shown = text(names, static_cast<int>(pw::SendMessage(names, pw::CB_GETCURSEL, 0, 0)));
        Press(dlg, pw::IDCANCEL);
    });
    SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, 33749, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(shown, "VSTi/03: Mix (A)");
    EXPECT_EQ(SlotPluginTarget(slot), -1);
    EXPECT_EQ(SlotParameter(slot), 2);
}

// A MIDI job the engine refuses is told in a message box naming the overload, under an
// empty title; from the playback thread the box is handed to the main window and keeps
// its empty title there.
TEST_F(MidiInputEndToEnd, ARefusedMidiJobShowsTheOverloadBox) {
    Start(false);
    for (const bool fromWorker : {false, true}) {
        SCOPED_TRACE(fromWorker ? "sent from another thread" : "sent on the main thread");
        const size_t before = h.Modals().size();
        std::string text, title = "unset";
        h.AnswerModalWith([&](pw::HWND) {
            text = h.Modals().empty() ? "" : h.Modals().back().text;
            title = h.Modals().empty() ? "unset" : h.Modals().back().title;
            h.Key(pw::VK_RETURN);
        });
        ASSERT_TRUE(GetMidiPlaybackHooks().reportOverload);
        if (fromWorker) {
            std::thread worker([] { GetMidiPlaybackHooks().reportOverload(1); });
            worker.join();
        } else {
            GetMidiPlaybackHooks().reportOverload(1);
        }
        h.Pump();
        EXPECT_EQ(h.Modals().size(), before + 1);
        EXPECT_EQ(text, "MidiEngine overload !\nToo much MidiJobs.");
        EXPECT_EQ(title, "");
        EXPECT_EQ(h.UnansweredModals(), 0);
    }
}

TEST_F(MidiInputEndToEnd, AControlSurfaceAndAKeyboardDriveTheProgram) {
    Start(true);
    ASSERT_TRUE(IsControlPanelBound());
    ASSERT_TRUE(IsControlPanelActive());
    ProjektInfo* v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"));
    ASSERT_NE(v, nullptr);
    SurfaceListener fb;
    ASSERT_EQ(pm::OpenIn(&fb.in, 2, SurfaceListener::Proc, reinterpret_cast<uintptr_t>(&fb)), 0);
    pm::StartIn(fb.in);
    for (int i = 0; i < 2; ++i) Track(v, i)->si_MidiSettings[kTrackMidiOut] = 3;

    // PLAY starts playback; the surface's PLAY light comes on.
    Surface(251, 127);
    EXPECT_NE(PlaybackActive, 0);
    pm::WaitLoopbackIdle(2);
    ASSERT_FALSE(fb.got.empty());
    EXPECT_EQ(fb.got.back(), 0x7F7BB1u);
    Surface(251, 0);
    // STOP.
    Surface(252, 127);
    Surface(252, 0);
    EXPECT_EQ(PlaybackActive, 0);

    // SHIFT + FUNKTION_2 stores marker 2 at the cursor.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 30000;
    Surface(146, 127);
    Surface(272, 127);
    Surface(272, 0);
    Surface(146, 0);
    MarkerListEntry* m2 = FindNumberedCursor(v, 2, 0);
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m2->mle_Start, 30000);

    // REC with track 1 armed for MIDI: notes from the keyboard make the take.
    SampleInfo* armed = Track(v, 1);
    armed->si_TrackFlags |= TF_MIDI_RECORD;
    armed->si_MidiSettings[kTrackMidiIn] = 1;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 44100;
    Surface(255, 127);
    ASSERT_NE(Recording.load(), 0);
    h.Advance(300);
    Send(keyboard, 1, 0x643C90);
    h.Advance(200);
    Send(keyboard, 1, 0x003C80);
    h.Advance(300);
    Surface(252, 127);
    Surface(252, 0);
    EXPECT_EQ(Recording.load(), 0);
    armed->si_TrackFlags &= ~TF_MIDI_RECORD;

    // Track 0 records controllers: CC7 while playing writes its curve.
    SampleInfo* ctl = Track(v, 0);
    ctl->si_MidiSettings[kTrackMidiIn] = 1;
    ctl->si_MidiSettings[kTrackMidiFlags] |= TMF_CONTROLLERS;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    Surface(251, 127);
    ASSERT_NE(PlaybackActive, 0);
    for (uint32_t value : {20u, 60u, 100u}) {
        Send(keyboard, 1, 0xB0u | (7u << 8) | (value << 16));
        h.Advance(150);
    }
    Surface(252, 127);
    Surface(252, 0);
    EXPECT_EQ(PlaybackActive, 0);
    // The play ran to the project's end before the STOP: the controller recording
    // ended with it and no longer takes the input.
    EXPECT_EQ(GetMidiRecorder().kinds & 2, 0);

    // The saved project holds the marker, the take and the curve.
    const std::string saved = plat::os::ToWindowsPath(dir.File("saved.VIP"));
    ASSERT_NE(SaveProjektFile(v, saved, 1, 0), nullptr);
    ProjektInfo* back = LoadProjektFile(saved, 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(FindNumberedCursor(back, 2, 0), nullptr);
    PlayListEntry* take = nullptr;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&Track(back, 1)->si_ObjectList); o; o = NextOf(o))
        if (o->ple_Name && std::string(o->ple_Name) == "MidiTake1") take = o;
    ASSERT_NE(take, nullptr);
    ASSERT_NE(take->ple_Source, nullptr);
    std::vector<uint32_t> notes;
    for (int32_t i = 0; i < MidiEventCount(take->ple_Source); ++i) {
        const MidiEvent& e = MidiEventsOf(take->ple_Source)[i];
        notes.push_back(static_cast<uint32_t>(e.me_Status | (e.me_Data1 << 8) | (e.me_Data2 << 16)));
    }
    const std::vector<uint32_t> want = {0x643C90, 0x003C80};
    EXPECT_EQ(notes, want);
    int32_t slot = -1;
    for (int32_t s = 2; s <= 17 && slot < 0; ++s)
        if (SlotHasController(Track(back, 0)->si_Curves[s]) && Track(back, 0)->si_Curves[s].tc_Controller == 7) slot = s;
    ASSERT_GE(slot, 0);
    EXPECT_GE(Track(back, 0)->si_Curves[slot].tc_PointCount, 2);
    pm::CloseIn(fb.in);
}

}  // namespace

namespace {

// MIDI thru through the main thread (the default): what arrives at the keyboard's input
// leaves at the routed output once the main frame has handled it, not before.
TEST_F(MidiInputEndToEnd, IndirectThruLeavesThroughTheMainFrame) {
    Start(false);
    ASSERT_EQ(GetMidiLayerServices().IndirectMidiThru.load(), 1);
    SurfaceListener out;
    ASSERT_EQ(pm::OpenIn(&out.in, 3, SurfaceListener::Proc, reinterpret_cast<uintptr_t>(&out)), 0);
    pm::StartIn(out.in);
    ASSERT_EQ(OpenMidiThruRoute(1, 3, 0x10000, 16, 0, 0, 0xFFFF, nullptr), 0);
    pm::SendShort(keyboard, 0x643C90);
    pm::WaitLoopbackIdle(1);
    pm::WaitLoopbackIdle(3);
    EXPECT_TRUE(out.got.empty());
    h.Pump();
    pm::WaitLoopbackIdle(3);
    EXPECT_EQ(out.got, (std::vector<uint32_t>{0x643C90}));
    CloseMidiThruRoute(-1, -1);
    pm::CloseIn(out.in);
}

}  // namespace
