// Colour scheme, time-display layout and analysis window slots.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsColours.h"

using qortest::ReadWholeFile;
using qortest::ScratchDir;

namespace {

// Runs the load and save functions for colours, time display and analyzer slots against an ini
// file in a scratch folder. A test writes raw ini text, calls a load or save on a record filled
// with engine defaults, then checks the record's fields or the resulting file. Saves take a second
// record to compare with, and a null one there makes them write everything. The services object
// answers with a fixed screen size, on which the expected window positions rest. Key order and
// spacing count as part of the result, so several checks read the raw text rather than go through
// the app's reader.
struct ColoursFixture : ::testing::Test {
    ScratchDir dir;
    CQor4App app;
    SettingsRecord s;
    SettingsServices sv;
    void SetUp() override {
        app.SetSettingsFilePath(dir.File("Qor8_E.ini"));
        FillEngineDefaultSettings(s, "C:\\Qor\\");
        sv.screenMetrics = [](int32_t& right, int32_t& cx, int32_t& cy) { right = 1600, cx = 1600, cy = 1000; };
    }
    // Replaces the whole file, so nothing from an earlier step survives. Binary mode keeps each
    // \r\n as given, which the exact text comparisons need, and the stream closes on return,
    // before the app reads the file.
    void WriteIni(const std::string& text) {
        std::ofstream f(dir.File("Qor8_E.ini"), std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::string Text() const { return ReadWholeFile(dir.File("Qor8_E.ini")); }
    std::string Stored(const char* section, const char* key) { return app.GetProfileString(section, key, "<none>"); }
    // The keys of one section in file order.
    std::vector<std::string> KeysOf(const std::string& section) const {
        std::vector<std::string> keys;
        std::istringstream in(Text());
        std::string line, current;
        while (std::getline(in, line)) {
            // getline stops at \n and leaves the \r of a \r\n ending in the line, where it would
            // spoil comparisons.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // For "[Colors]" the bracket is found at 7, so six characters from position 1 give
            // "Colors". A key is cut at its '=' but not trimmed, so "Grid = 0x10" yields "Grid "
            // with its blank.
            if (!line.empty() && line[0] == '[') current = line.substr(1, line.find(']') - 1);
            else if (current == section && line.find('=') != std::string::npos) keys.push_back(line.substr(0, line.find('=')));
        }
        return keys;
    }
};

}  // namespace

TEST_F(ColoursFixture, EveryColourDefault) {
    WriteIni("");
    LoadColorScheme(app, s, nullptr);
    const ColourScheme& c = s.Colours;
    // The pairs copy the values, so the table has to be built after the load.
    const std::pair<uint32_t, uint32_t> table[] = {
        {c.ForeGround, 0x41B5F3},          {c.BackGround, 0xEED5CA},       {c.BackGround2, 0xA06B5F},
        {c.SelectedObjectColor, 0x5050FF}, {c.SelectedObjectColor2, 0x0000FF},
        {c.HighlightCrossFadeBackGround, 0x11FFCA}, {c.RulerTextColor, 0x000000}, {c.Envelopes, 0x000000},
        {c.Window, 0xC0C0C0},              {c.DlgBackGround, 0xDCDCDC},    {c.DlgBackGround2, 0xE6B4C0},
        {c.VIPBackground, 0xA49090},       {c.VIPBackground2, 0xC0B6B6},   {c.VIPBackgroundTransparent, 0x000000},
        {c.VIPBackgroundCrossFade, 0xDCDCDC}, {c.Grid, 0x202020},          {c.RubberBands, 0x00FFFF},
        {c.PanoramaRubberBands, 0xFFFF00}, {c.TimeWindowFont, 0xD2D2D2},   {c.TimeWindowBack, 0x000000},
        {s.OutputSlots[0].OsciWaveColor, 0x00FF00}, {s.OutputSlots[0].OsciBackColor, 0x000000},
        {s.OutputSlots[0].OsciGridColor, 0xC0C0C0}, {s.OutputSlots[0].OsciPeakColor0, 0x5B9C3C},
        {s.OutputSlots[0].OsciPeakColor1, 0x54CAF0}, {s.OutputSlots[0].OsciPeakColor2, 0x0B36F0},
        {s.OutputSlots[0].OsciRmsColor, 0x000000},
    };
    // The index is printed because the table carries no names; entry 0 is ForeGround.
    for (size_t i = 0; i < std::size(table); ++i) EXPECT_EQ(table[i].first, table[i].second) << "entry " << i;
}

TEST_F(ColoursFixture, TheSchemeIsWrittenInItsOrderAndOnlyWhatDiffers) {
    WriteIni("");
    // With no record to compare against, all keys are written, and the two lists below fix both
    // their names and their order.
    SaveColorScheme(app, s, nullptr, nullptr);
    const std::vector<std::string> colors = {"BackGround",   "BackGround2", "DlgBackGround", "DlgBackGround2",
                                             "SelectedObjectColor", "SelectedObjectColor2", "RubberBands",
                                             "PanoramaRubberBands", "ForeGround", "Envelopes", "Grid",
                                             "VIP Background", "VIP Background2", "VIP Background Transparent",
                                             "VIP Background CrossFade", "HighlightCrossFadeBackGround",
                                             "RulerTextColor", "Window", "TimeWindowBack", "TimeWindowFont"};
    EXPECT_EQ(KeysOf("Colors"), colors);
    const std::vector<std::string> p0 = {"OsciGridColor",  "OsciWaveColor",  "OsciPeakColor0",
                                         "OsciPeakColor1", "OsciPeakColor2", "OsciBackColor"};
    EXPECT_EQ(KeysOf("Colors_P0"), p0);
    EXPECT_EQ(Stored("Colors", "ForeGround"), "4306419");  // "%ld" of 0x41B5F3

    // The odd spacing marks this line as hand-written, so a rewrite of it would show.
    WriteIni("[Colors]\r\nGrid = 0x10 \r\n");
    SettingsRecord changed = s;
    changed.Colours.Envelopes = 0x123456;
    changed.OutputSlots[0].OsciWaveColor = 0x00AA00;
    // The save compares two records, not a record with the file. Grid is equal in both, so its
    // line stays whatever value it holds, and only Envelopes and one oscilloscope colour are
    // written.
    SaveColorScheme(app, changed, &s, nullptr);
    // "Grid " still has its trailing blank, which proves the line was left alone, and the new key
    // follows the existing one.
    EXPECT_EQ(KeysOf("Colors"), (std::vector<std::string>{"Grid ", "Envelopes"}));
    EXPECT_EQ(KeysOf("Colors_P0"), (std::vector<std::string>{"OsciWaveColor"}));
    EXPECT_NE(Text().find("Grid = 0x10 \r\n"), std::string::npos);
}

TEST_F(ColoursFixture, TheFirstOutputSlotsOwnKeysReplaceTheColorsP0Values) {
    WriteIni("[Colors_P0]\r\nOsciWaveColor=111\r\nOsciGridColor=222\r\n[Colors_P1]\r\nOsciWaveColor=333\r\n");
    LoadColorScheme(app, s, nullptr);
    EXPECT_EQ(s.OutputSlots[0].OsciWaveColor, 111u);
    // Both loads fill OutputSlots[0], so their order counts. The scheme takes it from Colors_P0,
    // then the slot load takes it from Colors_P1, since section numbers start at 1. The wave
    // colour goes from 111 to 333, while the grid colour 222 is lost because Colors_P1 has no such
    // key.
    LoadAllAnalyzerSlots(app, s, sv);
    EXPECT_EQ(s.OutputSlots[0].OsciWaveColor, 333u);
    EXPECT_EQ(s.OutputSlots[0].OsciGridColor, 0xB0B0B0u);  // the slot's default
    // The default flags 27 and 26 differ in the lowest bit alone; of the slots checked here, the
    // first output and first input slot have it set.
    EXPECT_EQ(s.OutputSlots[0].OsciFlags, 27u);
    EXPECT_EQ(s.OutputSlots[1].OsciFlags, 26u);
    EXPECT_EQ(s.InputSlots[0].OsciFlags, 27u);
    EXPECT_EQ(s.OutputSlots[4].OsciType, -1);
}

TEST_F(ColoursFixture, TimeDisplayRowsAndMaps) {
    // Row counts are held to 0 through 5, so 9 loads as 5 and -3 as 0. A map with only three
    // numbers is dropped for the default. In a complete map a number outside 0 to 22 becomes 0, so
    // "-1,22,23,0,5" loads as 0, 22, 0, 0, 5.
    struct Case {
        const char* ini;
        int32_t rows[4];
        int32_t map1[5];
    } cases[] = {
        {"", {3, 3, 3, 1}, {4, 5, 9, 3, 8}},
        {"[Factors]\r\nTimeDisplayRows2=9\r\nTimeDisplayRows0=-3\r\nTimeEditMap1=1,2,3\r\n", {0, 3, 5, 1},
         {4, 5, 9, 3, 8}},
        {"[Factors]\r\nTimeEditMap1= 1, 2, 3, 4,99\r\n", {3, 3, 3, 1}, {1, 2, 3, 4, 0}},
        {"[Factors]\r\nTimeEditMap1=-1,22,23,0,5\r\n", {3, 3, 3, 1}, {0, 22, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        WriteIni(c.ini);
        // Each case starts from a fresh copy, so values loaded by one case can't pass for defaults
        // in the next.
        SettingsRecord r = s;
        LoadTimeDisplayLayout(app, r, nullptr);
        for (int d = 0; d < 4; ++d) EXPECT_EQ(r.TimeDisplayRows[d], c.rows[d]) << d;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(r.TimeEditMap[1][i], c.map1[i]) << i;
    }
    WriteIni("");
    SettingsRecord changed = s;
    changed.TimeEditMap[2][4] = 12;
    changed.TimeDisplayRows[3] = 2;
    SaveTimeDisplayLayout(app, changed, &s, nullptr);
    // One changed entry rewrites its whole map, with every number padded to two places, while
    // unchanged maps and row counts are left out.
    EXPECT_EQ(Text(), "[Factors]\r\nTimeEditMap2= 6, 7,10, 1,12\r\nTimeDisplayRows3=2\r\n");
    WriteIni("");
    SaveTimeDisplayLayout(app, s, nullptr, nullptr);
    EXPECT_EQ(Stored("Factors", "TimeEditMap0"), "0, 1, 2, 3, 8");  // the reader drops the leading blank
    EXPECT_NE(Text().find("TimeEditMap0= 0, 1, 2, 3, 8\r\n"), std::string::npos);
}

TEST_F(ColoursFixture, SlotSectionsByPlaceTypeAndFeed) {
    WriteIni("[Factors_P3]\r\nOsciPeakDecay=1\r\n"
             "[Colors_R2]\r\nOsciWaveColor=2\r\n"
             "[Factors_Def_R_Fft1]\r\nOsciType=3\r\nOsciPeakDecay=3\r\n"
             "[Factors_Def_P_Fft1]\r\nOsciType=3\r\nOsciPeakDecay=4\r\n"
             "[Factors]\r\nOsciPeakDecay=5\r\n"
             "[Ranges_P2]\r\nOsciRangeXEnd=1.5\r\nOsciRangeYStart=-0.2\r\nOsciRangeYEnd=nonsense\r\n");
    struct Case {
        const char* what;
        AnalyzerSlotSettings* slot;
        int32_t type;
        uint32_t flags;
        char recent;
        bool result;
        int32_t decay;
    };
    // Lies outside the record's slot arrays, so its address gives no slot number. With type -1 its
    // values then come from the plain [Factors] section.
    AnalyzerSlotSettings outside;
    const Case cases[] = {
        {"output slot 3", &s.OutputSlots[2], -1, kSlotOutputFeed, 0, true, 1},
        {"input preset of type 3", &outside, 3, kSlotInputFeed, 0, true, 3},
        {"output preset of type 3", &outside, 3, kSlotOutputFeed, 0, true, 4},
        {"preset of the feed used last", &outside, 3, 0, 'R', true, 3},
        {"no feed known", &outside, 3, 0, 0, false, 333},
        {"a type the preset does not hold", &outside, 0, kSlotOutputFeed, 0, false, 333},
        {"type 12 has no name", &outside, 12, kSlotOutputFeed, 0, false, 333},
        {"a record outside the slots", &outside, -1, 0, 0, true, 5},
        {"the plain sections", &s.OutputSlots[2], 3, kSlotPlainSections, 0, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *c.slot = AnalyzerSlotSettings{};
        // No section holds 333, so finding it after the load means OsciPeakDecay was not read. The
        // result alone can't tell: the plain-sections case returns false and still loads 5.
        c.slot->OsciPeakDecay = 333;
        sv.recentAnalyzerFeed = [&c] { return c.recent; };
        // Without a section name the load must leave the record untouched. That happens for type
        // 12 and for a type given with neither a feed flag nor a feed used last; OsciType then
        // keeps the 2 of a freshly reset slot.
        const bool readNothing = c.type == 12 || (c.type >= 0 && !c.recent && !(c.flags & 0x1006));
        EXPECT_EQ(LoadAnalyzerSlotSettings(app, s, c.slot, nullptr, c.type, c.flags, sv), c.result);
        EXPECT_EQ(c.slot->OsciPeakDecay, c.decay);
        if (readNothing) {
            EXPECT_EQ(c.slot->OsciType, 2);
        }
    }
    EXPECT_FALSE(LoadAnalyzerSlotSettings(app, s, nullptr, nullptr, -1, 0, sv));
    // Type -1 picks the section by the slot's place: the second input slot reads Colors_R2.
    LoadAnalyzerSlotSettings(app, s, &s.InputSlots[1], nullptr, -1, kSlotInputFeed, sv);
    EXPECT_EQ(s.InputSlots[1].OsciWaveColor, 2u);
    // An input slot's window sits at the desktop's right edge; the others at the bottom.
    EXPECT_EQ(s.InputSlots[1].Top, 30);
    // The window is 100 wide and 400 high: its right edge is the screen's 1600, so Left is 1500.
    EXPECT_EQ(s.InputSlots[1].Left, 1500);
    EXPECT_EQ(s.InputSlots[1].Bottom, 430);
    EXPECT_EQ(s.InputSlots[1].Right, 1600);
    LoadAnalyzerSlotSettings(app, s, &s.OutputSlots[1], nullptr, -1, kSlotOutputFeed, sv);
    EXPECT_EQ(s.OutputSlots[1].Top, 865);
    EXPECT_EQ(s.OutputSlots[1].Bottom, 947);
    EXPECT_EQ(s.OutputSlots[1].Right, 1130);
    // Range ends are held to 0 through 1, so 1.5 becomes 1 and -0.2 becomes 0. Text that is no
    // number and a missing key both give the default.
    EXPECT_FLOAT_EQ(s.OutputSlots[1].OsciRangeXEnd, 1.0f);
    EXPECT_FLOAT_EQ(s.OutputSlots[1].OsciRangeYStart, 0.0f);
    EXPECT_FLOAT_EQ(s.OutputSlots[1].OsciRangeYEnd, 1.0f);
    EXPECT_FLOAT_EQ(s.OutputSlots[1].OsciRangeXStart, 0.0f);
}

TEST_F(ColoursFixture, TheSaveWritesAllFifteenSlotsInFullAndPresetsToTheirFile) {
    WriteIni("");
    // Copied before the palette is changed, as the state the save compares the scheme with.
    const SettingsRecord loaded = s;
    // Longer than the save will store: 255 characters reach Colors_P10.
    s.OutputSlots[9].OsciPalette = std::string(300, 'p');
    bool refreshed = false;
    sv.refreshVisualisations = [&] { refreshed = true; };
    s.VisualisationEnabled = 1;
    SaveColoursLayoutAndSlots(app, s, loaded, sv);
    EXPECT_TRUE(refreshed);
    for (const char* group : {"Factors", "Colors", "Ranges", "FftStuff", "Window"}) {
        for (int i = 1; i <= 10; ++i)
            EXPECT_FALSE(KeysOf(std::string(group) + "_P" + std::to_string(i)).empty()) << group << i;
        for (int i = 1; i <= 5; ++i)
            EXPECT_FALSE(KeysOf(std::string(group) + "_R" + std::to_string(i)).empty()) << group << i;
    }
    EXPECT_EQ(KeysOf("Factors_P4"),
              (std::vector<std::string>{"OsciType", "OsciFlags", "OsciPeakDecay", "OsciPeakMax", "OsciPeakMin",
                                        "OsciPeakHold", "OsciPeakHoldDownDecay", "OsciAnalyzerBands",
                                        "OsciReferencePeak"}));
    EXPECT_EQ(KeysOf("Window_R1"), (std::vector<std::string>{"Top", "Left", "Bottom", "Right"}));
    EXPECT_EQ(Stored("Ranges_P1", "OsciRangeXEnd"), "1.000000");
    EXPECT_EQ(Stored("Colors_P10", "OsciPalette").size(), 255u);
    EXPECT_TRUE(KeysOf("Colors").empty());  // nothing of the scheme changed

    // A preset of another file: by type name and letter, with changed fields only.
    const std::string preset = dir.File("preset.ini");
    AnalyzerSlotSettings slot;
    slot.OsciType = 4;
    // Copied after the type is set, so the records differ in OsciFftSize alone and OsciType is not
    // written. The type still names the section: 4 gives Fft2.
    AnalyzerSlotSettings compare = slot;
    slot.OsciFftSize = 4096;
    SaveAnalyzerSlotSettings(app, s, &slot, &compare, preset.c_str(), 'P', false);
    EXPECT_EQ(ReadWholeFile(preset), "[FftStuff_Def_P_Fft2]\r\nOsciFftSize=4096\r\n");
    slot.OsciType = 12;
    SaveAnalyzerSlotSettings(app, s, &slot, nullptr, preset.c_str(), 'R', false);  // no name: nothing
    EXPECT_EQ(ReadWholeFile(preset), "[FftStuff_Def_P_Fft2]\r\nOsciFftSize=4096\r\n");
    // A full preset reads back as a slot of its type.
    const std::string full = dir.File("full.ini");
    slot.OsciType = 4;
    SaveAnalyzerSlotSettings(app, s, &slot, nullptr, full.c_str(), 'R', false);
    AnalyzerSlotSettings back;
    EXPECT_TRUE(LoadAnalyzerSlotSettings(app, s, &back, full.c_str(), 4, kSlotInputFeed, sv));
    EXPECT_EQ(back.OsciFftSize, 4096);
    // The file was written with the letter R only, so asking for the output feed finds no preset
    // of type 4.
    EXPECT_FALSE(LoadAnalyzerSlotSettings(app, s, &back, full.c_str(), 4, kSlotOutputFeed, sv));
    EXPECT_EQ(app.SettingsFilePath(), dir.File("Qor8_E.ini"));
}
