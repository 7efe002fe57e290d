// CD track arranging through the program on the project-window fixture (a on track 0
// from 0 to 88200, c on track 1 from 44100 to 88200) with b moved to 5 s (220500 to
// 264600), CD track markers on a and b and the CD end at 9 s: the track windows, the snap of a
// window that starts inside an object, and the arrangement view's Ctrl-drag of a CD
// track in the upper half of the first track, which moves the track's material and
// its markers in one undo step; without the list lock a move changes nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "LockRefusalSupport.h"
#include "TestSupport.h"
#include "app/SongWindowFixture.h"
#include "app/cd/CdArrange.h"
#include "app/cd/CdCommands.h"
#include "cd/CdMarkers.h"
#include "edit/markers/DisplaySections.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectOps.h"
#include "edit/markers/MarkerLists.h"
#include "engine/EngineSettings.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/DrawModes.h"
#include "view/arrangement/ViewState.h"
#include "view/mouse/ObjectMouse.h"

namespace pw = plat::win;

namespace {

struct CdArrangeTest : SongWindowFixture {
    // The window shows the project at 700 samples a pixel, both CD tracks apart.
    void ShowBothTracks() {
        TrackDisplay* section = SectionDisplay(v, 0);
        ASSERT_NE(section, nullptr);
        section->td_VisibleStart = 0;
        section->td_VisibleEnd = section->td_Width * 700;
        ApplyDisplayView(v, 0, 0, 0);
        UpdateProjectWindow(v, 0);
        h.Pump();
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        h.Advance(1100);  // the splash window closes
        ASSERT_NO_FATAL_FAILURE(OpenSong());
        while (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0])) DeleteCursorEntry(v, m, 0);
        PlayListEntry* b = Object(0, 1);
        ASSERT_NE(Object(0, 0), nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->ple_StartZeit, 88200);
        b->ple_StartZeit += 132300;
        b->ple_EndZeit += 132300;
        v->pi_Length = 500000;
        ASSERT_NE(NewCdMarker(v, 0, "A", 0, 1, 0, 1, 0, 0), nullptr);
        ASSERT_NE(NewCdMarker(v, 0, "B", 220500, 1, 0, 1, 0, 0), nullptr);
        ASSERT_NE(NewCdMarker(v, 3, "", 396900, 1, 0, 1, 0, 0), nullptr);
    }
    void TearDown() override {
        GetEngineSettings().MouseMode = 6;
        ResetDrawModeTable();
        SongWindowFixture::TearDown();
    }
    // The first track's object of a length (a: 88200, b: 44100): a paste makes new
    // objects, so the fixture's pointers do not survive a move.
    PlayListEntry* Long(int32_t length) {
        for (int i = 0; Object(0, i); ++i)
            if (Object(0, i)->ple_EndZeit - Object(0, i)->ple_StartZeit == length) return Object(0, i);
        return nullptr;
    }
    int32_t StartOf(int32_t length) {
        PlayListEntry* o = Long(length);
        return o ? o->ple_StartZeit : -1;
    }
    std::vector<std::pair<std::string, int32_t>> Tracks() {
        std::vector<std::pair<std::string, int32_t>> out;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
            if (IsCdTrackMarker(m)) out.emplace_back(MarkerNameOf(m), m->mle_Start);
        return out;
    }
};

TEST_F(CdArrangeTest, TrackWindowsAndTheNearestTrack) {
    int32_t start = 0, end = 0;
    ASSERT_TRUE(CdTrackWindow(v, 230000, &start, &end));
    EXPECT_EQ(start, 220500);
    EXPECT_EQ(end, GetCdEnd(v) + GetEngineSettings().CDPauseInSamples) << "the last track reaches the CD end plus the pause";
    ASSERT_TRUE(CdTrackWindow(v, 1000, &start, &end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 220499);
    EXPECT_EQ(DistanceToNearestCdTrack(v, 222000), -1500);
    EXPECT_EQ(DistanceToNearestCdTrack(v, 100000), -100000);
    EXPECT_EQ(DistanceToNearestCdTrack(v, 400000), GetCdEnd(v) + GetEngineSettings().CDPauseInSamples - 400000);
    // Before the first track nothing is selected.
    while (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0])) DeleteCursorEntry(v, m, 0);
    MarkerListEntry* late = NewCdMarker(v, 0, "late", 44100, 1, 0, 1, 0, 0);
    ASSERT_NE(late, nullptr);
    late->mle_Start = late->mle_End = 44100;  // the first-track rule put it at 0
    EXPECT_FALSE(CdTrackWindow(v, 1000, &start, &end));
    EXPECT_EQ(SelectCdTrackRange(v, 1000), 0);
}

TEST_F(CdArrangeTest, AWindowStartingInsideAnObjectMovesTheWholeObject) {
    // Track B's window given from half a second into b: b moves whole, to the front.
    const int32_t undo = v->pi_UndoCount;
    ASSERT_TRUE(MoveCdTrack(v, 220500 + 22050, 264599, 0, 1));
    EXPECT_EQ(Object(0, 0), Long(44100));
    EXPECT_EQ(StartOf(44100), 0);
    EXPECT_EQ(StartOf(44100) + 44100, 44100);
    EXPECT_EQ(StartOf(88200), 44100);
    EXPECT_EQ(Object(1, 0)->ple_StartZeit, 88200) << "the other tracks move along";
    const auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0], std::make_pair(std::string("B"), 0));
    EXPECT_EQ(tracks[1], std::make_pair(std::string("A"), 44100));
    EXPECT_GT(v->pi_UndoCount, undo);
    EXPECT_EQ(CdTrackMoving, 0);
}

// Without the list lock a move answers false before its first change: the objects,
// the CD markers (none taken out and lost) and the undo list stay as they were, and the
// refusal is counted once, logged with the lock's holder and shown in one box. With
// the lock free the same move is made.
TEST_F(CdArrangeTest, WithoutTheListLockAMoveChangesNothingAndSaysWhy) {
    const std::string before = DumpProjekt(v);
    const auto tracks = Tracks();
    const int32_t undo = v->pi_UndoCount, markers = v->pi_MarkerCounts[0];
    int32_t dead[5];
    GetDeadLockCounts(dead);
    const int32_t deadBefore = dead[0];
    {
        qortest::CrashLogCapture log;
        qortest::RefusalBoxes boxes;
        bool moved;
        uint32_t holder;
        {
            qortest::ListLockCycle cycle;
            holder = cycle.Holder();
            moved = MoveCdTrack(v, 220500, 264599, 0, 1);
        }
        EXPECT_FALSE(moved);
        EXPECT_EQ(DumpProjekt(v), before);
        EXPECT_EQ(Tracks(), tracks);
        EXPECT_EQ(v->pi_MarkerCounts[0], markers);
        EXPECT_EQ(v->pi_UndoCount, undo);
        EXPECT_EQ(CdTrackMoving, 0);
        GetDeadLockCounts(dead);
        EXPECT_EQ(dead[0], deadBefore + 1);
        const std::string logged = log.Text();
        EXPECT_NE(logged.find("The engine lock ListAccess could not be taken by thread "), std::string::npos) << logged;
        EXPECT_NE(logged.find("held by thread " + std::to_string(holder) + " ("), std::string::npos) << logged;
        EXPECT_EQ(boxes.Texts().size(), 1u);
    }
    ASSERT_TRUE(MoveCdTrack(v, 220500, 264599, 0, 1));
    EXPECT_NE(DumpProjekt(v), before);
    EXPECT_EQ(Tracks()[0], std::make_pair(std::string("B"), 0));
    EXPECT_EQ(v->pi_MarkerCounts[0], markers);
    EXPECT_GT(v->pi_UndoCount, undo);
}

// The move cuts and pastes across the window's view; afterwards every track shows the
// part of the project the first track showed before.
TEST_F(CdArrangeTest, AMoveKeepsTheViewOfTheFirstTrackOnEveryTrack) {
    // Track A (ahead of the view) goes behind B (inside it): the cut ahead of the view
    // would pull the view back by A's window.
    TrackDisplay* section = SectionDisplay(v, 0);
    ASSERT_NE(section, nullptr);
    section->td_VisibleStart = 230000;
    section->td_VisibleEnd = 230000 + section->td_Width * 50;
    ApplyDisplayView(v, 0, 0, 0);
    const TrackDisplay before = TrackAt(v, 0)->si_Displays[0];
    const int32_t lengthBefore = v->pi_Length;
    ASSERT_TRUE(MoveCdTrack(v, 0, 220499, 300000, 1));
    ASSERT_EQ(StartOf(44100), 0) << "the track moved";
    EXPECT_EQ(v->pi_Length, lengthBefore) << "a move keeps the project's length";
    ASSERT_LE(before.td_VisibleEnd, v->pi_Length) << "the view lies inside the project after the move";
    int tracks = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++tracks) {
        const TrackDisplay& d = t->si_Displays[0];
        EXPECT_EQ(d.td_VisibleStart, before.td_VisibleStart) << "track " << tracks;
        EXPECT_EQ(d.td_VisibleEnd, before.td_VisibleEnd) << "track " << tracks;
        EXPECT_EQ(d.td_TopValue, before.td_TopValue) << "track " << tracks;
        EXPECT_EQ(d.td_BottomValue, before.td_BottomValue) << "track " << tracks;
    }
    EXPECT_GE(tracks, 2);
}

TEST_F(CdArrangeTest, ACtrlDragOfTheLastTrackMovesItToTheFront) {
    DrawModeTable()[DrawModeSlotOf(v)].clickDelayMs = 0;
    UpdateProjectWindow(v, 0);
    h.Pump();
    ASSERT_NO_FATAL_FAILURE(ShowBothTracks());
    TrackDisplay* td = &TrackAt(v, 0)->si_Displays[0];
    const auto at = [&](int32_t pos) { return h.At(View(), SampleToPixel(td, pos), td->td_Top + td->td_Height / 5); };
    const int32_t x0 = SampleToPixel(td, 230000), x1 = SampleToPixel(td, 1000);
    ASSERT_GT(x0 - x1, 20) << "the fixture's window shows both tracks apart";
    const int32_t undo = v->pi_UndoCount, cdEnd = GetCdEnd(v);
    GetEngineSettings().MouseMode = 0x800;  // the universal mode
    h.MouseDown(at(230000), 0, pw::Harness::kCtrl);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 220500) << "the press selects the track";
    h.MouseMove(at(120000), pw::Harness::kCtrl);
    h.MouseMove(at(1000), pw::Harness::kCtrl);
    h.MouseUp(at(1000), 0, pw::Harness::kCtrl);
    h.Pump();
    EXPECT_EQ(Object(0, 0), Long(44100));
    EXPECT_EQ(StartOf(44100), 0);
    const auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].first, "B");
    EXPECT_EQ(tracks[0].second, 0);
    EXPECT_EQ(tracks[1].first, "A");
    EXPECT_EQ(tracks[1].second, StartOf(88200));
    // The track's window reaches 2 s past the CD end: b and the pause come first.
    EXPECT_EQ(StartOf(88200), cdEnd + GetEngineSettings().CDPauseInSamples + 1 - 220500);
    EXPECT_EQ(GetCdEnd(v), cdEnd) << "the CD end stays";
    ASSERT_NE(FindCdEndMarker(v), nullptr);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    ASSERT_NE(HeadOf<ProjektInfo>(&v->pi_UndoList), nullptr);
    EXPECT_EQ(std::string(HeadOf<ProjektInfo>(&v->pi_UndoList)->pi_UndoName).substr(0, 12), "Move Objects");
}

TEST_F(CdArrangeTest, TheManagerMovesTheSelectedTrackUpAndDown) {
    std::vector<std::string> lines[2];
    for (int id : {688, 114}) {
        h.AnswerModalWith([&, id](pw::HWND dlg) {
            EXPECT_EQ(pw::GetWindowString(dlg), "Marker / CD Index Manager");
            // "Move Track Up" on track B's line; "Move Track Down" on B, now the first line.
            pw::SendDlgItemMessage(dlg, 112, pw::LB_SETCURSEL, id == 688 ? 1 : 0, 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(112, pw::LBN_SELCHANGE), 0);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::BN_CLICKED), 0);
            const auto sel = pw::SendDlgItemMessage(dlg, 112, pw::LB_GETCURSEL, 0, 0);
            lines[id == 688 ? 0 : 1].push_back(std::to_string(sel));
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(pw::IDOK, pw::BN_CLICKED), 0);
        });
        Command(33382);
        const auto tracks = Tracks();

        ASSERT_EQ(tracks.size(), 2u);
        if (id == 688) {
            EXPECT_EQ(tracks[0], std::make_pair(std::string("B"), 0));
            EXPECT_EQ(StartOf(44100), 0);
            EXPECT_EQ(tracks[1].first, "A");
            EXPECT_EQ(tracks[1].second, StartOf(88200));
        } else {
            EXPECT_EQ(tracks[0], std::make_pair(std::string("A"), 0)) << "moved back behind A";
            EXPECT_EQ(StartOf(88200), 0);
            EXPECT_EQ(tracks[1].first, "B");
            EXPECT_EQ(tracks[1].second, StartOf(44100));
        }
    }
    EXPECT_EQ(lines[0], std::vector<std::string>{"0"}) << "the moved track's line is selected";
    EXPECT_EQ(lines[1], std::vector<std::string>{"1"});
}


// With the project's automatic crossfades on, the default fades go where the moved
// track now meets its neighbour: B moved to the front ends where a starts, and there b
// gets the default fade-out, reaching half its length over a (as far as b's source
// goes on); a, which starts at its source's start, has nothing to fade in from.
TEST_F(CdArrangeTest, AutomaticCrossfadesFadeWhereTheMovedTrackMeetsItsNeighbour) {
    PlayListEntry* b = Long(44100);
    ASSERT_NE(b, nullptr);
    const int32_t bOut = b->ple_FadeOut, aIn = Long(88200)->ple_FadeIn;
    const FadePreset* preset = GetFadePreset(0);
    ASSERT_NE(preset, nullptr);
    const int64_t after = static_cast<int64_t>(GetObjectSourceLength(b)) - b->ple_SourceEnd;
    const int32_t L = static_cast<int32_t>(std::min<int64_t>(
        {static_cast<int64_t>(preset->fp_OutMs * 44100.0 * 0.001), 2 * std::max<int64_t>(0, after), 2 * 44100}));
    ASSERT_GT(L, 0);
    v->pi_CrossfadeOption = 1;
    ASSERT_TRUE(MoveCdTrack(v, 220500, 264599, 0, 1));
    PlayListEntry* first = Object(0, 0);
    PlayListEntry* second = Object(0, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->ple_StartZeit, 0);
    EXPECT_EQ(first->ple_EndZeit, 44100 + L / 2);
    EXPECT_EQ(first->ple_FadeOut, std::min(bOut + L, first->ple_EndZeit - first->ple_FadeIn));
    EXPECT_EQ(second->ple_StartZeit, 44100);
    EXPECT_EQ(second->ple_FadeIn, aIn);
    EXPECT_EQ(CdTrackMoving, 0);
}

// The finer rules of the window and the target, each against the spans the rules give:
// a track marker half a second into b still moves b whole (the window starts at b's
// start, before the marker); a target covered by a and by a later-starting copy d of b
// that overlaps a's end goes to d's start, and a is not split there (the track below is).
using CdSpans = std::vector<std::pair<int32_t, int32_t>>;
struct CdCoverCase {
    const char* name;
    int32_t bMarker;  // where track B's marker lies
    bool overlap;     // d, a copy of b, from 66150 over a's end
    int32_t target;
    CdSpans track0, track1;
    int32_t bMarkerAfter;
};

struct CdArrangeCoverTest : CdArrangeTest, ::testing::WithParamInterface<CdCoverCase> {
    CdSpans Spans(int track) {
        CdSpans out;
        for (int i = 0; Object(track, i); ++i) out.emplace_back(Object(track, i)->ple_StartZeit, Object(track, i)->ple_EndZeit);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_P(CdArrangeCoverTest, TheWindowAndTheTargetFollowTheObjectsThatCoverThem) {
    const CdCoverCase& c = GetParam();
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (std::string(MarkerNameOf(m)) == "B") m->mle_Start = m->mle_End = c.bMarker;
    if (c.overlap) {
        PlayListEntry* bObject = Long(44100);
        ASSERT_NE(bObject, nullptr);
        ASSERT_EQ(DuplicateObjectShifted(v, TrackAt(v, 0), bObject, 66150 - 220500), 1);
    }
    ASSERT_TRUE(MoveCdTrack(v, c.bMarker, 264599, c.target, 1));
    EXPECT_EQ(Spans(0), c.track0);
    EXPECT_EQ(Spans(1), c.track1);
    int32_t bAt = -1;
    for (const auto& [name, at] : Tracks())
        if (name == "B") bAt = at;
    EXPECT_EQ(bAt, c.bMarkerAfter);
    EXPECT_EQ(CdTrackMoving, 0);
}

constexpr int32_t kCdB = 44100, kCdHalf = 22050;
INSTANTIATE_TEST_SUITE_P(
    Covers, CdArrangeCoverTest,
    ::testing::Values(CdCoverCase{"marker inside b", 220500 + kCdHalf, false, 0, {{0, kCdB}, {kCdB, kCdB + 88200}},
                                  {{44100 + kCdB, 88200 + kCdB}}, kCdHalf},
                      CdCoverCase{"target under two objects", 220500, true, 70000,
                                  {{0, 88200}, {66150, 66150 + kCdB}, {66150 + kCdB, 66150 + 2 * kCdB}},
                                  {{44100, 66150}, {66150 + kCdB, 88200 + kCdB}}, 66150}));

// Where the moved track B (b, 44100 samples) lands for a target given inside or beside
// a (0 to 88200): less than a second after a's start it goes to that start, less than
// a second before a's end at a's end less its fade-out (none here), elsewhere where it was asked for; a stays whole
// unless the target lies inside it away from both edges.
struct CdArrangeTargetCase {
    int32_t target, landsAt, aStart;
};

struct CdArrangeTargetTest : CdArrangeTest, ::testing::WithParamInterface<CdArrangeTargetCase> {};

TEST_P(CdArrangeTargetTest, TheTargetSnapsToTheEdgesOfTheObjectItLiesIn) {
    const CdArrangeTargetCase c = GetParam();
    Long(88200)->ple_FadeOut = 0;
    ASSERT_TRUE(MoveCdTrack(v, 220500, 264599, c.target, 1));
    EXPECT_EQ(StartOf(44100), c.landsAt);
    EXPECT_EQ(StartOf(88200), c.aStart) << "a is neither split nor moved from its place";
    const auto tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0], std::make_pair(std::string(c.landsAt == 0 ? "B" : "A"), 0));
    EXPECT_EQ(tracks[1], std::make_pair(std::string(c.landsAt == 0 ? "A" : "B"), c.landsAt == 0 ? c.aStart : c.landsAt));
    EXPECT_EQ(CdTrackMoving, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, CdArrangeTargetTest,
                         ::testing::Values(CdArrangeTargetCase{30000, 0, 44100},       // near a's start
                                           CdArrangeTargetCase{78200, 88200, 0},       // near a's end
                                           CdArrangeTargetCase{150000, 150000, 0}));  // on no object

// A target less than a second before the end of a with a fade-out of half a second puts
// B at a's end minus that fade-out: a keeps its place, length and fade, B starts under
// the fade, and c on the track below is split there, its second part moved on by B's
// length. The saved project reads back so.
TEST_F(CdArrangeTest, ATargetNearAnObjectsEndLandsAtItsFadeOutWithoutSplittingIt) {
    Long(88200)->ple_FadeOut = 22050;
    ASSERT_TRUE(MoveCdTrack(v, 220500, 264599, 78200, 1));
    const std::string path = dir.File("arranged.VIP");
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    ProjektInfo* again = LoadProjektFile(path, 0, 0, 1, 0);
    ASSERT_NE(again, nullptr);
    std::vector<std::vector<std::pair<int32_t, int32_t>>> spans;
    int32_t aFade = -1;
    for (SampleInfo* t = HeadOf<SampleInfo>(&again->pi_TrackList); t; t = NextOf(t)) {
        spans.emplace_back();
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            spans.back().emplace_back(o->ple_StartZeit, o->ple_EndZeit);
            if (spans.size() == 1 && o->ple_StartZeit == 0) aFade = o->ple_FadeOut;
        }
        std::sort(spans.back().begin(), spans.back().end());
    }
    int32_t bTrack = -1;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&again->pi_MarkerLists[0]); m; m = NextOf(m))
        if (IsCdTrackMarker(m) && std::string(MarkerNameOf(m)) == "B") bTrack = m->mle_Start;
    DeleteProjekt(again);
    const int32_t at = 88200 - 22050;
    ASSERT_GE(spans.size(), 2u);
    EXPECT_EQ(spans[0], (std::vector<std::pair<int32_t, int32_t>>{{0, 88200}, {at, at + 44100}}));
    EXPECT_EQ(aFade, 22050);
    EXPECT_EQ(spans[1], (std::vector<std::pair<int32_t, int32_t>>{{44100, at}, {at + 44100, 88200 + 44100}}));
    EXPECT_EQ(bTrack, at);
}

// With CD Arrange Mode (33583) on, a plain press in the range mode on the first track
// grabs the CD track under it and the release drops it at the nearest track boundary;
// turned off again, the same gesture only marks a range.
TEST_F(CdArrangeTest, InCdArrangeModeAPlainRangeDragMovesTheTrack) {
    DrawModeTable()[DrawModeSlotOf(v)].clickDelayMs = 0;
    ASSERT_NO_FATAL_FAILURE(ShowBothTracks());
    TrackDisplay* td = &TrackAt(v, 0)->si_Displays[0];
    const auto at = [&](int32_t pos) { return h.At(View(), SampleToPixel(td, pos), td->td_Top + td->td_Height * 3 / 4); };
    GetEngineSettings().MouseMode = 0x1;  // the range mode
    for (bool arrange : {true, false}) {
        SCOPED_TRACE(arrange ? "arrange mode" : "mode off");
        Command(33583);  // on, then off again
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;  // no range edge under the press
        EXPECT_EQ((v->pi_TrackDisplays[0].td_Flags & 0x8000) != 0, arrange);
        const int32_t undo = v->pi_UndoCount;
        const auto before = Tracks();
        h.MouseDown(at(230000), 0, 0);
        h.MouseMove(at(120000), 0);
        h.MouseMove(at(1000), 0);
        h.MouseUp(at(1000), 0, 0);
        h.Pump();
        const auto tracks = Tracks();
        ASSERT_EQ(tracks.size(), 2u);
        if (arrange) {
            EXPECT_EQ(tracks[0], std::make_pair(std::string("B"), 0));
            EXPECT_EQ(StartOf(44100), 0);
            EXPECT_EQ(tracks[1].first, "A");
            EXPECT_EQ(tracks[1].second, StartOf(88200));
            EXPECT_EQ(v->pi_UndoCount, undo + 1);
        } else {
            EXPECT_EQ(tracks, before);
            EXPECT_EQ(v->pi_UndoCount, undo);
            EXPECT_EQ(v->pi_RangeInfo.ri_Left, PixelToSample(td, SampleToPixel(td, 1000))) << "the drag marked a range";
        }
    }
}

}  // namespace
