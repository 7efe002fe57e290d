// Mixer snapshots: a snapshot of a 64-track project recalled (store it once, then
// recall it again and again). A recall holds the play buffer lock for its whole
// length, so the playback thread waits that long; printed beside the length of one
// buffer of 1024 frames at 44.1 kHz, which it must stay well below (ratio < 1).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/wiring/EngineWiring.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "mixer/strips/MixerSnapshots.h"
#include "platform/os/files/Path.h"
#include "storage/project/MixerImages.h"

namespace {

ProjektInfo* SixtyFourTracks(const std::string& winFolder) {
    ProjektRequest r = VirtualProjektRequest("snapshots.VIP", 64, 44100 * 10, 44100, winFolder.c_str());
    r.pr_VisibleTracks = 8;
    return CreateProjekt(&r);
}

void BM_RecallSnapshot64Tracks(benchmark::State& state) {
    const std::string folder = std::filesystem::temp_directory_path().string() + "/qor-bench-snap-" +
                               std::to_string(getpid());
    std::filesystem::create_directories(folder);
    CreateGlobalInfo();
    InstallEngineServices();
    GetAppEngineState().silentMode = true;
    const std::string winFolder = plat::os::ToWindowsPath(folder + "/");
    SetMixerImageFolder(winFolder);
    ProjektInfo* pi = SixtyFourTracks(winFolder);
    if (!pi || !StoreRecallMixerSnapshot(pi, 0, kSnapshotStore)) {
        state.SkipWithError("no project or snapshot");
        return;
    }
    double longest = 0;
    for (auto _ : state) {
        // Every level differs from the snapshot's, so the recall has work to do.
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) t->si_MixChannel.mc_Volume ^= 0x100;
        const auto start = std::chrono::steady_clock::now();
        StoreRecallMixerSnapshot(pi, 0, kSnapshotRecall);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        longest = std::max(longest, ms);
    }
    const double bufferMs = 1024.0 * 1000.0 / 44100.0;
    state.counters["longest_lock_ms"] = longest;
    state.counters["buffer_ms"] = bufferMs;
    state.counters["ratio"] = longest / bufferMs;
    DeleteProjekt(pi);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RecallSnapshot64Tracks)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
