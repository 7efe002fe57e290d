// The ReWire mixer host. The ReWire library is loaded at run time from the program's
// folder ("ReWire.so") and bound by its twenty entry names; this platform ships none,
// so a normal run takes the "library missing" path: ReWire stays closed without a
// message and the instrument lists hold no ReWire entries. While open, every device
// is driven once per rendered block (and from the idle service while stopped), and
// the transport requests the devices send back reach the program's main frame.
#pragma once

#include <cstdint>
#include <string>

// The records handed to the library's entries (this system's own layout).
extern "C" {
struct RwEvent {  // 24 bytes
    uint16_t type;
    uint16_t reserved;
    int32_t values[5];
};
struct RwDeviceInfo {
    char name[32];
    int32_t channels;
    char channelNames[64][32];
    int32_t maxEvents;
};
struct RwDriveIn {
    RwEvent* events;
    int32_t eventCount;
    uint32_t channelBits[8];
    float* buffers[256];
    int32_t frames;
    int32_t playMode;  // 0 stopped, 1 playing, 2 playing after a jump back
    int32_t songPosition;
    int32_t tempo;  // thousandths of a BPM
    int32_t signatureNumerator, signatureDenominator;
    int32_t loopStart, loopEnd, loopOn;
};
struct RwDriveOut {
    RwEvent* events;
    int32_t maxEvents;
    int32_t eventCount;
    uint32_t servedBits[8];
};
}

constexpr int32_t kRwMaxInputEvents = 1000;

struct ReWireDevice {
    RwDeviceInfo info{};
    void* handle = nullptr;
    uint32_t flags = 0;  // 1 prepared, 2 live
    int32_t sampleOffset = 0;
    RwDriveIn in{};
    RwDriveOut out{};
    int32_t droppedEvents = 0;  // MIDI events past the input record's 1000
};

// What the host needs of the program; set by its start-up (empty: nothing happens).
struct ReWireHostHooks {
    void (*showMessage)(const std::string& text) = nullptr;
    void (*postCommand)(int32_t command) = nullptr;           // 32865 play/stop, 32958 stop
    void (*postReposition)(int32_t samples) = nullptr;       // message 1175
    int32_t (*isPlaying)() = nullptr;                         // playing, preparing or mixing down
    void (*mixerTransport)(int32_t* tempoMilli, int32_t* numerator, int32_t* denominator, int32_t* rate) = nullptr;
    void (*sleepMs)(int32_t ms) = nullptr;
};
ReWireHostHooks& GetReWireHostHooks();
// The folder the library is loaded from (Windows form, ending in '\'); the program's
// folder unless a caller sets another.
std::string& ReWireLibraryFolder();

// Start: opens the library, every registered device and prepares them. 1 when open.
int32_t StartReWire(int32_t renderBlockFrames);
// The steps of the start: the library (1 when open), the devices' information, the
// devices themselves with their event buffers.
int32_t OpenReWire(int32_t renderBlockFrames);
void GetReWireDeviceInfos();
void OpenReWireDevices();
void StopReWire();
bool IsReWireOpen();
int32_t GetReWireDeviceCount();
ReWireDevice* GetReWireDevice(int32_t index);
void BeginReWireBlock(int64_t start, int32_t length);
void EndReWireBlock();
int32_t DriveReWireDevice(ReWireDevice* device, float** outputs, int32_t frames, int32_t* channels);
// Converts MIDI events (status, data 1, data 2, delta frames) into the device's input
// events: at most 1000, the rest counted.
struct RwMidiEvent {
    uint8_t status, data1, data2;
    int32_t delta;
};
void BuildReWireEvents(ReWireDevice* device, const RwMidiEvent* events, int32_t count);
void UseReWireChannel(ReWireDevice* device, int32_t channel, int32_t pairMode);
void IdleReWire();
int32_t ShowReWirePanel(ReWireDevice* device);
bool IsReWireCloseOK();
// The song position (15360 pulses a quarter) of a sample at a rate and tempo.
int32_t ReWireSongPosition(int64_t sample, int32_t tempoMilli, int32_t rate);
int32_t ReWirePlayState();
