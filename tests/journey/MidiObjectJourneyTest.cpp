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
    WriteMidiFile(path, track);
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
    const std::string mid = dir_.File("held.mid");
    MojWriteMidiFile(mid);
    MidiDropStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithDroppedMidi(step, mid, "journeytrim" + std::to_string(::getpid())));
    auto& app = step.app;
    const std::string& saved = step.saved;
    const journey::Rect fr = step.fr;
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
    WaitForSaved(saved);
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
    WaitForSaved(saved);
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
