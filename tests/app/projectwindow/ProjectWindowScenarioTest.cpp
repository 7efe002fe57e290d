// The project window as a user works it, headless (null output device, virtual clock
// for the window system): open the fixture from the File menu, zoom and scroll with the
// commands, the wheel, the ruler and the scroll bar, select an object and a range with
// the mouse, drag an object, split, cut, copy and paste with undo, play with the space
// bar while the view pages, and save. Each step compares regions of the window's
// pixels and the project; the saved .VIP reloads with exactly the expected objects.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/SongWindowFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "edit/markers/DisplaySections.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/Surface.h"
#include "platform/os/files/Path.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/LoadSave.h"
#include "view/draw/ObjectDraw.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;
namespace pg = plat::gfx;

namespace {

struct Obj {
    int32_t track, start, end, sourceStart, sourceEnd;
    bool operator==(const Obj&) const = default;
    friend void PrintTo(const Obj& o, std::ostream* os) {
        *os << "{" << o.track << ", " << o.start << ", " << o.end << ", " << o.sourceStart << ", " << o.sourceEnd << "}";
    }
};

std::vector<Obj> Objects(ProjektInfo* v) {
    std::vector<Obj> out;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT)
                out.push_back({i, o->ple_StartZeit, o->ple_EndZeit, o->ple_SourceStart, o->ple_SourceEnd});
    return out;
}

// How many pixels of a rectangle differ between two pictures.
int32_t Changed(const pg::Surface& a, const pg::Surface& b, int32_t l, int32_t t, int32_t r, int32_t bottom) {
    int32_t n = 0;
    for (int32_t y = std::max(0, t); y < std::min({bottom, a.Height(), b.Height()}); ++y)
        for (int32_t x = std::max(0, l); x < std::min({r, a.Width(), b.Width()}); ++x) n += a.GetColor(x, y) != b.GetColor(x, y);
    return n;
}

// How many colours a column of a rectangle holds (a waveform has several, an empty track one or two).
size_t Colours(const pg::Surface& s, int32_t x, int32_t top, int32_t bottom) {
    std::vector<uint32_t> seen;
    for (int32_t y = top; y < bottom; ++y)
        if (std::find(seen.begin(), seen.end(), s.GetColor(x, y)) == seen.end()) seen.push_back(s.GetColor(x, y));
    return seen.size();
}

struct ProjectWindowScenarioTest : SongWindowFixture {
    uint32_t flags = 0;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        h.Advance(1100);  // the splash window closes
        flags = GetEngineSettings().Flags;
    }
    void TearDown() override {
        if (PlaybackActive) StopPlay(1);
        GetEngineSettings().Flags = flags;
        SongWindowFixture::TearDown();
    }
    const ViewLayoutResult& Layout() const { return static_cast<CQor4View*>(v->pi_View)->Layout(); }
    pg::Surface Shot() {
        h.Pump();
        return h.Snapshot(View());
    }
    TrackDisplay* D(int32_t track = 0) { return &TrackAt(v, track)->si_Displays[0]; }
    int32_t Start() { return D()->td_VisibleStart; }
    int32_t Span() { return D()->td_VisibleEnd - D()->td_VisibleStart; }
    POINT Screen(POINT p) const { return h.At(View(), p.x, p.y); }
    POINT At(int32_t track, int32_t position, double fraction) {
        return {SampleToPixel(D(track), position), D(track)->td_Top + static_cast<int32_t>(D(track)->td_Height * fraction)};
    }
    // A mouse drag as the user makes it: press, hold past the drag delay, move, release.
    void Drag(POINT from, POINT to, uint32_t mods = Harness::kNone) {
        h.Advance(600);
        h.MouseDown(Screen(from), 0, mods);
        h.Advance(250);
        h.MouseMove(Screen(to), mods);
        h.MouseUp(Screen(to), 0, mods);
    }
    void Click(POINT p) {
        h.Advance(600);
        h.Click(Screen(p));
    }
    // The rectangle of the tracks' displays in section 0.
    RECT Tracks() {
        return {D(0)->td_Left, D(0)->td_Top, D(0)->td_Left + D(0)->td_Width, D(1)->td_Top + D(1)->td_Height};
    }
};

TEST_F(ProjectWindowScenarioTest, OpenZoomScrollSelectDragEditPlayAndSave) {
    const std::string vip = qortest::BuildSongVip(dir, "0.4");

    // File > "Virtual Project (*.VIP)..." with its key, the file dialog answered.
    HMENU menu = GetMenu(GetMainFrame()->Handle());
    EXPECT_EQ(GetMenuString(menu, 32899, MF_BYCOMMAND), "&Virtual Project (*.VIP)...\tCtrl+P");
    h.AnswerFileDialog(vip);
    h.Key('P', Harness::kCtrl);
    h.Pump();
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    v = reinterpret_cast<ProjektInfo*>(GetProp(kids[0], "QorProject"));
    ASSERT_NE(v, nullptr);
    v->pi_CrossfadeOption = 0;
    RECT client{};
    GetClientRect(GetMainFrameClient(), &client);
    MoveWindow(kids[0], 0, 0, client.right, client.bottom, true);
    UpdateProjectWindow(v, 0);
    SetFocus(View());

    // The tracks, objects and markers are where the fixture put them; the objects show
    // waveforms, the empty part of track 1 does not.
    const std::vector<Obj> original = {
        {0, 0, 88200, 0, 88200}, {0, 88200, 132300, 0, 44100}, {1, 44100, 88200, 22050, 66150}};
    ASSERT_EQ(Objects(v), original);
    ASSERT_EQ(TrackCount(v), 2);
    pg::Surface shot = Shot();
    {
        const int32_t xc = SampleToPixel(D(1), 66150), xe = SampleToPixel(D(1), 20000);
        int32_t differ = 0;
        for (int32_t y = D(1)->td_Top + 2; y < D(1)->td_Top + D(1)->td_Height - 2; ++y)
            differ += shot.GetColor(xc, y) != shot.GetColor(xe, y);
        EXPECT_GT(differ, D(1)->td_Height / 2);
        EXPECT_GT(Colours(shot, xc, D(1)->td_Top + 2, D(1)->td_Top + D(1)->td_Height - 2), 2u);
    }

    // Zoom In and Ctrl+wheel each halve the visible span; the picture changes.
    int32_t span = Span();
    Command(32772);
    EXPECT_NEAR(Span(), span / 2, 1);
    pg::Surface zoomed = Shot();
    const RECT tr = Tracks();
    EXPECT_GT(Changed(shot, zoomed, tr.left, tr.top, tr.right, tr.bottom), 100);
    span = Span();
    const POINT middle = At(0, Start() + Span() / 2, 0.5);
    h.Wheel(Screen(middle), 1, Harness::kCtrl);
    EXPECT_NEAR(Span(), span / 2, 1);

    // A ruler drag of 24 pixels down zooms in by 2^0.2.
    span = Span();
    const int32_t rulerTop = Layout().sections[0].top - Layout().rulerHeight;
    const POINT ruler{middle.x, rulerTop + 2};
    h.Advance(600);
    h.MouseDown(Screen(ruler));
    h.MouseMove(Screen({ruler.x, ruler.y + 24}));
    h.MouseUp(Screen({ruler.x, ruler.y + 24}));
    EXPECT_EQ(Span(), static_cast<int32_t>(std::llround(span * std::pow(2.0, -0.2))));

    // The plain wheel scrolls a twelfth of the span; a drag of the scroll bar's thumb
    // scrolls by the samples of the pixels dragged.
    int32_t start = Start();
    span = Span();
    h.Advance(600);
    h.Wheel(Screen(middle), -1);
    EXPECT_EQ(Start(), start + span / 12);
    EXPECT_EQ(Span(), span);
    start = Start();
    const TrackDisplay& bar = v->pi_TrackDisplays[3];
    const int32_t usable = bar.td_Width - 16;
    const int32_t thumb = bar.td_Left + static_cast<int32_t>(int64_t{Start()} * usable / v->pi_Length) + 8 +
                          static_cast<int32_t>(int64_t{Span()} * usable / v->pi_Length) / 2;
    const pg::Surface beforeBar = Shot();
    Drag({thumb, bar.td_Top + bar.td_Height / 2}, {thumb + 20, bar.td_Top + bar.td_Height / 2});
    EXPECT_EQ(Start(), start + static_cast<int32_t>(int64_t{20} * v->pi_Length / usable));
    EXPECT_EQ(Span(), span);
    EXPECT_GT(Changed(beforeBar, Shot(), bar.td_Left, bar.td_Top, bar.td_Left + bar.td_Width, bar.td_Top + bar.td_Height), 0);

    // Back to the whole project at 500 samples a pixel, the fade handles shown on
    // track 1: a click on object c selects it and its handles appear, object b stays
    // as it was.
    TrackAt(v, 1)->si_TrackFlags |= TRK_FADE_HANDLES;
    D()->td_VisibleStart = 0;
    D()->td_VisibleEnd = D()->td_Width * 500;
    ApplyDisplayView(v, 0, 0, 0);
    UpdateProjectWindow(v, 0);
    const pg::Surface unselected = Shot();
    PlayListEntry* c = HeadOf<PlayListEntry>(&TrackAt(v, 1)->si_ObjectList);
    EXPECT_FALSE(c->ple_Flags & PLE_SELECTED);
    Click(At(1, 66150, 0.8));
    EXPECT_TRUE(c->ple_Flags & PLE_SELECTED);
    const pg::Surface selected = Shot();
    const pg::RECT handle = GetObjectHandleRect(c, 1, 0);
    ASSERT_GE(handle.left, 0);
    EXPECT_GT(Changed(unselected, selected, handle.left, handle.top, handle.right + 1, handle.bottom + 1), 4);
    EXPECT_EQ(Changed(unselected, selected, SampleToPixel(D(0), 100000), D(0)->td_Top + 2, SampleToPixel(D(0), 120000),
                      D(0)->td_Top + D(0)->td_Height - 2),
              0);

    // A drag on the ruler's lower half selects a range; the ruler shows it.
    const POINT r1{SampleToPixel(D(), 150000), Layout().sections[0].top - 2};
    const POINT r2{SampleToPixel(D(), 200000), Layout().sections[0].top - 2};
    const pg::Surface beforeRange = Shot();
    Drag(r1, r2);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 150000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 200000);
    EXPECT_GT(Changed(beforeRange, Shot(), r1.x, rulerTop, r2.x, Layout().sections[0].top), 0);

    // Dragging object c 50 pixels right (snapping off) moves it by 50 * 500 samples.
    const POINT grab = At(1, 66150, 0.8);
    Drag(grab, {grab.x + 50, grab.y});
    const std::vector<Obj> moved = {
        {0, 0, 88200, 0, 88200}, {0, 88200, 132300, 0, 44100}, {1, 44100 + 25000, 88200 + 25000, 22050, 66150}};
    EXPECT_EQ(Objects(v), moved);
    const pg::Surface afterMove = Shot();
    EXPECT_GT(Changed(selected, afterMove, SampleToPixel(D(1), 88200), D(1)->td_Top, SampleToPixel(D(1), 113200),
                      D(1)->td_Top + D(1)->td_Height),
              10);

    // Split, Cut, Copy and Paste each change the arrangement; Undo restores it.
    auto cursor = [&](int32_t a, int32_t b, int32_t first, int32_t last) {
        v->pi_RangeInfo.ri_Left = a, v->pi_RangeInfo.ri_Right = b;
        v->pi_RangeInfo.ri_StartChannel = first, v->pi_RangeInfo.ri_EndChannel = last;
    };
    struct Edit {
        const char* name;
        int32_t a, b, track;
        std::vector<unsigned> commands;
    } edits[] = {
        {"split", 100000, 100000, 1, {32942}},
        {"cut", 10000, 20000, 0, {57635}},
        {"copy and paste", 0, 20000, 0, {57634, 0, 57637}},  // 0: the cursor moves to 300000
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        cursor(e.a, e.b, e.track, e.track);
        const pg::Surface beforeEdit = Shot();
        for (unsigned id : e.commands) {
            if (id) Command(id);
            else cursor(300000, 300000, e.track, e.track);
        }
        EXPECT_NE(Objects(v), moved);
        UpdateProjectWindow(v, 0);
        EXPECT_GT(Changed(beforeEdit, Shot(), tr.left, tr.top, tr.right, tr.bottom), 0);
        h.Key('Z', Harness::kCtrl);
        h.Pump();
        EXPECT_EQ(Objects(v), moved);
    }

    // Space plays: the cursor line advances and, at the last twelfth, the view pages
    // (the page mode of the play cursor).
    GetEngineSettings().Flags |= 0x2u;
    D()->td_VisibleStart = 0;
    D()->td_VisibleEnd = D()->td_Width * 100;  // more than a second: the view follows
    ApplyDisplayView(v, 0, 0, 0);
    cursor(0, 0, -1, -1);
    UpdateProjectWindow(v, 0);
    const pg::Surface stopped = Shot();
    SetFocus(View());
    h.Key(VK_SPACE);
    ASSERT_EQ(PlaybackActive, 1);
    const int32_t shown = Span();
    bool advanced = false, paged = false;
    // The null device plays in real time: the window system's clock follows it.
    const auto t0 = std::chrono::steady_clock::now();
    const auto until = t0 + std::chrono::seconds(30);
    uint32_t followed = 0;
    while (!(advanced && paged) && std::chrono::steady_clock::now() < until) {
        const auto real = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
        if (real <= followed) {
            h.Pump();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
        h.Advance(real - followed);
        followed = real;
        const int32_t pos = GetPlayPosition(v);
        if (!advanced && pos > 0 && pos < D()->td_VisibleEnd && D()->td_VisibleStart == 0) {
            const pg::Surface playing = Shot();
            const int32_t x = SampleToPixel(D(), pos);
            advanced = Changed(stopped, playing, x - 3, D(0)->td_Top, x + 4, D(0)->td_Top + D(0)->td_Height) > 0;
        }
        paged = D()->td_VisibleStart > 0;
    }
    EXPECT_TRUE(advanced) << "the cursor line did not move";
    EXPECT_TRUE(paged) << "the view did not page";
    EXPECT_EQ(Span(), shown);
    h.Key(VK_SPACE);
    h.Pump();
    EXPECT_EQ(PlaybackActive, 0);

    // "Save Project" writes a .VIP that reloads with exactly these objects.
    Command(57603);
    kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    SendMessage(kids[0], WM_CLOSE, 0, 0);
    h.Pump();
    ASSERT_TRUE(MdiChildren(GetMainFrameClient()).empty());
    ProjektInfo* back = LoadProjektFile(plat::os::ToWindowsPath(dir.File("song.VIP")), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Objects(back), moved);
}

}  // namespace
