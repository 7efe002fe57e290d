// Range and marker lists: reuse of numbered ranges, numbered and auto-numbered
// markers, deleting by kind.
#include <string>
#include <vector>

#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectEditHooks.h"
#include "storage/ProjectTestSupport.h"

namespace {

using projtest::ProjectFileTest;

// Every test gets a fresh project with one track. Most checks compare entry pointers as well as
// names and positions, because the calls may return an existing entry instead of making a new one.
class MarkerListsTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        vip = NewVirtualProject("song.VIP", 1, 441000);
        ASSERT_NE(vip, nullptr);
    }
    void TearDown() override {
        // The hooks are shared by the whole program, so they go back to their defaults here;
        // otherwise a lambda set by one test would still be called in the next.
        GetObjectEditHooks() = ObjectEditHooks();
        ProjectFileTest::TearDown();
    }
    // Collects names in link order, so comparing the result checks the order of the list too. A
    // null name becomes "", since a std::string must not be built from a null pointer.
    std::vector<std::string> Names(int list = 0) {
        std::vector<std::string> v;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[list]); m; m = NextOf(m))
            v.push_back(m->mle_Name ? m->mle_Name : "");
        return v;
    }
    ProjektInfo* vip = nullptr;
};

TEST_F(MarkerListsTest, NumberedRangeReuse) {
    RangeRequest q;
    q.rr_Start = 100;
    q.rr_End = 200;
    q.rr_Name = "F7";
    MarkerListEntry* f7 = NewRangeEntry(vip, q);
    ASSERT_NE(f7, nullptr);
    q.rr_Name = "F4";
    q.rr_Mode = 3;
    // The bounds are still 100 to 200. Mode 3 returns the range already there and leaves its name
    // "F7", mode 2 returns null for it, and mode 0 adds a second entry.
    EXPECT_EQ(NewRangeEntry(vip, q), f7);
    EXPECT_STREQ(f7->mle_Name, "F7");
    q.rr_Mode = 2;
    EXPECT_EQ(NewRangeEntry(vip, q), nullptr);
    q.rr_Mode = 0;
    MarkerListEntry* f4 = NewRangeEntry(vip, q);
    EXPECT_NE(f4, f7);
    EXPECT_EQ(vip->pi_RangeCount, 2);
}

TEST_F(MarkerListsTest, NumberedMarkersAndAutoNumbers) {
    AddMarker(vip, 0, 100, "31", 0);
    AddMarker(vip, 0, 200, "3 intro", 0);
    // "31" comes first in the list and also starts with 3, so the lookup has to compare the whole
    // leading number. Text after the number, as in "3 intro", does not matter.
    MarkerListEntry* three = FindNumberedCursor(vip, 3, 0);
    ASSERT_NE(three, nullptr);
    EXPECT_STREQ(three->mle_Name, "3 intro");
    // Storing under a number in use moves that marker, here from 200 to 5000, and adds none.
    EXPECT_EQ(StoreCursor(vip, 3, 0, 0, 5000), three);
    EXPECT_EQ(three->mle_Start, 5000);
    EXPECT_EQ(FindCursorByName(vip, "31")->mle_Start, 100);
    // Auto numbering: 1, "2 intro" and 4 exist (3 was "3 intro", renamed away here).
    SetMarkerName(three, "x");
    AddMarker(vip, 0, 10, "1", 0);
    AddMarker(vip, 0, 20, "2 intro", 0);
    AddMarker(vip, 0, 40, "4", 0);
    // Number -1 asks for the lowest free number: 1, 2 and 4 are taken, so the gap at 3 is filled.
    MarkerListEntry* m = StoreCursor(vip, -1, 0, 0, 7000);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->mle_Name, "3");
    // A new marker goes before the markers at its own position.
    AddMarker(vip, 0, 7000, "after", 0);
    RangeRequest q;
    q.rr_Start = 7000;
    q.rr_Name = "before";
    q.rr_Mode = 1;
    MarkerListEntry* b = NewCursorEntry(vip, q, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(NextOf(b)->mle_Start, 7000);
}

int g_renumbered = 0;

TEST_F(MarkerListsTest, DeleteByKindMask) {
    GetObjectEditHooks().renumberCdMarkers = [](ProjektInfo*) { ++g_renumbered; };
    g_renumbered = 0;
    AddMarker(vip, 0, 100, "a", 0);
    AddMarker(vip, 0, 200, "cd1", 0x200);
    AddMarker(vip, 0, 300, "cd2", 0x400);
    AddMarker(vip, 0, 400, "b", 0);
    // A kind mask of 0 deletes just the plain markers; those with 0x200 or 0x400 stay, and no
    // renumbering follows.
    DeleteCursorEntries(vip, 0, 1000, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"cd1", "cd2"}));
    EXPECT_EQ(g_renumbered, 0);
    // A mask of -1 has all bits set, so both remaining markers go. The hook runs once for the
    // call, not once per marker.
    DeleteCursorEntries(vip, 0, 1000, nullptr, -1, 0, 0, 0);
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(g_renumbered, 1);
}

}  // namespace

namespace {

TEST_F(MarkerListsTest, MarkersAtRangeBordersAndGoingToANumberedMarker) {
    // An empty range: the message and no marker.
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 300;
    EXPECT_EQ(SetMarkersAtRangeBorders(vip), 0);
    EXPECT_EQ(vip->pi_MarkerCounts[0], 0);
    EXPECT_EQ(messages.size(), 1u);
    // Reversed edges; a marker already at the right edge takes the name "E".
    AddMarker(vip, 0, 9000, "7", 0);
    vip->pi_RangeInfo.ri_Left = 9000;
    vip->pi_RangeInfo.ri_Right = 1000;
    EXPECT_EQ(SetMarkersAtRangeBorders(vip), 1);
    // The smaller edge, 1000, becomes "S" although it was given as the right one. "7" at 9000 is
    // renamed, so there are two entries, not three.
    EXPECT_EQ(Names(), (std::vector<std::string>{"S", "E"}));
    EXPECT_EQ(HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[0])->mle_Start, 1000);

    // "Get Marker" 3: the range becomes the marker's place, the project the current one.
    std::vector<std::pair<int32_t, int32_t>> relocations;
    // A static pointer can be used in a lambda without a capture, which the local vector cannot.
    static std::vector<std::pair<int32_t, int32_t>>* seen;
    seen = &relocations;
    GetObjectEditHooks().relocatePlay = [](ProjektInfo* pi, int flags) { seen->push_back({pi->pi_RangeInfo.ri_Left, flags}); };
    MarkerListEntry* three = AddMarker(vip, 0, 4410, "3", 0);
    EXPECT_EQ(GotoNumberedCursor(vip, 4, 0), nullptr);
    EXPECT_EQ(GotoNumberedCursor(vip, 3, 0), three);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 4410);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, 4410);
    EXPECT_EQ(vip->pi_CurrentMarker, three);
    EXPECT_EQ(GI->gi_CurrentProject, vip);
    // The single entry shows that the failed search for 4 relocated nothing, and its 4410 that the
    // range was set before the hook ran.
    EXPECT_EQ(relocations, (std::vector<std::pair<int32_t, int32_t>>{{4410, 0}}));
}

}  // namespace
