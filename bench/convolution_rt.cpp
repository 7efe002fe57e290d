// Real-time convolution of 48 kHz stereo with a 2 s and a 10 s impulse response:
// the room simulation's driver kernel (growing partitions from 256 frames, and
// uniform partitions) beside zita-convolver (the convolution engine of jconvolver,
// Debian libzita-convolver-dev, built in when present) with 256-frame periods.
// The "realtime" counter is seconds of stereo audio convolved per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "DSP/DSPA_ConvolutionRT.h"

#ifdef QOR_HAVE_ZITA
#include <sched.h>
#include <zita-convolver.h>
#endif

namespace {

constexpr int kRate = 48000;

ImpulseResponse Room(int seconds) {
    ImpulseResponse ir;
    ir.channels = 2;
    ir.rate = kRate;
    std::mt19937 rng(7);
    std::normal_distribution<float> g(0, 1);
    const size_t n = static_cast<size_t>(seconds) * kRate;
    for (int c = 0; c < 2; ++c) {
        ir.samples[c].resize(n);
        for (size_t i = 0; i < n; ++i) ir.samples[c][i] = 0.05f * g(rng) * std::exp(-static_cast<float>(i) / (0.3f * n));
    }
    return ir;
}

void Driver(benchmark::State& state, bool growing) {
    const int seconds = static_cast<int>(state.range(0));
    const ImpulseResponse ir = Room(seconds);
    ConvolutionSettings s;
    s.growing = growing;
    s.minBlock = 512;  // a hop of 256 frames
    s.partLength = 32768;
    ConvolutionKernelPtr k = MakeConvolutionKernel(ir, s, 2);
    const int n = ConvolutionHop(k.get());
    std::mt19937 rng(1);
    std::normal_distribution<float> g(0, 1);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(static_cast<size_t>(n));
        out[c].resize(static_cast<size_t>(n));
    }
    const float* ip[2] = {in[0].data(), in[1].data()};
    float* op[2] = {out[0].data(), out[1].data()};
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c)
            for (float& v : in[c]) v = g(rng);
        RunConvolutionHop(k.get(), ip, op);
        benchmark::DoNotOptimize(out[0].data());
    }
    state.counters["hop"] = n;
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n / kRate, benchmark::Counter::kIsRate);
}

void BM_RoomConvolutionGrowing(benchmark::State& state) { Driver(state, true); }
void BM_RoomConvolutionUniform(benchmark::State& state) { Driver(state, false); }

#ifdef QOR_HAVE_ZITA
void BM_ZitaConvolver(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    ImpulseResponse ir = Room(seconds);
    const uint32_t quantum = 256, len = static_cast<uint32_t>(ir.samples[0].size());
    Convproc conv;
    if (conv.configure(2, 2, len, quantum, quantum, Convproc::MAXPART, 0.0f) != 0) {
        state.SkipWithError("zita-convolver refused the configuration");
        return;
    }
    for (uint32_t c = 0; c < 2; ++c) conv.impdata_create(c, c, 1, ir.samples[c].data(), 0, static_cast<int32_t>(len));
    // Its partition threads run below the caller at fixed priorities (as jconvolver starts them).
    if (conv.start_process(60, SCHED_FIFO) != 0) {
        state.SkipWithError("zita-convolver could not start its threads (real-time scheduling refused)");
        return;
    }
    std::mt19937 rng(1);
    std::normal_distribution<float> g(0, 1);
    for (auto _ : state) {
        for (uint32_t c = 0; c < 2; ++c) {
            float* p = conv.inpdata(c);
            for (uint32_t i = 0; i < quantum; ++i) p[i] = g(rng);
        }
        conv.process(true);  // waits for the longer partitions: all work is counted
        benchmark::DoNotOptimize(conv.outdata(0));
    }
    conv.stop_process();
    while (!conv.check_stop()) sched_yield();
    conv.cleanup();
    state.counters["hop"] = quantum;
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * quantum / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZitaConvolver)->Arg(2)->Arg(10)->UseRealTime()->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK(BM_RoomConvolutionGrowing)->Arg(2)->Arg(10)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoomConvolutionUniform)->Arg(2)->Arg(10)->UseRealTime()->Unit(benchmark::kMicrosecond);
