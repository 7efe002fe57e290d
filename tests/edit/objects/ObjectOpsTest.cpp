// The object engine: splitting, the numbered object operations, group numbers,
// position shifting and default fades, on small hand-made projects.
#include <cstring>
#include <functional>
#include <vector>

#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectOps.h"
#include "engine/projects/ObjectCopy.h"
#include "storage/open/OpenProjects.h"
#include "storage/ProjectTestSupport.h"

namespace {

using projtest::ProjectFileTest;

class ObjectOpsTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        GetObjectEditHooks() = ObjectEditHooks();
        GetObjectOpsHooks() = ObjectOpsHooks();
        for (int i = 0; i < kFadePresets; ++i) *GetFadePreset(i) = FadePreset();
        GroupIdCounter() = 1;
        src = NewRamProject("src.RAP", 1, 441000, 1);
        vip = NewVirtualProject("song.VIP", 5, 441000);
        ASSERT_TRUE(src && vip);
        track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    }
    void TearDown() override {
        GetObjectOpsHooks() = ObjectOpsHooks();
        GetEngineSettings().Flags4 &= ~0x20u;
        ProjectFileTest::TearDown();
    }
    PlayListEntry* Obj(int32_t start, int32_t end, int32_t srcStart, SampleInfo* t = nullptr) {
        PlayListEntry* o = AddObject(t ? t : track, src, 0, start, end, srcStart, "o");
        o->ple_Stretch = 1.0f;
        o->ple_Flags3 = 0;
        o->ple_EndZeit2 = end;
        UpdateObjectGeometry(o, 0x33, 0x20000);
        return o;
    }
    SampleInfo* Track(int i) { return GetTrackByIndex(vip, i); }
    static std::vector<PlayListEntry*> Objects(SampleInfo* t) {
        std::vector<PlayListEntry*> v;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) v.push_back(o);
        return v;
    }
    ProjektInfo* src = nullptr;
    ProjektInfo* vip = nullptr;
    SampleInfo* track = nullptr;
};

// --- SplitObject case table -------------------------------------------------------------

struct Part {
    int32_t start, end, srcStart, fadeIn, fadeOut;
    bool fresh;
    int group;
};
struct SplitCase {
    const char* name;
    // Object A on [1000, 11000) from source 2000 with fade-in 100, fade-out 200,
    // group 7; B after it as given (start, end, fade-in); A is split at p.
    int32_t bStart, bEnd, bFadeIn;
    bool splitB;  // split B instead of A
    int32_t aFadeIn;
    int32_t p;
    int options, fades, autoCrossfade;
    bool newRight;           // a new object is the right part
    bool rightIsSplitObject;  // the split object itself is returned
    Part left;               // the split object afterwards
    Part right;              // the new right part (when newRight)
    int count;               // objects on the track afterwards
};

TEST_F(ObjectOpsTest, SplitObjectCaseTable) {
    const SplitCase cases[] = {
        {"p inside", 20000, 30000, 0, false, 100, 5000, 0, 0, 0, true, false,
         {1000, 5000, 2000, 100, 0, false, 7}, {5000, 11000, 6000, 0, 200, true, 7}, 3},
        {"left part shorter than its fade-in", 20000, 30000, 0, false, 6000, 5000, 0, 0, 0, true, false,
         {1000, 5000, 2000, 4000, 0, false, 7}, {5000, 11000, 6000, 0, 200, true, 7}, 3},
        {"p inside the crossfade with the previous object", 10000, 20000, 2000, true, 100, 10500, 0, 0, 0, false, true,
         {10500, 20000, 20500, 0, 0, true, 0}, {}, 2},
        {"next object starts at or before p", 9000, 20000, 0, false, 100, 9000, 0, 0, 0, false, false,
         {1000, 9000, 2000, 100, 0, false, 7}, {}, 2},
        {"option 1 only cuts", 20000, 30000, 0, false, 100, 5000, SPLIT_KEEP_LEFT, 0, 0, false, false,
         {1000, 5000, 2000, 100, 0, false, 7}, {}, 2},
        {"option 2 trims the start", 20000, 30000, 0, false, 100, 5000, SPLIT_RIGHT_ONLY, 0, 0, false, true,
         {5000, 11000, 6000, 0, 200, true, 7}, {}, 2},
        {"option 4 linear fades", 20000, 30000, 0, false, 100, 5000, SPLIT_LINEAR_FADE, 0, 0, true, false,
         {1000, 5000, 2000, 100, 0, false, 7}, {5000, 11000, 6000, 0, 200, true, 7}, 3},
        // Starts 10 apart: the right part's fade-in is limited to 2 x 10 - 1, half of
        // it before the cut; the left part's fade-out is limited by its length.
        {"auto crossfade with starts 10 apart", 20000, 30000, 0, false, 0, 1010, SPLIT_LINEAR_FADE, 1, 1, true, false,
         {1000, 1020, 2000, 0, 20, false, 7}, {1001, 11000, 2001, 19, 200, true, 7}, 3},
        {"auto crossfade off leaves no fades", 20000, 30000, 0, false, 0, 1010, SPLIT_LINEAR_FADE, 1, 0, true, false,
         {1000, 1010, 2000, 0, 0, false, 7}, {1010, 11000, 2010, 0, 200, true, 7}, 3},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        while (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList)) DeleteObject(vip, track, o);
        vip->pi_CrossfadeOption = c.autoCrossfade;
        PlayListEntry* a = Obj(1000, 11000, 2000);
        a->ple_FadeIn = a->ple_FadeIn2 = c.aFadeIn;
        a->ple_FadeOut = a->ple_FadeOut2 = 200;
        a->ple_Halves[0] = 3;
        a->ple_Halves[1] = 5;
        a->ple_Group = 7;
        a->ple_Flags |= PLE_SELECTED;
        UpdateObjectGeometry(a, 0x33, 0x20000);
        PlayListEntry* b = Obj(c.bStart, c.bEnd, 20000);
        b->ple_FadeIn = b->ple_FadeIn2 = c.bFadeIn;
        UpdateObjectGeometry(b, 0x33, 0x20000);
        PlayListEntry* target = c.splitB ? b : a;
        PlayListEntry* r = SplitObject(vip, track, target, c.p, c.fades, c.options);
        auto check = [](PlayListEntry* o, const Part& e) {
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->ple_StartZeit, e.start);
            EXPECT_EQ(o->ple_EndZeit, e.end);
            EXPECT_EQ(o->ple_SourceStart, e.srcStart);
            EXPECT_EQ(o->ple_SourceEnd - o->ple_SourceStart, e.end - e.start);
            EXPECT_EQ(o->ple_FadeIn, e.fadeIn);
            EXPECT_EQ(o->ple_FadeOut, e.fadeOut);
            EXPECT_EQ((o->ple_Flags & PLE_FRESH) != 0, e.fresh);
            EXPECT_EQ(o->ple_Group, e.group);
        };
        check(target, c.left);
        if (c.rightIsSplitObject) {
            EXPECT_EQ(r, target);
        }
        if (c.newRight) {
            ASSERT_NE(r, target);
            check(r, c.right);
            EXPECT_FALSE(target->ple_Flags & PLE_SELECTED);
        } else if (!c.rightIsSplitObject) {
            EXPECT_EQ(r, nullptr);
        }
        if (c.options & SPLIT_LINEAR_FADE) {
            EXPECT_EQ(a->ple_Halves[1], 0);
            if (r && r != target) {
                EXPECT_EQ(r->ple_Halves[0], 0);
            }
        } else if (r && r != target) {
            EXPECT_EQ(a->ple_Halves[1], 5);
            EXPECT_EQ(r->ple_Halves[0], 3);
        }
        EXPECT_EQ(track->si_Objects, c.count);
        int32_t last = -1;
        for (PlayListEntry* o : Objects(track)) {
            EXPECT_GE(o->ple_StartZeit, last);
            last = o->ple_StartZeit;
        }
    }
}

TEST_F(ObjectOpsTest, SplitOnAProjectLoadedFromItsFileSavesAndReloadsTheParts) {
    PlayListEntry* a = Obj(1000, 11000, 2000);
    a->ple_FadeIn = 300;
    a->ple_FadeOut = 400;
    a->ple_Group = 9;
    PlayListEntry* b = Obj(3000, 8000, 500, Track(1));
    b->ple_Group = 9;
    ASSERT_NE(SaveProjektFile(src, Win("src.RAP"), 0, 0), nullptr);
    ASSERT_NE(SaveProjektFile(vip, Win("song.VIP"), 0, 0), nullptr);
    DeleteProjekt(vip);
    vip = LoadProjektFile(Win("song.VIP"), 0, 0, 1, 0);
    ASSERT_NE(vip, nullptr) << (messages.empty() ? "" : messages.back());
    DoObjectOperation(vip, 0, vip->pi_Length, OBJOP_SELECT_WINDOW);
    DoObjectOperation(vip, 5000, 0, OBJOP_SPLIT);
    RenumberPastedGroups(vip);
    ASSERT_NE(SaveProjektFile(vip, Win("song.VIP"), 0, 0), nullptr);
    DeleteProjekt(vip);
    vip = LoadProjektFile(Win("song.VIP"), 0, 0, 1, 0);
    ASSERT_NE(vip, nullptr);
    struct Expected {
        int track;
        int32_t start, end, srcStart, fadeIn, fadeOut;
    };
    const Expected want[] = {{0, 1000, 5000, 2000, 300, 0}, {0, 5000, 11000, 6000, 0, 400},
                             {1, 3000, 5000, 500, 0, 0},     {1, 5000, 8000, 2500, 0, 0}};
    std::vector<PlayListEntry*> got = Objects(Track(0));
    for (PlayListEntry* o : Objects(Track(1))) got.push_back(o);
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i]->ple_StartZeit, want[i].start);
        EXPECT_EQ(got[i]->ple_EndZeit, want[i].end);
        EXPECT_EQ(got[i]->ple_SourceStart, want[i].srcStart);
        EXPECT_EQ(got[i]->ple_SourceEnd, want[i].srcStart + want[i].end - want[i].start);
        EXPECT_EQ(got[i]->ple_FadeIn, want[i].fadeIn);
        EXPECT_EQ(got[i]->ple_FadeOut, want[i].fadeOut);
        ASSERT_NE(got[i]->ple_Source, nullptr);
        EXPECT_STREQ(got[i]->ple_Source->pi_Name, "src.RAP");
    }
    // The left parts keep group 9; the right parts form one new group together.
    EXPECT_EQ(got[0]->ple_Group, 9);
    EXPECT_EQ(got[2]->ple_Group, 9);
    EXPECT_NE(got[1]->ple_Group, 9);
    EXPECT_NE(got[1]->ple_Group, 0);
    EXPECT_EQ(got[1]->ple_Group, got[3]->ple_Group);
}

TEST_F(ObjectOpsTest, SplitInsideARatioFadeKeepsTheFadeCentredOnItsCrossfadePoint) {
    // Fade-in 6000 with ratio 0.5: its crossfade point lies at 4000 (source 5000).
    PlayListEntry* a = Obj(1000, 11000, 2000);
    a->ple_FadeIn = a->ple_FadeIn2 = 6000;
    ple_FadeInOffset(a) = 0.5;
    UpdateObjectGeometry(a, 0x33, 0x20000);
    ASSERT_EQ(ple_FadeInAnchor(a), 5000);
    PlayListEntry* r = SplitObject(vip, track, a, 5000, 0, 0);
    ASSERT_NE(r, nullptr);
    // The left part's fade-in ends at the cut and is centred on 4000 again.
    EXPECT_EQ(a->ple_StartZeit, 3000);
    EXPECT_EQ(a->ple_EndZeit, 5000);
    EXPECT_EQ(a->ple_SourceStart, 4000);
    EXPECT_EQ(a->ple_FadeIn, 2000);
    EXPECT_EQ(r->ple_StartZeit, 5000);
    EXPECT_EQ(r->ple_SourceStart, 6000);
}

// --- object operations ---------------------------------------------------------------------

TEST_F(ObjectOpsTest, GapOfAdjacentSelectedObjectsIsTheSecondLengthPlusOne) {
    PlayListEntry* a = Obj(1000, 5000, 0);
    PlayListEntry* b = Obj(5000, 8000, 0);
    Obj(20000, 30000, 0);
    EXPECT_EQ(DoObjectOperation(vip, 0, 0, OBJOP_DELETE_GAP), 0);  // nothing selected
    EXPECT_EQ(track->si_Objects, 3);
    a->ple_Flags |= PLE_SELECTED;
    b->ple_Flags |= PLE_SELECTED;
    EXPECT_EQ(DoObjectOperation(vip, 0, 0, OBJOP_DELETE_GAP), 3000 + 1);
    EXPECT_EQ(track->si_Objects, 1);
}

TEST_F(ObjectOpsTest, SplitOperationAtAnEdgeDoesNotSplit) {
    PlayListEntry* a = Obj(1000, 5000, 0);
    a->ple_Flags |= PLE_SELECTED;
    for (int32_t p : {1000, 5000, 500, 6000}) {
        DoObjectOperation(vip, p, 0, OBJOP_SPLIT);
        EXPECT_EQ(track->si_Objects, 1) << p;
        EXPECT_EQ(a->ple_EndZeit, 5000);
    }
    DoObjectOperation(vip, 3000, 0, OBJOP_SPLIT);
    ASSERT_EQ(track->si_Objects, 2);
    EXPECT_EQ(Objects(track)[1]->ple_StartZeit, 3000);
}

TEST_F(ObjectOpsTest, SplitOperationGivesTheRestOfTheGroupTheFreshFlag) {
    PlayListEntry* a = Obj(1000, 5000, 0);
    PlayListEntry* later = Obj(8000, 9000, 0);
    PlayListEntry* other = Obj(10000, 11000, 0);
    a->ple_Group = later->ple_Group = 4;
    other->ple_Group = 5;
    a->ple_Flags |= PLE_SELECTED;
    DoObjectOperation(vip, 3000, 0, OBJOP_SPLIT);
    EXPECT_TRUE(later->ple_Flags & PLE_FRESH);
    EXPECT_FALSE(other->ple_Flags & PLE_FRESH);
}

TEST_F(ObjectOpsTest, DeleteKeepsALockedObjectSelectedWithDisableDeleting) {
    for (bool disable : {true, false}) {
        SCOPED_TRACE(disable);
        while (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList)) DeleteObject(vip, track, o);
        if (disable)
            GetEngineSettings().Flags4 |= 0x20u;
        else
            GetEngineSettings().Flags4 &= ~0x20u;
        PlayListEntry* locked = Obj(1000, 5000, 0);
        PlayListEntry* plain = Obj(6000, 7000, 0);
        locked->ple_Flags |= PLE_SELECTED | PLE_LOCKED;
        plain->ple_Flags |= PLE_SELECTED;
        DoObjectOperation(vip, 0, 0, OBJOP_DELETE_SELECTED);
        if (disable) {
            ASSERT_EQ(track->si_Objects, 1);
            EXPECT_EQ(HeadOf<PlayListEntry>(&track->si_ObjectList), locked);
            EXPECT_TRUE(locked->ple_Flags & PLE_SELECTED);
        } else {
            EXPECT_EQ(track->si_Objects, 0);
        }
    }
}

TEST_F(ObjectOpsTest, ChainMarkingStopsAtDepthThree) {
    // The chain runs upwards: track 4 holds the selected object (group 1) followed by
    // group 2; track 3 group 2 followed by group 3; ... track 0 group 5 followed by 6.
    for (int i = 0; i < 5; ++i) {
        PlayListEntry* head = Obj(1000, 2000, 0, Track(i));
        PlayListEntry* follower = Obj(3000, 4000, 0, Track(i));
        head->ple_Group = static_cast<uint16_t>(5 - i);
        follower->ple_Group = static_cast<uint16_t>(6 - i);
        if (i == 4) head->ple_Flags |= PLE_SELECTED;
    }
    DoObjectOperation(vip, 0, 0, OBJOP_CLEAR_MARKS);
    DoObjectOperation(vip, 1, 0, OBJOP_CHAIN_SELECTED);
    // Groups 2, 3 and 4 pull in their followers (depths 1, 2, 3); group 5 is only
    // marked as a group, so group 6 behind it in track 0 stays unmarked.
    std::vector<int> marked;
    for (int i = 0; i < 5; ++i)
        for (PlayListEntry* o : Objects(Track(i)))
            if (o->ple_Flags & PLE_MARKED) marked.push_back(o->ple_Group);
    EXPECT_EQ(marked, (std::vector<int>{5, 4, 5, 3, 4, 2, 3, 2}));
}

TEST_F(ObjectOpsTest, UngroupRestoresOnlyTheGroupBeforeTheLastGrouping) {
    PlayListEntry* a = Obj(1000, 2000, 0);
    a->ple_Flags |= PLE_SELECTED;
    a->ple_Group = 3;
    DoObjectOperation(vip, 8, 0, OBJOP_GROUP);
    DoObjectOperation(vip, 9, 0, OBJOP_GROUP);
    EXPECT_EQ(a->ple_Group, 9);
    DoObjectOperation(vip, 0, 0, OBJOP_UNGROUP);
    EXPECT_EQ(a->ple_Group, 8);
    EXPECT_EQ(ple_SavedGroup(a), 0);
    EXPECT_FALSE(a->ple_Flags & PLE_SELECTED);
}

TEST_F(ObjectOpsTest, OperationsOnAWaveProjectChangeNothing) {
    EXPECT_EQ(DoObjectOperation(src, 0, 0, OBJOP_DELETE_GAP), 0);
    EXPECT_EQ(RunObjectOperation(nullptr, 0, OBJOP_DELETE_SELECTED), 0);
}

TEST_F(ObjectOpsTest, DuplicatingAndMovingVisitEachObjectOnce) {
    PlayListEntry* a = Obj(1000, 2000, 0);
    Obj(2500, 2600, 0);
    a->ple_Flags |= PLE_SELECTED;
    DoObjectOperation(vip, 0, 5000, OBJOP_DUPLICATE);
    ASSERT_EQ(track->si_Objects, 3);
    PlayListEntry* copy = Objects(track)[2];
    EXPECT_EQ(copy->ple_StartZeit, 6000);
    EXPECT_TRUE(copy->ple_Flags & PLE_FRESH);
    EXPECT_TRUE(copy->ple_Flags & PLE_SELECTED);
    EXPECT_FALSE(a->ple_Flags & PLE_SELECTED);
    // Moving marked objects past others keeps each move single.
    a->ple_Flags |= PLE_MARKED;
    DoObjectOperation(vip, 0, 10000, OBJOP_MOVE_MARKED);
    EXPECT_EQ(a->ple_StartZeit, 11000);
    EXPECT_EQ(Objects(track).back(), a);
}

TEST_F(ObjectOpsTest, HoldingListTakesMarkedGroupMembersAndGivesThemBack) {
    PlayListEntry* a = Obj(1000, 2000, 0);
    PlayListEntry* b = Obj(3000, 4000, 0);
    a->ple_Group = 6;
    a->ple_Flags |= PLE_MARKED;
    b->ple_Group = 6;
    DoObjectOperation(vip, 6, 5000, OBJOP_HOLD_GROUP);
    EXPECT_EQ(track->si_Objects, 1);
    EXPECT_EQ(a->ple_StartZeit, 6000);
    EXPECT_EQ(RestoreHeldObjects(track), 1);
    EXPECT_EQ(Objects(track), (std::vector<PlayListEntry*>{b, a}));
}

// --- group numbers -----------------------------------------------------------------------

TEST_F(ObjectOpsTest, FindFreeGroupIdTakesTheLowestUnusedNumber) {
    for (int g : {1, 2, 4}) Obj(1000 * g, 1000 * g + 10, 0)->ple_Group = static_cast<uint16_t>(g);
    EXPECT_EQ(FindFreeGroupId(), 3);
    // A saved group counts as used.
    ple_SavedGroup(Objects(track)[0]) = 3;
    EXPECT_EQ(FindFreeGroupId(), 5);
}

TEST_F(ObjectOpsTest, AllGroupNumbersUsedGivesZero) {
    // 30000 objects carry 59999 numbers in their two group fields.
    for (int32_t i = 0; i < 30000; ++i) {
        PlayListEntry* o = CreatePlayListEntry("test", 1, PLE_OBJECT);
        o->ple_StartZeit = i;
        o->ple_EndZeit = i + 1;
        o->ple_Group = static_cast<uint16_t>(2 * i + 1);
        ple_SavedGroup(o) = static_cast<uint16_t>(std::min(2 * i + 2, kMaxGroupId));
        AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
    }
    EXPECT_EQ(FindFreeGroupId(), 0);
    GroupIdCounter() = 1;
    EXPECT_EQ(NextFreeGroupId(), 0);
    EXPECT_GT(GroupIdCounter(), kMaxGroupId);
    // Grouping then leaves the selected objects ungrouped (group 0).
    PlayListEntry* first = HeadOf<PlayListEntry>(&track->si_ObjectList);
    first->ple_Flags |= PLE_SELECTED;
    const int32_t changes = vip->pi_ChangeCount;
    EXPECT_EQ(GroupSelectedObjects(vip), 0);
    EXPECT_EQ(first->ple_Group, 0);
    EXPECT_EQ(ple_SavedGroup(first), 1);
    EXPECT_EQ(vip->pi_ChangeCount, changes + 1);
}

TEST_F(ObjectOpsTest, PastingOneClipTwiceGivesTwoNewGroupSets) {
    PlayListEntry* a = Obj(1000, 2000, 0);
    PlayListEntry* b = Obj(1000, 2000, 0, Track(1));
    a->ple_Group = b->ple_Group = 1;
    ProjektInfo* clip = CreateClipProjekt(vip, 2000, 2);
    ASSERT_NE(clip, nullptr);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(CopyTrackObjectsInRange(vip, Track(i), GetTrackByIndex(clip, i), 0, 2000, 0x200105), 1);
    std::vector<int> sets;
    for (int32_t at : {10000, 20000}) {
        MakeGroupIdsUnique(clip);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(PasteTrackObjects(vip, GetTrackByIndex(clip, i), Track(i), 0, at, INT32_MAX, 0, nullptr, 1.0, 0), 1);
        PlayListEntry* p0 = GetTrackObjectAt(vip, Track(0), at + 1000);
        PlayListEntry* p1 = GetTrackObjectAt(vip, Track(1), at + 1000);
        ASSERT_TRUE(p0 && p1);
        EXPECT_EQ(p0->ple_Group, p1->ple_Group);  // the set stays one group
        sets.push_back(p0->ple_Group);
    }
    EXPECT_NE(sets[0], 1);
    EXPECT_NE(sets[1], 1);
    EXPECT_NE(sets[0], sets[1]);
    EXPECT_NE(sets[0], 0);
    EXPECT_NE(sets[1], 0);
}

TEST_F(ObjectOpsTest, RenumberPastedGroupsRenewsOnlyFreshObjects) {
    PlayListEntry* old = Obj(1000, 2000, 0);
    PlayListEntry* pasted = Obj(3000, 4000, 0);
    old->ple_Group = pasted->ple_Group = 2;
    pasted->ple_Flags |= PLE_FRESH;
    RenumberPastedGroups(vip);
    EXPECT_EQ(old->ple_Group, 2);
    EXPECT_EQ(pasted->ple_Group, 1);
    EXPECT_FALSE(pasted->ple_Flags & PLE_FRESH);
}

// --- copies cut to a window, paste ratio, delete / gap -----------------------------------

TEST_F(ObjectOpsTest, RangeCopyCutsObjectsToTheWindow) {
    GetObjectCopyHooks().fitCopyToWindow = &FitObjectToWindow;
    PlayListEntry* a = Obj(1000, 5000, 100);
    a->ple_FadeIn = 300;
    a->ple_FadeOut = 400;
    Obj(6000, 9000, 100);
    ProjektInfo* clip = CreateClipProjekt(vip, 5000, 1);
    SampleInfo* ct = HeadOf<SampleInfo>(&clip->pi_TrackList);
    ASSERT_EQ(CopyTrackObjectsInRange(vip, track, ct, 2000, 7000, 0x200105), 1);
    std::vector<PlayListEntry*> v = Objects(ct);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->ple_StartZeit, 0);
    EXPECT_EQ(v[0]->ple_EndZeit, 3000);
    EXPECT_EQ(v[0]->ple_SourceStart, 1100);
    EXPECT_EQ(v[0]->ple_FadeIn, 0);  // its left edge was cut
    EXPECT_EQ(v[0]->ple_FadeOut, 400);
    EXPECT_EQ(v[1]->ple_StartZeit, 4000);
    EXPECT_EQ(v[1]->ple_EndZeit, 5000);
    EXPECT_EQ(v[1]->ple_SourceEnd - v[1]->ple_SourceStart, 1000);
    GetObjectCopyHooks().fitCopyToWindow = nullptr;
}

TEST_F(ObjectOpsTest, PasteRatioLimitsTheStretchFactor) {
    PlayListEntry* a = Obj(1000, 5000, 0, Track(1));
    PlayListEntry* r = Obj(6000, 10000, 0, Track(1));
    r->ple_Flags2 |= PLE2_WIDE_STRETCH;
    ASSERT_EQ(PasteTrackObjects(vip, Track(1), track, 0, 0, INT32_MAX, 1, "pasted", 0.25, 0), 1);
    std::vector<PlayListEntry*> v = Objects(track);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FLOAT_EQ(v[0]->ple_Stretch, 0.5f);
    EXPECT_EQ(v[0]->ple_StartZeit, 4000);
    EXPECT_EQ(v[0]->ple_EndZeit - v[0]->ple_StartZeit, 8000);  // half the source rate: twice as long
    EXPECT_FLOAT_EQ(v[1]->ple_Stretch, 1.0f);                   // resample mode keeps its factor
    EXPECT_STREQ(v[0]->ple_Name, "pasted");
    EXPECT_TRUE(v[0]->ple_Flags & PLE_SELECTED);
    (void)a;
}

TEST_F(ObjectOpsTest, DeleteTrackRangeClosesTheGapAndOpenTrackGapMakesOne) {
    Obj(1000, 5000, 0);
    Obj(8000, 9000, 0);
    DeleteTrackRange(vip, track, 3000, 6000, 1, RANGE_SPLIT);
    std::vector<PlayListEntry*> v = Objects(track);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0]->ple_EndZeit, 3000);
    EXPECT_EQ(v[1]->ple_StartZeit, 5000);
    OpenTrackGap(vip, track, 2000, 2500, RANGE_SPLIT);
    v = Objects(track);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0]->ple_EndZeit, 2000);
    EXPECT_EQ(v[1]->ple_StartZeit, 2500);
    EXPECT_EQ(v[1]->ple_EndZeit, 3500);
    EXPECT_EQ(v[2]->ple_StartZeit, 5500);
}

TEST_F(ObjectOpsTest, BadClipboardsAreRefusedWithTheirMessageAndChangeNothing) {
    Obj(1000, 2000, 0);
    const std::string before = DumpProjekt(vip);
    struct Case {
        const char* name;
        std::function<ProjektInfo*()> target;  // prepares the clipboard, gives the paste target
        const char* message;
    };
    const Case cases[] = {
        {"no clipboard", [&] { return vip; }, "No Clip !"},
        {"empty clipboard", [&] { CreateClipProjekt(vip, 1000, 1); return vip; }, "Clip is empty!"},
        {"clip into itself", [&] { return CreateClipProjekt(vip, 1000, 1); }, "Can't insert Clip into Clip"},
        {"MIDI-only project",
         [&] {
             vip->pi_SampleFlags |= SF_MIDI;
             return vip;
         },
         "Not available in MIDI projects !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        ProjektInfo* target = c.target();
        EXPECT_EQ(CheckClipForPaste(target), nullptr);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind(c.message, 0), 0u) << messages[0];
    }
    vip->pi_SampleFlags &= ~SF_MIDI;
    EXPECT_EQ(DumpProjekt(vip), before);
    // A clipboard with an object passes.
    ProjektInfo* clip = CreateClipProjekt(vip, 1000, 1);
    Obj(0, 500, 0, HeadOf<SampleInfo>(&clip->pi_TrackList));
    messages.clear();
    EXPECT_EQ(CheckClipForPaste(vip), clip);
    EXPECT_TRUE(messages.empty());
}

// --- position shifting ---------------------------------------------------------------------

TEST_F(ObjectOpsTest, ShiftPositionsAfterADeletedWindow) {
    vip->pi_Displays = 1;
    MarkerListEntry* partial = CreateMarkerListEntry("test", 1);
    partial->ple_Kind = PLE_RANGE;
    partial->mle_Start = 1000;
    partial->mle_End = 5000;
    AddTail(&vip->pi_RangeList, &partial->node, &vip->pi_RangeCount);
    AddMarker(vip, 0, 500, "before", 0);
    AddMarker(vip, 0, 3500, "inside", 0);
    AddMarker(vip, 0, 9000, "after", 0);
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t)) {
        t->si_Displays[0].td_VisibleStart = 3000;
        t->si_Displays[0].td_VisibleEnd = 6000;  // showed exactly the deleted part
    }
    vip->pi_Length = 441000 - 3000;
    ShiftPositions(vip, 441000, 3000, 6000, SHIFT_DELETE, 0.0, 0, 1);
    EXPECT_EQ(partial->mle_Start, 1000);
    EXPECT_EQ(partial->mle_End, 3000);
    std::vector<int32_t> markers;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[0]); m; m = NextOf(m))
        markers.push_back(m->mle_Start);
    EXPECT_EQ(markers, (std::vector<int32_t>{500, 6000}));
    EXPECT_EQ(track->si_Displays[0].td_VisibleStart, 0);
    EXPECT_EQ(track->si_Displays[0].td_VisibleEnd, 441000 - 3000);
}

TEST_F(ObjectOpsTest, ShiftPositionsRangeRulesOfEveryKind) {
    struct Case {
        int kind;
        int32_t oldLength, newLength, a, b;
        double factor;
        int32_t start, end, wantStart, wantEnd;
    };
    const Case cases[] = {
        {SHIFT_DELETE, 441000, 438000, 3000, 6000, 0, 1000, 5000, 1000, 3000},
        {SHIFT_DELETE, 441000, 438000, 3000, 6000, 0, 7000, 9000, 4000, 6000},
        {SHIFT_DELETE, 441000, 438000, 3000, 6000, 0, 4000, 5000, 0, 438000},  // emptied: the whole project
        {SHIFT_INSERT, 441000, 451000, 5000, 15000, 0, 0, 441000, 0, 451000},  // showed the whole project
        {SHIFT_INSERT, 441000, 451000, 5000, 15000, 0, 1000, 5000, 1000, 15000},
        {SHIFT_INSERT, 441000, 451000, 5000, 15000, 0, 6000, 7000, 16000, 17000},
        {SHIFT_EXTRACT, 441000, 4000, 1000, 5000, 0, 2000, 3000, 1000, 2000},
        {SHIFT_EXTRACT, 441000, 4000, 1000, 5000, 0, 500, 3000, 0, 2000},
        {SHIFT_EXTRACT, 441000, 4000, 1000, 5000, 0, 2000, 8000, 1000, 4000},
        {SHIFT_EXTRACT, 441000, 4000, 1000, 5000, 0, 6000, 7000, 0, 4000},
        {SHIFT_HALVE, 441000, 220500, 0, 0, 0, 1001, 3001, 500, 1500},
        {SHIFT_DOUBLE, 441000, 882000, 0, 0, 0, 1001, 3001, 2002, 6002},
        {SHIFT_SCALE, 441000, 661500, 0, 0, 1.5, 1000, 3001, 1500, 4501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " range " << c.start << ".." << c.end);
        MarkerListEntry* r = AddRange(vip, c.start, c.end, "r", 0);
        vip->pi_Length = c.newLength;
        ShiftPositions(vip, c.oldLength, c.a, c.b, c.kind, c.factor, 0, 0);
        EXPECT_EQ(r->mle_Start, c.wantStart);
        EXPECT_EQ(r->mle_End, c.wantEnd);
        RemoveNode(&r->node, &vip->pi_RangeCount);
        FreeMarkerListEntry(r);
    }
}

TEST_F(ObjectOpsTest, ShiftPositionsAfterAnInsertWidensOnlyWholeProjectSections) {
    vip->pi_Displays = 2;
    SampleInfo* t = track;
    t->si_Displays[0].td_VisibleStart = 0;
    t->si_Displays[0].td_VisibleEnd = 441000;
    t->si_Displays[1].td_VisibleStart = 1000;
    t->si_Displays[1].td_VisibleEnd = 2000;
    AddMarker(vip, 0, 9000, "after", 0);
    vip->pi_Length = 451000;
    ShiftPositions(vip, 441000, 5000, 15000, SHIFT_INSERT, 0.0, 0, 1);
    EXPECT_EQ(t->si_Displays[0].td_VisibleEnd, 451000);
    EXPECT_EQ(t->si_Displays[1].td_VisibleStart, 1000);
    EXPECT_EQ(t->si_Displays[1].td_VisibleEnd, 2000);
    EXPECT_EQ(HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[0])->mle_Start, 19000);
}

// --- default fades -----------------------------------------------------------------------

TEST_F(ObjectOpsTest, DefaultFadesAtAnEditPoint) {
    struct Case {
        const char* name;
        int autoCrossfade;
        int32_t inMs;
        int32_t bStart, bSrcStart;
        int32_t aFadeOut, bFadeIn, bStartAfter;
    };
    // 20 ms at 44100 Hz is 882 samples: 441 on each side of the cut.
    const Case cases[] = {
        {"switch off", 0, 20, 10000, 5000, 0, 0, 10000},
        {"crossfade straddles the cut", 1, 20, 10000, 5000, 882, 882, 9559},
        {"no material before the source start", 1, 20, 10000, 0, 882, 0, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        while (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList)) DeleteObject(vip, track, o);
        vip->pi_CrossfadeOption = c.autoCrossfade;
        GetFadePreset(0)->fp_InMs = GetFadePreset(0)->fp_OutMs = c.inMs;
        PlayListEntry* a = Obj(1000, 10000, 1000);
        PlayListEntry* b = Obj(c.bStart, 20000, c.bSrcStart);
        vip->pi_RangeInfo.ri_StartChannel = 0;
        vip->pi_RangeInfo.ri_EndChannel = 0;
        ApplyDefaultFadesAtPosition(vip, 0, 10000, 0);
        EXPECT_EQ(a->ple_FadeOut, c.aFadeOut);
        EXPECT_EQ(a->ple_EndZeit, 10000 + c.aFadeOut / 2);
        EXPECT_EQ(b->ple_FadeIn, c.bFadeIn);
        EXPECT_EQ(b->ple_StartZeit, c.bStartAfter);
    }
}

TEST_F(ObjectOpsTest, FadeOutOfALoopedObjectIsNotLimitedBySource) {
    vip->pi_CrossfadeOption = 1;
    PlayListEntry* o = Obj(1000, 2000, 441000 - 1000);  // ends at the end of its source
    AddFadeOutAtCut(vip, o, 800, 0);
    EXPECT_EQ(o->ple_FadeOut, 0);
    o->ple_Flags |= PLE_LOOP;
    AddFadeOutAtCut(vip, o, 800, 0);
    EXPECT_EQ(o->ple_FadeOut, 800);
    EXPECT_EQ(o->ple_EndZeit, 2400);
}

}  // namespace
