// The older analysis window's renderer and analysis in surfaces: band edges raised to
// the FFT bins, the title bar by width, and a sox-made sine's level and spectrum
// drawn where the renderer's scale puts them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "fxdialogs/visual/OsciWindow.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Surface.h"

namespace {

namespace pg = plat::gfx;

struct FixedOsciClock {
    std::function<uint32_t()> saved = VisuMsClock();
    explicit FixedOsciClock(uint32_t t) { VisuMsClock() = [t] { return t; }; }
    ~FixedOsciClock() { VisuMsClock() = saved; }
};

TEST(OsciRenderer, BandEdgesStartAtTheBinsAboveFortyHertz) {
    OsciRenderer* r = OsciRenderer::Create(2, 1);
    r->SetBandCount(50);
    ASSERT_EQ(r->bandEdges.size(), 50u);
    EXPECT_NEAR(r->bandEdges[0], 43.07, 0.01);
    EXPECT_NEAR(r->bandEdges[1], 64.60, 0.01);
    for (size_t i = 1; i < r->bandEdges.size(); ++i) EXPECT_GT(r->bandEdges[i], r->bandEdges[i - 1]) << i;
    // One more step of the last ratio reaches 22000 Hz.
    EXPECT_NEAR(r->bandEdges[49] * r->bandEdges[49] / r->bandEdges[48], 22000.0, 1.0);
    // Output slot 2 works on a copy: the stored slot keeps its bands.
    const int32_t stored = OsciSlotSettings(true, 2)->analyzerBands;
    r->copy.analyzerBands = stored + 7;
    EXPECT_EQ(OsciSlotSettings(true, 2)->analyzerBands, stored);
    OsciRenderer::Destroy(r);
}

TEST(OsciRenderer, TitleBarShowsWhatItsWidthHolds) {
    struct Case {
        int32_t width;
        bool input;
        int32_t windows;
        bool setup, reset;
        const char* title;
        int32_t titleX;
    };
    for (const Case c : {Case{46, false, 1, false, false, "", 0}, Case{47, false, 1, true, false, "", 0},
                         Case{79, false, 1, true, true, "", 0}, Case{169, false, 1, true, true, "Visualisation", 65},
                         Case{250, false, 2, true, true, "Visualisation 3", 105},
                         Case{250, true, 2, true, true, "Visualisation (R)", 105}}) {
        const OsciTitleBar t = OsciTitleLayout(c.width, c.input, 3, c.windows);
        EXPECT_EQ(t.setup, c.setup) << c.width;
        EXPECT_EQ(t.reset, c.reset) << c.width;
        EXPECT_EQ(t.title, c.title) << c.width;
        EXPECT_EQ(t.titleX, c.titleX) << c.width;
    }
    struct Hit {
        int32_t x, width, what;
    };
    for (const Hit c : {Hit{190, 200, 0}, Hit{10, 200, 1}, Hit{10, 40, 3}, Hit{50, 200, 2}, Hit{50, 70, 3}, Hit{100, 200, 3}})
        EXPECT_EQ(OsciTitleHit(c.x, c.width), c.what) << c.x << " in " << c.width;
}

TEST(OsciRenderer, ASoxSinesLevelAndSpectrumLandWhereTheScalePutsThem) {
    qortest::ScratchDir dir;
    const std::string wav = dir.File("sine.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 0.1 sine 1000 gain -6.0206"));
    const qortest::WavData in = qortest::ReadWav(wav);
    ASSERT_EQ(in.channels, 2);
    std::vector<int16_t> block(static_cast<size_t>(in.frames) * 2);
    int32_t peak[2] = {0, 0};
    double squares[2] = {0, 0};
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<int16_t>(std::lround(in.samples[i] * 32768.0f));
        peak[i % 2] = std::max(peak[i % 2], std::abs(static_cast<int32_t>(block[i])));
        squares[i % 2] += double(block[i]) * block[i];
    }
    FixedOsciClock clock(5000);
    OsciAnalysis* a = GetOsciAnalysis(1);
    a->Reset(true);
    OsciFeedRequest q;
    q.block = block.data(), q.frames = static_cast<int32_t>(in.frames), q.peaks = true, q.fft = true;
    a->FeedBlock(q);

    // The peak meter: vertical bars in a 40 x 200 plot.
    OsciRenderer* r = OsciRenderer::Create(2, 1);
    r->copy.type = 2, r->kind = 2;
    r->copy.flags &= ~0x4000u;
    r->BuildLevelColors();
    r->SetPlotRect(pg::RECT{0, 0, 40, 200});
    pg::Surface s(40, 200, pg::RGB(1, 2, 3));
    pg::DC dc(&s, pg::POINT{0, 0}, pg::Region(s.Bounds()));
    r->Paint(&dc, 0);
    // Each bar from the bottom: the level colours below the sine's peak, the tip at it,
    // the hold mark (the same peak) around it in the level colour of its height, then
    // the back; the RMS mark 2 pixels high at the sine's RMS (3 dB under its peak).
    ASSERT_TRUE(r->copy.flags & 0x2000);
    for (int c = 0; c < 2; ++c) {
        const double db = 20.0 * std::log10(peak[c] / 32768.0);
        const int32_t px = static_cast<int32_t>((db + 60.0) / 60.0 * 200);
        const double rmsDb = 20.0 * std::log10(std::sqrt(squares[c] / in.frames) / 32768.0);
        EXPECT_NEAR(rmsDb, db - 3.01, 0.05);
        const int32_t rx = static_cast<int32_t>((rmsDb + 60.0) / 60.0 * 200);
        const int32_t x = c * 20 + 10;
        int32_t mismatches = 0;
        for (int32_t p = 0; p < 200; ++p) {
            const pg::COLORREF level = r->levelColors[static_cast<size_t>(std::min(255, p * 256 / 200))];
            pg::COLORREF want = p < px ? level : p == px ? pg::RGB(127, 127, 0) : p == px + 1 ? level : r->copy.backColor;
            if (p == rx || p == rx + 1) want = r->copy.rmsColor;
            if (s.GetColor(x, 199 - p) != want && mismatches++ < 3)
                ADD_FAILURE() << "bar " << c << " height " << p << ": " << std::hex << s.GetColor(x, 199 - p) << " not " << want;
        }
        EXPECT_EQ(mismatches, 0);
    }
    // The hold mark hidden: its pixel above the tip is the back.
    r->copy.flags |= 0x800;
    r->painted = false;
    r->Paint(&dc, 0);
    for (int c = 0; c < 2; ++c) {
        const int32_t px = static_cast<int32_t>((20.0 * std::log10(peak[c] / 32768.0) + 60.0) / 60.0 * 200);
        EXPECT_EQ(s.GetColor(c * 20 + 10, 199 - px), pg::RGB(127, 127, 0)) << c;
        EXPECT_EQ(s.GetColor(c * 20 + 10, 199 - px - 1), r->copy.backColor) << c;
    }
    r->copy.flags &= ~0x800u;
    // The spectroscope with linear frequencies: the tallest column is the sine's bin.
    r->copy.type = 3, r->kind = 3, r->copy.peakMax = -6, r->copy.flags &= ~0x10u;
    r->painted = false;
    pg::Surface f(200, 100, pg::RGB(1, 2, 3));
    pg::DC fdc(&f, pg::POINT{0, 0}, pg::Region(f.Bounds()));
    r->SetPlotRect(pg::RECT{0, 0, 200, 100});
    r->Paint(&fdc, 0);
    int32_t best = -1, bestHeight = -1;
    for (int x = 0; x < 200; ++x) {
        int h = 0;
        while (h < 100 && f.GetColor(x, 99 - h) == r->copy.waveColor) ++h;
        if (h > bestHeight) best = x, bestHeight = h;
    }
    EXPECT_EQ(best, static_cast<int32_t>(std::lround(1000.0 * 2048 / 44100)));
    EXPECT_GT(bestHeight, 50);
    // Every paint repaints each column whole over whatever stands: the signal colour up
    // to trunc(v x height), v = (20 log10(2 m / 32768) - min) / (max - min), above it the
    // back, or the grid colour in the columns of every 2 kHz (2000 k N / rate).
    f.Fill(pg::RGB(9, 9, 9));
    r->painted = false;
    r->Paint(&fdc, 0);
    int32_t wrong = 0;
    for (int32_t x = 0; x < 200; ++x) {
        const double m = a->fft[static_cast<size_t>(x)];
        const double db = m > 0 ? 20.0 * std::log10(2.0 * m / 32768.0) : -1000.0;
        const double v = std::clamp((db - r->copy.peakMin) / (r->copy.peakMax - r->copy.peakMin), 0.0, 1.0);
        const int32_t top = static_cast<int32_t>(v * 100);
        bool grid = false;
        for (int32_t k = 1; 2000 * k * 2048 / 44100 <= x; ++k) grid = grid || 2000 * k * 2048 / 44100 == x;
        for (int32_t y = 0; y < 100; ++y) {
            const pg::COLORREF want = 99 - y < top ? r->copy.waveColor : grid ? r->copy.gridColor : r->copy.backColor;
            if (f.GetColor(x, y) != want && wrong++ < 3)
                ADD_FAILURE() << "column " << x << " row " << y << ": " << std::hex << f.GetColor(x, y) << " not " << want;
        }
    }
    EXPECT_EQ(wrong, 0);
    OsciRenderer::Destroy(r);
    a->Reset(true);
}

}  // namespace

namespace {

// The older peak meter repaints each bar only from its lowest point that can have
// changed: after a refresh the window shows the new levels' whole picture, pixel for
// pixel, and a pixel under both the old and the new level (marked here) stays.
TEST(OsciRenderer, APeakMeterRefreshRepaintsEachBarFromItsLowestChangedPoint) {
    struct Case {
        int32_t w, h;
        bool rms;
    };
    const Case cases[] = {{40, 200, true}, {40, 200, false}, {220, 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.rms ? " rms" : ""));
        uint32_t now = 5000;
        std::function<uint32_t()> saved = VisuMsClock();
        VisuMsClock() = [&now] { return now; };
        OsciAnalysis* a = GetOsciAnalysis(1);
        a->Reset(true);
        // Levels in 16-bit units, as the analysis keeps them, dated now (no decay yet).
        const auto levels = [&](double peakDb, double holdDb, double rmsDb) {
            for (int ch = 0; ch < 2; ++ch) {
                OsciLevelRecord& l = a->levels[ch];
                const double off = 3.0 * ch;
                l.falling = static_cast<float>(32768 * std::pow(10.0, (peakDb - off) / 20));
                l.hold = static_cast<float>(32768 * std::pow(10.0, (holdDb - off) / 20));
                l.rms = l.shownRms = static_cast<float>(32768 * std::pow(10.0, (rmsDb - off) / 20));
                l.fallingTime = l.rmsTime = l.shownRmsTime = now;
                l.holdStartValue = 0;
            }
        };
        const auto make = [&] {
            OsciRenderer* r = OsciRenderer::Create(2, 1);
            r->copy.type = 2, r->kind = 2;
            r->copy.flags = (r->copy.flags & ~0x6400u) | 0x2u | (c.rms ? 0x2000u : 0u);
            r->copy.peakMin = -60, r->copy.peakMax = 0;
            r->SetPlotRect(pg::RECT{30, 10, 30 + c.w, 10 + c.h});
            r->BuildLevelColors();
            return r;
        };
        const int32_t sw = c.w + 70, sh = c.h + 40;
        OsciRenderer* r = make();
        levels(-12, -6, -20);
        pg::Surface surf(sw, sh, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        r->Paint(&dc, 0);
        // The mark: the first bar at -40 dB, under both pictures' levels and RMS marks.
        const bool across = c.w > c.h;
        const int32_t at = (c.w > c.h ? c.w : c.h) * 20 / 60;
        const pg::POINT mark = across ? pg::POINT{30 + at, 10 + c.h / 4} : pg::POINT{30 + c.w / 4, 10 + c.h - 1 - at};
        const pg::COLORREF under = surf.GetColor(mark.x, mark.y);
        surf.SetColor(mark.x, mark.y, pg::RGB(1, 2, 3));
        now += 40;  // past the 30 ms between paints
        levels(-30, -10, -36);
        r->Paint(&dc, 0);
        EXPECT_EQ(surf.GetColor(mark.x, mark.y), pg::RGB(1, 2, 3));
        surf.SetColor(mark.x, mark.y, under);
        // The reference: the new levels painted whole (at the same time: no decay).
        OsciRenderer* whole = make();
        pg::Surface ref(sw, sh, pg::RGB(0, 0, 0));
        pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
        whole->Paint(&rdc, 0);
        int32_t differ = 0;
        for (int32_t y = 10; y < 10 + c.h; ++y)
            for (int32_t x = 30; x < 30 + c.w; ++x)
                if (surf.GetColor(x, y) != ref.GetColor(x, y) && differ++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << surf.GetColor(x, y) << " not "
                                  << ref.GetColor(x, y);
        EXPECT_EQ(differ, 0);
        OsciRenderer::Destroy(whole);
        OsciRenderer::Destroy(r);
        a->Reset(true);
        VisuMsClock() = saved;
    }
}

}  // namespace
