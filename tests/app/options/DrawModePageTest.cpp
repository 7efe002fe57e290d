// The draw modes: the four slots and a project's choice among them, the handle sizes,
// and the draw mode page (32948) through the program, headless: its switches from
// the stored words, the words it stores, the ranges of its millisecond fields, the
// mode it edits without a project, and the words saved at exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/SongWindowFixture.h"
#include "app/options/DrawModePage.h"
#include "app/settings/Settings.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "platform/gfx/DC.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/project/WaveColors.h"
#include "ui/widgets/ShellColours.h"
#include "view/arrangement/DrawModes.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"

using namespace plat::win;

namespace {

TEST(DrawModes, SetProjectDrawModeChoosesTheSlot) {
    ResetDrawModeTable();
    struct Case {
        bool waveView;
        int32_t mode, slot;
    };
    const Case cases[] = {{false, 3, 1}, {true, 3, 3}, {false, 2, 0}, {true, 0, 2}, {false, -4, 0}, {false, 9, 1}};
    for (const Case& c : cases) {
        ProjektInfo pi{};
        pi.pi_Kind = 0;
        if (c.waveView) pi.pi_Flags |= PF_ONEWAVEVIEW;
        SetProjectDrawMode(&pi, c.mode);
        EXPECT_EQ(pi.pi_DrawMode, c.waveView && !IsWaveView(&pi) ? pi.pi_DrawMode : c.slot) << c.mode << " " << c.waveView;
    }
    SetProjectDrawMode(nullptr, 1);  // nothing happens
}

TEST(DrawModes, DerivedSlotsAndHandleSizes) {
    struct Case {
        uint32_t a1, a2, b1, b2;
    };
    const Case cases[] = {{0x5063653u, 0x81012u, 6, 2}, {0xFFFFFFFFu, 0, 0xF, 0xF}, {0x80000u, 0x80000u, 0x2, 0x8}};
    for (const Case& c : cases) {
        LoadDrawModes(c.a1, c.a2, c.b1, c.b2, 300, 400);
        const DrawModeSlot* s = DrawModeTable();
        EXPECT_EQ(s[2].flags1, (c.a1 & 0x1244B400u) | 0x60014001u);
        EXPECT_EQ(s[3].flags1, (c.a2 & 0x1244B400u) | 0x60014001u);
        EXPECT_EQ(s[2].flags2, c.b1 & 0x2u);
        EXPECT_EQ(s[3].flags2, c.b2 & 0x2u);
        EXPECT_EQ(s[2].clickDelayMs, 300);
        EXPECT_EQ(s[3].clickDelayMs, 400);
        for (int k = 0; k < 4; ++k) {
            const bool large = (s[k].flags1 & 0x80000u) != 0;
            const std::vector<int32_t> want = large ? std::vector<int32_t>{8, 10, 8, 12} : std::vector<int32_t>{5, 7, 5, 7};
            EXPECT_EQ(std::vector<int32_t>(s[k].handleSizes, s[k].handleSizes + 4), want) << k;
        }
    }
    ResetDrawModeTable();
}

struct DrawModePageTest : SongWindowFixture {
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Type(HWND dlg, int id, const std::string& text) { SetDlgItemText(dlg, id, text.c_str()); }
    // Opens the page; `inside` acts on it and closes it (Cancel when it did not).
    void Open(const std::function<void(HWND)>& inside) {
        h.AnswerModalWith([&, inside](HWND dlg) {
            h.Paint();
            inside(dlg);
            if (IsWindow(dlg) && IsWindowVisible(dlg)) Press(dlg, IDCANCEL);
        });
        Command(32948);
        EXPECT_EQ(h.UnansweredModals(), 0);
    }
    std::vector<int> Ticked(HWND dlg) {
        std::vector<int> out;
        for (int i = 0; i < kDrawModeSwitchCount; ++i)
            if (IsDlgButtonChecked(dlg, kDrawModeSwitches[i].control)) out.push_back(kDrawModeSwitches[i].control);
        for (const DrawModeRadio* g : {kDrawModeStyles, kDrawModeColours})
            for (int k = 0; k < 4; ++k)
                if (IsDlgButtonChecked(dlg, g[k].control)) out.push_back(g[k].control);
        return out;
    }
};

TEST_F(DrawModePageTest, TheDefaultWordShowsItsSwitches) {
    OpenSong();
    ASSERT_EQ(DrawModeSlotOf(v), 0);
    std::vector<int> ticked;
    int edited = -1, activated = -1;
    Open([&](HWND dlg) {
        if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR")) h.SavePng(dlg, std::string(shots) + "/drawmode-page.png");
        ticked = Ticked(dlg);
        edited = static_cast<int>(SendDlgItemMessage(dlg, 2000, CB_GETCURSEL, 0, 0));
        activated = IsDlgButtonChecked(dlg, 2001);
    });
    EXPECT_EQ(edited, 0);
    EXPECT_EQ(activated, 1);
    // Draw Samples, Separate Stereo, Draw Envelope, Highlight Crossfades, Gray out, Object Name,
    // Background, Object Lock Button, Buttons/Slider, Peak Meters, Show Border, Change Mouse
    // Cursors, Move Thresh., the inverted switches, Interleaved and the default colours.
    const std::vector<int> want = {2010, 2012, 2013, 2014, 2015, 2016, 2030, 2033, 2034, 2036, 2040, 2041,
                                   2042, 2043, 2044, 2050, 2052, 2054, 2023, 2024};
    EXPECT_EQ(ticked, want);
}

TEST_F(DrawModePageTest, StoredWordsAndRanges) {
    OpenSong();
    struct Case {
        int untick;           // a switch unticked before OK (0 none)
        const char* segment;  // the Comparisonics field
        const char* threshold;
        uint32_t clearedA;
        int32_t segmentMs, thresholdMs;
    };
    const Case cases[] = {{2040, "5", "200", 0x240u, 10, 200},
                          {2010, "20000", "5", 0x1u, 10000, 10},
                          {0, "500", "20000", 0u, 500, 10000}};
    for (const Case& c : cases) {
        LoadDrawModes(kDrawModeDefaultA[0], kDrawModeDefaultA[1], 6, 2, 200, 200);
        Open([&](HWND dlg) {
            if (c.untick) Press(dlg, c.untick);
            Type(dlg, 2028, c.segment);
            Type(dlg, 2053, c.threshold);
            Press(dlg, IDOK);
        });
        EXPECT_EQ(DrawModeTable()[0].flags1, kDrawModeDefaultA[0] & ~c.clearedA) << c.untick;
        EXPECT_EQ(GetSettings().ObjectDef1, kDrawModeDefaultA[0] & ~c.clearedA) << c.untick;
        EXPECT_EQ(ComparisonicsSegmentMs(), c.segmentMs) << c.segment;
        EXPECT_EQ(DrawModeTable()[0].clickDelayMs, c.thresholdMs) << c.threshold;
    }
    // In the colour-waveform mode a new segment size computes the open wave projects'
    // colours again, in blocks of that size.
    LoadDrawModes(kDrawModeDefaultA[0] | DW_COLOUR_WAVES, kDrawModeDefaultA[1], 6, 2, 200, 200);
    ProjektInfo* wave = HeadOf<ProjektInfo>(&GI->gi_WaveProjects);
    ASSERT_NE(wave, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&wave->pi_TrackList);
    FreeWaveColors(track);
    ASSERT_EQ(GetWaveColors(track), nullptr);
    Open([&](HWND dlg) {
        Type(dlg, 2028, "100");
        Press(dlg, IDOK);
    });
    ASSERT_NE(GetWaveColors(track), nullptr);
    const int64_t blocks = (static_cast<int64_t>(wave->pi_Length) * 1000 + wave->pi_SampleRate * 100 - 1) /
                           (static_cast<int64_t>(wave->pi_SampleRate) * 100);
    EXPECT_NEAR(static_cast<double>(GetWaveColors(track)->colours.size()), static_cast<double>(blocks), 1.0);
    EXPECT_EQ(GetWaveColors(track)->blockLength, wave->pi_SampleRate / 10);
    LoadDrawModes(kDrawModeDefaultA[0], kDrawModeDefaultA[1], 6, 2, 200, 200);
    // The size is a setting: written at exit, read again at the next start.
    ExitInstance();
    EXPECT_EQ(plat::os::GetPrivateProfileInt("Special", "ComparisonicsSegmentMillis", -1, options.settingsFile.c_str()),
              100);
    ASSERT_TRUE(InitInstance(options));
    EXPECT_EQ(ComparisonicsSegmentMs(), 100);
}

// The two millisecond fields are numeric edits of 10 to 10000: leaving one brings a
// number beyond the range into it (text that is no number back to its last value), in
// "%.0f"; the arrow keys step the focused field.
TEST_F(DrawModePageTest, TheMillisecondFieldsKeepTheirRangeWhileTyping) {
    OpenSong();
    LoadDrawModes(kDrawModeDefaultA[0], kDrawModeDefaultA[1], 6, 2, 200, 200);
    ComparisonicsSegmentMs() = 50;
    struct Case {
        int field;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {{2028, "5", "10"},     {2028, "20000", "10000"}, {2053, "3", "10"},
                          {2053, "99999", "10000"}, {2053, "x", "10000"},   {2028, "750", "750"},
                          {2053, "250", "250"}};
    Open([&](HWND dlg) {
        for (const Case& c : cases) {
            HWND e = GetDlgItem(dlg, c.field);
            h.Click(h.Centre(e));
            SendMessage(e, EM_SETSEL, 0, -1);
            h.Text(c.typed);
            h.Click(h.Centre(GetDlgItem(dlg, c.field == 2028 ? 2053 : 2028)));  // leaves the field
            h.Pump();
            EXPECT_EQ(GetDlgItemString(dlg, c.field), c.shown) << c.field << " " << c.typed;
        }
        h.Click(h.Centre(GetDlgItem(dlg, 2053)));
        h.KeyDown(VK_UP);
        h.KeyUp(VK_UP);
        EXPECT_EQ(GetDlgItemString(dlg, 2053), "251");
        Press(dlg, IDOK);
    });
    EXPECT_EQ(ComparisonicsSegmentMs(), 750);
    EXPECT_EQ(DrawModeTable()[0].clickDelayMs, 251);
}

// The five group titles take the program's title colours and brush, whatever they are
// set to; other statics keep the page's colours.
TEST_F(DrawModePageTest, GroupTitlesTakeTheTitleColours) {
    OpenSong();
    namespace pg = plat::gfx;
    const pg::COLORREF back = TitleBackColor, text = TitleTextColor;
    struct Case {
        pg::COLORREF back, text;
    };
    for (const Case& c : {Case{back, text}, Case{pg::RGB(10, 20, 30), pg::RGB(200, 100, 50)}}) {
        SetTitleColours(c.back, c.text);
        std::vector<int> titled;
        Open([&](HWND dlg) {
            for (int id : {2100, 2101, 2102, 2103, 2104, 2010}) {
                pg::Surface surface(4, 4, pg::RGB(1, 2, 3));
                pg::DC dc(&surface, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, 4, 4}));
                const LRESULT brush = SendMessage(dlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc),
                                                  reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
                if (brush == reinterpret_cast<LRESULT>(TitleBrush()) && dc.GetTextColor() == c.text &&
                    dc.GetBkColor() == c.back)
                    titled.push_back(id);
            }
        });
        EXPECT_EQ(titled, (std::vector<int>{2100, 2101, 2102, 2103, 2104})) << c.back;
    }
    SetTitleColours(back, text);
}

TEST_F(DrawModePageTest, WithoutAProjectModeTwoIsEdited) {
    int edited = -1;
    bool activateEnabled = true;
    Open([&](HWND dlg) {
        edited = static_cast<int>(SendDlgItemMessage(dlg, 2000, CB_GETCURSEL, 0, 0));
        activateEnabled = IsWindowEnabled(GetDlgItem(dlg, 2001));
        Press(dlg, 2031);  // Project Name of mode 2 on
        Press(dlg, IDOK);
    });
    EXPECT_EQ(edited, 1);
    EXPECT_FALSE(activateEnabled);
    EXPECT_EQ(DrawModeTable()[1].flags1, kDrawModeDefaultA[1] | 0x4u);
}

TEST_F(DrawModePageTest, UntickedSamplesLeaveTheBoxesWithoutWaveformAndAreSavedAtExit) {
    OpenSong();
    // The objects' waveform colour in the window before and after.
    const COLORREF wave = GetSettings().Colours.ForeGround;
    auto count = [&]() {
        UpdateProjectWindow(v, 0);
        h.Pump();
        const plat::gfx::Surface s = h.Snapshot(View());
        int n = 0;
        for (int32_t y = 0; y < s.Height(); ++y)
            for (int32_t x = 0; x < s.Width(); ++x) n += s.GetColor(x, y) == wave;
        return n;
    };
    const int before = count();
    Open([&](HWND dlg) {
        Press(dlg, 2010);
        Press(dlg, IDOK);
    });
    EXPECT_GT(before, 200);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(DrawModeTable()[0].flags1 & 0x1u, 0u);
    ExitInstance();
    const int32_t stored = plat::os::GetPrivateProfileInt("Special", "ObjectDef1", -1, options.settingsFile.c_str());
    EXPECT_EQ(static_cast<uint32_t>(stored), kDrawModeDefaultA[0] & ~0x1u);
}

// Help opens the program's help over the page, which stays open.
TEST_F(DrawModePageTest, HelpOpensTheProgramsHelp) {
    std::string title;
    bool stays = false;
    Open([&](HWND dlg) {
        h.AnswerModalWith([&](HWND help) {
            char text[100] = {};
            GetWindowText(help, text, sizeof text);
            title = text;
            SendMessage(help, WM_COMMAND, IDOK, 0);
        });
        ASSERT_NE(GetDlgItem(dlg, 57670), nullptr);
        Press(dlg, 57670);
        h.Pump();
        stays = IsWindowVisible(dlg);
    });
    EXPECT_EQ(title, "Qorvane Help");
    EXPECT_TRUE(stays);
}

TEST_F(DrawModePageTest, GarbageStoredWordsFallBackToTheDefaults) {
    ExitInstance();
    WriteSettingsWithoutStartWizard(options.settingsFile);
    if (std::FILE* f = std::fopen(options.settingsFile.c_str(), "ab")) {
        std::fputs("[Special]\r\nObjectDef1=garbage\r\nDrawModeDef2_1=x7\r\n", f);
        std::fclose(f);
    }
    ASSERT_TRUE(InitInstance(options));
    EXPECT_EQ(DrawModeTable()[0].flags1, kDrawModeDefaultA[0]);
    EXPECT_EQ(DrawModeTable()[0].flags2, kDrawModeDefaultB[0]);
}

}  // namespace
