// The output feed's write of one 48 kHz stereo device block and a 16384-point
// spectrum pull at 75 % overlap; the counter "share" is the time as a share of the
// audio the block holds (a real-time budget of 1.0 is the whole block).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "fxdialogs/visual/VisuAnalyzers.h"
#include "fxdialogs/visual/VisualFeed.h"

static void BM_FeedWrite48kStereo(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    VisualisationFeed feed('R', 2);
    VisuAnalPeak reader;
    reader.Init(kAnalyzerContinuous, 1024, 2, 0);
    feed.AddReader(&reader, 0);
    std::vector<float> block(2 * static_cast<size_t>(frames));
    for (size_t i = 0; i < block.size(); ++i) block[i] = std::sin(static_cast<float>(i) * 0.01f) * 0.5f;
    feed.WriteBlock(false, false, block.data(), kFeedFloat, 2, frames, 0, frames, 0, 0, 0);  // sizes the ring
    for (auto _ : state) {
        benchmark::DoNotOptimize(feed.WriteBlock(false, false, block.data(), kFeedFloat, 2, frames, 0, frames, 0, 0, 0));
    }
    state.counters["share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames / 48000.0, benchmark::Counter::kIsRate |
                                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_FeedWrite48kStereo)->Arg(512)->Arg(2048);

static void BM_SpectrumPull16384Overlap75(benchmark::State& state) {
    const int n = 16384;
    VisualisationFeed feed('R', 2);
    VisuAnalFft fft;
    fft.windowId = 2;
    fft.InitFft(kAnalyzerContinuous, n, 50, 5);
    feed.AddReader(&fft, 75);
    // One block of N/4 new frames per pull: with 75 % overlap, one FFT each.
    const int step = n / 4;
    std::vector<float> block(2 * static_cast<size_t>(step));
    for (size_t i = 0; i < block.size(); ++i) block[i] = std::sin(static_cast<float>(i) * 0.05f) * 0.5f;
    for (int i = 0; i < 5; ++i) feed.WriteBlock(false, false, block.data(), kFeedFloat, 2, step, 0, step, 0, 0, 0);
    fft.Pull();
    for (auto _ : state) {
        feed.WriteBlock(false, false, block.data(), kFeedFloat, 2, step, 0, step, 0, 0, 0);
        benchmark::DoNotOptimize(fft.Pull());
    }
    state.counters["share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * step / 48000.0, benchmark::Counter::kIsRate |
                                                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpectrumPull16384Overlap75);
