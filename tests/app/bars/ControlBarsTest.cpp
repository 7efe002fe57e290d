// The main window's toolbars, workspaces, keyboard shortcuts and menu configuration,
// driven through the running application (headless): the docked bars, stored
// layouts per workspace, the customize dialog, auto-repeat, tooltips, the workspace
// combo box, the shortcut editor (dialog 241) and restarts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/shell/AppShell.h"
#include "app/bars/ControlBars.h"
#include "app/shell/MainFrame.h"
#include "app/bars/MenuConfig.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "app/bars/Shortcuts.h"
#include "app/bars/Workspaces.h"
#include "edit/objects/ObjectModes.h"
#include "engine/base/AppServices.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/ToolBar.h"

using namespace plat::win;

namespace {

// Runs the application against a toolbar file in the test's scratch directory. A test writes that
// file first, then calls Start, because the workspaces and layouts are read during InitInstance.
// Exit stores them again, after which TbValue shows what was written. `dir`, `h` and `options`
// come from the base fixture.
struct BarsFixture : AppInstanceFixture {
    // The workspace hooks are process-wide, so a lambda a test installs would outlive it and
    // answer for the next test. Assigning a default-constructed WorkspaceHooks takes them all out
    // again.
    void TearDown() override {
        AppInstanceFixture::TearDown();
        GetWorkspaceHooks() = WorkspaceHooks{};
    }
    std::string TbFile() const { return dir.File("Qor8_E_TB.ini"); }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before Start reads it. Binary mode keeps the line ends exactly as the test
    // spells them.
    void WriteTb(const std::string& text) const {
        std::ofstream(TbFile(), std::ios::binary) << text;
    }
    std::string TbValue(const char* section, const char* key) const {
        std::string out;
        plat::os::GetPrivateProfileString(section, key, "<none>", out, 4096, TbFile());
        return out;
    }
    HWND Frame() const { return GetMainFrame()->Handle(); }
    // An ASSERT leaves only the function it stands in: if InitInstance fails, Start returns early,
    // but the calling test goes on running.
    void Start() {
        ASSERT_TRUE(InitInstance(options));
        h.Pump();
    }
    // File > Exit and the next start.
    void Exit() {
        // Posted and not sent: the command has to be waiting in the queue when RunMainLoop starts,
        // so that the loop itself picks it up and ends. ExitInstance follows once the loop has
        // returned.
        PostMessage(Frame(), WM_COMMAND, 57665, 0);
        RunMainLoop();
        ExitInstance();
    }
    // Window handles and frame pointers taken before this call belong to the closed window. Tests
    // must fetch Frame(), GetControlBar() and the menus again afterwards.
    void Restart() {
        Exit();
        Start();
    }
    // Aims 6 pixels left of the middle, half the 12-pixel drop-down arrow, so that a click lands
    // on the button and not on its arrow. A drop-down button is 26 + 12 = 38 wide: 19 - 6 = 13 is
    // the middle of its 26-pixel part. On a plain 26-pixel button the point is 7 pixels from the
    // left edge, still inside. The command must be on the bar.
    POINT ButtonCentre(int barId, int command) {
        HWND bar = GetControlBar(barId);
        const int i = static_cast<int>(SendMessage(bar, TB_COMMANDTOINDEX, static_cast<WPARAM>(command), 0));
        RECT r{};
        SendMessage(bar, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        return h.At(bar, (r.left + r.right) / 2 - 6, (r.top + r.bottom) / 2);
    }
    // TB_GETBUTTON takes a position, not a command id, so the id is turned into an index first.
    // The result is a copy: changing it does not change the bar.
    TBBUTTON Button(int barId, int command) {
        HWND bar = GetControlBar(barId);
        TBBUTTON b;
        const int i = static_cast<int>(SendMessage(bar, TB_COMMANDTOINDEX, static_cast<WPARAM>(command), 0));
        SendMessage(bar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
        return b;
    }
};

// The number in a section name is the entry's place in the list, not its id: [Workspace1] holds id
// 5 and [Workspace2] id 3. The ids are deliberately out of order. In the flags, 1 marks a wave
// workspace and 8 a VIP one, so 13 has both.
const std::string kThreeWorkspaces =
    "[WorkspaceSetup]\nCount=3\nActiveWorkspaceID=3\nLastVIPWorkspaceID=3\nLastWaveWorkspaceID=5\n"
    "[Workspace0]\nName=Power User\nWorkspaceID=0\nFlags=13\n"
    "[Workspace1]\nName=Wave\nWorkspaceID=5\nFlags=1\n"
    "[Workspace2]\nName=Mixing\nWorkspaceID=3\nFlags=8\n";

}  // namespace

TEST_F(BarsFixture, TheMainWindowDocksTheSevenBarsInTheirOrder) {
    Start();
    HWND f = Frame();
    const DockLayout lay = GetDockLayout(f);
    // Turns a dock row into its control ids, so that one comparison checks which bars are in the
    // row as well as their order from first to last.
    auto ids = [](const std::vector<HWND>& row) {
        std::vector<int> v;
        for (HWND b : row) v.push_back(GetDlgCtrlID(b));
        return v;
    };
    // Asserted and not just expected, since the next lines index into the rows.
    ASSERT_EQ(lay.rows[kDockTop].size(), 2u);
    EXPECT_EQ(ids(lay.rows[kDockTop][0]), (std::vector<int>{59392}));
    EXPECT_EQ(ids(lay.rows[kDockTop][1]), (std::vector<int>{19399, 19397}));
    ASSERT_EQ(lay.rows[kDockBottom].size(), 2u);
    EXPECT_EQ(ids(lay.rows[kDockBottom][0]), (std::vector<int>{59394, 59395, 19394}));
    EXPECT_EQ(ids(lay.rows[kDockBottom][1]), (std::vector<int>{19398}));
    // The range bar starts hidden; the others are shown with their titles.
    EXPECT_FALSE(IsWindowVisible(GetControlBar(19398)));
    EXPECT_TRUE(IsWindowVisible(GetControlBar(59392)));
    EXPECT_EQ(GetWindowString(GetControlBar(59392)), "Tools");
    EXPECT_EQ(GetWindowString(GetControlBar(59395)), "Buttonbar");
    // The workspace bar's combo box lists "Power User"; the button bar's five buttons.
    HWND combo = WorkspaceCombo();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(GetWindowString(combo), "Power User");
    // These five are found with GetDlgItem, so they are child windows of the bar whose control ids
    // are the command ids, unlike the items of a toolbar.
    for (int id : {32973, 33275, 33158, 33271, 34417}) EXPECT_NE(GetDlgItem(GetControlBar(59395), id), nullptr) << id;
    EXPECT_EQ(GetWindowString(GetDlgItem(GetControlBar(59395), 34417)), "Manager");
    // The client area lies between the bars.
    RECT client{}, top{}, bottom{};
    GetWindowRect(GetMainFrameClient(), &client);
    GetWindowRect(GetControlBar(19399), &top);
    GetWindowRect(GetControlBar(59394), &bottom);
    // The second bottom row holds just the hidden range bar, so the first one, with 59394, is what
    // bounds the client area from below.
    EXPECT_GE(client.top, top.bottom);
    EXPECT_LE(client.bottom, bottom.top);
    // The default style: the common controls answer 600.
    EXPECT_EQ(GetComCtlVersion(), 600);
    // Bit 8 of Flags2 selects the new toolbar style. With Flags2=0 the same start gives plain bars
    // that ignore stored layouts.
    EXPECT_EQ(GetQor4App().GetProfileInt("Factors", "Flags2", -1) & 8, 8);
}

TEST_F(BarsFixture, ButtonImagesAreDrawnFromTheirDescriptionAndAllDiffer) {
    const auto d = ToolbarImageDescriptions();
    ASSERT_EQ(d.size(), 116u);
    int buttons = 0;
    // The comma operator builds the table before the loop takes its reference to it. This test
    // never calls Start, so it has to fill the table itself.
    for (const ToolbarButtonEntry& e : (BuildToolbarButtonTable(), ToolbarButtonTable())) {
        // Entries with command 0 stand for no button and have no image to check: 126 entries less
        // the 104 buttons leave 22 of them.
        if (!e.command) continue;
        ++buttons;
        ASSERT_LT(static_cast<size_t>(e.image), d.size());
        // `image` indexes the descriptions, and the description found there must name the same
        // command. A table and an image list that have slipped against one another show up here as
        // a wrong picture on a button.
        EXPECT_EQ(d[static_cast<size_t>(e.image)].command, e.command) << e.image;
    }
    EXPECT_EQ(buttons, 104);  // every button of the five resources
    EXPECT_EQ(ToolbarButtonTable().size(), 126u);
    // Every button's cell of pixels differs from every other one.
    std::vector<plat::gfx::Surface> cells;
    // Cuts the strips of the five resources into cells 19 pixels wide and 20 high. The loop
    // condition leaves out a rest narrower than a cell, so 116 cells mean that the strips hold one
    // picture for each description.
    for (int res : {2, 211, 3, 165, 258}) {
        plat::gfx::HBITMAP strip = ToolbarStrip(res);
        ASSERT_NE(strip, nullptr);
        for (int32_t x = 0; x + 19 <= strip->surface.Width(); x += 19) cells.push_back(strip->surface.Crop(RECT{x, 0, x + 19, 20}));
    }
    ASSERT_EQ(cells.size(), 116u);
    for (size_t a = 0; a < cells.size(); ++a)
        for (size_t b = a + 1; b < cells.size(); ++b) {
            // The two inner loops stop at the first differing pixel, which keeps the 116 x 115 / 2
            // = 6670 pairs cheap. Two buttons drawn alike would leave `same` true.
            bool same = true;
            for (int32_t y = 0; y < 20 && same; ++y)
                for (int32_t x = 0; x < 19 && same; ++x) same = cells[a].GetColor(x, y) == cells[b].GetColor(x, y);
            EXPECT_FALSE(same) << "images " << a << " and " << b;
        }
}

TEST_F(BarsFixture, LayoutsAreStoredPerWorkspaceAndReadBack) {
    // A layout is a count followed by the ids, under section <bar>_<workspace> and key <bar>1.
    // Workspace 3 is active, so the sections ending in _3 apply. Bar 19397 has two ids to drop:
    // 99999 is too large for a 16-bit command and 77 names no button, which leaves 33213, the
    // separator 0 and 33398.
    WriteTb(kThreeWorkspaces +
            "[59392_3]\n593921=3,32968,0,32969,\n"
            "[19398_3]\n193981=0,\n"
            "[19397_3]\n193971=5,33213,99999,77,0,33398,\n");
    Start();
    EXPECT_EQ(ActiveWorkspaceID, 3);
    EXPECT_EQ(ToolbarButtons(59392), (std::vector<int32_t>{32968, 0, 32969}));
    // "0," gives one separator; unknown ids are skipped.
    EXPECT_EQ(ToolbarButtons(19398), (std::vector<int32_t>{0}));
    EXPECT_EQ(ToolbarButtons(19397), (std::vector<int32_t>{33213, 0, 33398}));
    // Workspace 0 has no stored layout: the resource's own buttons.
    EXPECT_EQ(ToolbarButtons(19394), ToolbarResource(3));
    // The layouts are written while the program exits, so the file can be checked only after this
    // call.
    Exit();
    // Saved at exit under the workspace's section, the text as read.
    EXPECT_EQ(TbValue("59392_3", "593921"), "3,32968,0,32969,");
    // The separator put in for the empty layout "0," is saved as a real entry: count 1, then id 0.
    EXPECT_EQ(TbValue("19398_3", "193981"), "1,0,");
    // Saving for workspace 3 must not create the section without suffix, which belongs to
    // workspace 0.
    EXPECT_EQ(TbValue("59392", "593921"), "<none>");
}

TEST_F(BarsFixture, WorkspaceZeroUsesTheSectionWithoutSuffix) {
    // There is no [WorkspaceSetup] here, so the single default workspace with id 0 is active and
    // the plain section [59392] is the one read.
    WriteTb("[59392]\n593921=2,57603,32968,\n");
    Start();
    EXPECT_EQ(ToolbarButtons(59392), (std::vector<int32_t>{57603, 32968}));
}

TEST_F(BarsFixture, AResetGivesUndoRedoAndSaveTheirDropDownArrows) {
    // Starts from a stored layout with one button, so that the reset has something visible to
    // replace.
    WriteTb("[59392]\n593921=1,32907,\n");
    Start();
    EXPECT_EQ(ToolbarButtons(59392), (std::vector<int32_t>{32907}));
    // Cleared by hand so that the 1 expected below can come only from the reset and not from
    // anything done during the start.
    ToolbarLayoutChanged = 0;
    SendMessage(Frame(), WM_COMMAND, 33522, 0);  // Reset Toolbars > Main Toolbar
    EXPECT_EQ(ToolbarButtons(59392), ToolbarResource(2));
    EXPECT_EQ(ToolbarLayoutChanged, 1);
    for (int cmd : {32968, 32969, 57603}) {
        EXPECT_EQ(Button(59392, cmd).fsStyle & BTNS_DROPDOWN, BTNS_DROPDOWN) << cmd;
        HWND bar = GetControlBar(59392);
        RECT r{};
        SendMessage(bar, TB_GETITEMRECT, static_cast<WPARAM>(SendMessage(bar, TB_COMMANDTOINDEX, static_cast<WPARAM>(cmd), 0)),
                    reinterpret_cast<LPARAM>(&r));
        EXPECT_EQ(r.right - r.left, 26 + 12) << cmd;  // the arrow beside the button
    }
    EXPECT_EQ(Button(59392, 32907).fsStyle & BTNS_DROPDOWN, 0);
}

TEST_F(BarsFixture, HoldingZoomInRepeatsPerFlyByTickAndDropsTheReleaseClick) {
    Start();
    HWND f = Frame();
    const POINT p = ButtonCentre(19394, 32772);
    // The counter runs on for the whole process, so the test compares differences and not absolute
    // values.
    const int dropped = DroppedAutoRepeatClicks();
    h.Spy(f);
    h.MouseMove(p);
    h.MouseDown(p);
    // The ticks are 200 ms apart in the harness's time. The first notes the button under the
    // pointer and the other four each send the command. Releasing adds a fifth WM_COMMAND, which
    // the spy still logs but which the program counts as dropped, or the zoom would go one step
    // too far.
    h.Advance(1000);  // five fly-by ticks: the first one only notes the button
    h.MouseUp(p);
    h.Pump();
    int zooms = 0;
    for (const auto& r : h.Log(WM_COMMAND)) zooms += LOWORD(r.wParam) == 32772;
    EXPECT_EQ(zooms, 4 + 1);  // four repeats and the release click
    EXPECT_EQ(DroppedAutoRepeatClicks() - dropped, 1);
    // A short click passes.
    h.ClearLog();
    // The pointer stays on the button for a second with the mouse button up. The click after it is
    // no release of a held button, so the count of dropped clicks stays at 1.
    h.Advance(1000);
    h.Click(p);
    h.Pump();
    EXPECT_EQ(DroppedAutoRepeatClicks() - dropped, 1);
}

TEST_F(BarsFixture, TheCustomizeDialogOffersTheWholePaletteAndEditsTheBar) {
    Start();
    int offered = 0;
    // The dialog runs modally inside the SendMessage below, which returns only when it has closed.
    // The answer must therefore be queued beforehand. The number of offered buttons is read in
    // here, while the dialog is open.
    h.AnswerModalWith([&](HWND dlg) {
        offered = GetToolbarCustomizeOffered();
        // Remove the first button of the main toolbar, then close.
        SendDlgItemMessage(dlg, kCustCurrent, LB_SETCURSEL, 0, 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(kCustRemove, BN_CLICKED), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    ToolbarLayoutChanged = 0;
    SendMessage(Frame(), WM_COMMAND, 33512, 0);  // Edit Main Toolbar...
    EXPECT_EQ(offered, 126);
    // The expected bar is the resource's own list without its first entry, the one the dialog
    // removed. 126 offered entries are the whole button table.
    std::vector<int32_t> expect = ToolbarResource(2);
    expect.erase(expect.begin());
    EXPECT_EQ(ToolbarButtons(59392), expect);
    EXPECT_EQ(ToolbarLayoutChanged, 1);
}

TEST_F(BarsFixture, ATooltipNamesTheShortcutOfItsCommand) {
    Start();
    // Sends the frame the same notification a tooltip control sends when it needs its text, with
    // the command id as idFrom. The text can so be checked without moving the pointer or waiting.
    auto tip = [&](int cmd) {
        NMTTDISPINFO info;
        info.hdr.hwndFrom = GetControlBar(59392);
        info.hdr.idFrom = static_cast<uintptr_t>(cmd);
        info.hdr.code = TTN_GETDISPINFO;
        SendMessage(Frame(), WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
        return info.text;
    };
    EXPECT_EQ(tip(57603), "Save Project [Ctrl+S]");  // the default key of the command
    EXPECT_EQ(tip(32899), "Virtual Project [Ctrl+P]");
    std::vector<ACCEL> table = AcceleratorsInUse();
    // Drops all keys of Save, not just the first, since the tooltip lists the keys that the
    // installed table holds for the command. With none left the brackets go too.
    table.erase(std::remove_if(table.begin(), table.end(), [](const ACCEL& a) { return a.cmd == 57603; }), table.end());
    InstallAcceleratorTable(GetMenu(Frame()), table);
    EXPECT_EQ(tip(57603), "Save Project");
    // Play Loop carries its built-in space bar name first.
    table.push_back(ACCEL{FVIRTKEY | FCONTROL, 'L', 32956});
    InstallAcceleratorTable(GetMenu(Frame()), table);
    EXPECT_EQ(tip(32956), "Play Loop [<Space>, Ctrl+L]");
}

TEST_F(BarsFixture, TheDockingStateRoundTripsThroughTheToolbarFile) {
    Start();
    HWND f = Frame();
    // Changes four independent parts of the docking state: a floating position, a dock side, a
    // shown bar that is hidden and a hidden bar that is shown. None of them is the default, so a
    // restart that lost the stored state would fail.
    FloatControlBar(f, GetControlBar(19399), POINT{300, 200});
    DockControlBar(f, GetControlBar(19394), kDockLeft);
    ShowControlBar(f, GetControlBar(59395), false);
    ShowControlBar(f, GetControlBar(19398), true);
    Restart();
    f = Frame();
    EXPECT_TRUE(IsBarFloating(GetControlBar(19399)));
    RECT r{};
    GetWindowRect(BarFloatWindow(GetControlBar(19399)), &r);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 200);
    EXPECT_EQ(BarDockSide(GetControlBar(19394)), kDockLeft);
    EXPECT_FALSE(IsWindowVisible(GetControlBar(59395)));
    EXPECT_TRUE(IsWindowVisible(GetControlBar(19398)));
    EXPECT_EQ(TbValue("W0-Summary", "Bars"), "10");  // three dock rows and seven bars
}

TEST_F(BarsFixture, WithoutAWorkspaceSetupThereIsOnePowerUser) {
    Start();
    ASSERT_EQ(Workspaces().size(), 1u);
    EXPECT_STREQ(Workspaces()[0].name, "Power User");
    EXPECT_EQ(Workspaces()[0].id, 0);
    EXPECT_EQ(Workspaces()[0].flags, 13u);
}

TEST_F(BarsFixture, TheLastWaveWorkspaceIsElevenAfterARestart) {
    WriteTb(kThreeWorkspaces);
    Start();
    // The file says 5, and an entry with that id and the wave flag exists, yet the start sets 11.
    // The last VIP workspace is kept as stored. Exit then writes the 11 back.
    EXPECT_EQ(LastWaveWorkspaceID, 11);
    EXPECT_EQ(LastVIPWorkspaceID, 3);
    Exit();
    EXPECT_EQ(TbValue("WorkspaceSetup", "LastWaveWorkspaceID"), "11");
}

TEST_F(BarsFixture, ANewWorkspaceTakesTheNextFreeId) {
    // The ids in use are 0, 5 and 3. The next free one is the highest plus one, 6: neither the gap
    // at 1 nor the number of entries, 3, and not the last entry's id plus one, 4.
    WriteTb("[WorkspaceSetup]\nCount=3\n[Workspace0]\nName=A\nWorkspaceID=0\nFlags=13\n"
            "[Workspace1]\nName=B\nWorkspaceID=5\nFlags=8\n[Workspace2]\nName=C\nWorkspaceID=3\nFlags=8\n");
    Start();
    // The hook stands in for the name dialog: `text` arrives with the proposed name and takes the
    // answer, and true means OK. The expectations inside check what the user would have been
    // offered.
    GetWorkspaceHooks().askName = [](std::string& text, const std::string& caption) {
        EXPECT_EQ(text, "New");
        EXPECT_EQ(caption, "New Workspace");
        text = std::string(80, 'x');  // cut at 63 characters
        return true;
    };
    SendMessage(Frame(), WM_COMMAND, 33812, 0);
    ASSERT_EQ(Workspaces().size(), 4u);
    EXPECT_EQ(Workspaces()[3].id, 6);
    EXPECT_EQ(std::string(Workspaces()[3].name), std::string(63, 'x'));
    // The new workspace becomes the active one at once, and the loaded layouts count as its own,
    // so later layout changes are saved under id 6.
    EXPECT_EQ(ActiveWorkspaceID, 6);
    EXPECT_EQ(LoadedWorkspaceID, 6);
}

TEST_F(BarsFixture, KindTogglesKeepAKindAndSpareElevenAndTwelve) {
    WriteTb("[WorkspaceSetup]\nCount=3\nActiveWorkspaceID=11\n[Workspace0]\nName=A\nWorkspaceID=0\nFlags=13\n"
            "[Workspace1]\nName=W\nWorkspaceID=11\nFlags=9\n[Workspace2]\nName=X\nWorkspaceID=12\nFlags=1\n");
    Start();
    ASSERT_EQ(ActiveWorkspaceID, 11);
    // Command 33891 toggles the VIP bit 8 and 33892 the wave bit 1. Workspace 11 has both bits, so
    // either could go without leaving it kindless. That the flags stay 9 shows that the id itself
    // is protected.
    SendMessage(Frame(), WM_COMMAND, 33891, 0);
    SendMessage(Frame(), WM_COMMAND, 33892, 0);
    EXPECT_EQ(FindWorkspace(11)->flags, 9u);
    // Set directly, which skips the saving and loading of a real switch. The toggles look only at
    // the active id here.
    ActiveWorkspaceID = 12;
    SendMessage(Frame(), WM_COMMAND, 33891, 0);
    EXPECT_EQ(FindWorkspace(12)->flags, 1u);
    // On another workspace with flags 1 the wave toggle does nothing; the VIP one adds 8.
    Workspaces().push_back(WorkspaceEntry{20, 1, "Y"});
    // Traced for flags 1: taking the wave bit away would leave no kind, so nothing happens. Adding
    // 8 gives 9, and now the wave bit can go, which leaves 8. The entry is looked up anew for each
    // check, so no pointer into the table has to stay valid.
    ActiveWorkspaceID = 20;
    SendMessage(Frame(), WM_COMMAND, 33892, 0);
    EXPECT_EQ(FindWorkspace(20)->flags, 1u);
    SendMessage(Frame(), WM_COMMAND, 33891, 0);
    EXPECT_EQ(FindWorkspace(20)->flags, 9u);
    SendMessage(Frame(), WM_COMMAND, 33892, 0);
    EXPECT_EQ(FindWorkspace(20)->flags, 8u);
}

TEST_F(BarsFixture, WorkspaceForProjectCases) {
    Start();
    int kind = kNoProject;
    // Captures `kind` by reference, so the loop below can change what the program takes for the
    // current project without installing the hook again.
    GetWorkspaceHooks().currentProjectKind = [&] { return kind; };
    struct Case {
        std::vector<WorkspaceEntry> table;
        int32_t active, lastVip, lastWave;
        int kind;
        int32_t expect;
    };
    // The active workspace stays when it fits the project or has no entry. Otherwise the last one
    // of the wanted kind is tried, then the first fitting entry, and if there is none the active
    // id remains. The kinds differ in one point: a last wave id without an entry is returned as it
    // is (11), while a missing last VIP id (9) leads on to the search. Flag 0x02 rules an entry
    // out for the wave window and 0x10 for the one-track view, though an active wave workspace
    // with both stays.
    const std::vector<Case> cases = {
        {{{0, 13, "P"}}, 7, 0, 11, kVirtualProject, 7},                                   // no entry for the active id
        {{{0, 8, "V"}, {11, 0x11, "W"}}, 0, 0, 11, kWaveProjectWindow, 11},               // last wave fits
        {{{0, 8, "V"}, {11, 0x03, "W"}, {4, 0x11, "O"}}, 0, 0, 11, kWaveProjectWindow, 4}, // view conflicts: first fitting
        {{{0, 8, "V"}, {11, 0x11, "W"}}, 0, 0, 11, kOneTrackView, 0},                     // none fits the one-track view
        {{{0, 8, "V"}}, 0, 0, 11, kWaveProjectWindow, 11},                                // no entry for the last wave id
        {{{0, 8, "V"}, {11, 0x13, "W"}}, 11, 0, 11, kWaveProjectWindow, 11},              // active is a wave workspace
        {{{0, 1, "W"}, {2, 8, "V"}}, 0, 2, 11, kVirtualProject, 2},                       // last VIP workspace
        {{{0, 1, "W"}, {2, 1, "X"}, {6, 0, "N"}}, 0, 9, 11, kVirtualProject, 6},          // first that is no wave one
        {{{0, 1, "W"}, {2, 1, "X"}}, 0, 9, 11, kVirtualProject, 0},                       // none
        {{{0, 9, "B"}}, 0, 0, 11, kNoProject, 0},                                         // no project: as a VIP
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Replaces the whole table and all three ids, so no case depends on what the one before it
        // left behind.
        Workspaces() = c.table;
        ActiveWorkspaceID = c.active, LastVIPWorkspaceID = c.lastVip, LastWaveWorkspaceID = c.lastWave;
        kind = c.kind;
        EXPECT_EQ(WorkspaceForProject(c.kind), c.expect) << "case " << i;
    }
}

TEST_F(BarsFixture, PickingAWorkspaceSavesChangedLayoutsAndLoadsTheNewOnes) {
    // Workspace 0 gets a layout and a hidden menu entry while workspace 3, the active one, has
    // neither. Each switch therefore changes both the bar and the menu.
    WriteTb(kThreeWorkspaces + "[59392]\n593921=2,32968,32969,\n[MenuConfig]\nMenuConfigEntries=1\nL0=57651\n");
    Start();
    ASSERT_EQ(ActiveWorkspaceID, 3);
    EXPECT_EQ(ToolbarButtons(59392), ToolbarResource(2));
    HWND combo = WorkspaceCombo();
    // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE that a user's choice would
    // cause is sent by hand, with 1098 as the combo box's control id. The ASSERT leaves only this
    // lambda.
    auto pick = [&](const char* name) {
        const int i = static_cast<int>(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name)));
        ASSERT_GE(i, 0) << name;
        SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        SendMessage(GetParent(combo), WM_COMMAND, MAKEWPARAM(1098, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    };
    // Unchanged layouts are not written.
    pick("Power User");
    EXPECT_EQ(ActiveWorkspaceID, 0);
    EXPECT_EQ(TbValue("59392_3", "593921"), "<none>");
    EXPECT_EQ(ToolbarButtons(59392), (std::vector<int32_t>{32968, 32969}));
    // Its menu configuration hides Tile.
    HMENU owner = nullptr;
    int pos = 0;
    EXPECT_FALSE(FindMenuCommand(GetMenu(Frame()), 57651, &owner, &pos));
    // A changed layout is saved before the switch.
    SendMessage(Frame(), WM_COMMAND, 33522, 0);
    // The reset just before gave workspace 0 the resource's buttons and marked the layout as
    // changed. This switch must write them under [59392], in place of the two stored there.
    pick("Mixing");
    EXPECT_EQ(TbValue("59392", "593921"), FormatToolbarLayout(ToolbarResource(2)));
    EXPECT_TRUE(FindMenuCommand(GetMenu(Frame()), 57651, &owner, &pos));
    // Tile is back because workspace 3 hides nothing, but the stored list of workspace 0 must
    // survive the switch.
    EXPECT_EQ(TbValue("MenuConfig", "L0"), "57651");
}

// ---- Shortcuts and menus through Options > Edit Keyboard Shortcuts and Menu... ----
namespace {

// Finds the line of a command in the editor's list (control 112) through its item data: the low 16
// bits hold the command, bit 31 marks a pop-up's line and bit 30 a hidden entry. The mask lets a
// hidden line be found too: 0x4000821F still gives 33311. Returns the first match, or -1.
int TreeLine(HWND dlg, uint32_t command) {
    HWND list = GetDlgItem(dlg, 112);
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        const uintptr_t d = static_cast<uintptr_t>(SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        if (!(d & 0x80000000u) && (d & 0xFFFF) == command) return i;
    }
    return -1;
}
// Finds a pop-up's line by the start of its text. The leading tabs, which show the depth in the
// menu tree, are removed first. Bit 31 must be set, so a command whose text begins alike is passed
// over. Returns -1 if there is none.
int PopupLine(HWND dlg, const std::string& text) {
    HWND list = GetDlgItem(dlg, 112);
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char buf[512] = {};
        SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        std::string t(buf);
        t.erase(0, t.find_first_not_of('\t'));
        if (t.rfind(text, 0) == 0 && (static_cast<uintptr_t>(SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0)) & 0x80000000u))
            return i;
    }
    return -1;
}
// Clears the selection (-1 addresses all lines), selects one line and then sends LBN_SELCHANGE,
// which LB_SETSEL does not cause by itself. Without it the dialog would still show the previous
// command. `line` must come from a successful search, because -1 would select the whole list.
void SelectLine(HWND dlg, int line) {
    HWND list = GetDlgItem(dlg, 112);
    SendMessage(list, LB_SETSEL, 0, -1);
    SendMessage(list, LB_SETSEL, 1, line);
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(112, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}
// Sends the notification of a click straight to the dialog, so the button needs neither the focus
// nor a position on the screen.
void ClickButton(HWND dlg, int id) { SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id))); }

}  // namespace

TEST_F(BarsFixture, CommandsDoNothingWhileTheShortcutKeyFieldHasTheFocus) {
    Start();
    const uint32_t flags = GetSettings().Flags;
    bool locked = false;
    h.AnswerModalWith([&](HWND dlg) {
        SetFocus(GetDlgItem(dlg, 449));
        // The same command is sent twice: here with the focus in the key field (449), where the
        // flags must stay as they were, and again after the dialog has closed, where they must
        // change. The second time proves that the command does something at all.
        SendMessage(Frame(), WM_COMMAND, 33956, 0);  // an option flag command
        locked = GetSettings().Flags == flags;
        ClickButton(dlg, IDCANCEL);
    });
    SendMessage(Frame(), WM_COMMAND, 33311, 0);
    EXPECT_TRUE(locked);
    SendMessage(Frame(), WM_COMMAND, 33956, 0);  // the editor closed: the command acts
    EXPECT_NE(GetSettings().Flags, flags);
}

TEST_F(BarsFixture, AssigningCtrlLToPlayLoopUpdatesMenuAndSettings) {
    Start();
    bool escapeCleared = false;
    // The three answers are steps in one and the same dialog. Each ends with a key press or a
    // click whose effect the next one checks, so their order matters.
    h.AnswerModalWith([&](HWND dlg) {
        EXPECT_EQ(GetWindowString(dlg), "Edit Keyboard Shortcuts");
        EXPECT_EQ(GetShortcutEditorDialog(), dlg);
        SelectLine(dlg, TreeLine(dlg, 32956));
        SetFocus(GetDlgItem(dlg, 449));
        h.Key('L', Harness::kCtrl);
    });
    h.AnswerModalWith([&](HWND dlg) {
        // The hot key control packs the key into the low byte and the modifiers into the high one:
        // Ctrl is 2 and 'L' is 0x4C, which makes 0x024C.
        EXPECT_EQ(SendDlgItemMessage(dlg, 449, HKM_GETHOTKEY, 0, 0), 'L' | (HOTKEYF_CONTROL << 8));
        ClickButton(dlg, 3);
        EXPECT_EQ(GetDlgItemString(dlg, 101), "Play Loop");
        // One shortcut in the list, although the menu text shows two: the built-in <Space> is no
        // entry of the accelerator table.
        EXPECT_EQ(SendDlgItemMessage(dlg, 448, LB_GETCOUNT, 0, 0), 1);
        // Escape in the key field clears it and leaves the dialog open.
        SetFocus(GetDlgItem(dlg, 449));
        h.Key(VK_ESCAPE);
    });
    h.AnswerModalWith([&](HWND dlg) {
        escapeCleared = IsWindow(dlg) && SendDlgItemMessage(dlg, 449, HKM_GETHOTKEY, 0, 0) == 0;
        ClickButton(dlg, IDOK);
    });
    SendMessage(Frame(), WM_COMMAND, 33311, 0);
    EXPECT_TRUE(escapeCleared);
    CMainFrame* f = GetMainFrame();
    EXPECT_EQ(GetMenuString(f->ProjectMenu(), 32956, MF_BYCOMMAND), "Play &Loop\t<Space>, Ctrl+L");
    const auto acc = ReadIniSection(options.settingsFile, "Accelerators");
    bool found = false;
    // Stored as three hex numbers: flags, key and command. b is FVIRTKEY 1 + FNOINVERT 2 +
    // FCONTROL 8, 4c is 'L' and 80bc is 32956, Play Loop. The search goes by value because the
    // entry's number depends on its place in the table.
    for (const auto& [k, v] : acc) found = found || v == "b 4c 80bc";
    EXPECT_TRUE(found);
    // The shortcut survives a restart and works from the keyboard.
    Restart();
    EXPECT_EQ(GetMenuString(GetMainFrame()->ProjectMenu(), 32956, MF_BYCOMMAND), "Play &Loop\t<Space>, Ctrl+L");
    h.Spy(Frame());
    SetFocus(Frame());
    h.Key('L', Harness::kCtrl);
    int loops = 0;
    for (const auto& r : h.Log(WM_COMMAND)) loops += LOWORD(r.wParam) == 32956;
    // Exactly one: the key must reach the frame as a single command, not be lost and not be
    // handled twice.
    EXPECT_EQ(loops, 1);
}

TEST_F(BarsFixture, ATakenKeyAsksWithTheFirstCommandsMenuPathAndReplaceMovesIt) {
    Start();
    // Queues two steps for the open editor: select the command and type Ctrl+S into the key field,
    // then press the assign button (3).
    auto assign = [&](uint32_t command) {
        h.AnswerModalWith([&, command](HWND dlg) {
            SelectLine(dlg, TreeLine(dlg, command));
            SetFocus(GetDlgItem(dlg, 449));
            h.Key('S', Harness::kCtrl);
        });
        h.AnswerModalWith([&](HWND dlg) { ClickButton(dlg, 3); });
    };
    // The queue must follow the order in which the dialogs appear. The question comes up during
    // the second assignment, so its answer stands behind both, and the OK that closes the editor
    // comes last.
    assign(32983);
    assign(32907);
    h.AnswerModal(IDOK);  // "Replace"
    h.AnswerModalWith([&](HWND dlg) { ClickButton(dlg, IDOK); });
    SendMessage(Frame(), WM_COMMAND, 33311, 0);
    bool asked = false;
    for (const auto& m : h.Modals())
        asked = asked || m.text.find("already used for the menu item:\n'File -> Load Audio file...'") != std::string::npos;
    EXPECT_TRUE(asked);
    int forLoad = 0, forNew = 0;
    for (const ACCEL& a : AcceleratorsInUse())
        if (a.key == 'S' && a.fVirt == (FVIRTKEY | FNOINVERT | FCONTROL)) {
            forLoad += a.cmd == 32983;
            forNew += a.cmd == 32907;
        }
    EXPECT_EQ(forLoad, 0);
    EXPECT_EQ(forNew, 1);
}

TEST_F(BarsFixture, ShortcutFilesRoundTripAndAnEmptyOneChangesNothing) {
    Start();
    std::vector<ACCEL> table = AcceleratorsInUse();
    table.push_back(ACCEL{FVIRTKEY | FNOINVERT | FALT | FSHIFT, VK_F5, 32958});
    InstallAcceleratorTable(GetMenu(Frame()), table);
    SaveAccelerators(table, "");  // the editor starts from the stored table
    const std::string ssc = dir.File("keys.ssc");
    // Editor and file dialog take turns: the click on Save (6) opens the first file dialog and the
    // click on Load (95) the second. The answers are queued in that order.
    h.AnswerModalWith([&](HWND dlg) { ClickButton(dlg, 6); });  // Save: the extension is added
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("keys")));
    h.AnswerModalWith([&](HWND dlg) {
        // Puts the defaults back between saving and loading. Without this the loaded table would
        // equal the one already in use, and the comparison at the end would prove nothing.
        RestoreDefaultAccelerators();
        EXPECT_NE(AcceleratorsInUse().size(), table.size());
        ClickButton(dlg, 95);  // Load
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(ssc));
    h.AnswerModalWith([&](HWND dlg) { ClickButton(dlg, IDOK); });
    SendMessage(Frame(), WM_COMMAND, 33311, 0);
    ASSERT_TRUE(std::ifstream(ssc).good());
    const auto now = AcceleratorsInUse();
    ASSERT_EQ(now.size(), table.size());
    // Compares entry by entry, so the file has to keep the order of the table as well as its
    // contents.
    for (size_t i = 0; i < now.size(); ++i) EXPECT_TRUE(now[i].key == table[i].key && now[i].cmd == table[i].cmd && now[i].fVirt == table[i].fVirt);
    // "AccelNumbers=0" leaves the table in use.
    std::ofstream(dir.File("empty.ssc")) << "[Accelerators]\nAccelNumbers=0\nAcc000=b 4c 80bc\n";
    // The section does hold a valid Acc000, but the count of 0 means that it is not read.
    EXPECT_EQ(LoadAccelerators(dir.File("empty.ssc")), 0);
    EXPECT_EQ(AcceleratorsInUse().size(), table.size());
}

TEST_F(BarsFixture, BadShortcutEntriesAreSkipped) {
    Start();
    const std::vector<ACCEL> before = AcceleratorsInUse();
    std::ofstream(dir.File("bad.ssc")) << "[Accelerators]\nAccelNumbers=2000000000\n"
                                          "Acc000=b 4c 80bc\nAcc001=b 0 80bc\nAcc002=b 4d 0\nAcc003=b 4e\n"
                                          "Acc004=zz 4f 80bc\nAcc005=b 50 80bc junk\nAcc006=3 74 7d8b\n";
    // Two of the seven entries are valid: Acc000, and Acc006 with key 0x74, VK_F5. The others have
    // key 0, command 0, too few numbers, a number that is not hex, or text behind the third one.
    // The huge count ends with the entries that exist.
    EXPECT_EQ(LoadAccelerators(dir.File("bad.ssc")), 2);
    const auto now = AcceleratorsInUse();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].key, 'L');
    EXPECT_EQ(now[1].key, VK_F5);
    EXPECT_EQ(now[1].cmd, 0x7d8b);
    // Nothing valid: the table stays.
    std::ofstream(dir.File("none.ssc")) << "[Accelerators]\nAccelNumbers=3\nAcc000=0 0 0\n";
    // The return value is the number of entries taken over. With 0 the previous two stay
    // installed, so a useless file cannot leave the program without shortcuts.
    EXPECT_EQ(LoadAccelerators(dir.File("none.ssc")), 0);
    EXPECT_EQ(AcceleratorsInUse().size(), 2u);
    (void)before;
}

TEST_F(BarsFixture, HidingMenuEntriesThroughTheEditorSurvivesARestart) {
    Start();
    h.AnswerModalWith([&](HWND dlg) {
        // Hide Untile and Half Height; try to hide the whole Options pop-up, which holds the editor's own command.
        SelectLine(dlg, TreeLine(dlg, 33021));
        ClickButton(dlg, 13);
        SelectLine(dlg, TreeLine(dlg, 33060));
        ClickButton(dlg, 13);
        SelectLine(dlg, PopupLine(dlg, "Options"));
        ClickButton(dlg, 13);
        HWND list = GetDlgItem(dlg, 112);
        // Bit 30 marks a hidden entry. The editor's own command stays visible although its pop-up
        // was hidden, because otherwise there would be no way back to this dialog. Its neighbour
        // 33517 is hidden as asked.
        EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(TreeLine(dlg, 33311)), 0) & 0x40000000, 0);
        EXPECT_NE(SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(TreeLine(dlg, 33517)), 0) & 0x40000000, 0);
        ClickButton(dlg, IDOK);
    });
    SendMessage(Frame(), WM_COMMAND, 33311, 0);
    // Asks the main frame for its menu on each call, so the lambda can also be used after the
    // restart, when the first frame is gone.
    auto has = [&](UINT id) {
        HMENU owner = nullptr;
        int pos = 0;
        return FindMenuCommand(GetMainFrame()->DefaultMenu(), id, &owner, &pos);
    };
    EXPECT_FALSE(has(33021));
    EXPECT_FALSE(has(33060));
    EXPECT_FALSE(has(33517));
    EXPECT_TRUE(has(33311));
    EXPECT_TRUE(has(57651));
    Restart();
    EXPECT_FALSE(has(33021));
    EXPECT_FALSE(has(33517));
    EXPECT_TRUE(has(33311));
    EXPECT_FALSE(has(33598));
    // Untile, Half Height and the Options menus' entries but the editor's own (21, and
    // the 33 of the project window's, with its mode menus).
    EXPECT_EQ(TbValue("MenuConfig", "MenuConfigEntries"), "56");
}

TEST(MenuConfigRemoval, EmptySubMenusAndPointlessSeparatorsGo) {
    // The list of hidden commands is shared by the whole process. The test sets it directly, with
    // no application running, and clears it at the end so that later tests start with nothing
    // hidden.
    HiddenMenuCommands() = {2, 5};
    HMENU m = CreateMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenu(sub, MF_STRING, 2, "Only");
    HMENU other = CreatePopupMenu();
    AppendMenu(other, MF_SEPARATOR, 0, nullptr);
    AppendMenu(other, MF_STRING, 3, "A");
    AppendMenu(other, MF_SEPARATOR, 0, nullptr);
    AppendMenu(other, MF_STRING, 5, "Hidden");
    AppendMenu(other, MF_SEPARATOR, 0, nullptr);
    AppendMenu(other, MF_STRING, 4, "B");
    AppendMenu(other, MF_SEPARATOR, 0, nullptr);
    AppendMenu(m, MF_POPUP, reinterpret_cast<uintptr_t>(sub), "Sub");
    AppendMenu(m, MF_POPUP, reinterpret_cast<uintptr_t>(other), "Other");
    // "Sub" loses its only entry and goes as a whole. "Other" is first left with separator, A, two
    // separators, B, separator. The leading and the trailing one and one of the pair then go,
    // which leaves A, separator, B.
    EXPECT_EQ(RemoveHiddenMenuItems(m), 1);
    ASSERT_EQ(GetMenuItemCount(m), 1);
    EXPECT_EQ(GetMenuString(m, 0, MF_BYPOSITION), "Other");
    HMENU left = GetSubMenu(m, 0);
    ASSERT_EQ(GetMenuItemCount(left), 3);
    EXPECT_EQ(GetMenuItemID(left, 0), 3u);
    EXPECT_NE(GetMenuState(left, 1, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    EXPECT_EQ(GetMenuItemID(left, 2), 4u);
    DestroyMenu(m);
    HiddenMenuCommands().clear();
    // Workspace 0 has no suffix here either, but for the others the id follows directly, without
    // the underscore that toolbar sections have.
    EXPECT_EQ(MenuConfigSection(0), "MenuConfig");
    EXPECT_EQ(MenuConfigSection(7), "MenuConfig7");
}

TEST(ToolbarLayoutText, CountsAreBoundedAndLongLayoutsAreWrittenWhole) {
    struct Case {
        const char* text;
        std::vector<int32_t> ids;
    };
    const std::vector<Case> cases = {
        {"3,32968,0,32969,", {32968, 0, 32969}},
        {"0,", {}},
        {"-4,32968,", {}},
        {"9,32968,", {32968}},                 // the count is bounded by the ids present
        {"2,32968,abc,32969,", {32968}},       // the text ends at what is no number
        {"2,70000,32969,", {32969}},           // no command id
        {"2147483647,1,2,3,", {1, 2, 3}},
    };
    // The count is an upper limit and not a promise: 9 with one id gives one id, while 0 or a
    // negative count gives none. Text that is no number ends the list, so 32969 behind "abc" is
    // lost, whereas a number too large for a command id is merely left out.
    for (const Case& c : cases) EXPECT_EQ(ParseToolbarLayout(c.text), c.ids) << c.text;
    std::vector<int32_t> many(120, 33912);
    const std::string text = FormatToolbarLayout(many);
    // 120 ids of five digits with their commas take 720 characters and the leading "120," four
    // more, 724 in all. Reading the text back shows that nothing was cut off.
    EXPECT_GT(text.size(), 511u);
    EXPECT_EQ(ParseToolbarLayout(text), many);
    EXPECT_EQ(ToolbarLayoutSection(59392, 3), "59392_3");
    EXPECT_EQ(ToolbarLayoutSection(59392, 0), "59392");
    EXPECT_EQ(ToolbarLayoutKey(59392), "593921");
}

TEST_F(BarsFixture, BadWorkspaceSectionsAreBoundedByWhatIsThere) {
    // Both counts are far larger than what the file holds. Two workspace sections exist, so two
    // are read, and of the menu entries just L0 is a number. [MenuConfig4] applies because
    // workspace 4 is active.
    WriteTb("[WorkspaceSetup]\nCount=100000\nActiveWorkspaceID=4\n[Workspace0]\nName=" + std::string(100, 'n') +
            "\nWorkspaceID=4\nFlags=8\n[Workspace1]\nName=Two\nWorkspaceID=9\nFlags=8\n"
            "[MenuConfig4]\nMenuConfigEntries=99999\nL0=33021\nL1=notanumber\n");
    Start();
    ASSERT_EQ(Workspaces().size(), 2u);
    EXPECT_EQ(std::string(Workspaces()[0].name), std::string(63, 'n'));
    EXPECT_EQ(ActiveWorkspaceID, 4);
    EXPECT_EQ(HiddenMenuCommands(), (std::vector<int32_t>{33021}));
}

// The shortcut editor with a selected command and a captured key, the customize
// dialog and a floating bar, written as PNG files when QOR_SCREENSHOT_DIR is set.
TEST_F(BarsFixture, ToolbarShotsOfTheEditorsAndAFloatingBar) {
    Start();
    const char* shots = std::getenv("QOR_SCREENSHOT_DIR");
    // Without the variable, or with an empty one, the pictures go to the scratch directory, so the
    // drawing and saving is tested in any case.
    const std::string out = shots && *shots ? shots : dir.Path();
    bool editor = false, customize = false;
    h.AnswerModalWith([&](HWND dlg) {
        SelectLine(dlg, TreeLine(dlg, 32956));
        SetFocus(GetDlgItem(dlg, 449));
        h.Key('L', Harness::kCtrl);
    });
    h.AnswerModalWith([&](HWND dlg) {
        ClickButton(dlg, 3);
        SelectLine(dlg, TreeLine(dlg, 33060));
        ClickButton(dlg, 13);
        // Selects Play Loop again after hiding Half Height, so that the picture shows the command
        // with its new shortcut. Cancel then discards both changes.
        SelectLine(dlg, TreeLine(dlg, 32956));
        h.Paint();
        editor = h.SavePng(dlg, out + "/shortcut-editor-241.png", false);
        ClickButton(dlg, IDCANCEL);
    });
    SendMessage(Frame(), WM_COMMAND, 33311, 0);
    EXPECT_TRUE(editor);
    h.AnswerModalWith([&](HWND dlg) {
        SendDlgItemMessage(dlg, kCustCurrent, LB_SETCURSEL, 3, 0);
        SendDlgItemMessage(dlg, kCustAvailable, LB_SETCURSEL, 0, 0);
        h.Paint();
        customize = h.SavePng(dlg, out + "/toolbar-customize.png", false);
        ClickButton(dlg, IDCANCEL);
    });
    SendMessage(Frame(), WM_COMMAND, 33513, 0);
    EXPECT_TRUE(customize);
    // A floating bar and the range bar shown, with the pointer resting on Save.
    FloatControlBar(Frame(), GetControlBar(19399), POINT{420, 300});
    ShowControlBar(Frame(), GetControlBar(19398), true);
    const POINT p = ButtonCentre(59392, 57603);
    h.MouseMove(p);
    // Long enough for the tooltip of Save to come up and be part of the picture.
    h.Advance(700);
    h.Paint();
    EXPECT_TRUE(h.SavePng(Frame(), out + "/mainframe-bars.png", false));
}

TEST_F(BarsFixture, TheShortcutListGivesEachFurtherShortcutItsOwnLine) {
    Start();
    std::vector<ACCEL> table = AcceleratorsInUse();
    // Gives one command three keys, since the layout of the further lines shows only when a
    // command has more than one.
    for (uint16_t key : {'1', '2', '3'}) table.push_back(ACCEL{FVIRTKEY | FNOINVERT | FCONTROL, key, 33060});
    InstallAcceleratorTable(GetMenu(Frame()), table);
    SaveAccelerators(table, "");
    std::string text;
    h.AnswerModalWith([&](HWND dlg) { ClickButton(dlg, 8); });
    // The list is a second dialog, opened by button 8 while the editor is still open. Its answer
    // therefore stands between the two for the editor.
    h.AnswerModalWith([&](HWND list) {
        EXPECT_EQ(GetWindowString(list), "List of assigned Shortcuts");
        ClickButton(list, 3);  // Copy
        text = GetClipboardText();
        ClickButton(list, IDOK);
    });
    h.AnswerModalWith([&](HWND dlg) { ClickButton(dlg, IDOK); });
    SendMessage(Frame(), WM_COMMAND, 33311, 0);
    const size_t at = text.find("\tHalf Height");
    ASSERT_NE(at, std::string::npos) << text;
    const size_t end = text.find("\r\n", at);
    EXPECT_NE(text.substr(at, end - at).find("\tCtrl+1"), std::string::npos);
    // A further shortcut has a line of its own with the name column left blank: 70 spaces, then
    // the tab and "Ctrl+2", 7 characters. With a line break of two before and after, that makes
    // 81, and the next line starts right behind them.
    EXPECT_EQ(text.substr(end, 2 + 70 + 7 + 2), "\r\n" + std::string(70, ' ') + "\tCtrl+2\r\n");
    EXPECT_EQ(text.substr(end + 2 + 70 + 7 + 2, 70 + 7), std::string(70, ' ') + "\tCtrl+3");
    EXPECT_NE(text.find("\tTile"), std::string::npos);
}

TEST_F(BarsFixture, ADoubleClickOnTheGripperFloatsTheBarAndMarksTheLayoutChanged) {
    Start();
    HWND bar = GetControlBar(19399);
    ToolbarLayoutChanged = 0;
    // The point lies 4 pixels from the bar's left edge, on the gripper and before the first
    // button. A double click on a button would not float the bar.
    h.DoubleClick(h.At(bar, 4, 10));
    h.Pump();
    EXPECT_TRUE(IsBarFloating(bar));
    EXPECT_EQ(ToolbarLayoutChanged, 1);
    // The caption's double click docks it again, on its side.
    ToolbarLayoutChanged = 0;
    SendMessage(BarFloatWindow(bar), WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    EXPECT_FALSE(IsBarFloating(bar));
    EXPECT_EQ(BarDockSide(bar), kDockTop);
    EXPECT_EQ(ToolbarLayoutChanged, 1);
}

TEST_F(BarsFixture, WithoutTheNewStyleThePlainBarsHoldTheirResourcesAndCannotBeEdited) {
    // Has to be written before Start, because the style is chosen when the bars are created. The
    // stored one-button layout is there to show that plain bars do not read it.
    std::ofstream(options.settingsFile) << "[Factors]\nFlags2=0\n";
    WriteTb("[59392]\n593921=1,32907,\n");
    Start();
    EXPECT_EQ(ToolbarButtons(59392), ToolbarResource(2));  // no stored layouts
    const DockLayout lay = GetDockLayout(Frame());
    // The same three bars that take two rows in the new style share one here.
    ASSERT_EQ(lay.rows[kDockTop].size(), 1u);
    EXPECT_EQ(lay.rows[kDockTop][0].size(), 3u);
    // Answers a message box: with plain bars the command explains itself and opens no customize
    // dialog.
    h.AnswerModal(IDOK);
    SendMessage(Frame(), WM_COMMAND, 33512, 0);
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(h.Modals().back().text.find("only possible with the new flat toolbar style"), std::string::npos);
    RECT r{};
    GetWindowRect(GetControlBar(59395), &r);
    EXPECT_EQ(r.bottom - r.top, 35);
}

TEST(MenuConfigRemoval, WithMidiDisabledThePanicPopUpGoes) {
    // The settings are global and this test runs without the application, so the old value is kept
    // and put back at the end.
    const int32_t keep = GetSettings().MidiDisable;
    GetSettings().MidiDisable = 1;
    HMENU m = CreateMenu();
    HMENU midi = CreatePopupMenu();
    AppendMenu(midi, MF_STRING, 39722, "MIDI Panic - All Notes off");
    AppendMenu(midi, MF_STRING, 7, "Other");
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 8, "Open");
    AppendMenu(m, MF_POPUP, reinterpret_cast<uintptr_t>(file), "File");
    AppendMenu(m, MF_POPUP, reinterpret_cast<uintptr_t>(midi), "MIDI");
    // The whole pop-up goes because it contains command 39722, together with its other entry,
    // which is neither hidden nor related to it.
    RemoveHiddenMenuItems(m);
    ASSERT_EQ(GetMenuItemCount(m), 1);
    EXPECT_EQ(GetMenuString(m, 0, MF_BYPOSITION), "File");
    // A menu that holds the entry itself keeps it and what follows.
    HMENU pop = CreatePopupMenu();
    AppendMenu(pop, MF_SEPARATOR, 0, nullptr);
    AppendMenu(pop, MF_STRING, 39722, "MIDI Panic - All Notes off");
    AppendMenu(pop, MF_SEPARATOR, 0, nullptr);
    // Here the pop-up itself is passed in, so no parent menu is searched from which it could be
    // taken. Its entry and even the separators at both ends stay. The result is 1 although three
    // items are left, so it is not a count.
    EXPECT_EQ(RemoveHiddenMenuItems(pop), 1);
    EXPECT_EQ(GetMenuItemCount(pop), 3);
    DestroyMenu(pop);
    DestroyMenu(m);
    GetSettings().MidiDisable = keep;
}

TEST_F(BarsFixture, RestingOnSaveShowsItsTooltipWithTheShortcut) {
    Start();  // Ctrl+S saves the project by default
    h.MouseMove(ButtonCentre(59392, 57603));
    // Time passes only in the harness, so the resting pointer needs no real waiting.
    h.Advance(700);
    bool shown = false;
    // The tooltip is a window of its own and no child of the bar, so it is looked for among the
    // top-level windows by its text.
    for (HWND w : GetTopLevelWindows()) {
        shown = shown || (IsWindowVisible(w) && GetWindowString(w) == "Save Project [Ctrl+S]");
    }
    EXPECT_TRUE(shown);
    // The fly-by prompt is the text before the line feed.
    EXPECT_EQ(GetStatusText(GetMainFrame()->StatusBar(), 0), "Save Project");
}

TEST_F(BarsFixture, DeletingAWorkspaceActivatesTheNextOneAndProtectedOnesStay) {
    WriteTb("[WorkspaceSetup]\nCount=3\nActiveWorkspaceID=5\n[Workspace0]\nName=A\nWorkspaceID=0\nFlags=13\n"
            "[Workspace1]\nName=B\nWorkspaceID=5\nFlags=8\n[Workspace2]\nName=C\nWorkspaceID=3\nFlags=12\n");
    Start();
    ASSERT_EQ(ActiveWorkspaceID, 5);
    // Renaming uses the same hook as creating a workspace, but offers the current name instead of
    // "New".
    GetWorkspaceHooks().askName = [](std::string& text, const std::string& caption) {
        EXPECT_EQ(text, "B");
        EXPECT_EQ(caption, "Rename Workspace");
        text = "Bee";
        return true;
    };
    SendMessage(Frame(), WM_COMMAND, 33824, 0);
    EXPECT_STREQ(FindWorkspace(5)->name, "Bee");
    EXPECT_EQ(GetWindowString(WorkspaceCombo()), "Bee");
    SendMessage(Frame(), WM_COMMAND, 33813, 0);
    ASSERT_EQ(Workspaces().size(), 2u);
    EXPECT_EQ(FindWorkspace(5), nullptr);
    // B was the second entry of three. After its removal C has moved into that place and becomes
    // active, and the combo box follows.
    EXPECT_EQ(ActiveWorkspaceID, 3);
    EXPECT_EQ(GetWindowString(WorkspaceCombo()), "C");
    SendMessage(Frame(), WM_COMMAND, 33813, 0);  // protected
    // C has flags 12 where the deletable B had 8. The command leaves the table and the active
    // workspace as they are.
    EXPECT_EQ(Workspaces().size(), 2u);
    Exit();
    EXPECT_EQ(TbValue("WorkspaceSetup", "Count"), "2");
    EXPECT_EQ(TbValue("WorkspaceSetup", "ActiveWorkspaceID"), "3");
}

// Docking keys of a damaged toolbar file: a bar list of 150 ids is read as its first
// 100, a floating bar far off the desktop comes back onto it, a stored screen size of
// 0 scales nothing and odd Visible values count as shown.
TEST_F(BarsFixture, DockingKeysOutOfRangeAreBoundedAndClamped) {
    std::string top = "[W0-Bar0]\nBarID=" + std::to_string(AFX_IDW_DOCKBAR_TOP) + "\nBars=150\n";
    for (int i = 0; i < 150; ++i) {
        // Places three real bars at telling positions: 0 is the first entry, 99 the last one read
        // and 100 the first beyond the bound. The rest are zeros.
        const int id = i == 0 ? 19394 : i == 99 ? 19397 : i == 100 ? 19398 : 0;
        top += "Bar#" + std::to_string(i) + "=" + std::to_string(id) + "\n";
    }
    WriteTb("[W0-Summary]\nBars=3\nScreenCX=0\nScreenCY=-7\n" + top +
            "[W0-Bar1]\nBarID=19399\nVisible=7\nFloating=1\nXPos=999999999\nYPos=-2147483648\n"
            "[W0-Bar2]\nBarID=424242\nVisible=0\n");
    Start();
    // This bar is docked at the bottom by default, so finding it at the top shows that the damaged
    // list was read and not thrown away as a whole.
    EXPECT_EQ(BarDockSide(GetControlBar(19394)), kDockTop);
    EXPECT_EQ(BarDockSide(GetControlBar(19397)), kDockTop);
    EXPECT_EQ(BarDockSide(GetControlBar(19398)), kDockBottom);  // index 100: beyond the list's bound
    HWND mouse = GetControlBar(19399);
    ASSERT_TRUE(IsBarFloating(mouse));
    EXPECT_TRUE(IsWindowVisible(mouse));
    RECT r{};
    GetWindowRect(BarFloatWindow(mouse), &r);
    // The stored position is clamped and not replaced by a default: 40 pixels of the bar stay
    // within reach at the right edge, and the far negative y becomes 0.
    EXPECT_EQ(r.left, GetSystemMetrics(SM_CXVIRTUALSCREEN) - 40);
    EXPECT_EQ(r.top, 0);
}

// The settings file's own [Accelerators] section read at start-up: entries that are
// not three hex numbers, key 0 and command 0 are skipped, a count beyond the entries
// ends at the last one.
TEST_F(BarsFixture, BadAcceleratorsInTheSettingsAreSkippedAtStart) {
    // Written before Start, as the accelerator table is set up during it. Of the six entries
    // Acc000 and Acc005 are valid, and the bad ones between them must not end the reading early.
    std::ofstream(options.settingsFile) << "[Tip]\r\nStartUp=1\r\n[Accelerators]\r\nAccelNumbers=40000\r\n"
                                           "Acc000=b 4c 80bc\r\nAcc001=b 0 80bc\r\nAcc002=b 4d 0\r\nAcc003=junk\r\n"
                                           "Acc004=b 4e\r\nAcc005=b 74 7d8b\r\n";
    Start();
    const std::vector<ACCEL> now = AcceleratorsInUse();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].key, 'L');
    // 0x80bc is 32956, Play Loop, which is why the menu text checked below names Ctrl+L.
    EXPECT_EQ(now[0].cmd, 0x80bc);
    EXPECT_EQ(now[1].key, VK_F5);
    EXPECT_EQ(GetMenuString(GetMainFrame()->ProjectMenu(), 32956, MF_BYCOMMAND), "Play &Loop\t<Space>, Ctrl+L");
}

namespace {

TEST_F(BarsFixture, TheRangeBarsStepFieldShowsAndSetsTheFirstObjectMoveStep) {
    Start();
    // The range bar starts hidden, and its child field could not be visible before the bar is.
    ShowControlBar(Frame(), GetControlBar(kRangeToolbarId), true);
    h.Pump();
    HWND field = MoveStepFieldWindow();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(GetDlgCtrlID(field), 726);
    EXPECT_EQ(GetParent(field), GetControlBar(kRangeToolbarId));
    EXPECT_TRUE(IsWindowVisible(field));
    RECT r{};
    GetWindowRect(field, &r);
    EXPECT_EQ(r.right - r.left, 128);
    EXPECT_EQ(r.bottom - r.top, 20);
    // The field sits right of the bar's buttons, inside the bar.
    RECT fr{}, br{};
    GetWindowRect(field, &fr);
    GetWindowRect(GetControlBar(kRangeToolbarId), &br);
    const int n = static_cast<int>(SendMessage(GetControlBar(kRangeToolbarId), TB_BUTTONCOUNT, 0, 0));
    RECT last{};
    SendMessage(GetControlBar(kRangeToolbarId), TB_GETITEMRECT, static_cast<WPARAM>(n - 1), reinterpret_cast<LPARAM>(&last));
    // The button's rectangle is relative to the bar while the field's is in screen coordinates, so
    // the bar's left edge is subtracted first. The 3 and 2 pixels allow for borders.
    EXPECT_GE(fr.left - br.left, last.right - 3);
    EXPECT_LE(fr.right, br.right + 2);
    const int32_t before = GetEditSettings().StepWidths[0];
    const std::string shown = GetWindowString(field);
    EXPECT_FALSE(shown.empty());
    // Edited and left: its time becomes the first move step; left unedited, nothing changes.
    h.Click(h.Centre(field));
    h.Text("7");
    EXPECT_NE(GetWindowString(field), shown);
    // Typing alone does not set the step: the field takes its text over when it loses the focus,
    // which this call causes.
    SetFocus(Frame());
    h.Pump();
    EXPECT_NE(GetEditSettings().StepWidths[0], before);
    EXPECT_GT(GetEditSettings().StepWidths[0], 0);
    // The edit settings outlive the test, so the first step width is put back for those that
    // follow.
    GetEditSettings().StepWidths[0] = before;
}

}  // namespace
