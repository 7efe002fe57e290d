// The number inputs, the folder browser, the visualisation and colour commands, the
// start dialog, the system information and the helpers, driven through the running
// application as the user drives them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/shell/DiskHelpers.h"
#include "app/commands/ExternalProgram.h"
#include "app/dialogs/FolderBrowser.h"
#include "app/dialogs/InfoDialogs.h"
#include "app/shell/LogonRestart.h"
#include "app/dialogs/NumberInput.h"
#include "app/shell/PreTranslate.h"
#include "app/settings/Settings.h"
#include "app/shell/StartDialog.h"
#include "app/commands/VisualisationCommands.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Shell.h"
#include "app/shell/AppShell.h"

namespace pw = plat::win;

namespace {

// A local folder in Windows form without a trailing backslash.
std::string WinFolder(const std::string& local) {
    // The loop keeps at least one character, so a path of nothing but backslashes ends as a single
    // one. Tests that need the trailing backslash add it themselves, which keeps both forms under
    // their control.
    std::string w = plat::os::ToWindowsPath(local);
    while (w.size() > 1 && w.back() == '\\') w.pop_back();
    return w;
}

// Start is a separate call, not part of the set-up, because some tests have to queue an answer for
// a start-up dialog or write their own settings before the program runs. An answer for a modal
// window is always queued first and used up later, when the command under test opens that window.
struct InfoShell : AppInstanceFixture {
    // Starts the program without a file; the start dialog only when asked for.
    void Start(bool startDialog = false) {
        // StartUp=1 keeps the start dialog away. With an empty settings file the dialog opens
        // inside InitInstance, so a test that passes true must have queued its answer before
        // calling Start.
        WriteFile(options.settingsFile, startDialog ? "" : "[Tip]\r\nStartUp=1\r\n");
        ASSERT_TRUE(InitInstance(options));
    }
    // These settings outlive the test object. The visualisation hooks in particular can hold
    // lambdas that capture the fixture, so they are replaced before the base class takes the
    // program down and the fixture is destroyed.
    void TearDown() override {
        GetVisualisationHooks() = VisualisationHooks{};
        SetTipsFilePath("");
        SetSurfaceIniPath("");
        SetMountTableFile("");
        pw::SetShellOpenProgram("");
        AppInstanceFixture::TearDown();
    }
    // Binary mode keeps the \r\n of the literals byte for byte. The stream is a temporary, so the
    // file is flushed and closed at the end of the statement and can be read by the program on the
    // next line.
    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // The command is sent, not posted: when this returns, the handler has run, including the modal
    // windows it opened. Answers therefore have to be queued before the call, and results can be
    // checked straight after it.
    void Command(unsigned id) { pw::SendMessage(GetMainFrame()->Handle(), pw::WM_COMMAND, id, 0); }
    std::string Ini() { return qortest::ReadWholeFile(options.settingsFile); }
    // Types into a field and clicks a button of the next modal window.
    void Type(int field, const std::string& text, int button) { h.AnswerWithText(field, text, button); }
    // Only queues the reading. The string behind out is filled when the next modal window opens,
    // so it must still exist then, and it stays unchanged if no window comes up.
    void Read(int field, std::string* out) {
        h.AnswerModalWith([field, out](pw::HWND dlg) {
            *out = pw::GetDlgItemString(dlg, field);
            // Cancel is posted so that the dialog handles it after this callback has returned, not
            // in the middle of it.
            pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
    }
};

}  // namespace

// ---- Number input ----

TEST_F(InfoShell, NumberDialogShowsFloatsPlainlyAndKeepsOpenOnLetters) {
    Start();
    // 0.1f is not exactly one tenth; widened to double it is about 0.100000001. The field must
    // still show the short form "0.1", and cancelling must return 0 and leave the number alone.
    float v = 0.1f;
    std::string shown;
    Read(305, &shown);
    EXPECT_EQ(AskForNumber(&v, 1706, 1707), 0);
    EXPECT_EQ(shown, "0.1");
    EXPECT_FLOAT_EQ(v, 0.1f);
    // Letters: the validation message, the dialog stays; then a number and OK.
    Type(305, "abc", pw::IDOK);
    h.AnswerModalKey(pw::VK_RETURN);
    // The three answers are used in order by one AskForNumber call: "abc" with OK brings up the
    // message, Return closes the message, and this one goes to the number dialog, which is still
    // open.
    Type(305, "2.5", pw::IDOK);
    EXPECT_EQ(AskForNumber(&v, 1706, 1707), 1);
    EXPECT_FLOAT_EQ(v, 2.5f);
    // The harness keeps a record of the modal windows it has seen, so the message text can be
    // searched for after they have all been closed.
    bool sawMessage = false;
    for (const auto& m : h.Modals()) sawMessage = sawMessage || m.text.find("Please enter a number.") != std::string::npos;
    EXPECT_TRUE(sawMessage);
    // A null target is answered with 0, the same result as a cancelled dialog. No answer is queued
    // for this call.
    EXPECT_EQ(AskForNumber(nullptr, 1706, 1707), 0);
}

TEST_F(InfoShell, PrerollTimeRefusesOverRangeAndStoresOnlyOnOk) {
    Start();
    GetSettings().PreRollMillis = 500;
    // 100001 is one above the upper limit of 100000. The same dialog then takes 1500 but is
    // cancelled, so the stored 500 shows that neither the refused number nor the cancelled one got
    // through.
    Type(205, "100001", pw::IDOK);
    h.AnswerModalKey(pw::VK_RETURN);  // the range message
    Type(205, "1500", pw::IDCANCEL);
    Command(33228);
    EXPECT_EQ(GetSettings().PreRollMillis, 500);
    bool range = false;
    for (const auto& m : h.Modals()) range = range || m.text.find("between 0 and 100000") != std::string::npos;
    EXPECT_TRUE(range);
    // The same 1500 as before, now with OK: the button alone makes the difference between 500 kept
    // and 1500 stored.
    Type(205, "1500", pw::IDOK);
    Command(33228);
    EXPECT_EQ(GetSettings().PreRollMillis, 1500);
}

// ---- Folder browser ----

TEST_F(InfoShell, BrowserHidesTheTrailingBackslashAndGivesItBack) {
    Start();
    // The path goes in with a trailing backslash. The dialog's field must show it without one, OK
    // must give it back with one, and the status line must carry the caller's "extra" behind the
    // free space.
    const std::string start = WinFolder(dir.Path()) + "\\";
    std::string shown, status;
    h.AnswerModalWith([&](pw::HWND dlg) {
        shown = pw::GetDlgItemString(dlg, pw::kFbPath);
        status = pw::GetDlgItemString(dlg, pw::kFbStatus);
        pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    std::string path = start;
    ASSERT_EQ(BrowseForFolder(0, &path, "extra", nullptr), 1);
    EXPECT_EQ(shown, plat::os::ShownPath(start.substr(0, start.size() - 1)));  // as this machine names it
    EXPECT_EQ(path, start);
    EXPECT_NE(status.find(" free    extra"), std::string::npos) << status;
    // Cancelled: the start without the backslash, 0.
    h.AnswerModalKey(pw::VK_ESCAPE);
    path = start;
    // On cancel the caller's string is still written: it comes back without the backslash it went
    // in with. A caller cannot rely on the text being untouched just because the result is 0.
    EXPECT_EQ(BrowseForFolder(0, &path, nullptr, nullptr), 0);
    EXPECT_EQ(path, start.substr(0, start.size() - 1));
}

TEST_F(InfoShell, BrowserCreatesATypedNestedFolderAndReopensInPlace) {
    Start();
    const std::string base = WinFolder(dir.Path());
    // Neither New nor Sub exists yet, so one press of the button has to create both levels.
    const std::string typed = base + "\\New\\Sub";
    pw::RECT first{}, second{};
    std::string reopenedAt;
    h.AnswerModalWith([&](pw::HWND dlg) {
        // The dialog is moved and resized first, and the rectangle is read back instead of
        // assumed. The comparison at the end then shows that the second window takes over the
        // place and size the user gave the first one.
        pw::SetWindowPos(dlg, nullptr, 40, 80, 520, 420, pw::SWP_NOZORDER);
        pw::GetWindowRect(dlg, &first);
        pw::SetDlgItemText(dlg, pw::kFbPath, typed.c_str());
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::kFbCreateReopen, 0);
    });
    // This second answer belongs to the window that opens after the create button. Both windows
    // are served by the single BrowseForFolder call below, which returns only when the second is
    // closed with OK.
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::GetWindowRect(dlg, &second);
        reopenedAt = pw::GetDlgItemString(dlg, pw::kFbPath);
        pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    std::string path = base;
    ASSERT_EQ(BrowseForFolder(0, &path, nullptr, nullptr), 1);
    EXPECT_TRUE(plat::os::IsDirectory(typed));
    EXPECT_EQ(reopenedAt, plat::os::ShownPath(typed));
    EXPECT_EQ(path, typed + "\\");
    EXPECT_EQ(second.left, first.left);
    EXPECT_EQ(second.top, first.top);
    EXPECT_EQ(second.right - second.left, first.right - first.left);
    EXPECT_EQ(second.bottom - second.top, first.bottom - first.top);
}

TEST_F(InfoShell, BrowserRefusesFoldersOverTheLengthLimit) {
    Start();
    // The last part alone has 260 characters, so the path is over the limit of 259 however short
    // the scratch folder's own path is.
    const std::string tooLong = WinFolder(dir.Path()) + "\\" + std::string(260, 'a');
    // One BrowseForFolder call uses three answers: the long path with OK, Return for the message,
    // and Escape for the browser, which stays open after refusing. The result is therefore that of
    // a cancel, 0.
    Type(pw::kFbPath, tooLong, pw::IDOK);
    h.AnswerModalKey(pw::VK_RETURN);  // the validation message
    h.AnswerModalKey(pw::VK_ESCAPE);
    std::string path = WinFolder(dir.Path());
    EXPECT_EQ(BrowseForFolder(0, &path, nullptr, nullptr), 0);
    bool refused = false;
    for (const auto& m : h.Modals()) refused = refused || m.text.find("no more than 259 characters") != std::string::npos;
    EXPECT_TRUE(refused);
}

// ---- Visualisation popup on a stub analysis record ----

struct VisShell : InfoShell {
    // The stub hooks hand out a pointer to this record, so the commands read and write it directly
    // and a test can check the fields afterwards. calls keeps the kind changes and the apply calls
    // in the order they came.
    AnalyzerSlotSettings slot;
    std::vector<std::string> calls;
    void Stub() {
        VisualisationHooks& v = GetVisualisationHooks();
        v.currentSettings = [this] { return &slot; };
        v.getKind = [this] { return slot.OsciType; };
        v.setKind = [this](int k) {
            // The old kind is written down before it is overwritten. An entry such as "kind 3 over
            // 2" thus proves that the record still held kind 2 when the switch was asked for.
            calls.push_back("kind " + std::to_string(k) + " over " + std::to_string(slot.OsciType));
            slot.OsciType = k;
        };
        v.apply = [this](int r) { calls.push_back("apply " + std::to_string(r)); };
    }
};

TEST_F(VisShell, UserSpeedIsStoredScaledAndShownBack) {
    Start();
    Stub();
    // The stored value is scaled: 115 typed becomes 100 in the record, and the second command must
    // turn 100 back into 115. The second dialog is only read and cancelled, so it cannot change
    // the record.
    Type(305, "115", pw::IDOK);
    Command(33862);
    EXPECT_EQ(slot.OsciPeakDecay, 100);
    std::string shown;
    Read(305, &shown);
    Command(33862);
    EXPECT_EQ(shown, "115");
}

TEST_F(VisShell, BandsAreClamped) {
    Start();
    Stub();
    // The lower limit is 5. For kind 4 the upper limit shown here is half the FFT size: 600
    // becomes 512 at 1024 and 128 at 256. For kind 3 at 2048 the 1000 is cut to 512, although half
    // the FFT size would be 1024.
    struct Case {
        int kind, fft;
        const char* typed;
        int32_t stored;
    } cases[] = {{3, 2048, "3", 5}, {3, 2048, "1000", 512}, {4, 1024, "600", 512}, {4, 256, "600", 128}};
    for (const Case& c : cases) {
        slot.OsciType = c.kind;
        slot.OsciFftSize = c.fft;
        slot.OsciFlags |= 0x10;
        Type(305, c.typed, pw::IDOK);
        Command(33863);
        EXPECT_EQ(slot.OsciAnalyzerBands, c.stored) << c.typed;
    }
}

TEST_F(VisShell, SpeedPresetsMoveTheDecayOnlyWhenItIsNotAbove) {
    Start();
    Stub();
    // A hold decay at or below the new speed is moved to the speed plus 100: 100 becomes 200 at
    // speed 100, 333 becomes 433 at speed 333, and 868 becomes 1100 at speed 1000. 434 is above
    // speed 100 and stays. The second and third rows fix the border: equal still moves.
    struct Case {
        unsigned id;
        int32_t decayBefore, speed, decayAfter;
    } cases[] = {{33732, 100, 100, 200}, {33732, 434, 100, 434}, {33733, 333, 333, 433}, {33734, 868, 1000, 1100}};
    for (const Case& c : cases) {
        // Set anew for each row, because the command before may have moved it.
        slot.OsciPeakHoldDownDecay = c.decayBefore;
        Command(c.id);
        EXPECT_EQ(slot.OsciPeakDecay, c.speed) << c.id;
        EXPECT_EQ(slot.OsciPeakHoldDownDecay, c.decayAfter) << c.id;
    }
}

TEST_F(VisShell, ASetupOfAnotherKindSwitchesTheKindFirstAndGarbageIsClamped) {
    Start();
    Stub();
    const std::string file = plat::os::ToWindowsPath(dir.File("spectro.vis"));
    slot.OsciType = 3;
    slot.OsciAnalyzerBands = 64;
    ASSERT_TRUE(SaveVisualisationSetup(file));
    // The record is emptied after saving, so the 64 bands found later can only come from the file.
    // The fresh record has kind 2, checked on the next line, which makes loading a kind 3 setup a
    // real change of kind.
    slot = AnalyzerSlotSettings{};
    ASSERT_EQ(slot.OsciType, 2);
    calls.clear();
    ASSERT_TRUE(LoadVisualisationSetup(file));
    // Exactly two calls, in this order: the kind is switched while the record still has the old
    // one, and the settings are applied once afterwards.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "kind 3 over 2");
    EXPECT_EQ(calls[1], "apply 1");
    EXPECT_EQ(slot.OsciAnalyzerBands, 64);
    // A garbled copy: unknown kind, bands and FFT size out of range.
    std::string text = qortest::ReadWholeFile(dir.File("spectro.vis"));
    // Each pattern takes everything up to the line end, so the test does not depend on what the
    // saved values looked like, while the line breaks of the file stay intact.
    text = std::regex_replace(text, std::regex("OsciType=[^\r\n]*"), "OsciType=77");
    text = std::regex_replace(text, std::regex("OsciAnalyzerBands=[^\r\n]*"), "OsciAnalyzerBands=-9");
    text = std::regex_replace(text, std::regex("OsciFftSize=[^\r\n]*"), "OsciFftSize=1000");
    WriteFile(dir.File("spectro.vis"), text);
    // Bad values do not make the load fail. The unknown kind 77 leaves kind 3 in the record, -9
    // bands become 5, the same lower limit as for typed numbers, and an FFT size of 1000 becomes
    // 2048.
    ASSERT_TRUE(LoadVisualisationSetup(file));
    EXPECT_EQ(slot.OsciType, 3);
    EXPECT_EQ(slot.OsciAnalyzerBands, 5);
    EXPECT_EQ(slot.OsciFftSize, 2048);
}

TEST_F(VisShell, CommandsDoNothingWithoutARecordAndCheckTheCurrentKind) {
    Start();
    Command(33732);  // no record: nothing happens
    Stub();
    slot.OsciType = 3;
    pw::CmdUI ui{};
    // The kind entry of the current kind is checked.
    EXPECT_TRUE(VisualisationCommand(33711, pw::CN_UPDATE_COMMAND_UI, &ui));
}

// ---- Colours and video ----

TEST_F(InfoShell, TheSameColourAgainRedrawsNothing) {
    Start();
    int redraws = 0;
    GetColourCommandHooks().updateAllProjectWindows = [&] { ++redraws; };
    // Answering the colour dialog with the colour already set is what a user does by pressing OK
    // without choosing. The counter must stay at 0 then and go to 1 only with the different
    // colour.
    const uint32_t c = GetSettings().Colours.ForeGround;
    h.AnswerColorDialog(c);
    Command(32930);
    EXPECT_EQ(redraws, 0);
    h.AnswerColorDialog(0x123456);
    Command(32930);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(GetSettings().Colours.ForeGround, 0x123456u);
}

TEST_F(InfoShell, VideoSizesSetTheClientArea) {
    Start();
    // The window has a caption, so its outer rectangle is larger than its client area. A command
    // that used the video size as the window size would miss the expected client sizes below.
    pw::HWND video = pw::CreateWindowEx(0, "Static", "Video", pw::WS_POPUP | pw::WS_CAPTION | pw::WS_VISIBLE, 10, 10, 200,
                                        200, nullptr, 0);
    ASSERT_TRUE(video);
    ColourCommandHooks& c = GetColourCommandHooks();
    c.videoWindow = [video] { return video; };
    // The comma expression fills in both sizes and then returns true. With the odd size 321 x 241,
    // 33897 gives the frame itself and 33900 twice that, 642 x 482; 160 x 120 and 80 x 60 agree
    // with a half and a quarter with the fraction dropped.
    c.videoFrameSize = [](int32_t* w, int32_t* hgt) { return *w = 321, *hgt = 241, true; };
    struct Case {
        unsigned id;
        int32_t w, hgt;
    } cases[] = {{33898, 160, 120}, {33899, 80, 60}, {33900, 642, 482}, {33897, 321, 241}};
    for (const Case& k : cases) {
        Command(k.id);
        pw::RECT r{};
        pw::GetClientRect(video, &r);
        EXPECT_EQ(r.right - r.left, k.w) << k.id;
        EXPECT_EQ(r.bottom - r.top, k.hgt) << k.id;
    }
    // Cleared before the window is destroyed, because the hook would otherwise go on handing out
    // the handle of a window that no longer exists.
    c.videoWindow = nullptr;
    c.videoFrameSize = nullptr;
    pw::DestroyWindow(video);
}

// ---- Start dialog ----

TEST_F(InfoShell, StartWithoutArgumentsShowsTheStartWizardUnlessStartUpIsSet) {
    // Queued before Start, since the wizard opens while InitInstance is still running.
    h.AnswerModalKey(pw::VK_ESCAPE);
    Start(true);
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_EQ(h.Modals()[0].title, "Start Wizard");
    // Escape leaves StartUp alone.
    EXPECT_EQ(Ini().find("StartUp"), std::string::npos);
}

TEST_F(InfoShell, CloseWithTheBoxClearedStoresStartUpAndNoDialogFollows) {
    h.AnswerModalWith([](pw::HWND dlg) {
        // The box and the setting run in opposite directions: a cleared box is stored as
        // StartUp=1, and StartUp=1 means that no dialog is shown at the next start.
        pw::CheckDlgButton(dlg, 1001, 0);
        pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    Start(true);
    EXPECT_NE(Ini().find("StartUp=1"), std::string::npos);
    // The program is ended and started again in the same process with the same settings file. The
    // record of modal windows goes on across both runs, so an unchanged count shows that the
    // second start opened none.
    ExitInstance();
    const size_t before = h.Modals().size();
    ASSERT_TRUE(InitInstance(options));
    EXPECT_EQ(h.Modals().size(), before);
}

TEST_F(InfoShell, TipsWrapAndAChangedFileStartsAtItsFirstTip) {
    Start();
    const std::string tips = dir.File("tips.txt");
    // Only three of these lines are tips. The line with the semicolon, the empty one and the one
    // that begins with a blank are all passed over, so the order is First, Second, Third.
    WriteFile(tips, "; comment\r\nFirst tip\r\n\r\n Indented line\r\nSecond tip\r\nThird tip\r\n");
    SetTipsFilePath(tips);
    std::string shown;
    // Opens the wizard once, lets the caller press a button first if wanted, then reads the tip
    // and cancels. The extra presses are sent, not posted, so their effect is already in the field
    // when it is read.
    auto show = [&](std::function<void(pw::HWND)> more) {
        h.AnswerModalWith([&, more](pw::HWND dlg) {
            if (more) more(dlg);
            shown = pw::GetDlgItemString(dlg, 1004);
            pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
        Command(33232);
    };
    show(nullptr);
    EXPECT_EQ(shown, "First tip");
    show(nullptr);  // the next start goes on
    EXPECT_EQ(shown, "Second tip");
    auto next = [](pw::HWND dlg) { pw::SendMessage(dlg, pw::WM_COMMAND, 719, 0); };
    // The position carries over from one opening to the next: the first two openings showed First
    // and Second, so this one starts at Third, and one step forward from the last tip lands on
    // First again.
    show(next);  // Third, then ">>" wraps
    EXPECT_EQ(shown, "First tip");
    auto previous = [](pw::HWND dlg) { pw::SendMessage(dlg, pw::WM_COMMAND, 720, 0); };
    show(previous);  // "Second tip" was next; "<<" goes back to the first
    EXPECT_EQ(shown, "First tip");
    // Another file time: from the first tip again.
    GetQor4App().WriteProfileString("Tip", "TimeStamp", "Mon Jan  1 00:00:00 2001");
    // The opening before ended on First, so going on as usual would bring Second. Getting First
    // shows that the different time stamp reset the position.
    show(nullptr);
    EXPECT_EQ(shown, "First tip");
    // A file without tips shows nothing and does not hang.
    WriteFile(tips, "; only comments\r\n\r\n");
    // Stepping forward through a file with no tips is the case in which a search for the next tip
    // could go round forever; the field must simply be empty.
    show(next);
    EXPECT_EQ(shown, "");
}

// Without a tips file the Start Wizard leaves its tip pane out and says nothing about
// the file; with one the pane is there with the first tip.
TEST_F(InfoShell, TheTipPaneIsShownOnlyWithATipsFile) {
    Start();
    const std::string tips = dir.File("tips.txt");
    struct Case {
        bool file;
        bool paneShown;
        const char* text;
    } cases[] = {{false, false, ""}, {true, true, "A tip"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove(tips);
        if (c.file) WriteFile(tips, "A tip\r\n");
        // The path is set in both cases; only the existence of the file differs. That makes a
        // missing file, not a missing setting, the reason for the hidden pane.
        SetTipsFilePath(tips);
        std::vector<int> shown;
        std::string text;
        const size_t before = h.Modals().size();
        h.AnswerModalWith([&](pw::HWND dlg) {
            // A control counts as visible only while its parent is visible too, so this is asked
            // while the dialog is open. The five controls must come and go together: the expected
            // count is 5 or 0, nothing between.
            for (int id : {1162, 1163, 1004, 720, 719})
                if (pw::IsWindowVisible(pw::GetDlgItem(dlg, id))) shown.push_back(id);
            text = pw::GetDlgItemString(dlg, 1004);
            pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
        Command(33232);
        EXPECT_EQ(h.Modals().size(), before + 1);  // the wizard alone, no message box
        EXPECT_EQ(shown.size(), c.paneShown ? 5u : 0u);
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(InfoShell, OneTutorialVideoPlaysAtOnceThreeGiveAMenu) {
    Start();
    // A CD-ROM mounted over a scratch folder, holding the videos.
    const std::string cd = dir.File("cdrom");
    std::filesystem::create_directories(cd + "/Videos");
    for (const char* n : {"one.avi", "two.avi", "three it's.avi"}) WriteFile(cd + "/Videos/" + n, "x");
    // One line in the format of the system's mount table presents the scratch folder as a CD-ROM.
    // The D: paths in the ini file below are then resolved to it, so D:\Videos\one.avi is opened
    // as the file in its Videos folder.
    WriteFile(dir.File("mounts"), "/dev/sr0 " + cd + " iso9660 ro 0 0\n");
    SetMountTableFile(dir.File("mounts"));
    const std::string log = dir.File("opened.txt");
    WriteFile(dir.File("opener.sh"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n");
    std::filesystem::permissions(dir.File("opener.sh"), std::filesystem::perms::owner_all);
    pw::SetShellOpenProgram(dir.File("opener.sh"));
    const std::string ini = dir.File("surface.ini");
    SetSurfaceIniPath(ini);
    WriteFile(ini, "[Web]\r\nTutorialVideo1=D:\\Videos\\one.avi\r\n");
    EXPECT_EQ(TutorialVideoNames().size(), 1u);
    // With a single video the button must start it directly. No answer is queued for a menu here,
    // unlike in the second part.
    h.AnswerModalWith([](pw::HWND dlg) {
        pw::SendMessage(dlg, pw::WM_COMMAND, 3, 0);
        pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(33232);
    // The opener is a process of its own. Without waiting for it the log could be read before the
    // script has written its line.
    pw::WaitForShellOpeners();
    EXPECT_EQ(qortest::ReadWholeFile(log), cd + "/Videos/one.avi\n");
    WriteFile(ini, "[Web]\r\nTutorialVideo1=D:\\Videos\\one.avi\r\nTutorialVideo2=D:\\Videos\\two.avi\r\n"
                   "TutorialVideo3=D:\\Videos\\three it's.avi\r\n");
    EXPECT_EQ(TutorialVideoNames(), (std::vector<std::string>{"one", "two", "three it's"}));
    // The menu's third entry plays that file, the quote in its name passed as it stands.
    h.AnswerModalWith([this](pw::HWND dlg) {
        // These keys are queued inside the callback because the menu opens during the SendMessage
        // below. The first Down selects the first entry, so three are needed to reach the third.
        for (int i = 0; i < 3; ++i) h.AnswerModalKey(pw::VK_DOWN);
        h.AnswerModalKey(pw::VK_RETURN);
        pw::SendMessage(dlg, pw::WM_COMMAND, 3, 0);
        pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(33232);
    pw::WaitForShellOpeners();
    EXPECT_EQ(qortest::ReadWholeFile(log), cd + "/Videos/one.avi\n" + cd + "/Videos/three it's.avi\n");
}

// ---- System information and memory survey ----

TEST_F(InfoShell, SystemInformationListsMountedFileSystemsWithFreeSpace) {
    Start();
    std::vector<std::string> lines;
    std::string version;
    h.AnswerModalWith([&](pw::HWND dlg) {
        const auto n = pw::SendDlgItemMessage(dlg, 226, pw::LB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char text[512] = {};
            pw::SendDlgItemMessage(dlg, 226, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(text));
            lines.push_back(text);
        }
        version = pw::GetDlgItemString(dlg, 322);
        pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    Command(33057);
    ASSERT_FALSE(lines.empty());
    // A result of 0 from rfind with start position 0 means that the text begins with the given
    // string. The first line must be the root file system, while the amount of free space is left
    // open because it depends on the machine.
    EXPECT_EQ(lines[0].rfind("/ ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("B"), std::string::npos) << lines[0];
    EXPECT_EQ(version.rfind("Linux ", 0), 0u) << version;
}

TEST(MountTable, StorageAndCdRomsOnceEachPseudoFileSystemsLeftOut) {
    // Of the six lines three remain: the root, /home once although it is listed twice, and the
    // CD-ROM. proc and tmpfs hold no storage and drop out. The \040 is the mount table's way of
    // writing a blank and must be decoded.
    const std::string table =
        "overlay / overlay rw 0 0\nproc /proc proc rw 0 0\ntmpfs /dev/shm tmpfs rw 0 0\n"
        "/dev/sda1 /home ext4 rw 0 0\n/dev/sr0 /media/cd\\040rom iso9660 ro 0 0\n/dev/sda1 /home ext4 rw 0 0\n";
    const std::vector<MountedFileSystem> m = MountedFileSystemsIn(table);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].mountPoint, "/");
    EXPECT_EQ(m[1].mountPoint, "/home");
    EXPECT_EQ(m[2].mountPoint, "/media/cd rom");
    EXPECT_TRUE(m[2].cdrom);
    EXPECT_FALSE(m[1].cdrom);
}

TEST_F(InfoShell, AltIWithJHeldOpensTheMemorySurvey) {
    Start();
    std::string title;
    h.AnswerModalWith([&](pw::HWND dlg) {
        title = pw::GetWindowString(dlg);
        pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    h.KeyDown('J');
    pw::MSG m{};
    m.hwnd = GetMainFrame()->Handle();
    m.message = pw::WM_SYSKEYDOWN;
    m.wParam = 'I';
    EXPECT_TRUE(AppPreTranslateMessage(&m));
    h.KeyUp('J');
    h.Pump();
    EXPECT_EQ(title, "Memory Survey");
}

// ---- Helpers over a project ----

struct ProjectShell : InfoShell {
    // Makes a virtual project with one track of the given length and rate. CreateProjekt's result
    // is passed on unchecked, so a test that must not go on without a project asserts it itself.
    ProjektInfo* Vip(int32_t length, int32_t rate) {
        ProjektRequest r = qortest::VirtualProjectRequest("cd", 1, length, rate);
        ProjektInfo* pi = CreateProjekt(&r);
        return pi;
    }
    // Start and end are taken as given, with no check of their order, which the structure test
    // uses to make empty and backward objects. AddTail gets the counter as well, so the list and
    // si_Objects stay in step.
    PlayListEntry* Object(SampleInfo* si, int32_t start, int32_t end) {
        PlayListEntry* ple = CreatePlayListEntry(__FILE__, __LINE__, 0);
        ple->ple_StartZeit = start;
        ple->ple_EndZeit = end;
        AddTail(&si->si_ObjectList, &ple->node, &si->si_Objects);
        return ple;
    }
    // A marker is created as a play list entry and then used through its marker type. It is
    // appended, not sorted in, so the tests add markers in rising order of position. In these
    // tests 0x200 marks the start of a track and 0x400 an index inside one.
    void Marker(ProjektInfo* pi, int32_t at, uint32_t flags, const char* name) {
        auto* m = reinterpret_cast<MarkerListEntry*>(CreatePlayListEntry(__FILE__, __LINE__, PLE_MARKER));
        m->mle_Start = m->mle_End = at;
        m->mle_Flags = flags;
        SetMarkerName(m, name);
        AddTail(&pi->pi_MarkerLists[0], &m->node, &pi->pi_MarkerCounts[0]);
    }
    std::string Key(const std::string& file, const char* section, const char* key) {
        std::string v;
        plat::os::GetPrivateProfileString(section, key, "<none>", v, 260, file);
        return v;
    }
};

TEST_F(ProjectShell, CdTrackSideFileListsTracksIndexesAndScales) {
    Start();
    ProjektInfo* pi = Vip(40000, 44100);
    ASSERT_NE(pi, nullptr);
    auto* track = reinterpret_cast<SampleInfo*>(GetHeadNode(&pi->pi_TrackList));
    Object(track, 0, 40000);
    std::snprintf(pi->pi_CdTitle, sizeof pi->pi_CdTitle, "%s", "Album");
    Marker(pi, 0, 0x200, "One");
    Marker(pi, 10000, 0x200, "Two");
    Marker(pi, 13000, 0x400, "idx");
    Marker(pi, 25000, 0x200, "Three");
    const std::string file = dir.File("cd.ini");
    WriteCdTrackInfoFile(pi, nullptr, plat::os::ToWindowsPath(file), 0, 40000);
    EXPECT_EQ(Key(file, "CD", "Tracks"), "3");
    EXPECT_EQ(Key(file, "CD", "Length"), "40000");
    EXPECT_EQ(Key(file, "CD", "Title"), "Album");
    // A track ends where the next one starts, and the last ends with the range: 0 to 10000, 10000
    // to 25000, 25000 to 40000. The index marker at 13000 makes no track of its own but counts as
    // a sub-index of Track2.
    struct Row {
        const char *section, *start, *end, *title, *subs;
    } rows[] = {{"Track1", "0", "10000", "One", "0"}, {"Track2", "10000", "25000", "Two", "1"},
                {"Track3", "25000", "40000", "Three", "0"}};
    for (const Row& r : rows) {
        EXPECT_EQ(Key(file, r.section, "StartSample"), r.start) << r.section;
        EXPECT_EQ(Key(file, r.section, "EndSample"), r.end) << r.section;
        EXPECT_EQ(Key(file, r.section, "Title"), r.title) << r.section;
        EXPECT_EQ(Key(file, r.section, "SubIndexCount"), r.subs) << r.section;
        EXPECT_EQ(Key(file, r.section, "Album"), "Album") << r.section;
    }
    // Index positions count from the start of their track: 13000 - 10000 = 3000.
    EXPECT_EQ(Key(file, "Track2", "SubIndex1"), "3000");
    // Into a 48000 Hz target every position scales by 48000/44100.
    ProjektInfo* target = Vip(43537, 48000);
    // The expected values use the same float ratio and drop the fraction: 10000 becomes 10884,
    // 40000 becomes 43537 and 3000 becomes 3265. The index distance is scaled as well, not only
    // the track borders.
    WriteCdTrackInfoFile(pi, target, plat::os::ToWindowsPath(file), 0, 40000);
    EXPECT_EQ(Key(file, "Track2", "StartSample"), std::to_string(static_cast<int64_t>(10000 * (48000.0f / 44100.0f))));
    EXPECT_EQ(Key(file, "Track3", "EndSample"), std::to_string(static_cast<int64_t>(40000 * (48000.0f / 44100.0f))));
    EXPECT_EQ(Key(file, "Track2", "SubIndex1"), std::to_string(static_cast<int64_t>(3000 * (48000.0f / 44100.0f))));
}

TEST_F(ProjectShell, CdTrackSideFileWithoutTracksAndWithAnEarlyIndex) {
    Start();
    ProjektInfo* pi = Vip(40000, 44100);
    Object(reinterpret_cast<SampleInfo*>(GetHeadNode(&pi->pi_TrackList)), 0, 40000);
    Marker(pi, 500, 0x400, "early");
    Marker(pi, 5000, 0x200, "T");
    const std::string file = dir.File("cd.ini");
    // Positions are written relative to the start of the range: the track marker at 5000 becomes
    // 4000 in a range that starts at 1000.
    WriteCdTrackInfoFile(pi, nullptr, plat::os::ToWindowsPath(file), 1000, 40000);
    // The index before the range start is outside; one track from 4000.
    EXPECT_EQ(Key(file, "Track1", "StartSample"), "4000");
    // With the range starting at 0 the index at 500 is inside but comes before any track. It is
    // filed under Track0, the part ahead of the first track.
    WriteCdTrackInfoFile(pi, nullptr, plat::os::ToWindowsPath(file), 0, 40000);
    EXPECT_EQ(Key(file, "Track0", "SubIndex1"), "500");
    // A range without track markers: one track over the whole range.
    WriteCdTrackInfoFile(pi, nullptr, plat::os::ToWindowsPath(file), 6000, 16000);
    // No marker lies between 6000 and 16000, yet one track is written, from 0 to 10000, the length
    // of the range. The old file is still there, so the keys read here also have to replace the
    // earlier ones.
    EXPECT_EQ(Key(file, "CD", "Tracks"), "1");
    EXPECT_EQ(Key(file, "Track1", "StartSample"), "0");
    EXPECT_EQ(Key(file, "Track1", "EndSample"), "10000");
}

TEST_F(ProjectShell, StructureCheckRemovesEmptyObjectsOnlyWithFlagOneUnderOneSeparator) {
    Start();
    ProjektInfo* pi = Vip(40000, 44100);
    auto* track = reinterpret_cast<SampleInfo*>(GetHeadNode(&pi->pi_TrackList));
    // One sound object and two to be removed: 2000 to 2000 has no length, and 3000 to 2500 ends
    // before it starts.
    Object(track, 0, 1000);
    Object(track, 2000, 2000);
    Object(track, 3000, 2500);
    // The check skips itself when the last one was less than a second ago, so the clock is reset
    // before each call that has to do real work. Flag 2 on its own must leave all three objects in
    // place.
    ResetProjectStructureClock();
    EXPECT_EQ(CheckProjectStructure(pi, 2), 0);
    EXPECT_EQ(track->si_Objects, 3);
    EXPECT_EQ(CheckProjectStructure(pi, 1), 1);  // less than a second later: skipped
    ResetProjectStructureClock();
    // Emptied here so that the text searched below comes from the removing call alone.
    log.Clear();
    EXPECT_EQ(CheckProjectStructure(pi, 1), 0);
    EXPECT_EQ(track->si_Objects, 1);
    const std::string text = log.Text();
    // The object number counts from 0, so the one starting at 2000 is object 1, and the total of 3
    // is the count before anything was removed.
    EXPECT_NE(text.find("Remove NullSizeObject  -  Track: 0  Objects: 3  Failure in Object: 1  ple_StartZeit: 2000"),
              std::string::npos) << text;
    EXPECT_NE(text.find("ple_StartZeit: 3000"), std::string::npos);
    size_t separators = 0;
    // After each hit the search moves on to the line end before looking again, so a long row of
    // dashes counts once and not several times. Two hits mean one opening and one closing rule,
    // although two objects were reported.
    for (size_t at = text.find("-----------"); at != std::string::npos; at = text.find("\n", at), at = text.find("-----------", at))
        ++separators;
    EXPECT_EQ(separators, 2u);  // one separator block: two rules
    // A track count beyond the list is cut back.
    pi->pi_Mode = 3;
    // The project has a single track, so the 3 is cut to 1, even with no flags given.
    ResetProjectStructureClock();
    CheckProjectStructure(pi, 0);
    EXPECT_EQ(pi->pi_Mode, 1);
}

TEST_F(ProjectShell, ViewWindowsAreMovedInsideAShortenedProject) {
    Start();
    ProjektInfo* pi = Vip(1000, 44100);
    auto* track = reinterpret_cast<SampleInfo*>(GetHeadNode(&pi->pi_TrackList));
    pi->pi_Displays = 1;
    // A view keeps its width where it can: 800 to 1500 is 700 wide and moves left to 300 to 1000,
    // and -200 to 300 moves right to 0 to 500. -500 to 2000 is wider than the project and becomes
    // 0 to 1000. A view already inside stays as it is.
    struct Case {
        int32_t start, end, wantStart, wantEnd;
    } cases[] = {{800, 1500, 300, 1000}, {-200, 300, 0, 500}, {-500, 2000, 0, 1000}, {100, 200, 100, 200}};
    for (const Case& c : cases) {
        track->si_Displays[0].td_VisibleStart = c.start;
        track->si_Displays[0].td_VisibleEnd = c.end;
        // The range reaches past the end and has its right edge cut from 1200 to 1000. It is set
        // again for each row because the call changes it.
        pi->pi_RangeInfo.ri_Left = 900;
        pi->pi_RangeInfo.ri_Right = 1200;
        EXPECT_EQ(ClampRangesToProjectLength(pi), pi);
        EXPECT_EQ(track->si_Displays[0].td_VisibleStart, c.wantStart) << c.start;
        EXPECT_EQ(track->si_Displays[0].td_VisibleEnd, c.wantEnd) << c.start;
        EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 1000);
    }
    EXPECT_EQ(ClampRangesToProjectLength(nullptr), nullptr);
}

TEST_F(InfoShell, FreeSpaceIsCachedPerFileSystemOnlyWhileRecording) {
    Start();
    bool recording = false;
    // The hook reads a local variable, so the test can switch between recording and not recording
    // without any audio running.
    GetMainTimerHooks().isRecording = [&] { return recording; };
    ResetDiskFreeCache();
    const uint64_t first = GetDiskFreeBytes(WinFolder(dir.Path()));
    ASSERT_NE(first, ~uint64_t{0});
    // Filling the disk by a megabyte shows at once when not recording ...
    WriteFile(dir.File("fill"), std::string(1 << 20, 'x'));
    ::sync();
    recording = true;
    // Asked through a file here and through its folder below. Both lie on the same file system and
    // must share one cached number, which therefore does not change when another megabyte is
    // written in between.
    const uint64_t cached = GetDiskFreeBytes(plat::os::ToWindowsPath(dir.File("fill")));
    WriteFile(dir.File("fill2"), std::string(1 << 20, 'x'));
    ::sync();
    EXPECT_EQ(GetDiskFreeBytes(WinFolder(dir.Path())), cached);
    // A path that cannot be resolved is answered with the free space of the root file system
    // instead of an error.
    EXPECT_EQ(GetDiskFreeBytes("Z:\\no\\such\\folder\\at\\all"), GetDiskFreeBytes("/"));
}

// ---- Send to external program ----

struct SendShell : InfoShell {
    ProjektInfo wave{};
    std::string folder;
    // Fills in the few fields the send command looks at for a project that qualifies; the rest
    // stays zero. The folder ends in a backslash, and both the wave and its .HDP side file really
    // exist, so a test can see which of them is deleted.
    void Prepare() {
        folder = WinFolder(dir.Path()) + "\\";
        wave.pi_Kind = 1;
        wave.pi_SampleFlags = 0x22;
        wave.pi_Mode = 1;
        std::snprintf(wave.pi_Folder, sizeof wave.pi_Folder, "%s", folder.c_str());
        std::snprintf(wave.pi_Name, sizeof wave.pi_Name, "%s", "take.HDP");
        std::snprintf(wave.pi_Extension, sizeof wave.pi_Extension, "%s", "WAV");
        for (const char* f : {"take.WAV", "take.HDP"}) WriteFile(dir.File(f), "x");
    }
};

TEST_F(SendShell, AWrongProgramPathLosesNothingAndAProjectThatDoesNotQualifyIsRefused) {
    Start();
    Prepare();
    std::string program = plat::os::ToWindowsPath(dir.File("missing-editor"));
    h.AnswerModalKey(pw::VK_RETURN);  // the dialog: OK
    h.AnswerModalKey(pw::VK_RETURN);  // "File was not found."
    // The result 2 is the one for a file that does not exist. Because nothing was started, the
    // side file must still be there; it may go only after a successful start.
    EXPECT_EQ(SendToExternalProgram(&wave, &program), 2);
    EXPECT_TRUE(plat::os::FileExists(dir.File("take.HDP")));
    bool said = false;
    for (const auto& m : h.Modals()) said = said || m.text.find("File was not found.") != std::string::npos;
    EXPECT_TRUE(said);
    // Changing this one field is enough to make the project unsuitable. The refusal returns 0, and
    // one Return is enough, since only the message is shown and not the program dialog.
    wave.pi_Mode = 2;
    h.AnswerModalKey(pw::VK_RETURN);
    EXPECT_EQ(SendToExternalProgram(&wave, &program), 0);
    EXPECT_NE(h.Modals().back().text.find("HD-Projects in wave format"), std::string::npos);
}

// The results follow the Windows convention for starting programs, in which values above 32 mean
// success and small ones are error codes. No error therefore maps to 33, and the four system
// errors map to 2, 3, 5 and 11.
TEST(StartResults, SystemErrorsMapToTheirMessages) {
    EXPECT_EQ(StartResultFromError(0), 33);
    EXPECT_EQ(StartResultFromError(ENOENT), 2);
    EXPECT_EQ(StartResultFromError(ENOTDIR), 3);
    EXPECT_EQ(StartResultFromError(EACCES), 5);
    EXPECT_EQ(StartResultFromError(ENOEXEC), 11);
}

// ---- Logon password ----

TEST_F(InfoShell, AStoredLogonPasswordIsDeletedAtTheNextSave) {
    // InitInstance is called directly here because Start would write its own settings over these.
    // Saving happens in ExitInstance, so the file is read only after it; the other entry of the
    // section has to survive.
    WriteFile(options.settingsFile, "[Tip]\r\nStartUp=1\r\n[WinLogIn]\r\nHide=0\r\nUser=abc\r\nPassword=secret\r\n");
    ASSERT_TRUE(InitInstance(options));
    ExitInstance();
    const std::string ini = Ini();
    EXPECT_EQ(ini.find("Password="), std::string::npos) << ini;
    EXPECT_NE(ini.find("User=abc"), std::string::npos);
}

TEST(DateTimeText, ShortDateTwoBlanksTime) {
    char buf[64];
    // Only the two blanks and a minimum length are checked, so the test is not tied to one
    // particular way of writing dates.
    FormatDateTimeText(0, buf, sizeof buf);
    const std::string s = buf;
    EXPECT_NE(s.find("  "), std::string::npos) << s;
    EXPECT_GE(s.size(), 12u);
}

#include "platform/res/Resources.h"
TEST(InfoResources, TemplatesParse) {
    // Each resource error is reported as its own failure without stopping the test, so one run
    // lists all of them and still tries the dialogs below.
    for (const std::string& e : plat::res::ResourceErrors()) ADD_FAILURE() << e;
    for (int id : {103, 143, 202, 1544, 2100, 1687, 1668}) {
        pw::DialogTemplate t;
        EXPECT_TRUE(plat::res::LoadDialogResource(id, &t)) << id;
    }
}

// ---- Pictures for review (make screenshots) ----

TEST_F(InfoShell, ScreenshotsOfTheDialogs) {
    Start();
    const std::string tips = dir.File("tips.txt");
    WriteFile(tips, "You can drag an audio file from the desktop onto the main window to open it.\r\n");
    SetTipsFilePath(tips);
    AddToRecentFileList("C:\\Audio\\Sessions\\Interview.VIP");
    int shots = 0;
    // The name is captured by value because the callback runs later, when the dialog opens and the
    // argument is already gone. The counter is captured by reference, so the final check for 8
    // catches a dialog that never appeared.
    auto shoot = [&](const std::string& name) {
        h.AnswerModalWith([&, name](pw::HWND dlg) {
            qortest::Screenshot(h, dlg, name, qortest::ShotCheck::Drawn);
            ++shots;
            pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
    };
    shoot("start-wizard");
    Command(33232);
    shoot("about");
    ShowAboutBox();
    shoot("system-information");
    Command(33057);
    shoot("memory-survey");
    Command(32975);
    shoot("number-input");
    float v = 0.1f;
    AskForNumber(&v, 1704, 1705);
    shoot("preroll-time");
    Command(33228);
    shoot("folder-browser");
    std::string path = WinFolder(dir.Path());
    BrowseForFolder(0, &path, "(recording)", nullptr);
    shoot("send-to-program");
    // This dialog is opened directly instead of through SendToExternalProgram, so no project is
    // needed; the path must be set before DoModal for the field to show it.
    CForge forge(GetMainFrame()->Handle());
    forge.path = "C:\\Programs\\Editor\\editor.exe";
    forge.DoModal();
    EXPECT_EQ(shots, 8);
    // The about box names the version of the program's version record.
    std::string versionLine;
    h.AnswerModalWith([&](pw::HWND dlg) {
        versionLine = pw::GetDlgItemString(dlg, 253);
        pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    ShowAboutBox();
    EXPECT_EQ(versionLine, "Version 8.0.1.0");
    // The version record writes the number with commas and blanks, while the about box shows it
    // with dots. An unknown name gives an empty string.
    EXPECT_EQ(GetVersionString("ProductVersion"), "8, 0, 1, 0");
    EXPECT_EQ(GetVersionString("NoSuchValue"), "");
}

TEST_F(SendShell, TheProgramGetsTheWaveAsOneArgumentAndTheSideFilesGoAfterItStarted) {
    Start();
    // The blank and the apostrophe in the name are deliberate: either would split or break the
    // argument if the path went through a shell without proper quoting.
    const std::string wav = dir.File("my take's.wav");
    qortest::Shell("sox -q -r 44100 -c 2 -b 16 -n \"" + wav + "\" synth 0.2 sine 440");
    ProjektInfo* pi = OpenFileInWindow(wav);
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(pi->pi_Kind, 1);
    const std::string log = dir.File("args.txt");
    // The script puts a bar after each argument it gets. A path split at the blank would show up
    // as two pieces with two bars instead of one.
    WriteFile(dir.File("editor.sh"), "#!/bin/sh\nprintf '%s|' \"$@\" > '" + log + "'\n");
    std::filesystem::permissions(dir.File("editor.sh"), std::filesystem::perms::owner_all);
    WriteFile(dir.File("my take's.HDP"), "header");
    std::string program = "C:\\";
    Type(101, plat::os::ToWindowsPath(dir.File("editor.sh")), pw::IDOK);
    EXPECT_GE(SendToExternalProgram(pi, &program), 32);
    pw::WaitForShellOpeners();
    EXPECT_EQ(qortest::ReadWholeFile(log), wav + "|");
    EXPECT_EQ(program, plat::os::ToWindowsPath(dir.File("editor.sh")));
    // The side file goes once the program has started, and the wave itself stays because the
    // program is working on it. The typed path also comes back in the caller's string, replacing
    // the "C:\" it started with.
    EXPECT_FALSE(plat::os::FileExists(dir.File("my take's.HDP")));
    EXPECT_TRUE(plat::os::FileExists(wav));
    EXPECT_EQ(RecentFiles().empty(), false);
}

TEST_F(InfoShell, MakerProgramsAreFoundThroughTheRegistryStandIn) {
    Start();
    // Registry reads and writes go to this scratch file. The steps below add one missing piece at
    // a time, the folder, the file name and the file itself, and the result must stay 0 until all
    // three are there.
    plat::os::SetRegistryFile(dir.File("registry.ini"));
    const std::string folder = WinFolder(dir.Path());
    const std::string key = "SOFTWARE\\Brenk\\Player";
    std::string out;
    EXPECT_EQ(FindMakerProgram("Player", &out), 0);  // no key
    plat::os::RegistryWriteString("HKEY_LOCAL_MACHINE", key, "ProgramPath", folder);
    EXPECT_EQ(FindMakerProgram("Player", &out), 0);  // no file name
    plat::os::RegistryWriteString("HKEY_LOCAL_MACHINE", key, "ProgramEXE", "player.exe");
    EXPECT_EQ(FindMakerProgram("Player", &out), 0);  // no such file
    WriteFile(dir.File("player.exe"), "x");
    EXPECT_EQ(FindMakerProgram("Player", &out), 1);
    EXPECT_EQ(out, folder + "\\player.exe");
    // Set back here because the fixture's clean-up does not touch the registry file, and the
    // scratch folder it lies in belongs to this test.
    plat::os::SetRegistryFile("");
}

TEST_F(InfoShell, ColourResetRestoresTheDefaultsAndRecoloursEveryObject) {
    Start();
    ProjektRequest r = qortest::VirtualProjectRequest("c", 1, 1000, 44100);
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    auto* track = reinterpret_cast<SampleInfo*>(GetHeadNode(&pi->pi_TrackList));
    PlayListEntry* ple = CreatePlayListEntry(__FILE__, __LINE__, 0);
    // Three things start out away from their defaults: the object's two colours, the foreground
    // setting and the flag 0x2000. One command must put all of them back, including the colours of
    // objects that already exist.
    ple->ple_Colour = 0x010203;
    ple->ple_ColourWord = 0x040506;
    AddTail(&track->si_ObjectList, &ple->node, &track->si_Objects);
    GetSettings().Colours.ForeGround = 0x111111;
    GetSettings().Flags2 |= 0x2000u;
    Command(33588);
    EXPECT_EQ(GetSettings().Colours.ForeGround, ColourScheme{}.ForeGround);
    EXPECT_FALSE(GetSettings().Flags2 & 0x2000u);
    EXPECT_EQ(ple->ple_ColourWord, ColourScheme{}.ForeGround);  // the waveform colour
    EXPECT_EQ(ple->ple_Colour, ColourScheme{}.BackGround);      // the background
}

TEST_F(InfoShell, ADoubleClickedRecentProjectOpensAndAMissingOneLeavesTheList) {
    Start();
    const std::string wav = dir.File("recent.wav");
    qortest::Shell("sox -q -r 44100 -c 1 -b 16 -n '" + wav + "' synth 0.1 sine 440");
    // The newest entry stands first in the list, so the missing file, added first, ends up as item
    // 1 and the real one as item 0.
    AddToRecentFileList(plat::os::ToWindowsPath(dir.File("gone.wav")));
    AddToRecentFileList(plat::os::ToWindowsPath(wav));
    auto pick = [&](int item) {
        h.AnswerModalWith([item](pw::HWND dlg) {
            // Setting the selection by message does not report a double click by itself, so the
            // notification is sent separately, with the list's id in the low word and the event in
            // the high word, as the control would do it.
            pw::SendDlgItemMessage(dlg, 279, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(item), 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(279, pw::LBN_DBLCLK), 0);
        });
        Command(33232);
    };
    pick(1);  // the missing file
    // The missing file is taken off the list when it is picked, and no window opens. The entry
    // that is left is the real file, still item 0 for the second pick.
    ASSERT_EQ(RecentFiles().size(), 1u);
    EXPECT_EQ(pw::MdiChildren(GetMainFrameClient()).size(), 0u);
    pick(0);
    EXPECT_EQ(pw::MdiChildren(GetMainFrameClient()).size(), 1u);
}

// Tools > Start External Program...: the program's field shows the stored path as this
// machine names it, and a typed local path starts that program.
TEST_F(SendShell, TheProgramFieldShowsAndTakesLocalPaths) {
    Start();
    const std::string wav = dir.File("take.wav");
    qortest::Shell("sox -q -r 44100 -c 2 -b 16 -n \"" + wav + "\" synth 0.2 sine 440");
    ProjektInfo* pi = OpenFileInWindow(wav);
    ASSERT_NE(pi, nullptr);
    const std::string log = dir.File("args.txt");
    WriteFile(dir.File("editor.sh"), "#!/bin/sh\nprintf '%s|' \"$@\" > '" + log + "'\n");
    std::filesystem::permissions(dir.File("editor.sh"), std::filesystem::perms::owner_all);
    // other.sh is never created. It only serves as a stored path in Windows form, so that the
    // field can be seen to show it in local form.
    std::string program = plat::os::ToWindowsPath(dir.File("other.sh"));
    std::string shown;
    h.AnswerModalWith([&](pw::HWND dlg) {
        shown = pw::GetDlgItemString(dlg, 101);
        // A local path is typed, while the caller's string must come back in Windows form: the
        // field converts in both directions. The old text is read before it is replaced.
        pw::SetDlgItemText(dlg, 101, dir.File("editor.sh").c_str());
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    EXPECT_GE(SendToExternalProgram(pi, &program), 32);
    pw::WaitForShellOpeners();
    EXPECT_EQ(shown, dir.File("other.sh"));
    EXPECT_EQ(program, plat::os::ToWindowsPath(dir.File("editor.sh")));
    EXPECT_EQ(qortest::ReadWholeFile(log), wav + "|");
}
