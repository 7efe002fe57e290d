// The MIDI output engine: output devices opened by reference count, jobs of timed
// events queued per device and sent by a scheduler thread on the monotonic clock,
// SysEx blocks named by id, the engine clock with its synchronisation against audio
// time, the MIDI metronome, and the controller locks that keep controllers being
// recorded away from playback.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/Records.h"
#include "platform/midi/Midi.h"

// The engine's event record (16 bytes): the time in engine-clock seconds and
// milliseconds, the source-track/flags word of the MIDI event, and the message
// (status | data1 << 8 | data2 << 16 | data3 << 24). A SysEx event (status 0xF0)
// names its block by the 24-bit id in data1..data3. An event whose seconds,
// milliseconds and source words are all 0xFFFF is sent as soon as it is queued.
struct MidiEngineEvent {
    uint16_t seconds;
    uint16_t zero;
    uint16_t milliseconds;
    uint16_t source;
    uint32_t message;
    uint32_t extra;
};
static_assert(sizeof(MidiEngineEvent) == 16, "event record is 16 bytes");

// The timer block of startMidiTimer.
struct MidiTimerBlock {
    uint32_t resolution = 1000;
    uint16_t period = 1000;
    uint16_t one = 1;
};
static_assert(sizeof(MidiTimerBlock) == 8, "timer block is 8 bytes");

// The metronome block of setMetronomParam.
struct MetronomParams {
    int32_t device;
    uint8_t channel;        // 0-based
    uint8_t noteFirst;      // first beat of a bar
    uint8_t noteOther;
    uint8_t velocityFirst;
    uint8_t velocityOther;
    uint8_t pad[3];
    int32_t beatsPerBar;
    int32_t noteLength;     // µs from a click's note-on to its note-off
    int32_t beatPeriod;     // µs
    int32_t clickOffset;    // µs: see setMetronomParam
};
static_assert(sizeof(MetronomParams) == 28, "metronome block is 28 bytes");

// Modes of mdllThruSysXBlock.
constexpr int32_t kSysExThru = 0x1000;   // send the block on the device
constexpr int32_t kSysExLock = 0x2000;   // an automation SysEx: counted as locked against playback

// Most events a job may hold, and most events waiting in one device's queue. A job
// that would overfill its device's queue is refused whole with kMidiJobOverload:
// nothing of it is queued, and what was queued before still plays.
constexpr int32_t kMidiJobMaxEvents = 1024;
constexpr int32_t kMidiQueueCapacity = 8192;
constexpr int32_t kMidiJobBadArguments = -1;
constexpr int32_t kMidiJobOverload = -2;

// --- start-up -----------------------------------------------------------------------
// Makes the engine ready: the scheduler thread runs (on the real clock). `shared` is
// 1 when another copy of the program runs, which the engine keeps (MidiEngineShared).
int32_t InitMidiEngine(int32_t shared);
bool MidiEngineShared();
// Ends the scheduler thread for a while (a copy of the process is made while only
// one thread runs): true when it ran; BringBackMidiScheduler starts it again.
// Events queued meanwhile go when it is back.
bool SetMidiSchedulerAside();
void BringBackMidiScheduler();
// Stops the scheduler, closes every output whatever its user count, drops the
// queues and the metronome, and forgets the locks (program exit and tests).
void CloseAllMidiEngineDevices();

// The clock the engine reads, in microseconds of a monotonic time line. Without a
// call it is the monotonic system clock and the scheduler thread sends events when
// they fall due. A test installs its own clock: the thread stops, and
// RunMidiEngineScheduler sends what has fallen due at the clock's present time.
void SetMidiEngineClock(std::function<int64_t()> clock);
void UseSystemMidiEngineClock();
// Sends every queued event and metronome click due by now; returns how many went.
int32_t RunMidiEngineScheduler();

// --- devices and immediate output --------------------------------------------------
// Opens an output device for a mode: 0 (playback, metronome, panic) marks the device
// as used by playback until stopMidi; 2 (a control-surface output) counts one more
// user. 0, or the port's error.
int32_t initMidiDevice(int32_t device, int32_t mode);
// Ends one user of mode 2 (or the playback use for mode 0); the port closes when
// nothing uses it. 0, or -1 for a device not open.
int32_t closeMidiDevice(int32_t device, int32_t mode);
// True when the output device's port is open here.
bool IsMidiEngineDeviceOpen(int32_t device);
// Sends the event's short message on the device at once; its time is ignored.
// 0, or -1 when the device is not open here, or the port's error.
int32_t playEvent(const MidiEngineEvent* event, int32_t device);

// --- jobs ---------------------------------------------------------------------------
// Queues `count` (1..1024) events for the device, each sent when the engine clock
// reaches its time (events of equal time keep their order). The result is the number
// of events queued, kMidiJobBadArguments for a bad count, device or a device not open,
// kMidiJobOverload when the device's queue cannot take the job.
int32_t startMidiJob(int32_t count, int32_t reserved, const MidiEngineEvent* events, int32_t device);
// As startMidiJob; SysEx events take their bytes from the list's block of that id
// (copied when queued). A SysEx event whose id is not in the list is left out.
int32_t startMidiJobEx(int32_t count, int32_t reserved, const MidiEngineEvent* events, int32_t device,
                       const SysExList* sysEx);
// Sends everything queued at once, in time order per device.
void flushAllJobs();
// Drops everything queued, stops the clock and the metronome, and releases the
// playback use of every device (mode-0 opens). 0.
int32_t stopMidi();
// Events waiting in the device's queue (-1 for all devices together).
int32_t QueuedMidiEvents(int32_t device);
// While held, the scheduler thread sends nothing; a release or a start of the clock
// (startMidiTimer) ends the hold and wakes it. Lets a caller queue events and restart
// the clock without the thread sending some of them by the clock about to be replaced.
void HoldMidiEngineScheduler(bool hold);

// --- the clock and its synchronisation ----------------------------------------------
// Starts the engine clock at time 0; 0, or -1 without a block.
int32_t startMidiTimer(const MidiTimerBlock* block);
bool MidiEngineClockRunning();
// The engine clock's present time in µs (0 while it is stopped).
int64_t MidiEngineTime();
// Sets the event's seconds and milliseconds to the engine clock's present time.
void getMidiTime(MidiEngineEvent* event);
// Forgets the synchronisation reference: the next synchMidiEngine call takes one.
void resetMidiSynch();
// Compares how far the engine clock and the audio time (ms) moved since the last
// call. The result is the engine's deviation in percent of the audio's move (signed,
// engine ahead positive), with the deviation in µs through `deviation`. When the
// deviation exceeds `tolerance` percent the engine clock is set back in step with
// the audio. A first call after resetMidiSynch takes the reference and gives 0; a
// jump of the audio time (backwards, or forwards by more than twice the engine's
// move plus a second) gives -1, "synchronisation lost", and takes a new reference.
int32_t synchMidiEngine(int32_t audioMs, int32_t tolerance, int32_t* deviation);

// --- the metronome --------------------------------------------------------------
// Takes the click parameters. Clicks fall at the engine times t >= 0 (µs) where the
// beat phase t + clickOffset + 1 - beatPeriod is a whole multiple of the beat
// period; a multiple of the bar (beats per bar × period) plays the first-beat note.
// 0, or -1 for a missing block or a period below 1 ms.
int32_t setMetronomParam(const MetronomParams* params);
// Clicks on (when the clock runs, from its present time) and off.
int32_t startMetronom();
int32_t stopMetronom();
bool MetronomRunning();

// --- SysEx thru and controller locks ------------------------------------------------
// Sends the recorded bytes of a SysEx input buffer (mode bit 0x1000) and counts an
// automation SysEx as locked (bit 0x2000). 0, or -1 for a bad header or device.
int32_t mdllThruSysXBlock(const plat::midi::MidiHeader* header, int32_t device, int32_t mode);
// Locks a controller (0..127) of a channel (0..15) against playback on the device;
// a controller of -1 unlocks the channel's controllers, a channel of -1 the device's.
int32_t mdllControllerSperre(int32_t device, int32_t channel, int32_t controller);
// Keeps the time-out that incoming controllers use.
void mdllSetControllerTimeout(int32_t timeout);
int32_t MidiControllerTimeout();

// What the engine's playback asks before it sends a controller.
bool IsMidiControllerLocked(int32_t device, int32_t channel, int32_t controller);
// SysEx blocks counted as locked on a device.
int32_t LockedSysExCount(int32_t device);
