// The MIDI editor by X input: Right in the note grid steps from note to note, and a note
// beyond the zoomed-in view brings the view to it; checked on the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "journey/JourneySupport.h"
#include "journey/XdndSource.h"

#include "journey/JourneyFixture.h"

namespace {

// Two notes (keys 60 and 67, a quarter each on quarters 0 and 12) at 120 BPM, 96 ticks a
// quarter.
void MevWriteTwoNotes(const std::string& path) {
    const std::vector<unsigned char> track = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // tempo 500000 us a quarter
        0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0,          // key 60, quarter 0..1
        0x88, 0x20, 0x90, 67, 90, 0x60, 0x80, 67, 0,     // key 67, quarter 12..13 (1056 ticks later)
        0x00, 0xFF, 0x2F, 0x00};
    std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                                        static_cast<unsigned char>(track.size())};
    bytes.insert(bytes.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A dropped MIDI file's object opened in the editor; zoomed in (its zoom-in button three times)
// the second note lies far past the view. A click on an empty spot of the grid (the
// keys go to the grid then), then Right: the first note, in view, becomes current and
// the view stays; Right again: the second note, past the view, and the view moves to it
// (the grid lines and the ruler are drawn anew across the whole width); Left: the first
// note, now before the view, and the view goes back to it.
TEST_F(Journey, TheMidiEditorsViewFollowsTheNoteRightStepsTo) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 2 sine 330 gain -6");
    const std::string mid = dir_.File("apart.mid");
    MevWriteTwoNotes(mid);
    const std::string list = dir_.File("mev.edl");
    WriteEditList(list, {dir_.File("m.wav")}, "Track 1 \"T1\"\r\n1 1 0 88200 0 88200 0.00\r\nTrack 2 \"T2\"\r\n");
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    const int dropX = fr.x + 300, dropY = fr.y + 477;  // the empty second track
    x_.Xdo({"mousemove", "--sync", std::to_string(dropX), std::to_string(dropY)});
    {
        journey::XdndSource files(x_.Display());
        ASSERT_EQ(files.Drop(std::stoul(frame), dropX, dropY, {mid}), "") << app->Log();
    }
    ASSERT_FALSE(journey::WaitForWindow(x_, "Import MIDI File", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("Return");
    for (int i = 0; i < 50 && !journey::WaitForWindow(x_, "Import MIDI File", 0.1).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x_.Xdo({"mousemove", "--sync", std::to_string(dropX + 60), std::to_string(dropY + 120)});
    x_.Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
    const std::string editor = journey::WaitForWindow(x_, "MIDI Editor", 15);
    ASSERT_FALSE(editor.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const journey::Rect er = journey::WindowRect(x_, editor);
    const int cx = er.x, cy = er.y + 20;  // the control, below the menu bar
    // The selection tool; a click above the notes, where nothing is drawn.
    x_.Key("ctrl+1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The zoom-in button beside the view presets (at 574, 259 of the control).
    x_.Click(cx + 574, cy + 259);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    x_.Xdo({"click", "--repeat", "2", "--delay", "250", "1"});
    x_.Click(cx + 300, cy + 80);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    journey::Screen zoomed, first, second, back;
    ASSERT_TRUE(x_.Grab(&zoomed));
    x_.Key("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(x_.Grab(&first));
    x_.Key("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(x_.Grab(&second));
    x_.Key("Left");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(x_.Grab(&back));
    // The rows above the notes hold only grid lines (and the ruler above them): the
    // step to the note in view leaves them; the step to the note past the view moves
    // them, and so does the step back.
    const int x0 = cx + 100, x1 = er.x + er.w - 40, y0 = cy + 45, y1 = cy + 100;
    EXPECT_LT(zoomed.CountDifferences(first, x0, y0, x1, y1), 20) << "the step to the note in view moved the view";
    EXPECT_GT(first.CountDifferences(second, x0, y0, x1, y1), 50) << "the view did not follow the note";
    EXPECT_GT(second.CountDifferences(back, x0, y0, x1, y1), 50) << "the view did not come back";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
