// The multiband dynamics editor reached as a user reaches it, on the program's SDL
// window under an X server of the test's own, driven by X input and checked on the
// screen read back from the server.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "journey/JourneySupport.h"

#include "journey/JourneyFixture.h"

namespace {

// Whether a screen colour is within 6 of each component of another.
bool MbNear(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > 6) return false;
    return true;
}

// Track > Track Effects > Track Multiband Dynamics... (Alt+T, E, three entries down)
// on an edit list's track opens the multiband dynamics editor on its three default
// bands. Its crossover graph lays each band's area over the dark ground at 120/255
// (the top band magenta: (243, 4, 243) over (21, 29, 50) gives about (125, 17, 141))
// and writes the level labels left of the graph. Clicking band 1's "Solo" leaves band
// 1 emphasised: the other bands turn grey at 65/255 (about (58, 64, 80)) and the
// magenta goes. "Solo" clicked again and OK close the editor.
TEST_F(Journey, TheMultibandDynamicsSoloGreysTheOtherBandsInTheCrossoverGraph) {
    Sox("-n -r 44100 -c 2 -b 16 " + dir_.File("m.wav") + " synth 1 sine 300 sine 1200 gain -9");
    const std::string list = dir_.File("multiband.edl");
    WriteEditList(list, {dir_.File("m.wav")}, "Track 1 \"T1\"\r\n1 1 0 44100 0 44100 0.00\r\n");
    auto app = Start({list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qorvane Audio", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    x_.Key("alt+t");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("e");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 3; ++i) x_.Key("Down");
    x_.Key("Return");
    const std::string dialog = journey::WaitForWindow(x_, "Multiband Dynamics", 30);
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The template is in pixels (880 x 600 client); the crossover graph is control 507
    // at (18, 66), 430 x 190, its plot from 20 to 430 across and 10 to 172 down.
    const journey::Rect r = journey::WindowRect(x_, dialog);
    const int border = (r.w - 880) / 2, top = r.h - 600 - border;
    const int cx = r.x + border + 18, cy = r.y + top + 66;
    constexpr uint32_t kMagenta = 0x7D118D, kGrey = 0x3A4050;
    auto count = [&](const journey::Screen& s, uint32_t colour, int x0, int x1) {
        int n = 0;
        for (int y = cy + 10; y < cy + 172; ++y)
            for (int x = x0; x < x1; ++x) n += MbNear(s.At(x, y), colour);
        return n;
    };
    journey::Screen s;
    ASSERT_TRUE(x_.Grab(&s));
    EXPECT_GT(count(s, kMagenta, cx + 20, cx + 430), 500) << "no magenta top band in the graph\n" << app->Log();
    int light = 0;  // the labels' text on the dark strip left of the plot
    for (int y = cy + 5; y < cy + 180; ++y)
        for (int x = cx; x < cx + 20; ++x) {
            const uint32_t c = s.At(x, y);
            light += (c >> 16) > 110 && ((c >> 8) & 255) > 110 && (c & 255) > 110;
        }
    EXPECT_GT(light, 60) << "no level labels left of the graph";
    x_.Click(r.x + border + 112 + 25, r.y + top + 338 + 10);  // band 1 "Solo"
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(x_.Grab(&s));
    EXPECT_LT(count(s, kMagenta, cx + 20, cx + 430), 20) << "the top band is still emphasised";
    EXPECT_GT(count(s, kGrey, cx + 20, cx + 430), 500) << "the other bands are not grey";
    x_.Click(r.x + border + 112 + 25, r.y + top + 338 + 10);  // "Solo" off again: OK asks nothing
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Click(r.x + border + 600 + 42, r.y + top + 560 + 12);  // OK
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Multiband Dynamics", 0.2).empty(); }, 15))
        << "OK did not close the editor";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
