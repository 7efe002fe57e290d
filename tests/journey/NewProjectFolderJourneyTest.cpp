// The new project dialog's folder chosen by X input: File > New Virtual Project
// (Shift+N); a text typed into its read-only File Path field changes nothing there; the
// Browse button opens the folder browser, "~/made/" typed into its path and Return ask
// whether to make the missing folder, Return (Yes) makes it in the home folder, the
// dialog's OK clicked makes the project and Ctrl+S saves it in that folder.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

TEST_F(Journey, TheNewProjectsReadOnlyPathFieldAndABrowsedHomeFolder) {
    std::filesystem::create_directories(dir_.File("home"));
    env_.push_back("HOME=" + dir_.File("home"));
    {
        std::FILE* f = std::fopen(ini_.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[Paths]\r\nNewVIPBaseDirectory=%s\\\r\n", WindowsPath(dir_.path).c_str());
        std::fclose(f);
    }
    auto app = Start({});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qorvane Audio", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("shift+n");
    const std::string dialog = journey::WaitForWindow(x_, "Setup for new Project", 15);
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // Typing into the path field leaves its text as it was on the screen.
    const auto [px, py] = DialogPoint(x_, dialog, 332, 238, 160, 28);
    const journey::Rect d = journey::WindowRect(x_, dialog);
    journey::Screen before, after;
    ASSERT_TRUE(x_.Grab(&before));
    x_.Click(px, py);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("End");
    x_.Type("zzz");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(x_.Grab(&after));
    // The caret may blink; the characters would change far more than a caret's column.
    EXPECT_LT(after.CountDifferences(before, d.x + 95, py - 8, d.x + 385, py + 8), 40)
        << "the read-only path field took typed text";
    // Browse: the folder browser with a path of its own to type into.
    const auto [bx, by] = DialogPoint(x_, dialog, 332, 238, 301, 28);
    x_.Click(bx, by);
    const std::string browser = journey::WaitForWindow(x_, "Browse for Folder", 15);
    ASSERT_FALSE(browser.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto [ex, ey] = DialogPoint(x_, browser, 220, 178, 80, 26);
    x_.Click(ex, ey);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("End");
    x_.Key("shift+Home");
    x_.Type("~/made/");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(std::filesystem::exists(dir_.File("home/made"))) << "made before the user agreed";
    x_.Key("Return");  // Yes: make it
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Browse for Folder", 0.1).empty(); }, 5))
        << "the folder browser stayed open";
    EXPECT_TRUE(std::filesystem::is_directory(dir_.File("home/made"))) << app->Log();
    // The dialog's OK (Return would press Browse, which has the focus).
    const auto [ox, oy] = DialogPoint(x_, dialog, 332, 238, 152, 225);
    x_.Click(ox, oy);
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Setup for new Project", 0.1).empty(); }, 5))
        << "the dialog stayed open";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_.Key("ctrl+s");
    std::string saved;
    for (int i = 0; i < 50 && saved.empty(); ++i) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir_.File("home/made"), ec))
            if (e.path().extension() == ".VIP") saved = e.path().string();
        if (saved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(saved.empty()) << "no project saved in the browsed folder\n" << app->Log();
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
