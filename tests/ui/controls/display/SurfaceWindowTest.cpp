// The skinned tooltip: markup (escapes, links, styles, malformed tags), bands,
// link states and the click message, the table of tips, and placement with a
// stem at the screen edge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Messages.h"
#include "ui/controls/display/BK_SurfaceWindow.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// Anti-aliased strokes come within a few steps of the pen's colour, nearer it
// than to any other link state's colour.
::testing::AssertionResult Near(COLORREF got, COLORREF want) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = (got >> shift) & 0xFF, b = (want >> shift) & 0xFF;
        if (std::abs(a - b) > 16) return ::testing::AssertionFailure() << std::hex << got << " is not near " << want;
    }
    return ::testing::AssertionSuccess();
}

class SurfaceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() / ("qor_tip_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "surface.ini") << "[Go]\nLNK_ACTIONFLAG=4\nLNK_ACTION=1234\n"
                                            << "[Say]\nLNK_ACTIONFLAG=1\nLNK_ACTION=open the door\n"
                                            << "[NoFlag]\nLNK_ACTION=99\n"
                                            << "[NoAction]\nLNK_ACTIONFLAG=2\n"
                                            << "[Bands]\nTT_HR_NUMOFLINES=1\nTT_FR_NUMOFLINES=1\n"
                                            << "TT_HR_BGCOLOR=255,0,0\nTT_BORDERSIZE=1\nTT_BADCOLOR=300,0,0\n"
                                            << "[Balloon]\nTT_DWSTYLE=2\n";
        owner = pw::CreateWindowEx(0, "Static", "owner", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 400, 300, nullptr, 0);
        tip.SetSurfaceFile((dir / "surface.ini").string());
        ASSERT_EQ(tip.CreateTipWindow(owner, 6211, nullptr), 1);
        harness.Spy(owner);
    }
    void TearDown() override {
        pw::DestroyWindow(owner);
        std::filesystem::remove_all(dir);
    }
    const std::string& Text(int id = 0) { return tip.FindTip(id)->text; }
    // The darkest pixel of the link's rectangle: the label's colour where its
    // strokes are solid.
    COLORREF LinkInk() {
        harness.Paint();
        const RECT r = tip.FindTip(0)->links[0]->rect;
        pg::Surface s = harness.Snapshot(tip.Handle());
        COLORREF best = 0xFFFFFF;
        int bestSum = 3 * 255 + 1;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF c = s.GetColor(x, y) & 0xFFFFFF;
                const int sum = (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF);
                if (sum < bestSum) bestSum = sum, best = c;
            }
        return best;
    }
    int CountColour(COLORREF c) {
        harness.Paint();
        pg::Surface s = harness.Snapshot(tip.Handle());
        int n = 0;
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x) n += (s.GetColor(x, y) & 0xFFFFFF) == c;
        return n;
    }

    pw::Harness harness;
    std::filesystem::path dir;
    HWND owner = nullptr;
    CBK_SurfaceWindow tip;
};

}  // namespace

TEST_F(SurfaceWindowTest, MarkupEscapesAndMalformedTags) {
    struct Case {
        const char* markup;
        std::string shown;
    } cases[] = {
        {"a&b;c", "abc"},
        {"a&b", "a&b"},
        {"x<TL INI=\"Say\">y</TL>z", std::string("x") + char(255) + "z"},
        {"<TL INI=\"Say\">q</TL>!<GL INI=\"Nope\">w</GL>", std::string(1, char(255)) + "!w"},  // 1 char between
        {"see <TL INI=\"NoFlag\">here</TL> now", "see here now"},      // no LNK_ACTIONFLAG: plain label
        {"see <TL INI=\"NoAction\">here</TL> now", "see here now"},    // active without action
        {"open <TL INI=\"Say\">never closed", "open never closed"},    // no closing tag
        {"cut <TL INI=\"Say\" and on", "cut <TL INI=\"Say\" and on"},  // unterminated tag
        {"<TL INI=\"Say\">a<TL INI=\"Go\">b</TL>", std::string("a") + char(255)},  // second opening wins
        {"<TL INI=\"0123456789012345678901234567890123456789012345678901234567890123\">long</TL>",
         "<TL INI=\"0123456789012345678901234567890123456789012345678901234567890123\">long</TL>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        ASSERT_EQ(tip.SetTipText(c.markup, 0, nullptr), 1);
        EXPECT_EQ(Text(), c.shown);
    }
    EXPECT_EQ(tip.SetTipText("x", 5, nullptr), 0);
    // Tip 0 exists after creation; the first added tip gets id 1 (returned as 2).
    EXPECT_EQ(tip.AddTip("second", nullptr), 2);
    EXPECT_EQ(Text(1), "second");
}

TEST_F(SurfaceWindowTest, LinkColoursAndClickMessage) {
    const RECT tool{0, 0, 400, 300};
    ASSERT_EQ(tip.SetTipText("Press <TL INI=\"Go\">here</TL> please", 0, &tool), 1);
    POINT at{100, 100};
    ASSERT_EQ(tip.ShowTip(0, &at, 0), 1);
    EXPECT_TRUE(tip.Flags() & CBK_SurfaceWindow::kVisible);
    const COLORREF plain = pg::RGB(40, 40, 200), over = pg::RGB(100, 100, 100), pressed = pg::RGB(50, 50, 50);
    EXPECT_TRUE(Near(LinkInk(), plain));
    const RECT r = tip.FindTip(0)->links[0]->rect;
    ASSERT_GT(r.right, r.left);
    const POINT mid{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    harness.MouseMove(harness.At(tip.Handle(), mid.x, mid.y));
    EXPECT_TRUE(Near(LinkInk(), over));
    harness.MouseDown(harness.At(tip.Handle(), mid.x, mid.y));
    EXPECT_TRUE(Near(LinkInk(), pressed));
    harness.MouseUp(harness.At(tip.Handle(), mid.x, mid.y));
    harness.Pump();
    auto posted = harness.Log(kMsgTipLinkClicked);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, 4u);
    EXPECT_EQ(posted[0].lParam, 1234);

    // A text action stays readable after the tip's text changed.
    harness.ClearLog();
    tip.SetTipText("<TL INI=\"Say\">door</TL>", 0, &tool);
    tip.ShowTip(0, &at, 0);
    harness.Paint();
    const RECT d = tip.FindTip(0)->links[0]->rect;
    harness.Click(harness.At(tip.Handle(), (d.left + d.right) / 2, (d.top + d.bottom) / 2));
    tip.SetTipText("something else entirely", 0, &tool);
    harness.Pump();
    posted = harness.Log(kMsgTipLinkClicked);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(posted[0].lParam), "open the door");

    // Without an action flag the label is plain black text.
    tip.SetTipText("a <TL INI=\"NoFlag\">label</TL>", 0, &tool);
    tip.ShowTip(0, &at, 0);
    EXPECT_TRUE(tip.FindTip(0)->links.empty());
    EXPECT_EQ(CountColour(plain), 0);
}

TEST_F(SurfaceWindowTest, BandsAndStemPlacement) {
    ASSERT_EQ(tip.SetTipText("</TT_STYLE INI=\"Bands\">head\nbody\nfoot", 0, nullptr), 1);
    POINT at{50, 50};
    tip.ShowTip(0, &at, 0);
    const CBK_SurfaceWindow::Tip* t = tip.FindTip(0);
    EXPECT_EQ(t->bands[0].lines, 1);
    EXPECT_EQ(t->bands[2].lines, 1);
    EXPECT_EQ(t->borderWidth, 1);
    EXPECT_EQ(t->bands[0].background, pg::RGB(255, 0, 0));
    EXPECT_TRUE(tip.Flags() & CBK_SurfaceWindow::kMultiLine);
    EXPECT_GT(t->bands[1].height, 0);
    EXPECT_EQ(t->bands[0].height, t->bands[1].height);  // one line and the same spacing each
    EXPECT_GT(CountColour(pg::RGB(255, 0, 0)), 0);

    // A balloon near the right edge: the window stays on screen and the stem's tip at the cursor.
    const int sw = pw::GetSystemMetrics(pw::SM_CXSCREEN);
    tip.SetTipText("</TT_STYLE INI=\"Balloon\">A balloon tip with some words", 0, nullptr);
    POINT edge{sw - 5, 100};
    tip.ShowTip(0, &edge, 0);
    RECT wr{};
    pw::GetWindowRect(tip.Handle(), &wr);
    EXPECT_LE(wr.right, sw);
    EXPECT_EQ(wr.top, 100 + 18);
    EXPECT_EQ(pw::WindowFromPoint(POINT{edge.x - 17, wr.top + 13}), tip.Handle());  // inside the stem
    EXPECT_NE(pw::WindowFromPoint(POINT{wr.left + 1, wr.top + 1}), tip.Handle());  // outside the shape
}
