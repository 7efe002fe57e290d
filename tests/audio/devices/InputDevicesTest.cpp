// The input device list: positions mapped to devices, hidden low-latency pairs,
// names, the units' devices and the record data rates.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/devices/AudioEngine.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/InputDevices.h"
#include "audio/record/RecordIo.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "platform/audio/WaveDevice.h"

namespace pa = plat::audio;

namespace {
// Runs the input device list against a null backend and against a low-latency driver faked through
// hooks, then checks the record data rates. Settings, device tables, hooks, driver name and audio
// units are global, so the fixture clears settings and tables before a test and undoes the rest
// after it. The engine threads are stopped first in TearDown, so that none of them runs while the
// hooks and tables are being replaced.
class InputDevicesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        ClearDeviceTables();
    }
    void TearDown() override {
        StopAudioEngineThreads();
        GetDeviceLayerHooks() = DeviceLayerHooks();
        ClearDeviceTables();
        AsioDriverName().clear();
        InitAudioUnits();
        EngineTest::TearDown();
    }
};
}  // namespace

TEST_F(InputDevicesTest, WaveInDevicesMapByPositionAndFallBackToTheFirst) {
    ASSERT_TRUE(pa::SelectInputBackend("null:3:2"));
    InitAudioDeviceLayer();
    EXPECT_EQ(GetNumRecordDevices(), 3);
    EXPECT_EQ(MapRecordDevice(2), 2);
    EXPECT_EQ(MapRecordDevice(-5), -5);
    EXPECT_EQ(MapRecordDevice(40), 0);  // an empty position: the first device
    EXPECT_EQ(AssignUnitDevices(), 3);
    EXPECT_EQ(GetAudioInUnits()[1].ru_DeviceNumber, 1);
    EXPECT_EQ(GetAudioInUnits()[77].ru_DeviceNumber, 0);
    EXPECT_EQ(GetInputUnitByDevice(2), &GetAudioInUnits()[2]);
    char name[64];
    // The return value is the name stored in adi_Name, null while there is none. The buffer is
    // filled either way, here with the device's own name.
    EXPECT_EQ(GetAudioInDeviceName(1, name, sizeof name, 0), nullptr);
    pa::WaveInCaps caps{};
    ASSERT_EQ(DLLwaveInGetDevCaps(1, &caps), 0u);
    EXPECT_STREQ(name, caps.szPname);
    std::snprintf(GetInputDeviceInfo(1)->adi_Name, 128, "%s", "Vocal Mic");
    // A size of 6 leaves room for five characters and the terminator, so the buffer is cut to
    // "Vocal" while the returned pointer still gives the full name.
    EXPECT_STREQ(GetAudioInDeviceName(1, name, 6, 0), "Vocal Mic");
    EXPECT_STREQ(name, "Vocal");
    EXPECT_EQ(GetAudioInDeviceName(9, name, sizeof name, 0), nullptr);
    EXPECT_STREQ(name, "");
}

TEST_F(InputDevicesTest, LowLatencyDriverOffersFourOfItsSixteenPairs) {
    GetEngineSettings().Flags4 |= 0x20000u;
    AsioDriverName() = "Card";
    DeviceLayerHooks& h = GetDeviceLayerHooks();
    h.asioCheckOpen = [](int) { return 1; };
    // 32 channels make the sixteen pairs, of which the first four stay visible.
    h.asioInputChannels = [] { return int32_t{32}; };
    EXPECT_EQ(GetNumRecordDevices(), 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(GetInputDeviceInfo(i)->adi_Hidden & 1u, i < 4 ? 0u : 1u) << i;
    char name[64];
    // Pair 5 covers channels 2 x 5 + 1 = 11 and 12. A hidden pair still gets its name.
    GetAudioInDeviceName(5, name, sizeof name, 0);
    EXPECT_STREQ(name, "Card (11+12)");
    GetAudioInDeviceName(0, name, sizeof name, 2);
    EXPECT_STREQ(name, "Card ( 1)");
}

TEST_F(InputDevicesTest, RecordDataRatesByTracksAndChannelSetting) {
    ProjektInfo pi{};
    pi.pi_Flags = PF_VIRTUAL;
    InitListUnlocked(&pi.pi_TrackList, &pi.pi_Mode);
    SampleInfo tracks[3]{};
    tracks[0].si_TrackFlags = 0x100;
    tracks[0].si_InputMode = 4;
    tracks[1].si_TrackFlags = 0x100 | 0x20000000;
    tracks[1].si_InputMode = 1;
    tracks[2].si_TrackFlags = 0x100;
    tracks[2].si_InputMode = 2;
    // The list links the nodes inside the local array, so flags changed further down are seen by
    // the next call.
    for (auto& t : tracks) AddTail(&pi.pi_TrackList, &t.node, &pi.pi_Mode);
    int32_t disk = 0, ram = 0, unit = 0;
    GetRecordDataRates(&pi, &disk, &ram, &unit);
    // The two disk tracks need 4 and 2 bytes per frame and the memory track 2. With 24-bit files
    // the disk rate grows by half, from 6 to 9.
    EXPECT_EQ(disk, 6);
    EXPECT_EQ(ram, 2);
    EXPECT_EQ(unit, 4);
    GetEngineSettings().Flags4 |= 0x40u;  // 24-bit files
    GetRecordDataRates(&pi, &disk, &ram, &unit);
    EXPECT_EQ(disk, 9);
    // Only memory tracks: the channel setting decides (stereo by default).
    tracks[0].si_TrackFlags = tracks[2].si_TrackFlags = 0;
    GetEngineSettings().Flags4 &= ~0x40u;
    GetRecordDataRates(&pi, &disk, &ram, &unit);
    EXPECT_EQ(disk, 4);
    EXPECT_EQ(ram, 4);
    GetEngineSettings().RecordMono = 0;
    GetRecordDataRates(nullptr, &disk, &ram, &unit);
    EXPECT_EQ(unit, 2);
}
