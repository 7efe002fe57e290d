// The grid: round steps, the roundness rank of labels, vertical lines at the
// chosen positions, labels and ticks above the display, amplitude lines with their
// dB texts and the volume-curve scale.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/Startup.h"
#include "engine/timeline/TempoMap.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "storage/ProjectTestSupport.h"
#include "view/arrangement/RangeSetting.h"
#include "view/draw/ScaleGrid.h"
#include "view/arrangement/ViewState.h"

namespace {

namespace pg = plat::gfx;
using projtest::ProjectFileTest;

// The background every Canvas starts with. It differs from the grid colour set in SetUp and from
// the black of ticks and labels, so a pixel still holding it was not drawn on.
constexpr pg::COLORREF kPaper = pg::RGB(250, 250, 240);

// A surface to draw on and read back. The bitmap is declared before the DC that selects it, so it
// is built first and destroyed last; swapping the two members would leave the DC holding a dead
// bitmap.
struct Canvas {
    pg::Bitmap bm{700, 500};
    pg::DC dc;
    Canvas() {
        bm.surface.Fill(kPaper);
        dc.SelectObject(&bm);
    }
    pg::COLORREF At(int x, int y) const { return bm.surface.GetColor(x, y); }
};

class ScaleGridTest : public ProjectFileTest {
protected:
    // Colour and draw settings are global, so each test starts from known ones. The pen is made
    // solid because the tests find lines by comparing pixels with the exact grid colour.
    void SetUp() override {
        ProjectFileTest::SetUp();
        GetDisplayColours().Grid = pg::RGB(0, 90, 200);
        GetGridDrawSettings() = GridDrawSettings{};
        GetGridDrawSettings().penStyle = pg::PS_SOLID;
    }
    void TearDown() override {
        GetGridDrawSettings() = GridDrawSettings{};
        ProjectFileTest::TearDown();
    }
    // A display over the full 16-bit value range, 32767 at the top and -32768 at the bottom. That
    // span of 65535 is what the amplitude test divides by when it computes its rows.
    static TrackDisplay Display(int32_t left, int32_t top, int32_t width, int32_t height, int32_t start, int32_t end) {
        TrackDisplay d{};
        d.td_Left = left, d.td_Top = top, d.td_Width = width, d.td_Height = height;
        d.td_VisibleStart = start, d.td_VisibleEnd = end;
        d.td_TopValue = 32767, d.td_BottomValue = -32768;
        return d;
    }
    static pg::COLORREF Grid() { return static_cast<pg::COLORREF>(GetDisplayColours().Grid); }
};

TEST_F(ScaleGridTest, RoundDownTo125) {
    struct Case {
        int32_t n, want;
    };
    // Input below 1 yields 1, so a step can't become zero. The largest int32 gives 2000000000,
    // since the next round number, 5000000000, would not fit the type.
    for (const Case& c : {Case{-5, 1}, Case{0, 1}, Case{1, 1}, Case{3, 2}, Case{7, 5}, Case{19, 10}, Case{250, 200},
                          Case{999, 500}, Case{1000, 1000}, Case{2147483647, 2000000000}})
        EXPECT_EQ(RoundDownTo125(c.n), c.want) << c.n;
}

TEST_F(ScaleGridTest, ChooseGridStepPerTimeFormat) {
    ProjektInfo* p = NewVirtualProject("song.VIP", 1, 441000);
    p->pi_SampleRate = 44100;
    struct Case {
        int32_t format;
        double raw, want;
    };
    // The raw step is rounded down in the unit of the format, then turned back into samples. In
    // format 2, 110250 samples are 2500 ms, which round to 2000 ms or 88200 samples. In format 13,
    // 1000 samples are less than 1/25 s (1764 samples), so the result is raised to one such unit.
    // Format 99 passes its value through unchanged.
    for (const Case& c : {Case{1, 777, 500}, Case{2, 44100, 44100}, Case{2, 110250, 88200},
                          Case{7, 44100 * 3 / 75.0 + 1, 44100 * 2 / 75.0}, Case{17, 44100 * 7.5, 44100 * 5},
                          Case{13, 1000, 44100 / 25.0}, Case{13, 44100 * 3, 44100 * 2.0}, Case{12, 44100 * 0.5, 44100 * 2 / 6.0},
                          Case{14, 44100 * 0.2, 44100 * 5 / 29.97}, Case{99, 1234.5, 1234.5}}) {
        p->pi_TimeFormat = c.format;
        double out = 0;
        // The step is both returned and stored through the pointer, and the two must agree.
        EXPECT_DOUBLE_EQ(ChooseGridStep(p, c.raw, &out), c.want) << "format " << c.format << " raw " << c.raw;
        EXPECT_DOUBLE_EQ(out, c.want);
    }
}

TEST_F(ScaleGridTest, RoundNumbersRankLower) {
    ProjektInfo* p = NewVirtualProject("song.VIP", 1, 441000);
    p->pi_TimeFormat = 1;
    // A lower rank means a rounder number: 50000 ranks 1, 48000 ranks 2 + 2 * 16 = 34, and 48010
    // ranks 34 + 8 * 4096 = 32802.
    EXPECT_LT(RankGridLabel(p, "48000", false), RankGridLabel(p, "48010", false));
    EXPECT_LT(RankGridLabel(p, "50000", false), RankGridLabel(p, "48000", false));
    struct Case {
        int32_t format;
        const char* text;
        int32_t rank;
    };
    // Digit costs with the weight growing by 16 per digit (zeros count no cost).
    for (const Case& c : {Case{1, "48000", 2 + 2 * 16}, Case{1, "48010", 2 + 2 * 16 + 8 * 4096}, Case{1, "50000", 1},
                          Case{1, "1", 5}, Case{1, "11", 5 + 8 * 16}, Case{2, "0:30.000", 16},
                          Case{2, "0:50.000", 4 * 16}, Case{2, "0:35", 16 + 16 * 16}, Case{6, "1:1:000", 1},
                          Case{99, "123", 0}})
        {
            p->pi_TimeFormat = c.format;
            EXPECT_EQ(RankGridLabel(p, c.text, false), c.rank) << c.format << " " << c.text;
        }
    // The nine-digit weight wraps to 0 like a 32-bit shift.
    p->pi_TimeFormat = 1;
    EXPECT_EQ(RankGridLabel(p, "000000009", false), 0);
}

TEST_F(ScaleGridTest, LinesStandAtTheRoundStepsOfTheTimeFormat) {
    ProjektInfo* p = NewVirtualProject("song.VIP", 1, 441000);
    p->pi_SampleRate = 44100;
    p->pi_TimeFormat = 2;  // milliseconds: 10 s over 600 px give 2000 ms = 88200 samples
    TrackDisplay d = Display(50, 100, 600, 200, 0, 441000);
    Canvas c;
    DrawDisplayGrid(p, &d, &c.dc, 1, 0);
    std::set<int> want;
    for (int64_t pos = 0; pos <= 441000; pos += 88200) want.insert(SampleToPixel(&d, static_cast<int32_t>(pos)));
    std::set<int> got;
    // The scan covers the whole canvas width, so a line outside the display would fail the
    // comparison as well.
    for (int x = 0; x < 700; ++x)
        if (c.At(x, 200) == Grid()) got.insert(x);
    EXPECT_EQ(got, want);
    // The lines run from the display's top to its bottom + 2.
    const int x = *want.begin();
    EXPECT_EQ(c.At(x, 100), Grid());
    EXPECT_EQ(c.At(x, 301), Grid());
    EXPECT_EQ(c.At(x, 303), kPaper);
    EXPECT_EQ(c.At(x, 99), kPaper);

    // lineMode 0 draws no lines; the null pen draws ticks of 7 pixels with labels.
    Canvas none;
    DrawDisplayGrid(p, &d, &none.dc, 0, 0);
    for (int v : want) EXPECT_EQ(none.At(v, 200), kPaper);
    GetGridDrawSettings().penStyle = pg::PS_NULL;
    Canvas ticks;
    DrawDisplayGrid(p, &d, &ticks.dc, 1, GRID_LABELS);
    for (int v : want) {
        EXPECT_EQ(ticks.At(v, 200), kPaper) << v;
        EXPECT_EQ(ticks.At(v, 93), 0u) << v;   // 7 pixels above the top
        EXPECT_EQ(ticks.At(v, 99), 0u) << v;
    }
    // Labels: some text in the band above the display, right of the first position.
    int ink = 0;
    // Tick columns are left out of the count, as their black pixels would otherwise pass for text.
    for (int y = 85; y < 100; ++y)
        for (int x2 = 60; x2 < 650; ++x2) ink += ticks.At(x2, y) == 0u && !want.count(x2);
    EXPECT_GT(ink, 0);
}

TEST_F(ScaleGridTest, AmplitudeLinesAndTheirDbLabels) {
    // The text is 20 x log10 of the value over full scale, so half of it gives -6.0 in 16 and 24
    // bits alike. Zero has no finite level and gets an empty text.
    EXPECT_EQ(AmplitudeLabelText(16384, 16), "-6.0 dB");
    EXPECT_EQ(AmplitudeLabelText(0, 16), "");
    EXPECT_EQ(AmplitudeLabelText(-32768, 16), "-0.0 dB");  // full scale: -20 x log10(1)
    EXPECT_EQ(AmplitudeLabelText(4194304, 24), "-6.0 dB");
    ProjektInfo* w = NewRamProject("w.RAP", 1, 44100, 1);
    ASSERT_NE(w, nullptr);
    TrackDisplay d = Display(0, 50, 600, 400, 0, 44100);
    // Rows that a horizontal line crosses (vertical time lines add a few pixels only).
    auto lineRows = [](const Canvas& c) {
        std::set<int> rows;
        for (int y = 0; y < 500; ++y) {
            int n = 0;
            for (int x = 60; x < 600; ++x) n += c.At(x, y) == Grid();
            // Of the 540 pixels scanned, a vertical line adds one to each row, so just a
            // horizontal line can pass 400.
            if (n > 400) rows.insert(y);
        }
        return rows;
    };
    Canvas c;
    DrawDisplayGrid(w, &d, &c.dc, 1, GRID_NO_AMPLITUDE);
    EXPECT_TRUE(lineRows(c).empty());
    Canvas a;
    DrawDisplayGrid(w, &d, &a.dc, 1, 0);
    // Lines lie about 40 pixels apart: 65535 * 40 / 400 truncates to 6553. Counting goes outwards
    // from zero in both directions, and the rows truncate too: value 0 falls on 199 + 50 = 249,
    // value 6553 on 160 + 50 = 210.
    const int64_t step = 65535 * 40 / 400;
    std::set<int> want;
    for (int64_t v = 0; v <= 32767; v += step) want.insert(static_cast<int>((32767 - v) * 400 / 65535 + 50));
    for (int64_t v = -step; v >= -32768; v -= step) want.insert(static_cast<int>((32767 - v) * 400 / 65535 + 50));
    EXPECT_EQ(lineRows(a), want);
    // Snapping on: no amplitude grid.
    ProjectSnap(w).flags = 1;
    Canvas s;
    DrawDisplayGrid(w, &d, &s.dc, 1, 0);
    EXPECT_TRUE(lineRows(s).empty());
    ProjectSnap(w) = SnapSettings{};
}

TEST_F(ScaleGridTest, VolumeCurveScaleTexts) {
    TrackDisplay d = Display(0, 0, 300, 200, 0, 1000);
    struct Case {
        int32_t value;
        const char* text;
    };
    // The curve's range maps to a gain from 0 to 1: value 0 is half, hence 6 dB down, and -16384 a
    // quarter, hence 12. The bottom is silence and has no text; 32768, one past the top, still
    // reads as 0.
    for (const Case& c : {Case{0, "-  6"}, Case{32767, "   0"}, Case{-16384, "- 12"}, Case{-32768, ""},
                          Case{32768, "   0"}})
        EXPECT_EQ(DrawCurveScaleLabel(&d, c.value, nullptr, 1, nullptr, false), c.text) << c.value;
}

TEST_F(ScaleGridTest, BarsAndBeatsGridStepsByBeatOrWholeBars) {
    ProjektInfo* p = NewVirtualProject("song.VIP", 1, 441000 * 4);
    p->pi_SampleRate = 44100;
    p->pi_TimeFormat = 6;
    p->pi_Tempo = 120;  // a beat of 22050 samples, bars of 88200
    p->pi_MeterNumerator = 4, p->pi_MeterDenominator = 4;
    ResetTempoStart(p);
    struct Case {
        int32_t end;       // the display shows 0..end over 600 pixels
        int32_t stepSamples;
    };
    // Five bars: every beat. Twenty bars: the step is counted in whole bars.
    for (const Case& k : {Case{441000, 22050}, Case{1764000, 88200}}) {
        TrackDisplay d = Display(50, 100, 600, 200, 0, k.end);
        Canvas c;
        DrawDisplayGrid(p, &d, &c.dc, 1, 0);
        std::set<int> want, got;
        for (int64_t pos = 0; pos <= k.end; pos += k.stepSamples)
            want.insert(SampleToPixel(&d, static_cast<int32_t>(pos)));
        for (int x = 0; x < 700; ++x)
            if (c.At(x, 200) == Grid()) got.insert(x);
        EXPECT_EQ(got, want) << k.end;
    }
}

TEST_F(ScaleGridTest, SnappingToAFixedStepDrawsItsStepsFromTheOffset) {
    ProjektInfo* p = NewVirtualProject("song.VIP", 1, 441000);
    p->pi_SampleRate = 44100;
    p->pi_TimeFormat = 2;
    TrackDisplay d = Display(50, 100, 600, 200, 0, 441000);
    struct Case {
        uint32_t flags;
        double step;
        int32_t offset, first, every;  // every 0: no lines
    };
    // The offset counts when flag 2 is set, giving 5000, 35000 and so on; without it the steps
    // start at 0. A step below one sample draws no lines.
    for (const Case& k : {Case{1 | 2, 30000, 5000, 5000, 30000}, Case{1, 30000, 5000, 0, 30000},
                          Case{1 | 2, 0.4, 0, 0, 0}}) {
        SnapSettings& snap = ProjectSnap(p);
        snap = SnapSettings{};
        snap.flags = k.flags, snap.mode = 2, snap.step = k.step, snap.offset = k.offset;
        Canvas c;
        DrawDisplayGrid(p, &d, &c.dc, 1, 0);
        std::set<int> want, got;
        // With a step of 0 the loop would never end, so the expected set stays empty instead.
        if (k.every)
            for (int64_t pos = k.first; pos <= 441000; pos += k.every)
                want.insert(SampleToPixel(&d, static_cast<int32_t>(pos)));
        for (int x = 0; x < 700; ++x)
            if (c.At(x, 200) == Grid()) got.insert(x);
        EXPECT_EQ(got, want) << k.flags << " " << k.step;
    }
    ProjectSnap(p) = SnapSettings{};
}

}  // namespace
