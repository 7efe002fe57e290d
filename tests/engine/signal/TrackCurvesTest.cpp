// Track automation curves: slots, point lists, look-ups, copies, shifts, rescaling
// and automation writing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/samples/Samples.h"
#include "engine/Startup.h"

namespace {

using Pts = std::vector<std::pair<int32_t, float>>;

// A project record with tracks made the way the engine makes them.
struct TestProject {
    // Owned by this struct: allocated in the constructor, freed in the destructor. Since copying
    // is not blocked, a copy would free the same record twice, so keep one instance per project.
    ProjektInfo* pi;
    // Kind 2 is the default because the project-wide calls tested below act on it and refuse kind
    // 1. The length matters too: look-ups place a virtual end point there, and cropping moves
    // points to it.
    explicit TestProject(int tracks, int32_t length = 100000, int kind = 2) {
        pi = AllocRecord<ProjektInfo>(7);
        // The list has to be initialised before the first AddTail, and the same pi_Mode field goes
        // along with each later call on this list.
        InitListUnlocked(&pi->pi_TrackList, &pi->pi_Mode);
        pi->pi_Kind = kind;
        pi->pi_Length = length;
        pi->pi_SampleRate = 44100;
        for (int i = 0; i < tracks; ++i) {
            SampleRequest req{};
            req.sr_Length = 10;
            req.sr_Bits = 16;
            req.sr_Flags = SF_MIDI;
            SampleInfo* t = CreateSample(pi, &req, nullptr, 0);
            // This is also the default of the volume slot, so an empty volume curve on a fresh
            // track reads 32767 in the look-up tests.
            t->si_MixChannel.mc_Volume = 32767;
            AddTail(&pi->pi_TrackList, &t->node, &pi->pi_Mode);
        }
    }
    // Tracks go before the record, because the list head lives inside it. Each one is unlinked
    // first and then deleted, until RemHead returns null. Deleting a track also has to give back
    // its curve points, otherwise the check in TearDown fails.
    ~TestProject() {
        while (EngineNode* n = RemHead(&pi->pi_TrackList, &pi->pi_Mode)) DeleteSample(pi, FromNode<SampleInfo>(n));
        FreeRecord(pi, 7);
    }
    // Walks from the head, so index 0 is the first track added. An index past the last track gives
    // null, which the tests do not check for.
    SampleInfo* Track(int i) const {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        while (t && i-- > 0) t = NextOf(t);
        return t;
    }
};

// Takes a snapshot in list order without sorting, so comparing it with an expected list checks the
// order of the points as well as their positions and values.
Pts Points(const TrackCurve* c) {
    Pts v;
    for (RubberListEntry* p = HeadOf<RubberListEntry>(&c->tc_Points); p; p = NextOf(p))
        v.emplace_back(p->rle_Position, p->rle_Value);
    return v;
}

// Entries come from a shared pool that grows in chunks, so the number in use is the total capacity
// of the chunks minus the free entries.
int32_t PointsInUse() { return GI->gi_PointPoolCount * kPoolChunkEntries - GI->gi_FreePointCount; }

class TrackCurvesTest : public EngineTest {
protected:
    // The base set-up has to run first; the default colours are loaded afterwards because the
    // colour checks compare against them.
    void SetUp() override {
        EngineTest::SetUp();
        SetDefaultColours();
    }
    // The hooks and settings outlive a single test, so both are put back here or one test's
    // lambdas would act in the next. Local TestProject objects are already destroyed at this
    // point, which is why no curve point may still be in use. The count is read before the base
    // class tears the engine down.
    void TearDown() override {
        GetTrackCurveHooks() = TrackCurveHooks{};
        ResetEngineSettings();
        EXPECT_EQ(PointsInUse(), 0) << "curve points left in use";
        EngineTest::TearDown();
    }
    // Sets points in a slot (forced) with the track's curves switched on.
    static void Set(SampleInfo* t, int32_t slot, const Pts& pts) {
        // The last argument 1 forces the point in even if the curve is inactive. Values are cut to
        // whole numbers on the way, so 100.3 arrives as 100. A failed assertion leaves only this
        // helper, and the calling test carries on.
        for (auto [pos, v] : pts) ASSERT_NE(SetCurvePoint(t, pos, static_cast<int32_t>(v), 0, slot, 1), nullptr);
    }
};

TEST_F(TrackCurvesTest, SlotsSwitchesDefaultsAndColours) {
    TestProject p(1);
    SampleInfo* t = p.Track(0);
    // Valid slots run from 0 to 19; an index on either side, or a null track, gives null instead
    // of a pointer outside the array.
    EXPECT_EQ(GetCurveSlot(t, 0), &t->si_Curves[0]);
    EXPECT_EQ(GetCurveSlot(t, 19), &t->si_Curves[19]);
    EXPECT_EQ(GetCurveSlot(t, 20), nullptr);
    EXPECT_EQ(GetCurveSlot(t, -1), nullptr);
    EXPECT_EQ(GetCurveSlot(nullptr, 0), nullptr);

    // Volume, pan and surround depth follow the flags word; the others their slot flags.
    const uint32_t flags = TF_VOLUMECURVE | TF_SURROUNDCURVE;
    // Slot 5 gets only the "on" bit and slot 18 only the "active" bit, so the table below can tell
    // the two switches apart.
    t->si_Curves[5].tc_Flags = TC_ON;
    t->si_Curves[18].tc_Flags = TC_ACTIVE;
    // Slot 1 reads 0 because the flags word lacks the pan bit, while slots 0 and 19 read 1 for
    // both switches from that one word. Slots 20 and -3 do not exist and count as off.
    const struct {
        int32_t slot;
        int on, active;
    } kSwitches[] = {{0, 1, 1}, {1, 0, 0}, {19, 1, 1}, {5, 1, 0}, {18, 0, 1}, {2, 0, 0}, {20, 0, 0}, {-3, 0, 0}};
    for (const auto& k : kSwitches) {
        EXPECT_EQ(IsCurveOn(t, &flags, k.slot), k.on) << k.slot;
        EXPECT_EQ(IsCurveActive(t, &flags, k.slot), k.active) << k.slot;
    }
    // Without a flags word: volume and pan are never active; "on" reads the track's own flags.
    t->si_TrackFlags = TF_VOLUMECURVE | TF_PANCURVE | TF_SURROUNDCURVE;
    // The track has both the volume and pan bits set here, yet the answer is 0 without a flags
    // word; slot 19 still falls back to the track.
    EXPECT_EQ(IsCurveActive(t, nullptr, 0), 0);
    EXPECT_EQ(IsCurveActive(t, nullptr, 1), 0);
    EXPECT_EQ(IsCurveActive(t, nullptr, 19), 1);
    EXPECT_EQ(IsCurveOn(t, nullptr, 1), 1);

    // Defaults.
    t->si_MixChannel.mc_Volume = 12345;
    // The pan slot's default is the negated mixer pan, so 300 is expected as -300 in the table.
    t->si_MixChannel.mc_Pan = 300;
    const int32_t kDefaults[20] = {12345,  -300,   -10000, 10000, -20000, 20000, -30000, 30000, -5000, 5000,
                                   -15000, 15000,  -25000, 25000, -25000, 25000, -250,   250,   -750,  11119};
    for (int32_t s = 0; s < 20; ++s) EXPECT_EQ(GetCurveDefault(t, s), kDefaults[s]) << s;
    EXPECT_EQ(GetCurveDefault(t, 20), 0);
    // A fixed value replaces the built-in default even though TC_FIXED is not set. The -1 on slot
    // 18 shows that a negative number is taken as a real value and not as "unset".
    t->si_Curves[7].tc_FixedValue = 64;
    t->si_Curves[18].tc_FixedValue = -1;
    EXPECT_EQ(GetCurveDefault(t, 7), 64);
    EXPECT_EQ(GetCurveDefault(t, 18), -1);
    // First and last values without points are those defaults, 0 beyond the slots.
    EXPECT_FLOAT_EQ(GetCurveFirstValue(t, 7), 64.0f);
    EXPECT_FLOAT_EQ(GetCurveLastValue(t, 0), 12345.0f);
    EXPECT_FLOAT_EQ(GetCurveLastValue(t, 1), -300.0f);
    EXPECT_FLOAT_EQ(GetCurveFirstValue(t, 20), 0.0f);
    // Once the slot has points, the first and last of them take over from the fixed value 64 set
    // above.
    Set(t, 7, {{100, 7}, {200, 9}});
    EXPECT_FLOAT_EQ(GetCurveFirstValue(t, 7), 7.0f);
    EXPECT_FLOAT_EQ(GetCurveLastValue(t, 7), 9.0f);

    // Colours.
    EXPECT_EQ(GetCurveColour(t, 0), 0x00FFFFu);  // RGB(255,255,0)
    // COLORREF keeps red in the lowest byte and blue in the third, so the hex digits read in the
    // reverse order of the RGB arguments.
    EXPECT_EQ(GetCurveColour(t, 1), 0xFFFF00u);  // RGB(0,255,255)
    EXPECT_EQ(GetCurveColour(t, 19), 0xFF0000u);  // RGB(0,0,255)
    EXPECT_EQ(GetCurveColour(t, 20), 0u);
    // A colour stored in the slot wins over the default one.
    t->si_Curves[3].tc_Colour = 0x123456;
    EXPECT_EQ(GetCurveColour(t, 3), 0x123456u);
    // The hook treats 0xFFFFFFFF as "no own colour" and then derives one from the slot: slot 4
    // gives 0xA00 + 2 = 0xA02. Slot 3 was given a colour above and keeps it.
    GetTrackCurveHooks().GetControllerColour = [](SampleInfo* tr, int32_t slot) -> COLORREF {
        return tr->si_Curves[slot].tc_Colour == 0xFFFFFFFFu ? 0xA00 + static_cast<COLORREF>(slot - 2)
                                                            : tr->si_Curves[slot].tc_Colour;
    };
    EXPECT_EQ(GetCurveColour(t, 4), 0xA02u);
    EXPECT_EQ(GetCurveColour(t, 3), 0x123456u);
}

TEST_F(TrackCurvesTest, InsertKeepsOrderAndAtMostTwoPointsShareAPosition) {
    TestProject p(1);
    TrackCurve* c = &p.Track(0)->si_Curves[4];
    // The positions come in mixed order so that sorting is really needed, and each value equals
    // its position, so a value that ended up at the wrong point would show.
    for (int32_t pos : {500, 100, 300, 900, 0}) ASSERT_NE(InsertCurvePoint(c, pos, static_cast<float>(pos), 0, 0.0), nullptr);
    EXPECT_EQ(Points(c), (Pts{{0, 0}, {100, 100}, {300, 300}, {500, 500}, {900, 900}}));
    // A second point at 300 goes after the first; a third overwrites the second.
    RubberListEntry* second = InsertCurvePoint(c, 300, 1.0f, 0, 0.0);
    EXPECT_EQ(Points(c), (Pts{{0, 0}, {100, 100}, {300, 300}, {300, 1}, {500, 500}, {900, 900}}));
    // The same entry comes back as for the second insert: value, shape and absolute value are
    // rewritten in place, and the count stays at 6.
    RubberListEntry* third = InsertCurvePoint(c, 300, 2.0f, RLE_SELECTED, 7.5);
    EXPECT_EQ(third, second);
    EXPECT_EQ(third->rle_Shape, RLE_SELECTED);
    EXPECT_DOUBLE_EQ(third->rle_Absolute, 7.5);
    EXPECT_EQ(Points(c), (Pts{{0, 0}, {100, 100}, {300, 300}, {300, 2}, {500, 500}, {900, 900}}));
    EXPECT_EQ(c->tc_PointCount, 6);
    // Appending does not sort.
    AddCurvePoint(c, 50, 5.0f, 0);
    // The point at 50 sits behind the one at 900. Whoever appends has to supply ascending
    // positions, because the look-ups depend on that order.
    EXPECT_EQ(Points(c).back(), (std::pair<int32_t, float>{50, 5.0f}));
    EXPECT_EQ(c->tc_PointCount, 7);
    FreeRubberBandPoints(c);
    EXPECT_EQ(c->tc_PointCount, 0);
}

TEST_F(TrackCurvesTest, SetCurvePointNeedsAnActiveCurveAndComputesAbsoluteValues) {
    TestProject p(1);
    SampleInfo* t = p.Track(0);
    // With no flag set, an unforced call on the volume slot gives null. Forcing only overrides the
    // inactive state: slot 20 is still refused, as there is nowhere to put the point.
    t->si_TrackFlags = 0;
    EXPECT_EQ(SetCurvePoint(t, 10, 100, 0, 0, 0), nullptr);
    EXPECT_EQ(SetCurvePoint(t, 10, 100, 0, 20, 1), nullptr);
    EXPECT_EQ(AppendCurvePoint(t, 10, 100, 0, 3, 0), nullptr);
    t->si_TrackFlags = TF_VOLUMECURVE;
    t->si_MixChannel.mc_Volume = 0;
    t->si_MixChannel.mc_Pan = 1000;
    RubberListEntry* v = SetCurvePoint(t, 10, 32767, 0, 0, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->rle_Value, 32767.0f);
    // A volume point stores its gain relative to the track volume, here 65535.1 / 32768.1, or
    // nearly 2. The extra 0.1 keeps the divisor above zero when the volume is at its minimum of
    // -32768.
    EXPECT_DOUBLE_EQ(v->rle_Absolute, (32767 + 32768.1) / (0 + 32768.1));
    RubberListEntry* pan = SetCurvePoint(t, 10, -500, 0, 1, 1);
    ASSERT_NE(pan, nullptr);
    // Pan is additive instead of a ratio: -500 plus the track pan of 1000 gives 500.
    EXPECT_DOUBLE_EQ(pan->rle_Absolute, 500.0);
    // Making the slot active lets the append below succeed without force. Slot 3 uses the same sum
    // as pan, so 40 + 1000 gives 1040.
    t->si_Curves[3].tc_Flags = TC_ACTIVE;
    RubberListEntry* a = AppendCurvePoint(t, 20, 40, RLE_GAP, 3, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->rle_Shape, RLE_GAP);
    EXPECT_DOUBLE_EQ(a->rle_Absolute, 1040.0);
}

// The value a curve of points gives through GetCurveValueAt, against positions.
struct ValueCase {
    const char* what;
    int32_t slot;
    // Points are listed in ascending order; two at one position make a step.
    Pts points;
    std::vector<std::pair<int32_t, int32_t>> expect;  // position, value
};

TEST_F(TrackCurvesTest, ValueAtAPositionInterpolatesBetweenPoints) {
    // On the line from (1000, 0) to (3000, 2000), position 1500 is a quarter of the way and gives
    // 500. At a step the first of the two points still counts at 1000 itself, and the second takes
    // over from 1001. Slot 4 shows the 16-bit limits: 100000 reads as 32767 and -100000 as -32768,
    // while the volume slot passes 8388607 through.
    const ValueCase kCases[] = {
        {"no points: the default everywhere", 0, {}, {{0, 32767}, {50000, 32767}, {100000, 32767}}},
        {"no points on a controller slot", 2, {}, {{0, -10000}, {99999, -10000}}},
        {"one point: its value everywhere", 1, {{5000, -1234}}, {{0, -1234}, {5000, -1234}, {200000, -1234}}},
        {"line, flat before and after",
         1,
         {{1000, 0}, {3000, 2000}},
         {{0, 0}, {999, 0}, {1000, 0}, {1500, 500}, {2999, 1999}, {3000, 2000}, {90000, 2000}}},
        {"two points at one position make a step",
         2,
         {{0, 0}, {1000, 1000}, {1000, 5000}, {2000, 5000}},
         {{500, 500}, {999, 999}, {1000, 1000}, {1001, 5000}, {1500, 5000}}},
        {"differences below 0.5 are not interpolated", 3, {{0, 100}, {1000, 100}}, {{1, 100}, {999, 100}}},
        {"volume is not clamped", 0, {{0, 100000}, {100, 8388607}}, {{0, 100000}, {100, 8388607}, {500, 8388607}}},
        {"other slots are clamped", 4, {{0, 100000}, {100, -100000}}, {{0, 32767}, {50, 0}, {100, -32768}}},
    };
    for (const ValueCase& k : kCases) {
        SCOPED_TRACE(k.what);
        // A fresh project for each case keeps points and mixer values of the previous case out of
        // the result.
        TestProject p(1);
        SampleInfo* t = p.Track(0);
        Set(t, k.slot, k.points);
        for (auto [pos, v] : k.expect) EXPECT_EQ(GetCurveValueAt(p.pi, t, pos, k.slot), v) << "at " << pos;
    }
}

TEST_F(TrackCurvesTest, ValueLookUpsReportTheirPointsAndRefuseMissingRecords) {
    TestProject p(1);
    SampleInfo* t = p.Track(0);
    Set(t, 1, {{1000, 0}, {3000, 2000}});
    CurvePointRef prev{}, next{};
    // Position 2000 lies halfway between 1000 and 3000, so the value is halfway between 0 and
    // 2000. Both neighbours are reported along with it.
    EXPECT_EQ(GetCurveValueAtEx(p.pi, t, 2000, 1, &prev, &next), 1000);
    EXPECT_EQ(prev.position, 1000);
    EXPECT_EQ(next.position, 3000);
    EXPECT_FLOAT_EQ(next.value, 2000.0f);
    // Beyond the last point the virtual end point at the project length is next.
    EXPECT_EQ(GetCurveValueAtEx(p.pi, t, 5000, 1, &prev, &next), 2000);
    EXPECT_EQ(prev.position, 3000);
    EXPECT_EQ(next.position, 100000);
    // Without a project the result is 0 and the previous reference is reset to position -1, so a
    // caller never reads a neighbour left over from an earlier call.
    EXPECT_EQ(GetCurveValueAtEx(nullptr, t, 5000, 1, &prev, &next), 0);
    EXPECT_EQ(prev.position, -1);
    EXPECT_EQ(GetCurveValueAt(p.pi, nullptr, 5000, 1), 0);
    EXPECT_EQ(GetCurveValueAt(p.pi, t, 5000, 20), 0);
    EXPECT_EQ(GetPanCurveValue(p.pi, t, 2000), 1000);
    // The fixed-value flag gives the fixed value, clamped, on every slot.
    t->si_Curves[1].tc_Flags |= TC_FIXED;
    // The slot still has its two points, but the fixed value takes precedence over them and is cut
    // from 40000 to 32767.
    t->si_Curves[1].tc_FixedValue = 40000;
    EXPECT_EQ(GetCurveValueAt(p.pi, t, 2000, 1), 32767);
    Set(t, 0, {{0, 50000}});
    t->si_Curves[0].tc_Flags |= TC_FIXED;
    // The general look-up limits a fixed value even on the volume slot, whereas
    // GetVolumeCurveValue returns 50000 without that limit.
    t->si_Curves[0].tc_FixedValue = 50000;
    EXPECT_EQ(GetCurveValueAt(p.pi, t, 10, 0), 32767);
    EXPECT_EQ(GetVolumeCurveValue(p.pi, t, 10), 50000);
}

TEST_F(TrackCurvesTest, CachedLookUpAgreesWithTheWalkFromTheHead) {
    TestProject p(1);
    SampleInfo* t = p.Track(0);
    TrackCurve* c = &t->si_Curves[6];
    // The shape covers the hard cases for a cursor: a ramp, a step at 400, a flat stretch from 900
    // to 1500 and a steep end.
    Set(t, 6, {{100, 0}, {400, 3000}, {400, -3000}, {900, 1000}, {1500, 1000}, {2000, 32000}});
    const int32_t first = 100, last = 2000;
    // The reference result, worked out without the cursor. The values 0 and 32000 match the
    // curve's first and last points, and comparisons are made only from 100 to 2000.
    auto uncached = [&](int32_t x) { return GetCurveValue(c, x, p.pi->pi_Length, 0.0f, 32000.0f, nullptr, nullptr); };
    // One status word is reused for the whole sweep, so the look-up itself has to clear
    // CV_OUTSIDE: it is set at 98 and must be gone at 105.
    uint32_t status = 0;
    // Forward in steps, backward, and forward again after the cursor's point went.
    for (int32_t x = 0; x <= 2100; x += 7) {
        // The default of -1 is what comes back before the first and after the last point. Unlike
        // GetCurveValueAt, this look-up does not extend the end values.
        const float v = GetCurveValueCached(c, x, p.pi->pi_Length, -1.0f, &status, nullptr, nullptr);
        if (x < first || x > last) {
            EXPECT_EQ(status & CV_OUTSIDE, CV_OUTSIDE) << x;
            EXPECT_FLOAT_EQ(v, -1.0f);
        } else {
            EXPECT_EQ(status & (CV_OUTSIDE | CV_GAP), 0u) << x;
            EXPECT_FLOAT_EQ(v, uncached(x)) << x;
        }
    }
    // Going backward, the wanted point lies before the remembered one, so the cursor cannot simply
    // move on from where it is.
    for (int32_t x = 2000; x >= 100; x -= 13)
        EXPECT_FLOAT_EQ(GetCurveValueCached(c, x, p.pi->pi_Length, -1.0f, &status, nullptr, nullptr), uncached(x)) << x;
    EXPECT_FLOAT_EQ(GetCurveValueCached(c, 1200, p.pi->pi_Length, -1.0f, &status, nullptr, nullptr), 1000.0f);
    ASSERT_NE(c->tc_Cursor, nullptr);
    // The cursor rests on the last point before 1200, which is the one about to be removed.
    EXPECT_EQ(c->tc_Cursor->rle_Position, 900);
    // Removal has to drop the cursor, or the next look-up would start from an entry that is no
    // longer in the curve.
    RemoveCurvePoint(c, c->tc_Cursor);
    EXPECT_EQ(c->tc_Cursor, nullptr);
    // The stretch now runs straight from (400, -3000) to (1500, 1000), and both look-ups have to
    // agree on the new line.
    for (int32_t x = 100; x <= 2000; x += 11)
        EXPECT_FLOAT_EQ(GetCurveValueCached(c, x, p.pi->pi_Length, -1.0f, &status, nullptr, nullptr), uncached(x)) << x;
    // The status word keeps its other bits.
    status = 0x1;
    GetCurveValueCached(c, 5000, p.pi->pi_Length, -1.0f, &status, nullptr, nullptr);
    EXPECT_EQ(status, 0x1u | CV_OUTSIDE);
    // With no points at all, each position counts as outside and the default passed in is
    // returned.
    TrackCurve* empty = &t->si_Curves[7];
    EXPECT_FLOAT_EQ(GetCurveValueCached(empty, 0, 100, 9.0f, &status, nullptr, nullptr), 9.0f);
    EXPECT_EQ(status & CV_OUTSIDE, CV_OUTSIDE);
}

TEST_F(TrackCurvesTest, GapPointsMakeTheCachedLookUpFallBackToTheDefault) {
    TestProject p(1);
    TrackCurve* c = &p.Track(0)->si_Curves[8];
    // 0..1000 ordinary, a gap from 2000 to 3000, ordinary again after 3000.
    AddCurvePoint(c, 0, 0.0f, 0);
    AddCurvePoint(c, 1000, 1000.0f, 0);
    // The gap mark belongs to a point, but it affects the stretches on both sides of it, as the
    // table below shows.
    AddCurvePoint(c, 2000, 2000.0f, RLE_GAP);
    AddCurvePoint(c, 3000, 3000.0f, RLE_GAP);
    AddCurvePoint(c, 4000, 4000.0f, 0);
    // A stretch counts as a gap if either of its ends is marked. Position 1500 fails because of
    // the point to its right at 2000, and 3500 because of the point to its left at 3000. Position
    // 4000 sits on an unmarked point and gives its value again.
    const struct {
        int32_t x;
        float value;
        uint32_t status;
    } kCases[] = {{500, 500.0f, 0},   {1500, -7.0f, CV_GAP}, {2000, -7.0f, CV_GAP}, {2500, -7.0f, CV_GAP},
                  {3000, -7.0f, CV_GAP}, {3500, -7.0f, CV_GAP}, {4000, 4000.0f, 0}};
    for (const auto& k : kCases) {
        // Both bits start out set, so the rows expecting 0 also prove that the look-up clears
        // them.
        uint32_t status = CV_GAP | CV_OUTSIDE;
        // Clearing the cursor makes each row start from the head, independent of the row before
        // it.
        c->tc_Cursor = nullptr;
        EXPECT_FLOAT_EQ(GetCurveValueCached(c, k.x, 10000, -7.0f, &status, nullptr, nullptr), k.value) << k.x;
        EXPECT_EQ(status, k.status) << k.x;
    }
}

TEST_F(TrackCurvesTest, PruneRemovesTheMiddleOfThreeEqualValues) {
    TestProject p(1);
    SampleInfo* t = p.Track(0);
    TrackCurve* c = &t->si_Curves[2];
    t->si_Curves[2].tc_Flags = TC_ACTIVE;
    // The helper cuts 100.3 to 100, so all three values end up equal once the point at 200 is set.
    Set(t, 2, {{0, 100}, {100, 100.3f}});
    RubberListEntry* n = SetCurvePoint(t, 200, 100, 0, 2, 0);
    // The new point is compared with the two before it. The middle one, at 100, adds nothing to a
    // flat line and goes; the outer two stay.
    PruneRedundantPoint(t, n, 2);
    EXPECT_EQ(Points(c), (Pts{{0, 100}, {200, 100}}));
    // Two points before are needed, and all three values must agree.
    PruneRedundantPoint(t, n, 2);
    EXPECT_EQ(c->tc_PointCount, 2);
    // The value 101 differs from the 100 of the two points before it, so the point at 200 is
    // needed as the start of the ramp and stays.
    n = SetCurvePoint(t, 300, 101, 0, 2, 0);
    PruneRedundantPoint(t, n, 2);
    EXPECT_EQ(c->tc_PointCount, 3);
    // A point of another curve is refused and reported.
    PruneRedundantPoint(t, n, 3);
    // The point belongs to slot 2 but was passed with slot 3. Nothing is removed from its real
    // curve, and the mismatch goes to the log.
    EXPECT_EQ(c->tc_PointCount, 3);
    EXPECT_NE(log.Text().find("Point not in curve"), std::string::npos);
}

struct DeleteCase {
    const char* what;
    Pts before;
    // The order carries meaning: from below to is a forward span, while equal or reversed ends
    // select the other branch, which can keep an edge value.
    int32_t from, to;
    // When not 0, the reverse branch tries to leave a point at from, holding the value the curve
    // had there. Forward spans ignore it.
    int keep;
    Pts after;
};

TEST_F(TrackCurvesTest, DeleteCurvePointsRemovesSpansAndKeepsTheEdgeValue) {
    // Values equal positions up to 3000 and then fall to 0 at 4000, so an interpolated edge value
    // is easy to work out by hand.
    const Pts base{{0, 0}, {1000, 1000}, {2000, 2000}, {3000, 3000}, {4000, 0}};
    // For the reverse span 2500 to 500, the points at 1000 and 2000 go and 2500 gets the old curve
    // value 2500. At 3500, halfway down the last slope, the new point gets 1500. Past the last
    // point there is no next neighbour, so nothing is placed at 9000.
    const DeleteCase kCases[] = {
        {"forward span removes [from, to)", base, 1000, 3000, 0, {{0, 0}, {3000, 3000}, {4000, 0}}},
        {"forward span never inserts", base, 1500, 3500, 1, {{0, 0}, {1000, 1000}, {4000, 0}}},
        {"reverse, held point moved to the right edge", base, 2500, 500, 1,
         {{0, 0}, {2500, 2500}, {3000, 3000}, {4000, 0}}},
        {"reverse without keep removes (to, from]", base, 3000, 1000, 0, {{0, 0}, {1000, 1000}, {4000, 0}}},
        {"reverse over no point, new point between neighbours", base, 3500, 3200, 1,
         {{0, 0}, {1000, 1000}, {2000, 2000}, {3000, 3000}, {3500, 1500}, {4000, 0}}},
        {"reverse before every point takes the next value", {{5000, 700}, {6000, 0}}, 1000, 1000, 1,
         {{1000, 700}, {5000, 700}, {6000, 0}}},
        {"reverse past the last point leaves nothing there", base, 9000, 3500, 1,
         {{0, 0}, {1000, 1000}, {2000, 2000}, {3000, 3000}}},
        {"equal ends with a point there", base, 2000, 2000, 1,
         {{0, 0}, {1000, 1000}, {2000, 2000}, {2000, 2000}, {3000, 3000}, {4000, 0}}},
    };
    for (const DeleteCase& k : kCases) {
        SCOPED_TRACE(k.what);
        TestProject p(1);
        SampleInfo* t = p.Track(0);
        // Deletion skips inactive curves, so the pan curve has to be switched on before each case.
        t->si_TrackFlags |= TF_PANCURVE;
        Set(t, 1, k.before);
        DeleteCurvePoints(p.pi, t, k.from, k.to, 1, k.keep);
        EXPECT_EQ(Points(&t->si_Curves[1]), k.after);
        // The count is kept apart from the list, so it has to be checked against the real number
        // of points.
        EXPECT_EQ(t->si_Curves[1].tc_PointCount, static_cast<int32_t>(k.after.size()));
    }
    // An inactive curve is left alone.
    TestProject p(1);
    SampleInfo* t = p.Track(0);
    Set(t, 5, base);
    DeleteCurvePoints(p.pi, t, 0, 5000, 5, 0);
    EXPECT_EQ(Points(&t->si_Curves[5]), base);
}

TEST_F(TrackCurvesTest, DeletingAPointMirrorsToTheLinkedTrack) {
    TestProject p(2);
    SampleInfo* a = p.Track(0);
    SampleInfo* b = p.Track(1);
    Set(a, 0, {{100, 500}, {200, 600}});
    TrackCurve* bc = &b->si_Curves[0];
    // Inserted directly, because the Set helper would cut 500.3 down to 500 and the tolerance in
    // the value match would go untested.
    InsertCurvePoint(bc, 100, 500.3f, 0, 0.0);
    InsertCurvePoint(bc, 100, 900.0f, 0, 0.0);
    InsertCurvePoint(bc, 200, 600.0f, 0, 0.0);
    // Static so that the hook, which captures nothing, can reach it. It is assigned in a separate
    // statement so that a repeated run does not keep an old pointer.
    static SampleInfo* partner;
    partner = b;
    GetTrackCurveHooks().GetLinkedTrack = [](ProjektInfo*, SampleInfo*) { return partner; };
    // Linked: the partner loses its point of the same position and (nearly) the same value.
    a->si_TrackFlags |= TF_LINKED;
    DeleteCurvePoint(a, HeadOf<RubberListEntry>(&a->si_Curves[0].tc_Points), 0, 1);
    EXPECT_EQ(Points(&a->si_Curves[0]), (Pts{{200, 600}}));
    // The partner's second point at 100 survives: its value 900 does not match the deleted 500, so
    // the position alone is not enough.
    EXPECT_EQ(Points(bc), (Pts{{100, 900}, {200, 600}}));
    // Not linked: the partner keeps its points.
    a->si_TrackFlags &= ~TF_LINKED;
    DeleteCurvePoint(a, HeadOf<RubberListEntry>(&a->si_Curves[0].tc_Points), 0, 1);
    // The partner still holds an exact match at 200, so only the cleared link flag keeps that
    // point alive.
    EXPECT_EQ(Points(&a->si_Curves[0]), Pts{});
    EXPECT_EQ(bc->tc_PointCount, 2);
    // A point that is not in the slot is refused.
    DeleteCurvePoint(a, HeadOf<RubberListEntry>(&bc->tc_Points), 0, 0);
    // The point passed in belongs to the partner's curve. It stays there, and the call is logged.
    EXPECT_EQ(bc->tc_PointCount, 2);
    EXPECT_NE(log.Text().find("Point not in curve in DeleteCurvePoint"), std::string::npos);
}

TEST_F(TrackCurvesTest, RangeDeletionShiftsAndHalvingMovePointsInEverySlot) {
    TestProject p(2, 10000);
    SampleInfo* t = p.Track(0);
    // One point lies before the range used below, one on each edge, one inside and one after it,
    // so each kind of move shows up.
    const Pts pts{{500, 1}, {1000, 2}, {2000, 3}, {3000, 4}, {5000, 5}};
    // Slots 0 and 19 follow the track flags and slot 9 its own slot flags, so both sorts of slot
    // are covered.
    for (int32_t slot : {0, 9, 19}) Set(t, slot, pts);

    struct ShiftCase {
        int32_t a, b;
        int mode;
        Pts after;
    };
    // With a = 1000 and b = 3000, mode 1 moves points after a left by 2000 but not below a, so
    // 2000 and 3000 both land on 1000. Mode 2 moves them right by 2000. Mode 3 moves points up to
    // b left by a, not below 0, and puts points beyond b at the project length of 10000. With a
    // and b reversed, 2000 is already beyond b and goes to 10000. No mode removes a point.
    const ShiftCase kShifts[] = {
        {1000, 3000, 1, {{500, 1}, {1000, 2}, {1000, 3}, {1000, 4}, {3000, 5}}},
        {1000, 3000, 2, {{500, 1}, {1000, 2}, {4000, 3}, {5000, 4}, {7000, 5}}},
        {1000, 3000, 3, {{0, 1}, {0, 2}, {1000, 3}, {2000, 4}, {10000, 5}}},
        {3000, 1000, 3, {{0, 1}, {0, 2}, {10000, 3}, {10000, 4}, {10000, 5}}},
    };
    for (const ShiftCase& k : kShifts) {
        SCOPED_TRACE(k.mode);
        for (int32_t slot : {0, 9, 19}) {
            // Emptied first, since setting points inserts between those the previous case has
            // moved.
            FreeRubberBandPoints(&t->si_Curves[slot]);
            Set(t, slot, pts);
        }
        ShiftCurvePositions(p.pi, k.a, k.b, k.mode);
        for (int32_t slot : {0, 9, 19}) EXPECT_EQ(Points(&t->si_Curves[slot]), k.after) << slot;
    }
    // The track form knows no cropping; the project form only virtual projects.
    FreeRubberBandPoints(&t->si_Curves[9]);
    Set(t, 9, pts);
    ShiftTrackCurvePositions(t, 1000, 3000, 3);
    // Mode 3 needs a project length to crop against; the track form leaves the points as they
    // were.
    EXPECT_EQ(Points(&t->si_Curves[9]), pts);
    ShiftTrackCurvePositions(t, 1000, 3000, 1);
    EXPECT_EQ(Points(&t->si_Curves[9]), (Pts{{500, 1}, {1000, 2}, {1000, 3}, {1000, 4}, {3000, 5}}));
    // With kind 1 the project-wide shift below has no effect, while halving still works: 500
    // becomes 250 and 3000 becomes 1500.
    p.pi->pi_Kind = 1;
    ShiftCurvePositions(p.pi, 0, 100, 2);
    EXPECT_EQ(Points(&t->si_Curves[9]), (Pts{{500, 1}, {1000, 2}, {1000, 3}, {1000, 4}, {3000, 5}}));
    HalveCurvePositions(p.pi);
    EXPECT_EQ(Points(&t->si_Curves[9]), (Pts{{250, 1}, {500, 2}, {500, 3}, {500, 4}, {1500, 5}}));

    // Range deletion over all slots, with and without closing the gap.
    for (int32_t slot : {0, 9, 19}) {
        FreeRubberBandPoints(&t->si_Curves[slot]);
        Set(t, slot, pts);
    }
    // The range includes its start and excludes its end: 1000 and 2000 go, 3000 stays.
    DeleteTrackCurveRange(t, 1000, 3000, 0);
    EXPECT_EQ(Points(&t->si_Curves[0]), (Pts{{500, 1}, {3000, 4}, {5000, 5}}));
    // Closing the gap moves what follows left by the length of the range, 2500: 3000 becomes 500
    // and 5000 becomes 2500.
    DeleteTrackCurveRange(t, 500, 3000, 1);
    EXPECT_EQ(Points(&t->si_Curves[19]), (Pts{{500, 4}, {2500, 5}}));
    // Shifting far right saturates instead of wrapping.
    ShiftTrackCurvePositions(t, 0, INT32_MAX, 2);
    // Adding to 500 or 2500 would overflow 32 bits. Both points stop at the maximum and keep their
    // order.
    EXPECT_EQ(Points(&t->si_Curves[19]), (Pts{{INT32_MAX, 4}, {INT32_MAX, 5}}));
}

TEST_F(TrackCurvesTest, RescalingKeepsVolumePointsRelativeToTheTrackVolume) {
    TestProject p(1);
    SampleInfo* t = p.Track(0);
    t->si_TrackFlags = TF_VOLUMECURVE | TF_PANCURVE;
    t->si_MixChannel.mc_Volume = 32767;  // unity
    // Each point stores its gain relative to the current fader as it is set, so the fader has to
    // be at unity before this line.
    Set(t, 0, {{0, 32767}, {100, 0}, {200, -32768}, {300, 100000}});
    // The fader goes to half: every point keeps its gain relative to the fader.
    t->si_MixChannel.mc_Volume = 0;
    // A new value is the stored gain times (new volume + 32768.1), minus 32768. The point at 0 has
    // gain 32768.1 / 65535.1, about a half, and so ends near -16384; the one at 100000 ends near
    // 33617.
    ScaleCurveValues(t, 32767, 0, 0);
    const Pts half = Points(&t->si_Curves[0]);
    EXPECT_NEAR(half[0].second, 0.0f, 1.0f);
    EXPECT_NEAR(half[1].second, -16384.0f, 1.0f);
    EXPECT_NEAR(half[2].second, -32768.0f, 1.0f);
    EXPECT_NEAR(half[3].second, 32768.1 * (100000 + 32768.1) / (32767 + 32768.1) - 32768, 1.0f);
    // And back: the original values return.
    t->si_MixChannel.mc_Volume = 32767;
    // The way back depends on the stored gains having survived the first scaling; the tolerance of
    // 1 allows for rounding.
    ScaleCurveValues(t, 0, 32767, 0);
    const Pts back = Points(&t->si_Curves[0]);
    const float orig[] = {32767, 0, -32768, 100000};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].second, orig[i], 1.0f) << i;
    // A nearly silent fader: points whose relative gain is meaningless keep their value.
    RubberListEntry* odd = HeadOf<RubberListEntry>(&t->si_Curves[0].tc_Points);
    // Value and gain are made to contradict each other on purpose, so it shows which of the two
    // the scaling goes by.
    odd->rle_Value = 32767.0f;
    odd->rle_Absolute = 50.0;
    // Using the gain of 50 here would give 50 * 2768.1 - 32768, about 105637. It is ignored and
    // the point keeps its value.
    ScaleCurveValues(t, 0, -30000, 0);
    EXPECT_FLOAT_EQ(odd->rle_Value, 32767.0f);
    EXPECT_DOUBLE_EQ(odd->rle_Absolute, 50.0);  // below -28671 the absolute value stays
    // At a volume of 0 the fader is above the -28671 limit again, so the gain is worked out anew
    // from the value that was kept.
    ScaleCurveValues(t, 0, 0, 0);
    EXPECT_DOUBLE_EQ(odd->rle_Absolute, (32767 + 32768.1) / 32768.1);
    // Values are clamped to the volume range.
    odd->rle_Absolute = 9.0;
    // A gain of 9 would lead to about 75.8 million, far above the upper limit of 8388607.
    ScaleCurveValues(t, 0, 8388607, 0);
    EXPECT_FLOAT_EQ(odd->rle_Value, 8388607.0f);
    odd->rle_Absolute = -5.0;
    // A negative gain would give about -196608, which stops at the lower limit of -32768.
    ScaleCurveValues(t, 0, 0, 0);
    EXPECT_FLOAT_EQ(odd->rle_Value, -32768.0f);

    // Pan: every point becomes its absolute value minus the new pan.
    t->si_MixChannel.mc_Pan = 0;
    Set(t, 1, {{0, 1000}, {50, -2000}});
    // With pan at 0 the stored absolute values equal the points, so the new pan of 500 turns 1000
    // into 500 and -2000 into -2500.
    ScaleCurveValues(t, 0, 500, 1);
    EXPECT_EQ(Points(&t->si_Curves[1]), (Pts{{0, 500}, {50, -2500}}));
    // Curves that are off are not touched.
    t->si_TrackFlags = 0;
    // The points match the previous check exactly, because the cleared flags switch the pan curve
    // off.
    ScaleCurveValues(t, 0, -500, 1);
    EXPECT_EQ(Points(&t->si_Curves[1]), (Pts{{0, 500}, {50, -2500}}));
}

TEST_F(TrackCurvesTest, CopyTrackCurvesCopiesAWindowAndTheTrackSettings) {
    TestProject src(2), dst(3);
    SampleInfo* s0 = src.Track(0);
    SampleInfo* s1 = src.Track(1);
    s0->si_MixChannel.mc_Volume = 1000;
    s0->si_MixChannel.mc_Gain = 77;
    s0->si_MixChannel.mc_Pan = -40;
    // The additional bit 0x1 shows that the whole flags word is carried over and not just the
    // curve switches.
    s0->si_TrackFlags = TF_VOLUMECURVE | 0x1;
    std::strcpy(s0->si_TrackName, "Drums");
    s0->si_Curves[4].tc_Flags = TC_ON | TC_ACTIVE;
    s0->si_Curves[4].tc_Controller = 11;
    s0->si_Curves[4].tc_ControllerSettings[2] = 99;
    Set(s0, 0, {{0, 10}, {1000, 20}, {2000, 30}, {3000, 40}});
    Set(s0, 4, {{1500, -5}, {2500, 5}});
    Set(s1, 19, {{1000, 1}, {2000, 2}});
    RubberListEntry* srcPoint = NextOf(HeadOf<RubberListEntry>(&s0->si_Curves[0].tc_Points));
    // A value that the point's own numbers would not give, so finding it in the target proves that
    // the field is copied and not worked out again.
    srcPoint->rle_Absolute = 0.25;
    static int refreshed;
    refreshed = 0;
    GetTrackCurveHooks().RefreshTrackExtSwitches = [](SampleInfo*) { ++refreshed; };

    // Window 1000..2500 of both source tracks into target tracks 1 and 2 at 500.
    ASSERT_EQ(CopyTrackCurves(src.pi, dst.pi, 1000, 2500, 0, 1, 5, 0, 500), 1);
    // A copied position is the source position minus the window start plus the target position:
    // 2000 - 1000 + 500 = 1500. The call asks for five tracks although the source has two, and
    // still returns 1.
    SampleInfo* t1 = dst.Track(1);
    SampleInfo* t2 = dst.Track(2);
    EXPECT_EQ(Points(&t1->si_Curves[0]), (Pts{{500, 20}, {1500, 30}}));
    EXPECT_EQ(Points(&t1->si_Curves[4]), (Pts{{1000, -5}, {2000, 5}}));  // both ends are inside
    EXPECT_EQ(Points(&t2->si_Curves[19]), (Pts{{500, 1}, {1500, 2}}));
    // Copying starts at target track 1, so the track before it has to stay empty.
    EXPECT_EQ(dst.Track(0)->si_Curves[0].tc_PointCount, 0);
    EXPECT_DOUBLE_EQ(HeadOf<RubberListEntry>(&t1->si_Curves[0].tc_Points)->rle_Absolute, 0.25);
    EXPECT_EQ(t1->si_TrackFlags, s0->si_TrackFlags);
    EXPECT_EQ(t1->si_MixChannel.mc_Volume, 1000);
    EXPECT_EQ(t1->si_MixChannel.mc_Gain, 77);
    EXPECT_EQ(t1->si_MixChannel.mc_Pan, -40);
    EXPECT_STREQ(t1->si_TrackName, "Drums");
    EXPECT_EQ(t1->si_Curves[4].tc_Flags, TC_ON | TC_ACTIVE);
    EXPECT_EQ(t1->si_Curves[4].tc_Controller, 11);
    EXPECT_EQ(t1->si_Curves[4].tc_ControllerSettings[2], 99);
    // The flags and slot switches of the target changed, so whatever depends on them has to be
    // told through the hook.
    EXPECT_GT(refreshed, 0);

    // Appending into an undo copy keeps the source order and leaves the switches alone.
    TestProject undo(2);
    // This state is what keeps the hook from being called; an undo copy only stores curves.
    undo.pi->pi_State = PS_UNDOCOPY;
    refreshed = 0;
    ASSERT_EQ(CopyTrackCurves(src.pi, undo.pi, 0, 100000, 0, 0, 2, 1, 0), 1);
    EXPECT_EQ(Points(&undo.Track(0)->si_Curves[0]), (Pts{{0, 10}, {1000, 20}, {2000, 30}, {3000, 40}}));
    EXPECT_EQ(refreshed, 0);
    // Only a virtual source is copied.
    src.pi->pi_Kind = 1;
    EXPECT_EQ(CopyTrackCurves(src.pi, dst.pi, 0, 100000, 0, 0, 1, 0, 0), 0);
}

TEST_F(TrackCurvesTest, OffsetCopiesAndCurveCopies) {
    TestProject src(2), dst(1);
    SampleInfo* s = src.Track(0);
    Set(s, 0, {{0, 1}, {10, 2}});
    Set(s, 12, {{5, 3}});
    dst.Track(0)->si_TrackFlags = 0x1234;
    // The source has two tracks and the target one; the surplus track is passed over and the call
    // still reports success.
    ASSERT_EQ(AddProjectCurvesOffset(src.pi, dst.pi, 100), 1);
    SampleInfo* t = dst.Track(0);
    EXPECT_EQ(Points(&t->si_Curves[0]), (Pts{{100, 1}, {110, 2}}));
    EXPECT_EQ(Points(&t->si_Curves[12]), (Pts{{105, 3}}));
    // In contrast to CopyTrackCurves, only points are added here, and the target keeps its own
    // flags.
    EXPECT_EQ(t->si_TrackFlags, 0x1234u);
    // Here it is the target whose kind decides: with 1 the call returns 0.
    dst.pi->pi_Kind = 1;
    EXPECT_EQ(AddProjectCurvesOffset(src.pi, dst.pi, 100), 0);

    // CopyCurve appends behind the target's points, also onto itself.
    TrackCurve* c = &s->si_Curves[12];
    std::strcpy(s->si_Curves[0].tc_Name, "Vol");
    s->si_Curves[0].tc_Flags = TC_ON;
    // The target comes first, the source second. Name and flags are replaced, but the points are
    // added to those already there.
    ASSERT_EQ(CopyCurve(c, &s->si_Curves[0]), 1);
    // The copied points are not sorted in, so position 5 stays in front of 0.
    EXPECT_EQ(Points(c), (Pts{{5, 3}, {0, 1}, {10, 2}}));
    EXPECT_STREQ(c->tc_Name, "Vol");
    EXPECT_EQ(c->tc_Flags, TC_ON);
    // Source and target are the same list, so the copy has to stop at the old last point.
    // Otherwise it would run on through the entries it is adding.
    ASSERT_EQ(CopyCurve(c, c), 1);
    EXPECT_EQ(c->tc_PointCount, 6);

    // Copying points into a slot of the same track, pruning after the first one set.
    SampleInfo* u = src.Track(1);
    u->si_Curves[3].tc_Flags = TC_ACTIVE;
    Set(u, 3, {{0, 50}, {100, 50}});
    // This curve belongs to no track, so its list has to be set up by hand and its points freed by
    // hand below; no track deletion does it.
    TrackCurve pasted{};
    InitListUnlocked(&pasted.tc_Points, &pasted.tc_PointCount);
    AddCurvePoint(&pasted, 0, 50.0f, 0);
    AddCurvePoint(&pasted, 50, 50.0f, 0);
    AddCurvePoint(&pasted, 100, 80.0f, 0);
    // The 200 is added to each position. After the first point, the values at 0, 100 and 200 are
    // all 50, so the one at 100 is pruned. The next point, at 250, repeats the value as well, but
    // pruning is over by then and 200 stays.
    CopyCurvePointsToSlot(u, 200, &pasted, 3);
    EXPECT_EQ(Points(&u->si_Curves[3]), (Pts{{0, 50}, {200, 50}, {250, 50}, {300, 80}}));
    FreeRubberBandPoints(&pasted);
    // An inactive slot takes nothing.
    CopyCurvePointsToSlot(u, 0, &s->si_Curves[0], 4);
    // The points go in unforced, so a slot that is not active stays empty.
    EXPECT_EQ(u->si_Curves[4].tc_PointCount, 0);
}

TEST_F(TrackCurvesTest, ThePlaybackThreadReadsWhileTheCurveIsEdited) {
    TestProject p(1);
    SampleInfo* t = p.Track(0);
    t->si_TrackFlags = TF_PANCURVE;
    TrackCurve* c = &t->si_Curves[1];
    // The end values set the limits for the reader's check: each point added later lies within
    // -1000 to 1000, and so does any line between two of them.
    Set(t, 1, {{0, -1000}, {50000, 1000}});
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    // The reader only counts bad values in an atomic; the test checks the total after the thread
    // has ended. It uses both the plain look-up and the one with the cursor, which the edits on
    // the other thread can invalidate.
    std::thread reader([&] {
        uint32_t status = 0;
        int32_t x = 0;
        while (!done.load()) {
            const int32_t v = GetCurveValueAt(p.pi, t, x, 1);
            const float w = GetCurveValueCached(c, x, p.pi->pi_Length, 0.0f, &status, nullptr, nullptr);
            if (v < -1000 || v > 1000 || w < -1000.0f || w > 1000.0f) bad.fetch_add(1);
            // The step of 997 spreads the reads over the whole ramp, and the remainder keeps x
            // from 0 to 49999, between the two end points.
            x = (x + 997) % 50000;
        }
    });
    // Points inside the ramp come and go; the ends stay.
    for (int i = 0; i < 3000; ++i) {
        // Gives positions from 1 to 49998, so the end points at 0 and 50000 are never overwritten.
        // The largest product is about 23.7 million and fits into 32 bits.
        const int32_t pos = 1 + (i * 7919) % 49998;
        SetCurvePoint(t, pos, (pos % 2000) - 1000, 0, 1, 0);
        // Each third round empties the inside of the ramp again, so the reader often meets entries
        // that are just being removed. The forward span leaves 0 and 50000 alone.
        if (i % 3 == 2) DeleteCurvePoints(p.pi, t, 1, 49999, 1, 0);
    }
    // The reader has to be stopped and joined before the project goes out of scope, since it works
    // on the track directly.
    done.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

// A stand-in for an output unit: buffer length and loop.
struct FakeUnit {
    int32_t length, loopStart, loopEnd;
};

TEST_F(TrackCurvesTest, AutomationWritingReplacesTheCurveAheadOfThePlayPosition) {
    TestProject p(1);
    SampleInfo* t = p.Track(0);
    t->si_TrackFlags = TF_VOLUMECURVE;
    // Sets how far ahead of the play position the old curve is replaced; it is the w in the
    // comments below. TearDown resets it.
    GetEngineSettings().VisualizerTimeOutMuteSendingMillis = 100;  // 4410 samples at 44.1 kHz
    static double speed;
    speed = 1.0;
    auto& hooks = GetTrackCurveHooks();
    // Returning 0 for a null unit reports that there is no loop information. Otherwise the pointer
    // is cast back to the FakeUnit it really is.
    hooks.GetUnitLoop = [](AudioOutUnit* u, int32_t* n, int32_t* ls, int32_t* le) {
        if (!u) return 0;
        auto* f = reinterpret_cast<FakeUnit*>(u);
        *n = f->length;
        *ls = f->loopStart;
        *le = f->loopEnd;
        return 1;
    };
    hooks.GetPlaybackSpeed = [] { return speed; };
    FakeUnit unit{1000, 20000, 60000};
    // The fake only passes through as an opaque pointer; its fields are read by the hook above.
    auto* au = reinterpret_cast<AudioOutUnit*>(&unit);

    // The old curve: a ramp from 0 at 10000 to 20000 at 30000.
    Set(t, 0, {{10000, 0}, {12000, 2000}, {13000, 3000}, {30000, 20000}});
    // Normal progress by one buffer: the old points after q up to x + w go, one
    // point keeps the old value at x + w, and the new value is set at x.
    WriteAutomationPoint(au, p.pi, t, 500, 11000, 12000, 0);
    // Here x + w is 12000 + 4410 = 16410. The old ramp has the value position minus 10000, so the
    // kept point gets 6410 and the curve from there on is unchanged.
    EXPECT_EQ(Points(&t->si_Curves[0]), (Pts{{10000, 0}, {12000, 500}, {16410, 6410}, {30000, 20000}}));
    // Each step removes the holding point of the one before and sets a new one further on, first
    // at 17410 and then at 18410, both on the old ramp.
    WriteAutomationPoint(au, p.pi, t, 500, 12000, 13000, 0);
    WriteAutomationPoint(au, p.pi, t, 500, 13000, 14000, 0);
    // The point at 13000 was redundant between two points of the same value.
    EXPECT_EQ(Points(&t->si_Curves[0]), (Pts{{10000, 0}, {12000, 500}, {14000, 500}, {18410, 8410}, {30000, 20000}}));

    // A jump outside the loop writes nothing.
    WriteAutomationPoint(au, p.pi, t, 900, 14000, 70000, 0);
    // Position 70000 lies beyond the loop end at 60000, so the jump is neither normal progress nor
    // a wrap.
    EXPECT_EQ(t->si_Curves[0].tc_PointCount, 5);
    // A loop wrap: from the loop start up to x the points go, the value is set at
    // the loop start and at x.
    WriteAutomationPoint(au, p.pi, t, 900, 59500, 21000, 0);
    // This branch leaves no holding point at x + w: there is none at 25410, and the curve runs
    // from 21000 straight to the old point at 30000.
    EXPECT_EQ(Points(&t->si_Curves[0]), (Pts{{10000, 0},
                                             {12000, 500},
                                             {14000, 500},
                                             {18410, 8410},
                                             {20000, 900},
                                             {21000, 900},
                                             {30000, 20000}}));
    // The same wrap at half speed or below writes nothing.
    speed = 0.5;
    WriteAutomationPoint(au, p.pi, t, 300, 59500, 21500, 0);
    // The count is still 7, and no point with the value 300 was added.
    EXPECT_EQ(t->si_Curves[0].tc_PointCount, 7);
    // Without a unit, or with the curve inactive, nothing is written either.
    speed = 1.0;
    WriteAutomationPoint(nullptr, p.pi, t, 300, 21000, 22000, 0);
    // The unit is valid again in the next call, so only the cleared volume flag can stop the
    // write.
    t->si_TrackFlags = 0;
    WriteAutomationPoint(au, p.pi, t, 300, 21000, 22000, 0);
    EXPECT_EQ(t->si_Curves[0].tc_PointCount, 7);
}

}  // namespace
