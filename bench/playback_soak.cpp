// Soak run of the playback road: start, stop and seek at random against the
// null device while every rendered block is loaded with extra work, for
// QOR_SOAK_SECONDS (default 30, what `make bench` runs). After every stop the
// units must close with no buffer out, no hang logged and the play memory
// (categories 13 and 14) back to where it was; any failure ends the run with an error. Build with
// -DQOR_SANITIZE=ON to have ASan check for leaks as well.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "audio/devices/AudioEngine.h"
#include "audio/devices/IO_Interface.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "audio/play/Playback.h"
#include "audio/devices/WaveOpen.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Memory.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/audio/WaveDevice.h"
#include "platform/os/system/CrashLog.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Thread.h"

namespace {

volatile double g_sink = 0;

void LoadedBlock(AudioOutUnit* u, int32_t, int32_t, int32_t, int32_t) {
    // About a third of a block's time spent on the playback thread.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::microseconds(static_cast<int64_t>(u->pu_Frames) * 1000000 / 3 / std::max(1, u->pu_Rate));
    double x = 1.0;
    while (std::chrono::steady_clock::now() < until) x = x * 1.0000001 + 1e-9;
    g_sink = x;
}

void PlaybackSoak(benchmark::State& state) {
    const char* env = std::getenv("QOR_SOAK_SECONDS");
    const int seconds = env ? std::atoi(env) : 30;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qor-playback-soak";
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "soak.wav").string();
    std::system(("sox -n -r 44100 -b 16 -c 2 '" + wav + "' synth 20 sine 300 sine 410 vol 0.5").c_str());
    plat::os::SetCrashLogPath((dir / "Crash.log").string());
    std::filesystem::remove(dir / "Crash.log");
    CreateGlobalInfo();
    plat::audio::SelectOutputBackend("null");
    InitAudioDeviceLayer();
    GetEngineSettings().Flags2 = 0x200u;
    GetEngineSettings().TestBuffer = 1024;
    InstallPlaybackHooks();
    GetAudioEngineHooks().queueMeterEntry = LoadedBlock;
    ProjektInfo* pi = OpenWaveAsProjekt(plat::os::ToWindowsPath(wav));
    if (!pi) {
        state.SkipWithError("the soak file could not be opened");
        return;
    }
    const int64_t base13 = GetMemTypeTotal(13), base14 = GetMemTypeTotal(14);
    std::mt19937 rng(12345);
    int64_t runs = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (auto _ : state) {
        while (std::chrono::steady_clock::now() < end) {
            pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right =
                static_cast<int32_t>(rng() % static_cast<uint32_t>(pi->pi_Length));
            if (!PreLoadPlay(pi, 1.0, 0x8) || !StartPlay(pi, 0)) {
                state.SkipWithError("a start failed");
                break;
            }
            // Play for 0 to 300 ms, seeking at random on the way.
            const uint32_t ms = rng() % 300;
            if (rng() % 2) {
                plat::os::Sleep(ms / 2);
                SetCursorPosition(pi, static_cast<int32_t>(rng() % static_cast<uint32_t>(pi->pi_Length)), 1, -1);
            }
            plat::os::Sleep(ms / 2);
            StopPlay(1);
            CloseAllAudioOutUnits();
            ++runs;
            if (AnyAOUOpen() || !AllAOUsIdle() || GetMemTypeTotal(13) != base13 || GetMemTypeTotal(14) != base14) {
                state.SkipWithError("a unit stayed open, a buffer stayed out or play memory was not freed");
                break;
            }
        }
    }
    StopAudioEngineThreads();
    DeleteProjekt(pi);
    FreeAllPages();
    FreeGlobalInfo();
    std::FILE* log = std::fopen((dir / "Crash.log").string().c_str(), "rb");
    if (log) {
        char text[4096] = {};
        std::fread(text, 1, sizeof text - 1, log);
        std::fclose(log);
        if (std::string(text).find("hangs") != std::string::npos) state.SkipWithError("a stop hang was logged");
    }
    state.counters["runs"] = static_cast<double>(runs);
}

}  // namespace

BENCHMARK(PlaybackSoak)->Iterations(1)->Unit(benchmark::kSecond);
