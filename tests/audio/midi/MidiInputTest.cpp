// The MIDI input layer over loopback ports: users and opens, thru routes with
// transposition and channel copies, recording into event sets, SysEx parts, machine
// control copies and controller locks.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/MidiTestSupport.h"

using miditest::Listener;

namespace {

class MidiInputTest : public miditest::MidiBench {
protected:
    // Collects the events of the complete blocks of a set, in order.
    static std::vector<MidiInEvent> Events(MidiEventSet* set) {
        std::vector<MidiInEvent> out;
        for (EngineNode* n = set->blocks.head; n && n->next; n = n->next) {
            auto* b = FromNode<MidiEventBlock>(n);
            if (!(b->flags & MEB_COMPLETE)) continue;
            out.insert(out.end(), b->events, b->events + b->count);
        }
        return out;
    }
    static void MarkRead(MidiEventSet* set) {
        for (EngineNode* n = set->blocks.head; n && n->next; n = n->next) FromNode<MidiEventBlock>(n)->flags &= ~MEB_COMPLETE;
    }
};

}  // namespace

TEST_F(MidiInputTest, UsersShareOneOpenAndTheLastCloses) {
    EXPECT_EQ(OpenMidiInDevice(9, nullptr, MIDIIN_RECORD, nullptr), -1);
    int token = 0;
    ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_SYNC, &token), 0);
    MidiInDevice* d = GetMidiInDevice(0);
    EXPECT_NE(d->handle, nullptr);
    EXPECT_EQ(SyncInputDevice(), d->handle);
    EXPECT_EQ(d->user, &token);
    ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_RECORD | MIDIIN_THRU, nullptr), 0);
    EXPECT_EQ(d->userCount, 2);
    EXPECT_EQ(d->flags & 0xFF, MIDIIN_SYNC | MIDIIN_RECORD);  // 0x4 never comes from an opener

    // Thru without a route counts once however often it arrives.
    OpenMidiInDevice(0, nullptr, MIDIIN_THRU_NOROUTE, nullptr);
    OpenMidiInDevice(0, nullptr, MIDIIN_THRU_NOROUTE, nullptr);
    EXPECT_EQ(d->userCount, 3);
    EXPECT_EQ(CloseMidiInDevice(0, MIDIIN_THRU_NOROUTE), 0);
    EXPECT_EQ(CloseMidiInDevice(0, MIDIIN_THRU_NOROUTE), 0);  // no longer a user: nothing
    EXPECT_EQ(d->userCount, 2);

    CloseMidiInDevice(0, MIDIIN_RECORD);
    EXPECT_NE(d->handle, nullptr);
    CloseMidiInDevice(0, MIDIIN_SYNC);
    EXPECT_EQ(d->handle, nullptr);
    EXPECT_EQ(SyncInputDevice(), nullptr);
    EXPECT_EQ(GetMidiLayerServices().SyncFlags & SYNCFLAG_CLOSING_INPUT, 0u);
}

TEST_F(MidiInputTest, StartAndStopFollowTheRunningUsers) {
    ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_RECORD | MIDIIN_SYNC, nullptr), 0);
    MidiInDevice* d = GetMidiInDevice(0);
    EXPECT_EQ(StartMidiInDevice(1, 0, 0x2), 0);  // closed device: nothing
    // Deferred recording waits for the sync start.
    EXPECT_EQ(StartMidiInDevice(0, 1, 0x2), 0);
    EXPECT_TRUE(MidiRecordStartPending());
    EXPECT_EQ(d->flags & MIDIIN_RECORD_RUNNING, 0u);
    ASSERT_EQ(StartMidiInDevice(0, 0, 0x1), 0);
    EXPECT_TRUE(d->flags & MIDIIN_SYNC_RUNNING);
    EXPECT_TRUE(d->flags & MIDIIN_SYSEX_QUEUED);  // a recording user wants SysEx
    EXPECT_EQ(GetMidiSyncState().syncInputStartTime, d->startTime);
    RunSyncStart(0);
    EXPECT_TRUE(d->flags & MIDIIN_RECORD_RUNNING);
    EXPECT_FALSE(MidiRecordStartPending());

    StopMidiInDevice(0, 0x2);
    EXPECT_FALSE(d->flags & MIDIIN_STOPPED);  // sync still runs
    StopMidiInDevice(0, 0x1);
    EXPECT_TRUE(d->flags & MIDIIN_STOPPED);
    Send(0x643C90);
    EXPECT_EQ(Events(TakeMidiEventSet(2)).size(), 0u);
}

TEST_F(MidiInputTest, ThruRoutesCopyTransposeAndFilterPerRoute) {
    Listener out1, out2;
    out1.Open(1);
    out2.Open(2);
    uint32_t start = 1;
    // Route to output 1: copies on channels 1 and 3 (bits 0 and 2), +12 on the first, -12 on the third.
    ASSERT_EQ(OpenMidiThruRoute(0, 1, 0x5, 0, 12, 0, 0xFFFF, &start), 0);
    ASSERT_EQ(OpenMidiThruRoute(0, 1, 0x5, 2, -12, 0, 0xFFFF, nullptr), 0);
    // Route to output 2: the message's own channel, +5 on every channel, input channels 1 and 2 only.
    ASSERT_EQ(OpenMidiThruRoute(0, 2, 0x10000, 16, 5, 0, 0x3, nullptr), 0);
    MidiInDevice* d = GetMidiInDevice(0);
    EXPECT_TRUE(d->flags & MIDIIN_THRU);
    EXPECT_EQ(d->userCount, 2);
    EXPECT_EQ(start, d->startTime);

    Send(0x643C90);   // note on, channel 1, note 60, velocity 100
    Send(0x407893);   // note on, channel 4 (masked for route 2), note 120
    Send(0x400591);   // note on, channel 2, note 5
    Send(0x0A07B0);   // controller: channel replaced, no transpose
    Send(0xFA);       // system message: unchanged to each route
    plat::midi::WaitLoopbackIdle(1);
    plat::midi::WaitLoopbackIdle(2);
    EXPECT_EQ(out1.Take(), (std::vector<uint32_t>{0x644890, 0x643092, 0x407F90, 0x406C92, 0x401190, 0x400092,
                                                  0x0A07B0, 0x0A07B2, 0xFA}));
    EXPECT_EQ(out2.Take(), (std::vector<uint32_t>{0x644190, 0x400A91, 0x0A07B0, 0xFA}));
    uint8_t levels[4] = {};
    EXPECT_EQ(ReadMidiInActivity(levels, 4), 0);
    EXPECT_EQ(levels[0], 100);
    ReadMidiInActivity(levels, 4);
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(ReadMidiInActivity(nullptr, 4), -1);

    EXPECT_EQ(SendThroughMidiRoute(0, 3, 0xC0), -1);  // no route there
    EXPECT_EQ(SendThroughMidiRoute(0, 2, 0x05C0), 0);
    plat::midi::WaitLoopbackIdle(2);
    EXPECT_EQ(out2.Take(), (std::vector<uint32_t>{0x05C0}));

    // Closing the routes one by one: the last one closes the device.
    EXPECT_EQ(CloseMidiThruRoute(0, 3), 0);
    EXPECT_EQ(CloseMidiThruRoute(0, 1), 0);
    EXPECT_TRUE(d->flags & MIDIIN_THRU);
    EXPECT_EQ(CloseMidiThruRoute(0, 2), 0);
    EXPECT_FALSE(d->flags & MIDIIN_THRU);
    EXPECT_EQ(d->handle, nullptr);
    out1.Close();
    out2.Close();
}

TEST_F(MidiInputTest, IndirectThruWaitsForTheMainThread) {
    GetMidiLayerServices().IndirectMidiThru = 1;
    Listener out1;
    out1.Open(1);
    ASSERT_EQ(OpenMidiThruRoute(0, 1, 0x10000, 16, 0, 0, 0xFFFF, nullptr), 0);
    Send(0x643C90);
    plat::midi::WaitLoopbackIdle(1);
    EXPECT_TRUE(out1.Take().empty());
    auto posts = Posts(WM_MIDI_SHORT_MESSAGE);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].w, 0x643C90u);
    EXPECT_EQ(posts[0].l, 1);
    // The main frame's handler sends it directly.
    SendMidiShortMessage(static_cast<uint32_t>(posts[0].w), static_cast<int32_t>(posts[0].l), 0);
    plat::midi::WaitLoopbackIdle(1);
    EXPECT_EQ(out1.Take(), (std::vector<uint32_t>{0x643C90}));
    out1.Close();
}

TEST_F(MidiInputTest, RecordedEventsFillBlocksOfTheNoteFamily) {
    ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_RECORD, nullptr), 0);
    ASSERT_EQ(StartMidiInDevice(0, 0, 0x2), 0);
    for (int i = 0; i < 1030; ++i) plat::midi::SendShort(sender_, 0x400090u | (static_cast<uint32_t>(i % 128) << 8));
    Send(0xF8);  // system messages are not recorded
    MidiEventSet* set = TakeMidiEventSet(2);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->blockCount, 2);
    auto events = Events(set);
    ASSERT_EQ(events.size(), 1030u);
    for (size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].time, events[i - 1].time);
    EXPECT_EQ(events[1024].message, 0x400090u | (1024u % 128 << 8));
    EXPECT_EQ(events[0].device, 0u);
    // The family switched: new events go to the other set.
    Send(0x403C90);
    MarkRead(set);
    EXPECT_EQ(FreeMidiEventSet(2), set);
    EXPECT_EQ(set->blockCount, 0);
    MidiEventSet* next = TakeMidiEventSet(2);
    EXPECT_NE(next, set);
    EXPECT_EQ(Events(next).size(), 1u);
    MarkRead(next);
    FreeMidiEventSet(2);

    // The flush hands the current note set to the main frame.
    Send(0x403D90);
    MidiEventSet* flushed = TakeMidiEventSet(0);
    auto posts = Posts(MM_MIM_DATA);
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back().w, 0x60u);
    EXPECT_EQ(posts.back().l, reinterpret_cast<intptr_t>(flushed));
    EXPECT_EQ(Events(flushed).size(), 1u);
    EXPECT_EQ(TakeMidiEventSet(3), nullptr);
}

// An input feeding an instrument (thru without a route) whose note set nobody takes
// keeps its newest events only, in order; while an input records nothing is dropped.
TEST_F(MidiInputTest, ANoteSetNobodyTakesKeepsItsNewestBlocksUnlessAnInputRecords) {
    ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_THRU_NOROUTE, nullptr), 0);
    constexpr int32_t kEvents = (kMidiUnreadBlocks + 3) * kMidiEventsPerBlock + 7;
    for (const bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "recording" : "no reader");
        if (recording) {
            ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_RECORD, nullptr), 0);
            ASSERT_EQ(StartMidiInDevice(0, 0, 0x2), 0);
        }
        for (int32_t i = 0; i < kEvents; ++i)
            AddMidiInEvent(kMidiNoteFamily, 0, 0x400090u | (static_cast<uint32_t>(i % 128) << 8), static_cast<uint32_t>(i));
        MidiEventSet* set = TakeMidiEventSet(2);
        ASSERT_NE(set, nullptr);
        const auto events = Events(set);
        const size_t kept = recording ? kEvents : (kMidiUnreadBlocks - 1) * kMidiEventsPerBlock + 7;
        EXPECT_EQ(set->blockCount, recording ? kMidiUnreadBlocks + 4 : kMidiUnreadBlocks);
        ASSERT_EQ(events.size(), kept);
        for (size_t k = 0; k < kept; ++k)
            if (events[k].time != kEvents - kept + k) FAIL() << "event " << k << " has time " << events[k].time;
        MarkRead(set);
        FreeMidiEventSet(2);
    }
    StopMidiInDevice(0, 0x2);
    CloseMidiInDevice(0, MIDIIN_RECORD);
    CloseMidiInDevice(0, MIDIIN_THRU_NOROUTE);
}

TEST_F(MidiInputTest, LongSysExIsRecordedInPartsWithTheFirstPartsTime) {
    ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_RECORD, nullptr), 0);
    ASSERT_EQ(StartMidiInDevice(0, 0, 0x2), 0);
    std::vector<uint8_t> sysex(3000);
    sysex[0] = 0xF0;
    for (size_t i = 1; i + 1 < sysex.size(); ++i) sysex[i] = static_cast<uint8_t>(i % 100);
    sysex.back() = 0xF7;
    SendSysEx(sysex);
    MidiEventSet* set = TakeMidiEventSet(2);
    auto events = Events(set);
    ASSERT_EQ(events.size(), 3u);
    ASSERT_EQ(set->sysexCount, 3);
    std::vector<uint32_t> sizes;
    std::vector<uint8_t> joined;
    uint32_t seq = 1;
    for (EngineNode* n = set->sysex.head; n && n->next; n = n->next) {
        auto* s = FromNode<MidiSysExNode>(n);
        sizes.push_back(s->size);
        EXPECT_EQ(s->sequence, seq++);
        joined.insert(joined.end(), s->data, s->data + s->size);
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{1024, 1024, 952}));
    EXPECT_EQ(joined, sysex);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(events[i].message, (static_cast<uint32_t>(i + 1) << 8) | 0xF0);
    // Both buffers were given back: a second SysEx is received too.
    SendSysEx({0xF0, 0x43, 0x10, 0xF7});
    MarkRead(set);
    FreeMidiEventSet(2);
    EXPECT_EQ(set->sysexCount, 0);  // freed with the blocks that named them
    EXPECT_EQ(TakeMidiEventSet(2)->sysexCount, 1);
    MarkRead(GetMidiEventSet(1));
    FreeMidiEventSet(2);

    // Parts that arrive at different times carry the first part's time.
    std::vector<uint8_t> a(1024, 0x11), b(1024, 0x22), c(952, 0x33);
    a[0] = 0xF0;
    c.back() = 0xF7;
    plat::midi::MidiHeader ha{a.data(), 1024, 1024, 0, 0}, hb{b.data(), 1024, 1024, 0, 0}, hc{c.data(), 1024, 952, 0, 0};
    std::vector<uint8_t> single = {0xF0, 0x01, 0xF7};
    plat::midi::MidiHeader hs{single.data(), 1024, 3, 0, 0};
    AddMidiInSysEx(kMidiNoteFamily, 0, &ha, 100);
    AddMidiInSysEx(kMidiNoteFamily, 0, &hb, 133);
    AddMidiInSysEx(kMidiNoteFamily, 0, &hc, 166);
    AddMidiInSysEx(kMidiNoteFamily, 0, &hs, 200);
    auto timed = Events(TakeMidiEventSet(2));
    ASSERT_EQ(timed.size(), 4u);
    EXPECT_EQ(timed[0].time, 100u);
    EXPECT_EQ(timed[1].time, 100u);
    EXPECT_EQ(timed[2].time, 100u);
    EXPECT_EQ(timed[3].time, 200u);
}

TEST_F(MidiInputTest, StoppingRecordingKeepsAThruDeviceReceivingSysEx) {
    Listener out1;
    out1.Open(1);
    ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_RECORD, nullptr), 0);
    ASSERT_EQ(StartMidiInDevice(0, 0, 0x2), 0);
    ASSERT_EQ(OpenMidiThruRoute(0, 1, 0x10000, 16, 0, 0, 0xFFFF, nullptr), 0);
    StopMidiInDevice(0, 0x2);
    MidiInDevice* d = GetMidiInDevice(0);
    EXPECT_FALSE(d->flags & MIDIIN_STOPPED);
    for (int i = 0; i < 3; ++i) SendSysEx({0xF0, 0x41, static_cast<uint8_t>(i), 0xF7});
    Send(0x403C90);
    plat::midi::WaitLoopbackIdle(1);
    // Every SysEx went thru (buffers keep being given back), then the note.
    auto got = out1.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], 0x403C90u);
    EXPECT_EQ(d->sysex[0].flags & plat::midi::kHeaderInQueue, plat::midi::kHeaderInQueue);
    EXPECT_EQ(d->sysex[1].flags & plat::midi::kHeaderInQueue, plat::midi::kHeaderInQueue);
    CloseMidiThruRoute(0, 1);
    CloseMidiInDevice(0, MIDIIN_RECORD);
    EXPECT_EQ(d->handle, nullptr);
    out1.Close();
}

TEST_F(MidiInputTest, MachineControlSysExIsCopiedToTheMainFrame) {
    ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_MMC, nullptr), 0);
    ASSERT_EQ(StartMidiInDevice(0, 0, 0x10), 0);
    SendSysEx({0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7});  // MMC play
    SendSysEx({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0xF7});  // device control: not for the main frame
    SendSysEx({0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0x00, 0x00, 0x00, 0xF7});  // full-frame MTC
    auto posts = Posts(WM_MMC_SYSEX);
    ASSERT_EQ(posts.size(), 2u);
    auto* c = reinterpret_cast<MidiSysExCopy*>(posts[0].l);
    ASSERT_EQ(c->length, 6u);
    EXPECT_EQ(MidiSysExCopyData(c)[3], 0x06);
    EXPECT_EQ(reinterpret_cast<MidiSysExCopy*>(posts[1].l)->length, 10u);
}

TEST_F(MidiInputTest, ControllerRecordingLocksAndFillsTheControllerFamily) {
    ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_CONTROLLER | MIDIIN_RECORD, nullptr), 0);
    ASSERT_EQ(OpenMidiThruRoute(0, 3, 0, 0, 0, 0x2, 0, nullptr), 0);  // lock output 3
    EXPECT_EQ(GetMidiInDevice(0)->controllerLockOutput, 3);
    ASSERT_EQ(StartMidiInDevice(0, 0, 0x8 | 0x2), 0);
    std::vector<int32_t> lights;
    GetMidiLayerServices().flashLight = [&](int32_t l) { lights.push_back(l); };
    Send(0x4007B2);  // volume on channel 3: automation
    Send(0x643C92);  // note: note family
    SendSysEx({0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7});  // short SysEx: automation too
    EXPECT_TRUE(IsMidiControllerLocked(3, 2, 7));
    EXPECT_FALSE(IsMidiControllerLocked(3, 2, 10));
    EXPECT_EQ(LockedSysExCount(3), 1);
    auto ctl = Events(TakeMidiEventSet(1));
    ASSERT_EQ(ctl.size(), 2u);
    EXPECT_EQ(ctl[0].message, 0x4007B2u);
    EXPECT_EQ(ctl[1].message & 0xFF, 0xF0u);
    auto notes = Events(TakeMidiEventSet(2));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].message, 0x643C92u);
    EXPECT_EQ(lights, (std::vector<int32_t>{2, 2}));
    GetMidiLayerServices().flashLight = nullptr;
}

TEST_F(MidiInputTest, PanelTakesMessagesFirst) {
    std::vector<uintptr_t> offered;
    GetMidiLayerServices().forwardToPanel = [&](uint32_t, uint32_t kind, uint32_t, uintptr_t p1, uintptr_t) {
        if (kind == plat::midi::kMimData) offered.push_back(p1);
        return 1;
    };
    ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_PANEL | MIDIIN_RECORD, nullptr), 0);
    ASSERT_EQ(StartMidiInDevice(0, 0, 0x2), 0);
    Send(0x643C90);
    EXPECT_EQ(offered.size(), 1u);
    EXPECT_TRUE(Events(TakeMidiEventSet(2)).empty());  // taken by the panel
    // With the machine-control user the other users see it too.
    ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_MMC, nullptr), 0);
    Send(0x643D90);
    EXPECT_EQ(Events(TakeMidiEventSet(2)).size(), 1u);
    GetMidiLayerServices().forwardToPanel = nullptr;
}

TEST_F(MidiInputTest, CallbackIgnoresUnknownDevicesAndAMissingMainFrame) {
    ASSERT_EQ(OpenMidiInDevice(0, nullptr, MIDIIN_RECORD, nullptr), 0);
    ASSERT_EQ(StartMidiInDevice(0, 0, 0x2), 0);
    MidiInProc(nullptr, plat::midi::kMimData, 99, 0x643C90, 5);  // no such device
    MidiInProc(nullptr, plat::midi::kMimLongData, 0, 0, 5);      // no header
    plat::midi::MidiHeader empty{};
    MidiInProc(nullptr, plat::midi::kMimLongData, 0, reinterpret_cast<uintptr_t>(&empty), 5);
    AppHooks none;
    none.hasMainWindow = [] { return false; };
    InstallAppHooks(none);
    MidiInProc(nullptr, plat::midi::kMimData, 0, 0x643C90, 5);
    EXPECT_TRUE(Events(TakeMidiEventSet(2)).empty());
}
