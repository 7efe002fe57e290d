// The mixer's wheel and its mixer presets driven by X input: the wheel over a fader
// moves it, "Save Setup" writes a mixer preset into the preset folder, and after the
// fader moved again the preset chosen from "Load Setup"'s right-click menu puts the
// fader back where the preset had it.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "journey/JourneyFixture.h"

namespace {

// Two mono tracks; Window > Mixer. Thirty wheel notches up over track 1's fader move its
// handle; "Save Setup" (the tail's second file button) names a preset in the program's
// preset folder; thirty more notches; "Load Setup"'s right click lists the preset, whose
// choice draws the fader as it was saved.
TEST_F(Journey, TheMixersWheelAndAPresetFromLoadSetupsMenu) {
    // The preset goes into the step's preset folder under a name sorted before any other.
    const std::string preset = PresetFile("0journey.mix");
    MixerStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithTwoTrackMixer(step, "presets.edl"));
    auto& app = step.app;
    const journey::Rect m = step.m;
    // Track 1's fader column (head 40, strip 60: the fader at 15..45, y 510..658).
    const int faderX = m.x + 70, top = m.y + 510, bottom = m.y + 658;
    // The mixer is a zoomable window: a notch takes a fine step (a tenth of the fader's
    // step), so thirty notches move the handle by three steps.
    const auto wheel = [&](int notches) {
        x_.Click(faderX, m.y + 652, 4);
        x_.Xdo({"click", "--repeat", std::to_string(notches - 1), "--delay", "15", "4"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    const journey::Screen before = GrabScreen();
    wheel(30);
    const journey::Screen saved = GrabScreen();
    EXPECT_GT(saved.CountDifferences(before, faderX - 15, top, faderX + 15, bottom), 50)
        << "the wheel did not move the fader\n" << app->Log();
    // "Save Setup" (the tail, 85 wide at the mixer's right edge: x 43..79, y 186).
    x_.Click(m.x + m.w - 85 + 61, m.y + 186 + 9);
    ASSERT_FALSE(journey::WaitForWindow(x_, "Save Mixer", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Type(WindowsPath(preset));
    x_.Key("Return");
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(preset); }, 15)) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    wheel(30);
    const journey::Screen moved = GrabScreen();
    EXPECT_GT(moved.CountDifferences(saved, faderX - 15, top, faderX + 15, bottom), 50)
        << "the second steps did not move the fader\n" << app->Log();
    // "Load Setup"'s right click (x 5..41): the preset folder's mixer presets, this
    // run's first.
    x_.Click(m.x + m.w - 85 + 23, m.y + 186 + 9, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x_.Key("Down");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    const journey::Screen loaded = GrabScreen();
    EXPECT_LT(loaded.CountDifferences(saved, faderX - 15, top, faderX + 15, bottom), 10)
        << "the preset did not put the fader back\n" << app->Log();
}

}  // namespace
