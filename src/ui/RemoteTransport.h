// The transport actions that remote controllers, control surfaces, partner
// programs and machine control call (go to start, stop, play, record, wind, the
// shuttle keys), and the winding, delayed play and scrub idle count that the
// main timer advances every 30 ms.
#pragma once

#include <cstdint>

struct ProjektInfo;

// Services of the view, recording, machine control and the main frame that the
// actions call.
struct RemoteTransportHooks {
    // The current display section of a project: visible range [a, b] and width in pixels.
    bool (*displaySection)(ProjektInfo* pi, int32_t* a, int32_t* b, int32_t* width) = nullptr;
    // Moves the cursor (or the range) by a number of samples (mode as the view defines).
    void (*moveCursorLeft)(ProjektInfo* pi, int32_t amount, int32_t mode) = nullptr;
    void (*moveCursorRight)(ProjektInfo* pi, int32_t amount, int32_t mode) = nullptr;
    // Shows [a, b] in the current display section and redraws the changed tracks.
    void (*applyDisplayView)(ProjektInfo* pi, int32_t a, int32_t b) = nullptr;
    // Starts playback from the cursor; sets the range bounds (end -1: a cursor).
    void (*startProjectPlayback)(ProjektInfo* pi) = nullptr;
    void (*setRangeBounds)(ProjektInfo* pi, int32_t start, int32_t end) = nullptr;
    // Scrubbing of the view: mode on, its kind, and the stop step after idle ticks.
    bool (*scrubModeOn)(ProjektInfo* pi) = nullptr;
    int32_t (*scrubKind)() = nullptr;
    void (*scrubIdleStop)(int32_t count) = nullptr;
    int32_t (*optionValue)(int32_t slot) = nullptr;
    // Machine control master mode and its messages.
    bool (*mmcMaster)() = nullptr;
    void (*sendMmcRewind)() = nullptr;
    void (*sendMmcPlay)() = nullptr;
    // Recording states and starts.
    bool (*isRecording)() = nullptr;
    bool (*recordPending)() = nullptr;
    bool (*recordPrepared)() = nullptr;
    void (*startPreparedRecord)(ProjektInfo* pi) = nullptr;
    bool (*startRecordFromDialog)() = nullptr;  // false when no record dialog is open
    void (*showRecordDialog)() = nullptr;
    ProjektInfo* (*recordingProject)() = nullptr;
    void (*updateTransportRecordState)() = nullptr;
    // A marker at the playback position.
    void (*markPlayPosition)(ProjektInfo* pi) = nullptr;
    // The main frame: its timer 1 of the shuttle keys (on: 10 ms; off), its commands.
    void (*shuttleTimer)(bool on) = nullptr;
    void (*postFrameCommand)(uint32_t id) = nullptr;
};
RemoteTransportHooks& GetRemoteTransportHooks();

// The transport state (one for the process).
struct RemoteTransportState {
    int32_t action = -1;   // -1 none, 0 start, 1 wind back, 3 stop, 4 play, 5 wind forward, 6 record
    int32_t windMode = 0;  // 0 off, 1 accelerating, 2 constant
    double windSpeed = 1.0;
    bool wasPlaying = false;
    int32_t lastKey = -1;
    int32_t shuttleStep = 1;
    int32_t delayedPlayRequests = 0, delayedPlayTicks = 0;
    int32_t scrubIdle = 0;
};
RemoteTransportState& GetRemoteTransportState();

void RemoteHome(ProjektInfo* pi);
void RemoteStop(ProjektInfo* pi);
void RemoteCursorLeft(ProjektInfo* pi);
void RemoteCursorRight(ProjektInfo* pi);
void RemoteRecord(ProjektInfo* pi);
void RemotePlay(ProjektInfo* pi);
void RemoteResumePlay(ProjektInfo* pi);
void StartWinding(bool constant);
void StopWinding();
void ArmScrubIdle();
void RestartScrubIdle();
void ClearScrubIdle();
void ArmDelayedPlay();
void CancelDelayedPlay();
void TickDelayedPlay();
void TickWinding();
void RemoteTransportKeyDown(int32_t type);
void RemoteTransportKeyUp(int32_t type);
