// The tempo list of a Standard MIDI file (track 0's tempo events as times in
// seconds), tick-to-seconds conversion over it, and a file's short summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "midi/SmfFile.h"

// One tempo of the list: its tick, tempo in BPM, seconds per tick, and the time in
// seconds at that tick.
struct SmfTempoEntry {
    int32_t tick = 0;
    double tempo = 120.0;
    double secondsPerTick = 0.0;
    double time = 0.0;
};

// At most this many tempo changes follow the initial tempo.
constexpr size_t SMF_MAX_TEMPO_CHANGES = 1024;

// Reads track 0's tempo events: the first sets the base entry's tempo (120 BPM when
// the file has none), each later one adds an entry to *list. *ppq is the division
// (384 when not positive); *lastTempo the last tempo read.
void ReadSmfTempoMap(SmfFile* smf, int32_t* ppq, SmfTempoEntry* base, double* lastTempo,
                     std::vector<SmfTempoEntry>* list);
// Seconds at `tick`; *cursor (start at 0) speeds up calls with rising ticks.
double SmfTicksToSeconds(int32_t tick, const SmfTempoEntry& base, const std::vector<SmfTempoEntry>& list,
                         size_t* cursor);

// A MIDI file in short, for listing it without importing it.
struct MidiFileSummary {
    int32_t lengthMs = 0;
    int32_t notes = 0;
    int32_t tracks = 0;
    double tempo = 120.0;
};
// 1 with the summary filled, 0 when the file cannot be read.
int ScanMidiFileInfo(const std::string& path, MidiFileSummary* summary);
