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
    WriteMidiFile(path, track);
}

// A dropped MIDI file's object opened in the editor; zoomed in (its zoom-in button three times)
// the second note lies far past the view. A click on an empty spot of the grid (the
// keys go to the grid then), then Right: the first note, in view, becomes current and
// the view stays; Right again: the second note, past the view, and the view moves to it
// (the grid lines and the ruler are drawn anew across the whole width); Left: the first
// note, now before the view, and the view goes back to it.
TEST_F(Journey, TheMidiEditorsViewFollowsTheNoteRightStepsTo) {
    const std::string mid = dir_.File("apart.mid");
    MevWriteTwoNotes(mid);
    MidiDropStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithDroppedMidi(step, mid, "mev"));
    ASSERT_NO_FATAL_FAILURE(OpenMidiEditor(step));
    auto& app = step.app;
    const journey::Rect er = step.er;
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
