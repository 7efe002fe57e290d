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
    const std::string& saved = step.saved;
    const journey::Rect er = step.er;
    // The note grid: right of the keyboard, below the editor's menu bar, buttons and ruler.
    const int gx0 = er.x + 90, gy0 = er.y + 80, gx1 = er.x + 610, gy1 = er.y + 260;
    journey::Screen before, after;
    ASSERT_TRUE(x_.Grab(&before));

    RecordTwoKeysInMidiEditor(step);
    ClickToolbarRecord(step.fr);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(x_.Grab(&after));
    EXPECT_GT(before.CountDifferences(after, gx0, gy0, gx1, gy1), 100) << "the note grid did not change";

    ASSERT_NO_FATAL_FAILURE(CloseMidiEditor(step));
    x_.Key("ctrl+s");
    WaitForSaved(saved);
    const std::vector<MidiNote> notes = LastMidiProjectNotes(saved);
    ASSERT_NO_FATAL_FAILURE(ExpectTheTwoKeysRecorded(notes, *app));
    EXPECT_GT(notes[0].start, 0.0);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

}  // namespace
