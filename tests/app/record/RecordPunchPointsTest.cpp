// Punch points: setting, moving and removing the punch markers, swapping them when
// they are out of order, and chaining to the next additional pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/record/RecordPunchPoints.h"
#include "audio/record/RecordPunch.h"
#include "edit/markers/MarkerLists.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"

namespace {

class PunchPoints : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        GetEngineSettings().UndoLevels = 0;
        ProjektRequest r = qortest::VirtualProjectRequest("punch.VIP", 1, 441000, 44100);
        vip = CreateProjekt(&r);
        ASSERT_NE(vip, nullptr);
        vip->pi_RangeInfo.ri_Left = 30000;
        vip->pi_RangeInfo.ri_Right = 10000;
    }
    void TearDown() override {
        DeleteProjekt(vip);
        EngineTest::TearDown();
    }
    // The markers of list 1 as "name@position".
    std::vector<std::string> Markers() {
        std::vector<std::string> v;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[1]); m; m = NextOf(m))
            v.push_back(std::string(m->mle_Name ? m->mle_Name : "") + "@" + std::to_string(m->mle_Start));
        return v;
    }
    ProjektInfo* vip = nullptr;
};

}  // namespace

TEST_F(PunchPoints, SetMoveSwapAndRemove) {
    // From the range while not playing: punch-in at its start, punch-out at its end.
    ASSERT_NE(SetPunchPoint(vip, 1, -1), nullptr);
    ASSERT_NE(SetPunchPoint(vip, 2, -1), nullptr);
    EXPECT_EQ(Markers(), (std::vector<std::string>{"PI@10000", "PO@30000"}));
    EXPECT_EQ(FindMarkerWithFlags(vip, kPunchInFlag)->mle_Start, 10000);
    // Moving keeps one marker of each kind, in position order.
    SetPunchPoint(vip, 1, 20000);
    EXPECT_EQ(Markers(), (std::vector<std::string>{"PI@20000", "PO@30000"}));
    // A punch-out before the punch-in removes the punch-in.
    SetPunchPoint(vip, 2, 15000);
    EXPECT_EQ(Markers(), (std::vector<std::string>{"PO@15000"}));
    EXPECT_EQ(FindMarkerWithFlags(vip, kPunchInFlag), nullptr);
    // Flags 3: the removal step (a punch-in at 40000 is after the punch-out), then none.
    EXPECT_EQ(SetPunchPoint(vip, 3, 40000), nullptr);
    EXPECT_TRUE(Markers().empty());
    // Markers moved out of order by editing are swapped by name and flag.
    SetPunchPoint(vip, 2, 15000);
    SetPunchPoint(vip, 1, 5000);
    MarkerListEntry* in = FindMarkerWithFlags(vip, kPunchInFlag);
    in->mle_Start = in->mle_End = 50000;
    NormalizePunchMarkers(vip);
    EXPECT_EQ(FindMarkerWithFlags(vip, kPunchInFlag)->mle_Start, 15000);
    EXPECT_STREQ(FindMarkerWithFlags(vip, kPunchInFlag)->mle_Name, "PI");
    EXPECT_EQ(FindMarkerWithFlags(vip, kPunchOutFlag)->mle_Start, 50000);
    EXPECT_STREQ(FindMarkerWithFlags(vip, kPunchOutFlag)->mle_Name, "PO");
    // Additional pairs; removing them (12) leaves PI and PO.
    SetPunchPoint(vip, 4, 60000);
    SetPunchPoint(vip, 8, 70000);
    EXPECT_EQ(RemovePunchMarkers(vip, 12), 2);
    std::vector<std::string> left = Markers();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"PI@15000", "PO@50000"}));
    EXPECT_EQ(RemovePunchMarkers(vip, 3), 2);
    EXPECT_TRUE(Markers().empty());
}

TEST_F(PunchPoints, NextPunchRangeFromTheAdditionalPairs) {
    SetPunchPoint(vip, 8, 5000);   // a "Punch Out+" without a "Punch In+" before it is not used
    SetPunchPoint(vip, 4, 60000);
    SetPunchPoint(vip, 8, 70000);
    SetPunchPoint(vip, 4, 80000);
    SetPunchPoint(vip, 8, 90000);
    EXPECT_EQ(ApplyNextPunchRange(vip, 1000), 70000);
    EXPECT_EQ(FindMarkerWithFlags(vip, kPunchInFlag)->mle_Start, 60000);
    EXPECT_EQ(FindMarkerWithFlags(vip, kPunchOutFlag)->mle_Start, 70000);
    // A punch-in at or after the position is the range already.
    EXPECT_EQ(ApplyNextPunchRange(vip, 50000), 60000);
    EXPECT_EQ(ApplyNextPunchRange(vip, 75000), 90000);
    EXPECT_EQ(FindMarkerWithFlags(vip, kPunchInFlag)->mle_Start, 80000);
    EXPECT_EQ(ApplyNextPunchRange(vip, 95000), -1);
}
