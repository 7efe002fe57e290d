// The MIDI editor closed by its close box while it records, by X input: the notes
// played in it so far (the program's MIDI output loops back to its input) stay in the
// edited object when the toolbar's Record ends the run afterwards.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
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

void McrWriteTwoNotes(const std::string& path) {
    const std::vector<unsigned char> track = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 500000 us a quarter
        0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0,    // key 60, quarter 0..1
        0x60, 0x90, 67, 90,  0x60, 0x80, 67, 0,    // key 67, quarter 2..3
        0x00, 0xFF, 0x2F, 0x00};
    std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                                        static_cast<unsigned char>(track.size())};
    bytes.insert(bytes.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The notes of the last MIDI project ("mprj" chunk with its "mevt" records) of a saved
// virtual project, by start: key, start and length in quarters.
struct McrNote {
    int key;
    double start, length;
};
std::vector<McrNote> McrLastMidiProjectNotes(const std::string& vip) {
    struct Event {
        int status, key, velocity;
        double quarters;
    };
    const std::string bytes = ReadFile(vip);
    const size_t p = bytes.rfind("mprj");
    if (p == std::string::npos) return {};
    std::vector<Event> events;
    for (size_t at = bytes.find("mevt", p); at != std::string::npos && at + 40 <= bytes.size();
         at = bytes.find("mevt", at + 4)) {
        const unsigned char* r = reinterpret_cast<const unsigned char*>(bytes.data() + at + 8);
        double q;
        std::memcpy(&q, r + 24, 8);
        events.push_back({r[8], r[9], r[10], q});
    }
    std::vector<McrNote> notes;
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
    std::sort(notes.begin(), notes.end(), [](const McrNote& a, const McrNote& b) { return a.start < b.start; });
    return notes;
}

// Asks the window to close as a window manager does for its close box.
void McrCloseWindow(const journey::XServer& x, const std::string& window) {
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

// The toolbar's Record button, as an offset from the frame's top left corner.
constexpr int kMcrRecordX = 838, kMcrRecordY = 37;

// The editor open on a dropped MIDI file; the toolbar's Record starts a recording, the
// keys W and E are played in the editor, the editor's close box closes it while the
// run goes on, and the toolbar's Record ends the run: saved (Ctrl+S), the edited
// object holds the two played notes in place of its own.
TEST_F(Journey, TheMidiEditorClosedWhileRecordingKeepsTheNotesPlayedInIt) {
    env_.push_back("QOR_MIDI_LOOPBACK=1");
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 2 sine 330 gain -6");
    const std::string mid = dir_.File("two.mid");
    McrWriteTwoNotes(mid);
    const std::string stem = "journeymidicloserecord" + std::to_string(::getpid());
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
    const int gx1 = er.x + 610, gy1 = er.y + 260;

    x_.Click(fr.x + kMcrRecordX, fr.y + kMcrRecordY);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Click(gx1 - 20, gy1 - 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const char* key : {"w", "e"}) {
        x_.Xdo({"keydown", key});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.Xdo({"keyup", key});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The close box while the run goes on.
    McrCloseWindow(x_, editor);
    for (int i = 0; i < 50 && !journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty()) << "the editor stayed open";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Click(fr.x + kMcrRecordX, fr.y + kMcrRecordY);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    x_.Key("ctrl+s");
    for (int i = 0; i < 50 && !std::filesystem::exists(saved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<McrNote> notes = McrLastMidiProjectNotes(saved);
    ASSERT_EQ(notes.size(), 2u) << app->Log();
    EXPECT_EQ(notes[1].key - notes[0].key, 2);
    EXPECT_GT(notes[1].start, notes[0].start + notes[0].length);
    for (const McrNote& n : notes) {
        EXPECT_GT(n.length, 0.2) << n.key;
        EXPECT_LT(n.length, 2.0) << n.key;
    }
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

}  // namespace
