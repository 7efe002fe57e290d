// The Start Wizard's demo and help choices through the program (Help > Start Wizard):
// "Load demo multi track project" and the demo entry of an empty recent list open
// the demo project installed beside the program, the list shows paths as this
// machine names them, and "Open help system" shows the program's help contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>
#include <string>

#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/SongVipFixture.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/shell/StartDialog.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"

namespace pw = plat::win;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kStartWizard = 33232;

struct StartDialogDemoTest : AppInstanceFixture {
    fs::path demoFolder;
    bool madeAudioFolder = false;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        ASSERT_TRUE(InitInstance(options));
        // The demo project as an installation puts it in the program's folder.
        const fs::path audio = fs::path(plat::os::ProgramFolder()) / "Audio";
        madeAudioFolder = !fs::exists(audio);
        demoFolder = audio / "qorvane demo 2004";
        ASSERT_FALSE(fs::exists(demoFolder)) << demoFolder;
        fs::create_directories(demoFolder);
        fs::copy_file(plat::os::ToLocalPath(qortest::BuildSongVip(dir, "0.4")), demoFolder / "qorvane demo 2004.vip");
    }
    void TearDown() override {
        AppInstanceFixture::TearDown();
        std::error_code ec;
        fs::remove_all(madeAudioFolder ? demoFolder.parent_path() : demoFolder, ec);
    }
    size_t Windows() { return pw::MdiChildren(GetMainFrameClient()).size(); }
};

TEST_F(StartDialogDemoTest, TheDemoButtonAndTheDemoEntryOfTheRecentListOpenTheDemo) {
    struct Case {
        const char* name;
        std::function<void(pw::HWND)> choose;
    };
    std::string shown;
    const std::vector<Case> cases = {
        {"Load demo multi track project",
         [](pw::HWND dlg) {
             ASSERT_TRUE(pw::IsWindowEnabled(pw::GetDlgItem(dlg, 544)));
             pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(544, pw::BN_CLICKED),
                             reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 544)));
         }},
        {"the demo entry of the recent list",
         [&shown](pw::HWND dlg) {
             ASSERT_EQ(pw::SendDlgItemMessage(dlg, 279, pw::LB_GETCOUNT, 0, 0), 1);
             char text[512] = {};
             pw::SendDlgItemMessage(dlg, 279, pw::LB_GETTEXT, 0, reinterpret_cast<pw::LPARAM>(text));
             shown = text;
             pw::SendDlgItemMessage(dlg, 279, pw::LB_SETCURSEL, 0, 0);
             pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(279, pw::LBN_DBLCLK), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (pw::HWND w : pw::MdiChildren(GetMainFrameClient())) pw::SendMessage(w, pw::WM_CLOSE, 0, 0);
        h.Pump();
        while (!RecentFiles().empty()) RemoveRecentFile(0);
        ASSERT_EQ(Windows(), 0u);
        h.AnswerModalWith(c.choose);
        Command(kStartWizard);
        h.Pump();
        ASSERT_EQ(Windows(), 1u);
        ProjektInfo* pi = reinterpret_cast<ProjektInfo*>(pw::GetProp(pw::MdiChildren(GetMainFrameClient())[0], "QorProject"));
        ASSERT_NE(pi, nullptr);
        EXPECT_STREQ(pi->pi_Name, "qorvane demo 2004.vip");
    }
    // The list shows the path as this machine names it.
    EXPECT_EQ(shown, (demoFolder / "qorvane demo 2004.vip").string());
}

TEST_F(StartDialogDemoTest, OpenHelpSystemShowsTheHelpContentsAndTheDialogStays) {
    bool stayed = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        h.AnswerModalKey(pw::VK_RETURN);  // the help page's OK
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(547, pw::BN_CLICKED),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 547)));
        stayed = pw::IsWindow(dlg) != 0;
        pw::PostMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kStartWizard);
    EXPECT_TRUE(stayed);
    bool help = false;
    for (const auto& m : h.Modals()) help = help || m.title == "Qorvane Help";
    EXPECT_TRUE(help);
}

}  // namespace
