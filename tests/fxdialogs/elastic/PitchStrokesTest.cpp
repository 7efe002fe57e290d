// The pitch-curve control: its value-pixel mapping, the rasterising of the
// tree into display columns, and pen, quantised-pen and erase strokes.
#include <gtest/gtest.h>

#include <cmath>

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
