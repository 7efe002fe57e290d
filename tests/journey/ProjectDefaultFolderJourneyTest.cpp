// Where a project goes that the user saves (Ctrl+S) without naming a folder: the
// project of an edit list beside the list, a new project (File > New Virtual Project,
// OK at once) in its subdirectory of $XDG_MUSIC_DIR; never into the program's folder.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

TEST_F(Journey, AProjectSavedWithoutAFolderGoesBesideItsListOrIntoTheUsersMusicFolder) {
    const std::string stem = "placed" + std::to_string(::getpid());
    const std::string lists = dir_.File("lists"), music = dir_.File("music");
    std::filesystem::create_directories(lists);
    std::filesystem::create_directories(music);
    env_.push_back("XDG_MUSIC_DIR=" + music);
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("tone.wav") + " synth 0.5 sine 440 gain -6");
    const std::string list = lists + "/" + stem + ".edl";
    WriteEditList(list, {dir_.File("tone.wav")}, "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    const std::string besideProgram = dir_.Program("Audio/" + stem + ".VIP");
    std::filesystem::remove(besideProgram);
    std::unique_ptr<journey::Program> app;
    std::string frame;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForFrame(app, frame, {list}));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 600), std::to_string(fr.y + 300)});
    x_.Key("ctrl+s");
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(lists + "/" + stem + ".VIP"); }, 5))
        << "the edit list's project was not saved beside the list\n" << app->Log();
    EXPECT_FALSE(std::filesystem::exists(besideProgram));

    // A new project, its dialog confirmed as it opens.
    x_.Key("shift+n");
    const std::string dialog = journey::WaitForWindow(x_, "Setup for new Project", 15);
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto [ox, oy] = DialogPoint(x_, dialog, 332, 238, 152, 225);  // OK
    x_.Click(ox, oy);
    ASSERT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Setup for new Project", 0.1).empty(); }, 5));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_.Key("ctrl+s");
    std::string saved;
    EXPECT_TRUE(WaitUntil([&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(music, ec))
            if (e.path().extension() == ".VIP" && e.path().parent_path() != music) saved = e.path().string();
        return !saved.empty();
    }, 5)) << "the new project was not saved in its subdirectory of the music folder\n" << app->Log();
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
