// The tree-list view on its own host: item indexes, clearing the selection,
// column strings and their persistence, tall rows with a second line, the tile
// size, the records handed to painting, and sorting that a comparer refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "ui/lists/BKTLCView.h"
#include "ui/lists/BaseListbox.h"

namespace pw = plat::win;
using pw::HWND;
using pw::RECT;

namespace {

// A row with the least the view asks for: no icon, empty column text and nothing to expand, so
// text and subText are the only strings it brings along.
class Item : public CBKTLCViewItem {
public:
    explicit Item(const std::string& t, const std::string& sub = "") {
        text = t;
        subText = sub;
    }
    int DrawIcon(pw::HDC, int, int, int, int, int, RECT*) override { return 0; }
    int CanFocus() override { return 1; }
    void GetIconSize(pw::SIZE* out) override { *out = pw::SIZE{0, 0}; }
    std::string GetColumnText(int) override { return ""; }
    unsigned GetColumnFormat(int) override { return 0; }
    int IsExpandable() override { return 0; }
};

// Notes the size field of each background record and then lets the base class do the work, so
// painting goes on as it would without the recorder.
class RecordingView : public CBKTLCView {
public:
    int EraseBackground(TLBackgroundRecord* rec) override {
        backgroundSizes.push_back(rec->size);
        return CBKTLCView::EraseBackground(rec);
    }
    std::vector<int> backgroundSizes;
};

// Set as the list's owner. It notes the size of each draw record it is offered and decides how two
// items compare, so one object serves both the painting and the sorting test.
class Owner : public IManagerPage {
public:
    int PreviewNotify(TLDrawRecord* rec) override {
        drawSizes.push_back(rec->size);
        return 0;
    }
    // While refuse is set, every comparison answers -2 and the base comparer is not asked.
    // Otherwise the base class decides, with key and direction passed on unchanged.
    int OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int descending) override {
        return refuse ? -2 : IManagerPage::OnListCompare(a, b, key, descending);
    }
    std::vector<int> drawSizes;
    bool refuse = false;
};

class TreeListViewTest : public ::testing::Test {
protected:
    // The order matters: the view needs the host as its parent, and Attach takes the view after it
    // has been created and the owner has been set.
    void SetUp() override {
        host = pw::CreateWindowEx(0, "Static", "host", pw::WS_POPUP | pw::WS_VISIBLE, 40, 40, 400, 300, nullptr, 0);
        ASSERT_TRUE(host);
        ASSERT_EQ(view.Create(host, 10, 10, 330, 250), 0);
        list.owner = &owner;
        list.Attach(&view, 500, host);
        view.SetViewMode(2);
        // This insertion order is neither ascending nor descending, so a sort in either direction
        // has to move rows to pass.
        for (const char* t : {"delta", "Alpha", "charlie", "Bravo"}) view.AddRootItem(new Item(t, "second line"));
        harness.Pump();
    }
    // Runs before the fixture's members are destroyed, so view, list and owner still exist while
    // the windows go. The list window goes before its host.
    void TearDown() override {
        pw::DestroyWindow(list.Handle());
        pw::DestroyWindow(host);
    }
    // Walks the top level from its first item until GetNextItem gives null, so the result is the
    // view's order at this moment. An empty view gives an empty vector.
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (CBKTLCViewItem* i = view.GetChildItem(nullptr); i; i = view.GetNextItem(i, 0)) out.push_back(i->text);
        return out;
    }

    // Declared first, so it is built before the view and the list and destroyed after them.
    pw::Harness harness;
    HWND host = nullptr;
    RecordingView view;
    CMyBaseListBox list;
    Owner owner;
};

}  // namespace

TEST_F(TreeListViewTest, IndexesAndClearingTheSelection) {
    Item foreign("not in the tree");
    EXPECT_EQ(view.GetItemIndex(view.GetChildItem(nullptr)), 0);
    // An item that was never added also gets 0, the index of the first row. A result of 0 alone
    // therefore does not prove that an item is in the tree.
    EXPECT_EQ(view.GetItemIndex(&foreign), 0);
    EXPECT_EQ(view.GetItemIndex(view.GetItemByIndex(3)), 3);

    view.SelectItem(view.GetItemByIndex(1), 1, 0);
    view.SelectItem(view.GetItemByIndex(2), 1, 1);
    EXPECT_EQ(view.GetFocusItem(), view.GetItemByIndex(2));
    // Selecting null drops the focus along with the selection. The focus index then reads -1,
    // unlike the 0 that GetItemIndex gives for a foreign item.
    view.SelectItem(nullptr, 1, 0);
    EXPECT_EQ(view.GetFirstSelectedItem(), nullptr);
    EXPECT_EQ(view.GetFocusItem(), nullptr);
    EXPECT_EQ(view.GetFocusIndex(), -1);
}

TEST_F(TreeListViewTest, ColumnStringsBuildCompleteTriplesOnly) {
    struct Case {
        const char *data, *widths, *names;
        std::vector<std::string> captions;
        std::vector<int> widthsOut;
    };
    // The shortest of the three lists sets the count: four data numbers, three widths and four
    // names make three columns. A comma inside quotes belongs to the name, empty data makes no
    // column, and a name without its closing quote runs to the end of the string.
    const std::vector<Case> cases = {
        {"0,1,2,3", "0,120,70", "\"\",\"Name\",\"Length\",\"Pos\"", {"", "Name", "Length"}, {0, 120, 70}},
        {"0,1", "0,90,60", "\"\",\"Name\",\"X\"", {"", "Name"}, {0, 90}},
        {"0,1,2", "0,80,50", "\"\",\"Na,me\",\"Y\"", {"", "Na,me", "Y"}, {0, 80, 50}},
        {"", "0,80", "\"A\"", {}, {}},
        {"5", "40", "\"unterminated", {"unterminated"}, {40}},
    };
    // The cases share one view, so each call must also replace the columns of the case before: the
    // empty data string has to bring three columns down to none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        ASSERT_TRUE(view.SetColumns(c.data, c.widths, c.names));
        std::vector<std::string> captions;
        std::vector<int> widths;
        for (int i = 0; i < view.GetColumnCount(); ++i) {
            pw::HDITEM hi;
            // The mask names the fields to be filled in, and both text and width are compared
            // below.
            hi.mask = pw::HDI_TEXT | pw::HDI_WIDTH;
            view.GetColumnInfo(i, &hi);
            captions.push_back(hi.text);
            widths.push_back(hi.cxy);
        }
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(widths, c.widthsOut);
    }
}

TEST_F(TreeListViewTest, SaveColumnsWritesTheThreeKeysThatRebuildTheHeader) {
    qortest::ScratchDir dir;
    const std::string file = dir.File("lists.ini");
    // The third data number is 7, not 2, so the test would notice if saving renumbered the columns
    // by their place.
    ASSERT_TRUE(view.SetColumns("0,1,7,3", "0,110,64,90", "\"\",\"Name\",\"Length\",\"Position\""));
    view.SaveColumns(file.c_str(), "", "Marker");  // no section: nothing written
    EXPECT_FALSE(std::filesystem::exists(file));
    view.SaveColumns(file.c_str(), "Lists", "Marker");
    // An empty marker leaves out the underscore too, so this call writes plain ColData, ColWidths
    // and ColNames beside the Marker_ keys in the same section.
    view.SaveColumns(file.c_str(), "Lists", "");
    auto read = [&](const char* key) {
        std::string out;
        // The default "?" tells a key that is missing from one stored as an empty string.
        plat::os::GetPrivateProfileString("Lists", key, "?", out, 512, file);
        return out;
    };
    for (const char* prefix : {"Marker_", ""}) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(read((std::string(prefix) + "ColData").c_str()), "0,1,7,3");
        EXPECT_EQ(read((std::string(prefix) + "ColWidths").c_str()), "0,110,64,90");
        EXPECT_EQ(read((std::string(prefix) + "ColNames").c_str()), "\"\",\"Name\",\"Length\",\"Position\"");
    }
    // A second view built from the saved strings has the same header.
    ASSERT_TRUE(view.SetColumns(read("Marker_ColData").c_str(), read("Marker_ColWidths").c_str(),
                                read("Marker_ColNames").c_str()));
    view.CollectColumns();
    EXPECT_EQ(view.colData, "0,1,7,3");
    EXPECT_EQ(view.colWidths, "0,110,64,90");
}

TEST_F(TreeListViewTest, ARowThreeAndAHalfFontHeightsTallShowsItsSecondLine) {
    plat::gfx::LOGFONT lf{};
    // A negative lfHeight asks for a character height, here 10 pixels, which puts the limit of
    // three and a half heights at 35.
    lf.lfHeight = -10;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", "Arial");
    view.SetFont(&lf);
    // Distinct colours for the two lines, so that antialiased edges do not count.
    view.textColor = plat::gfx::RGB(0, 0, 255);
    view.grayColor = plat::gfx::RGB(255, 0, 0);
    // Only nearly pure red counts. The first line's blue has no red, and an edge pixel blended
    // with a light background has too much green and blue.
    auto secondLineColour = [](plat::gfx::COLORREF c) {
        return plat::gfx::GetRValue(c) > 200 && plat::gfx::GetGValue(c) < 100 && plat::gfx::GetBValue(c) < 100;
    };
    // 35 is exactly enough, 34 is one pixel short, and 60 shows that a taller row keeps the line.
    for (const auto& [height, second] : std::vector<std::pair<int, bool>>{{35, true}, {34, false}, {60, true}}) {
        SCOPED_TRACE(height);
        view.Control()->SetItemHeight(height);
        harness.Paint();
        RECT r{};
        ASSERT_TRUE(view.GetItemRect(view.GetItemByIndex(0), &r));
        int grayPixels = 0;
        const auto snap = harness.Snapshot(view.Control()->Handle());
        // Searches the first row only, 120 pixels in from its left edge. One red pixel is enough,
        // since the count is only compared with zero.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.left + 120; ++x)
                if (secondLineColour(snap.GetColor(x, y))) ++grayPixels;
        EXPECT_EQ(grayPixels > 0, second);
    }
}

TEST_F(TreeListViewTest, TileSizeAndPaintRecords) {
    EXPECT_EQ(view.tileRect.right - view.tileRect.left, 100);
    EXPECT_EQ(view.tileRect.bottom - view.tileRect.top, 134);
    view.RecalcTileLayout();  // idempotent
    EXPECT_EQ(view.tileRect.right - view.tileRect.left, 100);
    EXPECT_EQ(view.tileRect.bottom - view.tileRect.top, 134);

    // Painting during SetUp may already have left records, and the exact count below must come
    // from this one repaint.
    view.backgroundSizes.clear();
    owner.drawSizes.clear();
    pw::InvalidateRect(view.Control()->Handle(), nullptr, true);
    harness.Paint();
    ASSERT_FALSE(view.backgroundSizes.empty());
    // One record for each of the four rows, which needs all of them to be visible in the control.
    ASSERT_EQ(owner.drawSizes.size(), 4u);
    for (int s : view.backgroundSizes) EXPECT_EQ(s, 48);
    for (int s : owner.drawSizes) EXPECT_EQ(s, 48);

    // A record marked "do not draw" leaves the row as it was.
    TLDrawRecord rec;
    pw::HDC dc = pw::GetDC(view.Control()->Handle());
    RECT row{};
    view.GetItemRect(view.GetItemByIndex(0), &row);
    // Fills the row with a colour of its own, so that anything DrawItem painted at the sampled
    // point would show.
    dc->FillSolidRect(&row, plat::gfx::RGB(1, 2, 3));
    rec.dc = dc;
    rec.rc = row;
    // The selected flag is set as well, so "do not draw" has to win over a state that would
    // otherwise call for a highlight.
    rec.state = TLDS_NODRAW | TLDS_SELECTED;
    rec.item = view.GetItemByIndex(0)->handle;
    EXPECT_EQ(view.DrawItem(&rec), 0);
    EXPECT_EQ(dc->GetPixel(row.left + 5, (row.top + row.bottom) / 2), plat::gfx::RGB(1, 2, 3));
    pw::ReleaseDC(view.Control()->Handle(), dc);
}

TEST_F(TreeListViewTest, SortingFollowsTheComparerAndMinusTwoMovesNothing) {
    const std::vector<std::string> before = Texts();
    owner.refuse = true;
    list.SetSort(1, 0);
    EXPECT_EQ(Texts(), before);
    owner.refuse = false;
    // The next SetSort repeats the arguments of the refused one, so the sort state is reset first
    // to make it start afresh.
    list.ResetSort();
    list.SetSort(1, 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));
    // Only the direction changes here, and the order must turn round without a reset in between.
    list.SetSort(1, 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"delta", "charlie", "Bravo", "Alpha"}));
}
