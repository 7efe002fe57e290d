// Offline noise reduction through the spectral frame engine: 60 s of stereo
// tones in white noise, the noise print taken from a noise-only second, then the
// whole file gated at that print. Counters: seconds of audio per second of work,
// the residual noise (dB against the input noise) and the tone level change (dB).
//
// With QOR_DENOISE_IN and QOR_DENOISE_OUT set, the program instead does the job a
// peer tool does on files, as one whole process: reads the WAV, takes the noise
// print of its first QOR_DENOISE_NOISE_SECONDS (default 1), reduces the noise of
// the whole file by QOR_DENOISE_DB (default 12) and writes a float WAV of the same
// length, aligned with the input. bench/spectral_noise_sox.sh times it beside
// `sox noisered` and ffmpeg `afftdn` on the same file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "DSP/restore/NoiseAnalysis.h"
#include "DSP/fft/SpectralFrames.h"
#include "DSP/fft/SpectralKernels.h"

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
        engine.RunSpectralFrames(rows, static_cast<int32_t>(frames), [&](int32_t ch, float* f, int32_t n) {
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

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Interleaved samples in -1 .. 1 of a 16-bit or 32-bit float PCM WAV file.
bool ReadWav(const char* path, std::vector<float>* out, int32_t* channels, int32_t* rate) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0)
        return false;
    int32_t format = 0, bits = 0;
    for (size_t at = 12; at + 8 <= d.size();) {
        const uint32_t size = Le32(d.data() + at + 4);
        const uint8_t* body = d.data() + at + 8;
        if (at + 8 + size > d.size()) return false;
        if (std::memcmp(d.data() + at, "fmt ", 4) == 0 && size >= 16) {
            format = Le16(body);
            if (format == 0xFFFE && size >= 26) format = Le16(body + 24);  // extensible: the sub-format
            *channels = Le16(body + 2);
            *rate = static_cast<int32_t>(Le32(body + 4));
            bits = Le16(body + 14);
        } else if (std::memcmp(d.data() + at, "data", 4) == 0) {
            if (format == 3 && bits == 32) {
                out->resize(size / 4);
                std::memcpy(out->data(), body, out->size() * 4);
            } else if (format == 1 && bits == 16) {
                out->resize(size / 2);
                for (size_t i = 0; i < out->size(); ++i)
                    (*out)[i] = static_cast<int16_t>(Le16(body + 2 * i)) / 32768.0f;
            } else {
                return false;
            }
            return *channels > 0;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

bool WriteFloatWav(const char* path, const std::vector<float>& v, int32_t channels, int32_t rate) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const uint32_t bytes = static_cast<uint32_t>(v.size() * 4);
    uint8_t h[44];
    auto put32 = [&](int at, uint32_t x) { for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(x >> (8 * i)); };
    auto put16 = [&](int at, uint32_t x) { h[at] = static_cast<uint8_t>(x), h[at + 1] = static_cast<uint8_t>(x >> 8); };
    std::memcpy(h, "RIFF", 4), put32(4, 36 + bytes), std::memcpy(h + 8, "WAVEfmt ", 8), put32(16, 16);
    put16(20, 3), put16(22, channels), put32(24, rate), put32(28, rate * channels * 4), put16(32, channels * 4);
    put16(34, 32), std::memcpy(h + 36, "data", 4), put32(40, bytes);
    const bool ok = std::fwrite(h, 1, 44, f) == 44 && std::fwrite(v.data(), 4, v.size(), f) == v.size();
    return std::fclose(f) == 0 && ok;
}

// The file job: one pass over the file, as the peers do it.
void BM_DenoiseFile(benchmark::State& state) {
    const char* in = std::getenv("QOR_DENOISE_IN");
    const char* out = std::getenv("QOR_DENOISE_OUT");
    const double noiseSeconds = std::getenv("QOR_DENOISE_NOISE_SECONDS") ? std::atof(std::getenv("QOR_DENOISE_NOISE_SECONDS")) : 1.0;
    const float reduction = std::getenv("QOR_DENOISE_DB") ? static_cast<float>(std::atof(std::getenv("QOR_DENOISE_DB"))) : 12.0f;
    for (auto _ : state) {
        std::vector<float> data;
        int32_t channels = 0, rate = 0;
        if (!ReadWav(in, &data, &channels, &rate)) {
            state.SkipWithError("cannot read the input WAV");
            return;
        }
        const int64_t frames = static_cast<int64_t>(data.size()) / channels;
        std::vector<std::vector<float>> rows(channels), print(channels);
        for (int32_t c = 0; c < channels; ++c) {
            rows[c].resize(frames);
            for (int64_t t = 0; t < frames; ++t) rows[c][t] = data[t * channels + c] * 32768.0f;
            print[c].assign(kN / 2 + 1, 0.0f);
            AnalyseNoisePrintValues([&](int64_t i) { return rows[c][i]; },
                                    std::min<int64_t>(frames, static_cast<int64_t>(noiseSeconds * rate)), kN, kMode,
                                    print[c].data());
        }
        SpectralFrameEngine engine;
        if (!engine.Setup(kMode, kN, channels)) {
            state.SkipWithError("spectral engine set-up failed");
            return;
        }
        DehissSettings gate;
        gate.strength = 100.0f;
        gate.mixDb = reduction;
        // The file followed by the engine's delay of silence, so that the output
        // can be taken from the delay on, aligned with the input.
        const int32_t delay = engine.Delay();
        for (auto& r : rows) r.resize(frames + delay, 0.0f);
        std::vector<float*> ptrs(channels);
        for (int64_t at = 0; at < frames + delay; at += 65536) {
            const int32_t count = static_cast<int32_t>(std::min<int64_t>(65536, frames + delay - at));
            for (int32_t c = 0; c < channels; ++c) ptrs[c] = rows[c].data() + at;
            engine.RunSpectralFrames(ptrs.data(), count, [&](int32_t ch, float* f, int32_t n) {
                DehissKernel(f, n, gate, nullptr, nullptr, print[ch].data());
            });
        }
        for (int64_t t = 0; t < frames; ++t)
            for (int32_t c = 0; c < channels; ++c) data[t * channels + c] = rows[c][t + delay] / 32768.0f;
        if (!WriteFloatWav(out, data, channels, rate)) {
            state.SkipWithError("cannot write the output WAV");
            return;
        }
    }
}

// Registered only when a file job is asked for.
const int kFileJob = std::getenv("QOR_DENOISE_IN") && std::getenv("QOR_DENOISE_OUT")
                         ? (benchmark::RegisterBenchmark("BM_DenoiseFile", BM_DenoiseFile)->Iterations(1), 1)
                         : 0;

}  // namespace
