// The editable list on the lists page: column descriptions, committing cells,
// the time column following the editor's format with every position in all 64
// bits, and Tab moving from editable cell to editable cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/TimeFormatTestSupport.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Messages.h"
#include "ui/lists/ListsGallery.h"
#include "ui/time/SmpteEdit.h"
#include "ui/time/TimeText.h"
#include "ui/lists/VXListCtrl.h"
#include "ui/controls/input/BK_Edit.h"

namespace pw = plat::win;
using pw::HWND;
using pw::POINT;
using pw::RECT;

namespace {

// Cut to a signed 32-bit number this would become -1294967296, so a shortened position cannot pass
// for the real one.
constexpr int64_t kRow3Position = 3000000000LL;  // past 2^31 samples

// Works on the list inside a real gallery page. The list pointer is borrowed from the page and
// must not be used after TearDown closes it.
class VXListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        page = OpenListsGalleryPage(nullptr);
        ASSERT_TRUE(page);
        list = ListsGalleryEditList(page);
        // The list asks this callback for the project, so a test can swap in another one later,
        // even one that returns null.
        list->playProject = [this] { return &project.p; };
        harness.Pump();
        // The spy starts once the page has settled and watches the gallery window, where the
        // commit messages arrive.
        harness.Spy(ListsGalleryWindow(page));
    }
    void TearDown() override { CloseListsGalleryPage(page); }

    // Finds a point to click: the row's left edge plus the widths of the columns before, then 10
    // pixels into the cell at half the row's height. For column 2 that adds the widths of columns
    // 0 and 1.
    POINT Cell(int row, int column) {
        // The message reads r.left as the choice of rectangle, and zero asks for the bounds of the
        // whole row.
        RECT r{};
        pw::SendMessage(list->Handle(), pw::LVM_GETITEMRECT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&r));
        int x = r.left;
        for (int c = 0; c < column; ++c)
            x += static_cast<int>(pw::SendMessage(list->Handle(), pw::LVM_GETCOLUMNWIDTH, static_cast<pw::WPARAM>(c), 0));
        return harness.At(list->Handle(), x + 10, (r.top + r.bottom) / 2);
    }
    std::string Text(int row, int column) {
        pw::LVITEM it;
        it.iSubItem = column;
        pw::SendMessage(list->Handle(), pw::LVM_GETITEMTEXT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&it));
        return it.text;
    }
    int64_t Data(int row) {
        return static_cast<int64_t>(pw::SendMessage(list->Handle(), pw::LVM_GETITEMDATA, static_cast<pw::WPARAM>(row), 0));
    }
    std::string Caption(int column) {
        HWND header = reinterpret_cast<HWND>(pw::SendMessage(list->Handle(), pw::LVM_GETHEADER, 0, 0));
        pw::HDITEM hi;
        hi.mask = pw::HDI_TEXT;
        pw::SendMessage(header, pw::HDM_GETITEM, static_cast<pw::WPARAM>(column), reinterpret_cast<pw::LPARAM>(&hi));
        return hi.text;
    }
    // Pumps first, so that commit messages still in the queue reach the log. The count runs from
    // the last ClearLog.
    size_t Commits() {
        harness.Pump();
        return harness.Log(WM_VXLIST_COMMITTED).size();
    }
    // Moves the clock on first, so the double click is not joined to a click from an earlier step.
    void Edit(int row, int column) {
        harness.Advance(1000);
        harness.DoubleClick(Cell(row, column));
    }

    pw::Harness harness;
    timetest::MapProject project{44100};
    ListsGalleryPage* page = nullptr;
    CVXListCtrl* list = nullptr;
};

}  // namespace

TEST_F(VXListCtrlTest, SetColumnsCopiesAtMostThirtyTwo) {
    std::vector<VXColumn> many(40);
    // Each column carries its own index, so entry 31 below shows that the first 32 were kept in
    // order.
    for (int i = 0; i < 40; ++i) many[static_cast<size_t>(i)].editStyle = i;
    EXPECT_EQ(list->SetColumns(many.data(), 40), 32);
    EXPECT_EQ(list->columnCount, 32);
    EXPECT_EQ(list->columns[31].editStyle, 31);
    EXPECT_EQ(list->SetColumns(many.data(), 3), 3);
}

TEST_F(VXListCtrlTest, CommittingSpacesChangesNothingAndSendsNothing) {
    struct Case {
        std::string typed;
        std::string cell;
        size_t commits;
    };
    // The order counts, as both cases edit the same cell: the blank entry must find the page's
    // initial 38 before " 77 " is trimmed and stored as 77.
    const std::vector<Case> cases = {{"   ", "38", 0}, {" 77 ", "77", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        harness.ClearLog();
        Edit(1, 0);
        ASSERT_TRUE(list->TextEditor());
        pw::SetWindowText(list->TextEditor()->Handle(), c.typed.c_str());
        harness.Key(pw::VK_RETURN);
        // The editor closes on Return even when nothing was committed.
        EXPECT_EQ(list->TextEditor(), nullptr);
        EXPECT_EQ(Text(1, 0), c.cell);
        EXPECT_EQ(Commits(), c.commits);
    }
}

TEST_F(VXListCtrlTest, SwitchingTheTimeEditorToMsRewritesCaptionAndEveryTimeCell) {
    EXPECT_EQ(Caption(2), "Position {Smpl}");
    // Only row 1 is being edited, yet the new format must reach the time cells of all four rows.
    Edit(1, 2);
    ASSERT_TRUE(list->TimeEditor());
    harness.ClearLog();
    list->TimeEditor()->SetTimeFormat(2, 4, 4);  // as the editor's units menu does
    EXPECT_EQ(Caption(2), "Position {ms}");
    EXPECT_GE(Commits(), 4u);  // one per row
    const int64_t positions[] = {0, 22050, 44100, kRow3Position};
    for (int r = 0; r < 4; ++r) {
        char want[64] = "";
        // The expected text comes from the formatter itself, so the test checks that each cell
        // agrees with it, not the wording. Row data must stay in samples whatever the text shows.
        FormatPositionAs(2, &project.p, positions[r], want, 0, 0, 0, sizeof want);
        EXPECT_EQ(Text(r, 2), want) << r;
        EXPECT_EQ(Data(r), positions[r]) << r;
    }
    // The format outlives the editor and a position past 2^31 samples commits whole.
    harness.Key(pw::VK_RETURN);
    // The chosen format is kept in column entry 0, although the time cells are in column 2.
    EXPECT_EQ(list->columns[0].timeFormat, 2);
    Edit(3, 2);
    ASSERT_TRUE(list->TimeEditor());
    EXPECT_EQ(list->TimeEditor()->GetTimeFormat(), 2);
    // Clears the log after opening the editor, so that only the key step can account for a commit.
    harness.ClearLog();
    harness.Key(pw::VK_UP);  // a step of the editor commits at once
    EXPECT_GT(Commits(), 0u);
    EXPECT_EQ(Data(3), list->TimeEditor()->GetTime());
    EXPECT_GT(Data(3), kRow3Position);
    harness.Key(pw::VK_RETURN);
    EXPECT_EQ(list->TimeEditor(), nullptr);
    // Without a playing project the time column opens nothing.
    list->playProject = [] { return static_cast<ProjektInfo*>(nullptr); };
    Edit(0, 2);
    EXPECT_EQ(list->TimeEditor(), nullptr);
}

TEST_F(VXListCtrlTest, TabMovesBetweenEditableCellsAndEndsWithoutOne) {
    struct Case {
        int row, column;
        bool back;
        int toRow, toColumn;
    };
    // Columns 0 and 2 are editable and column 1 is skipped. Tab from 0,2 goes on to 1,0, and
    // Shift+Tab goes back the same way. At the last cell forwards and the first cell backwards the
    // position stays put.
    const std::vector<Case> cases = {
        {0, 0, false, 0, 2}, {0, 2, false, 1, 0}, {1, 0, true, 0, 2}, {3, 2, false, 3, 2}, {0, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.column << (c.back ? " back" : ""));
        Edit(c.row, c.column);
        // Column 0 opens the text editor and column 2 the time editor, so either one will do.
        ASSERT_TRUE(list->TextEditor() || list->TimeEditor());
        harness.Key(pw::VK_TAB, c.back ? pw::Harness::kShift : pw::Harness::kNone);
        EXPECT_EQ(list->editRow, c.toRow);
        EXPECT_EQ(list->editColumn, c.toColumn);
        // Closes any editor still open, so the next case starts from a plain list.
        harness.Key(pw::VK_RETURN);
    }
    // No editable column among 0-8: Tab does nothing (and ends).
    VXColumn plain[3];
    list->SetColumns(plain, 3);
    pw::SetFocus(list->Handle());
    // No editor can open to set the position now, so the test sets it by hand. The focus must be
    // on the list for the key to reach it.
    list->editRow = 0;
    list->editColumn = 0;
    harness.Key(pw::VK_TAB);
    EXPECT_EQ(list->editRow, 0);
    EXPECT_EQ(list->editColumn, 0);
    EXPECT_EQ(list->TextEditor(), nullptr);
}
