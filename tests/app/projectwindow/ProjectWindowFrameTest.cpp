// The frame of a project window: its caption icon and minimised state chosen by
// the pending request, and its system menu with the arrangement skins, opened
// from the caption icon and choosing a skin.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/shell/AppShell.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "ui/skin/SkinBitmap.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/arrangement/Qor4Doc.h"

using namespace plat::win;
namespace fs = std::filesystem;

namespace {

struct ProjectFrameFixture : AppInstanceFixture {
    void TearDown() override {
        SetSkinBitmapsFolder("");
        AppInstanceFixture::TearDown();
    }
    // A window through the document template for a pending request.
    HWND OpenForRequest(ProjektRequest* req) {
        CQor4Doc::SetPendingRequest(req);
        Document* doc = GetDocTemplate()->OpenNewDocument();
        CQor4Doc::TakePendingProject();
        return doc ? doc->Frame() : nullptr;
    }
};

TEST_F(ProjectFrameFixture, PendingRequestChoosesIconAndMinimisedWindow) {
    ASSERT_TRUE(InitInstance(options));
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    struct Case {
        int32_t kind;
        uint32_t sampleFlags, openFlags;
        int32_t openWindow;
        int icon;
        bool minimised;
    } cases[] = {
        {2, SF_RAM, 0, 1, 148, false},   // a virtual project
        {1, SF_RAM, 0, 1, 387, false},   // a memory sample
        {1, SF_RAM, 0x2, 1, 3, false},   // shown as a virtual project of the wave: the template's
        {1, SF_FILE, 0, 1, 3, false},    // a file-based wave project: the template's
        {2, SF_RAM, 0, 0, 148, true},    // open-window 0: minimised
        {1, SF_RAM, 0, 0, 387, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "p" + std::to_string(++n) + (c.kind == 2 ? ".VIP" : ".HDP");
        ProjektRequest r = qortest::VirtualProjectRequest(name.c_str(), 1, 100, 44100, folder.c_str());
        r.pr_Sample.sr_Kind = c.kind;
        r.pr_Sample.sr_Flags = c.sampleFlags;
        r.pr_RequestWord = c.openWindow;
        // The open flags are the shell's: the template reads them before the project is made.
        r.pr_Options = c.openFlags;
        HWND frame = OpenForRequest(&r);
        ASSERT_NE(frame, nullptr) << name;
        EXPECT_EQ(GetProp(frame, "QorIcon"), c.icon) << name;
        EXPECT_EQ(reinterpret_cast<plat::gfx::HBITMAP>(SendMessage(frame, WM_GETICON, ICON_SMALL, 0)),
                  plat::res::LoadResBitmap(c.icon))
            << name;
        EXPECT_EQ(MdiIsMinimized(frame), c.minimised) << name;
    }
    // Without a pending request the project chooses: a virtual project shows 148.
    ProjektRequest v = qortest::VirtualProjectRequest("made.VIP", 1, 100, 44100, folder.c_str());
    ProjektInfo* made = CreateProjekt(&v);
    ASSERT_NE(made, nullptr);
    HWND frame = OpenProjectWindowFor(made);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(GetProp(frame, "QorIcon"), 148);
    EXPECT_FALSE(MdiIsMinimized(frame));
}

TEST_F(ProjectFrameFixture, SystemMenuListsArrangementSkinsAndChoosesOne) {
    // A bitmaps folder with the default skin and two skin folders, a folder without
    // vip.ini and a hidden one, which are not listed.
    const fs::path built = fs::path(QOR_BINARY_DIR) / "bitmaps";
    const fs::path bitmaps = fs::path(dir.Path()) / "bitmaps";
    for (const char* sub : {"", "Blue", "Dark", "Empty", ".hidden"}) fs::create_directories(bitmaps / sub);
    for (const auto& e : fs::directory_iterator(built)) {
        const std::string f = e.path().filename().string();
        if (f.rfind("vip", 0) != 0 || !e.is_regular_file()) continue;
        for (const char* sub : {"", "Blue", "Dark", ".hidden"}) fs::copy_file(e.path(), bitmaps / sub / f);
    }
    ASSERT_TRUE(fs::exists(bitmaps / "Blue" / "vip.ini"));
    SetSkinBitmapsFolder(bitmaps.string() + "/");
    ASSERT_TRUE(InitInstance(options));
    GetSettings().Skins[0] = "";
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest v = qortest::VirtualProjectRequest("song.VIP", 1, 100, 44100, folder.c_str());
    ProjektInfo* pi = CreateProjekt(&v);
    ASSERT_NE(pi, nullptr);
    HWND frame = OpenProjectWindowFor(pi);
    ASSERT_NE(frame, nullptr);
    h.Paint();

    // The caption icon: the frame's left edge and caption, 16 x 16.
    RECT wr{};
    GetWindowRect(frame, &wr);
    const POINT icon{wr.left + 4 + 2 + 8, wr.top + 4 + 8};
    struct Item {
        UINT id, state;
        std::string text;
    };
    std::vector<Item> seen;
    auto open = [&](const std::string& choose) {
        seen.clear();
        h.AnswerModalWith([&](HWND) {
            HMENU m = GetSystemMenu(frame, false);
            int pick = -1;
            for (int i = 0; i < GetMenuItemCount(m); ++i) {
                seen.push_back({GetMenuItemID(m, i), GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION),
                                GetMenuString(m, static_cast<UINT>(i), MF_BYPOSITION)});
                if (seen.back().text == choose) pick = i;
            }
            RECT r{};
            if (pick < 0 || !GetTrackedMenuItemRect(pick, &r)) {
                EndMenu();
                return;
            }
            h.Click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        });
        h.Click(icon);
        h.Pump();
        h.Advance(1000);  // the next click is no double click
    };

    open("Blue");
    // The standard entries, a separator, then the skins: Default checked, the two
    // skin folders in listing order.
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[0].id, static_cast<UINT>(SC_RESTORE));
    EXPECT_EQ(seen[4].id, static_cast<UINT>(SC_CLOSE));
    EXPECT_TRUE(seen[5].state & MF_SEPARATOR);
    EXPECT_EQ(seen[6].id, 34600u);
    EXPECT_EQ(seen[6].text, "Default Skin");
    EXPECT_TRUE(seen[6].state & MF_CHECKED);
    std::vector<std::string> names{seen[7].text, seen[8].text};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Blue", "Dark"}));
    const UINT blueId = seen[7].text == "Blue" ? seen[7].id : seen[8].id;
    EXPECT_EQ(std::min(seen[7].id, seen[8].id), 34601u);
    EXPECT_EQ(std::max(seen[7].id, seen[8].id), 34602u);
    EXPECT_EQ(blueId, seen[7].text == "Blue" ? 34601u : 34602u);

    // Choosing Blue: the setting and the arrangement skin loaded from its folder.
    EXPECT_EQ(GetSettings().Skins[0], "Blue");
    EXPECT_EQ(GetArrangementSkin().folder, bitmaps.string() + "/Blue/");

    // Opened again: the menu is built anew (no second list), Blue checked; Default goes back.
    open("Default Skin");
    ASSERT_EQ(seen.size(), 9u);
    for (const Item& it : seen) {
        if (it.id < 34600) continue;
        EXPECT_EQ((it.state & MF_CHECKED) != 0, it.text == "Blue") << it.text;
    }
    EXPECT_EQ(GetSettings().Skins[0], "");
    EXPECT_EQ(GetArrangementSkin().folder, bitmaps.string() + "/");
}

}  // namespace
