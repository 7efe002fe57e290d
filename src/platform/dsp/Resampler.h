// Sample-rate conversion of interleaved float streams, block by block, for the
// mixdown, the recorder and the impulse-response copies. Quality values are the
// mixdown's converter settings: 32, 64, 256 or 1024 (higher is slower and
// cleaner); other values read as 64. The converter itself is the program's own
// (installed at start-up); the output has no delay and a drain call empties it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::dsp {

// The converter behind StreamResampler, installed by the program's start-up.
struct StreamResamplerHooks {
    // A converter state, or null when the rates, channels or quality are unusable.
    void* (*open)(double inRate, double outRate, int channels, int quality) = nullptr;
    void (*close)(void* state) = nullptr;
    // As StreamResampler::Process.
    size_t (*process)(void* state, const float* in, size_t frames, float* out, size_t capacity) = nullptr;
};
StreamResamplerHooks& GetStreamResamplerHooks();

class StreamResampler {
public:
    StreamResampler() = default;
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    // False when the rates or channel count are not usable.
    bool Open(double inRate, double outRate, int channels, int quality);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // Converts `frames` input frames; writes at most `capacity` frames and returns
    // how many were written. `in` null with frames 0 drains what the filter holds.
    size_t Process(const float* in, size_t frames, float* out, size_t capacity);
    // The output frames that `frames` input frames make, rounded up, plus a margin.
    size_t OutputCapacity(size_t frames) const;

private:
    void* handle_ = nullptr;
    double ratio_ = 1.0;
};

}  // namespace plat::dsp
