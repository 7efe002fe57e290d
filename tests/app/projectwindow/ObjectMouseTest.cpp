// Mouse editing in the arrangement through the program, headless, on the
// project-window fixture opened from the File menu: object drags (moves, snapping,
// Shift, Ctrl copies, locks, stereo objects over mono tracks, growing the project,
// volume), the rubber band, zoom clicks and rectangles, curve drawing and the
// double click. The mouse button is held through the window system while the
// view's entry points get the client points.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/SongWindowFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "edit/markers/DisplaySections.h"
#include "edit/steps/ObjectDrag.h"
#include "edit/objects/ObjectModes.h"
#include "edit/objects/ObjectGeometry.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "view/draw/ObjectDraw.h"
#include "view/mouse/ObjectMouse.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/mouse/RubberBand.h"
#include "view/arrangement/StorageBridge.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;
namespace pg = plat::gfx;

namespace {

// The tests send mouse input to the arrangement view and then read the object lists, flags, undo
// steps and pixels. SetUp opens the song at 500 samples per pixel, so a drag of n pixels is
// expected to move an object by n * 500 samples. Client points come from At or from handle
// rectangles and hold only for the current zoom and layout, so they are computed after the view is
// set. Press, Step and Release go through the harness, while a few tests call the view's entry
// points directly. TearDown puts back the settings that single tests change.
struct ObjectMouseTest : SongWindowFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        h.Advance(1100);  // the splash window closes
        ASSERT_NO_FATAL_FAILURE(OpenSong());
        v->pi_CrossfadeOption = 0;
        // Drags start at once: no click delay holds them back.
        DrawModeTable()[DrawModeSlotOf(v)].clickDelayMs = 0;
        SetSamplesPerPixel(500);
    }
    void TearDown() override {
        // These settings are reached through free functions, not through the fixture, so a value
        // left by one test would carry over into the next.
        GetEngineSettings().MouseMode = 6;
        GetEngineSettings().MouseModeOld = 0;
        GetEditSettings().LockFlags = 0;
        MoveZoneSetting() = 0;
        GetEditSettings().ObjectMode = OM_NORMAL;
        ResetDrawModeTable();
        GetObjectMouseHooks().openObjectEditor = nullptr;
        SongWindowFixture::TearDown();
    }
    pg::Surface Render() {
        // Updating and then pumping lets pending paint work finish, so the snapshot shows the
        // current state of the project.
        UpdateProjectWindow(v, 0);
        h.Pump();
        return h.Snapshot(View());
    }
    // Section 0 shows `spp` samples per pixel from `start` on.
    void SetSamplesPerPixel(int32_t spp, int32_t start = 0) {
        // The first render lays the window out, because the visible span below is derived from
        // td_Width. The width must exceed 600 pixels since tests use positions up to 300000, which
        // is pixel 600 at 500 samples per pixel.
        Render();
        TrackDisplay* td = SectionDisplay(v, 0);
        ASSERT_NE(td, nullptr);
        ASSERT_GT(td->td_Width, 600);
        td->td_VisibleStart = start;
        // The span is a whole number of samples for each pixel: a width of 800 at 500 samples per
        // pixel from 0 shows 0 to 400000.
        td->td_VisibleEnd = start + td->td_Width * spp;
        // At reads the displays of the tracks, so the changed view has to be applied before points
        // are taken from them.
        ApplyDisplayView(v, 0, 0, 0);
        Render();
    }
    TrackDisplay* Display(int32_t track) { return &TrackAt(v, track)->si_Displays[0]; }
    // The client point of a position on a track, `fraction` of the track's height down.
    POINT At(int32_t track, int32_t position, double fraction) {
        // The fraction is cut to whole pixels: with a height of 100, 0.9 gives the row 90 pixels
        // below td_Top.
        TrackDisplay* td = Display(track);
        return {SampleToPixel(td, position), td->td_Top + static_cast<int32_t>(td->td_Height * fraction)};
    }
    int32_t ObjectCount() {
        int32_t n = 0;
        // All tracks are counted, so a copy shows up as one more object wherever it lands, and a
        // move between tracks leaves the number unchanged.
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) n += o->ple_Kind == PLE_OBJECT;
        return n;
    }
    std::string NewestUndoName() {
        // The newest step is at the head of the list. Its name is cut at the first tab; without a
        // tab, find returns npos and substr keeps the whole name. An empty list gives an empty
        // string.
        ProjektInfo* u = HeadOf<ProjektInfo>(&v->pi_UndoList);
        if (!u) return {};
        const std::string n = u->pi_UndoName;
        return n.substr(0, n.find('\t'));
    }
    // A press, mouse steps and the release through the window system, as the user
    // gives them: the view hands them to the arrangement's mouse entry points. The
    // modifier keys of `keys` are held around each action.
    static uint32_t Mods(uint32_t keys) {
        // Only Shift and Ctrl are passed on. MOUSE_LEFT and MOUSE_RIGHT in `keys` have no effect
        // here; the physical button is chosen by the `button` argument of Press.
        return ((keys & MOUSE_SHIFT) ? Harness::kShift : 0u) | ((keys & MOUSE_CTRL) ? Harness::kCtrl : 0u);
    }
    void Press(POINT p, uint32_t keys = MOUSE_LEFT, int button = 0) {
        // Release must lift the same physical button, so it is remembered here.
        button_ = button;
        // Never a double click with the previous press.
        if (const uint32_t since = ClockNow() - lastRelease_; since < 600) h.Advance(600 - since);
        h.MouseDown(h.At(View(), p.x, p.y), button, Mods(keys));
        // The drag state is read right after the press, before a step can change it, so tests can
        // tell whether the press itself began an object drag.
        press = GetObjectDragState().ds_Active;
    }
    void Step(POINT p, uint32_t keys = MOUSE_LEFT) { h.MouseMove(h.At(View(), p.x, p.y), Mods(keys)); }
    // Button 1 is the logical right one with normal buttons, button 0 with swapped ones; the
    // condition below is true in just these two cases. The answer is queued before MouseUp because
    // the popup opens while that is handled.
    void Release(POINT p, uint32_t keys = MOUSE_LEFT) {
        // The view opens its context popup when the logical right button comes up
        // over an object: close it, the drag under test is not the popup's.
        if ((button_ == 1) != (GetSystemMetrics(SM_SWAPBUTTON) != 0)) h.AnswerModalWith([](HWND) { EndMenu(); });
        h.MouseUp(h.At(View(), p.x, p.y), button_, Mods(keys));
        h.Pump();
        // Taken after the pump, so time spent handling the release does not count towards the gap
        // before the next press.
        lastRelease_ = ClockNow();
    }
    // The button is physical button 0 whatever `keys` says. With equal points this is a click that
    // still includes one mouse step.
    void Drag(POINT from, POINT to, uint32_t keys = MOUSE_LEFT) {
        Press(from, keys);
        Step(to, keys);
        Release(to, keys);
    }
    static POINT Plus(POINT p, int32_t dx, int32_t dy = 0) { return {p.x + dx, p.y + dy}; }
    // ds_Active as it was after the latest Press; 0 means that no object drag began.
    int press = 0;
    int button_ = 0;
    // Clock value of the latest release. If it is 5000 and the clock shows 5200, Press advances
    // 400 first to reach the 600 it requires.
    uint32_t lastRelease_ = 0;
};

// Object c lies on track 1 from 44100 to 88200; a (0..88200) and b (88200..132300) on track 0.

TEST_F(ObjectMouseTest, BodyDragMovesByPixelsTimesSamplesPerPixelInOneUndoStep) {
    PlayListEntry* c = Object(1, 0);
    const int32_t undo = v->pi_UndoCount;
    const POINT p = At(1, 66150, 0.9);
    Press(p);
    EXPECT_GT(press, 0);
    EXPECT_TRUE(c->ple_Flags & PLE_SELECTED);
    Step(Plus(p, 20));
    // Movement is measured from the press point and not summed over the steps: 20 and then 50
    // pixels give 50, not 70.
    Step(Plus(p, 50));
    Release(Plus(p, 50));
    // 50 pixels are 25000 samples, so c now runs from 69100 to 113200.
    EXPECT_EQ(c->ple_StartZeit, 44100 + 50 * 500);
    EXPECT_EQ(c->ple_EndZeit, 88200 + 50 * 500);
    // The move keeps the same list entry instead of replacing it with a new one.
    EXPECT_EQ(Object(1, 0), c);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    EXPECT_EQ(NewestUndoName(), "Move Objects");
    // A press and release without movement changes nothing and makes no undo step.
    Drag(At(1, 80000, 0.9), At(1, 80000, 0.9));
    // 80000 lies inside the moved c, so the click did hit the object and still left it in place.
    EXPECT_EQ(c->ple_StartZeit, 44100 + 25000);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
}

TEST_F(ObjectMouseTest, TheDragFollowsTheLogicalLeftButtonOfSwappedButtons) {
    // The swap is a setting of the window system, so the test turns it back itself at the end. The
    // checks in between are EXPECTs, which do not leave the test early when they fail.
    SwapMouseButton(true);
    PlayListEntry* c = Object(1, 0);
    const POINT p = At(1, 66150, 0.9);
    // The physical right button is the logical left one: the drag moves.
    Press(p, MOUSE_LEFT, 1);
    Step(Plus(p, 10));
    Release(Plus(p, 10));
    EXPECT_EQ(c->ple_StartZeit, 44100 + 10 * 500);
    // With the physical left button held the steps find the drag button up.
    const POINT q = At(1, 80000, 0.9);
    // Under the swap this button counts as the logical right one, so Release also has to close the
    // context popup.
    Press(q, MOUSE_LEFT, 0);
    Step(Plus(q, 10));
    Release(Plus(q, 10));
    // The start is still 49100 from the first drag; the second added nothing.
    EXPECT_EQ(c->ple_StartZeit, 44100 + 10 * 500);
    SwapMouseButton(false);
}

TEST_F(ObjectMouseTest, FadeInHandleDragLengthensTheFade) {
    PlayListEntry* c = Object(1, 0);
    c->ple_Flags |= PLE_SELECTED;
    // The handles have to be switched on for the track and rendered before their rectangles are
    // asked for.
    TrackAt(v, 1)->si_TrackFlags |= TRK_FADE_HANDLES;
    Render();
    const pg::RECT r = GetObjectHandleRect(c, 1, 0);
    // The press goes to the middle of this rectangle, so the test stops if it has no usable
    // position in the view.
    ASSERT_GE(r.left, 0);
    const int32_t before = c->ple_FadeIn;
    const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    Drag(p, Plus(p, 20));
    // 20 pixels lengthen the fade by 10000 samples while the object's start stays where it is.
    EXPECT_EQ(c->ple_FadeIn, before + 20 * 500);
    EXPECT_EQ(c->ple_StartZeit, 44100);
    EXPECT_EQ(NewestUndoName(), "Change Object FadeIn");
    // Shift moves the edge a tenth as fast.
    const pg::RECT r2 = GetObjectHandleRect(c, 1, 0);
    // The first drag moved the handle, so its rectangle is fetched again instead of reusing p.
    const POINT q{(r2.left + r2.right) / 2, (r2.top + r2.bottom) / 2};
    Drag(q, Plus(q, 20), MOUSE_LEFT | MOUSE_SHIFT);
    // With Shift, 20 pixels count as 2, which adds 1000 samples to the 10000 from before.
    EXPECT_EQ(c->ple_FadeIn, before + 20 * 500 + 2 * 500);
}

TEST_F(ObjectMouseTest, TheMoveZoneCommandsChooseWhichPartOfTheBodyMoves) {
    PlayListEntry* c = Object(1, 0);
    auto command = [&](unsigned id) {
        // SendMessage returns after the command was handled; the pump then runs whatever the
        // command posted.
        SendMessage(GetMainFrame()->Handle(), WM_COMMAND, id, 0);
        h.Pump();
    };
    command(33349);  // nothing moves
    EXPECT_EQ(MoveZoneSetting(), 3);
    const POINT p = At(1, 66150, 0.9);
    Drag(p, Plus(p, 10));
    // The press is on the body of c, where a drag would normally move it by 5000 samples.
    EXPECT_EQ(c->ple_StartZeit, 44100);
    command(33348);  // the lowest 8 pixels of the track
    EXPECT_EQ(MoveZoneSetting(), 1);
    // Half the track's height is above the 8 pixel zone, so this drag must not move c.
    const POINT middle = At(1, 66150, 0.5);
    Drag(middle, Plus(middle, 10));
    EXPECT_EQ(c->ple_StartZeit, 44100);
    // 3 pixels above the lower edge is inside the zone. p.x can be reused because the two earlier
    // drags left c in place.
    const POINT low{p.x, Display(1)->td_Top + Display(1)->td_Height - 3};
    Drag(low, Plus(low, 10));
    EXPECT_EQ(c->ple_StartZeit, 44100 + 10 * 500);
    command(33346);
    EXPECT_EQ(MoveZoneSetting(), 0);
}

TEST_F(ObjectMouseTest, AHandleOfALaterObjectWinsOverTheBodyOfAnEarlierOne) {
    SampleInfo* t0 = TrackAt(v, 0);
    t0->si_TrackFlags |= TRK_FADE_HANDLES;
    PlayListEntry* a = Object(0, 0);
    PlayListEntry* b = Object(0, 1);
    // Both end fields are set together. The two objects now overlap from 88200 to 110000, which
    // puts b's fade handle on top of a's body.
    a->ple_EndZeit = a->ple_EndZeit2 = 110000;  // a's body reaches over b's start
    Render();
    const pg::RECT r = GetObjectHandleRect(b, 1, 0);
    ASSERT_GE(r.left, 0);
    // Makes sure the right edge of the handle is still over a; otherwise the press would not test
    // which of the two wins.
    ASSERT_LT(PixelToSample(Display(0), r.right), 110000);
    const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    const int32_t fadeIn = b->ple_FadeIn;
    Drag(p, Plus(p, 10));
    EXPECT_EQ(b->ple_FadeIn, fadeIn + 10 * 500);
    // The body of a was under the mouse too, so its unchanged start and end show that the drag
    // went to the handle alone.
    EXPECT_EQ(a->ple_StartZeit, 0);
    EXPECT_EQ(a->ple_EndZeit, 110000);
    EXPECT_EQ(b->ple_StartZeit, 88200);
}

TEST_F(ObjectMouseTest, ClassicModeDragsWithTheRightButtonAndCtrlCopiesAtThePress) {
    GetEngineSettings().MouseModeOld = 1;
    GetEngineSettings().MouseMode = 0;
    PlayListEntry* c = Object(1, 0);
    const POINT p = At(1, 66150, 0.9);
    Press(p, MOUSE_RIGHT | MOUSE_CTRL, 1);
    // The copy exists as soon as the button goes down, before any step, and raises the count from
    // 3 to 4.
    EXPECT_EQ(ObjectCount(), 4);
    Step(Plus(p, 10), MOUSE_RIGHT);
    Release(Plus(p, 10), MOUSE_RIGHT);
    EXPECT_EQ(c->ple_StartZeit, 44100);
    // The copy starts later than c and is therefore expected as the second object of the track.
    ASSERT_NE(Object(1, 1), nullptr);
    EXPECT_EQ(Object(1, 1)->ple_StartZeit, 44100 + 10 * 500);
    // The left button is not the drag button here.
    h.Advance(1000);
    const POINT q = At(1, 80000, 0.9);
    // MOUSE_RIGHT does not reach the harness; the last argument presses the physical left button.
    // 80000 lies on c and on the copy, so an object is under the mouse.
    Press(q, MOUSE_RIGHT, 0);
    Step(Plus(q, 10), MOUSE_RIGHT);
    Release(Plus(q, 10), MOUSE_RIGHT);
    EXPECT_EQ(Object(1, 1)->ple_StartZeit, 44100 + 10 * 500);
}

TEST_F(ObjectMouseTest, WithoutDrawingWhileMovingTheSelectionShowsInvertedOutlines) {
    DrawModeTable()[DrawModeSlotOf(v)].flags1 |= 0x80000000u;
    PlayListEntry* c = Object(1, 0);
    const POINT p = At(1, 66150, 0.9);
    // Selecting c beforehand puts its selected look into `before`, so the differences found later
    // come from the drag outline.
    Drag(p, p);
    ASSERT_TRUE(c->ple_Flags & PLE_SELECTED);
    const pg::Surface before = Render();
    const TrackDisplay* td = Display(1);
    // The probe point is on c's left edge at half height, where the outline's vertical side runs.
    const int32_t x = SampleToPixel(td, 44100), y = td->td_Top + td->td_Height / 2;
    h.Advance(1000);
    Press(p);
    const pg::Surface pressed = h.Snapshot(View());
    EXPECT_NE(pressed.GetColor(x, y), before.GetColor(x, y));
    // A step erases the outline and draws it at the new place.
    Step(Plus(p, 20));
    const pg::Surface moved = h.Snapshot(View());
    // Inverting the same pixels twice restores them, so the old place must look as it did before
    // the press.
    EXPECT_EQ(moved.GetColor(x, y), before.GetColor(x, y));
    EXPECT_NE(moved.GetColor(x + 20, y), before.GetColor(x + 20, y));
    Release(Plus(p, 20));
    EXPECT_EQ(c->ple_StartZeit, 44100 + 20 * 500);
}

TEST_F(ObjectMouseTest, AMoveIntoAnotherProjectWindowCountsAChangeInBoth) {
    // The second song gets its own directory, so building it does not touch the files of the first
    // one.
    qortest::ScratchDir second;
    const std::string vip = qortest::BuildSongVip(second, "0.4");
    h.AnswerFileDialog(vip);
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 32899, 0);
    h.Pump();
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 2u);
    ProjektInfo* w = nullptr;
    for (HWND k : kids)
        if (auto* p = reinterpret_cast<ProjektInfo*>(GetProp(k, "QorProject")); p && p != v) w = p;
    ASSERT_NE(w, nullptr);
    // The second window is laid out and set to 500 samples per pixel as well, so pixel distances
    // mean the same in both projects.
    UpdateProjectWindow(w, 0);
    h.Pump();
    TrackDisplay* wd = SectionDisplay(w, 0);
    ASSERT_GT(wd->td_Width, 100);
    wd->td_VisibleStart = 0;
    wd->td_VisibleEnd = wd->td_Width * 500;
    ApplyDisplayView(w, 0, 0, 0);
    UpdateProjectWindow(w, 0);
    h.Pump();
    // The first view is set again now that a second window is open, so the points below fit its
    // current layout.
    SetSamplesPerPixel(500);
    const int32_t changedV = v->pi_Changed, changedW = w->pi_Changed, undoW = w->pi_UndoCount;
    PlayListEntry* c = Object(1, 0);
    const POINT p = At(1, 66150, 0.9);
    Press(p);
    // The mouse is now over the other window's second track, 10 pixels further on.
    TrackDisplay* t1 = &TrackAt(w, 1)->si_Displays[0];
    // q is in client coordinates of the other window. The press was at 66150 and q is 10 pixels
    // past that position, which makes the move 5000 samples.
    const POINT q{SampleToPixel(t1, 66150) + 10, t1->td_Top + t1->td_Height * 9 / 10};
    // The harness helpers aim at the first window's view, so the step over the other window is
    // given to the entry point directly.
    DragObjects(w, q.x, q.y, MOUSE_LEFT, 1, 1);
    h.MouseUp(h.At(View(), p.x, p.y));
    // The drag is ended in w, the project under the mouse, after the button has gone up in the
    // window system.
    EndObjectDrag(w, q.x, q.y, MOUSE_LEFT);
    h.Pump();
    EXPECT_EQ(HeadOf<PlayListEntry>(&TrackAt(v, 1)->si_ObjectList), nullptr);
    bool arrived = false;
    // Comparing pointers shows that the entry itself changed projects and was not replaced by a
    // copy.
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&TrackAt(w, 1)->si_ObjectList); o; o = NextOf(o)) arrived |= o == c;
    EXPECT_TRUE(arrived);
    EXPECT_EQ(c->ple_StartZeit, 44100 + 10 * 500);
    EXPECT_EQ(v->pi_Changed, changedV + 1);
    EXPECT_EQ(w->pi_Changed, changedW + 1);
    // The new undo step is expected in the project that received the object.
    EXPECT_EQ(w->pi_UndoCount, undoW + 1);
}

TEST_F(ObjectMouseTest, SnappingToObjectsTakesATargetNinePixelsAwayNotTen) {
    ProjectSnap(v).flags = 1;
    ProjectSnap(v).mode = 1;
    // 100 samples a pixel: every position of a drag is a multiple of 100, as are the
    // object edges.
    SetSamplesPerPixel(100, 50000);
    // The view begins at 50000, so c's start is out of sight on the left. The press at 60000 is on
    // the part of c that is visible.
    PlayListEntry* c = Object(1, 0);
    // c's start dragged to 10 pixels before b's start (88200): no snap.
    const POINT p = At(1, 60000, 0.9);
    // The edges are 44100 samples or 441 pixels apart, so the drag covers 431 pixels and leaves
    // the start at 87200.
    Drag(p, Plus(p, (88200 - 44100) / 100 - 10));
    EXPECT_EQ(c->ple_StartZeit, 88200 - 10 * 100);
    // One pixel further it lies 9 pixels away and snaps onto the edge.
    const POINT q = At(1, 100000, 0.9);
    // Unsnapped, this pixel would give 87300. That is 9 pixels from 88200, so the start jumps the
    // remaining 900 samples and the length stays 44100.
    Drag(q, Plus(q, 1));
    EXPECT_EQ(c->ple_StartZeit, 88200);
    EXPECT_EQ(c->ple_EndZeit, 88200 + 44100);
    ProjectSnap(v).flags = 0;
}

TEST_F(ObjectMouseTest, ShiftChangesOnlyTheTrack) {
    PlayListEntry* c = Object(1, 0);
    const POINT p = At(1, 66150, 0.9);
    // The target is 40 pixels to the right as well as one track up; without Shift those pixels
    // would add 20000 samples.
    const POINT to = {p.x + 40, At(0, 66150, 0.9).y};
    Drag(p, to, MOUSE_LEFT | MOUSE_SHIFT);
    EXPECT_EQ(HeadOf<PlayListEntry>(&TrackAt(v, 1)->si_ObjectList), nullptr);
    EXPECT_EQ(c->ple_StartZeit, 44100);
    EXPECT_EQ(c->ple_EndZeit, 88200);
    bool onTrack0 = false;
    // c shares track 0 with a, which covers the same time, so the list is searched instead of
    // assuming an index.
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&TrackAt(v, 0)->si_ObjectList); o; o = NextOf(o)) onTrack0 |= o == c;
    EXPECT_TRUE(onTrack0);
    EXPECT_EQ(NewestUndoName(), "Move Objects");
}

TEST_F(ObjectMouseTest, CtrlCopiesOnlyAfterSixPixels) {
    PlayListEntry* c = Object(1, 0);
    const POINT p = At(1, 66150, 0.9);
    // The press comes without Ctrl, which joins only with the steps; the copy is therefore decided
    // during the drag.
    Press(p, MOUSE_LEFT);
    Step(Plus(p, 5), MOUSE_LEFT | MOUSE_CTRL);
    // 5 pixels across and then 3 across with 5 down both stay below six in either direction, so
    // there is neither a copy nor a move.
    Step(Plus(p, 3, 5), MOUSE_LEFT | MOUSE_CTRL);
    EXPECT_EQ(ObjectCount(), 3);
    EXPECT_EQ(c->ple_StartZeit, 44100);
    Step(Plus(p, 6), MOUSE_LEFT | MOUSE_CTRL);
    Release(Plus(p, 6), MOUSE_LEFT | MOUSE_CTRL);
    ASSERT_EQ(ObjectCount(), 4);
    // The original stays, deselected; its copy is selected, unlocked and moved.
    EXPECT_EQ(c->ple_StartZeit, 44100);
    EXPECT_FALSE(c->ple_Flags & PLE_SELECTED);
    PlayListEntry* copy = Object(1, 1);
    ASSERT_NE(copy, nullptr);
    // The copy takes the full distance from the press, 6 pixels or 3000 samples, and not just the
    // part beyond the threshold.
    EXPECT_EQ(copy->ple_StartZeit, 44100 + 6 * 500);
    EXPECT_EQ(copy->ple_EndZeit, 88200 + 6 * 500);
    EXPECT_TRUE(copy->ple_Flags & PLE_SELECTED);
    EXPECT_EQ(NewestUndoName(), "Move Objects");
}

TEST_F(ObjectMouseTest, LockedObjectWithDisableMovingIsRefusedWithAStatusText) {
    // The test sets both the edit setting that forbids moving and the lock flag of the object; the
    // refusal is checked for this combination.
    GetEditSettings().LockFlags = LOCK_MOVING;
    PlayListEntry* c = Object(1, 0);
    c->ple_Flags |= PLE_LOCKED;
    const int32_t undo = v->pi_UndoCount;
    const POINT p = At(1, 66150, 0.9);
    Drag(p, Plus(p, 30));
    EXPECT_EQ(c->ple_StartZeit, 44100);
    EXPECT_EQ(c->ple_EndZeit, 88200);
    // A refused drag must not leave an undo step behind.
    EXPECT_EQ(v->pi_UndoCount, undo);
    EXPECT_EQ(GetStatusText(GetMainFrame()->StatusBar(), 0), "Object(s) locked!");
}

TEST_F(ObjectMouseTest, LockAllAudioInTimeRefusesEveryMove) {
    // Here c itself carries no lock; the object mode alone causes the refusal.
    GetEditSettings().ObjectMode = OM_TIME_LOCK;
    PlayListEntry* c = Object(1, 0);
    const int32_t undo = v->pi_UndoCount;
    const POINT p = At(1, 66150, 0.9);
    Press(p);
    Step(Plus(p, 10));
    EXPECT_EQ(GetStatusText(GetMainFrame()->StatusBar(), 0), "Object(s) locked!");
    // Continuing the drag after the message must not move the object either.
    Step(Plus(p, 30, 0));
    Release(Plus(p, 30));
    EXPECT_EQ(c->ple_StartZeit, 44100);
    EXPECT_EQ(v->pi_UndoCount, undo);
}

TEST_F(ObjectMouseTest, SecondClickForObjectMovementSelectsFirstAndDragsOnTheSecondPress) {
    DrawModeTable()[DrawModeSlotOf(v)].flags1 |= 0x800;
    PlayListEntry* c = Object(1, 0);
    const POINT p = At(1, 66150, 0.9);
    Press(p);
    // The first press on an unselected object starts no drag, so the 10 pixels that follow are
    // ignored and just the selection changes.
    EXPECT_EQ(press, 0);
    Step(Plus(p, 10));
    Release(Plus(p, 10));
    EXPECT_TRUE(c->ple_Flags & PLE_SELECTED);
    EXPECT_EQ(c->ple_StartZeit, 44100);
    h.Advance(1000);
    Drag(p, Plus(p, 10));
    // c was selected by the first click, so this press may drag it: 10 pixels or 5000 samples.
    EXPECT_EQ(c->ple_StartZeit, 44100 + 10 * 500);
}

TEST_F(ObjectMouseTest, CtrlClickWithoutMovingTogglesTheSelection) {
    PlayListEntry* a = Object(0, 0);
    PlayListEntry* c = Object(1, 0);
    // A plain click selects a first, so that the Ctrl clicks on c can be seen to leave it alone.
    Drag(At(0, 40000, 0.9), At(0, 40000, 0.9));
    EXPECT_TRUE(a->ple_Flags & PLE_SELECTED);
    const POINT p = At(1, 66150, 0.9);
    Drag(p, p, MOUSE_LEFT | MOUSE_CTRL);
    EXPECT_TRUE(a->ple_Flags & PLE_SELECTED);
    EXPECT_TRUE(c->ple_Flags & PLE_SELECTED);
    // The same click again takes c out of the selection. Press keeps enough time between the two
    // for them not to count as a double click.
    Drag(p, p, MOUSE_LEFT | MOUSE_CTRL);
    EXPECT_TRUE(a->ple_Flags & PLE_SELECTED);
    EXPECT_FALSE(c->ple_Flags & PLE_SELECTED);
}

TEST_F(ObjectMouseTest, StereoObjectStopsOverAMonoTrackAndTheReleaseTellsWhy) {
    // Track 1 becomes a stereo track with a stereo object after c.
    const std::string path = plat::os::ToWindowsPath(qortest::SineWav(dir, "st.wav", 44100, 2, "500", "0.4"));
    ProjektInfo* wave = OpenWaveProjectFile(path, 32, path.c_str(), 0);
    ASSERT_NE(wave, nullptr);
    SampleInfo* t1 = TrackAt(v, 1);
    // The flag and the channel count are set together so that the track is consistently stereo
    // before the object is added.
    t1->si_Flags |= SF_STEREO;
    t1->si_Channels = 2;
    PlayListEntry* s = qortest::AddFixtureObject(t1, wave, 200000, 244100, 0);
    // The conflict depends on a stereo source, so this is confirmed before dragging.
    ASSERT_TRUE(s->ple_Sample->si_Flags & SF_STEREO);
    Render();
    const POINT p = At(1, 222000, 0.9);
    Press(p);
    // The point keeps the horizontal offset of 20 pixels and takes its row from track 0, which is
    // mono. Only the y of At is used, so the position 0 does not matter.
    Step({p.x + 20, At(0, 0, 0.9).y});
    EXPECT_EQ(GetStatusText(GetMainFrame()->StatusBar(), 0),
              "Move impossible! Conflict between stereo and mono tracks!");
    Release({p.x + 20, At(0, 0, 0.9).y});
    // It stayed on its stereo track, where it was.
    EXPECT_EQ(HeadOf<PlayListEntry>(&t1->si_ObjectList)->ple_StartZeit, 44100);
    // s is still second after c on its own track, so neither the track change nor the 20 pixels
    // took effect.
    EXPECT_EQ(Object(1, 1), s);
    EXPECT_EQ(s->ple_StartZeit, 200000);
    // back() needs a non-empty list, so the test stops here if the release showed no message.
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_NE(h.Modals().back().text.find("Can't include Stereo object in VIP with Mono tracks!"), std::string::npos);
}

TEST_F(ObjectMouseTest, MovePastTheEndMakesTheProjectFiveQuartersOfTheLastObjectEnd) {
    // At 1000 samples per pixel, 400 pixels reach 400000 samples while the drag stays within the
    // 600 pixels SetSamplesPerPixel ensures.
    SetSamplesPerPixel(1000);
    PlayListEntry* b = Object(0, 1);
    ASSERT_EQ(b->ple_StartZeit, 88200);
    const POINT p = At(0, 110000, 0.9);
    Drag(p, Plus(p, 400));
    EXPECT_EQ(b->ple_EndZeit, 132300 + 400000);
    // The end of b is now 532300, and five quarters of it are 665375.
    EXPECT_EQ(v->pi_Length, 532300 * 5 / 4);
}

TEST_F(ObjectMouseTest, VolumeDragEndingWithinAPixelStepOf0dBCatches) {
    SampleInfo* t0 = TrackAt(v, 0);
    t0->si_TrackFlags |= TRK_OBJECT_VOLUME;
    PlayListEntry* b = Object(0, 1);
    ple_Volume(b) = 40000;
    b->ple_Flags |= PLE_SELECTED;
    Render();
    const pg::RECT r = GetObjectHandleRect(b, 0, 0);
    ASSERT_GE(r.left, 0);
    const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    const int32_t H = Display(0)->td_Height;
    // The raw volume change of about one pixel. With a height of 100, 65536 / 100 is 655 and four
    // thirds of it 873.
    const int64_t step = (65536 / H) * 4 / 3;
    // The pixel distance whose raw result lies nearest 65535 without hitting it.
    int32_t k = 1;
    int64_t raw = 0;
    // With a height of 100 the search stops at k = 29: 28 pixels give 64466, below the limit of
    // 64662, and 29 give 65340. That is near 65535 without being equal, so reaching 65535 proves
    // the catch and not the arithmetic.
    for (; k < H * 4; ++k) {
        raw = 40000 + (int64_t{k} * 65536 / H) * 4 / 3;
        if (raw > 65535 - step && raw != 65535) break;
    }
    // The loop checks the lower side alone; this makes sure the result has not overshot by a step
    // or more.
    ASSERT_LT(raw, 65535 + step);
    ASSERT_NE(raw, 65535);
    const int32_t undo = v->pi_UndoCount;
    Press(p);
    // Screen rows grow downwards, so a negative offset drags up and raises the volume.
    Step(Plus(p, 0, -k));
    Release(Plus(p, 0, -k));
    EXPECT_EQ(ple_Volume(b), 65535);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    EXPECT_EQ(NewestUndoName(), "Change Object Volume");
}

TEST_F(ObjectMouseTest, RubberBandSelectsObjectsLeftToRightAndCurvePointsRightToLeft) {
    SampleInfo* t1 = TrackAt(v, 1);
    t1->si_TrackFlags |= TF_VOLUMECURVE;
    // Both points lie within c's time, so one rectangle can cover the object and the points.
    SetCurvePoint(t1, 60000, 60000, 0, 0, 0);
    SetCurvePoint(t1, 70000, 60000, 0, 0, 0);
    Render();
    PlayListEntry* c = Object(1, 0);
    const TrackDisplay* td = Display(1);
    // A height away from the curve's line.
    const double line = CurveValueToPixel(td, 60000, 0);
    // A press near the curve could grab it instead of starting a band, so the row is taken from
    // the half of the track the line is not in.
    const double fraction = line < td->td_Top + td->td_Height / 2 ? 0.9 : 0.1;
    auto points = [&] {
        int n = 0;
        for (RubberListEntry* q = HeadOf<RubberListEntry>(&t1->si_Curves[0].tc_Points); q; q = NextOf(q))
            n += (q->rle_Shape & RLE_SELECTED) != 0;
        return n;
    };
    // The drag starts at 100000, past c's end at 88200, so the press lands on empty ground. It
    // covers c completely and still must not select it.
    Drag(At(1, 100000, fraction), At(1, 40000, fraction));
    EXPECT_FALSE(c->ple_Flags & PLE_SELECTED);
    EXPECT_EQ(points(), 2);
    Drag(At(1, 30000, fraction), At(1, 100000, fraction));
    EXPECT_TRUE(c->ple_Flags & PLE_SELECTED);
    // The band in the other direction selects c and also clears the two points selected before.
    EXPECT_EQ(points(), 0);
    // The release has to end the band; a state left over would affect the next mouse action.
    EXPECT_EQ(GetRubberBand().rb_State, 0);
}

TEST_F(ObjectMouseTest, ZeroWidthRubberBandSelectsNothingAndLeavesThePixels) {
    // 300000 is beyond the last object end of 132300, so the press starts a band and not an object
    // drag.
    const POINT p = At(0, 300000, 0.5);
    const pg::Surface before = Render();
    Press(p);
    // The band is drawn inverted at the press point, and erased at the release.
    EXPECT_NE(h.Snapshot(View()).GetColor(p.x, p.y), before.GetColor(p.x, p.y));
    Release(p);
    const pg::Surface after = h.Snapshot(View());
    ASSERT_EQ(before.Width(), after.Width());
    // The tracks are as before (the time fields under them show the pressed position).
    const ViewLayoutResult& L = static_cast<CQor4View*>(v->pi_View)->Layout();
    int32_t differing = 0;
    // The comparison covers the full width but stops above the bottom bar.
    for (int32_t y = 0; y < L.sections[0].bottom - L.bottomBar; ++y)
        for (int32_t x = 0; x < before.Width(); ++x) differing += before.GetColor(x, y) != after.GetColor(x, y);
    EXPECT_EQ(differing, 0);
    for (int32_t t = 0; t < 2; ++t)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&TrackAt(v, t)->si_ObjectList); o; o = NextOf(o))
            EXPECT_FALSE(o->ple_Flags & PLE_SELECTED);
}

TEST_F(ObjectMouseTest, ZoomModeRectangleOfTenPixelsZoomsOneStepAroundThePress) {
    GetEngineSettings().MouseMode = 512;
    TrackDisplay* td = SectionDisplay(v, 0);
    const POINT p = At(0, 200000, 0.5);
    const int32_t span = td->td_VisibleEnd - td->td_VisibleStart;
    // Sample and span are stored before the drag because td is the live display and changes with
    // the zoom.
    const int32_t clicked = PixelToSample(td, p.x);
    Drag(p, Plus(p, 10));
    // One step halves the visible span; the tolerance of 1 allows for integer rounding.
    EXPECT_NEAR(td->td_VisibleEnd - td->td_VisibleStart, span / 2, 1);
    EXPECT_NEAR(SampleToPixel(td, clicked), p.x, 1);
    // Every track shows the same view.
    EXPECT_EQ(Display(1)->td_VisibleStart, td->td_VisibleStart);
    // A wider rectangle shows exactly its span.
    const POINT q = At(0, 150000, 0.5);
    // After the first zoom a pixel is about 250 samples, so 40 pixels span about 10000. Both ends
    // are read before the drag replaces the view.
    const int32_t a = PixelToSample(td, q.x), b = PixelToSample(td, q.x + 40);
    Drag(q, Plus(q, 40));
    EXPECT_EQ(td->td_VisibleStart, a);
    EXPECT_EQ(td->td_VisibleEnd, b);
}

TEST_F(ObjectMouseTest, ShiftZoomClickShowsFewerOrMoreTracks) {
    // The end channel is exclusive: 0 to 2 means that tracks 0 and 1 are visible.
    ASSERT_EQ(v->pi_VisibleStartChannels[0], 0);
    ASSERT_EQ(v->pi_VisibleEndChannels[0], 2);
    const POINT p = At(1, 300000, 0.5);
    EXPECT_EQ(ZoomByClick(v, p.x, p.y, MOUSE_LEFT | MOUSE_SHIFT, 1), 1);
    // The clicked track is the one that stays, so the range shrinks to 1 to 2.
    EXPECT_EQ(v->pi_VisibleStartChannels[0], 1);
    EXPECT_EQ(v->pi_VisibleEndChannels[0], 2);
    // One track shown: zooming in does nothing more.
    h.Pump();
    // Track 1 is laid out anew once it is shown alone, so the point is computed again after the
    // pump.
    const POINT q = At(1, 300000, 0.5);
    // The click counts as handled and returns 1 even though the range cannot shrink further.
    EXPECT_EQ(ZoomByClick(v, q.x, q.y, MOUSE_LEFT | MOUSE_SHIFT, 1), 1);
    EXPECT_EQ(v->pi_VisibleEndChannels[0] - v->pi_VisibleStartChannels[0], 1);
    EXPECT_EQ(ZoomByClick(v, q.x, q.y, MOUSE_RIGHT | MOUSE_SHIFT, 0), 1);
    EXPECT_EQ(v->pi_VisibleStartChannels[0], 0);
    EXPECT_EQ(v->pi_VisibleEndChannels[0], 2);
}

TEST_F(ObjectMouseTest, CutClickSplitsTheObjectUnderTheMouse) {
    const POINT p = At(1, 66150, 0.5);
    // 66150 is no multiple of 500, so the pixel stands for a slightly different sample. The split
    // is expected at the pixel's sample and not at 66150.
    const int32_t at = PixelToSample(Display(1), p.x);
    SplitObjectsAtClick(v, p.x, p.y);
    PlayListEntry* first = Object(1, 0);
    PlayListEntry* second = Object(1, 1);
    ASSERT_NE(second, nullptr);
    // Both parts meet at the same sample, so the split leaves neither a gap nor an overlap.
    EXPECT_EQ(first->ple_EndZeit, at);
    EXPECT_EQ(second->ple_StartZeit, at);
    EXPECT_EQ(second->ple_EndZeit, 88200);
    EXPECT_EQ(Object(0, 0)->ple_EndZeit, 88200);  // track 0 kept its objects
    EXPECT_EQ(NewestUndoName(), "Split Objects");
}

TEST_F(ObjectMouseTest, CurvePointDragMovesThePointToTheMouse) {
    SampleInfo* t1 = TrackAt(v, 1);
    t1->si_TrackFlags |= TF_VOLUMECURVE;
    SetCurvePoint(t1, 150000, 40000, 0, 0, 0);
    Render();
    RubberListEntry* point = HeadOf<RubberListEntry>(&t1->si_Curves[0].tc_Points);
    ASSERT_NE(point, nullptr);
    const TrackDisplay* td = Display(1);
    // The row comes from the value stored in the point, so the press hits it exactly where it is
    // drawn.
    const POINT p{SampleToPixel(td, 150000), static_cast<int32_t>(CurveValueToPixel(td, point->rle_Value, 0))};
    const int32_t undo = v->pi_UndoCount;
    Press(p);
    EXPECT_TRUE(CurvePointDragActive());
    Step(Plus(p, 20));
    Release(Plus(p, 20));
    EXPECT_FALSE(CurvePointDragActive());
    std::vector<int32_t> positions;
    for (RubberListEntry* q = HeadOf<RubberListEntry>(&t1->si_Curves[0].tc_Points); q; q = NextOf(q))
        positions.push_back(q->rle_Position);
    // Comparing the whole list also shows that the drag moved the one point and added no second
    // one.
    EXPECT_EQ(positions, (std::vector<int32_t>{PixelToSample(td, p.x + 20)}));
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    EXPECT_EQ(NewestUndoName(), "Edit Rubberbands");
}

TEST_F(ObjectMouseTest, ZoomClickKeepsTheClickedSampleAtItsPixel) {
    TrackDisplay* td = SectionDisplay(v, 0);
    // Zooming in, out and in again starts each round from the view the last one left, so the
    // point, sample and span are taken anew in the loop.
    for (int zoomIn : {1, 0, 1}) {
        const POINT p = At(1, 123456, 0.5);
        const int32_t clicked = PixelToSample(td, p.x);
        const int32_t span = td->td_VisibleEnd - td->td_VisibleStart;
        EXPECT_EQ(ZoomByClick(v, p.x, p.y, zoomIn ? MOUSE_LEFT : MOUSE_RIGHT, zoomIn), 1);
        EXPECT_NEAR(SampleToPixel(td, clicked), p.x, 1) << zoomIn;
        if (zoomIn) {
            EXPECT_NEAR(td->td_VisibleEnd - td->td_VisibleStart, span / 2, 1);
        }
        // Keeping the clicked sample in place while zooming out must not push the view's start
        // below 0.
        EXPECT_GE(td->td_VisibleStart, 0);
    }
    // No display under the point: not handled.
    EXPECT_EQ(ZoomByClick(v, -50, -50, MOUSE_LEFT, 1), 0);
}

TEST_F(ObjectMouseTest, VolumeCurveDrawnInsideTheRangeGetsPointsAtItsEdges) {
    GetEngineSettings().MouseMode = 32;
    v->pi_RangeInfo.ri_Left = 100000;
    v->pi_RangeInfo.ri_Right = 200000;
    SampleInfo* t1 = TrackAt(v, 1);
    const int32_t undo = v->pi_UndoCount;
    const POINT p = At(1, 150000, 0.3);
    Press(p);
    // The stroke runs from 150000 to about 160000, well inside the range, so points at 100000 and
    // 200000 cannot come from the mouse itself.
    Step(Plus(p, 20, 10));
    Release(Plus(p, 20, 10));
    EXPECT_TRUE(t1->si_TrackFlags & TF_VOLUMECURVE);
    std::vector<int32_t> positions;
    for (RubberListEntry* q = HeadOf<RubberListEntry>(&t1->si_Curves[0].tc_Points); q; q = NextOf(q))
        positions.push_back(q->rle_Position);
    // Two edge points and at least the two ends of the stroke make four. The ASSERT also protects
    // the front, back and index accesses below.
    ASSERT_GE(positions.size(), 4u);
    EXPECT_EQ(positions.front(), 100000);
    EXPECT_EQ(positions.back(), 200000);
    // The point after the left edge is where the button went down.
    EXPECT_EQ(positions[1], PixelToSample(Display(1), p.x));
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    EXPECT_EQ(NewestUndoName(), "Draw rubberbands");
}

TEST_F(ObjectMouseTest, DoubleClickOnTheLowerHalfAsksForTheObjectEditor) {
    GetEngineSettings().MouseMode = 0x802;
    // Being static, the vector can be used by a lambda without captures. It also outlives the
    // test, which is why it is emptied before use.
    static std::vector<PlayListEntry*> opened;
    opened.clear();
    GetObjectMouseHooks().openObjectEditor = [](ProjektInfo*, int32_t, PlayListEntry* o) { opened.push_back(o); };
    PlayListEntry* c = Object(1, 0);
    const POINT upper = At(1, 66150, 0.2), lower = At(1, 66150, 0.8);
    // A return of 0 means the double click was not taken: 0.2 is in the upper half, 0.8 in the
    // lower.
    EXPECT_EQ(ObjectDoubleClick(v, upper.x, upper.y, MOUSE_LEFT), 0);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(ObjectDoubleClick(v, lower.x, lower.y, MOUSE_LEFT), 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], c);
    // A double click beside the objects opens nothing.
    const POINT empty = At(1, 300000, 0.8);
    ObjectDoubleClick(v, empty.x, empty.y, MOUSE_LEFT);
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace

namespace {

// A volume drag on one of three selected objects carries the others in proportion:
// each keeps its level relative to the grabbed one.
TEST_F(ObjectMouseTest, VolumeDragCarriesTheOtherSelectedObjectsInProportion) {
    for (int t = 0; t < 2; ++t) TrackAt(v, t)->si_TrackFlags |= TRK_OBJECT_VOLUME;
    PlayListEntry* a = Object(0, 0);
    PlayListEntry* b = Object(0, 1);
    PlayListEntry* c = Object(1, 0);
    // The levels differ by about a factor of two each, so equal ratios can be told apart from
    // equal differences after the drag.
    ple_Volume(a) = 65535, ple_Volume(b) = 32767, ple_Volume(c) = 16383;
    for (PlayListEntry* o : {a, b, c}) o->ple_Flags |= PLE_SELECTED;
    Render();
    const pg::RECT r = GetObjectHandleRect(c, 0, 0);
    ASSERT_GE(r.left, 0);
    const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    Press(p);
    Step(Plus(p, 0, -6));
    Release(Plus(p, 0, -6));
    // 64 bits are needed because 65535 * vc exceeds the 32-bit range once vc is above 32768.
    const int64_t vc = ple_Volume(c);
    ASSERT_GT(vc, 16383);
    // If c rises to 20000, a becomes 65535 * 20000 / 16383 = 80003 and b 40001. The result for a
    // is not held at 65535.
    EXPECT_EQ(ple_Volume(a), static_cast<int32_t>(65535 * vc / 16383));
    EXPECT_EQ(ple_Volume(b), static_cast<int32_t>(32767 * vc / 16383));
}

// In the time-stretch mouse mode the end handle stretches: the object plays the same
// stretch of its source over the new length, with the factor old length / new length.
TEST_F(ObjectMouseTest, TimeStretchModeEndDragStretchesInsteadOfTrimming) {
    GetEngineSettings().MouseMode = 0x2006;
    PlayListEntry* b = Object(0, 1);
    b->ple_Flags |= PLE_SELECTED;
    Render();
    const int32_t start = b->ple_StartZeit, oldEnd = b->ple_EndZeit;
    // The source range is stored before the drag; trimming would change its end, stretching must
    // not.
    const int32_t waveStart = ObjectWaveStart(b), waveEnd = ObjectWaveEnd(b);
    const pg::RECT r = GetObjectHandleRect(b, 6, 0);
    ASSERT_GE(r.left, 0);
    const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    Press(p);
    Step(Plus(p, 40));
    Release(Plus(p, 40));
    const int32_t newEnd = b->ple_EndZeit;
    ASSERT_GT(newEnd, oldEnd + 10000);  // 40 pixels of 500 samples
    EXPECT_EQ(ObjectWaveStart(b), waveStart);
    EXPECT_EQ(ObjectWaveEnd(b), waveEnd);
    // b is 44100 long, so adding 40 pixels or 20000 samples gives 64100 and a factor of about
    // 0.688.
    EXPECT_NEAR(b->ple_Stretch, double(oldEnd - start) / (newEnd - start), 1e-3);
}

// In the time-stretch mouse mode the volume handle changes the pitch: 12 semitones
// over the display's height, the other selected objects taking the same pitch.
TEST_F(ObjectMouseTest, TimeStretchModeVolumeHandleChangesThePitchOfTheSelection) {
    GetEngineSettings().MouseMode = 0x2006;
    for (int t = 0; t < 2; ++t) TrackAt(v, t)->si_TrackFlags |= TRK_OBJECT_VOLUME;
    PlayListEntry* a = Object(0, 0);
    PlayListEntry* c = Object(1, 0);
    // The drag grabs c's handle; a is selected with it so that the transfer of the pitch can be
    // checked.
    for (PlayListEntry* o : {a, c}) o->ple_Flags |= PLE_SELECTED;
    Render();
    const pg::RECT r = GetObjectHandleRect(c, 0, 0);
    ASSERT_GE(r.left, 0);
    const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    const int32_t H = Display(1)->td_Height;
    // An eighth of the height keeps the change small; max avoids a drag of 0 pixels on a very low
    // track.
    const int32_t dy = std::max(1, H / 8);
    const int32_t volume = ple_Volume(c);
    const int32_t undo = v->pi_UndoCount;
    Press(p);
    Step(Plus(p, 0, -dy));
    Release(Plus(p, 0, -dy));
    // With a height of 100, dy is 12 and the pitch 12 * 12 / 100 = 1.44 semitones; the expectation
    // is capped at 6.
    const double want = std::min(6.0, dy * 12.0 / H);
    EXPECT_NEAR(GetObjectPitchFactor(c, 256), want, 1e-4);
    EXPECT_NEAR(GetObjectPitchFactor(a, 256), want, 1e-4);
    // The handle normally sets the volume, so its unchanged value shows that the mouse mode
    // redirected the drag.
    EXPECT_EQ(ple_Volume(c), volume);
    // Changing both objects still makes a single undo step.
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
}

}  // namespace
