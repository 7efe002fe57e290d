// Palette files of the analysis windows: how lines spread over the level colour table,
// what a damaged file gets (a refusal naming the line), the computed level colours of
// a window without palette, and the phase display's zoom keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/visual/VisuPalette.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "platform/os/files/Path.h"

namespace {

TEST(VisuPalette, LinesSpreadOverTheTableByTheStep) {
    struct Case {
        const char* name;
        const char* text;
        int32_t count;
        double step;
        std::vector<uint32_t> expected;
    };
    const uint32_t b = 0x060504, c = 0x090807;
    const Case cases[] = {
        // Entry 0 stays black; each line fills up to its own position; the rest takes the last colour.
        {"FewerLinesThanEntries", "1 2 3\n4 5 6\r\n7 8 9\n", 6, 1.0, {0, b, c, c, c, c}},
        // Step 2: line i ends at entry 2i; the positions 2k past the file get the last colour.
        {"StepTwo", "1 2 3\n4 5 6\n", 7, 2.0, {0, b, b, 0, b, 0, b}},
        // Step 0.5: two lines land on one entry, the later one wins.
        {"StepHalf", "1 2 3\n4 5 6\n7 8 9\n", 2, 0.5, {0, c}},
        // An empty line ends the palette.
        {"EmptyLineEnds", "1 2 3\n4 5 6\n\n7 8 9\n", 4, 1.0, {0, b, b, b}},
        // Reading stops once the positions pass the table.
        {"MoreLinesThanEntries", "1 2 3\n4 5 6\n7 8 9\n1 1 1\n", 2, 1.0, {0, b}},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> table(static_cast<size_t>(k.count), 0xDEADu);
        std::string reason;
        ASSERT_TRUE(ParseVisuPalette(k.text, table.data(), k.count, k.step, &reason)) << k.name << ": " << reason;
        EXPECT_EQ(table, k.expected) << k.name;
    }
}

TEST(VisuPalette, DamagedTextIsRefusedWithItsReason) {
    struct Case {
        std::string text;
        double step;
        const char* reason;
    };
    const Case cases[] = {
        {"1 2 3\n4 5\n", 1.0, "line 2 is no colour"},
        {"1 2 300\n", 1.0, "line 1 is no colour"},
        {"1 2 3 4\n", 1.0, "line 1 is no colour"},
        {"red green blue\n", 1.0, "line 1 is no colour"},
        {"-1 2 3\n", 1.0, "line 1 is no colour"},
        {std::string("1 2 3\n\0\0", 8), 1.0, "no text file"},
        {"", 1.0, "holds no colour"},
        {"1 2 3\n", 0.05, "step lies outside"},
        {"1 2 3\n", 10.5, "step lies outside"},
        {std::string(70000, '1'), 1.0, "larger than 64 KB"},
    };
    for (const Case& c : cases) {
        uint32_t table[8];
        std::string reason;
        EXPECT_FALSE(ParseVisuPalette(c.text, table, 8, c.step, &reason)) << c.text.substr(0, 20);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// A damaged file in the preset folder: refused with a message naming it; a missing one quietly.
TEST(VisuPalette, TheFolderFileIsReadAndADamagedOneNamed) {
    qortest::ScratchDir dir;
    SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()) + "\\");
    std::string folder = FxPresetProgramFolder();
    GetFxPresetFolder(&folder, nullptr);
    const std::string local = plat::os::ToLocalPath(folder);
    std::filesystem::create_directories(local);
    std::ofstream(local + "Warm.pal") << "10 20 30\n40 50 60\n";
    std::ofstream(local + "Broken.pal") << "10 20 30\nforty\n";
    std::vector<std::string> messages;
    auto saved = GetAppHooks().showMessageBox;
    GetAppHooks().showMessageBox = [&](const std::string& text, uint32_t, uint32_t) {
        messages.push_back(text);
        return 1;
    };
    uint32_t table[4];
    EXPECT_TRUE(LoadVisuPalette("Warm", table, 4, 1.0));
    EXPECT_EQ(table[3], 0x3C3228u);
    EXPECT_FALSE(LoadVisuPalette("Missing", table, 4, 1.0));
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(LoadVisuPalette("Broken", table, 4, 1.0));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Broken.pal"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("line 2"), std::string::npos) << messages[0];
    EXPECT_FALSE(LoadVisuPalette("", table, 4, 1.0));
    EXPECT_FALSE(LoadVisuPalette("Warm", table, 4, 20.0));
    GetAppHooks().showMessageBox = saved;
    SetFxPresetProgramFolder("");
}

// Gradient colours over -60..0 dB: the -6 dB point at 0.9 (entry 230.4) and -0.1 dB at
// 0.998, beyond the last entry.
TEST(VisuLevelColours, GradientRunsToTheThresholdsOfTheScale) {
    VisualisationFeed feed('R', 2);
    VisuSettings s;
    ASSERT_TRUE(InitVisuSettings(&s, 8, 0));
    s.peakMin = -60, s.peakMax = 0;
    s.flags |= 0x8;
    s.peakColor0 = 0x000000, s.peakColor1 = 0x0000FF, s.peakColor2 = 0xFF0000;
    VisuDisplay d(&feed, s, 44100);
    d.BuildLevelColors();
    ASSERT_EQ(d.levelColors.size(), 256u);
    EXPECT_EQ(d.levelColors[0], 0u);
    // Worked out by hand: 230/256/0.9 of the way to red 255; then from red towards blue.
    EXPECT_EQ(d.levelColors[230], 0x0000FEu);
    EXPECT_EQ(d.levelColors[231], 0x0600F8u);
    EXPECT_EQ(d.levelColors[255], 0xF90005u);
    for (int i = 0; i < 256; ++i) EXPECT_NE(d.levelColors[static_cast<size_t>(i)], 0xFF0000u) << i;
    // Without gradient: three zones.
    d.settings.flags &= ~0x8u;
    d.BuildLevelColors();
    EXPECT_EQ(d.levelColors[230], 0u);
    EXPECT_EQ(d.levelColors[231], 0xFFu);
    EXPECT_EQ(d.levelColors[255], 0xFFu);
}

TEST(VisuBlend, BytesAreMixedAndTruncated) {
    EXPECT_EQ(BlendColour(0.5, 0x000000, 0xFFFFFF), 0x7F7F7Fu);
    EXPECT_EQ(BlendColour(-1, 0x102030, 0xFFFFFF), 0x102030u);
    EXPECT_EQ(BlendColour(2, 0x102030, 0x405060), 0x405060u);
    EXPECT_EQ(GreyRampColour(0), 0xB5B5B5u);
    EXPECT_EQ(GreyRampColour(1), 0xDEDEDEu);
}

TEST(VisuZoomKeys, PlusAndMinusZoomOnlyThePhaseDisplay) {
    VisualisationFeed feed('R', 2);
    VisuSettings s;
    ASSERT_TRUE(InitVisuSettings(&s, 1, 0));
    VisuDisplay phase(&feed, s, 44100);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(phase.OnZoomKey(i % 2 ? 43 : 187));
    EXPECT_EQ(phase.phaseZoom, 4);
    EXPECT_TRUE(phase.OnZoomKey(45));
    EXPECT_TRUE(phase.OnZoomKey(189));
    EXPECT_EQ(phase.phaseZoom, 2);
    EXPECT_FALSE(phase.OnZoomKey(65));
    ASSERT_TRUE(InitVisuSettings(&s, 2, 0));
    VisuDisplay peak(&feed, s, 44100);
    EXPECT_FALSE(peak.OnZoomKey(43));
    EXPECT_EQ(peak.phaseZoom, 0);
}

}  // namespace
