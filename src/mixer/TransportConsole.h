// The Transport Console: one floating skinned window per program with the tape-style
// buttons of the project that playback runs on (play, stop, rewind), the play
// position display, and its placement kept in the settings' section "Factors".
#pragma once

#include <string>

#include <cstdint>

#include "platform/win/windows/Window.h"
#include "ui/skin/Sctrl.h"

enum : int32_t {
    kTransportPosition = 120, kTransportStartDisplay = 131, kTransportPlay = 100, kTransportStop = 101,
    kTransportRewind = 104, kTransportClose = 112, kTransportTempo = 153, kTransportTempoMenu = 163,
    kTransportMeasure = 161, kTransportMeasureMenu = 162, kTransportEndDisplay = 132, kTransportLengthDisplay = 133,
    kTransportMarker = 113, kTransportMarkerMenu = 114, kTransportPunchIn = 110, kTransportPunchOut = 111,
    kTransportStoredRange = 141, kTransportLastRange = 140, kTransportFastForward = 102, kTransportFastBackward = 103,
    kTransportRecord = 105, kTransportLoop = 107, kTransportPunch = 109, kTransportShuttle = 122,
    kTransportScrubLeft = 123, kTransportScrubRight = 124, kTransportScrubSection = 121, kTransportScrubWidth = 125, kTransportMidiIn = 168, kTransportMidiOut = 169,
    kTransportSync = 108, kTransportMonitor = 115, kTransportRecordMode = 164, kTransportMidiRecordMode = 165,
    kTransportTimeUnits = 135, kTransportTimeFormat = 136, kTransportClick = 160, kTransportSnap = 159,
    kTransportSmallPlay = 116, kTransportSmallRecord = 117, kTransportTimeMenu = 137, kTransportSyncIn = 166,
    kTransportSyncOut = 167
};
// Main-frame commands of the sync and monitor buttons: synchronisation setup, input monitoring.
constexpr uint32_t kTransportSyncSetupCommand = 33007, kTransportSyncActiveCommand = 39703,
                   kTransportMonitoringCommand = 33289, kTransportMetronomeOptionsCommand = 39820;

// The recording and synchronisation state the console shows, as the program reports it.
struct TransportRecordInfo {
    bool recordActive = false;     // recording (into the project in punch mode) or a start waiting
    bool projectRecords = false;   // recording into the play project
    bool punchMode = false, preRoll = false, liveMode = false, playWhileRecording = false;
    uint32_t punchState = 0;       // the record engine's punch state word
    int32_t midiRecordMode = 0;    // 0 Normal, 1 Overdub, 2 Multi-Overdub, 3 Replace
    bool syncSource = false, syncOff = false;
    bool monitoring = false;       // input monitoring of a virtual play project
};
// Main-frame commands: playback options, record, record options, punch mode.
constexpr uint32_t kTransportPlaybackOptionsCommand = 32954, kTransportRecordCommand = 33217,
                   kTransportRecordOptionsCommand = 32903, kTransportPunchModeCommand = 33324;
// Main-frame commands of the console: the marker manager and "Recall last Range".
constexpr uint32_t kTransportMarkerManagerCommand = 32923, kTransportLastRangeCommand = 32876;
// The popup commands of the tempo presets (16) and the time signatures (6).
constexpr uint32_t kTransportPresetCommand = 34600;

// The console's control tree (built at the framework's start, without a window).
void BuildTransportConsole();
// The console's controls, made under `parent` at their built-in places (the
// console's root, or a mixer tail whose skin asks for them).
void BuildTransportControls(SctrlControl* parent);
// The tooltip of a console control: its text, with the keyboard shortcut of its command
// before the first line break and that of its second command (as the right click's)
// at the end.
std::string TransportTooltipText(SctrlControl* c);
// The console's control descriptions (ids, skin sections, names, help strings); a
// mixer skin with the switch "transport" lays out these controls in its tail.
const SkinNameTable* TransportControlTable();
void DestroyTransportConsole();
// Opens the console, or closes it when it is open.
void ToggleTransportConsole();
// Playback of the project at a speed, looped or not (the project's "no loop" play flag
// set to match); the play buttons follow.
void StartTransportPlay(ProjektInfo* pi, double speed, bool loop, bool scrub);
// Stops playback or recording of the console's project (the stop button's stop leaves
// the cursor where the stop option puts it); idle, a waiting record start is called off.
void StopTransport(ProjektInfo* pi, bool fromStopButton);
// One wind step by a number of samples (the first step remembers whether playback ran;
// while playing it stops playback at its position instead); the cursor stays in view.
void WindTransport(ProjektInfo* pi, int32_t samples, bool first);
// Scrolls the current display section so that the cursor lies in it: beyond the end
// it comes a twelfth of the width into the view, before the start a twelfth before
// the view's end; the view keeps its width and stays inside the project.
void KeepCursorVisible(ProjektInfo* pi);
// The shuttle knob shows the playback speed (the centre while idle), not while held.
void UpdateTransportShuttle();
// The play, record, loop and punch buttons and the shuttle follow the play state.
void RefreshTransportPlayState();
// Playback started or stopped: the console's buttons follow.
void OnTransportPlaybackStarted();
void OnTransportPlaybackStopped();
// Every control of the console from the project: loop, record state, displays, sync,
// tempo, monitor, markers and ranges.
void RefreshTransportConsole(ProjektInfo* pi);
// The loop button switched as a click switches it (the "Loop Mode" command).
void ToggleTransportLoop();
// The scrub section folded away (its switch turned off), as its switch does.
void CollapseTransportScrub();
// The console window's keys: Space starts or stops playback of its project; Enter
// takes and Escape drops the text typed into a display. 1 when the key was taken.
int32_t TransportKeyHandler(uint32_t msg, int32_t key);
bool IsTransportConsoleOpen();
// Whether the console is open, or was open when it was last torn down (the open state
// the settings keep at exit).
bool IsTransportConsoleWanted();
plat::win::HWND GetTransportWindow();
SctrlControl* GetTransportRoot();
// The buttons and the position display follow playback.
void UpdateTransportDisplays();
// The tempo and time signature displays: of the play project (or the current one) at
// a position, or its tempo and signature for -1 (120 BPM, 4/4 without a project).
void UpdateTransportTempo(int32_t position);
// The marker buttons (markers 1 to 12 by their names' leading number, the punch
// markers) and the stored-range buttons from the play project.
void UpdateTransportMarkers(ProjektInfo* project = nullptr);
void UpdateTransportRanges();
// The number a marker name gives a marker button (1..12), or 0: one digit followed by
// a non-digit or the end, or two digits followed by a character below "0" or the end.
int32_t MarkerButtonNumber(const char* name);
// A position as the console's displays show it: empty below 0; in samples a count of
// more than ten characters ends in " T" instead of its last four, in milliseconds one
// of more than nine characters loses its last three, SMPTE/milliseconds a leading "0".
void FormatTransportPosition(ProjektInfo* pi, int32_t position, bool length, char* out, size_t size);
// The shuttle knob's playback speed at a position (0..1; 0.5 stops, 0.27 to 0.37 away
// from the centre is normal speed, the ends double speed) and the position of a speed.
double ShuttleSpeedFromPosition(double position);
double ShuttlePositionFromSpeed(double speed);
// An activity light (0 sync in, 1 sync out, 2 MIDI in, 3 MIDI out) lights for 200 ms;
// safe from any thread.
void FlashTransportActivity(int32_t index);
// The console's timer step: the activity lights go out after 200 ms.
void TransportActivityTick(uint32_t now);
// The play and record buttons, the loop switch and the shuttle follow playback.
void UpdateTransportPlayState();
// The record button, the punch and record-mode buttons follow the record state; the
// record button blinks while recording into the project (0.5 s) and, with bit 1 of the
// flashing option, while armed for punch (0.5 s on, 1.5 s off).
void ShowTransportRecordState();
// The record button's state, -1 without a console.
int32_t TransportRecordButtonState();
// The blink step on the console's timer; the current phase while blinking (else -1).
void TransportBlinkTick(uint32_t now);
int32_t GetTransportBlinkPhase();
// The timer step of the console: blink and activity lights.
void TransportTimerTick(uint32_t now);
// A blink runs or an activity light is lit or asked for.
bool TransportTimerBusy();
// The loop button (the O-Tone control) shows the play project's loop flag.
void UpdateTransportLoopButton();
// The sync button: on while a synchronisation source is set up and not switched off.
void UpdateTransportSyncButton();
// The monitor button: on while a virtual play project monitors its inputs.
void UpdateTransportMonitorButton();
// Whether a wind button (fast forward or backward) is held.
bool TransportWindButtonsHeld();
// A position in a time display of the console: kind 0 position (or range start; also
// moves the position slider), 1 length, 2 range end; only for the play project.
void ShowTransportPosition(ProjektInfo* pi, int32_t position, int32_t kind);
// Writes a display's text unless the user edits it: kinds 0 (position or range start),
// 1 (length), 2 (range end), or in CD mode 18, 20 and 21; other kinds are ignored.
void SetTransportDisplayText(ProjektInfo* pi, const char* text, int32_t kind);
// The units and format captions of a time format (1..19); false when the format leaves
// them as they are (units only: 4 and 5 leave both).
bool TransportTimeCaptions(int32_t format, const char** units, const char** caption);
