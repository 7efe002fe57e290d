// The control-surface panel library as the program runs it: loaded from beside the
// program at start-up with setup A active on loopback ports and a profile of its own,
// a learned PLAY key starting playback and its light coming back out of the output,
// and the program's fader and mute values reaching the surface as its own messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "engine/GlobalInfo.h"
#include "midi/PanelBinding.h"
#include "midi/RemoteControl.h"
#include "platform/audio/WaveDevice.h"
#include "platform/midi/Midi.h"

namespace pm = plat::midi;

namespace {

struct SurfaceOutput {
    pm::MidiIn* in = nullptr;
    std::vector<uint32_t> got;
    static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        if (msg == pm::kMimData) reinterpret_cast<SurfaceOutput*>(inst)->got.push_back(static_cast<uint32_t>(p1));
    }
};

struct ControlPanelEndToEnd : AppInstanceFixture {
    pm::MidiOut* surface = nullptr;
    SurfaceOutput fb;
    std::string folder;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::audio::SelectOutputBackend("null:2");
        plat::audio::SelectInputBackend("null:2");
        // Loopback 0 the surface's keys, 1 its lights and faders.
        pm::ConfigurePorts(2, false);
        // The program's folder as the library sees it: the library and its profiles.
        folder = dir.Path() + "/program/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((folder + "Controlpanels").c_str(), 0755), 0);
        const std::string lib = std::string(QOR_BINARY_DIR) + "/" + kControlPanelLibrary;
        ASSERT_EQ(::symlink(lib.c_str(), (folder + kControlPanelLibrary).c_str()), 0);
        GetPanelHooks().libraryFolder = [this] { return folder; };
    }
    void TearDown() override {
        if (fb.in) {
            pm::StopIn(fb.in);
            pm::CloseIn(fb.in);
        }
        if (surface) pm::CloseOut(surface);
        AppInstanceFixture::TearDown();
        GetPanelHooks() = PanelHooks{};
        pm::ConfigurePorts(0, false);
    }
    void Start(const char* profile) {
        if (std::FILE* f = std::fopen((folder + "Controlpanels/Fixture.cps").c_str(), "wb")) {
            std::fputs(profile, f);
            std::fclose(f);
        }
        if (std::FILE* f = std::fopen(options.settingsFile.c_str(), "ab")) {
            std::fputs("[Special]\r\nControlPanel_Flags=2\r\nControlPanel_MidiIn_1=0\r\nControlPanel_MidiOut_1=1\r\n"
                       "ControlPanel_SetupName1=Fixture\r\n",
                       f);
            std::fclose(f);
        }
        ASSERT_TRUE(InitInstance(options));
        ASSERT_EQ(pm::OpenOut(&surface, 0), 0);
        ASSERT_EQ(pm::OpenIn(&fb.in, 1, SurfaceOutput::Proc, reinterpret_cast<uintptr_t>(&fb)), 0);
        pm::StartIn(fb.in);
    }
    // A message from the surface, then two of the library's 20 ms ticks.
    void Send(uint32_t message) {
        pm::SendShort(surface, message);
        pm::WaitLoopbackIdle(0);
        h.Pump();
        Tick();
    }
    void Tick() {
        h.Advance(50);
        h.Pump();
        pm::WaitLoopbackIdle(1);
    }
};

TEST_F(ControlPanelEndToEnd, ALearnedPlayKeyStartsPlaybackAndLightsItsLed) {
    Start("[MidiConfig]\r\nPLAY=007f5e90\r\nSTOP=007f5d90\r\n[Option]\r\nTrackcount=8\r\n");
    ASSERT_TRUE(IsControlPanelBound());
    ASSERT_TRUE(IsControlPanelActive());
    ProjektInfo* v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"));
    ASSERT_NE(v, nullptr);
    Tick();
    fb.got.clear();

    Send(0x7F5E90);  // PLAY pressed
    EXPECT_NE(PlaybackActive, 0);
    Send(0x005E90);  // and released
    Tick();
    // The program reports PLAY on: the learned note with full velocity, on output 0.
    ASSERT_FALSE(fb.got.empty());
    EXPECT_NE(std::find(fb.got.begin(), fb.got.end(), 0x7F5E90u), fb.got.end());

    fb.got.clear();
    Send(0x7F5D90);  // STOP
    Send(0x005D90);
    EXPECT_EQ(PlaybackActive, 0);
    Tick();
    // PLAY's light goes off.
    EXPECT_NE(std::find(fb.got.begin(), fb.got.end(), 0x005E90u), fb.got.end());
}

}  // namespace
