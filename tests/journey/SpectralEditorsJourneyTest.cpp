// The real-time spectral editors reached as a user reaches them, on the program's SDL
// window under an X server of the test's own, driven by X input and checked on the
// screen read back from the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "journey/JourneySupport.h"

#include "journey/JourneyFixture.h"

namespace {

// Track > Track Effects > Track Vocoder... (Alt+T, E, seven entries down) on an edit
// list's track opens the vocoder's editor. Its filter graph shows, over the red filter
// curve, the vocoder's dynamic filter in blue (flat at 0 dB until the kernel has
// run), and the dark scheme writes the level labels left of the graph in light blue.
// A freehand stroke below the zero line then moves the red curve to the stroke's row
// while the blue line stays on the zero line; Freq. "lin." redraws the graph on a
// linear axis at once, "log." brings it back and "Reset" makes the curve flat
// again; OK closes the editor. The editor's caption names the mixer
// track. Track Delay/Reverb... (two entries further) then switches the track's delay
// on and opens its echo dialog; Escape closes it.
TEST_F(Journey, TheVocoderEditorShowsItsDynamicFilterOverTheDrawnCurve) {
    Sox("-n -r 44100 -c 2 -b 16 " + dir_.File("v.wav") + " synth 1 sine 300 sine 1200 gain -9");
    const std::string list = dir_.File("vocoder.edl");
    WriteEditList(list, {dir_.File("v.wav")}, "Track 1 \"T1\"\r\n1 1 0 44100 0 44100 0.00\r\n");
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    // Each key once the screen shows the one before it took: the frame drawn and still,
    // the Track menu dropped, its Track Effects sub-menu open.
    const journey::Rect fr = journey::WindowRect(x_, frame);
    const journey::Screen shown = StillScreen(fr.x, fr.y, fr.x + fr.w, fr.y + fr.h);
    x_.Key("alt+t");
    ASSERT_TRUE(WaitForChange(shown, fr.x + 394, fr.y + 20, fr.x + 640, fr.y + 300, 50)) << "the Track menu did not drop";
    const journey::Screen menu = StillScreen(fr.x, fr.y, fr.x + fr.w, fr.y + fr.h);
    x_.Key("e");
    ASSERT_TRUE(WaitForChange(menu, fr.x + 394, fr.y + 20, fr.x + fr.w, fr.y + 400, 50)) << "the sub-menu did not open";
    StillScreen(fr.x, fr.y, fr.x + fr.w, fr.y + fr.h);
    for (int i = 0; i < 7; ++i) x_.Key("Down");
    x_.Key("Return");
    const std::string dialog = journey::WaitForWindow(x_, "Vocoder - Mixer Track 1", 30);
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // The template is in pixels (1000 x 570 client); the graph is control 509 at
    // (44, 80) to (524, 320).
    const journey::Rect r = journey::WindowRect(x_, dialog);
    const int border = (r.w - 1000) / 2, top = r.h - 570 - border;
    const int gx0 = r.x + border + 44, gy0 = r.y + top + 80, gx1 = r.x + border + 524, gy1 = r.y + top + 320;
    constexpr uint32_t kBlue = 0x0000FF, kRed = 0xFF0000, kLabel = 0xA5B8D9;
    journey::Screen s;
    ASSERT_TRUE(x_.Grab(&s));
    // The row holding the most of the dynamic filter's blue: the zero line.
    int blueRow = -1, blueCount = 0, labels = 0;
    for (int y = gy0; y <= gy1; ++y) {
        int n = 0;
        for (int x = gx0; x <= gx1; ++x) n += s.At(x, y) == kBlue;
        if (n > blueCount) blueCount = n, blueRow = y;
    }
    for (int y = gy0; y <= gy1; ++y)
        for (int x = gx0 - 36; x < gx0; ++x) labels += s.At(x, y) == kLabel;
    EXPECT_GT(blueCount, (gx1 - gx0) / 2) << "no dynamic filter line across the graph\n" << app->Log();
    EXPECT_GT(labels, 20) << "the level labels are not in the dark scheme's light blue";
    ASSERT_GT(blueRow, 0);
    // A stroke 40 pixels below the zero line across the middle of the graph.
    const int sy = blueRow + 40, sx0 = gx0 + 160, sx1 = gx0 + 300;
    ASSERT_LT(sy, gy1);
    x_.Xdo({"mousemove", "--sync", std::to_string(sx0), std::to_string(sy)});
    x_.Xdo({"mousedown", "1"});
    for (int x = sx0 + 10; x <= sx1; x += 10) {
        x_.Xdo({"mousemove", std::to_string(x), std::to_string(sy)});
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    x_.Xdo({"mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(x_.Grab(&s));
    int redAtStroke = 0, blueAtZero = 0, columns = 0;
    for (int x = sx0 + 20; x <= sx1 - 20; x += 4) {
        ++columns;
        bool red = false, blue = false;
        for (int y = sy - 2; y <= sy + 2; ++y) red = red || s.At(x, y) == kRed;
        for (int y = blueRow - 1; y <= blueRow + 1; ++y) blue = blue || s.At(x, y) == kBlue;
        redAtStroke += red, blueAtZero += blue;
    }
    EXPECT_GE(redAtStroke, columns - 2) << "the drawn filter curve is not on the stroke's row";
    EXPECT_GE(blueAtZero, columns - 2) << "the dynamic filter left the zero line";
    // Freq. "lin." (control 312 at (266, 344), 54 x 18) redraws the graph at once on a
    // linear axis: the stroke's low bins move to the graph's left edge, so its red
    // leaves the columns it was drawn in.
    x_.Click(r.x + border + 266 + 20, r.y + top + 394 + 9);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(x_.Grab(&s));
    int redStays = 0;
    for (int x = sx0 + 20; x <= sx1 - 20; x += 4) {
        bool red = false;
        for (int y = sy - 2; y <= sy + 2; ++y) red = red || s.At(x, y) == kRed;
        redStays += red;
    }
    EXPECT_LT(redStays, columns / 2) << "the linear frequency axis did not redraw the filter curve";
    // Freq. "log." (313 at (322, 344)) brings the stroke back to its columns; "Rese&t"
    // (352 at (480, 370), 80 x 26) makes the curve flat again: its red leaves them.
    const auto redOnStrokeRow = [&] {
        int n = 0;
        for (int x = sx0 + 20; x <= sx1 - 20; x += 4) {
            bool red = false;
            for (int y = sy - 2; y <= sy + 2; ++y) red = red || s.At(x, y) == kRed;
            n += red;
        }
        return n;
    };
    x_.Click(r.x + border + 322 + 20, r.y + top + 394 + 9);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(x_.Grab(&s));
    EXPECT_GE(redOnStrokeRow(), columns - 2) << "the logarithmic axis did not bring the stroke back";
    x_.Click(r.x + border + 480 + 40, r.y + top + 420 + 13);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(x_.Grab(&s));
    EXPECT_LT(redOnStrokeRow(), columns / 2) << "Reset did not make the filter curve flat";
    x_.Click(r.x + border + 690 + 48, r.y + top + 533 + 13);  // OK
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Vocoder", 0.2).empty(); }, 15))
        << "OK did not close the editor";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("alt+t");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("e");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 9; ++i) x_.Key("Down");
    x_.Key("Return");
    const std::string echo = journey::WaitForWindow(x_, "Echo / Delay / Reverb - Mixer Track 1", 30);
    EXPECT_FALSE(echo.empty()) << "Track Delay/Reverb... showed no echo dialog\n" << app->Log();
    if (!echo.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("Escape");
        EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Echo / Delay", 0.2).empty(); }, 15))
            << "Escape did not close the echo dialog";
    }
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
