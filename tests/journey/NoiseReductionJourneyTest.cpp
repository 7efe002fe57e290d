// The offline noise reduction dialog as a person reaches it: Offline Effects >
// Noise Reduction... by keys, an absorption factor above 40 typed into the edit
// beside "Fine", OK pressed with the mouse: with no noise sample chosen the dialog
// says so, then the factor is refused and the dialog stays open; Escape closes
// it; the FFT filter's Help shows the help page, Return takes it away and Escape
// closes the filter; the file keeps every byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// The visible windows of the screen.
std::set<std::string> NoiseReductionJourneyWindows(const journey::XServer& x) {
    std::set<std::string> ids;
    std::string out;
    if (!x.Xdo({"search", "--onlyvisible", "--name", ""}, &out)) return ids;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) ids.insert(line);
    return ids;
}

TEST_F(Journey, TheNoiseReductionDialogRefusesAnAbsorptionFactorAbove40) {
    const std::string in = dir_.File("hiss.wav");
    Sox("-R -n -r 44100 -c 1 -b 16 " + in + " synth 0.3 whitenoise vol 0.05");
    const std::string before = ReadFile(in);
    ASSERT_FALSE(before.empty());
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Normalize ... FFT Filter / Analyzer (15 steps), Noise Reduction.
    const std::string dialog = OpenOfflineEffect(15, "Noise Reduction");
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    // The template is in pixels (800 x 646 client).
    const journey::Rect r = journey::WindowRect(x_, dialog);
    const int border = (r.w - 800) / 2, top = r.h - 646 - border;
    const auto at = [&](int px, int py) { return std::pair<int, int>{r.x + border + px, r.y + top + py}; };
    const auto [ex, ey] = at(676 + 50, 152 + 11);  // the absorption factor (edit 463)
    x_.Click(ex, ey);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    x_.Key("End");
    for (int i = 0; i < 12; ++i) x_.Key("BackSpace");
    x_.Type("50");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::set<std::string> windowsBefore = NoiseReductionJourneyWindows(x_);
    const auto [ox, oy] = at(512 + 45, 610 + 15);  // OK
    // Each message in turn comes up in a window of its own, drawn, and Return takes it away.
    const auto nextMessage = [&](const char* what) {
        std::string message;
        WaitUntil(
            [&] {
                for (const std::string& id : NoiseReductionJourneyWindows(x_))
                    if (!windowsBefore.count(id)) message = id;
                return !message.empty();
            },
            10);
        ASSERT_FALSE(message.empty()) << "no message window came up: " << what;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const journey::Rect m = journey::WindowRect(x_, message);
        journey::Screen shot;
        ASSERT_TRUE(x_.Grab(&shot));
        EXPECT_GT(shot.CountNot(m.x + 4, m.y + 4, m.x + m.w - 4, m.y + m.h - 4, shot.At(m.x + 2, m.y + m.h / 2)), 50)
            << what << ": the message window is not drawn";
        x_.Key("Return");
        EXPECT_TRUE(WaitUntil([&] { return !NoiseReductionJourneyWindows(x_).count(message); }, 10))
            << what << ": Return did not take the message away";
    };
    x_.Click(ox, oy);
    nextMessage("no noise sample");
    nextMessage("the factor's range");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(journey::WaitForWindow(x_, "Noise Reduction", 2).empty()) << "the dialog closed on a refused factor";
    x_.Key("Escape");
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Noise Reduction", 0.2).empty(); }, 10))
        << "Escape did not close the dialog";
    // The FFT filter's Help button shows the program's help page over the dialog.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string filter = OpenOfflineEffect(14, "FFT Filter");
    ASSERT_FALSE(filter.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    const journey::Rect f = journey::WindowRect(x_, filter);
    const int fBorder = (f.w - 800) / 2, fTop = f.h - 560 - fBorder;
    x_.Click(f.x + fBorder + 708 + 43, f.y + fTop + 530 + 13);  // "&Help" (57670)
    const std::string help = journey::WaitForWindow(x_, "Qorvane Help", 10);
    ASSERT_FALSE(help.empty()) << "Help showed no help page\n" << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const journey::Rect hr = journey::WindowRect(x_, help);
    journey::Screen helpShot;
    ASSERT_TRUE(x_.Grab(&helpShot));
    EXPECT_GT(helpShot.CountNot(hr.x + 4, hr.y + 4, hr.x + hr.w - 4, hr.y + hr.h - 4, helpShot.At(hr.x + 2, hr.y + hr.h / 2)),
              50)
        << "the help page is not drawn";
    x_.Key("Return");
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Qorvane Help", 0.2).empty(); }, 10));
    x_.Key("Escape");
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "FFT Filter", 0.2).empty(); }, 10))
        << "Escape did not close the FFT filter";
    EXPECT_EQ(ReadFile(in), before);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
