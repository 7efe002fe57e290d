// SIGTERM with unsaved changes and a dialog open, as a logout or a service manager sends
// it: the dialog is cancelled and the program ends within seconds without asking, the
// user's project file keeps its bytes, the changes are in a recovery copy beside it,
// and the next start offers that copy.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

// The samples of a bounce of `project` by the program (none when it writes no file).
std::vector<float> BounceOf(const std::string& bin, const std::string& project, const std::string& out,
                            std::string* log) {
    std::filesystem::remove(out);
    journey::Run({bin, "--display=headless", "--bounce=" + out, project}, {}, log);
    if (!std::filesystem::exists(out)) return {};
    return Samples(out);
}

TEST_F(Journey, SigtermWithUnsavedChangesLeavesARecoveryCopyThatTheNextStartOffers) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    const std::string stem = "journeyrecovery" + std::to_string(::getpid());
    const std::string list = dir_.File(stem + ".edl");
    WriteEditList(list, {dir_.File("m.wav")}, "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    // The edit list's project is saved beside the list, its recovery copy beside it.
    const std::string saved = dir_.File(stem + ".VIP");
    const std::string copy = dir_.File(stem + ".recovery.VIP");
    std::filesystem::remove(saved);
    std::filesystem::remove(copy);
    // The list of copies the next start offers lies beside the settings file.
    const std::string recoveryList = ini_.substr(0, ini_.rfind('.')) + "_Recovery.ini";
    std::string userFile;
    {
        auto app = Start({list});
        const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
        ASSERT_FALSE(frame.empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const journey::Rect fr = journey::WindowRect(x_, frame);
        x_.Key("ctrl+s");
        ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(saved); }, 10)) << app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        userFile = ReadFile(saved);
        ASSERT_GT(userFile.size(), 100u);
        // The change: a click in the ruler halfway along the object (its lane spans x 165
        // to 781 of the frame) sets the cursor, T splits the object there and Del deletes
        // the right part, which the split selected.
        x_.Click(fr.x + (165 + 781) / 2, fr.y + 118);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        x_.Key("t");
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        x_.Key("Delete");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        // A dialog is open when the request comes: Tools > Track Bouncing.
        x_.Key("alt+o");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("t");
        ASSERT_FALSE(journey::WaitForWindow(x_, "Trackbouncing", 15).empty()) << app->Log();
        ASSERT_TRUE(app->Running()) << app->Log();
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(app->Pid(), SIGTERM), 0);
        EXPECT_EQ(app->Wait(5), 0) << "the program did not end within 5 s of SIGTERM\n" << app->Log();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
        app->Kill();
        EXPECT_NE(app->Log().find("the program was asked to end: cancelled"), std::string::npos) << app->Log();
        EXPECT_NE(app->Log().find("are in " + copy), std::string::npos) << app->Log();
    }
    // The user's file is as the save left it; the copy holds the change.
    EXPECT_EQ(ReadFile(saved), userFile) << "the user's project file changed";
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_NE(ReadFile(copy), userFile);
    // Nothing else of the project's name is left there beside its edit list (no temporary
    // file of a save).
    for (const auto& e : std::filesystem::directory_iterator(dir_.path)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(stem, 0) == 0)
            EXPECT_TRUE(name == stem + ".VIP" || name == stem + ".recovery.VIP" || name == stem + ".edl") << name;
    }
    // Both load: the saved project mixes its whole object, the copy its left half.
    std::string log;
    EXPECT_EQ(BounceOf(Bin(), saved, dir_.File("saved.wav"), &log).size(), 2u * 22050u) << log;
    const size_t frames = BounceOf(Bin(), copy, dir_.File("copy.wav"), &log).size() / 2;
    EXPECT_GT(frames, 22050u * 3 / 10) << log;
    EXPECT_LT(frames, 22050u * 7 / 10) << log;
    ASSERT_NE(ReadFile(recoveryList).find(stem + ".recovery.VIP"), std::string::npos) << ReadFile(recoveryList);
    // The next start offers the copy; Return takes its first answer, "Open the copy",
    // and the copy opens in a project window.
    {
        auto app = Start({});
        ASSERT_FALSE(journey::WaitForWindow(x_, "Qorvane Audio", 30).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        x_.Key("Return");
        EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(recoveryList); }, 10))
            << "the copy was not taken from the list\n" << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // The copy is the project open: Track Bouncing mixes the left half.
        const std::string opened = dir_.File("opened.wav");
        ASSERT_NO_FATAL_FAILURE(TrackBounce(opened, *app));
        const size_t openedFrames = Samples(opened).size() / 2;
        EXPECT_GT(openedFrames, 22050u * 3 / 10) << app->Log();
        EXPECT_LT(openedFrames, 22050u * 7 / 10) << app->Log();
        ASSERT_TRUE(app->Running()) << app->Log();
        app->Kill();
    }
    EXPECT_EQ(ReadFile(saved), userFile);
    EXPECT_TRUE(std::filesystem::exists(copy)) << "opening the copy keeps it";
    std::filesystem::remove(saved);
    std::filesystem::remove(copy);
}

}  // namespace

namespace {

// A wave project drawn into (opened in the Draw Waveform mouse mode, then strokes with
// the mouse) is changed and not saved when SIGTERM comes: the program ends within
// seconds, the sound file keeps the bytes it had before the request, a WAV copy beside
// it holds every sample as the project had it, and the next start offers that copy.
TEST_F(Journey, SigtermWithAChangedWaveProjectLeavesAWaveCopyThatTheNextStartOffers) {
    const std::string stem = "journeywave" + std::to_string(::getpid());
    const std::string wav = dir_.File(stem + ".wav"), copy = dir_.File(stem + ".recovery.wav");
    std::filesystem::remove(copy);
    Sox("-n -r 44100 -c 1 -b 16 " + wav + " synth 1 sine 330 gain -6");
    const std::vector<float> original = Samples(wav);
    ASSERT_EQ(original.size(), 44100u);
    const std::string recoveryList = ini_.substr(0, ini_.rfind('.')) + "_Recovery.ini";
    std::string userFile;
    {
        // The wave opens zoomed to 700 samples, the mouse in the Draw Waveform mode.
        auto app = Start({wav, "/ZOOM:20000,20700", "/DRAWWAVE"});
        const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
        ASSERT_FALSE(frame.empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const journey::Rect fr = journey::WindowRect(x_, frame);
        // Two strokes across the wave (a first press may zoom to a drawable scale).
        for (int stroke = 0; stroke < 2; ++stroke) {
            const int x0 = fr.x + 300, x1 = fr.x + 380, y0 = fr.y + 330;
            x_.Xdo({"mousemove", "--sync", std::to_string(x0), std::to_string(y0)});
            x_.Xdo({"mousedown", "1"});
            for (int k = 1; k <= 8; ++k) {
                x_.Xdo({"mousemove", "--sync", std::to_string(x0 + (x1 - x0) * k / 8), std::to_string(y0 + 10 * k)});
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
            x_.Xdo({"mouseup", "1"});
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
        }
        ASSERT_TRUE(app->Running()) << app->Log();
        userFile = ReadFile(wav);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(app->Pid(), SIGTERM), 0);
        EXPECT_EQ(app->Wait(5), 0) << "the program did not end within 5 s of SIGTERM\n" << app->Log();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
        app->Kill();
        EXPECT_NE(app->Log().find("the changes to " + wav + " are in " + copy), std::string::npos) << app->Log();
    }
    // The sound file is as it was when the request came; the copy holds the same
    // samples, which the drawing changed.
    EXPECT_TRUE(ReadFile(wav) == userFile) << "the sound file changed after the request";
    ASSERT_TRUE(std::filesystem::exists(copy));
    const std::vector<float> held = Samples(copy), drawn = Samples(wav);
    ASSERT_EQ(held.size(), original.size());
    size_t differ = 0, changed = 0;
    for (size_t i = 0; i < held.size(); ++i) differ += held[i] != drawn[i], changed += held[i] != original[i];
    EXPECT_EQ(differ, 0u) << "samples of the copy differ from the project's";
    EXPECT_GT(changed, 0u) << "the stroke drew nothing";
    for (const auto& e : std::filesystem::directory_iterator(dir_.path)) {
        const std::string name = e.path().filename().string();
        if (name.find(stem) != std::string::npos)
            EXPECT_TRUE(name == stem + ".wav" || name == stem + ".recovery.wav" || name.rfind(stem + ".H2", 0) == 0) << name;
    }
    ASSERT_NE(ReadFile(recoveryList).find(stem + ".recovery.wav"), std::string::npos) << ReadFile(recoveryList);
    // The next start offers the copy; Return opens it, and the list lets it go.
    const std::string copyPeaks = dir_.File(stem + ".recovery.H2");
    std::filesystem::remove(copyPeaks);
    {
        auto app = Start({});
        ASSERT_FALSE(journey::WaitForWindow(x_, "Qorvane Audio", 30).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        x_.Key("Return");
        EXPECT_TRUE(WaitUntil([&] { return !std::filesystem::exists(recoveryList); }, 10))
            << "the copy was not taken from the list\n" << app->Log();
        // The copy opened as a wave project: its peak file is written beside it.
        EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(dir_.File(stem + ".recovery.H2")); }, 10))
            << "the copy did not open\n" << app->Log();
        ASSERT_TRUE(app->Running()) << app->Log();
        app->Kill();
    }
    EXPECT_TRUE(std::filesystem::exists(copy)) << "opening the copy keeps it";
    std::filesystem::remove(copy);
}

}  // namespace
