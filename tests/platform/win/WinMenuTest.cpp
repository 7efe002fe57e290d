// Menus tracked at a point with scripted mouse and keyboard answers, owner-drawn
// items, the menu model's check and enable states, and accelerator tables.
#include <gtest/gtest.h>

#include "TrackedMenuSupport.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"

using namespace plat::win;

namespace {

struct OwnerLog {
    std::vector<UINT> messages;
    std::vector<uintptr_t> measured, drawn;
    std::vector<WPARAM> commands;
};
// The window procedure is a plain function without access to the fixture, so it finds the current
// log through this pointer. While it is null, messages are just passed on.
OwnerLog* g_owner = nullptr;

LRESULT OwnerProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (g_owner) {
        g_owner->messages.push_back(msg);
        // The menu asks the owner for the size of an owner-drawn item. Width and height must be
        // filled in before returning 1, which says the message was handled.
        if (msg == WM_MEASUREITEM) {
            auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
            g_owner->measured.push_back(mi->itemData);
            mi->itemWidth = 60;
            mi->itemHeight = 24;
            return 1;
        }
        if (msg == WM_DRAWITEM) {
            g_owner->drawn.push_back(reinterpret_cast<DRAWITEMSTRUCT*>(l)->itemData);
            return 1;
        }
        // The command is logged and still goes on to DefWindowProc, unlike the two messages above.
        if (msg == WM_COMMAND) g_owner->commands.push_back(w);
    }
    return DefWindowProc(h, msg, w, l);
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the window is created, because creation already sends messages to OwnerProc.
        g_owner = &log;
        WNDCLASS wc;
        wc.lpfnWndProc = &OwnerProc;
        wc.lpszClassName = "MenuOwner";
        RegisterClass(&wc);
        owner = CreateWindowEx(0, "MenuOwner", "Owner", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, 0);
        // Tests refer to items by position, and the separator counts: 0 is Open, 1 the separator,
        // 2 the grayed Save, 3 the Recent pop-up and 4 Loop. Inserting an item shifts those
        // numbers in the tests below.
        menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, 100, "&Open\tCtrl+O");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_STRING | MF_GRAYED, 101, "&Save");
        HMENU recent = CreatePopupMenu();
        AppendMenu(recent, MF_STRING, 200, "First");
        AppendMenu(recent, MF_STRING, 201, "Second");
        AppendMenu(menu, MF_POPUP, reinterpret_cast<uintptr_t>(recent), "&Recent");
        AppendMenu(menu, MF_STRING | MF_CHECKED, 102, "&Loop");
    }
    void TearDown() override {
        DestroyMenu(menu);
        // The log is destroyed before the harness, as members go in reverse order. Clearing the
        // pointer keeps a late message to the owner from writing into it.
        g_owner = nullptr;
    }
    // Returns once the menu has closed, so the answers have to be queued first. With the default
    // flag the result is the chosen command id, or 0 when nothing was chosen.
    int Track(UINT flags = TPM_RETURNCMD) { return TrackPopupMenu(menu, flags, 150, 150, owner); }
    void ClickItemLater(int position) {
        // The position is captured by value because the answer runs later, after ClickItemLater
        // has returned.
        harness.AnswerModalWith([position](HWND) {
            qortest::PickTrackedMenuItem(position);
        });
    }
    Harness harness;
    OwnerLog log;
    HWND owner = nullptr;
    HMENU menu = nullptr;
};

}  // namespace

TEST_F(MenuTest, KeyboardNavigationSkipsSeparatorsAndRefusesGrayedItems) {
    // Nothing is highlighted when the menu opens, so the first Down lands on item 0.
    harness.AnswerModalKey(VK_DOWN);
    harness.AnswerModalKey(VK_RETURN);
    EXPECT_EQ(Track(), 100);
    harness.AnswerModalKey(VK_DOWN);
    harness.AnswerModalKey(VK_DOWN);    // past the separator to the grayed item
    harness.AnswerModalKey(VK_RETURN);  // refused
    // Enter on a grayed item leaves the menu open, so it needs this further key to end; the result
    // is then 0.
    harness.AnswerModalKey(VK_ESCAPE);
    EXPECT_EQ(Track(), 0);
    EXPECT_EQ(harness.UnansweredModals(), 0);
    // The mnemonic opens the pop-up with its first item; Enter takes it.
    harness.AnswerModalKey('R');
    // Moves from First (200) to Second (201) inside the pop-up.
    harness.AnswerModalKey(VK_DOWN);
    harness.AnswerModalKey(VK_RETURN);
    EXPECT_EQ(Track(), 201);
    EXPECT_EQ(GetTrackedMenuWindow(), nullptr);
}

TEST_F(MenuTest, MouseChoosesAndNotifiesTheOwner) {
    ClickItemLater(4);  // "&Loop"
    EXPECT_EQ(Track(), 102);
    EXPECT_NE(std::find(log.messages.begin(), log.messages.end(), WM_INITMENUPOPUP), log.messages.end());
    EXPECT_NE(std::find(log.messages.begin(), log.messages.end(), WM_MENUSELECT), log.messages.end());
    // Without TPM_RETURNCMD the command is posted to the owner.
    ClickItemLater(0);
    // Without the flag the return value just reports success, so it is 1 and not the command id
    // 100.
    EXPECT_EQ(Track(0), 1);
    EXPECT_TRUE(log.commands.empty());
    // The posted command waits in the queue, which is why the log is empty before this call and
    // holds one entry after it.
    harness.Pump();
    ASSERT_EQ(log.commands.size(), 1u);
    EXPECT_EQ(LOWORD(log.commands[0]), 100);
    // A press outside every menu window closes it with nothing chosen.
    harness.AnswerModalWith([](HWND) {
        // The owner covers 100 to 500 across and 100 to 400 down, and the menu opens at 150, 150,
        // so this point lies far from both.
        input::MouseMove(POINT{900, 700});
        input::MouseButton(POINT{900, 700}, 0, true);
        input::MouseButton(POINT{900, 700}, 0, false);
    });
    EXPECT_EQ(Track(), 0);
}

TEST_F(MenuTest, AHighlightedItemOpensAsTheCurrentOneAndIsDrawnSelected) {
    EXPECT_FALSE(HiliteMenuItem(owner, menu, 999, MF_BYCOMMAND | MF_HILITE));
    ASSERT_TRUE(HiliteMenuItem(owner, menu, 102, MF_BYCOMMAND | MF_HILITE));
    EXPECT_TRUE(GetMenuState(menu, 102, MF_BYCOMMAND) & MF_HILITE);
    // Drawn in the highlight colour from the start, and Enter takes it.
    COLORREF loop = 0, open = 0;
    // Looks at the menu without choosing anything, so it stays open and the Enter queued next goes
    // to the same menu.
    harness.AnswerModalWith([&](HWND) {
        HWND w = GetTrackedMenuWindow();
        RECT r4{}, r0{}, wr{};
        ASSERT_TRUE(GetTrackedMenuItemRect(4, &r4));
        ASSERT_TRUE(GetTrackedMenuItemRect(0, &r0));
        GetWindowRect(w, &wr);
        harness.Paint();
        // One point per item, 2 pixels in from the left edge and halfway down. Item rectangles are
        // in screen coordinates, so the points are converted before the pixels are read.
        POINT p4{r4.left + 2, (r4.top + r4.bottom) / 2}, p0{r0.left + 2, (r0.top + r0.bottom) / 2};
        ScreenToClient(w, &p4);
        ScreenToClient(w, &p0);
        loop = harness.Pixel(w, p4.x, p4.y);
        open = harness.Pixel(w, p0.x, p0.y);
    });
    harness.AnswerModalKey(VK_RETURN);
    EXPECT_EQ(Track(), 102);
    EXPECT_EQ(loop, plat::gfx::GetSysColor(plat::gfx::COLOR_HIGHLIGHT));
    EXPECT_NE(open, loop);
    // Down moves on from it (wrapping to the first item).
    harness.AnswerModalKey(VK_DOWN);
    harness.AnswerModalKey(VK_RETURN);
    EXPECT_EQ(Track(), 100);
    // Highlighting another item of the open menu moves the current one there.
    harness.AnswerModalWith([&](HWND) { HiliteMenuItem(owner, menu, 0, MF_BYPOSITION | MF_HILITE); });
    harness.AnswerModalKey(VK_RETURN);
    EXPECT_EQ(Track(), 100);
    // Without a highlight Enter chooses nothing.
    HiliteMenuItem(owner, menu, 102, MF_BYCOMMAND | MF_UNHILITE);
    // Open was highlighted by the step above, so both marks have to go before the menu opens with
    // no current item.
    HiliteMenuItem(owner, menu, 100, MF_BYCOMMAND | MF_UNHILITE);
    EXPECT_FALSE(GetMenuState(menu, 102, MF_BYCOMMAND) & MF_HILITE);
    harness.AnswerModalKey(VK_RETURN);
    EXPECT_EQ(Track(), 0);
}

TEST_F(MenuTest, OwnerDrawnItemsAreMeasuredAndDrawnByTheOwner) {
    HMENU m = CreatePopupMenu();
    // For an owner-drawn item the last argument is a value for the owner and not text. The 77 is
    // expected back in both the measure and the draw message.
    AppendMenu(m, MF_OWNERDRAW, 300, reinterpret_cast<const char*>(static_cast<uintptr_t>(77)));
    AppendMenu(m, MF_STRING, 301, "Plain");
    harness.AnswerModalKey(VK_DOWN);
    harness.AnswerModalKey(VK_RETURN);
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 10, 10, owner), 300);
    // A single entry shows that the owner was asked once and that the plain item was not measured
    // through it.
    EXPECT_EQ(log.measured, (std::vector<uintptr_t>{77}));
    EXPECT_FALSE(log.drawn.empty());
    EXPECT_EQ(log.drawn[0], 77u);
    DestroyMenu(m);
}

TEST_F(MenuTest, ModelStatesAndCommandLookup) {
    // The check and enable calls return the state before the change, so clearing a checked item
    // gives MF_CHECKED. An unknown id gives -1.
    EXPECT_EQ(CheckMenuItem(menu, 102, MF_UNCHECKED), static_cast<int>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(menu, 102, MF_BYCOMMAND) & MF_CHECKED, 0u);
    EXPECT_EQ(EnableMenuItem(menu, 101, MF_ENABLED), static_cast<int>(MF_GRAYED));
    EXPECT_EQ(CheckMenuItem(menu, 999, MF_CHECKED), -1);
    HMENU holder = nullptr;
    int pos = -1;
    // The search goes down into pop-ups: 201 is found in Recent, at position 1 of that pop-up and
    // not of the outer menu.
    ASSERT_TRUE(FindMenuCommand(menu, 201, &holder, &pos));
    EXPECT_EQ(holder, GetSubMenu(menu, 3));
    EXPECT_EQ(pos, 1);
    // An item that opens a pop-up has no command id, which is reported as -1.
    EXPECT_EQ(GetMenuItemID(menu, 3), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuString(menu, 0, MF_BYPOSITION), "&Open\tCtrl+O");
    // Deleting the item takes its pop-up along, so five items become four and command 201 can no
    // longer be found.
    EXPECT_TRUE(DeleteMenu(menu, 3, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_FALSE(FindMenuCommand(menu, 201, &holder, &pos));
}

TEST_F(MenuTest, AcceleratorsTurnKeysIntoCommands) {
    ACCEL a[3];
    ASSERT_TRUE(ParseAccelerator("Ctrl+Shift+Z", &a[0]));
    ASSERT_TRUE(ParseAccelerator("F5", &a[1]));
    ASSERT_TRUE(ParseAccelerator("Del", &a[2]));
    EXPECT_FALSE(ParseAccelerator("Ctrl+Banana", nullptr));
    EXPECT_EQ(FormatAccelerator(a[0]), "Ctrl+Shift+Z");
    // The parser supplies the key and its modifiers; the command ids are filled in here, before
    // the table is made from the array.
    a[0].cmd = 500;
    a[1].cmd = 501;
    a[2].cmd = 502;
    HACCEL table = CreateAcceleratorTable(a, 3);
    // Runs before a message is dispatched. A key that matches the table is consumed after its
    // command has gone to the owner, and other messages carry on as usual.
    int hook = AddPreTranslateHook([&](MSG* m) {
        return TranslateAccelerator(owner, table, m) ? PreTranslate::Consumed : PreTranslate::Continue;
    });
    SetFocus(owner);
    harness.Key('Z', Harness::kCtrl);  // without Shift: no match
    harness.Key('Z', Harness::kCtrl | Harness::kShift);
    harness.Key(VK_F5);
    harness.Key(VK_F5, Harness::kCtrl);  // extra modifier: no match
    harness.Key(VK_DELETE);
    std::vector<int> ids;
    for (WPARAM w : log.commands) ids.push_back(LOWORD(w));
    // Three commands from five key presses: modifiers must match exactly, so one missing and one
    // extra each prevent a match.
    EXPECT_EQ(ids, (std::vector<int>{500, 501, 502}));
    // The hook refers to the local table by reference, so it is removed before the table is
    // destroyed and the test returns.
    RemovePreTranslateHook(hook);
    DestroyAcceleratorTable(table);
}
