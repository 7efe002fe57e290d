// The main-window pieces: menu bar by keyboard and mouse, status panes, the
// multiple-document client (tiling, icons along the bottom, menu swap),
// command routing with update handlers, dropped files.
#include <gtest/gtest.h>

#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/WinInternal.h"

namespace pw = plat::win;
using namespace plat::win;

namespace {

// A frame that records commands; update handlers disable the ids in `disabled`.
class TestFrame : public CommandWindow {
public:
    std::vector<UINT> commands;
    std::vector<UINT> disabled;
    std::vector<std::string> drops;
    // Both questions arrive here. With the update code the frame is asked about an item's state,
    // and false means it has no opinion, which leaves the item enabled. With another code the
    // command is recorded as run, without looking at the disabled list, so keeping disabled
    // commands out is the base class's work.
    bool OnCmdMsg(UINT id, int code, CmdUI* ui) override {
        if (code == CN_UPDATE_COMMAND_UI) {
            if (std::find(disabled.begin(), disabled.end(), id) == disabled.end()) return false;
            ui->Enable(false);
            return true;
        }
        commands.push_back(id);
        return true;
    }
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
        if (msg == WM_DROPFILES) {
            auto d = reinterpret_cast<HDROP>(w);
            // The index 0xFFFFFFFF asks for the number of files instead of a name. Names are
            // stored in index order, which the drop test relies on.
            for (UINT i = 0; i < DragQueryFile(d, 0xFFFFFFFFu, nullptr, 0); ++i) drops.push_back(DragQueryFileString(d, i));
            // Releases the drop handle, so it has to come after the last name has been read.
            DragFinish(d);
            return 0;
        }
        return CommandWindow::WindowProc(msg, w, l);
    }
};

// Each call builds a separate menu that the caller must destroy; the two pop-ups belong to the bar
// they are attached to. The letter after each ampersand is the mnemonic, so Exit answers to X, not
// E.
HMENU MakeMenu() {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 101, "&Open");
    AppendMenu(file, MF_STRING, 102, "E&xit");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(file), "&File");
    HMENU win = CreatePopupMenu();
    AppendMenu(win, MF_STRING, 201, "&Tile");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(win), "&Window");
    return bar;
}

// Members are built in the order written, so the harness exists before the frame and before
// MakeMenu creates any menu, and it is destroyed after them.
struct FrameFixture : ::testing::Test {
    Harness h;
    TestFrame frame;
    HMENU menu = MakeMenu();
    void SetUp() override {
        WNDCLASS wc;
        wc.lpfnWndProc = &DefWindowProc;
        wc.lpszClassName = "TestFrameClass";
        RegisterClass(&wc);
        ASSERT_TRUE(frame.Create(0, "TestFrameClass", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 600, 400, nullptr, 0));
        SetMenu(frame.Handle(), menu);
        // Lets messages left over from creating the window and setting the menu be handled before
        // a test starts to send input.
        h.Pump();
    }
    void TearDown() override {
        DestroyWindow(frame.Handle());
        DestroyMenu(menu);
    }
};

}  // namespace

TEST_F(FrameFixture, AltThenMnemonicsChooseACommand) {
    // Alt alone, then F opens File, then x chooses Exit.
    bool tracked = false;
    // Queued before the keys, because the open menu runs its own loop and takes its input from
    // this answer. The tracked window can be checked only in here: it exists while the pop-up is
    // open.
    h.AnswerModalWith([&](HWND) {
        tracked = GetTrackedMenuWindow() != nullptr;
        h.Key('X');
    });
    h.Key(VK_MENU);
    h.Key('F');
    h.Pump();
    EXPECT_TRUE(tracked);
    EXPECT_EQ(frame.commands, std::vector<UINT>{102});
    // Alt+W, then t.
    h.AnswerModalKey('T');
    h.Key('W', Harness::kAlt);
    h.Pump();
    // The list is not cleared between the two halves, so Exit from the first is still in front of
    // Tile.
    EXPECT_EQ(frame.commands, (std::vector<UINT>{102, 201}));
}

TEST_F(FrameFixture, ClickOnTheBarOpensThePopupAndDisabledItemsStayShut) {
    // Must be set before the click, since the update handler is asked while the pop-up opens.
    frame.disabled = {101};
    RECT r{};
    ASSERT_TRUE(GetMenuBarItemRect(frame.Handle(), 0, &r));
    UINT open = 0, exit = 0;
    h.AnswerModalWith([&](HWND) {
        // Item states are read while the pop-up is open, after the handlers have run and before
        // Escape closes it without a command.
        open = GetMenuState(menu, 101, MF_BYCOMMAND), exit = GetMenuState(menu, 102, MF_BYCOMMAND);
        h.Key(VK_ESCAPE);
    });
    h.Click(h.At(GetMenuBarWindow(frame.Handle()), r.left + 3, r.top + 3));
    h.Pump();
    EXPECT_TRUE(open & MF_GRAYED);  // the update handler ran as the pop-up opened
    EXPECT_FALSE(exit & MF_GRAYED);
    EXPECT_TRUE(frame.commands.empty());
    // A command its update handler disables is dropped, also from an accelerator.
    SendMessage(frame.Handle(), WM_COMMAND, 101, 0);
    SendMessage(frame.Handle(), WM_COMMAND, 201, 0);
    // Command 101 was sent directly to the frame, with no menu involved, and is missing here.
    // OnCmdMsg would have recorded it, so it was stopped by the update query made before the
    // command runs.
    EXPECT_EQ(frame.commands, std::vector<UINT>{201});
}

TEST_F(FrameFixture, StatusBarPanes) {
    HWND sb = CreateWindowEx(0, STATUSCLASSNAME, "", WS_CHILD | WS_VISIBLE, 0, 380, 600, StatusBarHeight(), frame.Handle(), 1);
    // Each number is the right edge of a pane, measured from the left of the bar; -1 stretches the
    // last pane to the end of the bar.
    const int32_t edges[3] = {300, 450, -1};
    SendMessage(sb, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
    SendMessage(sb, SB_SETTEXT, 1, reinterpret_cast<LPARAM>("pane one"));
    EXPECT_EQ(GetStatusText(sb, 1), "pane one");
    EXPECT_EQ(GetStatusText(sb, 0), "");
    RECT r{};
    ASSERT_TRUE(SendMessage(sb, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&r)));
    RECT c{};
    GetClientRect(sb, &c);
    // Pane 2 begins 2 pixels after the edge of pane 1: 450 + 2 = 452.
    EXPECT_EQ(r.left, 452);
    EXPECT_EQ(r.right, c.right);
    // Three parts are numbered 0 to 2, so setting text for part 3 fails and returns 0.
    EXPECT_EQ(SendMessage(sb, SB_SETTEXT, 3, reinterpret_cast<LPARAM>("no pane")), 0);
}

TEST_F(FrameFixture, ClientTilesIconsFollowTheBottomAndMenusSwap) {
    HWND client = CreateWindowEx(0, MDICLIENT_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 20, 600, 300, frame.Handle(), 2);
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "TestChild";
    RegisterClass(&wc);
    MDICREATESTRUCT cs;
    cs.szClass = "TestChild";
    std::vector<HWND> kids;
    for (const char* t : {"a", "b", "c"}) {
        cs.szTitle = t;
        kids.push_back(reinterpret_cast<HWND>(SendMessage(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&cs))));
        ASSERT_NE(kids.back(), nullptr);
        EXPECT_EQ(GetParent(kids.back()), client);
    }
    // Each new child becomes the active one, so the last created is active.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), kids[2]);
    // One minimised: an icon at the bottom left; the other two share the rest, one below the other.
    ASSERT_TRUE(MdiMinimize(kids[0]));
    // Horizontal tiling stacks full-width windows. The minimised child takes no tile but keeps its
    // strip at the bottom, and the tiles share the height above it.
    SendMessage(client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
    RECT c{}, r{};
    GetClientRect(client, &c);
    // Window rectangles come in screen coordinates. Both corners are mapped into the client so
    // they can be compared with its own rectangle, whose top left is 0, 0.
    auto rectIn = [&](HWND k) {
        RECT w{};
        GetWindowRect(k, &w);
        POINT p[2] = {{w.left, w.top}, {w.right, w.bottom}};
        MapWindowPoints(nullptr, client, p, 2);
        return RECT{p[0].x, p[0].y, p[1].x, p[1].y};
    };
    r = rectIn(kids[0]);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, c.bottom);
    EXPECT_EQ(r.right - r.left, kMdiIconWidth);
    const RECT b = rectIn(kids[1]), d = rectIn(kids[2]);
    // The chain of edges proves there is no gap or overlap: the first tile starts at the top, the
    // second starts where it ends, and the second ends at the top of the icon.
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.bottom, d.top);
    EXPECT_EQ(d.bottom, r.top);
    EXPECT_EQ(b.right - b.left, c.right);
    // The client grows: the icon follows its bottom.
    MoveWindow(client, 0, 20, 600, 340, true);
    EXPECT_EQ(rectIn(kids[0]).bottom, 340);
    // Restoring gives the old place back.
    ASSERT_TRUE(MdiRestore(kids[0]));
    EXPECT_FALSE(MdiIsMinimized(kids[0]));
    // The frame's menu swaps.
    HMENU other = MakeMenu();
    // The message returns the menu the frame had before, which here is the fixture's.
    EXPECT_EQ(reinterpret_cast<HMENU>(SendMessage(client, WM_MDISETMENU, reinterpret_cast<WPARAM>(other), 0)), menu);
    EXPECT_EQ(GetMenu(frame.Handle()), other);
    // The fixture's menu goes back on the frame before the other one is destroyed, so the frame
    // does not hold a dead handle.
    SetMenu(frame.Handle(), menu);
    DestroyMenu(other);
}

// The client keeps how many children and icons it has; the counts equal a walk of its
// children through creating, minimising, moving to another parent and destroying.
TEST_F(FrameFixture, ClientKeepsItsCountOfChildrenAndIcons) {
    HWND client = CreateWindowEx(0, MDICLIENT_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 20, 600, 300, frame.Handle(), 2);
    HWND other = CreateWindowEx(0, MDICLIENT_CLASS, "", WS_CHILD, 0, 20, 600, 300, frame.Handle(), 3);
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "TestChild";
    RegisterClass(&wc);
    // An independent recount from window properties: a child is a document when it carries the
    // sequence property, and an icon when it also carries the minimised one. Other children are
    // passed over.
    auto walk = [](HWND c, size_t* icons) {
        size_t all = 0;
        *icons = 0;
        for (HWND k : GetChildren(c)) {
            if (!GetProp(k, "QorMdiSeq")) continue;
            ++all;
            if (GetProp(k, "QorMdiMinimized")) ++*icons;
        }
        return all;
    };
    // Compares the kept counts with the recount for both clients, since moving a child has to
    // change two sets of counts. The step name tells which stage failed.
    auto same = [&](const char* step) {
        for (HWND c : {client, other}) {
            size_t kept = 0, walked = 0;
            EXPECT_EQ(detail::CountMdiChildren(c, &kept), walk(c, &walked)) << step;
            EXPECT_EQ(kept, walked) << step;
        }
    };
    MDICREATESTRUCT cs;
    cs.szClass = "TestChild";
    cs.szTitle = "k";
    std::vector<HWND> kids;
    for (int i = 0; i < 5; ++i) kids.push_back(reinterpret_cast<HWND>(SendMessage(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&cs))));
    cs.style = WS_MINIMIZE;
    // The sixth child is created already minimised, so the icon count must also grow at creation
    // and not just through MdiMinimize.
    kids.push_back(reinterpret_cast<HWND>(SendMessage(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&cs))));
    // Created directly and not through WM_MDICREATE, so it gets no document mark: the client has
    // seven children here but counts 6.
    CreateWindowEx(0, "TestChild", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, client, 9);  // not a document
    size_t icons = 0;
    EXPECT_EQ(detail::CountMdiChildren(client, &icons), 6u);
    EXPECT_EQ(icons, 1u);
    same("created");
    // Two children become icons and the one born minimised is restored, so the icon count goes
    // from 1 to 2.
    MdiMinimize(kids[1]), MdiMinimize(kids[2]);
    MdiRestore(kids[5]);
    same("minimised and restored");
    // Setting the property by hand has to change the count as well, which takes the icons from 2
    // to 3; removing it under yet another spelling brings them back to 2.
    SetProp(kids[4], "qormdiminimized", 1);  // names are compared without case
    same("marked by hand");
    RemoveProp(kids[4], "QORMDIMINIMIZED");
    // This child is minimised and the next one is not. The client falls from 6 children with 2
    // icons to 4 with 1, and the other rises to 2 with 1.
    SetParent(kids[2], other);
    SetParent(kids[3], other);
    same("moved");
    // Children go by two routes, the client's message and a plain DestroyWindow, and both must
    // lower the counts.
    SendMessage(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(kids[1]), 0);
    DestroyWindow(kids[0]);
    DestroyWindow(kids[3]);
    same("destroyed");
    // The list is requested once, before the first child is closed.
    for (HWND k : MdiChildren(client)) SendMessage(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(k), 0);
    same("all closed");
    EXPECT_EQ(detail::CountMdiChildren(client, &icons), 0u);
    // What remains is kids[2], which was moved here while minimised, so it counts as one child and
    // one icon.
    EXPECT_EQ(detail::CountMdiChildren(other, &icons), 1u);
    EXPECT_EQ(icons, 1u);
    DestroyWindow(other);
    DestroyWindow(client);
}

TEST_F(FrameFixture, DroppedFilesArriveInOrderAtAnAcceptingWindow) {
    // A window that has not asked for drops refuses them, and nothing from this attempt shows up
    // in the final list.
    EXPECT_FALSE(DropFiles(frame.Handle(), {"/x/a.wav"}, h.Centre(frame.Handle())));
    DragAcceptFiles(frame.Handle(), true);
    // No window is named this time, so the target is found from the point, the middle of the
    // frame.
    ASSERT_TRUE(DropFiles(nullptr, {"/x/a.wav", "/x/b.vip", "/x/c.edl"}, h.Centre(frame.Handle())));
    // The drop reaches the window procedure when messages are pumped, so drops must not be checked
    // before this.
    h.Pump();
    EXPECT_EQ(frame.drops, (std::vector<std::string>{"/x/a.wav", "/x/b.vip", "/x/c.edl"}));
}
