// The tempo factor that follows pitch automation (the mean of the pitch curve) and
// the audible test of the object editor's LED.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectTempoSync.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/signal/RubbBandObject.h"
#include "storage/ProjectTestSupport.h"

namespace {

// Holds the tempo state that the hooks read and write, plus a log of the factors passed to the
// setter. "saved" is the factor kept in the effect, "factor" the one the object plays with.
struct Tempo {
    bool hasEffect = true;
    float saved = 1.0f;
    double factor = 1.0;
    std::vector<float> set;
};
// Global because the hook lambdas capture nothing; SetUp assigns a fresh value so that no test
// sees the state of another.
Tempo g_tempo;

class ObjectTempoSyncTest : public projtest::ProjectFileTest {
protected:
    PlayListEntry* o = nullptr;
    void SetUp() override {
        ProjectFileTest::SetUp();
        g_tempo = Tempo();
        ObjectTempoHooks& h = GetObjectTempoHooks();
        h.getSavedTempoFactor = [](PlayListEntry*, float* f) {
            *f = g_tempo.saved;
            return g_tempo.hasEffect;
        };
        h.setSavedTempoFactor = [](PlayListEntry*, float f) { g_tempo.saved = f; };
        h.getObjectTempoFactor = [](PlayListEntry*) { return g_tempo.factor; };
        // Stores the factor as well as logging it, so a later sync compares against what the
        // earlier one set. Each such call must carry the flags value 8192.
        GetObjectEditHooks().setObjectTempoFactor = [](PlayListEntry*, float f, int flags) {
            EXPECT_EQ(flags, 8192);
            g_tempo.set.push_back(f);
            g_tempo.factor = f;
        };
        // Source and timeline both run from 0 to 1000, so curve points at 0 and 1000 lie at the
        // object's two ends.
        o = CreatePlayListEntry(__FILE__, __LINE__, PLE_OBJECT);
        o->ple_SourceStart = 0;
        o->ple_SourceEnd = 1000;
        o->ple_StartZeit = 0;
        o->ple_EndZeit = 1000;
    }
    // The entry is cleared before it is freed, and both hook tables go back to their defaults so
    // that later tests do not reach g_tempo.
    void TearDown() override {
        ClearPlayListEntry(o, 0);
        FreePlayListEntry(o);
        GetObjectTempoHooks() = ObjectTempoHooks();
        GetObjectEditHooks() = ObjectEditHooks();
        ProjectFileTest::TearDown();
    }
    void PitchCurve(std::initializer_list<std::pair<int32_t, float>> points) {
        RubberBand* c = CreateRubberBand(o, kPitchCurveId);
        ASSERT_NE(c, nullptr);
        for (auto [x, y] : points) AddRubberBandPoint(c, x, y, 0);
    }
};

TEST_F(ObjectTempoSyncTest, SwitchingPitchAutomationOnDerivesTheFactorFromTheCurveMean) {
    struct Case {
        std::vector<std::pair<int32_t, float>> points;
        double factor;
    } cases[] = {
        {{{0, 12.0f}, {1000, 12.0f}}, 2.0},
        {{{0, 36.0f}}, 4.0},                    // 8 limited to 4
        {{{0, -66.0f}, {1000, -66.0f}}, 0.25},  // the lower limit
        {{{0, 0.0f}, {1000, 24.0f}}, 2.0},      // a ramp: mean 12
        {{{0, 100.0f}}, 4.0},                   // values above 58 count as 58
    };
    // The factor is 2^(mean/12): a mean of 12 gives 2, 36 gives 8 and is cut to 4, -66 gives about
    // 0.02 and is raised to 0.25. The same object serves all cases, so points of an earlier curve
    // must not count in the next mean.
    for (const Case& c : cases) {
        g_tempo = Tempo();
        g_tempo.factor = 1.0;
        RubberBand* curve = CreateRubberBand(o, kPitchCurveId);
        ASSERT_NE(curve, nullptr);
        for (auto [x, y] : c.points) AddRubberBandPoint(curve, x, y, 0);
        EXPECT_TRUE(SyncObjectTempoFactor(o, 0, 1, 0, 0));
        ASSERT_EQ(g_tempo.set.size(), 1u);
        EXPECT_NEAR(g_tempo.set[0], c.factor, 1e-4);
        EXPECT_FLOAT_EQ(g_tempo.saved, 1.0f);  // the factor before is kept in the effect
    }
}

// The second and third arguments are the automation state before and after the edit: 1, 0 is
// switching off and 0, 1 switching on.
TEST_F(ObjectTempoSyncTest, SwitchingOffRestoresTheSavedFactorThenOnDerivesAgain) {
    PitchCurve({{0, 12.0f}});
    g_tempo.factor = 1.5;
    g_tempo.saved = 0.8f;
    // Off: the saved factor comes back.
    EXPECT_TRUE(SyncObjectTempoFactor(o, 1, 0, 0, 0));
    EXPECT_NEAR(g_tempo.factor, 0.8, 1e-6);
    // On again: 0.8 is saved and the curve's factor 2 is set.
    EXPECT_TRUE(SyncObjectTempoFactor(o, 0, 1, 0, 0));
    EXPECT_NEAR(g_tempo.saved, 0.8, 1e-6);
    EXPECT_NEAR(g_tempo.factor, 2.0, 1e-6);
    // Unchanged: nothing, also without the effect or when already equal.
    g_tempo.set.clear();
    EXPECT_FALSE(SyncObjectTempoFactor(o, 1, 1, 0, 0));
    EXPECT_FALSE(SyncObjectTempoFactor(o, 0, 0, 1, 0));
    EXPECT_FALSE(SyncObjectTempoFactor(o, 0, 1, 0, 0));  // already 2
    // With no effect the getter returns false, so there is no saved factor to restore.
    g_tempo.hasEffect = false;
    EXPECT_FALSE(SyncObjectTempoFactor(o, 1, 0, 0, 0));
    EXPECT_FALSE(SyncObjectTempoFactor(nullptr, 1, 0, 0, 0));
    EXPECT_TRUE(g_tempo.set.empty());
}

// The current factor 1.25 is still saved although no factor can be derived; the call then returns
// false without using the setter.
TEST_F(ObjectTempoSyncTest, WithoutAPitchCurveNothingIsDerived) {
    g_tempo.factor = 1.25;
    EXPECT_FALSE(SyncObjectTempoFactor(o, 0, 1, 0, 0));
    EXPECT_NEAR(g_tempo.saved, 1.25, 1e-6);
    EXPECT_TRUE(g_tempo.set.empty());
}

TEST_F(ObjectTempoSyncTest, AnObjectIsNotAudibleWithoutPlayback) {
    PlaybackActive = 0;
    EXPECT_FALSE(IsObjectAudibleNow(o, nullptr, 0));
    EXPECT_FALSE(IsObjectAudibleNow(nullptr, nullptr, 0));
}

}  // namespace
