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

// The editor open on a dropped MIDI file; the toolbar's Record starts a recording, the
// keys W and E are played in the editor, the editor's close box closes it while the
// run goes on, and the toolbar's Record ends the run: saved (Ctrl+S), the edited
// object holds the two played notes in place of its own.
TEST_F(Journey, TheMidiEditorClosedWhileRecordingKeepsTheNotesPlayedInIt) {
    env_.push_back("QOR_MIDI_LOOPBACK=1");
    const std::string mid = dir_.File("two.mid");
    WriteTwoNoteMidi(mid);
    MidiDropStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithDroppedMidi(step, mid, "journeymidicloserecord" + std::to_string(::getpid())));
    ASSERT_NO_FATAL_FAILURE(OpenMidiEditor(step));
    auto& app = step.app;
    const std::string& saved = step.saved;

    RecordTwoKeysInMidiEditor(step);
    // The close box while the run goes on.
    ASSERT_NO_FATAL_FAILURE(CloseMidiEditor(step));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ClickToolbarRecord(step.fr);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    x_.Key("ctrl+s");
    WaitForSaved(saved);
    ASSERT_NO_FATAL_FAILURE(ExpectTheTwoKeysRecorded(LastMidiProjectNotes(saved), *app));
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

}  // namespace
