// MIDI objects driven by X input: a MIDI file dropped on the arrangement becomes an
// object whose fade-in is dragged with the mouse; Object > Trim MIDI Objects (reached
// with the keyboard) makes a new object in its place, which keeps the fades, and
// Ctrl+S writes the project before and after.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstring>

#include "journey/JourneySupport.h"
#include "journey/XdndSource.h"
#include "journey/JourneyFixture.h"

namespace {

// A standard MIDI file of format 0 at 96 ticks a quarter and 120 BPM: key 60 for the
// first two seconds.
void MojWriteMidiFile(const std::string& path) {
    const std::vector<unsigned char> track = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 500000 us a quarter
        0x00, 0x90, 60, 100, 0x83, 0x00, 0x80, 60, 0,  // key 60, quarters 0..4
        0x00, 0xFF, 0x2F, 0x00};
    std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                                        static_cast<unsigned char>(track.size())};
    bytes.insert(bytes.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The objects of that name in a saved virtual project: their "objc" records.
struct MojObject {
    long long start, end;
    int fadeIn, fadeOut, midiId;
};
std::vector<MojObject> MojSavedObjects(const std::string& vip, const std::string& name) {
    const std::string bytes = ReadFile(vip);
    std::vector<MojObject> out;
    for (size_t at = bytes.find("objc"); at != std::string::npos && at + 8 + 412 <= bytes.size();
         at = bytes.find("objc", at + 4)) {
        const char* r = bytes.data() + at + 8;
        if (std::string(r + 120, strnlen(r + 120, 31)) != name) continue;
        MojObject o{};
        std::memcpy(&o.start, r + 16, 8);
        std::memcpy(&o.end, r + 24, 8);
        std::memcpy(&o.fadeIn, r + 72, 4);
        std::memcpy(&o.fadeOut, r + 80, 4);
        std::memcpy(&o.midiId, r + 408, 4);
        out.push_back(o);
    }
    return out;
}


TEST_F(Journey, ATrimmedMidiObjectKeepsTheFadeDraggedOntoIt) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 2 sine 330 gain -6");
    const std::string mid = dir_.File("held.mid");
    MojWriteMidiFile(mid);
    const std::string stem = "journeytrim" + std::to_string(::getpid());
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
    // The object starts where the file was dropped; a click on its lower half selects
    // it, and its fade-in handle then sits on its volume line (y 448 of the frame),
    // dragged 60 pixels right, at 616 pixels for 2 s.
    const int left = fr.x + 301, volumeY = fr.y + 448, fadePixels = 60;
    const double framesPerPixel = 88200.0 / 616;
    x_.Click(left + 200, fr.y + 597);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x_.Xdo({"mousemove", "--sync", std::to_string(left + 3), std::to_string(volumeY)});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Xdo({"mousedown", "1"});
    for (int step = 1; step <= 4; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        x_.Xdo({"mousemove", "--sync", std::to_string(left + 3 + fadePixels * step / 4), std::to_string(volumeY)});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Xdo({"mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x_.Key("ctrl+s");
    for (int i = 0; i < 50 && !std::filesystem::exists(saved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<MojObject> before = MojSavedObjects(saved, "held");
    ASSERT_EQ(before.size(), 1u) << app->Log();
    EXPECT_NEAR(before[0].fadeIn, fadePixels * framesPerPixel, 3 * framesPerPixel) << "the fade was not dragged";
    // Object > Trim MIDI Objects, the 41st entry of the menu.
    x_.Key("alt+b");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 41; ++i) x_.Key("Down");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::filesystem::remove(saved);
    x_.Key("ctrl+s");
    for (int i = 0; i < 50 && !std::filesystem::exists(saved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<MojObject> after = MojSavedObjects(saved, "held");
    ASSERT_EQ(after.size(), 1u) << app->Log();
    // A new object in the old one's place, playing a MIDI project of its own, with the fade.
    EXPECT_NE(after[0].midiId, before[0].midiId) << "the object was not trimmed";
    EXPECT_EQ(after[0].start, before[0].start);
    EXPECT_EQ(after[0].end, before[0].end);
    EXPECT_EQ(after[0].fadeIn, before[0].fadeIn);
    EXPECT_EQ(after[0].fadeOut, before[0].fadeOut);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

}  // namespace
