// Options > MIDI Options... > "Hardware Controller Setup ..." on the program's SDL window by
// X input: the spin button beside "Track Number:" steps the count by one and stops at
// the field's top (32); each step is drawn as the same number typed is.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

TEST_F(Journey, ControllerSetupSpinButtonStepsTheTrackCount) {
    std::unique_ptr<journey::Program> app;
    std::string setup;
    ASSERT_NO_FATAL_FAILURE(StartWithControllerSetup(app, setup));
    // "Track Number:" (178, 114, 30 x 12), its spin button (208, 114, 8 x 12) and
    // "Startup MIDI Data:" below, to leave the field; the dialog opens narrowed to 249 units.
    const auto count = DialogPoint(x_, setup, 249, 350, 193, 120);
    const auto up = DialogPoint(x_, setup, 249, 350, 212, 116);
    const auto down = DialogPoint(x_, setup, 249, 350, 212, 124);
    const auto startup = DialogPoint(x_, setup, 249, 350, 60, 177);
    const int x0 = count.first - 20, x1 = count.first + 20, y0 = count.second - 8, y1 = count.second + 8;
    const auto grab = [&](journey::Screen* shot) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_TRUE(x_.Grab(shot));
    };
    const auto type = [&](const char* text, journey::Screen* shot) {
        x_.Click(count.first, count.second);
        x_.Key("ctrl+a");
        x_.Key("BackSpace");
        x_.Type(text);
        x_.Click(startup.first, startup.second);
        grab(shot);
    };
    journey::Screen typed31, typed32, spunUp, spunAtTop, spunDown;
    ASSERT_NO_FATAL_FAILURE(type("32", &typed32));
    ASSERT_NO_FATAL_FAILURE(type("31", &typed31));
    x_.Click(up.first, up.second);
    ASSERT_NO_FATAL_FAILURE(grab(&spunUp));
    x_.Click(up.first, up.second);
    ASSERT_NO_FATAL_FAILURE(grab(&spunAtTop));
    x_.Click(down.first, down.second);
    ASSERT_NO_FATAL_FAILURE(grab(&spunDown));
    EXPECT_GT(typed31.CountDifferences(typed32, x0, y0, x1, y1), 0) << "31 and 32 are drawn apart";
    EXPECT_EQ(spunUp.CountDifferences(typed32, x0, y0, x1, y1), 0) << "31 stepped up shows 32";
    EXPECT_EQ(spunAtTop.CountDifferences(typed32, x0, y0, x1, y1), 0) << "32 is the top";
    EXPECT_EQ(spunDown.CountDifferences(typed31, x0, y0, x1, y1), 0) << "stepped down shows 31";
    x_.Key("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace
