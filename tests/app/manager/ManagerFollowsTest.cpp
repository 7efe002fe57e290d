// The manager follows what the user does elsewhere in the program (headless): the
// project window made active, the time unit chosen in the View menu, the track made
// current in the arrangement, the current range set by "Play marker" and by a jump
// to an object, playback started and stopped with the space bar, the object editor
// moved on by the page's menu, a marker change that leaves the other pages alone, and
// the position of a press in the arrangement in the transport console, and a cursor
// placed without a range.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TrackedMenuSupport.h"
#include "app/manager/ClipManager.h"
#include "app/manager/ManagerFixture.h"
#include "app/shell/MainFrame.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "engine/projects/ChangeNotify.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/TimeFormat.h"
#include "engine/timeline/TrackDisplay.h"
#include "mixer/TransportConsole.h"
#include "ui/skin/Sctrl.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"
#include "view/objecteditor/ObjectEditor.h"

using namespace plat::win;

namespace {

struct ManagerFollowsTest : ManagerFixture {
    HWND ViewOf(ProjektInfo* pi) const { return static_cast<CQor4View*>(pi->pi_View)->Handle(); }
    HWND FrameOf(ProjektInfo* pi) const {
        for (HWND k : MdiChildren(GetMainFrameClient()))
            if (reinterpret_cast<ProjektInfo*>(GetProp(k, "QorProject")) == pi) return k;
        return nullptr;
    }
    // A press and release of the left button at a point of the arrangement view.
    void ClickView(ProjektInfo* pi, POINT client) {
        HWND view = ViewOf(pi);
        const LPARAM at = MAKELPARAM(client.x, client.y);
        h.Advance(1000);
        SendMessage(view, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessage(view, WM_LBUTTONUP, 0, at);
        h.Pump();
    }
    // The pointer's right button on a row's cell, then item `position` of its menu.
    void RowMenu(CProjectPage* p, int row, int key, int position) {
        h.AnswerModalWith([position](HWND) { qortest::PickTrackedMenuItem(position); });
        h.Advance(1000);
        h.Click(CellCentre(p, p->list.GetItemByIndex(row), key), 1);
        h.Pump();
    }
    bool Pending(CProjectPage* p) {
        RECT r{};
        return GetUpdateRect(p->view.Control()->Handle(), &r, false) != 0;
    }
    bool Checked(CProjectPage* p, int row) { return p->view.IsChecked(p->list.GetItemByIndex(row)) != 0; }
    // Return on a row of the page's list, as the keyboard gives it.
    void ReturnOn(CProjectPage* p, int row) {
        p->SelectRowAt(row);
        SetFocus(p->view.Control()->Handle());
        h.Key(VK_RETURN);
        h.Pump();
    }
};

TEST_F(ManagerFollowsTest, TheManagerFollowsTheProjectWindowTheUserActivates) {
    Open();
    ProjektInfo* first = v;
    std::filesystem::copy_file(dir.File("mgr.VIP"), dir.File("two.VIP"));
    ProjektInfo* second = qortest::OpenFromFileMenu(h, dir.File("two.VIP"), true, qortest::OpenWindow::Newest);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    // Nothing has played: the manager starts on no project.
    StartedAppFixture::Command(32923);
    CManager* m = Newest();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->project, nullptr);
    EXPECT_EQ(Caption(m->hwnd), "Markers");
    EXPECT_EQ(m->Page(kPageMarkers)->list.GetCount(), 0);
    EXPECT_TRUE(m->tooltip.Flags() & TTS_CREATED);
    // The two windows side by side; a click into the first one's arrangement.
    RECT c{};
    GetClientRect(GetMainFrameClient(), &c);
    MoveWindow(FrameOf(first), 0, 0, c.right / 2, c.bottom, true);
    MoveWindow(FrameOf(second), c.right / 2, 0, c.right / 2, c.bottom, true);
    h.Pump();
    for (ProjektInfo* pi : {second, first}) {
        RECT r{};
        GetWindowRect(ViewOf(pi), &r);
        h.Advance(1000);
        h.Click(POINT{r.left + 60, r.top + 120});
        h.Pump();
        EXPECT_EQ(m->project, pi);
    }
    EXPECT_EQ(Caption(m->hwnd), "Markers  \"mgr.VIP\"");
    EXPECT_EQ(Column(m->Page(kPageMarkers), 3), (std::vector<std::string>{"one", "Track 1", "two", "Index", ""}));
    // Closing the first project leaves the manager on the window that becomes active.
    SendMessage(FrameOf(first), WM_SYSCOMMAND, SC_CLOSE, 0);
    h.Pump();
    EXPECT_EQ(m->project, second);
    EXPECT_EQ(Caption(m->hwnd), "Markers  \"two.VIP\"");
}

TEST_F(ManagerFollowsTest, TheTimeUnitCommandRedrawsTheMarkerAndRangePages) {
    Open();
    Command(32923);
    CProjectPage* markers = Newest()->Page(kPageMarkers);
    Command(39887);  // "New Manager..."
    Command(32924);
    CProjectPage* ranges = Newest()->Page(kPageRanges);
    ASSERT_TRUE(markers && ranges && markers->manager != ranges->manager);
    h.Pump();
    ASSERT_FALSE(Pending(markers));
    ASSERT_FALSE(Pending(ranges));
    SetFocus(ViewOf(v));
    // Units of Measurement: Samples; the pages are due to be painted again.
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 32884, 0);
    ASSERT_EQ(v->pi_TimeFormat, TF_SAMPLES);
    EXPECT_TRUE(Pending(markers));
    EXPECT_TRUE(Pending(ranges));
}

TEST_F(ManagerFollowsTest, AClickOnAnotherTrackListsItsObjectsWhenOnlyTheActiveTrackIsShown) {
    Open();
    Command(32981);
    auto* p = PageOf<CClipManager>(Newest(), kPageObjects);
    ASSERT_NE(p, nullptr);
    // Options > "Show only objects from active track".
    h.AnswerModalWith([](HWND) { qortest::PickTrackedMenuItem(0); });
    h.Advance(1000);
    h.Click(h.Centre(GetDlgItem(p->dialog, 4052)));
    h.Pump();
    ASSERT_TRUE(p->activeTrackOnly);
    ASSERT_EQ(GetCurrentTrackIndex(v), 0);
    EXPECT_EQ(Column(p, 3), (std::vector<std::string>{"", "Intro", "Verse"}));
    // A click into the third track's empty part of the arrangement makes it current.
    TrackDisplay* td = &TrackAt(v, 2)->si_Displays[0];
    ClickView(v, POINT{SampleToPixel(td, 300000), td->td_Top + td->td_Height / 2});
    ASSERT_EQ(GetCurrentTrackIndex(v), 2);
    EXPECT_EQ(Column(p, 3), (std::vector<std::string>{"", "Pad", "Pad two", "Tail"}));
}

TEST_F(ManagerFollowsTest, TheRangeChecksFollowPlayMarkerAndAJumpToAnObject) {
    Open();
    Command(32924);
    CManager* m = Newest();
    CProjectPage* ranges = m->Page(kPageRanges);
    ASSERT_NE(ranges, nullptr);
    struct Case {
        const char* what;
        int page;  // the page whose row gets Return, or the marker page's "Play marker"
    } cases[] = {{"Play marker", kPageMarkers}, {"Return on an object", kPageObjects}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Command(32924);
        ReturnOn(ranges, 1);  // "chorus" becomes the current range
        ASSERT_EQ(v->pi_RangeInfo.ri_Left, 40000);
        ASSERT_TRUE(Checked(ranges, 1));
        if (c.page == kPageMarkers) {
            Command(32923);
            CProjectPage* markers = m->Page(kPageMarkers);
            markers->SelectRowAt(0);
            h.Advance(1000);
            h.Click(h.Centre(GetDlgItem(markers->dialog, 174)));
            h.Pump();
            StopPlay(1);
            h.Pump();
        } else {
            Command(32981);
            ReturnOn(m->Page(kPageObjects), 1);  // "Intro": the cursor goes to 0
        }
        EXPECT_NE(v->pi_RangeInfo.ri_Left, 40000);
        EXPECT_FALSE(Checked(ranges, 1));
        EXPECT_FALSE(Checked(ranges, 0));
    }
}

// Ways that put only the cursor somewhere: the range that was current loses its mark.
TEST_F(ManagerFollowsTest, ACursorSetWithoutARangeClearsTheRangeCheck) {
    Open();
    Command(32924);
    CProjectPage* ranges = Newest()->Page(kPageRanges);
    ASSERT_NE(ranges, nullptr);
    struct Case {
        const char* what;
        void (*move)(ProjektInfo*);
    } cases[] = {
        {"a cursor at a position (the remote transport, the mixer's peak)",
         [](ProjektInfo* pi) { SetRangeBounds(pi, 5000, kCursorOnly); }},
        {"a scroll step that takes the cursor along", [](ProjektInfo* pi) { ScrollStepRight(pi, 1, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReturnOn(ranges, 1);  // "chorus" becomes the current range
        ASSERT_TRUE(Checked(ranges, 1));
        c.move(v);
        h.Pump();
        EXPECT_EQ(v->pi_RangeInfo.ri_Left, v->pi_RangeInfo.ri_Right);
        EXPECT_FALSE(Checked(ranges, 1));
        EXPECT_FALSE(Checked(ranges, 0));
    }
}

// The playback notifications the space bar's start and stop reach.
struct PlaybackCounts {
    static inline int started = 0, stopped = 0, meters = 0, midiOn = 0, midiOff = 0;
    static inline NotifyHooks saved;
    PlaybackCounts() {
        NotifyHooks& n = GetNotifyHooks();
        saved = n;
        started = stopped = meters = midiOn = midiOff = 0;
        n.transportPlayback = [](int on) {
            ++(on ? started : stopped);
            if (saved.transportPlayback) saved.transportPlayback(on);
        };
        n.resetMeters = [](ProjektInfo* pi) {
            ++meters;
            if (saved.resetMeters) saved.resetMeters(pi);
        };
        n.midiEditorPlaybackState = [](int on) {
            ++(on ? midiOn : midiOff);
            if (saved.midiEditorPlaybackState) saved.midiEditorPlaybackState(on);
        };
    }
    ~PlaybackCounts() { GetNotifyHooks() = saved; }
};

TEST_F(ManagerFollowsTest, TheSpaceBarsStartAndStopReachTheMetersAndTheEditors) {
    Open();
    Command(32923);
    PlaybackCounts counts;
    SetFocus(ViewOf(v));
    h.Key(VK_SPACE);
    h.Pump();
    ASSERT_TRUE(RunUntil([] { return PlaybackActive != 0; }));
    EXPECT_GE(PlaybackCounts::started, 1);
    EXPECT_GE(PlaybackCounts::midiOn, 1);
    EXPECT_EQ(PlaybackCounts::stopped, 0);
    SetFocus(ViewOf(v));
    h.Key(VK_SPACE);
    h.Pump();
    ASSERT_TRUE(RunUntil([] { return PlaybackActive == 0; }));
    EXPECT_GE(PlaybackCounts::stopped, 1);
    EXPECT_GE(PlaybackCounts::meters, 1);
    EXPECT_GE(PlaybackCounts::midiOff, 1);
}

TEST_F(ManagerFollowsTest, ObjectEditorFromTheMenuMovesAnOpenEditorToTheChosenObject) {
    Open();
    Command(32981);
    auto* p = PageOf<CClipManager>(Newest(), kPageObjects);
    ASSERT_NE(p, nullptr);
    auto object = [&](int row) { return static_cast<CClipItem*>(p->list.GetItemByIndex(row))->object; };
    ASSERT_EQ(object(1)->ple_Name, std::string("Intro"));
    ASSERT_EQ(object(6)->ple_Name, std::string("Tail"));
    RowMenu(p, 1, 3, 2);  // "Object Editor" on Intro opens the editor
    ASSERT_EQ(GetObjectEditorObject(), object(1));
    RowMenu(p, 6, 3, 2);  // and on Tail moves it there
    EXPECT_EQ(GetObjectEditorObject(), object(6));
    EXPECT_TRUE(object(6)->ple_Flags & PLE_SELECTED);
    EXPECT_FALSE(object(1)->ple_Flags & PLE_SELECTED);
    EXPECT_TRUE(Checked(p, 6));
    EXPECT_FALSE(Checked(p, 1));
}

TEST_F(ManagerFollowsTest, TheEndOfARangeIsEditedAsALength) {
    Open();
    SetFocus(ViewOf(v));
    Command(32889);  // Units of Measurement: Bars and Beats
    ASSERT_EQ(v->pi_TimeFormat, TF_BARS_BEATS);
    Command(32924);
    CProjectPage* p = Newest()->Page(kPageRanges);
    std::string shown;
    h.AnswerModalWith([&](HWND dlg) {
        shown = GetWindowString(GetDlgItem(dlg, 4352));
        h.Key(VK_ESCAPE);
    });
    SlowClick(p, p->list.GetItemByIndex(0), 4);  // "verse" ends at 30000
    EXPECT_EQ(shown, PagePosition(v, 30000, true));
    EXPECT_NE(shown, PagePosition(v, 30000, false));
}

TEST_F(ManagerFollowsTest, AMarkerAddedInTheArrangementLeavesTheRangeSelectionAlone) {
    Open();
    Command(32924);
    CProjectPage* ranges = Newest()->Page(kPageRanges);
    ASSERT_NE(ranges, nullptr);
    h.Advance(1000);
    h.Click(CellCentre(ranges, ranges->list.GetItemByIndex(1), 2));
    h.Pump();
    ASSERT_EQ(ranges->SelectedRows().size(), 1u);
    Command(32923);  // the same manager turns to its Markers page
    CProjectPage* markers = Newest()->Page(kPageMarkers);
    ASSERT_NE(markers, nullptr);
    const int rows = markers->list.GetCount();
    SetFocus(ViewOf(v));
    Command(33562);  // a marker at the cursor
    EXPECT_EQ(markers->list.GetCount(), rows + 1);
    EXPECT_EQ(ranges->SelectedRows().size(), 1u);
}

// A press in the arrangement shows the position under the pointer in the time
// displays, the transport console's position display among them, at once (not only
// when the console's own timer next looks).
TEST_F(ManagerFollowsTest, APressInTheArrangementShowsItsPositionInTheTransportConsole) {
    Open();
    v->pi_TimeFormat = TF_SAMPLES;
    Command(33158);  // Window > Transport Console
    ASSERT_TRUE(IsTransportConsoleOpen());
    SctrlControl* display = SctrlFindControl(GetTransportRoot(), kTransportStartDisplay, 0xffff, 0);
    ASSERT_NE(display, nullptr);
    TrackDisplay* td = &TrackAt(v, 1)->si_Displays[0];
    const int32_t x = SampleToPixel(td, 300000);
    char expected[51];
    FormatTransportPosition(v, PixelToSample(td, x), false, expected, sizeof expected);
    ASSERT_STRNE(display->text, expected);
    SendMessage(ViewOf(v), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, td->td_Top + td->td_Height / 2));
    EXPECT_STREQ(display->text, expected);
    SendMessage(ViewOf(v), WM_LBUTTONUP, 0, MAKELPARAM(x, td->td_Top + td->td_Height / 2));
    h.Pump();
}

}  // namespace
