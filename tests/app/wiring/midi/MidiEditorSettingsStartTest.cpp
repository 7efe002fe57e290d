// The MIDI editor's options as the program starts and ends: taken from the section
// "Midi" of the settings file (defaults without it) and written back at exit.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/AppInstanceFixture.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/widgets/EditorViewMemory.h"

namespace {

void WriteFile(const std::string& path, const char* text) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

struct MidiEditorSettingsStart : AppInstanceFixture {};

TEST_F(MidiEditorSettingsStart, WithoutTheMidiSectionTheDefaultsHold) {
    GetMidiEditorPrefs() = MidiEditorPrefs{};
    GetMidiEditorPrefs().MidiEditorFlags = 0;
    ASSERT_TRUE(InitInstance(options));
    const MidiEditorPrefs& p = GetMidiEditorPrefs();
    EXPECT_EQ(p.MidiEditorFlags, 0x781u);
    EXPECT_TRUE(p.MidiEditorFlags & MEF_SCROLL);
    EXPECT_TRUE(p.MidiEditorFlags & MEF_GRID_ACTIVE);
    EXPECT_TRUE(p.MidiEditorFlags & MEF_VELOCITY_LANE);
    EXPECT_FALSE(p.MidiEditorFlags & MEF_NO_CLICK_PLAY);
    EXPECT_FALSE(p.MidiEditorFlags & MEF_NO_GRID);
    EXPECT_EQ(p.DefOffRelease, 64);
    EXPECT_EQ(p.StartQuant, 1536);
}

TEST_F(MidiEditorSettingsStart, TheMidiSectionIsTakenOverAndWrittenBackAtExit) {
    WriteFile(options.settingsFile,
              "[Tip]\r\nStartUp=1\r\n[Midi]\r\nMidiEditorFlags=17\r\nDefOffRelease=30\r\nStartQuant=768\r\n");
    ASSERT_TRUE(InitInstance(options));
    MidiEditorPrefs& p = GetMidiEditorPrefs();
    EXPECT_EQ(p.MidiEditorFlags, 17u);
    EXPECT_EQ(p.DefOffRelease, 30);
    EXPECT_EQ(p.StartQuant, 768);
    p.DefOffRelease = 44;
    ExitInstance();
    GetMidiEditorPrefs() = MidiEditorPrefs{};
    ASSERT_TRUE(InitInstance(options));
    EXPECT_EQ(GetMidiEditorPrefs().DefOffRelease, 44);
    GetMidiEditorPrefs() = MidiEditorPrefs{};
}

// The pitch span of the piano roll and of the drum editor: read at start into the
// editors' memory, and what the last editor left there written at exit.
TEST_F(MidiEditorSettingsStart, ThePitchSpansOfBothModesAreKeptAcrossRuns) {
    WriteFile(options.settingsFile, "[Tip]\r\nStartUp=1\r\n[Midi]\r\nMidiEditorYZoom=30\r\nMidiDrumEditorYZoom=7\r\n");
    ASSERT_TRUE(InitInstance(options));
    MidiEditorViewMemory& views = GetMidiEditorViewMemory();
    EXPECT_FLOAT_EQ(views.span[0], 30.0f);
    EXPECT_FLOAT_EQ(views.span[1], 7.0f);
    views.span[0] = 40.0f;
    views.span[1] = 9.0f;
    ExitInstance();
    views = MidiEditorViewMemory{};
    ASSERT_TRUE(InitInstance(options));
    EXPECT_FLOAT_EQ(views.span[0], 40.0f);
    EXPECT_FLOAT_EQ(views.span[1], 9.0f);
    GetMidiEditorPrefs() = MidiEditorPrefs{};
    views = MidiEditorViewMemory{};
}

}  // namespace
