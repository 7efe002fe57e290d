// Object curves: creation by parameter id, ranges, copies and the shown/on switches.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "engine/EngineFixture.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "engine/signal/RubbBandObject.h"

namespace {

using Pts = std::vector<std::pair<int32_t, float>>;

// Tests the curves attached to play list objects: looking up parameter ranges, creating,
// switching, copying and freeing curves, and the redraw after a change. Each object keeps a
// counted list of curve records, and each record has its own list of points taken from a shared
// pool. Points and Ids flatten these lists in link order, so comparing the vectors checks order as
// well as content. The fixture frees the objects it made after each test, then requires the point
// pool and curve memory to be back where they started.
Pts Points(const RubberBand* rb) {
    Pts v;
    for (RubberListEntry* p = HeadOf<RubberListEntry>(&rb->rb_Points); p; p = NextOf(p))
        v.emplace_back(p->rle_Position, p->rle_Value);
    return v;
}

std::vector<int32_t> Ids(PlayListEntry* ple) {
    std::vector<int32_t> v;
    for (RubberBand* rb = HeadOf<RubberBand>(&ple->ple_CurveList); rb; rb = NextOf(rb)) v.push_back(rb->rb_ParamId);
    return v;
}

// Chunks times entries per chunk is the pool's whole capacity; taking off the free entries leaves
// those in use, however many chunks exist.
int32_t PointsInUse() { return GI->gi_PointPoolCount * kPoolChunkEntries - GI->gi_FreePointCount; }

class ObjectCurvesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Taken after the base setup, so TearDown compares against whatever the engine itself
        // already holds.
        curveBytes = GetMemTypeTotal(kRubberBandMemType);
    }
    void TearDown() override {
        // The hooks outlive a test, so they are emptied here to keep one test's callbacks from
        // running in the next.
        GetObjectCurveHooks() = ObjectCurveHooks{};
        // Must come before the two checks, since freeing an object is what returns its curves and
        // points.
        for (PlayListEntry* o : objects) FreePlayListEntry(o);
        EXPECT_EQ(PointsInUse(), 0) << "curve points left in use";
        EXPECT_EQ(GetMemTypeTotal(kRubberBandMemType), curveBytes) << "curve records left";
        EngineTest::TearDown();
    }
    // TearDown frees every object made here, so a test must not free one itself, nor leave it
    // linked in a list that ends with the test.
    PlayListEntry* NewObject() {
        PlayListEntry* o = CreatePlayListEntry("T", 1, PLE_OBJECT);
        objects.push_back(o);
        return o;
    }
    std::vector<PlayListEntry*> objects;
    int64_t curveBytes = 0;
};

TEST_F(ObjectCurvesTest, ParameterRangesComeFromTheTable) {
    const struct {
        int32_t id;
        int result;
        float lowest, highest;
    } kCases[] = {{0, 1, 0.0f, 0.0f},           {3, 1, 0.0f, 0.0f},           {4, 1, -32767.0f, 32767.0f},
                  {5, 1, -32767.0f, 32767.0f},  {7, 0, -32767.0f, 32767.0f},  {100, 0, -32767.0f, 32767.0f},
                  {-1, 0, -32767.0f, 32767.0f}, {4095, 0, -32767.0f, 32767.0f}, {8192, 0, -32767.0f, 32767.0f},
                  {4096, 0, 1.5f, 2.5f},        {5000, 0, 1.5f, 2.5f},        {8191, 0, 1.5f, 2.5f}};
    for (const auto& k : kCases) {
        // The start values show whether the call wrote at all: ids 4096 to 8191 leave 1.5 and 2.5
        // standing, while other ids without a row, such as 7 or 8192, return 0 but still get the
        // full range.
        float lo = 1.5f, hi = 2.5f;
        EXPECT_EQ(GetObjectCurveRange(k.id, &lo, &hi), k.result) << k.id;
        EXPECT_FLOAT_EQ(lo, k.lowest) << k.id;
        EXPECT_FLOAT_EQ(hi, k.highest) << k.id;
    }
    // The table: a header row and six parameters whose names are in the string table.
    int32_t rows = 0;
    const ObjectCurveParam* t = GetObjectCurveParams(&rows);
    ASSERT_EQ(rows, 7);
    EXPECT_EQ(t[0].id, 100);
    EXPECT_EQ(t[0].last, 100);
    EXPECT_STREQ(LoadResString(t[0].nameId), "Audio");
    for (int32_t i = 1; i < rows; ++i) EXPECT_STREQ(LoadResString(t[i].nameId), t[i].name) << i;
    EXPECT_EQ(t[5].colour, 0x0000FFu);  // pitch in red
    EXPECT_EQ(t[6].last, 1);

    // Row lookups of the effect-curve list: ids by row, names back to rows ignoring
    // case (unknown names give the group row), the listed rows of group 100.
    EXPECT_EQ(GetObjectCurveParamCount(), 7);
    const int ids[] = {100, 0, 1, 2, 3, 4, 5};
    // The group row comes first, so a parameter's row is its id plus one: row 5 is id 4.
    for (int row = 0; row < 7; ++row) EXPECT_EQ(GetObjectCurveParamId(row), ids[row]) << row;
    for (int row = 1; row < 7; ++row) EXPECT_EQ(t[row].parentId, 100) << row;
    EXPECT_EQ(t[0].parentId, -1);
    EXPECT_EQ(ObjectCurveRowOfName("pITCH"), 5);
    // No parameter is called "Volume", so the lookup falls back to row 0, whose id is 100.
    EXPECT_EQ(GetObjectCurveParamId(ObjectCurveRowOfName("Volume")), 100);
    EXPECT_EQ(ObjectCurveRowOfName("Pitch 2 (temp)"), 6);
    // Only two of the six parameters under group 100 are listed.
    EXPECT_EQ(ListedObjectCurveNames(100), (std::vector<std::string>{"Pitch", "Pitch 2 (temp)"}));
    EXPECT_TRUE(ListedObjectCurveNames(7).empty());
}

TEST_F(ObjectCurvesTest, CreatingAnExistingCurveEmptiesTheSameRecord) {
    PlayListEntry* o = NewObject();
    // With 0 as last argument a missing curve stays missing; with 1 it is created. A null object
    // or a negative id gives null even then.
    EXPECT_EQ(FindObjectCurve(o, 4, 0), nullptr);
    EXPECT_EQ(FindObjectCurve(nullptr, 4, 1), nullptr);
    EXPECT_EQ(FindObjectCurve(o, -1, 1), nullptr);
    EXPECT_EQ(CreateRubberBand(nullptr, 4), nullptr);

    RubberBand* pitch = FindObjectCurve(o, 4, 1);
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(pitch->rb_ParamId, 4);
    EXPECT_EQ(pitch->rb_Flags, 0);
    EXPECT_FLOAT_EQ(pitch->rb_Lowest, -32767.0f);
    RubberBand* fade = CreateRubberBand(o, 0);
    ASSERT_NE(fade, nullptr);
    EXPECT_FLOAT_EQ(fade->rb_Highest, 0.0f);
    RubberBand* fx = CreateRubberBand(o, 5000);
    ASSERT_NE(fx, nullptr);
    // New curves go to the end of the list, so the ids appear in creation order, not sorted.
    EXPECT_EQ(Ids(o), (std::vector<int32_t>{4, 0, 5000}));
    EXPECT_EQ(o->ple_Curves, 3);
    EXPECT_EQ(FindObjectCurve(o, 0, 1), fade);

    // Points are appended in call order, not sorted.
    AddRubberBandPoint(pitch, 300, 1.0f, 0);
    AddRubberBandPoint(pitch, 100, 2.0f, 7);
    EXPECT_EQ(Points(pitch), (Pts{{300, 1.0f}, {100, 2.0f}}));
    EXPECT_EQ(AddRubberBandPoint(nullptr, 0, 0.0f, 0), nullptr);
    // Flags are set first so that the reset by the second creation can be seen. The record keeps
    // its address and place in the list, and its points go back to the pool.
    pitch->rb_Flags = RB_ON | RB_SHOWN;
    EXPECT_EQ(CreateRubberBand(o, 4), pitch);
    EXPECT_EQ(pitch->rb_Flags, 0);
    EXPECT_EQ(pitch->rb_PointCount, 0);
    EXPECT_EQ(PointsInUse(), 0);
    EXPECT_EQ(Ids(o), (std::vector<int32_t>{4, 0, 5000}));

    FreeObjectCurves(o);
    EXPECT_EQ(o->ple_Curves, 0);
}

TEST_F(ObjectCurvesTest, ShownAndOnSwitches) {
    PlayListEntry* o = NewObject();
    EXPECT_EQ(IsObjectCurveShown(o, 1), 0);
    HideObjectCurve(o, 1);  // nothing to hide, nothing made
    EXPECT_EQ(o->ple_Curves, 0);
    ShowObjectCurve(o, 1);
    ASSERT_EQ(o->ple_Curves, 1);
    EXPECT_EQ(IsObjectCurveShown(o, 1), 1);
    EXPECT_EQ(IsObjectCurveShown(o, 2), 0);
    // Shown and on are separate bits: showing a curve does not switch it on, and hiding it below
    // leaves RB_ON set.
    EXPECT_EQ(IsObjectCurveOn(o, 1, nullptr), 0);
    RubberBand* rb = FindObjectCurve(o, 1, 0);
    rb->rb_Flags |= RB_ON;
    EXPECT_EQ(IsObjectCurveOn(o, 1, nullptr), 1);
    // A curve passed directly is enough; the object may then be null.
    EXPECT_EQ(IsObjectCurveOn(nullptr, 0, rb), 1);
    EXPECT_EQ(IsObjectCurveOn(o, 9, nullptr), 0);
    HideObjectCurve(o, 1);
    EXPECT_EQ(IsObjectCurveShown(o, 1), 0);
    EXPECT_EQ(rb->rb_Flags, RB_ON);
}

TEST_F(ObjectCurvesTest, CopiesReplaceTheTargetsCurves) {
    PlayListEntry* src = NewObject();
    PlayListEntry* dst = NewObject();
    RubberBand* shown = CreateRubberBand(src, 2);
    RubberBand* hidden = CreateRubberBand(src, 4);
    RubberBand* fx = CreateRubberBand(src, 6000);
    shown->rb_Flags = RB_ON | RB_SHOWN;
    hidden->rb_Flags = RB_ON;
    fx->rb_Flags = RB_SHOWN;
    // This range is set by hand because ids from 4096 have none in the table; the copy can only
    // get it from the source record.
    fx->rb_Lowest = 0.0f;
    fx->rb_Highest = 1.0f;
    // The copy has to cut this name at one less than the field size and end it with a zero.
    std::memset(shown->rb_Name, 'N', sizeof shown->rb_Name);  // no terminator
    for (int i = 0; i < 5; ++i) AddRubberBandPoint(shown, i * 10, static_cast<float>(i), i);
    AddRubberBandPoint(hidden, 5, -3.0f, 0);
    AddRubberBandPoint(fx, 1, 0.5f, 0);
    // The target's old curves go, whatever their ids.
    AddRubberBandPoint(CreateRubberBand(dst, 2), 999, 9.0f, 0);
    CreateRubberBand(dst, 77);

    // With 1 as last argument only shown curves are copied, so id 4, which is on but hidden, is
    // left out.
    ASSERT_EQ(CopyObjectCurves(dst, src, 1), 1);
    EXPECT_EQ(Ids(dst), (std::vector<int32_t>{2, 6000}));
    RubberBand* c = FindObjectCurve(dst, 2, 0);
    EXPECT_EQ(Points(c), Points(shown));
    EXPECT_EQ(c->rb_Flags, RB_ON | RB_SHOWN);
    EXPECT_EQ(std::strlen(c->rb_Name), sizeof c->rb_Name - 1);
    EXPECT_EQ(HeadOf<RubberListEntry>(&c->rb_Points)->rle_Shape, 0);
    EXPECT_EQ(NextOf(HeadOf<RubberListEntry>(&c->rb_Points))->rle_Shape, 1);
    RubberBand* cfx = FindObjectCurve(dst, 6000, 0);
    EXPECT_FLOAT_EQ(cfx->rb_Highest, 1.0f);

    // Everything, with the shown bits as in the source.
    ASSERT_EQ(CopyObjectCurves(dst, src, 0), 1);
    EXPECT_EQ(Ids(dst), (std::vector<int32_t>{2, 4, 6000}));
    EXPECT_EQ(FindObjectCurve(dst, 4, 0)->rb_Flags, RB_ON);
    EXPECT_EQ(Points(FindObjectCurve(dst, 4, 0)), (Pts{{5, -3.0f}}));

    // CopyRubberBand appends behind what the target has.
    RubberBand* t = FindObjectCurve(dst, 4, 0);
    // The flags are taken over from the source, but the target keeps its own id, as the list of
    // ids below confirms.
    ASSERT_EQ(CopyRubberBand(t, fx), 1);
    EXPECT_EQ(Points(t), (Pts{{5, -3.0f}, {1, 0.5f}}));
    EXPECT_EQ(t->rb_Flags, RB_SHOWN);
    // Copying an object onto itself must succeed and change nothing; clearing the target first
    // would destroy the source.
    EXPECT_EQ(CopyObjectCurves(dst, dst, 0), 1);
    EXPECT_EQ(Ids(dst), (std::vector<int32_t>{2, 4, 6000}));

    // A curve record that cannot be had fails the copy; the others are still copied.
    SimulateAllocationFailures(1);
    EXPECT_EQ(CopyObjectCurves(dst, src, 0), 0);
    SimulateAllocationFailures(0);
    EXPECT_EQ(Ids(dst), (std::vector<int32_t>{4, 6000}));
}

TEST_F(ObjectCurvesTest, FreeingAnObjectFreesItsCurvesAndAChangeRedrawsItsTrack) {
    PlayListEntry* o = NewObject();
    for (int32_t id : {0, 1, 4}) {
        RubberBand* rb = CreateRubberBand(o, id);
        for (int i = 0; i < 60; ++i) AddRubberBandPoint(rb, i, 0.0f, 0);
    }
    // Three curves of 60 points each.
    EXPECT_EQ(PointsInUse(), 180);
    FreeObjectCurves(o);
    EXPECT_EQ(PointsInUse(), 0);
    EXPECT_EQ(GetMemTypeTotal(kRubberBandMemType), curveBytes);

    // A lone record is freed with whatever points it still has.
    RubberBand* lone = CreateRubberBand(o, 9);
    AddRubberBandPoint(lone, 1, 1.0f, 0);
    // Unlinked by hand so that the object's list does not keep a pointer to the freed record.
    RemoveNode(&lone->node, &o->ple_Curves);
    FreeRubberBand(lone);
    FreeRubberBand(nullptr);
    EXPECT_NE(log.Text().find("No RubberBand in FreeRubberBand"), std::string::npos);

    // A changed curve marks the track that holds the object and redraws.
    ProjektInfo pi{};
    InitListUnlocked(&pi.pi_TrackList, &pi.pi_Mode);
    SampleInfo tracks[2]{};
    for (SampleInfo& t : tracks) {
        InitListUnlocked(&t.si_ObjectList, &t.si_Objects);
        AddTail(&pi.pi_TrackList, &t.node, &pi.pi_Mode);
    }
    // The object sits in the second track, so marking simply the first track would be noticed.
    AddTail(&tracks[1].si_ObjectList, &o->node, &tracks[1].si_Objects);
    // Static, because the hook lambdas below capture nothing; they are reset on each run since
    // statics keep their values.
    static SampleInfo* marked;
    static int redraws;
    marked = nullptr;
    redraws = 0;
    GetObjectCurveHooks().MarkTrackForRedraw = [](ProjektInfo*, SampleInfo* t) { marked = t; };
    GetObjectCurveHooks().RedrawMarkedTracks = [](ProjektInfo*) { ++redraws; };
    // Without a project there is no track to look for, so no redraw may follow.
    ObjectCurveChanged(o, nullptr);
    EXPECT_EQ(redraws, 0);
    ObjectCurveChanged(o, &pi);
    EXPECT_EQ(marked, &tracks[1]);
    EXPECT_EQ(redraws, 1);
    // The track list lives on this function's stack, while the object is freed later in TearDown,
    // so it must be unlinked before the test returns.
    RemoveNode(&o->node, &tracks[1].si_Objects);
}

}  // namespace
