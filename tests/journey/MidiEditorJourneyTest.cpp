// The MIDI editor by X input: its raster list's popup menu, and a note drawn with the
// pencil while the right button comes and goes, checked on the screen and in the saved
// project.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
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
void MecWriteTwoNotes(const std::string& path) {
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

struct MecNote {
    int key;
    double start, length;
};

// The notes of the last MIDI project ("mprj" chunk with its "mevt" records) of a saved
// virtual project, by start.
std::vector<MecNote> MecLastMidiProjectNotes(const std::string& vip) {
    struct Event {
        int status, key, velocity;
        double quarters;
    };
    const std::string bytes = ReadFile(vip);
    const size_t p = bytes.rfind("mprj");
    if (p == std::string::npos) return {};
    std::vector<Event> events;
    for (size_t at = bytes.find("mevt", p); at != std::string::npos && at + 40 <= bytes.size(); at = bytes.find("mevt", at + 4)) {
        const unsigned char* r = reinterpret_cast<const unsigned char*>(bytes.data() + at + 8);
        double q;
        std::memcpy(&q, r + 24, 8);
        events.push_back({r[8], r[9], r[10], q});
    }
    std::vector<MecNote> notes;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& on = events[i];
        if ((on.status & 0xF0) != 0x90 || on.velocity == 0) continue;
        for (size_t j = i + 1; j < events.size(); ++j) {
            const Event& off = events[j];
            const bool isOff = (off.status & 0xF0) == 0x80 || ((off.status & 0xF0) == 0x90 && off.velocity == 0);
            if (isOff && off.key == on.key) {
                notes.push_back({on.key, on.quarters, off.quarters - on.quarters});
                break;
            }
        }
    }
    std::sort(notes.begin(), notes.end(), [](const MecNote& a, const MecNote& b) { return a.start < b.start; });
    return notes;
}

// Asks the window to close as a window manager does for its close box.
void MecCloseWindow(const journey::XServer& x, const std::string& window) {
    Display* d = XOpenDisplay(x.Display().c_str());
    if (!d) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = std::strtoul(window.c_str(), nullptr, 10);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
}

// The MIDI editor of a dropped MIDI file: a click on the raster list ("16") opens its
// menu, Down five times and Return choose " 8" (the grid lines redraw); the very next
// press, in the note grid with the Draw Pencil (Ctrl+2), draws a note, and the right
// button pressed and released meanwhile does not take the mouse from it: dragged
// right and released, the note's length is whole eighths (the length follows the
// raster) less 0.0002, longer than one. Closed and saved (Ctrl+S), the project holds it.
TEST_F(Journey, TheMidiEditorsRasterMenuAndADragWithTheRightButtonMeanwhileDrawAnEighthsNote) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 2 sine 330 gain -6");
    const std::string mid = dir_.File("two.mid");
    MecWriteTwoNotes(mid);
    const std::string stem = "journeymidiraster" + std::to_string(::getpid());
    const std::string list = dir_.File(stem + ".edl");
    WriteEditList(list, {dir_.File("m.wav")}, "Track 1 \"T1\"\r\n1 1 0 88200 0 88200 0.00\r\nTrack 2 \"T2\"\r\n");
    const std::string saved = std::string(QOR_BINARY_DIR) + "/Audio/" + stem + ".VIP";
    std::filesystem::remove(saved);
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
    // The editor's control starts below its menu bar (20 pixels); the raster list lies
    // at 66..114 x 8..28 of it.
    const int cx = er.x, cy = er.y + 20;
    journey::Screen before, after;
    ASSERT_TRUE(x_.Grab(&before));
    x_.Click(cx + 90, cy + 18);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 5; ++i) x_.Key("Down");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(x_.Grab(&after));
    // The list's text and the note grid's lines (half as many) are drawn anew.
    EXPECT_GT(before.CountDifferences(after, cx + 66, cy + 8, cx + 114, cy + 28), 10) << "the raster list did not change";
    // Above the notes, where nothing else is drawn: every other grid line goes.
    EXPECT_GT(before.CountDifferences(after, cx + 100, cy + 60, cx + 600, cy + 100), 50) << "the grid lines did not change";

    // The pencil: left down, the right button down and up, a drag of 250 pixels, left up.
    x_.Key("ctrl+2");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int px = er.x + er.w / 2 - 150, py = er.y + er.h / 2;
    x_.Xdo({"mousemove", "--sync", std::to_string(px), std::to_string(py)});
    x_.Xdo({"mousedown", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    x_.Xdo({"mousedown", "3"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    x_.Xdo({"mouseup", "3"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (int dx = 50; dx <= 250; dx += 50) {
        x_.Xdo({"mousemove", "--sync", std::to_string(px + dx), std::to_string(py)});
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    x_.Xdo({"mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));

    MecCloseWindow(x_, editor);
    for (int i = 0; i < 50 && !journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty()) << "the editor stayed open";
    x_.Key("ctrl+s");
    for (int i = 0; i < 50 && !std::filesystem::exists(saved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<MecNote> notes = MecLastMidiProjectNotes(saved);
    ASSERT_EQ(notes.size(), 3u) << app->Log();
    EXPECT_EQ(notes[0].key, 60);
    EXPECT_EQ(notes[2].key, 67);
    const MecNote& drawn = notes[1];
    const double eighths = (drawn.length + 0.0002) / 0.5;
    EXPECT_NEAR(eighths, std::round(eighths), 1e-6) << drawn.length;
    EXPECT_GE(std::round(eighths), 2.0) << "the drag did not reach the note: " << drawn.length;
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

}  // namespace
