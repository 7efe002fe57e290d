// The offline convolution dialog as a person reaches it: Offline Effects >
// Convolution... by keys, a result level outside its range typed into its edit,
// OK pressed with the mouse, the range message on the screen, and the file left as
// it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// The visible windows whose title holds `name`.
std::set<std::string> ConvolutionJourneyWindows(const journey::XServer& x, const std::string& name) {
    std::set<std::string> ids;
    std::string out;
    if (!x.Xdo({"search", "--onlyvisible", "--name", name}, &out)) return ids;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) ids.insert(line);
    return ids;
}

// A result of 30 dB typed (the range is -40 to 20): OK shows "Please enter an
// integer between -40 and 20." in a window of its own and the dialog stays open;
// Return takes the message away, Escape cancels the dialog, and the file keeps
// every byte.
TEST_F(Journey, TheConvolutionDialogRefusesAResultLevelOutsideItsRange) {
    const std::string in = dir_.File("dry.wav");
    Sox("-R -n -r 44100 -c 1 -b 16 " + in + " synth 0.3 sine 440 vol 0.3");
    const std::string before = ReadFile(in);
    ASSERT_FALSE(before.empty());
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Normalize ... Echo / Delay / Reverb (9 steps), Convolution.
    const std::string dialog = OpenOfflineEffect(10, "Convolution");
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The template is in pixels (392 x 330 client).
    const journey::Rect r = journey::WindowRect(x_, dialog);
    const int border = (r.w - 392) / 2, top = r.h - 330 - border;
    const auto at = [&](int px, int py) { return std::pair<int, int>{r.x + border + px, r.y + top + py}; };
    const auto [ex, ey] = at(30 + 36, 250 + 11);  // "Result: (dB)" (edit 248)
    x_.Click(ex, ey);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    x_.Key("End");
    for (int i = 0; i < 6; ++i) x_.Key("BackSpace");
    x_.Type("30");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::set<std::string> windowsBefore = ConvolutionJourneyWindows(x_, "");
    const auto [ox, oy] = at(6 + 60, 294 + 14);  // OK
    x_.Click(ox, oy);
    std::string message;
    WaitUntil(
        [&] {
            for (const std::string& id : ConvolutionJourneyWindows(x_, ""))
                if (!windowsBefore.count(id)) message = id;
            return !message.empty();
        },
        10);
    ASSERT_FALSE(message.empty()) << "no message window came up";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The message is drawn on the screen: its window holds its text, not one colour.
    const journey::Rect m = journey::WindowRect(x_, message);
    journey::Screen shot;
    ASSERT_TRUE(x_.Grab(&shot));
    EXPECT_GT(shot.CountNot(m.x + 4, m.y + 4, m.x + m.w - 4, m.y + m.h - 4, shot.At(m.x + 2, m.y + m.h / 2)), 50)
        << "the message window is not drawn";
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(journey::WaitForWindow(x_, "Convolution", 2).empty()) << "the dialog closed on a refused value";
    x_.Key("Escape");
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Convolution", 0.2).empty(); }, 10))
        << "Escape did not close the dialog";
    EXPECT_EQ(ReadFile(in), before);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
