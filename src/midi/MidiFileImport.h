// Standard MIDI files as MIDI projects: every track merged by time into one event
// array (source track kept per event, ticks turned into seconds through the file's
// tempo list), and a MIDI project written back as a format 0 file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "midi/SmfTempo.h"

// Reads `path` into a MIDI project. With `parent` (a virtual project) the project
// is its sub-project and takes its rate, tempo and PPQ; with `refill` that project's
// events and SysEx list are replaced; else a new project is made through the
// application's creation. Null on failure with the reason (naming the file) in
// *problem when given; *problem is empty when the list lock a sub-project needs was
// refused (the refusal has been logged and shown).
ProjektInfo* ReadMidiFileProject(const std::string& path, ProjektInfo* parent, ProjektInfo* refill,
                                 std::string* problem = nullptr);

// A tempo or time-signature change of a read file, at its sample position in the
// MIDI project: tempo above 0 for a tempo change, numerator and denominator above 0
// for a time signature (both when the file changes both at one tick).
struct MidiFileTempoMark {
    int32_t position = 0;
    double tempo = 0.0;
    int32_t numerator = 0, denominator = 0;
};

struct MidiFileImportHooks {
    // Makes the read project's tempo markers from the file's changes (in position
    // order) and rebuilds its tempo map. Empty: the project keeps its markers.
    std::function<void(ProjektInfo* project, const std::vector<MidiFileTempoMark>& marks)> placeTempoMarks;
};
MidiFileImportHooks& GetMidiFileImportHooks();

// The tempo markers a file's conductor track asks for: when the tempo changes after
// its first value, one at 0 with the initial tempo and one per change; one per time
// signature (4 data bytes; numerator 0 reads 4). A time signature at the place of a
// tempo change joins that mark.
std::vector<MidiFileTempoMark> ReadMidiFileTempoMarks(SmfFile* smf, int32_t rate, const SmfTempoEntry& base,
                                                      const std::vector<SmfTempoEntry>& tempos);

// Writes the project's events as a format 0 file at `path` (".MID" added when the
// name has no extension): a tempo meta, the sequencer-specific "Qorvane" meta and
// division = the project's PPQ; events out of time order are skipped and logged.
// tempo 0 takes the project's. 1 written (the project takes the file's name),
// 0 nothing written (no events, or the file could not be made: the reason naming
// it is reported and the project's flags stay).
int ExportMidi(const std::string& path, ProjektInfo* project, double tempo, std::string* problem = nullptr);
