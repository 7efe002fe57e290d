// The pitch-curve control: its value-pixel mapping, the rasterising of the
// tree into display columns, and pen, quantised-pen and erase strokes.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "fxdialogs/elastic/ElasticEditor.h"
#include "fxdialogs/elastic/PS_Freehand.h"

namespace pitch_strokes {

// A control of 500 columns over 0..50000 samples and -12..12 semitones, with one
// group, one entry drawn into display curve 0 and one edit curve.
struct Setup {
    PS_Freehand c;
    ElasticEditor ed;
    PitchNode* entry = nullptr;
    PitchNode* curve = nullptr;
    Setup() {
        ed.control = &c;
        c.plotRect = RECT{0, 0, 500, 200};
        c.columns = 500;
        c.view[0] = 0, c.view[1] = -12, c.view[2] = 50000, c.view[3] = 12;
        c.limits[1] = -66, c.limits[3] = 58;
        PitchNode* g = c.tree.AddChildTail(c.tree.Root());
        g->generation = 0, g->groupFlags = 0;
        entry = c.tree.AddChildTail(g);
        entry->displayCurve = 0, entry->entryFlags = kEfSelected;
        curve = c.tree.AddChildTail(entry);
        curve->kind = kCurveEdit;
        ed.currentGroup = 0;
    }
    PitchNode* Segment(int32_t from, int32_t to, int32_t step, float value) {
        PitchNode* s = c.tree.AddChildTail(curve);
        s->segFlags = 0;
        for (int32_t x = from; x <= to; x += step)
            c.tree.AppendPoint(s, x, value, x == from ? kPfFirst : x + step > to ? kPfLast : 0);
        c.tree.RecomputeExtents(true);
        return s;
    }
};

}  // namespace pitch_strokes

TEST(PitchStrokes, MappingRoundsAndClamps) {
    pitch_strokes::Setup s;
    const RECT& r = s.c.plotRect;
    EXPECT_EQ(s.c.XToPixel(0, r, false), 0);
    EXPECT_EQ(s.c.XToPixel(50000, r, false), 500);
    EXPECT_EQ(s.c.XToPixel(60000, r, true), 500);
    EXPECT_EQ(s.c.YToPixel(-12, r, false), 200);
    EXPECT_EQ(s.c.YToPixel(30, r, true), 0);
    int32_t x;
    float y;
    s.c.PixelToPoint(500, 0, r, &x, &y);
    EXPECT_EQ(x, 50000);
    EXPECT_FLOAT_EQ(y, 12.0f);
    ValueRect v;
    v.Set(0, 1.0f, 10, 0.0f);
    EXPECT_TRUE(v.ContainsNear(5, 6.0f, 5));
    EXPECT_FALSE(v.ContainsNear(5, 6.5f, 5));
    s.c.SetWaveformMode(3);
    EXPECT_EQ(s.c.GetWaveformMode(), 0);
    const int before = s.c.curveCount;
    s.c.ShowReferenceCurve(2);
    s.c.ShowReferenceCurve(2);
    EXPECT_EQ(s.c.curveCount, before + 1);
    EXPECT_EQ(s.c.ShowReferenceCurve(3), 0);
    EXPECT_NEAR(SemitonesFromRatio(2.0), 12.0, 1e-5);
    EXPECT_NEAR(RatioFromSemitones(-12.0), 0.5, 1e-12);
}

TEST(PitchStrokes, DenseSegmentsDrawAboutOneSpanPerColumn) {
    struct Case {
        int32_t step;
        int32_t lo, hi;
    };
    for (const Case& k : {Case{2, 95, 100}, Case{1, 10000, 10000}}) {
        SCOPED_TRACE(k.step);
        pitch_strokes::Setup s;
        s.Segment(0, 10000, k.step, 2.0f);
        s.c.SyncCurve(s.ed, 0, 2, nullptr, 0);
        EXPECT_GE(s.c.spansDrawn, k.lo);
        EXPECT_LE(s.c.spansDrawn, k.hi);
        // The drawn columns hold the curve's pixel row.
        EXPECT_EQ(s.c.curves[0].columns[50].flags, 0);
        EXPECT_NEAR(s.c.curves[0].columns[50].y, s.c.YToPixel(2.0, s.c.plotRect, false), 0.5);
        EXPECT_EQ(s.c.curves[0].columns[200].flags, 2);
    }
}

TEST(PitchStrokes, FlatStrokeAddsAtMostTwoPoints) {
    pitch_strokes::Setup s;
    PitchNode* seg = s.Segment(0, 50000, 50000, 0.0f);
    StrokeRecord rec;
    rec.values.assign(500, static_cast<float>(s.c.YToPixel(3.0, s.c.plotRect, false)));
    rec.plotTop = 0.0f, rec.plotBottom = 200.0f;
    rec.flags = 3;
    s.c.FitStrokePoints(seg->head, seg->tail, rec);
    ASSERT_EQ(seg->childCount, 4);
    EXPECT_EQ(seg->head->next->x, 1);              // column 0 falls on r: one after it
    EXPECT_EQ(seg->head->next->next->x, 49700);    // column 497
    for (PitchNode* p = seg->head; p; p = p->next) EXPECT_FLOAT_EQ(p->y, 3.0f) << p->x;
}

TEST(PitchStrokes, PenQuantisedPenAndEraseAcrossARelativeSegment) {
    for (int tool : {kToolPen, kToolQuantPen, kToolErase}) {
        SCOPED_TRACE(tool);
        pitch_strokes::Setup s;
        PitchNode* seg = s.Segment(0, 50000, 10000, 1.0f);
        s.c.SetTool(tool);
        // A wavy stroke over columns 100..300.
        auto& cells = s.c.curves[0].columns;
        cells = std::make_unique<FreehandColumn[]>(500);
        for (int k = 0; k < 500; ++k)
            cells[k].y = static_cast<float>(s.c.YToPixel(3.0 * std::sin(k / 20.0), s.c.plotRect, false));
        s.c.editMinX = 100, s.c.editMaxX = 300;
        s.c.SyncCurve(s.ed, 0, 1, nullptr, 0);
        EXPECT_TRUE(s.entry->entryFlags & kEfEditChanged);
        int32_t inside = 0;
        for (PitchNode* p = seg->head; p; p = p->next) {
            if (p->x < 10000 || p->x > 30000) continue;
            ++inside;
            if (tool == kToolErase) EXPECT_EQ(p->y, 0.0f) << p->x;
            if (tool == kToolQuantPen) EXPECT_EQ(p->y, std::floor(p->y)) << p->x;
        }
        if (tool == kToolErase) EXPECT_EQ(inside, 2);
        else EXPECT_GT(inside, 5);
        EXPECT_EQ(seg->head->flags, kPfFirst);
        EXPECT_EQ(seg->tail->flags, kPfLast);
        for (PitchNode* p = seg->head; p && p->next; p = p->next) EXPECT_LT(p->x, p->next->x);
    }
}

TEST(PitchStrokes, SegmentTonesInDirectMode) {
    pitch_strokes::Setup s;
    s.entry->entryFlags |= kEfDirect;
    PitchNode* held = s.Segment(0, 4000, 100, 3.0f);
    PitchNode* below = s.Segment(5000, 9000, 100, -80.0f);
    PitchNode* flat = s.Segment(10000, 10000, 100, 1.0f);  // without width: keeps its tone
    flat->tone = 7.0f;
    for (PitchNode* g : {held, below, flat}) g->segFlags |= kSfDirty;
    s.c.EstimateSegmentTones(s.ed, false);
    EXPECT_NEAR(held->tone, 3.0f, 0.051f);
    EXPECT_EQ(s.curve->childCount, 2);  // the segment below the value range is gone
    EXPECT_EQ(flat->tone, 7.0f);
    EXPECT_FALSE(held->segFlags & kSfDirty);
}

namespace pitch_strokes {

// Points of every segment of a curve, one list per segment.
std::vector<std::vector<std::pair<int32_t, float>>> Segments(PitchNode* curve) {
    std::vector<std::vector<std::pair<int32_t, float>>> v;
    for (PitchNode* s = curve->head; s; s = s->next) {
        v.emplace_back();
        for (PitchNode* p = s->head; p; p = p->next) v.back().emplace_back(p->x, p->y);
    }
    return v;
}

// Every segment ordered, apart from its neighbours, flagged 4 first and 8 last.
void ExpectWellFormed(PitchNode* curve) {
    int32_t previousEnd = -2147483647;
    for (PitchNode* s = curve->head; s; s = s->next) {
        ASSERT_GE(s->childCount, 2);
        EXPECT_GT(s->head->x, previousEnd);
        EXPECT_EQ(s->head->flags, kPfFirst);
        EXPECT_EQ(s->tail->flags, kPfLast);
        for (PitchNode* p = s->head; p->next; p = p->next) {
            EXPECT_LT(p->x, p->next->x);
            if (p != s->head) EXPECT_EQ(p->flags, 0) << p->x;
        }
        previousEnd = s->tail->x;
    }
}

}  // namespace pitch_strokes

// With Ctrl held the stroke runs across segment borders and gaps: the pen joins
// the segments it crosses (or makes one where there was none), the eraser cuts a
// gap, and in a direct-mode entry the reference segments it crosses become one.
// Each stroke takes one undo snapshot first.
TEST(PitchStrokes, CtrlStrokesJoinSegmentsFillGapsAndEraseGaps) {
    struct Case {
        const char* name;
        int tool;
        std::vector<std::pair<int32_t, int32_t>> segments;  // existing segments at value 1
        int32_t fromColumn, toColumn;                        // the stroke, at value 3
        size_t segmentsAfter;
    };
    const Case cases[] = {
        {"joins", kToolPen, {{0, 20000}, {30000, 50000}}, 100, 400, 1},
        {"fills an empty span", kToolQuantPen, {{0, 10000}}, 200, 400, 2},
        {"erases a gap", kToolErase, {{0, 50000}}, 100, 400, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pitch_strokes::Setup s;
        for (auto [a, b] : k.segments) s.Segment(a, b, 1000, 1.0f);
        s.curve->extent.left = 0, s.curve->extent.right = 50000;
        s.c.SetTool(k.tool);
        auto& cells = s.c.curves[0].columns;
        cells = std::make_unique<FreehandColumn[]>(500);
        for (int i = 0; i < 500; ++i) cells[i].y = static_cast<float>(s.c.YToPixel(3.0, s.c.plotRect, false));
        s.c.editMinX = k.fromColumn, s.c.editMaxX = k.toColumn;
        s.c.snapshotPending = 1;
        const int32_t snapshots = s.c.tree.CountSnapshots();
        s.c.strokeWithCtrl = true;
        s.c.SyncCurve(s.ed, 0, 1, nullptr, 0);
        EXPECT_EQ(s.c.tree.CountSnapshots(), snapshots + 1);
        ASSERT_NO_FATAL_FAILURE(pitch_strokes::ExpectWellFormed(s.curve));
        const auto segs = pitch_strokes::Segments(s.curve);
        ASSERT_EQ(segs.size(), k.segmentsAfter);
        const int32_t xa = k.fromColumn * 100, xb = k.toColumn * 100;
        if (k.tool == kToolErase) {
            EXPECT_EQ(segs[0].back(), std::make_pair(xa - 1, 1.0f));
            EXPECT_EQ(segs[1].front(), std::make_pair(xb + 1, 1.0f));
            continue;
        }
        // Inside the span every point carries the stroke's value, outside the old one.
        int32_t inside = 0;
        for (const auto& seg : segs)
            for (auto [x, y] : seg) {
                if (x >= xa && x < xb) {
                    ++inside;
                    EXPECT_NEAR(y, 3.0f, 0.06f) << x;
                }
                if (x < xa - 1) EXPECT_EQ(y, 1.0f) << x;
            }
        EXPECT_GE(inside, 1);
        if (k.segments.size() == 2) {
            EXPECT_EQ(segs[0].front().first, 0);
            EXPECT_EQ(segs[0].back().first, 50000);  // the second segment's end is the joined one's
        } else {
            EXPECT_EQ(segs[1].front().first, xa - 1);
            for (auto [x, y] : segs[1]) EXPECT_EQ(y, std::floor(y)) << x;
        }
    }
    // A direct-mode entry with detected pitch: the reference segment reaching the
    // span's start takes in the reference segments that begin inside it.
    pitch_strokes::Setup s;
    s.entry->entryFlags |= kEfDirect | kEfDetected;
    s.Segment(0, 20000, 1000, 1.0f);
    s.Segment(25000, 50000, 1000, 1.0f);
    PitchNode* ref = s.c.tree.AddChildTail(s.entry);
    ref->kind = kCurveReference;
    for (auto [a, b] : {std::pair{0, 20000}, std::pair{25000, 50000}}) {
        PitchNode* seg = s.c.tree.AddChildTail(ref);
        for (int32_t x = a; x <= b; x += 1000) s.c.tree.AppendPoint(seg, x, 0.5f, x == a ? kPfFirst : x == b ? kPfLast : 0);
    }
    s.c.tree.RecomputeExtents(true);
    s.curve->extent.left = ref->extent.left = 0, s.curve->extent.right = ref->extent.right = 50000;
    s.c.SetTool(kToolPen);
    auto& cells = s.c.curves[0].columns;
    cells = std::make_unique<FreehandColumn[]>(500);
    for (int i = 0; i < 500; ++i) cells[i].y = static_cast<float>(s.c.YToPixel(3.0, s.c.plotRect, false));
    s.c.editMinX = 100, s.c.editMaxX = 300;
    s.c.strokeWithCtrl = true;
    s.c.SyncCurve(s.ed, 0, 1, nullptr, 0);
    EXPECT_EQ(ref->childCount, 1);
    EXPECT_EQ(ref->head->tail->x, 50000);
    EXPECT_EQ(ref->head->tail->flags, kPfLast);
    EXPECT_TRUE(s.entry->entryFlags & kEfReferenceChanged);
    EXPECT_EQ(s.curve->childCount, 1);
    ASSERT_NO_FATAL_FAILURE(pitch_strokes::ExpectWellFormed(s.curve));
}
