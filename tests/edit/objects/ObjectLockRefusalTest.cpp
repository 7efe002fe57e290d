// Object edits that cannot have the list lock give up: with a wait for the lock that
// could never end (another thread holds it and waits for a lock this thread holds),
// each edit answers its failure, the track's objects stay as they were, and the
// refusal is logged and shown once. With the lock free the same edits do their work.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LockRefusalSupport.h"
#include "TestSupport.h"
#include "edit/markers/MarkerLists.h"
#include "edit/markers/TempoMapUpdate.h"
#include "edit/wave/CompleteSave.h"
#include "edit/wave/OneTrackView.h"
#include "edit/wave/UndoHist.h"
#include "engine/EngineSettings.h"
#include "engine/base/Progress.h"
#include "engine/memory/Pools.h"
#include "engine/samples/Samples.h"
#include "engine/signal/RUBBBAND.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "edit/steps/DragSteps.h"
#include "edit/steps/ObjectDrag.h"
#include "edit/steps/StepEdit.h"
#include "engine/base/AppServices.h"
#include "engine/base/Locks.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiProject.h"
#include "platform/os/threads/Sync.h"
#include "platform/os/threads/Thread.h"
#include "storage/ProjectTestSupport.h"
#include "storage/wave/WaveMarkers.h"

// The render block's stamp of the play position (its header's audio unit types clash
// with the project test support's).
void AddPlayPositionStamp(int32_t position);

namespace {

using projtest::ProjectFileTest;

using qortest::ListLockCycle;
using qortest::RefusalBoxes;

using qortest::RefusedOnce;

class ObjectLockRefusalTest : public ProjectFileTest {
public:
    using ProjectFileTest::NewRamProject;
    using ProjectFileTest::NewVirtualProject;
    void SetUp() override {
        ProjectFileTest::SetUp();
        GetObjectEditHooks() = ObjectEditHooks();
        GetObjectOpsHooks() = ObjectOpsHooks();
        src = NewRamProject("src.RAP", 1, 441000, 1);
        vip = NewVirtualProject("song.VIP", 2, 441000);
        ASSERT_TRUE(src && vip);
        track = HeadOf<SampleInfo>(&vip->pi_TrackList);
        other = GetTrackByIndex(vip, 1);
        ASSERT_TRUE(track && other);
        deadLocks = GetEngineLockState(kListAccess).DeadLocks;
    }
    void TearDown() override {
        GetEngineLockState(kListAccess).DeadLocks = deadLocks;
        ProjectFileTest::TearDown();
    }
    PlayListEntry* Obj(int32_t start, int32_t end) {
        PlayListEntry* o = AddObject(track, src, 0, start, end, 0, "o");
        o->ple_Stretch = 1.0f;
        o->ple_Flags3 = 0;
        o->ple_EndZeit2 = end;
        UpdateObjectGeometry(o, 0x33, 0x20000);
        return o;
    }
    struct Placed {
        std::vector<PlayListEntry*> order;
        std::vector<int32_t> starts;
        std::vector<int32_t> ends;
        std::vector<bool> selected;
        int32_t count;
        int32_t otherCount;
        bool operator==(const Placed&) const = default;
    };
    Placed Snapshot() const {
        Placed p{{}, {}, {}, {}, track->si_Objects, other->si_Objects};
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
            p.order.push_back(o);
            p.starts.push_back(o->ple_StartZeit);
            p.ends.push_back(o->ple_EndZeit);
            p.selected.push_back((o->ple_Flags & PLE_SELECTED) != 0);
        }
        return p;
    }
    ProjektInfo* src = nullptr;
    ProjektInfo* vip = nullptr;
    SampleInfo* track = nullptr;
    SampleInfo* other = nullptr;
    int32_t deadLocks = 0;
};

TEST_F(ObjectLockRefusalTest, EditsWithoutTheListLockChangeNothingAndSayWhy) {
    struct Case {
        const char* name;
        // Runs the edit on objects a (at 1000, selected) and b (at 5000, placed
        // before a in the list); answers what the edit returned (1 for a void one).
        std::function<int(ObjectLockRefusalTest&, PlayListEntry* a, PlayListEntry* b)> edit;
        int refused;              // the answer without the lock
        int32_t countAfter;       // objects left on the track once done with the lock
        int32_t otherCountAfter;  // objects on the other track then
    };
    const Case cases[] = {
        {"move selected objects to another track",
         [](ObjectLockRefusalTest& t, PlayListEntry*, PlayListEntry*) {
             return MoveSelectedObjectsToTrack(t.track, t.other, 0);
         },
         0, 1, 1},
        {"resort an object out of place",
         [](ObjectLockRefusalTest& t, PlayListEntry*, PlayListEntry* b) { return ResortObject(t.track, b); }, 0, 2, 0},
        {"split an object",
         [](ObjectLockRefusalTest& t, PlayListEntry* a, PlayListEntry*) {
             return SplitObject(t.vip, t.track, a, 1500, 0, 0) ? 1 : 0;
         },
         0, 3, 0},
        {"duplicate an object further on",
         [](ObjectLockRefusalTest& t, PlayListEntry* a, PlayListEntry*) {
             return DuplicateObjectShifted(t.vip, t.track, a, 10000);
         },
         0, 3, 0},
        {"delete an object",
         [](ObjectLockRefusalTest& t, PlayListEntry* a, PlayListEntry*) {
             DeleteObject(t.vip, t.track, a);
             return 1;
         },
         1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (PlayListEntry* o = HeadOf<PlayListEntry>(&other->si_ObjectList)) DeleteObject(vip, other, o);
        while (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList)) DeleteObject(vip, track, o);
        PlayListEntry* a = Obj(1000, 2000);
        PlayListEntry* b = Obj(5000, 6000);
        a->ple_Flags |= PLE_SELECTED;
        // b first in the list although it starts later: out of place.
        RemoveNode(&b->node, &track->si_Objects);
        AddHead(&track->si_ObjectList, &b->node, &track->si_Objects);
        const Placed before = Snapshot();
        const int32_t deadBefore = GetEngineLockState(kListAccess).DeadLocks;
        EXPECT_EQ(RefusedOnce([&] { return c.edit(*this, a, b); }, true), c.refused);
        EXPECT_TRUE(Snapshot() == before);
        // With the lock to be had the same edit does its work.
        EXPECT_EQ(c.edit(*this, a, b), 1);
        EXPECT_EQ(track->si_Objects, c.countAfter);
        EXPECT_EQ(other->si_Objects, c.otherCountAfter);
        EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadBefore + 1);
    }
}

// Operations of the engine, the render, the sample store and the save that need the
// list lock: without it each answers its failure, what it would change stays as it
// was (compared as a whole: object list, curve points, sample blocks and length,
// object sources, the render's play position stamps), and the refusal is logged and shown.
TEST_F(ObjectLockRefusalTest, OperationsWithoutTheListLockChangeNothingAndSayWhy) {
    ProjektInfo* copy = NewRamProject("copy.RAP", 1, 441000, 2);
    ASSERT_TRUE(copy);
    SampleInfo* sample = HeadOf<SampleInfo>(&src->pi_TrackList);
    ASSERT_TRUE(sample);
    // Everything the cases may touch, in one comparable list.
    auto state = [&](PlayListEntry* a, uint32_t decision) {
        std::vector<int64_t> v;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
            v.insert(v.end(), {o->ple_StartZeit, o->ple_EndZeit, reinterpret_cast<intptr_t>(o->ple_Sample),
                               reinterpret_cast<intptr_t>(o->ple_Source)});
        v.push_back(track->si_Objects);
        const TrackCurve& c = track->si_Curves[kCurveVolume];
        v.push_back(c.tc_PointCount);
        if (c.tc_Points.head)
            for (RubberListEntry* p = HeadOf<RubberListEntry>(&c.tc_Points); p; p = NextOf(p))
                v.insert(v.end(), {p->rle_Position, static_cast<int64_t>(p->rle_Value * 1e6)});
        v.insert(v.end(), {sample->si_Size, sample->si_Blocks, sample->si_Users});
        for (BlockEntry* be = HeadOf<BlockEntry>(&sample->si_BlockList); be; be = NextOf(be))
            v.insert(v.end(), {be->be_First, be->be_End, be->be_Bytes});
        v.push_back(a ? 1 : 0);
        v.push_back(decision);
        return v;
    };
    struct Case {
        const char* name;
        // Runs the operation on object a (at 1000 on the track); answers 1 when it
        // did its work, 0 when it gave up; `decision` takes what the render queued.
        std::function<int(ObjectLockRefusalTest&, PlayListEntry* a, uint32_t* decision)> run;
    };
    const Case cases[] = {
        {"add a volume curve point",
         [](ObjectLockRefusalTest& t, PlayListEntry*, uint32_t*) {
             return InsertCurvePoint(&t.track->si_Curves[kCurveVolume], 3000, 0.5f, 0, 0.0) ? 1 : 0;
         }},
        {"remove an object from its track",
         [](ObjectLockRefusalTest& t, PlayListEntry* a, uint32_t*) {
             const int32_t before = t.track->si_Objects;
             DeleteTrackObject(t.track, a);
             return t.track->si_Objects == before - 1 ? 1 : 0;
         }},
        {"shorten a sample",
         [](ObjectLockRefusalTest& t, PlayListEntry*, uint32_t*) {
             return SetSampleSize(HeadOf<SampleInfo>(&t.src->pi_TrackList), 1000, 0, 1);
         }},
        {"bind an object to the saved copy of its source",
         [copy](ObjectLockRefusalTest&, PlayListEntry* a, uint32_t*) { return RebindObjectSource(a, copy) ? 1 : 0; }},
        {"stamp a render block's play position",
         [](ObjectLockRefusalTest&, PlayListEntry*, uint32_t* decision) {
             const int32_t before = GI->gi_PositionQueueCount;
             AddPlayPositionStamp(1234);
             *decision = static_cast<uint32_t>(GI->gi_PositionQueueCount);
             return GI->gi_PositionQueueCount == before + 1 ? 1 : 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList)) DeleteObject(vip, track, o);
        PlayListEntry* a = Obj(0, 2000);
        uint32_t decision = static_cast<uint32_t>(GI->gi_PositionQueueCount);
        const std::vector<int64_t> before = state(a, decision);
        const int32_t deadBefore = GetEngineLockState(kListAccess).DeadLocks;
        EXPECT_EQ(RefusedOnce([&] { return c.run(*this, a, &decision); }), 0);
        EXPECT_EQ(state(a, decision), before);
        // With the lock to be had the same operation does its work.
        EXPECT_EQ(c.run(*this, a, &decision), 1);
        EXPECT_NE(state(nullptr, decision), before);
        EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadBefore + 1);
    }
}

// Copies that build into a project or record of their own: without the list lock
// each answers its failure, the projects and their lists stay as they were (the undo
// list, the target track's objects, the target's markers, the open projects) and the
// refusal is logged and shown once. With the lock free the same copy is made.
TEST_F(ObjectLockRefusalTest, CopiesWithoutTheListLockChangeNothingAndSayWhy) {
    AddProjektMarker(vip, 1000, "one");
    AddProjektMarker(vip, 3000, "two");
    auto nodes = [](const EngineList* l) {
        int64_t n = 0;
        for (EngineNode* e = GetHeadNode(l); e; e = GetNextNode(e)) ++n;
        return n;
    };
    auto state = [&] {
        std::vector<int64_t> v = {vip->pi_UndoCount, reinterpret_cast<intptr_t>(HeadOf<ProjektInfo>(&vip->pi_UndoList)),
                                  nodes(&vip->pi_UndoList), other->si_Objects, nodes(&other->si_ObjectList),
                                  src->pi_MarkerCounts[0], nodes(&src->pi_MarkerLists[0]), sb_PLProjekts,
                                  nodes(&GI->gi_VirtualProjects), sb_Projekts, nodes(&GI->gi_WaveProjects),
                                  vip->pi_Mode, vip->pi_SubProjectCount, nodes(&vip->pi_SubProjects)};
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&other->si_ObjectList); o; o = NextOf(o))
            v.insert(v.end(), {o->ple_StartZeit, o->ple_EndZeit});
        return v;
    };
    struct Case {
        const char* name;
        // Makes the copy; answers 1 when it was made.
        std::function<int(ObjectLockRefusalTest&)> copy;
    };
    const Case cases[] = {
        {"an undo copy of the project", [](ObjectLockRefusalTest& t) { return CreateUndoProjekt(t.vip, 0, 1, 0) ? 1 : 0; }},
        {"a track's objects onto another track",
         [](ObjectLockRefusalTest& t) { return CopyTrackObjectsInRange(t.vip, t.track, t.other, 0, 441000, 0); }},
        {"the project's markers into another project",
         [](ObjectLockRefusalTest& t) { return CopyCursorEntries(t.vip, t.src, 0, 441000, 100, 0, 1.0); }},
        {"a new virtual project",
         [](ObjectLockRefusalTest& t) { return t.NewVirtualProject("new.VIP", 2, 441000) ? 1 : 0; }},
        {"a new wave project", [](ObjectLockRefusalTest& t) { return t.NewRamProject("new.RAP", 1, 4410, 3) ? 1 : 0; }},
        {"a MIDI sub-project", [](ObjectLockRefusalTest& t) { return CreateMidiProject(t.vip, 44100, "m") ? 1 : 0; }},
        {"a filtered copy of a MIDI project as a sub-project",
         [source = CreateMidiProject(vip, 44100, "source")](ObjectLockRefusalTest& t) {
             return CreateMidiSubProject(t.vip, source, -1, 0xFFFF, 1) ? 1 : 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList)) DeleteObject(vip, track, o);
        Obj(1000, 2000);
        Obj(5000, 6000);
        const std::vector<int64_t> before = state();
        const int32_t deadBefore = GetEngineLockState(kListAccess).DeadLocks;
        EXPECT_EQ(RefusedOnce([&] { return c.copy(*this); }), 0);
        EXPECT_EQ(state(), before);
        // With the lock to be had the same copy is made.
        EXPECT_EQ(c.copy(*this), 1);
        EXPECT_NE(state(), before);
        EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadBefore + 1);
    }
}

// The list operations themselves: without the list lock each answers that it did
// nothing (false, or no node) and the list, its counter and the nodes' links stay as
// they were; a marker whose unlink was refused stays in its list, named and not freed.
// With the lock free each does its work, checked against a plain list of the same
// edits.
TEST_F(ObjectLockRefusalTest, ListOperationsWithoutTheListLockChangeNothingAndSayWhy) {
    struct Item {
        EngineNode node;
        int id;
    };
    struct Case {
        const char* name;
        // Runs the operation on a list of items 1, 2, 3 with `spare` (id 9) unlinked;
        // answers whether it did something.
        std::function<bool(EngineList*, int32_t*, Item* items, Item* spare)> run;
        std::vector<int> after;  // the ids in list order once done with the lock
    };
    const Case cases[] = {
        {"add at the head", [](EngineList* l, int32_t* c, Item*, Item* x) { return AddHead(l, &x->node, c); },
         {9, 1, 2, 3}},
        {"add at the tail", [](EngineList* l, int32_t* c, Item*, Item* x) { return AddTail(l, &x->node, c); },
         {1, 2, 3, 9}},
        {"insert after the first",
         [](EngineList* l, int32_t* c, Item* it, Item* x) { return InsertNode(l, &x->node, &it[0].node, c); },
         {1, 9, 2, 3}},
        {"insert at the head",
         [](EngineList* l, int32_t* c, Item*, Item* x) { return InsertNode(l, &x->node, nullptr, c); },
         {9, 1, 2, 3}},
        {"remove the middle one", [](EngineList*, int32_t* c, Item* it, Item*) { return RemoveNode(&it[1].node, c); },
         {1, 3}},
        {"remove the head", [](EngineList* l, int32_t* c, Item*, Item*) { return RemHead(l, c) != nullptr; }, {2, 3}},
        {"remove the tail", [](EngineList* l, int32_t* c, Item*, Item*) { return RemTail(l, c) != nullptr; }, {1, 2}},
        {"start the list anew", [](EngineList* l, int32_t* c, Item*, Item*) { return InitList(l, c); }, {}},
    };
    auto ids = [](const EngineList* l) {
        std::vector<int> v;
        for (EngineNode* n = GetHeadNode(l); n; n = GetNextNode(n)) v.push_back(FromNode<Item>(n)->id);
        std::vector<int> back;  // the same walk from the tail, reversed
        for (EngineNode* n = GetTailNode(l); n; n = GetPrevNode(n)) back.insert(back.begin(), FromNode<Item>(n)->id);
        EXPECT_EQ(v, back);
        return v;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineList list;
        int32_t count = 0;
        InitList(&list, &count);
        Item items[3] = {{{}, 1}, {{}, 2}, {{}, 3}};
        Item spare{{nullptr, nullptr}, 9};
        for (Item& it : items) ASSERT_TRUE(AddTail(&list, &it.node, &count));
        const std::vector<EngineNode> links = {items[0].node, items[1].node, items[2].node, spare.node};
        const int32_t deadBefore = GetEngineLockState(kListAccess).DeadLocks;
        {
            qortest::CrashLogCapture log;
            RefusalBoxes boxes;
            bool did;
            uint32_t holder;
            {
                ListLockCycle cycle;
                holder = cycle.Holder();
                did = c.run(&list, &count, items, &spare);
            }
            EXPECT_FALSE(did);
            EXPECT_EQ(ids(&list), (std::vector<int>{1, 2, 3}));
            EXPECT_EQ(count, 3);
            const std::vector<EngineNode> now = {items[0].node, items[1].node, items[2].node, spare.node};
            for (size_t k = 0; k < links.size(); ++k) {
                EXPECT_EQ(now[k].next, links[k].next) << k;
                EXPECT_EQ(now[k].prev, links[k].prev) << k;
            }
            EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadBefore + 1);
            const std::string logged = log.Text();
            EXPECT_NE(logged.find("The engine lock ListAccess could not be taken by thread "), std::string::npos)
                << logged;
            EXPECT_NE(logged.find("held by thread " + std::to_string(holder) + " ("), std::string::npos) << logged;
            EXPECT_EQ(boxes.Texts().size(), 1u);
        }
        // With the lock to be had the same operation does its work.
        EXPECT_TRUE(c.run(&list, &count, items, &spare));
        EXPECT_EQ(ids(&list), c.after);
        EXPECT_EQ(count, static_cast<int32_t>(c.after.size()));
    }

    // Without the lock no marker or range is made; a marker whose unlink is refused
    // is neither unlinked nor freed.
    {
        RefusalBoxes boxes;
        const int32_t markers = vip->pi_MarkerCounts[0], ranges = vip->pi_RangeCount;
        MarkerListEntry* made[2];
        {
            ListLockCycle cycle;
            made[0] = AddProjektMarker(vip, 500, "M");
            made[1] = AddProjektRange(vip, 100, 200, "R");
        }
        EXPECT_EQ(made[0], nullptr);
        EXPECT_EQ(made[1], nullptr);
        EXPECT_EQ(vip->pi_MarkerCounts[0], markers);
        EXPECT_EQ(vip->pi_RangeCount, ranges);
        EXPECT_EQ(boxes.Texts().size(), 2u);
    }
    MarkerListEntry* m = AddProjektMarker(vip, 1000, "Kept");
    ASSERT_TRUE(m);
    const int32_t markers = vip->pi_MarkerCounts[0];
    {
        qortest::CrashLogCapture log;
        RefusalBoxes boxes;
        {
            ListLockCycle cycle;
            RemoveProjektMarker(vip, m);
        }
        EXPECT_EQ(vip->pi_MarkerCounts[0], markers);
        bool linked = false;
        for (MarkerListEntry* x = HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[0]); x; x = NextOf(x)) linked |= x == m;
        EXPECT_TRUE(linked);
        EXPECT_STREQ(m->mle_Name, "Kept");
        EXPECT_EQ(m->mle_Start, 1000);
        EXPECT_EQ(boxes.Texts().size(), 1u);
    }
    RemoveProjektMarker(vip, m);
    EXPECT_EQ(vip->pi_MarkerCounts[0], markers - 1);
    for (MarkerListEntry* x = HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[0]); x; x = NextOf(x)) EXPECT_NE(x, m);
}

// Edits that unlink markers, objects or wave undo entries and link them again (or
// link new ones): without the list lock each answers its failure before its first
// change, so that nothing is left out of its list, and the marker list, the track's
// objects and the wave undo history stay as they were; the refusal is logged and
// shown once. With the lock free the same edit does its work.
TEST_F(ObjectLockRefusalTest, MarkerObjectAndUndoEntryRelinksWithoutTheListLockChangeNothingAndSayWhy) {
    const uint32_t keepFlags6 = GetEngineSettings().Flags6;
    GetEngineSettings().Flags6 |= 0x100000;  // audio objects keep their musical positions
    vip->pi_Tempo = 120.0;
    vip->pi_MeterNumerator = vip->pi_MeterDenominator = 4;
    auto state = [&] {
        std::vector<int64_t> v = {vip->pi_MarkerCounts[0], vip->pi_TempoStart.mle_End, track->si_Objects,
                                  vip->pi_UndoCount, src->pi_WaveUndoCount, src->pi_WaveUndoPosition,
                                  src->pi_WaveUndoState, sb_Projekts};
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[0]); m; m = NextOf(m))
            v.insert(v.end(), {reinterpret_cast<intptr_t>(m), m->mle_Start, static_cast<int64_t>(m->mle_Measure * 1e6)});
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o))
            v.insert(v.end(), {reinterpret_cast<intptr_t>(o), o->ple_StartZeit});
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&src->pi_WaveUndoList); e; e = NextOf(e))
            v.push_back(reinterpret_cast<intptr_t>(e));
        return v;
    };
    struct Case {
        const char* name;
        // Runs the edit; answers 1 when it did its work, 0 when it gave up.
        std::function<int(ObjectLockRefusalTest&)> edit;
    };
    const Case cases[] = {
        // A time signature inside the second bar moves to the bar line at 88200.
        {"recompute the tempo map", [](ObjectLockRefusalTest& t) { return UpdateTempoMap(t.vip, 0, nullptr) ? 1 : 0; }},
        // The object at 1000 goes back to its quarter 8 (176400), behind the one at 5000.
        {"move objects back to their musical positions",
         [](ObjectLockRefusalTest& t) { return ApplyMusicalPositions(t.vip, nullptr, nullptr, 0) ? 1 : 0; }},
        {"move a numbered marker",
         [](ObjectLockRefusalTest& t) { return StoreCursor(t.vip, 3, 0, 0, 9000) ? 1 : 0; }},
        // Without an entry the operation is also told to stop.
        {"make a wave undo entry",
         [](ObjectLockRefusalTest& t) {
             KeepRunning = 1;
             if (CreateShownWaveUndoEntry(t.src, 0, 1000, 0, 1000, UNDO_EFFECT, 15)) return 1;
             return KeepRunning ? 2 : 0;
         }},
        {"free the wave undo history", [](ObjectLockRefusalTest& t) { return DeleteUndoHistory(t.src) ? 1 : 0; }},
        // The object at 1000 (selected) steps 500 on; a drag moves it the same way.
        {"step the selected object",
         [](ObjectLockRefusalTest& t) {
             GetObjectDragState().ds_Kinds = DK_MOVE;
             return ApplyObjectStep(t.vip, 500, 1.0, 0, 0, 1) == 500 ? 1 : 0;
         }},
        {"drag the selected objects",
         [](ObjectLockRefusalTest& t) { return MoveSelectedObjects(t.vip, t.vip, 500, 0, nullptr) == 500 ? 1 : 0; }},
        // A marker given a new place goes back to it, as the marker commands do.
        {"move a marker to its place",
         [](ObjectLockRefusalTest& t) {
             MarkerListEntry* m = TailOf<MarkerListEntry>(&t.vip->pi_MarkerLists[0]);
             const int32_t was = m->mle_Start;
             m->mle_Start = m->mle_End = 50;
             if (ResortCursor(t.vip, m, 0)) return 1;
             m->mle_Start = m->mle_End = was;
             return 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (MarkerListEntry* m = HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[0])) DeleteCursorEntry(vip, m, 0);
        while (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList)) DeleteObject(vip, track, o);
        MarkerListEntry* meter = AddMarker(vip, 0, 100000, "", MLE_TEMPO_MARKER);
        meter->mle_State = MLE_STATE_METER;
        meter->mle_Value1 = 3;
        meter->mle_Value2 = 4;
        AddMarker(vip, 0, 100, "3", 0);
        AddMarker(vip, 0, 200, "x", 0);
        PlayListEntry* a = Obj(1000, 2000);
        Obj(5000, 6000);
        GetObjectExtInfo(a, 1)->oe_StartQuarters = 8.0;
        a->ple_Flags |= PLE_SELECTED;
        if (src->pi_WaveUndoCount == 0) {
            KeepRunning = 1;
            ASSERT_TRUE(CreateShownWaveUndoEntry(src, 0, 500, 0, 500, UNDO_EFFECT, 15));
        }
        const std::vector<int64_t> before = state();
        const int32_t deadBefore = GetEngineLockState(kListAccess).DeadLocks;
        EXPECT_EQ(RefusedOnce([&] { return c.edit(*this); }), 0);
        EXPECT_EQ(state(), before);
        // With the lock to be had the same edit does its work.
        EXPECT_EQ(c.edit(*this), 1);
        EXPECT_NE(state(), before);
        EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadBefore + 1);
    }
    // The wave project's history goes with the test (nothing here frees it on close).
    EXPECT_TRUE(DeleteUndoHistory(src));
    KeepRunning = 1;
    GetEngineSettings().Flags6 = keepFlags6;
}

}  // namespace
