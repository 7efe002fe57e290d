// The JACK low-latency driver: a JACK client whose process callback is the buffer
// switch. JACK ports carry float samples; each cycle copies the inputs into the
// half being served, runs the host's switch and copies that half to the outputs.
// Xruns count as dropped buffers; a server that changes the buffer size or goes away
// asks the host for a reset.
#include "platform/audio/JackApi.h"
#include <time.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/audio/LowLatencyDriver.h"

namespace plat::audio {

namespace {

// Connects the host's double-buffer model to a JACK client. Init opens the client and reads the
// server's rate, buffer size and physical ports; CreateBuffers registers one port per requested
// channel, and Start activates the client and wires the ports up. From then on JACK calls
// OnProcess once per cycle, which fills the input half, calls the host and copies out the output
// half. The host's calls and the JACK callbacks share state through atomics, while mutex_ covers
// replacing the buffers and ports.
uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

class JackDriver : public LowLatencyDriver {
public:
    ~JackDriver() override { Exit(); }

    bool Init(LlDriverInfo* info) override {
        std::strncpy(info->name, "JACK", sizeof info->name);
        info->driverVersion = 1;
        jack_status_t status{};
        // With JackNoStartServer the open fails when no server is running instead of launching
        // one.
        client_ = jack_client_open("Qor8_E", JackNoStartServer, &status);
        if (!client_) {
            std::strncpy(info->errorMessage, "No JACK server is running", sizeof info->errorMessage - 1);
            return false;
        }
        bufferSize_ = static_cast<int32_t>(jack_get_buffer_size(client_));
        rate_ = jack_get_sample_rate(client_);
        // The direction is seen from JACK: a physical capture channel is a port that outputs data
        // into the graph, and a playback channel is one that takes input.
        physicalIn_ = CountPorts(JackPortIsPhysical | JackPortIsOutput);
        physicalOut_ = CountPorts(JackPortIsPhysical | JackPortIsInput);
        // Without physical ports the driver still offers two channels each way; ConnectPhysical
        // leaves them unconnected, because the physical counts stay 0.
        inputs_ = physicalIn_ > 0 ? physicalIn_ : 2;
        outputs_ = physicalOut_ > 0 ? physicalOut_ : 2;
        // JACK wants its callbacks set while the client is inactive, so this happens here and not
        // in Start.
        jack_set_process_callback(client_, &JackDriver::Process, this);
        jack_set_xrun_callback(client_, &JackDriver::Xrun, this);
        jack_set_buffer_size_callback(client_, &JackDriver::BufferSizeChanged, this);
        jack_set_sample_rate_callback(client_, &JackDriver::RateChanged, this);
        jack_on_shutdown(client_, &JackDriver::Shutdown, this);
        return true;
    }

    // The client has to outlive its ports, so it is closed last. Clearing client_ makes a second
    // Exit harmless and turns later calls into errors or no-ops.
    void Exit() override {
        if (!client_) return;
        Stop();
        DisposeBuffers();
        jack_client_close(client_);
        client_ = nullptr;
    }

    int32_t Start() override {
        if (!client_ || buffers_.channels.empty()) return kLlInvalidMode;
        if (running_) return kLlOk;
        if (jack_activate(client_) != 0) return kLlHwMalfunction;
        running_ = true;
        // JACK connects ports of active clients only, and deactivating drops the connections, so
        // they are made again after each activation.
        ConnectPhysical();
        return kLlOk;
    }

    int32_t Stop() override {
        // After a server shutdown running_ is already false, so the client is not deactivated
        // again.
        if (!client_ || !running_) return kLlOk;
        jack_deactivate(client_);
        running_ = false;
        return kLlOk;
    }

    int32_t GetChannels(int32_t* inputs, int32_t* outputs) override {
        if (!client_) return kLlNotPresent;
        if (inputs) *inputs = inputs_;
        if (outputs) *outputs = outputs_;
        return kLlOk;
    }

    int32_t GetLatencies(int32_t* input, int32_t* output) override {
        if (!client_) return kLlNotPresent;
        // One buffer is the least latency reported. With a buffer of 256 frames, a port range up
        // to 1024 gives 1024, while one up to 64 leaves 256.
        int32_t in = bufferSize_, out = bufferSize_;
        for (auto& p : ports_) {
            jack_latency_range_t r{};
            jack_port_get_latency_range(p.port, p.isInput ? JackCaptureLatency : JackPlaybackLatency, &r);
            if (p.isInput && static_cast<int32_t>(r.max) > in) in = static_cast<int32_t>(r.max);
            if (!p.isInput && static_cast<int32_t>(r.max) > out) out = static_cast<int32_t>(r.max);
        }
        if (input) *input = in;
        if (output) *output = out;
        return kLlOk;
    }

    int32_t GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity) override {
        if (!client_) return kLlNotPresent;
        if (minSize) *minSize = bufferSize_;
        if (maxSize) *maxSize = bufferSize_;
        if (preferred) *preferred = bufferSize_;
        if (granularity) *granularity = 0;
        return kLlOk;
    }

    // The server owns the rate: only the rate it runs at is possible.
    int32_t CanSampleRate(double rate) override { return client_ && rate == rate_ ? kLlOk : kLlNoClock; }
    int32_t GetSampleRate(double* rate) override {
        if (!client_ || !rate) return kLlNotPresent;
        *rate = rate_;
        return kLlOk;
    }
    // Nothing is changed: asking for the server's current rate succeeds, and another rate is
    // refused.
    int32_t SetSampleRate(double rate) override { return CanSampleRate(rate); }

    int32_t GetChannelInfo(LlChannelInfo* info) override {
        if (!client_ || !info) return kLlNotPresent;
        int32_t limit = info->isInput ? inputs_ : outputs_;
        if (info->channel < 0 || info->channel >= limit) return kLlInvalidParameter;
        info->isActive = 0;
        for (auto& p : ports_)
            if (p.isInput == (info->isInput != 0) && p.number == info->channel) info->isActive = 1;
        info->channelGroup = 0;
        info->type = kLlFloat32LSB;
        std::snprintf(info->name, sizeof info->name, "%s_%d", info->isInput ? "in" : "out", info->channel + 1);
        return kLlOk;
    }

    int32_t CreateBuffers(LlBufferInfo* infos, int32_t count, int32_t size, const LlCallbacks* callbacks) override {
        // Refused while the client is active; the host has to stop first.
        if (!client_ || !callbacks || running_) return kLlInvalidMode;
        if (size != bufferSize_) return kLlInvalidMode;
        std::vector<int32_t> in(static_cast<size_t>(inputs_), kLlFloat32LSB);
        std::vector<int32_t> out(static_cast<size_t>(outputs_), kLlFloat32LSB);
        std::lock_guard<std::mutex> g(mutex_);
        if (!buffers_.Create(infos, count, size, inputs_, outputs_, in, out)) return kLlInvalidParameter;
        for (auto& c : buffers_.channels) {
            // Port names count from 1 while channel numbers count from 0, so input channel 0
            // becomes "in_1".
            std::string name = (c.isInput ? "in_" : "out_") + std::to_string(c.number + 1);
            jack_port_t* p = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                c.isInput ? JackPortIsInput : JackPortIsOutput, 0);
            // If one port fails, those already registered are removed too, so the driver is left
            // with no buffers, not a partial set.
            if (!p) {
                UnregisterPorts();
                buffers_.Clear();
                return kLlNoMemory;
            }
            // Ports are added in the order of buffers_.channels, and OnProcess relies on it:
            // ports_[i] belongs to channels[i].
            ports_.push_back({p, c.isInput, c.number});
        }
        callbacks_ = *callbacks;
        index_ = 0;
        position_ = 0;
        return kLlOk;
    }

    // Stops the client before taking the mutex and removing the ports, so no process cycle is
    // expected to use them any more.
    int32_t DisposeBuffers() override {
        if (!client_) return kLlOk;
        Stop();
        std::lock_guard<std::mutex> g(mutex_);
        UnregisterPorts();
        buffers_.Clear();
        return kLlOk;
    }

    int32_t Future(int32_t selector, void* params) override {
        switch (selector) {
        case kLlEnableTimeCodeRead: timeCode_ = true; return kLlSuccess;
        case kLlDisableTimeCodeRead: timeCode_ = false; return kLlSuccess;
        // Fills words 0 and 2 and leaves word 1 as it was, so params must have room for three
        // 32-bit words. After an xrun the first query names the other half, later ones the half
        // being served: with serving_ at 1, that is 0 and then 1.
        case kLlDroppedBufferQuery: {
            if (!params) return kLlInvalidParameter;
            auto* w = static_cast<uint32_t*>(params);
            w[0] = static_cast<uint32_t>(dropped_.load());
            w[2] = static_cast<uint32_t>(dropPending_.exchange(false) ? serving_.load() ^ 1 : serving_.load());
            return kLlSuccess;
        }
        default: return kLlNotPresent;
        }
    }

    int32_t GetSamplePosition(int64_t* position, int64_t* systemTimeNs) override {
        if (!running_) return kLlNotPresent;
        if (position) *position = lastPosition_;
        if (systemTimeNs) *systemTimeNs = static_cast<int64_t>(lastSystemTime_.load());
        return kLlOk;
    }

private:
    struct Port {
        jack_port_t* port;
        bool isInput;
        int32_t number;
    };

    int32_t CountPorts(unsigned long flags) {
        // JACK returns an array that ends with a null pointer, or null when nothing matches, which
        // counts as 0 ports. The array must be released with jack_free.
        const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
        int32_t n = 0;
        if (names) {
            while (names[n]) ++n;
            jack_free(names);
        }
        return n;
    }

    // Channel k of ours to physical port k, where one exists.
    void ConnectPhysical() {
        const char** caps = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsOutput);
        const char** plays = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
        for (auto& p : ports_) {
            const char** list = p.isInput ? caps : plays;
            int32_t limit = p.isInput ? physicalIn_ : physicalOut_;
            // Channels beyond the physical ports stay registered but unconnected, so the user or
            // another program can still wire them.
            if (!list || p.number >= limit) continue;
            // jack_connect takes the source first: for an input that is the physical port, for an
            // output our own.
            if (p.isInput)
                jack_connect(client_, list[p.number], jack_port_name(p.port));
            else
                jack_connect(client_, jack_port_name(p.port), list[p.number]);
        }
        if (caps) jack_free(caps);
        if (plays) jack_free(plays);
    }

    void UnregisterPorts() {
        for (auto& p : ports_) jack_port_unregister(client_, p.port);
        ports_.clear();
    }

    // JACK takes a plain C function, so the object travels through the argument that was
    // registered in Init.
    static int Process(jack_nframes_t frames, void* arg) { return static_cast<JackDriver*>(arg)->OnProcess(frames); }

    int OnProcess(jack_nframes_t frames) {
        // This runs on JACK's real-time thread, which must not wait for a lock. If the buffers are
        // being changed, the cycle is skipped and 0 still tells JACK that all went well.
        std::unique_lock<std::mutex> g(mutex_, std::try_to_lock);
        if (!g.owns_lock()) return 0;  // buffers are being changed
        int32_t n = static_cast<int32_t>(frames);
        // A cycle of another length than the buffers, as after a change of the server's buffer
        // size, is not passed to the host: the outputs are silenced, and the position and index
        // stay where they are.
        bool fits = n == buffers_.size;
        int32_t index = index_;
        for (size_t i = 0; i < ports_.size(); ++i) {
            // The buffer address may change from one cycle to the next, so it is asked for each
            // time and not kept.
            auto* data = static_cast<float*>(jack_port_get_buffer(ports_[i].port, frames));
            auto& half = buffers_.channels[i].half[index];
            if (ports_[i].isInput && fits) std::memcpy(half.data(), data, half.size());
            if (!ports_[i].isInput && !fits) std::memset(data, 0, sizeof(float) * frames);
        }
        if (!fits) return 0;
        LlTime t{};
        uint64_t now = MonotonicNs();
        // Time and position are published before the host is called, so GetSamplePosition inside
        // the switch agrees with the time info passed to it.
        lastSystemTime_ = now;
        lastPosition_ = position_;
        t.timeInfo.speed = 1.0;
        t.timeInfo.systemTime = now;
        t.timeInfo.samplePosition = static_cast<uint64_t>(position_);
        t.timeInfo.sampleRate = rate_;
        t.timeInfo.flags = kLlSystemTimeValid | kLlSamplePositionValid | kLlSampleRateValid;
        if (timeCode_) {
            t.timeCode.speed = 1.0;
            t.timeCode.timeCodeSamples = static_cast<uint64_t>(position_);
            t.timeCode.flags = kLlTimeCodeValid;
        }
        serving_ = index;
        if (callbacks_.bufferSwitchTimeInfo)
            callbacks_.bufferSwitchTimeInfo(&t, index, 1);
        else if (callbacks_.bufferSwitch)
            callbacks_.bufferSwitch(index, 1);
        // What the host has written when its callback returns goes out in this same cycle; a host
        // that fills the half later misses it.
        for (size_t i = 0; i < ports_.size(); ++i) {
            if (ports_[i].isInput) continue;
            auto* data = static_cast<float*>(jack_port_get_buffer(ports_[i].port, frames));
            std::memcpy(data, buffers_.channels[i].half[index].data(), sizeof(float) * frames);
        }
        // Advancing after the switch makes the reported position that of the first frame in the
        // half: with 256 frames, 0, 256 and 512.
        position_ += n;
        index_ = index ^ 1;
        return 0;
    }

    static int Xrun(void* arg) {
        auto* d = static_cast<JackDriver*>(arg);
        ++d->dropped_;
        // Remembered until the next dropped-buffer query, which clears it; several xruns before
        // that add to the count but give a single pending mark.
        d->dropPending_ = true;
        return 0;
    }

    static int BufferSizeChanged(jack_nframes_t frames, void* arg) {
        auto* d = static_cast<JackDriver*>(arg);
        if (static_cast<int32_t>(frames) != d->bufferSize_) {
            // The new size is stored before the host is told, so a host that reacts by asking
            // again gets the size that CreateBuffers will accept. A call that repeats the known
            // size does nothing.
            d->bufferSize_ = static_cast<int32_t>(frames);
            if (d->callbacks_.message) d->callbacks_.message(kLlResetRequest, 0, nullptr, nullptr);
        }
        return 0;
    }

    static int RateChanged(jack_nframes_t rate, void* arg) {
        auto* d = static_cast<JackDriver*>(arg);
        // The host hears about real changes only; the stored rate then becomes the one
        // CanSampleRate accepts.
        if (static_cast<double>(rate) != d->rate_) {
            d->rate_ = rate;
            if (d->callbacks_.sampleRateDidChange) d->callbacks_.sampleRateDidChange(rate);
        }
        return 0;
    }

    // The client handle stays set, since it still has to be closed by Exit; clearing running_ just
    // makes Stop skip the deactivation.
    static void Shutdown(void* arg) {
        auto* d = static_cast<JackDriver*>(arg);
        d->running_ = false;
        if (d->callbacks_.message) d->callbacks_.message(kLlResetRequest, 0, nullptr, nullptr);
    }

    jack_client_t* client_ = nullptr;
    int32_t bufferSize_ = 0;
    double rate_ = 0;
    int32_t inputs_ = 0, outputs_ = 0, physicalIn_ = 0, physicalOut_ = 0;
    // Held while buffers_ and ports_ are replaced; the process callback only tries to take it.
    std::mutex mutex_;
    LlBufferSet buffers_;
    std::vector<Port> ports_;
    LlCallbacks callbacks_{};
    std::atomic<bool> running_{false};
    std::atomic<bool> timeCode_{false};
    std::atomic<int32_t> dropped_{0};
    std::atomic<bool> dropPending_{false};
    std::atomic<int32_t> serving_{0};
    int32_t index_ = 0;
    int64_t position_ = 0;
    // Atomic copies of the last cycle's values, so GetSamplePosition can read them without the
    // mutex that a running cycle holds.
    std::atomic<int64_t> lastPosition_{0};
    std::atomic<uint64_t> lastSystemTime_{0};
};

}  // namespace

std::unique_ptr<LowLatencyDriver> CreateJackDriver() { return std::make_unique<JackDriver>(); }

}  // namespace plat::audio
