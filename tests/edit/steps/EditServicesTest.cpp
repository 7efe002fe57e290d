// The editing services that lower layers reach through their hooks: take previews,
// restored object groups, the locked-track question, and track-curve points that
// travel with moved objects in "Link Curves to Objects".
#include <string>
#include <vector>

#include "edit/steps/LinkedEdits.h"
#include "edit/steps/ObjectDrag.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectModes.h"
#include "edit/objects/ObjectOps.h"
#include "edit/steps/StepEdit.h"
#include "edit/commands/TakeList.h"
#include "engine/signal/RUBBBAND.h"
#include "storage/ProjectTestSupport.h"

namespace {

using projtest::ProjectFileTest;

class EditServicesTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        GetEditSettings() = EditSettings();
        wave = NewRamProject("src.rap", 1, 441000, 1);
        vip = NewVirtualProject("song.vip", 2, 441000);
        ASSERT_TRUE(wave && vip);
        a = AddObject(T(0), wave, 0, 0, 100000, 0, "a");
        b = AddObject(T(0), wave, 0, 150000, 250000, 100000, "b");
        c = AddObject(T(1), wave, 0, 50000, 200000, 0, "c");
        for (PlayListEntry* o : {a, b, c}) o->ple_EndZeit2 = o->ple_EndZeit;
    }
    void TearDown() override {
        GetEditSettings() = EditSettings();
        GetObjectDragState() = ObjectDragState();
        ProjectFileTest::TearDown();
    }
    SampleInfo* T(int i) { return GetTrackAt(vip, i); }
    // The (position, value) pairs of a track curve.
    static std::vector<std::pair<int32_t, int32_t>> Points(SampleInfo* t, int slot) {
        std::vector<std::pair<int32_t, int32_t>> v;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&t->si_Curves[slot].tc_Points); p; p = NextOf(p))
            v.emplace_back(p->rle_Position, static_cast<int32_t>(p->rle_Value));
        return v;
    }

    ProjektInfo* wave = nullptr;
    ProjektInfo* vip = nullptr;
    PlayListEntry *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(EditServicesTest, TheTakeModeSelectsObjectsByTheirTakeBits) {
    struct Case {
        uint32_t playMode, takeBits;
        int32_t whole;
    };
    const Case cases[] = {
        {0, 0x1, 0},        {0, 0x3, 0},         {0x20000, 0x1, 1},  {0x40000, 0x1, 1},
        {0x60000, 0x2, 0},  {0x80000, 0x2, 1},   {0x100000, 0x2, 1}, {0x180000, 0x1, 0},
        {0x20000, 0x0, 0},  {0x80010, 0x3, 1},   {0x10, 0x3, 0},
    };
    for (const Case& k : cases) {
        vip->pi_PlayModeWord = k.playMode;
        a->ple_Flags3 = k.takeBits;
        EXPECT_EQ(TakeSelectsObject(vip, a), k.whole) << std::hex << k.playMode << " " << k.takeBits;
    }
    EXPECT_EQ(TakeSelectsObject(nullptr, a), 0);
}

TEST_F(EditServicesTest, SelectedObjectsGetTheirSavedGroupsBack) {
    a->ple_Flags |= PLE_SELECTED;
    a->ple_Group = 7;
    ple_SavedGroup(a) = 3;
    b->ple_Group = 7;
    ple_SavedGroup(b) = 4;  // not selected: untouched
    c->ple_Flags |= PLE_SELECTED;
    c->ple_Group = 9;
    RestoreSavedObjectGroups(vip);
    EXPECT_EQ(a->ple_Group, 3);
    EXPECT_EQ(ple_SavedGroup(a), 0);
    EXPECT_FALSE(a->ple_Flags & PLE_SELECTED);
    EXPECT_EQ(b->ple_Group, 7);
    EXPECT_EQ(ple_SavedGroup(b), 4);
    EXPECT_EQ(c->ple_Group, 0);
    EXPECT_FALSE(c->ple_Flags & PLE_SELECTED);
    // A wave project has no object groups to restore.
    RestoreSavedObjectGroups(wave);
}

TEST_F(EditServicesTest, ALockedObjectInTheWayAsksOnceAndGivesTheAnswer) {
    b->ple_Flags |= PLE_LOCKED;  // track 0 from 150000
    struct Case {
        uint32_t lockDefinition, trackFlags;
        int32_t position, first, last;
        uint32_t flags;
        int answer, result, asked;
    };
    const Case cases[] = {
        {LOCK_MOVING, 0, 120000, 0, 1, 0, 2, 2, 1},                 // "&Cancel"
        {LOCK_MOVING, 0, 120000, 0, 0, 0, 1, 1, 1},                 // "Don`t Move"
        {LOCK_MOVING, 0, 120000, 0, 1, 0, 5, 5, 1},                 // "Ignore Lock"
        {0, 0, 120000, 0, 1, 0, 2, 0, 0},                           // locks do not hold moves
        {LOCK_MOVING, 0, 160000, 0, 1, 0, 2, 0, 0},                 // the lock lies before
        {LOCK_MOVING, 0, 160000, 0, 1, 0x2000, 2, 2, 1},            // ... but reaches over it
        {LOCK_MOVING, 0, 120000, 1, 1, 0, 2, 0, 0},                 // not on the asked tracks
        {LOCK_MOVING, TRACK_LOCKED, 120000, 0, 1, 0x4000, 2, 0, 0}, // a locked track is skipped
        {LOCK_MOVING, TRACK_LOCKED, 120000, 0, 1, 0, 2, 2, 1},
    };
    for (const Case& k : cases) {
        GetEditSettings().LockFlags = k.lockDefinition;
        T(0)->si_TrackFlags = k.trackFlags;
        questions.clear();
        answers = {k.answer};
        EXPECT_EQ(CheckLockedTracks(vip, k.first, k.last, k.position, k.flags), k.result)
            << k.position << " " << k.flags << " " << k.trackFlags;
        ASSERT_EQ(static_cast<int>(questions.size()), k.asked);
        if (k.asked) EXPECT_EQ(questions.back(), "Conflict while Moving locked objects.");
    }
}

TEST_F(EditServicesTest, CurvePointsUnderAnObjectTravelWithItsMove) {
    SampleInfo* t0 = T(0);
    t0->si_TrackFlags |= TF_VOLUMECURVE;
    // Points before a (shared with nothing), under b, and after b.
    for (auto [x, v] : std::vector<std::pair<int32_t, int32_t>>{
             {120000, 1000}, {160000, 2000}, {200000, 3000}, {240000, 4000}, {300000, 5000}})
        SetCurvePoint(t0, x, v, 0, kCurveVolume, 1);
    const int32_t atStart = GetCurveValueAt(vip, t0, 150000, kCurveVolume);
    const int32_t atEnd = GetCurveValueAt(vip, t0, 250000, kCurveVolume);
    GetEditSettings().ObjectMode = OM_LINK_CURVES;
    b->ple_Flags |= PLE_SELECTED;
    SnapshotObjectsForDrag(vip);  // the press: every object's track is noted
    PrepareLinkedEdit(vip, b, 0);
    // The points b covers left the track; its snapshot holds them relative to its start,
    // with the curve's values at its start and end added.
    using Pts = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(Points(t0, kCurveVolume), (Pts{{120000, 1000}, {300000, 5000}}));
    ASSERT_TRUE(b->ple_ExtInfo && b->ple_ExtInfo->oe_Curves);
    // b moves 30000 later; the release writes its points back there.
    MoveObjectBy(b, 30000);
    EndLinkedEdit(vip, b, 0);
    EXPECT_EQ(Points(t0, kCurveVolume), (Pts{{120000, 1000},
                                             {180000, atStart},
                                             {190000, 2000},
                                             {230000, 3000},
                                             {270000, 4000},
                                             {280000, atEnd},
                                             {300000, 5000}}));
    EXPECT_EQ(b->ple_ExtInfo->oe_Curves, nullptr);  // the snapshot is freed
}

TEST_F(EditServicesTest, WithoutLinkCurvesThePointsStay) {
    SampleInfo* t0 = T(0);
    t0->si_TrackFlags |= TF_VOLUMECURVE;
    SetCurvePoint(t0, 200000, 3000, 0, kCurveVolume, 1);
    b->ple_Flags |= PLE_SELECTED;
    SnapshotObjectsForDrag(vip);
    PrepareLinkedEdit(vip, b, 0);
    MoveObjectBy(b, 10000);
    EndLinkedEdit(vip, b, 0);
    EXPECT_FALSE(b->ple_ExtInfo && b->ple_ExtInfo->oe_Curves);
    EXPECT_EQ(Points(t0, kCurveVolume), (std::vector<std::pair<int32_t, int32_t>>{{200000, 3000}}));
}

}  // namespace
