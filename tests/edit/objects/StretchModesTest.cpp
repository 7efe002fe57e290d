// Stretch modes: the algorithm table, the mode bits, the algorithm an object's
// tempo, pitch and bits choose, and the stretch of one object and of a selection
// with ripple.
#include <vector>

#include "AudioEffects/core/EffectRunState.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/StretchModes.h"
#include "storage/ProjectTestSupport.h"

namespace {

using projtest::ProjectFileTest;

// Carries data both ways: factors, algorithms and resets record what the code under test sets,
// while pitch, formant, options and chainAlgorithm are what the hooks answer. The options word is
// also written back by the flag setter.
struct Seen {
    std::vector<float> factors;
    std::vector<int32_t> algorithms;  // mode-1 settings only
    int resets = 0;
    float pitch = 0, formant = 0;
    uint32_t options = 0;
    int32_t chainAlgorithm = 0;
};
Seen g_seen;

class StretchModesTest : public ProjectFileTest {
protected:
    // Both hook tables are reset before single entries are filled, so a hook left by another test
    // cannot take part. The lambdas capture nothing and therefore work on g_seen.
    void SetUp() override {
        ProjectFileTest::SetUp();
        g_seen = Seen();
        StretchModeHooks& h = GetStretchModeHooks();
        h = StretchModeHooks();
        h.getObjectPitchFormant = [](PlayListEntry*, float* p, float* f) { *p = g_seen.pitch, *f = g_seen.formant; };
        // A call with mode 0 counts as a reset whatever algorithm it passes; other modes log the
        // algorithm. This lets a test tell "reset only" from "reset and algorithm chosen".
        h.setObjectStretchAlgorithm = [](PlayListEntry*, int32_t a, int mode) {
            if (mode) g_seen.algorithms.push_back(a);
            else ++g_seen.resets;
        };
        h.testObjectTempoPitchFlag = [](PlayListEntry*, uint32_t f) { return (g_seen.options & f) ? 1 : 0; };
        h.setObjectTempoPitchFlag = [](PlayListEntry*, uint32_t f, int on) {
            g_seen.options = on ? (g_seen.options | f) : (g_seen.options & ~f);
        };
        GetObjectEditHooks() = ObjectEditHooks();
        GetObjectEditHooks().setObjectTempoFactor = [](PlayListEntry*, float f, int) { g_seen.factors.push_back(f); };
        GetObjectEditHooks().getObjectStretchAlgorithm = [](PlayListEntry*) { return g_seen.chainAlgorithm; };
    }
    void TearDown() override {
        GetStretchModeHooks() = StretchModeHooks();
        GetObjectEditHooks() = ObjectEditHooks();
        ProjectFileTest::TearDown();
    }
    // Places an object on the first track with ratio 1 before its geometry is updated, so one
    // timeline sample stands for one source sample. The expected positions in the stretch tests
    // start from that.
    PlayListEntry* Object(ProjektInfo* v, ProjektInfo* w, int32_t start, int32_t end, int32_t sourceStart) {
        PlayListEntry* o = AddObject(GetTrackAt(v, 0), w, 0, start, end, sourceStart, "o");
        o->ple_Stretch = 1.0f;
        UpdateObjectGeometry(o, 0x33, 0x20000);
        return o;
    }
};

TEST_F(StretchModesTest, AlgorithmTableAndModeBits) {
    // In resample mode the list index has no effect: the last argument alone chooses between 128
    // and 1. Outside resample mode it is the other way round, and only the index counts.
    for (int list = 0; list < 6; ++list) {
        EXPECT_EQ(FindStretchAlgorithm(1, list, 1), 128);
        EXPECT_EQ(FindStretchAlgorithm(1, list, 0), 1);
    }
    for (int extra : {0, 1}) {
        const int32_t want[] = {0, 8, 512, 4, 16, 32};
        for (int list = 0; list < 6; ++list) EXPECT_EQ(FindStretchAlgorithm(0, list, extra), want[list]) << list;
    }
    // The reverse lookup returns the three arguments that lead to an algorithm, so 512 gives 0, 2,
    // 0. For 2, which is not in the table, it returns false.
    int r = -1, l = -1, e = -1;
    EXPECT_TRUE(GetStretchAlgorithmEntry(128, &r, &l, &e));
    EXPECT_EQ((std::vector<int>{r, l, e}), (std::vector<int>{1, 0, 1}));
    EXPECT_TRUE(GetStretchAlgorithmEntry(512, &r, &l, &e));
    EXPECT_EQ((std::vector<int>{r, l, e}), (std::vector<int>{0, 2, 0}));
    EXPECT_FALSE(GetStretchAlgorithmEntry(2, &r, &l, &e));
    // The two conversions are not exact inverses. Mode 128 yields only 0x20, which reads back as 1
    // because 0x80 is needed as well, and modes 8 and 1 both yield 0, which reads back as 8. With
    // 0x10000 and 0x10 both set, 0x10000 wins.
    const std::pair<int32_t, uint32_t> bits[] = {{4, 0x10}, {16, 0x10000}, {32, 0x20000}, {128, 0x20}, {512, 0x200000},
                                                 {8, 0}, {1, 0}};
    for (const auto& b : bits) EXPECT_EQ(StretchModeToObjectBits(b.first), b.second) << b.first;
    const std::pair<uint32_t, int32_t> modes[] = {{0x10000 | 0x10, 16}, {0x20, 1},      {0x20 | 0x80, 128}, {0, 8},
                                                  {0x20000, 32},        {0x200000, 512}, {0x10, 4}};
    PlayListEntry o{};
    for (const auto& m : modes) {
        o.ple_Flags2 = m.first;
        EXPECT_EQ(GetObjectStretchMode(&o), m.second) << std::hex << m.first;
    }
}

// The factor below 0.25 (0.1 in resample mode) plays as 1.0; the algorithm follows
// the object's tempo, pitch, formant, automation and mode bits.
TEST_F(StretchModesTest, SelectingTheAlgorithm) {
    // In the options, 4 means automation and 16 the grain option. The last two columns are the
    // results: the factor that is set and the algorithms that follow. For example, 0.2 is kept in
    // resample mode with algorithm 1, but in standard mode it becomes 1.0, and with no pitch or
    // formant no algorithm is chosen.
    struct Case {
        const char* name;
        float stretch;
        uint32_t bits;
        float pitch, formant;
        uint32_t options;
        float factor;
        std::vector<int32_t> algorithms;
    } cases[] = {
        {"0.2 resample", 0.2f, 0x20, 0, 0, 0, 0.2f, {1}},
        {"0.2 standard", 0.2f, 0, 0, 0, 0, 1.0f, {}},
        {"0.05 resample", 0.05f, 0x20, 0, 0, 0, 1.0f, {}},
        {"0.05 standard", 0.05f, 0, 0, 0, 0, 1.0f, {}},
        {"unstretched", 1.0f, 0, 0, 0, 0, 1.0f, {}},
        {"pitch", 1.0f, 0, 3, 0, 0, 1.0f, {8}},
        {"slicing", 2.0f, 0x10, 0, 0, 0, 2.0f, {4}},
        {"beat stretching", 0.5f, 0x20000, 0, 0, 0, 0.5f, {32}},
        {"smooth automation", 1.0f, 0x200000, 0, 0, 4, 1.0f, {512}},
        {"voice formant", 1.0f, 0x10000, 0, 0.002f, 0, 1.0f, {16}},
        {"voice small formant", 1.0f, 0x10000, 0, 0.0005f, 0, 1.0f, {}},
        {"grain", 2.0f, 0x20 | 0x80, 0, 0, 16, 2.0f, {128}},
        {"resample automation", 1.0f, 0x20, 0, 0, 4, 1.0f, {128}},
    };
    ProjektInfo* w = NewRamProject("w.RAP", 1, 100000, 1);
    ProjektInfo* v = NewVirtualProject("song.VIP", 1, 441000);
    PlayListEntry* o = Object(v, w, 0, 1000, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One object is used for all cases, so the logs are emptied and each input the selection
        // reads is set again in every pass.
        g_seen.factors.clear(), g_seen.algorithms.clear(), g_seen.resets = 0;
        g_seen.pitch = c.pitch, g_seen.formant = c.formant, g_seen.options = c.options;
        o->ple_Stretch = c.stretch;
        o->ple_Flags2 = c.bits;
        SelectObjectStretchMode(o, v);
        // Each selection sets the factor once and makes one mode-0 call, even where no algorithm
        // follows, as in the unstretched case.
        EXPECT_EQ(g_seen.factors, std::vector<float>{c.factor});
        EXPECT_EQ(g_seen.resets, 1);
        EXPECT_EQ(g_seen.algorithms, c.algorithms);
    }
    // The grain option follows bit 7 and automation together.
    EXPECT_EQ(g_seen.options & 16, 0u);
    // A frozen object is left alone.
    g_seen.factors.clear(), g_seen.resets = 0;
    // This assignment replaces the whole flag word, so the mode bits of the last case are gone and
    // only the frozen bit can cause the early exit.
    o->ple_Flags2 = kObjectFrozenBit;
    SelectObjectStretchMode(o, v);
    EXPECT_TRUE(g_seen.factors.empty());
    EXPECT_EQ(g_seen.resets, 0);
}

// "Move Range End" in the pitch mouse mode: every selected object not in resample
// mode gets the pitch step and its algorithm chosen anew.
TEST_F(StretchModesTest, NudgingThePitchOfSelectedObjects) {
    // Static so that the lambda can use it without a capture. It outlives the test, hence the
    // clear before use.
    static std::vector<float> pitches;
    pitches.clear();
    // Writes the new pitch back to g_seen, because the algorithm chosen next depends on the pitch
    // read through the getter.
    GetStretchModeHooks().setObjectPitchFactor = [](PlayListEntry*, float s, int) { pitches.push_back(s), g_seen.pitch = s; };
    ProjektInfo* w = NewRamProject("w.RAP", 1, 100000, 1);
    ProjektInfo* v = NewVirtualProject("song.VIP", 1, 441000);
    PlayListEntry* a = Object(v, w, 0, 1000, 0);
    PlayListEntry* b = Object(v, w, 2000, 3000, 0);
    Object(v, w, 4000, 5000, 0);  // not selected
    a->ple_Flags |= PLE_SELECTED;
    b->ple_Flags |= PLE_SELECTED;
    b->ple_Flags2 |= kStretchBitResample;
    // All objects share this pitch. Only a is nudged, 1.0 + 0.01 = 1.01; had b been nudged too, a
    // second entry would follow. The pitch is not neutral, so a gets algorithm 8.
    g_seen.pitch = 1.0f;
    NudgeSelectedObjectsPitch(v, 0.01f);
    EXPECT_EQ(pitches, std::vector<float>{1.01f});
    EXPECT_EQ(g_seen.algorithms, std::vector<int32_t>{8});
}

TEST_F(StretchModesTest, ModeBitsFollowTheEffectChain) {
    PlayListEntry o{};
    const struct {
        int32_t chain;
        uint32_t options, before, after;
    } cases[] = {
        {0, 0, 0x10, 0x10},                 // no algorithm: nothing
        {1, 0, 0x10 | 0x80, 0x20},          // resample, grain cleared
        {0x100, 0, 0x10000, 0x20},
        {32, 0, 0x20 | 0x10, 0x20000},
        {128, 0, 0, 0x20 | 0x80},           // automation off: grain
        {128, 4, 0x80, 0x20},               // automation on without grain option
        {128, 4 | 16, 0, 0x20 | 0x80},
    };
    // The whole flag word is compared, so bits of the previous mode must be cleared as well as the
    // new ones set: chain algorithm 32 turns 0x30 into 0x20000. For 128 the 0x80 bit is left out
    // only when automation is on and the grain option is off.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain);
        g_seen.chainAlgorithm = c.chain;
        g_seen.options = c.options;
        o.ple_Flags2 = c.before;
        SyncObjectStretchBits(&o);
        EXPECT_EQ(o.ple_Flags2, c.after);
    }
}

// The range is 0.25 to 4 normally and 0.1 to 10 with the resample bit 0x20. Values inside pass
// unchanged, and values outside become exactly the nearer limit.
TEST_F(StretchModesTest, StretchLimitsFollowResampleMode) {
    PlayListEntry o{};
    const struct {
        uint32_t bits;
        float in, out;
    } cases[] = {{0, 8.0f, 4.0f}, {0, 0.2f, 0.25f}, {0, 1.5f, 1.5f}, {0x20, 8.0f, 8.0f}, {0x20, 0.05f, 0.1f}, {0x20, 20.0f, 10.0f}};
    for (const auto& c : cases) {
        o.ple_Flags2 = c.bits;
        EXPECT_EQ(ClampStretchRatio(&o, c.in), c.out) << c.bits << " " << c.in;
    }
}

// One object: twice as long at ratio 0.5, the same source material, the fades kept.
// With ripple the markers in the object scale, those behind it and the following
// unselected object move by the end change.
TEST_F(StretchModesTest, StretchingAnObjectAndRippling) {
    ProjektInfo* w = NewRamProject("w.RAP", 1, 100000, 1);
    ProjektInfo* v = NewVirtualProject("song.VIP", 1, 441000);
    PlayListEntry* o = Object(v, w, 10000, 11000, 5000);
    o->ple_FadeIn = 100;
    o->ple_FadeOut = 200;
    // The ratio is source length over timeline length, so 1000 source samples at 0.5 fill 1000 /
    // 0.5 = 2000 and the end moves to 12000 while the start stays.
    ASSERT_EQ(SetObjectStretch(v, o, 0.5f, 1), 1);
    EXPECT_EQ(o->ple_StartZeit, 10000);
    EXPECT_EQ(o->ple_EndZeit, 12000);
    EXPECT_FLOAT_EQ(o->ple_Stretch, 0.5f);
    EXPECT_EQ(ObjectWaveStart(o), 5000);
    EXPECT_EQ(ObjectWaveEnd(o), 6000);
    EXPECT_EQ(o->ple_FadeIn, 100);
    EXPECT_EQ(o->ple_FadeOut, 200);
    // Shorter than both fades together: they are shortened to fit.
    o->ple_FadeIn = 900;
    o->ple_FadeOut = 900;
    // The ratio replaces the current 0.5 and is not multiplied with it: 1000 / 2.0 = 500. The
    // fades total 1800, more than the new length; how the cut is shared between them is left open.
    ASSERT_EQ(SetObjectStretch(v, o, 2.0f, 1), 1);
    EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, 500);
    EXPECT_LE(o->ple_FadeIn + o->ple_FadeOut, 500);
    EXPECT_EQ(ObjectWaveEnd(o) - ObjectWaveStart(o), 1000);

    ProjektInfo* v2 = NewVirtualProject("song2.VIP", 1, 441000);
    PlayListEntry* a = Object(v2, w, 0, 1000, 0);
    PlayListEntry* c = Object(v2, w, 3000, 4000, 20000);
    a->ple_Flags |= PLE_SELECTED;
    MarkerListEntry* inside = AddMarker(v2, 0, 500, "in", 0);
    MarkerListEntry* behind = AddMarker(v2, 0, 2000, "behind", 0);
    MarkerListEntry* before = AddMarker(v2, 0, 0, "start", 0);
    // Adding 0x10 to the flags turns ripple on. The end moves from 1000 to 2000, so the marker at
    // 500 scales to 500 / 0.5 = 1000, while the marker at 2000 and object c shift by 1000. The
    // marker on the object's start does not move.
    ASSERT_EQ(SetObjectStretch(v2, a, 0.5f, 0x11), 1);
    EXPECT_EQ(a->ple_EndZeit, 2000);
    EXPECT_EQ(inside->mle_Start, 1000);
    EXPECT_EQ(behind->mle_Start, 3000);
    EXPECT_EQ(before->mle_Start, 0);
    EXPECT_EQ(c->ple_StartZeit, 4000);
    EXPECT_EQ(c->ple_EndZeit, 5000);
    // The track's object list must still begin with the earliest object after the ripple.
    EXPECT_EQ(HeadOf<PlayListEntry>(&GetTrackAt(v2, 0)->si_ObjectList), a);
}

// A reset keeps the stretch mode of a state that still stretches, shifts or shapes
// formants; a neutral one goes back to mode 0.
TEST_F(StretchModesTest, ResettingTheRunStateKeepsAModeThatIsNotNeutral) {
    // A formant counts from somewhere between 0.0005 and 0.002 in either direction, but not in
    // mode 1, where 0.002 still ends in mode 0. Tempo 1.5 keeps mode 1, and pitch 0.5 keeps mode
    // 16.
    const struct {
        float tempo, pitch, formant;
        int32_t mode, after;
    } cases[] = {
        {1.0f, 0.0f, 0.0005f, 16, 0}, {1.0f, 0.0f, 0.002f, 16, 16}, {1.0f, 0.0f, -0.002f, 16, 16},
        {1.0f, 0.0f, 0.002f, 1, 0},   {1.5f, 0.0f, 0.0f, 1, 1},     {1.0f, 0.5f, 0.0f, 16, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tempo << " " << c.pitch << " " << c.formant << " " << c.mode);
        // Every case has its own state. It is initialised before the values are written, since the
        // restart judges the values it finds there.
        EffectFillContext state{};
        ASSERT_EQ(InitEffectRunState(&state, false), 1);
        EXPECT_EQ(state.startFlag, 1);
        state.tempoFactor = c.tempo, state.pitchValue = c.pitch, state.formantValue = c.formant;
        state.stretchMode = c.mode;
        RestartEffectRunState(&state);
        EXPECT_EQ(state.stretchMode, c.after);
        ResetEffectRunState(&state);
    }
}

}  // namespace
