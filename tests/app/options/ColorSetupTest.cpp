// The colour setup: the 22 colour slots, colour profiles (.col) written and read back,
// bad or missing profile values keeping the colours in force, and the dialog (33815)
// through the program, headless: a picked sample foreground colours the objects'
// waveforms in the window, Cancel restores them, a hand-coloured object keeps its
// colour, "Restore Original Setup" gives the defaults, the blank preset stays, and
// "Drawmode" applies the colours and opens the draw mode page.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/SongWindowFixture.h"
#include "app/dialogs/NumberInput.h"
#include "app/bars/TimeDisplay.h"
#include "app/options/ColorSetup.h"
#include "audio/play/PlayControl.h"
#include "app/settings/Settings.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Opacity.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

struct ColorSetupTest : SongWindowFixture {
    void TearDown() override {
        ColorSlots d = kDefaultColorSlots;
        ApplyColorSlots(d);
        SongWindowFixture::TearDown();
    }
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Open(const std::function<void(HWND)>& inside) {
        h.AnswerModalWith([&, inside](HWND dlg) {
            h.Paint();
            inside(dlg);
            if (IsWindow(dlg) && IsWindowVisible(dlg)) Press(dlg, IDCANCEL);
        });
        Command(33815);
        EXPECT_EQ(h.UnansweredModals(), 0);
    }
    // Pixels of a colour in the project window.
    int Count(COLORREF c) {
        UpdateProjectWindow(v, 0);
        h.Pump();
        const plat::gfx::Surface s = h.Snapshot(View());
        int n = 0;
        for (int32_t y = 0; y < s.Height(); ++y)
            for (int32_t x = 0; x < s.Width(); ++x) n += s.GetColor(x, y) == c;
        return n;
    }
};

TEST_F(ColorSetupTest, ProfileRoundTripEqualsTheGoldenFile) {
    ColorSlots slots;
    for (int i = 0; i < kColorSlotCount; ++i) slots[i] = 0x010101 * (i + 1);
    ApplyColorSlots(slots);
    const std::string path = dir.File("mine.col");
    ASSERT_TRUE(SaveColorProfile(plat::os::ToWindowsPath(path)));
    const std::string golden =
        "[Colors]\r\nBackGround=197379\r\nBackGround2=263172\r\nDlgBackGround=14474460\r\nDlgBackGround2=15119552\r\n"
        "SelectedObjectColor=328965\r\nSelectedObjectColor2=394758\r\nRubberBands=789516\r\n"
        "PanoramaRubberBands=855309\r\nForeGround=65793\r\nEnvelopes=131586\r\nGrid=921102\r\n"
        "VIP Background=460551\r\nVIP Background2=526344\r\nVIP Background Transparent=592137\r\n"
        "VIP Background CrossFade=657930\r\nHighlightCrossFadeBackGround=723723\r\nRulerTextColor=0\r\n"
        "Window=12632256\r\nTimeWindowBack=1250067\r\nTimeWindowFont=1184274\r\n"
        "[Colors_P0]\r\nOsciGridColor=1118481\r\nOsciWaveColor=986895\r\nOsciPeakColor0=1447446\r\n"
        "OsciPeakColor1=1381653\r\nOsciPeakColor2=1315860\r\nOsciBackColor=1052688\r\n";
    EXPECT_EQ(ReadAll(path), golden);
    ApplyColorSlots(kDefaultColorSlots);
    ASSERT_TRUE(LoadColorProfile(plat::os::ToWindowsPath(path)));
    ColorSlots back;
    ReadColorSlots(&back);
    EXPECT_EQ(back, slots);
}

TEST_F(ColorSetupTest, MissingAndBadValuesKeepTheColoursInForce) {
    struct Case {
        const char* line;
        int32_t foreground;
    };
    const Case cases[] = {{"ForeGround=255", 0xFF},
                          {"ForeGround=garbage", 0x41B5F3},
                          {"ForeGround=-5", 0x41B5F3},
                          {"ForeGround=16777216", 0x41B5F3},
                          {"ForeGround=12abc", 0x41B5F3},
                          {"Grid=1", 0x41B5F3}};
    const std::string path = dir.File("bad.col");
    for (const Case& c : cases) {
        ApplyColorSlots(kDefaultColorSlots);
        WriteAll(path, std::string("[Colors]\r\n") + c.line + "\r\nEnvelopes=" + std::string(400, '7') + "\r\n");
        ASSERT_TRUE(LoadColorProfile(plat::os::ToWindowsPath(path)));
        ColorSlots now;
        ReadColorSlots(&now);
        EXPECT_EQ(now[0], c.foreground) << c.line;
        EXPECT_EQ(now[1], kDefaultColorSlots[1]) << c.line;  // the overlong value is not taken
        EXPECT_EQ(now[13], std::string(c.line) == "Grid=1" ? 1 : kDefaultColorSlots[13]) << c.line;
    }
}

TEST_F(ColorSetupTest, PickedForegroundColoursTheWaveformsAndCancelRestoresThem) {
    OpenSong();
    ApplyColorSlots(kDefaultColorSlots);
    PlayListEntry* hand = Object(1, 0);
    ASSERT_NE(hand, nullptr);
    hand->ple_ColourWord = 0x00FF00;  // coloured by hand
    const COLORREF red = 0x0000FF;
    const int before = Count(red), handBefore = Count(0x00FF00);
    int during = 0, handDuring = 0;
    Open([&](HWND dlg) {
        if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR")) h.SavePng(dlg, std::string(shots) + "/colors-page.png");
        h.AnswerColorDialog(red);
        Press(dlg, 3000);
        during = Count(red);
        handDuring = Count(0x00FF00);
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(before, 0);
    EXPECT_GT(during, 200);
    EXPECT_GT(handBefore, 50);
    EXPECT_EQ(handDuring, handBefore);
    EXPECT_EQ(Count(red), 0);
    EXPECT_EQ(GetSettings().Colours.ForeGround, 0x41B5F3u);

    // OK keeps the pick.
    Open([&](HWND dlg) {
        h.AnswerColorDialog(red);
        Press(dlg, 3000);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(GetSettings().Colours.ForeGround, static_cast<uint32_t>(red));
    EXPECT_GT(Count(red), 200);
}

TEST_F(ColorSetupTest, RestoreOriginalBlankPresetAndTheDrawmodePage) {
    OpenSong();
    ColorSlots odd;
    for (int i = 0; i < kColorSlotCount; ++i) odd[i] = 0x101010 + i;
    ApplyColorSlots(odd);
    std::vector<std::string> presetsAfterDelete;
    Open([&](HWND dlg) {
        Press(dlg, 3205);
        // The blank entry is selected first and is never deleted.
        SendDlgItemMessage(dlg, 3200, CB_SETCURSEL, 0, 0);
        Press(dlg, 3203);
        EXPECT_GE(SendDlgItemMessage(dlg, 3200, CB_GETCOUNT, 0, 0), 1);
        char first[32] = {};
        SendDlgItemMessage(dlg, 3200, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
        presetsAfterDelete.push_back(first);
        Press(dlg, IDOK);
    });
    ColorSlots now;
    ReadColorSlots(&now);
    EXPECT_EQ(now, kDefaultColorSlots);
    EXPECT_EQ(presetsAfterDelete, std::vector<std::string>{" "});
    EXPECT_EQ(h.UnansweredModals(), 0);

    // "Drawmode" applies the picked colour, then the draw mode page opens.
    std::string second;
    Open([&](HWND dlg) {
        h.AnswerColorDialog(0x123456);
        Press(dlg, 3000);
        h.AnswerModalWith([&](HWND page) {
            char caption[100] = {};
            GetWindowText(page, caption, sizeof caption);
            second = caption;
            Press(page, IDCANCEL);
        });
        Press(dlg, 662);
    });
    h.Pump();
    EXPECT_EQ(GetSettings().Colours.ForeGround, 0x123456u);
    EXPECT_EQ(second, "Draw Mode / Properties in Virtual Projects");
}

// The text of the item with the command in the menu or its submenus; empty without one.
std::string MenuItemText(HMENU m, unsigned id) {
    for (int i = 0; i < GetMenuItemCount(m); ++i) {
        if (HMENU sub = GetSubMenu(m, i)) {
            const std::string t = MenuItemText(sub, id);
            if (!t.empty()) return t;
        } else if (GetMenuItemID(m, i) == id) {
            return GetMenuString(m, static_cast<UINT>(i), MF_BYPOSITION);
        }
    }
    return {};
}

// The frame's menu offers "Color Setup..." with and without a project open, and the
// status bar explains it (and the zero-crossing range command) while the item is lit.
TEST_F(ColorSetupTest, TheMenuOffersColorSetupWithItsStatusText) {
    const HWND frame = GetMainFrame()->Handle();
    EXPECT_EQ(MenuItemText(GetMenu(frame), 33815), "Color Setup...");
    OpenSong();
    h.Pump();
    EXPECT_EQ(MenuItemText(GetMenu(frame), 33815), "Color Setup...");
    struct Case {
        unsigned id;
        const char* status;
    };
    const Case cases[] = {{33815, "Choose the colors for objects and more."},
                          {32877, "Move range-start to next zero-crossing"}};
    for (const Case& c : cases) {
        SendMessage(frame, WM_MENUSELECT, MAKEWPARAM(c.id, 0), reinterpret_cast<LPARAM>(GetMenu(frame)));
        h.Pump();
        EXPECT_EQ(GetStatusText(GetMainFrame()->StatusBar(), 0), c.status) << c.id;
    }
    // The item opens the dialog.
    std::string caption;
    h.AnswerModalWith([&](HWND dlg) {
        caption = GetWindowString(dlg);
        Press(dlg, IDCANCEL);
    });
    Command(33815);
    EXPECT_EQ(caption, "Colors");
}

// An open analysis window takes a picked visualization colour at once, and the
// colour at opening again on Cancel.
TEST_F(ColorSetupTest, AnOpenAnalysisWindowTakesThePickedColours) {
    OpenSong();
    Command(33275);  // Window > Visualization
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    VisuDisplay* d = VisualisationWindows(true)[0];
    const uint32_t before = GetSettings().OutputSlots[0].OsciWaveColor;
    uint32_t during = 0, backDuring = 0;
    Open([&](HWND dlg) {
        h.AnswerColorDialog(0x123456);
        Press(dlg, 3014);  // "Visualization Foreground"
        h.AnswerColorDialog(0x010203);
        Press(dlg, 3015);  // "Visualization Background"
        during = d->settings.waveColor;
        backDuring = d->settings.backColor;
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(during, 0x123456u);
    EXPECT_EQ(backDuring, 0x010203u);
    EXPECT_EQ(d->settings.waveColor, before);
}

// With an arrangement skin that draws object backgrounds flat the two "(bottom)"
// object colours (slots 3 and 5) and their labels are not offered; with gradients
// they are.
TEST_F(ColorSetupTest, AFlatSkinHidesTheBottomObjectColours) {
    for (bool flat : {false, true}) {
        LoadArrangementSkinText("", flat ? "[DIALOG]\r\ndisablegradients=1\r\n" : "[DIALOG]\r\n");
        std::vector<bool> shown;
        Open([&](HWND dlg) {
            for (int id : {3003, 3103, 3005, 3105, 3002, 3004}) shown.push_back(IsWindowVisible(GetDlgItem(dlg, id)));
        });
        EXPECT_EQ(shown, (std::vector<bool>{!flat, !flat, !flat, !flat, true, true})) << flat;
    }
    FreeArrangementSkin();
}

// "&Load" adds ".col" to a name chosen without it, also when a folder of the path holds a dot.
TEST_F(ColorSetupTest, LoadAddsTheExtensionToTheFileNameOnly) {
    const std::string folder = dir.File("my.profiles");
    std::filesystem::create_directories(folder);
    struct Case {
        const char* typed;
        int32_t foreground;
    };
    const Case cases[] = {{"blue", 0xFF0000}, {"blue.col", 0xFF0000}};
    WriteAll(folder + "/blue.col", "[Colors]\r\nForeGround=16711680\r\n");
    for (const Case& c : cases) {
        ApplyColorSlots(kDefaultColorSlots);
        Open([&](HWND dlg) {
            h.AnswerFileDialog(plat::os::ToWindowsPath(folder + "/" + c.typed));
            Press(dlg, 3201);
            Press(dlg, IDOK);
        });
        EXPECT_EQ(static_cast<int32_t>(GetSettings().Colours.ForeGround), c.foreground) << c.typed;
    }
}

// "Semi transparency view" makes the open dialog and the dialogs opened later slightly
// see-through at once; unticked they are opaque again, and the option word follows.
TEST_F(ColorSetupTest, SemiTransparencyViewSetsTheDialogsOpacity) {
    std::vector<int> seen;  // the colour dialog's opacity: ticked, then unticked
    int later = -1;
    Open([&](HWND dlg) {
        CheckDlgButton(dlg, 3208, 0);
        Press(dlg, 3208);  // ticked
        seen.push_back(plat::win::GetWindowOpacity(dlg));
        h.AnswerModalWith([&](HWND ask) {
            later = plat::win::GetWindowOpacity(ask);
            Press(ask, IDCANCEL);
        });
        double value = 1.0;
        AskForDouble(&value, 1686, "A dialog opened now");
        Press(dlg, 3208);  // unticked
        seen.push_back(plat::win::GetWindowOpacity(dlg));
        Press(dlg, IDOK);
    });
    EXPECT_EQ(seen, (std::vector<int>{kSemiTransparentDialogAlpha, 255}));
    EXPECT_EQ(later, kSemiTransparentDialogAlpha);
    EXPECT_EQ(GetSettings().Flags6 & 0x20000000u, 0x20000000u);
    EXPECT_EQ(plat::win::DialogOpacity(), 255);
}

// New colours redraw the time display of the project that plays; before anything
// has played there is none, and the display is left as it is.
TEST_F(ColorSetupTest, NewColoursRedrawTheTimeDisplayOfThePlayProject) {
    OpenSong();
    h.AnswerModalKey('D');
    h.Key('W', Harness::kAlt);  // Window > Time Display
    h.Pump();
    CTimeDisplay* td = GetTimeDisplay();
    ASSERT_NE(td, nullptr);
    h.Paint();
    ASSERT_EQ(GetPlayProject(), nullptr);
    ColorSlots odd = kDefaultColorSlots;
    odd[1] = 0x123456;
    int repaints = td->fullRepaints;
    ApplyColorSlots(odd);
    h.Paint();
    EXPECT_EQ(td->fullRepaints, repaints) << "redrawn with no project playing";
    // The song plays and stops: it is the play project, and the display is redrawn.
    h.Key(VK_SPACE);
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    h.Key(VK_SPACE);
    h.Pump();
    ASSERT_EQ(GetPlayProject(), v);
    repaints = td->fullRepaints;
    ApplyColorSlots(kDefaultColorSlots);
    h.Paint();
    EXPECT_GT(td->fullRepaints, repaints);
}

}  // namespace
