// Options > MIDI Options... > "Hardware Controller Setup ..." on the program's SDL window by
// X input: a track count typed beyond the "Track Number:" field's range is shown as its
// top (32) once the field is left, drawn as a typed 32 is; a count in range stays.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

TEST_F(Journey, ControllerSetupNumberFieldsBringTypedValuesIntoRange) {
    std::unique_ptr<journey::Program> app;
    std::string setup;
    ASSERT_NO_FATAL_FAILURE(StartWithControllerSetup(app, setup));
    // "Track Number:" (178, 114, 30 x 12) and "Startup MIDI Data:" below, to leave it; the
    // dialog opens narrowed to 249 units.
    const auto count = DialogPoint(x_, setup, 249, 350, 193, 120);
    const auto startup = DialogPoint(x_, setup, 249, 350, 60, 177);
    const auto typeAndLeave = [&](const char* text, journey::Screen* shot) {
        x_.Click(count.first, count.second);
        x_.Key("ctrl+a");
        x_.Key("BackSpace");
        x_.Type(text);
        x_.Click(startup.first, startup.second);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_TRUE(x_.Grab(shot));
    };
    journey::Screen over, top, inside;
    ASSERT_NO_FATAL_FAILURE(typeAndLeave("40", &over));
    ASSERT_NO_FATAL_FAILURE(typeAndLeave("32", &top));
    ASSERT_NO_FATAL_FAILURE(typeAndLeave("12", &inside));
    const int x0 = count.first - 20, x1 = count.first + 20, y0 = count.second - 8, y1 = count.second + 8;
    EXPECT_EQ(over.CountDifferences(top, x0, y0, x1, y1), 0) << "40 is shown as 32";
    EXPECT_GT(inside.CountDifferences(top, x0, y0, x1, y1), 0) << "12 stays 12";
    x_.Key("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace
