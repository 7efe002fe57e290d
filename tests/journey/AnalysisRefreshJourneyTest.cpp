// The analysis windows' refreshes on the screen, driven by X input while a project
// plays: the peak meter's label boxes, and the correlation meter's bar moving from one
// side to the other as the refreshes copy only the strip that changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// A pixel of a colour of its own (not black, not a grey of the grid or the labels).
bool RefreshJourneyColoured(uint32_t c) {
    const int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
    return (red != green || green != blue) && red + green + blue > 60;
}

// The coloured pixels of a window's middle row in its left and right thirds.
void RefreshJourneyCountSides(const journey::Screen& s, const journey::Rect& r, int* left, int* right) {
    *left = *right = 0;
    const int y = r.y + r.h / 2;
    for (int x = r.x; x < r.x + r.w / 3; ++x) *left += RefreshJourneyColoured(s.At(x, y));
    for (int x = r.x + r.w * 2 / 3; x < r.x + r.w; ++x) *right += RefreshJourneyColoured(s.At(x, y));
}

// A stereo 1 kHz sine, its sides in phase for 20 s and opposed for 20 s, plays (Playback >
// Play Once: Alt+P, O); Window > Visualization (Alt+W, V) opens the peak meter, whose
// "Max" label box stands left of the plot's top: light grey with dark text. Its
// right-press menu, six entries down, turns it into the correlation meter: while the
// sides are in phase its bar stands at the right (+1); once they are opposed it stands
// at the left and the right side is dark again.
TEST_F(Journey, TheMetersRefreshOnTheScreenAsTheSignalChanges) {
    // Each half long enough to be seen on a busy machine, where every step comes late.
    Sox("-n -r 44100 -c 2 -b 16 " + dir_.File("a.wav") + " synth 20 sine 1000 gain -6");
    Sox(dir_.File("a.wav") + " " + dir_.File("b.wav") + " remix 1 1i");
    Sox(dir_.File("a.wav") + " " + dir_.File("b.wav") + " " + dir_.File("k.wav"));
    const std::string list = dir_.File("refresh.edl");
    WriteEditList(list, {dir_.File("k.wav")}, "Track 1 \"T1\"\r\n1 1 0 1764000 0 1764000 0.00\r\n");
    audio_ = "file-rt:";
    std::unique_ptr<journey::Program> app;
    std::string frame;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForFrame(app, frame, {list}, "Qor"));
    PlayOnce();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string meter = OpenVisualization();
    ASSERT_FALSE(meter.empty()) << app->Log();
    {
        // The label box "Max": 22 x 10 pixels at the top left, 8 pixels in, once the
        // window has painted it (10 s at most on a busy machine).
        const journey::Rect r = journey::WindowRect(x_, meter);
        int face = 0, dark = 0;
        const auto labelled = [&] {
            journey::Screen s;
            if (!x_.Grab(&s)) return false;
            face = dark = 0;
            for (int y = r.y; y < r.y + 16; ++y)
                for (int x = r.x + 8; x < r.x + 30; ++x) {
                    const uint32_t c = s.At(x, y) & 0xFFFFFF;
                    face += c == 0xC0C0C0;
                    dark += ((c >> 16) & 0xFF) < 100 && ((c >> 8) & 0xFF) < 100 && (c & 0xFF) < 100;
                }
            return face > 40 && dark > 5;
        };
        WaitUntil(labelled, 10);
        EXPECT_GT(face, 40) << "no label box";
        EXPECT_GT(dark, 5) << "no label text";
    }
    // The keys go to the right-press menu once it is open, one visible window more (on
    // a busy machine it opens late).
    const auto shown = [&] {
        std::string out;
        x_.Xdo({"search", "--onlyvisible", "--name", ""}, &out);
        return std::count(out.begin(), out.end(), '\n');
    };
    const auto before = shown();
    const journey::Rect r = journey::WindowRect(x_, meter);
    x_.Click(r.x + r.w / 2, r.y + r.h / 2, 3);
    ASSERT_TRUE(WaitUntil([&] { return shown() > before; }, 10)) << "no menu";
    for (int i = 0; i < 6; ++i) x_.Key("Down");
    x_.Key("Return");
    const std::string corr = journey::WaitForWindow(x_, "Correlationmeter", 10);
    ASSERT_FALSE(corr.empty()) << app->Log();
    ASSERT_TRUE(app->Running()) << app->Log();
    // The bar's side, read from the screen until it shows the one looked for (the
    // meter's first pictures, and the opposed half heard from 20 s on with the
    // device's lag, come late on a busy machine).
    int left = 0, right = 0;
    const auto barAt = [&](bool rightSide) {
        return [&, rightSide] {
            journey::Screen s;
            if (!x_.Grab(&s)) return false;
            RefreshJourneyCountSides(s, journey::WindowRect(x_, corr), &left, &right);
            return rightSide ? right > 0 && left == 0 : left > 0 && right == 0;
        };
    };
    WaitUntil(barAt(true), 10);
    EXPECT_GT(right, 0) << "the sides in phase: the bar at +1";
    EXPECT_EQ(left, 0);
    WaitUntil(barAt(false), 30);
    EXPECT_GT(left, 0) << "the sides opposed: the bar at -1";
    EXPECT_EQ(right, 0) << "the bar's old place is cleared";
    app->Kill();
}

}  // namespace
