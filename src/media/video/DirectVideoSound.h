// The sound of a video that the whole-file player shows: the file's audio stream
// decoded by the codec area and played on a wave-out device of its own, from a
// media position, at a gain, with a feeder thread that refills each buffer the
// device hands back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/WaveOutFeeder.h"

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
    bool Playing() const { return out_.Handle() && !out_.Finished(); }
    int32_t Device() const { return out_.Device(); }
    // The first frame of the file the last start played from.
    int64_t StartFrame() const { return startFrame_; }

    // Hundredths of a decibel (-10000 and below: silence) as a linear factor.
    static double GainOf(int32_t volume);

private:
    static constexpr int64_t kFramesPerBuffer = 4096;
    static constexpr int64_t kSeekFromSeconds = 5;

    bool Fill(plat::audio::WaveHeader* h);

    std::unique_ptr<plat::codec::MediaStreamDecoder> decoder_;
    int channels_ = 0;
    int64_t startFrame_ = 0;
    std::atomic<double> gain_{1.0};
    // Last: stopped (its feeder joined) before the decoder it reads is gone.
    plat::audio::WaveOutFeeder out_;
};
