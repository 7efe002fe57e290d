// Controller profiles and the function table: legacy and per-function keys, the
// eight-wide legacy groups, the Motorfader key, scale curves, the save names, SysEx
// records kept through a save, a profile saved and read back equal, the table's
// content and lookups, SysEx patterns, and setups that share a switch message.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "panel/PanelFixture.h"

using namespace paneltest;

namespace {

// Tests write profile text to disk with Write, load it into setup 0 with ReadControllerProfile and
// inspect the shared library state through Entry and the options. Saves run the other way, from
// that state to a file whose raw bytes Read returns. Because the state is shared, a value proves
// something about a file only if it was reset or different before the load.
struct PanelProfiles : PanelFixture {
    // Binary mode keeps the "\r\n" ends as typed. The temporary stream closes at the end of its
    // statement, so the text is on disk before the path is returned.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir.Path() + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Binary again, so a comparison is byte for byte. A file that cannot be opened comes back as
    // an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The pointer is dereferenced unchecked, so the id and track must exist in the table. The
    // reference is to the live entry, not a copy.
    static qpanel::ControllerFunction& Entry(int32_t id, int32_t track = 0, int32_t setup = 0) {
        return *qpanel::GetFunctionEntry(id, track, setup);
    }
};

TEST_F(PanelProfiles, LegacyKeysLoadAloneAndASaveReplacesTheFile) {
    // Legacy keys hold decimal bytes and count from one: MV_F3 with 176 and 7 becomes track 2 of
    // function 410 with 0xB0 and 0x07. PLAY and Motorfader are valid keys elsewhere, but the
    // legacy pair beside them shuts them out.
    const std::string path =
        Write("Old.cps", "[MidiConfig]\r\nMV_F3_b0=176\r\nMV_F3_b1=7\r\nPLAY=007f5e90\r\nMotorfader=TRUE\r\n");
    qpanel::ReadControllerProfile(path, 0);
    EXPECT_EQ(Entry(410, 2).status, 0xB0);
    EXPECT_EQ(Entry(410, 2).data1, 7);
    EXPECT_EQ(Entry(251).status, 0);  // per-function keys are not read beside legacy ones
    EXPECT_TRUE(qpanel::S().legacyProfile);
    EXPECT_FALSE(qpanel::S().motorfader);
    std::string written;
    ASSERT_TRUE(qpanel::SaveSetupAs(0, path, &written));
    EXPECT_EQ(written, path);
    EXPECT_EQ(host.asked, (std::vector<std::string>{"File already exist, Overwrite?"}));
    const std::string text = Read(path);
    EXPECT_EQ(text.find("MV_F3"), std::string::npos);
    // The save writes the per-function key, which counts tracks from zero, and packs the message
    // with the status in the lowest byte: b0, then 07.
    EXPECT_NE(text.find("TrackVolumeFader2=020007b0"), std::string::npos);
}

// A save that cannot be written (its temporary file cannot be made, or the folder is
// missing) leaves the old file byte for byte, also a legacy one that a save writes
// anew, and says which file and why.
TEST_F(PanelProfiles, ASaveThatCannotBeWrittenKeepsTheOldFileAndSaysWhy) {
    const std::string old = "[MidiConfig]\r\nMV_F3_b0=176\r\nMV_F3_b1=7\r\n";
    const std::string path = Write("Kept.cps", old);
    qpanel::ReadControllerProfile(path, 0);
    ASSERT_TRUE(qpanel::S().legacyProfile);
    // A directory of that name stops a file from being created there, which makes the first two
    // cases fail. The third fails because its folder does not exist.
    std::filesystem::create_directory(path + ".tmp");  // the temporary name is taken
    struct Case {
        std::string file;
        bool asSetupAs;
    };
    for (const Case& c : {Case{path, true}, Case{path, false}, Case{dir.Path() + "missing/New.cps", true}}) {
        host.asked.clear();
        const bool saved = c.asSetupAs ? qpanel::SaveSetupAs(0, c.file, nullptr) : qpanel::SaveSetup(0, c.file);
        EXPECT_FALSE(saved) << c.file;
        ASSERT_FALSE(host.asked.empty()) << c.file;
        // An overwrite question may come before the failure message, so the last text is the one
        // examined. The rfind call with position 0 tests for a prefix; the reason after the colon
        // is not compared.
        const std::string& told = host.asked.back();
        EXPECT_EQ(told.rfind("The controller setup could not be saved to \"" + c.file + "\": ", 0), 0u) << told;
        EXPECT_NE(told.find("The file is unchanged."), std::string::npos) << told;
        EXPECT_EQ(Read(path), old) << c.file;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "missing/New.cps"));
}

TEST_F(PanelProfiles, KeysAndValues) {
    struct Case {
        const char* text;
        int32_t id, track;
        int32_t status, data1;
        bool motorfader;
    };
    // Values are hexadecimal with the status in the low byte and data1 above it, so 030007b0 gives
    // 0xB0 and 7, and the short 1b0 gives 0xB0 and 1. Empty or non-hexadecimal text reads as 0.
    // Section and key names ignore case, but the Motorfader value must be TRUE in capitals. A
    // leading semicolon or a space before the equals sign hides the key.
    const Case cases[] = {
        {"[MidiConfig]\r\nFader 1=030007b0\r\n", 410, 0, 0xB0, 7, false},
        {"[MidiConfig]\r\nFader 1=0\r\n", 410, 0, 0, 0, false},
        {"[MidiConfig]\r\nTrackMute5=1b0\r\n", 414, 5, 0xB0, 1, false},
        {"[MidiConfig]\r\nTrackMute5=\r\n", 414, 5, 0, 0, false},
        {"[midiconfig]\r\nplay=007f5e90\r\nMotorfader=TRUE\r\n", 251, 0, 0x90, 0x5E, true},
        {"[MidiConfig]\r\nPLAY=zz\r\nMotorfader=true\r\n", 251, 0, 0, 0, false},
        {"[MidiConfig]\r\n;PLAY=007f5e90\r\nPLAY =007f5e90\r\n", 251, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qpanel::ReadControllerProfile(Write("K.cps", c.text), 0);
        EXPECT_EQ(Entry(c.id, c.track).status, c.status);
        EXPECT_EQ(Entry(c.id, c.track).data1, c.data1);
        EXPECT_EQ(qpanel::S().motorfader, c.motorfader);
    }
    EXPECT_EQ(Entry(17).status, 0);  // the legacy group keeps no message of its own
}

TEST_F(PanelProfiles, ScaleCurves) {
    // These pointers are taken before the loads and reused after them, so a load has to refill the
    // arrays in place.
    const float* s1 = qpanel::S().options[0].scale1;
    const float* s2 = qpanel::S().options[0].scale2;
    qpanel::ReadControllerProfile(Write("Id.cps", "[MidiConfig]\r\n"), 0);
    // Without a Scale section the curve is the identity: 0.25 * 127 is 31.75, cut to 31.
    EXPECT_EQ(qpanel::MapThroughScaleCurve(0.25f, s1, s2, 127), 31);
    qpanel::ReadControllerProfile(
        Write("Fall.cps", "[Scale]\r\nScale1_values0=0\r\nScale2_values0=1\r\nScale1_values1=1\r\nScale2_values1=0\r\n"), 0);
    // The falling curve turns 0.25 into 0.75, and 0.75 * 127 is 95.25, cut to 95.
    EXPECT_EQ(qpanel::MapThroughScaleCurve(0.25f, s1, s2, 127), 95);
    EXPECT_EQ(qpanel::MapThroughScaleCurve(0.0f, s1, s2, 127), 127);
    EXPECT_EQ(qpanel::MapThroughScaleCurve(1.0f, s1, s2, 127), 0);
}

TEST_F(PanelProfiles, SaveNames) {
    bool tmpl = false;
    EXPECT_EQ(qpanel::SaveName("template.cps", &tmpl), "NewSetup.cps");
    EXPECT_TRUE(tmpl);
    // The extension is normalised to lower case, and the flag left true by the call before must be
    // cleared.
    EXPECT_EQ(qpanel::SaveName("Mine.CPS", &tmpl), "Mine.cps");
    EXPECT_FALSE(tmpl);
    std::string written;
    ASSERT_TRUE(qpanel::SaveSetupAs(0, dir.Path() + "template.cps", &written));
    EXPECT_EQ(written, dir.Path() + "NewSetup.cps");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "template.cps"));
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0], "You are going to overwrite the template.\n Save as a new setup!");
}

TEST_F(PanelProfiles, ASavedProfileReadsBackEqual) {
    Learn(251, 0, 0x90, 0x5E, 127).alt = 1;
    qpanel::ControllerFunction& fader = Learn(410, 3, 0xB0, 0x07, 0);
    fader.status2 = 0xB0;
    fader.data1b = 0x27;
    fader.mask1 = 0x7F;
    fader.send1 = 0x7F0790;
    qpanel::ControllerFunction& sx = Learn(252, 0, 0, 0, 0);
    sx.sysex.length = 7;
    // Position 5 is the variable byte. The save writes it as xx, so the learned value 0x05 is not
    // kept in the file.
    sx.sysex.varPos = 5;
    const uint8_t bytes[] = {0xF0, 0x00, 0x01, 0x20, 0x10, 0x05, 0xF7};
    std::memcpy(sx.sysex.bytes, bytes, 7);
    qpanel::S().options[0].trackOffset = 4;
    qpanel::S().options[0].midiOutMode = 2;
    std::snprintf(qpanel::S().options[0].startupFile, 1024, "%s", "start.mid");
    std::string path;
    ASSERT_TRUE(qpanel::SaveSetupAs(0, dir.Path() + "Round.cps", &path));
    EXPECT_NE(Read(path).find("STOP=F0 00 01 20 10 xx F7 "), std::string::npos);
    // With the library reset, the values checked below can come from the file alone. References
    // taken before this point are not used again.
    ResetLibrary();
    qpanel::ReadControllerProfile(path, 0);
    EXPECT_EQ(Entry(251).status, 0x90);
    EXPECT_EQ(Entry(251).data1, 0x5E);
    EXPECT_EQ(Entry(251).alt, 1);
    const qpanel::ControllerFunction& f = Entry(410, 3);
    EXPECT_EQ(f.status, 0xB0);
    EXPECT_EQ(f.status2, 0xB0);
    EXPECT_EQ(f.data1b, 0x27);
    EXPECT_EQ(f.mask1, 0x7Fu);
    EXPECT_EQ(f.send1, 0x7F0790u);
    const qpanel::ControllerFunction& s = Entry(252);
    ASSERT_EQ(s.sysex.length, 7);
    EXPECT_EQ(s.sysex.varPos, 5);
    // Five bytes are compared because index 5 was saved as xx.
    EXPECT_EQ(std::memcmp(s.sysex.bytes, bytes, 5), 0);
    EXPECT_EQ(qpanel::S().options[0].trackOffset, 4);
    EXPECT_EQ(qpanel::S().options[0].midiOutMode, 2);
    EXPECT_STREQ(qpanel::S().options[0].startupFile, "start.mid");
}

TEST_F(PanelProfiles, TheFunctionTable) {
    int entries = 0;
    // Unused slots have id 0, so the comparison adds 1 per real entry. Adding or removing a
    // function changes the expected total.
    for (const qpanel::ControllerFunction& f : qpanel::S().setups[0].table) entries += f.id != 0;
    EXPECT_EQ(entries, 499);
    EXPECT_STREQ(Entry(271).key, "FUNKTION_1");
    EXPECT_STREQ(Entry(37).key, "Mute_5");
    EXPECT_STREQ(Entry(9).label, "Link Master Volume");
    EXPECT_STREQ(Entry(376).key, "HWC_SNAPSHOT");
    // Host track 10: setup B covers tracks 8 to 15.
    qpanel::S().options[1].active = 1;
    qpanel::S().options[1].trackOffset = 8;
    qpanel::S().options[1].trackCount = 8;
    const qpanel::ControllerFunction* f = qpanel::FindFunctionForTrack(414, 10);
    ASSERT_NE(f, nullptr);
    // The lookup returns the track within its setup: host track 10 minus offset 8 is 2.
    EXPECT_EQ(f->setup, 1);
    EXPECT_EQ(f->track, 2);
    // With two tracks setup 1 reaches only 8 and 9, so track 10 has no owner and the lookup
    // returns null, which callers must expect.
    qpanel::S().options[1].trackCount = 2;
    EXPECT_EQ(qpanel::FindFunctionForTrack(414, 10), nullptr);
}

TEST_F(PanelProfiles, SysExPatterns) {
    qpanel::SysExRecord p;
    p.length = 7;
    const uint8_t learned[] = {0xF0, 0x00, 0x01, 0x20, 0x10, 0x05, 0xF7};
    std::memcpy(p.bytes, learned, 7);
    const uint8_t a[] = {0xF0, 0x00, 0x01, 0x20, 0x10, 0x07, 0xF7};
    // The first message differs from the learned one at index 5 alone. Matching returns the byte
    // there, 7, and also records the position in the pattern, so the record is an output too.
    EXPECT_EQ(qpanel::MatchSysExPattern(a, 7, p), 7);
    EXPECT_EQ(p.varPos, 5);
    const uint8_t b[] = {0xF0, 0x00, 0x01, 0x21, 0x10, 0x07, 0xF7};
    // Here index 3 differs as well, and a second difference is no match.
    EXPECT_EQ(qpanel::MatchSysExPattern(b, 7, p), -1);
    EXPECT_EQ(qpanel::MatchSysExPattern(a, 6, p), -1);
    qpanel::SysExRecord pair;
    pair.length = 7;
    pair.flags = 1;
    std::memcpy(pair.bytes, learned, 7);
    pair.varPos = 4;
    const uint8_t c[] = {0xF0, 0x00, 0x01, 0x20, 0x03, 0x0A, 0xF7};
    // Flag 1 joins two bytes starting at varPos, high half first: 0x03 and 0x0A make 0x3A.
    EXPECT_EQ(qpanel::MatchSysExPattern(c, 7, pair), 0x3A);
}

TEST_F(PanelProfiles, SetupsSharingASwitchMessageTakeTurns) {
    Open();
    qpanel::S().activeRecord.switchMsg[0] = {0xB0, 0x50, 0, 0};
    qpanel::S().activeRecord.switchMsg[1] = {0xB0, 0x50, 0, 0};
    // The word holds status, data1 and value from the low byte up. A press with value 0x7F moves
    // to the other setup; the release with value 0 must not, or one push of the button would
    // switch twice.
    Midi(0, 0x7F50B0);
    EXPECT_EQ(qpanel::S().currentSetup, 2);
    Midi(0, 0x0050B0);
    EXPECT_EQ(qpanel::S().currentSetup, 2);
    Midi(0, 0x7F50B0);
    EXPECT_EQ(qpanel::S().currentSetup, 1);
}

TEST_F(PanelProfiles, BadProfilesReadAsDefaults) {
    // Non-hexadecimal values, an over-long line and a file beyond the reading limit.
    std::string text = "[MidiConfig]\r\nPLAY=nothex\r\nSTOP=" + std::string(5000, '7') + "\r\n[Option]\r\nTrackOffset=x\r\n";
    // The run of semicolons pushes the well-formed REC line past the reading limit, so its entry
    // must stay 0.
    text += std::string(140000, ';') + "\r\n[MidiConfig]\r\nREC=007f5f90\r\n";
    qpanel::ReadControllerProfile(Write("Bad.cps", text), 0);
    EXPECT_EQ(Entry(251).status, 0);
    EXPECT_EQ(Entry(255).status, 0);  // beyond the limit
    EXPECT_EQ(qpanel::S().options[0].trackOffset, 0);
    // A missing file loads the defaults too, including eight tracks.
    qpanel::ReadControllerProfile(dir.Path() + "missing.cps", 0);
    EXPECT_EQ(qpanel::S().options[0].trackCount, 8);
}

}  // namespace
