// The multiband dynamics editor closed by its caption's close box, as a user closes
// it: the program on its SDL window under an X server of the test's own, driven by X
// input and checked on the screen read back from the server.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "journey/JourneySupport.h"

#include "journey/JourneyFixture.h"

namespace {

// Track > Track Effects > Track Multiband Dynamics... (Alt+T, E, three entries down)
// opens the editor; a click on the close box at the right end of its caption (the
// window menu's Close) closes it as Cancel does: the editor's window goes, the
// program runs on and its main window takes the screen again.
TEST_F(Journey, TheMultibandDynamicsEditorClosesByItsCaptionsCloseBox) {
    Sox("-n -r 44100 -c 2 -b 16 " + dir_.File("c.wav") + " synth 0.5 sine 300 gain -9");
    const std::string list = dir_.File("close.edl");
    WriteEditList(list, {dir_.File("c.wav")}, "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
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
    // The client is 880 pixels wide between equal borders; the close box stands 2
    // pixels in from the right border and 2 below the top one, 16 x 14.
    const journey::Rect r = journey::WindowRect(x_, dialog);
    const int border = (r.w - 880) / 2;
    journey::Screen before;
    ASSERT_TRUE(x_.Grab(&before));
    const int bx = r.x + r.w - border - 10, by = r.y + border + 9;
    x_.Click(bx, by);
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Multiband Dynamics", 0.2).empty(); }, 15))
        << "the close box did not close the editor\n" << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(app->Running()) << app->Log();
    // The screen where the editor's caption stood shows something else now.
    journey::Screen after;
    ASSERT_TRUE(x_.Grab(&after));
    int changed = 0;
    for (int y = r.y; y < r.y + 20; ++y)
        for (int x = r.x; x < r.x + r.w; x += 2) changed += before.At(x, y) != after.At(x, y);
    EXPECT_GT(changed, 50) << "the editor's caption is still on the screen";
    app->Kill();
}

}  // namespace
