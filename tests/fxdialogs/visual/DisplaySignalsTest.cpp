// Every analysis display fed a sox-made signal whose picture is known, through the
// input feed as the recording path writes it, refreshed as the window's timer does
// and painted: the oscilloscope's traces reach the sine's amplitude, the phase
// display draws a vertical line for equal sides and a horizontal one for a side
// inverted, the correlation and direction markers stand where the relation puts
// them, the spectroscope peaks at the tone on its logarithmic axis, the bit meter
// writes the bits an 8-bit signal uses now and at most, and the tuner's bar stands 20
// cents right of the centre for a tone 20 cents sharp, under the note, its deviation
// and its frequency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "fxdialogs/visual/VisuAnalyzers.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/gfx/Surface.h"

namespace {

namespace pg = plat::gfx;

struct Picture {
    int32_t kind;
    const char* sox;    // the signal after "-n -r 44100 -c 2"
    const char* what;
};

// The pixels of one colour inside a rectangle.
std::vector<pg::POINT> PixelsOf(const pg::Surface& s, const pg::RECT& r, pg::COLORREF c) {
    std::vector<pg::POINT> out;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            if (s.GetColor(x, y) == c) out.push_back({x, y});
    return out;
}

struct DisplaySignals : ::testing::Test {
    qortest::ScratchDir dir;
    uint32_t now = 1000;
    std::function<uint32_t()> saved = VisuMsClock();
    void SetUp() override {
        VisuMsClock() = [this] { return now; };
    }
    void TearDown() override { VisuMsClock() = saved; }

    // The signal as float frames, written in device-sized blocks with a refresh after each.
    void Run(VisualisationFeed& feed, VisuDisplay& d, const std::string& signal, int32_t bits) {
        const std::string path = dir.File("s.wav");
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b " + std::to_string(bits) + " " + qortest::Quote(path) + " " +
                                 signal));
        const qortest::WavData w = qortest::ReadWav(path);
        ASSERT_EQ(w.channels, 2);
        const int32_t frames = static_cast<int32_t>(w.samples.size() / 2);
        for (int32_t f = 0; f < frames; f += 1024) {
            const int32_t n = std::min(1024, frames - f);
            feed.WriteBlock(false, false, w.samples.data() + 2 * static_cast<size_t>(f), kFeedFloat, 2, 1024, 0, n, 0, 0,
                            0);
            now += 23;
            d.RefreshData();
        }
    }
};

TEST_F(DisplaySignals, EachDisplayDrawsTheKnownPictureOfItsSignal) {
    const double sharp = 440.0 * std::pow(2.0, 20.0 / 1200);
    char tuner[96];
    std::snprintf(tuner, sizeof tuner, "synth 0.6 sine %.4f gain -6", sharp);
    const Picture pictures[] = {
        {0, "synth 0.2 sine 441 gain -6.0206", "oscilloscope, a sine of amplitude 0.5"},
        {1, "synth 0.2 sine 441 gain -6 remix 1 1", "phase, both sides equal"},
        {1, "synth 0.2 sine 441 gain -6 remix 1 1i", "phase, one side inverted"},
        {6, "synth 4 sine 300 gain -6 remix 1 1i", "correlation, one side inverted"},
        {6, "synth 4 sine 300 gain -6 remix 1 1", "correlation, both sides equal"},
        {7, "synth 3 sine 300 gain -6 remix 1 0", "direction, left only"},
        {7, "synth 3 sine 300 gain -6 remix 0 1", "direction, right only"},
        {3, "synth 0.5 sine 1000 gain -6", "spectroscope, 1 kHz"},
        {4, "synth 0.5 sine 1000 gain -6", "spectrogram, 1 kHz"},
        {2, "synth 0.5 sine 441 gain -6.0206 remix 1v1 1v0.5", "peak meter, -6 and -12 dBFS"},
        {8, "synth 0.5 sine 441 gain -6", "bit meter, the upper 8 bits"},
        {9, tuner, "tuner, A 440 20 cents sharp"},
    };
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.what);
        VisualisationFeed feed('R', 2);
        VisuSettings s;
        ASSERT_TRUE(InitVisuSettings(&s, p.kind, 0x2000));
        s.flags &= ~0x2u;   // no grid across the plot
        s.flags &= ~0x10u;  // the spectroscope's linear trace
        s.peakDecay = 40;   // the waveforms take every block's picture (23 ms apart)
        VisuDisplay d(&feed, s, 44100);
        ASSERT_TRUE(d.CreateAnalyzer());
        Run(feed, d, p.sox, p.kind == 8 ? 8 : 32);
        ASSERT_TRUE(d.haveData);
        const pg::RECT r{0, 0, 420, 220};
        pg::Surface surf(420, 220, pg::RGB(0, 0, 0));
        pg::DC dc(&surf, pg::POINT{0, 0}, pg::Region(surf.Bounds()));
        d.Paint(&dc, r);
        const pg::RECT plot = d.PlotRect(r);
        const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top;
        const std::string what = p.what;
        switch (p.kind) {
            case 0: {
                // The trace from the snapshot's first rising zero crossing, its values one
                // per column as the block holds them (left and right alternate), a value v
                // at centre + v x h / 4 x 2 (0 dB top: full scale reaches the edge).
                const int32_t n = 2 * d.snapshotFrames;
                int32_t i = 0;
                while (i < n && d.samples[static_cast<size_t>(i)] >= 0) ++i;
                while (i < n && d.samples[static_cast<size_t>(i)] <= 0) ++i;
                // The blocks before drew their traces, so this one draws from its crossing
                // wherever it lies.
                ASSERT_EQ(d.triggerState, 1);
                ASSERT_LT(i, n);
                const int32_t cy = plot.top + h / 2;
                int32_t checked = 0, top = INT32_MAX, bottom = INT32_MIN;
                for (int32_t k = 1; k + 1 < n - i && plot.left + k < plot.right - 1; ++k) {
                    const int32_t y = std::clamp(static_cast<int32_t>(cy + d.samples[static_cast<size_t>(i + k)] * h / 4.0 * 2),
                                                 static_cast<int32_t>(plot.top), static_cast<int32_t>(plot.bottom - 1));
                    EXPECT_EQ(surf.GetColor(plot.left + k - 1, y), d.settings.waveColor) << "column " << k;
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    ++checked;
                }
                EXPECT_GT(checked, w - 4);
                // A sine of amplitude 0.5 swings a quarter of the height each way.
                EXPECT_NEAR(top, cy - h / 4, 1.5);
                EXPECT_NEAR(bottom, cy + h / 4, 1.5);
                break;
            }
            case 1: {
                // The newest points and the fading ones of the blocks before.
                std::vector<pg::POINT> px;
                for (int32_t y = plot.top; y < plot.bottom; ++y)
                    for (int32_t x = plot.left; x < plot.right; ++x)
                        if (surf.GetColor(x, y) != d.settings.backColor) px.push_back({x, y});
                ASSERT_GT(px.size(), 20u);
                const int32_t cx = plot.left + w / 2, cy = plot.top + h / 2;
                const bool inverted = what.find("inverted") != std::string::npos;
                int32_t spread = 0;
                for (const pg::POINT& q : px) spread = std::max(spread, inverted ? std::abs(q.y - cy) : std::abs(q.x - cx));
                EXPECT_LE(spread, 1);  // all on the one line
                break;
            }
            case 6:
            case 7: {
                double value = 0.0;
                if (what.find("inverted") != std::string::npos) value = 1.0;
                else if (what.find("equal") != std::string::npos) value = 0.0;
                else if (what.find("left") != std::string::npos) value = 0.25;
                else value = 0.75;
                EXPECT_NEAR(d.triple.value, value, 0.02);
                // The bright centre, 2 x w / 200 + 1 columns in one level colour over the
                // plot's height: at left + (1 - value) x w for the correlation (in phase
                // at the right, under "+1"), at left + value x w for the direction (a left
                // signal under "L").
                const double share = p.kind == 6 ? 1.0 - d.triple.value : d.triple.value;
                const int32_t c = std::clamp(static_cast<int32_t>(plot.left + share * w + 0.5),
                                             static_cast<int32_t>(plot.left), static_cast<int32_t>(plot.right - 1));
                const int32_t hw = std::max(1, w / 200);
                const pg::COLORREF bright = d.LevelColor(static_cast<double>(c - plot.left) / w);
                EXPECT_NE(bright, d.settings.backColor);
                for (int32_t x = std::max<int32_t>(plot.left, c - hw); x <= std::min<int32_t>(plot.right - 1, c + hw); ++x)
                    for (int32_t y : {plot.top, plot.top + h / 3, plot.bottom - 20})
                        EXPECT_EQ(surf.GetColor(x, y), bright) << x << "," << y;
                EXPECT_NEAR(c, plot.left + (p.kind == 6 ? 1.0 - value : value) * w, 0.02 * w + 1);
                // Away from the bar the plot keeps its background.
                const int32_t far = c < plot.left + w / 2 ? plot.right - 2 : plot.left + 1;
                EXPECT_EQ(surf.GetColor(far, plot.top + h / 3), d.settings.backColor);
                break;
            }
            case 3: {
                // The trace's highest point lies where 1 kHz falls on the linear axis from 0 Hz
                // to half the rate.
                const std::vector<pg::POINT> px = PixelsOf(surf, plot, d.settings.waveColor);
                ASSERT_FALSE(px.empty());
                pg::POINT best = px.front();
                for (const pg::POINT& q : px)
                    if (q.y < best.y) best = q;
                const double x = plot.left + 1000.0 / 22050.0 * w;
                EXPECT_NEAR(best.x, x, 3.0);
                break;
            }
            case 8: {
                EXPECT_EQ(d.bits.bitsNow, 8);
                EXPECT_EQ(d.bits.mostBits, 8);
                // Each half: its label at the top left in the grid colour and the count in
                // a big Arial, centred below the 12-pixel band; the halves split by a line.
                pg::Surface ref(420, 220, pg::RGB(0, 0, 0));
                pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
                rdc.FillSolidRect(&plot, d.settings.backColor);
                const int32_t mid = plot.left + w / 2;
                rdc.FillSolidRect(mid, plot.top, 1, h, d.settings.gridColor);
                rdc.SetBkMode(pg::TRANSPARENT);
                pg::Font big("Arial", h - 12, pg::FW_NORMAL);
                pg::Font small("Arial", kVisuBitLabelHeight, pg::FW_NORMAL);
                for (int half = 0; half < 2; ++half) {
                    const int32_t left = half ? mid : plot.left, right = half ? plot.right : mid;
                    rdc.SetTextColor(d.settings.gridColor);
                    pg::RECT lr{left + 2, plot.top + 2, right, plot.top + 12};
                    pg::HFONT keepSmall = rdc.SelectObject(&small);
                    rdc.DrawText(half ? "Max" : "Bits", -1, &lr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
                    rdc.SelectObject(keepSmall);
                    pg::HFONT keep = rdc.SelectObject(&big);
                    rdc.SetTextColor(d.settings.waveColor);
                    pg::RECT nr{left + 1, plot.top + 11, right, plot.bottom};
                    rdc.DrawText("8", -1, &nr, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_VCENTER | pg::DT_NOPREFIX);
                    rdc.SelectObject(keep);
                }
                int32_t differ = 0, wave = 0;
                for (int32_t y = plot.top; y < plot.bottom; ++y)
                    for (int32_t x = plot.left; x < plot.right; ++x) {
                        differ += surf.GetColor(x, y) != ref.GetColor(x, y);
                        wave += surf.GetColor(x, y) == d.settings.waveColor;
                    }
                EXPECT_EQ(differ, 0) << "8 bits now and at most";
                EXPECT_GT(wave, 100) << "the digits are drawn";
                break;
            }
            case 9: {
                EXPECT_NEAR(d.tuner.frequency, sharp, sharp * 0.002);
                EXPECT_NEAR(d.tuner.cents, 20, 3);
                // The bar's bright centre at left + (1 - position) x w, 20 hundredths of the
                // width right of the centre, below the 20-pixel text band.
                const int32_t c = plot.left + static_cast<int32_t>((1.0 - d.tuner.position) * w + 0.5);
                EXPECT_NEAR(c, plot.left + 0.7 * w, 0.03 * w + 1);
                const pg::COLORREF bright = d.LevelColor(static_cast<double>(c - plot.left) / w);
                EXPECT_NE(bright, d.settings.backColor);
                EXPECT_EQ(surf.GetColor(c, plot.top + 3 * h / 4), bright);
                // The band: black, the note with the engine's octave (A 440 is octave 3),
                // the cents and the frequency in cyan where the text positions put them.
                pg::Surface ref(420, 220, pg::RGB(0, 0, 0));
                pg::DC rdc(&ref, pg::POINT{0, 0}, pg::Region(ref.Bounds()));
                rdc.FillSolidRect(plot.left + 4, plot.top + 4, w, 20, pg::RGB(0, 0, 0));
                rdc.SetBkMode(pg::TRANSPARENT);
                rdc.SetTextColor(pg::RGB(0, 255, 255));
                const int32_t x0 = plot.left + w / 2 - 50;
                char cents[16], hz[16];
                std::snprintf(cents, sizeof cents, "Cent:%2d ", static_cast<int>(d.tuner.cents));
                std::snprintf(hz, sizeof hz, "F:%.2f", d.tuner.frequency);
                const struct {
                    const char* text;
                    int32_t x, width;
                } texts[] = {{"A3", x0 - 2, 20}, {cents, x0 + 18, 45}, {hz, x0 + 63, 45}};
                for (const auto& t : texts) {
                    pg::RECT tr{t.x, plot.top + 6, t.x + t.width, plot.top + 22};
                    rdc.DrawText(t.text, -1, &tr, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
                }
                int32_t differ = 0, cyan = 0;
                for (int32_t y = plot.top + 4; y < plot.top + 20; ++y)
                    for (int32_t x = plot.left + 4; x < plot.right; ++x) {
                        differ += surf.GetColor(x, y) != ref.GetColor(x, y);
                        cyan += surf.GetColor(x, y) == pg::RGB(0, 255, 255);
                    }
                EXPECT_EQ(differ, 0) << "A3, " << cents << hz;
                EXPECT_GT(cyan, 50);
                break;
            }
            case 2: {
                // The maxima since the reset: the sine's peaks on each side.
                ASSERT_GE(d.bars.size(), 2u);
                EXPECT_NEAR(d.bars[0].slot[7], 0.5, 0.002);
                EXPECT_NEAR(d.bars[1].slot[7], 0.25, 0.002);
                // The left bar, at the louder level, covers more of its half of the plot.
                auto lit = [&](int32_t x0, int32_t x1) {
                    int32_t n = 0;
                    for (int32_t y = plot.top; y < plot.bottom; ++y)
                        for (int32_t x = x0; x < x1; ++x) n += surf.GetColor(x, y) != d.settings.backColor;
                    return n;
                };
                const int32_t mid = plot.left + w / 2;
                const int32_t left = lit(plot.left, mid), right = lit(mid, plot.right);
                EXPECT_GT(right, 0);
                EXPECT_GT(left, right);
                break;
            }
            case 4: {
                // Nothing plays, so every refresh wrote the first column: it holds the
                // linear spectrum, its loudest bin 1 kHz's (bin 46 of 2048 points at
                // 44.1 kHz), and the row of that bin is painted brighter than the lowest row.
                ASSERT_EQ(d.history.size(), 1u);
                ASSERT_EQ(d.spectroCursor, 0);
                const std::vector<float>& col = d.history[0];
                ASSERT_EQ(col.size(), static_cast<size_t>(d.settings.fftSize / 2 + 1));
                const size_t loud = static_cast<size_t>(std::max_element(col.begin(), col.end()) - col.begin());
                EXPECT_NEAR(loud * 44100.0 / d.settings.fftSize, 1000.0, 44100.0 / d.settings.fftSize);
                const int32_t bins = static_cast<int32_t>(col.size()) - 1;
                const int32_t row = static_cast<int32_t>(std::lround(static_cast<double>(loud) * (h - 1) / bins));
                const int32_t y = plot.bottom - 1 - row;
                EXPECT_NE(surf.GetColor(plot.left, y), d.settings.backColor);
                EXPECT_NE(surf.GetColor(plot.left, y), surf.GetColor(plot.left, plot.bottom - 1));
                break;
            }
            default: break;
        }
    }
}

}  // namespace
