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
    WriteMidiFile(path, track);
}

TEST_F(Journey, TheMidiEditorsValueFieldsStayInReachAfterAClickInTheGrid) {
    const std::string mid = dir_.File("one.mid");
    MefWriteOneNote(mid, 60, 0);
    MidiDropStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithDroppedMidi(step, mid, "mef"));
    ASSERT_NO_FATAL_FAILURE(OpenMidiEditor(step));
    auto& app = step.app;
    const journey::Rect er = step.er;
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
