// The oscilloscope and the phase display fed sox-made signals through a feed as the
// recording path writes it and painted as the window's timer does: the oscilloscope's
// trace waits for a rising zero crossing and stands still through silence; its grid is
// labelled in dB beside the plot; the phase display fades the points of its last blocks
// from the signal colour to the background, on its linear and its logarithmic scale and
// for a mono feed on the centre line; the spectrogram writes its columns at a cursor
// that moves only while the audio runs; the peak meter takes a bar per channel when
// the feed changes its channels; the spectra follow the project's sample rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "fxdialogs/visual/VisuAnalyzers.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Surface.h"

namespace {

namespace pg = plat::gfx;

struct WaveformDisplay : ::testing::Test {
    qortest::ScratchDir dir;
    std::vector<std::vector<float>> delivered;  // the snapshots the display took, newest first
    uint32_t now = 1000;
    uint32_t step = 200;  // ms between refreshes: more than half of any display speed
    std::function<uint32_t()> saved = VisuMsClock();
    void SetUp() override {
        VisuMsClock() = [this] { return now; };
    }
    void TearDown() override { VisuMsClock() = saved; }

    qortest::WavData Make(const std::string& name, int32_t channels, const std::string& effects) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(qortest::Sox("-n -r 44100 -c " + std::to_string(channels) + " -b 32 " + qortest::Quote(path) + " " +
                                 effects));
        return qortest::ReadWav(path);
    }
    // Writes the signal in blocks of `block` frames with a refresh after each, keeping
    // every snapshot the display received.
    void Feed(VisualisationFeed& feed, VisuDisplay& d, const qortest::WavData& w, int32_t block) {
        const int32_t frames = static_cast<int32_t>(w.samples.size()) / w.channels;
        for (int32_t f = 0; f < frames; f += block) {
            const int32_t n = std::min(block, frames - f);
            feed.WriteBlock(false, false, w.samples.data() + static_cast<size_t>(f) * w.channels, kFeedFloat, w.channels,
                            block, 0, n, 0, 0, 0);
            now += step;
            if (d.RefreshData()) {
                delivered.insert(delivered.begin(), std::vector<float>(d.samples.begin(),
                                                                       d.samples.begin() + 2 * d.snapshotFrames));
                if (delivered.size() > 6) delivered.resize(6);
            }
        }
    }
};

std::vector<pg::COLORREF> Pixels(const pg::Surface& s, const pg::RECT& r) {
    std::vector<pg::COLORREF> out;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) out.push_back(s.GetColor(x, y));
    return out;
}

TEST_F(WaveformDisplay, TheOscilloscopeTraceStandsStillThroughSilence) {
    VisualisationFeed feed('R', 2);
    VisuSettings s;
    ASSERT_TRUE(InitVisuSettings(&s, 0, 0x2000));
    s.flags &= ~0x2u;
    VisuDisplay d(&feed, s, 44100);
    ASSERT_TRUE(d.CreateAnalyzer());
    const pg::RECT r{0, 0, 320, 180};
    const pg::RECT plot = d.PlotRect(r);
    const int32_t h = plot.bottom - plot.top, cy = plot.top + h / 2;
    const auto paint = [&] {
        pg::Surface surf(320, 180, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        return Pixels(surf, plot);
    };
    const auto rowsOf = [&](const std::vector<pg::COLORREF>& px) {
        int32_t top = INT32_MAX, bottom = INT32_MIN;
        const int32_t w = plot.right - plot.left;
        for (size_t i = 0; i < px.size(); ++i)
            if (px[i] == d.settings.waveColor) {
                const int32_t y = plot.top + static_cast<int32_t>(i) / w;
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        return std::pair<int32_t, int32_t>{top, bottom};
    };
    // A -6 dB sine: the trace swings a quarter of the height each way of the centre.
    Feed(feed, d, Make("sine.wav", 2, "synth 0.1 sine 300 gain -6.0206"), 1024);
    EXPECT_EQ(d.triggerState, 1);
    const auto [top, bottom] = rowsOf(paint());
    EXPECT_NEAR(top, cy - h / 4, 1.5);
    EXPECT_NEAR(bottom, cy + h / 4, 1.5);
    // Silence has no crossing: the first silent block draws its flat line, the later
    // ones leave the picture as it stands.
    Feed(feed, d, Make("quiet1.wav", 2, "trim 0 0.05"), 1024);
    EXPECT_EQ(d.triggerState, 2);
    const std::vector<pg::COLORREF> still = paint();
    const auto flat = rowsOf(still);
    EXPECT_EQ(flat.first, cy);
    EXPECT_EQ(flat.second, cy);
    Feed(feed, d, Make("quiet2.wav", 2, "trim 0 0.05"), 1024);
    EXPECT_EQ(paint(), still);
    // A crossing in the first 100 values brings the trace back.
    Feed(feed, d, Make("again.wav", 2, "synth 0.1 sine 300 gain -12.0412"), 1024);
    EXPECT_EQ(d.triggerState, 1);
    const auto back = rowsOf(paint());
    EXPECT_NEAR(back.first, cy - h / 8, 1.5);
    EXPECT_NEAR(back.second, cy + h / 8, 1.5);
}

TEST_F(WaveformDisplay, TheOscilloscopeLabelsItsGridInDecibels) {
    struct Case {
        int32_t peakMax;
        const char* labels[9];
    };
    const Case cases[] = {{0, {"0", "", "-6", "", "dB", "", "-6", "", "0"}},
                          {6, {"6", "", "0", "-6", "dB", "-6", "0", "", "6"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peakMax);
        VisualisationFeed feed('R', 2);
        VisuSettings s;
        ASSERT_TRUE(InitVisuSettings(&s, 0, 0x2000));
        s.peakMax = c.peakMax;
        VisuDisplay d(&feed, s, 44100);
        const pg::RECT r{0, 0, 300, 170};
        const pg::RECT plot = d.PlotRect(r);
        const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top;
        EXPECT_EQ(w % 10, 0);
        EXPECT_EQ(h % 8, 0);
        EXPECT_GE(r.right - plot.right, 12);  // room for the labels
        pg::Surface surf(300, 170, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        // Grid lines at every tenth across and eighth down.
        for (int32_t k = 0; k < 10; ++k)
            EXPECT_EQ(surf.GetColor(plot.left + k * w / 10, plot.top + h / 16), d.settings.gridColor) << k;
        for (int32_t k = 0; k < 8; ++k)
            EXPECT_EQ(surf.GetColor(plot.left + w / 20, plot.top + k * h / 8), d.settings.gridColor) << k;
        // The labels, right-aligned 12 pixels beyond the plot ("dB" 13): the top one below
        // its line, the bottom one above, the others centred on theirs.
        pg::Surface ref(300, 170, pg::RGB(0, 0, 0));
        pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
        const pg::RECT margin{plot.right, 0, r.right, r.bottom};
        rdc.FillSolidRect(&margin, pg::RGB(192, 192, 192));
        rdc.SetBkMode(pg::TRANSPARENT);
        rdc.SetTextColor(pg::RGB(15, 15, 15));
        for (int32_t k = 0; k < 9; ++k) {
            if (!*c.labels[k]) continue;
            const pg::SIZE ts = rdc.GetTextExtent(c.labels[k]);
            const int32_t y = std::min<int32_t>(plot.top + k * (h / 8), plot.bottom - 1);
            const int32_t t = k == 0 ? y : k == 8 ? y - ts.cy : y - ts.cy / 2;
            const int32_t right = plot.right + (k == 4 ? 13 : 12);
            pg::RECT tr{right - ts.cx - 2, t, right, t + ts.cy};
            rdc.DrawText(c.labels[k], -1, &tr, pg::DT_RIGHT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
        }
        const pg::RECT beside{plot.right + 1, 0, r.right, r.bottom};
        EXPECT_EQ(Pixels(surf, beside), Pixels(ref, beside));
    }
}

TEST_F(WaveformDisplay, ThePhaseDisplayFadesItsLastFiveBlocks) {
    struct Case {
        const char* what;
        int32_t channels;
        const char* sox;
        bool nonlinear;
    };
    const Case cases[] = {
        {"linear, sides equal", 2, "synth 0.3 sine 317 gain -8", false},
        {"linear, one side inverted", 2, "synth 0.3 sine 317 gain -8 remix 1 1i", false},
        {"logarithmic, the right side quieter", 2, "synth 0.3 sine 317 gain -8 remix 1v1 1v0.3", true},
        {"mono", 1, "synth 0.3 sine 317 gain -8", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        delivered.clear();
        VisualisationFeed feed('R', 2);
        VisuSettings s;
        ASSERT_TRUE(InitVisuSettings(&s, 1, 0x2000));
        s.flags &= ~0x2u;
        if (c.nonlinear) s.flags |= 0x4000;
        s.waveColor = pg::RGB(250, 200, 100);
        s.backColor = pg::RGB(0, 50, 0);
        VisuDisplay d(&feed, s, 44100);
        ASSERT_TRUE(d.CreateAnalyzer());
        // Blocks shorter than the snapshot, so that successive snapshots differ.
        Feed(feed, d, Make("p.wav", c.channels, c.sox), 331);
        ASSERT_EQ(delivered.size(), 6u);
        const pg::RECT r{0, 0, 222, 222};
        const pg::RECT plot = d.PlotRect(r);
        const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top;
        ASSERT_EQ(w % 10, 0);
        pg::Surface surf(222, 222, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        // The reference picture: per pair of values the points of the older blocks at the
        // same index, oldest first, in the colours k fifths of the way to the background
        // (the fifth older is the background), then the newest in the signal colour.
        const auto fade = [&](int32_t k) {
            const auto byteOf = [&](int shift) {
                const double a = (s.waveColor >> shift) & 0xFF, b = (s.backColor >> shift) & 0xFF;
                return static_cast<uint32_t>(static_cast<int32_t>(a - 0.2 * k * (a - b))) & 0xFF;
            };
            return byteOf(0) | byteOf(8) << 8 | byteOf(16) << 16;
        };
        const double log512 = std::log10(512.0);
        const auto point = [&](const std::vector<float>& b, size_t i) {
            double dd = b[2 * i + 1] - b[2 * i], sum = b[2 * i] + b[2 * i + 1];
            int32_t xo, yo;
            if (!c.nonlinear) {
                xo = static_cast<int32_t>(dd * w / 4.0);
                yo = static_cast<int32_t>(-sum * h / 4.0);
            } else {
                dd *= 256, sum *= 256;
                xo = static_cast<int32_t>(dd >= 0 ? std::log10(1 + dd) * (w / 2.0) / log512
                                                  : -std::log10(1 - dd) * (w / 2.0) / log512);
                yo = static_cast<int32_t>(sum >= 0 ? -std::log10(1 + sum) * (h / 2.0) / log512
                                                   : std::log10(1 - sum) * (h / 2.0) / log512);
            }
            if (c.channels == 1) xo = 0;
            return pg::POINT{std::clamp<int32_t>(plot.left + w / 2 + xo, plot.left, plot.right - 1),
                             std::clamp<int32_t>(plot.top + h / 2 + yo, plot.top, plot.bottom - 1)};
        };
        pg::Surface ref(222, 222, pg::RGB(0, 0, 0));
        pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
        rdc.FillSolidRect(&plot, s.backColor);
        for (size_t i = 0; i < delivered[0].size() / 2; ++i) {
            for (size_t b = 5; b >= 1; --b)
                if (2 * i + 1 < delivered[b].size()) {
                    const pg::POINT q = point(delivered[b], i);
                    ref.SetColor(q.x, q.y, fade(static_cast<int32_t>(b)));
                }
            const pg::POINT q = point(delivered[0], i);
            ref.SetColor(q.x, q.y, s.waveColor);
        }
        const std::vector<pg::COLORREF> got = Pixels(surf, plot), want = Pixels(ref, plot);
        EXPECT_EQ(got, want);
        // Every fading colour shows, and for a mono feed every point is on the centre line.
        for (int32_t k = 0; k <= 4; ++k)
            EXPECT_NE(std::find(got.begin(), got.end(), k ? fade(k) : s.waveColor), got.end()) << "colour " << k;
        if (c.channels == 1)
            for (int32_t y = plot.top; y < plot.bottom; ++y)
                for (int32_t x = plot.left; x < plot.right; ++x)
                    if (x != plot.left + w / 2) EXPECT_EQ(surf.GetColor(x, y), s.backColor) << x << "," << y;
    }
}

// The oscilloscope and the phase display take a new picture at most every half display
// speed ("Fast" 100 ms, "Medium" 333, "Slow" 1000): refreshed every 30 ms over 3 s,
// they take one at the first refresh and then one whenever half the speed has passed
// since the last; a reset takes the next at once.
TEST_F(WaveformDisplay, TheWaveformsFollowTheDisplaySpeed) {
    const qortest::WavData w = Make("s.wav", 2, "synth 3 sine 441 gain -6");
    for (const int32_t kind : {0, 1})
        for (const int32_t speed : {100, 333, 1000}) {
            SCOPED_TRACE(std::to_string(kind) + " at " + std::to_string(speed) + " ms");
            delivered.clear();
            VisualisationFeed feed('R', 2);
            VisuSettings s;
            ASSERT_TRUE(InitVisuSettings(&s, kind, 0x2000));
            s.peakDecay = speed;
            VisuDisplay d(&feed, s, 44100);
            ASSERT_TRUE(d.CreateAnalyzer());
            step = 30;
            int taken = 0;
            // 1323 frames are 30 ms at 44.1 kHz.
            const int32_t frames = static_cast<int32_t>(w.samples.size()) / 2;
            uint32_t last = 0;
            int want = 0;
            for (int32_t f = 0; f + 1323 <= frames; f += 1323) {
                feed.WriteBlock(false, false, w.samples.data() + 2 * static_cast<size_t>(f), kFeedFloat, 2, 1323, 0, 1323,
                                0, 0, 0);
                now += step;
                const bool tookOne = d.RefreshData();
                taken += tookOne;
                // The rule computed here: the first picture, then every half speed.
                if (d.haveData && (want == 0 || now - last >= static_cast<uint32_t>(speed / 2))) {
                    if (want > 0 || tookOne) ++want, last = now;
                }
                EXPECT_EQ(tookOne, want > 0 && last == now) << "at " << now;
            }
            EXPECT_EQ(taken, want);
            EXPECT_NEAR(taken, 3000.0 / (speed / 2 + (30 - (speed / 2) % 30) % 30), 2);
            // A reset: the next refresh takes its picture.
            d.ResetDisplay(true);
            feed.WriteBlock(false, false, w.samples.data(), kFeedFloat, 2, 1323, 0, 1323, 0, 0, 0);
            now += step;
            EXPECT_TRUE(d.RefreshData());
        }
    step = 200;
}

}  // namespace

namespace {

// The spectrogram writes one column per refresh at its cursor: while the feed's audio
// runs the cursor moves one column right each time and wraps at the plot's right edge,
// with a cursor line in the tip colour right of the newest column; while it is stopped
// every refresh repaints the same column. A row's colour is the level colour of its
// bin's level, weighted for loudness by the bin's frequency.
TEST_F(WaveformDisplay, TheSpectrogramsCursorMovesOnlyWhileTheAudioRuns) {
    static bool running = false;
    VisuWindowHooks& hooks = GetVisuWindowHooks();
    const auto keep = hooks.feedRunning;
    hooks.feedRunning = [](bool) { return running; };
    const qortest::WavData w = Make("s.wav", 2, "synth 1.2 sine 2000 gain -6");
    VisualisationFeed feed('R', 2);
    VisuSettings s;
    ASSERT_TRUE(InitVisuSettings(&s, 4, 0x2000));
    s.flags = (s.flags & ~0x12u) | 0x10000u;  // linear rows, no grid, loudness weighting
    VisuDisplay d(&feed, s, 44100);
    ASSERT_TRUE(d.CreateAnalyzer());
    // Without the grid and in an area too narrow for the side axis the plot is the
    // whole area: 8 columns.
    const pg::RECT r{0, 0, 8, 120};
    pg::Surface surf(40, 120, pg::RGB(0, 0, 0));
    pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
    d.Paint(&dc, r);  // the paint tells the spectrogram its width
    const pg::RECT plot = d.PlotRect(r);
    const int32_t pw = plot.right - plot.left;
    ASSERT_GT(pw, 4);
    const int32_t frames = static_cast<int32_t>(w.samples.size()) / 2;
    int32_t refreshes = 0, f = 0;
    const auto refresh = [&] {
        for (; f + 2048 <= frames;) {
            feed.WriteBlock(false, false, w.samples.data() + 2 * static_cast<size_t>(f), kFeedFloat, 2, 2048, 0, 2048, 0,
                            0, 0);
            f += 2048;
            now += 50;
            if (d.RefreshData()) return ++refreshes, true;
        }
        return false;
    };
    running = false;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(refresh());
    EXPECT_EQ(d.spectroCursor, 0);
    EXPECT_EQ(d.history.size(), 1u);
    running = true;
    // Columns 0, 1, ... up to the width; at the right edge the column wraps to the left
    // edge without moving on, so the left column is written twice.
    std::vector<int32_t> cursors;
    for (int i = 0; i < pw + 2; ++i) {
        ASSERT_TRUE(refresh()) << i;
        cursors.push_back(d.spectroCursor);
    }
    for (int i = 0; i < pw + 2; ++i) EXPECT_EQ(cursors[static_cast<size_t>(i)], i < pw ? i : 0) << i;
    running = false;
    hooks.feedRunning = keep;
    d.Paint(&dc, r);
    // The cursor line right of the newest column, over the plot's height less one.
    const int32_t cx = plot.left + d.spectroCursor + 1;
    for (int32_t y = plot.top; y < plot.bottom - 1; ++y) EXPECT_EQ(surf.GetColor(cx, y), pg::RGB(127, 127, 0)) << y;
    // The newest column: each row the level colour of its bin's weighted level.
    const std::vector<float>& col = d.history[static_cast<size_t>(d.spectroCursor)];
    const int32_t bins = static_cast<int32_t>(col.size()) - 1, h = plot.bottom - plot.top;
    int32_t mismatches = 0;
    for (int32_t row = 0; row < h; ++row) {
        const int32_t bin = std::min(bins, static_cast<int32_t>(static_cast<double>(row) / (h - 1) * bins + 0.5));
        const float m = col[static_cast<size_t>(bin)];
        double share = 0;
        if (m > 0) {
            const double L = std::log10((bin + 1.0) * std::trunc(44100.0 / bins));
            const double db = 20 * std::log10(2.0 * m) + 2 * (78 * L - 11.63 * L * L - 128);
            share = std::clamp((db - s.peakMin) / (s.peakMax - s.peakMin), 0.0, 1.0);
        }
        const pg::COLORREF want = d.levelColors[static_cast<size_t>(std::min(255, static_cast<int32_t>(share * 256)))];
        if (surf.GetColor(plot.left + d.spectroCursor, plot.bottom - 1 - row) != want && mismatches++ < 5)
            ADD_FAILURE() << "row " << row << " (bin " << bin << ")";
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(refreshes, pw);
}

}  // namespace

namespace {

// A feed that turns from two channels to six (a surround track chosen as the source)
// gives the peak meter a bar per channel: each bar's maximum is its channel's peak.
TEST_F(WaveformDisplay, ThePeakMeterTakesABarPerChannelWhenTheFeedChangesItsChannels) {
    VisualisationFeed feed('R', 2);
    VisuSettings s;
    ASSERT_TRUE(InitVisuSettings(&s, 2, 0x2000));
    VisuDisplay d(&feed, s, 44100);
    ASSERT_TRUE(d.CreateAnalyzer());
    Feed(feed, d, Make("two.wav", 2, "synth 0.2 sine 441 gain -6"), 1024);
    ASSERT_EQ(d.bars.size(), 2u);
    const qortest::WavData six = Make("six.wav", 6, "synth 0.3 sine 441 gain -6 remix 1v1 1v0.8 1v0.6 1v0.5 1v0.25 1v0.1");
    ASSERT_EQ(six.channels, 6);
    // The channels' peaks as written.
    double peaks[6] = {};
    for (size_t i = 0; i < six.samples.size(); ++i)
        peaks[i % 6] = std::max(peaks[i % 6], std::fabs(static_cast<double>(six.samples[i])));
    Feed(feed, d, six, 1024);
    ASSERT_EQ(d.bars.size(), 6u);
    ASSERT_EQ(d.analyzer->channels, 6);
    for (int c = 0; c < 6; ++c) {
        if (c > 0) EXPECT_LT(peaks[c], peaks[c - 1]);  // six different levels
        EXPECT_NEAR(d.bars[static_cast<size_t>(c)].slot[7], peaks[c], 1e-6) << "channel " << c;
    }
}

}  // namespace

namespace {

// The displays follow the sample rate of the project heard: on a 48 kHz project a 3 kHz
// tone peaks where 3 kHz lies on the linear axis from 0 to 24 kHz, and the band edges
// reach up to 24 kHz.
TEST_F(WaveformDisplay, TheSpectroscopeFollowsTheProjectsSampleRate) {
    VisuWindowHooks& hooks = GetVisuWindowHooks();
    const auto keep = hooks.projectRate;
    hooks.projectRate = []() -> int32_t { return 48000; };
    const std::string path = dir.File("t48.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 48000 -c 2 -b 32 " + qortest::Quote(path) + " synth 0.5 sine 3000 gain -6"));
    const qortest::WavData w = qortest::ReadWav(path);
    VisualisationFeed feed('R', 2);
    VisuSettings s;
    ASSERT_TRUE(InitVisuSettings(&s, 3, 0x2000));
    s.flags &= ~0x12u;  // linear frequencies, no grid
    VisuDisplay d(&feed, s, 44100);
    ASSERT_TRUE(d.CreateAnalyzer());
    Feed(feed, d, w, 1024);
    hooks.projectRate = keep;
    EXPECT_EQ(d.sampleRate, 48000);
    const pg::RECT r{0, 0, 420, 220};
    pg::Surface surf(420, 220, pg::RGB(0, 0, 0));
    pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
    d.Paint(&dc, r);
    const pg::RECT plot = d.PlotRect(r);
    int32_t bestX = -1, bestY = 1 << 30;
    for (int32_t y = plot.top; y < plot.bottom; ++y)
        for (int32_t x = plot.left; x < plot.right; ++x)
            if (surf.GetColor(x, y) == d.settings.waveColor && y < bestY) bestY = y, bestX = x;
    ASSERT_GE(bestX, 0);
    EXPECT_NEAR(bestX, plot.left + 3000.0 / 24000.0 * (plot.right - plot.left), 3.0);
    // The logarithmic band edges of a display at 48 kHz end at 24 kHz.
    VisuSettings bands = s;
    bands.flags |= 0x10;
    VisuDisplay b(&feed, bands, 44100);
    hooks.projectRate = []() -> int32_t { return 48000; };
    b.FollowSampleRate();
    hooks.projectRate = keep;
    ASSERT_FALSE(b.bandEdges.empty());
    const double ratio = std::pow(24000.0 / 40.0, 1.0 / static_cast<double>(b.bandEdges.size()));
    EXPECT_NEAR(b.bandEdges.back() * ratio, 24000.0, 24000.0 * 0.01);
}

}  // namespace
