// The MIDI editor's shared context: which project, object and track are edited,
// where the object lies, which output plays it; filling it, marking the edited
// projects modified, the editor's own edit history of event-array snapshots, and the
// conversions between milliseconds, samples and quarter notes with the beat grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Records.h"

struct MidiEvent;

// The object's MIDI channel map as the editor reads it (created by the MIDI engine).
struct MidiChannelMapView {
    uint8_t flags = 0;                // bit 2 bypassed, bit 4 controllers muted, bit 8 SysEx muted
    uint8_t sourceTrackFilter = 255;  // 255 all tracks
    uint16_t enabledChannels = 0xFFFF;
    uint16_t velocityScale = 0xFFFF;  // 0xFFFF unscaled
    int8_t transpose[16] = {};
    uint8_t remap[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
};

struct MidiEditSnapshot {
    uint8_t* data = nullptr;  // copy of the event array, none when empty
    int32_t bytes = 0;
    int32_t modified = 0;     // the MIDI project's modification counter then
};

struct MidiEditorSession {
    uint8_t** eventArray = nullptr;
    int32_t* eventBytes = nullptr;
    int32_t* modifiedCounter = nullptr;
    double objectStartMs = 0, sourceOffsetMs = 0, lengthMs = 0, cursorMs = 0;
    double rangeStartMs = 0, rangeEndMs = 0, originBeats = 0;
    int32_t meterNumerator = 4, meterDenominator = 4;
    uint32_t sourceTrackFilter = 255;
    int32_t outputDevice = 0;
    double tempo = 120.0, timeScale = 1.0;
    int32_t ppq = 384;
    ProjektInfo* project = nullptr;
    PlayListEntry* object = nullptr;
    SysExList* sysexList = nullptr;
    uint32_t track = 0;
    int32_t instrumentSlot = 0;
    MidiChannelMapView* channelMap = nullptr;  // none: the object has no MIDI map
    // The edit history: snapshots in order, the current one's index (-1 none).
    std::vector<MidiEditSnapshot*> history;
    int32_t current = -1;
};

// The editor's context while an editor exists (null otherwise). The frame window
// attaches and detaches it.
MidiEditorSession* MidiEditorGetSession();
void MidiEditorAttach(bool exists);
// The program's default MIDI output device (the engine settings').
int32_t DefaultMidiOutputDevice();

void MidiEditorFillSession(MidiEditorSession* context, ProjektInfo* project, PlayListEntry* object, uint32_t track,
                           bool keepHistory);
void MidiEditorMarkModified(MidiEditorSession* context);
// The edited MIDI project (the object's, else the project).
ProjektInfo* MidiEditorEditedProject(const MidiEditorSession* context);

// Edit history.
void MidiEditorResetHistory(MidiEditorSession* context);
void MidiEditorPushSnapshot(MidiEditorSession* context);
void MidiEditorUndo(MidiEditorSession* context);
void MidiEditorRedo(MidiEditorSession* context);
bool MidiEditorCanUndo(const MidiEditorSession* context);
bool MidiEditorCanRedo(const MidiEditorSession* context);
void MidiEditorRestoreSnapshot(MidiEditorSession* context, MidiEditSnapshot* snapshot);
void MidiEditorCommit(MidiEditorSession* context);
void MidiEditorRevert(MidiEditorSession* context);
void MidiEditorFreeHistory(MidiEditorSession* context);

// Conversions (0 without a project).
double EditorMsToSamples(const MidiEditorSession* c, double ms);
double EditorSamplesToMs(const MidiEditorSession* c, double samples);
double EditorSamplesToBeats(const MidiEditorSession* c, double samples);
double EditorBeatsToMs(const MidiEditorSession* c, double beats);
double EditorMsToBeats(const MidiEditorSession* c, double ms);
double EditorBeatsToMeasures(const MidiEditorSession* c, double beats, int32_t* numerator, int32_t* denominator);
double EditorMeasuresToBeats(const MidiEditorSession* c, double measures);
double NextBarLine(double beats, const MidiEditorSession* c);
double PrevBarLine(double beats, const MidiEditorSession* c);
// The tempo map's conversions for unit 2 (measures) or 4 (quarter notes); 0 for any other unit.
double BeatsToSamplesAs(ProjektInfo* project, double value, int32_t unit);
double SamplesToBeatsAs(ProjektInfo* project, double samples, int32_t unit);
// A position in milliseconds as text in the editor's own time format (nothing without a context).
void MidiEditorFormatPosition(const MidiEditorSession* c, double ms, char* out, size_t outSize);
// Units: 4 quarter notes on the timeline, 512 relative to the object's MIDI data.
double GetEventPosition(const MidiEditorSession* c, const MidiEvent* event, int32_t unit);
void SetEventPosition(const MidiEditorSession* c, MidiEvent* event, double beats, int32_t unit);
// Quarter-note and measure positions of the edited events from their times in seconds
// (the times are what playback and the MIDI file reader keep).
void MidiEditorPlaceEventsByTime(MidiEditorSession* c);
// Bar and beat lines of a view from S to E beats over the pixels L..R.
void BuildBeatGrid(std::vector<int32_t>* beatLines, std::vector<int32_t>* barLines, int32_t left, int32_t right,
                   double startBeats, double endBeats, const MidiEditorSession* c);
