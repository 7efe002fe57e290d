// The arrangement's mouse through the program, headless, on the project-window fixture
// opened from the File menu: every press, move and release goes through the window
// system to the view (virtual clock, no sleeps). Gestures: click or drag, moving a
// range, ruler zoom, the section splitter, both buttons, the double click. Timers: the
// held scroll button and scrolling while a range is dragged out of its display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/SongWindowFixture.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "TestSupport.h"
#include "view/editing/MixDefaults.h"
#include "view/draw/ObjectDraw.h"
#include "ScreenshotSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Options.h"
#include "edit/markers/DisplaySections.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"
#include "view/mouse/ArrangementMouse.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/arrangement/AutoScroll.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

constexpr int32_t kNoTop = 0x3FFFFFFF;
constexpr int32_t kNoBottom = static_cast<int32_t>(0xC0000000u);

struct ArrangementMouseTest : SongWindowFixture {
    int32_t split = 0;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        h.Advance(1100);  // the splash window closes
        ASSERT_NO_FATAL_FAILURE(OpenSong());
        split = SectionSplitPercent();
        Show(500, 0);
    }
    void TearDown() override {
        GetEngineSettings().MouseMode = 6;
        SectionSplitPercent() = split;
        SetOptionValue(5, 1);
        ResetDrawModeTable();
        SongWindowFixture::TearDown();
    }
    const ViewLayoutResult& Layout() const { return static_cast<CQor4View*>(v->pi_View)->Layout(); }
    void Render() {
        UpdateProjectWindow(v, 0);
        h.Pump();
    }
    TrackDisplay* Display(int32_t track = 0) { return &TrackAt(v, track)->si_Displays[0]; }
    // Section 0 shows `spp` samples per pixel from `start` on.
    void Show(int32_t spp, int32_t start) {
        Render();
        TrackDisplay* td = SectionDisplay(v, 0);
        ASSERT_GT(td->td_Width, 600);
        td->td_VisibleStart = start;
        td->td_VisibleEnd = start + td->td_Width * spp;
        if (td->td_VisibleEnd > v->pi_Length) v->pi_Length = td->td_VisibleEnd;
        ApplyDisplayView(v, 0, 0, 0);
        Render();
    }
    int32_t Span() { return SectionDisplay(v, 0)->td_VisibleEnd - SectionDisplay(v, 0)->td_VisibleStart; }
    POINT At(int32_t track, int32_t position, double fraction) {
        TrackDisplay* td = Display(track);
        return {SampleToPixel(td, position), td->td_Top + static_cast<int32_t>(td->td_Height * fraction)};
    }
    POINT Screen(POINT p) const { return h.At(View(), p.x, p.y); }
    // A point in the upper or lower half of section 0's ruler.
    POINT Ruler(int32_t x, bool lower) {
        const int32_t bottom = Layout().sections[0].top, top = bottom - Layout().rulerHeight;
        return {x, lower ? bottom - 2 : top + 2};
    }
};

// ---- Gestures -------------------------------------------------------------------------

TEST_F(ArrangementMouseTest, AReleaseWithin100MsAnd10PixelsIsAClickElseTheRangeIsKept) {
    GetEngineSettings().MouseMode = 1;  // "Ranges Mode"
    struct Case {
        uint32_t ms;
        int32_t dx, dy;
        int32_t rangePx;  // the range's length in pixels after the release (0: a cursor)
    } cases[] = {
        {0, 0, 0, 0},      // a plain click
        {50, 5, 3, 0},     // a little movement, quickly released: a click
        {150, 0, 0, 0},    // exactly at the press point: a click however long it took
        {50, 40, 0, 40},   // more than 10 pixels (and past the 30 pixel drag threshold): a range
        {300, 5, 0, 5},    // held past 100 ms (and past the drag delay): a range of 5 pixels
        {99, 11, 0, 0},    // 11 pixels, but the drag was held back: the cursor stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms, " << c.dx << " px");
        h.Advance(1000);
        const POINT p = At(0, 150000, 0.5);
        const int32_t p0 = PixelToSample(Display(), p.x);
        h.MouseDown(Screen(p));
        h.Advance(c.ms);
        const POINT q{p.x + c.dx, p.y + c.dy};
        if (c.dx || c.dy) h.MouseMove(Screen(q));
        h.MouseUp(Screen(q));
        const RangeInfo& r = v->pi_RangeInfo;
        EXPECT_EQ(r.ri_Left, p0);
        EXPECT_EQ(r.ri_Right, PixelToSample(Display(), p.x + c.rangePx));
        EXPECT_EQ(r.ri_StartChannel, 0);
        EXPECT_EQ(r.ri_Top, kNoTop);
        EXPECT_EQ(r.ri_Bottom, kNoBottom);
    }
}

TEST_F(ArrangementMouseTest, ARangeDraggedLeftPastZeroKeepsItsLengthAndStopsThere) {
    GetEngineSettings().MouseMode = 1;
    RangeInfo r = v->pi_RangeInfo;
    r.ri_Left = 60000, r.ri_Right = 100000, r.ri_StartChannel = 0, r.ri_EndChannel = 1;
    SetMarkedRange(v, &v->pi_RangeInfo, r, 1);
    Render();
    // Shift held while dragging from inside the range moves the whole range.
    const POINT p = At(0, 80000, 0.5);
    h.MouseDown(Screen(p));
    h.Advance(300);
    h.MouseMove(Screen({p.x - 60, p.y}), Harness::kShift);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 60000 - 60 * 500);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 100000 - 60 * 500);
    h.MouseMove(Screen({Display()->td_Left + 1, p.y}), Harness::kShift);
    h.MouseUp(Screen({Display()->td_Left + 1, p.y}), 0, Harness::kShift);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 40000);
    // Without Shift a drag that stays inside the range changes nothing.
    h.Advance(1000);
    const POINT q = At(0, 20000, 0.5);
    h.MouseDown(Screen(q));
    h.Advance(300);
    h.MouseMove(Screen({q.x + 20, q.y}));
    h.MouseUp(Screen({q.x + 20, q.y}));
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 40000);
}

TEST_F(ArrangementMouseTest, RulerDragZoomsOnlyBeyond20PixelsBy2ToTheSteps) {
    struct Case {
        int32_t spp, dy;
        double factor;  // of the visible length; 0: 32 samples
    } cases[] = {
        {500, 20, 1.0},                    // within 20 pixels: no zoom
        {500, -20, 1.0},
        {500, 24, std::pow(2.0, -0.2)},   // 24 pixels down: in by 2^0.2
        {500, 27, std::pow(2.0, -0.2)},   // steps of 4 pixels
        {500, 28, std::pow(2.0, -0.4)},
        {100, -24, std::pow(2.0, 0.2)},   // up: out
        {2, 300, 0},                      // never below 32 samples
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spp << " spp, " << c.dy << " px");
        Show(c.spp, 20000);
        h.Advance(1000);
        const int32_t before = Span();
        const POINT p = Ruler(SampleToPixel(Display(), 20000 + 50 * c.spp), false);
        h.MouseDown(Screen(p));
        h.MouseMove(Screen({p.x, p.y + c.dy}));
        const int32_t expected = c.factor == 0 ? 32 : static_cast<int32_t>(std::llround(before * c.factor));
        EXPECT_EQ(Span(), expected);
        // The gesture's width is the global zoom width, applied (no longer pending).
        if (c.factor != 1.0) EXPECT_EQ(ZoomWidth().width, expected);
        EXPECT_EQ(ZoomWidth().flags & kZoomWidthPending, 0u);
        h.MouseUp(Screen({p.x, p.y + c.dy}));
        EXPECT_EQ(Span(), expected);
        EXPECT_EQ(Display(1)->td_VisibleEnd - Display(1)->td_VisibleStart, expected);
    }
}

TEST_F(ArrangementMouseTest, ASplitterDragTo5PercentStopsAt10Percent) {
    v->pi_Displays = 2;
    v->pi_VisibleStartChannels[1] = 0;
    v->pi_VisibleEndChannels[1] = 2;
    SectionSplitPercent() = 50;
    Render();
    ASSERT_EQ(Layout().sectionCount, 2);
    RECT c{};
    GetClientRect(View(), &c);
    const int32_t y = Layout().sections[1].top - Layout().rulerHeight;
    const int32_t x = Display()->td_Left + 100;
    h.MouseDown(Screen({x, y}));
    h.MouseMove(Screen({x, c.bottom * 30 / 100}));
    EXPECT_EQ(SectionSplitPercent(), c.bottom * 30 / 100 * 100 / c.bottom);
    h.MouseMove(Screen({x, c.bottom * 5 / 100}));
    h.MouseUp(Screen({x, c.bottom * 5 / 100}));
    EXPECT_EQ(SectionSplitPercent(), 10);
    h.Pump();
    EXPECT_EQ(Layout().sections[0].bottom, c.bottom * 10 / 100);
}

TEST_F(ArrangementMouseTest, BothButtonsDownOpenTheObjectEditorOnTheSelectedObject) {
    PlayListEntry* c = HeadOf<PlayListEntry>(&TrackAt(v, 1)->si_ObjectList);
    ASSERT_NE(c, nullptr);
    const POINT p = At(1, 66150, 0.8);
    const int32_t start = c->ple_StartZeit;
    ASSERT_EQ(GetOpenObjectEditor(), nullptr);
    const size_t modals = h.Modals().size();
    h.MouseDown(Screen(p), 1);
    h.MouseDown(Screen(p), 0);
    ASSERT_NE(GetOpenObjectEditor(), nullptr);
    EXPECT_EQ(GetObjectEditorObject(), c);
    h.MouseUp(Screen(p), 0);
    h.MouseUp(Screen(p), 1);
    // No popup and no range or object gesture followed.
    EXPECT_EQ(h.Modals().size(), modals);
    EXPECT_EQ(c->ple_StartZeit, start);
    CloseObjectEditor(v, 1);
    h.Pump();
}

TEST_F(ArrangementMouseTest, DoubleClickZoomsOnlyWhenDisableDoubleClickZoomIsOff) {
    GetEngineSettings().MouseMode = 1;
    for (int32_t option : {1, 0}) {
        SCOPED_TRACE(option);
        SetOptionValue(5, option);
        Show(500, 0);
        RangeInfo r = v->pi_RangeInfo;
        r.ri_Left = 100000, r.ri_Right = 150000, r.ri_StartChannel = 0, r.ri_EndChannel = 1;
        SetMarkedRange(v, &v->pi_RangeInfo, r, 1);
        h.Advance(1000);
        const int32_t before = Span();
        const POINT p = At(0, 120000, 0.5);
        h.DoubleClick(Screen(p));
        if (option) {
            // The first click made the cursor; the double click changes nothing more.
            EXPECT_EQ(Span(), before);
            EXPECT_EQ(v->pi_RangeInfo.ri_Left, PixelToSample(Display(), p.x));
            EXPECT_EQ(v->pi_RangeInfo.ri_Right, PixelToSample(Display(), p.x));
        } else {
            // The range of the press comes back and the section shows it.
            EXPECT_EQ(SectionDisplay(v, 0)->td_VisibleStart, 100000);
            EXPECT_EQ(SectionDisplay(v, 0)->td_VisibleEnd, 150000);
            EXPECT_EQ(v->pi_RangeInfo.ri_Left, 100000);
            EXPECT_EQ(v->pi_RangeInfo.ri_Right, 150000);
        }
    }
}

TEST_F(ArrangementMouseTest, AMarkerClickedPutsTheCursorThereAndADragMovesItWithOneUndoStep) {
    auto markers = [&] {
        std::vector<int32_t> out;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m)) out.push_back(m->mle_Start);
        return out;
    };
    ASSERT_EQ(markers(), (std::vector<int32_t>{1000, 50000}));
    // The marker bar's upper half above the first track.
    const int32_t y = Display()->td_Top - MarkerBarHeight() + 3;
    const POINT two{SampleToPixel(Display(), 50000), y};
    h.Click(Screen({two.x + 2, y}));
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 50000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 50000);
    const int32_t undo = v->pi_UndoCount;
    // Dragged 20 pixels right (past the drag delay), then left of "one": the list stays sorted.
    h.Advance(1000);
    h.MouseDown(Screen(two));
    h.Advance(250);
    h.MouseMove(Screen({two.x + 20, y}));
    h.MouseUp(Screen({two.x + 20, y}));
    EXPECT_EQ(markers(), (std::vector<int32_t>{1000, 60000}));
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 60000);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    h.Advance(1000);
    const POINT moved{SampleToPixel(Display(), 60000), y};
    h.MouseDown(Screen(moved));
    h.Advance(250);
    h.MouseMove(Screen({Display()->td_Left, y}));
    h.MouseUp(Screen({Display()->td_Left, y}));
    EXPECT_EQ(markers(), (std::vector<int32_t>{0, 1000}));
    EXPECT_EQ(v->pi_UndoCount, undo + 2);
}

TEST_F(ArrangementMouseTest, ShiftOnATempoMarkerDragsItsTempoAQuarterBeatAPixelAndNeverTo1) {
    MarkerListEntry* m = CreateMarkerListEntry("test", 1);
    m->ple_Kind = PLE_MARKER;
    m->mle_Start = m->mle_End = 150000;
    m->mle_Flags = 0x100;
    m->mle_Tempo = 120.0;
    AddTail(&v->pi_MarkerLists[0], &m->node, &v->pi_MarkerCounts[0]);
    Render();
    const POINT p{SampleToPixel(Display(), 150000), Display()->td_Top - MarkerBarHeight() + 3};
    const int32_t undo = v->pi_UndoCount;
    h.MouseDown(Screen(p), 0, Harness::kShift);
    struct Step {
        int32_t dy;
        double tempo;
    } steps[] = {{40, 110.0}, {-20, 125.0}, {2, 119.5}, {600, 119.5}};  // 120 - 600 / 4 would be below 1
    for (const Step& st : steps) {
        h.MouseMove(Screen({p.x, p.y + st.dy}), Harness::kShift);
        EXPECT_DOUBLE_EQ(m->mle_Tempo, st.tempo) << st.dy;
    }
    h.MouseUp(Screen({p.x, p.y + 600}), 0, Harness::kShift);
    EXPECT_EQ(m->mle_Start, 150000);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
}

TEST_F(ArrangementMouseTest, ATrackBorderDragSharesTheTwoTracksHeights) {
    ASSERT_TRUE(OldTrackSpacing());
    const int32_t h0 = Display(0)->td_Height, h1 = Display(1)->td_Height;
    // The border above track 2, in the head column.
    const POINT p{Display(1)->td_Left - 40, Display(1)->td_Top - 1};
    h.MouseDown(Screen(p));
    h.MouseMove(Screen({p.x, p.y + 60}));
    h.MouseUp(Screen({p.x, p.y + 60}));
    Render();
    auto weight = [](int32_t v) { return v < 1 ? 0x8000 : v; };
    EXPECT_EQ(weight(TrackHeightValue(TrackAt(v, 0), 0)) + weight(TrackHeightValue(TrackAt(v, 1), 0)), 0x10000);
    EXPECT_NEAR(Display(0)->td_Height, h0 + 60, 3);
    EXPECT_NEAR(Display(1)->td_Height, h1 - 60, 3);
}

TEST_F(ArrangementMouseTest, ADoubleClickOnTheRulerTakesTheSpanBetweenMarkersOrRecallsTheLastRange) {
    // Upper half: the span between the markers around the point ("one" 1000, "two" 50000).
    const int32_t rulerBottom = Layout().sections[0].top, rulerTop = rulerBottom - Layout().rulerHeight;
    const int32_t x = SampleToPixel(Display(), 30000);
    h.Advance(1000);
    h.DoubleClick(Screen({x, rulerTop + 2}));
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 1000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 50000);
    // Lower half: the first click of the double click leaves a cursor inside the range;
    // the double click brings the range back from the history.
    h.Advance(1000);
    h.MouseDown(Screen({x, rulerBottom - 2}));
    h.MouseUp(Screen({x, rulerBottom - 2}));
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, v->pi_RangeInfo.ri_Right);
    h.Advance(1000);
    h.DoubleClick(Screen({x, rulerBottom - 2}));
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 1000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 50000);
}

TEST_F(ArrangementMouseTest, TheScrollBarThumbMovesTheWindowAndItsEdgesResizeIt) {
    const TrackDisplay& bar = v->pi_TrackDisplays[3];
    const int32_t usable = bar.td_Width - 16, y = bar.td_Top + bar.td_Height / 2;
    auto px = [&](int64_t pos) { return bar.td_Left + static_cast<int32_t>(pos * usable / v->pi_Length); };
    struct Case {
        const char* part;
        int32_t dx;
        int32_t startMoves, endMoves;  // in pixels of the bar
    } cases[] = {
        {"thumb", 30, 30, 30},
        {"thumb", -20, -20, -20},
        {"left edge", 15, 15, 0},
        {"right edge", -15, 0, -15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.part << " " << c.dx);
        Show(100, 100000);
        const int32_t S = SectionDisplay(v, 0)->td_VisibleStart, E = SectionDisplay(v, 0)->td_VisibleEnd;
        const int32_t from = px(S), to = px(E) + 16;
        const int32_t x = std::string(c.part) == "thumb" ? (from + to) / 2 : std::string(c.part) == "left edge" ? from + 1 : to - 1;
        h.Advance(1000);
        h.MouseDown(Screen({x, y}));
        h.MouseMove(Screen({x + c.dx, y}));
        h.MouseUp(Screen({x + c.dx, y}));
        // The pixels dragged in samples of the bar (the whole project over its width).
        auto samples = [&](int32_t pixels) { return static_cast<int32_t>(int64_t{pixels} * v->pi_Length / usable); };
        EXPECT_EQ(SectionDisplay(v, 0)->td_VisibleStart, S + samples(c.startMoves));
        EXPECT_EQ(SectionDisplay(v, 0)->td_VisibleEnd, E + samples(c.endMoves));
        EXPECT_EQ(Display(1)->td_VisibleStart, SectionDisplay(v, 0)->td_VisibleStart);
    }
}

// ---- Timers ---------------------------------------------------------------------------

TEST_F(ArrangementMouseTest, AHeldScrollButtonStepsAt0And500ThenEvery60Ms) {
    // The repeat itself at exact times.
    Show(100, 100000);
    const uint32_t t0 = ClockNow();
    ScrollStepLeft(v, 0, 0);
    StartScrollRepeat(v, 1);
    std::vector<uint32_t> steps{0};
    int32_t last = SectionDisplay(v, 0)->td_VisibleStart;
    for (uint32_t t = 1; t <= 700; ++t) {
        RepeatScrollButton(v, t0 + t);
        if (SectionDisplay(v, 0)->td_VisibleStart != last) steps.push_back(t), last = SectionDisplay(v, 0)->td_VisibleStart;
    }
    StopAutoScroll();
    EXPECT_EQ(steps, (std::vector<uint32_t>{0, 500, 560, 620, 680}));

    // Through the window: a press left of the scroll bar's thumb, held; the main
    // frame's 30 ms timer steps the repeat.
    Show(100, 100000);
    const TrackDisplay& bar = v->pi_TrackDisplays[3];
    ASSERT_GT(bar.td_Width, 100);
    const POINT p{bar.td_Left + 2, bar.td_Top + bar.td_Height / 2};
    const int32_t step = Span() / 12;
    const int32_t start = SectionDisplay(v, 0)->td_VisibleStart;
    h.MouseDown(Screen(p));
    const uint32_t pressed = ClockNow();
    EXPECT_EQ(SectionDisplay(v, 0)->td_VisibleStart, start - step);
    std::vector<uint32_t> times{0};
    last = SectionDisplay(v, 0)->td_VisibleStart;
    for (int i = 0; i < 700; ++i) {
        h.Advance(1);
        if (SectionDisplay(v, 0)->td_VisibleStart != last)
            times.push_back(ClockNow() - pressed), last = SectionDisplay(v, 0)->td_VisibleStart;
    }
    ASSERT_GE(times.size(), 3u);
    EXPECT_GE(times[1], 500u);
    EXPECT_LT(times[1], 530u);
    EXPECT_GE(times[2] - times[1], 60u);
    EXPECT_LT(times[2] - times[1], 90u);
    h.MouseUp(Screen(p));
    const int32_t after = SectionDisplay(v, 0)->td_VisibleStart;
    h.Advance(300);
    EXPECT_EQ(SectionDisplay(v, 0)->td_VisibleStart, after);
    EXPECT_EQ(ScrollRepeatState(), 0);
}

TEST_F(ArrangementMouseTest, ARangeDraggedLeftOfItsDisplayScrollsAndCtrlPressedMeanwhileWidens) {
    GetEngineSettings().MouseMode = 1;
    TrackDisplay* td = Display();
    const int32_t W = td->td_Width;
    // The display shows 100 samples a pixel: 10 pixels outside scroll 2 * 10 * 100 a tick.
    v->pi_Length = 400 * W;
    Show(100, 200 * W);
    const POINT p = At(0, 200 * W + 300 * 100, 0.5);
    h.MouseDown(Screen(p));
    h.Advance(300);
    const POINT out{td->td_Left - 10, p.y};
    h.MouseMove(Screen(out));
    const int32_t start = SectionDisplay(v, 0)->td_VisibleStart, end = SectionDisplay(v, 0)->td_VisibleEnd;
    const int32_t edge = v->pi_RangeInfo.ri_Right;
    ASSERT_LT(edge, v->pi_RangeInfo.ri_Left);
    h.Advance(30);
    EXPECT_EQ(SectionDisplay(v, 0)->td_VisibleStart, start - 2000);
    EXPECT_EQ(SectionDisplay(v, 0)->td_VisibleEnd, end - 2000);
    h.Advance(30);
    EXPECT_EQ(SectionDisplay(v, 0)->td_VisibleStart, start - 4000);
    // The range's moving end goes along, the other tracks show the same window.
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, edge - 4000);
    EXPECT_EQ(Display(1)->td_VisibleStart, start - 4000);
    // Ctrl pressed during the drag widens by 1.5 * dx / W of the length on both sides.
    h.KeyDown(VK_CONTROL);
    const int32_t s2 = SectionDisplay(v, 0)->td_VisibleStart, e2 = SectionDisplay(v, 0)->td_VisibleEnd;
    const int64_t widen = int64_t{10} * (e2 - s2) * 3 / (2 * W);
    h.Advance(30);
    EXPECT_EQ(SectionDisplay(v, 0)->td_VisibleStart, s2 - widen);
    EXPECT_EQ(SectionDisplay(v, 0)->td_VisibleEnd, e2 + widen);
    h.KeyUp(VK_CONTROL);
    h.MouseUp(Screen(out));
    // Released: nothing scrolls any more.
    const int32_t s3 = SectionDisplay(v, 0)->td_VisibleStart;
    h.Advance(90);
    EXPECT_EQ(SectionDisplay(v, 0)->td_VisibleStart, s3);
    EXPECT_FALSE(IsAutoScrollArmed());
}

}  // namespace

namespace {

TEST_F(ArrangementMouseTest, TheMarkerBarIsTheSkinsRulerAndAClickLowInItStillTakesTheCursor) {
    ASSERT_TRUE(GetSkinElement(27, 0));
    EXPECT_EQ(MarkerBarHeight(), ElementHeight(27, 0, 0));
    EXPECT_EQ(MarkerBarHeight(), 22);
    RECT bar{};
    GetMarkerBarRect(&bar, v, 0);
    EXPECT_EQ(bar.top, Display()->td_Top - 22);
    EXPECT_EQ(bar.bottom, Display()->td_Top);
    EXPECT_EQ(bar.left, Display()->td_Left);
    // 20 pixels above the first track: in the upper half of the 22-pixel bar.
    const int32_t y = Display()->td_Top - 20;
    h.Click(Screen({SampleToPixel(Display(), 50000) + 1, y}));
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 50000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 50000);
    // The lower half belongs to the punch markers: a plain marker there is not hit.
    h.Advance(1000);
    h.Click(Screen({SampleToPixel(Display(), 1000) + 1, Display()->td_Top - 3}));
    EXPECT_NE(v->pi_CurrentMarker ? v->pi_CurrentMarker->mle_Start : -1, 1000);
}

TEST_F(ArrangementMouseTest, AZoomStepRedrawsOnlyTheTracksWhoseViewChanged) {
    ASSERT_GE(TrackCount(v), 2);
    const COLORREF kMark = plat::gfx::RGB(255, 0, 255);
    TrackDisplay* first = Display(0);
    TrackDisplay* second = Display(1);
    const POINT a{first->td_Left + 40, first->td_Top + first->td_Height / 2};
    const POINT b{second->td_Left + 40, second->td_Top + second->td_Height / 2};
    auto mark = [&] {
        HDC dc = GetDC(View());
        dc->FillSolidRect(a.x, a.y, 3, 3, kMark);
        dc->FillSolidRect(b.x, b.y, 3, 3, kMark);
        ReleaseDC(View(), dc);
        ASSERT_EQ(h.Pixel(View(), a.x + 1, a.y + 1), kMark);
        ASSERT_EQ(h.Pixel(View(), b.x + 1, b.y + 1), kMark);
    };
    // Nothing changed: nothing is drawn.
    mark();
    UpdateDisplays(v);
    h.Pump();
    EXPECT_EQ(h.Pixel(View(), a.x + 1, a.y + 1), kMark);
    EXPECT_EQ(h.Pixel(View(), b.x + 1, b.y + 1), kMark);
    // The second track's values zoomed: only its row is drawn again.
    second->td_TopValue /= 2;
    second->td_BottomValue /= 2;
    UpdateDisplays(v);
    h.Pump();
    EXPECT_EQ(h.Pixel(View(), a.x + 1, a.y + 1), kMark);
    EXPECT_NE(h.Pixel(View(), b.x + 1, b.y + 1), kMark);
    // A scroll step moves every track of the section: all are drawn.
    mark();
    const int32_t step = Span() / 12;
    first->td_VisibleStart += step;
    first->td_VisibleEnd += step;
    ApplyDisplayView(v, 0, 0, 0);
    UpdateDisplays(v);
    h.Pump();
    EXPECT_NE(h.Pixel(View(), a.x + 1, a.y + 1), kMark);
    EXPECT_NE(h.Pixel(View(), b.x + 1, b.y + 1), kMark);
}

}  // namespace

namespace {

// The property label names each switched-on effect of the object's chain by its
// short name; an effect that is off, or one with no short name, adds nothing.
TEST_F(ArrangementMouseTest, ObjectPropertyLabelNamesTheObjectsChainEffects) {
    PlayListEntry* o = HeadOf<PlayListEntry>(&TrackAt(v, 0)->si_ObjectList);
    ASSERT_NE(o, nullptr);
    const int32_t ids[] = {234, 241, 242, 192};
    SetObjectEffectChain(o, ids, 4);
    CAudioEffChain* chain = GetObjectEffectChain(o, 0);
    ASSERT_NE(chain, nullptr);
    CAudioEffect* vocoder = nullptr;
    for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
        CAudioEffect* e = chain->GetChildAt(i);
        e->SwitchOn(true, false, false);
        if (e->GetEffectId(0) == 242) vocoder = e;
    }
    ASSERT_NE(vocoder, nullptr);
    vocoder->SwitchOn(false, false, false);
    const std::string text = ObjectPropertiesText(o);
    EXPECT_NE(text.find("MBDyn AmpS "), std::string::npos) << text;
    EXPECT_EQ(text.find("Voc"), std::string::npos) << text;
    FreeObjectEffectChain(o);
}

TEST_F(ArrangementMouseTest, ScreenshotTempoMarkerLabelsAndObjectPropertyLabels) {
    // A tempo marker with a meter and a bar-position marker in the ruler.
    auto tempo = [&](int32_t at, uint32_t state, double bpm, double measure) {
        MarkerListEntry* m = CreateMarkerListEntry("test", 1);
        m->ple_Kind = PLE_MARKER;
        m->mle_Start = m->mle_End = at;
        m->mle_Flags = MLE_TEMPO;
        m->mle_State = state;
        m->mle_Tempo = bpm;
        m->mle_Measure = measure;
        m->mle_Value1 = 3;
        m->mle_Value2 = 4;
        AddTail(&v->pi_MarkerLists[0], &m->node, &v->pi_MarkerCounts[0]);
    };
    Render();
    RECT bar{};
    GetMarkerBarRect(&bar, v, 0);
    const plat::gfx::Surface before = h.Snapshot(View());
    tempo(120000, MLE_STATE_METER, 96.0, 0.0);
    tempo(200000, MLE_STATE_BAR_POSITION, 0.0, 2.5);
    // The first object's own equalizer, switched on with a band raised.
    PlayListEntry* o = HeadOf<PlayListEntry>(&TrackAt(v, 0)->si_ObjectList);
    ASSERT_NE(o, nullptr);
    ObjectEqualizer* eq = GetOrCreateObjectEqualizer(o);
    ASSERT_NE(eq, nullptr);
    eq->bands[1].gain = 6.0f;
    o->ple_Flags2 |= 0x400;
    EXPECT_NE(ObjectPropertiesText(o).find("EQ"), std::string::npos);
    Render();
    const plat::gfx::Surface after = h.Snapshot(View());
    int32_t changed = 0;
    for (int32_t y = bar.top; y < bar.bottom; ++y)
        for (int32_t x = SampleToPixel(Display(), 120000); x < bar.right; ++x)
            changed += before.GetColor(x, y) != after.GetColor(x, y);
    EXPECT_GT(changed, 100);
    qortest::Screenshot(h, GetParent(View()), "arrangement-tempo-labels", qortest::ShotCheck::Drawn);
}

}  // namespace
