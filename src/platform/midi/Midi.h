// MIDI input and output ports in the multimedia style: devices numbered from 0,
// an input callback per open port (short messages, SysEx buffers, time stamps in
// ms since the port was started), and outputs that send short messages and SysEx.
// Ports are the ALSA sequencer's (when /dev/snd/seq can be opened) after any
// loopback ports: what is sent to loopback output n arrives on loopback input n.
#pragma once

#include <cstdint>
#include <string>

namespace plat::midi {

// Results in the multimedia numbering (0 success).
constexpr int32_t kMidiOk = 0;
constexpr int32_t kMidiError = 1;
constexpr int32_t kMidiBadDeviceId = 2;
constexpr int32_t kMidiAllocated = 4;
constexpr int32_t kMidiInvalidHandle = 5;
constexpr int32_t kMidiNoMemory = 7;
constexpr int32_t kMidiInvalidParam = 11;
constexpr int32_t kMidiUnprepared = 64;
constexpr int32_t kMidiStillPlaying = 65;

// Messages of the input callback (numbered as the multimedia ones).
constexpr uint32_t kMimOpen = 0x3C1;
constexpr uint32_t kMimClose = 0x3C2;
constexpr uint32_t kMimData = 0x3C3;       // param1 packed short message, param2 time
constexpr uint32_t kMimLongData = 0x3C4;   // param1 the MidiHeader, param2 time
constexpr uint32_t kMimError = 0x3C5;
constexpr uint32_t kMimLongError = 0x3C6;  // param1 the header of a broken SysEx
constexpr uint32_t kMimMoreData = 0x3CC;

// A SysEx input buffer. The owner keeps data and bufferLength; the port fills
// bytesRecorded and the flags.
struct MidiHeader {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uintptr_t user = 0;
    uint32_t flags = 0;
};
constexpr uint32_t kHeaderDone = 0x1;
constexpr uint32_t kHeaderPrepared = 0x2;
constexpr uint32_t kHeaderInQueue = 0x4;

class MidiIn;
class MidiOut;

// Called on the port's driver thread (and, for buffers handed back by ResetIn, on the
// caller's thread). It must not close its own port.
using MidiInProc = void (*)(MidiIn* handle, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t param2);

// Sets the number of loopback ports (0..16) and whether ALSA sequencer ports follow
// them, and builds the device lists anew. Only while no port is open. Without a call
// the lists are built on first use: loopbacks from the environment variable
// QOR_MIDI_LOOPBACK (default 0), then the ALSA ports.
void ConfigurePorts(int32_t loopbacks, bool useAlsa);

uint32_t InDeviceCount();
uint32_t OutDeviceCount();
// The device's name; empty for a bad number.
std::string InDeviceName(uint32_t device);
std::string OutDeviceName(uint32_t device);
// True when the device is a loopback port.
bool IsLoopbackIn(uint32_t device);
bool IsLoopbackOut(uint32_t device);

// Input. A port is opened stopped; StartIn lets messages through and takes the
// time origin; StopIn holds them back; ResetIn stops and hands every queued buffer
// back (done, kMimLongData). CloseIn fails with kMidiStillPlaying while buffers are queued.
int32_t OpenIn(MidiIn** handle, uint32_t device, MidiInProc proc, uintptr_t instance);
int32_t CloseIn(MidiIn* handle);
int32_t StartIn(MidiIn* handle);
int32_t StopIn(MidiIn* handle);
int32_t ResetIn(MidiIn* handle);
int32_t PrepareInHeader(MidiIn* handle, MidiHeader* header);
int32_t UnprepareInHeader(MidiIn* handle, MidiHeader* header);
int32_t AddInBuffer(MidiIn* handle, MidiHeader* header);

// Output.
int32_t OpenOut(MidiOut** handle, uint32_t device);
int32_t CloseOut(MidiOut* handle);
// Sends a packed short message (status | data1 << 8 | data2 << 16); its length
// follows from the status byte.
int32_t SendShort(MidiOut* handle, uint32_t message);
// Sends SysEx bytes: a whole message (0xF0 ... 0xF7) or, in order, the parts of one.
int32_t SendLong(MidiOut* handle, const uint8_t* data, uint32_t length);

// Waits until everything sent to loopback output `device` so far has been handed
// to the input side's callback (or dropped when that input is not started).
void WaitLoopbackIdle(uint32_t device);

// Bytes of a short message with this status byte (1 to 3; 0 for SysEx and data bytes).
int32_t ShortMessageLength(uint8_t status);

}  // namespace plat::midi
