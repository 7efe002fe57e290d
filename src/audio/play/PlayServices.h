// What playback control asks of the subsystems around it: the document window
// (cursor lines, display redraws, the preload dialog, keys and mouse), MIDI and
// synchronisation, video, recording, the render preparation, the play cache
// and the low-latency driver. Each subsystem installs its entries; an empty
// entry means "nothing to do" (or the stated default).
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct AudioOutUnit;

struct PlayServiceHooks {
    // --- Document window (the window must call FollowPlayPosition every 30 ms
    // while playing and OnWomDone for message 957; see PlayFollow.h).
    // Runs the modal "Preload" dialog ("Buffers are ready, waiting for start...").
    void (*showPreloadDialog)() = nullptr;
    // Draws the cursor line at `position` in a display section with an inverting
    // pen (a second draw at the same place erases it).
    void (*drawCursorLine)(ProjektInfo* pi, SampleInfo* track, int32_t section, int32_t position) = nullptr;
    // Draws the old and the new cursor line inverted straight into the project's
    // window (views that do not follow), without scrolling.
    void (*invertCursorInWindow)(ProjektInfo* pi, int32_t oldPosition, int32_t newPosition) = nullptr;
    // Redraws the display sections whose visible range changed.
    void (*updateDisplays)(ProjektInfo* pi) = nullptr;
    void (*redrawPositionBars)(ProjektInfo* pi) = nullptr;
    void (*showPositionInTimeDisplays)(ProjektInfo* pi, int32_t position) = nullptr;
    // Moves the cursor after a stop (mode 9 of the view's cursor move); without
    // it the range collapses to the position.
    void (*moveCursor)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*clearObjectHighlight)(ProjektInfo* pi) = nullptr;
    // The mouse's x in the client area of the project's view (false without a view).
    bool (*mouseInView)(ProjektInfo* pi, int32_t* x) = nullptr;
    // Escape down, or pressed since the last query, with our window in front.
    bool (*escapePressed)() = nullptr;
    // Key down states for the space bar: 0 Alt, 1 Shift, 2 Control.
    bool (*modifierDown)(int which) = nullptr;
    // Removes and dispatches every waiting buffer-done message (957) of the
    // calling thread's queue.
    void (*pumpWomDoneMessages)() = nullptr;
    void (*endKeyboardScrub)() = nullptr;
    // Control+Space: sets the range to the first selected object (0 when none).
    int (*setRangeToSelectedObject)(ProjektInfo* pi) = nullptr;
    // Shows a due meter event (the peak-position list) in the meter displays.
    void (*showMeterEvent)(ProjektInfo* pi, const PeakPositionListEntry* entry, uint32_t now) = nullptr;
    // The MIDI editor and the elastic-audio editor follow the shown position (the flag
    // is -1: a position that playback reached, not one the user set).
    void (*midiEditorFollowPosition)(ProjektInfo* pi, int32_t position, int32_t flag) = nullptr;
    void (*elasticEditorFollowPosition)(ProjektInfo* pi, int32_t position) = nullptr;
    // Project-wide notifications: 6 playback started, 7 stopped.
    void (*notifyPlaybackState)(ProjektInfo* pi, int32_t code) = nullptr;

    // --- MIDI, synchronisation and mixer automation.
    void (*prepareMidiPlayback)(ProjektInfo* pi, int hasDevice) = nullptr;
    void (*stopMidiPlayback)(ProjektInfo* pi) = nullptr;
    void (*setMidiStartPosition)(ProjektInfo* pi, int32_t position) = nullptr;
    void (*followMixerAutomation)(ProjektInfo* pi, int32_t position) = nullptr;
    // Starts MIDI clock or time-code output at a position (flag 1 at the
    // preload of the primary unit); returns the position the play cache starts at.
    int32_t (*startSyncOutput)(ProjektInfo* pi, int32_t position, int flag) = nullptr;
    void (*sendMidiClockStop)() = nullptr;

    // --- Video linked to the project (positions in ms).
    void (*stopLinkedVideo)(ProjektInfo* pi) = nullptr;
    void (*playLinkedVideo)(ProjektInfo* pi, int32_t ms) = nullptr;
    void (*locateVideo)(ProjektInfo* pi, int32_t ms) = nullptr;
    void (*setVideoRate)(ProjektInfo* pi, double speed) = nullptr;
    // The video's own position in ms; false when it is stopped.
    bool (*getVideoPosition)(ProjektInfo* pi, int32_t* ms) = nullptr;
    int32_t (*videoLengthMs)(ProjektInfo* pi) = nullptr;
    // A video shown through the video window follows the audio position (ms) by its
    // own clock; returns the clock's distance from it.
    int32_t (*followVideoClock)(ProjektInfo* pi, int32_t ms) = nullptr;

    // --- Beat analysis playback: fills the next buffer of a source kind 40 unit
    // (the source analysed ahead, its beats heard as clicks); 0 without a project.
    int (*analysePlaybackBlock)(AudioOutUnit* unit) = nullptr;

    // --- Recording.
    int (*recordSpaceBarHook)(ProjektInfo* pi) = nullptr;  // non-zero: the key was taken
    void (*stopRecord)() = nullptr;
    int (*startRecord)(ProjektInfo* pi, int32_t rate) = nullptr;
    // Creates the wave project that records a unit's output (file name given).
    ProjektInfo* (*createRecordTarget)(ProjektInfo* play, const char* name) = nullptr;
    // Peaks, views and saving of a finished record target.
    void (*finishRecordTarget)(ProjektInfo* play, ProjektInfo* target) = nullptr;
    bool (*projectIsOpen)(ProjektInfo* pi) = nullptr;  // default: in the engine's lists

    // --- Render engine, plug-ins and the play cache.
    void (*prepareRender)(ProjektInfo* pi) = nullptr;
    // The output device all the project's active tracks share (0 while it mixes in
    // surround), -1 when they play to several; it may switch the project's mix mode.
    int32_t (*commonTrackOutput)(ProjektInfo* pi) = nullptr;
    void (*resetRealtimeEffects)(ProjektInfo* pi) = nullptr;
    void (*stopRealtimeEffects)(ProjektInfo* pi) = nullptr;
    void (*releaseRenderState)(ProjektInfo* pi) = nullptr;
    void (*releaseVarispeedEffect)(void* effect) = nullptr;
    void (*preparePluginsForPlay)(ProjektInfo* pi) = nullptr;
    void (*startPlayCache)(ProjektInfo* pi, int32_t position, uint32_t flags) = nullptr;
    void (*stopPlayCache)(ProjektInfo* pi, uint32_t flags) = nullptr;
    bool (*playCacheRunning)() = nullptr;
    // Appends the play cache's disk-load text to a status text.
    void (*appendPlayCacheStatus)(char* text, int size) = nullptr;

    // --- The low-latency driver (ASIO-style output).
    bool (*isAsioOutputActive)() = nullptr;
    // Sets the driver to the rate; returns the rate it then runs at.
    int32_t (*asioSetSampleRate)(int32_t rate, int showMessage) = nullptr;
    void (*asioCheckLoop)() = nullptr;
    void (*asioStartUnits)(ProjektInfo* pi, uint32_t flags) = nullptr;
    void (*asioBuildMonitorMatrix)(ProjektInfo* pi, int32_t mode) = nullptr;
    int32_t (*asioSampleDepth)() = nullptr;
};

PlayServiceHooks& GetPlayServiceHooks();

// Keeps a status text copy ready before a play, so that texts nobody shows cost
// the playback thread no allocation.
void PrepareStatusText();
// Hands a status text to the main frame (message 1144 with the pane in the first word).
void ShowPlayStatus(int32_t pane, const char* text);
