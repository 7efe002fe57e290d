// The time stretch patcher reached with X input: Tools > "Timestretch / Pitchshift
// Patcher..." on an opened wave file, "Standard" chosen, "Play / Stop" playing the
// file and Cancel stopping that playback and closing the window; checked on the
// screen, in the played file and in the sound file, which stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "journey/JourneyFixture.h"

namespace {

TEST_F(Journey, PatcherPlayPlaysTheFileAndCancelStopsItAndWritesNothing) {
    audio_ = "file-rt:";
    const std::string in = dir_.File("patchme.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 20 sine 440 vol 0.3");
    const std::string before = ReadFile(in);
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The bar: File, Edit, Object, View, Range, CD/DVD, Offline Effects, Tools; in
    // Tools the patcher is the tenth entry.
    x_.Key("alt");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 7; ++i) x_.Key("Right");
    x_.Key("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 10; ++i) x_.Key("Down");
    x_.Key("Return");
    const std::string patcher = journey::WaitForWindow(x_, "Timestretch / Pitchshift Patcher", 15);
    ASSERT_FALSE(patcher.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const auto [sx, sy] = DialogPoint(x_, patcher, 432, 318, 20, 231);  // "Standard"
    x_.Click(sx, sy);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto [px, py] = DialogPoint(x_, patcher, 432, 318, 43, 304);  // "Play / S&top"
    x_.Click(px, py);
    const std::string out = dir_.File("out.wav");
    const auto size = [&] { return std::filesystem::exists(out) ? std::filesystem::file_size(out) : 0; };
    // The prelisten plays in real time: the played file grows.
    const auto started = size();
    EXPECT_TRUE(WaitUntil([&] { return size() > started + 4 * 44100; }, 8)) << app->Log();
    const auto cancelAt = DialogPoint(x_, patcher, 432, 318, 318, 304);  // "C&ancel"
    const int cx = cancelAt.first, cy = cancelAt.second;
    EXPECT_TRUE(WaitUntil(
        [&] {
            if (journey::WaitForWindow(x_, "Timestretch / Pitchshift Patcher", 0.1).empty()) return true;
            x_.Click(cx, cy);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return false;
        },
        8))
        << app->Log();
    // Stopped: the played file grows no more, though the sound has many seconds left.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto stopped = size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LT(size(), stopped + 44100) << "the prelisten went on after Cancel";
    EXPECT_EQ(ReadFile(in), before);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
