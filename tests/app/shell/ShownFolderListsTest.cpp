// Folders and files the program stores in Windows form show as this machine names
// them where the user reads them: the Options paths page, New Project's folder
// history and the File menu's recent files. The stored settings keep their bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "app/projects/NewVipDialog.h"
#include "app/settings/Settings.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"

using namespace plat::win;

namespace {

// Runs the application on the harness, stores Windows-form paths in the settings, the profile and
// the recent file list, and reads back what three places show the user. Each case drives the real
// window through a message to the main frame and returns the texts it found. One shared loop then
// requires those texts to exist, to be non-empty and to hold no backslash. Finally the settings
// are compared with what was stored, so the conversion may touch only the display.
struct ShownFolderLists : AppInstanceFixture {
    HWND Frame() const { return GetMainFrame()->Handle(); }
    // The texts of every item of a menu.
    static std::vector<std::string> Items(HMENU menu) {
        std::vector<std::string> texts;
        for (int i = 0; i < GetMenuItemCount(menu); ++i)
            texts.push_back(GetMenuString(menu, static_cast<UINT>(i), MF_BYPOSITION));
        return texts;
    }
    // The items of the pop-up menu `open` tracks for `owner`, read while it is shown.
    std::vector<std::string> PopupItems(HWND owner, const std::function<void()>& open) {
        std::vector<std::string> texts;
        // Runs while the pop-up is being tracked, the time when its menu handle is read; EndMenu
        // then closes the pop-up so that open() can return.
        h.AnswerModalWith([&](HWND) {
            // WM_INITMENUPOPUP carries the menu handle in wParam. If several were logged for the
            // owner, the last one wins.
            for (const MessageRecord& m : h.Log(WM_INITMENUPOPUP))
                if (m.hwnd == owner) texts = Items(reinterpret_cast<HMENU>(m.wParam));
            EndMenu();
        });
        // Cleared before spying, so that a menu opened earlier for the same owner cannot be taken
        // for this one.
        h.ClearLog();
        h.Spy(owner);
        open();
        h.StopSpy();
        return texts;
    }
};

}  // namespace

TEST_F(ShownFolderLists, StoredWindowsPathsShowWithTheMachinesSeparators) {
    ASSERT_TRUE(InitInstance(options));
    h.Pump();
    const std::string home = plat::os::HomeFolderWin();
    const std::string projectFiles = plat::os::ToWindowsPath(dir.Path()) + "Audio\\Project Files\\";
    SettingsRecord& s = GetSettings();
    s.NewVIPBaseDirectory = home;
    s.ProjectFilesDirectory = projectFiles;
    // A relative folder has to be converted too, not just absolute ones.
    s.VSTPluginsDirectory = ".\\VstPlugins";
    GetQor4App().WriteProfileInt("NewVIP", "HistoryCount", 1);
    GetQor4App().WriteProfileString("NewVIP", "History0", home.c_str());
    AddToRecentFileList(plat::os::ToWindowsPath(dir.Path()) + "NEW\\NEW.VIP");

    const struct {
        const char* where;
        std::function<std::vector<std::string>()> shown;
    } cases[] = {
        {"Options > Audio... paths page",
         [&] {
             std::vector<std::string> texts;
             // Registered before the command is sent, because the dialog runs inside SendMessage
             // and this answer is what ends it.
             h.AnswerModalWith([&](HWND dlg) {
                 for (int id : {106, 109, 1297}) texts.push_back(GetDlgItemString(dlg, id));
                 // Leaving by Cancel matters: the checks at the end of the test expect the stored
                 // settings to be unchanged.
                 EndDialog(dlg, IDCANCEL);
             });
             SendMessage(Frame(), WM_COMMAND, 32808, 0);
             h.Pump();
             return texts;
         }},
        {"New Project's folder history",
         [&] {
             std::vector<std::string> texts;
             h.AnswerModalWith([&](HWND dlg) {
                 // The pop-up opens from within the dialog's own answer, so PopupItems registers a
                 // second answer while the first is still running.
                 texts = PopupItems(dlg, [&] {
                     SendMessage(dlg, WM_COMMAND, MAKEWPARAM(kNvHistory, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(GetDlgItem(dlg, kNvHistory)));
                 });
                 EndDialog(dlg, IDCANCEL);
             });
             SendMessage(Frame(), WM_COMMAND, 32907, 0);
             h.Pump();
             return texts;
         }},
        {"File menu's recent files",
         [&] {
             HMENU file = GetSubMenu(GetMainFrame()->DefaultMenu(), 0);
             // No menu is really opened here, so the message is sent by hand to let the frame
             // prepare the File menu before its text is read.
             SendMessage(Frame(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
             return std::vector<std::string>{GetMenuString(file, 57616, MF_BYCOMMAND)};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const std::vector<std::string> texts = c.shown();
        // Without this an empty list would pass, as the loop below would check nothing.
        ASSERT_FALSE(texts.empty());
        for (const std::string& t : texts) {
            EXPECT_FALSE(t.empty());
            EXPECT_EQ(t.find('\\'), std::string::npos) << t;
        }
    }
    // Opening and cancelling stored nothing new.
    EXPECT_EQ(s.NewVIPBaseDirectory, home);
    EXPECT_EQ(s.ProjectFilesDirectory, projectFiles);
    EXPECT_EQ(s.VSTPluginsDirectory, ".\\VstPlugins");
}
