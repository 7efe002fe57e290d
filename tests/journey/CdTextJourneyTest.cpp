// The CD-TEXT editor on the program's SDL window by X input: an edit list of three
// sox-made objects gets a CD track on each object start (CD/DVD > "Set Track Indices
// on Object Edges"), CD/DVD > "CD Text / MP3 ID Editor..." opens the editor, the album
// title typed into "Title:" and "Save..." write the .cdt file under a typed name, over
// an older file whose tracks it replaces whole; OK closes the editor.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// (<cmath> first: the fixture uses std::lround)
#include "journey/JourneyFixture.h"

namespace {

TEST_F(Journey, TheCdTextEditorSavesTheTypedAlbumTitleAsACdtFile) {
    Sox("-n -r 44100 -c 2 -b 16 " + dir_.File("cdtext.wav") + " synth 3 sine 440 gain -12");
    const int starts[] = {0, 240000, 500000};
    const std::string list = dir_.File("cdtext.edl");
    {
        std::FILE* f = std::fopen(list.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "TRUV EDL File Format Version 1.20\r\nSample Rate: 44100\r\nSource Table Entries:\r\n\"%s\"\r\n"
                        "Track 1 \"T1\"\r\n", WindowsPath(dir_.File("cdtext.wav")).c_str());
        for (int s : starts) std::fprintf(f, "1 1 %d %d 0 132300 0.00\r\n", s, s + 132300);
        std::fclose(f);
    }
    // An older file of the same name with a fifth track and another album.
    const std::string out = dir_.File("album.cdt");
    std::ofstream(out) << "[Track0]\r\nTrackTitle=Old album\r\n[Track5]\r\nTrackTitle=Stale\r\n";
    auto app = Start({list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto cdMenu = [&]() {
        x_.Key("alt");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int i = 0; i < 5; ++i) x_.Key("Right");
        x_.Key("Down");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    cdMenu();
    x_.Key("i");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // "CD Text / MP3 ID Editor..." stands four steps up from the menu's top.
    cdMenu();
    for (int i = 0; i < 4; ++i) x_.Key("Up");
    x_.Key("Return");
    const std::string editor = journey::WaitForWindow(x_, "CD Text / MP3 ID Editor", 15);
    ASSERT_FALSE(editor.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        // The typed title shows in the field (82,39 166x12 in dialog units).
        const auto [x0, y0] = DialogPoint(x_, editor, 330, 264, 82, 39);
        const auto [x1, y1] = DialogPoint(x_, editor, 330, 264, 248, 51);
        journey::Screen before, after;
        ASSERT_TRUE(x_.Grab(&before));
        const auto [tx, ty] = DialogPoint(x_, editor, 330, 264, 160, 45);  // "Title:"
        x_.Click(tx, ty);
        x_.Key("ctrl+a");
        x_.Type("Journey Album");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(x_.Grab(&after));
        EXPECT_GT(before.CountDifferences(after, x0, y0, x1, y1), 100) << "the typed title is not drawn";
    }
    {
        const auto [sx, sy] = DialogPoint(x_, editor, 330, 264, 292, 113);  // "Save..."
        x_.Click(sx, sy);
    }
    ASSERT_FALSE(journey::WaitForWindow(x_, "Project save as", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Type(WindowsPath(dir_.File("album")));
    x_.Key("Return");
    // The file exists already: "Overwrite" is the question's first choice.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    x_.Key("Return");
    std::string cdt;
    WaitUntil([&] {
        cdt = ReadFile(out);
        return cdt.find("Journey Album") != std::string::npos;
    }, 10);
    EXPECT_NE(cdt.find("[Track0]\r\nTrackTitle=Journey Album\r\n"), std::string::npos) << cdt << app->Log();
    for (const char* section : {"[Track1]", "[Track2]", "[Track3]"}) EXPECT_NE(cdt.find(section), std::string::npos) << cdt;
    EXPECT_EQ(cdt.find("Stale"), std::string::npos) << cdt;
    EXPECT_EQ(cdt.find("Old album"), std::string::npos) << cdt;
    {
        const auto [ox, oy] = DialogPoint(x_, editor, 330, 264, 292, 14);  // "OK"
        x_.Click(ox, oy);
    }
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "CD Text / MP3 ID Editor", 0.1).empty(); }, 5))
        << "the editor stayed open";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
