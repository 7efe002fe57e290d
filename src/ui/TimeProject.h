// The parts of the project record and of its tempo map that the time formats
// read: a minimal ProjektInfo and MarkerListEntry with the fields the position
// texts and musical conversions use, and the two tempo-map lookups they call.
// The full records and the map maintenance belong to the engine and MIDI code;
// when those exist, this header gives way to theirs (same names and fields).
#pragma once

#include <cstdint>

#include "engine/Lists.h"

// mle_Flags bit of a tempo marker.
constexpr uint32_t MLE_TEMPO_MARKER = 0x100;
// mle_State bits of a tempo marker.
constexpr uint32_t MLE_STATE_BAR_POSITION = 0x10;
constexpr uint32_t MLE_STATE_RAMP = 0x20;
constexpr uint32_t MLE_STATE_METER = 0x40;
constexpr uint32_t MLE_STATE_INVALID = 0x80;

// A marker of a project's marker list; tempo markers carry the tempo values.
struct MarkerListEntry {
    EngineNode node;
    uint8_t ple_Kind = 3;     // 3 marker, 4 range
    int32_t mle_Start = 0;    // sample position
    int32_t mle_End = -1;     // tempo markers: position of the next usable tempo marker, -1 for the last
    int32_t mle_Value1 = 4;   // tempo markers: meter numerator
    int32_t mle_Value2 = 4;   // tempo markers: meter denominator
    uint32_t mle_Flags = 0;   // MLE_TEMPO_MARKER, CD marker kinds
    uint32_t mle_State = 0;   // MLE_STATE_* of a tempo marker
    double mle_Tempo = 120.0;   // BPM (quarter notes per minute) at the marker
    double mle_Slope = 0.0;     // BPM per second of the linear ramp that starts here
    double mle_Measure = 0.0;   // position in measures, counted from 0
    double mle_Quarters = 0.0;  // position in quarter notes from the project start
};

// pi_Flags2 bit 0: the project ignores its tempo markers and uses its own tempo.
constexpr uint32_t PI_FLAGS2_TEMPO_MAP_OFF = 0x1;

// The project fields the time formats read.
struct ProjektInfo {
    int32_t pi_SampleRate = 44100;     // Hz
    int32_t pi_TimeFormat = 1;         // TimeFormat id
    int32_t pi_MeterNumerator = 4;
    int32_t pi_MeterDenominator = 4;
    double pi_Tempo = 120.0;           // BPM of quarter notes
    int32_t pi_Resolution = 384;       // ticks per quarter note
    int32_t pi_Length = 0;             // samples
    int32_t pi_DisplayTimeOffset = 0;  // ms added to the SMPTE-style texts
    uint32_t pi_Flags2 = 0;
    EngineList pi_MarkerLists[2];      // list 0: markers and tempo markers, sorted by position
    int32_t pi_MarkerCounts[2] = {0, 0};
    MarkerListEntry pi_TempoStart;     // the built-in start tempo marker (not in any list)

    ProjektInfo();
    ProjektInfo(const ProjektInfo&) = delete;
    ProjektInfo& operator=(const ProjektInfo&) = delete;
};

// Resets the start tempo marker from the project's tempo and meter: position 0,
// no slope, end -1 (no further usable tempo marker).
void ResetTempoStart(ProjektInfo* project);

// True when lookups may go past the start tempo marker: the project does not
// ignore its markers and the start marker links to a further one.
bool IsTempoMapActive(const ProjektInfo* project);

// The tempo marker in force at a position: the last usable tempo marker strictly
// before it, or the start marker (also for negative positions and inactive maps).
// Never null for a project; a start marker that was never set is reset first.
MarkerListEntry* FindTempoMarker(ProjektInfo* project, int32_t position);
