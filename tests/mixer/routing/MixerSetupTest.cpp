// Mixer setups: the .mis text (junk skipped, nothing before "MixerSetup=1"), the
// file written and read back, and applying a setup to a project's tracks: counts
// only ever added, the device modes over a range of tracks, submix routing kept.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TestSupport.h"
#include "audio/devices/OutputDevices.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "mixer/MixerHooks.h"
#include "mixer/routing/MixerSetup.h"
#include "platform/os/files/Path.h"

namespace {

struct MixerSetupTest : ::testing::Test {
    ProjektInfo* pi = nullptr;
    MixerHooks saved;
    void Make(int32_t tracks) {
        ProjektRequest r = qortest::VirtualProjectRequest("setup.VIP", tracks, 44100, 44100);
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        ASSERT_NE(ProjektMasterBus(pi), nullptr);
    }
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        GetAppEngineState().silentMode = true;
        saved = GetMixerHooks();
        // Two output and two input devices; the defaults are the first of each.
        ClearDeviceTables();
        GetDeviceTable(kWaveOutTable)->dt_Count = 2;
        GetDeviceTable(kWaveInTable)->dt_Count = 2;
        GetEngineSettings().PlayDevice = 0;
        GetEngineSettings().RecordDevice = 0;
    }
    void TearDown() override {
        GetMixerHooks() = saved;
        ClearDeviceTables();
        GetAppEngineState().silentMode = false;
        if (pi) DeleteProjekt(pi);
        FreeGlobalInfo();
    }
    SampleInfo* Track(int32_t n) {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        while (t && n-- > 0) t = NextOf(t);
        return t;
    }
    int32_t Tracks() {
        int32_t n = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++n;
        return n;
    }
};

}  // namespace

TEST_F(MixerSetupTest, TheTextSkipsJunkAndTakesNothingBeforeTheSetupLine) {
    MixerSetupPreset p;
    ParseMixerSetupText(
        "Tracks=77\r\n"            // before the setup line: ignored
        "MixerSetup=2\r\n"         // not the value 1
        "; a comment\r\n#DeviceMode=9\r\n\r\n"
        "MixerSetup=1\r\n"
        "DeviceMode=4\r\nDevicePlayRecord=2\r\nDeviceStartTrack=3\r\nDeviceTracks=5\r\n"
        "KeepTracks=0\r\nKeepBusses=0\r\nKeepAuxes=1\r\nTracks=12\r\nSubmixBusses=2\r\nAuxBusses=3\r\n"
        "KeepMasters=0\r\nMasterMode=3\r\n"
        "Unknown=5\r\n=4\r\nTracks=\r\nTracks=abc\r\ngarbage line\r\n"  // junk
        "Track=1\r\nBus=1\r\nAux=0\r\n2Bus=1\r\n2Surround=4\r\nOutput=7\r\nInput=6\r\n"
        "Track=5000\r\nOutput=9\r\n"  // outside the array: selects none
        "Track=-2\r\nInput=9\r\n",
        &p);
    EXPECT_EQ(p.deviceMode, 4);
    EXPECT_EQ(p.playRecord, 2);
    EXPECT_EQ(p.startTrack, 3);
    EXPECT_EQ(p.trackCount, 5);
    EXPECT_EQ(p.keepTracks, 0);
    EXPECT_EQ(p.keepAuxes, 1);
    EXPECT_EQ(p.tracks, 12);
    EXPECT_EQ(p.submixBusses, 2);
    EXPECT_EQ(p.auxBusses, 3);
    EXPECT_EQ(p.masterMode, 3);
    ASSERT_EQ(p.trackSetups.size(), 1000u);
    EXPECT_EQ(p.trackSetups[1].flags, 0x3);
    EXPECT_EQ(p.trackSetups[1].surroundOutput, 4);
    EXPECT_EQ(p.trackSetups[1].output, 7);
    EXPECT_EQ(p.trackSetups[1].input, 6);
    for (size_t i = 0; i < p.trackSetups.size(); ++i)
        if (i != 1) ASSERT_EQ(p.trackSetups[i].output, -1) << i;

    // Without the setup line only the reading's defaults are set.
    MixerSetupPreset d;
    d.playRecord = 2, d.startTrack = 9, d.tracks = 5;
    ParseMixerSetupText("DeviceMode=4\nTracks=20\n", &d);
    EXPECT_EQ(d.deviceMode, 0);
    EXPECT_EQ(d.tracks, 5);
    EXPECT_EQ(d.playRecord, 0);
    EXPECT_EQ(d.startTrack, 1);
    EXPECT_EQ(d.trackCount, 0);
}

TEST_F(MixerSetupTest, AWrittenSetupReadsBackAndAMissingFileReadsNothing) {
    qortest::ScratchDir dir;
    MixerSetupPreset p;
    p.deviceMode = 3, p.playRecord = 1, p.startTrack = 2, p.trackCount = 4, p.keepTracks = 0, p.tracks = 9;
    p.submixBusses = 1, p.auxBusses = 2, p.keepMasters = 0, p.masterMode = 2;
    p.trackSetups = {MixerTrackSetup{1, 0, 0, 0, -1}, MixerTrackSetup{3, -1, 0x1, 0, -1}, MixerTrackSetup{-1, 1, 0x6, 2, -1}};
    const std::string path = plat::os::ToWindowsPath(dir.File("mine.mis"));
    ASSERT_EQ(WriteMixerSetupFile(path, p), 1);
    const std::string text = qortest::ReadWholeFile(dir.File("mine.mis"));
    EXPECT_EQ(text.rfind("MixerSetup=1\r\nDeviceMode=3\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("MasterMode=2\r\n\r\nTrack=0\r\n"), std::string::npos);
    EXPECT_NE(text.find("Track=2\r\nBus=1\r\nAux=1\r\n2Bus=0\r\n2Surround=2\r\nOutput=-1\r\nInput=1\r\n\r\n"),
              std::string::npos);
    MixerSetupPreset r;
    ASSERT_EQ(ReadMixerSetupFile(path, &r, 0), 1);
    EXPECT_EQ(r.deviceMode, 3);
    EXPECT_EQ(r.playRecord, 1);
    EXPECT_EQ(r.startTrack, 2);
    EXPECT_EQ(r.trackCount, 4);
    EXPECT_EQ(r.tracks, 9);
    EXPECT_EQ(r.masterMode, 2);
    EXPECT_EQ(r.trackSetups[1].output, 3);
    EXPECT_EQ(r.trackSetups[1].flags, 0x1);
    EXPECT_EQ(r.trackSetups[2].flags, 0x6);
    EXPECT_EQ(r.trackSetups[2].input, 1);
    // ".mis" appended with flag 2; a file that is not there reads nothing.
    MixerSetupPreset s;
    EXPECT_EQ(ReadMixerSetupFile(plat::os::ToWindowsPath(dir.File("mine")), &s, 2), 1);
    EXPECT_EQ(s.tracks, 9);
    EXPECT_EQ(ReadMixerSetupFile(plat::os::ToWindowsPath(dir.File("none.mis")), &s, 0), 0);
    EXPECT_EQ(s.tracks, 9);
}

TEST_F(MixerSetupTest, DeviceModesAssignTheRangeAndRoutedTracksStay) {
    ASSERT_NO_FATAL_FAILURE(Make(6));
    // Mono devices: positions 0..3 go to devices 0, 0, 1, 1 panned left, right,
    // left, right; 4 and 5 take the default device.
    for (int32_t i = 0; i < 6; ++i) Track(i)->si_OutputDevice = 1, Track(i)->si_MixChannel.mc_Pan = 0;
    MixerSetupPreset p;
    p.deviceMode = 4, p.playRecord = 0, p.startTrack = 1, p.trackCount = 0;
    ASSERT_EQ(ApplyMixerSetup(pi, p), 1);
    const int32_t devices[] = {0, 0, 1, 1, 0, 0};
    const int32_t pans[] = {-32768, 32767, -32768, 32767, 0, 0};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(Track(i)->si_OutputDevice, devices[i]) << i;
        EXPECT_EQ(Track(i)->si_MixChannel.mc_Pan, pans[i]) << i;
    }
    // A stereo device per track from track 2 on, inputs too; the routed track keeps its bus.
    Track(3)->si_BusFlags |= ROUTE_TO_BUS;
    Track(3)->si_OutputTarget = 5;
    Track(3)->si_OutputDevice = 1;
    p.deviceMode = 2, p.playRecord = 2, p.startTrack = 2, p.trackCount = 3;
    for (int32_t i = 0; i < 6; ++i) Track(i)->si_OutputDevice = 1, Track(i)->si_InputDevice = 1;
    ASSERT_EQ(ApplyMixerSetup(pi, p), 1);
    const int32_t outs[] = {1, 0, 1, 1, 1, 1};  // positions 0, 1, (routed), outside the range
    const int32_t ins[] = {1, 0, 1, 1, 1, 1};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(Track(i)->si_OutputDevice, outs[i]) << i;
        EXPECT_EQ(Track(i)->si_InputDevice, ins[i]) << i;
    }
    EXPECT_TRUE(Track(3)->si_BusFlags & ROUTE_TO_BUS);
    EXPECT_EQ(Track(3)->si_OutputTarget, 5);
    // The preset's own entries; an output past the devices takes the default.
    p.deviceMode = 3, p.playRecord = 0, p.startTrack = 1, p.trackCount = 0;
    p.trackSetups.assign(6, MixerTrackSetup{});
    p.trackSetups[0].output = 1, p.trackSetups[1].output = 5, p.trackSetups[2].output = 1, p.trackSetups[2].flags = 1;
    for (int32_t i = 0; i < 6; ++i) Track(i)->si_OutputDevice = 0;
    ASSERT_EQ(ApplyMixerSetup(pi, p), 1);
    EXPECT_EQ(Track(0)->si_OutputDevice, 1);
    EXPECT_EQ(Track(1)->si_OutputDevice, 0);
    EXPECT_EQ(Track(2)->si_OutputDevice, 0);
}

// With the surround speakers on, the device modes leave the output devices alone and
// set the tracks' surround outputs instead: the default modes to the first, the
// preset's own entries to theirs, the per-device modes not at all. The setup read
// back from the project (what the dialog opens with and saves) carries them.
TEST_F(MixerSetupTest, WithSurroundSpeakersOnTheModesSetTheSurroundOutputs) {
    ASSERT_NO_FATAL_FAILURE(Make(3));
    ProjektSurround(pi)->SurroundOn = 1;
    const struct {
        int32_t mode;
        int32_t surround[3];
    } cases[] = {{1, {0, 0, 0}}, {6, {0, 0, 0}}, {3, {2, 4, 7}}, {2, {7, 7, 7}}, {4, {7, 7, 7}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        for (int32_t i = 0; i < 3; ++i) Track(i)->si_OutputDevice = 1, Track(i)->si_SurroundOutput = 7;
        MixerSetupPreset p;
        p.deviceMode = c.mode, p.playRecord = 0, p.startTrack = 1, p.trackCount = 0;
        p.trackSetups.assign(2, MixerTrackSetup{});  // the third track has no entry
        p.trackSetups[0].surroundOutput = 2, p.trackSetups[1].surroundOutput = 4;
        p.trackSetups[0].output = p.trackSetups[1].output = 0;
        ASSERT_EQ(ApplyMixerSetup(pi, p), 1);
        const MixerSetupPreset back = CurrentMixerSetup(pi);
        ASSERT_EQ(back.trackSetups.size(), 3u);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(Track(i)->si_OutputDevice, 1) << i;
            EXPECT_EQ(Track(i)->si_SurroundOutput, c.surround[i]) << i;
            EXPECT_EQ(back.trackSetups[static_cast<size_t>(i)].surroundOutput, c.surround[i]) << i;
        }
    }
    // With the speakers off the default mode sets the devices and no surround output.
    ProjektSurround(pi)->SurroundOn = 0;
    for (int32_t i = 0; i < 3; ++i) Track(i)->si_OutputDevice = 1, Track(i)->si_SurroundOutput = 7;
    MixerSetupPreset p;
    p.deviceMode = 1, p.playRecord = 0, p.startTrack = 1, p.trackCount = 0;
    ASSERT_EQ(ApplyMixerSetup(pi, p), 1);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Track(i)->si_OutputDevice, 0) << i;
        EXPECT_EQ(Track(i)->si_SurroundOutput, 7) << i;
    }
}

TEST_F(MixerSetupTest, CountsAreOnlyAddedAndAWaveProjectIsRefused) {
    ASSERT_NO_FATAL_FAILURE(Make(8));
    int32_t made = 0;
    static int32_t* s_made;
    s_made = &made;
    GetMixerHooks().insertTracks = [](ProjektInfo*, uint32_t kind) {
        *s_made += kind == 0x2 ? 1 : 100;
        return true;
    };
    MixerSetupPreset p;
    p.keepTracks = 0, p.tracks = 4;
    ASSERT_EQ(ApplyMixerSetup(pi, p), 1);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(Tracks(), 8);
    p.tracks = 10, p.keepBusses = 0, p.submixBusses = 1;
    ASSERT_EQ(ApplyMixerSetup(pi, p), 1);
    EXPECT_EQ(made, 102);
    // Master mode without the stereo bit makes the master bus inactive.
    p = MixerSetupPreset{};
    p.keepMasters = 0, p.masterMode = 0;
    ASSERT_EQ(ApplyMixerSetup(pi, p), 1);
    EXPECT_EQ(ProjektMasterBus(pi)->bus_Output, -2);
    p.masterMode = 1;
    ASSERT_EQ(ApplyMixerSetup(pi, p), 1);
    EXPECT_EQ(ProjektMasterBus(pi)->bus_Output, 0);
    pi->pi_Flags |= 0x4000000;
    EXPECT_EQ(ApplyMixerSetup(pi, p), 0);
    EXPECT_EQ(ApplyMixerSetup(nullptr, p), 0);
    pi->pi_Flags &= ~0x4000000u;
    EXPECT_EQ(DeviceModeOfRoutingEntry(4), 4);
    EXPECT_EQ(DeviceModeOfRoutingEntry(2), 6);
    EXPECT_EQ(RoutingEntryOfDeviceMode(3), 6);
}
