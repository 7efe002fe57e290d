// Recording into the MIDI editor by X input: the program's MIDI output loops back to
// its MIDI input (one loopback port), so the notes played in the editor with the
// computer keyboard come back at the input the editor records from.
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

// The toolbar's Record button, as an offset from the frame's top left corner.
constexpr int kMerRecordX = 838, kMerRecordY = 37;

// The MIDI editor open on a dropped MIDI file (its keys 60 and 67); the toolbar's
// Record starts a recording, the keys W and E played in the editor (the computer
// keyboard's notes, two keys apart) go out at the track's MIDI output and come back
// at the input, the toolbar's Record ends it: the note grid is drawn anew and, closed
// and saved (Ctrl+S), the project's edited object holds the two played notes in
// place of its own ("Overdub" is off), one after the other from the record start.
TEST_F(Journey, TheToolbarsRecordWithTheMidiEditorOpenRecordsThePlayedNotesIntoItsObject) {
    env_.push_back("QOR_MIDI_LOOPBACK=1");
    const std::string mid = dir_.File("two.mid");
    WriteTwoNoteMidi(mid);
    MidiDropStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithDroppedMidi(step, mid, "journeymidirecord" + std::to_string(::getpid())));
    ASSERT_NO_FATAL_FAILURE(OpenMidiEditor(step));
    auto& app = step.app;
    const std::string& editor = step.editor;
    const std::string& saved = step.saved;
    const journey::Rect fr = step.fr, er = step.er;
    // The note grid: right of the keyboard, below the editor's menu bar, buttons and ruler.
    const int gx0 = er.x + 90, gy0 = er.y + 80, gx1 = er.x + 610, gy1 = er.y + 260;
    journey::Screen before, after;
    ASSERT_TRUE(x_.Grab(&before));

    x_.Click(fr.x + kMerRecordX, fr.y + kMerRecordY);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Back to the editor (an empty spot of the note grid), and two keys played.
    x_.Click(gx1 - 20, gy1 - 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const char* key : {"w", "e"}) {
        x_.Xdo({"keydown", key});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.Xdo({"keyup", key});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    x_.Click(fr.x + kMerRecordX, fr.y + kMerRecordY);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(x_.Grab(&after));
    EXPECT_GT(before.CountDifferences(after, gx0, gy0, gx1, gy1), 100) << "the note grid did not change";

    CloseByCloseBox(x_, editor);
    for (int i = 0; i < 50 && !journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty()) << "the editor stayed open";
    x_.Key("ctrl+s");
    WaitForSaved(saved);
    const std::vector<MidiNote> notes = LastMidiProjectNotes(saved);
    ASSERT_EQ(notes.size(), 2u) << app->Log();
    EXPECT_EQ(notes[1].key - notes[0].key, 2);
    EXPECT_GT(notes[0].start, 0.0);
    EXPECT_GT(notes[1].start, notes[0].start + notes[0].length);
    for (const MidiNote& n : notes) {
        // Held about 300 ms: more than a tenth, less than a whole second (two quarters).
        EXPECT_GT(n.length, 0.2) << n.key;
        EXPECT_LT(n.length, 2.0) << n.key;
    }
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

}  // namespace
