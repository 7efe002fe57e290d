// The clip and track commands of virtual projects: ripple clearing over all
// tracks, pasting in the ripple modes, the locked-objects question, the track
// limits and refusals, and the undo merging of repeated duplicates.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "LockRefusalSupport.h"
#include "TestSupport.h"

#include "edit/EditInstall.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectModes.h"
#include "edit/destructive/RangeCommands.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/projects/Projekt.h"
#include "view/commands/EditCommandHooks.h"
#include "storage/open/OpenProjects.h"
#include "storage/ProjectTestSupport.h"
#include "view/editing/ClipCommands.h"
#include "view/editing/MarkerSplits.h"
#include "view/arrangement/ViewState.h"

namespace {

class ClipCommandsTest : public projtest::ProjectFileTest {
protected:
    ProjektInfo* wave = nullptr;
    ProjektInfo* v = nullptr;
    void SetUp() override {
        ProjectFileTest::SetUp();
        InstallObjectEditing();
        GetEngineSettings().UndoFlags |= UNDO_VIRTUAL;
        GetEditSettings() = EditSettings();
        wave = NewRamProject("src.rap", 1, 441000, 1);
        v = NewVirtualProject("song.vip", 2, 441000);
        ASSERT_TRUE(wave && v);
        // Track 0: 0..100000 and 150000..250000; track 1: 50000..200000.
        Place(T(0), 0, 100000, 0, "a");
        Place(T(0), 150000, 250000, 100000, "b");
        Place(T(1), 50000, 200000, 0, "c");
        AddMarker(v, 0, 1000, "one", 0);
        AddMarker(v, 0, 50000, "two", 0);
        AddRange(v, 60000, 70000, "verse", 0);
    }
    void TearDown() override {
        GetObjectEditHooks().tickCount = nullptr;
        GetEditSettings() = EditSettings();
        ProjectFileTest::TearDown();
    }
    SampleInfo* T(int i) { return GetTrackAt(v, i); }
    // An object as the program inserts it: unstretched, its derived fields in step.
    void Place(SampleInfo* track, int32_t start, int32_t end, int32_t sourceStart, const char* name) {
        PlayListEntry* o = AddObject(track, wave, 0, start, end, sourceStart, name);
        o->ple_Stretch = 1.0f;
        o->ple_EndZeit2 = end;
        UpdateObjectGeometry(o, 0x33, 0x20000);
    }
    struct Obj {
        int32_t track, start, end, sourceStart;
        bool operator==(const Obj&) const = default;
        friend void PrintTo(const Obj& o, std::ostream* os) {
            *os << "{" << o.track << ", " << o.start << ", " << o.end << ", " << o.sourceStart << "}";
        }
    };
    std::vector<Obj> Objects() {
        std::vector<Obj> out;
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT) out.push_back({i, o->ple_StartZeit, o->ple_EndZeit, o->ple_SourceStart});
        return out;
    }
    std::vector<int32_t> Markers() {
        std::vector<int32_t> out;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
            out.push_back(m->mle_Start);
        return out;
    }
    void Range(int32_t a, int32_t b, int32_t first, int32_t last) {
        v->pi_RangeInfo.ri_Left = a;
        v->pi_RangeInfo.ri_Right = b;
        v->pi_RangeInfo.ri_StartChannel = first;
        v->pi_RangeInfo.ri_EndChannel = last;
    }
    // Copies [a, b) of track 0 into the clipboard.
    void ClipOfTrack0(int32_t a, int32_t b) {
        Range(a, b, 0, 0);
        ASSERT_EQ(CopyToClip(v, 0, nullptr, 0), 1);
    }
};

TEST_F(ClipCommandsTest, RippleClearOverAllTracksShortensTheProjectAndMovesMarkersAndRanges) {
    Range(60000, 80000, 0, 0);
    ASSERT_EQ(ClearRangeOrTracks(v, 0, CLR_RIPPLE | CLR_ALL_TRACKS | CLR_UNDO), 1);
    EXPECT_EQ(v->pi_Length, 421000);
    // Track 0: a loses 60000..80000 (its tail closes up), b moves left; track 1: c is
    // cut into 50000..60000 and 60000..180000 (its right part 30000 into its source).
    EXPECT_EQ(Objects(), (std::vector<Obj>{{0, 0, 60000, 0},
                                          {0, 60000, 80000, 80000},
                                          {0, 130000, 230000, 100000},
                                          {1, 50000, 60000, 0},
                                          {1, 60000, 180000, 30000}}));
    EXPECT_EQ(Markers(), (std::vector<int32_t>{1000, 50000}));
    MarkerListEntry* r = HeadOf<MarkerListEntry>(&v->pi_RangeList);
    ASSERT_NE(r, nullptr);
    // The range lay inside the cut: empty, it becomes the whole project.
    EXPECT_EQ(r->mle_Start, 0);
    EXPECT_EQ(r->mle_End, 421000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 60000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 60000);
    // Behind the cut, markers move left by the window.
    AddMarker(v, 0, 300000, "late", 0);
    Range(10000, 20000, 0, 1);
    ASSERT_EQ(ClearRangeOrTracks(v, 0, CLR_RIPPLE | CLR_ALL_TRACKS), 1);
    EXPECT_EQ(v->pi_Length, 411000);
    EXPECT_EQ(Markers(), (std::vector<int32_t>{1000, 40000, 290000}));
}

TEST_F(ClipCommandsTest, PasteRipplesExceptInRippleMode16) {
    ClipOfTrack0(0, 20000);
    // Ripple (mode 2): the clip goes in at 100000 on track 0 and everything behind moves.
    GetEditSettings().ObjectMode = OM_LINK_TRACK;
    Range(100000, 100000, 0, 0);
    ASSERT_EQ(PasteClip(v, 0, CLR_RIPPLE), 1);
    EXPECT_EQ(v->pi_Length, 441000);
    std::vector<Obj> objects = Objects();
    EXPECT_EQ(objects[1], (Obj{0, 100000, 120000, 0}));
    EXPECT_EQ(objects[2], (Obj{0, 170000, 270000, 100000}));
    EXPECT_EQ(Markers(), (std::vector<int32_t>{1000, 50000}));
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 120000);
    // Mode 16: the same paste overwrites what lies under it; nothing moves.
    GetEditSettings().ObjectMode = OM_TIME_LOCK;
    Range(160000, 160000, 0, 0);
    ASSERT_EQ(PasteClip(v, 0, CLR_RIPPLE), 1);
    EXPECT_EQ(v->pi_Length, 441000);
    objects = Objects();
    EXPECT_EQ(objects[2], (Obj{0, 160000, 180000, 0}));
    EXPECT_EQ(objects[3], (Obj{0, 180000, 270000, 110000}));
}

TEST_F(ClipCommandsTest, ALockedObjectBehindTheCursorAsksBeforeMoving) {
    ClipOfTrack0(0, 20000);
    GetEditSettings().ObjectMode = OM_LINK_TRACK;
    // A lock holds an object in place when the lock definition has "Disable Moving".
    GetEditSettings().LockFlags |= LOCK_MOVING;
    HeadOf<PlayListEntry>(&T(0)->si_ObjectList)->ple_Flags &= ~PLE_LOCKED;
    NextOf(HeadOf<PlayListEntry>(&T(0)->si_ObjectList))->ple_Flags |= PLE_LOCKED;  // b at 150000
    const std::vector<Obj> before = Objects();
    // "&Cancel": nothing changes.
    answers = {2};
    Range(120000, 120000, 0, 0);
    EXPECT_EQ(PasteClip(v, 0, CLR_RIPPLE), 0);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions.back(), "Conflict while Moving locked objects.");
    EXPECT_EQ(Objects(), before);
    // "Don`t Move": pasted over, b stays where it is.
    answers = {1};
    EXPECT_EQ(PasteClip(v, 0, CLR_RIPPLE), 1);
    std::vector<Obj> objects = Objects();
    EXPECT_EQ(objects[1], (Obj{0, 120000, 140000, 0}));
    EXPECT_EQ(objects[2], (Obj{0, 150000, 250000, 100000}));
    EXPECT_EQ(v->pi_Length, 441000);
}

TEST_F(ClipCommandsTest, DeletingEveryTrackIsRefused) {
    Range(0, 0, 0, 1);
    EXPECT_EQ(ClearRangeOrTracks(v, 1, CLR_UNDO | CLR_RIPPLE), 0);
    EXPECT_EQ(messages.back(), "Can't delete or cut the track !\nPlease select the track.");
    EXPECT_EQ(TrackCount(v), 2);
    Range(0, 0, 1, 1);
    EXPECT_EQ(ClearRangeOrTracks(v, 1, CLR_UNDO | CLR_RIPPLE), 1);
    EXPECT_EQ(TrackCount(v), 1);
    EXPECT_EQ(v->pi_RangeInfo.ri_StartChannel, -1);
    // The last track cannot be cut either.
    messages.clear();
    Range(0, 0, 0, 0);
    EXPECT_EQ(CutToClip(v, 1, CLR_UNDO | CLR_RIPPLE), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.back(), "Can't delete or cut the track !\nPlease select the track.");
}

TEST_F(ClipCommandsTest, TheThousandthTrackIsRefused) {
    Range(0, 0, 1, 1);
    SampleInfo* first = InsertNewTracks(v, INT_APPEND, 997, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TrackCount(v), 999);
    EXPECT_EQ(first, GetTrackAt(v, 2));
    EXPECT_EQ(GetTrackAt(v, 998)->si_TrackNumber, 999);
    EXPECT_EQ(InsertNewTracks(v, INT_APPEND, 1, -1), nullptr);
    EXPECT_EQ(TrackCount(v), 999);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find(" supports a maximum of 999 tracks!"), std::string::npos) << messages.back();
    EXPECT_EQ(messages.back().find("%"), std::string::npos);
}

TEST_F(ClipCommandsTest, NewTracksGoBehindTheRangeTrackWithTheirContent) {
    Range(0, 0, 0, 0);
    SampleInfo* t = InsertNewTracks(v, INT_COPY_CONTENT | INT_UNDO, 1, -1);
    ASSERT_EQ(t, GetTrackAt(v, 1));
    EXPECT_EQ(TrackCount(v), 3);
    const std::vector<Obj> objects = Objects();
    EXPECT_EQ(objects, (std::vector<Obj>{{0, 0, 100000, 0},
                                        {0, 150000, 250000, 100000},
                                        {1, 0, 100000, 0},
                                        {1, 150000, 250000, 100000},
                                        {2, 50000, 200000, 0}}));
}

TEST_F(ClipCommandsTest, SoloMutesTheOthersAndPairsAlternate) {
    SampleInfo* a = T(0);
    SampleInfo* b = T(1);
    a->si_TrackFlags |= TRK_SOLO;
    UpdateTrackPairsAndSoloMute(v);
    EXPECT_FALSE(a->si_TrackFlags & TRK_MUTED_BY_SOLO);
    EXPECT_TRUE(b->si_TrackFlags & TRK_MUTED_BY_SOLO);
    EXPECT_TRUE(a->si_Flags & SF_LEFT);
    EXPECT_TRUE(b->si_Flags & SF_RIGHT);
    // The only soloed track goes: nobody stays muted.
    Range(0, 0, 0, 0);
    ASSERT_EQ(ClearRangeOrTracks(v, 1, 0), 1);
    EXPECT_FALSE(T(0)->si_TrackFlags & TRK_MUTED_BY_SOLO);
}

TEST_F(ClipCommandsTest, RepeatedDuplicatesWithinTwoSecondsMergeIntoOneUndoStep) {
    static uint32_t now = 100000;
    GetObjectEditHooks().tickCount = [] { return now; };
    HeadOf<PlayListEntry>(&T(0)->si_ObjectList)->ple_Flags |= PLE_SELECTED;
    CreateUndoProjekt(v, 501, 0, 0);
    const int32_t before = v->pi_UndoCount;
    ASSERT_EQ(DuplicateSelectedObjects(v, 1), 1);
    now += 800;
    ASSERT_EQ(DuplicateSelectedObjects(v, 1), 1);
    now += 800;
    ASSERT_EQ(DuplicateSelectedObjects(v, 1), 1);
    EXPECT_EQ(v->pi_UndoCount - before, 2);
    // The copies follow each other behind the original.
    int32_t n = 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&T(0)->si_ObjectList); o; o = NextOf(o))
        if (o->ple_StartZeit % 100000 == 0 && o->ple_EndZeit - o->ple_StartZeit == 100000) ++n;
    EXPECT_EQ(n, 4);
    // After more than two seconds a new step begins.
    now += 2500;
    ASSERT_EQ(DuplicateSelectedObjects(v, 1), 1);
    EXPECT_EQ(v->pi_UndoCount - before, 3);
}


TEST_F(ClipCommandsTest, BadClipboardsAndMidiProjectsChangeNothing) {
    const std::vector<Obj> before = Objects();
    Range(100000, 100000, 0, 0);
    // No clipboard.
    ASSERT_EQ(GetClipProjekt(2), nullptr);
    EXPECT_EQ(PasteClip(v, 0, 0), 0);
    EXPECT_EQ(messages.back(), "No Clip !\nPlease select a range and press 'c'.");
    // An empty clipboard.
    ASSERT_NE(CreateClipProjekt(v, 0, 1), nullptr);
    EXPECT_EQ(PasteClip(v, 0, 0), 0);
    EXPECT_EQ(messages.back(), "Clip is empty!");
    // The clipboard into itself.
    ClipOfTrack0(0, 20000);
    ProjektInfo* clip = GetClipProjekt(2);
    clip->pi_RangeInfo.ri_StartChannel = 0;
    EXPECT_EQ(PasteClip(clip, 0, 0), 0);
    EXPECT_EQ(messages.back(), "Can't insert Clip into Clip");
    EXPECT_EQ(CopyToClip(clip, 0, nullptr, 0), 0);
    EXPECT_EQ(messages.back(), "Can't copy Clip into Clip");
    // A MIDI project.
    ProjektInfo* midi = NewRamProject("midi.rap", 1, 1000, 1);
    midi->pi_SampleFlags |= SF_MIDI;
    for (int k = 0; k < 3; ++k) {
        messages.clear();
        const int r = k == 0 ? PasteClip(midi, 0, 0) : k == 1 ? CopyToClip(midi, 0, nullptr, 0) : ClearRangeOrTracks(midi, 0, 0);
        EXPECT_EQ(r, 0);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages.back(), "Not available in MIDI projects !");
    }
    EXPECT_EQ(Objects(), before);
    EXPECT_EQ(v->pi_Length, 441000);
}


TEST_F(ClipCommandsTest, SelectedObjectsSplitAtMarkersWithRoomOnBothSides) {
    PlayListEntry* a = HeadOf<PlayListEntry>(&T(0)->si_ObjectList);
    a->ple_Flags |= PLE_SELECTED;
    AddMarker(v, 0, 9000, "close", 0);          // 9000 after a's start: no split
    AddMarker(v, 0, 70000, "", 0);              // nameless: the part keeps its name
    AddMarker(v, 0, 80000, "cd", 0x200);        // a CD track marker: not a plain marker
    EXPECT_EQ(SplitObjectsAtMarkers(v, 0, nullptr), 2);
    const std::vector<Obj> objects = Objects();
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(objects[0], (Obj{0, 0, 50000, 0}));
    EXPECT_EQ(objects[1], (Obj{0, 50000, 70000, 50000}));
    EXPECT_EQ(objects[2], (Obj{0, 70000, 100000, 70000}));
    PlayListEntry* second = NextOf(HeadOf<PlayListEntry>(&T(0)->si_ObjectList));
    EXPECT_STREQ(second->ple_Name, "two");
    EXPECT_STREQ(NextOf(second)->ple_Name, "two");
    // The unselected object on track 1 stays whole.
    EXPECT_EQ(objects[4], (Obj{1, 50000, 200000, 0}));
}


TEST_F(ClipCommandsTest, HealJoinsWhatASplitCut) {
    v->pi_CrossfadeOption = 0;
    HeadOf<PlayListEntry>(&T(0)->si_ObjectList)->ple_Flags |= PLE_SELECTED;
    const std::vector<Obj> before = Objects();
    ASSERT_EQ(SplitObjectsAtRange(v, 40000, 40000, 1, 0), 1);
    ASSERT_EQ(Objects().size(), 4u);
    EXPECT_EQ(Objects()[1], (Obj{0, 40000, 100000, 40000}));
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&T(0)->si_ObjectList); o; o = NextOf(o)) o->ple_Flags |= PLE_SELECTED;
    EXPECT_EQ(HealObjects(v, 1), 1);
    EXPECT_EQ(HealObjects(v, 0), 1);
    EXPECT_EQ(Objects(), before);
    // a and b do not continue each other's material: nothing more to heal.
    EXPECT_EQ(HealObjects(v, 1), 0);
}


TEST_F(ClipCommandsTest, AudioMarkersGoIntoTheSourceOfTheObjectUnderTheCursor) {
    v->pi_CurrentDisplay = 0;
    v->pi_VisibleStartChannels[0] = 0;
    v->pi_VisibleEndChannels[0] = 2;
    // Two unselected objects under the cursor (a and c at 60000): no marker.
    Range(60000, 60000, 0, 0);
    EXPECT_EQ(SetAudioMarkerAtCursor(v, 0), 0);
    EXPECT_EQ(SetAudioMarkerAtCursor(v, 1), 0);
    EXPECT_EQ(wave->pi_MarkerCounts[0], 0);
    // One object there (b at 220000, 70000 into it, its source from 100000).
    Range(220000, 220000, 0, 0);
    ASSERT_EQ(SetAudioMarkerAtCursor(v, 1), 1);
    ASSERT_EQ(wave->pi_MarkerCounts[0], 1);
    EXPECT_EQ(HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[0])->mle_Start, 170000);
    // A selected object takes it even when another one covers the position too.
    HeadOf<PlayListEntry>(&T(1)->si_ObjectList)->ple_Flags |= PLE_SELECTED;
    Range(60000, 60000, 0, 0);
    ASSERT_EQ(SetAudioMarkerAtCursor(v, 1), 1);
    EXPECT_EQ(wave->pi_MarkerCounts[0], 2);
    // Each gets a number no marker of the source bears yet.
    const std::string first = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[0])->mle_Name;
    const std::string second = TailOf<MarkerListEntry>(&wave->pi_MarkerLists[0])->mle_Name;
    EXPECT_NE(first, second);
    EXPECT_EQ(std::to_string(std::stoi(second)), second);
}

// Adding tracks after an index (the MIDI import's way): numbered after it, the rest
// renumbered, the first section showing every track; an index beyond the last is
// clamped.
TEST_F(ClipCommandsTest, AddTracksAtInsertsAfterTheIndex) {
    struct Case {
        int32_t index, count, result, tracks, firstNewIndex;
    };
    const Case cases[] = {{0, 2, 1, 4, 1}, {7, 1, 1, 5, 4}, {1, 0, 0, 5, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        SampleInfo* before = T(std::min(c.index, TrackCount(v) - 1));
        EXPECT_EQ(AddTracksAt({v, c.index, c.count}), c.result);
        EXPECT_EQ(TrackCount(v), c.tracks);
        int32_t n = 1;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) EXPECT_EQ(t->si_TrackNumber, n++);
        if (c.firstNewIndex >= 0) {
            EXPECT_EQ(NextOf(before), T(c.firstNewIndex));
            EXPECT_EQ(T(c.firstNewIndex)->si_Objects, 0);
            EXPECT_EQ(v->pi_VisibleEndChannels[0], c.tracks);
        }
    }
    // The objects stayed on their tracks: track 0 and, after the two new ones, track 3.
    EXPECT_EQ(Objects(), (std::vector<Obj>{{0, 0, 100000, 0}, {0, 150000, 250000, 100000}, {3, 50000, 200000, 0}}));
}

// Pasting the clipboard as objects: replacing a window, inserting, and pasting with
// the stretch factor of the two lengths (limited to 0.5..2).
TEST_F(ClipCommandsTest, PasteClipAsObjectsReplacesInsertsOrStretches) {
    struct Case {
        int32_t a, b, insert, stretch;
        std::vector<Obj> expected;
        int32_t right;
    };
    const Case cases[] = {
        // Replace 120000..140000 on track 1 (inside c): c is cut around the paste.
        {20000, 20000, 0, 0, {{1, 50000, 120000, 0}, {1, 120000, 140000, 10000}, {1, 140000, 200000, 90000}}, 140000},
        // Insert: c's tail moves right by 20000.
        {20000, 20000, 1, 0, {{1, 50000, 120000, 0}, {1, 120000, 140000, 10000}, {1, 140000, 220000, 70000}}, 140000},
        // Stretched: the factor b / a is limited to 2 and the copy is pasted with it
        // (positions from the clip start scaled by its inverse).
        {20000, 200000, 0, 1, {{1, 50000, 120000, 0}, {1, 120000, 130000, 5000}, {1, 140000, 200000, 90000}}, 140000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insert * 2 + c.stretch);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        ClipOfTrack0(10000, 30000);
        RangeInfo where{};
        where.ri_Left = where.ri_Right = 120000;
        where.ri_StartChannel = where.ri_EndChannel = 1;
        ASSERT_EQ(PasteClipAsObjects(v, v, &where, nullptr, c.a, c.b, c.insert, 0, c.stretch, "pasted"), 1);
        std::vector<Obj> got;
        for (const Obj& o : Objects())
            if (o.track == 1) got.push_back(o);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(where.ri_Right, c.right);
        PlayListEntry* pasted = HeadOf<PlayListEntry>(&T(1)->si_ObjectList);
        pasted = pasted ? NextOf(pasted) : nullptr;
        ASSERT_NE(pasted, nullptr);
        EXPECT_STREQ(pasted->ple_Name, "pasted");
        if (c.stretch) {
            EXPECT_FLOAT_EQ(pasted->ple_Stretch, 2.0f);
        }
    }
}

// The virtual project's side of inserting the clipboard at the range: every track
// opens the gap, clip tracks are pasted `times` times up to the smaller track count,
// markers behind move, and the range covers the inserted copies.
TEST_F(ClipCommandsTest, InsertClipAtRangeOpensTheGapOnEveryTrack) {
    ClipOfTrack0(0, 10000);
    Range(60000, 60000, 0, 0);
    ASSERT_EQ(InsertClipAtRange(v, 2, 0, 1), 1);
    EXPECT_EQ(Objects(), (std::vector<Obj>{{0, 0, 60000, 0},
                                          {0, 60000, 70000, 0},
                                          {0, 70000, 80000, 0},
                                          {0, 80000, 120000, 60000},
                                          {0, 170000, 270000, 100000},
                                          {1, 50000, 60000, 0},
                                          {1, 80000, 220000, 10000}}));
    EXPECT_EQ(v->pi_Length, 461000);
    // The clip's marker (1000) comes in at the insert position.
    EXPECT_EQ(Markers(), (std::vector<int32_t>{1000, 50000, 61000}));
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 80000);
}

// Pastes and new tracks without the list lock: each answers its failure, the
// project stays as it was (compared as a whole, with its undo list), the mixer gets
// its strips back and the refusal is logged and shown once. With the lock free the
// same command does its work.
TEST_F(ClipCommandsTest, PastesAndNewTracksWithoutTheListLockChangeNothingAndSayWhy) {
    ClipOfTrack0(0, 100000);
    static int closed, built;
    EditCommandHooks& hooks = GetEditCommandHooks();
    const EditCommandHooks saved = hooks;
    hooks.closeMixerStrips = [](ProjektInfo*) { ++closed; };
    hooks.buildMixerStrips = [](ProjektInfo*) { ++built; };
    struct Case {
        const char* name;
        // Runs the command; answers 1 when it did its work.
        std::function<int()> run;
    };
    const Case cases[] = {
        {"paste the clip into the range",
         [this] {
             Range(300000, 300000, 1, 1);
             return PasteClip(v, 0, 0);
         }},
        {"paste the clip with ripple", [this] {
             Range(20000, 20000, 0, 0);
             return PasteClip(v, 0, CLR_RIPPLE);
         }},
        {"paste the clip as new tracks", [this] { return PasteClip(v, 1, 0); }},
        {"insert tracks with the content of the range",
         [this] {
             Range(0, 0, 0, 1);
             return InsertNewTracks(v, INT_COPY_CONTENT | INT_UNDO, 2, -1) ? 1 : 0;
         }},
        {"add tracks after a track", [this] { return AddTracksAt({v, 0, 2}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = DumpProjekt(v);
        const int32_t undo = v->pi_UndoCount, tracks = TrackCount(v);
        closed = built = 0;
        EXPECT_EQ(qortest::RefusedOnce(c.run), 0);
        EXPECT_EQ(DumpProjekt(v), before);
        EXPECT_EQ(v->pi_UndoCount, undo);
        EXPECT_EQ(built, closed);
        EXPECT_EQ(c.run(), 1);
        EXPECT_NE(DumpProjekt(v), before);
        EXPECT_GE(TrackCount(v), tracks);
    }
    hooks = saved;
}


// Copies into the clipboard ask for the list lock before the old clip is closed:
// without it each answers failure, the old clip and the project stay as they were,
// and the refusal is counted once and shown once; with the lock to be had the same
// copy replaces the clip.
TEST_F(ClipCommandsTest, CopiesWithoutTheListLockKeepTheOldClip) {
    struct Case {
        const char* name;
        std::function<int()> run;
    };
    const Case cases[] = {
        {"copy the range to the clip",
         [this] {
             Range(150000, 250000, 0, 1);
             return CopyToClip(v, 0, nullptr, 0);
         }},
        {"copy a range span to the clip",
         [this] {
             RangeInfo span = v->pi_RangeInfo;
             span.ri_Left = 40000;
             span.ri_Right = 90000;
             span.ri_StartChannel = 1;
             span.ri_EndChannel = 1;
             return CopyRangeSpanToClip(v, &span, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipOfTrack0(0, 100000);
        ProjektInfo* clip = GetClipProjekt(2);
        ASSERT_NE(clip, nullptr);
        const std::string clipBefore = DumpProjekt(clip), before = DumpProjekt(v);
        EXPECT_EQ(qortest::RefusedOnce(c.run), 0);
        ASSERT_EQ(GetClipProjekt(2), clip);
        EXPECT_EQ(DumpProjekt(clip), clipBefore);
        EXPECT_EQ(DumpProjekt(v), before);
        EXPECT_EQ(c.run(), 1);
        ASSERT_NE(GetClipProjekt(2), nullptr);
        EXPECT_NE(DumpProjekt(GetClipProjekt(2)), clipBefore);
    }
}

}  // namespace
