// The dummy low-latency driver: a thread that switches the buffer halves every
// buffer period on the monotonic clock (absolute sleeps, so periods do not drift).
// Input channel k returns what output channel k held at the previous switch, which
// lets tests record what they played. Configured drops and reset requests let tests
// reach the host's error paths. In manual-step mode the thread runs a period only
// when StepDummyDriver asks for one, so tests step the switch deterministically.
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio/LowLatencyDriver.h"
#include "platform/os/threads/Thread.h"

namespace plat::audio {

namespace {

// Simulates a low-latency sound device with a thread that calls the host's buffer switch once per
// period. The host calls Init, CreateBuffers and Start in that order; Stop joins the thread, and
// DisposeBuffers and Exit stop it first, so the buffers and callbacks never change under a running
// thread. Run paces itself by the clock or, in manual-step mode, by two counters that Step and Run
// share under stepMutex_. The started manual-step driver is published in g_stepping, which is how
// StepDummyDriver reaches it.
class DummyDriver;
std::mutex g_stepMutex;
DummyDriver* g_stepping = nullptr;  // the started driver in manual-step mode

uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

class DummyDriver : public LowLatencyDriver {
public:
    // Destroying a std::thread that is still joinable ends the program, so the thread has to be
    // joined before the members go.
    ~DummyDriver() override { Exit(); }

    bool Init(LlDriverInfo* info) override {
        // The settings are copied, so a change made through GetDummyDriverConfig reaches a driver
        // at its next Init.
        config_ = GetDummyDriverConfig();
        std::strncpy(info->name, "Dummy", sizeof info->name);
        info->driverVersion = 1;
        // Zero inputs or zero outputs are accepted; the buffer size and the rate must be positive
        // because Run divides one by the other.
        if (config_.inputs < 0 || config_.outputs < 0 || config_.bufferSize <= 0 || config_.sampleRate <= 0 ||
            LlSampleBytes(config_.sampleType) == 0) {
            std::strncpy(info->errorMessage, "Invalid dummy driver settings", sizeof info->errorMessage);
            return false;
        }
        rate_ = config_.sampleRate;
        initialised_ = true;
        return true;
    }

    void Exit() override {
        Stop();
        DisposeBuffers();
        initialised_ = false;
    }

    int32_t Start() override {
        if (!initialised_ || buffers_.channels.empty()) return kLlInvalidMode;
        if (thread_.joinable()) return kLlOk;
        // The flag and the counters are reset before the thread exists; otherwise it could see the
        // quit request of the previous run and end at once.
        quit_ = false;
        {
            std::lock_guard<std::mutex> g(stepMutex_);
            stepsWanted_ = stepsDone_ = 0;
        }
        thread_ = std::thread([this] { Run(); });
        // The driver is published after its counters are reset, so a step request cannot be wiped
        // out by Start.
        if (config_.manualStep) {
            std::lock_guard<std::mutex> g(g_stepMutex);
            g_stepping = this;
        }
        return kLlOk;
    }

    // First withdraws the driver from StepDummyDriver, then raises quit_, wakes the waiters and
    // joins. A clock-driven thread notices after its current sleep, so this can take about a
    // period. It must not be called from a host callback, because those run on the thread being
    // joined.
    int32_t Stop() override {
        if (!thread_.joinable()) return kLlOk;
        {
            std::lock_guard<std::mutex> g(g_stepMutex);
            if (g_stepping == this) g_stepping = nullptr;
        }
        {
            // Setting the flag under the mutex of the condition variable keeps a waiter from
            // testing it just before the change and then sleeping through the notification.
            std::lock_guard<std::mutex> g(stepMutex_);
            quit_ = true;
        }
        stepCv_.notify_all();
        thread_.join();
        return kLlOk;
    }

    // Asks for n periods and waits for them (manual-step mode).
    bool Step(int32_t n) {
        std::unique_lock<std::mutex> g(stepMutex_);
        if (quit_) return false;
        stepsWanted_ += n;
        // The counters keep growing over a run: with 3 periods already wanted, asking for 2 more
        // waits until 5 are done. Asking for 0 succeeds at once when nothing is outstanding.
        const int64_t target = stepsWanted_;
        stepCv_.notify_all();
        stepCv_.wait(g, [&] { return stepsDone_ >= target || quit_; });
        // A Stop during the wait also wakes this, and then the answer is false unless the periods
        // were completed.
        return stepsDone_ >= target;
    }

    int32_t GetChannels(int32_t* inputs, int32_t* outputs) override {
        if (!initialised_) return kLlNotPresent;
        if (inputs) *inputs = config_.inputs;
        if (outputs) *outputs = config_.outputs;
        return kLlOk;
    }

    int32_t GetLatencies(int32_t* input, int32_t* output) override {
        if (!initialised_) return kLlNotPresent;
        if (input) *input = config_.inputLatency;
        if (output) *output = config_.outputLatency;
        return kLlOk;
    }

    int32_t GetBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity) override {
        if (!initialised_) return kLlNotPresent;
        if (minSize) *minSize = config_.bufferSize;
        if (maxSize) *maxSize = config_.bufferSize;
        if (preferred) *preferred = config_.bufferSize;
        // The smallest and largest sizes are equal, so there is no step between sizes to report.
        if (granularity) *granularity = 0;
        return kLlOk;
    }

    int32_t CanSampleRate(double rate) override { return rate >= 8000 && rate <= 192000 ? kLlOk : kLlNoClock; }
    int32_t GetSampleRate(double* rate) override {
        if (!initialised_ || !rate) return kLlNotPresent;
        *rate = rate_;
        return kLlOk;
    }
    int32_t SetSampleRate(double rate) override {
        if (CanSampleRate(rate) != kLlOk) return kLlNoClock;
        rate_ = rate;
        return kLlOk;
    }

    int32_t GetChannelInfo(LlChannelInfo* info) override {
        if (!initialised_ || !info) return kLlNotPresent;
        int32_t limit = info->isInput ? config_.inputs : config_.outputs;
        if (info->channel < 0 || info->channel >= limit) return kLlInvalidParameter;
        info->isActive = 0;
        for (auto& c : buffers_.channels)
            if (c.isInput == (info->isInput != 0) && c.number == info->channel) info->isActive = 1;
        info->channelGroup = 0;
        info->type = config_.sampleType;
        std::snprintf(info->name, sizeof info->name, "Dummy %s %d", info->isInput ? "In" : "Out", info->channel + 1);
        return kLlOk;
    }

    int32_t CreateBuffers(LlBufferInfo* infos, int32_t count, int32_t size, const LlCallbacks* callbacks) override {
        if (!initialised_ || !callbacks) return kLlInvalidMode;
        // The thread reads the buffers and callbacks without a lock, so they may be replaced only
        // while it is not running.
        if (thread_.joinable()) return kLlInvalidMode;
        if (size != config_.bufferSize) return kLlInvalidMode;
        std::vector<int32_t> in(static_cast<size_t>(config_.inputs), config_.sampleType);
        std::vector<int32_t> out(static_cast<size_t>(config_.outputs), config_.sampleType);
        if (!buffers_.Create(infos, count, size, config_.inputs, config_.outputs, in, out)) return kLlInvalidParameter;
        callbacks_ = *callbacks;
        return kLlOk;
    }

    int32_t DisposeBuffers() override {
        Stop();
        buffers_.Clear();
        return kLlOk;
    }

    int32_t Future(int32_t selector, void* params) override {
        switch (selector) {
        case kLlEnableTimeCodeRead: timeCode_ = true; return kLlSuccess;
        case kLlDisableTimeCodeRead: timeCode_ = false; return kLlSuccess;
        // Writes words 0 and 2 of the caller's array and leaves word 1 alone, so params must hold
        // at least three 32-bit words. A pending drop is reported once: with index_ at 0 the first
        // query gives 1 and the next gives 0.
        case kLlDroppedBufferQuery: {
            if (!params) return kLlInvalidParameter;
            auto* w = static_cast<uint32_t*>(params);
            w[0] = static_cast<uint32_t>(dropped_.load());
            w[2] = static_cast<uint32_t>(dropPending_.exchange(false) ? index_.load() ^ 1 : index_.load());
            return kLlSuccess;
        }
        default: return kLlNotPresent;
        }
    }

    int32_t GetSamplePosition(int64_t* position, int64_t* systemTimeNs) override {
        if (!thread_.joinable()) return kLlNotPresent;
        std::lock_guard<std::mutex> g(posMutex_);
        if (position) *position = position_;
        if (systemTimeNs) *systemTimeNs = static_cast<int64_t>(systemTime_);
        return kLlOk;
    }

private:
    void Run() {
        plat::os::SetCurrentThreadPriority(plat::os::Priority::TimeCritical);
        // The rate is a double, so the division keeps its fraction: 512 frames at 48000 Hz give
        // 10666666 ns. The length is worked out once for the whole run.
        const uint64_t periodNs = static_cast<uint64_t>(config_.bufferSize / rate_ * 1e9);
        uint64_t next = MonotonicNs();
        int64_t switches = 0;
        int32_t index = 0;
        bool resetSent = false;
        while (!quit_) {
            if (config_.manualStep) {
                std::unique_lock<std::mutex> g(stepMutex_);
                // A period is counted as done at the top of the next round, so that dropped
                // periods, which leave the loop body early, are counted too, and Step returns only
                // after the whole period is over.
                if (switches > 0) {  // the period asked for last is done
                    ++stepsDone_;
                    stepCv_.notify_all();
                }
                stepCv_.wait(g, [&] { return stepsWanted_ > stepsDone_ || quit_; });
            } else {
                // The deadline advances from the previous deadline, not from the current time, so
                // a slow callback shortens the next sleep instead of shifting all later periods.
                next += periodNs;
                timespec ts{static_cast<time_t>(next / 1000000000ull), static_cast<long>(next % 1000000000ull)};
                // A signal can interrupt the sleep; as the deadline is absolute, sleeping again
                // with the same value loses nothing.
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
                }
            }
            if (quit_) break;
            ++switches;
            // With dropEvery at 4, periods 4, 8 and 12 are lost; 0 turns this off. The index does
            // not flip, so the next switch serves the half that the lost one would have served.
            if (config_.dropEvery > 0 && switches % config_.dropEvery == 0) {
                // A lost period: the position moves on without a switch.
                ++dropped_;
                dropPending_ = true;
                std::lock_guard<std::mutex> g(posMutex_);
                position_ += config_.bufferSize;
                continue;
            }
            // The inputs must be in place before the callback, since the host reads them there.
            LoopInputs(index);
            LlTime t{};
            {
                // The lock is released before the host is called, so the callback can ask for the
                // sample position without blocking on itself.
                std::lock_guard<std::mutex> g(posMutex_);
                systemTime_ = MonotonicNs();
                t.timeInfo.speed = 1.0;
                t.timeInfo.systemTime = systemTime_;
                t.timeInfo.samplePosition = static_cast<uint64_t>(position_);
                t.timeInfo.sampleRate = rate_;
                t.timeInfo.flags = kLlSystemTimeValid | kLlSamplePositionValid | kLlSampleRateValid;
                if (timeCode_) {
                    t.timeCode.speed = 1.0;
                    t.timeCode.timeCodeSamples = static_cast<uint64_t>(position_);
                    t.timeCode.flags = kLlTimeCodeValid;
                }
            }
            // Published before the callback so that a dropped-buffer query made from inside it
            // sees the half being served.
            index_ = index;
            if (callbacks_.bufferSwitchTimeInfo)
                callbacks_.bufferSwitchTimeInfo(&t, index, 1);
            else if (callbacks_.bufferSwitch)
                callbacks_.bufferSwitch(index, 1);
            {
                // The position moves on after the callback, so with 512 frames and no drops
                // successive switches of a new driver report 0, 512 and 1024.
                std::lock_guard<std::mutex> g(posMutex_);
                position_ += config_.bufferSize;
            }
            index ^= 1;
            // The test is "at least" because a dropped period skips this line: with resetAfter and
            // dropEvery both 4, the request goes out at period 5. resetSent limits it to one
            // request per run.
            if (config_.resetAfter > 0 && switches >= config_.resetAfter && !resetSent && callbacks_.message) {
                resetSent = true;
                callbacks_.message(kLlResetRequest, 0, nullptr, nullptr);
            }
        }
    }

    // Input k gets what output k held in the other half (played at the last switch).
    void LoopInputs(int32_t index) {
        for (auto& in : buffers_.channels) {
            if (!in.isInput) continue;
            bool found = false;
            for (auto& out : buffers_.channels) {
                if (out.isInput || out.number != in.number) continue;
                std::memcpy(in.half[index].data(), out.half[index ^ 1].data(), in.half[index].size());
                found = true;
                break;
            }
            // An input without an active output of the same number is cleared, so it does not
            // repeat old data.
            if (!found) std::memset(in.half[index].data(), 0, in.half[index].size());
        }
    }

    DummyDriverConfig config_;
    double rate_ = 48000.0;
    bool initialised_ = false;
    LlBufferSet buffers_;
    LlCallbacks callbacks_{};
    std::thread thread_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> timeCode_{false};
    std::atomic<int32_t> dropped_{0};
    std::atomic<bool> dropPending_{false};
    std::atomic<int32_t> index_{0};
    // Guards position_ and systemTime_, which the thread writes and GetSamplePosition reads.
    std::mutex posMutex_;
    std::mutex stepMutex_;
    std::condition_variable stepCv_;
    // Both are guarded by stepMutex_; a period is due while stepsWanted_ is greater than
    // stepsDone_.
    int64_t stepsWanted_ = 0, stepsDone_ = 0;
    int64_t position_ = 0;
    uint64_t systemTime_ = 0;
};

}  // namespace

// Returns a modifiable reference to one shared object. It has no lock, so it should be set before
// a driver is initialised.
DummyDriverConfig& GetDummyDriverConfig() {
    static DummyDriverConfig config;
    return config;
}

std::unique_ptr<LowLatencyDriver> CreateDummyDriver() { return std::make_unique<DummyDriver>(); }

bool StepDummyDriver(int32_t periods) {
    // The driver stays alive while stepping: Stop (which clears g_stepping under
    // the same lock) is only called by the host thread that also steps.
    DummyDriver* d = nullptr;
    {
        std::lock_guard<std::mutex> g(g_stepMutex);
        d = g_stepping;
    }
    // The wait happens after g_stepMutex is released, because Stop needs that mutex before it can
    // wake a waiting Step. Without a started manual-step driver, or with a negative count, the
    // answer is false.
    return d && periods >= 0 && d->Step(periods);
}

}  // namespace plat::audio
