// MIDI playback control: the engine brought up at start, the table of output
// devices with their switches, the outputs a playback opens, the engine clock run in
// step with audio playback, a clean stop, previews of a MIDI project on one device,
// panic, and the MIDI metronome's parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/Records.h"

// The playback state (globals of the engine).
struct MidiPlaybackState {
    int32_t outputDeviceCount = 0;
    bool engineInactive = false;
    bool midiPlaying = false;
    bool clockRunning = false;
    bool instrumentInvolved = false;
    int32_t statusCode = 1;  // 1 normal, 21 no usable device, 100 while a device error is shown
    bool firstOpen = true;
    int32_t playStart = 0;       // samples
    int64_t playStartMs = 0;
    double clockOffset = 0;      // ms of engine time at the play position
    int32_t countInOffset = 0;   // samples of count-in before the play start
    int32_t preRoll = 0;         // samples of padded pre-roll
    int32_t lastJobResult = 0;
    int32_t jobEventCount = 0;
    bool metronomeRunning = false;
    int32_t overloadCount = 0;   // jobs the engine refused during this playback
    // Set with the play start: the first block's events restart the clock once they are
    // queued, so that those due at the start go out at once.
    bool clockStartsWithFirstBlock = false;
};
MidiPlaybackState& GetMidiPlaybackState();

// What the rest of the program does for this module; any may be left empty.
struct MidiPlaybackHooks {
    // The message box of an error text.
    std::function<void(const std::string& text)> showError;
    // A status-bar note.
    std::function<void(const std::string& text)> statusText;
    // The progress display of panic: begun with a title and a step count, advanced,
    // asked whether Esc was pressed, ended (its result is panic's).
    std::function<void(const std::string& title, int32_t steps)> progressBegin;
    std::function<void()> progressStep;
    std::function<bool()> escapePressed;
    std::function<int32_t()> progressEnd;
    // A job the engine refused: "MidiEngine overload !" is shown for every refused job
    // (called where the job was sent, with the jobs refused so far in this playback);
    // generation goes on.
    std::function<void(int32_t refusedJobs)> reportOverload;
    // Whether a track plays its MIDI through an instrument of the plug-in host.
    std::function<bool(SampleInfo* track)> trackPlaysInstrument;
    // Asks the instrument a track plays to switch all its notes off at its next block.
    std::function<void(ProjektInfo* project, SampleInfo* track)> instrumentAllNotesOff;
    // The routing's live instruments: every instrument of the project stops being played
    // live; a track's instrument becomes played live from the track's MIDI input (false:
    // no instrument, or another track plays it live already).
    std::function<void(ProjektInfo* project)> clearLiveInstruments;
    std::function<bool(ProjektInfo* project, SampleInfo* track)> routeLiveInstrument;
    // Instrument mode with the low-latency input monitoring option: a track whose
    // instrument takes its input live is monitored through it.
    std::function<bool()> instrumentMonitoring;
    // Rebuilding the routes with the low-latency driver in view: before it, in that
    // driver's mode, the driver is made sure to be open; after it, in instrument mode,
    // its monitoring matrix is rebuilt (its result is the routing's).
    std::function<void()> ensureLowLatencyDriver;
    std::function<int32_t(ProjektInfo* project)> rebuildLowLatencyMonitoring;
    // During playback (on the playback thread): the loudest note-on velocity x 256 a
    // track played lately, for its meter at the arrangement position it plays at.
    std::function<void(ProjektInfo* project, SampleInfo* track, int64_t position, int32_t value)> trackVelocityMeter;
};
MidiPlaybackHooks& GetMidiPlaybackHooks();

// --- the output device table (128 slots; bit 0 = switched off) -----------------------
uint32_t GetMidiOutDeviceFlags(int32_t device);
void SetMidiOutDeviceFlags(int32_t device, uint32_t flags);
bool TestMidiOutDeviceFlags(int32_t device, uint32_t bits);
bool IsMidiOutDeviceOff(int32_t device);

// --- start-up -----------------------------------------------------------------------
// Starts the engine, takes the output device count and marks the engine inactive
// without any output and input device. 1.
int32_t InitMidi();
// Counts the running copies of the program (each holds a slot of a per-user lock
// file) and starts the engine, shared when more than one runs.
void StartMidiEngine();
// The path of the per-user lock file that counts running copies.
std::string MidiInstanceLockPath();
// Shows string 19144 with the device's name; a negative device is an input.
void ShowMidiDeviceError(int32_t device);

// --- playback -----------------------------------------------------------------------
// Whether a track's MIDI output opened for the playback running now.
bool TrackMidiOutOpened(const SampleInfo* track);
int32_t OpenMidiOutForPlay(ProjektInfo* project, int32_t device, bool setPlayStart, bool prepareOnly);
// 1 ready, 0 refused (mode 0/1 from the audio engine, 2 from MIDI bounce).
int32_t PrepareMidiPlayback(ProjektInfo* project, int32_t mode);
void SetMidiPlayStart(ProjektInfo* project, int32_t position);
int32_t StartMidiClock(ProjektInfo* project);
void AdvanceMidiClock(ProjektInfo* project, int32_t samples);
int32_t StopMidiPlayback(ProjektInfo* project);
int32_t SyncMidiEngine(int32_t audioMs, int32_t tolerance, int32_t* deviation);

// Plays a MIDI project from a position (samples) on a device (-1: the default MIDI
// device): controllers and programs seen before the position first, then every
// following event at its time relative to the position. 0.
int32_t PlayMidiProjectPreview(ProjektInfo* midiProject, int32_t position, int32_t device);
// The chase table of a device: the last value of every controller (16 × 128), program
// and channel pressure (16 each) and pitch bend (16, 0xFFFF unknown), 255 unknown.
struct MidiChaseTable {
    uint8_t controller[16][128];
    uint8_t program[16];
    uint8_t pressure[16];
    uint16_t pitchBend[16];
};
void ResetMidiChaseTable(MidiChaseTable* table);
// Collects the controller and program values of the events before `seconds`.
void ChaseDeviceControllers(MidiChaseTable* table, const ProjektInfo* midiProject, double seconds);
MidiChaseTable* GetDeviceChaseTable(int32_t device);

// --- panic and single messages ------------------------------------------------------
// Resets one output device, or every one for a negative device: note-offs of every
// note on every channel, sustain and modulation 0, pitch bend centred, then the
// system reset byte. Esc stops before the next device's reset byte.
int32_t MidiPanic(int32_t ignored, int32_t device, int32_t ignored2);
// One controller at once, or, with a template (byte count, value position, flags,
// bytes), one SysEx with the value written into it.
struct MidiSysExTemplate {
    int32_t bytes;
    int32_t valuePosition;
    uint32_t flags;  // bit 0: the value as two nibbles
    const uint8_t* data;
};
int32_t SendMidiControllerOrSysEx(int32_t device, int32_t channel, int32_t controller, int32_t value,
                                  const MidiSysExTemplate* sysExTemplate);

// --- the MIDI metronome ---------------------------------------------------------------
// Only with the MIDI metronome (Flags6 bit 0x4): the click block from the project's
// tempo and meter at `position` (-1: position 0), less pre-roll and extra samples.
void SetMetronomeParams(ProjektInfo* project, int32_t position, int32_t extraSamples);
// The click offset in µs that SetMetronomeParams hands over.
int32_t MetronomeClickOffset(double tempo, int32_t numerator, int64_t position, int32_t rate, int32_t preRoll,
                             int32_t extra);
void OpenMetronomeDevice(ProjektInfo* project);
void StartMetronome(ProjektInfo* project);
void StopMetronome(bool alsoStopMidi);
