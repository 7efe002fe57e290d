// The offline FFT filter's looping preview: one call per playback buffer of 2048
// stereo frames (4096 values), N 2048, geometry codes 3 and 4, over a sox-made
// 10 s WAV of white noise. Counter: the cost of a call as a share of the
// buffer's playing time (44.1 kHz), which must stay well below 1 (printed with an
// SI prefix: "4m" is 0.4 %).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

namespace {

void BM_FftFilterPreviewBlock(benchmark::State& state) {
    const std::string wav = std::filesystem::temp_directory_path() / "qor-bench-fftpreview.wav";
    const std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 10 whitenoise vol 0.3 2>/dev/null";
    if (std::system(cmd.c_str()) != 0 || CreateGlobalInfo() != 1) {
        state.SkipWithError("sox or the engine is missing");
        return;
    }
    InstallAudioFileHooks();
    ProjektInfo* pi = OpenWaveProjekt(plat::os::ToWindowsPath(wav).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr,
                                      nullptr, 0);
    SampleInfo* s = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    if (!s) {
        state.SkipWithError("the WAV did not open");
        return;
    }
    GetFftFilterSettings().Filter_Precision = static_cast<int32_t>(state.range(0));
    AllocFftFilterCurves();
    for (FftCurveSet& set : GetFftFilterCurves().sets)
        for (int32_t k = 0; k < 2048; ++k) set.factor[k] = k > 186 ? 0.1f : 1.0f;
    FftFilterRun& run = GetFftFilterRun();
    run.preview = 1, run.runState = 1, run.readOffset = 0, run.sourceMode = 2, run.blockLength = 4096;
    const int64_t frames = s->si_Size / 2;
    for (auto _ : state) RunFftFilterEngine(1, s, s, 0, frames, frames, frames, 0, 2, 2, 2, 0, 0, 0);
    const double blockSeconds = 2048.0 / 44100.0;
    state.counters["share_of_block"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    run.preview = 0;
    FreeFftFilterCurves();
    FreeFilterBankBuffers();
    DeleteProjekt(pi);
    FreeGlobalInfo();
    std::filesystem::remove(wav);
}
BENCHMARK(BM_FftFilterPreviewBlock)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
