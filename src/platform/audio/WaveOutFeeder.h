// A wave-out device fed by a thread of its own: the first device that takes the
// format is opened, a few buffers are primed, and each buffer the device hands back
// is refilled by the caller's fill function and written again until it reports the
// end. Used by the players that stream a file beside the project (a linked wave
// file, a video's sound).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/WaveDevice.h"

namespace plat::audio {

class WaveOutFeeder {
public:
    // Fills the header's buffer (its capacity is the buffer size) and sets its
    // length; false at the end of what there is to play.
    using Fill = std::function<bool(WaveHeader*)>;

    WaveOutFeeder() = default;
    ~WaveOutFeeder() { Stop(); }
    WaveOutFeeder(const WaveOutFeeder&) = delete;
    WaveOutFeeder& operator=(const WaveOutFeeder&) = delete;

    // Opens the device, primes the buffers of `bufferBytes` through `fill` and starts
    // the feeder; false when no device takes the format.
    bool Start(const WaveFormat& format, uint32_t bufferBytes, Fill fill);
    // Stops the feeder, then resets and closes the device: nothing is written after it returns.
    void Stop();
    HWAVEOUT Handle() const { return handle_; }
    int32_t Device() const { return device_; }
    // True once the last filled buffer has been played.
    bool Finished() const { return finished_; }

private:
    static constexpr int kBuffers = 4;
    static void Callback(uint32_t, uint32_t message, uintptr_t instance, uintptr_t header, uintptr_t);
    void Feed();

    Fill fill_;
    HWAVEOUT handle_ = 0;
    int32_t device_ = -1;
    WaveHeader headers_[kBuffers]{};
    std::vector<char> buffers_[kBuffers];
    std::thread feeder_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<WaveHeader*> done_;
    bool quit_ = false;
    int pending_ = 0;
    std::atomic<bool> finished_{false};
};

}  // namespace plat::audio
