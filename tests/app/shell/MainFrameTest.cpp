// The application as `main` starts it, headless: the main window with its menu,
// status panes, tiled client and main timer; leaving through File > Exit by
// keyboard and by command; a cancelled close; the command line; dropped files;
// the project windows' menu swap, tiling and icons.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <cstdlib>
#include <thread>

#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/shell/AppShell.h"
#include "app/shell/CrashGuard.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"

namespace pw = plat::win;
using namespace plat::win;

namespace {

struct AppFixture : AppInstanceFixture {
    void TearDown() override {
        AppInstanceFixture::TearDown();
        MidiDeviceWarningCount = 0;
    }
    // A mono 16-bit WAV of `frames` samples made by sox.
    std::string Wav(const std::string& name, int frames) {
        const std::string f = dir.File(name);
        qortest::Shell("sox -r 44100 -c 1 -b 16 -n '" + f + "' synth " + std::to_string(frames) + "s sine 440 2>&1");
        return f;
    }
    std::vector<std::string> ChildTitles() {
        std::vector<std::string> t;
        // The project's name: the caption up to the blanks before its format.
        for (HWND c : MdiChildren(GetMainFrameClient())) {
            const std::string caption = GetWindowString(c);
            t.push_back(caption.substr(0, caption.find("  ")));
        }
        return t;
    }
};

}  // namespace

TEST_F(AppFixture, StartsTheMainWindowWithMenuPanesTileAndTimer) {
    ASSERT_TRUE(InitInstance(options));
    CMainFrame* f = GetMainFrame();
    ASSERT_NE(f, nullptr);
    h.Pump();
    EXPECT_EQ(GetWindowString(f->Handle()), "Qorvane Audio Workstation");
    EXPECT_TRUE(IsWindowVisible(f->Handle()));
    // Menu 179 with its four menus; its items carry the shortcut texts.
    HMENU m = GetMenu(f->Handle());
    ASSERT_EQ(m, f->DefaultMenu());
    ASSERT_EQ(GetMenuItemCount(m), 4);
    EXPECT_EQ(GetMenuString(m, 0, MF_BYPOSITION), "&File");
    EXPECT_EQ(GetMenuString(m, 57665, MF_BYCOMMAND), "E&xit");
    EXPECT_EQ(GetMenuString(m, 57651, MF_BYCOMMAND), "&Tile\tEnter");
    // Three panes: 2 eleven "W" wide, 1 twenty pixels more, 0 the rest.
    HWND sb = f->StatusBar();
    EXPECT_EQ(GetDlgCtrlID(sb), 59393);
    int32_t edges[3]{};
    ASSERT_EQ(SendMessage(sb, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(edges)), 3);
    plat::gfx::DC dc;
    dc.SelectObject(static_cast<plat::gfx::HFONT>(plat::gfx::GetStockObject(plat::gfx::DEFAULT_GUI_FONT)));
    const int32_t w = dc.GetTextExtent("WWWWWWWWWWW").cx;
    EXPECT_EQ(f->PaneWidth(2), w);
    EXPECT_EQ(f->PaneWidth(1), w + 20);
    RECT c{};
    GetClientRect(sb, &c);
    EXPECT_EQ(edges[2], -1);
    EXPECT_EQ(c.right - edges[1], w + 2);
    EXPECT_EQ(edges[1] - edges[0], w + 20 + 2);
    // The empty client shows the tile of bitmap 254 (its ground colour at the top left corner's row 0, column 1).
    EXPECT_EQ(h.Pixel(f->Client(), 1, 0), plat::gfx::RGB(0x5A, 0x64, 0x70));
    // Timer 5173 every 30 ms.
    h.Spy(f->Handle());
    h.Advance(90);
    int ticks = 0;
    for (const auto& r : h.Log(WM_TIMER)) ticks += r.wParam == 5173;
    EXPECT_EQ(ticks, 3);
}

TEST_F(AppFixture, FileExitByKeyboardWritesMainPlacementAndEndsWithZero) {
    ASSERT_TRUE(InitInstance(options));
    h.Pump();
    HWND frame = GetMainFrame()->Handle();
    h.AnswerModalKey('X');
    h.Key(VK_MENU);
    h.Key('F');
    h.Pump();
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(RunMainLoop(), 0);
    EXPECT_EQ(ExitInstance(), 0);
    const std::string ini = qortest::ReadWholeFile(options.settingsFile);
    EXPECT_NE(ini.find("MainShowCmd="), std::string::npos);
    EXPECT_NE(ini.find("MainLeftEdge="), std::string::npos);
}

TEST_F(AppFixture, FileExitByCommandAndACancelledCloseKeepsRunning) {
    ASSERT_TRUE(InitInstance(options));
    HWND frame = GetMainFrame()->Handle();
    // A project refuses: the frame stays, the placement is written anyway.
    GetMainFrameHooks().closeAllProjects = [] { return false; };
    ShowWindow(frame, SW_SHOWNORMAL);
    MoveWindow(frame, 30, 40, 700, 500, true);
    SendMessage(frame, WM_COMMAND, 57665, 0);
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_EQ(GetQor4App().GetProfileInt("Windows", "MainLeftEdge", -1), 30);
    EXPECT_EQ(GetQor4App().GetProfileInt("Windows", "MainShowCmd", -1), SW_SHOWNORMAL);
    GetMainFrameHooks().closeAllProjects = [] { return true; };
    PostMessage(frame, WM_COMMAND, 57665, 0);
    EXPECT_EQ(RunMainLoop(), 0);
    EXPECT_FALSE(IsWindow(frame));
    ExitInstance();
    // The next start puts the window where it was.
    ASSERT_TRUE(InitInstance(options));
    RECT r{};
    GetWindowRect(GetMainFrame()->Handle(), &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
}

TEST(AppCommandLine, RegionAndZoomClamping) {
    struct Case {
        int32_t start, count, wantStart, wantEnd;
    } regions[] = {{100, 50, 100, 120}, {200, 10, 0, 10}, {5, 0, 5, 120}, {0, -3, 0, 120}, {120, 5, 0, 5}};
    for (const Case& c : regions) {
        int32_t s = -1, e = -1;
        ClampRegion(120, c.start, c.count, &s, &e);
        EXPECT_EQ(s, c.wantStart) << c.start << "," << c.count;
        EXPECT_EQ(e, c.wantEnd) << c.start << "," << c.count;
    }
    Case zooms[] = {{10, 50, 10, 50}, {130, 50, 0, 50}, {10, 500, 10, 120}, {60, 60, 60, 120}, {60, 20, 60, 120}};
    for (const Case& c : zooms) {
        int32_t s = -1, e = -1;
        ClampZoom(120, c.start, c.count, &s, &e);
        EXPECT_EQ(s, c.wantStart) << c.start << "," << c.count;
        EXPECT_EQ(e, c.wantEnd) << c.start << "," << c.count;
    }
    EXPECT_EQ(RecentFileEntry("C:\\a\\x.WA1"), "C:\\a\\x.HDP");
    EXPECT_EQ(RecentFileEntry("C:\\a\\x.hdp"), "C:\\a\\x.WAV");
    EXPECT_EQ(RecentFileEntry("x.hgp"), "x.OGG");
    EXPECT_EQ(RecentFileEntry("x.vip"), "x.vip");
}

TEST_F(AppFixture, CommandLineOpensAProjectWindowWithItsRegion) {
    const std::string x = Wav("x.wav", 120);
    options.args = {x, "/REGION:100,50"};
    ASSERT_TRUE(InitInstance(options));
    CMainFrame* f = GetMainFrame();
    std::vector<HWND> kids = MdiChildren(f->Client());
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(ChildTitles(), (std::vector<std::string>{"x.wav"}));
    // A wave project's window shows the template's icon (3); virtual projects show 148.
    EXPECT_EQ(GetProp(kids[0], "QorIcon"), 3);
    // Menu 3 while a project window is open.
    EXPECT_EQ(GetMenu(f->Handle()), f->ProjectMenu());
    auto* pi = reinterpret_cast<ProjektInfo*>(GetProp(kids[0], "QorProject"));
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_Length, 120);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 100);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 120);
    // Closing it brings menu 179 back.
    SendMessage(f->Client(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(kids[0]), 0);
    EXPECT_EQ(GetMenu(f->Handle()), f->DefaultMenu());
}

TEST_F(AppFixture, IgnoredArgumentsAndARegionBeforeAnyFile) {
    const std::string x = Wav("x.wav", 120);
    options.args = {"-E", x};
    ASSERT_TRUE(InitInstance(options));
    EXPECT_TRUE(ChildTitles().empty());
    // /REGION: before any project is a file name (that does not open); the file after it does.
    ProjektInfo* pi = ProcessCommandLine({"/REGION:1,2", x});
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right - pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    EXPECT_EQ(ChildTitles(), (std::vector<std::string>{"x.wav"}));
}

TEST_F(AppFixture, DroppedFilesOpenInOrderAndUnknownOnesAreNotRun) {
    ASSERT_TRUE(InitInstance(options));
    HWND frame = GetMainFrame()->Handle();
    const std::string a = Wav("a.wav", 100), b = Wav("b.wav", 200), c = Wav("c.wav", 300);
    const std::string lib = dir.File("tool.so");
    qortest::Shell("printf '\\177ELF' > '" + lib + "'");
    ASSERT_TRUE(DropFiles(frame, {a, lib, b, c}, h.Centre(frame)));
    h.Pump();
    EXPECT_EQ(ChildTitles(), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    // The unknown one is named, never run.
    ASSERT_TRUE(DropFiles(frame, {lib}, h.Centre(frame)));
    h.Pump();
    EXPECT_EQ(GetStatusText(GetMainFrame()->StatusBar(), 0), "Cannot open tool.so: unknown or unreadable file type");
}

TEST_F(AppFixture, TileUntileAndIconsAtTheClientsBottom) {
    ASSERT_TRUE(InitInstance(options));
    CMainFrame* f = GetMainFrame();
    HWND a = f->OpenProjectWindow("a", "");
    HWND b = f->OpenProjectWindow("b", "");
    HWND m = f->OpenProjectWindow("m", "", true);
    RECT before{};
    GetWindowRect(a, &before);
    // Untile before Tile does nothing.
    SendMessage(f->Handle(), WM_COMMAND, 33021, 0);
    RECT r{};
    GetWindowRect(a, &r);
    EXPECT_EQ(r.top, before.top);
    EXPECT_EQ(f->TiledFlag(), 0);
    SendMessage(f->Handle(), WM_COMMAND, 57651, 0);
    EXPECT_EQ(f->TiledFlag(), 1);
    RECT ta{}, tb{}, cr{};
    GetWindowRect(a, &ta);
    GetWindowRect(b, &tb);
    GetWindowRect(f->Client(), &cr);
    EXPECT_EQ(ta.left, cr.left);
    EXPECT_EQ(ta.right, cr.right);
    EXPECT_EQ(ta.bottom, tb.top);
    SendMessage(f->Handle(), WM_COMMAND, 33021, 0);
    GetWindowRect(a, &r);
    EXPECT_EQ(r.top, before.top);
    EXPECT_EQ(r.bottom, before.bottom);
    // The minimised one sits on the client's bottom, also after the frame is resized.
    ShowWindow(f->Handle(), SW_SHOWNORMAL);
    MoveWindow(f->Handle(), 0, 0, 640, 480, true);
    GetWindowRect(m, &r);
    GetWindowRect(f->Client(), &cr);
    EXPECT_TRUE(MdiIsMinimized(m));
    EXPECT_EQ(r.bottom, cr.bottom);
    EXPECT_EQ(r.left, cr.left);
}

TEST_F(AppFixture, StatusTextRulesOnTheClock) {
    ASSERT_TRUE(InitInstance(options));
    CMainFrame* f = GetMainFrame();
    HWND sb = f->StatusBar();
    // A held playback format keeps a plain text out for 1000 ms.
    f->SetStatusMessage("24 Bit Playback", 2, 0x70002);
    h.Clock().Advance(500);
    f->SetStatusMessage("plain", 2, 0);
    EXPECT_EQ(GetStatusText(sb, 2), "24 Bit Playback");
    h.Clock().Advance(500);
    f->SetStatusMessage("plain", 2, 0);
    EXPECT_EQ(GetStatusText(sb, 2), "plain");
    // Two of the same held kind: the second replaces the first at once.
    f->SetStatusMessage("16 Bit Playback", 2, 0x70002);
    f->SetStatusMessage("32 Bit Playback", 2, 0x70002);
    EXPECT_EQ(GetStatusText(sb, 2), "32 Bit Playback");
    // 0x50002 never replaces 0x90002, however old.
    h.Clock().Advance(1000);
    f->SetStatusMessage("device", 2, 0x90002);
    EXPECT_EQ(GetStatusText(sb, 2), "device");
    h.Clock().Advance(10000);
    f->SetStatusMessage("routine", 2, 0x50002);
    EXPECT_EQ(GetStatusText(sb, 2), "device");
    // The same text again does not restart the pane's time.
    f->SetStatusMessage("locked", 1, 0x20001);
    const uint32_t set = f->Pane(1).time;
    h.Clock().Advance(100);
    f->SetStatusMessage("locked", 1, 0x20001);
    EXPECT_EQ(f->Pane(1).time, set);
    // A temporary text goes with the main timer after more than 2000 ms.
    h.Advance(1900);
    EXPECT_EQ(GetStatusText(sb, 1), "locked");
    h.Advance(120);
    EXPECT_EQ(GetStatusText(sb, 1), "");
    // A text from a worker thread arrives as its own copy.
    std::thread worker([] { PostStatusText("from the worker"); });
    worker.join();
    h.Pump();
    EXPECT_EQ(GetStatusText(sb, 0), "from the worker");
    // The move-conflict hint shows once and clears only when shown.
    f->ShowMoveConflictHint();
    EXPECT_EQ(GetStatusText(sb, 0), "Move impossible! Conflict between stereo and mono tracks!");
    f->ClearMoveConflictHint();
    EXPECT_EQ(GetStatusText(sb, 0), "");
    f->SetStatusMessage("kept", 0, 0);
    f->ClearMoveConflictHint();
    EXPECT_EQ(GetStatusText(sb, 0), "kept");
}

TEST(AppStatusProgress, CaptionShowsTheRemainingTimeOnlyAfterASecondAndOnePercent) {
    EXPECT_EQ(StatusProgressCaption("Saving", 0.5, 900), "Saving  50% ");
    EXPECT_EQ(StatusProgressCaption("Saving", 0.005, 5000), "Saving  0% ");
    EXPECT_EQ(StatusProgressCaption("Saving", std::nan(""), 5000), "Saving  0% ");
    const std::string c = StatusProgressCaption("Saving", 0.5, 2000);
    EXPECT_EQ(c.rfind("Saving  50%    Remaining Time: ", 0), 0u) << c;
}

TEST_F(AppFixture, MainTimerBlinksRetriesMonitoringLatchesSpaceAndWarnsOnce) {
    ASSERT_TRUE(InitInstance(options));
    CMainFrame* f = GetMainFrame();
    HWND sb = f->StatusBar();
    // A blinking text: visible 1500 ms, blank 300 ms (ticks of 30 ms, strictly longer).
    f->SetStatusMessage("blink", 2, 0x80090002u);
    std::vector<std::pair<uint32_t, bool>> changes;
    bool shown = true;
    for (int i = 0; i < 150; ++i) {
        h.Advance(30);
        const bool now = !GetStatusText(sb, 2).empty();
        if (now != shown) changes.push_back({ClockNow(), now}), shown = now;
    }
    ASSERT_GE(changes.size(), 4u);
    for (size_t i = 1; i < changes.size(); ++i) {
        const uint32_t d = changes[i].first - changes[i - 1].first;
        if (changes[i - 1].second) EXPECT_TRUE(d > 1500 && d <= 1530) << d;
        else EXPECT_TRUE(d > 300 && d <= 330) << d;
    }
    // The MIDI-device warning blinks and ends empty.
    f->SetStatusMessage("", 2, 0);
    MidiDeviceWarningCount = 5;
    int seen = 0;
    for (int i = 0; i < 300 && MidiDeviceWarningCount > 0; ++i) {
        h.Advance(30);
        seen += GetStatusText(sb, 2) == "Midi-Device not available !";
    }
    EXPECT_EQ(MidiDeviceWarningCount, 0);
    EXPECT_GT(seen, 0);
    EXPECT_EQ(GetStatusText(sb, 2), "");

    // A failed monitoring start is retried only after more than 5000 ms.
    MainTimerHooks& t = GetMainTimerHooks();
    int starts = 0, stops = 0;
    std::vector<std::string> messages;
    t.playProjectKind = [] { return 2; };
    t.monitoringStartAllowed = [] { return true; };
    t.startInputMonitoring = [&] { return ++starts, false; };
    RunFlags |= 0x204u;
    LastMonitoringAttempt = ClockNow();
    h.Advance(4990);
    EXPECT_EQ(starts, 0);
    h.Advance(40);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(RunFlags & 0x200u);
    RunFlags &= ~0x204u;

    // The space bar stops background playback only after it was seen released.
    bool playing = true;
    t.isPlaying = [&] { return playing; };
    t.isForegroundProcess = [] { return false; };
    t.stopPlay = [&](int) { ++stops; };
    GetSettings().Flags &= ~0x20000000u;  // the space bar may stop background playback
    SpaceStopLatch = 0;
    h.KeyDown(VK_SPACE);
    h.Advance(60);
    EXPECT_EQ(stops, 0);
    h.KeyUp(VK_SPACE);
    h.Advance(60);
    EXPECT_EQ(SpaceStopLatch, 1);
    h.KeyDown(VK_SPACE);
    h.Advance(30);
    EXPECT_GE(stops, 1);
    h.KeyUp(VK_SPACE);

    // The ASIO rate changed by the hardware is reported once.
    GetSettings().Flags4 |= 0x20000u;
    t.asioDriverRunning = [] { return true; };
    t.asioDriverSampleRate = [] { return 48000; };
    t.asioEngineSampleRate = [] { return 44100; };
    t.playProjectKind = [] { return 1; };
    t.showMessage = [&](const std::string& m) { messages.push_back(m); };
    h.Advance(3500);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("48000"), std::string::npos);
    GetSettings().Flags4 &= ~0x20000u;
}

TEST_F(AppFixture, MouseModeCommandsRememberTheLastingMode) {
    ASSERT_TRUE(InitInstance(options));
    HWND frame = GetMainFrame()->Handle();
    auto cmd = [&](UINT id) { SendMessage(frame, WM_COMMAND, id, 0); };
    struct Step {
        UINT id;
        int32_t want;
    } steps[] = {
        {33011, 2},      // objects
        {33578, 4096},   // cut
        {33578, 2},      // cut again: back to objects
        {33013, 6},      // volume/objects
        {33578, 4096},   // cut
        {33302, 512},    // zoom over cut
        {33302, 6},      // zoom off: the mode before cut
        {33351, 2054},   // universal
        {33740, 0x2806}, // pitch keeps 0x800
        {33740, 2054},   // and returns
        {33012, 4},
        {33740, 0x2006},
    };
    for (const Step& s : steps) {
        cmd(s.id);
        EXPECT_EQ(GetSettings().MouseMode, s.want) << s.id;
    }
}

TEST_F(AppFixture, StatusBarProgressShowsPercentAndLaterTheRemainingTime) {
    ASSERT_TRUE(InitInstance(options));
    HWND sb = GetMainFrame()->StatusBar();
    // Through the engine's progress, as a long operation drives it.
    StartProgress(0, 1000, 0, 0, 0);
    GetMainFrame()->SetStatusMessage("Saving", 0, 0);
    SetProgress(500, 0);
    EXPECT_EQ(GetStatusText(sb, 0), "Saving  50% ");
    h.Clock().Advance(1500);
    SetProgress(600, 0);
    EXPECT_EQ(GetStatusText(sb, 0).rfind("Saving  60%    Remaining Time: ", 0), 0u) << GetStatusText(sb, 0);
    EndProgress();
    EXPECT_EQ(GetStatusText(sb, 0), "");
}

TEST_F(AppFixture, WhileRecordingOpenCommandsAreDisabledAndTheirShortcutsDoNothing) {
    ASSERT_TRUE(InitInstance(options));
    CMainFrame* f = GetMainFrame();
    EXPECT_TRUE(f->IsCommandEnabled(32899));
    bool recording = true;
    GetMainTimerHooks().isRecording = [&] { return recording; };
    EXPECT_FALSE(f->IsCommandEnabled(32899));
    EXPECT_TRUE(f->IsCommandEnabled(32986));
    EXPECT_FALSE(f->IsCommandEnabled(57616));
    // Locked entries show disabled when the File menu opens (a disabled command's
    // accelerator is dropped by the command routing).
    h.AnswerModalKey(VK_ESCAPE);
    h.Key('F', Harness::kAlt);
    h.Pump();
    EXPECT_TRUE(GetMenuState(f->DefaultMenu(), 32909, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(f->DefaultMenu(), 32986, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_EQ(IsRecordingLockedCommand(32986, nullptr), 0);
    EXPECT_EQ(IsRecordingLockedCommand(33510, nullptr), 1);
    // Its shortcut Ctrl+P opens nothing while recording, the file dialog afterwards.
    const size_t modals = h.Modals().size();
    SetFocus(f->Handle());
    h.Key('P', Harness::kCtrl);
    h.Pump();
    EXPECT_EQ(h.Modals().size(), modals);
    recording = false;
    EXPECT_TRUE(f->IsCommandEnabled(32899));
    std::string title;
    h.AnswerModalWith([&](HWND d) {
        title = GetWindowString(d);
        PostMessage(d, WM_COMMAND, IDCANCEL, 0);
    });
    h.Key('P', Harness::kCtrl);
    h.Pump();
    EXPECT_EQ(title, "Load Virtual Project ...");
}

TEST_F(AppFixture, RecentFilesAreRewrittenAndKeptAcrossARestart) {
    const std::string x = Wav("x.wav", 120);
    options.args = {x};
    ASSERT_TRUE(InitInstance(options));
    AddToRecentFileList("C:\\Projects\\take.WA1");
    AddToRecentFileList("");
    ASSERT_EQ(RecentFiles().size(), 2u);
    EXPECT_EQ(RecentFiles()[0], "C:\\Projects\\take.HDP");
    EXPECT_EQ(RecentFiles()[1], plat::os::ToWindowsPath(x));
    // The same file again moves to the top, once.
    AddToRecentFileList(plat::os::ToWindowsPath(x));
    EXPECT_EQ(RecentFiles().size(), 2u);
    EXPECT_EQ(RecentFiles()[0], plat::os::ToWindowsPath(x));
    ExitInstance();
    options.args.clear();
    ASSERT_TRUE(InitInstance(options));
    ASSERT_EQ(RecentFiles().size(), 2u);
    EXPECT_EQ(RecentFiles()[1], "C:\\Projects\\take.HDP");
}

// An exception in a command handler, as the main loop dispatches it: one report is
// appended to Crash.log, the "Crash Guard" dialog lists the open projects in their
// groups, changed ones first, and "Continue Program" lets the program go on to File >
// Exit with status 0.
TEST_F(AppFixture, AnExceptionInACommandIsReportedAndTheProgramGoesOn) {
    const std::string a = Wav("a.wav", 100), b = Wav("b.wav", 200);
    options.args = {a, b};
    ASSERT_TRUE(InitInstance(options));
    HWND frame = GetMainFrame()->Handle();
    ProjektInfo* changed = nullptr;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (std::string(p->pi_Name).rfind("b.", 0) == 0) changed = p;
    ASSERT_NE(changed, nullptr);
    changed->pi_Changed = 1;
    GetFrameMenuHooks().toggleTransportConsole = [] { throw std::runtime_error("transport gone"); };
    std::string caption;
    std::vector<std::string> lines;
    h.AnswerModalWith([&](HWND dlg) {
        caption = GetWindowString(dlg);
        HWND list = GetDlgItem(dlg, 260);
        for (int i = 0, n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0)); i < n; ++i) {
            char text[600] = {};
            SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            lines.push_back(text);
        }
        changed->pi_Changed = 0;  // nothing to ask about at the exit that follows
        SendMessage(dlg, WM_COMMAND, 92, 0);  // Continue Program
    });
    h.AnswerModalKey(VK_RETURN);  // the warning that follows Continue
    // The main loop's step: each message through the crash guard, as the program runs it.
    PostMessage(frame, WM_COMMAND, 33158, 0);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) MessagePumpGuard(&m);
    GetFrameMenuHooks() = FrameMenuHooks{};
    EXPECT_EQ(caption, "Crash Guard");
    // The program goes on: File > Exit ends it with status 0.
    PostMessage(frame, WM_COMMAND, 57665, 0);
    EXPECT_EQ(RunMainLoop(), 0);
    const std::string t = log.Text();
    size_t reports = 0;
    for (size_t at = t.find("Failure in module"); at != std::string::npos; at = t.find("Failure in module", at + 1)) ++reports;
    EXPECT_EQ(reports, 1u);
    EXPECT_NE(t.find(std::string(70, '-') + "\r\nQorvane Audio Workstation   "), std::string::npos);
    EXPECT_NE(t.find("\"C++ exception in message pump: transport gone\""), std::string::npos);
    char program[1024] = {};
    ASSERT_GT(readlink("/proc/self/exe", program, sizeof program - 1), 0);
    char sum[16];
    std::snprintf(sum, sizeof sum, "%.8x", CrashFileChecksum(program));
    EXPECT_NE(t.find(std::string("\t") + sum + "\r\n"), std::string::npos);
    // Each group's changed projects come first, marked " *".
    const auto wav = std::find(lines.begin(), lines.end(), "(WAV)");
    ASSERT_NE(wav, lines.end());
    ASSERT_NE(wav + 1, lines.end());
    EXPECT_NE(wav[1].find("b.") , std::string::npos) << wav[1];
    EXPECT_EQ(wav[1].substr(wav[1].size() - 2), " *");
}

// A project window marks itself shown once its project is in place; while the
// resample and time-stretch editor is up its close box does nothing.
TEST_F(AppFixture, ProjectWindowsMarkThemselvesShownAndStayWhileTheResampleEditorIsUp) {
    options.args = {Wav("x.wav", 120)};
    ASSERT_TRUE(InitInstance(options));
    h.Pump();
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(GetProp(kids[0], "QorShown"), 1);
    bool editorUp = true;
    GetMainFrameHooks().resampleDialogVisible = [&] { return editorUp; };
    SendMessage(kids[0], WM_SYSCOMMAND, SC_CLOSE, 0);
    h.Pump();
    EXPECT_TRUE(IsWindow(kids[0]));
    editorUp = false;
    SendMessage(kids[0], WM_SYSCOMMAND, SC_CLOSE, 0);
    h.Pump();
    EXPECT_FALSE(IsWindow(kids[0]));
    GetMainFrameHooks().resampleDialogVisible = nullptr;
}
