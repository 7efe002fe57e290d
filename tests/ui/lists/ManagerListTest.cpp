// The manager list on the lists page, driven through the headless harness:
// Shift ranges, press selection, the slow-click cell editor and its exit keys,
// header sorting with the arrow, hover expansion while dragging, drags after a
// missed press, expanders and keyboard moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Messages.h"
#include "ui/lists/ListsGallery.h"

namespace pw = plat::win;
using pw::HWND;
using pw::UINT;
using pw::POINT;
using pw::RECT;

namespace {

// Depth-first indexes of the page's rows: four groups of four takes.
constexpr int kDrums = 0, kBass = 5, kKeys = 10, kVocals = 15;

class ManagerListTest : public ::testing::Test {
protected:
    void SetUp() override {
        page = OpenListsGalleryPage(nullptr);
        ASSERT_TRUE(page);
        mgr = ListsGalleryManager(page);
        harness.Pump();
    }
    void TearDown() override { CloseListsGalleryPage(page); }

    CBKTLCView& View() { return mgr->view; }
    CBKTLCViewItem* Row(int index) { return View().GetItemByIndex(index); }
    HWND Control() { return View().Control()->Handle(); }
    POINT At(int index, int x = 60) {
        RECT r{};
        EXPECT_TRUE(View().GetItemRect(Row(index), &r)) << index;
        return harness.At(Control(), x, (r.top + r.bottom) / 2);
    }
    std::vector<int> Selected() {
        std::vector<int> out;
        for (CBKTLCViewItem* i = View().GetFirstSelectedItem(); i; i = View().GetNextSelectedItem(i))
            out.push_back(View().GetItemIndex(i));
        return out;
    }
    std::vector<std::string> Roots() {
        std::vector<std::string> out;
        for (CBKTLCViewItem* i = View().GetChildItem(nullptr); i; i = View().GetNextItem(i, 0)) out.push_back(i->text);
        return out;
    }
    void Rest() { harness.Advance(1000); }  // so the next click is no double click

    pw::Harness harness;
    ListsGalleryPage* page = nullptr;
    CListsManagerPage* mgr = nullptr;
};

}  // namespace

TEST_F(ManagerListTest, ShiftClickSelectsTheVisibleRowsFromTheFocusRow) {
    // The page starts with Bass Take 3 (8) selected and focused; Drums and Bass are open.
    ASSERT_EQ(Selected(), (std::vector<int>{8}));
    harness.Click(At(2), 0, pw::Harness::kShift);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(View().GetFocusItem(), Row(8));  // the focus stays where it was
    // Downwards from the focus, over a collapsed group whose takes stay unselected.
    Rest();
    harness.Click(At(kKeys), 0, pw::Harness::kShift);
    EXPECT_EQ(Selected(), (std::vector<int>{8, 9, kKeys}));
}

TEST_F(ManagerListTest, PressSelectsAnUnselectedRowAndItsReleaseStartsNothing) {
    harness.MouseDown(At(3));
    EXPECT_EQ(Selected(), (std::vector<int>{3}));  // selected on the press
    harness.MouseUp(At(3));
    harness.Advance(2000);
    EXPECT_EQ(mgr->edits, 0);
    EXPECT_EQ(Selected(), (std::vector<int>{3}));
    // Ctrl+press adds; Ctrl+click on a selected row takes it out again.
    Rest();
    harness.Click(At(4), 0, pw::Harness::kCtrl);
    EXPECT_EQ(Selected(), (std::vector<int>{3, 4}));
    Rest();
    harness.Click(At(3), 0, pw::Harness::kCtrl);
    EXPECT_EQ(Selected(), (std::vector<int>{4}));
    harness.Advance(2000);
    EXPECT_EQ(mgr->edits, 0);
}

TEST_F(ManagerListTest, SlowClickOnASelectedRowEditsTheCellUntilAnExitKey) {
    struct Case {
        unsigned arrowExits;
        std::vector<pw::UINT> keys;  // the last one closes the popup
        int exit;
        const char* typed;
        std::string name;
    };
    const std::vector<Case> cases = {
        {0, {pw::VK_UP, pw::VK_DOWN, pw::VK_TAB}, 4, nullptr, "Bass Take 3"},  // arrows are kept out
        {1, {pw::VK_UP}, 2, nullptr, "Bass Take 3"},
        {2, {pw::VK_UP, pw::VK_DOWN}, 3, nullptr, "Bass Take 3"},
        {0, {pw::VK_RETURN}, 1, "Lead", "Lead"},
        {0, {pw::VK_ESCAPE}, 0, "Gone", "Lead"},  // cancel keeps the old name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit);
        mgr->editArrowExits = c.arrowExits;
        const int before = mgr->edits;
        std::vector<bool> openAfterKey;
        bool textField = false;
        harness.AnswerModalWith([&](HWND dlg) {
            textField = pw::IsWindowVisible(pw::GetDlgItem(dlg, kEditFieldText)) &&
                        !pw::IsWindowVisible(pw::GetDlgItem(dlg, kEditFieldTime));
            if (c.typed) harness.Text(c.typed);
            for (pw::UINT k : c.keys) {
                harness.Key(k);
                openAfterKey.push_back(GetEditFieldWindow() == dlg && pw::IsWindowVisible(dlg));
            }
        });
        Rest();
        harness.Click(At(8));  // already selected: the slow-click timer starts
        harness.Advance(pw::GetDoubleClickTime() + 99);
        EXPECT_EQ(mgr->edits, before);
        harness.Advance(1);
        ASSERT_EQ(mgr->edits, before + 1);
        EXPECT_TRUE(textField);
        EXPECT_EQ(mgr->lastEditExit, c.exit);
        ASSERT_EQ(openAfterKey.size(), c.keys.size());
        for (size_t k = 0; k + 1 < c.keys.size(); ++k) EXPECT_TRUE(openAfterKey[k]) << k;
        EXPECT_EQ(Row(8)->text, c.name);
        EXPECT_EQ(GetEditFieldWindow(), nullptr);
    }
    EXPECT_EQ(harness.UnansweredModals(), 0);
}

TEST_F(ManagerListTest, HeaderClickSortsAndSetsTheArrow) {
    HWND header = View().Control()->GetHeader();
    auto clickColumn = [&](int column) {
        RECT r{};
        ASSERT_TRUE(View().GetHeaderItemRect(column, &r));
        Rest();
        harness.Click(harness.At(header, (r.left + r.right) / 2, (r.top + r.bottom) / 2));
    };
    auto arrows = [&] {
        std::vector<int> out;
        for (int i = 0; i < View().GetColumnCount(); ++i) {
            pw::HDITEM hi;
            hi.mask = pw::HDI_FORMAT;
            View().GetColumnInfo(i, &hi);
            out.push_back(hi.fmt & (pw::HDF_SORTUP | pw::HDF_SORTDOWN));
        }
        return out;
    };
    struct Step {
        int column;
        std::vector<std::string> roots;
        std::vector<int> arrows;
        int key, descending;
    };
    const std::vector<Step> steps = {
        {1, {"Bass", "Drums", "Keys", "Vocals"}, {0, pw::HDF_SORTUP, 0, 0}, kListKeyName, 0},
        {1, {"Vocals", "Keys", "Drums", "Bass"}, {0, pw::HDF_SORTDOWN, 0, 0}, kListKeyName, 1},
        {3, {"Bass", "Drums", "Keys", "Vocals"}, {0, 0, 0, pw::HDF_SORTUP}, kListKeyPosition, 0},
    };
    for (const Step& s : steps) {
        clickColumn(s.column);
        EXPECT_EQ(Roots(), s.roots);
        EXPECT_EQ(arrows(), s.arrows);
        EXPECT_EQ(mgr->list.GetSortKey(), s.key);
        EXPECT_EQ(mgr->list.sortDescending, s.descending);
    }
    // The open groups' takes were sorted with them (descending, then ascending again).
    CBKTLCViewItem* drums = View().GetNextItem(View().GetChildItem(nullptr), 0);
    ASSERT_EQ(drums->text, "Drums");
    EXPECT_EQ(View().GetChildItem(drums)->text, "Drums Take 1");
}

TEST_F(ManagerListTest, DraggingOverACollapsedRowExpandsItAfterTwentyTicks) {
    CBKTLCViewItem* keys = Row(kKeys);
    CBKTLCViewItem* vocals = Row(kVocals);
    harness.MouseDown(At(8));
    harness.MouseMove(At(9));
    harness.MouseMove(At(kKeys));
    EXPECT_GT(mgr->queryDrops, 0);
    harness.Advance(19 * 50);
    EXPECT_FALSE(View().IsExpanded(keys));
    harness.Advance(50);
    EXPECT_TRUE(View().IsExpanded(keys));

    // Moving to another collapsed row starts the count again.
    View().EnsureVisible(vocals);
    harness.Pump();
    const int take4 = View().GetItemIndex(View().GetPrevVisibleItem(vocals));
    harness.MouseMove(At(View().GetItemIndex(vocals)));
    harness.Advance(10 * 50);
    harness.MouseMove(At(take4));
    harness.Advance(5 * 50);
    harness.MouseMove(At(View().GetItemIndex(vocals)));
    harness.Advance(19 * 50);
    EXPECT_FALSE(View().IsExpanded(vocals));
    harness.Advance(50);
    EXPECT_TRUE(View().IsExpanded(vocals));
    harness.MouseUp(At(View().GetItemIndex(vocals)));
    EXPECT_EQ(mgr->drops, 1);
    EXPECT_EQ(mgr->list.hoverTimerId, 0u);  // the drop ended the hover timer
}

TEST_F(ManagerListTest, ADragAfterAPressOnNoRowGetsNoDropAnswer) {
    View().ExpandItem(Row(kDrums), 0, 0);
    View().ExpandItem(Row(kBass), 0, 0);
    harness.Pump();
    RECT last{};
    ASSERT_TRUE(View().GetItemRect(Row(kVocals), &last));
    const POINT below = harness.At(Control(), 60, last.bottom + 20);
    harness.MouseDown(below);
    EXPECT_EQ(CBaseListbox::pressMissed, 1);
    harness.MouseMove(At(kKeys));
    harness.MouseMove(At(kBass));
    harness.MouseUp(At(kBass));
    EXPECT_EQ(mgr->queryDrops, 0);
    EXPECT_EQ(mgr->drops, 0);
    EXPECT_EQ(Selected(), (std::vector<int>{8}));  // the missed press changed nothing

    // The next press on a row drags again.
    Rest();
    harness.MouseDown(At(kBass));
    harness.MouseMove(At(kKeys));
    harness.MouseUp(At(kKeys));
    EXPECT_GT(mgr->queryDrops, 0);
    EXPECT_EQ(mgr->drops, 1);
}

TEST_F(ManagerListTest, ExpandersAndKeyboard) {
    // The expander of Keys (one indent left of its text column) opens and closes it.
    RECT r{};
    ASSERT_TRUE(View().GetItemRect(Row(kKeys), &r));
    const POINT expander = harness.At(Control(), r.left + View().indent / 2, (r.top + r.bottom) / 2);
    harness.Click(expander);
    EXPECT_TRUE(View().IsExpanded(Row(kKeys)));
    Rest();
    harness.Click(expander);
    EXPECT_FALSE(View().IsExpanded(Row(kKeys)));

    struct KeyCase {
        pw::UINT vk;
        uint32_t mods;
        std::vector<int> selected;
    };
    const std::vector<KeyCase> keys = {
        {pw::VK_DOWN, 0, {9}},
        {pw::VK_DOWN, pw::Harness::kShift, {9, kKeys}},
        {pw::VK_UP, 0, {9}},  // from the first selected row
        {pw::VK_UP, 0, {8}},
        {pw::VK_RETURN, 0, {8}},
    };
    Rest();
    harness.Click(At(8));
    for (const KeyCase& k : keys) {
        harness.Key(k.vk, k.mods);
        EXPECT_EQ(Selected(), k.selected) << k.vk;
    }
    // Enter on a group toggles it.
    Rest();
    harness.Click(At(kKeys));
    harness.Key(pw::VK_RETURN);
    EXPECT_TRUE(View().IsExpanded(Row(kKeys)));
}

TEST_F(ManagerListTest, TheHeaderMenuChoosesColumns) {
    HWND header = View().Control()->GetHeader();
    auto keys = [&] {
        std::vector<int> out;
        for (int i = 0; i < View().GetColumnCount(); ++i) {
            pw::HDITEM hi;
            hi.mask = pw::HDI_LPARAM;
            View().GetColumnInfo(i, &hi);
            out.push_back(static_cast<int>(hi.lParam));
        }
        return out;
    };
    struct Step {
        int position;  // of the entry chosen: Length, Position, Group
        std::vector<UINT> checks;
        std::vector<int> keys;
    };
    const std::vector<Step> steps = {
        {2, {pw::MF_CHECKED, pw::MF_CHECKED, 0}, {0, 1, 2, 3, kListKeyGroup}},  // Group added at the end
        {0, {pw::MF_CHECKED, pw::MF_CHECKED, pw::MF_CHECKED}, {0, 1, 3, kListKeyGroup}},  // Length taken out
        {2, {0, pw::MF_CHECKED, pw::MF_CHECKED}, {0, 1, 3}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.position);
        std::vector<UINT> checks;
        harness.AnswerModalWith([&](HWND) {
            pw::HMENU m = mgr->list.columnMenu;
            for (int i = 0; i < 3; ++i)
                checks.push_back(pw::GetMenuState(m, static_cast<UINT>(i), pw::MF_BYPOSITION) & pw::MF_CHECKED);
            RECT r{};
            ASSERT_TRUE(pw::GetTrackedMenuItemRect(s.position, &r));
            harness.Click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        });
        Rest();
        RECT h{};
        View().GetHeaderItemRect(1, &h);
        harness.Click(harness.At(header, (h.left + h.right) / 2, 8), 1);
        harness.Pump();
        EXPECT_EQ(checks, s.checks);
        EXPECT_EQ(keys(), s.keys);
    }
    if (View().GetColumnCount() == 5) {
        pw::HDITEM hi;
        hi.mask = pw::HDI_TEXT | pw::HDI_WIDTH;
        View().GetColumnInfo(4, &hi);
        EXPECT_EQ(hi.text, "Group");
    }
    // A right click on the rows opens no column menu.
    Rest();
    harness.Click(At(3), 1);
    EXPECT_EQ(harness.UnansweredModals(), 0);
}
