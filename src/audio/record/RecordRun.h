// The record transport of a virtual project: the program-wide state of a record run
// (waiting for sync, pause times, the keep-take question being open), the record
// start and stop around the input units, the keep-or-discard finish that makes the
// takes objects, and what the run needs of the windows above the engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"

// Run-time option bits (the application's run flags) read by the record run.
constexpr uint32_t RUN_MONITOR_WANTED = 0x4, RUN_MONITOR_FAILED = 0x200, RUN_RECORD_STARTING = 0x10000,
                   RUN_RECORD_LENGTH_ACTIVE = 0x40000, RUN_START_PAUSED = 0x80000, RUN_NO_KEEP_QUESTION = 0x800000;

extern int32_t WaitingForSync;       // the start waits for external synchronisation
extern int32_t RecordDisplayActive;  // a record start or run is under way, or a record window is open
extern int32_t KeepDialogOpen;       // the keep-take question is showing
extern int32_t PartnerStopping;      // a partner application's stop is being handled
extern int32_t MidiOnlyRecording;
extern int32_t RecordStartPos;
extern int32_t CountInOffset;
extern std::vector<uint32_t> PauseTimes;  // even index: pause start, odd: pause end (system ms)

// What the record run needs of the application; each may be left empty.
struct RecordRunHooks {
    // The application's run flags, and a change of them.
    uint32_t (*runFlags)() = nullptr;
    void (*changeRunFlags)(uint32_t set, uint32_t clear) = nullptr;
    // The keep-take question: 1 keep, 0 discard.
    int (*askKeepTake)(ProjektInfo* project, int askMidi) = nullptr;
    // The small record window of the run (opened in its waiting mode while the start
    // waits for sync), its refresh after a recorded buffer, and its end.
    void (*openRecordWindow)(ProjektInfo* project, int waitingForSync) = nullptr;
    void (*closeRecordWindow)() = nullptr;
    // Its OK (Stop); 0 when there is no window.
    int (*recordWindowStop)() = nullptr;
    void (*setPauseCheck)(int on) = nullptr;
    // Input monitoring of the project.
    int (*startInputMonitoring)(ProjektInfo* project, int32_t sampleRate) = nullptr;
    int (*stopInputMonitoring)(ProjektInfo* project) = nullptr;
    // A status pane of the main frame.
    void (*statusText)(int pane, const char* text) = nullptr;
    // Moves the cursor (and with `centre` the view) to a position and redraws.
    void (*setCursor)(ProjektInfo* project, int32_t position, int centre) = nullptr;
    // The current track of the project's view (armed when no track is record-ready).
    int32_t (*currentTrack)(const ProjektInfo* project) = nullptr;
    // Samples by which recording lags playback (record while playing).
    int32_t (*recordWhilePlayOffset)() = nullptr;
    // The project window is brought up to date after the stop.
    void (*redrawProject)(ProjektInfo* project) = nullptr;
    // Opens a file by its content, kept without a window (a track's record file that
    // no open project holds); null when it cannot be opened.
    ProjektInfo* (*openFileByType)(const std::string& path, uint32_t options) = nullptr;
    // The program's own media link plays beside a recording from the media time of the
    // record start, and stops with it.
    void (*playLinkedMediaGlobal)(int32_t sampleRate, int32_t position) = nullptr;
    void (*stopLinkedMediaGlobal)() = nullptr;
};
RecordRunHooks& GetRecordRunHooks();

// The MIDI side of a record run (the MIDI recorder lives above the engine); each may
// be left empty, and then the run records audio only.
struct RecordMidiHooks {
    // Opens and starts the MIDI inputs of the armed tracks (with `sync`, the inputs
    // start with the external sync signal): 1 started, 0 none, -1 failed.
    int (*start)(ProjektInfo* project, int sync) = nullptr;
    // Stops the inputs, makes the takes (keep) at the record start position, closes them.
    void (*finish)(ProjektInfo* project, int keep, int32_t position) = nullptr;
    // The main timer's work while MIDI records (punch windows, input activity).
    void (*poll)(ProjektInfo* project) = nullptr;
    // The metronome's count-in before the cursor: its length in samples (0 none),
    // *padded 1 when it would start before the project start, *start the position it
    // starts at.
    int32_t (*computeCountIn)(ProjektInfo* project, int32_t cursor, int32_t* padded, int32_t* start) = nullptr;
    // The run's MIDI goes into the object open in the MIDI editor: 0 no, 1 yes, 2 yes
    // and the project plays while it records. Such a run needs no armed track.
    int (*editorRecords)(ProjektInfo* project) = nullptr;
};
RecordMidiHooks& GetRecordMidiHooks();

// Continues a start that waited for external synchronisation: 1 started.
int ResumeRecordAfterSync();
// The keep-take answer of the run (bit 0 keep) and the takes finished with it.
int FinishRecording(ProjektInfo* project, int midiResultFlag);
void SetRecordPause(int on);
// Ends the run through the record window's Stop: 0 without a window.
int CloseRecordWindow();
// Non-zero for a virtual project (not a MIDI project) in punch or live mode.
int IsPunchOrLiveRecordProject(const ProjektInfo* project);
// The record time of the run in samples (the received frames of the project's unit).
int32_t CurrentRecordTime(const ProjektInfo* project);

// The undo copy a punch run goes back to when its takes are discarded: marked at the
// run's first punch-in (the newest copy of the project, made first when there is none).
void MarkRecordUndoCopy(ProjektInfo* vip);
// Goes back to the marked copy: the newer copies are deleted, the project restored
// from the marked one. 0 without a mark.
int UndoRecording(ProjektInfo* vip);
// Take ranges (flag 0x10000) of the open wave projects that reach past their project's
// end are removed.
void RemoveStaleTakeRanges();

