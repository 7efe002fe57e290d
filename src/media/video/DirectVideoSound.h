// The sound of a video that the whole-file player shows: the file's audio stream
// decoded by the codec area and played on a wave-out device of its own, from a
// media position, at a gain, with a feeder thread that refills each buffer the
// device hands back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/WaveDevice.h"

namespace plat::codec {
class MediaStreamDecoder;
}

class DirectVideoSound {
public:
    DirectVideoSound();
    ~DirectVideoSound();
    DirectVideoSound(const DirectVideoSound&) = delete;
    DirectVideoSound& operator=(const DirectVideoSound&) = delete;

    // Plays the sound of the file from `ms` (media time) with the media running at
    // `rate` times real time; false when the file has no sound that can be decoded
    // or no output device takes it.
    bool Start(const std::string& localPath, int64_t ms, double rate);
    // Stops and closes the device (nothing more is written after it returns).
    void Stop();
    // Linear factor for the samples still to be played (0 silences them).
    void SetGain(double gain) { gain_.store(gain); }
    double Gain() const { return gain_.load(); }
    // True from a start until the last decoded buffer has been played.
    bool Playing() const { return handle_ && !finished_; }
    int32_t Device() const { return device_; }
    // The first frame of the file the last start played from.
    int64_t StartFrame() const { return startFrame_; }

    // Hundredths of a decibel (-10000 and below: silence) as a linear factor.
    static double GainOf(int32_t volume);

private:
    static constexpr int kBuffers = 4;
    static constexpr int64_t kFramesPerBuffer = 4096;
    static constexpr int64_t kSeekFromSeconds = 5;

    static void Callback(uint32_t, uint32_t message, uintptr_t instance, uintptr_t header, uintptr_t);
    bool Fill(plat::audio::WaveHeader* h);
    void Feed();

    std::unique_ptr<plat::codec::MediaStreamDecoder> decoder_;
    int channels_ = 0;
    plat::audio::HWAVEOUT handle_ = 0;
    int32_t device_ = -1;
    int64_t startFrame_ = 0;
    plat::audio::WaveHeader headers_[kBuffers]{};
    std::vector<int16_t> buffers_[kBuffers];
    std::thread feeder_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<plat::audio::WaveHeader*> done_;
    bool quit_ = false;
    int pending_ = 0;
    std::atomic<bool> finished_{false};
    std::atomic<double> gain_{1.0};
};
