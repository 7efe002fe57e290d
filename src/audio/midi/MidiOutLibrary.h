// The MIDI output engine that the input layer and the sync layer send through:
// output devices opened by reference count, short messages from 16-byte event
// records, SysEx blocks passed through, and the controller locks that keep
// controllers being recorded away from playback.
#pragma once

#include <cstdint>

#include "platform/midi/Midi.h"

// The engine's event record: the short message is its third word.
struct MidiEngineEvent {
    uint32_t time;
    uint32_t flags;
    uint32_t message;
    uint32_t extra;
};
static_assert(sizeof(MidiEngineEvent) == 16, "event record is 16 bytes");

// Modes of mdllThruSysXBlock.
constexpr int32_t kSysExThru = 0x1000;   // send the block on the device
constexpr int32_t kSysExLock = 0x2000;   // an automation SysEx: counted as locked against playback

// Sends the event's short message on the device; 0, or -1 when the device is not
// open here, or the port's error.
int32_t playEvent(const MidiEngineEvent* event, int32_t device);
// Opens an output device for one more user (mode 2: a plain user); 0 or the port's error.
int32_t initMidiDevice(int32_t device, int32_t mode);
// Ends one user; the port closes with its last user. 0, or -1 for a device not open.
int32_t closeMidiDevice(int32_t device, int32_t mode);
// Sends the recorded bytes of a SysEx input buffer (mode bit 0x1000) and counts an
// automation SysEx as locked (bit 0x2000). 0, or -1 for a bad header or device.
int32_t mdllThruSysXBlock(const plat::midi::MidiHeader* header, int32_t device, int32_t mode);
// Locks a controller (0..127) of a channel (0..15) against playback on the device;
// a controller of -1 unlocks the channel's controllers, a channel of -1 the device's.
int32_t mdllControllerSperre(int32_t device, int32_t channel, int32_t controller);

// What the engine's playback asks before it sends a controller.
bool IsMidiControllerLocked(int32_t device, int32_t channel, int32_t controller);
// SysEx blocks counted as locked on a device.
int32_t LockedSysExCount(int32_t device);
// Closes every output whatever its user count and forgets the locks (program exit and tests).
void CloseAllMidiEngineDevices();
