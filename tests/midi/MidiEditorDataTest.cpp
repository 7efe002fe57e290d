// The MIDI editor's data: grids and snapping, drum maps with their stored records and
// rendering, the working copy's pairing and ordering, the edit history, positions and
// the beat grid, the event clipboard and note previews on a loopback port.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "TestSupport.h"
#include "audio/midi/MidiOutLibrary.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiProject.h"
#include "midi/editor/DrumMap.h"
#include "midi/editor/EventClipboard.h"
#include "audio/midi/MidiInput.h"
#include "midi/editor/MidiInputTable.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Window.h"
#include "midi/editor/MidiBuffer.h"
#include "midi/editor/MidiEditorOutput.h"
#include "midi/editor/MidiEditorPlayback.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/QuantizeGrid.h"
#include "ui/TimeFormatTestSupport.h"
#include "platform/midi/Midi.h"
#include "platform/os/files/Path.h"

namespace midieditordata_test {

namespace pm = plat::midi;

// Builds new settings on each call, so a test can change swing, window, strength or offset without
// passing the change on to the next case. Reset runs first because the callers set just the fields
// they test and rely on its values for the rest.
QuantizeSettings Sixteenths() {
    QuantizeSettings q;
    q.Reset();
    return q;
}

TEST(MidiEditorGrid, BarLinesFollowAMeterChangeAndBeatLinesThinOut) {
    timetest::MapProject map(44100, 120.0, 4, 4);
    // At 120 BPM and 44100 Hz a beat lasts 22050 samples, so the change at sample 4 * 44100 falls
    // on 176400 / 22050 = beat 8. A 6/8 bar holds six eighths, which is 3 beats, against 4 beats
    // before the change.
    map.SetMap({{4 * 44100, 120.0, 6, 8}});  // 6/8 from beat 8
    MidiEditorSession c;
    c.project = &map.p;
    std::vector<int32_t> beats, bars;
    // 200 pixels show beats 0 to 20, so a beat is 10 pixels wide. Bars start at beats 0, 4 and 8
    // and then, in 6/8, at 11, 14 and 17, which gives the pixels below. The bar at beat 20 would
    // fall on pixel 200, just past the view, and is left out.
    BuildBeatGrid(&beats, &bars, 0, 200, 0.0, 20.0, &c);
    EXPECT_EQ(bars, (std::vector<int32_t>{0, 40, 80, 110, 140, 170}));
    // A step of half a beat spans 5 pixels: no beat lines after the change.
    EXPECT_EQ(beats, (std::vector<int32_t>{10, 20, 30, 50, 60, 70}));
    // Beat 9 lies inside the first 6/8 bar, which runs from 8 to 11. A search that kept counting
    // in 4/4 would answer 12 here.
    EXPECT_DOUBLE_EQ(NextBarLine(9.0, &c), 11.0);
    EXPECT_DOUBLE_EQ(PrevBarLine(9.0, &c), 8.0);
}

TEST(MidiEditorGrid, SnapToGridFollowsStrengthSwingWindowAndOffset) {
    struct Case {
        const char* what;
        double swing, window, strength, offset;
        // Index 5 has lines a quarter of a beat apart, index 10 a sixth of a beat, and index 0 has
        // none. Swing works on pairs of steps: at 0.75 the middle line of the pair from 1.25 to
        // 1.75 is not moved, but the one from 1.0 to 1.5 lands at 1.0 + 0.75 * 0.5 = 1.375. An
        // offset of 1.0 shifts the lines by half a step, here 0.125.
        int rasterIndex;
        double in, out;
    } cases[] = {
        {"nearer the upper line", 0.5, 1, 1, 0, 5, 1.13, 1.25},
        {"nearer the lower line", 0.5, 1, 1, 0, 5, 1.12, 1.0},
        {"the middle goes up", 0.5, 1, 1, 0, 5, 1.125, 1.25},
        {"swing makes odd sixteenths late", 0.75, 1, 1, 0, 5, 1.36, 1.375},
        {"swing leaves even sixteenths", 0.75, 1, 1, 0, 5, 1.45, 1.5},
        {"triplets take no swing", 0.75, 1, 1, 0, 10, 0.2, 1.0 / 6},
        {"outside the window stays", 0.5, 0.5, 1, 0, 5, 1.07, 1.07},
        {"inside the window snaps", 0.5, 0.5, 1, 0, 5, 1.05, 1.0},
        {"half strength goes half way", 0.5, 1, 0.5, 0, 5, 1.1, 1.05},
        {"offset shifts the lines", 0.5, 1, 1, 1.0, 5, 1.1, 1.125},
        {"no raster", 0.5, 1, 1, 0, 0, 1.13, 1.13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuantizeSettings q = Sixteenths();
        q.swing = c.swing;
        q.window = c.window;
        q.strength = c.strength;
        q.offset = c.offset;
        SetGridIndex(q, c.rasterIndex, kGridRaster);
        // The tolerance is needed because values such as 1.0 / 6 have no exact binary form. It is
        // still far smaller than the distance between two candidate lines, so a wrong line can't
        // pass.
        EXPECT_NEAR(SnapToGrid(q, c.in, kGridRaster, 1.0), c.out, 1e-12);
    }
    QuantizeSettings q = Sixteenths();
    // Snapping by the width grid of freshly reset settings hands the position back untouched,
    // which is why this comparison is exact while the ones above have a tolerance.
    EXPECT_EQ(SnapToGrid(q, 1.13, kGridWidth, 1.0), 1.13);
    EXPECT_EQ(GetGridIndex(q, kGridLength), 0);  // follows the raster: " #"
    // An index beyond the table must not be stored as it is, since it would later be used to look
    // up a table row. After this call the raster stands at index 5.
    SetGridIndex(q, 99, kGridRaster);
    EXPECT_EQ(GetGridIndex(q, kGridRaster), 5);
    // The length has an index of its own, so setting it here replaces the following of the raster
    // checked above. Index 15 is a dotted quarter: 1 + 0.5 = 1.5 beats.
    SetGridIndex(q, 15, kGridLength);
    EXPECT_DOUBLE_EQ(GridStep(q, kGridLength), 1.5);
    EXPECT_STREQ(LengthTable()[GetGridIndex(q, kGridLength)].label, " 4.");
    // Divisors are held within 2 to 99, so 0 can't reach a division and the number never needs
    // more than two digits.
    EXPECT_EQ(ClampTupletDivisor(0), 2);
    EXPECT_EQ(ClampTupletDivisor(250), 99);
}

// Gives each test its own global info, default preferences and a virtual project on request. Much
// of the editor's state is global (GI, the hooks, the preferences, the session), so whatever a
// test changes there has to be put back in TearDown or it would show up in the next test.
class MidiEditorDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        AppHooks hooks;
        // The hook answers 1 at once in place of a dialog and keeps the text. It captures this
        // fixture, so it must be uninstalled before the fixture is destroyed; TearDown does that
        // by installing empty hooks.
        hooks.showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
        InstallAppHooks(hooks);
        GetMidiEditorPrefs() = MidiEditorPrefs{};
    }
    // The order matters: the session is emptied first, because its event pointers lead into a
    // project's data, then the devices are closed before their ports are taken away, and the
    // projects are deleted while GI, which holds their lists, still exists.
    void TearDown() override {
        MidiEditorSession* c = MidiEditorGetSession();
        if (c) {
            // The history is released before the session is filled with nulls, while the session
            // still describes the object that the snapshots were taken from.
            MidiEditorFreeHistory(c);
            MidiEditorFillSession(c, nullptr, nullptr, 0, false);
        }
        MidiEditorAttach(false);
        CloseAllMidiEngineDevices();
        pm::ConfigurePorts(0, false);
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
        InstallAppHooks(AppHooks());
        // Has to come last, since the two loops that delete the projects read their list heads
        // through GI.
        FreeGlobalInfo();
    }
    // At 48000 Hz and 120 BPM a quarter lasts 24000 samples, so the 480000 samples that ObjectWith
    // gives its objects are 10 seconds or 20 quarters, more than the positions used in these
    // tests.
    ProjektInfo* NewVip() {
        ProjektRequest vr = qortest::VirtualProjectRequest("arr.VIP", 2, 1000000, 48000, folder.c_str());
        ProjektInfo* pi = CreateProjekt(&vr);
        pi->pi_Tempo = 120.0;
        return pi;
    }
    // Just the fields that the tests choose per event. ObjectWith zeroes the rest, among them the
    // pair number in me_Reserved and the flags; a test that needs other values writes them
    // afterwards through MidiEventsOf.
    struct Ev {
        double quarters;
        uint8_t status, data1, data2, source;
    };
    // A MIDI project holding the events, and an object of track 0 playing it from 0.
    PlayListEntry* ObjectWith(ProjektInfo* vip, const std::vector<Ev>& evs) {
        ProjektInfo* m = CreateMidiProject(vip, 480000, "m");
        const int32_t bytes = static_cast<int32_t>(evs.size()) * kMidiEventBytes;
        // An empty list leaves the pointer null and the size 0 instead of allocating nothing, and
        // the rendering test for objects without events depends on exactly this state.
        m->pi_MidiEvents = bytes ? static_cast<uint8_t*>(MyGlobalAlloc(bytes, 17)) : nullptr;
        m->pi_MidiEventBytes = bytes;
        auto* e = MidiEventsOf(m);
        for (size_t i = 0; i < evs.size(); ++i) {
            // Clears the fields not set below. Leftover bytes in me_Reserved would count as pair
            // numbers when the working copy is loaded and could join the wrong notes.
            std::memset(&e[i], 0, sizeof(MidiEvent));
            e[i].me_Quarters = evs[i].quarters;
            e[i].me_Status = evs[i].status;
            e[i].me_Data1 = evs[i].data1;
            e[i].me_Data2 = evs[i].data2;
            e[i].me_SourceTrack = evs[i].source;
        }
        PlayListEntry* o = CreatePlayListEntry("m", 1, PLE_OBJECT);
        o->ple_Source = m;
        o->ple_StartZeit = 0;
        o->ple_EndZeit = 480000;
        o->ple_SourceEnd = 480000;
        o->ple_Stretch = 1.0f;
        SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
        // The object goes to the end of the first track's list, so several calls on one project
        // put their objects on the same track in call order. Once linked, it is reached through
        // the project, and the tests don't free it.
        AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
        return o;
    }
    // Fills the one session that the editor hands out, so a second call replaces what the first
    // one set, and pointers taken from the session before that are out of date. The object may be
    // null, which leaves the project alone in the session.
    MidiEditorSession* Session(ProjektInfo* vip, PlayListEntry* o) {
        MidiEditorAttach(true);
        MidiEditorSession* c = MidiEditorGetSession();
        MidiEditorFillSession(c, vip, o, 0, false);
        return c;
    }
    // Must be declared before folder, whose initialiser reads dir.Path(): members are initialised
    // in the order of their declaration.
    qortest::ScratchDir dir;
    std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    std::vector<std::string> messages;
};

// Keeps the range and flags of each change so that tests can check how many announcements came as
// well as what they covered. For selections the count is enough, since the tests ask whether a
// batch holds them back.
struct Recorded : CMidiBufListener {
    struct Call {
        int32_t first, last;
        uint32_t flags;
    };
    std::vector<Call> changes;
    int selections = 0;
    void OnEventsChanged(int32_t f, int32_t l, uint32_t fl) override { changes.push_back({f, l, fl}); }
    void OnSelectionChanged(int32_t, int32_t) override { ++selections; }
};

// The object's length in the arrangement in whole milliseconds (samples at 48000 Hz),
// 0 without an object; the edited MIDI project's length in samples, which bounds the
// editor's view.
TEST_F(MidiEditorDataTest, ObjectLengthInMillisecondsAndTheSourcesLengthInSamples) {
    ProjektInfo* vip = NewVip();
    PlayListEntry* o = ObjectWith(vip, {{0.0, 0x90, 60, 100, 0}, {1.0, 0x80, 60, 0, 0}});
    const struct {
        int32_t start, end, sourceLength;
    } cases[] = {{0, 480000, 480000}, {1000, 1000 + 47977, 96000}, {24000, 24024, 1}};
    // The lengths are picked around the rounding: 480000 samples are exactly 10000 ms, 47977 are
    // 999.52 ms and give 1000, and 24 samples are exactly 0.5 ms and give 1. Cutting off the
    // fraction would give 999 and 0 for the last two.
    for (const auto& k : cases) {
        o->ple_StartZeit = k.start, o->ple_EndZeit = k.end;
        o->ple_Source->pi_Length = k.sourceLength;
        // The session is filled again after the object and its source were changed, so the values
        // asked for next can't come from the previous round.
        MidiEditorSession* c = Session(vip, o);
        EXPECT_EQ(MidiEditorObjectLengthMs(c), std::lround((k.end - k.start) * 1000.0 / 48000.0)) << k.end;
        EXPECT_EQ(MidiEditorSourceLength(c), k.sourceLength);
    }
    // Without an object the source length falls back to the length of the virtual project itself.
    MidiEditorSession* c = Session(vip, nullptr);
    EXPECT_EQ(MidiEditorObjectLengthMs(c), 0);
    EXPECT_EQ(MidiEditorSourceLength(c), vip->pi_Length);
}

TEST_F(MidiEditorDataTest, TheWorkingCopyPairsNotesAndClosesHangingOnes) {
    ProjektInfo* vip = NewVip();
    // Two overlapping notes of key 60 (the older one carries the note-off's pair
    // number), an orphan note-off, and a note-on on channel 3 left hanging.
    PlayListEntry* o = ObjectWith(vip, {{0.0, 0x90, 60, 100, 1},
                                        {0.5, 0x90, 60, 90, 1},
                                        {1.0, 0x80, 60, 0, 1},
                                        {1.5, 0x80, 60, 0, 1},
                                        {2.0, 0x80, 64, 0, 1},
                                        {2.5, 0x93, 70, 80, 2},
                                        {3.0, 0xB0, 7, 100, 1}});
    // The number 7 ties the first note-on to the first note-off. It is set by hand because zeroed
    // events carry no pair number, and the second note, left at 0, has to be paired by the order
    // of the events instead.
    MidiEventsOf(o->ple_Source)[0].me_Reserved = 7;
    MidiEventsOf(o->ple_Source)[2].me_Reserved = 7;
    MidiEditorSession* c = Session(vip, o);
    CMidiBuffer b;
    ASSERT_EQ(b.Load(c->eventArray, c->eventBytes, nullptr, 1000.0, c->originBeats, 4.0, c->timeScale), 1);
    // Seven events were stored; the eighth is the note-off that loading adds for the hanging note
    // on key 70.
    ASSERT_EQ(b.Count(), 8);
    // The older note-on keeps the note-off that carries its number; the newer one takes the next.
    EXPECT_EQ(b.FindPartner(0), 2);
    EXPECT_EQ(b.FindPartner(1), 3);
    // Pair number 0 means unpaired. The note-off on key 64 has no note-on before it, so it stays
    // in the list but gets neither a number nor a partner.
    EXPECT_EQ(b.GetPairNumber(4), 0u);
    EXPECT_EQ(b.FindPartner(4), -1);
    // The hanging note got a note-off at the last event's position.
    const int32_t off = b.FindPartner(5);
    ASSERT_EQ(off, 7);
    // The added note-off takes over the note-on's channel nibble (0x93 becomes 0x83), key and
    // source track, with 64 as its release velocity. It sorts behind the controller that already
    // stands at 3.0, hence index 7.
    EXPECT_EQ(b.GetStatus(off), 0x83);
    EXPECT_EQ(b.GetData1(off), 70);
    EXPECT_EQ(b.GetData2(off), 64);
    EXPECT_EQ(b.GetSourceTrack(off), 2);
    EXPECT_DOUBLE_EQ(b.GetPosition(off), 3.0);
    EXPECT_EQ(*c->eventBytes, 8 * kMidiEventBytes);  // written back at once
    // Finds the first event at or after a position: 0.7 lies between the events at 0.5 and 1.0 and
    // gives index 2, and a position past the last event gives -1.
    EXPECT_EQ(b.FindEventAt(0.0), 0);
    EXPECT_EQ(b.FindEventAt(0.7), 2);
    EXPECT_EQ(b.FindEventAt(9.0), -1);
}

TEST_F(MidiEditorDataTest, PairNumbersNearTheLimitAreRenumberedKeepingThePairs) {
    ProjektInfo* vip = NewVip();
    // Two overlapping notes of key 60 paired first-in first-out by their numbers, a
    // controller carrying a stray number and an orphan note-off.
    PlayListEntry* o = ObjectWith(vip, {{0.0, 0x90, 60, 100, 1},
                                        {0.5, 0x90, 60, 90, 1},
                                        {1.0, 0x80, 60, 0, 1},
                                        {1.2, 0xB0, 7, 50, 1},
                                        {1.5, 0x80, 60, 0, 1},
                                        {2.0, 0x80, 64, 0, 1}});
    // The largest 32-bit value is 4294967295, so a few more new pairs would wrap these numbers
    // round to 0, which stands for no pair. The controller deliberately carries the second note's
    // number, to show that an event that is no note can't take part in a pair.
    const uint32_t numbers[] = {4294967290u, 4294967291u, 4294967290u, 4294967291u, 4294967291u, 4294967000u};
    for (int i = 0; i < 6; ++i) MidiEventsOf(o->ple_Source)[i].me_Reserved = numbers[i];
    MidiEditorSession* c = Session(vip, o);
    CMidiBuffer b;
    ASSERT_EQ(b.Load(c->eventArray, c->eventBytes, nullptr, 1000.0, c->originBeats, 4.0, c->timeScale), 1);
    ASSERT_EQ(b.Count(), 6);
    EXPECT_EQ(b.FindPartner(0), 2);
    EXPECT_EQ(b.FindPartner(1), 4);
    // New numbers start at 1 and follow the order of the note-ons. The controller and the orphan
    // note-off drop to 0 instead of keeping their old values, so those can't meet a number given
    // out later.
    EXPECT_EQ(b.GetPairNumber(0), 1u);
    EXPECT_EQ(b.GetPairNumber(1), 2u);
    EXPECT_EQ(b.GetPairNumber(3), 0u);
    EXPECT_EQ(b.GetPairNumber(5), 0u);
    // The project holds the new numbers as well, and no event kept the pass's mark.
    const MidiEvent* stored = reinterpret_cast<const MidiEvent*>(*c->eventArray);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(stored[i].me_Reserved, b.GetPairNumber(i)) << i;
        EXPECT_EQ(stored[i].me_Flags & kMidiEventMark, 0) << i;
    }
}

TEST_F(MidiEditorDataTest, LoadingWithoutAValidArrayLeavesTheCopyEmptyAndTheOldArrayAlone) {
    ProjektInfo* vip = NewVip();
    PlayListEntry* o = ObjectWith(vip, {{0.0, 0xB0, 7, 10, 0}, {1.0, 0xB0, 7, 20, 0}});
    MidiEditorSession* c = Session(vip, o);
    // A byte copy of the project's array, taken before any buffer is loaded, against which each
    // round is compared.
    const std::vector<uint8_t> before(*c->eventArray, *c->eventArray + *c->eventBytes);
    int32_t negative = -48;
    uint8_t* none = nullptr;
    // Three ways to lack an array: no pointer to the array, no pointer to its size, and a valid
    // pointer to a null array whose size is negative.
    const struct {
        uint8_t** events;
        int32_t* bytes;
    } cases[] = {{nullptr, c->eventBytes}, {c->eventArray, nullptr}, {&none, &negative}};
    for (const auto& k : cases) {
        CMidiBuffer b;
        // Each round first loads good data, so that the failing Load has old events and an old
        // target array to let go of. On an empty buffer the checks below would pass without
        // proving that.
        ASSERT_EQ(b.Load(c->eventArray, c->eventBytes, nullptr, 1000.0, c->originBeats, 4.0, c->timeScale), 1);
        ASSERT_EQ(b.Count(), 2);
        EXPECT_EQ(b.Load(k.events, k.bytes, nullptr, 1000.0, c->originBeats, 4.0, c->timeScale), 0);
        EXPECT_EQ(b.Count(), 0);
        EXPECT_EQ(b.Current(), -1);
        // Edits stay in the copy: the array the earlier load came from is not written.
        b.BeginChange();
        // Adding and then deleting exercises both directions: if the buffer still pointed at the
        // earlier array, either edit would change its size or its bytes.
        b.AddEvent(0.5, 0);
        b.EndChange();
        b.SelectAll();
        b.DeleteSelected();
        // The size is asserted first because the comparison below reads before.size() bytes and
        // would run past the end of a shortened array.
        ASSERT_EQ(*c->eventBytes, static_cast<int32_t>(before.size()));
        EXPECT_EQ(std::memcmp(*c->eventArray, before.data(), before.size()), 0);
    }
}

TEST_F(MidiEditorDataTest, AMovedEventReSortsStablyStaysCurrentAndIsAnnouncedWhole) {
    ProjektInfo* vip = NewVip();
    PlayListEntry* o = ObjectWith(vip, {{0.0, 0xB0, 1, 1, 0},
                                        {1.0, 0xB0, 1, 2, 0},
                                        {1.0, 0xB0, 1, 3, 0},
                                        {2.0, 0xB0, 1, 4, 0}});
    MidiEditorSession* c = Session(vip, o);
    CMidiBuffer b;
    ASSERT_EQ(b.Load(c->eventArray, c->eventBytes, nullptr, 1000.0, c->originBeats, 4.0, c->timeScale), 1);
    Recorded r;
    b.AddListener(&r);
    b.Select(3, true);
    ASSERT_EQ(b.Current(), 3);
    b.BeginChange();
    // The event moves from 2.0 to 1.0, where two others already stand. The stable sort puts it
    // behind them, so it keeps index 3 and the order stays 1, 2, 3, 4; an unstable sort could swap
    // events of equal position.
    b.SetPosition(3, 1.0);
    b.EndChange();
    ASSERT_EQ(r.changes.size(), 1u);
    // One event was moved, but the announcement spans the whole list with bit 0 set, because a new
    // sorting can give other events new indices and a listener can't rely on the ones it
    // remembers.
    EXPECT_EQ(r.changes[0].first, 0);
    EXPECT_EQ(r.changes[0].last, 3);
    EXPECT_TRUE(r.changes[0].flags & 1);
    const uint8_t order[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b.GetData2(i), order[i]);
    EXPECT_EQ(b.Current(), 3);
    // Deleting shortens the project's array.
    b.BeginChange();
    b.DeleteEvent(0);
    b.EndChange();
    EXPECT_EQ(*c->eventBytes, 3 * kMidiEventBytes);
    EXPECT_EQ(b.GetData2(0), 2);
}

TEST_F(MidiEditorDataTest, ChangingTheKindOfSelectedNonNotesKeepsNotesAndTheChannel) {
    // The event-kind table's status bytes, indexed as the kind box lists them.
    const uint8_t kindTable[20] = {0,    0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0xF1,
                                   0xF2, 0xF3, 0xF6, 0xF7, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF};
    const std::vector<Ev> events = {{0.0, 0x92, 60, 100, 0},   // selected note-on: kept
                                    {0.5, 0xB3, 7, 90, 0},     // selected controller, channel 4
                                    {1.0, 0x82, 60, 0, 0},     // selected note-off: kept
                                    {1.5, 0xE5, 0, 64, 0},     // selected pitch bend, channel 6
                                    {2.0, 0xF0, 1, 2, 0},      // selected system exclusive
                                    {2.5, 0xB1, 10, 20, 0}};   // not selected
    const bool selected[] = {true, true, true, true, true, false};
    // The indices cover the separate cases: 0 changes nothing, 3, 5 and 6 are channel messages
    // (0xA0, 0xC0, 0xD0), and 8, 12 and 19 are system messages (0xF0, 0xF6, 0xFF).
    for (int32_t kindIndex : {0, 3, 5, 6, 8, 12, 19}) {
        SCOPED_TRACE(kindIndex);
        // Each round needs a new project, since the change is written through to the stored events
        // and the next round must start from the original status bytes.
        ProjektInfo* vip = NewVip();
        PlayListEntry* o = ObjectWith(vip, events);
        MidiEditorSession* c = Session(vip, o);
        CMidiBuffer b;
        ASSERT_EQ(b.Load(c->eventArray, c->eventBytes, nullptr, 1000.0, c->originBeats, 4.0, c->timeScale), 1);
        for (int32_t i = 0; i < 6; ++i) b.Select(i, selected[i]);
        Recorded r;
        b.AddListener(&r);
        b.SetKindOfSelectedNonNotes(kindIndex);
        const MidiEvent* stored = MidiEventsOf(o->ple_Source);
        ASSERT_EQ(*c->eventBytes, 6 * kMidiEventBytes);
        for (int32_t i = 0; i < 6; ++i) {
            const uint8_t old = events[i].status, oldKind = old & 0xF0;
            uint8_t want = old;
            // The expected value is worked out here apart from the buffer's code. Notes are
            // skipped by the high nibble, whatever their channel: turning one half of a pair into
            // another kind would leave the other half without a partner.
            if (kindIndex != 0 && selected[i] && oldKind != 0x80 && oldKind != 0x90) {
                const uint8_t kind = kindTable[kindIndex];
                // From 0xF0 up the low nibble belongs to the message type and is not a channel, so
                // it must not be carried over. With index 5, 0xB3 becomes 0xC3, but 0xF0 becomes
                // plain 0xC0; with index 8, 0xB3 becomes 0xF0.
                const uint8_t channel = old < 0xF0 ? old & 0x0F : 0;
                want = static_cast<uint8_t>(kind < 0xF0 ? kind + channel : kind);
            }
            EXPECT_EQ(b.GetStatus(i), want) << "event " << i;
            EXPECT_EQ(stored[i].me_Status, want) << "event " << i << " in the project";
            EXPECT_EQ(b.GetData1(i), events[i].data1);
            EXPECT_EQ(b.GetData2(i), events[i].data2);
        }
        // One announcement for the whole batch, none when nothing changed.
        EXPECT_EQ(r.changes.size(), kindIndex == 0 ? 0u : 1u);
        // The note-on and note-off were selected as well, yet they are still joined after the
        // batch.
        EXPECT_EQ(b.FindPartner(0), 2);
        b.RemoveListener(&r);
    }
}

TEST_F(MidiEditorDataTest, PositionsBeatGridAndSettings) {
    ProjektInfo* vip = NewVip();
    PlayListEntry* o = ObjectWith(vip, {{4.0, 0xB0, 1, 1, 0}});
    MidiEditorSession* c = Session(vip, o);
    c->timeScale = 2.0;
    c->originBeats = 16.0;
    MidiEvent e{};
    e.me_Quarters = 4.0;
    // A position is the origin plus the stored quarters divided by the time scale: 16 + 4 / 2 =
    // 18. SetEventPosition goes the other way, (18 - 16) * 2 = 4, and also refreshes the time
    // fields that are derived from the quarters.
    EXPECT_DOUBLE_EQ(GetEventPosition(c, &e, 4), 18.0);
    SetEventPosition(c, &e, 18.0, 4);
    EXPECT_DOUBLE_EQ(e.me_Quarters, 4.0);
    // Four quarters after the object's zero point at 120 BPM: 2 s, 1 bar, every field.
    EXPECT_NEAR(e.me_Time, 2.0, 1e-9);
    EXPECT_EQ(e.me_Seconds, 2);
    EXPECT_EQ(e.me_Milliseconds, 0);
    EXPECT_NEAR(e.me_Measures, 1.0, 1e-9);
    std::vector<int32_t> beats, bars;
    // 160 pixels for 16 beats make 10 pixels a beat. Four of the 16 beats are bar lines and are
    // listed as bars alone, which leaves 12 beat lines, the first at pixel 10.
    BuildBeatGrid(&beats, &bars, 0, 160, 0.0, 16.0, c);
    EXPECT_EQ(bars, (std::vector<int32_t>{0, 40, 80, 120}));
    ASSERT_EQ(beats.size(), 12u);
    EXPECT_EQ(beats[0], 10);
    // With 100 pixels a beat is 6.25 pixels wide, too narrow for beat lines, while the bars 25
    // pixels apart remain. The same vectors are passed again, so this also shows that earlier
    // content is cleared.
    BuildBeatGrid(&beats, &bars, 0, 100, 0.0, 16.0, c);
    EXPECT_TRUE(beats.empty());
    EXPECT_EQ(bars.size(), 4u);
    // A position that lies on a bar line is its own next bar line.
    EXPECT_DOUBLE_EQ(NextBarLine(8.0, c), 8.0);
    // The defaults and the time format's limits.
    EXPECT_EQ(GetMidiEditorPrefs().MidiEditorFlags, 0x781u);
    // The radix is held within 1 to 19 at either end, so the value kept in the preferences is
    // always in range.
    MidiEditorSetTimeFormat(c, 25);
    EXPECT_EQ(GetMidiEditorPrefs().MidiEditorRadix, 19);
    MidiEditorSetTimeFormat(c, 0);
    EXPECT_EQ(GetMidiEditorPrefs().MidiEditorRadix, 1);
    // The flag is stored the other way round from the argument: passing false sets the bit that
    // suppresses playing.
    EXPECT_EQ(MidiEditorSetPlayClickedNotes(false) & MEF_NO_CLICK_PLAY, MEF_NO_CLICK_PLAY);
}

TEST_F(MidiEditorDataTest, UndoRestoresTheCounterAndAnEditAfterUndoDropsRedo) {
    ProjektInfo* vip = NewVip();
    PlayListEntry* o = ObjectWith(vip, {{0.0, 0xB0, 1, 1, 0}});
    MidiEditorSession* c = Session(vip, o);
    *c->modifiedCounter = 3;
    // Taken after the counter was set to 3, so the first snapshot carries that value together with
    // the events and Undo can bring both back.
    MidiEditorResetHistory(c);
    CMidiBuffer b;
    ASSERT_EQ(b.Load(c->eventArray, c->eventBytes, nullptr, 1000.0, c->originBeats, 4.0, c->timeScale), 1);
    b.BeginChange();
    b.SetData2(0, 50);
    b.EndChange();
    // The test raises the counter itself before the snapshot is pushed, so the new snapshot
    // records the state after the edit, with 4, and the step back to 3 becomes visible.
    ++*c->modifiedCounter;
    MidiEditorPushSnapshot(c);
    EXPECT_TRUE(MidiEditorCanUndo(c));
    MidiEditorUndo(c);
    EXPECT_EQ(*c->modifiedCounter, 3);
    EXPECT_EQ(MidiEventsOf(o->ple_Source)[0].me_Data2, 1);
    EXPECT_TRUE(MidiEditorCanRedo(c));
    MidiEditorPushSnapshot(c);  // a new edit after Undo
    EXPECT_FALSE(MidiEditorCanRedo(c));
    // Closing after no edit reverts to the first snapshot.
    MidiEditorResetHistory(c);
    // Writes straight into the project's array, past the buffer and the history. The history holds
    // just the snapshot from the reset, with the value 1, so Revert has to restore from it even
    // though no edit was pushed.
    MidiEventsOf(o->ple_Source)[0].me_Data2 = 99;
    MidiEditorRevert(c);
    EXPECT_EQ(MidiEventsOf(o->ple_Source)[0].me_Data2, 1);
}

TEST_F(MidiEditorDataTest, PastingReplacesCopiedCurvesOnlyAndLandsOnThePlayPosition) {
    ProjektInfo* vip = NewVip();
    PlayListEntry* o = ObjectWith(vip, {{0.0, 0xB0, 7, 10, 0},
                                        {0.5, 0xB0, 7, 20, 0},
                                        {1.0, 0xB0, 10, 30, 0},
                                        {4.0, 0xB0, 7, 1, 0},
                                        {4.25, 0xB0, 7, 2, 0},
                                        {4.5, 0x90, 60, 100, 0},
                                        {5.0, 0x80, 60, 0, 0}});
    MidiEditorSession* c = Session(vip, o);
    CMidiBuffer b;
    ASSERT_EQ(b.Load(c->eventArray, c->eventBytes, nullptr, 1000.0, c->originBeats, 8.0, c->timeScale), 1);
    // One controller event: pasted without deleting anything.
    b.Select(2, true);
    EventClipboard& clip = GetEventClipboard();
    // Copying replaces the clipboard's content instead of adding to it: the second copy below
    // holds two events, not three.
    CopyEvents(clip, b);
    ASSERT_EQ(clip.events.size(), 1u);
    ASSERT_TRUE(PasteEvents(clip, b, 4.25));
    EXPECT_EQ(b.Count(), 8);
    // Two events of controller 7: the curve within the pasted span is replaced.
    b.SelectNone();
    b.Select(0, true);
    b.Select(1, true);
    CopyEvents(clip, b);
    ASSERT_EQ(clip.events.size(), 2u);
    // The copied events lie 0.5 apart, so the pasted span is 4.0 to 4.5. In it the controller 7
    // events at 4.0 and 4.25 give way, while the controller 10 event pasted earlier at 4.25 and
    // the note-on at 4.5 are kept: 8 - 2 + 2 = 8.
    ASSERT_TRUE(PasteEvents(clip, b, 4.0));
    int32_t cc7 = 0;
    for (int32_t i = 0; i < b.Count(); ++i)
        if (b.GetStatus(i) == 0xB0 && b.GetData1(i) == 7 && b.GetPosition(i) >= 4.0 && b.GetPosition(i) <= 4.5) {
            ++cc7;
            EXPECT_TRUE(b.IsSelected(i));
        }
    EXPECT_EQ(cc7, 2);
    EXPECT_EQ(b.Count(), 8);  // two replaced by two; the notes stay
    const int32_t first = b.FindEventAt(4.0);
    EXPECT_DOUBLE_EQ(b.GetPosition(first), 4.0);
}

TEST(MidiEditorDrumMaps, StoredRecordsRoundTripAndBadValuesDefault) {
    ASSERT_EQ(CreateGlobalInfo(), 1);
    // Zeroed raw memory serves as the project, since the drum map calls need just its fields and
    // no tracks or list links. It never enters GI's lists, so the test has to free the maps and
    // then the memory itself, as a char array.
    auto* project = reinterpret_cast<ProjektInfo*>(new char[sizeof(ProjektInfo)]());
    // Id 1 resolves to the General MIDI map although the test has not created a map in this
    // project.
    DrumMap* gm = FindDrumMap(project, 1);
    ASSERT_NE(gm, nullptr);
    EXPECT_EQ(gm->id, 1);
    EXPECT_STREQ(gm->name, "GM");
    EXPECT_EQ(gm->entries[38]->name, "Snare 1");
    EXPECT_EQ(gm->entries[84]->name, "Bell Tree");
    EXPECT_EQ(gm->entries[12]->name, "");
    EXPECT_EQ(gm->entries[44]->group, 3);
    EXPECT_EQ(gm->entries[27]->group, 2);
    EXPECT_EQ(gm->entries[40]->group, 255);
    // Channels count from 0, so 9 is MIDI channel 10, the percussion channel of General MIDI.
    EXPECT_EQ(gm->entries[36]->outputChannel, 9);
    DrumMap* mine = CreateDrumMap(project);
    EXPECT_EQ(mine->id, 2);  // id 1 stays the default map's
    std::strcpy(mine->name, "Kit");
    mine->entries[36]->Set("Kick", 36, 38, 9, 0.5f, 4);
    mine->entries[36]->quantize.swing = 0.75;
    SwapDrumMapRows(mine, 3, 5);
    uint8_t head[kStoredDrumMapBytes], entry[kStoredDrumEntryBytes];
    EncodeStoredDrumMap(mine, head);
    EncodeStoredDrumEntry(mine->entries[36], entry);
    DrumMap* back = CreateDrumMap(project);
    ASSERT_TRUE(ApplyStoredDrumMap(back, head, sizeof head));
    ASSERT_TRUE(ApplyStoredDrumEntry(back->entries[36], entry, sizeof entry));
    uint8_t head2[kStoredDrumMapBytes], entry2[kStoredDrumEntryBytes];
    // Encoding the decoded map once more and comparing the bytes checks the stored fields
    // together, without listing them here. A value that was written but not read back would show
    // up as a different byte.
    EncodeStoredDrumMap(back, head2);
    EncodeStoredDrumEntry(back->entries[36], entry2);
    EXPECT_EQ(std::memcmp(head, head2, sizeof head), 0);
    EXPECT_EQ(std::memcmp(entry, entry2, sizeof entry), 0);
    // Colour 12 reads 0, uses-global 7 reads 1, an unterminated name is cut.
    entry[144] = 12;
    entry[152] = 7;
    std::memset(entry + 2, 'x', 130);
    // False reports that something had to be repaired, not that nothing was read: the entry has
    // still taken over the usable values. The name field is 130 bytes long with no terminator
    // left, so 129 characters are kept.
    EXPECT_FALSE(ApplyStoredDrumEntry(back->entries[37], entry, sizeof entry));
    EXPECT_EQ(back->entries[37]->colour, 0);
    EXPECT_EQ(back->entries[37]->usesGlobal, 1);
    EXPECT_EQ(back->entries[37]->name.size(), 129u);
    // A short entry keeps the defaults beyond its end.
    DrumMap* shortMap = CreateDrumMap(project);
    EXPECT_FALSE(ApplyStoredDrumEntry(shortMap->entries[5], entry, 100));
    EXPECT_FLOAT_EQ(shortMap->entries[5]->velocityFactor, 1.0f);
    // Must come before the project's memory is released, because the maps are reached through it.
    FreeProjectDrumMaps(project);
    delete[] reinterpret_cast<char*>(project);
    FreeGlobalInfo();
}

TEST_F(MidiEditorDataTest, RenderingScalesVelocitiesAndMovesChannels) {
    ProjektInfo* vip = NewVip();
    PlayListEntry* o = ObjectWith(vip, {{0, 0x90, 36, 1, 0}, {0, 0x90, 37, 127, 0}, {0, 0x90, 38, 100, 0},
                                        {0, 0x90, 39, 0, 0},  {0, 0x80, 36, 0, 0}});
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    DrumMap* map = CreateDrumMap(vip);
    // The factors meet both limits: 1 * 0.5 is raised to 1, since a note-on with velocity 0 means
    // note-off in MIDI, 127 * 0.5 = 63.5 is cut to 63, and 100 * 2 = 200 stops at 127. Velocities
    // that were 0 before stay 0.
    map->entries[36]->velocityFactor = 0.5f;
    map->entries[37]->velocityFactor = 0.5f;
    map->entries[38]->velocityFactor = 2.0f;
    map->entries[38]->outputChannel = 9;
    map->entries[36]->outputPitch = 35;
    SetTrackDrumMapId(track, map->id);
    // Rewrites the events in the source project in place, which is why the results are read from
    // the object's source afterwards. Key 37 has no output channel set, so its event keeps channel
    // 0 and status 0x90.
    RenderDrumMap(vip, track);
    const MidiEvent* e = MidiEventsOf(o->ple_Source);
    EXPECT_EQ(e[0].me_Data2, 1);
    EXPECT_EQ(e[0].me_Data1, 35);
    EXPECT_EQ(e[1].me_Data2, 63);
    EXPECT_EQ(e[2].me_Data2, 127);
    EXPECT_EQ(e[2].me_Status, 0x99);
    EXPECT_EQ(e[1].me_Status, 0x90);
    EXPECT_EQ(e[3].me_Data2, 0);
    EXPECT_EQ(e[4].me_Data2, 0);
}

TEST_F(MidiEditorDataTest, RenderingPassesOverAnObjectWithoutEvents) {
    ProjektInfo* vip = NewVip();
    // Created first, so it stands in front of the other object on the track and rendering has to
    // get past it to reach the notes.
    PlayListEntry* empty = ObjectWith(vip, {});
    PlayListEntry* o = ObjectWith(vip, {{0, 0x90, 36, 100, 0}, {1, 0x80, 36, 0, 0}});
    ASSERT_EQ(empty->ple_Source->pi_MidiEvents, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    DrumMap* map = CreateDrumMap(vip);
    map->entries[36]->outputPitch = 40;
    map->entries[36]->outputChannel = 9;
    SetTrackDrumMapId(track, map->id);
    RenderDrumMap(vip, track);
    const MidiEvent* e = MidiEventsOf(o->ple_Source);
    // Note-on and note-off must move to the same key and channel, otherwise the sounding note
    // would never be ended.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(e[i].me_Data1, 40) << i;
        EXPECT_EQ(e[i].me_Status & 0x0F, 9) << i;
    }
    EXPECT_EQ(empty->ple_Source->pi_MidiEventBytes, 0);
}

TEST_F(MidiEditorDataTest, ADrumMapListReadsBackAndDamageIsDefaulted) {
    ProjektInfo* vip = NewVip();
    DrumMap* map = CreateDrumMap(vip);
    std::strcpy(map->name, "Kit");
    map->entries[36]->Set("Kick", 36, 38, 9, 0.5f, 1);
    // The list as the writer lays it out: "mdrm" and 128 "mdri".
    std::vector<uint8_t> list;
    // Writes one chunk in RIFF manner: a four-letter id, the size as 32 bits with the low byte
    // first, the data, and a zero byte after data of odd length. The size does not count that
    // filler byte.
    const auto chunk = [&list](const char* id, const uint8_t* data, size_t n) {
        list.insert(list.end(), id, id + 4);
        for (int i = 0; i < 4; ++i) list.push_back(static_cast<uint8_t>(n >> (8 * i)));
        list.insert(list.end(), data, data + n);
        if (n & 1) list.push_back(0);
    };
    uint8_t head[kStoredDrumMapBytes], entry[kStoredDrumEntryBytes];
    EncodeStoredDrumMap(map, head);
    chunk("mdrm", head, sizeof head);
    for (int s = 0; s < 128; ++s) {
        EncodeStoredDrumEntry(map->entries[s], entry);
        chunk("mdri", entry, sizeof entry);
    }
    ProjektInfo* other = NewVip();
    // Starts at -1 so that the 0 checked below proves the reader has set it.
    int32_t problems = -1;
    ASSERT_EQ(ReadDrumMapListBytes(other, list.data(), list.size(), &problems), 1);
    EXPECT_EQ(problems, 0);
    ASSERT_EQ(DrumMapsOf(other).size(), 1u);
    DrumMap* got = DrumMapsOf(other)[0];
    EXPECT_STREQ(got->name, "Kit");
    EXPECT_EQ(got->entries[36]->outputPitch, 38);
    // Reading moves the project's id counter along with the id it found, so a map created later
    // doesn't receive an id already in use.
    EXPECT_EQ(DrumMapIdCounter(other), map->id);
    // Cut after 40 entries: the rest keep their defaults and the damage is counted.
    ProjektInfo* third = NewVip();
    // Leaves the header chunk (8 + 204), 40 whole entries (8 + 224 each) and 100 bytes of the
    // 41st, 9592 bytes altogether. The numbers must follow the stored record sizes, or the cut
    // would fall elsewhere.
    list.resize(8 + 204 + 40 * (8 + 224) + 100);
    ASSERT_EQ(ReadDrumMapListBytes(third, list.data(), list.size(), &problems), 1);
    EXPECT_GT(problems, 0);
    ASSERT_EQ(DrumMapsOf(third).size(), 1u);
    // Entry 100 lies behind the cut, and its default output pitch is its own key.
    EXPECT_EQ(DrumMapsOf(third)[0]->entries[100]->outputPitch, 100);
}

// Adds an input on loopback port 0, so the tests can check the exact messages the editor's output
// sends.
class MidiEditorPreviewTest : public MidiEditorDataTest {
protected:
    struct Recorder {
        pm::MidiIn* in = nullptr;
        std::mutex m;
        std::vector<uint32_t> got;
        // Static because the port takes a plain function; the recorder travels along as the
        // instance value. The mutex is there because messages may arrive on another thread than
        // the one running the test.
        static void Proc(pm::MidiIn*, uint32_t msg, uintptr_t inst, uintptr_t p1, uintptr_t) {
            auto* r = reinterpret_cast<Recorder*>(inst);
            std::lock_guard<std::mutex> g(r->m);
            if (msg == pm::kMimData) r->got.push_back(static_cast<uint32_t>(p1));
        }
    } rec;
    void SetUp() override {
        MidiEditorDataTest::SetUp();
        // The devices are closed before the ports are set up anew, so none of them keeps a handle
        // to a port that is being replaced.
        CloseAllMidiEngineDevices();
        pm::ConfigurePorts(1, false);
        ASSERT_EQ(pm::OpenIn(&rec.in, 0, Recorder::Proc, reinterpret_cast<uintptr_t>(&rec)), 0);
        pm::StartIn(rec.in);
    }
    void TearDown() override {
        // The input is reset and closed while its port still exists; the base class then sets the
        // number of ports to 0.
        pm::ResetIn(rec.in);
        pm::CloseIn(rec.in);
        MidiEditorDataTest::TearDown();
    }
    std::vector<uint32_t> Take() {
        // Waits before taking the lock: Proc needs the same mutex to deliver, so waiting with it
        // held would block the very messages being waited for. Emptying the list afterwards makes
        // each call return just what came since the last one.
        pm::WaitLoopbackIdle(0);
        std::lock_guard<std::mutex> g(rec.m);
        auto v = rec.got;
        rec.got.clear();
        return v;
    }
};

TEST_F(MidiEditorPreviewTest, PreviewsScaleRouteAndFilterThroughMapsAndTrack) {
    ProjektInfo* vip = NewVip();
    PlayListEntry* o = ObjectWith(vip, {{0, 0xB0, 1, 1, 0}});
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    track->si_MidiSettings[3] = 0xFF;  // no channel override
    track->si_MixChannel.mc_Volume = 32767;
    MidiEditorSession* c = Session(vip, o);
    c->outputDevice = 0;
    c->instrumentSlot = 0;
    MidiEditorOpenDevice(c);
    MidiChannelMapView map;
    map.velocityScale = 32767;
    map.enabledChannels = 0xFFFF & ~(1u << 4);
    c->channelMap = &map;
    // The channel map's scale works as a share of 65535: 100 * 32767 / 65535 rounds to 50. The
    // expected words hold the status in the low byte, the key above it and the velocity above
    // that.
    MidiEditorPreviewNoteOn(c, 60, 0, 0, nullptr, 100);
    EXPECT_EQ(Take(), (std::vector<uint32_t>{0x90u | 60u << 8 | 50u << 16}));
    map.velocityScale = 0xFFFF;
    // At full scale 200 is not reduced, so the velocity is limited to 127, the largest a MIDI data
    // byte can hold. The call after it must send nothing, which the list with one entry shows.
    MidiEditorPreviewNoteOn(c, 60, 0, 0, nullptr, 200);
    MidiEditorPreviewNoteOn(c, 60, 4, 0, nullptr, 100);  // a disabled channel
    EXPECT_EQ(Take(), (std::vector<uint32_t>{0x90u | 60u << 8 | 127u << 16}));
    map.flags = 2;  // bypassed
    MidiEditorPreviewNoteOn(c, 60, 4, 0, nullptr, 100);
    EXPECT_EQ(Take(), (std::vector<uint32_t>{0x94u | 60u << 8 | 100u << 16}));
    // The map is a local of this test while the session lives on, so the pointer is taken back
    // here. It also leaves the drum map as the one source of changes in what follows.
    c->channelMap = nullptr;
    DrumMap* dm = CreateDrumMap(vip);
    dm->entries[36]->outputPitch = 38;
    dm->entries[36]->outputChannel = 9;
    dm->entries[36]->velocityFactor = 0.003f;
    MidiEditorPreviewNoteOn(c, 36, 0, 0, dm, 100);
    // The note-off follows the same key and channel as the note-on, but its release velocity
    // passes unscaled: 64 stays 64, while the note-on's 100 * 0.003 = 0.3 is raised to 1.
    MidiEditorPreviewNoteOff(c, 36, 0, 0, dm, 64);
    EXPECT_EQ(Take(), (std::vector<uint32_t>{0x99u | 38u << 8 | 1u << 16, 0x89u | 38u << 8 | 64u << 16}));
    track->si_MidiSettings[3] = 2;  // the track's channel wins
    MidiEditorPreviewNoteOn(c, 36, 0, 0, dm, 100);
    EXPECT_EQ(Take(), (std::vector<uint32_t>{0x92u | 38u << 8 | 1u << 16}));
    MidiEditorCloseDevice(c, true);
}

TEST_F(MidiEditorDataTest, InputWindowsShareOneOpenDeviceAndEachGetsEveryMessageOnce) {
    namespace pw = plat::win;
    pw::Harness harness;
    CloseAllMidiEngineDevices();
    pm::ConfigurePorts(1, false);
    AppHooks hooks;
    hooks.hasMainWindow = [] { return true; };
    InstallAppHooks(hooks);
    ASSERT_EQ(InitMidiDeviceLayer(), 1);
    ASSERT_EQ(ListMidiInputs(), 1);
    EXPECT_FALSE(GetMidiInputName(0).empty());
    EXPECT_TRUE(GetMidiInputName(1).empty());
    pw::HWND a = pw::CreateWindowEx(0, "Static", "a", pw::WS_POPUP, 0, 0, 10, 10, nullptr, 0);
    pw::HWND b = pw::CreateWindowEx(0, "Static", "b", pw::WS_POPUP, 0, 0, 10, 10, nullptr, 0);
    ASSERT_TRUE(OpenMidiInput(0, a));
    MidiInDevice* d = GetMidiInDevice(0);
    ASSERT_NE(d, nullptr);
    plat::midi::MidiIn* handle = d->handle;
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(OpenMidiInput(0, b));
    EXPECT_EQ(d->handle, handle);  // not opened again
    EXPECT_EQ(d->userCount, 1);  // the table is one user of the input layer
    // Opens the output side of the same loopback port, so an event played there comes back to both
    // windows through the one open input.
    ASSERT_EQ(initMidiDevice(0, 2), 0);
    MidiEngineEvent e{};
    e.message = 0x90 | 60 << 8 | 99 << 16;
    ASSERT_EQ(playEvent(&e, 0), 0);
    pm::WaitLoopbackIdle(0);
    for (pw::HWND w : {a, b}) {
        pw::MSG m{};
        // The last argument, 1, takes the message out of the queue, so the second look below would
        // find a message only if it had been delivered twice.
        ASSERT_TRUE(pw::PeekMessage(&m, w, WM_MIDI_INPUT_MESSAGE, WM_MIDI_INPUT_MESSAGE, 1));
        EXPECT_EQ(m.wParam, e.message);
        EXPECT_GE(static_cast<uint32_t>(m.lParam), d->startTime);
        EXPECT_FALSE(pw::PeekMessage(&m, w, WM_MIDI_INPUT_MESSAGE, WM_MIDI_INPUT_MESSAGE, 1));
    }
    // Closing the first keeps the device for the second; the 17th registration is refused.
    CloseMidiInput(0, a);
    EXPECT_EQ(d->handle, handle);
    // Window b still holds one place, so the loop starts at 1 and fills the rest. The same window
    // may register more than once, and each time it takes a place.
    for (int i = 1; i < kMidiInputTableWindows; ++i) ASSERT_TRUE(OpenMidiInput(0, a)) << i;
    EXPECT_FALSE(OpenMidiInput(0, b));
    // Drops the remaining registrations together; with no window left, the device itself is closed
    // and its handle becomes null.
    CloseMidiInputs();
    EXPECT_EQ(d->handle, nullptr);
    closeMidiDevice(0, 2);
    ShutdownMidiDeviceLayer();
    pw::DestroyWindow(a);
    pw::DestroyWindow(b);
}

}  // namespace midieditordata_test

namespace midieditordata_test {

TEST_F(MidiEditorPreviewTest, StoppingWhileNotPlayingResetsTheWholeDevice) {
    ProjektInfo* vip = NewVip();
    PlayListEntry* o = ObjectWith(vip, {{0, 0xB0, 1, 1, 0}});
    MidiEditorSession* c = Session(vip, o);
    c->outputDevice = 0;
    c->instrumentSlot = 0;
    MidiEditorOpenDevice(c);
    EXPECT_FALSE(MidiEditorOutputName(c).empty());
    CPlayMan play;
    play.SetContext(c);
    // Nothing has been started, yet Stop must still send: notes sounding from previews would
    // otherwise hang on the device.
    play.Stop(false);
    const std::vector<uint32_t> got = Take();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back() & 0xFF, 0xFFu);  // the system reset closes the device's panic
    play.PlaybackStarted(500.0);
    EXPECT_TRUE(play.Playing());
    EXPECT_NEAR(play.Position(), 1.0, 1e-9);  // 500 ms at 120 BPM
    // A negative time means that no stop position is given, so the position from the start, 1
    // beat, is kept.
    play.PlaybackStopped(-1.0);
    EXPECT_FALSE(play.Playing());
    EXPECT_NEAR(play.Position(), 1.0, 1e-9);
    MidiEditorCloseDevice(c, false);
}

}  // namespace midieditordata_test

namespace midieditordata_test {

TEST_F(MidiEditorDataTest, TheCurrentEventSurvivesReopeningAndBatchedSelectionsAreAnnouncedOnce) {
    ProjektInfo* vip = NewVip();
    PlayListEntry* o = ObjectWith(vip, {{0.0, 0xB0, 1, 1, 0}, {1.0, 0xB0, 1, 2, 0}, {2.0, 0xB0, 1, 3, 0}});
    MidiEditorSession* c = Session(vip, o);
    {
        // The block ends this buffer's life before the second one loads, so the selection and the
        // current event can't be passed on through the buffer object.
        CMidiBuffer b;
        ASSERT_EQ(b.Load(c->eventArray, c->eventBytes, nullptr, 1000.0, c->originBeats, 4.0, c->timeScale), 1);
        Recorded r;
        b.AddListener(&r);
        b.BeginChange();
        b.Select(2, true);
        b.SetData2(0, 9);
        b.EndChange();
        EXPECT_EQ(r.selections, 0);  // told through the batch's change only
        ASSERT_EQ(r.changes.size(), 1u);
        // The range joins both edits: the data change at event 0 and the selection of event 2. A
        // listener that redraws 0 to 2 therefore also shows the new selection, without a selection
        // call of its own.
        EXPECT_EQ(r.changes[0].first, 0);
        EXPECT_EQ(r.changes[0].last, 2);
        EXPECT_EQ(b.Current(), 2);
    }
    CMidiBuffer again;
    ASSERT_EQ(again.Load(c->eventArray, c->eventBytes, nullptr, 1000.0, c->originBeats, 4.0, c->timeScale), 1);
    EXPECT_EQ(again.Current(), 2);
    EXPECT_TRUE(again.IsSelected(2));
    EXPECT_EQ(again.GetData2(0), 9);
}

}  // namespace midieditordata_test
