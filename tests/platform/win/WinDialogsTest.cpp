// Dialog objects with data exchange and range validation, modeless dialogs,
// and the common dialogs (file, folder, colour) answered by scripts.
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"

using namespace plat::win;
using qortest::ScratchDir;

namespace {

DialogItem Ctl(const char* cls, int id, const char* text, uint32_t style, int x, int y, int cx, int cy) {
    return MakeDialogItem(cls, id, text, style, x, y, cx, cy);
}

// Radio buttons 300 and 301 form one group: WS_GROUP on 300 opens it and WS_GROUP on OK closes it.
// A button inserted between 301 and OK without WS_GROUP would join the group, and an item placed
// before 301 with WS_GROUP would split it.
DialogTemplate StepsTemplate() {
    DialogTemplate t;
    t.caption = "Steps";
    t.cx = 160;
    t.cy = 80;
    t.items = {Ctl(WC_EDIT, 177, "", ES_AUTOHSCROLL | WS_TABSTOP, 10, 10, 60, 12),
               Ctl("Button", 175, "Undo enabled", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 28, 100, 10),
               Ctl("Button", 300, "One", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 10, 42, 40, 10),
               Ctl("Button", 301, "Two", BS_AUTORADIOBUTTON, 55, 42, 40, 10),
               Ctl("Button", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 50, 60, 50, 14),
               Ctl("Button", IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 104, 60, 50, 14)};
    return t;
}

// The three data fields start with values the tests can tell apart from an empty dialog: text 20,
// box checked, second radio button chosen. DoModal copies them into the controls when the dialog
// opens and back into the fields when OK is accepted, so a test reads its results from the object
// after the dialog has closed.
class StepsDialog : public DialogWindow {
public:
    StepsDialog() : DialogWindow(StepsTemplate()) {}
    int32_t steps = 20;
    int enabled = 1;
    int choice = 1;
    // Counts openings, so a test can prove that an OK refused by validation keeps the same dialog
    // instead of building it again.
    int initCalls = 0;

protected:
    bool OnInitDialog() override {
        ++initCalls;
        return DialogWindow::OnInitDialog();
    }
    // One function serves both directions: it fills the controls at opening and reads them on OK.
    // MinMax follows Text for the same control because it checks the value Text has just read into
    // steps. With the limits 1 and 100, a typed 250 stops the exchange and 35 passes.
    void DoDataExchange(DataExchange& dx) override {
        dx.Text(177, steps);
        dx.MinMax(177, steps, 1, 100);
        dx.Check(175, enabled);
        // The value is the index within the group that starts at 300, not a control id: 0 stands
        // for 300 and 1 for 301.
        dx.Radio(300, choice);
    }
};

class DialogsTest : public ::testing::Test {
protected:
    // As a fixture member the harness is built before the test body and destroyed after it, so
    // dialogs declared inside a test are gone before the harness is.
    Harness harness;
};

}  // namespace

// Three answers are queued before DoModal, because that call does not return until the dialog
// closes. They are used in order: the dialog as first shown, the message box raised by 250, then
// the same dialog again after the refused OK. Adding a step that opens another box means queuing
// its answer at the matching place.
TEST_F(DialogsTest, DataExchangeFillsValidatesAndStoresOnOk) {
    StepsDialog d;
    harness.AnswerModalWith([](HWND dlg) {
        EXPECT_EQ(GetDlgItemString(dlg, 177), "20");
        EXPECT_EQ(IsDlgButtonChecked(dlg, 175), BST_CHECKED);
        // Field choice is 1, the second member of the group that starts at 300, so button 301
        // carries the check.
        EXPECT_EQ(IsDlgButtonChecked(dlg, 301), BST_CHECKED);
        SetDlgItemText(dlg, 177, "250");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    harness.AnswerModal(IDOK);  // the range message
    harness.AnswerModalWith([](HWND dlg) {
        // Still open, the field focused and selected.
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 177));
        SetDlgItemText(dlg, 177, "35");
        CheckDlgButton(dlg, 175, BST_UNCHECKED);
        // Clicking 300 also clears 301, since both are automatic radio buttons of one group. That
        // is why choice comes back as 0 below.
        SendMessage(GetDlgItem(dlg, 300), BM_CLICK, 0, 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.steps, 35);
    EXPECT_EQ(d.enabled, 0);
    EXPECT_EQ(d.choice, 0);
    EXPECT_EQ(d.initCalls, 1);
    // Guards the index on the next line. Entry 0 is the dialog itself and entry 1 is the message
    // box that 250 produced.
    ASSERT_GE(harness.Modals().size(), 2u);
    EXPECT_EQ(harness.Modals()[1].text, "Please enter an integer between 1 and 100.");
}

// Text that is no number gets its own message, different from the range message. After that box is
// answered the dialog is still open, so a third answer, Escape, is needed to end DoModal with
// IDCANCEL.
TEST_F(DialogsTest, CancelLeavesTheFieldsAndTextIsNotANumber) {
    StepsDialog d;
    harness.AnswerModalWith([](HWND dlg) {
        SetDlgItemText(dlg, 177, "abc");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    harness.AnswerModal(IDOK);
    harness.AnswerModalKey(VK_ESCAPE);
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    // The failed OK and the cancel both leave the starting value 20 in place.
    EXPECT_EQ(d.steps, 20);
    EXPECT_EQ(harness.Modals()[1].text, "Please enter an integer.");
}

TEST_F(DialogsTest, ModelessDialogLivesUntilClosed) {
    class Tool : public DialogWindow {
    public:
        // The template from StepsTemplate does not ask for visibility itself. The style is added
        // here, before Create uses the template, because the test later clicks a button with the
        // mouse.
        Tool() : DialogWindow(StepsTemplate()) { template_.style |= WS_VISIBLE; }
        bool destroyed = false;
        // The object lives on the stack, so this override records the call and must not delete the
        // object.
        void PostNcDestroy() override { destroyed = true; }
    } tool;
    ASSERT_TRUE(tool.Create());
    // The handle is kept in a local because tool.Handle() is null once the window has been
    // destroyed, and IsWindow still needs the old value.
    HWND h = tool.Handle();
    ASSERT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(DialogWindow::FromHandle(h), &tool);
    harness.Click(harness.Centre(GetDlgItem(h, IDCANCEL)));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(tool.destroyed);
    EXPECT_EQ(tool.Handle(), nullptr);
}

TEST_F(DialogsTest, FileFiltersAndPatterns) {
    // Pairs of description and pattern are separated by bars and the list ends with a double bar,
    // which adds no empty fourth pair. The stray semicolon after the second pattern is dropped, so
    // it reads back as "*.bfs".
    auto f = ParseFileFilter("Wave files (*.wav)|*.wav|Buffer Setup files (*.bfs)|*.bfs;|All Files (*.*)|*.*||");
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[1].first, "Buffer Setup files (*.bfs)");
    EXPECT_EQ(f[1].second, "*.bfs");
    // Four rules of matching: case is ignored, a semicolon separates alternatives, the whole name
    // must fit (the extra e in "a.wave" fails "*.wav"), and "*.*" also takes a name without a dot.
    EXPECT_TRUE(MatchFilePattern("TAKE.WAV", "*.wav"));
    EXPECT_TRUE(MatchFilePattern("a.aif", "*.wav;*.aif"));
    EXPECT_FALSE(MatchFilePattern("a.wave", "*.wav"));
    EXPECT_TRUE(MatchFilePattern("x", "*.*"));
}

TEST_F(DialogsTest, FileOpenListsFilteredFilesAndEntersFolders) {
    ScratchDir dir;
    std::filesystem::create_directories(dir.File("Sub"));
    // The folder Sub has to exist by now, because opening an output stream creates a file but not
    // its parent folder. The names are written out of order so that the sorted listing checked
    // later proves something.
    for (const char* n : {"b.wav", "a.wav", "notes.txt", "Sub/inner.wav"}) std::ofstream(dir.File(n)) << "x";
    std::string folder = plat::os::ToWindowsPath(dir.Path());
    FileDialogRequest req;
    req.title = "Open Wave";
    req.folder = folder;
    req.filter = "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||";
    req.flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    std::vector<std::string> listed;
    // This answer reads the list and then enters the folder without closing the dialog, so the
    // following answers apply to the same dialog, now showing Sub.
    harness.AnswerModalWith([&](HWND dlg) {
        HWND list = GetDlgItem(dlg, kFdList);
        for (int i = 0; i < SendMessage(list, LB_GETCOUNT, 0, 0); ++i) {
            char buf[260];
            SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            listed.push_back(buf);
        }
        // Double-click the folder to enter it.
        RECT r{};
        // Row 1 is "[Sub]", as row 0 holds the parent entry "[..]". The point clicked lies 5
        // pixels right and 3 down from the row's corner, well inside it.
        SendMessage(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
        POINT p = harness.At(list, r.left + 5, r.top + 3);
        input::MouseMove(p);
        // Two press and release pairs at one unchanged point count as a double click.
        for (int k = 0; k < 2; ++k) {
            input::MouseButton(p, 0, true);
            input::MouseButton(p, 0, false);
        }
    });
    // OFN_FILEMUSTEXIST makes the dialog refuse this name with a message and stay open, so the
    // next file answer still reaches it.
    harness.AnswerFileDialog("missing.wav");
    harness.AnswerModal(IDOK);  // "File not found"
    harness.AnswerFileDialog("inner.wav");
    ASSERT_TRUE(RunFileDialog(req));
    // Folders come in brackets ahead of the files, the files are sorted, and notes.txt is missing
    // because the first filter shows "*.wav".
    EXPECT_EQ(listed, (std::vector<std::string>{"[..]", "[Sub]", "a.wav", "b.wav"}));
    // The result includes the folder entered by the double click. The converted folder path
    // already ends in a separator, so the rest is simply appended.
    EXPECT_EQ(req.path, folder + "Sub\\inner.wav");
    // Filter numbers start at 1, so this is the first pair of the filter string.
    EXPECT_EQ(req.filterIndex, 1);
    EXPECT_NE(harness.Modals()[1].text.find("File not found."), std::string::npos);
}

TEST_F(DialogsTest, FileSaveAddsTheExtensionAndAsksBeforeReplacing) {
    ScratchDir dir;
    std::ofstream(dir.File("take.bfs")) << "x";
    std::string folder = plat::os::ToWindowsPath(dir.Path());
    FileDialogRequest req;
    req.save = true;
    req.folder = folder;
    req.filter = "Buffer Setup files (*.bfs)|*.bfs;|All Files (*.*)|*.*||";
    req.defaultExt = "bfs";
    req.flags = OFN_OVERWRITEPROMPT;
    // The name is completed with defaultExt before the check for an existing file: "take" becomes
    // "take.bfs", which was created above, and so the question appears. Answering No returns to
    // the dialog, where "fresh" meets no such file and is accepted.
    harness.AnswerFileDialog("take");
    harness.AnswerModal(IDNO);  // do not replace
    harness.AnswerFileDialog("fresh");
    ASSERT_TRUE(RunFileDialog(req));
    EXPECT_EQ(req.path, folder + "fresh.bfs");
    EXPECT_NE(harness.Modals()[1].text.find("already exists"), std::string::npos);
    // The same request is run again and cancelled, which shows as a false return.
    harness.AnswerModalKey(VK_ESCAPE);
    EXPECT_FALSE(RunFileDialog(req));
}

TEST_F(DialogsTest, FolderBrowserCreatesAndChoosesFolders) {
    ScratchDir dir;
    std::string folder = plat::os::ToWindowsPath(dir.Path());
    std::string chosen = folder;
    // The first command creates a folder under the current one and selects it without closing the
    // browser; the second accepts that selection.
    harness.AnswerModal(kFbNewFolder);
    harness.AnswerModal(IDOK);
    // The string is used both ways: it gives the starting folder and receives the chosen one. It
    // is therefore set back to the scratch folder before the second run.
    ASSERT_TRUE(BrowseForFolder(nullptr, "Path for temporary files...", &chosen));
    EXPECT_EQ(chosen, folder + "New Folder");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("New Folder")));
    // A typed path that does not exist is created after a question.
    chosen = folder;
    harness.AnswerFolderBrowser(folder + "Takes");
    harness.AnswerModal(IDYES);
    ASSERT_TRUE(BrowseForFolder(nullptr, "Record folder", &chosen));
    EXPECT_EQ(chosen, folder + "Takes");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("Takes")));
}

TEST_F(DialogsTest, ColourChooserTakesSwatchesAndValidatesFields) {
    plat::gfx::COLORREF c = plat::gfx::RGB(255, 255, 0);
    harness.AnswerModal(kCcBasicFirst + 8);  // red
    harness.AnswerModal(IDOK);
    ASSERT_TRUE(ChooseColor(nullptr, &c));
    EXPECT_EQ(c, plat::gfx::RGB(255, 0, 0));
    harness.AnswerColorDialog(plat::gfx::RGB(1, 2, 3));
    ASSERT_TRUE(ChooseColor(nullptr, &c));
    EXPECT_EQ(c, plat::gfx::RGB(1, 2, 3));
    // A colour component goes up to 255, so 300 is refused with a message and the chooser stays
    // open. Escape then cancels it, and c keeps the colour from the accepted run before.
    harness.AnswerWithText(kCcGreen, "300", IDOK);
    harness.AnswerModal(IDOK);  // range message
    harness.AnswerModalKey(VK_ESCAPE);
    EXPECT_FALSE(ChooseColor(nullptr, &c));
    EXPECT_EQ(c, plat::gfx::RGB(1, 2, 3));
}

// A radio group whose members cannot take the focus (hidden or disabled): the group walk
// comes back after one cycle and a click on a member still checks it alone.
TEST_F(DialogsTest, GroupWalkOverMembersThatCannotTakeTheFocusEnds) {
    // The three hide flags mark which members are taken out of play; disableInstead turns the same
    // flags into disabling rather than hiding.
    struct Case {
        const char* name;
        bool hideFirst, hideSecond, hideThird;
        bool disableInstead;
    };
    const Case cases[] = {
        {"all hidden", true, true, true, false},
        {"clicked hidden, another shown", true, false, true, false},
        {"all disabled", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogTemplate t;
        t.caption = "Group";
        t.cx = 160;
        t.cy = 60;
        t.style |= WS_VISIBLE;
        auto radio = [&](int id, const char* text, uint32_t extra, int x, bool off) {
            DialogItem it = Ctl("Button", id, text, BS_AUTORADIOBUTTON | extra, x, 10, 40, 10);
            if (off && c.disableInstead) it.style |= WS_DISABLED;
            else it.hidden = off;
            return it;
        };
        t.items = {radio(400, "A", WS_GROUP | WS_TABSTOP, 10, c.hideFirst), radio(401, "B", 0, 55, c.hideSecond),
                   radio(402, "C", 0, 100, c.hideThird),
                   Ctl("Button", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 50, 30, 50, 14)};
        class Plain : public DialogWindow {
        public:
            explicit Plain(const DialogTemplate& t) : DialogWindow(t) {}
        } d(t);
        ASSERT_TRUE(d.Create());
        HWND dlg = d.Handle();
        HWND a = GetDlgItem(dlg, 400), b = GetDlgItem(dlg, 401), cc = GetDlgItem(dlg, 402);
        // The walk from a member that cannot take the focus ends: it gives a member that can,
        // or the start control itself.
        for (HWND from : {a, b, cc}) {
            for (bool previous : {false, true}) {
                // With B shown, the walk may stop at B. In the other two cases no member can take
                // the focus, so the result has to be the control the walk began at.
                HWND k = GetNextDlgGroupItem(dlg, from, previous);
                EXPECT_TRUE(k == from || k == b) << "from " << GetDlgCtrlID(from);
            }
        }
        // A click on a member ends too: the clicked member is checked, the shown member it
        // walks over is cleared.  Disabled buttons take no click.
        CheckDlgButton(dlg, 401, BST_CHECKED);
        SendMessage(a, BM_CLICK, 0, 0);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 400), c.disableInstead ? BST_UNCHECKED : BST_CHECKED);
        // In the first case B is hidden, so the walk passes over it and its check stays beside the
        // new one on A. In the second case B is shown and is cleared. In the third the disabled A
        // ignores the click, so B keeps its check.
        EXPECT_EQ(IsDlgButtonChecked(dlg, 401), c.hideSecond ? BST_CHECKED : BST_UNCHECKED);
        SendMessage(cc, BM_CLICK, 0, 0);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 402), c.disableInstead ? BST_UNCHECKED : BST_CHECKED);
        // Ends this case's window before the next pass builds a dialog with the same control ids.
        d.DestroyWindow();
    }
}
