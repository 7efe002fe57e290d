// The MIDI input device layer: the shared input devices and their users (sync,
// recording, controller recording, machine control, panel, thru), the one input
// callback, thru routes to the MIDI outputs, the double-buffered event sets that
// MIDI recording reads, and the short-message and SysEx wrappers of the MIDI
// output engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/Lists.h"
#include "platform/midi/Midi.h"

// Window messages to the main frame.
constexpr uint32_t WM_MIDI_SHORT_MESSAGE = 1180;  // wParam the message, lParam the output device
constexpr uint32_t WM_MTC_TIME_CODE = 20824;      // wParam frame format, lParam the MtcTimeEntry
constexpr uint32_t WM_SYNC_LOST = 20826;
constexpr uint32_t WM_MMC_SYSEX = 20828;          // lParam a MidiSysExCopy the receiver frees
constexpr uint32_t MM_MIM_DATA = 0x3C3;           // wParam 0 speed, 2 chase gain, 0x60 event set, or a status

// User and state bits of a MidiInDevice.
constexpr uint32_t MIDIIN_SYNC = 0x1;
constexpr uint32_t MIDIIN_RECORD = 0x2;
constexpr uint32_t MIDIIN_THRU = 0x4;
constexpr uint32_t MIDIIN_CONTROLLER = 0x8;
constexpr uint32_t MIDIIN_MMC = 0x10;
constexpr uint32_t MIDIIN_PANEL = 0x20;
constexpr uint32_t MIDIIN_THRU_NOROUTE = 0x40;
constexpr uint32_t MIDIIN_NOSYSEX = 0x80;
constexpr uint32_t MIDIIN_SYNC_RUNNING = 0x100;
constexpr uint32_t MIDIIN_RECORD_RUNNING = 0x200;
constexpr uint32_t MIDIIN_CONTROLLER_RUNNING = 0x400;
constexpr uint32_t MIDIIN_STARTED = 0x800;
constexpr uint32_t MIDIIN_STOPPED = 0x1000;
constexpr uint32_t MIDIIN_SYSEX_QUEUED = 0x2000;

constexpr int32_t kMidiSysExBufferSize = 1024;
constexpr int32_t kMidiEventsPerBlock = 1024;
// The most blocks a set holds while no input records: the oldest complete one then
// makes room for new events (an input nobody reads stays bounded).
constexpr int32_t kMidiUnreadBlocks = 16;
constexpr int kMidiMemType = 13;

struct MidiThruRoute {
    int8_t transpose[16];
    uint16_t inputChannelMask;  // bit n passes input channel n; 0xFFFF all
    uint32_t outputChannels;    // bits 0..15 the copy channels; bit 16 the message's own channel
    uint8_t outputDevice;       // 255 while the route is free
    uint8_t users;
};

struct MidiInDevice {
    plat::midi::MidiIn* handle;
    std::atomic<uint32_t> flags;
    uint32_t startTime;
    int32_t userCount;
    void* user;
    std::atomic<uint8_t> activity;
    MidiThruRoute* routes;  // one per output device
    uint8_t controllerLockOutput;  // 255 none
    plat::midi::MidiHeader sysex[2];
    // The time of a SysEx part that filled its buffer without ending the message;
    // the following parts are recorded with it.
    uint32_t continuationTime;
    bool hasContinuationTime;
};

// One received event: a short message, or for SysEx sequence << 8 | 0xF0.
struct MidiInEvent {
    uint32_t device;
    uint32_t message;
    uint32_t time;  // ms since the device was started
};
static_assert(sizeof(MidiInEvent) == 12, "event is 12 bytes");

constexpr uint32_t MEB_COMPLETE = 0x1;
constexpr uint32_t MEB_FILLING = 0x2;

struct MidiEventBlock {
    EngineNode node;
    uint32_t flags;
    int32_t count;
    MidiInEvent events[kMidiEventsPerBlock];
};

struct MidiSysExNode {
    EngineNode node;
    uint32_t flags;
    uint32_t sequence;
    uint32_t size;
    uint8_t* data;
};

struct MidiEventSet {
    EngineList blocks;
    int32_t blockCount;
    MidiEventBlock* current;
    EngineList sysex;
    int32_t sysexCount;
};

// A received machine-control or time-code SysEx for the main frame: made with
// MyGlobalAlloc(length + 8, 13); the bytes follow the two words.
struct MidiSysExCopy {
    uint32_t time;
    uint32_t length;
};
inline uint8_t* MidiSysExCopyData(MidiSysExCopy* c) { return reinterpret_cast<uint8_t*>(c) + 8; }

// Event-set families.
constexpr int32_t kMidiNoteFamily = 0;
constexpr int32_t kMidiControllerFamily = 1;

// What the layer reads of the rest of the program: settings of the sync subsystem
// and the application, and the services of the panel and the transport console.
struct MidiLayerServices {
    std::atomic<int32_t> IndirectMidiThru{1};        // option 46, section Setup
    std::atomic<uint32_t> SyncFlags{0};              // sync flags word (bits below)
    std::atomic<uint32_t> SyncModeFlags{0};          // record/play start pending, ASIO time code
    std::atomic<uint32_t> GlobalSettingsFlags{0};    // bit 0x4000 suspends the sync layer
    std::atomic<int32_t> ClockOutputDevice{-1};      // MIDI clock output device
    std::atomic<int32_t> MtcOutputDevice{-1};        // MTC output device
    // The panel forwarder: 1 when the panel library took the message.
    std::function<int32_t(uint32_t device, uint32_t kind, uint32_t zero, uintptr_t p1, uintptr_t p2)> forwardToPanel;
    // Flashes a transport activity light (0 sync in, 1 sync out, 2 MIDI in).
    std::function<void(int32_t light)> flashLight;
};
constexpr uint32_t SYNCFLAG_INHIBIT_START = 0x1;
constexpr uint32_t SYNCFLAG_CLOSING_INPUT = 0x8;
constexpr uint32_t SYNCMODE_RECORD_START_PENDING = 0x80000;
constexpr uint32_t SYNCMODE_PLAY_START_PENDING = 0x100000;
constexpr uint32_t SYNCMODE_ASIO_TIMECODE = 0x200000;
constexpr uint32_t GSF_SYNC_SUSPENDED = 0x4000;

MidiLayerServices& GetMidiLayerServices();

// The device table (null before InitMidiDeviceLayer) and its counts.
MidiInDevice* GetMidiInDevice(int32_t device);
int32_t MidiInDeviceCount();
int32_t MidiOutDeviceCount();
// The handle of the device opened as sync input, or null.
plat::midi::MidiIn* SyncInputDevice();
// A MIDI recording start left pending for the sync start.
bool MidiRecordStartPending();
void SetMidiRecordStartPending(bool pending);

int32_t InitMidiDeviceLayer();
// Closes every device and output and frees the tables (program exit and tests).
void ShutdownMidiDeviceLayer();

int32_t OpenMidiInDevice(int32_t device, void* window, uint32_t userFlags, void* user);
int32_t CloseMidiInDevice(int32_t device, uint32_t userFlags);
int32_t CloseMidiInDevicesForUsers(uint32_t userFlags, int32_t force);
int32_t StartMidiInDevice(int32_t device, int32_t deferred, uint32_t startFlags);
int32_t StopMidiInDevice(int32_t device, uint32_t startFlags);

int32_t OpenMidiThruRoute(int32_t input, int32_t output, uint32_t outputChannels, int32_t channel, int32_t transpose,
                          uint32_t routeFlags, uint32_t inputChannelMask, uint32_t* startTime);
int32_t CloseMidiThruRoute(int32_t input, int32_t output);
int32_t SendThroughMidiRoute(int32_t input, int32_t output, uint32_t message);
int32_t ReadMidiInActivity(uint8_t* levels, int32_t count);

// Event sets.
void InitMidiEventSets();
void ResetMidiEventSets();
void AddMidiInEvent(int32_t family, uint32_t device, uint32_t message, uint32_t time);
void AddMidiInSysEx(int32_t family, uint32_t device, const plat::midi::MidiHeader* header, uint32_t time);
MidiEventSet* FlushMidiEventSet();
MidiEventSet* SwapMidiEventSet(int32_t family, int32_t doSwitch);
MidiEventSet* TakeMidiEventSet(int32_t kind);
MidiEventSet* FreeMidiEventSet(int32_t kind);
// The four sets (for readers that walk them under the lock) and the lock.
MidiEventSet* GetMidiEventSet(int32_t index);
void LockMidiEvents();
void UnlockMidiEvents();

// Output wrappers.
int32_t SendMidiShortMessage(uint32_t message, int32_t device, int32_t viaMainFrame);
int32_t OpenMidiOutDevice(int32_t device);
int32_t CloseMidiOutDevice(int32_t device);
int32_t ThruSysEx(const plat::midi::MidiHeader* header, int32_t device, int32_t mode);
int32_t LockMidiController(int32_t device, int32_t channel, int32_t controller);

// SysEx input buffers of a device.
void QueueMidiInBuffers(int32_t device);
void ReleaseMidiInBuffers(int32_t device);

// Windows as users of an input device: the program's shared input table opens a
// device with this user bit, and every short message of such a device goes to the
// sink (on the driver's thread) with the device's time stamp.
constexpr uint32_t MIDIIN_WINDOWS = 0x40000;
using MidiInWindowSink = void (*)(int32_t device, uint32_t message, uint32_t time);
void SetMidiInWindowSink(MidiInWindowSink sink);

// The input callback of every device.
void MidiInProc(plat::midi::MidiIn* handle, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t param2);
