// Offline noise reduction through the spectral frame engine: 60 s of stereo
// tones in white noise, the noise print taken from a noise-only second, then the
// whole file gated at that print. Counters: seconds of audio per second of work,
// the residual noise (dB against the input noise) and the tone level change (dB).
// bench/spectral_noise_sox.sh times sox and ffmpeg on files; their noise reducers
// (`sox noisered`, ffmpeg `afftdn`) are the peers for these figures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "DSP/NoiseAnalysis.h"
#include "DSP/SpectralFrames.h"
#include "DSP/SpectralKernels.h"

namespace {

constexpr int32_t kRate = 44100, kSeconds = 60, kN = 2048, kMode = 3;

double Rms(const float* v, size_t count) {
    double s = 0.0;
    for (size_t i = 0; i < count; ++i) s += static_cast<double>(v[i]) * v[i];
    return std::sqrt(s / count);
}

void BM_OfflineNoiseReduction60sStereo(benchmark::State& state) {
    const size_t frames = static_cast<size_t>(kRate) * kSeconds;
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> hiss(-600.0f, 600.0f);
    std::vector<float> clean[2], noisy[2];
    for (int c = 0; c < 2; ++c) {
        clean[c].assign(frames, 0.0f);
        noisy[c].resize(frames);
        for (size_t t = kRate; t < frames; ++t)
            clean[c][t] = static_cast<float>(3000.0 * std::sin(2 * M_PI * 440.0 * t / kRate + c) +
                                             3000.0 * std::sin(2 * M_PI * 1900.0 * t / kRate));
        for (size_t t = 0; t < frames; ++t) noisy[c][t] = clean[c][t] + hiss(gen);
    }
    std::vector<float> print[2];
    for (int c = 0; c < 2; ++c) {
        print[c].assign(kN / 2, 0.0f);
        AnalyseNoisePrintValues([&](int64_t i) { return noisy[c][i]; }, kRate, kN, kMode, print[c].data());
    }
    DehissSettings gate;
    gate.strength = 100.0f;
    gate.mixDb = 12.0f;
    std::vector<float> out[2];
    int32_t delay = 0;
    for (auto _ : state) {
        SpectralFrameEngine engine;
        engine.Setup(kMode, kN, 2);
        delay = engine.Delay();
        out[0] = noisy[0], out[1] = noisy[1];
        float* rows[2] = {out[0].data(), out[1].data()};
        engine.Process(rows, static_cast<int32_t>(frames), [&](int32_t ch, float* f, int32_t n) {
            DehissKernel(f, n, gate, nullptr, nullptr, print[ch].data());
        });
        benchmark::DoNotOptimize(out[0].data());
    }
    const size_t quiet = kRate - 4096;
    const double noiseBefore = Rms(noisy[0].data(), quiet);
    const double noiseAfter = Rms(out[0].data() + delay, quiet);
    const size_t from = 2 * kRate, count = frames - from - delay;
    const double toneBefore = Rms(clean[0].data() + from, count);
    const double toneAfter = Rms(out[0].data() + from + delay, count);
    state.counters["audio_s_per_s"] =
        benchmark::Counter(static_cast<double>(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["residual_noise_dB"] = 20.0 * std::log10(noiseAfter / noiseBefore);
    state.counters["tone_level_dB"] = 20.0 * std::log10(toneAfter / toneBefore);
}
BENCHMARK(BM_OfflineNoiseReduction60sStereo)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
