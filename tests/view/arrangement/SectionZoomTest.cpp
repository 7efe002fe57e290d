// The section windows and the range: zoom, scroll, track zoom, flips, bounds,
// history, frame snapping and window widths, as one table of cases.
#include <functional>
#include <string>
#include <vector>

#include "edit/markers/DisplaySections.h"
#include "storage/ProjectTestSupport.h"
#include "ui/time/TimeFormat.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"

namespace {

using projtest::ProjectFileTest;

// Checks how view commands change the visible window, the range, the value window and the track
// span of small projects built in memory. Each check writes a start state straight into the
// project, runs one command and compares the exact numbers left behind. Horizontal cases sit in
// one table run by a single test, which closes the projects after each case; the vertical commands
// have two tests of their own, because they move sample values in a wave project but tracks in a
// virtual one. The helpers are public because the table's lambdas call them through a
// SectionZoomTest reference, which protected access would refuse.
class SectionZoomTest : public ProjectFileTest {
public:
    ProjektInfo* Virtual(int tracks, int32_t length) {
        ProjektInfo* p = NewVirtualProject("song.VIP", tracks, length);
        ResetProjectViews(p);
        return p;
    }
    // Serves only as the source of an object, so unlike the other two makers it does not reset the
    // views.
    ProjektInfo* Ram(const char* name, int32_t length) { return NewRamProject(name, 1, length, 1); }
    ProjektInfo* Wave(int32_t length) {
        ProjektInfo* p = NewRamProject("w.RAP", 1, length, 1);
        ResetProjectViews(p);
        return p;
    }
    // Writes the bounds directly, so a case can start from a window no command has adjusted.
    // td_Width is set to 1000 each time; a case that needs another width must set it after this
    // call or not use it.
    static void Window(ProjektInfo* p, int32_t s, int32_t e) {
        SectionDisplay(p)->td_VisibleStart = s;
        SectionDisplay(p)->td_VisibleEnd = e;
        SectionDisplay(p)->td_Width = 1000;
    }
    static std::pair<int32_t, int32_t> W(ProjektInfo* p) {
        return {SectionDisplay(p)->td_VisibleStart, SectionDisplay(p)->td_VisibleEnd};
    }
    static std::pair<int32_t, int32_t> R(ProjektInfo* p) { return {p->pi_RangeInfo.ri_Left, p->pi_RangeInfo.ri_Right}; }
    // Bypasses SetRangeBounds, so the range history does not learn of this range. The recall case
    // depends on that.
    static void Range(ProjektInfo* p, int32_t a, int32_t b) {
        p->pi_RangeInfo.ri_Left = a;
        p->pi_RangeInfo.ri_Right = b;
    }
    using P = std::pair<int32_t, int32_t>;
    using Move = std::function<void(ProjektInfo*)>;
    // The window at `from`, then `move`: the window stands at `to`.
    static void ExpectWindowAfter(ProjektInfo* p, P from, const Move& move, P to) {
        Window(p, from.first, from.second);
        move(p);
        EXPECT_EQ(W(p), to);
    }
    // The range at `from`, then `move`: the range is `to`.
    static void ExpectRangeAfter(ProjektInfo* p, P from, const Move& move, P to) {
        Range(p, from.first, from.second);
        move(p);
        EXPECT_EQ(R(p), to);
    }
};

TEST_F(SectionZoomTest, CaseTable) {
    // The function takes the fixture as a parameter because the table's lambdas capture nothing;
    // the text names the case in a failure message.
    struct Case {
        const char* what;
        std::function<void(SectionZoomTest&)> run;
    };
    const std::vector<Case> cases = {
        {"Zoom In on 7 samples does nothing, on 8 gives 4",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 1000);
             Range(p, 500, 500);
             const Move zoomIn = [](ProjektInfo* q) { ZoomInHorizontal(q, 0); };
             // Halving 7 samples would leave fewer than 4, so the window stays. 8 samples halve to
             // exactly 4, which is still allowed.
             ExpectWindowAfter(p, {100, 107}, zoomIn, {100, 107});
             Window(p, 100, 108);
             zoomIn(p);
             EXPECT_EQ(W(p).second - W(p).first, 4);
         }},
        {"Zoom In with the cursor at 10 in 0..1000 gives 0..500",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 5000);
             Range(p, 10, 10);
             // A window of 500 centred on 10 would begin at -240, before the project; the expected
             // one starts at 0 and keeps its full width.
             ExpectWindowAfter(p, {0, 1000}, [](ProjektInfo* q) { ZoomInHorizontal(q, 0); }, {0, 500});
         }},
        {"Section Left: 300..500 gives 100..300, 100..500 gives 0..400",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 5000);
             const Move left = [](ProjektInfo* q) { ScrollSectionLeft(q); };
             // The window moves by its own width, here 200. In the next line the width is 400 and
             // only 100 samples are left, so it stops at 0 and keeps the 400 instead of shrinking.
             ExpectWindowAfter(p, {300, 500}, left, {100, 300});
             ExpectWindowAfter(p, {100, 500}, left, {0, 400});
         }},
        {"Scroll step: a 24-sample window moves by 2, an 11-sample one by 1",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 5000);
             // 2 is a twelfth of 24. A twelfth of 11 would round down to 0 and the window would
             // never move, hence the step of 1 in the next line.
             ExpectWindowAfter(p, {100, 124}, [](ProjektInfo* q) { ScrollStepLeft(q, 0, 0); }, {98, 122});
             ExpectWindowAfter(p, {100, 111}, [](ProjektInfo* q) { ScrollStepRight(q, 0, 0); }, {101, 112});
         }},
        {"Section Right clamps a wave project and lengthens a virtual one",
         [](SectionZoomTest& t) {
             const Move right = [](ProjektInfo* q) { ScrollSectionRight(q); };
             ProjektInfo* w = t.Wave(1000);
             // The window already ends at the wave's last sample, and scrolling must not change
             // the length of the audio.
             ExpectWindowAfter(w, {600, 1000}, right, {600, 1000});
             EXPECT_EQ(w->pi_Length, 1000);
             ProjektInfo* v = t.Virtual(2, 1000);
             // A virtual project may grow: moving on by the width of 400 ends at 1400, and the
             // length follows to keep the window inside the project.
             ExpectWindowAfter(v, {600, 1000}, right, {1000, 1400});
             EXPECT_EQ(v->pi_Length, 1400);
         }},
        {"Zoom In Track: 9 visible tracks give 4, 5 give 4",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(12, 1000);
             // The end is exclusive, so 0 and 9 show nine tracks. Nine halve to 4; the five tracks
             // set further down would halve to 2 but give 4, the least this zoom shows here.
             p->pi_VisibleStartChannels[0] = 0, p->pi_VisibleEndChannels[0] = 9;
             StoreCurrentTrack(p, 11);
             ZoomInTrack(p);
             EXPECT_EQ(p->pi_VisibleEndChannels[0] - p->pi_VisibleStartChannels[0], 4);
             p->pi_VisibleStartChannels[0] = 2, p->pi_VisibleEndChannels[0] = 7;
             ZoomInTrack(p);
             EXPECT_EQ(p->pi_VisibleEndChannels[0] - p->pi_VisibleStartChannels[0], 4);
         }},
        {"Flip left: 100..400 stays, 400..500 gives 300..400",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 5000);
             Window(p, 0, 5000);
             const Move flipLeft = [](ProjektInfo* q) { MoveCursorOrRangeLeft(q, 5, 0, 0); };
             // Flipping moves the range by its own length. 100..400 would land on -200..100, so it
             // is left alone rather than cut off at 0; 400..500 has room and becomes 300..400.
             ExpectRangeAfter(p, {100, 400}, flipLeft, {100, 400});
             ExpectRangeAfter(p, {400, 500}, flipLeft, {300, 400});
         }},
        {"SetRangeBounds(500, -234) leaves the history and sets the cursor; (900, 400) gives the cursor 900",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 5000);
             SetRangeBounds(p, 100, 200);
             // Copied by value, so that the later comparison is against the old entry and not
             // against whatever the history holds by then.
             const RangeInfo before = GetRangeHistory(p)[0];
             SetRangeBounds(p, 500, kCursorOnly);
             EXPECT_EQ(R(p), P(500, 500));
             EXPECT_EQ(GetRangeHistory(p)[0].ri_Left, before.ri_Left);
             EXPECT_EQ(GetRangeHistory(p)[0].ri_Right, before.ri_Right);
             // A right bound below the left one does not get swapped; the range collapses to a
             // cursor at the left value.
             SetRangeBounds(p, 900, 400);
             EXPECT_EQ(R(p), P(900, 900));
         }},
        {"RecallLastRange twice returns to the first range",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 5000);
             SetRangeBounds(p, 100, 200);
             Range(p, 300, 400);  // a range set by dragging, not yet in the history
             // The recall exchanges the current range with the remembered one. Were 300..400 not
             // kept here, the second recall could not bring it back.
             RecallLastRange(p);
             EXPECT_EQ(R(p), P(100, 200));
             RecallLastRange(p);
             EXPECT_EQ(R(p), P(300, 400));
         }},
        {"Frame snap at 25 fps and 48 kHz gives multiples of 1920",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 480000);
             p->pi_SampleRate = 48000;
             p->pi_TimeFormat = TF_SMPTE_25;
             ProjectSnap(p).flags = 1;
             ProjectSnap(p).mode = 8;
             // One frame is 48000 / 25 = 1920 samples, so the nearest frame is at most 960 away.
             // 959 and 961 lie on both sides of that midpoint and 1920 is already on a frame; 5000
             // has 5760 as its nearest frame, 760 away.
             for (int32_t pos : {0, 959, 961, 1920, 5000, 100001}) {
                 const int32_t s = SnapPosition(p, nullptr, pos, 0);
                 EXPECT_EQ(s % 1920, 0) << pos;
                 EXPECT_LE(std::abs(s - pos), 960) << pos;
             }
         }},
        {"SetVisibleWidth with width 1 gives 2 samples",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 5000);
             Window(p, 1000, 2000);
             Range(p, 1500, 1500);
             // A width of 1 is raised to 2, so the window cannot shrink to a single sample.
             SetVisibleWidth(p, SectionDisplay(p), 1, -1, -1);
             EXPECT_EQ(W(p).second - W(p).first, 2);
         }},
        {"ZoomAtPosition: the global width around a position that keeps its place, on every track",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 100000);
             Window(p, 10000, 20000);
             Range(p, 0, 0);
             // The width is global and carries a pending flag, which the zoom must clear once it
             // has handled the request.
             ZoomWidth() = {4000, kZoomWidthPending};
             ZoomAtPosition(p, 12500, nullptr);  // a quarter into the window stays a quarter in
             // 12500 lies 2500 into a window of 10000, a quarter. A quarter of the new width 4000
             // is 1000, so the window starts at 12500 - 1000 = 11500.
             EXPECT_EQ(W(p), P(11500, 15500));
             const TrackDisplay& second = NextOf(HeadOf<SampleInfo>(&p->pi_TrackList))->si_Displays[0];
             EXPECT_EQ(P(second.td_VisibleStart, second.td_VisibleEnd), P(11500, 15500));
             EXPECT_EQ(ZoomWidth().flags & kZoomWidthPending, 0u);
             // A display of its own is zoomed in a copy: the arrangement stays.
             TrackDisplay own = *SectionDisplay(p);
             ZoomWidth() = {1000, kZoomWidthPending};
             ZoomAtPosition(p, 12000, &own);
             // The display passed in keeps its bounds too, although the width asked for was 1000;
             // only the pending flag changes.
             EXPECT_EQ(P(own.td_VisibleStart, own.td_VisibleEnd), P(11500, 15500));
             EXPECT_EQ(W(p), P(11500, 15500));
             EXPECT_EQ(ZoomWidth().flags & kZoomWidthPending, 0u);
             // A fixed end that leaves no room for the width centres the window instead,
             // kept inside the project.
             ZoomDisplay(p, SectionDisplay(p), 3000, -1, 1000);
             // Ending at 1000 with width 3000 would start at -2000. The old window 11500..15500
             // has its middle at 13500, and 1500 to each side gives 12000..15000.
             EXPECT_EQ(W(p), P(12000, 15000));
             ZoomDisplay(p, SectionDisplay(p), 3000, -1, 99000);
             // This end leaves room, so it is kept and the start is 99000 - 3000.
             EXPECT_EQ(W(p), P(96000, 99000));
             ZoomDisplay(p, SectionDisplay(p), 300000, 97000, -1);
             // The width exceeds the project's 100000 samples, so the fixed start of 97000 gives
             // way and the whole project is shown.
             EXPECT_EQ(W(p), P(0, 100000));
             // The width outlives the project, so it is reset here for the cases that follow.
             ZoomWidth() = {};
         }},
        {"A cursor one sample right of the window pages it to stand a twelfth from the left",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 50000);
             Window(p, 0, 1200);
             Range(p, 1200, 1200);
             MoveCursorOrRangeRight(p, 8, 1, 0);
             EXPECT_EQ(R(p), P(1201, 1201));
             // A twelfth of the 1200 samples is 100, so the window starts at 1201 - 100 and keeps
             // its width.
             EXPECT_EQ(W(p), P(1101, 2301));
         }},
        {"Object border and marker jumps move the cursor, or with extension the range edge",
         [](SectionZoomTest& t) {
             ProjektInfo* src = t.Ram("s.RAP", 100000);
             ProjektInfo* p = t.Virtual(2, 100000);
             Window(p, 0, 100000);
             AddObject(HeadOf<SampleInfo>(&p->pi_TrackList), src, 0, 1000, 5000, 0, "o");
             AddMarker(p, 0, 7000, "m", 0);
             Range(p, 3000, 3000);
             // The cursor starts inside the object, which spans 1000..5000. The jump left then
             // starts on the border at 5000 and must pass over it to reach 1000.
             MoveToObjectBorderRight(p, 0);
             EXPECT_EQ(R(p), P(5000, 5000));
             MoveToObjectBorderLeft(p, 0);
             EXPECT_EQ(R(p), P(1000, 1000));
             MoveToMarkerRight(p, 0, 0);
             EXPECT_EQ(R(p), P(7000, 7000));
             Range(p, 2000, 3000);
             // With extension on, only the right edge jumps to the marker and the left edge stays
             // at 2000.
             MoveToMarkerRight(p, 1, 0);
             EXPECT_EQ(R(p), P(2000, 7000));
         }},
        {"Split range: section 0 the whole project, 1 and 2 around the range edges",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(1, 100000);
             // The widths are set first because the split takes the spans of sections 1 and 2 from
             // them: 400 samples, 200 on each side of an edge, so 10000 gives 9800..10200.
             for (int s = 0; s < 3; ++s) HeadOf<SampleInfo>(&p->pi_TrackList)->si_Displays[s].td_Width = 400;
             Range(p, 10000, 50000);
             SplitRangeView(p, 1);
             const TrackDisplay* d = HeadOf<SampleInfo>(&p->pi_TrackList)->si_Displays;
             EXPECT_EQ(P(d[0].td_VisibleStart, d[0].td_VisibleEnd), P(0, 100000));
             EXPECT_EQ(P(d[1].td_VisibleStart, d[1].td_VisibleEnd), P(9800, 10200));
             EXPECT_EQ(P(d[2].td_VisibleStart, d[2].td_VisibleEnd), P(49800, 50200));
         }},
        {"The cursor goes to the play position; the newest history entry takes the range",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 50000);
             GetViewHooks().playPosition = [](ProjektInfo*) { return 4321; };
             Range(p, 100, 900);
             CursorToPlayPosition(p);
             // The hook is global, so it is taken out again before any other case can run with it.
             GetViewHooks().playPosition = nullptr;
             EXPECT_EQ(R(p), P(4321, 4321));
             EXPECT_EQ(GetRangeHistory(p)[0].ri_Left, 4321);
         }},
        {"Range all covers exactly 0..length",
         [](SectionZoomTest& t) {
             ProjektInfo* p = t.Virtual(2, 5000);
             Window(p, 0, 5000);
             ExpectRangeAfter(p, {10, 20}, [](ProjektInfo* q) { MoveCursorOrRangeRight(q, 7, 0, 0); }, {0, 5000});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run(*this);
        // Closes this case's projects, so the next one starts without them.
        CloseAll();
    }
}

}  // namespace

namespace {

// The value window (lower, upper) of the current section's first track.
std::pair<double, double> Values(ProjektInfo* p) {
    return {SectionDisplay(p)->td_BottomValue, SectionDisplay(p)->td_TopValue};
}
void SetValues(ProjektInfo* p, double lower, double upper) {
    // The display stores floats. The whole numbers used here fit a float exactly, which is why the
    // tests can compare with plain equality.
    SectionDisplay(p)->td_BottomValue = static_cast<float>(lower);
    SectionDisplay(p)->td_TopValue = static_cast<float>(upper);
}

}  // namespace

TEST_F(SectionZoomTest, VerticalStepsMoveTheValueWindowOfAWaveProject) {
    ProjektInfo* w = Wave(10000);
    ASSERT_NE(w, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList);
    // The expected values at both ends of the table are built on these 16-bit limits.
    ASSERT_EQ(t->si_MaxValue, 32767);
    ASSERT_EQ(t->si_MinValue, -32768);
    // Only the one-pixel-per-value steps depend on this: 100 pixels show 100 values, so -1000 goes
    // up to -900.
    SectionDisplay(w)->td_Height = 100;
    using V = std::pair<double, double>;
    // Pairs are lower, then upper value. At a limit most steps shift the window back and keep its
    // height: 30000..32000 moved up by 2000 would reach 34000, so it becomes 30767..32767. Half
    // down is different: -32500..-31500 would reach -33000, and the result starts at -32768 with
    // only 500 of its 1000 values.
    const struct {
        const char* name;
        V from;
        std::function<void(ProjektInfo*)> step;
        V to;
    } cases[] = {
        {"up by the height", {-1000, 1000}, [](ProjektInfo* p) { VerticalSectionUp(p, 0); }, {1000, 3000}},
        {"up at the top", {30000, 32000}, [](ProjektInfo* p) { VerticalSectionUp(p, 0); }, {30767, 32767}},
        {"half up", {-1000, 1000}, VerticalHalfSectionUp, {0, 2000}},
        {"half up near the top", {31500, 32500}, VerticalHalfSectionUp, {31767, 32767}},
        {"down by the height", {-1000, 1000}, [](ProjektInfo* p) { VerticalSectionDown(p, 0); }, {-3000, -1000}},
        {"down at the bottom", {-32000, -30000}, [](ProjektInfo* p) { VerticalSectionDown(p, 0); }, {-32768, -30768}},
        {"half down", {-1000, 1000}, VerticalHalfSectionDown, {-2000, 0}},
        {"half down at the bottom keeps half the height", {-32500, -31500}, VerticalHalfSectionDown,
         {-32768, -32268}},
        {"to the upper end", {-1000, 1000}, VerticalSectionToUpperEnd, {30767, 32767}},
        {"to the lower end", {-1000, 1000}, VerticalSectionToLowerEnd, {-32768, -30768}},
        {"one pixel per value", {-1000, 1000}, VerticalOnePixelPerBit, {-1000, -900}},
        {"one pixel per value at most the maximum", {32700, 32767}, VerticalOnePixelPerBit, {32700, 32767}},
    };
    for (const auto& c : cases) {
        // Every row sets its own start, so the rows do not depend on their order.
        SetValues(w, c.from.first, c.from.second);
        c.step(w);
        EXPECT_EQ(Values(w), c.to) << c.name;
    }
    // The range's two values fill the section; a range without vertical extent leaves it.
    SetValues(w, -1000, 1000);
    w->pi_RangeInfo.ri_Top = 5000, w->pi_RangeInfo.ri_Bottom = -200;
    VerticalRangeToSection(w);
    EXPECT_EQ(Values(w), (V{-200, 5000}));
    // Equal values would give a window of height 0, so the section keeps what the previous call
    // set.
    w->pi_RangeInfo.ri_Top = w->pi_RangeInfo.ri_Bottom = 7;
    VerticalRangeToSection(w);
    EXPECT_EQ(Values(w), (V{-200, 5000}));
}

TEST_F(SectionZoomTest, VerticalStepsMoveTheTrackSpanOfAVirtualProject) {
    ProjektInfo* v = Virtual(10, 100000);
    ASSERT_NE(v, nullptr);
    // Start is the first visible track and end is one past the last, so 4..7 shows three tracks
    // and 7..10 reaches the end of the ten.
    auto span = [&] { return std::pair<int32_t, int32_t>{v->pi_VisibleStartChannels[0], v->pi_VisibleEndChannels[0]}; };
    auto set = [&](int32_t s, int32_t e) { v->pi_VisibleStartChannels[0] = s, v->pi_VisibleEndChannels[0] = e; };
    set(4, 7);
    VerticalHalfSectionUp(v);
    EXPECT_EQ(span(), (std::pair<int32_t, int32_t>{3, 6}));
    set(0, 3);
    VerticalHalfSectionUp(v);  // the first track is shown: nothing moves
    EXPECT_EQ(span(), (std::pair<int32_t, int32_t>{0, 3}));
    VerticalHalfSectionDown(v);
    EXPECT_EQ(span(), (std::pair<int32_t, int32_t>{1, 4}));
    set(7, 10);
    VerticalHalfSectionDown(v);  // the last track is shown
    EXPECT_EQ(span(), (std::pair<int32_t, int32_t>{7, 10}));
    // A range over tracks 2..5 becomes the section's span.
    v->pi_RangeInfo.ri_Left = 100, v->pi_RangeInfo.ri_Right = 900;
    v->pi_RangeInfo.ri_StartChannel = 2, v->pi_RangeInfo.ri_EndChannel = 5;
    // The range's end track is inclusive while the span's end is not, so 2..5 becomes 2..6.
    VerticalRangeToSection(v);
    EXPECT_EQ(span(), (std::pair<int32_t, int32_t>{2, 6}));
}
