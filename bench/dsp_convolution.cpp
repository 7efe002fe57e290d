// Partitioned convolution of 48 kHz stereo with a 2 s impulse response; the
// "realtime" counter is seconds of audio convolved per second (a multiple of real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "DSP/convolution/Convolution.h"

// Plans the partitions for block size B, turns a decaying noise response into spectra segment by
// segment, then times one block per iteration: fresh noise goes into the stereo ring, and left and
// right are convolved in turn. Both channels read the same ring and spectra and share the work
// buffers w1 and w2, but each has its own accumulator and its own copy of the plan.
static void BM_PartitionedConvolutionStereo48k2s(benchmark::State& state) {
    const int B = static_cast<int>(state.range(0)), M = 4096, N = 96000;
    auto plan = std::make_unique<ConvolutionPlan>();
    PlanPartitions(1, B, M, N, plan.get());
    const int n = B, U = plan->usedCount;
    const int lastOff = plan->offsets[U - 1] + plan->sizes[U - 1];
    std::mt19937 rng(1);
    std::normal_distribution<float> g(0, 1);
    // Offsets and sizes count blocks of n samples. The tail past N stays zero. Filling N values
    // needs (lastOff + 1) * n >= N, which at n = 256 means a lastOff of at least 374.
    std::vector<float> ir(size_t(lastOff) * n + n, 0.0f);
    for (int i = 0; i < N; ++i) ir[i] = g(rng) * std::exp(-i / 20000.0f) * 0.01f;
    std::vector<float> spectra(size_t(2) * n * lastOff + U + 4, 0.0f);
    int maxSize = 1;
    for (int i = 0; i < U; ++i) {
        maxSize = std::max(maxSize, plan->sizes[i]);
        PrepareIrSegment(i, plan->offsets[i], ir.data(), spectra.data(), 2 * n, 2 * n * plan->sizes[i],
                         2 * n * plan->sizes[i], 1, 0, 0, nullptr);
    }
    float* specs[2] = {spectra.data(), spectra.data()};
    const int capacity = (lastOff + 2) * n;
    std::vector<float> ringData(size_t(2) * capacity, 0.0f);  // interleaved stereo input ring
    DelayRingTable rings;
    rings.base[0] = ringData.data();
    rings.capacity = capacity;
    std::vector<float> w1(size_t(2) * n * maxSize + 2), w2(size_t(2) * n * maxSize + 2);
    std::vector<float> accL(size_t(2) * std::max(1, plan->ratio) * n), accR(accL.size());
    std::vector<float> in(2 * n), out(2 * n);
    auto planR = std::make_unique<ConvolutionPlan>(*plan);
    int wpos = 0;
    for (auto _ : state) {
        for (float& v : in) v = g(rng);
        for (int i = 0; i < n; ++i) {
            ringData[2 * wpos] = in[2 * i];
            ringData[2 * wpos + 1] = in[2 * i + 1];
            wpos = (wpos + 1) % capacity;
        }
        // Taken after the block is written, so it points at the frame the next block will fill.
        // The modulo keeps it inside the ring.
        rings.write[0] = ringData.data() + 2 * wpos;
        ConvolvePartitions(n, specs, out.data(), w1.data(), w2.data(), &rings, accL.data(), 0, 1, plan.get());
        ConvolvePartitions(n, specs, out.data(), w1.data(), w2.data(), &rings, accR.data(), 0, 2, planR.get());
        benchmark::DoNotOptimize(out.data());
    }
    // At n = 256 an iteration is 5.33 ms of audio, so 1000 iterations in a second of wall time
    // give 5.33.
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PartitionedConvolutionStereo48k2s)->Arg(256)->Arg(1024)->UseRealTime();
