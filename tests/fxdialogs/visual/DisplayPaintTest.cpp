// The analysis displays painted into surfaces: plot rectangles, the dB scale's marks,
// the float bit meter, the meters' grids and labels (shortened to fit), captions; the kinds' defaults and the clamps of stored records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fxdialogs/visual/VisuWindow.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Surface.h"

namespace {

namespace pg = plat::gfx;

VisuSettings Kind(int32_t kind) {
    VisuSettings s;
    EXPECT_TRUE(InitVisuSettings(&s, kind, 0));
    return s;
}

TEST(VisuDisplayPaint, OscilloscopePlotsInsideItsInsetRectangle) {
    VisualisationFeed feed('R', 2);
    VisuSettings set = Kind(0);
    // With "Show grid" the labels' 12-pixel right margin comes off first: 93 wide cut to
    // 90, 93 high to 88, centred.
    EXPECT_TRUE(set.flags & 0x2);
    {
        VisuDisplay g(&feed, set, 44100);
        const pg::RECT p = g.PlotRect(pg::RECT{10, 10, 115, 103});
        EXPECT_EQ(p.left, 11);
        EXPECT_EQ(p.top, 12);
        EXPECT_EQ(p.right, 101);
        EXPECT_EQ(p.bottom, 100);
    }
    set.flags &= ~0x2u;
    VisuDisplay d(&feed, set, 44100);
    const pg::RECT r{10, 10, 115, 103};
    const pg::RECT p = d.PlotRect(r);
    // Without it: 105 wide cut to 100, 93 high to 88, centred.
    EXPECT_EQ(p.left, 12);
    EXPECT_EQ(p.top, 12);
    EXPECT_EQ(p.right, 112);
    EXPECT_EQ(p.bottom, 100);
    // A full-scale square wave on both channels reaches the plot's edges, never beyond.
    d.snapshotFrames = 200;
    d.samples.assign(400, 0.0f);
    for (int i = 0; i < 200; ++i) d.samples[2 * i] = d.samples[2 * i + 1] = (i / 10) % 2 ? 1.0f : -1.0f;
    d.TakeSnapshot();
    pg::Surface s(130, 120, pg::RGB(1, 2, 3));
    pg::DC dc(&s, pg::POINT{0, 0}, pg::Region(s.Bounds()));
    d.Paint(&dc, r);
    int wave = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 130; ++x) {
            if (s.GetColor(x, y) != d.settings.waveColor) continue;
            ++wave;
            EXPECT_TRUE(x >= 12 && x < 112 && y >= 12 && y <= 100) << x << "," << y;
        }
    EXPECT_GT(wave, 200);
}

// The oscilloscope's trace starts at the block's first rising zero crossing and takes one
// value per column: a mono feed's block holds one value per frame (the reader repeats the
// one channel into the second, the trace takes it once); a stereo block alternates its
// sides. The expected trace is cut from the generated signal by the trigger rule here.
TEST(VisuDisplayPaint, AMonoFeedsTraceTakesEachFrameOnce) {
    for (const int32_t channels : {1, 2}) {
        SCOPED_TRACE(testing::Message() << channels << " channel(s)");
        VisualisationFeed feed('R', 2);
        feed.Allocate(1024, channels);
        ASSERT_EQ(feed.Channels(), channels);
        VisuDisplay d(&feed, Kind(0), 44100);
        constexpr int32_t kFrames = 300;
        std::vector<float> left(kFrames);
        for (int32_t k = 0; k < kFrames; ++k) left[static_cast<size_t>(k)] = 0.5f * static_cast<float>(std::sin(2 * M_PI * (k + 25) / 40.0));
        d.snapshotFrames = kFrames;
        d.samples.assign(2 * kFrames, 0.0f);
        for (int32_t k = 0; k < kFrames; ++k) {
            d.samples[2 * static_cast<size_t>(k)] = left[static_cast<size_t>(k)];
            d.samples[2 * static_cast<size_t>(k) + 1] = channels == 1 ? left[static_cast<size_t>(k)] : -left[static_cast<size_t>(k)];
        }
        const std::vector<float> block = channels == 1 ? left : d.samples;
        size_t i = 0;
        while (i < block.size() && block[i] >= 0) ++i;
        while (i < block.size() && block[i] <= 0) ++i;
        ASSERT_LT(i, 100u);
        d.TakeSnapshot();
        ASSERT_EQ(d.trace.size(), block.size() - i);
        for (size_t k = 0; k < d.trace.size(); ++k) ASSERT_EQ(d.trace[k], block[i + k]) << k;
        if (channels == 1) EXPECT_EQ(i, 16u);  // sin(2 pi 41 / 40): the first rising value
    }
}

// The scale's ticks beside the plot and its labels are near-black (15, 15, 15) on the
// window's light grey face.
constexpr pg::COLORREF kVisuTestLabelColour = pg::RGB(15, 15, 15);

TEST(VisuDisplayPaint, DbScaleMarksEveryTenOrFiveDecibels) {
    // Marks inside the range are grid lines across the plot; every mark with a label
    // (multiples of 10 and both ends) has its text right of the plot, centred on its row.
    struct Case {
        int32_t plotHeight;
        int marks;
    };
    for (const Case c : {Case{100, 7}, Case{300, 13}}) {
        VisualisationFeed feed('R', 2);
        VisuSettings s = Kind(2);
        s.flags &= ~0x400u;  // no value boxes above the plot
        VisuDisplay d(&feed, s, 44100);
        // With "Show grid" the peak meter's plot is the rectangle less 4 above and 12 below,
        // 4 left and 22 right.
        const pg::RECT r{0, 0, 120, c.plotHeight + 16};
        const pg::RECT p = d.PlotRect(r);
        ASSERT_EQ(p.bottom - p.top, c.plotHeight);
        ASSERT_EQ(p.left, 4);
        ASSERT_EQ(p.right, 98);
        pg::Surface surf(120, c.plotHeight + 16, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        int lines = 0;
        for (int y = p.top; y < p.bottom; ++y) lines += surf.GetColor(p.left, y) == s.gridColor;
        EXPECT_EQ(lines, c.marks - 2) << "plot of " << c.plotHeight << " px: a line per inner mark";
        ASSERT_EQ(static_cast<int>(d.ScaleMarks().size()), c.marks);
        for (const VisuScaleMark& m : d.ScaleMarks()) {
            const int32_t y = p.bottom - 1 + p.top - m.position;
            if (m.flags & VisuScaleMark::kTick) EXPECT_EQ(surf.GetColor(p.left + 1, y), s.gridColor) << m.level;
            if (!(m.flags & VisuScaleMark::kLabel)) continue;
            int ink = 0;
            for (int x = p.right + 2; x < r.right; ++x)
                for (int yy = std::max(0, y - 4); yy <= std::min<int>(surf.Height() - 1, y + 4); ++yy)
                    ink += surf.GetColor(x, yy) == kVisuTestLabelColour;
            EXPECT_GT(ink, 0) << "the label of " << m.level << " dB right of the plot";
        }
        int leftInk = 0;
        for (int y = 0; y < surf.Height(); ++y)
            for (int x = 0; x < p.left; ++x) leftInk += surf.GetColor(x, y) == kVisuTestLabelColour;
        EXPECT_EQ(leftInk, 0) << "nothing left of the plot";
    }
}

TEST(VisuDisplayPaint, ScaleLabelsWiderThanTheLimitAreShortenedUntilTheyFit) {
    // A horizontal peak meter down to -120 dB labels its marks "-120 dB", "-110 dB" ...
    // under the plot: a label at least 40 pixels wide loses characters from its end
    // until it is narrower, and the next label stands only where it starts more than a
    // pixel after the end of the last one drawn. The label row is compared pixel by
    // pixel with the texts shortened and placed by that rule, drawn in the test.
    VisualisationFeed feed('R', 2);
    VisuSettings s = Kind(2);
    s.flags &= ~0x400u;  // no value boxes above the plot
    s.peakMin = -120;
    s.peakMax = 0;
    VisuDisplay d(&feed, s, 44100);
    const pg::RECT r{0, 0, 420, 60};
    const pg::RECT p = d.PlotRect(r);
    ASSERT_GT(p.right - p.left, p.bottom - p.top);
    pg::Surface surf(r.right, r.bottom, pg::RGB(0, 0, 0));
    pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
    d.Paint(&dc, r);
    ASSERT_FALSE(d.ScaleMarks().empty());

    // The labels stand on the window's face below the plot; the texts drawn in the test
    // on that face blend with it as the display's do.
    pg::Surface want(r.right, r.bottom, surf.GetColor(0, r.bottom - 1));
    pg::DC wdc(&want, pg::POINT{0, 0}, pg::Region(want.Bounds()));
    wdc.SetBkMode(pg::TRANSPARENT);
    wdc.SetTextColor(kVisuTestLabelColour);
    int32_t lastEnd = -1000, shortened = 0, drawn = 0, textHeight = 0;
    for (const VisuScaleMark& m : d.ScaleMarks()) {
        if (!(m.flags & VisuScaleMark::kLabel) || m.position - 2 <= lastEnd + 1) continue;
        std::string text = m.label;
        pg::SIZE ts = wdc.GetTextExtent(text);
        if (ts.cx >= 40) ++shortened;
        while (!text.empty() && ts.cx >= 40) {
            text.pop_back();
            ts = wdc.GetTextExtent(text);
        }
        if (text.empty()) continue;
        EXPECT_LT(ts.cx, 40);
        textHeight = std::max(textHeight, static_cast<int32_t>(ts.cy));
        pg::RECT tr{m.position - 2, p.bottom + 2, m.position - 2 + ts.cx + 1, p.bottom + 2 + ts.cy};
        wdc.DrawText(text, &tr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
        lastEnd = m.position - 2 + ts.cx;
        ++drawn;
    }
    EXPECT_GT(shortened, 0) << "\"-120 dB\" is wider than the limit in this font";
    EXPECT_GE(drawn, 3);
    int differ = 0, ink = 0;
    for (int32_t y = p.bottom + 2; y < std::min<int32_t>(r.bottom, p.bottom + 2 + textHeight); ++y)
        for (int32_t x = 0; x < r.right; ++x) {
            differ += surf.GetColor(x, y) != want.GetColor(x, y);
            ink += want.GetColor(x, y) == kVisuTestLabelColour;
        }
    EXPECT_GT(ink, 0);
    EXPECT_EQ(differ, 0) << "the label row holds the shortened labels, nothing cut inside a character";
}

TEST(VisuDisplayPaint, FloatBitMeterShows32InARedBox) {
    // Floating-point values beyond 32 bits now: the left half reads 32 under a red
    // "FLOAT" box at its top right; the right half (no such maximum) has none.
    VisualisationFeed feed('R', 2);
    VisuDisplay d(&feed, Kind(8), 44100);
    d.bits.moreThan32Now = 1;
    d.bits.bitsNow = 40;
    d.bits.mostBits = 16;
    pg::Surface s(200, 100, pg::RGB(0, 0, 0));
    pg::DC dc(&s, pg::POINT{0, 0}, pg::Region(s.Bounds()));
    d.Paint(&dc, pg::RECT{0, 0, 200, 100});
    const pg::RECT p = d.PlotRect(pg::RECT{0, 0, 200, 100});
    const int32_t mid = p.left + (p.right - p.left) / 2;
    pg::Font small("Arial", kVisuBitLabelHeight, pg::FW_NORMAL);
    pg::HFONT keepSmall = dc.SelectObject(&small);
    const pg::SIZE ts = dc.GetTextExtent("FLOAT");
    dc.SelectObject(keepSmall);
    // The box ends above the number area 12 pixels below the plot's top.
    EXPECT_LE(2 + ts.cy, 12);
    int redLeft = 0, redRight = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (s.GetColor(x, y) == pg::RGB(255, 0, 0)) {
                (x < mid ? redLeft : redRight)++;
                EXPECT_GE(x, mid - 2 - ts.cx - 3);
                EXPECT_LE(y, p.top + 2 + ts.cy);
            }
    EXPECT_GT(redLeft, (ts.cx + 2) * (ts.cy - 2) / 3);
    EXPECT_EQ(redRight, 0);
    d.bits.moreThan32Now = 0;
    d.bits.bitsNow = 16;
    pg::Surface t(200, 100, pg::RGB(0, 0, 0));
    pg::DC dt(&t, pg::POINT{0, 0}, pg::Region(t.Bounds()));
    d.Paint(&dt, pg::RECT{0, 0, 200, 100});
    int red16 = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) red16 += t.GetColor(x, y) == pg::RGB(255, 0, 0);
    EXPECT_EQ(red16, 0);
}

TEST(VisuDisplayPaint, NonlinearScalePutsMinusTenAtFiftyFivePercent) {
    struct Case {
        double db;
        int32_t min, max;
        bool nonlinear;
        double share;
    };
    const Case cases[] = {
        {-10, -60, 0, true, 0.55},  {-60, -60, 0, true, 0.0},  {0, -60, 0, true, 1.0},
        {-35, -60, 0, true, 0.275}, {-4, -60, 0, true, 0.82},  {-90, -60, 0, true, 0.0},
        {-10, -60, 0, false, 50.0 / 60}, {3, -60, 0, false, 1.0},
        {-5, -10, 0, true, 0.5},  // a scale from -10 dB has no lower part
        {-10, -90, 6, true, 0.55},  {6, -90, 6, true, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(VisuLevelShare(c.db, c.min, c.max, c.nonlinear), c.share, 1e-9)
            << c.db << " on " << c.min << ".." << c.max << (c.nonlinear ? " nonlinear" : "");
    // On a 200-pixel peak meter the -10 dB mark stands 110 pixels above the plot's last
    // row (marks run from that row for the minimum to the row above the plot for the
    // maximum), and the marks above it come every 2 dB (6 marks from -10 to 0).
    VisualisationFeed feed('R', 2);
    VisuSettings s = Kind(2);
    s.flags = (s.flags & ~0x400u) | 0x4000u;  // no value boxes above the plot
    VisuDisplay d(&feed, s, 44100);
    const pg::RECT r{0, 0, 120, 216};
    const pg::RECT p = d.PlotRect(r);
    ASSERT_EQ(p.bottom - p.top, 200);
    pg::Surface surf(120, 216, pg::RGB(0, 0, 0));
    pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
    d.Paint(&dc, r);
    // The inner marks are the grid lines: -55 .. -15 every 5 dB below -10, -10 .. -2
    // every 2 dB from it up.
    EXPECT_EQ(surf.GetColor(p.left, p.bottom - 1 - 110), s.gridColor);
    int upper = 0, lower = 0;
    for (int y = p.top; y < p.bottom; ++y) {
        if (surf.GetColor(p.left, y) != s.gridColor) continue;
        (y <= p.bottom - 1 - 110 ? upper : lower)++;
    }
    EXPECT_EQ(upper, 5) << "-10 .. -2 every 2 dB";
    EXPECT_EQ(lower, 9) << "-55 .. -15 every 5 dB";
}

TEST(VisuDisplayPaint, TheFrequencyAxisTopIsHalfTheRate) {
    struct Case {
        double hz;
        const char* label;
    };
    for (const Case c : {Case{22050, "22.1k"}, Case{24000, "24.0k"}, Case{48000, "48.0k"}, Case{5512.5, "5.5k"},
                         Case{800, "800"}})
        EXPECT_EQ(VisuTopFrequencyLabel(c.hz), c.label) << c.hz;
}

// The caption names the kind and the feed's source: the master, an output, a track,
// a track whose recorded blocks arrive (monitored), or the recording.
TEST(VisuDisplayPaint, CaptionsNameKindAndSource) {
    VisualisationFeed& f = OutputFeed();
    VisuDisplay out(&f, Kind(2), 44100);
    out.number = 2;
    EXPECT_EQ(out.Caption(), "Peakmeter (Master)");
    const int32_t before = f.SourceGeneration();
    SetVisualisationSource(1);
    EXPECT_EQ(out.Caption(), "Peakmeter (Out 2)");
    int project = 0;
    SetVisualisedChannel(reinterpret_cast<ProjektInfo*>(&project), 2);
    EXPECT_EQ(out.Caption(), "Peakmeter (Track 3)");
    f.SetExactMode(true);
    EXPECT_EQ(out.Caption(), "Peakmeter (Monitor 3)");
    f.SetExactMode(false);
    EXPECT_EQ(f.SourceGeneration() - before, 4) << "each change of source moves the generation once";
    SetVisualisationSource(-1);
    VisuDisplay in(&InputFeed(), Kind(9), 44100);
    EXPECT_EQ(in.Caption(), "Tuner (Record)");
}

TEST(VisuSettingsDefaults, KindsRectanglesAndClamps) {
    const VisuSettings spectrogram = Kind(4);
    EXPECT_EQ(spectrogram.flags, 0x50000Au);
    EXPECT_EQ(spectrogram.fftOverlap, 50);
    EXPECT_EQ(spectrogram.analyzerBands, 200);
    VisuSettings none;
    EXPECT_FALSE(InitVisuSettings(&none, 5, 0));
    EXPECT_FALSE(InitVisuSettings(&none, 10, 0));
    int32_t r[4] = {1, 2, 3, 4};
    EXPECT_TRUE(DefaultVisuWindowRect(r, 2, 0));
    EXPECT_EQ(r[2], 3) << "without the first-window flag the peak meter keeps its rectangle";
    EXPECT_TRUE(DefaultVisuWindowRect(r, 2, 0x1));
    EXPECT_EQ((std::vector<int32_t>{r[0], r[1], r[2], r[3]}), (std::vector<int32_t>{0, 300, 150, 718}));
    std::string name;
    EXPECT_TRUE(GetVisuKindName(9, &name));
    EXPECT_EQ(name, "Tuner");
    EXPECT_FALSE(GetVisuKindName(-1, &name));
    VisuSettings garbage;
    garbage.type = 12;
    garbage.fftSize = 0;
    garbage.fftOverlap = 80;
    garbage.rangeXEnd = 2.5f;
    garbage.rangeYStart = std::nanf("");
    ClampVisuSettings(&garbage);
    EXPECT_EQ(garbage.type, 2);
    EXPECT_EQ(garbage.fftSize, 2048);
    EXPECT_EQ(garbage.fftOverlap, 75);
    EXPECT_EQ(garbage.rangeXEnd, 1.0f);
    EXPECT_EQ(garbage.rangeYStart, 0.0f);
}

}  // namespace

namespace {

// The level scale's marks, as (level, position, label or "" without one, tick).
struct MarkRow {
    int32_t level, position;
    std::string label;
    bool tick;
    bool operator==(const MarkRow&) const = default;
};

std::vector<MarkRow> MarksOf(const VisuDisplay& d) {
    std::vector<MarkRow> out;
    for (const VisuScaleMark& m : d.ScaleMarks())
        out.push_back({m.level, m.position, (m.flags & VisuScaleMark::kLabel) ? m.label : std::string(),
                       (m.flags & VisuScaleMark::kTick) != 0});
    return out;
}

}  // namespace

TEST(VisuDisplayScale, MarksFollowTheRangeTheLengthAndTheNonlinearScale) {
    VisualisationFeed feed('P', 2);
    struct Case {
        int32_t length;
        bool nonlinear;
        float reference;
    };
    for (const Case& c : {Case{100, false, 0}, Case{300, false, 0}, Case{200, true, 0}, Case{100, false, 1.5f}}) {
        SCOPED_TRACE(c.length);
        VisuSettings s = Kind(2);
        s.peakMin = -60;
        s.peakMax = 0;
        s.referencePeak = c.reference;
        VisuDisplay d(&feed, s, 44100);
        const pg::RECT plot{10, 20, 40, 20 + c.length};
        ASSERT_TRUE(d.BuildScaleMarks(false, c.nonlinear, plot));
        // The reference: the scale's fractions of the length from the top edge.
        std::vector<MarkRow> want;
        auto add = [&](int32_t level, double v, bool label) {
            std::string text = level == 0 ? (c.reference != 0 ? "[0 dB]" : "0 dB") : std::to_string(level);
            want.push_back({level, static_cast<int32_t>(20 + c.length * v), label ? text : "", level > -60 && level < 0});
        };
        if (c.nonlinear) {
            for (int32_t l = -60; l < -10; l += 5) add(l, 0.55 * (l + 60) / 50.0, l % 10 == 0);
            for (int32_t l = -10; l <= 0; l += 2) add(l, 0.55 + 0.45 * (l + 10) / 10.0, true);
        } else {
            const int32_t step = c.length / 60.0 < 2.5 ? 10 : 5;
            for (int32_t l = -60; l <= 0; l += step) add(l, (l + 60) / 60.0, l % 10 == 0);
        }
        EXPECT_EQ(MarksOf(d), want);
        // Levels map linearly between neighbouring marks; below the first to the first.
        const std::vector<VisuScaleMark>& m = d.ScaleMarks();
        EXPECT_EQ(d.MapLevel(-80, -7), m.front().position);
        EXPECT_EQ(d.MapLevel(3, -7), m.back().position);
        const float between = (m[1].level + m[2].level) / 2.0f;
        EXPECT_EQ(d.MapLevel(between, -7), static_cast<int32_t>(m[1].position + (m[2].position - m[1].position) / 2.0));
    }
    // An empty range builds nothing and maps to the caller's default.
    VisuSettings s = Kind(2);
    s.peakMin = s.peakMax = -6;
    VisuDisplay d(&feed, s, 44100);
    EXPECT_FALSE(d.BuildScaleMarks(true, false, pg::RECT{0, 0, 100, 10}));
    EXPECT_TRUE(d.ScaleMarks().empty());
    EXPECT_EQ(d.MapLevel(-10, 42), 42);
}

// The meters' grids with "Show grid": the correlation meter's quarter lines over the
// bar with the angles 180 .. 0 and their degree circles below and "-1" / "+1" beside
// it; the direction meter's "L", "C", "R" under its middle lines; the tuner's tenths
// without labels. The labels stand on the face in the near-black label colour.
TEST(VisuDisplayPaint, TheMetersGridsAndLabelsStandWhereTheirLinesAre) {
    struct Case {
        int32_t kind, left, right, bottom;  // the margins the labels take
        std::vector<std::string> labels;   // under the lines, from the left
    };
    const Case cases[] = {{6, 12, 12, 12, {"180", "135", "90", "45", "0"}},
                          {7, 0, 0, 12, {"", "L", "C", "R", ""}},
                          {9, 0, 0, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        VisualisationFeed feed('R', 2);
        VisuSettings s = Kind(c.kind);
        ASSERT_TRUE(s.flags & 0x2);
        VisuDisplay d(&feed, s, 44100);
        const pg::RECT r{0, 0, 300, 90};
        const pg::RECT p = d.PlotRect(r);
        // Only the labels' margins: the plot fills the rest of the client area.
        EXPECT_EQ(p.left, c.left);
        EXPECT_EQ(p.top, 0);
        EXPECT_EQ(p.right, 300 - c.right);
        EXPECT_EQ(p.bottom, 90 - c.bottom);
        const int32_t w = p.right - p.left;
        pg::Surface surf(300, 90, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        const int32_t parts = c.kind == 9 ? 10 : 4;
        std::vector<int32_t> xs;
        for (int32_t i = 0; i < parts; ++i) xs.push_back(p.left + i * w / parts);
        xs.push_back(p.right - 1);
        for (int32_t x : xs) EXPECT_EQ(surf.GetColor(x, p.bottom - 2), d.settings.gridColor) << x;
        if (c.labels.empty()) continue;
        pg::Surface ref(300, 90, pg::RGB(192, 192, 192));
        pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
        rdc.SetBkMode(pg::TRANSPARENT);
        rdc.SetTextColor(pg::RGB(15, 15, 15));
        pg::HPEN outline = pg::CreatePen(pg::PS_SOLID, 1, pg::RGB(15, 15, 15));
        pg::HBRUSH grey = pg::CreateSolidBrush(pg::RGB(128, 128, 128));
        rdc.SelectObject(outline);
        rdc.SelectObject(grey);
        for (size_t i = 0; i < xs.size(); ++i) {
            const std::string& t = c.labels[i];
            if (t.empty()) continue;
            const pg::SIZE ts = rdc.GetTextExtent(t.c_str());
            pg::RECT tr{xs[i] - ts.cx / 2, p.bottom + 2, xs[i] - ts.cx / 2 + ts.cx + 1, p.bottom + 2 + ts.cy};
            rdc.DrawText(t.c_str(), -1, &tr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
            if (c.kind == 6) rdc.Ellipse(xs[i] + ts.cx / 2 + 1, p.bottom + 3, xs[i] + ts.cx / 2 + 4, p.bottom + 6);
        }
        if (c.kind == 6) {
            const pg::SIZE one = rdc.GetTextExtent("-1");
            const int32_t top = p.top + (p.bottom - p.top - one.cy) / 2;
            pg::RECT lr{p.left - 42, top, p.left - 2, top + one.cy}, rr{p.right + 2, top, p.right + 42, top + one.cy};
            rdc.DrawText("-1", -1, &lr, pg::DT_RIGHT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
            rdc.DrawText("+1", -1, &rr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
        }
        pg::DeleteObject(outline);
        pg::DeleteObject(grey);
        // Everything outside the plot: the face and the labels.
        int32_t differ = 0, text = 0;
        for (int32_t y = 0; y < 90; ++y)
            for (int32_t x = 0; x < 300; ++x) {
                if (x >= p.left && x < p.right && y >= p.top && y < p.bottom) continue;
                differ += surf.GetColor(x, y) != ref.GetColor(x, y);
                text += surf.GetColor(x, y) == pg::RGB(15, 15, 15);
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(text, 10);
    }
}

// A peak meter bar from the bottom up, row by row, against its levels placed on the
// -60 .. 0 dB scale (2 pixels per dB on a 120-pixel plot, a mark every 10 dB): the level colours of the
// heights below the level, the tip (127, 127, 0) at it, background up to the hold mark,
// the mark three pixels high in the level colour of its height (background when hidden),
// background above; a 0 dB reference of +6 dB moves the bar 6 dB down; with the grid
// every tick of the scale is a grid line, inside the bar as well. With the values shown
// the boxes above the bars turn red for a bar with overs.
TEST(VisuDisplayPaint, PeakMeterBarsPaintLevelTipHoldAndGrid) {
    struct Case {
        const char* what;
        float reference;
        bool holdHidden, grid;
    };
    const Case cases[] = {{"plain", 0, false, false},
                          {"reference +6 dB", 6, false, false},
                          {"hold hidden", 0, true, false},
                          {"grid", 0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VisualisationFeed feed('R', 2);
        VisuSettings s = Kind(2);
        s.flags &= ~0x2C00u;  // no values, no RMS, hold shown
        if (!c.grid) s.flags &= ~0x2u;
        if (c.holdHidden) s.flags |= 0x800;
        s.peakMin = -60, s.peakMax = 0;
        s.referencePeak = c.reference;
        VisuDisplay d(&feed, s, 44100);
        d.bars.assign(2, VisuBarRecord{});
        d.bars[0].slot[0] = static_cast<float>(std::pow(10.0, -30 / 20.0));  // level -30 dB
        d.bars[0].slot[2] = 0.1f;                                             // hold -20 dB
        d.bars[1].slot[5] = 1;
        // The scales' margins (4 above, 12 below) only with the grid.
        const int32_t height = c.grid ? 136 : 120;
        const pg::RECT r{0, 0, 120, height};
        const pg::RECT p = d.PlotRect(r);
        ASSERT_EQ(p.bottom - p.top, 120);
        pg::Surface surf(120, height, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        ASSERT_EQ(d.levelColors.size(), 256u);
        const int32_t s0 = p.top, e = p.bottom - 1, x = p.left + 1;
        const auto at = [&](double db) { return s0 + static_cast<int32_t>(std::lround(2 * (db - c.reference + 60))); };
        const int32_t level = at(-30), hold = at(-20);
        const auto colour = [&](int32_t q) { return d.levelColors[static_cast<size_t>((q - s0) * 256 / (e - s0))]; };
        int32_t mismatches = 0;
        for (int32_t q = s0; q <= e; ++q) {
            pg::COLORREF want;
            // Under 2.5 pixels per dB the scale marks every 10 dB.
            const bool tick = c.grid && (q - s0) % 20 == 0 && q > s0 && q < s0 + 120;
            if (tick) want = d.settings.gridColor;
            else if (q < level) want = colour(q);
            else if (q == level) want = pg::RGB(127, 127, 0);
            else if (q >= hold - 1 && q <= hold + 1) want = c.holdHidden ? d.settings.backColor : colour(q);
            else want = d.settings.backColor;
            const pg::COLORREF got = surf.GetColor(x, e + s0 - q);
            if (got != want && mismatches++ < 5) ADD_FAILURE() << "height " << q - s0 << ": " << std::hex << got << " not " << want;
        }
        EXPECT_EQ(mismatches, 0);
    }
    // The value boxes: the maximum's box above a bar with overs is red, the other's the face.
    VisualisationFeed feed('R', 2);
    VisuSettings s = Kind(2);
    ASSERT_TRUE(s.flags & 0x400);
    VisuDisplay d(&feed, s, 44100);
    d.bars.assign(2, VisuBarRecord{});
    d.bars[0].slot[7] = 1.0f, d.bars[0].slot[9] = 3;
    d.bars[1].slot[7] = 0.5f;
    d.bars[1].slot[5] = 1;
    const pg::RECT r{0, 0, 160, 200};
    const pg::RECT p = d.PlotRect(r);
    EXPECT_EQ(p.top, 14);
    pg::Surface surf(160, 200, pg::RGB(0, 0, 0));
    pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
    d.Paint(&dc, r);
    const int32_t mid = p.left + (p.right - p.left) / 2;
    int32_t red[2] = {0, 0};
    for (int32_t y = p.top - 10; y < p.top - 1; ++y)
        for (int32_t xx = p.left; xx < p.right; ++xx) red[xx >= mid] += surf.GetColor(xx, y) == pg::RGB(255, 0, 0);
    EXPECT_GT(red[0], (mid - p.left) * 9 / 2);
    EXPECT_EQ(red[1], 0);
}

// A peak meter wider than high runs its bars along x, from the left: the same level
// colours, tip, hold mark and grid lines column by column on the scale laid along the
// plot's width (here 240 pixels for -60 .. 0 dB, 4 per dB, a mark every 5 dB), the dB
// labels below; with the values shown each bar's peak box stands left of the plot and
// its maximum box right of it, red for the bar with overs.
TEST(VisuDisplayPaint, AWidePeakMeterRunsItsBarsAlongX) {
    for (const bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "grid" : "no grid");
        VisualisationFeed feed('R', 2);
        VisuSettings s = Kind(2);
        s.flags &= ~0x2800u;  // no RMS, hold shown; the values stay on
        if (!grid) s.flags &= ~0x2u;
        s.peakMin = -60, s.peakMax = 0;
        VisuDisplay d(&feed, s, 44100);
        d.bars.assign(2, VisuBarRecord{});
        d.bars[0].slot[0] = static_cast<float>(std::pow(10.0, -30 / 20.0));  // level -30 dB
        d.bars[0].slot[2] = 0.1f;                                             // hold -20 dB
        d.bars[0].slot[7] = 1.0f, d.bars[0].slot[9] = 3;                      // overs
        d.bars[1].slot[5] = 1;
        // The value boxes take 22 pixels at each side; the grid adds its scale's margins
        // (4 left, 22 right).
        const int32_t width = grid ? 288 : 284;
        const pg::RECT r{0, 0, width, 80};
        const pg::RECT p = d.PlotRect(r);
        ASSERT_EQ(p.right - p.left, 240);
        pg::Surface surf(width, 80, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        const int32_t s0 = p.left + 1, e = p.right - 1, y = p.top + 2;
        const auto at = [&](double db) { return p.left + static_cast<int32_t>(std::lround(4 * (db + 60))); };
        const int32_t level = at(-30), hold = at(-20);
        const auto colour = [&](int32_t q) { return d.levelColors[static_cast<size_t>((q - s0) * 256 / (e - s0))]; };
        int32_t mismatches = 0;
        for (int32_t q = s0; q <= e; ++q) {
            pg::COLORREF want;
            if (grid && (q - p.left) % 20 == 0 && q < p.left + 240) want = d.settings.gridColor;
            else if (q < level) want = colour(q);
            else if (q == level) want = pg::RGB(127, 127, 0);
            else if (q >= hold - 1 && q <= hold + 1) want = colour(q);
            else want = d.settings.backColor;
            const pg::COLORREF got = surf.GetColor(q, y);
            if (got != want && mismatches++ < 5) ADD_FAILURE() << "x " << q - p.left << ": " << std::hex << got << " not " << want;
        }
        EXPECT_EQ(mismatches, 0);
        // Labels below the plot in the label colour, only with the grid.
        int32_t labels = 0;
        for (int32_t yy = p.bottom + 2; yy < r.bottom; ++yy)
            for (int32_t x = p.left; x < p.right; ++x) labels += surf.GetColor(x, yy) == pg::RGB(15, 15, 15);
        if (grid) EXPECT_GT(labels, 20);
        else EXPECT_EQ(labels, 0);
        // The boxes: left of the plot the face, right of it red for the first bar only.
        EXPECT_EQ(surf.GetColor(p.left - 21, p.top + 1), pg::RGB(192, 192, 192));
        EXPECT_EQ(surf.GetColor(p.right + 20, p.top + 1), pg::RGB(255, 0, 0));
        EXPECT_EQ(surf.GetColor(p.right + 20, p.bottom - 1), pg::RGB(192, 192, 192));
    }
}

// The peak meter names its channels: under tall bars shortened to their capitals
// ("Left" "L", "Right" "R"), at the start of wide bars in full: the picture is the
// meter's without names with the names drawn at those places.
TEST(VisuDisplayPaint, ThePeakMeterNamesItsChannels) {
    struct Case {
        int32_t w, h;
        const char* names[2];
    };
    const Case cases[] = {{120, 220, {"L", "R"}}, {300, 80, {"Left", "Right"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        VisualisationFeed feed('R', 2);
        feed.SetChannelNames(2);
        VisuSettings s = Kind(2);
        s.flags &= ~0x402u;  // no grid, no values
        VisuDisplay d(&feed, s, 44100);
        d.bars.assign(2, VisuBarRecord{});
        const pg::RECT r{0, 0, c.w, c.h};
        const pg::RECT p = d.PlotRect(r);
        pg::Surface surf(c.w, c.h, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        // The reference: the same meter on a feed without names, the texts drawn over it.
        VisualisationFeed nameless('R', 2);
        VisuDisplay plain(&nameless, s, 44100);
        plain.bars.assign(2, VisuBarRecord{});
        pg::Surface ref(c.w, c.h, pg::RGB(0, 0, 0));
        {
            pg::DC pdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
            plain.Paint(&pdc, r);
        }
        pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
        const int32_t left = p.left, right = p.right - 1, top = p.top, bottom = p.bottom - 1;
        const bool across = c.w > c.h;
        int32_t differ = 0, text = 0;
        for (int i = 0; i < 2; ++i) {
            const pg::SIZE ts = rdc.GetTextExtent(c.names[i]);
            pg::RECT tr;
            if (across) {
                const int32_t y0 = static_cast<int32_t>(top + i * (bottom - top + 1) / 2.0);
                tr = pg::RECT{left + 2, y0, right - 2, y0 + ts.cy};
            } else {
                const int32_t x0 = static_cast<int32_t>(left + i * (right - left + 1) / 2.0);
                const int32_t x1 = static_cast<int32_t>(left + (i + 1) * (right - left + 1) / 2.0);
                tr = pg::RECT{x0 + 2, bottom - ts.cy - 1, x1 - 2, bottom - 1};
            }
            for (int32_t y = tr.top; y < tr.bottom; ++y)
                for (int32_t x = tr.left; x < tr.right; ++x) text += surf.GetColor(x, y) == pg::RGB(15, 15, 15);
            rdc.SetBkMode(pg::TRANSPARENT);
            rdc.SetTextColor(pg::RGB(15, 15, 15));
            rdc.DrawText(c.names[i], -1, &tr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
        }
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) differ += surf.GetColor(x, y) != ref.GetColor(x, y);
        EXPECT_GT(text, 10);
        EXPECT_EQ(differ, 0);
    }
}

// Above a wide peak meter's bars, with "Show RMS", one line of every bar's RMS and the
// 0 dB reference ("RMS: -6.0,   ---        [Ref.: +3.0 dB]"); without "Show RMS" the
// reference alone.
TEST(VisuDisplayPaint, AWidePeakMeterWritesItsRmsAndReferenceAboveTheBars) {
    struct Case {
        bool rms;
        const char* line;
    };
    const Case cases[] = {{true, "RMS: -6.0,   ---        [Ref.: +3.0 dB]"}, {false, "[Ref.: +3.0 dB]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        VisualisationFeed feed('R', 2);
        VisuSettings s = Kind(2);
        s.flags = (s.flags & ~0x2802u) | (c.rms ? 0x2000u : 0u);
        s.referencePeak = 3.0f;
        VisuDisplay d(&feed, s, 44100);
        d.bars.assign(2, VisuBarRecord{});
        d.bars[0].slot[8] = static_cast<float>(std::pow(10.0, -6 / 20.0));
        d.bars[1].slot[5] = 1;
        const pg::RECT r{0, 0, 400, 80};
        const pg::RECT p = d.PlotRect(r);
        pg::Surface surf(400, 80, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        pg::Surface ref(400, 80, pg::RGB(0, 0, 0));
        pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
        pg::RECT band{p.left, p.top - 10, p.right - 1, p.top};
        rdc.FillSolidRect(&band, pg::RGB(192, 192, 192));
        rdc.SetBkMode(pg::TRANSPARENT);
        rdc.SetTextColor(pg::RGB(15, 15, 15));
        rdc.DrawText(c.line, -1, &band, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
        int32_t differ = 0, text = 0;
        for (int32_t y = band.top; y < band.bottom; ++y)
            for (int32_t x = band.left; x < band.right; ++x) {
                differ += surf.GetColor(x, y) != ref.GetColor(x, y);
                text += surf.GetColor(x, y) == pg::RGB(15, 15, 15);
            }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(text, 20);
    }
}

namespace {

// A level of `db` dB (linear amplitude).
float PaintTestDbLevel(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// A refresh repaints each peak meter bar only from its lowest changed point: the picture
// after the refresh is the full picture of the new values, pixel for pixel, tall and
// wide, with names, values, RMS marks and the grid; a pixel under both the old and the
// new level is left as it was (marked here before the refresh).
TEST(VisuDisplayPaint, ARefreshRepaintsABarFromItsLowestChangedPoint) {
    struct Case {
        int32_t w, h;
        bool rms;
    };
    const Case cases[] = {{120, 220, false}, {120, 220, true}, {300, 80, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.rms ? " rms" : ""));
        VisualisationFeed feed('P', 1);
        feed.SetChannelNames(2);
        VisuSettings s = Kind(2);
        s.flags = (s.flags & ~0x2800u) | 0x2u | 0x400u | (c.rms ? 0x2000u : 0u);
        s.peakMin = -60, s.peakMax = 0;
        const auto values = [&](VisuDisplay& d, double level, double hold, double rms) {
            for (VisuBarRecord& b : d.bars) {
                b.slot[0] = PaintTestDbLevel(level), b.slot[2] = PaintTestDbLevel(hold), b.slot[3] = PaintTestDbLevel(rms);
                b.slot[6] = PaintTestDbLevel(level), b.slot[7] = PaintTestDbLevel(hold), b.slot[8] = PaintTestDbLevel(rms);
            }
        };
        const pg::RECT r{0, 0, c.w, c.h};
        VisuDisplay d(&feed, s, 44100);
        d.bars.assign(2, VisuBarRecord{});
        d.bars[1].slot[5] = 1;
        values(d, -12, -6, -20);
        pg::Surface surf(c.w, c.h, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        // A mark under both levels (-40 dB on the first bar), then the level falls.
        const pg::RECT p = d.PlotRect(r);
        const bool across = c.w > c.h;
        const int32_t markX = across ? p.left + 1 + (p.right - 2 - p.left) * 20 / 60 : p.left + 4;
        const int32_t markY = across ? p.top + 3 : p.bottom - 1 - (p.bottom - 1 - p.top) * 20 / 60;
        surf.SetColor(markX, markY, pg::RGB(1, 2, 3));
        values(d, -30, -10, -36);
        ASSERT_TRUE(d.PaintChanges(&dc, r));
        EXPECT_EQ(surf.GetColor(markX, markY), pg::RGB(1, 2, 3));
        surf.SetColor(markX, markY, pg::RGB(0, 0, 0));
        // The reference: the new values painted whole.
        VisuDisplay whole(&feed, s, 44100);
        whole.bars = d.bars;
        for (VisuBarRecord& b : whole.bars) b.slot[1] = b.slot[4] = 0;
        pg::Surface ref(c.w, c.h, pg::RGB(0, 0, 0));
        pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
        whole.Paint(&rdc, r);
        ref.SetColor(markX, markY, pg::RGB(0, 0, 0));
        int32_t differ = 0;
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x)
                if (surf.GetColor(x, y) != ref.GetColor(x, y) && differ++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << surf.GetColor(x, y) << " not "
                                  << ref.GetColor(x, y);
        EXPECT_EQ(differ, 0);
        // A reset or another size asks for the whole picture.
        EXPECT_FALSE(d.PaintChanges(&dc, pg::RECT{0, 0, c.w - 1, c.h}));
        d.ResetDisplay(false);
        EXPECT_FALSE(d.PaintChanges(&dc, r));
    }
}

// "Show peakmeter values" labels its boxes: "Peak" and "Max" in 22 x 10 boxes of the face
// colour, above the plot's ends for bars along x, left of the plot's bottom and top for
// tall bars; tall bars with "Show RMS" list each bar's RMS in a 23-pixel column left of
// the plot under "RMS".
TEST(VisuDisplayPaint, ValueBoxLabelsAndTheRmsColumnOfTallBars) {
    struct Case {
        int32_t w, h;
        bool rms;
    };
    const Case cases[] = {{300, 80, false}, {160, 260, false}, {160, 260, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.rms ? " rms" : ""));
        VisualisationFeed feed('P', 1);
        VisuSettings s = Kind(2);
        s.flags = (s.flags & ~0x2000u) | 0x400u | (c.rms ? 0x2000u : 0u);
        VisuDisplay d(&feed, s, 44100);
        d.bars.assign(2, VisuBarRecord{});
        d.bars[0].slot[8] = 0.5f;  // -6.0 dB
        d.bars[1].slot[5] = 1;     // RMS readout 0: "---"
        const pg::RECT r{0, 0, c.w, c.h};
        pg::Surface surf(c.w, c.h, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        const pg::RECT p = d.PlotRect(r);
        const int32_t left = p.left, right = p.right - 1, top = p.top, bottom = p.bottom - 1;
        const bool across = c.w > c.h;
        const pg::POINT peak = across ? pg::POINT{left - 22, top - 10} : pg::POINT{left - 22, bottom + 1};
        const pg::POINT max = across ? pg::POINT{right, top - 10} : pg::POINT{left - 22, top - 10};
        // Each label box: the face with the label's dark text on it (grey shades only),
        // and a face-coloured box where the other label is not.
        for (const auto& [at, text] : {std::pair{peak, "Peak"}, std::pair{max, "Max"}}) {
            SCOPED_TRACE(text);
            int32_t face = 0, dark = 0, other = 0;
            for (int32_t y = 0; y < 10; ++y)
                for (int32_t x = 0; x < 22; ++x) {
                    const pg::COLORREF got = surf.GetColor(at.x + x, at.y + y);
                    const int32_t red = got & 0xFF, green = (got >> 8) & 0xFF, blue = (got >> 16) & 0xFF;
                    if (got == pg::RGB(192, 192, 192)) ++face;
                    else if (red == green && green == blue && red < 192) dark += red < 128;
                    else ++other;
                }
            EXPECT_GT(dark, 5);
            EXPECT_GT(face, 22 * 10 / 4);
            EXPECT_EQ(other, 0);
        }
        if (across) continue;
        // The RMS column: face over the plot's height left of it, with text only when
        // "Show RMS" is on.
        int32_t face = 0, ink = 0;
        for (int32_t y = top; y <= bottom; ++y)
            for (int32_t x = left - 23; x < left; ++x) {
                face += surf.GetColor(x, y) == pg::RGB(192, 192, 192);
                ink += (surf.GetColor(x, y) & 0xFF) < 128;
            }
        if (c.rms) {
            EXPECT_GT(face, 23 * (bottom - top + 1) * 3 / 4);
            EXPECT_GT(ink, 20);
            // Three lines ("RMS", "-6.0", "---"), centred in the plot: no text in the top
            // and bottom quarters.
            int32_t outside = 0;
            for (int32_t y = top; y <= bottom; ++y)
                if (y < top + (bottom - top) / 4 || y > bottom - (bottom - top) / 4)
                    for (int32_t x = left - 23; x < left; ++x) outside += (surf.GetColor(x, y) & 0xFF) < 128;
            EXPECT_EQ(outside, 0);
        }
    }
}

}  // namespace

namespace {

// The bar meters' refresh draws the plot off-screen and copies only the strip between
// the old and the new bar ends: the window then shows the new values' full picture,
// pixel for pixel, and a pixel outside both bars is not touched (marked here).
TEST(VisuDisplayPaint, BarMetersCopyOnlyTheStripBetweenTheOldAndNewBarEnds) {
    struct Case {
        int32_t kind;
        float before[3], after[3];  // lower, value, upper
    };
    const Case cases[] = {{6, {0.55f, 0.6f, 0.7f}, {0.7f, 0.75f, 0.8f}},   // correlation: to the left
                          {7, {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.55f}},    // direction: to the right
                          {9, {0.45f, 0.5f, 0.55f}, {0.6f, 0.65f, 0.7f}}};  // tuner
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        VisualisationFeed feed('P', 1);
        VisuSettings s = Kind(c.kind);
        s.flags |= 0x2;  // grid
        const auto set = [&](VisuDisplay& d, const float* v) {
            if (c.kind == 9) {
                d.tuner.lower = v[0], d.tuner.position = v[1], d.tuner.upper = v[2];
                d.tuner.note = 0, d.tuner.note2 = 4, d.tuner.cents = static_cast<int16_t>(v[1] * 100), d.tuner.frequency = 440;
            } else {
                d.triple.lower = v[0], d.triple.value = v[1], d.triple.upper = v[2];
            }
        };
        const pg::RECT r{0, 0, 300, 90};
        VisuDisplay d(&feed, s, 44100);
        set(d, c.before);
        pg::Surface surf(300, 90, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        const pg::RECT p = d.PlotRect(r);
        // A mark in the last column of the plot: no bar reaches it.
        const pg::POINT mark{p.right - 2, p.bottom - 2};
        const pg::COLORREF under = surf.GetColor(mark.x, mark.y);
        surf.SetColor(mark.x, mark.y, pg::RGB(1, 2, 3));
        set(d, c.after);
        ASSERT_TRUE(d.PaintChanges(&dc, r));
        EXPECT_EQ(surf.GetColor(mark.x, mark.y), pg::RGB(1, 2, 3));
        surf.SetColor(mark.x, mark.y, under);
        VisuDisplay whole(&feed, s, 44100);
        set(whole, c.after);
        pg::Surface ref(300, 90, pg::RGB(0, 0, 0));
        pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
        whole.Paint(&rdc, r);
        int32_t differ = 0;
        for (int32_t y = 0; y < 90; ++y)
            for (int32_t x = 0; x < 300; ++x)
                if (surf.GetColor(x, y) != ref.GetColor(x, y) && differ++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << surf.GetColor(x, y) << " not "
                                  << ref.GetColor(x, y);
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace

namespace {

// The spectroscope of bands repaints each band from its lowest changed point too: after
// the bands rose and fell the picture is the full picture of the new levels.
TEST(VisuDisplayPaint, ARefreshRepaintsTheBandsFromTheirLowestChangedPoints) {
    VisualisationFeed feed('P', 1);
    VisuSettings s = Kind(3);
    s.flags |= 0x10 | 0x2;  // logarithmic bands, grid
    s.peakMin = -60, s.peakMax = 0;
    const int32_t bands = 12;
    const auto set = [&](VisuDisplay& d, int32_t shift) {
        d.bars.assign(static_cast<size_t>(bands), VisuBarRecord{});
        for (int32_t i = 0; i < bands; ++i) {
            VisuBarRecord& b = d.bars[static_cast<size_t>(i)];
            b.slot[0] = PaintTestDbLevel(-5.0 * ((i + shift) % bands)), b.slot[2] = PaintTestDbLevel(-3.0 * (i % 4));
            b.slot[5] = static_cast<float>(i / 2 * 2);  // pairs share a bin
        }
    };
    const pg::RECT r{0, 0, 260, 160};
    VisuDisplay d(&feed, s, 44100);
    set(d, 0);
    pg::Surface surf(260, 160, pg::RGB(0, 0, 0));
    pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
    d.Paint(&dc, r);
    VisuDisplay fresh(&feed, s, 44100);
    set(fresh, 5);
    for (size_t i = 0; i < d.bars.size(); ++i) {
        fresh.bars[i].slot[1] = d.bars[i].slot[1];
        d.bars[i] = fresh.bars[i];
    }
    ASSERT_TRUE(d.PaintChanges(&dc, r));
    VisuDisplay whole(&feed, s, 44100);
    set(whole, 5);
    pg::Surface ref(260, 160, pg::RGB(0, 0, 0));
    pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
    whole.Paint(&rdc, r);
    int32_t differ = 0;
    for (int32_t y = 0; y < 160; ++y)
        for (int32_t x = 0; x < 260; ++x) differ += surf.GetColor(x, y) != ref.GetColor(x, y);
    EXPECT_EQ(differ, 0);
}

}  // namespace

namespace {

// Counts the pixels where two pictures differ (the first few reported).
int32_t PaintTestDifferences(const pg::Surface& got, const pg::Surface& want) {
    int32_t differ = 0;
    for (int32_t y = 0; y < want.Height(); ++y)
        for (int32_t x = 0; x < want.Width(); ++x)
            if (got.GetColor(x, y) != want.GetColor(x, y) && differ++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got.GetColor(x, y) << " not "
                              << want.GetColor(x, y);
    return differ;
}

// The linear spectroscope's refresh paints only what each column gained or lost since
// the last paint: afterwards the window shows the new spectrum's whole picture, pixel
// for pixel (2 kHz grid columns and dB lines included), and a pixel under both the old
// and the new column (marked here) is not touched.
TEST(VisuDisplayPaint, ALinearSpectrumRefreshPaintsOnlyWhatTheColumnsGainedOrLost) {
    struct Case {
        int32_t w, h;
        float zoomStart, zoomEnd;
    };
    const Case cases[] = {{300, 160, 0.0f, 1.0f}, {420, 200, 0.1f, 0.6f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " zoom " << c.zoomStart << ".." << c.zoomEnd);
        VisualisationFeed feed('P', 1);
        VisuSettings s = Kind(3);
        s.flags = (s.flags & ~0x10u) | 0x2u;  // linear frequencies, grid
        s.peakMin = -60, s.peakMax = 0;
        s.rangeXStart = c.zoomStart, s.rangeXEnd = c.zoomEnd;
        s.gridColor = pg::RGB(0, 0, 200);
        // Every bin between -55 and -5 dB, in a pattern that the shift moves.
        const auto spectrum = [&](VisuDisplay& d, int32_t shift) {
            d.spectrum.assign(2048, 0.0f);
            for (int32_t i = 0; i < 2048; ++i)
                d.spectrum[static_cast<size_t>(i)] = PaintTestDbLevel(-5.0 - 50.0 * (((i / 3 + shift) * 7) % 11) / 10.0);
        };
        const pg::RECT r{0, 0, c.w, c.h};
        VisuDisplay d(&feed, s, 44100);
        spectrum(d, 0);
        pg::Surface surf(c.w, c.h, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        const pg::RECT p = d.PlotRect(r);
        // Every column is at least 5 dB tall: its lowest pixel lies under both pictures.
        const pg::POINT mark{(p.left + p.right) / 2, p.bottom - 1};
        ASSERT_EQ(surf.GetColor(mark.x, mark.y), d.settings.waveColor);
        surf.SetColor(mark.x, mark.y, pg::RGB(1, 2, 3));
        spectrum(d, 4);
        ASSERT_TRUE(d.PaintChanges(&dc, r));
        EXPECT_EQ(surf.GetColor(mark.x, mark.y), pg::RGB(1, 2, 3));
        surf.SetColor(mark.x, mark.y, d.settings.waveColor);
        VisuDisplay whole(&feed, s, 44100);
        spectrum(whole, 4);
        pg::Surface ref(c.w, c.h, pg::RGB(0, 0, 0));
        pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
        whole.Paint(&rdc, r);
        EXPECT_EQ(PaintTestDifferences(surf, ref), 0);
        // The 2 kHz columns keep the grid colour above their level.
        int32_t gridPixels = 0;
        for (int32_t x = p.left; x < p.right; ++x) gridPixels += ref.GetColor(x, p.top) == s.gridColor;
        EXPECT_GT(gridPixels, 2);
        // A reset asks for the whole picture again.
        d.ResetDisplay(false);
        EXPECT_FALSE(d.PaintChanges(&dc, r));
    }
}

// The bit meter's refresh redraws only the numbers (and "FLOAT" boxes) that changed:
// the window then shows the new readings' whole picture, and the half whose reading
// stayed is not touched (a pixel marked in it stays).
TEST(VisuDisplayPaint, TheBitMeterRedrawsOnlyTheNumbersThatChanged) {
    struct Case {
        BitReading before, after;
        bool leftStays;  // else the right half stays
    };
    const Case cases[] = {{{0, 16, 0, 20}, {0, 12, 0, 20}, false},  // bits now fall
                          {{0, 16, 0, 20}, {1, 40, 0, 20}, false},  // floats now: 32 in a red box
                          {{1, 40, 1, 40}, {0, 24, 1, 40}, false},  // the box goes again
                          {{0, 12, 0, 16}, {0, 12, 0, 24}, true}};  // a new most
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before.bitsNow << "/" << c.before.mostBits << " to " << c.after.bitsNow
                                        << "/" << c.after.mostBits);
        VisualisationFeed feed('P', 1);
        const VisuSettings s = Kind(8);
        const pg::RECT r{0, 0, 240, 110};
        VisuDisplay d(&feed, s, 44100);
        d.bits = c.before;
        pg::Surface surf(240, 110, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        const pg::RECT p = d.PlotRect(r);
        const int32_t mid = p.left + (p.right - p.left) / 2;
        const pg::POINT mark{c.leftStays ? p.left + 3 : p.right - 3, p.bottom - 2};
        surf.SetColor(mark.x, mark.y, pg::RGB(1, 2, 3));
        // The changed half's number area starts 12 pixels below the plot's top: a mark on
        // that row is cleared, one on the row above (the label's band) stays.
        const int32_t changedX = c.leftStays ? p.right - 3 : p.left + 3;
        const pg::COLORREF band = surf.GetColor(changedX, p.top + 11);
        surf.SetColor(changedX, p.top + 12, pg::RGB(4, 5, 6));
        surf.SetColor(changedX, p.top + 11, pg::RGB(7, 8, 9));
        d.bits = c.after;
        ASSERT_TRUE(d.PaintChanges(&dc, r));
        EXPECT_EQ(surf.GetColor(mark.x, mark.y), pg::RGB(1, 2, 3));
        EXPECT_EQ(surf.GetColor(changedX, p.top + 12), s.backColor);
        EXPECT_EQ(surf.GetColor(changedX, p.top + 11), pg::RGB(7, 8, 9));
        surf.SetColor(mark.x, mark.y, s.backColor);
        surf.SetColor(changedX, p.top + 11, band);
        VisuDisplay whole(&feed, s, 44100);
        whole.bits = c.after;
        pg::Surface ref(240, 110, pg::RGB(0, 0, 0));
        pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
        whole.Paint(&rdc, r);
        EXPECT_EQ(PaintTestDifferences(surf, ref), 0);
        // The half that changed shows its new number (some pixel of the signal colour).
        int32_t ink = 0;
        for (int32_t y = p.top + 12; y < p.bottom; ++y)
            for (int32_t x = c.leftStays ? mid + 1 : p.left + 1; x < (c.leftStays ? p.right : mid); ++x)
                ink += ref.GetColor(x, y) == s.waveColor;
        EXPECT_GT(ink, 20);
    }
}

}  // namespace

namespace {

// The bar count: below 1 the analysis bands are taken, no bands give 5 bars, the peak
// meter has at most one bar per channel of its feed, and the count it has already
// changes nothing.
TEST(VisuDisplayPaint, TheBarCountFollowsTheBandsAndThePeakMetersChannels) {
    struct Case {
        int32_t kind, channels, bands, asked;
        size_t bars;
    };
    const Case cases[] = {
        {2, 6, 0, 0, 5},   // no bands: 5 bars
        {2, 2, 0, 0, 2},   // at most the feed's two channels
        {2, 6, 3, 0, 3},   // the bands
        {2, 2, 0, 8, 2},   // asked for more than the channels
        {3, 2, 1, 0, 1},   // a band spectrum of one band
        {3, 2, 0, 0, 5},
        {3, 2, 16, 24, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " channels " << c.channels << " bands " << c.bands
                                        << " asked " << c.asked);
        VisualisationFeed feed('R', 2);
        feed.Allocate(1024, c.channels);
        ASSERT_EQ(feed.Channels(), c.channels);
        VisuDisplay d(&feed, Kind(c.kind), 44100);
        d.settings.analyzerBands = c.bands;
        d.bars.assign(7, VisuBarRecord{});
        d.bars[0].slot[0] = 0.5f;
        EXPECT_TRUE(d.SetBarCount(c.asked));
        ASSERT_EQ(d.bars.size(), c.bars);
        // A new count starts from empty bars numbered in order.
        for (size_t i = 0; i < d.bars.size(); ++i) {
            EXPECT_EQ(d.bars[i].slot[0], 0.0f) << i;
            EXPECT_EQ(d.bars[i].slot[5], static_cast<float>(i)) << i;
        }
        EXPECT_FALSE(d.SetBarCount(static_cast<int32_t>(c.bars)));
    }
}

}  // namespace

namespace {

// Changed settings of a band spectroscope: its bars follow the bands; a plain change
// keeps the holds (slots 2..9) and clears the levels, a full one clears the holds too.
TEST(VisuDisplayPaint, AppliedSettingsRecountTheBarsAndResetTheLevels) {
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "plain");
        VisualisationFeed feed('R', 2);
        feed.Allocate(1024, 2);
        VisuDisplay d(&feed, Kind(3), 44100);
        d.settings.analyzerBands = 4;
        ASSERT_TRUE(d.SetBarCount(0));
        for (VisuBarRecord& b : d.bars) std::fill(b.slot, b.slot + 5, 0.7f);
        d.ApplySettings(full);
        ASSERT_EQ(d.bars.size(), 4u);
        for (const VisuBarRecord& b : d.bars) {
            EXPECT_EQ(b.slot[0], 0.0f);
            EXPECT_EQ(b.slot[1], 0.0f);
            EXPECT_EQ(b.slot[2], full ? 0.0f : 0.7f);
        }
        d.settings.analyzerBands = 6;
        d.ApplySettings(full);
        EXPECT_EQ(d.bars.size(), 6u);
    }
}

}  // namespace
