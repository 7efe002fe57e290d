// MIDI ports: loopback delivery of short messages and SysEx into input buffers,
// buffer hand-back on reset, the periodic timer, and the ALSA sequencer where a
// sequencer is available.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/midi/Midi.h"
#include "platform/midi/MidiTimer.h"
#include "platform/os/threads/Sync.h"

using namespace plat::midi;

namespace {

// Record of what an input delivered, filled by CaptureProc under m. An instance belongs to the
// test that opens the input and has to outlive that input, because the port only holds its address
// as the callback's instance value.
struct Capture {
    std::mutex m;
    std::vector<uint32_t> msgs;          // callback message kinds
    std::vector<uint32_t> shorts;        // short messages
    std::vector<uint32_t> times;         // their stamps
    std::vector<std::vector<uint8_t>> longs;  // SysEx buffers as handed back
    std::vector<MidiHeader*> headers;
    plat::os::Event got{true, false};
    // Zero, the default, means CaptureProc never signals got, and the test has to wait in some
    // other way.
    size_t want = 0;
};

// The meaning of p1 depends on the message kind: the packed short message for kMimData, a
// MidiHeader pointer for the two SysEx kinds. Open and close messages leave a trace only in msgs.
void CaptureProc(MidiIn*, uint32_t msg, uintptr_t instance, uintptr_t p1, uintptr_t p2) {
    auto* c = reinterpret_cast<Capture*>(instance);
    std::lock_guard<std::mutex> g(c->m);
    c->msgs.push_back(msg);
    if (msg == kMimData) {
        c->shorts.push_back(static_cast<uint32_t>(p1));
        c->times.push_back(static_cast<uint32_t>(p2));
        if (c->want && c->shorts.size() >= c->want) c->got.Set();
    } else if (msg == kMimLongData || msg == kMimLongError) {
        auto* h = reinterpret_cast<MidiHeader*>(p1);
        // The bytes are copied because a header can be queued again later, which would overwrite
        // its data. A buffer handed back unfilled has bytesRecorded 0 and gives an empty entry.
        c->longs.emplace_back(h->data, h->data + h->bytesRecorded);
        c->headers.push_back(h);
    }
}

// Sets up two loopback ports for each test, so output n feeds input n, and takes them away
// afterwards so that the next test starts without them.
class LoopbackPorts : public ::testing::Test {
protected:
    void SetUp() override { ConfigurePorts(2, false); }
    void TearDown() override { ConfigurePorts(0, false); }
};

}  // namespace

TEST_F(LoopbackPorts, ListsAndOpenRules) {
    EXPECT_EQ(InDeviceCount(), 2u);
    EXPECT_EQ(OutDeviceCount(), 2u);
    EXPECT_EQ(InDeviceName(1), "Loopback 2");
    EXPECT_EQ(InDeviceName(7), "");
    Capture c;
    MidiIn* in = nullptr;
    MidiIn* second = nullptr;
    EXPECT_EQ(OpenIn(&in, 5, CaptureProc, reinterpret_cast<uintptr_t>(&c)), kMidiBadDeviceId);
    ASSERT_EQ(OpenIn(&in, 0, CaptureProc, reinterpret_cast<uintptr_t>(&c)), kMidiOk);
    // The failed open leaves nothing to close. An input and an output on the same device do not
    // exclude each other, as the OpenOut below shows.
    EXPECT_EQ(OpenIn(&second, 0, CaptureProc, reinterpret_cast<uintptr_t>(&c)), kMidiAllocated);
    MidiOut* out = nullptr;
    MidiOut* out2 = nullptr;
    ASSERT_EQ(OpenOut(&out, 0), kMidiOk);
    EXPECT_EQ(OpenOut(&out2, 0), kMidiAllocated);
    EXPECT_EQ(SendShort(out, 0x45), kMidiInvalidParam);  // a data byte is no message
    EXPECT_EQ(CloseOut(out), kMidiOk);
    EXPECT_EQ(CloseIn(in), kMidiOk);
    // All three OpenIn calls passed the same Capture, so a count of two also proves that the
    // refused opens made no callback.
    ASSERT_EQ(c.msgs.size(), 2u);
    EXPECT_EQ(c.msgs.front(), kMimOpen);
    EXPECT_EQ(c.msgs.back(), kMimClose);
}

TEST_F(LoopbackPorts, ShortMessagesArriveInOrderOnlyWhileStarted) {
    Capture c;
    MidiIn* in = nullptr;
    MidiOut* out = nullptr;
    ASSERT_EQ(OpenIn(&in, 1, CaptureProc, reinterpret_cast<uintptr_t>(&c)), kMidiOk);
    ASSERT_EQ(OpenOut(&out, 1), kMidiOk);
    SendShort(out, 0x403C90);  // before the start: held back
    WaitLoopbackIdle(1);
    EXPECT_TRUE(c.shorts.empty());
    StartIn(in);
    // The status byte sits lowest and the data bytes follow upwards: 0x643C90 is 90 3C 64, a note
    // on. The list covers messages of one, two and three bytes, and 0xF2 with its two data bytes.
    const uint32_t sent[] = {0x643C90, 0x00C5, 0xF8, 0x2001F2, 0x0007B3};
    for (uint32_t m : sent) SendShort(out, m);
    WaitLoopbackIdle(1);
    // Five, not six: the message sent before StartIn was dropped and not saved up for the start.
    ASSERT_EQ(c.shorts.size(), 5u);
    EXPECT_EQ(c.shorts[0], 0x643C90u);
    EXPECT_EQ(c.shorts[1], 0x00C5u);  // program change: one data byte
    EXPECT_EQ(c.shorts[2], 0xF8u);
    EXPECT_EQ(c.shorts[3], 0x2001F2u);
    EXPECT_EQ(c.shorts[4], 0x0007B3u);
    // Neighbouring messages may carry equal stamps, so only a step backwards fails.
    for (size_t i = 1; i < c.times.size(); ++i) EXPECT_GE(c.times[i], c.times[i - 1]);
    CloseOut(out);
    EXPECT_EQ(CloseIn(in), kMidiOk);
}

// As on a cable, a message reaches the input that listened when it was sent: one sent
// while the link had no input, or before its input was closed, does not reach an input
// opened while it still waited for its turn. The delivery thread is held in another
// input's callback meanwhile, so the messages do wait.
TEST_F(LoopbackPorts, AMessageSentWhileNoInputListenedReachesNoInputOpenedLater) {
    struct Holder {
        plat::os::Event inCallback{true, false}, release{true, false};
        static void Proc(MidiIn*, uint32_t msg, uintptr_t instance, uintptr_t, uintptr_t) {
            auto* hd = reinterpret_cast<Holder*>(instance);
            // Only data messages block. Waiting on the open message as well would stall before
            // anything sets release.
            if (msg != kMimData) return;
            hd->inCallback.Set();
            hd->release.Wait();
        }
    } holder;
    MidiIn* held = nullptr;
    MidiOut* toHeld = nullptr;
    MidiOut* out = nullptr;
    ASSERT_EQ(OpenIn(&held, 1, Holder::Proc, reinterpret_cast<uintptr_t>(&holder)), kMidiOk);
    StartIn(held);
    ASSERT_EQ(OpenOut(&toHeld, 1), kMidiOk);
    ASSERT_EQ(OpenOut(&out, 0), kMidiOk);
    const struct Case {
        const char* name;
        bool listenedBefore;  // an input was open on the link when the message was sent
    } cases[] = {{"no input", false}, {"an input closed after the send", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Capture before;
        MidiIn* earlier = nullptr;
        if (k.listenedBefore) {
            ASSERT_EQ(OpenIn(&earlier, 0, CaptureProc, reinterpret_cast<uintptr_t>(&before)), kMidiOk);
            StartIn(earlier);
        }
        // Both events are still set from the previous case. Without these resets the callback
        // would run straight through and the second message would not have to wait.
        holder.inCallback.Reset();
        holder.release.Reset();
        SendShort(toHeld, 0x403C90);
        // Once this returns, the delivery thread is known to be inside Holder::Proc, so whatever
        // is sent next stays queued until release is set.
        ASSERT_TRUE(holder.inCallback.Wait(10000));
        SendShort(out, 0x7F4090);  // waits behind the held delivery
        if (earlier) EXPECT_EQ(CloseIn(earlier), kMidiOk);
        Capture c;
        MidiIn* in = nullptr;
        ASSERT_EQ(OpenIn(&in, 0, CaptureProc, reinterpret_cast<uintptr_t>(&c)), kMidiOk);
        StartIn(in);
        // Released only after the new input is open and started, so the waiting message meets a
        // listening input and must still be withheld from it.
        holder.release.Set();
        WaitLoopbackIdle(0);
        // What is sent now arrives.
        SendShort(out, 0x504290);
        WaitLoopbackIdle(0);
        {
            std::lock_guard<std::mutex> g(c.m);
            EXPECT_EQ(c.shorts, std::vector<uint32_t>{0x504290u});
        }
        std::lock_guard<std::mutex> g(before.m);
        EXPECT_TRUE(before.shorts.empty());
        EXPECT_EQ(CloseIn(in), kMidiOk);
    }
    CloseOut(out);
    CloseOut(toHeld);
    EXPECT_EQ(CloseIn(held), kMidiOk);
}

TEST_F(LoopbackPorts, SysExFillsBuffersInOrderAndResetHandsThemBack) {
    Capture c;
    MidiIn* in = nullptr;
    MidiOut* out = nullptr;
    ASSERT_EQ(OpenIn(&in, 0, CaptureProc, reinterpret_cast<uintptr_t>(&c)), kMidiOk);
    ASSERT_EQ(OpenOut(&out, 0), kMidiOk);
    std::vector<uint8_t> bufs[4];
    MidiHeader h[4];
    for (int i = 0; i < 4; ++i) {
        bufs[i].resize(1024);
        h[i].data = bufs[i].data();
        h[i].bufferLength = 1024;
        EXPECT_EQ(AddInBuffer(in, &h[i]), kMidiUnprepared);
        ASSERT_EQ(PrepareInHeader(in, &h[i]), kMidiOk);
    }
    // The fourth header is prepared but kept back, for the broken SysEx further down.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(AddInBuffer(in, &h[i]), kMidiOk);
    EXPECT_EQ(AddInBuffer(in, &h[0]), kMidiStillPlaying);
    StartIn(in);

    std::vector<uint8_t> sysex(3000);
    sysex[0] = 0xF0;
    // The mask keeps the payload below 0x80. A larger value would count as a status byte and break
    // the SysEx off.
    for (size_t i = 1; i + 1 < sysex.size(); ++i) sysex[i] = static_cast<uint8_t>(i & 0x7F);
    sysex.back() = 0xF7;
    ASSERT_EQ(SendLong(out, sysex.data(), static_cast<uint32_t>(sysex.size())), kMidiOk);
    WaitLoopbackIdle(0);
    ASSERT_EQ(c.longs.size(), 3u);
    EXPECT_EQ(c.longs[0].size(), 1024u);
    EXPECT_EQ(c.longs[1].size(), 1024u);
    // 3000 - 2 * 1024 = 952: the closing 0xF7 hands the last buffer back before it is full.
    EXPECT_EQ(c.longs[2].size(), 952u);
    std::vector<uint8_t> joined;
    for (auto& part : c.longs) joined.insert(joined.end(), part.begin(), part.end());
    EXPECT_EQ(joined, sysex);
    EXPECT_EQ(c.headers[0], &h[0]);
    EXPECT_TRUE(h[0].flags & kHeaderDone);
    EXPECT_FALSE(h[0].flags & kHeaderInQueue);

    // A SysEx broken off by a status byte hands its buffer back as an error.
    ASSERT_EQ(AddInBuffer(in, &h[3]), kMidiOk);
    // 0x90 ends the SysEx after three bytes and starts a note on, which arrives as 0x403C90. The
    // error therefore comes just before the data message.
    const uint8_t broken[] = {0xF0, 0x7E, 0x01, 0x90, 0x3C, 0x40};
    SendLong(out, broken, sizeof broken);
    WaitLoopbackIdle(0);
    EXPECT_EQ(c.msgs.back(), kMimData);
    EXPECT_EQ(c.shorts.back(), 0x403C90u);
    EXPECT_EQ(c.msgs[c.msgs.size() - 2], kMimLongError);

    // Queued buffers block the close until a reset hands them back.
    ASSERT_EQ(AddInBuffer(in, &h[0]), kMidiOk);
    EXPECT_EQ(UnprepareInHeader(in, &h[0]), kMidiStillPlaying);
    EXPECT_EQ(CloseIn(in), kMidiStillPlaying);
    size_t before = c.longs.size();
    ResetIn(in);
    // Checked without a wait, so ResetIn must have made the callback by the time it returns.
    EXPECT_EQ(c.longs.size(), before + 1);
    EXPECT_EQ(c.longs.back().size(), 0u);
    EXPECT_EQ(UnprepareInHeader(in, &h[0]), kMidiOk);
    CloseOut(out);
    EXPECT_EQ(CloseIn(in), kMidiOk);
}

namespace {
// State shared between a test and its timer callback. The fields are atomic because the callback
// runs while the test thread reads them; target is set before the start and not changed.
struct TimerCount {
    std::atomic<int> calls{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> lateCall{false};
    plat::os::Event reached{true, false};
    int target = 5;
};
void CountingTimer(uint32_t, uintptr_t user) {
    auto* t = reinterpret_cast<TimerCount*>(user);
    if (t->stopped) t->lateCall = true;
    if (++t->calls >= t->target) t->reached.Set();
}
}  // namespace

TEST(MidiTimer, PeriodicCallsEndWithStop) {
    TimerCaps caps{};
    ASSERT_EQ(GetTimerCaps(&caps), 0);
    EXPECT_GE(caps.periodMin, 1u);
    // A period of zero is refused, and id 0 stands for failure.
    EXPECT_EQ(StartPeriodicTimer(0, CountingTimer, 0), 0u);

    TimerCount a, b;
    uint32_t ida = StartPeriodicTimer(2, CountingTimer, reinterpret_cast<uintptr_t>(&a));
    ASSERT_NE(ida, 0u);
    ASSERT_TRUE(a.reached.Wait(10000));
    ASSERT_TRUE(StopPeriodicTimer(ida));
    // Set only after StopPeriodicTimer has returned, so a call that was finishing during the stop
    // does not count as late, while a later one does.
    a.stopped = true;
    int callsAtStop = a.calls;
    EXPECT_FALSE(StopPeriodicTimer(ida));  // unknown now

    // A second timer runs its own count while the first stays silent.
    uint32_t idb = StartPeriodicTimer(1, CountingTimer, reinterpret_cast<uintptr_t>(&b));
    ASSERT_NE(idb, 0u);
    EXPECT_NE(idb, ida);
    // Waiting for five calls of b also gives the stopped timer time to show a stray call.
    ASSERT_TRUE(b.reached.Wait(10000));
    EXPECT_TRUE(StopPeriodicTimer(idb));
    EXPECT_FALSE(a.lateCall);
    EXPECT_EQ(a.calls, callsAtStop);
}

// Does not use the fixture, so it has to put the port configuration back itself, also before the
// skip, which leaves the function.
TEST(MidiAlsa, ThroughPortLoopsBackWhenASequencerExists) {
    ConfigurePorts(0, true);
    int32_t inDev = -1, outDev = -1;
    for (uint32_t i = 0; i < InDeviceCount(); ++i)
        if (InDeviceName(i).find("Through") != std::string::npos) inDev = static_cast<int32_t>(i);
    for (uint32_t i = 0; i < OutDeviceCount(); ++i)
        if (OutDeviceName(i).find("Through") != std::string::npos) outDev = static_cast<int32_t>(i);
    if (inDev < 0 || outDev < 0) {
        ConfigurePorts(0, false);
        GTEST_SKIP() << "no usable ALSA sequencer with a through port";
    }
    Capture c;
    // Set before the input opens, so the callback sees it from the first message on.
    c.want = 2;
    MidiIn* in = nullptr;
    MidiOut* out = nullptr;
    ASSERT_EQ(OpenIn(&in, static_cast<uint32_t>(inDev), CaptureProc, reinterpret_cast<uintptr_t>(&c)), kMidiOk);
    ASSERT_EQ(OpenOut(&out, static_cast<uint32_t>(outDev)), kMidiOk);
    StartIn(in);
    SendShort(out, 0x643C90);
    SendShort(out, 0x003C80);
    // Delivery passes through the sequencer here, so the test waits for the second short message
    // instead of for an idle loopback.
    EXPECT_TRUE(c.got.Wait(5000));
    CloseOut(out);
    StopIn(in);
    CloseIn(in);
    ConfigurePorts(0, false);
    // Stops the test before the index below could read past the end if the wait timed out.
    ASSERT_GE(c.shorts.size(), 2u);
    EXPECT_EQ(c.shorts[0], 0x643C90u);
}
