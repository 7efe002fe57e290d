// The mixer's help driven by X input: the tail's "Help" button and F1 in the mixer
// each show the mixer's help page in a window of the program, closed with Enter.
#include <chrono>
#include <cmath>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// Two mono tracks; Window > Mixer. A click on "Help" (the tail, 85 wide at the
// mixer's right edge, x 5..46, y 72..90) shows "Qorvane Help" with its text drawn; Enter
// closes it. A click on the head's "Dyn" caption gives the mixer the keys: F1 shows
// the page again.
TEST_F(Journey, TheMixersHelpButtonAndF1ShowTheMixersHelpPage) {
    MixerStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithTwoTrackMixer(step, "help.edl"));
    auto& app = step.app;
    const journey::Rect m = step.m;
    // The help window is shown with its text drawn, and Enter closes it.
    const auto expectHelpShownAndClosed = [&](const char* how) {
        const std::string help = journey::WaitForWindow(x_, "Qorvane Help", 5);
        ASSERT_FALSE(help.empty()) << how << "\n" << app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const journey::Rect r = journey::WindowRect(x_, help);
        journey::Screen s;
        ASSERT_TRUE(x_.Grab(&s));
        EXPECT_GT(s.CountNot(r.x + 10, r.y + 30, r.x + r.w - 10, r.y + r.h / 2, s.At(r.x + 5, r.y + r.h / 2)), 200)
            << how << ": no text drawn in the help window\n" << app->Log();
        x_.Key("Return");
        EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Qorvane Help", 0.1).empty(); }, 5))
            << how << ": Enter did not close the help window\n" << app->Log();
    };
    x_.Click(m.x + m.w - 85 + 25, m.y + 81);
    ASSERT_NO_FATAL_FAILURE(expectHelpShownAndClosed("the Help button"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Click(m.x + 20, m.y + 171);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("F1");
    ASSERT_NO_FATAL_FAILURE(expectHelpShownAndClosed("F1"));
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
