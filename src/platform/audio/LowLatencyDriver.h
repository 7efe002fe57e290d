// The low-latency callback driver: one driver at a time, loaded by name from a
// built-in list, with non-interleaved double buffers per channel and a buffer-switch
// callback on the driver's own thread (the shape of the ASIO host interface).
// Drivers: "JACK" (a JACK client; the process callback is the buffer switch, xruns
// are dropped buffers) and "Dummy" (a timer thread that switches buffers on its own
// clock; its inputs return what its outputs played one switch earlier).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::audio {

// Results (the host interface's numbering).
constexpr int32_t kLlOk = 0;
constexpr int32_t kLlSuccess = 0x3f4847a0;  // answer of a supported Future selector
constexpr int32_t kLlNotPresent = -1000;
constexpr int32_t kLlHwMalfunction = -999;
constexpr int32_t kLlInvalidParameter = -998;
constexpr int32_t kLlInvalidMode = -997;
constexpr int32_t kLlNoClock = -995;
constexpr int32_t kLlNoMemory = -994;

// Sample types of a channel.
enum LlSampleType : int32_t {
    kLlInt16MSB = 0, kLlInt24MSB = 1, kLlInt32MSB = 2, kLlFloat32MSB = 3, kLlFloat64MSB = 4,
    kLlInt32MSB16 = 8, kLlInt32MSB18 = 9, kLlInt32MSB20 = 10, kLlInt32MSB24 = 11,
    kLlInt16LSB = 16, kLlInt24LSB = 17, kLlInt32LSB = 18, kLlFloat32LSB = 19, kLlFloat64LSB = 20,
    kLlInt32LSB16 = 24, kLlInt32LSB18 = 25, kLlInt32LSB20 = 26, kLlInt32LSB24 = 27,
};
// Bytes of one sample of a type; 0 for an unknown type.
int32_t LlSampleBytes(int32_t type);

struct LlDriverInfo {
    int32_t hostVersion;      // in: 2
    int32_t driverVersion;    // out
    char name[32];            // out
    char errorMessage[124];   // out
    void* sysRef;             // in: the main window or null
};

struct LlBufferInfo {
    int32_t isInput;
    int32_t channelNum;
    void* buffers[2];  // out: the two halves
};

struct LlChannelInfo {
    int32_t channel;     // in
    int32_t isInput;     // in
    int32_t isActive;    // out
    int32_t channelGroup;
    int32_t type;        // LlSampleType
    char name[32];
};

// Time of a switch. Flags of timeInfo: 1 system time valid, 2 sample position
// valid, 4 sample rate valid. Flags of timeCode: 1 valid.
struct LlTimeInfo {
    double speed;
    uint64_t systemTime;      // ns
    uint64_t samplePosition;  // samples since start
    double sampleRate;
    uint32_t flags;
};
struct LlTimeCode {
    double speed;
    uint64_t timeCodeSamples;
    uint32_t flags;
};
struct LlTime {
    LlTimeInfo timeInfo;
    LlTimeCode timeCode;
};
constexpr uint32_t kLlSystemTimeValid = 1, kLlSamplePositionValid = 2, kLlSampleRateValid = 4;
constexpr uint32_t kLlTimeCodeValid = 1;

// Callback message selectors.
constexpr int32_t kLlSelectorSupported = 1, kLlEngineVersion = 2, kLlResetRequest = 3, kLlBufferSizeChange = 4,
                  kLlResyncRequest = 5, kLlLatenciesChanged = 6, kLlSupportsTimeInfo = 7, kLlSupportsTimeCode = 8,
                  kLlMMCCommand = 9;

struct LlCallbacks {
    void (*bufferSwitch)(int32_t index, int32_t directProcess);
    void (*sampleRateDidChange)(double rate);
    int32_t (*message)(int32_t selector, int32_t value, void* message, double* opt);
    LlTime* (*bufferSwitchTimeInfo)(LlTime* time, int32_t index, int32_t directProcess);
};

// Future selectors.
constexpr int32_t kLlEnableTimeCodeRead = 1, kLlDisableTimeCodeRead = 2, kLlSetInputMonitor = 3;
// The dropped-buffer query: params is three 32-bit words; the driver answers
// kLlSuccess and puts its dropped-buffer count in word 0 and, in word 2, the index of
// the half it expects the host to be serving (the other one after a drop).
constexpr int32_t kLlDroppedBufferQuery = 0x520001;
struct LlInputMonitor {
    int32_t input, output, gain, state, pan;
};

// A driver behind the host functions.
class LowLatencyDriver {
public:
    virtual ~LowLatencyDriver() = default;
    virtual bool Init(LlDriverInfo* info) = 0;  // fills name, version; error text on failure
    virtual void Exit() = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop() = 0;
    virtual int32_t GetChannels(int32_t* inputs, int32_t* outputs) = 0;
    virtual int32_t GetLatencies(int32_t* input, int32_t* output) = 0;
    virtual int32_t GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity) = 0;
    virtual int32_t CanSampleRate(double rate) = 0;
    virtual int32_t GetSampleRate(double* rate) = 0;
    virtual int32_t SetSampleRate(double rate) = 0;
    virtual int32_t GetChannelInfo(LlChannelInfo* info) = 0;
    virtual int32_t CreateBuffers(LlBufferInfo* infos, int32_t count, int32_t size, const LlCallbacks* callbacks) = 0;
    virtual int32_t DisposeBuffers() = 0;
    virtual int32_t ControlPanel() { return kLlNotPresent; }
    virtual int32_t Future(int32_t selector, void* params) = 0;
    virtual int32_t OutputReady() { return kLlOk; }
    virtual int32_t GetSamplePosition(int64_t* position, int64_t* systemTimeNs) = 0;
};

std::unique_ptr<LowLatencyDriver> CreateJackDriver();
std::unique_ptr<LowLatencyDriver> CreateDummyDriver();

// The settings of the dummy driver, read by its Init.
struct DummyDriverConfig {
    int32_t inputs = 4;
    int32_t outputs = 4;
    int32_t bufferSize = 256;
    double sampleRate = 48000.0;
    int32_t sampleType = kLlFloat32LSB;
    int32_t inputLatency = 256, outputLatency = 256;
    // Every n-th switch is reported as dropped (0: never).
    int32_t dropEvery = 0;
    // Ask for a reset after this many switches (0: never).
    int32_t resetAfter = 0;
    // Periods run only when StepDummyDriver asks for them (no clock).
    bool manualStep = false;
};
DummyDriverConfig& GetDummyDriverConfig();
// Runs `periods` periods of a started dummy driver in manual-step mode on its own
// thread and returns when they are done; false when no such driver runs.
bool StepDummyDriver(int32_t periods);

// The driver list and loading by name (one driver loaded at a time).
std::vector<std::string> GetLowLatencyDriverNames();
bool LoadLowLatencyDriver(const std::string& name);
void RemoveCurrentLowLatencyDriver();

// The host functions over the loaded driver; kLlNotPresent without one.
int32_t LlInit(LlDriverInfo* info);
int32_t LlExit();
int32_t LlStart();
int32_t LlStop();
int32_t LlGetChannels(int32_t* inputs, int32_t* outputs);
int32_t LlGetLatencies(int32_t* input, int32_t* output);
int32_t LlGetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity);
int32_t LlCanSampleRate(double rate);
int32_t LlGetSampleRate(double* rate);
int32_t LlSetSampleRate(double rate);
int32_t LlGetChannelInfo(LlChannelInfo* info);
int32_t LlCreateBuffers(LlBufferInfo* infos, int32_t count, int32_t size, const LlCallbacks* callbacks);
int32_t LlDisposeBuffers();
int32_t LlControlPanel();
int32_t LlFuture(int32_t selector, void* params);
int32_t LlOutputReady();
int32_t LlGetSamplePosition(int64_t* position, int64_t* systemTimeNs);

// Asks real-time scheduling for the calling thread (the driver thread, at its first
// switch after priorities were raised); the requested level is kept when refused.
void RequestDriverThreadRealtime();

// Shared by the drivers: the two halves of every created channel.
class LlBufferSet {
public:
    // Allocates size samples of each channel's type twice and fills the infos; false on bad input.
    bool Create(LlBufferInfo* infos, int32_t count, int32_t size, int32_t inputs, int32_t outputs,
                const std::vector<int32_t>& inputTypes, const std::vector<int32_t>& outputTypes);
    void Clear();
    struct Channel {
        bool isInput;
        int32_t number;
        int32_t type;
        std::vector<uint8_t> half[2];
    };
    std::vector<Channel> channels;
    int32_t size = 0;
};

}  // namespace plat::audio
