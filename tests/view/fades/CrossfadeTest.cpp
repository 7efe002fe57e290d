// Crossfades between objects: which objects form the crossfade to edit, the snapshot
// that Cancel restores (also for a project locked against undo and at the undo
// depth, never touching the user's undo copies), the crossfade popup shapes, the
// channel and move-step commands of the document and the global crossfade time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "edit/EditInstall.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectModes.h"
#include "engine/EngineSettings.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/VipUndo.h"
#include "platform/win/frame/Frame.h"
#include "storage/ProjectTestSupport.h"
#include "view/fades/Crossfade.h"
#include "view/editing/ObjectDocCommands.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

class CrossfadeTest : public projtest::ProjectFileTest {
protected:
    ProjektInfo* wave = nullptr;
    ProjektInfo* v = nullptr;
    PlayListEntry *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    void SetUp() override {
        ProjectFileTest::SetUp();
        InstallObjectEditing();
        GetEngineSettings().UndoFlags |= UNDO_VIRTUAL;
        GetEditSettings() = EditSettings();
        wave = NewRamProject("src.rap", 1, 441000, 1);
        v = NewVirtualProject("song.vip", 2, 441000);
        ASSERT_TRUE(wave && v);
        // Track 0: a and b touch at 100000; track 1: c and d touch at 100000.
        a = Place(T(0), 0, 100000, 0, 0);
        b = Place(T(0), 100000, 200000, 100000, 1000);
        c = Place(T(1), 20000, 100000, 0, 0);
        d = Place(T(1), 100000, 180000, 100000, 1000);
        for (int s = 0; s < 3; ++s) {
            v->pi_VisibleStartChannels[s] = 0;
            v->pi_VisibleEndChannels[s] = 2;
        }
        Window(0, 0);
    }
    void TearDown() override {
        GetEditSettings() = EditSettings();
        ProjectFileTest::TearDown();
    }
    SampleInfo* T(int i) { return GetTrackAt(v, i); }
    // A restore makes new object records: the names follow them.
    void Refetch() {
        a = HeadOf<PlayListEntry>(&T(0)->si_ObjectList);
        b = NextOf(a);
        c = HeadOf<PlayListEntry>(&T(1)->si_ObjectList);
        d = NextOf(c);
    }
    PlayListEntry* Place(SampleInfo* track, int32_t start, int32_t end, int32_t sourceStart, int32_t fadeIn) {
        PlayListEntry* o = AddObject(track, wave, 0, start, end, sourceStart, "o");
        o->ple_Stretch = 1.0f;
        o->ple_FadeIn = o->ple_FadeIn2 = fadeIn;
        o->ple_EndZeit2 = end;
        UpdateObjectGeometry(o, 0x33, 0x20000);
        return o;
    }
    // The visible sample window of every track's section 0.
    void Window(int32_t from, int32_t to) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) {
            t->si_Displays[0].td_VisibleStart = from;
            t->si_Displays[0].td_VisibleEnd = to;
        }
    }
    void Select(std::initializer_list<PlayListEntry*> objects) {
        for (PlayListEntry* o : {a, b, c, d}) o->ple_Flags &= ~PLE_SELECTED;
        for (PlayListEntry* o : objects) o->ple_Flags |= PLE_SELECTED;
    }
    // Marks as a text: per object "o" fade-out side, "i" fade-in side, "-" none.
    std::string Marks() {
        std::string s;
        for (PlayListEntry* o : {a, b, c, d})
            s += (o->ple_Flags3 & XF_MARK_OUT) ? 'o' : (o->ple_Flags3 & XF_MARK_IN) ? 'i' : '-';
        return s;
    }
    struct State {
        int32_t start, end, sourceStart, sourceEnd, fadeIn, fadeOut;
        uint32_t flags;
        bool operator==(const State&) const = default;
    };
    std::vector<State> Objects() {
        std::vector<State> out;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                out.push_back({o->ple_StartZeit, o->ple_EndZeit, o->ple_SourceStart, o->ple_SourceEnd, o->ple_FadeIn,
                               o->ple_FadeOut, o->ple_Flags});
        return out;
    }
    std::vector<std::string> UndoNames() { return UndoHistoryLines(v, nullptr); }
    int Update(pw::UINT id, bool* enabled, int* checked) {
        pw::CmdUI ui;
        ui.id = id;
        ui.enabled = false;
        const bool mine = ObjectDocCommand(v, id, pw::CN_UPDATE_COMMAND_UI, &ui);
        *enabled = ui.enabled;
        if (checked) *checked = -1;
        return mine;
    }
    void Run(pw::UINT id) { ObjectDocCommand(v, id, pw::CN_COMMAND, nullptr); }
};

TEST_F(CrossfadeTest, FindCrossfadeObjectsByWindowRangeAndSelection) {
    struct Case {
        const char* what;
        int32_t windowFrom, windowTo, rangeFrom, rangeTo;
        std::vector<PlayListEntry*> selected;
        int32_t hint;
        std::string marks;
        PlayListEntry *fadeIn, *fadeOut;
    };
    b->ple_FadeIn = 1000, d->ple_FadeIn = 2000;  // two fade-in candidates of different lengths
    UpdateObjectGeometry(d, 0x10, 0);
    const Case cases[] = {
        // Objects that touch form a crossfade; the selected fade-in side pulls in the
        // object before it.
        {"selection", 0, 0, 0, 0, {b}, 0, "oi--", b, a},
        {"selection forward", 0, 0, 0, 0, {a}, 1, "oi--", b, a},
        // The fade-in candidates in the window differ: the window decides nothing and
        // the selection does.
        {"window with different fade-ins", 90000, 110000, 0, 0, {d}, 0, "--oi", d, c},
        // The range finds b and a (the same fade-in on track 1 differs, so only track 0's
        // range counts).
        {"range", 0, 0, 99000, 101000, {}, 0, "oi--", b, a},
    };
    for (const Case& k : cases) {
        Window(k.windowFrom, k.windowTo);
        v->pi_RangeInfo.ri_Left = k.rangeFrom;
        v->pi_RangeInfo.ri_Right = k.rangeTo;
        v->pi_RangeInfo.ri_StartChannel = 0;
        v->pi_RangeInfo.ri_EndChannel = 0;
        Select({});
        for (PlayListEntry* o : k.selected) o->ple_Flags |= PLE_SELECTED;
        PlayListEntry *in = nullptr, *out = nullptr;
        FindCrossfadeObjects(v, &in, &out, k.hint);
        EXPECT_EQ(Marks(), k.marks) << k.what;
        EXPECT_EQ(in, k.fadeIn) << k.what;
        EXPECT_EQ(out, k.fadeOut) << k.what;
        // The marked objects are selected; clearing gives back the old selection.
        for (PlayListEntry* o : {a, b, c, d})
            EXPECT_EQ((o->ple_Flags & PLE_SELECTED) != 0, (o->ple_Flags3 & (XF_MARK_IN | XF_MARK_OUT)) != 0) << k.what;
        ClearCrossfadeMarks(v);
        EXPECT_EQ(Marks(), "----") << k.what;
        for (PlayListEntry* o : {a, b, c, d}) {
            const bool was = std::find(k.selected.begin(), k.selected.end(), o) != k.selected.end();
            EXPECT_EQ((o->ple_Flags & PLE_SELECTED) != 0, was) << k.what;
        }
    }
    // With equal fade-ins both tracks' crossfades are found in the window, without a selection.
    d->ple_FadeIn = 1000;
    UpdateObjectGeometry(d, 0x10, 0);
    Window(90000, 110000);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    Select({});
    PlayListEntry *in = nullptr, *out = nullptr;
    FindCrossfadeObjects(v, &in, &out, 0);
    EXPECT_EQ(Marks(), "oioi");
    ClearCrossfadeMarks(v);
}

TEST_F(CrossfadeTest, CancelRestoresFromTheRunsOwnSnapshotAndLeavesTheUsersUndoCopies) {
    struct Case {
        const char* what;
        bool locked;
        int32_t levels, userCopies, undone;
    };
    const Case cases[] = {
        {"plain", false, 20, 2, 0},
        {"locked against undo", true, 20, 0, 0},
        {"at the undo depth", false, 3, 3, 0},
        {"with a redo copy", false, 20, 3, 1},
    };
    for (const Case& k : cases) {
        DeleteAllUndoCopies(v);
        GetEngineSettings().UndoLevels = k.levels;
        for (int i = 0; i < k.userCopies; ++i) {
            a->ple_FadeOut = 10 * (i + 1);
            CreateUndoProjekt(v, 502 + i, 0, 0);
        }
        for (int i = 0; i < k.undone; ++i) UndoProjekt(v, 0);
        Refetch();
        if (k.locked) v->pi_Flags |= PF_NOUNDO;
        Select({a});
        v->pi_ChangeCount = 17;
        const std::vector<State> before = Objects();
        const std::vector<std::string> names = UndoNames();
        const int32_t position = v->pi_UndoPosition;

        for (int undo : {1, 0}) {
            CrossfadeEditRun run;
            ASSERT_EQ(BeginCrossfadeEdit(v, &run), 1) << k.what;
            EXPECT_EQ(UndoNames(), names) << k.what;  // the snapshot sits in no list
            PlayListEntry *in = nullptr, *out = nullptr;
            FindCrossfadeObjects(v, &in, &out, 1);
            ASSERT_TRUE(in && out) << k.what;
            CurrentFadeInDesc().shape = 100;
            ApplyCrossfadeSettingsTo(v, 4000, 0, 1, 0.5, 0.5);
            EXPECT_NE(Objects(), before) << k.what;
            EndCrossfadeEdit(v, &run, undo);
            EXPECT_EQ(run.snapshot, nullptr);
            EXPECT_EQ(UndoNames(), names) << k.what;
            EXPECT_EQ(v->pi_UndoPosition, position) << k.what;
            if (undo) {
                EXPECT_EQ(Objects(), before) << k.what;  // selection and marks included
                EXPECT_EQ(v->pi_ChangeCount, 17) << k.what;
            }
            Refetch();
        }
        v->pi_Flags &= ~PF_NOUNDO;
    }
    DeleteAllUndoCopies(v);
}

TEST_F(CrossfadeTest, CrossfadePopupShapesKeepEachObjectsCosineFlag) {
    b->ple_Flags |= XF_ACTIVE | XF_IN_COSINE;  // b crossfades with a; a's fade-out is not cosine
    d->ple_Flags &= ~XF_ACTIVE;                // d does not: c keeps its fade-out shape
    c->ple_Halves[1] = 33;
    Select({b, d});
    d->ple_StartZeit = b->ple_StartZeit;  // d has the chosen object's start: it follows
    struct Case {
        pw::UINT id;
        int16_t shape;
    };
    for (const Case& k : {Case{39779, 100}, Case{39780, -100}, Case{39778, 0}}) {
        bool on = false;
        ASSERT_TRUE(Update(k.id, &on, nullptr));
        EXPECT_TRUE(on);
        Run(k.id);
        EXPECT_EQ(b->ple_Halves[0], k.shape);
        EXPECT_EQ(d->ple_Halves[0], k.shape);
        EXPECT_EQ(a->ple_Halves[1], k.shape);
        EXPECT_EQ(c->ple_Halves[1], 33);
        EXPECT_NE(b->ple_Flags & XF_IN_COSINE, 0u);
        EXPECT_EQ(d->ple_Flags & XF_IN_COSINE, 0u);
        EXPECT_EQ(a->ple_Flags & XF_OUT_COSINE, 0u);
    }
    // "Crossfade active" and "Asymmetric Crossfade" toggle and tick after the chosen object.
    Select({b});
    Run(33642);
    EXPECT_EQ(b->ple_Flags & XF_ACTIVE, 0u);
    Run(33642);
    EXPECT_NE(b->ple_Flags & XF_ACTIVE, 0u);
    Run(33597);
    EXPECT_NE(b->ple_Flags & XF_ASYMMETRIC, 0u);
}

TEST_F(CrossfadeTest, ChannelCommandsSwitchAndInvertTheSelectedObjects) {
    struct Case {
        pw::UINT id;
        uint32_t before, after;
    };
    const uint32_t L = OBJ_LEFT_INVERTED, R = OBJ_RIGHT_INVERTED, S = OBJ_CHANNELS_SWITCHED;
    const Case cases[] = {
        {34457, L | R, L}, {34457, L, 0},       {34457, R, L},     {34458, L | R, R}, {34458, R, 0},
        {34456, L, L | R}, {34456, L | R, 0},   {39920, 0, S},     {39920, S | L, L},
    };
    Select({a, c});
    for (const Case& k : cases) {
        for (PlayListEntry* o : {a, b, c}) o->ple_Flags = (o->ple_Flags & ~(L | R | S)) | k.before;
        Run(k.id);
        EXPECT_EQ(a->ple_Flags & (L | R | S), k.after) << k.id << " " << k.before;
        EXPECT_EQ(c->ple_Flags & (L | R | S), k.after) << k.id << " " << k.before;
        EXPECT_EQ(b->ple_Flags & (L | R | S), k.before) << "unselected objects stay";
    }
    // "Left channel" twice: only left, then none; ticked while exactly left is inverted.
    a->ple_Flags |= L | R;
    Run(34457);
    EXPECT_EQ(a->ple_Flags & (L | R), L);
    Run(34457);
    EXPECT_EQ(a->ple_Flags & (L | R), 0u);
}

TEST_F(CrossfadeTest, MoveStepCommandsNeedASelectedObject) {
    for (pw::UINT id : {33390u, 33408u, 33415u, 33918u, 33144u, 33410u}) {
        bool on = true;
        Select({});
        ASSERT_TRUE(Update(id, &on, nullptr)) << id;
        EXPECT_FALSE(on) << id;
        Select({b});
        Update(id, &on, nullptr);
        EXPECT_TRUE(on) << id;
        // Not in the project of the crossfade window.
        v->pi_Flags |= PF_NOUNDO;
        Update(id, &on, nullptr);
        EXPECT_FALSE(on) << id;
        v->pi_Flags &= ~PF_NOUNDO;
    }
    // A step command moves the selected object by move step 1.
    Select({b});
    GetEditSettings().StepIndex = 0;
    const int32_t start = b->ple_StartZeit;
    Run(33391);
    EXPECT_EQ(b->ple_StartZeit, start + GetEditSettings().StepWidths[0]);
}

TEST_F(CrossfadeTest, SetGlobalCrossfadeStoresTheFadeLengthInMilliseconds) {
    CurrentFadeInDesc().shape = 40;
    CurrentFadeInDesc().flags = 1;
    CurrentFadeOutDesc().shape = -20;
    CurrentFadeOutDesc().flags = 0;
    SetGlobalCrossfadeFromFade(44100, 44100, 25.0f, 75.0f);
    GlobalCrossfade g = ReadGlobalCrossfade();
    EXPECT_EQ(g.timeMs, 1000);
    EXPECT_EQ(g.outTimeMs, 1000);
    EXPECT_EQ(g.inShape, 40);
    EXPECT_EQ(g.inFlags, 1u);
    EXPECT_EQ(g.outShape, -20);
    EXPECT_FLOAT_EQ(g.inRatio, 0.25f);
    EXPECT_FLOAT_EQ(g.outRatio, 0.75f);
    SetGlobalCrossfadeFromFade(1000, 44100, 0, 0);
    EXPECT_EQ(ReadGlobalCrossfade().timeMs, 23);
}

TEST_F(CrossfadeTest, ApplyingTheSameLengthChangesOnlyShapesFlagsAndOffsets) {
    // An active crossfade of 1000 samples: a already ends at the end of b's fade-in.
    b->ple_Flags |= XF_ACTIVE;
    a->ple_EndZeit = a->ple_EndZeit2 = a->ple_SourceEnd = 101000;
    a->ple_FadeOut = a->ple_FadeOut2 = 1000;
    UpdateObjectGeometry(a, 0x33, 0x20000);
    Select({b});
    PlayListEntry *in = nullptr, *out = nullptr;
    FindCrossfadeObjects(v, &in, &out, 0);
    ASSERT_EQ(in, b);
    ASSERT_EQ(out, a);
    const int32_t aEnd = a->ple_EndZeit, bStart = b->ple_StartZeit, bFade = b->ple_FadeIn;
    CurrentFadeInDesc() = FadeCurveDesc{-100, 0, 0, 1};
    CurrentFadeOutDesc() = FadeCurveDesc{100, 0, 0, 0};
    EXPECT_EQ(ApplyCrossfadeSettingsTo(v, 1000, 1000, 1, 0.25, -1), 0);
    EXPECT_EQ(a->ple_EndZeit, aEnd);
    EXPECT_EQ(b->ple_StartZeit, bStart);
    EXPECT_EQ(b->ple_FadeIn, bFade);
    EXPECT_EQ(b->ple_Halves[0], -100);
    EXPECT_NE(b->ple_Flags & XF_IN_COSINE, 0u);
    EXPECT_EQ(a->ple_Halves[1], 100);
    EXPECT_EQ(a->ple_Flags & XF_OUT_COSINE, 0u);
    EXPECT_DOUBLE_EQ(ple_FadeInOffset(b), 0.25);
    EXPECT_DOUBLE_EQ(ple_FadeOutOffset(a), 0.0);  // below 0: left as it was
    ClearCrossfadeMarks(v);
}

TEST_F(CrossfadeTest, UndoCutJoinsSplitNeighboursOfOneSource) {
    // a and b are the two halves of one cut of the same source.
    b->ple_FadeOut = 300;
    b->ple_Halves[1] = 40;
    Select({b});
    const int32_t copies = v->pi_UndoCount;
    Run(39839);
    PlayListEntry* first = HeadOf<PlayListEntry>(&T(0)->si_ObjectList);
    ASSERT_EQ(first, a);
    EXPECT_EQ(NextOf(first), nullptr);
    EXPECT_EQ(a->ple_EndZeit, 200000);
    EXPECT_EQ(a->ple_SourceEnd, 200000);
    EXPECT_EQ(a->ple_FadeOut, 300);
    EXPECT_EQ(a->ple_Halves[1], 40);
    EXPECT_EQ(v->pi_UndoCount, copies + 1);
    ASSERT_FALSE(UndoNames().empty());
    EXPECT_EQ(UndoNames()[0].substr(0, 8), "Undo cut");
    // Objects of different sources are not joined: the message says so.
    ProjektInfo* other = NewRamProject("other.rap", 1, 441000, 2);
    ASSERT_NE(other, nullptr);
    d->ple_Source = other;
    d->ple_Sample->si_Users--;
    d->ple_Sample = GetTrackAt(other, 0);
    d->ple_Sample->si_Users++;
    Select({d});
    messages.clear();
    Run(39839);
    EXPECT_EQ(NextOf(c), d);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Source material is different"), std::string::npos);
}

}  // namespace
