// The mode menus of the Options menu and the mouse-mode toolbar through the program,
// headless, with song.VIP open: the object mode, grid line and video height entries
// store their value and show it checked, the toolbar's buttons give the same
// commands, Draw Volume and Draw Panorama switch the virtual-project mouse mode and
// back, and the classic right-button entry toggles with the universal mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/SongWindowFixture.h"
#include "app/bars/ControlBars.h"
#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MouseModes.h"
#include "audio/play/PlayControl.h"
#include "edit/objects/ObjectModes.h"
#include "engine/EngineSettings.h"
#include "platform/gfx/Objects.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

struct ModeMenusTest : SongWindowFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        h.Advance(1100);  // the splash window closes
        ASSERT_NO_FATAL_FAILURE(OpenSong());
    }
    void TearDown() override {
        GetEditSettings().ObjectMode = OM_NORMAL;
        GetEditSettings().ModeOverride = 0;
        GetSettings().MouseMode = GetEngineSettings().MouseMode = 6;
        GetSettings().MouseModeOld = GetEngineSettings().MouseModeOld = 0;
        PreviousMouseMode = 6;
        SongWindowFixture::TearDown();
    }
    HWND Frame() { return GetMainFrame()->Handle(); }
    HMENU Options() {
        HMENU bar = GetMenu(Frame());
        for (int i = 0; i < GetMenuItemCount(bar); ++i)
            if (GetMenuString(bar, static_cast<UINT>(i), MF_BYPOSITION) == "&Options") return GetSubMenu(bar, i);
        return nullptr;
    }
    // The entry's check mark as its menu shows it when it opens; -1 without an entry.
    int Checked(unsigned id) {
        HMENU owner = nullptr;
        int position = 0;
        if (!FindMenuCommand(GetMenu(Frame()), id, &owner, &position)) return -1;
        SendMessage(Frame(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(owner), 0);
        return (GetMenuState(owner, id, MF_BYCOMMAND) & MF_CHECKED) ? 1 : 0;
    }
    // A click on the mouse-mode toolbar's button of `command`.
    bool ClickToolbar(unsigned command) {
        HWND bar = GetControlBar(kMouseToolbarId);
        if (!bar) return false;
        const int i = static_cast<int>(SendMessage(bar, TB_COMMANDTOINDEX, static_cast<WPARAM>(command), 0));
        if (i < 0) return false;
        RECT r{};
        SendMessage(bar, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        h.Advance(600);
        h.Click(h.At(bar, (r.left + r.right) / 2, (r.top + r.bottom) / 2));
        h.Pump();
        return true;
    }
};

TEST_F(ModeMenusTest, TheOptionsMenuHoldsTheModeMenus) {
    HMENU options = Options();
    ASSERT_NE(options, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < GetMenuItemCount(options); ++i)
        if (GetSubMenu(options, i)) names.push_back(GetMenuString(options, static_cast<UINT>(i), MF_BYPOSITION));
    for (const char* want : {"VIP &Mouse Mode", "&Wave (HDP/RAP) Mouse Mode", "O&bject Mode", "&Grid Lines", "Video &Height"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
}

TEST_F(ModeMenusTest, ObjectGridAndVideoEntriesStoreTheirValueAndShowItChecked) {
    struct Case {
        unsigned id;
        std::function<int32_t()> value;
        int32_t expected;
        bool toolbar;  // also a button of the mouse-mode toolbar
    };
    auto object = [] { return GetEditSettings().ObjectMode; };
    auto grid = [] { return GetSettings().NewGridType; };
    auto video = [] { return GetEngineSettings().VideoHeight; };
    const std::vector<Case> cases = {
        {33359, object, 2, true},  {33360, object, 4, true},  {33670, object, 16, true}, {33672, object, 32, true},
        {33080, object, 64, true}, {33358, object, 1, true},  {32892, grid, 0, false},   {32893, grid, 1, false},
        {32894, grid, 2, false},   {32896, grid, 3, false},   {32895, grid, 4, false},   {33363, grid, 5, false},
        {33219, video, 25, false}, {33221, video, 100, false}, {33222, video, 200, false}, {33220, video, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Command(c.id);
        EXPECT_EQ(c.value(), c.expected);
        EXPECT_EQ(Checked(c.id), 1);
    }
    // The toolbar's object-mode buttons give the same commands.
    for (const Case& c : cases) {
        if (!c.toolbar) continue;
        SCOPED_TRACE(c.id);
        Command(c.id == 33358 ? 33359 : 33358);
        ASSERT_TRUE(ClickToolbar(c.id));
        EXPECT_EQ(c.value(), c.expected);
    }
    // "Link one Track" shows checked while the key override is 1, whatever the mode.
    Command(33360);
    GetEditSettings().ModeOverride = 1;
    EXPECT_EQ(Checked(33359), 1);
    GetEditSettings().ModeOverride = 0;
    EXPECT_EQ(Checked(33359), 0);
}

TEST_F(ModeMenusTest, GridLineStyleRedrawsTheArrangement) {
    HWND view = static_cast<CQor4View*>(v->pi_View)->Handle();
    Command(32882);  // View > Show Grid
    Command(32892);  // solid
    h.Pump();
    const plat::gfx::Surface solid = h.Snapshot(view);
    Command(33363);  // none
    h.Pump();
    const plat::gfx::Surface none = h.Snapshot(view);
    ASSERT_EQ(solid.Width(), none.Width());
    int differ = 0;
    for (int y = 0; y < solid.Height(); ++y)
        for (int x = 0; x < solid.Width(); ++x) differ += solid.GetColor(x, y) != none.GetColor(x, y);
    EXPECT_GT(differ, 100);  // the solid lines went
}

TEST_F(ModeMenusTest, DrawModesAndTheClassicModeToggleWithThePreviousMode) {
    struct Step {
        unsigned id;
        int32_t mode;
        int32_t old;  // MouseModeOld
    };
    Command(33011);  // Objects Mode
    const std::vector<Step> steps = {
        {33137, 32, 0},   // Draw Volume
        {33137, 2, 0},    // and back
        {33139, 64, 0},   // Draw Panorama
        {33139, 2, 0},    // and back
        {33351, 2054, 0}, // Universal
        {33353, 0, 1},    // the classic right-button handling
        {33353, 2054, 0}, // back to universal
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.id);
        ASSERT_TRUE(ClickToolbar(s.id));
        EXPECT_EQ(GetEngineSettings().MouseMode, s.mode);
        EXPECT_EQ(GetEngineSettings().MouseModeOld, s.old);
    }
    EXPECT_EQ(Checked(33353), 0);
    Command(33353);
    EXPECT_EQ(Checked(33353), 1);
}

}  // namespace
