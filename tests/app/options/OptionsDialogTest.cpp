// The options window opened through the program's menu commands as the user opens
// it: the pages and their templates, the page bar, OK and Cancel, the number fields
// and their validation, the device pages (buffer steps, driver-system backups, the
// device table edits, monitoring lists), the MIDI and metronome pages, and the
// resampling quality and destructive effect dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/dialogs/FileDialogs.h"
#include "app/options/MidiOptions.h"
#include "app/settings/Settings.h"
#include "app/options/SystemOptions.h"
#include "audio/devices/OutputDevices.h"
#include "engine/EngineSettings.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"

using namespace plat::win;

namespace {

// Drives the options windows of a running application through simulated clicks and keys, then
// compares the controls, settings records, device tables and settings file with expected values. A
// test starts the application, queues a callback for the next modal dialog, and sends the menu
// command that opens it. The callback works inside the dialog while the command is still running,
// and what it records in local variables is checked once the dialog has closed. Settings live in
// global records, so tests set their starting values before opening a page. Restart sends them
// through the settings file.
std::string Caption(HWND h) {
    char b[128];
    GetWindowText(h, b, sizeof b);
    return b;
}

struct OptionsDialogTest : AppInstanceFixture {
    // The null backends give three devices in each direction, and the row counts and reordering
    // checks below rely on that number. They are selected before Start, so the application finds
    // them when it initializes.
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::audio::SelectOutputBackend("null:3");
        plat::audio::SelectInputBackend("null:3");
        plat::midi::ConfigurePorts(3, false);
    }
    void TearDown() override {
        AppInstanceFixture::TearDown();
        // The tests install hooks that capture their local counters by reference. Emptying the
        // hooks here keeps a later call from reaching variables that no longer exist.
        GetMidiOptionsHooks() = MidiOptionsHooks{};
        GetSystemOptionsHooks() = SystemOptionsHooks{};
        plat::midi::ConfigurePorts(0, false);
    }
    HWND Frame() const { return GetMainFrame()->Handle(); }
    // Starting is separate from SetUp so that a test can first choose or write the settings file.
    // A failed ASSERT leaves this helper but not the test that called it.
    void Start() {
        ASSERT_TRUE(InitInstance(options));
        h.Pump();
    }
    void Restart() {
        // The exit command is posted, not sent, so it waits in the queue until the main loop below
        // runs and ends on it. The next Start uses the same options and therefore reads back the
        // settings file of this run.
        PostMessage(Frame(), WM_COMMAND, 57665, 0);
        RunMainLoop();
        ExitInstance();
        Start();
    }
    // Runs a menu command; `inside` acts on the dialog it opens, then Cancel closes it
    // unless `inside` closed it already.
    void Open(int command, const std::function<void(HWND)>& inside) {
        h.AnswerModalWith([&, inside](HWND dlg) {
            h.Paint();
            inside(dlg);
            if (IsWindow(dlg) && IsWindowVisible(dlg)) Press(dlg, IDCANCEL);
        });
        // SendMessage returns after the command has been handled, modal dialog included. Values
        // that `inside` stores in the caller's variables can therefore be checked right after
        // Open.
        SendMessage(Frame(), WM_COMMAND, static_cast<WPARAM>(command), 0);
        h.Pump();
    }
    void Press(HWND dlg, int id) {
        // Windows joins two clicks within about 500 ms into a double click by default. Moving time
        // on by 600 keeps repeated presses of one button separate.
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Type(HWND dlg, int id, const std::string& text) {
        HWND e = GetDlgItem(dlg, id);
        h.Click(h.Centre(e));
        // Selecting the whole text first makes the typed characters replace the old content
        // instead of being inserted into it.
        SendMessage(e, EM_SETSEL, 0, -1);
        h.Text(text);
    }
    // Unchecks "Deactivate all MIDI functions" (checked while no MIDI engine reports devices).
    void EnableMidi(HWND dlg) {
        // A press toggles the box, so it is clicked only when it is checked. The device list
        // becoming enabled shows that the page has reacted.
        if (IsDlgButtonChecked(dlg, 540)) Press(dlg, 540);
        ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 579)));
    }
    void Choose(HWND dlg, int id, int index) {
        SendDlgItemMessage(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        // CB_SETCURSEL changes the selection without telling the parent. The notification is sent
        // by hand so that the dialog acts as it would on a user's choice.
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
    void Shot(HWND dlg, const std::string& name) { qortest::Screenshot(h, dlg, name, qortest::ShotCheck::None); }
    bool ModalSaid(const std::string& text) const {
        // The search covers the modals recorded so far, not just the latest. A test that expects
        // the same text twice has to compare the number of modals too.
        for (const auto& m : h.Modals())
            if (m.text.find(text) != std::string::npos) return true;
        return false;
    }
};

// ---- Pages, templates, page bar ----

struct PageCase {
    int command;
    const char* caption;
    // Zero marks a dialog whose page-bar buttons are not checked by the test.
    int checkedButton;
    int pageControl;  // a control only that page shows
    const char* shot;
};

TEST_F(OptionsDialogTest, EachCommandOpensItsPageWithThePageBar) {
    Start();
    const PageCase cases[] = {
        {33816, "System/Global Audio Options", 658, 118, "options-2142-playback"},
        {33879, "System/Global Audio Options", 657, 4073, "options-2142-recording"},
        {33880, "Program Settings", 663, 147, "options-2163-program"},
        {32808, "Paths", 660, 106, "options-1546-paths"},
        {33521, "MIDI-Einstellungen", 659, 483, "options-333-midi"},
        {39820, "Metronome Options", 664, 195, "options-2212-metronome"},
        {39721, "Resampling Quality", 0, 4116, "options-2201-quality"},
        {39729, "Destructive effect calculation", 0, 4143, "options-707-destructive"},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.command);
        std::string caption;
        // These starting values differ from the expected ones, so a dialog that never opens fails
        // the checks instead of passing on defaults.
        int visible = 0, checked = -1, other = -1;
        Open(c.command, [&](HWND dlg) {
            caption = Caption(dlg);
            visible = IsWindowVisible(GetDlgItem(dlg, c.pageControl)) ? 1 : 0;
            if (c.checkedButton) {
                checked = static_cast<int>(IsDlgButtonChecked(dlg, c.checkedButton));
                // A second button must be unchecked, which shows that the bar marks the current
                // page and not simply whatever is asked. It is 663, except on the page of 663
                // itself, where 660 stands in.
                other = static_cast<int>(IsDlgButtonChecked(dlg, c.checkedButton == 663 ? 660 : 663));
            }
            Shot(dlg, c.shot);
        });
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(visible, 1);
        if (c.checkedButton) {
            EXPECT_EQ(checked, 1);
            EXPECT_EQ(other, 0);
        }
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

TEST_F(OptionsDialogTest, WhileRecordingOnlyTheMessageShows) {
    Start();
    GetMainTimerHooks().isRecording = [] { return true; };
    SendMessage(Frame(), WM_COMMAND, 33816, 0);
    h.Pump();
    // One modal could be the message or the options window itself. The text and the null dialog
    // pointer below settle that it was the message.
    ASSERT_EQ(h.Modals().size(), 1u);
    EXPECT_TRUE(ModalSaid("This function is not available during recording !"));
    EXPECT_EQ(GetOpenPathDialog(), nullptr);
}

// ---- Program settings: OK, Cancel, validation ----

struct NumberCase {
    int field;
    const char* text;
    bool accepted;
    const char* message;  // the refusal
};

TEST_F(OptionsDialogTest, ProgramSettingsStoreOnOkAndRefuseBadNumbers) {
    Start();
    SettingsRecord& s = GetSettings();
    // The first column is the control and the rest its outcome. 0.05 lies below the lower limit of
    // 0.1 and 61 above the upper limit of 60, while 0.1 itself is accepted, so that limit is
    // inclusive.
    const NumberCase cases[] = {
        {147, "1.2345", true, ""},
        {147, "0.1", true, ""},
        {147, "0.05", false, "Please enter a number between 0.1 and 30."},
        {146, "61", false, "Please enter a number between 1 and 60."},
        {148, "abc", true, ""},  // no number: the field falls back to the value it showed
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        // An accepted case stores its number, so the values are set again for each case. Otherwise
        // the unchanged checks after a refusal would compare against an earlier result.
        s.PreRollMillis = 2000;
        s.MilliSecondsAfterObject = 5000;
        s.PreViewTime = 3;
        const size_t modals = h.Modals().size();
        Open(33880, [&](HWND dlg) {
            Type(dlg, c.field, c.text);
            Press(dlg, IDOK);
        });
        EXPECT_TRUE(c.accepted || ModalSaid(c.message));
        // The options window counts as one modal and a refusal adds the message box as a second.
        // After a refusal the window is still open, and Open closes it with Cancel.
        EXPECT_EQ(h.Modals().size() - modals, c.accepted ? 1u : 2u);
        if (!c.accepted) {
            EXPECT_EQ(s.PreRollMillis, 2000);
            EXPECT_EQ(s.PreViewTime, 3.0f);
        }
    }
    // The stored values of the accepted cases, one OK each.
    struct Stored {
        const char* text;
        int32_t ms;
    };
    // The field takes seconds and the setting holds milliseconds. 1.2345 becomes 1234, so the half
    // millisecond is dropped. 2.001 and 29.999 must keep their last millisecond, which would be
    // lost if a product just under the whole number were cut off.
    for (Stored st : {Stored{"1.2345", 1234}, Stored{"0.1", 100}, Stored{"30", 30000}, Stored{"2.001", 2001}, Stored{"29.999", 29999}}) {
        Open(33880, [&](HWND dlg) {
            Type(dlg, 147, st.text);
            Press(dlg, IDOK);
        });
        EXPECT_EQ(s.PreRollMillis, st.ms) << st.text;
    }
    // The table above checks only that "abc" is accepted. This part also proves that the stored
    // value stays at 5000.
    s.MilliSecondsAfterObject = 5000;
    Open(33880, [&](HWND dlg) {
        Type(dlg, 148, "abc");
        Press(dlg, IDOK);
    });
    EXPECT_EQ(s.MilliSecondsAfterObject, 5000);
}

TEST_F(OptionsDialogTest, OkAppliesTheChecksAndCancelKeepsAllButTheActAtOnceButtons) {
    Start();
    SettingsRecord& s = GetSettings();
    // Bit 0x400 works in reverse: clear means that box 266 is checked. Bit 0x800 starts set so
    // that its clearing by button 750 can be seen, and the engine's copy starts equal to the
    // settings.
    s.Flags2 &= ~0x400u;
    s.Flags2 |= 0x800u;
    GetEngineSettings().Flags2 = s.Flags2;
    // Cancel: the tool-tip box is undone, the reset of the message boxes is not.
    Open(33880, [&](HWND dlg) {
        EXPECT_EQ(IsDlgButtonChecked(dlg, 266), 1u);
        Press(dlg, 266);
        Press(dlg, 750);
        Press(dlg, IDCANCEL);
    });
    // Box 266 was toggled before Cancel, so 0x400 must still be clear. Button 750 acted when it
    // was pressed, so 0x800 stays cleared in spite of Cancel.
    EXPECT_EQ(s.Flags2 & 0x400u, 0u);
    EXPECT_EQ(s.Flags2 & 0x800u, 0u);
    EXPECT_EQ(s.Flags2 & 0x2u, 0x2u);
    // OK: unchecking "Show Project Tool Tips" sets the bit, in both records.
    Open(33880, [&](HWND dlg) {
        Press(dlg, 266);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(s.Flags2 & 0x400u, 0x400u);
    // The engine has its own copy of the flags, and OK has to update both or the two would
    // disagree until something else synchronizes them.
    EXPECT_EQ(GetEngineSettings().Flags2 & 0x400u, 0x400u);
    // Opening the page once more shows that the stored bit comes back as an unchecked box.
    // Checking it and pressing OK clears the bit again.
    Open(33880, [&](HWND dlg) {
        EXPECT_EQ(IsDlgButtonChecked(dlg, 266), 0u);
        Press(dlg, 266);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(s.Flags2 & 0x400u, 0u);
}

struct PageSwitchCase {
    int locked;
    bool reopens;
};

// Unlocked, the page button ends this dialog as OK would and posts the command of the other page.
// Locked, the dialog stays where it is and the test cancels it. Box 266 is toggled first, so bit
// 0x400 shows which way the dialog ended: set after OK, clear after Cancel.
TEST_F(OptionsDialogTest, APageOfAnotherDialogClosesWithOkAndReopensThere) {
    Start();
    for (PageSwitchCase c : {PageSwitchCase{0, true}, PageSwitchCase{1, false}}) {
        SCOPED_TRACE(c.locked);
        SettingsRecord& s = GetSettings();
        s.Flags2 &= ~0x400u;
        std::string second;
        bool stayedOpen = false;
        h.AnswerModalWith([&](HWND dlg) {
            h.Paint();
            Press(dlg, 266);  // acts on OK
            Press(dlg, 658);  // "Playback Devices"
            stayedOpen = IsWindow(dlg) && IsWindowVisible(dlg);
            if (stayedOpen) {
                EXPECT_EQ(IsDlgButtonChecked(dlg, 663), 1u);
                EXPECT_EQ(IsDlgButtonChecked(dlg, 658), 0u);
                Press(dlg, IDCANCEL);
            }
        });
        // The second answer is queued only when another dialog is expected, so that it is not left
        // waiting in the locked case.
        if (c.reopens)
            h.AnswerModalWith([&](HWND dlg) {
                second = Caption(dlg);
                EXPECT_EQ(IsDlgButtonChecked(dlg, 658), 1u);
                Press(dlg, IDCANCEL);
            });
        // The log is emptied before the frame is watched, so commands from the previous case are
        // not counted.
        h.ClearLog();
        h.Spy(Frame());
        // The function is called directly because the menu command gives no way to pass the locked
        // argument.
        ShowSystemOptions(33880, c.locked);
        h.Pump();
        int posted = 0;
        // The command id is in the low word of wParam; each match adds one.
        for (const auto& r : h.Log(WM_COMMAND)) posted += LOWORD(r.wParam) == 33816;
        h.StopSpy();
        EXPECT_EQ(posted, c.reopens ? 1 : 0);
        EXPECT_EQ(stayedOpen, !c.reopens);
        EXPECT_EQ(second, c.reopens ? "System/Global Audio Options" : "");
        EXPECT_EQ((s.Flags2 & 0x400u) != 0, c.reopens);
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The settings file's lines as "[Section] key=value", in file order.
std::vector<std::string> SettingsLines(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    std::string section, line;
    while (std::getline(in, line)) {
        // The file is opened in binary mode, so the carriage return of a Windows line end stays on
        // the line and has to be removed here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // The header keeps its brackets and is put before the keys that follow it, so equal keys
        // in different sections remain distinct. Callers of LinesOf therefore pass "[Paths]",
        // brackets included.
        if (line.front() == '[') section = line;
        else lines.push_back(section + " " + line);
    }
    return lines;
}

// Joins the lines of one section in file order, so that comparing two results also notices a
// changed order.
std::string LinesOf(const std::vector<std::string>& lines, const std::string& section) {
    std::string out;
    for (const std::string& l : lines)
        if (l.rfind(section + " ", 0) == 0) out += l + "\n";
    return out;
}

// What one file has and the other has not, line by line.
std::string Differences(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    // Lines are looked up by content, so a moved line gives no difference. A changed value appears
    // twice, as a "was" line and a "now" line.
    std::string out;
    for (const std::string& l : before)
        if (std::find(after.begin(), after.end(), l) == after.end()) out += "  was " + l + "\n";
    for (const std::string& l : after)
        if (std::find(before.begin(), before.end(), l) == before.end()) out += "  now " + l + "\n";
    return out;
}

// OK on one page of the Options window writes only what that page shows: the folders
// typed on the Paths page stay in the settings file when the user goes on to the
// "Optionen" page and presses OK there, and OK on any page left as it opened changes
// nothing in the file over File > Exit and a restart.
TEST_F(OptionsDialogTest, OkOnAPageKeepsWhatOtherPagesHold) {
    // The file dialogs' folder list of earlier cases in this process is not this run's.
    RecentFolders().clear();
    Start();
    const int folders[] = {106, 109, 112, 144, 1297, 101, 104, 108};
    // The folders are created first, and each name carries its control id, so a path that lands
    // under the wrong key can be recognized.
    for (int id : folders) std::filesystem::create_directories(dir.File("folder" + std::to_string(id)));
    // The folders the page holds in hidden fields come from the settings (the import
    // folder with the last file imported from it).
    SettingsRecord& s = GetSettings();
    s.ImportDirectory = plat::os::ToWindowsPath(dir.File("folder101/take.wav"));
    s.HDDirectory = plat::os::ToWindowsPath(dir.File("folder104")) + "\\";
    s.VipDirectory = plat::os::ToWindowsPath(dir.File("folder108")) + "\\";
    Open(32808, [&](HWND dlg) {
        // Only the fields the page shows can be typed into. The hidden ones keep the values set in
        // the settings above.
        for (int id : folders)
            if (IsWindowVisible(GetDlgItem(dlg, id))) TypeAndLeave(dlg, id, dir.File("folder" + std::to_string(id)) + "/");
        Press(dlg, IDOK);
    });
    Restart();
    const std::vector<std::string> typed = SettingsLines(options.settingsFile);
    const std::string paths = LinesOf(typed, "[Paths]");
    // Looking for a backslash right after the equals sign proves that the key was written with a
    // rooted path in Windows form and not left empty.
    for (const char* key : {"TempFilePath=", "HDDirectory=", "NewVIPBaseDirectory=", "ImportDirectory=", "VipDirectory=",
                            "FTPDirectory=", "VSTPluginsDirectory=", "ProjectFilesDirectory="})
        EXPECT_NE(paths.find(std::string(key) + "\\"), std::string::npos) << key << " in\n" << paths;

    // Paths page, then the "Optionen" page's button, then OK there.
    h.AnswerModalWith([&](HWND dlg) {
        h.Paint();
        Press(dlg, 663);
    });
    std::string second;
    // Answers are used in the order they are queued: the first dialog is left through button 663,
    // and this callback gets the page that opens next.
    h.AnswerModalWith([&](HWND dlg) {
        second = Caption(dlg);
        Press(dlg, IDOK);
    });
    SendMessage(Frame(), WM_COMMAND, 32808, 0);
    h.Pump();
    EXPECT_EQ(second, "Program Settings");
    Restart();
    // This is the baseline for the loop below. It is read after the restart, so it holds what the
    // application writes on exit.
    std::vector<std::string> before = SettingsLines(options.settingsFile);
    EXPECT_EQ(LinesOf(before, "[Paths]"), paths);

    // Each page opened and closed with OK, nothing changed on it.
    for (int command : {32808, 33880, 33816, 33879, 33521, 39820}) {
        SCOPED_TRACE(command);
        Open(command, [&](HWND dlg) { Press(dlg, IDOK); });
        Restart();
        const std::vector<std::string> after = SettingsLines(options.settingsFile);
        EXPECT_EQ(Differences(before, after), "");
        // The baseline moves on with each page, so a difference is reported for the page that
        // caused it and not again for the following ones.
        before = after;
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

TEST_F(OptionsDialogTest, AFolderChosenWithItsButtonIsStoredOnOk) {
    Start();
    const std::string chosen = plat::os::ToWindowsPath(dir.Path() + "Projects");
    std::filesystem::create_directories(dir.Path() + "/Projects");
    std::string shown;
    Open(32808, [&](HWND dlg) {
        // The folder browser opens inside the options dialog, so its answer has to be ready before
        // button 131 is pressed.
        h.AnswerFolderBrowser(chosen);
        Press(dlg, 131);
        shown = GetDlgItemString(dlg, 106);
        Press(dlg, IDOK);
    });
    // The field shows the folder as this machine names it; the setting keeps Windows form.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown, plat::os::ShownPath(chosen + "\\"));
    EXPECT_EQ(GetSettings().NewVIPBaseDirectory, chosen + "\\");
    // A folder text over 259 characters is refused and nothing changes.
    const std::string before = GetSettings().ProjectFilesDirectory;
    Open(32808, [&](HWND dlg) {
        // 300 characters exceed the limit of 259. OK is refused and the dialog stays open, so Open
        // leaves it with Cancel.
        SetDlgItemText(dlg, 109, std::string(300, 'a').c_str());
        Press(dlg, IDOK);
    });
    EXPECT_TRUE(ModalSaid("Please enter no more than 259 characters."));
    EXPECT_EQ(GetSettings().ProjectFilesDirectory, before);
}

struct VstFolderCase {
    const char* typed;
    int rescans;
    const char* stored;
};

TEST_F(OptionsDialogTest, AChangedPlugInFolderRebuildsThePlugInListEvenForLetterCase) {
    Start();
    int rescans = 0, cacheWrites = 0;
    GetSystemOptionsHooks().rescanVstPlugins = [&] { ++rescans; };
    GetSystemOptionsHooks().writeVstPluginCache = [&] { ++cacheWrites; };
    // Typed slashes are stored as backslashes before the comparison. "/Vst/" becomes the old
    // folder and causes no rescan. "/vst/" differs only in case but counts as changed, since Linux
    // file systems usually tell the two apart.
    for (VstFolderCase c : {VstFolderCase{"/Vst/", 0, "\\Vst\\"}, {"/vst/", 1, "\\vst\\"},
                            {"/Plugins/", 1, "\\Plugins\\"}}) {
        GetSettings().VSTPluginsDirectory = "\\Vst\\";
        // Both counters start again for each case, because the expected numbers are per OK and not
        // running totals.
        rescans = cacheWrites = 0;
        Open(32808, [&](HWND dlg) {
            SetDlgItemText(dlg, 1297, c.typed);
            Press(dlg, IDOK);
        });
        EXPECT_EQ(rescans, c.rescans) << c.typed;
        EXPECT_EQ(cacheWrites, c.rescans);
        EXPECT_EQ(GetSettings().VSTPluginsDirectory, c.stored);
    }
}

TEST_F(OptionsDialogTest, AdvancedBufferSettingsComeBackIntoThePage) {
    Start();
    GetSettings().StudioBuffer = 4000;
    std::string after;
    Open(33816, [&](HWND dlg) {
        // The inner dialog runs while button 749 is being pressed, so its answer is queued here,
        // inside the outer one. When Press returns, the inner dialog has closed and the page field
        // can be read.
        h.AnswerModalWith([&](HWND cache) {
            EXPECT_EQ(GetDlgItemString(cache, 118), "4000");
            SetDlgItemText(cache, 118, "8000");
            Press(cache, IDOK);
        });
        Press(dlg, 749);
        after = GetDlgItemString(dlg, 118);
    });
    EXPECT_EQ(after, "8000");
}

// ---- Device pages ----

struct StepCase {
    const char* start;
    int button;
    const char* result;
};

TEST_F(OptionsDialogTest, VipBufferAndBufferNumberSteps) {
    Start();
    // A press goes to a neighbouring step instead of adding a fixed amount: 3000 goes up to 4000
    // and down to 2000. Down from 16 stays at 16, and up from 10 lands on 16. Up from 200000
    // changes nothing, while down from 300000 gives 256000. The buffer number stays between 2 and
    // 9.
    const StepCase cases[] = {
        {"3000", 128, "4000"}, {"3000", 127, "2000"},     {"16", 127, "16"}, {"10", 128, "16"},
        {"200000", 128, "200000"}, {"300000", 127, "256000"}, {"2", 136, "2"}, {"3", 136, "2"},
        {"8", 137, "9"},       {"9", 137, "9"},
    };
    Open(33816, [&](HWND dlg) {
        for (const StepCase& c : cases) {
            // Buttons 136 and 137 step the buffer number in field 122, the other two the buffer
            // size in field 118.
            const int field = c.button >= 136 ? 122 : 118;
            SetDlgItemText(dlg, field, c.start);
            Press(dlg, c.button);
            EXPECT_EQ(GetDlgItemString(dlg, field), c.result) << c.start << " " << c.button;
        }
    });
}

TEST_F(OptionsDialogTest, DriverSystemSwitchSwapsTheBufferBackupsWhichSurviveARestart) {
    // The file name has to be set before Start, because the settings are read during
    // initialization. Restart then uses the same file.
    options.settingsFile = dir.File("Qor8_E.ini");
    Start();
    SettingsRecord& s = GetSettings();
    s.StudioBuffer = 4000;
    s.BufferNumber = 3;
    Open(33816, [&](HWND dlg) {
        EXPECT_EQ(GetDlgItemString(dlg, 118), "4000");
        Press(dlg, 3909);  // ASIO
        // With no backup stored yet, the ASIO side begins with 2000 and 4, while the 4000 and 3
        // just shown are put aside for the way back.
        EXPECT_EQ(GetDlgItemString(dlg, 118), "2000");
        EXPECT_EQ(GetDlgItemString(dlg, 122), "4");
        // Without a driver the ASIO page has no rows.
        EXPECT_EQ(SendDlgItemMessage(dlg, 745, LVM_GETITEMCOUNT, 0, 0), 0);
        // The new size is not confirmed with OK. Switching back to MME is what saves it as the
        // ASIO backup, and it lasts although Open ends the dialog with Cancel.
        SetDlgItemText(dlg, 118, "8000");
        Press(dlg, 3951);  // MME
        EXPECT_EQ(GetDlgItemString(dlg, 118), "4000");
        EXPECT_EQ(GetDlgItemString(dlg, 122), "3");
        EXPECT_EQ(SendDlgItemMessage(dlg, 745, LVM_GETITEMCOUNT, 0, 0), 3);
    });
    Restart();
    // Entry 1 holds the ASIO buffer size and entry 7 the ASIO buffer number, which was left at 4.
    EXPECT_EQ(GetQor4App().GetProfileInt("SystemDialog", "BufferSizeBackup1", 0), 8000);
    EXPECT_EQ(GetQor4App().GetProfileInt("SystemDialog", "BufferSizeBackup7", 0), 4);
    Open(33816, [&](HWND dlg) {
        Press(dlg, 3909);
        EXPECT_EQ(GetDlgItemString(dlg, 118), "8000");
        Press(dlg, 3951);
    });
}

TEST_F(OptionsDialogTest, GarbageBackupsFallBackToDefaultsAndClamp) {
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before Start reads it.
    std::ofstream(options.settingsFile, std::ios::binary)
        << "[SystemDialog]\r\nBufferSizeBackup1=banana\r\nBufferSizeBackup7=99\r\nBufferSizeBackup5=12x\r\n";
    Start();
    GetSettings().StudioBuffer = 4000;
    Open(33816, [&](HWND dlg) {
        Press(dlg, 3909);  // ASIO: the backups of the low-latency system
        // The word "banana" is no number, so the size falls back to 2000. The 99 is a number but
        // too large, so the buffer number is held at its upper limit of 9.
        EXPECT_EQ(GetDlgItemString(dlg, 118), "2000");
        EXPECT_EQ(GetDlgItemString(dlg, 122), "9");
        Press(dlg, 3951);
    });
    // Going to ASIO and back leaves the size in use, 4000, in this entry, and nothing of the
    // malformed "12x".
    EXPECT_EQ(ReadBufferBackups().value[5], 4000);
}

struct ResolutionCase {
    int bits;
    uint32_t flags;
};

TEST_F(OptionsDialogTest, DeviceResolutionBitsAndTheRadioButtons) {
    Start();
    // Two bits hold three resolutions: 0x100 for 32 bits, 0x200 for 16, and neither for 24. A
    // request for 8 is stored like 16 and also reads back as 16.
    for (ResolutionCase c : {ResolutionCase{32, 0x100u}, {24, 0x0u}, {16, 0x200u}, {8, 0x200u}}) {
        SetDeviceResolutionBits(c.bits);
        EXPECT_EQ(GetSettings().Flags2 & 0x300u, c.flags) << c.bits;
        EXPECT_EQ(GetDeviceResolutionBits(), c.bits == 8 ? 16 : c.bits);
    }
    // The playback page's radio buttons store it on OK.
    Open(33816, [&](HWND dlg) {
        // The loop ended on 8, stored as 16 bits, so the 16-bit button is the checked one when the
        // page opens. Reordering the cases would break this check.
        EXPECT_EQ(IsDlgButtonChecked(dlg, 757), 1u);
        Press(dlg, 759);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(GetDeviceResolutionBits(), 32);
}

TEST_F(OptionsDialogTest, SwitchedOffReorderedAndRenamedRowsLandInTheTablesOnOk) {
    Start();
    Open(33879, [&](HWND dlg) {
        HWND list = GetDlgItem(dlg, 745);
        ASSERT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 3);
        auto clickRow = [&](int row, int x) {
            // LVM_GETITEMRECT reads the left member to learn which part of the row is wanted. Zero
            // asks for the bounds of the whole row.
            RECT r{};
            SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
            h.Advance(600);
            // The height is the middle of the row, and x picks the part that is hit: 8 lands on
            // the icon, 60 on the text.
            h.Click(h.At(list, x, (r.top + r.bottom) / 2));
            h.Pump();
        };
        // Row 0: a click on its icon switches the device off.
        clickRow(0, 8);
        // Image 0 marks a device that is off and image 1 one that is on. The second check shows
        // that the neighbouring row was not touched.
        EXPECT_EQ(SendMessage(list, LVM_GETITEMIMAGE, 0, 0), 0);
        EXPECT_EQ(SendMessage(list, LVM_GETITEMIMAGE, 1, 0), 1);
        // Row 2 moves up.
        clickRow(2, 60);
        Press(dlg, 748);
        // The row now at 2 (the former row 1) gets a name.
        clickRow(2, 60);
        Press(dlg, 150);
        h.Text("Desk pair");
        // Return ends the name editing. The pump lets the list take the name before OK reads the
        // rows.
        h.Key(VK_RETURN);
        h.Pump();
        Press(dlg, IDOK);
    });
    const DeviceTable* t = GetDeviceTable(kWaveInTable);
    // The array stays in device order and the rows are recorded as positions from 1. Device 2
    // moved above device 1, so devices 0, 2 and 1 hold positions 1, 2 and 3.
    EXPECT_EQ(t->dt_Devices[0].adi_Hidden & 1u, 1u);
    EXPECT_EQ(t->dt_Devices[0].adi_Position, 1);
    EXPECT_EQ(t->dt_Devices[2].adi_Position, 2);
    EXPECT_EQ(t->dt_Devices[1].adi_Position, 3);
    EXPECT_STREQ(t->dt_Devices[1].adi_Name, "Desk pair");
    EXPECT_STREQ(t->dt_Devices[2].adi_Name, "");  // the driver's name is kept as empty
    // The order list leaves out the device that was switched off. Two remain, in row order: device
    // 2, then device 1.
    EXPECT_EQ(t->dt_Count, 2);
    EXPECT_EQ(t->dt_Order[0], 2);
    EXPECT_EQ(t->dt_Order[1], 1);
}

TEST_F(OptionsDialogTest, MonitoringModeListHasTwoEntriesWithoutAsioAndFourWith) {
    Start();
    for (bool asio : {false, true}) {
        // The flag is set before the page opens, because the page fills its lists from it. With
        // ASIO the mode list grows from two entries to four, while the model list keeps two.
        SetOptionFlag(4, 0x20000u, asio);
        int modes = 0, models = 0;
        std::string first;
        Open(33879, [&](HWND dlg) {
            modes = static_cast<int>(SendDlgItemMessage(dlg, 4073, CB_GETCOUNT, 0, 0));
            models = static_cast<int>(SendDlgItemMessage(dlg, 4074, CB_GETCOUNT, 0, 0));
            std::vector<char> b(128);
            SendDlgItemMessage(dlg, 4073, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(b.data()));
            first = b.data();
        });
        EXPECT_EQ(modes, asio ? 4 : 2);
        EXPECT_EQ(models, 2);
        EXPECT_EQ(first, "Peakmeter Monitoring ");
    }
    // The last pass leaves the flag on, so it is cleared again before the application is torn
    // down.
    SetOptionFlag(4, 0x20000u, false);
}

TEST_F(OptionsDialogTest, RecordingDevicesOnThePlaybackPageSwitchesInPlace) {
    Start();
    Open(33816, [&](HWND dlg) {
        // Both device pages belong to one dialog, so no second answer is queued. The window must
        // stay visible while the controls of one page give way to those of the other.
        Press(dlg, 657);
        ASSERT_TRUE(IsWindowVisible(dlg));
        EXPECT_EQ(IsDlgButtonChecked(dlg, 657), 1u);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 658), 0u);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, 4073)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, 118)));
        Press(dlg, 658);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, 118)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, 4073)));
    });
    // A second dialog, opened instead of a switch in place, would have found no answer and been
    // counted here.
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// ---- MIDI and metronome ----

TEST_F(OptionsDialogTest, TheMidiPageBarClosesWithOkAndOpensTheOtherPage) {
    Start();
    std::string second;
    h.AnswerModalWith([&](HWND dlg) {
        h.Paint();
        EnableMidi(dlg);
        // The second dialog is cancelled, so the 25 checked below can only have been stored when
        // the page button closed this one.
        Type(dlg, 247, "25");
        Press(dlg, 663);  // "Optionen"
    });
    h.AnswerModalWith([&](HWND dlg) {
        second = Caption(dlg);
        Press(dlg, IDCANCEL);
    });
    SendMessage(Frame(), WM_COMMAND, 33521, 0);
    h.Pump();
    EXPECT_EQ(second, "Program Settings");
    EXPECT_EQ(GetSettings().MidiRecordOffset, 25);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

struct SliderCase {
    int position;
    const char* text;
    double gain;
};

TEST_F(OptionsDialogTest, MetronomeVolumeSliderShowsDecibelsAndStoresTheGain) {
    Start();
    // Position 90 is unity gain. Upwards, 20 steps of 0.3 dB give 6.0 dB, and 63 lies 27 such
    // steps below, at -8.1 dB. Position 62 reads -8.0 dB, so another scale applies from there
    // down. The gain is 10 to the power of dB/20, so -8 dB gives 10 to the power of -0.4.
    const SliderCase cases[] = {
        {90, "0.0 dB", 1.0}, {110, "6.0 dB", std::pow(10.0, 0.3000003)}, {62, "-8.0 dB", std::pow(10.0, -0.4)},
        {63, "-8.1 dB", std::pow(10.0, -8.1000081 / 20)},
    };
    Open(39820, [&](HWND dlg) {
        HWND slider = GetDlgItem(dlg, 195);
        for (const SliderCase& c : cases) {
            SendMessage(slider, TBM_SETPOS, 1, c.position);
            // TBM_SETPOS moves the thumb without notifying the parent, so the scroll message of a
            // drag is sent by hand. The gain must be stored while dragging, before OK.
            SendMessage(dlg, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, c.position), reinterpret_cast<LPARAM>(slider));
            EXPECT_EQ(GetDlgItemString(dlg, 4225), c.text);
            EXPECT_NEAR(GetSettings().MetronomVolume, c.gain, 1e-5) << c.position;
        }
    });
    // The reverse conversion has to put unity gain back at position 90, or the slider would open
    // in the wrong place.
    EXPECT_EQ(MetronomeSliderPosition(1.0f), 90);
}

struct ChannelCase {
    const char* text;
    int stored;
};

TEST_F(OptionsDialogTest, MetronomeChannelIsStoredWhenTheFieldIsLeft) {
    Start();
    // The field counts channels from 1 and the setting from 0, so 10 is stored as 9. Input outside
    // the range is held at the ends: 0 gives 0 and 17 gives 15.
    for (ChannelCase c : {ChannelCase{"0", 0}, {"17", 15}, {"10", 9}, {"1", 0}}) {
        // No case expects 5, so finding the expected value proves that the field was stored.
        GetSettings().MetronomChannel = 5;
        Open(39820, [&](HWND dlg) {
            Type(dlg, 105, c.text);
            h.Click(h.Centre(GetDlgItem(dlg, 611)));  // leave the field
            h.Pump();
            EXPECT_EQ(GetSettings().MetronomChannel, c.stored) << c.text;  // at once
            Press(dlg, IDOK);
        });
        EXPECT_EQ(GetSettings().MetronomChannel, c.stored) << c.text;
    }
}

TEST_F(OptionsDialogTest, SyncWithoutVelocityIsStoredOffAndResetsTheSync) {
    Start();
    int resets = 0;
    GetMidiOptionsHooks().resetMidiSynch = [&] { ++resets; };
    struct SyncCase {
        const char* velocity;
        int32_t on;
        int resets;
    };
    // A velocity of 0 cannot drive the sync, so it is stored as off although the box is checked,
    // and the reset hook runs once. With 40 the sync is stored as on without a reset.
    for (SyncCase c : {SyncCase{"0", 0, 1}, {"40", 1, 0}}) {
        resets = 0;
        // The setting already starts at 0, so in the first case the reset count is what shows that
        // OK took the branch for switching off.
        GetSettings().WaveMidiSynchOn = 0;
        Open(33521, [&](HWND dlg) {
            EnableMidi(dlg);
            if (!IsDlgButtonChecked(dlg, 521)) Press(dlg, 521);
            Type(dlg, 522, c.velocity);
            Press(dlg, IDOK);
        });
        EXPECT_EQ(GetSettings().WaveMidiSynchOn, c.on) << c.velocity;
        EXPECT_EQ(resets, c.resets);
    }
}

TEST_F(OptionsDialogTest, ADeviceSwitchedOffReadsDisabledAtOnce) {
    Start();
    std::string before, after;
    Open(33521, [&](HWND dlg) {
        EnableMidi(dlg);
        HWND list = GetDlgItem(dlg, 579);
        // The test works on row 1, so the list needs at least two devices.
        ASSERT_GE(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 2);
        std::vector<char> b(256);
        SendDlgItemMessage(dlg, 483, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(b.data()));
        before = b.data();
        RECT r{};
        SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
        h.Advance(600);
        h.Click(h.At(list, 8, (r.top + r.bottom) / 2));
        // The same entry is read again before OK, which shows that the list of names follows the
        // click at once.
        SendDlgItemMessage(dlg, 483, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(b.data()));
        after = b.data();
        Press(dlg, IDOK);
    });
    EXPECT_EQ(after, "disabled:" + before);
    EXPECT_EQ(GetMidiOutDeviceOffFlags(1) & 1u, 1u);
    // The off flags belong to the MIDI device layer, so the device is switched on again for
    // whatever runs next.
    SetMidiOutDeviceOffFlags(1, 0);
}

// ---- Quality and destructive effect options ----

struct QualityCase {
    int entry;
    int32_t bits;  // of 0x1 | 0x8
};

TEST_F(OptionsDialogTest, RecordResamplingEntriesSetTheirBits) {
    Start();
    for (QualityCase c : {QualityCase{2, 0x9}, {0, 0x0}, {1, 0x1}}) {
        // The value 5 is 0x4 plus 0x1. Entry 2 turns it into 0xD, entry 0 into 0x4, and entry 1
        // leaves it at 5. Bit 0x4 is not part of the choice and must survive in each case.
        GetSettings().Resampling_HighQualityFlags = 5;
        Open(33880, [&](HWND dlg) {
            h.AnswerModalWith([&](HWND q) {
                Choose(q, 4116, c.entry);
                Press(q, IDOK);
            });
            // The quality dialog stores its choice on its own OK. Open then cancels the program
            // settings, and the choice remains.
            Press(dlg, 4113);
        });
        EXPECT_EQ(GetSettings().Resampling_HighQualityFlags & 0x9, c.bits) << c.entry;
        EXPECT_EQ(GetSettings().Resampling_HighQualityFlags & 0x4, 0x4);
    }
}

TEST_F(OptionsDialogTest, AppendingToTheOriginalDisablesTheFloatBoxAndOkClearsItsBit) {
    Start();
    // Both bits start set, so the box begins enabled and a cleared bit at the end must come from
    // this dialog.
    SetOptionFlag(5, 0x100000u | 0x400000u, true);
    int enabledBefore = -1, enabledAfter = -1, checkedAfter = -1;
    Open(39729, [&](HWND dlg) {
        enabledBefore = IsWindowEnabled(GetDlgItem(dlg, 4145)) ? 1 : 0;
        // Entry 0 has to disable box 4145 and uncheck it as well, since a greyed box left checked
        // would suggest that the option still applies.
        Choose(dlg, 4143, 0);
        enabledAfter = IsWindowEnabled(GetDlgItem(dlg, 4145)) ? 1 : 0;
        checkedAfter = static_cast<int>(IsDlgButtonChecked(dlg, 4145));
        Press(dlg, IDOK);
    });
    EXPECT_EQ(enabledBefore, 1);
    EXPECT_EQ(enabledAfter, 0);
    EXPECT_EQ(checkedAfter, 0);
    EXPECT_EQ(GetSettings().Flags5 & (0x100000u | 0x400000u), 0u);
}

}  // namespace
