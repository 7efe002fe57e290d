// Track MIDI thru routing over loopback ports: tracks on one input and output share a
// route whose channel set holds each track's channel (all channels: 0x10000), notes
// played into the input come out on every routed channel, routing again keeps the
// routes and sends bank and program again, and tracks whose thru goes off close them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/MidiTestSupport.h"
#include "midi/MidiInputFixture.h"
#include "midi/MidiPlayback.h"
#include "midi/TrackMidiThru.h"

namespace trackmidithru_test {

namespace pm = plat::midi;

class TrackMidiThruTest : public miditest::MidiBench, public midiinput::VipFixture {
protected:
    void SetUp() override {
        pm::ConfigurePorts(4, false);
        ASSERT_NO_FATAL_FAILURE(MidiBench::SetUp());
        ASSERT_NO_FATAL_FAILURE(SetUpVip(3));
        GetMidiPlaybackState() = MidiPlaybackState{};
        ASSERT_EQ(InitMidi(), 1);
        out.Open(1);
    }
    void TearDown() override {
        CloseAllTrackMidiThru(vip);
        out.Close();
        CloseAllMidiEngineDevices();
        GetMidiPlaybackState() = MidiPlaybackState{};
        TearDownVip();
        MidiBench::TearDown();
    }
    // A track playing input 0 through to output 1 on a channel (255 all).
    void Route(SampleInfo* t, int32_t channel, int32_t program, int32_t bankMsb) {
        t->si_MidiSettings[kTrackMidiIn] = 0;
        t->si_MidiSettings[kTrackMidiOut] = 1;
        t->si_MidiSettings[kTrackMidiRecordMode] = 1;
        t->si_MidiSettings[kTrackMidiOutChannel] = channel;
        t->si_MidiSettings[kTrackMidiFlags] = TMF_THRU;
        t->si_MidiSettings[kTrackInputChannelMask] = 0xFFFF;
        t->si_MidiSettings[kTrackProgramBank] = static_cast<int32_t>(0xFF0000u | uint32_t(bankMsb & 0xFF) << 8 |
                                                                     uint32_t(program & 0xFF));
    }
    std::vector<uint32_t> Arrived() {
        pm::WaitLoopbackIdle(1);
        return out.Take();
    }
    miditest::Listener out;
};

TEST_F(TrackMidiThruTest, TracksOnOneInputAndOutputShareARouteAndSendTheirProgram) {
    Route(Track(0), 1, 5, 2);
    Route(Track(1), 2, 255, 255);
    ASSERT_EQ(UpdateTrackMidiRouting(vip, 0), 0);
    MidiInDevice* d = GetMidiInDevice(0);
    ASSERT_NE(d, nullptr);
    const MidiThruRoute& r = d->routes[1];
    EXPECT_EQ(r.outputDevice, 1);
    EXPECT_EQ(r.outputChannels, 0x6u);
    EXPECT_EQ(r.users, 2);
    int32_t in = -1, to = -1;
    EXPECT_TRUE(TrackMidiRouteOf(Track(1), &in, &to));
    EXPECT_EQ(in, 0);
    EXPECT_EQ(to, 1);
    EXPECT_FALSE(TrackMidiRouteOf(Track(2), nullptr, nullptr));
    // Bank MSB then program on channel 2 (index 1); the track without a program sends none.
    EXPECT_EQ(Arrived(), (std::vector<uint32_t>{0x0200B1u, 0x05C1u}));
    // A note played into the input comes out on both tracks' channels.
    Send(0x403C90);
    std::vector<uint32_t> notes = Arrived();
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes, (std::vector<uint32_t>{0x403C91u, 0x403C92u}));

    // A third track on all channels adds 0x10000; routing again keeps the users.
    Route(Track(2), 255, 255, 255);
    UpdateTrackMidiRouting(vip, 0);
    EXPECT_EQ(r.outputChannels, 0x10006u);
    EXPECT_EQ(r.users, 3);
    Arrived();
    UpdateTrackMidiRouting(vip, 0);
    EXPECT_EQ(r.users, 3);
    EXPECT_EQ(r.outputChannels, 0x10006u);
    EXPECT_EQ(Arrived(), (std::vector<uint32_t>{0x0200B1u, 0x05C1u}));  // bank and program again

    // Thru off everywhere: the routes close and the input with them.
    for (int i = 0; i < 3; ++i) Track(i)->si_MidiSettings[kTrackMidiFlags] = 0;
    UpdateTrackMidiRouting(vip, 0);
    EXPECT_EQ(r.outputDevice, 255);
    EXPECT_EQ(d->handle, nullptr);
    EXPECT_FALSE(TrackMidiRouteOf(Track(0), nullptr, nullptr));
}

TEST_F(TrackMidiThruTest, ARouteThatCannotOpenClearsTheTracksFlagsAndSetsTheStatus) {
    Route(Track(0), 0, 255, 255);
    Track(0)->si_MidiSettings[kTrackMidiOut] = 9;  // no such output
    Route(Track(1), 3, 255, 255);
    UpdateTrackMidiRouting(vip, 0);
    EXPECT_EQ(Track(0)->si_MidiSettings[kTrackMidiFlags], 0);
    EXPECT_EQ(GetMidiPlaybackState().statusCode, 21);
    EXPECT_FALSE(TrackMidiRouteOf(Track(0), nullptr, nullptr));
    // The other track is still routed.
    EXPECT_TRUE(TrackMidiRouteOf(Track(1), nullptr, nullptr));
    EXPECT_EQ(GetMidiInDevice(0)->routes[1].outputChannels, 0x8u);
}

}  // namespace trackmidithru_test

namespace trackmidithru_test {

// A stop hands every routed track's bank and program to its device again (the played
// objects may have changed them); a track that only passes its controllers on is in
// the device scan of the playback start, so its output opens without any MIDI object.
TEST_F(TrackMidiThruTest, StopSendsTheProgramsAgainAndControllerTracksOpenTheirDevice) {
    Route(Track(0), 1, 5, 2);
    Route(Track(1), 3, 9, 255);
    // Track 2 plays controllers only: its controllers go on to output 1.
    Track(2)->si_MidiSettings[kTrackMidiIn] = 0;
    Track(2)->si_MidiSettings[kTrackMidiOut] = 1;
    Track(2)->si_MidiSettings[kTrackMidiFlags] = TMF_CONTROLLERS;
    ASSERT_EQ(UpdateTrackMidiRouting(vip, 0), 0);
    const std::vector<uint32_t> programs{0x0200B1u, 0x05C1u, 0x09C3u};
    EXPECT_EQ(Arrived(), programs);

    struct Case {
        const char* what;
        int32_t controllerFlags;  // of track 2
        bool playing;
    };
    const Case cases[] = {{"controller track", TMF_CONTROLLERS, true}, {"no MIDI material", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track(2)->si_MidiSettings[kTrackMidiFlags] = c.controllerFlags;
        ASSERT_EQ(PrepareMidiPlayback(vip, 0), 1);
        EXPECT_EQ(GetMidiPlaybackState().midiPlaying, c.playing);
        EXPECT_EQ(TrackMidiOutOpened(Track(2)), c.playing);
        Arrived();
        ASSERT_EQ(StopMidiPlayback(vip), 1);
        EXPECT_FALSE(GetMidiPlaybackState().midiPlaying);
        EXPECT_FALSE(TrackMidiOutOpened(Track(2)));
        // Only a playing stop sends the programs again; the order is the tracks'.
        EXPECT_EQ(Arrived(), c.playing ? programs : std::vector<uint32_t>{});
    }
}

}  // namespace trackmidithru_test

namespace trackmidithru_test {

// An instrument track whose instrument takes its input live is marked monitored when
// instrument mode and the monitoring option are on; routing again without them, or
// with the track's thru off, takes the mark away.
TEST_F(TrackMidiThruTest, AnInstrumentTakingItsInputLiveIsMarkedMonitored) {
    MidiPlaybackHooks& h = GetMidiPlaybackHooks();
    const MidiPlaybackHooks keep = h;
    bool monitoring = true;
    h.trackPlaysInstrument = [](SampleInfo*) { return true; };
    h.routeLiveInstrument = [](ProjektInfo*, SampleInfo*) { return true; };
    h.clearLiveInstruments = [](ProjektInfo*) {};
    h.instrumentMonitoring = [&] { return monitoring; };
    Route(Track(0), 0, 255, 255);
    Track(0)->si_MidiSettings[kTrackInstrumentSlot] = 1;
    Route(Track(1), 1, 255, 255);  // no instrument: never marked
    UpdateTrackMidiRouting(vip, 0);
    EXPECT_TRUE(Track(0)->si_TrackFlags & kTrackInstrumentMonitored);
    EXPECT_FALSE(Track(1)->si_TrackFlags & kTrackInstrumentMonitored);
    monitoring = false;
    UpdateTrackMidiRouting(vip, 0);
    EXPECT_FALSE(Track(0)->si_TrackFlags & kTrackInstrumentMonitored);
    monitoring = true;
    UpdateTrackMidiRouting(vip, 0);
    EXPECT_TRUE(Track(0)->si_TrackFlags & kTrackInstrumentMonitored);
    Track(0)->si_MidiSettings[kTrackMidiFlags] = 0;
    UpdateTrackMidiRouting(vip, 0);
    EXPECT_FALSE(Track(0)->si_TrackFlags & kTrackInstrumentMonitored);
    CloseAllTrackMidiThru(vip);
    h = keep;
}

// Routing with the low-latency driver in view makes sure the driver is open before any
// route is made and rebuilds its monitoring after all of them, whose result it returns;
// routing without it touches neither.
TEST_F(TrackMidiThruTest, RoutingWithTheLowLatencyDriverOpensItFirstAndRebuildsItsMonitoringLast) {
    MidiPlaybackHooks& h = GetMidiPlaybackHooks();
    const MidiPlaybackHooks keep = h;
    std::vector<std::pair<std::string, bool>> calls;  // step, whether the track's route was open
    const auto routed = [&] { return ReapplyTrackMidiThru(vip, Track(0)) == 0; };
    h.ensureLowLatencyDriver = [&] { calls.push_back({"open", routed()}); };
    h.rebuildLowLatencyMonitoring = [&](ProjektInfo* pi) {
        EXPECT_EQ(pi, vip);
        calls.push_back({"monitoring", routed()});
        return 7;
    };
    Route(Track(0), 1, 255, 255);
    ASSERT_EQ(UpdateTrackMidiRouting(vip, 0), 0);
    EXPECT_TRUE(calls.empty());
    CloseAllTrackMidiThru(vip);
    ASSERT_FALSE(routed());
    EXPECT_EQ(UpdateTrackMidiRouting(vip, 1), 7);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, bool>>{{"open", false}, {"monitoring", true}}));
    CloseAllTrackMidiThru(vip);
    h = keep;
}

}  // namespace trackmidithru_test
