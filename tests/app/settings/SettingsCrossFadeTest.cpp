// Default crossfades, the crossfade editor, the MIDI and elastic-audio editors: the
// records the load builds, the keys the save writes, and other ini files reached
// without touching the settings file.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "TestSupport.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsCrossFade.h"

using qortest::ReadWholeFile;
using qortest::ScratchDir;

namespace {

// Exercises the crossfade and editor loads and saves on ini files in a scratch folder. One
// [CrossFade] section is expanded into five records, while a save of the settings writes back
// record 0 alone. That save compares with a copy of the record, which must be taken after all
// loads and before the edits. Calls that name another file are followed by checks that the app
// still works on its own settings file, even when a read throws halfway.
struct CrossFadeFixture : ::testing::Test {
    ScratchDir dir;
    CQor4App app;
    SettingsRecord s;
    void SetUp() override {
        app.SetSettingsFilePath(dir.File("Qor8_E.ini"));
        FillEngineDefaultSettings(s, "C:\\Qor\\");
    }
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream f(dir.File(name), std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::string Stored(const char* section, const char* key) { return app.GetProfileString(section, key, "<none>"); }
};

}  // namespace

TEST_F(CrossFadeFixture, TheFiveDefaultCrossfades) {
    // Records 0, 3 and 4 take the times as read, records 1 and 2 take them doubled: 10 in and 20
    // out give 10, 20, 20, 10, 10 and 20, 40, 40, 20, 20. Record 4 also loses its shapes and the
    // lowest bit of its flags, so 3 becomes 2 and 7 becomes 6. The 1 that comes from Flags2
    // therefore ends as 0 there.
    struct Case {
        const char* what;
        std::string ini;
        uint32_t flags2;
        int32_t in[5], out[5];
        int16_t shapeIn0, shapeIn4;
        uint32_t inFlags0, inFlags4, flags0, flags4;
    } cases[] = {
        {"no section", "", 0, {35, 70, 70, 35, 35}, {35, 70, 70, 35, 35}, 0, 0, 0, 0, 0, 0},
        {"fade-out time missing takes the fade-in time", "[CrossFade]\r\nCrossFadeTime=50\r\n", 0,
         {50, 100, 100, 50, 50}, {50, 100, 100, 50, 50}, 0, 0, 0, 0, 0, 0},
        {"shapes and first flag bits are cleared in record 4",
         "[CrossFade]\r\nCrossFadeTime=10\r\nCrossFadeOutTime=20\r\nCrossFadeLinLogIn=1\r\nCrossFadeLinLogOut=2\r\n"
         "CrossFadeInFlags=3\r\nCrossFadeOutFlags=5\r\nCrossFadeFlags=7\r\n",
         0, {10, 20, 20, 10, 10}, {20, 40, 40, 20, 20}, 1, 0, 3, 2, 7, 6},
        {"Flags2 bit 0x4000000 makes CrossFadeFlags 1", "", 0x4000000, {35, 70, 70, 35, 35},
         {35, 70, 70, 35, 35}, 0, 0, 0, 0, 1, 0},
        {"a time that is no number takes the default", "[CrossFade]\r\nCrossFadeTime=abc\r\n", 0,
         {35, 70, 70, 35, 35}, {35, 70, 70, 35, 35}, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile("Qor8_E.ini", c.ini);
        SettingsRecord r = s;
        r.Flags2 = c.flags2;
        // The stale word and the curve point below must both be gone after the call. A point left
        // in record 0 would also reach record 3, which is its copy.
        r.CrossFadeWord = 9;
        r.CrossFades[0].cfs_InCurve.push_back({1, 0.5f});
        InitCrossFadeDefaults(app, r);
        EXPECT_EQ(r.CrossFadeWord, 0u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(r.CrossFades[i].cfs_InTime, c.in[i]) << "record " << i;
            EXPECT_EQ(r.CrossFades[i].cfs_OutTime, c.out[i]) << "record " << i;
            EXPECT_TRUE(r.CrossFades[i].cfs_InCurve.empty());
        }
        EXPECT_EQ(r.CrossFades[0].cfs_InShape, c.shapeIn0);
        EXPECT_EQ(r.CrossFades[4].cfs_InShape, c.shapeIn4);
        EXPECT_EQ(r.CrossFades[4].cfs_OutShape, 0);
        EXPECT_EQ(r.CrossFades[0].cfs_InFlags, c.inFlags0);
        EXPECT_EQ(r.CrossFades[4].cfs_InFlags, c.inFlags4);
        EXPECT_EQ(r.CrossFades[0].cfs_Flags, c.flags0);
        EXPECT_EQ(r.CrossFades[4].cfs_Flags, c.flags4);
        // Record 3 is a plain copy of record 0.
        EXPECT_EQ(r.CrossFades[3].cfs_InShape, r.CrossFades[0].cfs_InShape);
        EXPECT_EQ(r.CrossFades[3].cfs_OutShape, r.CrossFades[0].cfs_OutShape);
        EXPECT_EQ(r.CrossFades[3].cfs_Flags, r.CrossFades[0].cfs_Flags);
        EXPECT_EQ(r.CrossFades[3].cfs_OutFlags, r.CrossFades[0].cfs_OutFlags);
    }
}

TEST_F(CrossFadeFixture, NumberedCrossfadesOfAnotherFileLeaveTheSettingsFileAlone) {
    // The plain [CrossFade] section is a decoy: a load that ignored the number 3 would return 99
    // instead of 12. The fade-out time is absent on purpose and follows the fade-in time.
    WriteFile("preset.ini", "[CrossFade03]\r\nCrossFadeTime=12\r\nInRatio=0.25\r\n"
                            "CrossFadeInCurveFile=" + std::string(40, 'c') + "\r\n[CrossFade]\r\nCrossFadeTime=99\r\n");
    const std::string preset = dir.File("preset.ini");
    CrossFadeSettings cf;
    LoadCrossFadeSettings(app, cf, preset.c_str(), nullptr, 3);
    EXPECT_EQ(cf.cfs_InTime, 12);
    EXPECT_EQ(cf.cfs_OutTime, 12);
    EXPECT_FLOAT_EQ(cf.cfs_InRatio, 0.25f);
    EXPECT_EQ(cf.cfs_InCurveFile, std::string(29, 'c'));  // cut to its field
    cf.cfs_Offset = 7;
    // Number 4 makes the section name CrossFade04, padded to two digits. No record to compare with
    // is given, so InRatio is written too, though only the offset was changed.
    SaveCrossFadeSettings(app, cf, preset.c_str(), nullptr, 4);
    EXPECT_EQ(app.GetProfileString("CrossFade04", "CrossFadeOffset", "", preset.c_str()), "7");
    EXPECT_EQ(app.GetProfileString("CrossFade04", "InRatio", "", preset.c_str()), "0.250000");
    EXPECT_EQ(app.SettingsFilePath(), dir.File("Qor8_E.ini"));
    // The settings file was never created, so neither call wrote to it by mistake.
    EXPECT_FALSE(std::filesystem::exists(dir.File("Qor8_E.ini")));
}

// A profile read of the other file that fails in the middle of a call.
struct FailingApp : CQor4App {
    // The key whose read throws, as long as the read names a file.
    std::string failOn;
    std::string GetProfileString(const char* section, const char* key, const char* def, const char* file) override {
        // Reads with a null file pass through, so the settings file stays readable after the
        // failure.
        if (file && failOn == key) throw std::runtime_error("read failed");
        return CQor4App::GetProfileString(section, key, def, file);
    }
};

TEST_F(CrossFadeFixture, AFailingReadOfAnotherFileSendsNoLaterWriteThere) {
    FailingApp failing;
    // This app is separate from the fixture's and needs the settings path set on its own.
    failing.SetSettingsFilePath(dir.File("Qor8_E.ini"));
    failing.failOn = "CrossFadeOffset";
    WriteFile("preset.ini", "[CrossFade]\r\nCrossFadeTime=12\r\n");
    const std::string preset = dir.File("preset.ini");
    CrossFadeSettings cf;
    EXPECT_THROW(LoadCrossFadeSettings(failing, cf, preset.c_str(), nullptr, 0), std::runtime_error);
    // A write without a file name must go to the settings file again. Had the exception left the
    // app pointing at the preset, [Factors] would turn up there and the exact comparison below
    // would fail.
    failing.WriteProfileString("Factors", "Flags", "1");
    EXPECT_EQ(ReadWholeFile(preset), "[CrossFade]\r\nCrossFadeTime=12\r\n");
    EXPECT_EQ(failing.GetProfileString("Factors", "Flags", "", nullptr), "1");
}

TEST_F(CrossFadeFixture, OnlyRecordZeroAndOnlyChangedKeysAreSaved) {
    // The blanks around the value show at the end whether this unchanged key was rewritten.
    WriteFile("Qor8_E.ini", "[CrossFade]\r\nCrossFadeTime = 40 \r\n");
    InitCrossFadeDefaults(app, s);
    LoadCrossFadePrefs(app, s);
    LoadEditorSettings(app, s);
    // Taken once all three loads have run, so only the edits below differ from it. The fade-out
    // time is 40 here, taken over from the fade-in time, and 80 is therefore a change.
    const SettingsRecord loaded = s;
    s.CrossFades[0].cfs_OutTime = 80;
    s.CrossFades[0].cfs_OutCurveFile = "soft.crv";
    s.CrossFades[1].cfs_InTime = 1;  // records 1 to 4 are not written
    s.CrossFadePrefHZoom = 31;
    s.CrossFadePrefStep1 = 2.5f;
    SaveCrossFadeAndEditorSettings(app, s, loaded);
    EXPECT_EQ(Stored("CrossFade", "CrossFadeOutTime"), "80");
    EXPECT_EQ(Stored("CrossFade", "CrossFadeOutCurveFile"), "soft.crv");
    EXPECT_EQ(Stored("CrossFade", "TrackNumber"), "<none>");
    EXPECT_EQ(Stored("CrossFade01", "CrossFadeTime"), "<none>");
    EXPECT_EQ(Stored("CrossFadePrefs", "CrossFadePrefHZoom"), "31");
    EXPECT_EQ(Stored("CrossFadePrefs", "CrossFadePrefStep1"), "2.500000");
    EXPECT_EQ(Stored("CrossFadePrefs", "CrossFadePrefStep2"), "<none>");
    // The editor settings were loaded but not edited, so none of their defaults may be written.
    EXPECT_EQ(Stored("Midi", "StartQuant"), "<none>");
    EXPECT_NE(ReadWholeFile(dir.File("Qor8_E.ini")).find("CrossFadeTime = 40 \r\n"), std::string::npos);
}

TEST_F(CrossFadeFixture, EditorKeysAndTheirLimits) {
    // The zoom is held to 13 through 127 and the drum zoom to 2 through 127: 5 loads as 13, 1 as
    // 2, and 500 and 300 both as 127. Without keys they are 49 and 13.
    struct Case {
        const char* ini;
        double yZoom, drumZoom;
        uint8_t nTole;
    } cases[] = {
        {"", 49.0, 13.0, 0},
        {"[Midi]\r\nMidiEditorYZoom=5\r\nMidiDrumEditorYZoom=1\r\n", 13.0, 2.0, 0},
        {"[Midi]\r\nMidiEditorYZoom=500\r\nMidiDrumEditorYZoom=300\r\nQuantNTole=3.000000\r\n", 127.0, 127.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        WriteFile("Qor8_E.ini", c.ini);
        SettingsRecord r = s;
        LoadEditorSettings(app, r);
        EXPECT_DOUBLE_EQ(r.MidiEditorYZoom, c.yZoom);
        EXPECT_DOUBLE_EQ(r.MidiDrumEditorYZoom, c.drumZoom);
        EXPECT_EQ(r.QuantNTole, c.nTole);
        // None of the cases sets the keys checked from here on, so these are defaults that must
        // hold every time.
        EXPECT_DOUBLE_EQ(r.StandardPitch, 440.0);
        EXPECT_EQ(r.MidiEditorFlags, 0x781);
        EXPECT_EQ(r.StartQuant, 1536);
        EXPECT_EQ(r.MidiCurveSlotId[3], 77);
        EXPECT_EQ(r.MidiCurveSlotState[0], 1);
        EXPECT_EQ(r.AdvPitchShifter_bObjectZoom, 1);
        EXPECT_EQ(r.AdvPitchShifter_rcAPSWindow[2], 1);
    }
    // QuantNTole is written as a real and reads back as the same number.
    WriteFile("Qor8_E.ini", "");
    LoadEditorSettings(app, s);
    const SettingsRecord loaded = s;
    s.QuantNTole = 3;
    s.StandardPitch = 432.0;
    SaveCrossFadeAndEditorSettings(app, s, loaded);
    EXPECT_EQ(Stored("Midi", "QuantNTole"), "3.000000");
    EXPECT_EQ(Stored("PitchAndFamily", "StandardPitch"), "432.000000");
    // Starts from the state before the edits, with QuantNTole 0 and the pitch 440, so 3 and 432
    // can only come from the file.
    SettingsRecord again = loaded;
    LoadEditorSettings(app, again);
    EXPECT_EQ(again.QuantNTole, 3);
    EXPECT_DOUBLE_EQ(again.StandardPitch, 432.0);
}
