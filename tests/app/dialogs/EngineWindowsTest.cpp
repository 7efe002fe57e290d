// The engine's windows driven by synthetic input: the progress window and the
// progress hooks, the program's file dialog, the undo windows, the playback
// parameters window, the buffer settings with presets, and the format and
// Broadcast Wave dialogs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "TestSupport.h"
#include "app/dialogs/AbortWindow.h"
#include "app/dialogs/AudioFormatDialogs.h"
#include "app/options/CacheDialog.h"
#include "app/dialogs/FileDialogs.h"
#include "app/settings/Options.h"
#include "app/options/PlayParameters.h"
#include "app/shell/Qor4App.h"
#include "app/shell/Requesters.h"
#include "app/wiring/shell/ShellServicesWiring.h"
#include "app/settings/Settings.h"
#include "app/dialogs/UndoWindows.h"
#include "engine/base/AppServices.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "engine/projects/VipUndo.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"
#include "platform/win/backend/Harness.h"

namespace pw = plat::win;

namespace {

// Runs each test with default engine settings, the requester hooks installed and a scratch folder
// as TMPDIR. A test queues its modal answers before the call that opens the dialog, and they are
// used in that order. One dialog can take several answers, so a click made in one answer is
// handled before the next checks its effect. Tests share process-wide hooks, models and settings,
// and TearDown puts back those that SetUp or the tests change here; a test that touches others has
// to restore them itself.
class WindowsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        const char* tmp = std::getenv("TMPDIR");
        hadTmp = tmp != nullptr;
        // The value is copied before setenv runs, because changing the variable can invalidate the
        // pointer that getenv returned.
        if (tmp) oldTmp = tmp;
        setenv("TMPDIR", dir.Path().c_str(), 1);
        ResetEngineSettings();
        // The hooks must be saved before InstallRequesterHooks runs, or TearDown would put the
        // requester hooks back instead of the earlier ones.
        savedHooks = GetAppHooks();
        InstallRequesterHooks();
        GetAppEngineState().mainThread = plat::os::CurrentThreadId();
        // In silent mode CAbortWindow gets no window and SelectFile returns without a dialog, so
        // the tests that drive real windows need it off.
        GetAppEngineState().silentMode = false;
        // The Windows form of the scratch folder ends in a backslash; the tests append names to it
        // directly, as in folder + "a.wav".
        folder = plat::os::ToWindowsPath(dir.Path());
    }
    void TearDown() override {
        InstallAppHooks(savedHooks);
        GetProgressHooks() = ProgressHooks{};
        // The models are replaced by fresh ones because their functions can reach a finished
        // test's locals: setPlaybackSpeed, for instance, writes through a static pointer to a
        // local double.
        GetPlayParametersModel() = PlayParametersModel{};
        GetCacheDialogModel() = CacheDialogModel{};
        ResetEngineSettings();
        // A variable that was unset before is unset again, not left as an empty string; hadTmp
        // keeps the two cases apart.
        if (hadTmp) setenv("TMPDIR", oldTmp.c_str(), 1);
        else unsetenv("TMPDIR");
        EngineTest::TearDown();
    }
    // The child dialog (file dialog extension) of a dialog.
    static pw::HWND ChildDialog(pw::HWND dlg) {
        // Compares window class names and returns the first child that is itself a dialog, or
        // nullptr when there is none, so callers check the result before using its controls.
        for (pw::HWND c : pw::GetChildren(dlg)) {
            char cls[32];
            pw::GetClassName(c, cls, sizeof cls);
            if (std::string(cls) == pw::WC_DIALOG) return c;
        }
        return nullptr;
    }
    // Feeds a bare move, press and release to the input layer instead of using harness.Click. Each
    // modal answer that uses it ends with it, which leaves the dialog's own loop to act on the
    // click, even when that closes the dialog or opens a nested one.
    void ClickNow(pw::HWND control) {
        pw::POINT p = harness.Centre(control);
        pw::input::MouseMove(p);
        pw::input::MouseButton(p, 0, true);
        pw::input::MouseButton(p, 0, false);
    }
    // Types into a field and moves the focus on, which applies it.
    void Enter(pw::HWND dlg, int id, const std::string& text, int next) {
        harness.Click(harness.Centre(pw::GetDlgItem(dlg, id)));
        // Selecting the whole content makes the typed text replace the old value; otherwise "-12"
        // would be added to what the field already shows.
        pw::SendDlgItemMessage(dlg, id, pw::EM_SETSEL, 0, -1);
        harness.Text(text);
        // The click on another control takes the focus away, and it is the loss of focus that
        // applies the value, so next must be a control that can be clicked without upsetting the
        // test.
        harness.Click(harness.Centre(pw::GetDlgItem(dlg, next)));
    }
    qortest::ScratchDir dir;
    std::string folder, oldTmp;
    bool hadTmp = false;
    AppHooks savedHooks;
    pw::Harness harness;
};

}  // namespace

// Covers the window's life: it becomes the current progress window, shows values set directly or
// through the engine's progress calls, survives keys, and gives up its place when the inner block
// ends and destroys it.
TEST_F(WindowsTest, ProgressWindowFollowsTheEngineAndAbortClearsTheContinueFlag) {
    InstallProgressWindowHooks();
    // Both flags are globals, so they are set to the running state first; the click on the abort
    // button further down must flip each of them.
    KeepRunning = 1;
    AbortRequested = 0;
    {
        CAbortWindow w("C:\\Audio\\take.wav", true);
        pw::HWND h = w.Handle();
        ASSERT_TRUE(pw::IsWindowVisible(h));
        EXPECT_EQ(GetCurrentProgressWindow(), &w);
        EXPECT_EQ(pw::GetDlgItemString(h, 288), "C:\\Audio\\take.wav");
        // The bar counts in thousandths while the text drops the fraction: 0.427 gives position
        // 427 and "42 %".
        w.SetProgress(0.427);
        EXPECT_EQ(pw::SendDlgItemMessage(h, 3878, pw::PBM_GETPOS, 0, 0), 427);
        EXPECT_EQ(pw::GetDlgItemString(h, 4049), "42 %");
        // The range is 200 steps, so the later position 50 shows as 25 %, reaching the window
        // through the installed hooks and not through w.
        StartProgress(0, 200, 0, 0, 0);
        SetProgress(50, 0);
        EXPECT_EQ(pw::GetDlgItemString(h, 4049), "25 %");
        EndProgress();
        // A second progress window while one is current gets no window.
        CAbortWindow second("other");
        EXPECT_EQ(second.Handle(), nullptr);
        // Return, Escape and Space in the window stop the pump and cannot close it.
        pw::SetFocus(w.Item(4043));
        pw::input::Key(pw::VK_SPACE, true, false, ' ');
        EXPECT_EQ(PumpMessages(), 32);
        harness.Key(pw::VK_ESCAPE);
        EXPECT_TRUE(pw::IsWindow(h));
        EXPECT_EQ(KeepRunning, 1);
        harness.Click(harness.Centre(w.Item(4043)));
        EXPECT_EQ(KeepRunning, 0);
        EXPECT_EQ(AbortRequested, 1);
        EXPECT_EQ(pw::GetDlgItemString(h, 288), "Action was aborted by the user !");
    }
    EXPECT_EQ(GetCurrentProgressWindow(), nullptr);
    EXPECT_EQ(GetProgressWindowHandle(), nullptr);
    GetAppEngineState().silentMode = true;
    CAbortWindow silent("x", true);
    EXPECT_EQ(silent.Handle(), nullptr);
}

TEST_F(WindowsTest, SelectFileTakesTheAnswerTheDumpOptionAndRemembersTheFolder) {
    std::ofstream(dir.File("a.wav")) << "x";
    std::ofstream(dir.File("b.txt")) << "x";
    std::string f = folder, name;
    // The value 4 goes in as the option and is also passed as the argument before it. The check
    // box therefore opens checked, and unchecking it must bring the option back as 0.
    uint32_t option = 4;
    std::string recentShown;
    bool presetChecked = false;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND child = ChildDialog(dlg);
        ASSERT_NE(child, nullptr);
        recentShown = pw::GetDlgItemString(child, 483);
        presetChecked = pw::IsDlgButtonChecked(child, 4057) == pw::BST_CHECKED;
        pw::CheckDlgButton(child, 4057, pw::BST_UNCHECKED);
        pw::SetDlgItemText(dlg, pw::kFdName, "a.wav");
        ClickNow(pw::GetDlgItem(dlg, pw::IDOK));
    });
    // The filter travels as an integer, so the string pointer is cast; the silent call below
    // passes 0 in its place. Pairs of description and pattern are separated by bars, and two bars
    // end the list.
    ASSERT_EQ(SelectFile(0, &f, &name, reinterpret_cast<uintptr_t>("Wave files (*.wav)|*.wav|All Files (*.*)|*.*||"), 4, &option), 1);
    EXPECT_TRUE(presetChecked);
    EXPECT_EQ(recentShown, plat::os::ShownPath(folder));  // as this machine names it
    EXPECT_EQ(name, "a.wav");
    EXPECT_EQ(f, folder);
    EXPECT_EQ(option, 0u);
    EXPECT_EQ(LastSelectedPath(), folder + "a.wav");
    ASSERT_FALSE(RecentFolders().empty());
    EXPECT_EQ(RecentFolders()[0], folder);
    // Cancel gives 0; silent mode gives 1 without a dialog and changes nothing.
    harness.AnswerModalKey(pw::VK_ESCAPE);
    EXPECT_EQ(SelectFileSimple(0, &f, &name, "All Files (*.*)|*.*||"), 0);
    GetAppEngineState().silentMode = true;
    std::string keptFolder = "C:\\x\\", keptName = "y";
    EXPECT_EQ(SelectFile(0, &keptFolder, &keptName, 0, 0, nullptr), 1);
    EXPECT_EQ(keptFolder, "C:\\x\\");
    EXPECT_EQ(keptName, "y");
    EXPECT_EQ(harness.UnansweredModals(), 0);
}

TEST_F(WindowsTest, PathsAreFittedByDroppingLeadingFolders) {
    pw::HWND w = pw::CreateWindowEx(0, "Static", "", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 120, 20, nullptr, 0);
    std::string p = "C:\\Audio\\Projects\\Long Session Name\\take.wav";
    FitPathToWindow(w, &p);
    // The drive and the file name stay, and the folders between them give way to "...", so the
    // user can still tell which file is meant.
    EXPECT_EQ(p.rfind("C:\\...\\", 0), 0u) << p;
    EXPECT_NE(p.find("take.wav"), std::string::npos);
    std::string t = "A rather long status text that does not fit";
    FitTextToWindow(w, &t);
    EXPECT_EQ(t.substr(t.size() - 3), "...");
    // The original text has 43 characters, so the bound says that the dots take the place of
    // characters and do not lengthen the text.
    EXPECT_LT(t.size(), 44u);
}

TEST_F(WindowsTest, UndoHistoryFollowsTheSelectionAndCancelPutsItBack) {
    ProjektRequest r = qortest::VirtualProjectRequest("v", 1, 1000, 44100, folder.c_str());
    r.pr_VisibleTracks = 1;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    // Each pass sets the length first and then takes the undo copy, so the copies hold 1000, 1100
    // and 1200. Position 0 is the newest with 1200 and position 2 the oldest with 1000.
    for (int i = 0; i < 3; ++i) {
        v->pi_Length = 1000 + 100 * i;
        CreateUndoProjekt(v, 0, 0, 0);
    }
    ASSERT_EQ(v->pi_UndoCount, 3);
    int redraws = 0;
    // A lambda without captures cannot reach a local variable but can use a static one, so the
    // static pointer leads it to this run's counter.
    static int* counter = nullptr;
    counter = &redraws;
    GetUndoWindowHooks().redrawWindow = [](ProjektInfo*) { ++*counter; };
    std::vector<std::string> shown;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND list = pw::GetDlgItem(dlg, 486);
        for (int i = 0; i < pw::SendMessage(list, pw::LB_GETCOUNT, 0, 0); ++i) {
            char buf[256];
            pw::SendMessage(list, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(buf));
            shown.push_back(buf);
        }
        pw::RECT ir{};
        // Row 2 is the oldest copy. Its rectangle is relative to the list, and harness.At turns a
        // point just inside it into the position for the mouse.
        pw::SendMessage(list, pw::LB_GETITEMRECT, 2, reinterpret_cast<pw::LPARAM>(&ir));
        pw::POINT p = harness.At(list, ir.left + 5, ir.top + 3);
        pw::input::MouseMove(p);
        pw::input::MouseButton(p, 0, true);
        pw::input::MouseButton(p, 0, false);
    });
    // This second answer goes to the same dialog, after its loop has handled the click on row 2.
    // Checked within the first answer, the project would not have moved yet.
    harness.AnswerModalWith([&](pw::HWND) {
        EXPECT_EQ(v->pi_UndoPosition, 2);  // the project follows the selection
        EXPECT_EQ(v->pi_Length, 1000);
        pw::input::Key(pw::VK_ESCAPE, true, false, 27);
        pw::input::Key(pw::VK_ESCAPE, false, false);
    });
    EXPECT_EQ(ShowUndoHistory(v), pw::IDCANCEL);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[0].find('\t'), std::string::npos);
    EXPECT_EQ(v->pi_UndoPosition, 0);
    EXPECT_EQ(v->pi_Length, 1200);
    EXPECT_GE(redraws, 2);
    // The undo drop-down offers the steps but not the oldest copy; choosing one restores it.
    harness.AnswerModalKey(pw::VK_DOWN);
    harness.AnswerModalKey(pw::VK_DOWN);
    harness.AnswerModalKey(pw::VK_RETURN);
    EXPECT_EQ(ShowUndoStepsMenu(v, 0, 200, 200), 34602);
    EXPECT_EQ(v->pi_UndoPosition, 2);  // the second step back
    EXPECT_EQ(v->pi_Length, 1000);
    EXPECT_EQ(UndoStepsMenuKind(), 1);
    // TearDown does not reset these hooks, and the installed one still points to the local
    // redraws, so it has to go before the test returns.
    GetUndoWindowHooks() = UndoWindowHooks{};
    DeleteProjekt(v);
}

TEST_F(WindowsTest, UndoOptionsValidateTheStepsAndWriteTheSwitches) {
    // 150 is above the limit of 100, so OK brings up a message and the dialog stays open. That is
    // why three answers are queued for one ShowUndoOptions call: dialog, message, dialog again.
    harness.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::GetDlgItemString(dlg, 177), "20");
        EXPECT_EQ(pw::GetDlgItemString(dlg, 178), "10");
        EXPECT_EQ(pw::IsDlgButtonChecked(dlg, 180), pw::BST_UNCHECKED);  // 0x23 has bit 5
        pw::SetDlgItemText(dlg, 177, "150");
        ClickNow(pw::GetDlgItem(dlg, pw::IDOK));
    });
    harness.AnswerModal(pw::IDOK);  // "Please enter an integer between 1 and 100."
    harness.AnswerModalWith([&](pw::HWND dlg) {
        pw::SetDlgItemText(dlg, 177, "50");
        pw::CheckDlgButton(dlg, 180, pw::BST_CHECKED);
        pw::CheckDlgButton(dlg, 179, pw::BST_CHECKED);
        pw::CheckDlgButton(dlg, 176, pw::BST_UNCHECKED);
        ClickNow(pw::GetDlgItem(dlg, pw::IDOK));
    });
    EXPECT_EQ(ShowUndoOptions(), pw::IDOK);
    EngineSettings& s = GetEngineSettings();
    EXPECT_EQ(s.UndoLevels, 50);
    EXPECT_EQ(s.PhysicalUndoLevels, 10);
    // The flags start as 0x23, that is 0x1, 0x2 and 0x20. Box 180 works inverted, so checking it
    // clears 0x20; the other two boxes together clear 0x2 and set 0x10, and 0x1 stays.
    EXPECT_EQ(s.UndoFlags, 0x1 | 0x10);
}

TEST_F(WindowsTest, PlayParametersTurnHalftonesIntoAFactor) {
    double speed = 1.0;
    static double* speedOut = nullptr;
    speedOut = &speed;
    auto& m = GetPlayParametersModel();
    m.hasPlayingProject = [] { return true; };
    m.projectRate = [] { return 44100; };
    m.projectTempo = [] { return 120.0; };
    m.setPlaybackSpeed = [](double f) { *speedOut = f; };
    m.outputDeviceNames = [] { return std::vector<std::string>{"Null output", "File output"}; };
    // The bit must be set before the window opens, because with varispeed off the factor never
    // reaches setPlaybackSpeed, as the end of this test shows.
    GetEngineSettings().Flags |= 0x400000;  // varispeed on
    TogglePlayParameters();
    ASSERT_EQ(IsPlayParametersOpen(), 1);
    Play* p = GetPlayParametersWindow();
    pw::HWND h = p->Handle();
    Enter(h, 302, "12", 301);
    // Twelve halftones are one octave, 2^(12/12) = 2, so the tempo of 120 is shown as 240.00;
    // minus twelve gives 0.5.
    EXPECT_NEAR(p->Factor(), 2.0, 1e-5);
    EXPECT_NEAR(speed, 2.0, 1e-5);
    EXPECT_EQ(pw::GetDlgItemString(h, 305).substr(0, 6), "240.00");
    Enter(h, 302, "-12", 301);
    EXPECT_NEAR(p->Factor(), 0.5, 1e-6);
    // The pitch bar: value 750 (thumb at 250) gives 1.002, 500 gives -0.002.
    pw::HWND bar = pw::GetDlgItem(h, 141);
    pw::SendMessage(h, pw::WM_VSCROLL, pw::MAKEWPARAM(pw::SB_THUMBPOSITION, 250), reinterpret_cast<pw::LPARAM>(bar));
    EXPECT_NEAR(p->Factor(), 1.002, 1e-9);
    pw::SendMessage(h, pw::WM_VSCROLL, pw::MAKEWPARAM(pw::SB_THUMBPOSITION, 500), reinterpret_cast<pw::LPARAM>(bar));
    EXPECT_NEAR(p->Factor(), -0.002, 1e-9);
    // The rate field is clamped when it loses the focus.
    pw::HWND rateEdit = pw::GetDlgItem(pw::GetDlgItem(h, 4054), pw::kComboEditId);
    harness.Click(harness.Centre(rateEdit));
    pw::SendMessage(rateEdit, pw::EM_SETSEL, 0, -1);
    harness.Text("600000");
    harness.Click(harness.Centre(pw::GetDlgItem(h, 301)));
    EXPECT_EQ(pw::GetDlgItemString(h, 4054), "500000");
    EXPECT_EQ(p->Factor(), 1.0);
    // With varispeed off every change leaves the playback factor at 1.0.
    harness.Click(harness.Centre(pw::GetDlgItem(h, 166)));
    EXPECT_EQ(GetEngineSettings().Flags & 0x400000, 0u);
    EXPECT_FALSE(pw::IsWindowEnabled(pw::GetDlgItem(h, 4227)));
    // The button is disabled and would ignore a click, so its command is sent straight to the
    // window. The window's own factor becomes 0.5 while the speed handed to playback stays 1.0.
    pw::SendMessage(h, pw::WM_COMMAND, pw::MAKEWPARAM(4227, pw::BN_CLICKED), 0);
    EXPECT_EQ(p->Factor(), 0.5);
    EXPECT_EQ(speed, 1.0);
    // p closes the window.
    harness.Click(harness.Centre(pw::GetDlgItem(h, 163)));
    harness.Key('P');
    EXPECT_EQ(IsPlayParametersOpen(), 0);
    EXPECT_FALSE(pw::IsWindow(h));
}

TEST_F(WindowsTest, InvertedScrollBarsTopMeansMax) {
    pw::HWND bar = pw::CreateWindowEx(0, pw::WC_SCROLLBAR, "", pw::WS_POPUP | pw::SBS_VERT, 0, 0, 16, 100, nullptr, 0);
    // The bar stores maximum minus value, so 995 of 1000 sits at position 5 and the top of the bar
    // is the largest value.
    SetInvertedScrollRange(bar, 1000, 995);
    EXPECT_EQ(pw::GetScrollPos(bar, pw::SB_CTL), 5);
    // A step that would leave the range is refused, not cut to the limit: 995 + 10 is above 1000,
    // so the value stays 995, and below, 5 - 10 is negative, so it stays 5. A line step of 1 still
    // fits and gives 996.
    EXPECT_EQ(HandleScrollCode(pw::SB_PAGEUP, 0, bar, 1000, 995, 10), 995);  // would pass the top
    EXPECT_EQ(HandleScrollCode(pw::SB_LINEUP, 0, bar, 1000, 995, 10), 996);
    EXPECT_EQ(HandleScrollCode(pw::SB_PAGEDOWN, 0, bar, 1000, 5, 10), 5);
    EXPECT_EQ(HandleScrollCode(pw::SB_TOP, 0, bar, 1000, 5, 10), 1000);
    EXPECT_EQ(pw::GetScrollPos(bar, pw::SB_CTL), 0);
    EXPECT_EQ(HandleScrollCode(pw::SB_THUMBTRACK, 300, bar, 1000, 5, 10), 700);
}

TEST_F(WindowsTest, BufferDialogStepsSavesLoadsPresetsAndWritesTheSettings) {
    // The ladder doubles from step to step, and a value between two steps goes to its neighbour:
    // 3000 goes down to 2000 or up to 4000. At the bottom, 16 stays 16.
    EXPECT_EQ(BufferLadderDown(3000), 2000);
    EXPECT_EQ(BufferLadderUp(3000), 4000);
    EXPECT_EQ(BufferLadderDown(16), 16);
    EXPECT_EQ(BufferLadderDown(300000), 256000);
    static std::string presets;
    presets = folder + "fx-preset\\";
    GetCacheDialogModel().presetFolder = [] { return presets; };
    CQor4App app;
    app.SetSettingsFilePath(dir.File("settings.ini"));
    LoadOptionTable(app);  // the option slots hold their defaults
    EngineSettings& es = GetEngineSettings();
    es.RealTimeBufferSize = 8000;
    es.TestBuffer = 3000;
    harness.AnswerModalWith([&](pw::HWND dlg) {
        // The command is sent directly, so the dialog has handled it when the call returns and the
        // field can be read on the next line.
        auto click = [&](int id) { pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::BN_CLICKED), reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id))); };
        click(125);
        EXPECT_EQ(pw::GetDlgItemString(dlg, 115), "2000");
        // From 8000 the first two clicks give 16000 and 32000 and the third changes nothing, as
        // 32000 is this field's upper end. Three clicks down then pass 16000 and 8000 to reach
        // 4000.
        click(143);
        click(143);
        click(143);
        EXPECT_EQ(pw::GetDlgItemString(dlg, 140), "32000");
        click(142);
        click(142);
        click(142);
        EXPECT_EQ(pw::GetDlgItemString(dlg, 140), "4000");
        pw::CheckDlgButton(dlg, 588, pw::BST_CHECKED);
        ClickNow(pw::GetDlgItem(dlg, 191));  // Save: the nested file dialog takes the name
    });
    // This must be queued between the two dialog answers: Save opens the file dialog on top of the
    // buffer dialog, which only continues once the name is given. The extension .bfs is added to
    // "live".
    harness.AnswerFileDialog("live");
    harness.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_TRUE(std::filesystem::exists(dir.File("fx-preset/live.bfs")));
        // Loading the preset through the combo restores the check box.
        pw::CheckDlgButton(dlg, 588, pw::BST_UNCHECKED);
        pw::SetDlgItemText(dlg, 140, "1");
        pw::HWND combo = pw::GetDlgItem(dlg, 484);
        EXPECT_EQ(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0), 2);
        pw::SendMessage(combo, pw::CB_SETCURSEL, 1, 0);
        // Setting a combo's selection by message sends no change notification, so the test sends
        // it itself; without it the dialog would not load the preset.
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(484, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(combo));
        EXPECT_EQ(pw::IsDlgButtonChecked(dlg, 588), pw::BST_CHECKED);
        EXPECT_EQ(pw::GetDlgItemString(dlg, 140), "4000");
        pw::SetDlgItemText(dlg, 122, "12");  // out of range
        ClickNow(pw::GetDlgItem(dlg, pw::IDOK));
    });
    harness.AnswerModal(pw::IDOK);  // range message
    harness.AnswerModalWith([&](pw::HWND dlg) {
        pw::SetDlgItemText(dlg, 122, "6");
        pw::SetDlgItemText(dlg, 644, "512");
        ClickNow(pw::GetDlgItem(dlg, pw::IDOK));
    });
    EXPECT_EQ(ShowBufferSettings(), pw::IDOK);
    EXPECT_EQ(es.TestBuffer, 2000);
    EXPECT_EQ(es.RealTimeBufferSize, 4000);
    EXPECT_EQ(es.BufferNumber, 6);
    // The settings record, which the exit writes, holds the same values.
    EXPECT_EQ(GetSettings().TestBuffer, 2000);
    EXPECT_EQ(GetSettings().RealTimeBufferSize, 4000);
    EXPECT_EQ(GetSettings().BufferNumber, 6);
    // The option table is read here, before ResetOptionTable below; 512 is the value typed into
    // field 644 in the last answer.
    EXPECT_EQ(GetOptionValue(11), 512);
    EXPECT_EQ(GetOptionValue(13), 125);
    ResetOptionTable();
    EXPECT_EQ(es.Flags2 & 0x10000, 0u);  // preload during stop: box checked = bit clear
    std::ifstream in(dir.File("fx-preset/live.bfs"));
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("CacheNoOptimzePlayStart=1"), std::string::npos);
    // The preset keeps the 4000 shown when Save was clicked, not the "1" typed into the field
    // afterwards.
    EXPECT_NE(text.find("RealTimeBufferSize=4000"), std::string::npos);
}

TEST_F(WindowsTest, FormatDialogsKeepTheirChoices) {
    harness.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::GetDlgItemString(dlg, 3816), "44100");
        EXPECT_EQ(pw::IsDlgButtonChecked(dlg, 105), pw::BST_CHECKED);
        EXPECT_EQ(pw::IsDlgButtonChecked(dlg, 4073), pw::BST_CHECKED);
        pw::SetDlgItemText(dlg, 3816, "96000");
        ClickNow(pw::GetDlgItem(dlg, 1168));
        ClickNow(pw::GetDlgItem(dlg, 108));
        ClickNow(pw::GetDlgItem(dlg, pw::IDOK));
    });
    CWaveFormat wf("take.raw");
    // The two option clicks turn the dialog's first choice into 24 bits and one channel. OK also
    // stores the format as the remembered one, which the rate check below reads back.
    ASSERT_EQ(wf.DoModal(), pw::IDOK);
    EXPECT_EQ(wf.value.rate, 96000);
    EXPECT_EQ(wf.value.bits, 24);
    EXPECT_EQ(wf.value.channels, 1);
    EXPECT_EQ(RememberedWaveFormat().rate, 96000);
    harness.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::IsDlgButtonChecked(dlg, 107), pw::BST_CHECKED);
        ClickNow(pw::GetDlgItem(dlg, 1169));
        ClickNow(pw::GetDlgItem(dlg, pw::IDOK));
    });
    CAIFFWriterSetup aiff(32, true);
    ASSERT_EQ(aiff.DoModal(), pw::IDOK);
    // The dialog opened on 32-bit float; the click keeps the 32 bits and only switches from float
    // to integer.
    EXPECT_EQ(aiff.targetBits, 32u);
    EXPECT_FALSE(aiff.isFloat);
}

TEST_F(WindowsTest, BroadcastManagerStoresRowsAndComposesUsid) {
    std::vector<BwfRow> rows(2);
    rows[0].name = "[Default for new Wave Projects]";
    rows[0].description = "BroadcastDescription";
    rows[1].name = "take.wav";
    rows[1].directory = "C:\\Audio\\";
    rows[1].project = true;
    rows[1].date = "2024-05-01";
    auto& m = GetBroadcastManagerModel();
    m.usidOrgCode = "DEABC";
    // The parts add up to the fixed 32 characters: 5 for the organisation, 12 for "QOR" and the
    // serial, 6 blanks for the time and 9 digits.
    m.composeUsid = [](const std::string& org, const std::string*) { return org + "QOR000000000" + "      " + "123456789"; };
    harness.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_FALSE(pw::IsWindowEnabled(pw::GetDlgItem(dlg, 223)));  // defaults row: no date
        pw::HWND list = pw::GetDlgItem(dlg, 260);
        pw::RECT rr{};
        // The row is picked with a real click, because the fields have to switch from the defaults
        // to the project's row; the next answer sees the date filled and enabled.
        pw::SendMessage(list, pw::LVM_GETITEMRECT, 1, reinterpret_cast<pw::LPARAM>(&rr));
        pw::POINT p = harness.At(list, 20, rr.top + 3);
        pw::input::MouseMove(p);
        pw::input::MouseButton(p, 0, true);
        pw::input::MouseButton(p, 0, false);
    });
    harness.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::GetDlgItemString(dlg, 223), "2024-05-01");
        EXPECT_TRUE(pw::IsWindowEnabled(pw::GetDlgItem(dlg, 223)));
        pw::SetDlgItemText(dlg, 101, "Interview");
        ClickNow(pw::GetDlgItem(dlg, 4061));  // USID on: the empty reference is composed
    });
    harness.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::GetDlgItemString(dlg, 4057), "DEABC");
        EXPECT_EQ(pw::GetDlgItemString(dlg, 4058), "QOR000000000");
        ClickNow(pw::GetDlgItem(dlg, pw::IDOK));
    });
    CBroadcast b(&rows, 0);
    ASSERT_EQ(b.DoModal(), pw::IDOK);
    EXPECT_EQ(rows[1].description, "Interview");
    EXPECT_EQ(rows[1].reference.substr(0, 17), "DEABCQOR000000000");
    EXPECT_EQ(rows[1].reference.size(), 32u);
    EXPECT_TRUE(rows[1].hasBext);
    // The typed description went to the row selected at that time, so the defaults row keeps its
    // text.
    EXPECT_EQ(rows[0].description, "BroadcastDescription");
    EXPECT_TRUE(GetEngineSettings().Flags5 & 0x100);
}

// The Broadcast Wave Manager's USID: organisation code, "QOR" and the serial, the
// origination time when the row has one, and nine random digits.
TEST_F(WindowsTest, TheProgramsUsidComposerFillsTheReference) {
    // TearDown leaves this model alone, so the test puts the earlier composer back itself at the
    // end.
    const auto saved = GetBroadcastManagerModel().composeUsid;
    InstallBroadcastManagerHooks();
    const std::string time = "12:34:56";
    const std::string timed = GetBroadcastManagerModel().composeUsid("DEABC", &time);
    ASSERT_EQ(timed.size(), 32u);
    // The colons are dropped from the time: 5 + 12 characters and "123456" fill the first 23
    // places. The last nine are random, so the loop below only checks that they are digits.
    EXPECT_EQ(timed.substr(0, 23), "DEABCQOR000000000123456");
    for (size_t i = 23; i < 32; ++i) EXPECT_TRUE(timed[i] >= '0' && timed[i] <= '9') << timed;
    const std::string untimed = GetBroadcastManagerModel().composeUsid("DEABC", nullptr);
    // With no time the random digits are left out as well: 17 characters and 15 blanks still make
    // 32.
    EXPECT_EQ(untimed, "DEABCQOR000000000" + std::string(15, ' '));
    GetBroadcastManagerModel().composeUsid = saved;
}

