// The toolbar control, the hot-key control and docking, driven through the
// harness: commands, drop-down notifications, tooltips asked of the parent,
// fly-by prompts and timer, captured keys, dock rows on four sides and floating.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/ToolBar.h"

using namespace plat::win;
namespace gfx = plat::gfx;

namespace {

// Filled by ToolBarHostProc while messages arrive and read by the tests afterwards; the window
// procedure is a plain function, so it reaches this through g_host.
struct Host {
    // Command ids and notification codes share this list, so a match has to look at the message as
    // well as the number.
    std::vector<std::pair<UINT, int>> commands;  // (message, id or notification code)
    std::vector<int> menuSelects;
    std::string tip = "Tip";
};
// Null outside a running test, in which case the procedure records nothing and goes straight to
// the default handling.
Host* g_host = nullptr;

LRESULT ToolBarHostProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (g_host) {
        if (msg == WM_COMMAND) g_host->commands.emplace_back(msg, LOWORD(w));
        // A high word of 0xFFFF is how Windows reports that no item is selected any more; it is
        // kept as -1 so that it can't be taken for a command id.
        if (msg == WM_MENUSELECT) g_host->menuSelects.push_back(HIWORD(w) == 0xFFFF ? -1 : LOWORD(w));
        if (msg == WM_NOTIFY) {
            auto* hdr = reinterpret_cast<NMHDR*>(l);
            g_host->commands.emplace_back(msg, hdr->code);
            // The id is part of the text, so button 102 gets "Tip102" and a test can tell whose
            // tip is on the screen.
            if (hdr->code == TTN_GETDISPINFO) reinterpret_cast<NMTTDISPINFO*>(l)->text = g_host->tip + std::to_string(hdr->idFrom);
            // Returning 1 permits the insertion or removal; with 0 the customize dialog could not
            // change the bar.
            if (hdr->code == TBN_QUERYINSERT || hdr->code == TBN_QUERYDELETE) return 1;
            if (hdr->code == TBN_GETBUTTONINFO) {
                auto* nm = reinterpret_cast<NMTOOLBAR*>(l);
                // Answering 0 ends the parent's list. Items 0, 1 and 2 give commands 500, 501 and
                // 502, hence the three buttons the customize test expects.
                if (nm->iItem >= 3) return 0;
                nm->tbButton.idCommand = 500 + nm->iItem;
                nm->tbButton.iBitmap = nm->iItem;
                return 1;
            }
        }
        if (msg == WM_SIZE && (w != 0 || l != 0)) return DefWindowProc(h, msg, w, l);
    }
    return DefWindowProc(h, msg, w, l);
}

struct ToolBarTest : ::testing::Test {
    Harness h;
    Host host;
    HWND frame = nullptr;
    gfx::HBITMAP strip = nullptr;
    void SetUp() override {
        // Set before the window is created, because creation already sends messages to the
        // procedure.
        g_host = &host;
        WNDCLASS wc;
        wc.lpfnWndProc = &ToolBarHostProc;
        wc.lpszClassName = "TbHost";
        RegisterClass(&wc);
        frame = CreateWindowEx(0, "TbHost", "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr, 0);
        // Three images of 16 by 15 side by side; the buttons pick them by index 0 to 2.
        strip = gfx::CreateBitmap(16 * 3, 15, 1, 32, nullptr);
    }
    void TearDown() override {
        // Docking is dropped while the frame handle is still valid. The frame then takes its child
        // bars with it, and the strip they draw from goes last.
        ForgetDocking(frame);
        DestroyWindow(frame);
        gfx::DeleteObject(strip);
        g_host = nullptr;
    }
    // Builds the standard bar: index 0 is command 100, 1 a separator, 2 command 101 with a
    // drop-down arrow, 3 command 102. The tests address buttons by these indexes.
    HWND Bar(int id, uint32_t style = WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS) {
        HWND b = CreateWindowEx(0, TOOLBARCLASSNAME, "Bar", style, 0, 0, 10, 10, frame, id);
        SendMessage(b, TB_ADDBITMAP, 3, reinterpret_cast<LPARAM>(strip));
        TBBUTTON buttons[4];
        buttons[0].idCommand = 100, buttons[0].iBitmap = 0;
        buttons[1].fsStyle = BTNS_SEP;
        buttons[2].idCommand = 101, buttons[2].iBitmap = 1, buttons[2].fsStyle = BTNS_DROPDOWN;
        buttons[3].idCommand = 102, buttons[3].iBitmap = 2;
        SendMessage(b, TB_ADDBUTTONS, 4, reinterpret_cast<LPARAM>(buttons));
        // With this style the drop-down button has a face and a separate arrow, which answer a
        // click differently.
        SendMessage(b, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
        return b;
    }
    // A dx of zero or more counts from 4 pixels inside the left edge, a negative one from the
    // right edge: -4 on the drop-down button lands in its arrow. The height is the middle of the
    // button.
    POINT Item(HWND bar, int index, int dx = 0) {
        RECT r{};
        SendMessage(bar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        return h.At(bar, dx >= 0 ? r.left + 4 + dx : r.right + dx, (r.top + r.bottom) / 2);
    }
    int Count(UINT msg, int code) const {
        int n = 0;
        for (auto& c : host.commands) n += c.first == msg && c.second == code;
        return n;
    }
};

}  // namespace

TEST_F(ToolBarTest, ButtonsSeparatorsAndArrowsAreLaidOutInARow) {
    HWND b = Bar(1);
    RECT r[4];
    for (int i = 0; i < 4; ++i) SendMessage(b, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r[i]));
    EXPECT_EQ(r[0].right - r[0].left, 23);
    EXPECT_EQ(r[1].right - r[1].left, 8);
    // The arrow's 12 pixels come on top of the 23 of a plain button.
    EXPECT_EQ(r[2].right - r[2].left, 23 + 12);
    EXPECT_EQ(r[1].left, r[0].right);
    SIZE sz{};
    SendMessage(b, TB_GETSIZE, 0, reinterpret_cast<LPARAM>(&sz));
    // The sum is 93, with a margin of 2 pixels at both ends.
    EXPECT_EQ(sz.cx, 2 + 23 + 8 + 35 + 23 + 2);
    // The separator takes an index too, so the third command sits at 3.
    EXPECT_EQ(SendMessage(b, TB_COMMANDTOINDEX, 102, 0), 3);
    EXPECT_EQ(SendMessage(b, TB_BUTTONCOUNT, 0, 0), 4);
}

TEST_F(ToolBarTest, AClickCommandsTheParentAndTheArrowDropsDown) {
    HWND b = Bar(1);
    h.Click(Item(b, 0));
    // Lets queued messages be handled before anything is counted.
    h.Pump();
    EXPECT_EQ(Count(WM_COMMAND, 100), 1);
    // A press that leaves the button is no click.
    h.MouseDown(Item(b, 3));
    EXPECT_TRUE(SendMessage(b, TB_ISBUTTONPRESSED, 102, 0));
    // The release happens over button 0, which was not the one pressed. Neither button may send
    // its command; the final count of 100 covers the other half.
    h.MouseMove(Item(b, 0));
    h.MouseUp(Item(b, 0));
    h.Pump();
    EXPECT_EQ(Count(WM_COMMAND, 102), 0);
    // The button is 35 wide and the arrow its last 12, so 4 pixels from the right edge hits the
    // arrow: a notification and no command.
    h.Click(Item(b, 2, -4));  // on the arrow
    h.Pump();
    EXPECT_EQ(Count(WM_NOTIFY, TBN_DROPDOWN), 1);
    EXPECT_EQ(Count(WM_COMMAND, 101), 0);
    h.Click(Item(b, 2));  // on the face
    h.Pump();
    EXPECT_EQ(Count(WM_COMMAND, 101), 1);
    // A disabled button does nothing.
    SendMessage(b, TB_ENABLEBUTTON, 100, 0);
    h.Click(Item(b, 0));
    h.Pump();
    // Still the one command from the first click.
    EXPECT_EQ(Count(WM_COMMAND, 100), 1);
}

TEST_F(ToolBarTest, RestingOnAButtonShowsItsTooltipAndFlyByPrompt) {
    HWND b = Bar(1);
    h.MouseMove(Item(b, 3));
    // The prompt comes with the mouse move itself, before time advances or the queue is pumped.
    EXPECT_EQ(host.menuSelects, (std::vector<int>{102}));
    EXPECT_EQ(Count(WM_NOTIFY, TTN_GETDISPINFO), 1);
    // Long enough for the tip's delay to run out on the harness clock.
    h.Advance(600);
    // The tip window that shows carries the parent's text.
    bool shown = false;
    // The tip is a top-level window and not a child of the frame, so it is looked for among those,
    // by visibility and text.
    for (HWND w : GetTopLevelWindows())
        if (IsWindowVisible(w) && GetWindowString(w) == "Tip102") shown = true;
    EXPECT_TRUE(shown);
    // Leaving the bar restores the prompt.
    h.MouseMove(h.At(frame, 500, 300));
    h.Pump();
    EXPECT_EQ(host.menuSelects.back(), -1);
}

TEST_F(ToolBarTest, TheFlyByTimerTicksWhilePressedAndStopsAfterLeaving) {
    HWND b = Bar(1);
    // Recording starts here; without it Log would have no messages of the bar to return.
    h.Spy(b);
    h.MouseMove(Item(b, 0));
    h.MouseDown(Item(b, 0));
    h.Advance(1000);
    int ticks = 0;
    // Counts by timer id, so another timer of the bar would not disturb the number.
    for (const auto& r : h.Log(WM_TIMER)) ticks += r.wParam == kFlyByTimer;
    // Five ticks in 1000 fit a period of 200.
    EXPECT_EQ(ticks, 5);
    h.MouseUp(Item(b, 0));
    h.MouseMove(h.At(frame, 500, 300));
    h.Advance(1000);
    // The first stretch after leaving may still contain a last tick, so it is thrown away; the
    // second must be free of timer messages, whatever their id.
    h.ClearLog();
    h.Advance(1000);
    EXPECT_TRUE(h.Log(WM_TIMER).empty());
}

TEST_F(ToolBarTest, TheCustomizeDialogAsksTheParentAndEditsTheBar) {
    HWND b = Bar(1);
    int offered = -1;
    // The answer is set up beforehand because TB_CUSTOMIZE returns only once the dialog has
    // closed; the lambda runs while it is open.
    h.AnswerModalWith([&](HWND dlg) {
        offered = GetToolbarCustomizeOffered();
        SendDlgItemMessage(dlg, kCustAvailable, LB_SETCURSEL, 0, 0);
        // The selection in the current list is the insertion point: 500 goes in front of 100.
        SendDlgItemMessage(dlg, kCustCurrent, LB_SETCURSEL, 0, 0);
        SendMessage(dlg, WM_COMMAND, kCustAdd, 0);
        // After the insertion the bar reads 500, 100, separator, 101, 102, so index 4 is now 102,
        // which the next command removes.
        SendDlgItemMessage(dlg, kCustCurrent, LB_SETCURSEL, 4, 0);
        SendMessage(dlg, WM_COMMAND, kCustRemove, 0);
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    SendMessage(b, TB_CUSTOMIZE, 0, 0);
    EXPECT_EQ(offered, 3);
    EXPECT_EQ(Count(WM_NOTIFY, TBN_BEGINADJUST), 1);
    EXPECT_EQ(Count(WM_NOTIFY, TBN_ENDADJUST), 1);
    // One for the insertion and one for the removal.
    EXPECT_EQ(Count(WM_NOTIFY, TBN_TOOLBARCHANGE), 2);
    std::vector<int> ids;
    for (int i = 0; i < SendMessage(b, TB_BUTTONCOUNT, 0, 0); ++i) {
        TBBUTTON x;
        SendMessage(b, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&x));
        // Separators are written as 0 to show their place among the ids.
        ids.push_back((x.fsStyle & BTNS_SEP) ? 0 : x.idCommand);
    }
    EXPECT_EQ(ids, (std::vector<int>{500, 100, 0, 101}));
}

TEST_F(ToolBarTest, TheHotKeyFieldTakesTheKeyWithItsModifiers) {
    HWND hk = CreateWindowEx(0, HOTKEY_CLASS, "", WS_CHILD | WS_VISIBLE, 10, 10, 120, 20, frame, 7);
    SetFocus(hk);
    h.Key('L', Harness::kCtrl | Harness::kShift);
    // The key is in the low byte and the modifiers in the high one: 'L' is 0x4C and Ctrl with
    // Shift is 3, giving 0x034C.
    EXPECT_EQ(SendMessage(hk, HKM_GETHOTKEY, 0, 0), 'L' | ((HOTKEYF_CONTROL | HOTKEYF_SHIFT) << 8));
    EXPECT_EQ(GetWindowString(hk), "");
    h.Key(VK_F5);
    // A new key replaces the old one whole, with no modifiers left over.
    EXPECT_EQ(SendMessage(hk, HKM_GETHOTKEY, 0, 0), VK_F5);
    SendMessage(hk, HKM_SETHOTKEY, 0, 0);
    EXPECT_EQ(SendMessage(hk, HKM_GETHOTKEY, 0, 0), 0);
    EXPECT_EQ(HotKeyText('S', HOTKEYF_CONTROL), "Ctrl + S");
}

TEST_F(ToolBarTest, BarsDockInRowsOnFourSidesAndFloat) {
    HWND a = Bar(11), b = Bar(12), c = Bar(13), d = Bar(14), e = Bar(15);
    DockControlBar(frame, a, kDockTop);
    // Naming a as the neighbour puts b into the same line, so the top side loses the height of one
    // bar, not two.
    DockControlBar(frame, b, kDockTop, a);
    DockControlBar(frame, c, kDockBottom);
    DockControlBar(frame, d, kDockLeft);
    DockControlBar(frame, e, kDockRight);
    RECT client{};
    GetClientRect(frame, &client);
    const RECT left = RepositionBars(frame, client);
    SIZE sz{};
    SendMessage(a, TB_GETSIZE, 0, reinterpret_cast<LPARAM>(&sz));
    EXPECT_EQ(left.top, sz.cy);
    EXPECT_EQ(left.bottom, client.bottom - sz.cy);
    // The size has to be read again: a vertical bar takes its width from the sides, and e, having
    // the same buttons, takes the same on the right.
    SendMessage(d, TB_GETSIZE, 0, reinterpret_cast<LPARAM>(&sz));  // vertical now
    EXPECT_EQ(left.left, sz.cx);
    EXPECT_EQ(left.right, client.right - sz.cx);
    EXPECT_NE(GetWindowLongPtr(d, GWL_STYLE) & CCS_VERT, 0);
    RECT ra{}, rb{};
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    EXPECT_EQ(rb.left, ra.right);  // beside its neighbour
    EXPECT_EQ(rb.top, ra.top);
    // Floating: out of the rows, in a window of its own; a double click on its caption docks it again.
    FloatControlBar(frame, b, POINT{200, 150});
    EXPECT_TRUE(IsBarFloating(b));
    ASSERT_NE(BarFloatWindow(b), nullptr);
    EXPECT_EQ(GetParent(b), BarFloatWindow(b));
    // Only a is left in the top row.
    EXPECT_EQ(GetDockLayout(frame).rows[kDockTop].size(), 1u);
    h.Click(Item(b, 0));
    h.Pump();
    // The bar's parent is now the float window, yet the command must still reach the frame.
    EXPECT_EQ(Count(WM_COMMAND, 100), 1);  // still commands the frame
    SendMessage(BarFloatWindow(b), WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    EXPECT_FALSE(IsBarFloating(b));
    EXPECT_EQ(BarDockSide(b), kDockTop);
    // A hidden bar takes no room.
    ShowControlBar(frame, c, false);
    // Starts from the whole client area again, not from the earlier remainder; c was the only bar
    // at the bottom.
    EXPECT_EQ(RepositionBars(frame, client).bottom, client.bottom);
}

TEST_F(ToolBarTest, ARowTooLongForItsSideGoesOnInAFurtherLine) {
    HWND a = Bar(21), b = Bar(22), c = Bar(23);
    DockControlBar(frame, a, kDockBottom);
    DockControlBar(frame, b, kDockBottom, a);
    DockControlBar(frame, c, kDockBottom, b);
    SIZE sz{};
    SendMessage(a, TB_GETSIZE, 0, reinterpret_cast<LPARAM>(&sz));
    // Room for two bars side by side: the third starts a second line.
    const RECT area{0, 0, 2 * sz.cx + sz.cx / 2, 300};
    const RECT left = RepositionBars(frame, area);
    EXPECT_EQ(left.bottom, 300 - 2 * sz.cy);
    RECT ra{}, rc{};
    GetWindowRect(a, &ra);
    GetWindowRect(c, &rc);
    EXPECT_EQ(rc.left, ra.left);
    // The further line lies below the first one, at the outer edge, and begins at the same left
    // position.
    EXPECT_EQ(rc.top, ra.bottom);
}

TEST_F(ToolBarTest, DraggingTheGripperDocksAtAnEdgeOrFloats) {
    // Made by hand because it needs one more style bit than Bar gives, and a single button.
    HWND a = CreateWindowEx(0, TOOLBARCLASSNAME, "Grip", WS_CHILD | WS_VISIBLE | 0x00400000u, 0, 0, 10, 10, frame, 31);
    TBBUTTON one;
    one.idCommand = 100;
    SendMessage(a, TB_ADDBUTTONS, 1, reinterpret_cast<LPARAM>(&one));
    DockControlBar(frame, a, kDockTop);
    RECT c{};
    GetClientRect(frame, &c);
    RepositionBars(frame, c);
    // To the middle of the frame: it floats there.
    h.MouseDown(h.At(a, 3, 10));
    h.MouseMove(h.At(frame, 300, 200));
    h.MouseUp(h.At(frame, 300, 200));
    h.Pump();
    EXPECT_TRUE(IsBarFloating(a));
    // To the right edge: docked on the right, vertical.
    h.MouseDown(h.At(a, 3, 10));
    h.MouseUp(h.At(frame, c.right - 5, 200));
    h.Pump();
    EXPECT_FALSE(IsBarFloating(a));
    EXPECT_EQ(BarDockSide(a), kDockRight);
    EXPECT_NE(GetWindowLongPtr(a, GWL_STYLE) & CCS_VERT, 0);
    // Neither drag was taken for a click on the button.
    EXPECT_EQ(Count(WM_COMMAND, 100), 0);
}
