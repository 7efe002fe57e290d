// The control-surface panel library as the program runs it: loaded from beside the
// program at start-up with setup A active on loopback ports and a profile of its own,
// a learned PLAY key starting playback and its light coming back out of the output,
// and the program's fader and mute values reaching the surface as its own messages.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "midi/PanelBinding.h"
#include "midi/RemoteControl.h"
#include "platform/audio/WaveDevice.h"
#include "platform/gfx/Objects.h"
#include "platform/midi/Midi.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/Dialog.h"

namespace pm = plat::midi;
namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

struct SurfaceOutput {
    pm::MidiIn* in = nullptr;
    std::vector<uint32_t> got;
    static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        if (msg == pm::kMimData) reinterpret_cast<SurfaceOutput*>(inst)->got.push_back(static_cast<uint32_t>(p1));
    }
};

struct ControlPanelEndToEnd : AppInstanceFixture {
    pm::MidiOut* surface = nullptr;
    SurfaceOutput fb;
    std::string folder;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::audio::SelectOutputBackend("null:2");
        plat::audio::SelectInputBackend("null:2");
        // Loopback 0 the surface's keys, 1 its lights and faders.
        pm::ConfigurePorts(2, false);
        // The program's folder as the library sees it: the library and its profiles.
        folder = dir.Path() + "/program/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((folder + "Controlpanels").c_str(), 0755), 0);
        const std::string lib = std::string(QOR_BINARY_DIR) + "/" + kControlPanelLibrary;
        ASSERT_EQ(::symlink(lib.c_str(), (folder + kControlPanelLibrary).c_str()), 0);
        GetPanelHooks().libraryFolder = [this] { return folder; };
    }
    void TearDown() override {
        if (fb.in) {
            pm::StopIn(fb.in);
            pm::CloseIn(fb.in);
        }
        if (surface) pm::CloseOut(surface);
        AppInstanceFixture::TearDown();
        GetPanelHooks() = PanelHooks{};
        pm::ConfigurePorts(0, false);
    }
    void Start(const char* profile) {
        if (std::FILE* f = std::fopen((folder + "Controlpanels/Fixture.cps").c_str(), "wb")) {
            std::fputs(profile, f);
            std::fclose(f);
        }
        if (std::FILE* f = std::fopen(options.settingsFile.c_str(), "ab")) {
            std::fputs("[Special]\r\nControlPanel_Flags=2\r\nControlPanel_MidiIn_1=0\r\nControlPanel_MidiOut_1=1\r\n"
                       "ControlPanel_SetupName1=Fixture\r\n",
                       f);
            std::fclose(f);
        }
        ASSERT_TRUE(InitInstance(options));
        ASSERT_EQ(pm::OpenOut(&surface, 0), 0);
        ASSERT_EQ(pm::OpenIn(&fb.in, 1, SurfaceOutput::Proc, reinterpret_cast<uintptr_t>(&fb)), 0);
        pm::StartIn(fb.in);
    }
    // A message from the surface, then two of the library's 20 ms ticks.
    void Send(uint32_t message) {
        pm::SendShort(surface, message);
        pm::WaitLoopbackIdle(0);
        h.Pump();
        Tick();
    }
    void Tick() {
        h.Advance(50);
        h.Pump();
        pm::WaitLoopbackIdle(1);
    }
};

TEST_F(ControlPanelEndToEnd, ALearnedPlayKeyStartsPlaybackAndLightsItsLed) {
    Start("[MidiConfig]\r\nPLAY=007f5e90\r\nSTOP=007f5d90\r\n[Option]\r\nTrackcount=8\r\nMidiOutMode=2\r\n");
    ASSERT_TRUE(IsControlPanelBound());
    ASSERT_TRUE(IsControlPanelActive());
    ProjektInfo* v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"));
    ASSERT_NE(v, nullptr);
    Tick();
    fb.got.clear();

    Send(0x7F5E90);  // PLAY pressed
    EXPECT_NE(PlaybackActive, 0);
    Send(0x005E90);  // and released
    Tick();
    // The program reports PLAY on: the learned note with full velocity, on output 0.
    ASSERT_FALSE(fb.got.empty());
    EXPECT_NE(std::find(fb.got.begin(), fb.got.end(), 0x7F5E90u), fb.got.end());

    fb.got.clear();
    Send(0x7F5D90);  // STOP
    Send(0x005D90);
    EXPECT_EQ(PlaybackActive, 0);
    Tick();
    // PLAY's light goes off.
    EXPECT_NE(std::find(fb.got.begin(), fb.got.end(), 0x005E90u), fb.got.end());
}

// The setup dialog from the MIDI options' "Hardware Controller Setup ..." button:
// Learn from the controller's input (a note, a 14-bit pair, SysEx), Save Setup As,
// Apply and OK: the program re-initialises the library, which reads the saved profile,
// and the learned note then starts playback.
TEST_F(ControlPanelEndToEnd, TheSetupDialogLearnsSavesAndAppliesThroughTheProgram) {
    Start("[MidiConfig]\r\nSTOP=007f5d90\r\n[Option]\r\nMidiOutMode=2\r\n");
    ASSERT_TRUE(IsControlPanelBound());
    ProjektInfo* v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"));
    ASSERT_NE(v, nullptr);
    std::string caption, stored, stored14, monitor, monitor14, inTrackAfterCount, saveButton;
    std::vector<bool> inTrackOpen;
    std::vector<std::string> settled;
    std::string countShown;
    bool offsetOpen = false, inTrackSpinOpen = true;
    std::vector<std::string> spun;
    std::vector<bool> offsetSpinOpen;
    std::vector<pg::COLORREF> colours;
    bool applyReset = false;
    auto choose = [&](pw::HWND dlg, int id, const char* text) {
        const intptr_t at = pw::SendDlgItemMessage(dlg, id, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                                   reinterpret_cast<pw::LPARAM>(text));
        ASSERT_GE(at, 0) << text;
        pw::SendDlgItemMessage(dlg, id, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(at), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
        h.Pump();
    };
    auto press = [&](pw::HWND dlg, int id) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    };
    // A message from the controller; the monitor shows it at the library's next tick.
    auto input = [&](uint32_t message) {
        pm::SendShort(surface, message);
        pm::WaitLoopbackIdle(0);
        h.Advance(40);
        h.Pump();
    };
    h.AnswerModalWith([&](pw::HWND options) {
        press(options, 3);  // "Hardware Controller Setup ..."
        press(options, pw::IDOK);
    });
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        h.Paint();
        // Grey dialog, the "Options" caption on dark grey, edit fields on the window colour.
        pw::RECT client{};
        pw::GetClientRect(dlg, &client);
        colours.push_back(h.Pixel(dlg, 1, client.bottom - 2));
        colours.push_back(h.Pixel(pw::GetDlgItem(dlg, 1223), 1, 1));
        colours.push_back(h.Pixel(pw::GetDlgItem(dlg, 1227), 3, 3));
        qortest::Screenshot(h, dlg, "panel-setup-131", qortest::ShotCheck::None);
        // A note-on at velocity 100 learned for PLAY.
        choose(dlg, 1182, "Play");
        input(0x643C90);
        press(dlg, 1186);
        stored = pw::GetDlgItemString(dlg, 1183);
        // A 14-bit fader: two control changes, masks 7f and 00 (the advanced part).
        press(dlg, 1240);
        press(dlg, 1234);
        choose(dlg, 1182, "TrackVolumeFader");
        input(0x1007B0);
        input(0x0527B0);
        h.Paint();
        qortest::Screenshot(h, dlg, "panel-setup-131-advanced", qortest::ShotCheck::None);
        monitor = pw::GetDlgItemString(dlg, 1155) + " " + pw::GetDlgItemString(dlg, 1156) + " " +
                  pw::GetDlgItemString(dlg, 1157);
        monitor14 = pw::GetDlgItemString(dlg, 1235) + " " + pw::GetDlgItemString(dlg, 1236) + " " +
                    pw::GetDlgItemString(dlg, 1237);
        pw::SetDlgItemText(dlg, 1230, "7f");
        pw::SetDlgItemText(dlg, 1231, "00");
        press(dlg, 1186);
        stored14 = pw::GetDlgItemString(dlg, 1183);
        press(dlg, 1234);
        // SysEx: five equal messages teach Record nothing; five that differ in their
        // sixth byte teach Stop.
        auto sysex = [&](uint8_t sixth) {
            const uint8_t m[] = {0xF0, 0x00, 0x01, 0x20, 0x10, sixth, 0xF7};
            pm::SendLong(surface, m, sizeof m);
            pm::WaitLoopbackIdle(0);
        };
        choose(dlg, 1182, "Record");
        for (int i = 0; i < 5; ++i) sysex(5);
        h.Pump();
        choose(dlg, 1182, "Stop");
        for (uint8_t b = 1; b <= 5; ++b) sysex(b);
        h.Pump();
        // "in Track:" follows the function and the track count: open for a per-track
        // function (and kept below the count), closed for any other.
        choose(dlg, 1182, "TrackMute");
        inTrackOpen.push_back(pw::IsWindowEnabled(pw::GetDlgItem(dlg, 1225)));
        pw::SetDlgItemText(dlg, 1225, "6");
        h.Pump();
        pw::SetDlgItemText(dlg, 1224, "4");
        h.Pump();
        inTrackAfterCount = pw::GetDlgItemString(dlg, 1225);
        inTrackOpen.push_back(pw::IsWindowEnabled(pw::GetDlgItem(dlg, 1225)));
        choose(dlg, 1182, "Play");
        pw::SetDlgItemText(dlg, 1224, "8");
        h.Pump();
        inTrackOpen.push_back(pw::IsWindowEnabled(pw::GetDlgItem(dlg, 1225)));
        // The number fields show whole numbers and bring a typed value into their range
        // when they are left: "in Track:" 0 to count - 1, "Track Number:" 1 to 32.
        countShown = pw::GetDlgItemString(dlg, 1224);
        const auto typeAndLeave = [&](int id, const char* text, int next) {
            pw::SetFocus(pw::GetDlgItem(dlg, id));
            pw::SetDlgItemText(dlg, id, text);
            h.Pump();
            pw::SetFocus(pw::GetDlgItem(dlg, next));
            h.Pump();
            return pw::GetDlgItemString(dlg, id);
        };
        choose(dlg, 1182, "TrackMute");
        settled.push_back(typeAndLeave(1225, "12", 1224));
        settled.push_back(typeAndLeave(1225, "-3", 1224));
        settled.push_back(typeAndLeave(1224, "40", 1225));
        settled.push_back(typeAndLeave(1225, "31.4", 1224));
        settled.push_back(typeAndLeave(1224, "0", 1225));
        settled.push_back(typeAndLeave(1224, "5.6", 1225));
        settled.push_back(typeAndLeave(1224, "8", 1225));
        // The spin buttons beside the number fields step them by 1 within their ranges:
        // "in Track:" 0 to 7 for the count 8, "Track Number:" up to 32.
        const auto spin = [&](int spinId, int field, bool up) {
            pw::RECT sr{};
            pw::GetWindowRect(pw::GetDlgItem(dlg, spinId), &sr);
            h.Click(pw::POINT{(sr.left + sr.right) / 2, up ? sr.top + 2 : sr.bottom - 3});
            h.Pump();
            return pw::GetDlgItemString(dlg, field);
        };
        pw::SetDlgItemText(dlg, 1225, "6");
        h.Pump();
        spun.push_back(spin(1243, 1225, true));
        spun.push_back(spin(1243, 1225, true));  // 7 is the top for 8 tracks
        spun.push_back(spin(1243, 1225, false));
        spun.push_back(spin(1242, 1224, true));
        spun.push_back(spin(1242, 1224, false));
        spun.push_back(spin(1242, 1224, false));
        spun.push_back(spin(1243, 1225, true));  // 7 tracks now: 6 is the top
        pw::SetDlgItemText(dlg, 1224, "32");
        h.Pump();
        spun.push_back(spin(1242, 1224, true));
        pw::SetDlgItemText(dlg, 1224, "8");
        h.Pump();
        offsetSpinOpen.push_back(pw::IsWindowEnabled(pw::GetDlgItem(dlg, 1241)));
        choose(dlg, 1182, "Play");
        inTrackSpinOpen = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 1243));
        // Save Setup As.., Apply, then OK. The library's file dialog is an open-file
        // dialog whose OK reads "Save".
        h.AnswerModalWith([&](pw::HWND fd) {
            saveButton = pw::GetDlgItemString(fd, pw::IDOK);
            pw::SetDlgItemText(fd, pw::kFdName, "Learned.cps");
            h.Click(h.Centre(pw::GetDlgItem(fd, pw::IDOK)));
            h.Pump();
        });
        pw::SendMessage(dlg, pw::WM_COMMAND, 32773, 0);
        h.Pump();
        Tick();
        fb.got.clear();
        press(dlg, 3);
        Tick();
        // The program started the library again on Apply: its reset lit the mode lights.
        applyReset = std::find(fb.got.begin(), fb.got.end(), 0x1300BFu) != fb.got.end();
        // "Track Offset:" on an Extended page: -32 to 32.
        press(dlg, 958);
        offsetOpen = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 1221));
        offsetSpinOpen.push_back(pw::IsWindowEnabled(pw::GetDlgItem(dlg, 1241)));
        pw::SetDlgItemText(dlg, 1221, "31");
        h.Pump();
        spun.push_back(spin(1241, 1221, true));
        spun.push_back(spin(1241, 1221, true));
        spun.push_back(spin(1241, 1221, false));
        settled.push_back(typeAndLeave(1221, "-50", 1224));
        settled.push_back(typeAndLeave(1221, "33", 1224));
        press(dlg, 955);
        press(dlg, 1);
    });
    Command(33521);  // the MIDI options
    h.Pump();
    EXPECT_EQ(caption, "MIDI Controller Setup ");
    EXPECT_EQ(colours, (std::vector<pg::COLORREF>{pg::RGB(192, 192, 192), pg::RGB(124, 124, 124),
                                                  pg::GetSysColor(pg::COLOR_WINDOW)}));
    EXPECT_EQ(stored, "903c");
    EXPECT_EQ(monitor, "b0 7 10");
    EXPECT_EQ(monitor14, "b0 27 5");
    EXPECT_EQ(stored14, "b07");
    EXPECT_EQ(inTrackOpen, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(inTrackAfterCount, "3");
    EXPECT_EQ(countShown, "8");
    // count 8: in Track 0 to 7; count 32 after 40: up to 31; "0" gives 1, "5.6" 6.
    EXPECT_EQ(settled, (std::vector<std::string>{"7", "0", "32", "31", "1", "6", "8", "-32", "32"}));
    EXPECT_TRUE(offsetOpen);
    EXPECT_EQ(spun, (std::vector<std::string>{"7", "7", "6", "9", "8", "7", "6", "32", "32", "32", "31"}));
    EXPECT_FALSE(inTrackSpinOpen);
    EXPECT_EQ(offsetSpinOpen, (std::vector<bool>{false, true}));
    EXPECT_EQ(saveButton, "Save");
    const std::string saved = qortest::ReadWholeFile(folder + "Controlpanels/Learned.cps");
    for (const char* line : {"PLAY=007f3c90", "TrackVolumeFader0=001007b0", "TrackVolumeFader0_a=000527b0",
                             "TrackVolumeFader0_MASK=0000007f", "TrackVolumeFader0_MASKa=00000000",
                             "STOP=F0 00 01 20 10 xx F7 "})
        EXPECT_NE(saved.find(line), std::string::npos) << line;
    EXPECT_EQ(saved.find("REC=F0"), std::string::npos);
    EXPECT_TRUE(applyReset);
    // OK stored the setup's new profile name and the library runs on it.
    EXPECT_STREQ(GetPanelSettings().names[0], "Learned");
    Send(0x7F3C90);
    EXPECT_NE(PlaybackActive, 0);
}

// The program closes the library when it ends: the library's goodbye (its own settings
// written) comes then, the library is unloaded, and the timer and the surface's input
// no longer reach it.
TEST_F(ControlPanelEndToEnd, ClosingTheProgramUnloadsTheLibraryAfterItsGoodbye) {
    Start("[MidiConfig]\r\nPLAY=007f5e90\r\n[Option]\r\nMidiOutMode=2\r\n");
    ASSERT_TRUE(IsControlPanelBound());
    ASSERT_TRUE(GetPanelHooks().configFolder);
    std::string ini = GetPanelHooks().configFolder();
    if (!ini.empty() && ini.back() != '/') ini += '/';
    ini += "QorControlPanel.ini";
    ::unlink(ini.c_str());
    const std::string lib = folder + kControlPanelLibrary;
    void* loaded = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr);
    ::dlclose(loaded);

    ExitInstance();
    EXPECT_FALSE(IsControlPanelBound());
    struct stat st{};
    EXPECT_EQ(::stat(ini.c_str(), &st), 0) << ini;
    const std::string written = qortest::ReadWholeFile(ini);
    EXPECT_NE(written.find("DeviceNumber=0"), std::string::npos) << written;
    EXPECT_NE(written.find("OutDeviceNumber=1"), std::string::npos) << written;
    EXPECT_EQ(::dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    // Nothing of the library is called after: the surface's key and the clock move on.
    pm::SendShort(surface, 0x7F5E90);
    pm::WaitLoopbackIdle(0);
    h.Advance(50);
    h.Pump();
    EXPECT_EQ(PlaybackActive, 0);
}

// HideControlPanel takes the library's open setup dialog out of sight and puts its main
// frame at the bottom of the Z order; the dialog still answers and its Cancel ends it.
TEST_F(ControlPanelEndToEnd, HidingThePanelHidesItsSetupDialog) {
    Start("[MidiConfig]\r\nSTOP=007f5d90\r\n[Option]\r\nMidiOutMode=2\r\n");
    ASSERT_TRUE(IsControlPanelBound());
    void* loaded = ::dlopen((folder + kControlPanelLibrary).c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr);
    auto hide = reinterpret_cast<HideControlPanelFn>(::dlsym(loaded, "HideControlPanel"));
    ASSERT_NE(hide, nullptr);
    hide();  // no dialog open: nothing to hide
    bool shownBefore = false, shownAfter = true, atBottom = false;
    h.AnswerModalWith([&](pw::HWND options) {
        h.Click(h.Centre(pw::GetDlgItem(options, 3)));  // "Hardware Controller Setup ..."
        h.Pump();
        pw::SendMessage(options, pw::WM_COMMAND, pw::IDOK, 0);
        h.Pump();
    });
    h.AnswerModalWith([&](pw::HWND dlg) {
        shownBefore = pw::IsWindowVisible(dlg);
        hide();
        h.Pump();
        shownAfter = pw::IsWindowVisible(dlg);
        // The library's main frame goes to the bottom of the Z order, below the dialog.
        const pw::HWND last = pw::GetWindow(dlg, pw::GW_HWNDLAST);
        atBottom = last != dlg && pw::GetWindowString(last) == "MIDI Controller Options" && !pw::IsWindowVisible(last);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
        h.Pump();
    });
    Command(33521);  // the MIDI options
    ::dlclose(loaded);
    EXPECT_TRUE(shownBefore);
    EXPECT_FALSE(shownAfter);
    EXPECT_TRUE(atBottom);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(IsControlPanelBound());
}

// The library's main frame with its form "MIDI Controller Options": a window of the
// program that is never shown, 245 x 370 pixels, answering the four registered
// messages with 1; "Motorfader" keeps them answered, a setup button puts that setup's
// name into the form when it paints, minimising leaves it hidden, and the unload ends it.
TEST_F(ControlPanelEndToEnd, TheHiddenFrameAnswersAndGoesAtTheUnload) {
    Start("[MidiConfig]\r\nSTOP=007f5d90\r\n[Option]\r\nMidiOutMode=2\r\n");
    ASSERT_TRUE(IsControlPanelBound());
    pw::HWND frame = nullptr;
    for (pw::HWND w = pw::GetTopWindow(nullptr); w; w = pw::GetWindow(w, pw::GW_HWNDNEXT))
        if (pw::GetWindowString(w) == "MIDI Controller Options") frame = w;
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(pw::IsWindowVisible(frame));
    pw::RECT r{};
    pw::GetWindowRect(frame, &r);
    EXPECT_EQ(r.right - r.left, 245);
    EXPECT_EQ(r.bottom - r.top, 370);
    // No maximize box; a client edge (2 pixels inside the frame's border) and a window edge.
    EXPECT_EQ(pw::GetWindowLongPtr(frame, pw::GWL_STYLE) & static_cast<intptr_t>(pw::WS_MAXIMIZEBOX), 0);
    const auto ex = static_cast<uint32_t>(pw::GetWindowLongPtr(frame, pw::GWL_EXSTYLE));
    EXPECT_NE(ex & pw::WS_EX_CLIENTEDGE, 0u);
    EXPECT_NE(ex & pw::WS_EX_WINDOWEDGE, 0u);
    pw::RECT client{};
    pw::GetClientRect(frame, &client);
    pw::POINT origin{0, 0};
    pw::ClientToScreen(frame, &origin);
    EXPECT_EQ(r.right - origin.x - client.right, origin.x - r.left) << "the edges are the same on both sides";
    EXPECT_GE(origin.x - r.left, 2);
    for (int id : {1007, 1014, 1185, 1008, 1009, 1012, 1010, 1011, 1166, 1177, 1178, 1179, 1180})
        EXPECT_NE(pw::GetDlgItem(frame, id), nullptr) << id;
    const auto answers = [&] {
        std::vector<intptr_t> out;
        for (const char* n : {"CmOpenMessage", "CmCloseMessage", "CmSyncMessage", "CmParameterMessage"})
            out.push_back(pw::SendMessage(frame, pw::RegisterWindowMessage(n), 0, 0));
        return out;
    };
    EXPECT_EQ(answers(), (std::vector<intptr_t>{1, 1, 1, 1}));
    pw::CheckDlgButton(frame, 1185, 1);
    pw::SendMessage(frame, pw::WM_COMMAND, pw::MAKEWPARAM(1185, pw::BN_CLICKED),
                    reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(frame, 1185)));
    EXPECT_EQ(answers(), (std::vector<intptr_t>{1, 1, 1, 1}));
    // Setup B's stored switch record, then its button and a paint.
    std::string ini = GetPanelHooks().configFolder ? GetPanelHooks().configFolder() : folder;
    if (!ini.empty() && ini.back() != '/') ini += '/';
    ini += "QorControlPanel.ini";
    if (std::FILE* f = std::fopen(ini.c_str(), "wb")) {
        std::fputs("[SetupB]\r\nactsetup_ID=3\r\nSetupName=Desk Two\r\n", f);
        std::fclose(f);
    }
    pw::SendMessage(frame, pw::WM_COMMAND, pw::MAKEWPARAM(1178, pw::BN_CLICKED),
                    reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(frame, 1178)));
    pw::SendMessage(frame, pw::WM_PAINT, 0, 0);
    EXPECT_EQ(pw::GetDlgItemString(frame, 1166), "Desk Two");
    // The form's own timer ticks once a second; the help command shows the program
    // folder's "QorControlpanel.hlp", and names the file when it is not there.
    h.Spy(frame);
    h.Advance(2000);
    int ticks = 0;
    for (const pw::MessageRecord& m : h.Log(pw::WM_TIMER)) ticks += m.wParam == 1;
    h.StopSpy();
    EXPECT_EQ(ticks, 2);
    std::vector<std::string> told;
    const AppHooks savedHooks = GetAppHooks();
    GetAppHooks().showMessageBox = [&told](const std::string& text, uint32_t, uint32_t) {
        told.push_back(text);
        return 1;
    };
    const std::string help = folder + "QorControlpanel.hlp";
    pw::SendMessage(frame, pw::WM_COMMAND, 0xE146, 0);
    if (std::FILE* f = std::fopen(help.c_str(), "wb")) {
        std::fputs("MIDI Controller Options: contents", f);
        std::fclose(f);
    }
    pw::SendMessage(frame, pw::WM_COMMAND, 0xE146, 0);
    GetAppHooks() = savedHooks;
    EXPECT_EQ(told, (std::vector<std::string>{"Qorvane Help\n\nCannot find the help file " + help + ".",
                                              "Qorvane Help\n\nMIDI Controller Options: contents"}));
    pw::SendMessage(frame, pw::WM_SYSCOMMAND, pw::SC_MINIMIZE, 0);
    h.Pump();
    EXPECT_FALSE(pw::IsWindowVisible(frame));
    EXPECT_FALSE(pw::IsIconic(frame));
    // Made iconic by the program, the frame paints its icon (the library's icon 2)
    // centred in its client area.
    auto* icon = reinterpret_cast<pg::HBITMAP>(pw::SendMessage(frame, pw::WM_GETICON, pw::ICON_SMALL, 0));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon, plat::res::LoadModuleBitmap("QorControlPanel", 2));
    pw::ShowWindow(frame, pw::SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(pw::IsIconic(frame));
    pw::InvalidateRect(frame, nullptr, true);
    pw::UpdateWindow(frame);
    const pg::Surface shot = pw::SnapshotWindow(frame, true);
    pw::RECT c{};
    pw::GetClientRect(frame, &c);
    const int32_t iw = icon->surface.Width(), ih = icon->surface.Height();
    const int32_t x0 = (c.right - iw) / 2, y0 = (c.bottom - ih) / 2;
    int differ = 0;
    for (int32_t y = 0; y < ih; ++y)
        for (int32_t x = 0; x < iw; ++x) {
            const uint32_t want = icon->surface.Row(y)[x] & 0xFFFFFF;
            if (want != 0xFF00FF) differ += (shot.Row(y0 + y)[x0 + x] & 0xFFFFFF) != want;
        }
    EXPECT_EQ(differ, 0);
    pw::ShowWindow(frame, pw::SW_HIDE);
    ExitInstance();
    EXPECT_FALSE(IsControlPanelBound());
    EXPECT_FALSE(pw::IsWindow(frame));
}

}  // namespace
