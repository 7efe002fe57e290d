// The program's stream converter for any channel count: the polyphase kernel per
// channel pair, its delay removed from the output and drained at the end. It sits
// behind plat::dsp::StreamResampler (mixdown, recorder, impulse-response copies).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "DSP/resample/PolyphaseResampler.h"
#include "DSP/resample/VarispeedResampler.h"

class PolyphaseStreamConverter {
public:
    // Whole-hertz rates go through the polyphase kernel (quality 32, 64, 256 or
    // 1024 taps, others 64), and so do speed factors that are exactly the ratio
    // of two rates (the recorder's 48000 / 44100); equal rates pass the input
    // through unchanged; other factors, and rates whose factors pass 1280, go
    // through the varispeed resampler.
    bool Open(double inRate, double outRate, int channels, int quality);
    // As plat::dsp::StreamResampler::Process: in null drains the kernel.
    size_t Process(const float* in, size_t frames, float* out, size_t capacity);

private:
    struct Pair {
        ResampleSetup setup;
        ResampleBuffers buffers;
    };
    std::vector<std::unique_ptr<Pair>> pairs_;
    std::vector<std::unique_ptr<VarispeedResampler>> varispeed_;  // one per channel pair
    bool through_ = false;
    bool open_ = false;
    int channels_ = 0;
    int delay_ = 0;               // leading output frames still to drop
    long long inFrames_ = 0;      // input frames taken
    long long outFrames_ = 0;     // output frames handed out
    long long drained_ = 0;       // zero frames fed while draining
    double ratio_ = 1.0;
    std::vector<float> pairIn_, pairOut_, made_, pending_;  // pending: made but not yet handed out
    size_t pendingRead_ = 0;
    void Run(const float* in, size_t frames);
};

// Installs the converter behind plat::dsp::StreamResampler.
void InstallPolyphaseStreamConverter();
