// Frames per second of the real-time EQ, dynamics and reverb kernels on 48 kHz
// stereo float blocks, in memory (bench/dsp_peers.py times them as whole processes
// with file input and output beside sox).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "audio/kernels/DynamicsBlock.h"
#include "audio/kernels/EchoReverb.h"
#include "audio/kernels/EqFilters.h"
#include "audio/render/RenderGlobals.h"

namespace {
// Each benchmark fills in its kernel's parameters by hand, then in every iteration restores the
// same noise block and has the kernel process it in place. The rate counts frames, 4096 a pass,
// not single channel values. All three set the global EngineSampleFormat themselves, so none
// relies on another having run before it.
constexpr int kFrames = 4096;
std::vector<float> Noise() {
    std::vector<float> v(2 * kFrames);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    for (float& x : v) x = u(rng);
    return v;
}
// c4 + c5 is 1 and c4 - c5 is the linear gain V. For 1000 Hz and 6 dB, w is 0.131 and t 0.0327,
// which gives c2 = 0.937, c3 = -1.920, V = 1.995, c4 = 1.498 and c5 = -0.498.
EqFilter Peaking(double fc, double db) {
    EqFilter f{};
    const double w = 2 * M_PI * fc / 48000, t = std::tan(0.5 * w / 2), V = std::pow(10.0, db / 20);
    f.gain = 1;
    f.c2 = float((1 - t) / (1 + t));
    f.c3 = float(-std::cos(w) * (1 + f.c2));
    f.c4 = float((1 + V) / 2);
    f.c5 = float((1 - V) / 2);
    return f;
}
}  // namespace

static void BM_EqFourPeakingBands(benchmark::State& state) {
    EngineSampleFormat = kEngineFormatFloat;
    auto src = Noise(), buf = src;
    EqFilter f[4] = {Peaking(100, 3), Peaking(1000, 6), Peaking(4000, -4), Peaking(10000, 2)};
    // The first two values of each band repeat the gain and frequency of the filter at the same
    // index, so both arrays must be changed together.
    EqBand b[4] = {{3, 100, 0.7f, 3}, {6, 1000, 0.7f, 3}, {-4, 4000, 0.7f, 3}, {2, 10000, 0.7f, 3}};
    for (auto _ : state) {
        // Without this copy each pass would filter the output of the last one, and the boosted
        // bands would keep growing. The copy counts in the measured time.
        buf = src;
        ApplyEqBandsFloat(f, b, 4, buf.data(), kFrames, 2, 0.0f, 1);
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EqFourPeakingBands);

static void BM_DynamicsCompressor(benchmark::State& state) {
    EngineSampleFormat = kEngineFormatFloat;
    SetFallbackProjectRate(48000);
    auto src = Noise(), buf = src;
    DynamicsBlock d = DefaultDynamicsBlock();
    d.attack = 5, d.release = 50, d.threshold = -20, d.ratio = 4, d.mode = 2;
    // Done once, after the parameters are set, so whatever the kernel keeps in d carries on from
    // block to block.
    PrepareDynamicsBlock(&d);
    ResetDynamicsBlock(&d);
    for (auto _ : state) {
        buf = src;
        ProcessDynamicsFloatStereo(&d, buf.data(), kFrames);
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DynamicsCompressor);

static void BM_Reverb(benchmark::State& state) {
    EngineSampleFormat = kEngineFormatFloat;
    HallState r{};
    const int lens[16] = {1116, 1188, 1277, 1356, 1422, 1491, 1139, 1211, 1300, 1379, 1445, 1514, 556, 441, 579, 464};
    int total = 0;
    // Stores each length and adds it up, 17878 floats in all for one buffer behind the sixteen
    // delays. Entries 6 to 11 are entries 0 to 5 plus 23, and 14 and 15 are 12 and 13 plus 23.
    for (int i = 0; i < 16; ++i) total += r.delayLengths[i] = lens[i];
    std::vector<float> line(total, 0.0f);
    r.buffer = line.data();
    r.totalLength = total;
    for (int i = 0; i < 12; ++i) r.combGains[i] = -0.84f;
    r.damping = 0.8f, r.crossFactor = 0.3f, r.allpassGain = 0.5f;
    auto src = Noise(), buf = src;
    for (auto _ : state) {
        buf = src;
        // The length passed here is in values, 8192, where the other two kernels are given frames.
        ProcessReverbFloat(&r, 16000, buf.data(), 2 * kFrames, 2, 0, -1);
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Reverb);
