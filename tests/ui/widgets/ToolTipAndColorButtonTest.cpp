// The tooltip window on the harness's fake clock (rest delay, placement at the
// screen edges, Hide until the tool is left, the switch that turns tips off) and
// the colour button and frame as they paint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/gfx/DC.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "ui/widgets/ColorButton.h"
#include "ui/widgets/ToolTip.h"

namespace pw = plat::win;
namespace pg = plat::gfx;
using pw::Harness;

namespace {

uint32_t g_flags2 = 0;

// An owner window that feeds its mouse moves to its tooltip.
class Owner : public pw::WindowHook {
public:
    CToolTip* tip = nullptr;
    pw::LRESULT WindowProc(pw::UINT msg, pw::WPARAM w, pw::LPARAM l) override {
        if (msg == pw::WM_MOUSEMOVE && tip) tip->RelayMouse(pw::GET_X_LPARAM(l), pw::GET_Y_LPARAM(l), 0, 0, 0, 600);
        return Default(msg, w, l);
    }
};

class ToolTipTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = GetToolTipSwitches();
        g_flags2 = 0;
        GetToolTipSwitches().flags2 = [] { return g_flags2; };
        GetToolTipSwitches().flags3 = [] { return 0u; };
        pw::WNDCLASS wc;
        wc.lpfnWndProc = pw::DefWindowProc;
        wc.lpszClassName = "TipOwnerTest";
        pw::RegisterClass(&wc);
        ASSERT_TRUE(owner.Create(0, "TipOwnerTest", "", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 1024, 768, nullptr, 0));
        owner.tip = &tip;
        ASSERT_EQ(tip.Create(owner.Handle()), 1);
        toolId = tip.AddTool(pw::RECT{100, 100, 400, 300}, "A tip");
    }
    void TearDown() override { GetToolTipSwitches() = saved; }
    bool Visible() { return pw::IsWindowVisible(tip.Handle()); }
    pw::RECT TipRect() {
        pw::RECT r{};
        pw::GetWindowRect(tip.Handle(), &r);
        return r;
    }
    void MoveTo(int32_t x, int32_t y) {
        h.MouseMove(pw::POINT{x, y});
        h.Pump();
    }

    Harness h;
    ToolTipSwitches saved;
    Owner owner;
    CToolTip tip;
    int toolId = 0;
};

}  // namespace

TEST_F(ToolTipTest, MovesEvery500MsNeverShowItARestOf600MsShowsItBelowRightOfTheCursor) {
    EXPECT_EQ(toolId, 1);
    for (int i = 0; i < 8; ++i) {
        MoveTo(150 + i, 150);
        h.Advance(500);
        EXPECT_FALSE(Visible()) << i;
    }
    h.Advance(100);  // 600 ms since the last move
    ASSERT_TRUE(Visible());
    EXPECT_EQ(pw::GetWindowString(tip.Handle()), "A tip");
    const pw::RECT r = TipRect();
    EXPECT_EQ(r.left, 157 + 2);
    EXPECT_EQ(r.top, 150 + 18);
    EXPECT_GT(r.right - r.left, 10);
    // Its background is pale yellow.
    h.Paint();
    EXPECT_EQ(h.Pixel(tip.Handle(), 1, 1), kToolTipYellow);
    // Leaving the tool hides it at the next check.
    MoveTo(600, 600);
    EXPECT_FALSE(Visible());
}

TEST_F(ToolTipTest, PulledInAtTheRightEdgeAnd25PixelsAboveTheBottom) {
    tip.RemoveAllTools();
    EXPECT_EQ(tip.AddTool(pw::RECT{900, 650, 1024, 768}, "An edge tip with a long text"), 1);  // ids start again at 1
    MoveTo(1020, 760);
    h.Advance(600);
    ASSERT_TRUE(Visible());
    const pw::RECT r = TipRect();
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(r.bottom, 768 - 25);
}

TEST_F(ToolTipTest, AfterHideNothingShowsUntilTheToolWasLeft) {
    MoveTo(150, 150);
    h.Advance(600);
    ASSERT_TRUE(Visible());
    tip.Hide();
    EXPECT_FALSE(Visible());
    MoveTo(160, 160);
    h.Advance(2000);
    EXPECT_FALSE(Visible());
    // Out of the tool and back: it shows again after a rest.
    MoveTo(600, 600);
    MoveTo(170, 170);
    h.Advance(600);
    EXPECT_TRUE(Visible());
}

TEST_F(ToolTipTest, Flags2Bit400TurnsTipsOff) {
    MoveTo(150, 150);
    h.Advance(600);
    ASSERT_TRUE(Visible());
    g_flags2 = 0x400;
    MoveTo(151, 150);
    EXPECT_FALSE(Visible());
    h.Advance(5000);
    EXPECT_FALSE(Visible());
    tip.Show("direct", -1, -1);
    tip.Popup(-1, -1, "popup");
    EXPECT_FALSE(Visible());
}

TEST_F(ToolTipTest, MultiLineTextsSizeAndFirstLineOnly) {
    tip.Show("Header\nline two\nline three", 200, 200);
    ASSERT_TRUE(Visible());
    // Show sets first-line-only: one line high.
    EXPECT_TRUE(tip.Flags() & TTS_FIRST_LINE);
    EXPECT_FALSE(tip.Flags() & TTS_MULTI_LINE);
    const int32_t oneLine = TipRect().bottom - TipRect().top;
    tip.Hide();
    tip.SetStyle(0, TTS_FIRST_LINE);
    pw::SetWindowText(tip.Handle(), "Header\nline two\nline three");
    EXPECT_TRUE(tip.Flags() & TTS_MULTI_LINE);
    EXPECT_GT(TipRect().bottom - TipRect().top, oneLine);
    // A shorter text through Show on a visible tip keeps the larger size.
    tip.Popup(200, 200, "Header\nline two\nline three");
    const pw::RECT big = TipRect();
    h.Paint();
    if (const char* d = std::getenv("QOR_SCREENSHOT_DIR"); d && *d) {
        EXPECT_TRUE(h.SavePng(tip.Handle(), std::string(d) + "/tooltip-multiline.png", false));
    }
    tip.Show("x", -1, -1);
    EXPECT_EQ(TipRect().right - TipRect().left, big.right - big.left);
}

namespace {

class ColorButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = pw::CreateWindowEx(0, "Static", "", pw::WS_POPUP | pw::WS_VISIBLE, 50, 50, 400, 300, nullptr, 0);
        button = pw::CreateWindowEx(0, "Button", "Go", pw::WS_CHILD | pw::WS_VISIBLE | pw::WS_TABSTOP, 10, 10, 80, 30,
                                    dialog, 1001);
        line = pw::CreateWindowEx(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE, 10, 100, 200, 2, dialog, 1002);
        vline = pw::CreateWindowEx(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE, 250, 100, 2, 100, dialog, 1003);
    }
    // The bounding box of the caption's dark pixels.
    pw::RECT TextBox() {
        h.Paint();
        pw::RECT r{1000, 1000, -1, -1};
        const auto snap = h.Snapshot(button);
        for (int32_t y = 3; y < 27; ++y)
            for (int32_t x = 3; x < 77; ++x) {
                const pg::COLORREF c = snap.GetColor(x, y);
                if (pg::GetRValue(c) < 60 && pg::GetGValue(c) < 60 && pg::GetBValue(c) < 60) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x);
                    r.bottom = std::max(r.bottom, y);
                }
            }
        return r;
    }
    Harness h;
    pw::HWND dialog = nullptr, button = nullptr, line = nullptr, vline = nullptr;
};

}  // namespace

TEST_F(ColorButtonTest, PressedFocusedButtonDrawsAOnePixelSunkenBevelAndMovesTheCaption) {
    CColorButton b;
    const pg::COLORREF face = pg::RGB(200, 200, 100);
    ASSERT_EQ(b.Create(1001, dialog, face, 0, 0xA0A0A0, 2, 0, 0), 1);
    EXPECT_EQ(pw::GetWindowLongPtr(button, pw::GWL_STYLE) & pw::BS_TYPEMASK, static_cast<intptr_t>(pw::BS_OWNERDRAW));
    pw::SetFocus(button);
    const pw::RECT up = TextBox();
    // Raised two-pixel bevel: white outside top left, 223 inside it.
    EXPECT_EQ(h.Pixel(button, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(h.Pixel(button, 1, 1), pg::RGB(223, 223, 223));
    pw::SendMessage(button, pw::BM_SETSTATE, 1, 0);
    const pw::RECT down = TextBox();
    ASSERT_GE(up.right, up.left);
    EXPECT_EQ(down.left, up.left + 1);
    EXPECT_EQ(down.top, up.top + 1);
    // One-pixel sunken bevel: grey top left, white bottom right, the face inside.
    EXPECT_EQ(h.Pixel(button, 0, 0), 0x808080u);
    EXPECT_EQ(h.Pixel(button, 79, 29), 0xFFFFFFu);
    EXPECT_EQ(h.Pixel(button, 1, 1), face);
}

TEST_F(ColorButtonTest, LatchedBevel3EndsInNearBlackEdgesOnTheLatchedFace) {
    CColorButton b;
    ASSERT_EQ(b.Create(1001, dialog, pg::RGB(200, 200, 100), 0, 0xA0A0A0, 3, 0, 1), 1);
    b.latchedFaceColour = pg::RGB(90, 160, 220);
    pw::InvalidateRect(button, nullptr, true);
    h.Paint();
    // Sunken: dark (127) outside top left, light (255) outside bottom right.
    EXPECT_EQ(h.Pixel(button, 0, 0), pg::RGB(127, 127, 127));
    EXPECT_EQ(h.Pixel(button, 79, 29), 0xFFFFFFu);
    // The innermost ring's bottom and right edges are 0x010101.
    EXPECT_EQ(h.Pixel(button, 77, 15), 0x010101u);
    EXPECT_EQ(h.Pixel(button, 40, 27), 0x010101u);
    EXPECT_EQ(h.Pixel(button, 4, 4), pg::RGB(90, 160, 220));
    // Disabled: no caption in the text colour, an embossed one in white and grey.
    b.latched = 0;
    pw::EnableWindow(button, false);
    const pw::RECT box = TextBox();
    EXPECT_GT(box.left, box.right);  // no dark caption pixels
}

TEST_F(ColorButtonTest, FramesDrawSeparatorLines) {
    CColoredFrame f, g;
    ASSERT_EQ(f.Create(1002, dialog, 2), 1);
    ASSERT_EQ(g.Create(1003, dialog, 2 | 4 | 1), 1);  // 2 wins
    h.Paint();
    EXPECT_EQ(h.Pixel(line, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(h.Pixel(line, 199, 0), 0xFFFFFFu);
    EXPECT_EQ(h.Pixel(vline, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(h.Pixel(vline, 0, 99), 0xFFFFFFu);
}
