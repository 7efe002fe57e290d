// Real-time convolution of 48 kHz stereo with a 2 s and a 10 s impulse response:
// the room simulation's driver kernel (growing partitions from 256 frames, and
// uniform partitions) beside zita-convolver (the convolution engine of jconvolver,
// Debian libzita-convolver-dev, built in when present) with 256-frame periods.
// The "realtime" counter is seconds of stereo audio convolved per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "DSP/convolution/DSPA_ConvolutionRT.h"

#ifdef QOR_HAVE_ZITA
#include <dirent.h>
#include <sched.h>
#include <unistd.h>
#include <zita-convolver.h>

#include <fstream>
#include <sstream>
#include <string>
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
    ConvolutionKernelPtr k = BuildConvolutionKernel(ir, s, 2);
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
// Whether every real-time (SCHED_FIFO) thread of this process has run up to its
// first wait: none is still runnable without having been scheduled.
bool LevelThreadsRunning() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return true;
    bool running = true;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(f, line)) continue;
        const size_t paren = line.rfind(')');
        if (paren == std::string::npos) continue;
        std::istringstream fields(line.substr(paren + 1));
        std::string state, field;
        fields >> state;  // field 3; the policy is field 41
        for (int i = 4; i <= 41 && fields >> field; ++i) {
        }
        if (field == "1" && state != "S") running = false;  // SCHED_FIFO, not yet waiting
    }
    closedir(tasks);
    return running;
}

void BM_ZitaConvolver(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    ImpulseResponse ir = Room(seconds);
    const uint32_t quantum = 256, len = static_cast<uint32_t>(ir.samples[0].size());
    // Kept on the heap: when its threads miss the stop it is left behind.
    Convproc& conv = *new Convproc;
    if (conv.configure(2, 2, len, quantum, quantum, Convproc::MAXPART, 0.0f) != 0) {
        state.SkipWithError("zita-convolver refused the configuration");
        delete &conv;
        return;
    }
    for (uint32_t c = 0; c < 2; ++c) conv.impdata_create(c, c, 1, ir.samples[c].data(), 0, static_cast<int32_t>(len));
    // Its partition threads run below the caller at fixed priorities (as jconvolver starts them).
    if (conv.start_process(60, SCHED_FIFO) != 0) {
        state.SkipWithError("zita-convolver could not start its threads (real-time scheduling refused)");
        delete &conv;
        return;
    }
    // A partition thread that has not run yet when the stop comes never sees it
    // (zita-convolver 4 marks a level running from inside its thread): the
    // threads start before the first cycle.
    for (int waited = 0; waited < 2000 && !LevelThreadsRunning(); ++waited) usleep(1000);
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
    // The stop is waited for at most 5 s; threads that missed it are left behind
    // (with their convolver) rather than hanging the whole benchmark run.
    bool stopped = false;
    for (int waited = 0; waited < 5000 && !(stopped = conv.check_stop()); ++waited) usleep(1000);
    if (!stopped) {
        state.SkipWithError("zita-convolver's partition threads did not stop");
        return;
    }
    conv.cleanup();
    delete &conv;
    state.counters["hop"] = quantum;
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * quantum / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZitaConvolver)->Arg(2)->Arg(10)->UseRealTime()->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK(BM_RoomConvolutionGrowing)->Arg(2)->Arg(10)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoomConvolutionUniform)->Arg(2)->Arg(10)->UseRealTime()->Unit(benchmark::kMicrosecond);
