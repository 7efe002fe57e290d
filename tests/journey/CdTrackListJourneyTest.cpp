// The CD track list on the program's SDL window by X input: a BIN/CUE image of a
// sox-made track stands for the drive, File > "Load Audio CD Track(s)..." opens the
// "CD Track List", the pointer resting on the title cut short in its "Name" column shows
// the whole title in a tip below it, and "Eject" leaves the drive without
// a disc, which empties the list.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

// (<cmath> first: the fixture uses std::lround)
#include "journey/JourneyFixture.h"

namespace {

TEST_F(Journey, TheCdTrackListShowsACutTitleWholeAndEjectEmptiesIt) {
    const std::string raw = dir_.File("cdlist.bin");
    Sox("-n -r 44100 -c 2 -b 16 -e signed -t raw " + raw + " synth 0.5 sine 440 gain -12");
    const std::string cue = dir_.File("cdlist.cue");
    std::ofstream(cue) << "TITLE \"Disc\"\nFILE \"cdlist.bin\" BINARY\n  TRACK 01 AUDIO\n"
                          "    TITLE \"A first track whose title is far too long for its column\"\n"
                          "    INDEX 01 00:00:00\n";
    env_.push_back("QOR_CDDRIVE=" + cue);
    auto app = Start({});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("alt+f");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("c");
    const std::string dlg = journey::WaitForWindow(x_, "CD Track List", 15);
    ASSERT_FALSE(dlg.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The list (7,7 334x130 in dialog units); its columns are 32, 60, 60 and 100 pixels
    // wide before "Name" (100) and "Artist" (100); the first row lies under the header.
    const auto listAt = DialogPoint(x_, dlg, 480, 318, 7, 7);
    const int lx = listAt.first, ly = listAt.second;
    const int nameX = lx + 32 + 60 + 60 + 100, artistX = nameX + 100, rowY = ly + 30;
    journey::Screen before, hovered, ejected;
    x_.Xdo({"mousemove", "--sync", std::to_string(lx + 100), std::to_string(ly + 120)});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_TRUE(x_.Grab(&before));
    const uint32_t blank = before.At(lx + 300, ly + 150);  // the list below its rows
    EXPECT_GT(before.CountNot(lx + 4, rowY - 6, nameX, rowY + 6, blank), 20) << "the track's row is shown";
    // Resting on the cut title: its tip, just below the cell, reaches on under "Artist".
    x_.Xdo({"mousemove", "--sync", std::to_string(nameX + 40), std::to_string(rowY)});
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(x_.Grab(&hovered)) << app->Log();
    EXPECT_GT(hovered.CountDifferences(before, artistX + 10, rowY + 6, artistX + 95, rowY + 30), 30)
        << "the whole title shows below its cell";
    // "Eject" (197,232 36x16): the drive has no disc at the next status look.
    const auto [ex, ey] = DialogPoint(x_, dlg, 480, 318, 215, 240);
    // The pointer goes over the button first, as a hand does: the title's tip goes
    // away when the pointer leaves the list, before the press.
    x_.Xdo({"mousemove", "--sync", std::to_string(ex), std::to_string(ey)});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Click(ex, ey);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return x_.Grab(&ejected) && ejected.CountNot(lx + 4, rowY - 6, nameX, rowY + 6, blank) == 0;
        },
        5))
        << "the list is empty after Eject";
    x_.Key("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(journey::WaitForWindow(x_, "CD Track List", 1).empty()) << "the track list closed";
}

}  // namespace
