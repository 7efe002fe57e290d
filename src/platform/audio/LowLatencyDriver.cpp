// The driver list, the loaded driver and the host functions over it.
#include "platform/audio/LowLatencyDriver.h"

#include <cstring>
#include <mutex>

#include "platform/os/threads/Thread.h"

namespace plat::audio {

// Holds at most one loaded driver and forwards the host calls to it, and manages the sample memory
// whose addresses the host receives. LoadLowLatencyDriver swaps the driver under a mutex; the Ll
// functions then go to it and answer kLlNotPresent while none is loaded. LlBufferSet turns the
// host's channel requests into two zeroed halves per channel and writes their addresses back,
// sizing them through LlSampleBytes, which gives 0 for a type outside its list.
int32_t LlSampleBytes(int32_t type) {
    switch (type) {
    case kLlInt16MSB:
    case kLlInt16LSB: return 2;
    case kLlInt24MSB:
    case kLlInt24LSB: return 3;
    case kLlInt32MSB:
    case kLlFloat32MSB:
    case kLlInt32LSB:
    case kLlFloat32LSB:
    case kLlInt32MSB16:
    case kLlInt32MSB18:
    case kLlInt32MSB20:
    case kLlInt32MSB24:
    case kLlInt32LSB16:
    case kLlInt32LSB18:
    case kLlInt32LSB20:
    case kLlInt32LSB24: return 4;
    case kLlFloat64MSB:
    case kLlFloat64LSB: return 8;
    default: return 0;
    }
}

// Starts from an empty set, so memory from an earlier Create is released and pointers to it die
// here. inputTypes and outputTypes must hold at least inputs and outputs entries, since a channel
// number below the limit indexes them directly.
bool LlBufferSet::Create(LlBufferInfo* infos, int32_t count, int32_t bufferSize, int32_t inputs, int32_t outputs,
                         const std::vector<int32_t>& inputTypes, const std::vector<int32_t>& outputTypes) {
    Clear();
    if (!infos || count <= 0 || bufferSize <= 0) return false;
    for (int32_t i = 0; i < count; ++i) {
        const LlBufferInfo& b = infos[i];
        int32_t limit = b.isInput ? inputs : outputs;
        if (b.channelNum < 0 || b.channelNum >= limit) {
            Clear();
            return false;
        }
        Channel c;
        c.isInput = b.isInput != 0;
        c.number = b.channelNum;
        c.type = b.isInput ? inputTypes[static_cast<size_t>(b.channelNum)] : outputTypes[static_cast<size_t>(b.channelNum)];
        // 256 samples of kLlInt24LSB give 256 x 3 = 768 bytes for each half.
        size_t bytes = static_cast<size_t>(bufferSize) * static_cast<size_t>(LlSampleBytes(c.type));
        c.half[0].assign(bytes, 0);
        c.half[1].assign(bytes, 0);
        channels.push_back(std::move(c));
    }
    // The infos are written only after every channel has passed, so a refused request leaves the
    // host's pointers as they were.
    for (int32_t i = 0; i < count; ++i) {
        infos[i].buffers[0] = channels[static_cast<size_t>(i)].half[0].data();
        infos[i].buffers[1] = channels[static_cast<size_t>(i)].half[1].data();
    }
    size = bufferSize;
    return true;
}

void LlBufferSet::Clear() {
    channels.clear();
    size = 0;
}

namespace {
std::mutex g_mutex;
std::unique_ptr<LowLatencyDriver> g_driver;
}  // namespace

std::vector<std::string> GetLowLatencyDriverNames() { return {"JACK", "Dummy"}; }

bool LoadLowLatencyDriver(const std::string& name) {
    std::lock_guard<std::mutex> g(g_mutex);
    // The old driver is destroyed before the next is built, so the two never exist together; an
    // unknown name therefore leaves no driver loaded.
    g_driver.reset();
    if (name == "JACK")
        g_driver = CreateJackDriver();
    else if (name == "Dummy")
        g_driver = CreateDummyDriver();
    return g_driver != nullptr;
}

void RemoveCurrentLowLatencyDriver() {
    std::lock_guard<std::mutex> g(g_mutex);
    g_driver.reset();
}

void RequestDriverThreadRealtime() { plat::os::SetCurrentThreadPriority(plat::os::Priority::TimeCritical); }

// Returns from the enclosing function on both paths, so nothing placed after it would run.
#define LL_CALL(expr)                              \
    do {                                           \
        if (!g_driver) return kLlNotPresent;       \
        return g_driver->expr;                     \
    } while (0)

int32_t LlInit(LlDriverInfo* info) {
    if (!g_driver || !info) return kLlNotPresent;
    // Emptied first, so a driver that fails without giving a text leaves an empty string.
    info->errorMessage[0] = 0;
    return g_driver->Init(info) ? kLlOk : kLlNotPresent;
}

int32_t LlExit() {
    if (!g_driver) return kLlNotPresent;
    // The driver object stays loaded after this; a later load or removal destroys it.
    g_driver->Exit();
    return kLlOk;
}

int32_t LlStart() { LL_CALL(Start()); }
int32_t LlStop() { LL_CALL(Stop()); }
int32_t LlGetChannels(int32_t* inputs, int32_t* outputs) { LL_CALL(GetChannels(inputs, outputs)); }
int32_t LlGetLatencies(int32_t* input, int32_t* output) { LL_CALL(GetLatencies(input, output)); }
int32_t LlGetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity) {
    LL_CALL(GetBufferSize(minSize, maxSize, preferred, granularity));
}
int32_t LlCanSampleRate(double rate) { LL_CALL(CanSampleRate(rate)); }
int32_t LlGetSampleRate(double* rate) { LL_CALL(GetSampleRate(rate)); }
int32_t LlSetSampleRate(double rate) { LL_CALL(SetSampleRate(rate)); }
int32_t LlGetChannelInfo(LlChannelInfo* info) { LL_CALL(GetChannelInfo(info)); }
int32_t LlCreateBuffers(LlBufferInfo* infos, int32_t count, int32_t size, const LlCallbacks* callbacks) {
    LL_CALL(CreateBuffers(infos, count, size, callbacks));
}
int32_t LlDisposeBuffers() { LL_CALL(DisposeBuffers()); }
int32_t LlControlPanel() { LL_CALL(ControlPanel()); }
int32_t LlFuture(int32_t selector, void* params) { LL_CALL(Future(selector, params)); }
int32_t LlOutputReady() { LL_CALL(OutputReady()); }
int32_t LlGetSamplePosition(int64_t* position, int64_t* systemTimeNs) {
    LL_CALL(GetSamplePosition(position, systemTimeNs));
}

}  // namespace plat::audio
