// The application around the main frame: keyboard pre-translation, busy sections,
// the splash and wait windows, the program's system colours, the option commands
// and recent files of the menus, the command line's start dialog, zoom and paths,
// and the program run end to end through its command line and File > Exit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/shell/AppShell.h"
#include "app/bars/TimeDisplay.h"
#include "app/shell/BusyScope.h"
#include "app/shell/FrameColours.h"
#include "app/commands/FrameCommands.h"
#include "app/shell/MainFrame.h"
#include "app/dialogs/PleaseWait.h"
#include "app/shell/PreTranslate.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "app/shell/Splash.h"
#include "app/shell/SystemColours.h"
#include "audio/kernels/Dither.h"
#include "audio/sync/PartnerLink.h"
#include "audio/sync/SyncState.h"
#include "audio/devices/WaveOpen.h"
#include "edit/wave/OneTrackView.h"
#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/Records.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "storage/project/LoadSave.h"

using namespace plat::win;
namespace pg = plat::gfx;

namespace {

// Fixture for the tests that start the application inside the test process. The base supplies the
// harness h, the scratch folder dir and the start options; this type adds the clean-up of global
// state and helpers for wave files, window titles and keyboard messages.
struct ShellFixture : AppInstanceFixture {
    // The hooks, the dither mode, the skin edit state and the system colours are process-wide, so
    // a value left behind by one test would change the next. The hook objects are replaced by
    // empty ones because tests store lambdas in them that capture their own locals by reference.
    void TearDown() override {
        AppInstanceFixture::TearDown();
        GetPreTranslateHooks() = PreTranslateHooks{};
        GetAppShellHooks() = AppShellHooks{};
        DitherMode = 0;
        SetSkinEditClosed();
        pg::ResetSysColors();
    }
    // Makes a mono 16-bit sine at 44100 Hz with sox. The length is given in samples, not seconds:
    // frames = 120 becomes "synth 120s". The type text goes in front of the output name, so it can
    // force a format such as "-t wav" when the extension does not tell sox one. The result is the
    // host path; callers convert it where a Windows path is wanted.
    std::string Wav(const std::string& name, int frames, const char* type = "") {
        const std::string f = dir.File(name);
        qortest::Shell(std::string("sox -r 44100 -c 1 -b 16 -n ") + type + " '" + f + "' synth " + std::to_string(frames) +
                       "s sine 440 2>&1");
        return f;
    }
    // The project's name: the caption up to the blanks before its format.
    static std::string ProjectName(HWND child) {
        const std::string caption = GetWindowString(child);
        // Without two blanks in the caption, find returns npos and the whole caption comes back. A
        // file name that itself holds two blanks in a row would be cut there.
        return caption.substr(0, caption.find("  "));
    }
    std::vector<std::string> ChildTitles() {
        std::vector<std::string> t;
        for (HWND c : MdiChildren(GetMainFrameClient())) t.push_back(ProjectName(c));
        return t;
    }
    // Builds a message for handing straight to AppPreTranslateMessage, past the message queue.
    // Before the frame exists the target window is null.
    MSG Msg(UINT message, WPARAM w, LPARAM l = 0) {
        MSG m{};
        m.hwnd = GetMainFrame() ? GetMainFrame()->Handle() : nullptr;
        m.message = message;
        m.wParam = w;
        m.lParam = l;
        return m;
    }
};

}  // namespace

TEST_F(ShellFixture, PreTranslationTracksInputAndKeepsEntryKeysFromTheAccelerators) {
    ASSERT_TRUE(InitInstance(options));
    h.Pump();
    // What the framework's pre-translation (accelerators, dialog keys) gets to see.
    int seen = 0;
    // Continue lets the translation go on, so the hook only counts. It captures a local, which is
    // why it is removed at the end of the test.
    const int hook = AddPreTranslateHook([&](MSG*) { return ++seen, PreTranslate::Continue; });
    // The rows run in order and build on each other, because the checked values are globals that
    // keep their state between messages. Bit 30 of the key data says the key was already down: the
    // second 'A' carries it and raises the repeat state to 1, and the release brings both repeat
    // and down back to 0. The Alt combination gives kind 4 instead of 0x1004 and leaves the down
    // flag at 0.
    struct Case {
        UINT message;
        WPARAM key;
        LPARAM data;
        int32_t kind, repeat, down;
    } cases[] = {
        {WM_LBUTTONDOWN, 0, 0, 1, 0, 0},
        {WM_KEYDOWN, 'A', 0, 0x1004, 0, 1},
        {WM_KEYDOWN, 'A', 1 << 30, 0x1004, 1, 1},  // auto-repeat
        {WM_KEYUP, 'A', 0, 0x1004, 0, 0},
        {WM_SYSKEYDOWN, 'Q', 0, 4, 0, 0},
        {WM_RBUTTONUP, 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        MSG m = Msg(c.message, c.key, c.data);
        AppPreTranslateMessage(&m);
        EXPECT_EQ(LastInputKind, c.kind) << c.message;
        EXPECT_EQ(KeyRepeatState, c.repeat) << c.message;
        EXPECT_EQ(KeyIsDown, c.down) << c.message;
    }
    // A view that handled a repeated key leaves -2 at the release.
    KeyRepeatState = 2;
    MSG up = Msg(WM_KEYUP, 'A');
    AppPreTranslateMessage(&up);
    EXPECT_EQ(KeyRepeatState, -2);

    // Digits, minus and Delete typed into a view's entry field skip the accelerators.
    bool focused = true;
    GetPreTranslateHooks().entryFieldFocused = [&] { return focused; };
    for (WPARAM key : {WPARAM('5'), WPARAM(VK_DELETE), WPARAM(189), WPARAM(VK_BACK)}) {
        seen = 0;
        MSG m = Msg(WM_KEYDOWN, key);
        // False together with a count of 0 means the key was neither swallowed nor offered to the
        // hooks, so it can still be dispatched to the view as typed input.
        EXPECT_FALSE(AppPreTranslateMessage(&m));
        EXPECT_EQ(seen, 0) << key;
    }
    seen = 0;
    // A letter is no entry key, so it reaches the hooks even while the field has the focus. The
    // digit further down reaches them only because the focus is gone, which shows that both
    // conditions are needed.
    MSG letter = Msg(WM_KEYDOWN, 'Q');
    AppPreTranslateMessage(&letter);
    EXPECT_EQ(seen, 1);
    focused = false;
    seen = 0;
    MSG digit = Msg(WM_KEYDOWN, '5');
    AppPreTranslateMessage(&digit);
    EXPECT_EQ(seen, 1);
    // An inline edit that owns the keyboard keeps every message from the framework.
    SetSkinEditOpen();
    seen = 0;
    // The same letter message got through to the hook a few lines above, so the open edit alone
    // makes the difference here.
    AppPreTranslateMessage(&letter);
    EXPECT_EQ(seen, 0);
    SetSkinEditClosed();

    // Escape leaves a pending two-click mode and clears its run flag.
    int cancels = 0;
    GetPreTranslateHooks().cancelPendingMode = [&] { return ++cancels, true; };
    MSG esc = Msg(WM_KEYDOWN, VK_ESCAPE);
    // The cancel hook is installed but the run flag is still clear, so Escape must not call it.
    // Only after 0x100000 is set does the second Escape count as a cancel.
    AppPreTranslateMessage(&esc);
    EXPECT_EQ(cancels, 0);
    RunFlags |= 0x100000u;
    AppPreTranslateMessage(&esc);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(RunFlags & 0x100000u);

    // Arrow keys go to keyboard scrubbing while it is active.
    std::vector<std::pair<bool, bool>> scrubs;
    GetPreTranslateHooks().keyboardScrubActive = [] { return true; };
    GetPreTranslateHooks().scrubKey = [&](bool left, bool down) { scrubs.push_back({left, down}); };
    MSG right = Msg(WM_KEYDOWN, VK_RIGHT), rightUp = Msg(WM_KEYUP, VK_RIGHT);
    AppPreTranslateMessage(&right);
    AppPreTranslateMessage(&rightUp);
    // Each pair is (left, down). The right arrow gives left = false for both messages, and the
    // release is reported too, so scrubbing can end when the key comes up.
    EXPECT_EQ(scrubs, (std::vector<std::pair<bool, bool>>{{false, true}, {false, false}}));
    RemovePreTranslateHook(hook);
}

// Alt combinations arrive as WM_SYSKEYDOWN, and the J key is looked up as a held key rather than
// taken from the message. That is why the harness presses J separately before the messages are
// passed in.
TEST_F(ShellFixture, AltIWithJHeldAsksForTheAdministrationDialogOnce) {
    ASSERT_TRUE(InitInstance(options));
    h.Pump();
    HWND frame = GetMainFrame()->Handle();
    h.Spy(frame);
    h.KeyDown('J');
    // The second message differs only in bit 30, the mark of an auto-repeat. It must not be taken,
    // or holding the keys would queue one dialog after another.
    MSG first = Msg(WM_SYSKEYDOWN, 'I'), repeat = Msg(WM_SYSKEYDOWN, 'I', 1 << 30);
    EXPECT_TRUE(AppPreTranslateMessage(&first));
    EXPECT_FALSE(AppPreTranslateMessage(&repeat));
    h.KeyUp('J');
    MSG withoutJ = Msg(WM_SYSKEYDOWN, 'I');
    EXPECT_FALSE(AppPreTranslateMessage(&withoutJ));
    h.Pump();
    int posted = 0;
    // The comparison adds 0 or 1 per logged command. The command is posted, not sent, so it
    // reaches the spied frame only through the Pump above; three key messages must leave exactly
    // one.
    for (const auto& r : h.Log(WM_COMMAND)) posted += r.wParam == 32975;
    EXPECT_EQ(posted, 1);
}

// Checks each range at its ends and at the codes just outside them, where an off-by-one comparison
// would show.
TEST(ShellKeys, KeyClassification) {
    for (uint32_t c : {65u, 90u, 97u, 122u}) EXPECT_TRUE(IsLetterKey(c)) << c;
    for (uint32_t c : {64u, 91u, 96u, 123u}) EXPECT_FALSE(IsLetterKey(c)) << c;
    // Two ranges count as digits: 48 to 57 for the main row and 96 to 105 for the numeric keypad.
    for (uint32_t c : {48u, 57u, 96u, 105u}) EXPECT_TRUE(IsDigitKey(c)) << c;
    for (uint32_t c : {47u, 58u, 106u}) EXPECT_FALSE(IsDigitKey(c)) << c;
    // Character codes and virtual key codes share this one test. 46 is both the full stop and
    // VK_DELETE, so Delete counts as an entry key as well. The signs are accepted from the keypad
    // (107, 109) and from the main keyboard (187, 189), while the main keyboard's comma key, 188,
    // is refused although the comma character, 44, is accepted.
    for (uint32_t c : {43u, 44u, 45u, 46u, 58u, 107u, 109u, 187u, 189u, 50u, 100u}) EXPECT_TRUE(IsNumericEntryKey(c)) << c;
    for (uint32_t c : {42u, 47u, 65u, 108u, 188u}) EXPECT_FALSE(IsNumericEntryKey(c)) << c;
    EXPECT_FALSE(IsEditControl(nullptr));
    Harness h;
    HWND parent = CreateWindowEx(0, WC_DIALOG, "", WS_POPUP, 0, 0, 100, 100, nullptr, 0);
    HWND edit = CreateWindowEx(0, "edit", "", WS_CHILD, 0, 0, 50, 20, parent, 1);
    HWND button = CreateWindowEx(0, "Button", "", WS_CHILD, 0, 0, 50, 20, parent, 2);
    EXPECT_TRUE(IsEditControl(edit));
    EXPECT_FALSE(IsEditControl(button));
    // Destroying the parent takes both child controls with it.
    DestroyWindow(parent);
}

// A scope puts back the value it found, not 0, so an inner section cannot end the outer one: 7,
// then 3, then 7 again, and 0 only after the outer scope closes.
TEST(ShellBusy, BusySectionsNestAndEnd) {
    EXPECT_EQ(GetBusyValue(), 0);
    {
        CBusyScope outer(7);
        EXPECT_EQ(GetBusyValue(), 7);
        {
            CBusyScope inner(3);
            EXPECT_EQ(GetBusyValue(), 3);
        }
        EXPECT_EQ(GetBusyValue(), 7);
    }
    EXPECT_EQ(GetBusyValue(), 0);
    CFlagHolder f;
    EXPECT_EQ(f.Value(), 1);
    f.Clear();
    EXPECT_EQ(f.Value(), 0);
}

TEST_F(ShellFixture, TheSplashStaysAFullSecondAndClosesAfterStartUp) {
    // Checked first so that a missing picture fails here with a clear cause and not later as a
    // null splash window.
    ASSERT_TRUE(std::filesystem::exists(plat::os::ProgramFolder() + "bitmaps/SplashScreen.bmp"));
    ASSERT_TRUE(InitInstance(options));
    // Start-up and the frame are done within the second: the splash stays.
    CSplashWnd* s = GetSplashWindow();
    ASSERT_NE(s, nullptr);
    HWND splash = s->Handle();
    EXPECT_TRUE(IsWindowVisible(splash));
    EXPECT_EQ(s->Steps(), 3u);
    RECT r{};
    GetWindowRect(splash, &r);
    EXPECT_EQ(r.right - r.left, 420);
    // The picture as painted (bottom-up rows the right way round): blue frame lines at
    // the top and the bottom, dark ground between.
    h.Pump();
    // The picture has 240 rows, so 0 and 239 are its first and last; the middle row must differ,
    // or a window filled with the one colour would pass.
    EXPECT_EQ(h.Pixel(splash, 5, 0), pg::RGB(0x5A, 0x9C, 0xDC));
    EXPECT_EQ(h.Pixel(splash, 5, 239), pg::RGB(0x5A, 0x9C, 0xDC));
    EXPECT_NE(h.Pixel(splash, 5, 120), pg::RGB(0x5A, 0x9C, 0xDC));
    // Saves a picture only on request; an empty variable counts as not set.
    if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR"); shots && *shots)
        EXPECT_TRUE(h.SavePng(splash, std::string(shots) + "/splash.png", false));
    // 900 ms is short of the second and 900 + 200 = 1100 ms is past it, so the two checks enclose
    // the moment of closing.
    h.Advance(900);
    EXPECT_NE(GetSplashWindow(), nullptr);
    h.Advance(200);
    EXPECT_EQ(GetSplashWindow(), nullptr);
    EXPECT_FALSE(IsWindow(splash));
    // Step 0 closes at once; a disabled splash never shows.
    ShowSplash(GetMainFrame()->Handle());
    ASSERT_NE(GetSplashWindow(), nullptr);
    CSplashWnd::Step(0);
    EXPECT_EQ(GetSplashWindow(), nullptr);
    EnableSplash(false);
    ShowSplash(GetMainFrame()->Handle());
    EXPECT_EQ(GetSplashWindow(), nullptr);
    // The switch is global and would otherwise keep the splash off for later tests.
    EnableSplash(true);
}

TEST(ShellSplash, MissingOrMalformedPicturesLoadNothing) {
    qortest::ScratchDir dir;
    pg::Dib dib;
    std::string error;
    EXPECT_FALSE(LoadDibFile(dir.File("none.bmp"), &dib, false, &error));
    // The error text has to name the file, so that a user can tell which picture is missing.
    EXPECT_NE(error.find("none.bmp"), std::string::npos);
    // A header that promises more than the file holds, and a file of another kind.
    qortest::Shell("printf 'BM\\066\\000\\000\\000\\000\\000\\000\\000\\066\\000\\000\\000\\050\\000\\000\\000\\377\\377\\000\\000\\010\\000\\000\\000\\001\\000\\030\\000' > '" +
                   dir.File("short.bmp") + "'");
    qortest::Shell("printf 'GIF89a not a bitmap' > '" + dir.File("other.bmp") + "'");
    // The same dib is passed to each load. A failed load must leave it empty, with no width and no
    // pixels from a half-read file, and still usable for the good load that follows.
    for (const char* name : {"short.bmp", "other.bmp"}) {
        EXPECT_FALSE(LoadDibFile(dir.File(name), &dib, false, &error)) << name;
        EXPECT_EQ(dib.Width(), 0) << name;
        EXPECT_TRUE(dib.bits.empty()) << name;
    }
    // The program's own picture loads by its relative name.
    EXPECT_TRUE(LoadDibFile(kSplashPicture, &dib, true, &error)) << error;
    EXPECT_EQ(dib.Width(), 420);
    EXPECT_EQ(dib.Rows(), 240);
}

TEST_F(ShellFixture, TheWaitWindowShowsItsTextUntilItEnds) {
    ASSERT_TRUE(InitInstance(options));
    h.Pump();
    {
        // The inner block limits the life of the window object, so that its destructor has run
        // before the check that no wait window is current.
        CPleaseWait wait("Reading peaks");
        ASSERT_NE(wait.Handle(), nullptr);
        EXPECT_TRUE(wait.Painted());
        EXPECT_EQ(GetCurrentWaitWindow(), &wait);
        EXPECT_TRUE(IsWindowVisible(wait.Handle()));
        EXPECT_EQ(GetWindowString(GetDlgItem(wait.Handle(), 288)), "Reading peaks");
        // Only the user-interface thread may close it.
        std::thread other([] { CPleaseWait::Close(); });
        other.join();
        EXPECT_NE(wait.Handle(), nullptr);
        // Close is static and acts on the current wait window. It takes away the window, not the
        // object: wait stays valid with a null handle until its block ends.
        CPleaseWait::Close();
        EXPECT_EQ(wait.Handle(), nullptr);
    }
    EXPECT_EQ(GetCurrentWaitWindow(), nullptr);
    CPleaseWait plain;
    EXPECT_EQ(GetWindowString(GetDlgItem(plain.Handle(), 288)), "Please wait...");
}

// The open state travels through the settings: ExitInstance stores it and the next InitInstance
// reads it. Three starts are needed, since closing the display before the second exit must clear
// the stored state again.
TEST_F(ShellFixture, ATimeDisplayOpenAtExitComesBackAtTheNextStart) {
    ASSERT_TRUE(InitInstance(options));
    EXPECT_EQ(GetTimeDisplay(), nullptr);
    OpenTimeDisplay(false);
    ASSERT_NE(GetTimeDisplay(), nullptr);
    ExitInstance();
    ASSERT_TRUE(InitInstance(options));
    EXPECT_NE(GetTimeDisplay(), nullptr);
    CloseTimeDisplay();
    ExitInstance();
    ASSERT_TRUE(InitInstance(options));
    EXPECT_EQ(GetTimeDisplay(), nullptr);
}

TEST_F(ShellFixture, ProgramColoursWhileRunningAndTheUsersColoursBackAtExit) {
    // The user's window colour is black: it comes back too.
    const int window = pg::COLOR_WINDOW, face = pg::COLOR_BTNFACE;
    // Black is 0, the same as an unset value, so it catches code that treats a stored 0 as "no
    // colour saved".
    const pg::COLORREF black = 0, userFace = 0x123456;
    pg::SetSysColors(1, &window, &black);
    pg::SetSysColors(1, &face, &userFace);
    ASSERT_TRUE(InitInstance(options));
    // Sets the option for program colours. The test restarts the instance so that the start-up
    // code finds it in the stored settings.
    GetSettings().Flags4 |= 0x40000000u;
    ExitInstance();
    ASSERT_TRUE(InitInstance(options));
    // Colour values hold blue in the high byte and red in the low one: 0xE7D7C6 is red 0xC6, green
    // 0xD7, blue 0xE7.
    EXPECT_EQ(pg::GetSysColor(pg::COLOR_WINDOW), 0xE7D7C6u);
    EXPECT_EQ(pg::GetSysColor(pg::COLOR_BTNFACE), 0xBFAF9Eu);
    EXPECT_EQ(GetQor4App().GetProfileInt("Colors", "SysClrChanged", -1), 1);
    // The default of -1 tells a stored black (0) from a missing key. SysClr0 keeps the user's
    // window colour and SysClr2 the button face.
    EXPECT_EQ(GetQor4App().GetProfileInt("Colors", "SysClr0", -1), 0);
    EXPECT_EQ(GetQor4App().GetProfileInt("Colors", "SysClr2", -1), 0x123456);
    ExitInstance();
    EXPECT_EQ(pg::GetSysColor(pg::COLOR_WINDOW), 0u);
    EXPECT_EQ(pg::GetSysColor(pg::COLOR_BTNFACE), 0x123456u);

    // A run that ended with the program's colours still set: the next start takes
    // the user's colours from the settings, not from the system.
    ASSERT_TRUE(InitInstance(options));
    ExitInstance();  // writes the settings once more (option still on)
    // Recreates by hand what an aborted run leaves: the mark says the colours are changed and the
    // system still shows the program's window colour. If the start saved the system's colour now,
    // 0xE7D7C6 would replace the user's black for good.
    GetQor4App().WriteProfileInt("Colors", "SysClrChanged", 1);
    const pg::COLORREF programWindow = 0xE7D7C6;
    pg::SetSysColors(1, &window, &programWindow);
    ASSERT_TRUE(InitInstance(options));
    ExitInstance();
    EXPECT_EQ(pg::GetSysColor(pg::COLOR_WINDOW), 0u);
    // A regular exit takes the mark back, so the next start may save the system's colours again.
    EXPECT_EQ(GetQor4App().GetProfileInt("Colors", "SysClrChanged", -1), 0);
}

TEST_F(ShellFixture, OptionCommandsFlipTheirSettingsAndTheDitherEntryNamesTheType) {
    ASSERT_TRUE(InitInstance(options));
    CMainFrame* f = GetMainFrame();
    HWND frame = f->Handle();
    SettingsRecord& s = GetSettings();
    int stops = 0;
    bool playing = true;
    // These replace the playback hooks with a fake that always plays and a counter for the stop
    // requests.
    GetMainTimerHooks().isPlaying = [&] { return playing; };
    GetMainTimerHooks().stopPlay = [&](int) { ++stops; };
    auto cmd = [&](UINT id) { SendMessage(frame, WM_COMMAND, id, 0); };
    auto checked = [&](UINT id) {
        CmdUI ui;
        ui.id = id;
        f->OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &ui);
        return GetMenuState(f->DefaultMenu(), id, MF_BYCOMMAND) & MF_CHECKED;
    };
    (void)checked;
    // Both words are kept whole, because the commands below change more bits than the ones tested
    // by the flip table.
    const uint32_t flags = s.Flags, flags2 = s.Flags2;
    struct FlagCase {
        UINT id;
        uint32_t* word;
        uint32_t bit;
    } flips[] = {{33956, &s.Flags, 0x1u}, {33957, &s.Flags, 0x2u}, {33274, &s.Flags, 0x4000000u}, {33553, &s.Flags2, 0x400u}};
    // Every command is sent twice: the first must change its bit and the second must restore it,
    // whatever the bit was at the start.
    for (const FlagCase& c : flips) {
        const uint32_t before = *c.word & c.bit;
        cmd(c.id);
        EXPECT_NE(*c.word & c.bit, before) << c.id;
        cmd(c.id);
        EXPECT_EQ(*c.word & c.bit, before) << c.id;
    }
    // Device resolution and processing format stop playback first.
    cmd(33550);
    EXPECT_EQ(s.Flags2 & 0x300u, 0x100u);
    cmd(33552);
    EXPECT_EQ(s.Flags2 & 0x300u, 0x200u);
    cmd(33551);
    EXPECT_EQ(s.Flags2 & 0x300u, 0u);
    cmd(33258);
    // The format number and bit 0x40 change together: format 1 sets the bit and format 2 clears
    // it.
    EXPECT_EQ(s.ProcessingFormat, 1);
    EXPECT_TRUE(s.Flags & 0x40u);
    cmd(33259);
    EXPECT_EQ(s.ProcessingFormat, 2);
    EXPECT_FALSE(s.Flags & 0x40u);
    // Three resolution and two format commands give one stop each. The count runs from the start
    // of the test, so it also shows that the eight flip commands did not touch playback.
    EXPECT_EQ(stops, 5);
    s.Flags = flags, s.Flags2 = flags2;

    // The check marks as the Options menu opens.
    HMENU optionsMenu = GetSubMenu(f->DefaultMenu(), 2);
    ASSERT_NE(optionsMenu, nullptr);
    // Sets both bits to known values, because the check marks read them with opposite sense: 33956
    // is checked when 0x1 is set, 33957 when 0x2 is clear.
    s.Flags |= 0x1u;
    s.Flags &= ~0x2u;
    DitherMode = 5;
    SendMessage(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(optionsMenu), 2);
    EXPECT_EQ(GetMenuString(f->DefaultMenu(), 33261, MF_BYCOMMAND), "&Dithering Options... (POW-R 2)");
    DitherMode = 0;
    SendMessage(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(optionsMenu), 2);
    EXPECT_EQ(GetMenuString(f->DefaultMenu(), 33261, MF_BYCOMMAND), "&Dithering Options...");
    HMENU playRec = GetSubMenu(GetSubMenu(optionsMenu, 1), 0);
    ASSERT_NE(playRec, nullptr);
    // A submenu gets its own message when it opens; the one for the Options menu above concerns
    // that popup alone.
    SendMessage(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(playRec), 0);
    EXPECT_TRUE(GetMenuState(playRec, 33956, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(playRec, 33957, MF_BYCOMMAND) & MF_CHECKED);  // checked while the soft bit is clear

    // The suffix is exchanged, not appended: "(Linear)" gives way to "(Triang.)" and the shortcut
    // after the tab stays behind it. Mode 0 removes a suffix, and 7 adds none.
    struct TextCase {
        const char* current;
        int mode;
        const char* want;
    } texts[] = {{"&Dithering Options...", 5, "&Dithering Options... (POW-R 2)"},
                 {"&Dithering Options... (Linear)\tCtrl+D", 3, "&Dithering Options... (Triang.)\tCtrl+D"},
                 {"&Dithering Options... (Linear)", 0, "&Dithering Options..."},
                 {"Dither", 1, "Dither (-----)"},
                 {"Dither", 7, "Dither"}};
    for (const TextCase& c : texts) EXPECT_EQ(DitherMenuText(c.current, c.mode), c.want) << c.current << " " << c.mode;

    // Half height: the upper half of the screen, shown normal; a registered partner
    // hears the new bottom (code 105).
    std::vector<std::pair<int32_t, int32_t>> sent;
    ResetPartners();
    SetPartnerSender([&](int32_t, uint32_t kind, int32_t w, int32_t l, const std::string&) {
        // Only messages of kind 3 are recorded, so other traffic to the partner does not disturb
        // the count.
        if (kind == 3) sent.push_back({w, l});
        return true;
    });
    const uint32_t syncFlags = Sync().flags;
    Sync().flags &= ~SYF_PARTNER_OFF;
    // Registers a partner so that there is someone to send to. The list is emptied afterwards, so
    // that anything sent by the registration itself does not count.
    OnCmOpenMessage(5, 4242);
    sent.clear();
    cmd(33060);
    // Partner messages off: nothing goes out.
    Sync().flags |= SYF_PARTNER_OFF;
    cmd(33060);
    Sync().flags = syncFlags;
    // The sender captures the local list, so it has to go before the test returns.
    SetPartnerSender(nullptr);
    ResetPartners();
    // The command ran twice, once with partner messages on and once with them off; one entry means
    // the second run sent nothing.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 105);
    // The caption height is added before halving: with a screen of 768 and a caption of 18 the
    // bottom is (768 + 18) / 2 = 393. The window rectangle below must use the same value as the
    // message.
    EXPECT_EQ(sent[0].second, (GetSystemMetrics(SM_CYSCREEN) + GetSystemMetrics(SM_CYCAPTION)) / 2);
    RECT r{};
    GetWindowRect(frame, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom, (GetSystemMetrics(SM_CYSCREEN) + GetSystemMetrics(SM_CYCAPTION)) / 2);
}

TEST_F(ShellFixture, RecentFilesFillTheFileMenuAndAFailedOneLeavesTheList) {
    const std::string x = Wav("x.wav", 120);
    ASSERT_TRUE(InitInstance(options));
    CMainFrame* f = GetMainFrame();
    HMENU file = GetSubMenu(f->DefaultMenu(), 0);
    SendMessage(f->Handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
    // An empty list keeps one greyed placeholder in the menu under the first recent-file command.
    EXPECT_EQ(GetMenuString(file, 57616, MF_BYCOMMAND), "Recent File");
    EXPECT_TRUE(GetMenuState(file, 57616, MF_BYCOMMAND) & MF_GRAYED);
    const std::string gone = plat::os::ToWindowsPath(dir.File("gone.wav"));
    AddToRecentFileList(plat::os::ToWindowsPath(x));
    AddToRecentFileList(gone);
    SendMessage(f->Handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
    // The newest entry comes first, so the missing file added last is number 1 and the real one
    // number 2.
    EXPECT_EQ(GetMenuString(file, 57616, MF_BYCOMMAND), "&1 " + plat::os::ShownPath(gone));
    EXPECT_EQ(GetMenuString(file, 57617, MF_BYCOMMAND), "&2 " + plat::os::ShownPath(plat::os::ToWindowsPath(x)));
    EXPECT_FALSE(GetMenuState(file, 57617, MF_BYCOMMAND) & MF_GRAYED);
    // The missing one is dropped; the other opens and moves to the top.
    SendMessage(f->Handle(), WM_COMMAND, 57616, 0);
    ASSERT_EQ(RecentFiles().size(), 1u);
    EXPECT_TRUE(ChildTitles().empty());
    // The same command number now means another file: with the missing entry dropped, x.wav has
    // moved up to the first place.
    SendMessage(f->Handle(), WM_COMMAND, 57616, 0);
    EXPECT_EQ(ChildTitles(), (std::vector<std::string>{"x.wav"}));
    EXPECT_EQ(RecentFiles()[0], plat::os::ToWindowsPath(x));
    SendMessage(f->Handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
    // GetMenuState returns -1 for an item that does not exist, so the second entry has been
    // removed from the menu and not merely greyed.
    EXPECT_EQ(GetMenuState(file, 57617, MF_BYCOMMAND), static_cast<UINT>(-1));
}

// Runs the command line parser several times in one instance. The dialogs counter carries on
// through the steps, so an unchanged number shows that no dialog came up.
TEST_F(ShellFixture, StartDialogZoomRelativePathsAndWa1Files) {
    const std::string x = Wav("x.wav", 100);
    // The extension WA1 tells sox no format, so the wave type is forced.
    const std::string wa1 = Wav("take.WA1", 100, "-t wav");
    int dialogs = 0, choice = 3;
    GetAppShellHooks().runStartDialog = [&] { return ++dialogs, choice; };
    // An empty command line shows the start dialog; choice 3 asks for a new project
    // with its record window, which start-up then opens.
    int recordWindows = 0;
    GetAppShellHooks().newProjectWithRecordWindow = [&] { ++recordWindows; };
    ASSERT_TRUE(InitInstance(options));
    EXPECT_EQ(dialogs, 1);
    // Bit 0x2000 follows the choice made in the dialog: set after 3, cleared after 2.
    EXPECT_TRUE(GetSettings().Flags & 0x2000u);
    EXPECT_EQ(recordWindows, 1);
    // "/L" anywhere: the dialog, no file. Choice 2 clears the bit.
    choice = 2;
    EXPECT_EQ(ProcessCommandLine({x, "/L"}), nullptr);
    EXPECT_EQ(dialogs, 2);
    EXPECT_FALSE(GetSettings().Flags & 0x2000u);
    EXPECT_TRUE(ChildTitles().empty());
    // -E: nothing at all.
    EXPECT_EQ(ProcessCommandLine({"-E", x}), nullptr);
    EXPECT_EQ(dialogs, 2);

    // A relative name is taken from the current folder; /ZOOM:10,5 shows 10..end.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The current folder belongs to the whole process. It is set back right after the call and
    // before the result is checked, so that a failed check does not leave later tests in the
    // scratch folder.
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    ProjektInfo* pi = ProcessCommandLine({"x.wav", "/ZOOM:10,5", "take.WA1"});
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_NE(pi, nullptr);
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 2u);
    HWND xWindow = nullptr;
    // The window is looked up by name, so the test does not depend on the order of the child
    // windows.
    for (HWND k : kids)
        if (ProjectName(k) == "x.wav") xWindow = k;
    ASSERT_NE(xWindow, nullptr);
    int32_t zs = -1, ze = -1;
    ASSERT_TRUE(GetProjectWindowZoom(xWindow, &zs, &ze));
    EXPECT_EQ(zs, 10);
    // The file has 100 samples, so the end of the view is 100.
    EXPECT_EQ(ze, 100);
    // The take enters the recent list as its project, the wave file by its full path.
    ASSERT_GE(RecentFiles().size(), 2u);
    // The list is newest first, and take.WA1 was the last name on the command line.
    EXPECT_EQ(RecentFiles()[0], plat::os::ToWindowsPath(dir.File("take.HDP")));
    EXPECT_EQ(RecentFiles()[1], plat::os::ToWindowsPath(x));
}

TEST_F(ShellFixture, AVirtualProjectOnTheCommandLineOpensWithItsRegion) {
    const std::string x = Wav("x.wav", 120);
    ASSERT_TRUE(InitInstance(options));
    // A virtual project of 120 samples, saved beside its wave project.
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektInfo* wave = OpenWaveAsProjekt(plat::os::ToWindowsPath(x));
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(SaveProjektFile(wave, folder + "x.HDP", 1, 0), nullptr);
    ProjektInfo* vip = CreateVirtualProjektFromWave(wave, nullptr, 0);
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(SaveProjektFile(vip, folder + "x.VIP", 1, 0), nullptr);
    // Ends the instance that made the files, so each case below has to read the project back from
    // disk.
    ExitInstance();

    // The second number is a length, and the project has 120 samples. 100 + 50 = 150 is cut to
    // 120. A start of 200 lies past the end and becomes 0, which leaves 0 to 10. A length of 0
    // means up to the end, so 5 gives 5 to 120.
    struct Case {
        const char* region;
        int32_t left, right;
    } cases[] = {{"/REGION:100,50", 100, 120}, {"/REGION:200,10", 0, 10}, {"/REGION:5,0", 5, 120}};
    for (const Case& c : cases) {
        options.args = {dir.File("x.VIP"), c.region};
        ASSERT_TRUE(InitInstance(options));
        CMainFrame* f = GetMainFrame();
        std::vector<HWND> kids = MdiChildren(f->Client());
        ASSERT_EQ(kids.size(), 1u) << c.region;
        EXPECT_EQ(ProjectName(kids[0]), "x.VIP");
        EXPECT_EQ(GetProp(kids[0], "QorIcon"), 148);
        EXPECT_EQ(GetMenu(f->Handle()), f->ProjectMenu());
        // The child window carries its project as a window property. The pointer is used only
        // before ExitInstance.
        auto* p = reinterpret_cast<ProjektInfo*>(GetProp(kids[0], "QorProject"));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pi_Kind, 2);
        EXPECT_EQ(p->pi_Length, 120);
        EXPECT_EQ(p->pi_RangeInfo.ri_Left, c.left) << c.region;
        EXPECT_EQ(p->pi_RangeInfo.ri_Right, c.right) << c.region;
        ExitInstance();
    }
}

// The program itself: a project window from its command line, a screenshot, then
// File > Exit writes the placement, the changed settings and the recent files.
TEST(ShellProgram, RunsWithAProjectWindowAndEndsThroughFileExit) {
    qortest::ScratchDir dir;
    const std::string x = dir.File("x.wav"), ini = dir.File("run.ini"), png = dir.File("window.png");
    qortest::Shell("sox -r 44100 -c 1 -b 16 -n '" + x + "' synth 120s sine 440 2>&1");
    // Runs in a process of its own, with the scratch folder as current and temporary folder. The
    // timeout turns a hang into a failing exit status, and the output goes to a log that is
    // printed on failure. The wave file is named relatively on purpose: the recent files must hold
    // its full path.
    const std::string cmd = "cd '" + dir.Path() + "' && TMPDIR='" + dir.Path() + "' ASAN_OPTIONS=detect_leaks=0 timeout 120 '" +
                            std::string(QOR_BINARY_DIR) + "/Qor8_E' --display=headless --settings='" + ini +
                            "' --screenshot='" + png + "' x.wav /REGION:100,50 > '" + dir.File("log") + "' 2>&1";
    const int w = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(w));
    EXPECT_EQ(WEXITSTATUS(w), 0) << qortest::ReadWholeFile(dir.File("log"));
    // A size check only: it rules out an empty or cut-off picture without comparing its contents.
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    const std::string settings = qortest::ReadWholeFile(ini);
    EXPECT_NE(settings.find("MainShowCmd="), std::string::npos);
    EXPECT_NE(settings.find("[Recent File List]"), std::string::npos);
    EXPECT_NE(settings.find("File1=" + plat::os::ToWindowsPath(x)), std::string::npos) << settings;
    EXPECT_NE(settings.find("[Factors]"), std::string::npos);
}

TEST_F(ShellFixture, AWorkerThreadsMessageShowsOverTheFrameOnce) {
    ASSERT_TRUE(InitInstance(options));
    h.Pump();
    // The join returns although nobody has answered a box yet, so the worker does not wait for the
    // user. Its text is kept and shown later by the user-interface thread, here during the Pump.
    std::thread worker([] { ShowMessage("Disk full while writing take 3", MB_OK); });
    worker.join();
    std::string shown;
    uint32_t flagsWhileOpen = 0;
    // The answer has to be in place before the Pump, because the box opens inside it. It collects
    // the texts of the box's children and reads the run flags while the box is still open, then
    // presses OK.
    h.AnswerModalWith([&](HWND box) {
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) shown += GetWindowString(c) + "|";
        flagsWhileOpen = RunFlags.load();
        SendMessage(box, WM_COMMAND, IDOK, 0);
    });
    h.Pump();
    EXPECT_NE(shown.find("Disk full while writing take 3"), std::string::npos) << shown;
    EXPECT_TRUE(flagsWhileOpen & 0x1000000u);
    EXPECT_FALSE(RunFlags & 0x1000000u);
    // The text was taken: a second post shows nothing.
    bool again = false;
    h.AnswerModalWith([&](HWND box) { again = true, SendMessage(box, WM_COMMAND, IDOK, 0); });
    // Posts the show request by hand with no text waiting behind it.
    PostMessage(GetMainFrame()->Handle(), 1145, MB_OK, 0);
    h.Pump();
    EXPECT_FALSE(again);
    // A message box on the user-interface thread closes the wait window first.
    CPleaseWait wait("Working");
    ASSERT_NE(wait.Handle(), nullptr);
    h.AnswerModalWith([&](HWND box) { SendMessage(box, WM_COMMAND, IDOK, 0); });
    ShowMessage("Done", MB_OK);
    EXPECT_EQ(wait.Handle(), nullptr);
}

TEST_F(ShellFixture, EditorAndShortcutLocksClaimEveryCommand) {
    ASSERT_TRUE(InitInstance(options));
    CMainFrame* f = GetMainFrame();
    bool resampleVisible = true;
    GetMainFrameHooks().resampleDialogVisible = [&] { return resampleVisible; };
    // Help, about, exit and the workspace selector keep their state; the rest shows disabled.
    struct Case {
        UINT id;
        bool enabled;
    } cases[] = {{57651, false}, {32899, false}, {57664, true}, {57665, true}, {57670, true}, {1098, true}, {33956, false}};
    for (const Case& c : cases) EXPECT_EQ(f->IsCommandEnabled(c.id), c.enabled) << c.id;
    EXPECT_EQ(IsEditorLockedCommand(57651, 5, nullptr), 0);
    // Invoking any of them does nothing, File > Exit included.
    const uint32_t flags = GetSettings().Flags;
    SendMessage(f->Handle(), WM_COMMAND, 33956, 0);
    SendMessage(f->Handle(), WM_COMMAND, 57665, 0);
    EXPECT_EQ(GetSettings().Flags, flags);
    ASSERT_NE(GetMainFrame(), nullptr);
    // The first lock is lifted before the second is tried; otherwise it would hide whether the key
    // field blocks anything.
    resampleVisible = false;
    // The shortcut editor's key field takes key combinations instead of their commands.
    bool keyField = true;
    GetMainFrameHooks().shortcutKeyFieldFocused = [&] { return keyField; };
    SendMessage(f->Handle(), WM_COMMAND, 33956, 0);
    EXPECT_EQ(GetSettings().Flags, flags);
    keyField = false;
    // The counter-check: with both locks off the same command works, so the locks caused the
    // earlier silence.
    SendMessage(f->Handle(), WM_COMMAND, 33956, 0);
    EXPECT_NE(GetSettings().Flags, flags);
    GetSettings().Flags = flags;
    // Both lambdas capture locals of this test, so they are removed before those go away.
    GetMainFrameHooks().resampleDialogVisible = nullptr;
    GetMainFrameHooks().shortcutKeyFieldFocused = nullptr;
}

TEST(ShellColours, ProgramPaletteAndVelocityColours) {
    const auto& p = BuildProgramPalette();
    EXPECT_EQ(p[0], (PaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(p[9], (PaletteEntry{166, 202, 240, 0}));
    EXPECT_EQ(p[19], (PaletteEntry{255, 255, 255, 0}));
    EXPECT_EQ(p[21], (PaletteEntry{239, 8, 8, 0}));
    // The index is written as block start plus offset. The blocks at 36, 52 and 68 hold 16 entries
    // each, so offset 15 is the last of its block and the gradients begin at 68 + 16 = 84.
    EXPECT_EQ(p[36 + 15], (PaletteEntry{120, 120, 15, 0}));
    EXPECT_EQ(p[52 + 2], (PaletteEntry{116, 16, 116, 0}));
    EXPECT_EQ(p[68 + 15], (PaletteEntry{120, 38, 38, 0}));
    // Gradients: 0x808080 to 0xC8C8C8 grows by 4 per entry; 0x808080 to black by -8.
    EXPECT_EQ(p[84], (PaletteEntry{0x80, 0x80, 0x80, 0}));
    EXPECT_EQ(p[85], (PaletteEntry{0x84, 0x84, 0x84, 0}));
    EXPECT_EQ(p[115], (PaletteEntry{0x08, 0x08, 0x08, 0}));
    // 0x422931 (red 0x31, green 0x29, blue 0x42) to 0xC6A5AD: steps of 7 (124/16), 7, 8.
    EXPECT_EQ(p[117], (PaletteEntry{0x31 + 7, 0x29 + 7, 0x42 + 8, 0}));
    EXPECT_EQ(p[164], (PaletteEntry{}));
    EXPECT_EQ(p[255], (PaletteEntry{}));

    // A map of 24 bits and 128 pixels gives the first 128 colours; others fall back.
    qortest::ScratchDir dir;
    // Writes a two-row bitmap and returns its path. Only the first stored row of a 24-bit picture
    // is coloured; the second stays black, so a reader that took the wrong row would return 0.
    auto map = [&](const std::string& name, int width, int bits) {
        pg::Dib dib;
        dib.header.biWidth = width;
        dib.header.biHeight = 2;
        dib.header.biBitCount = static_cast<uint16_t>(bits);
        if (bits == 8) dib.colors.assign(256, pg::RGBQUAD{0x99, 0x66, 0x33, 0});
        dib.bits.assign(static_cast<size_t>(dib.Stride()) * 2, 0);
        for (int x = 0; x < width && bits == 24; ++x) {
            dib.bits[3 * x] = 0x99, dib.bits[3 * x + 1] = 0x66, dib.bits[3 * x + 2] = 0x33;  // blue, green, red
        }
        const std::string f = dir.File(name);
        EXPECT_TRUE(pg::WriteBmp(f, dib));
        return f;
    };
    std::array<uint32_t, 129> colours{};
    // A marker in the last of the 129 slots: a picture fills slots 0 to 127 and must leave this
    // one alone, while the fallback writes it too.
    colours[128] = 0xABCDEF;
    EXPECT_TRUE(BuildVelocityColourMap(map("good.bmp", 128, 24), false, &colours));
    EXPECT_EQ(colours[0], 0x996633u);
    EXPECT_EQ(colours[127], 0x996633u);
    EXPECT_EQ(colours[128], 0xABCDEFu);
    for (const std::string& bad : {map("narrow.bmp", 100, 24), map("paletted.bmp", 128, 8), dir.File("none.bmp")}) {
        EXPECT_FALSE(BuildVelocityColourMap(bad, false, &colours)) << bad;
        // The checked values fit a ramp whose high byte is 255 - i and whose low byte is 2 * i:
        // entry 1 is 0xFE0002, and at entry 128 the low byte 256 wraps to 0, giving 0x7F0000.
        EXPECT_EQ(colours[0], 0xFF0000u) << bad;
        EXPECT_EQ(colours[1], 0xFE0002u) << bad;
        EXPECT_EQ(colours[128], 0x7F0000u) << bad;
    }
}

TEST_F(ShellFixture, AboutShowsTheSplashUntilEscapeThenTheAboutBox) {
    ASSERT_TRUE(InitInstance(options));
    // Lets the start-up splash run out first, so that a splash seen later can only come from the
    // About command.
    h.Advance(1100);
    ASSERT_EQ(GetSplashWindow(), nullptr);
    bool splashDuringAbout = true;
    int abouts = 0;
    GetAppShellHooks().runAboutBox = [&] { ++abouts, splashDuringAbout = GetSplashWindow() != nullptr; };
    // Escape is already held when the command is sent. The command shows the splash and returns
    // only after the About box, so there is no chance to press the key in between.
    h.KeyDown(VK_ESCAPE);
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 57664, 0);
    h.KeyUp(VK_ESCAPE);
    EXPECT_EQ(abouts, 1);
    EXPECT_FALSE(splashDuringAbout);
    EXPECT_EQ(GetSplashWindow(), nullptr);
}

// Stores one set of edges per row under the prefix "T", restores the frame from them and compares
// the normal rectangle and the returned show command.
TEST_F(ShellFixture, PlacementKeysOutOfRangeAreClamped) {
    ASSERT_TRUE(InitInstance(options));
    HWND frame = GetMainFrame()->Handle();
    ShowWindow(frame, SW_SHOWNORMAL);
    MoveWindow(frame, 10, 10, 640, 480, true);
    const int32_t sw = GetSystemMetrics(SM_CXVIRTUALSCREEN), sh = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // A window is kept reachable: at least 40 pixels stay in view at the sides and 20 at the
    // bottom, so a far left edge becomes 40 - 640 = -600. Sizes come from the edges as stored,
    // before clamping: in the third row 200 - (-300) = 500 is kept as the height, while the width
    // of 399900 is too large and falls back to the current 640. Show values 0 and 57 come back as
    // 3.
    struct Case {
        int32_t left, top, right, bottom, show;
        int32_t wantLeft, wantTop, wantW, wantH, wantShow;
    } cases[] = {
        {30, 40, 730, 540, 1, 30, 40, 700, 500, 1},                              // in range: as stored
        {-999999, 5000000, -5, 10, 0, 40 - 640, sh - 20, 640, 480, 3},          // edges off screen, no size, hidden
        {sw + 100, -300, sw + 400000, 200, 57, sw - 40, 0, 640, 500, 3},        // too wide, above the screen
        {100, 100, 100 + 300, 100 + 200, 2, 100, 100, 300, 200, 2},             // minimised stays minimised
    };
    for (const Case& c : cases) {
        CQor4App& app = GetQor4App();
        app.WriteProfileInt("Windows", "TLeftEdge", c.left);
        app.WriteProfileInt("Windows", "TTopEdge", c.top);
        app.WriteProfileInt("Windows", "TRightEdge", c.right);
        app.WriteProfileInt("Windows", "TBottomEdge", c.bottom);
        app.WriteProfileInt("Windows", "TShowCmd", c.show);
        // The current size serves as the fallback, so each case must begin with the same 640 by
        // 480 window and not with the result of the last one.
        ShowWindow(frame, SW_SHOWNORMAL);
        MoveWindow(frame, 10, 10, 640, 480, true);
        EXPECT_EQ(RestoreWindowPlacement(frame, "T", true, true), c.wantShow) << c.left;
        WINDOWPLACEMENT wp;
        ASSERT_TRUE(GetWindowPlacement(frame, &wp));
        // The normal rectangle is read because the window may be maximised or minimised by now,
        // when its actual rectangle says nothing about the restored edges.
        const RECT& r = wp.rcNormalPosition;
        EXPECT_EQ(r.left, c.wantLeft) << c.left;
        EXPECT_EQ(r.top, c.wantTop) << c.left;
        EXPECT_EQ(r.right - r.left, c.wantW) << c.left;
        EXPECT_EQ(r.bottom - r.top, c.wantH) << c.left;
    }
}

TEST_F(ShellFixture, SyncMessagesReachTheFollowerWhileTheFrameExists) {
    ASSERT_TRUE(InitInstance(options));
    h.Pump();
    // A time code that stopped: the follower says so in the status bar.
    ASSERT_TRUE(PostMainFrameMessage(20826, 0, 0));
    h.Pump();
    HWND sb = GetMainFrame()->StatusBar();
    std::string panes;
    // The panes are joined, so the text may appear in any of the three.
    for (int i = 0; i < 3; ++i) panes += GetStatusText(sb, i) + "|";
    EXPECT_NE(panes.find("SMPTE stopped"), std::string::npos) << panes;
}

TEST_F(ShellFixture, ASharedMenuReplacesTheProjectMenu) {
    const std::string x = Wav("x.wav", 120);
    options.args = {x};
    ASSERT_TRUE(InitInstance(options));
    CMainFrame* f = GetMainFrame();
    ASSERT_EQ(GetMenu(f->Handle()), f->ProjectMenu());
    HMENU shared = plat::res::LoadMenuResource(3);
    ASSERT_NE(shared, nullptr);
    // A project window is open, so the new menu must replace the visible menu bar at once as well
    // as the stored project menu.
    f->SetSharedMenu(shared);
    EXPECT_EQ(f->ProjectMenu(), shared);
    EXPECT_EQ(GetMenu(f->Handle()), shared);
    // With the last project window gone, menu 179 again.
    SendMessage(f->Client(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(MdiChildren(f->Client())[0]), 0);
    EXPECT_EQ(GetMenu(f->Handle()), f->DefaultMenu());
}

TEST_F(ShellFixture, AStatusProgressShowsTheWaitCursorUnlessTheCacheOnlyPreloads) {
    ASSERT_TRUE(InitInstance(options));
    h.Pump();
    const HCURSOR arrow = LoadCursor(IDC_ARROW), wait = LoadCursor(IDC_WAIT);
    // Starts from a known cursor, so that the end of each progress can be checked to bring it
    // back.
    SetCursor(arrow);
    struct Case {
        int32_t textId;
        bool waits;
    } cases[] = {{0, true}, {1087, true}, {1016, false}, {21373, false}};
    for (const Case& c : cases) {
        BeginStatusProgress(c.textId, 0, 0, 0);
        EXPECT_EQ(GetCursor() == wait, c.waits) << c.textId;
        EndStatusProgress();
        EXPECT_EQ(GetCursor(), arrow) << c.textId;
    }
    // A status handed back at once: nothing begins.
    EXPECT_EQ(BeginStatusProgress(0, 0, 0, 7), 7);
    EXPECT_EQ(GetCursor(), arrow);
}

TEST_F(ShellFixture, TheMainTimerReadsTheEnginesPlayback) {
    ASSERT_TRUE(InitInstance(options));
    const MainTimerHooks& t = GetMainTimerHooks();
    // All three must be filled by start-up; calling an empty function object would throw.
    ASSERT_TRUE(t.isPlaying && t.playProjectKind && t.stopPlay);
    EXPECT_FALSE(t.isPlaying());
    EXPECT_EQ(t.playProjectKind(), 0);
    // Sets the engine's flag directly, without opening a device. It goes back to 0 before the test
    // ends, so the shutdown does not find playback running.
    PlaybackActive = 1;
    EXPECT_TRUE(t.isPlaying());
    EXPECT_TRUE(StatusPlaybackRunning());
    PlaybackActive = 0;
    EXPECT_FALSE(StatusPlaybackRunning());
}

// A session file in the session folder: its first pass places the main window (the
// "Main" placement is not used); without the file the "Main" placement does.
TEST_F(ShellFixture, AStartupSessionFilePlacesTheMainWindow) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the start reads it.
    std::ofstream(options.settingsFile, std::ios::binary)
        << "[Tip]\r\nStartUp=1\r\n[Paths]\r\nSessionDirectory=" << folder << "\r\n"
        << "[Windows]\r\nMainLeftEdge=200\r\nMainTopEdge=100\r\nMainRightEdge=900\r\nMainBottomEdge=600\r\nMainShowCmd=1\r\n";
    ASSERT_TRUE(InitInstance(options));
    RECT r{};
    GetWindowRect(GetMainFrame()->Handle(), &r);
    EXPECT_EQ(r.left, 200);
    ExitInstance();
    // The checks below show the order of the edges: 11 is the left one and 12, two places later,
    // the top. The settings still hold a left edge of 200, so a result of 11 can only come from
    // this file.
    std::ofstream(dir.File("STARTUP.QOR")) << "MainWindow -1 -1 -1 -1 11 511 12 412 0 1\n[End]\n";
    ASSERT_TRUE(InitInstance(options));
    EXPECT_NE(StartupSessionFile().find("STARTUP.QOR"), std::string::npos);
    GetWindowRect(GetMainFrame()->Handle(), &r);
    EXPECT_EQ(r.left, 11);
    EXPECT_EQ(r.top, 12);
}
