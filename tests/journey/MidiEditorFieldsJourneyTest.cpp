// The MIDI editor by X input: after a click in the note grid the value fields are still
// there to take the mouse and the keys (the data field moves the current note); checked
// on the screen.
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

// One note of a quarter at 120 BPM, 96 ticks a quarter, `delay` ticks after the start.
void MefWriteOneNote(const std::string& path, unsigned char key, unsigned char delay) {
    const std::vector<unsigned char> track = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                  // tempo 500000 us a quarter
        delay, 0x90, key, 100, 0x60, 0x80, key, 0, 0x00, 0xFF, 0x2F, 0x00};
    std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                                        static_cast<unsigned char>(track.size())};
    bytes.insert(bytes.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(Journey, TheMidiEditorsValueFieldsStayInReachAfterAClickInTheGrid) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 2 sine 330 gain -6");
    const std::string mid = dir_.File("one.mid");
    MefWriteOneNote(mid, 60, 0);
    const std::string list = dir_.File("mef.edl");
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
    const int x0 = cx + 85, x1 = cx + 610, y0 = cy + 60, y1 = cy + 240;  // the note area
    // The selection tool; a click above the notes, then Right: the note is current.
    x_.Key("ctrl+1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Click(cx + 300, cy + 80);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    journey::Screen current, moved;
    ASSERT_TRUE(x_.Grab(&current));
    // The data 1 field (454..486 of the control, 20 pixels above its bottom) takes the
    // click and the key number typed there.
    x_.Click(cx + 470, er.y + er.h - 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("End");
    for (int i = 0; i < 3; ++i) x_.Key("BackSpace");
    x_.Type("72");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(x_.Grab(&moved));
    EXPECT_GT(current.CountDifferences(moved, x0, y0, x1, y1), 50) << "the field did not move the note";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
