// The "Dithering Options" dialog reached from its menu entry (33261): it opens on the
// program's mode and depth, limits a typed depth on leaving the field, disables the
// modes while the 16-bit internal resolution is checked, and OK sets the mode and
// depth that the converters and the menu entry use and rebuilds the noise table from
// them; Cancel changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/settings/Settings.h"
#include "audio/kernels/Dither.h"
#include "engine/EngineSettings.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

// The engine's own noise table (engine/samples/DitherNoise.h shares its table's name
// with the converters' header).
float* DitherNoise();

namespace {

struct DitherDialogTest : StartedAppFixture {
    void Press(pw::HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }
    std::string Text(pw::HWND dlg, int id) {
        char text[64] = {};
        pw::GetWindowText(pw::GetDlgItem(dlg, id), text, sizeof text);
        return text;
    }
};

TEST_F(DitherDialogTest, TheMenuEntryRunsTheDialogOverTheProgramsDither) {
    EngineSettings& s = GetEngineSettings();
    s.DitherFlags = 3;
    s.DitherBits = 0.5f;
    const int32_t before = DitherMode.load();
    std::string shown, limited;
    bool modesOff = false, modesOnAgain = false, force16Hidden = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        qortest::Screenshot(h, dlg, "dither-options-1675", qortest::ShotCheck::Drawn);
        shown = Text(dlg, 102);
        force16Hidden = !pw::IsWindowVisible(pw::GetDlgItem(dlg, 4579));
        EXPECT_TRUE(pw::IsDlgButtonChecked(dlg, 327));
        // A depth of 20 becomes 16.00 when the field is left.
        pw::SetDlgItemText(dlg, 102, "20");
        pw::SendMessage(dlg, pw::WM_COMMAND, (static_cast<uint32_t>(pw::EN_KILLFOCUS) << 16) | 102,
                        reinterpret_cast<intptr_t>(pw::GetDlgItem(dlg, 102)));
        limited = Text(dlg, 102);
        Press(dlg, 365);
        modesOff = !pw::IsWindowEnabled(pw::GetDlgItem(dlg, 3998)) && !pw::IsWindowEnabled(pw::GetDlgItem(dlg, 102));
        Press(dlg, 365);
        modesOnAgain = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 3998));
        Press(dlg, 3998);
        pw::SetDlgItemText(dlg, 102, "1.5");
        Press(dlg, pw::IDOK);
    });
    Command(33261);
    EXPECT_EQ(shown, "0.50");
    EXPECT_EQ(limited, "16.00");
    EXPECT_TRUE(force16Hidden);
    EXPECT_TRUE(modesOff);
    EXPECT_TRUE(modesOnAgain);
    EXPECT_EQ(s.DitherFlags, 5);
    EXPECT_FLOAT_EQ(s.DitherBits, 1.5f);
    EXPECT_EQ(DitherMode.load(), 5);
    // "16 Bit internal resolution" checked and OK: the integer processing format of
    // the Options menu, and unchecked again the float one.
    for (const int32_t format : {1, 2}) {
        h.AnswerModalWith([&](pw::HWND dlg) {
            Press(dlg, 365);
            Press(dlg, pw::IDOK);
        });
        Command(33261);
        EXPECT_EQ(GetSettings().ProcessingFormat, format);
        EXPECT_EQ((s.Flags & 0x40u) != 0, format == 1);
        EXPECT_EQ((GetSettings().Flags & 0x40u) != 0, format == 1);
    }
    // Cancel keeps it.
    h.AnswerModalWith([&](pw::HWND dlg) {
        Press(dlg, 324);
        Press(dlg, pw::IDCANCEL);
    });
    Command(33261);
    EXPECT_EQ(s.DitherFlags, 5);
    DitherMode.store(before);
}

// OK rebuilds the converters' noise table from the chosen mode and the typed depth
// (fraction kept): checked against the noise's own formula.
TEST_F(DitherDialogTest, OkRebuildsTheNoiseTableFromTheModeAndDepth) {
    EngineSettings& s = GetEngineSettings();
    const int32_t modeBefore = s.DitherFlags;
    const float depthBefore = s.DitherBits;
    const int32_t converterMode = DitherMode.load();
    struct Case {
        const char* typed;
        int button;
        const char* shown;  // the depth field after leaving it
        int32_t mode;
        float depth;
    } cases[] = {
        {"0.5", 325, "0.50", 2, 0.5f},  // rectangular
        {"abc", 3998, "0.00", 5, 0.0f},  // POW-r 2: triangular table
        {"20", 327, "16.00", 3, 16.0f},  // triangular
        {"-3", 324, "0.00", 1, 0.0f},   // none: zeros
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string shown;
        h.AnswerModalWith([&](pw::HWND dlg) {
            Press(dlg, c.button);
            h.Advance(600);
            TypeAndLeave(dlg, 102, c.typed);
            shown = Text(dlg, 102);
            Press(dlg, pw::IDOK);
        });
        Command(33261);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(s.DitherFlags, c.mode);
        EXPECT_FLOAT_EQ(s.DitherBits, c.depth);
        EXPECT_EQ(DitherMode.load(), c.mode);

        // The table against the noise's own formula: bounds, mean and variance.
        const float* t = DitherNoiseTable();
        double sum = 0, sq = 0;
        float lo = t[0], hi = t[0];
        for (int i = 0; i < kDitherTableSize; ++i) {
            sum += t[i];
            sq += static_cast<double>(t[i]) * t[i];
            lo = std::min(lo, t[i]);
            hi = std::max(hi, t[i]);
        }
        const double a = std::pow(2.0, static_cast<double>(c.depth)) / 128.0;
        const double half = 16384.0 * a;  // the largest value before the mean is taken off
        const double mean = sum / kDitherTableSize;
        const double variance = sq / kDitherTableSize - mean * mean;
        if (c.mode == 1) {
            EXPECT_EQ(lo, 0.0f);
            EXPECT_EQ(hi, 0.0f);
            continue;
        }
        EXPECT_NEAR(mean, 0.0, half * 1e-5);
        EXPECT_LE(hi - lo, 2 * half * (1 + 1e-5));
        EXPECT_GE(hi - lo, 2 * half * 0.97);
        // Rectangular over +-half: half^2 / 3; the mean of two such: half^2 / 6.
        const double expected = c.mode == 2 ? half * half / 3 : half * half / 6;
        EXPECT_NEAR(variance, expected, expected * 0.03);
    }
    s.DitherFlags = modeBefore;
    s.DitherBits = depthBefore;
    DitherMode.store(converterMode);
    BuildDitherNoiseTable(converterMode, 0.0f);
}


// The mode and depth stored in the settings file reach the output converters and the
// engine's noise table at start-up, before any OK of the dialog; without a stored
// mode the program dithers with triangular noise of 0.5 bits.
struct DitherAtStartTest : AppInstanceFixture {};

TEST_F(DitherAtStartTest, TheStoredModeAppliesFromTheStart) {
    const struct {
        const char* stored;  // the "Sync" keys of the settings file
        int32_t mode;
        double depth;
    } cases[] = {{"DitherFlags=1\r\nDitherBits=2.0\r\n", 1, 2.0},
                 {"DitherFlags=2\r\nDitherBits=1.0\r\n", 2, 1.0},
                 {"", 3, 0.5}};
    const int32_t before = DitherMode.load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        if (std::FILE* f = std::fopen(options.settingsFile.c_str(), "wb")) {
            std::fputs((std::string("[Tip]\r\nStartUp=1\r\n[Factors]\r\nFlags=604015619\r\n[Sync]\r\n") + c.stored).c_str(), f);
            std::fclose(f);
        }
        ASSERT_TRUE(InitInstance(options));
        EXPECT_EQ(GetEngineSettings().DitherFlags, c.mode);
        EXPECT_EQ(DitherMode.load(), c.mode);
        const double half = 16384.0 * std::pow(2.0, c.depth) / 128.0;  // the noise's largest value
        for (const float* t : {static_cast<const float*>(DitherNoiseTable()), static_cast<const float*>(DitherNoise())}) {
            const auto [lo, hi] = std::minmax_element(t, t + kDitherTableSize);
            if (c.mode == 1) {
                EXPECT_EQ(*lo, 0.0f);
                EXPECT_EQ(*hi, 0.0f);
            } else {
                EXPECT_LE(*hi - *lo, 2 * half * (1 + 1e-5));
                EXPECT_GE(*hi - *lo, 2 * half * 0.9);
            }
        }
        ExitInstance();
    }
    DitherMode.store(before);
    BuildDitherNoiseTable(before, 0.0f);
}

}  // namespace
