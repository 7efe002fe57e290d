// The manager window through the program, headless: the project opened from the
// File menu, "Marker Manager..." opening the window on its Markers page, names and
// positions typed in place, Delete with one undo step, the saved file, the
// "Manager" command closing and reopening every manager on its page, search,
// the deferred refresh, the space bar, the placement and the stored columns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TrackedMenuSupport.h"
#include "app/manager/ManagerFixture.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlaybackThread.h"
#include "engine/projects/ChangeNotify.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/TimeFormat.h"
#include "view/mouse/RangeDrop.h"

using namespace plat::win;

namespace {

struct ManagerWindowTest : ManagerFixture {};

TEST_F(ManagerWindowTest, MarkerManagerOpensOnMarkersAndIsReused) {
    Open();
    Command(32923);
    ASSERT_EQ(GetManagerCount(), 1);
    CManager* m = Newest();
    EXPECT_EQ(m->currentPage, kPageMarkers);
    EXPECT_EQ(Caption(m->hwnd), "Markers  \"mgr.VIP\"");
    auto* page = PageOf<CMarkerManager>(m, kPageMarkers);
    ASSERT_NE(page, nullptr);
    // The dialog of the window and the page are the authored ones.
    EXPECT_NE(GetDlgItem(m->hwnd, kManagerTab), nullptr);
    std::string tab;
    SendMessage(m->tab, TCM_GETITEMTEXT, 3, reinterpret_cast<LPARAM>(&tab));
    EXPECT_EQ(tab, "Markers");
    EXPECT_EQ(Column(page, 1), (std::vector<std::string>{"", "T:01", "", "S:01-1", "120 bpm"}));
    EXPECT_EQ(Column(page, 3), (std::vector<std::string>{"one", "Track 1", "two", "Index", ""}));
    Command(32923);
    EXPECT_EQ(GetManagerCount(), 1);
    // "Range Manager..." reuses the only manager and switches its page.
    Command(32924);
    EXPECT_EQ(GetManagerCount(), 1);
    EXPECT_EQ(m->currentPage, kPageRanges);
    EXPECT_EQ(Caption(m->hwnd), "Ranges  \"mgr.VIP\"");
}

// The project's View menu holds both ways in; each opens the manager on its page.
TEST_F(ManagerWindowTest, TheViewMenuOpensTheMarkerAndRangePages) {
    Open();
    struct Case {
        const char* text;
        int page;
    } cases[] = {{"Range Manager...", kPageRanges}, {"Marker Manager...", kPageMarkers}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HMENU bar = GetMenu(GetMainFrame()->Handle());
        UINT id = 0;
        for (int i = 0; bar && i < GetMenuItemCount(bar); ++i) {
            if (GetMenuString(bar, static_cast<UINT>(i), MF_BYPOSITION) != "&View") continue;
            HMENU view = GetSubMenu(bar, i);
            for (int k = 0; k < GetMenuItemCount(view); ++k)
                if (GetMenuString(view, static_cast<UINT>(k), MF_BYPOSITION) == c.text) id = GetMenuItemID(view, k);
        }
        ASSERT_NE(id, 0u);
        Command(id);
        ASSERT_EQ(GetManagerCount(), 1);
        EXPECT_EQ(Newest()->currentPage, c.page);
    }
}

TEST_F(ManagerWindowTest, NameTabPositionAndDeleteAreSavedWithOneUndoStep) {
    Open();
    v->pi_TimeFormat = TF_SAMPLES;
    Command(32923);
    auto* page = PageOf<CMarkerManager>(Newest(), kPageMarkers);
    ASSERT_NE(page, nullptr);
    std::vector<CBKTLCViewItem*> rows = page->Rows();
    ASSERT_EQ(rows.size(), 5u);
    // Row 0's name typed, Tab: the next row's position cell opens; 12345 typed there.
    bool secondIsTime = false;
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 506, "first");
        h.Key(VK_TAB);
    });
    h.AnswerModalWith([&](HWND dlg) {
        secondIsTime = IsWindowVisible(GetDlgItem(dlg, 4352)) != 0;
        HWND time = GetDlgItem(dlg, 4352);
        SetFocus(time);
        h.Text("12345");
        h.Key(VK_RETURN);
    });
    SlowClick(page, rows[0], 3);
    EXPECT_TRUE(secondIsTime);
    EXPECT_EQ(h.UnansweredModals(), 0);
    MarkerListEntry* first = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]);
    EXPECT_STREQ(first->mle_Name, "first");
    // "Track 1" (a CD track marker) moved to the CD frame at or before 12345 (frame 20).
    const int32_t onGrid = 12345 * 75 / 44100 * 44100 / 75;
    ASSERT_EQ(onGrid, 11760);
    std::vector<int32_t> positions = qortest::MarkerPositions(v);
    EXPECT_EQ(positions, (std::vector<int32_t>{1000, onGrid, 50000, 66150, 88200}));

    // Delete removes the two selected plain markers with one undo step.
    page->list.SelectAll(0);
    page->list.SelectItem(page->list.GetItemByIndex(0), 1, 1);
    page->list.SelectItem(page->list.GetItemByIndex(2), 1, 1);
    const int32_t undo = v->pi_UndoCount;
    SetFocus(page->view.Control()->Handle());
    h.Key(VK_DELETE);
    EXPECT_EQ(qortest::MarkerPositions(v), (std::vector<int32_t>{onGrid, 66150, 88200}));
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    EXPECT_EQ(std::string(HeadOf<ProjektInfo>(&v->pi_UndoList)->pi_UndoName).substr(0, 13), "Remove Marker");
    EXPECT_EQ(page->list.GetCount(), 3);

    // Saved and loaded again: exactly these markers.
    const std::string copy = plat::os::ToWindowsPath(dir.File("again.VIP"));
    ASSERT_NE(SaveProjektFile(v, copy, 1, 0), nullptr);
    ProjektInfo* again = LoadProjektFile(copy, 0, 0, 1, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(qortest::MarkerPositions(again), (std::vector<int32_t>{onGrid, 66150, 88200}));
    EXPECT_STREQ(HeadOf<MarkerListEntry>(&again->pi_MarkerLists[0])->mle_Name, "Track 1");
    DeleteProjekt(again);
}

TEST_F(ManagerWindowTest, ManagerCommandClosesAllStoringCountAndReopensThemOnTheirPages) {
    Open();
    Command(32923);
    Command(39887);  // New Manager...
    Command(39887);
    ASSERT_EQ(GetManagerCount(), 3);
    GetManagers()[1]->ShowPage(kPageRanges);
    GetManagers()[2]->ShowPage(kPageObjects);
    Command(34417);
    EXPECT_EQ(GetManagerCount(), 0);
    EXPECT_EQ(GetQor4App().GetProfileInt("ManagerConfig", "Count", 0), 3);
    Command(34417);
    ASSERT_EQ(GetManagerCount(), 3);
    std::vector<int> pages;
    for (CManager* m : GetManagers()) pages.push_back(m->currentPage);
    EXPECT_EQ(pages, (std::vector<int>{kPageMarkers, kPageRanges, kPageObjects}));
    // After the oldest closed, a new manager takes the lowest number no open one has.
    GetManagers().front()->Close();
    Command(39887);
    std::vector<int> numbers;
    for (CManager* m : GetManagers()) numbers.push_back(m->number);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 0}));
}

}  // namespace

namespace {

// Each page drawn in the manager window (make screenshots writes them for review):
// the page fills the tab's display area and its list the page below its buttons.
TEST_F(ManagerWindowTest, ScreenshotOfEachPage) {
    Open();
    Command(32981);
    CManager* m = Newest();
    ASSERT_NE(m, nullptr);
    const char* out = std::getenv("QOR_SCREENSHOT_DIR");
    struct Shot {
        int page;
        const char* name;
        int tips;  // the page's controls with a tooltip
    };
    const Shot pages[] = {{kPageObjects, "objects", 5}, {kPageTracks, "tracks", 2}, {kPageMarkers, "markers", 7},
                          {kPageRanges, "ranges", 3}};
    for (const auto& [page, name, tips] : pages) {
        SCOPED_TRACE(name);
        m->ShowPage(page);
        h.Pump();
        CProjectPage* p = m->Page(page);
        ASSERT_NE(p, nullptr);
        RECT tab{}, dlg{}, list{};
        GetWindowRect(m->tab, &tab);
        GetWindowRect(p->dialog, &dlg);
        GetWindowRect(p->view.Control()->Handle(), &list);
        EXPECT_TRUE(dlg.left >= tab.left && dlg.right <= tab.right && dlg.top > tab.top && dlg.bottom <= tab.bottom);
        EXPECT_TRUE(list.left >= dlg.left && list.right <= dlg.right && list.bottom <= dlg.bottom);
        EXPECT_GT(list.bottom - list.top, 100);
        EXPECT_GT(p->list.GetCount(), 0);
        EXPECT_EQ(SendMessage(p->tooltip, TTM_GETTOOLCOUNT, 0, 0), tips);
        for (HWND c : GetChildren(p->dialog)) {
            if (!IsWindowVisible(c)) continue;
            RECT r{};
            GetWindowRect(c, &r);
            EXPECT_TRUE(r.right <= dlg.right && r.bottom <= dlg.bottom) << GetDlgCtrlID(c);
        }
        if (out) EXPECT_TRUE(h.SavePng(m->hwnd, std::string(out) + "/manager-" + name + ".png", false));
    }
}

}  // namespace

namespace {

TEST_F(ManagerWindowTest, ClosingTheMainFrameClosesTheManagersAndStoresTheirCount) {
    Open();
    Command(32923);
    Command(39887);
    ASSERT_EQ(GetManagerCount(), 2);
    SendMessage(GetMainFrame()->Handle(), WM_CLOSE, 0, 0);
    h.Pump();
    EXPECT_EQ(GetManagerCount(), 0);
    EXPECT_EQ(GetQor4App().GetProfileInt("ManagerConfig", "Count", 0), 2);
    EXPECT_EQ(GetQor4App().GetProfileInt("Manager0", "SelTab", -1), kPageMarkers);
}

}  // namespace

namespace {

TEST_F(ManagerWindowTest, RightClickMenuRenamesTheMarkerInPlace) {
    Open();
    Command(32923);
    auto* page = PageOf<CMarkerManager>(Newest(), kPageMarkers);
    ASSERT_NE(page, nullptr);
    // The menu's first item is "Rename markers"; the name cell of the row opens.
    h.AnswerModalWith([](HWND) { qortest::PickTrackedMenuItem(0); });
    h.AnswerModalWith([this](HWND dlg) {
        SetDlgItemText(dlg, 506, "renamed");
        h.Key(VK_RETURN);
    });
    h.Advance(1000);
    h.Click(CellCentre(page, page->list.GetItemByIndex(1), 3), 1);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_STREQ(static_cast<CMarkerItem*>(page->list.GetItemByIndex(1))->marker->mle_Name, "renamed");
}

}  // namespace

namespace {

// A range dragged out of the arrangement: over the manager window the drag shows the
// drag-and-drop cursor, and nowhere else outside the frame's client area.
TEST_F(ManagerWindowTest, ARangeDraggedOverTheManagerShowsTheDropCursor) {
    Open();
    Command(32923);
    CManager* m = Newest();
    ASSERT_NE(m, nullptr);
    RECT r{};
    GetWindowRect(m->hwnd, &r);
    RECT client{};
    GetWindowRect(GetMainFrameClient(), &client);
    struct Case {
        const char* where;
        int32_t x, y;
        int over;
        int32_t cursor;
    };
    const Case cases[] = {
        {"manager centre", (r.left + r.right) / 2, (r.top + r.bottom) / 2, 1, kCursorDropAllowed},
        {"manager top left", r.left, r.top, 1, kCursorDropAllowed},
        {"just past the manager and the frame", std::max(r.right, client.right) + 5,
         std::max(r.bottom, client.bottom) + 5, 0, kCursorDropRefused},
    };
    for (const Case& c : cases) {
        SetCursor(LoadCursor(IDC_ARROW));
        EXPECT_EQ(IsPointOverManager(v, c.x, c.y), c.over) << c.where;
        EXPECT_EQ(TrackRangeDropTarget(v, nullptr, c.x, c.y), c.cursor) << c.where;
        EXPECT_EQ(GetCursor(), LoadCursor(c.cursor)) << c.where;
    }
}

}  // namespace

namespace {

// A project opened from the File menu shows its CD track and index numbers at once:
// loading counts them from the markers' order, as every CD marker edit does.
TEST_F(ManagerWindowTest, AReopenedProjectShowsItsCdNumbers) {
    path = qortest::BuildManagerVip(dir);
    v = qortest::OpenFromFileMenu(h, path);
    ASSERT_NE(v, nullptr);
    Command(32923);
    auto* page = PageOf<CMarkerManager>(Newest(), kPageMarkers);
    ASSERT_NE(page, nullptr);
    const std::vector<std::string> numbers = Column(page, 1);
    ASSERT_EQ(numbers.size(), 5u);
    EXPECT_EQ(numbers[1], "T:01");
    // The first index after a track start is its index 2 (index 1 is the start).
    EXPECT_EQ(numbers[3], "S:01-2");
}

}  // namespace
