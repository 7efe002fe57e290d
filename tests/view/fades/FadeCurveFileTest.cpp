// ".crv" fade shape files read into an object's shape curve, and the fade curves
// BuildFadeCurve makes from them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/signal/RubbBandObject.h"
#include "storage/ProjectTestSupport.h"
#include "view/fades/FadeCurveFile.h"

namespace {

using projtest::ProjectFileTest;
using Points = std::vector<std::pair<int32_t, float>>;

Points PointsOf(const RubberBand* rb) {
    Points v;
    for (RubberListEntry* e = HeadOf<RubberListEntry>(&rb->rb_Points); e; e = NextOf(e))
        v.emplace_back(e->rle_Position, e->rle_Value);
    return v;
}

class FadeCurveFileTest : public ProjectFileTest {
protected:
    PlayListEntry* Object() {
        ProjektInfo* v = NewVirtualProject("song.VIP", 1, 441000);
        return AddObject(HeadOf<SampleInfo>(&v->pi_TrackList), nullptr, 0, 0, 44100, 0, "o");
    }
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(Local(name), std::ios::binary) << text;
        return Win(name);
    }
};

TEST_F(FadeCurveFileTest, ReadsAmountPointsAndTypeOfCurveFiles) {
    PlayListEntry* o = Object();
    RubberBand* rb = FindObjectCurve(o, kCurveFadeInShape, 1);
    ASSERT_NE(rb, nullptr);
    struct Case {
        std::string text;
        int32_t amount, type;
        Points points;
        bool inUse;
    };
    const Case cases[] = {
        {"linlog=-150\n", -100, 0, {{0, 0.0f}, {32768, 32768.0f}}, true},
        {"linlog=250\r\n", 100, 0, {{0, 0.0f}, {32768, 32768.0f}}, true},
        {"# comment\n;other\n\nname=x\n0.5 0.25\n0.5 0.75\n1 1\n", 100, 0,
         {{0, 0.0f}, {16384, 8192.0f}, {32768, 32768.0f}}, true},
        {"0.25 0.5 7 8\n1.5 0.5\n0.75 -1\n0.1 0.1\nnonsense\n", 100, 0,
         {{0, 0.0f}, {8192, 16384.0f}, {32768, 32768.0f}}, true},
        {"type=1\n0.5 0.5\n", 100, 1, {{0, 0.0f}}, false},
        {"linlog=99999999999999\n", 100, 0, {{0, 0.0f}, {32768, 32768.0f}}, true},
        // A line longer than 254 characters is cut there: its tail never counts as a
        // line of its own (here a comment whose tail looks like a point, and a key
        // beyond the cut), and the following lines are read as usual.
        {"#" + std::string(253, ' ') + "0.5 0.25\n0.25 0.5\n", 100, 0,
         {{0, 0.0f}, {8192, 16384.0f}, {32768, 32768.0f}}, true},
        {std::string(300, ' ') + "linlog=-20\n", 100, 0, {{0, 0.0f}, {32768, 32768.0f}}, true},
        {std::string(600, '7') + "\nlinlog=30\n", 30, 0, {{0, 0.0f}, {32768, 32768.0f}}, true},
    };
    for (const Case& k : cases) {
        int32_t type = -5;
        EXPECT_EQ(ReadFadeCurveFile(rb, Write("c.crv", k.text).c_str(), &type, 0), k.amount) << k.text;
        EXPECT_EQ(type, k.type) << k.text;
        EXPECT_EQ(PointsOf(rb), k.points) << k.text;
        EXPECT_EQ((rb->rb_Flags & RB_ON) != 0, k.inUse) << k.text;
        EXPECT_STREQ(rb->rb_Name, "c");
    }
    // The extension is appended on request; the name loses folder and extension.
    EXPECT_EQ(ReadFadeCurveFile(rb, (folder + "My.Long.Curve").c_str(), nullptr, CRV_ADD_EXTENSION), 100);
    Write("My.Long.Curve.crv", "linlog=5\n");
    EXPECT_EQ(ReadFadeCurveFile(rb, (folder + "My.Long.Curve").c_str(), nullptr, CRV_ADD_EXTENSION), 5);
    EXPECT_STREQ(rb->rb_Name, "My.Long.Curve");
    // A missing file leaves the curve empty and out of use; no curve gives 100.
    EXPECT_EQ(ReadFadeCurveFile(rb, Win("missing.crv").c_str(), nullptr, 0), 100);
    EXPECT_TRUE(PointsOf(rb).empty());
    EXPECT_EQ(rb->rb_Flags & RB_ON, 0);
    EXPECT_EQ(ReadFadeCurveFile(nullptr, Win("c.crv").c_str(), nullptr, 0), 100);
}

TEST_F(FadeCurveFileTest, BuildFadeCurveScalesTheShapeToTheEffectiveLength) {
    PlayListEntry* o = Object();
    RubberBand* shape = FindObjectCurve(o, kCurveFadeInShape, 1);
    ReadFadeCurveFile(shape, Write("s.crv", "0.1 0.1\n0.3 0.3\n0.45 0.6\n1 1\n").c_str(), nullptr, 0);
    ple_EffFadeIn(o) = 100;
    o->ple_Halves[0] = o->ple_Halves[1] = 0;  // the objects' lin/log amounts
    BuildFadeCurve(o, 0, nullptr);
    RubberBand* fade = FindObjectCurve(o, kCurveFadeIn, 0);
    ASSERT_NE(fade, nullptr);
    // 10, 30 and 45 lie less than 50 samples after the start point; 100 is the last.
    EXPECT_EQ(PointsOf(fade), (Points{{0, -32768.0f}, {100, 32768.0f}}));
    EXPECT_NE(fade->rb_Flags & RB_ON, 0);

    // A long fade keeps every point; the amount blends towards the shape: 100 the
    // shape itself, 0 the straight line, -100 the mirror image (clamped to 0..1).
    ple_EffFadeIn(o) = 10000;
    struct Case {
        int16_t amount;
        float at4500;
    };
    for (const Case& k : {Case{100, (0.6f - 0.5f) * 65536}, Case{0, (0.45f - 0.5f) * 65536},
                          Case{-100, (0.3f - 0.5f) * 65536}}) {
        FadeCurveDesc desc;
        desc.shape = k.amount;
        BuildFadeCurve(o, 0, &desc);
        const Points pts = PointsOf(fade);
        ASSERT_EQ(pts.size(), 5u) << k.amount;
        EXPECT_EQ(pts[3].first, 4499);  // trunc(trunc(0.45 x 32768) / 32768 x 10000)
        EXPECT_NEAR(pts[3].second, k.at4500, 4.0f) << k.amount;
        EXPECT_EQ(pts.back().first, 10000);
    }
    // The fade-out side uses curve 3 and the effective fade-out length; without a
    // shape curve in use the fade curve is emptied and out of use.
    ple_EffFadeOut(o) = 500;
    BuildFadeCurve(o, 1, nullptr);
    RubberBand* out = FindObjectCurve(o, kCurveFadeOut, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(PointsOf(out).empty());
    EXPECT_EQ(out->rb_Flags & RB_ON, 0);
    shape->rb_Flags &= ~RB_ON;
    BuildFadeCurve(o, 0, nullptr);
    EXPECT_TRUE(PointsOf(fade).empty());
    EXPECT_EQ(fade->rb_Flags & RB_ON, 0);
    BuildFadeCurve(o, 2, nullptr);  // neither side: nothing
}

}  // namespace
