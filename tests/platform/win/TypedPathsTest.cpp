// Paths as a user types them into the file and folder dialogs (local absolute paths,
// "~", paths relative to the folder shown), folders shown as this machine names
// them, the root and home buttons, refusals of pipes, devices and missing folders,
// and modal dialogs placed over their owner.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/Dialog.h"

using namespace plat::win;
using qortest::ScratchDir;

namespace {

namespace po = plat::os;

// HOME set to a folder of the test's own for its run.
struct HomeIn {
    std::string saved;
    bool had = false;
    explicit HomeIn(const std::string& home) {
        if (const char* h = std::getenv("HOME")) saved = h, had = true;
        setenv("HOME", home.c_str(), 1);
    }
    ~HomeIn() {
        if (had) setenv("HOME", saved.c_str(), 1);
        else unsetenv("HOME");
    }
};

class TypedPathsTest : public ::testing::Test {
protected:
    Harness harness;
    ScratchDir dir;
    std::string Win(const std::string& name = "") const { return po::ToWindowsPath(dir.Path() + name); }
};

TEST_F(TypedPathsTest, TypedTextBecomesTheWindowsFormPath) {
    HomeIn home("/home/tester");
    struct Case {
        const char* typed;
        const char* folder;
        const char* want;
    };
    const Case cases[] = {
        {"/tmp/x/take.wav", "\\a\\b\\", "\\tmp\\x\\take.wav"},
        {"/tmp/x/", "\\a\\b\\", "\\tmp\\x\\"},
        {"/", "\\a\\b\\", "\\"},
        {"~", "\\a\\b\\", "\\home\\tester\\"},
        {"~/songs/a.wav", "\\a\\b\\", "\\home\\tester\\songs\\a.wav"},
        {"sub/a.wav", "\\a\\b\\", "\\a\\b\\sub\\a.wav"},
        {"a.wav", "\\a\\b", "\\a\\b\\a.wav"},
        {"../c", "\\a\\b\\", "\\a\\c"},
        {"./x/", "\\a\\b\\", "\\a\\b\\x\\"},
        {"..", "\\a\\b\\", "\\a\\"},
        {"/tmp//y/../z.wav", "\\a\\", "\\tmp\\z.wav"},
        {"  /tmp/q.wav  ", "\\a\\", "\\tmp\\q.wav"},
        {"\\stored\\form.wav", "\\a\\", "\\stored\\form.wav"},
        {"C:\\Audio\\x.wav", "\\a\\", "C:\\Audio\\x.wav"},
        {"\\\\server\\share", "\\a\\", "\\\\server\\share"},
        {"", "\\a\\b\\", "\\a\\b\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(po::TypedPathToWindows(c.typed, c.folder), c.want) << c.typed << " in " << c.folder;
    EXPECT_EQ(po::HomeFolderWin(), "\\home\\tester\\");
    EXPECT_EQ(po::ShownPath("\\home\\tester\\songs\\"), "/home/tester/songs/");
    EXPECT_EQ(po::ShownPath("\\"), "/");
}

TEST_F(TypedPathsTest, PipesDevicesFoldersAndUnreadableFilesAreNamed) {
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string plain = dir.File("plain.wav");
    std::ofstream(plain) << "RIFF";
    EXPECT_NE(po::UnreadableFileReason(po::ToWindowsPath(fifo)).find("FIFO"), std::string::npos);
    EXPECT_NE(po::UnreadableFileReason("\\dev\\null").find("device"), std::string::npos);
    EXPECT_NE(po::UnreadableFileReason(Win()).find("folder"), std::string::npos);
    EXPECT_EQ(po::UnreadableFileReason(po::ToWindowsPath(plain)), "");
    EXPECT_EQ(po::UnreadableFileReason(Win("missing.wav")), "");
    if (geteuid() != 0) {  // the super-user reads every file
        ::chmod(plain.c_str(), 0200);
        EXPECT_NE(po::UnreadableFileReason(po::ToWindowsPath(plain)).find("permission"), std::string::npos);
        ::chmod(plain.c_str(), 0644);
    }
}

// The open dialog, started elsewhere, takes a local absolute path, a path relative to
// the folder it shows and "~/..."; its buttons go to the root and the home folder, and
// its folder line shows the local form.
TEST_F(TypedPathsTest, TheFileDialogTakesLocalRelativeAndHomePaths) {
    std::filesystem::create_directories(dir.File("Sub"));
    std::filesystem::create_directories(dir.File("home/songs"));
    std::filesystem::create_directories(dir.File("elsewhere"));
    std::ofstream(dir.File("Sub/inner.wav")) << "x";
    std::ofstream(dir.File("home/songs/bell.wav")) << "x";
    HomeIn home(dir.File("home"));
    FileDialogRequest req;
    req.folder = Win("elsewhere/");
    req.filter = "Wave files (*.wav)|*.wav||";
    req.flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    struct Case {
        std::string typed, want;
    };
    const Case cases[] = {
        {dir.File("Sub/inner.wav"), Win("Sub\\inner.wav")},
        {"../Sub/inner.wav", Win("Sub\\inner.wav")},
        {"~/songs/bell.wav", Win("home\\songs\\bell.wav")},
    };
    for (const Case& c : cases) {
        harness.AnswerFileDialog(c.typed);
        ASSERT_TRUE(RunFileDialog(req)) << c.typed;
        EXPECT_EQ(req.path, c.want) << c.typed;
    }
    // "~" alone goes into the home folder; the name typed next is taken there.
    std::string shownAtHome, shownAtRoot;
    harness.AnswerFileDialog("~");
    harness.AnswerModalWith([&](HWND dlg) {
        shownAtHome = GetDlgItemString(dlg, kFdFolderText);
        SendMessage(dlg, WM_COMMAND, kFdRoot, 0);
        shownAtRoot = GetDlgItemString(dlg, kFdFolderText);
        SendMessage(dlg, WM_COMMAND, kFdHome, 0);
        // The extension's folder field hands on what the user typed.
        EXPECT_TRUE(FileDialogSetFolder(dlg, dir.File("Sub")));
        EXPECT_EQ(FileDialogFolder(dlg), Win("Sub\\"));
        EXPECT_TRUE(FileDialogSetFolder(dlg, "~"));
    });
    harness.AnswerFileDialog("songs/bell.wav");
    ASSERT_TRUE(RunFileDialog(req));
    EXPECT_EQ(req.path, Win("home\\songs\\bell.wav"));
    EXPECT_EQ(shownAtHome, dir.File("home") + "/");
    EXPECT_EQ(shownAtRoot, "/");
}

// A pipe, a device and a file in a missing folder are refused with a message naming
// the path and why; nothing is created; Escape then cancels.
TEST_F(TypedPathsTest, TheFileDialogRefusesPipesDevicesAndMissingFolders) {
    const std::string fifo = dir.File("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        bool save;
        std::string typed, says;
    };
    const Case cases[] = {
        {false, fifo, "FIFO"},
        {false, "/dev/null", "device"},
        {true, fifo, "FIFO"},
        {true, dir.File("nowhere/take.wav"), "Path does not exist"},
        {false, dir.File("nowhere/take.wav"), "Path does not exist"},
    };
    for (const Case& c : cases) {
        FileDialogRequest req;
        req.save = c.save;
        req.folder = Win();
        req.flags = c.save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
        const size_t before = harness.Modals().size();
        harness.AnswerFileDialog(c.typed);
        harness.AnswerModal(IDOK);  // the message
        harness.AnswerModalKey(VK_ESCAPE);
        EXPECT_FALSE(RunFileDialog(req)) << c.typed;
        ASSERT_GT(harness.Modals().size(), before + 1) << c.typed;
        const std::string& text = harness.Modals()[before + 1].text;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.typed << ": " << text;
        EXPECT_NE(text.find(c.typed), std::string::npos) << "the message names the path: " << text;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
}

// The folder browser: a typed "~/..." that does not exist is made only after a Yes; a
// No makes nothing and keeps the browser open; a path naming a file is refused.
TEST_F(TypedPathsTest, TheFolderBrowserTakesTypedFoldersAndAsksBeforeMakingOne) {
    std::filesystem::create_directories(dir.File("home"));
    std::ofstream(dir.File("home/notes.txt")) << "x";
    HomeIn home(dir.File("home"));
    std::string chosen = Win();
    harness.AnswerFolderBrowser("~/takes");
    harness.AnswerModal(IDNO);
    harness.AnswerModalKey(VK_ESCAPE);
    EXPECT_FALSE(BrowseForFolder(nullptr, "Record folder", &chosen));
    EXPECT_FALSE(std::filesystem::exists(dir.File("home/takes")));
    const std::string asked = harness.Modals()[1].text;
    EXPECT_NE(asked.find(dir.File("home/takes")), std::string::npos) << asked;
    harness.AnswerFolderBrowser("~/notes.txt");
    harness.AnswerModal(IDOK);
    harness.AnswerFolderBrowser("~/takes");
    harness.AnswerModal(IDYES);
    chosen = Win();
    ASSERT_TRUE(BrowseForFolder(nullptr, "Record folder", &chosen));
    EXPECT_EQ(chosen, Win("home\\takes"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("home/takes")));
    const std::string refused = harness.Modals()[harness.Modals().size() - 3].text;
    EXPECT_NE(refused.find("names a file"), std::string::npos) << refused;
    // Typed relative to the folder shown, and the root button.
    std::filesystem::create_directories(dir.File("a/b"));
    std::string atRoot;
    harness.AnswerModalWith([&](HWND dlg) {
        SendMessage(dlg, WM_COMMAND, kFbRoot, 0);
        atRoot = GetDlgItemString(dlg, kFbPath);
        SendMessage(dlg, WM_COMMAND, kFbHome, 0);
        SetDlgItemText(dlg, kFbPath, "../a/b");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    chosen = Win();
    ASSERT_TRUE(BrowseForFolder(nullptr, "Record folder", &chosen));
    EXPECT_EQ(atRoot, "/");
    EXPECT_EQ(chosen, Win("a\\b"));
}

// A modal dialog the template puts at 0,0 opens centred over its owner's window, with
// its caption; one that places itself keeps its place; neither reaches past the screen.
TEST_F(TypedPathsTest, ModalDialogsOpenCentredOverTheirOwnerInsideTheScreen) {
    const int32_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        const char* name;
        RECT owner;
        bool placesItself;
    };
    const Case cases[] = {
        {"owner in the middle", RECT{200, 150, 800, 650}, false},
        {"owner at the right edge", RECT{sw - 100, 100, sw + 500, 700}, false},
        {"placed by its own code", RECT{200, 150, 800, 650}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND owner = CreateWindowEx(0, "Static", "Owner", WS_POPUP | WS_CAPTION | WS_VISIBLE, c.owner.left, c.owner.top,
                                    c.owner.right - c.owner.left, c.owner.bottom - c.owner.top, nullptr, 0, nullptr);
        ASSERT_NE(owner, nullptr);
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        t.caption = "Placed";
        t.cx = 200;
        t.cy = 100;
        t.items = {MakeDialogItem("Button", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 75, 80, 50, 14)};
        RECT got{};
        harness.AnswerModalWith([&](HWND dlg) {
            GetWindowRect(dlg, &got);
            EndDialog(dlg, IDOK);
        });
        static bool s_placesItself = false;
        s_placesItself = c.placesItself;
        const DLGPROC proc = [](HWND dlg, UINT msg, WPARAM, LPARAM) -> intptr_t {
            if (msg == WM_INITDIALOG && s_placesItself) SetWindowPos(dlg, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            return msg == WM_INITDIALOG;
        };
        EXPECT_EQ(DialogBoxIndirectParam(t, owner, proc, 0), IDOK);
        const int32_t w = got.right - got.left, h = got.bottom - got.top;
        if (c.placesItself) {
            EXPECT_EQ(got.left, 30);
            EXPECT_EQ(got.top, 40);
        } else {
            const int32_t wantX = std::min(c.owner.left + (c.owner.right - c.owner.left - w) / 2, sw - w);
            EXPECT_EQ(got.left, wantX);
            EXPECT_EQ(got.top, c.owner.top + (c.owner.bottom - c.owner.top - h) / 2);
        }
        EXPECT_GE(got.left, 0);
        EXPECT_GE(got.top, 0);
        EXPECT_LE(got.right, sw);
        EXPECT_LE(got.bottom, sh);
        DestroyWindow(owner);
    }
}

}  // namespace
