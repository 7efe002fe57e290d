// The elastic editor's object model, scale quantization
// and the edit tree's pools, surgery and snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fxdialogs/elastic/ElasticEditor.h"
#include "fxdialogs/elastic/ElasticModel.h"
#include "fxdialogs/elastic/PitchEditTree.h"
#include "fxdialogs/elastic/ScaleQuantization.h"

TEST(ElasticModel, SemitonesEncodeAndDecode) {
    struct Case {
        float s, encoded, decoded;
    };
    for (const Case& c : {Case{64, 16384, 64}, Case{12, 3072, 12}, Case{1, 256, 1}, Case{0, 0, 0}, Case{-12, -3072, -12},
                          Case{-64, -16383, -63.99609375f}, Case{80, 16384, 64}}) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(EncodeSemitones(c.s), c.encoded);
        EXPECT_FLOAT_EQ(DecodeSemitones(c.encoded), c.decoded);
    }
}

TEST(ElasticModel, PositionsMapBetweenSourceAndArrangement) {
    ObjectTimeMap m;
    m.sourceStart = 100, m.sourceEnd = 1100, m.arrangeStart = 500, m.arrangeEnd = 1500;
    m.loopStart = 100, m.loopEnd = 200, m.loopLength = 100;
    EXPECT_EQ(ArrangementToSource(510, &m), 110);
    EXPECT_EQ(SourceToArrangement(110, &m), 510);
    EXPECT_EQ(ArrangementToSource(400, &m), 100);  // before the object: the source start
    EXPECT_EQ(ArrangementToSource(0, nullptr), -1);
    EXPECT_EQ(ArrangementToSourceLooped(650, &m, 0), 150);  // 250 wraps
    EXPECT_EQ(ArrangementToSourceLooped(505, &m, 20), 200);  // 105 counts as the end of the pass
    EXPECT_EQ(LoopRemainder(650, &m), 50);
    EXPECT_EQ(LoopRemainder(700, &m), 100);  // on the loop start: a whole pass
    m.stretch = 2.0f;
    EXPECT_EQ(ArrangementToSource(510, &m), 120);
    EXPECT_EQ(SourceToArrangement(120, &m), 510);
}

TEST(ElasticModel, AlgorithmTable) {
    EXPECT_EQ(AlgorithmMenuCommand(0), 39859);
    EXPECT_EQ(AlgorithmMenuCommand(7), 39863);
    EXPECT_EQ(AlgorithmMenuCommand(5), 0);
    EXPECT_STREQ(AlgorithmName(3), "Smooth");
    int32_t bits = 0;
    uint32_t option = 0;
    EXPECT_TRUE(AlgorithmSetting(6, &bits, &option));
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(option, 8u);
    EXPECT_FALSE(AlgorithmSetting(5, &bits, &option));
    EXPECT_EQ(bits, 16);  // any other index: the voice bits
}

TEST(ScaleQuantization, BuildScaleMarksThePitchClasses) {
    ScaleSetting s;
    const int32_t a = 9, major = 0;
    BuildScale(&s, &a, &major);
    const uint8_t aMajor[12] = {0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1};  // C# D E F# G# A B
    for (int i = 0; i < 12; ++i) EXPECT_EQ(s.inScale[i], aMajor[i]) << i;
    const int32_t c = 0, seven = 7;
    BuildScale(&s, &c, &seven);
    EXPECT_EQ(s.key, 0);
    EXPECT_EQ(s.scale, 7);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(s.inScale[i], aMajor[i]) << i;
}

namespace elastic_tune {
std::vector<float> Tune(std::vector<float> v, const ScaleSetting& s, float tuneTime, int32_t rate = 44100) {
    std::vector<float> u(v);
    TunePitchCurve(v.data(), u.data(), static_cast<int32_t>(v.size()), rate, &s, tuneTime);
    return v;
}
}  // namespace elastic_tune

TEST(ScaleQuantization, TunerLandsOnAllowedNotes) {
    using elastic_tune::Tune;
    ScaleSetting all;
    // Chromatic: a steady 0.3 settles on 0; with tune time 0 it lands at once.
    std::vector<float> out = Tune(std::vector<float>(20000, 0.3f), all, 0.01f);
    EXPECT_NEAR(out.back(), 0.0f, 1e-3f);
    out = Tune(std::vector<float>(20000, 2.2f), all, 0.0f);
    EXPECT_NEAR(out[15000], 2.0f, 1e-4f);
    // A note that is not allowed goes to the allowed neighbour: ties go up.
    ScaleSetting s;
    s.notes[64 + 2].allowed = 0, s.notes[64 + 2].weight = 0.0f;
    out = Tune(std::vector<float>(20000, 2.1f), s, 0.0f);
    EXPECT_NEAR(out[15000], 3.0f, 1e-4f);
    // Hysteresis: once on 1, the note holds while the value stays within 0.8 of it
    // (0.3 and 1.7 would round to 0 and 2) and drops to 0 at 0.1.
    std::vector<float> wander;
    for (float v : {1.0f, 0.3f, 1.7f, 0.1f}) wander.insert(wander.end(), 20000, v);
    out = Tune(wander, all, 0.0f);
    for (int part = 0; part < 4; ++part) EXPECT_NEAR(out[static_cast<size_t>(part * 20000 + 10000)], part < 3 ? 1.0f : 0.0f, 1e-4f) << part;
    // Markers pass through.
    std::vector<float> in(3000, 0.3f);
    in[1000] = kPitchNoValue;
    out = Tune(in, all, 0.01f);
    EXPECT_EQ(out[1000], kPitchNoValue);
    // A landing value at the table's top stays inside the table.
    out = Tune(std::vector<float>(300, 63.9f), all, 0.0f);
    EXPECT_TRUE(std::isfinite(out.back()));
}

TEST(PitchEditTreeTest, PoolsGrowByBlocksAndSnapshotsKeepTen) {
    PitchEditTree t;
    PitchNode* g = t.AddChildTail(t.Root());
    PitchNode* e = t.AddChildTail(g);
    PitchNode* c = t.AddChildTail(e);
    PitchNode* s = t.AddChildTail(c);
    for (int i = 0; i < 300; ++i) ASSERT_NE(t.AppendPoint(s, i, 0.0f, 0), nullptr);
    EXPECT_EQ(t.BlockCount(kLvPoint), 1);
    t.AppendPoint(s, 300, 0.0f, 0);
    EXPECT_EQ(t.BlockCount(kLvPoint), 2);
    t.ReleaseNode(s);
    EXPECT_EQ(t.InUse(kLvPoint), 0);
    EXPECT_EQ(t.InUse(kLvSegment), 0);
    // A level holding more than 100 spare nodes gives its all-free blocks back and
    // its free list holds none of their nodes; a level with fewer keeps its block.
    EXPECT_EQ(t.FreeCount(kLvPoint), 600);
    t.CompactPoolsIfSparse();
    EXPECT_EQ(t.BlockCount(kLvPoint), 0);
    EXPECT_EQ(t.Capacity(kLvPoint), 0);
    EXPECT_EQ(t.FreeCount(kLvPoint), 0);
    EXPECT_EQ(t.BlockCount(kLvSegment), 1);
    EXPECT_EQ(t.FreeCount(kLvSegment), 30);
    // A block kept because one node is in use loses only its free nodes' count.
    PitchNode* s2 = t.AddChildTail(c);
    for (int i = 0; i < 301; ++i) ASSERT_NE(t.AppendPoint(s2, i, 1.0f, 0), nullptr);
    EXPECT_EQ(t.BlockCount(kLvPoint), 2);
    for (int i = 0; i < 300; ++i) t.ReleaseNode(s2->tail);
    t.CompactPool(kLvPoint);
    EXPECT_EQ(t.BlockCount(kLvPoint), 1);
    EXPECT_EQ(t.Capacity(kLvPoint), 300);
    EXPECT_EQ(t.InUse(kLvPoint), 1);
    EXPECT_EQ(t.FreeCount(kLvPoint), 299);
    ASSERT_NE(t.AppendPoint(s2, 1000, 2.0f, 0), nullptr);
    EXPECT_EQ(t.FreeCount(kLvPoint), 298);
    t.ReleaseNode(s2);
    g->groupId = 7;
    for (int i = 0; i < 11; ++i) ASSERT_TRUE(t.SnapshotTrackGroup(0));
    std::vector<int32_t> generations;
    for (PitchNode* n = t.Root()->head; n; n = n->next)
        if (n->generation) generations.push_back(n->generation);
    std::sort(generations.begin(), generations.end());
    EXPECT_EQ(generations, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(PitchEditTreeTest, SplitMergeAndInsert) {
    PitchEditTree t;
    PitchNode* c = t.AddChildTail(t.AddChildTail(t.AddChildTail(t.Root())));
    PitchNode* s = t.AddChildTail(c);
    t.AppendPoint(s, 0, 0.0f, kPfFirst);
    t.AppendPoint(s, 100, 10.0f, kPfLast);
    PitchNode* n = t.SplitSegmentAt(s, 40);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(s->tail->x, 40);
    EXPECT_EQ(s->tail->flags, kPfLast);
    EXPECT_EQ(n->head->x, 40);
    EXPECT_EQ(n->head->flags, kPfFirst);
    EXPECT_FLOAT_EQ(n->head->y, 4.0f);
    EXPECT_EQ(n->tail->x, 100);
    // Segments that only touch merge; overlapping ones stay apart.
    EXPECT_TRUE(t.MergeSegments(s, n));
    ASSERT_EQ(c->childCount, 1);
    EXPECT_EQ(n->childCount, 3);
    EXPECT_EQ(n->head->flags, kPfFirst);
    PitchNode* o = t.AddChildTail(c);
    t.AppendPoint(o, 50, 1.0f, kPfFirst);
    t.AppendPoint(o, 150, 1.0f, kPfLast);
    EXPECT_TRUE(t.MergeSegments(o, n));
    EXPECT_EQ(c->childCount, 2);
    PitchNode* p = t.InsertPointAt(n, 120);
    EXPECT_EQ(p->flags, kPfLast);
    EXPECT_FLOAT_EQ(InterpolateValue(5, 1.0f, 5, 3.0f, 9), 2.0f);
}

// The sum of two curves at the union of their point positions: a note boundary of
// either curve (a segment's end and the next one's start at one position) ends the
// result's segment there and starts the next from the start values; a gap of
// either curve leaves a gap; first points carry flag 4, last points flag 8.
TEST(PitchEditTreeTest, SumCurvesKeepsTheSegmentBordersOfBothCurves) {
    using Points = std::vector<std::pair<int32_t, float>>;
    using Curve = std::vector<Points>;
    struct Case {
        const char* what;
        Curve a, b, sum;
    } cases[] = {
        {"a ramp on a flat curve", {{{0, 0.0f}, {50, 0.5f}, {100, 1.0f}}}, {{{0, 2.0f}, {200, 2.0f}}},
         {{{0, 2.0f}, {50, 2.5f}, {100, 3.0f}}}},
        {"a note boundary of the first curve", {{{0, 0.0f}, {100, 0.0f}}, {{100, 5.0f}, {200, 5.0f}}},
         {{{0, 0.0f}, {300, 0.0f}}}, {{{0, 0.0f}, {100, 0.0f}}, {{100, 5.0f}, {200, 5.0f}}}},
        {"a note boundary of the second curve", {{{0, 0.0f}, {300, 3.0f}}},
         {{{0, 1.0f}, {150, 1.0f}}, {{150, 2.0f}, {300, 2.0f}}},
         {{{0, 1.0f}, {150, 2.5f}}, {{150, 3.5f}, {300, 5.0f}}}},
        {"a gap of the first curve", {{{0, 1.0f}, {100, 1.0f}}, {{200, 2.0f}, {300, 2.0f}}},
         {{{0, 0.0f}, {300, 0.0f}}}, {{{0, 1.0f}, {100, 1.0f}}, {{200, 2.0f}, {300, 2.0f}}}},
    };
    for (const Case& c : cases) {
        PitchEditTree t;
        PitchNode* e = t.AddChildTail(t.AddChildTail(t.Root()));
        auto make = [&](const Curve& cv) {
            PitchNode* curve = t.AddChildTail(e);
            curve->extent.SetEmpty();
            for (const Points& seg : cv) {
                PitchNode* s = t.AddChildTail(curve);
                s->segFlags = 0;
                for (size_t i = 0; i < seg.size(); ++i)
                    t.AppendPoint(s, seg[i].first, seg[i].second,
                                  static_cast<uint8_t>((i == 0 ? kPfFirst : 0) | (i + 1 == seg.size() ? kPfLast : 0)));
            }
            return curve;
        };
        PitchNode* a = make(c.a);
        PitchNode* b = make(c.b);
        PitchNode* r = make({});
        ASSERT_TRUE(SumCurves(t, a, r, b)) << c.what;
        Curve got;
        std::vector<std::vector<uint8_t>> flags;
        for (PitchNode* s = r->head; s; s = s->next) {
            got.emplace_back();
            flags.emplace_back();
            for (PitchNode* p = s->head; p; p = p->next) got.back().emplace_back(p->x, p->y), flags.back().push_back(p->flags);
        }
        EXPECT_EQ(got, c.sum) << c.what;
        for (const auto& f : flags) {
            ASSERT_GE(f.size(), 2u) << c.what;
            EXPECT_EQ(f.front() & kPfFirst, kPfFirst) << c.what;
            EXPECT_EQ(f.back() & kPfLast, kPfLast) << c.what;
        }
    }
}
