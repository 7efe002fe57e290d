// Parameter automation: curve units, requests evaluated over a block, the mean of
// a curve, the object pitch-curve feed and the lane binding of a fill context.
#include <gtest/gtest.h>

#include <vector>

#include "AudioEffects/core/AudioFXAutomation.h"
#include "AudioEffects/ChainTestEffects.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Pools.h"
#include "engine/signal/RubbBandObject.h"

namespace {

struct Automation : ChainFixture {
    void SetUp() override {
        ChainFixture::SetUp();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        curve = NewAutomationFeed();
    }
    void TearDown() override {
        FreeAutomationFeed(curve);
        FreeGlobalInfo();
        ChainFixture::TearDown();
    }
    // A curve of points {position, parameter value} in the range 0..10.
    void Points(RubberBand* rb, std::initializer_list<std::pair<int32_t, float>> pts, int32_t shape = 0) {
        for (auto [x, v] : pts) AppendAutomationPoint(rb, x, ToCurveValue(v, 0.0f, 10.0f), shape, 0, 0, 0);
    }
    AutomationFeed* curve = nullptr;
    qortest::CrashLogCapture log;
};

}  // namespace

TEST_F(Automation, CurveUnitsBothWays) {
    EXPECT_EQ(ToCurveValue(5.0f, 0.0f, 10.0f), 0.0f);
    EXPECT_EQ(ToCurveValue(0.0f, 0.0f, 10.0f), -16383.0f);
    EXPECT_EQ(ToCurveValue(10.0f, 0.0f, 10.0f), 16384.0f);
    EXPECT_FLOAT_EQ(FromCurveValue(0.0f, -2.0f, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(FromCurveValue(-16384.0f, -2.0f, 2.0f), -2.0f);
    EXPECT_FLOAT_EQ(FromCurveValue(16384.0f, 0.0f, 10.0f), 10.0f);
    EXPECT_EQ(ToCurveValue(1.0f, 3.0f, 3.0f), 0.0f);  // an empty range
}

TEST_F(Automation, RequestsOverABlock) {
    RubberBand* rb = &curve->curve;
    Points(rb, {{100, 2.0f}, {200, 6.0f}});
    std::vector<float> values(4, -1.0f);
    AutomationRequest r{150, values.data(), 4, 0, 0x1, 0, 0.0f, 10.0f, 5.0f, 3};
    FillAutomationRequest(rb, &r, 1000);
    EXPECT_EQ(r.filled, 4);
    EXPECT_NEAR(values[0], 4.0f, 1e-3);
    EXPECT_NEAR(values[2], 4.08f, 1e-3);
    EXPECT_FLOAT_EQ(r.firstValue, values[0]);
    EXPECT_EQ(r.flags, 0x1u);  // the caller's bits stay
    // Beyond the end: nothing computed, the default everywhere, 0x40 set.
    AutomationRequest beyond{2000, values.data(), 4, 7, 0, 0, 0.0f, 10.0f, 5.0f, 3};
    FillAutomationRequest(rb, &beyond, 1000);
    EXPECT_EQ(beyond.filled, 0);
    EXPECT_EQ(beyond.flags & kAutomationOutside, kAutomationOutside);
    for (float v : values) EXPECT_FLOAT_EQ(v, 5.0f);
    // One value: before the first point the default, with 0x40.
    AutomationRequest one{50, nullptr, 0, 0, 0, 0, 0.0f, 10.0f, 5.0f, 3};
    EXPECT_FLOAT_EQ(FillAutomationRequest(rb, &one, 1000), 5.0f);
    EXPECT_EQ(one.flags, kAutomationOutside);
    one.start = 200;
    EXPECT_NEAR(FillAutomationRequest(rb, &one, 1000), 6.0f, 1e-3);
    EXPECT_EQ(one.flags, 0u);
    // A step point keeps its value and reports the step.
    AutomationFeed* steps = NewAutomationFeed();
    Points(&steps->curve, {{0, 8.0f}}, kPointStep);
    Points(&steps->curve, {{100, 1.0f}});
    uint32_t st = 0;
    EXPECT_NEAR(FromCurveValue(EvaluateAutomationCurve(&steps->curve, 50, 1000, 0.0f, &st), 0.0f, 10.0f), 8.0f, 1e-3);
    EXPECT_EQ(st, kAutomationStep);
    AutomationRequest onStep{50, nullptr, 0, 0, 0, 0, 0.0f, 10.0f, 5.0f, 3};
    EXPECT_FLOAT_EQ(FillAutomationRequest(&steps->curve, &onStep, 1000), 5.0f);
    FreeAutomationFeed(steps);
    EXPECT_FLOAT_EQ(FillAutomationRequest(nullptr, &one, 10), 5.0f);
}

TEST_F(Automation, AverageOverARange) {
    EXPECT_DOUBLE_EQ(AverageCurveValue(nullptr, 0, 100, 0.0f, 10.0f, 5.0f), 1.0);
    EXPECT_DOUBLE_EQ(AverageCurveValue(&curve->curve, 0, 100, 0.0f, 10.0f, 5.0f), 0.0);
    Points(&curve->curve, {{0, 4.0f}, {1000, 4.0f}});
    EXPECT_NEAR(AverageCurveValue(&curve->curve, 100, 900, 0.0f, 10.0f, 5.0f), 4.0, 1e-3);
    AutomationFeed* ramp = NewAutomationFeed();
    Points(&ramp->curve, {{0, 0.0f}, {100, 10.0f}});
    EXPECT_NEAR(AverageCurveValue(&ramp->curve, 0, 100, 0.0f, 10.0f, 5.0f), 5.0, 1e-2);
    FreeAutomationFeed(ramp);
}

TEST_F(Automation, ObjectPitchCurveFeed) {
    PlayListEntry* obj = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
    obj->ple_StartZeit = 0;
    obj->ple_EndZeit = 5000;
    RubberBand* pitch = FindObjectCurve(obj, kCurvePitch, 1);
    ASSERT_NE(pitch, nullptr);
    AddRubberBandPoint(pitch, 100, 11.0f, 0);
    AddRubberBandPoint(pitch, 1000, 22.0f, 0);
    AddRubberBandPoint(pitch, 3000, 33.0f, 0);
    EXPECT_EQ(FeedObjectCurve(curve, obj, 200, 100), 0);  // the feed curve is not the pitch lane
    curve->curve.rb_ParamId = kCurvePitch;
    ASSERT_TRUE(ResetAutomationFeed(curve, 50.0, 1.0));
    ASSERT_TRUE(SetAutomationFeedBlock(curve, obj, 200.0, 100.0));
    EXPECT_DOUBLE_EQ(curve->objectEnd, 5000.0);
    // A block between two points carries both.
    EXPECT_EQ(FeedObjectCurve(curve, obj, 200, 100), 2);
    ASSERT_EQ(curve->curve.rb_PointCount, 2);
    RubberListEntry* first = HeadOf<RubberListEntry>(&curve->curve.rb_Points);
    EXPECT_EQ(first->rle_Position, 50);
    EXPECT_EQ(NextOf(first)->rle_Position, 950);
    // The next block of the same stretch adds nothing again; a later one goes on.
    EXPECT_EQ(FeedObjectCurve(curve, obj, 300, 100), 0);
    EXPECT_EQ(FeedObjectCurve(curve, obj, 1200, 100), 1);
    EXPECT_EQ(TailOf<RubberListEntry>(&curve->curve.rb_Points)->rle_Position, 2950);
    curve->resync = 1;
    ResyncAutomationFeed(curve, 10.0);
    EXPECT_DOUBLE_EQ(curve->offset, 10.0);
    EXPECT_EQ(curve->resync, 0);
    EXPECT_FALSE(ResetAutomationFeed(nullptr, 0, 1));
    EXPECT_FALSE(SetAutomationFeedBlock(curve, nullptr, 0, 1));
    FreePlayListEntry(obj);
}

TEST_F(Automation, LaneBindingOfAFillContext) {
    CAudioEffect* e = CreateEffect(kGainId, nullptr);
    EXPECT_EQ(e->BindAutomationLane(7, true), -1);  // no fill context
    int dummy = 0;
    FillSourceDescriptor d{4, &dummy, 0, 0, nullptr};
    EXPECT_EQ(e->GetAutomationFeed(false), nullptr) << "binding made no record";
    ASSERT_EQ(e->SetFillSource(&d, 0, [](EffectFillContext*) { return 1; }), 0);
    // The fill context comes with its automation record, no lane bound.
    ASSERT_NE(e->GetAutomationFeed(false), nullptr);
    EXPECT_EQ(e->GetAutomationFeed(false)->curve.rb_ParamId, -1);
    EXPECT_EQ(e->BindAutomationLane(7, true), 7);
    EXPECT_EQ(e->GetAutomationFeed(false)->refresh, 1);
    EXPECT_EQ(e->BindAutomationLane(8, true), 7);  // a bound lane stays
    AutomationFeed* f = e->GetAutomationFeed(false);
    AppendAutomationPoint(&f->curve, 0, ToCurveValue(2.0f, 0.0f, 8.0f), 0, 0, 0, 0);
    AppendAutomationPoint(&f->curve, 100, ToCurveValue(6.0f, 0.0f, 8.0f), 0, 0, 0, 0);
    f->objectEnd = 1000;
    AutomationRequest r{50, nullptr, 0, 0, 0, 0, 0.0f, 8.0f, 1.0f, 7};
    EXPECT_NEAR(e->GetLaneAutomatedValue(&r), 4.0f, 1e-3);
    r.parameterId = 8;
    EXPECT_FLOAT_EQ(e->GetLaneAutomatedValue(&r), 0.0f);
    EXPECT_EQ(e->BindAutomationLane(7, false), -1);
    EXPECT_EQ(f->curve.rb_PointCount, 0);  // a change of binding empties the curve
    EXPECT_DOUBLE_EQ(f->lastValues[0], -1.0);
    e->Release();
}
