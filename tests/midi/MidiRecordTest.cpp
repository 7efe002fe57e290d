// MIDI recording into takes: take numbers across armed tracks, the time conversion
// (record offset, clock ratio), the key split, pauses, the four record modes, punch
// windows, hanging notes, the editor merge, and recording through a loopback port.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/MidiTestSupport.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "midi/MidiInputFixture.h"
#include "midi/MidiProject.h"
#include "midi/MidiRecord.h"
#include "midi/editor/MidiEditorHost.h"
#include "midi/editor/MidiEditorSession.h"

using midiinput::VipFixture;

namespace {

constexpr int32_t kRate = 44100;

struct Placed {
    int32_t track, start, end;
    std::string name;
};

// Objects made by the recorder's insertion hook: a plain object over the take's window.
class RecordFixture : public VipFixture {
public:
    void InstallHooks() {
        MidiRecordHooks& h = GetMidiRecordHooks();
        h = MidiRecordHooks{};
        h.now = [this] { return clock; };
        h.recordMode = [this] { return mode; };
        h.insertObject = [this](ProjektInfo* pi, ProjektInfo* take, int32_t position, int32_t track,
                                const char* name) -> PlayListEntry* {
            return Insert(pi, take, position, track, name, take->pi_RangeInfo.ri_Left, take->pi_RangeInfo.ri_Right);
        };
        h.playPosition = [this](ProjektInfo*) { return playPosition; };
        h.statusText = [this](const char* text) { status.push_back(text); };
        h.cutTrack = [this](ProjektInfo*, int32_t track, int32_t from, int32_t to) { cuts.push_back({track, from, to}); };
        h.addTakeRange = [this](ProjektInfo*, int64_t position, int32_t track, int64_t) {
            ranges.push_back({track, static_cast<int32_t>(position), 0});
        };
        h.timeCodeOffset = [](const ProjektInfo*) { return int64_t{1000}; };
        GetMidiRecorder() = MidiRecorder{};
        GetEngineSettings().MidiRecordOffset = 0;
        PauseTimes.clear();
    }
    PlayListEntry* Insert(ProjektInfo* pi, ProjektInfo* source, int32_t position, int32_t track, const char* name,
                          int32_t left, int32_t right) {
        SampleInfo* t = Track(track);
        PlayListEntry* o = CreatePlayListEntry(__FILE__, __LINE__, PLE_OBJECT);
        o->ple_Source = source;
        o->ple_SourceStart = left;
        o->ple_SourceEnd = right;
        o->ple_StartZeit = position;
        o->ple_EndZeit = position + right - left;
        std::snprintf(o->ple_NameBuffer, sizeof o->ple_NameBuffer, "%s", name);
        PlayListEntry* pred = nullptr;
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e && e->ple_StartZeit <= position; e = NextOf(e))
            pred = e;
        InsertNode(&t->si_ObjectList, &o->node, pred ? &pred->node : nullptr, &t->si_Objects);
        (void)pi;
        return o;
    }
    std::vector<Placed> Objects() {
        std::vector<Placed> out;
        for (int32_t i = 0; i < vip->pi_Mode; ++i)
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&Track(i)->si_ObjectList); o; o = NextOf(o))
                out.push_back({i, o->ple_StartZeit, o->ple_EndZeit, o->ple_Name ? o->ple_Name : ""});
        return out;
    }
    // The events of an object at arrangement positions (ms from the arrangement start).
    std::vector<std::pair<int32_t, uint32_t>> Heard(int32_t track) {
        std::vector<std::pair<int32_t, uint32_t>> out;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&Track(track)->si_ObjectList); o; o = NextOf(o)) {
            ProjektInfo* src = o->ple_Source;
            for (int32_t i = 0; i < MidiEventCount(src); ++i) {
                const MidiEvent& e = MidiEventsOf(src)[i];
                const int64_t at = o->ple_StartZeit - o->ple_SourceStart + static_cast<int64_t>(e.me_Time * kRate + 0.5);
                if (at < o->ple_StartZeit || at >= o->ple_EndZeit) continue;
                out.push_back({static_cast<int32_t>(at * 1000 / kRate),
                               static_cast<uint32_t>(e.me_Status | (e.me_Data1 << 8) | (e.me_Data2 << 16))});
            }
        }
        return out;
    }
    static void Arm(SampleInfo* t, int32_t device = 0) {
        t->si_TrackFlags |= TF_MIDI_RECORD;
        t->si_MidiSettings[kTrackMidiIn] = device;
    }
    void Record(std::vector<MidiInEvent> events) { GetMidiRecorder().recordList.events = std::move(events); }
    uint32_t clock = 100000;
    int32_t mode = kMidiRecordNormal;
    int32_t playPosition = 0;
    std::vector<std::string> status;
    struct Span {
        int32_t track, from, to;
        bool operator==(const Span&) const = default;
    };
    std::vector<Span> cuts, ranges;
};

class MidiRecordTest : public ::testing::Test, public RecordFixture {
protected:
    void SetUp() override {
        SetUpVip(4);
        InstallHooks();
    }
    void TearDown() override {
        GetMidiRecordHooks() = MidiRecordHooks{};
        TearDownVip();
    }
};

TEST_F(MidiRecordTest, EveryArmedTrackGetsATakeWithTheNextNumber) {
    for (int32_t i : {0, 1, 3}) Arm(Track(i));
    MidiRecorder& r = GetMidiRecorder();
    r.startTime = clock;
    r.stopTime = clock + 2000;
    Record({{0, 0x403C90, 100}, {0, 0x003C80, 600}});
    FinishMidiRecording(vip, 1, kRate);
    const std::vector<Placed> objects = Objects();
    ASSERT_EQ(objects.size(), 3u);
    const int32_t tracks[3] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(objects[i].track, tracks[i]);
        EXPECT_EQ(objects[i].name, "MidiTake" + std::to_string(i + 1));
        EXPECT_EQ(objects[i].start, kRate);
        EXPECT_EQ(objects[i].end, kRate + 2 * kRate);
    }
    const std::vector<std::pair<int32_t, uint32_t>> want = {{1100, 0x403C90}, {1600, 0x003C80}};
    EXPECT_EQ(Heard(3), want);
    // Record mode Normal cuts each track for its take; every take records its place
    // (time-code offset plus position) and the track that received it.
    const std::vector<Span> cut = {{0, kRate, 3 * kRate}, {1, kRate, 3 * kRate}, {3, kRate, 3 * kRate}};
    EXPECT_EQ(cuts, cut);
    const std::vector<Span> taken = {{0, 1000 + kRate, 0}, {1, 1000 + kRate, 0}, {3, 1000 + kRate, 0}};
    EXPECT_EQ(ranges, taken);
    // The counter goes on with the next recording.
    Record({});
    FinishMidiRecording(vip, 1, 0);
    std::vector<std::string> names;
    for (const Placed& p : Objects())
        if (p.start == 0) names.push_back(p.name);
    const std::vector<std::string> next = {"MidiTake4", "MidiTake5", "MidiTake6"};
    EXPECT_EQ(names, next);
}

TEST_F(MidiRecordTest, ATrackWhoseEventsFindNoMemoryGetsNoTakeAndLeavesNoProject) {
    // Two armed tracks on two inputs; the first take's event array cannot be had.
    Arm(Track(0), 0);
    Arm(Track(1), 1);
    MidiRecorder& r = GetMidiRecorder();
    r.startTime = clock;
    r.stopTime = clock + 1000;
    Record({{0, 0x403C90, 100}, {1, 0x403D90, 200}});
    const int32_t before = vip->pi_SubProjectCount;
    SimulateAllocationFailures(1);
    FinishMidiRecording(vip, 1, kRate);
    SimulateAllocationFailures(0);
    const std::vector<Placed> objects = Objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].track, 1);
    const std::vector<std::pair<int32_t, uint32_t>> want = {{1200, 0x403D90}};
    EXPECT_EQ(Heard(1), want);
    // Only the take that was made joined the arrangement.
    EXPECT_EQ(vip->pi_SubProjectCount, before + 1);
}

TEST_F(MidiRecordTest, TimesAreConvertedAndNotesSplitByKey) {
    struct Case {
        const char* what;
        int32_t offset, split;
        double playSystem, playAudio;
        std::vector<MidiInEvent> in;
        std::vector<std::pair<int32_t, uint32_t>> out;
    };
    const Case cases[] = {
        {"an offset of 20 drops an event at 10 ms", 20, 0, 0, 0,
         {{0, 0x403C90, 10}, {0, 0x403E90, 500}}, {{480, 0x403E90}}},
        {"a ratio of 1.07 is ignored by takes", 0, 0, 1000, 1070, {{0, 0x403C90, 1000}}, {{1000, 0x403C90}}},
        {"a ratio of 1.04 is used", 0, 0, 1000, 1040, {{0, 0x403C90, 1000}}, {{1040, 0x403C90}}},
        {"split 60 keeps notes 60 and up and every controller", 0, 60, 0, 0,
         {{0, 0x403B90, 100}, {0, 0x403C90, 200}, {0, 0x401007B0, 300}, {0, 0x0005C0, 400}},
         {{200, 0x403C90}, {300, 0x1007B0}, {400, 0x0005C0}}},
        {"split -60 keeps notes below 60", 0, -60, 0, 0, {{0, 0x403B90, 100}, {0, 0x403C90, 200}}, {{100, 0x403B90}}},
        {"equal times keep their order, earlier arrivals sort by time", 0, 0, 0, 0,
         {{0, 0x403C90, 300}, {0, 0x403D90, 300}, {0, 0x403E90, 200}, {1, 0x404090, 250}},
         {{200, 0x403E90}, {300, 0x403C90}, {300, 0x403D90}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Arm(Track(0));
        Track(0)->si_MidiSettings[kTrackKeySplit] = c.split;
        GetEngineSettings().MidiRecordOffset = c.offset;
        MidiRecorder& r = GetMidiRecorder();
        r.playSystemMs = c.playSystem;
        r.playAudioMs = c.playAudio;
        r.startTime = clock;
        r.stopTime = clock + 3000;
        Record(c.in);
        FinishMidiRecording(vip, 1, 0);
        EXPECT_EQ(Heard(0), c.out);
    }
}

TEST_F(MidiRecordTest, APauseLeavesTwoTouchingObjects) {
    Arm(Track(0));
    MidiRecorder& r = GetMidiRecorder();
    r.startTime = clock;
    r.stopTime = clock + 5000;
    PauseTimes = {clock + 2000, clock + 3000};
    Record({{0, 0x403C90, 1000}, {0, 0x403D90, 2500}, {0, 0x403E90, 3500}});
    FinishMidiRecording(vip, 1, 0);
    const std::vector<Placed> objects = Objects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].start, 0);
    EXPECT_EQ(objects[0].end, 2 * kRate);
    EXPECT_EQ(objects[1].start, 2 * kRate);
    EXPECT_EQ(objects[1].end, 4 * kRate);
    // The second shows the take from 3 s on: the note at 3.5 s plays at 2.5 s.
    const std::vector<std::pair<int32_t, uint32_t>> want = {{1000, 0x403C90}, {2500, 0x403E90}};
    EXPECT_EQ(Heard(0), want);
}

TEST_F(MidiRecordTest, RecordModesCombineTheTakeWithTheTrack) {
    // An existing object from 1 s to 3 s with notes at 1.5 s and 2.5 s.
    auto existing = [this] {
        ProjektInfo* old = CreateMidiProject(vip, 2 * kRate, "old");
        auto* arr = static_cast<uint8_t*>(MyGlobalAlloc(2 * kMidiEventBytes, kMidiEventMemory));
        auto* ev = reinterpret_cast<MidiEvent*>(arr);
        std::memset(arr, 0, 2 * kMidiEventBytes);
        ev[0].me_Status = 0x90, ev[0].me_Data1 = 0x30, ev[0].me_Data2 = 0x40, ev[0].me_Time = 0.5;
        ev[1].me_Status = 0x90, ev[1].me_Data1 = 0x31, ev[1].me_Data2 = 0x40, ev[1].me_Time = 1.5;
        old->pi_MidiEvents = arr;
        old->pi_MidiEventBytes = 2 * kMidiEventBytes;
        Insert(vip, old, kRate, 0, "old", 0, 2 * kRate);
    };
    struct Case {
        int32_t mode;
        std::vector<std::pair<int32_t, int32_t>> spans;
        std::vector<std::pair<int32_t, uint32_t>> heard;
        int32_t notKept;
    };
    // The take: 0 s to 2 s with notes at 0.5 s and 1.8 s (over the old object's start).
    // Overdub and Replace merge the take and the old object as the bounce does: the
    // take's notes still sounding at its end (2 s) stop there (velocity 0), the merged
    // object's notes still sounding at its end (3 s) stop 2 ms before it (velocity 64);
    // Replace keeps the old object only after the take.
    const Case cases[] = {
        {kMidiRecordOverdub, {{0, 3000}},
         {{500, 0x403C90}, {1500, 0x403090}, {1800, 0x403D90}, {2000, 0x3C80}, {2000, 0x3D80}, {2500, 0x403190},
          {2998, 0x403180}, {2998, 0x403080}},
         0},
        {kMidiRecordReplace, {{0, 3000}},
         {{500, 0x403C90}, {1800, 0x403D90}, {2000, 0x3C80}, {2000, 0x3D80}, {2500, 0x403190}, {2998, 0x403180}},
         0},
        {kMidiRecordMultiOverdub, {{0, 1000}, {1000, 3000}}, {{500, 0x403C90}, {1500, 0x403090}, {2500, 0x403190}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TearDown();
        SetUp();
        mode = c.mode;
        existing();
        Arm(Track(0));
        MidiRecorder& r = GetMidiRecorder();
        r.startTime = clock;
        r.stopTime = clock + 2000;
        Record({{0, 0x403C90, 500}, {0, 0x403D90, 1800}});
        const int32_t before = MidiTakeEventsNotKept();
        FinishMidiRecording(vip, 1, 0);
        std::vector<std::pair<int32_t, int32_t>> spans;
        for (const Placed& p : Objects()) spans.push_back({p.start * 1000 / kRate, p.end * 1000 / kRate});
        EXPECT_EQ(spans, c.spans);
        EXPECT_EQ(Heard(0), c.heard);
        EXPECT_EQ(MidiTakeEventsNotKept() - before, c.notKept);
        EXPECT_EQ(status.size(), c.notKept ? 1u : 0u);  // what was not kept is reported
    }
}

TEST_F(MidiRecordTest, TwoOpenNoteOnsGetOneNoteOff) {
    MidiRecordList l;
    l.events = {{0, 0x403C90, 10}, {0, 0x403C90, 20}, {0, 0x003E80, 30}, {1, 0x403C90, 40}, {0, 0x403D91, 50}};
    CloseHangingNotes(&l, 0, 99);
    const std::vector<uint32_t> want = {0x403C90, 0x403C90, 0x403C90, 0x403D91, 0x403C80, 0x403D81};
    std::vector<uint32_t> got;
    for (const MidiInEvent& e : l.events) got.push_back(e.message);
    EXPECT_EQ(got, want);  // the lone note-off is gone; device 1 is left alone
    EXPECT_EQ(l.events.back().time, 99u);
}

TEST_F(MidiRecordTest, PunchWindowsRecordTakesBetweenTheMarkers) {
    Arm(Track(0));
    MarkerListEntry* in = reinterpret_cast<MarkerListEntry*>(CreatePlayListEntry(__FILE__, __LINE__, PLE_MARKER));
    MarkerListEntry* out = reinterpret_cast<MarkerListEntry*>(CreatePlayListEntry(__FILE__, __LINE__, PLE_MARKER));
    in->mle_Start = kRate, in->mle_Flags = kPunchInFlag;
    out->mle_Start = 2 * kRate, out->mle_Flags = kPunchOutFlag;
    AddTail(&vip->pi_MarkerLists[1], &in->node, &vip->pi_MarkerCounts[1]);
    AddTail(&vip->pi_MarkerLists[1], &out->node, &vip->pi_MarkerCounts[1]);
    vip->pi_Flags |= 0x8000;
    GetEngineSettings().Flags |= 0x4;
    MidiRecorder& r = GetMidiRecorder();
    r.running = true;
    r.recordState = 1;
    r.startTime = clock;
    r.startPosition = 0;
    playPosition = kRate / 2;
    EXPECT_FALSE(PollMidiPunch(vip));
    EXPECT_TRUE(PunchState & 0x10);
    playPosition = kRate + 10;
    EXPECT_TRUE(PollMidiPunch(vip));
    EXPECT_EQ(r.recordState, 2);
    EXPECT_EQ(r.punchCounter, 1);
    r.parked.events = {{0, 0x403C90, 500}, {0, 0x403D90, 1500}};
    playPosition = 2 * kRate;
    clock += 2500;
    EXPECT_FALSE(PollMidiPunch(vip));
    EXPECT_EQ(r.recordState, 4);
    const std::vector<Placed> objects = Objects();
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].start, kRate);
    EXPECT_EQ(objects[0].end, 2 * kRate);
    const std::vector<std::pair<int32_t, uint32_t>> want = {{1500, 0x403D90}};
    EXPECT_EQ(Heard(0), want);
    GetEngineSettings().Flags &= ~0x4u;
    PunchState = 0;
}

}  // namespace

// Recording through the input layer: a loopback port into an armed track.
namespace {

class MidiRecordLoopbackTest : public miditest::MidiBench, public RecordFixture {
protected:
    void SetUp() override {
        MidiBench::SetUp();
        SetUpVip(2);
        InstallHooks();
        GetMidiRecordHooks().now = nullptr;
    }
    void TearDown() override {
        GetMidiRecordHooks() = MidiRecordHooks{};
        TearDownVip();
        MidiBench::TearDown();
    }
};

TEST_F(MidiRecordLoopbackTest, NotesAtTheInputBecomeTheTake) {
    Arm(Track(1), 0);
    ASSERT_EQ(OpenTrackMidiInputs(vip, 0x10), 1);
    ASSERT_EQ(StartMidiRecordInputs(vip, 0x10), 1);
    Send(0x403C90);
    Send(0x403C90);  // a second note-on of 60 without its note-off
    Send(0x01B0);    // a controller on the record path is kept
    StopMidiRecordInputs(vip, 0);
    MidiRecorder& r = GetMidiRecorder();
    r.stopTime = r.startTime + 1000;  // a take of one second
    CloseHangingNotes(&r.recordList, 0, 900);
    FinishMidiRecording(vip, 1, 0);
    CloseMidiRecordInputs(vip);
    EXPECT_EQ(GetMidiInDevice(0)->handle, nullptr);
    ASSERT_EQ(Objects().size(), 1u);
    EXPECT_EQ(Objects()[0].name, "MidiTake1");
    std::vector<uint32_t> got;
    for (auto& [ms, m] : Heard(1)) got.push_back(m);
    const std::vector<uint32_t> want = {0x403C90, 0x403C90, 0x0001B0, 0x403C80};
    EXPECT_EQ(got, want);
}

}  // namespace

namespace {

TEST_F(MidiRecordTest, TheEditorMergeUsesTheClockRatioAndKeepsOnlyConvertedEvents) {
    ProjektInfo* midi = CreateMidiProject(vip, kRate, "edited");
    auto* arr = static_cast<uint8_t*>(MyGlobalAlloc(kMidiEventBytes, kMidiEventMemory));
    std::memset(arr, 0, kMidiEventBytes);
    auto* ev = reinterpret_cast<MidiEvent*>(arr);
    ev->me_Status = 0x90, ev->me_Data1 = 0x30, ev->me_Data2 = 0x40, ev->me_Milliseconds = 200, ev->me_Time = 0.2;
    midi->pi_MidiEvents = arr;
    midi->pi_MidiEventBytes = kMidiEventBytes;
    PlayListEntry* o = Insert(vip, midi, 0, 0, "edited", 0, kRate);
    const MidiEvent before = *ev;
    // Through the editor's own entries, on a context that edits the object.
    MidiEditorSession context;
    context.project = vip;
    context.object = o;
    ASSERT_TRUE(MidiEditorBeginRecording(&context));
    MidiRecorder& r = GetMidiRecorder();
    r.playSystemMs = 1000;
    r.playAudioMs = 1070;  // used unclamped here
    GetEngineSettings().MidiRecordOffset = 20;
    // 10 ms converts below zero and is dropped; device 1 is not merged.
    r.parked.events = {{0, 0x403C90, 10}, {0, 0x403D90, 1000}, {1, 0x403E90, 500}};
    ASSERT_EQ(MidiEditorRecord(&context, 1200, 2 | 4), 1);
    EXPECT_EQ(context.object, o);
    ASSERT_EQ(MidiEventCount(midi), 2);
    const MidiEvent* e = MidiEventsOf(midi);
    EXPECT_EQ(e[0].me_Data1, 0x30);
    EXPECT_EQ(e[1].me_Data1, 0x3D);
    EXPECT_EQ(e[1].me_Seconds * 1000 + e[1].me_Milliseconds, 1070 - 20);
    // The last event at the project's own rate, rounded up to a whole bar.
    const double tempo = vip->pi_Tempo > 0 ? vip->pi_Tempo : 120.0;
    const int32_t num = vip->pi_MeterNumerator > 0 ? vip->pi_MeterNumerator : 4;
    const int32_t den = vip->pi_MeterDenominator > 0 ? vip->pi_MeterDenominator : 4;
    const double bar = kRate * 60.0 / tempo * num * 4.0 / den;
    EXPECT_EQ(midi->pi_Length, static_cast<int32_t>(std::llround(std::ceil(1050.0 * kRate / 1000 / bar) * bar)));
    EXPECT_EQ(o->ple_EndZeit, midi->pi_Length);
    // The events before the merge are kept beside the new array, byte for byte.
    ASSERT_NE(midi->pi_MidiEvents2, nullptr);
    ASSERT_EQ(midi->pi_MidiEventBytes2, kMidiEventBytes);
    EXPECT_EQ(std::memcmp(midi->pi_MidiEvents2, &before, sizeof before), 0);
    MidiEditorDropBackup(&context);
    EXPECT_EQ(midi->pi_MidiEvents2, nullptr);
    EXPECT_EQ(midi->pi_MidiEventBytes2, 0);
    // A backup the editor keeps is the array as it stands.
    ASSERT_EQ(MidiEditorBackupEvents(&context), 1);
    ASSERT_EQ(midi->pi_MidiEventBytes2, midi->pi_MidiEventBytes);
    EXPECT_EQ(std::memcmp(midi->pi_MidiEvents2, midi->pi_MidiEvents, static_cast<size_t>(midi->pi_MidiEventBytes)), 0);
    MidiEditorDropBackup(&context);
    EXPECT_EQ(midi->pi_MidiEvents2, nullptr);
}

TEST_F(MidiRecordTest, TheEditorMergeSizesTheObjectAtTheProjectsRateFromItsSourceStart) {
    // A 96 kHz arrangement: the last event at 4000 ms lies at 384000 samples, the end of
    // the second 120 BPM 4/4 bar of 192000 samples; the object, showing its data from
    // one bar in, ends one bar after its start and its source end follows the data.
    vip->pi_SampleRate = 96000;
    vip->pi_Tempo = 120.0;
    vip->pi_MeterNumerator = 4;
    vip->pi_MeterDenominator = 4;
    ProjektInfo* midi = CreateMidiProject(vip, kRate, "edited96");
    ASSERT_NE(midi, nullptr);
    PlayListEntry* o = Insert(vip, midi, 0, 0, "edited96", 0, kRate);
    o->ple_StartZeit = 50000;
    o->ple_SourceStart = 192000;
    MidiEditorSession context;
    context.project = vip;
    context.object = o;
    ASSERT_TRUE(MidiEditorBeginRecording(&context));
    MidiRecorder& r = GetMidiRecorder();
    r.playSystemMs = 1000;
    r.playAudioMs = 1000;
    // The editor's input is device 2; what device 0 played is not merged.
    SetEditorMidiRecordingInput(2, 0);
    r.parked.events = {{2, 0x403C90, 2000}, {0, 0x403D90, 2500}, {2, 0x003C80, 4000}};
    ASSERT_EQ(MidiEditorRecord(&context, 5000, 2 | 4), 1);
    ASSERT_EQ(MidiEventCount(midi), 2);
    const MidiEvent* e = MidiEventsOf(midi);
    EXPECT_EQ(e[0].me_Data1, 0x3C);
    ASSERT_EQ(e[1].me_Seconds * 1000 + e[1].me_Milliseconds, 4000);
    const double bar = 96000 * 60.0 / 120.0 * 4;
    const double last = 4000 * 96.0;
    EXPECT_EQ(midi->pi_Length, static_cast<int32_t>(std::ceil(last / bar) * bar));
    EXPECT_EQ(midi->pi_Length, 384000);
    EXPECT_EQ(o->ple_SourceEnd, 384000);
    EXPECT_EQ(o->ple_EndZeit, 50000 + 384000 - 192000);
    MidiEditorDropBackup(&context);
}

}  // namespace

namespace {

TEST_F(MidiRecordLoopbackTest, InputsStartedByTheSyncSignalTimeTheTakeFromThere) {
    Arm(Track(0), 0);
    ASSERT_EQ(OpenTrackMidiInputs(vip, 0x12), 1);
    ASSERT_EQ(StartMidiRecordInputs(vip, 0x18), 1);
    EXPECT_TRUE(MidiRecordStartPending());
    Send(0x403C90);  // before the sync signal: not recorded
    RunSyncStart(0);
    EXPECT_FALSE(MidiRecordStartPending());
    Send(0x403D90);
    StopMidiRecordInputs(vip, 0);
    MidiRecorder& r = GetMidiRecorder();
    EXPECT_EQ(r.startTime, GetMidiInDevice(0)->startTime);
    r.stopTime = r.startTime + 1000;
    FinishMidiRecording(vip, 1, 0);
    CloseMidiRecordInputs(vip);
    std::vector<uint32_t> got;
    for (auto& [ms, m] : Heard(0)) got.push_back(m);
    EXPECT_EQ(got, std::vector<uint32_t>{0x403D90});
}

}  // namespace
