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

// The toolbar's Record button, as an offset from the frame's top left corner.
constexpr int kMcrRecordX = 838, kMcrRecordY = 37;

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
    const std::string& editor = step.editor;
    const std::string& saved = step.saved;
    const journey::Rect fr = step.fr, er = step.er;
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
    CloseByCloseBox(x_, editor);
    for (int i = 0; i < 50 && !journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty()) << "the editor stayed open";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Click(fr.x + kMcrRecordX, fr.y + kMcrRecordY);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    x_.Key("ctrl+s");
    WaitForSaved(saved);
    const std::vector<MidiNote> notes = LastMidiProjectNotes(saved);
    ASSERT_EQ(notes.size(), 2u) << app->Log();
    EXPECT_EQ(notes[1].key - notes[0].key, 2);
    EXPECT_GT(notes[1].start, notes[0].start + notes[0].length);
    for (const MidiNote& n : notes) {
        EXPECT_GT(n.length, 0.2) << n.key;
        EXPECT_LT(n.length, 2.0) << n.key;
    }
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

}  // namespace
