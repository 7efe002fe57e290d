// The analysis windows driven by X input while a project plays: the window opened from
// the Window menu, its kind changed through its right-press menu, its picture read
// back from the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "journey/JourneyFixture.h"

namespace {

// The plot of an oscilloscope or phase window of a client size: the client less the
// oscilloscope's 12-pixel label margin, cut to whole tenths across and eighths (tenths
// for the phase display) down and centred.
journey::Rect WaveformPlot(const journey::Rect& r, bool phase) {
    // The display's area is the client area less 2 pixels left and above, 4 right and below.
    int left = 2, top = 2, right = r.w - 4, bottom = r.h - 4;
    if (!phase) right -= 12;
    const int w = right - left, h = bottom - top;
    const int cw = w / 10 * 10, ch = phase ? h / 10 * 10 : h / 8 * 8;
    left += (w - cw) / 2, top += (h - ch) / 2;
    return journey::Rect{r.x + left, r.y + top, cw, ch};
}

bool Greenish(uint32_t c, int least) {
    const int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
    return green >= least && red + 20 < green && blue + 20 < green;
}

// While a -6 dBFS 1 kHz sine plays (Playback > Play Once: Alt+P, O), Window >
// Visualization (Alt+W, V) opens the peak meter; a right press in it opens its
// analysis menu, where Down and Enter choose "Oscilloscope": the trace starts at a
// rising zero crossing at the plot's left edge and swings a quarter of the height each
// way of the centre, with the grid's dB labels beside the plot. The menu again, two
// entries down: "L-R-Oscilloscope (Phase correlation)" draws the equal sides on the
// vertical centre line, the older blocks' points in fading greens. The menu's "Open new
// Visualization" puts a peak meter beside the window.
TEST_F(Journey, TheAnalysisWindowsRightPressMenuChangesItsKind) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("k.wav") + " synth 12 sine 1000 gain -6");
    const std::string list = dir_.File("kinds.edl");
    WriteEditList(list, {dir_.File("k.wav")}, "Track 1 \"T1\"\r\n1 1 0 529200 0 529200 0.00\r\n");
    audio_ = "file-rt:";
    std::unique_ptr<journey::Program> app;
    std::string frame;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForFrame(app, frame, {list}, "Qor"));
    PlayOnce();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string meter = OpenVisualization();
    ASSERT_FALSE(meter.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The visible windows: the menu is one more while it is open.
    const auto shown = [&] {
        std::string out;
        x_.Xdo({"search", "--onlyvisible", "--name", ""}, &out);
        return std::count(out.begin(), out.end(), '\n');
    };
    // The press lands at a different place each time (the pointer has to move); the
    // keys go to the menu once it is open (on a busy machine it opens late).
    const auto openMenu = [&](const std::string& window, int x, int y) {
        const auto before = shown();
        const journey::Rect r = journey::WindowRect(x_, window);
        x_.Click(r.x + x, r.y + y, 3);
        return WaitUntil([&] { return shown() > before; }, 10);
    };
    const auto choose = [&](const std::string& window, int downs, int eighths) {
        const journey::Rect r = journey::WindowRect(x_, window);
        ASSERT_TRUE(openMenu(window, r.w / 2, r.h * eighths / 8)) << "no menu";
        for (int i = 0; i < downs; ++i) x_.Key("Down");
        x_.Key("Return");
    };
    ASSERT_NO_FATAL_FAILURE(choose(meter, 1, 4));
    const std::string osci = journey::WaitForWindow(x_, "Oscilloscope", 10);
    ASSERT_FALSE(osci.empty()) << app->Log();
    {
        journey::Rect r, p;
        int top = 1 << 30, bottom = -1, count = 0, firstColumnRow = -1, label = 0;
        std::vector<int> last;
        // The picture once the oscilloscope stands in it, its trace and the near-black
        // dB labels in the margin right of the plot: the caption changes before the
        // window takes the kind's size and picture (the peak meter's narrow window and
        // green bars may stand there still), what is heard lags what is rendered, and on
        // a busy machine all of it comes late. The window is measured with each picture,
        // and the picture counted once it stands (10 s at most).
        const auto drawn = [&] {
            r = journey::WindowRect(x_, osci);
            p = WaveformPlot(r, false);
            journey::Screen s;
            if (!x_.Grab(&s)) return false;
            top = 1 << 30, bottom = -1, count = 0, firstColumnRow = -1, label = 0;
            for (int y = p.y; y < p.y + p.h; ++y)
                for (int x = p.x; x < p.x + p.w; ++x)
                    if (Greenish(s.At(x, y), 150)) {
                        ++count;
                        top = std::min(top, y), bottom = std::max(bottom, y);
                        if (x == p.x && firstColumnRow < 0) firstColumnRow = y;
                    }
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = p.x + p.w + 1; x < r.x + r.w; ++x) label += (s.At(x, y) & 0xFFFFFF) == 0x0F0F0F;
            // The trace of a steady sine from its rising crossing stands still: the same
            // extremes and start in two pictures one after the other.
            const std::vector<int> now{r.x, r.y, r.w, r.h, top, bottom, firstColumnRow};
            const bool standing = now == last;
            last = now;
            return count > p.w / 2 && label > 10 && standing;
        };
        WaitUntil(drawn, 10);
        ASSERT_TRUE(app->Running()) << app->Log();
        const int cy = p.y + p.h / 2;
        EXPECT_GT(count, p.w / 2) << "no trace";
        EXPECT_GT(label, 10) << "no dB labels beside the plot";
        EXPECT_NEAR(top, cy - p.h / 4, 3) << "a -6 dB sine reaches a quarter height above the centre";
        EXPECT_NEAR(bottom, cy + p.h / 4, 3) << "and below it";
        // The rising crossing: the trace starts next to the centre line.
        EXPECT_NEAR(firstColumnRow, cy, p.h / 16 + 1);
    }
    ASSERT_NO_FATAL_FAILURE(choose(osci, 2, 3));
    const std::string phase = journey::WaitForWindow(x_, "L-R-Oscilloscope", 10);
    ASSERT_FALSE(phase.empty()) << app->Log();
    {
        journey::Rect r, p;
        int cx = 0;
        // The caption changes before the window's size and plot do: the pictures are
        // counted once the oscilloscope's trace has left the plot and the phase
        // display's points stand on the centre line (10 s at most on a busy machine).
        const auto phaseShown = [&] {
            r = journey::WindowRect(x_, phase);
            p = WaveformPlot(r, true);
            cx = p.x + p.w / 2;
            journey::Screen s;
            if (!x_.Grab(&s)) return false;
            int on = 0, elsewhere = 0;
            for (int y = p.y; y < p.y + p.h; ++y)
                for (int x = p.x; x < p.x + p.w; ++x)
                    if (Greenish(s.At(x, y), 30)) ++(x == cx ? on : elsewhere);
            return elsewhere == 0 && on > p.h / 8;
        };
        WaitUntil(phaseShown, 10);
        int off = 0, leastOn = 1 << 30, mostOn = 0, top = 1 << 30, bottom = -1;
        std::vector<int> greens;
        const int cy = p.y + p.h / 2;
        // Every point of a block lies on the centre line, so a later index's erased
        // (fifth-older) point may cover an extreme's newest one, and each block is the
        // newest frames played (while a busy machine holds the playback back, the blocks
        // repeat one another and cover fewer rows): the extremes
        // and the fullest picture are taken over pictures of the running display, four
        // at least, more (twelve at most) until both extremes have been seen.
        const auto extremesSeen = [&] {
            return std::abs(top - (cy - p.h / 4)) <= 6 && std::abs(bottom - (cy + p.h / 4)) <= 6;
        };
        for (int shot = 0; shot < 12 && (shot < 4 || !extremesSeen()); ++shot) {
            if (shot > 0) std::this_thread::sleep_for(std::chrono::milliseconds(150));
            journey::Screen s;
            ASSERT_TRUE(x_.Grab(&s));
            int on = 0;
            for (int y = p.y; y < p.y + p.h; ++y)
                for (int x = p.x; x < p.x + p.w; ++x) {
                    const uint32_t c = s.At(x, y);
                    if (!Greenish(c, 30)) continue;
                    if (x != cx) {
                        ++off;
                        continue;
                    }
                    ++on;
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    const int g = (c >> 8) & 0xFF;
                    if (std::find(greens.begin(), greens.end(), g) == greens.end()) greens.push_back(g);
                }
            leastOn = std::min(leastOn, on);
            mostOn = std::max(mostOn, on);
        }
        EXPECT_EQ(off, 0) << "equal sides lie on the vertical centre line";
        EXPECT_GT(leastOn, 0) << "every picture of the running display shows its points";
        EXPECT_GT(mostOn, p.h / 8);
        // The sums of the sides reach +-1: a quarter height each way.
        EXPECT_NEAR(top, cy - p.h / 4, 6);
        EXPECT_NEAR(bottom, cy + p.h / 4, 6);
        EXPECT_GE(greens.size(), 3u) << "the older points fade";
    }
    // The menu's second entry from the end, "Open new Visualization", opens a peak meter
    // 15 pixels right of and below this window.
    const journey::Rect pr = journey::WindowRect(x_, phase);
    ASSERT_TRUE(openMenu(phase, pr.w / 3, pr.h / 3)) << "no menu";
    x_.Key("Up");
    x_.Key("Up");
    x_.Key("Return");
    const std::string copy = journey::WaitForWindow(x_, "Peakmeter", 10);
    ASSERT_FALSE(copy.empty()) << app->Log();
    const journey::Rect cr = journey::WindowRect(x_, copy);
    EXPECT_EQ(cr.x, pr.x + 15);
    EXPECT_EQ(cr.y, pr.y + 15);
    if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR")) {
        std::string out;
        journey::Run({"sh", "-c", "xwd -root -silent > " + std::string(shots) + "/journey-analysis-kinds.xwd"}, {x_.Env()},
                     &out);
    }
    app->Kill();
}

}  // namespace
