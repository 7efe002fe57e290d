// Object geometry, step edits with their limits, locks and undo merging, and the
// project length with its disk-space test.
#include <cstring>

#include "edit/steps/DragSteps.h"
#include "edit/steps/LinkedEdits.h"
#include "edit/steps/ObjectDrag.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/objects/ObjectModes.h"
#include "edit/objects/ProjectLength.h"
#include "edit/steps/StepEdit.h"
#include "engine/base/Progress.h"
#include "storage/ProjectTestSupport.h"

namespace {

using projtest::ProjectFileTest;

// Gives each test a wave project of 441000 samples as source and a virtual project with two
// tracks; objects go on the first track unless another is passed. Settings, hooks, the Alt state
// and the refusal counter are process-wide, so SetUp resets them.
class ObjectEditTest : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        GetEditSettings() = EditSettings();
        GetObjectEditHooks() = ObjectEditHooks();
        GetProgressHooks().altDown = [] { return Alt(); };
        Alt() = false;
        RefusedMoves() = 0;
        src = NewRamProject("src.RAP", 1, 441000, 1);
        vip = NewVirtualProject("song.VIP", 2, 441000);
        ASSERT_TRUE(src && vip);
        track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    }
    void TearDown() override {
        GetProgressHooks().altDown = nullptr;
        GetObjectEditHooks() = ObjectEditHooks();
        GetEditSettings() = EditSettings();
        ProjectFileTest::TearDown();
    }
    // A function-local static, so that the altDown hook can read it without a capture and a test
    // can press or release Alt by assignment.
    static bool& Alt() {
        static bool a;
        return a;
    }
    // Fixes the fields that the edits read: level 65535 as the base of the volume steps, ratio 1,
    // and no ple_Flags3 bits, which could refuse edits. The geometry is updated last, from the
    // final ratio.
    PlayListEntry* Obj(int32_t start, int32_t end, int32_t srcStart, SampleInfo* t = nullptr) {
        PlayListEntry* o = AddObject(t ? t : track, src, 0, start, end, srcStart, "o");
        o->ple_Word3 = 65535;
        o->ple_Stretch = 1.0f;
        o->ple_Flags3 = 0;
        UpdateObjectGeometry(o, 0x33, 0x20000);
        return o;
    }
    ProjektInfo* src = nullptr;
    ProjektInfo* vip = nullptr;
    SampleInfo* track = nullptr;
};

TEST_F(ObjectEditTest, FadeInLengthInModeOneSplitsAroundTheBorder) {
    PlayListEntry* o = Obj(1000, 5000, 2000);
    o->ple_FadeInShape = 0.5;
    // The limit function is asked first, as the apply function takes the amount it is given. With
    // shape 0.5, half of the 100 lies before the border: the start goes from 1000 to 950 and the
    // source start from 2000 to 1950, which keeps the audio in place.
    EXPECT_EQ(LimitFadeInChange(o, 100, 1, 0), 100);
    ApplyFadeInChange(o, 100, 1, 0);
    EXPECT_EQ(o->ple_FadeIn, 100);
    EXPECT_EQ(o->ple_StartZeit, 950);
    EXPECT_EQ(o->ple_SourceStart, 1950);
    // 50 outside the old border, 50 inside.
    EXPECT_EQ(static_cast<int32_t>(o->ple_FadeIn * o->ple_FadeInShape), 50);
    EXPECT_EQ(o->ple_StartZeit + o->ple_FadeIn - 1000, 50);
    // Back to length 0: the old nominal border becomes the start.
    UpdateFadeInAnchor(o);
    // Edge 16 is the nominal fade-in border. It has to be read before the change, because
    // afterwards fade and start are different.
    const int32_t border = GetObjectEdge(o, 16, 0);
    ApplyFadeInChange(o, -100, 1, 0);
    EXPECT_EQ(o->ple_FadeIn, 0);
    EXPECT_EQ(o->ple_StartZeit, border);
}

TEST_F(ObjectEditTest, FadeInOffsetMoveKeepsTheNominalBorderForEveryAllowedAmount) {
    PlayListEntry* o = Obj(10000, 30000, 20000);
    // Restores every field that a move may alter, so each amount is tried from the same state and
    // rounding cannot add up. The product 997 * 0.37 = 368.89 is not whole, so a rounding slip
    // would show up in the border.
    auto reset = [o] {
        o->ple_StartZeit = 10000;
        o->ple_EndZeit = 30000;
        o->ple_SourceStart = 20000;
        o->ple_SourceEnd = 40000;
        o->ple_FadeIn = 997;
        o->ple_FadeInShape = 0.37;
        UpdateObjectGeometry(o, 0x13, 0x20000);
    };
    reset();
    const int32_t border = GetObjectEdge(o, 16, EDGE_SOURCE);
    // Amounts far out of range return the two limits; the loop then tries every amount between
    // them.
    const int32_t lo = ClampFadeInOffsetMove(o, -100000, 0), hi = ClampFadeInOffsetMove(o, 100000, 0);
    ASSERT_LT(lo, 0);
    ASSERT_GT(hi, 0);
    for (int32_t a = lo; a <= hi; ++a) {
        reset();
        // The clamp must pass an allowed amount unchanged, otherwise the move below would be
        // tested with an amount that callers never get.
        ASSERT_EQ(ClampFadeInOffsetMove(o, a, 0), a);
        MoveFadeInOffset(o, a, -1);
        ASSERT_EQ(GetObjectEdge(o, 16, EDGE_SOURCE), border) << "amount " << a;
        // The start follows the amount exactly while the border in the source stays, so the fade
        // has to take up the difference.
        ASSERT_EQ(o->ple_StartZeit, 10000 + a);
    }
}

TEST_F(ObjectEditTest, MovesAndTrimsStopAtNeighboursAndBounds) {
    PlayListEntry* p = Obj(0, 5000, 0);
    p->ple_FadeIn = 300;
    PlayListEntry* o = Obj(6000, 9000, 6000);
    // A move left stops one sample after the previous object's fade-in end.
    EXPECT_EQ(o->ple_StartZeit + ClampObjectMove(o, -10000, 1), 301);
    // Without neighbours only the project start bounds it; the top bound likewise.
    EXPECT_EQ(ClampObjectMove(o, -10000, 0), -6000);
    // Adding this amount to the start of 6000 would exceed 32 bits, so the limit has to hold
    // without such an overflow.
    EXPECT_EQ(ClampObjectMove(o, 0x7FFFFFF0, 0), kMaxObjectStart - 6000);
    // A selected neighbour does not block a move in mode 2.
    p->ple_Flags |= PLE_SELECTED;
    EXPECT_EQ(ClampObjectMove(o, -10000, 2), -6000);
    // End edits refused by ple_Flags3 0x40.
    o->ple_Flags3 |= PLE3_NO_END_EDITS;
    o->ple_FadeOut = 100;
    EXPECT_EQ(ClampTrimEnd(o, 500, 0), 0);
    EXPECT_EQ(ClampTrimEnd(o, -500, 0), 0);
    EXPECT_EQ(LimitFadeOutChange(o, -50, 1, 0), 0);
    // A start trim keeps the audio in place and the end where it is.
    o->ple_Flags3 = 0;
    // Timeline start and source start are both 6000, so the trim can go back by 6000 at most; both
    // would then be 0.
    EXPECT_EQ(ClampTrimStart(o, -7000, 0), -6000);
    TrimObjectStart(o, 1000);
    EXPECT_EQ(o->ple_StartZeit, 7000);
    EXPECT_EQ(o->ple_SourceStart, 7000);
    EXPECT_EQ(o->ple_EndZeit, 9000);
}

TEST_F(ObjectEditTest, LoopedObjectRangeIsOneLoop) {
    PlayListEntry* o = Obj(0, 3000, 1000);
    o->ple_Flags |= PLE_LOOP;
    ple_LoopStart(o) = 1000;
    ple_LoopEnd(o) = 2000;
    o->ple_SourceEnd = 3000;  // two loops past the loop start
    ObjectEditHooks& h = GetObjectEditHooks();
    // Copies the range into the project passed in, so that the test can read the result from
    // there.
    h.setMarkedRange = [](ProjektInfo* pi, RangeInfo*, RangeInfo* r, int) { pi->pi_RangeInfo = *r; };
    // The range is meant for the wave project, so it is in source positions: 1000 to 2000, not the
    // full 1000 to 3000 that the object plays.
    SetRangeFromEntry(src, o);
    EXPECT_EQ(src->pi_RangeInfo.ri_Left, 1000);
    EXPECT_EQ(src->pi_RangeInfo.ri_Right, 2000);
}

TEST_F(ObjectEditTest, StepMoveIsLimitedForTheObjectsItMoves) {
    PlayListEntry* o = Obj(100, 4000, 0);
    o->ple_Flags |= PLE_SELECTED;
    // An explicit amount (any value other than the two selectors) is taken as it is.
    EXPECT_EQ(StepEditObjects(vip, 33912, 4410), -100);
    EXPECT_EQ(o->ple_StartZeit, 0);
    EXPECT_EQ(o->ple_EndZeit, 3900);
}

TEST_F(ObjectEditTest, LocksRefuseMovesAndAltOverridesThem) {
    PlayListEntry* o = Obj(10000, 20000, 0);
    o->ple_Flags |= PLE_SELECTED | PLE_LOCKED;
    GetEditSettings().LockFlags = LOCK_MOVING;
    // Kept to show that a refused move leaves no undo step behind.
    const int32_t undo = vip->pi_UndoCount;
    EXPECT_EQ(StepEditObjects(vip, 33913, 0), 0);
    EXPECT_EQ(o->ple_StartZeit, 10000);
    EXPECT_EQ(vip->pi_UndoCount, undo);
    EXPECT_EQ(RefusedMoves(), 1);
    Alt() = true;
    // With amount 0 the distance comes from the step table, 4410 here, so the start becomes 14410.
    EXPECT_EQ(StepEditObjects(vip, 33913, 0), 4410);
    EXPECT_EQ(o->ple_StartZeit, 14410);
    // "Lock all Audio in Time" refuses even with Alt.
    GetEditSettings().ObjectMode = OM_TIME_LOCK;
    EXPECT_EQ(StepEditObjects(vip, 33913, 0), 0);
    EXPECT_EQ(StepEditObjects(vip, 33915, 0), 0);
    EXPECT_EQ(o->ple_StartZeit, 14410);
}

// The clock of the undo merging test, in milliseconds; global because the tickCount hook captures
// nothing.
uint32_t g_now = 0;

TEST_F(ObjectEditTest, RepeatedStepsWithinTwentySecondsAreOneUndoStep) {
    PlayListEntry* o = Obj(0, 20000, 0);
    o->ple_Flags |= PLE_SELECTED;
    GetObjectEditHooks().tickCount = [] { return g_now; };
    g_now = 1000;
    const int32_t undo = vip->pi_UndoCount;
    // The steps run at 1000, 6000 and 11000. The next one comes at 36000, 25 seconds after the
    // last, and so opens a new undo step.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(StepEditObjects(vip, 33913, 1470), 1470);
        g_now += 5000;
    }
    EXPECT_EQ(vip->pi_UndoCount, undo + 1);
    g_now += 20000;
    StepEditObjects(vip, 33913, 1470);
    EXPECT_EQ(vip->pi_UndoCount, undo + 2);
    StepEditObjects(vip, 33912, 1470);  // another command: a new step
    EXPECT_EQ(vip->pi_UndoCount, undo + 3);
}

TEST_F(ObjectEditTest, StepCommandsByKind) {
    PlayListEntry* a = Obj(10000, 40000, 10000);
    PlayListEntry* b = Obj(50000, 90000, 0);
    a->ple_Flags |= PLE_SELECTED;
    b->ple_Flags |= PLE_SELECTED;
    // Step 2 takes entry 1 of the table whatever entry step 1 uses.
    GetEditSettings().StepIndex = 3;
    // Entry 1 is 8820, although the current index is 3. Both selected objects move by it: 10000 to
    // 18820 and 50000 to 58820.
    EXPECT_EQ(StepEditObjects(vip, 33917, 0), 8820);
    EXPECT_EQ(a->ple_StartZeit, 18820);
    EXPECT_EQ(b->ple_StartZeit, 58820);
    // "Increase Right Volume" changes only the later object, "Increase Volume" both.
    StepEditObjects(vip, 33421, 0);
    EXPECT_EQ(a->ple_Word3, 65535);
    EXPECT_EQ(b->ple_Word3, static_cast<int32_t>(65535 * 1.0116));
    StepEditObjects(vip, 33922, 0);
    // Checked on a only, since b already carries the factor of the step before: 65535 * 1.122
    // gives 73530.
    EXPECT_EQ(a->ple_Word3, static_cast<int32_t>(65535 * 1.122));
    // "Move Object End Offset Right" changes only the earlier object's fade-out.
    a->ple_FadeOut = 1000;
    b->ple_FadeOut = 1000;
    StepEditObjects(vip, 33389, 100);
    EXPECT_NE(a->ple_FadeOut, 1000);
    EXPECT_EQ(b->ple_FadeOut, 1000);
    // Unknown commands answer 1 and change nothing.
    EXPECT_EQ(StepEditObjects(vip, 12345, 0), 1);
}

TEST_F(ObjectEditTest, BadSettingsTakeTheirDefaults) {
    struct Case {
        const char* mode;
        const char* width0;
        int32_t wantMode;
        int32_t wantWidth;
    };
    // A mode must be a number that is a known mode, so 3, 128 and "x" fall back to 1. A width must
    // be positive and wholly numeric: 0, -5 and "12abc" become 4410.
    const Case cases[] = {{"32", "100", 32, 100}, {"3", "0", 1, 4410}, {"x", "-5", 1, 4410},
                          {"128", "12abc", 1, 4410}, {"", "", 1, 4410}};
    for (const Case& c : cases) {
        // The reader lambda has no capture, so it reaches the current case through this static
        // pointer, which must be set again in every pass before the load.
        static const Case* cur;
        cur = &c;
        LoadEditSettings(
            [](const char* key) -> std::string {
                if (!std::strcmp(key, "ObjectMode")) return cur->mode;
                if (!std::strcmp(key, "ssb_ObjectMoveTimeInSamples0")) return cur->width0;
                return "";
            },
            0);
        EXPECT_EQ(GetEditSettings().ObjectMode, c.wantMode) << c.mode;
        EXPECT_EQ(GetEditSettings().StepWidths[0], c.wantWidth) << c.width0;
    }
    LoadEditSettings([](const char*) { return std::string(); }, 1);
    EXPECT_EQ(GetEditSettings().ObjectMode, OM_LINK_CURVES);
}

TEST_F(ObjectEditTest, LinkUntilSilenceCarriesTouchingObjectsOnly) {
    PlayListEntry* a = Obj(1000, 2000, 0);
    PlayListEntry* b = Obj(2000, 3000, 0);  // touches a
    PlayListEntry* c = Obj(5000, 6000, 0);  // after a gap
    AddMarker(vip, 0, 2500, "m", 0);
    a->ple_Flags |= PLE_SELECTED;
    GetEditSettings().ObjectMode = OM_UNTIL_SILENCE;
    // Object a ends where b starts, so b goes along, and so does the marker at 2500 inside b. The
    // gap from 3000 to 5000 stops the chain before c.
    EXPECT_EQ(StepEditObjects(vip, 33913, 500), 500);
    EXPECT_EQ(a->ple_StartZeit, 1500);
    EXPECT_EQ(b->ple_StartZeit, 2500);
    EXPECT_EQ(c->ple_StartZeit, 5000);
    EXPECT_EQ(HeadOf<MarkerListEntry>(&vip->pi_MarkerLists[0])->mle_Start, 3000);
    // The marks are gone after the edit.
    EXPECT_FALSE(b->ple_Flags & PLE_MARKED);
    // "Link one Track" carries everything after the origin.
    GetEditSettings().ObjectMode = OM_LINK_TRACK;
    EXPECT_EQ(StepEditObjects(vip, 33913, 100), 100);
    EXPECT_EQ(b->ple_StartZeit, 2600);
    EXPECT_EQ(c->ple_StartZeit, 5100);
}

// Group numbers of moved objects must not mix with those of the target project. Its highest is 5,
// so group 3 comes out as 8 (3 + 5) although 3 itself was not in use there, while 9 already lies
// above and stays.
TEST_F(ObjectEditTest, MovedGroupsAreRenumberedInAnotherProject) {
    ProjektInfo* other = NewVirtualProject("other.VIP", 2, 441000);
    ASSERT_NE(other, nullptr);
    PlayListEntry* t = Obj(0, 100, 0, HeadOf<SampleInfo>(&other->pi_TrackList));
    t->ple_Group = 5;
    PlayListEntry* g3 = Obj(1000, 2000, 0);
    PlayListEntry* g9 = Obj(3000, 4000, 0);
    g3->ple_Group = 3;
    g9->ple_Group = 9;
    g3->ple_Flags |= PLE_SELECTED;
    g9->ple_Flags |= PLE_SELECTED;
    // The selection flags were set directly on the objects, so the track range derived from them
    // is brought up to date before the move.
    UpdateSelectedTrackRange(vip);
    // Moves by 10 samples and one track down. The result is the distance in time; the empty source
    // track below shows that the objects are moved, not copied.
    EXPECT_EQ(MoveSelectedObjects(vip, other, 10, 1, g3), 10);
    EXPECT_EQ(g3->ple_Group, 8);
    EXPECT_EQ(g9->ple_Group, 9);
    SampleInfo* second = NextOf(HeadOf<SampleInfo>(&other->pi_TrackList));
    EXPECT_EQ(HeadOf<PlayListEntry>(&second->si_ObjectList), g3);
    EXPECT_EQ(track->si_Objects, 0);
}

// --- project length ------------------------------------------------------------------

int64_t g_free = 0;
std::vector<std::string> g_asked;

TEST_F(ObjectEditTest, ProjectLengthLimitsAndRefusals) {
    // The request does not fit a signed 32-bit length. It is cut to 0x78000000 and answered with
    // 2, while a negative length is refused with 0 and changes nothing.
    EXPECT_EQ(ResizeProject(vip, 0x80000000LL), 2);
    EXPECT_EQ(vip->pi_Length, 0x78000000);
    EXPECT_EQ(SetProjectLength(vip, -5), 0);
    EXPECT_EQ(vip->pi_Length, 0x78000000);
    EXPECT_EQ(ResizeProject(nullptr, 10), 0);
}

TEST_F(ObjectEditTest, DiskSpaceTestSumsInSixtyFourBits) {
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 1000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM | SF_STEREO;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = "st.RAP";
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_SampleRate = 44100;
    r.pr_VisibleTracks = 1;
    ProjektInfo* w = CreateProjekt(&r);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(HeadOf<SampleInfo>(&w->pi_TrackList)->si_Channels, 2);
    GetObjectEditHooks().freeDiskBytes = [](const std::string&) { return g_free; };
    // Works on a copy of the installed hooks, so only the question is replaced and the others stay
    // in place.
    AppHooks hooks = GetAppHooks();
    hooks.runTwoChoice = [](const std::string& text, const std::string&, const std::string&, uint32_t, int*) {
        g_asked.push_back(text);
        return 2;  // "&Cancel"
    };
    InstallAppHooks(hooks);
    g_asked.clear();
    // A million more samples in stereo at 16 bits are 4000000 bytes; the expected sum is 31250
    // higher.
    EXPECT_EQ(ProjectGrowthBytes(w, 1001000), 4031250);
    // One byte too few: the growth passes only when 1000 bytes more than the sum are free, 4031250
    // + 1000 = 4032250. The question is answered with Cancel, so the length stays.
    g_free = 4032249;
    EXPECT_EQ(SetProjectLength(w, 1001000), 0);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_NE(g_asked[0].find("4.032.249"), std::string::npos) << g_asked[0];
    EXPECT_NE(g_asked[0].find("4.031.250"), std::string::npos) << g_asked[0];
    EXPECT_EQ(w->pi_Length, 1000);
    g_free = 4032250;
    EXPECT_EQ(SetProjectLength(w, 1001000), 1);
    EXPECT_EQ(w->pi_Length, 1001000);
    EXPECT_EQ(g_asked.size(), 1u);
    // Shrinking never asks; growth past 2 GiB is tested too (32-bit sums skipped it).
    g_free = 1000000000;
    EXPECT_EQ(SetProjectLength(w, 500), 1);
    EXPECT_EQ(g_asked.size(), 1u);
    // About 600 million samples at 4 bytes are 2.4 billion bytes, more than a signed 32-bit sum
    // can hold. With 1000000000 bytes free the question must come, and Cancel keeps the length at
    // 500.
    EXPECT_GT(ProjectGrowthBytes(w, 600000000), int64_t(1) << 31);
    EXPECT_EQ(SetProjectLength(w, 600000000), 0);
    EXPECT_EQ(g_asked.size(), 2u);
    EXPECT_EQ(w->pi_Length, 500);
}

}  // namespace
