// Track curves drawn and edited with synthetic mouse input on an off-screen
// window: points set, selected, dragged, deleted; hit tests and the click box.
#include <gtest/gtest.h>

#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/samples/Samples.h"
#include "engine/Startup.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/win/backend/Harness.h"
#include "ui/tracks/CurveEditView.h"
#include "ui/tracks/TrackCurveEditing.h"

using namespace plat::win;

namespace {

// Drives the volume curve of a single track through mouse and key input and through direct calls,
// then reads the points back from the track's own list. The fixture builds a project, a track and
// a curve view inside a frame window, and the view's display record converts between samples,
// values and pixels. Tests turn a position and value into a mouse point with At, act on the view,
// and compare what Points returns. The view shows 40000 samples on 400 pixels, about 100 samples
// per pixel.
struct Pt {
    int32_t pos;
    float value;
    bool operator==(const Pt&) const = default;
};

class CurveEditingTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetDefaultColours();
        GetEngineSettings().UndoFlags = 0;  // no undo copies of this bare project
        pi = AllocRecord<ProjektInfo>(7);
        // The list has to be initialised before AddTail links the track into it.
        InitListUnlocked(&pi->pi_TrackList, &pi->pi_Mode);
        pi->pi_Kind = 2;
        pi->pi_Length = 40000;
        pi->pi_SampleRate = 44100;
        SampleRequest req{};
        req.sr_Length = 10;
        req.sr_Bits = 16;
        req.sr_Flags = SF_MIDI;
        track = CreateSample(pi, &req, nullptr, 0);
        track->si_MixChannel.mc_Volume = 16384;
        // This flag makes curve 0 available for editing; with it cleared, FindNearestCurve finds
        // no curve.
        track->si_TrackFlags = TF_VOLUMECURVE;
        AddTail(&pi->pi_TrackList, &track->node, &pi->pi_Mode);
        HWND frame = CreateWindowEx(0, "Static", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr, 0);
        view = CreateCurveEditView(frame, 0, 0, 400, 200, CurveEditViewParams{pi, track, 0, 40000}, WS_CHILD | WS_VISIBLE);
        td = CurveEditViewDisplay(view);
        harness.Paint();
    }
    void TearDown() override {
        // Destroying the frame takes its child view along. This comes first because the view was
        // created with pointers to the project and the track, which are freed next.
        DestroyWindow(GetParent(view));
        while (EngineNode* n = RemHead(&pi->pi_TrackList, &pi->pi_Mode)) DeleteSample(pi, FromNode<SampleInfo>(n));
        // The size class must be the 7 used for the allocation, and the tracks must already be off
        // the list, since its head lies inside this record.
        FreeRecord(pi, 7);
        // Undoes the UndoFlags change of SetUp, so that it does not carry over into later tests.
        ResetEngineSettings();
        EngineTest::TearDown();
    }
    // Copies curve 0 in list order, so comparisons with the result also check the order of the
    // points.
    std::vector<Pt> Points() const {
        std::vector<Pt> v;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&track->si_Curves[0].tc_Points); p; p = NextOf(p))
            v.push_back({p->rle_Position, p->rle_Value});
        return v;
    }
    // The value is cut to a whole pixel row, so a click here can stand for a slightly different
    // value than the one passed in.
    POINT At(int32_t pos, double value) const {
        return harness.At(view, SampleToPixel(td, pos), static_cast<int32_t>(CurveValueToPixel(td, value, 0)));
    }
    Harness harness;
    ProjektInfo* pi = nullptr;
    SampleInfo* track = nullptr;
    HWND view = nullptr;
    TrackDisplay* td = nullptr;
};

}  // namespace

TEST_F(CurveEditingTest, ClicksOnTheCurveSetPointsThatAreDrawn) {
    // The volume curve runs at the track volume; a click on it sets a point there.
    int32_t y = static_cast<int32_t>(CurveValueToPixel(td, 16384, 0));
    harness.Click(harness.At(view, 100, y));
    // 40 pixels above the curve still sets a point, at the height of the click and not on the
    // curve.
    harness.Click(harness.At(view, 300, y - 40));
    auto pts = Points();
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].pos, PixelToSample(td, 100));
    EXPECT_EQ(pts[1].pos, PixelToSample(td, 300));
    // The value went through a pixel row, so it is compared with a tolerance.
    EXPECT_NEAR(pts[1].value, CurvePixelToValue(td, y - 40, 0), 1.0);
    harness.Paint();
    // The curve colour shows at the point's box.
    COLORREF curve = GetCurveColour(track, 0);
    EXPECT_EQ(harness.Pixel(view, 300 - 1, static_cast<int32_t>(CurveValueToPixel(td, pts[1].value, 0)) - 1), curve);
    // Column 200 lies between the two points, so the row to hit comes from the curve's
    // interpolated value there. The same column at row 5 is off the curve and gives 0.
    EXPECT_EQ(HitTestCurves(pi, track, td, 200, static_cast<int32_t>(CurveValueToPixel(td, GetCurveValueAt(pi, track, PixelToSample(td, 200), 0), 0)), 1), 1);
    EXPECT_EQ(HitTestCurves(pi, track, td, 200, 5, 1), 0);
}

TEST_F(CurveEditingTest, DragMovesTheSelectedPointAndStopsAtItsNeighbours) {
    SetCurvePoint(track, 10000, 16000, 0, 0, 1);
    SetCurvePoint(track, 20000, 20000, 0, 0, 1);
    SetCurvePoint(track, 30000, 16000, 0, 0, 1);
    // The points were set directly in the track and not through the view, so a repaint is asked
    // for before the mouse is used.
    InvalidateRect(view, nullptr, true);
    harness.Paint();
    POINT from = At(20000, 20000);
    harness.MouseDown(from);
    harness.MouseMove(POINT{from.x + 20, from.y + 10});
    harness.MouseUp(POINT{from.x + 20, from.y + 10});
    auto pts = Points();
    ASSERT_EQ(pts.size(), 3u);
    // The point moves by the distance dragged, not to the sample under the mouse: 20 pixels are
    // about 2000 samples, so it ends near 22000.
    EXPECT_EQ(pts[1].pos, 20000 + (PixelToSample(td, SampleToPixel(td, 20000) + 20) - PixelToSample(td, SampleToPixel(td, 20000))));
    EXPECT_LT(pts[1].value, 20000.0f);
    // Dragged far right, a single point stops at the next fixed point.
    POINT now = At(pts[1].pos, pts[1].value);
    harness.MouseDown(now);
    // 300 pixels would add about 30000 samples, well past the neighbour at 30000. The dragged
    // point stops on that position, and both points stay in the list.
    harness.MouseMove(POINT{now.x + 300, now.y});
    harness.MouseUp(POINT{now.x + 300, now.y});
    pts = Points();
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[1].pos, 30000);
    EXPECT_EQ(pts[2].pos, 30000);
}

TEST_F(CurveEditingTest, SelectedPointsAreDeletedWithTheKeyAndByDoubleClick) {
    SetCurvePoint(track, 8000, 16000, 0, 0, 1);
    SetCurvePoint(track, 16000, 12000, 0, 0, 1);
    SetCurvePoint(track, 24000, 18000, 0, 0, 1);
    harness.Click(At(8000, 16000));
    // Ctrl adds the second point to the selection, so the Delete key removes both and leaves the
    // one between them.
    harness.Click(At(24000, 18000), 0, Harness::kCtrl);
    harness.Key(VK_DELETE);
    EXPECT_EQ(Points(), (std::vector<Pt>{{16000, 12000}}));
    harness.DoubleClick(At(16000, 12000));
    EXPECT_TRUE(Points().empty());
}

TEST_F(CurveEditingTest, ClickBoxIsMinusFourToPlusThree) {
    SetCurvePoint(track, 20000, 16384, 0, 0, 1);
    int32_t x = SampleToPixel(td, 20000), y = static_cast<int32_t>(CurveValueToPixel(td, 16384, 0));
    ClickCurve(pi, track, td, x + 4, y, 0);  // outside the box: a new point
    EXPECT_EQ(Points().size(), 2u);
    // This is 4 pixels left of the first point but 8 left of the new one, so only the first box
    // contains it.
    ClickCurve(pi, track, td, x - 4, y, 0);  // inside the box of the first point: deleted
    ASSERT_EQ(Points().size(), 1u);
    EXPECT_EQ(Points()[0].pos, PixelToSample(td, x + 4));
    // Nearest has no distance limit here: the only visible curve is found even from a corner of
    // the view.
    EXPECT_EQ(FindNearestCurve(pi, track, td, 10, 10), 0);
    track->si_TrackFlags = 0;
    EXPECT_EQ(FindNearestCurve(pi, track, td, 10, 10), -1);
}

TEST_F(CurveEditingTest, PointHandleDrawnTwiceLeavesTheScreenUnchanged) {
    SetCurvePoint(track, 20000, 16384, 0, 0, 1);
    RubberListEntry* p = HeadOf<RubberListEntry>(&track->si_Curves[0].tc_Points);
    HDC dc = GetDC(view);
    plat::gfx::Surface before = harness.Snapshot(view);
    DrawPointHandle(pi, p, td, 0, dc);
    plat::gfx::Surface mid = harness.Snapshot(view);
    DrawPointHandle(pi, p, td, 0, dc);
    ReleaseDC(view, dc);
    plat::gfx::Surface after = harness.Snapshot(view);
    // Makes sure that the first drawing changed something; otherwise a handle that draws nothing
    // would pass the next check.
    EXPECT_GT(before.CountDifferences(mid), 0);
    EXPECT_TRUE(before.SamePixels(after));
}
