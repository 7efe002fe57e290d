// The MIDI editor made narrow with its event list shown, by X input: the raster list
// keeps its place and opens its menu, and the zoom menu below the note area (with the
// zoom buttons) sets a quarter as the view, checked on the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "journey/JourneySupport.h"
#include "journey/XdndSource.h"

#include "journey/JourneyFixture.h"

namespace {

// Two notes (keys 60 and 67, a quarter each on quarters 0 and 2) at 120 BPM, 96 ticks a
// quarter.
void MenWriteTwoNotes(const std::string& path) {
    const std::vector<unsigned char> track = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 500000 us a quarter
        0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0,    // key 60, quarter 0..1
        0x60, 0x90, 67, 90,  0x60, 0x80, 67, 0,    // key 67, quarter 2..3
        0x00, 0xFF, 0x2F, 0x00};
    std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                                        static_cast<unsigned char>(track.size())};
    bytes.insert(bytes.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The editor of a dropped MIDI file with its event list on (Alt+L) and its velocity
// lane off (Alt+V), at most 699 pixels wide: the raster list still stands at 66..114 x 8..28 and a click there
// opens its menu (Down five times and Return change its text); the zoom menu lies on
// the zoom buttons' row (652..696 moved with the width), the controller lane's design
// height (80) below its design place; its "1 Quarter" redraws the note area.
TEST_F(Journey, TheNarrowMidiEditorKeepsItsRasterListAndItsZoomMenuBesideTheZoomButtons) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 2 sine 330 gain -6");
    const std::string mid = dir_.File("two.mid");
    MenWriteTwoNotes(mid);
    const std::string list = dir_.File("narrow.edl");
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
    x_.Key("alt+l");  // "Show Eventlist"
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("alt+v");  // "Show Velocity Editor" off: the zoom row moves down by the lane's design height
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const journey::Rect wide = journey::WindowRect(x_, editor);
    x_.Xdo({"windowsize", "--sync", editor, "660", std::to_string(wide.h)});
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    const journey::Rect er = journey::WindowRect(x_, editor);
    ASSERT_LE(er.w, 699);
    // The editor's control starts below its menu bar (20 pixels).
    const int cx = er.x, cy = er.y + 20, dx = er.w - 900, dy = (er.h - 20) - 560;
    journey::Screen before, listed, zoomed;
    ASSERT_TRUE(x_.Grab(&before));
    x_.Click(cx + 90, cy + 18);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 5; ++i) x_.Key("Down");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(x_.Grab(&listed));
    EXPECT_GT(before.CountDifferences(listed, cx + 66, cy + 8, cx + 114, cy + 28), 10) << "the raster list did not change";
    // The zoom menu's first entry, "1 Quarter": the first note (a quarter) then spans the
    // note area.
    const int zoomY = cy + 410 + 80 + dy + 9;
    x_.Click(cx + 652 + dx + 22, zoomY);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("Down");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(x_.Grab(&zoomed));
    // The note area (right of the keyboard lane) shows the new view.
    EXPECT_GT(listed.CountDifferences(zoomed, cx + 350, cy + 70, cx + er.w - 30, cy + 300), 200)
        << "the zoom menu did not change the view";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

}  // namespace
