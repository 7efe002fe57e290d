// Load and save of the settings file: hand edits survive, only changed keys and the
// keys written at every save are written, and the limits of the keys hold.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "TestSupport.h"
#include "app/settings/Options.h"
#include "app/settings/Settings.h"
#include "ui/widgets/ShellColours.h"

using qortest::ReadWholeFile;
using qortest::ScratchDir;

namespace {

// Load fills s, sync and font and takes the snapshot that Save compares with, so a test changes a
// field between the two and then looks at the file. The services are lambdas over the members
// below, so a test can change the devices and the next call sees it. The option table and RunFlags
// belong to the process and are reset before and after a test.
struct SettingsFixture : ::testing::Test {
    ScratchDir dir;
    CQor4App app;
    SettingsServices sv;
    // s is the live record that tests change; snap holds the values as loaded and decides which
    // keys the save writes.
    SettingsRecord s, snap;
    SyncStateRecord sync;
    FontDescription font, fontLoaded;
    std::vector<std::string> midiNames{"Synth A", "Synth B"};
    uint32_t midiFlags[128] = {};
    // Valid device numbers run from 0 to the count less one; LimitsHold depends on these counts.
    int32_t waveOut = 2, waveIn = 1, midiIn = 2;

    void SetUp() override {
        ResetOptionTable();
        RunFlags = 0;
        app.SetSettingsFilePath(dir.File("Qor8_E.ini"));
        FillEngineDefaultSettings(s, "/opt/qor/");
        sv.waveOutDeviceCount = [this] { return waveOut; };
        sv.waveInDeviceCount = [this] { return waveIn; };
        sv.midiInDeviceCount = [this] { return midiIn; };
        sv.midiOutDeviceCount = [this] { return static_cast<int32_t>(midiNames.size()); };
        // at() throws for an index outside the list, so a caller that goes past the reported
        // device count fails the test.
        sv.midiOutDeviceName = [this](int32_t i) { return midiNames.at(static_cast<size_t>(i)); };
        // Numbers outside 0 to 127 read as 0 and are ignored when set, which keeps the calls
        // inside the array.
        sv.getMidiOutDeviceFlags = [this](int32_t i) { return i >= 0 && i < 128 ? midiFlags[i] : 0u; };
        sv.setMidiOutDeviceFlags = [this](int32_t i, uint32_t f) {
            if (i >= 0 && i < 128) midiFlags[i] = f;
        };
        sv.comCtlVersion = [] { return 600; };
    }
    void TearDown() override {
        ResetOptionTable();
        RunFlags = 0;
    }
    void WriteIni(const std::string& text) {
        std::ofstream f(dir.File("Qor8_E.ini"), std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::string Text() const { return ReadWholeFile(dir.File("Qor8_E.ini")); }
    void Load() {
        LoadAllSettingsInto(app, sv, s, snap, sync, "Font", font);
        // The font has no place in snap, so its loaded state is kept here and handed to Save for
        // the comparison.
        fontLoaded = font;
    }
    void Save() { SaveAllSettingsFrom(app, sv, s, snap, sync, "Font", font, fontLoaded); }
    // The value text of a key as stored, or "<none>".
    std::string Stored(const char* section, const char* key) { return app.GetProfileString(section, key, "<none>"); }
};

// The lines of an ini text other than those of the keys written at every save, each
// with its section, in file order.
std::vector<std::string> LinesExceptAlwaysWritten(const std::string& text) {
    // The entries are in lower case because section and key are lowered before the lookup; one
    // with a capital letter would not match.
    static const std::set<std::string> always = {
        "effects/removedcthreshold", "effects/removedcstereoseparate", "special/asiodrivername",
        "record/readdatmarker",      "sync/syncmediain",               "factors/cdmarkermanager_filterflags",
        "special/enable_cm"};
    std::vector<std::string> out;
    std::string section;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // getline splits at \n and leaves the \r, which is dropped so that both kinds of line end
        // compare equal.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string lower;
        // The cast is needed because tolower is undefined for negative values, and the fixture
        // holds bytes above 0x7F, such as \x8D.
        for (char c : line) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!lower.empty() && lower[0] == '[') {
            // "[Factors]" becomes "factors". The header line itself also goes into the result
            // below.
            section = lower.substr(1, lower.find(']') - 1);
        } else {
            // "BufferNumber = 6 ; six buffers" gives "buffernumber" once the blanks are trimmed. A
            // line without '=' is taken whole, so comments and blank lines pass through as well.
            std::string key = lower.substr(0, lower.find('='));
            while (!key.empty() && key.back() == ' ') key.pop_back();
            while (!key.empty() && key.front() == ' ') key.erase(0, 1);
            if (always.count(section + "/" + key)) continue;
            // Covers out00 to out127 and flag00 to flag127; the longest of these names, flag127,
            // has 7 characters.
            if (section == "midi" && (key.rfind("out", 0) == 0 || key.rfind("flag", 0) == 0) && key.size() <= 7)
                continue;
        }
        // Keeps the original text and puts the section before it, for instance
        // "factors|BufferNumber = 6 ; six buffers", so a key that slips into another section shows
        // up as a difference.
        out.push_back(section + "|" + line);
    }
    return out;
}

// Sample of a hand-edited file: blanks around '=', a remark after a value, a comment inside a
// section, an unknown key and a foreign section. The save has to carry these over untouched, so
// tidying the text would weaken the tests.
const char* const kFixture =
    "; Qorvane settings, edited by hand\r\n"
    "[Font]\r\n"
    "Height=16\r\n"
    "Weight = 700\r\n"
    "FontName=Verdana\r\n"
    "\r\n"
    "[Effects]\r\n"
    "RemoveDCThreshold=-80\r\n"
    "RemoveDCStereoSeparate=0\r\n"
    "[Factors]\r\n"
    "TimeWindowLeft=100\r\n"
    "BufferNumber = 6 ; six buffers\r\n"
    "RamBuffer=  8000\r\n"
    "NormFaktor=95.5\r\n"
    "ResaFaktor=0.5\r\n"
    "Flags=  2432\r\n"
    "Flags2=9\r\n"
    "UndoFunctionFlags=7\r\n"
    "MouseWheelAction3=9\r\n"
    "PreRollSamples=44100\r\n"
    "ZoomSetup1=0.25\r\n"
    "NewVIPMixerSetup=C:\\Mixer\\default.mis\r\n"
    "VSTAutoBufferSize=512\r\n"
    "CDMarkerManager_FilterFlags=123\r\n"
    "UnknownKey=kept as it is\r\n"
    "; a comment inside Factors\r\n"
    "[Special]\r\n"
    "PlayDevice=1\r\n"
    "AsioDriverName=None\r\n"
    "MidiDisable=0\r\n"
    "BroadcastDescription=multi\x8D\x8Aline caf\xE9\r\n"
    "ControlPanel_SetupName2=Mackie\r\n"
    "MaxBlockNumber=40\r\n"
    "[Record]\r\n"
    "RecordSampleRate=48000\r\n"
    "ReadDATMarker=0\r\n"
    "[Sync]\r\n"
    "SyncMidiIn=1\r\n"
    "SyncBPM=120\r\n"
    "DitherBits=0.75\r\n"
    "SyncFX2=1.25\r\n"
    "[Midi]\r\n"
    "out00=Synth B\r\n"
    "flag00=5\r\n"
    "out01=Gone Synth\r\n"
    "flag01=3\r\n"
    "[Setup]\r\n"
    "NoRewire=1\r\n"
    "[Other]\r\n"
    "Foreign=1\r\n";

}  // namespace

TEST_F(SettingsFixture, FixtureLoadsAndSavesUnchanged) {
    WriteIni(kFixture);
    Load();
    EXPECT_EQ(font.lfHeight, 16);
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(font.lfFaceName, "Verdana");
    EXPECT_FLOAT_EQ(s.RemoveDCThreshold, -80.0f);
    EXPECT_EQ(s.RemoveDCStereoSeparate, 0);
    EXPECT_EQ(s.TimeWindowLeft, 100);
    EXPECT_EQ(s.BufferNumber, 6);
    EXPECT_EQ(s.RamBuffer, 8000);
    EXPECT_FLOAT_EQ(s.NormFaktor, 95.5f);
    EXPECT_DOUBLE_EQ(s.ResaFaktor, 0.5);
    EXPECT_EQ(s.Flags, 2432u);
    EXPECT_EQ(s.ProcessingFormat, 2);
    // Flags2=9 is 8 | 1, so bit 0 is set.
    EXPECT_EQ(s.ObjectMode, 0x40);  // bit 0 of Flags2
    EXPECT_EQ(s.UndoFunctionFlags, 7);
    EXPECT_EQ(s.MouseWheelAction[3], 9);
    EXPECT_EQ(s.MouseWheelAction[2], 2);
    // 44100 samples come out as 1000 ms, a rate of 44100 per second, although RecordSampleRate is
    // 48000 in this file.
    EXPECT_EQ(s.PreRollMillis, 1000);
    // The fixture has no line for the post-roll, yet it is 1000 here and not the 2000 of an empty
    // file.
    EXPECT_EQ(s.PostRollMillis, 1000);
    EXPECT_FLOAT_EQ(s.ZoomSetup1, 0.25f);
    EXPECT_EQ(s.NewVIPMixerSetup, "C:\\Mixer\\default.mis");
    EXPECT_EQ(GetOptionValue(11), 512);
    EXPECT_EQ(GetOptionValue(57), 1);
    EXPECT_EQ(s.PlayDevice, 1);
    // The word None in the file stands for no driver and loads as an empty name; the save turns it
    // back into None.
    EXPECT_EQ(s.AsioDriverName, "");
    // A line break inside a value would end the ini line, so it is stored with the high bit set:
    // 0x0D becomes 0x8D and 0x0A becomes 0x8A. The byte 0xE9 is not part of such a pair and passes
    // unchanged.
    EXPECT_EQ(s.BroadcastDescription, "multi\r\nline caf\xE9");
    // This key counts from 1 and the array from 0, so SetupName2 lands at index 1, unlike
    // MouseWheelAction3, which lands at index 3.
    EXPECT_EQ(s.ControlPanel_SetupName[1], "Mackie");
    EXPECT_EQ(s.MaxBlockNumber, 40);
    EXPECT_EQ(s.RecordSampleRate, 48000);
    EXPECT_EQ(s.SyncMidiIn, 1);
    // The value is held twice, in the record and in the sync state, and the load has to fill both.
    EXPECT_EQ(sync.SyncMidiIn, 1);
    EXPECT_EQ(sync.SyncBPM, 120);
    EXPECT_FLOAT_EQ(s.DitherBits, 0.75f);
    EXPECT_DOUBLE_EQ(sync.SyncFX2, 1.25);
    // Built from the program folder given to FillEngineDefaultSettings, as the file has no such
    // key.
    EXPECT_EQ(s.MetronomWave1, "/opt/qor/fx-preset\\Metronom1.wav");
    EXPECT_EQ(s.NewVirtualProjectName, "NEW.VIP");
    // Stored flags are matched to devices by name, not by number: the file lists Synth B as out00
    // with flags 5, and it is now device 1.
    EXPECT_EQ(midiFlags[1], 5u);  // "Synth B" moved to device 1 and keeps its flags
    // Synth A does not appear in the file, so it does not inherit the flags stored under number 0.
    EXPECT_EQ(midiFlags[0], 0u);
    EXPECT_EQ(RunFlags.load() & 0x84, 0x84u);  // ENABLE_CM and Flags3 bit 0x2 by default

    const std::string before = Text();
    Save();
    const std::string after = Text();
    // Apart from the keys the helper leaves out, the file must have the same lines in the same
    // order after a save without changes.
    EXPECT_EQ(LinesExceptAlwaysWritten(before), LinesExceptAlwaysWritten(after));
    // The keys written at every save.
    EXPECT_EQ(Stored("Effects", "RemoveDCThreshold"), "-80.000000");
    EXPECT_EQ(Stored("Effects", "RemoveDCStereoSeparate"), "0");
    EXPECT_EQ(Stored("Special", "AsioDriverName"), "None");
    EXPECT_EQ(Stored("Record", "ReadDATMarker"), "0");
    EXPECT_EQ(Stored("Sync", "SyncMediaIn"), "0");
    EXPECT_EQ(Stored("Factors", "CDMarkerManager_FilterFlags"), "123");
    EXPECT_EQ(Stored("Special", "ENABLE_CM"), "1");
    EXPECT_EQ(Stored("Midi", "out00"), "Synth A");
    EXPECT_EQ(Stored("Midi", "flag00"), "0");
    // The list is rewritten in the present device order, so Synth B and its flags 5 move from
    // number 0 to number 1.
    EXPECT_EQ(Stored("Midi", "out01"), "Synth B");
    EXPECT_EQ(Stored("Midi", "flag01"), "5");
    EXPECT_EQ(Stored("Midi", "out02"), "");  // "Gone Synth" is no longer installed
    // The save fills the table up to number 127, far beyond the two devices present.
    EXPECT_EQ(Stored("Midi", "flag127"), "0");
    // The hand-formatted keys keep their exact text.
    EXPECT_NE(after.find("BufferNumber = 6 ; six buffers\r\n"), std::string::npos);
    EXPECT_NE(after.find("RamBuffer=  8000\r\n"), std::string::npos);
    EXPECT_NE(after.find("; a comment inside Factors\r\n"), std::string::npos);

    // A second run over the saved file changes nothing at all.
    SettingsRecord s2;
    // Puts the record and the option table back to their starting state, as a new start of the
    // program would find them.
    FillEngineDefaultSettings(s2, "/opt/qor/");
    s = s2;
    ResetOptionTable();
    Load();
    Save();
    // Compared with the text after the first save, not with the fixture: once the fixed keys are
    // in their written form, a further round must not alter a byte.
    EXPECT_EQ(Text(), after);
}

TEST_F(SettingsFixture, ChangedValuesAreWrittenAndOnlyThose) {
    WriteIni(kFixture);
    Load();
    s.BufferNumber = 8;
    s.BroadcastOriginator = "Studio\r\nB";
    s.NormFaktor = 90.0f;
    s.ResaFaktor = 2.0;
    s.ZoomInOutPoint = 3.0f;
    // The save looks at the final value, not at whether a field was touched. 50 is the value as
    // loaded, so the key stays out of the file.
    s.VideoHeight = 70;      // changed and changed back: not written
    s.VideoHeight = 50;
    // The change is made in memory alone; the check below finds the 40 from the file.
    s.MaxBlockNumber = 99;   // read only
    s.AsioDriverName = "ASIO4ALL v2";
    sync.SyncBPM = 140;      // the sync engine's value comes back
    s.MouseModeP = 3;
    font.lfFaceName = "Tahoma";
    Save();
    EXPECT_EQ(Stored("Factors", "BufferNumber"), "8");
    // A changed key is rewritten in plain form, so its blanks and the remark about six buffers go
    // with the old value.
    EXPECT_NE(Text().find("BufferNumber=8\r\n"), std::string::npos);
    EXPECT_EQ(Stored("Special", "BroadcastOriginator"), "Studio\r\nB");
    // The literal is split before the B, because a hex escape takes in as many hex digits as
    // follow and would read \x8AB.
    EXPECT_NE(Text().find("BroadcastOriginator=Studio\x8D\x8A" "B\r\n"), std::string::npos);
    EXPECT_EQ(Stored("Factors", "NormFaktor"), "90.000000");
    EXPECT_EQ(Stored("Factors", "ResaFaktor"), "2.000000");
    EXPECT_EQ(Stored("Factors", "ZoomInOutPoint"), "3.000000");
    EXPECT_EQ(Stored("Factors", "VideoHeight"), "<none>");
    EXPECT_EQ(Stored("Special", "MaxBlockNumber"), "40");
    EXPECT_EQ(Stored("Special", "AsioDriverName"), "ASIO4ALL v2");
    EXPECT_EQ(Stored("Sync", "SyncBPM"), "140");
    EXPECT_EQ(Stored("Special", "MouseModeP"), "3");
    EXPECT_EQ(Stored("Font", "FontName"), "Tahoma");
    EXPECT_EQ(Stored("Font", "Weight"), "700");
    // Font keys are compared one by one: the new name is written while the weight keeps its
    // hand-made spacing.
    EXPECT_NE(Text().find("Weight = 700\r\n"), std::string::npos);
}

namespace {

// One row of the limits table. The getter is a plain function pointer, so the lambdas in the table
// must not capture anything; it reads from the record or from the sync state, whichever holds the
// value.
struct LimitCase {
    const char* name;
    const char* ini;
    int32_t (*value)(const SettingsRecord&, const SyncStateRecord&);
    int32_t expect;
    bool writtenAtSave = false;  // a key written at every save; others keep the user's text
};

}  // namespace

TEST_F(SettingsFixture, LimitsHold) {
    // BufferNumber 11 and -1 both give 10, while 0 gives 2. Device numbers are checked against the
    // fixture's counts: PlayDevice 7 with two outputs gives 1, and -1 is kept as the mapper.
    // Narrow fields keep the low bits: 70000 - 65536 = 4464 for SyncBPM, and 266 - 256 = 10 for
    // the channel byte. Text where a number belongs gives the default, here 8000.
    const LimitCase cases[] = {
        {"BufferNumber 11", "[Factors]\nBufferNumber=11\n", [](auto& r, auto&) { return r.BufferNumber; }, 10},
        {"BufferNumber -1", "[Factors]\nBufferNumber=-1\n", [](auto& r, auto&) { return r.BufferNumber; }, 10},
        {"BufferNumber 0", "[Factors]\nBufferNumber=0\n", [](auto& r, auto&) { return r.BufferNumber; }, 2},
        {"BufferNumber 7", "[Factors]\nBufferNumber=7\n", [](auto& r, auto&) { return r.BufferNumber; }, 7},
        {"RecordBufferNumber 0", "[Factors]\nRecordBufferNumber=0\n",
         [](auto& r, auto&) { return r.RecordBufferNumber; }, 2},
        {"RecordBufferNumber 12", "[Factors]\nRecordBufferNumber=12\n",
         [](auto& r, auto&) { return r.RecordBufferNumber; }, 10},
        {"StudioBuffer 0", "[Factors]\nStudioBuffer=0\n", [](auto& r, auto&) { return r.StudioBuffer; }, 16},
        {"TestBuffer -5", "[Factors]\nTestBuffer=-5\n", [](auto& r, auto&) { return r.TestBuffer; }, 16},
        {"RealTimeBufferSize text", "[Factors]\nRealTimeBufferSize=fast\n",
         [](auto& r, auto&) { return r.RealTimeBufferSize; }, 8000},
        {"MaxBlockNumber 0", "[Special]\nMaxBlockNumber=0\n", [](auto& r, auto&) { return r.MaxBlockNumber; }, 1},
        {"Flags 0", "[Factors]\nFlags=0\n", [](auto& r, auto&) { return static_cast<int32_t>(r.Flags); }, 0x980},
        {"PlayDevice 7", "[Special]\nPlayDevice=7\n", [](auto& r, auto&) { return r.PlayDevice; }, 1},
        {"PlayDevice -1 (mapper)", "[Special]\nPlayDevice=-1\n", [](auto& r, auto&) { return r.PlayDevice; }, -1},
        {"AuxDevice2 2", "[Special]\nAuxDevice2=2\n", [](auto& r, auto&) { return r.AuxDevice2; }, 1},
        {"RecordDevice 3", "[Special]\nRecordDevice=3\n", [](auto& r, auto&) { return r.RecordDevice; }, 0},
        {"SyncMidiIn 3", "[Sync]\nSyncMidiIn=3\n", [](auto&, auto& y) { return int32_t{y.SyncMidiIn}; }, 0},
        {"SyncMidiIn 1", "[Sync]\nSyncMidiIn=1\n", [](auto&, auto& y) { return int32_t{y.SyncMidiIn}; }, 1},
        {"SyncSMPTEOut 2", "[Sync]\nSyncSMPTEOut=2\n", [](auto& r, auto&) { return r.SyncSMPTEOut; }, 0},
        {"SyncMediaIn 5", "[Sync]\nSyncMediaIn=5\n", [](auto&, auto& y) { return int32_t{y.SyncMediaIn}; }, 0, true},
        {"SyncBPM 16-bit", "[Sync]\nSyncBPM=70000\n", [](auto&, auto& y) { return int32_t{y.SyncBPM}; }, 4464},
        {"AsioDriverName cut", "[Special]\nAsioDriverName=0123456789012345678901234567890123456789012345678901234567890123456789\n",
         [](auto& r, auto&) { return static_cast<int32_t>(r.AsioDriverName.size()); }, 63, true},
        {"Channel byte", "[Special]\nMetronomChannel=266\n", [](auto& r, auto&) { return int32_t{r.MetronomChannel}; }, 10},
        {"DC stereo bool", "[Effects]\nRemoveDCStereoSeparate=5\n",
         [](auto& r, auto&) { return int32_t{r.RemoveDCStereoSeparate}; }, 1, true},
    };
    for (const LimitCase& c : cases) {
        // Goes back to fresh defaults and an empty sync state, so a value from one row cannot pass
        // for the result of the next.
        FillEngineDefaultSettings(s, "/opt/qor/");
        sync = SyncStateRecord{};
        WriteIni(c.ini);
        Load();
        EXPECT_EQ(c.value(s, sync), c.expect) << c.name;
        // The limited value is also the value as loaded, so the file keeps the user's text.
        std::string ini = c.ini;
        // Skips the section header and then keeps the key line with its line end:
        // "[Factors]\nBufferNumber=11\n" becomes "BufferNumber=11\n".
        std::string line = ini.substr(ini.find('\n') + 1);
        line = line.substr(0, line.find('\n') + 1);
        Save();
        // Compares two truth values: the user's line must be found for an ordinary key and must be
        // gone for one that is written at each save. So BufferNumber=11 stays in the file while
        // the program works with 10.
        EXPECT_EQ(Text().find(line) != std::string::npos, !c.writtenAtSave) << c.name;
    }
}

TEST_F(SettingsFixture, DefaultsOfAnEmptyFile) {
    // With no names left, the device count service reports 0, which leads to MidiDisable 1 further
    // down.
    midiNames.clear();
    sv.comCtlVersion = [] { return 470; };
    sv.isTransportConsoleShownOrMarked = [] { return true; };  // as the default Flags say
    // Supplies fixed screen sizes for the window places checked below; the other tests of this
    // fixture leave this service unset.
    sv.screenMetrics = [](int32_t& right, int32_t& cx, int32_t& cy) {
        right = 1920;
        cx = 1900;
        cy = 1000;
    };
    // WriteIni was not called, so the load meets no settings file at all and has to work from
    // defaults.
    Load();
    EXPECT_EQ(font.lfHeight, 14);
    EXPECT_EQ(font.lfWeight, 400);
    EXPECT_EQ(font.lfFaceName, "Arial");
    EXPECT_EQ(s.TimeWindowLeft, 1700);
    EXPECT_EQ(s.TimeWindowRight, 1910);
    EXPECT_EQ(s.TransportWindowLeft, -1);  // no stored placement: the console goes beside the frame
    EXPECT_EQ(s.TransportWindowTop, 865);
    EXPECT_EQ(s.Flags2, 0u);
    EXPECT_EQ(s.ObjectMode, 1);
    // The 0x980 bits are added to the default word, just as a stored Flags of 0 loads as 0x980 in
    // LimitsHold.
    EXPECT_EQ(s.Flags, 0x24108C03u | 0x980u);
    EXPECT_EQ(s.MidiDisable, 1);  // no MIDI output device
    EXPECT_EQ(s.PreRollMillis, 2000);
    EXPECT_EQ(s.PostRollMillis, 2000);
    EXPECT_EQ(s.MouseWheelAction[3], 5);
    EXPECT_EQ(s.MouseModeP, 1);
    EXPECT_EQ(s.MetronomDeviceID, 0);
    EXPECT_EQ(s.MMC_MIDI_InputDevice, -1);
    EXPECT_EQ(s.MMC_UnitID, 127);
    EXPECT_EQ(s.BufferNumber, 4);
    EXPECT_EQ(s.StudioBuffer, 4000);
    EXPECT_EQ(s.WaveFormatQuery, 1);
    EXPECT_EQ(s.Flags4 & 0x100000u, 0u);
    EXPECT_EQ(s.ObjectMetrics[0][0], 5);  // ObjectDef1 without bit 0x80000
    EXPECT_EQ(s.ObjectMetrics[1][3], 12);  // ObjectDef2 with it
    EXPECT_EQ(GetOptionValue(66), 1);

    // The first save writes only the keys written at every save.
    Save();
    std::vector<std::string> lines = LinesExceptAlwaysWritten(Text());
    // What remains may be section headers or blank lines; a line with '=' would be a default that
    // leaked into the file.
    for (const std::string& l : lines) EXPECT_EQ(l.find('='), std::string::npos) << l;
    EXPECT_EQ(Stored("Special", "AsioDriverName"), "None");
    EXPECT_EQ(Stored("Effects", "RemoveDCThreshold"), "-90.000000");
    // With no device the numbered entries are still written, but empty.
    EXPECT_EQ(Stored("Midi", "out00"), "");
}

TEST_F(SettingsFixture, StartSwitchesAndHandOns) {
    // Flags4 is 16896 = 0x4000 | 0x200. The load clears the first of these bits and reads the
    // second for the knob mode.
    WriteIni(
        "[Setup]\nNoMuteSoloFades=1\nNoWDMOpen=1\n[Special]\nNoWaveFormatQuery=1\nENABLE_CM=0\n"
        "[Factors]\nFlags2=33554432\nFlags3=0\nFlags4=16896\nFlags6=0\nFlags=64\n");
    bool deviceLayer = false;
    // Starts from -1, which neither switch is expected to receive, so a service that was not
    // called would show.
    int32_t knob = -1, alpha = -1;
    sv.setDeviceLayerSwitch = [&](bool on) { deviceLayer = on; };
    sv.setKnobModeSwitch = [&](int32_t v) { knob = v; };
    sv.setAlphaBlendSwitch = [&](int32_t v) { alpha = v; };
    Load();
    EXPECT_TRUE(deviceLayer);
    EXPECT_EQ(knob, 0);   // Flags4 bit 0x200: knobs move like faders
    EXPECT_EQ(alpha, 1);  // Flags6 bit 0x20000000 clear: blending allowed
    // 0x4200 | 0x100000 without 0x4000 is 0x100200, that is 1049088, while the file goes on
    // holding 16896.
    EXPECT_EQ(s.Flags4, (16896u | 0x100000u) & ~0x4000u);
    // The key is phrased in the negative, so 1 in the file turns the field to 0.
    EXPECT_EQ(s.WaveFormatQuery, 0);
    EXPECT_EQ(RunFlags.load(), 0u);  // neither ENABLE_CM nor Flags3 bit 0x2
    EXPECT_EQ(s.ProcessingFormat, 1);
    Save();
    EXPECT_EQ(Stored("Special", "ENABLE_CM"), "0");
    EXPECT_EQ(Stored("Setup", "NoWDMOpen"), "1");
    // What the start switches did to Flags4 is part of the value as loaded: not written.
    EXPECT_EQ(Stored("Factors", "Flags4"), "16896");
}

TEST_F(SettingsFixture, FontHeightZeroLeavesTheRest) {
    WriteIni("[Font]\nHeight=0\nWeight=900\nFontName=Courier\n");
    // These values differ from those in the file and from the defaults, so they show that the load
    // left the two fields alone.
    font.lfWeight = 123;
    font.lfFaceName = "Keep";
    Load();
    // A height of 0 ends the reading of the font, so the 900 and Courier in the file are not taken
    // over.
    EXPECT_EQ(font.lfHeight, 0);
    EXPECT_EQ(font.lfWeight, 123);
    EXPECT_EQ(font.lfFaceName, "Keep");
    font.lfWeight = 500;  // not written while the height is 0
    Save();
    // The 500 set in memory is not stored, and the user's weight is still there for when a height
    // is given again.
    EXPECT_EQ(Stored("Font", "Weight"), "900");
    EXPECT_EQ(Stored("Font", "Height"), "0");
}

TEST_F(SettingsFixture, FloatingWindowBitsAndOwnersAtSave) {
    WriteIni("[Factors]\nFlags=2432\n");
    Load();
    int placements = 0;
    // The services are set after the load, so they affect the save alone, which asks them for the
    // present state of the windows.
    sv.isTimeDisplayOpen = [] { return true; };
    sv.saveTimeDisplayPlacement = [&] { ++placements; };
    sv.isTransportConsoleShownOrMarked = [] { return true; };
    sv.isOutputAnalysisOpen = [] { return false; };
    sv.firstCrossFadeFlag = [] { return true; };
    // This bit is missing from the stored value expected below, so the save has to take it out of
    // the word.
    s.Flags |= 0x2000000;
    // 0x40 is the object mode that bit 0 of Flags2 stands for, so the save must turn it back into
    // that bit.
    s.ObjectMode = 0x40;
    Save();
    EXPECT_EQ(placements, 1);
    // The open time display and the shown console add 0x80000 and 0x100000 to the 2432 from the
    // file, which makes 1575296.
    EXPECT_EQ(Stored("Factors", "Flags"), std::to_string(2432 | 0x80000 | 0x100000));
    // Put together from several sources: 0x1 comes from the object mode and 0x4000000 from the
    // crossfade service. With the 8 the sum is 67108873.
    EXPECT_EQ(Stored("Factors", "Flags2"), std::to_string(8 | 0x1 | 0x4000000));
    EXPECT_EQ(Stored("Factors", "VisualisationEnabled"), "0");
}

// The application's option word goes to the next start: what the program set while
// running is saved, and the next load hands it back to the program.
TEST_F(SettingsFixture, TheProgramOptionWordIsKeptOverARestart) {
    // The option word is a global of the process, so its value is kept and put back at the end.
    const uint32_t running = ProgramOptionFlags;
    WriteIni("[Factors]\nBufferNumber=3\n");
    Load();
    // Without a stored word the load sets 0 rather than leaving what was there before.
    EXPECT_EQ(ProgramOptionFlags, 0u);
    ProgramOptionFlags |= kLoadGlobalSpeakersOption;
    Save();
    // Clears the word as a new process would, so the bit found after the load can come from the
    // file alone.
    ProgramOptionFlags = 0;
    Load();
    EXPECT_EQ(ProgramOptionFlags, kLoadGlobalSpeakersOption);
    // Cleared again: the next start finds it clear.
    ProgramOptionFlags = 0;
    Save();
    // Set to the opposite of what is expected, so the load has to overwrite the word and not
    // merely add bits to it.
    ProgramOptionFlags = kLoadGlobalSpeakersOption;
    Load();
    EXPECT_EQ(ProgramOptionFlags, 0u);
    ProgramOptionFlags = running;
}

TEST_F(SettingsFixture, ReadOnlySettingsFileIsMadeWritable) {
    WriteIni("[Factors]\nBufferNumber=3\n");
    ::chmod(dir.File("Qor8_E.ini").c_str(), 0444);
    Load();
    // A real change is needed here, since an unchanged BufferNumber would not be written and the
    // check would say nothing about it.
    s.BufferNumber = 5;
    Save();
    EXPECT_EQ(Stored("Factors", "BufferNumber"), "5");
}

TEST_F(SettingsFixture, HooksRunInLoadOrder) {
    std::vector<std::string> order;
    // Makes a hook that adds its name to the list. The name is captured by value because it is a
    // parameter that ends with the call, while the list is shared by reference.
    auto note = [&](const char* name) { return [&order, name](CQor4App&) { order.push_back(name); }; };
    sv.loadCrossFades = note("crossfades");
    sv.loadColoursAndTimeDisplay = note("colours");
    sv.loadAnalyzerSlots = note("slots");
    sv.loadPaths = note("paths");
    sv.loadSkins = note("skins");
    sv.loadDeviceTables = note("devices");
    sv.loadProgramPaths = note("programs");
    sv.loadRecentFormatFolders = note("recent");
    sv.loadMidiEditorAndPitch = note("midi editor");
    sv.takeOtherSnapshots = note("snapshots");
    sv.saveOtherSections = note("save others");
    sv.saveDeviceTables = note("save devices");
    sv.saveMenuConfiguration = note("save menus");
    Load();
    Save();
    // The snapshots come after the last load hook, so that they hold loaded values, and before the
    // first save hook, which can then compare with them. A new hook needs its place in this list.
    const std::vector<std::string> expect = {"crossfades", "colours",     "slots",       "paths",        "skins",
                                             "devices",    "programs",    "recent",      "midi editor",  "snapshots",
                                             "save others", "save devices", "save menus"};
    // Comparing the whole sequence catches a hook that is missing, runs twice or changes places.
    EXPECT_EQ(order, expect);
}
