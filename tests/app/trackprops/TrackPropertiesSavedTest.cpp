// Every value the track properties dialog sets survives saving and reopening: the
// dialog is opened from the track head, each control is used as a user does (typed
// fields lose the focus, lists are chosen, boxes and radios are clicked), OK; File >
// Save; the project file read back holds what was typed and chosen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "app/SongWindowFixture.h"
#include "app/options/SystemOptions.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/tracks/TrackInfo.h"
#include "app/tracks/TrackMidiSide.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/project/LoadSave.h"
#include "audio/devices/OutputDevices.h"
#include "view/heads/HeadClicks.h"
#include "midi/ControllerCurves.h"
#include "engine/EngineSettings.h"
#include "engine/signal/Surround.h"
#include "mixer/surround/SurroundPanner.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/TrackStateBits.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

// props.VIP: four mono tracks, each with one object of a sine.
std::string BuildTrackPropertiesVip(const qortest::ScratchDir& dir) {
    const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "a.wav", 44100, 1, "440", "0.4"));
    ProjektInfo* wa = OpenWaveProjectFile(a, 32, a.c_str(), 0);
    EXPECT_NE(wa, nullptr);
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("props.VIP", 4, 441000, 44100, folder.c_str());
    r.pr_VisibleTracks = 4;
    ProjektInfo* v = CreateProjekt(&r);
    EXPECT_NE(v, nullptr);
    if (!v || !wa) return {};
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        qortest::AddFixtureObject(t, wa, 0, 44100, 0);
    const std::string path = folder + "props.VIP";
    EXPECT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    DeleteProjekt(v);
    return path;
}

struct TrackPropertiesSavedTest : SongWindowFixture {
    void SetUp() override {
        plat::midi::ConfigurePorts(2, false);
        AppInstanceFixture::SetUp();
        plat::audio::SelectOutputBackend("null:2");
        plat::audio::SelectInputBackend("null:3");
        ASSERT_TRUE(InitInstance(options));
        GetSettings().TrackinfoDlgMode = kTrackInfoAll;
        GetSettings().MidiDisable = 0;
        v = qortest::OpenFromFileMenu(h, BuildTrackPropertiesVip(dir), true);
        ASSERT_NE(v, nullptr);
        UpdateProjectWindow(v, 0);
        h.Pump();
    }
    void TearDown() override {
        SongWindowFixture::TearDown();
        plat::midi::ConfigurePorts(0, false);
    }
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    static void Choose(HWND dlg, int id, int index) {
        SendDlgItemMessage(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
    static void Type(HWND dlg, int id, const char* text, uint16_t killFocus) {
        SetDlgItemText(dlg, id, text);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, killFocus), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
    void OpenFromHead(int i, std::function<void(HWND)> inside) {
        h.AnswerModalWith(inside);
        const HeadControl c = TrackHeadControls(TrackAt(v, i))[kHeadTrackInfo];
        ASSERT_GT(c.height, 0);
        EXPECT_EQ(TrackHeadButtonDown(v, c.x + c.width / 2, c.y + c.height / 2, HK_LBUTTON), 1);
        h.Pump();
        EXPECT_EQ(h.UnansweredModals(), 0);
    }
};

TEST_F(TrackPropertiesSavedTest, EveryValueOfTheDialogIsKeptBySavingAndReopening) {
    SampleInfo* t = TrackAt(v, 0);
    t->si_Channels = 2;  // a stereo track: its record list offers single channels
    OpenFromHead(0, [&](HWND dlg) {
        SetDlgItemText(dlg, 1000, "Lead Vocal");
        Press(dlg, 1001);                          // linked tracks
        Press(dlg, 1002);                          // two-channel surround
        Choose(dlg, 1010, 1);                      // output 2
        Press(dlg, 1015);                          // mono record mode
        Choose(dlg, 1013, 2 * 1 + 1);              // the right channel of input 2
        Type(dlg, 1020, "vocal take.wav", EN_KILLFOCUS);
        Press(dlg, 1005);                          // record only to RAM
        Press(dlg, 1026);                          // records MIDI
        Choose(dlg, kMidiPlayDevice, 1);
        Choose(dlg, kMidiRecordDevice, 1);
        Choose(dlg, kMidiInChannel, 3);            // channel 3 only
        h.AnswerModalWith([&](HWND ask) {
            SetDlgItemText(ask, 305, "60");
            Press(ask, IDOK);
        });
        Choose(dlg, kMidiInChannel, 17);           // split at C3
        Type(dlg, kMidiOutChannel, "5", CBN_KILLFOCUS);
        Type(dlg, kMidiTranspose, "-7", EN_KILLFOCUS);
        Type(dlg, kMidiProgram, "5", CBN_KILLFOCUS);
        Type(dlg, kMidiBankHigh, "64", EN_KILLFOCUS);
        Type(dlg, kMidiBankLow, "3", EN_KILLFOCUS);
        Press(dlg, kMidiThru);
        Press(dlg, kMidiControllers);
        Press(dlg, IDOK);
    });
    Command(57603);  // File > Save
    ProjektInfo* back = LoadProjektFile(plat::os::ToWindowsPath(dir.File("props.VIP")), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    SampleInfo* b = HeadOf<SampleInfo>(&back->pi_TrackList);
    ASSERT_NE(b, nullptr);

    // What the user typed and chose, as the track keeps it.
    struct Expected {
        const char* what;
        int64_t value, saved;
    };
    const Expected values[] = {
        {"linked", TS_LINKED, b->si_TrackFlags & TS_LINKED},
        {"neighbour the user did not link", 0, NextOf(b)->si_TrackFlags & TS_LINKED},
        {"surround", 0x10000, b->si_TrackFlags & 0x10000u},
        {"RAM only", 0x20000000, b->si_TrackFlags & 0x20000000u},
        {"output", 1, b->si_OutputDevice},
        {"record input", 1, b->si_InputDevice},
        {"record mode (right)", 2, b->si_InputMode},
        {"MIDI out device", 1, b->si_MidiSettings[kTrackMidiOut]},
        {"MIDI in device", 1, b->si_MidiSettings[kTrackMidiIn]},
        {"records MIDI", 1, b->si_MidiSettings[kTrackMidiRecordMode] != 0},
        {"out channel 5", 4, b->si_MidiSettings[kTrackMidiOutChannel]},
        {"thru and controllers", TMF_THRU | TMF_CONTROLLERS, b->si_MidiSettings[kTrackMidiFlags]},
        {"transpose", -7, b->si_MidiSettings[kTrackTranspose]},
        {"key split", 60, b->si_MidiSettings[kTrackKeySplit]},
        {"input channels", 1 << 2, b->si_MidiSettings[kTrackInputChannelMask]},
        {"program 5", 4, TrackMidiProgram(b)},
        {"bank high", 64, TrackMidiBank(b, true)},
        {"bank low", 3, TrackMidiBank(b, false)},
    };
    for (const Expected& e : values) EXPECT_EQ(e.saved, e.value) << e.what;
    EXPECT_STREQ(b->si_TrackName, "Lead Vocal");
    EXPECT_STREQ(b->si_RecordFileName, "vocal take.RAP");
    DeleteProjekt(back);
}


// The record modes of a stereo track, the record folder and the dialog's global
// recording options: each case chooses one mode and one state of the options; the
// project saved and read back holds the mode and the folder, and the program's
// options hold what was ticked.
struct RecordCase {
    int modeButton;
    int32_t mode;
    const char* folder;
    bool on;  // play back while recording, 32-bit float, hardware monitoring
};
struct TrackPropertiesRecordTest : TrackPropertiesSavedTest, ::testing::WithParamInterface<RecordCase> {};

TEST_P(TrackPropertiesRecordTest, RecordModeFolderAndRecordingOptionsAreKept) {
    const RecordCase& c = GetParam();
    SampleInfo* t = TrackAt(v, 0);
    t->si_Channels = 2;
    // The options start the other way round from what the case ticks.
    SetOptionFlag(1, 0x200u | 0x1000000u, !c.on);
    SetOptionFlag(2, 0x4u, !c.on);
    OpenFromHead(0, [&](HWND dlg) {
        Press(dlg, c.modeButton);
        Type(dlg, 1022, c.folder, EN_KILLFOCUS);
        Press(dlg, 1006);
        Press(dlg, c.on ? 1008 : 1007);
        Press(dlg, 1009);
        Press(dlg, IDOK);
    });
    // The settings word the program saves, and the one recording reads.
    EXPECT_EQ((OptionFlags(1) & 0x200u) != 0, c.on) << "play back while recording";
    EXPECT_EQ((OptionFlags(1) & 0x1000000u) != 0, c.on) << "32-bit float recording";
    EXPECT_EQ((GetEngineSettings().Flags & 0x1000000u) != 0, c.on) << "32-bit float recording, engine";
    EXPECT_EQ((OptionFlags(2) & 0x4u) != 0, c.on) << "hardware monitoring";
    Command(57603);  // File > Save
    ProjektInfo* back = LoadProjektFile(plat::os::ToWindowsPath(dir.File("props.VIP")), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    SampleInfo* b = HeadOf<SampleInfo>(&back->pi_TrackList);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->si_InputMode, c.mode);
    std::string folder = c.folder;
    if (folder.back() != '\\') folder += '\\';
    EXPECT_STREQ(GetFileKindFolder(43, back, nullptr), folder.c_str());
    DeleteProjekt(back);
}

// A record folder typed and then cancelled: the project's record folder is the one
// it had before the dialog.
TEST_F(TrackPropertiesSavedTest, CancelPutsTheRecordFolderBack) {
    const std::string before = GetFileKindFolder(43, v, nullptr);
    OpenFromHead(0, [&](HWND dlg) {
        Type(dlg, 1022, "C:\\Elsewhere", EN_KILLFOCUS);
        EXPECT_STREQ(GetFileKindFolder(43, v, nullptr), "C:\\Elsewhere\\");
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(GetFileKindFolder(43, v, nullptr), before);
}

INSTANTIATE_TEST_SUITE_P(Modes, TrackPropertiesRecordTest,
                         ::testing::Values(RecordCase{1016, 4, "C:\\Takes\\Stereo", true},  // "&Stereo"
                                           RecordCase{1017, 8, "C:\\Takes\\Mix\\", false},  // "M&ono (Mix)"
                                           RecordCase{1015, 1, "C:\\Takes\\Mono", true}));  // "&Mono", left

// Two-channel surround switched on in the dialog: the track's open panner (laid out
// for a plain stereo track) closes, the track's two-channel surround filter starts
// again from its default bands (-20 dB at 10, 7000, 10000 and 14000 Hz) designed at
// the project's rate, the mixer EQ stays as the user set it, and the project counts
// a two-channel surround track; off again clears it.
TEST_F(TrackPropertiesSavedTest, TwoChannelSurroundClosesTheOpenPannerAndStartsItsFilterAtItsDefaults) {
    SampleInfo* t = TrackAt(v, 0);
    t->si_Channels = 2;
    const float shelf = 6.0f, freq = 333.0f;
    std::memcpy(&t->si_MixChannel.mc_Eq[0].eb_Words[0], &shelf, 4);
    std::memcpy(&t->si_MixChannel.mc_Eq[0].eb_Words[1], &freq, 4);
    const EqBandWords userEq = t->si_MixChannel.mc_Eq[0];
    SurroundPanInfo& sp = t->si_MixChannel.mc_SurroundPan;
    for (int b = 0; b < 4; ++b) sp.EqBand[b][0] = 3.0f;
    SetCurrentTrack(v, 0, 0, 0);
    Command(33536);  // the track's panner
    h.Pump();
    ASSERT_NE(PannerOf(GetTrackSurroundPan(t)), nullptr);
    OpenFromHead(0, [&](HWND dlg) {
        Press(dlg, 1002);
        Press(dlg, IDOK);
    });
    h.Pump();
    EXPECT_EQ(PannerOf(GetTrackSurroundPan(t)), nullptr);
    EXPECT_NE(t->si_TrackFlags & kTrackTwoChannelSurround, 0u);
    EXPECT_NE(v->pi_Flags2 & kProjectTwoChannelSurround, 0u);
    EXPECT_EQ(std::memcmp(&userEq, &t->si_MixChannel.mc_Eq[0], sizeof userEq), 0) << "the mixer EQ is the user's";
    const float defaults[4][3] = {{-20, 10, 0.1f}, {-20, 7000, 3}, {-20, 10000, 0.3f}, {-20, 14000, 0.3f}};
    const double fs = v->pi_SampleRate > 0 ? v->pi_SampleRate : 44100;
    for (int b = 0; b < 4; ++b) {
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(sp.EqBand[b][k], defaults[b][k]) << b << " " << k;
        // Both channels' records hold the peak design: D = -cos(2 pi f / fs).
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(sp.EqStage[b][c][1], -std::cos(6.28318 * defaults[b][1] / fs), 1e-5) << b << " " << c;
    }
    OpenFromHead(0, [&](HWND dlg) {
        Press(dlg, 1002);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(t->si_TrackFlags & kTrackTwoChannelSurround, 0u);
    EXPECT_EQ(v->pi_Flags2 & kProjectTwoChannelSurround, 0u);

    // With a pan curve the track's surround pan path goes on with two-channel surround;
    // switched off, the path stays only while the track is routed to a surround bus.
    SampleInfo* bus = TrackAt(v, 3);
    bus->si_BusFlags |= ROUTE_BUS;
    bus->si_ChannelCount = 6;  // a bus with extra channels: the surround bus
    t->si_TrackFlags |= TS_PANCURVE;
    for (bool routed : {false, true}) {
        t->si_BusFlags = routed ? (t->si_BusFlags | ROUTE_TO_BUS) : (t->si_BusFlags & ~ROUTE_TO_BUS);
        t->si_OutputTarget = routed ? 3 : 0;
        OpenFromHead(0, [&](HWND dlg) {
            Press(dlg, 1002);
            Press(dlg, IDOK);
        });
        EXPECT_NE(t->si_TrackFlags & 0x40000000u, 0u) << routed;
        OpenFromHead(0, [&](HWND dlg) {
            Press(dlg, 1002);
            Press(dlg, IDOK);
        });
        EXPECT_EQ((t->si_TrackFlags & 0x40000000u) != 0, routed) << routed;
    }
}

}  // namespace
