// MIDI clock and time code: output pieces and ticks on a replaced clock, received
// time code and clock, the sync start of preloaded units, the chase and the stall,
// driver time code, and one pass over the real timer measured on a loopback port.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "audio/MidiTestSupport.h"
#include "platform/os/threads/Clock.h"

using miditest::Listener;

namespace {

// Atomic, so that the test can move the time while another thread reads it through FakeNow.
std::atomic<uint32_t> g_now{100000};
uint32_t FakeNow() { return g_now.load(); }

class MidiSyncTest : public miditest::MidiBench {
protected:
    void SetUp() override {
        MidiBench::SetUp();
        // The variable outlives a test, so it is set back here to keep the tests independent of
        // their order.
        g_now = 100000;
        plat::os::SetTickSource(FakeNow);
    }
    void TearDown() override {
        // The tick source is global; null puts the system clock back for whatever runs next.
        plat::os::SetTickSource(nullptr);
        MidiBench::TearDown();
    }
    // Output units 0..127: states given here; restarts recorded.
    void InstallUnits(std::vector<int32_t> outStates, std::vector<int32_t> inStates) {
        outStates_ = std::move(outStates);
        inStates_ = std::move(inStates);
        SyncUnitHooks& h = GetSyncUnitHooks();
        // Units beyond the given list report 0, so a scan over all unit numbers stays inside the
        // vector. State 512 stands for a preloaded unit in these tests.
        h.outputUnitState = [this](int32_t u) { return u < (int32_t)outStates_.size() ? outStates_[u] : 0; };
        h.restartOutputUnit = [this](int32_t u) {
            // The unit leaves state 512 as it is started, so a later scan does not find it
            // preloaded and start it a second time.
            outStates_[u] = 768;
            restarted_.push_back(u);
        };
        h.inputUnitState = [this](int32_t u) { return u < (int32_t)inStates_.size() ? inStates_[u] : 0; };
        h.startInputUnit = [this](int32_t u) {
            inStates_[u] = 768;
            inputsStarted_.push_back(u);
        };
        h.asioStartPlay = [this] { ++asioPlay_; };
        h.asioStartRecord = [this] { ++asioRecord_; };
    }
    // The eight quarter frames of a time code (rate bits as carried in piece 7).
    static std::vector<uint32_t> Pieces(int h, int m, int s, int f, int rate) {
        // Low part first, for frames, seconds, minutes and hours in turn. Piece 7 shares its value
        // between the top hour bit and the rate: hour 0 with rate 2 gives 2.
        int v[8] = {f & 0xF, f >> 4 & 1, s & 0xF, s >> 4 & 3, m & 0xF, m >> 4 & 3, h & 0xF, (h >> 4 & 1) | rate};
        std::vector<uint32_t> out;
        // The status 0xF1 is the low byte, and the data byte above it holds the piece number and
        // its four bits. Frame 10 in piece 0 gives 0x0AF1; rate 2 in piece 7 gives 0x72F1.
        for (int p = 0; p < 8; ++p) out.push_back(0xF1u | static_cast<uint32_t>(p << 4 | v[p]) << 8);
        return out;
    }
    void Receive(const std::vector<uint32_t>& msgs) {
        // Goes straight to the receiver without an input device, with the same time stamp for all
        // messages of the call.
        for (uint32_t m : msgs) MidiSyncReceive(m, g_now);
    }
    std::vector<int32_t> outStates_, inStates_, restarted_, inputsStarted_;
    int asioPlay_ = 0, asioRecord_ = 0;
};

}  // namespace

TEST_F(MidiSyncTest, ClockOutputTicksAndCatchesUp) {
    Listener out;
    out.Open(1);
    GetMidiLayerServices().ClockOutputDevice = 1;
    ASSERT_EQ(OpenSyncOutput(1, 0), 0);
    // The second argument picks the kind of output, 0 for clock and 1 for time code in these
    // tests; 2 is refused.
    EXPECT_EQ(OpenSyncOutput(1, 2), -1);
    SetMidiSyncParams(MSYNC_SEND_CLOCK, 44100, 120.0, 4, 0, -1, 0);
    // 24 clocks per quarter note at 120 beats per minute: 60000 / (120 * 24) = 20.8333 ms.
    EXPECT_NEAR(GetMidiSyncState().tickLength, 20.8333, 1e-3);
    OnSyncOutputUnitStart(false);
    EXPECT_FALSE(GetMidiSyncState().flags & MSYNC_RUNNING);
    uint32_t start = g_now;
    OnSyncOutputUnitStart(true);  // one clock at once
    // Totals are cumulative, counting the clock sent at the start. Clocks fall due at 20.83,
    // 41.67, 62.5, 83.3, 104.2, 125 and 145.8 ms, so at 147 ms the total is 8.
    struct Step {
        uint32_t at;
        size_t total;
    } steps[] = {{20, 1}, {21, 2}, {41, 2}, {42, 3}, {42 + 105, 8}};  // five tick lengths late: five clocks
    for (const Step& st : steps) {
        g_now = start + st.at;
        SyncTimerProc(0, 0);
        plat::midi::WaitLoopbackIdle(1);
        EXPECT_EQ(out.shorts.size(), st.total) << st.at;
    }
    for (uint32_t m : out.Take()) EXPECT_EQ(m, 0xF8u);
    GetMidiLayerServices().GlobalSettingsFlags = GSF_SYNC_SUSPENDED;
    // Many clocks would be due by now, yet the suspended timer sends none. A message sent directly
    // through SendSyncMessage still goes out.
    g_now = start + 400;
    SyncTimerProc(0, 0);
    plat::midi::WaitLoopbackIdle(1);
    EXPECT_TRUE(out.Take().empty());
    EXPECT_EQ(SendSyncMessage(0xFA, 0), 1);
    EXPECT_EQ(SendSyncMessage(0xFA, 5), -1);
    plat::midi::WaitLoopbackIdle(1);
    EXPECT_EQ(out.Take(), (std::vector<uint32_t>{0xFA}));
    EXPECT_EQ(CloseSyncOutput(1, 0), 1);
    out.Close();
}

TEST_F(MidiSyncTest, TimeCodeOutputAt25FramesSendsAPieceEveryTenMs) {
    Listener out;
    out.Open(1);
    GetMidiLayerServices().MtcOutputDevice = 1;
    ASSERT_EQ(OpenSyncOutput(1, 1), 0);
    SetMidiSyncParams(MSYNC_SEND_MTC, 44100, 120.0, 4, 0, -1, 0);
    uint32_t start = g_now;
    OnSyncOutputUnitStart(true);
    // A piece is a quarter of a 40 ms frame. Unlike the clock, time code sends nothing at the
    // start itself: the first piece comes after 10 ms, so the total equals i.
    for (int i = 1; i <= 16; ++i) {
        g_now = start + 10 * static_cast<uint32_t>(i);
        SyncTimerProc(0, 0);
        plat::midi::WaitLoopbackIdle(1);
        ASSERT_EQ(out.shorts.size(), static_cast<size_t>(i)) << i;
    }
    EXPECT_EQ(out.Take(), ([] {
                  std::vector<uint32_t> v;
                  // Eight pieces take two frames to send, so the second code reads frame 2 (0x02)
                  // where the first reads frame 0. Piece 7 is 0x72 in both, with the 25 fps rate.
                  for (uint32_t d : {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x72, 0x02, 0x10, 0x20, 0x30, 0x40, 0x50,
                                     0x60, 0x72})
                      v.push_back(0xF1u | d << 8);
                  return v;
              }()));
    EXPECT_EQ(GetMidiSyncState().outputTime.frames, 4);
    // The last piece went out at 160 ms; those due at 170, 180, 190, 200 and 210 ms now follow in
    // a single call.
    g_now = start + 210;  // a late timer sends every missed piece
    SyncTimerProc(0, 0);
    plat::midi::WaitLoopbackIdle(1);
    EXPECT_EQ(out.Take().size(), 5u);
    out.Close();
}

TEST_F(MidiSyncTest, TimeCodeOutputCarriesDropFramesAndWrapsHours) {
    Listener out;
    out.Open(1);
    GetMidiLayerServices().MtcOutputDevice = 1;
    ASSERT_EQ(OpenSyncOutput(1, 1), 0);
    // The pieces carry the time in from, and to is the time two frames later. Drop frame skips
    // frames 0 and 1 of a new minute, so 0:00:59:28 leads to 0:01:00:02; minute 10 is exempt and
    // begins at frame 0.
    struct Case {
        int32_t format;
        SyncTimeCode from, to;
        uint32_t piece6, piece7;
    } cases[] = {
        {3, {0, 0, 59, 28}, {0, 1, 0, 2}, 0x60, 0x74},
        {3, {0, 9, 59, 28}, {0, 10, 0, 0}, 0x60, 0x74},
        {4, {25, 0, 0, 0}, {25, 0, 0, 2}, 0x61, 0x72},  // hour 25 goes out as hour 1
        {5, {1, 59, 59, 23}, {2, 0, 0, 1}, 0x61, 0x70},
    };
    for (const Case& c : cases) {
        double startMs = SyncTimeCodeToMs(c.from, c.format);
        SetMidiSyncParams(MSYNC_SEND_MTC, 44100, 120.0, c.format, startMs, -1, 0);
        uint32_t start = g_now;
        OnSyncOutputUnitStart(true);
        MidiSyncState& s = GetMidiSyncState();
        // Written into the state after the start, which would otherwise set the time again. The
        // hour is reduced for sending alone: outputTime still says 25 afterwards.
        if (c.from.hours > 23) s.outputTime = c.from;  // beyond what a start offset gives
        EXPECT_EQ(s.outputTime.minutes, c.from.minutes);
        EXPECT_EQ(s.outputTime.frames, c.from.frames);
        // Rounded up because the clock counts whole milliseconds: at drop frame eight pieces take
        // 66.7 ms, and 67 ms makes the eighth due but not the ninth, at about 75 ms.
        g_now = start + static_cast<uint32_t>(std::ceil(8 * s.quarterFrameLength));
        SyncTimerProc(0, 0);
        plat::midi::WaitLoopbackIdle(1);
        auto got = out.Take();
        ASSERT_EQ(got.size(), 8u) << c.format;
        EXPECT_EQ(got[6] >> 8, c.piece6);
        EXPECT_EQ(got[7] >> 8, c.piece7);
        EXPECT_EQ(s.outputTime.hours, c.to.hours);
        EXPECT_EQ(s.outputTime.minutes, c.to.minutes);
        EXPECT_EQ(s.outputTime.seconds, c.to.seconds);
        EXPECT_EQ(s.outputTime.frames, c.to.frames);
    }
    out.Close();
}

TEST_F(MidiSyncTest, ReceivedTimeCodeIsTakenAfterEightPiecesInOrder) {
    // The start time of 1e9 ms is far beyond the codes used here, so no units are started along
    // the way.
    SetMidiSyncParams(MSYNC_FOLLOW_MTC, 44100, 120.0, 4, 1e9, 0, 0);
    auto code = Pieces(0, 1, 2, 10, 2);
    Receive({code[0], code[1], code[2], code[4]});  // piece 3 missing
    EXPECT_EQ(GetMidiSyncState().pieceCounter, 0);
    // The gap has thrown away the pieces before it, so the rest of the code cannot complete one;
    // collecting begins again at piece 0.
    Receive({code[5], code[6], code[7]});
    EXPECT_TRUE(Posts(WM_MTC_TIME_CODE).empty());
    Receive(code);
    auto posts = Posts(WM_MTC_TIME_CODE);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].w, 4u);
    auto* e = reinterpret_cast<MtcTimeEntry*>(posts[0].l);
    EXPECT_EQ(e->size, 32u);
    EXPECT_EQ(e->flags & 1, 1u);
    // One byte each for hours, minutes, seconds and frames: 0, 1, 2 and 10 + 2 = 12.
    EXPECT_EQ(e->packed, 0x0001020Cu);  // two frames on: the code is complete two frames after it began
    EXPECT_DOUBLE_EQ(e->time, 62000.0 + 12 * 40.0);
    EXPECT_DOUBLE_EQ(GetMidiSyncState().receivedMtcTime, 62480.0);
    // A ring entry still in use is skipped.
    GetMidiSyncState().ring[1].flags = 1;
    Receive(Pieces(0, 1, 2, 12, 2));
    auto* e2 = reinterpret_cast<MtcTimeEntry*>(Posts(WM_MTC_TIME_CODE).back().l);
    EXPECT_EQ(e2, &GetMidiSyncState().ring[2]);

    // With an offset of 23 hours a code just after midnight counts as the next day.
    SetMidiSyncParams(MSYNC_FOLLOW_MTC, 44100, 120.0, 4, 1e9, 0, 23 * 3600000);
    // Frame 23 plus the two frames of delay is 25, which carries into the next second: 0:00:01:00,
    // or 1000 ms, plus one day of 86400000 ms.
    Receive(Pieces(0, 0, 0, 23, 2));
    auto* e3 = reinterpret_cast<MtcTimeEntry*>(Posts(WM_MTC_TIME_CODE).back().l);
    EXPECT_EQ(e3->packed, 0x00000100u);
    EXPECT_DOUBLE_EQ(e3->time, 86400000.0 + 1000.0);
}

TEST_F(MidiSyncTest, ReceivedTimeCodeStartsThePreloadedUnits) {
    struct Case {
        uint32_t syncFlags, modeFlags;
        bool outputs, inputs;
    } cases[] = {
        {0, 0, true, true},
        {SYNCFLAG_INHIBIT_START, 0, false, false},
        {0, SYNCMODE_PLAY_START_PENDING, false, true},
        {0, SYNCMODE_RECORD_START_PENDING, true, false},
    };
    for (const Case& c : cases) {
        ResetMidiSyncState();
        restarted_.clear();
        inputsStarted_.clear();
        asioPlay_ = asioRecord_ = 0;
        // Outputs 0 and 2 and input 5 are preloaded; the units at 0 must be left alone.
        InstallUnits({512, 0, 512}, {0, 0, 0, 0, 0, 512});
        GetMidiLayerServices().SyncFlags = c.syncFlags;
        GetMidiLayerServices().SyncModeFlags = c.modeFlags;
        // Through the input layer: device 0 is the sync input.
        ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_SYNC, nullptr), 0);
        ASSERT_EQ(StartMidiInDevice(0, 0, 0x1), 0);
        SetMidiSyncParams(MSYNC_FOLLOW_MTC, 44100, 120.0, 4, 62000, 0, 0);
        for (uint32_t m : Pieces(0, 1, 2, 10, 2)) Send(m);
        // The complete code already stands at 62480 ms, past the start time of 62000, but the
        // units wait for the next quarter frame.
        EXPECT_TRUE(restarted_.empty());
        Send(Pieces(0, 1, 2, 12, 2)[0]);
        EXPECT_EQ(restarted_ == (std::vector<int32_t>{0, 2}), c.outputs);
        EXPECT_EQ(asioPlay_, c.outputs ? 1 : 0);
        EXPECT_EQ(inputsStarted_ == (std::vector<int32_t>{5}), c.inputs);
        EXPECT_EQ(asioRecord_, c.inputs ? 1 : 0);
        EXPECT_EQ((GetMidiSyncState().flags & MSYNC_RUNNING) != 0, c.outputs);
        EXPECT_EQ((GetMidiSyncState().flags & MSYNC_INPUTS_STARTED) != 0, c.inputs);
        // Closed within the loop, so that the next case can open the device afresh.
        CloseMidiInDevice(0, MIDIIN_SYNC);
    }
}

TEST_F(MidiSyncTest, ChasePostsSpeedsAndAStallPostsSyncLostOnce) {
    InstallUnits({512}, {});
    SetMidiSyncParams(MSYNC_FOLLOW_MTC, 48000, 120.0, 4, 62000, 200, 0);
    EXPECT_TRUE(GetMidiSyncState().flags & MSYNC_CHASE);
    g_now = 1000;
    Receive(Pieces(0, 1, 2, 10, 2));
    // The full code gave 62480 ms, and this one further piece adds a quarter frame of 10 ms.
    Receive({Pieces(0, 1, 2, 12, 2)[0]});  // received time 62490 ms: the units start
    ASSERT_TRUE(GetMidiSyncState().flags & MSYNC_RUNNING);
    ClearPosts();
    g_now = 1100;
    // 4800 samples at 48000 Hz are 100 ms after the start at 62000. The external time runs on with
    // the clock since the last piece: 62490 + 100.
    SyncOutputBlockDone(0, 4800, 4800);  // own 62100 ms, external 62590 ms: behind, faster
    auto posts = Posts(MM_MIM_DATA);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].w, 0u);
    // The message carries the address of the speed in the state, not a copy, so whoever reads it
    // later sees the value of that moment.
    EXPECT_EQ(posts[0].l, reinterpret_cast<intptr_t>(&GetMidiSyncState().speed));
    double fast = GetMidiSyncState().speed;
    EXPECT_GT(fast, 1.0);
    EXPECT_LE(fast, 2.0);

    // The time code stands still: after more than 400 ms, one "sync lost".
    for (uint32_t t : {1200u, 1300u, 1750u, 1800u, 2500u}) {
        g_now = t;
        SyncOutputBlockDone(0, static_cast<int32_t>(4800 + (t - 1100) * 48), 4800);
    }
    EXPECT_EQ(Posts(WM_SYNC_LOST).size(), 1u);
    EXPECT_FALSE(GetMidiSyncState().flags & MSYNC_RUNNING);
    EXPECT_EQ(GetMidiSyncState().speed, 1.0);
}

TEST_F(MidiSyncTest, ClockChaseActsOnlyBetweenHalfAndTwiceTheExternalTime) {
    SetMidiSyncParams(MSYNC_FOLLOW_CLOCK, 48000, 120.0, 4, -1, 100, 0);
    struct Case {
        double ownMs;
        bool posted;
    } cases[] = {{400, false}, {500, false}, {600, true}, {1000, true}, {1900, true}, {2000, false}, {2500, false}};
    for (const Case& c : cases) {
        MidiSyncState& s = GetMidiSyncState();
        // The state is filled in by hand for each case, so that neither the integral nor the last
        // position of one case affects the next. With the anchor at the present time, the clocks
        // alone make up the external time.
        s.clockCount = 48;  // 48 ticks of 20.833 ms: one second
        s.timeAnchor = g_now;
        s.blockTime = 0;
        s.lastPosition = 0;
        s.speed = 1.0;
        s.integral = 0;
        ClearPosts();
        SyncOutputBlockDone(0, static_cast<int32_t>(c.ownMs * 48), 1024);
        EXPECT_EQ(!Posts(MM_MIM_DATA).empty(), c.posted) << c.ownMs;
        if (c.posted) {
            double error = 1000.0 - c.ownMs;
            // A proportional and an integral part, both scaled by the gain of 100. At 600 ms the
            // error is 400, giving 1 + 0.08 + 0.002 = 1.082.
            EXPECT_NEAR(s.speed, 1.0 + error * 100 * 2e-6 + error * 100 * 5e-8, 1e-9);
        }
    }
}

TEST_F(MidiSyncTest, ReceivedClockCountsToTheStartAndStartResets) {
    InstallUnits({512}, {});
    // The start is given in clocks here and its fraction is dropped: 3.7 becomes 3, so the third
    // clock starts the unit.
    SetMidiSyncParams(MSYNC_FOLLOW_CLOCK, 44100, 120.0, 4, 3.7, 0, 0);
    EXPECT_EQ(GetMidiSyncState().clockStartCount, 3);
    Receive({0xF8, 0xF8});
    EXPECT_TRUE(restarted_.empty());
    Receive({0xF8});
    EXPECT_EQ(restarted_, (std::vector<int32_t>{0}));
    EXPECT_EQ(GetMidiSyncState().clockCount, 0);  // the clock form counts anew from the start
    EXPECT_EQ(Posts(MM_MIM_DATA).size(), 2u + 3u);  // gain and speed from the params, then three clocks
    ClearPosts();
    Receive({0xFA});
    // A received Start cancels the waiting clock count, and the posts show a speed message ahead
    // of the 0xFA itself.
    EXPECT_EQ(GetMidiSyncState().clockStartCount, -1);
    auto posts = Posts(MM_MIM_DATA);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].w, 0u);
    EXPECT_EQ(posts[1].w, 0xFAu);
    // The status is in the low byte: 0xF2 is a song position with data bytes 0x01 and 0x20, and
    // 0xFC is Stop, whose post must come last.
    Receive({0x2001F2, 0xFC});
    EXPECT_EQ(Posts(MM_MIM_DATA).back().w, 0xFCu);
}

TEST_F(MidiSyncTest, ParamsSetGainFormatAndDriverCorrection) {
    // A tempo of 0 falls back to 120, and a gain above 0 switches the chase on and is posted with
    // code 2.
    SetMidiSyncParams(MSYNC_SEND_MTC, 48000, 0.0, 6, 1000, 150, 0);
    MidiSyncState& s = GetMidiSyncState();
    EXPECT_EQ(s.tempo, 120.0);
    EXPECT_TRUE(s.flags & MSYNC_CHASE);
    EXPECT_TRUE(s.flags & MSYNC_2997_NONDROP);
    EXPECT_EQ(s.rateBits, 6);
    EXPECT_EQ(s.chaseGain, 150.0);
    EXPECT_EQ(Posts(MM_MIM_DATA).back().w, 2u);
    EXPECT_EQ(Posts(MM_MIM_DATA).back().l, 150);
    SetMidiSyncParams(MSYNC_SEND_MTC, 48000, 100.0, 4, 1000, -1, 0);  // a negative gain changes nothing
    EXPECT_TRUE(s.flags & MSYNC_CHASE);
    EXPECT_FALSE(s.flags & MSYNC_2997_NONDROP);
    GetSyncUnitHooks().driverBufferMs = [] { return 256.0 / 48000.0 * 1000.0; };
    SetMidiSyncParams(MSYNC_SEND_MTC, 48000, 100.0, 4, 1000, 0, 0);
    // One driver buffer of 256 samples at 48000 Hz lasts 5.3333 ms, which is taken off the start
    // offset. The gain of 0 in the same call ends the chase and leaves the stored gain at 100.
    EXPECT_NEAR(s.startOffset, 1000 - 5.3333, 1e-3);
    EXPECT_FALSE(s.flags & MSYNC_CHASE);
    EXPECT_EQ(s.chaseGain, 100.0);
    EXPECT_EQ(SetSyncPositionSource(0), 0);
    EXPECT_TRUE(s.flags & MSYNC_ADD_BLOCK_LENGTHS);
    SetSyncRecording(1);
    EXPECT_TRUE(s.flags & MSYNC_RECORDING);
}

TEST_F(MidiSyncTest, DriverTimeCodeIsTakenWhenItRunsWithTheSystemClock) {
    SetMidiSyncParams(MSYNC_FOLLOW_MTC, 48000, 120.0, 4, 1e9, 0, 0);
    double tc = 5000, sys = 20000;
    AsioTimeCodeIn(tc, 0, 1, sys);  // first reading: history start only
    int posted = 0;
    for (int i = 1; i <= 6; ++i) {
        tc += 100;
        sys += 100;
        AsioTimeCodeIn(tc, 0, static_cast<uint32_t>(i), sys);
        // Keeps the first step at which a post appears; Posts does not empty the list, so later
        // steps would also find it.
        if (!Posts(WM_MTC_TIME_CODE).empty() && posted == 0) posted = i;
    }
    EXPECT_EQ(posted, 5);  // five steps agree (APP_PrerollTime 5)
    EXPECT_DOUBLE_EQ(GetMidiSyncState().receivedMtcTime, tc);
    size_t n = Posts(WM_MTC_TIME_CODE).size();
    // The time code moved 130 ms while the system clock moved 100, so the reading is not posted.
    AsioTimeCodeIn(tc + 130, 0, 9, sys + 100);  // drifts by 30 ms: ignored
    EXPECT_EQ(Posts(WM_MTC_TIME_CODE).size(), n);
}

TEST_F(MidiSyncTest, ResetSyncInputPostsSyncLost) {
    // Set by hand to stand for a running sync, so the checks below can show that the reset undoes
    // both the flag and the speed.
    GetMidiSyncState().flags |= MSYNC_INPUTS_STARTED;
    GetMidiSyncState().speed = 1.5;
    ResetSyncInput();
    EXPECT_EQ(Posts(WM_SYNC_LOST).size(), 1u);
    EXPECT_EQ(GetMidiSyncState().speed, 1.0);
    EXPECT_FALSE(GetMidiSyncState().flags & MSYNC_INPUTS_STARTED);
}

// The real timer thread, measured by the time stamps of the loopback input. The
// tolerance allows for a loaded machine; the counts are exact.
TEST_F(MidiSyncTest, SyncTimerKeepsClockAndTimeCodeRates) {
    // With the replaced clock standing still no clock or piece would fall due, and the wait below
    // would run out.
    plat::os::SetTickSource(nullptr);
    struct Case {
        uint32_t mode;
        size_t count;
        // The interval is measured over count - 1 gaps: 24 clock gaps take 500 ms and 32 quarter
        // frame gaps take 320 ms.
        double interval;
    } cases[] = {{MSYNC_SEND_CLOCK, 25, 60000.0 / (120 * 24)}, {MSYNC_SEND_MTC, 33, 10.0}};
    for (const Case& c : cases) {
        Listener out;
        out.want = c.count;
        out.Open(1);
        GetMidiLayerServices().ClockOutputDevice = 1;
        GetMidiLayerServices().MtcOutputDevice = 1;
        ASSERT_EQ(OpenSyncOutput(1, 0), 0);
        SetMidiSyncParams(c.mode, 44100, 120.0, 4, 0, -1, 0);
        ASSERT_EQ(StartSyncTimer(0, 4), 1);
        EXPECT_EQ(StartSyncTimer(0, 4), 1);  // one timer at most
        OnSyncOutputUnitStart(true);
        ASSERT_TRUE(out.reached.Wait(20000));
        // The timer stops before the flag is cleared and the port is drained, so nothing new is
        // sent while the output closes.
        StopSyncTimer();
        GetMidiSyncState().flags &= ~MSYNC_RUNNING;
        plat::midi::WaitLoopbackIdle(1);
        CloseSyncOutput(1, 0);
        std::vector<uint32_t> times;
        {
            // The input callback adds to times, so the copy is made under the listener's lock.
            std::lock_guard<std::mutex> g(out.m);
            times = out.times;
        }
        // Further messages may arrive before the timer stops, so more than count is allowed and
        // the mean uses the first count of them.
        ASSERT_GE(times.size(), c.count);
        // The first clock goes out at the start; the first quarter frame one piece later.
        double first = times[0], last = times[c.count - 1];
        double mean = (last - first) / static_cast<double>(c.count - 1);
        EXPECT_NEAR(mean, c.interval, 3.0) << c.mode;
        out.Close();
    }
}
