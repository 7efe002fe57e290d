// Standard MIDI files as MIDI projects: every track merged by time into one event
// array (source track kept per event, ticks turned into seconds through the file's
// tempo list), and a MIDI project written back as a format 0 file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Reads `path` into a MIDI project. With `parent` (a virtual project) the project
// is its sub-project and takes its rate, tempo and PPQ; with `refill` that project's
// events and SysEx list are replaced; else a new project is made through the
// application's creation. Null on failure with the reason (naming the file) in
// *problem when given.
ProjektInfo* ReadMidiFileProject(const std::string& path, ProjektInfo* parent, ProjektInfo* refill,
                                 std::string* problem = nullptr);

// Writes the project's events as a format 0 file at `path` (".MID" added when the
// name has no extension): a tempo meta, the sequencer-specific "Qorvane" meta and
// division = the project's PPQ; events out of time order are skipped and logged.
// tempo 0 takes the project's. 1 written (the project takes the file's name),
// 0 nothing written (no events, or the file could not be made: the reason naming
// it is reported and the project's flags stay).
int ExportMidi(const std::string& path, ProjektInfo* project, double tempo, std::string* problem = nullptr);
