// CD/DVD > "Show CDR Disc Informations..." by X input on a machine without a CD
// recorder: the search runs under a message bar, which owns the "Notice" box "No CDR
// Drive found!"; Enter closes it and the program goes on with no information dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

// (<cmath> first: the fixture uses std::lround)
#include "journey/JourneyFixture.h"

namespace {

TEST_F(Journey, DiscInformationWithoutARecorderSaysSoOverItsMessageBar) {
    const std::string in = dir_.File("info.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 0.5 sine 440 gain -12");
    // The recorders are libburn's drives; the machines of the tests have none.
    env_.push_back("QOR_CDRECORDER=burn");
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Alt, five steps right to CD/DVD, into it; eight up from its top (around its end).
    x_.Key("alt");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 5; ++i) x_.Key("Right");
    x_.Key("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 8; ++i) x_.Key("Up");
    x_.Key("Return");
    const std::string box = journey::WaitForWindow(x_, "Notice", 15);
    ASSERT_FALSE(box.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const journey::Rect r = journey::WindowRect(x_, box);
    journey::Screen shown;
    ASSERT_TRUE(x_.Grab(&shown));
    const uint32_t face = shown.At(r.x + r.w - 4, r.y + r.h / 2);
    EXPECT_GT(shown.CountNot(r.x + 50, r.y + 30, r.x + r.w - 10, r.y + r.h - 45, face), 20) << "the box shows its text";
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(journey::WaitForWindow(x_, "Notice", 1).empty()) << "Enter closed the box";
    EXPECT_TRUE(journey::WaitForWindow(x_, "Compact Disc Information", 1).empty()) << "no recorder, no information";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
