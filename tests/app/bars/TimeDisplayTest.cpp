// The time display window in the running application, headless: opened from
// Window > Time Display, its rows, the repaint rule of a shrinking text, the
// placement kept on the desktop, and the in-place edit of a row. With
// QOR_SCREENSHOT_DIR set (make screenshots) the window is written there as PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/AppInstanceFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "app/bars/TimeDisplay.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Records.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/frame/Menu.h"
#include "ui/time/SmpteEdit.h"

namespace pw = plat::win;
using pw::Harness;

namespace {

struct TimeDisplayTest : AppInstanceFixture {
    std::string shots;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        if (const char* d = std::getenv("QOR_SCREENSHOT_DIR"); d && *d) {
            shots = d;
            std::filesystem::create_directories(shots);
        }
    }
    // A project of a sox-made WAV, made the current project.
    ProjektInfo* Project(int frames) {
        const std::string f = dir.File("t.wav");
        qortest::Shell("sox -r 44100 -c 1 -b 16 -n '" + f + "' synth " + std::to_string(frames) + "s sine 440 2>&1");
        ProjektInfo* pi = OpenFileInWindow(f);
        if (pi) GI->gi_CurrentProject = pi;
        return pi;
    }
    // Window > Time Display, by keyboard as the user picks it.
    void MenuTimeDisplay() {
        h.AnswerModalKey('D');
        h.Key('W', Harness::kAlt);
        h.Pump();
    }
    void Shot(pw::HWND hwnd, const std::string& name) {
        h.Paint();
        if (!shots.empty()) {
            EXPECT_TRUE(h.SavePng(hwnd, shots + "/" + name + ".png", false));
        }
    }
};

}  // namespace

TEST_F(TimeDisplayTest, WindowMenuOpensDialog182WithTheRowsOfContext3AndClosesIt) {
    ASSERT_TRUE(InitInstance(options));
    const SettingsRecord& s = GetSettings();
    EXPECT_EQ(s.TimeDisplayRows[3], 1);
    EXPECT_EQ(s.TimeEditMap[3][0], 0);
    CMainFrame* f = GetMainFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetTimeDisplay(), nullptr);
    MenuTimeDisplay();
    CTimeDisplay* td = GetTimeDisplay();
    ASSERT_NE(td, nullptr);
    pw::HWND w = td->Handle();
    EXPECT_EQ(pw::GetWindowString(w), "Range Time Display");
    EXPECT_TRUE(pw::IsWindowVisible(w));
    // The focus went back to the main frame; the window stays in front of it.
    EXPECT_EQ(pw::GetFocus(), f->Handle());
    EXPECT_EQ(pw::WindowFromPoint(h.Centre(w)), w);
    // The one row (kind 0) shows its label and "00:00:00:00" in the time display colours
    // (a light grey text on black).
    h.Paint();
    const plat::gfx::Surface snap = h.Snapshot(w, true);
    int light = 0;
    for (int32_t y = 0; y < snap.Height(); ++y)
        for (int32_t x = 0; x < snap.Width(); ++x) light += (snap.GetColor(x, y) & 0xFF) > 0x80;
    EXPECT_GT(light, 100);
    EXPECT_EQ(h.Pixel(w, 1, 1), 0u);
    Shot(w, "timedisplay");
    // Checked in the menu while open; the command again closes it.
    EXPECT_TRUE(TimeDisplayCommand(33140, pw::CN_COMMAND, nullptr));
    h.Pump();
    EXPECT_EQ(GetTimeDisplay(), nullptr);
    EXPECT_FALSE(pw::IsWindow(w));
}

TEST_F(TimeDisplayTest, ThreeRowsShowPositionLengthAndEnd) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* pi = Project(441000);
    ASSERT_NE(pi, nullptr);
    pi->pi_TimeFormat = 13;  // SMPTE 25, as the project's window would choose
    pi->pi_RangeInfo.ri_Left = 44100;
    pi->pi_RangeInfo.ri_Right = 132300;
    GetSettings().TimeDisplayRows[3] = 3;
    GetSettings().TimeWindowBottom = GetSettings().TimeWindowTop + 150;
    MenuTimeDisplay();
    ASSERT_NE(GetTimeDisplay(), nullptr);
    UpdateTimeDisplays(pi, 0);
    char text[64];
    FormatDisplayField(pi, 1, text, sizeof text);
    EXPECT_STREQ(text, "00:00:02:00");
    Shot(GetTimeDisplay()->Handle(), "timedisplay-3rows");
    EXPECT_EQ(GetDisplayFieldValue(pi, 0), 44100);
    EXPECT_EQ(GetDisplayFieldValue(pi, 1), 88200);
    EXPECT_EQ(GetDisplayFieldValue(pi, 2), 132300);
    EXPECT_EQ(GetDisplayFieldValue(pi, 3), -1);
    EXPECT_STREQ(GetDisplayFieldLabel(1), "Len");
    EXPECT_STREQ(GetDisplayFieldShortLabel(0), "St.");
}

TEST_F(TimeDisplayTest, AShrinkingTextRepaintsOnceThenOnlyChangedCharacters) {
    ASSERT_TRUE(InitInstance(options));
    MenuTimeDisplay();
    CTimeDisplay* td = GetTimeDisplay();
    ASSERT_NE(td, nullptr);
    h.Paint();
    td->DrawField("00:00:01:00", 0, false);
    h.Paint();
    const int repaints = td->fullRepaints;
    td->DrawField("1.234", 0, false);
    h.Paint();
    EXPECT_EQ(td->fullRepaints, repaints + 1);
    const int drawn = td->charsDrawn;
    td->DrawField("1.235", 0, false);
    h.Paint();
    EXPECT_EQ(td->fullRepaints, repaints + 1);
    EXPECT_EQ(td->charsDrawn, drawn + 1);
    // A longer text over it again draws without a full repaint; a kind without a row draws nothing.
    td->DrawField("12.235", 0, false);
    EXPECT_EQ(td->fullRepaints, repaints + 1);
    const int before = td->charsDrawn;
    td->DrawField("99", 5, false);
    EXPECT_EQ(td->charsDrawn, before);
}

TEST_F(TimeDisplayTest, ASavedRectangleBeyondTheDesktopMovesInside) {
    ASSERT_TRUE(InitInstance(options));
    SettingsRecord& s = GetSettings();
    s.TimeWindowLeft = 900;
    s.TimeWindowTop = 740;
    s.TimeWindowRight = 1110;
    s.TimeWindowBottom = 804;
    MenuTimeDisplay();
    ASSERT_NE(GetTimeDisplay(), nullptr);
    pw::RECT r{};
    pw::GetWindowRect(GetTimeDisplay()->Handle(), &r);
    const int32_t dw = pw::GetSystemMetrics(pw::SM_CXSCREEN), dh = pw::GetSystemMetrics(pw::SM_CYSCREEN);
    EXPECT_EQ(r.right, dw);
    EXPECT_EQ(r.bottom, dh);
    EXPECT_EQ(r.right - r.left, 210);
    EXPECT_EQ(r.bottom - r.top, 64);
    // Closing stores the rectangle it has now.
    CloseTimeDisplay();
    h.Pump();
    EXPECT_EQ(s.TimeWindowRight, dw);
    EXPECT_EQ(s.TimeWindowBottom, dh);
}

TEST_F(TimeDisplayTest, DoubleClickOnAPositionRowEditsItAndEnterApplies) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* pi = Project(88200);
    ASSERT_NE(pi, nullptr);
    pi->pi_TimeFormat = 1;  // samples
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
    MenuTimeDisplay();
    CTimeDisplay* td = GetTimeDisplay();
    ASSERT_NE(td, nullptr);
    pw::HWND w = td->Handle();
    h.DoubleClick(h.Centre(w));
    h.Pump();
    ASSERT_NE(td->Edit(), nullptr);
    EXPECT_EQ(pw::GetFocus(), td->Edit()->Handle());
    h.Text("1000");
    Shot(w, "timedisplay-edit");
    h.Key(pw::VK_RETURN);
    h.Pump();
    EXPECT_EQ(td->Edit(), nullptr);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 1000);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 1000);
    // Escape closes an edit without applying.
    h.Advance(1000);
    h.DoubleClick(h.Centre(w));
    h.Pump();
    ASSERT_NE(td->Edit(), nullptr);
    h.Text("5");
    h.Key(pw::VK_ESCAPE);
    h.Pump();
    EXPECT_EQ(td->Edit(), nullptr);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 1000);
    // A row of the mouse position (kind 3) is not editable.
    GetSettings().TimeEditMap[3][0] = 3;
    h.Advance(1000);
    h.DoubleClick(h.Centre(w));
    h.Pump();
    EXPECT_EQ(td->Edit(), nullptr);
    GetSettings().TimeEditMap[3][0] = 0;
}

TEST_F(TimeDisplayTest, RangeFieldValuesFollowTheirRules) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* pi = Project(100000);
    ASSERT_NE(pi, nullptr);
    struct Case {
        int32_t left, right, kind;
        int64_t value;
        int32_t wantLeft, wantRight;
    };
    const Case cases[] = {
        {100, 100, 0, 500, 500, 500},     // an empty range: the cursor moves
        {100, 300, 0, 200, 200, 300},     // the start within the range
        {100, 300, 0, 400, 300, 400},     // beyond the end: the bounds swap
        {100, 300, 0, -1, 300, 300},      // negative: the cursor on the end
        {100, 300, 1, 50, 100, 150},      // a length from the start
        {100, 300, 1, -50, 250, 300},     // a negative length ends at the end
        {100, 300, 2, 50, 50, 100},       // an end before the start
        {100, 300, 2, -1, 100, 100},      // negative: the cursor on the start
        {100, 300, 22, 700, 700, 700},    // the record position sets the cursor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.value);
        pi->pi_RangeInfo.ri_Left = c.left;
        pi->pi_RangeInfo.ri_Right = c.right;
        SetDisplayFieldValue(pi, c.kind, c.value);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Left, c.wantLeft);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Right, c.wantRight);
    }
}

TEST_F(TimeDisplayTest, ContextMenuCommandsSetRowsFieldsAndTheFont) {
    ASSERT_TRUE(InitInstance(options));
    ProjektInfo* pi = Project(441000);
    ASSERT_NE(pi, nullptr);
    pi->pi_TimeFormat = 13;
    MenuTimeDisplay();
    CTimeDisplay* td = GetTimeDisplay();
    ASSERT_NE(td, nullptr);
    // Number of Rows > 2, then the second row's field becomes the range end.
    EXPECT_TRUE(TimeDisplayCommand(33355, pw::CN_COMMAND, nullptr));
    EXPECT_EQ(GetSettings().TimeDisplayRows[3], 2);
    TimeDisplayMenuRow = 1;
    EXPECT_TRUE(TimeDisplayCommand(33787, pw::CN_COMMAND, nullptr));
    EXPECT_EQ(GetSettings().TimeEditMap[3][1], 2);
    pw::CmdUI ui;
    ui.id = 33787;
    EXPECT_TRUE(TimeDisplayCommand(33787, pw::CN_UPDATE_COMMAND_UI, &ui));
    // The right button opens the context menu 10 pixels left of and 22 above the pointer.
    h.AnswerModalKey(pw::VK_ESCAPE);
    h.Click(h.Centre(td->Handle()), 1);
    h.Pump();
    // The font dialog lists the installed families; OK takes the chosen face.
    const std::vector<std::string> families = pw::InstalledFontFamilies();
    ASSERT_FALSE(families.empty());
    h.AnswerModalWith([&](pw::HWND dlg) {
        if (!shots.empty()) h.SavePng(dlg, shots + "/timedisplay-font.png", false);
        pw::HWND list = pw::GetDlgItem(dlg, pw::kCfFace);
        const pw::LRESULT n = pw::SendMessage(list, pw::LB_GETCOUNT, 0, 0);
        for (pw::LRESULT i = 0; i < n; ++i) {
            char name[256] = "";
            pw::SendMessage(list, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(name));
            if (std::string(name) == "DejaVu Sans Mono") pw::SendMessage(list, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
        }
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    EXPECT_TRUE(TimeDisplayCommand(33141, pw::CN_COMMAND, nullptr));
    h.Pump();
    if (std::find(families.begin(), families.end(), "DejaVu Sans Mono") != families.end()) {
        EXPECT_EQ(GetSettings().TimeWindowFontName, "DejaVu Sans Mono");
    }
    // Colours through the colour chooser: the background becomes dark blue.
    h.AnswerColorDialog(plat::gfx::RGB(0, 0, 96));
    EXPECT_TRUE(TimeDisplayCommand(33142, pw::CN_COMMAND, nullptr));
    h.Pump();
    EXPECT_EQ(GetSettings().Colours.TimeWindowBack, plat::gfx::RGB(0, 0, 96));
    UpdateTimeDisplays(pi, 0);
    h.Paint();
    EXPECT_EQ(h.Pixel(td->Handle(), 1, 1), plat::gfx::RGB(0, 0, 96));
    Shot(td->Handle(), "timedisplay-2rows");
}

TEST_F(TimeDisplayTest, OpenWhenTheProgramEndsIsKeptWithItsPlacement) {
    ASSERT_TRUE(InitInstance(options));
    MenuTimeDisplay();
    ASSERT_NE(GetTimeDisplay(), nullptr);
    pw::MoveWindow(GetTimeDisplay()->Handle(), 300, 200, 240, 80, true);
    // File > Exit.
    h.AnswerModalKey('X');
    h.Key('F', Harness::kAlt);
    h.Pump();
    EXPECT_EQ(GetTimeDisplay(), nullptr);
    EXPECT_EQ(ExitInstance(), 0);
    const std::string ini = qortest::ReadWholeFile(options.settingsFile);
    EXPECT_NE(ini.find("TimeWindowLeft=300"), std::string::npos) << ini.substr(0, 400);
    EXPECT_NE(ini.find("TimeWindowRight=540"), std::string::npos);
    // The settings remember it open (Flags bit 0x80000) for the next start.
    ASSERT_TRUE(InitInstance(options));
    EXPECT_TRUE(GetSettings().Flags & 0x80000u);
    EXPECT_EQ(GetSettings().TimeWindowLeft, 300);
}

TEST_F(TimeDisplayTest, TheMainFramesShortcutsWorkWhileTheWindowHasTheFocus) {
    ASSERT_TRUE(InitInstance(options));
    MenuTimeDisplay();
    ASSERT_NE(GetTimeDisplay(), nullptr);
    pw::SetFocus(GetTimeDisplay()->Handle());
    h.Pump();
    ASSERT_EQ(pw::GetFocus(), GetTimeDisplay()->Handle());
    EXPECT_EQ(GetMainFrame()->TiledFlag(), 0);
    h.Key(pw::VK_RETURN);  // "Enter": Window > Tile
    h.Pump();
    EXPECT_EQ(GetMainFrame()->TiledFlag(), 1);
}
