// The new project dialog's folder chosen by X input: File > New Virtual Project
// (Shift+N); a path typed into its File Path field (after the name) is the project's
// folder, and with "Create New Project Subdirectory" ticked OK makes that
// subdirectory at once, where Ctrl+S saves the project. Then the Browse button: the
// folder browser, "~/made/" typed into its path and Return ask whether to make the
// missing folder, Return (Yes) makes it in the home folder, and the project OK makes
// goes into that folder itself: a browsed folder takes no subdirectory until the name
// is edited again.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

TEST_F(Journey, TheNewProjectsTypedPathAndABrowsedHomeFolderTakeTheProjectsSubdirectory) {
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
    std::string dialog = journey::WaitForWindow(x_, "Setup for new Project", 15);
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The name, then a folder typed into the path field (Tab leaves it).
    const auto [nx, ny] = DialogPoint(x_, dialog, 332, 238, 193, 12);
    x_.Click(nx, ny);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("End");
    x_.Key("shift+Home");
    x_.Type("Alpha");
    const auto [px, py] = DialogPoint(x_, dialog, 332, 238, 160, 28);
    x_.Click(px, py);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("End");
    x_.Key("shift+Home");
    x_.Type(dir_.File("typed"));
    x_.Key("Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto [ox, oy] = DialogPoint(x_, dialog, 332, 238, 152, 225);  // OK
    x_.Click(ox, oy);
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Setup for new Project", 0.1).empty(); }, 5))
        << "the dialog stayed open";
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::is_directory(dir_.File("typed/Alpha")); }, 5))
        << "no project subdirectory in the typed folder\n" << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_.Key("ctrl+s");
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir_.File("typed/Alpha/Alpha.VIP")); }, 5))
        << "the project was not saved in its typed folder\n" << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    x_.Key("shift+n");
    dialog = journey::WaitForWindow(x_, "Setup for new Project", 15);
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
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
    x_.Click(ox, oy);
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Setup for new Project", 0.1).empty(); }, 5))
        << "the dialog stayed open";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_.Key("ctrl+s");
    // The project goes into the browsed folder itself, and no subdirectory is made there.
    std::string saved, nested;
    for (int i = 0; i < 50 && saved.empty(); ++i) {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.File("home/made"), ec)) {
            if (e.is_directory()) nested = e.path().string();
            else if (e.path().extension() == ".VIP" && e.path().parent_path() == dir_.File("home/made"))
                saved = e.path().string();
        }
        if (saved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(saved.empty()) << "no project saved in the browsed folder\n" << app->Log();
    EXPECT_TRUE(nested.empty()) << "a subdirectory was made in the browsed folder: " << nested;
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
