// The freehand curve editor on a test window: data exchange between the
// owner's array and the columns, zoom and view arithmetic, the notification
// protocol, the logarithmic and dB axes, the pencil, eraser and zoom tools,
// smoothing, snapping to a scale, label formats, the XOR cursor line, and the
// editing dialog of a read-only editor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "TestSupport.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/backend/Shell.h"
#include "ui/custom/OlderGallery.h"
#include "ui/custom/SurfaceIni.h"
#include "ui/custom/ZN_Freehand.h"
#include <algorithm>
#include <fstream>

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// The notification callback gets only the editor and a word, so it has no way to reach a fixture
// object. This global points at the running test's list; it is set at the end of SetUp and null
// between tests.
std::vector<int>* gWords = nullptr;
// Appends each word in arrival order, so tests can compare whole sequences or only the last word.
// A null gWords drops the word.
int Record(ZN_Freehand*, int word) {
    if (gWords) gWords->push_back(word);
    return 0;
}

class FreehandTest : public ::testing::Test {
protected:
    // The controls are started before any window exists. The editor is attached to a plain static
    // child of 400 x 300 with SS_NOTIFY, without which a static control lets mouse messages fall
    // through to its parent and the strokes would never arrive.
    void SetUp() override {
        StartOlderControls();
        parent = pw::CreateWindowEx(0, "Static", "", pw::WS_POPUP | pw::WS_VISIBLE, 0, 0, 500, 400, nullptr, 0);
        item = pw::CreateWindowEx(0, "Static", "", pw::WS_CHILD | pw::WS_VISIBLE | pw::SS_NOTIFY, 0, 0, 400, 300, parent, 77);
        editor.Attach(item);
        gWords = &words;
    }
    void TearDown() override {
        // Members are destroyed in reverse order, so words goes before editor. Clearing the
        // pointer first keeps a late notification, from the window's destruction or the editor's
        // destructor, from writing to a dead vector.
        gWords = nullptr;
        if (pw::IsWindow(parent)) pw::DestroyWindow(parent);
    }
    // Notifications go to the recorder instead of the owner's array.
    void Record() {
        // With no owner's array set, the stroke and zoom tests look only at columns, view and
        // words. Inside the class this method hides the free function of the same name, hence the
        // :: on the callback below.
        editor.externalData = nullptr;
        editor.externalCount = 0;
        editor.notifyFlags = 1;
        editor.notifyCallback = ::Record;
    }
    // Pixel row of a value under the current view, where view[0] and view[2] are the X ends and
    // view[1] and view[3] the Y ends. Rows grow downwards: view[1] lies on plotRect.bottom and
    // view[3] on plotRect.top, so 0 in a view of -64..64 falls halfway. The result is not rounded,
    // and it changes with the view, so call it after the last view change.
    float YOf(float v) const {
        return static_cast<float>(editor.plotRect.bottom -
                                  (v - editor.view[1]) * (editor.plotRect.bottom - editor.plotRect.top) / (editor.view[3] - editor.view[1]));
    }
    // Declared first, so it is built before the editor and outlives it.
    pw::Harness harness;
    qortest::ScratchDir dir;
    HWND parent = nullptr, item = nullptr;
    ZN_Freehand editor;
    std::vector<int> words;
};

}  // namespace

TEST_F(FreehandTest, SetDataAndSyncFillTheColumnsAndZoomInKeepsTheCentre) {
    std::vector<float> d(1000);
    // The ramp restarts every 100 indices, so neighbours at a seam differ greatly: d[499] is 49
    // and d[500] is -50. A column that took the wrong one of two indices would miss by almost the
    // whole ramp.
    for (int i = 0; i < 1000; ++i) d[static_cast<size_t>(i)] = static_cast<float>(i % 100) - 50;
    ASSERT_TRUE(editor.SetData(d.data(), 1000, 0, 999, -64, 64));
    ASSERT_TRUE(editor.Relayout());
    ASSERT_EQ(editor.columns, 401);
    // The second argument is the direction: 2 fills the columns from the array, 1 writes the
    // columns back to the array.
    editor.SyncData(0, 2, d.data(), 1000);
    EXPECT_FLOAT_EQ(editor.curves[0].columns[0].y, YOf(d[0]));
    // A column takes the first index that reaches it: 998 and 999 both fall on column 400,
    // 499 and 500 on column 200 (trunc(i x 400 / 999 + 0.5)).
    EXPECT_FLOAT_EQ(editor.curves[0].columns[400].y, YOf(d[998]));
    EXPECT_FLOAT_EQ(editor.curves[0].columns[200].y, YOf(d[499]));
    EXPECT_FLOAT_EQ(editor.curves[0].columns[201].y, YOf(d[501]));

    Record();
    // Two curves make one zoom step send one word per curve, which shows how the curve number is
    // carried.
    editor.curveCount = 2;
    const float centre = (editor.view[0] + editor.view[2]) / 2;
    EXPECT_TRUE(editor.ZoomIn(0, true));
    EXPECT_FLOAT_EQ(editor.zoom[0], 2.0f);
    EXPECT_NEAR((editor.view[0] + editor.view[2]) / 2, centre, 1e-3);
    // Code 2 goes out for each curve with the curve number in the high word, giving 2 and 0x10002.
    // The view change 0x4000 follows once, after both.
    EXPECT_EQ(words, (std::vector<int>{2, (1 << 16) | 2, 0x4000}));
    // From 2 to the limit of 128 is a factor of 64, six doublings. The bound of 20 ends the loop
    // if the limit is never reported; the loop for zooming out below relies on ZoomOut returning
    // false at 1.
    int steps = 0;
    while (editor.ZoomIn(0, true) && steps < 20) ++steps;
    EXPECT_FLOAT_EQ(editor.zoom[0], 128.0f);
    EXPECT_FALSE(editor.ZoomIn(0, true));
    EXPECT_FLOAT_EQ(editor.zoom[0], 128.0f);
    while (editor.ZoomOut(0, true)) {}
    EXPECT_FLOAT_EQ(editor.zoom[0], 1.0f);
}

TEST_F(FreehandTest, ViewOperations) {
    editor.Relayout();
    Record();
    // Equal ends change nothing; a range narrower than span / 10000 resets the zoom to 1.
    EXPECT_EQ(editor.SetView(0, 30, 30, true, true), 0);
    EXPECT_FLOAT_EQ(editor.view[0], 0);
    // The X span is 100 here, so the narrowest range accepted is 100 / 10000 = 0.01. The 0.001
    // asked for is below it, and the return value 1 reports the reset.
    EXPECT_EQ(editor.SetView(0, 30, 30.001f, true, true), 1);
    EXPECT_FLOAT_EQ(editor.zoom[0], 1);
    editor.SetView(0, 20, 60, false, false);
    // Zooming in halves each end's distance to the pivot: 20 and 60 lie 20 away from 40 and move
    // to 30 and 50.
    editor.ZoomAround(0, 40, true);
    EXPECT_FLOAT_EQ(editor.view[0], 30);
    EXPECT_FLOAT_EQ(editor.view[2], 50);
    // Zooming out triples the distances, so it does not undo a zoom in: 10 on each side becomes
    // 30, giving 10..70.
    editor.ZoomAround(0, 40, false);
    EXPECT_FLOAT_EQ(editor.view[0], 10);
    EXPECT_FLOAT_EQ(editor.view[2], 70);
    // Tripling again would give -50..130, which is cut to the limits 0..100.
    editor.ZoomAround(0, 40, false);
    EXPECT_FLOAT_EQ(editor.view[0], 0);
    EXPECT_FLOAT_EQ(editor.view[2], 100);
    // With notifications to the callback and no callback, nothing is posted.
    editor.notifyCallback = nullptr;
    harness.Spy(parent);
    editor.SetView(1, 10, 20, true, true);
    harness.Pump();
    EXPECT_TRUE(harness.Log(kMsgFreehandNotify).empty());
    harness.StopSpy();
}

TEST_F(FreehandTest, LogarithmicAxisPutsHalfTheIndicesAtSevenEighths) {
    // The indices near count / 2 share the column at 7/8 of plot.right (the first of them writes it).
    std::vector<float> d(1000, 0.0f);
    // Only this short run is raised, so the column where it appears tells where the axis puts the
    // middle indices. With plotRect.right at 400 that is column 350, and column 351 must already
    // show an index after 500.
    for (int i = 490; i <= 500; ++i) d[static_cast<size_t>(i)] = 50;
    editor.xAxisType = 1;
    editor.SetData(d.data(), 1000, 0, 999, -64, 64);
    editor.Relayout();
    editor.SyncData(0, 2, d.data(), 1000);
    const int c = static_cast<int>(std::floor(editor.plotRect.right * 7.0 / 8.0));
    EXPECT_FLOAT_EQ(editor.curves[0].columns[static_cast<size_t>(c)].y, YOf(50));
    EXPECT_FLOAT_EQ(editor.curves[0].columns[static_cast<size_t>(c + 1)].y, YOf(0));
    EXPECT_FLOAT_EQ(editor.curves[0].columns[0].y, YOf(0));
}

TEST_F(FreehandTest, ColumnsToDataWritesGapAndErasedMarkers) {
    editor.Relayout();
    // One sample per column over 0..n-1 puts index i on column i, so the same number can be used
    // for the array and the columns below.
    const int n = editor.columns;
    std::vector<float> d(static_cast<size_t>(n), 10.0f);
    editor.SetData(d.data(), n, 0, static_cast<float>(n - 1), -64, 64);
    editor.SyncData(0, 2, d.data(), n);
    // Each flag is tried alone: 1 comes back as the gap marker, while 2 and 4 both come back as
    // the erased marker. The unflagged column 8 must still return its value, within what the trip
    // through pixel rows costs.
    editor.curves[0].columns[5].flags = 1;
    editor.curves[0].columns[6].flags = 2;
    editor.curves[0].columns[7].flags = 4;
    editor.SyncData(0, 1, d.data(), n);
    EXPECT_EQ(d[5], kFreehandGap);
    EXPECT_EQ(d[6], kFreehandErased);
    EXPECT_EQ(d[7], kFreehandErased);
    EXPECT_NEAR(d[8], 10.0f, 0.01f);
    // Redisplayed: the marker columns lie far below the plot.
    EXPECT_EQ(editor.curves[0].columns[5].y, kFreehandGap);
}

TEST_F(FreehandTest, DecibelAxisShowsOneAtZeroAndReadsItBack) {
    editor.Relayout();
    const int n = editor.columns;
    std::vector<float> d(static_cast<size_t>(n), 1.0f);
    // A zero has no logarithm. It is shown at -100 dB, inside the range of -120..20, and reads
    // back as 10^(-100 / 20) = 1e-5, not as 0. A 1 is 20 x log10(1) = 0 dB and survives the round
    // trip.
    d[3] = 0.0f;
    editor.yAxisType = 1;
    editor.SetData(d.data(), n, 0, static_cast<float>(n - 1), -120, 20);
    editor.SyncData(0, 2, d.data(), n);
    EXPECT_FLOAT_EQ(editor.curves[0].columns[0].y, YOf(0));
    EXPECT_FLOAT_EQ(editor.curves[0].columns[3].y, YOf(-100));
    editor.SyncData(0, 1, d.data(), n);
    EXPECT_NEAR(d[0], 1.0f, 1e-3);
    EXPECT_NEAR(d[3], 1e-5f, 1e-6);
}

TEST_F(FreehandTest, OneIndexSpanningTheViewGoesToTheFirstColumn) {
    std::vector<float> d(1000);
    for (int i = 0; i < 1000; ++i) d[static_cast<size_t>(i)] = static_cast<float>(i) / 20;
    editor.SetData(d.data(), 1000, 0, 999, -64, 64);
    editor.Relayout();
    Record();
    // No whole index lies within 10.1..10.2. The width of about 0.1 is just above the limit of 999
    // / 10000 = 0.0999, so the zoom is not reset; a reset would show the whole range and the
    // checks below would mean nothing.
    ASSERT_EQ(editor.SetView(0, 10.1f, 10.2f, false, false), 0);
    editor.SyncData(0, 2, d.data(), 1000);
    EXPECT_FLOAT_EQ(editor.curves[0].columns[0].y, YOf(d[10]));
    // Writing back may touch only index 10, which owns the visible columns. Index 11 lies outside
    // the view and must keep its exact value of 0.55.
    editor.SyncData(0, 1, d.data(), 1000);
    EXPECT_NEAR(d[10], 0.5f, 0.01f);
    EXPECT_FLOAT_EQ(d[11], 11.0f / 20);
}

TEST_F(FreehandTest, PencilStrokeSetsTheColumnsOnTheLineThenSmooths) {
    editor.Relayout();
    Record();
    const int y0 = 100, y1 = 120;
    harness.MouseDown(harness.At(item, 10, y0));
    harness.MouseMove(harness.At(item, 14, y1));
    // The two mouse positions are joined by a line: (120 - 100) / 4 = 5 rows a column, so columns
    // 10..14 get 100, 105, 110, 115 and 120 although the pointer never stopped at 11..13.
    for (int x = 10; x <= 14; ++x) EXPECT_FLOAT_EQ(editor.curves[0].columns[static_cast<size_t>(x)].y, y0 + (x - 10) * 5.0f) << x;
    // The value tip shows the value under the pointer while drawing.
    char tip[32];
    std::snprintf(tip, sizeof tip, "%.2f", static_cast<double>(editor.ValueAtY(y1)));
    EXPECT_EQ(editor.tooltipText, tip);
    ASSERT_NE(editor.tooltipWindow, nullptr);
    EXPECT_TRUE(pw::IsWindowVisible(editor.tooltipWindow));
    // A move back to 12 rewrites 12..14.
    harness.MouseMove(harness.At(item, 12, 110));
    EXPECT_FLOAT_EQ(editor.curves[0].columns[12].y, 110);
    EXPECT_FLOAT_EQ(editor.curves[0].columns[14].y, 120 - 0.0f * 5);
    RECT clip{};
    // The pointer is confined while the button is held, and the release must lift this, or it
    // would stay trapped after the stroke.
    EXPECT_TRUE(pw::GetClipCursor(&clip));
    harness.MouseUp(harness.At(item, 12, 110));
    EXPECT_FALSE(pw::GetClipCursor(&clip));
    EXPECT_TRUE(editor.tooltipText.empty());
    EXPECT_FALSE(pw::IsWindowVisible(editor.tooltipWindow));
    // A 5-column stroke is not smoothed (the radius falls to 0) and code 1 goes out.
    EXPECT_FLOAT_EQ(editor.curves[0].columns[11].y, 105);
    EXPECT_EQ(words.back(), 1);
}

TEST_F(FreehandTest, SmoothingKeepsShortStrokesAndTheEndsOfLongOnes) {
    struct Case {
        int n;
        bool smoothed;
    } cases[] = {{4, false}, {5, false}, {20, true}};
    for (const Case& c : cases) {
        std::vector<FreehandColumn> cols(40);
        // A zigzag of 0 on even and 10 on odd columns changes visibly under averaging, so an
        // untouched column can be told from a smoothed one.
        for (int i = 0; i < 40; ++i) cols[static_cast<size_t>(i)].y = (i % 2) ? 10.0f : 0.0f;
        SmoothColumns(40, cols.data(), 5, c.n, 3);
        // Strokes start at column 5, so the last columns are 8, 9 and 24. Both ends keep their
        // values, and columns 4 and last + 1 show that nothing outside the stroke is written.
        const int last = 5 + c.n - 1;
        EXPECT_FLOAT_EQ(cols[5].y, 10.0f);
        EXPECT_FLOAT_EQ(cols[static_cast<size_t>(last)].y, (last % 2) ? 10.0f : 0.0f);
        if (c.smoothed) {
            // Column 10: the mean of columns 7..13.
            float sum = 0;
            // The window holds four odd columns (7, 9, 11, 13) and three even ones, so the mean is
            // 40 / 7, about 5.71, where the zigzag had 0.
            for (int k = 7; k <= 13; ++k) sum += (k % 2) ? 10.0f : 0.0f;
            EXPECT_FLOAT_EQ(cols[10].y, sum / 7);
        } else {
            EXPECT_FLOAT_EQ(cols[6].y, 0.0f);
        }
        EXPECT_FLOAT_EQ(cols[4].y, 0.0f);
        EXPECT_FLOAT_EQ(cols[static_cast<size_t>(last + 1)].y, ((last + 1) % 2) ? 10.0f : 0.0f);
    }
}

TEST_F(FreehandTest, ZoomToolClickZoomsInTwiceAndRightClickOutThreeTimes) {
    editor.Relayout();
    Record();
    editor.SetTool(5);
    editor.SetView(0, 0, 100, false, false);
    editor.SetView(1, 0, 100, false, false);
    // The click at a quarter of the width has room on both sides: halving 0..100 around about 25
    // gives roughly 12.5..62.5, so no limit hides the factor.
    const int x = editor.plotRect.left + editor.columns / 4;
    const int y = editor.plotRect.top + (editor.plotRect.bottom - editor.plotRect.top) / 2;
    harness.Click(harness.At(item, x, y));
    EXPECT_NEAR(editor.view[2] - editor.view[0], 50.0f, 0.01f);
    EXPECT_NEAR(editor.view[3] - editor.view[1], 50.0f, 0.01f);
    EXPECT_EQ(words.back(), 0x4000);
    // Lets the test clock run on so the next press is not taken as the second half of a double
    // click. Zooming out would give 3 x 50 = 150, which the X limits cut to 100.
    harness.Advance(1000);
    harness.Click(harness.At(item, x, y), 1);
    EXPECT_NEAR(editor.view[2] - editor.view[0], 100.0f, 0.01f);
}

TEST_F(FreehandTest, SnapToScaleAndItsEmptyMask) {
    editor.Relayout();
    editor.valueKind = 2;
    editor.SetView(1, -12, 12, false, false);
    auto yOf = [&](float v) { return static_cast<int>(std::lround(YOf(v))); };
    struct Case {
        int mask;
        float value;
        std::vector<float> allowed;
    } cases[] = {{0xAB5, 0, {0}}, {0xAB5, 1, {0, 2}}, {0xAB5, 2, {2}}, {0xFFF, 1, {1}}};
    for (const Case& c : cases) {
        editor.scaleMask = c.mask;
        POINT p{50, yOf(c.value)};
        EXPECT_TRUE(editor.SnapToScale(&p));
        // The snapped point is a whole pixel row, so its value misses the semitone by a fraction.
        // Rounding removes that before the comparison.
        const float v = std::round(editor.ValueAtY(p.y));
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), v), c.allowed.end()) << c.mask << " " << c.value << " -> " << v;
    }
    // No pitch allowed at all: the point stays unsnapped, and the call returns.
    editor.scaleMask = 0;
    POINT p{50, yOf(1.4f)};
    const int before = p.y;
    EXPECT_FALSE(editor.SnapToScale(&p));
    EXPECT_EQ(p.y, before);
}

TEST_F(FreehandTest, LabelFormatsSemitoneStepsAndMusicalLabels) {
    struct X {
        float step;
        const char* format;
    } xs[] = {{0.25f, "%2.2f"}, {20, "%2.0f"}, {5, "%2.1f"}, {0.5f, "%2.1f"}};
    for (const X& c : xs) EXPECT_EQ(editor.XLabelFormat(c.step), c.format) << c.step;
    struct Y {
        float step;
        const char* format;
    } ys[] = {{0.2f, "%2.1f"}, {0.05f, "%2.2f"}, {0.001f, "%2.2f"}};
    for (const Y& c : ys) EXPECT_EQ(editor.YLabelFormat(c.step), c.format) << c.step;
    editor.valueKind = 2;
    struct S {
        float in, out;
    } steps[] = {{2.7f, 4}, {4.1f, 6}, {1.3f, 1}, {0.3f, 1}};
    for (const S& c : steps) EXPECT_FLOAT_EQ(editor.SemitoneStep(c.in), c.out) << c.in;
    editor.musicalTempo = 120;
    editor.musicalOffset = 0;
    // At 120 beats a minute a beat takes 0.5 s, so 2.0 s is four beats, the start of the second
    // bar. A step of 0.125 s is a quarter of a beat, a sixteenth.
    EXPECT_EQ(editor.MusicalLabel(2.0f, 0.125f), "2.1:1/16");
}

TEST_F(FreehandTest, CursorLineDrawnInXorIsRemovedAgain) {
    editor.Relayout();
    harness.Paint();
    // The column of X value 50 in the view 0..100, rounded as a pixel; the probe must hit the
    // one-pixel line exactly. The paint above comes first so that the pixel read before drawing
    // belongs to a finished picture.
    const int x = static_cast<int>(50.0f * editor.columns / 100.0f + editor.plotRect.left + 0.5f);
    const COLORREF before = harness.Pixel(item, x, 50);
    editor.DrawCursorLine(50.0f, nullptr);
    EXPECT_NE(harness.Pixel(item, x, 50), before);
    // A second XOR at the same place would remove the line, so the editor has to notice the
    // unchanged pixel and skip the drawing.
    editor.DrawCursorLine(50.0f, nullptr);  // the same pixel: nothing drawn
    EXPECT_NE(harness.Pixel(item, x, 50), before);
    editor.EraseCursorLine(true);
    EXPECT_EQ(harness.Pixel(item, x, 50), before);
    EXPECT_EQ(editor.cursorLinePrevX, -1);
}

TEST_F(FreehandTest, ReadOnlyEditorOpensTheEditingDialogWhoseResetReachesTheOwner) {
    editor.Relayout();
    editor.editable = 0;
    editor.dialogAllowed = 1;
    editor.title = "Gain curve";
    std::vector<float> d(100, 0.0f);
    editor.SetData(d.data(), 100, 0, 99, -10, 10);
    std::string caption;
    // The answer is registered before the click because the click opens a modal dialog and does
    // not return until it closes. The reset is pumped through before IDOK ends the dialog.
    harness.AnswerModalWith([&](HWND dlg) {
        caption = pw::GetWindowString(dlg);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(kFreehandDialogReset, pw::BN_CLICKED), 0);
        harness.Pump();
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(pw::IDOK, pw::BN_CLICKED), 0);
    });
    harness.Spy(parent);
    harness.Click(harness.At(item, 100, 100));
    harness.Pump();
    EXPECT_EQ(caption, "Gain curve");
    // Other notifications may be logged as well, so the log is searched for code 4 in lParam with
    // the item's handle in wParam.
    bool reset = false;
    for (const auto& m : harness.Log(kMsgFreehandNotify))
        if (m.lParam == 4 && m.wParam == reinterpret_cast<WPARAM>(item)) reset = true;
    EXPECT_TRUE(reset);
    EXPECT_EQ(editor.visible, 1);
    harness.StopSpy();
}

TEST_F(FreehandTest, SkinKeysAndTheMissingHelpColour) {
    const std::string path = dir.Path() + "/Surface.ini";
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the path is handed over. The first section names its line colour with a 0 at the end,
    // the second without, and only the first has the help colour.
    std::ofstream(path) << "[Full]\ncolFreeHandLine0=1,2,3\ncolFreeHandBack=4,5,6\ncolFreeHandScaleX=1,1,1\n"
                           "colFreeHandScaleX0=1,1,1\ncolFreeHandScaleY=1,1,1\ncolFreeHandScaleY0=1,1,1\n"
                           "colFreeHandGridX=1,1,1\ncolFreeHandGridX0=1,1,1\ncolFreeHandGridY=1,1,1\n"
                           "colFreeHandGridY0=1,1,1\nscaleFreeHandBorders=30,10,20,15\nscaleFreeHandSliderX=0,0,0,0\n"
                           "scaleFreeHandSliderY=0,0,0,0\nwidthFreeHandPen=5,0,0,0\nlegendFreeHandLong=1,0,0,0\n"
                           "colFreeHandHelp=9,9,9\n"
                           "[NoHelp]\ncolFreeHandLine=1,2,3\ncolFreeHandBack=4,5,6\ncolFreeHandScaleX=1,1,1\n"
                           "colFreeHandScaleX0=1,1,1\ncolFreeHandScaleY=1,1,1\ncolFreeHandScaleY0=1,1,1\n"
                           "colFreeHandGridX=1,1,1\ncolFreeHandGridX0=1,1,1\ncolFreeHandGridY=1,1,1\n"
                           "colFreeHandGridY0=1,1,1\nscaleFreeHandBorders=30,10,20,15\nscaleFreeHandSliderX=0,0,0,0\n"
                           "scaleFreeHandSliderY=0,0,0,0\nwidthFreeHandPen=1,0,0,0\nlegendFreeHandLong=0,0,0,0\n";
    SetSurfaceIniFile(path);
    EXPECT_TRUE(editor.LoadSkin("Full"));
    EXPECT_EQ(editor.curves[0].colour, pg::RGB(1, 2, 3));
    EXPECT_EQ(editor.backgroundColour, pg::RGB(4, 5, 6));
    // The file asks for a width of 5 and the pen gets 2; the width of 1 in the other section is
    // taken as it is.
    EXPECT_EQ(editor.curves[0].penWidth, 2);
    EXPECT_EQ(editor.legendLong, 1);
    EXPECT_EQ(editor.strips[ZN_Freehand::kLeft].width, 30);
    EXPECT_EQ(editor.strips[ZN_Freehand::kRight].width, 20);
    EXPECT_EQ(editor.strips[ZN_Freehand::kBottom].width, 15);
    EXPECT_EQ(editor.strips[ZN_Freehand::kTop].width, 10);
    // A missing help colour makes the call return false, yet the values that were found are still
    // applied, as the pen width shows.
    EXPECT_FALSE(editor.LoadSkin("NoHelp"));
    EXPECT_EQ(editor.curves[0].penWidth, 1);
    // The path is global and this fixture's TearDown does not reset it, so later tests would go on
    // reading this file.
    SetSurfaceIniFile("");
}

TEST_F(FreehandTest, EraserMarksColumnsAndGapsKeepTheirValues) {
    editor.Relayout();
    const int n = editor.columns;
    std::vector<float> d(static_cast<size_t>(n), 0.0f);
    editor.SetData(d.data(), n, 0, static_cast<float>(n - 1), -64, 64);
    editor.SyncData(0, 2, d.data(), n);
    const float y0 = editor.curves[0].columns[30].y;
    editor.curves[0].columns[32].flags = 1;  // a protected gap
    // The eraser over 30..40: erased columns, no smoothing, code 1 writes the erased marker.
    editor.SetTool(2);
    harness.MouseDown(harness.At(item, 30, 50));
    harness.MouseMove(harness.At(item, 40, 60));
    harness.MouseUp(harness.At(item, 40, 60));
    for (int x = 30; x <= 40; ++x) {
        if (x == 32) continue;
        EXPECT_EQ(editor.curves[0].columns[static_cast<size_t>(x)].flags & 2, 2) << x;
    }
    EXPECT_EQ(editor.curves[0].columns[32].flags, 1);
    // No SyncData call stands between the stroke and this check: releasing the button writes the
    // columns into the array given to SetData. That is why this test does not switch to the
    // recorder.
    EXPECT_EQ(d[35], kFreehandErased);
    EXPECT_EQ(d[32], kFreehandGap);
    // Redisplayed, the gap holds its marker far below the plot.
    const float gapY = editor.curves[0].columns[32].y;
    EXPECT_EQ(gapY, kFreehandGap);
    // The pencil skips the gap but clears the erased mark of the others.
    editor.SetTool(0);
    harness.Advance(1000);
    harness.MouseDown(harness.At(item, 30, 80));
    harness.MouseMove(harness.At(item, 34, 80));
    EXPECT_FLOAT_EQ(editor.curves[0].columns[33].y, 80);
    EXPECT_EQ(editor.curves[0].columns[33].flags & 2, 0);
    EXPECT_FLOAT_EQ(editor.curves[0].columns[32].y, gapY);
    // Makes sure the marker differs from the row the column had at first; otherwise the
    // comparisons with gapY would prove nothing.
    EXPECT_NE(y0, gapY);
    // A Shift straight line runs over the gap too (it stays a gap).
    harness.MouseMove(harness.At(item, 36, 90), pw::Harness::kShift);
    harness.MouseMove(harness.At(item, 30, 100), pw::Harness::kShift);
    EXPECT_NE(editor.curves[0].columns[32].y, gapY);
    EXPECT_EQ(editor.curves[0].columns[32].flags & 1, 1);
    harness.MouseUp(harness.At(item, 30, 100));
}

TEST_F(FreehandTest, WheelScrollsAWholeViewAndCtrlZoomsAroundThePointer) {
    editor.Relayout();
    Record();
    editor.SetWheelOptions(true, 0, 1.0f);
    // A wheel factor of 1 moves the view by its full width of 20, so one notch turns 40..60 into
    // 20..40 and the opposite notch restores it.
    editor.SetView(0, 40, 60, false, false);
    const POINT p = harness.At(item, editor.plotRect.left + editor.columns / 2, 100);
    pw::SetFocus(item);
    harness.Wheel(p, 1);
    EXPECT_FLOAT_EQ(editor.view[0], 20);
    EXPECT_FLOAT_EQ(editor.view[2], 40);
    harness.Wheel(p, -1);
    EXPECT_FLOAT_EQ(editor.view[0], 40);
    EXPECT_FLOAT_EQ(editor.view[2], 60);
    // Ctrl zooms X around the value under the pointer: factor -0.5 halves the view.
    editor.SetWheelOptions(true, 0, 0.5f);
    harness.Wheel(p, 1, pw::Harness::kCtrl);
    // The integer division puts the pointer on column 200 of 401, so the pivot is about 49.975 and
    // not 50. The halved view is then about 44.99..54.99, and the ends are computed from this
    // pivot.
    const float pivot = 40 + 20 * static_cast<float>(editor.columns / 2) / editor.columns;
    EXPECT_NEAR(editor.view[0], pivot - (pivot - 40) / 2, 1e-3);
    EXPECT_NEAR(editor.view[2], pivot + (60 - pivot) / 2, 1e-3);
    // Without wheel zoom the wheel does nothing.
    editor.SetWheelOptions(false, 0, 1.0f);
    const float before = editor.view[0];
    harness.Wheel(p, 1);
    EXPECT_FLOAT_EQ(editor.view[0], before);
}
