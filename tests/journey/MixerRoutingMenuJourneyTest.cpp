// The mixer strip's routing menu driven by X input: "Save Track Effect Settings..."
// writes the first track's strip as a track preset into the preset folder, and "Load
// Track Effect Settings..." of the second strip's routing menu puts the first strip's
// fader onto the second track.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "journey/JourneyFixture.h"

namespace {

// Two mono tracks; Window > Mixer. Wheel steps over track 1's fader move it; its
// "Route" switch's right click, "Save Track Effect Settings...", names a preset of this
// run in the program's preset folder. Track 2's "Route" right click, "Load Track Effect
// Settings...", loads it; track 2's fader is then drawn as track 1's.
TEST_F(Journey, TheMixersRoutingMenuSavesATrackPresetAndLoadsItIntoAnotherStrip) {
    const std::string preset = PresetFile("zzjourney.trk");
    MixerStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithTwoTrackMixer(step, "routing.edl"));
    auto& app = step.app;
    const journey::Rect m = step.m;
    // The fader columns (head 40, strips 60 wide: the fader at 15..45, y 510..658) and
    // the "Route" switches (x 31..58, y 414..430 in each strip).
    const int fader1 = m.x + 70, fader2 = m.x + 130, top = m.y + 510, bottom = m.y + 658;
    const int route1 = m.x + 40 + 44, route2 = m.x + 100 + 44, routeY = m.y + 422;
    // Pixels of track 2's fader column that differ from track 1's.
    const auto unlike = [&](const journey::Screen& s) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = -15; x < 15; ++x) n += s.At(fader1 + x, y) != s.At(fader2 + x, y);
        return n;
    };
    const journey::Screen before = GrabScreen();
    // Forty wheel notches up: the mixer's fine mode makes each a tenth of a step.
    x_.Click(fader1, m.y + 652, 4);
    x_.Xdo({"click", "--repeat", "39", "--delay", "15", "4"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const journey::Screen moved = GrabScreen();
    EXPECT_GT(moved.CountDifferences(before, fader1 - 15, top, fader1 + 15, bottom), 50)
        << "the wheel did not move track 1's fader\n" << app->Log();
    const int differentBefore = unlike(moved);
    EXPECT_GT(differentBefore, 50);
    // Route's right click: Track Routing Dialog, Mixer, Copy, Paste, Reset, Save, Load.
    x_.Click(route1, routeY, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    for (int i = 0; i < 6; ++i) x_.Key("Down");
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Save Mixer", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Type(WindowsPath(preset));
    x_.Key("Return");
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(preset); }, 15)) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Track 2's routing menu: "Load Track Effect Settings...", the preset named.
    x_.Click(route2, routeY, 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    for (int i = 0; i < 7; ++i) x_.Key("Down");
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Load Mixer", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Type(WindowsPath(preset));
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    const journey::Screen loaded = GrabScreen();
    EXPECT_GT(loaded.CountDifferences(moved, fader2 - 15, top, fader2 + 15, bottom), 50)
        << "the preset did not move track 2's fader\n" << app->Log();
    EXPECT_LT(unlike(loaded), differentBefore / 4) << "track 2's fader is not drawn as track 1's\n" << app->Log();
}

}  // namespace
