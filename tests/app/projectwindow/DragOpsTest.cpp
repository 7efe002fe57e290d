// The drag operations of the arrangement through the program, headless, on project
// files opened from the File menu: track moves with the mouse (saved file read back),
// the start and end trim handles of objects, and drawing samples into a wave
// project with its undo. The gestures get client points of the project window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LockRefusalSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "edit/markers/DisplaySections.h"
#include "edit/steps/ObjectDrag.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/os/files/Path.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "view/draw/ObjectDraw.h"
#include "view/mouse/ObjectMouse.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/StorageBridge.h"
#include "view/commands/EditCommandHooks.h"
#include "view/mouse/TrackMove.h"
#include "view/arrangement/ViewState.h"
#include "audio/devices/OutputDevices.h"
#include "view/mouse/RangeDrop.h"
#include "view/draw/DragInfo.h"
#include "view/heads/HeadDraw.h"
#include "edit/objects/ObjectModes.h"
#include "engine/signal/RUBBBAND.h"
#include "view/commands/OpenByType.h"
#include "view/mouse/WaveDrawing.h"
#include "view/editing/AppendProject.h"
#include "view/draw/WaveDraw.h"
#include "ui/time/TimeText.h"
#include "edit/wave/OneTrackView.h"
#include "edit/wave/UndoHist.h"
#include "engine/EngineSettings.h"
#include "storage/wave/SampleIo.h"

using namespace plat::win;

namespace {

constexpr unsigned kSave = 57603, kUndo = 32968;

struct DragOpsTest : StartedAppFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartedAppFixture::SetUp());
        h.Advance(1100);  // the splash window closes: the pointer reaches the windows below it
    }
    HWND View(ProjektInfo* pi) const { return static_cast<CQor4View*>(pi->pi_View)->Handle(); }
    void Render(ProjektInfo* pi) {
        UpdateProjectWindow(pi, 0);
        h.Pump();
        h.Snapshot(View(pi));
    }
    // A press, pointer steps and the release through the window system, as the user
    // gives them; the view hands them to the arrangement's mouse entry points. A press
    // never makes a double click with the release before it.
    void Press(ProjektInfo* pi, POINT p, uint32_t mods = Harness::kNone) {
        if (const uint32_t since = ClockNow() - lastRelease_; since < 600) h.Advance(600 - since);
        h.MouseDown(h.At(View(pi), p.x, p.y), 0, mods);
    }
    void Step(ProjektInfo* pi, POINT p) { h.MouseMove(h.At(View(pi), p.x, p.y)); }
    void Release(ProjektInfo* pi, POINT p) {
        h.MouseUp(h.At(View(pi), p.x, p.y), 0);
        h.Pump();
        lastRelease_ = ClockNow();
    }
    uint32_t lastRelease_ = 0;
    static std::string NewestUndoName(ProjektInfo* pi) {
        ProjektInfo* u = HeadOf<ProjektInfo>(&pi->pi_UndoList);
        if (!u) return {};
        const std::string n = u->pi_UndoName;
        return n.substr(0, n.find('\t'));
    }
};

// ---- Track moves ----------------------------------------------------------------------

// tracks.VIP: six tracks, track i holding one object at i x 10000 (its mark).
struct TrackMoveTest : DragOpsTest {
    std::string BuildTracksVip() {
        const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "a.wav", 8000, 1, "440", "0.5"));
        ProjektInfo* wa = OpenWaveProjectFile(a, 32, a.c_str(), 0);
        EXPECT_NE(wa, nullptr);
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("tracks.VIP", 6, 441000, 44100, folder.c_str());
        r.pr_VisibleTracks = 6;
        ProjektInfo* v = CreateProjekt(&r);
        EXPECT_NE(v, nullptr);
        if (!v || !wa) return {};
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
            qortest::AddFixtureObject(t, wa, i * 10000, i * 10000 + 5000, 0);
        const std::string path = folder + "tracks.VIP";
        EXPECT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
        DeleteProjekt(v);
        return path;
    }
    // The marks of the tracks in list order (-1 for a track without object).
    static std::vector<int32_t> Order(ProjektInfo* pi) {
        std::vector<int32_t> marks;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList);
            marks.push_back(o ? o->ple_StartZeit / 10000 : -1);
        }
        return marks;
    }
    // The middle of a track's rows in section 0.
    static POINT RowOf(ProjektInfo* pi, int32_t track) {
        const TrackDisplay& d = TrackAt(pi, track)->si_Displays[0];
        return {d.td_Left + 20, d.td_Top + d.td_Height / 2};
    }
    // A point of a track's head that holds no control and is not a border.
    static POINT EmptyHeadPoint(ProjektInfo* pi, int32_t track) {
        const TrackDisplay& d = TrackAt(pi, track)->si_Displays[0];
        for (int32_t y = d.td_Top + 4; y < d.td_Top + d.td_Height - 4; ++y)
            for (int32_t x = 2; x < d.td_Left - 4; ++x) {
                bool control = false;
                for (int32_t i = 0; i < TrackCount(pi) && !control; ++i) {
                    const HeadControl* c = TrackHeadControls(TrackAt(pi, i));
                    for (int32_t k = 0; k < kHeadControlCount && !control; ++k) control = HitHeadControl(&c[k], x, y);
                }
                if (!control) return {x, y};
            }
        ADD_FAILURE() << "no empty head point on track " << track;
        return {0, 0};
    }
    // The track move with the mouse: the press on the head, a step over the target row,
    // the release there.
    void MoveByHead(ProjektInfo* pi, int32_t from, int32_t to) {
        const POINT head = EmptyHeadPoint(pi, from);
        Press(pi, head);
        EXPECT_EQ(GetMovedTrack(pi), from);
        EXPECT_EQ(GetTrackMoveTarget(pi), -1);
        const POINT p = RowOf(pi, to);
        Step(pi, p);
        EXPECT_EQ(GetTrackMoveTarget(pi), to);
        Release(pi, p);
        EXPECT_EQ(GetMovedTrack(pi), -1);
    }
};

TEST_F(TrackMoveTest, AMovedTrackLandsAtTheTargetAndTheCurrentTrackStaysTheSameTrack) {
    ProjektInfo* v = qortest::OpenFromFileMenu(h, BuildTracksVip());
    ASSERT_NE(v, nullptr);
    Render(v);
    ASSERT_EQ(Order(v), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    struct Case {
        int32_t from, to, move, current;
        bool mouse;  // dragged by the head (the press makes the moved track current)
    };
    // Indices count from 0: the first row moves track 2 onto track 5.
    const Case cases[] = {
        {1, 4, 1, 1, true},   // the moved track stays current
        {1, 4, 1, 2, false},  // the current track lies between the two: it keeps its track
        {4, 1, 1, 1, false},  // upwards, the target is current
        {4, 1, 1, 4, true},   // upwards by the head
        {0, 5, 1, 0, true},   // to the last place
        {1, 4, 0, 4, false},  // exchange, the second is current
        {3, 2, 0, 0, false},  // exchange given in reverse order
    };
    std::vector<int32_t> model = Order(v);
    int32_t undoSteps = v->pi_UndoCount;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " move " << c.move);
        StoreCurrentTrack(v, c.current);
        const int32_t currentMark = model[c.current];
        if (c.move) {
            const int32_t mark = model[c.from];
            model.erase(model.begin() + c.from);
            model.insert(model.begin() + c.to, mark);
            if (c.mouse) {
                // The gesture: the press on the head, a move over the target, the release.
                const POINT head = EmptyHeadPoint(v, c.from);
                Press(v, head);
                EXPECT_EQ(GetCursor()->id, kCursorTrackMove);
                EXPECT_EQ(GetMovedTrack(v), c.from);
                EXPECT_EQ(GetTrackMoveTarget(v), -1);
                const POINT p = RowOf(v, c.to);
                Step(v, p);
                EXPECT_EQ(GetTrackMoveTarget(v), c.to);
                // The insertion mark: at the target's bottom moving down, at its top moving up.
                Render(v);
                {
                    const TrackDisplay& d = TrackAt(v, c.to)->si_Displays[0];
                    const int32_t y = c.to > c.from ? d.td_Top + d.td_Height - 1 : d.td_Top;
                    EXPECT_EQ(h.Snapshot(View(v)).GetColor(d.td_Left + 5, y) & 0xFFFFFF, kTrackMoveMarkColour);
                }
                Release(v, p);
                EXPECT_EQ(GetMovedTrack(v), -1);
                EXPECT_EQ(GetCursor()->id, IDC_ARROW);
            } else {
                EXPECT_EQ(MoveTrack(v, c.from, c.to, 1), 1);
            }
        } else {
            std::swap(model[c.from], model[c.to]);
            EXPECT_EQ(MoveTrack(v, c.from, c.to, 0), 1);
        }
        EXPECT_EQ(Order(v), model);
        EXPECT_EQ(model[GetCurrentTrackIndex(v)], currentMark);
        EXPECT_EQ(v->pi_UndoCount, ++undoSteps);
        EXPECT_EQ(NewestUndoName(v), "Add/Copy Tracks");
        h.Pump();
    }
    // A release on the moved track itself changes nothing.
    const std::vector<int32_t> before = Order(v);
    MoveByHead(v, 2, 2);
    EXPECT_EQ(Order(v), before);
    EXPECT_EQ(v->pi_UndoCount, undoSteps);

    // Undo brings the order of the step before back.
    const std::vector<int32_t> last = model;
    Command(kUndo);
    EXPECT_NE(Order(v), last);

    // Redo the state by a move again, save, close and read the file back.
    MoveByHead(v, 1, 4);
    const std::vector<int32_t> saved = Order(v);
    Command(kSave);
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    SendMessage(kids[0], WM_CLOSE, 0, 0);
    h.Pump();
    ProjektInfo* back = LoadProjektFile(plat::os::ToWindowsPath(dir.File("tracks.VIP")), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Order(back), saved);
}

TEST_F(TrackMoveTest, IndicesOutsideTheTrackListChangeNothing) {
    ProjektInfo* v = qortest::OpenFromFileMenu(h, BuildTracksVip());
    ASSERT_NE(v, nullptr);
    const int32_t undo = v->pi_UndoCount;
    for (const auto& c : std::vector<std::array<int32_t, 2>>{{-1, 2}, {2, 6}, {3, 3}, {7, 0}}) {
        EXPECT_EQ(MoveTrack(v, c[0], c[1], 1), 0);
        EXPECT_EQ(MoveTrack(v, c[0], c[1], 0), 0);
    }
    EXPECT_EQ(Order(v), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(v->pi_UndoCount, undo);
    // A release outside every track ends the gesture without a move.
    Render(v);
    Press(v, EmptyHeadPoint(v, 0));
    EXPECT_EQ(GetMovedTrack(v), 0);
    Step(v, {5, -50});
    Release(v, {5, -50});
    EXPECT_EQ(GetMovedTrack(v), -1);
    EXPECT_EQ(EndTrackMove(), 0);
    EXPECT_EQ(Order(v), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

// Without the list lock a move answers its failure: the order, the undo list and the
// mixer's strips stay as they were, and the refusal is shown once; with the lock free
// the same move is made.
TEST_F(TrackMoveTest, AMoveWithoutTheListLockChangesNothingAndSaysWhy) {
    ProjektInfo* v = qortest::OpenFromFileMenu(h, BuildTracksVip());
    ASSERT_NE(v, nullptr);
    const int32_t undo = v->pi_UndoCount;
    static int built;
    EditCommandHooks& hooks = GetEditCommandHooks();
    const EditCommandHooks saved = hooks;
    hooks.buildMixerStrips = [](ProjektInfo*) { ++built; };
    for (const int move : {1, 0}) {
        SCOPED_TRACE(move ? "move" : "exchange");
        built = 0;
        qortest::RefusalBoxes boxes;
        {
            qortest::ListLockCycle cycle;
            EXPECT_EQ(MoveTrack(v, 1, 3, move), 0);
        }
        EXPECT_EQ(Order(v), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(v->pi_UndoCount, undo);
        EXPECT_EQ(built, 1);
        EXPECT_EQ(boxes.Texts().size(), 1u);
    }
    EXPECT_EQ(MoveTrack(v, 1, 3, 1), 1);
    EXPECT_EQ(Order(v), (std::vector<int32_t>{0, 2, 3, 1, 4, 5}));
    hooks = saved;
}

// Shift on a track's name field starts the move as well; losing the capture ends a
// move without moving anything.
TEST_F(TrackMoveTest, AShiftClickOnTheNameFieldMovesTheTrackAndALostCaptureCancels) {
    ProjektInfo* v = qortest::OpenFromFileMenu(h, BuildTracksVip());
    ASSERT_NE(v, nullptr);
    Render(v);
    const HeadControl& name = TrackHeadControls(TrackAt(v, 3))[kHeadTrackInfo];
    ASSERT_GT(name.width, 0);
    const POINT field{name.x + name.width / 2, name.y + name.height / 2};
    Press(v, field, Harness::kShift);
    EXPECT_EQ(GetMovedTrack(v), 3);
    const POINT p = RowOf(v, 0);
    Step(v, p);
    EXPECT_EQ(GetTrackMoveTarget(v), 0);
    Release(v, p);
    EXPECT_EQ(Order(v), (std::vector<int32_t>{3, 0, 1, 2, 4, 5}));
    EXPECT_EQ(GetCurrentTrackIndex(v), 0);

    Press(v, EmptyHeadPoint(v, 5));
    EXPECT_EQ(GetMovedTrack(v), 5);
    Step(v, RowOf(v, 1));
    ReleaseCapture();
    EXPECT_EQ(GetMovedTrack(v), -1);
    Release(v, RowOf(v, 1));
    EXPECT_EQ(Order(v), (std::vector<int32_t>{3, 0, 1, 2, 4, 5}));
}

// The routing refers to tracks by index and follows a move; a move that would cut a
// routing is asked about first, and Cancel leaves the track list as it was.
TEST_F(TrackMoveTest, TheRoutingFollowsAMoveAndAConflictCanBeCancelled) {
    ProjektInfo* v = qortest::OpenFromFileMenu(h, BuildTracksVip());
    ASSERT_NE(v, nullptr);
    SampleInfo* t0 = TrackAt(v, 0);
    SampleInfo* t1 = TrackAt(v, 1);
    SampleInfo* bus = TrackAt(v, 4);
    bus->si_BusFlags |= ROUTE_BUS;
    t0->si_BusFlags |= ROUTE_TO_BUS;
    t0->si_OutputTarget = 4;
    // The bus moves up to index 2: track 0 still feeds it.
    EXPECT_EQ(MoveTrack(v, 4, 2, 1), 1);
    EXPECT_EQ(TrackAt(v, 2), bus);
    EXPECT_EQ(t0->si_OutputTarget, 2);
    EXPECT_EQ(Order(v), (std::vector<int32_t>{0, 1, 4, 2, 3, 5}));
    // Track 1 feeds the bus too; moving it below the bus would cut that.
    t1->si_BusFlags |= ROUTE_TO_BUS;
    t1->si_OutputTarget = 2;
    const int32_t undo = v->pi_UndoCount;
    for (int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer);
        bool asked = false;
        h.AnswerModalWith([&](HWND dlg) {
            asked = true;
            SendMessage(dlg, WM_COMMAND, answer, 0);
        });
        EXPECT_EQ(MoveTrack(v, 1, 3, 1), answer == IDOK ? 1 : 0);
        EXPECT_TRUE(asked);
        if (answer == IDCANCEL) {
            EXPECT_EQ(Order(v), (std::vector<int32_t>{0, 1, 4, 2, 3, 5}));
            EXPECT_EQ(t1->si_OutputTarget, 2);
            EXPECT_EQ(v->pi_UndoCount, undo);
        } else {
            EXPECT_EQ(Order(v), (std::vector<int32_t>{0, 4, 2, 1, 3, 5}));
            EXPECT_FALSE(t1->si_BusFlags & ROUTE_TO_BUS);
            EXPECT_EQ(t0->si_OutputTarget, 1);
            EXPECT_EQ(v->pi_UndoCount, undo + 1);
        }
    }
}

// ---- Trim handles -----------------------------------------------------------------------

struct TrimHandleTest : DragOpsTest {
    ProjektInfo* v = nullptr;
    int button_ = 0;
    void SetUp() override {
        DragOpsTest::SetUp();
        v = qortest::OpenFromFileMenu(h, qortest::BuildSongVip(dir, "0.4"));
        ASSERT_NE(v, nullptr);
        v->pi_CrossfadeOption = 0;
        Render(v);
        TrackDisplay* td = SectionDisplay(v, 0);
        ASSERT_NE(td, nullptr);
        td->td_VisibleStart = 0;
        td->td_VisibleEnd = td->td_Width * 500;
        ApplyDisplayView(v, 0, 0, 0);
        Render(v);
    }
    // The view holds a drag back until the pointer moved 30 pixels or the draw mode's
    // click delay passed: the press is held long enough before the step.
    void Drag(POINT from, POINT to) {
        Press(v, from);
        h.Advance(1000);
        Step(v, to);
        Release(v, to);
    }
    static POINT Centre(const plat::gfx::RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
};

// Object c lies on track 1 from 44100 to 88200 (source from 22050); 500 samples a pixel.
TEST_F(TrimHandleTest, TheStartAndEndHandlesTrimTheObjectInOneUndoStepEach) {
    PlayListEntry* c = HeadOf<PlayListEntry>(&TrackAt(v, 1)->si_ObjectList);
    ASSERT_NE(c, nullptr);
    c->ple_Flags |= PLE_SELECTED;
    TrackAt(v, 1)->si_TrackFlags |= TRK_FADE_HANDLES;
    Render(v);
    const TrackDisplay& d = TrackAt(v, 1)->si_Displays[0];
    struct Case {
        int kind;
        int32_t dx;
        int32_t start, end, sourceStart;
        const char* undo;
    };
    const Case cases[] = {
        {5, 20, 44100 + 10000, 88200, 22050 + 10000, "Move Object Start"},
        {6, -30, 44100 + 10000, 88200 - 15000, 22050 + 10000, "Move Object End"},
        {5, -10, 44100 + 5000, 88200 - 15000, 22050 + 5000, "Move Object Start"},
        {6, 10, 44100 + 5000, 88200 - 10000, 22050 + 5000, "Move Object End"},
    };
    int32_t undo = v->pi_UndoCount;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.kind);
        Render(v);
        const plat::gfx::RECT r = GetObjectHandleRect(c, k.kind, 0);
        ASSERT_GE(r.left, 0);
        // The handles sit on the track's bottom rows, at the object's edges.
        EXPECT_EQ(r.bottom, d.td_Top + d.td_Height);
        EXPECT_EQ(k.kind == 5 ? r.left - 1 : r.right, SampleToPixel(&d, k.kind == 5 ? c->ple_StartZeit : c->ple_EndZeit));
        const POINT p = Centre(r);
        Drag(p, {p.x + k.dx, p.y});
        EXPECT_EQ(c->ple_StartZeit, k.start);
        EXPECT_EQ(c->ple_EndZeit, k.end);
        EXPECT_EQ(c->ple_SourceStart, k.sourceStart);
        EXPECT_EQ(v->pi_UndoCount, ++undo);
        EXPECT_EQ(NewestUndoName(v), k.undo);
    }
    // Undo returns the object to the step before.
    Command(kUndo);
    PlayListEntry* back = HeadOf<PlayListEntry>(&TrackAt(v, 1)->si_ObjectList);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ple_StartZeit, 44100 + 5000);
    EXPECT_EQ(back->ple_EndZeit, 88200 - 15000);
}

TEST_F(TrimHandleTest, WithoutFadeHandlesOnTheTrackThereAreNoTrimHandles) {
    PlayListEntry* c = HeadOf<PlayListEntry>(&TrackAt(v, 1)->si_ObjectList);
    c->ple_Flags |= PLE_SELECTED;
    TrackAt(v, 1)->si_TrackFlags &= ~TRK_FADE_HANDLES;
    Render(v);
    EXPECT_LT(GetObjectHandleRect(c, 5, 0).left, 0);
    EXPECT_LT(GetObjectHandleRect(c, 6, 0).left, 0);
}

// ---- Drag information and linked curves ---------------------------------------------

struct DragInfoTest : TrimHandleTest {
    void TearDown() override {
        GetEditSettings().ObjectMode = OM_NORMAL;
        TrimHandleTest::TearDown();
    }
};

TEST_F(DragInfoTest, TheTextOfEachKindNamesItsValue) {
    PlayListEntry* c = HeadOf<PlayListEntry>(&TrackAt(v, 1)->si_ObjectList);
    ASSERT_NE(c, nullptr);
    ple_Volume(c) = 65535;
    c->ple_FadeIn = 4410;
    auto time = [&](int32_t samples) {
        char t[64] = {};
        FormatSmpte(v, samples, t, 0, 0, sizeof t);
        return std::string(t);
    };
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "V: 0.0 dB"},
        {1, "S: " + time(44100)},
        {2, "E: " + time(88200)},
        {3, "S: " + time(4410)},
        {5, "S: " + time(44100) + " E: " + time(88200)},
        {9, ""},
        {-1, ""},
    };
    for (const auto& k : cases) EXPECT_EQ(DragInfoText(v, c, k.first), k.second) << k.first;
    ple_Volume(c) = 32768;
    EXPECT_EQ(DragInfoText(v, c, 0), "V: -6.0 dB");
    ple_Volume(c) = 0;
    EXPECT_EQ(DragInfoText(v, c, 0), "V: -90.0 dB");
}

// A move step draws the start and end next to the object; the release repaints it away.
TEST_F(DragInfoTest, AMoveShowsTheObjectsTimesBesideItWhileDragging) {
    PlayListEntry* c = HeadOf<PlayListEntry>(&TrackAt(v, 1)->si_ObjectList);
    const TrackDisplay& d = TrackAt(v, 1)->si_Displays[0];
    const POINT p{SampleToPixel(&d, 66150), d.td_Top + d.td_Height * 9 / 10};
    Press(v, p);
    ASSERT_TRUE(GetObjectDragState().ds_Active);
    EXPECT_LT(LastDragInfoRect().left, 0);
    // A move waits for the draw mode's click delay.
    h.Advance(1000);
    Step(v, {p.x + 40, p.y});
    EXPECT_EQ(c->ple_StartZeit, 44100 + 20000);
    const plat::gfx::RECT r = LastDragInfoRect();
    ASSERT_GE(r.left, 0);
    EXPECT_EQ(r.left, SampleToPixel(&d, c->ple_StartZeit) + 2);
    EXPECT_EQ(r.top, d.td_Top + 1);
    // The box is on the window's pixels.
    const plat::gfx::Surface shot = h.Snapshot(View(v));
    EXPECT_EQ(shot.GetColor(r.left, r.bottom - 1) & 0xFFFFFF, 0xE1FFFFu);
    Release(v, {p.x + 40, p.y});
    EXPECT_LT(LastDragInfoRect().left, 0);
}

// In "Link one Track" the step moves of the Object menu carry the curve points after
// the object's start along, as a drag does: each point after the origin moves by the
// step width (entry 0 of the step table, 4410 samples), the ones before stay.
TEST_F(DragInfoTest, StepMovesCarryTheLinkedCurvePoints) {
    GetEditSettings().ObjectMode = OM_LINK_TRACK;
    SampleInfo* t0 = TrackAt(v, 0);
    t0->si_TrackFlags |= TF_VOLUMECURVE;
    SetCurvePoint(t0, 10000, 20000, 0, kCurveVolume, 1);
    SetCurvePoint(t0, 100000, 25000, 0, kCurveVolume, 1);
    SetCurvePoint(t0, 120000, 15000, 0, kCurveVolume, 1);
    Render(v);
    PlayListEntry* b = NextOf(HeadOf<PlayListEntry>(&t0->si_ObjectList));
    ASSERT_NE(b, nullptr);
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t0->si_ObjectList); o; o = NextOf(o)) o->ple_Flags &= ~PLE_SELECTED;
    b->ple_Flags |= PLE_SELECTED;
    const int32_t step = GetEditSettings().StepWidths[GetEditSettings().StepIndex];
    Command(33391);  // Object > Move / Edit Objects > Object Move Step 1 > Move Object Right
    EXPECT_EQ(b->ple_StartZeit, 88200 + step);
    std::vector<int32_t> after;
    for (RubberListEntry* q = HeadOf<RubberListEntry>(&t0->si_Curves[kCurveVolume].tc_Points); q; q = NextOf(q))
        after.push_back(q->rle_Position);
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(after.front(), 10000);
    EXPECT_EQ(after[after.size() - 2], 100000 + step);
    EXPECT_EQ(after.back(), 120000 + step);
}

// In "Link one Track" a move carries the volume curve after the origin along; the
// curve before it keeps its shape, and no point stays marked after the release.
TEST_F(DragInfoTest, ALinkedMoveCarriesTheCurvePointsAfterTheOrigin) {
    GetEditSettings().ObjectMode = OM_LINK_TRACK;
    SampleInfo* t0 = TrackAt(v, 0);
    t0->si_TrackFlags |= TF_VOLUMECURVE;
    SetCurvePoint(t0, 10000, 20000, 0, kCurveVolume, 1);
    SetCurvePoint(t0, 100000, 25000, 0, kCurveVolume, 1);
    SetCurvePoint(t0, 120000, 15000, 0, kCurveVolume, 1);
    const int32_t atOrigin = GetCurveValueAt(v, t0, 88201, kCurveVolume);
    Render(v);
    PlayListEntry* b = NextOf(HeadOf<PlayListEntry>(&t0->si_ObjectList));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->ple_StartZeit, 88200);
    const TrackDisplay& d = t0->si_Displays[0];
    const POINT p{SampleToPixel(&d, 110000), d.td_Top + d.td_Height * 9 / 10};
    const int32_t undo = v->pi_UndoCount;
    Drag(p, {p.x + 50, p.y});
    EXPECT_EQ(b->ple_StartZeit, 88200 + 25000);
    struct Pt {
        int32_t pos, value;
        bool operator==(const Pt&) const = default;
    };
    std::vector<Pt> got;
    bool marked = false;
    for (RubberListEntry* q = HeadOf<RubberListEntry>(&t0->si_Curves[kCurveVolume].tc_Points); q; q = NextOf(q)) {
        got.push_back({q->rle_Position, static_cast<int32_t>(std::lround(q->rle_Value))});
        marked |= (q->rle_Shape & RLE_MOVING) != 0;
    }
    const std::vector<Pt> want = {
        {10000, 20000}, {88200, atOrigin}, {88201 + 25000, atOrigin}, {100000 + 25000, 25000}, {120000 + 25000, 15000}};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].pos, want[i].pos) << i;
        EXPECT_NEAR(got[i].value, want[i].value, 1) << i;
    }
    EXPECT_FALSE(marked);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    EXPECT_EQ(NewestUndoName(v), "Move Objects");
}

// ---- Dropping a range dragged out of its window -------------------------------------

struct RangeDropTest : TrimHandleTest {
    void TearDown() override {
        ClearRangeDropTarget();
        TrimHandleTest::TearDown();
    }
    ProjektInfo* Wave(const std::string& name, int frames, int channels, int32_t left, int32_t right) {
        const std::string path = plat::os::ToWindowsPath(qortest::SineWav(dir, name, frames, channels, "500", "0.4"));
        ProjektInfo* w = OpenWaveProjectFile(path, 32, path.c_str(), 0);
        if (w) {
            w->pi_RangeInfo.ri_Left = left;
            w->pi_RangeInfo.ri_Right = right;
        }
        return w;
    }
    std::vector<PlayListEntry*> ObjectsOf(int32_t track) {
        std::vector<PlayListEntry*> out;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&TrackAt(v, track)->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) out.push_back(o);
        return out;
    }
};

TEST_F(RangeDropTest, ARangeDroppedOnATrackBecomesAnObjectThereInOneUndoStep) {
    ProjektInfo* m = Wave("m.wav", 30000, 1, 21000, 1000);  // a range dragged leftwards
    ASSERT_NE(m, nullptr);
    const TrackDisplay& d = TrackAt(v, 1)->si_Displays[0];
    const POINT p{SampleToPixel(&d, 200000), d.td_Top + d.td_Height / 2};
    const plat::gfx::Surface before = h.Snapshot(View(v));
    EXPECT_EQ(TrackRangeDropTarget(m, v, p.x, p.y), kCursorDropAllowed);
    EXPECT_EQ(GetCursor()->id, kCursorDropAllowed);
    const RangeDropTarget& t = GetRangeDropTarget();
    EXPECT_EQ(t.rd_Target, v);
    EXPECT_EQ(t.rd_Track, 1);
    const int32_t position = PixelToSample(&d, p.x);
    EXPECT_EQ(t.rd_Position, position);
    EXPECT_EQ(t.rd_End, position + 20000);
    EXPECT_EQ(t.rd_Tracks, 1);
    // The outline shows on the track, and goes again with the target.
    const plat::gfx::Surface outlined = h.Snapshot(View(v));
    EXPECT_NE(outlined.GetColor(p.x, d.td_Top), before.GetColor(p.x, d.td_Top));
    // Over no track the drop is refused; back on the track it is taken again.
    EXPECT_EQ(TrackRangeDropTarget(m, v, p.x, -40), kCursorDropRefused);
    EXPECT_EQ(GetCursor()->id, kCursorDropRefused);
    EXPECT_EQ(h.Snapshot(View(v)).GetColor(p.x, d.td_Top), before.GetColor(p.x, d.td_Top));
    EXPECT_EQ(TrackRangeDropTarget(m, v, p.x, p.y), kCursorDropAllowed);
    const size_t objects = ObjectsOf(1).size();
    const int32_t undo = v->pi_UndoCount;
    EXPECT_EQ(EndRangeDragOut(m, 0), 1);
    EXPECT_EQ(GetCursor()->id, IDC_ARROW);
    EXPECT_EQ(m->pi_RangeInfo.ri_Left, 1000);
    EXPECT_EQ(m->pi_RangeInfo.ri_Right, 21000);
    ASSERT_EQ(ObjectsOf(1).size(), objects + 1);
    PlayListEntry* dropped = nullptr;
    for (PlayListEntry* o : ObjectsOf(1))
        if (o->ple_Source == m) dropped = o;
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->ple_StartZeit, position);
    EXPECT_EQ(dropped->ple_EndZeit - dropped->ple_StartZeit, 20000);
    EXPECT_EQ(dropped->ple_SourceStart, 1000);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    // Wave projects take no drop.
    EXPECT_EQ(CanDropRangeOnTrack(m, m, 0), 0);
}

// The whole gesture with the mouse: a press inside the wave's range, the pointer leaves
// the wave's window upwards and goes over a track of the arrangement's window, the
// release drops the range there as an object.
TEST_F(RangeDropTest, ARangeDraggedOutOfItsWindowWithTheMouseLandsOnTheTrackUnderThePointer) {
    const std::string path = plat::os::ToWindowsPath(qortest::SineWav(dir, "out.wav", 30000, 1, "500", "0.4"));
    ProjektInfo* m = OpenFileByType(path, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(m, nullptr);
    if (!m->pi_Window) ShowProjektWindow(m, 1);
    h.Pump();
    ASSERT_NE(m->pi_View, nullptr);
    // The arrangement fills the frame; the wave's window lies over its lower part.
    RECT c{};
    GetClientRect(GetMainFrameClient(), &c);
    MoveWindow(static_cast<HWND>(v->pi_Window), 0, 0, c.right, c.bottom, true);
    MoveWindow(static_cast<HWND>(m->pi_Window), 0, c.bottom - 220, c.right, 220, true);
    h.Pump();
    Render(v);
    Render(m);
    SampleInfo* wt = TrackAt(m, 0);
    m->pi_RangeInfo.ri_Left = 1000;
    m->pi_RangeInfo.ri_Right = 21000;
    m->pi_RangeInfo.ri_Top = wt->si_MaxValue;
    m->pi_RangeInfo.ri_Bottom = wt->si_MinValue;
    const TrackDisplay& md = wt->si_Displays[0];
    const POINT inside{SampleToPixel(&md, 11000), md.td_Top + md.td_Height / 2};
    ASSERT_GT(inside.x, md.td_Left);
    // The target: track 1 of the arrangement, above the wave's window.
    const TrackDisplay& d = TrackAt(v, 1)->si_Displays[0];
    const POINT target{SampleToPixel(&d, 200000), d.td_Top + 10};
    const POINT screen = h.At(View(v), target.x, target.y);
    ASSERT_LT(screen.y, h.At(View(m), 0, 0).y);
    // The left button, then the right one (its popup stays closed after a drop).
    for (int button : {0, 1}) {
        SCOPED_TRACE(button);
        const size_t objects = ObjectsOf(1).size();
        const int32_t undo = v->pi_UndoCount;
        if (const uint32_t since = ClockNow() - lastRelease_; since < 600) h.Advance(600 - since);
        h.MouseDown(h.At(View(m), inside.x, inside.y), button);
        h.MouseMove(h.At(View(m), inside.x + 5, inside.y));
        h.MouseMove(h.At(View(m), inside.x, -5));
        h.MouseMove(screen);
        EXPECT_EQ(GetRangeDropTarget().rd_Target, v);
        EXPECT_EQ(GetRangeDropTarget().rd_Track, 1);
        EXPECT_EQ(GetCursor()->id, kCursorDropAllowed);
        const int32_t position = PixelToSample(&d, target.x);
        EXPECT_EQ(GetRangeDropTarget().rd_Position, position);
        h.MouseUp(screen, button);
        h.Pump();
        lastRelease_ = ClockNow();
        EXPECT_EQ(GetRangeDropTarget().rd_Target, nullptr);
        EXPECT_EQ(GetCursor()->id, IDC_ARROW);
        EXPECT_EQ(GetCapture(), nullptr);
        ASSERT_EQ(ObjectsOf(1).size(), objects + 1);
        PlayListEntry* dropped = nullptr;
        for (PlayListEntry* o : ObjectsOf(1))
            if (o->ple_Source == m && o->ple_StartZeit == position) dropped = o;
        ASSERT_NE(dropped, nullptr);
        EXPECT_EQ(dropped->ple_EndZeit - dropped->ple_StartZeit, 20000);
        EXPECT_EQ(dropped->ple_SourceStart, 1000);
        EXPECT_EQ(v->pi_UndoCount, undo + 1);
        // The wave's range stayed as it was.
        EXPECT_EQ(m->pi_RangeInfo.ri_Left, 1000);
        EXPECT_EQ(m->pi_RangeInfo.ri_Right, 21000);
        // The arrangement came to the front: the wave's window goes back on top of it.
        SetWindowPos(static_cast<HWND>(m->pi_Window), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        h.Pump();
    }
}

TEST_F(RangeDropTest, StereoMaterialOverAMonoTrackIsRefusedAndTheReleaseTellsWhy) {
    ProjektInfo* st = Wave("st.wav", 30000, 2, 0, 10000);
    ASSERT_NE(st, nullptr);
    const TrackDisplay& d = TrackAt(v, 1)->si_Displays[0];
    const POINT p{SampleToPixel(&d, 200000), d.td_Top + d.td_Height / 2};
    const size_t objects = ObjectsOf(1).size();
    EXPECT_EQ(CanDropRangeOnTrack(st, v, 1), 0);
    EXPECT_EQ(TrackRangeDropTarget(st, v, p.x, p.y), kCursorDropRefused);
    EXPECT_EQ(GetStatusText(GetMainFrame()->StatusBar(), 0), "Move impossible! Conflict between stereo and mono tracks!");
    EXPECT_EQ(EndRangeDragOut(st, 0), 0);
    EXPECT_EQ(ObjectsOf(1).size(), objects);
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(h.Modals().back().text.find("Can't include Stereo object in VIP with Mono tracks!"), std::string::npos);
    // A stereo track takes it.
    SampleInfo* t1 = TrackAt(v, 1);
    t1->si_Flags |= SF_STEREO;
    t1->si_Channels = 2;
    EXPECT_EQ(CanDropRangeOnTrack(st, v, 1), 1);
}

// ---- Drawing samples -------------------------------------------------------------------

struct WaveDrawingTest : DragOpsTest {
    ProjektInfo* w = nullptr;
    std::vector<int16_t> original;
    bool WaveWasDrawnSeparately = false;
    void TearDown() override {
        WaveMouseMode = 1;
        if (WaveWasDrawnSeparately) ResetDrawModeTable();
        DragOpsTest::TearDown();
    }
    // The interleaved 16-bit samples of a file as sox reads them.
    std::vector<int16_t> RawOf(const std::string& input) {
        const std::string raw = dir.File("ref.raw");
        qortest::Shell("sox '" + input + "' -t raw -e signed -b 16 '" + raw + "' 2>&1");
        const std::string bytes = qortest::ReadWholeFile(raw);
        std::vector<int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
    void OpenWave(int frames, int channels) {
        const std::string wav = qortest::SineWav(dir, "draw.wav", frames, channels, "440", "0.5");
        original = RawOf(wav);
        // The wave opens in its own window, as the program opens a file by its type.
        w = OpenFileByType(wav, 1, 0, nullptr, nullptr, 0);
        if (!w) return;
        if (!w->pi_Window) ShowProjektWindow(w, 1);
        h.Pump();
        const std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
        if (kids.empty() || !w->pi_View) {
            w = nullptr;
            return;
        }
        RECT c{};
        GetClientRect(GetMainFrameClient(), &c);
        MoveWindow(static_cast<HWND>(w->pi_Window), 0, 0, c.right, c.bottom, true);
        h.Pump();
        if (w->pi_Kind == 1) Render(w);
    }
    // A mono sine of `frames` in its window, the wave mouse in `mode`, section 0 at
    // `spp` samples a pixel from `start` on.
    void OpenMonoWave(int frames, int mode, int32_t spp, int32_t start) {
        OpenWave(frames, 1);
        ASSERT_TRUE(w && w->pi_Kind == 1);
        WaveMouseMode = mode;
        Show(spp, start);
    }
    // Undo brings back every sample as sox wrote it; the wave undo history goes.
    void ExpectUndoRestoresEverySample() {
        Command(kUndo);
        EXPECT_TRUE(Samples() == original);
        DeleteUndoHistory(w);
    }
    TrackDisplay* Display() { return &TrackAt(w, 0)->si_Displays[0]; }
    // Section 0 shows `spp` samples a pixel from `start` on.
    void Show(int32_t spp, int32_t start) {
        TrackDisplay* td = Display();
        td->td_VisibleStart = start;
        td->td_VisibleEnd = start + td->td_Width * spp;
        ApplyDisplayView(w, 0, 0, 0);
        Render(w);
    }
    std::vector<int16_t> Samples() {
        SampleInfo* si = TrackAt(w, 0);
        std::vector<int16_t> out(static_cast<size_t>(SampleDataBytes(si) / 2));
        if (!out.empty() && ReadSampleBytes(si, 0, out.data(), static_cast<int64_t>(out.size() * 2)) != 1) out.clear();
        return out;
    }
    // One stroke with the mouse: the press at a, a move to b, the release there.
    void Stroke(ProjektInfo* pi, POINT a, POINT b) {
        Press(pi, a);
        EXPECT_TRUE(WaveDrawingActive());
        Step(pi, b);
        Release(pi, b);
        EXPECT_FALSE(WaveDrawingActive());
    }
    POINT At(int32_t position, double fraction) {
        TrackDisplay* td = Display();
        return {SampleToPixel(td, position), td->td_Top + static_cast<int32_t>(td->td_Height * fraction)};
    }
};

// Draw Wave: the first press writes the pointer's value, each move the straight run
// of values up to the new position; every other sample keeps sox's value, and Undo
// brings the file's values back exactly.
TEST_F(WaveDrawingTest, DrawWaveWritesTheRunOfValuesAndUndoRestoresEverySample) {
    ASSERT_NO_FATAL_FAILURE(OpenMonoWave(20000, WAVE_MOUSE_DRAW, 4, 2000));
    ASSERT_EQ(Samples(), original);
    TrackDisplay* td = Display();
    const POINT points[] = {At(3000, 0.3), At(3200, 0.7), At(3100, 0.5), At(3400, 0.2)};
    std::vector<int16_t> expected = original;
    int32_t lastP = PixelToSample(td, points[0].x);
    double lastV = PixelToValue(td, points[0].y);
    expected[lastP] = static_cast<int16_t>(std::trunc(lastV));
    Press(w, points[0]);
    EXPECT_TRUE(WaveDrawingActive());
    for (size_t i = 1; i < std::size(points); ++i) {
        const int32_t p = PixelToSample(td, points[i].x);
        const double v = PixelToValue(td, points[i].y);
        const int32_t step = p > lastP ? 1 : -1;
        for (int32_t k = lastP + step; k != p + step; k += step)
            expected[k] = static_cast<int16_t>(std::trunc(lastV + (v - lastV) * (double(k - lastP) / (p - lastP))));
        Step(w, points[i]);
        lastP = p, lastV = v;
    }
    Release(w, points[3]);
    EXPECT_FALSE(WaveDrawingActive());
    const std::vector<int16_t> drawn = Samples();
    ASSERT_EQ(drawn.size(), original.size());
    EXPECT_TRUE(drawn == expected);
    // The drawing reached values far from the sine's: it changed something visible.
    EXPECT_NE(drawn[3000], original[3000]);
    ExpectUndoRestoresEverySample();
}

// Draw Volume scales the samples between two pointer positions by the pointer's
// height: the bottom of the display silences, the middle keeps, the top doubles
// (clamped to the 16-bit range).
TEST_F(WaveDrawingTest, DrawVolumeScalesTheSamplesByThePointersHeight) {
    ASSERT_NO_FATAL_FAILURE(OpenMonoWave(20000, WAVE_MOUSE_VOLUME, 4, 0));
    TrackDisplay* td = Display();
    const POINT a = At(1000, 0.25), b = At(1400, 0.25);
    const double v = PixelToValue(td, a.y);
    const double factor = (v - td->td_BottomValue) * 2 / (double(td->td_TopValue) - td->td_BottomValue);
    Stroke(w, a, b);
    const int32_t pa = PixelToSample(td, a.x), pb = PixelToSample(td, b.x);
    const std::vector<int16_t> got = Samples();
    ASSERT_EQ(got.size(), original.size());
    for (int32_t k = 0; k < 20000; ++k) {
        const int32_t want = k >= pa && k < pb ? static_cast<int32_t>(std::clamp(std::trunc(original[k] * factor), -32768.0, 32767.0))
                                               : original[k];
        ASSERT_EQ(got[k], want) << "at " << k;
    }
    ExpectUndoRestoresEverySample();
}

// At more than 8 samples a pixel the first press only zooms in to 8, keeping the
// sample under the pointer at its pixel; nothing is drawn and no undo entry made.
TEST_F(WaveDrawingTest, AtNineSamplesAPixelThePressOnlyZoomsIn) {
    ASSERT_NO_FATAL_FAILURE(OpenMonoWave(40000, WAVE_MOUSE_DRAW, 9, 1000));
    TrackDisplay* td = Display();
    const POINT p = At(5000, 0.2);
    const int32_t under = PixelToSample(td, p.x);
    const int32_t undo = w->pi_UndoCount;
    Press(w, p);
    EXPECT_FALSE(WaveDrawingActive());
    Release(w, p);
    EXPECT_EQ(td->td_VisibleEnd - td->td_VisibleStart, td->td_Width * 8);
    EXPECT_EQ(PixelToSample(td, p.x), under);
    EXPECT_EQ(w->pi_UndoCount, undo);
    EXPECT_TRUE(Samples() == original);
}

// Without undo for wave projects the release asks whether to keep the drawing;
// "Undo" writes the saved values back.
TEST_F(WaveDrawingTest, WithoutWaveUndoTheReleaseAsksAndUndoPutsTheValuesBack) {
    ASSERT_NO_FATAL_FAILURE(OpenMonoWave(20000, WAVE_MOUSE_DRAW, 4, 0));
    const int32_t flags = GetEngineSettings().UndoFlags;
    GetEngineSettings().UndoFlags &= ~0x2;
    for (int keep : {0, 1}) {
        SCOPED_TRACE(keep);
        const std::vector<int16_t> before = Samples();
        const POINT a = At(500, 0.1), b = At(900, 0.9);
        Press(w, a);
        Step(w, b);
        EXPECT_TRUE(WaveDrawingActive());
        bool asked = false;
        h.AnswerModalWith([&](HWND dlg) {
            asked = true;
            SendMessage(dlg, WM_COMMAND, keep ? IDOK : IDCANCEL, 0);
        });
        Release(w, b);
        EXPECT_FALSE(WaveDrawingActive());
        EXPECT_TRUE(asked);
        if (keep) EXPECT_NE(Samples(), before);
        else EXPECT_TRUE(Samples() == before);
    }
    GetEngineSettings().UndoFlags = flags;
}

// A two-channel wave shown as two halves: a stroke in the upper half draws into the
// first channel only, with the value of that half's rows.
TEST_F(WaveDrawingTest, InSeparateStereoTheHalfUnderThePointerChoosesTheChannel) {
    OpenWave(20000, 2);
    ASSERT_TRUE(w && w->pi_Kind == 1);
    ASSERT_EQ(TrackAt(w, 0)->si_Channels, 2);
    DrawModeTable()[DrawModeSlotOf(w)].flags1 |= DW_SEPARATE_STEREO;
    WaveWasDrawnSeparately = true;
    WaveMouseMode = WAVE_MOUSE_DRAW;
    Show(4, 0);
    TrackDisplay* td = Display();
    TrackDisplay upper = *td;
    upper.td_Height = td->td_Height / 2;
    const POINT a{SampleToPixel(td, 2000), td->td_Top + upper.td_Height / 4};
    const POINT b{SampleToPixel(td, 2400), td->td_Top + upper.td_Height / 4};
    const int16_t value = static_cast<int16_t>(std::trunc(PixelToValue(&upper, a.y)));
    Stroke(w, a, b);
    const std::vector<int16_t> got = Samples();
    ASSERT_EQ(got.size(), original.size());
    const int32_t pa = PixelToSample(td, a.x), pb = PixelToSample(td, b.x);
    for (int32_t k = 0; k < 20000; ++k) {
        const bool drawn = k >= pa && k <= pb;
        ASSERT_EQ(got[2 * k], drawn ? value : original[2 * k]) << "left at " << k;
        ASSERT_EQ(got[2 * k + 1], original[2 * k + 1]) << "right at " << k;
    }
    ExpectUndoRestoresEverySample();
}

// In a view that shows one wave project the stroke goes into the object's source
// samples, at the source positions of the arrangement positions, in one undo step.
TEST_F(WaveDrawingTest, InAOneWaveViewTheStrokeDrawsIntoTheObjectsSource) {
    const std::string wav = qortest::SineWav(dir, "vw.wav", 30000, 1, "440", "0.5");
    original = RawOf(wav);
    ProjektInfo* wave = OpenFileByType(wav, 1, 0, nullptr, nullptr, 0);
    ASSERT_NE(wave, nullptr);
    ProjektInfo* view = CreateVirtualProjektFromWave(wave, nullptr, 1);
    ASSERT_NE(view, nullptr);
    if (!view->pi_Window) ShowProjektWindow(view, 1);
    h.Pump();
    ASSERT_TRUE(view->pi_View && IsWaveView(view));
    RECT c{};
    GetClientRect(GetMainFrameClient(), &c);
    MoveWindow(static_cast<HWND>(view->pi_Window), 0, 0, c.right, c.bottom, true);
    Render(view);
    TrackDisplay* td = &TrackAt(view, 0)->si_Displays[0];
    td->td_VisibleStart = 10000;
    td->td_VisibleEnd = 10000 + td->td_Width * 2;
    ApplyDisplayView(view, 0, 0, 0);
    Render(view);
    WaveMouseMode = WAVE_MOUSE_DRAW;
    const POINT a{SampleToPixel(td, 10400), td->td_Top + td->td_Height / 5};
    const POINT b{SampleToPixel(td, 10600), td->td_Top + td->td_Height / 5};
    const int16_t value = static_cast<int16_t>(std::trunc(PixelToValue(td, a.y)));
    const int32_t undo = view->pi_UndoCount;
    Stroke(view, a, b);
    const int32_t pa = PixelToSample(td, a.x), pb = PixelToSample(td, b.x);
    SampleInfo* si = TrackAt(wave, 0);
    std::vector<int16_t> got(static_cast<size_t>(SampleDataBytes(si) / 2));
    ASSERT_EQ(ReadSampleBytes(si, 0, got.data(), static_cast<int64_t>(got.size() * 2)), 1);
    ASSERT_EQ(got.size(), original.size());
    // The view's single object maps arrangement positions to the same source positions.
    for (int32_t k = 0; k < 30000; ++k) ASSERT_EQ(got[k], k >= pa && k <= pb ? value : original[k]) << k;
    EXPECT_EQ(view->pi_UndoCount, undo + 1);
    EXPECT_EQ(NewestUndoName(view), "Draw rubberbands");
}

// Held beside the display, the pointer scrolls the window: the drawing stops there,
// and what it drew stays.
TEST_F(WaveDrawingTest, ScrollingWhileDrawingEndsTheStroke) {
    ASSERT_NO_FATAL_FAILURE(OpenMonoWave(20000, WAVE_MOUSE_DRAW, 4, 2000));
    TrackDisplay* td = Display();
    const int32_t start = td->td_VisibleStart;
    const POINT a = At(3000, 0.2);
    Press(w, a);
    ASSERT_TRUE(WaveDrawingActive());
    const POINT beside{td->td_Left + td->td_Width + 20, a.y};
    Step(w, beside);
    h.Advance(100);
    EXPECT_GT(td->td_VisibleStart, start);
    EXPECT_FALSE(WaveDrawingActive());
    Release(w, beside);
    EXPECT_NE(Samples()[3000], original[3000]);
    ExpectUndoRestoresEverySample();
}

// The Options menu's "Wave (HDP/RAP) Mouse Mode" entries switch what a stroke in the
// wave window does: Draw Waveform and Draw Volume change the samples the stroke
// crosses, Range marks a range and leaves every sample as sox wrote it.
TEST_F(WaveDrawingTest, TheWaveMouseModeEntriesSwitchTheWindowsStroke) {
    ASSERT_NO_FATAL_FAILURE(OpenMonoWave(20000, 1, 4, 0));
    struct Case {
        unsigned id;
        bool draws;
    };
    for (const Case c : {Case{33135, true}, Case{33138, false}, Case{33136, true}, Case{33138, false}}) {
        SCOPED_TRACE(c.id);
        Command(c.id);
        const std::vector<int16_t> before = Samples();
        const POINT a = At(1000, 0.1), b = At(1400, 0.1);
        Press(w, a);
        EXPECT_EQ(WaveDrawingActive(), c.draws);
        Step(w, b);
        Release(w, b);
        const std::vector<int16_t> after = Samples();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after != before, c.draws);
    }
}

TEST_F(WaveDrawingTest, AReadOnlyWaveProjectIsNotDrawnInto) {
    ASSERT_NO_FATAL_FAILURE(OpenMonoWave(20000, WAVE_MOUSE_DRAW, 4, 0));
    w->pi_Flags |= PF_READONLY;
    const POINT a = At(1000, 0.2);
    Press(w, a);
    EXPECT_FALSE(WaveDrawingActive());
    Step(w, {a.x + 30, a.y});
    EXPECT_FALSE(WaveDrawingActive());
    Release(w, {a.x + 30, a.y});
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(h.Modals().back().text.find("This project is read-only!"), std::string::npos);
    w->pi_Flags &= ~PF_READONLY;
    EXPECT_TRUE(Samples() == original);
}

// A stroke and an append make their undo entry after they start changing the wave,
// and the entry needs the list lock: without it neither starts (answers 0), the
// samples, length and undo history stay as they were, and the refusal is logged with
// the lock and its holder and shown once; with the lock free each does its work and
// makes its undo step.
TEST_F(WaveDrawingTest, AStrokeOrAnAppendWithoutTheListLockChangesNothingAndSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(OpenMonoWave(20000, WAVE_MOUSE_DRAW, 4, 2000));
    ProjektInfo* other = OpenFileByType(qortest::SineWav(dir, "more.wav", 3000, 1, "660", "0.5"), 1, 0, nullptr,
                                        nullptr, 0);
    ASSERT_NE(other, nullptr);
    AppHooks& app = GetAppHooks();
    const auto savedTwoChoice = app.runTwoChoice;
    app.runTwoChoice = [](const std::string&, const std::string&, const std::string&, uint32_t, int*) { return 1; };
    struct Case {
        const char* name;
        std::function<int()> run;
        int32_t grows;  // frames the wave gains
    };
    const Case cases[] = {
        {"start a stroke",
         [this] {
             const POINT a = At(3000, 0.1);
             return BeginWaveDrawing(w, a.x, a.y);
         },
         0},
        {"append a wave project", [this, other] { return AppendProject(w, other); }, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> samples = Samples();
        const int32_t length = w->pi_Length, steps = w->pi_WaveUndoCount;
        const int32_t deadBefore = GetEngineLockState(kListAccess).DeadLocks;
        EXPECT_EQ(qortest::RefusedOnce(c.run), 0);
        EXPECT_FALSE(WaveDrawingActive());
        EXPECT_TRUE(Samples() == samples);
        EXPECT_EQ(w->pi_Length, length);
        EXPECT_EQ(w->pi_WaveUndoCount, steps);
        EXPECT_EQ(c.run(), 1);
        if (WaveDrawingActive()) EndWaveDrawing(w);
        EXPECT_EQ(w->pi_Length, length + c.grows);
        EXPECT_EQ(w->pi_WaveUndoCount, steps + 1);
        EXPECT_FALSE(Samples() == samples);
        EXPECT_EQ(GetEngineLockState(kListAccess).DeadLocks, deadBefore + 1);
    }
    app.runTwoChoice = savedTwoChoice;
}

TEST(ObjectSampleOffsetTest, PositionsInsideTheObjectMapToItsSource) {
    PlayListEntry o{};
    o.ple_StartZeit = 1000;
    o.ple_EndZeit = 2000;
    o.ple_SourceStart = 300;
    const std::array<std::array<int32_t, 2>, 5> cases = {{{999, -1}, {1000, 300}, {1500, 800}, {1999, 1299}, {2000, -1}}};
    for (const auto& c : cases) EXPECT_EQ(ObjectSampleOffset(&o, c[0]), c[1]) << c[0];
}

}  // namespace
