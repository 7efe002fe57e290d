// Text helpers and the CD drive choice.
#include <gtest/gtest.h>

#include <cstring>

#include "TestSupport.h"
#include "app/options/SelDrv.h"
#include "app/shell/StringUtils.h"

// Checks the text helpers on small buffers and the CD drive choice on drive tables built in
// memory. The insert helper reports 1 for done and 0 for refused, while the searches return an
// offset or -1. For the drive choice, DriveTable lays out the bytes that CSelDrv turns into
// display lines, and the dialog's handlers are called directly, without showing a window.
TEST(StringUtils, InsertTextAtFront) {
    char buf[16] = "cd";
    EXPECT_EQ(InsertTextAtFront(buf, "ab"), 1);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(InsertTextAtFront(buf, ""), 1);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(InsertTextAtFront(buf, "0123456789", sizeof buf), 1);  // 14 + terminator fit 16
    EXPECT_STREQ(buf, "0123456789abcd");
    // An exact fit: three characters and the terminator fill all four bytes.
    char empty[4] = "";
    EXPECT_EQ(InsertTextAtFront(empty, "xyz", sizeof empty), 1);
    EXPECT_STREQ(empty, "xyz");
    EXPECT_EQ(InsertTextAtFront(nullptr, "a"), 0);
    EXPECT_EQ(InsertTextAtFront(buf, nullptr), 0);
}

TEST(StringUtils, InsertTextAtFrontRefusesWhatDoesNotFit) {
    qortest::CrashLogCapture log;
    char buf[6] = "cd";
    EXPECT_EQ(InsertTextAtFront(buf, "abcd", sizeof buf), 0);  // 6 characters + terminator
    // A refused insert leaves the old text whole, with no part of the new one written.
    EXPECT_STREQ(buf, "cd");
    char full[4] = {'a', 'b', 'c', 'd'};  // no terminator within the size
    EXPECT_EQ(InsertTextAtFront(full, "x", sizeof full), 0);
    EXPECT_NE(log.Text().find("InsertTextAtFront"), std::string::npos);
}

TEST(StringUtils, FindSubstring) {
    // Offsets count from zero, with -1 for no match. An empty pattern is found at 0 in "abc" but
    // not in an empty text, unlike std::string::find. In "aab" the search for "ab" must start
    // again after the partial match at 0 and give 1.
    struct Case {
        const char* text;
        const char* pattern;
        int32_t exact, noCase;
    } cases[] = {
        {"abcabc", "ca", 2, 2},      {"abc", "x", -1, -1},       {"", "a", -1, -1},
        {"Hello World", "WORLD", -1, 6}, {"Hello World", "World", 6, 6}, {"abc", "abcd", -1, -1},
        {"aab", "ab", 1, 1},         {"abc", "", 0, 0},          {"", "", -1, -1},
        {"X\xC4Y", "\xE4", -1, -1},  // letters beyond ASCII keep their case
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindSubstring(c.text, c.pattern), c.exact) << c.text << " / " << c.pattern;
        EXPECT_EQ(FindSubstringNoCase(c.text, c.pattern), c.noCase) << c.text << " / " << c.pattern;
    }
    EXPECT_EQ(FindSubstring(nullptr, "a"), -1);
    EXPECT_EQ(FindSubstringNoCase("a", nullptr), -1);
}

namespace {
// A drive table as the CD-writing code keeps it.
std::vector<uint8_t> DriveTable(std::initializer_list<std::tuple<int, int, int, char, const char*, const char*>> drives) {
    // Four bytes of count, then entries of fixed size. The zero fill ends any vendor or product
    // shorter than its field.
    std::vector<uint8_t> t(4 + drives.size() * CD_DRIVE_ENTRY_SIZE, 0);
    int32_t count = static_cast<int32_t>(drives.size());
    std::memcpy(t.data(), &count, 4);
    size_t i = 0;
    for (auto& [a, b, c, letter, vendor, product] : drives) {
        uint8_t* e = t.data() + 4 + i++ * CD_DRIVE_ENTRY_SIZE;
        e[0] = static_cast<uint8_t>(a);
        e[1] = static_cast<uint8_t>(b);
        e[2] = static_cast<uint8_t>(c);
        // Vendor takes bytes 4 to 12, product 13 to 34 and the letter byte 35. A text that fills
        // its field has no terminator, which a reader of the table must allow for.
        std::memcpy(e + 4, vendor, std::min<size_t>(std::strlen(vendor), 9));
        std::memcpy(e + 13, product, std::min<size_t>(std::strlen(product), 22));
        e[35] = static_cast<uint8_t>(letter);
    }
    return t;
}
}  // namespace

TEST(SelDrv, LinesAndSelection) {
    auto table = DriveTable({{1, 4, 0, 'E', "PLEXTOR", "DVDR PX-716A"}, {12, 0, 3, 'F', "VENDOR12", "P"}});
    CSelDrv dlg(table.data());
    EXPECT_EQ(dlg.m_Selected, -1);
    auto lines = dlg.DriveLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "01/04/00\tE:\tPLEXTOR DVDR PX-716A");
    // The three leading bytes print as two-digit decimals, so 12, 0, 3 becomes 12/00/03.
    EXPECT_EQ(lines[1], "12/00/03\tF:\tVENDOR12 P");

    EXPECT_EQ(dlg.OnOK(-1), 1);  // OK without a selection
    EXPECT_EQ(dlg.m_Selected, -1);
    EXPECT_EQ(dlg.OnListDoubleClick(1), 1);
    EXPECT_EQ(dlg.m_Selected, 1);
    // Cancel keeps the earlier selection, so m_Selected alone does not tell whether the user
    // confirmed; the return value does.
    EXPECT_EQ(dlg.OnCancel(), 2);
    EXPECT_EQ(dlg.m_Selected, 1);

    int32_t tabs[2];
    CdDriveListTabStops(8, tabs);
    EXPECT_EQ(tabs[0], 40);
    EXPECT_EQ(tabs[1], 54);
}

TEST(SelDrv, TextsStayInsideTheirFieldsAndTheTable) {
    // Vendor and product without terminators: each is cut at the next field.
    auto table = DriveTable({{1, 2, 3, 'G', "ABCDEFGHI", "0123456789012345678901"}});
    // Offset 35 of the first entry, directly behind the 22 product bytes: reading past the product
    // would add a G to the line.
    table[4 + 35] = 'G';
    auto lines = CSelDrv(table.data()).DriveLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "01/02/03\tG:\tABCDEFGHI 0123456789012345678901");
    // A count larger than the table is held to the table's size when it is known.
    int32_t lie = 1000;
    // Only the count changes; the table still has room for one entry, so one line is expected.
    std::memcpy(table.data(), &lie, 4);
    EXPECT_EQ(CSelDrv(table.data(), nullptr, table.size()).DriveLines().size(), 1u);
    // A negative count gives an empty list, as does a null table.
    int32_t none = -5;
    std::memcpy(table.data(), &none, 4);
    EXPECT_TRUE(CSelDrv(table.data()).DriveLines().empty());
    EXPECT_TRUE(CSelDrv(nullptr).DriveLines().empty());
}
