// The pitch-curve control's hit tests and edit gestures on a tree without a
// window: segment and handle hits, selection by rubber band, the tilt of a
// grabbed end, the shift of selected segments, the bend between anchors, typed
// values, sideways handle moves and cuts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fxdialogs/elastic/ElasticEditor.h"
#include "fxdialogs/elastic/ElasticEditorWindow.h"
#include "fxdialogs/elastic/PS_Freehand.h"

namespace pitch_gestures {

// A control of 1000 x 400 pixels over 0..10000 samples and -10..10 semitones
// (10 samples and 0.05 semitones a pixel), one group with one selected entry and
// its edit curve.
struct Setup {
    PS_Freehand c;
    ElasticEditor ed;
    // Set in the constructor to nodes inside c.tree, as curve is; Setup never deletes them.
    PitchNode* entry = nullptr;
    PitchNode* curve = nullptr;
    Setup() {
        // The two objects point at each other, so a Setup must be used where it was built: a copy
        // would still point into the first one.
        ed.control = &c;
        c.editor = &ed;
        c.plotRect = RECT{0, 0, 1000, 400};
        c.columns = 1000;
        // The order is left, bottom, right, top, and the limits below follow it too. Value 8 lies
        // (10 - 8) / 0.05 = 40 pixels below the top edge.
        c.view[0] = 0, c.view[1] = -10, c.view[2] = 10000, c.view[3] = 10;
        c.limits[0] = 0, c.limits[1] = -66, c.limits[2] = 10000, c.limits[3] = 58;
        // The tree is built downwards, as each node needs its parent: root, group, entry, curve,
        // and then the segments and points that Segment adds.
        PitchNode* g = c.tree.AddChildTail(c.tree.Root());
        g->generation = 0, g->groupFlags = 0;
        entry = c.tree.AddChildTail(g);
        entry->displayCurve = 0, entry->entryFlags = kEfSelected;
        entry->extent.Set(0, 10, 10000, -10);
        curve = c.tree.AddChildTail(entry);
        curve->kind = kCurveEdit;
        ed.currentGroup = 0;
        c.undoSwitch = 0;
    }
    // Appends a segment of constant value to the edit curve, with a point at every step. If step
    // does not divide the span, the last point falls short of to; if only one point fits, it gets
    // kPfFirst and not kPfLast.
    PitchNode* Segment(int32_t from, int32_t to, int32_t step, float value) {
        PitchNode* s = c.tree.AddChildTail(curve);
        s->segFlags = 0;
        for (int32_t x = from; x <= to; x += step)
            c.tree.AppendPoint(s, x, value, x == from ? kPfFirst : x + step > to ? kPfLast : 0);
        // Extents are refreshed only after the points are in, so that a test can read them
        // straight away.
        c.tree.RecomputeExtents(true);
        return s;
    }
    // The pixel of a value pair.
    POINT At(int32_t x, float y) { return c.PointToPixel(x, y, c.plotRect, false); }
    // Finds the first point at exactly x, or null. The tests use the result unchecked, so x must
    // be one of the segment's points.
    PitchNode* Point(PitchNode* s, int32_t x) {
        for (PitchNode* p = s->head; p; p = p->next)
            if (p->x == x) return p;
        return nullptr;
    }
    // A vertical drag step of `semitones` from the drag start.
    void DragBy(float semitones, bool (PS_Freehand::*step)(int32_t, int32_t)) {
        // dragX and dragY must hold the drag start by now. A positive amount moves up, to a
        // smaller pixel row: 2 semitones are 40 pixels. The step's own result is dropped.
        const POINT p = At(c.dragX, c.dragY + semitones);
        (c.*step)(p.x, p.y);
    }
};

}  // namespace pitch_gestures

using GestureSetup = pitch_gestures::Setup;

// The segment lies on pixel row 200, so the clicks land on rows 196 and 194, and the vertical
// reach must end between them. Each case builds a new control, so no selection carries over.
TEST(PitchGestures, AClickFourPixelsAboveASegmentSelectsItSixPixelsDoesNot) {
    struct Case {
        int32_t pixelsAbove;
        bool selected;
    } cases[] = {{4, true}, {6, false}};
    for (const Case& k : cases) {
        GestureSetup s;
        PitchNode* seg = s.Segment(2000, 4000, 100, 0.0f);
        const POINT p = s.At(3000, 0.0f);
        EXPECT_EQ(s.c.HitSegment(p.x, p.y - k.pixelsAbove), k.selected) << k.pixelsAbove;
        EXPECT_EQ((seg->segFlags & kSfSelected) != 0, k.selected) << k.pixelsAbove;
        EXPECT_EQ(s.c.selectedCount, k.selected ? 1 : 0);
    }
}

TEST(PitchGestures, ARubberBandSelectsTheSegmentsUnderItAndAnEmptyClickDeselects) {
    GestureSetup s;
    PitchNode* a = s.Segment(1000, 2000, 100, 1.0f);
    PitchNode* b = s.Segment(3000, 4000, 100, -1.0f);
    PitchNode* far = s.Segment(7000, 8000, 100, 5.0f);
    a->segFlags |= kSfSelected;
    // The flag was set by hand, so the count is brought up to date before the empty click has to
    // return it to 0.
    s.c.CountSelected(false);
    const POINT empty = s.At(5000, 8.0f);
    EXPECT_FALSE(s.c.HitSegment(empty.x, empty.y));
    EXPECT_EQ(s.c.selectedCount, 0);
    // The band covers only the second half of a and the first half of b, so a partial overlap must
    // be enough. The third segment is outside it in both position and value.
    s.c.SelectSegmentsInRect(ValueRect{1500, 2.0f, 3500, -2.0f}, true);
    EXPECT_TRUE(a->segFlags & kSfSelected);
    EXPECT_TRUE(b->segFlags & kSfSelected);
    EXPECT_FALSE(far->segFlags & kSfSelected);
    EXPECT_EQ(s.c.selectedCount, 2);
}

TEST(PitchGestures, OfTwoHandlesInTheBoxALaterOneAtLeastAsCloseWins) {
    // Two segments touching at 5000 (the first's last and the second's first point)
    // and, apart, a first point 5 pixels left.
    struct Case {
        int32_t clickX;
        int32_t expected;
    } cases[] = {{5000, 5000}, {4960, 4950}};
    // The handles sit at pixels 495 and 500. A click at pixel 500 is 5 from the first and 0 from
    // the second; one at 496 is 1 and 4 away, so there the earlier handle stays chosen.
    for (const Case& k : cases) {
        GestureSetup s;
        PitchNode* a = s.Segment(1000, 4950, 50, 0.0f);
        PitchNode* b = s.Segment(5000, 9000, 100, 0.0f);
        const POINT p = s.At(k.clickX, 0.0f);
        ASSERT_TRUE(s.c.HitHandleAt(p.x, p.y, 4)) << k.clickX;
        // No point lies at -1, so a hit that flags nothing fails the comparison.
        int32_t grabbed = -1;
        for (PitchNode* seg : {a, b})
            for (PitchNode* q = seg->head; q; q = q->next)
                if (q->flags & kPfGrabbed) grabbed = q->x;
        EXPECT_EQ(grabbed, k.expected) << k.clickX;
    }
}

TEST(PitchGestures, DraggingTheFirstHandleUpTiltsTheSegmentAboutItsEnd) {
    GestureSetup s;
    PitchNode* seg = s.Segment(2000, 3000, 500, 0.0f);  // 1000 samples: first, middle, last
    const POINT p = s.At(2000, 0.0f);
    ASSERT_TRUE(s.c.HitHandleAt(p.x, p.y, 4));
    s.DragBy(2.0f, &PS_Freehand::DragTilt);
    EXPECT_NEAR(s.Point(seg, 2000)->y, 2.0f, 1e-4);
    // The change shrinks evenly towards the fixed end: 2500 is halfway, so it gets (3000 - 2500) /
    // 1000 * 2 = 1 semitone.
    EXPECT_NEAR(s.Point(seg, 2500)->y, 1.0f, 1e-4);
    EXPECT_NEAR(s.Point(seg, 3000)->y, 0.0f, 1e-4);
}

TEST(PitchGestures, TwoSelectedSegmentsMoveTogetherWithTheirExtentsAndGapPointsStay) {
    GestureSetup s;
    PitchNode* a = s.Segment(1000, 2000, 500, 0.0f);
    PitchNode* b = s.Segment(4000, 5000, 500, 1.0f);
    s.Point(b, 4500)->flags |= kPfGap;
    a->segFlags |= kSfSelected, b->segFlags |= kSfSelected;
    // Read before the drag, because the drag changes the extents in place.
    const float topA = a->extent.top, topB = b->extent.top;
    // No hit test runs here, so the drag start is set by hand, on the middle point of a.
    s.c.dragX = 1500, s.c.dragY = 0.0f;
    s.DragBy(3.0f, &PS_Freehand::DragSegments);
    EXPECT_NEAR(s.Point(a, 1500)->y, 3.0f, 1e-4);
    EXPECT_NEAR(s.Point(b, 4000)->y, 4.0f, 1e-4);
    EXPECT_NEAR(s.Point(b, 4500)->y, 1.0f, 1e-4);  // the gap point stays
    EXPECT_NEAR(a->extent.top, topA + 3.0f, 1e-4);
    EXPECT_NEAR(b->extent.top, topB + 3.0f, 1e-4);
}

TEST(PitchGestures, ABendBetweenEndAnchorsIsATentAndWithoutAnAnchorAfterItNothingMoves) {
    {
        GestureSetup s;
        PitchNode* seg = s.Segment(2000, 6000, 1000, 0.0f);
        s.c.tool = 7;
        const POINT p = s.At(4000, 0.0f);
        ASSERT_TRUE(s.c.HitBend(p.x, p.y));
        s.DragBy(2.0f, &PS_Freehand::DragBend);
        EXPECT_NEAR(s.Point(seg, 4000)->y, 2.0f, 1e-4);
        // The first and last points act as anchors and stay at 0. 3000 is halfway from 2000 to the
        // bent point, so it rises by half of 2.
        EXPECT_NEAR(s.Point(seg, 3000)->y, 1.0f, 1e-4);
        EXPECT_NEAR(s.Point(seg, 5000)->y, 1.0f, 1e-4);
        EXPECT_NEAR(s.Point(seg, 2000)->y, 0.0f, 1e-4);
        EXPECT_NEAR(s.Point(seg, 6000)->y, 0.0f, 1e-4);
    }
    {
        GestureSetup s;
        PitchNode* seg = s.Segment(2000, 6000, 1000, 0.0f);
        // Without its last flag the tail is no anchor, so nothing bounds the bend on the right.
        // The hit still succeeds, but the drag must return false and leave each value exactly 0.
        seg->tail->flags &= static_cast<uint8_t>(~kPfLast);
        const POINT p = s.At(4000, 0.0f);
        ASSERT_TRUE(s.c.HitBend(p.x, p.y));
        EXPECT_FALSE(s.c.DragBend(p.x, p.y - 40));
        for (PitchNode* q = seg->head; q; q = q->next) EXPECT_EQ(q->y, 0.0f) << q->x;
    }
}

TEST(PitchGestures, ATypedValueOfARelativeHandleIsInCents) {
    GestureSetup s;
    PitchNode* seg = s.Segment(2000, 3000, 1000, 0.1234f);
    seg->segFlags |= kSfSelected;
    seg->head->flags |= kPfGrabbed;
    double shown = -1;
    std::string prompt;
    // The lambda captures nothing, so it reaches the test's locals through static pointers. These
    // are valid only while the test runs.
    static double* shownOut;
    static std::string* promptOut;
    shownOut = &shown, promptOut = &prompt;
    GetElasticEditorServices().askNumber = [](double* v, const char*, const std::string& p) {
        *shownOut = *v;
        *promptOut = p;
        *v = 50.0;
        return true;
    };
    EXPECT_TRUE(s.c.EditPointValue());
    // The services object outlives the test, so the handler is removed before shown and prompt go
    // out of scope.
    GetElasticEditorServices().askNumber = nullptr;
    // 0.1234 semitones are 12.34 cents, offered with one decimal. The 50 typed in comes back as
    // 0.5 semitones.
    EXPECT_NEAR(shown, 12.3, 1e-9);
    EXPECT_EQ(prompt, "Change pitch in cents:");
    EXPECT_NEAR(seg->head->y, 0.5f, 1e-5);
}

TEST(PitchGestures, ACtrlMoveOfAHandleExactlyOntoItsNeighbourStays) {
    GestureSetup s;
    PitchNode* seg = s.Segment(2000, 4000, 500, 0.0f);
    PitchNode* q = s.Point(seg, 4000);
    q->flags |= kPfGrabbed;
    const POINT onto = s.At(3500, 0.0f);
    // Two points of a segment may not share a position, so landing on 3500 is refused and the
    // handle keeps its place.
    EXPECT_FALSE(s.c.MoveHandleX(onto.x, onto.y));
    EXPECT_EQ(q->x, 4000);
    const POINT inside = s.At(3800, 0.0f);
    // The handle is not grabbed again: the refused move must leave it ready for this one.
    EXPECT_TRUE(s.c.MoveHandleX(inside.x, inside.y));
    EXPECT_EQ(q->x, 3800);
}

TEST(PitchGestures, ACutSplitsTheSegmentUnderTheClick) {
    GestureSetup s;
    PitchNode* seg = s.Segment(2000, 4000, 500, 0.0f);
    const POINT p = s.At(3000, 0.0f);
    EXPECT_TRUE(s.c.CutAt(p.x, p.y));
    EXPECT_EQ(s.curve->childCount, 2);
    // The existing node keeps the left part and now ends at the cut; the rest becomes the curve's
    // second segment.
    EXPECT_EQ(seg->tail->x, 3000);
    EXPECT_TRUE(s.entry->entryFlags & kEfEditChanged);
}

TEST(PitchGestures, ACtrlMoveOfALastHandleIntoTheNextSegmentPushesItsStartAhead) {
    GestureSetup s;
    PitchNode* a = s.Segment(2000, 3000, 500, 0.0f);
    PitchNode* b = s.Segment(3500, 4500, 500, 2.0f);
    s.Point(a, 3000)->flags |= kPfGrabbed;
    const POINT to = s.At(3750, 0.0f);
    ASSERT_TRUE(s.c.MoveHandleX(to.x, to.y));
    std::vector<int32_t> xa, xb;
    for (PitchNode* p = a->head; p; p = p->next) xa.push_back(p->x);
    for (PitchNode* p = b->head; p; p = p->next) xb.push_back(p->x);
    // The grabbed end goes from 3000 to 3750, past the old start of b at 3500, where a now has a
    // plain inner point. b starts at 3750 and keeps 4000 and 4500.
    EXPECT_EQ(xa, (std::vector<int32_t>{2000, 2500, 3500, 3750}));
    EXPECT_EQ(xb, (std::vector<int32_t>{3750, 4000, 4500}));
    // The moved handle must stay both grabbed and last, with the inner point at 3500 carrying
    // neither flag.
    EXPECT_TRUE(a->tail->flags & kPfGrabbed);
    EXPECT_TRUE(a->tail->flags & kPfLast);
    EXPECT_FALSE(s.Point(a, 3500)->flags & (kPfGrabbed | kPfLast | kPfFirst));
    EXPECT_TRUE(b->head->flags & kPfFirst);
    EXPECT_TRUE(b->head->flags & kPfPushed);
    // The pushed start keeps the value of b, not that of the handle that pushed it.
    EXPECT_NEAR(b->head->y, 2.0f, 1e-5);
}
