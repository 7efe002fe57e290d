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

// The MIDI editor of a dropped MIDI file: a click on the raster list ("16") opens its
// menu, Down five times and Return choose " 8" (the grid lines redraw); the very next
// press, in the note grid with the Draw Pencil (Ctrl+2), draws a note, and the right
// button pressed and released meanwhile does not take the mouse from it: dragged
// right and released, the note's length is whole eighths (the length follows the
// raster) less 0.0002, longer than one. Closed and saved (Ctrl+S), the project holds it.
TEST_F(Journey, TheMidiEditorsRasterMenuAndADragWithTheRightButtonMeanwhileDrawAnEighthsNote) {
    const std::string mid = dir_.File("two.mid");
    WriteTwoNoteMidi(mid);
    MidiDropStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithDroppedMidi(step, mid, "journeymidiraster" + std::to_string(::getpid())));
    ASSERT_NO_FATAL_FAILURE(OpenMidiEditor(step));
    auto& app = step.app;
    const std::string& editor = step.editor;
    const std::string& saved = step.saved;
    const journey::Rect er = step.er;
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

    CloseByCloseBox(x_, editor);
    for (int i = 0; i < 50 && !journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty()) << "the editor stayed open";
    x_.Key("ctrl+s");
    WaitForSaved(saved);
    const std::vector<MidiNote> notes = LastMidiProjectNotes(saved);
    ASSERT_EQ(notes.size(), 3u) << app->Log();
    EXPECT_EQ(notes[0].key, 60);
    EXPECT_EQ(notes[2].key, 67);
    const MidiNote& drawn = notes[1];
    const double eighths = (drawn.length + 0.0002) / 0.5;
    EXPECT_NEAR(eighths, std::round(eighths), 1e-6) << drawn.length;
    EXPECT_GE(std::round(eighths), 2.0) << "the drag did not reach the note: " << drawn.length;
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

}  // namespace
