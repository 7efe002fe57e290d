// The drag operations of the arrangement through the program, headless, on project
// files opened from the File menu: track moves with the mouse (saved file read back),
// the start and end trim handles of objects, and drawing samples into a wave
// project with its undo. The gestures get client points of the project window.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "OpenFromFileMenu.h"
#include "SongVipFixture.h"
#include "TestSupport.h"
#include "app/AppShell.h"
#include "app/MainFrame.h"
#include "edit/DisplaySections.h"
#include "engine/Lists.h"
#include "engine/Pools.h"
#include "engine/Projekt.h"
#include "engine/TrackDisplay.h"
#include "platform/os/Path.h"
#include "platform/win/Frame.h"
#include "platform/win/Harness.h"
#include "storage/LoadSave.h"
#include "view/ObjectDraw.h"
#include "view/ObjectMouse.h"
#include "view/Qor4View.h"
#include "view/StorageBridge.h"
#include "view/TrackMove.h"
#include "view/ViewState.h"

using namespace plat::win;

namespace {

constexpr unsigned kSave = 57603, kUndo = 32968;

struct DragOpsTest : ::testing::Test {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    Harness h;
    AppOptions options;

    void SetUp() override {
        setenv("TMPDIR", dir.Path().c_str(), 1);
        options.display = "headless";
        options.settingsFile = dir.File("Qor8_E.ini");
        ASSERT_TRUE(InitInstance(options));
    }
    void TearDown() override {
        ExitInstance();
        setenv("TMPDIR", "/tmp", 1);
    }
    void Command(unsigned id) {
        SendMessage(GetMainFrame()->Handle(), WM_COMMAND, id, 0);
        h.Pump();
    }
    HWND View(ProjektInfo* pi) const { return static_cast<CQor4View*>(pi->pi_View)->Handle(); }
    void Render(ProjektInfo* pi) {
        UpdateProjectWindow(pi, 0);
        h.Pump();
        h.Snapshot(View(pi));
    }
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
};

TEST_F(TrackMoveTest, AMovedTrackLandsAtTheTargetAndTheCurrentTrackStaysTheSameTrack) {
    ProjektInfo* v = qortest::OpenFromFileMenu(h, BuildTracksVip());
    ASSERT_NE(v, nullptr);
    Render(v);
    ASSERT_EQ(Order(v), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    struct Case {
        int32_t from, to, move, current;
    };
    // Indices count from 0: the first row moves track 2 onto track 5.
    const Case cases[] = {
        {1, 4, 1, 2},  // the current track lies between the two: it keeps its track
        {1, 4, 1, 1},  // the moved track is current
        {4, 1, 1, 1},  // upwards, the target is current
        {0, 5, 1, 3},  // to the last place
        {1, 4, 0, 4},  // exchange, the second is current
        {3, 2, 0, 0},  // exchange given in reverse order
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
            // The gesture: the press on the head, a move over the target, the release.
            BeginTrackMove(v, c.from);
            EXPECT_EQ(GetMovedTrack(v), c.from);
            EXPECT_EQ(GetTrackMoveTarget(v), -1);
            const POINT p = RowOf(v, c.to);
            EXPECT_EQ(DragTrackMove(v, p.x, p.y), 1);
            EXPECT_EQ(GetTrackMoveTarget(v), c.to);
            EXPECT_EQ(EndTrackMove(v, p.x, p.y), 1);
            EXPECT_EQ(GetMovedTrack(v), -1);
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
    BeginTrackMove(v, 2);
    const POINT same = RowOf(v, 2);
    DragTrackMove(v, same.x, same.y);
    EndTrackMove(v, same.x, same.y);
    EXPECT_EQ(Order(v), before);
    EXPECT_EQ(v->pi_UndoCount, undoSteps);

    // Undo brings the order of the step before back.
    const std::vector<int32_t> last = model;
    Command(kUndo);
    EXPECT_NE(Order(v), last);

    // Redo the state by a move again, save, close and read the file back.
    BeginTrackMove(v, 1);
    const POINT p = RowOf(v, 4);
    DragTrackMove(v, p.x, p.y);
    EndTrackMove(v, p.x, p.y);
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
    BeginTrackMove(v, 0);
    EXPECT_EQ(EndTrackMove(v, 5, -50), 1);
    EXPECT_EQ(GetMovedTrack(v), -1);
    EXPECT_EQ(Order(v), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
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
    void Drag(POINT from, POINT to) {
        h.MouseDown(h.At(View(v), from.x, from.y), 0);
        BeginObjectDrag(v, from.x, from.y, MOUSE_LEFT);
        DragObjects(v, to.x, to.y, MOUSE_LEFT, 1, 1);
        h.MouseUp(h.At(View(v), to.x, to.y), 0);
        EndObjectDrag(v, to.x, to.y, MOUSE_LEFT);
        h.Pump();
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

}  // namespace
