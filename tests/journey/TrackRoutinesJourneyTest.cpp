// A mixer strip's automation switch clicked with X input: the switch lights, the
// arrangement draws the track's volume curve, and the Transport Console then plays
// the track through its automation pass at the curve's level.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// The built-in mixer layout, from the mixer's client origin: the head (40), then the
// strips (60 each); a strip's "Auto" switch (27 x 16) is the first of the switch band's
// fourth row, 2 pixels in and 360 + 3 x 18 pixels down (below the 22 of the input row).
constexpr int kStripLeft = 40, kAutoX = 2 + 13, kAutoY = 360 + 3 * 18 + 8;

bool GrabSettled(const journey::XServer& x, journey::Screen* s) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return x.Grab(s);
}

TEST_F(Journey, TheAutomationSwitchClickedOnTheMixerShowsTheVolumeCurveAndPlaysThroughIt) {
    const double g = MixerJourneyGain([&](const journey::Rect& opened) {
        // The mixer moved aside, so that the arrangement's track shows beside it.
        const std::string mixer = journey::WaitForWindow(x_, "Mixer", 5);
        ASSERT_FALSE(mixer.empty());
        x_.Xdo({"windowmove", "--sync", mixer, "520", std::to_string(opened.y)});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const journey::Rect m = journey::WindowRect(x_, mixer);
        journey::Screen before, after;
        ASSERT_TRUE(GrabSettled(x_, &before));
        const int ax = m.x + kStripLeft + kAutoX, ay = m.y + kAutoY;
        x_.Click(ax, ay);
        ASSERT_TRUE(GrabSettled(x_, &after));
        EXPECT_GT(after.CountDifferences(before, ax - 13, ay - 8, ax + 14, ay + 8), 20)
            << "the Auto switch does not show on";
        // Left of the mixer, below the captions: the arrangement's track now draws its
        // volume curve.
        const int track = after.CountDifferences(before, 0, m.y + 60, m.x, m.y + m.h);
        EXPECT_GT(track, 100) << "the arrangement did not draw the volume curve";
    });
    // The curve holds the track's own volume (0 dB): the automation pass plays the
    // sine unchanged on both sides.
    EXPECT_NEAR(g, 1.0, 1e-3);
}

}  // namespace
