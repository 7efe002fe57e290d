// The mixer's help driven by X input: the tail's "Help" button and F1 in the mixer
// each show the mixer's help page in a window of the program, closed with Enter.
#include <chrono>
#include <cmath>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// Two mono tracks; Window > Mixer. A click on "Help" (the tail, 85 wide at the
// mixer's right edge, x 5..46, y 50..68) shows "Qorvane Help" with its text drawn; Enter
// closes it. A click on the head's "Dyn" caption gives the mixer the keys: F1 shows
// the page again.
TEST_F(Journey, TheMixersHelpButtonAndF1ShowTheMixersHelpPage) {
    const std::string a = dir_.File("a.wav"), b = dir_.File("b.wav");
    Sox("-n -r 44100 -c 1 -b 16 " + a + " synth 0.5 sine 330 gain -8");
    Sox("-n -r 44100 -c 1 -b 16 " + b + " synth 0.5 sine 550 gain -8");
    const std::string list = dir_.File("help.edl");
    WriteEditList(list, {a, b},
                  "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\nTrack 2 \"T2\"\r\n2 2 0 22050 0 22050 0.00\r\n");
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("alt+w");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 8; ++i) x_.Key("Down");  // Window > Mixer
    x_.Key("Return");
    const std::string mixer = journey::WaitForWindow(x_, "Mixer", 15);
    ASSERT_FALSE(mixer.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const journey::Rect m = journey::WindowRect(x_, mixer);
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
    x_.Click(m.x + m.w - 85 + 25, m.y + 59);
    ASSERT_NO_FATAL_FAILURE(expectHelpShownAndClosed("the Help button"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Click(m.x + 20, m.y + 149);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("F1");
    ASSERT_NO_FATAL_FAILURE(expectHelpShownAndClosed("F1"));
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
