// Where top-level windows go: a dialog made at the screen's corner or partly off the
// screen opens inside it, its caption showing and below the main window's menu bar;
// a window raised or activated stays behind the top-most ones (an open menu).
#include <gtest/gtest.h>

#include "platform/win/backend/Harness.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

using namespace plat::win;

namespace {

intptr_t PlacementQuietProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

struct TopLevelPlacement : ::testing::Test {
    // Built before SetUp and destroyed after TearDown, so it outlives every window the fixture
    // makes.
    Harness h;
    HWND main = nullptr;
    HMENU menu = nullptr;
    void SetUp() override {
        WNDCLASS wc;
        wc.lpfnWndProc = &DefWindowProc;
        wc.lpszClassName = "PlacementMain";
        RegisterClass(&wc);
        // Covers the whole screen from 0,0, which puts the menu bar along the top edge where a
        // dialog could land on it.
        main = CreateWindowEx(0, "PlacementMain", "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                              GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, 0);
        ASSERT_NE(main, nullptr);
        menu = CreateMenu();
        HMENU file = CreatePopupMenu();
        AppendMenu(file, MF_STRING, 101, "&Open");
        AppendMenu(menu, MF_POPUP, reinterpret_cast<uintptr_t>(file), "&File");
        SetMenu(main, menu);
        h.Pump();
    }
    void TearDown() override {
        DestroyWindow(main);
        DestroyMenu(menu);
    }
    // Takes template units, not pixels, so tests compare the window's real rectangle instead of
    // these numbers. The dialog has no owner, and the caller destroys it.
    HWND Dialog(int16_t x, int16_t y, int16_t cx, int16_t cy) {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
        t.caption = "Tool";
        t.x = x, t.y = y, t.cx = cx, t.cy = cy;
        return CreateDialogIndirectParam(t, nullptr, PlacementQuietProc, 0);
    }
};

}  // namespace

TEST_F(TopLevelPlacement, ADialogOpensInsideTheScreenAndBelowTheMenuBar) {
    RECT bar{};
    ASSERT_TRUE(GetWindowRect(GetMenuBarWindow(main), &bar));
    const int32_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // The first two cases would start above the bar's lower edge, the last two beyond the right
    // and bottom edges. Each must be moved on one axis and still meet all four limits below.
    const struct {
        const char* where;
        int16_t x, y;
    } cases[] = {{"the top-left corner", 0, 0}, {"above the screen", 10, -40}, {"past the right edge", 2000, 60},
                 {"past the bottom", 20, 2000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        HWND d = Dialog(c.x, c.y, 120, 60);
        ASSERT_NE(d, nullptr);
        RECT r{};
        GetWindowRect(d, &r);
        EXPECT_GE(r.top, bar.bottom);
        EXPECT_GE(r.left, 0);
        EXPECT_LE(r.right, sw);
        EXPECT_LE(r.bottom, sh);
        DestroyWindow(d);
    }
}

TEST_F(TopLevelPlacement, ARaisedOrActivatedWindowStaysBehindATopMostOne) {
    // Spans 50 to 130 both ways, wholly within the tool window made next (40 to 240 across, 40 to
    // 190 down), so the order of the two decides which one shows.
    HWND tip = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "PlacementMain", "", WS_POPUP | WS_VISIBLE, 50, 50, 80,
                              80, main, 0);
    HWND tool = CreateWindowEx(WS_EX_TOOLWINDOW, "PlacementMain", "Video", WS_POPUP | WS_CAPTION | WS_VISIBLE, 40, 40,
                               200, 150, main, 0);
    ASSERT_NE(tip, nullptr);
    ASSERT_NE(tool, nullptr);
    // The flags make the zeros for place and size ignored; only the stacking order changes.
    // HWND_TOP raises a window above the ordinary ones, not above the top-most.
    SetWindowPos(tool, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetTopLevelWindows().front(), tip) << "raised";
    // The main window owns both popups, so this checks that activating an owner does not lift the
    // tool window over the tip.
    SetActiveWindow(main);
    h.Pump();
    EXPECT_EQ(GetTopLevelWindows().front(), tip) << "its owner activated";
    SetActiveWindow(tool);
    h.Pump();
    EXPECT_EQ(GetTopLevelWindows().front(), tip) << "activated";
    // Owned windows go first, while the main window that owns them still exists; TearDown destroys
    // that one.
    DestroyWindow(tool);
    DestroyWindow(tip);
}
