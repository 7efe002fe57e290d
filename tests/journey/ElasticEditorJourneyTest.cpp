// The elastic audio editor reached with X input: opened from the Object menu on a
// selected object, switched to direct mode with its "&Direct" button, and the
// standard pitch of the settings kept through "Change Standard Pitch" (Shift+R)
// into the saved project; checked on the screen and in the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include "journey/JourneyFixture.h"

namespace {

// The settings give 432 Hz as the standard pitch of new projects: the project the
// edit list makes takes it, a cancelled "Change Standard Pitch" leaves it, and
// Ctrl+S writes it.
TEST_F(Journey, ElasticEditorDirectModeAndShiftRKeepTheSettingsStandardPitch) {
    {
        std::FILE* f = std::fopen(ini_.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputs("[PitchAndFamily]\r\nStandardPitch=432.000000\r\n", f);
        std::fclose(f);
    }
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("p.wav") + " synth 1 sine 440 gain -6");
    // An edit list's project is saved beside the list.
    const std::string stem = "pitchjourney" + std::to_string(::getpid());
    const std::string vip = dir_.File(stem + ".VIP");
    std::filesystem::remove(vip);
    const std::string list = dir_.File(stem + ".edl");
    WriteEditList(list, {dir_.File("p.wav")}, "Track 1 \"T1\"\r\n1 1 0 44100 0 44100 0.00\r\n");
    auto app = Start({list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("ctrl+shift+a");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("alt+b");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Object > Realtime Effects (37th entry) > Rizadiz Idere (9th).
    for (int i = 0; i < 37; ++i) x_.Key("Down");
    x_.Key("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 8; ++i) x_.Key("Down");
    x_.Key("Return");
    const std::string editor = journey::WaitForWindow(x_, "Rizadiz Idere - Editor", 15);
    ASSERT_FALSE(editor.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const journey::Rect er = journey::WindowRect(x_, editor);
    ASSERT_GT(er.w, 300) << app->Log();
    auto grab = [&] {
        journey::Screen s;
        EXPECT_TRUE(x_.Grab(&s));
        return s;
    };
    auto differing = [&](const journey::Screen& a, const journey::Screen& b) {
        return a.CountDifferences(b, er.x, er.y, er.x + er.w, er.y + er.h);
    };
    const journey::Screen relative = grab();

    // "&Direct" sits in the editor's top bar, 146 x 36 pixels into its client area.
    // (The first click may only bring the editor to the front.)
    journey::Screen direct;
    for (int attempt = 0; attempt < 3; ++attempt) {
        x_.Click(er.x + 146, er.y + 36);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        direct = grab();
        if (differing(relative, direct) > 2000) break;
    }
    EXPECT_GT(differing(relative, direct), 2000) << "direct mode drew nothing new " << er.x << " " << er.y;

    // Shift+R opens "Change Standard Pitch"; Escape cancels it, which leaves the
    // project the standard pitch it came with.
    x_.Key("shift+r");
    EXPECT_FALSE(journey::WaitForWindow(x_, "Standard Pitch", 10).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Escape");
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Standard Pitch", 0.1).empty(); }, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Return");  // the editor's OK
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Rizadiz Idere - Editor", 0.1).empty(); }, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Ctrl+S writes the project; its information chunk ("PROI") holds the standard
    // pitch as a float 0x4c8 bytes into the chunk's data.
    x_.Key("ctrl+s");
    std::string saved;
    EXPECT_TRUE(WaitUntil(
        [&] {
            saved = std::filesystem::exists(vip) ? ReadFile(vip) : std::string();
            return saved.find("PROI") != std::string::npos;
        },
        10))
        << app->Log();
    const size_t chunk = saved.find("PROI");
    ASSERT_NE(chunk, std::string::npos);
    ASSERT_GE(saved.size(), chunk + 8 + 0x4c8 + 4);
    float pitch = 0;
    std::memcpy(&pitch, saved.data() + chunk + 8 + 0x4c8, 4);
    EXPECT_EQ(pitch, 432.0f);
    std::filesystem::remove(vip);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
