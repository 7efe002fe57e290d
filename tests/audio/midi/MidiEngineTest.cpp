// The MIDI output engine on a test clock: loopback outputs, with what arrives on
// the matching loopback inputs recorded together with the clock's time.
#include <chrono>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/midi/MidiOutLibrary.h"
#include "platform/midi/Midi.h"

namespace midiengine_test {

namespace pm = plat::midi;

std::atomic<int64_t> g_now{0};

struct Arrival {
    uint32_t message;
    int64_t at;  // test-clock µs when it arrived
};

// Records short messages and SysEx bytes that arrive on a loopback input.
struct Recorder {
    pm::MidiIn* in = nullptr;
    std::mutex m;
    std::vector<Arrival> shorts;
    std::vector<uint8_t> sysEx;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(4 * 256);
    pm::MidiHeader headers[4]{};

    static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
        auto* r = reinterpret_cast<Recorder*>(inst);
        std::lock_guard<std::mutex> g(r->m);
        if (msg == pm::kMimData) r->shorts.push_back({static_cast<uint32_t>(p1), g_now.load()});
        if (msg == pm::kMimLongData) {
            auto* h = reinterpret_cast<pm::MidiHeader*>(p1);
            r->sysEx.insert(r->sysEx.end(), h->data, h->data + h->bytesRecorded);
        }
    }
    void Open(uint32_t device) {
        ASSERT_EQ(pm::OpenIn(&in, device, Proc, reinterpret_cast<uintptr_t>(this)), 0);
        for (int i = 0; i < 4; ++i) {
            headers[i].data = buffer.data() + 256 * i;
            headers[i].bufferLength = 256;
            pm::PrepareInHeader(in, &headers[i]);
            pm::AddInBuffer(in, &headers[i]);
        }
        pm::StartIn(in);
    }
    void Close() {
        if (!in) return;
        pm::ResetIn(in);
        for (auto& h : headers) pm::UnprepareInHeader(in, &h);
        pm::CloseIn(in);
        in = nullptr;
    }
    std::vector<Arrival> Shorts() {
        std::lock_guard<std::mutex> g(m);
        return shorts;
    }
};

MidiEngineEvent At(int64_t ms, uint32_t message) {
    MidiEngineEvent e{};
    e.seconds = static_cast<uint16_t>(ms / 1000);
    e.milliseconds = static_cast<uint16_t>(ms % 1000);
    e.message = message;
    return e;
}

class MidiEngine : public ::testing::Test {
protected:
    void SetUp() override {
        pm::ConfigurePorts(2, false);
        g_now = 1000000;
        SetMidiEngineClock([] { return g_now.load(); });
        rec0.Open(0);
        rec1.Open(1);
    }
    void TearDown() override {
        CloseAllMidiEngineDevices();
        rec0.Close();
        rec1.Close();
        UseSystemMidiEngineClock();
        pm::ConfigurePorts(0, false);
    }
    // Moves the test clock to engine time `t` µs in steps of `step`, running the
    // scheduler at each step and letting the loopbacks deliver before the next.
    void RunTo(int64_t t, int64_t step = 1000) {
        RunMidiEngineScheduler();
        pm::WaitLoopbackIdle(0);
        pm::WaitLoopbackIdle(1);
        while (g_now < origin + t) {
            g_now = std::min<int64_t>(g_now + step, origin + t);
            RunMidiEngineScheduler();
            pm::WaitLoopbackIdle(0);
            pm::WaitLoopbackIdle(1);
        }
    }
    void StartClock() {
        MidiTimerBlock block;
        ASSERT_EQ(startMidiTimer(&block), 0);
        origin = g_now;
    }
    int64_t origin = 0;
    Recorder rec0, rec1;
};

TEST_F(MidiEngine, AFullJobLeavesInOrderAtItsTimes) {
    ASSERT_EQ(initMidiDevice(0, 0), 0);
    // 1024 notes two milliseconds apart, with three pairs sharing a time, handed over
    // out of order: the engine sends by time, equal times in the job's order.
    std::vector<MidiEngineEvent> job;
    for (int i = 0; i < kMidiJobMaxEvents; ++i) {
        const uint32_t msg = 0x90u | ((i % 128) << 8) | ((1 + i / 128) << 16);
        job.push_back(At(2 * (i - (i % 300 == 1 ? 1 : 0)), msg));
    }
    std::vector<MidiEngineEvent> shuffled;
    for (int i = 0; i < kMidiJobMaxEvents; i += 2) shuffled.push_back(job[i]);
    for (int i = 1; i < kMidiJobMaxEvents; i += 2) shuffled.push_back(job[i]);
    StartClock();
    ASSERT_EQ(startMidiJob(kMidiJobMaxEvents, 0, shuffled.data(), 0), kMidiJobMaxEvents);
    RunTo(2100 * 1000);
    auto got = rec0.Shorts();
    ASSERT_EQ(got.size(), job.size());
    // Expected order: by time; at equal time the even (earlier handed) one first.
    std::vector<size_t> order(job.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int ta = job[a].seconds * 1000 + job[a].milliseconds, tb = job[b].seconds * 1000 + job[b].milliseconds;
        if (ta != tb) return ta < tb;
        return (a % 2) < (b % 2);
    });
    for (size_t k = 0; k < order.size(); ++k) {
        const MidiEngineEvent& e = job[order[k]];
        SCOPED_TRACE(k);
        EXPECT_EQ(got[k].message, e.message);
        EXPECT_EQ(got[k].at - origin, (e.seconds * 1000 + e.milliseconds) * 1000);
    }
}

TEST_F(MidiEngine, SysExEventsSendTheirBlockById) {
    ASSERT_EQ(initMidiDevice(1, 0), 0);
    uint8_t a[] = {0xF0, 0x41, 0x10, 0x42, 0xF7};
    uint8_t b[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    SysExBlock blockB{nullptr, 0, 0x030201, sizeof b, b};
    SysExBlock blockA{&blockB, 0, 5, sizeof a, a};
    SysExList list{&blockA, 2, 0};
    MidiEngineEvent events[] = {At(10, 0xF0u | (0x030201u << 8)), At(20, 0x90 | (60 << 8) | (100 << 16)),
                                At(30, 0xF0u | (5u << 8)), At(40, 0xF0u | (9u << 8))};
    StartClock();
    // The event naming id 9, which the list lacks, is left out.
    EXPECT_EQ(startMidiJobEx(4, 0, events, 1, &list), 3);
    RunTo(50 * 1000);
    std::vector<uint8_t> want(b, b + sizeof b);
    want.insert(want.end(), a, a + sizeof a);
    std::lock_guard<std::mutex> g(rec1.m);
    EXPECT_EQ(rec1.sysEx, want);
    ASSERT_EQ(rec1.shorts.size(), 1u);
    EXPECT_EQ(rec1.shorts[0].at - origin, 20000);
}

TEST_F(MidiEngine, JobsTheQueuesCannotTakeAreRefused) {
    ASSERT_EQ(initMidiDevice(0, 0), 0);
    std::vector<MidiEngineEvent> job(kMidiJobMaxEvents + 1, At(500, 0x90 | (60 << 8) | (1 << 16)));
    StartClock();
    EXPECT_EQ(startMidiJob(0, 0, job.data(), 0), kMidiJobBadArguments);
    EXPECT_EQ(startMidiJob(kMidiJobMaxEvents + 1, 0, job.data(), 0), kMidiJobBadArguments);
    EXPECT_EQ(startMidiJob(1, 0, job.data(), 1), kMidiJobBadArguments);  // device 1 is not open
    for (int i = 0; i < kMidiQueueCapacity / kMidiJobMaxEvents; ++i)
        ASSERT_EQ(startMidiJob(kMidiJobMaxEvents, 0, job.data(), 0), kMidiJobMaxEvents);
    EXPECT_EQ(startMidiJob(1, 0, job.data(), 0), kMidiJobOverload);
    EXPECT_EQ(QueuedMidiEvents(0), kMidiQueueCapacity);
    RunTo(600 * 1000, 100 * 1000);
    EXPECT_EQ(rec0.Shorts().size(), static_cast<size_t>(kMidiQueueCapacity));
    EXPECT_EQ(startMidiJob(1, 0, job.data(), 0), 1);  // room again
}

TEST_F(MidiEngine, SynchronisationReportsDeviationAndLoss) {
    StartClock();
    struct Step {
        int64_t engineAt;  // µs of engine time when called
        int32_t audioMs;
        int32_t tolerance;
        int32_t result;
        int32_t deviation;
    };
    const Step steps[] = {
        {100000, 100, 5, 0, 0},          // first call takes the reference
        {1100000, 1100, 5, 0, 0},        // in step
        {2120000, 2100, 5, 2, 20000},    // 2 % ahead, inside the tolerance
        {3180000, 3100, 5, 6, 60000},    // 6 % ahead: the clock is set back by 60 ms
        {4180000, 4100, 5, 0, 0},        // in step again after the correction
        {4280000, 1000, 5, -1, 0},       // audio jumped back
        {4380000, 1100, 5, 0, 0},
        {4480000, 9000, 5, -1, 0},       // audio jumped forward
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.engineAt);
        g_now = origin + s.engineAt;
        int32_t dev = 12345;
        EXPECT_EQ(synchMidiEngine(s.audioMs, s.tolerance, &dev), s.result);
        EXPECT_EQ(dev, s.deviation);
    }
    resetMidiSynch();
    int32_t dev = 1;
    EXPECT_EQ(synchMidiEngine(50000, 5, &dev), 0);
}

TEST_F(MidiEngine, AfterStopNothingIsQueuedOrSent) {
    ASSERT_EQ(initMidiDevice(0, 0), 0);
    ASSERT_EQ(initMidiDevice(1, 2), 0);  // a control-surface user outlives stopMidi
    MidiEngineEvent job[] = {At(10, 0x90 | (60 << 8) | (90 << 16)), At(300, 0x80 | (60 << 8))};
    StartClock();
    ASSERT_EQ(startMidiJob(2, 0, job, 0), 2);
    ASSERT_EQ(startMidiJob(2, 0, job, 1), 2);
    RunTo(100 * 1000);
    EXPECT_EQ(stopMidi(), 0);
    EXPECT_EQ(QueuedMidiEvents(-1), 0);
    EXPECT_FALSE(MidiEngineClockRunning());
    EXPECT_FALSE(IsMidiEngineDeviceOpen(0));
    EXPECT_TRUE(IsMidiEngineDeviceOpen(1));
    RunTo(1000 * 1000, 50 * 1000);
    EXPECT_EQ(rec0.Shorts().size(), 1u);
    EXPECT_EQ(rec1.Shorts().size(), 1u);
}

TEST_F(MidiEngine, FlushSendsEverythingQueuedAtOnce) {
    ASSERT_EQ(initMidiDevice(0, 0), 0);
    MidiEngineEvent job[] = {At(900, 0x80 | (61 << 8)), At(800, 0x80 | (60 << 8))};
    StartClock();
    ASSERT_EQ(startMidiJob(2, 0, job, 0), 2);
    flushAllJobs();
    pm::WaitLoopbackIdle(0);
    auto got = rec0.Shorts();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, job[1].message);
    EXPECT_EQ(got[1].message, job[0].message);
    EXPECT_EQ(QueuedMidiEvents(0), 0);
}

TEST_F(MidiEngine, MetronomeClicksEveryBeatWithTheFirstBeatNoteOnEachBar) {
    ASSERT_EQ(initMidiDevice(1, 0), 0);
    // 120 BPM in 4/4 from a bar line: the block as the metronome settings make it.
    MetronomParams p{};
    p.device = 1;
    p.channel = 9;
    p.noteFirst = 37;
    p.noteOther = 42;
    p.velocityFirst = 127;
    p.velocityOther = 64;
    p.beatsPerBar = 4;
    p.noteLength = 50000;
    p.beatPeriod = 500000;
    p.clickOffset = 500000 - 1;
    ASSERT_EQ(setMetronomParam(&p), 0);
    StartClock();
    ASSERT_EQ(startMetronom(), 0);
    RunTo(4200 * 1000, 10000);
    auto got = rec1.Shorts();
    ASSERT_EQ(got.size(), 18u);  // nine clicks with their note-offs
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        const uint32_t note = k % 4 == 0 ? 37 : 42, velocity = k % 4 == 0 ? 127 : 64;
        EXPECT_EQ(got[2 * k].message, 0x99u | (note << 8) | (velocity << 16));
        EXPECT_EQ(got[2 * k].at - origin, k * 500000);
        EXPECT_EQ(got[2 * k + 1].message, 0x89u | (note << 8));
        EXPECT_EQ(got[2 * k + 1].at - origin, k * 500000 + 50000);
    }
    EXPECT_EQ(stopMetronom(), 0);
    RunTo(6000 * 1000, 100000);
    EXPECT_EQ(rec1.Shorts().size(), 18u);
}

TEST_F(MidiEngine, MetronomeOffsetPlacesTheBarInsideTheBeats) {
    ASSERT_EQ(initMidiDevice(0, 0), 0);
    // Started 1.25 beats into a 3/4 bar at 100 BPM: the next click is 0.75 beat away
    // and the bar begins 1.75 beats away.
    MetronomParams p{};
    p.device = 0;
    p.noteFirst = 1;
    p.noteOther = 2;
    p.velocityFirst = p.velocityOther = 100;
    p.beatsPerBar = 3;
    p.noteLength = 50000;
    p.beatPeriod = 600000;
    const int32_t rem = 750000;
    p.clickOffset = rem - 2 * p.beatPeriod - 1;
    ASSERT_EQ(setMetronomParam(&p), 0);
    StartClock();
    ASSERT_EQ(startMetronom(), 0);
    RunTo(3000 * 1000, 10000);
    std::vector<std::pair<int64_t, uint32_t>> ons;
    for (auto& a : rec0.Shorts())
        if ((a.message & 0xF0) == 0x90) ons.push_back({a.at - origin, (a.message >> 8) & 0x7F});
    const std::vector<std::pair<int64_t, uint32_t>> want = {
        {450000, 2}, {1050000, 1}, {1650000, 2}, {2250000, 2}, {2850000, 1}};
    EXPECT_EQ(ons, want);
}

}  // namespace midiengine_test

namespace midiengine_test {

// On the system clock the scheduler thread sends a job by itself, in order.
TEST(MidiEngineThread, TheSchedulerThreadSendsAJobInOrderOnTheSystemClock) {
    pm::ConfigurePorts(1, false);
    UseSystemMidiEngineClock();
    ASSERT_EQ(InitMidiEngine(0), 0);
    Recorder rec;
    rec.Open(0);
    ASSERT_EQ(initMidiDevice(0, 0), 0);
    std::vector<MidiEngineEvent> job;
    for (int i = 0; i < 20; ++i) job.push_back(At(i, 0x90u | (uint32_t(40 + i) << 8) | (100u << 16)));
    MidiTimerBlock block;
    ASSERT_EQ(startMidiTimer(&block), 0);
    ASSERT_EQ(startMidiJob(20, 0, job.data(), 0), 20);
    // The queue empties by itself: wait for it without a fixed sleep.
    while (QueuedMidiEvents(0) > 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
    pm::WaitLoopbackIdle(0);
    const auto got = rec.Shorts();
    ASSERT_EQ(got.size(), job.size());
    for (size_t i = 0; i < job.size(); ++i) EXPECT_EQ(got[i].message, job[i].message);
    CloseAllMidiEngineDevices();
    rec.Close();
    pm::ConfigurePorts(0, false);
}

}  // namespace midiengine_test
