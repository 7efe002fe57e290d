// The 16-bit dynamics processor of the compressor and distortion previews: one
// 1024-frame buffer of a 44.1 kHz stereo file per call, modes 1 to 7 with an attack
// of 0.1 ms (the shortest block), as a share of the buffer's play time (23.2 ms;
// the preview needs well under 1 %: "play_share"). Beside it, the whole file
// through sox `compand` and ffmpeg `acompressor` as processes, their time per
// 1024 frames given the same way.
//
// The file (written once with sox under $TMPDIR) is 60 s of a tone that swells and falls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DSP/dynamics/Compr.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

namespace {

constexpr int64_t kFrames = 1024;
constexpr double kBufferSeconds = kFrames / 44100.0;
constexpr int kSeconds = 60;

const std::string& BenchFile() {
    static const std::string path = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qor-bench";
        std::filesystem::create_directories(dir);
        const std::string p = (dir / "compr16.wav").string();
        if (!std::filesystem::exists(p)) {
            const std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + p + "' synth " + std::to_string(kSeconds) +
                                    " sine 220 sine 330 tremolo 0.7 90 vol 0.8 2>/dev/null";
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "sox failed: %s\n", cmd.c_str());
        }
        return p;
    }();
    return path;
}

SampleInfo* Sample() {
    static SampleInfo* si = [] {
        CreateGlobalInfo();
        ResetEngineSettings();
        InstallAudioFileHooks();
        ProjektInfo* pi = OpenWaveProjekt(plat::os::ToWindowsPath(BenchFile()).c_str(), nullptr, OPEN_AUDIO, 1, nullptr,
                                          nullptr, nullptr, 0);
        return pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    }();
    return si;
}

void BM_ProcessDynamics16(benchmark::State& state) {
    SampleInfo* si = Sample();
    if (!si) {
        state.SkipWithError("no sample");
        return;
    }
    DynamicsPreviewSettings s;
    s.mode = static_cast<int16_t>(state.range(0));
    s.threshold = -20, s.ratio = 4, s.attack = 0.1f, s.release = 50, s.gate = -60;
    if (s.mode == 6) {
        s.distortionLevel = 60;
        BuildDistortionTable(&s);
    }
    std::vector<int16_t> out(kFrames * 2);
    const int64_t total = si->si_Size / 2;
    int64_t at = 0;
    s.reset = 1;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        ProcessDynamics16(&s, si, at, kFrames, out.data());
        benchmark::DoNotOptimize(out.data());
        at += kFrames;
        if (at + kFrames > total) at = 0;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["play_share"] = elapsed / (static_cast<double>(state.iterations()) * kBufferSeconds);
    ReleaseSettingsTable(&s);
}
BENCHMARK(BM_ProcessDynamics16)->DenseRange(1, 7)->Unit(benchmark::kMicrosecond);

// A peer over the whole file as one process; the time per 1024 frames.
void Peer(benchmark::State& state, const std::string& cmd) {
    BenchFile();
    const double buffers = kSeconds * 44100.0 / kFrames;
    double sum = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError(("failed: " + cmd).c_str());
            return;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s / buffers);
        sum += s / buffers;
    }
    state.counters["play_share"] = sum / static_cast<double>(state.iterations()) / kBufferSeconds;
}

void BM_SoxCompand(benchmark::State& state) {
    Peer(state, "sox '" + BenchFile() + "' -n compand 0.0001,0.05 6:-70,-70,-20,-20,0,-15 2>/dev/null");
}
void BM_FfmpegAcompressor(benchmark::State& state) {
    Peer(state, "ffmpeg -v quiet -y -i '" + BenchFile() +
                    "' -af acompressor=threshold=0.1:ratio=4:attack=0.01:release=50 -f null - 2>/dev/null");
}
BENCHMARK(BM_SoxCompand)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FfmpegAcompressor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

}  // namespace
