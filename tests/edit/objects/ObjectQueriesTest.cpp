// Object queries of a virtual project: the objects' extent, free tracks, snapping
// offsets, object edges and markers.
#include "edit/bounce/Bouncing.h"
#include "edit/objects/ObjectQueries.h"
#include "storage/ProjectTestSupport.h"

namespace {

using projtest::ProjectFileTest;

class ObjectQueriesTest : public ProjectFileTest {};

TEST_F(ObjectQueriesTest, ExtentFreeTracksSnapsEdgesAndMarkers) {
    ProjektInfo* src = NewRamProject("a.RAP", 1, 100000, 1);
    ProjektInfo* v = NewVirtualProject("song.VIP", 3, 441000);
    ASSERT_TRUE(src && v);
    EXPECT_EQ(GetObjectsEnd(v, 0), 0);  // no objects
    EXPECT_EQ(FindFreeTrackForWindow(v, 0, 1000), 0);  // all free: the range's first track
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t2 = NextOf(NextOf(t0));
    AddObject(t2, src, 0, 1000, 5000, 0, "last");
    // Only the last track is taken: a new track is needed.
    v->pi_RangeInfo.ri_StartChannel = 2;
    EXPECT_EQ(FindFreeTrackForWindow(v, 2000, 3000), 3);
    AddObject(t0, src, 0, 8000, 9000, 0, "first");
    EXPECT_EQ(GetObjectsEnd(v, 0), 9000);
    EXPECT_EQ(GetFirstObjectStart(v), 1000);
    // Snapping at 40 with nothing nearer than 40 goes to 0.
    EXPECT_EQ(SnapPositionToEdges(v, 0, 40, 0, 0, 0, 40, nullptr), -40);
    EXPECT_EQ(SnapPositionToEdges(v, 0, 4990, 0, 0, 0, 4990, nullptr), 10);
    // Edges and markers either side of a position.
    EXPECT_EQ(NextObjectEdgeDistance(v, 5000), 3000);
    EXPECT_EQ(PrevObjectEdgeDistance(v, 5000), 4000);
    AddMarker(v, 0, 7000, "m", 0);
    AddMarker(v, 0, 3000, "n", 0);
    EXPECT_EQ(NextMarkerPosition(v, 5000, 0), 7000);
    EXPECT_EQ(PrevMarkerPosition(v, 5000, 0), 3000);
    EXPECT_EQ(NextMarkerPosition(v, 7000, 0), -1);
}

}  // namespace
